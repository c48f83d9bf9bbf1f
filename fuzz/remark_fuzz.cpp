// The file remark: found from the last bytes of a drawing or cut-path file
// (the bytes as a whole file), and written behind a file from the bytes as
// the remark text and read back.
#include <cstring>
#include <string>
#include <vector>

#include "files/remark.h"
#include "fuzz/harness.h"
#include "platform/files.h"

namespace {

void check_lines(const std::vector<std::string>& lines, const char* where) {
    for (const std::string& l : lines) {
        fuzz_check(l.size() <= static_cast<size_t>(REMARK_LINE_MAX), "remark line longer than its limit", where);
        fuzz_check(l.find_first_of(std::string("\n\0", 2)) == std::string::npos, "line end or NUL inside a line",
                   where);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The bytes as a file that may hold a remark.
    const std::string file = fuzz_write("found.wrd", bytes);
    const long at = find_file_remark(file.c_str());
    fuzz_check(at == 0 || (at >= 35 && at <= static_cast<long>(size)), "remark offset outside the file",
               std::to_string(at));
    const std::vector<std::string> lines = read_file_remark(file.c_str());
    check_lines(lines, "read");
    fuzz_check(at != 0 || lines.empty(), "lines read from a file without a remark");
    const std::string text = fuzz_dir() + "/found.txt";
    const int n = extract_file_remark(file.c_str(), text.c_str());
    fuzz_check(n == static_cast<int>(lines.size()), "extracted line count differs", std::to_string(n));
    std::string unchanged;
    fuzz_check(read_file_bytes(file, unchanged) && unchanged == bytes, "reading a remark changed the file");

    // The bytes as the remark text of a small file: it reads back as the
    // writer split it, and the file's own bytes stay in front.
    const std::string front = "DATA";
    const std::string saved = fuzz_write("saved.wrd", front);
    const std::string pending = fuzz_write("~~rem", bytes);
    fuzz_check(write_file_remark(saved.c_str(), pending.c_str()) == 1, "remark not written");
    std::string written;
    fuzz_check(read_file_bytes(saved, written) && written.compare(0, front.size(), front) == 0,
               "the file's own bytes changed");
    fuzz_check(find_file_remark(saved.c_str()) == static_cast<long>(front.size()) + 35, "written remark not found");
    const std::vector<std::string> back = read_file_remark(saved.c_str());
    check_lines(back, "written");
    std::vector<std::string> split = split_remark_lines(bytes);
    // The 16-bit length field leaves out the lines that would pass it.
    size_t used = 0, keep = 0;
    while (keep < split.size() && used + split[keep].size() + 3 <= 0xFFFF) used += split[keep++].size() + 2;
    split.resize(keep);
    fuzz_check(back == split, "remark read back differs from what was written",
               std::to_string(back.size()) + " lines, written " + std::to_string(split.size()));
    return 0;
}
