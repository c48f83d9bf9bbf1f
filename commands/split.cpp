/*
 * Cuts an entity at one or two points and replaces it in the drawing with what remains.
 * break_entity picks a splitter by type. The splitter finds the cut points on the shape, classes
 * the outcome as a SPLIT_ result and appends the remaining pieces to its caller's list. Bezier
 * curves are cut by parameter, and their pieces come back as fits through samples of the cubic.
 * The original is deleted, with undo, only once the pieces are complete, and they then move to
 * draw_list, so a failed cut leaves the drawing's list as it was.
 */
#include "commands/split.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/curvefit.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/render.h"
#include "view/workarea.h"

namespace {

// Negative means that no refusal is pending. With 2, the next two calls of alloc_ok pass, the
// third is refused, and the counter is back at -1, so later calls pass again.
int fail_countdown = -1;
void reset_split() { fail_countdown = -1; }
const bool registered_ = register_reset(&reset_split);

// Whether the next piece may be allocated (the test seam can refuse).
bool alloc_ok() {
    if (fail_countdown < 0) return true;
    if (fail_countdown == 0) {
        fail_countdown = -1;
        return false;
    }
    --fail_countdown;
    return true;
}

bool is_curve(int t) { return t == ET_BEZIER3 || t == ET_BEZIER4; }

double dist(DPT a, DPT b) { return pt_dist(a, b); }

// Frees and unlinks every entity of list from `from` on (null: all).
void drop_from(EHEAD* list, ENODE* keep_last) {
    // Pops entities off the tail until keep_last is the last one. The splitters pass the list's
    // last entity from before their work, which removes just what they appended; null empties the
    // list.
    while (list->last && list->last != keep_last) {
        ENODE* e = list->last;
        ehead_unlink(list, e);
        free_enode(e);
    }
}

// A plain copy of a line or arc with new ends.
SNODE* copy_seg(EHEAD* out, const ENODE* e, DPT sp, DPT ep) {
    if (!alloc_ok()) return nullptr;
    ENODE* c = copy_enode(out, e);
    if (!c) return nullptr;
    as_seg(c)->sp = sp;
    as_seg(c)->ep = ep;
    // The original may be selected or picked when it is cut; its pieces must not inherit that
    // state.
    c->flags &= ~(EF_SEL_MASK | EF_PICK | EF_PICK2);
    return as_seg(c);
}

// Appends a copy of segment s (geometry of s, start at the polyline's
// current end) to p; the end point may be replaced.
SNODE* append_seg(PNODE* p, const ENODE* s, DPT end) {
    if (!alloc_ok()) return nullptr;
    const EntityOps& ops = entity_ops(s->type);
    // A type without an append operation gives null as well, which the callers treat like a
    // refused allocation.
    if (!ops.append) return nullptr;
    SNODE g = seg_with_start(s, as_seg(s)->sp);
    g.ep = end;
    ENODE* made = ops.append(p, &g, nullptr, 0);
    if (made) copy_attribs(made, s);
    return as_seg(made);
}

// The cubic of a polyline's curve segment.
CUBIC_COEFFS seg_coeffs(const PNODE* p, const ENODE* s) {
    DPT st;
    seg_start_pt(p, s, &st);
    CUBIC_COEFFS c;
    curve_coeffs_from(s->type, st, as_seg(s)->ep, as_seg(s)->cp, as_seg(s)->cp2, &c);
    return c;
}

// Joins the fit of the curve between t1 and t2 onto p.  false on no memory.
bool join_refit(PNODE* p, const PNODE* src, const CUBIC_COEFFS& c, double t1, double t2) {
    PNODE piece{};
    pline_init(&piece);
    // A parameter range too short to fit, or a fit without segments, counts as success and adds
    // nothing, so a cut right at a curve's end does not fail the whole copy.
    if (!curve_refit_piece(&piece, c, t1, t2) || piece.segs.no == 0) return true;
    if (!alloc_ok()) {
        pline_free_segs(&piece);
        return false;
    }
    // The fitted segments are new and have no attributes of their own, so they take those of the
    // source polyline.
    for (ENODE* s = piece.segs.first; s; s = s->next) copy_attribs(s, src);
    copy_attribs(&piece, p);
    if (p->segs.no == 0) {
        // The piece becomes the polyline; p keeps its links, id and serial.
        const uint32_t flags = p->flags;
        const int16_t fill = p->fill;
        pline_join(p, &piece);
        p->flags = flags;
        p->fill = fill;
    } else {
        pline_join(p, &piece);
    }
    return true;
}

// Starts an empty open polyline at the given point, already linked into out. A caller that fails
// later must therefore unlink it again, which fail_piece does.
PNODE* new_piece(EHEAD* out, const PNODE* src, DPT at) {
    if (!alloc_ok()) return nullptr;
    PNODE* n = new_pline_at(out, at);
    if (!n) return nullptr;
    copy_attribs(n, src);
    n->fill = src->fill;
    n->flags &= ~(EF_CLOSED | EF_SEL_MASK | EF_PICK | EF_PICK2);
    return n;
}

// Returns -1 so that the copy functions can undo their half-built piece and report the failure in
// one statement.
int fail_piece(EHEAD* out, PNODE* n) {
    if (n) {
        ehead_unlink(out, n);
        free_enode(n);
    }
    return -1;
}

// a and b are the classes of the first and second cut in order along the shape: 1 at its start, 2
// at its end, 3 between. The part between the cuts is removed. With a = 1 and b = 3 the removed
// part begins at the start, so the tail remains; with 3 and 3 a piece remains on both sides. If
// both cuts lie at the same end, nothing is cut.
int class_result(int a, int b) {
    if (a == 2 || b == 1) return SPLIT_NOTHING;
    if (a == 1 && b == 2) return SPLIT_ALL;
    if (a == 1) return SPLIT_TAIL;
    if (b == 2) return SPLIT_HEAD;
    return SPLIT_BOTH;
}

}  // namespace

