#include "text/shapecmds.h"

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "text/relayout.h"
#include "text/textstring.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"

namespace {

constexpr int kPickMaskInserts = 1 << (ET_INSERT - 1);  // 512

// While fills are shown and a selected entity is filled, entities cannot be
// redrawn one by one: the view is invalidated and nothing is drawn.
Dc* dc_unless_filled(Dc* dc) {
    CmdHooks& h = cmd_hooks();
    if (h.fill_display && h.fill_display() == 1 && list_has_selected_fill(&draw_list)) {
        if (h.invalidate_view) h.invalidate_view();
        return nullptr;
    }
    return dc;
}

// Enter on a selection of whole strings: nothing selected ends the
// command; else one undo step, the strings laid out again, and the command
// starts again.
void relayout_and_restart(Dc* dc, void (*relayout)(EHEAD*, Dc*)) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    undo_save_selected_step(&draw_list);
    sel_set_fill(&draw_list, 0);
    relayout(&draw_list, dc_unless_filled(dc));
    cmd_dispatch(CMD_START, dc);
}

// The whole-string commands: their selection and what Enter does.
int whole_string_command(int event, Dc* dc, void (*relayout)(EHEAD*, Dc*)) {
    switch (event) {
    case CMD_START:
        if (text_select_prologue(dc) > 0) {
            selection_to_picks(&draw_list);
            pick_whole_strings(&draw_list, dc);
            relayout_and_restart(dc, relayout);
        }
        return 0;
    case WM_LBUTTONDOWN:
        pick_whole_strings(&draw_list, dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        relayout_and_restart(dc, relayout);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        select_input(event, dc);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int text_select_prologue(Dc* dc) {
    reset_cmd_state1();
    set_cmd_name();
    pick_type_mask = kPickMaskInserts;
    const int kept = sel_filter_types(&pick_list, 1, kPickMaskInserts, dc);
    if (kept <= 0) {
        select_input(CMD_START, dc);
        return 0;
    }
    sel_clear(&pick_list);
    return kept;
}

int cmd_shape_reset(int event, Dc* dc) { return whole_string_command(event, dc, &relayout_selected_horizontal); }

int cmd_shape_vert_align(int event, Dc* dc) { return whole_string_command(event, dc, &relayout_selected_vertical); }

void install_shape_commands() {
    register_cmd_handler(ID_SHAPE_RESET, &cmd_shape_reset);
    register_cmd_handler(ID_SHAPE_VERT_ALIGN, &cmd_shape_vert_align);
}
