/*
 * Decides what the main window shows and allows, while the widgets stay with the caller. The pane
 * functions read the running command's shared state (cur_cmd, cur_value_kind, input_state,
 * pick_add), and a typed value goes back into that state before the command is told. The bar
 * registry feeds the menu rules: a bar command can run only once its bar is registered. Closing
 * goes through a save function that has to be set beforehand. The layer redraw keeps a queue
 * between calls, filled by Start and drained by repeated Step calls or one Finish.
 */
#include "app/mainframe_logic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/docstate.h"
#include "app/filesvc.h"
#include "app/menutable.h"
#include "app/startargs.h"
#include "app/viewlogic.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/confirm.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/typed.h"

LayerSliceRedraw layer_slice_redraw;

namespace {

constexpr int kStrSaveChanges = 2004;
constexpr int kEventValueTyped = 39180;

std::vector<BarRow> g_bars;
SaveDrawingFn g_save_fn;

// Drops the pending entities without drawing them, so no queued address outlives the reset.
void reset_frame_logic() { layer_slice_redraw.Clear(); }
const bool registered_ = register_reset(&reset_frame_logic);

std::string on_off(int name_id, int on) {
    // load_str hands out one buffer: copy the first text before the second.
    std::string text = load_str(name_id);
    return text + " " + load_str(on ? 2054 : 2055);
}

}  // namespace

// --- status panes ----------------------------------------------------------------------

std::string status_pane_text(int pane, int grid_shown) {
    switch (pane) {
    case PANE_SNAP:
        return on_off(2051, grid_snap_on);
    case PANE_GRID:
        return on_off(2052, grid_shown);
    case PANE_ORTHO:
        return on_off(2053, ortho_on);
    case PANE_PICKMODE:
        if (cur_cmd != 0 && (input_state == 6 || input_state == 7)) return load_str(pick_add == 1 ? 2056 : 2057);
        return {};
    case PANE_VALUE:
        if (cur_cmd != 0 && cur_value_kind != -1) {
            char text[64];
            cur_value_text(text, sizeof text);
            return text;
        }
        return {};
    default:
        return {};
    }
}

// Only describes the request; the caller posts the key or command or opens the box. With pick_add
// at 1 the pick-mode pane asks for remove, otherwise for add, so repeated double-clicks can
// alternate.
PaneAction status_pane_double_click(int pane) {
    PaneAction a;
    switch (pane) {
    case PANE_SNAP:
        a.key = VK_F9;
        break;
    case PANE_GRID:
        a.key = VK_F7;
        break;
    case PANE_ORTHO:
        a.key = VK_F8;
        break;
    case PANE_PICKMODE:
        if (cur_cmd != 0 && sel_window_ok) a.command = pick_add == 1 ? ID_SELECT_REMOVE : ID_SELECT_ADD;
        break;
    case PANE_VALUE:
        a.input_box = cur_cmd != 0 && cur_value_kind >= 10;
        break;
    default:
        break;
    }
    return a;
}

PaneValueBox pane_value_box() {
    PaneValueBox box;
    box.prompt = option_text && *option_text ? option_text : cur_value_name;
    char text[64];
    cur_value_text(text, sizeof text);
    // The name is skipped by length, not by comparison. A name of 2 characters and a text of 5
    // leave the last 3; the minimum keeps the pointer inside the buffer when the text is shorter
    // than the name.
    const size_t name = std::min(std::strlen(cur_value_name), std::strlen(text));
    box.text = text + name;
    return box;
}

int store_pane_value(const char* big5, Dc* dc) {
    if (cur_cmd == 0 || cur_value_kind < 10 || !big5) return 0;
    // A number the drawing cannot hold ("5/0", "1e400") is refused as at
    // the prompt: the command keeps its value.
    if (typed_value(big5, nullptr) == -2) {
        beep_error();
        return 0;
    }
    // Kinds 10 to 19 take a floating-point value and kinds from 20 up an integer; lower kinds were
    // refused above. The value must be stored before the dispatch, which carries only the event
    // number.
    if (cur_value_kind < 20)
        cur_value_double = std::atof(big5);
    else
        cur_value_int = std::atoi(big5);
    cmd_dispatch(kEventValueTyped, dc);
    return 1;
}

int osnap_button_double_click(int command, bool ctrl, Dc* dc) {
    if (!autosnap_on || command < ID_OSNAP_NONE || command > ID_OSNAP_NONE + 11) return 0;
    // Example: 35003 stands for bit 1, mask 2. With a set of 5, Ctrl gives 7 and a second Ctrl
    // double-click gives 5 again; without Ctrl the set is emptied first, so the result is 2.
    if (!ctrl) snap_default = 0;
    if (command == ID_OSNAP_NONE)
        snap_default = 0;
    else
        snap_default ^= 1u << (command - ID_OSNAP_NONE - 1);
    snap_mode = snap_default;
    if (snap_mode == 0) {
        snap_choice = 0;
        if (cur_cmd != 0 && input_state != 0) input_point(CMD_SNAP_CHOICE, dc);
    }
    return 1;
}

