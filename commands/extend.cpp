/*
 * Lengthens lines, arcs, curves and polylines to boundary entities, or a single entity to a
 * reference point. cmd_extend runs the steps; after_selection either builds the shared set
 * trim_bounds() from the selection or switches to the single-entity mode. extend_at_pick and
 * extend_to_point do the work on one entity. Candidate points pass through consider_target, which
 * keeps the nearest one for each end in EXT_TARGETS, index 0 for the start and 1 for the end.
 * Curves and polylines go through extend_curved, which searches from their end pieces, with arcs
 * standing in for curves. The boundary set must be rebuilt after an extension, since the changed
 * entity may belong to it.
 */
#include "commands/extend.h"

#include <cmath>

#include "commands/split.h"
#include "core/bezier_arcs.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/workarea.h"

namespace {

// The entity picked in the single mode and the cursor position of that pick, held until the
// reference point arrives in the next step.
ENODE* single_ent = nullptr;
DPT single_cursor{};
void reset_extend() {
    single_ent = nullptr;
    single_cursor = DPT{};
}
const bool registered_ = register_reset(&reset_extend);

bool is_arc(int t) { return t == ET_ARC_CW || t == ET_ARC_CCW; }
bool is_curve(int t) { return t == ET_BEZIER3 || t == ET_BEZIER4; }
DRAW_FLAGS erase_flags() { return (bg_color & DF_COLOR_MASK) | DF_DRAW; }
constexpr DRAW_FLAGS kDrawMeasured = DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR;

// Compares addresses without reading through e, so it can be asked about an entity that has since
// left the list. It walks the list, so its cost grows with the drawing.
bool in_drawing(const ENODE* e) {
    if (!e) return false;
    for (const ENODE* x = draw_list.first; x; x = x->next)
        if (x == e) return true;
    return false;
}

double arc_radius(const ENODE* e) {
    if (e->type == ET_CIRCLE) return as_circle(e)->rad;
    return pt_dist(as_seg(e)->sp, as_seg(e)->cp);
}
DPT arc_centre(const ENODE* e) { return e->type == ET_CIRCLE ? as_circle(e)->cp : as_seg(e)->cp; }

DPT foot_on_line(DPT p, DPT a, DPT b) {
    // Preset to p, so that a foot which is not computed leaves the point itself as the result.
    DPT f = p;
    foot_pt_line2(p, a, b, &f);
    return f;
}

}  // namespace

// --- targets -------------------------------------------------------------------------

int cross_unbounded(const ENODE* e, const ENODE* b, DPT sb, DPT out[2]) {
    // Here e counts as endless, a line running on both ways and an arc as its whole circle, while
    // b keeps its ends. The start of b comes in as sb and is used in place of its own sp. The
    // result is the number of points written to out, at most two.
    if (!e || !b) return 0;
    const SNODE* gb = as_seg(b);
    if (e->type == ET_LINE) {
        LINE_EQ l;
        if (!line_eq(as_seg(e)->sp, as_seg(e)->ep, &l)) return 0;
        if (b->type == ET_LINE) return line_seg_cross(l, sb, gb->ep, &out[0]);
        if (is_arc(b->type)) return line_arc_cross(l, b->type, sb, gb->ep, gb->cp, &out[0], &out[1]);
        if (b->type == ET_CIRCLE) return line_circle_cross(l, as_circle(b)->cp, as_circle(b)->rad, &out[0], &out[1]);
        return 0;
    }
    if (!is_arc(e->type) && e->type != ET_CIRCLE) return 0;
    const DPT c = arc_centre(e);
    const double r = arc_radius(e);
    if (r < 1e-6) return 0;
    if (b->type == ET_LINE) return seg_circle_cross(sb, gb->ep, c, r, &out[0], &out[1]);
    if (is_arc(b->type)) return arc_circle_cross(b->type, sb, gb->ep, gb->cp, c, r, &out[0], &out[1]);
    if (b->type == ET_CIRCLE) return circle_circle_cross(as_circle(b)->cp, as_circle(b)->rad, c, r, &out[0], &out[1]);
    return 0;
}