void split_fail_allocation_after(int n) { fail_countdown = n; }

// Each segment starts where the one before it ended, beginning at the polyline's sp; the segments'
// own sp is not read. Arcs are measured by arc_len, curves as 16 chords, which can come out
// slightly short of the true length.
double pline_length(const PNODE* p) {
    if (!p) return 0;
    double len = 0;
    DPT at = p->sp;
    int i = 0;
    for (const ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        const SNODE* g = as_seg(s);
        if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) {
            len += arc_len(s->type, at, g->ep, g->cp);
        } else if (is_curve(s->type)) {
            CUBIC_COEFFS c;
            curve_coeffs_from(s->type, at, g->ep, g->cp, g->cp2, &c);
            DPT prev = at;
            for (int k = 1; k <= 16; ++k) {
                DPT q;
                cubic_point(k / 16.0, c, &q);
                len += dist(prev, q);
                prev = q;
            }
        } else {
            len += dist(at, g->ep);
        }
        at = g->ep;
    }
    return len;
}

// A closed polyline of a single line is degenerate whatever its length, since it has nothing to
// close around.
bool pline_degenerate(const PNODE* p) {
    if (!p || p->segs.no <= 0 || !p->segs.first) return true;
    if ((p->flags & EF_CLOSED) && p->segs.no == 1 && p->segs.first->type == ET_LINE) return true;
    return pline_length(p) < PLINE_MIN_LENGTH;
}

// Expects p to be linked in draw_list. The selection has to let go of p before it is freed, or it
// would keep a dangling pointer. No undo step is recorded here.
bool drop_degenerate_pline(PNODE* p) {
    if (!p || !pline_degenerate(p)) return false;
    sel_purge_entity(p);
    ehead_unlink(&draw_list, p);
    free_enode(p);
    return true;
}

// --- cubics ------------------------------------------------------------------------------

void cubic_coeffs(DPT p0, DPT p1, DPT p2, DPT p3, CUBIC_COEFFS* out) {
    // Turns Bezier control points into power form, a*t^3 + b*t^2 + c*t + d. The order matters, as
    // b uses c and a uses both. For x values 0, 0, 1, 1 this gives c = 0, b = 3, a = -2, d = 0,
    // and at t = 0.5 the result is 0.5.
    if (!out) return;
    out->cx = 3 * (p1.x - p0.x);
    out->bx = 3 * (p2.x - p1.x) - out->cx;
    out->ax = p3.x - p0.x - out->cx - out->bx;
    out->dx = p0.x;
    out->cy = 3 * (p1.y - p0.y);
    out->by = 3 * (p2.y - p1.y) - out->cy;
    out->ay = p3.y - p0.y - out->cy - out->by;
    out->dy = p0.y;
}

