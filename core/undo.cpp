#include "core/undo.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/reset.h"

int undo_serial = UNDO_SERIAL_START;
int next_entity_id = ENTITY_ID_START;
int undo_depth = UNDO_DEPTH_DEFAULT;
UNDO_STEP* undo_ring = nullptr;
int undo_newest = 0;
int undo_oldest = 0;
EHEAD* undo_cur = nullptr;
EHEAD redo_list = {0, nullptr, nullptr};
int undo_step_flag = 0;

namespace {

constexpr uint32_t kStateBits = 0xF;  // selection state and pick marks (bits 0-3)
constexpr uint32_t kMarkBits = EF_UNDO_MARK | EF_UNDO_MARK2;
constexpr int kMsgNothingToUndo = 2474;
constexpr int kMsgNothingToRedo = 2475;
constexpr uint32_t kDefaultEraseMode = DRAWF_DRAW | 0x00FFFFFF;  // white background

// Slots allocated for undo_ring; at least undo_depth + 1 once allocated.
int ring_slots = 0;

UndoViewHooks view_hooks;

// Ids of the entities the last undo put back into the drawing without a
// live counterpart: the entities its step had deleted.  Redo takes them out
// again.  Valid while the redo chain lasts.
std::vector<int> restored_ids;

// --- small helpers ----------------------------------------------------------

int ring_size() { return undo_depth + 1; }
int ring_next(int i) { return i + 1 >= ring_size() ? 0 : i + 1; }
int ring_prev(int i) { return i <= 0 ? ring_size() - 1 : i - 1; }

uint32_t erase_mode() { return view_hooks.erase_mode ? view_hooks.erase_mode() : kDefaultEraseMode; }
bool fills_shown() { return view_hooks.fill_display && view_hooks.fill_display() != 0; }
void invalidate_view() {
    if (view_hooks.invalidate) view_hooks.invalidate();
}

void draw_normal(ENODE* e, Dc* dc) {
    if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
}
void draw_erase(ENODE* e, Dc* dc) {
    if (dc) sel_draw_entity(e, erase_mode(), dc);
}

void set_mark(ENODE* e) { e->flags = (e->flags & ~EF_UNDO_MARK2) | EF_UNDO_MARK; }
void clear_marks(ENODE* e) { e->flags &= ~kMarkBits; }
bool is_marked(const ENODE* e) { return (e->flags & kMarkBits) == EF_UNDO_MARK; }

// Inserts e into h before the first entity with a larger id, else at the
// end (an equal id goes after the existing one).  Entities usually arrive in
// ascending order, so the end is tried first.
void insert_by_id(EHEAD* h, ENODE* e) {
    if (!h->last || h->last->id <= e->id) {
        ehead_append(h, e);
        return;
    }
    ENODE* p = h->first;
    for (int i = 0; p && i < h->no && p->id <= e->id; ++i) p = p->next;
    ehead_insert_before(h, p, e);
}

// Moves an entity out of the drawing list: it must no longer be reachable
// from the selection lists.
void unlink_from_drawing(EHEAD* h, ENODE* e) {
    sel_purge_entity(e);
    ehead_unlink(h, e);
}

void free_list(EHEAD* h) {
    if (h->no || h->first) ehead_free(h);
    ehead_init(h);
}

void free_redo_list() {
    free_list(&redo_list);
    restored_ids.clear();
}

void free_all_slots() {
    for (int i = 0; undo_ring && i < ring_slots; ++i) free_list(&undo_ring[i].saved);
}

// Exchanges the contents of two records of the same type from serial on;
// the links stay.
void swap_contents(ENODE* a, ENODE* b) {
    const int size = entity_size_table[a->type];
    const int off = static_cast<int>(offsetof(ENODE, serial));
    mem_swap(&a->serial, &b->serial, size - off);
}

void clear_step(UNDO_STEP* s) {
    s->serial = 0;
    s->flag = 0;
    ehead_init(&s->saved);
}

// Frees the steps and redo_list and restarts the ring; keeps the stamps
// when keep_ids is set.
void clear_ring(bool keep_ids) {
    if (undo_ring) {
        for (int i = undo_newest; i != undo_oldest; i = ring_prev(i)) free_list(&undo_ring[i].saved);
        free_all_slots();
    }
    free_redo_list();
    int serial = undo_serial;
    int id = next_entity_id;
    undo_init();
    if (keep_ids) {
        undo_serial = serial;
        next_entity_id = id;
    }
}

ENODE* save_copy(ENODE* e, bool always_sorted) {
    if (!e) return nullptr;
    if (undo_depth == 0 || !undo_cur) {
        e->serial = undo_serial;
        return nullptr;
    }
    ENODE* c = copy_enode(nullptr, e);
    if (!c) return nullptr;  // nothing saved; the entity keeps its old serial
    c->serial = e->serial;
    c->id = e->id;
    c->flags &= ~(kStateBits | kMarkBits);
    e->serial = undo_serial;
    if (!always_sorted && (!undo_cur->last || c->id > undo_cur->last->id))
        ehead_append(undo_cur, c);
    else
        insert_by_id(undo_cur, c);
    return c;
}

// Takes the newest step off the ring.
void undo_pop() {
    UNDO_STEP& s = undo_ring[undo_newest];
    undo_cur = &s.saved;
    undo_step_flag = s.flag;
    undo_newest = ring_prev(undo_newest);
}

// Drops the definition references of the instances in a list (also inside
// dimensions) without releasing them.
void drop_definition_refs(EHEAD* h) {
    ENODE* e = h->first;
    for (int i = 0; e && i < h->no; ++i, e = e->next) {
        if (e->type == ET_INSERT) as_insert(e)->block = nullptr;
        if (e->type == ET_DIMENSION) drop_definition_refs(&as_dim(e)->parts);
    }
}

// Test reset.  The drawing model's own reset may already have freed the
// definition list, so the instances kept in the steps must not release
// their definitions here; the definitions are freed with their list anyway.
void reset_undo() {
    for (int i = 0; undo_ring && i < ring_slots; ++i) drop_definition_refs(&undo_ring[i].saved);
    drop_definition_refs(&redo_list);
    undo_free();
    undo_depth = UNDO_DEPTH_DEFAULT;
    undo_serial = UNDO_SERIAL_START;
    next_entity_id = ENTITY_ID_START;
    undo_step_flag = 0;
    view_hooks = UndoViewHooks{};
    undo_init();
}

const bool registered_ = register_reset(&reset_undo);

}  // namespace

