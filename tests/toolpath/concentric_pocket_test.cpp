// Both pockets on concentric and nested circles, on annuli and slots about
// one tool diameter wide, and on rings left between an outline and a
// centred island at wide stepovers.  Each pocket is measured against the
// drawn walls: the pocket checker for cuts nearer a wall or an island than
// the tool radius or outside the region, and a raster of its own for the
// uncut area: the reachable area (every point within the tool radius of a
// point where the tool centre fits, found by a distance transform of the
// centre's room) against the tool's swept area (every point within the
// tool radius of a cutting record, measured exactly).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/ringpocket.h"
#include "toolpath/spoon.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_clear.h"
#include "toolpath/zigzag_pocket.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Room beyond the tool diameter a ring or slot needs to be cut.
constexpr double kNarrowRoom = 1e-5;

using tpcheck::circle;
using tpcheck::name_of;
using tpcheck::Pocket;
using tpcheck::rect;
using tpcheck::Shape;
using tpcheck::use_one_tool;

struct Measure {
    int result = 0;
    int too_close = 0, outside = 0;
    double min_wall = 1e30;
    double reachable = 0;  // area
    double uncut = 0;      // area of the reachable area no cut sweeps
    std::vector<std::string> bad;
    double uncut_share() const { return reachable > 0 ? uncut / reachable : 0; }
};

// Squared distance transform along one line (lower envelope of parabolas):
// f holds 0 at sites and a large value elsewhere; d gets the squared
// distance in cells to the nearest site.
void edt_line(const std::vector<double>& f, std::vector<double>& d, std::vector<int>& v, std::vector<double>& z) {
    const int n = static_cast<int>(f.size());
    int k = 0;
    v[0] = 0;
    z[0] = -1e300;
    z[1] = 1e300;
    for (int q = 1; q < n; ++q) {
        double s;
        for (;;) {
            const int p = v[static_cast<size_t>(k)];
            s = ((f[static_cast<size_t>(q)] + double(q) * q) - (f[static_cast<size_t>(p)] + double(p) * p)) /
                (2.0 * q - 2.0 * p);
            if (s <= z[static_cast<size_t>(k)] && k > 0) {
                --k;
                continue;
            }
            if (s <= z[static_cast<size_t>(k)]) {  // k == 0: the first parabola gives way
                v[0] = q;
                z[0] = -1e300;
                z[1] = 1e300;
                s = 0;
                k = -1;
            }
            break;
        }
        if (k < 0) {
            k = 0;
            continue;
        }
        ++k;
        v[static_cast<size_t>(k)] = q;
        z[static_cast<size_t>(k)] = s;
        z[static_cast<size_t>(k) + 1] = 1e300;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[static_cast<size_t>(k) + 1] < q) ++k;
        const int p = v[static_cast<size_t>(k)];
        d[static_cast<size_t>(q)] = double(q - p) * (q - p) + f[static_cast<size_t>(p)];
    }
}

enum class LevelKind { Spoon, BottomRings };
struct LevelCase {
    const char* name = "";
    LevelKind kind = LevelKind::Spoon;
    std::vector<double> radii;  // circles about one centre, largest first: outline, island, outline, ...
    double dia = 1, step = 1;
    int meet_at = 0;  // the outline widened so that level meet_at meets the island exactly
};

