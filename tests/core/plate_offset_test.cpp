// Offsets and welds of a plate with holes in a row, where the walls' offsets
// touch and cross exactly: a disc r 10.25 with a circle r 1 and two 2 x 2
// squares 4.25 apart on its axis, offset in by 2.5.  The disc's offset, a
// circle r 7.75, touches the grown round hole at (7.75, 0) and the grown
// far square's corner arc at (-7.75, 0), and crosses that arc on either
// side.  Every point of what comes out is measured exactly against the
// walls, and the region it bounds against the points the walls leave 2.5
// clear, on a raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/offset_join.h"
#include "core/offsets.h"
#include "core/transform.h"
#include "core/weld.h"
#include "tests/core/plate_oracle.h"
#include "tests/core/shapes_for_tests.h"
#include "tests/core/weld_oracle.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/seeded_pick.h"

namespace {

void square(EHEAD* list, double cx, double half) {
    PNODE* p = shapes::bulged({{cx - half, -half}, {cx + half, -half}, {cx + half, half}, {cx - half, half}});
    ehead_append(list, p);
}

// The plate's walls: the disc and its three holes.
void plate(EHEAD* list) {
    new_circle(list, DPT{0, 0}, 10.25);
    new_circle(list, DPT{4.25, 0}, 1);
    square(list, 0, 1);
    square(list, -4.25, 1);
    for (ENODE* e = list->first; e; e = e == list->last ? nullptr : e->next) e->flags |= EF_SELECTED;
}

// The plate's tree offset by d (negative inward) and welded, into out.
int offset_plate(const EHEAD& walls, double d, EHEAD* out, bool holes_only = false) {
    EHEAD src;
    ehead_init(&src);
    const ENODE* e = walls.first;
    for (int i = 0; e && i < walls.no; ++i, e = e->next) {
        if (holes_only && i == 0) continue;
        ENODE* c = copy_enode(nullptr, e);
        c->flags |= EF_SELECTED;
        ehead_append(&src, c);
    }
    CHEAD tree;
    chead_init(&tree);
    int r = build_island_tree(&src, &tree, 1, 0) > 0 ? offset_contour_set(out, &tree, d, 1, nullptr) : -9;
    free_contour_tree(&tree);
    ehead_free(&src);
    return r;
}

struct CornerArcs {
    int was = oft_corner_arc;
    CornerArcs() { oft_corner_arc = 1; }
    ~CornerArcs() { oft_corner_arc = was; }
};

}  // namespace

TEST(PlateOffset, DiscWithHolesInARowShrinksToWhatTheWallsLeaveClear) {
    CornerArcs arcs;
    EHEAD walls;
    ehead_init(&walls);
    plate(&walls);
    EHEAD out;
    ehead_init(&out);
    ASSERT_EQ(offset_plate(walls, -2.5, &out), 1);
    ASSERT_GT(out.no, 0);
    const oracle::Boundary wb = oracle::boundary_of(walls), ob = oracle::boundary_of(out);
    const oracle::Distance to_wall(wb);
    // Every point of the offset lies 2.5 from the walls.
    double worst = 0;
    for (DPT p : oracle::densify(ob, 0.01)) worst = std::max(worst, std::fabs(to_wall(p) - 2.5));
    EXPECT_LT(worst, 1e-6) << "a point of the offset lies off 2.5 from the walls";
    // The region bounded is what lies inside the plate 2.5 clear of its walls.
    const oracle::Grid g = oracle::Grid::covering(-10.25, -10.25, 10.25, 10.25, 0.5, 1000000);
    const oracle::Region in_plate = oracle::even_odd(wb, g), in_out = oracle::even_odd(ob, g);
    const oracle::Distance to_out(ob);
    int wrong = 0;
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            const DPT c = g.centre(i, j);
            const bool want = in_plate.at(i, j) && to_wall(c) >= 2.5;
            if (want == in_out.at(i, j) || to_out(c, 2 * g.cell) <= 1.5 * g.cell) continue;
            ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "pixels of the offset region that the walls do not leave 2.5 clear, or the reverse";
    ehead_free(&out);
    ehead_free(&walls);
}

