// The frames of the deform command and their handle rules: straight sides
// with vanishing points, the ellipse, the wave.
#include <gtest/gtest.h>

#include <cmath>

#include "core/entity.h"
#include "core/geom.h"
#include "effects/deform_frames.h"
#include "effects/deform_map.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

DPT mapped(const DEFORM_MAP& m, DPT p) {
    deform_map_point(m, &p);
    return p;
}

// Dragging P8 of a trapezoid above its top keeps the bottom corners and
// slides the top ones along the top line; below the bottom the other way.
TEST(DeformFrames, VanishingPointDragKeepsTheOppositeSide) {
    DeformFrame f = quad_frame_init(DeformBox{0, 0, 20, 10});
    f.p[3] = DPT{4, 10};
    f.p[2] = DPT{16, 10};
    quad_frame_update(&f);
    ASSERT_TRUE(f.bits & QUAD_VP_LR);
    EXPECT_NEAR(f.p[8].x, 10, 1e-12);
    EXPECT_NEAR(f.p[8].y, 25, 1e-12);
    DeformFrame out;
    ASSERT_EQ(quad_move(f, 8, DPT{10, 15}, f.p[8], 0, true, &out), 1);
    EXPECT_NEAR(out.p[0].x, 0, 1e-12);
    EXPECT_NEAR(out.p[1].x, 20, 1e-12);
    EXPECT_NEAR(out.p[3].y, 10, 1e-12);
    EXPECT_NEAR(out.p[2].y, 10, 1e-12);
    EXPECT_NEAR(out.p[3].x, 10.0 * 10 / 15, 1e-9);  // on the line from P0 to Q
    EXPECT_NEAR(out.p[8].x, 10, 1e-9);
    EXPECT_NEAR(out.p[8].y, 15, 1e-9);
    // On neither side beyond the frame: refused.
    EXPECT_EQ(quad_move(f, 8, DPT{10, 5}, f.p[8], 0, true, &out), 0);
    EXPECT_NEAR(out.p[3].x, 4, 1e-12);
}

