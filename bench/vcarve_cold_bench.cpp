// Corner-lift carving of a shop sign on a cold heap: rows of 20 characters
// 25 mm high in the own fonts the build staged (ten Chinese, ten Latin
// letters and digits per row), 20, 200 and 2000 characters as text inserts;
// a 90 degree tool 3 deep, one pass.  Each measurement carves once in a
// fresh child process that has carved nothing before, as the first carving
// of a drawing in the running program does: every record and table is
// taken from memory the process never used.  The time is the child's own
// processor time over the carving (user and system, page faults of fresh
// memory included), so the load of other processes on the machine does not
// swing it as the wall clock would.  The run ends with the time per
// character, the growth of the time per tenfold size and a digest of the
// moves of each size, which speed work compares before and after to show
// that the carving writes the same records byte for byte.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QSettings>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_sign.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "tests/support/record_bytes.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_run.h"
#include "view/attrs.h"

namespace {

constexpr double kHeight = 25;
constexpr int kPerRow = 20;

// The profile goes to a folder of the child's own.
void private_profile() {
    char tmpl[] = "/tmp/vcarve-cold-bench-XXXXXX";
    if (mkdtemp(tmpl)) QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(tmpl));
}

struct Carved {
    double seconds = -1;
    long records = 0;
    uint64_t digest = 0;
};

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// FNV-1a over every record of the path byte for byte.
uint64_t moves_digest(const CUTHEAD& list) {
    uint64_t h = 1469598103934665603ULL;
    for (const char c : tpcheck::record_bytes(list)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

// One carving of n characters in a fresh child process.
Carved carve_cold(int n) {
    int fd[2];
    if (pipe(fd) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        close(fd[0]);
        private_profile();
        reset_all_globals();
        init_block_list();
        reset_layers();
        build_sign(n, kHeight, kPerRow);
        tool_table.LoadText("[MM]\n1/6/100/50/18000/90/\n");
        cur_tool = 1;
        reset_cut_state();
        lift_tip_angle = 90;
        lift_max_depth = 3;
        lift_clear_mode = 0;
        lift_multi_on = 0;
        z_work_plane = 0;
        z_rapid = 5;
        lift_dialog_runner = nullptr;
        const double t0 = cpu_seconds();
        run_corner_lift(&draw_list, nullptr);
        Carved c;
        c.seconds = cpu_seconds() - t0;
        c.records = cut_list.no;
        c.digest = moves_digest(cut_list);
        if (write(fd[1], &c, sizeof c) != static_cast<ssize_t>(sizeof c)) _exit(1);
        _exit(0);
    }
    close(fd[1]);
    Carved c;
    if (read(fd[0], &c, sizeof c) != static_cast<ssize_t>(sizeof c)) c = Carved{};
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return c;
}

std::map<int, double> best;
std::map<int, uint64_t> digests;

void BM_CarveSignCold(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    long records = 0;
    for (auto _ : state) {
        const Carved c = carve_cold(n);
        if (c.seconds < 0) {
            state.SkipWithError("the carving child failed");
            return;
        }
        state.SetIterationTime(c.seconds);
        records = c.records;
        digests[n] = c.digest;
        const auto [it, fresh] = best.emplace(n, c.seconds);
        if (!fresh) it->second = std::min(it->second, c.seconds);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_CarveSignCold)->Arg(20)->Arg(200)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarveSignCold)->Arg(2000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double prev = 0;
    for (const auto& [n, t] : best) {
        std::printf("carving %d characters on a cold heap: %.1f ms of processor time, %.3f ms a character", n, t * 1e3, t * 1e3 / n);
        if (prev > 0) std::printf(", %.1fx the time of a tenth the size", t / prev);
        std::printf(", moves %016llx\n", static_cast<unsigned long long>(digests[n]));
        prev = t;
    }
    return 0;
}
