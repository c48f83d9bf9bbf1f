/*
 * Runs the polyline and segment helpers on small hand-made shapes and compares the results with
 * values worked out by hand. Most tests walk a table of cases in one loop, so a new case is
 * usually one more row. The reversing and joining tests also walk the segment chain afterwards,
 * checking that each segment starts where the one before it ended and that the links agree in both
 * directions. Entities are made with a null list, so each test has to free its own, either by hand
 * or through an owner object that does so when it goes out of scope.
 */
#include "core/pline_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kEps = 1e-12;

// The coordinates are checked separately, so eps bounds each axis and not the straight distance.
// An eps of 0 asks for exactly equal numbers, used where values should only be moved or left alone
// and never recomputed.
void expect_pt(DPT p, double x, double y, double eps = 1e-9) {
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
}

// A polyline of every segment kind: line, clockwise and counter-clockwise
// arcs, three- and four-point curves.
PNODE* mixed_pline() {
    // Each call below adds a segment from the polyline's current end, so only the new end and the
    // controls are given. The last one comes back to (0, 0), which makes the shape closed.
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 10, 10, 10, 5);
    CREAT_SET_PARC_XY(p, ET_ARC_CW, 0, 10, 5, 10);
    CREAT_SET_PBEZ3_XY(p, -5, 5, -5, 10);
    SNODE* b = CREAT_SET_PBEZ4_XY(p, 0, 0, -5, 2, -2, 0);
    // Marks the last segment alone with a non-zero node kind, so that the flag comparison in
    // same() has something to lose if a reversal drops the flags or leaves them on another
    // segment.
    b->flags |= 2u << EF_NODE_KIND_SHIFT;
    return p;
}

// Holds plain values and no pointers, so an image taken before a reversal stays as it was while
// the segments themselves are changed or relinked.
struct SegImage {
    int type;
    DPT sp, ep, cp, cp2;
    uint32_t flags;
};

std::vector<SegImage> image(const PNODE* p) {
    std::vector<SegImage> v;
    const ENODE* s = p->segs.first;
    // The walk goes by the stored count and not by a null link, so the chain must hold at least
    // segs.no nodes. Nodes beyond the count would go unseen.
    for (int i = 0; i < p->segs.no; ++i, s = s->next) {
        const SNODE* g = as_seg(s);
        v.push_back({s->type, g->sp, g->ep, g->cp, g->cp2, s->flags});
    }
    return v;
}

// Compares with no tolerance, and compares both controls whatever the type. A line's unused cp and
// cp2 must therefore match as well.
bool same(const std::vector<SegImage>& a, const std::vector<SegImage>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const SegImage &x = a[i], &y = b[i];
        if (x.type != y.type || x.flags != y.flags) return false;
        // Only the first pair spells out its type; the braced pairs after it take theirs from it.
        for (auto [p, q] : {std::pair{x.sp, y.sp}, {x.ep, y.ep}, {x.cp, y.cp}, {x.cp2, y.cp2}})
            if (p.x != q.x || p.y != q.y) return false;
    }
    return true;
}

