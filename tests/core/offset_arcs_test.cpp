// Offsets of outlines with arcs measured by their distance to the outline:
// with corner arcs on, every point of a sound offset lies exactly the
// distance from the outline (it is the level line of the distance), no
// point of the outline comes closer than the distance to it, and the region
// it bounds is the offset region.  Arcs meeting short lines, arcs offset
// inwards past their radius and random bulged outlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/offset.h"
#include "core/offset_join.h"
#include "tests/core/offset_oracle.h"
#include "tests/core/shapes_for_tests.h"
#include "tests/support/geom_oracle.h"

namespace {

using shapes::Vtx;

// Signed area of the outline (counter-clockwise positive).
double outline_area(const std::vector<Vtx>& v) {
    PNODE* p = shapes::bulged(v);
    double a = oracle::signed_area(oracle::boundary_of(p));
    free_enode(p);
    return a;
}

// The side that grows the shape (outward) or shrinks it.
int side_for(const std::vector<Vtx>& v, bool outward) {
    bool ccw = outline_area(v) > 0;
    // Side 1 (left) is the inside of a counter-clockwise outline.
    return (ccw == outward) ? OFT_RIGHT : OFT_LEFT;
}

struct Measured {
    int pieces = 0;
    double nearest = 1e300;   // of the result's points to the outline
    double farthest = 0;      // likewise
    double src_nearest = 1e300;  // of the outline's points to the result
    double area = 0;          // signed, of the result's loops
    bool closed = false;
};

Measured measure(const std::vector<Vtx>& shape, const EHEAD& out, double d) {
    Measured m;
    PNODE* p = shapes::bulged(shape);
    oracle::Boundary src = oracle::boundary_of(p);
    free_enode(p);
    oracle::Boundary res = oracle::boundary_of(out);
    m.pieces = static_cast<int>(res.size());
    if (res.empty()) return m;
    double step = std::min(0.05, d / 16);
    oracle::Distance to_src(src);
    for (DPT q : oracle::densify(res, step)) {
        double t = to_src(q);
        m.nearest = std::min(m.nearest, t);
        m.farthest = std::max(m.farthest, t);
    }
    oracle::Distance to_res(res);
    m.src_nearest = to_res.min_over(oracle::densify(src, step));
    m.area = oracle::signed_area(res);
    oracle::loops_of(res, 1e-6, &m.closed);
    return m;
}

::testing::AssertionResult at_distance(const std::vector<Vtx>& shape, int side, double d, const EHEAD& out,
                                       bool exact) {
    Measured m = measure(shape, out, d);
    const double tol = 1e-6 * std::max(1.0, d);
    if (m.pieces == 0) return ::testing::AssertionFailure() << "nothing came back";
    if (!m.closed) return ::testing::AssertionFailure() << "an open loop";
    if (m.nearest < d - tol) return ::testing::AssertionFailure() << "a point of the result lies " << m.nearest / d << " d from the outline";
    if (m.src_nearest < d - tol)
        return ::testing::AssertionFailure() << "a point of the outline lies " << m.src_nearest / d << " d from the result";
    // Sharp corners below 5 degrees of turn reach a little beyond d.
    if (exact && m.farthest > d * (1 + 1e-3) + tol)
        return ::testing::AssertionFailure() << "a point of the result lies " << m.farthest / d << " d from the outline";
    // The loops turn as the outline does, and outwards enclose more.
    double src_area = outline_area(shape);
    bool grows = (src_area > 0) == (side == OFT_RIGHT);
    if ((m.area > 0) != (src_area > 0)) return ::testing::AssertionFailure() << "the result turns against the outline";
    if (grows != (std::fabs(m.area) > std::fabs(src_area)))
        return ::testing::AssertionFailure() << "area " << m.area << " against the outline's " << src_area;
    return ::testing::AssertionSuccess();
}

struct Fixed {
    const char* name;
    std::vector<Vtx> shape;
    bool outward;
    double d;
    double area;  // the result's area when known (0: not checked)
};

// A rectangle with corner arcs of radius r, counter-clockwise.
std::vector<Vtx> rounded_rect(double w, double h, double r) {
    const double b = std::tan(shapes::kPi / 8);  // a quarter turn
    return {{r, 0, 0},     {w - r, 0, b}, {w, r, 0},     {w, h - r, b},
            {w - r, h, 0}, {r, h, b},     {0, h - r, 0}, {0, r, b}};
}

std::vector<Fixed> fixed_cases() {
    return {
        // A short line into an arc: the outward join took the far crossing
        // of the line with the arc's offset circle and cut across the arc.
        {"short line into an arc", {{-0.32, 0.25, 0}, {-0.38, 0.29, 0.42}, {-4.42, 2.43, 0}}, true, 1.0, 0},
        // Inwards past the corner radius the corners are sharp: a 34 x 24
        // rectangle, not one with its corners cut off.
        {"pocket of 40 x 30 with corners of 2, tool radius 3", rounded_rect(40, 30, 2), false, 3.0, 34.0 * 24.0},
        {"hole of 5 x 3 with corners of 0.23, tool radius 0.5", rounded_rect(5, 3, 0.23), false, 0.5, 4.0 * 2.0},
        {"corners of 1 offset inwards by exactly 1", rounded_rect(10, 8, 1), false, 1.0, 8.0 * 6.0},
    };
}

TEST(OffsetArcs, FixedOutlinesKeepTheDistanceInBothCornerModes) {
    for (const Fixed& c : fixed_cases()) {
        for (int arcs : {1, 0}) {
            oft_corner_arc = arcs;
            int side = side_for(c.shape, c.outward);
            for (size_t k = 0; k < c.shape.size(); ++k) {
                PNODE* p = shapes::bulged(shapes::rotated(c.shape, k));
                EHEAD out;
                ehead_init(&out);
                ASSERT_EQ(offset_pline(&out, p, side, c.d), 1);
                std::ostringstream what;
                what << c.name << ", corner arcs " << arcs << ", start " << k;
                EXPECT_TRUE(at_distance(c.shape, side, c.d, out, arcs == 1 || !c.outward)) << what.str();
                if (c.area > 0) {
                    EXPECT_NEAR(std::fabs(oracle::signed_area(oracle::boundary_of(out))), c.area, 1e-6) << what.str();
                }
                ehead_free(&out);
                free_enode(p);
            }
        }
    }
}

// Small bulged polygons of 3 to 6 vertices with short edges next to long
// arcs, simple ones only.
std::vector<Vtx> random_outline(std::mt19937& rng) {
    std::uniform_real_distribution<double> coord(-5, 5), bulge(-0.7, 0.7), coin(0, 1), near(-0.15, 0.15);
    std::uniform_int_distribution<int> count(3, 6);
    for (;;) {
        int n = count(rng);
        std::vector<Vtx> v;
        for (int i = 0; i < n; ++i) {
            Vtx q{coord(rng), coord(rng), coin(rng) < 0.5 ? bulge(rng) : 0.0};
            // Now and then a vertex close to the one before: a short edge.
            if (i > 0 && coin(rng) < 0.3) q = Vtx{v.back().x + near(rng), v.back().y + near(rng), q.b};
            v.push_back(q);
        }
        bool ok = true;
        for (size_t i = 0; i < v.size() && ok; ++i) {
            const Vtx& a = v[i];
            const Vtx& b = v[(i + 1) % v.size()];
            ok = std::hypot(b.x - a.x, b.y - a.y) > 0.02;
        }
        if (ok && std::fabs(outline_area(v)) > 0.5 && oracle_outline_simple(v)) return v;
    }
}

TEST(OffsetArcs, RandomBulgedOutlinesInAndOutAgainstTheDistanceOracle) {
    std::mt19937 rng(8720261214u);
    std::uniform_real_distribution<double> dist(0.05, 2.0);
    int checked = 0;
    for (int k = 0; k < 120; ++k) {
        std::vector<Vtx> shape = random_outline(rng);
        bool outward = k % 2 == 0;
        double d = dist(rng);
        int arcs = k % 4 < 2 ? 1 : 0;
        oft_corner_arc = arcs;
        int side = side_for(shape, outward);
        OffsetOracle region(shape, side, d, arcs, 6000);
        PNODE* p = shapes::bulged(shape);
        EHEAD out;
        ehead_init(&out);
        ASSERT_EQ(offset_pline(&out, p, side, d), 1);
        std::ostringstream what;
        what << "case " << k << (outward ? " outward" : " inward") << " d " << d << " corner arcs " << arcs << ":";
        for (const Vtx& q : shape) what << " (" << q.x << ", " << q.y << ", " << q.b << ")";
        if (region.vanishes()) {
            // No pixel lies surely inside: what comes back is at most a
            // sliver, which still keeps the distance.
            if (out.no > 0) {
                Measured m = measure(shape, out, d);
                const double tol = 1e-6 * std::max(1.0, d);
                EXPECT_GE(m.nearest, d - tol) << what.str();
                EXPECT_GE(m.src_nearest, d - tol) << what.str();
            }
        } else {
            EXPECT_TRUE(region.check(out)) << what.str();
            // Inward offsets may split into several loops or vanish in
            // parts; the distances hold all the same.
            Measured m = measure(shape, out, d);
            const double tol = 1e-6 * std::max(1.0, d);
            EXPECT_GT(m.pieces, 0) << what.str();
            EXPECT_GE(m.nearest, d - tol) << what.str();
            EXPECT_GE(m.src_nearest, d - tol) << what.str();
            if (arcs) {
                EXPECT_LE(m.farthest, d * (1 + 1e-3) + tol) << what.str();
            }
            if (outward) {
                EXPECT_TRUE(at_distance(shape, side, d, out, arcs == 1)) << what.str();
            }
            ++checked;
        }
        ehead_free(&out);
        free_enode(p);
    }
    EXPECT_GT(checked, 80);
}

}  // namespace