// A side midpoint moves its side parallel; a corner with a modifier moves
// the neighbour along the drag.
TEST(DeformFrames, SideAndCornerRules) {
    const DeformFrame f = quad_frame_init(DeformBox{0, 0, 20, 10});
    DeformFrame out;
    ASSERT_EQ(quad_move(f, 6, DPT{13, 14}, f.p[6], 0, false, &out), 1);
    EXPECT_NEAR(out.p[2].x, 23, 1e-12);
    EXPECT_NEAR(out.p[2].y, 14, 1e-12);
    EXPECT_NEAR(out.p[3].x, 3, 1e-12);
    EXPECT_NEAR(out.p[6].x, 13, 1e-12);
    // Dragged up, P2 takes P1 (the side along the drag) with it.
    struct Case {
        int mods;
        DPT p1;
    } cases[] = {{DEFORM_CTRL, {20, 3}}, {DEFORM_SHIFT, {20, -3}}, {DEFORM_SHIFT | DEFORM_CTRL, {20, -3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mods);
        ASSERT_EQ(quad_move(f, 2, DPT{21, 13}, f.p[2], c.mods, false, &out), 1);
        EXPECT_NEAR(out.p[2].x, 20, 1e-12);  // made orthogonal
        EXPECT_NEAR(out.p[2].y, 13, 1e-12);
        EXPECT_NEAR(out.p[1].x, c.p1.x, 1e-12);
        EXPECT_NEAR(out.p[1].y, c.p1.y, 1e-12);
        EXPECT_NEAR(out.p[3].y, 10, 1e-12);
    }
}

// Mode 9 starts as a circle of half the box width, and any radius handle
// changes both radii; mode 10 keeps them apart.  Radii below 1e-8 are
// refused.
TEST(DeformFrames, CircleAndEllipseHandles) {
    const DeformBox box{0, 0, 20, 10};
    const DeformFrame c = ellipse_frame_init(box, true);
    EXPECT_NEAR(c.p[1].x - c.p[0].x, 10, 1e-12);
    EXPECT_NEAR(c.p[2].y - c.p[0].y, 10, 1e-12);
    DeformFrame out;
    ASSERT_EQ(ellipse_move(c, 2, DPT{3, 12}, true, &out), 1);
    EXPECT_NEAR(out.p[1].x - out.p[0].x, 7, 1e-12);
    EXPECT_NEAR(out.p[4].y, 5 - 7, 1e-12);
    const DeformFrame e = ellipse_frame_init(box, false);
    ASSERT_EQ(ellipse_move(e, 3, DPT{-2, 40}, false, &out), 1);
    EXPECT_NEAR(out.p[1].x - out.p[0].x, 12, 1e-12);
    EXPECT_NEAR(out.p[2].y - out.p[0].y, 5, 1e-12);
    ASSERT_EQ(ellipse_move(e, 0, DPT{1, 2}, false, &out), 1);
    EXPECT_NEAR(out.p[1].x, 11, 1e-12);
    EXPECT_NEAR(out.p[2].y, 7, 1e-12);
    EXPECT_EQ(ellipse_move(e, 2, DPT{40, 5}, false, &out), 0);
    EXPECT_NEAR(out.p[2].y, 10, 1e-12);
}

// The box corners land at 45, 135, 225 and 315 degrees of the ellipse, the
// box centre at its centre.
TEST(DeformFrames, EllipseMapsCornersToTheDiagonals) {
    const DeformBox box{2, 1, 22, 11};
    DeformFrame f = ellipse_frame_init(box, false);
    ellipse_frame_set(&f, DPT{30, 40}, 9, 4);
    DEFORM_MAP m;
    ellipse_prepare_map(f, &m);
    deform_set_box(&m, box);
    const DPT corners[4] = {{22, 11}, {2, 11}, {2, 1}, {22, 1}};
    for (int k = 0; k < 4; ++k) {
        const double a = (45 + 90 * k) * kPi / 180;
        const DPT p = mapped(m, corners[k]);
        EXPECT_NEAR(p.x, 30 + 9 * std::cos(a), 1e-9) << k;
        EXPECT_NEAR(p.y, 40 + 4 * std::sin(a), 1e-9) << k;
    }
    const DPT c = mapped(m, DPT{12, 6});
    EXPECT_NEAR(c.x, 30, 1e-9);
    EXPECT_NEAR(c.y, 40, 1e-9);
}

// Unmoved, the bottom edge of the box at x = min x + k W / 6 lands on one
// period of the sine of amplitude h / 4, the top edge likewise.
TEST(DeformFrames, WaveStartsAsOnePeriod) {
    const DeformBox box{0, 0, 30, 8};
    const DeformFrame f = wave_frame_init(box);
    DEFORM_MAP m;
    wave_prepare_map(f, &m);
    deform_set_box(&m, box);
    EXPECT_EQ(m.split, 1);
    for (int k = 0; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const double x = 30.0 * k / 6;
        const DPT b = mapped(m, DPT{x, 0});
        const DPT t = mapped(m, DPT{x, 8});
        EXPECT_NEAR(b.x, x, 1e-9);
        EXPECT_NEAR(b.y, 2 * std::sin(2 * kPi * k / 6), 1e-9);
        EXPECT_NEAR(t.y, 8 + 2 * std::sin(2 * kPi * k / 6), 1e-9);
    }
}

// The markers: P16 at the right edge gives two periods mapped in two
// halves, and it stops at W/16 from the left; a span of a third or less is
// one element; Ctrl steps P15 by W/24; P3 past the left side is refused.
TEST(DeformFrames, WaveMarkers) {
    const DeformBox box{10, 0, 34, 8};
    const DeformFrame f = wave_frame_init(box);
    DeformFrame out;
    DEFORM_MAP m;

    ASSERT_EQ(wave_move(f, 16, DPT{50, -4}, 0, &out), 1);
    EXPECT_NEAR(out.p[16].x, 34, 1e-12);
    wave_prepare_map(out, &m);
    deform_set_box(&m, box);
    EXPECT_EQ(m.split, 1);
    for (int j = 0; j <= 6; ++j) {
        const DPT b = mapped(m, DPT{10 + 4.0 * j, 0});
        EXPECT_NEAR(b.y, 2 * std::sin(2 * kPi * j / 3), 1e-9) << j;
    }

    ASSERT_EQ(wave_move(f, 16, DPT{0, -4}, 0, &out), 1);
    EXPECT_NEAR(out.p[16].x, 10 + 24.0 / 16, 1e-12);
    ASSERT_EQ(wave_move(f, 16, DPT{17.9, -4}, 0, &out), 1);
    wave_prepare_map(out, &m);
    EXPECT_EQ(m.split, 0);

    for (double x : {11.3, 17.2, 23.9, 33.4}) {
        ASSERT_EQ(wave_move(f, 15, DPT{x, 0}, DEFORM_CTRL, &out), 1);
        const double steps = (out.p[15].x - 10) / 1.0;
        EXPECT_NEAR(steps, std::round(steps), 1e-9) << x;
        EXPECT_LE(std::fabs(out.p[15].x - x), 1.0) << x;
    }

    EXPECT_EQ(wave_move(f, 3, DPT{9, 4}, 0, &out), 0);
    EXPECT_NEAR(out.p[2].x, 34, 1e-12);
    ASSERT_EQ(wave_move(f, 3, DPT{22, 4}, 0, &out), 1);
    EXPECT_NEAR(out.p[2].x, 22, 1e-12);
    EXPECT_NEAR(out.p[12].x, 22, 1e-12);
    EXPECT_NEAR(out.p[16].x, 10 + (22 - 10) / 2.0, 1e-12);  // the span marker keeps its place in the width
}

// Corners move vertically with their amplitude points; Ctrl takes the
// other corner of the side along, Shift mirrored.
TEST(DeformFrames, WaveCorners) {
    const DeformFrame f = wave_frame_init(DeformBox{0, 0, 24, 8});
    struct Case {
        int mods;
        double p6;
    } cases[] = {{0, 8}, {DEFORM_CTRL, 11}, {DEFORM_SHIFT, 5}, {DEFORM_SHIFT | DEFORM_CTRL, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mods);
        DeformFrame out;
        ASSERT_EQ(wave_move(f, 0, DPT{5, 3}, c.mods, &out), 1);
        EXPECT_NEAR(out.p[0].x, 0, 1e-12);
        EXPECT_NEAR(out.p[0].y, 3, 1e-12);
        EXPECT_NEAR(out.p[8].y, 1, 1e-12);
        EXPECT_NEAR(out.p[6].y, c.p6, 1e-12);
        EXPECT_NEAR(out.p[14].y, c.p6 + 2, 1e-12);
        EXPECT_NEAR(out.p[7].y, (3 + c.p6) / 2, 1e-12);
    }
    // Picking where P9 and P1 are close takes the second one found.
    DeformFrame g = f;
    g.p[9] = DPT{12, 0.5};
    EXPECT_EQ(wave_pick(g, DPT{12, 0.2}, 1), 9);
    EXPECT_EQ(wave_pick(g, DPT{12, -0.6}, 0.5), -1);
}

}  // namespace

