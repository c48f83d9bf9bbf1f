// The polyline edit commands in the started program: their menu items and
// buttons wait for a polyline, and a straighten driven by presses on the
// view changes the polyline and shows it.
#include <QAction>
#include <QToolBar>

#include "commands/pedit.h"
#include "core/messages.h"
#include "core/transform.h"
#include "started_frame.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

using PeditSession = StartedFrame;

constexpr int kPline = 33108;
constexpr int kPeditToolbar = 273;

struct NoBlips {
    NoBlips() { set_blip_mode_fn(+[] { return 0; }); }
    ~NoBlips() { set_blip_mode_fn(nullptr); }
};

PNODE* last_pline() { return draw_list.last && draw_list.last->type == ET_PLINE ? as_pline(draw_list.last) : nullptr; }

}  // namespace

TEST_F(PeditSession, EnabledWithAPolylineAndStraightenByPresses) {
    NoBlips no_blips;
    auto* tb = frame_->findChild<QToolBar*>(QString::number(kPeditToolbar));
    ASSERT_NE(tb, nullptr);
    QAction* button = nullptr;
    for (QAction* a : tb->actions())
        if (a->data().toInt() == ID_PEDIT_LINE) button = a;
    ASSERT_NE(button, nullptr);
    // The work-area frame is a polyline of the system layer: it does not
    // count.
    frame_->updateUi();
    EXPECT_FALSE(frame_->action(ID_PEDIT_LINE)->isEnabled());
    EXPECT_FALSE(frame_->action(ID_PEDIT_BREAK)->isEnabled());
    EXPECT_FALSE(button->isEnabled());

    pline_seg_mode = ID_DRAW_PLINE_LINE;
    const DPT n0 = at(0.2, 0.3), n1 = at(0.35, 0.6), n2 = at(0.5, 0.3), n3 = at(0.65, 0.6);
    command(kPline);
    for (DPT p : {n0, n1, n2, n3}) type(point_text(p).c_str());
    key(Qt::Key_Return);
    PNODE* p = last_pline();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->segs.no, 3);
    frame_->updateUi();
    EXPECT_TRUE(frame_->action(ID_PEDIT_LINE)->isEnabled());
    EXPECT_TRUE(frame_->action(ID_PEDIT_BREAK)->isEnabled());
    ASSERT_TRUE(button->isEnabled());

    QTest::mouseClick(tb->widgetForAction(button), Qt::LeftButton);
    settle();
    ASSERT_EQ(cur_cmd, ID_PEDIT_LINE);
    click(n0);
    ASSERT_EQ(pedit_pline, p);
    click(n1);
    click(n3);
    ASSERT_EQ(p->segs.no, 2);
    // The new line is on the canvas, the old middle node's segments are off.
    const DPT mid12{(n1.x + n2.x) / 2, (n1.y + n2.y) / 2};
    EXPECT_GE(inked_along(n1, n3), 18);
    EXPECT_EQ(inked_along(mid12, n2, 10), 0);
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_TRUE(canvas_is_full_redraw());
}

namespace {

// The node moves in the started program: their menu items and buttons
// wait for a polyline; a window of presses marks the middle node of a
// polyline, Enter, a base point and an end point move it on the canvas.
TEST_F(PeditSession, MultiNodeMoveByPresses) {
    NoBlips no_blips;
    auto* tb = frame_->findChild<QToolBar*>(QString::number(kPeditToolbar));
    ASSERT_NE(tb, nullptr);
    frame_->updateUi();
    for (int id : {ID_PEDIT_MOVE, ID_PEDIT_ORTHOMOVE, ID_PEDIT_MULTIMOVE})
        EXPECT_FALSE(frame_->action(id)->isEnabled()) << id;
    pline_seg_mode = ID_DRAW_PLINE_LINE;
    const DPT n0 = at(0.2, 0.3), n1 = at(0.4, 0.6), n2 = at(0.6, 0.3);
    command(kPline);
    for (DPT p : {n0, n1, n2}) type(point_text(p).c_str());
    key(Qt::Key_Return);
    PNODE* p = last_pline();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->segs.no, 2);
    frame_->updateUi();
    QAction* button = nullptr;
    for (QAction* a : tb->actions())
        if (a->data().toInt() == ID_PEDIT_MULTIMOVE) button = a;
    ASSERT_NE(button, nullptr);
    for (int id : {ID_PEDIT_MOVE, ID_PEDIT_ORTHOMOVE, ID_PEDIT_MULTIMOVE})
        EXPECT_TRUE(frame_->action(id)->isEnabled()) << id;
    ASSERT_TRUE(button->isEnabled());

    QTest::mouseClick(tb->widgetForAction(button), Qt::LeftButton);
    settle();
    ASSERT_EQ(cur_cmd, ID_PEDIT_MULTIMOVE);
    const DPT mid01{(n0.x + n1.x) / 2, (n0.y + n1.y) / 2};
    click(mid01);
    ASSERT_EQ(pedit_pline, p);
    const double w = (n2.x - n0.x) / 10;
    click(DPT{n1.x - w, n1.y - w});
    move(DPT{n1.x + w, n1.y + w});
    click(DPT{n1.x + w, n1.y + w});
    key(Qt::Key_Return);
    const DPT to{n1.x, at(0.4, 0.8).y};
    click(n1);
    move(to);
    click(to);
    ASSERT_EQ(p->segs.no, 2);
    EXPECT_NEAR(as_seg(p->segs.first)->ep.x, to.x, w / 5);
    EXPECT_NEAR(as_seg(p->segs.first)->ep.y, to.y, w / 5);
    EXPECT_NEAR(p->sp.x, n0.x, 1e-9);
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);
    // The moved segments are on the canvas, the old ones off.
    EXPECT_GE(inked_along(n0, to), 18);
    EXPECT_EQ(inked_along(mid01, DPT{(n1.x * 0.9 + n0.x * 0.1), (n1.y * 0.9 + n0.y * 0.1)}, 10), 0);
}

}  // namespace
