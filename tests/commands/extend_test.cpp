#include "commands/extend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using Extend = DrawCmd;

ENODE* stamped(ENODE* e) {
    measure_entity(e);
    stamp_new(e);
    undo_next_serial();
    return e;
}

void clear_drawing() {
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    undo_clear();
}

// Boundaries picked at 80 % of their length, Enter.
void pick_bounds(CmdDriver& d, const std::vector<ENODE*>& bounds) {
    d.start(ID_EDIT_EXTEND);
    for (ENODE* b : bounds) {
        const DPT a = as_seg(b)->sp, e = as_seg(b)->ep;
        d.click(a.x + 0.8 * (e.x - a.x), a.y + 0.8 * (e.y - a.y));
    }
    d.enter();
    ASSERT_EQ(cmd_step, 1);
}

// Lines and arcs by table: the ends after the picks.
TEST_F(Extend, LinesAndArcs) {
    struct Case {
        const char* name;
        std::vector<std::pair<DPT, DPT>> bounds;
        bool arc;  // the quarter arc r 5 from (5,0) to (0,5), else the line (0,0)-(10,0)
        std::vector<DPT> picks;
        DPT sp, ep;
    };
    const Case cases[] = {
        {"x = 15", {{{15, -5}, {15, 5}}}, false, {{8, 0}}, {0, 0}, {15, 0}},
        {"x = 15 and x = 20: the nearer", {{{15, -5}, {15, 5}}, {{20, -5}, {20, 5}}}, false, {{8, 0}}, {0, 0}, {15, 0}},
        {"x = -3 and x = 15, picks at 2 and 8", {{{-3, -5}, {-3, 5}}, {{15, -5}, {15, 5}}}, false, {{2, 0}, {8, 0}},
         {-3, 0}, {15, 0}},
        {"arc, pick near its end", {{{-3, -10}, {-3, 10}}}, true, {{1.0, 4.9}}, {5, 0}, {-3, 4}},
        {"arc, pick near its start", {{{-3, -10}, {-3, 10}}}, true, {{4.9, 1.0}}, {-3, -4}, {0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        std::vector<ENODE*> bounds;
        for (const auto& b : c.bounds) bounds.push_back(stamped(new_line(&draw_list, b.first, b.second)));
        ENODE* e = c.arc ? stamped(new_arc_xy(&draw_list, ET_ARC_CCW, 5, 0, 0, 5, 0, 0))
                         : stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
        undo_clear_keep_ids();
        pick_bounds(d, bounds);
        for (DPT p : c.picks) d.click(p.x, p.y);
        EXPECT_TRUE(near_pt(as_seg(e)->sp, c.sp, 1e-9));
        EXPECT_TRUE(near_pt(as_seg(e)->ep, c.ep, 1e-9));
        if (c.arc) {
            EXPECT_TRUE(near_pt(as_seg(e)->cp, {0, 0}, 0));
        }
        d.esc();
        // One undo step per pick.
        for (size_t i = 0; i < c.picks.size(); ++i) EXPECT_EQ(undo_last(nullptr), 1);
        EXPECT_EQ(can_undo(), 0);
        clear_drawing();
    }
}

// A polyline extends only along its last segment, forwards: a boundary
// behind that segment's start does not count.
TEST_F(Extend, PolylineAlongItsLastSegment) {
    CmdDriver d;
    ENODE* behind = stamped(new_line_xy(&draw_list, -5, -5, 25, -5));
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PLINE_XY(p, 10, 10);
    stamped(p);
    pick_bounds(d, {behind});
    d.click(10, 9);
    EXPECT_TRUE(near_pt(p->ep, {10, 10}, 0));
    d.esc();
    ENODE* above = stamped(new_line_xy(&draw_list, -5, 20, 25, 20));
    pick_bounds(d, {behind, above});
    d.click(10, 9);
    EXPECT_TRUE(near_pt(p->ep, {10, 20}, 1e-9));
    EXPECT_TRUE(near_pt(as_seg(p->segs.last)->ep, {10, 20}, 1e-9));
    EXPECT_TRUE(near_pt(p->sp, {0, 0}, 0));
    d.esc();
}

// A cubic extended at its end: a polyline of the cubic and an arc that
// leaves it tangentially, in place of the cubic, in one undo step.
TEST_F(Extend, CubicGetsATangentArc) {
    CmdDriver d;
    ENODE* floor = stamped(new_line_xy(&draw_list, 8, -2, 30, -2));
    ENODE* k = stamped(new_bezier4_xy(&draw_list, 0, 0, 12, 0, 3, 6, 9, 6));
    undo_clear_keep_ids();
    pick_bounds(d, {floor});
    d.click(11.528, 0.853);
    d.esc();
    ASSERT_EQ(draw_list.no, 2);
    ASSERT_EQ(draw_list.last->type, ET_PLINE);
    PNODE* p = as_pline(draw_list.last);
    ASSERT_EQ(p->segs.no, 2);
    const SNODE* c = as_seg(p->segs.first);
    const SNODE* a = as_seg(p->segs.last);
    ASSERT_EQ(c->type, ET_BEZIER4);
    EXPECT_TRUE(near_pt(c->cp2, {9, 6}, 0));
    ASSERT_TRUE(a->type == ET_ARC_CW || a->type == ET_ARC_CCW);
    EXPECT_NEAR(a->ep.y, -2, 1e-9);
    DPT tan;
    arc_tangent(a->type, DPT{12, 0}, a->cp, &tan);
    const double want = std::atan2(-6.0, 3.0);
    double diff = std::fabs(std::atan2(tan.y, tan.x) - want);
    if (diff > M_PI) diff = 2 * M_PI - diff;
    EXPECT_LT(diff, 1e-6);
    (void)k;
    EXPECT_EQ(undo_last(nullptr), 1);
    ASSERT_EQ(draw_list.no, 2);
    EXPECT_EQ(draw_list.last->type, ET_BEZIER4);
    EXPECT_EQ(can_undo(), 0);
}

// Single mode (S): the end nearer the pick goes to the projection of the
// reference point, lengthening or shortening; a reference on a polyline's
// end changes nothing.  Each change is one undo step.
TEST_F(Extend, SingleMode) {
    CmdDriver d;
    ENODE* l = stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
    PNODE* p = new_pline_xy(&draw_list, 0, 10, 0, 10);
    CREAT_SET_PLINE_XY(p, 10, 10);
    CREAT_SET_PLINE_XY(p, 10, 20);
    stamped(p);
    undo_clear_keep_ids();
    d.start(ID_EDIT_EXTEND);
    d.enter("S");
    ASSERT_EQ(cmd_step, 2);
    d.click(9, 0);
    ASSERT_EQ(cmd_step, 3);
    d.enter("7,5");
    EXPECT_TRUE(near_pt(as_seg(l)->ep, {7, 0}, 1e-9));
    ASSERT_EQ(cmd_step, 2);
    d.click(6, 0);
    d.enter("12,5");
    EXPECT_TRUE(near_pt(as_seg(l)->ep, {12, 0}, 1e-9));
    EXPECT_TRUE(near_pt(as_seg(l)->sp, {0, 0}, 0));
    d.click(10, 15);
    d.enter("10,20");
    EXPECT_TRUE(near_pt(p->ep, {10, 20}, 0));
    EXPECT_EQ(p->segs.no, 2);
    // Beyond the polyline's end along its last segment.
    d.click(10, 15);
    d.enter("3,25");
    EXPECT_TRUE(near_pt(p->ep, {10, 25}, 1e-9));
    d.esc();
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_TRUE(near_pt(as_pline(draw_list.last)->ep, {10, 20}, 0));
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_TRUE(near_pt(as_seg(draw_list.first)->ep, {10, 0}, 0));
    EXPECT_EQ(can_undo(), 0);
}

// Nearly straight curves extended at either end: the piece added runs from
// the curve's own end to the boundary, an arc ending on its own circle (or
// a line).
TEST_F(Extend, NearlyStraightCurveGetsAnArcOnItsCircle) {
    struct Case {
        const char* name;
        DPT sp, ep, c1, c2;
        double bound_x;
        DPT pick;
    };
    const Case cases[] = {
        {"bending gently, at the end", {0, 0}, {30, 0.5}, {10, 0.1}, {20, 0.4}, 40, {29, 0.48}},
        {"bending gently, at the start", {0, 0}, {30, 0.5}, {10, 0.1}, {20, 0.4}, -10, {1, 0.01}},
        {"an S barely off the line", {0, 0}, {30, 0}, {10, 0.05}, {20, -0.05}, 45, {29, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        ENODE* bound = stamped(new_line_xy(&draw_list, c.bound_x, -10, c.bound_x, 10));
        stamped(new_bezier4(&draw_list, c.sp, c.ep, c.c1, c.c2));
        undo_clear_keep_ids();
        pick_bounds(d, {bound});
        d.click(c.pick.x, c.pick.y);
        d.esc();
        ASSERT_EQ(draw_list.no, 2);
        ASSERT_EQ(draw_list.last->type, ET_PLINE);
        const PNODE* p = as_pline(draw_list.last);
        ASSERT_EQ(p->segs.no, 2);
        const bool at_end = c.bound_x > c.ep.x;
        const SNODE* added = as_seg(at_end ? p->segs.last : p->segs.first);
        DPT from = at_end ? c.ep : p->sp;
        DPT to = at_end ? added->ep : c.sp;
        EXPECT_NEAR((at_end ? to : from).x, c.bound_x, 1e-6);
        // The curve itself stays as it was, the piece added joins it.
        EXPECT_TRUE(near_pt(as_seg(p->segs.first)->ep, at_end ? c.ep : c.sp, 1e-12));
        if (added->type != ET_LINE) {
            ASSERT_TRUE(added->type == ET_ARC_CW || added->type == ET_ARC_CCW);
            EXPECT_NEAR(pt_dist(from, added->cp), pt_dist(to, added->cp), 1e-6);
        }
        clear_drawing();
    }
}

}  // namespace
