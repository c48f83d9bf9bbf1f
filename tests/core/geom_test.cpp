// Geometry math: the tolerance bands, arcs, lines and a randomized check of
// every pairwise intersection against dense sampling.
#include "core/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"

namespace {

constexpr double kPi = GEOM_PI;
const double kSqrt3 = std::sqrt(3.0);

DPT P(double x, double y) { return DPT{x, y}; }

::testing::AssertionResult Near(DPT got, DPT want, double tol = 1e-9) {
    if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << "), want (" << want.x << ", "
                                         << want.y << ")";
}

// ---------------------------------------------------------------------------
// Sign tests and angles.

TEST(GeomSigns, BandAndNormalisation) {
    struct Case {
        double ax, ay, bx, by;
        int cross, dot;
    } cases[] = {
        {1, 0, 0, 1, 1, 0},
        {0, 1, 1, 0, -1, 0},
        {1e-12, 0, 0, 1e-12, 0, 0},   // raw product inside the band
        {1, 1, 2, 2, 0, 1},           // parallel, same way
        {1, 0, -3, 1e-11, 0, -1},     // almost opposite
        {1e-3, 0, 0, 1e-3, 1, 0},     // 1e-6 / 4e-3 = 2.5e-4 is outside the band
        {1e-6, 0, 0, 1e-5, 0, 0},     // sum below 1e-4: raw product 1e-11
        {1e6, 0, 1, 1e-13, 0, 1},     // normalised 1e-7/1e6 stays inside the band
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << " / " << c.bx << "," << c.by);
        EXPECT_EQ(cross_sign(c.ax, c.ay, c.bx, c.by), c.cross);
        EXPECT_EQ(dot_sign(c.ax, c.ay, c.bx, c.by), c.dot);
    }
}

TEST(GeomSigns, Angles) {
    EXPECT_DOUBLE_EQ(vec_angle(0, -3), -kPi / 2);
    EXPECT_DOUBLE_EQ(vec_angle_2pi(0, -3), 3 * kPi / 2);
    EXPECT_DOUBLE_EQ(vec_angle(-2, 1e-6), kPi);
    EXPECT_DOUBLE_EQ(vec_angle(-2, -1e-6), kPi);
    EXPECT_DOUBLE_EQ(vec_angle(2e-6, -1e-6), 0.0);
    EXPECT_DOUBLE_EQ(vec_angle(1e-6, 5), kPi / 2);
    EXPECT_DOUBLE_EQ(vec_angle(3, 3), kPi / 4);
    EXPECT_DOUBLE_EQ(vec_angle(-1, -1), -3 * kPi / 4);
    EXPECT_DOUBLE_EQ(vec_angle_2pi(-1, -1), 5 * kPi / 4);

    EXPECT_NEAR(vec_turn_angle(P(1, 0), P(0, 1)), kPi / 2, 1e-12);
    EXPECT_NEAR(vec_turn_angle(P(1, 0), P(0, -1)), -kPi / 2, 1e-12);
    EXPECT_NEAR(vec_turn_angle(P(-1, 0.001), P(-1, -0.001)), 0.002, 1e-9);     // across the ±pi seam
    EXPECT_NEAR(vec_turn_angle(P(-1, -0.001), P(-1, 0.001)), -0.002, 1e-9);
    EXPECT_NEAR(vec_turn_angle(P(1, 0), P(-1, 0.5)), kPi - std::atan(0.5), 1e-12);
    EXPECT_EQ(vec_turn_angle(P(2, 0), P(5, 0)), 0.0);
    EXPECT_EQ(vec_turn_angle(P(2, 0), P(-5, 0)), kPi);
}

TEST(GeomVectors, SmallOperations) {
    DPT u;
    EXPECT_EQ(unit_vec(3, 4, &u), 1);
    EXPECT_TRUE(Near(u, P(0.6, 0.8)));
    EXPECT_EQ(unit_vec(5e-9, 0, &u), 0);
    EXPECT_TRUE(Near(u, P(1, 0)));
    EXPECT_EQ(unit_dir(P(1, 1), P(1, -1), &u), 1);
    EXPECT_TRUE(Near(u, P(0, -1)));

    EXPECT_EQ(perp_vec(1, 2, 1, &u), 1);
    EXPECT_TRUE(Near(u, P(-2, 1)));
    EXPECT_EQ(perp_vec(1, 2, 2, &u), 1);
    EXPECT_TRUE(Near(u, P(2, -1)));
    EXPECT_EQ(perp_vec(1, 2, 3, &u), 0);

    DPT v = P(1, -2);
    neg_vec(&v);
    EXPECT_TRUE(Near(v, P(-1, 2)));
    DPT m, d;
    mid_pt(P(0, 0), P(0, 4), &m, &d);
    EXPECT_TRUE(Near(m, P(0, 2)));
    EXPECT_TRUE(Near(d, P(0, 1)));
    mirror_pt(P(1, 1), P(2, 3), &m);
    EXPECT_TRUE(Near(m, P(3, 5)));
    pt_along(P(1, 1), P(0, 1), -2, &m);
    EXPECT_TRUE(Near(m, P(1, -1)));

    EXPECT_EQ(pt_toward(P(5, 5), P(1, 1), std::sqrt(2.0), &m), 1);
    EXPECT_TRUE(Near(m, P(2, 2)));
    pt_toward(P(1 + 1e-7, 1 - 1e-7), P(1, 1), 2, &m);  // no direction: angle 0
    EXPECT_TRUE(Near(m, P(3, 1)));
}

// ---------------------------------------------------------------------------
// Lines.

