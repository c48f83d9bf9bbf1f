/*
 * Cuts entities at their crossings with a set of boundaries, and runs the trim and break commands.
 * Selected entities become BoundMembers; a pick is turned into a parameter along its entity, the
 * nearest crossing on either side of it is sought, and the part between goes to break_entity, or
 * to replace_by when a closed polyline has to wrap round. The boundary set holds pointers into
 * draw_list, so it is rebuilt after each successful trim by the command. Both commands are state
 * machines driven by events: cmd_step says what the next click means, and the state kept between
 * events is in g_bounds, break_ent and break_first.
 */
#include "commands/trim.h"

#include <algorithm>
#include <cmath>

#include "commands/split.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/workarea.h"

namespace {

// Members point at entities of draw_list or at the lines in temp. An edit that removes a member's
// entity leaves a dangling pointer here until rebuild_boundaries runs.
BoundSet g_bounds;
// Not owned. The entity may leave the drawing between two events, so later events ask in_drawing
// before they touch it.
ENODE* break_ent = nullptr;
DPT break_first{};

void reset_trim() {
    release_boundaries(&g_bounds);
    break_ent = nullptr;
    break_first = DPT{};
}
const bool registered_ = register_reset(&reset_trim);

bool is_arc(int t) { return t == ET_ARC_CW || t == ET_ARC_CCW; }
bool is_curve(int t) { return t == ET_BEZIER3 || t == ET_BEZIER4; }

// Compares addresses and never reads through e, so it can be asked about an entity that has been
// freed meanwhile. The cost is a walk of the whole drawing.
bool in_drawing(const ENODE* e) {
    if (!e) return false;
    for (const ENODE* x = draw_list.first; x; x = x->next)
        if (x == e) return true;
    return false;
}

// The counterclockwise angle from one point to the other about c, in [0, 2 pi). With from at 90
// degrees and to at 0 the difference is -90, which the loop lifts to 270. Equal directions give 0,
// not a full turn.
double ccw_sweep(DPT from, DPT to, DPT c) {
    const double a1 = std::atan2(from.y - c.y, from.x - c.x);
    const double a2 = std::atan2(to.y - c.y, to.x - c.x);
    double d = a2 - a1;
    while (d < 0) d += GEOM_2PI;
    while (d >= GEOM_2PI) d -= GEOM_2PI;
    return d;
}

// Drawing an entity again in the background colour wipes it from the screen.
DRAW_FLAGS erase_flags() { return (bg_color & DF_COLOR_MASK) | DF_DRAW; }

}  // namespace

BoundSet& trim_bounds() { return g_bounds; }

// --- the boundary set ------------------------------------------------------------------

int flatten_curve_lines(EHEAD* out, const ENODE* k) {
    // Returns the number of lines made. When a line cannot be made the loop stops and the lines
    // before it stay in out, so the result can cover just the first part of the curve.
    if (!out || !k || !is_curve(k->type)) return 0;
    const SNODE* g = as_seg(k);
    double len = 0;
    if (k->type == ET_BEZIER3)
        len = pt_dist(g->cp, g->sp) + pt_dist(g->ep, g->cp);
    else
        len = pt_dist(g->cp, g->sp) + pt_dist(g->cp2, g->cp) + pt_dist(g->ep, g->cp2);
    // The number of steps grows with the length of the path through the control points: a length
    // of 3 gives 32, and from 9.6 upwards the cap of 98 holds.
    const int n = std::min(static_cast<int>(10 * len + 2), 98);
    DPT pts[PT_BUF_SIZE];
    const int count = k->type == ET_BEZIER3 ? eval_bezier3(n, g->sp, g->ep, g->cp, pts)
                                            : bezier4_eval(n, g->sp, g->ep, g->cp, g->cp2, pts);
    int made = 0;
    for (int i = 1; i < count; ++i) {
        SNODE* l = new_line(out, pts[i - 1], pts[i]);
        if (!l) break;
        copy_attribs(l, k);
        ++made;
    }
    return made;
}