// A curve with one control point is first raised to two, so the rest of the code handles just
// cubics. Types other than the two curves give all-zero coefficients.
void curve_coeffs_from(int type, DPT sp, DPT ep, DPT cp, DPT cp2, CUBIC_COEFFS* out) {
    if (!out) return;
    if (type == ET_BEZIER4) {
        cubic_coeffs(sp, cp, cp2, ep, out);
    } else if (type == ET_BEZIER3) {
        DPT c1, c2;
        bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
        cubic_coeffs(sp, c1, c2, ep, out);
    } else {
        *out = CUBIC_COEFFS{};
    }
}

void curve_coeffs(const ENODE* e, CUBIC_COEFFS* out) {
    if (!out) return;
    if (!e) {
        *out = CUBIC_COEFFS{};
        return;
    }
    const SNODE* g = as_seg(e);
    curve_coeffs_from(e->type, g->sp, g->ep, g->cp, g->cp2, out);
}

void cubic_point(double t, const CUBIC_COEFFS& c, DPT* out) {
    if (!out) return;
    out->x = ((c.ax * t + c.bx) * t + c.cx) * t + c.dx;
    out->y = ((c.ay * t + c.by) * t + c.cy) * t + c.dy;
}

// The first derivative, not normalised. It is zero where a control point coincides with its end
// point, so callers that need a direction must allow for that.
void cubic_tangent(const CUBIC_COEFFS& c, double t, DPT* out) {
    if (!out) return;
    out->x = (3 * c.ax * t + 2 * c.bx) * t + c.cx;
    out->y = (3 * c.ay * t + 2 * c.by) * t + c.cy;
}

// Finds the parameter in [a, b] nearest to p. Returns 1 when p lies on the curve's start (a = 0),
// 2 when it lies on its end (b = 1), 3 when it lies elsewhere on the curve, including an interval
// end inside the curve, and 0 when p is off the curve. *t is set in each case unless t is null.
int curve_nearest_param(double* t, DPT p, const CUBIC_COEFFS& c, double a, double b) {
    auto d_at = [&](double u) {
        DPT q;
        cubic_point(u, c, &q);
        return dist(p, q);
    };
    double out_t = a;
    int result = 0;
    double da = d_at(a);
    if (da < 1e-5) {
        if (t) *t = a;
        return std::fabs(a) <= 1e-8 ? 1 : 3;
    }
    double db = d_at(b);
    if (db < 1e-5) {
        if (t) *t = b;
        return std::fabs(b - 1) <= 1e-8 ? 2 : 3;
    }
    // Every local minimum of 200 samples of the interval brackets a
    // candidate; a golden-section search narrows each bracket and the
    // nearest wins.  (Halving towards the nearer end, or choosing a side of
    // an inflection by a few samples, loses the point on curves that turn
    // back towards it.)
    constexpr int kSamples = 200;
    double ds[kSamples + 1];
    for (int i = 0; i <= kSamples; ++i) ds[i] = d_at(a + (b - a) * i / kSamples);
    double lo_best = a, hi_best = b, best_d = 1e300;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int j = 0; j <= kSamples; ++j) {
        // Skips samples with a nearer neighbour. Ties stay in, and the first and last sample are
        // compared with their single neighbour, so a minimum at an end of the interval is found
        // too.
        if ((j > 0 && ds[j] > ds[j - 1]) || (j < kSamples && ds[j] > ds[j + 1])) continue;
        // The bracket reaches one sample to either side, clamped to the interval. For the interval
        // 0 to 1 and j = 50 it runs from 0.245 to 0.255.
        double lo = a + (b - a) * std::max(j - 1, 0) / kSamples;
        double hi = a + (b - a) * std::min(j + 1, kSamples) / kSamples;
        double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        double f1 = d_at(x1), f2 = d_at(x2);
        // Each step keeps about 0.618 of the bracket and reuses one of the two inner distances, so
        // it needs one new evaluation. A bracket 0.01 wide is below 1e-12 after about 48 steps;
        // the limit of 200 just guarantees an end.
        for (int iter = 0; iter < 200 && hi - lo > 1e-12; ++iter) {
            if (f1 <= f2) {
                hi = x2;
                x2 = x1;
                f2 = f1;
                x1 = hi - g * (hi - lo);
                f1 = d_at(x1);
            } else {
                lo = x1;
                x1 = x2;
                f1 = f2;
                x2 = lo + g * (hi - lo);
                f2 = d_at(x2);
            }
        }
        const double d = d_at((lo + hi) / 2);
        if (d < best_d) {
            best_d = d;
            lo_best = lo;
            hi_best = hi;
        }
    }
    const double lo = lo_best, hi = hi_best;
    const double m = (lo + hi) / 2;
    const double dm = d_at(m);
    if (dm < 0.001) {
        if (t) *t = m;
        return 3;
    }
    out_t = m;
    DPT q;
    // The search settles on the middle of a tiny bracket, which never is exactly 0 or 1. Comparing
    // with the true ends snaps the result to them when they are nearer, but only if the interval
    // reaches that end of the curve.
    if (std::fabs(a) <= 1e-8) {
        cubic_point(0, c, &q);
        if (dist(p, q) < dm) out_t = a;
    }
    if (std::fabs(b - 1) <= 1e-8) {
        cubic_point(1, c, &q);
        if (dist(p, q) < dm) out_t = b;
    }
    if (t) *t = out_t;
    return result;
}

