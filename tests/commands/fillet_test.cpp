#include "commands/fillet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/pfillet.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "tests/commands/entity_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using FilletCmd = DrawCmd;

SNODE* seg(PNODE* p, int i) { return as_seg(pline_nth_seg(p, i)); }

// The radius typed after the keyword R.
void set_radius(CmdDriver& d, const char* r) {
    d.enter("R");
    d.enter(r);
}

std::vector<SNODE*> arcs_of(PNODE* p) {
    std::vector<SNODE*> v;
    for (ENODE* s = p->segs.first; s; s = s->next)
        if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) v.push_back(as_seg(s));
    return v;
}

// Two lines meeting at the origin, rounded with radius 2 by picks near
// (8, 0) and (0, 8): the lines end at the touching points and a clockwise
// arc about (2, 2) joins them; one undo takes all of it back.  A negative
// radius rounds separate elements the same way.
TEST_F(FilletCmd, TwoLinesGetTheirCornerRounded) {
    for (const char* radius : {"2", "-2"}) {
        SCOPED_TRACE(radius);
        CmdDriver d;
        d.messages().clear();
        SNODE* a = stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
        SNODE* b = stamped(new_line_xy(&draw_list, 0, 0, 0, 10));
        ASSERT_EQ(d.start(ID_EDIT_FILLET), 0);
        set_radius(d, radius);
        d.click(8, 0);
        d.click(0, 8);
        EXPECT_EQ(cur_cmd, ID_EDIT_FILLET);  // it repeats
        EXPECT_TRUE(boxes(d).empty());
        EXPECT_TRUE(near_pt(a->sp, {2, 0}, 1e-9));
        EXPECT_TRUE(near_pt(a->ep, {10, 0}));
        EXPECT_TRUE(near_pt(b->sp, {0, 2}, 1e-9));
        EXPECT_TRUE(near_pt(b->ep, {0, 10}));
        std::vector<ENODE*> all = entities();
        ASSERT_EQ(all.size(), 3u);
        ASSERT_EQ(all[2]->type, ET_ARC_CW);
        const SNODE* arc = as_seg(all[2]);
        EXPECT_TRUE(near_pt(arc->sp, {2, 0}, 1e-9));
        EXPECT_TRUE(near_pt(arc->ep, {0, 2}, 1e-9));
        EXPECT_TRUE(near_pt(arc->cp, {2, 2}, 1e-9));
        // The arc is on the canvas at its middle.
        const DPT mid{2 - std::sqrt(2.0), 2 - std::sqrt(2.0)};
        EXPECT_NE(d.canvas().pixel(world_to_dev_x(mid.x), world_to_dev_y(mid.y)) & 0xFFFFFF, 0xFFFFFFu);
        d.esc();
        EXPECT_EQ(undo_last(d.dc()), 1);
        all = entities();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_TRUE(near_pt(as_seg(all[0])->sp, {0, 0}));
        EXPECT_TRUE(near_pt(as_seg(all[1])->sp, {0, 0}));
        ehead_free(&draw_list);
        undo_clear();
    }
}

