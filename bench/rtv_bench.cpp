// The raster-to-vector library on a generated 4000 x 3000 page
// (rtv_bitmap.h): PCX to vector file, outlines in both line modes and
// centre lines.  The page is also written as PBM beside the PCX, for the
// peer tool's time on the same bitmap (`potrace -b geojson -a 0 -t 1`).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/rtv_bitmap.h"
#include "dorvik/rtvcore.h"

namespace {

const std::string& page() {
    static const std::string pcx = [] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/rtv-bench";
        std::string cmd = "mkdir -p '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot make %s\n", dir.c_str());
        const RtvBenchBitmap b = make_rtv_bench_bitmap();
        const std::string p = dir + "/page.pcx";
        write_rtv_bench_pcx(b, p);
        write_rtv_bench_pbm(b, dir + "/page.pbm");
        std::fprintf(stderr, "page: %s (and page.pbm)\n", p.c_str());
        return p;
    }();
    return pcx;
}

void run(benchmark::State& state, int method, int line_mode) {
    RtvRequest req;
    req.image = page();
    req.method = method;
    req.level = 1;
    req.line_mode = line_mode;
    RtvProgress quiet;
    long segments = 0;
    for (auto _ : state) {
        if (rtv_vectorise(req, quiet) != 0) state.SkipWithError("trace failed");
        OrgFile f;
        read_org_file(org_path_for(req.image), &f);
        segments = long(f.records.size());
    }
    state.counters["segments"] = double(segments);
}

void BM_Outlines_LongLines(benchmark::State& s) { run(s, 0, 1); }
void BM_Outlines_Runs(benchmark::State& s) { run(s, 0, 0); }
void BM_CentreLines(benchmark::State& s) { run(s, 1, 1); }
BENCHMARK(BM_Outlines_LongLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Outlines_Runs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CentreLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