// The disc's own offset, a circle r 7.75, welded with the program's welded
// offset of the three holes (they cross it): every mode gives closed
// outlines bounding its boolean.
TEST(PlateOffset, CircleWeldsWithTheGrownHolesInEveryMode) {
    CornerArcs arcs;
    EHEAD walls;
    ehead_init(&walls);
    plate(&walls);
    EHEAD grown;
    ehead_init(&grown);
    ASSERT_EQ(offset_plate(walls, 2.5, &grown, true), 1);
    ASSERT_EQ(grown.no, 1) << "the three grown holes are one outline";
    EHEAD ring;
    ehead_init(&ring);
    new_circle(&ring, DPT{0, 0}, 7.75);
    for (int mode = WELD_OR; mode <= WELD_CUT_CUT2; ++mode)
        for (bool swap : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (swap ? ", grown holes second" : ""));
            const ENODE* a = swap ? ring.first : grown.first;
            const ENODE* b = swap ? grown.first : ring.first;
            EHEAD res;
            ASSERT_EQ(weld_two_outlines(&res, a, b, mode), 1);
            EXPECT_GT(res.no, 0);
            EXPECT_TRUE(weld_sound(a, b, mode, res));
            ehead_free(&res);
        }
    ehead_free(&ring);
    ehead_free(&grown);
    ehead_free(&walls);
}

// --- seeded plates offset by tiny distances ---------------------------------
// A plate (a disc, a rectangle, a rounded rectangle or an oval, 8 to 60 mm)
// with one to five holes of those kinds in a row, sizes typed to a
// millionth of a millimetre, turned by the program's transform and moved
// out to 2000 mm from the origin, offset by 1e-6 to 1e-3 mm inward and
// outward.  So small an offset is the plate itself to within its perimeter
// times the distance: the same outlines, the area changed by the perimeter
// times the distance, every point of them the distance from the walls.