// Returns 0 and leaves target alone when the range is too short; otherwise the target's old
// segments are freed and replaced by the fit, so target must be initialised beforehand. A return
// of 1 does not promise any segments, and callers check segs.no. t2 below t1 gives the piece in
// reverse direction.
int curve_refit_piece(PNODE* target, const CUBIC_COEFFS& c, double t1, double t2) {
    if (!target || std::fabs(t2 - t1) < 1e-6) return 0;
    DPT pts[21];
    double s = t1;
    const double step = 0.05 * (t2 - t1);
    for (int i = 0; i < 20; ++i, s += step) cubic_point(s, c, &pts[i]);
    // Computed from t2 itself, because the repeated additions to s gather rounding errors.
    cubic_point(t2, c, &pts[20]);
    pline_free_segs(target);
    pline_init(target);
    target->sp = target->ep = pts[0];
    DPT d1, d2, u1{1, 0}, u2{-1, 0};
    cubic_tangent(c, t1, &d1);
    cubic_tangent(c, t2, &d2);
    // The derivative points towards growing t, so both tangents are turned round for a piece that
    // runs backwards.
    if (t2 < t1) {
        d1 = DPT{-d1.x, -d1.y};
        d2 = DPT{-d2.x, -d2.y};
    }
    // The fit wants end directions pointing into the piece, hence the negated d2 below. Where a
    // tangent vanishes, the direction to the neighbouring sample stands in.
    if (!unit_vec(d1.x, d1.y, &u1)) unit_vec(pts[1].x - pts[0].x, pts[1].y - pts[0].y, &u1);
    if (!unit_vec(-d2.x, -d2.y, &u2)) unit_vec(pts[19].x - pts[20].x, pts[19].y - pts[20].y, &u2);
    fit_bezier_range(pts, 0, 20, u1, u2, 0.1, &outline_to_pline_cb, target);
    // The fit ends within its error of the last sample: make the ends exact.
    if (target->segs.no > 0) {
        as_seg(target->segs.last)->ep = pts[20];
        target->ep = pts[20];
    }
    return 1;
}

// Returns 1 even when the range is too short and nothing is added, and -1 only when a piece could
// not be allocated. split_curve relies on this to ask for both sides without testing them first.
int add_curve_piece(EHEAD* out, const CUBIC_COEFFS& c, double t1, double t2) {
    PNODE local{};
    pline_init(&local);
    if (!curve_refit_piece(&local, c, t1, t2) || local.segs.no == 0) return 1;
    if (!alloc_ok()) {
        pline_free_segs(&local);
        return -1;
    }
    PNODE* n = new_pline_at(out, local.sp);
    if (!n) {
        pline_free_segs(&local);
        return -1;
    }
    ent_assign(n, &local);
    n->flags &= ~(EF_CLOSED | EF_SEL_MASK);
    return 1;
}

