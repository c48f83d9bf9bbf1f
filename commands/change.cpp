/*
 * Applies one property to the selection: cmd_change_props lets entities be picked, ask_and_apply
 * runs the dialog that fits change_mode, and the two setters write the answer into the selected
 * entities. A selection made beforehand skips the picking. The setters save for undo before
 * writing and clear each entity's state as they go; end_change then releases whatever is still
 * selected, for instance after a cancelled dialog. The flag pick_locked_ok is meant to be on only
 * while the command runs, so the end, a suspend and a reset all turn it off.
 */
#include "commands/change.h"

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/render.h"

namespace {

constexpr int MENU_CHANGE_MODES = 356;
constexpr int MASK_FILL = 776;     // circles, polylines, instances
constexpr int MASK_OTHER = 1919;   // types 1-7, 9, 10 and 11

ChangeDialogHooks hooks;

void reset_change() {
    hooks = ChangeDialogHooks{};
    pick_locked_ok = 0;
}
const bool registered_ = register_reset(&reset_change);

// Compares the whole masked field, so an entity with a further bit of EF_SEL_MASK set does not
// count.
bool is_selected(const ENODE* e) { return (e->flags & EF_SEL_MASK) == EF_SELECTED; }

bool fill_shown() {
    CmdHooks& h = cmd_hooks();
    return h.fill_display && h.fill_display() == 1;
}

void invalidate() {
    if (cmd_hooks().invalidate_view) cmd_hooks().invalidate_view();
}

int selected_count(EHEAD* list) {
    int n = 0;
    int k = list->no;
    for (ENODE* e = list->first; e && k > 0; e = e->next, --k)
        if (is_selected(e)) ++n;
    return n;
}

// Draws a changed entity again (not when its layer is hidden) and clears
// its state.
void redraw_changed(ENODE* e, Dc* dc) {
    // The state is cleared even when nothing is drawn, with no context or on a hidden layer. The
    // callers test the selection before coming here, since afterwards the entity no longer counts
    // as selected.
    if (dc && layer_table.GetState(e->layer) != LAYER_OFF) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
    clear_state_bits(e);
}

}  // namespace

ChangeDialogHooks& change_dialog_hooks() { return hooks; }

int run_ltype_dlg(int current) { return hooks.line_type ? hooks.line_type(current) : -1; }

int run_width_dlg(double* width) { return hooks.line_width && width ? hooks.line_width(width) : -1; }

int run_fill_dlg(int* fill) { return hooks.fill && fill ? hooks.fill(fill) : -1; }

int set_selected_property(EHEAD* list, int kind, int value, Dc* dc) {
    if (!list) return -1;
    sel_set_fill(list, 0);
    // Returns before the undo save, so that an empty selection leaves no empty step behind.
    if (selected_count(list) == 0) return 0;
    undo_save_selected_step(list);
    // Filled entities are not redrawn one by one over their fill.
    dc = dc_unless_filled(dc);
    // The loop does not draw entities on a hidden layer, so their old picture has to go now, while
    // they still have their old layer and look.
    if (kind == ID_EDIT_CHANGE_LAYER && layer_table.GetState(value) == LAYER_OFF && dc)
        draw_selected(list, bg_erase_mode(), dc);
    bool fill_toggled = false;
    int n = 0;
    int k = list->no;
    for (ENODE* e = list->first; e && k > 0; e = e->next, --k) {
        if (!is_selected(e)) continue;
        switch (kind) {
        case ID_EDIT_CHANGE_LAYER: e->layer = static_cast<uint8_t>(value); break;
        case ID_EDIT_CHANGE_COLOR: e->color = static_cast<uint8_t>(value); break;
        case ID_EDIT_CHANGE_LTYPE: e->ltype = static_cast<uint8_t>(value); break;
        case ID_EDIT_CHANGE_FILLCOLOR:
            if (e->type == ET_CIRCLE || e->type == ET_PLINE || e->type == ET_INSERT) {
                int before = -1;
                get_fill_index(e, &before);
                set_fill_index(e, value);
                // Only a change between no fill (-1) and some fill counts: from -1 to 3 or from 3
                // to -1 sets the flag, from 3 to 5 does not.
                if ((before == -1) != (value == -1)) fill_toggled = true;
            }
            break;
        default: break;
        }
        redraw_changed(e, dc);
        ++n;
    }
    sel_set_clear();
    if (fill_shown() && fill_toggled) invalidate();
    return n;
}