// The separate-element cases by table: what the lines become and whether
// an arc or a message comes.
TEST_F(FilletCmd, SeparateLinesByTable) {
    struct Case {
        const char* name;
        const char* radius;
        DPT a1, a2, b1, b2;  // the lines
        DPT pick_a, pick_b;
        DPT want_a1, want_a2, want_b1, want_b2;
        bool arc;
        const char* box;
    };
    const Case cases[] = {
        {"radius 0 extends both to the corner", "0", {1, 0}, {10, 0}, {0, 1}, {0, 10}, {8, 0}, {0, 8},
         {0, 0}, {10, 0}, {0, 0}, {0, 10}, false, nullptr},
        {"radius 0 on crossing lines keeps the picked parts", "0", {-5, 0}, {10, 0}, {0, -5}, {0, 10}, {6, 0},
         {0, 6}, {0, 0}, {10, 0}, {0, 0}, {0, 10}, false, nullptr},
        {"a radius 8 does not fit lines 5 long", "8", {0, 0}, {5, 0}, {0, 0}, {0, 5}, {4, 0}, {0, 4},
         {0, 0}, {5, 0}, {0, 0}, {0, 5}, false, "圓角值過大"},
        {"parallel lines", "2", {0, 0}, {10, 0}, {0, 5}, {10, 5}, {4, 0}, {4, 5},
         {0, 0}, {10, 0}, {0, 5}, {10, 5}, false, "線平行"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        d.messages().clear();
        SNODE* a = stamped(new_line(&draw_list, c.a1, c.a2));
        SNODE* b = stamped(new_line(&draw_list, c.b1, c.b2));
        const int steps = can_undo();
        d.start(ID_EDIT_FILLET);
        set_radius(d, c.radius);
        d.click(c.pick_a.x, c.pick_a.y);
        d.click(c.pick_b.x, c.pick_b.y);
        EXPECT_TRUE(near_pt(a->sp, c.want_a1, 1e-9));
        EXPECT_TRUE(near_pt(a->ep, c.want_a2, 1e-9));
        EXPECT_TRUE(near_pt(b->sp, c.want_b1, 1e-9));
        EXPECT_TRUE(near_pt(b->ep, c.want_b2, 1e-9));
        EXPECT_EQ(entities().size(), c.arc ? 3u : 2u);
        if (c.box) {
            EXPECT_EQ(boxes(d), std::vector<std::string>{b5(c.box)});
            EXPECT_EQ(can_undo(), steps);
        } else {
            EXPECT_TRUE(boxes(d).empty());
        }
        d.esc();
        ehead_free(&draw_list);
        undo_clear();
    }
}

// A line and a circle: the circle is never cut, the line ends where the
// arc touches it.  The line y = 0 and the circle r 3 about (0, 2), filleted
// with r = 1, picked near the outside touching centre (sqrt 15, 1).
TEST_F(FilletCmd, LineAndCircleChangesOnlyTheLine) {
    CmdDriver d;
    SNODE* l = stamped(new_line_xy(&draw_list, -10, 0, 10, 0));
    CNODE* k = stamped(new_circle_xy(&draw_list, 0, 2, 3));
    d.start(ID_EDIT_FILLET);
    set_radius(d, "1");
    d.click(4.5, 0);
    const DPT on_circle{3 * std::sqrt(15.0) / 4, 2 - 0.75};
    d.click(on_circle.x, on_circle.y);
    const double s15 = std::sqrt(15.0);
    EXPECT_TRUE(near_pt(l->sp, {s15, 0}, 1e-9));
    EXPECT_TRUE(near_pt(l->ep, {10, 0}));
    EXPECT_TRUE(near_pt(k->cp, {0, 2}));
    EXPECT_EQ(k->rad, 3);
    std::vector<ENODE*> all = entities();
    ASSERT_EQ(all.size(), 3u);
    const SNODE* arc = as_seg(all[2]);
    EXPECT_TRUE(near_pt(arc->cp, {s15, 1}, 1e-9));
    EXPECT_TRUE(near_pt(arc->sp, {s15, 0}, 1e-9));
    EXPECT_NEAR(pt_dist(arc->ep, {0, 2}), 3, 1e-9);
    EXPECT_NEAR(pt_dist(arc->ep, arc->cp), 1, 1e-9);
    d.esc();
    ehead_free(&draw_list);
    undo_clear();
}

// An arc trimmed to nothing leaves the drawing into the undo step: the arc
// of r 5 about the origin from (5, 0) over the top, the line y = 1 and a
// fillet of r 1 inside the circle about (4, 0) that touches the arc at its
// start.
TEST_F(FilletCmd, ArcLeftWithoutLengthDisappears) {
    CmdDriver d;
    SNODE* l = stamped(new_line_xy(&draw_list, -10, 1, 10, 1));
    SNODE* arc = stamped(new_arc_xy(&draw_list, ET_ARC_CCW, 5, 0, -5, 0, 0, 0));
    const int arc_id = arc->id;
    d.start(ID_EDIT_FILLET);
    set_radius(d, "1");
    d.click(4.2, 1);
    d.click(5 * std::cos(0.087), 5 * std::sin(0.087));
    EXPECT_TRUE(boxes(d).empty());
    EXPECT_TRUE(near_pt(l->sp, {-10, 1}));
    EXPECT_TRUE(near_pt(l->ep, {4, 1}, 1e-9));
    std::vector<ENODE*> all = entities();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], l);
    const SNODE* f = as_seg(all[1]);
    EXPECT_TRUE(near_pt(f->cp, {4, 0}, 1e-9));
    EXPECT_TRUE(near_pt(f->sp, {4, 1}, 1e-9));
    EXPECT_TRUE(near_pt(f->ep, {5, 0}, 1e-9));
    d.esc();
    ASSERT_EQ(undo_last(d.dc()), 1);
    all = entities();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->id, arc_id);
    EXPECT_TRUE(near_pt(as_seg(all[1])->ep, {-5, 0}));
    ehead_free(&draw_list);
    undo_clear();
}

