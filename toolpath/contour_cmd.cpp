/*
 * Drives the contour cut as an interactive command. Events arrive at cmd_mvcut_contour, which
 * starts the picking, passes clicks to the selection, and on Enter or the middle button runs the
 * cut and picks again. The round ends when it is run with nothing selected, or on cancel or
 * Escape. The selection lives in the shared draw_list and pick_list, so ending clears them.
 */
#include "toolpath/contour_cmd.h"

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/qt/profile.h"
#include "toolpath/contour.h"
#include "toolpath/cutselect.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"

namespace {

constexpr int kSelectPrompt = 2109;

void start_selection(Dc* dc, bool take_kept = false) {
    start_cut_selection(kClosedShapePickTypes, kSelectPrompt, dc, take_kept);
}

void finish(Dc* dc) {
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    sel_clear(&pick_list);
    end_command_nodc();
}

void run(Dc* dc) {
    if (!any_entity_selected()) {
        sel_clear(&pick_list);
        end_command_nodc();
        return;
    }
    run_contour_cut(&draw_list, dc);
    // The result of the cut is ignored, so a cancelled dialog also drops the selection and starts
    // a new one.
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    start_selection(dc);
}

}  // namespace

int run_contour_cut(EHEAD* drawing, Dc* dc) {
    // Only -1 triggers the read; any other value is taken as already loaded.
    if (cut_in_cir_angle == -1) cut_in_cir_angle = profile_get_int("Settings", "CutInCirAngle", kCutInAngleOff);
    const int before = cut_in_cir_angle;
    if (run_contour_cut_dlg() != 1) return -1;
    if (cut_in_cir_angle != before) profile_write_int("Settings", "CutInCirAngle", cut_in_cir_angle);
    contour_cut_build(drawing, dc);
    return 0;
}

int cmd_mvcut_contour(int event, Dc* dc) {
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
