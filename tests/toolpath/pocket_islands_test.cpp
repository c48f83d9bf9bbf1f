// Both pockets on plates with islands: islands that touch the outline or
// each other, islands where the rings become tangent to the walls, and a
// property test over random plates.  Every pocket is measured with the
// pocket checker against the drawn walls: no tool-centre point nearer a
// wall or an island than the tool radius, and every point the tool can
// reach covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_pocket.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using tpcheck::circle;
using tpcheck::draw;
using tpcheck::name_of;
using tpcheck::Pocket;
using tpcheck::polygon;
using tpcheck::rect;
using tpcheck::Shape;

struct Job {
    std::string name;
    Shape plate;
    std::vector<Shape> islands;
    int tool = 1;          // 1: 2 mm, 2: 1 mm
    double ratio = 0.5;    // ring stepover as a fraction of the diameter
    double angle_deg = 0;  // zigzag hatch angle
    double cell = 0.1;     // coverage raster cell of a regression job
};

std::string describe(const Shape& s) {
    char b[64];
    if (s.circle) {
        std::snprintf(b, sizeof b, "circle (%.9g,%.9g) r %.9g", s.c.x, s.c.y, s.r);
        return b;
    }
    std::string t = "polygon";
    for (DPT p : s.pts) {
        std::snprintf(b, sizeof b, " (%.9g,%.9g)", p.x, p.y);
        t += b;
    }
    return t;
}

std::string describe(const Job& j) {
    std::string t = j.name + ": plate " + describe(j.plate);
    for (const Shape& s : j.islands) t += "; island " + describe(s);
    char b[80];
    std::snprintf(b, sizeof b, "; tool %d, ratio %g, angle %g", j.tool, j.ratio, j.angle_deg);
    return t + b;
}

class PocketIslands : public ::testing::Test {
protected:
    void SetUp() override {
        tool_table.LoadText("[MM]\n1/2/100/50/18000/\n2/1/200/80/12000/\n");
        init_block_list();
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.5;
        oft_corner_arc = 1;
        install_toolpath_commands();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }

    // Runs one pocket on a job and measures it against the drawn walls.
    tpcheck::PocketReport run(const Job& j, Pocket kind, double cell, int pixels) {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        cur_tool = j.tool;
        draw(j.plate);
        for (const Shape& s : j.islands) draw(s);
        tpcheck::select_drawing();
        const double r = tool_radius(j.tool);
        const int res = tpcheck::run_pocket(kind, j.ratio, r, j.angle_deg * kPi / 180);
        tpcheck::PocketReport rep;
        if (res != 0) {
            rep.bad.push_back("the pocket failed with " + std::to_string(res));
            return rep;
        }
        // A level whose offset comes out wrong ends the rings there.
        if (kind == Pocket::Ring && ring_report.unsound > 0)
            rep.bad.push_back(std::to_string(ring_report.unsound) + " ring levels came out unsound");
        for (const auto& b : tpcheck::general(cut_list, {z_rapid, z_cut_depth, prog_origin, true}))
            rep.bad.push_back(b);
        const tpcheck::PocketShape shape{oracle::boundary_of(draw_list), r, 2 * r * j.ratio, {}, cell};
        const auto checked = tpcheck::check_pocket(cut_list, prog_origin, shape, pixels);
        for (const auto& b : checked.bad)
            if (b.find("ring piece") == std::string::npos) rep.bad.push_back(b);
        const auto keep = rep.bad;
        rep = checked;
        rep.bad = keep;
        return rep;
    }

    // The job's pockets are sound; false (with the failures reported) when not.
    bool expect_sound(const Job& j, double cell, int pixels, bool quiet = false) {
        bool ok = true;
        for (Pocket kind : {Pocket::Ring, Pocket::Zigzag}) {
            const auto rep = run(j, kind, cell, pixels);
            const bool sound = rep.too_close == 0 && rep.outside == 0 && rep.uncovered == 0 && rep.bad.empty() &&
                               rep.min_wall >= tool_radius(j.tool) - 1e-6;
            if (sound) continue;
            ok = false;
            if (quiet) continue;
            std::string what = std::string(name_of(kind)) + " of " + describe(j);
            char b[160];
            std::snprintf(b, sizeof b, "\n  %d too close (nearest %.6f), %d outside, %d uncovered of %d", rep.too_close,
                          rep.min_wall, rep.outside, rep.uncovered, rep.reachable);
            what += b;
            for (const auto& t : rep.bad) what += "\n  " + t;
            ADD_FAILURE() << what;
        }
        return ok;
    }
};