namespace {

// Six sides split vertically at x = 12 of the box (0, 0)-(20, 10).
DeformFrame split_frame(bool vertical, double at) {
    const DeformBox box{0, 0, 20, 10};
    DeformFrame f = hexa_frame_init(box);
    EXPECT_EQ(hexa_choose_split(&f, vertical ? 1 : 3), 1);
    DeformFrame placed;
    EXPECT_EQ(hexa_place_split(f, box, vertical ? DPT{at, 3} : DPT{3, at}, &placed), 1);
    placed.bits |= HEXA_PLACED;
    hexa_frame_update(&placed);
    return placed;
}

// The split line only strictly inside the box; its halves meet on it; a
// drag that turns a column round is refused.
TEST(DeformFrames, SixSidesSplitAndRows) {
    const DeformBox box{0, 0, 20, 10};
    DeformFrame f = hexa_frame_init(box);
    EXPECT_EQ(hexa_choose_split(&f, 2), 0);
    ASSERT_EQ(hexa_choose_split(&f, 5), 1);
    DeformFrame out;
    EXPECT_EQ(hexa_place_split(f, box, DPT{20, 4}, &out), 0);
    EXPECT_EQ(hexa_place_split(f, box, DPT{0, 4}, &out), 0);
    EXPECT_EQ(hexa_place_split(f, box, DPT{12, 40}, &out), 1);
    EXPECT_EQ(out.split_at, 12);
    EXPECT_EQ(out.p[1].x, 12);
    EXPECT_EQ(out.p[5].x, 12);

    const DeformFrame s = split_frame(true, 12);
    ASSERT_EQ(hexa_move(s, 4, DPT{24, 14}, 0, &out), 1);
    EXPECT_NEAR(out.p[3].x, 22, 1e-12);  // the right side's midpoint follows
    EXPECT_EQ(hexa_move(s, 6, DPT{0, -3}, 0, &out), 0);  // P6 below P0
    EXPECT_EQ(out.p[6].y, 10);
    // The split end moves orthogonally; Shift takes the other end the
    // mirrored way.
    ASSERT_EQ(hexa_move(s, 5, DPT{15, 10.5}, DEFORM_SHIFT, &out), 1);
    EXPECT_NEAR(out.p[5].x, 15, 1e-12);
    EXPECT_NEAR(out.p[5].y, 10, 1e-12);
    EXPECT_NEAR(out.p[1].x, 9, 1e-12);
}

// Through the two halves, points of the split line map to one place from
// either side, and each half carries its own points.
TEST(DeformFrames, SixSidesHalvesMeetOnTheSplit) {
    const DeformBox box{0, 0, 20, 10};
    for (bool persp : {false, true}) {
        SCOPED_TRACE(persp);
        DeformFrame out;
        ASSERT_EQ(hexa_move(split_frame(true, 12), 4, DPT{26, 15}, 0, &out), 1);
        DEFORM_MAP m;
        hexa_prepare_map(out, box, persp, &m);
        deform_set_box(&m, box);
        for (double y : {0.0, 2.5, 7.0, 10.0}) {
            const DPT a = mapped(m, DPT{12, y});
            const DPT b = mapped(m, DPT{12 + 1e-12, y});
            EXPECT_NEAR(a.x, b.x, 1e-9);
            EXPECT_NEAR(a.y, b.y, 1e-9);
            EXPECT_NEAR(a.x, 12, 1e-9);  // the split line did not move
        }
        const DPT corner = mapped(m, DPT{20, 10});
        EXPECT_NEAR(corner.x, 26, 1e-9);
        EXPECT_NEAR(corner.y, 15, 1e-9);
        const DPT left = mapped(m, DPT{3, 4});
        EXPECT_NEAR(left.x, 3, 1e-9);
        EXPECT_NEAR(left.y, 4, 1e-9);
    }
}

// Mode 4 spaces the side nodes in perspective toward where the opposite
// sides meet; parallel sides keep the thirds.
TEST(DeformFrames, SixSidesPerspectiveNodes) {
    const DeformBox box{0, 0, 20, 10};
    DeformFrame out;
    ASSERT_EQ(hexa_move(split_frame(true, 10), 4, DPT{20, 14}, 0, &out), 1);
    DEFORM_MAP m;
    hexa_prepare_map(out, box, true, &m);
    const DPT* left = m.split_nodes[0];
    EXPECT_NEAR(left[1].x, 10.0 / 3, 1e-12);  // the left half is a rectangle
    EXPECT_NEAR(left[11].y, 10.0 / 3, 1e-12);
    const DPT* right = m.split_nodes[1];
    DPT v;
    ASSERT_TRUE(line_line_cross_pts(right[0], right[3], right[9], right[6], &v));
    const DPT n1 = persp_divide(right[0], right[3], &v, 1.0 / 3);
    EXPECT_NEAR(right[1].x, n1.x, 1e-12);
    EXPECT_NEAR(right[1].y, n1.y, 1e-12);
    EXPECT_GT(std::fabs(right[8].x - (right[9].x + (right[6].x - right[9].x) / 3)), 1e-3);
    EXPECT_NEAR(right[4].y, 0 + (14 - 0) / 3.0, 1e-12);  // the right side itself has no partner crossing
}

}  // namespace