// --- nearest points ---------------------------------------------------------------------

int nearest_on_entity(const ENODE* e, DPT p, NEAREST_REC* r, int with_ends) {
    if (!e || !r) return 0;
    int improved = 0;
    // The record is changed only by a strictly smaller distance, so one record can be passed over
    // several entities and ends up with the nearest; on a tie the earlier one stays.
    auto offer = [&](DPT q, double t) {
        const double d = dist(p, q);
        if (d < r->dist) {
            r->dist = d;
            r->param = t;
            r->pt = q;
            r->seg = e;
            r->seg_index = 0;
            improved = 1;
        }
    };
    const SNODE* g = as_seg(e);
    // Lines by length and arcs by sweep from the foot of p; curves by their
    // own parameter, their ends only when p is on them.
    auto curve = [&] {
        CUBIC_COEFFS c;
        curve_coeffs(e, &c);
        double t = 0;
        curve_nearest_param(&t, p, c, 0, 1);
        if (std::fabs(t) <= 1e-8) {
            if (dist(p, g->sp) < 1e-5) offer(g->sp, 0);
        } else if (std::fabs(t - 1) <= 1e-8) {
            if (dist(p, g->ep) < 1e-5) offer(g->ep, 1);
        } else {
            DPT q;
            cubic_point(t, c, &q);
            offer(q, t);
        }
    };
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            DPT f;
            const int on = foot_on_seg(p, sp, ep, &f);
            const double len = dist(sp, ep);
            if (on == 1)
                offer(sp, 0);
            else if (on == 2)
                offer(ep, 1);
            else if (on == 3 && len > 0)
                offer(f, dist(sp, f) / len);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            DPT f;
            const int on = foot_on_arc(p, type, sp, ep, cp, &f);
            const double sweep = arc_sweep(type, sp, ep, cp);
            if (on == 1)
                offer(sp, 0);
            else if (on == 2)
                offer(ep, 1);
            else if (on == 3 && sweep > 0)
                offer(f, arc_sweep(type, sp, f, cp) / sweep);
        },
        [&](DPT, DPT, DPT) { curve(); }, [&](DPT, DPT, DPT, DPT) { curve(); });
    if (!trace_entity(e, sink)) return 0;
    // A circle has no ends to offer.
    if (with_ends && e->type != ET_CIRCLE) {
        offer(g->sp, 0);
        offer(g->ep, 1);
    }
    return improved;
}

int nearest_on_pline(const PNODE* p, DPT pt, NEAREST_REC* r, int with_ends) {
    if (!p || !r || p->type != ET_PLINE) return 0;
    int improved = 0, i = 0;
    for (const ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        // The search runs on a copy whose start is worked out from the polyline.
        SNODE copy = *as_seg(s);
        seg_start_pt(p, s, &copy.sp);
        if (nearest_on_entity(&copy, pt, r, 0)) {
            // nearest_on_entity stored the address of the local copy; it must be replaced by the
            // real segment before the copy goes out of scope.
            r->seg = s;
            r->seg_index = i;
            improved = 1;
        }
    }
    if (with_ends && p->segs.no > 0) {
        auto offer = [&](DPT q, int index, const ENODE* s, double t) {
            const double d = dist(pt, q);
            if (d < r->dist) {
                *r = NEAREST_REC{index, s, d, t, q};
                improved = 1;
            }
        };
        offer(p->sp, 0, p->segs.first, 0);
        // Index of the last segment with parameter 1, which is the form pline_param_class
        // recognises as the polyline's end.
        offer(p->ep, p->segs.no - 1, p->segs.last, 1);
    }
    return improved;
}

int param_class(double t) {
    if (t <= 1e-8) return 1;
    if (t >= 0.99999999) return 2;
    return 3;
}

// Only the start of the first segment and the end of the last count as ends. In a polyline of
// three segments, index 1 with parameter 0 is a joint and gives 3.
int pline_param_class(const PNODE* p, const NEAREST_REC* r) {
    if (r->seg_index == 0 && r->param <= 1e-8) return 1;
    if (p && r->seg_index == p->segs.no - 1 && r->param >= 0.99999999) return 2;
    return 3;
}

