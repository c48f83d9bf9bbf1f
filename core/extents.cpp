// The extents accumulator, the extents of entities and lists, and measuring
// (the stored boxes of polylines, instances and dimensions).
#include "core/entity_ops.h"
#include "core/measure_run.h"
#include "core/transform_internal.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

using namespace transform_internal;

// ---------------------------------------------------------------------------
// Extents.

void ext_reset() {
    ext_min_x = ext_min_y = 1e30;
    ext_max_x = ext_max_y = -1e30;
}

namespace {

// ext_add_xy and ext_add_pt as the measuring loops below call them, inline
// (the exported ones are calls that cannot be inlined in a position-
// independent build).
inline void add_xy(double x, double y) {
    if (x < ext_min_x) ext_min_x = x;
    if (x > ext_max_x) ext_max_x = x;
    if (y < ext_min_y) ext_min_y = y;
    if (y > ext_max_y) ext_max_y = y;
}

inline void add_pt(DPT p) { add_xy(p.x, p.y); }

inline void add_pts(int n, const DPT* pts) {
    for (int i = 0; i < n; ++i) add_xy(pts[i].x, pts[i].y);
}

}  // namespace

void ext_add_xy(double x, double y) { add_xy(x, y); }

void ext_add_pt(DPT p) { ext_add_xy(p.x, p.y); }

void ext_add_pts(int n, const DPT* pts) {
    if (!pts) return;
    for (int i = 0; i < n; ++i) ext_add_xy(pts[i].x, pts[i].y);
}

void ext_add_seg_xy(double x1, double y1, double x2, double y2) {
    ext_add_xy(x1, y1);
    ext_add_xy(x2, y2);
}

void ext_add_seg(DPT p, DPT q) { ext_add_seg_xy(p.x, p.y, q.x, q.y); }

void ext_add_circle_xy(double cx, double cy, double r) {
    ext_add_xy(cx - r, cy - r);
    ext_add_xy(cx + r, cy + r);
}

void ext_add_circle(DPT c, double r) { ext_add_circle_xy(c.x, c.y, r); }

int ext_add_arc_xy(int type, DPT sp, DPT ep, DPT cp) {
    EBOX box;
    const int r = arc_box(type, sp, ep, cp, &box);
    ext_add_box(box);
    return r;
}

int ext_add_arc(const ENODE* arc) {
    if (!arc || (arc->type != ET_ARC_CW && arc->type != ET_ARC_CCW)) return 0;
    const SNODE* s = as_seg(arc);
    return ext_add_arc_xy(arc->type, s->sp, s->ep, s->cp);
}

void ext_add_fbox(const float* box) {
    if (!box || !(box[0] <= box[2] && box[1] <= box[3])) return;
    ext_add_xy(box[0], box[1]);
    ext_add_xy(box[2], box[3]);
}

void ext_add_enode(const ENODE* e) {
    if (!e) return;
    ext_add_box(entity_box(e, 12));
}

void ext_add_box(const EBOX& box) {
    EBOX acc;
    acc.min_x = ext_min_x;
    acc.min_y = ext_min_y;
    acc.max_x = ext_max_x;
    acc.max_y = ext_max_y;
    acc.add(box);
    ext_min_x = acc.min_x;
    ext_min_y = acc.min_y;
    ext_max_x = acc.max_x;
    ext_max_y = acc.max_y;
}

void ext_default_box(double* min_x, double* min_y, double* max_x, double* max_y) {
    if (min_x) *min_x = 0.0;
    if (min_y) *min_y = 0.0;
    if (max_x) *max_x = 1.0;
    if (max_y) *max_y = 1.0;
}

namespace {

void write_ext(double* min_x, double* min_y, double* max_x, double* max_y) {
    if (min_x) *min_x = ext_min_x;
    if (min_y) *min_y = ext_min_y;
    if (max_x) *max_x = ext_max_x;
    if (max_y) *max_y = ext_max_y;
}

void write_default(double* min_x, double* min_y, double* max_x, double* max_y) {
    if (min_x) ext_default_box(min_x, min_y, max_x, max_y);
}

}  // namespace

namespace {

void measure_xform(const ENODE* e, const XFORM* x, int depth);

// Whether any layer is hidden now: only then can an instance draw less
// than its stored box, which holds every member whatever its layer.
bool any_layer_hidden() {
    for (int k = 0; k < layer_table.GetCount(); ++k)
        if (layer_table.GetState(k) == LAYER_OFF) return true;
    return false;
}

bool holds_hidden(const BLOCK* b, int depth) {
    if (!b || depth >= kMaxNesting) return false;
    bool hidden = false;
    for_each_enode(&b->members, [&](ENODE* m) {
        if (hidden) return;
        if (!layer_shown(m))
            hidden = true;
        else if (m->type == ET_INSERT)
            hidden = holds_hidden(definition_of(as_insert(m)), depth + 1);
    });
    return hidden;
}

// The members of a definition shown, placed by x, widen the extents.
void measure_shown(const BLOCK* b, const XFORM* x, int depth) {
    for_each_enode(&b->members, [&](ENODE* m) {
        if (!layer_shown(m)) return;
        if (m->type != ET_INSERT) {
            measure_xform(m, x, depth + 1);
            return;
        }
        const BLOCK* inner = definition_of(as_insert(m));
        if (!inner || depth + 1 >= kMaxNesting) return;
        XFORM mx;
        insert_xform(as_insert(m), &mx);
        xform_concat(&mx, x);
        measure_shown(inner, &mx, depth + 1);
    });
}

}  // namespace

EBOX entity_box_shown(const ENODE* e) {
    if (!e || e->type != ET_INSERT || !any_layer_hidden()) return entity_box_walked(e, CURVE_STEPS_ADAPTIVE);
    const BLOCK* b = definition_of(as_insert(e));
    if (!holds_hidden(b, 0)) return entity_box_walked(e, CURVE_STEPS_ADAPTIVE);
    // The accumulator is the caller's: the members measure into a fresh
    // one, and it is put back.
    const double keep[4] = {ext_min_x, ext_min_y, ext_max_x, ext_max_y};
    ext_reset();
    XFORM x;
    insert_xform(as_insert(e), &x);
    measure_shown(b, &x, 0);
    EBOX box;
    if (ext_min_x <= ext_max_x && ext_min_y <= ext_max_y) {
        box.add(ext_min_x, ext_min_y);
        box.add(ext_max_x, ext_max_y);
    }
    ext_min_x = keep[0];
    ext_min_y = keep[1];
    ext_max_x = keep[2];
    ext_max_y = keep[3];
    return box;
}

EBOX entity_box_exact(const ENODE* e) {
    EBOX box;
    if (e) entity_ops(e->type).exact_box(e, nullptr, &box, 0);
    return box;
}

int ext_of_selected(const EHEAD* list, double* min_x, double* min_y, double* max_x, double* max_y) {
    if (!list || list->no <= 0) {
        write_default(min_x, min_y, max_x, max_y);
        return 0;
    }
    ext_reset();
    for_each_enode(list, [&](ENODE* e) {
        if ((e->flags & EF_SEL_MASK) == 0 || !layer_shown(e)) return;
        if (e->type == ET_INSERT)
            ext_add_box(entity_box_shown(e));
        else
            ext_add_enode(e);
    });
    if (ext_min_x >= 1e29 || ext_min_y >= 1e29) {
        write_default(min_x, min_y, max_x, max_y);
        return -1;
    }
    if (min_x) write_ext(min_x, min_y, max_x, max_y);
    return 1;
}

