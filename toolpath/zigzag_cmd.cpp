/*
 * Drives one interactive command from its events: clicks gather picks into draw_list, and Enter
 * hands them to run, which asks for the values and cuts. After a cut the selection starts afresh,
 * so the command goes on until Enter comes with nothing selected, the dialog is turned down or the
 * command is cancelled.
 */
#include "toolpath/zigzag_cmd.h"

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "toolpath/cutselect.h"
#include "toolpath/zigzag.h"
#include "toolpath/zigzag_pocket.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/esccheck.h"
#include "view/inputstate.h"

namespace {

constexpr int kSelectPrompt = 2109;

void start_selection(Dc* dc, bool take_kept = false) {
    start_cut_selection(kClosedShapePickTypes, kSelectPrompt, dc, take_kept);
}

void run(Dc* dc) {
    if (!any_entity_selected()) {
        sel_clear(&pick_list);
        end_command_nodc();
        return;
    }
    if (zigzag_pocket_dialog() != 1) {
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        sel_clear(&pick_list);
        end_command_nodc();
        return;
    }
    // Set only around the build, so that a fill started later by another caller does not inherit
    // this poll.
    zigzag_esc_poll = &esc_pressed;
    build_zigzag_pocket(&draw_list, dc);
    zigzag_esc_poll = nullptr;
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    start_selection(dc);
}

}  // namespace

int cmd_mvcut_pocket(int event, Dc* dc) {
    switch (event) {
    // Only this first selection passes take_kept; the one run starts after a cut leaves it false.
    case CMD_START: start_selection(dc, true); return 0;
    case WM_LBUTTONDOWN: apply_picks_logged_hl(&draw_list, dc); return 0;
    case WM_MBUTTONDOWN:
    case CMD_ENTER: run(dc); return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        sel_clear(&pick_list);
        end_command_nodc();
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT: select_input(event, dc); return 0;
    default: return 1;
    }
}
