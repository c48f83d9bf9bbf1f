// Singly linked lists of records whose first field is their next pointer.
// The count is authoritative: an appended node's own next pointer is not
// cleared, so walkers stop after count nodes.
#include "core/entity.h"

void slist_init(SLIST* l) {
    if (!l) return;
    l->count = 0;
    l->head = nullptr;
    l->tail = nullptr;
}

int slist_append(SLIST* l, SLNODE* n) {
    if (!l || !n) return -1;
    if (l->count <= 0 || !l->head) {
        l->head = n;
        l->count = 0;
    } else {
        l->tail->next = n;
    }
    l->tail = n;
    ++l->count;
    return 1;
}

SLNODE* slist_find_prev(SLIST* l, SLNODE* n) {
    if (!l || !n) return nullptr;
    SLNODE* p = l->head;
    for (int i = 1; p && i < l->count; ++i) {
        if (p->next == n) return p;
        p = p->next;
    }
    return nullptr;
}

int slist_remove(SLIST* l, SLNODE* n) {
    if (!l || !n) return -1;
    if (l->count <= 1) {
        if (l->head != n) return -1;
        slist_init(l);
        n->next = nullptr;
        return 0;
    }
    if (l->head == n) {
        l->head = n->next;
    } else {
        SLNODE* p = slist_find_prev(l, n);
        if (!p) return -1;  // not a member: nothing is touched
        p->next = n->next;
        if (l->tail == n) l->tail = p;
    }
    n->next = nullptr;
    --l->count;
    return 0;
}

int slist_delete(SLIST* l, SLNODE* n) {
    int r = slist_remove(l, n);
    if (r == 0) zfree(n);
    return r;
}

int slist_free(SLIST* l) {
    if (!l) return -1;
    SLNODE* p = l->head;
    for (int i = 0; p && i < l->count; ++i) {
        SLNODE* next = p->next;
        zfree(p);
        p = next;
    }
    slist_init(l);
    return 1;
}