// P rounds every corner of an open polyline; P again with 3 replaces the
// arcs, with 0 removes them; every pass is one undo step.
TEST_F(FilletCmd, EveryCornerOfAPolyline) {
    CmdDriver d;
    PNODE* p = stamped(pline_of(&draw_list, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    struct Pass {
        const char* radius;
        int segments;
        std::vector<DPT> centres;
        std::vector<DPT> corners;  // segment ends where two lines meet
    };
    const Pass passes[] = {
        {"2", 5, {{8, 2}, {8, 8}}, {}},
        {"3", 5, {{7, 3}, {7, 7}}, {}},
        {"0", 3, {}, {{10, 0}, {10, 10}}},
    };
    d.start(ID_EDIT_FILLET);
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.radius);
        set_radius(d, pass.radius);
        d.enter("P");
        d.click(0.5, 0);
        ASSERT_EQ(p->segs.no, pass.segments);
        std::vector<SNODE*> arcs = arcs_of(p);
        ASSERT_EQ(arcs.size(), pass.centres.size());
        for (size_t i = 0; i < arcs.size(); ++i) {
            EXPECT_EQ(arcs[i]->type, ET_ARC_CCW);
            EXPECT_TRUE(near_pt(arcs[i]->cp, pass.centres[i], 1e-9));
        }
        for (size_t i = 0; i < pass.corners.size(); ++i)
            EXPECT_TRUE(near_pt(seg(p, static_cast<int>(i))->ep, pass.corners[i], 1e-9));
        EXPECT_TRUE(near_pt(p->sp, {0, 0}));
        EXPECT_TRUE(near_pt(p->ep, {0, 10}));
        // Every segment starts where the one before ends.
        DPT at = p->sp;
        for (ENODE* s = p->segs.first; s; s = s->next) {
            EXPECT_TRUE(near_pt(as_seg(s)->sp, at, 1e-12));
            at = as_seg(s)->ep;
        }
        d.esc();
        d.start(ID_EDIT_FILLET);
    }
    d.esc();
    // Back through the three passes to the first state.
    ASSERT_EQ(undo_last(d.dc()), 1);
    ASSERT_EQ(undo_last(d.dc()), 1);
    ASSERT_EQ(undo_last(d.dc()), 1);
    PNODE* back = as_pline(draw_list.first);
    EXPECT_EQ(back->segs.no, 3);
    EXPECT_TRUE(arcs_of(back).empty());
    ehead_free(&draw_list);
    undo_clear();
}

