// The settings of the engraving output asked before the post plug-in runs:
// the output mode (single, multi-plate, long plate), resetting the cutting
// parameters, a pause before the first plunge, the output file with an
// optional fixed folder, and the variable data file.
#pragma once

#include <string>

extern int out_mode;             // 0 single plate, 1 multi-plate, 2 long plate
extern int out_reset_cut;        // reset the cutting parameters
extern int out_first_cut_pause;  // pause before the first plunge
extern std::string out_path;     // the output file (destination 2)
extern int fixed_out_dir_on;     // output files go to the fixed folder
extern std::string fixed_out_dir;
extern std::string var_file_path;  // the variable data file

// The file placed in the fixed folder: the folder plus the file's name and
// extension; the file unchanged when either is empty.
std::string apply_fixed_folder(const std::string& file, const std::string& folder);
