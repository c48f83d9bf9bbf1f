// Contour effects: welded and unwelded offsets of contour sets against the
// raw engine, the batch weld of many overlapping circles, and the split of
// a long self-crossing contour.
//
//   welded offset_contour_set of 100 and 1000 letter-like contours
//     (one in ten with islands): ten times the job within 12x the time;
//   unwelded offset_contour_set within 1.5x the raw engine on the same
//     outlines;
//   batch weld of 200 and 2000 overlapping circles: the larger within 100x
//     the smaller (no worse than quadratic);
//   clean_offset_outline of a 20 000-segment self-crossing contour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/offset.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "core/weld.h"
#include "core/offsets.h"
#include "effects/weldbatch.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

PNODE* polygon(const std::vector<DPT>& pts) {
    PNODE* p = new_pline(nullptr, pts[0], pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pts[i]);
    CREAT_SET_PLINE(p, pts[0]);
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}

// A letter-like outline at (x, y), 8 mm high: a wavy rounded blob of lines
// and arcs; every tenth one with two islands.
void letter(EHEAD* l, double x, double y, int k, std::mt19937& rng) {
    std::uniform_real_distribution<double> wob(0.85, 1.0);
    PNODE* o = new_pline(nullptr, DPT{x + 3, y}, DPT{x + 3, y});
    const int n = 24;
    for (int i = 1; i <= n; ++i) {
        double a = 2 * kPi * i / n;
        double r = i == n ? 1.0 : wob(rng);
        DPT q{x + 3 * r * std::cos(a), y + 4 * r * std::sin(a)};
        DPT prev = o->segs.last ? as_seg(o->segs.last)->ep : o->sp;
        if (i % 4 == 0) {
            // An arc bulging out: its centre on the chord's bisector, inside.
            DPT mid{(prev.x + q.x) / 2, (prev.y + q.y) / 2};
            double cx = q.x - prev.x, cy = q.y - prev.y, c = std::hypot(cx, cy);
            DPT c0{mid.x + cy / c * -1.0 * 0.8 * c, mid.y - cx / c * -1.0 * 0.8 * c};
            CREAT_SET_PARC(o, ET_ARC_CCW, q, c0);
        } else {
            CREAT_SET_PLINE(o, q);
        }
    }
    o->flags |= EF_CLOSED;
    measure_entity(o);
    ehead_append(l, o);
    if (k % 10 == 0) {
        ehead_append(l, polygon({{x - 1, y + 0.8}, {x - 1, y + 2.5}, {x + 1, y + 2.5}, {x + 1, y + 0.8}}));
        ehead_append(l, polygon({{x - 1, y - 2.5}, {x - 1, y - 0.8}, {x + 1, y - 0.8}, {x + 1, y - 2.5}}));
    }
}

// Letters in rows, 7 mm apart: their offsets by 1 mm overlap.
void letters(EHEAD* l, int count) {
    std::mt19937 rng(42);
    const int per_row = 40;
    for (int k = 0; k < count; ++k) letter(l, (k % per_row) * 7.0, (k / per_row) * 10.0, k, rng);
}

