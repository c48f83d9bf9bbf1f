// Selection lists: the pointer lists sel_set and pick_list, the selection
// state operations on entity lists, and the compaction of pick_list.
#include "core/selection.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/layer.h"
#include "core/messages.h"
#include "core/pickrule.h"
#include "core/transform.h"
#include "platform/reset.h"

// Tracks selection in two ways: as state bits in an entity's own flags, and as pointers stored in
// chains of fixed-size blocks. Picking runs in two phases: a marking function sets EF_PICK on
// candidates, then the apply_picks family turns the marks into selected or unselected state,
// redraws, and in the logged variants keeps pick_list in step. Removal leaves empty slots so that
// a walk in progress is not disturbed; compaction closes them later. The lists do not own
// entities, so a hook on entity freeing empties the slots that point to a dying record. The lists
// share one walk cursor and one dirty flag.
SELLIST sel_set = {0, nullptr, nullptr};
SELLIST pick_list = {0, nullptr, nullptr};
// 1 lets the apply_picks functions select marked entities, 0 lets them unselect marked ones; the
// marking functions read it too, to mark just the entities that would change.
int pick_add = 1;
int pick_type_mask = PICK_MASK_DEFAULT;
int pick_locked_ok = 0;
// Raised by empty_slot and lowered once compaction finds nothing left to do, so that
// sel_compact_step can return at once when idle.
int sel_dirty = 0;
// Position of the sel_next walk: block, slot in it, and the block's ordinal in the list. Code that
// frees or wipes a block resets it, otherwise the next step would read a dead block.
SEL_CURSOR sel_cursor = {nullptr, 0, 0};

