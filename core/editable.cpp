// Editable tests over lists and copies of attributes and flags.
#include "core/transform_internal.h"

using namespace transform_internal;

// ---------------------------------------------------------------------------
// Editable tests.

int count_editable(const EHEAD* list) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        if (editable(e)) ++n;
    });
    return n;
}

namespace {

// Turns a found node into 1 and none into 0, so the has_ tests tell whether, where count_editable
// tells how many.
template <class P>
int any_of_list(const EHEAD* list, P pred) {
    return find_enode(list, pred) ? 1 : 0;
}

}  // namespace

int has_editable(const EHEAD* list) { return any_of_list(list, editable); }

int has_editable_pline(const EHEAD* list) {
    return any_of_list(list, [](const ENODE* e) { return e->type == ET_PLINE && editable(e); });
}

int has_editable_insert(const EHEAD* list) {
    return any_of_list(list, [](const ENODE* e) { return e->type == ET_INSERT && editable(e); });
}

int has_editable_closed(const EHEAD* list) {
    return any_of_list(list, [](const ENODE* e) {
        // A circle counts without EF_CLOSED; a polyline is judged by that bit alone, its end
        // points are not compared.
        return editable(e) && (e->type == ET_CIRCLE || (e->type == ET_PLINE && (e->flags & EF_CLOSED)));
    });
}

int has_unlocked(const EHEAD* list) {
    // Looks at the layer only and does not ask editable.
    return any_of_list(list, [](const ENODE* e) { return !layer_sys(e); });
}

int has_selected(const EHEAD* list) {
    return any_of_list(list, [](const ENODE* e) { return (e->flags & EF_SEL_MASK) != 0; });
}

// ---------------------------------------------------------------------------
// Other entity services.

void copy_attribs(ENODE* dst, const ENODE* src) {
    // The flags stay out, so dst keeps its own selection marks.
    if (!dst || !src) return;
    dst->layer = src->layer;
    dst->color = src->color;
    dst->ltype = src->ltype;
    dst->width = src->width;
}

void copy_flags(ENODE* dst, const ENODE* src) {
    // Replaces the whole word, selection and EF_CLOSED bits included, whatever the shape of dst.
    if (dst && src) dst->flags = src->flags;
}

void copy_attribs_flags(ENODE* dst, const ENODE* src) {
    copy_attribs(dst, src);
    copy_flags(dst, src);
}

int draw_clear_state_ehead(EHEAD* list, uint32_t mode, Dc* dc) {
    int n = 0;
    for_each_enode(list, [&](ENODE* e) {
        sel_draw_entity(e, mode, dc);
        // Cleared after the draw call, so sel_draw_entity still gets the old bits; flags 0x47
        // become 0x40, higher bits stay.
        e->flags &= ~0x3Fu;
        ++n;
    });
    return n;
}
