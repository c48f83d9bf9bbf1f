/*
 * Draws offset lines on one or both sides of a polyline while it is being built, and turns them
 * into the finished outline at the end. The width settings, two preview lists and two start cap
 * points are shared globals: update_width_preview refreshes the lists after a segment is added or
 * removed, and commit_pline takes them down and builds the offsets afresh. With a cap kind set,
 * the parts then pass through join_parts_to_plines, which chains touching parts into polylines.
 * Erasing paints old geometry in the background colour, so it must come before that geometry is
 * freed or its cap points change.
 */
#include "commands/pline_width.h"

#include <cmath>

#include "commands/cmdconv.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/offset.h"
#include "core/pline_util.h"
#include "core/undo.h"
#include "core/offsets.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/pen.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/workarea.h"

// Zero means a plain polyline: no preview is made and commit_pline leaves the drawn polyline as it
// is.
int pline_width_flags = 0;
double pline_width_right = 0.0;
double pline_width_left = 0.0;
int pline_cap_kind = PLINE_CAP_LINE;
// These hold the offsets as last drawn, because erasing repaints the same entities.
EHEAD width_preview_right;
EHEAD width_preview_left;
// Set at the first segment and kept while more are added, so that the start cap can be erased or
// repainted at the place where it was drawn.
DPT cap_start_right;
DPT cap_start_left;

