// The check of an offset result that settles a clean walk: a closed chain
// is accepted only when no two of its pieces cross.  Chains that turn
// steadily about their middle are settled without the search for
// crossings, so the table holds chains that turn steadily and still cross
// (they wind round twice) beside simple ones, with lines and with arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/offset_region.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct El {
    int kind;  // 1 line, 2 clockwise arc, 3 counter-clockwise arc
    DPT a, b, c;
};

DPT polar(DPT c, double r, double a) { return DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

// A closed polygon through points at the given angles (in turns) and radii.
std::vector<El> polygon(const std::vector<double>& turns, const std::vector<double>& radii) {
    std::vector<El> els;
    const size_t n = turns.size();
    for (size_t k = 0; k < n; ++k) {
        DPT a = polar({0, 0}, radii[k % radii.size()], 2 * kPi * turns[k]);
        DPT b = polar({0, 0}, radii[(k + 1) % n % radii.size()], 2 * kPi * turns[(k + 1) % n]);
        els.push_back(El{1, a, b, {}});
    }
    return els;
}

// Regular polygon of n vertices, stepping `skip` vertices at a time.
std::vector<El> star_polygon(int n, int skip, double r) {
    std::vector<double> turns;
    for (int k = 0; k < n; ++k) turns.push_back(static_cast<double>(k * skip % n) / n);
    return polygon(turns, {r});
}

// Arcs about the origin, each a given sweep (in turns, signed), with the
// radius stepping between arcs by straight pieces.
std::vector<El> arc_ring(const std::vector<double>& sweeps, const std::vector<double>& radii) {
    std::vector<El> els;
    double at = 0;
    for (size_t k = 0; k < sweeps.size(); ++k) {
        double r = radii[k], r2 = radii[(k + 1) % radii.size()];
        double to = at + 2 * kPi * sweeps[k];
        els.push_back(El{sweeps[k] > 0 ? 3 : 2, polar({0, 0}, r, at), polar({0, 0}, r, to), {0, 0}});
        if (r2 != r) els.push_back(El{1, polar({0, 0}, r, to), polar({0, 0}, r2, to), {}});
        at = to;
    }
    return els;
}

bool check(const std::vector<El>& els) {
    EHEAD h;
    ehead_init(&h);
    for (const El& e : els)
        if (e.kind == 1)
            new_line(&h, e.a, e.b);
        else
            new_arc(&h, e.kind, e.a, e.b, e.c);
    // A path for the scale of the tolerances only.
    std::vector<OFT_SRC> src{{1, {-100, -100}, {100, 100}, {}}};
    bool ok = oft_result_simple(src, 1.0, h);
    ehead_free(&h);
    return ok;
}

TEST(OffsetResultCheck, SteadyTurnsAcceptedOnlyOnce) {
    struct Row {
        std::string name;
        std::vector<El> chain;
        bool simple;
    } rows[] = {
        {"square", star_polygon(4, 1, 10), true},
        {"many-sided ring", star_polygon(720, 1, 50), true},
        {"clockwise ring", star_polygon(360, 359, 50), true},
        {"five-pointed star drawn in one stroke", star_polygon(5, 2, 10), false},
        {"seven-pointed star, three steps", star_polygon(7, 3, 10), false},
        {"wavy ring", polygon({0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, {10, 12}), true},
        {"ring winding twice with the radius rising",
         polygon({0, 0.25, 0.5, 0.75, 0, 0.25, 0.5, 0.75}, {10, 11, 12, 13, 14, 15, 16, 17}), false},
        {"ring doubling back", polygon({0, 0.3, 0.2, 0.6}, {10, 12, 14, 16}), false},
        {"circle of two half turns", arc_ring({0.5, 0.5}, {5, 5}), true},
        {"clockwise circle of three arcs", arc_ring({-0.3, -0.3, -0.4}, {5, 5, 5}), true},
        {"stepped arcs", arc_ring({0.25, 0.25, 0.25, 0.25}, {5, 6, 7, 8}), true},
        {"arcs winding twice", arc_ring({0.5, 0.5, 0.5, 0.5}, {5, 6, 7, 8}), false},
        {"arc turning back between two others", arc_ring({0.6, -0.2, 0.6}, {5, 6, 7}), true},
    };
    for (const Row& r : rows) EXPECT_EQ(check(r.chain), r.simple) << r.name;
}

// Arcs about points other than the chain's middle: a square with rounded
// corners, and a square whose top is an arc dipping down across both sides.
TEST(OffsetResultCheck, ArcsOffTheCentre) {
    std::vector<El> rounded;
    const DPT corners[4] = {{10, 10}, {-10, 10}, {-10, -10}, {10, -10}};
    for (int k = 0; k < 4; ++k) {
        DPT s = polar(corners[k], 3, kPi / 2 * k), e = polar(corners[k], 3, kPi / 2 * (k + 1));
        if (!rounded.empty()) rounded.push_back(El{1, rounded.back().b, s, {}});
        rounded.push_back(El{3, s, e, corners[k]});
    }
    rounded.push_back(El{1, rounded.back().b, rounded.front().a, {}});
    EXPECT_TRUE(check(rounded));

    // The arc from (10, 10) to (-10, 10) through (0, -5) crosses x = +-10 at
    // y = 5/3.
    const DPT c{0, 35.0 / 6};
    std::vector<El> dipping{{1, {-10, 10}, {-10, -10}, {}},
                            {1, {-10, -10}, {10, -10}, {}},
                            {1, {10, -10}, {10, 10}, {}},
                            {2, {10, 10}, {-10, 10}, c}};
    EXPECT_FALSE(check(dipping));

    // An arc about (6, 0) from 120 to 160 degrees, seen from the origin (the
    // chain's middle), turns on past the direction of its end and back; the
    // piece after next runs through that swing and crosses it, while every
    // piece's ends still follow each other round the origin.
    const double deg = kPi / 180;
    const DPT o{6, 0};
    DPT p0 = polar(o, 5, 120 * deg), p1 = polar(o, 5, 160 * deg);
    DPT p2 = polar({0, 0}, 1, std::atan2(p1.y, p1.x) + 0.5 * deg), p3 = polar({0, 0}, 4, 55 * deg);
    // Two more corners on straight sides bring the chain's middle to the
    // origin.
    double xb = 10 - (p0.x + p1.x + p2.x + p3.x), yl = 10 - (p0.y + p1.y + p2.y + p3.y);
    std::vector<DPT> pts{p1, p2, p3, {-5, 5}, {-5, yl}, {-5, -5}, {xb, -5}, {5, -5}, p0};
    std::vector<El> swing{{3, p0, p1, o}};
    for (size_t k = 0; k + 1 < pts.size(); ++k) swing.push_back(El{1, pts[k], pts[k + 1], {}});
    EXPECT_FALSE(check(swing));
}

}  // namespace
