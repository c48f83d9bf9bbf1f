// The material list and the work of the material dialog's buttons, apart
// from its widgets: the material files of the "Kbf" folder with their
// thickness ranges, the entry a saved name selects, compiling chosen
// sources, and starting the operator's text editor on a source.
#pragma once

#include <string>
#include <vector>

#include "plugins/sifka/compiler.h"

// The folder the plug-in works in: the folder named by MORVANE_PROGRAM_DIR
// (set by the program at start-up), else the current folder.
std::string sifka_program_folder();
// Its material folder "Kbf" (found in any letter case).
std::string sifka_material_folder(const std::string& program_folder);

struct Material {
    std::string name;  // base name of the file, without folder and extension
    double min = 0, max = 0;
};

// The material files of the folder (extension ".kbf" in any case) with a
// valid summary, in the order the folder lists them; other files are left
// out.
std::vector<Material> scan_kbf_folder(const std::string& folder);

// Index of the first name that begins with prefix (any letter case), -1
// when none does.
int find_material_prefix(const std::vector<std::string>& names, const std::string& prefix);

// Compiles the chosen sources in order: for each, the source "<base>.txt"
// and the target "<base>.kbf" in the folder of the chosen file.  A source
// that is missing shows "can't find file <path>" and stops the loop.
struct CompileBatch {
    int compiled = 0;
    std::string first_name, first_source, first_target;  // of the first success
    // The message that closes a batch with a success: the one file's
    // source and target, or the count.
    std::string Summary() const;
};
CompileBatch compile_sources(const std::vector<std::string>& chosen, KbfCompileUi& ui);

// The editor command: $VISUAL, else $EDITOR, else "xdg-open"; split at
// blanks, never handed to a shell.
std::vector<std::string> editor_command();

// Starts the editor on the file with an argument list (no shell), without
// waiting for it.  The child's process id, or -1 with *error set to the
// system's text.  Editors that have ended are reaped by the next call and
// by reap_editors().
int start_editor(const std::string& path, std::string* error);
void reap_editors();
