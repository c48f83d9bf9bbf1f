// Pockets of round-ended slots and of outlines drawn as half circles joined
// by short lines (as circles often come from other programs), and grooves
// of about the tool's width: what the tool reaches is cut, wherever the
// shape lies, and a region the tool cannot enter is said with the
// too-narrow message.  Uncut area is measured by the pocket checker's
// raster against the exact distances of the cutting moves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/msgbox.h"
#include "tests/support/glyph_outline.h"
#include "tests/support/pocket_case.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_pocket.h"

namespace fs = std::filesystem;
using tpcheck::Pocket;

namespace {

const char kDejaVuBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// How near a cut may come to a wall in a groove within a hair of the
// tool's width: 1.5e-5 mm under the tool's radius.  Where the walls lie a
// hair less than the tool's width apart the reach ends in tips that the
// offsets find only to a hair, and the zigzag pocket's moves end there;
// such a cut lies a hundredth of the finest step a machine makes
// (0.001 mm) from the wall, far below anything a shop can cut or
// measure, while a gouge (the tool across an island) is the radius.
constexpr double kGrooveWallHair = 1.5e-5;

// One outline piece as a file draws it: a line, or an arc by its bulge
// (the tangent of a quarter of its sweep, positive counter-clockwise).
struct Vertex {
    DPT p;
    double bulge;  // of the piece from this vertex to the next
};

// A closed polyline through the vertices, appended to draw_list.
void draw_bulged(const std::vector<Vertex>& v) {
    PNODE* p = new_pline_at(&draw_list, v[0].p);
    for (size_t i = 0; i < v.size(); ++i) {
        const DPT a = v[i].p, b = v[(i + 1) % v.size()].p;
        const double k = v[i].bulge;
        if (k == 0) {
            CREAT_SET_PLINE(p, b);
            continue;
        }
        // The centre lies on the chord's normal, (1 - k^2) / (4 k) of the
        // chord from its middle, on the left for a positive bulge.
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double f = (1 - k * k) / (4 * k);
        const DPT c{(a.x + b.x) / 2 - f * dy, (a.y + b.y) / 2 + f * dx};
        CREAT_SET_PARC(p, k > 0 ? ET_ARC_CCW : ET_ARC_CW, b, c);
    }
    p->flags |= EF_CLOSED;
    measure_entity(p);
}

// What a pocket left: the checker's counts and the message shown.
struct Outcome {
    int result = 0;
    tpcheck::PocketReport rep;
    int narrow = 0;        // the count in the too-narrow message, -1 when none
    size_t boxes = 0;      // message boxes shown
    double share() const { return rep.reachable ? static_cast<double>(rep.uncovered) / rep.reachable : 0; }
};

// The drawing selected and pocketed with a tool of diameter dia at the
// stepover ratio; the moves measured on a raster of cell (0: no raster).
Outcome pocket(Pocket kind, double dia, double ratio, double cell) {
    free_cut_list(&cut_list);
    reset_cut_state();
    msg_capture().clear();
    tpcheck::select_drawing();
    tpcheck::use_one_tool(dia);
    Outcome o;
    o.result = tpcheck::run_pocket(kind, ratio, ratio * dia);
    tpcheck::PocketShape shape{oracle::boundary_of(draw_list), dia / 2, ratio * dia, {}, cell};
    o.rep = tpcheck::check_pocket(cut_list, prog_origin, shape);
    o.narrow = tpcheck::narrow_count();
    o.boxes = msg_capture().boxes.size();
    return o;
}

using RoundSlotPocket = tpcheck::PocketCase;

void expect_cleared(const Outcome& o, double dia, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_LT(o.rep.worst_gap, 0.05 * dia) << "a hole of material " << 2 * o.rep.worst_gap << " across";
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.rep.too_close, 0);
    EXPECT_EQ(o.rep.outside, 0);
    EXPECT_GT(o.rep.reachable, 100);
    EXPECT_LE(o.share(), 0.001) << o.rep.uncovered << " of " << o.rep.reachable << " reachable points uncut";
    EXPECT_EQ(o.narrow, -1) << "too-narrow message where nothing is too narrow";
    for (size_t k = 0; k < o.rep.bad.size() && k < 3; ++k)
        if (o.rep.bad[k].find("covered") != std::string::npos) ADD_FAILURE() << o.rep.bad[k];
}

}  // namespace

