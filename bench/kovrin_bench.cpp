// The G-code post writing a large job: a cut path list of lines and arcs
// walked into an NC file through a post table, as the post worker does.
// Reports records per second and the bytes written per second; a second
// job of lines and curves times the fitting of curves with arcs.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/post_param.h"
#include "toolpath/cutpath.h"

namespace {

const char* const kTable =
    "/ZEMRAK-UNIVERSAL-MORVANE/m/kovrin.dll/t\n"
    "(101)N: \"N\"\n(103)X: \"X\"\n(104)Y: \"Y\"\n(105)Z: \"Z\"\n(106)I: \"I\"\n(107)J: \"J\"\n"
    "(111)F: \"F\"\n(112)S: \"S\"\n(113)T: \"T\"\n(201)seq: \"5\"\n(203)coords: \"+4.3\"\n(204)feeds: \"5.1\"\n"
    "(205)speed: \"5\"\n(206)tool: \"02\"\n(301)rapid: \"G00\"\n(302)line: \"G01\"\n(303)cw: \"G02\"\n(304)ccw: \"G03\"\n"
    "(501)m: Y\n(502)c: Y\n(505)f: I\n(506)s: Q\n(508)seq: 1\n(800)first: 10\n(801)step: 10\n"
    "(1000)chord: 0.01\n(1001)lo: -99999\n(1002)hi: 99999\n"
    "(1)start: \"%\"\n n \"G90G21\"\n(3)end: n \"M30\"\n \"%\"\n(5)tool: n \"M06\" tool\n"
    "(10)rapid: n rapidmove x y\n(11)line: n cutline x y feedrate\n(12)arc: n cutarc x y i j feedrate\n";

// A list of `n` records: a serpentine of lines and quarter arcs at depth,
// or of lines and curves (each half turn one cubic, and on the way out an
// S of a glyph 3 mm high that turns sharply at its middle).
struct BigList {
    explicit BigList(size_t n, bool curves = false) {
        nodes.resize(n + 16);
        head = {};
        auto add = [&](uint32_t type) -> CUTNODE& {
            CUTNODE& c = nodes[used++];
            c = CUTNODE{};
            c.type = type;
            c.prev = head.last;
            if (head.last) head.last->next = &c;
            else head.first = &c;
            head.last = &c;
            ++head.no;
            return c;
        };
        add(CT_ORIGIN).d.origin = {0, 0, 10};
        add(CT_TOOL).d.ivalue = 1;
        add(CT_FEED).d.value = 1200;
        add(CT_PLUNGE_FEED).d.value = 300;
        add(CT_Z_RAPID).d.value = 5;
        add(CT_Z_RAPID_PLUNGE).d.value = 1;
        CUTNODE& r = add(CT_RAPID);
        r.d.seg.to = {0, 0};
        add(CT_FEED_Z).d.value = -1;
        DPT p{0, 0};
        double y = 0;
        while (used < n) {
            // Out along x, a half turn up as two quarters, back, and up again.
            const bool out = static_cast<int>(y / 4) % 2 == 0;
            const double x1 = out ? 100 : 0;
            CUTNODE& l = add(CT_LINE);
            l.d.seg = {p, {x1, y}, {}, {}};
            p = {x1, y};
            if (used >= n) break;
            if (curves) {
                const double side = out ? 2.67 : -2.67;
                CUTNODE& c = add(CT_BEZIER4);
                c.d.seg = {p, {x1, y + 4}, {x1 + side, y}, {x1 + side, y + 4}};
                p = c.d.seg.to;
                if (used >= n) break;
                CUTNODE& g = add(CT_BEZIER4);
                g.d.seg = {p, {p.x + (out ? -3 : 3), p.y}, {p.x + (out ? -4 : 4), p.y + 3}, {p.x + (out ? 1 : -1), p.y + 3}};
                p = g.d.seg.to;
                y += 4;
                continue;
            }
            const double cx = x1, cy = y + 2;
            const uint32_t kind = out ? CT_ARC_CCW : CT_ARC_CW;
            CUTNODE& a1 = add(kind);
            a1.d.seg = {p, {x1 + (out ? 2 : -2), cy}, {cx, cy}, {}};
            p = a1.d.seg.to;
            if (used >= n) break;
            CUTNODE& a2 = add(kind);
            a2.d.seg = {p, {x1, y + 4}, {cx, cy}, {}};
            p = a2.d.seg.to;
            y += 4;
        }
    }
    std::vector<CUTNODE> nodes;
    size_t used = 0;
    CUTHEAD head{};
};

void post_list(benchmark::State& state, bool curves) {
    const size_t n = static_cast<size_t>(state.range(0));
    BigList list(n, curves);
    char dir[] = "/tmp/kovrin_benchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(dir) + "/O1.NC";
    symbol_table.Init();
    if (load_post_table_bytes(kTable) != POST_TABLE_OK) {
        state.SkipWithError("post table");
        return;
    }
    POST_PARAM p{};
    p.record_size = sizeof p;
    p.dest = 1;
    p.cut_list = &list.head;
    double bytes = 0;
    for (auto _ : state) {
        post_job_reset();
        post_job.tolerance = 0.01;
        if (post_run(path.c_str(), "1", &p) != 0) {
            state.SkipWithError(post_job_error());
            break;
        }
        struct stat st {};
        stat(path.c_str(), &st);
        bytes += static_cast<double>(st.st_size);
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(list.head.no) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    unlink(path.c_str());
    rmdir(dir);
}
void BM_PostMillionRecords(benchmark::State& state) { post_list(state, false); }
BENCHMARK(BM_PostMillionRecords)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Curves fitted with arcs within the resolution as they are written.
void BM_PostCurves(benchmark::State& state) { post_list(state, true); }
BENCHMARK(BM_PostCurves)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
