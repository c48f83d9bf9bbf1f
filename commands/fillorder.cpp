/*
 * Changes the paint order of the selected entities by relinking them in the draw list, where later
 * entities lie in front. The commands collect a selection, call the order routine for cur_cmd and
 * end in finish. Each routine gathers its entities into a vector before it changes any links,
 * opens an undo step, moves them and closes the step with undo_next_serial. Ids are kept in line
 * with the new positions, so moves into the middle shift the ids behind them to make room. The
 * system frame, when there is one, is left out of the moves.
 */
#include "commands/fillorder.h"

#include <vector>

#include "commands/editsel.h"
#include "core/messages.h"
#include "core/pickrule.h"
#include "core/selection.h"
#include "core/undo.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/render.h"

namespace {

// Compares the whole selection field, so an entity in another state of that field does not count
// as selected.
bool selected(const ENODE* e) { return (e->flags & EF_SEL_MASK) == EF_SELECTED; }

void unselect(ENODE* e) { e->flags &= ~EF_SEL_MASK; }

// The selected entities of list in list order, the frame left out.
std::vector<ENODE*> selected_in_order(EHEAD* list, const ENODE* frame) {
    std::vector<ENODE*> v;
    int n = list->no;
    for (ENODE* e = list->first; e && n > 0; e = e->next, --n)
        if (e != frame && selected(e)) v.push_back(e);
    return v;
}

// The selected entities in pick order, then those not picked in list order.
std::vector<ENODE*> selected_in_pick_order(EHEAD* list, SELLIST* pl, const ENODE* frame) {
    std::vector<ENODE*> v;
    // The search keeps an entity that was picked twice at its first place and stops the second
    // pass from adding picked ones again.
    auto listed = [&](const ENODE* e) {
        for (const ENODE* x : v)
            if (x == e) return true;
        return false;
    };
    if (pl)
        for (ENODE* e = sel_next(pl, nullptr); e; e = sel_next(pl, e))
            if (e != frame && selected(e) && !listed(e)) v.push_back(e);
    for (ENODE* e : selected_in_order(list, frame))
        if (!listed(e)) v.push_back(e);
    return v;
}

// What gets saved depends on the selection marks, so entities that are to stay put must be
// unselected before this call. Each caller closes the step with undo_next_serial.
void open_step(EHEAD* list) {
    undo_begin();
    undo_save_selected(list);
}

// Moves the entities of run (already unlinked) in front of node with ids
// following the id after, which the rest of the list makes room for.
void insert_run_numbered(EHEAD* list, EHEAD* run, int after, ENODE* node) {
    // The shift has to come before the insertion, while the run is outside the list and keeps out
    // of it. With after = 5 and a run of two, the ids above 5 move up two steps and the run takes
    // the places freed behind 5.
    shift_entity_ids(list, after, run->no);
    renumber_ehead(run, after);
    insert_list_before(list, run, node);
}

void unlink_into(EHEAD* list, const std::vector<ENODE*>& v, EHEAD* run) {
    ehead_init(run);
    for (ENODE* e : v) {
        ehead_unlink(list, e);
        ehead_append(run, e);
    }
}

}  // namespace

// The frame is recognised by its form: a polyline of four segments on the system layer whose flag
// bits 16 to 23 hold the value 1. The first match is returned, or null.
ENODE* find_sys_frame(EHEAD* list) {
    if (!list) return nullptr;
    const int sys = sys_layer_index();
    int n = list->no;
    for (ENODE* e = list->first; e && n > 0; e = e->next, --n)
        if (e->type == ET_PLINE && e->layer == sys && as_pline(e)->segs.no == 4 && (e->flags & 0x00FF0000u) == 0x00010000u)
            return e;
    return nullptr;
}

// Exchanges positions but leaves the ids to the caller. Neighbours are handled apart because the
// saved successor of one would be the other, which has just been unlinked and cannot serve as an
// anchor.
int swap_entities(EHEAD* list, ENODE* a, ENODE* b) {
    if (!list || !a || !b || a == b) return 0;
    if (a->next == b) {
        ehead_unlink(list, b);
        ehead_insert_before(list, a, b);
        return 1;
    }
    if (b->next == a) {
        ehead_unlink(list, a);
        ehead_insert_before(list, b, a);
        return 1;
    }
    ENODE* an = a->next;
    ENODE* bn = b->next;
    ehead_unlink(list, a);
    ehead_unlink(list, b);
    if (bn)
        ehead_insert_before(list, bn, a);
    else
        ehead_append(list, a);
    if (an)
        ehead_insert_before(list, an, b);
    else
        ehead_append(list, b);
    return 1;
}

void insert_list_before(EHEAD* list, EHEAD* run, ENODE* node) {
    if (!list || !run) return;
    // Each entity is taken from the head and put before the same node, which preserves the order:
    // A, B before N gives A, B, N. A null node appends instead, and the run ends up empty.
    while (run->first) {
        ENODE* e = run->first;
        ehead_unlink(run, e);
        if (node && list->no > 0)
            ehead_insert_before(list, node, e);
        else
            ehead_append(list, e);
    }
    ehead_init(run);
}

