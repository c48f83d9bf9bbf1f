// Offsets of closed outlines measured against the geometry oracle: the
// result never comes closer than the distance to the outline, its arcs turn
// as the arcs they come from, and the region it bounds is the offset region,
// whatever segment the walk starts on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/offset.h"
#include "core/offset_join.h"
#include "tests/core/offset_oracle.h"
#include "tests/core/shapes_for_tests.h"

namespace {

using shapes::Vtx;

// Pixels of the oracle's raster: fine enough to see a misplaced corner,
// coarse enough for the sanitizer build.
constexpr int kPixels = 40000;

// The engine alone, and the engine with the single-lap variant tried when
// its result is empty (as the contour effects call them).
int engine_alone(EHEAD* out, const PNODE* p, int side, double d, int*) { return offset_pline(out, p, side, d); }
int engine_with_fallback(EHEAD* out, const PNODE* p, int side, double d, int* fallbacks) {
    int r = offset_pline(out, p, side, d);
    if (r == 1 && out->no == 0) {
        ++*fallbacks;
        r = offset_pline_once(out, p, side, d);
    }
    return r;
}
using Runner = int (*)(EHEAD*, const PNODE*, int, double, int*);

struct Case {
    std::string name;
    std::vector<Vtx> shape;
    int side;
    double d;
    int arcs;
    bool rotations;  // every start vertex
};

std::vector<Case> generated_cases() {
    std::vector<Case> cases;
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> dist(0.3, 15.0);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Large rings: jagged and star, 200 to 2000 vertices.
    for (int k = 0; k < 6; ++k) {
        int n = pick(200, 2000);
        unsigned seed = static_cast<unsigned>(pick(1, 1 << 20));
        Case c;
        c.shape = k % 2 ? shapes::star_ring(n, seed, 60, 45) : shapes::jagged_ring(n, seed, 40, k % 4 ? 3 : 10);
        c.side = 1 + k % 3 % 2;
        c.d = k < 4 ? dist(rng) : 0.3 + 3 * (dist(rng) - 0.3) / 14.7;
        c.arcs = (k / 2) % 2;
        c.rotations = false;
        std::ostringstream s;
        s << (k % 2 ? "star" : "jagged") << " ring of " << n << " seed " << seed;
        c.name = s.str();
        cases.push_back(c);
    }
    // Small bulged polygons, from every start vertex.
    for (int k = 0; k < 10; ++k) {
        std::vector<Vtx> v;
        unsigned seed = 0;
        for (;;) {
            seed = static_cast<unsigned>(pick(1, 1 << 20));
            v = shapes::random_bulged(pick(4, 8), seed);
            if (oracle_outline_simple(v)) break;
        }
        Case c;
        c.shape = v;
        c.side = 1 + k % 2;
        c.d = dist(rng);
        c.arcs = (k / 2) % 2;
        c.rotations = true;
        c.name = "bulged polygon seed " + std::to_string(seed);
        cases.push_back(c);
    }
    return cases;
}

void check_case(const Case& c, Runner run, int* fallbacks) {
    oft_corner_arc = c.arcs;
    OffsetOracle oracle(c.shape, c.side, c.d, c.arcs, kPixels);
    size_t starts = c.rotations ? c.shape.size() : 1;
    for (size_t k = 0; k < starts; ++k) {
        PNODE* p = shapes::bulged(shapes::rotated(c.shape, k));
        EHEAD out;
        ehead_init(&out);
        EXPECT_EQ(run(&out, p, c.side, c.d, fallbacks), 1);
        std::ostringstream what;
        what << c.name << " side " << c.side << " d " << c.d << " arcs " << c.arcs << " start " << k;
        EXPECT_TRUE(oracle.check(out)) << what.str();
        ehead_free(&out);
        free_enode(p);
    }
}

TEST(OffsetProperty, GeneratedOutlinesWithTheEngineAlone) {
    int fallbacks = 0;
    for (const Case& c : generated_cases()) check_case(c, engine_alone, &fallbacks);
}

TEST(OffsetProperty, GeneratedOutlinesWithTheSingleLapFallbackNeverNeeded) {
    // The results are those of the engine alone unless the fallback runs;
    // where it runs, its result is checked too.  It may run where the offset
    // vanishes (and must find nothing either); it is needed nowhere else.
    int fallbacks = 0, needed = 0, vanishing = 0;
    for (const Case& c : generated_cases()) {
        oft_corner_arc = c.arcs;
        size_t starts = c.rotations ? c.shape.size() : 1;
        for (size_t k = 0; k < starts; ++k) {
            PNODE* p = shapes::bulged(shapes::rotated(c.shape, k));
            EHEAD out;
            ehead_init(&out);
            int before = fallbacks;
            EXPECT_EQ(engine_with_fallback(&out, p, c.side, c.d, &fallbacks), 1);
            if (fallbacks != before) {
                OffsetOracle oracle(c.shape, c.side, c.d, c.arcs, kPixels);
                EXPECT_TRUE(oracle.check(out)) << c.name << " start " << k << " (single-lap fallback)";
                if (oracle.vanishes())
                    ++vanishing;
                else
                    ++needed;
            }
            ehead_free(&out);
            free_enode(p);
        }
    }
    EXPECT_EQ(needed, 0);
    EXPECT_GT(vanishing, 0);  // the cases do include offsets that vanish
}

}  // namespace