// A closed counter-clockwise square with radius -2: every corner becomes a
// clockwise notch of radius 2 about the corner point.
TEST_F(FilletCmd, NegativeRadiusNotchesEveryCorner) {
    PNODE* p = stamped(pline_of(&draw_list, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true));
    EXPECT_EQ(fillet_pline_all(p, -2, nullptr), 4);
    EXPECT_EQ(p->segs.no, 8);
    std::vector<SNODE*> arcs = arcs_of(p);
    ASSERT_EQ(arcs.size(), 4u);
    std::vector<DPT> centres;
    for (SNODE* a : arcs) {
        EXPECT_EQ(a->type, ET_ARC_CW);
        EXPECT_NEAR(pt_dist(a->sp, a->cp), 2, 1e-9);
        EXPECT_NEAR(pt_dist(a->ep, a->cp), 2, 1e-9);
        centres.push_back(a->cp);
    }
    for (DPT c : std::vector<DPT>{{10, 0}, {10, 10}, {0, 10}, {0, 0}}) {
        bool found = false;
        for (DPT m : centres) found |= std::fabs(m.x - c.x) < 1e-9 && std::fabs(m.y - c.y) < 1e-9;
        EXPECT_TRUE(found) << c.x << "," << c.y;
    }
    EXPECT_TRUE(p->flags & EF_CLOSED);
    EXPECT_TRUE(near_pt(p->sp, p->ep, 1e-12));
    // A corner whose lines are shorter than the rounding is left as it is.
    PNODE* small = stamped(pline_of(&draw_list, {{0, 20}, {1, 20}, {1, 21}}));
    EXPECT_EQ(fillet_pline_all(small, 2, nullptr), 0);
    EXPECT_EQ(small->segs.no, 2);
    ehead_free(&draw_list);
    undo_clear();
}

