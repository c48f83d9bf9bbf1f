/*
 * Starts the entity pick of a cutting command and decides which earlier picks carry over into it.
 * pick_type_mask has to be set before the kept picks are tested against it, and the selection
 * input starts last, when pick_list and the prompt are ready.
 */
#include "toolpath/cutselect.h"

#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/pickrule.h"
#include "core/selection.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"

void start_cut_selection(int pick_types, int prompt, Dc* dc, bool take_kept) {
    reset_cmd_state(1);
    set_cmd_name();
    pick_type_mask = pick_types;
    if (take_kept)
        take_cut_preselection(dc);
    else
        sel_clear(&pick_list);
    set_select_prompt(prompt);
    select_input(CMD_SELECT, dc);
}

int take_cut_preselection(Dc* dc) {
    // The picks are copied first because sel_remove takes entries out of pick_list, which would
    // upset a walk along that same list.
    std::vector<ENODE*> listed;
    for (ENODE* e = pick_list_next(nullptr); e; e = pick_list_next(e)) listed.push_back(e);
    int kept = 0;
    for (ENODE* e : listed) {
        if ((entity_type_bit(e->type) & pick_type_mask) != 0 && !window_skip(e) && entity_takes_picks(e)) {
            e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
            sel_draw_entity(e, highlight_mode(), dc);
            ++kept;
        } else {
            e->flags &= ~EF_SEL_MASK;
            sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
            sel_remove(&pick_list, e);
        }
    }
    return kept;
}

bool any_entity_selected() {
    const ENODE* e = draw_list.first;
    for (int i = 0; e && i < draw_list.no; ++i, e = e->next)
        if ((e->flags & EF_SEL_MASK) == EF_SELECTED) return true;
    return false;
}