void set_undo_view_hooks(const UndoViewHooks& hooks) { view_hooks = hooks; }

// ---------------------------------------------------------------------------
// Ring and lifetime.

void undo_init() {
    undo_depth = clamp_undo_depth(undo_depth);
    if (!undo_ring) {
        undo_ring = new (std::nothrow) UNDO_STEP[undo_depth + 1]();
        ring_slots = undo_ring ? undo_depth + 1 : 0;
    }
    free_all_slots();
    for (int i = 0; i < ring_slots; ++i) clear_step(&undo_ring[i]);
    free_redo_list();
    undo_newest = undo_oldest = 0;
    undo_serial = UNDO_SERIAL_START;
    next_entity_id = ENTITY_ID_START;
    undo_cur = (undo_ring && undo_depth > 0) ? &undo_ring[0].saved : nullptr;
    undo_step_flag = 0;
}

void undo_clear() { clear_ring(false); }

void undo_clear_keep_ids() { clear_ring(true); }

void undo_free() {
    undo_clear();
    delete[] undo_ring;
    undo_ring = nullptr;
    ring_slots = 0;
    undo_cur = nullptr;
}

int clamp_undo_depth(int n) {
    if (n <= 0) return 0;
    if (n >= UNDO_DEPTH_MAX + 1) return UNDO_DEPTH_MAX;
    return n;
}