int ext_of_ehead(const EHEAD* list, double* min_x, double* min_y, double* max_x, double* max_y, int reset) {
    if (!list || list->no <= 0) {
        ext_default_box(min_x, min_y, max_x, max_y);
        return 0;
    }
    if (reset) ext_reset();
    for_each_enode(list, [&](ENODE* e) {
        if (layer_shown(e)) ext_add_box(entity_box_shown(e));
    });
    write_ext(min_x, min_y, max_x, max_y);
    return 1;
}

void ext_to_fbox(float* out) {
    if (!out) return;
    out[0] = static_cast<float>(ext_min_x);
    out[1] = static_cast<float>(ext_min_y);
    out[2] = static_cast<float>(ext_max_x);
    out[3] = static_cast<float>(ext_max_y);
}

// ---------------------------------------------------------------------------
// Measuring.

namespace {

// The steps of a flattened curve (at most 99) to look at, one bit each.
struct Steps {
    uint64_t bits[2] = {0, 0};
    void mark(int lo, int hi) {
        for (int w = 0; w < 2; ++w) {
            const int a = std::max(lo, 64 * w), b = std::min(hi, 64 * w + 63);
            if (a > b) continue;
            const int len = b - a + 1;
            const uint64_t run = len >= 64 ? ~uint64_t{0} : ((uint64_t{1} << len) - 1);
            bits[w] |= run << (a - 64 * w);
        }
    }
    // The steps around place t of a curve of n steps.
    void mark_near(double t, int n) {
        if (!(t > -3.0 / n && t < 1.0 + 3.0 / n)) return;
        const int k = static_cast<int>(std::floor(t * n));
        mark(std::max(k - 2, 0), std::min(k + 3, n));
    }
};

// Marks the steps of a curve of n steps where one coordinate (v0..v3 its
// control values) can be at its largest or smallest: around the places
// where the coordinate turns, or is flattest when it never turns.  Between
// those places the coordinate moves one way, each step by far more than
// the rounding of a point, so the steps there are never the extremes.
// False when the coordinate hardly moves, or turns back at one place (a
// double root), so that every step must be looked at.
bool mark_extreme_steps(double v0, double v1, double v2, double v3, int n, Steps& want) {
    const double d0 = v1 - v0, d1 = v2 - v1, d2 = v3 - v2;
    const double size = std::max(std::max(std::fabs(v0), std::fabs(v1)), std::max(std::fabs(v2), std::fabs(v3)));
    const double moves = std::max(std::max(std::fabs(d0), std::fabs(d1)), std::fabs(d2));
    if (!(moves > 1e-6 * size) || !std::isfinite(size)) return false;
    // The derivative over 3 is a t^2 + b t + c.
    const double a = d0 - 2.0 * d1 + d2, b = 2.0 * (d1 - d0), c = d0;
    if (a == 0.0) {
        if (b != 0.0) want.mark_near(-c / b, n);
        return true;
    }
    const double disc = b * b - 4.0 * a * c;
    if (std::fabs(disc) <= 1e-6 * (b * b + 4.0 * std::fabs(a * c))) return false;
    if (disc < 0.0) {
        want.mark_near(-b / (2.0 * a), n);
        return true;
    }
    const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
    want.mark_near(q / a, n);
    if (q != 0.0) want.mark_near(c / q, n);
    return true;
}

// Whether a coordinate of a curve (v0..v3 its control values) runs one way
// from end to end and leaves both ends at a clear pace: then every point
// between the ends lies strictly between their values, by far more than
// its rounding, and only the ends can be extremes.  The control values of
// most outline curves run so, their turning points being outline points.
bool runs_one_way(double v0, double v1, double v2, double v3) {
    const double d0 = v1 - v0, d1 = v2 - v1, d2 = v3 - v2;
    const double size = std::max(std::max(std::fabs(v0), std::fabs(v1)), std::max(std::fabs(v2), std::fabs(v3)));
    const double pace = 1e-6 * size;
    const bool up = d0 >= 0.0 && d1 >= 0.0 && d2 >= 0.0, down = d0 <= 0.0 && d1 <= 0.0 && d2 <= 0.0;
    // The derivative is then at least 3 min(|d0|, |d2|) / 2 all along.
    return (up || down) && std::fabs(d0) > pace && std::fabs(d2) > pace && std::isfinite(size);
}

// The weights of each step of a four-point curve flattened into N steps.
template <int N>
const Bezier4Weights* weights_of() {
    static const std::array<Bezier4Weights, N + 1> table = [] {
        std::array<Bezier4Weights, N + 1> w{};
        for (int i = 0; i <= N; ++i) w[static_cast<size_t>(i)] = bezier4_weights(i, N);
        return w;
    }();
    return table.data();
}

}  // namespace

namespace transform_internal {

void ext_add_bezier4_measured(DPT sp, DPT ep, DPT cp, DPT cp2, int first) {
    // The points of the curve lie within the box of its control points
    // (give or take their rounding): a curve whose control points lie well
    // inside the extents so far adds nothing.
    if (well_inside(sp, ep, cp, cp2)) return;
    // A coordinate whose control values lie well inside the extents so far
    // holds no extreme anywhere along the curve: only the other one's
    // extremes are looked for.
    const bool x_free = !axis_well_inside(sp.x, ep.x, cp.x, cp2.x, ext_min_x, ext_max_x);
    const bool y_free = !axis_well_inside(sp.y, ep.y, cp.y, cp2.y, ext_min_y, ext_max_y);
    if ((!x_free || runs_one_way(sp.x, cp.x, cp2.x, ep.x)) && (!y_free || runs_one_way(sp.y, cp.y, cp2.y, ep.y))) {
        if (first == 0) add_pt(sp);
        add_pt(ep);
        return;
    }
    int n = bezier4_steps(sp, ep, cp, cp2);
    if (n < 20) n = 20;
    n = std::clamp(n, 3, 99);
    Steps want;
    if ((!x_free || mark_extreme_steps(sp.x, cp.x, cp2.x, ep.x, n, want)) &&
        (!y_free || mark_extreme_steps(sp.y, cp.y, cp2.y, ep.y, n, want))) {
        want.mark(first, first + 2);
        want.mark(n - 2, n);
    } else {
        want.mark(0, n);
    }
    want.bits[0] &= ~uint64_t{0} << first;
    // The weights of every step of the two step counts measuring meets
    // most (the fewest, and the most, where curves are flattened at their
    // finest), worked out once: the same sums, so the same points.
    const Bezier4Weights* weights = n == 20 ? weights_of<20>() : n == 99 ? weights_of<99>() : nullptr;
    // In the order of the steps, as the flattened points are added.
    for (int w = 0; w < 2; ++w)
        for (uint64_t m = want.bits[w]; m; m &= m - 1) {
            const int i = 64 * w + __builtin_ctzll(m);
            add_pt(i == 0   ? sp
                   : i == n ? ep
                            : bezier4_point(weights ? weights[i] : bezier4_weights(i, n), sp, ep, cp, cp2));
        }
}

}  // namespace transform_internal

