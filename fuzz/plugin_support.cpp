// The harness support of fuzz/ for the import plug-ins.  A plug-in links no
// program code (it keeps its own static copy of what it needs), so its
// harness does not either: the same functions as harness_support.cpp,
// without the program, its toolkit or its profile.  The plug-ins' own state
// is reset by each harness.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/harness.h"
#include "platform/reset.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;
int g_profile_count = 0;

void remove_dir_at_exit() {
    std::error_code ec;
    if (!g_dir.empty()) fs::remove_all(g_dir, ec);
}

void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/mv-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) fuzz_fail("cannot make the temporary folder");
    g_dir = tmpl;
    std::atexit(&remove_dir_at_exit);
    // The plug-ins read their profile from the user's configuration folder:
    // an empty private one, so that no setting of the user's steers a run.
    fs::create_directories(g_dir + "/config");
    setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
}

}  // namespace

const std::string& fuzz_dir() { return g_dir; }

void fuzz_begin_input() {
    setup_once();
    reset_all_globals();
}

std::string fuzz_write(const std::string& name, const std::string& bytes) {
    const std::string path = g_dir + "/" + name;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fuzz_fail("cannot write", path);
    return path;
}

std::string fuzz_fresh_profile() {
    std::error_code ec;
    const std::string base = g_dir + "/config";
    fs::remove_all(base, ec);
    const std::string dir = base + "/" + std::to_string(++g_profile_count);
    fs::create_directories(dir + "/Zemrak", ec);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    return dir + "/Zemrak/Pavlo.ini";
}

void fuzz_fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz invariant failed: %s %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}
