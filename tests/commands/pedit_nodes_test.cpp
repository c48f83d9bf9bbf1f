#include "commands/pedit_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "commands/pedit.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using PeditNodes = DrawCmd;

PNODE* stamped(PNODE* p) {
    measure_entity(p);
    stamp_new(p);
    undo_next_serial();
    return p;
}

// Two four-point curves meeting at node 1 = (10, 0), with the control
// points either side of it out of line.
PNODE* two_cubics(EHEAD* h) {
    PNODE* p = new_pline_xy(h, 0, 0, 0, 0);
    CREAT_SET_PBEZ4_XY(p, 10, 0, 2, 5, 7, 4);
    CREAT_SET_PBEZ4_XY(p, 20, 0, 13, 2, 18, 5);
    return p;
}

SNODE* seg(PNODE* p, int i) { return as_seg(pline_nth_seg(p, i)); }
uint32_t kind(PNODE* p, int i) { return pline_nth_seg(p, i)->flags & EF_NODE_KIND_MASK; }

// The control points of the node kinds: which one moves, how far, and the
// kind recorded, by table.
TEST(PeditKinds, SmoothAndSymmetricMoveTheRightControlPoint) {
    const DPT node{10, 0};
    const DPT s_cp2{7, 4}, t_cp{13, 2};
    const double s_len = pt_dist(s_cp2, node), t_len = pt_dist(t_cp, node);
    const DPT s_dir{(node.x - s_cp2.x) / s_len, (node.y - s_cp2.y) / s_len};  // onwards through the node
    struct Case {
        const char* name;
        void (*op)(PNODE*, int, int, Dc*);
        int p, q;
        DPT want_s_cp2, want_t_cp;
        uint32_t want_kind;
    };
    const Case cases[] = {
        {"smooth forwards: the next curve's control point swings", &pline_set_smooth, 1, 1, s_cp2,
         {node.x + s_dir.x * t_len, node.y + s_dir.y * t_len}, NODE_KIND_SMOOTH},
        {"smooth backwards: the previous curve's control point swings", &pline_set_smooth, 2, 0,
         {node.x - (t_cp.x - node.x) / t_len * s_len, node.y - (t_cp.y - node.y) / t_len * s_len}, t_cp,
         NODE_KIND_SMOOTH},
        {"symmetric: the mirror image", &pline_set_symmetric, 1, 1, s_cp2, {13, -4}, NODE_KIND_SYMMETRIC},
        {"symmetric backwards: the mirror of the next one", &pline_set_symmetric, 2, 0,
         {node.x - (t_cp.x - node.x), node.y - (t_cp.y - node.y)}, t_cp, NODE_KIND_SYMMETRIC},
        {"cusp: nothing moves", &pline_set_cusp, 1, 1, s_cp2, t_cp, 0},
        {"the end node of an open polyline: nothing", &pline_set_smooth, 2, 2, s_cp2, t_cp, 0},
        {"node 0 of an open polyline: nothing", &pline_set_smooth, 0, 0, s_cp2, t_cp, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PNODE* p = two_cubics(nullptr);
        c.op(p, c.p, c.q, nullptr);
        EXPECT_TRUE(near_pt(seg(p, 0)->cp2, c.want_s_cp2, 1e-9));
        EXPECT_TRUE(near_pt(seg(p, 1)->cp, c.want_t_cp, 1e-9));
        EXPECT_EQ(kind(p, 0), c.want_kind);
        EXPECT_EQ(kind(p, 1), 0u);
        free_enode(p);
        undo_clear();
    }
}

// A line then a curve: the curve's control point turns onto the line's
// direction and the node stays a cusp; between two lines nothing changes
// but the step is recorded; symmetric turns smooth back only by smooth.
TEST_F(PeditNodes, KindsAtLinesAndRanges) {
    PNODE* p = stamped(new_pline_xy(&draw_list, 0, 0, 0, 0));
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PBEZ4_XY(p, 20, 0, 13, 3, 18, 5);
    CREAT_SET_PLINE_XY(p, 30, 0);
    pline_set_smooth(p, 1, 1, nullptr);
    EXPECT_TRUE(near_pt(seg(p, 1)->cp, {10 + std::hypot(3.0, 3.0), 0}, 1e-9));
    EXPECT_EQ(kind(p, 0), 0u);
    EXPECT_EQ(undo_last(nullptr), 1);
    ASSERT_EQ(draw_list.first->type, ET_PLINE);
    PNODE* back = as_pline(draw_list.first);
    EXPECT_TRUE(near_pt(seg(back, 1)->cp, {13, 3}, 0));

    // Nodes 2 and 5 of seven curves: nodes 3 and 4 only.
    PNODE* q = new_pline_xy(nullptr, 0, 0, 0, 0);
    for (int i = 1; i <= 7; ++i) CREAT_SET_PBEZ4_XY(q, 10.0 * i, 0, 10.0 * i - 7, 3, 10.0 * i - 3, 2);
    pline_set_symmetric(q, 2, 5, nullptr);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(kind(q, i), i == 2 || i == 3 ? NODE_KIND_SYMMETRIC : 0u) << i;
    pline_set_smooth(q, 5, 2, nullptr);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(kind(q, i), i == 2 || i == 3 ? NODE_KIND_SMOOTH : 0u) << i;
    // Node 0 twice on a closed ring of curves: every node.
    CREAT_SET_PBEZ4_XY(q, 0, 0, 68, -10, 5, -10);
    q->flags |= EF_CLOSED;
    pline_set_symmetric(q, 0, 0, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(kind(q, i), NODE_KIND_SYMMETRIC) << i;
    free_enode(q);
}

// Three-point curves between the picks become four-point curves of the
// same shape; other segments stay.
TEST(PeditKinds, ThreePointCurvesToFourPoint) {
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PBEZ3_XY(p, 10, 0, 5, 6);
    CREAT_SET_PLINE_XY(p, 20, 0);
    CREAT_SET_PBEZ3_XY(p, 30, 0, 25, -6);
    pline_bezier3_to_bezier4(p, 3, 0, nullptr);
    ASSERT_EQ(p->segs.no, 3);
    EXPECT_EQ(seg(p, 0)->type, ET_BEZIER4);
    EXPECT_EQ(seg(p, 1)->type, ET_LINE);
    EXPECT_EQ(seg(p, 2)->type, ET_BEZIER4);
    EXPECT_TRUE(near_pt(seg(p, 0)->cp, {10.0 / 3, 4}, 1e-12));
    EXPECT_TRUE(near_pt(seg(p, 0)->cp2, {10 - 10.0 / 3, 4}, 1e-12));
    EXPECT_TRUE(near_pt(seg(p, 2)->sp, {20, 0}, 0));
    EXPECT_TRUE(near_pt(p->ep, {30, 0}, 0));
    free_enode(p);
    undo_clear();
}

// Break of a closed four-segment polyline at node 2 through the command:
// two open polylines of two segments, one undo step that brings the one
// back.
TEST_F(PeditNodes, BreakSplitsAtTheNode) {
    CmdDriver d;
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 20, 0);
    CREAT_SET_PLINE_XY(p, 20, 20);
    CREAT_SET_PLINE_XY(p, 0, 20);
    CREAT_SET_PLINE_XY(p, 0, 0);
    p->flags |= EF_CLOSED;
    p->color = 3;
    stamped(p);
    d.start(ID_PEDIT_BREAK);
    d.click(10, 0);
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
    d.click(0, 0);  // node 0: no break
    EXPECT_EQ(draw_list.no, 1);
    EXPECT_EQ(cur_cmd, ID_PEDIT_BREAK);
    d.click(20, 20);
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(draw_list.no, 2);
    PNODE* a = as_pline(draw_list.first);
    PNODE* b = as_pline(draw_list.last);
    EXPECT_EQ(a->segs.no, 2);
    EXPECT_EQ(b->segs.no, 2);
    EXPECT_EQ(a->flags & EF_CLOSED, 0u);
    EXPECT_EQ(b->flags & EF_CLOSED, 0u);
    EXPECT_TRUE(near_pt(a->ep, {20, 20}, 0));
    EXPECT_TRUE(near_pt(b->sp, {20, 20}, 0));
    EXPECT_TRUE(near_pt(b->ep, {0, 0}, 0));
    EXPECT_EQ(b->color, 3);
    EXPECT_EQ(a->segs.last->next, nullptr);
    EXPECT_EQ(b->segs.first->prev, nullptr);
    EXPECT_EQ(undo_last(d.dc()), 1);
    ASSERT_EQ(draw_list.no, 1);
    EXPECT_EQ(as_pline(draw_list.first)->segs.no, 4);
    EXPECT_NE(draw_list.first->flags & EF_CLOSED, 0u);
}

// Insert into an arc: two lines through the new point; nodes that are not
// consecutive give error 2610 and keep the first node.
TEST_F(PeditNodes, InsertMakesTwoLines) {
    CmdDriver d;
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 20, 10, 10, 10);
    CREAT_SET_PLINE_XY(p, 30, 10);
    stamped(p);
    d.start(ID_PEDIT_INSERT);
    d.click(0, 0);
    d.click(10, 0);
    d.click(30, 10);
    EXPECT_EQ(boxes(d), std::vector<std::string>{b5("所選兩端點須為連續")});
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE2);
    EXPECT_EQ(pedit_node1, 1);
    d.click(20, 10);
    EXPECT_EQ(cmd_step, PEDIT_STEP_POINT);
    d.move(16, 3);
    d.click(17, 2);
    ASSERT_EQ(p->segs.no, 4);
    EXPECT_EQ(seg(p, 1)->type, ET_LINE);
    EXPECT_EQ(seg(p, 2)->type, ET_LINE);
    EXPECT_TRUE(near_pt(seg(p, 1)->sp, {10, 0}, 0));
    EXPECT_TRUE(near_pt(seg(p, 1)->ep, seg(p, 2)->sp, 0));
    EXPECT_TRUE(near_pt(seg(p, 1)->ep, {17, 2}, 0.1));
    EXPECT_TRUE(near_pt(seg(p, 2)->ep, {20, 10}, 0));
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
    d.esc();
}

