// Region union, difference and intersection through the weld of two
// outlines, against the raster of the same boolean of even-odd regions.
#include "core/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/weld.h"
#include "tests/effects/effects_support.h"

namespace {

using Shapes = std::function<void(EHEAD*)>;

region::Region region_of(EHEAD* l) {
    std::vector<region::Loop> loops;
    for (ENODE* e = l->first; e; e = e == l->last ? nullptr : e->next) loops.emplace_back(copy_enode(nullptr, e));
    return region::region_of_loops(std::move(loops));
}

enum class Op { Union, Minus, And };

struct Case {
    std::string name;
    Shapes a, b;
    Op op;
    size_t pieces;
    size_t holes;
};

// A C-shaped hole opening to the right inside a 30 mm square.
void square_with_c_hole(EHEAD* l) {
    ehead_append(l, new_rect_xy(nullptr, 0, 0, 30, 30));
    ehead_append(l, fx::polygon({{5, 5}, {25, 5}, {25, 10}, {10, 10}, {10, 20}, {25, 20}, {25, 25}, {5, 25}}));
}

void ring(EHEAD* l, double x, double r_out, double r_in) {
    ehead_append(l, new_circle_xy(nullptr, x, 0, r_out));
    ehead_append(l, new_circle_xy(nullptr, x, 0, r_in));
}

TEST(Region, BooleansOfPiecesWithHolesMatchTheRaster) {
    const std::vector<Case> cases = {
        {"a bar closing a C-shaped hole leaves an island", square_with_c_hole,
         [](EHEAD* l) { ehead_append(l, new_rect_xy(nullptr, 20, 4, 27, 26)); }, Op::Minus, 2, 1},
        {"a bar across the wall and both arms opens the hole and cuts off the tongue", square_with_c_hole,
         [](EHEAD* l) { ehead_append(l, new_rect_xy(nullptr, 20, 8, 35, 22)); }, Op::Minus, 2, 0},
        {"a cutter in the hole changes nothing", square_with_c_hole,
         [](EHEAD* l) { ehead_append(l, new_circle_xy(nullptr, 15, 7.5, 1)); }, Op::Minus, 1, 1},
        {"a piece minus a ring keeps what lies in the ring's hole",
         [](EHEAD* l) { ehead_append(l, new_rect_xy(nullptr, -12, -3, 12, 3)); }, [](EHEAD* l) { ring(l, 0, 8, 4); },
         Op::Minus, 3, 0},
        {"two rings overlapping", [](EHEAD* l) { ring(l, 0, 10, 6); }, [](EHEAD* l) { ring(l, 12, 10, 6); }, Op::Union, 1, 2},
        {"two rings whose holes overlap", [](EHEAD* l) { ring(l, 0, 10, 7); }, [](EHEAD* l) { ring(l, 6, 10, 7); },
         Op::Union, 1, 3},
        {"a piece lying in the hole of another stays apart", [](EHEAD* l) { ring(l, 0, 10, 6); },
         [](EHEAD* l) { ehead_append(l, new_circle_xy(nullptr, 0, 0, 3)); }, Op::Union, 2, 1},
        {"a piece covering a hole fills it", [](EHEAD* l) { ring(l, 0, 10, 6); },
         [](EHEAD* l) { ehead_append(l, new_circle_xy(nullptr, 0, 0, 7)); }, Op::Union, 1, 0},
        {"a ring cut down to a circle across it", [](EHEAD* l) { ring(l, 0, 10, 6); },
         [](EHEAD* l) { ehead_append(l, new_circle_xy(nullptr, 8, 0, 5)); }, Op::And, 1, 0},
        {"a ring cut down to a circle holding its hole", [](EHEAD* l) { ring(l, 0, 10, 6); },
         [](EHEAD* l) { ehead_append(l, new_circle_xy(nullptr, 0, 0, 8)); }, Op::And, 1, 1},
    };
    for (const Case& c : cases) {
        fx::List la, lb;
        c.a(&la);
        c.b(&lb);
        region::Region a = region_of(&la.h), b = region_of(&lb.h);
        weld_scratch_open();
        region::Region r;
        switch (c.op) {
        case Op::Union:
            for (region::Piece& p : a) region::add_union(r, std::move(p));
            for (region::Piece& p : b) region::add_union(r, std::move(p));
            break;
        case Op::Minus: r = region::region_minus(a, b); break;
        case Op::And: r = region::region_and(a, b); break;
        }
        weld_scratch_close();
        size_t holes = 0;
        for (const region::Piece& p : r) holes += p.holes.size();
        EXPECT_EQ(r.size(), c.pieces) << c.name;
        EXPECT_EQ(holes, c.holes) << c.name;
        fx::List out;
        region::region_to_list(r, &out.h);
        EXPECT_TRUE(fx::outlines_sound(out.h)) << c.name;
        oracle::Boundary ab = oracle::boundary_of(la.h);
        oracle::append(ab, oracle::boundary_of(lb.h));
        oracle::Grid g = fx::grid_over(ab, 1, 0.02);
        oracle::Region ra = oracle::even_odd(oracle::boundary_of(la.h), g), rb = oracle::even_odd(oracle::boundary_of(lb.h), g);
        int want = 0;
        for (size_t k = 0; k < ra.in.size(); ++k) {
            bool x = ra.in[k], y = rb.in[k];
            want += c.op == Op::Union ? (x || y) : c.op == Op::Minus ? (x && !y) : (x && y);
        }
        EXPECT_TRUE(fx::counts_agree(oracle::even_odd(oracle::boundary_of(out.h), g).count(), want, 0.005, 20)) << c.name;
    }
}

TEST(Region, NestedLoopsReadEvenOdd) {
    fx::List l;
    ehead_append(&l.h, new_rect_xy(nullptr, 0, 0, 40, 40));
    ehead_append(&l.h, new_rect_xy(nullptr, 5, 5, 35, 35));
    ehead_append(&l.h, new_rect_xy(nullptr, 10, 10, 30, 30));
    ehead_append(&l.h, new_rect_xy(nullptr, 15, 15, 25, 25));
    ehead_append(&l.h, new_circle_xy(nullptr, 60, 0, 3));
    region::Region r = region_of(&l.h);
    ASSERT_EQ(r.size(), 3u);
    size_t holes = 0;
    for (const region::Piece& p : r) holes += p.holes.size();
    EXPECT_EQ(holes, 2u);
}

// A hole whose outline reaches a hair past the outer boundary: the weld
// puts a vertex that near the outline onto it, and the two then only touch.
// The hole is still taken out (a bay, or a hole touching the boundary),
// never dropped as if it lay outside.  The hole is a circle of four arcs
// with a vertex at its top, that far above the square's top edge (below it
// for the negative gaps); a frame offset inwards and a letter's dot grown
// by the tool radius meet so in a sign drawn a tool width less 1e-5 clear.
TEST(Region, AHoleAHairPastTheOuterBoundaryIsTakenOut) {
    for (double poke : {0.0, 2e-6, 5e-6, 9.8e-6, 1.2e-5, 5e-5, -5e-6, -9.8e-6}) {
        SCOPED_TRACE(testing::Message() << "top " << poke << " past the edge");
        fx::List la, lb;
        ehead_append(&la.h, fx::polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
        const double cx = 5, cy = 8 + poke, r = 2;
        PNODE* c = new_pline(nullptr, DPT{cx, cy + r}, DPT{cx, cy + r});
        CREAT_SET_PARC(c, ET_ARC_CCW, DPT{cx - r, cy}, DPT{cx, cy});
        CREAT_SET_PARC(c, ET_ARC_CCW, DPT{cx, cy - r}, DPT{cx, cy});
        CREAT_SET_PARC(c, ET_ARC_CCW, DPT{cx + r, cy}, DPT{cx, cy});
        CREAT_SET_PARC(c, ET_ARC_CCW, DPT{cx, cy + r}, DPT{cx, cy});
        c->flags |= EF_CLOSED;
        ehead_append(&lb.h, c);
        region::Region a = region_of(&la.h), b = region_of(&lb.h);
        weld_scratch_open();
        region::Region res = region::region_minus(a, b);
        weld_scratch_close();
        fx::List out;
        region::region_to_list(res, &out.h);
        oracle::Boundary ab = oracle::boundary_of(la.h);
        oracle::Grid g = fx::grid_over(ab, 1, 0.02);
        oracle::Region ra = oracle::even_odd(ab, g), rb = oracle::even_odd(oracle::boundary_of(lb.h), g);
        int want = 0;
        for (size_t k = 0; k < ra.in.size(); ++k) want += ra.in[k] && !rb.in[k];
        EXPECT_TRUE(fx::counts_agree(oracle::even_odd(oracle::boundary_of(out.h), g).count(), want, 0.005, 20));
    }
}

// Many random polygons on each side: the union of one set minus, or cut
// down to, the union of the other.
TEST(Region, RandomSetsDifferAndIntersectAsTheRasterSays) {
    for (unsigned seed : {3u, 4u, 5u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> pos(0, 25), rad(1.5, 4), wob(0.5, 1.0);
        auto polygon = [&] {
            double cx = pos(rng), cy = pos(rng), r = rad(rng);
            std::vector<DPT> pts;
            for (int k = 0; k < 24; ++k) {
                double a = 2 * fx::kPi * k / 24, rr = r * wob(rng);
                pts.push_back(DPT{cx + rr * std::cos(a), cy + rr * std::sin(a)});
            }
            return fx::polygon(pts);
        };
        fx::List la, lb;
        for (int k = 0; k < 40; ++k) la.add(polygon());
        for (int k = 0; k < 40; ++k) lb.add(polygon());
        weld_scratch_open();
        auto unite = [](EHEAD* l) {
            region::Region r;
            for (ENODE* e = l->first; e; e = e == l->last ? nullptr : e->next)
                region::add_union(r, region::Piece{region::Loop(copy_enode(nullptr, e)), {}});
            return r;
        };
        region::Region a = unite(&la.h), b = unite(&lb.h);
        region::Region minus = region::region_minus(a, b), both = region::region_and(a, b);
        weld_scratch_close();
        oracle::Boundary all = oracle::boundary_of(la.h);
        oracle::append(all, oracle::boundary_of(lb.h));
        oracle::Grid g = fx::grid_over(all, 0.5, 0.02);
        std::vector<uint8_t> ina(static_cast<size_t>(g.w) * g.h, 0), inb(ina.size(), 0);
        for (auto [l, mask] : {std::pair{&la.h, &ina}, std::pair{&lb.h, &inb}})
            for (ENODE* e = l->first; e; e = e == l->last ? nullptr : e->next) {
                oracle::Region r = oracle::even_odd(oracle::boundary_of(e), g);
                for (size_t k = 0; k < mask->size(); ++k) (*mask)[k] |= r.in[k];
            }
        for (auto [r, want_and] : {std::pair{&minus, false}, std::pair{&both, true}}) {
            fx::List out;
            region::region_to_list(*r, &out.h);
            EXPECT_TRUE(fx::outlines_sound(out.h)) << seed << (want_and ? " and" : " minus");
            int want = 0;
            for (size_t k = 0; k < ina.size(); ++k) want += ina[k] && (want_and ? inb[k] : !inb[k]);
            EXPECT_TRUE(fx::counts_agree(oracle::even_odd(oracle::boundary_of(out.h), g).count(), want, 0.005, 20))
                << seed << (want_and ? " and" : " minus");
        }
    }
}

// The plain evaluation of a region minus another and of a union built
// piece by piece: every piece copied whole at each step, as the region
// kept it before it handed outlines on.
region::Region plain_minus(const region::Region& a, const region::Region& b) {
    region::Region cur;
    for (const region::Piece& p : a) cur.push_back(p.copy());
    for (const region::Piece& q : b) {
        region::Region next;
        for (region::Piece& p : cur) {
            if (!region::boxes_overlap(p.outer.box(), q.outer.box())) {
                next.push_back(std::move(p));
                continue;
            }
            for (region::Piece& x : region::piece_minus_piece(p, q)) next.push_back(std::move(x));
        }
        cur = std::move(next);
    }
    return cur;
}

void plain_add(region::Region& r, region::Piece x) {
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < r.size(); ++i) {
            if (!region::boxes_overlap(r[i].outer.box(), x.outer.box())) continue;
            region::Piece u;
            if (!region::unite(r[i], x, &u)) continue;
            x = std::move(u);
            r.erase(r.begin() + static_cast<long>(i));
            again = true;
            break;
        }
    }
    r.push_back(std::move(x));
}

// Every field of a region's outlines, in their order.
std::string region_bytes(region::Region& r) {
    fx::List out;
    region::region_to_list(r, &out.h);
    std::string s;
    auto put = [&](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
    for (ENODE* e = out.h.first; e; e = e == out.h.last ? nullptr : e->next) {
        put(&e->type, sizeof e->type);
        put(&e->flags, sizeof e->flags);
        if (e->type == ET_CIRCLE) {
            put(&as_circle(e)->cp, sizeof(DPT));
            put(&as_circle(e)->rad, sizeof(double));
            continue;
        }
        const PNODE* p = as_pline(e);
        put(&p->sp, sizeof(DPT));
        const ENODE* g = p->segs.first;
        for (int i = 0; g && i < p->segs.no; ++i, g = g->next) {
            put(&g->type, sizeof g->type);
            put(&as_seg(g)->sp, sizeof(DPT));
            put(&as_seg(g)->ep, sizeof(DPT));
            put(&as_seg(g)->cp, sizeof(DPT));
        }
    }
    return s;
}

// A pocket's islands grown and united one by one, and the pocket's shrunk
// outline minus them, as the inward offset makes its levels: seeded plates
// with many islands of a sign (polygons like strokes, circles, rings whose
// union holds gaps, islands crossing the plate's edge, lying in a gap of
// another, covering one, running into one another).  Handing the outlines
// on gives the same outlines field by field as copying every piece at each
// step, and the result holds the area the raster gives.
// MV_REGION_HANDOVER_RUNS plates (4 by default).
TEST(Region, HandingOutlinesOnGivesWhatCopyingGives) {
    const char* env = std::getenv("MV_REGION_HANDOVER_RUNS");
    const int runs = env ? std::max(1, std::atoi(env)) : 4;
    int holes_seen = 0, pieces_seen = 0;
    for (int run = 0; run < runs; ++run) {
        std::mt19937 rng(7000u + static_cast<unsigned>(run));
        std::uniform_real_distribution<double> u(0, 1);
        const double W = 60 + 80 * u(rng), H = 30 + 40 * u(rng);
        fx::List plate, islands;
        if (run % 3 == 2) {
            ehead_append(&plate.h, new_circle_xy(nullptr, W / 2, H / 2, H / 2 + 5));
        } else {
            ehead_append(&plate.h, new_rect_xy(nullptr, 0, 0, W, H));
        }
        const int n = 30 + static_cast<int>(rng() % 60);
        for (int k = 0; k < n; ++k) {
            const double cx = -3 + (W + 6) * u(rng), cy = -3 + (H + 6) * u(rng);
            switch (rng() % 4) {
            case 0: {
                // A stroke: a slanting bar.
                const double a = 3.14159265358979323846 * u(rng), l = 2 + 6 * u(rng), t = 0.5 + 1.5 * u(rng);
                const DPT d{std::cos(a) * l / 2, std::sin(a) * l / 2}, q{-std::sin(a) * t / 2, std::cos(a) * t / 2};
                islands.add(fx::polygon({{cx - d.x - q.x, cy - d.y - q.y},
                                         {cx + d.x - q.x, cy + d.y - q.y},
                                         {cx + d.x + q.x, cy + d.y + q.y},
                                         {cx - d.x + q.x, cy - d.y + q.y}}));
                break;
            }
            case 1: islands.add(new_circle_xy(nullptr, cx, cy, 0.5 + 3 * u(rng))); break;
            case 2: {
                // A wobbly blob.
                std::vector<DPT> pts;
                const double r = 1 + 3 * u(rng);
                for (int j = 0; j < 12; ++j) {
                    const double a = 2 * 3.14159265358979323846 * j / 12, rr = r * (0.6 + 0.4 * u(rng));
                    pts.push_back(DPT{cx + rr * std::cos(a), cy + rr * std::sin(a)});
                }
                islands.add(fx::polygon(pts));
                break;
            }
            default: {
                // A C of three bars, which closes into a gap with its
                // neighbours.
                const double s = 2 + 3 * u(rng), t = 0.6 + 0.6 * u(rng);
                islands.add(new_rect_xy(nullptr, cx - s, cy - s, cx + s, cy - s + t));
                islands.add(new_rect_xy(nullptr, cx - s, cy - s, cx - s + t, cy + s));
                islands.add(new_rect_xy(nullptr, cx - s, cy + s - t, cx + s, cy + s));
                break;
            }
            }
        }
        weld_scratch_open();
        region::Region grown, grown_plain;
        for (ENODE* e = islands.h.first; e; e = e == islands.h.last ? nullptr : e->next) {
            region::add_union(grown, region::Piece{region::Loop(copy_enode(nullptr, e)), {}});
            plain_add(grown_plain, region::Piece{region::Loop(copy_enode(nullptr, e)), {}});
        }
        region::Region shrunk = region_of(&plate.h);
        for (const region::Piece& p : grown) holes_seen += static_cast<int>(p.holes.size());
        region::Region left = region::region_minus(shrunk, grown), left_plain = plain_minus(shrunk, grown_plain);
        weld_scratch_close();
        pieces_seen += static_cast<int>(left.size());
        const std::string gb = region_bytes(grown), gp = region_bytes(grown_plain);
        EXPECT_TRUE(gb == gp) << "run " << run << ": the union differs (" << gb.size() << " bytes against " << gp.size()
                              << ")";
        region::Region left_copy;
        for (const region::Piece& p : left) left_copy.push_back(p.copy());
        const std::string lb = region_bytes(left), lp = region_bytes(left_plain);
        EXPECT_TRUE(lb == lp) << "run " << run << ": the difference differs (" << lb.size() << " bytes against "
                              << lp.size() << ")";
        // The area against the raster of plate minus islands.
        oracle::Boundary all = oracle::boundary_of(plate.h);
        oracle::append(all, oracle::boundary_of(islands.h));
        oracle::Grid g = fx::grid_over(all, 0.5, 0.05);
        const oracle::Region in_plate = oracle::even_odd(oracle::boundary_of(plate.h), g);
        std::vector<uint8_t> in_isl(in_plate.in.size(), 0);
        for (ENODE* e = islands.h.first; e; e = e == islands.h.last ? nullptr : e->next) {
            oracle::Region r = oracle::even_odd(oracle::boundary_of(e), g);
            for (size_t k = 0; k < in_isl.size(); ++k) in_isl[k] |= r.in[k];
        }
        int want = 0;
        for (size_t k = 0; k < in_isl.size(); ++k) want += in_plate.in[k] && !in_isl[k];
        fx::List out;
        region::region_to_list(left_copy, &out.h);
        EXPECT_TRUE(fx::counts_agree(oracle::even_odd(oracle::boundary_of(out.h), g).count(), want, 0.005, 20))
            << "run " << run;
    }
    std::printf("%d plates: %d holes in the grown islands, %d pieces left\n", runs, holes_seen, pieces_seen);
    EXPECT_GT(holes_seen, 0);
}

}  // namespace
