/*
 * Turns picked characters into one new string. Picks arrive as marks on list nodes;
 * pick_chars_ordered selects the characters, adds an order key to each id field and notes the
 * reading direction. Then define saves an undo step, collect_by_pick_order sorts by the keys and
 * replaces them with a fresh id, and the characters are laid out and joined to the drawing list
 * again. The pick counter and layout flag are shared state that must be reset before picking
 * starts.
 */
#include "text/defstring.h"

#include <algorithm>
#include <vector>

#include "commands/editsel.h"
#include "core/messages.h"
#include "core/pickrule.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "text/relayout.h"
#include "text/shapecmds.h"
#include "text/textstring.h"
#include "view/dispatch.h"
#include "view/inputstate.h"

// 64 bits wide so that the step after the last key reaches 0x100000000 and is refused, where 32
// bits would wrap to 0.
uint64_t define_pick_counter = PICK_ORDER_STEP;
int define_layout_vertical = TEXT_DIR_V;

namespace {

constexpr uint32_t kMarks = EF_PICK | EF_PICK2;
constexpr uint32_t kSerialLimit = 0x100000;  // string ids live in 20 bits
constexpr int STR_CANNOT_REDEFINE = 3006;

bool is_selected(const ENODE* e) { return (e->flags & EF_SEL_MASK) == EF_SELECTED; }

// The next order key, or false (and a beep) when the keys are used up.
bool order_key(uint32_t* key) {
    if (define_pick_counter > PICK_ORDER_LAST) {
        beep_error();
        return false;
    }
    *key = static_cast<uint32_t>(define_pick_counter);
    return true;
}

// Whether the list node e is an instance of the masked id.
bool of_string(const ENODE* e, uint32_t masked) { return e && e->type == ET_INSERT && masked_string_id(e) == masked; }

// The first picks decide the layout: a horizontal string, or a string of
// several characters that reads in no one direction, makes it horizontal.
void note_direction(EHEAD* list, INSERT* ch) {
    // Once horizontal, later picks cannot turn the layout back to vertical.
    if (define_layout_vertical != TEXT_DIR_V) return;
    const int d = direction_at_masked(list, ch);
    if (d == TEXT_DIR_H) {
        define_layout_vertical = 0;
    } else if (d == TEXT_DIR_NONE) {
        // A lone character with no direction of its own leaves the layout as it is; a neighbour
        // with the same masked id shows a longer string.
        const uint32_t m = masked_string_id(ch);
        if (of_string(ch->prev, m) || of_string(ch->next, m)) define_layout_vertical = 0;
    }
}

void unselect_stripped(ENODE* e, Dc* dc) {
    e->flags &= ~0xFu;
    sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
    strip_pick_order(e);
}

// Enter: the new string from the selection, one undo step.
void define(Dc* dc) {
    if (count_selected(&draw_list) == 0) return;
    // Asked while the characters are still in the drawing: with fills shown
    // and a filled one among them, the view is drawn afresh instead.
    Dc* d = dc_unless_filled(dc);
    undo_begin();
    // Saved while the keys are still on, so the saved copies are stripped separately; the live
    // characters need their keys for the sort below.
    undo_save_selected(&draw_list);
    // Undo gives the characters back their ids without the order.
    if (EHEAD* saved = undo_cur_list()) strip_pick_order_all(saved);
    EHEAD made;
    ehead_init(&made);
    collect_by_pick_order(&made, &draw_list);
    stamp_ehead(&made);
    undo_next_serial();
    if (define_layout_vertical == TEXT_DIR_V)
        relayout_selected_vertical(&made, d);
    else
        relayout_selected_horizontal(&made, d);
    sel_set_fill(&made, 1);
    ehead_splice(&draw_list, &made);
    cmd_dispatch(CMD_START, dc);
}

void leave(Dc* dc) {
    strip_pick_order_all(&draw_list);
    end_command(dc);
}

void reset_define_string() {
    define_pick_counter = PICK_ORDER_STEP;
    define_layout_vertical = TEXT_DIR_V;
}
const bool registered_ = (reset_define_string(), register_reset(&reset_define_string));

}  // namespace

uint32_t masked_string_id(const ENODE* e) {
    return e && e->type == ET_INSERT ? as_insert(e)->group & STRING_ID_MASK : 0;
}

