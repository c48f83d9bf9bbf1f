// Seeded plates as a sign or panel shop draws them where the tool's width
// decides everything: rectangles with rows of obround slots and discs with
// fans of radial slots, the slots' round ends touching the rim (or 1e-6
// off it) and the bands between slots, and between a slot and the rim,
// exactly the tool's width, a hair (1e-6 to 1e-4) wider or narrower, or
// wider by half a tool and more; washers nested three and four deep,
// their rings and channels one or two tool widths to a hair, of circles,
// of circles of 90 to 720 lines or of polygons; plates with rows of
// polygon holes of 5 to 64 sides a tool width apart.  Tools 0.1 to 12,
// stepovers 10 to 100 %, any hatch angle, turned, at the origin or out to
// 2000 mm.  Each plate goes through the ring pocket and the zigzag pocket.
//
// Every result is judged by the suite's oracles, which know nothing of how
// the paths are made: no cutting move nearer a wall than the tool radius
// (less the 1.5e-5 a band within a hair of the tool allows) or on the
// wrong side of the walls, the last look taking nothing out, and the area
// the tool's discs reach inside the walls (tests/support/reach_left.h) cut
// to 1 %, or what is left said with its area: the areas said (regions
// given up, moves taken out, reach left uncut) add up to what the raster
// finds left within 20 %.
//
// MV_SLOTTED_PLATES sets the number of plates (each pocketed both ways);
// the run prints how many pockets said each message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"
#include "tests/support/pocket_case.h"
#include "tests/support/reach_left.h"
#include "tests/support/seeded_pick.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/zigzag_pocket.h"

using tpcheck::Pocket;

namespace {

constexpr double kPi = 3.14159265358979323846;

double typed(double v) { return std::round(v * 1e6) / 1e6; }

// The way the plate is placed: turned about the origin, then moved.
struct Place {
    double turn = 0;
    DPT at{0, 0};
    DPT operator()(DPT p) const {
        const double c = std::cos(turn), s = std::sin(turn);
        return DPT{at.x + c * p.x - s * p.y, at.y + s * p.x + c * p.y};
    }
};

// An obround from a to b (the centres of its round ends) of half width h.
void draw_slot(const Place& pl, DPT a, DPT b, double h) {
    const double l = std::hypot(b.x - a.x, b.y - a.y);
    const DPT u{(b.x - a.x) / l, (b.y - a.y) / l}, n{-u.y, u.x};
    const DPT p1{a.x - h * n.x, a.y - h * n.y}, p2{b.x - h * n.x, b.y - h * n.y};
    const DPT p3{b.x + h * n.x, b.y + h * n.y}, p4{a.x + h * n.x, a.y + h * n.y};
    PNODE* p = new_pline_at(&draw_list, pl(p1));
    CREAT_SET_PLINE(p, pl(p2));
    CREAT_SET_PARC(p, ET_ARC_CCW, pl(p3), pl(b));
    CREAT_SET_PLINE(p, pl(p4));
    CREAT_SET_PARC(p, ET_ARC_CCW, pl(p1), pl(a));
    p->flags |= EF_CLOSED;
    measure_entity(p);
}

void draw_polygon(const Place& pl, const std::vector<DPT>& pts) {
    PNODE* p = new_pline_at(&draw_list, pl(pts[0]));
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pl(pts[i]));
    CREAT_SET_PLINE(p, pl(pts[0]));
    p->flags |= EF_CLOSED;
    measure_entity(p);
}