namespace {

enum class WallKind { Circle, Square, Rounded, Oval };

struct TinyWall {
    WallKind kind = WallKind::Circle;
    DPT at{0, 0};
    double len = 1, w = 1, rc = 0;  // along x, across, corner
};

struct TinyPlate {
    int index = 0;
    TinyWall plate;
    std::vector<TinyWall> holes;
    double turn = 0;
    DPT at{0, 0};
    double d = 0;  // negative inward
};

double typed6(double v) { return std::round(v * 1e6) / 1e6; }

TinyPlate tiny_plate(int index) {
    seeded::Rng rng(static_cast<unsigned>(7919 * index + 31));
    TinyPlate j;
    j.index = index;
    const int n = seeded::pick_int(rng, 1, 5);
    const double gap = seeded::pick_on_grid(rng, 0.5, 4, 3);
    double x = 0, hmax = 0;
    for (int k = 0; k < n; ++k) {
        TinyWall h;
        h.kind = static_cast<WallKind>(seeded::pick_int(rng, 0, 3));
        h.w = seeded::pick_on_grid(rng, 1, 8, 3);
        h.len = h.kind == WallKind::Oval ? typed6(h.w * seeded::pick_on_grid(rng, 1.2, 2.5, 2)) : h.w;
        h.rc = h.kind == WallKind::Rounded ? typed6(h.w * seeded::pick_on_grid(rng, 0.05, 0.45, 2)) : 0;
        if (k > 0) x += gap;
        h.at = DPT{typed6(x + h.len / 2), 0};
        x += h.len;
        hmax = std::max(hmax, h.w);
        j.holes.push_back(h);
    }
    const double mid = typed6(x / 2);
    for (TinyWall& h : j.holes) h.at.x = typed6(h.at.x - mid);
    // The plate round them, a rim of 0.5 to 5 clear of the farthest.
    const double rim = seeded::pick_on_grid(rng, 0.5, 5, 3);
    j.plate.kind = static_cast<WallKind>(seeded::pick_int(rng, 0, 3));
    if (j.plate.kind == WallKind::Circle) {
        double far = 0;
        for (const TinyWall& h : j.holes)
            far = std::max(far, std::hypot(std::fabs(h.at.x) + h.len / 2, h.w / 2));
        j.plate.w = j.plate.len = typed6(2 * (far + rim));
    } else {
        j.plate.len = typed6(x + 2 * rim);
        j.plate.w = typed6(hmax + 2 * rim);
        if (j.plate.kind == WallKind::Square) j.plate.len = j.plate.w = std::max(j.plate.len, j.plate.w);
        if (j.plate.kind == WallKind::Oval) {
            // The half circles at the ends clear the end holes' corners.
            j.plate.w = typed6(std::max(j.plate.w, std::hypot(hmax / 2, hmax / 2) * 2 + 2 * rim));
            j.plate.len = typed6(x + j.plate.w + 2 * rim);
        }
        if (j.plate.kind == WallKind::Rounded) j.plate.rc = typed6(std::min(rim, j.plate.w / 2) * seeded::pick_on_grid(rng, 0.1, 0.9, 2));
    }
    j.turn = seeded::pick_int(rng, 0, 2) == 0 ? 0 : seeded::pick_on_grid(rng, 0, 360, 3);
    switch (seeded::pick_int(rng, 0, 2)) {
    case 0: j.at = {0, 0}; break;
    case 1: j.at = {seeded::pick_on_grid(rng, -50, 50, 3), seeded::pick_on_grid(rng, -50, 50, 3)}; break;
    default: j.at = {seeded::pick_on_grid(rng, -2000, 2000, 3), seeded::pick_on_grid(rng, -2000, 2000, 3)}; break;
    }
    // 1e-6 to 1e-3, evenly over the decades, typed to 1e-7.
    const double u = std::uniform_real_distribution<double>(-6, -3)(rng);
    j.d = std::max(1e-6, std::round(std::pow(10.0, u) * 1e7) / 1e7) * (seeded::pick_int(rng, 0, 1) ? 1 : -1);
    return j;
}

const char* kind_name(WallKind k) {
    static const char* names[] = {"circle", "square", "rounded square", "oval"};
    return names[static_cast<int>(k)];
}

std::string describe(const TinyPlate& j) {
    char b[300];
    std::snprintf(b, sizeof b, "plate %d: %s %.17g x %.17g corner %.17g, turned %.17g, at %.17g, %.17g, offset by %.17g",
                  j.index, kind_name(j.plate.kind), j.plate.len, j.plate.w, j.plate.rc, j.turn, j.at.x, j.at.y, j.d);
    std::string t = b;
    for (const TinyWall& h : j.holes) {
        std::snprintf(b, sizeof b, "; %s %.17g x %.17g corner %.17g at %.17g, %.17g", kind_name(h.kind), h.len, h.w, h.rc,
                      h.at.x, h.at.y);
        t += b;
    }
    return t;
}

// A wall as the program's drawing commands leave it.
void draw_wall(EHEAD* list, const TinyWall& h) {
    const double hx = h.len / 2, hy = h.w / 2;
    const DPT c = h.at;
    if (h.kind == WallKind::Circle) {
        new_circle(list, c, hy);
        return;
    }
    if (h.kind == WallKind::Oval) {
        const double r = hy, a = hx - r;
        PNODE* p = new_pline_at(list, DPT{c.x - a, c.y - r});
        CREAT_SET_PLINE(p, (DPT{c.x + a, c.y - r}));
        CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{c.x + a, c.y + r}), (DPT{c.x + a, c.y}));
        CREAT_SET_PLINE(p, (DPT{c.x - a, c.y + r}));
        CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{c.x - a, c.y - r}), (DPT{c.x - a, c.y}));
        p->flags |= EF_CLOSED;
        return;
    }
    const double rc = h.kind == WallKind::Rounded ? h.rc : 0;
    const double x0 = c.x - hx, x1 = c.x + hx, y0 = c.y - hy, y1 = c.y + hy;
    PNODE* p = new_pline_at(list, DPT{x0 + rc, y0});
    CREAT_SET_PLINE(p, (DPT{x1 - rc, y0}));
    if (rc > 0) CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{x1, y0 + rc}), (DPT{x1 - rc, y0 + rc}));
    CREAT_SET_PLINE(p, (DPT{x1, y1 - rc}));
    if (rc > 0) CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{x1 - rc, y1}), (DPT{x1 - rc, y1 - rc}));
    CREAT_SET_PLINE(p, (DPT{x0 + rc, y1}));
    if (rc > 0) CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{x0, y1 - rc}), (DPT{x0 + rc, y1 - rc}));
    CREAT_SET_PLINE(p, (DPT{x0, y0 + rc}));
    if (rc > 0) CREAT_SET_PARC(p, ET_ARC_CCW, (DPT{x0 + rc, y0}), (DPT{x0 + rc, y0 + rc}));
    p->flags |= EF_CLOSED;
}

