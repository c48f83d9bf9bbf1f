// The grid spacing set through the work-environment dialog of the started
// program: a spacing of three device units with the grid shown is refused
// with 2481 and the grid goes off; a wider one shows it again, and the same
// spacing again changes nothing.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "app/gridtoggle.h"
#include "core/messages.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "started_frame.h"
#include "view/cmdids.h"
#include "view/mapping.h"
#include "view/viewcfg.h"

namespace {

using GridEnv = StartedFrame;

// Runs the work-environment dialog with the grid switch and spacing given.
void set_grid_by_dialog(bool shown, double size) {
    set_modal_hook([=](QDialog& d) {
        if (d.objectName() != "132") return 0;
        dlg_ctl<QCheckBox>(&d, 1013)->setChecked(shown);
        dlg_ctl<QLineEdit>(&d, 1004)->setText(QString::number(size, 'g', 17));
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
}

int boxes_of(int id) {
    int n = 0;
    for (const MsgBoxRequest& b : msg_capture().boxes) n += b.text == load_str(id);
    return n;
}

}  // namespace

TEST_F(GridEnv, TooDenseTurnsTheGridOffAndTheSameSpacingChangesNothing) {
    const double mm = mm_per_px_x;
    ASSERT_GT(mm, 0);

    // Twenty device units: shown.
    const double s = 20 * mm;
    msg_capture().clear();
    set_grid_by_dialog(true, s);
    command(ID_SET_ENVIRONMENT);
    ASSERT_EQ(grid_shown, 1);
    EXPECT_EQ(boxes_of(2481), 0);

    // Three device units while the grid is shown: refused, the grid goes off.
    set_grid_by_dialog(true, 3 * mm);
    command(ID_SET_ENVIRONMENT);
    EXPECT_EQ(boxes_of(2481), 1);
    EXPECT_EQ(grid_shown, 0);
    EXPECT_EQ(cfg_grid_size, 3 * mm);
    set_grid_by_dialog(true, s);
    command(ID_SET_ENVIRONMENT);
    ASSERT_EQ(grid_shown, 1);

    // The same spacing again: no message, the grid stays.
    msg_capture().clear();
    set_grid_by_dialog(true, s);
    command(ID_SET_ENVIRONMENT);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(grid_shown, 1);
    EXPECT_EQ(cfg_grid_size, s);
}
