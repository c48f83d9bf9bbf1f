/*
 * Splits the entities of a list at a line, in place. A line that is not upright is turned upright
 * together with the list, so that the cutting itself deals with x = c alone, and the list is
 * turned back afterwards. cut_entity handles single entities and hands polylines to
 * deform_cut_pline; both use the same tests for where arcs and curves meet the line. Pieces go in
 * front of the entity or segment being cut, so the walks fetch the next element and the count
 * beforehand and do not visit new pieces.
 */
#include "effects/deform_cut.h"

#include <algorithm>
#include <cmath>

#include "core/entity_ops.h"
#include "core/bezier_arcs.h"
#include "core/geom.h"
#include "core/transform.h"

namespace {

constexpr double kEndBand = 1e-4;
constexpr double kQuarterTurn = 1.570796326794897;

LINE_EQ vertical(double c) { return LINE_EQ{1, 0, -c}; }

// The crossing of x = c with the segment s-e strictly between its ends.
bool line_cut(DPT s, DPT e, double c, DPT* x) {
    LINE_EQ l;
    if (!line_eq(s, e, &l) || !line_line_cross(vertical(c), l, x)) return false;
    // Only the answer 3 counts as a cut, so a segment that just touches the line with an end stays
    // whole.
    return on_seg(*x, s, e) == 3;
}

// The arcs approximating a cubic from start as a polyline (null when none
// could be made).
PNODE* cubic_as_arcs(DPT start, DPT end, DPT c1, DPT c2) {
    EHEAD tmp;
    ehead_init(&tmp);
    // Mind the argument order: here the end comes last, while cubic_as_arcs takes it second.
    bezier4_to_arcs(&tmp, start, c1, c2, end);
    PNODE* p = pline_from_ehead(&tmp);
    ehead_free(&tmp);
    return p;
}

// Quadratic curves are raised to cubics so that the callers handle one form. The start is passed
// in because the walk over a polyline carries it from segment to segment.
void cubic_of(const ENODE* e, DPT start, DPT* end, DPT* c1, DPT* c2) {
    const SNODE* g = as_seg(e);
    *end = g->ep;
    if (e->type == ET_BEZIER3) {
        bezier3_to_bezier4(start, g->ep, g->cp, c1, c2);
    } else {
        *c1 = g->cp;
        *c2 = g->cp2;
    }
}

// Cuts the arcs of a curve at x = c: true when they now have a vertex on
// the line (cut there, or a joint of the approximation already on it), so
// that they replace the curve.
bool arcs_cut(PNODE* arcs, double c) {
    if (deform_cut_pline(arcs, c)) return true;
    // The cut leaves out crossings within kEndBand of an arc's end, so a joint lying on the line
    // is looked for here. The last segment is skipped, its end being the end of the curve itself.
    for (const ENODE* s = arcs->segs.first; s && s != arcs->segs.last; s = s->next)
        if (std::fabs(as_seg(s)->ep.x - c) <= kEndBand) return true;
    return false;
}

// Moves the segments of source before seg in target.
void replace_seg(PNODE* target, PNODE* source, ENODE* seg) {
    // Taking the first segment each time and inserting it before seg keeps the order. Source ends
    // up empty but still belongs to the caller, and seg is gone afterwards.
    while (ENODE* s = source->segs.first) {
        pline_remove_seg(source, s);
        pline_insert_seg(target, seg, s);
    }
    pline_delete_seg(target, seg);
}

void cut_entity(EHEAD* list, ENODE* e, double c) {
    // A line or an arc: the pieces before each cut go in front of it, the
    // entity keeps the last piece.  A curve: replaced by its arcs, cut.
    auto curve = [&] {
        const DPT start = as_seg(e)->sp;
        DPT end, c1, c2;
        cubic_of(e, start, &end, &c1, &c2);
        if (!deform_cubic_straddles(c, start, end, c1, c2)) return;
        PNODE* p = cubic_as_arcs(start, end, c1, c2);
        if (!p) return;
        if (arcs_cut(p, c)) {
            copy_attribs(p, e);
            p->fill = -1;
            ehead_insert_before(list, e, p);
            ehead_delete(list, e);
        } else {
            free_enode(p);
        }
    };
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            DPT x;
            if (!line_cut(sp, ep, c, &x)) return;
            ENODE* first = copy_enode(nullptr, e);
            if (!first) return;
            as_seg(first)->ep = x;
            as_seg(e)->sp = x;
            ehead_insert_before(list, e, first);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            DPT x[2];
            const int n = deform_arc_cuts(type, sp, ep, cp, c, &x[0], &x[1]);
            // Each copy is taken after e's start has moved on, so two cuts give start to x[0],
            // x[0] to x[1] and, in e itself, x[1] to end. This needs the cuts in the order the arc
            // reaches them.
            for (int i = 0; i < n; ++i) {
                ENODE* piece = copy_enode(nullptr, e);
                if (!piece) return;
                as_seg(piece)->ep = x[i];
                as_seg(e)->sp = x[i];
                ehead_insert_before(list, e, piece);
            }
        },
        [&](DPT, DPT, DPT) { curve(); }, [&](DPT, DPT, DPT, DPT) { curve(); });
    // A curve may have been replaced and deleted inside the sink, so e must not be touched once it
    // was traced.
    if (trace_entity(e, sink)) return;
    switch (e->type) {
    case ET_CIRCLE: {
        CNODE* ci = as_circle(e);
        DPT p1, p2;
        // A line that misses or only touches the circle leaves it alone. Both half arcs are made
        // before the list changes, so a failed allocation leaves the circle in place.
        if (line_circle_cross(vertical(c), ci->cp, ci->rad, &p1, &p2) != 2) return;
        SNODE* a1 = new_arc(nullptr, ET_ARC_CCW, p1, p2, ci->cp);
        if (!a1) return;
        SNODE* a2 = new_arc(nullptr, ET_ARC_CCW, p2, p1, ci->cp);
        if (!a2) {
            free_enode(a1);
            return;
        }
        copy_attribs(a1, e);
        copy_attribs(a2, e);
        ehead_insert_before(list, e, a1);
        ehead_insert_before(list, e, a2);
        ehead_delete(list, e);
        return;
    }
    case ET_PLINE: {
        PNODE* p = as_pline(e);
        // The box test is done in floats. It needs a current box, which is why deform_xform_list
        // re-measures polylines after turning them.
        const float fc = static_cast<float>(c);
        if (p->box[0] < fc && fc < p->box[2]) deform_cut_pline(p, c);
        return;
    }
    default: return;
    }
}

}  // namespace