void draw_tiny_plate(const TinyPlate& j, EHEAD* walls) {
    draw_wall(walls, j.plate);
    for (const TinyWall& h : j.holes) draw_wall(walls, h);
    for (ENODE* e = walls->first; e; e = e == walls->last ? nullptr : e->next) measure_entity(e);
    if (j.turn != 0 || j.at.x != 0 || j.at.y != 0) {
        XFORM x;
        build_xform(j.at.x, j.at.y, 1, 1, j.turn * GEOM_PI / 180, &x);
        xform_ehead(walls, &x, 0, 0.0);
        for (ENODE* e = walls->first; e; e = e == walls->last ? nullptr : e->next) measure_entity(e);
    }
    for (ENODE* e = walls->first; e; e = e == walls->last ? nullptr : e->next) e->flags |= EF_SELECTED;
}

// What is wrong with the plate's offset, empty when nothing is.
std::string tiny_offset_faults(const TinyPlate& j) {
    EHEAD walls, out;
    ehead_init(&walls);
    ehead_init(&out);
    draw_tiny_plate(j, &walls);
    const int r = offset_plate(walls, j.d, &out);
    std::string t;
    char b[200];
    const double d = std::fabs(j.d);
    // The walls' area and perimeter, exactly.
    double area = 0, perimeter = 0;
    const oracle::Boundary wb = oracle::boundary_of(walls);
    for (const oracle::Piece& p : wb) perimeter += oracle::piece_length(p);
    {
        const ENODE* e = walls.first;
        for (int i = 0; e && i < walls.no; ++i, e = e->next)
            area += (i == 0 ? 1 : -1) * std::fabs(oracle::signed_area(oracle::boundary_of(e)));
    }
    if (r != 1) {
        std::snprintf(b, sizeof b, "; the offset answered %d", r);
        t += b;
    }
    if (out.no != walls.no) {
        std::snprintf(b, sizeof b, "; %d outlines where the walls are %d", out.no, walls.no);
        t += b;
    }
    if (out.no > 0) {
        // The largest outline is the plate's, the others its holes'.
        std::vector<double> areas;
        const ENODE* e = out.first;
        for (int i = 0; e && i < out.no; ++i, e = e->next) areas.push_back(std::fabs(oracle::signed_area(oracle::boundary_of(e))));
        std::sort(areas.begin(), areas.end());
        double got = areas.back();
        for (size_t k = 0; k + 1 < areas.size(); ++k) got -= areas[k];
        const double want = area + (j.d > 0 ? 1 : -1) * perimeter * d;
        const double tol = 0.01 * perimeter * d + 50 * d * d + 1e-7;
        if (std::fabs(got - want) > tol) {
            std::snprintf(b, sizeof b, "; area %.12g, want %.12g (the walls' %.12g %s %.6g)", got, want, area,
                          j.d > 0 ? "+" : "-", perimeter * d);
            t += b;
        }
        const oracle::Distance to_wall(wb);
        double worst = 0;
        DPT at{};
        for (const DPT& p : oracle::densify(oracle::boundary_of(out), 0.05)) {
            const double off = std::fabs(to_wall(p) - d);
            if (off > worst) worst = off, at = p;
        }
        if (worst > 1e-3 * d + 1e-9) {
            std::snprintf(b, sizeof b, "; a point of the offset lies %.3g off the distance from the walls, at (%.12g, %.12g)",
                          worst, at.x, at.y);
            t += b;
        }
    }
    ehead_free(&out);
    ehead_free(&walls);
    return t;
}

}  // namespace

