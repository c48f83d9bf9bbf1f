// Joining a selection of segments into polylines: n lines forming rings of
// ten, each ring's segments one after the other in the list (as a drawing
// read from a file holds them) or the rings' segments interleaved (every
// step of a chain then reaches far through memory).  Indexed: the end
// points looked up in cells of the tolerance; Scan: every lookup reads the
// whole selection.  The counters say how many polylines were made.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "commands/join.h"
#include "core/entity.h"

namespace {

constexpr int kRingSides = 10;

void make_rings(EHEAD* list, std::vector<ENODE*>* sel, int n, bool interleaved) {
    ehead_init(list);
    const int rings = n / kRingSides;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(rings))));
    sel->assign(static_cast<size_t>(rings) * kRingSides, nullptr);
    for (int r = 0; r < rings; ++r) {
        const double cx = (r % side) * 30.0, cy = (r / side) * 30.0;
        for (int k = 0; k < kRingSides; ++k) {
            const double a0 = 2.0 * M_PI * k / kRingSides, a1 = 2.0 * M_PI * (k + 1) / kRingSides;
            // Ends a little apart, within the tolerance of four places.
            const size_t at = interleaved ? static_cast<size_t>(k) * rings + r : static_cast<size_t>(r) * kRingSides + k;
            (*sel)[at] =
                new_line_xy(nullptr, cx + 10 * std::cos(a0), cy + 10 * std::sin(a0), cx + 10 * std::cos(a1) + 2e-5,
                            cy + 10 * std::sin(a1));
        }
    }
    for (ENODE* e : *sel) ehead_append(list, e);
}

void run(benchmark::State& state, bool indexed) {
    EHEAD list;
    std::vector<ENODE*> sel;
    make_rings(&list, &sel, static_cast<int>(state.range(0)), state.range(1) != 0);
    set_join_digits(4);
    int made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (ENODE* e : sel) e->flags &= ~EF_SEL_MASK;
        EHEAD out;
        ehead_init(&out);
        state.ResumeTiming();
        made = join_selection_auto(sel, &out, indexed);
        benchmark::DoNotOptimize(made);
        state.PauseTiming();
        ehead_free(&out);
        state.ResumeTiming();
    }
    state.counters["polylines"] = made;
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ehead_free(&list);
}

void BM_JoinAutoIndexed(benchmark::State& state) { run(state, true); }
void BM_JoinAutoScan(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_JoinAutoIndexed)->ArgsProduct({{10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinAutoScan)->ArgsProduct({{10000, 30000}, {0}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
