// The polyline command in the started program: from its toolbar button
// and from the kinds of its submenu by presses, ESC taking the last segment
// off the canvas, and the kind menu popped up with F1.
#include <QMenu>
#include <QToolBar>

#include "app/menutable.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "started_frame.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

using PlineSession = StartedFrame;

constexpr int kPline = 33108;

QMenu* open_popup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The menu of the frame that holds the action of id.
QMenu* menu_holding(CMainFrame* frame, int id) {
    QAction* a = frame->action(id);
    if (!a) return nullptr;
    for (QMenu* m : frame->findChildren<QMenu*>())
        if (m->actions().contains(a)) return m;
    return nullptr;
}

struct NoBlips {
    NoBlips() { set_blip_mode_fn(+[] { return 0; }); }
    ~NoBlips() { set_blip_mode_fn(nullptr); }
};

const PNODE* last_pline() {
    return draw_list.last && draw_list.last->type == ET_PLINE ? as_pline(draw_list.last) : nullptr;
}

}  // namespace

// The toolbar button starts the command; ESC takes the last segment off
// the canvas and leaves the first.
TEST_F(PlineSession, ToolbarButtonAndEscOnTheCanvas) {
    NoBlips no_blips;
    pline_seg_mode = ID_DRAW_PLINE_LINE;
    auto* tb = frame_->findChild<QToolBar*>("151");
    ASSERT_NE(tb, nullptr);
    QAction* button = nullptr;
    for (QAction* a : tb->actions())
        if (a->data().toInt() == kPline) button = a;
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(tb->widgetForAction(button), Qt::LeftButton);
    settle();
    ASSERT_EQ(cur_cmd, kPline);
    const int before = draw_list.no;
    const DPT a = at(0.2, 0.3), b = at(0.5, 0.3), c = at(0.5, 0.7);
    click(a);
    move(at(0.4, 0.35));
    click(b);
    move(at(0.55, 0.5));
    click(c);
    ASSERT_EQ(draw_list.no, before + 1);
    ASSERT_EQ(last_pline()->segs.no, 2);
    EXPECT_GT(inked_along(a, b), 15);
    EXPECT_GT(inked_along(b, c), 15);
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, kPline);
    EXPECT_EQ(last_pline()->segs.no, 1);
    EXPECT_EQ(inked_along(b, c), 0);
    EXPECT_GT(inked_along(a, b), 15);
    EXPECT_TRUE(canvas_is_full_redraw());
    key(Qt::Key_Return);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_NE(last_pline()->id, 0);
    EXPECT_TRUE(canvas_is_full_redraw());
}

// Each kind pressed in the polyline submenu starts the command in it; a
// kind pressed while the command runs finishes the polyline drawn so far.
TEST_F(PlineSession, EachKindFromTheSubmenu) {
    NoBlips no_blips;
    pline_seg_mode = ID_DRAW_PLINE_LINE;
    QMenu* sub = menu_holding(frame_, ID_DRAW_PLINE_LINE);
    ASSERT_NE(sub, nullptr);
    for (int id = ID_DRAW_PLINE_LINE; id <= ID_DRAW_PLINE_BEZIER4_CONT; ++id) {
        SCOPED_TRACE(id);
        const int before = draw_list.no;
        const bool running = cur_cmd == kPline;
        frame_->updateUi();
        QAction* a = frame_->action(id);
        ASSERT_TRUE(sub->actions().contains(a));
        ASSERT_TRUE(a->isEnabled());
        sub->popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
        QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(a).center());
        settle();
        EXPECT_EQ(cur_cmd, kPline);
        EXPECT_EQ(pline_seg_mode, id);
        EXPECT_EQ(cmd_step, 0);
        // The polyline of the kind before, one line, was committed.
        if (running) {
            ASSERT_EQ(draw_list.no, before);
            EXPECT_NE(last_pline()->id, 0);
            EXPECT_EQ(last_pline()->segs.no, 1);
        }
        frame_->updateUi();
        EXPECT_TRUE(a->isChecked());
        // One line of the next polyline, the tangent kinds along x.
        type(point_text(at(0.1, 0.1 + 0.08 * (id - ID_DRAW_PLINE_LINE))).c_str());
        pline_seg_mode = ID_DRAW_PLINE_LINE;
        type(point_text(at(0.6, 0.1 + 0.08 * (id - ID_DRAW_PLINE_LINE))).c_str());
        pline_seg_mode = id;
        ASSERT_EQ(last_pline()->segs.no, 1);
    }
    key(Qt::Key_Return);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_TRUE(canvas_is_full_redraw());
}

