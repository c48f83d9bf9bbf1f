#include "core/offset_join.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/geom.h"
#include "core/offset.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEps = 1e-9;

void expect_pt(DPT p, DPT q, const std::string& what) {
    EXPECT_NEAR(p.x, q.x, kEps) << what;
    EXPECT_NEAR(p.y, q.y, kEps) << what;
}

OFFSEG make(int kind, DPT sp, DPT ep, DPT cp, int side, double d, int num) {
    OFFSEG r;
    EXPECT_GT(oft_make_seg(&r, kind, sp, ep, cp, side, d), 0);
    r.num = num;
    r.lap = num;
    return r;
}

// The previous piece runs along the x axis into the origin; the current one
// leaves the origin turning left by theta degrees (negative: right).
OFFSEG prev_line(int side, double d) { return make(OFT_LINE, {-10, 0}, {0, 0}, {}, side, d, 1); }

OFFSEG cur_line(double theta_deg, int side, double d) {
    double a = theta_deg * kPi / 180.0;
    return make(OFT_LINE, {0, 0}, {10 * std::cos(a), 10 * std::sin(a)}, {}, side, d, 2);
}

// ---------------------------------------------------------------------------
// Corners of two lines, offset by 1.

struct LineCorner {
    const char* name;
    double theta;  // turn of the path, degrees to the left
    int side;
    int arcs;   // oft_corner_arc
    int state;  // joint of the current record
    DPT p_end;  // previous offset end
    DPT k_start;  // current offset start
};

const double t46 = std::tan(46.0 * kPi / 180.0);
const double t1_5 = std::tan(1.5 * kPi / 180.0);
const double c30 = std::cos(30.0 * kPi / 180.0);

const LineCorner kLineCorners[] = {
    {"collinear", 0, OFT_LEFT, 1, 0, {0, 1}, {0, 1}},
    {"right angle, corner arc", 90, OFT_RIGHT, 1, OFT_ARC_CCW, {0, -1}, {1, 0}},
    {"right angle, sharp", 90, OFT_RIGHT, 0, 0, {1, -1}, {1, -1}},
    {"92 degrees, sharp below 93", 92, OFT_RIGHT, 0, 0, {t46, -1}, {t46, -1}},
    {"92 degrees, corner arc", 92, OFT_RIGHT, 1, OFT_ARC_CCW, {0, -1}, {std::sin(92.0 * kPi / 180.0), std::cos(92.0 * kPi / 180.0) * -1}},
    {"120 degrees squared", 120, OFT_RIGHT, 0, OFT_JOINT_LINE, {1, -1}, {c30 + 0.5, 0.5 - c30}},
    {"3 degrees, no arc below 5", 3, OFT_RIGHT, 1, 0, {t1_5, -1}, {t1_5, -1}},
    {"concave trim", 90, OFT_LEFT, 1, 0, {-1, 1}, {-1, 1}},
    {"concave trim, right turn", -90, OFT_RIGHT, 0, 0, {-1, -1}, {-1, -1}},
    {"spike, corner arc", 180, OFT_LEFT, 1, OFT_ARC_CW, {0, 1}, {0, -1}},
    {"spike, squared end", 180, OFT_LEFT, 0, OFT_JOINT_LINE, {1, 1}, {1, -1}},
};

TEST(OffsetJoin, LineCornerTable) {
    for (const LineCorner& c : kLineCorners) {
        oft_corner_arc = c.arcs;
        OFFSEG p = prev_line(c.side, 1.0);
        OFFSEG k = cur_line(c.theta, c.side, 1.0);
        int res = oft_join(&p, &k);
        EXPECT_EQ(res, 0) << c.name;
        EXPECT_EQ(p.state, 0) << c.name;
        EXPECT_EQ(k.state, c.state) << c.name;
        expect_pt(p.ep, c.p_end, std::string(c.name) + ": previous end");
        expect_pt(k.sp, c.k_start, std::string(c.name) + ": current start");
        if (c.state != 0) expect_pt(k.jsp, p.ep, std::string(c.name) + ": joint start");
        if (c.state == OFT_ARC_CW || c.state == OFT_ARC_CCW) {
            // An arc of radius d about the vertex.
            expect_pt(k.jp1, {0, 0}, std::string(c.name) + ": corner arc centre");
            EXPECT_NEAR(pt_dist(k.jsp, k.jp1), 1.0, kEps) << c.name;
            EXPECT_NEAR(pt_dist(k.sp, k.jp1), 1.0, kEps) << c.name;
        }
        EXPECT_NE(oft_seg_valid(&p), -1) << c.name;
    }
}