class ConcentricPocket : public ::testing::Test {
protected:
    void SetUp() override {
        init_block_list();
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.5;
        oft_corner_arc = 1;
        install_toolpath_commands();
        reset_cut_state();
        msg_capture().clear();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
    static void draw(const std::vector<Shape>& shapes) {
        ehead_free(&draw_list);
        for (const Shape& s : shapes) tpcheck::draw(s);
        tpcheck::select_drawing();
    }

    // One pocket of the shapes with a tool of diameter dia at stepover
    // ratio times dia, measured.  cell: raster cell of the uncut area (0:
    // not measured).
    Measure run(const std::vector<Shape>& shapes, Pocket kind, double dia, double ratio, double cell) {
        free_cut_list(&cut_list);
        reset_cut_state();
        use_one_tool(dia);
        draw(shapes);
        Measure m;
        m.result = tpcheck::run_pocket(kind, ratio, ratio * dia);
        const double r = dia / 2;
        const oracle::Boundary walls = oracle::boundary_of(draw_list);
        const tpcheck::PocketShape shape{walls, r, ratio * dia, {}, 0};
        const auto rep = tpcheck::check_pocket(cut_list, prog_origin, shape, 1000000);
        m.too_close = rep.too_close;
        m.outside = rep.outside;
        m.min_wall = rep.min_wall;
        for (const auto& b : rep.bad)
            if (b.find("ring piece") == std::string::npos) m.bad.push_back(b);
        if (cell > 0) measure_uncut(walls, r, cell, &m);
        return m;
    }

    // A level pocket (spoon or bottom rings) of concentric circles about
    // at: the failures as one text (empty when sound); *rings the number
    // of rings the levels must make.
    std::string level_pocket(const LevelCase& k, DPT at, int* rings) {
        free_cut_list(&cut_list);
        reset_cut_state();
        use_one_tool(k.dia);
        msg_capture().clear();
        z_work_plane = 0;
        EHEAD profile;
        ehead_init(&profile);
        // The spoon's profile: a quarter circle from top left to bottom
        // right, 5 deep; its table gives the step of every level.
        const ENODE* quarter = new_arc(&profile, ET_ARC_CCW, DPT{0, 5}, DPT{5, 0}, DPT{5, 5});
        std::vector<double> steps;  // level l (from 0) steps steps[min(l, last)] in
        if (k.kind == LevelKind::Spoon) {
            std::vector<SpanEntry> t;
            if (build_span_depth_table(quarter, 5, k.step, k.dia / 2, 0, &t) <= 0) {
                ehead_free(&profile);
                return " no depth table";
            }
            for (const SpanEntry& e : t) steps.push_back(e.offset);
        } else {
            steps.push_back(k.step);
        }
        auto step_of = [&](size_t level) { return steps[std::min(level, steps.size() - 1)]; };
        std::vector<double> radii = k.radii;
        if (k.meet_at > 0) {
            double sum = 0;
            for (int l = 0; l < k.meet_at; ++l) sum += step_of(static_cast<size_t>(l));
            radii[0] = radii[1] + 2 * sum;
        }
        // The rings each annulus (outline, island) steps to, levels on
        // while the ring stays more than 1e-5 wider than its island.
        std::vector<double> expected;
        for (size_t a = 0; a + 1 < radii.size(); a += 2) {
            double out = radii[a], in = radii[a + 1];
            for (size_t l = 0; l < 100000; ++l) {
                out -= step_of(l);
                in += step_of(l);
                if (out - in <= 1e-5) break;
                expected.push_back(out);
                expected.push_back(in);
            }
        }
        *rings = static_cast<int>(expected.size());
        ehead_free(&draw_list);
        for (double r : radii) new_circle_xy(&draw_list, at.x, at.y, r);
        tpcheck::select_drawing();
        std::string t;
        int res = 0;
        if (k.kind == LevelKind::Spoon) {
            span_max_depth = 5;
            span_stepover = k.step;
            span_first_slow_on = 0;
            span_use_mv3d = 0;
            res = run_span_pocket(profile.first, nullptr);
        } else {
            lift_max_depth = 2;
            lift_clear_step = k.step;
            lift_list_file = nullptr;
            res = clear_bottom_rings(&draw_list, nullptr);
        }
        ehead_free(&profile);
        if (res != 0) t += " failed with " + std::to_string(res) + ";";
        for (const auto& bx : msg_capture().boxes) t += " said " + big5_to_utf8(bx.text) + ";";
        // The turn cut at each radius about the centre, and every cutting
        // point inside one of the drawn annuli.
        std::vector<std::pair<double, double>> turned;  // radius, sweep
        int in_island = 0;
        for (const auto& cp : tpcheck::cut_pieces(cut_list, prog_origin)) {
            const oracle::Piece& pc = cp.piece;
            if (pc.kind != 1 && pt_dist(pc.c, at) < 1e-9)
                turned.emplace_back(pt_dist(pc.a, pc.c), std::fabs(oracle::piece_sweep(pc)));
            for (DPT q : tpcheck::densify(cp, k.dia / 4)) {
                const double rq = pt_dist(q, at);
                bool inside = false;
                for (size_t a = 0; a + 1 < radii.size(); a += 2)
                    if (rq > radii[a + 1] - 1e-6 && rq < radii[a] + 1e-6) inside = true;
                if (!inside) ++in_island;
            }
        }
        if (in_island > 0) t += " " + std::to_string(in_island) + " cutting points outside the annuli;";
        int missing = 0;
        std::string which;
        for (double r : expected) {
            double sweep = 0;
            for (const auto& [rr, sw] : turned)
                if (std::fabs(rr - r) < 1e-6) sweep += sw;
            if (sweep < 2 * kPi - 1e-6) {
                if (++missing <= 8) which += " " + std::to_string(r);
            }
        }
        if (missing > 0)
            t += " " + std::to_string(missing) + " of " + std::to_string(expected.size()) +
                 " rings not cut all round:" + which + ";";
        return t;
    }

    // The uncut share of the reachable area on a raster of the given cell.
    static void measure_uncut(const oracle::Boundary& walls, double r, double cell, Measure* m) {
        double b[4];
        oracle::bounds(walls, b);
        const oracle::Grid g{b[0] - cell, b[1] - cell, cell, static_cast<int>(std::ceil((b[2] - b[0]) / cell)) + 2,
                             static_cast<int>(std::ceil((b[3] - b[1]) / cell)) + 2};
        const oracle::Region in = oracle::even_odd(walls, g);
        const oracle::Distance wall(walls);
        const size_t w = static_cast<size_t>(g.w), h = static_cast<size_t>(g.h);
        // Where the tool centre fits: inside, at least r from every wall.
        std::vector<double> f(w * h, 1e18);
        for (size_t j = 0; j < h; ++j)
            for (size_t i = 0; i < w; ++i)
                if (in.at(static_cast<int>(i), static_cast<int>(j)) &&
                    wall(g.centre(static_cast<int>(i), static_cast<int>(j)), r + 1) >= r)
                    f[j * w + i] = 0;
        // Squared distance in cells to the nearest such centre: columns,
        // then rows.
        const size_t n = std::max(w, h);
        std::vector<double> line(n), out(n), z(n + 1);
        std::vector<int> v(n);
        for (size_t i = 0; i < w; ++i) {
            line.resize(h);
            out.resize(h);
            for (size_t j = 0; j < h; ++j) line[j] = f[j * w + i];
            edt_line(line, out, v, z);
            for (size_t j = 0; j < h; ++j) f[j * w + i] = out[j];
        }
        for (size_t j = 0; j < h; ++j) {
            line.assign(f.begin() + static_cast<long>(j * w), f.begin() + static_cast<long>((j + 1) * w));
            out.resize(w);
            edt_line(line, out, v, z);
            std::copy(out.begin(), out.end(), f.begin() + static_cast<long>(j * w));
        }
        oracle::Boundary swept;
        for (const auto& cp : tpcheck::cut_pieces(cut_list, prog_origin)) swept.push_back(cp.piece);
        const oracle::Distance path(swept);
        const double lim = (r / cell) * (r / cell);
        int reach = 0, uncut = 0;
        for (size_t j = 0; j < h; ++j)
            for (size_t i = 0; i < w; ++i) {
                if (!in.at(static_cast<int>(i), static_cast<int>(j)) || f[j * w + i] > lim) continue;
                ++reach;
                const DPT p = g.centre(static_cast<int>(i), static_cast<int>(j));
                if (swept.empty() || path(p, r + 1) > r + 1e-6) ++uncut;
            }
        m->reachable = reach * cell * cell;
        m->uncut = uncut * cell * cell;
    }
};

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

std::string describe(const std::vector<Shape>& shapes) {
    std::string t;
    char b[96];
    for (const Shape& s : shapes) {
        if (s.circle) {
            std::snprintf(b, sizeof b, "circle (%.9g,%.9g) r %.9g; ", s.c.x, s.c.y, s.r);
            t += b;
        } else {
            t += "polygon";
            for (DPT p : s.pts) {
                std::snprintf(b, sizeof b, " (%.9g,%.9g)", p.x, p.y);
                t += b;
            }
            t += "; ";
        }
    }
    return t;
}



// What a pocket must come to: no cut nearer a wall or an island than the
// tool radius nor outside the region, and at most 1 % of the reachable
// area left uncut.  The failures as one text (empty when sound).
std::string unsound(const Measure& m, double dia) {
    std::string t;
    char b[200];
    // A shape too narrow for the tool ends the zigzag with message 4092 and
    // nothing cut; the ring pocket cuts what it can.
    if (m.result != 0 && m.reachable > 0) {
        std::snprintf(b, sizeof b, " failed with %d;", m.result);
        t += b;
    }
    if (m.too_close > 0 || m.outside > 0 || m.min_wall < dia / 2 - 1e-6) {
        std::snprintf(b, sizeof b, " %d pieces too close (nearest %.6f), %d outside;", m.too_close, m.min_wall,
                      m.outside);
        t += b;
    }
    if (m.uncut_share() > 0.01) {
        std::snprintf(b, sizeof b, " %.2f %% of %.3f mm2 uncut;", 100 * m.uncut_share(), m.reachable);
        t += b;
    }
    for (const auto& x : m.bad) t += " " + x + ";";
    return t;
}

// What a pocket of a shape too narrow for the tool comes to: nothing cut,
// and the operator told so by message 4092, never "no shape data".  The
// failures as one text (empty when sound).
std::string not_too_narrow(const Measure& m) {
    std::string t;
    const auto pieces = tpcheck::cut_pieces(cut_list, prog_origin);
    if (!pieces.empty()) t += " " + std::to_string(pieces.size()) + " cutting records of a shape too narrow;";
    bool said_narrow = false;
    for (const auto& bx : msg_capture().boxes) {
        const std::string text = big5_to_utf8(bx.text);
        if (text.find("太窄") != std::string::npos) said_narrow = true;
        else t += " said " + text + ";";
    }
    if (!said_narrow) t += " not told too narrow;";
    if (m.too_close > 0 || m.outside > 0) t += " cuts too close or outside;";
    return t;
}

struct Case {
    const char* name;
    std::vector<Shape> shapes;
    double dia, ratio;
};

}  // namespace