int set_undo_depth(int n) {
    n = clamp_undo_depth(n);
    if (undo_ring && n <= undo_depth && undo_newest == undo_oldest) {
        // An empty ring only changes its depth; the allocation stays.
        free_all_slots();
        undo_depth = n;
        undo_newest = undo_oldest = 0;
        if (n == 0) {
            free_redo_list();
            undo_cur = nullptr;
        } else {
            undo_cur = &undo_ring[0].saved;
        }
        return 0;
    }

    UNDO_STEP* ring = new (std::nothrow) UNDO_STEP[n + 1]();
    if (!ring) return 0;
    for (int i = 0; i <= n; ++i) clear_step(&ring[i]);

    // Move the newest steps, newest first: the newest to slot 0, older ones
    // to n, n - 1, ...
    int moved = 0;
    int target = 0;
    if (undo_ring) {
        for (int i = undo_newest; i != undo_oldest && moved < n; i = ring_prev(i)) {
            ring[target] = undo_ring[i];
            clear_step(&undo_ring[i]);
            ++moved;
            target = target == 0 ? n : target - 1;
        }
        free_all_slots();  // the steps that did not fit, and stray lists
        delete[] undo_ring;
    }
    undo_ring = ring;
    ring_slots = n + 1;
    undo_depth = n;
    undo_newest = 0;
    // target is the slot below the last one moved, or 0 when none moved.
    undo_oldest = moved ? target : 0;
    if (n == 0) {
        undo_cur = nullptr;
        free_redo_list();
    } else {
        undo_cur = &undo_ring[0].saved;
    }
    return 0;
}

int get_undo_depth() { return undo_depth; }

int can_undo() { return undo_ring && undo_newest != undo_oldest ? 1 : 0; }

// A step that only deleted entities leaves nothing in redo_list when it is
// undone, only the ids of what it deleted: redo deletes them again.
int can_redo() { return redo_list.no > 0 || !restored_ids.empty() ? 1 : 0; }

EHEAD* undo_step_list(int i) {
    if (!undo_ring || i < 0 || i > undo_depth) return nullptr;
    return &undo_ring[i].saved;
}

EHEAD* undo_cur_list() { return undo_cur; }

EHEAD* redo_list_head() { return &redo_list; }

void undo_for_each_list(void (*fn)(EHEAD* list, void* ctx), void* ctx) {
    if (!fn) return;
    for (int i = 0; undo_ring && i < ring_slots; ++i) fn(&undo_ring[i].saved, ctx);
    fn(&redo_list, ctx);
}

// ---------------------------------------------------------------------------
// Recording.

void undo_begin() {
    if (undo_depth == 0 || !undo_ring) {
        undo_cur = nullptr;
        return;
    }
    undo_newest = ring_next(undo_newest);
    if (undo_newest == undo_oldest) {
        undo_oldest = ring_next(undo_oldest);
        UNDO_STEP& oldest = undo_ring[undo_oldest];
        free_list(&oldest.saved);
        oldest.serial = 0;
    }
    UNDO_STEP& s = undo_ring[undo_newest];
    free_list(&s.saved);
    s.serial = undo_serial;
    s.flag = 0;
    undo_cur = &s.saved;
    free_redo_list();
}

void undo_next_serial() { ++undo_serial; }

void undo_record() {
    undo_begin();
    undo_next_serial();
}

void stamp_new(ENODE* e) {
    if (!e) return;
    e->serial = undo_serial;
    e->id = next_entity_id;
    next_entity_id += ENTITY_ID_STEP;
}

void stamp_serial(ENODE* e) {
    if (e) e->serial = undo_serial;
}

void stamp_as_copy(ENODE* e, const ENODE* replaced) {
    if (!e) return;
    e->serial = undo_serial;
    if (replaced) e->id = replaced->id;
}

int stamp_ehead(EHEAD* list) {
    if (!list) return -1;
    int n = 0;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        stamp_new(e);
        ++n;
    }
    return n;
}

int stamp_ehead_record(EHEAD* list) {
    int n = stamp_ehead(list);
    if (n > 0) undo_record();
    return n;
}

void stamp_record(ENODE* e) {
    if (!e) return;
    stamp_new(e);
    undo_record();
}

int stamp_draw(ENODE* e, uint32_t flags, Dc* dc) {
    if (!e) return -1;
    stamp_new(e);
    return sel_draw_entity(e, flags, dc);
}

int stamp_record_draw(ENODE* e, uint32_t flags, Dc* dc) {
    if (!e) return -1;
    stamp_record(e);
    return sel_draw_entity(e, flags, dc);
}

ENODE* undo_save_enode(ENODE* e) { return save_copy(e, false); }

ENODE* undo_save_enode_sorted(ENODE* e) { return save_copy(e, true); }

int undo_save_selected(EHEAD* list) {
    if (!list) return 0;
    int n = 0;
    ENODE* e = list->first;
    for (int i = 0, count = list->no; e && i < count; ++i, e = e->next) {
        if ((e->flags & EF_SEL_MASK) && undo_save_enode(e)) ++n;
    }
    return n;
}

