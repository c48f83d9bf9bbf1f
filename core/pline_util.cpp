// Small helpers on polylines and segments shared with the drawing commands.
#include "core/pline_util.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/tangent.h"
#include "core/transform.h"
#include "platform/reset.h"

int join_count = 0;

namespace {

bool is_pline(const PNODE* p) { return p && p->type == ET_PLINE; }

void reset_join_count() { join_count = 0; }
const bool registered_ = register_reset(&reset_join_count);

bool is_arc(int type) { return type == ET_ARC_CW || type == ET_ARC_CCW; }

bool is_joinable(int type) {
    return type == ET_LINE || is_arc(type) || type == ET_BEZIER3 || type == ET_BEZIER4 || type == ET_PLINE;
}

// A copy of a line, arc or curve as a polyline segment, from its end to its
// start when reversed; null when memory runs out.
SNODE* seg_copy(const SNODE* g, bool reversed) {
    const EntityOps& ops = entity_ops(g->type);
    if (!is_segment_type(g->type)) return nullptr;
    ENODE* c = ops.make(nullptr, g, g->sp, nullptr, 0);
    if (c && reversed) ops.reverse(c);
    return as_seg(c);
}

// The segments of q (emptied) put in front of those of p; p starts where q
// starts.
void prepend_segs(PNODE* p, PNODE* q) {
    if (q->segs.no == 0) return;
    if (p->segs.no == 0) {
        pline_join(p, q);
        return;
    }
    const DPT start = q->sp;
    EHEAD segs = q->segs;
    ehead_init(&q->segs);
    ehead_splice(&segs, &p->segs);
    p->segs = segs;
    p->sp = start;
}

// Coordinates equal within the join comparison's tolerance.  Coordinates
// are typed in decimals: 10 and 10.0001 differ by 1e-4, though their
// binary difference comes out a little below it, so the rounding of the
// coordinates' size is added before comparing.
constexpr double kSameTol = 1e-4;
bool same_coord(double a, double b) {
    const double size = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) + 4.0 * std::numeric_limits<double>::epsilon() * size < kSameTol;
}
bool same_pt(DPT a, DPT b) { return same_coord(a.x, b.x) && same_coord(a.y, b.y); }

// A segment as the primitive it is traced as: its kind (the arc's own
// direction for arcs) and its points in order.
struct Traced {
    int kind = 0;
    int n = 0;
    DPT pts[4]{};
};

Traced traced(const SNODE* s) {
    Traced t;
    auto put = [&](int kind, std::initializer_list<DPT> pts) {
        t.kind = kind;
        for (DPT p : pts) t.pts[t.n++] = p;
    };
    auto sink = seg_sink([&](DPT sp, DPT ep) { put(ET_LINE, {sp, ep}); },
                         [&](int type, DPT sp, DPT ep, DPT cp) { put(type, {sp, ep, cp}); },
                         [&](DPT sp, DPT ep, DPT cp) { put(ET_BEZIER3, {sp, ep, cp}); },
                         [&](DPT sp, DPT ep, DPT cp, DPT cp2) { put(ET_BEZIER4, {sp, ep, cp, cp2}); });
    trace_entity(s, sink);
    return t;
}

bool same_traced(const Traced& a, const Traced& b) {
    if (a.kind != b.kind || a.n != b.n) return false;
    for (int i = 0; i < a.n; ++i)
        if (!same_pt(a.pts[i], b.pts[i])) return false;
    return true;
}

int compare_segments(const SNODE* a, const SNODE* b) {
    if (a->type == ET_POINT || b->type == ET_POINT) return a->type == b->type && same_pt(a->sp, b->sp) ? 1 : 0;
    if (!is_segment_type(a->type) || !is_segment_type(b->type))
        return a->type == b->type && same_pt(a->sp, b->sp) && same_pt(a->ep, b->ep) && same_pt(a->cp, b->cp) ? 1 : 0;
    // The same segment run the same way: the same kind through the same
    // points.  Run the other way: the same as the other reversed (an arc
    // then turns the other way, so arcs of one direction over exchanged
    // ends are other arcs).
    const Traced ta = traced(a);
    if (same_traced(ta, traced(b))) return 1;
    SNODE r = seg_with_start(b, b->sp);
    entity_ops(r.type).reverse(&r);
    return same_traced(ta, traced(&r)) ? 2 : 0;
}