int order_up_one(EHEAD* list) {
    if (!list) return -1;
    ENODE* frame = find_sys_frame(list);
    // The selected entities already at the front stay where they are.
    ENODE* e = list->last;
    // Unselecting these also keeps them out of the undo save and out of the returned count.
    for (; e && e != frame && selected(e); e = e->prev) unselect(e);
    bool movable = false;
    for (; e && e != frame; e = e->prev)
        if (selected(e) && e->next) movable = true;
    if (!movable) return 0;
    open_step(list);
    std::vector<ENODE*> v = selected_in_order(list, frame);
    const int saved = static_cast<int>(v.size());
    // Working from the front backwards keeps a selected block together: with A and B selected in
    // A, B, C, first B passes C and then A passes C, giving C, A, B. The other direction would
    // start by swapping A with B.
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
        ENODE* x = *it;
        ENODE* succ = x->next;
        if (!succ) continue;
        // Ids above the successor's move up one step, and x takes the gap directly behind it.
        shift_entity_ids(list, succ->id, 1);
        set_entity_id(x, succ->id + ENTITY_ID_STEP);
        stamp_serial(x);
        swap_entities(list, x, succ);
    }
    undo_next_serial();
    return saved;
}

int order_down_one(EHEAD* list) {
    if (!list) return -1;
    ENODE* frame = find_sys_frame(list);
    // The selected entities already at the back (after the frame) stay.
    ENODE* e = frame ? frame->next : list->first;
    for (; e && selected(e); e = e->next) unselect(e);
    bool movable = false;
    for (; e; e = e->next)
        if (selected(e)) movable = true;
    if (!movable) return 0;
    open_step(list);
    std::vector<ENODE*> v = selected_in_order(list, frame);
    const int saved = static_cast<int>(v.size());
    // Goes forwards for the same reason that order_up_one goes backwards: the entity nearest the
    // back has to move first. Nothing passes below the frame.
    for (ENODE* x : v) {
        ENODE* pred = x->prev;
        if (!pred || pred == frame) continue;
        // Read before the shift, which starts at id - 1 and therefore raises the predecessor too.
        // x then takes the predecessor's old id.
        const int id = pred->id;
        shift_entity_ids(list, id - 1, 1);
        set_entity_id(x, id);
        stamp_serial(x);
        swap_entities(list, pred, x);
    }
    undo_next_serial();
    return saved;
}

int order_to_front(EHEAD* list, SELLIST* pl) {
    if (!list) return -1;
    const std::vector<ENODE*> v = selected_in_pick_order(list, pl, find_sys_frame(list));
    if (v.empty()) return 0;
    open_step(list);
    // Appending in pick order leaves the last picked entity in front of all others.
    for (ENODE* x : v) {
        ehead_unlink(list, x);
        stamp_new(x);
        ehead_append(list, x);
    }
    undo_next_serial();
    return static_cast<int>(v.size());
}

int order_to_back(EHEAD* list, SELLIST* pl) {
    if (!list) return -1;
    ENODE* frame = find_sys_frame(list);
    // The frame is the anchor for the back of the list, so without it the call fails with -1 and
    // changes nothing.
    if (!frame) return -1;
    const std::vector<ENODE*> v = selected_in_pick_order(list, pl, frame);
    if (v.empty()) return 0;
    open_step(list);
    EHEAD run;
    unlink_into(list, v, &run);
    // frame->next is read after the unlinking, so it is the first entity that stays, or null when
    // none is left, in which case the run is appended. The first picked entity ends up furthest
    // back.
    insert_run_numbered(list, &run, frame->id, frame->next);
    undo_next_serial();
    return static_cast<int>(v.size());
}

int order_reverse(EHEAD* list) {
    if (!list) return -1;
    const std::vector<ENODE*> v = selected_in_order(list, find_sys_frame(list));
    if (v.size() < 2) return 0;
    open_step(list);
    // Swaps from both ends inwards, so unselected entities keep their places: with A, C and E
    // selected in A, b, C, d, E the result is E, b, C, d, A. The ids are exchanged as well and
    // stay with the positions, and the middle one of an odd number is untouched.
    for (size_t i = 0, j = v.size() - 1; i < j; ++i, --j) {
        ENODE* a = v[i];
        ENODE* b = v[j];
        swap_entities(list, a, b);
        const int id = a->id;
        set_entity_id(a, b->id);
        set_entity_id(b, id);
        stamp_serial(a);
        stamp_serial(b);
    }
    undo_next_serial();
    return static_cast<int>(v.size());
}

