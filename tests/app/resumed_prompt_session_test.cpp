// The prompt line of the started program shows the running command's own
// prompt once a window that took the focus from the view is gone: a command
// that opens its dialog as it starts (the deform command), and the cut-path
// pick whose step changed while its message box was up.  The prompt the
// command had when the view lost the focus is old by then and must not come
// back over the new one.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "started_frame.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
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
    // A cut, a rapid and a cut along a line in the middle of the view;
    // returns the middle of the rapid.
    DPT cut_rapid_cut() {
        cfg_draw_clf_flag = 1;  // rapids shown, so they can be picked
        const DPT o = at(0.3, 0.5);
        const double step = (view_right - view_left) / 20;
        approach_point(o, nullptr);
        add_cut_line(o.x + step, o.y, nullptr);
        add_rapid_xy(o.x + 2 * step, o.y, nullptr);
        add_cut_line(o.x + 3 * step, o.y, nullptr);
        add_rapid_z(z_rapid);
        settle();
        return DPT{o.x + 1.5 * step, o.y};
    }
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

// Deleting cut paths: a rapid picked as the first end, then the right
// button to take it as the second too, which cannot be deleted alone (a cut
// before and after it).
// The refusal's box takes the focus; the command goes back to its first
// pick, and the prompt line says so once the box is gone instead of asking
// for the second end again.
TEST_F(ResumedPrompt, CutPathPickShowsTheStepItWentBackTo) {
    const DPT rapid = cut_rapid_cut();

    command(ID_MVCUT_DELETE_PATH);
    ASSERT_EQ(cur_cmd, ID_MVCUT_DELETE_PATH);
    const QString first_pick = prompt();
    click(rapid);
    ASSERT_EQ(cmd_step, 1);
    EXPECT_NE(prompt(), first_pick);

    // The program's own boxes, answered by their OK button.
    install_qt_msg_handlers();
    int boxes = 0;
    bool view_lost_focus = false;
    QString text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (int i = 0; i < 8 && !box->isActiveWindow(); ++i) QApplication::processEvents();
        ++boxes;
        view_lost_focus = !view_->hasFocus();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The right button takes the first end as the second too.
    QTest::mouseClick(view_->viewport(), Qt::RightButton, {}, dev(rapid));
    settle();
    install_msg_capture();
    ASSERT_EQ(boxes, 1);
    EXPECT_TRUE(view_lost_focus);
    EXPECT_EQ(text.toStdString(), big5_to_utf8(load_str(4201)));
    EXPECT_EQ(cur_cmd, ID_MVCUT_DELETE_PATH);
    EXPECT_EQ(cmd_step, 0);
    focus_view();
    EXPECT_EQ(prompt(), first_pick);
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);
}

// The point inquiry run on top of the cut-path pick gives the pick its
// prompt back when it ends.  Before it, the same inquiry started at rest
// lost the focus to another window of the desktop while it asked for its
// point and got it back: what the view kept then was the inquiry's own
// prompt, not the pick's.
TEST_F(ResumedPrompt, CutPathPickKeepsItsPromptUnderAPointInquiry) {
    command(ID_DISPLAY_POINT);
    ASSERT_EQ(cur_cmd, ID_DISPLAY_POINT);
    {
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        other.setFocus();
        settle();
        EXPECT_FALSE(view_->hasFocus());
        EXPECT_NE(cmd_suspended, 0);
    }
    focus_view();
    EXPECT_EQ(cmd_suspended, 0);
    key(Qt::Key_Escape);
    ASSERT_EQ(cur_cmd, 0);

    cut_rapid_cut();
    command(ID_MVCUT_DELETE_PATH);
    ASSERT_EQ(cur_cmd, ID_MVCUT_DELETE_PATH);
    const QString pick = prompt();
    ASSERT_TRUE(pick.contains(QString::fromUtf8("選取切割路徑"))) << pick.toStdString();

    command(ID_DISPLAY_POINT);
    ASSERT_EQ(cur_cmd, ID_DISPLAY_POINT);
    click(at(0.2, 0.2));
    EXPECT_EQ(msg_capture().boxes.size(), 1u);  // the point's coordinates
    EXPECT_EQ(cur_cmd, ID_MVCUT_DELETE_PATH);
    EXPECT_EQ(prompt(), pick);
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);
}