// A 25 mm circle drawn as two half circles joined by 0.01 mm lines, its
// bottom on the x axis at several places along it, and off the axis: the
// ring pocket clears it as the zigzag pocket does.
TEST_F(RoundSlotPocket, CircleOfHalfCirclesOnTheAxisIsCleared) {
    for (double x : {0.0, -300.0, -50.5, 169.0, 400.0, 1874.0}) {
        for (double y : {0.0, -600.0, 77.7}) {
            SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
            ehead_free(&draw_list);
            draw_bulged({{{x, y}, 0}, {{x + 0.01, y}, 1}, {{x + 0.01, y + 25}, 0}, {{x, y + 25}, 1}});
            expect_cleared(pocket(Pocket::Ring, 1, 0.7, 0.1), 1, "ring pocket");
            expect_cleared(pocket(Pocket::Zigzag, 1, 0.7, 0.1), 1, "zigzag pocket");
        }
    }
}

// Slots of half circles of radius 12.5 joined by short straights, a 3 mm
// tool at stepovers 30 to 90 %, at the origin and moved off it.
TEST_F(RoundSlotPocket, SlotsWithShortStraightsAreCleared) {
    struct Case {
        double x, y, straight;
    };
    const Case cases[] = {{0, 2, 2}, {50, 52, 2}, {0, 0, 0.8}, {0, 0, 0.3}, {-7, 0, 0.05}, {0, -12.5, 0.5}};
    for (const Case& k : cases)
        for (double ratio : {0.3, 0.5, 0.7, 0.9}) {
            SCOPED_TRACE(testing::Message() << "slot at " << k.x << ", " << k.y << " straight " << k.straight
                                            << " stepover " << ratio);
            ehead_free(&draw_list);
            // Drawn as found: the straights along y.
            const double x = k.x, y = k.y, s = k.straight;
            draw_bulged({{{x, y}, 0}, {{x + s, y}, 1}, {{x + s, y + 25}, 0}, {{x, y + 25}, 1}});
            expect_cleared(pocket(Pocket::Ring, 3, ratio, 0.05), 3, "ring pocket");
        }
}