// Two picked segments of one polyline with radius 2, by the relation of
// the segments: the segment count after, the arc's centre, where the
// polyline starts and whether it is closed.  Picks are at the middles of
// the segments named.
TEST_F(FilletCmd, TwoSegmentsByRelation) {
    struct Case {
        const char* name;
        std::vector<DPT> pts;
        bool closed;
        DPT pick1, pick2;
        int segments;
        DPT centre;
        DPT start;
        bool closed_after;
    };
    const Case cases[] = {
        {"0 adjacent", {{0, 0}, {10, 0}, {10, 10}}, false, {5, 0}, {10, 5}, 3, {8, 2}, {0, 0}, false},
        {"0 adjacent, picked backwards", {{0, 0}, {10, 0}, {10, 10}}, false, {10, 5}, {5, 0}, 3, {8, 2}, {0, 0},
         false},
        {"1 one apart: the middle goes", {{0, 0}, {10, 0}, {12, 1}, {12, 10}, {5, 10}}, false, {5, 0}, {12, 5}, 4,
         {10, 2}, {0, 0}, false},
        {"1 in three segments meeting on the middle's side", {{0, 0}, {10, 0}, {12, 1}, {12, 10}}, false, {5, 0},
         {12, 5}, 3, {10, 2}, {0, 0}, false},
        {"2 across the closing node", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, {0, 5}, {5, 0}, 5, {2, 2},
         {0, 2}, true},
        {"3 across the closing node, the first goes", {{0, 1}, {1, 0}, {10, 0}, {10, 10}, {0, 10}}, true, {0, 5},
         {5, 0}, 5, {2, 2}, {0, 2}, true},
        {"4 across the closing node, the last goes", {{1, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 1}}, true, {0, 5},
         {5, 0}, 5, {2, 2}, {0, 2}, true},
        {"5 closing an open polyline", {{1, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 1}}, false, {0, 5}, {5, 0}, 5,
         {2, 2}, {0, 2}, true},
        {"5 closing three segments", {{1, 0}, {10, 0}, {0, 10}, {0, 1}}, false, {5, 0}, {0, 5}, 4, {2, 2}, {0, 2},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        d.messages().clear();
        PNODE* p = stamped(pline_of(&draw_list, c.pts, c.closed));
        d.start(ID_EDIT_FILLET);
        set_radius(d, "2");
        d.click(c.pick1.x, c.pick1.y);
        d.click(c.pick2.x, c.pick2.y);
        ASSERT_TRUE(boxes(d).empty()) << big5_to_utf8(boxes(d)[0]);
        EXPECT_EQ(p->segs.no, c.segments);
        std::vector<SNODE*> arcs = arcs_of(p);
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_TRUE(near_pt(arcs[0]->cp, c.centre, 1e-9));
        EXPECT_NEAR(pt_dist(arcs[0]->sp, arcs[0]->cp), 2, 1e-9);
        EXPECT_TRUE(near_pt(p->sp, c.start, 1e-9));
        EXPECT_EQ((p->flags & EF_CLOSED) != 0, c.closed_after);
        DPT at = p->sp;
        for (ENODE* s = p->segs.first; s; s = s->next) {
            EXPECT_TRUE(near_pt(as_seg(s)->sp, at, 1e-12));
            at = as_seg(s)->ep;
        }
        EXPECT_TRUE(near_pt(p->ep, at, 1e-12));
        d.esc();
        ASSERT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(as_pline(draw_list.first)->segs.no, static_cast<int>(c.pts.size()) - (c.closed ? 0 : 1));
        ehead_free(&draw_list);
        undo_clear();
    }
}

// The direction of travel of a polyline segment or arc at its start
// (at_end: at its end), as a unit vector.
DPT travel(int type, DPT sp, DPT ep, DPT cp, bool at_end) {
    DPT v{ep.x - sp.x, ep.y - sp.y};
    if (type == ET_ARC_CW || type == ET_ARC_CCW) {
        const DPT q = at_end ? ep : sp;
        const DPT rad{q.x - cp.x, q.y - cp.y};
        v = type == ET_ARC_CCW ? DPT{-rad.y, rad.x} : DPT{rad.y, -rad.x};
    }
    const double n = std::hypot(v.x, v.y);
    return DPT{v.x / n, v.y / n};
}

// Two line segments of one polyline rounded with radius 2 where the
// rounding would leave the first segment turning back: lines that turn by
// 1e-4 picked on the side they turn away from (a rounding 0.0002 long
// reversed against both lines), and a third segment that crosses the first
// one before its end, picked past the crossing.  Either is refused with
// "圓角值過大" and leaves the polyline as it was; picked on the side the
// lines turn to, the rounding goes their way at both its ends.
TEST_F(FilletCmd, ARoundingThatWouldTurnBackIsRefused) {
    struct Case {
        const char* name;
        std::vector<DPT> pts;
        DPT pick1, pick2;
        bool refused;
    };
    const Case cases[] = {
        {"turning by 1e-4, picked outside", {{0, 0}, {10, 0}, {20, 0.001}}, {5, -0.2}, {15, -0.2}, true},
        {"turning by 1e-4, picked inside", {{0, 0}, {10, 0}, {20, 0.001}}, {5, 0.2}, {15, 0.2}, false},
        {"one apart, crossing the first before its end", {{0, 0}, {10, 0}, {10, 5}, {5, -5}}, {9, 0}, {6, -3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        d.messages().clear();
        PNODE* p = stamped(pline_of(&draw_list, c.pts));
        d.start(ID_EDIT_FILLET);
        set_radius(d, "2");
        d.click(c.pick1.x, c.pick1.y);
        d.click(c.pick2.x, c.pick2.y);
        d.esc();
        if (c.refused) {
            EXPECT_EQ(boxes(d), std::vector<std::string>{b5("圓角值過大")});
            ASSERT_EQ(p->segs.no, static_cast<int>(c.pts.size()) - 1);
            int i = 0;
            for (ENODE* s = p->segs.first; s; s = s->next, ++i) {
                EXPECT_EQ(s->type, ET_LINE);
                EXPECT_TRUE(near_pt(as_seg(s)->ep, c.pts[i + 1], 0)) << i;
            }
            ehead_free(&draw_list);
            undo_clear();
            continue;
        }
        ASSERT_TRUE(boxes(d).empty()) << big5_to_utf8(boxes(d)[0]);
        ASSERT_EQ(arcs_of(p).size(), 1u);
        // Every joint goes on the way the segment before it went.
        DPT at = p->sp;
        const ENODE* prev = nullptr;
        for (ENODE* s = p->segs.first; s; s = s->next) {
            const SNODE* g = as_seg(s);
            if (prev) {
                const SNODE* h = as_seg(prev);
                const DPT out = travel(prev->type, h->sp, h->ep, h->cp, true);
                const DPT in = travel(s->type, at, g->ep, g->cp, false);
                EXPECT_GT(out.x * in.x + out.y * in.y, 0.999999);
            }
            at = g->ep;
            prev = s;
        }
        ehead_free(&draw_list);
        undo_clear();
    }
}

// A line segment and an arc segment of one polyline: the line from the
// left meets the clockwise arc about (3, 4) of radius 5 at the origin; a
// rounding of 1 outside the arc's circle about (3 - sqrt 27, 1) ends the
// line at its foot and starts the arc where the rounding touches it.
TEST_F(FilletCmd, LineAndArcSegmentsOfAPolyline) {
    CmdDriver d;
    d.messages().clear();
    PNODE* p = new_pline_xy(&draw_list, -10, 0, -10, 0);
    CREAT_SET_PLINE_XY(p, 0, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CW, 8, 4, 3, 4);
    stamped(p);
    d.start(ID_EDIT_FILLET);
    set_radius(d, "1");
    d.click(-3.5, 0);
    const double a = 200 * GEOM_PI / 180;
    d.click(3 + 5 * std::cos(a), 4 + 5 * std::sin(a));
    ASSERT_TRUE(boxes(d).empty()) << big5_to_utf8(boxes(d)[0]);
    ASSERT_EQ(p->segs.no, 3);
    const DPT m{3 - std::sqrt(27.0), 1};
    const DPT touch{3 + 5 * (m.x - 3) / 6, 4 + 5 * (m.y - 4) / 6};
    EXPECT_EQ(seg(p, 0)->type, ET_LINE);
    EXPECT_TRUE(near_pt(seg(p, 0)->ep, {m.x, 0}, 1e-9));
    EXPECT_EQ(seg(p, 1)->type, ET_ARC_CCW);
    EXPECT_TRUE(near_pt(seg(p, 1)->cp, m, 1e-9));
    EXPECT_TRUE(near_pt(seg(p, 1)->ep, touch, 1e-9));
    EXPECT_EQ(seg(p, 2)->type, ET_ARC_CW);
    EXPECT_TRUE(near_pt(seg(p, 2)->sp, touch, 1e-9));
    EXPECT_TRUE(near_pt(seg(p, 2)->cp, {3, 4}));
    EXPECT_TRUE(near_pt(seg(p, 2)->ep, {8, 4}));
    d.esc();
    ehead_free(&draw_list);
    undo_clear();
}

// Picks that no fillet joins: message 2544 and nothing changes; two
// adjacent segments with radius 0 change nothing and say nothing.
TEST_F(FilletCmd, PicksThatDoNotPair) {
    struct Case {
        const char* name;
        const char* radius;
        DPT pick1, pick2;
        const char* box;
    };
    const Case cases[] = {
        {"segments three apart", "2", {5, 0}, {0, 15}, "所選多重線須為相鄰或相隔一節點"},
        {"two polylines", "2", {5, 0}, {25, 5}, "所選多重線須為相鄰或相隔一節點"},
        {"a polyline and a line", "2", {5, 0}, {25, -5}, "所選多重線須為相鄰或相隔一節點"},
        {"adjacent segments with radius 0", "0", {5, 0}, {10, 5}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        d.messages().clear();
        PNODE* p = stamped(pline_of(&draw_list, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 20}, {-10, 20}}));
        stamped(pline_of(&draw_list, {{20, 0}, {30, 10}}));
        stamped(new_line_xy(&draw_list, 20, -5, 30, -5));
        const int steps = can_undo();
        d.start(ID_EDIT_FILLET);
        set_radius(d, c.radius);
        d.click(c.pick1.x, c.pick1.y);
        d.click(c.pick2.x, c.pick2.y);
        if (c.box) {
            EXPECT_EQ(boxes(d), std::vector<std::string>{b5(c.box)});
        } else {
            EXPECT_TRUE(boxes(d).empty());
        }
        EXPECT_EQ(p->segs.no, 5);
        EXPECT_EQ(can_undo(), steps);
        d.esc();
        ehead_free(&draw_list);
        undo_clear();
    }
}

// The candidates the fillet draws for two lines lie in the angle of the
// picks; with radius 0 the corner itself.
TEST(FilletCentre, TwoLinesTakeTheCentreInTheAngleOfThePicks) {
    struct Case {
        DPT p1, p2;
        double r;
        DPT want;
    };
    const Case cases[] = {
        {{5, 0}, {0, 5}, 2, {2, 2}},
        {{-5, 0}, {0, 5}, 2, {-2, 2}},
        {{-5, 0}, {0, -5}, 2, {-2, -2}},
        {{5, 0}, {0, 5}, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        HIT_REC a, b;
        a.prim.type = b.prim.type = ET_LINE;
        a.prim.sp = {-10, 0};
        a.prim.ep = {10, 0};
        b.prim.sp = {0, -10};
        b.prim.ep = {0, 10};
        a.cursor = c.p1;
        b.cursor = c.p2;
        DPT m{99, 99};
        ASSERT_EQ(fillet_centre(a, b, c.r, &m), 1);
        EXPECT_TRUE(near_pt(m, c.want, 1e-12));
    }
}

// A fillet circle that encloses the picked circle touches it on the far
// side from its own centre: the arc runs between the touching points at the
// fillet radius, whichever way the circles touch.  The line y = 0 and the
// circle r 1 about (0, 3) with r 5 picked at the enclosing centre's
// touching points; two circles r 1 about (0, 0) and (6, 0) with r 4, both
// enclosed, and one touched from outside and the other enclosed.
TEST_F(FilletCmd, ArcTouchesACircleItEncloses) {
    const double s3 = std::sqrt(3.0);
    // The centre about (4 1/3, 2.494) is 5 from the first circle's centre
    // (outside touching) and 3 from the second's (enclosing it).
    const DPT mixed{13.0 / 3, std::sqrt(25 - 169.0 / 9)};
    const DPT mixed_t1{mixed.x / 5, mixed.y / 5};
    const DPT mixed_t2{6 + (6 - mixed.x) / 3, -mixed.y / 3};
    struct Case {
        const char* name;
        bool line;  // a line (-10,0)-(10,0) and the circle r 1 about (0,3); else circles about (0,0) and (6,0)
        DPT pick1, pick2;
        DPT centre, touch1, touch2;
    };
    const Case cases[] = {
        {"line and an enclosed circle", true, {2 * s3, 0}, {-s3 / 2, 2.5}, {2 * s3, 5}, {2 * s3, 0}, {-s3 / 2, 2.5}},
        {"two enclosed circles", false, {-1, 0}, {7, 0}, {3, 0}, {-1, 0}, {7, 0}},
        {"one circle outside, one enclosed", false, mixed_t1, mixed_t2, mixed, mixed_t1, mixed_t2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        d.messages().clear();
        if (c.line) {
            stamped(new_line_xy(&draw_list, -10, 0, 10, 0));
            stamped(new_circle_xy(&draw_list, 0, 3, 1));
        } else {
            stamped(new_circle_xy(&draw_list, 0, 0, 1));
            stamped(new_circle_xy(&draw_list, 6, 0, 1));
        }
        d.start(ID_EDIT_FILLET);
        set_radius(d, c.line ? "5" : "4");
        d.click(c.pick1.x, c.pick1.y);
        d.click(c.pick2.x, c.pick2.y);
        d.esc();
        EXPECT_TRUE(boxes(d).empty());
        std::vector<ENODE*> all = entities();
        ASSERT_EQ(all.size(), 3u);
        ASSERT_TRUE(all[2]->type == ET_ARC_CW || all[2]->type == ET_ARC_CCW);
        const SNODE* arc = as_seg(all[2]);
        const double r = c.line ? 5 : 4;
        EXPECT_TRUE(near_pt(arc->cp, c.centre, 1e-9));
        EXPECT_NEAR(pt_dist(arc->sp, arc->cp), r, 1e-9);
        EXPECT_NEAR(pt_dist(arc->ep, arc->cp), r, 1e-9);
        EXPECT_TRUE(near_pt(arc->sp, c.touch1, 1e-9));
        EXPECT_TRUE(near_pt(arc->ep, c.touch2, 1e-9));
        if (c.line) {
            EXPECT_TRUE(near_pt(as_seg(all[0])->sp, c.touch1, 1e-9));
        }
        ehead_free(&draw_list);
        undo_clear();
    }
}

// A negative radius between a line segment and an arc segment cuts a true
// notch: an arc of that radius about the corner, from the line to the arc,
// both ends on its circle and on the segments it joins.  The line
// (0,0)-(10,0), then the clockwise arc about (15,-3) to (20,0), then a line
// to (30,0); radius -2 picked on the line and on the arc.
TEST_F(FilletCmd, NegativeRadiusBesideAnArcIsATrueNotch) {
    CmdDriver d;
    d.messages().clear();
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CW, 20, 0, 15, -3);
    CREAT_SET_PLINE_XY(p, 30, 0);
    stamped(p);
    const double big_r = std::sqrt(34.0);
    d.start(ID_EDIT_FILLET);
    set_radius(d, "-2");
    d.click(5, 0);
    d.click(15, -3 + big_r);
    d.esc();
    ASSERT_TRUE(boxes(d).empty()) << big5_to_utf8(boxes(d)[0]);
    ASSERT_EQ(p->segs.no, 4);
    const SNODE* notch = seg(p, 1);
    ASSERT_TRUE(notch->type == ET_ARC_CW || notch->type == ET_ARC_CCW);
    EXPECT_TRUE(near_pt(notch->cp, {10, 0}, 1e-9));
    EXPECT_TRUE(near_pt(seg(p, 0)->ep, {8, 0}, 1e-9));
    EXPECT_TRUE(near_pt(notch->sp, {8, 0}, 1e-9));
    EXPECT_NEAR(pt_dist(notch->ep, {10, 0}), 2, 1e-9);
    EXPECT_NEAR(pt_dist(notch->ep, {15, -3}), big_r, 1e-9);
    // The notch bites into the corner from the inside of the turn (the path
    // turns left there): its middle lies above the line.
    const SNODE* rest = seg(p, 2);
    EXPECT_TRUE(near_pt(rest->sp, notch->ep, 1e-12));
    EXPECT_TRUE(near_pt(rest->cp, {15, -3}, 0));
    EXPECT_TRUE(near_pt(rest->ep, {20, 0}, 0));
    const double sweep = arc_sweep(notch->type, notch->sp, notch->ep, notch->cp);
    EXPECT_LT(sweep, GEOM_PI);
    const double a0 = std::atan2(notch->sp.y, notch->sp.x - 10);
    const double am = a0 + (notch->type == ET_ARC_CCW ? 1 : -1) * sweep / 2;
    EXPECT_GT(std::sin(am), 0);
    ehead_free(&draw_list);
    undo_clear();
}

}  // namespace
