// The application's logic: autosave, idle tasks, recent files, progress and
// version.  No Qt here; CMvApp lives in mvapp_qt.cpp.
#include "app/mvapp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/appcfg.h"
#include "app/envfile.h"
#include "app/filesvc.h"
#include "app/startargs.h"
#include "app/viewlogic.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/qt/profile.h"
#include "platform/reset.h"
#include "platform/strtab.h"
#include "text/textcfg.h"
#include "toolpath/cutpath.h"
#include "view/confirm.h"
#include "view/dispatch.h"

namespace fs = std::filesystem;

int startup_done;
int autosave_last_minute;
int autosave_idle_count;
int progress_count;
RecentFileList recent_files;

namespace {

constexpr int kAutosaveIdleCalls = 10;  // the check runs on the call after these
constexpr int kStrAutosave = 2006;      // "自動存檔"
constexpr int kStrAutosaveFailed = 2098;
constexpr int kStrClearAll = 2005;
constexpr int kStrFileMissing = 2023;

MinuteClock g_clock;
AutosaveWriter g_writer;
StatusReportFn g_report;
// Set by the first failed autosave and cleared by a successful one, so the retries in between stay
// silent.
bool g_failure_reported;
int g_progress_total;
AppIdleHooks g_idle_hooks;
ProgressHooks g_progress_hooks;

// The clock, writer, report function and hooks are left alone, so whatever was installed stays
// installed after a reset.
void reset_app_state() {
    startup_done = 0;
    autosave_last_minute = 0;
    autosave_idle_count = 0;
    progress_count = 0;
    g_progress_total = 0;
    g_failure_reported = false;
    recent_files.Clear();
}
const bool registered_ = register_reset(&reset_app_state);

bool readable(const std::string& path) {
    if (!is_regular_file_path(path)) return false;
    std::FILE* f = fopen_regular(path);
    if (f) std::fclose(f);
    return f != nullptr;
}

void report_status(const char* text) {
    if (g_report)
        g_report(text);
    else
        append_prompt(text);
}

// Writes the autosave file, keeping the previous one as ".BAK" and putting
// it back when the write fails.  0 on success.
int write_autosave(const std::string& path) {
    std::error_code ec;
    const bool had_previous = fs::exists(path, ec);
    char bak[260];
    copy_replace_ext(bak, path.c_str(), ".BAK");
    if (had_previous && backup_file(path.c_str()) != 1) {
        // Without a copy of the previous file a failed write could leave
        // nothing usable: do not touch it.
        return -1;
    }
    // Called without a null test; autosave_tick makes that test before it comes here.
    const int r = g_writer(path.c_str());
    if (r == 0) return 0;
    // A failed write may leave a partial file. The backup is copied over it, or, when there was no
    // previous file to restore, the partial file is removed.
    if (had_previous) {
        copy_file_atomic(bak, path);
    } else {
        fs::remove(path, ec);
    }
    return r == 0 ? -1 : r;
}

// std::equal reads as many characters of b as a has, so the sizes are compared first. The casts
// are needed because std::toupper is undefined for the negative values that bytes above 127 become
// where char is signed.
bool same_path_nocase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool load_translated_texts() { return load_string_set(find_file_ci(working_folder(), "MV40RES.STR")); }

// --- clock -------------------------------------------------------------------------

void set_minute_clock(MinuteClock fn) { g_clock = fn; }

int minute_of_day() {
    if (g_clock) return g_clock();
    return static_cast<int>(std::time(nullptr) / 60);
}

// --- autosave ----------------------------------------------------------------------

void set_autosave_writer(AutosaveWriter fn) { g_writer = fn; }
AutosaveWriter autosave_writer() { return g_writer; }
void set_autosave_report(StatusReportFn fn) { g_report = fn; }

std::string autosave_path() {
    char out[260];
    program_path(out, kAutosaveFile);
    return to_native_separators(out);
}

void reset_autosave_clock() {
    if (cfg_auto_save > 0) autosave_last_minute = minute_of_day();
    autosave_idle_count = 0;
}

// The early exits differ in what they reset: clearing the idle count alone lets the elapsed
// minutes go on adding up, while reset_autosave_clock also starts a new interval.
int autosave_tick() {
    if (cur_cmd != 0) {
        autosave_idle_count = 0;
        return AUTOSAVE_NONE;
    }
    if (++autosave_idle_count <= kAutosaveIdleCalls) return AUTOSAVE_NONE;
    // An unmodified drawing keeps moving the start of the interval forward, so the first change
    // gets close to the full interval before it is saved.
    if (!drawing_modified) {
        reset_autosave_clock();
        return AUTOSAVE_NONE;
    }
    const int now = minute_of_day();
    int elapsed = now - autosave_last_minute;
    // The system clock's count does not restart at midnight, so a smaller reading means the time
    // was set back: ten minutes back gives -10 + 1440 = 1430. For an installed clock that counts
    // from midnight, 1435 and then 5 gives 10.
    if (now < autosave_last_minute) elapsed += 1440;
    // The limit itself still waits: with cfg_auto_save at 5, an elapsed time of 5 returns here and
    // 6 goes on.
    if (elapsed <= cfg_auto_save) {
        autosave_idle_count = 0;
        return AUTOSAVE_NONE;
    }
    int result = AUTOSAVE_NONE;
    // Without user entities or an installed writer nothing is written, yet the check counts as
    // done: the clock restarts and the result is AUTOSAVE_NONE.
    if (drawing_has_user_entities() && g_writer) {
        load_str_into(cmd_name, sizeof cmd_name, kStrAutosave);
        if (write_autosave(autosave_path()) != 0) {
            // Reported once per run of failures; the clock stays, so the
            // next check tries again.
            if (!g_failure_reported) {
                g_failure_reported = true;
                report_status(load_str(kStrAutosaveFailed));
            }
            autosave_idle_count = 0;
            return AUTOSAVE_FAILED;
        }
        g_failure_reported = false;
        result = AUTOSAVE_SAVED;
    }
    reset_autosave_clock();
    return result;
}

// --- idle ----------------------------------------------------------------------------

AppIdleHooks& app_idle_hooks() { return g_idle_hooks; }

// A named drawing that fails to open does not end the search; the later sources are still tried.
// When the last one fails too, the function returns before the repaint.
int open_startup_drawing() {
    apply_workdir_arg();
    void* view = g_idle_hooks.view;
    bool opened = false;
    std::string drawing;
    // Temporary files of a save cut short by the end of the last run go.
    remove_stray_temp_files(autosave_path());
    // The second branch is an alternative to the first, not a fallback: when a drawing argument
    // fails to open, arg_list[1] is not tried.
    if (get_drawing_arg(drawing) == 1 && !drawing.empty()) {
        remove_stray_temp_files(to_native_separators(drawing));
        opened = open_drawing_file(to_native_separators(drawing).c_str(), view) > 0;
    } else if (arg_list.size() > 1 && readable(to_native_separators(arg_list[1]))) {
        remove_stray_temp_files(to_native_separators(arg_list[1]));
        opened = open_drawing_file(to_native_separators(arg_list[1]).c_str(), view) > 0;
    }
    if (!opened) {
        const std::string autosave = autosave_path();
        if (apply_title_arg() == 1 && readable(autosave) && open_drawing_file(autosave.c_str(), view) > 0) {
            apply_title_arg();
            opened = true;
        }
    }
    if (!opened) {
        const std::string wrd = resolve_path_ci(program_dir, "MORVANE.WRD");
        if (!readable(wrd) || open_drawing_file(wrd.c_str(), view) <= 0) return 0;
        set_title_doc("");
    }
    if (g_idle_hooks.repaint_main_window) g_idle_hooks.repaint_main_window();
    return 1;
}

// The order matters: the font catalogues are set up before the font lists are filled, and the
// layer list is refreshed after the drawing is opened so that it can show that drawing's layers.
void first_idle_tasks() {
    install_usbprint_inf("UsbPrint.iii", ".inf");
    init_font_catalogs(font_path_text.c_str());
    if (g_idle_hooks.fill_font_combos) g_idle_hooks.fill_font_combos();
    open_startup_drawing();
    if (g_idle_hooks.refresh_layer_combo) g_idle_hooks.refresh_layer_combo();
}

int app_idle(long) {
    if (!startup_done) {
        // Set before the tasks run: if one of them leads to another idle call, that call must find
        // the flag set or it would start the tasks again.
        startup_done = 1;
        first_idle_tasks();
    }
    if (cfg_auto_save > 0) autosave_tick();
    pick_list_compact_step();
    return 0;
}

// --- recent files -------------------------------------------------------------------------

void RecentFileList::Load() {
    paths_.clear();
    for (int i = 1; i <= RECENT_FILE_MAX; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "File%d", i);
        std::string p = profile_get_string("Recent File List", key);
        // Empty entries are skipped and later ones move up, so File1 and File3 alone load as
        // indices 0 and 1.
        if (!p.empty()) paths_.push_back(p);
    }
}