// Set start at node 3 of a closed polyline of six segments: it starts
// with the former segment 3 and runs the same way.  An open polyline
// cannot be picked.
TEST_F(PeditNodes, SetStartKeepsTheDirection) {
    CmdDriver d;
    PNODE* open = stamped(new_pline_xy(&draw_list, -15, -15, -15, -15));
    CREAT_SET_PLINE_XY(open, -5, -15);
    measure_entity(open);
    std::vector<DPT> ring;
    for (int k = 0; k < 6; ++k) ring.push_back(DPT{10 + 10 * std::cos(k * M_PI / 3), 10 + 10 * std::sin(k * M_PI / 3)});
    PNODE* p = new_pline(&draw_list, ring[0], ring[0]);
    for (int k = 1; k <= 6; ++k) CREAT_SET_PLINE(p, ring[static_cast<size_t>(k % 6)]);
    p->flags |= EF_CLOSED;
    stamped(p);
    d.start(ID_PEDIT_STARTPT);
    d.click(-10, -15);
    EXPECT_EQ(cmd_step, PEDIT_STEP_PLINE);
    d.click(ring[0].x, ring[0].y);
    EXPECT_EQ(cmd_step, PEDIT_STEP_NODE1);
    d.click(ring[3].x, ring[3].y);
    ASSERT_EQ(p->segs.no, 6);
    EXPECT_TRUE(near_pt(p->sp, ring[3], 0));
    EXPECT_TRUE(near_pt(p->ep, ring[3], 0));
    ENODE* s = p->segs.first;
    for (int k = 0; k < 6; ++k, s = s->next) {
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(near_pt(as_seg(s)->ep, ring[static_cast<size_t>((k + 4) % 6)], 0)) << k;
    }
    EXPECT_EQ(p->segs.first->prev, nullptr);
    EXPECT_EQ(p->segs.last->next, nullptr);
    EXPECT_EQ(cur_cmd, ID_PEDIT_STARTPT);
    d.esc();
}

}  // namespace