// Offers x as a new end for e. side 1 admits the start, 2 the end and 0 either; the result is 1
// when x became the best target so far for its end. A circle has no ends and takes nothing.
int consider_target(const ENODE* e, DPT x, int side, EXT_TARGETS* t) {
    const SNODE* g = as_seg(e);
    auto take = [&](int i, double m) {
        // The comparison is strict, so of two equally near targets the first one stays.
        if (!t->found[i] || m < t->measures[i]) {
            t->found[i] = 1;
            t->pts[i] = x;
            t->measures[i] = m;
            return 1;
        }
        return 0;
    };
    if (e->type == ET_LINE) {
        // A point already on the segment would not lengthen it.
        if (on_seg(x, g->sp, g->ep)) return 0;
        // The sign of the dot product tells on which side of the start x lies. For a line from
        // (0,0) to (10,0), x = (-3,0) gives -30 and is a start target, x = (14,0) an end target.
        // The measure is taken from the opposite end, so it is the length the line would have: 13
        // and 14.
        const bool behind = dot_sign(DPT{x.x - g->sp.x, x.y - g->sp.y}, DPT{g->ep.x - g->sp.x, g->ep.y - g->sp.y}) <= 0;
        if (behind && (side == 0 || side == 1)) return take(0, pt_dist(x, g->ep));
        if (!behind && (side == 0 || side == 2)) return take(1, pt_dist(x, g->sp));
        return 0;
    }
    if (is_arc(e->type)) {
        if (on_arc(x, e->type, g->sp, g->ep)) return 0;
        // For arcs the measure is the length added, followed in the arc's own direction: from the
        // end on to x, or from x up to the start. Side 0 matches neither line; extension_targets
        // replaces it by 1 or 2 beforehand.
        if (side == 2) return take(1, arc_len(e->type, g->ep, x, g->cp));
        if (side == 1) return take(0, arc_len(e->type, x, g->sp, g->cp));
    }
    return 0;
}

int extension_targets(DPT pick, const ENODE* e, const BoundSet& bounds, EXT_TARGETS* t, int side) {
    if (!e || !t) return 0;
    // On an extended arc a crossing can be reached from either end, so the pick decides which end
    // grows. The limit 1e-10 is a squared distance, that is 1e-5. Otherwise the smaller sweep
    // wins: on a 90 degree arc picked 30 degrees from its start, 30 against 60 selects the start,
    // and a tie does too.
    if (is_arc(e->type) && side == 0) {
        const SNODE* g = as_seg(e);
        if (pt_dist_sq(pick, g->sp) <= 1e-10)
            side = 1;
        else if (pt_dist_sq(pick, g->ep) <= 1e-10)
            side = 2;
        else
            side = arc_sweep(e->type, g->sp, pick, g->cp) <= arc_sweep(e->type, pick, g->ep, g->cp) ? 1 : 2;
    }
    // Crossings that lie on e itself are dropped by consider_target, so the whole set can be
    // offered without sorting.
    for (const BoundMember& b : bounds.members) {
        DPT xs[2];
        const int n = cross_unbounded(e, b.ent, b.start, xs);
        for (int i = 0; i < n; ++i) consider_target(e, xs[i], side, t);
    }
    return t->result();
}

void target_from_point(const ENODE* g, DPT ref, EXT_TARGETS* t, int side) {
    const SNODE* s = as_seg(g);
    if (g->type == ET_LINE) {
        // The reference point need not lie on the line: for a line from (0,0) to (10,0), ref =
        // (14,5) becomes (14,0). A foot between the ends gives no target.
        const DPT f = foot_on_line(ref, s->sp, s->ep);
        if (on_seg(f, s->sp, s->ep)) return;
        consider_target(g, f, side, t);
    } else if (is_arc(g->type)) {
        DPT f;
        // The reference point is brought onto the arc's circle; if it falls within the arc there
        // is nothing to extend to.
        pt_toward(ref, s->cp, pt_dist(s->sp, s->cp), &f);
        if (on_arc(f, g->type, s->sp, s->ep)) return;
        consider_target(g, f, side, t);
    }
}