void strip_pick_order(ENODE* e) {
    if (e && e->type == ET_INSERT) as_insert(e)->group &= STRING_ID_MASK;
}

int strip_pick_order_selected(EHEAD* list) {
    int n = 0;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if (!is_selected(e) || e->type != ET_INSERT) continue;
        strip_pick_order(e);
        ++n;
    }
    return n;
}

int strip_pick_order_all(EHEAD* list) {
    int n = 0;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if (e->type != ET_INSERT) continue;
        strip_pick_order(e);
        ++n;
    }
    return n;
}

// One key serves the whole string and the counter stays put; the caller advances it when something
// was selected.
int pick_string_ordered(EHEAD* list, uint32_t masked_id, int add, Dc* dc) {
    uint32_t key = 0;
    if (add && !order_key(&key)) return 0;
    int n = 0;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if (!is_text_char(e) || masked_string_id(e) != masked_id) continue;
        if (add && (e->flags & EF_SEL_MASK) == 0 && entity_takes_picks(e)) {
            select_enode_hl(e, dc);
            // Adding works as a bit merge while the upper bits are clear: key 0x300000 and id 0x12
            // give 0x300012.
            as_insert(e)->group += key;
            ++n;
        } else if (!add && is_selected(e)) {
            unselect_stripped(e, dc);
            ++n;
        }
    }
    return n;
}

int pick_chars_ordered(EHEAD* list, Dc* dc) {
    if (!list) return 0;
    const bool ctrl = ctrl_held() != 0;
    int n = 0;
    int left = list->no;
    for (ENODE* e = list->first; e && left > 0; e = e->next, --left) {
        if (!(e->flags & kMarks)) continue;
        // Marks are consumed before the tests, so a refused pick does not come back on the next
        // call.
        e->flags &= ~kMarks;
        const uint32_t state = e->flags & EF_SEL_MASK;
        if (pick_add == 1 && state == 0 && is_text_char(e)) {
            uint32_t key = 0;
            if (!order_key(&key)) continue;
            INSERT* ch = as_insert(e);
            note_direction(list, ch);
            select_enode_hl(ch, dc);
            ch->group += key;
            define_pick_counter += PICK_ORDER_STEP;
            ++n;
        } else if (pick_add == 0 && state == EF_SELECTED) {
            unselect_stripped(e, dc);
            ++n;
        }
        if (ctrl && e->type == ET_INSERT) {
            // Ctrl brings in the rest of the string under the next key: a first pick holds
            // 0x100000, its companions share 0x200000, and the following pick gets 0x300000.
            const int k = pick_string_ordered(list, masked_string_id(e), pick_add == 1, dc);
            if (k > 0 && pick_add == 1) define_pick_counter += PICK_ORDER_STEP;
            n += k;
        }
    }
    return n;
}

int collect_by_pick_order(EHEAD* out, EHEAD* list) {
    if (!out || !list) return 0;
    // Gathered first, because unlinking during the walk would lose the way to the next node.
    std::vector<ENODE*> picked;
    for (ENODE* e = list->first; e; e = e->next)
        if (is_selected(e) && e->type == ET_INSERT) picked.push_back(e);
    std::stable_sort(picked.begin(), picked.end(),
                     [](const ENODE* a, const ENODE* b) { return as_insert(a)->group < as_insert(b)->group; });
    if (picked.empty()) return 0;
    // Taken after the empty test, so an empty selection uses up no id.
    const uint32_t id = group_serial++;
    for (ENODE* e : picked) {
        ehead_unlink(list, e);
        // Overwriting the whole field also drops the order key.
        as_insert(e)->group = id;
        ehead_append(out, e);
    }
    return static_cast<int>(picked.size());
}

int cmd_shape_define_string(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        // Ids from this limit on would run into the order bits.
        if (group_serial >= kSerialLimit) {
            error_id(STR_CANNOT_REDEFINE);
            end_command_nodc();
            return 0;
        }
        reset_define_string();
        // A selection made beforehand goes through the same pick handler, so its order follows the
        // list.
        if (text_select_prologue(dc) > 0) {
            selection_to_picks(&draw_list);
            pick_chars_ordered(&draw_list, dc);
            define(dc);
        }
        return 0;
    default:
        if (selection_step_event(event, dc, &pick_chars_ordered, &leave) == 1) define(dc);
        return 0;
    }
}
