#include "effects/weld_cmd.h"

#include <cstdio>
#include <cstring>

#include "commands/editsel.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/undo.h"
#include "core/weld.h"
#include "effects/effect_modes.h"
#include "effects/modepick_dlg.h"
#include "effects/weldbatch.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"

namespace {

constexpr int STR_FIRST = 2408;
constexpr int STR_SECOND = 2409;
// A weld that could not be made: of the selected shapes, of the pair.
constexpr int STR_BATCH_UNSOUND = 4090;
constexpr int STR_PAIR_UNSOUND = 4091;
// Circles and polylines.
constexpr int kPickTypes = 0x108;

ENODE* g_first = nullptr;  // the first pick's shape
int g_picked = 0;          // shapes picked since the command last started over

bool batch_mode() { return weld_mode == WELD_OR || weld_mode == WELD_AND; }

void start_over(Dc* dc) {
    reset_cmd_state(batch_mode() ? 1 : 0);
    weld_cmd_title();
    pick_type_mask = kPickTypes;
    g_first = nullptr;
    g_picked = 0;
    set_select_prompt(STR_FIRST);
    select_input(CMD_SELECT, dc);
}

// The picks of the current step; only shapes of the drawing count as a pick.
ENODE* current_pick() {
    ENODE* e = pick_hit.ent;
    if (!e || (e->flags & EF_SEL_MASK) != EF_SELECTED) return nullptr;
    return e;
}

void take_first(Dc* dc) {
    g_picked = apply_picks_hl(&draw_list, dc);
    if (g_picked <= 0) {
        select_input(CMD_SELECT, dc);
        return;
    }
    g_first = current_pick();
    cmd_step = 1;
    set_select_prompt(STR_SECOND);
    select_input(CMD_SELECT, dc);
}

void take_second(Dc* dc) {
    g_picked += apply_picks_hl(&draw_list, dc);
    ENODE* second = current_pick();
    if (g_picked == 2 && g_first && second && second != g_first) {
        if (dc) {
            sel_draw_entity(g_first, bg_erase_mode(), dc);
            sel_draw_entity(second, bg_erase_mode(), dc);
        }
        const int r = weld_picked_pair(&draw_list, g_first, second, dc);
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        sel_set_clear();
        if (r < 0) warn_id(STR_PAIR_UNSOUND);
        start_over(dc);
        return;
    }
    select_input(CMD_SELECT, dc);
}

void confirm(Dc* dc) {
    if (cmd_step != 1 || !batch_mode() || g_picked < 2) {
        reprompt_beep();
        select_input(CMD_SELECT, dc);
        return;
    }
    EHEAD result;
    ehead_init(&result);
    const int r = weld_selected_outlines(&result, &draw_list, weld_mode, dc);
    if (r > 0 && stamp_ehead_record(&result) > 0) {
        undo_delete_selected(&draw_list);
        undo_step_set_flag();
        ehead_splice(&draw_list, &result);
    } else {
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    }
    ehead_free(&result);
    sel_set_clear();
    if (r < 0) warn_id(STR_BATCH_UNSOUND);
    start_over(dc);
}

void finish(Dc* dc) {
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    sel_set_clear();
    g_first = nullptr;
    end_command_nodc();
}

}  // namespace

void weld_cmd_title() {
    char title[64];
    cur_cmd_title(title);
    // Titles are a few characters; a longer one is cut to the name's size.
    if (std::snprintf(cmd_name, sizeof cmd_name, "%s(%s)", title, weld_mode_name(weld_mode)) < 0) cmd_name[0] = '\0';
}

int weld_picked_pair(EHEAD* list, ENODE* first, ENODE* second, Dc* dc) {
    if (!list || !first || !second) return 0;
    EHEAD result;
    ehead_init(&result);
    weld_scratch_open();
    const int r = weld_two_outlines(&result, first, second, weld_mode);
    weld_scratch_close();
    if (r < 1 || result.no == 0) {
        ehead_free(&result);
        // Outlines that cross but could not be welded are not outlines
        // that do not cross: the caller says so.
        return r == -1 ? -1 : 0;
    }
    // One step: the pieces, and the shapes they replace leaving into it.
    stamp_ehead_record(&result);
    for (ENODE* e = result.first; e; e = e == result.last ? nullptr : e->next) {
        e->flags &= ~EF_SEL_MASK;
        if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
    }
    if (weld_mode < WELD_CUT) undo_delete_enode(list, first);
    undo_delete_enode(list, second);
    undo_step_set_flag();
    ehead_splice(list, &result);
    return 1;
}

int cmd_effect_weld(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        start_over(dc);
        return 0;
    case CMD_HELP:
        if (cmd_step != 0) return 0;
        if (run_weld_mode_dlg(&weld_mode) == 1) start_over(dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == 0)
            take_first(dc);
        else
            take_second(dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        confirm(dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        finish(dc);
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        select_input(event, dc);
        return 0;
    default: return 0;
    }
}
