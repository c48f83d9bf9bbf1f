// Opening and saving a 100 000-entity drawing file in memory: 14 000
// characters of the own fonts the build staged (1 400 texts of ten English
// and Chinese characters) among lines and polylines, as a text-heavy shop
// drawing holds them.  Open reads the bytes into the empty drawing with the
// fonts in the catalogues (each character finds its glyph) and measures
// every new entity; save builds the bytes of the whole drawing.
//
// Two drawings (the benchmark's argument):
//   0  every text at its own size, angle, slant or mirrored, and no view
//      (every curve measured at the finest flattening): the hardest case;
//   1  a shop sign's texts, a few sizes upright or turned a quarter, read
//      with the view scale of a window showing the whole drawing.
// Open runs twice for each: with the glyphs the session read from the font
// files before (the second drawing opened in a session), and with none
// kept (the first).  The run ends with open's time as a multiple of save's
// for each drawing and way, the goals being at most 2 (the open is quick)
// and at least 1 (a save takes no longer than the open), read two ways: the
// best time of each over the repetitions, and the median over pairs of an
// open and the save of what it opened, taken back to back (on a shared
// machine the steadier: load that comes and goes falls on both alike).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_sign.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/transform.h"
#include "files/wrdfile.h"
#include "platform/reset.h"
#include "text/fontscramble.h"
#include "text/glyphcache.h"
#include "text/layout.h"

namespace {

constexpr int kEntities = 100000;
constexpr int kTexts = 1400;
constexpr int kPerText = 10;

// The view: a window 1 280 pixels wide showing the whole drawing (800 mm).
double whole_drawing_view() { return 800.0 / 1280.0; }

void use_view(bool sign) { set_mm_per_px_fn(sign ? &whole_drawing_view : nullptr); }

void build_drawing(bool sign) {
    reset_all_globals();
    use_own_fonts();
    use_view(sign);
    std::vector<uint16_t> codes;
    for (unsigned c = 0xA440; codes.size() < 400; ++c) {
        const unsigned lo = c & 0xFF;
        if (lo < 0x40 || (lo > 0x7E && lo < 0xA1) || lo == 0xFF) continue;
        codes.push_back(static_cast<uint16_t>(c));
    }
    for (unsigned c = 'A'; c <= 'Z'; ++c) codes.push_back(static_cast<uint16_t>(c));
    for (unsigned c = '0'; c <= '9'; ++c) codes.push_back(static_cast<uint16_t>(c));
    int texts = 0;
    for (int k = 0; k < kEntities - kTexts * kPerText; ++k) {
        const double x = (k % 400) * 2.0, y = (k / 400) * 2.0;
        if (k % 61 == 0 && texts < kTexts) {
            const int t = texts++;
            std::vector<uint16_t> row;
            for (int j = 0; j < kPerText; ++j) row.push_back(codes[(t * 37 + j * (t % 2 ? 1 : 13)) % codes.size()]);
            // A sign: three letter heights, one text in eight turned a
            // quarter; otherwise each text its own.
            const double h = sign ? 4.0 * (1 + t % 3) : 2.0 + (t % 5);
            const double slant = sign ? 0.0 : t % 4 == 1 ? 0.2 : 0.0;
            const double angle = sign ? (t % 8 == 7 ? M_PI / 2 : 0.0) : (t % 11) * 0.37;
            EHEAD laid;
            ehead_init(&laid);
            layout_text_horizontal(&laid, h, h, slant, angle, 0.0, 0.1, 1, row.data(), kPerText);
            const bool mirror = !sign && t % 3 == 0;
            for (ENODE* e = laid.first; e; e = e->next) {
                const INSERT* c = as_insert(e);
                INSERT* i = new_insert(&draw_list, x + (mirror ? c->x + c->xscale : c->x), y + c->y,
                                       mirror ? -c->xscale : c->xscale, c->yscale, c->slant, c->angle);
                i->block = c->block;
                addref_block(c->block);
                i->code = c->code;
                i->group = static_cast<uint32_t>(1 + t);
                i->fill = -1;
                measure_entity(i);
            }
            ehead_free(&laid);
        }
        if (k % 2) {
            PNODE* p = new_pline_xy(&draw_list, x, y, x + 1, y);
            CREAT_SET_PLINE_XY(p, x + 1, y + 1);
            measure_entity(p);
        } else {
            new_line_xy(&draw_list, x, y, x + 1.5, y + 1.2);
        }
    }
}

const std::string& file_bytes(bool sign) {
    static std::string bytes[2];
    std::string& b = bytes[sign ? 1 : 0];
    if (b.empty()) {
        build_drawing(sign);
        build_wrd_bytes(b);
    }
    return b;
}

void BM_OpenDrawing(benchmark::State& state) {
    const bool sign = state.range(0) != 0;
    const bool first = state.range(1) != 0;
    const std::string& bytes = file_bytes(sign);
    for (auto _ : state) {
        state.PauseTiming();
        reset_all_globals();
        use_own_fonts();
        use_view(sign);
        if (first) glyph_cache_clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(read_wrd_bytes(bytes, nullptr));
    }
    int glyphs = 0, curves = 0;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) {
            const BLOCK* b = resolve_block(as_insert(e)->block);
            if (b && b->members.no > 0 && b->members.first->type != ET_POINT) ++glyphs;
        }
    for (ENODE* b = block_list.first; b; b = b->next) curves += static_cast<BLOCK*>(b)->members.no;
    state.counters["entities"] = draw_list.no;
    state.counters["glyphs"] = glyphs;  // characters drawn from a real glyph
    state.counters["members"] = curves;
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
// (drawing, 1 for the first drawing of a session)
BENCHMARK(BM_OpenDrawing)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_SaveDrawing(benchmark::State& state) {
    const bool sign = state.range(0) != 0;
    const std::string& bytes = file_bytes(sign);
    reset_all_globals();
    use_own_fonts();
    use_view(sign);
    read_wrd_bytes(bytes, nullptr);
    for (auto _ : state) {
        std::string out;
        benchmark::DoNotOptimize(build_wrd_bytes(out));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["entities"] = draw_list.no;
}
BENCHMARK(BM_SaveDrawing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Open and then save what was opened, each timed on the thread's CPU
// clock; each pair gives one ratio, kept per drawing and way.  The save
// timed is the second of two, as in the save benchmark, which saves the
// same drawing over and over: the first after an open would find the
// records the open just wrote still in the caches, or not, by chance.
std::map<std::string, std::vector<double>> pair_ratios;

void BM_OpenSavePairs(benchmark::State& state) {
    const bool sign = state.range(0) != 0;
    const bool first = state.range(1) != 0;
    const std::string& bytes = file_bytes(sign);
    std::vector<double>& ratios = pair_ratios[std::to_string(state.range(0)) + "/" + std::to_string(state.range(1))];
    for (auto _ : state) {
        reset_all_globals();
        use_own_fonts();
        use_view(sign);
        if (first) glyph_cache_clear();
        const double t0 = thread_seconds();
        benchmark::DoNotOptimize(read_wrd_bytes(bytes, nullptr));
        const double t1 = thread_seconds();
        std::string out;
        benchmark::DoNotOptimize(build_wrd_bytes(out));
        out.clear();
        out.shrink_to_fit();
        const double t1s = thread_seconds();
        benchmark::DoNotOptimize(build_wrd_bytes(out));
        benchmark::DoNotOptimize(out.data());
        const double t2 = thread_seconds();
        if (t2 > t1s) ratios.push_back((t1 - t0) / (t2 - t1s));
    }
}
BENCHMARK(BM_OpenSavePairs)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Keeps each benchmark's best CPU time per iteration over its repetitions.
class BestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                const double t = r.cpu_accumulated_time / static_cast<double>(r.iterations);
                const auto [it, fresh] = best.emplace(r.run_name.function_name + "/" + r.run_name.args, t);
                if (!fresh) it->second = std::min(it->second, t);
            }
    }
    std::map<std::string, double> best;
};

}  // namespace