int pline_param_at(const PNODE* p, DPT pt, double* param, DPT* nearest) {
    // The parameter is the segment index plus the position within the segment, so a quarter of the
    // way along the third segment is 2.25. The result is 1 at the start of the polyline, 2 at its
    // end, 3 elsewhere on it and 0 when no segment matched; then the parameter is 0 and the
    // nearest point is pt itself.
    double best = 1e30, out_t = 0;
    DPT out_q = pt;
    int result = 0;
    if (p && p->type == ET_PLINE) {
        const int n = p->segs.no;
        int i = 0;
        for (const ENODE* s = p->segs.first; s && i < n; s = s->next, ++i) {
            // Works on a copy whose start is filled in by seg_start_pt, so the stored segment is
            // not touched.
            SNODE c = *as_seg(s);
            seg_start_pt(p, s, &c.sp);
            double t = 0;
            DPT q;
            entity_param_at(&c, pt, &t, &q);
            // At a segment's end the point counts just when it lies within 1e-5 of that end.
            // Without this, a point far beyond the segment would be taken for its vertex.
            if (t <= 1e-8) {
                const double d = pt_dist(pt, c.sp);
                if (d < 1e-5 && d < best) {
                    best = d, out_t = i, out_q = c.sp, result = i == 0 ? 1 : 3;
                }
            } else if (t >= 0.99999999) {
                const double d = pt_dist(pt, c.ep);
                if (d < 1e-5 && d < best) {
                    best = d, out_t = i + 1, out_q = c.ep, result = i == n - 1 ? 2 : 3;
                }
            } else {
                // Inside a segment there is no distance limit; the nearest projection wins, and
                // callers judge for themselves how far away it is.
                const double d = pt_dist(pt, q);
                if (d < best) best = d, out_t = i + t, out_q = q, result = 3;
            }
        }
    }
    if (param) *param = out_t;
    if (nearest) *nearest = out_q;
    return result;
}

// --- applying ----------------------------------------------------------------------------