TEST(OffsetJoin, ConcaveCornerCutsAPreviousPieceTooShortToTrim) {
    // The previous line is 0.5 long; trimming it to the crossing of the
    // offset lines at x = -1 would reverse it.
    OFFSEG p = make(OFT_LINE, {-0.5, 0}, {0, 0}, {}, OFT_LEFT, 1.0, 1);
    OFFSEG k = cur_line(90, OFT_LEFT, 1.0);
    int res = oft_join(&p, &k);
    EXPECT_EQ(res, -OFT_CUT_BASE);
    EXPECT_TRUE(oft_is_cut(p.state));
    EXPECT_EQ(oft_seg_valid(&p), -1);
    expect_pt(k.sp, {-1, 1}, "current start");
}

TEST(OffsetJoin, NothingIsJoinedAfterTheStartRecord) {
    OFFSEG s{};
    s.kind = OFT_START;
    OFFSEG k = cur_line(90, OFT_LEFT, 1.0);
    OFFSEG before = k;
    EXPECT_EQ(oft_join(&s, &k), 0);
    EXPECT_EQ(k.state, 0);
    expect_pt(k.sp, before.sp, "untouched start");
}

// ---------------------------------------------------------------------------
// Joins with arcs.

TEST(OffsetJoin, LineIntoTangentArcIsStraight) {
    // Counter-clockwise arc about (0, 5) leaving the origin along +x.
    OFFSEG p = prev_line(OFT_LEFT, 1.0);
    OFFSEG k = make(OFT_ARC_CCW, {0, 0}, {5, 5}, {0, 5}, OFT_LEFT, 1.0, 2);
    oft_corner_arc = 1;
    EXPECT_EQ(oft_join(&p, &k), 0);
    EXPECT_EQ(k.state, 0);
    expect_pt(p.ep, {0, 1}, "previous end");
    expect_pt(k.sp, p.ep, "current start");
}

TEST(OffsetJoin, ArcShrunkToNothingAtConcaveCornerIsDropped) {
    // The arc leaves the origin turning left (a concave corner for a left
    // offset) and its offset radius is 5e-7: below 1e-6, though not yet the
    // chord case of 1e-8.
    OFFSEG p = prev_line(OFT_LEFT, 1.0 - 5e-7);
    OFFSEG k = make(OFT_ARC_CCW, {0, 0}, {-1, 1}, {-1, 0}, OFT_LEFT, 1.0 - 5e-7, 2);
    ASSERT_EQ(k.kind, OFT_ARC_CCW);
    EXPECT_EQ(oft_join(&p, &k), OFT_DEGENERATE);
    EXPECT_TRUE(oft_is_dropped(k.state));
}

TEST(OffsetJoin, ArcIntoLineAtConvexCornerWithoutArcsEndsSharp) {
    // Counter-clockwise arc about (0, 10) arriving at the origin along +x,
    // then a line turning left by 60 degrees; offset to the right (outside).
    oft_corner_arc = 0;
    OFFSEG p = make(OFT_ARC_CCW, {-10, 10}, {0, 0}, {0, 10}, OFT_RIGHT, 1.0, 1);
    OFFSEG k = cur_line(60, OFT_RIGHT, 1.0);
    EXPECT_EQ(oft_join(&p, &k), 0);
    EXPECT_EQ(k.state, OFT_JOINT_LINE);
    expect_pt(p.ep, {0, -1}, "previous end untrimmed");
    expect_pt(k.jsp, p.ep, "joint start");
    // The tangent lines cross at the sharp corner.
    expect_pt(k.sp, {std::tan(30.0 * kPi / 180.0), -1}, "current start");
}

TEST(OffsetJoin, ArcIntoArcAtConvexCornerWithoutArcsUsesTwoLines) {
    oft_corner_arc = 0;
    OFFSEG p = make(OFT_ARC_CCW, {-10, 10}, {0, 0}, {0, 10}, OFT_RIGHT, 1.0, 1);
    // Counter-clockwise arc leaving the origin at 60 degrees: centre on its
    // left normal at radius 10.
    DPT s{std::cos(kPi / 3), std::sin(kPi / 3)};
    DPT c{-10 * s.y, 10 * s.x};
    DPT e{c.x + 10 * std::cos(-kPi / 6 + 0.3), c.y + 10 * std::sin(-kPi / 6 + 0.3)};
    OFFSEG k = make(OFT_ARC_CCW, {0, 0}, e, c, OFT_RIGHT, 1.0, 2);
    EXPECT_EQ(oft_join(&p, &k), 0);
    EXPECT_EQ(k.state, OFT_JOINT_LINES2);
    expect_pt(k.jsp, {0, -1}, "joint start");
    expect_pt(k.jp1, {std::tan(kPi / 6), -1}, "sharp corner");
    expect_pt(k.sp, k.usp, "current start untrimmed");
}