int compare_plines(const PNODE* a, const PNODE* b) {
    if (a->segs.no != b->segs.no) return 0;
    const int n = a->segs.no;
    bool forward = true;
    const ENODE* s = a->segs.first;
    const ENODE* t = b->segs.first;
    for (int i = 0; i < n && forward; ++i, s = s->next, t = t->next)
        if (compare_segments(as_seg(s), as_seg(t)) != 1) forward = false;
    if (forward) return 1;
    if (!same_pt(a->sp, b->ep) || !same_pt(a->ep, b->sp)) return 0;
    s = a->segs.first;
    t = b->segs.last;
    for (int i = 0; i < n; ++i, s = s->next, t = t->prev)
        if (compare_segments(as_seg(s), as_seg(t)) == 0) return 0;
    return 2;
}

}  // namespace

int join_to_pnode(PNODE* p, ENODE* e, int mode) {
    if (!is_pline(p) || !e || !is_joinable(e->type)) return -1;
    if (mode < JOIN_APPEND || mode > JOIN_PREPEND_REVERSED) return -2;
    const bool reversed = mode == JOIN_APPEND_REVERSED || mode == JOIN_PREPEND_REVERSED;
    const bool append = mode == JOIN_APPEND || mode == JOIN_APPEND_REVERSED;
    if (e->type == ET_PLINE) {
        PNODE* c = copy_pline(as_pline(e));
        if (!c) return -1;
        if (reversed) reverse_pnode(c);
        if (append)
            pline_join(p, c);
        else
            prepend_segs(p, c);
        free_enode(c);
    } else {
        SNODE* c = seg_copy(as_seg(e), reversed);
        if (!c) return -1;
        if (append)
            pline_add_seg(p, c);
        else
            pline_prepend_seg(p, c);
    }
    e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
    ++join_count;
    return 1;
}

int compare_entity_geometry(const ENODE* a, const ENODE* b) {
    if (!a || !b) return 0;
    if (a->type == ET_CIRCLE && b->type == ET_CIRCLE) {
        const CNODE *c = as_circle(a), *d = as_circle(b);
        return same_pt(c->cp, d->cp) && same_coord(c->rad, d->rad) ? 1 : 0;
    }
    if (a->type == ET_PLINE && b->type == ET_PLINE) return compare_plines(as_pline(a), as_pline(b));
    const bool seg_a = a->type == ET_POINT || (is_joinable(a->type) && a->type != ET_PLINE);
    const bool seg_b = b->type == ET_POINT || (is_joinable(b->type) && b->type != ET_PLINE);
    if (!seg_a || !seg_b) return 0;
    return compare_segments(as_seg(a), as_seg(b));
}

int reverse_pnode(PNODE* p) {
    if (!is_pline(p)) return 0;
    std::swap(p->sp, p->ep);
    ENODE* s = p->segs.first;
    const int n = p->segs.no;
    for (int i = 0; i < n && s; ++i) {
        ENODE* next = s->next;
        entity_ops(s->type).reverse(s);
        std::swap(s->prev, s->next);
        s = next;
    }
    std::swap(p->segs.first, p->segs.last);
    return n;
}

void pnode_seg_start_dir(const PNODE* p, const ENODE* seg, DPT* out) {
    if (!is_pline(p) || !seg || !out) return;
    DPT start;
    seg_start_pt(p, seg, &start);
    entity_ops(seg->type).out_dir(seg, start, 1, out);
}

void pnode_seg_end_dir(const PNODE* p, const ENODE* seg, DPT* out) {
    if (!is_pline(p) || !seg || !out) return;
    DPT start;
    seg_start_pt(p, seg, &start);
    entity_ops(seg->type).out_dir(seg, start, 2, out);
}

int perp_foot_on_line(DPT p, DPT a, DPT b, DPT* out) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    if (std::fabs(dx) < 1e-8 && std::fabs(dy) < 1e-8) return 0;
    const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    if (out) *out = DPT{a.x + t * dx, a.y + t * dy};
    return 1;
}

int perp_point_on_segment(double x, double y, const ENODE* e, DPT ref, DPT* out) {
    return perp_point_segment(DPT{x, y}, e, ref, out);
}

int arc_level_to_tolerance(int level, double* out) {
    if (level < 1 || level > 100) return 0;
    if (out) *out = level * 0.001;
    return level;
}

int tolerance_to_arc_level(double tolerance) { return static_cast<int>(tolerance * 1000.0 + 0.5); }