void deform_xform_list(EHEAD* list, const XFORM* x) {
    if (!list) return;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        xform_enode(e, x, 0);
        if (e->type == ET_PLINE) measure_entity(e);
    }
}

int deform_arc_cuts(int type, DPT start, DPT end, DPT centre, double c, DPT* first, DPT* second) {
    DPT x[2];
    const int n = line_arc_cross(vertical(c), type, start, end, centre, &x[0], &x[1]);
    DPT kept[2];
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (pt_dist(x[i], start) > kEndBand && pt_dist(x[i], end) > kEndBand) kept[k++] = x[i];
    // Puts the crossings in travel order by their sweep from the start. On a counter-clockwise arc
    // of radius 5 about the origin from 0 to 300 degrees, c = -3 crosses at (-3, 4), about 127
    // degrees, and (-3, -4), about 233 degrees, so (-3, 4) comes first.
    if (k == 2 && arc_sweep(type, start, kept[1], centre) < arc_sweep(type, start, kept[0], centre))
        std::swap(kept[0], kept[1]);
    if (k > 0) *first = kept[0];
    if (k > 1) *second = kept[1];
    return k;
}

int deform_cubic_straddles(double c, DPT start, DPT end, DPT c1, DPT c2) {
    DPT pts[7];
    bezier4_eval(6, start, end, c1, c2, pts);
    double lo = pts[0].x, hi = pts[0].x;
    for (const DPT& p : pts) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    return (c <= lo - kEndBand || hi - kEndBand <= c) ? 0 : 1;
}

