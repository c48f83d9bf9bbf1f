/*
 * Checks the construction of a line's two ends from snap hits that are plain points or ask for a
 * tangent or perpendicular end. Small builders fill hit records, resolve_line_ends rewrites the
 * point of both hits in place, and the results are judged either against exact coordinates or by
 * the geometric condition each snap kind implies. The common tangents of two circles and the
 * choice of the nearest candidate pair are also tested directly. The tests share no mutable state,
 * so their order does not matter.
 */
#include "commands/lineends.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "view/pointinput.h"

namespace {

// Value initialisation leaves kind 0, which expect_condition takes as a free point with nothing to
// check. The other builders start from this record and add a kind and an element.
HIT_REC plain(DPT p) {
    HIT_REC h{};
    h.cursor = p;
    h.pt = p;
    return h;
}

HIT_REC on_circle(int snap, DPT c, double r, DPT cursor) {
    HIT_REC h = plain(cursor);
    h.kind = static_cast<int16_t>(snap);
    h.prim.type = ET_CIRCLE;
    h.prim.cp = c;
    h.prim.rad = r;
    return h;
}

// Leaves rad at zero; expect_condition takes an arc's radius from the distance between sp and the
// centre, so sp must lie on the arc: {2, 0} about the origin gives 2.
HIT_REC on_arc(int snap, int type, DPT sp, DPT ep, DPT c, DPT cursor) {
    HIT_REC h = plain(cursor);
    h.kind = static_cast<int16_t>(snap);
    h.prim.type = static_cast<uint8_t>(type);
    h.prim.sp = sp;
    h.prim.ep = ep;
    h.prim.cp = c;
    return h;
}

HIT_REC on_line(int snap, DPT sp, DPT ep, DPT cursor) {
    HIT_REC h = plain(cursor);
    h.kind = static_cast<int16_t>(snap);
    h.prim.type = ET_LINE;
    h.prim.sp = sp;
    h.prim.ep = ep;
    return h;
}

// Both values are tested with & below, so they work as bit masks on kind.
constexpr int P = SNAP_PERPEND;
constexpr int T = SNAP_TANGENT;

double dist(DPT a, DPT b) { return std::hypot(a.x - b.x, a.y - b.y); }
double dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }
double cross(DPT a, DPT b) { return a.x * b.y - a.y * b.x; }
DPT sub(DPT a, DPT b) { return {a.x - b.x, a.y - b.y}; }

// The constructed end of hit h (other: the other end) meets the condition
// of its snap kind: tangent ends lie on the circle with the line at right
// angles to the radius; perpendicular ends on a circle lie on it with the
// line through the centre; on a line the line meets it at right angles.
void expect_condition(const HIT_REC& h, DPT other, const std::string& what) {
    // A plain end may lie anywhere, so it has no condition of its own.
    if (!(h.kind & (P | T))) return;
    DPT dir = sub(other, h.pt);
    if (h.prim.type == ET_LINE) {
        EXPECT_NEAR(dot(dir, sub(h.prim.ep, h.prim.sp)), 0.0, 1e-9) << what;
        // A zero cross product puts the point on the infinite line through the element, not
        // necessarily between its ends: (15, 0) passes for the element from (0, 0) to (10, 0).
        EXPECT_NEAR(cross(sub(h.pt, h.prim.sp), sub(h.prim.ep, h.prim.sp)), 0.0, 1e-9) << what;
        return;
    }
    DPT c = h.prim.cp;
    double r = h.prim.type == ET_CIRCLE ? h.prim.rad : dist(h.prim.sp, c);
    EXPECT_NEAR(dist(h.pt, c), r, 1e-9) << what;
    if (h.kind & T) {
        EXPECT_NEAR(dot(dir, sub(h.pt, c)), 0.0, 1e-9) << what;
    } else {
        EXPECT_NEAR(cross(dir, sub(h.pt, c)), 0.0, 1e-9) << what;
    }
}

