// Reading a large DXF file through the DXF import plug-in, beside a bare
// line-and-number loop over the same file.  The file (about 50 MB, R2000,
// LINE, ARC, LWPOLYLINE and INSERT on 50 layers) is written by
// make_dxf_bench.py with ezdxf the first time, into the build folder (or
// where MV_DXF_BENCH_FILE says).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugins/import_records.h"

extern "C" {
int Pavlo_Read(const void* path, double* minx, double* miny, double* maxx, double* maxy);
int Pavlo_Free();
unsigned Pavlo_SetFlagEx(unsigned mask, unsigned value);
}

namespace {

std::string bench_file() {
    if (const char* f = std::getenv("MV_DXF_BENCH_FILE")) return f;
    return MV_BENCH_DATA_DIR "/pavlo_bench.dxf";
}

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

const std::string& ensure_file() {
    static std::string path = [] {
        std::string p = bench_file();
        if (file_size(p) <= 0) {
            std::string cmd = "/usr/bin/python3 '" MV_BENCH_SCRIPT "' '" + p + "'";
            std::fprintf(stderr, "writing %s with ezdxf...\n", p.c_str());
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", p.c_str());
        }
        return p;
    }();
    return path;
}

// Argument 0: block references expanded into their members; 1: kept.
void BM_PavloRead(benchmark::State& state) {
    const std::string& path = ensure_file();
    long size = file_size(path);
    if (size <= 0) {
        state.SkipWithError("no benchmark file");
        return;
    }
    Pavlo_SetFlagEx(IMPORT_OPT_KEEP_INSERTS, state.range(0) ? static_cast<int>(IMPORT_OPT_KEEP_INSERTS) : 0);
    double e[4];
    for (auto _ : state) {
        int r = Pavlo_Read(path.c_str(), &e[0], &e[1], &e[2], &e[3]);
        if (r != 0) state.SkipWithError("read failed");
        Pavlo_Free();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_PavloRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: fgets of every line and strtod of every value line.
void BM_FgetsStrtod(benchmark::State& state) {
    const std::string& path = ensure_file();
    long size = file_size(path);
    if (size <= 0) {
        state.SkipWithError("no benchmark file");
        return;
    }
    char line[1025];
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "r");
        double sum = 0;
        bool value = false;
        while (std::fgets(line, sizeof line, f)) {
            if (value) sum += std::strtod(line, nullptr);
            value = !value;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_FgetsStrtod)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