// Works as set_selected_property does, but without a test for the type; the width is narrowed to
// float for storage.
int set_selected_width(EHEAD* list, double width, Dc* dc) {
    if (!list) return -1;
    if (selected_count(list) == 0) return 0;
    undo_save_selected_step(list);
    dc = dc_unless_filled(dc);
    int n = 0;
    int k = list->no;
    for (ENODE* e = list->first; e && k > 0; e = e->next, --k) {
        if (!is_selected(e)) continue;
        e->width = static_cast<float>(width);
        redraw_changed(e, dc);
        ++n;
    }
    sel_set_clear();
    return n;
}

namespace {

void end_change(Dc* dc) {
    pick_locked_ok = 0;
    if (dc)
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    else
        unselect_all(&draw_list);
    end_command(dc);
}

// Asks the value of the property with its dialog and applies it.
void ask_and_apply(Dc* dc) {
    if (selected_count(&draw_list) == 0) {
        end_change(dc);
        return;
    }
    switch (change_mode) {
    case ID_EDIT_CHANGE_LAYER: {
        const int layer = hooks.pick_layer ? hooks.pick_layer() : -1;
        if (layer >= 0) set_selected_property(&draw_list, change_mode, layer, dc);
        break;
    }
    case ID_EDIT_CHANGE_COLOR: {
        const int colour = hooks.choose_color ? hooks.choose_color() : -1;
        if (colour >= 0) set_selected_property(&draw_list, change_mode, colour, dc);
        break;
    }
    case ID_EDIT_CHANGE_LTYPE: {
        const int ltype = run_ltype_dlg(cur_ltype);
        if (ltype >= 0) set_selected_property(&draw_list, change_mode, ltype, dc);
        break;
    }
    case ID_EDIT_CHANGE_LWEIGHT: {
        // The dialog starts from the current width and overwrites the local copy; the value is
        // used only when the result is 0.
        double width = width_table.GetCurrent();
        if (run_width_dlg(&width) == 0) set_selected_width(&draw_list, width, dc);
        break;
    }
    case ID_EDIT_CHANGE_FILLCOLOR: {
        int fill = cur_fill;
        if (run_fill_dlg(&fill) == 0) set_selected_property(&draw_list, change_mode, fill, dc);
        break;
    }
    default: break;
    }
    // Reached after a cancelled dialog too, where the selection is still standing and has to be
    // released.
    end_change(dc);
}

}  // namespace

int cmd_change_props(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        reset_cmd_state(1);
        pick_locked_ok = 1;
        const int mask = change_mode == ID_EDIT_CHANGE_FILLCOLOR ? MASK_FILL : MASK_OTHER;
        pick_type_mask = mask;
        set_cmd_name_menu(MENU_CHANGE_MODES, change_mode, 0);
        // With a usable selection already there the dialog comes at once; otherwise picking
        // starts.
        if (keep_preselection(false, mask, dc))
            ask_and_apply(dc);
        else
            select_input(CMD_START, dc);
        return 0;
    }
    case CMD_HELP:
        return popup_cmd_menu(MENU_CHANGE_MODES);
    case WM_LBUTTONDOWN:
        apply_picks_hl(&draw_list, dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        ask_and_apply(dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        end_change(dc);
        return 0;
    case CMD_SUSPEND:
        // Whatever runs during the suspend must not pick from locked layers; the repaint on return
        // sets the flag again.
        pick_locked_ok = 0;
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        select_input(event, dc);
        pick_locked_ok = 1;
        return 0;
    default:
        return 0;
    }
}
