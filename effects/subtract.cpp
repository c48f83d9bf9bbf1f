// Subtraction of contour sets as regions (core/region.h), and the
// services around it.
#include "effects/subtract.h"

#include <cmath>

#include "core/entity_ops.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/weld.h"
#include "core/offsets.h"
#include "core/region.h"
#include "core/shapes_draw.h"
#include "effects/tree_region.h"

namespace {

// Deletes an entity of a list (no undo).
void delete_from(EHEAD* list, ENODE* e) {
    sel_purge_entity(e);
    ehead_unlink(list, e);
    // Has to come last, since the two calls before it still take the entity.
    free_enode(e);
}

}  // namespace

int subtract_contour_sets(EHEAD* result, CHEAD* cutter, CHEAD* target, Dc* dc) {
    if (!result || !cutter || !target) return -1;
    weld_scratch_open();
    // The count runs on across calls, so only a difference from the value taken here tells that a
    // weld of this subtraction failed.
    const int unsound_before = region::unsound_welds();
    region::Region t = region_of_tree(target);
    region::Region c = region_of_tree(cutter);
    region::Region left = region::region_minus(t, c);
    weld_scratch_close();
    // Marked before the check for failed welds, so both trees carry CF_DONE whichever way the call
    // ends.
    mark_tree(target, CF_DONE);
    mark_tree(cutter, CF_DONE);
    // Two outlines that cross could not be welded: what is left would lose
    // a piece or keep one the cutter takes.  Nothing is handed out.
    if (region::unsound_welds() != unsound_before) return 0;
    EHEAD out;
    ehead_init(&out);
    region::region_to_list(left, &out);
    // Every shape of the result is new: contours copied whole take the
    // current layer and colour as the cut pieces do.
    for (ENODE* e = out.first; e; e = e == out.last ? nullptr : e->next) {
        e->layer = static_cast<uint8_t>(cur_layer);
        e->color = static_cast<uint8_t>(cur_color);
    }
    // Drawn while out holds just the new shapes; after the splice they could not be told from what
    // result already held. The return is 1 even if nothing remains of the target and out is empty.
    effects_draw_list(&out, dc);
    ehead_splice(result, &out);
    return 1;
}

int weld_with_contours(EHEAD* pieces, CHEAD* level, CONTOUR* skip, int filter) {
    if (!pieces || !level) return 0;
    // The low byte goes to the weld and the higher bits select contours: 0x301 takes holes and
    // outers with mode 1.
    const int mode = filter & 0xFF;
    int any = 0;
    for (CONTOUR* c = level->first; c; c = c->next) {
        const bool outer = (c->flags & CF_OUTER) != 0;
        bool pass = c != skip && c->source && ((outer && (filter & WWC_OUTERS)) || (!outer && (filter & WWC_HOLES)));
        if ((filter & WWC_SKIP_USED) && (c->flags & CF_DONE)) pass = false;
        if ((filter & WWC_SKIP_PENDING) && (c->flags & CF_PENDING)) pass = false;
        if (pass) {
            bool welded = false;
            ENODE* e = pieces->first;
            // The count and next are taken before the list changes. Pieces inserted in place of e
            // are therefore not welded again with this contour, but the following contours do meet
            // them.
            const int count = pieces->no;
            for (int i = 0; e && i < count; ++i) {
                ENODE* next = e->next;
                EHEAD res;
                ehead_init(&res);
                if (weld_two_outlines(&res, c->source, e, mode) > 0) {
                    welded = true;
                    // The weld's pieces take the piece's place.
                    for (ENODE* r = res.first; r;) {
                        ENODE* rn = r == res.last ? nullptr : r->next;
                        ehead_unlink(&res, r);
                        ehead_insert_before(pieces, e, r);
                        r = rn;
                    }
                    ehead_unlink(pieces, e);
                    free_enode(e);
                } else {
                    ehead_free(&res);
                }
                e = next;
            }
            if (welded) {
                any = 1;
                if (filter & WWC_MARK_USED) c->flags |= CF_DONE;
                if (filter & WWC_MARK_PENDING) c->flags |= CF_PENDING;
            }
        }
        // The descent does not depend on pass: the children of skip, or of a contour the filter
        // refuses, are still visited and judged on their own.
        if (filter & (WWC_DESCEND | WWC_DESCEND2))
            if (weld_with_contours(pieces, &c->children, skip, filter)) any = 1;
    }
    return any;
}