TEST(GeomLines, EquationsAreScaled) {
    LINE_EQ l;
    ASSERT_EQ(line_eq(P(0, 0), P(1, 2), &l), 1);  // a = 2, b = -1: divided by a
    EXPECT_DOUBLE_EQ(l.a, 1.0);
    EXPECT_DOUBLE_EQ(l.b, -0.5);
    EXPECT_DOUBLE_EQ(l.c, 0.0);
    ASSERT_EQ(line_eq(P(1, 5), P(-3, 5), &l), 1);  // horizontal: b is the larger
    EXPECT_DOUBLE_EQ(l.a, 0.0);
    EXPECT_DOUBLE_EQ(l.b, 1.0);
    EXPECT_DOUBLE_EQ(l.c, -5.0);
    ASSERT_EQ(line_eq(P(0, 0), P(-1, 1), &l), 1);  // tie goes to a: a = 1, b = 1
    EXPECT_DOUBLE_EQ(l.a, 1.0);
    EXPECT_DOUBLE_EQ(l.b, 1.0);
    EXPECT_EQ(line_eq(P(1, 1), P(1 + 5e-9, 1 - 5e-9), &l), 0);

    ASSERT_EQ(line_eq_normal(0, -4, 2, 3, &l), 1);
    EXPECT_DOUBLE_EQ(l.b, 1.0);
    EXPECT_DOUBLE_EQ(l.c, -3.0);
    EXPECT_EQ(line_eq_normal(1e-9, 0, 2, 3, &l), 0);
    ASSERT_EQ(line_eq_by_normal_pt(2, 3, 0, -4, &l), 1);  // unscaled
    EXPECT_DOUBLE_EQ(l.b, -4.0);
    EXPECT_DOUBLE_EQ(l.c, 12.0);
    ASSERT_EQ(line_eq_dir(1, 2, 3, 4, &l), 1);
    EXPECT_DOUBLE_EQ(l.a, 4.0);
    EXPECT_DOUBLE_EQ(l.b, -3.0);
    EXPECT_DOUBLE_EQ(l.c, 2.0);

    EXPECT_DOUBLE_EQ(pt_line_dist(P(0, 0), LINE_EQ{3, 4, -10}), 2.0);
    EXPECT_DOUBLE_EQ(pt_line2_dist(P(0, 5), P(-1, 1), P(3, 1)), 4.0);
    EXPECT_EQ(pt_line2_dist(P(0, 5), P(1, 1), P(1, 1)), 0.0);
}

TEST(GeomLines, LineByAngle) {
    LINE_EQ base{0, 1, 0};  // the x axis
    LINE_EQ l;
    ASSERT_EQ(line_eq_angle(2, 3, kPi / 2, base, &l), 1);
    EXPECT_DOUBLE_EQ(l.a, 1.0);
    EXPECT_DOUBLE_EQ(l.b, 0.0);
    EXPECT_DOUBLE_EQ(l.c, -2.0);
    ASSERT_EQ(line_eq_angle(1, 1, kPi / 3, base, &l), 1);  // slope above 1: divided by g
    EXPECT_NEAR(l.a, 1.0, 1e-12);
    EXPECT_NEAR(l.b, -1.0 / kSqrt3, 1e-12);
    EXPECT_NEAR(l.a * 1 + l.b * 1 + l.c, 0.0, 1e-12);
    ASSERT_EQ(line_eq_angle(0, 2, kPi / 6, base, &l), 1);  // slope below 1: b becomes +1
    EXPECT_NEAR(l.b, 1.0, 1e-12);
    EXPECT_NEAR(l.a, -std::tan(kPi / 6), 1e-12);
    EXPECT_NEAR(l.c, -2.0, 1e-12);
    // A vertical base (b = 0) has the direction angle pi/2.
    ASSERT_EQ(line_eq_angle(5, 0, kPi / 2, LINE_EQ{1, 0, -7}, &l), 1);
    EXPECT_NEAR(l.a, 0.0, 1e-12);
    EXPECT_NEAR(l.b, 1.0, 1e-12);
}

TEST(GeomLines, FeetAndCrossings) {
    DPT f;
    EXPECT_EQ(foot_pt(P(3, 4), LINE_EQ{0, 2, -2}, &f), 1);
    EXPECT_TRUE(Near(f, P(3, 1)));
    EXPECT_EQ(foot_pt(P(3, 4), LINE_EQ{1e-6, 1e-6, 1}, &f), 0);
    f = P(9, 9);
    EXPECT_EQ(foot_pt_line2(P(3, 4), P(1, 1), P(1, 1), &f), 0);
    EXPECT_TRUE(Near(f, P(9, 9)));  // untouched
    EXPECT_EQ(foot_pt_line2(P(3, 4), P(0, 0), P(1, 1), &f), 1);
    EXPECT_TRUE(Near(f, P(3.5, 3.5)));
    EXPECT_EQ(foot_pt_perp(P(3, 4), P(0, 0), P(2, 0), &f), 1);
    EXPECT_TRUE(Near(f, P(2, 4)));
    EXPECT_EQ(foot_pt_perp(P(3, 4), P(2, 0), P(2, 0), &f), 0);

    EXPECT_EQ(foot_on_seg(P(1, 5), P(0, 0), P(4, 0), &f), 3);
    EXPECT_TRUE(Near(f, P(1, 0)));
    EXPECT_EQ(foot_on_seg(P(6, 5), P(0, 0), P(4, 0), &f), 0);
    EXPECT_EQ(foot_on_seg(P(4, -1), P(0, 0), P(4, 0), &f), 2);
    EXPECT_EQ(foot_on_seg(P(4, -1), P(1, 1), P(1, 1), &f), 0);

    EXPECT_EQ(foot_on_arc(P(3, 3), ET_ARC_CCW, P(1, 0), P(0, 1), P(0, 0), &f), 3);
    EXPECT_TRUE(Near(f, P(std::sqrt(0.5), std::sqrt(0.5))));
    EXPECT_EQ(foot_on_arc(P(3, 3), ET_ARC_CW, P(1, 0), P(0, 1), P(0, 0), &f), 0);
    EXPECT_EQ(foot_on_arc(P(3, 0), ET_ARC_CW, P(1, 0), P(0, 1), P(0, 0), &f), 1);
    EXPECT_EQ(foot_on_arc(P(3, 0), ET_ARC_CW, P(1e-9, 0), P(0, 1e-9), P(0, 0), &f), 0);

    DPT x;
    EXPECT_EQ(line_line_cross(LINE_EQ{1, 0, -2}, LINE_EQ{0, 1, 3}, &x), 1);
    EXPECT_TRUE(Near(x, P(2, -3)));
    EXPECT_EQ(line_line_cross(LINE_EQ{1, 1, 0}, LINE_EQ{1, 1 + 5e-9, 3}, &x), 0);
    EXPECT_EQ(line_line_cross2(P(0, 0), P(2, 2), P(0, 2), P(2, 0), &x), 1);
    EXPECT_TRUE(Near(x, P(1, 1)));
    EXPECT_EQ(line_line_cross_pts(P(0, 0), P(0, 0), P(0, 2), P(2, 0), &x), 0);
    EXPECT_EQ(line_line_cross_pts(P(0, 0), P(1, 0), P(0, 2), P(5, 2), &x), 0);
}