TEST(ReversePnode, ReversesEverySegmentAndTwiceRestores) {
    PNODE* p = mixed_pline();
    const std::vector<SegImage> before = image(p);
    const DPT sp = p->sp, ep = p->ep;

    // The result is the number of segments reversed. It is asserted because the checks below index
    // up to rev[4].
    ASSERT_EQ(reverse_pnode(p), 5);
    expect_pt(p->sp, ep.x, ep.y, 0);
    expect_pt(p->ep, sp.x, sp.y, 0);
    std::vector<SegImage> rev = image(p);
    ASSERT_EQ(rev.size(), 5u);
    // The first segment is the old last, reversed: controls exchanged.
    EXPECT_EQ(rev[0].type, ET_BEZIER4);
    expect_pt(rev[0].sp, 0, 0);
    expect_pt(rev[0].ep, -5, 5);
    expect_pt(rev[0].cp, -2, 0);
    expect_pt(rev[0].cp2, -5, 2);
    EXPECT_EQ(rev[1].type, ET_BEZIER3);
    EXPECT_EQ(rev[2].type, ET_ARC_CCW);  // was clockwise
    EXPECT_EQ(rev[3].type, ET_ARC_CW);   // was counter-clockwise
    expect_pt(rev[3].cp, 10, 5);         // the centre stays
    EXPECT_EQ(rev[4].type, ET_LINE);
    // The chain is continuous and the links run both ways.
    DPT at = p->sp;
    const ENODE* s = p->segs.first;
    EXPECT_EQ(s->prev, nullptr);
    // Starts from the polyline's own start point and carries each segment's end forward, so a gap
    // anywhere shows at the segment after it. The last end is compared with p->ep once the loop is
    // done.
    for (int i = 0; i < 5; ++i) {
        expect_pt(as_seg(s)->sp, at.x, at.y);
        at = as_seg(s)->ep;
        if (s->next) { EXPECT_EQ(s->next->prev, s); }
        s = s->next;
    }
    EXPECT_EQ(p->segs.last->next, nullptr);
    expect_pt(at, p->ep.x, p->ep.y);

    ASSERT_EQ(reverse_pnode(p), 5);
    // Exact equality is asked for here: a reversal that recomputed a centre or a control, even
    // with a tiny rounding error, would fail.
    EXPECT_TRUE(same(image(p), before));
    expect_pt(p->sp, sp.x, sp.y, 0);
    free_enode(p);
}

TEST(ReversePnode, NotAPolyline) {
    EXPECT_EQ(reverse_pnode(nullptr), 0);
    SNODE* l = new_line_xy(nullptr, 0, 0, 1, 1);
    // The cast goes through ENODE because the compiler knows no direct conversion between the two
    // record types. The call must judge by the entity's type before it touches any polyline field,
    // since the record behind the pointer is a line.
    EXPECT_EQ(reverse_pnode(static_cast<PNODE*>(static_cast<ENODE*>(l))), 0);
    free_enode(l);
    PNODE* empty = new_pline_xy(nullptr, 1, 2, 1, 2);
    // A real polyline without segments also gives 0, so 0 means that nothing was reversed and not
    // only that the type was wrong.
    EXPECT_EQ(reverse_pnode(empty), 0);
    free_enode(empty);
}

TEST(PnodeSegDirs, TableOfSegmentKinds) {
    PNODE* p = mixed_pline();
    struct Case {
        int index;
        DPT start_dir;  // pointing away from the segment
        DPT end_dir;    // pointing onwards
    };
    // The start direction is the direction of travel negated. On the counter-clockwise arc travel
    // leaves (10,0) towards +x, which gives (-1,0), and it arrives at (10,10) heading towards -x,
    // which gives (-1,0) again. For the curves the direction comes from the nearest control:
    // (-5,5) to (-5,2) is travel (0,-1), so the start is (0,1).
    const Case cases[] = {
        {0, {-1, 0}, {1, 0}},   // line (0,0)-(10,0)
        {1, {-1, 0}, {-1, 0}},  // ccw half circle about (10,5) from (10,0) to (10,10)
        {2, {0, 1}, {0, 1}},    // cw half circle about (5,10) from (10,10) to (0,10)
        {3, {1, 0}, {0, -1}},   // three-point curve (0,10), control (-5,10), to (-5,5)
        {4, {0, 1}, {1, 0}},    // four-point curve (-5,5), (-5,2), (-2,0), to (0,0)
    };
    for (const Case& c : cases) {
        ENODE* s = pline_nth_seg(p, c.index);
        // No expected direction is (9, 9), so a call that writes nothing is caught.
        DPT a{9, 9}, b{9, 9};
        pnode_seg_start_dir(p, s, &a);
        pnode_seg_end_dir(p, s, &b);
        SCOPED_TRACE(c.index);
        expect_pt(a, c.start_dir.x, c.start_dir.y);
        expect_pt(b, c.end_dir.x, c.end_dir.y);
    }
    // With a null polyline or a null segment the output must stay exactly as the caller set it.
    DPT untouched{7, 7};
    pnode_seg_start_dir(nullptr, p->segs.first, &untouched);
    pnode_seg_end_dir(p, nullptr, &untouched);
    expect_pt(untouched, 7, 7, 0);
    free_enode(p);
}