namespace {

// Mode 5: a side point pulled beyond half its side gives exactly a half
// circle; Ctrl bends the opposite side the same way, Shift the other way;
// a moved corner keeps the bulge height.
TEST(DeformFrames, ArcSides) {
    const DeformFrame f = arcframe_init(DeformBox{0, 0, 20, 10});
    DeformFrame out;
    ASSERT_EQ(arcframe_move(f, 1, DPT{11, -30}, 0, false, &out), 1);
    EXPECT_EQ(out.kind[0], ET_ARC_CCW);
    EXPECT_NEAR(out.p[1].x, 10, 1e-12);
    EXPECT_NEAR(out.p[1].y, -10, 1e-12);
    DPT n[12];
    arcframe_nodes(out, n);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_NEAR(std::hypot(n[i].x - 10, n[i].y), 10, 1e-9) << i;
        EXPECT_LT(n[i].y, -8);
    }

    struct Case {
        int mods;
        double top_y;
    } cases[] = {{DEFORM_CTRL, 7}, {DEFORM_SHIFT, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mods);
        ASSERT_EQ(arcframe_move(f, 1, DPT{10, -3}, c.mods, false, &out), 1);
        EXPECT_NEAR(out.p[5].y, c.top_y, 1e-12);
        EXPECT_NE(out.kind[2], 0);
        EXPECT_NEAR(out.p[1].y, -3, 1e-12);
    }