// With check_ends false, ea and eb are ignored and a successful case is judged by expect_condition
// alone.
struct Case {
    const char* what;
    HIT_REC a, b;
    int ok;
    bool check_ends;  // compare with the expected ends
    DPT ea, eb;
};

TEST(LineEnds, ResolveByKindsOfHitsAndElements) {
    const DPT o{0, 0}, c10{10, 0};
    // The crossing case shows how expected ends are derived: radii 2 and 2 with centres 10 apart
    // give a cosine of (2 + 2) / 10 = 0.4, so the first end has x = 2 * 0.4 = 0.8 and y = sqrt(4 -
    // 0.64), and the second mirrors it at x = 10 - 0.8 = 9.2.
    const std::vector<Case> cases = {
        {"plain and plain", plain({1, 2}), plain({3, 4}), 1, true, {1, 2}, {3, 4}},
        {"tangent/tangent near the tops", on_circle(T, o, 2, {0.1, 2.2}), on_circle(T, c10, 2, {9.8, 2.1}), 1, true,
         {0, 2}, {10, 2}},
        {"tangent/tangent near the bottoms", on_circle(T, o, 2, {0, -2.1}), on_circle(T, c10, 2, {10, -2.1}), 1,
         true, {0, -2}, {10, -2}},
        {"tangent/tangent crossing", on_circle(T, o, 2, {0.8, 1.9}), on_circle(T, c10, 2, {9.2, -1.9}), 1, true,
         {0.8, std::sqrt(4 - 0.64)}, {9.2, -std::sqrt(4 - 0.64)}},
        {"tangent/tangent unequal radii, larger first", on_circle(T, c10, 3, {10, 3.1}), on_circle(T, o, 1, {0, 1.1}),
         1, false, {}, {}},
        {"tangent/tangent nested circles fail", on_circle(T, o, 5, {0, 5}), on_circle(T, {0.5, 0}, 1, {1.5, 0}), 0,
         false, {}, {}},
        {"tangent/tangent on a line fails", on_line(T, {0, 0}, {10, 0}, {5, 0}), on_circle(T, c10, 2, {10, 2}), 0,
         false, {}, {}},
        {"perp/perp line to circle through the centre", on_line(P, {-10, -5}, {10, -5}, {0, -5}),
         on_circle(P, {3, 4}, 2, {3.1, 2.2}), 1, true, {3, -5}, {3, 2}},
        {"perp/perp circle to line", on_circle(P, {3, 4}, 2, {3, 6.1}), on_line(P, {-10, -5}, {10, -5}, {0, -5}), 1,
         true, {3, 6}, {3, -5}},
        {"perp/perp circle to circle through both centres", on_circle(P, o, 1, {1, 0.1}),
         on_circle(P, {10, 10}, 3, {8, 8}), 1, false, {}, {}},
        {"perp/perp parallel lines fail", on_line(P, {0, 0}, {10, 0}, {5, 0}), on_line(P, {0, 3}, {10, 3}, {5, 3}), 0,
         false, {}, {}},
        {"perp/perp crossing lines fail", on_line(P, {0, 0}, {10, 0}, {5, 0}), on_line(P, {0, 0}, {0, 10}, {0, 5}), 0,
         false, {}, {}},
        {"perp/tangent line to circle", on_line(P, {-10, 0}, {10, 0}, {6, 0}), on_circle(T, {5, 5}, 2, {7.1, 5}), 1,
         true, {7, 0}, {7, 5}},
        {"tangent/perp circle to line", on_circle(T, {5, 5}, 2, {2.9, 5}), on_line(P, {-10, 0}, {10, 0}, {0, 0}), 1,
         true, {3, 5}, {3, 0}},
        {"perp/tangent circle to circle", on_circle(P, o, 1, {1, 0}), on_circle(T, c10, 2, {10, 2}), 1, false, {},
         {}},
        {"perp to a line from a point beyond its end", on_line(P, {0, 0}, {10, 0}, {9, 0}), plain({15, 3}), 1, true,
         {15, 0}, {15, 3}},
        {"plain to a perp circle", plain({10, 0}), on_circle(P, o, 2, {-2, 0.1}), 1, true, {10, 0}, {-2, 0}},
        {"tangent from a point outside", on_circle(T, o, 2, {0, 2}), plain({4, 0}), 1, false, {}, {}},
        {"tangent from a point inside fails", on_circle(T, o, 2, {0, 2}), plain({0.5, 0}), 0, false, {}, {}},
        {"tangent to a line element fails", plain({0, 5}), on_line(T, {0, 0}, {10, 0}, {5, 0}), 0, false, {}, {}},
        {"tangent points outside an arc's sweep fail",
         on_arc(T, ET_ARC_CCW, {2, 0}, {0, 2}, o, {1.4, 1.4}), plain({0, -10}), 0, false, {}, {}},
        {"tangent point within an arc's sweep",
         on_arc(T, ET_ARC_CCW, {2, 0}, {0, 2}, o, {1.4, 1.4}), plain({4, 0.5}), 1, false, {}, {}},
    };
    for (const Case& c : cases) {
        // resolve_line_ends writes into its arguments, so it gets copies; the originals stay
        // available for the comparison of kind and cursor.
        HIT_REC a = c.a, b = c.b;
        const int ok = resolve_line_ends(&a, &b);
        EXPECT_EQ(ok != 0, c.ok != 0) << c.what;
        // The points are examined only when success was both expected and reported; a mismatch has
        // already been recorded above.
        if (!ok || !c.ok) continue;
        if (c.check_ends) {
            EXPECT_NEAR(a.pt.x, c.ea.x, 1e-9) << c.what;
            EXPECT_NEAR(a.pt.y, c.ea.y, 1e-9) << c.what;
            EXPECT_NEAR(b.pt.x, c.eb.x, 1e-9) << c.what;
            EXPECT_NEAR(b.pt.y, c.eb.y, 1e-9) << c.what;
        }
        expect_condition(a, b.pt, std::string(c.what) + " (first)");
        expect_condition(b, a.pt, std::string(c.what) + " (second)");
        // Only the points change.
        EXPECT_EQ(a.kind, c.a.kind) << c.what;
        EXPECT_EQ(a.cursor.x, c.a.cursor.x) << c.what;
    }
}

