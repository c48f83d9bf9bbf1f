/*
 * Does the file and process work behind the material dialog: it lists the compiled materials of a
 * folder, compiles chosen sources beside themselves and launches a text editor. Names are matched
 * without regard to ASCII letter case. Launched editors run on their own, and their process ids
 * wait in a list under a lock until a later call collects those that have ended.
 */
#include "plugins/sifka/materials.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

#include "platform/files.h"
#include "plugins/sifka/kbf.h"

namespace {

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters compare exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_nocase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (lower(s[s.size() - tail.size() + i]) != lower(tail[i])) return false;
    return true;
}

// "a.txt" gives "." and "/a.txt" gives "/", so the result can always be opened as a folder.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "steel.v2.txt" becomes "steel.v2". A leading dot is part of
    // the name.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::mutex g_editors_lock;
std::vector<pid_t> g_editors;  // started editors not yet reaped

}  // namespace

std::string sifka_program_folder() {
    if (const char* dir = std::getenv("MORVANE_PROGRAM_DIR"); dir && *dir) return dir;
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

std::string sifka_material_folder(const std::string& program_folder) {
    const std::string found = find_file_ci(program_folder, "Kbf");
    // The fallback path may not exist; scan_kbf_folder then returns an empty list.
    return found.empty() ? program_folder + "/Kbf" : found;
}

std::vector<Material> scan_kbf_folder(const std::string& folder) {
    std::vector<Material> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // A file called just ".kbf" would leave an empty material name, so it is passed over.
        if (name.size() <= 4 || !ends_nocase(name, ".kbf")) continue;
        KbfSummary s;
        if (!read_kbf_summary(folder + "/" + name, &s)) continue;
        out.push_back({name.substr(0, name.size() - 4), s.min, s.max});
    }
    closedir(d);
    return out;
}

// An empty prefix matches the first name, which is why the dialog's Fill tests for it beforehand.
// With "Alu" and "Steel 3", the prefix "st" gives 1.
int find_material_prefix(const std::vector<std::string>& names, const std::string& prefix) {
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        if (n.size() < prefix.size()) continue;
        bool same = true;
        for (size_t k = 0; same && k < prefix.size(); ++k) same = lower(n[k]) == lower(prefix[k]);
        if (same) return static_cast<int>(i);
    }
    return -1;
}

std::string CompileBatch::Summary() const {
    char text[1200];
    if (compiled == 1)
        std::snprintf(text, sizeof text, sifka_string(13), first_source.c_str(), first_target.c_str());
    else
        std::snprintf(text, sizeof text, sifka_string(14), compiled);
    return text;
}

CompileBatch compile_sources(const std::vector<std::string>& chosen, KbfCompileUi& ui) {
    CompileBatch b;
    for (const std::string& file : chosen) {
        const std::string folder = folder_of(file), base = base_of(file);
        // The source's extension in any letter case.
        std::string source = find_file_ci(folder, base + ".txt");
        // Nothing was found, but the error message still needs a path to show.
        if (source.empty()) source = folder + "/" + base + ".txt";
        const std::string target = folder + "/" + base + ".kbf";
        if (!is_regular_file_path(source)) {
            char text[1200];
            std::snprintf(text, sizeof text, sifka_string(12), source.c_str());
            ui.Error(text);
            // Sources compiled before the missing one stay counted in the result.
            break;
        }
        // Unlike a missing source, a failed compile only skips this file.
        if (compile_kbf_txt(source, target, ui) != 1) continue;
        if (b.compiled++ == 0) {
            b.first_name = base;
            b.first_source = source;
            b.first_target = target;
        }
    }
    return b;
}

std::vector<std::string> editor_command() {
    const char* e = std::getenv("VISUAL");
    if (!e || !*e) e = std::getenv("EDITOR");
    std::vector<std::string> argv;
    std::istringstream words(e && *e ? e : "xdg-open");
    for (std::string w; words >> w;) argv.push_back(w);
    // A variable holding only blanks yields no words. Callers use the first element unchecked, so
    // there must be one.
    if (argv.empty()) argv.push_back("xdg-open");
    return argv;
}

extern char** environ;

void reap_editors() {
    std::lock_guard<std::mutex> lock(g_editors_lock);
    for (size_t i = 0; i < g_editors.size();) {
        // WNOHANG returns 0 while the editor still runs. An ended child or a failed wait gives
        // another value, and the entry is dropped; the index then stays, as the next entry has
        // moved into its place.
        if (waitpid(g_editors[i], nullptr, WNOHANG) != 0)
            g_editors.erase(g_editors.begin() + static_cast<long>(i));
        else
            ++i;
    }
}

int start_editor(const std::string& path, std::string* error) {
    // Must come before the lock below, because reap_editors takes the same non-recursive mutex.
    reap_editors();
    std::vector<std::string> words = editor_command();
    words.push_back(path);
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must not change until the spawn is
    // done.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the result, not in errno. The program is searched for in PATH.
    const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error) *error = rc == ENOENT ? "找不到編輯程式" : "無法啟動編輯程式";
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_editors_lock);
    g_editors.push_back(pid);
    return static_cast<int>(pid);
}