// ---------------------------------------------------------------------------
// Classification.

TEST(GeomClassify, OnSegmentAndArc) {
    DPT s = P(0, 0), e = P(10, 0);
    EXPECT_EQ(on_seg(P(5, 0), s, e), 3);
    EXPECT_EQ(on_seg(P(1e-6, 0), s, e), 1);
    EXPECT_EQ(on_seg(P(-9e-6, 0), s, e), 1);
    EXPECT_EQ(on_seg(P(10 - 2e-6, 0), s, e), 2);
    EXPECT_EQ(on_seg(P(11, 0), s, e), 0);
    EXPECT_EQ(on_seg(P(-2e-5, 0), s, e), 0);

    DPT sp = P(1, 0), ep = P(0, 1);
    DPT mid = P(std::sqrt(0.5), std::sqrt(0.5));
    EXPECT_EQ(on_arc(mid, ET_ARC_CCW, sp, ep), 3);
    EXPECT_EQ(on_arc(mid, ET_ARC_CW, sp, ep), 0);
    EXPECT_EQ(on_arc(P(-1, 0), ET_ARC_CW, sp, ep), 3);  // the long way round
    EXPECT_EQ(on_arc(P(0, -1), ET_ARC_CCW, sp, ep), 0);
    EXPECT_EQ(on_arc(P(1, 5e-6), ET_ARC_CW, sp, ep), 1);
    EXPECT_EQ(on_arc(P(5e-6, 1), ET_ARC_CW, sp, ep), 2);
}

// ---------------------------------------------------------------------------
// Arcs.

TEST(GeomArcs, Sweep) {
    DPT o = P(0, 0);
    EXPECT_NEAR(arc_sweep(ET_ARC_CCW, P(1, 0), P(0, 1), o), kPi / 2, 1e-12);
    EXPECT_NEAR(arc_sweep(ET_ARC_CW, P(1, 0), P(0, 1), o), 3 * kPi / 2, 1e-12);
    EXPECT_EQ(arc_sweep(ET_ARC_CCW, P(1, 0), P(1, 0), o), 0.0);
    EXPECT_EQ(arc_sweep(ET_ARC_CW, P(1, 0), P(1, 0), o), 0.0);
    // Ends a hair apart on either side of the zero angle are no full circle.
    EXPECT_EQ(arc_sweep(ET_ARC_CCW, P(1, 1e-12), P(1, -1e-12), o), 0.0);
    EXPECT_EQ(arc_sweep(ET_ARC_CW, P(1, -1e-12), P(1, 1e-12), o), 0.0);
    EXPECT_EQ(arc_sweep(ET_ARC_CCW, P(5e-7, 0), P(0, 5e-7), o), 0.0);    // radius below 1e-6
    EXPECT_EQ(arc_sweep(ET_ARC_CCW, P(1, 0), P(3e-6, 3e-6), o), 0.0);    // end vector below 1e-5
    EXPECT_NEAR(arc_sweep(ET_ARC_CW, P(-1, 0), P(1, 0), o), kPi, 1e-12);
    EXPECT_NEAR(arc_len(ET_ARC_CCW, P(3, 1), P(1, 3), P(1, 1)), kPi, 1e-12);
}

TEST(GeomArcs, MidPointAndTangents) {
    DPT m, t;
    ASSERT_EQ(arc_mid_pt(ET_ARC_CCW, P(2, 0), P(0, 2), P(0, 0), &m, &t), 1);
    EXPECT_TRUE(Near(m, P(std::sqrt(2.0), std::sqrt(2.0)), 1e-12));
    EXPECT_TRUE(Near(t, P(-std::sqrt(0.5), std::sqrt(0.5)), 1e-12));
    ASSERT_EQ(arc_mid_pt(ET_ARC_CW, P(2, 0), P(0, 2), P(0, 0), &m, &t), 1);
    EXPECT_TRUE(Near(m, P(-std::sqrt(2.0), -std::sqrt(2.0)), 1e-12));
    EXPECT_TRUE(Near(t, P(-std::sqrt(0.5), std::sqrt(0.5)), 1e-12));
    ASSERT_EQ(arc_mid_pt(ET_ARC_CCW, P(3, 1), P(3, 1), P(1, 1), &m, nullptr), 1);  // coinciding ends
    EXPECT_TRUE(Near(m, P(-1, 1), 1e-12));
    EXPECT_EQ(arc_mid_pt(ET_ARC_CCW, P(5e-9, 0), P(0, 1), P(0, 0), &m, nullptr), 0);

    EXPECT_EQ(arc_tangent(ET_ARC_CW, P(0, 3), P(0, 0), &t), 1);
    EXPECT_TRUE(Near(t, P(1, 0)));

    ASSERT_EQ(bezier4_mid_pt(P(0, 0), P(0, 4), P(4, 4), P(4, 0), &m, &t), 1);
    EXPECT_TRUE(Near(m, P(2, 3)));
    EXPECT_TRUE(Near(t, P(1, 0)));
}

TEST(GeomArcs, CentreByThreePoints) {
    DPT c;
    EXPECT_EQ(arc_by_3pts(P(1, 0), P(0, 1), P(-1, 0), &c), ET_ARC_CCW);
    EXPECT_TRUE(Near(c, P(0, 0), 1e-12));
    EXPECT_EQ(arc_by_3pts(P(-1, 0), P(5, 1 + 3), P(11, 0), &c), ET_ARC_CW);
    EXPECT_NEAR(pt_dist(c, P(-1, 0)), pt_dist(c, P(5, 4)), 1e-9);
    EXPECT_NEAR(pt_dist(c, P(-1, 0)), pt_dist(c, P(11, 0)), 1e-9);
    EXPECT_EQ(arc_by_3pts(P(0, 0), P(1, 1), P(3, 3), &c), 0);
}

