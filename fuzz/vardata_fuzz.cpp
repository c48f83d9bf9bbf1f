// The variable data file: one entry per line, trimmed and ended as the
// output settings ask, never longer than a string holds.
#include <algorithm>
#include <string>

#include "fuzz/harness.h"
#include "output/vartext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string file = fuzz_write("data.txt", bytes);
    // An unended last line counts too: "a\nb" gives 1 + 1 = 2, "a\n" gives 1 + 0, and empty input
    // gives 0, tested first because back() needs a character.
    const size_t line_count =
        static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + (bytes.empty() || bytes.back() == '\n' ? 0 : 1);
    // The three low bits run through all eight settings; 5, for example, trims on the left and
    // skips empty lines but leaves right-hand blanks.
    for (int flags = 0; flags < 8; ++flags) {
        VAR_DATA_LINES lines;
        lines.trim_left = flags & 1;
        lines.trim_right = (flags >> 1) & 1;
        lines.skip_empty = (flags >> 2) & 1;
        fuzz_check(read_var_data_file(file.c_str(), &lines) == 1, "data file not read");
        // Skipping may drop lines, so the count is then only an upper bound.
        fuzz_check(lines.skip_empty ? lines.lines.size() <= line_count : lines.lines.size() == line_count,
                   "not one entry per line", std::to_string(lines.lines.size()));
        for (const std::string& l : lines.lines) {
            fuzz_check(l.size() <= 259, "entry longer than a string");
            // The length 2 keeps the NUL in the search set; without it the set would end at the
            // line feed.
            fuzz_check(l.find_first_of(std::string("\n\0", 2)) == std::string::npos, "line end or NUL in an entry");
            if (lines.skip_empty) fuzz_check(!l.empty(), "empty entry kept");
            if (lines.trim_left && !l.empty()) fuzz_check(l.front() != ' ' && l.front() != '\t', "blank left in front");
            if (lines.trim_right && !l.empty()) fuzz_check(l.back() != ' ' && l.back() != '\t', "blank left at the end");
        }
    }
    return 0;
}
