// The user plotter definition file: items, quoted values with escapes, bare
// words, the title line and the force command, read as the plot set-up
// reads them.
#include <string>

#include "fuzz/harness.h"
#include "output/userplot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz_write("TVIX-PLT.DRV", bytes);

    const int read = read_user_plotter(path);
    fuzz_check(read == 0 || read == -1, "read result outside 0 and -1");
    // No value outlives the line it came from (lines hold at most 159 characters).
    for (int code = 0; code <= 50; ++code)
        fuzz_check(user_text(code).size() < 160, "item text longer than a line", std::to_string(code));
    fuzz_check(user_plotter.title.size() < 160, "title longer than a line");

    std::string title;
    const int marked = read_plotter_title(path, &title);
    fuzz_check(marked == (read == 0 ? 1 : 0), "title reader and item reader disagree on the marker");
    if (marked) fuzz_check(title == user_plotter.title, "title reader and item reader disagree on the title");

    std::string force;
    if (read_plotter_force_cmd(path, &force)) fuzz_check(!force.empty() && force.size() < 160, "force command empty or longer than a line");

    free_user_plotter();
    for (int code = 0; code <= 50; ++code) fuzz_check(user_text(code).empty(), "text left after free", std::to_string(code));
    return 0;
}