int deform_cut_pline(PNODE* p, double c) {
    if (!p) return 0;
    int changed = 0;
    DPT start = p->sp;
    ENODE* s = p->segs.first;
    for (int i = 0, count = p->segs.no; s && i < count; ++i) {
        ENODE* next = s->next;
        // Read now, because replace_seg may delete s and the next segment still needs its start.
        const DPT end = as_seg(s)->ep;
        // Lines and arcs: the pieces before each cut go in front of the
        // segment, which keeps the last; curves: replaced by their arcs, cut.
        auto curve = [&] {
            DPT e2, c1, c2;
            cubic_of(s, start, &e2, &c1, &c2);
            if (!deform_cubic_straddles(c, start, end, c1, c2)) return;
            PNODE* arcs = cubic_as_arcs(start, end, c1, c2);
            if (!arcs) return;
            if (arcs_cut(arcs, c)) {
                replace_seg(p, arcs, s);
                changed = 1;
            }
            free_enode(arcs);
        };
        auto sink = seg_sink(
            [&](DPT sp, DPT ep) {
                DPT x;
                if (line_cut(sp, ep, c, &x)) {
                    // s needs no new start: a segment begins where the one before it ends, which
                    // is now x.
                    SNODE* piece = new_line(nullptr, sp, x);
                    if (piece) {
                        pline_insert_seg(p, s, piece);
                        changed = 1;
                    }
                }
            },
            [&](int type, DPT sp, DPT ep, DPT cp) {
                DPT x[2];
                const int n = deform_arc_cuts(type, sp, ep, cp, c, &x[0], &x[1]);
                DPT from = sp;
                for (int k = 0; k < n; ++k) {
                    SNODE* piece = new_arc(nullptr, type, from, x[k], cp);
                    if (!piece) break;
                    pline_insert_seg(p, s, piece);
                    from = x[k];
                    changed = 1;
                }
            },
            [&](DPT, DPT, DPT) { curve(); }, [&](DPT, DPT, DPT, DPT) { curve(); });
        entity_ops(s->type).trace(s, start, sink);
        start = end;
        s = next;
    }
    if (changed) measure_entity(p);
    return changed;
}

int deform_cut_list(DPT p1, DPT p2, EHEAD* list) {
    if (!list) return -1;
    const bool turned = std::fabs(p2.x - p1.x) >= 1e-6;
    double angle = 0;
    if (turned) {
        angle = kQuarterTurn - std::atan2(p2.y - p1.y, p2.x - p1.x);
        XFORM r;
        xform_identity(&r);
        xform_rotate(angle, &r);
        deform_xform_list(list, &r);
        // p1 turns with the shapes. For the line through (0, 4) and (1, 4) the angle is a quarter
        // turn, p1 lands on (-4, 0) and c is -4.
        xform_apply_pt(p1, &r, &p1);
    }
    const double c = p1.x;
    ENODE* e = list->first;
    for (int i = 0, count = list->no; e && i < count; ++i) {
        ENODE* next = e->next;
        cut_entity(list, e, c);
        e = next;
    }
    if (turned) {
        XFORM r;
        xform_identity(&r);
        xform_rotate(-angle, &r);
        deform_xform_list(list, &r);
    }
    return 1;
}

void deform_cut_at_split(bool vertical_line, double c, EHEAD* list) {
    if (vertical_line)
        deform_cut_list(DPT{c, 0}, DPT{c, 1}, list);
    else
        deform_cut_list(DPT{0, c}, DPT{1, c}, list);
}