// A round outline: a circle, or a polygon of n lines on it (n 0: circle).
void draw_round(const Place& pl, DPT c, double r, int n, double phase = 0) {
    if (n == 0) {
        const DPT q = pl(c);
        new_circle_xy(&draw_list, q.x, q.y, r);
        return;
    }
    std::vector<DPT> pts;
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2 * kPi * k / n;
        pts.push_back(DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    draw_polygon(pl, pts);
}

// A band's width in tool widths: exactly one, a hair either way, or more.
double pick_band(seeded::Rng& rng) {
    static const double kBands[] = {1, 1, 1 + 1e-6, 1 + 1e-5, 1 + 1e-4, 1 - 1e-6, 1 - 1e-5, 1.5, 2, 3};
    return kBands[seeded::pick_int(rng, 0, 9)];
}

struct Plate {
    std::string what;
    double dia = 1, ratio = 0.5, hatch = 0;
};

// Draws plate k into draw_list.
Plate draw_plate(int k) {
    seeded::Rng rng(static_cast<unsigned>(7919 * k + 31));
    Plate j;
    static const double kTools[] = {0.1, 0.5, 1, 3, 3.175, 6, 12};
    j.dia = kTools[seeded::pick_int(rng, 0, 6)];
    const double D = j.dia;
    j.ratio = seeded::pick_on_grid(rng, 0.1, 1.0, 2);
    j.hatch = seeded::pick_on_grid(rng, 0, 90, 1);
    Place pl;
    pl.turn = seeded::pick_int(rng, 0, 2) == 0 ? 0 : seeded::pick_on_grid(rng, 0, 360, 3) * kPi / 180;
    switch (seeded::pick_int(rng, 0, 2)) {
    case 0: break;
    case 1: pl.at = {seeded::pick_on_grid(rng, -50, 50, 3), seeded::pick_on_grid(rng, -50, 50, 3)}; break;
    default: pl.at = {seeded::pick_on_grid(rng, -2000, 2000, 3), seeded::pick_on_grid(rng, -2000, 2000, 3)}; break;
    }
    char buf[160];
    const int kind = seeded::pick_int(rng, 0, 3);
    if (kind == 0) {
        // A row of slots across a rectangle, their ends touching the rim,
        // 1e-6 off it or a band off it.
        const int n = seeded::pick_int(rng, 1, 5);
        const double len = typed(D * seeded::pick_on_grid(rng, 4, 12, 1));
        const int ends = seeded::pick_int(rng, 0, 2);
        double x = typed(D * pick_band(rng));
        std::vector<std::pair<double, double>> cuts_across;  // centre x, half width
        for (int i = 0; i < n; ++i) {
            const double w = typed(D * (seeded::pick_int(rng, 0, 2) == 0 ? pick_band(rng) : seeded::pick_on_grid(rng, 1.2, 3, 1)));
            cuts_across.push_back({typed(x + w / 2), w / 2});
            x = typed(x + w + D * pick_band(rng));
        }
        const double W = x, end = ends == 0 ? 0 : ends == 1 ? 1e-6 : typed(D * pick_band(rng));
        double H = 0;
        for (const auto& s : cuts_across) H = std::max(H, len + 2 * s.second);
        H = typed(H + 2 * end);
        draw_polygon(pl, {{0, 0}, {W, 0}, {W, H}, {0, H}});
        for (const auto& [cx, h] : cuts_across) {
            // Each slot's ends the same distance from the rim.
            draw_slot(pl, DPT{cx, end + h}, DPT{cx, H - end - h}, h);
        }
        std::snprintf(buf, sizeof buf, "row of %d slots, ends %g off the rim", n, end);
    } else if (kind == 1) {
        // A fan of radial slots in a disc, touching the rim or 1e-6 off it,
        // the inner ends a band apart.
        const int n = seeded::pick_int(rng, 3, 12);
        const double w = typed(D * (seeded::pick_int(rng, 0, 1) == 0 ? pick_band(rng) : seeded::pick_on_grid(rng, 1.2, 2.5, 1)));
        const double gap = D * pick_band(rng);
        const double r0 = typed((w + gap) / (2 * std::sin(kPi / n)));
        const double R = typed(r0 + D * seeded::pick_on_grid(rng, 3, 10, 1));
        const double end = seeded::pick_int(rng, 0, 1) == 0 ? 0 : 1e-6;
        const int lines = seeded::pick_int(rng, 0, 1) == 0 ? 0 : 90 * seeded::pick_int(rng, 1, 8);
        // A rim of lines holds the circle r R, its sides touching it.
        draw_round(pl, {0, 0}, lines ? typed(R / std::cos(kPi / lines)) : R, lines);
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * i / n;
            const DPT u{std::cos(a), std::sin(a)};
            const double r1 = R - end - w / 2;
            draw_slot(pl, DPT{r0 * u.x, r0 * u.y}, DPT{r1 * u.x, r1 * u.y}, w / 2);
        }
        std::snprintf(buf, sizeof buf, "fan of %d slots %g wide, inner ends %g apart, rim of %d lines", n, w, gap,
                      lines);
    } else if (kind == 2) {
        // Washers nested three or four deep: outlines alternately holes and
        // islands, concentric, their rings and channels one or two tool
        // widths to a hair.
        const int depth = seeded::pick_int(rng, 3, 4);
        const int lines = seeded::pick_int(rng, 0, 2) == 0 ? 0 : 90 * seeded::pick_int(rng, 1, 8);
        double r = typed(D * seeded::pick_on_grid(rng, 2, 6, 1));
        std::vector<double> radii{r};
        for (int i = 0; i < 2 * depth; ++i) {
            r = typed(r + D * (seeded::pick_int(rng, 0, 1) + 1) * pick_band(rng));
            radii.push_back(r);
        }
        for (auto it = radii.rbegin(); it != radii.rend(); ++it) draw_round(pl, {0, 0}, *it, lines);
        std::snprintf(buf, sizeof buf, "washers %d deep of %d lines", depth, lines);
    } else {
        // A rectangle with a row of polygon holes a band apart.
        const int n = seeded::pick_int(rng, 2, 5);
        const int sides = seeded::pick_int(rng, 5, 64);
        const double hr = typed(D * seeded::pick_on_grid(rng, 1, 4, 1));
        // The polygon's width across its flats or corners along x.
        std::vector<DPT> centres;
        double x = typed(D * pick_band(rng)) + hr;
        for (int i = 0; i < n; ++i) {
            centres.push_back({typed(x), 0});
            x = typed(x + 2 * hr + D * pick_band(rng));
        }
        const double W = typed(x - hr), H = typed(2 * hr + 2 * D * pick_band(rng));
        std::vector<DPT> rim{{0, -H / 2}, {W, -H / 2}, {W, H / 2}, {0, H / 2}};
        draw_polygon(pl, rim);
        for (DPT c : centres) draw_round(pl, c, hr, sides, kPi / sides);
        std::snprintf(buf, sizeof buf, "row of %d holes of %d sides", n, sides);
    }
    j.what = buf;
    return j;
}

