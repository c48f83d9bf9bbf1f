// Fillet, chamfer and curve to arcs in the started program: their Edit menu
// items and toolbar buttons, the values they publish in the status bar's
// value pane and edit through its input box, and a fillet made by presses
// on the view.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <cmath>
#include <string>
#include <vector>

#include "started_frame.h"
#include "app/mainframe_logic.h"
#include "commands/chamfer.h"
#include "commands/fillet.h"
#include "core/bezier_arcs.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/qt/dlgutil.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using FilletSession = StartedFrame;

constexpr int kEditToolbar = 162;

// The cross marks at accepted points are off while it lives: a full redraw
// does not show them.
struct NoBlips {
    NoBlips() { set_blip_mode_fn(+[] { return 0; }); }
    ~NoBlips() { set_blip_mode_fn(nullptr); }
};

// The input box answers with text after checking its prompt.
struct InputBoxAnswer {
    std::string prompt;  // what the label showed (UTF-8)
    std::string shown;   // what the edit held
    explicit InputBoxAnswer(const char* answer) {
        set_modal_hook([this, answer](QDialog& d) {
            if (d.objectName() != "191") return 0;
            prompt = dlg_ctl<QLabel>(&d, 1062)->text().toStdString();
            shown = dlg_ctl<QLineEdit>(&d, 1056)->text().toStdString();
            dlg_ctl<QLineEdit>(&d, 1056)->setText(QString::fromUtf8(answer));
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
    }
    ~InputBoxAnswer() { set_modal_hook(nullptr); }
};

}  // namespace

class FilletSessionTest : public FilletSession {
protected:
    QAction* button(int id) {
        auto* tb = frame_->findChild<QToolBar*>(QString::number(kEditToolbar));
        if (!tb) return nullptr;
        for (QAction* x : tb->actions())
            if (x->data().toInt() == id) return x;
        return nullptr;
    }
    void press_button(int id) {
        QAction* a = button(id);
        ASSERT_NE(a, nullptr) << id;
        frame_->updateUi();
        ASSERT_TRUE(a->isEnabled()) << id;
        auto* tb = frame_->findChild<QToolBar*>(QString::number(kEditToolbar));
        QTest::mouseClick(tb->widgetForAction(a), Qt::LeftButton);
        settle();
    }
    void double_click_value_pane() {
        QLabel* pane = frame_->paneLabel(PANE_VALUE);
        ASSERT_NE(pane, nullptr);
        QTest::mouseDClick(pane, Qt::LeftButton);
        settle();
    }
    std::string value_pane() {
        frame_->updateUi();
        return frame_->paneLabel(PANE_VALUE)->text().toStdString();
    }
};

// The three commands can run from the Edit menu and the edit toolbar.
TEST_F(FilletSessionTest, MenuItemsAndButtonsAreEnabled) {
    draw_line(at(0.2, 0.2), at(0.4, 0.2));
    frame_->updateUi();
    for (int id : {ID_EDIT_FILLET, ID_EDIT_CHAMFER, ID_EDIT_CURVETOARC}) {
        SCOPED_TRACE(id);
        QAction* item = frame_->action(id);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        QAction* b = button(id);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isEnabled());
    }
}