// MV_TINY_OFFSET_RUNS plates from MV_TINY_OFFSET_FIRST (by default plates
// 0-199).  Run by hand over plates 0-3999.
TEST(PlateOffset, SeededPlatesOffsetByTinyDistancesAreThePlateItself) {
    CornerArcs arcs;
    const int runs = seeded::env_count("MV_TINY_OFFSET_RUNS", 200);
    const int first = seeded::env_count("MV_TINY_OFFSET_FIRST", 0);
    int failed = 0;
    for (int i = first; i < first + runs; ++i) {
        const TinyPlate j = tiny_plate(i);
        // The offsets' kernels merge points within 1e-9 of the drawing's
        // reach from the origin: a distance within twice that is no offset
        // they can tell from none (1.7e-6 at 1800 mm).
        if (std::fabs(j.d) <= 2e-9 * (std::max(std::fabs(j.at.x), std::fabs(j.at.y)) + j.plate.len)) continue;
        const std::string t = tiny_offset_faults(j);
        if (t.empty()) continue;
        ++failed;
        ADD_FAILURE() << t.substr(2) << "\n  " << describe(j);
    }
    EXPECT_EQ(failed, 0);
}

// --- seeded washers whose holes touch ----------------------------------------
// A plate (a disc, a rectangle or a rounded rectangle) with one to three
// round holes in a row, each hole apart from the next and the end ones from
// the rim by a designed gap (0, 1e-7, 1e-6, 1e-5 or an ordinary one), at
// least one of them a washer: an island inside the hole (a disc touching
// the hole's wall from inside, a square turned to point its corners at the
// wall, or a rounded square) the same kinds of gap from its wall.  Turned
// by the program's transform and moved out to 2000 mm.  Offset in and out
// at the distances where the walls' offsets meet (half a gap, the room an
// island leaves in its hole), a hair either side of them, and ordinary
// ones: every point of what comes out the distance from the walls (within
// the distance the weld puts a vertex onto another outline), and the region
// it bounds, on a raster, what the walls leave that far clear or the walls
// grown by it: an island's line that went missing or a hole kept that a
// grown island fills show as pixels on the wrong side.