TEST(GeomArcs, CentreBySweep) {
    struct Case {
        double sweep;
        int type;
        DPT centre;
    } cases[] = {
        {kPi / 3, ET_ARC_CCW, P(1, kSqrt3)},
        {-kPi / 3, ET_ARC_CW, P(1, -kSqrt3)},
        {kPi, ET_ARC_CCW, P(1, 0)},
        {-kPi + 5e-7, ET_ARC_CW, P(1, 0)},
        {5 * kPi / 3, ET_ARC_CCW, P(1, -kSqrt3)},  // major arc: centre on the other side
        {-5 * kPi / 3, ET_ARC_CW, P(1, kSqrt3)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sweep);
        DPT c;
        ASSERT_EQ(arc_center_by_sweep(P(0, 0), P(2, 0), k.sweep, &c), k.type);
        EXPECT_TRUE(Near(c, k.centre, 1e-9));
        EXPECT_NEAR(arc_sweep(k.type, P(0, 0), P(2, 0), c), std::fabs(k.sweep), 1e-6);
    }
    DPT c;
    EXPECT_EQ(arc_center_by_sweep(P(0, 0), P(1e-5, 0), 1.0, &c), 0);
    EXPECT_EQ(arc_center_by_sweep(P(0, 0), P(2, 0), 1e-9, &c), 0);
    EXPECT_EQ(arc_center_by_sweep(P(0, 0), P(2, 0), GEOM_2PI, &c), 0);
}

TEST(GeomArcs, CentreFromRadius) {
    DPT c;
    EXPECT_EQ(arc_center_from_radius(ET_ARC_CCW, P(0, 0), P(2, 0), 1, &c), ET_ARC_CCW);
    EXPECT_TRUE(Near(c, P(1, 0), 1e-9));
    EXPECT_EQ(arc_center_from_radius(ET_ARC_CCW, P(0, 0), P(2, 0), 0.9, &c), 0);
    EXPECT_EQ(arc_center_from_radius(ET_ARC_CCW, P(0, 0), P(2, 0), 0, &c), 0);
    EXPECT_EQ(arc_center_from_radius(ET_ARC_CCW, P(0, 0), P(2, 0), 2, &c), ET_ARC_CCW);
    EXPECT_TRUE(Near(c, P(1, kSqrt3), 1e-9));  // minor arc counter-clockwise
    EXPECT_EQ(arc_center_from_radius(ET_ARC_CCW, P(0, 0), P(2, 0), -2, &c), ET_ARC_CCW);
    EXPECT_TRUE(Near(c, P(1, -kSqrt3), 1e-9));  // major arc
    EXPECT_EQ(arc_center_from_radius(ET_ARC_CW, P(0, 0), P(2, 0), 2, &c), ET_ARC_CW);
    EXPECT_TRUE(Near(c, P(1, -kSqrt3), 1e-9));
    EXPECT_LT(arc_sweep(ET_ARC_CW, P(0, 0), P(2, 0), c), kPi);
}

TEST(GeomArcs, Recenter) {
    DPT out{};
    EXPECT_EQ(arc_recenter(ET_ARC_CCW, P(1, 0), P(0, 1.00005), P(0, 0), &out), 0);
    EXPECT_EQ(arc_recenter(ET_ARC_CCW, P(1, 0), P(0, 1.1), P(0, 0), nullptr), -2);

    ASSERT_EQ(arc_recenter(ET_ARC_CCW, P(1, 0), P(0, 1.1), P(0, 0), &out), ET_ARC_CCW);
    EXPECT_NEAR(pt_dist(out, P(1, 0)), 1.05, 1e-9);
    EXPECT_NEAR(pt_dist(out, P(0, 1.1)), 1.05, 1e-9);
    EXPECT_LT(arc_sweep(ET_ARC_CCW, P(1, 0), P(0, 1.1), out), kPi);

    // A major arc keeps its side of the chord.
    ASSERT_EQ(arc_recenter(ET_ARC_CW, P(1, 0), P(0, 1.1), P(0, 0), &out), ET_ARC_CW);
    EXPECT_NEAR(pt_dist(out, P(1, 0)), 1.05, 1e-9);
    EXPECT_GT(arc_sweep(ET_ARC_CW, P(1, 0), P(0, 1.1), out), kPi);

    // Equal radii need nothing; a centre on the chord becomes its midpoint.
    EXPECT_EQ(arc_recenter(ET_ARC_CCW, P(-1, 0), P(1, 0), P(0, 0.9), &out), 0);
    ASSERT_EQ(arc_recenter(ET_ARC_CCW, P(-1, 0), P(1, 0), P(0.5, 0), &out), ET_ARC_CCW);
    EXPECT_TRUE(Near(out, P(0, 0), 1e-6));
}

// ---------------------------------------------------------------------------
// Lengths.

TEST(GeomLengths, SegmentCountsAndCurves) {
    EXPECT_EQ(bezier3_seg_count(P(0, 0), P(2, 0), P(1, 1)), 8);
    EXPECT_EQ(bezier3_seg_count(P(0, 0), P(200, 0), P(100, 0)), 48);
    EXPECT_EQ(bezier4_seg_count(P(0, 0), P(30, 0), P(10, 0), P(20, 0)), 30);
    cfg_divide_len = 0.5;
    EXPECT_EQ(bezier4_seg_count(P(0, 0), P(10.2, 0), P(4, 0), P(8, 0)), 20);
    cfg_divide_len = 1.0;

    // Straight curves measure their chord.
    EXPECT_NEAR(bezier4_length(P(0, 0), P(30, 0), P(10, 0), P(20, 0)), 30.0, 1e-9);
    EXPECT_NEAR(bezier3_length(P(0, 0), P(20, 0), P(10, 0)), 20.0, 1e-9);
    // A cubic quarter circle of radius 10 is about 5 pi long.
    const double k = 0.5522847498 * 10;
    EXPECT_NEAR(bezier4_length(P(10, 0), P(0, 10), P(10, k), P(k, 10)), 5 * kPi, 0.02);
    // The parabola y = x (2 - x), 0..2, is 2.9579 long.  Its flattening is
    // filled from both ends and lies outside the curve, so a coarse one
    // measures more; it approaches the length as the steps grow.
    double coarse = bezier3_length(P(0, 0), P(2, 0), P(1, 2));
    EXPECT_GT(coarse, 2.9579);
    cfg_divide_len = 0.01;
    double fine = bezier3_length(P(0, 0), P(2, 0), P(1, 2));
    EXPECT_LT(fine, coarse);
    EXPECT_NEAR(fine, 2.9579, 0.03);
    cfg_divide_len = 1.0;
}

