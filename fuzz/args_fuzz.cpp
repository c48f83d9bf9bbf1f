// The command line and the argument file ("-E<file>"): split into the
// arguments and every option the program takes from them.
#include <string>
#include <vector>

#include "app/startargs.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The bytes as one command line (up to its first NUL).
    const std::string line(bytes.c_str());
    for (int keep = 0; keep <= 1; ++keep) {
        std::vector<std::string> args = split_cmdline(line.c_str(), keep);
        for (const std::string& a : args) fuzz_check(a.size() <= 254, "argument longer than its limit", a);
    }
    set_process_args(split_cmdline(line.c_str(), 0));
    read_startup_args();
    // The bytes as an argument file.
    const std::string path = fuzz_write("args/MORVANE.ARG", bytes);
    set_process_args({"morvane", "-E" + path});
    read_startup_args();
    for (const std::string& a : arg_list) {
        fuzz_check(!a.empty() && a.size() <= 254, "argument-file line outside its limits", a);
        fuzz_check(a.back() != '\r' && a.back() != '\n', "argument ends in a line end", a);
    }
    std::string s;
    get_suite_mode_arg();
    get_drawing_arg(s);
    apply_title_arg(arg_list, &s);
    find_option_value(arg_list, "-W", s, 260);
    return 0;
}
