// The plane simulation in the started program: a line engraved, the
// simulation started from the menu, its panel switched to continuous play
// and its timer ticks driven on a fake clock; the records are drawn into
// the view's canvas and the end message comes once.
#include <QPushButton>
#include <QRadioButton>

#include "core/messages.h"
#include "platform/msgbox.h"
#include "started_frame.h"
#include "toolpath/cutpath.h"
#include "toolpath/sim.h"
#include "toolpath/simdlg.h"
#include "view/attrs.h"
#include "view/cmdids.h"

namespace {

int64_t g_now = 0;
int64_t fake_clock() { return g_now; }

using SimFrame = StartedFrame;

}  // namespace

TEST_F(SimFrame, ContinuousPlayDrawsThePathAndEndsOnce) {
    const DPT a = at(0.2, 0.4), b = at(0.8, 0.4), c = at(0.8, 0.7);
    draw_line(a, b);
    draw_line(b, c);
    command(ID_MVCUT_SINGLE);
    click(at(0.5, 0.4));
    click(at(0.8, 0.55));
    key(Qt::Key_Return);
    ASSERT_EQ(has_cut_moves(), 1);

    g_now = 5000;
    set_sim_clock(&fake_clock);
    command(ID_MVCUT_SIMU2D);
    ASSERT_EQ(cur_cmd, ID_MVCUT_SIMU2D);
    auto* panel = dynamic_cast<CToolSimDlg*>(sim_dialog);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), view_);
    EXPECT_TRUE(panel->isVisible());

    // Only what the simulation draws from here on is on the canvas.
    const_cast<QImage&>(canvas()).fill(to_qcolor(bg_color));
    const QRgb cut = to_qcolor(color_palette[4]).rgb();
    panel->findChild<QRadioButton*>("1124")->click();
    ASSERT_TRUE(panel->timer().isActive());

    int ends = 0, along_ab = 0, along_bc = 0;
    set_msg_box_handler([&](const MsgBoxRequest& r) {
        if (r.text == load_str(4033)) {
            ++ends;
            along_ab = coloured_along(a, b, cut);
            along_bc = coloured_along(b, c, cut);
        }
        return ID_OK;
    });
    for (int i = 0; i < 100 && sim_dialog; ++i) {
        g_now += 1000;
        panel->onTimer();
    }
    install_msg_capture();
    settle();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(sim_dialog, nullptr);
    EXPECT_GT(along_ab, 17);
    EXPECT_GT(along_bc, 17);
    set_sim_clock(nullptr);
}
