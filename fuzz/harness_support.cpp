/*
 * Gives the harnesses one process-wide setup and a per-input reset, both reached through
 * fuzz_begin_input. That call has to come first: until it has run, g_dir is empty and the paths
 * built from it start at the file system root. Files written under g_dir stay there for later
 * inputs unless a harness replaces or removes them.
 */
#include "fuzz/harness.h"

#include <stdlib.h>

#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/compose.h"
#include "core/messages.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;
int g_profile_count = 0;
QApplication* g_app = nullptr;  // lives as long as the process

void remove_dir_at_exit() {
    std::error_code ec;
    if (!g_dir.empty()) fs::remove_all(g_dir, ec);
}

void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    // The final 0 keeps a platform already set in the environment. QApplication reads the variable
    // while it is constructed, so this comes first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    g_app = new QApplication(argc, argv);
    fix_numeric_locale();
    install_msg_capture();
    char tmpl[] = "/tmp/mv-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) fuzz_fail("cannot make the temporary folder");
    g_dir = tmpl;
    std::atexit(&remove_dir_at_exit);
    fs::create_directories(g_dir + "/work");
    fs::create_directories(g_dir + "/prog");
}

}  // namespace

const std::string& fuzz_dir() { return g_dir; }

void fuzz_begin_input() {
    setup_once();
    reset_all_globals();
    install_program();
    msg_capture().clear();
    // The folders are set again for each input, after the reset that clears them.
    set_folders(g_dir + "/prog", g_dir + "/work");
    std::snprintf(program_dir, sizeof program_dir, "%s/prog", g_dir.c_str());
    std::snprintf(data_dir, sizeof data_dir, "%s/work", g_dir.c_str());
    std::snprintf(work_dir, sizeof work_dir, "%s/work", g_dir.c_str());
}

std::string fuzz_write(const std::string& name, const std::string& bytes) {
    const std::string path = g_dir + "/" + name;
    std::error_code ec;
    // An error here is not tested; the stream then fails to open and the check below ends the
    // process.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fuzz_fail("cannot write", path);
    return path;
}

std::string fuzz_fresh_profile() {
    std::error_code ec;
    const std::string base = g_dir + "/profile";
    fs::remove_all(base, ec);
    const std::string dir = base + "/" + std::to_string(++g_profile_count);
    // The first call gives profile/1/Zemrak/Morvane.ini, the next profile/2/Zemrak/Morvane.ini.
    fs::create_directories(dir + "/Zemrak", ec);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir));
    return dir + "/Zemrak/Morvane.ini";
}

void fuzz_fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz invariant failed: %s %s\n", what, detail.c_str());
    std::fflush(stderr);
    // abort runs no exit handlers, so the temporary folder remains after a failure.
    std::abort();
}