TEST(GeomLengths, Polyline) {
    EXPECT_EQ(pline_length(nullptr), 0.0);
    SNODE* line = new_line(nullptr, P(0, 0), P(1, 0));
    EXPECT_EQ(pline_length(line), 0.0);
    zfree(line);

    PNODE* p = new_pline_at(nullptr, P(0, 0));
    ASSERT_NE(p, nullptr);
    CREAT_SET_PLINE(p, P(10, 0));
    CREAT_SET_PARC(p, ET_ARC_CCW, P(10, 10), P(10, 5));       // half circle r = 5
    CREAT_SET_PBEZ4(p, P(0, 10), P(7, 10), P(3, 10));        // straight cubic
    CREAT_SET_PBEZ3(p, P(0, 0), P(0, 5));                     // straight quadratic
    EXPECT_NEAR(pline_length(p), 10 + 5 * kPi + 10 + 10, 1e-9);
    free_enode(p);
}

// ---------------------------------------------------------------------------
// Intersections: cases from the bands.

TEST(GeomCross, LineCircleBands) {
    DPT a, b;
    LINE_EQ y1{0, 1, -1};
    EXPECT_EQ(line_circle_cross(y1, P(0, 0), 1, &a, &b), 1);  // tangent
    EXPECT_TRUE(Near(a, P(0, 1)));
    LINE_EQ y_in{0, 1, -(1 - 5e-9)};  // inside by 5e-9: still tangent
    EXPECT_EQ(line_circle_cross(y_in, P(0, 0), 1, &a, &b), 1);
    LINE_EQ y_out{0, 1, -(1 + 9e-7)};  // outside by 9e-7: still tangent
    EXPECT_EQ(line_circle_cross(y_out, P(0, 0), 1, &a, &b), 1);
    LINE_EQ y_far{0, 1, -(1 + 2e-6)};
    EXPECT_EQ(line_circle_cross(y_far, P(0, 0), 1, &a, &b), 0);

    EXPECT_EQ(line_circle_cross(LINE_EQ{0, 1, -3}, P(1, 3), 2, &a, &b), 2);  // horizontal
    EXPECT_TRUE(Near(a, P(3, 3)));
    EXPECT_TRUE(Near(b, P(-1, 3)));
    EXPECT_EQ(line_circle_cross(LINE_EQ{1, 0, -1}, P(1, 3), 2, &a, &b), 2);  // vertical
    EXPECT_TRUE(Near(a, P(1, 5)));
    EXPECT_TRUE(Near(b, P(1, 1)));
    // Steep line x = 0.01 y through the centre of a circle of radius 5.
    EXPECT_EQ(line_circle_cross(LINE_EQ{1, -0.01, 0}, P(0, 0), 5, &a, &b), 2);
    EXPECT_NEAR(pt_dist(a, P(0, 0)), 5, 1e-12);
    EXPECT_NEAR(a.x - 0.01 * a.y, 0, 1e-12);
    EXPECT_NEAR(pt_dist(b, P(0, 0)), 5, 1e-12);
    EXPECT_NEAR(a.y, -b.y, 1e-12);
    EXPECT_EQ(line_circle_cross(LINE_EQ{5e-9, 5e-9, 1}, P(0, 0), 5, &a, &b), 0);
}

// A line cutting a small circle a little inside it (as an offset line meets
// the offset of a tight arc of a letter at a corner that turns less than a
// degree): both crossings lie on the circle and on the line, whether the
// line runs steep, level, upright or slanted, near the origin or far out.
// A line inside by up to a few 1e-5 of a circle of radius 0.002 was taken
// as touching it at the foot of the centre, a point that far off the
// circle.
TEST(GeomCross, LinesCuttingSmallCirclesMeetThemTwice) {
    const struct {
        DPT c;
        double r;
        double inset;  // how far inside the circle the line passes
        DPT dir;       // the line's direction, as joins give it (not of unit length)
    } rows[] = {
        {P(1543.0993063561534, -7.2318524489439797), 0.0018792622448831784, 3.94e-6, P(0.16149529, -0.38059595)},
        {P(0, 0), 0.00188, 2e-5, P(0.35, 0.2)},
        {P(0.25, -0.5), 0.001, 1e-7, P(0.4, 0)},
        {P(0.25, -0.5), 0.001, 1e-7, P(0, -0.3)},
        {P(-3.5, 2), 0.005, 5e-7, P(0.01, 0.45)},
        {P(-1800.5, 950.25), 0.0005, 1e-6, P(0.3, 0.09)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "centre " << r.c.x << ", " << r.c.y << ", radius " << r.r << ", inset "
                                          << r.inset << ", direction " << r.dir.x << ", " << r.dir.y);
        // A point of the line: from the centre along the line's left normal.
        const double len = std::hypot(r.dir.x, r.dir.y);
        const DPT n{-r.dir.y / len, r.dir.x / len};
        const DPT on{r.c.x + (r.r - r.inset) * n.x, r.c.y + (r.r - r.inset) * n.y};
        LINE_EQ l;
        ASSERT_NE(line_eq_dir(on.x, on.y, r.dir.x, r.dir.y, &l), 0);
        DPT a{}, b{};
        const int got = line_circle_cross(l, r.c, r.r, &a, &b);
        EXPECT_EQ(got, 2);
        if (got != 2) continue;
        const double scale = std::max({1.0, std::fabs(r.c.x), std::fabs(r.c.y)});
        for (DPT q : {a, b}) {
            EXPECT_NEAR(pt_dist(q, r.c), r.r, 1e-12 * scale);
            EXPECT_NEAR(pt_line_dist(q, l), 0, 1e-12 * scale);
        }
        EXPECT_GT(pt_dist(a, b), 0);
    }
}