TEST(LineEnds, TwoSidedResultStartsAtTheFirstGivenEnd) {
    // The constructed first end (7,0) lies nearer the second hit's former
    // point (7.1,5) than the first's (-9,0): the ends are exchanged.
    HIT_REC p = on_line(P, {-10, 0}, {10, 0}, {-9, 0});
    // The distances are about 5.0 to (7.1, 5) against 16 to (-9, 0). After the exchange p holds
    // the point on the circle and t the one on the line, so expect_condition, which pairs each hit
    // with its own element, would not fit here.
    HIT_REC t = on_circle(T, {5, 5}, 2, {7.1, 5});
    ASSERT_TRUE(resolve_line_ends(&p, &t));
    EXPECT_NEAR(p.pt.x, 7, 1e-9);
    EXPECT_NEAR(p.pt.y, 5, 1e-9);
    EXPECT_NEAR(t.pt.x, 7, 1e-9);
    EXPECT_NEAR(t.pt.y, 0, 1e-9);

    // The first hit's point was accepted near the right circle; after the
    // construction the line starts on that side.
    HIT_REC a = on_circle(T, {10, 0}, 3, {10, 3});
    // The larger circle is given first, while circle_common_tangents puts the smaller circle's
    // point in a. Each hit must still end up with the point on its own circle.
    HIT_REC b = on_circle(T, {0, 0}, 1, {0, 1});
    ASSERT_TRUE(resolve_line_ends(&a, &b));
    EXPECT_NEAR(dist(a.pt, {10, 0}), 3, 1e-9);
    EXPECT_NEAR(dist(b.pt, {0, 0}), 1, 1e-9);
    EXPECT_GT(a.pt.y, 0);
    EXPECT_GT(b.pt.y, 0);
}

