// Region union, difference and intersection through the weld of two
// outlines, against the raster of the same boolean of even-odd regions.
#include "core/region.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
