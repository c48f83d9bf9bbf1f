/*
 * A two-step command driven by cmd_step: at 0 left clicks gather the closed shapes, at 1 the next
 * left click names the profile and runs the cut. Enter leads from the first step to the second,
 * and every run ends by clearing the selection and returning to step 0.
 */
#include "toolpath/spoon_cmd.h"

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/qt/profile.h"
#include "toolpath/cutselect.h"
#include "toolpath/spoon.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/viewinput.h"

namespace {

// Lines, both arc kinds, both curve kinds and polylines.
constexpr int kProfileTypes = 359;
constexpr int kSelectPrompt = 2109;
constexpr int kProfilePrompt = 4011;

void start_selection(Dc* dc, bool take_kept = false) {
    start_cut_selection(kClosedShapePickTypes, kSelectPrompt, dc, take_kept);
    cmd_step = 0;
}

void ask_profile(Dc* dc) {
    // Without a selected shape there is nothing to cut, so Enter ends the command here.
    if (!any_entity_selected()) {
        sel_clear(&pick_list);
        end_command_nodc();
        return;
    }
    sel_window_ok = 0;
    pick_type_mask = kProfileTypes;
    set_select_prompt(kProfilePrompt);
    select_input(CMD_SELECT, dc);
    cmd_step = 1;
}

void run(Dc* dc) {
    ENODE* profile = pick_hit.ent;
    // The profile is unmarked before the cut so that it does not count among the selected shapes.
    if (profile) profile->flags &= ~static_cast<uint32_t>(EF_PICK | EF_PICK2);
    // A click that hit nothing, or Cancel in the dialog, skips the cut but still falls through to
    // the restart below.
    if (profile && spoon_pocket_dialog() == 1) {
        span_use_mv3d = profile_get_int("Settings", "MvspanContourUseMv3d", 0) == 1 ? 1 : 0;
        // The result can be dropped: on failure the message has been shown and cut_list is
        // unchanged.
        run_span_pocket(profile, dc);
    }
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    start_selection(dc);
}

}  // namespace

int cmd_mvcut_span(int event, Dc* dc) {
    switch (event) {
    case CMD_START: start_selection(dc, true); return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == 0)
            apply_picks_logged_hl(&draw_list, dc);
        else
            run(dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ENTER:
        if (cmd_step == 0) {
            ask_profile(dc);
        } else {
            // Enter has no meaning while the profile is awaited; picking goes on at step 1.
            input_state = INPUT_PICK;
            set_view_cursor(1);
            reprompt_beep();
        }
        return 0;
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