TEST(OffsetJoin, ArcArcReversalTakesTheOutsideByRadius) {
    // A clockwise arc then a counter-clockwise arc that doubles back at the
    // origin; on side 1 the corner is convex when the first circle is the
    // larger (then the corner arc is made).
    oft_corner_arc = 1;
    OFFSEG p = make(OFT_ARC_CW, {5, -5}, {0, 0}, {5, 0}, OFT_LEFT, 1.0, 1);    // arrives going +y, r 6
    OFFSEG k = make(OFT_ARC_CCW, {0, 0}, {2, -2}, {2, 0}, OFT_LEFT, 1.0, 2);  // leaves going -y, r 1
    ASSERT_EQ(cross_sign(p.edir, k.sdir), 0);
    oft_join(&p, &k);
    EXPECT_EQ(k.state, OFT_ARC_CW);
    expect_pt(k.jp1, {0, 0}, "vertex");
    expect_pt(k.jsp, {-1, 0}, "outer arc end");
    expect_pt(k.sp, {1, 0}, "inner arc start");
}

// Nearly tangent convex corners (below 3 degrees) offset outwards by 1: the
// pieces run on to their crossing only while it lies within 1e-6 of the
// distance from the source; a kink of 1.6 degrees (as in the arc run of a
// curve) puts it about 1e-4 too far, so a corner arc closes the gap instead.
// Without corner arcs the crossing stays.
TEST(OffsetJoin, NearlyTangentConvexCornerTable) {
    struct Case {
        const char* name;
        bool prev_arc, cur_arc;
        double kink;  // degrees to the left
        int arcs;     // oft_corner_arc
        bool corner_arc;
    };
    const Case cases[] = {
        {"arc into arc, 1.6 degrees", true, true, 1.6, 1, true},
        {"line into arc, 1.6 degrees", false, true, 1.6, 1, true},
        {"arc into line, 1.6 degrees", true, false, 1.6, 1, true},
        {"arc into arc, 0.05 degrees", true, true, 0.05, 1, false},
        {"line into arc, 0.05 degrees", false, true, 0.05, 1, false},
        {"arc into line, 0.05 degrees", true, false, 0.05, 1, false},
        {"arc into arc, 1.6 degrees, no corner arcs", true, true, 1.6, 0, false},
        {"line into arc, 1.6 degrees, no corner arcs", false, true, 1.6, 0, false},
    };
    const double d = 1.0, radius = 10.0;
    for (const Case& c : cases) {
        oft_corner_arc = c.arcs;
        // The previous piece arrives at the origin along +x (a line, or a
        // counter-clockwise arc about (0, radius)); the current one leaves it
        // at the kink angle (a line, or a counter-clockwise arc of 30
        // degrees).  The right side is the outside.
        OFFSEG p = c.prev_arc ? make(OFT_ARC_CCW, {-radius, radius}, {0, 0}, {0, radius}, OFT_RIGHT, d, 1)
                              : prev_line(OFT_RIGHT, d);
        OFFSEG k;
        if (c.cur_arc) {
            double a = c.kink * kPi / 180.0;
            DPT centre{-radius * std::sin(a), radius * std::cos(a)};
            double to_end = a - kPi / 2 + kPi / 6;
            DPT end{centre.x + radius * std::cos(to_end), centre.y + radius * std::sin(to_end)};
            k = make(OFT_ARC_CCW, {0, 0}, end, centre, OFT_RIGHT, d, 2);
        } else {
            k = cur_line(c.kink, OFT_RIGHT, d);
        }
        EXPECT_EQ(oft_join(&p, &k), 0) << c.name;
        if (c.corner_arc) {
            EXPECT_EQ(k.state, OFT_ARC_CCW) << c.name;
            expect_pt(p.ep, p.uep, std::string(c.name) + ": previous end untrimmed");
            expect_pt(k.sp, k.usp, std::string(c.name) + ": current start untrimmed");
            expect_pt(k.jsp, p.ep, std::string(c.name) + ": joint start");
            expect_pt(k.jp1, {0, 0}, std::string(c.name) + ": corner arc centre");
        } else {
            EXPECT_EQ(k.state, 0) << c.name;
            expect_pt(k.sp, p.ep, std::string(c.name) + ": pieces meet");
            // The crossing lies beyond d from the vertex: within 1e-6 where
            // corner arcs are on.
            double over = pt_dist(p.ep, {0, 0}) - d;
            EXPECT_GT(over, 0) << c.name;
            if (c.arcs) {
                EXPECT_LE(over, 1e-6) << c.name;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Helpers of the joins.

TEST(OffsetJoin, SegValidTable) {
    struct Case {
        const char* name;
        int kind;
        DPT sp, ep;  // trimmed piece
        int want;
    };
    // Source: line (0,0)->(10,0); arc counter-clockwise about the origin
    // from (10,0) to (0,10).
    const Case cases[] = {
        {"line forward", OFT_LINE, {1, 1}, {9, 1}, 1},
        {"line reversed", OFT_LINE, {9, 1}, {1, 1}, -1},
        {"line degenerate", OFT_LINE, {5, 1}, {5, 1}, 0},
        {"arc trimmed", OFT_ARC_CCW, {9.9, 1.4}, {1.4, 9.9}, 0},
        {"arc reversed", OFT_ARC_CCW, {1.4, 9.9}, {9.9, 1.4}, -1},
    };
    for (const Case& c : cases) {
        OFFSEG r = c.kind == OFT_LINE ? make(OFT_LINE, {0, 0}, {10, 0}, {}, OFT_LEFT, 1, 1)
                                      : make(OFT_ARC_CCW, {10, 0}, {0, 10}, {0, 0}, OFT_RIGHT, 0.0001, 1);
        r.sp = c.sp;
        r.ep = c.ep;
        EXPECT_EQ(oft_seg_valid(&r), c.want) << c.name;
    }
}

TEST(OffsetJoin, BridgeCutsPreviousAndJoinsByALine) {
    OFFSEG p = prev_line(OFT_LEFT, 1.0);
    OFFSEG k = cur_line(45, OFT_LEFT, 1.0);
    p.ep = {-3, 1};
    k.sp = {2, 2};
    EXPECT_EQ(oft_bridge(&p, &k), OFT_BRIDGED);
    EXPECT_TRUE(oft_is_cut(p.state));
    expect_pt(p.ep, p.uep, "previous end untrimmed");
    expect_pt(k.sp, k.usp, "current start untrimmed");
    EXPECT_EQ(k.state, OFT_JOINT_LINE);
    expect_pt(k.jsp, p.ep, "bridge start");
    EXPECT_EQ(k.bridged, 1);
    // The marks keep the joint kind.
    oft_unmark_cut(&p);
    EXPECT_EQ(p.state, 0);
    oft_mark_dropped(&k);
    EXPECT_TRUE(oft_is_dropped(k.state));
    EXPECT_EQ(oft_joint_kind(k.state), OFT_JOINT_LINE);
}

TEST(OffsetJoin, LineCrossOfParallelPiecesFallsBackToTouchingEnds) {
    OFFSEG p = make(OFT_LINE, {0, 0}, {5, 0}, {}, OFT_LEFT, 1, 1);
    OFFSEG k = make(OFT_LINE, {5, 0}, {9, 0}, {}, OFT_LEFT, 1, 2);
    DPT x;
    ASSERT_EQ(oft_line_cross(&p, &k, &x), 1);
    expect_pt(x, {5, 1}, "previous end touches current start");
    k = make(OFT_LINE, {5, 3}, {9, 3}, {}, OFT_LEFT, 1, 2);
    EXPECT_EQ(oft_line_cross(&p, &k, &x), 0);
}

TEST(OffsetJoin, ArcOffsetToOrPastItsCentreHasNoPiece) {
    // A counter-clockwise half circle of radius 1 offset inwards by 2 and by
    // exactly 1: no piece (the offset of its chord would lie farther than
    // the distance from the arc).
    for (double d : {2.0, 1.0}) {
        OFFSEG r;
        EXPECT_EQ(oft_make_seg(&r, OFT_ARC_CCW, {1, 0}, {-1, 0}, {0, 0}, OFT_LEFT, d), 0) << d;
    }
    // Outwards it keeps its piece, and inwards by less than its radius.
    OFFSEG r;
    EXPECT_EQ(oft_make_seg(&r, OFT_ARC_CCW, {1, 0}, {-1, 0}, {0, 0}, OFT_RIGHT, 2), OFT_ARC_CCW);
    EXPECT_EQ(oft_make_seg(&r, OFT_ARC_CCW, {1, 0}, {-1, 0}, {0, 0}, OFT_LEFT, 0.5), OFT_ARC_CCW);
}

}  // namespace