TEST(GeomCross, CircleCircleAndTangents) {
    DPT a, b;
    EXPECT_EQ(circle_circle_cross(P(0, 0), 1, P(5e-9, 0), 1, &a, &b), 0);  // concentric
    EXPECT_EQ(circle_circle_cross(P(0, 0), 1, P(2 + 2e-8, 0), 1, &a, &b), 0);
    EXPECT_EQ(circle_circle_cross(P(0, 0), 1, P(2, 0), 1, &a, &b), 1);
    EXPECT_TRUE(Near(a, P(1, 0), 1e-6));
    EXPECT_EQ(circle_circle_cross(P(0, 0), 3, P(1, 0), 1, &a, &b), 0);  // inside, no touch
    EXPECT_EQ(circle_circle_cross(P(0, 0), 2, P(1, 0), 1, &a, &b), 1);  // internal touch
    EXPECT_TRUE(Near(a, P(2, 0), 1e-6));
    EXPECT_EQ(circle_circle_cross(P(0, 0), 2, P(2, 2), 2, &a, &b), 2);
    EXPECT_TRUE(Near(a, P(0, 2), 1e-9) || Near(b, P(0, 2), 1e-9));
    EXPECT_TRUE(Near(a, P(2, 0), 1e-9) || Near(b, P(2, 0), 1e-9));

    EXPECT_EQ(circle_tangent_pts(P(2, 0), P(0, 0), 1, &a, &b), 2);
    EXPECT_TRUE(Near(a, P(0.5, -kSqrt3 / 2), 1e-12));  // turned left seen from p
    EXPECT_TRUE(Near(b, P(0.5, kSqrt3 / 2), 1e-12));
    EXPECT_EQ(circle_tangent_pts(P(0.5, 0), P(0, 0), 1, &a, &b), 0);
    EXPECT_EQ(circle_tangent_pts(P(0, 1 + 1e-7), P(0, 0), 1, &a, &b), 1);
    EXPECT_TRUE(Near(a, P(0, 1 + 1e-7)));
    EXPECT_EQ(circle_tangent_pts(P(0, 1e-4), P(0, 0), 1e-4, &a, &b), 0);  // r^2 below 1e-6
    EXPECT_EQ(circle_tangent_pts(P(3, 4), P(0, 0), 5e-9, &a, &b), 1);
    EXPECT_TRUE(Near(a, P(0, 0)));
    EXPECT_TRUE(Near(b, P(0, 0)));
}

// A small circle cutting a large one across a short chord (as a tool
// radius offset leaves an arc of a few ten-thousandths beside a wide one):
// the chord's sagitta lies far under the tangency tolerances, yet both
// crossings lie on both circles, not the chord's middle.  Near the origin
// and far out, and two ordinary circles far out.
TEST(GeomCross, CrossingsOfCirclesLieOnBoth) {
    struct Row {
        DPT c1;
        double r1;
        double r2;
        double inset;  // how far the small circle's centre lies inside the large one's
        int n;
    } rows[] = {
        {P(-1.02, -9.68), 0.266064, 1.74659e-4, 1.44e-4, 2},
        {P(1500.25, -1800.75), 0.266064, 1.74659e-4, 1.44e-4, 2},
        {P(0.5, 0.25), 0.3, 5e-5, 4.5e-5, 2},
        {P(1789.5, 1501.125), 0.3, 0.25, 0.1, 2},
    };
    for (const Row& r : rows) {
        // The small circle's centre: inside the large circle by inset, the
        // chord across it at right angles to the line of centres.
        const double t = 0.7;
        const DPT c2{r.c1.x + (r.r1 - r.inset) * std::cos(t), r.c1.y + (r.r1 - r.inset) * std::sin(t)};
        DPT a{}, b{};
        const int n = circle_circle_cross(r.c1, r.r1, c2, r.r2, &a, &b);
        const double scale = std::max({1.0, std::fabs(r.c1.x), std::fabs(r.c1.y)});
        ASSERT_EQ(n, r.n) << r.c1.x << ", " << r.c1.y << " r " << r.r2;
        for (DPT q : {a, b}) {
            EXPECT_NEAR(pt_dist(q, r.c1), r.r1, 1e-10 * scale) << r.c1.x << ", " << r.c1.y << " r " << r.r2;
            EXPECT_NEAR(pt_dist(q, c2), r.r2, 1e-10 * scale) << r.c1.x << ", " << r.c1.y << " r " << r.r2;
        }
        EXPECT_GT(pt_dist(a, b), 0) << r.c1.x << ", " << r.c1.y << " r " << r.r2;
    }
}

TEST(GeomCross, SegmentsAndArcs) {
    DPT x, y;
    EXPECT_EQ(seg_seg_cross(P(0, 0), P(1, 0), P(1, 0), P(2, 0), &x), 1);
    EXPECT_TRUE(Near(x, P(1, 0)));
    EXPECT_EQ(seg_seg_cross(P(0, 0), P(2, 0), P(1, 0), P(3, 0), &x), 0);
    EXPECT_EQ(seg_seg_cross(P(1, 0), P(2, 0), P(0, 0), P(1, 0), &x), 1);  // s1 = e2
    EXPECT_TRUE(Near(x, P(1, 0)));
    EXPECT_EQ(seg_seg_cross(P(1, 0), P(2, 0), P(3, 0), P(1, 0), &x), 0);  // s1 = e2, overlapping
    EXPECT_EQ(seg_seg_cross(P(1, 0), P(2, 0), P(1, 0), P(0, 0), &x), 1);  // s1 = s2, away
    EXPECT_EQ(seg_seg_cross(P(1, 0), P(2, 0), P(1, 0), P(3, 0), &x), 0);  // s1 = s2, overlapping
    EXPECT_EQ(seg_seg_cross(P(0, 0), P(1, 0), P(1, 0), P(0.5, 0), &x), 0);  // e1 = s2, back over
    EXPECT_EQ(seg_seg_cross(P(0, 0), P(1, 0), P(2, 0), P(1, 0), &x), 1);  // e1 = e2, away
    EXPECT_TRUE(Near(x, P(1, 0)));
    EXPECT_EQ(seg_seg_cross(P(0, 0), P(1, 0), P(0, 1), P(1, 1), &x), 0);  // parallel apart
    EXPECT_EQ(seg_seg_cross(P(0, 0), P(2, 2), P(0, 2), P(2, 0), &x), 1);
    EXPECT_TRUE(Near(x, P(1, 1)));
    EXPECT_EQ(seg_seg_cross(P(0, 0), P(2, 2), P(0, 2), P(0.9, 1.1), &x), 0);
    EXPECT_EQ(seg_seg_cross(P(0, 0), P(0, 0), P(0, 2), P(2, 0), &x), 0);

    EXPECT_EQ(line_seg_cross(LINE_EQ{1, 0, -1}, P(0, 0), P(3, 3), &x), 1);
    EXPECT_TRUE(Near(x, P(1, 1)));
    EXPECT_EQ(line_seg_cross(LINE_EQ{1, 0, -4}, P(0, 0), P(3, 3), &x), 0);

    // Unit quarter arc from (1, 0) to (0, 1), counter-clockwise.
    DPT sp = P(1, 0), ep = P(0, 1), o = P(0, 0);
    EXPECT_EQ(seg_arc_cross(P(0, 0), P(2, 2), ET_ARC_CCW, sp, ep, o, &x, &y), 1);
    EXPECT_TRUE(Near(x, P(std::sqrt(0.5), std::sqrt(0.5)), 1e-12));
    EXPECT_EQ(seg_arc_cross(P(0, 0), P(2, 2), ET_ARC_CW, sp, ep, o, &x, &y), 0);
    EXPECT_EQ(seg_arc_cross(P(-2, 0), P(2, 0), ET_ARC_CW, sp, ep, o, &x, &y), 2);  // both on the long arc
    EXPECT_EQ(line_arc_cross(LINE_EQ{1, -1, 0}, ET_ARC_CCW, sp, ep, o, &x, &y), 1);
    EXPECT_TRUE(Near(x, P(std::sqrt(0.5), std::sqrt(0.5)), 1e-12));
    EXPECT_EQ(seg_circle_cross(P(0, 0), P(0, 5), P(0, 2), 1, &x, &y), 2);
    EXPECT_EQ(seg_circle_cross(P(0, 0), P(0, 2), P(0, 2), 1, &x, &y), 1);
    EXPECT_TRUE(Near(x, P(0, 1)));
    EXPECT_EQ(arc_circle_cross(ET_ARC_CCW, sp, ep, o, P(1, 1), 1, &x, &y), 2);  // meets at both ends
    EXPECT_EQ(arc_circle_cross(ET_ARC_CCW, P(1e-11, 0), P(0, 1e-11), o, P(1, 1), 1, &x, &y), 0);
    EXPECT_EQ(arc_arc_cross(ET_ARC_CCW, sp, ep, o, ET_ARC_CCW, P(1, 2), P(0, 1), P(1, 1), &x, &y), 1);
    EXPECT_TRUE(Near(x, P(0, 1), 1e-9));
}

