// Offsets of closed outlines of 1k, 10k and 100k segments.
//
// Smooth: a wavy ring of lines about 0.5 mm long offset outwards by 2 mm;
//         every join succeeds, so this is the cost of the walk itself.
// Jagged: a ring whose radius jumps by up to 3 mm from vertex to vertex,
//         offset inwards by 2.5 mm; most notches fold over and the loop
//         search runs at a large share of the corners.
// Gear:   teeth of lines and arcs (four segments per tooth) offset outwards
//         by 1 mm with corner arcs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/entity.h"
#include "core/offset.h"
#include "core/offset_join.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

PNODE* smooth_ring(int n) {
    double r0 = n * 0.5 / (2.0 * kPi);
    auto at = [&](int i) {
        double a = 2.0 * kPi * i / n;
        double r = r0 * (1.0 + 0.05 * std::sin(7.0 * a));
        return DPT{r * std::cos(a), r * std::sin(a)};
    };
    PNODE* p = new_pline(nullptr, at(0), at(0));
    for (int i = 1; i < n; ++i) CREAT_SET_PLINE(p, at(i));
    CREAT_SET_PLINE(p, at(0));
    return p;
}

PNODE* jagged_ring(int n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> jump(0.0, 3.0);
    double r0 = n * 1.0 / (2.0 * kPi);
    DPT first{};
    PNODE* p = nullptr;
    for (int i = 0; i < n; ++i) {
        double a = 2.0 * kPi * i / n;
        double r = r0 + jump(rng);
        DPT q{r * std::cos(a), r * std::sin(a)};
        if (!p)
            p = new_pline(nullptr, q, q), first = q;
        else
            CREAT_SET_PLINE(p, q);
    }
    CREAT_SET_PLINE(p, first);
    return p;
}

PNODE* gear(int n) {
    int teeth = n / 4;
    double step = 2.0 * kPi / teeth;
    double r0 = teeth * 2.0 / (2.0 * kPi) + 2.0;
    double r1 = r0 + 1.5;
    auto at = [](double r, double a) { return DPT{r * std::cos(a), r * std::sin(a)}; };
    PNODE* p = new_pline(nullptr, at(r0, 0.0), at(r0, 0.0));
    for (int i = 0; i < teeth; ++i) {
        double a = i * step;
        CREAT_SET_PLINE(p, at(r1, a + step * 0.15));
        CREAT_SET_PARC(p, ET_ARC_CCW, at(r1, a + step * 0.45), DPT{0.0, 0.0});
        CREAT_SET_PLINE(p, at(r0, a + step * 0.6));
        CREAT_SET_PARC(p, ET_ARC_CCW, i == teeth - 1 ? at(r0, 0.0) : at(r0, a + step), DPT{0.0, 0.0});
    }
    return p;
}

void run(benchmark::State& state, PNODE* p, int side, double dist) {
    int out_count = 0;
    for (auto _ : state) {
        EHEAD out;
        ehead_init(&out);
        offset_pline(&out, p, side, dist);
        out_count = out.no;
        state.PauseTiming();
        ehead_free(&out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["out"] = out_count;
    state.counters["loops"] = oft_stats.loops;
    state.counters["spilled"] = oft_stats.spilled;
    state.counters["reads"] = oft_stats.reads;
    free_enode(p);
}

void BM_OffsetSmooth(benchmark::State& state) {
    oft_corner_arc = 0;
    run(state, smooth_ring(static_cast<int>(state.range(0))), OFT_RIGHT, 2.0);
}

void BM_OffsetJagged(benchmark::State& state) {
    oft_corner_arc = 0;
    run(state, jagged_ring(static_cast<int>(state.range(0))), OFT_LEFT, 2.5);
}

void BM_OffsetGear(benchmark::State& state) {
    oft_corner_arc = 1;
    run(state, gear(static_cast<int>(state.range(0))), OFT_RIGHT, 1.0);
}

}  // namespace

BENCHMARK(BM_OffsetSmooth)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetJagged)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetGear)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