// Circles about one centre: a ring of r 20 round an island of r 10 at
// every tool from 0.5 to 6, r 40 round r 27.4 with a 6 mm tool at 0.55,
// and a bullseye of r 5, 3, 2 and 1 with a 0.2 mm tool.  The rings round
// the island were left out of the cut where the next level came out empty
// (the offsets of the ring and of the island meeting exactly), and the
// same pockets with a centre moved 0.001 off were sound: both pockets clear
// everything the tool reaches and stay out of every island.
TEST_F(ConcentricPocket, ConcentricCirclesAreClearedAroundTheirIslands) {
    std::vector<Case> cases = {
        {"r 40 round r 27.4, tool 6, 0.55", {circle(0, 0, 40), circle(0, 0, 27.4)}, 6, 0.55},
        {"bullseye r 5, 3, 2, 1, tool 0.2", {circle(0, 0, 5), circle(0, 0, 3), circle(0, 0, 2), circle(0, 0, 1)}, 0.2, 0.5},
        {"r 20 round r 10 off by 0.001, tool 2", {circle(0, 0, 20), circle(0.001, 0, 10)}, 2, 0.5},
    };
    for (double dia : {0.5, 1.0, 2.0, 3.0, 4.5, 6.0})
        cases.push_back({"r 20 round r 10", {circle(0, 0, 20), circle(0, 0, 10)}, dia, 0.5});
    for (const Case& k : cases)
        for (Pocket p : {Pocket::Ring, Pocket::Zigzag}) {
            SCOPED_TRACE(std::string(name_of(p)) + " of " + k.name + ", tool " + std::to_string(k.dia));
            const Measure m = run(k.shapes, p, k.dia, k.ratio, std::max(k.dia / 10, 0.04));
            EXPECT_EQ(unsound(m, k.dia), "");
        }
}

