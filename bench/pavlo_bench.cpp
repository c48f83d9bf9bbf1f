// Reading a large DXF file through the DXF import plug-in, beside a bare
// line-and-number loop over the same file.  The file (about 50 MB, R2000,
// LINE, ARC, LWPOLYLINE and INSERT on 50 layers) is written by
// make_dxf_bench.py with ezdxf the first time, into the build folder (or
// where MV_DXF_BENCH_FILE says).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cmath>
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

// A flat drawing of hexagons (LWPOLYLINEs of six vertices, no blocks) of
// about `mb` megabytes, written here the first time: every record is the
// file's own, none is a copy, and the whole drawing is read.
std::string flat_file(int mb) {
    const std::string path = std::string(MV_BENCH_DATA_DIR) + "/pavlo_flat_" + std::to_string(mb) + "mb.dxf";
    if (file_size(path) > 0) return path;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return path;
    std::fputs("0\nSECTION\n2\nENTITIES\n", f);
    const long want = static_cast<long>(mb) << 20;
    for (long i = 0; std::ftell(f) < want; ++i) {
        const double cx = static_cast<double>(i % 1000) * 10, cy = static_cast<double>(i / 1000) * 10;
        std::fputs("0\nLWPOLYLINE\n8\n0\n90\n6\n70\n1\n", f);
        for (int k = 0; k < 6; ++k) {
            const double a = k * 1.0471975511965976;
            std::fprintf(f, "10\n%.6f\n20\n%.6f\n", cx + 4 * std::cos(a), cy + 4 * std::sin(a));
        }
    }
    std::fputs("0\nENDSEC\n0\nEOF\n", f);
    std::fclose(f);
    return path;
}

// Argument: the drawing's size in megabytes (25: the 143,000 hexagons once
// refused at the shape budget; 107: the large drawing).
void BM_PavloReadFlat(benchmark::State& state) {
    const std::string path = flat_file(static_cast<int>(state.range(0)));
    const long size = file_size(path);
    if (size <= 0) {
        state.SkipWithError("no benchmark file");
        return;
    }
    Pavlo_SetFlagEx(0xFFFFFFFFu, 0x1006u);
    double e[4];
    for (auto _ : state) {
        const int r = Pavlo_Read(path.c_str(), &e[0], &e[1], &e[2], &e[3]);
        if (r != 0) state.SkipWithError("read refused");
        Pavlo_Free();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_PavloReadFlat)->Arg(25)->Arg(107)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Blocks that each refer to a block defined after them, or to none (the
// references inside BLOCKS are looked up by name while the section is
// read; a missing block is passed over and counted).
// Argument: the number of blocks.
void BM_PavloReadManyBlocks(benchmark::State& state) {
    const long n = state.range(0);
    const std::string path = std::string(MV_BENCH_DATA_DIR) + "/pavlo_blocks_" + std::to_string(n) + ".dxf";
    if (file_size(path) <= 0) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return;
        std::fputs("0\nSECTION\n2\nBLOCKS\n", f);
        // Every other block refers to the last one (half a million copies
        // of its line for 10^6 blocks, within the copies' budget).
        for (long i = 0; i < n; ++i)
            std::fprintf(f, "0\nBLOCK\n8\n0\n2\nB%ld\n10\n0\n20\n0\n0\nINSERT\n8\n0\n2\n%s\n10\n%ld\n20\n0\n0\nENDBLK\n",
                         i, i % 2 ? "MISSING" : "LEAF", i % 7);
        std::fputs("0\nBLOCK\n8\n0\n2\nLEAF\n10\n0\n20\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n0\n"
                   "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nB0\n10\n0\n20\n0\n"
                   "0\nENDSEC\n0\nEOF\n",
                   f);
        std::fclose(f);
    }
    Pavlo_SetFlagEx(0xFFFFFFFFu, 0x1006u);
    double e[4];
    for (auto _ : state) {
        const int r = Pavlo_Read(path.c_str(), &e[0], &e[1], &e[2], &e[3]);
        if (r != 0) state.SkipWithError("read refused");
        Pavlo_Free();
    }
}
BENCHMARK(BM_PavloReadManyBlocks)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 10,000 circles of one radius on a 100 by 100 grid, as references of a
// block holding one circle (read with the references kept) or drawn flat,
// written here the first time (about 1 MB either way).
// Arguments: 1 references, 0 flat; the radius in thousandths.
void BM_PavloReadCircleRefs(benchmark::State& state) {
    const bool refs = state.range(0) != 0;
    const double radius = static_cast<double>(state.range(1)) / 1000;
    const std::string path = std::string(MV_BENCH_DATA_DIR) + "/pavlo_circles_" + (refs ? "refs_" : "flat_") +
                             std::to_string(state.range(1)) + ".dxf";
    if (file_size(path) <= 0) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return;
        const double pitch = 3 * radius;
        if (refs)
            std::fprintf(f,
                         "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nC\n70\n0\n10\n0\n20\n0\n30\n0\n"
                         "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n%.6f\n0\nENDBLK\n8\n0\n0\nENDSEC\n",
                         radius);
        std::fputs("0\nSECTION\n2\nENTITIES\n", f);
        for (int i = 0; i < 10000; ++i) {
            const double x = (i % 100) * pitch, y = (i / 100) * pitch;
            if (refs)
                std::fprintf(f, "0\nINSERT\n8\n0\n2\nC\n10\n%.6f\n20\n%.6f\n30\n0\n", x, y);
            else
                std::fprintf(f, "0\nCIRCLE\n8\n0\n10\n%.6f\n20\n%.6f\n30\n0\n40\n%.6f\n", x, y, radius);
        }
        std::fputs("0\nENDSEC\n0\nEOF\n", f);
        std::fclose(f);
    }
    Pavlo_SetFlagEx(IMPORT_OPT_KEEP_INSERTS, IMPORT_OPT_KEEP_INSERTS);
    double e[4];
    for (auto _ : state) {
        const int r = Pavlo_Read(path.c_str(), &e[0], &e[1], &e[2], &e[3]);
        if (r != 0) state.SkipWithError("read failed");
        Pavlo_Free();
    }
}
BENCHMARK(BM_PavloReadCircleRefs)
    ->ArgsProduct({{0, 1}, {500, 50000, 5000000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
