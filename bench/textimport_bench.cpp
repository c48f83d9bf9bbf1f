// Importing a 10 MB text file at the program's own shape budget: the time
// it takes and the memory it holds (peak resident size of the process, and
// what the import added to it), with the shipped own fonts.  The import
// stops at the budget with its message; the counters say how many shapes
// it placed.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/undo.h"
#include "platform/msgbox.h"
#include "text/fontscramble.h"
#include "text/textfile.h"

namespace {

double resident_mb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double peak_mb() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Ten letters and a line end per line, `bytes` in all.
std::string make_text_file(size_t bytes) {
    char tmpl[] = "/tmp/mv-textbench.XXXXXX";
    if (!::mkdtemp(tmpl)) return {};
    const std::string path = std::string(tmpl) + "/plates.TXT";
    std::ofstream out(path, std::ios::binary);
    const std::string line = "ABCDEFGHIJ\n";
    for (size_t n = 0; n + line.size() <= bytes; n += line.size()) out << line;
    return path;
}

void BM_TextImportTenMegabytes(benchmark::State& state) {
    set_msg_box_handler([](const MsgBoxRequest&) { return static_cast<int>(ID_OK); });
    FontCatalog::SetFontFolder(MV_STAGED_DATA_DIR);
    build_scramble_table(0, font_scramble_table);
    init_block_list();
    en_font_catalog.RemoveAll();
    en_font_catalog.Add(1, "MVSANS", "MV Sans", 0, 0, -1, 0);
    en_font_catalog.Select(0);
    ch_font_catalog.RemoveAll();
    ch_font_catalog.Add(1, "MVMING", "MV Ming", 0, 0, -1, 0);
    ch_font_catalog.Select(0);
    const std::string path = make_text_file(10u << 20);
    ehead_init(&draw_list);
    double added = 0;
    size_t shapes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        const double before = resident_mb();
        state.ResumeTiming();
        import_text_file(path.c_str(), nullptr);
        state.PauseTiming();
        added = resident_mb() - before;
        shapes = 0;
        for (const ENODE* e = draw_list.first; e; e = e->next) ++shapes;
        state.ResumeTiming();
    }
    state.counters["shapes"] = static_cast<double>(shapes);
    state.counters["added_MB"] = added;
    state.counters["peak_MB"] = peak_mb();
    ehead_free(&draw_list);
    undo_clear();
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
BENCHMARK(BM_TextImportTenMegabytes)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