// ---------------------------------------------------------------------------
// Random plates.

double pick(std::mt19937& g, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }
int pick_int(std::mt19937& g, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }

// Distance of a point to a segment.
double seg_dist(DPT p, DPT a, DPT b) {
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Signed distance of a point to a shape: negative inside.
double signed_dist(const Shape& s, DPT p) {
    if (s.circle) return std::hypot(p.x - s.c.x, p.y - s.c.y) - s.r;
    double d = 1e300;
    bool in = false;
    for (size_t i = 0, k = s.pts.size() - 1; i < s.pts.size(); k = i++) {
        const DPT a = s.pts[i], b = s.pts[k];
        d = std::min(d, seg_dist(p, a, b));
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in ? -d : d;
}

// Points along a shape's outline.
std::vector<DPT> samples(const Shape& s) {
    std::vector<DPT> v;
    if (s.circle) {
        for (int i = 0; i < 64; ++i)
            v.push_back({s.c.x + s.r * std::cos(i * kPi / 32), s.c.y + s.r * std::sin(i * kPi / 32)});
        return v;
    }
    for (size_t i = 0; i < s.pts.size(); ++i) {
        const DPT a = s.pts[i], b = s.pts[(i + 1) % s.pts.size()];
        for (int k = 0; k < 16; ++k) v.push_back({a.x + (b.x - a.x) * k / 16, a.y + (b.y - a.y) * k / 16});
    }
    return v;
}

// An island fits when it lies in the plate and overlaps no other island
// (touching allowed).
bool fits(const Shape& isl, const Shape& plate, const std::vector<Shape>& others) {
    constexpr double kTol = 1e-9;
    for (DPT p : samples(isl))
        if (signed_dist(plate, p) > kTol) return false;
    for (DPT p : samples(plate))
        if (signed_dist(isl, p) < -kTol) return false;
    for (const Shape& o : others) {
        for (DPT p : samples(isl))
            if (signed_dist(o, p) < -kTol) return false;
        for (DPT p : samples(o))
            if (signed_dist(isl, p) < -kTol) return false;
        if (signed_dist(o, isl.circle ? isl.c : isl.pts[0]) < -kTol) return false;
        if (signed_dist(isl, o.circle ? o.c : o.pts[0]) < -kTol) return false;
    }
    return true;
}

double snap(double v, bool whole) { return whole ? std::round(v) : v; }

Shape random_plate(std::mt19937& g, bool whole) {
    if (pick_int(g, 0, 2) > 0) {
        const double x = snap(pick(g, -20, 20), whole), y = snap(pick(g, -20, 20), whole);
        return rect(x, y, x + snap(pick(g, 20, 60), whole), y + snap(pick(g, 20, 45), whole));
    }
    // A star-shaped polygon of 5 to 8 corners.
    const int n = pick_int(g, 5, 8);
    const DPT c{snap(pick(g, -10, 10), whole), snap(pick(g, -10, 10), whole)};
    std::vector<DPT> pts;
    for (int i = 0; i < n; ++i) {
        const double a = (i + pick(g, -0.3, 0.3)) * 2 * kPi / n, rr = pick(g, 18, 35);
        pts.push_back({snap(c.x + rr * std::cos(a), whole), snap(c.y + rr * std::sin(a), whole)});
    }
    return polygon(pts);
}

DPT centre_of(const Shape& s) {
    if (s.circle) return s.c;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (DPT p : s.pts) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    return {(x0 + x1) / 2, (y0 + y1) / 2};
}

// An island of a random kind and size about a centre.
Shape island_at(std::mt19937& g, DPT c, bool whole) {
    switch (pick_int(g, 0, 3)) {
    case 0:
    case 1: return circle(c.x, c.y, snap(pick(g, 1, 7), whole));
    case 2: {
        const double w = snap(pick(g, 2, 10), whole) / 2, h = snap(pick(g, 2, 10), whole) / 2;
        return rect(c.x - w, c.y - h, c.x + w, c.y + h);
    }
    default: {
        const int n = pick_int(g, 3, 6);
        const double rr = pick(g, 2, 6), a0 = pick(g, 0, kPi);
        std::vector<DPT> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back({snap(c.x + rr * std::cos(a0 + i * 2 * kPi / n), whole),
                           snap(c.y + rr * std::sin(a0 + i * 2 * kPi / n), whole)});
        return polygon(pts);
    }
    }
}

// The island moved so that it touches the segment a-b from the plate's
// inner side (a circle tangent to it; a polygon with a side or a corner on
// it).
Shape touching_edge(const Shape& isl, DPT a, DPT b, double t, bool ccw) {
    const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
    const DPT in = ccw ? DPT{-dy / l, dx / l} : DPT{dy / l, -dx / l};  // into the plate
    const DPT foot{a.x + t * dx, a.y + t * dy};
    if (isl.circle) return circle(foot.x + in.x * isl.r, foot.y + in.y * isl.r, isl.r);
    // The polygon's corner farthest out along -in goes onto the edge.
    double lo = 1e300;
    DPT low{};
    for (DPT p : isl.pts) {
        const double s = p.x * in.x + p.y * in.y;
        if (s < lo) lo = s, low = p;
    }
    Shape moved = isl;
    for (DPT& p : moved.pts) p = {p.x - low.x + foot.x, p.y - low.y + foot.y};
    return moved;
}

double signed_area(const std::vector<DPT>& pts) {
    double a = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const DPT p = pts[i], q = pts[(i + 1) % pts.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

Job random_job(unsigned seed, bool whole) {
    std::mt19937 g(seed);
    Job j;
    j.name = std::string("job ") + std::to_string(seed) + (whole ? " (whole millimetres)" : "");
    j.plate = random_plate(g, whole);
    j.tool = pick_int(g, 1, 2);
    j.ratio = pick_int(g, 0, 3) == 0 ? 0.4 : 0.5;
    j.angle_deg = pick_int(g, 0, 2) == 0 ? 0 : (whole ? 45 : pick(g, 0, 180));
    const int want = pick_int(g, 0, 4);
    const bool ccw = signed_area(j.plate.pts) > 0;
    for (int tries = 0; static_cast<int>(j.islands.size()) < want && tries < 200; ++tries) {
        const int mode = pick_int(g, 0, 3);
        Shape isl;
        const DPT pc = centre_of(j.plate);
        if (mode == 0 && j.islands.empty()) {
            isl = island_at(g, {snap(pc.x, whole), snap(pc.y, whole)}, whole);  // centred
        } else if (mode == 1) {
            // Touching the outline.
            const size_t k = static_cast<size_t>(pick_int(g, 0, static_cast<int>(j.plate.pts.size()) - 1));
            const DPT a = j.plate.pts[k], b = j.plate.pts[(k + 1) % j.plate.pts.size()];
            const double t = whole ? std::round(pick(g, 0.2, 0.8) * std::hypot(b.x - a.x, b.y - a.y)) /
                                         std::hypot(b.x - a.x, b.y - a.y)
                                   : pick(g, 0.1, 0.9);
            isl = touching_edge(island_at(g, {0, 0}, whole), a, b, t, ccw);
        } else if (mode == 2 && !j.islands.empty()) {
            // Touching another island.
            const Shape& o = j.islands[static_cast<size_t>(pick_int(g, 0, static_cast<int>(j.islands.size()) - 1))];
            if (o.circle) {
                const double r = snap(pick(g, 1, 5), whole);
                const double a = whole ? pick_int(g, 0, 3) * kPi / 2 : pick(g, 0, 2 * kPi);
                isl = circle(o.c.x + (o.r + r) * std::cos(a), o.c.y + (o.r + r) * std::sin(a), r);
            } else {
                const size_t k = static_cast<size_t>(pick_int(g, 0, static_cast<int>(o.pts.size()) - 1));
                // Outside the other island: its edges taken the other way round.
                const bool occw = signed_area(o.pts) > 0;
                isl = touching_edge(island_at(g, {0, 0}, whole), o.pts[(k + 1) % o.pts.size()], o.pts[k],
                                    whole ? 0.5 : pick(g, 0.1, 0.9), occw);
            }
        } else {
            double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
            for (DPT p : j.plate.pts) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            isl = island_at(g, {snap(pick(g, x0, x1), whole), snap(pick(g, y0, y1), whole)}, whole);
        }
        if (fits(isl, j.plate, j.islands)) j.islands.push_back(isl);
    }
    return j;
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

}  // namespace

// The checker's exact distance between two pieces: collinear pieces end to
// end are as far apart as their nearest ends (their direction vectors are
// parallel only to rounding, which once read as a crossing), crossing
// pieces are at 0, and a line passing an arc at the arc's nearest point.
TEST(PocketChecker, PieceDistanceOfCollinearCrossingAndPassingPieces) {
    using oracle::Piece;
    const DPT wa{5.1257520472903648, 8.5984501822435}, wb{3.2442566932118329, 3.6292064947822915};
    // A piece on the line through the side, 1 mm on from its end.
    const DPT la{2.886772575936912, 2.6850501941646625}, lb{2.7926978082329854, 2.4365880097916017};
    struct Case {
        const char* what;
        Piece p, q;
        double want;
    } cases[] = {
        {"collinear, end to end", {1, la, lb, {0, 0}}, {1, wa, wb, {0, 0}}, std::hypot(la.x - wb.x, la.y - wb.y)},
        {"collinear, the other way", {1, lb, la, {0, 0}}, {1, wb, wa, {0, 0}}, std::hypot(la.x - wb.x, la.y - wb.y)},
        {"crossing", {1, {0, 0}, {2, 2}, {0, 0}}, {1, {0, 2}, {2, 0}, {0, 0}}, 0},
        {"parallel, side by side", {1, {0, 0}, {4, 0}, {0, 0}}, {1, {1, 1.5}, {3, 1.5}, {0, 0}}, 1.5},
        // The upper half of the unit circle, and a line above its middle.
        {"line passing an arc", {1, {-2, 2}, {2, 2}, {0, 0}}, {3, {1, 0}, {-1, 0}, {0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(oracle::piece_distance(c.p, c.q), c.want, 1e-9);
        EXPECT_NEAR(oracle::piece_distance(c.q, c.p), c.want, 1e-9);
    }
}

// Islands touching the outline (a circle resting on the bottom wall, an
// island sharing the left wall), and islands where the rings of round
// dimensions become tangent to the walls: every pocket keeps clear of them
// and still reaches everything the tool can.
TEST_F(PocketIslands, RegressionJobsKeepClearOfEveryIsland) {
    const Job jobs[] = {
        {"circle on the bottom wall", rect(0, 0, 30, 30), {circle(15, 5, 5)}, 1, 0.5, 0},
        {"island sharing the left wall", rect(0, 0, 30, 30), {rect(0, 10, 10, 20)}, 1, 0.5, 0},
        {"island on a plate 30 x 20", rect(0, 0, 30, 20), {circle(21, 9, 5)}, 1, 0.5, 0},
        {"island r 8 in the middle of 60 x 40", rect(0, 0, 60, 40), {circle(30, 20, 8)}, 1, 0.5, 0},
        {"centred island, 1 mm tool", rect(0, 0, 40, 40), {circle(20, 20, 5)}, 2, 0.5, 0},
        {"island on the top wall with another beside it, both touching",
         rect(-12, -18, 26, 15),
         {rect(6, -4.5, 12, 4.5), rect(-7, 7, 1, 15), rect(-11, 11, -7, 13),
          polygon({{26, -7}, {24, -5}, {22, -7}, {24, -9}})},
         2,
         0.5,
         0},
        {"small island near a corner of a polygon",
         polygon({{-6, 38}, {-21, -13}, {-15, -19}, {-13, -28}, {10, -35}}),
         {circle(-8, -27, 1)},
         2,
         0.5,
         0},
        // The rings meet along the middle of the plate exactly where they
        // also meet the island's: the shrunk plate is a line there.
        {"island in a plate 20 high whose rings close on its middle line", rect(-6, -7, 53, 13),
         {rect(22.5, 0.5, 25.5, 5.5)}, 1, 0.5, 0, 0.25},
        // An island touching the right wall at a corner, with its bottom in
        // line with the first ring.
        {"island on the right wall at a corner, its bottom on the first ring",
         rect(18, -8, 55, 14),
         {rect(34.5, -0.5, 39.5, 6.5), circle(25, 6, 7), polygon({{34, 0}, {31, -2}, {34, -4}}),
          polygon({{55, -2}, {51, 1}, {47, -2}, {49, -6}, {54, -6}})},
         1,
         0.5,
         45,
         0.25},
        {"two circles touching each other and a third on the wall",
         polygon({{30, -6}, {14, 10}, {-13, 23}, {-28, 16}, {-16, -14}, {-2, -22}, {13, -27}}),
         {circle(1, -2, 4), circle(0.99999999999999867, -9, 3), circle(-16.685144769314078, 19.07320639335385, 2)},
         2,
         0.5,
         45,
         0.25},
        // A ring's link runs on from an island's side in line with it.
        {"links in line with an island's side",
         rect(-10.876675740543989, -9.7810432214813616, 24.215928168507396, 20.127204544428622),
         {polygon({{10.094995734751574, 6.7169548281649689},
                   {5.1257520472903648, 8.5984501822435},
                   {3.2442566932118329, 3.6292064947822915},
                   {8.2135003806730413, 1.7477111407037595}}),
          rect(14.28737357425724, 14.069731543039106, 19.416073119567415, 20.127204544428622),
          rect(-1.761602534798449, -7.5975949992045742, 5.5850980369896384, -5.1795255117329759)},
         1,
         0.5,
         144.843,
         0.25},
        // Two islands sharing a side, one of them on the right wall: their
        // grown outlines meet on the same corner circle and along the same
        // bottom line.
        {"islands sharing a side, one on the right wall", rect(-7, 13, 17, 34),
         {rect(3, 19, 9, 27), rect(9, 19, 17, 25)}, 2, 0.5, 0, 0.25},
        // An island on the right wall one tool radius below the top wall:
        // its grown top runs along the shrunk top wall.
        {"island whose grown top runs along the shrunk top wall", rect(-5, -3, 17, 40),
         {rect(7, 30, 17, 38)}, 1, 0.5, 45, 0.25},
    };
    for (const Job& j : jobs) {
        SCOPED_TRACE(j.name);
        expect_sound(j, j.cell, 250000);
    }
}

// Random plates (rectangles and star-shaped polygons) with up to four
// islands, circles and polygons, some centred, some touching the outline or
// each other, on whole-millimetre and on arbitrary coordinates; both
// pockets.  MV_POCKET_JOBS sets the number of jobs (half of them on whole
// millimetres), MV_POCKET_SEED the first seed.
TEST_F(PocketIslands, RandomPlatesKeepClearAndCover) {
    const int jobs = env_int("MV_POCKET_JOBS", 8);
    const int seed = env_int("MV_POCKET_SEED", 1);
    int failed = 0, islands = 0;
    for (int k = 0; k < jobs; ++k) {
        const Job j = random_job(static_cast<unsigned>(seed + k), k % 2 == 0);
        islands += static_cast<int>(j.islands.size());
        SCOPED_TRACE(describe(j));
        if (!expect_sound(j, jobs > 8 ? 0.1 : 0.2, jobs > 8 ? 1000000 : 250000)) ++failed;
    }
    std::printf("%d random jobs with %d islands: %d failed\n", jobs, islands, failed);
    EXPECT_EQ(failed, 0);
}