// --- splitters --------------------------------------------------------------------------

int split_line_arc(EHEAD* out, const ENODE* e, DPT p1, DPT p2) {
    NEAREST_REC r1, r2;
    nearest_on_entity(e, p1, &r1, 1);
    if (dist(p1, p2) > 1e-6) {
        nearest_on_entity(e, p2, &r2, 1);
        // class_result expects the cuts in order along the shape, whichever way the caller gave
        // them.
        if (r1.param > r2.param) std::swap(r1, r2);
    } else {
        // One point for both cuts: inside the shape this gives SPLIT_BOTH with the two pieces
        // touching and nothing removed.
        r2 = r1;
    }
    const int result = class_result(param_class(r1.param), param_class(r2.param));
    const SNODE* g = as_seg(e);
    ENODE* mark = out->last;
    if (result == SPLIT_HEAD || result == SPLIT_BOTH) {
        if (!copy_seg(out, e, g->sp, r1.pt)) {
            drop_from(out, mark);
            return SPLIT_NO_MEMORY;
        }
    }
    if (result == SPLIT_TAIL || result == SPLIT_BOTH) {
        if (!copy_seg(out, e, r2.pt, g->ep)) {
            drop_from(out, mark);
            return SPLIT_NO_MEMORY;
        }
    }
    return result;
}

// The order of the points matters here, unlike in the other splitters: the counterclockwise part
// from p1 to p2 is removed. With p1 at 0 and p2 at 90 degrees, the arc from 90 on to 360 remains.
int split_circle(EHEAD* out, const ENODE* e, DPT p1, DPT p2) {
    const CNODE* c = as_circle(e);
    DPT q1, q2;
    pt_toward(p1, c->cp, c->rad, &q1);
    pt_toward(p2, c->cp, c->rad, &q2);
    if (dist(q1, q2) <= 0.0001) return SPLIT_NOTHING;
    if (!alloc_ok()) return SPLIT_NO_MEMORY;
    SNODE* a = new_arc(out, ET_ARC_CCW, q2, q1, c->cp);
    if (!a) return SPLIT_NO_MEMORY;
    copy_attribs(a, e);
    return SPLIT_OPENED;
}

int split_curve(EHEAD* out, const ENODE* e, DPT p1, DPT p2) {
    CUBIC_COEFFS c;
    curve_coeffs(e, &c);
    double t1 = 0, t2 = 0;
    curve_nearest_param(&t1, p1, c, 0, 1);
    if (dist(p1, p2) > 1e-6) {
        curve_nearest_param(&t2, p2, c, 0, 1);
        if (t1 >= t2) std::swap(t1, t2);
    } else {
        t2 = t1;
    }
    const int result = class_result(param_class(t1), param_class(t2));
    if (result == SPLIT_NOTHING || result == SPLIT_ALL) return result;
    ENODE* mark = out->last;
    // Both sides are asked for whatever the result. For SPLIT_HEAD t2 is within 1e-8 of 1, below
    // the 1e-6 that curve_refit_piece needs, so no tail is made; SPLIT_TAIL works the same way at
    // 0.
    if (add_curve_piece(out, c, 0, t1) < 0 || add_curve_piece(out, c, t2, 1) < 0) {
        drop_from(out, mark);
        return SPLIT_NO_MEMORY;
    }
    // Runs over just the pieces added here; each is a polyline, so the attributes go to it and to
    // its segments.
    for (ENODE* n = mark ? mark->next : out->first; n; n = n->next) {
        copy_attribs(n, e);
        for (ENODE* s = as_pline(n)->segs.first; s; s = s->next) copy_attribs(s, e);
    }
    return result;
}

