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

#include <algorithm>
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

// A letter's outline, grown by a tool's radius, where the offsets of three
// parts of it cross within the distance at which crossings count as one
// point: two arcs at a concave corner and a long arc of the far side.  The
// boundary turns from the long arc onto one of the corner's arcs; the point
// taken for the merged crossings must lie on both, and an arc leaving it
// must keep its own circle: the crossing of the other two lay 1.1e-6 off
// it, and the arc recentred through that point came that much nearer the
// letter than the radius.
TEST(OffsetRegionBoundary, ThreeOffsetsCrossingAtOnePointKeepTheDistance) {
    const std::vector<OFT_SRC> src = {
        {2, {-0x1.e19dbcfc3b71p+8, 0x1.7937e4f77dfb9p+10}, {-0x1.dd8453bf13e94p+8, 0x1.78a0955726f08p+10}, {-0x1.ee9490769045p+8, 0x1.726a32d4a4fc3p+10}},
        {3, {-0x1.dd8453bf13e94p+8, 0x1.78a0955726f08p+10}, {-0x1.dd2c86bd72fcp+8, 0x1.7899d40dea191p+10}, {-0x1.dd04f5c08547p+8, 0x1.78e102eab0e4fp+10}},
        {3, {-0x1.dd2c86bd72fcp+8, 0x1.7899d40dea191p+10}, {-0x1.dd098622950bcp+8, 0x1.789ac8950f56ap+10}, {-0x1.dd2313183b2d4p+8, 0x1.78acbdcdb89cap+10}},
        {3, {-0x1.dd098622950bcp+8, 0x1.789ac8950f56ap+10}, {-0x1.dd07c3c2d2f94p+8, 0x1.789e6d34a93d6p+10}, {-0x1.dd3653d585334p+8, 0x1.789dfbde45efep+10}},
        {3, {-0x1.dd07c3c2d2f94p+8, 0x1.789e6d34a93d6p+10}, {-0x1.dd1827c6b6d98p+8, 0x1.78b5b4e5e9984p+10}, {-0x1.dec65b5aca108p+8, 0x1.7896c67d316ccp+10}},
        {3, {-0x1.dd1827c6b6d98p+8, 0x1.78b5b4e5e9984p+10}, {-0x1.deae55f3c79c8p+8, 0x1.79c4150508a41p+10}, {-0x1.315abb854aa52p+9, 0x1.6cc455de8543ep+10}},
        {3, {-0x1.deae55f3c79c8p+8, 0x1.79c4150508a41p+10}, {-0x1.df0d93e4ac944p+8, 0x1.79bbdc96d9466p+10}, {-0x1.dd369ac1b2b44p+8, 0x1.788d696e8fedep+10}},
        {3, {-0x1.df0d93e4ac944p+8, 0x1.79bbdc96d9466p+10}, {-0x1.e0d9d371bab94p+8, 0x1.7975638c159eep+10}, {-0x1.db9ca15e16a24p+8, 0x1.77d31c0001ae5p+10}},
        {2, {-0x1.e0d9d371bab94p+8, 0x1.7975638c159eep+10}, {-0x1.e10d5a347e4d8p+8, 0x1.796d12f17176bp+10}, {-0x1.e138ba0858e3cp+8, 0x1.798c024435444p+10}},
        {2, {-0x1.e10d5a347e4d8p+8, 0x1.796d12f17176bp+10}, {-0x1.e14f2485699a4p+8, 0x1.796e35893c6fcp+10}, {-0x1.e1286c9650958p+8, 0x1.7982bc6e4e932p+10}},
        {2, {-0x1.e14f2485699a4p+8, 0x1.796e35893c6fcp+10}, {-0x1.e16e026835bep+8, 0x1.7972d932c0d8dp+10}, {-0x1.e110940af0cccp+8, 0x1.7990f6757343bp+10}},
        {2, {-0x1.e16e026835bep+8, 0x1.7972d932c0d8dp+10}, {-0x1.e1812e70fe044p+8, 0x1.79880a01eabe4p+10}, {-0x1.e133ea630e2f8p+8, 0x1.79814552e3f14p+10}},
        {2, {-0x1.e1812e70fe044p+8, 0x1.79880a01eabe4p+10}, {-0x1.e152572108a08p+8, 0x1.799bac06a50fcp+10}, {-0x1.e0ab221ad091p+8, 0x1.79756e14c5d38p+10}},
        {2, {-0x1.e152572108a08p+8, 0x1.799bac06a50fcp+10}, {-0x1.df1557c13b7ecp+8, 0x1.7a383c111b0cep+10}, {-0x1.d6903357e4388p+8, 0x1.77b5807b239f4p+10}},
        {2, {-0x1.df1557c13b7ecp+8, 0x1.7a383c111b0cep+10}, {-0x1.de2e562c9d528p+8, 0x1.7a5838d44a82bp+10}, {-0x1.dcf54a9671258p+8, 0x1.7986cc388f526p+10}},
        {2, {-0x1.de2e562c9d528p+8, 0x1.7a5838d44a82bp+10}, {-0x1.ddf325afbde18p+8, 0x1.7a5b04c86da54p+10}, {-0x1.dde6c69cf727p+8, 0x1.7a221c0a9e968p+10}},
        {2, {-0x1.ddf325afbde18p+8, 0x1.7a5b04c86da54p+10}, {-0x1.dd13215e7beep+8, 0x1.7a488adc11b4ep+10}, {-0x1.de20c864c36ap+8, 0x1.79da51f3a1227p+10}},
        {2, {-0x1.dd13215e7beep+8, 0x1.7a488adc11b4ep+10}, {-0x1.dcb02d811605p+8, 0x1.7a2f25ff5bd15p+10}, {-0x1.ddc0d2a4e206p+8, 0x1.7a057e812f668p+10}},
        {2, {-0x1.dcb02d811605p+8, 0x1.7a2f25ff5bd15p+10}, {-0x1.dc4d51d7408e4p+8, 0x1.7a06be4f18414p+10}, {-0x1.decd05c6de884p+8, 0x1.79c0aecdb09e8p+10}},
        {2, {-0x1.dc4d51d7408e4p+8, 0x1.7a06be4f18414p+10}, {-0x1.dc4497d94035cp+8, 0x1.79fbf66439166p+10}, {-0x1.dcbb65aabd658p+8, 0x1.79fb90388fc1dp+10}},
        {2, {-0x1.dc4497d94035cp+8, 0x1.79fbf66439166p+10}, {-0x1.dc588828e728p+8, 0x1.79f4c5934fc4bp+10}, {-0x1.dc86ae1c78e58p+8, 0x1.7a0217ad43de9p+10}},
        {2, {-0x1.dc588828e728p+8, 0x1.79f4c5934fc4bp+10}, {-0x1.dc92e362cf4b8p+8, 0x1.79ec3e6d12583p+10}, {-0x1.dcd6981bf5bbcp+8, 0x1.7a19f19a952b8p+10}},
        {2, {-0x1.dc92e362cf4b8p+8, 0x1.79ec3e6d12583p+10}, {-0x1.dd12aac91405cp+8, 0x1.79e3838d40343p+10}, {-0x1.dd86f103a2cap+8, 0x1.7a8cb151621d6p+10}},
        {2, {-0x1.dd12aac91405cp+8, 0x1.79e3838d40343p+10}, {-0x1.ddefda11fdadp+8, 0x1.79d485e1675f6p+10}, {-0x1.e1fc1047d4688p+8, 0x1.7dfd8ecbf0e7ep+10}},
        {3, {-0x1.ddefda11fdadp+8, 0x1.79d485e1675f6p+10}, {-0x1.dcd4424a4558cp+8, 0x1.7939a28cb64a5p+10}, {-0x1.ccae6d064af18p+8, 0x1.7b705bf0bfcd4p+10}},
        {3, {-0x1.dcd4424a4558cp+8, 0x1.7939a28cb64a5p+10}, {-0x1.db373655a1b2p+8, 0x1.788cb596fec36p+10}, {-0x1.cebcd27d21bep+8, 0x1.7adee1bb94a0ep+10}},
        {2, {-0x1.db373655a1b2p+8, 0x1.788cb596fec36p+10}, {-0x1.db207ac00439cp+8, 0x1.787fee9de3cdp+10}, {-0x1.dbc0bc2303674p+8, 0x1.7875c3be9633ap+10}},
        {2, {-0x1.db207ac00439cp+8, 0x1.787fee9de3cdp+10}, {-0x1.db20674186eap+8, 0x1.787a2d62057d1p+10}, {-0x1.db51fac73e034p+8, 0x1.787d038308d94p+10}},
        {2, {-0x1.db20674186eap+8, 0x1.787a2d62057d1p+10}, {-0x1.db30479c3ef64p+8, 0x1.78750442d853p+10}, {-0x1.db40e34088d68p+8, 0x1.787c510f4ad7ep+10}},
        {2, {-0x1.db30479c3ef64p+8, 0x1.78750442d853p+10}, {-0x1.db3d7dccad554p+8, 0x1.787391977ca14p+10}, {-0x1.db4e381884a64p+8, 0x1.78819974b4cc4p+10}},
        {3, {-0x1.db3d7dccad554p+8, 0x1.787391977ca14p+10}, {-0x1.dc6fc1a128dbcp+8, 0x1.78374fbfd5adbp+10}, {-0x1.c989a077f63c8p+8, 0x1.72852f0f20c64p+10}},
        {2, {-0x1.dc6fc1a128dbcp+8, 0x1.78374fbfd5adbp+10}, {-0x1.dc951f58c2778p+8, 0x1.78312c79c63e7p+10}, {-0x1.dcbd10a474274p+8, 0x1.784a8c98ffe4ap+10}},
        {2, {-0x1.dc951f58c2778p+8, 0x1.78312c79c63e7p+10}, {-0x1.dcc8a9931f89cp+8, 0x1.7833290710bb3p+10}, {-0x1.dca7d1312eb94p+8, 0x1.783da3cd9a164p+10}},
        {2, {-0x1.dcc8a9931f89cp+8, 0x1.7833290710bb3p+10}, {-0x1.dcde1beb23aacp+8, 0x1.78388c7cc65d7p+10}, {-0x1.dc897174e0f0cp+8, 0x1.78483f7fb450ap+10}},
        {3, {-0x1.dcde1beb23aacp+8, 0x1.78388c7cc65d7p+10}, {-0x1.ddc47f2f7858p+8, 0x1.787188da00b24p+10}, {-0x1.e1aedb952986p+8, 0x1.773aa81c14a0ap+10}},
        {3, {-0x1.ddc47f2f7858p+8, 0x1.787188da00b24p+10}, {-0x1.e1adea5acc92p+8, 0x1.78e793d2fe72p+10}, {-0x1.e9f334812a53cp+8, 0x1.734070eab181ap+10}},
        {2, {-0x1.e1adea5acc92p+8, 0x1.78e793d2fe72p+10}, {-0x1.e34ecbf71081cp+8, 0x1.7908c79ae456bp+10}, {-0x1.dbf9f12c0e614p+8, 0x1.7e157245b6c4cp+10}},
        {3, {-0x1.e34ecbf71081cp+8, 0x1.7908c79ae456bp+10}, {-0x1.e2d89234f3914p+8, 0x1.78c20367dd0eep+10}, {-0x1.d27db3204d254p+8, 0x1.7aa0be194d3a6p+10}},
        {3, {-0x1.e2d89234f3914p+8, 0x1.78c20367dd0eep+10}, {-0x1.e1b95bfcc162cp+8, 0x1.78452938a73f4p+10}, {-0x1.d766c9b7f3c78p+8, 0x1.7a142c0a6d30ep+10}},
        {2, {-0x1.e1b95bfcc162cp+8, 0x1.78452938a73f4p+10}, {-0x1.e1a2a06723eap+8, 0x1.7838623f8c48ep+10}, {-0x1.e242e1ca23204p+8, 0x1.782e37603eae5p+10}},
        {2, {-0x1.e1a2a06723eap+8, 0x1.7838623f8c48ep+10}, {-0x1.e1a28ce8a69a4p+8, 0x1.7832a103adf8ep+10}, {-0x1.e1d4206e5db3cp+8, 0x1.78357724b1552p+10}},
        {2, {-0x1.e1a28ce8a69a4p+8, 0x1.7832a103adf8ep+10}, {-0x1.e1b26d435ea68p+8, 0x1.782d77e480cedp+10}, {-0x1.e1c308e7a886cp+8, 0x1.7834c4b0f353cp+10}},
        {2, {-0x1.e1b26d435ea68p+8, 0x1.782d77e480cedp+10}, {-0x1.e1bfa373cd05cp+8, 0x1.782c0539251d2p+10}, {-0x1.e1d05dbfa4568p+8, 0x1.783a0d165d482p+10}},
        {3, {-0x1.e1bfa373cd05cp+8, 0x1.782c0539251d2p+10}, {-0x1.e2f1e748488c4p+8, 0x1.77efc3617e298p+10}, {-0x1.d00bc61f15edp+8, 0x1.723da2b0c9422p+10}},
        {2, {-0x1.e2f1e748488c4p+8, 0x1.77efc3617e298p+10}, {-0x1.e31744ffe228p+8, 0x1.77e9a01b6eba4p+10}, {-0x1.e33f364b93d7cp+8, 0x1.7803003aa8608p+10}},
        {2, {-0x1.e31744ffe228p+8, 0x1.77e9a01b6eba4p+10}, {-0x1.e34acf3a3f3a4p+8, 0x1.77eb9ca8b937p+10}, {-0x1.e329f6d84e69cp+8, 0x1.77f6176f42922p+10}},
        {2, {-0x1.e34acf3a3f3a4p+8, 0x1.77eb9ca8b937p+10}, {-0x1.e3604192435b4p+8, 0x1.77f1001e6ed94p+10}, {-0x1.e30b971c00a8p+8, 0x1.7800b3215ccbp+10}},
        {3, {-0x1.e3604192435b4p+8, 0x1.77f1001e6ed94p+10}, {-0x1.e3e5f70f1bc78p+8, 0x1.780e4edb2dbfap+10}, {-0x1.e4df791bd3328p+8, 0x1.77a5723555968p+10}},
        {3, {-0x1.e3e5f70f1bc78p+8, 0x1.780e4edb2dbfap+10}, {-0x1.e3fd456ac893cp+8, 0x1.78110eefbc42bp+10}, {-0x1.e455a010eb7dcp+8, 0x1.77dab791e252cp+10}},
        {3, {-0x1.e3fd456ac893cp+8, 0x1.78110eefbc42bp+10}, {-0x1.e699144d2dd04p+8, 0x1.7847a687c3a1ap+10}, {-0x1.eb1a0ec24d2ecp+8, 0x1.73bb91f72389ep+10}},
        {3, {-0x1.e699144d2dd04p+8, 0x1.7847a687c3a1ap+10}, {-0x1.eae65143c8efp+8, 0x1.787481a1a255cp+10}, {-0x1.edcedc37af2dcp+8, 0x1.709ac42cd21bap+10}},
        {2, {-0x1.eae65143c8efp+8, 0x1.787481a1a255cp+10}, {-0x1.eb205162b084cp+8, 0x1.78749566c24bap+10}, {-0x1.eb02710658a9cp+8, 0x1.789dac351c5cap+10}},
        {2, {-0x1.eb205162b084cp+8, 0x1.78749566c24bap+10}, {-0x1.eb38e697a89a4p+8, 0x1.787778ca48e51p+10}, {-0x1.eb15a04a10514p+8, 0x1.788240fd768adp+10}},
        {2, {-0x1.eb38e697a89a4p+8, 0x1.787778ca48e51p+10}, {-0x1.eb43bffc70f98p+8, 0x1.787b4dc6309adp+10}, {-0x1.eb1f3497f5ebcp+8, 0x1.787ee5014e31fp+10}},
        {2, {-0x1.eb43bffc70f98p+8, 0x1.787b4dc6309adp+10}, {-0x1.eb4b7eaf973fcp+8, 0x1.7883f70569c4cp+10}, {-0x1.eb1af59eb597p+8, 0x1.788221695cf59p+10}},
        {2, {-0x1.eb4b7eaf973fcp+8, 0x1.7883f70569c4cp+10}, {-0x1.eb3cbe6162cdcp+8, 0x1.788e0e564df8bp+10}, {-0x1.eade1ccc0f448p+8, 0x1.787fb0da9d689p+10}},
        {2, {-0x1.eb3cbe6162cdcp+8, 0x1.788e0e564df8bp+10}, {-0x1.eb29e3ed80c9cp+8, 0x1.78951c07572fp+10}, {-0x1.ea62af59384b4p+8, 0x1.786ebab46023dp+10}},
        {2, {-0x1.eb29e3ed80c9cp+8, 0x1.78951c07572fp+10}, {-0x1.ea06262193d98p+8, 0x1.792322340392bp+10}, {-0x1.d38072de75c8cp+8, 0x1.75e5295d10ccfp+10}},
        {2, {-0x1.ea06262193d98p+8, 0x1.792322340392bp+10}, {-0x1.e9e6df2a53f7cp+8, 0x1.792e623050a2bp+10}, {-0x1.e980cdc8154acp+8, 0x1.79144e36cf188p+10}},
        {2, {-0x1.e9e6df2a53f7cp+8, 0x1.792e623050a2bp+10}, {-0x1.e9cc4fb779b68p+8, 0x1.7931e68e38253p+10}, {-0x1.e9c0942a7654cp+8, 0x1.792456148d9a8p+10}},
        {2, {-0x1.e9cc4fb779b68p+8, 0x1.7931e68e38253p+10}, {-0x1.e9be7a526e1bp+8, 0x1.7932081984331p+10}, {-0x1.e9c3ab8d9204p+8, 0x1.7926965c8f859p+10}},
        {2, {-0x1.e9be7a526e1bp+8, 0x1.7932081984331p+10}, {-0x1.e98527471df5cp+8, 0x1.7923307397199p+10}, {-0x1.e9ce292d6f0acp+8, 0x1.791fe7f20cad6p+10}},
        {2, {-0x1.e98527471df5cp+8, 0x1.7923307397199p+10}, {-0x1.e982e2bc6b998p+8, 0x1.79201d25bac37p+10}, {-0x1.ea017d4d71d4cp+8, 0x1.791bde7f32d15p+10}},
        {3, {-0x1.e982e2bc6b998p+8, 0x1.79201d25bac37p+10}, {-0x1.e92e7183598fcp+8, 0x1.79054ec8f64fep+10}, {-0x1.e8a7b5872b4ap+8, 0x1.79358cd7f33d8p+10}},
        {3, {-0x1.e92e7183598fcp+8, 0x1.79054ec8f64fep+10}, {-0x1.e8f81ef88209cp+8, 0x1.78fcf17fcc565p+10}, {-0x1.e84588b358aacp+8, 0x1.7954a3ca87034p+10}},
        {3, {-0x1.e8f81ef88209cp+8, 0x1.78fcf17fcc565p+10}, {-0x1.e656243aa461cp+8, 0x1.78a8a5e31beb2p+10}, {-0x1.de5b544ed9f54p+8, 0x1.7d7805258aa1cp+10}},
        {2, {-0x1.e656243aa461cp+8, 0x1.78a8a5e31beb2p+10}, {-0x1.e3ea6f05a5aa8p+8, 0x1.785c7aee42a92p+10}, {-0x1.edd625525b6b4p+8, 0x1.7414ab489c2f8p+10}},
        {3, {-0x1.e3ea6f05a5aa8p+8, 0x1.785c7aee42a92p+10}, {-0x1.e3b221ec6acecp+8, 0x1.7858fb252bcbap+10}, {-0x1.e395789bf0ap+8, 0x1.7893dc9e88ae5p+10}},
        {3, {-0x1.e3b221ec6acecp+8, 0x1.7858fb252bcbap+10}, {-0x1.e3a7b7f4cf858p+8, 0x1.78593330bcd01p+10}, {-0x1.e3af6fadd748p+8, 0x1.78608e09dc42dp+10}},
        {3, {-0x1.e3a7b7f4cf858p+8, 0x1.78593330bcd01p+10}, {-0x1.e3a33deb73f54p+8, 0x1.7859e9ae09153p+10}, {-0x1.e3a9ebc704ae4p+8, 0x1.785b4ca54ada4p+10}},
        {3, {-0x1.e3a33deb73f54p+8, 0x1.7859e9ae09153p+10}, {-0x1.e39c06c5cda88p+8, 0x1.785b2e6de3e9ep+10}, {-0x1.e3a46677f7394p+8, 0x1.785c3dcd32aacp+10}},
        {3, {-0x1.e39c06c5cda88p+8, 0x1.785b2e6de3e9ep+10}, {-0x1.e3999e7b1e3cp+8, 0x1.785d509396d7ap+10}, {-0x1.e3b0556b715ap+8, 0x1.785dc3e1ac8c8p+10}},
        {3, {-0x1.e3999e7b1e3cp+8, 0x1.785d509396d7ap+10}, {-0x1.e39c482693fe8p+8, 0x1.7864d4d567d78p+10}, {-0x1.e4013715b9e6cp+8, 0x1.785ecf1132d9ap+10}},
        {3, {-0x1.e39c482693fe8p+8, 0x1.7864d4d567d78p+10}, {-0x1.e3a2c3367fecp+8, 0x1.786b60d3c3498p+10}, {-0x1.e4f089efaf094p+8, 0x1.78534109edfe2p+10}},
        {3, {-0x1.e3a2c3367fecp+8, 0x1.786b60d3c3498p+10}, {-0x1.e449b93d31cep+8, 0x1.791e2b6b05d0ep+10}, {-0x1.2c8f8538c10eep+11, 0x1.08ada64ca03b3p+10}},
        {3, {-0x1.e449b93d31cep+8, 0x1.791e2b6b05d0ep+10}, {-0x1.e848291f46b0cp+8, 0x1.795f26b13081bp+10}, {-0x1.f18fbbfba154p+8, 0x1.6e27cfffed05cp+10}},
        {2, {-0x1.e848291f46b0cp+8, 0x1.795f26b13081bp+10}, {-0x1.e882aabdb27acp+8, 0x1.7963a1740fc8ep+10}, {-0x1.e83619799c7fp+8, 0x1.7988037891302p+10}},
        {2, {-0x1.e882aabdb27acp+8, 0x1.7963a1740fc8ep+10}, {-0x1.e89bdacbc3338p+8, 0x1.7969c8bad1285p+10}, {-0x1.e8642dc0d7108p+8, 0x1.7971baa5d9448p+10}},
        {2, {-0x1.e89bdacbc3338p+8, 0x1.7969c8bad1285p+10}, {-0x1.e89e76928e3ccp+8, 0x1.796b2d1c8a23p+10}, {-0x1.e86d5bcc35408p+8, 0x1.797013fcfb52p+10}},
        {2, {-0x1.e89e76928e3ccp+8, 0x1.796b2d1c8a23p+10}, {-0x1.e8a151d4d8624p+8, 0x1.796f492287352p+10}, {-0x1.e88143571123cp+8, 0x1.796e8fc229b6p+10}},
        {2, {-0x1.e8a151d4d8624p+8, 0x1.796f492287352p+10}, {-0x1.e898d35417388p+8, 0x1.79768388ae9fap+10}, {-0x1.e84f33ae01174p+8, 0x1.796d2e2c836cap+10}},
        {2, {-0x1.e898d35417388p+8, 0x1.79768388ae9fap+10}, {-0x1.e8797bb462e24p+8, 0x1.7982ddeb865eap+10}, {-0x1.e79bdcf2b9a6cp+8, 0x1.79570fd188455p+10}},
        {2, {-0x1.e8797bb462e24p+8, 0x1.7982ddeb865eap+10}, {-0x1.e71f785f97018p+8, 0x1.7a08c3705b992p+10}, {-0x1.d3ae3dc2610d8p+8, 0x1.7685fe62a9274p+10}},
        {2, {-0x1.e71f785f97018p+8, 0x1.7a08c3705b992p+10}, {-0x1.e6f3aec3c4f4cp+8, 0x1.7a133364c588bp+10}, {-0x1.e69e71074da38p+8, 0x1.79f1e40896673p+10}},
        {2, {-0x1.e6f3aec3c4f4cp+8, 0x1.7a133364c588bp+10}, {-0x1.e6ccadc136188p+8, 0x1.7a158be3b1e0fp+10}, {-0x1.e6d24d6940344p+8, 0x1.7a05f35b322e2p+10}},
        {2, {-0x1.e6ccadc136188p+8, 0x1.7a158be3b1e0fp+10}, {-0x1.e6a45cc08a9a4p+8, 0x1.7a0c14096b532p+10}, {-0x1.e6e233bc53a5cp+8, 0x1.7a05b8372c9f6p+10}},
        {2, {-0x1.e6a45cc08a9a4p+8, 0x1.7a0c14096b532p+10}, {-0x1.e69ae07725dd8p+8, 0x1.7a034bcf16384p+10}, {-0x1.e718cc522fff8p+8, 0x1.79ff81c8c6f12p+10}},
        {3, {-0x1.e69ae07725dd8p+8, 0x1.7a034bcf16384p+10}, {-0x1.e66becf913694p+8, 0x1.79eeffc534f08p+10}, {-0x1.e5dab63fceebp+8, 0x1.7a11893153cb2p+10}},
        {3, {-0x1.e66becf913694p+8, 0x1.79eeffc534f08p+10}, {-0x1.e618927be5afcp+8, 0x1.79dd587559008p+10}, {-0x1.e51d81fc71094p+8, 0x1.7a3c8f88351aep+10}},
        {3, {-0x1.e618927be5afcp+8, 0x1.79dd587559008p+10}, {-0x1.e19dbcfc3b71p+8, 0x1.7937e4f77dfb9p+10}, {-0x1.d665291c239e8p+8, 0x1.7f5f806f9f849p+10}},
    };
    const double d = 0x1.0ca3657bf2772p+0;
    EHEAD out;
    ehead_init(&out);
    oft_region_boundary(src, 1, d, 1, &out);
    oracle::Boundary path;
    for (const OFT_SRC& g : src) path.push_back(oracle::Piece{g.kind, g.sp, g.ep, g.cp});
    const oracle::Boundary got = oracle::boundary_of(out);
    ASSERT_FALSE(got.empty());
    double nearest = 1e300, off_circle = 0;
    for (const oracle::Piece& p : got) {
        for (const oracle::Piece& q : path) nearest = std::min(nearest, oracle::piece_distance(p, q));
        if (p.kind != 1) off_circle = std::max(off_circle, std::fabs(std::hypot(p.a.x - p.c.x, p.a.y - p.c.y) - std::hypot(p.b.x - p.c.x, p.b.y - p.c.y)));
    }
    EXPECT_GT(nearest, d - 1e-8) << "a piece comes " << d - nearest << " nearer the letter than the distance";
    EXPECT_LT(off_circle, 1e-9);
    ehead_free(&out);
}

}  // namespace