namespace {

DPT placed(const XFORM* x, DPT p) { return x ? xf(x, p) : p; }

// A polyline segment or simple entity as the measuring walk adds it: a
// line only its end (the start was added before it), curves their points
// after the first.
void measure_seg(const ENODE* s) {
    if (s->type == ET_LINE) {
        // A line flattens to its ends, and its start was added before it.
        add_pt(as_seg(s)->ep);
        return;
    }
    if (s->type == ET_BEZIER4) {
        const SNODE* g = as_seg(s);
        ext_add_bezier4_measured(g->sp, g->ep, g->cp, g->cp2, 1);
        return;
    }
    // Lines and curves by their flattened points.
    const int n = entity_ops(s->type).flatten(s, as_seg(s)->sp, nullptr, DRAWF_MEASURE, pt_buf);
    if (n > 1) {
        add_pts(n - 1, pt_buf + 1);
        return;
    }
    switch (s->type) {
    case ET_ARC_CW:
    case ET_ARC_CCW:
        ext_add_arc(s);
        break;
    case ET_CIRCLE:
        ext_add_circle(as_circle(s)->cp, as_circle(s)->rad);
        break;
    case ET_POINT:
        add_pt(as_seg(s)->sp);
        break;
    default:
        break;
    }
}

void measure_xform(const ENODE* e, const XFORM* x, int depth);

// The start of a type with ends; the origin otherwise.
DPT start_of(const ENODE* e) {
    DPT sp{}, ep{};
    entity_ops(e->type).ends(e, &sp, &ep);
    return sp;
}

void measure_seg_xform(const ENODE* s, const XFORM* x) {
    if (s->type == ET_LINE) {
        // A line flattens to its placed ends.
        const SNODE* g = as_seg(s);
        add_pt(placed(x, g->sp));
        add_pt(placed(x, g->ep));
        return;
    }
    if (s->type == ET_BEZIER4) {
        // (A four-point curve's start is its own, as its ends give it.)
        const SNODE* g = as_seg(s);
        const DPT sp = placed(x, g->sp), ep = placed(x, g->ep), cp = placed(x, g->cp), cp2 = placed(x, g->cp2);
        if (!well_inside(sp, ep, cp, cp2)) ext_add_bezier4_measured(sp, ep, cp, cp2, 1);
        return;
    }
    // Lines and curves by their placed, flattened points: a line both ends,
    // curves their points after the first.
    const int n = entity_ops(s->type).flatten(s, start_of(s), x, DRAWF_MEASURE, pt_buf);
    if (n > 1) {
        const int first = s->type == ET_LINE ? 0 : 1;
        add_pts(n - first, pt_buf + first);
        return;
    }
    switch (s->type) {
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        const SNODE* g = as_seg(s);
        ext_add_arc_xform(s->type, g->sp, g->ep, g->cp, x);
        break;
    }
    case ET_BEZIER3:
    case ET_BEZIER4:
        break;
    default:
        measure_xform(s, x, kMaxNesting);
        break;
    }
}

void measure_xform(const ENODE* e, const XFORM* x, int depth) {
    if (e->type == ET_LINE) {
        const SNODE* g = as_seg(e);
        add_pt(placed(x, g->sp));
        add_pt(placed(x, g->ep));
        return;
    }
    if (e->type == ET_BEZIER4) {
        const SNODE* g = as_seg(e);
        const DPT sp = placed(x, g->sp), ep = placed(x, g->ep), cp = placed(x, g->cp), cp2 = placed(x, g->cp2);
        if (!well_inside(sp, ep, cp, cp2)) ext_add_bezier4_measured(sp, ep, cp, cp2, 0);
        return;
    }
    // Lines and curves by all their placed, flattened points.
    const int n = entity_ops(e->type).flatten(e, start_of(e), x, DRAWF_MEASURE, pt_buf);
    if (n > 0) {
        add_pts(n, pt_buf);
        return;
    }
    switch (e->type) {
    case ET_ARC_CW:
    case ET_ARC_CCW:
        ext_add_arc_xform(e->type, as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp, x);
        break;
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        DPT rim{c->cp.x + c->rad, c->cp.y};
        ext_add_arc_xform(ET_ARC_CCW, rim, rim, c->cp, x);
        break;
    }
    case ET_POINT:
        add_pt(xf(x, as_seg(e)->sp));
        break;
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        add_pt(xf(x, p->sp));
        for_each_enode(&p->segs, [&](ENODE* s) { measure_seg_xform(s, x); });
        break;
    }
    case ET_INSERT: {
        if (depth >= kMaxNesting) break;
        const INSERT* i = as_insert(e);
        BLOCK* b = definition_of(i);
        if (!b) break;
        XFORM m;
        insert_xform(i, &m);
        xform_concat(&m, x);
        for_each_enode(&b->members, [&](ENODE* member) { measure_xform(member, &m, depth + 1); });
        break;
    }
    default:
        break;
    }
}

}  // namespace

void ext_add_enode_xform(const ENODE* e, const XFORM* x) {
    if (!e || !x) return;
    measure_xform(e, x, 0);
}

void ext_add_arc_xform(int type, DPT sp, DPT ep, DPT cp, const XFORM* x) {
    if (!x) return;
    const double r = pt_dist(sp, cp);
    if (r < 1e-8) return;
    if (std::fabs(ep.x - cp.x) < 1e-8 && std::fabs(ep.y - cp.y) < 1e-8) return;
    double as = std::atan2(sp.y - cp.y, sp.x - cp.x);
    double ae = std::atan2(ep.y - cp.y, ep.x - cp.x);
    if (type == ET_ARC_CW) {
        if (!(as > ae)) as += k2Pi;
    } else {
        if (!(as < ae)) ae += k2Pi;
    }
    const double lo = std::min(as, ae);
    const double hi = std::max(as, ae);
    ext_add_pt(xf(x, sp));
    ext_add_pt(xf(x, ep));
    // The image of the circle is x(t) = e + r (a cos t + c sin t) + ..., so
    // x is extreme where tan t = c / a and y where tan t = d / b.
    const double cand[2] = {std::atan2(x->c, x->a), std::atan2(x->d, x->b)};
    for (double t0 : cand) {
        for (int k = 0; k < 2; ++k) {
            double t = t0 + k * kPi;
            while (t < lo) t += k2Pi;
            while (t >= lo + k2Pi) t -= k2Pi;
            if (t <= hi) ext_add_pt(xf(x, DPT{cp.x + r * std::cos(t), cp.y + r * std::sin(t)}));
        }
    }
}

namespace {

// The ends of a segment measuring adds whatever else it adds, into seed:
// both ends of a line, a four-point curve's end (noting the curve); any
// other kind leaves seed not ok.
template <class Seed>
void add_seed_seg(Seed& seed, const ENODE* s) {
    if (s->type == ET_LINE) {
        seed.add(as_seg(s)->sp);
        seed.add(as_seg(s)->ep);
    } else if (s->type == ET_BEZIER4) {
        seed.add(as_seg(s)->ep);
        seed.curves = true;
    } else {
        seed.ok = false;
    }
}

// The extents of ends measuring adds whatever else it adds: both ends of
// lines, the end of every four-point curve and a polyline's start, placed
// by x (none: as they stand).
struct EndSeed {
    const XFORM* x;
    double lo_x = 1e30, lo_y = 1e30, hi_x = -1e30, hi_y = -1e30;
    bool ok = true;   // only lines and four-point curves, no zero of minus sign
    bool curves = false;