int split_pline(EHEAD* out, const PNODE* p, DPT p1, DPT p2) {
    if (!p || p->segs.no == 0) return SPLIT_NOTHING;
    NEAREST_REC r1, r2;
    nearest_on_pline(p, p1, &r1, 1);
    const bool two = dist(p1, p2) > 1e-6;
    if (two) {
        nearest_on_pline(p, p2, &r2, 1);
        // Order along a polyline is by segment first and by parameter within the same segment.
        if (r2.seg_index < r1.seg_index || (r2.seg_index == r1.seg_index && r1.param > r2.param)) std::swap(r1, r2);
    } else {
        r2 = r1;
    }
    const int result = class_result(pline_param_class(p, &r1), pline_param_class(p, &r2));
    ENODE* mark = out->last;
    auto failed = [&] {
        drop_from(out, mark);
        return SPLIT_NO_MEMORY;
    };
    switch (result) {
    case SPLIT_TAIL:
        if (copy_pline_tail(out, p, r2.seg_index, r2.pt) < 0) return failed();
        break;
    case SPLIT_HEAD:
        if (copy_pline_head(out, p, r1.seg_index, r1.pt) < 0) return failed();
        break;
    case SPLIT_BOTH:
        // An open polyline, or a single cut point, gives separate head and tail pieces, even if
        // the polyline is closed.
        if (!(p->flags & EF_CLOSED) || !two) {
            if (copy_pline_head(out, p, r1.seg_index, r1.pt) < 0) return failed();
            if (copy_pline_tail(out, p, r2.seg_index, r2.pt) < 0) return failed();
            break;
        }
        {
            // A closed polyline: one open piece from the second point
            // through the old closing point to the first.
            if (copy_pline_tail(out, p, r2.seg_index, r2.pt) < 0) return failed();
            // The head is built in a list of its own, so that it can be joined to the tail. With
            // cuts on segments 0 and 2 of a closed square, the tail holds the rest of 2 and all of
            // 3, and the head the first part of 0; joined they make one open piece.
            EHEAD head{};
            ehead_init(&head);
            if (copy_pline_head(&head, p, r1.seg_index, r1.pt) < 0) {
                ehead_free(&head);
                return failed();
            }
            ENODE* tail = out->last;
            if (tail && tail != mark && tail->type == ET_PLINE && head.no == 1 &&
                pt_dist_sq(as_pline(tail)->ep, as_pline(head.first)->sp) <= 1e-8) {
                PNODE* h = as_pline(head.first);
                pline_join(as_pline(tail), h);
                as_pline(tail)->flags &= ~EF_CLOSED;
                ehead_free(&head);
            } else {
                // When the two do not meet within 1e-4 (1e-8 squared), they stay two pieces.
                ehead_splice(out, &head);
            }
        }
        break;
    default:
        break;
    }
    return result;
}

// --- polyline copies -------------------------------------------------------------------

int copy_pline_head(EHEAD* out, const PNODE* p, int seg, DPT pt) {
    PNODE* n = new_piece(out, p, p->sp);
    if (!n) return -1;
    int i = 0;
    for (const ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        if (i < seg) {
            if (!append_seg(n, s, as_seg(s)->ep)) return fail_piece(out, n);
            continue;
        }
        if (is_curve(s->type)) {
            const CUBIC_COEFFS c = seg_coeffs(p, s);
            double t = 0;
            // Only the point is passed in, so its parameter on the curve is found again here.
            curve_nearest_param(&t, pt, c, 0, 1);
            if (!join_refit(n, p, c, 0, t)) return fail_piece(out, n);
        } else {
            // A line or arc is cut by giving its copy a new end.
            if (!append_seg(n, s, pt)) return fail_piece(out, n);
            n->ep = pt;
        }
        break;
    }
    measure_entity(n);
    return 1;
}

int copy_pline_tail(EHEAD* out, const PNODE* p, int seg, DPT pt) {
    PNODE* n = new_piece(out, p, pt);
    if (!n) return -1;
    int i = 0;
    for (const ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        // The piece starts at pt and append_seg begins at its current end, so a line or arc at the
        // cut is shortened without a case of its own; only a curve needs a refit from the cut on.
        if (i < seg) continue;
        if (i == seg && is_curve(s->type)) {
            const CUBIC_COEFFS c = seg_coeffs(p, s);
            double t = 0;
            curve_nearest_param(&t, pt, c, 0, 1);
            if (!join_refit(n, p, c, t, 1)) return fail_piece(out, n);
            continue;
        }
        if (!append_seg(n, s, as_seg(s)->ep)) return fail_piece(out, n);
    }
    measure_entity(n);
    return 1;
}