    ASSERT_EQ(arcframe_move(f, 1, DPT{10, -3}, 0, false, &out), 1);
    DeformFrame moved;
    ASSERT_EQ(arcframe_move(out, 2, DPT{24, 0}, 0, false, &moved), 1);
    EXPECT_EQ(moved.kind[0], out.kind[0]);
    EXPECT_NEAR(moved.p[1].x, 12, 1e-9);
    EXPECT_NEAR(moved.p[1].y, -3, 1e-9);
    EXPECT_NEAR(moved.p[3].x, 22, 1e-12);  // the straight right side's midpoint
}

// Mode 8: once the top is bent, the left side point moves the side
// parallel instead of bending it.
TEST(DeformFrames, ConeBendsOnePair) {
    const DeformFrame f = arcframe_init(DeformBox{0, 0, 20, 10});
    DeformFrame bent, out;
    ASSERT_EQ(arcframe_move(f, 5, DPT{10, 13}, 0, true, &bent), 1);
    ASSERT_NE(bent.kind[2], 0);
    ASSERT_EQ(arcframe_move(bent, 7, DPT{-3, 5}, 0, true, &out), 1);
    EXPECT_EQ(out.kind[3], 0);
    EXPECT_NEAR(out.p[0].x, -3, 1e-12);
    EXPECT_NEAR(out.p[6].x, -3, 1e-12);
    EXPECT_NEAR(out.p[7].x, -3, 1e-12);
    EXPECT_NE(out.kind[2], 0);
    // Without the bent pair the side bends as in mode 5.
    ASSERT_EQ(arcframe_move(f, 7, DPT{-3, 5}, 0, true, &out), 1);
    EXPECT_NE(out.kind[3], 0);
    EXPECT_NEAR(out.p[0].x, 0, 1e-12);
}

}  // namespace