// The fillet radius typed into the value pane's input box while the fillet
// waits for its first element is the radius of the next fillet; the
// chamfer's "C=" sets both its distances.
TEST_F(FilletSessionTest, ValuePaneSetsTheRadiusAndTheDistances) {
    NoBlips no_blips;
    const DPT c = at(0.3, 0.3);
    const double len = (view_right - view_left) * 0.2;
    draw_line(c, {c.x + len, c.y});
    draw_line(c, {c.x, c.y + len});
    press_button(ID_EDIT_FILLET);
    ASSERT_EQ(cur_cmd, ID_EDIT_FILLET);
    EXPECT_EQ(value_pane(), "R=0.0");
    {
        InputBoxAnswer box("2");
        double_click_value_pane();
        EXPECT_EQ(box.prompt, "輸入半徑");
        EXPECT_EQ(box.shown, "0.0");
    }
    EXPECT_EQ(fillet_radius, 2);
    EXPECT_EQ(value_pane(), "R=2.0");
    click({c.x + 0.8 * len, c.y});
    click({c.x, c.y + 0.8 * len});
    EXPECT_EQ(cur_cmd, ID_EDIT_FILLET);
    std::vector<ENODE*> arcs;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_ARC_CW) arcs.push_back(e);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(as_seg(arcs[0])->cp.x, c.x + 2, 1e-6);
    EXPECT_NEAR(as_seg(arcs[0])->cp.y, c.y + 2, 1e-6);
    EXPECT_TRUE(canvas_is_full_redraw());
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);

    press_button(ID_EDIT_CHAMFER);
    ASSERT_EQ(cur_cmd, ID_EDIT_CHAMFER);
    EXPECT_EQ(value_pane(), "C=0.0");
    {
        InputBoxAnswer box("3");
        double_click_value_pane();
        EXPECT_EQ(box.prompt, "輸入倒角值");
    }
    EXPECT_EQ(chamfer_dist1, 3);
    EXPECT_EQ(chamfer_dist2, 3);
    EXPECT_EQ(value_pane(), "C=3.0");
    key(Qt::Key_Escape);
}

// A fillet made by presses from its toolbar button: the arc shows on the
// canvas where the corner was cut back, and the canvas is what a full
// redraw shows.
TEST_F(FilletSessionTest, FilletByPressesShowsItsArc) {
    NoBlips no_blips;
    const DPT c = at(0.3, 0.3);
    const double len = (view_right - view_left) * 0.25;
    const double r = len / 3;
    draw_line(c, {c.x + len, c.y});
    draw_line(c, {c.x, c.y + len});
    press_button(ID_EDIT_FILLET);
    type("R");
    type(std::to_string(r).c_str());
    EXPECT_NEAR(fillet_radius, r, 1e-5);
    const double k = 1 - std::sqrt(0.5);
    const DPT mid{c.x + r * k, c.y + r * k};
    EXPECT_EQ(inked_along({mid.x - r * 0.1, mid.y + r * 0.1}, {mid.x + r * 0.1, mid.y - r * 0.1}, 6), 0);
    click({c.x + 0.8 * len, c.y});
    click({c.x, c.y + 0.8 * len});
    EXPECT_GT(inked_along({mid.x - r * 0.1, mid.y + r * 0.1}, {mid.x + r * 0.1, mid.y - r * 0.1}, 6), 0);
    // The corner's ends are gone from the canvas.
    EXPECT_EQ(inked_along(c, {c.x + r * 0.8, c.y}, 6), 0);
    EXPECT_EQ(inked_along(c, {c.x, c.y + r * 0.8}, 6), 0);
    EXPECT_TRUE(canvas_is_full_redraw());
    key(Qt::Key_Escape);
}

// The curve-to-arc level set with keyword C in the input box is the level
// of the next run: the environment file keeps it as CurveFitLevel.
TEST_F(FilletSessionTest, CurveLevelComesBackAfterARestart) {
    draw_line(at(0.2, 0.2), at(0.4, 0.2));
    press_button(ID_EDIT_CURVETOARC);
    ASSERT_EQ(cur_cmd, ID_EDIT_CURVETOARC);
    {
        InputBoxAnswer box("40");
        type("C");
        EXPECT_EQ(box.prompt, "曲線轉圓弧等級 (1-100)");
        EXPECT_EQ(box.shown, "15");
    }
    EXPECT_DOUBLE_EQ(curve_fit_tol, 0.04);
    key(Qt::Key_Escape);
    stop();
    curve_fit_tol = 0.015;
    start();
    EXPECT_DOUBLE_EQ(curve_fit_tol, 0.04);
}