// Circles nested with their centres moved off, so that every ring between
// two of them offsets to a crescent: the zigzag left 3 to 45 % uncut, and
// cut nothing of a crescent whose widest part has 0.017 mm of room for a
// 0.2 mm tool ("沒有圖形資料").  The offset crescents are sound; the test
// that drops offset regions holding nothing of the tool's spare room read
// their arcs as chords and lost the thin crescents.  Both pockets clear
// what the tool reaches and stay out of every island.
TEST_F(ConcentricPocket, CirclesNestedOffCentreAreClearedWhereverTheToolFits) {
    const std::vector<Case> cases = {
        {"three nested, tool 0.2 at 0.5",
         {circle(12, 27, 1.61465061), circle(12.0644777, 27.0241964, 1.47691413),
          circle(12.3869778, 26.888205, 0.776914134)},
         0.2, 0.5},
        {"six nested, tool 0.2 at 0.1",
         {circle(3, 25, 2.84210427), circle(3.12846978, 25.1872721, 2.24829456),
          circle(3.11744087, 25.1956906, 2.04829456), circle(3.01505502, 25.1331035, 1.80829456),
          circle(2.92655484, 24.7530084, 0.45213051), circle(2.94569545, 24.7445174, 0.23213051)},
         0.2, 0.1},
        {"six nested, tool 2 at 0.1",
         {circle(-22, 30, 22.9375071), circle(-22.9312235, 30.2991437, 20.7375071),
          circle(-22.5834167, 30.2077683, 17.9375071), circle(-22.1960251, 30.327595, 15.5375071),
          circle(-21.9534399, 26.990483, 7.19116948), circle(-22.0381582, 25.7934772, 4.79116948)},
         2, 0.1},
        {"crescent 0.017 wider than the tool at its widest, tool 0.2 at 0.6",
         {circle(30, 23, 1.08585962), circle(30.0166643, 23.0000306, 0.88585962)}, 0.2, 0.6},
    };
    for (const Case& k : cases)
        for (Pocket p : {Pocket::Ring, Pocket::Zigzag}) {
            SCOPED_TRACE(std::string(name_of(p)) + " of " + k.name);
            msg_capture().clear();
            const Measure m = run(k.shapes, p, k.dia, k.ratio, std::max(k.dia / 12, 0.02));
            EXPECT_EQ(unsound(m, k.dia), "");
            for (const auto& bx : msg_capture().boxes) ADD_FAILURE() << big5_to_utf8(bx.text);
        }
}