// ---------------------------------------------------------------------------
// Randomized cross-check of the intersections against dense sampling.

enum class Kind { Line, Seg, Circle, Arc };

struct Prim {
    Kind kind;
    DPT a, b;      // line points or segment ends
    DPT c;         // circle or arc centre
    double r = 0;  // radius
    int type = 0;  // arc direction
    double start = 0, sweep = 0;
};

DPT prim_at(const Prim& p, double s) {
    switch (p.kind) {
    case Kind::Line: {
        DPT u;
        unit_dir(p.a, p.b, &u);
        double t = -40 + 80 * s;
        return P(p.a.x + t * u.x, p.a.y + t * u.y);
    }
    case Kind::Seg: return P(p.a.x + s * (p.b.x - p.a.x), p.a.y + s * (p.b.y - p.a.y));
    case Kind::Circle: return P(p.c.x + p.r * std::cos(GEOM_2PI * s), p.c.y + p.r * std::sin(GEOM_2PI * s));
    case Kind::Arc: {
        double a = p.start + (p.type == ET_ARC_CCW ? 1 : -1) * p.sweep * s;
        return P(p.c.x + p.r * std::cos(a), p.c.y + p.r * std::sin(a));
    }
    }
    return P(0, 0);
}

// Signed distance from the carrier line or circle.
double carrier(const Prim& p, DPT x) {
    if (p.kind == Kind::Line || p.kind == Kind::Seg) {
        LINE_EQ l;
        line_eq(p.a, p.b, &l);
        return (l.a * x.x + l.b * x.y + l.c) / std::hypot(l.a, l.b);
    }
    return pt_dist(x, p.c) - p.r;
}

// Is x (on the carrier) inside the primitive by at least margin (a negative
// margin lets it lie that far beyond the ends)?
bool inside(const Prim& p, DPT x, double margin) {
    if (p.kind == Kind::Seg) {
        double len = pt_dist(p.a, p.b);
        double t = ((x.x - p.a.x) * (p.b.x - p.a.x) + (x.y - p.a.y) * (p.b.y - p.a.y)) / len;
        return t >= margin && t <= len - margin;
    }
    if (p.kind == Kind::Arc) {
        double a = std::atan2(x.y - p.c.y, x.x - p.c.x) - p.start;
        if (p.type == ET_ARC_CW) a = -a;
        a = std::fmod(a, GEOM_2PI);
        if (a < 0) a += GEOM_2PI;
        double m = margin / p.r;
        if (m < 0 && a > GEOM_2PI + m) a -= GEOM_2PI;  // just before the start
        return a >= m && a <= p.sweep - m;
    }
    return true;
}

// Sine of the angle at which a crosses b's carrier at x.
double crossing_sine(const Prim& a, const Prim& b, DPT x) {
    auto tangent = [&](const Prim& p) {
        DPT u;
        if (p.kind == Kind::Line || p.kind == Kind::Seg)
            unit_dir(p.a, p.b, &u);
        else
            unit_vec(-(x.y - p.c.y), x.x - p.c.x, &u);
        return u;
    };
    DPT ta = tangent(a), tb = tangent(b);
    return std::fabs(ta.x * tb.y - ta.y * tb.x);
}

int intersect(const Prim& a, const Prim& b, DPT* o1, DPT* o2) {
    LINE_EQ l;
    if (a.kind == Kind::Line) line_eq(a.a, a.b, &l);
    switch (b.kind) {
    case Kind::Seg:
        if (a.kind == Kind::Line) return line_seg_cross(l, b.a, b.b, o1);
        return seg_seg_cross(a.a, a.b, b.a, b.b, o1);
    case Kind::Circle:
        if (a.kind == Kind::Line) return line_circle_cross(l, b.c, b.r, o1, o2);
        if (a.kind == Kind::Seg) return seg_circle_cross(a.a, a.b, b.c, b.r, o1, o2);
        if (a.kind == Kind::Circle) return circle_circle_cross(a.c, a.r, b.c, b.r, o1, o2);
        return arc_circle_cross(a.type, a.a, a.b, a.c, b.c, b.r, o1, o2);
    case Kind::Arc:
        if (a.kind == Kind::Line) return line_arc_cross(l, b.type, b.a, b.b, b.c, o1, o2);
        if (a.kind == Kind::Seg) return seg_arc_cross(a.a, a.b, b.type, b.a, b.b, b.c, o1, o2);
        return arc_arc_cross(a.type, a.a, a.b, a.c, b.type, b.a, b.b, b.c, o1, o2);
    default: return -1;
    }
}