namespace {

// Two points closer than this (squared) are one point.
constexpr double SAME_PT_SQ = 1e-8;
// Parts meet when both coordinates of their ends are this close.
constexpr double JOIN_TOL = 1e-6;

void reset_pline_width() {
    pline_width_flags = 0;
    pline_width_right = 0.0;
    pline_width_left = 0.0;
    pline_cap_kind = PLINE_CAP_LINE;
    clear_width_preview();
    cap_start_right = cap_start_left = DPT{};
}
const bool registered_ = register_reset(&reset_pline_width);

bool right_on() { return (pline_width_flags & PLINE_WIDTH_RIGHT) != 0; }
bool left_on() { return (pline_width_flags & PLINE_WIDTH_LEFT) != 0; }

void erase_list(EHEAD* l, Dc* dc) { draw_ehead(l, width_erase_flags(), dc); }

// The offset of p to one side as cleaned polylines.
void offset_side(EHEAD* out, PNODE* p, int side, double d, Dc* dc) { offset_entity(out, p, side, d, dc); }

// Only the first polyline of the list counts; the fallback covers an offset that gave nothing.
DPT first_start(const EHEAD& l, DPT fallback) { return l.no > 0 ? as_pline(l.first)->sp : fallback; }
DPT first_end(const EHEAD& l, DPT fallback) { return l.no > 0 ? as_pline(l.first)->ep : fallback; }

DPT mid(DPT a, DPT b) { return DPT{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// Adds the cap from a to b to list: a line, or a half circle of type arc
// (a cap whose ends meet is left out).
void add_cap(EHEAD* list, int kind, int arc, DPT a, DPT b) {
    if (pt_dist_sq(a, b) <= SAME_PT_SQ) return;
    if (kind == PLINE_CAP_LINE)
        new_line(list, a, b);
    else
        new_arc(list, arc, a, b, mid(a, b));
}

bool joinable(const ENODE* e) { return is_segment_type(e->type) || e->type == ET_PLINE; }

bool unmarked(const ENODE* e) { return (e->flags & (JOIN_MARK_JOINED | JOIN_MARK_TRIED)) == 0; }

void mark_joined(ENODE* e) { e->flags = (e->flags & ~JOIN_MARK_TRIED) | JOIN_MARK_JOINED; }

DPT part_start(const ENODE* e) { return e->type == ET_PLINE ? as_pline(e)->sp : as_seg(e)->sp; }
DPT part_end(const ENODE* e) { return e->type == ET_PLINE ? as_pline(e)->ep : as_seg(e)->ep; }

// Tighter than the closed test in extend_join_chain: ends 5e-5 apart in x count as one point there
// (2.5e-9 <= 1e-8) but do not meet here.
bool meets(DPT a, DPT b) { return std::fabs(a.x - b.x) <= JOIN_TOL && std::fabs(a.y - b.y) <= JOIN_TOL; }

// A part the chain may take: not yet used, of a joinable type, on a shown
// layer other than the system layer, or on the chain's own layer (the
// parts of an outline drawn on a hidden current layer still chain).
bool candidate(const ENODE* e, const PNODE* chain) {
    if (!unmarked(e) || !joinable(e)) return false;
    if (e->layer == chain->layer) return true;
    return layer_state(e->layer) == 1 && !is_sys_layer(e->layer);
}

// The first candidate of parts whose start (at_start) or end meets p.
ENODE* find_part(EHEAD* parts, const PNODE* chain, DPT p, bool at_start) {
    ENODE* e = parts->first;
    for (int i = 0; e && i < parts->no; ++i, e = e->next)
        if (candidate(e, chain) && meets(at_start ? part_start(e) : part_end(e), p)) return e;
    return nullptr;
}

}  // namespace

// --- the dialog's values ---------------------------------------------------------------

PlineWidthValues pline_width_values() {
    PlineWidthValues v;
    v.right_on = right_on() ? 1 : 0;
    v.left_on = left_on() ? 1 : 0;
    v.right = pline_width_right;
    v.left = pline_width_left;
    v.cap_kind = pline_cap_kind;
    return v;
}

// A side counts as on only with a width beyond 1e-8 in size, so "on" with 0.0 leaves its flag
// clear. The widths themselves are stored even for a side that is off, and pline_width_values
// hands them back.
void store_pline_width(const PlineWidthValues& v) {
    pline_width_right = v.right;
    pline_width_left = v.left;
    int flags = 0;
    if (v.right_on && std::fabs(v.right) > 1e-8) flags |= PLINE_WIDTH_RIGHT;
    if (v.left_on && std::fabs(v.left) > 1e-8) flags |= PLINE_WIDTH_LEFT;
    pline_width_flags = flags;
    pline_cap_kind = v.cap_kind;
}

// --- the outline -----------------------------------------------------------------------------

uint32_t width_erase_flags() { return (bg_color & DF_COLOR_MASK) | DF_DRAW; }

// Frees the entities without touching the screen; a caller that wants them gone from view must
// erase them first.
void clear_width_preview() {
    ehead_free(&width_preview_right);
    ehead_free(&width_preview_left);
    ehead_init(&width_preview_right);
    ehead_init(&width_preview_left);
}

void draw_width_preview(uint32_t flags, Dc* dc) {
    draw_ehead(&width_preview_right, flags, dc);
    draw_ehead(&width_preview_left, flags, dc);
}

void draw_width_cap(int kind, DPT a, DPT b, uint32_t flags, int reverse, Dc* dc) {
    if (kind <= PLINE_CAP_NONE) return;
    // Only an exact match with the erase flags paints in the background; other values draw in the
    // current colour.
    if (flags == width_erase_flags())
        set_draw_mode(flags, dc);
    else
        set_rop_cur_color(dc);
    if (kind == PLINE_CAP_LINE) {
        draw_line(a, b, dc);
        return;
    }
    // Swaps the two arc kinds: 5 - 2 = 3 and 5 - 3 = 2.
    if (reverse) kind = 5 - kind;
    // Kind 2 clockwise, 3 counter-clockwise.
    draw_arc(a, b, mid(a, b), kind == 2 ? 1 : 0, dc);
}

// Returns 0 without a width or polyline, 1 when no cap is wanted, else 2.
int update_width_preview(PNODE* p, Dc* dc) {
    if (pline_width_flags == 0 || !p) return 0;
    if (right_on()) {
        // The old offset is painted out while the list still holds it; after ehead_free there
        // would be nothing to erase it with.
        erase_list(&width_preview_right, dc);
        ehead_free(&width_preview_right);
        ehead_init(&width_preview_right);
        offset_side(&width_preview_right, p, OFT_RIGHT, pline_width_right, dc);
        draw_ehead(&width_preview_right, DRAW_NORMAL, dc);
    }
    if (left_on()) {
        erase_list(&width_preview_left, dc);
        ehead_free(&width_preview_left);
        ehead_init(&width_preview_left);
        offset_side(&width_preview_left, p, OFT_LEFT, pline_width_left, dc);
        draw_ehead(&width_preview_left, DRAW_NORMAL, dc);
    }
    if (pline_cap_kind == PLINE_CAP_NONE) return 1;
    if (p->segs.no == 1) {
        // A side that is off gives the polyline's own start, so the cap then spans from the
        // polyline to the single offset.
        cap_start_right = right_on() ? first_start(width_preview_right, p->sp) : p->sp;
        cap_start_left = left_on() ? first_start(width_preview_left, p->sp) : p->sp;
        draw_width_cap(pline_cap_kind, cap_start_right, cap_start_left, DRAW_NORMAL, 0, dc);
    } else if (p->segs.no == 0) {
        // Undo took the last segment: the stored points still say where the cap was drawn.
        draw_width_cap(pline_cap_kind, cap_start_right, cap_start_left, width_erase_flags(), 0, dc);
    }
    return 2;
}

// Returns 1 when an outline replaced p, else 0. With both sides on p is freed, and with one side
// on and a cap kind set it goes into a list freed here, so callers must drop their pointer.
int commit_pline(EHEAD* list, PNODE* p, Dc* dc) {
    if (!p) return 0;
    if (pline_width_flags == 0) {
        stamp_record(p);
        draw_entity(p, DRAW_NORMAL_EXT, dc, 0);  // its marks as a closed polyline
        return 0;
    }
    const bool capped = pline_cap_kind != PLINE_CAP_NONE;
    // Must run before the cap points are overwritten below.
    if (capped && p->segs.no > 0)
        draw_width_cap(pline_cap_kind, cap_start_right, cap_start_left, width_erase_flags(), 0, dc);
    EHEAD r;
    ehead_init(&r);
    // A side that is off, or whose offset gives nothing, takes its cap ends
    // from the drawn polyline's ends.
    DPT right_start = p->sp, right_end = p->ep, left_start = p->sp, left_end = p->ep;
    if (right_on()) {
        erase_list(&width_preview_right, dc);
        ehead_free(&width_preview_right);
        ehead_init(&width_preview_right);
        offset_side(&r, p, OFT_RIGHT, pline_width_right, dc);
        right_start = first_start(r, p->sp);
        right_end = first_end(r, p->ep);
    }
    if (left_on()) {
        erase_list(&width_preview_left, dc);
        ehead_free(&width_preview_left);
        ehead_init(&width_preview_left);
        // The left offset gets a list of its own, since first_start on r would find the right
        // side's polyline.
        offset_side(&width_preview_left, p, OFT_LEFT, pline_width_left, dc);
        left_start = first_start(width_preview_left, p->sp);
        left_end = first_end(width_preview_left, p->ep);
        ehead_splice(&r, &width_preview_left);
    }
    cap_start_right = right_start;
    cap_start_left = left_start;
    // A closed polyline has no open ends to cap.
    if (capped && p->segs.no > 0 && !(p->flags & EF_CLOSED)) {
        // Both caps run from right to left and bulge outwards. For a line from (0,0) to (10,0)
        // with y up and offsets of 1, the end cap turns counter-clockwise from (10,-1) through
        // (11,0) to (10,1).
        add_cap(&r, pline_cap_kind, ET_ARC_CCW, right_end, left_end);             // end cap
        add_cap(&r, pline_cap_kind, ET_ARC_CW, cap_start_right, cap_start_left);  // start cap
    }
    // p has to leave the drawing's list before it is freed or appended to r.
    ehead_unlink(list, p);
    if (right_on() && left_on()) {
        draw_entity(p, width_erase_flags(), dc, 0);
        free_enode(p);
    } else {
        ehead_append(&r, p);  // the drawn polyline runs along the one offset
    }
    EHEAD f;
    ehead_init(&f);
    if (!capped) {
        ehead_splice(&f, &r);
    } else {
        join_parts_to_plines(&f, &r);
        ehead_free(&r);
    }
    draw_ehead(&f, DRAW_NORMAL_EXT, dc);
    // Stamped while f holds the outline alone, before it is mixed with the rest of the drawing.
    stamp_ehead_record(&f);
    ehead_splice(list, &f);
    return 1;
}

// --- chaining parts into polylines ----------------------------------------------------------

int clear_join_marks(EHEAD* list) {
    if (!list) return 0;
    int n = 0;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        if (e->flags & (JOIN_MARK_JOINED | JOIN_MARK_TRIED)) {
            e->flags &= ~(JOIN_MARK_JOINED | JOIN_MARK_TRIED);
            ++n;
        }
    }
    return n;
}

// Grows the chain at its end until nothing fits, then at its start, stopping early once it closes.
// From (0,0)-(10,0), a part (10,0)-(10,2) is appended, then (0,2)-(10,2) and (0,0)-(0,2) are each
// appended reversed, which brings the end back to (0,0).
int extend_join_chain(PNODE* chain, EHEAD* parts) {
    if (!chain || !parts) return 0;
    bool at_end = true;
    for (;;) {
        if (chain->segs.no > 0 && pt_dist_sq(chain->sp, chain->ep) <= SAME_PT_SQ) break;
        ENODE* e = nullptr;
        int mode = JOIN_APPEND;
        if (at_end) {
            if ((e = find_part(parts, chain, chain->ep, true)))
                mode = JOIN_APPEND;
            else if ((e = find_part(parts, chain, chain->ep, false)))
                mode = JOIN_APPEND_REVERSED;
            if (!e) {
                at_end = false;
                continue;
            }
        } else {
            if ((e = find_part(parts, chain, chain->sp, false)))
                mode = JOIN_PREPEND;
            else if ((e = find_part(parts, chain, chain->sp, true)))
                mode = JOIN_PREPEND_REVERSED;
            if (!e) break;
        }
        if (join_to_pnode(chain, e, mode) != 1) break;
        // A marked part is no longer a candidate, so the loop cannot take it twice and must run
        // out.
        mark_joined(e);
    }
    return 0;
}

int join_parts_to_plines(EHEAD* out, EHEAD* parts) {
    if (!out || !parts || parts->no == 0) return 0;
    // Marks left by an earlier run would hide parts from this one.
    clear_join_marks(parts);
    int made = 0;
    for (;;) {
        ENODE* e = nullptr;
        ENODE* k = parts->first;
        for (int i = 0; k && i < parts->no && !e; ++i, k = k->next)
            if (unmarked(k) && joinable(k)) e = k;
        if (!e) break;
        PNODE work;
        pline_init(&work);
        // The empty chain starts where the first part does, so a plain append fits.
        work.sp = work.ep = part_start(e);
        const int joined = join_to_pnode(&work, e, JOIN_APPEND);
        // Marked even when the join failed, or the outer loop would pick the same part for ever.
        mark_joined(e);
        if (joined == 1) extend_join_chain(&work, parts);
        // A chain of fewer than two segments adds nothing to out.
        if (work.segs.no >= 2) {
            PNODE* n = new_pline(out, work.sp, work.ep);
            if (n) {
                ent_assign(n, &work);
                draw_entity(n, DF_MEASURE, nullptr, 0);
                ++made;
                continue;
            }
        }
        pline_free_segs(&work);
        e->flags &= ~EF_SEL_MASK;
    }
    return made > 0 ? 1 : 0;
}