namespace {

enum class IslandKind { None, Disc, Diamond, Rounded };

struct WasherHole {
    DPT at{0, 0};
    double r = 1;
    IslandKind island = IslandKind::None;
    double reach = 0;  // how far the island reaches from the hole's centre towards +x
    double gap = 0;    // between the island and the hole's wall
    double rc = 0;     // the rounded square's corner
};

struct WasherPlate {
    int index = 0;
    WallKind rim = WallKind::Circle;
    DPT rim_at{0, 0};
    double len = 0, w = 0, rc = 0;  // the rim (len = w = the diameter of a disc)
    std::vector<WasherHole> holes;
    double turn = 0;
    DPT at{0, 0};
    std::vector<double> dists;  // negative inward
};

double designed_gap(seeded::Rng& rng) {
    static const double gaps[] = {0, 1e-7, 1e-6, 1e-5};
    const int k = seeded::pick_int(rng, 0, 5);
    return k < 4 ? gaps[k] : seeded::pick_on_grid(rng, 0.05, 2, 3);
}

WasherPlate washer_plate(int index) {
    seeded::Rng rng(static_cast<unsigned>(104729 * index + 17));
    WasherPlate j;
    j.index = index;
    const int n = seeded::pick_int(rng, 1, 3);
    const int washer = seeded::pick_int(rng, 0, n - 1);
    double x = 0;
    for (int k = 0; k < n; ++k) {
        WasherHole h;
        h.r = seeded::pick_on_grid(rng, 1, 9, 3);
        if (k > 0) x += designed_gap(rng);
        h.at = DPT{x + h.r, 0};
        x += 2 * h.r;
        if (k == washer || seeded::pick_int(rng, 0, 2) == 0) {
            h.island = static_cast<IslandKind>(seeded::pick_int(rng, 1, 3));
            h.gap = seeded::pick_int(rng, 0, 3) ? designed_gap(rng) : 0;
            if (h.gap > 0.4 * h.r) h.gap = typed6(0.4 * h.r);
            h.reach = h.r - h.gap;
            if (h.island == IslandKind::Rounded) {
                // An upright square whose corner arcs come h.gap from the
                // wall on the diagonals.
                h.rc = typed6(h.reach * seeded::pick_on_grid(rng, 0.05, 0.3, 2));
            }
        }
        j.holes.push_back(h);
    }
    const double g_left = designed_gap(rng), g_right = designed_gap(rng);
    j.rim = static_cast<WallKind>(seeded::pick_int(rng, 0, 2));
    double rmax = 0;
    for (const WasherHole& h : j.holes) rmax = std::max(rmax, h.r);
    if (j.rim == WallKind::Circle) {
        // A disc about a point left of the row's middle, its wall the right
        // end's gap from the last hole; the holes nearer its centre stay
        // clear of it.
        const double s = seeded::pick_on_grid(rng, 1, 6, 3);
        j.rim_at = DPT{x / 2 - s, 0};
        j.len = j.w = 2 * (x / 2 + s + g_right);
    } else {
        const double side = seeded::pick_on_grid(rng, 0.5, 4, 3);
        j.rim_at = DPT{(x + g_right - g_left) / 2, 0};
        j.len = x + g_left + g_right;
        j.w = 2 * (rmax + side);
        if (j.rim == WallKind::Rounded) {
            // Corners round enough to stay clear of the end holes.
            j.rc = typed6(std::min(side, 0.3 * rmax) * seeded::pick_on_grid(rng, 0.1, 0.9, 2));
        }
    }
    j.turn = seeded::pick_int(rng, 0, 2) == 0 ? 0 : seeded::pick_on_grid(rng, 0, 360, 3);
    switch (seeded::pick_int(rng, 0, 2)) {
    case 0: j.at = {0, 0}; break;
    case 1: j.at = {seeded::pick_on_grid(rng, -50, 50, 3), seeded::pick_on_grid(rng, -50, 50, 3)}; break;
    default: j.at = {seeded::pick_on_grid(rng, -2000, 2000, 3), seeded::pick_on_grid(rng, -2000, 2000, 3)}; break;
    }
    // The distances where the offsets meet, a hair either side, and
    // ordinary ones.
    std::vector<double> in, out;
    auto around = [&](std::vector<double>& v, double touch) {
        static const double hairs[] = {0, 1e-6, -1e-6, 1e-5, -1e-5};
        const double t = touch + hairs[seeded::pick_int(rng, 0, 4)];
        if (t > 2e-6) v.push_back(t);
    };
    for (size_t k = 0; k < j.holes.size(); ++k) {
        const WasherHole& h = j.holes[k];
        if (h.island != IslandKind::None) {
            around(out, h.gap / 2);
            // Grown by half the room between the wall and the island's
            // nearest point to the hole's centre, the island fills the
            // shrunk hole.
            const double inner = h.island == IslandKind::Disc      ? 0
                                 : h.island == IslandKind::Diamond ? h.reach / std::sqrt(2.0)
                                                                   : (h.reach - h.rc) / std::sqrt(2.0) + h.rc;
            around(out, (h.r - inner) / 2);
        }
        if (k + 1 < j.holes.size()) around(in, (j.holes[k + 1].at.x - j.holes[k + 1].r - h.at.x - h.r) / 2);
    }
    around(in, g_left / 2);
    around(in, g_right / 2);
    in.push_back(seeded::pick_on_grid(rng, 0.01, 0.5, 4));
    out.push_back(seeded::pick_on_grid(rng, 0.01, 4, 4));
    std::shuffle(in.begin(), in.end(), rng);
    std::shuffle(out.begin(), out.end(), rng);
    // Two of each at most, the last ordinary one always among them.
    for (size_t k = 0; k < in.size() && k < 2; ++k) j.dists.push_back(-in[k]);
    for (size_t k = 0; k < out.size() && k < 2; ++k) j.dists.push_back(out[k]);
    return j;
}

const char* island_name(IslandKind k) {
    static const char* names[] = {"no island", "disc", "diamond", "rounded square"};
    return names[static_cast<int>(k)];
}

std::string describe(const WasherPlate& j) {
    char b[300];
    std::snprintf(b, sizeof b, "washer plate %d: %s %.17g x %.17g corner %.17g at %.17g, turned %.17g, moved %.17g, %.17g", j.index,
                  kind_name(j.rim), j.len, j.w, j.rc, j.rim_at.x, j.turn, j.at.x, j.at.y);
    std::string t = b;
    for (const WasherHole& h : j.holes) {
        std::snprintf(b, sizeof b, "; hole r %.17g at %.17g with %s %.17g from its wall", h.r, h.at.x, island_name(h.island),
                      h.gap);
        t += b;
    }
    return t;
}

void draw_washer_plate(const WasherPlate& j, EHEAD* walls) {
    TinyWall rim;
    rim.kind = j.rim;
    rim.at = j.rim_at;
    rim.len = j.len;
    rim.w = j.w;
    rim.rc = j.rc;
    draw_wall(walls, rim);
    for (const WasherHole& h : j.holes) {
        new_circle(walls, h.at, h.r);
        const DPT c = h.at;
        switch (h.island) {
        case IslandKind::None: break;
        case IslandKind::Disc: {
            // Pushed against the wall on +x: its far side h.gap from it.
            const double ri = h.reach / 2;
            new_circle(walls, DPT{c.x + h.reach - ri, c.y}, ri);
            break;
        }
        case IslandKind::Diamond: {
            const double a = h.reach;
            PNODE* p = new_pline_at(walls, DPT{c.x + a, c.y});
            CREAT_SET_PLINE(p, (DPT{c.x, c.y + a}));
            CREAT_SET_PLINE(p, (DPT{c.x - a, c.y}));
            CREAT_SET_PLINE(p, (DPT{c.x, c.y - a}));
            CREAT_SET_PLINE(p, (DPT{c.x + a, c.y}));
            p->flags |= EF_CLOSED;
            break;
        }
        case IslandKind::Rounded: {
            // Its corner arcs' centres on the diagonals, reach - rc from c,
            // so that they come h.gap from the wall.
            const double q = (h.reach - h.rc) / std::sqrt(2.0) + h.rc;
            TinyWall s;
            s.kind = WallKind::Rounded;
            s.at = c;
            s.len = s.w = 2 * q;
            s.rc = h.rc;
            draw_wall(walls, s);
            break;
        }
        }
    }
    for (ENODE* e = walls->first; e; e = e == walls->last ? nullptr : e->next) measure_entity(e);
    if (j.turn != 0 || j.at.x != 0 || j.at.y != 0) {
        XFORM x;
        build_xform(j.at.x, j.at.y, 1, 1, j.turn * GEOM_PI / 180, &x);
        xform_ehead(walls, &x, 0, 0.0);
        for (ENODE* e = walls->first; e; e = e == walls->last ? nullptr : e->next) measure_entity(e);
    }
    for (ENODE* e = walls->first; e; e = e == walls->last ? nullptr : e->next) e->flags |= EF_SELECTED;
}

// What is wrong with the plate's offsets, empty when nothing is.
std::string washer_offset_faults(const WasherPlate& j, int pixels) {
    EHEAD walls;
    ehead_init(&walls);
    draw_washer_plate(j, &walls);
    const oracle::Boundary wb = oracle::boundary_of(walls);
    std::string t;
    char b[120];
    for (double d : j.dists) {
        EHEAD out;
        ehead_init(&out);
        const int r = offset_plate(walls, d, &out);
        std::string f;
        if (r != 1) {
            std::snprintf(b, sizeof b, "; the offset answered %d", r);
            f += b;
        } else if (out.no == 0 && d > 0) {
            f += "; nothing came out";
        } else {
            // The weld puts a vertex 1e-5 or less from another outline onto
            // it; far out the kernels' merging distance adds to that.
            const double reach = std::max(std::fabs(j.at.x), std::fabs(j.at.y)) + j.len;
            f += oracle::offset_region_faults(wb, oracle::boundary_of(out), std::fabs(d), d > 0, 1.05e-5 + 4e-9 * reach, pixels);
        }
        if (!f.empty()) {
            std::snprintf(b, sizeof b, "\n  offset by %.17g (%d outlines):", d, out.no);
            t += b + f;
        }
        ehead_free(&out);
    }
    ehead_free(&walls);
    return t;
}

}  // namespace

