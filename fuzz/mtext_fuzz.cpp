// MTEXT formatting codes of DXF text, through the parser both the program
// and the DXF import plug-in use: every input parses into at least one run,
// the last run ends a line, and the runs hold no more text than the input
// gave (a stacking code may gain its closing ";").
#include <cmath>
#include <string>

#include "core/mtext.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int code_page : {12, 30}) {
        MTextParser p(text, 7, 2.5, code_page);
        fuzz_check(p.Parse() == 1, "parse failed");
        fuzz_check(p.RunCount() >= 1, "no run");
        fuzz_check((p.GetRun(p.RunCount() - 1)->flags & MTextRun::kLineEnd) != 0, "last run ends no line");
        size_t bytes = 0;
        for (const MTextRun& r : p.Runs()) {
            bytes += r.text.size();
            fuzz_check(r.height >= 1e-6, "height below the smallest one taken");
            fuzz_check(std::fabs(r.oblique) < 3.1416, "oblique angle of half a turn or more");
            fuzz_check(r.flags <= 0xFF, "flag beyond the eight of a run");
        }
        fuzz_check(bytes <= size + static_cast<size_t>(p.RunCount()), "runs hold more text than the input");
    }
    return 0;
}