namespace {

// which: 1 the end moves, 2 the start.
int extend_pline_apply(PNODE* e, int which, SNODE* first, SNODE* last, const EXT_TARGETS& t, Dc* dc) {
    // The state is saved and the old shape erased before any coordinate changes; afterwards
    // neither the old geometry nor its image could be recovered.
    undo_save_enode_step(e);
    if (dc) sel_draw_entity(e, erase_flags(), dc);
    if (which == 1) {
        ENODE* s = e->segs.last;
        // A curve cannot be lengthened in place, so the arc or line leaving it is added as a
        // further segment, running from the old end to the target.
        if (is_curve(s->type)) {
            last->sp = e->ep;
            last->ep = t.pts[1];
            join_to_pnode(e, last, JOIN_APPEND);
        } else {
            // The end is stored in the last segment and in the polyline, so both have to move
            // together.
            as_seg(s)->ep = t.pts[1];
            e->ep = t.pts[1];
        }
    } else {
        ENODE* s = e->segs.first;
        if (is_curve(s->type)) {
            first->sp = t.pts[0];
            first->ep = e->sp;
            join_to_pnode(e, first, JOIN_PREPEND);
        } else {
            // As at the other end, the first segment and the polyline must agree on the start.
            as_seg(s)->sp = t.pts[0];
            e->sp = t.pts[0];
        }
    }
    e->flags &= ~EF_SEL_MASK;
    measure_entity(e);
    if (dc) sel_draw_entity(e, kDrawMeasured, dc);
    return 1;
}

// A curve becomes a polyline of the curve and the arc leaving it.
int extend_curve_apply(ENODE* e, int which, SNODE* first, SNODE* last, const EXT_TARGETS& t, Dc* dc) {
    // Returns 0 on success and -1 when no polyline could be made, in which case e has not been
    // changed yet.
    PNODE* p = new_pline_at(&draw_list, as_seg(e)->sp);
    if (!p) return -1;
    copy_attribs(p, e);
    if (dc) sel_draw_entity(e, erase_flags(), dc);
    join_to_pnode(p, e, JOIN_APPEND);
    if (which == 1) {
        last->sp = as_seg(e)->ep;
        last->ep = t.pts[1];
        join_to_pnode(p, last, JOIN_APPEND);
    } else {
        first->sp = t.pts[0];
        first->ep = as_seg(e)->sp;
        join_to_pnode(p, first, JOIN_PREPEND);
    }
    for (ENODE* s = p->segs.first; s; s = s->next) s->flags &= ~EF_SEL_MASK;
    e->flags &= ~EF_SEL_MASK;
    p->flags &= ~EF_SEL_MASK;
    // The selection must let go of e before e is deleted from the drawing below; the new polyline
    // takes its place.
    sel_purge_entity(e);
    measure_entity(p);
    stamp_record_draw(p, kDrawMeasured, dc);
    undo_delete_enode(&draw_list, e);
    undo_step_set_flag();
    return 0;
}

// The arcs and lines of a curve or curved polyline as a temporary
// polyline (owned: freed by the caller), or the polyline itself.
PNODE* approximation(ENODE* e, bool* owned) {
    *owned = false;
    EHEAD l{};
    ehead_init(&l);
    if (is_curve(e->type)) {
        curve_to_arcs(&l, e);
    } else if (e->type == ET_PLINE) {
        // Without curves the polyline serves as it is and owned stays false, so the caller must
        // not free it.
        if (!pline_has_curves(as_pline(e))) return as_pline(e);
        pnode2ehead_a(&l, as_pline(e));
    } else {
        return nullptr;
    }
    PNODE* p = pline_from_ehead(&l);
    ehead_free(&l);
    if (p) *owned = true;
    return p;
}

// A copy that stands alone: its links are cleared and its start is filled in, so it can be used
// after the polyline it came from has been freed.
SNODE seg_copy(PNODE* p, ENODE* s) {
    SNODE c{};
    ent_copy_raw(&c, s);
    c.prev = c.next = nullptr;
    seg_start_pt(p, s, &c.sp);
    return c;
}

// The direction of travel at the start or the end of a curve.
DPT curve_dir(const SNODE& k, bool at_end) {
    DPT d{0, 0};
    // A control point lying on the end gives no direction, so the next one is tried, up to the
    // opposite end of the curve. If they all coincide, the result is (1,0).
    const DPT cands_end[3] = {k.type == ET_BEZIER4 ? k.cp2 : k.cp, k.cp, k.sp};
    const DPT cands_start[3] = {k.cp, k.type == ET_BEZIER4 ? k.cp2 : k.ep, k.ep};
    for (int i = 0; i < 3; ++i) {
        const DPT v = at_end ? DPT{k.ep.x - cands_end[i].x, k.ep.y - cands_end[i].y}
                             : DPT{cands_start[i].x - k.sp.x, cands_start[i].y - k.sp.y};
        if (unit_vec(v.x, v.y, &d)) return d;
    }
    return DPT{1, 0};
}

DPT rotate_about(DPT p, DPT c, double a) {
    const double x = p.x - c.x, y = p.y - c.y;
    return DPT{c.x + x * std::cos(a) - y * std::sin(a), c.y + x * std::sin(a) + y * std::cos(a)};
}

// The end piece of an approximation made to leave the curve exactly
// tangentially at node (the approximation's arcs meet the curve's end
// direction only within its tolerance): same kind, radius and sweep, now
// tangent to dir at node.
void make_tangent(SNODE* piece, DPT node, DPT dir, bool at_end) {
    if (piece->type == ET_LINE) {
        const double len = pt_dist(piece->sp, piece->ep);
        if (at_end) {
            piece->sp = DPT{node.x - dir.x * len, node.y - dir.y * len};
            piece->ep = node;
        } else {
            piece->sp = node;
            piece->ep = DPT{node.x + dir.x * len, node.y + dir.y * len};
        }
        return;
    }
    if (!is_arc(piece->type)) return;
    // Radius and sweep are read before the centre is replaced, because both depend on the old one.
    const double r = pt_dist(piece->sp, piece->cp);
    const double sweep = arc_sweep(piece->type, piece->sp, piece->ep, piece->cp);
    const bool ccw = piece->type == ET_ARC_CCW;
    // The centre lies to the left of the travel direction for a counter-clockwise arc and to the
    // right for a clockwise one. With node (0,0), dir (1,0) and radius 5 it becomes (0,5) or
    // (0,-5).
    const DPT n = ccw ? DPT{-dir.y, dir.x} : DPT{dir.y, -dir.x};
    const DPT c{node.x + n.x * r, node.y + n.y * r};
    const double signed_sweep = ccw ? sweep : -sweep;
    piece->cp = c;
    if (at_end) {
        piece->ep = node;
        // The node is the arc's end here, so its start is found by turning back through the sweep.
        piece->sp = rotate_about(node, c, -signed_sweep);
    } else {
        piece->sp = node;
        piece->ep = rotate_about(node, c, signed_sweep);
    }
}

// Steps 2-6 of an extension of a curve or polyline, the targets coming
// from the boundaries (ref null) or from a reference point.
int extend_curved(ENODE* e, DPT accepted, const DPT* ref, Dc* dc) {
    // Returns 1 when something was extended, 0 when there was no target and -1 on failure.
    bool owned = false;
    PNODE* p = approximation(e, &owned);
    if (!p || p->segs.no == 0) {
        if (owned && p) free_enode(p);
        return -1;
    }
    // Both pieces and the end points are copied out first, because an owned approximation is freed
    // right after.
    SNODE first = seg_copy(p, p->segs.first);
    SNODE last = seg_copy(p, p->segs.last);
    const int n = p->segs.no;
    const DPT psp = p->sp, pep = p->ep;
    if (owned) free_enode(p);
    if (is_curve(e->type)) {
        const SNODE k = *as_seg(e);
        make_tangent(&first, k.sp, curve_dir(k, false), false);
        make_tangent(&last, k.ep, curve_dir(k, true), true);
    } else if (e->type == ET_PLINE) {
        PNODE* pl = as_pline(e);
        // Just an end segment that is a curve needs this; lines and arcs at the ends already lie
        // on the path they extend.
        if (is_curve(pl->segs.first->type)) {
            const SNODE k = seg_copy(pl, pl->segs.first);
            make_tangent(&first, k.sp, curve_dir(k, false), false);
        }
        if (is_curve(pl->segs.last->type)) {
            const SNODE k = seg_copy(pl, pl->segs.last);
            make_tangent(&last, k.ep, curve_dir(k, true), true);
        }
    }
    EXT_TARGETS a, b;
    if (n == 1) {
        if (ref)
            target_from_point(&first, *ref, &a, 0);
        else
            extension_targets(accepted, &first, trim_bounds(), &a, 0);
        // The one piece was made to leave the curve at its start (first)
        // and at its end (last): an end target is taken on the piece that
        // leaves the end, so that the arc added ends on its own circle.
        if (a.found[1]) {
            if (ref)
                target_from_point(&last, *ref, &b, 2);
            else
                extension_targets(accepted, &last, trim_bounds(), &b, 2);
        }
    } else if (ref) {
        target_from_point(&first, *ref, &a, 1);
        target_from_point(&last, *ref, &b, 2);
    } else {
        // With several pieces, the first can grow at its start alone and the last at its end
        // alone, hence the sides 1 and 2.
        extension_targets(psp, &first, trim_bounds(), &a, 1);
        extension_targets(pep, &last, trim_bounds(), &b, 2);
    }
    EXT_TARGETS t;
    // The start target comes from the first piece and the end target from the last one. What a
    // holds for the end is dropped, even when a single piece was searched for both.
    t.found[0] = a.found[0];
    t.pts[0] = a.pts[0];
    t.measures[0] = a.measures[0];
    t.found[1] = b.found[1];
    t.pts[1] = b.pts[1];
    t.measures[1] = b.measures[1];
    if (t.result() == 0) return 0;
    int which = t.found[1] ? 1 : 2;
    // With targets at both ends the one with the smaller measure is used: 7 at the start and 5 at
    // the end move the end. Equal measures move the end as well.
    if (t.found[0] && t.found[1]) which = t.measures[0] >= t.measures[1] ? 1 : 2;
    if (is_curve(e->type)) return extend_curve_apply(e, which, &first, &last, t, dc) == 0 ? 1 : -1;
    return extend_pline_apply(as_pline(e), which, &first, &last, t, dc);
}

}  // namespace