// A ring or a slot narrower than the tool is too narrow for either pocket:
// nothing is cut and message 4092 says how many shapes were left, where the
// zigzag said "no shape data" for a narrow slot.  One the tool's width, or
// up to 1e-5 wider, is cut along its middle line by both pockets alike,
// clear of its walls and without a word: the offsets' regions keep no band
// that thin (the zigzag cut a slot exactly one diameter wide in some places
// and not others, and cut straight across the island of a ring 1e-7 wider
// than the tool, before such shapes were left and said too narrow).  A slot
// 1e-3 wider is cut as any other.
TEST_F(ConcentricPocket, RingsAndSlotsWithinATenMicronOfTheToolAreCutAlongTheMiddleOrSaidAlike) {
    // The middle line: a circle about c through a, or a line from a to b.
    const auto mid_circle = [](double x, double y, double r) { return oracle::Piece{4, {x + r, y}, {x + r, y}, {x, y}}; };
    const auto mid_line = [](double x0, double x1, double y) { return oracle::Piece{1, {x0, y}, {x1, y}, {0, 0}}; };
    struct Narrow {
        const char* name;
        std::vector<Shape> shapes;
        bool cut;
        oracle::Piece middle;
    } cases[] = {
        {"ring r 10 round r 7.9999999", {circle(0, 0, 10), circle(0, 0, 7.9999999)}, true, mid_circle(0, 0, 9)},
        {"ring r 10 round r 7.999992", {circle(0, 0, 10), circle(0, 0, 7.999992)}, true, mid_circle(0, 0, 9)},
        {"ring r 10 round r 8.000004", {circle(3, -2, 10), circle(3, -2, 8.000004)}, false, mid_circle(3, -2, 9)},
        {"slot 1.5 wide", {rect(0, 0, 30, 1.5)}, false, mid_line(0.75, 29.25, 0.75)},
        {"slot 2 wide", {rect(0, 0, 30, 2)}, true, mid_line(1, 29, 1)},
        {"slot 2 wide at odd coordinates", {rect(-7.3, 11.1, 22.9, 13.1)}, true, mid_line(-6.3, 21.9, 12.1)},
        {"slot 2.000009 wide", {rect(0, 0, 30, 2.000009)}, true, mid_line(1, 29, 1.0000045)},
        {"slot 2.001 wide", {rect(0, 0, 30, 2.001)}, true, mid_line(1, 29, 1.0005)},
        {"ring r 10 round r 7.99997", {circle(0, 0, 10), circle(0, 0, 7.99997)}, true, mid_circle(0, 0, 9)},
    };
    for (const Narrow& k : cases)
        for (Pocket p : {Pocket::Ring, Pocket::Zigzag}) {
            SCOPED_TRACE(std::string(name_of(p)) + " of " + k.name);
            msg_capture().clear();
            const Measure m = run(k.shapes, p, 2, 0.5, 0);
            EXPECT_EQ(m.too_close, 0);
            EXPECT_EQ(m.outside, 0);
            const auto pieces = tpcheck::cut_pieces(cut_list, prog_origin);
            bool said_narrow = false, said_empty = false;
            for (const auto& bx : msg_capture().boxes) {
                const std::string text = big5_to_utf8(bx.text);
                if (text.find("太窄") != std::string::npos) said_narrow = true;
                if (text.find("沒有圖形資料") != std::string::npos) said_empty = true;
            }
            EXPECT_FALSE(said_empty);
            if (k.cut) {
                EXPECT_FALSE(said_narrow);
                oracle::Boundary cuts;
                for (const auto& c : pieces)
                    if (c.z < prog_origin.z && (c.kind == 1 || c.kind == 2 || c.kind == 3)) cuts.push_back(c.piece);
                ASSERT_FALSE(cuts.empty());
                // Every point of the middle line lies on the tool's path.
                const oracle::Distance to_cut(cuts);
                int off = 0;
                for (DPT q : oracle::densify(k.middle, 0.05))
                    if (to_cut(q, 1) > 1e-3) ++off;
                EXPECT_EQ(off, 0) << "points of the middle line the tool's centre passes by";
            } else {
                EXPECT_TRUE(pieces.empty()) << pieces.size() << " cutting records";
                EXPECT_TRUE(said_narrow);
            }
        }
}