struct Tally {
    int pockets = 0, narrow = 0, given_up = 0, guard = 0, reach_left = 0, left_over = 0, left_unsaid = 0,
        said_off = 0, too_near = 0, outside = 0;
};

class SlottedPlates : public tpcheck::PocketCase {
protected:
    // Plate k pocketed both ways, each judged and counted into t.
    void pocket_plate(int k, Tally& t) {
        for (Pocket kind : {Pocket::Ring, Pocket::Zigzag}) {
            ehead_free(&draw_list);
            const Plate j = draw_plate(k);
            SCOPED_TRACE(testing::Message() << "plate " << k << ": " << j.what << ", tool " << j.dia << ", stepover "
                                            << j.ratio << ", hatch " << j.hatch << ", " << tpcheck::name_of(kind));
            free_cut_list(&cut_list);
            reset_cut_state();
            msg_capture().clear();
            tpcheck::select_drawing();
            tpcheck::use_one_tool(j.dia);
            tpcheck::run_pocket(kind, j.ratio, j.ratio * j.dia, j.hatch * kPi / 180);
            std::vector<oracle::Boundary> loops;
            EBOX box;
            for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next) {
                loops.push_back(oracle::boundary_of(e));
                box.add(entity_box(e, 16));
            }
            tpcheck::PocketShape shape{oracle::boundary_of(draw_list), j.dia / 2, j.ratio * j.dia, {}, 0};
            const tpcheck::PocketReport rep = tpcheck::check_pocket(cut_list, prog_origin, shape, loops, nullptr, 250000);
            oracle::Boundary cuts;
            for (const auto& c : tpcheck::cut_pieces(cut_list, prog_origin))
                if (c.z < prog_origin.z && (c.kind == CT_LINE || c.kind == CT_ARC_CW || c.kind == CT_ARC_CCW ||
                                            c.kind == CT_CIRCLE || c.kind == CT_CIRCLE_CW || c.kind == CT_CIRCLE_CCW))
                    cuts.push_back(c.piece);
            const double cell =
                std::max(j.dia / 8, std::sqrt((box.max_x - box.min_x) * (box.max_y - box.min_y) / 1.5e5));
            // A centre may come 2e-6 nearer a wall than the radius, the
            // pockets' roundings: a band a hair (1e-6 of a 0.1 tool, 1e-6
            // of a 1 mm tool) narrower than the tool holds the tool's reach
            // along its middle, one 3e-6 or more narrower does not.
            const tpcheck::ReachLeft left = tpcheck::reach_left(loops, cuts, j.dia / 2, cell, 2e-6);
            const int narrow = tpcheck::narrow_count();
            const tpcheck::SaidLeft guard = tpcheck::path_guard_said(), given_up = tpcheck::given_up_said(),
                                    reach = tpcheck::reach_left_said();
            ++t.pockets;
            t.narrow += narrow > 0;
            t.given_up += given_up.count > 0;
            t.guard += guard.count > 0;
            t.reach_left += reach.count > 0;
            // The areas said of what is left, against what the raster finds.
            const double said = (given_up.count > 0 ? given_up.area : 0) + (guard.count > 0 ? guard.area : 0) +
                                (reach.count > 0 ? reach.area : 0);
            const bool over = left.share() > 0.01;
            const bool unsaid = over && !(said > 0);
            const bool off = over && said > 0 && std::fabs(said - left.left_area()) > 0.2 * left.left_area();
            t.left_over += over;
            t.left_unsaid += unsaid;
            t.said_off += off;
            t.too_near += rep.min_wall < j.dia / 2 - 1.5e-5;
            t.outside += rep.outside > 0;
            EXPECT_GE(rep.min_wall, j.dia / 2 - 1.5e-5);
            EXPECT_EQ(rep.outside, 0);
            EXPECT_EQ(guard.count, -1) << "the last look took moves out";
            const std::string what = testing::PrintToString(left.left) + " of " +
                                     testing::PrintToString(left.reachable) + " reachable points left (" +
                                     testing::PrintToString(100 * left.share()) + " %, " +
                                     testing::PrintToString(left.left_area()) + " mm2), the first at (" +
                                     testing::PrintToString(left.first_left.x) + ", " +
                                     testing::PrintToString(left.first_left.y) + ")";
            EXPECT_FALSE(unsaid) << what << ", nothing said";
            EXPECT_FALSE(off) << what << ", said " << said << " mm2";
        }
    }
};

}  // namespace

