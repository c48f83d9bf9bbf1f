// Island trees of many contours: a grid of squares, each holding a circle
// island, every other square with a small outer square inside the circle.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/entity.h"
#include "core/island.h"

namespace {

// About n closed shapes on a square grid of cells.
void make_drawing(EHEAD* list, int n) {
    ehead_init(list);
    const int cells = n / 2 + 1;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells))));
    int made = 0;
    for (int i = 0; i < side && made < n; ++i) {
        for (int j = 0; j < side && made < n; ++j) {
            const double x = i * 12.0, y = j * 12.0;
            new_rect_xy(list, x, y, x + 10.0, y + 10.0)->flags |= EF_SELECTED;
            if (++made >= n) break;
            new_circle_xy(list, x + 5.0, y + 5.0, 3.0)->flags |= EF_SELECTED;
            if (++made >= n) break;
            if ((i + j) % 2 == 0) {
                new_rect_xy(list, x + 4.0, y + 4.0, x + 6.0, y + 6.0)->flags |= EF_SELECTED;
                ++made;
            }
        }
    }
}

void BM_BuildIslandTree(benchmark::State& state) {
    EHEAD list;
    make_drawing(&list, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CHEAD tree;
        int r = build_island_tree(&list, &tree, 0, 0);
        benchmark::DoNotOptimize(r);
        free_contour_tree(&tree);
    }
    state.counters["contours"] = list.no;
    ehead_free(&list);
}
BENCHMARK(BM_BuildIslandTree)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