int extend_at_pick(HIT_REC* h, Dc* dc) {
    if (!h || !h->ent) return 0;
    ENODE* e = h->ent;
    if (e->type == ET_LINE || is_arc(e->type) || e->type == ET_CIRCLE) {
        // The pick is replaced by the nearest point on the entity, which decides the side of an
        // arc.
        entity_param_at(e, h->cursor, nullptr, &h->pt);
        EXT_TARGETS t;
        // Leaves before the undo state is saved, so a pick without a target adds no undo step.
        if (extension_targets(h->pt, e, trim_bounds(), &t, 0) == 0) return 0;
        undo_save_enode_step(e);
        if (dc) sel_draw_entity(e, erase_flags(), dc);
        SNODE* g = as_seg(e);
        if (t.found[1] && !t.found[0]) {
            g->ep = t.pts[1];
        } else if (t.found[0] && !t.found[1]) {
            g->sp = t.pts[0];
        } else {
            // Just a line can have both targets, as an arc's side is settled earlier. The target
            // nearer to the cursor's foot wins: with the line from x = 0 to 10 and targets at -3
            // and 14, a cursor at 4 has distances 7 and 10 and moves the start.
            const DPT f = foot_on_line(h->cursor, g->sp, g->ep);
            h->pt = f;
            if (pt_dist(t.pts[0], f) <= pt_dist(t.pts[1], f))
                g->sp = t.pts[0];
            else
                g->ep = t.pts[1];
        }
        if (dc) sel_draw_entity(e, kDrawMeasured, dc);
        return 1;
    }
    if (is_curve(e->type) || e->type == ET_PLINE) return extend_curved(e, h->pt, nullptr, dc);
    return -1;
}