TEST(PerpFootOnLine, FootAndDegenerateLine) {
    DPT out{5, 5};
    EXPECT_EQ(perp_foot_on_line({3, 4}, {0, 0}, {10, 0}, &out), 1);
    expect_pt(out, 3, 0);
    EXPECT_EQ(perp_foot_on_line({20, 4}, {0, 0}, {10, 0}, &out), 1);
    expect_pt(out, 20, 0);  // beyond the ends: the infinite line
    // The foot lies at the fraction (0*2 + 2*2) / (2*2 + 2*2) = 0.5 along the line, which is (1,
    // 1).
    EXPECT_EQ(perp_foot_on_line({0, 2}, {0, 0}, {2, 2}, &out), 1);
    expect_pt(out, 1, 1);
    out = {5, 5};
    // Two points 1e-9 apart give no usable direction, so the call returns 0 and leaves the output
    // alone.
    EXPECT_EQ(perp_foot_on_line({3, 4}, {1, 1}, {1 + 1e-9, 1}, &out), 0);
    expect_pt(out, 5, 5, 0);
}

TEST(PerpPointOnSegment, ByEntityType) {
    SNODE* line = new_line_xy(nullptr, 0, 0, 10, 0);
    CNODE* circle = new_circle_xy(nullptr, 0, 0, 2);
    SNODE* arc_top = new_arc_xy(nullptr, ET_ARC_CCW, 2, 0, -2, 0, 0, 0);  // upper half
    SNODE* arc_small = new_arc_xy(nullptr, ET_ARC_CCW, 2, 0, 0, 2, 0, 0); // first quadrant
    SNODE* point = new_point_xy(nullptr, 1, 1);
    struct Case {
        const ENODE* e;
        DPT p;
        DPT ref;
        int result;
        DPT expect;
    };
    const double r2 = std::sqrt(2.0);
    // For circles and arcs the line through the point and the centre meets the circle twice. Lying
    // on the arc comes before being near the reference: from (-3,-3) the reference favours
    // (-r2,-r2), but only (r2,r2) is in the first quadrant. From (3,-1) the candidates are about
    // (1.9,-0.63) and (-1.9,0.63), neither of them in that quadrant, so the result is 0.
    const Case cases[] = {
        {line, {4, 3}, {100, 100}, 1, {4, 0}},
        {circle, {5, 0}, {3, 0}, 1, {2, 0}},        // the candidate nearer the reference
        {circle, {5, 0}, {-3, 0}, 1, {-2, 0}},
        {circle, {0, 0}, {1, 1}, 0, {}},            // at the centre: no line
        {arc_top, {0, 5}, {0, -9}, 1, {0, 2}},      // only the top candidate lies on the arc
        {arc_small, {-3, -3}, {-9, -9}, 1, {r2, r2}},
        {arc_small, {3, -1}, {0, 0}, 0, {}},        // both candidates outside the sweep
        {point, {0, 0}, {0, 0}, 0, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        DPT out{99, 99};
        EXPECT_EQ(perp_point_on_segment(c.p.x, c.p.y, c.e, c.ref, &out), c.result) << i;
        if (c.result) expect_pt(out, c.expect.x, c.expect.y);
    }
    // The element type is written out because the pointers are of different record types and the
    // list could not be deduced from them.
    for (ENODE* e : std::initializer_list<ENODE*>{line, circle, arc_top, arc_small, point}) free_enode(e);
}

TEST(ArcLevel, Conversions) {
    struct Case {
        int level;
        int result;
        double stored;  // < 0: nothing stored
    };
    // A level counts thousandths and is valid from 1 to 100. In the refused rows the expected -1
    // is simply the value tol starts with, so one comparison covers both outcomes.
    const Case cases[] = {{1, 1, 0.001}, {15, 15, 0.015}, {100, 100, 0.1}, {0, 0, -1}, {101, 0, -1}, {-5, 0, -1}};
    for (const Case& c : cases) {
        double tol = -1;
        EXPECT_EQ(arc_level_to_tolerance(c.level, &tol), c.result) << c.level;
        EXPECT_NEAR(tol, c.stored, kEps) << c.level;
    }
    // Without a place to store the tolerance the call returns the level itself, not 1.
    EXPECT_EQ(arc_level_to_tolerance(50, nullptr), 50);
    EXPECT_EQ(tolerance_to_arc_level(0.015), 15);
    // Rounds to the nearest level: 15.4 thousandths give 15 and 15.6 give 16.
    EXPECT_EQ(tolerance_to_arc_level(0.0154), 15);
    EXPECT_EQ(tolerance_to_arc_level(0.0156), 16);
    EXPECT_EQ(tolerance_to_arc_level(0.1), 100);
    // Every level must survive the trip to a tolerance and back, though most thousandths have no
    // exact binary form.
    for (int level = 1; level <= 100; ++level) {
        double tol = 0;
        arc_level_to_tolerance(level, &tol);
        EXPECT_EQ(tolerance_to_arc_level(tol), level);
    }
}

}  // namespace

