// The boundary of the offset region of a closed path, on shapes whose band
// is known exactly: convex outlines offset outwards grow by their perimeter
// times the distance and a round corner of a whole turn; offset inwards, a
// rectangle shrinks to a rectangle, a regular polygon to one of a shorter
// apothem, a half disc to a circular segment.  Each outline is cut into many
// short segments beside long ones, so the pieces' boxes range from specks
// to boxes spanning most of the shape, lying along the width or the height,
// and every crossing of neighbouring and of corner pieces must be found for
// the loop to close round the right area.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/offset_region.h"
#include "tests/effects/scan_area.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

DPT polar(double r, double a) { return DPT{r * std::cos(a), r * std::sin(a)}; }
DPT add_polar(DPT c, double r, double a) { return DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

// A line from a to b in n equal segments.
void cut_line(std::vector<OFT_SRC>& src, DPT a, DPT b, int n) {
    for (int k = 0; k < n; ++k) {
        const double t0 = static_cast<double>(k) / n, t1 = static_cast<double>(k + 1) / n;
        const DPT p{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
        const DPT q = k + 1 == n ? b : DPT{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1};
        src.push_back(OFT_SRC{1, p, q, {}});
    }
}

// Counter-clockwise rectangle [0, w] x [0, h], its sides along x in nx
// segments and along y in ny.
std::vector<OFT_SRC> rectangle(double w, double h, int nx, int ny) {
    std::vector<OFT_SRC> src;
    cut_line(src, {0, 0}, {w, 0}, nx);
    cut_line(src, {w, 0}, {w, h}, ny);
    cut_line(src, {w, h}, {0, h}, nx);
    cut_line(src, {0, h}, {0, 0}, ny);
    return src;
}

// Counter-clockwise regular polygon of n vertices on a circle of radius r,
// each side in m segments.
std::vector<OFT_SRC> regular(int n, double r, int m) {
    std::vector<OFT_SRC> src;
    for (int k = 0; k < n; ++k) cut_line(src, polar(r, 2 * kPi * k / n), polar(r, 2 * kPi * (k + 1) / n), m);
    return src;
}

// Counter-clockwise half disc of radius r above the x axis: one arc, and
// the diameter in n segments.
std::vector<OFT_SRC> half_disc(double r, int n) {
    std::vector<OFT_SRC> src{OFT_SRC{3, {r, 0}, {-r, 0}, {0, 0}}};
    cut_line(src, {-r, 0}, {r, 0}, n);
    return src;
}

// Signed area enclosed by the elements, and how many elements there are.
double area_of(const EHEAD& h, int* count) {
    double a = 0;
    *count = 0;
    ENODE* e = h.first;
    for (int i = 0; i < h.no && e; ++i, e = e->next, ++*count) {
        const SNODE* s = as_seg(e);
        a += 0.5 * (s->sp.x * s->ep.y - s->sp.y * s->ep.x);
        if (e->type == 1) continue;
        const double r = std::hypot(s->sp.x - s->cp.x, s->sp.y - s->cp.y);
        double sw = std::atan2(s->ep.y - s->cp.y, s->ep.x - s->cp.x) - std::atan2(s->sp.y - s->cp.y, s->sp.x - s->cp.x);
        if (e->type == 3 && sw <= 0) sw += 2 * kPi;
        if (e->type == 2 && sw >= 0) sw -= 2 * kPi;
        a += 0.5 * r * r * (sw - std::sin(sw));
    }
    return a;
}

TEST(OffsetRegionBoundary, BandsOfKnownArea) {
    // A polygon turning enough at each corner for the corner to be rounded.
    const double n36 = 36, apothem = 10 * std::cos(kPi / n36);
    struct Row {
        std::string name;
        std::vector<OFT_SRC> src;
        int side;  // 2 outwards of a counter-clockwise outline, 1 inwards
        double d;
        double area;
    } rows[] = {
        {"wide rectangle, long sides in specks, outwards", rectangle(40, 4, 200, 1), 2, 1,
         160 + 88 * 1 + kPi * 1},
        {"tall rectangle, long sides in specks, outwards", rectangle(4, 40, 1, 200), 2, 1.5,
         160 + 88 * 1.5 + kPi * 1.5 * 1.5},
        {"wide rectangle, inwards", rectangle(40, 4, 200, 1), 1, 1, 38 * 2},
        {"tall rectangle, every side in specks, inwards", rectangle(4, 40, 20, 200), 1, 0.5, 3 * 39},
        {"many-sided polygon, sides in specks, outwards", regular(36, 10, 6), 2, 2,
         n36 * apothem * apothem * std::tan(kPi / n36) + 2 * n36 * apothem * std::tan(kPi / n36) * 2 + kPi * 4},
        {"many-sided polygon, sides in specks, inwards", regular(36, 10, 6), 1, 2,
         n36 * (apothem - 2) * (apothem - 2) * std::tan(kPi / n36)},
        {"half disc, diameter in specks, outwards", half_disc(10, 100), 2, 1,
         kPi * 50 + (kPi * 10 + 20) * 1 + kPi * 1},
        {"half disc, diameter in specks, inwards", half_disc(10, 100), 1, 1,
         81 * std::acos(1.0 / 9) - std::sqrt(81.0 - 1)},
    };
    for (const Row& r : rows) {
        EHEAD out;
        ehead_init(&out);
        oft_region_boundary(r.src, r.side, r.d, 1, &out);
        int count = 0;
        const double area = area_of(out, &count);
        EXPECT_GT(count, 0) << r.name;
        EXPECT_NEAR(area, r.area, 1e-7 * r.area) << r.name;
        EXPECT_TRUE(oft_result_simple(r.src, r.d, out)) << r.name;
        ehead_free(&out);
    }
}

// A counter-clockwise outline whose top runs leftwards through two
// clockwise arcs (dipping into the shape) meeting at the origin: the first
// of radius r1 ending there heading left, its centre off by off (its end
// so that far outside its circle, as rounding leaves the ends of arcs
// fitted or offset before), the second of radius r2 leaving it turned left
// by tau; each sweeps 0.6.  Lines round the rest, down to y = -2 and out
// to x = +-2.
std::vector<OFT_SRC> notch(double r1, double r2, double tau, double off) {
    const DPT c1{0, r1 + off}, c2{-r2 * std::sin(tau), r2 * std::cos(tau)}, v{0, 0};
    const DPT s1 = add_polar(c1, r1, -kPi / 2 + 0.6), e2 = add_polar(c2, r2, -kPi / 2 + tau - 0.6);
    std::vector<OFT_SRC> src{OFT_SRC{2, s1, v, c1}, OFT_SRC{2, v, e2, c2}};
    const DPT corners[] = {e2, {-2, e2.y}, {-2, -2}, {2, -2}, {2, s1.y}, s1};
    for (size_t k = 0; k + 1 < std::size(corners); ++k) src.push_back(OFT_SRC{1, corners[k], corners[k + 1], {}});
    return src;
}

// Inwards, where two arcs of a concave stretch meet turning a little to the
// inside, their offsets run together near the corner to far below the
// tolerance, and where their circles nearly touch a rounding of the ends
// moves the crossings: both may fall beyond the end of one of the pieces,
// the one offset ending a little ahead of where the other starts.  The
// corner is joined all the same and the region keeps its area (the counter
// of a letter offset inwards so lost its whole loop).  Just past going
// straight on, an end of an arc off its circle by a rounding (as the rings
// of a pocket come from earlier offsets) puts the second start beside the
// first piece by a few hundredths of their small gap; turning a little the
// other way, it brings the corner's arc about the vertex that much nearer
// the first arc.  Neither may break the loop (a ring pocket lost the region
// between a frame and a letter so, and said nothing).
TEST(OffsetRegionBoundary, ArcsTurningALittleInwardStillJoin) {
    struct Row {
        double r1, r2, tau, off, d;
    } rows[] = {
        {0.17513983352642748, 0.06340817616770339, 9.27e-5, 0, 0.072930160304476271},
        {0.17513983352642748, 0.06340817616770339, 9.27e-5, 1e-9, 0.072930160304476271},
        {0.17513983352642748, 0.06340817616770339, 9.27e-5, 3e-9, 0.15},
        {0.5, 0.1, 1e-5, 1e-9, 0.2},
        {0.1, 0.5, 1e-4, -2e-9, 0.07},
        {0.3, 0.2, 1e-3, 1e-8, 0.1},
        // Just past going straight on, the second start a few hundredths
        // of the small gap beside the first piece.
        {0.397, 0.495, 1.9e-6, 6e-10, 0.0212},
        {0.397, 0.495, 4e-6, 3e-9, 0.0212},
        {1.5, 1.2, 2.5e-6, 1e-9, 0.1},
        // Turning a little the other way, the vertex off the first arc's
        // circle: the corner's arc about the vertex comes that much nearer
        // the first arc.
        {0.5, 0.5, -4e-6, 3e-9, 0.15},
        {0.5, 0.5, -4e-6, -3e-9, 0.15},
        {0.397, 0.495, -2e-6, 6e-9, 0.0212},
    };
    for (const Row& r : rows) {
        const std::vector<OFT_SRC> src = notch(r.r1, r.r2, r.tau, r.off);
        oracle::Boundary b;
        for (const OFT_SRC& g : src) b.push_back(oracle::Piece{g.kind, g.sp, g.ep, g.cp});
        const double want = scan::offset_area(b, -r.d);
        EHEAD out;
        ehead_init(&out);
        oft_region_boundary(src, 1, r.d, 1, &out);
        int count = 0;
        const double area = area_of(out, &count);
        const std::string name = "radii " + std::to_string(r.r1) + " and " + std::to_string(r.r2) + ", turn " +
                                 std::to_string(r.tau) + ", centre off " + std::to_string(r.off * 1e9) + "e-9, by " +
                                 std::to_string(r.d);
        EXPECT_NEAR(area, want, 1e-6 * want) << name;
        EXPECT_TRUE(oft_result_simple(src, r.d, out)) << name;
        ehead_free(&out);
    }
}

}  // namespace
