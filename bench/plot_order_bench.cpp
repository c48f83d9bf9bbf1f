// Cut order of a plot job: the tour optimiser over 150 and 500 start points
// (about cubic: 500 should stay within 50 times 150) and the nearest-first
// order over 2 000 and 20 000 lines written to a plot file (quadratic
// search: 20 000 within 120 times 2 000).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/transform.h"
#include "output/cutorder.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotlang.h"

namespace {

std::vector<DPT> random_points(int n, uint32_t seed) {
    std::vector<DPT> pts;
    for (int i = 0; i < n; ++i) {
        seed = seed * 69069u + 1u;
        const double x = (seed >> 8) % 10000 / 10.0;
        seed = seed * 69069u + 1u;
        pts.push_back(DPT{x, (seed >> 8) % 10000 / 10.0});
    }
    return pts;
}

void BM_Tour(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<DPT> nodes{DPT{0, 0}};
    for (const DPT& p : random_points(n, 11)) nodes.push_back(p);
    nodes.push_back(DPT{1000, 1000});
    std::vector<int> order(nodes.size());
    for (auto _ : state) {
        // One try and no restart, so every size does the same amount of
        // work per try.
        benchmark::DoNotOptimize(optimise_cut_order(order.data(), nodes.data(), static_cast<int>(nodes.size()), 1, 1));
    }
}
BENCHMARK(BM_Tour)->Arg(150)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_Greedy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    EHEAD list{};
    for (const DPT& p : random_points(n, 23)) new_line_xy(&list, p.x, p.y, p.x + 1, p.y)->flags |= 1;
    measure_ehead(&list);
    char dir[] = "/tmp/mv-orderbench.XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    reset_output_settings();
    plot_way = 2;
    plot_model = 0;
    cfg_plot_hand_shake = 2;
    plot_path = std::string(dir) + "/greedy.plt";
    for (auto _ : state) {
        plot_open();
        plot_job_init(0, 0, 0, 1000, 1000, 1);
        benchmark::DoNotOptimize(plot_entities_greedy(&list));
        plot_close(0);
    }
    unlink(plot_path.c_str());
    rmdir(dir);
    ehead_free(&list);
}
BENCHMARK(BM_Greedy)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