// k tells which end moves and r where it goes. Lines and arcs are set to the new end even when
// that shortens them.
int extend_to_point(ENODE* e, DPT k, DPT r, Dc* dc) {
    if (!e) return 0;
    if (e->type == ET_LINE) {
        SNODE* g = as_seg(e);
        undo_save_enode_step(e);
        if (dc) sel_draw_entity(e, erase_flags(), dc);
        // On a line from (0,0) to (10,0), k = (8,1) selects the end and r = (6,4) moves it to
        // (6,0). At equal distances the start moves.
        const DPT f = foot_on_line(k, g->sp, g->ep);
        const DPT rr = foot_on_line(r, g->sp, g->ep);
        if (pt_dist(f, g->ep) < pt_dist(f, g->sp))
            g->ep = rr;
        else
            g->sp = rr;
        if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
        return 1;
    }
    if (is_arc(e->type)) {
        SNODE* g = as_seg(e);
        undo_save_enode_step(e);
        if (dc) sel_draw_entity(e, erase_flags(), dc);
        const double rad = pt_dist(g->sp, g->cp);
        DPT f, rr;
        pt_toward(k, g->cp, rad, &f);
        pt_toward(r, g->cp, rad, &rr);
        bool end;
        // When between_arc_ends gives 3, the sweeps from k's point to both ends are compared;
        // otherwise the straight distances decide.
        if (between_arc_ends(f, e->type, g->sp, g->ep, 0, 0) == 3)
            end = arc_sweep(e->type, f, g->ep, g->cp) < arc_sweep(e->type, g->sp, f, g->cp);
        else
            end = pt_dist(f, g->ep) < pt_dist(f, g->sp);
        (end ? g->ep : g->sp) = rr;
        if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
        return 1;
    }
    if (is_curve(e->type)) {
        const SNODE* g = as_seg(e);
        double t = 0;
        DPT q;
        entity_param_at(e, r, &t, &q);
        // A reference point beside the curve breaks it there instead of extending it. The half of
        // the parameter range that holds q decides which end's part is handed to break_entity.
        if (t > 1e-8 && t < 0.99999999) return t <= 0.5 ? break_entity(e, g->sp, q, dc) : break_entity(e, q, g->ep, dc);
        // The reference point already is the end, so there is nothing to do; the next line does
        // the same for the start.
        if (t >= 0.99999999 && pt_dist(r, g->ep) < 1e-5) return 0;
        if (t <= 1e-8 && pt_dist(r, g->sp) < 1e-5) return 0;
        return extend_curved(e, q, &r, dc) > 0 ? 1 : 0;
    }
    if (e->type == ET_PLINE) {
        PNODE* p = as_pline(e);
        const int n = p->segs.no;
        if (n == 0) return 0;
        double t = 0;
        DPT q;
        pline_param_at(p, r, &t, &q);
        // Also reached when pline_param_at matched no segment, since the parameter is 0 then.
        // Unless r is the start itself, the extension below is tried.
        if (t <= 1e-8) {
            if (pt_dist(r, p->sp) < 1e-5) return 0;
        } else if (t >= n - 1e-8) {
            if (pt_dist(r, p->ep) < 1e-5) return 0;
        } else if (pt_dist(r, q) < pt_dist(r, p->sp) && pt_dist(r, q) < pt_dist(r, p->ep)) {
            // Half the segment count is the middle: with three segments, 1.2 gives the part from
            // the start to q and 2.25 the part from q to the end.
            return t <= n / 2.0 ? break_entity(e, p->sp, q, dc) : break_entity(e, q, p->ep, dc);
        }
        return extend_curved(e, q, &r, dc) > 0 ? 1 : 0;
    }
    return 0;
}