int undo_save_selected_step(EHEAD* list) {
    if (!list || list->no == 0) return 0;
    undo_begin();
    int n = undo_save_selected(list);
    undo_next_serial();
    return n;
}

ENODE* undo_save_enode_step(ENODE* e) {
    if (!e) return nullptr;
    undo_begin();
    ENODE* c = undo_save_enode(e);
    undo_next_serial();
    return c;
}

int undo_delete_enode(EHEAD* list, ENODE* e) {
    if (!list || !e) return -1;
    e->flags &= ~kStateBits;
    unlink_from_drawing(list, e);
    if (undo_keep_enode(e) < 0) {
        free_enode(e);
        return 0;
    }
    return 1;
}

int undo_delete_selected(EHEAD* list) {
    if (!list) return 0;
    int n = 0;
    ENODE* e = list->first;
    for (int i = 0, count = list->no; e && i < count; ++i) {
        ENODE* next = e->next;
        if (e->flags & EF_SEL_MASK) {
            undo_delete_enode(list, e);
            ++n;
        }
        e = next;
    }
    return n;
}

int undo_delete_selected_step(EHEAD* list) {
    if (!list || list->no == 0) return 0;
    undo_begin();
    int n = undo_delete_selected(list);
    undo_next_serial();
    return n;
}

void undo_step_set_flag() {
    if (undo_ring && undo_depth > 0) undo_ring[undo_newest].flag = 1;
}

int undo_keep_enode(ENODE* e) {
    if (!e || !undo_cur) return -1;
    insert_by_id(undo_cur, e);
    return 1;
}

// ---------------------------------------------------------------------------
// Ids.

int next_id_after(int id) { return id + ENTITY_ID_STEP; }

int get_entity_id(const ENODE* e) { return e ? e->id : 0; }

void set_entity_id(ENODE* e, int id) {
    if (e) e->id = id;
}

int get_serial(const ENODE* e) { return e ? e->serial : 0; }

void set_serial(ENODE* e, int serial) {
    if (e) e->serial = serial;
}

namespace {
void shift_ids_in(EHEAD* h, int a, int by) {
    if (!h) return;
    ENODE* e = h->first;
    for (int i = 0; e && i < h->no; ++i, e = e->next)
        if (e->id > a) e->id += by;
}
}  // namespace

int shift_entity_ids(EHEAD* list, int a, int n) {
    const int by = ENTITY_ID_STEP * n;
    shift_ids_in(list, a, by);
    if (undo_ring) {
        for (int i = undo_newest; i != undo_oldest; i = ring_prev(i)) shift_ids_in(&undo_ring[i].saved, a, by);
    }
    shift_ids_in(&redo_list, a, by);
    for (int& id : restored_ids)
        if (id > a) id += by;
    next_entity_id += by;
    return next_entity_id;
}