void RecentFileList::Save() const {
    for (int i = 1; i <= RECENT_FILE_MAX; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "File%d", i);
        // Unused keys are written as empty strings; otherwise a list that became shorter would
        // leave old paths behind for the next Load.
        profile_write_string("Recent File List", key, i <= Count() ? paths_[i - 1] : std::string());
    }
}

// Erasing an equal path before the insert prevents duplicates: A, B, C, D plus c becomes c, A, B,
// D, with the new spelling. path must not refer to an element of this list, because the erase
// would change it before it is inserted.
void RecentFileList::Add(const std::string& path) {
    if (path.empty()) return;
    auto it = std::find_if(paths_.begin(), paths_.end(), [&](const std::string& p) { return same_path_nocase(p, path); });
    if (it != paths_.end()) paths_.erase(it);
    paths_.insert(paths_.begin(), path);
    if (Count() > RECENT_FILE_MAX) paths_.resize(RECENT_FILE_MAX);
}

void RecentFileList::Remove(int index) {
    if (index >= 0 && index < Count()) paths_.erase(paths_.begin() + index);
}

int mru_open_file(int id, Dc* dc) {
    const int index = id - ID_FILE_MRU_FIRST;
    if (index < 0 || index >= recent_files.Count()) return 0;
    // A copy, because At returns a reference into the list and Add below erases and moves its
    // elements.
    const std::string path = recent_files.At(index);
    if (!readable(path)) {
        file_error(kStrFileMissing, path.c_str());
        return -1;
    }
    // Stays true when there were no user entities or the user agreed to clear them, so that old
    // cut paths are not carried into the newly loaded drawing.
    bool clear_cuts = true;
    if (drawing_has_user_entities()) {
        if (ask_ok_cancel(main_title().c_str(), load_str(kStrClearAll), 2) == 1)
            new_drawing();
        else
            clear_cuts = false;  // keep the drawing and its cut paths; the file is added
    }
    if (clear_cuts) {
        free_cut_list(&cut_list);
        reset_cut_state();
    }
    send_event(CMD_CANCEL, dc);
    const int r = open_drawing_file(path.c_str(), g_idle_hooks.view);
    if (r > 0) {
        recent_files.Add(path);
        recent_files.Save();
    }
    if (g_idle_hooks.repaint_main_window) g_idle_hooks.repaint_main_window();
    return r > 0 ? 1 : 0;
}