// F1 in the middle of an arc shows menu 353 with the current kind checked;
// a kind chosen there abandons the arc and goes on from the polyline's
// end; another kind from the main menu commits the polyline and starts a
// new one.
TEST_F(PlineSession, HelpKeyKindMenu) {
    NoBlips no_blips;
    command(ID_DRAW_PLINE_ARC);
    ASSERT_EQ(cur_cmd, kPline);
    EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("多重線 起始點"))) << frame_->promptText().toStdString();
    const DPT s = at(0.2, 0.5), e1 = at(0.4, 0.5), m1 = at(0.3, 0.6), e2 = at(0.6, 0.5);
    type(point_text(s).c_str());
    type(point_text(e1).c_str());
    type(point_text(m1).c_str());
    ASSERT_EQ(last_pline()->segs.no, 1);
    type(point_text(e2).c_str());
    ASSERT_EQ(cmd_step, 2);  // the arc's through point is asked
    key(Qt::Key_F1);
    QMenu* menu = open_popup();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 8);
    for (int id = ID_DRAW_PLINE_LINE; id <= ID_DRAW_PLINE_BEZIER4_CONT; ++id) {
        QAction* a = menu->actions().at(id - ID_DRAW_PLINE_LINE);
        EXPECT_EQ(a->objectName().toInt(), id);
        EXPECT_EQ(a->text().toStdString(), main_menu_text(id));
        EXPECT_EQ(a->isChecked(), id == ID_DRAW_PLINE_ARC) << id;
    }
    menu->actions().at(ID_DRAW_PLINE_BEZIER - ID_DRAW_PLINE_LINE)->trigger();
    menu->close();
    settle();
    EXPECT_EQ(cur_cmd, kPline);
    EXPECT_EQ(pline_seg_mode, ID_DRAW_PLINE_BEZIER);
    EXPECT_EQ(cmd_step, 1);
    EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("多重線(三點曲線)"))) << frame_->promptText().toStdString();
    // The curve starts where the arc ended.
    type(point_text(e2).c_str());
    type(point_text(at(0.5, 0.3)).c_str());
    ASSERT_EQ(last_pline()->segs.no, 2);
    const SNODE* curve = as_seg(last_pline()->segs.last);
    EXPECT_EQ(curve->type, ET_BEZIER3);
    EXPECT_NEAR(curve->sp.x, e1.x, 1e-6);
    EXPECT_NEAR(curve->sp.y, e1.y, 1e-6);
    EXPECT_EQ(last_pline()->id, 0);  // not yet recorded
    // Mid-curve, another kind from the main menu: the polyline is committed
    // and a new one begins.
    type(point_text(at(0.7, 0.6)).c_str());
    ASSERT_EQ(cmd_step, 2);
    const int n = draw_list.no;
    command(ID_DRAW_PLINE_LINE);
    EXPECT_EQ(cur_cmd, kPline);
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(pline_seg_mode, ID_DRAW_PLINE_LINE);
    ASSERT_EQ(draw_list.no, n);
    EXPECT_EQ(last_pline()->segs.no, 2);
    EXPECT_NE(last_pline()->id, 0);
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_TRUE(canvas_is_full_redraw());
}
