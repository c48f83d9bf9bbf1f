// List primitives over the import records.
#include "plugins/importkit/import_kit.h"

// Keeps the import records in doubly linked lists whose head holds first, last and a count. The
// nodes carry their own links, so linking allocates nothing and a node can be in one list at a
// time. ent_link joins two neighbours, either of which may be null, and append, prepend and splice
// build on it.
IMPORT_NODE* ent_link(IMPORT_NODE* a, IMPORT_NODE* b) {
    if (a) a->next = b;
    if (b) b->prev = a;
    return a;
}

IMPORT_EHEAD* ehead_init(IMPORT_EHEAD* h) {
    if (!h) return h;
    h->no = 0;
    h->first = nullptr;
    h->last = nullptr;
    return h;
}

int ehead_append(IMPORT_EHEAD* h, IMPORT_NODE* n) {
    if (!h || !n) return -1;
    n->next = nullptr;
    if (!h->first || !h->last) {
        n->prev = nullptr;
        h->first = h->last = n;
    } else {
        ent_link(h->last, n);
        h->last = n;
    }
    ++h->no;
    return 1;
}

int ehead_prepend(IMPORT_EHEAD* h, IMPORT_NODE* n) {
    if (!h || !n) return -1;
    n->prev = nullptr;
    if (!h->first || !h->last) {
        n->next = nullptr;
        h->first = h->last = n;
    } else {
        ent_link(n, h->first);
        h->first = n;
    }
    ++h->no;
    return 1;
}

IMPORT_EHEAD* ehead_splice(IMPORT_EHEAD* h, IMPORT_EHEAD* other) {
    if (!h || !other || h == other) return h;
    if (other->first) {
        if (!h->first) {
            h->first = other->first;
            h->first->prev = nullptr;
        } else {
            ent_link(h->last, other->first);
        }
        h->last = other->last;
        h->no += other->no;
    }
    // The nodes now belong to h; emptying the old head keeps a later release of it from freeing
    // them a second time.
    ehead_init(other);
    return h;
}

int ehead_unlink(IMPORT_EHEAD* h, IMPORT_NODE* n) {
    if (!h || !n) return -1;
    if (n->prev) n->prev->next = n->next;
    if (n->next) n->next->prev = n->prev;
    if (h->first == n) h->first = n->next;
    if (h->last == n) h->last = n->prev;
    n->prev = n->next = nullptr;
    if (h->no > 0) --h->no;
    if (!h->first || !h->last) ehead_init(h);
    return 0;
}

// Unlinks first, because import_free_node leaves the neighbours' pointers as they are.
void ehead_delete(IMPORT_EHEAD* h, IMPORT_NODE* n) {
    if (!h || !n) return;
    ehead_unlink(h, n);
    import_free_node(n);
}