    void add(DPT p) {
        if (x) p = xf(x, p);
        if ((p.x == 0.0 && std::signbit(p.x)) || (p.y == 0.0 && std::signbit(p.y))) ok = false;
        if (p.x < lo_x) lo_x = p.x;
        if (p.x > hi_x) hi_x = p.x;
        if (p.y < lo_y) lo_y = p.y;
        if (p.y > hi_y) hi_y = p.y;
    }
    void seg(const ENODE* s) { add_seed_seg(*this, s); }
    void pline(const PNODE* p) {
        add(p->sp);
        for_each_enode(&p->segs, [&](ENODE* s) { seg(s); });
    }
    // Into the extents, when the walk that follows gives the same extents
    // with them as without: each is a point the walk adds (or passes by well
    // inside the extents so far), and with no zero of minus sign among the
    // points of lines and four-point curves (a curve's point is such a zero
    // only when its end is) no two points tie at a zero of either sign.
    void apply() const {
        if (!ok || !curves) return;
        if (lo_x < ext_min_x) ext_min_x = lo_x;
        if (hi_x > ext_max_x) ext_max_x = hi_x;
        if (lo_y < ext_min_y) ext_min_y = lo_y;
        if (hi_y > ext_max_y) ext_max_y = hi_y;
    }
};

// Measuring a list of curves, a curve whose control points lie well inside
// the extents so far is passed by, and the curves met before the outline's
// extremes are flattened at their marked steps.  The ends of all of them
// first make the extents hold most of a glyph's curves well inside from the
// start, so the walk passes those by: a glyph of a few hundred curves is
// measured by a few dozen flattenings.
void seed_with_ends(const EHEAD* members, const XFORM* x) {
    EndSeed seed{x};
    for_each_enode(members, [&](ENODE* m) {
        if (m->type == ET_PLINE)
            seed.pline(as_pline(m));
        else
            seed.seg(m);
    });
    seed.apply();
}

}  // namespace

int measure_entity(ENODE* e) {
    if (!e) return 0;
    switch (e->type) {
    case ET_PLINE: {
        PNODE* p = as_pline(e);
        ext_reset();
        pline_update_closed(p);
        ext_add_pt(p->sp);
        if (p->segs.no >= 8) {
            // (A short polyline's curves are few: the walk alone is quicker.)
            EndSeed seed{nullptr};
            seed.pline(p);
            seed.apply();
        }
        for_each_enode(&p->segs, [&](ENODE* s) { measure_seg(s); });
        ext_to_fbox(p->box);
        return 1;
    }
    case ET_INSERT: {
        INSERT* i = as_insert(e);
        BLOCK* b = definition_of(i);
        if (!b) return 0;  // the box stays as it was
        ext_reset();
        XFORM x;
        insert_xform(i, &x);
        for_each_enode(&b->members, [&](ENODE* m) { measure_xform(m, &x, 1); });
        ext_to_fbox(i->box);
        return 1;
    }
    case ET_DIMENSION: {
        DIMENSION* d = as_dim(e);
        for_each_enode(&d->parts, [&](ENODE* part) { measure_entity(part); });
        dim_update_box(d);
        return 1;
    }
    default:
        return 0;
    }
}

void measure_ehead(EHEAD* list) {
    for_each_enode(list, [&](ENODE* e) { measure_entity(e); });
}

// ---------------------------------------------------------------------------
// Measuring a run of entities.