namespace {

EntityDrawFn draw_fn = nullptr;
HighlightModeFn highlight_fn = nullptr;
KeyStateFn ctrl_fn = nullptr;

// How often each entity is stored in any pointer list.  It lets the purge
// that runs whenever an entity record is freed skip the scan of the lists
// for the (usual) entity that is listed nowhere.
std::unordered_map<const ENODE*, int>& listed() {
    // Built on the first call, so it is usable whichever static initialiser gets here first.
    static std::unordered_map<const ENODE*, int> m;
    return m;
}

void note_add(const ENODE* e) { ++listed()[e]; }

void note_drop(const ENODE* e) {
    auto& m = listed();
    auto it = m.find(e);
    // The entry goes away at zero, which is what lets the purge functions take a missing key, or
    // an empty map, to mean that nothing is listed.
    if (it != m.end() && --it->second <= 0) m.erase(it);
}

void purge_on_free(ENODE* e) { sel_purge_entity(e); }

void reset_selection() {
    // The lists are freed before the counts are cleared, because freeing a block drops the count
    // of each pointer in it.
    sel_free(&sel_set);
    sel_free(&pick_list);
    listed().clear();
    set_enode_free_hook(&purge_on_free);
    pick_add = 1;
    pick_type_mask = PICK_MASK_DEFAULT;
    pick_locked_ok = 0;
    sel_dirty = 0;
    sel_cursor = {nullptr, 0, 0};
}

const bool registered_ = register_reset(&reset_selection);


constexpr uint32_t kState = EF_SEL_MASK;
constexpr uint32_t kMarks = EF_PICK | EF_PICK2;

inline int state_of(const ENODE* e) { return static_cast<int>(e->flags & kState); }

// Walks an entity list, at most no nodes.
template <class F>
void for_each_enode(EHEAD* h, F f) {
    if (!h) return;
    ENODE* e = h->first;
    const int count = h->no;  // f may unlink the node it is given
    for (int i = 0; i < count && e; ++i) {
        // Read before f runs, since delete_selected frees the node it is given.
        ENODE* next = e->next;
        f(e);
        e = next;
    }
}

// Walks the stored pointers of a list (block, slot).
template <class F>
void for_each_slot(const SELLIST* l, F f) {
    if (!l) return;
    // b->used is read again on each pass, so f may empty the slot it is given: nothing shifts, and
    // used shrinks by one at most. With used 3, emptying slot 2 makes it 2 and the walk of that
    // block ends.
    for (SELBLOCK* b = l->first; b; b = b->next)
        for (int i = 0; i < b->used; ++i)
            if (b->item[i]) f(b, i);
}

SELBLOCK* new_block() { return zalloc_rec<SELBLOCK>(); }

// Empties one slot with the bookkeeping of a removal.
void empty_slot(SELBLOCK* b, int slot) {
    // Must come before the slot is nulled, as it needs the pointer.
    note_drop(b->item[slot]);
    b->item[slot] = nullptr;
    --b->live;
    if (slot == b->used - 1) {
        // Shrinks by one slot only. Removing C from [A, null, C] leaves used 2 and live 1, so used
        // may still span empty slots.
        --b->used;
    } else if (slot < b->hole || (b->hole == 0 && b->item[0] != nullptr)) {
        // Keeps the lowest recorded hole. A hole of 0 is ambiguous: it means none while item[0] is
        // filled, and slot 0 itself when item[0] is null. Removing slot 5, then 3, then 7 from a
        // longer full block gives 5, 3, 3.
        b->hole = slot;
    }
    sel_dirty = 1;
}

// Moves the live pointers down over the empty slots, keeping their order.
void compact_block(SELBLOCK* b) {
    // The hole is only a hint (a removal of the last slot does not record
    // it), so the scan starts at the first empty slot found from 0.
    int w = 0;
    while (w < b->used && b->item[w]) ++w;
    // From [A, null, C, null, E], w starts at 1; C moves to slot 1 and E to slot 2. Slots 3 and 4
    // are then nulled, since slot 4 still holds the old E, and used and live become 3. sel_cursor
    // is not adjusted, so a sel_next walk must not be resumed across a compaction: entries moved
    // below the cursor would be skipped.
    for (int r = w; r < b->used; ++r) {
        if (b->item[r]) b->item[w++] = b->item[r];
    }
    for (int i = w; i < b->used; ++i) b->item[i] = nullptr;
    b->used = w;
    b->live = w;
    b->hole = 0;
}

// One merge: fills the first block with free space from the front of the
// next block that holds pointers.  Blocks are compact here.  Returns 1 when
// pointers moved.
int merge_once(SELLIST* l) {
    // Relies on used being the number of pointers, packed from slot 0; with holes the copies would
    // carry nulls and the live counts would be wrong.
    SELBLOCK* b = l->first;
    while (b && b != l->last && b->used >= SEL_BLOCK_SLOTS) b = b->next;
    if (!b || b == l->last) return 0;
    SELBLOCK* c = b->next;
    while (c && c->used == 0) c = c->next;
    // Blocks emptied by earlier merges are passed over, so pointers can be drawn from further down
    // the chain without changing their order.
    if (!c) return 0;
    int f = SEL_BLOCK_SLOTS - b->used;
    // With 3 free slots in b and 5 pointers in c, 3 move over, the other 2 slide to the front of
    // c, and c's slots 2 to 4 are nulled. The counts in listed() stay as they are because the
    // pointers only change place.
    int k = std::min(f, c->used);
    std::memcpy(&b->item[b->used], &c->item[0], sizeof(ENODE*) * k);
    b->used += k;
    b->live += k;
    int rest = c->used - k;
    // The source and target ranges can overlap, hence memmove here while the copy between two
    // blocks uses memcpy.
    std::memmove(&c->item[0], &c->item[k], sizeof(ENODE*) * rest);
    for (int i = rest; i < c->used; ++i) c->item[i] = nullptr;
    c->used = rest;
    c->live = rest;
    c->hole = 0;
    return 1;
}

// Frees the chain behind keep, or the whole list when keep is null, and repairs the head, tail and
// block count. Pointers still stored in a freed block are dropped from listed() first, so the
// counts keep matching the slots.
void free_blocks_after(SELLIST* l, SELBLOCK* keep) {
    SELBLOCK* b = keep ? keep->next : l->first;
    while (b) {
        SELBLOCK* n = b->next;
        if (sel_cursor.block == b) sel_cursor = {nullptr, 0, 0};
        for (int i = 0; i < b->used; ++i)
            if (b->item[i]) note_drop(b->item[i]);
        zfree(b);
        --l->no;
        b = n;
    }
    if (keep) {
        keep->next = nullptr;
        l->last = keep;
    } else {
        l->first = l->last = nullptr;
        l->no = 0;
    }
}

int type_in_mask(const ENODE* e, int mask) { return (entity_type_bit(e->type) & mask) != 0; }

int is_blank_char(const ENODE* e) {
    if (e->type != ET_INSERT) return 0;
    // A block that does not resolve is not blank, even if default_block() is null as well.
    BLOCK* b = resolve_block(as_insert(e)->block);
    return b != nullptr && b == default_block();
}

int layer_pickable(const ENODE* e) { return entity_takes_picks(e); }

}  // namespace