int cut_selected_pieces(EHEAD* result, EHEAD* list, CHEAD* cutter, Dc* dc) {
    if (!result || !list || !cutter) return 0;
    for (ENODE* e = list->first; e; e = e == list->last ? nullptr : e->next)
        if (e->flags & EF_SEL_MASK) effects_erase(e, dc);
    CHEAD target;
    chead_init(&target);
    build_island_tree(list, &target, 1, 0);
    // The pieces are collected apart, so a failed cut leaves result untouched.
    EHEAD scratch;
    ehead_init(&scratch);
    // No device context is passed, so the pieces are not drawn here; replace_selected_by_pieces
    // draws them with the caller's flags.
    const int r = subtract_contour_sets(&scratch, cutter, &target, nullptr);
    free_contour_tree(&target);
    // The cutter is freed on success and failure alike, and the caller must not use its contours
    // afterwards. Only the return for a missing argument leaves it alone.
    free_contour_tree(cutter);
    if (r <= 0) {
        ehead_free(&scratch);
        for (ENODE* e = list->first; e; e = e == list->last ? nullptr : e->next)
            if (e->flags & EF_SEL_MASK) effects_draw(e, dc);
        return -1;
    }
    ehead_splice(result, &scratch);
    return 1;
}

int replace_selected_by_pieces(EHEAD* result, EHEAD* pieces, EHEAD* list, int delete_cutter, uint32_t draw_flags,
                               Dc* dc) {
    if (!result || !pieces || !list) return 0;
    // Copying the head takes over the whole chain, and the init then empties pieces without
    // freeing anything; from here scratch alone holds the shapes.
    EHEAD scratch = *pieces;
    ehead_init(pieces);
    // The target shapes go; the cutter's come back.
    for (ENODE* e = list->first; e;) {
        ENODE* next = e == list->last ? nullptr : e->next;
        // No erase is needed for these: cut_selected_pieces has already taken them off the device
        // context.
        if (e->flags & EF_SEL_MASK)
            delete_from(list, e);
        else if (e->flags & EF_PARKED)
            e->flags = (e->flags & ~EF_PARKED) | EF_SELECTED;
        e = next;
    }
    // A second pass, because it relies on the first having deleted the selected targets: whatever
    // is selected now was parked before and belongs to the cutter.
    for (ENODE* e = list->first; e;) {
        ENODE* next = e == list->last ? nullptr : e->next;
        if (e->flags & EF_SEL_MASK) {
            if (delete_cutter == 1) {
                effects_erase(e, dc);
                delete_from(list, e);
            } else {
                e->flags &= ~EF_SEL_MASK;
                effects_draw(e, dc);
            }
        }
        e = next;
    }
    for (ENODE* e = scratch.first; e; e = e == scratch.last ? nullptr : e->next) {
        if (draw_flags && dc) sel_draw_entity(e, draw_flags, dc);
        e->flags &= ~EF_SEL_MASK;
    }
    ehead_splice(result, &scratch);
    return 1;
}

int cut_selected_by_tree(EHEAD* result, EHEAD* list, CHEAD* cutter, int delete_cutter, uint32_t draw_flags, Dc* dc) {
    if (!result || !list || !cutter) return 0;
    EHEAD pieces;
    ehead_init(&pieces);
    if (cut_selected_pieces(&pieces, list, cutter, dc) < 0) return -1;
    return replace_selected_by_pieces(result, &pieces, list, delete_cutter, draw_flags, dc);
}