int renumber_ehead(EHEAD* list, int a) {
    if (!list) return 0;
    int n = 0;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        a += ENTITY_ID_STEP;
        e->id = a;
        e->serial = undo_serial;
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Undo and redo.

void undo_merge(EHEAD* d, EHEAD* s, EHEAD* r, int draw, Dc* dc) {
    if (!d || !s || !r) return;
    ENODE* y = d->first;
    while (s->first) {
        ENODE* x = s->first;
        for (;;) {
            if (!y) {
                ehead_unlink(s, x);
                insert_by_id(d, x);
                y = d->first;
                break;
            }
            if (x->id != 0 && y->id == x->id) {
                clear_marks(y);
                if (draw) {
                    draw_erase(y, dc);
                    draw_normal(x, dc);
                }
                ENODE* after = y->next;
                ehead_unlink(s, x);
                if (x->type == y->type) {
                    // y takes the state from s; x, now holding the state that
                    // was in the drawing, moves to r.
                    swap_contents(x, y);
                    insert_by_id(r, x);
                } else {
                    unlink_from_drawing(d, y);
                    insert_by_id(r, y);
                    ehead_insert_before(d, after, x);
                }
                y = after;
                break;
            }
            if (x->id < y->id) {
                ehead_unlink(s, x);
                ehead_insert_before(d, y, x);
                break;
            }
            y = y->next;
        }
    }
}

namespace {

// Records the ids of the saved entities that have no live counterpart in d
// (ids of 0 never match).  Both lists are in ascending id order.
void collect_unmatched_ids(const EHEAD* d, const EHEAD* s) {
    restored_ids.clear();
    const ENODE* y = d->first;
    int yi = 0;
    const ENODE* x = s->first;
    for (int i = 0; x && i < s->no; ++i, x = x->next) {
        while (y && yi < d->no && y->id < x->id) {
            y = y->next;
            ++yi;
        }
        bool matched = x->id != 0 && y && yi < d->no && y->id == x->id;
        if (!matched) restored_ids.push_back(x->id);
    }
}

bool was_restored(int id) { return std::binary_search(restored_ids.begin(), restored_ids.end(), id); }

// Moves every marked entity of draw_list, unmarked, into h in id order;
// erases it first when erase is set.
void move_marked(EHEAD* h, bool erase, Dc* dc) {
    ENODE* e = draw_list.first;
    for (int i = 0, count = draw_list.no; e && i < count; ++i) {
        ENODE* next = e->next;
        if (is_marked(e)) {
            clear_marks(e);
            if (erase) draw_erase(e, dc);
            unlink_from_drawing(&draw_list, e);
            insert_by_id(h, e);
        }
        e = next;
    }
}

}  // namespace

int undo_last(Dc* dc) {
    if (undo_depth == 0 || !undo_ring) return 0;
    if (undo_newest == undo_oldest) {
        error_id(kMsgNothingToUndo);
        return -1;
    }
    undo_pop();
    const bool fill = fills_shown();
    Dc* d = fill ? nullptr : dc;

    free_redo_list();
    undo_serial -= 1;
    const int s = undo_serial;
    EHEAD* saved = undo_cur;

    if (saved->no > 0) {
        ENODE* e = draw_list.first;
        for (int i = 0; e && i < draw_list.no; ++i, e = e->next) {
            if (e->serial == s) {
                draw_erase(e, d);
                set_mark(e);
            }
        }
        e = saved->first;
        for (int i = 0; e && i < saved->no; ++i, e = e->next) draw_normal(e, d);
        // The saved entities without a live counterpart are the ones the step
        // deleted; a redo takes them out again.
        collect_unmatched_ids(&draw_list, saved);
        undo_merge(&draw_list, saved, &redo_list, 0, d);
        move_marked(&redo_list, false, d);
    } else {
        ENODE* e = draw_list.first;
        for (int i = 0, count = draw_list.no; e && i < count; ++i) {
            ENODE* next = e->next;
            if (e->serial == s) {
                unlink_from_drawing(&draw_list, e);
                insert_by_id(&redo_list, e);
                draw_erase(e, d);
            }
            e = next;
        }
    }
    if (fill) invalidate_view();
    return 1;
}

int redo_last(Dc* dc) {
    if (undo_depth == 0 || !undo_ring) return 0;
    if (redo_list.no == 0 && restored_ids.empty()) {
        error_id(kMsgNothingToRedo);
        return -1;
    }
    // Opening the step frees the redo chain: keep its contents aside.
    EHEAD pending = redo_list;
    std::vector<int> remove_ids;
    remove_ids.swap(restored_ids);
    ehead_init(&redo_list);
    undo_begin();
    redo_list = pending;

    const bool fill = fills_shown();
    Dc* d = fill ? nullptr : dc;
    const bool replaced = undo_step_flag != 0 || !remove_ids.empty();

    if (!remove_ids.empty()) {
        restored_ids.swap(remove_ids);
        ENODE* e = draw_list.first;
        for (int i = 0; e && i < draw_list.no; ++i, e = e->next) {
            if (e->id != 0 && was_restored(e->id)) {
                draw_erase(e, d);
                set_mark(e);
            }
        }
        restored_ids.clear();
    }

    ENODE* e = redo_list.first;
    for (int i = 0; e && i < redo_list.no; ++i, e = e->next) draw_normal(e, d);
    undo_merge(&draw_list, &redo_list, undo_cur, 1, d);

    if (replaced) {
        move_marked(undo_cur, false, d);
        undo_step_flag = 0;
        undo_step_set_flag();
    }
    undo_next_serial();
    if (fill) invalidate_view();
    return 1;
}