// ---------------------------------------------------------------------------
// Hooks.

void set_entity_draw_fn(EntityDrawFn fn) { draw_fn = fn; }

int sel_draw_entity(ENODE* e, uint32_t mode, Dc* dc) {
    // Null gives -1 and a missing draw function gives 0, so state changes work the same when
    // nothing can be drawn.
    if (!e) return -1;
    return draw_fn ? draw_fn(e, mode, dc, 0) : 0;
}

void set_highlight_mode_fn(HighlightModeFn fn) { highlight_fn = fn; }

uint32_t highlight_mode() { return highlight_fn ? highlight_fn() : (DRAWF_DRAW | DRAWF_STYLE_DOT); }

void set_ctrl_state_fn(KeyStateFn fn) { ctrl_fn = fn; }

int ctrl_held() { return ctrl_fn && ctrl_fn() ? 1 : 0; }

int layer_takes_picks(int layer) {
    // System layers refuse picks whatever their state. Locked and point layers take them just
    // while pick_locked_ok is 1.
    if (layer_table.IsSys(layer) == 1) return 0;
    const int st = layer_table.GetState(layer);
    if (st == LAYER_OFF) return 0;
    if (st == LAYER_LOCK || st == LAYER_POINT) return pick_locked_ok == 1 ? 1 : 0;
    return 1;
}

int entity_takes_picks(const ENODE* e) { return e && layer_takes_picks(e->layer) ? 1 : 0; }

// Type 1 maps to bit 0, so type 5 gives 16. Types outside 1 to 31 give 0, which matches no mask;
// stopping at 31 also keeps the result positive as an int.
int entity_type_bit(int type) { return type <= 0 || type > 31 ? 0 : static_cast<int>(1u << (type - 1)); }

// ---------------------------------------------------------------------------
// Pointer lists.

SELBLOCK* sel_add(SELLIST* l, ENODE* e) {
    // Appends without looking for duplicates: an entity added twice takes two slots and counts
    // twice in listed(). Holes are not refilled, so the list keeps the order of adding. Returns
    // the block used, or null when an argument is null or no block could be made.
    if (!l || !e) return nullptr;
    SELBLOCK* b = l->last;
    if (!b || b->used >= SEL_BLOCK_SLOTS) {
        b = new_block();
        if (!b) return nullptr;
        b->prev = l->last;
        if (l->last)
            l->last->next = b;
        else
            l->first = b;
        l->last = b;
        ++l->no;
    }
    b->item[b->used++] = e;
    ++b->live;
    note_add(e);
    return b;
}

// Linear search for the first occurrence; slot is optional and is written only on success.
SELBLOCK* sel_find(SELLIST* l, const ENODE* e, int* slot) {
    if (!l || !e) return nullptr;
    for (SELBLOCK* b = l->first; b; b = b->next) {
        for (int i = 0; i < b->used; ++i) {
            if (b->item[i] == e) {
                if (slot) *slot = i;
                return b;
            }
        }
    }
    return nullptr;
}

int sel_remove(SELLIST* l, const ENODE* e) {
    int slot = 0;
    SELBLOCK* b = sel_find(l, e, &slot);
    if (!b) return 0;
    // Takes out one occurrence, the first; sel_purge_entity is the one that removes duplicates
    // too.
    empty_slot(b, slot);
    return 1;
}

// Unlike sel_free, keeps the first block, wiped, for the next fill. Its pointers are dropped from
// listed() before the memset, which would otherwise lose them.
void sel_clear(SELLIST* l) {
    if (!l || !l->first) return;
    SELBLOCK* first = l->first;
    free_blocks_after(l, first);
    for (int i = 0; i < first->used; ++i)
        if (first->item[i]) note_drop(first->item[i]);
    std::memset(first, 0, sizeof *first);
    l->first = l->last = first;
    l->no = 1;
    if (sel_cursor.block == first) sel_cursor = {nullptr, 0, 0};
}