namespace {

double dist(DPT a, DPT b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Whether p lies on the line through a and b.
bool in_line(DPT a, DPT b, DPT p, double tol) {
    return std::fabs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / dist(a, b) < tol;
}

// A fan frame: the bottom of a 20 x 10 box bent down by 3 at its middle.
DeformFrame bent_fan(DeformBox b = DeformBox{0, 0, 20, 10}, double down = 3) {
    const DeformFrame f = arcframe_init(b);
    const DPT ref = f.p[1];
    DeformFrame out;
    EXPECT_EQ(deform_fan_move(f, 1, DPT{ref.x + 0.5, ref.y - down}, ref, 0, &out), 1);
    return out;
}

// The two arcs concentric about P9, the left and right sides on rays from it.
void expect_annular_sector(const DeformFrame& f) {
    const DPT* p = f.p;
    const DPT c = p[9];
    const bool bt = f.kind[0] != 0;  // bottom and top the arcs
    ASSERT_NE(f.kind[bt ? 2 : 3], 0);
    EXPECT_EQ(f.kind[bt ? 1 : 0], 0);
    EXPECT_EQ(f.kind[bt ? 3 : 2], 0);
    for (int k : {bt ? 0 : 1, bt ? 2 : 3}) {
        const DPT a = p[2 * k], m = p[2 * k + 1], e = p[(2 * k + 2) % 8];
        EXPECT_NEAR(dist(a, c), dist(m, c), 1e-9) << k;
        EXPECT_NEAR(dist(e, c), dist(m, c), 1e-9) << k;
    }
    for (int k : {bt ? 1 : 0, bt ? 3 : 2}) {
        const DPT a = p[2 * k], e = p[(2 * k + 2) % 8];
        EXPECT_TRUE(in_line(a, e, c, 1e-9)) << k;
    }
}

// Mode 6: the first bend of the bottom makes the top a concentric arc of the
// other sense and the left and right sides radial lines through the centre;
// beyond half its chord the bottom is exactly a half circle.
TEST(DeformFan, FirstBendMakesAnAnnularSector) {
    const DeformFrame f = bent_fan();
    EXPECT_EQ(f.kind[0], ET_ARC_CCW);
    EXPECT_EQ(f.kind[2], ET_ARC_CW);
    // Bulge 3 over a chord of 20: the centre 15.1666... above the chord.
    EXPECT_NEAR(f.p[9].x, 10, 1e-12);
    EXPECT_NEAR(f.p[9].y, 91.0 / 6, 1e-9);
    EXPECT_NEAR(f.p[1].y, -3, 1e-12);
    EXPECT_NEAR(f.p[5].y, 7, 1e-9);  // the top's middle followed the drag
    expect_annular_sector(f);

    const DeformFrame half = bent_fan(DeformBox{0, 0, 20, 10}, 30);
    EXPECT_NEAR(half.p[1].x, 10, 1e-12);
    EXPECT_NEAR(half.p[1].y, -10, 1e-12);
    EXPECT_NEAR(half.p[9].x, 10, 1e-12);
    EXPECT_NEAR(half.p[9].y, 0, 1e-12);
    EXPECT_NEAR(arc_sweep(half.kind[0], half.p[0], half.p[2], half.p[9]), kPi, 1e-9);
    expect_annular_sector(half);

    // The side points of the other sides bend the same way.
    for (int h : {3, 5, 7}) {
        SCOPED_TRACE(h);
        const DeformFrame s = arcframe_init(DeformBox{0, 0, 20, 10});
        DeformFrame out;
        const DPT ref = s.p[h];
        // Right and left inward: outward their centre would lie between the arcs.
        const DPT dir = h == 3 ? DPT{-1, 0} : h == 5 ? DPT{0, 1} : DPT{1, 0};
        ASSERT_EQ(deform_fan_move(s, h, DPT{ref.x + 2 * dir.x, ref.y + 2 * dir.y}, ref, 0, &out), 1);
        expect_annular_sector(out);
    }
}

// Refusals leave the saved frame: three points in line, a centre between the
// two arcs (a tall box bent a little), a corner picked, an arc's side point
// or the centre pulled onto the far arc or across the centre.
TEST(DeformFan, RefusedMovesKeepTheFrame) {
    const DeformFrame box = arcframe_init(DeformBox{0, 0, 20, 10});
    const DeformFrame tall = arcframe_init(DeformBox{0, 0, 20, 40});
    const DeformFrame fan = bent_fan();
    struct Case {
        const char* name;
        const DeformFrame* f;
        int h;
        DPT q;
    } cases[] = {
        {"in line", &box, 1, DPT{14, 0}},
        {"centre between the arcs", &tall, 1, DPT{10, -9}},
        {"corner", &box, 0, DPT{-3, -3}},
        {"no centre yet", &box, 9, DPT{10, 20}},
        {"centre between the arcs after", &fan, 9, DPT{10, 2}},
        {"radius across the centre", &fan, 1, DPT{10, 30}},
        {"radius onto the centre", &fan, 5, fan.p[9]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeformFrame out;
        out.p[0] = DPT{99, 99};
        EXPECT_EQ(deform_fan_move(*c.f, c.h, c.q, c.f->p[c.h], 0, &out), 0);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(out.p[i].x, c.f->p[i].x) << i;
            EXPECT_EQ(out.p[i].y, c.f->p[i].y) << i;
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out.kind[k], c.f->kind[k]);
    }
}

// An arc's side point changes its radius, the corners sliding on their rays;
// Ctrl takes the other arc along by the same displacement, Shift by the
// negated one.
TEST(DeformFan, ArcRadiusWithCompanion) {
    const DeformFrame f = bent_fan();
    const double r_bottom = dist(f.p[1], f.p[9]), r_top = dist(f.p[5], f.p[9]);
    struct Case {
        int mods;
        double top;
    } cases[] = {{0, r_top}, {DEFORM_CTRL, r_top + 2}, {DEFORM_SHIFT, r_top - 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mods);
        DeformFrame out;
        ASSERT_EQ(deform_fan_move(f, 1, DPT{13, f.p[1].y - 2}, f.p[1], c.mods, &out), 1);
        EXPECT_NEAR(dist(out.p[1], out.p[9]), r_bottom + 2, 1e-9);
        EXPECT_NEAR(dist(out.p[5], out.p[9]), c.top, 1e-9);
        expect_annular_sector(out);
        for (int i : {0, 2, 4, 6}) EXPECT_TRUE(in_line(f.p[9], f.p[i], out.p[i], 1e-9)) << i;
    }
}

// A radial side turns about the centre; Ctrl turns the other radial side by
// the same angle (the fan rotates), Shift by the mirrored one (it opens).
TEST(DeformFan, RadialSidesTurn) {
    const DeformFrame f = bent_fan();
    const DPT c = f.p[9];
    auto angle_of = [&](DPT p) { return std::atan2(p.y - c.y, p.x - c.x); };
    const double turn = 0.2;
    const double a3 = angle_of(f.p[3]), a7 = angle_of(f.p[7]);
    const double r = dist(f.p[3], c);
    const DPT q{c.x + 50 * std::cos(a3 - turn), c.y + 50 * std::sin(a3 - turn)};
    struct Case {
        int mods;
        double left_turn;
    } cases[] = {{0, 0}, {DEFORM_CTRL, -turn}, {DEFORM_SHIFT, turn}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.mods);
        DeformFrame out;
        ASSERT_EQ(deform_fan_move(f, 3, q, f.p[3], cs.mods, &out), 1);
        EXPECT_NEAR(angle_of(out.p[3]), a3 - turn, 1e-9);
        EXPECT_NEAR(dist(out.p[3], c), r, 1e-9);
        EXPECT_NEAR(angle_of(out.p[7]), a7 + cs.left_turn, 1e-9);
        EXPECT_NEAR(dist(out.p[1], c), dist(f.p[1], c), 1e-9);  // the radii stay
        EXPECT_NEAR(dist(out.p[5], c), dist(f.p[5], c), 1e-9);
        expect_annular_sector(out);
    }
}

// The centre slides on the bisector and the arcs keep their side points;
// taken across both arcs it turns every arc the other way round.
TEST(DeformFan, CentreMoves) {
    const DeformFrame f = bent_fan();
    DeformFrame out;
    ASSERT_EQ(deform_fan_move(f, 9, DPT{14, 30}, f.p[9], 0, &out), 1);
    EXPECT_NEAR(out.p[9].x, 10, 1e-12);
    EXPECT_NEAR(out.p[9].y, 30, 1e-12);
    EXPECT_NEAR(out.p[1].y, -3, 1e-9);
    EXPECT_NEAR(out.p[5].y, 7, 1e-9);
    EXPECT_EQ(out.kind[0], f.kind[0]);
    expect_annular_sector(out);

    ASSERT_EQ(deform_fan_move(f, 9, DPT{10, -40}, f.p[9], 0, &out), 1);
    EXPECT_EQ(out.kind[0], 5 - f.kind[0]);
    EXPECT_EQ(out.kind[2], 5 - f.kind[2]);
    EXPECT_NEAR(out.p[1].y, -3, 1e-9);
    EXPECT_NEAR(out.p[5].y, 7, 1e-9);
    expect_annular_sector(out);
    // Both arcs now bulge up, away from the centre below.
    EXPECT_GT(out.p[1].y, out.p[0].y);
    EXPECT_GT(out.p[5].y, out.p[6].y);
}

// A fan of a half circle or more is mapped in two halves that meet on the
// radial line through the arcs' middles; a smaller one is one element.
// Mode 7 spaces the nodes of the radial sides in perspective about the
// centre.
TEST(DeformFan, WideFanMapsInTwoHalves) {
    const DeformFrame f = bent_fan();
    DEFORM_MAP m;
    deform_fan_map(f, false, &m);
    EXPECT_EQ(m.split, 0);
    EXPECT_TRUE(m.subdivide_curves);
    EXPECT_EQ(m.curve_mask & 0xF, 0x5);

    // Opened with Shift until the radial sides point above the centre.
    DeformFrame wide;
    const DPT c = f.p[9];
    const DPT q{c.x + 50 * std::cos(0.17), c.y + 50 * std::sin(0.17)};
    ASSERT_EQ(deform_fan_move(f, 3, q, f.p[3], DEFORM_SHIFT, &wide), 1);
    ASSERT_GT(arc_sweep(wide.kind[0], wide.p[0], wide.p[2], wide.p[9]), kPi);
    for (bool persp : {false, true}) {
        SCOPED_TRACE(persp);
        deform_fan_map(wide, persp, &m);
        ASSERT_EQ(m.split, 1);
        deform_set_box(&m, DeformBox{0, 0, 20, 10});
        for (int i = 0; i <= 10; ++i) {
            const double eta = -1 + i * 0.2;
            const DPT l = deform_eval_nodes(m, 1, eta, m.split_nodes[0]);
            const DPT r = deform_eval_nodes(m, -1, eta, m.split_nodes[1]);
            EXPECT_NEAR(l.x, r.x, 1e-9) << eta;
            EXPECT_NEAR(l.y, r.y, 1e-9) << eta;
            EXPECT_TRUE(in_line(wide.p[9], wide.p[1], l, 1e-9)) << eta;
        }
        // The box's corners and the middle of its bottom land on the frame.
        const struct {
            DPT box;
            DPT frame;
        } pins[] = {{{0, 0}, wide.p[0]}, {{20, 0}, wide.p[2]}, {{20, 10}, wide.p[4]},
                    {{0, 10}, wide.p[6]}, {{10, 0}, wide.p[1]}, {{10, 10}, wide.p[5]}};
        for (const auto& pin : pins) {
            const DPT got = mapped(m, pin.box);
            EXPECT_NEAR(got.x, pin.frame.x, 1e-9);
            EXPECT_NEAR(got.y, pin.frame.y, 1e-9);
        }
        if (persp) {
            // Left half: its right side runs from P1 to P5 and vanishes at the centre.
            const DPT* n = m.split_nodes[0];
            const DPT want = persp_divide(n[3], n[6], &wide.p[9], 1.0 / 3);
            EXPECT_NEAR(n[4].x, want.x, 1e-9);
            EXPECT_NEAR(n[4].y, want.y, 1e-9);
            EXPECT_GT(dist(n[4], DPT{n[3].x + (n[6].x - n[3].x) / 3, n[3].y + (n[6].y - n[3].y) / 3}), 1e-3);
        }
    }

    // Bent at a side: the left and right arcs, the halves lower and upper.
    const DeformFrame side = arcframe_init(DeformBox{0, 0, 20, 10});
    DeformFrame bent, wide2;
    ASSERT_EQ(deform_fan_move(side, 3, DPT{18, 5}, side.p[3], 0, &bent), 1);
    expect_annular_sector(bent);
    const DPT c2 = bent.p[9];
    const DPT q2{c2.x + 50 * std::cos(-1.4), c2.y + 50 * std::sin(-1.4)};
    ASSERT_EQ(deform_fan_move(bent, 1, q2, bent.p[1], DEFORM_SHIFT, &wide2), 1);
    ASSERT_GE(arc_sweep(wide2.kind[1], wide2.p[2], wide2.p[4], wide2.p[9]), kPi);
    deform_fan_map(wide2, false, &m);
    ASSERT_EQ(m.split, 2);
    for (int i = 0; i <= 10; ++i) {
        const double xi = -1 + i * 0.2;
        const DPT lo = deform_eval_nodes(m, xi, 1, m.split_nodes[0]);
        const DPT up = deform_eval_nodes(m, xi, -1, m.split_nodes[1]);
        EXPECT_NEAR(lo.x, up.x, 1e-9) << xi;
        EXPECT_NEAR(lo.y, up.y, 1e-9) << xi;
    }
}

// Mode 8's straight pair is spaced in perspective toward the crossing of its
// sides once the other pair is bent; with parallel sides the thirds stay.
TEST(DeformFrames, ConePerspectiveSpacing) {
    const DeformFrame f = arcframe_init(DeformBox{0, 0, 20, 10});
    DeformFrame leaning, bent;
    ASSERT_EQ(arcframe_move(f, 4, DPT{16, 10}, 0, true, &leaning), 1);
    ASSERT_EQ(arcframe_move(leaning, 5, DPT{8, 13}, 0, true, &bent), 1);
    ASSERT_NE(bent.kind[2], 0);
    DEFORM_MAP plain, persp;
    arcframe_prepare_map(bent, false, &plain);
    arcframe_prepare_map(bent, true, &persp);
    DPT v;
    ASSERT_TRUE(line_line_cross_pts(bent.p[2], bent.p[4], bent.p[0], bent.p[6], &v));
    const DPT* n = persp.nodes;
    const double t[2] = {1.0 / 3, 2.0 / 3};
    for (int i = 0; i < 2; ++i) {
        const DPT right = persp_divide(n[3], n[6], &v, t[i]);
        const DPT left = persp_divide(n[0], n[9], &v, t[i]);
        EXPECT_NEAR(n[4 + i].x, right.x, 1e-12);
        EXPECT_NEAR(n[4 + i].y, right.y, 1e-12);
        EXPECT_NEAR(n[11 - i].x, left.x, 1e-12);
        EXPECT_NEAR(n[11 - i].y, left.y, 1e-12);
        // The right side leans toward the crossing: its nodes differ from the thirds.
        EXPECT_GT(dist(n[4 + i], plain.nodes[4 + i]), 1e-3);
    }
    // Unbent or with parallel sides nothing changes.
    DeformFrame square_bent;
    ASSERT_EQ(arcframe_move(f, 5, DPT{10, 13}, 0, true, &square_bent), 1);
    arcframe_prepare_map(square_bent, false, &plain);
    arcframe_prepare_map(square_bent, true, &persp);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(persp.nodes[i].x, plain.nodes[i].x) << i;
        EXPECT_EQ(persp.nodes[i].y, plain.nodes[i].y) << i;
    }
}

}  // namespace