int order_relative(int id, EHEAD* list, ENODE* ref) {
    if (!list) return -1;
    if (!ref) return 0;
    ENODE* frame = find_sys_frame(list);
    const std::vector<ENODE*> v = selected_in_order(list, frame);
    if (v.empty()) return 0;
    // at is the entity the run will stand before: the one after ref when moving in front of it,
    // otherwise ref itself. Selected entities are then skipped, because they are about to leave
    // the list and could not be an anchor. With B selected in A, B, C, D and ref = C, moving in
    // front gives A, C, B, D.
    ENODE* at = id == ID_PAINT_BEFORE_OBJECT ? ref->next : ref;
    while (at && selected(at) && at != frame) at = at->next;
    open_step(list);
    EHEAD run;
    unlink_into(list, v, &run);
    if (!at) {
        // In front of the last entity: the end of the list, with new ids.
        stamp_ehead(&run);
        insert_list_before(list, &run, nullptr);
    } else if (at->prev) {
        // The neighbour is read after the unlinking, so its id belongs to an entity that stays.
        insert_run_numbered(list, &run, at->prev->id, at);
    } else {
        // Behind the first entity: the start of the list, every other id
        // moved up to make room.
        insert_run_numbered(list, &run, 0, at);
    }
    undo_next_serial();
    return static_cast<int>(v.size());
}

int apply_fill_order(int id, EHEAD* list, SELLIST* pl) {
    switch (id) {
    case ID_PAINT_UP: return order_up_one(list);
    case ID_PAINT_DOWN: return order_down_one(list);
    case ID_PAINT_UPMOST: return order_to_front(list, pl);
    case ID_PAINT_DOWNMOST: return order_to_back(list, pl);
    case ID_PAINT_REVERSE: return order_reverse(list);
    default: return 0;
    }
}

namespace {

enum OrderStep { ORDER_SELECT = 0, ORDER_REFERENCE = 1 };

// The end of a paint order command: with fills shown the view is painted
// again in the new order; otherwise the selection is drawn normally.
void finish(Dc* dc) {
    CmdHooks& h = cmd_hooks();
    if (h.fill_display && h.fill_display() == 1) {
        // The marks are removed while pick_list still names the entities; after sel_clear they
        // could not be found through it.
        sel_unselect(&pick_list);
        sel_clear(&pick_list);
        if (h.invalidate_view) h.invalidate_view();
        end_command_ex(1, nullptr);
        return;
    }
    end_command_sel(dc);
}

// Marks the idle selection selected; 1 when there was one.
int take_preselection(Dc* dc) {
    // Protected entities are dropped first so that they are neither marked nor counted.
    sel_drop_protected(&pick_list, dc);
    const int n = sel_put_state(&pick_list, 1);
    if (n > 0) sel_draw(&pick_list, highlight_mode(), dc);
    return n > 0 ? 1 : 0;
}

// The selection step logs the pick order and ends keeping the selection.
int selection_events(int event, Dc* dc) {
    return selection_step_event(event, dc, &apply_picks_logged_hl, &end_command_sel);
}

void ask_reference(Dc* dc) {
    // The reference is one entity, so window selection is switched off for this step.
    sel_window_ok = 0;
    cmd_step = ORDER_REFERENCE;
    select_input(CMD_START, dc);
}

}  // namespace

int cmd_fill_order(int event, Dc* dc) {
    if (event == CMD_START) {
        set_cmd_name();
        reset_cmd_state(1);
        // An existing selection is ordered at once; otherwise the command waits until
        // selection_events reports 1. Both ways finish even when the order routine changed
        // nothing.
        if (take_preselection(dc)) {
            apply_fill_order(cur_cmd, &draw_list, &pick_list);
            finish(dc);
        } else {
            select_input(CMD_START, dc);
        }
        return 0;
    }
    if (selection_events(event, dc) == 1) {
        apply_fill_order(cur_cmd, &draw_list, &pick_list);
        finish(dc);
    }
    return 0;
}

int cmd_fill_order_relative(int event, Dc* dc) {
    if (event == CMD_START) {
        set_cmd_name();
        reset_cmd_state(1);
        if (take_preselection(dc))
            ask_reference(dc);
        else
            select_input(CMD_START, dc);
        return 0;
    }
    // Has to be tested before selection_events, which would otherwise take the click as part of
    // the selection.
    if (cmd_step == ORDER_REFERENCE && event == WM_LBUTTONDOWN) {
        ENODE* ref = pick_hit.ent;
        clear_pick_marks(&draw_list);
        // A click on nothing beeps and asks again, with the selection and the step unchanged.
        if (!ref) {
            reprompt_beep();
            select_input(CMD_START, dc);
            return 0;
        }
        order_relative(cur_cmd, &draw_list, ref);
        finish(dc);
        return 0;
    }
    // Enter and the middle button cannot stand for a reference, so they are stopped here before
    // the selection handler could treat them as the end of the selection.
    if (cmd_step == ORDER_REFERENCE && (event == CMD_ENTER || event == WM_MBUTTONDOWN)) {
        reprompt_beep();
        return 0;
    }
    if (selection_events(event, dc) == 1) {
        // With nothing selected there is nothing to place, so no reference is asked for.
        if (sel_count(&pick_list) == 0)
            end_command_sel(dc);
        else
            ask_reference(dc);
    }
    return 0;
}