void sel_free(SELLIST* l) {
    if (!l) return;
    free_blocks_after(l, nullptr);
}

int sel_count(const SELLIST* l) {
    if (!l) return 0;
    int n = 0;
    for (SELBLOCK* b = l->first; b; b = b->next) n += b->live;
    return n;
}

int sel_not_empty(const SELLIST* l) {
    if (!l) return 0;
    for (SELBLOCK* b = l->first; b; b = b->next)
        if (b->live > 0) return 1;
    return 0;
}

int sel_count_state(const SELLIST* l, int s) {
    // A negative state stands for any state, as in the other functions here that take one.
    if (s < 0) return sel_count(l);
    int n = 0;
    for_each_slot(l, [&](SELBLOCK* b, int i) {
        if (state_of(b->item[i]) == s) ++n;
    });
    return n;
}

// prev only tells a start (null) from a continuation; the position comes from sel_cursor, so just
// one walk can run at a time over all lists. The entity just returned may be removed before the
// next call, because removal does not shift the others. With the cursor at slot 4 the search
// resumes at slot 5, or at slot 0 of the next block if used is 5 or less.
ENODE* sel_next(SELLIST* l, const ENODE* prev) {
    if (!l) return nullptr;
    SELBLOCK* b;
    int slot;
    int index;
    if (!prev) {
        b = l->first;
        slot = 0;
        index = 0;
    } else {
        b = sel_cursor.block;
        slot = sel_cursor.slot + 1;
        index = sel_cursor.index;
    }
    for (; b; b = b->next, slot = 0, ++index) {
        for (; slot < b->used; ++slot) {
            if (b->item[slot]) {
                sel_cursor = {b, slot, index};
                return b->item[slot];
            }
        }
    }
    // With the block null, a further call with a non-null prev returns null again.
    sel_cursor = {nullptr, 0, 0};
    return nullptr;
}

ENODE* pick_list_next(const ENODE* prev) { return sel_next(&pick_list, prev); }

void sel_free_all() {
    sel_free(&sel_set);
    sel_free(&pick_list);
}

int sel_purge_entity(const ENODE* e) {
    // The hook calls this for each freed entity, so the usual unlisted one costs a single hash
    // lookup.
    if (!e || listed().find(e) == listed().end()) return 0;
    int n = 0;
    for (SELLIST* l : {&sel_set, &pick_list}) {
        for_each_slot(l, [&](SELBLOCK* b, int i) {
            if (b->item[i] == e) {
                empty_slot(b, i);
                ++n;
            }
        });
    }
    return n;
}

// Purges a whole entity list in one pass over the pointer lists, using a sorted copy of its
// addresses. It walks the nodes through next, so it has to run before they are freed.
int sel_purge_ehead(const EHEAD* h) {
    if (!h || h->no <= 0 || listed().empty()) return 0;
    std::vector<const ENODE*> dead;
    dead.reserve(static_cast<size_t>(h->no));
    const ENODE* e = h->first;
    for (int i = 0; i < h->no && e; ++i, e = e->next) dead.push_back(e);
    std::sort(dead.begin(), dead.end(), std::less<const ENODE*>());
    int n = 0;
    for (SELLIST* l : {&sel_set, &pick_list}) {
        for_each_slot(l, [&](SELBLOCK* b, int i) {
            if (std::binary_search(dead.begin(), dead.end(), b->item[i], std::less<const ENODE*>())) {
                empty_slot(b, i);
                ++n;
            }
        });
    }
    return n;
}

// ---------------------------------------------------------------------------
// State operations on the stored entities.

int sel_draw(SELLIST* l, uint32_t mode, Dc* dc) { return sel_draw_state(l, mode, -1, dc); }

int sel_unselect(SELLIST* l) {
    int n = 0;
    for_each_slot(l, [&](SELBLOCK* b, int i) {
        b->item[i]->flags &= ~kState;
        // Counts the stored entities, including those that had no state set.
        ++n;
    });
    return n;
}

int sel_draw_unselect(SELLIST* l, uint32_t mode, Dc* dc) {
    // Drawn first, while the flags still show the selection; unselect_draw works the other way
    // round.
    sel_draw(l, mode, dc);
    return sel_unselect(l);
}

