#include "toolpath/cutselect.h"

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"

void start_cut_selection(int pick_types, int prompt, Dc* dc) {
    reset_cmd_state(0);
    set_cmd_name();
    pick_type_mask = pick_types;
    sel_clear(&pick_list);
    set_select_prompt(prompt);
    select_input(CMD_SELECT, dc);
}

bool any_entity_selected() {
    const ENODE* e = draw_list.first;
    for (int i = 0; e && i < draw_list.no; ++i, e = e->next)
        if ((e->flags & EF_SEL_MASK) == EF_SELECTED) return true;
    return false;
}
