/*
 * Runs the corner-lift carving as an interactive command. Events first pick closed shapes into the
 * selection of draw_list; Enter or WM_MBUTTONDOWN then carves what is selected, while cancel and
 * Esc end the command without carving. A finished run and a cancel both leave through finish(),
 * which draws the shapes unselected and empties pick_list.
 */
#include "toolpath/vcarve_cmd.h"

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "toolpath/cutselect.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_run.h"
#include "toolpath/zigzag.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/esccheck.h"
#include "view/inputstate.h"
#include "view/pen.h"

namespace {

constexpr int kSelectPrompt = 2109;

void start_selection(Dc* dc, bool take_kept = false) {
    start_cut_selection(kClosedShapePickTypes, kSelectPrompt, dc, take_kept);
}

void finish(Dc* dc) {
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    sel_clear(&pick_list);
    end_command(dc);
}

void run(Dc* dc) {
    // With nothing selected no shape needs redrawing, so this way out skips finish() and no
    // carving starts.
    if (!any_entity_selected()) {
        sel_clear(&pick_list);
        end_command_nodc();
        return;
    }
    // The new paths are drawn as lines, not at the width of the tool.
    const int kept_width = tool_width_sim;
    tool_width_sim = 0;
    // The three polls are set just for this call: a return added before they are nulled must also
    // clear them and restore tool_width_sim.
    lift_esc_poll = &esc_pressed;
    lift_run_esc_poll = &esc_pressed;
    zigzag_esc_poll = &esc_pressed;
    run_corner_lift(&draw_list, dc);
    lift_esc_poll = nullptr;
    lift_run_esc_poll = nullptr;
    zigzag_esc_poll = nullptr;
    tool_width_sim = kept_width;
    finish(dc);
}

}  // namespace

int cmd_mvcut_3d(int event, Dc* dc) {
    switch (event) {
    case CMD_START: start_selection(dc, true); return 0;
    case WM_LBUTTONDOWN: apply_picks_logged_hl(&draw_list, dc); return 0;
    case WM_MBUTTONDOWN:
    case CMD_ENTER: run(dc); return 0;
    case CMD_CANCEL:
    case CMD_ESC: finish(dc); return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT: select_input(event, dc); return 0;
    default: return 1;
    }
}
