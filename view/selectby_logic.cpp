/*
 * Reports which colours, layers and line types an entity list uses, and changes pick marks or
 * selection. The used_ functions write 1 into a byte array for a value in use; the mark_by_
 * functions take an array of the same form and share mark_where, differing in the value they read
 * from an entity. Marking changes flag bits and draws nothing, while invert_selection writes the
 * selected state and can redraw at once. Selection by attribute requires layer state LAYER_ON,
 * whereas select last and invert ask layer_takes_picks, so the two halves can accept different
 * entities.
 */
#include "view/selectby_logic.h"

#include <cstring>
#include <functional>

#include "core/layer.h"
#include "core/pickrule.h"
#include "core/selection.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/pick.h"
#include "view/render.h"
#include "view/workarea.h"

namespace {

bool on_offered_layer(const ENODE* e) { return layer_state(e->layer) == LAYER_ON && !is_sys_layer(e->layer); }

template <class Fn>
void each_entity(const EHEAD* list, Fn fn) {
    if (!list) return;
    int n = list->no;
    // The walk stops at the list's count or at a null link, whichever comes first. The next link
    // is read after fn returns, so fn must not unlink or free e.
    for (ENODE* e = list->first; e && n > 0; e = e->next, --n) fn(e);
}

int count_flags(const uint8_t* flags, int count) {
    int used = 0;
    // Only the value 1 counts, which keeps SELBY_EXCLUDED out of the total: flags 1, 255, 0, 1
    // give 2.
    for (int i = 0; i < count; ++i)
        if (flags[i] == 1) ++used;
    return used;
}

// Marks every eligible entity whose value (value_of, -1 for none) is ticked.
int mark_where(EHEAD* list, const uint8_t* ticked, int count, const std::function<int(const ENODE*)>& value_of) {
    if (!list || !ticked) return 0;
    int marked = 0;
    each_entity(list, [&](ENODE* e) {
        if (!selby_eligible(e)) return;
        const int v = value_of(e);
        // The range test comes before the array access, so -1 for none never becomes an index. A
        // flag of 255 is not a tick either.
        if (v < 0 || v >= count || ticked[v] != 1) return;
        e->flags = (e->flags | EF_PICK) & ~EF_PICK2;
        ++marked;
    });
    return marked;
}

}  // namespace

int selby_eligible(const ENODE* e) {
    if (!e) return 0;
    if (!(entity_type_bit(e->type) & pick_type_mask)) return 0;
    if (!on_offered_layer(e)) return 0;
    if (window_skip(e)) return 0;
    // With pick_add 1 the selection bits must be 0 (1 + 0), with pick_add 0 they must equal 1 (0 +
    // 1). Adding to an entity whose bits are 1 gives 2 and is refused.
    return pick_add + static_cast<int>(e->flags & EF_SEL_MASK) == 1 ? 1 : 0;
}

int used_colors(const EHEAD* list, uint8_t* flags) {
    if (!flags) return 0;
    // Cleared before the list is looked at, so a null list still leaves defined flags.
    std::memset(flags, 0, SELBY_COLORS);
    each_entity(list, [&](const ENODE* e) {
        if (!on_offered_layer(e)) return;
        const int c = entity_color_index(e);
        if (c >= 0 && c < SELBY_COLORS) flags[c] = 1;
    });
    return count_flags(flags, SELBY_COLORS);
}

int used_layers(const EHEAD* list, uint8_t* flags, int count) {
    if (!flags || count <= 0) return 0;
    std::memset(flags, 0, static_cast<size_t>(count));
    // The exclusions must be in place before the walk, which then tests one byte per entity
    // instead of asking for the layer state again.
    for (int i = 0; i < count; ++i)
        if (is_sys_layer(i) || layer_state(i) != LAYER_ON) flags[i] = SELBY_EXCLUDED;
    each_entity(list, [&](const ENODE* e) {
        if (e->layer < count && flags[e->layer] != SELBY_EXCLUDED) flags[e->layer] = 1;
    });
    return count_flags(flags, count);
}

int used_ltypes(const EHEAD* list, uint8_t* flags, int count) {
    if (!flags || count <= 0) return 0;
    std::memset(flags, 0, static_cast<size_t>(count));
    each_entity(list, [&](const ENODE* e) {
        if (!on_offered_layer(e)) return;
        const int t = entity_ltype(e);
        if (t >= 0 && t < count) flags[t] = 1;
    });
    return count_flags(flags, count);
}

int mark_by_color(EHEAD* list, const uint8_t* ticked) {
    return mark_where(list, ticked, SELBY_COLORS, [](const ENODE* e) { return entity_color_index(e); });
}

int mark_by_layer(EHEAD* list, const uint8_t* ticked, int count) {
    return mark_where(list, ticked, count, [](const ENODE* e) { return static_cast<int>(e->layer); });
}

int mark_by_ltype(EHEAD* list, const uint8_t* ticked, int count) {
    return mark_where(list, ticked, count, [](const ENODE* e) { return entity_ltype(e); });
}

// --- select last, invert, keep types ---------------------------------------------------------------------------

namespace {

// What a click or a window may take: the type mask, the layer rule of
// picks (locked and point-only layers only where the command allows them)
// and the window filters.
bool pickable(const ENODE* e) {
    if (!(pick_type_mask & entity_type_bit(e->type))) return false;
    if (!layer_takes_picks(e->layer)) return false;
    return window_skip(e) == 0;
}

}  // namespace

int select_last_entity(EHEAD* list) {
    if (!list || list->no <= 0 || !list->last) return 0;
    ENODE* e = list->last;
    if (!pickable(e)) return 0;
    const bool selected = (e->flags & EF_SEL_MASK) != 0;
    if (pick_add ? selected : !selected) return 0;
    e->flags = (e->flags | EF_PICK) & ~static_cast<uint32_t>(EF_PICK2);
    if (!sel_window_ok) {
        // The whole record is reset first, so no sub-entity or distance of an earlier hit stays
        // beside the new entity.
        pick_hit = HIT_REC{};
        pick_hit.ent = e;
    }
    return 1;
}

int invert_selection(EHEAD* list, Dc* dc) {
    if (!list) return 0;
    int changed = 0;
    ENODE* e = list->first;
    for (int i = 0; i < list->no && e; ++i, e = e->next) {
        if (!pickable(e)) continue;
        if ((e->flags & EF_SEL_MASK) == 0) {
            e->flags = (e->flags & ~static_cast<uint32_t>(EF_SEL_MASK)) | EF_SELECTED;
            // A null dc suppresses just the drawing; the flags and the returned count are the
            // same.
            if (dc) draw_entity(e, selection_look(), dc, 0);
        } else {
            e->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
            if (dc) draw_entity(e, DRAW_MODE_NORMAL, dc, 0);
        }
        ++changed;
    }
    return changed;
}

int pick_list_keep_types(SELLIST* list, int mask, Dc* dc) {
    if (!list) return 0;
    // Counted before the filter shortens the list: 10 entries with 7 kept return 3.
    const int before = sel_count(list);
    const int kept = sel_filter_types(list, -1, mask, dc);
    return before - kept;
}