namespace {

struct PlacedKey {
    const BLOCK* block;
    double a, b, c, d, unit;
    bool operator==(const PlacedKey& o) const {
        return block == o.block && a == o.a && b == o.b && c == o.c && d == o.d && unit == o.unit;
    }
};

struct PlacedKeyHash {
    size_t operator()(const PlacedKey& k) const {
        uint64_t h = reinterpret_cast<uintptr_t>(k.block);
        for (double v : {k.a, k.b, k.c, k.d, k.unit}) {
            // Zeros of either sign are one key.
            const double w = v + 0.0;
            uint64_t bits;
            std::memcpy(&bits, &w, sizeof bits);
            h = (h ^ bits) * 0x100000001b3ULL;
            h ^= h >> 29;
        }
        return static_cast<size_t>(h);
    }
};

// The extents of a definition's members placed by a linear part, or
// unusable.
struct PlacedBox {
    bool usable = false;
    double lo_x = 0.0, lo_y = 0.0, hi_x = 0.0, hi_y = 0.0;
};

// The boxes of the points of a definition's polylines as they stand, a box
// for each run of kHullRun segments (their lines' and four-point curves'
// points), in the members' order; none for a member of other kinds or a
// polyline holding other kinds.  An outline's segments in a row lie close
// together, and most runs of a glyph's outline lie well inside its extremes.
constexpr int kHullRun = 6;

struct MemberHulls {
    bool plain = false;
    std::vector<std::array<double, 4>> runs;
    // The first segment of each run, and the segments the runs hold.
    std::vector<const ENODE*> starts;
    int segs = 0;
};
struct Hulls {
    std::vector<MemberHulls> members;
    // Of the ends seed_with_ends places (lines' ends, four-point curves'
    // ends, polylines' starts), the ones furthest either way along the axes
    // and the diagonals: under a placing turned by quarters, mirrored or
    // stretched they hold the placed ends' extremes, and near them under
    // any other.  seed: whether seed_with_ends would apply its ends (lines
    // and four-point curves only, at least one curve).
    bool seed = false;
    std::vector<DPT> ends;
    // Whether the members are lines and four-point curves alone (lone or
    // in polylines), none with a coordinate not zero smaller than 1e-20,
    // with (no less than) the largest sum of a curve's control legs and the
    // largest coordinate size, as they stand: see scales_alike.
    bool lines_and_curves = false;
    double legs = 0.0, size_hi = 0.0;
};

// The ends seed_with_ends starts measuring a definition's members from,
// gathered in its order as the walk below meets them, and whether it
// applies them (as EndSeed, unplaced: its check for zeros of minus sign is
// left to the placing, which under a linear part gives none).
struct SeedEnds {
    bool ok = true, curves = false;
    // Along x, y, x + y and x - y: the least and the greatest, and their ends.
    double lo[4] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[4] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    DPT at_lo[4] = {}, at_hi[4] = {};
    bool met_lo[4] = {}, met_hi[4] = {};
    void add(DPT p) {
        const double v[4] = {p.x, p.y, p.x + p.y, p.x - p.y};
        for (int k = 0; k < 4; ++k) {
            if (v[k] < lo[k]) lo[k] = v[k], at_lo[k] = p, met_lo[k] = true;
            if (v[k] > hi[k]) hi[k] = v[k], at_hi[k] = p, met_hi[k] = true;
        }
    }
    void seg(const ENODE* s) { add_seed_seg(*this, s); }
    void finish(Hulls& out) const {
        out.seed = ok && curves;
        out.ends.clear();
        if (!out.seed) return;
        // (An end with a coordinate that is no number, placed, widens nothing.)
        for (int k = 0; k < 4; ++k) {
            if (met_lo[k]) out.ends.push_back(at_lo[k]);
            if (met_hi[k]) out.ends.push_back(at_hi[k]);
        }
    }
};

uint64_t bits_of(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// b's members' boxes and the ends measuring starts from, in one walk over
// its records: a first read works them out for hundreds of glyphs whose
// records are no longer in the caches.
void hulls_of(const BLOCK* b, Hulls& hulls) {
    SeedEnds seed;
    std::vector<MemberHulls>& out = hulls.members;
    out.clear();
    // For scales_alike: whether a coordinate not zero is smaller than
    // 1e-20 (its bits, the sign left out, fall between those of zero and of
    // 1e-20), the largest coordinate size, and the largest sum of a curve's
    // control legs, of members other than plain polylines point by point
    // and of those from their runs' boxes (a curve's legs are no longer
    // than three diagonals of the box of its control points).
    constexpr uint64_t kTiny = (uint64_t{0x3BC79CA10C924223} << 1) - 1;  // 1e-20
    static_assert(kTiny + 1 == (uint64_t{0x3BC79CA10C924223} << 1));
    bool lines_and_curves = true, tiny = false;
    double legs = 0.0, size_hi = 0.0;
    auto sized = [&](DPT p) {
        tiny |= ((bits_of(p.x) << 1) - 1 < kTiny) | ((bits_of(p.y) << 1) - 1 < kTiny);
        size_hi = std::max(size_hi, std::max(std::fabs(p.x), std::fabs(p.y)));
    };
    auto sizes = [&](const ENODE* s) {
        const SNODE* g = as_seg(s);
        if (s->type == ET_LINE) {
            sized(g->sp), sized(g->ep);
        } else if (s->type == ET_BEZIER4) {
            sized(g->sp), sized(g->ep), sized(g->cp), sized(g->cp2);
            legs = std::max(legs, pt_dist(g->sp, g->cp) + pt_dist(g->cp, g->cp2) + pt_dist(g->cp2, g->ep));
        } else {
            lines_and_curves = false;
        }
    };
    for_each_enode(&b->members, [&](ENODE* m) {
        MemberHulls h;
        if (m->type == ET_PLINE) {
            seed.add(as_pline(m)->sp);
            h.plain = true;
            const size_t runs = static_cast<size_t>(std::max(as_pline(m)->segs.no, 0)) / kHullRun + 1;
            h.runs.reserve(runs);
            h.starts.reserve(runs);
            std::array<double, 4> run{};
            int i = 0;
            auto add = [&](DPT q) {
                run[0] = std::min(run[0], q.x), run[2] = std::max(run[2], q.x);
                run[1] = std::min(run[1], q.y), run[3] = std::max(run[3], q.y);
                tiny |= ((bits_of(q.x) << 1) - 1 < kTiny) | ((bits_of(q.y) << 1) - 1 < kTiny);
            };
            for_each_enode(&as_pline(m)->segs, [&](ENODE* s) {
                seed.seg(s);
                const SNODE* g = as_seg(s);
                if (i % kHullRun == 0) {
                    if (i > 0) h.runs.push_back(run);
                    run = {g->sp.x, g->sp.y, g->sp.x, g->sp.y};
                    h.starts.push_back(s);
                }
                ++i;
                if (s->type == ET_LINE) {
                    add(g->sp), add(g->ep);
                } else if (s->type == ET_BEZIER4) {
                    add(g->sp), add(g->ep), add(g->cp), add(g->cp2);
                } else {
                    h.plain = false;
                }
            });
            if (i > 0) h.runs.push_back(run);
            h.segs = i;
            if (!h.plain) {
                h.runs.clear(), h.starts.clear();
                sized(as_pline(m)->sp);
                for_each_enode(&as_pline(m)->segs, [&](ENODE* s) { sizes(s); });
            } else {
                sized(as_pline(m)->sp);
                for (const std::array<double, 4>& r : h.runs) {
                    size_hi = std::max(size_hi, std::max(std::max(std::fabs(r[0]), std::fabs(r[2])),
                                                         std::max(std::fabs(r[1]), std::fabs(r[3]))));
                    legs = std::max(legs, 3.0 * vec_len(r[2] - r[0], r[3] - r[1]));
                }
            }
        } else {
            sizes(m);
            seed.seg(m);
        }
        out.push_back(std::move(h));
    });
    seed.finish(hulls);
    hulls.lines_and_curves = lines_and_curves && !tiny && b->members.no > 0;
    hulls.legs = legs;
    hulls.size_hi = size_hi;
}

// Whether every point measuring adds for segments whose points as they
// stand lie in the box h lies well inside the extents so far, placed by
// the linear part x: the placed box's sums, each within a few roundings of
// the terms' sizes, and a curve's points within the box of its control
// points give or take as much.
bool hull_well_inside(const std::array<double, 4>& h, const XFORM& x) {
    auto range = [](double f, double lo, double hi, double& r_lo, double& r_hi, double& size) {
        const double u = f * lo, v = f * hi;
        r_lo += std::min(u, v), r_hi += std::max(u, v);
        size += std::max(std::fabs(u), std::fabs(v));
    };
    double lx = 0.0, hx = 0.0, sx = 0.0, ly = 0.0, hy = 0.0, sy = 0.0;
    range(x.a, h[0], h[2], lx, hx, sx);
    range(x.c, h[1], h[3], lx, hx, sx);
    range(x.b, h[0], h[2], ly, hy, sy);
    range(x.d, h[1], h[3], ly, hy, sy);
    const double mx = 1e-9 * sx, my = 1e-9 * sy;
    return lx - mx > ext_min_x && hx + mx < ext_max_x && ly - my > ext_min_y && hy + my < ext_max_y;
}

// The box of b's members placed by the linear part of x; hulls, when
// given, are b's members' boxes (hulls_of): a polyline lying well inside
// the ends measuring starts from is passed by whole.
PlacedBox placed_box(BLOCK* b, const XFORM& x, const Hulls* hulls = nullptr) {
    PlacedBox box;
    for (const ENODE* m = b->members.first; m; m = m->next)
        if (m->type == ET_INSERT || m->type == ET_DIMENSION) return box;
    const XFORM lin{x.a, x.b, x.c, x.d, 0.0, 0.0};
    ext_reset();
    if (!hulls) {
        seed_with_ends(&b->members, &lin);
    } else if (hulls->seed) {
        // As seed_with_ends, from the ends likeliest to hold the extremes
        // (for a placing turned by a quarter, mirrored or stretched, the
        // very ends that do): any of the ends is a point the walk below adds
        // or passes by well inside the extents, so the walk ends with the
        // same extents from any of them, and it passes by as much as the
        // extents so far allow.  Placed by a linear part (no offset, a zero
        // of plus sign added last) no end is a zero of minus sign.
        EndSeed seed{&lin};
        seed.curves = true;
        for (DPT p : hulls->ends) seed.add(p);
        seed.apply();
    }
    // The runs not well inside the extents as seeded, over all members in
    // order: the extents only grow, so the walk below reads none but these,
    // and tests only these again.
    thread_local std::vector<uint8_t> open;
    if (hulls) {
        // Their records are asked of memory now, all at once, where the walk
        // would wait on each run's in turn (a glyph's records have long left
        // the caches when its instances are measured).
        open.clear();
        for (const MemberHulls& h : hulls->members)
            for (size_t r = 0; r < h.runs.size(); ++r) {
                const bool inside = hull_well_inside(h.runs[r], lin);
                open.push_back(!inside);
                if (inside) continue;
                const char* at = reinterpret_cast<const char*>(h.starts[r]);
                const char* end = r + 1 < h.starts.size() ? reinterpret_cast<const char*>(h.starts[r + 1]) : at;
                // The run's records, when they lie together (as a read
                // makes them), else its first.
                const std::ptrdiff_t span = end > at && end - at <= 1024 ? end - at : static_cast<std::ptrdiff_t>(2 * sizeof(SNODE));
                for (std::ptrdiff_t o = 0; o < span; o += 64) __builtin_prefetch(at + o);
            }
    }
    size_t k = 0, run = 0;
    for_each_enode(&b->members, [&](ENODE* m) {
        const MemberHulls* h = hulls && k < hulls->members.size() ? &hulls->members[k] : nullptr;
        ++k;
        if (!h || !h->plain || m->type != ET_PLINE) {
            measure_xform(m, &lin, 1);
            return;
        }
        // As measure_xform walks a polyline, passing by the runs of
        // segments well inside the extents so far without reading their
        // records: a glyph's records have long left the caches when its
        // instances are measured, and most of its runs are passed by.
        const PNODE* p = as_pline(m);
        add_pt(xf(&lin, p->sp));
        for (size_t r = 0; r < h->runs.size(); ++r) {
            if (!open[run++] || hull_well_inside(h->runs[r], lin)) continue;
            const int n = std::min(kHullRun, h->segs - kHullRun * static_cast<int>(r));
            const ENODE* s = h->starts[r];
            for (int j = 0; j < n && s; ++j, s = s->next) measure_seg_xform(s, &lin);
        }
    });
    // Nothing measured, or a coordinate that is no number: member by member.
    if (!(ext_min_x <= ext_max_x && ext_min_y <= ext_max_y)) return box;
    box.usable = true;
    box.lo_x = ext_min_x, box.lo_y = ext_min_y, box.hi_x = ext_max_x, box.hi_y = ext_max_y;
    return box;
}

// The shapes of a definition as measuring reads them, as words: each
// member's type and flags, its points (or centre and radius), a polyline's
// start and segments.  False for a definition measuring may read more of
// (instances, dimensions, other kinds): its boxes are not kept beyond a run.
bool shape_words(const BLOCK* b, std::vector<uint64_t>& out) {
    out.clear();
    auto word = [&](double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        out.push_back(u);
    };
    auto head = [&](const ENODE* e, uint64_t more) {
        out.push_back(e->type | (static_cast<uint64_t>(e->flags) << 8) | (more << 40));
    };
    // Lines, arcs, curves and points share the segment record.
    auto seg = [&](const ENODE* e) {
        if (!is_segment_type(e->type) && e->type != ET_POINT) return false;
        const SNODE* g = as_seg(e);
        head(e, 0);
        for (DPT p : {g->sp, g->ep, g->cp, g->cp2}) word(p.x), word(p.y);
        return true;
    };
    const ENODE* m = b->members.first;
    for (int i = 0; i < b->members.no && m; ++i, m = m->next) {
        if (m->type == ET_CIRCLE) {
            const CNODE* c = as_circle(m);
            head(m, 0);
            word(c->cp.x), word(c->cp.y), word(c->rad);
        } else if (m->type == ET_PLINE) {
            const PNODE* p = as_pline(m);
            head(m, static_cast<uint32_t>(p->segs.no));
            word(p->sp.x), word(p->sp.y);
            const ENODE* g = p->segs.first;
            for (int k = 0; k < p->segs.no && g; ++k, g = g->next)
                if (!seg(g)) return false;
        } else if (!seg(m)) {
            return false;
        }
    }
    // Records past the count are looked at by nothing but the check for
    // instances: a list so made is measured by the run alone.
    return m == nullptr;
}

// Four words at a time in four lanes, from the count and at most
// kHashedWords of the words spread evenly over them: a glyph's shapes are
// thousands of words, hashed at each run, and glyphs differ throughout
// (their first points, their counts).  Shapes are still told apart by all
// their words: equal hashes are compared word for word.
constexpr size_t kHashedWords = 64;

struct WordsHash {
    size_t operator()(const std::vector<uint64_t>& v) const {
        constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
        uint64_t h[4] = {0xcbf29ce484222325ULL ^ v.size(), 0x84222325cbf29ce4ULL, 0x243F6A8885A308D3ULL,
                         0x13198A2E03707344ULL};
        const size_t n = v.size();
        // Every step-th word (a step of 1 for a shorter list).  A step
        // neither even nor a multiple of three falls on a different one of
        // each segment's nine words in turn.
        size_t step = 1;
        if (n > kHashedWords) {
            step = ((n + kHashedWords - 1) / kHashedWords) | 1;
            if (step % 3 == 0) step += 2;
        }
        size_t i = 0;
        for (; i + 3 * step < n; i += 4 * step)
            for (size_t l = 0; l < 4; ++l) {
                h[l] = (h[l] ^ v[i + l * step]) * kMul;
                h[l] ^= h[l] >> 29;
            }
        for (; i < n; i += step) {
            h[0] = (h[0] ^ v[i]) * kMul;
            h[0] ^= h[0] >> 29;
        }
        uint64_t r = h[0];
        for (int l = 1; l < 4; ++l) {
            r = (r ^ h[l]) * kMul;
            r ^= r >> 32;
        }
        return static_cast<size_t>(r);
    }
};

// Boxes by key, in one flat table (open addressing): a first read looks up
// and adds a box for each glyph at each placing, a later read looks each
// up, and a chain of hash nodes costs a trip to memory for its bucket and
// another for its node.  A key already there keeps its box; a key that is
// not equal to itself (a part that is no number) is added each time, as
// it is found never.
class KeptBoxTable {
public:
    const PlacedBox* find(const PlacedKey& key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = first(key);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.key == key) return &s.box;
        }
    }
    void insert(const PlacedKey& key, const PlacedBox& box) {
        if (4 * (used_ + 1) > 3 * slots_.size()) grow();
        size_t i = first(key);
        for (; slots_[i].used; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i].key == key) return;
        slots_[i] = Slot{key, box, true};
        ++used_;
    }
    size_t size() const { return used_; }
    // Empty, keeping its room.
    void clear() {
        if (used_ == 0) return;
        for (Slot& s : slots_) s.used = false;
        used_ = 0;
    }