TEST_F(SlottedPlates, PocketsCutWhatTheToolReachesOrSayWhatIsLeft) {
    const int plates = seeded::env_count("MV_SLOTTED_PLATES", 24);
    // MV_SLOTTED_FROM: the first plate's number, to run one again.
    const int from = seeded::env_count("MV_SLOTTED_FROM", 0);
    Tally t;
    for (int k = from; k < from + plates; ++k) pocket_plate(k, t);
    std::printf("%d plates, %d pockets: too narrow (4092) said %d, taken out (4094) %d, given up (4095) %d, reach "
                "left (4096) %d; over 1 %% left %d, of those unsaid %d, said off by over 20 %% %d; too near %d, "
                "outside %d\n",
                plates, t.pockets, t.narrow, t.guard, t.given_up, t.reach_left, t.left_over, t.left_unsaid, t.said_off,
                t.too_near, t.outside);
}

// Plates beyond the default run whose pockets once made moves through a
// slot or hole that the last look then took out: a row of three slots
// whose ends lie a hair less than the tool's width (1 mm) off the rim,
// hatched at 75.5 degrees; washers four deep of 630-line circles far from
// the origin, tool 0.1 hatched at 45.4 degrees, whose grown holes' tops
// are vertices between sides lying within 1e-4 of level, so that a row
// up to 8e-5 below such a top took it for lying on the row and ran
// through the hole.
TEST_F(SlottedPlates, PlatesOnceCutThroughTheirHolesAreCutAsMade) {
    Tally t;
    for (int k : {1354, 3147}) pocket_plate(k, t);
    EXPECT_EQ(t.guard, 0);
}
