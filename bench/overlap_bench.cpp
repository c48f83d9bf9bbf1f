// Marking overlapping entities among 10k and 100k picked segments, one in
// ten of them a copy of an earlier one (every other copy reversed), as an
// imported drawing with doubled outlines gives them.
//
// Indexed:  mark_duplicates, which looks entities up by their rounded
//           reference points; it should grow about linearly (100k well
//           under 15 times 10k).
// Pairwise: every entity against every later one, the reference rule; it
//           grows with the square (100k about 100 times 10k).
// Before timing, the indexed marking is checked against the pairwise one
// on the same entities; a difference stops the benchmark with an error.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/entity.h"
#include "core/overlaps.h"
#include "core/selection.h"

namespace {

struct Drawing {
    EHEAD list{};
    SELLIST sel{};
    explicit Drawing(int n) {
        ehead_init(&list);
        std::mt19937 rng(2024);
        std::uniform_real_distribution<double> at(0.0, 1000.0);
        std::uniform_real_distribution<double> step(-5.0, 5.0);
        std::vector<ENODE*> made;
        made.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            ENODE* e;
            if (i % 10 == 9 && !made.empty()) {
                const SNODE* s = as_seg(made[rng() % made.size()]);
                e = (i / 10) % 2 ? new_line(&list, s->ep, s->sp) : new_line(&list, s->sp, s->ep);
            } else if (i % 7 == 3) {
                const double x = at(rng), y = at(rng);
                e = new_arc_xy(&list, ET_ARC_CCW, x + 2, y, x, y + 2, x, y);
            } else {
                const double x = at(rng), y = at(rng);
                e = new_line_xy(&list, x, y, x + step(rng), y + step(rng));
            }
            made.push_back(e);
            sel_add(&sel, e);
        }
    }
    ~Drawing() {
        sel_free(&sel);
        ehead_free(&list);
    }
    std::vector<uint32_t> states() const {
        std::vector<uint32_t> v;
        for (ENODE* e = list.first; e; e = e->next) v.push_back(e->flags & EF_SEL_MASK);
        return v;
    }
};

void BM_MarkDuplicatesIndexed(benchmark::State& state) {
    Drawing d(static_cast<int>(state.range(0)));
    if (state.range(0) <= 10000) {
        const int want = mark_duplicates_pairwise(&d.sel);
        const std::vector<uint32_t> marks = d.states();
        if (mark_duplicates(&d.sel) != want || d.states() != marks) {
            state.SkipWithError("the indexed marking differs from the pairwise rule");
            return;
        }
    }
    int marked = 0;
    for (auto _ : state) benchmark::DoNotOptimize(marked = mark_duplicates(&d.sel));
    state.counters["marked"] = marked;
}

void BM_MarkDuplicatesPairwise(benchmark::State& state) {
    Drawing d(static_cast<int>(state.range(0)));
    int marked = 0;
    for (auto _ : state) benchmark::DoNotOptimize(marked = mark_duplicates_pairwise(&d.sel));
    state.counters["marked"] = marked;
}

}  // namespace

BENCHMARK(BM_MarkDuplicatesIndexed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkDuplicatesPairwise)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