int sel_draw_state(SELLIST* l, uint32_t mode, int s, Dc* dc) {
    // A list without blocks gives -1, while one whose blocks are empty, as after sel_clear, gives
    // 0.
    if (!l || !l->first) return -1;
    int n = 0;
    for_each_slot(l, [&](SELBLOCK* b, int i) {
        ENODE* e = b->item[i];
        if (s >= 0 && state_of(e) != s) return;
        sel_draw_entity(e, mode, dc);
        ++n;
    });
    return n;
}

int sel_unselect_state(SELLIST* l, int s) {
    if (!l || !l->first) return -1;
    int n = 0;
    for_each_slot(l, [&](SELBLOCK* b, int i) {
        ENODE* e = b->item[i];
        if (s >= 0 && state_of(e) != s) return;
        e->flags &= ~kState;
        ++n;
    });
    return n;
}

int sel_put_state(SELLIST* l, int s) {
    int n = 0;
    for_each_slot(l, [&](SELBLOCK* b, int i) {
        // A negative s leaves the states alone, and the call then only counts.
        if (s >= 0) b->item[i]->flags = (b->item[i]->flags & ~kState) | (static_cast<uint32_t>(s) & kState);
        ++n;
    });
    return n;
}

// Keeps the entities whose type is in the mask and whose layer takes picks, and returns how many
// stayed. Kept ones get state s unless it is negative, and are redrawn only with a dc and a
// non-zero mode. The others lose their state and their slot.
int sel_filter_types_draw(SELLIST* l, int s, int mask, uint32_t mode, Dc* dc) {
    int kept = 0;
    for_each_slot(l, [&](SELBLOCK* b, int i) {
        ENODE* e = b->item[i];
        if (type_in_mask(e, mask) && layer_pickable(e)) {
            if (s >= 0) e->flags = (e->flags & ~kState) | (static_cast<uint32_t>(s) & kState);
            if (dc && mode) sel_draw_entity(e, mode, dc);
            ++kept;
        } else {
            if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
            e->flags &= ~kState;
            empty_slot(b, i);
        }
    });
    return kept;
}

// Mode 0 suppresses redrawing of the kept entities; dropped ones are still drawn as normal when dc
// is given.
int sel_filter_types(SELLIST* l, int s, int mask, Dc* dc) { return sel_filter_types_draw(l, s, mask, 0, dc); }

int sel_drop_protected(SELLIST* l, Dc* dc) {
    int dropped = 0;
    for_each_slot(l, [&](SELBLOCK* b, int i) {
        ENODE* e = b->item[i];
        if (layer_pickable(e)) return;
        e->flags &= ~kState;
        if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
        empty_slot(b, i);
        ++dropped;
    });
    return dropped;
}

int drop_protected_selection(EHEAD* list, Dc* dc) {
    // Running over pick_list first clears those states, so an entity that is also in list is
    // skipped below and not counted twice.
    int n = sel_drop_protected(&pick_list, dc);
    for_each_enode(list, [&](ENODE* e) {
        if (state_of(e) == 0 || layer_pickable(e)) return;
        e->flags &= ~kState;
        if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
        ++n;
    });
    return n;
}

ENODE* sel_take_single(SELLIST* l, int s, int mask) {
    if (!l) return nullptr;
    ENODE* one = nullptr;
    // The survivor must be read before the list is cleared. The list ends up empty in either case,
    // also when none or several passed the filter.
    if (sel_filter_types(l, s, mask, nullptr) == 1) one = sel_next(l, nullptr);
    sel_clear(l);
    return one;
}

// ---------------------------------------------------------------------------
// sel_set.

int sel_set_count() { return sel_count(&sel_set); }

void sel_set_clear() { sel_clear(&sel_set); }

int sel_set_fill(EHEAD* list, int all) {
    sel_clear(&sel_set);
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (all == 1 || state_of(e) == 1) {
            if (sel_add(&sel_set, e)) ++n;
        }
    });
    return n;
}

int sel_set_one(ENODE* e) {
    sel_clear(&sel_set);
    return sel_add(&sel_set, e) ? 1 : 0;
}