// Stepovers wider than the tool radius: where the region narrows below
// twice the stepover the next level of rings ends, and a square wall of 86
// round a centred square island of 71.6 with a 3 mm tool at 0.7 kept a
// strip 1.2 mm wide along every side (14.5 % uncut).  At every stepover up
// to 90 % the ring pocket now leaves at most 1 % of what the tool reaches.
TEST_F(ConcentricPocket, WideStepoversLeaveNoStripBetweenTheRings) {
    const std::vector<Case> cases = {
        {"square 86 round a square island 71.6", {rect(-43, -43, 43, 43), rect(-35.8, -35.8, 35.8, 35.8)}, 3, 0.7},
        {"square 60 round a square island 40", {rect(0, 0, 60, 60), rect(10, 10, 50, 50)}, 3, 0.9},
        {"plate 50 x 23", {rect(0, 0, 50, 23)}, 2, 0.8},
        {"circle r 20 round r 11 moved 4 off", {circle(0, 0, 20), circle(4, 0, 11)}, 2, 0.6},
        {"circle r 20 round r 11 moved 4 off", {circle(0, 0, 20), circle(4, 0, 11)}, 2, 0.9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + ", ratio " + std::to_string(k.ratio));
        const Measure m = run(k.shapes, Pocket::Ring, k.dia, k.ratio, k.dia / 10);
        EXPECT_EQ(unsound(m, k.dia), "");
    }
}

// A region whose room lies in the bulge of a curve: a slot 1 wide under a
// curve rising 6 above it, tool 2.  The zigzag cuts it and says nothing of
// a shape too narrow: the drawn outline is read with its curve, not the
// curve's chord.
TEST_F(ConcentricPocket, ZigzagReadsCurvedOutlinesWhenItLooksForRoom) {
    free_cut_list(&cut_list);
    reset_cut_state();
    use_one_tool(2);
    msg_capture().clear();
    ehead_free(&draw_list);
    PNODE* p = new_pline_at(&draw_list, DPT{0, 0});
    CREAT_SET_PLINE(p, DPT{30, 0});
    CREAT_SET_PLINE(p, DPT{30, 1});
    new_bezier4(&p->segs, DPT{30, 1}, DPT{0, 1}, DPT{20, 9}, DPT{10, 9});
    p->ep = DPT{0, 1};
    CREAT_SET_PLINE(p, DPT{0, 0});
    p->flags |= EF_CLOSED;
    measure_entity(p);
    tpcheck::select_drawing();
    EXPECT_EQ(tpcheck::run_pocket(Pocket::Zigzag, 0.5, 1), 0);
    EXPECT_FALSE(tpcheck::cut_pieces(cut_list, prog_origin).empty());
    for (const auto& bx : msg_capture().boxes) ADD_FAILURE() << big5_to_utf8(bx.text);
}

