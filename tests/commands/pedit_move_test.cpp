#include "commands/pedit_move.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "commands/pedit.h"
#include "commands/pedit_marks.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using NodeMove = DrawCmd;

PNODE* stamped(PNODE* p) {
    measure_entity(p);
    stamp_new(p);
    undo_next_serial();
    return p;
}

SNODE* seg(PNODE* p, int i) { return as_seg(pline_nth_seg(p, i)); }
std::string at(DPT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

double sweep_of(const SNODE* a, DPT start) { return arc_sweep(a->type, start, a->ep, a->cp); }

// Polylines the move cases start from.
PNODE* line_then_arc() {
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 20, 0, 15, 0);
    return stamped(p);
}
PNODE* two_cubics(uint32_t kind) {
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PBEZ4_XY(p, 10, 0, 2, 5, 7, 3);
    CREAT_SET_PBEZ4_XY(p, 20, 0, 13, -3, 18, 5);  // control points in line through (10, 0)
    seg(p, 0)->flags |= kind;
    return stamped(p);
}
PNODE* three_lines(bool closed) {
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PLINE_XY(p, 10, 10);
    CREAT_SET_PLINE_XY(p, closed ? 0 : 0, closed ? 0 : 10);
    if (closed) p->flags |= EF_CLOSED;
    return stamped(p);
}

// One move through the command: the polyline picked at pick, the node or
// control point at from, the new position typed.
void drive_move(CmdDriver& d, int cmd, DPT pick, DPT from, DPT to) {
    d.start(cmd);
    d.click(pick.x, pick.y);
    ASSERT_EQ(cmd_step, PEDIT_STEP_NODE1);
    d.click(from.x, from.y);
    ASSERT_EQ(cmd_step, 2);
    d.move(to.x, to.y);
    d.enter(at(to));
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
}

