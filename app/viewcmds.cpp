#include "app/viewcmds.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/editsummary.h"
#include "core/docstate.h"
#include "app/envfile.h"
#include "app/filesvc.h"
#include "app/mainframe_logic.h"
#include "app/mvapp.h"
#include "app/selectby.h"
#include "app/smalldlgs.h"
#include "app/startargs.h"
#include "app/viewlogic.h"
#include "app/viewsvc.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "text/fontcat.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/pick.h"
#include "view/render.h"
#include "view/snapmark.h"
#include "view/snapcmd.h"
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

bool in(int id, int a, int b) { return id >= a && id <= b; }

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

bool rename_file(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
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
        break;  // 33614-33619 have no service here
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

int save_as_type(int type, const char* path) {
    const SaveTypeInfo* info = save_type_info(type);
    if (!info || !path || !*path) return -1;
    char backup[260];
    copy_replace_ext(backup, path, info->backup_ext);
    bool backed = false;
    if (exists(path)) {
        remove_file(backup);
        if (!rename_file(path, backup)) {
            // Without the backup a failed write would lose the old file.
            file_error(kStrCannotOpen, path);
            return -1;
        }
        backed = true;
    }
    const int r = g_writers[type](path);
    if (r == 0) {
        if (info->clears_modified) {
            append_file_remark(path);
            drawing_modified = 0;
        }
        set_title_doc(path);
        reset_autosave_clock();
        return 0;
    }
    if (r == 3)
        error_id(kStrUserBreak);
    else if (r == FILESVC_UNAVAILABLE)
        file_error(kStrCannotOpen, path);  // the stand-in writer says nothing of its own
    remove_file(path);
    if (backed) rename_file(backup, path);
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
    int r = -1;
    char temp[260] = "";
    const bool named = !doc_name.empty() && doc_name != kUntitled;
    if (id == ID_FILE_SAVE && named) {
        char path[260];
        work_path2(path, doc_name.c_str(), save_type_info(save_file_type) ? kSaveTypes[save_file_type].ext : ".CLF");
        if ((save_file_type == 0 || save_file_type == 1) && exists(path)) {
            remark_temp_path(1, temp);
            extract_file_remark(path, temp);
        }
        r = save_as_type(save_file_type, path);
        remark_temp_path(2, nullptr);
    } else {
        remark_temp_path(2, nullptr);
        if (named) {
            char wrd[260];
            work_path2(wrd, doc_name.c_str(), ".WRD");
            if (exists(wrd) && find_file_remark(wrd) > 0) {
                remark_temp_path(1, temp);
                extract_file_remark(wrd, temp);
            }
        }
        int type = save_file_type;
        std::string path = named ? doc_name : std::string();
        if (g_dialogs.ask_save_path && g_dialogs.ask_save_path(&type, &path) == 1 && !path.empty()) {
            save_file_type = type;
            r = save_as_type(type, path.c_str());
        }
        remark_temp_path(2, nullptr);
    }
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

int view_drop_files(const std::vector<std::string>& paths, Dc* dc) {
    if (paths.empty()) return 0;
    if (!may_replace_drawing()) return 0;
    send_event(CMD_CANCEL, dc);
    const int r = open_drawing_file(paths.front().c_str(), app_idle_hooks().view);
    if (r <= 0 && !file_command_available(ID_FILE_OPEN)) file_error(kStrCannotOpen, paths.front().c_str());
    return r > 0 ? r : 0;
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
    if (!path.empty() && may_replace_drawing()) {
        view_host().set_wait_cursor(true);
        int r = -1;
        switch (open_file_type) {
        case 0:
            new_drawing();
            free_cut_list(&cut_list);
            r = load_clf_file(path.c_str());
            if (r != 0) {
                free_cut_list(&cut_list);
                reset_cut_state();
            }
            if (!has_cut_moves()) reset_cut_state();
            view_host().post_command(ID_DISPLAY_ZOOMALL);
            break;
        case 1:
            r = load_wrd_file(path.c_str(), dc);
            break;
        case 2:
            r = load_cpf_file(path.c_str(), dc);
            break;
        default:
            r = import_text_file(path.c_str(), dc);
            break;
        }
        view_host().set_wait_cursor(false);
        if (r == 0) {
            // Only a loaded file names the drawing; else the next Save would
            // overwrite the good file with the partial drawing.
            recent_files.Add(path);
            recent_files.Save();
            set_title_doc(path.c_str());
            ok = 1;
        } else if (r == FILESVC_UNAVAILABLE) {
            file_error(kStrCannotOpen, path.c_str());
        }
    }
    cur_cmd = 0;
    return ok;
}

// --- routing ----------------------------------------------------------------------------------------

void install_view_commands() {
    g_installed = true;
    view_services().snap_tip = [](Dc* dc) { snap_tip_show(dc); };
    // The close question offers to save only when the save command exists.
    set_save_drawing_fn(file_command_available(ID_FILE_SAVE) ? &save_for_close : nullptr);
}

int view_cmd_handle(int id, Dc* dc) {
    if (!g_installed) return 0;
    if (const ModeRow* r = mode_row(id)) {
        on_mode(*r, id, dc);
        return 1;
    }
    // File commands need the drawing-file services.
    if (id == ID_FILE_OPEN || id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS || id == ID_FILE_IMPORT || id == ID_FILE_DXFOUT) {
        if (!file_command_available(id)) {
            error_id(kStrCannotOpen);
            return 1;
        }
        if (id == ID_FILE_OPEN) file_open_cmd(dc);
        if (id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS) file_save_cmd(id, dc);
        return 1;  // import and DXF out arrive with their services
    }
    if (id == ID_PEDIT_JOIN) {
        if (cur_cmd != ID_PEDIT_JOIN) start_menu_command(id, dc);
        return 1;
    }
    if (in(id, ID_PEDIT_LINE, ID_PEDIT_STARTPT)) {
        if (id == cur_cmd) return 1;
        // A polyline edit past its first step switches in place once the
        // editing commands offer it; until then it restarts.
        start_command(id, dc);
        drawing_modified = 1;
        return 1;
    }
    if (in(id, ID_TEXT_DTEXT, ID_TEXT_SYMBOL) || in(id, ID_SHAPE_FONT, ID_SHAPE_RESET) || in(id, ID_DRAW_POINT, ID_DRAW_BOUNDARY) || in(id, ID_EDIT_BREAK, ID_EDIT_ERASE_DUP) ||
        in(id, ID_EFFECT_DISTORTION, ID_EFFECT_WHITEBORDER) || in(id, ID_MVCUT_SINGLE, ID_MVCUT_LAST_OF_GROUP)) {
        if (id == ID_EDIT_CLEAR) {
            edit_clear_all(dc);
            return 1;
        }
        if (in(id, ID_MVCUT_SET_MORVANER, ID_MVCUT_SET_TOOL_LIB)) return 0;  // settings dialogs of the toolpath side
        if (id != cur_cmd) start_menu_command(id, dc);
        return 1;
    }
    if (in(id, ID_DIM_HORZ, ID_DIM_LEADER) || in(id, ID_PAINT_COMBINE, ID_PAINT_REVERSE)) {
        start_menu_command(id, dc);
        return 1;
    }
    if (id == ID_FILE_PLOT || id == ID_DISPLAY_OBJECTLIST || id == ID_MFONT_NEWFONT) {
        start_command(id, dc);
        return 1;
    }
    if (in(id, ID_MFONT_CHP, ID_MFONT_KERN) || in(id, ID_MFONT_CHP_SINGLE, ID_MFONT_SYP_SINGLE)) {
        send_event(CMD_CANCEL, dc);
        last_cmd = cur_cmd = id;
        cmd_dispatch(CMD_START, dc);
        return 1;
    }
    switch (id) {
    // Undo and redo erase entities in the background colour, which also
    // erases whatever they covered: the view is painted afresh after them.
    case ID_EDIT_UNDO:
        send_event(CMD_CANCEL, dc);
        if (undo_last(dc) == 1) view_host().invalidate();
        cur_cmd = 0;
        last_cmd = 0;
        return 1;
    case ID_EDIT_REDO:
        send_event(CMD_CANCEL, dc);
        if (redo_last(dc) == 1) view_host().invalidate();
        cur_cmd = 0;
        return 1;
    case ID_DISPLAY_REDRAW:
        send_event(CMD_CANCEL, dc);
        unselect_all(&draw_list);
        cur_cmd = 0;
        view_host().invalidate();
        return 1;
    case ID_DISPLAY_STATUS:
        show_system_status();
        return 1;
    case ID_SET_OSNAPMODE:
        if (osnap_settings_cmd(dc) == 1 && cur_cmd != 0 && input_state != 0) {
            snap_mode = snap_default;
            if (snap_mode == 0) {
                snap_choice = 0;
                input_point(CMD_SNAP_CHOICE, dc);
            }
        }
        return 1;
    case ID_CANCEL_COMMAND:
        send_event(CMD_CANCEL, dc);
        return 1;
    case ID_PAINT_MODE:
        if (cur_cmd == 0) cmd_dispatch(CMD_CANCEL, dc);
        fill_display = 1 - fill_display;
        view_host().invalidate();
        return 1;
    default:
        break;
    }
    if (in(id, ID_SELECT_SINGLE, ID_SELECT_WINDOW) || in(id, ID_SELECT_ADD, ID_SELECT_REMOVE)) {
        select_mode(id, dc);
        return 1;
    }
    if (in(id, ID_SELECT_BYCOLOR, ID_SELECT_ALL) || in(id, ID_SELECT_LAST, ID_SELECT_OTHER_LAST)) {
        select_by(id, dc);
        return 1;
    }
    if (in(id, ID_VIEW_SLOT_STORE, ID_VIEW_SLOT_LAST)) {
        view_slot(id, dc);
        return 1;
    }
    if (in(id, ID_VIEW_PAN_RIGHT, ID_VIEW_PAN_DOWN)) {
        pan(id, dc);
        return 1;
    }
    if (in(id, ID_MODE_FIRST, ID_MODE_LAST)) {
        on_mode_menu_command(id);
        return 1;
    }
    if (in(id, ID_OSNAP_NONE, ID_OSNAP_LAST)) {
        if (cur_cmd != 0 && autosnap_on) {
            snap_choice = id - ID_OSNAP_NONE;
            input_point(CMD_SNAP_CHOICE, dc);
        }
        return 1;
    }
    return 0;
}

bool view_cmd_update(int id, bool* enabled, bool* checked) {
    bool en = false, ch = false;
    const ModeRow* mode = mode_row(id);
    const bool is_mode = mode && *mode->var == id;
    const EditSummary& drawing = edit_summary();
    const bool editable = drawing.editable;
    const bool sel = selecting();
    if (in(id, ID_TEXT_HTEXT_LEFT, ID_TEXT_HTEXT_SPACE) || in(id, ID_TEXT_VTEXT_TOP, ID_TEXT_VTEXT_SPACE) || in(id, ID_TEXT_ATEXT_CENTER, ID_TEXT_ATEXT_SER_CCW)) {
        en = fonts_ch_or_en();
        ch = is_mode;
    } else if (in(id, ID_TEXT_SYMBOL_SINGLE, ID_TEXT_SYMBOL_BOUND)) {
        en = fonts_sym();
        ch = is_mode;
    } else if (in(id, ID_TEXT_DTEXT, ID_TEXT_ATEXT)) {
        en = fonts_ch_or_en();
    } else if (id == ID_TEXT_SYMBOL || id == ID_MFONT_SYP || id == ID_MFONT_SYP_SINGLE) {
        en = fonts_sym();
    } else if (id == ID_MFONT_CHP || id == ID_MFONT_CHP_SINGLE) {
        en = ch_font_catalog.GetCount() > 0;
    } else if (id == ID_MFONT_ENP || id == ID_MFONT_ENP_SINGLE) {
        en = en_font_catalog.GetCount() > 0;
    } else if (id == ID_MFONT_KERN) {
        en = en_font_catalog.GetCount() > 0 && editable;
    } else if (in(id, ID_SHAPE_SIZE_DEFINE, ID_SHAPE_SIZE_SEPARATE)) {
        en = drawing.insert;
        ch = is_mode;
    } else if (in(id, ID_SHAPE_REVERSE_HOR, ID_SHAPE_REVERSE_STRING)) {
        en = id == ID_SHAPE_REVERSE_STRING ? drawing.insert : editable;
        ch = is_mode;
    } else if (in(id, ID_DRAW_ARC_3P, ID_DRAW_ARC_CONT) || in(id, ID_DRAW_CIRCLE_RAD, ID_DRAW_CIRCLE_TTT) || in(id, ID_DRAW_PLINE_LINE, ID_DRAW_PLINE_BEZIER4_CONT)) {
        en = true;
        ch = is_mode;
    } else if (in(id, ID_EDIT_CHANGE_LAYER, ID_EDIT_CHANGE_FILLCOLOR) || in(id, ID_EDIT_COPY_SINGLE, ID_EDIT_COPY_POLAR) || in(id, ID_EDIT_SCALE_SAME, ID_EDIT_SCALE_DWINDOW) || in(id, ID_PEDIT_CHAIN_ONE, ID_PEDIT_CHAIN_MANUAL)) {
        // Linux counts as the NT family: the line-type property is offered.
        en = editable;
        ch = is_mode;
    } else if (id == ID_EDIT_UNDO) {
        en = can_undo() != 0;
    } else if (id == ID_EDIT_REDO) {
        en = can_redo() != 0;
    } else if (id == ID_SELECT_SINGLE) {
        en = sel;
        ch = sel && input_state == 6;
    } else if (id == ID_SELECT_WINDOW) {
        en = sel && sel_window_ok;
        ch = sel && input_state == 7;
    } else if (id == ID_SELECT_ADD || id == ID_SELECT_REMOVE) {
        en = sel;
        ch = sel && pick_add == (id == ID_SELECT_ADD ? 1 : 0);
    } else if (in(id, ID_SELECT_BYCOLOR, ID_SELECT_ALL) || id == ID_SELECT_BYLTYPE) {
        en = sel && sel_window_ok && editable;
    } else if (id == ID_SELECT_LAST) {
        en = sel && editable;
    } else if (id == ID_SELECT_PREVIOUS) {
        en = sel && sel_window_ok && sel_set_count() > 0;
    } else if (id == ID_SELECT_INVERT) {
        en = sel && sel_window_ok;
    } else if (in(id, ID_SELECT_OTHER_FIRST, ID_SELECT_OTHER_LAST)) {
        en = cur_cmd != 0;
    } else if (id == ID_SET_WORD) {
        en = !text_entry_mode && cmd_available(id);
    } else if (in(id, ID_OSNAP_NONE, ID_OSNAP_LAST)) {
        const bool snap_popup = autosnap_on && id != ID_OSNAP_NONE;
        en = !(snap_popup && (cur_cmd == 0 || sel));
        if (snap_popup) {
            const uint32_t bits = (cur_cmd != 0 && input_state != 0) ? snap_mode : snap_default;
            ch = (bits >> (id - ID_OSNAP_NONE - 1)) & 1u;
        }
    } else if (in(id, ID_MODE_FIRST, ID_MODE_LAST)) {
        en = suite_mode != -1;
    } else if (id == ID_FILE_PLOT_QUICK || id == ID_FILE_PLOT_SPOOLER) {
        en = false;  // quick and spooled plotting: no route to a plotter yet
    } else if (id == ID_FILE_PLOT || id == ID_FILE_PRINT || id == ID_FILE_PRINT_PREVIEW || id == ID_SHAPE_CENTERING ||
               id == ID_SHAPE_REVERSE || in(id, ID_EDIT_BREAK, ID_EDIT_CHANGE) || in(id, ID_EDIT_COPY, ID_EDIT_ERASE) || in(id, ID_EDIT_FILLET, ID_EDIT_ERASE_DUP) || id == ID_EFFECT_DISTORTION ||
               id == ID_DISPLAY_OBJECTLIST || in(id, ID_PAINT_COMBINE, ID_PAINT_REVERSE) || in(id, ID_MVCUT_SINGLE, ID_MVCUT_3D)) {
        en = editable;
    } else if (in(id, ID_PEDIT_LINE, ID_PEDIT_STARTPT)) {
        en = drawing.pline;
    } else if (in(id, ID_SHAPE_FONT, ID_SHAPE_RESET)) {
        en = drawing.insert;
    } else if (id == ID_EFFECT_WELD) {
        en = drawing.closed;
    } else if (id == ID_EDIT_EXPLODE) {
        en = drawing.insert || drawing.pline;
    } else if (id == ID_FILE_NEW || id == ID_EDIT_CLEAR) {
        en = drawing.unlocked || has_cut_moves();
    } else if (id == ID_PAINT_MODE) {
        en = true;
        ch = fill_display == 1;
    } else if (in(id, ID_EFFECT_BRIDGE_CUT, ID_EFFECT_WHITEBORDER) || id == ID_MVCUT_POST || id == ID_MVCUT_BACK) {
        en = true;
    } else if (id == ID_VIEW_SLOT_STORE) {
        en = true;
        ch = slot_store_mode != 0;
    } else if (in(id, ID_VIEW_SLOT_FIRST, ID_VIEW_SLOT_LAST)) {
        en = slot_store_mode || view_slots[id - ID_VIEW_SLOT_FIRST].stored;
    } else {
        return false;
    }
    // A command without a registered handler cannot run, whatever the state;
    // nor can a mode item, which starts its command.
    if (en && cmd_info(id) && !cmd_available(id)) en = false;
    if (en && mode && cmd_info(mode->parent) && !cmd_available(mode->parent)) en = false;
    if (enabled) *enabled = en;
    if (checked) *checked = ch;
    return true;
}