// --- joining and comparing -----------------------------------------------------------------

namespace {

// Owns the entities a case makes.
struct Owned {
    // Everything here is freed once by the destructor, also when an ASSERT leaves the test early.
    // Hand over an entity once only, and never one the test frees itself; segments added to a
    // polyline are not handed over separately.
    std::vector<ENODE*> v;
    template <class T>
    T* operator()(T* e) {
        v.push_back(e);
        return e;
    }
    ~Owned() {
        for (ENODE* e : v) free_enode(e);
    }
};

// Needs at least one point, as the first is read unchecked. One point gives an empty polyline, and
// n points give n - 1 lines.
PNODE* pline_of(std::initializer_list<DPT> pts) {
    auto it = pts.begin();
    PNODE* p = new_pline(nullptr, *it, *it);
    for (++it; it != pts.end(); ++it) CREAT_SET_PLINE(p, *it);
    return p;
}

}  // namespace

TEST(CompareEntityGeometry, TableOfShapes) {
    Owned own;
    // The failing pair is measured from 0, so the difference is exactly 1e-4 with no rounding, and
    // the limit itself already counts as different.
    const double d = 0.99e-4, far = 1e-4;  // just within and just outside the tolerance
    struct Case {
        const char* what;
        const ENODE* a;
        const ENODE* b;
        // 0 is different, 1 is the same in the same direction, 2 is the same shape run the other
        // way.
        int want;
    };
    PNODE* square = own(pline_of({{0, 0}, {10, 0}, {10, 10}, {0, 0}}));
    PNODE* square_back = own(pline_of({{0, 0}, {10, 10}, {10, 0}, {0, 0}}));
    PNODE* path = own(pline_of({{0, 0}, {5, 0}, {5, 5}}));
    PNODE* path_rev = own(pline_of({{5, 5}, {5, 0}, {0, 0}}));
    // Added after path_rev was built, so path now has three segments against two, which the row on
    // segment counts relies on. The polyline made next runs the same three backwards, its arc
    // turned counter-clockwise.
    CREAT_SET_PARC_XY(path, ET_ARC_CW, 9, 5, 7, 5);
    PNODE* path_arc_rev = own(new_pline_xy(nullptr, 9, 5, 9, 5));
    CREAT_SET_PARC_XY(path_arc_rev, ET_ARC_CCW, 5, 5, 7, 5);
    CREAT_SET_PLINE_XY(path_arc_rev, 5, 0);
    CREAT_SET_PLINE_XY(path_arc_rev, 0, 0);
    const Case cases[] = {
        {"points within the tolerance", own(new_point_xy(nullptr, 1, 1)), own(new_point_xy(nullptr, 1 + d, 1 - d)), 1},
        {"points 1e-4 apart", own(new_point_xy(nullptr, 0, 1)), own(new_point_xy(nullptr, far, 1)), 0},
        {"circles", own(new_circle_xy(nullptr, 0, 0, 5)), own(new_circle_xy(nullptr, d, 0, 5 + d)), 1},
        {"circles of other radii", own(new_circle_xy(nullptr, 0, 0, 5)), own(new_circle_xy(nullptr, 0, 0, 5.001)), 0},
        {"the same line", own(new_line_xy(nullptr, 0, 0, 3, 4)), own(new_line_xy(nullptr, 0, 0, 3, 4 + d)), 1},
        {"a line drawn the other way", own(new_line_xy(nullptr, 0, 0, 3, 4)), own(new_line_xy(nullptr, 3, 4, 0, 0)), 2},
        {"lines of other ends", own(new_line_xy(nullptr, 0, 0, 3, 4)), own(new_line_xy(nullptr, 0, 0, 3, 5)), 0},
        {"a line and a point", own(new_line_xy(nullptr, 0, 0, 3, 4)), own(new_point_xy(nullptr, 0, 0)), 0},
        {"the same arc", own(new_arc_xy(nullptr, ET_ARC_CCW, 1, 0, -1, 0, 0, 0)),
         own(new_arc_xy(nullptr, ET_ARC_CCW, 1, 0, -1, 0, 0, 0)), 1},
        {"the opposite arc over the same ends", own(new_arc_xy(nullptr, ET_ARC_CCW, 1, 0, -1, 0, 0, 0)),
         own(new_arc_xy(nullptr, ET_ARC_CW, -1, 0, 1, 0, 0, 0)), 2},
        {"arcs of one direction over exchanged ends", own(new_arc_xy(nullptr, ET_ARC_CCW, 1, 0, -1, 0, 0, 0)),
         own(new_arc_xy(nullptr, ET_ARC_CCW, -1, 0, 1, 0, 0, 0)), 0},
        {"opposite arcs over the same ends in the same order", own(new_arc_xy(nullptr, ET_ARC_CCW, 1, 0, -1, 0, 0, 0)),
         own(new_arc_xy(nullptr, ET_ARC_CW, 1, 0, -1, 0, 0, 0)), 0},
        {"arcs about other centres", own(new_arc_xy(nullptr, ET_ARC_CCW, 1, 0, -1, 0, 0, 0)),
         own(new_arc_xy(nullptr, ET_ARC_CCW, 1, 0, -1, 0, 0, 1)), 0},
        {"the same three-point curve", own(new_bezier3_xy(nullptr, 0, 0, 4, 0, 2, 3)),
         own(new_bezier3_xy(nullptr, 0, 0, 4, 0, 2, 3)), 1},
        {"a three-point curve run back", own(new_bezier3_xy(nullptr, 0, 0, 4, 0, 2, 3)),
         own(new_bezier3_xy(nullptr, 4, 0, 0, 0, 2, 3)), 2},
        {"three-point curves of other controls", own(new_bezier3_xy(nullptr, 0, 0, 4, 0, 2, 3)),
         own(new_bezier3_xy(nullptr, 4, 0, 0, 0, 2, 4)), 0},
        {"the same four-point curve", own(new_bezier4_xy(nullptr, 0, 0, 9, 0, 1, 3, 8, 3)),
         own(new_bezier4_xy(nullptr, 0, 0, 9, 0, 1, 3, 8, 3)), 1},
        {"a four-point curve run back", own(new_bezier4_xy(nullptr, 0, 0, 9, 0, 1, 3, 8, 3)),
         own(new_bezier4_xy(nullptr, 9, 0, 0, 0, 8, 3, 1, 3)), 2},
        {"a four-point curve run back with its controls in place", own(new_bezier4_xy(nullptr, 0, 0, 9, 0, 1, 3, 8, 3)),
         own(new_bezier4_xy(nullptr, 9, 0, 0, 0, 1, 3, 8, 3)), 0},
        {"two empty polylines", own(new_pline_xy(nullptr, 0, 0, 0, 0)), own(new_pline_xy(nullptr, 5, 5, 5, 5)), 1},
        {"the same polyline", square, own(pline_of({{0, 0}, {10, 0}, {10, 10}, {0, 0}})), 1},
        {"a closed polyline run back from its start", square, square_back, 2},
        {"an open polyline run back", path, path_arc_rev, 2},
        {"polylines of other segment counts", path, path_rev, 0},
        {"a polyline and a line", square, own(new_line_xy(nullptr, 0, 0, 10, 0)), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_entity_geometry(c.a, c.b), c.want) << c.what;
        // The answer may not depend on the order of the arguments, also for shapes run backwards.
        EXPECT_EQ(compare_entity_geometry(c.b, c.a), c.want) << c.what << ", swapped";
    }
    EXPECT_EQ(compare_entity_geometry(nullptr, square), 0);
    EXPECT_EQ(compare_entity_geometry(square, nullptr), 0);
}

