// Reading a large NC program through the NC import plug-in, beside a bare
// fgets and strtod loop over the same file.  The program (about 25 MB, a
// million G1, G2 and G3 blocks with a plunge and a rapid now and then) is
// written the first time into the build folder (or where
// MV_NC_BENCH_FILE says).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
int Vardo_Read(const char* path);
int Vardo_Free();
}

namespace {

constexpr int kBlocks = 1000000;

std::string bench_file() {
    if (const char* f = std::getenv("MV_NC_BENCH_FILE")) return f;
    return MV_BENCH_DATA_DIR "/vardo_bench.nc";
}

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Rows of square cells, each cell a line, a quarter arc, a line and a half
// circle, and a new contour every 1000 blocks.
void write_program(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "%%\nO1000 (BENCHMARK)\nG21 G90 G17\nT1 M6\nS18000 M3\n");
    double x = 0, y = 0;
    for (int i = 0; i < kBlocks; ++i) {
        if (i % 1000 == 0) {
            x = (i / 1000 % 40) * 120.0;
            y = (i / 40000) * 120.0;
            std::fprintf(f, "G0 Z5.\nG0 X%.3f Y%.3f\nG1 Z-0.5 F300\n", x, y);
        }
        switch (i % 4) {
        case 0:
            std::fprintf(f, "G1 X%.3f Y%.3f F1200\n", x + 2.5, y);
            x += 2.5;
            break;
        case 1:
            std::fprintf(f, "G3 X%.3f Y%.3f I0. J1.25\n", x + 1.25, y + 1.25);
            x += 1.25;
            y += 1.25;
            break;
        case 2:
            std::fprintf(f, "G1 X%.3f Y%.3f\n", x, y + 0.1);
            y += 0.1;
            break;
        default:
            std::fprintf(f, "G2 X%.3f Y%.3f R%.3f\n", x - 1.25, y + 1.25, 1.25);
            x -= 1.25;
            y += 1.25;
            break;
        }
    }
    std::fprintf(f, "G0 Z5.\nM30\n%%\n");
    std::fclose(f);
}

const std::string& ensure_file() {
    static std::string path = [] {
        std::string p = bench_file();
        if (file_size(p) <= 0) {
            std::fprintf(stderr, "writing %s...\n", p.c_str());
            write_program(p);
        }
        return p;
    }();
    return path;
}

void BM_VardoRead(benchmark::State& state) {
    const std::string& path = ensure_file();
    const long size = file_size(path);
    if (size <= 0) {
        state.SkipWithError("no benchmark file");
        return;
    }
    for (auto _ : state) {
        if (Vardo_Read(path.c_str()) != 0) state.SkipWithError("read failed");
        Vardo_Free();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_VardoRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: fgets of every line and strtod of the number after every
// letter.
void BM_FgetsStrtod(benchmark::State& state) {
    const std::string& path = ensure_file();
    const long size = file_size(path);
    if (size <= 0) {
        state.SkipWithError("no benchmark file");
        return;
    }
    char line[256];
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "r");
        double sum = 0;
        while (std::fgets(line, sizeof line, f)) {
            char* p = line;
            while (*p) {
                if (!std::isupper(static_cast<unsigned char>(*p))) {
                    ++p;
                    continue;
                }
                char* end = nullptr;
                sum += std::strtod(p + 1, &end);
                p = end > p + 1 ? end : p + 1;
            }
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_FgetsStrtod)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