// The pockets that cut level by level and hang each level's islands into
// the tree the same way as the ring pocket: the spoon-letter pocket and the
// ring clearing of flat bottoms.  Circles about one centre: where the last
// level's ring and its island are more than 1.1 steps apart (the offsets
// meeting exactly, or a step wider than 0.55 tool radii), the island was
// left out of the tree with every island ring hung under it, and only the
// rings along the outline were cut.  Every ring the levels make is cut all
// round, and nothing is cut inside an island: the rings expected are worked
// out from the drawn radii and the steps of the levels.
TEST_F(ConcentricPocket, LevelPocketsCutTheRingsRoundConcentricIslands) {
    const LevelCase cases[] = {
        {"spoon, r 20 round r 10, tool 2, stepover 1.5", LevelKind::Spoon, {20, 10}, 2, 1.5},
        {"spoon, ring meeting its island at level 8, tool 2, stepover 1.5", LevelKind::Spoon, {0, 10}, 2, 1.5, 8},
        {"spoon, ring meeting its island at level 17, tool 2, stepover 0.5", LevelKind::Spoon, {0, 10}, 2, 0.5, 17},
        {"spoon, bullseye r 5, 3, 2, 1, tool 0.2, stepover 0.15", LevelKind::Spoon, {5, 3, 2, 1}, 0.2, 0.15},
        {"spoon, bullseye r 5, 3, 2, 1, tool 0.2, stepover 0.025", LevelKind::Spoon, {5, 3, 2, 1}, 0.2, 0.025},
        {"bottom rings, r 20 round r 10, step 1", LevelKind::BottomRings, {20, 10}, 2, 1},
        {"bottom rings, r 20 round r 10, step 0.7", LevelKind::BottomRings, {20, 10}, 2, 0.7},
        {"bottom rings, bullseye r 5, 3, 2, 1, step 0.1", LevelKind::BottomRings, {5, 3, 2, 1}, 0.2, 0.1},
    };
    for (const LevelCase& k : cases) {
        SCOPED_TRACE(k.name);
        int rings = 0;
        EXPECT_EQ(level_pocket(k, DPT{0, 0}, &rings), "");
        EXPECT_GT(rings, 0);
    }
}

// Random circles about one centre, two to six deep, through both level
// pockets: gaps from a fifth of the tool to eight tools, a third of them
// made to meet exactly at a level; spoon stepovers of an eighth to two
// tool radii, bottom steps of 0.1 to 2 tools.  MV_LEVEL_RUNS sets the
// number of runs (MV_CONCENTRIC_SEED the first seed).
TEST_F(ConcentricPocket, RandomConcentricCirclesGetEveryLevelRingCut) {
    const int runs = env_int("MV_LEVEL_RUNS", 40);
    const int seed = env_int("MV_CONCENTRIC_SEED", 1);
    int failed = 0, rings = 0;
    for (int k = 0; k < runs; ++k) {
        std::mt19937 g(static_cast<unsigned>(seed + k));
        auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); };
        auto pick_int = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
        const double dias[] = {0.2, 0.5, 1, 2, 3, 6};
        LevelCase c;
        c.name = "random";
        c.dia = dias[pick_int(0, 5)];
        c.kind = pick_int(0, 1) ? LevelKind::Spoon : LevelKind::BottomRings;
        c.step = c.kind == LevelKind::Spoon ? c.dia / 2 * pick(0.125, 2) : c.dia * pick(0.1, 2);
        const int pairs = pick_int(1, 3);
        double r = c.dia * pick(4, 20);
        for (int p = 0; p < pairs; ++p) {
            const double width = c.dia * pick(0.2, 8);
            if (r - width < 0.2 * c.dia) break;
            c.radii.push_back(r);
            c.radii.push_back(r - width);
            r -= width + c.dia * pick(0.2, 8);
        }
        if (c.radii.empty()) continue;
        if (c.radii.size() == 2 && pick_int(0, 2) == 0) c.meet_at = pick_int(1, 12);
        const DPT at{std::round(pick(-30, 30)), std::round(pick(-30, 30))};
        int made = 0;
        const std::string bad = level_pocket(c, at, &made);
        rings += made;
        if (bad.empty()) continue;
        ++failed;
        std::string radii;
        for (double x : c.radii) radii += " " + std::to_string(x);
        ADD_FAILURE() << "run " << seed + k << ", " << (c.kind == LevelKind::Spoon ? "spoon" : "bottom rings")
                      << " of circles about (" << at.x << "," << at.y << ") r" << radii << ", meeting at level "
                      << c.meet_at << ", tool " << c.dia << ", step " << c.step << ":" << bad;
    }
    std::printf("%d random level pockets, %d rings expected: %d failed\n", runs, rings, failed);
}