// Each mode adds the copy at its end of the polyline in its direction; the
// source stays, marked used, and the counter counts it.
TEST(JoinToPnode, ModesOfEveryJoinableType) {
    Owned own;
    // All five sources run from (10, 0) to (20, 0), so one starting line per mode fits each of
    // them.
    SNODE* cw = own(new_arc_xy(nullptr, ET_ARC_CW, 10, 0, 20, 0, 15, 0));
    SNODE* b4 = own(new_bezier4_xy(nullptr, 10, 0, 20, 0, 12, 3, 18, 3));
    SNODE* b3 = own(new_bezier3_xy(nullptr, 10, 0, 20, 0, 15, 4));
    SNODE* line = own(new_line_xy(nullptr, 10, 0, 20, 0));
    PNODE* pl = own(pline_of({{10, 0}, {15, 5}, {20, 0}}));
    struct Case {
        const char* what;
        ENODE* e;
        int mode;
        int segs_added;
        DPT sp, ep;       // the polyline's ends after the join
        int type;         // the type of the added segment next to the old ones
        DPT seg_sp, seg_ep, cp, cp2;
    };
    // Every case joins to a polyline of one line that meets the entity
    // where its mode asks: its end at the entity's start (mode 0) or end
    // (mode 1), its start at the entity's end (mode 2) or start (mode 3).
    const DPT chain[4][2] = {{{0, 0}, {10, 0}}, {{30, 0}, {20, 0}}, {{20, 0}, {30, 0}}, {{10, 0}, {0, 0}}};
    // Modes 1 and 3 reverse the copy. In mode 1 the old line runs (30,0) to (20,0) and the copy
    // goes on from (20,0) to (10,0), so the whole ends at (10,0). In mode 3 the old line runs
    // (10,0) to (0,0) and the copy goes in front, moving the start to (20,0).
    const Case cases[] = {
        {"line appended", line, 0, 1, {0, 0}, {20, 0}, ET_LINE, {10, 0}, {20, 0}, {}, {}},
        {"clockwise arc appended reversed turns counter-clockwise", cw, 1, 1, {30, 0}, {10, 0}, ET_ARC_CCW, {20, 0},
         {10, 0}, {15, 0}, {}},
        {"clockwise arc appended", cw, 0, 1, {0, 0}, {20, 0}, ET_ARC_CW, {10, 0}, {20, 0}, {15, 0}, {}},
        {"four-point curve prepended", b4, 2, 1, {10, 0}, {30, 0}, ET_BEZIER4, {10, 0}, {20, 0}, {12, 3}, {18, 3}},
        {"four-point curve prepended reversed", b4, 3, 1, {20, 0}, {0, 0}, ET_BEZIER4, {20, 0}, {10, 0}, {18, 3},
         {12, 3}},
        {"three-point curve appended reversed", b3, 1, 1, {30, 0}, {10, 0}, ET_BEZIER3, {20, 0}, {10, 0}, {15, 4}, {}},
        {"polyline appended", pl, 0, 2, {0, 0}, {20, 0}, ET_LINE, {10, 0}, {15, 5}, {}, {}},
        {"polyline prepended reversed", pl, 3, 2, {20, 0}, {0, 0}, ET_LINE, {15, 5}, {10, 0}, {}, {}},
        {"polyline prepended", pl, 2, 2, {10, 0}, {30, 0}, ET_LINE, {15, 5}, {20, 0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool append = c.mode < 2;
        PNODE* p = new_pline(nullptr, chain[c.mode][0], chain[c.mode][0]);
        CREAT_SET_PLINE(p, chain[c.mode][1]);
        const ENODE* old_seg = p->segs.first;
        // Sources are shared between cases, so the mark from an earlier join is cleared first;
        // otherwise the check for EF_SELECTED could pass without this join setting it.
        c.e->flags &= ~EF_SEL_MASK;
        join_count = 0;
        ASSERT_EQ(join_to_pnode(p, c.e, c.mode), 1);
        EXPECT_EQ(join_count, 1);
        EXPECT_EQ(c.e->flags & EF_SEL_MASK, EF_SELECTED);
        ASSERT_EQ(p->segs.no, 1 + c.segs_added);
        expect_pt(p->sp, c.sp.x, c.sp.y);
        expect_pt(p->ep, c.ep.x, c.ep.y);
        EXPECT_EQ(append ? p->segs.first : p->segs.last, old_seg) << "the old segment stays at its end";
        // Prepended segments take the indices 0 to segs_added - 1, so the last of them touches the
        // old segment; with two added that is index 1, the old one being at 2.
        const ENODE* s = append ? old_seg->next : pline_nth_seg(p, c.segs_added - 1);
        ASSERT_NE(s, nullptr);
        const SNODE* g = as_seg(s);
        EXPECT_EQ(s->type, c.type);
        expect_pt(g->sp, c.seg_sp.x, c.seg_sp.y);
        expect_pt(g->ep, c.seg_ep.x, c.seg_ep.y);
        if (c.type != ET_LINE) expect_pt(g->cp, c.cp.x, c.cp.y);
        if (c.type == ET_BEZIER4) expect_pt(g->cp2, c.cp2.x, c.cp2.y);
        // The chain is continuous and its links run both ways.
        DPT at = p->sp;
        const ENODE* k = p->segs.first;
        for (int i = 0; i < p->segs.no; ++i, k = k->next) {
            expect_pt(as_seg(k)->sp, at.x, at.y);
            at = as_seg(k)->ep;
            if (i + 1 < p->segs.no) {
                EXPECT_EQ(k->next->prev, k);
            }
        }
        expect_pt(at, p->ep.x, p->ep.y);
        free_enode(p);
    }
    // The source polyline is left as it was.
    EXPECT_EQ(pl->segs.no, 2);
    expect_pt(pl->sp, 10, 0, 0);
    expect_pt(pl->ep, 20, 0, 0);
}

TEST(JoinToPnode, RefusesWhatCannotBeJoined) {
    Owned own;
    PNODE* p = own(new_pline_xy(nullptr, 0, 0, 0, 0));
    SNODE* line = own(new_line_xy(nullptr, 0, 0, 1, 0));
    join_count = 0;
    EXPECT_EQ(join_to_pnode(nullptr, line, 0), -1);
    EXPECT_EQ(join_to_pnode(p, nullptr, 0), -1);
    EXPECT_EQ(join_to_pnode(p, own(new_circle_xy(nullptr, 0, 0, 1)), 0), -1);
    EXPECT_EQ(join_to_pnode(p, own(new_point_xy(nullptr, 0, 0)), 0), -1);
    EXPECT_EQ(join_to_pnode(static_cast<PNODE*>(static_cast<ENODE*>(line)), line, 0), -1);
    // Valid modes are 0 to 3. A bad mode gives -2, while a null or unsuitable entity gives -1.
    EXPECT_EQ(join_to_pnode(p, line, 4), -2);
    EXPECT_EQ(join_to_pnode(p, line, -1), -2);
    // The refusals must leave no trace: no segment added, nothing counted and the line not marked
    // as used.
    EXPECT_EQ(p->segs.no, 0);
    EXPECT_EQ(join_count, 0);
    EXPECT_EQ(line->flags & EF_SEL_MASK, 0u);
    // Into an empty polyline a reversed polyline brings its segments and ends.
    PNODE* src = own(pline_of({{0, 0}, {4, 0}, {4, 3}}));
    // The source runs (0,0), (4,0), (4,3), so its reversed copy starts at (4,3) and ends at (0,0),
    // and the polyline takes both ends from it.
    ASSERT_EQ(join_to_pnode(p, src, 3), 1);
    EXPECT_EQ(p->segs.no, 2);
    expect_pt(p->sp, 4, 3, 0);
    expect_pt(p->ep, 0, 0, 0);
}