int sel_set_fill_unselect(EHEAD* list, uint32_t mode, Dc* dc, int fill) {
    // Has to come first: the fill takes entities with state 1, and unselect_draw clears that
    // state.
    if (fill == 1) sel_set_fill(list, 0);
    return unselect_draw(list, mode, dc);
}

int sel_set_fill_xform(EHEAD* list, const XFORM* x, int flags, Dc* dc, int fill) {
    if (fill == 1) sel_set_fill(list, 0);
    return xform_selected(list, x, flags, dc);
}

int mark_picks_from_sel_set(EHEAD* list) {
    if (!sel_not_empty(&sel_set)) return 0;
    // The whole set is sorted at once; the order only serves the binary
    // search, so the pointers are compared as addresses.
    std::vector<const ENODE*> sorted;
    sorted.reserve(static_cast<size_t>(sel_count(&sel_set)));
    for_each_slot(&sel_set, [&](SELBLOCK* b, int i) { sorted.push_back(b->item[i]); });
    std::sort(sorted.begin(), sorted.end(), std::less<const ENODE*>());
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (!type_in_mask(e, pick_type_mask) || !layer_pickable(e)) return;
        if (!std::binary_search(sorted.begin(), sorted.end(), e, std::less<const ENODE*>())) return;
        // True for state 0 while adding (0 + 1) and state 1 while removing (1 + 0). A selected
        // entity while adding gives 2 and stays unmarked, since apply_picks would not change it.
        if (state_of(e) + pick_add == 1) {
            e->flags = (e->flags | EF_PICK) & ~static_cast<uint32_t>(EF_PICK2);
            ++n;
        }
    });
    return n;
}

// ---------------------------------------------------------------------------
// Entity-list operations.

int select_enode(ENODE* e, uint32_t mode, Dc* dc) {
    if (!e) return 0;
    // The flags are set before drawing, so the draw function sees the new state. The result is
    // that of the draw call, not a count.
    e->flags = (e->flags & ~0xFu) | EF_SELECTED;
    return sel_draw_entity(e, mode, dc);
}

int select_enode_hl(ENODE* e, Dc* dc) { return select_enode(e, highlight_mode(), dc); }

namespace {

int unselect_one(ENODE* e, Dc* dc) {
    e->flags &= ~0xFu;
    sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
    return 1;
}

int same_string(const ENODE* e, uint32_t group) {
    return e && e->type == ET_INSERT && as_insert(e)->group == group;
}

// Selects (on = 1) or unselects the characters of a text in text order:
// back from e to the first character of its run, then forward through the
// list.  Each change is logged in pick_list.  e itself has already been
// handled by the caller; it is put into pick_list at its place in the text
// when it is selected.
int string_logged(EHEAD* list, ENODE* e, int on, uint32_t mode, Dc* dc) {
    const uint32_t group = as_insert(e)->group;
    ENODE* start = e;
    while (start != list->first && same_string(start->prev, group)) start = start->prev;
    // Nodes from the start of the text to the end of the list.
    int left = list->no;
    // Bounds the forward walk: in a list of 10 with start at the third node, left drops from 10 to
    // 8, exactly the nodes from start to the end.
    for (ENODE* p = list->first; p && p != start && left > 0; p = p->next) --left;
    int n = 0;
    for (ENODE* p = start; p && left > 0; p = p->next, --left) {
        // Nodes of other kinds or groups are stepped over and do not end the walk, so characters
        // of the group further on are reached as well.
        if (!same_string(p, group)) continue;
        // Not counted, as the caller has already counted e. When unselecting, the caller has also
        // taken it out of pick_list.
        if (p == e) {
            if (on) sel_add(&pick_list, p);
            continue;
        }
        if (on) {
            if (state_of(p) != 0 || !layer_pickable(p)) continue;
            if ((pick_type_mask & PICK_SKIP_BLANK) && is_blank_char(p)) continue;
            select_enode(p, mode, dc);
            sel_add(&pick_list, p);
            ++n;
        } else {
            if (state_of(p) != 1) continue;
            unselect_one(p, dc);
            sel_remove(&pick_list, p);
            ++n;
        }
    }
    return n;
}

// Consumes the pick marks: a marked entity loses them even if pick_add and its state call for no
// change. With ctrl held, a marked insert carries the other characters of its group along. Those
// it changes are not counted again when the walk reaches them, because their state no longer fits
// pick_add.
int apply_picks_impl(EHEAD* list, uint32_t mode, Dc* dc, bool logged) {
    if (!list) return 0;
    // Sampled once, so releasing the key halfway cannot split the behaviour within one call.
    const int ctrl = ctrl_held();
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (!(e->flags & kMarks)) return;
        e->flags &= ~kMarks;
        const int s = state_of(e);
        const bool whole_text = ctrl && e->type == ET_INSERT;
        if (pick_add == 1 && s == 0) {
            select_enode(e, mode, dc);
            ++n;
            if (whole_text) {
                if (logged)
                    n += string_logged(list, e, 1, mode, dc);
                else
                    n += select_string(list, as_insert(e)->group, 1, mode, dc);
            } else if (logged) {
                // Left out for a whole text, where string_logged adds e itself; adding it here too
                // would store it twice.
                sel_add(&pick_list, e);
            }
        } else if (pick_add == 0 && s == 1) {
            unselect_one(e, dc);
            if (logged) sel_remove(&pick_list, e);
            ++n;
            if (whole_text) {
                if (logged)
                    n += string_logged(list, e, 0, mode, dc);
                else
                    n += select_string(list, as_insert(e)->group, 0, mode, dc);
            }
        }
    });
    return n;
}

}  // namespace

