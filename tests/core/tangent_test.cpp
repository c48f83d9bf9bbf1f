/*
 * Checks where a perpendicular or a tangent from a given point meets a line, a circle or an arc,
 * and which of two candidates is picked. The entities are zeroed records on the stack that the
 * cases refer to by address, so nothing is freed. Tables of cases go through run, which takes the
 * function under test as a pointer; the last test calls the candidate helpers directly.
 */
#include "core/tangent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"

namespace {

SNODE line(DPT a, DPT b) {
    SNODE s{};
    s.type = ET_LINE;
    s.sp = a;
    s.ep = b;
    return s;
}

// The three points are stored as given: a case must itself choose ends at equal distance from the
// centre.
SNODE arc(int type, DPT sp, DPT ep, DPT cp) {
    SNODE s{};
    s.type = static_cast<uint8_t>(type);
    s.sp = sp;
    s.ep = ep;
    s.cp = cp;
    return s;
}

CNODE circle(DPT c, double r) {
    CNODE n{};
    n.type = ET_CIRCLE;
    n.cp = c;
    n.rad = r;
    return n;
}

const double kR3 = std::sqrt(3.0);

// p is the point the construction starts from and r the reference that decides between two
// candidates. The entity is borrowed and must outlive the table; pt is read when want is 1.
struct Case {
    std::string name;
    const ENODE* e;
    DPT p;
    DPT r;
    int want;
    DPT pt;
};

void run(const std::vector<Case>& cases, int (*fn)(DPT, const ENODE*, DPT, DPT*)) {
    for (const Case& c : cases) {
        // Marker values no case can produce, so that a refused construction can be seen to leave
        // the output alone.
        DPT out{-999.0, -999.0};
        EXPECT_EQ(fn(c.p, c.e, c.r, &out), c.want) << c.name;
        if (c.want == 1) {
            EXPECT_NEAR(out.x, c.pt.x, 1e-9) << c.name;
            EXPECT_NEAR(out.y, c.pt.y, 1e-9) << c.name;
        } else {
            EXPECT_EQ(out.x, -999.0) << c.name << ": nothing written";
        }
    }
}

TEST(Tangent, PerpendicularPointsByType) {
    const SNODE ln = line({0, 0}, {10, 0});
    const SNODE dot_line = line({3, 3}, {3, 3});
    const CNODE circ = circle({0, 0}, 5);
    // Upper half circle, counter-clockwise from (5,0) to (-5,0).
    const SNODE upper = arc(ET_ARC_CCW, {5, 0}, {-5, 0}, {0, 0});
    // A quarter arc in the first quadrant.
    const SNODE quarter = arc(ET_ARC_CCW, {5, 0}, {0, 5}, {0, 0});
    SNODE point{};
    point.type = ET_POINT;
    // From (10, 0) the circle offers (5, 0) and (-5, 0), and the reference (-9, 1) is nearer the
    // second. For an arc the sweep comes first: from (6, 8) the quarter arc gives (3, 4), though
    // (-3, -4) would be nearer the reference.
    run(
        {
            {"line foot inside", &ln, {4, 7}, {100, 100}, 1, {4, 0}},
            {"line foot beyond the end", &ln, {15, -2}, {0, 0}, 1, {15, 0}},
            {"line with coinciding ends", &dot_line, {0, 0}, {0, 0}, 0, {}},
            {"circle from its centre", &circ, {0, 0}, {5, 0}, 0, {}},
            {"circle from outside, near side", &circ, {10, 0}, {9, 0}, 1, {5, 0}},
            {"circle from outside, far side", &circ, {10, 0}, {-9, 1}, 1, {-5, 0}},
            {"circle from inside", &circ, {0, 2}, {0, -9}, 1, {0, -5}},
            {"arc: far candidate off the sweep", &upper, {0, 8}, {0, -20}, 1, {0, 5}},
            {"arc: both candidates off the sweep", &quarter, {-3, 3}, {0, 0}, 0, {}},
            {"arc: the one on the sweep", &quarter, {6, 8}, {-100, -100}, 1, {3, 4}},
            {"point entity", &point, {1, 1}, {0, 0}, 0, {}},
        },
        &perp_point_segment);
}

TEST(Tangent, TangentPointsByType) {
    const SNODE ln = line({0, 0}, {10, 0});
    const CNODE circ = circle({0, 0}, 5);
    // Upper half circle, counter-clockwise from (5,0) to (-5,0).
    const SNODE upper = arc(ET_ARC_CCW, {5, 0}, {-5, 0}, {0, 0});
    const SNODE tiny = arc(ET_ARC_CCW, {1e-9, 0}, {0, 1e-9}, {0, 0});
    // From (10, 0) the tangent points of the circle r 5 are (2.5, +-2.5 sqrt 3),
    // the lower one found first.
    const DPT up{2.5, 2.5 * kR3}, down{2.5, -2.5 * kR3};
    // The tangent points lie at x = r * r / d = 25 / 10 = 2.5 and y = +-sqrt(25 - 6.25). The upper
    // arc returns the upper one even with the reference at (2, -5), because the lower is off its
    // sweep.
    run(
        {
            {"line", &ln, {5, 5}, {0, 0}, 0, {}},
            {"circle from inside", &circ, {1, 1}, {0, 0}, 0, {}},
            {"circle from a point on it", &circ, {3, 4}, {100, 100}, 1, {3, 4}},
            {"circle, nearer the upper", &circ, {10, 0}, {2, 5}, 1, up},
            {"circle, nearer the lower", &circ, {10, 0}, {2, -5}, 1, down},
            {"circle, equally near: the first found", &circ, {10, 0}, {2.5, 0}, 1, down},
            {"arc keeps the point on its sweep", &upper, {10, 0}, {2, -5}, 1, up},
            {"arc of radius below 1e-8", &tiny, {10, 0}, {0, 0}, 0, {}},
        },
        &tangent_point_segment);
    DPT a, b;
    EXPECT_EQ(tangent_point_segment_snap({10, 0}, &circ, {2, -5}, &a), 1);
    EXPECT_EQ(tangent_point_segment({10, 0}, &circ, {2, -5}, &b), 1);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
}

TEST(Tangent, CandidateHelpers) {
    // nearest_point_of: counts below 1 come back unchanged, nothing written.
    const DPT pts[3] = {{1, 0}, {0, 1}, {-1, 0}};
    DPT out{7, 7};
    EXPECT_EQ(nearest_point_of({0, 0}, 0, pts, &out), 0);
    EXPECT_EQ(nearest_point_of({0, 0}, -1, pts, &out), -1);
    EXPECT_EQ(out.x, 7.0);
    // A single candidate is taken however far it lies from the reference.
    EXPECT_EQ(nearest_point_of({5, 5}, 1, pts + 2, &out), 1);
    EXPECT_EQ(out.x, -1.0);
    EXPECT_EQ(nearest_point_of({0, 0}, 3, pts, &out), 1);  // all equally near: the first
    EXPECT_EQ(out.x, 1.0);
    EXPECT_EQ(nearest_point_of({-2, 0.1}, 3, pts, &out), 1);
    EXPECT_EQ(out.x, -1.0);

    DPT two[2];
    // A point this close to the centre gives no direction, so there are no candidates.
    EXPECT_EQ(perp_points_circle({1e-9, 0}, {0, 0}, 5, two), 0);
    ASSERT_EQ(perp_points_circle({0, 9}, {0, 0}, 5, two), 2);
    // The order of the two points is left open; they must be opposite each other.
    EXPECT_NEAR(std::fabs(two[0].y), 5.0, 1e-12);
    EXPECT_NEAR(two[0].y, -two[1].y, 1e-12);

    const SNODE small = arc(ET_ARC_CCW, {5e-7, 0}, {0, 5e-7}, {0, 0});
    EXPECT_EQ(perp_points_arc({3, 3}, &small, two), 0);
    const SNODE upper = arc(ET_ARC_CCW, {5, 0}, {-5, 0}, {0, 0});
    EXPECT_EQ(perp_points_arc({0, 9}, &upper, two), 1);
    EXPECT_NEAR(two[0].y, 5.0, 1e-12);
    DPT t1{}, t2{};
    // Seen from (0, -10) both tangent points lie below the axis: off the upper arc.
    EXPECT_EQ(tangent_points_arc({0, -10}, &upper, &t1, &t2), 0);
    // Both tangent points have y = 25 / 10 = 2.5, which is on the upper arc.
    EXPECT_EQ(tangent_points_arc({0, 10}, &upper, &t1, &t2), 2);
    EXPECT_GT(t1.y, 0.0);
    EXPECT_GT(t2.y, 0.0);
    EXPECT_NEAR(t1.x, -t2.x, 1e-12);
}

}  // namespace
