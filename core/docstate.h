// The state of the document the program works on: its change flag, its
// name in the window title, and the test every save question starts from
// (does the drawing hold anything of the operator's?).
//
// The drawing itself lives in the global lists of the drawing model; this is
// only what the window title, the autosave and the close question need.
#pragma once

#include <string>

// 1 when the drawing changed since it was loaded or saved.  Set when a
// drawing command starts from the menu; cleared by a new drawing and by a
// successful save.
extern int drawing_modified;
// The document name shown in the title: the file name without folder and
// extension as the file system names it (it names the files saved under
// it), "UNTITLE" when none.
extern std::string doc_name;
// The file the drawing was opened from or last saved as, and the save type
// it is written in (0 CLF, 1 WRD, 2 CPF, 3 older WRD, 4 AI): Save writes
// there and nowhere else.  Empty and -1 when the drawing has no such file
// (a new drawing, an import, the autosave restored, a name handed over by
// another program): Save then asks with the Save As dialog.
extern std::string doc_path;
extern int doc_save_type;
// 1 while the important parameters (the machine set-up) are locked; 1 at
// every start, the work-environment dialog changes it.
extern int params_locked;
// The application's title, the first part of the window title (Big5).
extern std::string app_title;

constexpr const char* kUntitled = "UNTITLE";
constexpr const char* kAutosaveFile = "####MV.CLF";

// doc_name from a path: "UNTITLE" for an empty path and for the autosave
// file "####MV.CLF" (compared without letter case), else the path's file
// name without folder and extension.  Then the window title becomes
// "<app_title> - <doc_name>".  The drawing has no own file afterwards
// (doc_path empty): only set_doc_file gives it one.
void set_title_doc(const char* path);
// The drawing's own file: set_title_doc(path), then doc_path and
// doc_save_type become path and save_type (the autosave file gives no own
// file).
void set_doc_file(const char* path, int save_type);
// "<app_title> - <doc_name>" in Big5.
std::string main_title();

// Receives every new window title (Big5); the main frame installs it.
using TitleSink = void (*)(const std::string& big5_title);
void set_title_sink(TitleSink fn);

// 1 when draw_list holds an entity that is not on the system layer "*SYS".
int drawing_has_user_entities();