// Works on the whole list by group, without the ordering and logging of string_logged. Values of
// on other than 0 and 1 change nothing.
int select_string(EHEAD* list, uint32_t group, int on, uint32_t mode, Dc* dc) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (!same_string(e, group)) return;
        if (on == 1) {
            if (state_of(e) != 0 || !layer_pickable(e)) return;
            if ((pick_type_mask & PICK_SKIP_BLANK) && is_blank_char(e)) return;
            select_enode(e, mode, dc);
            ++n;
        } else if (on == 0) {
            if (state_of(e) != 1) return;
            unselect_one(e, dc);
            ++n;
        }
    });
    return n;
}

int apply_picks(EHEAD* list, uint32_t mode, Dc* dc) { return apply_picks_impl(list, mode, dc, false); }

int apply_picks_hl(EHEAD* list, Dc* dc) { return apply_picks(list, highlight_mode(), dc); }

int apply_picks_logged(EHEAD* list, uint32_t mode, Dc* dc) { return apply_picks_impl(list, mode, dc, true); }

int apply_picks_logged_hl(EHEAD* list, Dc* dc) { return apply_picks_logged(list, highlight_mode(), dc); }

int draw_selected(EHEAD* list, uint32_t mode, Dc* dc) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (state_of(e) != 1) return;
        sel_draw_entity(e, mode, dc);
        ++n;
    });
    return n;
}

int unselect_draw(EHEAD* list, uint32_t mode, Dc* dc) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (state_of(e) != 1) return;
        // Cleared before drawing, so the draw function sees the entity as unselected.
        e->flags &= ~kState;
        sel_draw_entity(e, mode, dc);
        ++n;
    });
    return n;
}

int unselect_draw_dc(EHEAD* list, uint32_t mode, Dc* dc) { return unselect_draw(list, mode, dc); }

int unselect_all(EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (state_of(e) != 1) return;
        e->flags &= ~kState;
        ++n;
    });
    return n;
}

int clear_pick_marks(EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (e->flags & kMarks) ++n;
        e->flags &= ~kMarks;
    });
    return n;
}

int select_all_raw(EHEAD* list) {
    if (!list) return 0;
    // Takes no account of layer, type or pick_type_mask, and the function returns 1 for any
    // non-null list, not a count.
    for_each_enode(list, [&](ENODE* e) { e->flags = (e->flags & ~kState) | EF_SELECTED; });
    return 1;
}

ENODE* clear_state_bits(ENODE* e) {
    // Clears the low six bits, two more than select_enode resets.
    if (e) e->flags &= ~0x3Fu;
    return e;
}

int clear_state_bits_ehead(EHEAD* list) {
    if (!list) return 0;
    for_each_enode(list, [&](ENODE* e) { clear_state_bits(e); });
    return 1;
}

