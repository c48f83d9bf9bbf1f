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
#include "core/geom.h"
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

// A ring of arcs whose thin end, a little over 2 d across, holds a lens of
// the offset region on its own: the offset curve crosses itself at the neck
// and the lens is a loop running the path's way round, not one turned back.
// It must stay in the result.
TEST(OffsetProperty, ALensOfTheRegionCutOffAtANeckIsKept) {
    struct Arc {
        double x, y, cx, cy;  // start and centre
        int kind;
    };
    const Arc ring[] = {
        {87.773229922306413, -12.27826463678441, 82.795172594600004, -21.921448961400003, ET_ARC_CW},
        {92.918085036659761, -18.010093394996648, 103.42319014279337, -2.4634502147011794, ET_ARC_CCW},
        {94.500431697990095, -18.969198583134297, 104.12623602580001, -23.980780141800004, ET_ARC_CW},
        {106.22841806535807, -13.334048749067167, 113.52523474660001, -21.367013643600004, ET_ARC_CW},
        {108.0579400729037, -11.992540451605795, 112.04674056579999, -1.8998931624000002, ET_ARC_CW},
        {108.04438171543869, -11.987171403302094, 106.05355879719998, -1.3190561628000002, ET_ARC_CW},
        {105.84077443782617, -12.169253464822827, 102.41012670879999, -1.8734914806000003, ET_ARC_CW},
        {97.161386077556045, -11.372058765320853, 92.009359542799984, -1.8206881170000002, ET_ARC_CW},
        {90.975185542338068, -12.62358322957075, 97.833790553645755, 59.02083107847816, ET_ARC_CW},
        {89.66639549448881, -12.486205094140253, 92.782360027510805, 24.604673876136051, ET_ARC_CW},
    };
    const size_t n = sizeof ring / sizeof ring[0];
    std::vector<Vtx> shape;
    for (size_t i = 0; i < n; ++i) {
        const Arc& a = ring[i];
        const Arc& b = ring[(i + 1) % n];
        double a0 = std::atan2(a.y - a.cy, a.x - a.cx), a1 = std::atan2(b.y - a.cy, b.x - a.cx);
        double sweep = a.kind == ET_ARC_CCW ? a1 - a0 : a0 - a1;
        while (sweep <= 0) sweep += 2 * shapes::kPi;
        while (sweep > 2 * shapes::kPi) sweep -= 2 * shapes::kPi;
        shape.push_back(Vtx{a.x, a.y, (a.kind == ET_ARC_CCW ? 1 : -1) * std::tan(sweep / 4)});
    }
    const double d = 0.49254984903171362;
    for (int arcs : {0, 1}) {
        oft_corner_arc = arcs;
        // Inwards, where the lens is; the oracle's raster fine enough to see
        // it (it is 0.06 across).
        for (int side : {OFT_LEFT}) {
            OffsetOracle oracle(shape, side, d, arcs, 1500000);
            for (size_t k = 0; k < n; ++k) {
                PNODE* p = shapes::bulged(shapes::rotated(shape, k));
                EHEAD out;
                ehead_init(&out);
                EXPECT_EQ(offset_pline(&out, p, side, d), 1);
                EXPECT_TRUE(oracle.check(out)) << "side " << side << " arcs " << arcs << " start " << k;
                ehead_free(&out);
                free_enode(p);
            }
        }
    }
}

// The thin end of a ring between a straight wall and two arcs meeting in a
// corner that points away from it, 0.488 across there, a little over 2 d:
// the offset region holds a lens there, 0.053 long and 0.0105 high, under
// the line's offset and the two arcs' offsets meeting in a corner.  The
// walk joined the first arc's offset to the line's far back along its
// circle and cut the lens off with the loop, and the points the check took
// along the runs given up, up to 0.54 apart there, all fell outside it: the
// lens was lost (and with it a spot of a ring pocket level, uncut).  It
// stays in the result, as its three pieces, wherever the walk starts.
TEST(OffsetProperty, ALensUnderACornerOfTwoArcsIsKept) {
    struct Seg {
        int kind;
        double x, y, cx, cy;  // end and centre
    };
    const DPT start{770.45468847599795, -688.97099351178565};
    const Seg ring[] = {
        {ET_ARC_CW, 770.37047410783214, -688.9575131956891, 772.82541662974722, -673.8907638295949},
        {ET_ARC_CW, 768.32863521970751, -688.48295248229283, 772.59514582228985, -674.75579361056725},
        {ET_ARC_CW, 767.08914466412705, -688.84802292048153, 767.08914466412705, -686.56132275585503},
        {ET_LINE, 762.99864568669057, -688.84802292049028, 0, 0},
        {ET_ARC_CW, 760.71194552205668, -686.56132275585503, 762.99864568669193, -686.56132275585503},
        {ET_LINE, 760.71194552205668, -682.12260512122691, 0, 0},
        {ET_LINE, 759.25053177552684, -682.12260512122691, 0, 0},
        {ET_LINE, 759.25053177552684, -686.56132275585503, 0, 0},
        {ET_ARC_CW, 756.96383161089159, -688.84802292049028, 756.96383161089159, -686.56132275585503},
        {ET_LINE, 755.15976719707476, -688.84802292049028, 0, 0},
        {ET_LINE, 755.15976719707476, -688.97099351178565, 0, 0},
        {ET_LINE, 770.45468847599795, -688.97099351178565, 0, 0},
    };
    const size_t n = sizeof ring / sizeof ring[0];
    const double d = 0.228670016;
    // The lens's box, a little grown.
    auto in_lens = [](DPT q) { return q.x > 768.33 && q.x < 768.41 && q.y > -688.75 && q.y < -688.72; };
    for (int arcs : {0, 1}) {
        oft_corner_arc = arcs;
        for (size_t k = 0; k < n; ++k) {
            // The ring drawn from the end of its segment k - 1.
            const DPT from = k ? DPT{ring[k - 1].x, ring[k - 1].y} : start;
            PNODE* p = new_pline(nullptr, from, from);
            for (size_t i = 0; i < n; ++i) {
                const Seg& g = ring[(k + i) % n];
                if (g.kind == ET_LINE)
                    CREAT_SET_PLINE(p, DPT{g.x, g.y});
                else
                    CREAT_SET_PARC(p, g.kind, DPT{g.x, g.y}, DPT{g.cx, g.cy});
            }
            p->flags |= EF_CLOSED;
            EHEAD out;
            ehead_init(&out);
            EXPECT_EQ(offset_pline(&out, p, OFT_LEFT, d), 1);
            // The lens's pieces: a line and two arcs, each ending where
            // another starts.
            std::vector<const SNODE*> lens;
            for (const ENODE* e = out.first; e; e = e->next)
                if (in_lens(as_seg(e)->sp) && in_lens(as_seg(e)->ep)) lens.push_back(as_seg(e));
            int closed = 0;
            for (const SNODE* a : lens)
                for (const SNODE* b : lens) closed += pt_dist(a->ep, b->sp) < 1e-9;
            EXPECT_EQ(lens.size(), 3u) << "arcs " << arcs << ", start " << k;
            EXPECT_EQ(closed, 3) << "arcs " << arcs << ", start " << k;
            ehead_free(&out);
            free_enode(p);
        }
    }
}

}  // namespace
