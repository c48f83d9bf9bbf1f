// The prompt line of the started program shows the running command's own
// prompt once a window that took the focus from the view is gone: a command
// that opens its dialog as it starts (the deform command).  The prompt the
// view kept when it lost the focus is old by then and must not come back
// over the new one.
#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "started_frame.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

class ResumedPrompt : public StartedFrame {
protected:
    void SetUp() override {
        StartedFrame::SetUp();
        if (!startup_done) app_idle(0);
        settle();
        focus_view();
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        install_msg_capture();
        StartedFrame::TearDown();
    }
    // The operator works in the view: the frame is the active window and the
    // view has the focus (the offscreen platform activates nothing itself).
    void focus_view() {
        frame_->activateWindow();
        view_->setFocus();
        settle();
        ASSERT_TRUE(view_->hasFocus());
    }
    // A polygon begun and given up: its prompt was the last on the line.
    void polygon_given_up() {
        command(ID_DRAW_POLYGON);
        ASSERT_EQ(cur_cmd, ID_DRAW_POLYGON);
        type("");  // the number of sides it offers
        ASSERT_TRUE(prompt().startsWith(QString::fromUtf8("多邊形"))) << prompt().toStdString();
        key(Qt::Key_Escape);
        ASSERT_EQ(cur_cmd, 0);
    }
    QString prompt() const { return frame_->promptText(); }
};

}  // namespace

// The deform command in the circle mode, from its menu item: its mode
// dialog takes the focus as the command starts; closed, the prompt line
// asks for the shapes to deform, with or without a selection made before
// (then for the frame's point), and not for the polygon's next point.
TEST_F(ResumedPrompt, DeformCommandShowsItsOwnPromptAfterItsModeDialog) {
    const struct {
        const char* name;
        bool preselected;
        const char* prompt;
    } cases[] = {
        {"nothing selected", false, "變形(正圓) 選取圖形"},
        {"a rectangle selected at rest", true, "變形(正圓) "},
    };
    const DPT a = at(0.3, 0.3), b = at(0.5, 0.5);
    command(ID_DRAW_RECTANGLE);
    type(point_text(a).c_str());
    type(point_text(b).c_str());
    key(Qt::Key_Escape);
    ASSERT_EQ(cur_cmd, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        polygon_given_up();
        if (c.preselected) {
            click(DPT{(a.x + b.x) / 2, a.y});
            ASSERT_EQ(draw_list.last->flags & EF_SEL_MASK, 1u);
        }
        ASSERT_TRUE(view_->hasFocus());
        int shown = 0;
        set_modal_hook([&shown, this](QDialog& d) {
            ++shown;
            // As while the dialog runs: it is shown, becomes the active
            // window and takes the focus from the view.
            for (int i = 0; i < 8 && !d.isActiveWindow(); ++i) QApplication::processEvents();
            EXPECT_FALSE(view_->hasFocus());
            dlg_ctl<QPushButton>(&d, 1102 + 9)->click();
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
        QAction* item = frame_->action(ID_EFFECT_DISTORTION);
        ASSERT_NE(item, nullptr);
        frame_->updateUi();
        item->trigger();
        settle();
        set_modal_hook(nullptr);
        EXPECT_EQ(shown, 1);
        ASSERT_EQ(cur_cmd, ID_EFFECT_DISTORTION);
        focus_view();
        EXPECT_EQ(cmd_suspended, 0);
        EXPECT_TRUE(prompt().startsWith(QString::fromUtf8(c.prompt))) << prompt().toStdString();
        EXPECT_FALSE(prompt().contains(QString::fromUtf8("多邊形"))) << prompt().toStdString();
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
        ASSERT_EQ(cur_cmd, 0);
    }
}