Prim random_prim(Kind k, std::mt19937& rng) {
    std::uniform_real_distribution<double> xy(-10, 10), rad(0.5, 8), ang(0, GEOM_2PI), sw(0.2, GEOM_2PI - 0.2);
    Prim p;
    p.kind = k;
    if (k == Kind::Line || k == Kind::Seg) {
        do {
            p.a = P(xy(rng), xy(rng));
            p.b = P(xy(rng), xy(rng));
        } while (pt_dist(p.a, p.b) < 0.5);
        // Every tenth line is axis-parallel to reach the special branches.
        // Some lines are horizontal or steep to reach the special branches.
        int special = std::uniform_int_distribution<int>(0, 9)(rng);
        if (special == 0) p.b.y = p.a.y + (p.b.y > p.a.y ? 1e-12 : 0.0);
        if (special == 1) p.b.x = p.a.x + 1e-3 * (p.b.y - p.a.y);
        return p;
    }
    p.c = P(xy(rng) * 0.5, xy(rng) * 0.5);
    p.r = rad(rng);
    if (k == Kind::Arc) {
        p.type = std::uniform_int_distribution<int>(0, 1)(rng) ? ET_ARC_CCW : ET_ARC_CW;
        p.start = ang(rng);
        p.sweep = sw(rng);
        p.a = prim_at(p, 0);
        p.b = prim_at(p, 1);
    }
    return p;
}

void cross_check(Kind ka, Kind kb, int trials, unsigned seed) {
    std::mt19937 rng(seed);
    int found = 0;
    for (int trial = 0; trial < trials; trial++) {
        Prim a = random_prim(ka, rng), b = random_prim(kb, rng);
        DPT out[2];
        int n = intersect(a, b, &out[0], &out[1]);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 2);
        // Every reported point lies on both primitives.
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " point " << i);
            EXPECT_LE(std::fabs(carrier(a, out[i])), 1e-6);
            EXPECT_LE(std::fabs(carrier(b, out[i])), 1e-6);
            EXPECT_TRUE(inside(a, out[i], -1.1e-5));
            EXPECT_TRUE(inside(b, out[i], -1.1e-5));
        }
        // Every clear crossing found by sampling a against b is reported.
        const int steps = 2000;
        DPT prev = prim_at(a, 0);
        double fprev = carrier(b, prev);
        for (int i = 1; i <= steps; i++) {
            DPT cur = prim_at(a, double(i) / steps);
            double fcur = carrier(b, cur);
            if ((fprev < 0) != (fcur < 0)) {
                double lo = double(i - 1) / steps, hi = double(i) / steps;
                for (int k = 0; k < 60; k++) {
                    double mid = (lo + hi) / 2;
                    if ((carrier(b, prim_at(a, mid)) < 0) == (fprev < 0))
                        lo = mid;
                    else
                        hi = mid;
                }
                DPT x = prim_at(a, lo);
                if (inside(a, x, 1e-4) && inside(b, x, 1e-4) && crossing_sine(a, b, x) > 0.01) {
                    found++;
                    bool matched = false;
                    for (int j = 0; j < n; j++) matched |= pt_dist(out[j], x) < 1e-6;
                    EXPECT_TRUE(matched) << "trial " << trial << ": missed (" << x.x << ", " << x.y << "), "
                                         << n << " reported";
                }
            }
            prev = cur;
            fprev = fcur;
        }
    }
    EXPECT_GT(found, trials / 8);  // the check really met crossings
}

TEST(GeomCrossRandom, LineLine) {
    cross_check(Kind::Seg, Kind::Seg, 400, 11);
    cross_check(Kind::Line, Kind::Seg, 400, 12);
}
TEST(GeomCrossRandom, LineCircle) {
    cross_check(Kind::Line, Kind::Circle, 400, 21);
    cross_check(Kind::Seg, Kind::Circle, 400, 22);
}
TEST(GeomCrossRandom, LineArc) {
    cross_check(Kind::Line, Kind::Arc, 400, 31);
    cross_check(Kind::Seg, Kind::Arc, 400, 32);
}
TEST(GeomCrossRandom, CircleCircle) { cross_check(Kind::Circle, Kind::Circle, 400, 41); }
TEST(GeomCrossRandom, ArcCircleAndArcArc) {
    cross_check(Kind::Arc, Kind::Circle, 400, 51);
    cross_check(Kind::Arc, Kind::Arc, 400, 52);
}

// ---------------------------------------------------------------------------
// Pen width.

int fake_dev_len(double mm) { return static_cast<int>(std::floor(mm / 0.1 + 0.000005 + 0.50005)); }

struct DevLenFake {
    DevLenFake() { set_world_to_dev_len_fn(&fake_dev_len); }
    ~DevLenFake() { set_world_to_dev_len_fn(nullptr); }
};

TEST(GeomPenWidth, ResolvesByBand) {
    DevLenFake fake;  // 0.1 mm per device unit
    width_table.SetDefault(0.35);
    int layer = layer_table.AddFull("W", 0, 7, 0, 0.5, 0);
    ASSERT_GE(layer, 0);

    SNODE* e = new_line(nullptr, P(0, 0), P(1, 0));
    ASSERT_NE(e, nullptr);
    e->layer = static_cast<uint8_t>(layer);
    struct Case {
        float width;
        double mm;
        int dev;
    } cases[] = {
        {-5.0f, 0.35, 4},   // default width
        {-3.0f, 0.35, 4},
        {-2.0f, 0.0, 1},    // no width: at least one unit
        {-1.0f, 0.5, 5},    // by layer
        {0.25f, 0.25, 3},   // own width
        {0.0f, 0.0, 1},
        {500.0f, 500.0, 2048},
        {-0.5f, -0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        e->width = c.width;
        double mm = -99;
        EXPECT_EQ(ent_pen_width(e, &mm), c.dev);
        EXPECT_NEAR(mm, c.mm, 1e-6);
        EXPECT_EQ(ent_pen_width(e, nullptr), c.dev);
    }
    e->layer = 250;  // unknown layer: width 0
    e->width = -1.0f;
    double mm = -1;
    EXPECT_EQ(ent_pen_width(e, &mm), 1);
    EXPECT_EQ(mm, 0.0);
    zfree(e);

    mm = 7;
    EXPECT_EQ(ent_pen_width(nullptr, &mm), 0);
    EXPECT_EQ(mm, 0.0);
}

TEST(GeomPenWidth, DefaultConversionIsOneMillimetrePerUnit) {
    EXPECT_EQ(geom_world_to_dev_len(2.4), 2);
    EXPECT_EQ(geom_world_to_dev_len(2.49995), 3);
    EXPECT_EQ(geom_world_to_dev_len(1e12), 2147483647);
}

}  // namespace