int park_selection(EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (!(e->flags & kState)) return;
        // Swaps the state bits for EF_PARKED, from which restore_parked_selection can bring the
        // selection back. The particular state value is not kept: anything non-zero comes back as
        // EF_SELECTED.
        e->flags = (e->flags & ~(kState | EF_TRIED)) | EF_PARKED;
        ++n;
    });
    return n;
}

int restore_parked_selection(EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (!(e->flags & (EF_PARKED | EF_TRIED))) return;
        e->flags = (e->flags & ~(EF_GRIP_TAKEN | EF_PARKED | EF_TRIED)) | EF_SELECTED;
        ++n;
    });
    return n;
}

int selection_to_picks(EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (!(e->flags & kState)) return;
        // Trades the state for a pick mark, so a following apply_picks with pick_add 1 selects
        // these entities again.
        e->flags = (e->flags & ~(kState | EF_PICK2)) | EF_PICK;
        ++n;
    });
    return n;
}

int delete_selected(EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (state_of(e) != 1) return;
        // Unlinked while the record is still valid. The walk goes on from the next pointer it
        // saved and from a node count taken at the start.
        ehead_unlink(list, e);
        // The pointer lists must not keep the freed record.
        sel_purge_entity(e);
        free_enode(e);
        ++n;
    });
    return n;
}

// ---------------------------------------------------------------------------
// Compaction.

int sel_compact_step(SELLIST* l) {
    // Does one small unit of work per call and returns 1 while there may be more, so the cost can
    // be spread over many calls. Holes in all blocks are closed before the first merge, as
    // merge_once needs compact blocks. Emptied blocks stay in the chain; sel_compact is what frees
    // them.
    if (!l || !sel_dirty) return 0;
    for (SELBLOCK* b = l->first; b; b = b->next) {
        if (b->used != b->live) {
            compact_block(b);
            return 1;
        }
    }
    if (merge_once(l)) return 1;
    sel_dirty = 0;
    return 0;
}

int pick_list_compact_step() { return sel_compact_step(&pick_list); }

void sel_compact(SELLIST* l) {
    if (!l) return;
    for (SELBLOCK* b = l->first; b; b = b->next) compact_block(b);
    while (merge_once(l)) {
    }
    // Everything now sits in the front blocks; drop the empty tail.
    SELBLOCK* keep = l->first;
    // keep starts at the first block, so a list with no pointers left still retains one block for
    // reuse.
    for (SELBLOCK* b = l->first; b; b = b->next)
        if (b->used > 0) keep = b;
    if (keep) free_blocks_after(l, keep);
    sel_dirty = 0;
}

void pick_list_compact() { sel_compact(&pick_list); }

void install_selection() {
    // Every entity record freed by the list functions leaves the pointer lists.
    set_enode_free_hook(&purge_on_free);
}

namespace {

WindowSkipFn g_window_skip;

}  // namespace

// Shown, not a system layer and selected with a fill.
int sel_has_selected_fill(SELLIST* l) {
    if (!l) return 0;
    // Uses the shared cursor, so this must not be called in the middle of another sel_next walk.
    for (ENODE* e = sel_next(l, nullptr); e; e = sel_next(l, e)) {
        if (layer_table.GetState(e->layer) == 0 || layer_table.IsSys(e->layer) == 1) continue;
        if (has_fill(e)) return 1;
    }
    return 0;
}

void set_window_skip_fn(WindowSkipFn fn) { g_window_skip = fn; }

int mark_all_pickable(EHEAD* h) {
    if (!h) return 0;
    int marked = 0;
    ENODE* e = h->first;
    for (int i = 0; i < h->no && e; ++i, e = e->next) {
        if (!(pick_type_mask & entity_type_bit(e->type))) continue;
        if (!layer_takes_picks(e->layer)) continue;
        // The optional hook has the last word on leaving an entity out; without one nothing is
        // skipped here.
        if (g_window_skip && g_window_skip(e)) continue;
        bool selected = (e->flags & EF_SEL_MASK) != 0;
        // While adding, selected entities are passed over, and while removing, unselected ones.
        // Only marks are set here; the state changes when the picks are applied.
        if (pick_add ? selected : !selected) continue;
        e->flags = (e->flags | EF_PICK) & ~static_cast<uint32_t>(EF_PICK2);
        ++marked;
    }
    return marked;
}