private:
    struct Slot {
        PlacedKey key;
        PlacedBox box;
        bool used;
    };
    size_t first(const PlacedKey& key) const {
        return static_cast<size_t>((PlacedKeyHash{}(key) * 0x9E3779B97F4A7C15ULL) >> 20) & (slots_.size() - 1);
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{PlacedKey{}, PlacedBox{}, false});
        for (const Slot& s : old) {
            if (!s.used) continue;
            size_t i = first(s.key);
            while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Boxes of definitions' shapes placed by linear parts, kept from one run to
// the next (the glyphs of a font met again in the next drawing read): the
// shapes by their words, or by the number they were given for the process
// (MeasureRun::same_shapes), each given a number here, and the boxes by
// that number, the linear part and the flattening unit.  Runs on any
// thread share them under the lock; emptying them starts a new
// generation, so a run's numbers from before are not taken for new ones.
struct KeptBoxes {
    std::mutex lock;
    uint64_t generation = 0;
    std::unordered_map<std::vector<uint64_t>, uint32_t, WordsHash> shapes;
    std::unordered_map<uint64_t, uint32_t> numbered;
    uint32_t numbers = 0;  // the last number given
    size_t words = 0;
    KeptBoxTable boxes;  // block: the shape's number

    void clear() {
        shapes.clear();
        numbered.clear();
        boxes.clear();
        numbers = 0;
        words = 0;
        ++generation;
    }
};

// Past these, the kept boxes start again empty.
constexpr size_t kMaxKeptWords = size_t{4} << 20;
constexpr size_t kMaxKeptBoxes = 400000;

KeptBoxes& kept_boxes() {
    static KeptBoxes* k = new KeptBoxes;
    return *k;
}

}  // namespace