// The moves of 33313 by table: what follows the node or control point.
TEST_F(NodeMove, OneNodeOrControlPoint) {
    struct Case {
        const char* name;
        std::function<PNODE*()> make;
        DPT pick, from, to;
        std::function<void(PNODE*)> check;
    };
    const Case cases[] = {
        {"line-arc joint: line end follows, arc keeps its sweep", line_then_arc, {5, 0}, {10, 0}, {10, 5},
         [](PNODE* p) {
             EXPECT_TRUE(near_pt(seg(p, 0)->ep, {10, 5}));
             const SNODE* a = seg(p, 1);
             EXPECT_NEAR(sweep_of(a, {10, 5}), M_PI, 1e-9);
             EXPECT_NEAR(pt_dist(a->cp, {10, 5}), pt_dist(a->cp, a->ep), 1e-9);
             EXPECT_TRUE(near_pt(a->ep, {20, 0}));
         }},
        {"node between cubics: both control points move with it", [] { return two_cubics(0); }, {4.625, 3},
         {10, 0}, {11, 3},
         [](PNODE* p) {
             EXPECT_TRUE(near_pt(seg(p, 0)->cp2, {8, 6}));
             EXPECT_TRUE(near_pt(seg(p, 1)->cp, {14, 0}));
             EXPECT_TRUE(near_pt(seg(p, 0)->cp, {2, 5}));
             EXPECT_TRUE(near_pt(seg(p, 1)->cp2, {18, 5}));
         }},
        {"smooth node: the opposite control point turns, length kept",
         [] { return two_cubics(NODE_KIND_SMOOTH); }, {4.625, 3}, {13, -3}, {10, -4},
         [](PNODE* p) {
             EXPECT_TRUE(near_pt(seg(p, 1)->cp, {10, -4}));
             EXPECT_TRUE(near_pt(seg(p, 0)->cp2, {10, std::hypot(3.0, 3.0)}));
         }},
        {"symmetric node: the mirror image", [] { return two_cubics(NODE_KIND_SYMMETRIC); }, {4.625, 3}, {7, 3},
         {6, 1},
         [](PNODE* p) {
             EXPECT_TRUE(near_pt(seg(p, 0)->cp2, {6, 1}));
             EXPECT_TRUE(near_pt(seg(p, 1)->cp, {14, -1}));
         }},
        {"cusp: the control point moves alone", [] { return two_cubics(0); }, {4.625, 3}, {13, -3}, {12, -6},
         [](PNODE* p) {
             EXPECT_TRUE(near_pt(seg(p, 1)->cp, {12, -6}));
             EXPECT_TRUE(near_pt(seg(p, 0)->cp2, {7, 3}));
         }},
        {"onto the next node: the segment goes", [] { return three_lines(false); }, {5, 0}, {10, 0}, {10, 10},
         [](PNODE* p) {
             ASSERT_EQ(p->segs.no, 2);
             EXPECT_TRUE(near_pt(seg(p, 0)->ep, {10, 10}));
             EXPECT_TRUE(near_pt(seg(p, 1)->ep, {0, 10}));
         }},
        {"end onto start: closed", [] { return three_lines(false); }, {5, 0}, {0, 10}, {0, 0},
         [](PNODE* p) {
             EXPECT_NE(p->flags & EF_CLOSED, 0u);
             EXPECT_TRUE(near_pt(p->ep, {0, 0}));
         }},
        {"node 0 of a closed polyline: start and end together", [] { return three_lines(true); }, {5, 0}, {0, 0},
         {-2, -3},
         [](PNODE* p) {
             EXPECT_TRUE(near_pt(p->sp, {-2, -3}));
             EXPECT_TRUE(near_pt(p->ep, {-2, -3}));
             EXPECT_TRUE(near_pt(seg(p, 2)->ep, {-2, -3}));
             EXPECT_NE(p->flags & EF_CLOSED, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        PNODE* p = c.make();
        drive_move(d, ID_PEDIT_MOVE, c.pick, c.from, c.to);
        c.check(p);
        d.esc();
        // One undo step brings the polyline back as it was.
        EXPECT_EQ(undo_last(nullptr), 1);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// 33314: a node moved with a reference node goes onto the vertical through
// the reference when the cursor is displaced more vertically.
TEST_F(NodeMove, HorizontalVerticalThroughTheReference) {
    CmdDriver d;
    PNODE* p = three_lines(false);
    d.start(ID_PEDIT_ORTHOMOVE);
    d.click(5, 0);
    d.click(0, 0);  // node 0
    EXPECT_EQ(cmd_step, 2);
    d.click(10, 0);  // reference: node 1, to the right
    EXPECT_EQ(cmd_step, 3);
    d.enter("12,6");
    EXPECT_TRUE(near_pt(p->sp, {10, 6}));
    EXPECT_TRUE(near_pt(seg(p, 0)->sp, {10, 6}));
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
    d.esc();
}

// A move that would collapse a one-segment polyline is refused: nothing
// changes and nothing is recorded.
TEST_F(NodeMove, CollapsingMoveRecordsNothing) {
    CmdDriver d;
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    stamped(p);
    undo_clear();
    drive_move(d, ID_PEDIT_MOVE, {5, 0}, {0, 0}, {10, 0});
    EXPECT_EQ(p->segs.no, 1);
    EXPECT_TRUE(near_pt(p->sp, {0, 0}));
    EXPECT_EQ(can_undo(), 0);
    d.esc();
}

// --- multi-node move -------------------------------------------------------------------

// Line, CCW half circle, line: nodes 0..3.
PNODE* line_arc_line(double y) {
    PNODE* p = new_pline_xy(&draw_list, 0, y, 0, y);
    CREAT_SET_PLINE_XY(p, 10, y);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 20, y, 15, y);
    CREAT_SET_PLINE_XY(p, 30, y);
    return stamped(p);
}

TEST_F(NodeMove, RangeAndWindowMarks) {
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    for (int i = 1; i <= 5; ++i) CREAT_SET_PLINE_XY(p, 10.0 * i, 0);
    pick_add = 1;
    // Node 1 then node 3: node 1, the segments between whole, node 3.
    EXPECT_EQ(mark_pnode_node_range(p, 3, 0, 1, 0, nullptr), 1);
    const int want[5] = {NODE_MARK_END, 15, 15, NODE_MARK_START, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(seg_node_marks(seg(p, i)), want[i]) << i;
    // Remove mode by window clears what lies inside.
    pick_add = 0;
    EXPECT_EQ(unmark_pnode_nodes_in_window(p, {15, -1}, {35, 1}, nullptr), 1);
    EXPECT_EQ(seg_node_marks(seg(p, 1)), NODE_MARK_START);
    EXPECT_EQ(seg_node_marks(seg(p, 2)), 0);
    pick_add = 1;
    pnode_clear_node_marks(p);
    free_enode(p);

    // A three-point curve's control point alone marks nothing; a
    // four-point curve's does.
    PNODE* q = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PBEZ3_XY(q, 10, 0, 5, 8);
    CREAT_SET_PBEZ4_XY(q, 20, 0, 12, 8, 18, 8);
    EXPECT_EQ(mark_pnode_nodes_in_window(q, {4, 7}, {6, 9}, nullptr), 0);
    EXPECT_EQ(mark_pnode_nodes_in_window(q, {11, 7}, {13, 9}, nullptr), 1);
    EXPECT_EQ(seg_node_marks(seg(q, 1)), NODE_MARK_CONTROL1);
    // The same control point picked twice.
    pnode_clear_node_marks(q);
    EXPECT_EQ(mark_pnode_node_range(q, 1, 2, 1, 2, nullptr), 1);
    EXPECT_EQ(seg_node_marks(seg(q, 1)), NODE_MARK_CONTROL2);
    EXPECT_EQ(mark_pnode_node_range(q, 7, 0, 8, 0, nullptr), -1);
    free_enode(q);
}

// Through the command: a window around node 1 moved by (5, 0) moves that
// node only, and the arc after it keeps its sweep; a window around a
// whole polyline moves it rigidly; one undo step restores both.
TEST_F(NodeMove, WindowMoveThroughTheCommand) {
    CmdDriver d;
    PNODE* a = line_arc_line(0);
    PNODE* b = line_arc_line(-15);
    d.start(ID_PEDIT_MULTIMOVE);
    d.click(5, 0);
    EXPECT_EQ(cmd_step, 1);
    d.click(5, -15);  // the second polyline
    EXPECT_EQ(cmd_step, 1);
    d.click(8, -2);   // empty space: a window
    EXPECT_EQ(cmd_step, 2);
    d.move(12, 2);
    d.click(12, 2);
    EXPECT_EQ(cmd_step, 1);
    EXPECT_EQ(seg_node_marks(seg(a, 0)), NODE_MARK_END);
    EXPECT_EQ(seg_node_marks(seg(a, 1)), NODE_MARK_START);
    d.click(-2, -25);
    d.click(33, -8);  // all of the second polyline
    // Lines get their ends, the arc its centre too.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seg_node_marks(seg(b, i)), i == 1 ? 7 : 3) << i;
    d.enter();
    EXPECT_EQ(cmd_step, 3);
    d.enter("0,0");
    EXPECT_EQ(cmd_step, 4);
    d.move(3, 0);
    d.enter("5,0");
    EXPECT_EQ(cmd_step, 1);
    // Node 1 of a moved, the arc's sweep kept.
    EXPECT_TRUE(near_pt(seg(a, 0)->ep, {15, 0}));
    EXPECT_TRUE(near_pt(a->sp, {0, 0}));
    EXPECT_NEAR(sweep_of(seg(a, 1), {15, 0}), M_PI, 1e-9);
    EXPECT_TRUE(near_pt(seg(a, 1)->ep, {20, 0}));
    // b translated.
    EXPECT_TRUE(near_pt(b->sp, {5, -15}));
    EXPECT_TRUE(near_pt(seg(b, 1)->cp, {20, -15}));
    EXPECT_TRUE(near_pt(b->ep, {35, -15}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seg_node_marks(seg(b, i)), 0);
    d.esc();
    EXPECT_EQ(undo_last(nullptr), 1);
    PNODE* a2 = as_pline(draw_list.first);
    PNODE* b2 = as_pline(draw_list.last);
    EXPECT_TRUE(near_pt(seg(a2, 0)->ep, {10, 0}));
    EXPECT_TRUE(near_pt(b2->sp, {0, -15}));
}

// A window that marks nothing beeps and keeps the step; Enter at the end
// point abandons the move; Enter with nothing marked ends the command.
TEST_F(NodeMove, AbandonAndEmpty) {
    CmdDriver d;
    PNODE* a = line_arc_line(0);
    d.start(ID_PEDIT_MULTIMOVE);
    d.click(5, 0);
    d.click(40, 30);
    d.click(45, 35);
    EXPECT_EQ(cmd_step, 1);
    d.click(-1, -1);
    d.click(1, 1);
    d.enter();
    d.enter("0,0");
    EXPECT_EQ(cmd_step, 4);
    d.enter();
    EXPECT_EQ(cmd_step, 1);
    EXPECT_TRUE(near_pt(a->sp, {0, 0}));
    EXPECT_EQ(seg_node_marks(seg(a, 0)), 0);
    d.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(a->flags & EF_SEL_MASK, 0u);
}

}  // namespace
