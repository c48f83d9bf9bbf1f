// The NC file dialog of the G-code output without its window: the file
// types it offers for the stored extension, the program name it proposes
// and the check of a chosen file before the dialog closes.
#pragma once

#include <string>
#include <vector>

// One row of the file-type list: its label and its pattern ("*.CNC").
struct NcFileType {
    std::string label;
    std::string pattern;
};

// The file types for a stored extension (upper-cased first) and the
// 1-based row selected: CNC and NC pick their own row of the standard
// pair; any other extension gets a row of its own before the pair.  An
// empty extension counts as "CNC".
std::vector<NcFileType> nc_file_types(const std::string& ext, int* selected);
// The upper-cased extension as the dialog keeps it.
std::string nc_upper(std::string s);

// The program name proposed: the local time's hour and minute, two digits
// each ("0935").
std::string nc_program_name_now();

// The check of a chosen file before the dialog closes.
enum NcAccept {
    NC_ACCEPT = 0,         // take *path
    NC_NO_FOLDER = 1,      // the fixed folder does not exist: message 2024, the dialog stays
    NC_ASK_REPLACE = 2,    // *path exists: ask before taking it
};
// For the machine (dest 0) every name is taken as it stands; for a file
// (dest 1) with the fixed-folder flag set the file goes into the fixed
// folder, which must exist; an existing file asks first.
NcAccept nc_check_file(int dest, int fixed_on, const std::string& fixed_dir, const std::string& chosen,
                       std::string* path);
// The extension of a path without the dot (empty when it has none).
std::string nc_extension_of(const std::string& path);

// The folder the NC file last went to (empty before the first), kept for
// the run of the program.
extern std::string nc_last_folder;
// The folder the NC file dialog starts in: the fixed folder when a file is
// written there (dest 1 with the flag set), else the folder the last NC
// file went to, else the folder of the drawing's own file, else the folder
// the drawing dialogs follow, else the home folder.  A folder that is
// missing, or lies inside a hidden folder (the per-user working folder and
// the like), where the operator never looks, is passed over; the last NC
// file's folder is the operator's own choice and is kept as it is.
std::string nc_start_folder(int dest, int fixed_on, const std::string& fixed_dir);
