// The ring pocket of a shop sign against a reference built on repeated
// polygon offsets of the same outlines.
//
// The sign: rows of 20 characters 25 mm high in the own fonts the build
// staged (ten Chinese, ten Latin letters and digits per row), 20, 200 and
// 2000 characters, as text inserts the pocket expands.  1 mm tool, stepover
// half the diameter, arcs at convex corners.
//
// The reference, per character: its outlines (curves made arcs as the
// pocket makes them, then chords with the same relative tolerance) united,
// offset inwards by the tool radius, then by the stepover, again and again
// until nothing is left, with round joins of the same tolerance.  It builds
// the same rings and neither orders nor emits them: the ratio is the whole
// pocket run against the bare offsets.
//
// The run ends with the ratio of the pocket's CPU time to the reference's
// per size, the goal being at most 1.5, read two ways: the best time of
// each over the repetitions, and the median over pairs of one pocket run
// and one reference run taken back to back.  On a shared machine the
// second is the steadier: load that comes and goes falls on both halves of
// a pair alike.
#include <benchmark/benchmark.h>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_sign.h"
#include "core/bezier_arcs.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"

namespace {

constexpr double kHeight = 25;
constexpr double kTool = 1;
constexpr double kRatio = 0.5;
constexpr int kPerRow = 20;
constexpr double kScale = 1e5;  // polygon units per millimetre

void set_tool() {
    tool_table.LoadText("[MM]\n1/1/100/50/18000/\n");
    cur_tool = 1;
    oft_corner_arc = 1;
    ring_stepover_ratio = kRatio;
    prog_origin = {0, 0, 20};
    z_rapid = 5;
    z_cut_depth = -0.5;
}

int count_rings(const CHEAD* list) {
    int n = 0;
    for (const CONTOUR* c = list->first; c; c = c->next) n += 1 + count_rings(&c->children);
    return n;
}

void pocket_once() {
    free_cut_list(&cut_list);
    reset_cut_state();
    ring_pocket_run(&draw_list, nullptr);
}

void BM_RingPocket(benchmark::State& state) {
    reset_all_globals();
    build_sign(static_cast<int>(state.range(0)), kHeight, kPerRow);
    set_tool();
    for (auto _ : state) pocket_once();
    state.counters["records"] = cut_list.no;
    state.counters["levels"] = ring_report.max_level;
    state.counters["levels_ms"] = ring_report.build_ms;
    // Levels taken from the whole pocket, and rings whose region was too
    // thin to look there.
    state.counters["from_pocket"] = ring_report.from_pocket;
    state.counters["thin"] = ring_report.thin_skipped;
    free_cut_list(&cut_list);
    reset_all_globals();
}

// --- the reference ------------------------------------------------------------------

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

IntPoint to_int(DPT p) {
    return IntPoint(static_cast<cInt>(std::llround(p.x * kScale)), static_cast<cInt>(std::llround(p.y * kScale)));
}

// A line or arc appended as chords (the start point is already there).
// Each chord stays within curve_fit_tol of the arc's radius, the tolerance
// the pocket's curve conversion keeps.
void add_chords(Path& out, const ENODE* s) {
    const SNODE* g = as_seg(s);
    if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) {
        const double r = pt_dist(g->sp, g->cp);
        double sw = arc_sweep(s->type, g->sp, g->ep, g->cp);
        const double step = 2 * std::acos(1 - curve_fit_tol);
        const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sw) / step)));
        const double a0 = std::atan2(g->sp.y - g->cp.y, g->sp.x - g->cp.x);
        for (int k = 1; k < n; ++k) {
            const double a = a0 + sw * k / n;
            out.push_back(to_int(DPT{g->cp.x + r * std::cos(a), g->cp.y + r * std::sin(a)}));
        }
    }
    out.push_back(to_int(g->ep));
}

// The outlines of one character as polygons in drawing units.
Paths character_polygons(const INSERT* ins) {
    Paths out;
    const BLOCK* b = resolve_block(ins->block);
    if (!b) return out;
    XFORM x;
    const int mirrored = insert_xform(ins, &x);
    const ENODE* m = b->members.first;
    for (int i = 0; m && i < b->members.no; ++i, m = m->next) {
        if (m->type != ET_PLINE) continue;
        EHEAD one;
        ehead_init(&one);
        PNODE* p = xform_copy_pline(&one, as_pline(m), &x, mirrored, 0);
        EHEAD segs;
        if (p && pnode2ehead_a(&segs, p) == 0 && segs.no > 0) {
            Path path;
            path.push_back(to_int(as_seg(segs.first)->sp));
            const ENODE* s = segs.first;
            for (int k = 0; s && k < segs.no; ++k, s = s->next) add_chords(path, s);
            if (path.size() > 1 && path.front() == path.back()) path.pop_back();
            if (path.size() > 2) out.push_back(std::move(path));
        }
        ehead_free(&segs);
        ehead_free(&one);
    }
    return out;
}

