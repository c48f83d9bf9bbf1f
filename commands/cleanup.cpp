/*
 * Runs two commands that act once on a set of picked entities and then end. Both go through run,
 * which collects the picks and differs between them only in the pick mask and the function it
 * calls on the finished set. The two actions talk to the undo code through the selection bits of
 * the entities in draw_list: what is still marked as selected when the delete call comes is what
 * gets removed. Each action empties pick_list before it ends.
 */
#include "commands/cleanup.h"

#include "commands/editsel.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/overlaps.h"
#include "core/selection.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/render.h"

namespace {

constexpr int STR_OVERLAPS_DELETED = 2627;

// The entities of pick_list.
template <class F>
void for_each_pick(F f) {
    for (SELBLOCK* b = pick_list.first; b; b = b->next)
        for (int i = 0; i < b->used; ++i)
            if (b->item[i]) f(b->item[i]);
}

void delete_overlaps(Dc* dc) {
    char msg[260] = "";
    // With nothing picked the message stays empty, and the prompt line ends up blank.
    if (sel_not_empty(&pick_list)) {
        pick_list_compact();
        const int marked = mark_duplicates(&pick_list);
        format_str_id(msg, sizeof msg, STR_OVERLAPS_DELETED, marked);
        Dc* d = dc_unless_filled(dc);
        // The area is read while the picks are still in place, since redraw_area needs it after
        // some of them are gone.
        const EBOX area = selected_area();
        if (d) draw_selected(&draw_list, bg_erase_mode(), d);
        sel_clear(&pick_list);
        if (marked > 0) undo_delete_selected_step(&draw_list);
        // The entities that stay were erased with their twins: the area is
        // drawn again.
        redraw_area(area, d);
    }
    end_command_nodc();
    // This comes last because ending the command clears the prompt, which would wipe the count of
    // deleted entities.
    set_prompt(msg);
}

void recognize_circles(Dc* dc) {
    if (sel_not_empty(&pick_list)) {
        pick_list_compact();
        // New circles gather in a list of their own, so they can be stamped and recorded as a
        // group before they join draw_list.
        EHEAD made;
        ehead_init(&made);
        // Only the polylines that give a circle are replaced; the others
        // stay as they are.
        for_each_pick([&](ENODE* e) {
            // Every pick loses its selection first and only a fitted polyline gets it back, so
            // undo_delete_selected below removes just the replaced ones.
            e->flags &= ~EF_SEL_MASK;
            if (pline_fit_circle(e->type == ET_PLINE ? as_pline(e) : nullptr, nullptr, nullptr) == 1)
                e->flags |= EF_SELECTED;
        });
        Dc* d = dc_unless_filled(dc);
        const EBOX area = selected_area();
        if (d) draw_selected(&draw_list, bg_erase_mode(), d);
        if (polylines_to_circles(&made, &pick_list) > 0) {
            stamp_ehead_record(&made);
            undo_delete_selected(&draw_list);
            undo_step_set_flag();
            for (ENODE* e = made.first; e; e = e->next) {
                clear_state_bits(e);
                if (d) sel_draw_entity(e, DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR, d);
            }
            ehead_splice(&draw_list, &made);
        } else {
            // No circle was made, so nothing may stay marked in the drawing.
            unselect_all(&draw_list);
        }
        ehead_free(&made);
        sel_clear(&pick_list);
        redraw_area(area, d);
    }
    end_command_nodc();
}

// Serves both commands; act must end the command itself, as nothing here does so after calling it.
int run(int event, Dc* dc, int mask, void (*act)(Dc*)) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(1);
        set_cmd_name();
        pick_type_mask = mask;
        // A preselection of the right types is the selection at once.
        if (sel_filter_types_draw(&pick_list, 1, mask, highlight_mode(), dc) > 0) {
            act(dc);
            return 0;
        }
        sel_clear(&pick_list);
        select_input(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        apply_picks_logged_hl(&draw_list, dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        act(dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        end_command_sel(dc);
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        select_input(event, dc);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int delete_overlaps_cmd(int event, Dc* dc) { return run(event, dc, PICK_MASK_OVERLAPS, &delete_overlaps); }

int cmd_recognize_circles(int event, Dc* dc) { return run(event, dc, PICK_MASK_PLINES, &recognize_circles); }