int grow_contour_tree(CHEAD* tree, double distance, Dc* dc) {
    if (!tree || std::fabs(distance) < 1e-8 || !tree->first) return 0;
    EHEAD scratch;
    ehead_init(&scratch);
    // As in subtract_contour_sets, the count before the offset is kept so that only failures of
    // this call are seen.
    const int unsound_before = region::unsound_welds();
    offset_contour_set_both(&scratch, tree, 1, distance, 0, 0.0, 1, dc);
    if (region::unsound_welds() != unsound_before) {
        // The grown outlines could not be welded where they meet: the
        // tree stays, and the caller says so rather than cut with it.
        ehead_free(&scratch);
        return -1;
    }
    // Offset results that cannot form a region are dropped. The rest are selected, because
    // build_island_tree is called here as it is for the selected shapes of a drawing.
    for (ENODE* e = scratch.first; e;) {
        ENODE* next = e == scratch.last ? nullptr : e->next;
        if (region::is_region_shape(e))
            e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
        else
            delete_from(&scratch, e);
        e = next;
    }
    CHEAD grown;
    chead_init(&grown);
    if (scratch.no == 0 || build_island_tree(&scratch, &grown, 1, 0) <= 0) {
        // The new contours do not own their sources yet, so freeing the tree leaves the shapes to
        // the list, which frees them next.
        free_contour_tree(&grown);
        ehead_free(&scratch);
        return 0;
    }
    for (ENODE* e = scratch.first; e; e = e == scratch.last ? nullptr : e->next) effects_erase(e, dc);
    // Ownership passes from the list to the tree here. The loop below must then unlink all the
    // shapes, or both would claim them.
    mark_tree(&grown, CF_OWNS_SOURCE);
    // The new tree owns the shapes; the list lets go of them.
    for (ENODE* e = scratch.first; e;) {
        ENODE* next = e == scratch.last ? nullptr : e->next;
        ehead_unlink(&scratch, e);
        e->flags &= ~EF_SEL_MASK;
        e = next;
    }
    // The old tree goes only now that the new one is complete, which is what keeps it unchanged on
    // the earlier returns. The assignment hands over the contours, so grown must not be freed.
    free_contour_tree(tree);
    *tree = grown;
    return 1;
}

int copy_contour_tree_xform(CHEAD* out, CHEAD* tree, const XFORM* x, CONTOUR* parent) {
    if (!out || !tree || !x) return -1;
    // A negative determinant means the transform turns the plane over: a = -1, d = 1, b = c = 0
    // gives -1, so mirror is 1.
    const int mirror = (x->a * x->d - x->b * x->c) < 0 ? 1 : 0;
    // A transform keeps circles round when it is a rotation and scale,
    // mirrored or not.
    const double tol = 1e-12 * (std::fabs(x->a) + std::fabs(x->b) + std::fabs(x->c) + std::fabs(x->d));
    // Tests the matrix form of a rotation with even scale, or of its mirror image, with a
    // tolerance relative to the coefficients. For a = -1, d = 1 the mirrored test finds a + d = 0
    // and passes; for a = 2, d = 1 the difference 1 is far above 3e-12, so the copy is distorted.
    const bool similar = mirror ? std::fabs(x->a + x->d) <= tol && std::fabs(x->b - x->c) <= tol
                                : std::fabs(x->a - x->d) <= tol && std::fabs(x->b + x->c) <= tol;
    const bool distorted = !similar;
    for (CONTOUR* c = tree->first; c; c = c->next) {
        CONTOUR* n = new_contour(out);
        // Contours made so far stay in out, and the caller frees them with the tree.
        if (!n) return -1;
        ENODE* src = nullptr;
        if (c->source) {
            if (!distorted) {
                src = copy_enode(nullptr, c->source);
                if (src) {
                    const EntityOps& ops = entity_ops(src->type);
                    if (ops.xform) ops.xform(src, x, mirror);
                }
            } else {
                // Circles and arcs do not stay round: the transformed copy
                // approximates them; its first shape is the contour's.
                EHEAD made;
                ehead_init(&made);
                xform_copy_enode(c->source, x, mirror, 1, &made);
                if (made.first) {
                    src = made.first;
                    // Unlinked before the list is freed, so that the chosen shape survives and any
                    // further ones are released.
                    ehead_unlink(&made, src);
                }
                ehead_free(&made);
            }
        }
        // Without a source the contour gets no box and no ownership, but it is kept so that its
        // children still have their place in the nesting.
        if (src) {
            src->flags &= ~(EF_SEL_MASK | EF_PARKED);
            measure_entity(src);
            EBOX b = entity_box_walked(src, 16);
            n->min_x = static_cast<float>(b.min_x);
            n->min_y = static_cast<float>(b.min_y);
            n->max_x = static_cast<float>(b.max_x);
            n->max_y = static_cast<float>(b.max_y);
            n->flags |= CF_OWNS_SOURCE;
        }
        n->source = src;
        n->parent = parent;
        // Added with |= so that CF_OWNS_SOURCE stays set. Only the outer bit is taken over; marks
        // such as CF_DONE do not reach the copy.
        n->flags |= c->flags & CF_OUTER;
        if (copy_contour_tree_xform(&n->children, &c->children, x, n) < 0) return -1;
    }
    return 0;
}