// Appends to the set without clearing it, and returns how many members were added. A state of -1
// takes every entity of the list whatever its selection, another value just those whose selection
// bits equal it; clear removes those bits from the entities taken.
int collect_boundaries(BoundSet* out, EHEAD* list, int state, int clear) {
    if (!out || !list) return 0;
    if (!out->temp.first) ehead_init(&out->temp);
    int added = 0;
    // A curve bounds by the lines it is flattened into, kept in temp.
    auto flattened = [&](const ENODE* curve, ENODE* owner) {
        // Remembers the end of temp, so that the loop below visits just the lines this curve adds.
        // The owner stays the curve or its polyline, which is how the cut searches recognise an
        // entity's own lines and skip them.
        ENODE* before = out->temp.last;
        flatten_curve_lines(&out->temp, curve);
        for (ENODE* l = before ? before->next : out->temp.first; l; l = l->next, ++added)
            out->members.push_back({l, owner, as_seg(l)->sp});
    };
    for (ENODE* e = list->first; e; e = e->next) {
        if (state != -1 && static_cast<int>(e->flags & EF_SEL_MASK) != state) continue;
        if (clear) e->flags &= ~EF_SEL_MASK;
        auto as_is = [&] {
            // A circle has no start point to read through as_seg, hence the zero point; the
            // crossing routines take its centre and radius instead.
            out->members.push_back({e, e, e->type == ET_CIRCLE ? DPT{} : as_seg(e)->sp});
            ++added;
        };
        auto sink = seg_sink([&](DPT, DPT) { as_is(); }, [&](int, DPT, DPT, DPT) { as_is(); },
                             [&](DPT, DPT, DPT) { flattened(e, e); }, [&](DPT, DPT, DPT, DPT) { flattened(e, e); });
        // Lines, arcs and curves are handled by the sink. What trace_entity does not take, such as
        // circles, points and polylines, goes on to the switch.
        if (trace_entity(e, sink)) continue;
        switch (e->type) {
        case ET_CIRCLE:
        // A point is counted as a member, but neither cross_bounded nor curve_meets has a case for
        // it, so it cuts nothing.
        case ET_POINT:
            as_is();
            break;
        case ET_PLINE: {
            PNODE* p = as_pline(e);
            int i = 0;
            for (ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
                DPT st;
                seg_start_pt(p, s, &st);
                if (is_curve(s->type)) {
                    // The copy on the stack lives just for this call. The members made from it
                    // point at the lines in temp, never at c.
                    SNODE c = seg_with_start(s, st);
                    flattened(&c, e);
                } else {
                    // The start is stored beside the segment because it is worked out by
                    // seg_start_pt; the crossing routines take it from the member and read just
                    // the end and centre from the segment.
                    out->members.push_back({s, e, st});
                    ++added;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    return added;
}

// Members go first, since some point at the lines freed next. The list head is initialised again
// so that the set can be refilled; calling this on an empty set does no harm.
void release_boundaries(BoundSet* set) {
    if (!set) return;
    set->members.clear();
    if (set->temp.first) ehead_free(&set->temp);
    ehead_init(&set->temp);
}

// Reads the boundaries from the selection bits of the drawing and leaves those bits set, so the
// same boundaries are found again after each trim.
void rebuild_boundaries(BoundSet* set) {
    release_boundaries(set);
    collect_boundaries(set, &draw_list, 1, 0);
}

// --- parameters and crossings ----------------------------------------------------------

int entity_param_at(const ENODE* e, DPT p, double* param, DPT* nearest) {
    double t = 0;
    DPT q = p;
    int r = 0;
    auto nearer_end = [&](DPT s, DPT en) {
        // A tie goes to the start, as the end has to be strictly nearer.
        if (pt_dist(p, en) < pt_dist(p, s)) {
            t = 1;
            q = en;
            r = 2;
        } else {
            t = 0;
            q = s;
            r = 1;
        }
    };
    if (!e) return 0;
    const SNODE* g = as_seg(e);
    // Lines by length and arcs by sweep from the foot of p (the nearer end
    // when the foot is off them); curves by their own parameter.
    auto curve = [&] {
        CUBIC_COEFFS k;
        curve_coeffs(e, &k);
        r = curve_nearest_param(&t, p, k, 0, 1);
        // The point is taken whenever the parameter lies on the curve, even when the search
        // reported 0 for a p away from it. A cursor beside the curve thus still gets its place on
        // the curve.
        if (t >= -1e-10 && t <= 1.0000000001) cubic_point(t, k, &q);
    };
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            DPT f;
            const int on = foot_on_seg(p, sp, ep, &f);
            const double len = pt_dist(sp, ep);
            if (on == 1) {
                t = 0, q = sp, r = 1;
            } else if (on == 2) {
                t = 1, q = ep, r = 2;
            } else if (on == 3 && len > 0) {
                // The share of the length up to the foot: with a line of length 10 and the foot
                // 2.5 from the start, t is 0.25.
                t = pt_dist(sp, f) / len, q = f, r = 3;
            } else {
                nearer_end(sp, ep);
            }
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            DPT f;
            const int on = foot_on_arc(p, type, sp, ep, cp, &f);
            const double sweep = arc_sweep(type, sp, ep, cp);
            if (on == 1) {
                t = 0, q = sp, r = 1;
            } else if (on == 2) {
                t = 1, q = ep, r = 2;
            } else if (on == 3 && sweep > 0) {
                t = arc_sweep(type, sp, f, cp) / sweep, q = f, r = 3;
            } else {
                nearer_end(sp, ep);
            }
        },
        [&](DPT, DPT, DPT) { curve(); }, [&](DPT, DPT, DPT, DPT) { curve(); });
    if (!trace_entity(e, sink)) {
        switch (e->type) {
        case ET_CIRCLE: {
            const CNODE* c = as_circle(e);
            if (c->rad >= 1e-8) {
                pt_toward(p, c->cp, c->rad, &q);
                // A circle has no ends, so its parameter starts at the rightmost point and runs
                // counterclockwise: the top is 0.25, the leftmost point 0.5. Within 1e-5 of the
                // rightmost point it is 0, which keeps rounding from giving a value near 1 there.
                const DPT zero{c->cp.x + c->rad, c->cp.y};
                if (pt_dist(q, zero) >= 1e-5) {
                    t = ccw_sweep(zero, q, c->cp) / GEOM_2PI;
                    r = 3;
                } else {
                    t = 0;
                    r = 1;
                }
            }
            break;
        }
        case ET_PLINE:
            nearer_end(as_pline(e)->sp, as_pline(e)->ep);
            break;
        default:
            nearer_end(g->sp, g->sp);
            break;
        }
    }
    if (param) *param = t;
    if (nearest) *nearest = q;
    return r;
}

// Returns the number of crossings, with up to two points in out. The starts come in as sa and sb,
// not from the entities, because a polyline segment's start has to be worked out by the caller.
int cross_bounded(const ENODE* a, DPT sa, const ENODE* b, DPT sb, DPT out[2]) {
    if (!a || !b) return 0;
    // Ordering the pair by type halves the cases below, which rely on lines having the lowest type
    // and circles the highest. The points found do not depend on which entity was passed first.
    if (b->type < a->type) {
        std::swap(a, b);
        std::swap(sa, sb);
    }
    auto ok = [](int t) { return t >= ET_LINE && t <= ET_CIRCLE; };
    if (!ok(a->type) || !ok(b->type)) return 0;
    const SNODE* ga = as_seg(a);
    const SNODE* gb = as_seg(b);
    const bool a_line = a->type == ET_LINE, b_line = b->type == ET_LINE;
    const bool a_arc = is_arc(a->type), b_arc = is_arc(b->type);
    if (a_line && b_line) return seg_seg_cross(sa, ga->ep, sb, gb->ep, &out[0]);
    if (a_line && b_arc) return seg_arc_cross(sa, ga->ep, b->type, sb, gb->ep, gb->cp, &out[0], &out[1]);
    if (a_line && b->type == ET_CIRCLE)
        return seg_circle_cross(sa, ga->ep, as_circle(b)->cp, as_circle(b)->rad, &out[0], &out[1]);
    if (a_arc && b_arc)
        return arc_arc_cross(a->type, sa, ga->ep, ga->cp, b->type, sb, gb->ep, gb->cp, &out[0], &out[1]);
    if (a_arc && b->type == ET_CIRCLE)
        return arc_circle_cross(a->type, sa, ga->ep, ga->cp, as_circle(b)->cp, as_circle(b)->rad, &out[0], &out[1]);
    if (a->type == ET_CIRCLE && b->type == ET_CIRCLE)
        return circle_circle_cross(as_circle(a)->cp, as_circle(a)->rad, as_circle(b)->cp, as_circle(b)->rad, &out[0],
                                   &out[1]);
    return 0;
}

// Returns 1 at the start, 2 at the end, 3 between and 0 outside or at an end that is not allowed.
// Between the ends the directions to them are opposed: on a line from 0 to 10, x at 4 gives -4 * 6
// < 0, and x at 12 gives -12 * -2 > 0.
int between_line_ends(DPT x, DPT s, DPT e, int start_ok, int end_ok) {
    if (pt_dist(x, s) < 1e-5) return start_ok ? 1 : 0;
    if (pt_dist(x, e) < 1e-5) return end_ok ? 2 : 0;
    return dot_sign(DPT{s.x - x.x, s.y - x.y}, DPT{e.x - x.x, e.y - x.y}) <= 0 ? 3 : 0;
}

// Expects x on the arc's circle already, so the side of the chord it lies on decides. For a
// clockwise arc from (-1, 0) over (0, 1) to (1, 0), x = (0, 1) gives the cross product 2, which is
// inside; a counterclockwise arc needs the opposite sign.
int between_arc_ends(DPT x, int type, DPT s, DPT e, int start_ok, int end_ok) {
    if (pt_dist(x, s) < 1e-5) return start_ok ? 1 : 0;
    if (pt_dist(x, e) < 1e-5) return end_ok ? 2 : 0;
    int d = cross_sign(DPT{s.x - x.x, s.y - x.y}, DPT{e.x - x.x, e.y - x.y});
    if (type == ET_ARC_CCW) d = -d;
    return d >= 0 ? 3 : 0;
}

namespace {

// Keeps the crossing with the largest parameter before the pick, and take_after the smallest one
// behind it. Both add to what cut holds already, so one CUT_POINTS can gather over many boundaries
// and segments.
void take_before(CUT_POINTS* cut, DPT x, double v) {
    if (!cut->found[0] || v > cut->params[0]) {
        cut->found[0] = 1;
        cut->pts[0] = x;
        cut->params[0] = v;
    }
}
void take_after(CUT_POINTS* cut, DPT x, double v) {
    if (!cut->found[1] || v < cut->params[1]) {
        cut->found[1] = 1;
        cut->pts[1] = x;
        cut->params[1] = v;
    }
}

}  // namespace

namespace {

// A polynomial of degree up to 6 in power form, c[0] + c[1] u + ...
struct Poly {
    // Seven coefficients are enough for the square of a cubic, the highest degree formed here.
    double c[7] = {};
    int deg = 0;
    double at(double u) const {
        double v = 0;
        // Horner's scheme from the top coefficient down: 2 + 3u + u^2 at u = 2 goes 1, 5, 12.
        for (int i = deg; i >= 0; --i) v = v * u + c[i];
        return v;
    }
    Poly derivative() const {
        Poly d;
        d.deg = deg > 0 ? deg - 1 : 0;
        for (int i = 1; i <= deg; ++i) d.c[i - 1] = i * c[i];
        return d;
    }
    bool zero() const {
        for (int i = 0; i <= deg; ++i)
            if (c[i] != 0) return false;
        return true;
    }
};

// The degrees of a and b together must not exceed 6, or the sum i + j runs past the end of c.
Poly poly_mul(const Poly& a, const Poly& b) {
    Poly r;
    r.deg = a.deg + b.deg;
    for (int i = 0; i <= a.deg; ++i)
        for (int j = 0; j <= b.deg; ++j) r.c[i + j] += a.c[i] * b.c[j];
    return r;
}

// The root of p in [a, b], where p is monotone and its values at the ends
// differ in sign (or one is zero), to the last bit.
double bisect_root(const Poly& p, double a, double b) {
    double fa = p.at(a);
    if (fa == 0) return a;
    if (p.at(b) == 0) return b;
    for (int i = 0; i < 200; ++i) {
        const double m = (a + b) / 2;
        // Once no double lies between a and b, the midpoint falls on one of them and the search
        // ends.
        if (m <= a || m >= b) break;
        const double fm = p.at(m);
        if (fm == 0) return m;
        if ((fm < 0) == (fa < 0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    return (a + b) / 2;
}

// The places in [0, 1] where p changes sign, in order: between the
// critical points (the same search on p') p is monotone, so each piece
// holds at most one.  With touch > 0 a critical point where |p| is at most
// touch counts too (a double root: p touches zero without crossing).
void poly_roots(const Poly& p, double touch, std::vector<double>* out) {
    out->clear();
    // An exactly zero polynomial is zero everywhere, as when a curve lies on the boundary's line.
    // There is no single crossing to report, so none is given.
    if (p.zero()) return;
    std::vector<double> cuts{0.0};
    if (p.deg >= 2) {
        std::vector<double> crit;
        // The recursion loses one degree each time and ends below degree 2, where the whole
        // interval is monotone. For (u - 0.5)^2 the derivative gives 0.5, so the cuts are 0, 0.5
        // and 1.
        poly_roots(p.derivative(), 0, &crit);
        for (double u : crit)
            if (u > cuts.back()) cuts.push_back(u);
    }
    if (cuts.back() < 1.0) cuts.push_back(1.0);
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double a = cuts[i], b = cuts[i + 1];
        const double fa = p.at(a), fb = p.at(b);
        // A root that falls on a cut is reported by the interval that starts there, and one at 1
        // by the test after the loop. That way it is not reported by both neighbours.
        if (fa == 0) {
            if (out->empty() || out->back() < a) out->push_back(a);
        } else if (fb != 0 && (fa < 0) != (fb < 0)) {
            out->push_back(bisect_root(p, a, b));
        } else if (touch > 0 && fb != 0 && i + 2 < cuts.size() && std::fabs(fb) <= touch) {
            // b is a critical point inside [0, 1] where p comes back
            // without crossing: a touch.
            const double fc = p.at(cuts[i + 2]);
            if ((fc < 0) == (fb < 0) && std::fabs(fb) <= std::fabs(fa) && std::fabs(fb) <= std::fabs(fc))
                out->push_back(b);
        }
    }
    if (p.at(1.0) == 0 && (out->empty() || out->back() < 1.0)) out->push_back(1.0);
}

// Whether x, a point on a boundary's carrier, lies on the bounded boundary
// (within 1e-9 of it).
bool on_bounded(const ENODE* b, DPT sb, DPT x) {
    constexpr double kNear = 1e-9;
    if (b->type == ET_CIRCLE) return true;
    const DPT e = as_seg(b)->ep;
    if (pt_dist(x, sb) <= kNear || pt_dist(x, e) <= kNear) return true;
    if (b->type == ET_LINE) {
        const double len = pt_dist(sb, e);
        // The sideways distance is not tested, since x is on the carrier by the caller's work. On
        // a line from 0 to 10, x at 10.5 gives along = 10.5 and is rejected.
        if (len <= 0) return false;
        const double along = ((x.x - sb.x) * (e.x - sb.x) + (x.y - sb.y) * (e.y - sb.y)) / len;
        return along >= -kNear && along <= len + kNear;
    }
    if (is_arc(b->type)) {
        const DPT c = as_seg(b)->cp;
        const double sweep = arc_sweep(b->type, sb, e, c);
        if (sweep <= 0) return false;
        double a = std::atan2(x.y - c.y, x.x - c.x) - std::atan2(sb.y - c.y, sb.x - c.x);
        if (b->type == ET_ARC_CW) a = -a;
        while (a < 0) a += GEOM_2PI;
        while (a >= GEOM_2PI) a -= GEOM_2PI;
        // Needs no margin of its own, as points within 1e-9 of either end were accepted above.
        return a <= sweep;
    }
    return false;
}

// The parameters in [0, 1] where the curve with coefficients k meets the
// bounded boundary b (a line, arc or circle; sb its start), in order:
// where the curve crosses the boundary's carrier, and where it touches it
// without crossing, each kept when the curve point lies on the bounded
// boundary.  The curve is taken as it is, not the lines drawn for it, so
// two crossings close together near a tangency are both found, and a
// curve passing close by without meeting the boundary is not cut.
void curve_meets(const CUBIC_COEFFS& k, const ENODE* b, DPT sb, std::vector<double>* out) {
    out->clear();
    Poly x, y;
    x.deg = y.deg = 3;
    // CUBIC_COEFFS starts with the cubic term and Poly with the constant one, so the order is
    // turned round here.
    x.c[0] = k.dx, x.c[1] = k.cx, x.c[2] = k.bx, x.c[3] = k.ax;
    y.c[0] = k.dy, y.c[1] = k.cy, y.c[2] = k.by, y.c[3] = k.ay;
    Poly f;
    double touch = 0;
    constexpr double kTouch = 1e-10;
    if (b->type == ET_LINE) {
        // The signed distance from the line through the boundary.
        const DPT e = as_seg(b)->ep;
        const double len = pt_dist(sb, e);
        if (len <= 1e-12) return;
        // The unit normal makes f a true distance, so touch can be a plain length. For a boundary
        // from (0, 0) to (10, 0) the normal is (0, 1) and f is just y(u).
        const double nx = -(e.y - sb.y) / len, ny = (e.x - sb.x) / len;
        f.deg = 3;
        for (int i = 0; i <= 3; ++i) f.c[i] = nx * x.c[i] + ny * y.c[i];
        f.c[0] -= nx * sb.x + ny * sb.y;
        touch = kTouch;
    } else if (is_arc(b->type) || b->type == ET_CIRCLE) {
        // The squared distance from the centre less the squared radius.
        const DPT c = b->type == ET_CIRCLE ? as_circle(b)->cp : as_seg(b)->cp;
        const double r = b->type == ET_CIRCLE ? as_circle(b)->rad : pt_dist(sb, c);
        if (!(r > 1e-12)) return;
        // Moves the centre to the origin for f alone; the points below come from k, which is
        // unchanged.
        x.c[0] -= c.x;
        y.c[0] -= c.y;
        f = poly_mul(x, x);
        const Poly yy = poly_mul(y, y);
        for (int i = 0; i <= f.deg; ++i) f.c[i] += yy.c[i];
        f.c[0] -= r * r;
        // At a distance d off the circle, f is about 2 * r * d, so this factor keeps the tolerance
        // a length of 1e-10 for every radius. With r = 5 the limit on f is 1e-9.
        touch = 2 * r * kTouch;
    } else {
        return;
    }
    std::vector<double> roots;
    poly_roots(f, touch, &roots);
    for (double u : roots) {
        DPT q;
        cubic_point(u, k, &q);
        if (on_bounded(b, sb, q)) out->push_back(u);
    }
}

}  // namespace

// Here t and the crossings are the curve's own parameters. A crossing exactly at t counts as
// before the pick. The set's members are lines, arcs, circles or points, because curves were
// flattened when collected.
int curve_cut_points(double t, const ENODE* k, const BoundSet& bounds, CUT_POINTS* cut, int start_ok,
                     const ENODE* skip_owner) {
    if (!skip_owner) skip_owner = k;
    CUBIC_COEFFS c;
    curve_coeffs(k, &c);
    std::vector<double> us;
    for (const BoundMember& b : bounds.members) {
        if (b.owner == skip_owner) continue;
        curve_meets(c, b.ent, b.start, &us);
        for (double x : us) {
            // Without start_ok a crossing at the curve's very start is dropped, because there is
            // nothing in front of it to separate.
            if (!start_ok && x <= 1e-8) continue;
            DPT q;
            cubic_point(x, c, &q);
            if (x > t)
                take_after(cut, q, x);
            else
                take_before(cut, q, x);
        }
    }
    return cut->result();
}

// Adds the nearest crossings on both sides of t to cut, which is not cleared first. For a polyline
// segment skip_owner must be the polyline: the segment passed is a temporary copy that no member
// names as its owner.
int entity_cut_points(double t, const ENODE* e, const BoundSet& bounds, CUT_POINTS* cut, int start_ok,
                      const ENODE* skip_owner) {
    if (!e || !cut) return 0;
    if (!skip_owner) skip_owner = e;
    if (is_curve(e->type)) return curve_cut_points(t, e, bounds, cut, start_ok, skip_owner);
    DPT q{};
    const bool circle = e->type == ET_CIRCLE;
    if (circle) {
        const CNODE* c = as_circle(e);
        // Turns the parameter back into the picked point, the reverse of entity_param_at.
        q = DPT{c->cp.x + c->rad * std::cos(GEOM_2PI * t), c->cp.y + c->rad * std::sin(GEOM_2PI * t)};
    }
    const SNODE* g = as_seg(e);
    for (const BoundMember& b : bounds.members) {
        // An entity does not cut itself.
        if (b.owner == skip_owner || b.ent == e) continue;
        DPT xs[2];
        const int n = cross_bounded(e, circle ? DPT{} : g->sp, b.ent, b.start, xs);
        for (int i = 0; i < n; ++i) {
            const DPT x = xs[i];
            if (circle) {
                // On a circle each crossing lies both ahead of and behind the pick, so it competes
                // for both places, and params holds angles from the pick instead of parameters.
                // With the pick at 0 degrees and crossings at 90 and 270, 90 becomes the one after
                // and 270 the one before. A lone crossing fills both places.
                const double w = ccw_sweep(q, x, as_circle(e)->cp);
                if (!cut->found[1] || w < cut->params[1]) {
                    cut->found[1] = 1;
                    cut->pts[1] = x;
                    cut->params[1] = w;
                }
                if (!cut->found[0] || GEOM_2PI - w < cut->params[0]) {
                    cut->found[0] = 1;
                    cut->pts[0] = x;
                    cut->params[0] = GEOM_2PI - w;
                }
                continue;
            }
            double v = 0;
            if (e->type == ET_LINE) {
                // A crossing within 1e-5 of the end is not a cut. In a polyline the vertex is
                // counted as the start of the next segment instead, and so once.
                if (!between_line_ends(x, g->sp, g->ep, start_ok, 0)) continue;
                // The tiny lower bound avoids a division by zero for a line without length.
                v = pt_dist(g->sp, x) / std::max(pt_dist(g->sp, g->ep), 1e-300);
            } else if (is_arc(e->type)) {
                if (!between_arc_ends(x, e->type, g->sp, g->ep, start_ok, 0)) continue;
                if (entity_param_at(e, x, &v, nullptr) == 0) continue;
            } else {
                continue;
            }
            if (v > t)
                take_after(cut, x, v);
            else
                take_before(cut, x, v);
        }
    }
    return cut->result();
}

// Positions along a polyline are the segment index plus the parameter on that segment, so 3.5 is
// the middle of the fourth segment of lines. The other segments of p never cut it, since they
// share the owner p.
int pline_cut_points(double t, const PNODE* p, const BoundSet& bounds, CUT_POINTS* cut) {
    if (!p || !cut) return 0;
    const int k = static_cast<int>(t);
    int i = 0;
    for (const ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        // Puts the pick beyond the end of earlier segments and before the start of later ones, so
        // their crossings all fall on the right side. With t = 2.4, segments 0 and 1 get
        // 1.00000001, segment 2 gets 0.4 and the later ones -1e-8.
        const double own = i == k ? t - k : (i < k ? 1.00000001 : -1e-8);
        DPT st;
        seg_start_pt(p, s, &st);
        const SNODE c = seg_with_start(s, st);
        CUT_POINTS seg_cut;
        // The start of segment 0 is not a cut, but the start of a later segment is a vertex inside
        // the polyline and may be one.
        entity_cut_points(own, &c, bounds, &seg_cut, i > 0 ? 1 : 0, p);
        if (seg_cut.found[0]) take_before(cut, seg_cut.pts[0], i + seg_cut.params[0]);
        if (seg_cut.found[1]) take_after(cut, seg_cut.pts[1], i + seg_cut.params[1]);
    }
    return cut->result();
}

ENODE* pline_seg_at(PNODE* p, int n) { return pline_nth_seg(p, n); }

int pline_seg_index(const PNODE* p, const ENODE* seg) {
    if (!p || !seg) return -1;
    int i = 0;
    for (const ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i)
        if (s == seg) return i;
    return -1;
}

// --- trim -------------------------------------------------------------------------------

namespace {

// Erases e, replaces it by the piece list in one undo step and shows the
// pieces.
void replace_by(ENODE* e, EHEAD* pieces, Dc* dc) {
    // The selection has to let go of e and the screen be wiped while e is still in the drawing,
    // before it is deleted below.
    sel_purge_entity(e);
    if (dc) sel_draw_entity(e, erase_flags(), dc);
    // A piece too short to cut goes with the part removed.
    for (ENODE* n = pieces->first; n;) {
        // The next node is read first, because n may be unlinked and freed.
        ENODE* next = n->next;
        if (n->type == ET_PLINE && pline_degenerate(as_pline(n))) {
            ehead_unlink(pieces, n);
            free_enode(n);
        }
        n = next;
    }
    // Nothing worth keeping is left, so the step consists of the deletion alone.
    if (pieces->no == 0) {
        undo_begin();
        undo_delete_enode(&draw_list, e);
        undo_next_serial();
        return;
    }
    for (ENODE* n = pieces->first; n; n = n->next) measure_entity(n);
    stamp_ehead_record(pieces);
    undo_delete_enode(&draw_list, e);
    undo_step_set_flag();
    if (dc)
        for (ENODE* n = pieces->first; n; n = n->next) sel_draw_entity(n, DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR, dc);
    // Comes last, since the loops above walk the pieces in their own list. They land at the end of
    // draw_list, where trim_pick looks for them.
    ehead_splice(&draw_list, pieces);
}

}  // namespace

// Returns 1 when the drawing changed and 0 otherwise. The cursor is projected onto the entity
// first, and h->pt receives that point. Uses g_bounds as it stands, so the set has to be current.
int trim_at_pick(HIT_REC* h, Dc* dc) {
    if (!h || !h->ent) return 0;
    ENODE* e = h->ent;
    const BoundSet& bounds = g_bounds;
    CUT_POINTS cut;
    if (e->type == ET_PLINE) {
        PNODE* p = as_pline(e);
        const int i = pline_seg_index(p, h->sub);
        if (i < 0) return 0;
        DPT st;
        seg_start_pt(p, h->sub, &st);
        const SNODE c = seg_with_start(h->sub, st);
        double t = 0;
        entity_param_at(&c, h->cursor, &t, &h->pt);
        // A pick at the far end of segment 1 gives 2.0, which pline_cut_points reads as the start
        // of segment 2.
        const double T = i + std::clamp(t, 0.0, 1.0);
        pline_cut_points(T, p, bounds, &cut);
        if (cut.result() == 0) return 0;
        if ((p->flags & EF_CLOSED) && cut.result() != 3) {
            // One side only on a closed polyline: the search wraps round.
            CUT_POINTS more;
            // Searches again from the other end of the polyline. With four segments, a pick at 0.5
            // and crossings at 1.5 and 2.5, the first search finds 1.5 after the pick; the second,
            // from just below 4, finds 2.5 before it.
            pline_cut_points(cut.found[0] ? 1e-8 : p->segs.no - 1e-8, p, bounds, &more);
            if (!cut.found[0] && more.found[0]) {
                cut.found[0] = 1;
                cut.pts[0] = more.pts[0];
                cut.params[0] = more.params[0];
            }
            if (!cut.found[1] && more.found[1]) {
                cut.found[1] = 1;
                cut.pts[1] = more.pts[1];
                cut.params[1] = more.params[1];
            }
            if (cut.result() != 3) return 0;
            // A crossing at the end of the last segment has the parameter segs.no, which is no
            // segment index, hence the limit.
            const int s1 = std::min(static_cast<int>(cut.params[1]), p->segs.no - 1);
            const int s0 = std::min(static_cast<int>(cut.params[0]), p->segs.no - 1);
            EHEAD piece{};
            ehead_init(&piece);
            // What stays runs from the crossing after the pick to the one before it, 1.5 to 2.5 in
            // the example above. The part removed holds the pick and the closing vertex.
            if (copy_pline_piece(&piece, p, s1, cut.pts[1], s0, cut.pts[0]) < 0) {
                ehead_free(&piece);
                return 0;
            }
            Dc* d = dc;
            CmdHooks& hooks = cmd_hooks();
            // With fills displayed the single pieces are not drawn: a null context makes
            // replace_by skip its drawing, and the whole view is invalidated instead.
            if (fill_display == 1) {
                d = nullptr;
                send_event(CMD_SUSPEND, dc);
                if (hooks.invalidate_view) hooks.invalidate_view();
            }
            replace_by(e, &piece, d);
            return 1;
        }
    } else {
        double t = 0;
        entity_param_at(e, h->cursor, &t, &h->pt);
        entity_cut_points(t, e, bounds, &cut, 0);
    }
    if (cut.result() == 0) return 0;
    // A circle needs two distinct crossings, at least 1e-5 apart. A lone crossing shows up here as
    // the same point twice.
    if (e->type == ET_CIRCLE && (cut.result() != 3 || pt_dist_sq(cut.pts[0], cut.pts[1]) < 1e-10)) return 0;
    DPT start{}, end{};
    if (e->type == ET_PLINE) {
        start = as_pline(e)->sp;
        end = as_pline(e)->ep;
    } else if (e->type != ET_CIRCLE) {
        start = as_seg(e)->sp;
        end = as_seg(e)->ep;
    }
    // A side without a crossing is removed up to that end. On a line from 0 to 10 picked at 2 with
    // a crossing at 5, the points are 0 and 5, and the part from 5 to 10 stays.
    const DPT before = cut.found[0] ? cut.pts[0] : start;
    const DPT after = cut.found[1] ? cut.pts[1] : end;
    return break_entity(e, before, after, dc) > 0 ? 1 : 0;
}

namespace {

enum TrimStep : int { TRIM_BOUNDS = 0, TRIM_PICK = 1 };

// Before the boundaries are taken there is nothing to release, so the selection is left alone in
// that step. Afterwards the boundaries lose their selection too.
void trim_end(Dc* dc) {
    pick_any_state = 0;
    if (cmd_step > TRIM_BOUNDS) {
        release_boundaries(&g_bounds);
        sel_free(&pick_list);
        sel_set_fill(&draw_list, 0);
    }
    end_command(dc);
}

// Reads the selection of the drawing, not pick_list, which cmd_trim has cleared by then when
// entities were selected beforehand. With nothing selected the command ends.
void trim_take_bounds(Dc* dc) {
    if (!has_selected(&draw_list)) {
        trim_end(dc);
        return;
    }
    rebuild_boundaries(&g_bounds);
    sel_window_ok = 0;
    // The boundaries stay selected and can be trimmed themselves.
    pick_any_state = 1;
    select_input(CMD_START, dc);
    cmd_step = TRIM_PICK;
    pick_add = 1;
}

// A trim of a picked entity; a trimmed boundary passes its boundary role
// on to its pieces, and the set is rebuilt from the drawing.
void trim_pick(Dc* dc) {
    ENODE* e = pick_hit.ent;
    if (!e) return;
    e->flags &= ~(EF_PICK | EF_PICK2);
    // Both this and the end of the drawing are noted before the trim, because e is replaced by it
    // and the pieces are appended behind the old last entity.
    const bool boundary = (e->flags & EF_SEL_MASK) == 1;
    ENODE* last = draw_list.last;
    if (trim_at_pick(&pick_hit, dc) == 1) {
        if (boundary && last != e) {
            for (ENODE* n = last ? last->next : draw_list.first; n; n = n->next) {
                n->flags = (n->flags & ~EF_SEL_MASK) | EF_SELECTED;
                if (dc) sel_draw_entity(n, highlight_mode(), dc);
            }
        }
        // Members may still point at the entity just replaced, so the set must be rebuilt before
        // the next pick.
        rebuild_boundaries(&g_bounds);
    }
}

}  // namespace

int cmd_trim(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        reset_cmd_state(1);
        set_cmd_name();
        pick_type_mask = PICK_MASK_CUTTABLE;
        release_boundaries(&g_bounds);
        const int kept = sel_filter_types_draw(&pick_list, 1, PICK_MASK_CUTTABLE, highlight_mode(), dc);
        sel_clear(&pick_list);
        // Entities selected before the command become the boundaries at once, and the selection
        // step is skipped.
        if (kept > 0) {
            trim_take_bounds(dc);
            return 0;
        }
        set_select_prompt(STR_TRIM_BOUNDARIES);
        select_input(CMD_SELECT, dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (cmd_step == TRIM_BOUNDS) {
            apply_picks_hl(&draw_list, dc);
        } else {
            trim_pick(dc);
            // Stays in the same step, so one entity after another can be trimmed until the command
            // is ended.
            select_input(CMD_START, dc);
        }
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == TRIM_BOUNDS) {
            trim_take_bounds(dc);
            return 0;
        }
        // Trim has no typed options here: text is refused with a beep and the prompt repeated,
        // while a bare Enter ends the command.
        if (event == CMD_ENTER && typed_text[0] != '\0') {
            reprompt_beep();
            select_input(CMD_START, dc);
            return 0;
        }
        trim_end(dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        trim_end(dc);
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        select_input(event, dc);
        return 0;
    default:
        return 0;
    }
}

// --- break ------------------------------------------------------------------------------

namespace {

// The order matters: the repaint code tests for BREAK_SECOND or above to know that the first point
// is settled.
enum BreakStep : int { BREAK_PICK = 0, BREAK_FIRST = 1, BREAK_SECOND = 2, BREAK_SECOND_OR_F = 3 };

// The picked point serves as the first break point straight away. The user can give the second
// point next or type F to choose the first one again. Relative input is measured from base_pt.
void break_take(ENODE* e, DPT first, Dc* dc) {
    e->flags &= ~(EF_PICK | EF_PICK2);
    break_ent = e;
    if (dc) sel_draw_entity(e, highlight_mode(), dc);
    cmd_step = BREAK_SECOND_OR_F;
    prompt(STR_BREAK_SECOND_OR_F);
    break_first = first;
    base_pt = first;
    cmd_takes_relative = 1;
    input_point(CMD_START, dc);
}

void break_end(Dc* dc) {
    // Takes the highlight off, provided the entity is still in the drawing.
    if (cmd_step > BREAK_PICK && in_drawing(break_ent) && dc) sel_draw_entity(break_ent, DRAW_MODE_NORMAL, dc);
    break_ent = nullptr;
    cmd_takes_relative = 0;
    end_command_nodc();
}

}  // namespace

int cmd_break(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        reset_cmd_state(0);
        set_cmd_name();
        pick_type_mask = PICK_MASK_CUTTABLE;
        break_ent = nullptr;
        cmd_takes_relative = 0;
        const int kept = sel_filter_types(&pick_list, 0, PICK_MASK_CUTTABLE, dc);
        ENODE* one = kept == 1 ? sel_next(&pick_list, nullptr) : nullptr;
        sel_clear(&pick_list);
        // A preselected entity is used just when it is the one last hit, because the first break
        // point is taken from that hit.
        if (one && one == pick_hit.ent) {
            break_take(one, pick_hit.pt, dc);
            return 0;
        }
        select_input(CMD_START, dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case BREAK_PICK:
            if (pick_hit.ent)
                break_take(pick_hit.ent, pick_hit.pt, dc);
            else
                select_input(CMD_START, dc);
            return 0;
        case BREAK_FIRST:
            break_first = input_pt;
            cmd_step = BREAK_SECOND;
            prompt(STR_BREAK_SECOND);
            base_pt = break_first;
            base_pt_set = 1;
            input_point(CMD_START, dc);
            return 0;
        // Both second-point steps end up here. The entity is looked up again first, since it may
        // have left the drawing since it was picked.
        default:
            if (in_drawing(break_ent)) {
                break_ent->flags &= ~EF_SEL_MASK;
                break_entity(break_ent, break_first, input_pt, dc);
            }
            break_ent = nullptr;
            cmd_takes_relative = 0;
            // Over again for the next entity.
            cmd_dispatch(CMD_START, dc);
            return 0;
        }
    case CMD_ENTER:
        if (cmd_step == BREAK_SECOND_OR_F && typed_text[0] != '\0') {
            if (peek_upper(typed_text) == 'F' && typed_text[1] == '\0') {
                // The pending input is suspended before the step changes, then started anew for
                // the first point. Relative input is off in this step, as there is no settled
                // point to measure from.
                input_point(CMD_SUSPEND, dc);
                cmd_step = BREAK_FIRST;
                cmd_takes_relative = 0;
                prompt(STR_BREAK_FIRST);
                input_point(CMD_START, dc);
            } else {
                reprompt_beep();
                input_point(CMD_START, dc);
            }
            return 0;
        }
        break_end(dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
        break_end(dc);
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == BREAK_PICK) {
            select_input(CMD_SUSPEND, dc);
            // The pick mask is changed while the command is suspended, and CMD_REPAINT puts the
            // command's own mask back. The two cases have to stay paired.
            pick_type_mask = 0x77F;
        } else {
            input_point(CMD_SUSPEND, dc);
        }
        cmd_suspended = SUSPEND_DONE;
        cmd_takes_relative = 0;
        return 0;
    case CMD_REPAINT:
        if (cmd_step == BREAK_PICK) {
            select_input(CMD_REPAINT, dc);
            pick_type_mask = PICK_MASK_CUTTABLE;
            return 0;
        }
        // CMD_SUSPEND cleared this flag, so it is restored for the step that had it set.
        if (cmd_step == BREAK_SECOND_OR_F) cmd_takes_relative = 1;
        if (cmd_step >= BREAK_SECOND) draw_mark_pt(break_first, dc);
        input_point(CMD_REPAINT, dc);
        if (in_drawing(break_ent) && dc) sel_draw_entity(break_ent, highlight_mode(), dc);
        return 0;
    default:
        return 0;
    }
}