int main(int argc, char** argv) {
    // The C library's allocator runs with its own settings, as in the
    // program: the times are the ones an operator gets.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* names[2] = {"every text its own size and angle, no view", "a shop sign in a whole-drawing view"};
    const char* ways[2] = {"glyphs kept from before", "first drawing of the session"};
    for (int k = 0; k < 2; ++k)
        for (int first = 0; first < 2; ++first) {
            const auto open = reporter.best.find("BM_OpenDrawing/" + std::to_string(k) + "/" + std::to_string(first));
            const auto save = reporter.best.find("BM_SaveDrawing/" + std::to_string(k));
            if (open != reporter.best.end() && save != reporter.best.end() && save->second > 0.0)
                std::printf("%s, %s: open %.2fx the save CPU time, best of each (%.1f ms against %.1f ms)\n",
                            names[k], ways[first], open->second / save->second, open->second * 1e3,
                            save->second * 1e3);
            const auto pairs = pair_ratios.find(std::to_string(k) + "/" + std::to_string(first));
            if (pairs != pair_ratios.end() && !pairs->second.empty()) {
                const std::vector<double>& r = pairs->second;
                std::printf("%s, %s: open %.2fx the save CPU time, median of %zu pairs (%.2fx to %.2fx)\n", names[k],
                            ways[first], median(r), r.size(), *std::min_element(r.begin(), r.end()),
                            *std::max_element(r.begin(), r.end()));
            }
        }
    reset_all_globals();
    return 0;
}
