#include "core/curvefit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/msgbox.h"

namespace {

using Cubic = std::array<DPT, 4>;

int collect(int kind, const DPT* pts, void* param) {
    EXPECT_EQ(kind, 3);
    auto* v = static_cast<std::vector<Cubic>*>(param);
    v->push_back({pts[0], pts[1], pts[2], pts[3]});
    return 1;
}

std::vector<Cubic> fit(const std::vector<DPT>& pts, double error) {
    std::vector<Cubic> out;
    int n = fit_bezier_points(pts.data(), static_cast<int>(pts.size()), error, collect, &out);
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

double dist(DPT a, DPT b) { return std::hypot(a.x - b.x, a.y - b.y); }

DPT cubic_at(const Cubic& c, double t) { return fit_bezier_eval(3, c.data(), t); }

// Distance of p from the nearest of the cubics, by dense sampling refined
// with a local ternary search.  Cubics whose control box lies farther than
// `near` from p are skipped (a cubic lies inside its control box).
double dist_to_curves(const std::vector<Cubic>& cs, DPT p, double near) {
    double best = 1e300;
    for (const Cubic& c : cs) {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const DPT& q : c) {
            x0 = std::min(x0, q.x);
            y0 = std::min(y0, q.y);
            x1 = std::max(x1, q.x);
            y1 = std::max(y1, q.y);
        }
        if (p.x < x0 - near || p.x > x1 + near || p.y < y0 - near || p.y > y1 + near) continue;
        const int n = 400;
        int bi = 0;
        double bd = 1e300;
        for (int i = 0; i <= n; ++i) {
            double d = dist(cubic_at(c, double(i) / n), p);
            if (d < bd) bd = d, bi = i;
        }
        double lo = std::max(0.0, double(bi - 1) / n), hi = std::min(1.0, double(bi + 1) / n);
        for (int k = 0; k < 60; ++k) {
            double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            if (dist(cubic_at(c, m1), p) < dist(cubic_at(c, m2), p)) hi = m2; else lo = m1;
        }
        best = std::min({best, bd, dist(cubic_at(c, (lo + hi) / 2), p)});
    }
    return best;
}

bool finite(const Cubic& c) {
    for (const DPT& p : c)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// Every cubic is finite, the chain starts at the first point, ends at the
// last and is continuous; every point lies within the error of the curves.
void expect_good_fit(const std::vector<DPT>& pts, const std::vector<Cubic>& cs, double error) {
    ASSERT_FALSE(cs.empty());
    for (const Cubic& c : cs) ASSERT_TRUE(finite(c));
    EXPECT_EQ(dist(cs.front()[0], pts.front()), 0.0);
    EXPECT_EQ(dist(cs.back()[3], pts.back()), 0.0);
    for (size_t i = 1; i < cs.size(); ++i) EXPECT_EQ(dist(cs[i][0], cs[i - 1][3]), 0.0) << "gap before cubic " << i;
    const double limit = std::sqrt(error) * 1.001 + 1e-9;
    for (size_t i = 0; i < pts.size(); ++i)
        EXPECT_LE(dist_to_curves(cs, pts[i], 2 * limit), limit) << "point " << i;
}

std::vector<DPT> sample_cubic(const Cubic& c, int n) {
    std::vector<DPT> v;
    for (int i = 0; i < n; ++i) v.push_back(cubic_at(c, double(i) / (n - 1)));
    return v;
}

std::vector<DPT> sample_arc(DPT centre, double r, double a0, double a1, int n) {
    std::vector<DPT> v;
    for (int i = 0; i < n; ++i) {
        double a = a0 + (a1 - a0) * i / (n - 1);
        v.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    return v;
}

double cross(DPT a, DPT b) { return a.x * b.y - a.y * b.x; }
DPT sub(DPT a, DPT b) { return {a.x - b.x, a.y - b.y}; }

TEST(CurveFit, TooFewPointsGiveNothing) {
    std::vector<Cubic> out;
    DPT p{1, 2};
    EXPECT_EQ(fit_bezier_points(&p, 1, 1.0, collect, &out), 0);
    EXPECT_EQ(fit_bezier_points(&p, 0, 1.0, collect, &out), 0);
    EXPECT_EQ(fit_bezier_points(nullptr, 5, 1.0, collect, &out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(CurveFit, TwoPointsGiveThirdOfChordAlongTangents) {
    auto cs = fit({{0, 0}, {9, 12}}, 0.01);
    ASSERT_EQ(cs.size(), 1u);
    // Chord 15: the inner points lie 5 along (0.6, 0.8) from each end.
    EXPECT_NEAR(cs[0][1].x, 3.0, 1e-12);
    EXPECT_NEAR(cs[0][1].y, 4.0, 1e-12);
    EXPECT_NEAR(cs[0][2].x, 9 - 3.0, 1e-12);
    EXPECT_NEAR(cs[0][2].y, 12 - 4.0, 1e-12);
}

TEST(CurveFit, StraightLineIsOneCubic) {
    std::vector<DPT> pts;
    for (int i = 0; i <= 40; ++i) pts.push_back({1.0 + 2.5 * i, -3.0 + 1.25 * i});
    auto cs = fit(pts, 0.01);
    EXPECT_EQ(cs.size(), 1u);
    expect_good_fit(pts, cs, 0.01);
}

// Chains sampled from known shapes stay within the error, at several errors.
TEST(CurveFit, SampledShapesStayWithinError) {
    struct Case {
        const char* name;
        std::vector<DPT> pts;
        double error;
    };
    const Cubic s_curve{DPT{0, 0}, DPT{30, 60}, DPT{70, -60}, DPT{100, 0}};
    const Case cases[] = {
        {"s-curve coarse", sample_cubic(s_curve, 60), 0.5},
        {"s-curve fine", sample_cubic(s_curve, 60), 1e-4},
        {"arc 120 deg", sample_arc({5, 5}, 20, 0.3, 0.3 + 2.0944, 50), 0.01},
        {"circle", sample_arc({0, 0}, 10, 0, 2 * M_PI, 181), 0.001},
        {"circle tight", sample_arc({0, 0}, 10, 0, 2 * M_PI, 181), 1e-8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cs = fit(c.pts, c.error);
        expect_good_fit(c.pts, cs, c.error);
    }
}

// The improvement passes run only while the first error is below the square
// of the error limit; above it the range is split at once.  The samples of
// this cubic, scaled by k, have a first error of about 1.43 k^2 and of about
// 0.147 k^2 after one pass.
TEST(CurveFit, ImprovementPassesRunBelowSquaredError) {
    struct Case {
        double scale;
        double error;
        size_t cubics;
    };
    const Case cases[] = {
        {3.0, 4.0, 1},  // first error 12.8 < 16: one pass gives 1.3
        {5.0, 4.0, 0},  // first error 35.7 >= 16: split at once (0 = more than one)
        {5.0, 6.0, 1},  // first error 35.7 < 36: one pass gives 3.7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const double k = c.scale;
        const Cubic cubic{DPT{0, 0}, DPT{10 * k, 20 * k}, DPT{30 * k, 20 * k}, DPT{40 * k, 0}};
        auto pts = sample_cubic(cubic, 30);
        auto cs = fit(pts, c.error);
        if (c.cubics) {
            EXPECT_EQ(cs.size(), c.cubics);
        } else {
            EXPECT_GT(cs.size(), 1u);
        }
        expect_good_fit(pts, cs, c.error);
    }
}

TEST(CurveFit, SharpCornerSplitsWithOneSidedTangents) {
    // Out along x, then back at 150 degrees: a turn well above 90 degrees.
    std::vector<DPT> pts;
    for (int i = 0; i <= 20; ++i) pts.push_back({double(i), 0.0});
    const double a = M_PI * 150 / 180;
    for (int i = 1; i <= 20; ++i) pts.push_back({20 + i * std::cos(a), i * std::sin(a)});
    auto cs = fit(pts, 0.001);
    expect_good_fit(pts, cs, 0.001);
    // Some cubic ends at the corner, with its end leg along the incoming
    // side and the next start leg along the outgoing side.
    size_t k = 0;
    while (k < cs.size() && dist(cs[k][3], pts[20]) > 1e-12) ++k;
    ASSERT_LT(k + 1, cs.size());
    DPT in = sub(cs[k][2], cs[k][3]);
    DPT out = sub(cs[k + 1][1], cs[k + 1][0]);
    EXPECT_NEAR(in.y, 0.0, 1e-9);
    EXPECT_LT(in.x, 0.0);
    EXPECT_NEAR(std::atan2(out.y, out.x), a, 1e-9);
}

TEST(CurveFit, GentleBendSplitsWithCommonTangent) {
    // A long arc with a tight error needs splits; every join is smooth.
    auto pts = sample_arc({0, 0}, 50, 0, 1.5 * M_PI, 300);
    auto cs = fit(pts, 1e-6);
    expect_good_fit(pts, cs, 1e-6);
    ASSERT_GT(cs.size(), 1u);
    for (size_t i = 1; i < cs.size(); ++i) {
        DPT in = sub(cs[i - 1][3], cs[i - 1][2]);
        DPT out = sub(cs[i][1], cs[i][0]);
        double s = cross(in, out) / (std::hypot(in.x, in.y) * std::hypot(out.x, out.y));
        EXPECT_NEAR(s, 0.0, 1e-9) << "join " << i;
        EXPECT_GT(in.x * out.x + in.y * out.y, 0.0) << "join " << i;
    }
}

TEST(CurveFit, ChainLongerThanThousandPoints) {
    // A wavy spiral of 5000 points, fitted as one range.
    std::vector<DPT> pts;
    for (int i = 0; i < 5000; ++i) {
        double t = i * 0.01;
        double r = 10 + t + 0.5 * std::sin(7 * t);
        pts.push_back({r * std::cos(t), r * std::sin(t)});
    }
    auto cs = fit(pts, 0.01);
    expect_good_fit(pts, cs, 0.01);
}

TEST(CurveFit, CoincidentPointsGiveNoNaN) {
    std::vector<DPT> same(50, DPT{3, 4});
    EXPECT_TRUE(fit(same, 0.1).empty());
    EXPECT_TRUE(fit({{1, 1}, {1, 1}}, 0.1).empty());

    // Every point doubled, and runs of repeats at the ends and in the middle.
    std::vector<DPT> pts;
    for (DPT p : sample_arc({0, 0}, 10, 0, M_PI, 40)) pts.insert(pts.end(), 2, p);
    pts.insert(pts.begin(), 5, pts.front());
    pts.insert(pts.begin() + 40, 7, pts[40]);
    pts.insert(pts.end(), 5, pts.back());
    auto cs = fit(pts, 0.001);
    expect_good_fit(pts, cs, 0.001);
}

TEST(CurveFit, ClosedLoopStartingAndEndingAtOnePoint) {
    auto pts = sample_arc({0, 0}, 10, 0, 2 * M_PI, 100);
    pts.back() = pts.front();
    auto cs = fit(pts, 0.01);
    expect_good_fit(pts, cs, 0.01);
}

TEST(CurveFit, LeastSquaresFallsBackToThirdOfChord) {
    // Three points far off the chord: alpha would be 1.3 or more.
    const DPT pts[] = {{0, 0}, {50, 40}, {100, 0}};
    double u[3];
    EXPECT_NEAR(fit_bezier_chord_params(pts, 0, 2, u), 2 * std::hypot(50, 40), 1e-9);
    EXPECT_DOUBLE_EQ(u[1], 0.5);
    DPT bez[4];
    const double h = std::sqrt(0.5);
    fit_bezier_generate(pts, 0, 2, u, DPT{h, h}, DPT{-h, h}, bez);
    const double third = 100.0 / 3;
    EXPECT_NEAR(bez[1].x, third * h, 1e-9);
    EXPECT_NEAR(bez[1].y, third * h, 1e-9);
    EXPECT_NEAR(bez[2].x, 100 - third * h, 1e-9);
    EXPECT_NEAR(bez[2].y, third * h, 1e-9);

    // Four points allow a large alpha.
    const DPT four[] = {{0, 0}, {30, 40}, {70, 40}, {100, 0}};
    double u4[4];
    fit_bezier_chord_params(four, 0, 3, u4);
    fit_bezier_generate(four, 0, 3, u4, DPT{0.6, 0.8}, DPT{-0.6, 0.8}, bez);
    EXPECT_GT(dist(bez[1], four[0]), 40.0);
}

TEST(CurveFit, NewtonStepImprovesAndSurvivesZeroDenominator) {
    const DPT bez[4] = {{0, 0}, {10, 20}, {30, 20}, {40, 0}};
    DPT p = fit_bezier_eval(3, bez, 0.4);
    double u = fit_bezier_newton(bez, p, 0.45);
    EXPECT_LT(std::fabs(u - 0.4), 0.05 / 4);

    const DPT flat[4] = {{2, 2}, {2, 2}, {2, 2}, {2, 2}};
    EXPECT_EQ(fit_bezier_newton(flat, DPT{5, 5}, 0.3), 0.3);
}

TEST(CurveFit, MaxErrorTiesGoToLaterPoint) {
    const DPT pts[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
    const DPT line[4] = {{0, 0}, {4.0 / 3, 0}, {8.0 / 3, 0}, {4, 0}};
    double u[5] = {0, 0.25, 0.5, 0.75, 1};
    int split = -1;
    double e = fit_bezier_max_error(pts, 0, 4, line, u, &split);
    EXPECT_NEAR(e, 1.0, 1e-12);
    EXPECT_EQ(split, 3);
    EXPECT_EQ(fit_bezier_max_error(pts, 0, 1, line, u, &split), 0.0);
    EXPECT_EQ(split, 1);
}

TEST(CurveFit, TangentsOfCoincidentPointsStayZero) {
    const DPT pts[] = {{1, 1}, {1, 1}, {4, 5}};
    DPT t = fit_bezier_left_tangent(pts, 0);
    EXPECT_EQ(t.x, 0.0);
    EXPECT_EQ(t.y, 0.0);
    t = fit_bezier_right_tangent(pts, 2);
    EXPECT_NEAR(t.x, -0.6, 1e-12);
    EXPECT_NEAR(t.y, -0.8, 1e-12);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

}  // namespace
