// The HPGL post writing a large engraving job with native arcs: whole
// circles and arcs about centres off the plotter's grid, whose written
// centre is chosen so that the radius the plotter takes from the pen
// holds, and curves fitted with arcs.  Reports records per second and the
// size of the plot file.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "plugins/post_param.h"
#include "plugins/qesta/hpglout.h"
#include "plugins/qesta/hpglshell.h"
#include "plugins/qesta/hpgltable.h"
#include "plugins/qesta/hpglwalk.h"
#include "toolpath/cutpath.h"

namespace {

// The literal doubles its backslashes in the end string, so the table on disk holds the characters
// \015\012 themselves, not the two control bytes.
const char* const kTable =
    "/ZEMRAK-UNIVERSAL-MORVANE-V1.0/Engraver/qesta.dll/T.DEF\n"
    "(1)init: \"IN;PA;\"\n(3)end: \"SP0;\\015\\012\"\n(10)pen down move: \"PD\"\n(11)pen up move: \"PU\"\n"
    "(15)feed: \"VS\"\n(17)arc: \"AA\"\n(20)separator: \",\"\n(21)terminator: \";\"\n(100)units X: 40\n"
    "(101)units Z: 40\n(202)arcs: 1\n(203)fit arcs: 1\n(204)chord angle: 1\n(300)plunge: \"VZ\"\n";

// A list of about n records: rings of circles and arcs of 0.5 to 30 mm
// about centres anywhere, each cut from a rapid and a plunge, or, with
// curves, glyph-sized cubics end to end.
struct Job {
    // Each pass adds 4 nodes, or 6 with curves, and runs only while 6 more still leave the count
    // below n. The final lift then fits as well: n = 200000 without curves stops at 199997 and
    // ends with 199998 nodes. So the vector stays within its reserve, and the references from
    // add() and the links made by head() are not moved.
    Job(size_t n, bool curves) {
        nodes.reserve(n + 16);
        add(CT_ORIGIN).d.origin = {0, 0, 5};
        add(CT_FEED).d.value = 600;
        add(CT_PLUNGE_FEED).d.value = 200;
        add(CT_Z_RAPID).d.value = 5;
        add(CT_Z_RAPID_PLUNGE).d.value = 1;
        // A fixed seed repeats the same job on every run, so timings of two builds can be
        // compared.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0, 1);
        while (nodes.size() + 6 < n) {
            // Centres lie in 40 to 260 by 40 to 160 and the radius stays below 30, so rings keep
            // within 10 to 290 by 10 to 190, inside the 300 x 200 material set in post_job. The
            // product of two random numbers favours small radii: the mean is 0.5 + 29.5 / 4, about
            // 7.9.
            const DPT c{40 + 220 * u(rng), 40 + 120 * u(rng)};
            const double r = 0.5 + 29.5 * u(rng) * u(rng), a0 = 6.283 * u(rng);
            const DPT s{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
            add(CT_RAPID_Z).d.value = 5;
            add(CT_RAPID).d.seg.to = s;
            add(CT_FEED_Z).d.value = -0.5;
            if (curves) {
                // Each cubic starts where the last one ended, so the pen stays down through the
                // three.
                DPT p = s;
                for (int k = 0; k < 3; ++k) {
                    const DPT e{p.x + 3 * (u(rng) - 0.5), p.y + 3 * (u(rng) - 0.5)};
                    CUTNODE& g = add(CT_BEZIER4);
                    // The third point is the control point near the start and the fourth the one
                    // near the end; for the arcs below, the third point is the centre.
                    g.d.seg = {p, e, {p.x + 3 * (u(rng) - 0.5), p.y + 3 * (u(rng) - 0.5)},
                               {e.x + 3 * (u(rng) - 0.5), e.y + 3 * (u(rng) - 0.5)}};
                    p = e;
                }
            } else if (u(rng) < 0.5) {
                CUTNODE& w = add(u(rng) < 0.5 ? CT_CIRCLE_CCW : CT_CIRCLE_CW);
                w.d.circle.from = s;
                w.d.circle.centre = c;
                w.d.circle.radius = r;
                w.d.circle.drawn_radius = r;
            } else {
                const bool ccw = u(rng) < 0.5;
                // The sweep is 0.1 to 6.1 radians, short of a full turn (6.283), so an arc's end
                // never meets its start. Counter-clockwise from a0 = 1 with a draw of 0.5 gives a1
                // = 1 + 3.1 = 4.1.
                const double a1 = a0 + (ccw ? 1 : -1) * (0.1 + 6 * u(rng));
                CUTNODE& a = add(ccw ? CT_ARC_CCW : CT_ARC_CW);
                a.d.seg = {s, {c.x + r * std::cos(a1), c.y + r * std::sin(a1)}, c, {}};
            }
        }
        add(CT_RAPID_Z).d.value = 5;
    }
    // Fill the returned node before the next call: the reference lasts only while the vector does
    // not reallocate.
    CUTNODE& add(uint32_t type) {
        nodes.emplace_back();
        CUTNODE& c = nodes.back();
        c = CUTNODE{};
        c.type = type;
        return c;
    }
    // Threads the nodes into a doubly linked list in place. The head only points into the vector,
    // so the Job must outlive it, and a later add() needs a new call, which sets every link
    // afresh.
    CUTHEAD head() {
        CUTHEAD h{};
        for (CUTNODE& c : nodes) {
            c.prev = h.last;
            c.next = nullptr;
            if (h.last) h.last->next = &c;
            else h.first = &c;
            h.last = &c;
            ++h.no;
        }
        return h;
    }
    std::vector<CUTNODE> nodes;
};

// Builds the list, the folder and the parameters once, outside the timing; each iteration then
// prepares and writes the whole plot file.
void post_job(benchmark::State& state, bool curves) {
    Job job(static_cast<size_t>(state.range(0)), curves);
    CUTHEAD list = job.head();
    char dir[] = "/tmp/qesta_benchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = dir, out = folder + "/OUT.PLT", table = folder + "/TVIX-MV.DRV";
    // The temporary stream closes at the end of this statement, so the table is fully written
    // before the first hpgl_prepare.
    std::ofstream(table, std::ios::binary) << kTable;
    CPassTable reset, bound;
    PlateLayout layout;
    POST_PARAM p{};
    p.record_size = sizeof(POST_PARAM);
    p.dest = 2;
    // The parameter block holds bare pointers into locals of this function, which therefore must
    // stay alive and unchanged through the loop.
    p.out_path = out.c_str();
    p.title = "";
    p.user_folder = folder.c_str();
    p.scale = 1.0;
    p.cut_list = &list;
    p.table_w = 600;
    p.table_h = 400;
    p.mat_w = 300;
    p.mat_h = 200;
    p.arc_level = 3;
    p.divide_len = 0.1;
    p.reset_pass = &reset;
    p.bound_pass = &bound;
    p.layout = &layout;
    double bytes = 0;
    for (auto _ : state) {
        // The table is global, so it is reset to keep one iteration's values out of the next.
        hpgl_table = HpglTable{};
        std::string why;
        // The run starts only if the preparation returned 0. A failure leaves by break, not
        // return, so the files and folder below are still removed.
        if (hpgl_prepare(&p, &why) != 0 || hpgl_run_mode() != 0) {
            state.SkipWithError("the post failed");
            break;
        }
        struct stat st {};
        stat(out.c_str(), &st);
        bytes = static_cast<double>(st.st_size);
    }
    state.counters["MB written"] = bytes / 1e6;
    // The rate divides by wall time, since both benchmarks ask for real time: 199998 records in 3
    // iterations lasting 6 s give 99999 per second.
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(list.no) * state.iterations(), benchmark::Counter::kIsRate);
    // rmdir takes only an empty folder, so the files go first.
    unlink(out.c_str());
    unlink(table.c_str());
    rmdir(dir);
}

void BM_HpglArcs(benchmark::State& state) { post_job(state, false); }
// Three iterations are fixed, as each one writes a whole file; real time also counts waiting on
// the disk.
BENCHMARK(BM_HpglArcs)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_HpglCurves(benchmark::State& state) { post_job(state, true); }
BENCHMARK(BM_HpglCurves)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