void select_all(EHEAD* l) {
    for (ENODE* e = l->first; e; e = e == l->last ? nullptr : e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
}

void BM_OffsetContourSetWelded(benchmark::State& st) {
    oft_corner_arc = 1;
    EHEAD l;
    ehead_init(&l);
    letters(&l, static_cast<int>(st.range(0)));
    select_all(&l);
    CHEAD tree;
    chead_init(&tree);
    build_island_tree(&l, &tree, 0, 0);
    int made = 0;
    for (auto _ : st) {
        EHEAD out;
        ehead_init(&out);
        offset_contour_set(&out, &tree, 1.0, 1, nullptr);
        made = out.no;
        ehead_free(&out);
    }
    st.counters["outlines"] = made;
    free_contour_tree(&tree);
    ehead_free(&l);
}
BENCHMARK(BM_OffsetContourSetWelded)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_OffsetContourSetUnwelded(benchmark::State& st) {
    oft_corner_arc = 1;
    EHEAD l;
    ehead_init(&l);
    letters(&l, static_cast<int>(st.range(0)));
    select_all(&l);
    CHEAD tree;
    chead_init(&tree);
    build_island_tree(&l, &tree, 0, 0);
    for (auto _ : st) {
        EHEAD out;
        ehead_init(&out);
        offset_contour_set(&out, &tree, 1.0, 0, nullptr);
        ehead_free(&out);
    }
    free_contour_tree(&tree);
    ehead_free(&l);
}
BENCHMARK(BM_OffsetContourSetUnwelded)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The raw engine on the same outlines, each to its growing side.
void BM_RawEngineSameOutlines(benchmark::State& st) {
    oft_corner_arc = 1;
    EHEAD l;
    ehead_init(&l);
    letters(&l, static_cast<int>(st.range(0)));
    select_all(&l);
    CHEAD tree;
    chead_init(&tree);
    build_island_tree(&l, &tree, 0, 0);
    std::vector<std::pair<const PNODE*, int>> jobs;
    for (CONTOUR* c = tree.first; c; c = c->next) {
        jobs.push_back({as_pline(c->source), c->flags & CF_AGAINST_RULE ? OFT_LEFT : OFT_RIGHT});
        for (CONTOUR* h = c->children.first; h; h = h->next)
            jobs.push_back({as_pline(h->source), h->flags & CF_AGAINST_RULE ? OFT_LEFT : OFT_RIGHT});
    }
    for (auto _ : st) {
        EHEAD out;
        ehead_init(&out);
        for (auto& j : jobs) offset_pline(&out, j.first, j.second, 1.0);
        ehead_free(&out);
    }
    free_contour_tree(&tree);
    ehead_free(&l);
}
BENCHMARK(BM_RawEngineSameOutlines)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Circles of radius 2 at random in a square whose side grows with the
// square root of the count: each overlaps a few others.
void BM_WeldCircles(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    std::mt19937 rng(5);
    const double side = 3.0 * std::sqrt(static_cast<double>(n));
    std::uniform_real_distribution<double> pos(0, side);
    EHEAD l;
    ehead_init(&l);
    for (int k = 0; k < n; ++k) new_circle_xy(&l, pos(rng), pos(rng), 2.0);
    int made = 0;
    for (auto _ : st) {
        st.PauseTiming();
        select_all(&l);
        EHEAD out;
        ehead_init(&out);
        st.ResumeTiming();
        weld_selected_outlines(&out, &l, WELD_OR, nullptr);
        st.PauseTiming();
        made = out.no;
        ehead_free(&out);
        st.ResumeTiming();
    }
    st.counters["outlines"] = made;
    ehead_free(&l);
}
BENCHMARK(BM_WeldCircles)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// A star of 20 000 segments whose points reach across one another.
void BM_CleanSelfCrossing(benchmark::State& st) {
    const int n = 20000;
    std::vector<DPT> pts;
    for (int i = 0; i < n; ++i) {
        double a = 2 * kPi * i / n * 7;  // seven turns ...
        double r = 50 + 20 * std::sin(2 * kPi * i / n * 13);
        pts.push_back(DPT{r * std::cos(a), r * std::sin(a)});
    }
    int loops = 0;
    for (auto _ : st) {
        st.PauseTiming();
        PNODE* p = polygon(pts);
        EHEAD out;
        ehead_init(&out);
        st.ResumeTiming();
        loops = clean_offset_outline(&out, p);
        st.PauseTiming();
        ehead_free(&out);
        st.ResumeTiming();
    }
    st.counters["loops"] = loops;
}
BENCHMARK(BM_CleanSelfCrossing)->Unit(benchmark::kMillisecond);

}  // namespace
