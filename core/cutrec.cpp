#include "core/cutrec.h"

#include "core/recpool.h"

CUTHEAD cut_list;

namespace {

// Cut records come from slabs of the record pool, each thread filling one
// of its own whatever run is active: a toolpath of millions of records
// then costs one allocation per two thousand records instead of one each.
// They are ordinary zalloc blocks: zero-filled, freed alone by zfree on any
// thread, a slab going back once its last record is freed (a few emptied
// slabs are kept for the next paths), and under the address sanitizer a
// freed record is poisoned.
CUTNODE* take_cut_record() {
    thread_local RecordSlabFiller filler;
    if (void* p = filler.take(sizeof(CUTNODE))) return static_cast<CUTNODE*>(p);
    // No slab to be had: the heap, as zalloc asks it.
    return static_cast<CUTNODE*>(zalloc(static_cast<long>(sizeof(CUTNODE))));
}

}  // namespace

// --- list operations -------------------------------------------------------

CUTHEAD* cut_head_init(CUTHEAD* h) {
    if (h) *h = CUTHEAD{};
    return h;
}

CUTNODE* new_cut_node(uint32_t type) {
    CUTNODE* n = take_cut_record();
    if (!n) return nullptr;
    n->type = type;
    return n;
}

int cut_append(CUTHEAD* h, CUTNODE* n) {
    if (!h || !n) return 0;
    n->next = nullptr;
    n->prev = h->last;
    if (h->last)
        h->last->next = n;
    else
        h->first = n;
    h->last = n;
    return ++h->no;
}

int cut_unlink(CUTHEAD* h, CUTNODE* n) {
    if (!h || !n) return 0;
    if (n->prev)
        n->prev->next = n->next;
    else
        h->first = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        h->last = n->prev;
    n->prev = n->next = nullptr;
    if (h->no > 0) --h->no;
    return 1;
}

void free_cut_node(CUTNODE* n) {
    if (!n) return;
    zfree(n->attach);
    zfree(n);
}

void cut_delete(CUTHEAD* h, CUTNODE* n) {
    if (!n) return;
    cut_unlink(h, n);
    free_cut_node(n);
}

int has_cut_moves() {
    const CUTNODE* n = cut_list.first;
    for (int i = 0; n && i < cut_list.no; ++i, n = n->next) {
        uint32_t k = n->kind();
        if (k <= CT_MOTION_LIMIT && k != CT_ORIGIN) return 1;
    }
    return 0;
}

int free_cut_list(CUTHEAD* h) {
    if (!h) return 1;
    CUTNODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i) {
        CUTNODE* next = n->next;
        free_cut_node(n);
        n = next;
    }
    *h = CUTHEAD{};
    return 0;
}
