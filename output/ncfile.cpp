/*
 * Decides which folder the NC file dialog opens in, which file types it lists and whether a chosen
 * name may be taken, all without a window. The functions hand back values or a code and leave
 * messages and questions to the caller. nc_last_folder is read here and emptied by the reset; the
 * caller sets it after a file is chosen.
 */
#include "output/ncfile.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/docstate.h"
#include "core/messages.h"
#include "output/engset.h"
#include "platform/reset.h"

std::string nc_last_folder;

namespace {

void reset_nc_file() { nc_last_folder.clear(); }
const bool registered_ = register_reset(&reset_nc_file);

bool is_folder(const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name of the path, below its root, starting with a dot ("." and ".."
// aside).
bool in_hidden_folder(const std::string& p) {
    size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        const size_t e = p.find('/', i);
        const std::string name = p.substr(i, e == std::string::npos ? std::string::npos : e - i);
        // "/home/u/.cfg/nc" is hidden because of ".cfg". The size test lets "." through.
        if (name.size() > 1 && name[0] == '.' && name != "..") return true;
        if (e == std::string::npos) break;
        i = e;
    }
    return false;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string nc_start_folder(int dest, int fixed_on, const std::string& fixed_dir) {
    // Returned without checking that it exists; nc_check_file does that when a file is accepted.
    if (fixed_on && dest != 0 && !fixed_dir.empty()) return fixed_dir;
    if (is_folder(nc_last_folder)) return nc_last_folder;
    for (const std::string& f : {folder_of(doc_path), std::string(work_dir)})
        if (is_folder(f) && !in_hidden_folder(f)) return f;
    const char* home = std::getenv("HOME");
    return home && is_folder(home) ? std::string(home) : std::string();
}

std::string nc_upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<NcFileType> nc_file_types(const std::string& ext_in, int* selected) {
    std::string ext = nc_upper(ext_in);
    if (ext.empty()) ext = "CNC";
    std::vector<NcFileType> types{{"CNC 檔案(*.CNC)", "*.CNC"}, {"NC 檔案(*.NC)", "*.NC"}};
    int sel = 1;
    if (ext == "NC") {
        sel = 2;
    } else if (ext != "CNC") {
        // The new row goes in front, so sel = 1 now points at it: "TAP" gives TAP, CNC, NC.
        types.insert(types.begin(), NcFileType{ext + " 檔案(*." + ext + ")", "*." + ext});
    }
    if (selected) *selected = sel;
    return types;
}

std::string nc_program_name_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // The remainders by 100 keep the text to four digits, well within the buffer.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%02d", t.tm_hour % 100, t.tm_min % 100);
    return buf;
}

std::string nc_extension_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "a.b/part" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

NcAccept nc_check_file(int dest, int fixed_on, const std::string& fixed_dir, const std::string& chosen,
                       std::string* path) {
    *path = chosen;
    if (dest == 0) return NC_ACCEPT;
    if (fixed_on) {
        struct stat st {};
        if (fixed_dir.empty() || stat(fixed_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return NC_NO_FOLDER;
        *path = apply_fixed_folder(chosen, fixed_dir);
    }
    struct stat st {};
    // Tested on the path after the fixed folder was applied, since that is the place that would be
    // overwritten.
    if (stat(path->c_str(), &st) == 0) return NC_ASK_REPLACE;
    return NC_ACCEPT;
}
