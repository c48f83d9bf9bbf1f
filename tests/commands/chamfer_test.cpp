#include "commands/chamfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

using ChamferCmd = DrawCmd;

// The two distances typed after the keyword D.
void set_distances(CmdDriver& d, const char* d1, const char* d2) {
    d.enter("D");
    d.enter(d1);
    d.enter(d2);
}

std::vector<DPT> nodes_of(const PNODE* p) {
    std::vector<DPT> v{p->sp};
    for (const ENODE* s = p->segs.first; s; s = s->next) v.push_back(as_seg(s)->ep);
    return v;
}

// Two separate lines by table: what they become, the chamfer line made and
// the message shown.
TEST_F(ChamferCmd, TwoLinesByTable) {
    struct Case {
        const char* name;
        const char* d1;
        const char* d2;
        DPT a1, a2, b1, b2;
        DPT pick_a, pick_b;
        DPT want_a1, want_a2, want_b1, want_b2;
        bool line;
        const char* box;
    };
    const Case cases[] = {
        {"2 and 2 at a corner", "2", "2", {0, 0}, {10, 0}, {0, 0}, {0, 10}, {8, 0}, {0, 8},
         {2, 0}, {10, 0}, {0, 2}, {0, 10}, true, nullptr},
        {"2 on the first, 3 on the second", "2", "3", {0, 0}, {10, 0}, {0, 0}, {0, 10}, {8, 0}, {0, 8},
         {2, 0}, {10, 0}, {0, 3}, {0, 10}, true, nullptr},
        {"0 and 0 on crossing lines keep the picked parts", "0", "0", {-5, 0}, {10, 0}, {0, 6}, {0, -10}, {6, 0},
         {0, -6}, {0, 0}, {10, 0}, {0, 0}, {0, -10}, false, nullptr},
        {"0 and 0 on lines short of the corner extend them", "0", "0", {2, 0}, {10, 0}, {0, 3}, {0, 10}, {6, 0},
         {0, 6}, {0, 0}, {10, 0}, {0, 0}, {0, 10}, false, nullptr},
        {"5 on a line 3 long", "5", "5", {0, 0}, {3, 0}, {0, 0}, {0, 10}, {2, 0}, {0, 8},
         {0, 0}, {3, 0}, {0, 0}, {0, 10}, false, "倒角值過大"},
        {"parallel lines", "1", "1", {0, 0}, {10, 0}, {0, 5}, {10, 5}, {4, 0}, {4, 5},
         {0, 0}, {10, 0}, {0, 5}, {10, 5}, false, "線平行"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        d.messages().clear();
        SNODE* a = stamped(new_line(&draw_list, c.a1, c.a2));
        SNODE* b = stamped(new_line(&draw_list, c.b1, c.b2));
        ASSERT_EQ(d.start(ID_EDIT_CHAMFER), 0);
        set_distances(d, c.d1, c.d2);
        d.click(c.pick_a.x, c.pick_a.y);
        d.click(c.pick_b.x, c.pick_b.y);
        EXPECT_EQ(cur_cmd, ID_EDIT_CHAMFER);
        EXPECT_TRUE(near_pt(a->sp, c.want_a1, 1e-9));
        EXPECT_TRUE(near_pt(a->ep, c.want_a2, 1e-9));
        EXPECT_TRUE(near_pt(b->sp, c.want_b1, 1e-9));
        EXPECT_TRUE(near_pt(b->ep, c.want_b2, 1e-9));
        std::vector<ENODE*> all = entities();
        ASSERT_EQ(all.size(), c.line ? 3u : 2u);
        if (c.line) {
            EXPECT_TRUE(near_pt(as_seg(all[2])->sp, c.want_a1, 1e-9));
            EXPECT_TRUE(near_pt(as_seg(all[2])->ep, c.want_b1, 1e-9));
        }
        if (c.box) {
            EXPECT_EQ(boxes(d), std::vector<std::string>{b5(c.box)});
        } else {
            EXPECT_TRUE(boxes(d).empty()) << big5_to_utf8(boxes(d)[0]);
        }
        d.esc();
        if (!c.box) {
            // One step takes the lines back and the chamfer line away.
            ASSERT_EQ(undo_last(d.dc()), 1);
            all = entities();
            ASSERT_EQ(all.size(), 2u);
            EXPECT_TRUE(near_pt(as_seg(all[0])->sp, c.a1));
            EXPECT_TRUE(near_pt(as_seg(all[1])->ep, c.b2));
        }
        ehead_free(&draw_list);
        undo_clear();
    }
}

// Segments of one polyline by their relation: the nodes after the chamfer
// of 2 and 2 and whether the polyline is closed.
TEST_F(ChamferCmd, PolylineSegmentsByRelation) {
    struct Case {
        const char* name;
        std::vector<DPT> pts;
        bool closed;
        DPT pick1, pick2;
        std::vector<DPT> want;
        bool closed_after;
    };
    const Case cases[] = {
        {"adjacent", {{0, 0}, {10, 0}, {10, 10}}, false, {5, 0}, {10, 5}, {{0, 0}, {8, 0}, {10, 2}, {10, 10}},
         false},
        {"one apart: the middle goes", {{0, 0}, {10, 0}, {12, 1}, {12, 10}, {5, 10}}, false, {5, 0}, {12, 5},
         {{0, 0}, {10, 0}, {12, 2}, {12, 10}, {5, 10}}, false},
        {"last and first of a closed five: the chamfer comes first",
         {{0, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}}, true, {0, 5}, {5, 0},
         {{0, 2}, {2, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}, {0, 2}}, true},
        {"last and first of an open four close it", {{1, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 1}}, false, {0, 5},
         {5, 0}, {{0, 2}, {2, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 2}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        d.messages().clear();
        PNODE* p = stamped(pline_of(&draw_list, c.pts, c.closed));
        d.start(ID_EDIT_CHAMFER);
        set_distances(d, "2", "2");
        d.click(c.pick1.x, c.pick1.y);
        d.click(c.pick2.x, c.pick2.y);
        ASSERT_TRUE(boxes(d).empty()) << big5_to_utf8(boxes(d)[0]);
        const std::vector<DPT> got = nodes_of(p);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(near_pt(got[i], c.want[i], 1e-9)) << i;
        EXPECT_EQ((p->flags & EF_CLOSED) != 0, c.closed_after);
        for (const ENODE* s = p->segs.first; s; s = s->next) EXPECT_EQ(s->type, ET_LINE);
        d.esc();
        ASSERT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(nodes_of(as_pline(draw_list.first)).size(), c.pts.size() + (c.closed ? 1 : 0));
        ehead_free(&draw_list);
        undo_clear();
    }
}

// A chamfer of no length on the first segment at the closing node: no
// chamfer segment is put in, the first segment runs on to the point on the
// second, and the polyline stays closed (its start, its end and the start
// of its first segment are that point), whether it was closed before or is
// closed by the chamfer.  Distances 0 and 0.889, with the first or the
// last segment removed, or none on an open polyline.
TEST_F(ChamferCmd, NoFirstDistanceAtTheClosingNodeKeepsItClosed) {
    struct Case {
        const char* name;
        std::vector<DPT> pts;
        bool closed;
        DPT pick1, pick2;
        int segs_after;
    };
    const Case cases[] = {
        {"last and second of a closed five: the first goes", {{0, 1}, {1, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}},
         true, {0, 5}, {5, 0}, 5},
        {"last but one and first of a closed five: the last goes", {{0, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}, {0, 1}},
         true, {0, 5}, {5, 0}, 5},
        {"last and first of an open four", {{1, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 1}}, false, {0, 5}, {5, 0}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        d.messages().clear();
        PNODE* p = stamped(pline_of(&draw_list, c.pts, c.closed));
        d.start(ID_EDIT_CHAMFER);
        set_distances(d, "0", "0.889");
        d.click(c.pick1.x, c.pick1.y);
        d.click(c.pick2.x, c.pick2.y);
        d.esc();
        ASSERT_TRUE(boxes(d).empty()) << big5_to_utf8(boxes(d)[0]);
        EXPECT_NE(p->flags & EF_CLOSED, 0u);
        EXPECT_EQ(p->segs.no, c.segs_after);
        // The first segment starts 0.889 along the bottom line.
        EXPECT_TRUE(near_pt(p->sp, {0.889, 0}, 1e-9));
        EXPECT_TRUE(near_pt(p->ep, p->sp, 1e-9));
        DPT prev = p->sp;
        for (const ENODE* s = p->segs.first; s; s = s->next) {
            EXPECT_TRUE(near_pt(as_seg(s)->sp, prev, 1e-9));
            prev = as_seg(s)->ep;
        }
        EXPECT_TRUE(near_pt(prev, p->ep, 1e-9));
        ASSERT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(nodes_of(as_pline(draw_list.first)).size(), c.pts.size() + (c.closed ? 1 : 0));
        ehead_free(&draw_list);
        undo_clear();
    }
}

// Segments further apart, and a polyline with a line: message 2568.
TEST_F(ChamferCmd, SegmentsThatDoNotPair) {
    for (DPT second : {DPT{0, 15}, DPT{25, -7.5}}) {
        CmdDriver d;
        d.messages().clear();
        PNODE* p = stamped(pline_of(&draw_list, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 20}, {-10, 20}}));
        stamped(new_line_xy(&draw_list, 20, -5, 30, -10));
        d.start(ID_EDIT_CHAMFER);
        set_distances(d, "1", "1");
        d.click(5, 0);
        d.click(second.x, second.y);
        EXPECT_EQ(boxes(d), std::vector<std::string>{b5("所選多重線須為相鄰或相隔一節點")});
        EXPECT_EQ(p->segs.no, 5);
        d.esc();
        ehead_free(&draw_list);
        undo_clear();
    }
}

// The value pane shows "C=" with the first distance; a value typed there
// sets both distances, which the next chamfer uses.
TEST_F(ChamferCmd, ValuePaneSetsBothDistances) {
    CmdDriver d;
    SNODE* a = stamped(new_line_xy(&draw_list, 0, 0, 10, 0));
    SNODE* b = stamped(new_line_xy(&draw_list, 0, 0, 0, 10));
    chamfer_dist1 = 1;
    chamfer_dist2 = 4;
    d.start(ID_EDIT_CHAMFER);
    char text[64];
    cur_value_text(text, sizeof text);
    EXPECT_STREQ(text, "C=1.0");
    EXPECT_EQ(cur_value_kind, 16);
    cur_value_double = 3;
    cmd_dispatch(39180, d.dc());
    EXPECT_EQ(chamfer_dist1, 3);
    EXPECT_EQ(chamfer_dist2, 3);
    d.click(8, 0);
    d.click(0, 8);
    EXPECT_TRUE(near_pt(a->sp, {3, 0}, 1e-9));
    EXPECT_TRUE(near_pt(b->sp, {0, 3}, 1e-9));
    d.esc();
    ehead_free(&draw_list);
    undo_clear();
}

// A chamfer across the closing node of a closed polyline that holds an arc
// changes only the two picked lines and the segment between them: the
// lines from (-3.798,7.436) to (10.501,24.206) and on to (33.444,-13.974),
// the counter-clockwise arc about (17.272,13.608) to (-14.198,19.257), and
// the closing line; 0.844 on both, picked on the closing line and on the
// second line.  Their lines meet past the second line's end, so the
// chamfer does not fit and is refused; whatever happens, the arc keeps its
// centre and both its ends and the polyline stays chained.
TEST_F(ChamferCmd, AcrossTheClosingNodeKeepsTheOtherSegments) {
    CmdDriver d;
    d.messages().clear();
    const DPT a{-3.798, 7.436}, b{10.501, 24.206}, c{33.444, -13.974}, z{17.272, 13.608}, e{-14.198, 19.257};
    PNODE* p = new_pline_xy(&draw_list, a.x, a.y, a.x, a.y);
    CREAT_SET_PLINE(p, b);
    CREAT_SET_PLINE(p, c);
    // The arc's end lies on the circle through its start.
    const double r = pt_dist(c, z);
    const double ang = std::atan2(e.y - z.y, e.x - z.x);
    const DPT arc_end{z.x + r * std::cos(ang), z.y + r * std::sin(ang)};
    CREAT_SET_PARC(p, ET_ARC_CCW, arc_end, z);
    CREAT_SET_PLINE(p, a);
    p->flags |= EF_CLOSED;
    stamped(p);
    d.start(ID_EDIT_CHAMFER);
    set_distances(d, "0.844", "0.844");
    d.click(-11.2404, 15.8957);
    d.click(11.0829, 23.2381);
    d.esc();
    const bool refused = !boxes(d).empty();
    if (refused) {
        EXPECT_EQ(big5_to_utf8(boxes(d)[0]), "倒角值過大");
    }
    // Every arc segment still ends on its circle and starts where the
    // segment before it ends.
    DPT prev = p->sp;
    int arcs = 0;
    for (const ENODE* s = p->segs.first; s; s = s->next) {
        const SNODE* g = as_seg(s);
        EXPECT_TRUE(near_pt(g->sp, prev, 1e-9));
        if (s->type == ET_ARC_CCW || s->type == ET_ARC_CW) {
            ++arcs;
            EXPECT_TRUE(near_pt(g->cp, z, 0));
            EXPECT_TRUE(near_pt(prev, c, 1e-9));
            EXPECT_TRUE(near_pt(g->ep, arc_end, 0));
        }
        prev = g->ep;
    }
    EXPECT_EQ(arcs, 1);
    EXPECT_TRUE(near_pt(p->ep, prev, 0));
    if (refused) {
        EXPECT_EQ(p->segs.no, 4);
    } else {
        ASSERT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(as_pline(draw_list.first)->segs.no, 4);
    }
    ehead_free(&draw_list);
    undo_clear();
}

}  // namespace