// --- progress ------------------------------------------------------------------------------

ProgressHooks& progress_hooks() { return g_progress_hooks; }

void progress_begin(int total) {
    progress_count = 0;
    g_progress_total = total;
    if (g_progress_hooks.show) g_progress_hooks.show(0, total, 1);
}

// The last step is counted but not passed on: with a total of 3, calls 1 and 2 reach the hook and
// call 3 does not. After progress_end the total is 0, so a late call reaches no hook.
int progress_step() {
    ++progress_count;
    if (progress_count < g_progress_total && g_progress_hooks.step) g_progress_hooks.step();
    return 0;
}

void progress_end() {
    if (g_progress_hooks.hide) g_progress_hooks.hide();
    g_progress_total = 0;
}

int progress_total() { return g_progress_total; }

// --- version ----------------------------------------------------------------------------------

namespace {

// The program's own version record: 4.0, build 1.
constexpr uint32_t kVersionMs = (4u << 16) | 0u;
constexpr uint32_t kVersionLs = (1u << 16) | 0u;
constexpr const char* kFileDescription = "Morvane (" __DATE__ ")";

std::string self_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

// fs::equivalent compares the files themselves, not the spelling, so another path to the program
// matches too. An error, such as a missing file, gives false.
bool is_self(const char* file) {
    if (!file || !*file) return false;
    std::error_code ec;
    const std::string self = self_path();
    return !self.empty() && fs::equivalent(file, self, ec);
}

}  // namespace

