#include "commands/cleanup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using CleanupCmd = DrawCmd;

template <class T>
T* stamped(T* e) {
    stamp_new(e);
    undo_next_serial();
    return e;
}

// Everything inside the window from (x1, y1) to (x2, y2) is picked, then
// the selection ends with Enter.
void pick_window_enter(CmdDriver& d, double x1, double y1, double x2, double y2) {
    d.click(x1, y1);
    d.click(x2, y2);
    d.enter();
}

// Of three identical lines two go, the message says 2 and the latest in the
// drawing stays; a reversed copy counts, one off by 1e-4 stays, and undo
// brings back what went.
TEST_F(CleanupCmd, DeleteOverlapsKeepsTheLatestOfEachGroup) {
    CmdDriver d;
    ENODE* l1 = stamped(new_line_xy(&draw_list, 0, 0, 20, 10));
    ENODE* l2 = stamped(new_line_xy(&draw_list, 0, 0, 20, 10));
    ENODE* l3 = stamped(new_line_xy(&draw_list, 0, 0, 20, 10));
    ENODE* r1 = stamped(new_line_xy(&draw_list, 0, 20, 20, 20));
    ENODE* r2 = stamped(new_line_xy(&draw_list, 20, 20, 0, 20));
    ENODE* n1 = stamped(new_line_xy(&draw_list, 0, 30, 20, 30));
    ENODE* n2 = stamped(new_line_xy(&draw_list, 0, 30, 20, 30.0001));
    (void)l1, (void)l2, (void)r1;
    EXPECT_EQ(d.start(ID_EDIT_ERASE_DUP), 0);
    pick_window_enter(d, -5, -5, 25, 35);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(entities(), (std::vector<ENODE*>{l3, r2, n1, n2}));
    EXPECT_EQ(d.prompt(), b5("3 個重疊圖素被刪除"));
    for (ENODE* e : entities()) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(sel_count(&pick_list), 0);
    // The lines that stay are on the canvas, drawn again after their twins
    // were erased.
    EXPECT_EQ(d.canvas().pixel(world_to_dev_x(10), world_to_dev_y(5)) & 0xFFFFFF,
              d.canvas().pixel(world_to_dev_x(10), world_to_dev_y(20)) & 0xFFFFFF);
    EXPECT_NE(d.canvas().pixel(world_to_dev_x(10), world_to_dev_y(5)) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(undo_last(d.dc()), 1);
    EXPECT_EQ(entities().size(), 7u);
    undo_clear();
}

// Nothing picked: no change, an empty message; nothing alike: the message
// says 0 and no undo step is recorded.
TEST_F(CleanupCmd, DeleteOverlapsWithoutTwinsChangesNothing) {
    CmdDriver d;
    stamped(new_line_xy(&draw_list, 0, 0, 20, 10));
    stamped(new_circle_xy(&draw_list, 5, 5, 3));
    const int steps_before = can_undo();
    d.start(ID_EDIT_ERASE_DUP);
    d.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(d.prompt(), "");
    d.start(ID_EDIT_ERASE_DUP);
    pick_window_enter(d, -5, -5, 25, 15);
    EXPECT_EQ(d.prompt(), b5("0 個重疊圖素被刪除"));
    EXPECT_EQ(entities().size(), 2u);
    EXPECT_EQ(can_undo(), steps_before);
    undo_clear();
}

// A closed polyline of four arcs on r 10 about the origin becomes a circle
// of r 10 at the origin with the polyline's layer and colour, at the end of
// the drawing; a polyline of no segments stays; undo brings the polyline
// back and takes the circle away.
TEST_F(CleanupCmd, RecognizeCirclesReplacesPolylines) {
    CmdDriver d;
    ENODE* line = stamped(new_line_xy(&draw_list, -15, -15, -12, -12));
    PNODE* p = new_pline_xy(&draw_list, 10, 0, 10, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 0, 10, 0, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, -10, 0, 0, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 0, -10, 0, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 10, 0, 0, 0);
    p->flags |= EF_CLOSED;
    p->layer = 3;
    p->color = 6;
    measure_entity(p);
    stamped(p);
    ENODE* after = stamped(new_line_xy(&draw_list, 14, 14, 16, 16));
    EXPECT_EQ(d.start(ID_EDIT_RECOG_CIR), 0);
    d.click(10, 0);
    d.enter();
    EXPECT_EQ(cur_cmd, 0);
    std::vector<ENODE*> now = entities();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0], line);
    EXPECT_EQ(now[1], after);
    ASSERT_EQ(now[2]->type, ET_CIRCLE);
    const CNODE* c = as_circle(now[2]);
    EXPECT_TRUE(near_pt(c->cp, DPT{0, 0}, 1e-12));
    EXPECT_NEAR(c->rad, 10, 1e-12);
    EXPECT_EQ(c->layer, 3);
    EXPECT_EQ(c->color, 6);
    EXPECT_EQ(c->flags & EF_SEL_MASK, 0u);
    // The circle is on the canvas where the polyline was.
    EXPECT_NE(d.canvas().pixel(world_to_dev_x(-10), world_to_dev_y(0)) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(undo_last(d.dc()), 1);
    now = entities();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[1]->type, ET_PLINE);
    EXPECT_EQ(as_pline(now[1])->segs.no, 4);
    undo_clear();
}

}  // namespace