// --- bar registry ----------------------------------------------------------------------

bool register_bar(void* bar, int command, int resource) {
    if (static_cast<int>(g_bars.size()) >= BAR_REGISTRY_MAX) return false;
    g_bars.push_back(BarRow{bar, command, resource});
    return true;
}

void* find_bar(int command) {
    // Duplicates are not refused on registration, so the earliest row of a command wins.
    for (const BarRow& r : g_bars)
        if (r.command == command) return r.bar;
    return nullptr;
}

const std::vector<BarRow>& bar_registry() { return g_bars; }
void clear_bar_registry() { g_bars.clear(); }

// --- closing ------------------------------------------------------------------------------

void set_save_drawing_fn(SaveDrawingFn fn) { g_save_fn = fn; }

int frame_close_query(const char* title) {
    if (!drawing_modified || !drawing_has_user_entities()) return 1;
    // Without a save command a Yes could only lose the drawing: the question
    // then offers No and Cancel.
    const int answer = g_save_fn ? ask_yes_no_cancel(title, load_str(kStrSaveChanges), 0)
                                 : ask_no_cancel(title, load_str(kStrSaveChanges));
    if (answer == 2) return 1;   // No: close without saving
    if (answer != 1) return 0;   // Cancel
    // Yes: close only when the drawing really was saved.
    if (!g_save_fn) return 0;
    const int r = g_save_fn();
    // A return of 0 alone is not enough: the modified flag must also be clear before the window
    // may close.
    return (r == 0 && !drawing_modified) ? 1 : 0;
}

// --- menu commands -------------------------------------------------------------------------

int menu_command_enabled(int id) {
    // File commands and registered commands answer for themselves first; the list below is reached
    // only by ids that neither group claims.
    if (is_file_command(id)) return file_command_available(id);
    if (cmd_info(id)) return cmd_available(id);
    switch (id) {
    case ID_APP_ABOUT:
    case ID_APP_EXIT:
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
    case ID_VIEW_STATUS_BAR:
    case ID_DISPLAY_REDRAW:
    case ID_VIEW_CUSTOMIZE:
    case ID_VIEW_TOOLBAR_LIST:
    case ID_SHOW_TIPS:
    case ID_VIEW_PAN_RIGHT:
    case ID_VIEW_PAN_UP:
    case ID_VIEW_PAN_LEFT:
    case ID_VIEW_PAN_DOWN:
    // The settings dialogs and the selection by attribute, run by the frame.
    case ID_DISPLAY_FKEY:
    case ID_SET_ENVIRONMENT:
    case ID_SET_LAYER:
    case ID_SET_COLOR:
    case ID_SET_OSNAPMODE:
        return 1;
    default:
        break;
    }
    if (id >= ID_BAR_FIRST && id <= ID_BAR_LAST) return find_bar(id) ? 1 : 0;
    if (cmd_in(id, ID_OSNAP_NONE, ID_OSNAP_LAST)) return cur_cmd != 0 && autosnap_on ? 1 : 0;
    if (id >= ID_MODE_FIRST && id <= ID_MODE_LAST) return mode_menu_enabled() && mode_entry_value(id) >= 0;
    return 0;
}

// --- layer redraw in slices ---------------------------------------------------------------------

void LayerSliceRedraw::Start(ENODE* const* list, int n, uint32_t mode, Dc* dc) {
    // The earlier request is drawn out first, on the dc given here but with each item's own mode.
    // Null entries are skipped, so fewer than n items may be queued.
    Finish(dc);
    for (int i = 0; i < n; ++i)
        if (list[i]) queue_.push_back(Item{list[i], mode});
}

int LayerSliceRedraw::Step(int n, Dc* dc) {
    // With 5 entities queued, Step(2) returns 3, then 1, then 0. A count of zero or less draws
    // nothing.
    while (n-- > 0 && next_ < queue_.size()) {
        const Item& it = queue_[next_++];
        draw_entity(it.e, it.mode, dc, 1);
    }
    const int left = Pending();
    if (left == 0) Clear();
    return left;
}

void LayerSliceRedraw::Finish(Dc* dc) { Step(Pending(), dc); }

// Both members must be reset together, because Pending subtracts next_ from the queue size.
void LayerSliceRedraw::Clear() {
    queue_.clear();
    next_ = 0;
}