// The digit 0 of DejaVu Sans Bold with a 0.3 mm tool at 73.9 %: where its
// stroke narrows at the bottom, the level inside the second ring ends in
// two tips, and no ring is left open over a spot of material between them.
TEST_F(RoundSlotPocket, LetterZeroLeavesNoSpot) {
    if (!fs::exists(kDejaVuBold)) GTEST_SKIP() << kDejaVuBold << " is not installed";
    struct Case {
        double h, x, y;
    };
    for (const Case k : {Case{5.75, 0, -175.12}, Case{4.34, 0, 0}, Case{4.34, 10, 5}, Case{5.75, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << k.h << " high at " << k.x << ", " << k.y);
        ehead_free(&draw_list);
        ASSERT_TRUE(add_glyph(&draw_list, kDejaVuBold, '0', k.h, k.x, k.y));
        expect_cleared(pocket(Pocket::Ring, 0.3, 0.739, 0.005), 0.3, "ring pocket");
    }
}

// A square groove exactly one tool wide, and a circular one: the tool runs
// along the middle of each, or the operator is told the groove is too
// narrow; never the corners only without a word.
TEST_F(RoundSlotPocket, GroovesOfTheToolsWidthAreCutOrSaid) {
    struct Case {
        const char* name;
        double extra;  // added to the groove's width
    };
    for (const Case k : {Case{"exactly", 0}, Case{"a hair wider", 1e-5}, Case{"a hair narrower", -1e-5}})
        for (Pocket kind : {Pocket::Ring, Pocket::Zigzag})
            for (int shape = 0; shape < 2; ++shape) {
                SCOPED_TRACE(testing::Message() << k.name << ", " << tpcheck::name_of(kind) << ", "
                                                << (shape ? "circle" : "square"));
                ehead_free(&draw_list);
                if (shape == 0) {
                    tpcheck::draw(tpcheck::rect(0, 0, 20, 20));
                    const double e = k.extra;
                    tpcheck::draw(tpcheck::rect(3 + e, 3 + e, 17 - e, 17 - e));
                } else {
                    tpcheck::draw(tpcheck::circle(10, 10, 10));
                    tpcheck::draw(tpcheck::circle(10, 10, 7 - k.extra));
                }
                const Outcome o = pocket(kind, 3, 0.5, 0.02);
                const bool said = o.narrow == 1;
                // Cut: every reachable point within the scallops.
                const bool cut = o.rep.uncovered <= o.rep.reachable / 1000 && o.rep.length > 40;
                EXPECT_TRUE(said || cut) << o.rep.uncovered << " of " << o.rep.reachable << " reachable uncut, "
                                         << o.rep.length << " mm cut, message count " << o.narrow;
                // The reach's tips along walls a hair from the tool's width
                // apart are found to a hair (see kGrooveWallHair).
                EXPECT_GE(o.rep.min_wall, 1.5 - kGrooveWallHair);
                EXPECT_EQ(o.rep.outside, 0);
                // A groove narrower than the tool is said.
                if (k.extra < 0) {
                    EXPECT_TRUE(said);
                }
            }
}

namespace {

// A closed outline as pieces from a start point: lines, and arcs by their
// ends and centres.
struct Seg {
    int type;  // ET_LINE, ET_ARC_CCW, ET_ARC_CW
    DPT to, c;
};
struct Loop {
    DPT start;
    std::vector<Seg> segs;
};

void draw_loop(const Loop& l) {
    PNODE* p = new_pline_at(&draw_list, l.start);
    for (const Seg& g : l.segs) {
        if (g.type == ET_LINE)
            CREAT_SET_PLINE(p, g.to);
        else
            CREAT_SET_PARC(p, g.type, g.to, g.c);
    }
    p->flags |= EF_CLOSED;
    measure_entity(p);
}

// A convex round shape about the origin: its first quadrant as arcs from
// (a, 0) to (0, b) counter-clockwise (points p[0] .. p[n], arc i about
// c[i - 1]), the four quadrants pulled apart by sx and sy and joined by
// lines of those lengths.  A circle with sy 0 may be drawn as two half
// circles, as files often hold circles and slots.
struct Quadrant {
    std::vector<DPT> p, c;
};
Quadrant quarter_circle(double r) { return {{{r, 0}, {0, r}}, {{0, 0}}}; }
// An oval of four arcs tangent to each other, a the half length along x,
// b along y (a > b): a small arc about (a - r1, 0) and a large one.
Quadrant four_centre_oval(double a, double b, double r1) {
    const double r2 = ((a - r1) * (a - r1) + b * b - r1 * r1) / (2 * (b - r1));
    const DPT small{a - r1, 0}, large{0, b - r2};
    const DPT t{small.x + r1 * (small.x - large.x) / (r2 - r1), small.y + r1 * (small.y - large.y) / (r2 - r1)};
    return {{{a, 0}, t, {0, b}}, {small, large}};
}

Loop pulled_apart(const Quadrant& q, double sx, double sy, bool halves) {
    const size_t n = q.c.size();
    const double a = q.p[0].x, b = q.p[n].y;
    std::vector<Seg> segs;
    auto arc = [&](DPT to, DPT c) { segs.push_back({ET_ARC_CCW, to, c}); };
    auto line = [&](DPT to) { segs.push_back({ET_LINE, to, {0, 0}}); };
    const DPT o1{sx / 2, sy / 2}, o2{-sx / 2, sy / 2}, o3{-sx / 2, -sy / 2}, o4{sx / 2, -sy / 2};
    auto add = [](DPT u, DPT v) { return DPT{u.x + v.x, u.y + v.y}; };
    DPT start;
    if (halves && n == 1 && sy == 0) {
        const double r = a;
        start = DPT{-sx / 2, -r};
        line({sx / 2, -r});
        arc({sx / 2, r}, {sx / 2, 0});
        if (sx > 0) line({-sx / 2, r});
        arc({-sx / 2, -r}, {-sx / 2, 0});
        if (sx == 0) segs.erase(segs.begin());  // no line of length 0
        return Loop{sx > 0 ? start : DPT{0, -r}, segs};
    }
    start = add(q.p[0], o1);
    for (size_t i = 1; i <= n; ++i) arc(add(q.p[i], o1), add(q.c[i - 1], o1));
    if (sx > 0) line({-sx / 2, b + sy / 2});
    for (size_t i = n; i >= 1; --i) arc(add(DPT{-q.p[i - 1].x, q.p[i - 1].y}, o2), add(DPT{-q.c[i - 1].x, q.c[i - 1].y}, o2));
    if (sy > 0) line({-a - sx / 2, -sy / 2});
    for (size_t i = 1; i <= n; ++i) arc(add(DPT{-q.p[i].x, -q.p[i].y}, o3), add(DPT{-q.c[i - 1].x, -q.c[i - 1].y}, o3));
    if (sx > 0) line({sx / 2, -b - sy / 2});
    for (size_t i = n; i >= 1; --i) arc(add(DPT{q.p[i - 1].x, -q.p[i - 1].y}, o4), add(DPT{q.c[i - 1].x, -q.c[i - 1].y}, o4));
    if (sy > 0) line(start);
    return Loop{start, segs};
}

// The loop mirrored over the diagonal (x and y swapped), run the other way
// round, moved; the box of its points.
Loop transposed(const Loop& l) {
    Loop o{{l.start.y, l.start.x}, {}};
    for (const Seg& g : l.segs)
        o.segs.push_back({g.type == ET_LINE ? ET_LINE : (g.type == ET_ARC_CCW ? ET_ARC_CW : ET_ARC_CCW), {g.to.y, g.to.x},
                          {g.c.y, g.c.x}});
    return o;
}
Loop reversed(const Loop& l) {
    Loop o{l.segs.back().to, {}};
    for (size_t i = l.segs.size(); i-- > 0;) {
        const Seg& g = l.segs[i];
        const DPT to = i > 0 ? l.segs[i - 1].to : l.start;
        o.segs.push_back({g.type == ET_LINE ? ET_LINE : (g.type == ET_ARC_CCW ? ET_ARC_CW : ET_ARC_CCW), to, g.c});
    }
    return o;
}
Loop moved(const Loop& l, DPT by) {
    Loop o{{l.start.x + by.x, l.start.y + by.y}, {}};
    for (const Seg& g : l.segs) o.segs.push_back({g.type, {g.to.x + by.x, g.to.y + by.y}, {g.c.x + by.x, g.c.y + by.y}});
    return o;
}

// Where a shape of half extents hx, hy (about the origin) goes: its bottom
// or its left on an axis, its middle on one, or anywhere out to 2000 mm.
DPT placement(seeded::Rng& rng, double hx, double hy) {
    const double x = seeded::pick_on_grid(rng, -2000, 2000, 2), y = seeded::pick_on_grid(rng, -2000, 2000, 2);
    switch (seeded::pick_int(rng, 0, 5)) {
    case 0: return {x, hy};        // bottom on the x axis
    case 1: return {hx, y};        // left on the y axis
    case 2: return {x, 0};         // middle on the x axis
    case 3: return {0, y};         // middle on the y axis
    case 4: return {hx, hy};       // bottom-left corner at the origin
    default: return {x, y};
    }
}

// A groove round an island: the outline W x H about `at`, square
// (corner 0) or with its corners rounded to radius `corner`, the island
// inset by the groove's width w; the two loops mirrored over the diagonal
// (turn) or run clockwise (back) as drawn.
struct Groove {
    double W, H, corner, w;
    DPT at;
    bool turn, back;
};

// The groove drawn; returns its middle line, points `step` apart, where
// the tool's centre stands w / 2 from both walls.
std::vector<DPT> draw_groove(const Groove& g, double step) {
    auto finish = [&](Loop l) {
        if (g.turn) l = transposed(l);
        if (g.back) l = reversed(l);
        draw_loop(moved(l, g.at));
    };
    const double W = g.W, H = g.H, corner = g.corner, w = g.w;
    for (double inset : {0.0, w}) {
        if (corner == 0) {
            const double x0 = -W / 2 + inset, y0 = -H / 2 + inset;
            finish(Loop{{x0, y0},
                        {{ET_LINE, {-x0, y0}, {}}, {ET_LINE, {-x0, -y0}, {}}, {ET_LINE, {x0, -y0}, {}}, {ET_LINE, {x0, y0}, {}}}});
        } else {
            finish(pulled_apart(quarter_circle(corner - inset), W - 2 * corner, H - 2 * corner, false));
        }
    }
    std::vector<DPT> middle;
    const double x0 = -W / 2 + w / 2, y0 = -H / 2 + w / 2, rc = corner - w / 2;
    auto put = [&](DPT p) {
        if (g.turn) p = DPT{p.y, p.x};
        middle.push_back(DPT{p.x + g.at.x, p.y + g.at.y});
    };
    for (int side = 0; side < 4; ++side) {
        const double lx = corner == 0 ? -2 * x0 : W - 2 * corner, ly = corner == 0 ? -2 * y0 : H - 2 * corner;
        const double len = side % 2 ? ly : lx;
        for (double t = 0; t <= len; t += step) {
            const double u = t - len / 2;
            if (side == 0) put({u, y0});
            if (side == 1) put({-x0, u});
            if (side == 2) put({u, -y0});
            if (side == 3) put({x0, u});
        }
    }
    if (corner > 0)
        for (int k = 0; k < 4; ++k)
            for (double t = 0; t <= GEOM_PI / 2; t += step / rc) {
                const double a = k * GEOM_PI / 2 + t;
                const double cx = (k == 0 || k == 3 ? 1 : -1) * (W / 2 - corner);
                const double cy = (k < 2 ? 1 : -1) * (H / 2 - corner);
                put({cx + rc * std::cos(a), cy + rc * std::sin(a)});
            }
    return middle;
}

// Whether a point of the middle line lies further than the tool's radius
// (and a thousandth of a millimetre) from every cutting move.
bool middle_left(const std::vector<DPT>& middle, double dia) {
    oracle::Boundary path;
    for (const auto& c : tpcheck::cut_pieces(cut_list, prog_origin)) path.push_back(c.piece);
    if (path.empty()) return true;
    oracle::Distance d(path);
    for (DPT p : middle)
        if (d(p, dia) > dia / 2 + 1e-3) return true;
    return false;
}

// Seeded pockets, each checked to keep off the walls and to clear what the
// tool reaches or say it cannot enter: round shapes (cleared: at most
// 0.1 % of the raster points the tool centre can reach left uncut, no hole
// 0.1 tool diameters across) or grooves about the tool's width (every point
// of the middle line cut).  A run that leaves material without the
// too-narrow message fails.
void seeded_pockets(bool grooves, int runs, unsigned seed) {
    seeded::Rng rng(seed);
    int silent = 0, said = 0, cleared = 0;
    for (int k = 0; k < runs; ++k) {
        ehead_free(&draw_list);
        const Pocket kind = seeded::pick_int(rng, 0, 2) == 0 ? Pocket::Zigzag : Pocket::Ring;
        const double ratio = seeded::pick_on_grid(rng, 0.1, 0.95, 3);
        const int family = grooves ? seeded::pick_int(rng, 5, 6) : seeded::pick_int(rng, 0, 4);
        const bool groove = family >= 5;
        // The radius on a log scale from 0.5 to 100 mm.
        const double R = std::round(0.5 * std::pow(200.0, std::uniform_real_distribution<double>(0, 1)(rng)) * 1000) / 1000;
        double sx = 0, sy = 0;
        Quadrant q = quarter_circle(R);
        bool halves = false;
        const char* name = "";
        switch (family) {
        case 0: name = "circle"; sx = seeded::pick_int(rng, 0, 1) ? 0 : seeded::pick_on_grid(rng, 0, 0.05, 3); halves = true; break;
        case 1: name = "slot"; sx = seeded::pick_on_grid(rng, 0, 10, 3); halves = seeded::pick_int(rng, 0, 1) == 1; break;
        case 2: name = "rounded rectangle"; sx = seeded::pick_on_grid(rng, 0, 10, 3); sy = seeded::pick_on_grid(rng, 0, 10, 3); break;
        case 3: {
            name = "oval";
            const double b = R * seeded::pick_on_grid(rng, 0.3, 0.9, 3);
            q = four_centre_oval(R, b, b * seeded::pick_on_grid(rng, 0.2, 0.8, 3));
            sx = seeded::pick_on_grid(rng, 0, 0.05, 3);
            sy = seeded::pick_on_grid(rng, 0, 0.05, 3);
            break;
        }
        case 4: name = "circle in quarters"; sx = seeded::pick_on_grid(rng, 0, 0.05, 3); sy = seeded::pick_on_grid(rng, 0, 0.05, 3); break;
        case 5: name = "polygon groove"; break;
        default: name = "round groove"; break;
        }
        const double hx = q.p.front().x + sx / 2, hy = q.p.back().y + sy / 2;
        const double half_width = std::min(hx, hy), size = 2 * std::max(hx, hy);
        double dia = std::max(size / 60, 2 * half_width * std::uniform_real_distribution<double>(0.02, 1.1)(rng));
        dia = std::round(dia * 1e4) / 1e4;
        // Rounded grooves a hair wider than the tool are left out: their
        // reach is a ring a hair wide whose two outlines the nesting may
        // take for one, and either pocket may then cut across the island.
        const double width_off = groove ? 1e-5 * seeded::pick_int(rng, -1, 1) : 0;
        const bool turn = seeded::pick_int(rng, 0, 1) == 1, back = seeded::pick_int(rng, 0, 1) == 1;
        auto finish = [&](Loop l, DPT at) {
            if (turn) l = transposed(l);
            if (back) l = reversed(l);
            draw_loop(moved(l, at));
        };
        DPT at;
        std::string groove_size;
        std::vector<DPT> middle;  // a groove's middle line
        if (!groove) {
            at = placement(rng, turn ? hy : hx, turn ? hx : hy);
            finish(pulled_apart(q, sx, sy, halves), at);
        } else {
            // A square or rounded ring a tool's width (give or take) wide,
            // its outline from 3 to 20 tool widths across.
            const double w = dia + width_off;
            const double W = dia * seeded::pick_on_grid(rng, 3, 20, 2), H = dia * seeded::pick_on_grid(rng, 3, 20, 2);
            at = placement(rng, W / 2, H / 2);
            const double corner =
                family == 5 ? 0 : w + (std::min(W, H) / 2 - w) * seeded::pick_on_grid(rng, 0.1, 1, 2);
            char size_text[120];
            std::snprintf(size_text, sizeof size_text, " %.17g x %.17g corner %.17g", W, H, corner);
            groove_size = size_text;
            middle = draw_groove(Groove{W, H, corner, w, at, turn, back}, dia / 20);
        }
        const std::string what = std::string(name) + groove_size + " R " + std::to_string(R) + " sx " + std::to_string(sx) + " sy " +
                                 std::to_string(sy) + " at " + std::to_string(at.x) + ", " + std::to_string(at.y) +
                                 " tool " + std::to_string(dia) + " stepover " + std::to_string(ratio) + " width off " +
                                 std::to_string(width_off) + (turn ? " turned" : "") + (back ? " clockwise" : "") +
                                 (halves ? " halves" : "") + " " + tpcheck::name_of(kind);
        SCOPED_TRACE(what);
        const Outcome o = pocket(kind, dia, ratio, groove ? 0 : dia / 5);
        // Grooves: the tips of the reach along walls a hair from the tool's
        // width apart are found to a hair (see kGrooveWallHair).
        if (groove)
            EXPECT_GE(o.rep.min_wall, dia / 2 - kGrooveWallHair);
        else
            EXPECT_EQ(o.rep.too_close, 0);
        EXPECT_EQ(o.rep.outside, 0);
        bool left = false;
        if (groove) {
            left = middle_left(middle, dia);
        } else {
            left = o.share() > 0.001 || o.rep.worst_gap >= 0.05 * dia || o.rep.length == 0;
        }
        if (o.narrow >= 1) {
            ++said;
            EXPECT_EQ(o.narrow, 1);
        } else if (left) {
            ++silent;
            ADD_FAILURE() << "left uncut without a word (" << o.boxes << " boxes, result " << o.result << "): " << o.rep.uncovered << " of " << o.rep.reachable
                          << " reachable points, widest gap " << o.rep.worst_gap << ", " << o.rep.length << " mm cut";
        } else {
            ++cleared;
        }
        if (groove && width_off < 0) {
            EXPECT_GE(o.narrow, 1) << "a groove narrower than the tool is not said";
        }
    }
    std::printf("%d runs: %d cleared, %d said too narrow, %d left silently\n", runs, cleared, said, silent);
}

}  // namespace

// Slots, stadiums, rounded rectangles, circles and four-centre ovals
// pulled apart by short straights, circles and slots as two half circles,
// anywhere and on the axes, stepovers from 10 to 95 %, a tool from a
// fiftieth of the shape to wider than it.  MV_ROUND_POCKET_RUNS runs (24
// by default).
TEST_F(RoundSlotPocket, SeededRoundShapesAreClearedOrSaid) {
    seeded_pockets(false, seeded::env_count("MV_ROUND_POCKET_RUNS", 24), 20261215);
}


// Grooves round a polygon, a circle or a rounded rectangle, the tool's
// width or a hair narrower (1e-5 mm; a polygon's also a hair wider), from 3 to 20 tool widths
// across, anywhere and on the axes, either pocket: the middle line cut, or
// the message (always where the groove is narrower than the tool).
// MV_ROUND_POCKET_RUNS runs (24 by default).
TEST_F(RoundSlotPocket, SeededGroovesOfTheToolsWidthAreCutOrSaid) {
    seeded_pockets(true, seeded::env_count("MV_ROUND_POCKET_RUNS", 24), 20261216);
}

// Rounded grooves a hair (1e-5 mm) wider than the tool, as the seeded run
// found them: the reach is a ring a hair wide whose outlines the nesting
// took for two regions (the ring pocket then cut across the island), or
// an offset that kept only part of the ring or none of it where the room
// beyond kept a sliver (the zigzag pocket cut part of the groove, or
// nothing, without the message).  Cut along the middle, or the message
// with its count; never into the island.
TEST_F(RoundSlotPocket, GroovesAHairWiderAreCutAlongTheMiddleOrSaid) {
    struct Case {
        Groove g;
        double dia, ratio;
        Pocket kind;
    };
    const Case cases[] = {
        {{139.85067600000002, 544.59869100000003, 60.318481000000006, 0, {0, -1647.02}, true, false}, 31.4979, 0.794, Pocket::Ring},
        {{19.129379, 7.6123950000000002, 2.0053806249999999, 0, {9.5646895, 3.8061975}, false, true}, 1.0357, 0.276, Pocket::Zigzag},
        {{180.28134800000001, 218.417787, 44.847728680000003, 0, {1370.04, 0}, true, true}, 18.2471, 0.419, Pocket::Zigzag},
        {{10.523681999999999, 4.1175280000000001, 1.4337451399999999, 0, {1119.98, 686.33}, true, false}, 0.9994, 0.805, Pocket::Zigzag},
        {{129.911912, 190.74023199999999, 19.517209360000003, 0, {1061.98, 0}, false, true}, 10.8622, 0.49, Pocket::Zigzag},
        {{726.03399999999988, 1431.7390479999997, 345.59218479999993, 0, {-291.85, 0}, true, true}, 145.2068, 0.681, Pocket::Zigzag},
    };
    for (const Case& k : cases)
        for (Pocket kind : {k.kind, k.kind == Pocket::Ring ? Pocket::Zigzag : Pocket::Ring}) {
            SCOPED_TRACE(testing::Message() << k.g.W << " x " << k.g.H << " corner " << k.g.corner << " at " << k.g.at.x
                                            << ", " << k.g.at.y << " tool " << k.dia << " " << tpcheck::name_of(kind));
            ehead_free(&draw_list);
            Groove g = k.g;
            g.w = k.dia + 1e-5;
            const std::vector<DPT> middle = draw_groove(g, k.dia / 20);
            const Outcome o = pocket(kind, k.dia, k.ratio, 0);
            // Never into the island nor the outline (to a hair, see
            // kGrooveWallHair).
            EXPECT_GE(o.rep.min_wall, k.dia / 2 - kGrooveWallHair);
            EXPECT_EQ(o.rep.outside, 0);
            if (o.narrow != -1) {
                EXPECT_EQ(o.narrow, 1);
            } else {
                EXPECT_FALSE(middle_left(middle, k.dia)) << "part of the groove left without the message";
                EXPECT_EQ(o.boxes, 0u);
            }
        }
}