// --- the command ---------------------------------------------------------------------------

namespace {

// Steps 0 and 1 select the boundaries and then extend picks to them. Steps 2 and 3 alternate
// between an entity and its reference point until the command ends.
enum ExtendStep : int { EXT_BOUNDS = 0, EXT_PICK = 1, EXT_SINGLE_PICK = 2, EXT_SINGLE_REF = 3 };

void extend_end(Dc* dc) {
    pick_any_state = 0;
    // The boundary set and its selection are in use during this step, so they are released here;
    // the other steps have not built them.
    if (cmd_step == EXT_PICK) {
        release_boundaries(&trim_bounds());
        sel_free(&pick_list);
        sel_set_fill(&draw_list, 0);
    }
    single_ent = nullptr;
    end_command(dc);
}

void after_selection(Dc* dc) {
    sel_window_ok = 0;
    // The option counts when S, in either case, is the whole text. It replaces the boundaries, so
    // anything selected so far is unselected.
    if (peek_upper(typed_text) == 'S' && typed_text[1] == '\0') {
        // Fills shown: the whole view is painted again rather than the
        // selection redrawn over its fills.
        CmdHooks& h = cmd_hooks();
        if (fill_display == 1) {
            unselect_draw(&draw_list, DRAW_MODE_NORMAL, nullptr);
            if (h.invalidate_view) h.invalidate_view();
        } else {
            unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        }
        pick_type_mask |= 0x4000;
        select_input(CMD_START, dc);
        cmd_step = EXT_SINGLE_PICK;
        return;
    }
    // Without boundaries there is nothing to extend to, so the command ends.
    if (!has_selected(&draw_list)) {
        extend_end(dc);
        return;
    }
    pick_type_mask |= 0x4000;
    rebuild_boundaries(&trim_bounds());
    // The boundaries stay selected and can be extended themselves.
    pick_any_state = 1;
    select_input(CMD_START, dc);
    pick_add = 1;
    cmd_step = EXT_PICK;
}

// An extension of a boundary changes the set: it is rebuilt from the
// drawing, a curve's polyline taking its place.
void extend_pick(Dc* dc) {
    ENODE* e = pick_hit.ent;
    if (!e) return;
    e->flags &= ~(EF_PICK | EF_PICK2);
    // Noted beforehand, because extending a curve or polyline clears the selection flags.
    const bool boundary = (e->flags & EF_SEL_MASK) == 1;
    // The old tail of the list marks where entities added by the extension begin, such as the
    // polyline that replaces a curve.
    ENODE* last = draw_list.last;
    if (extend_at_pick(&pick_hit, dc) == 1) {
        if (boundary) {
            // A replaced curve is no longer in the drawing, so its membership is checked before
            // its flags are written.
            if (in_drawing(e)) {
                e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
                if (dc) sel_draw_entity(e, highlight_mode(), dc);
            }
            for (ENODE* n = last ? last->next : nullptr; n; n = n->next) {
                n->flags = (n->flags & ~EF_SEL_MASK) | EF_SELECTED;
                if (dc) sel_draw_entity(n, highlight_mode(), dc);
            }
        }
        rebuild_boundaries(&trim_bounds());
    }
}

}  // namespace