// Random families of circles: concentric ones of any depth, nested ones
// with their centres moved off, rings and crescents within a hair of the
// tool diameter at their widest, and slots; tools 0.2 to 6 at stepovers of
// 10 to 90 %.  Every pocket keeps out of the islands and leaves at most 1 %
// of the reachable area uncut; rings and slots no more than 1e-5 wider
// than the tool are left uncut and said too narrow by both.  MV_CONCENTRIC_RUNS sets the number of runs, MV_CONCENTRIC_SEED
// the first seed.
TEST_F(ConcentricPocket, RandomCircleFamiliesAreClearedWithoutCuttingAnIsland) {
    const int runs = env_int("MV_CONCENTRIC_RUNS", 12);
    const int seed = env_int("MV_CONCENTRIC_SEED", 1);
    int failed = 0, at_the_limit = 0;
    for (int k = 0; k < runs; ++k) {
        std::mt19937 g(static_cast<unsigned>(seed + k));
        auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); };
        auto pick_int = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
        const double dias[] = {0.2, 0.5, 1, 2, 3, 6};
        const double dia = dias[pick_int(0, 5)];
        const double ratio = 0.1 * pick_int(1, 9);
        const int family = pick_int(0, 3);
        std::vector<Shape> shapes;
        double room = 1e30;  // how much wider than the tool a ring or slot is at its widest
        const DPT c{std::round(pick(-30, 30)), std::round(pick(-30, 30))};
        std::string what;
        if (family == 0 || family == 1) {
            // Circles about one centre (family 1: each moved off a little
            // inside the one round it), the gaps from a fifth of the tool
            // to eight tools, some of them a whole number of stepovers.
            what = family == 0 ? "concentric" : "nested";
            const int depth = pick_int(2, 6);
            double r = dia * pick(4, 20);
            DPT at = c;
            for (int d = 0; d < depth && r > 0.2 * dia; ++d) {
                shapes.push_back(circle(at.x, at.y, r));
                double gap = pick_int(0, 2) == 0 ? dia + ratio * dia * pick_int(0, 6) : dia * pick(0.2, 8);
                if (family == 1) {
                    const double a = pick(0, 2 * kPi), off = std::min(gap * 0.5, dia * pick(0, 2));
                    at = DPT{at.x + off * std::cos(a), at.y + off * std::sin(a)};
                    gap = std::max(gap, off + 1e-3);
                }
                r -= gap;
            }
        } else if (family == 2) {
            // A ring whose width lies within a hair of the tool diameter;
            // in a third of the runs the island moves off by up to 0.45 of
            // the tool, so that the ring is a crescent of that width at its
            // widest and narrower than the tool elsewhere.
            what = "near-tool-width ring";
            const double r = dia * pick(3, 15);
            const double w = dia + (pick_int(0, 1) ? pick(-2e-5, 2e-5) : pick(-0.1, 0.1) * dia);
            shapes = {circle(c.x, c.y, r), circle(c.x, c.y, r - w)};
            room = w - dia;
            if (pick_int(0, 2) == 0) {
                what = "near-tool-width crescent";
                const double off = dia * pick(0, 0.45), a = pick(0, 2 * kPi);
                shapes[1] = circle(c.x + off * std::cos(a), c.y + off * std::sin(a), r - w + off);
                room = w - dia + off;
            }
        } else {
            // A slot about the tool's width.
            what = "slot";
            const double w = dia + (pick_int(0, 1) ? pick(-2e-5, 2e-5) : pick(-0.2, 0.5) * dia);
            const double l = dia * pick(5, 30);
            shapes = {rect(c.x, c.y, c.x + l, c.y + w)};
            room = w - dia;
        }
        if (shapes.empty()) continue;
        // A ring or slot no more than 1e-5 wider than the tool at its
        // widest is too narrow for either pocket: nothing cut, and said so.
        // Within 1e-6 of that limit either outcome is sound.
        const bool narrow = room <= kNarrowRoom - 1e-6;
        const bool at_limit = std::fabs(room - kNarrowRoom) < 1e-6;
        at_the_limit += at_limit ? 1 : 0;
        for (Pocket p : {Pocket::Ring, Pocket::Zigzag}) {
            msg_capture().clear();
            const Measure m = run(shapes, p, dia, ratio, std::max(dia / 12, 0.02));
            std::string bad = narrow ? not_too_narrow(m) : unsound(m, dia);
            if (at_limit && !bad.empty() && not_too_narrow(m).empty()) bad.clear();
            if (bad.empty()) continue;
            ++failed;
            ADD_FAILURE() << "run " << seed + k << ", " << name_of(p) << " of " << what << " " << describe(shapes)
                          << "tool " << dia << ", ratio " << ratio << ":" << bad;
        }
    }
    std::printf("%d random circle families, both pockets: %d failed (%d rings or slots at the narrow limit)\n", runs,
                failed, at_the_limit);
}