// The rings of one character: offset by the tool radius, then by the
// stepover until nothing is left.  Returns the number of rings.
int reference_rings(const Paths& outlines) {
    Paths level;
    ClipperLib::SimplifyPolygons(outlines, level, ClipperLib::pftNonZero);
    int rings = 0;
    double d = kTool / 2;
    Paths next;
    while (!level.empty()) {
        ClipperLib::ClipperOffset co(2.0, curve_fit_tol * d * kScale);
        co.AddPaths(level, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        co.Execute(next, -d * kScale);
        rings += static_cast<int>(next.size());
        level.swap(next);
        next.clear();
        d = kRatio * kTool;
    }
    return rings;
}

int reference_once() {
    int rings = 0;
    for (const ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) rings += reference_rings(character_polygons(as_insert(e)));
    return rings;
}

void BM_Reference(benchmark::State& state) {
    reset_all_globals();
    build_sign(static_cast<int>(state.range(0)), kHeight, kPerRow);
    set_tool();
    int rings = 0;
    for (auto _ : state) rings = reference_once();
    state.counters["rings"] = rings;
    reset_all_globals();
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The pocket and the reference back to back, which of them first taking
// turns so that neither always finds the other's leftovers in the caches;
// each pair gives one ratio of CPU times.
std::map<int, std::vector<double>> pair_ratios;

void BM_Pairs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    reset_all_globals();
    build_sign(n, kHeight, kPerRow);
    set_tool();
    std::vector<double>& ratios = pair_ratios[n];
    bool pocket_first = true;
    for (auto _ : state) {
        double pocket = 0, reference = 0;
        for (int half = 0; half < 2; ++half) {
            const double t0 = thread_seconds();
            if ((half == 0) == pocket_first) {
                pocket_once();
                pocket = thread_seconds() - t0;
            } else {
                benchmark::DoNotOptimize(reference_once());
                reference = thread_seconds() - t0;
            }
        }
        if (reference > 0) ratios.push_back(pocket / reference);
        pocket_first = !pocket_first;
    }
    free_cut_list(&cut_list);
    reset_all_globals();
}

// Each size runs the pocket and the reference one after the other, then
// in pairs (enough of them for a median at the largest size too).
const bool registered = [] {
    for (int n : {20, 200, 2000}) {
        benchmark::RegisterBenchmark("BM_RingPocket", BM_RingPocket)->Arg(n)->Unit(benchmark::kMillisecond)->MinTime(0.5);
        benchmark::RegisterBenchmark("BM_Reference", BM_Reference)->Arg(n)->Unit(benchmark::kMillisecond)->MinTime(0.5);
        benchmark::RegisterBenchmark("BM_Pairs", BM_Pairs)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(n >= 2000 ? 6 : n >= 200 ? 20 : 80);
    }
    return true;
}();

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* n : {"20", "200", "2000"}) {
        const auto pocket = reporter.best.find(std::string("BM_RingPocket/") + n);
        const auto ref = reporter.best.find(std::string("BM_Reference/") + n);
        if (pocket != reporter.best.end() && ref != reporter.best.end() && ref->second > 0)
            std::printf("ring pocket, %s characters: %.2fx the reference, best of each (%.1f ms against %.1f ms)\n",
                        n, pocket->second / ref->second, pocket->second * 1e3, ref->second * 1e3);
        const auto pairs = pair_ratios.find(std::atoi(n));
        if (pairs != pair_ratios.end() && !pairs->second.empty()) {
            const std::vector<double>& r = pairs->second;
            std::printf("ring pocket, %s characters: %.2fx the reference, median of %zu pairs (%.2fx to %.2fx)\n", n,
                        median(r), r.size(), *std::min_element(r.begin(), r.end()),
                        *std::max_element(r.begin(), r.end()));
        }
    }
    reset_all_globals();
    return 0;
}