// Each 16-bit half is cut to its low byte. The program's own record, 4.0 build 1, packs to
// 0x04000100.
uint32_t pack_file_version(uint32_t ms, uint32_t ls) {
    const uint32_t major = (ms >> 16) & 0xFF;
    const uint32_t minor = ms & 0xFF;
    const uint32_t build = (ls >> 16) & 0xFF;
    const uint32_t priv = ls & 0xFF;
    return (major << 24) | (minor << 16) | (build << 8) | priv;
}

// folder replaces the directory and the program's file name is kept. out is set even when no file
// exists there, but stays untouched when the program's own path is unknown.
int program_exe_path(const char* folder, std::string& out) {
    const std::string self = self_path();
    if (self.empty()) return 0;
    fs::path p(self);
    if (folder && *folder) p = fs::path(to_native_separators(folder)) / p.filename();
    out = p.string();
    std::error_code ec;
    return fs::exists(p, ec) ? 1 : 0;
}

int get_file_version(const char* file, uint32_t* out) {
    if (!is_self(file)) return 0;
    if (out) *out = pack_file_version(kVersionMs, kVersionLs);
    return 1;
}

int get_version_string(const char* file, const char* value, std::string& out) {
    out.clear();
    if (!is_self(file) || !value) return 0;
    if (std::string(value) == "FileDescription") out = kFileDescription;
    return out.empty() ? 0 : 1;
}

int get_version_text(const char* file, const char* value, std::string& out) {
    std::string text;
    const int found = get_version_string(file, value, text);
    out.clear();
    size_t open = text.find('(');
    if (open != std::string::npos) {
        size_t close = text.find(')', open + 1);
        if (close != std::string::npos) out = text.substr(open + 1, close - open - 1);
    }
    return found;
}

// The packed value 0x04000100 prints as 4.0.01, followed by the bracketed part of
// kFileDescription. If the program file cannot be identified, v stays 0 and text empty, and the
// line reads 0.0.00 ().
std::string about_version_line() {
    std::string exe;
    if (!program_exe_path(nullptr, exe)) program_exe_path(program_dir, exe);
    uint32_t v = 0;
    std::string text;
    if (!exe.empty()) {
        get_file_version(exe.c_str(), &v);
        get_version_text(exe.c_str(), "FileDescription", text);
    }
    char ver[32];
    std::snprintf(ver, sizeof ver, "%d.%d.%02d", static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
                  static_cast<int>((v >> 8) & 0xFF));
    return std::string(ver) + " (" + text + ")";
}
