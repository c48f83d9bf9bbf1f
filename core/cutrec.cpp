#include "core/cutrec.h"

CUTHEAD cut_list;

// --- list operations -------------------------------------------------------

CUTHEAD* cut_head_init(CUTHEAD* h) {
    if (h) *h = CUTHEAD{};
    return h;
}

CUTNODE* new_cut_node(uint32_t type) {
    CUTNODE* n = zalloc_rec<CUTNODE>();
    if (n) n->type = type;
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