// pt1 must come before pt2 along the polyline. Only the order of the segments is checked; within a
// single curve segment, reversed points would give a piece that runs backwards. Curves between the
// cuts are refitted over 0 to 1 as well, not copied.
int copy_pline_piece(EHEAD* out, const PNODE* p, int seg1, DPT pt1, int seg2, DPT pt2) {
    if (!p || seg2 < seg1) return -1;
    PNODE* n = new_piece(out, p, pt1);
    if (!n) return -1;
    int i = 0;
    for (const ENODE* s = p->segs.first; s && i < p->segs.no && i <= seg2; s = s->next, ++i) {
        if (i < seg1) continue;
        const bool last = i == seg2;
        if (is_curve(s->type)) {
            const CUBIC_COEFFS c = seg_coeffs(p, s);
            double t1 = 0, t2 = 1;
            if (i == seg1) curve_nearest_param(&t1, pt1, c, 0, 1);
            if (last) curve_nearest_param(&t2, pt2, c, 0, 1);
            if (!join_refit(n, p, c, t1, t2)) return fail_piece(out, n);
        } else {
            if (!append_seg(n, s, last ? pt2 : as_seg(s)->ep)) return fail_piece(out, n);
        }
    }
    measure_entity(n);
    return 1;
}

// --- break_entity -----------------------------------------------------------------------

int break_entity(ENODE* e, DPT p1, DPT p2, Dc* dc) {
    if (!e) return SPLIT_NOTHING;
    if (!is_segment_type(e->type) && e->type != ET_CIRCLE && e->type != ET_PLINE) return SPLIT_NOTHING;
    // Filled entities cannot be erased over their fill: the whole view is
    // painted again instead.
    CmdHooks& h = cmd_hooks();
    if (fill_display == 1 && has_fill(e)) {
        if (h.invalidate_view) h.invalidate_view();
        // Each later drawing call here tests dc, so clearing it turns them all off.
        dc = nullptr;
    }
    // Erases the entity before it is cut by drawing it in the background colour; if nothing comes
    // of the cut, it is drawn again below.
    if (dc) sel_draw_entity(e, (bg_color & DF_COLOR_MASK) | DRAWF_DRAW, dc);
    EHEAD pieces{};
    ehead_init(&pieces);
    int result = SPLIT_NOTHING;
    switch (e->type) {
    case ET_CIRCLE: result = split_circle(&pieces, e, p1, p2); break;
    case ET_BEZIER3:
    case ET_BEZIER4: result = split_curve(&pieces, e, p1, p2); break;
    case ET_PLINE: result = split_pline(&pieces, as_pline(e), p1, p2); break;
    default: result = split_line_arc(&pieces, e, p1, p2); break;
    }
    // A piece too short to cut goes with the part removed.
    for (ENODE* n = pieces.first; n;) {
        // Fetched first, because n may be freed in this step.
        ENODE* next = n->next;
        if (n->type == ET_PLINE && pline_degenerate(as_pline(n))) {
            ehead_unlink(&pieces, n);
            free_enode(n);
        }
        n = next;
    }
    // Nothing was cut or memory ran out: the pieces are dropped and the entity stays in draw_list.
    if (result <= 0) {
        ehead_free(&pieces);
        if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
        return result;
    }
    sel_purge_entity(e);
    e->flags &= ~EF_SEL_MASK;
    // The list can be empty after a successful cut, either with SPLIT_ALL or because the remaining
    // pieces were too short. The deletion then gets an undo step of its own.
    if (pieces.no > 0) {
        for (ENODE* n = pieces.first; n; n = n->next) measure_entity(n);
        stamp_ehead_record(&pieces);
        undo_delete_enode(&draw_list, e);
        undo_step_set_flag();
    } else {
        undo_begin();
        undo_delete_enode(&draw_list, e);
        undo_next_serial();
    }
    if (dc)
        for (ENODE* n = pieces.first; n; n = n->next) sel_draw_entity(n, DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR, dc);
    // Comes last, since the loops above walk pieces, and only the new entities must be measured
    // and drawn.
    ehead_splice(&draw_list, &pieces);
    return result;
}
