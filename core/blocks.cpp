// The definition list (block_list): shared glyph and group definitions with
// their reference counts.  Its first record is always the default
// definition, which instances may also name by the handle value 1.
#include <cstring>
#include <vector>

#include "core/entity.h"

namespace {
// The definitions waiting to be freed by the release that runs (per thread:
// a worker may free its own lists).
thread_local std::vector<BLOCK*>* g_free_queue = nullptr;
}  // namespace

int init_block_list() {
    group_serial = 1;
    BLOCK* b = new_block(&block_list);
    if (!b) return 1;
    b->code = BLOCK_CODE_DEFAULT;
    b->flags |= BLOCK_FLAG_GROUP;
    new_point(&b->members, DPT{0, 0});
    // Ten references of its own so that ordinary releases never free it,
    // and one for the list.
    b->refs = 10;
    addref_block(b);
    return 1;
}

BLOCK* resolve_block(BLOCK* h) {
    if (!h) return nullptr;
    if (h == block_handle_default()) return default_block();
    return h->type == ET_BLOCK ? h : nullptr;
}

BLOCK* default_block() { return as_block(block_list.first); }

BLOCK* ref_default_block() {
    BLOCK* b = default_block();
    if (b) addref_block(b);
    return b;
}

BLOCK* block_at_index(int i) {
    if (i < 0 || i >= block_list.no) return nullptr;
    ENODE* n = block_list.first;
    for (int k = 0; n && k < i; ++k) n = n->next;
    return as_block(n);
}

int block_index(BLOCK* b) {
    if (!b) return -1;
    if (b == block_handle_default()) return block_list.first ? 0 : -1;
    ENODE* n = block_list.first;
    for (int i = 0; n && i < block_list.no; ++i, n = n->next)
        if (n == b) return i;
    return -1;
}

BLOCK* find_glyph_block(const char* font, unsigned code) {
    if (code < 32) return nullptr;
    if (!font) font = "";
    ENODE* n = block_list.first;
    for (int i = 0; n && i < block_list.no; ++i, n = n->next) {
        BLOCK* b = as_block(n);
        if (b->flags & BLOCK_FLAG_GROUP) continue;
        if (b->code == code && std::strncmp(b->font, font, sizeof b->font) == 0) return b;
    }
    return nullptr;
}

INSERT* find_insert_of_block(EHEAD* h, BLOCK* b) {
    if (!h) return nullptr;
    // The default definition may be named by its handle or its address.
    auto plain = [](BLOCK* x) { return x == block_handle_default() ? default_block() : x; };
    BLOCK* target = plain(b);
    ENODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i, n = n->next) {
        if (n->type != ET_INSERT) continue;
        BLOCK* ib = as_insert(n)->block;
        if (ib == b || plain(ib) == target) return as_insert(n);
    }
    return nullptr;
}

void get_block_shapes(BLOCK* h, EHEAD* out) {
    if (!out) return;
    BLOCK* b = resolve_block(h);
    if (b)
        *out = b->members;
    else
        ehead_init(out);
}

void addref_block(BLOCK* b) {
    b = resolve_block(b);
    if (b) ++b->refs;
}

BLOCK* resolve_addref_block(BLOCK* h) {
    BLOCK* b = resolve_block(h);
    if (b) ++b->refs;
    return b;
}

int release_block(BLOCK* h) {
    BLOCK* b = resolve_block(h);
    if (!b) return 0;
    if (b->refs > 1) {
        --b->refs;
        return 1;
    }
    // A definition that is not linked into block_list (made for another
    // list, or already taken out) is freed without touching the list.
    bool linked = b == block_list.first || b == block_list.last || (b->prev && b->next);
    if (linked) ehead_unlink(&block_list, b);
    // Freeing a definition releases the definitions its instances use, and
    // those may go in turn: definitions nested thousands deep would take a
    // stack frame each.  The first release frees them one after another
    // from a queue; releases made while it runs only add to the queue.
    if (g_free_queue) {
        g_free_queue->push_back(b);
        return 1;
    }
    std::vector<BLOCK*> queue{b};
    g_free_queue = &queue;
    while (!queue.empty()) {
        BLOCK* next = queue.back();
        queue.pop_back();
        free_enode(next);
    }
    g_free_queue = nullptr;
    return 1;
}