uint64_t measure_shapes_number() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void measure_kept_boxes_clear() {
    KeptBoxes& k = kept_boxes();
    std::lock_guard<std::mutex> g(k.lock);
    k.clear();
}

size_t measure_kept_boxes_size() {
    KeptBoxes& k = kept_boxes();
    std::lock_guard<std::mutex> g(k.lock);
    return k.boxes.size();
}

namespace {

// The boxes of one run by definition and placing number, in one flat
// table (open addressing): a drawing's characters look their box up one
// after another between the records being read, which push a chain of
// hash nodes out of the caches one node at a time.  The places hold the
// boxes' numbers, the boxes lie in the order they came: a place is a
// third of a box's size, and the table, grown a few times a run, is
// written and walked in fewer bytes.
class RunBoxes {
public:
    // The box of b at placing number placing, or null (until the next
    // insert).
    const PlacedBox* find(const BLOCK* b, uint32_t placing) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = first(b, placing);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[i];
            if (!s.block) return nullptr;
            if (s.block == b && s.placing == placing) return &boxes_[s.box];
        }
    }
    // (The box given stays until the next insert.)
    const PlacedBox& insert(const BLOCK* b, uint32_t placing, const PlacedBox& box) {
        if (2 * (boxes_.size() + 1) > slots_.size()) grow();
        size_t i = first(b, placing);
        while (slots_[i].block) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = Slot{b, placing, static_cast<uint32_t>(boxes_.size())};
        boxes_.push_back(box);
        return boxes_.back();
    }

private:
    struct Slot {
        const BLOCK* block;  // null: an empty place
        uint32_t placing;
        uint32_t box;  // its number in boxes_
    };
    size_t first(const BLOCK* b, uint32_t placing) const {
        const uint64_t h = (reinterpret_cast<uintptr_t>(b) ^ (uint64_t{placing} << 48)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(h >> 20) & (slots_.size() - 1);
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{nullptr, 0, 0});
        for (const Slot& s : old) {
            if (!s.block) continue;
            size_t i = first(s.block, s.placing);
            while (slots_[i].block) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    std::vector<PlacedBox> boxes_;
};

// A linear part and flattening unit, as the keys of the boxes compare them
// (a zero of either sign the same).
struct Linear {
    double a, b, c, d, unit;
    bool operator==(const Linear& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && unit == o.unit;
    }
};

struct LinearHash {
    size_t operator()(const Linear& k) const {
        return PlacedKeyHash{}(PlacedKey{nullptr, k.a, k.b, k.c, k.d, k.unit});
    }
};

}  // namespace

namespace {

// The exponent of a linear part's largest coefficient (as frexp gives it
// for a number of normal size), or false when a coefficient is no finite
// number or all are zero.
bool top_exponent(const XFORM& x, int& e) {
    double m = 0.0;
    for (double v : {x.a, x.b, x.c, x.d}) {
        if (!std::isfinite(v)) return false;
        m = std::max(m, std::fabs(v));
    }
    if (m == 0.0) return false;
    e = static_cast<int>((bits_of(m) >> 52) & 0x7FF) - 1022;
    return true;
}

// 2 to the power k, for k well inside the range of normal numbers.
double power_of_two(int k) {
    const uint64_t u = static_cast<uint64_t>(k + 1023) << 52;
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Whether measuring the members (hulls: theirs) placed by the linear part
// x at the flattening unit takes steps that, under x times a power of two
// also so placed, are the very steps with every value that power times
// as large: lines and four-point curves alone, every curve flattened into
// the least number of steps (its placed control legs well short of the
// length that asks for more), and every coordinate and coefficient, so
// every placed point and every difference, square and product measuring
// takes of them, of a size far from both overflow and the sizes below
// which sums and products round otherwise.  Each value measuring works
// out is then exactly that power times its value under x (and a quotient
// the same), each test between them comes out the same, and the extents
// are that power times x's.
bool scales_alike(const Hulls& h, const XFORM& x, double unit) {
    if (!h.lines_and_curves || !(h.size_hi <= 1e20)) return false;
    double sum = 0.0;
    for (double v : {x.a, x.b, x.c, x.d}) {
        const double m = std::fabs(v);
        if (m != 0.0 && !(m >= 1e-20 && m <= 1e20)) return false;
        sum += v * v;
    }
    // The root of the coefficients' squares bounds how much longer a
    // placed leg is than the leg.
    const double stretch = std::sqrt(sum);
    if (h.size_hi * stretch > 1e25) return false;
    // A curve's steps: its legs' length in units, whole, plus 6, and at
    // least 20; under 15 units, always 20.
    return h.legs * stretch * (1.0 + 1e-6) < 14.5 * unit;
}

}  // namespace

struct MeasureRun::Cache {
    // The boxes by definition and the number of their linear part and
    // flattening unit among those met.
    RunBoxes boxes;
    std::unordered_map<Linear, uint32_t, LinearHash> linears;
    // The number of the last placing's linear part at the unit `unit`;
    // none when one of them is no number (such boxes are not kept).
    bool have_linear = false;
    double linear_unit = 0.0;
    uint32_t linear = 0;
    // Each definition's number among the kept shapes (0: not kept;
    // kHoldsInstances: it holds instances or dimensions, measured member by
    // member), of the kept boxes' generation `generation`: its members
    // are looked through once a run, not at each placing.
    static constexpr uint32_t kHoldsInstances = UINT32_MAX;
    std::unordered_map<const BLOCK*, uint32_t> shape_of;
    uint64_t generation = 0;
    // The definitions whose shapes came with a number (same_shapes).
    std::unordered_map<const BLOCK*, uint64_t> numbered;
    std::vector<uint64_t> words;
    // The boxes of each definition's members as they stand (hulls_of).
    std::unordered_map<const BLOCK*, Hulls> hulls;
    const Hulls* hulls_for(const BLOCK* b) {
        auto at = hulls.find(b);
        if (at == hulls.end()) {
            at = hulls.emplace(b, Hulls{}).first;
            hulls_of(b, at->second);
        }
        return &at->second;
    }

    // The box of b placed by the linear part of x: kept from an earlier
    // run when b's shapes were met placed so, else worked out (and kept).
    PlacedBox box_of(BLOCK* b, const XFORM& x, double unit);

