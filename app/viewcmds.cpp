#include "app/viewcmds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/carvercmd.h"
#include "app/editsummary.h"
#include "app/envfile.h"
#include "app/filesvc.h"
#include "app/undoneart.h"
#include "app/importcmd.h"
#include "app/mainframe_logic.h"
#include "app/mvapp.h"
#include "app/selectby.h"
#include "app/smalldlgs.h"
#include "app/startargs.h"
#include "app/viewlogic.h"
#include "app/viewsvc.h"
#include "commands/pedit.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "files/filekind.h"
#include "output/outcfg.h"
#include "output/plotcmd.h"
#include "output/plotsetup_dlg.h"
#include "output/userplot.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "text/textparamdlg.h"
#include "toolpath/cutparam_dlg.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/confirm.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/snapcmd.h"
#include "view/snapmark.h"
#include "view/view_hist.h"
#include "view/viewcfg.h"
#include "view/zoom.h"

namespace fs = std::filesystem;

int open_file_type, save_file_type, open_preview_on;  // import_file_type is a view setting
ViewSlot view_slots[VIEW_SLOT_COUNT];

namespace {

constexpr int kStrNoDrawingData = 2041;
constexpr int kStrUserBreak = 2008;
constexpr int kStrCannotOpen = 2021;
constexpr int kStrBadFormat = 2027;
constexpr int kStrArtUndoneAsk = 2099;
constexpr int kStrWriteError = 2025;
constexpr int kStrBackupNameTaken = 2996;
constexpr int kStrBackupFailed = 2997;
constexpr int kStrOldKeptAs = 2998;
constexpr int kStrSlotStorePrompt = 2766;
constexpr int kStrSlotCancelled = 2767;

// Pick masks of the property change: fill colour allows circles,
// polylines and instances; the others every type but 8.
constexpr int kMaskFillColor = 776;
constexpr int kMaskOther = 1919;

const SaveTypeInfo kSaveTypes[SAVE_TYPE_COUNT] = {
    {".CLF", ".BAK", 1}, {".WRD", ".WBK", 1}, {".CPF", ".CBK", 0}, {".WRD", ".WBK", 1}, {".AI", ".ABK", 0},
};
const SaveWriterFn kDefaultWriters[SAVE_TYPE_COUNT] = {save_clf_file, save_wrd_file, save_cpf_file,
                                                       save_wrd120_file, export_ai};
SaveWriterFn g_writers[SAVE_TYPE_COUNT];
ViewCmdDialogs g_dialogs;
bool g_installed;

void reset_view_cmds() {
    open_file_type = save_file_type = 0;
    open_preview_on = 1;
    for (ViewSlot& s : view_slots) s = ViewSlot{0, 0, 0, 0, 0};
    for (int i = 0; i < SAVE_TYPE_COUNT; ++i) g_writers[i] = kDefaultWriters[i];
    g_dialogs = ViewCmdDialogs{};
}
const bool registered_ = (reset_view_cmds(), register_reset(&reset_view_cmds));

// --- mode variants ------------------------------------------------------------------------
void on_mode(const ModeRow& r, int v, Dc* dc) {
    int& m = *r.var;
    const bool parent_runs = cur_cmd == r.parent;
    switch (r.kind) {
    case MODE_RESTART:
        if (parent_runs && v == m) return;
        m = v;
        start_menu_command(r.parent, dc);
        return;
    case MODE_POPUP:
        if (popup_mode_choice(r.parent, v, r.var, dc) == 2) start_menu_command(r.parent, dc);
        return;
    case MODE_SWITCH:
        // The running parent keeps its step and takes the variant (its own
        // id as the event tells it); else it starts in the variant.
        m = v;
        if (parent_runs)
            cmd_dispatch(r.parent, dc);
        else
            start_menu_command(r.parent, dc);
        break;
    case MODE_PROPERTY:
        if (parent_runs && v == m) break;
        if (parent_runs && popup_chosen == 1) {
            pick_type_mask = v == ID_EDIT_CHANGE_FILLCOLOR ? kMaskFillColor : kMaskOther;
            if (v == ID_EDIT_CHANGE_FILLCOLOR && change_mode != ID_EDIT_CHANGE_FILLCOLOR) pick_list_keep_types(&pick_list, kMaskFillColor, dc);
            change_mode = v;
            set_cmd_name_menu(356, v, 0);
            select_input(CMD_START, dc);
        } else {
            change_mode = v;
            start_menu_command(r.parent, dc);
        }
        break;
    case MODE_COPY:
        if (parent_runs && v == m) break;
        if (parent_runs && popup_chosen == 1 && cmd_step == 0) {
            copy_mode = v;
            set_cmd_name_menu(355, v, 0);
            select_input(CMD_START, dc);
        } else {
            copy_mode = v;
            start_menu_command(r.parent, dc);
        }
        break;
    default:
        break;
    }
    popup_chosen = 0;
}

// --- files -------------------------------------------------------------------------------------
bool exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

void remove_file(const std::string& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The save of the close question.
int save_for_close() { return file_save_cmd(ID_FILE_SAVE, nullptr); }

// The close question before a modified drawing is replaced: true to go on.
bool may_replace_drawing() {
    if (!drawing_modified) return true;
    return frame_close_query(main_title().c_str()) == 1;
}

int default_clear_dialog(int no_cut_paths, int* clear_drawing, int* clear_cuts) {
    CClearDlg dlg;
    dlg.no_cut_paths = no_cut_paths;
    if (dlg.exec() != QDialog::Accepted) return 0;
    *clear_drawing = dlg.clear_drawing;
    *clear_cuts = dlg.clear_cut_paths;
    return 1;
}

// --- handlers ---------------------------------------------------------------------------------------
void edit_clear_all(Dc* dc) {
    send_event(CMD_CANCEL, dc);
    int cd = 0, cc = 0;
    const int no_cuts = has_cut_moves() ? 0 : 1;
    auto dlg = g_dialogs.clear_dialog ? g_dialogs.clear_dialog : &default_clear_dialog;
    if (dlg(no_cuts, &cd, &cc) != 1) {
        cd = cc = 0;
    } else if (no_cuts) {
        cc = 0;  // the box is disabled: nothing to clear there
    }
    if (cd) new_drawing();
    if (cc) {
        free_cut_list(&cut_list);
        reset_cut_state();
    }
    const bool cuts_remain = has_cut_moves() != 0;
    if ((cd && cc) || (cd && !cuts_remain))
        view_host().post_command(ID_DISPLAY_ZOOMALL);
    else if (cd || cc)
        view_host().invalidate();
    clear_prompt();
    cur_cmd = 0;
    if (cd && cc) drawing_modified = 0;
}

void view_slot(int id, Dc*) {
    if (id == ID_VIEW_SLOT_STORE) {
        if (!slot_store_mode) {
            slot_store_mode = 1;
            view_host().capture_mouse(true);
            set_prompt_cs(kStrSlotStorePrompt);
        } else {
            slot_store_mode = 0;
            view_host().capture_mouse(false);
            set_prompt_cs(kStrSlotCancelled);
        }
        return;
    }
    ViewSlot& s = view_slots[id - ID_VIEW_SLOT_FIRST];
    if (slot_store_mode) {
        s = ViewSlot{view_left, view_bottom, view_right, view_top, 1};
    } else if (s.stored) {
        // The slot's window becomes the newest history entry; zoom previous shows it.
        const double l = view_left, b = view_bottom, r = view_right, t = view_top;
        view_left = s.left;
        view_bottom = s.bottom;
        view_right = s.right;
        view_top = s.top;
        push_view();
        view_left = l;
        view_bottom = b;
        view_right = r;
        view_top = t;
        view_host().post_command(ID_DISPLAY_ZOOMOUT);
    }
    slot_store_mode = 0;
    view_host().capture_mouse(false);
    set_prompt_cs(kStrSlotCancelled);
    clear_prompt();
}

void select_mode(int id, Dc* dc) {
    switch (id) {
    case ID_SELECT_ADD:
    case ID_SELECT_REMOVE:
        if (sel_window_ok) pick_add = id == ID_SELECT_ADD ? 1 : 0;
        break;
    case ID_SELECT_SINGLE:
        if (input_state == 7) {
            band_reset(dc);
            select_input(CMD_SELECT, dc);
        }
        break;
    case ID_SELECT_WINDOW:
        if (select_window_ok()) window_select_input(CMD_SELECT, dc);
        break;
    default:
        break;
    }
}

void select_by(int id, Dc* dc) {
    if (!(select_takes_window() || (id == ID_SELECT_LAST && !sel_window_ok))) return;
    bool marked = false;
    switch (id) {
    case ID_SELECT_BYCOLOR:
        marked = select_by_color(&draw_list) == 1;
        break;
    case ID_SELECT_BYLAYER:
        marked = select_by_layer(&draw_list) == 1;
        break;
    case ID_SELECT_ALL:
        marked = mark_all_pickable(&draw_list) > 0;
        break;
    case ID_SELECT_PREVIOUS:
        marked = sel_window_ok && mark_picks_from_sel_set(&draw_list) > 0;
        break;
    case ID_SELECT_LAST:
        marked = select_last_entity(&draw_list) == 1;
        break;
    case ID_SELECT_BYLTYPE:
        marked = select_by_ltype(&draw_list) == 1;
        break;
    case ID_SELECT_INVERT:
        invert_selection(&draw_list, dc);
        return;  // the marks are the selection itself: no further event
    default:
        break;
    }
    if (marked) cmd_dispatch(513, dc);
}

void pan(int id, Dc*) {
    const double r = cfg_scroll_ratio;
    const int w = static_cast<int>(view_host().client_width() * r);
    const int h = static_cast<int>(view_host().client_height() * r);
    const int dx[4] = {w, 0, -w, 0}, dy[4] = {0, h, 0, -h};
    view_host().scroll_by(dx[id - ID_VIEW_PAN_RIGHT], dy[id - ID_VIEW_PAN_RIGHT]);
}

bool fonts_ch_or_en() { return ch_font_catalog.GetCount() > 0 || en_font_catalog.GetCount() > 0; }
bool fonts_sym() { return sym_font_catalog.GetCount() > 0; }
bool selecting() { return cur_cmd != 0 && (input_state == 6 || input_state == 7); }

}  // namespace

// --- save types -----------------------------------------------------------------------------------

const SaveTypeInfo* save_type_info(int type) {
    return (type >= 0 && type < SAVE_TYPE_COUNT) ? &kSaveTypes[type] : nullptr;
}

void set_save_writer(int type, SaveWriterFn fn) {
    if (type >= 0 && type < SAVE_TYPE_COUNT) g_writers[type] = fn ? fn : kDefaultWriters[type];
}

namespace {

// Whether two files hold the same bytes (false when either cannot be read),
// compared a block at a time.
bool same_content(const std::string& a, const std::string& b) {
    std::FILE* fa = fopen_regular(a);
    std::FILE* fb = fa ? fopen_regular(b) : nullptr;
    bool same = fa && fb;
    std::vector<char> x(65536), y(65536);
    while (same) {
        const size_t n = std::fread(x.data(), 1, x.size(), fa);
        const size_t m = std::fread(y.data(), 1, y.size(), fb);
        same = n == m && std::memcmp(x.data(), y.data(), n) == 0 && !std::ferror(fa) && !std::ferror(fb);
        if (n < x.size()) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// Writes path through write() while its previous content becomes backup.
// The writers replace a file through a synced temporary file renamed over
// it, so the file exists whole at every instant; the previous content is
// copied beside it first (synced) and renamed to the backup only once the
// new file is complete.  A write that fails or is cut short leaves the old
// file and the old backup as they were.  Temporary files an earlier save
// left behind are removed first (only the program's own, of a save no
// longer running).  A file protected from writing is refused before
// anything is written.  The writer's result; -1 when the old
// file could not be kept (then nothing was written, or the old file is the
// drawing's file again, and a message says why).
template <class Write>
int write_keeping_backup(const char* path, const char* backup, Write write, void (*after)(const char*)) {
    // A file the operator protected from writing is not replaced: it
    // cannot be opened for writing, as the message says.
    if (is_write_protected(path)) {
        file_error(kStrCannotOpen, path);
        return -1;
    }
    remove_stray_temp_files(path);
    remove_stray_temp_files(backup);
    const bool existed = exists(path);
    std::string kept;
    if (existed) {
        // A folder of the backup's name can never take the previous file:
        // the save stops before anything is written, and says so.
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(backup, ec))) {
            file_error(kStrBackupNameTaken, backup);
            return -1;
        }
        const int k = keep_copy_beside(path, backup, kept);
        if (k != 0) {
            // Without the backup a failed write would lose the old file.
            // The message names the drawing the operator saves.
            file_error(k == -1 ? kStrCannotOpen : kStrWriteError, path);
            return -1;
        }
    }
    const int r = write();
    if (r == 0) {
        if (after) after(path);
        if (!kept.empty() && std::rename(kept.c_str(), backup) != 0) {
            // The previous file cannot become the backup (its name was
            // taken meanwhile, or the folder refuses the rename): it is
            // never dropped.  It becomes the drawing's file again and the
            // save counts as failed; should even that fail, the operator
            // is told the name it is kept under.
            if (std::rename(kept.c_str(), path) == 0) {
                file_error(kStrBackupFailed, backup);
                return -1;
            }
            file_error(kStrOldKeptAs, kept.c_str());
        }
        return 0;
    }
    if (!existed) {
        remove_file(path);  // no partial file where there was none
    } else if (!same_content(kept, path)) {
        std::rename(kept.c_str(), path);  // a writer that wrote in place: the old content returns
    } else {
        remove_file(kept);
    }
    return r;
}

void append_pending_remark(const char* path) { append_file_remark(path); }

}  // namespace

int save_as_type(int type, const char* path) {
    const SaveTypeInfo* info = save_type_info(type);
    if (!info || !path || !*path) return -1;
    char backup[260];
    copy_replace_ext(backup, path, info->backup_ext);
    const int r = write_keeping_backup(
        path, backup, [&] { return g_writers[type](path); }, info->clears_modified ? &append_pending_remark : nullptr);
    if (r == 0) {
        if (info->clears_modified) drawing_modified = 0;
        set_doc_file(path, type);
        reset_autosave_clock();
        return 0;
    }
    if (r == 3) error_id(kStrUserBreak);
    return r;
}

int file_save_cmd(int id, Dc* dc) {
    send_event(CMD_CANCEL, dc);
    cur_cmd = id;
    set_cmd_name();
    if (!has_editable(&draw_list) && !has_cut_moves()) {
        error_id(kStrNoDrawingData);
        cur_cmd = 0;
        return -1;
    }
    // Undo took back shapes an opened file brought (the read of a file is
    // one step): the file would be written without them.  Nothing is
    // written, and the backup of the last good file stays, unless the
    // operator says Yes.
    if (undone_art_lost()) {
        if (ask_yes_no(cmd_name, load_str(kStrArtUndoneAsk), 2) != 1) {
            cur_cmd = 0;
            return -1;
        }
    }
    const bool confirmed_loss = undone_art_lost();
    int r = -1;
    char temp[260] = "";
    const bool named = !doc_name.empty() && doc_name != kUntitled;
    // Save writes the drawing's own file in its own type; a drawing without
    // one (new, imported, restored) is saved as, so no other file is ever
    // replaced without the operator naming it.
    const bool own_file = !doc_path.empty() && save_type_info(doc_save_type);
    if (id == ID_FILE_SAVE && own_file) {
        const std::string path = doc_path;
        const int type = doc_save_type;
        if (kSaveTypes[type].clears_modified && exists(path)) {
            remark_temp_path(1, temp);
            extract_file_remark(path.c_str(), temp);
        }
        r = save_as_type(type, path.c_str());
        remark_temp_path(2, nullptr);
    } else {
        remark_temp_path(2, nullptr);
        std::string remark_of;
        if (own_file && kSaveTypes[doc_save_type].clears_modified) {
            remark_of = doc_path;
        } else if (named) {
            char wrd[260];
            work_path2(wrd, doc_name.c_str(), ".WRD");
            remark_of = wrd;
        }
        if (!remark_of.empty() && exists(remark_of) && find_file_remark(remark_of.c_str()) > 0) {
            remark_temp_path(1, temp);
            extract_file_remark(remark_of.c_str(), temp);
        }
        int type = own_file ? doc_save_type : save_file_type;
        std::string path = own_file ? doc_path : named ? doc_name : std::string();
        if (g_dialogs.ask_save_path && g_dialogs.ask_save_path(&type, &path) == 1 && !path.empty()) {
            save_file_type = type;
            r = save_as_type(type, path.c_str());
        }
        remark_temp_path(2, nullptr);
    }
    // The operator chose to keep the drawing as it is now.
    if (r == 0 && confirmed_loss) undone_art_forget();
    cur_cmd = 0;
    return r;
}

ViewCmdDialogs& view_cmd_dialogs() { return g_dialogs; }

// --- starting commands ------------------------------------------------------------------------

void start_menu_command(int id, Dc* dc) {
    start_command(id, dc);
    drawing_modified = 1;
}

// --- open and drop ------------------------------------------------------------------------------

namespace {

// Reads the file at path as what its bytes say it is (its name decides only
// where they cannot tell, the type the operator chose where neither can),
// as the Open command reads each type.  Every open repaints the view: a
// reader draws what it adds only as far as it has measured it, and a
// cut-path file replaces the drawing.  1 when the file was read and became
// the drawing's file; 0 otherwise (the reader has said why).
int open_file_path(int chosen, const std::string& path, Dc* dc) {
    if (!is_regular_file_path(path)) {
        file_error(kStrCannotOpen, path.c_str());
        return 0;
    }
    const int type = open_type_of_file(path, chosen);
    if (type < OPEN_TYPE_CLF || type > OPEN_TYPE_TEXT) {
        file_error(kStrBadFormat, path.c_str());
        return 0;
    }
    view_host().set_wait_cursor(true);
    int r = -1;
    int first_id = next_entity_id;
    switch (type) {
    case OPEN_TYPE_CLF:
        new_drawing();
        free_cut_list(&cut_list);
        first_id = next_entity_id;
        r = load_clf_file(path.c_str());
        if (r != 0) {
            free_cut_list(&cut_list);
            reset_cut_state();
        }
        if (!has_cut_moves()) reset_cut_state();
        view_host().post_command(ID_DISPLAY_ZOOMALL);
        break;
    case OPEN_TYPE_WRD:
        r = load_wrd_file(path.c_str(), dc);
        if (r == WRD_LOAD_DONE)
            r = 0;  // the drawing reader counts 1 as done
        else
            report_wrd_load_error(path.c_str(), r);
        break;
    case OPEN_TYPE_CPF:
        r = load_cpf_file(path.c_str(), dc);
        if (r > 0) r = 0;  // the older drawing reader counts 0 or more as done
        break;
    default:
        r = import_text_file(path.c_str(), dc);
        break;
    }
    line_types_after_load();
    view_host().set_wait_cursor(false);
    view_host().invalidate();
    if (r != 0) return 0;
    // A text read into the drawing is no file's artwork.
    if (type != OPEN_TYPE_TEXT) undone_art_opened(first_id, next_entity_id);
    // Only a loaded file names the drawing; else the next Save would
    // overwrite the good file with the partial drawing.
    recent_files.Add(path);
    recent_files.Save();
    set_doc_file(path.c_str(), save_type_of_opened(type, path.c_str()));
    return 1;
}

}  // namespace

int view_drop_files(const std::vector<std::string>& paths, Dc* dc) {
    if (paths.empty()) return 0;
    if (!may_replace_drawing()) return 0;
    send_event(CMD_CANCEL, dc);
    // Only the first file counts; it opens as the Open command opens it.
    cur_cmd = ID_FILE_OPEN;
    const int ok = open_file_path(-1, paths.front(), dc);
    cur_cmd = 0;
    return ok;
}

int file_open_cmd(Dc* dc) {
    send_event(CMD_CANCEL, dc);
    cur_cmd = ID_FILE_OPEN;
    int type = open_file_type;
    std::string path;
    if (!g_dialogs.ask_open_path || g_dialogs.ask_open_path(&type, &path) != 1) {
        cur_cmd = 0;
        return 0;
    }
    if (type >= 0 && type <= 3) open_file_type = type;
    int ok = 0;
    if (!path.empty() && may_replace_drawing()) ok = open_file_path(type >= 0 && type <= 3 ? type : -1, path, dc);
    cur_cmd = 0;
    return ok;
}

int file_dxf_out_cmd(Dc* dc) {
    if (!has_editable(&draw_list)) {
        error_id(kStrNoDrawingData);
        return -1;
    }
    send_event(CMD_CANCEL, dc);
    cur_cmd = ID_FILE_DXFOUT;
    std::string path = doc_name.empty() ? std::string() : doc_name + ".DXF";
    if (!g_dialogs.ask_dxf_path || g_dialogs.ask_dxf_path(&path) != 1 || path.empty()) {
        cur_cmd = 0;
        return -1;
    }
    char backup[260];
    copy_replace_ext(backup, path.c_str(), ".BAK");
    const int r = write_keeping_backup(
        path.c_str(), backup, [&] { return export_dxf(path.c_str(), &draw_list); }, nullptr);
    cur_cmd = 0;
    return r;
}

// --- routing ------------------------------------------------------------------------
// Each menu command the view serves has a row: how its handler runs (null:
// the caller routes it elsewhere) and when its item is enabled and checked
// (null: no update handler here; never checked).  Rows are ascending and
// do not overlap; an id between rows has neither.

namespace {

// How a menu item reaches its command.
void run_mode(int id, Dc* dc) { on_mode(*mode_row(id), id, dc); }

// File commands need the drawing-file services and their dialogs.
void run_file(int id, Dc* dc) {
    if (!file_command_available(id)) {
        error_id(kStrCannotOpen);
        return;
    }
    if (id == ID_FILE_OPEN) file_open_cmd(dc);
    if (id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS) file_save_cmd(id, dc);
    if (id == ID_FILE_DXFOUT) file_dxf_out_cmd(dc);
    if (id == ID_FILE_IMPORT) file_import_cmd(dc);
    if (id == ID_FILE_IMAGE) g_dialogs.open_image_window();
}

// A second click on the command that already runs is ignored.
void start_unless_running(int id, Dc* dc) {
    if (id != cur_cmd) start_menu_command(id, dc);
}
// A polyline edit chosen while another one runs past its first step
// switches in place on the same polyline; otherwise it starts afresh.  The
// join shares the menu but has a handler of its own.
void start_pline_edit_cmd(int id, Dc* dc) {
    if (id == cur_cmd) return;
    if (id == ID_PEDIT_JOIN || cmd_step <= 0 || cur_cmd < ID_PEDIT_LINE || cur_cmd > ID_PEDIT_LAST_OF_GROUP)
        start_menu_command(id, dc);
    else
        start_pline_edit(id, dc);
}
void start_from_menu(int id, Dc* dc) { start_menu_command(id, dc); }
// Commands that leave the drawing unmarked.
void start_unmarked(int id, Dc* dc) { start_command(id, dc); }
// The font-making commands start afresh without the idle selection's help.
void start_font_making(int id, Dc* dc) {
    send_event(CMD_CANCEL, dc);
    last_cmd = cur_cmd = id;
    cmd_dispatch(CMD_START, dc);
}
void run_clear_all(int, Dc* dc) { edit_clear_all(dc); }
// Undo and redo erase entities in the background colour, which also erases
// whatever they covered: the view is painted afresh after them.
void run_undo(int, Dc* dc) {
    send_event(CMD_CANCEL, dc);
    if (undo_last(dc) == 1) {
        undone_art_after_undo();
        view_host().invalidate();
    }
    cur_cmd = 0;
    last_cmd = 0;
}
void run_redo(int, Dc* dc) {
    send_event(CMD_CANCEL, dc);
    if (redo_last(dc) == 1) {
        undone_art_after_redo();
        view_host().invalidate();
    }
    cur_cmd = 0;
}
void run_redraw(int, Dc* dc) {
    send_event(CMD_CANCEL, dc);
    unselect_all(&draw_list);
    cur_cmd = 0;
    view_host().invalidate();
}
void run_status(int, Dc*) { show_system_status(); }
void run_osnap_settings(int, Dc* dc) {
    if (osnap_settings_cmd(dc) == 1 && cur_cmd != 0 && input_state != 0) {
        snap_mode = snap_default;
        if (snap_mode == 0) {
            snap_choice = 0;
            input_point(CMD_SNAP_CHOICE, dc);
        }
    }
}
void run_cancel(int, Dc* dc) { send_event(CMD_CANCEL, dc); }
void run_fill_mode(int, Dc* dc) {
    if (cur_cmd == 0) cmd_dispatch(CMD_CANCEL, dc);
    fill_display = 1 - fill_display;
    view_host().invalidate();
}
void run_mode_menu(int id, Dc*) { on_mode_menu_command(id); }
void run_osnap_choice(int id, Dc* dc) {
    if (cur_cmd != 0 && autosnap_on) {
        snap_choice = id - ID_OSNAP_NONE;
        input_point(CMD_SNAP_CHOICE, dc);
    }
}

// When an item is enabled.
const EditSummary& drawing() { return edit_summary(); }
bool always(int) { return true; }
bool editable(int) { return drawing().editable; }
bool has_insert(int) { return drawing().insert; }
bool has_pline(int) { return drawing().pline; }
bool has_closed(int) { return drawing().closed; }
bool explodable(int) { return drawing().insert || drawing().pline; }
bool clearable(int) { return drawing().unlocked || has_cut_moves(); }
bool ch_or_en_fonts(int) { return fonts_ch_or_en(); }
bool sym_fonts(int) { return fonts_sym(); }
bool ch_fonts(int) { return ch_font_catalog.GetCount() > 0; }
bool en_fonts(int) { return en_font_catalog.GetCount() > 0; }
bool en_fonts_editable(int) { return en_font_catalog.GetCount() > 0 && drawing().editable; }
bool reverse_ok(int id) { return id == ID_SHAPE_REVERSE_STRING ? drawing().insert : drawing().editable; }
bool can_undo_now(int) { return can_undo() != 0; }
bool can_redo_now(int) { return can_redo() != 0; }
bool sel_any(int) { return selecting(); }
bool sel_window(int) { return selecting() && sel_window_ok; }
bool sel_window_editable(int) { return selecting() && sel_window_ok && drawing().editable; }
bool sel_editable(int) { return selecting() && drawing().editable; }
bool sel_previous(int) { return selecting() && sel_window_ok && sel_set_count() > 0; }
// A command runs, or the idle picking holds entities.
bool something_to_cancel(int) { return cur_cmd != 0 || sel_count(&pick_list) > 0; }
bool font_settings_ok(int) { return !text_entry_mode; }
bool osnap_item_ok(int id) {
    const bool snap_popup = autosnap_on && id != ID_OSNAP_NONE;
    return !(snap_popup && (cur_cmd == 0 || selecting()));
}
bool suite_on(int) { return suite_mode != -1; }
bool slot_usable(int id) { return slot_store_mode || view_slots[id - ID_VIEW_SLOT_FIRST].stored; }

// When an item is checked.
bool is_mode(int id) {
    const ModeRow* m = mode_row(id);
    return m && *m->var == id;
}
bool single_checked(int) { return selecting() && input_state == 6; }
bool window_checked(int) { return selecting() && input_state == 7; }
bool add_remove_checked(int id) { return selecting() && pick_add == (id == ID_SELECT_ADD ? 1 : 0); }
bool osnap_checked(int id) {
    if (!autosnap_on || id == ID_OSNAP_NONE) return false;
    const uint32_t bits = (cur_cmd != 0 && input_state != 0) ? snap_mode : snap_default;
    return (bits >> (id - ID_OSNAP_NONE - 1)) & 1u;
}
bool fill_checked(int) { return fill_display == 1; }
bool slot_store_checked(int) { return slot_store_mode != 0; }

// The measure-media command runs with its id as the current command.
void run_check_paper(int id, Dc* dc) {
    if (!view_services().check_paper) return;
    const int saved = cur_cmd;
    cur_cmd = id;
    view_services().check_paper(dc);
    cur_cmd = saved;
}
// The quick plot commands are not interactive: the running command is
// cancelled, the job runs under the command's id, and nothing is left to
// repeat.
void run_quick_plot(int id, Dc* dc) {
    send_event(CMD_CANCEL, dc);
    cur_cmd = id;
    cmd_file_plot_quick(id == ID_FILE_PLOT_SPOOLER ? 1 : 0);
    last_cmd = 0;
    cur_cmd = 0;
}
// The plotter set-up runs its dialog at once.
void run_plotter_setup_cmd(int, Dc* dc) { plotter_param_dialog(dc); }
// The machine set-up runs its dialog at once.
void run_machine_setup(int, Dc* dc) { machine_setup_cmd(dc); }

// The cutting parameters (34526) and the tool table (34527).
void run_tool_settings(int id, Dc*) { tool_settings_cmd(id); }

// The text parameters (33707) and the dimension settings (34030) run their
// dialogs at once.
void run_text_params(int, Dc*) { cmd_text_params(); }
void run_dim_settings(int, Dc*) { cmd_dim_settings(); }

bool check_paper_ok(int) { return view_services().check_paper && measure_paper_available(); }

struct MenuRoute {
    int first, last;
    void (*run)(int id, Dc* dc);
    bool (*enabled)(int id);
    bool (*checked)(int id);
};

constexpr MenuRoute kRoutes[] = {
    {ID_FILE_OPEN, ID_FILE_DXFOUT, run_file, nullptr, nullptr},
    {ID_FILE_PLOT, ID_FILE_PLOT, start_unmarked, editable, nullptr},
    {ID_FILE_PLOT_QUICK, ID_FILE_PLOT_SPOOLER, run_quick_plot, editable, nullptr},
    {ID_FILE_IMAGE, ID_FILE_IMAGE, run_file, nullptr, nullptr},
    {ID_TEXT_DTEXT, ID_TEXT_ATEXT, start_unless_running, ch_or_en_fonts, nullptr},
    {ID_TEXT_SYMBOL, ID_TEXT_SYMBOL, start_unless_running, sym_fonts, nullptr},
    {ID_TEXT_HTEXT_LEFT, ID_TEXT_HTEXT_SPACE, run_mode, ch_or_en_fonts, is_mode},
    {ID_TEXT_VTEXT_TOP, ID_TEXT_VTEXT_SPACE, run_mode, ch_or_en_fonts, is_mode},
    {ID_TEXT_ATEXT_CENTER, ID_TEXT_ATEXT_SER_CCW, run_mode, ch_or_en_fonts, is_mode},
    {ID_TEXT_SYMBOL_SINGLE, ID_TEXT_SYMBOL_BOUND, run_mode, sym_fonts, is_mode},
    {ID_SHAPE_FONT, ID_SHAPE_MOVE_STRING, start_unless_running, has_insert, nullptr},
    {ID_SHAPE_CENTERING, ID_SHAPE_CENTERING, start_unless_running, editable, nullptr},
    {ID_SHAPE_SPOS, ID_SHAPE_VERT_ALIGN, start_unless_running, has_insert, nullptr},
    {ID_SHAPE_REVERSE, ID_SHAPE_REVERSE, start_unless_running, editable, nullptr},
    {ID_SHAPE_LAYOUT, ID_SHAPE_RESET, start_unless_running, has_insert, nullptr},
    {ID_SHAPE_SIZE_DEFINE, ID_SHAPE_SIZE_SEPARATE, run_mode, has_insert, is_mode},
    {ID_SHAPE_REVERSE_HOR, ID_SHAPE_REVERSE_STRING, run_mode, reverse_ok, is_mode},
    {ID_DRAW_POINT, ID_DRAW_BOUNDARY, start_unless_running, nullptr, nullptr},
    {ID_DRAW_ARC_3P, ID_DRAW_ARC_CONT, run_mode, always, is_mode},
    {ID_DRAW_CIRCLE_RAD, ID_DRAW_CIRCLE_TTT, run_mode, always, is_mode},
    {ID_DRAW_PLINE_LINE, ID_DRAW_PLINE_BEZIER4_CONT, run_mode, always, is_mode},
    {ID_EDIT_BREAK, ID_EDIT_CHANGE, start_unless_running, editable, nullptr},
    {ID_EDIT_CLEAR, ID_EDIT_CLEAR, run_clear_all, clearable, nullptr},
    {ID_EDIT_COPY, ID_EDIT_ERASE, start_unless_running, editable, nullptr},
    {ID_EDIT_EXPLODE, ID_EDIT_EXPLODE, start_unless_running, explodable, nullptr},
    {ID_EDIT_FILLET, ID_EDIT_ERASE_DUP, start_unless_running, editable, nullptr},
    // Linux counts as the NT family: the line-type property is offered.
    {ID_EDIT_CHANGE_LAYER, ID_EDIT_CHANGE_FILLCOLOR, run_mode, editable, is_mode},
    {ID_EDIT_COPY_SINGLE, ID_EDIT_COPY_POLAR, run_mode, editable, is_mode},
    {ID_EDIT_SCALE_SAME, ID_EDIT_SCALE_DWINDOW, run_mode, editable, is_mode},
    // The node edits need a polyline; the join makes polylines from any
    // editable entity.
    {ID_PEDIT_LINE, ID_PEDIT_JOIN - 1, start_pline_edit_cmd, has_pline, nullptr},
    {ID_PEDIT_JOIN, ID_PEDIT_JOIN, start_pline_edit_cmd, editable, nullptr},
    {ID_PEDIT_JOIN + 1, ID_PEDIT_STARTPT, start_pline_edit_cmd, has_pline, nullptr},
    {ID_PEDIT_CHAIN_ONE, ID_PEDIT_CHAIN_MANUAL, run_mode, editable, is_mode},
    {ID_EFFECT_DISTORTION, ID_EFFECT_DISTORTION, start_unless_running, editable, nullptr},
    {ID_EFFECT_WELD, ID_EFFECT_WELD, start_unless_running, has_closed, nullptr},
    {ID_EFFECT_BRIDGE_CUT, ID_EFFECT_WHITEBORDER, start_unless_running, always, nullptr},
    {ID_DISPLAY_REDRAW, ID_DISPLAY_REDRAW, run_redraw, nullptr, nullptr},
    {ID_DISPLAY_OBJECTLIST, ID_DISPLAY_OBJECTLIST, start_unmarked, editable, nullptr},
    {ID_DISPLAY_STATUS, ID_DISPLAY_STATUS, run_status, always, nullptr},
    {ID_VIEW_PAN_RIGHT, ID_VIEW_PAN_DOWN, pan, nullptr, nullptr},
    {ID_SELECT_SINGLE, ID_SELECT_SINGLE, select_mode, sel_any, single_checked},
    {ID_SELECT_WINDOW, ID_SELECT_WINDOW, select_mode, sel_window, window_checked},
    {ID_SELECT_BYCOLOR, ID_SELECT_ALL, select_by, sel_window_editable, nullptr},
    {ID_SELECT_ADD, ID_SELECT_REMOVE, select_mode, sel_any, add_remove_checked},
    {ID_SELECT_LAST, ID_SELECT_LAST, select_by, sel_editable, nullptr},
    {ID_SELECT_PREVIOUS, ID_SELECT_PREVIOUS, select_by, sel_previous, nullptr},
    {ID_SELECT_BYLTYPE, ID_SELECT_BYLTYPE, select_by, sel_window_editable, nullptr},
    {ID_SELECT_INVERT, ID_SELECT_INVERT, select_by, sel_window, nullptr},
    {ID_SET_OSNAPMODE, ID_SET_OSNAPMODE, run_osnap_settings, nullptr, nullptr},
    {ID_SET_CHECKPAPER, ID_SET_CHECKPAPER, run_check_paper, check_paper_ok, nullptr},
    {ID_SET_PLOTTER, ID_SET_PLOTTER, run_plotter_setup_cmd, always, nullptr},
    {ID_SET_WORD, ID_SET_WORD, run_text_params, font_settings_ok, nullptr},
    {ID_CANCEL_COMMAND, ID_CANCEL_COMMAND, run_cancel, something_to_cancel, nullptr},
    {ID_MFONT_CHP, ID_MFONT_CHP, start_font_making, ch_fonts, nullptr},
    {ID_MFONT_SYP, ID_MFONT_SYP, start_font_making, sym_fonts, nullptr},
    {ID_MFONT_ENP, ID_MFONT_ENP, start_font_making, en_fonts, nullptr},
    {ID_MFONT_KERN, ID_MFONT_KERN, start_font_making, en_fonts_editable, nullptr},
    {ID_MFONT_NEWFONT, ID_MFONT_NEWFONT, start_unmarked, nullptr, nullptr},
    {ID_MFONT_CHP_SINGLE, ID_MFONT_CHP_SINGLE, start_font_making, ch_fonts, nullptr},
    {ID_MFONT_ENP_SINGLE, ID_MFONT_ENP_SINGLE, start_font_making, en_fonts, nullptr},
    {ID_MFONT_SYP_SINGLE, ID_MFONT_SYP_SINGLE, start_font_making, sym_fonts, nullptr},
    {ID_PAINT_MODE, ID_PAINT_MODE, run_fill_mode, always, fill_checked},
    {ID_PAINT_COMBINE, ID_PAINT_REVERSE, start_from_menu, editable, nullptr},
    {ID_DIM_HORZ, ID_DIM_LEADER, start_from_menu, nullptr, nullptr},
    {ID_DIM_SET, ID_DIM_SET, run_dim_settings, always, nullptr},
    {ID_VIEW_SLOT_STORE, ID_VIEW_SLOT_STORE, view_slot, always, slot_store_checked},
    {ID_VIEW_SLOT_FIRST, ID_VIEW_SLOT_LAST, view_slot, slot_usable, nullptr},
    {ID_MVCUT_SINGLE, ID_MVCUT_3D, start_unless_running, editable, nullptr},
    {ID_MVCUT_3D + 1, ID_MVCUT_POST - 1, start_unless_running, nullptr, nullptr},
    {ID_MVCUT_POST, ID_MVCUT_POST, start_unless_running, always, nullptr},
    {ID_MVCUT_POST + 1, ID_MVCUT_BACK - 1, start_unless_running, nullptr, nullptr},
    {ID_MVCUT_BACK, ID_MVCUT_BACK, start_unless_running, always, nullptr},
    {ID_MVCUT_CLEAR, ID_MVCUT_SIMU3D, start_unless_running, nullptr, nullptr},
    {ID_MVCUT_SET_MORVANER, ID_MVCUT_SET_MORVANER, run_machine_setup, always, nullptr},
    {ID_MVCUT_SET_TOOL, ID_MVCUT_SET_TOOL_LIB, run_tool_settings, always, nullptr},
    {ID_MVCUT_SET_TOOL_LIB + 1, ID_MVCUT_LAST_OF_GROUP, start_unless_running, nullptr, nullptr},
    {ID_MODE_FIRST, ID_MODE_LAST, run_mode_menu, suite_on, nullptr},
    {ID_OSNAP_NONE, ID_OSNAP_LAST, run_osnap_choice, osnap_item_ok, osnap_checked},
    {ID_FILE_NEW, ID_FILE_NEW, nullptr, clearable, nullptr},
    {ID_FILE_PRINT, ID_FILE_PRINT, nullptr, editable, nullptr},
    {ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT_PREVIEW, nullptr, editable, nullptr},
    {ID_EDIT_UNDO, ID_EDIT_UNDO, run_undo, can_undo_now, nullptr},
    {ID_EDIT_REDO, ID_EDIT_REDO, run_redo, can_redo_now, nullptr},
};

constexpr bool routes_ascending() {
    for (const MenuRoute& r : kRoutes)
        if (r.first > r.last) return false;
    for (size_t i = 1; i < std::size(kRoutes); ++i)
        if (kRoutes[i].first <= kRoutes[i - 1].last) return false;
    return true;
}
static_assert(routes_ascending(), "the routing rows ascend without overlapping");

const MenuRoute* route_of(int id) {
    const MenuRoute* end = std::end(kRoutes);
    const MenuRoute* r = std::lower_bound(std::begin(kRoutes), end, id,
                                          [](const MenuRoute& row, int v) { return row.last < v; });
    return (r != end && r->first <= id) ? r : nullptr;
}

}  // namespace


void install_view_commands() {
    g_installed = true;
    view_services().snap_tip = [](Dc* dc) { snap_tip_show(dc); };
    // The close question offers to save only when the save command exists.
    set_save_drawing_fn(file_command_available(ID_FILE_SAVE) ? &save_for_close : nullptr);
}

int view_cmd_handle(int id, Dc* dc) {
    if (!g_installed) return 0;
    const MenuRoute* r = route_of(id);
    if (!r || !r->run) return 0;
    r->run(id, dc);
    return 1;
}

bool view_cmd_runs(int id) {
    if (!g_installed) return false;
    const MenuRoute* r = route_of(id);
    if (!r || !r->run) return false;
    // Starting a command of the dispatcher needs its handler; a mode
    // variant starts (or switches) its parent command.
    if (r->run == &start_unless_running || r->run == &start_from_menu || r->run == &start_unmarked ||
        r->run == &start_font_making || r->run == &start_pline_edit_cmd)
        return cmd_available(id) != 0;
    if (r->run == &run_mode) {
        const ModeRow* m = mode_row(id);
        return m && cmd_available(m->parent) != 0;
    }
    return true;
}

bool view_cmd_update(int id, bool* enabled, bool* checked) {
    const MenuRoute* r = route_of(id);
    if (!r || !r->enabled) return false;
    bool en = r->enabled(id);
    const bool ch = r->checked ? r->checked(id) : false;
    // A command without a registered handler cannot run, whatever the state;
    // nor can a mode item, which starts its command.
    const ModeRow* mode = mode_row(id);
    if (en && cmd_info(id) && !cmd_available(id)) en = false;
    if (en && mode && cmd_info(mode->parent) && !cmd_available(mode->parent)) en = false;
    if (enabled) *enabled = en;
    if (checked) *checked = ch;
    return true;
}