int cmd_extend(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        reset_cmd_state(1);
        set_cmd_name();
        pick_type_mask = PICK_MASK_CUTTABLE;
        single_ent = nullptr;
        release_boundaries(&trim_bounds());
        const int kept = sel_filter_types_draw(&pick_list, 1, PICK_MASK_CUTTABLE, highlight_mode(), dc);
        // Entities picked before the command started serve as boundaries at once. The typed text
        // is emptied first, or a leftover S would make after_selection switch to the single mode.
        if (kept > 0) {
            sel_clear(&pick_list);
            typed_text[0] = '\0';
            after_selection(dc);
            return 0;
        }
        set_select_prompt(STR_EXTEND_BOUNDARIES);
        select_input(CMD_SELECT, dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case EXT_BOUNDS:
            apply_picks_hl(&draw_list, dc);
            return 0;
        case EXT_PICK:
            extend_pick(dc);
            select_input(CMD_START, dc);
            return 0;
        case EXT_SINGLE_PICK:
            if (!pick_hit.ent) {
                select_input(CMD_START, dc);
                return 0;
            }
            pick_hit.ent->flags &= ~(EF_PICK | EF_PICK2);
            single_ent = pick_hit.ent;
            single_cursor = pick_hit.cursor;
            cmd_step = EXT_SINGLE_REF;
            prompt(STR_EXTEND_REFERENCE);
            input_point(CMD_START, dc);
            return 0;
        case EXT_SINGLE_REF:
            // The entity may have left the drawing between the two picks, so it is looked up again
            // before it is used.
            if (in_drawing(single_ent)) extend_to_point(single_ent, single_cursor, input_pt, dc);
            single_ent = nullptr;
            // Goes back to picking, so that one entity after another can be extended.
            select_input(CMD_START, dc);
            cmd_step = EXT_SINGLE_PICK;
            return 0;
        default:
            return 0;
        }
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == EXT_BOUNDS) {
            // The middle button ends the selection like an empty Enter; text typed before it must
            // not act as an option.
            if (event == WM_MBUTTONDOWN) typed_text[0] = '\0';
            after_selection(dc);
            return 0;
        }
        // After the boundary step no typed option exists, so text is refused with a beep and the
        // current input is asked again. An empty Enter or the middle button ends the command.
        if (event == CMD_ENTER && typed_text[0] != '\0') {
            reprompt_beep();
            if (cmd_step == EXT_SINGLE_REF)
                input_point(CMD_START, dc);
            else
                select_input(CMD_START, dc);
            return 0;
        }
        extend_end(dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        extend_end(dc);
        return 0;
    case CMD_SUSPEND:
        // The event goes to whichever input is open: the point input while a reference point is
        // awaited, the selection otherwise. CMD_REPAINT makes the same choice, so the input
        // resumed is the one that was suspended.
        if (cmd_step == EXT_SINGLE_REF)
            input_point(event, dc);
        else
            select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (cmd_step == EXT_SINGLE_REF)
            input_point(event, dc);
        else
            select_input(event, dc);
        return 0;
    default:
        return 0;
    }
}