    // Boxes worked out in this run of definitions whose measuring scales
    // alike (scales_alike), by definition, linear part times the power of
    // two that brings its largest coefficient below 1 and to at least 1/2,
    // and flattening unit, with the linear part and that power: the texts
    // of a sign at heights a power of two apart find their boxes from one
    // another.
    struct Scaled {
        XFORM lin;
        int exponent;
        PlacedBox box;
    };
    std::unordered_map<PlacedKey, Scaled, PlacedKeyHash> scaled;
    // The box of b placed by the linear part of x, worked out: a power of
    // two of the box at a linear part that power apart, when measuring
    // there scales alike, else measured.
    PlacedBox measured(BLOCK* b, const XFORM& x, double unit);
    // The last placing met (scales, slant and angle by their bits) and its
    // transform before the move to the insertion point: the characters of
    // a text share it, and working it out takes a tangent, a sine and a
    // cosine.
    bool have_placing = false;
    uint32_t placing[4] = {};
    XFORM unplaced{};
};

PlacedBox MeasureRun::Cache::measured(BLOCK* b, const XFORM& x, double unit) {
    const Hulls* h = hulls_for(b);
    const XFORM lin{x.a, x.b, x.c, x.d, 0.0, 0.0};
    int e = 0;
    const bool alike = top_exponent(lin, e) && scales_alike(*h, lin, unit);
    PlacedKey key{};
    if (alike) {
        // (Products by powers of two here are exact: every value is of a
        // size far from both ends of the normal numbers.)
        const double down = power_of_two(-e);
        key = PlacedKey{b, lin.a * down, lin.b * down, lin.c * down, lin.d * down, unit};
        const auto at = scaled.find(key);
        if (at != scaled.end()) {
            // (The key holds zeros of either sign alike: each coefficient
            // is checked to the bit.)
            const Scaled& s = at->second;
            const double up = power_of_two(e - s.exponent);
            if (bits_of(s.lin.a * up) == bits_of(lin.a) && bits_of(s.lin.b * up) == bits_of(lin.b) &&
                bits_of(s.lin.c * up) == bits_of(lin.c) && bits_of(s.lin.d * up) == bits_of(lin.d)) {
                PlacedBox box = s.box;
                box.lo_x *= up, box.lo_y *= up, box.hi_x *= up, box.hi_y *= up;
                return box;
            }
        }
    }
    const PlacedBox box = placed_box(b, x, h);
    if (alike) scaled.try_emplace(key, Scaled{lin, e, box});
    return box;
}

PlacedBox MeasureRun::Cache::box_of(BLOCK* b, const XFORM& x, double unit) {
    KeptBoxes& k = kept_boxes();
    std::unique_lock<std::mutex> g(k.lock);
    if (generation != k.generation) {
        shape_of.clear();
        generation = k.generation;
    }
    auto known = shape_of.find(b);
    if (known == shape_of.end()) {
        uint32_t number = 0;
        for (const ENODE* m = b->members.first; m && number == 0; m = m->next)
            if (m->type == ET_INSERT || m->type == ET_DIMENSION) number = kHoldsInstances;
        const auto given = number == 0 ? numbered.find(b) : numbered.end();
        if (given != numbered.end()) {
            // Shapes known by their number: their words are neither made
            // nor compared (a glyph's records have left the caches by now).
            if (k.numbered.size() >= kMaxKeptBoxes || k.boxes.size() >= kMaxKeptBoxes) {
                k.clear();
                shape_of.clear();
                generation = k.generation;
            }
            const auto at = k.numbered.try_emplace(given->second, 0);
            if (at.second) at.first->second = ++k.numbers;
            number = at.first->second;
        } else if (number == 0 && shape_words(b, words)) {
            if (k.words + words.size() > kMaxKeptWords || k.boxes.size() >= kMaxKeptBoxes) {
                k.clear();
                shape_of.clear();
                generation = k.generation;
            }
            const auto at = k.shapes.try_emplace(words, 0);
            if (at.second) {
                at.first->second = ++k.numbers;
                k.words += words.size();
            }
            number = at.first->second;
        }
        known = shape_of.emplace(b, number).first;
    }
    const uint32_t number = known->second;
    if (number == kHoldsInstances) return PlacedBox{};
    if (number == 0) {
        g.unlock();
        return measured(b, x, unit);
    }
    const PlacedKey key{reinterpret_cast<const BLOCK*>(static_cast<uintptr_t>(number)), x.a, x.b, x.c, x.d, unit};
    if (const PlacedBox* hit = k.boxes.find(key)) return *hit;
    g.unlock();
    const PlacedBox box = measured(b, x, unit);
    g.lock();
    if (generation == k.generation) k.boxes.insert(key, box);
    return box;
}

MeasureRun::MeasureRun() : cache_(new Cache) {}
MeasureRun::~MeasureRun() { delete cache_; }

void MeasureRun::same_shapes(const BLOCK* b, uint64_t shapes) {
    if (b && shapes != 0) cache_->numbered[b] = shapes;
}

int MeasureRun::measure(ENODE* e) {
    if (!e || e->type != ET_INSERT) return measure_entity(e);
    INSERT* i = as_insert(e);
    BLOCK* b = definition_of(i);
    if (!b) return 0;  // the box stays as it was
    // The transform insert_xform gives: the placing's, then moved by the
    // insertion point (the same sums, so the same bits).
    uint32_t placing[4];
    std::memcpy(&placing[0], &i->xscale, 4);
    std::memcpy(&placing[1], &i->yscale, 4);
    std::memcpy(&placing[2], &i->slant, 4);
    std::memcpy(&placing[3], &i->angle, 4);
    if (!cache_->have_placing || std::memcmp(placing, cache_->placing, sizeof placing) != 0) {
        // Moved by minus zero, which leaves every sum as it is (a zero of
        // either sign stays), so the move below gives insert_xform's bits.
        make_place_xform(-0.0, -0.0, i->xscale, i->yscale, i->slant, i->angle, &cache_->unplaced, nullptr);
        std::memcpy(cache_->placing, placing, sizeof placing);
        cache_->have_placing = true;
        cache_->have_linear = false;
    }
    XFORM x = cache_->unplaced;
    xform_translate(i->x, i->y, &x);
    if (!std::isfinite(x.e) || !std::isfinite(x.f)) return measure_entity(e);
    const double unit = flatten_unit();
    if (!cache_->have_linear || !(unit == cache_->linear_unit)) {
        // The number of this linear part and unit, as the keys compare
        // them; a part or unit that is no number equals none met, and its
        // boxes are worked out at every instance.
        const Linear lin{x.a, x.b, x.c, x.d, unit};
        cache_->have_linear = false;
        if (lin == lin) {
            cache_->linear = cache_->linears.emplace(lin, static_cast<uint32_t>(cache_->linears.size())).first->second;
            cache_->linear_unit = unit;
            cache_->have_linear = true;
        }
    }
    PlacedBox fresh;
    const PlacedBox* found = cache_->have_linear ? cache_->boxes.find(b, cache_->linear) : nullptr;
    if (!found) {
        fresh = cache_->box_of(b, x, unit);
        found = cache_->have_linear ? &cache_->boxes.insert(b, cache_->linear, fresh) : &fresh;
    }
    const PlacedBox& box = *found;
    if (!box.usable) return measure_entity(e);
    // A placed point is its linear part's sum plus the offset, and adding
    // the offset keeps the order of the sums: the extremes move with it.
    ext_min_x = box.lo_x + x.e;
    ext_max_x = box.hi_x + x.e;
    ext_min_y = box.lo_y + x.f;
    ext_max_y = box.hi_y + x.f;
    ext_to_fbox(i->box);
    return 1;
}

void dim_update_box(DIMENSION* d) {
    if (!d) return;
    ext_reset();
    for_each_enode(&d->parts, [&](ENODE* part) { ext_add_enode(part); });
    if (ext_min_x >= 1e29 || ext_min_y >= 1e29) ext_default_box(&ext_min_x, &ext_min_y, &ext_max_x, &ext_max_y);
    ext_to_fbox(d->box);
}