// The count follows from the centre distance d: four tangents when d exceeds the sum of the radii,
// two outer ones when d equals the sum (5 = 2 + 3) or the circles overlap, none when one lies
// inside the other (1 < 5 - 1).
TEST(LineEnds, CommonTangentsOfTwoCircles) {
    struct TCase {
        const char* what;
        DPT c1;
        double r1;
        DPT c2;
        double r2;
        int count;
    };
    const TCase cases[] = {
        {"equal circles apart", {0, 0}, 2, {10, 0}, 2, 4},
        {"unequal apart, larger first", {10, 0}, 3, {0, 0}, 1, 4},
        {"touching from outside: outer only", {0, 0}, 2, {5, 0}, 3, 2},
        {"overlapping: outer only", {0, 0}, 2, {3, 0}, 2, 2},
        {"one inside the other", {0, 0}, 5, {1, 0}, 1, 0},
        {"concentric", {0, 0}, 1, {0, 0}, 2, 0},
        {"two points", {0, 0}, 0, {5, 0}, 0, 0},
    };
    for (const TCase& c : cases) {
        // Four is the largest count in the table. The ASSERT on n stops the test before the loop
        // could read past the filled pairs.
        TANGENT_PAIR pairs[4];
        const int n = circle_common_tangents(c.c1, c.r1, c.c2, c.r2, pairs);
        ASSERT_EQ(n, c.count) << c.what;
        // a lies on the smaller circle, b on the larger; the line a-b touches both.
        const bool first_small = c.r1 <= c.r2;
        // On equal radii the first circle counts as the smaller one, so a is expected on c1; the
        // equal cases depend on the <= above.
        const DPT cs = first_small ? c.c1 : c.c2, cl = first_small ? c.c2 : c.c1;
        const double rs = first_small ? c.r1 : c.r2, rl = first_small ? c.r2 : c.r1;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(dist(pairs[i].a, cs), rs, 1e-9) << c.what << " " << i;
            EXPECT_NEAR(dist(pairs[i].b, cl), rl, 1e-9) << c.what << " " << i;
            DPT d = sub(pairs[i].b, pairs[i].a);
            // The same direction must be at right angles to both radii, which holds for outer and
            // crossing tangents alike.
            EXPECT_NEAR(dot(d, sub(pairs[i].a, cs)), 0, 1e-9) << c.what << " " << i;
            EXPECT_NEAR(dot(d, sub(pairs[i].b, cl)), 0, 1e-9) << c.what << " " << i;
        }
    }
}

TEST(LineEnds, NearestPairByTheSumOfDistances) {
    const TANGENT_PAIR pairs[] = {{{0, 2}, {10, 2}}, {{0, -2}, {10, -2}}, {{0, 2}, {10, -2}}};
    DPT e1{}, e2{};
    EXPECT_EQ(pick_nearest_pair({0, 0}, {0, 0}, 0, pairs, &e1, &e2), 0);
    // The sums of distances are 0.5 + 3 = 3.5, 3.5 + 1 = 4.5 and 0.5 + 1 = 1.5, so the third pair
    // wins although the first matches the first point equally well.
    ASSERT_EQ(pick_nearest_pair({0, 1.5}, {10, -1}, 3, pairs, &e1, &e2), 1);
    EXPECT_EQ(e1.y, 2);
    EXPECT_EQ(e2.y, -2);
    // Equal sums: the first wins.
    ASSERT_EQ(pick_nearest_pair({0, 0}, {10, 0}, 2, pairs, &e1, &e2), 1);
    // Both offered pairs sum to 2 + 2 = 4, so a later pair must be strictly nearer to replace an
    // earlier one.
    EXPECT_EQ(e1.y, 2);
}

}  // namespace
