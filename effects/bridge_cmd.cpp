/*
 * Works as a two-step state machine on cmd_step. At step 0 boundary_done turns the selected
 * boundary shapes into the contour tree g_tree and parks them; at step 1 cut grows that tree and
 * replaces the second selection by the pieces. g_tree carries the boundary from one step to the
 * other, and EF_PARKED keeps its shapes apart from the targets. After a cut, a cancelled dialog or
 * a failed weld the command starts over at step 0, until it is cancelled or confirmed with nothing
 * selected.
 */
#include "effects/bridge_cmd.h"

#include "commands/editsel.h"
#include "core/island.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "effects/subtract.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/inputstate.h"

double bridge_width = 0;
int bridge_delete_bounds = 0;

namespace {

constexpr int STR_BOUNDARY = 2413;
constexpr int STR_NO_SHAPES = 2041;
constexpr int STR_UNSOUND = 4089;  // a weld could not be made
// Circles, polylines and instances.
constexpr int kBridgeTypes = 0x308;

CHEAD g_tree{0, nullptr, nullptr};  // the boundary shapes' tree between the two selections

// The head is initialised again after freeing, so that callers may free without asking whether a
// tree exists.
void free_tree() {
    free_contour_tree(&g_tree);
    chead_init(&g_tree);
}

void reset_bridge() {
    free_tree();
    bridge_width = 0;
    bridge_delete_bounds = 0;
}
const bool registered_ = register_reset(&reset_bridge);

void start_boundary(Dc* dc) {
    reset_cmd_state(1);
    set_cmd_name();
    pick_type_mask = kBridgeTypes;
    cmd_step = 0;
    set_select_prompt(STR_BOUNDARY);
    select_input(CMD_SELECT, dc);
}

// Lets both selections go: the parked boundary shapes come back selected,
// the rest unselected.
void drop_selections(Dc* dc) {
    if (cmd_step == 1) {
        free_tree();
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        restore_parked_selection(&draw_list);
    } else {
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    }
}

void end_bridge(Dc* dc) {
    drop_selections(dc);
    end_command(dc);
}

void boundary_done(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command(dc);
        return;
    }
    free_tree();
    IslandStatus status = ISLAND_OK;
    if (build_island_tree(&draw_list, &g_tree, 1, 0, &status) <= 0 || !g_tree.first) {
        // Nothing to cut with: the selection is let go and asked for again.
        free_tree();
        error_id(STR_NO_SHAPES);
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        start_boundary(dc);
        return;
    }
    // From here EF_PARKED marks the boundary: pick_targets refuses these shapes, and cut saves
    // them for undo when they are to be deleted.
    park_selection(&draw_list);
    cmd_step = 1;
    select_input(CMD_START, dc);
}

// Picks of the second selection: shapes neither selected nor parked, and
// polylines only when closed.
void pick_targets(Dc* dc) {
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (!(e->flags & (EF_PICK | EF_PICK2))) continue;
        const bool open_pline = e->type == ET_PLINE && !(e->flags & EF_CLOSED);
        // Open polylines are refused only while picks add to the selection; with any other
        // pick_add they keep their marks.
        if ((e->flags & EF_PARKED) || (pick_add == 1 && open_pline)) e->flags &= ~(EF_PICK | EF_PICK2);
    }
    apply_picks_hl(&draw_list, dc);
    clear_pick_marks(&draw_list);
}

void cut(Dc* dc) {
    // Enter without targets stays at step 1, with the tree and the parked shapes kept.
    if (count_selected(&draw_list) == 0) {
        select_input(CMD_SELECT, dc);
        return;
    }
    if (run_bridge_dlg(&bridge_delete_bounds, &bridge_width) != 1) {
        drop_selections(dc);
        // drop_selections has just brought the parked shapes back selected, so a second pass is
        // needed to let them go too.
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        start_boundary(dc);
        return;
    }
    // The pieces first: where a weld could not be made nothing changes
    // and no undo step is opened.
    EHEAD pieces;
    ehead_init(&pieces);
    // The tree must be grown before the cut uses it; a negative result from growing skips the cut
    // altogether.
    if (grow_contour_tree(&g_tree, bridge_width, dc) < 0 || cut_selected_pieces(&pieces, &draw_list, &g_tree, dc) < 0) {
        drop_selections(dc);
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        sel_set_clear();
        warn_id(STR_UNSOUND);
        start_boundary(dc);
        return;
    }
    chead_init(&g_tree);
    undo_begin();
    // Saved before replace_selected_by_pieces changes the list; the boundary shapes are saved only
    // when they are to go as well.
    undo_save_selected(&draw_list);
    if (bridge_delete_bounds)
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->flags & EF_PARKED) undo_save_enode(e);
    EHEAD result;
    ehead_init(&result);
    replace_selected_by_pieces(&result, &pieces, &draw_list, bridge_delete_bounds, DRAW_MODE_NORMAL, dc);
    stamp_ehead(&result);
    undo_next_serial();
    undo_step_set_flag();
    ehead_splice(&draw_list, &result);
    sel_set_clear();
    start_boundary(dc);
}

}  // namespace

int cmd_effect_bridge_cut(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        free_tree();
        start_boundary(dc);
        // A usable preselection counts as the boundary, so the command goes straight on to the
        // second selection.
        if (keep_preselection(false, kBridgeTypes, dc)) boundary_done(dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == 0)
            apply_picks_hl(&draw_list, dc);
        else
            pick_targets(dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == 0)
            boundary_done(dc);
        else
            cut(dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC: end_bridge(dc); return 0;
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