// MV_WASHER_RUNS plates from MV_WASHER_FIRST (by default plates 0-29, each
// offset by up to four distances).  Run by hand over a thousand.
TEST(PlateOffset, SeededWashersWhoseHolesTouchKeepEveryIslandInAndOut) {
    CornerArcs arcs;
    const int runs = seeded::env_count("MV_WASHER_RUNS", 30);
    const int first = seeded::env_count("MV_WASHER_FIRST", 0);
    int failed = 0, offsets = 0;
    for (int i = first; i < first + runs; ++i) {
        WasherPlate j = washer_plate(i);
        // Distances within twice the kernels' merging distance are no
        // offset they can tell from none.
        const double merge = 2e-9 * (std::max(std::fabs(j.at.x), std::fabs(j.at.y)) + j.len);
        j.dists.erase(std::remove_if(j.dists.begin(), j.dists.end(), [&](double d) { return std::fabs(d) <= merge; }),
                      j.dists.end());
        offsets += static_cast<int>(j.dists.size());
        const std::string t = washer_offset_faults(j, 60000);
        if (t.empty()) continue;
        ++failed;
        ADD_FAILURE() << describe(j) << t;
    }
    std::printf("%d washer plates, %d offsets, %d with faults\n", runs, offsets, failed);
    EXPECT_EQ(failed, 0);
}

// Plates of the run above whose offsets went wrong, always run: a diamond
// island 1e-5 from its hole's wall (or 1e-6), offset out by about half
// that, where the grown diamond's point meets the shrunk hole.  The corner
// arc at the point, 5e-6 round, had both ends put onto the hole 1e-5 or
// less apart, the hole cut at one of them only: the weld of the two was
// declined or lost the island's outline (11394 pixels of plate 505 on the
// wrong side).
TEST(PlateOffset, DiamondsWhosePointsMeetTheirHolesKeepTheirIslands) {
    CornerArcs arcs;
    for (int i : {116, 505, 693, 803}) {
        WasherPlate j = washer_plate(i);
        const double merge = 2e-9 * (std::max(std::fabs(j.at.x), std::fabs(j.at.y)) + j.len);
        j.dists.erase(std::remove_if(j.dists.begin(), j.dists.end(), [&](double d) { return std::fabs(d) <= merge; }),
                      j.dists.end());
        const std::string t = washer_offset_faults(j, 60000);
        EXPECT_TRUE(t.empty()) << describe(j) << t;
    }
}
