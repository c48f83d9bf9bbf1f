/*
 * Holds the engraving output settings as plain globals, returns them to off and empty through one
 * registered reset, and works out a file's place in the fixed folder.
 */
#include "output/engset.h"

#include "platform/reset.h"

int out_mode = 0;
int out_reset_cut = 0;
int out_first_cut_pause = 0;
std::string out_path;
int fixed_out_dir_on = 0;
std::string fixed_out_dir;
std::string var_file_path;

namespace {

void reset_engraving_settings() {
    out_mode = 0;
    out_reset_cut = 0;
    out_first_cut_pause = 0;
    out_path.clear();
    fixed_out_dir_on = 0;
    fixed_out_dir.clear();
    var_file_path.clear();
}
const bool registered_ = register_reset(&reset_engraving_settings);

}  // namespace

std::string apply_fixed_folder(const std::string& file, const std::string& folder) {
    if (file.empty() || folder.empty()) return file;
    // Either slash ends the old folder, so "d:\jobs/a.PLT" with the folder "/out/" gives
    // "/out/a.PLT".
    const size_t cut = file.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    std::string dir = folder;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    return dir + "/" + name;
}
