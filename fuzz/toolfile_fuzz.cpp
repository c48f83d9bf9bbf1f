// The tool file (morvane.tol): what the reader accepts, the writer writes so
// that it reads back as the same tools in the same places.
#include <string>

#include "fuzz/harness.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"

namespace {

void check_same(const CToolTable& a, const CToolTable& b, const std::string& text) {
    for (int l = 0; l < 2; ++l) {
        fuzz_check(a.GetCount(l) == b.GetCount(l), "tool count changed through a write", text);
        for (int i = 0; i < a.GetCount(l); ++i) {
            const TOOLREC *x = a.GetAt(l, i), *y = b.GetAt(l, i);
            fuzz_check(x->number == y->number && x->diameter == y->diameter && x->feed == y->feed &&
                           x->plunge_feed == y->plunge_feed && x->spindle == y->spindle && x->angle == y->angle,
                       "tool changed through a write", text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CToolTable first;
    int accepted = 0;
    if (!first.LoadText(bytes, &accepted) || accepted == 0) return 0;
    for (bool numbers : {true, false}) {
        const std::string text = first.ToText(numbers);
        CToolTable second;
        fuzz_check(second.LoadText(text), "the written file is refused", text);
        if (numbers) check_same(first, second, text);
        fuzz_check(second.ToText(numbers) == text, "a second write differs", text);
    }
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < first.GetCount(l); ++i) CToolTable::Format(first.GetAt(l, i), -1);
    // Start-up with it: the current tool reaches the cut path.
    fuzz_write("work/morvane.tol", bytes);
    load_tool_file();
    validate_cur_tool();
    apply_tool_record(tool_table.GetAt(0, cur_tool - 1));
    return 0;
}
