#include "output/ncfile.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "output/engset.h"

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
        types.insert(types.begin(), NcFileType{ext + " 檔案(*." + ext + ")", "*." + ext});
    }
    if (selected) *selected = sel;
    return types;
}

std::string nc_program_name_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%02d", t.tm_hour % 100, t.tm_min % 100);
    return buf;
}

std::string nc_extension_of(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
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
    if (stat(path->c_str(), &st) == 0) return NC_ASK_REPLACE;
    return NC_ACCEPT;
}
