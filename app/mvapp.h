// The application: start-up, the work of the first idle call, the autosave
// that runs in the idle loop, the recent-file list, the progress bar of the
// file writers and the program's version.
//
// The logic (autosave rule, idle tasks, recent files, version numbers,
// progress counting) is plain code over the program's globals with small
// seams for the clock, the autosave writer and the frame, so that it runs
// in tests without a window.  CMvApp (mvapp_qt.cpp) is the Qt side: it
// builds the frame and the view and drives the idle calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "view/cmdids.h"
#include "platform/usbprint.h"

class Dc;
class CMainFrame;
class QWidget;

// --- start-up and idle state -----------------------------------------------------
extern int startup_done;          // set by the first idle call
extern int autosave_last_minute;  // minute of the last autosave or clock reset
extern int autosave_idle_count;   // idle calls since the last check
extern int progress_count;        // steps of the running progress

// --- clock -----------------------------------------------------------------------
// The current time in whole minutes since 1970.  Tests install a fake clock;
// null restores the system clock.
// The translated string set "MV40RES.STR" of the working folder, when
// there is one, replaces the built-in texts it holds (menus, prompts and
// messages); without it the built-in texts stay.  True when a set loaded.
bool load_translated_texts();

using MinuteClock = int (*)();
void set_minute_clock(MinuteClock fn);
int minute_of_day();

// --- autosave -------------------------------------------------------------------
// The writer of the autosave file: the drawing with its cut paths in the
// CLF layout; 0 on success, anything else a failure.  Null (until the
// drawing-file module installs its CLF writer) leaves the autosave without
// a writer: the check still runs, nothing is written.
using AutosaveWriter = int (*)(const char* path);
void set_autosave_writer(AutosaveWriter fn);
AutosaveWriter autosave_writer();
// Where a failed autosave is reported (Big5 text).  Null: the prompt line of
// the status bar (append_prompt).
using StatusReportFn = void (*)(const char* big5);
void set_autosave_report(StatusReportFn fn);

// "####MV.CLF" in the program's working folder (program_dir).
std::string autosave_path();
// autosave_last_minute = now (when AutoSave is on), the idle count to 0.
void reset_autosave_clock();

enum AutosaveResult {
    AUTOSAVE_NONE = 0,      // counting, or nothing to do at this check
    AUTOSAVE_SAVED = 1,     // the drawing was written
    AUTOSAVE_FAILED = -1,   // the write failed; the previous file is back
};
// One idle call's share of the autosave: counts command-free idle calls and
// on the eleventh checks the rule (modified drawing, an entity outside
// "*SYS", more minutes than AutoSave since the last reset).  The previous
// autosave file is kept as ".BAK"; a failed write puts the previous file
// back, is reported once on the status bar (until a save succeeds again)
// and is retried at the next check, because the clock is not reset.
int autosave_tick();

// --- idle -----------------------------------------------------------------------------
// What the first idle call needs of the frame (null entries do nothing).
struct AppIdleHooks {
    void (*fill_font_combos)() = nullptr;     // the three font lists of the attribute bar
    void (*refresh_layer_combo)() = nullptr;  // refill the layer list (0x411 to the frame)
    void (*repaint_main_window)() = nullptr;
    void* view = nullptr;                      // handed to open_drawing_file
};
AppIdleHooks& app_idle_hooks();

// One idle call: the first-idle tasks once, then the autosave share (when
// AutoSave is on) and one compaction step of the pick list.  Returns 0.
int app_idle(long count);
// The first-idle tasks alone (the USB printing file, the font catalogues
// and lists, the start-up drawing, the layer list).
void first_idle_tasks();
// Opens the drawing named by the start-up arguments, else the autosave
// file when a "-LNAME:" title was given, else "MORVANE.WRD".  1 when a
// drawing was opened, 0 when none.
int open_startup_drawing();
// install_usbprint_inf restores the USB printing support file in the
// folder MORVANE_USBPRINT_DIR names (platform/usbprint.h).

// --- recent files ---------------------------------------------------------------------
constexpr int RECENT_FILE_MAX = 4;

// The recent-file list of the File menu, newest first, kept in the profile
// (section "Recent File List", keys "File1".."File4").
class RecentFileList {
public:
    void Load();
    void Save() const;
    // Puts the path first (an equal path, ignoring letter case, moves up).
    void Add(const std::string& path);
    void Remove(int index);
    int Count() const { return static_cast<int>(paths_.size()); }
    const std::string& At(int index) const { return paths_[index]; }
    void Clear() { paths_.clear(); }

private:
    std::vector<std::string> paths_;
};
extern RecentFileList recent_files;

// The recent-file command (57616..57631).  Returns 1 when the file was
// opened, 0 when nothing happened, -1 when the file does not exist (error
// 2023).  Before loading into a drawing that holds entities it asks
// whether to clear the drawing (2005): OK clears it and the cut paths,
// Cancel keeps both and the file is added to them.  Only a successful load
// moves the file to the top of the list.
int mru_open_file(int id, Dc* dc);

// --- progress ---------------------------------------------------------------------------
struct ProgressHooks {
    void (*show)(int lower, int upper, int step) = nullptr;  // the control over pane 0
    void (*step)() = nullptr;
    void (*hide)() = nullptr;
};
ProgressHooks& progress_hooks();
void progress_begin(int total);
int progress_step();
void progress_end();
int progress_total();

// --- version ------------------------------------------------------------------------------
// The packed version: major in bits 24-31, minor 16-23, the low byte of the
// build 8-15, the low byte of the private part 0-7, from the two words of a
// fixed file-version record.
uint32_t pack_file_version(uint32_t ms, uint32_t ls);
// The program file (folder null: the running program's own folder).  1 when
// it exists.
int program_exe_path(const char* folder, std::string& out);
// The packed version of a file; 1 on success.  Only the program itself
// carries a version record here.
int get_file_version(const char* file, uint32_t* out);
// A value of the file's version texts ("FileDescription" ...); 1 when a
// non-empty text was found.
int get_version_string(const char* file, const char* value, std::string& out);
// The same, keeping only the text between the first "(" and the next ")";
// 1 when the value exists.
int get_version_text(const char* file, const char* value, std::string& out);
// The About box's version line: "%d.%d.%02d (%s)".
std::string about_version_line();

// --- the application object ----------------------------------------------------------------
class CMvApp {
public:
    CMvApp();
    ~CMvApp();
    // Builds the frame and the view (the view loads the settings), sets the
    // title and starts the idle calls.  False ends the program.
    bool InitInstance(int argc, char** argv);
    // The framework's idle call.
    int OnIdle(long count);
    int ExitInstance();
    CMainFrame* frame() const { return frame_.get(); }
    // The About box (command 57664).
    static void OnAppAbout(QWidget* parent);
    // Shows the tip of the day when allowed (installed by the tip module).
    void ShowTipAtStartup();

private:
    std::unique_ptr<CMainFrame> frame_;
    std::vector<std::string> process_args_;
    bool in_idle_ = false;
};
extern CMvApp* the_app;
