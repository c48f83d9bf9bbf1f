/*
 * Holds one row of functions for each entity type and hands it out by type code, so that copying,
 * measuring, placing and tracing need no switch of their own. Callers go through entity_ops and
 * then through the slot they want; polylines and instances come back to the same table for their
 * parts. Functions that take a start point measure from it, not from the stored sp, which lets a
 * walk along a polyline carry the end of one segment into the next. Make, append and copy may be
 * null and need a test first; the other slots can always be called.
 */
#include "core/entity_ops.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/curve_box.h"
#include "core/geom.h"
#include "core/transform.h"
#include "core/transform_internal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double k2Pi = 2.0 * kPi;
constexpr double kHalfPi = kPi / 2.0;

DPT xf(const XFORM* x, DPT p) {
    DPT out;
    xform_apply_pt(p, x, &out);
    return out;
}

// The angle of a direction in [0, 2 pi). The second test matters for tiny negative angles: -1e-20
// + 2 pi rounds to 2 pi itself, which arc_box would otherwise count as a fifth quarter.
double angle_2pi(double dy, double dx) {
    double a = std::atan2(dy, dx);
    if (a < 0) a += k2Pi;
    if (a >= k2Pi) a -= k2Pi;
    return a;
}

// A null start stands for a segment on its own, as entity_box passes it; entity_box_walked passes
// the running end of the segment before.
DPT start_of(const ENODE* e, const DPT* start) { return start ? *start : as_seg(e)->sp; }

}  // namespace

// Takes the two ends and the points where x or y turns along the curve. A cubic has at most two
// turns in each coordinate, so four places are enough.
void bezier4_box_exact(DPT p0, DPT c1, DPT c2, DPT p3, EBOX* box) {
    box->add(p0);
    box->add(p3);
    const double x[4] = {p0.x, c1.x, c2.x, p3.x}, y[4] = {p0.y, c1.y, c2.y, p3.y};
    double px[4], py[4];
    for (int k = cubic_turn_points(x, y, px, py); k-- > 0;) box->add(px[k], py[k]);
}

// Takes the two ends and at most one turning point for each coordinate. The control point itself
// stays out, since the curve does not reach it.
void bezier3_box_exact(DPT p0, DPT c, DPT p2, EBOX* box) {
    box->add(p0);
    box->add(p2);
    // A coordinate turns where (c - p0)(1 - t) + (p2 - c) t is 0.
    auto turn = [&](double v0, double v1, double v2) {
        // For the values 0, 2, 0 this gives den = -4 and t = -2 / -4 = 0.5, where the coordinate
        // is 1: the box reaches 1, not the 2 of the control point. With den 0 the coordinate runs
        // evenly from end to end and has no turn between.
        const double den = v0 - 2.0 * v1 + v2;
        if (den == 0.0) return;
        const double t = (v0 - v1) / den;
        // Written as a negation so that a NaN is turned away too. Turns at or beyond the ends add
        // nothing to what the ends gave.
        if (!(t > 0.0 && t < 1.0)) return;
        const double u = 1.0 - t;
        // The whole point goes in although only one coordinate turns here; it lies on the curve,
        // so the other coordinate cannot make the box too large.
        box->add(DPT{u * u * p0.x + 2.0 * u * t * c.x + t * t * p2.x, u * u * p0.y + 2.0 * u * t * c.y + t * t * p2.y});
    };
    turn(p0.x, c.x, p2.x);
    turn(p0.y, c.y, p2.y);
}

namespace {

void add_fbox(const float* box, EBOX* out) {
    // A stored box of nothing drawn (an instance of an empty definition)
    // keeps the empty box's sentinels: it adds nothing.
    if (!(box[0] <= box[2] && box[1] <= box[3])) return;
    out->add(box[0], box[1]);
    out->add(box[2], box[3]);
}

// ---- boxes ----

int line_box(const ENODE* e, const DPT* start, int, EBOX* box) {
    box->add(start_of(e, start));
    box->add(as_seg(e)->ep);
    return 1;
}

// Passes on the code of arc_box. A negative one means a degenerate arc, and the box then still
// holds its two ends.
int arc_box_of(const ENODE* e, const DPT* start, int, EBOX* box) {
    const SNODE* s = as_seg(e);
    return arc_box(e->type, start_of(e, start), s->ep, s->cp, box);
}

int circle_box(const ENODE* e, const DPT*, int, EBOX* box) {
    const CNODE* c = as_circle(e);
    box->add(c->cp.x - c->rad, c->cp.y - c->rad);
    box->add(c->cp.x + c->rad, c->cp.y + c->rad);
    return 1;
}

int point_box(const ENODE* e, const DPT*, int, EBOX* box) {
    box->add(as_seg(e)->sp);
    return 1;
}

// Curves by their exact box (see bezier4_box_exact), where points at a
// few steps along them fell short of an extreme between two steps.
int bezier3_box(const ENODE* e, const DPT* start, int, EBOX* box) {
    const SNODE* s = as_seg(e);
    bezier3_box_exact(start_of(e, start), s->cp, s->ep, box);
    return 1;
}

int bezier4_box(const ENODE* e, const DPT* start, int, EBOX* box) {
    const SNODE* s = as_seg(e);
    bezier4_box_exact(start_of(e, start), s->cp, s->cp2, s->ep, box);
    return 1;
}

// Reads the stored box without a look at the segments, so it is only as current as the last
// measuring of the polyline; entity_box_walked goes by the segments instead.
int pline_box(const ENODE* e, const DPT*, int, EBOX* box) {
    add_fbox(as_pline(e)->box, box);
    return 1;
}

int insert_box(const ENODE* e, const DPT*, int, EBOX* box) {
    add_fbox(as_insert(e)->box, box);
    return 1;
}

int dim_box(const ENODE* e, const DPT*, int, EBOX* box) {
    add_fbox(as_dim(e)->box, box);
    return 1;
}

// Leaves the box as it came, so entity_box gives such a type a fresh, empty box.
int no_box(const ENODE*, const DPT*, int, EBOX*) { return 1; }

// ---- ends ----

bool seg_ends(const ENODE* e, DPT* sp, DPT* ep) {
    if (sp) *sp = as_seg(e)->sp;
    if (ep) *ep = as_seg(e)->ep;
    return true;
}

// A point has one place, kept in sp; both ends are read from there and ep is not consulted.
bool point_ends(const ENODE* e, DPT* sp, DPT* ep) {
    if (sp) *sp = as_seg(e)->sp;
    if (ep) *ep = as_seg(e)->sp;
    return true;
}

bool pline_ends(const ENODE* e, DPT* sp, DPT* ep) {
    if (sp) *sp = as_pline(e)->sp;
    if (ep) *ep = as_pline(e)->ep;
    return true;
}

// Writes neither point, so a caller that goes on regardless must set them first, as own_start does
// with its zeroed sp.
bool no_ends(const ENODE*, DPT*, DPT*) { return false; }

// ---- end tangents ----

int line_tangent(const ENODE* e, int which, DPT* dir, DPT* pt) {
    const SNODE* s = as_seg(e);
    unit_dir(s->sp, s->ep, dir);
    *pt = which == 1 ? s->sp : s->ep;
    return 1;
}

int arc_end_tangent(const ENODE* e, int which, DPT* dir, DPT* pt) {
    const SNODE* s = as_seg(e);
    *pt = which == 1 ? s->sp : s->ep;
    arc_tangent(e->type, *pt, s->cp, dir);
    return 1;
}

// The tangent at an end lies along the leg between that end and the control point. Both legs are
// taken in the order of travel, so at the start it points into the curve; the out_dir functions
// point away from it instead.
int bezier3_tangent(const ENODE* e, int which, DPT* dir, DPT* pt) {
    const SNODE* s = as_seg(e);
    if (which == 1)
        unit_dir(s->sp, s->cp, dir);
    else
        unit_dir(s->cp, s->ep, dir);
    *pt = which == 1 ? s->sp : s->ep;
    return 1;
}

int bezier4_tangent(const ENODE* e, int which, DPT* dir, DPT* pt) {
    const SNODE* s = as_seg(e);
    if (which == 1)
        unit_dir(s->sp, s->cp, dir);
    else
        unit_dir(s->cp2, s->ep, dir);
    *pt = which == 1 ? s->sp : s->ep;
    return 1;
}

// Asks the first or the last segment through its own row, which reads that segment's stored sp and
// ep. An empty polyline has no tangent and gives -1.
int pline_tangent(const ENODE* e, int which, DPT* dir, DPT* pt) {
    const PNODE* p = as_pline(e);
    const ENODE* s = which == 1 ? p->segs.first : p->segs.last;
    if (!s) return -1;
    return entity_ops(s->type).end_tangent(s, which, dir, pt);
}

int no_tangent(const ENODE*, int, DPT*, DPT*) { return -1; }

// ---- midpoints ----

int line_mid(const ENODE* e, DPT* pt, DPT* dir) {
    mid_pt(as_seg(e)->sp, as_seg(e)->ep, pt, dir);
    return 1;
}

int arc_mid(const ENODE* e, DPT* pt, DPT* dir) {
    return arc_mid_pt(e->type, as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp, pt, dir);
}

// Half way round from the rim point at angle 0, where the circle code here starts its sweep: that
// is angle pi. Travelling counter-clockwise, the direction there is (-sin pi, cos pi) = (0, -1).
int circle_mid(const ENODE* e, DPT* pt, DPT* dir) {
    *pt = DPT{as_circle(e)->cp.x - as_circle(e)->rad, as_circle(e)->cp.y};
    *dir = DPT{0.0, -1.0};
    return 1;
}

// Raises the curve to a cubic of the same shape first, so that both kinds of curve share one
// midpoint routine.
int bezier3_mid(const ENODE* e, DPT* pt, DPT* dir) {
    const SNODE* s = as_seg(e);
    DPT c1, c2;
    bezier3_to_bezier4(s->sp, s->ep, s->cp, &c1, &c2);
    return bezier4_mid_pt(s->sp, c1, c2, s->ep, pt, dir);
}

int bezier4_mid(const ENODE* e, DPT* pt, DPT* dir) {
    const SNODE* s = as_seg(e);
    return bezier4_mid_pt(s->sp, s->cp, s->cp2, s->ep, pt, dir);
}

int no_mid(const ENODE*, DPT*, DPT*) { return 0; }

// ---- transforms ----

void line_xform(ENODE* e, const XFORM* x, int) {
    SNODE* s = as_seg(e);
    s->sp = xf(x, s->sp);
    s->ep = xf(x, s->ep);
}

// Bit 0 of flags says that x mirrors, which turns the sense of the arc round. 5 - type swaps the
// two arc codes and depends on their sum being 5. No radius is stored: it follows from sp and cp,
// so x has to keep circles circular.
void arc_xform(ENODE* e, const XFORM* x, int flags) {
    SNODE* s = as_seg(e);
    s->sp = xf(x, s->sp);
    s->ep = xf(x, s->ep);
    s->cp = xf(x, s->cp);
    if (flags & 1) e->type = static_cast<uint8_t>(5 - e->type);
}

void circle_xform(ENODE* e, const XFORM* x, int) {
    CNODE* c = as_circle(e);
    // The rim point must be mapped before the centre is overwritten, since it is worked out from
    // the old centre.
    DPT rim = xf(x, DPT{c->cp.x + c->rad, c->cp.y});
    c->cp = xf(x, c->cp);
    double r = pt_dist(c->cp, rim);
    // A change within 1e-6 is taken for rounding and the old radius kept, so that repeated moves
    // and turns do not let it drift.
    if (std::fabs(r - c->rad) > 1e-6) c->rad = r;
}

void point_xform(ENODE* e, const XFORM* x, int) { as_seg(e)->sp = xf(x, as_seg(e)->sp); }

// Only the insertion point goes through x; the other fields of the instance stay as they are.
void insert_xform_in_place(ENODE* e, const XFORM* x, int) {
    INSERT* i = as_insert(e);
    DPT p = xf(x, DPT{i->x, i->y});
    i->x = p.x;
    i->y = p.y;
}

void bezier3_xform(ENODE* e, const XFORM* x, int) {
    SNODE* s = as_seg(e);
    s->sp = xf(x, s->sp);
    s->ep = xf(x, s->ep);
    s->cp = xf(x, s->cp);
}

void bezier4_xform(ENODE* e, const XFORM* x, int) {
    SNODE* s = as_seg(e);
    s->sp = xf(x, s->sp);
    s->ep = xf(x, s->ep);
    s->cp = xf(x, s->cp);
    s->cp2 = xf(x, s->cp2);
}

void pline_xform(ENODE* e, const XFORM* x, int flags) { xform_pline(as_pline(e), x, flags); }

void dim_xform(ENODE* e, const XFORM* x, int flags) { xform_dimension(as_dim(e), x, flags); }

void no_xform(ENODE*, const XFORM*, int) {}

// ---- making, appending, flattening, lengths, reversing ----

DPT at(const XFORM* x, DPT p) { return x ? xf(x, p) : p; }

// Only bit 0 counts, because nested placements add up their flags: one mirrored instance inside
// another gives 1 + 1 = 2, whose bit 0 is clear, and the arc rightly keeps its sense.
int placed_arc(int type, int flags) { return (flags & 1) ? 5 - type : type; }

// The make functions build a stand-alone entity in out. The start comes from the caller: own_start
// for an entity by itself, the running point for a segment of a polyline. A null x leaves the
// points as they are.
ENODE* line_make(EHEAD* out, const ENODE* e, DPT start, const XFORM* x, int) {
    return new_line(out, at(x, start), at(x, as_seg(e)->ep));
}

ENODE* arc_make(EHEAD* out, const ENODE* e, DPT start, const XFORM* x, int flags) {
    const SNODE* s = as_seg(e);
    // Without a transform the flags have no meaning, so 0 is passed and the arc keeps its sense.
    return new_arc(out, placed_arc(e->type, x ? flags : 0), at(x, start), at(x, s->ep), at(x, s->cp));
}

ENODE* circle_make(EHEAD* out, const ENODE* e, DPT, const XFORM* x, int) {
    const CNODE* c = as_circle(e);
    CNODE* n = nullptr;
    if (x) {
        const DPT centre = xf(x, c->cp);
        // The new radius is the distance between the mapped centre and the mapped rim point.
        // Centre (1, 0) with radius 2 under a scale of 3 gives (3, 0) and (9, 0), so 6. This holds
        // only where circles stay circles; the transforming copies turn distorted circles into
        // polylines before they get here.
        n = new_circle(out, centre, pt_dist(centre, xf(x, DPT{c->cp.x + c->rad, c->cp.y})));
    } else {
        n = new_circle(out, c->cp, c->rad);
    }
    // The node kind comes from the source, while the other flags stay as new_circle set them.
    if (n) n->flags = (n->flags & ~EF_NODE_KIND_MASK) | (e->flags & EF_NODE_KIND_MASK);
    return n;
}

ENODE* point_make(EHEAD* out, const ENODE* e, DPT, const XFORM* x, int) {
    return new_point(out, at(x, as_seg(e)->sp));
}

ENODE* bezier3_make(EHEAD* out, const ENODE* e, DPT start, const XFORM* x, int) {
    const SNODE* s = as_seg(e);
    return new_bezier3(out, at(x, start), at(x, s->ep), at(x, s->cp));
}

ENODE* bezier4_make(EHEAD* out, const ENODE* e, DPT start, const XFORM* x, int) {
    const SNODE* s = as_seg(e);
    return new_bezier4(out, at(x, start), at(x, s->ep), at(x, s->cp), at(x, s->cp2));
}

// The append functions get no start: a segment begins where the polyline ends so far. The sp and
// ep of p must therefore be set before the first append, as copy_pline and xform_copy_pline do.
ENODE* line_append(PNODE* p, const ENODE* e, const XFORM* x, int) { return CREAT_SET_PLINE(p, at(x, as_seg(e)->ep)); }

ENODE* arc_append(PNODE* p, const ENODE* e, const XFORM* x, int flags) {
    const SNODE* s = as_seg(e);
    return CREAT_SET_PARC(p, placed_arc(e->type, x ? flags : 0), at(x, s->ep), at(x, s->cp));
}

ENODE* bezier3_append(PNODE* p, const ENODE* e, const XFORM* x, int) {
    const SNODE* s = as_seg(e);
    return CREAT_SET_PBEZ3(p, at(x, s->ep), at(x, s->cp));
}

ENODE* bezier4_append(PNODE* p, const ENODE* e, const XFORM* x, int) {
    const SNODE* s = as_seg(e);
    SNODE* n = CREAT_SET_PBEZ4(p, at(x, s->ep), at(x, s->cp), at(x, s->cp2));
    // Carries the kind of the node over here, so that a transformed copy made by xform_copy_pline
    // has it as well; copy_pline sets it again on what it appends.
    if (n) n->flags = (n->flags & ~EF_NODE_KIND_MASK) | (e->flags & EF_NODE_KIND_MASK);
    return n;
}

// Writes exactly two points, so out needs room for both.
int line_flatten(const ENODE* e, DPT start, const XFORM* x, uint32_t, DPT* out) {
    out[0] = at(x, start);
    out[1] = at(x, as_seg(e)->ep);
    return 2;
}

// The control points are mapped first and the curve is flattened where it lands. An affine map
// allows this, and it spares mapping each point of the result.
int bezier3_flatten(const ENODE* e, DPT start, const XFORM* x, uint32_t flags, DPT* out) {
    const SNODE* s = as_seg(e);
    return bezier3_points_min20(at(x, start), at(x, s->ep), at(x, s->cp), out, flags);
}

int bezier4_flatten(const ENODE* e, DPT start, const XFORM* x, uint32_t flags, DPT* out) {
    const SNODE* s = as_seg(e);
    return bezier4_points_min20(at(x, start), at(x, s->ep), at(x, s->cp), at(x, s->cp2), out, flags);
}

// Arcs and circles have this in their rows too: a caller that gets 0 points has to treat them some
// other way.
int no_flatten(const ENODE*, DPT, const XFORM*, uint32_t, DPT*) { return 0; }

double line_length(const ENODE* e, DPT start) { return pt_dist(start, as_seg(e)->ep); }
double arc_length(const ENODE* e, DPT start) { return arc_len(e->type, start, as_seg(e)->ep, as_seg(e)->cp); }
double bezier3_len(const ENODE* e, DPT start) { return bezier3_length(start, as_seg(e)->ep, as_seg(e)->cp); }
double bezier4_len(const ENODE* e, DPT start) {
    return bezier4_length(start, as_seg(e)->ep, as_seg(e)->cp, as_seg(e)->cp2);
}
double no_length(const ENODE*, DPT) { return 0.0; }

// Serves lines and three-point curves. A single control point belongs to both ends alike, so
// swapping the ends is enough.
void seg_reverse(ENODE* e) { std::swap(as_seg(e)->sp, as_seg(e)->ep); }

// The sense must change along with the ends, or the arc would become the rest of its circle: a
// counter-clockwise quarter from (1, 0) to (0, 1) with only its ends swapped would sweep 270
// degrees.
void arc_reverse(ENODE* e) {
    std::swap(as_seg(e)->sp, as_seg(e)->ep);
    e->type = static_cast<uint8_t>(5 - e->type);
}

// Each control point belongs to the end beside it, so the two change places with the ends.
void bezier4_reverse(ENODE* e) {
    std::swap(as_seg(e)->sp, as_seg(e)->ep);
    std::swap(as_seg(e)->cp, as_seg(e)->cp2);
}

void no_reverse(ENODE*) {}

// ---- plain copies ----

template <class T>
ENODE* raw_copy(const ENODE* e) {
    // T must be the record that the type code of e stands for; the row that names this function
    // settles it. It suits records that own no others, while polylines and dimensions copy their
    // parts through functions of their own.
    T* c = zalloc_rec<T>();
    if (!c) return nullptr;
    ent_assign(c, e);
    return c;
}

ENODE* pline_copy(const ENODE* e) { return copy_pline(as_pline(e)); }

ENODE* insert_copy(const ENODE* e) {
    ENODE* c = raw_copy<INSERT>(e);
    if (c) {
        // The copy refers to the same block as its source, so it needs a reference of its own;
        // otherwise freeing one of the two would give up the count that the other relies on.
        BLOCK* b = resolve_block(as_insert(c)->block);
        if (b) addref_block(b);
    }
    return c;
}

ENODE* dim_copy(const ENODE* e) { return copy_dimension(as_dim(e)); }

// ---- directions leaving the ends ----

// The radius vector turned a quarter turn: left for a counter-clockwise arc
// (the direction of travel), right otherwise; as a unit vector.
void turned_radius(double dx, double dy, int type, DPT* out) {
    DPT n;
    perp_vec(dx, dy, type == ET_ARC_CCW ? 1 : 2, &n);
    unit_vec(n.x, n.y, out);
}

// Points away from the segment at either end: a line from (0, 0) to (10, 0) gives (-1, 0) at its
// start (which == 1) and (1, 0) at its end.
void line_out_dir(const ENODE* e, DPT start, int which, DPT* out) {
    const DPT ep = as_seg(e)->ep;
    if (which == 1)
        unit_vec(start.x - ep.x, start.y - ep.y, out);
    else
        unit_vec(ep.x - start.x, ep.y - start.y, out);
}

void arc_out_dir(const ENODE* e, DPT start, int which, DPT* out) {
    const SNODE* g = as_seg(e);
    if (which == 1)  // against the direction of travel
        turned_radius(start.x - g->cp.x, start.y - g->cp.y, 5 - e->type, out);
    else
        turned_radius(g->ep.x - g->cp.x, g->ep.y - g->cp.y, e->type, out);
}

// Leaves each end along the line from its nearest control point. At the start that is cp for both
// kinds of curve; at the end it is cp2 for a four-point curve and cp for a three-point one.
void curve_out_dir(const ENODE* e, DPT start, int which, DPT* out) {
    const SNODE* g = as_seg(e);
    if (which == 1) {
        unit_vec(start.x - g->cp.x, start.y - g->cp.y, out);
    } else {
        const DPT last = e->type == ET_BEZIER4 ? g->cp2 : g->cp;
        unit_vec(g->ep.x - last.x, g->ep.y - last.y, out);
    }
}

// Writes nothing: out keeps whatever the caller put there.
void no_out_dir(const ENODE*, DPT, int, DPT*) {}

// ---- tracing into a sink ----

int line_trace(const ENODE* e, DPT start, SegSink& sink) {
    sink.line(start, as_seg(e)->ep);
    return 1;
}

int arc_trace(const ENODE* e, DPT start, SegSink& sink) {
    sink.arc(e->type, start, as_seg(e)->ep, as_seg(e)->cp);
    return 1;
}

int bezier3_trace(const ENODE* e, DPT start, SegSink& sink) {
    sink.bezier3(start, as_seg(e)->ep, as_seg(e)->cp);
    return 1;
}

int bezier4_trace(const ENODE* e, DPT start, SegSink& sink) {
    sink.bezier4(start, as_seg(e)->ep, as_seg(e)->cp, as_seg(e)->cp2);
    return 1;
}

// Nothing goes to the sink, and the 0 tells the caller so; the tracing functions for segments
// return 1.
int no_trace(const ENODE*, DPT, SegSink&) { return 0; }

// ---- exact placed boxes ----

DPT placed_pt(const XFORM* x, DPT p) { return x ? xf(x, p) : p; }

// The exact box of an arc's image under x: its ends, and the points of the
// sweep where a coordinate of the image (an ellipse) turns.
void arc_box_placed(int type, DPT sp, DPT ep, DPT cp, const XFORM* x, EBOX* box) {
    if (!x) {
        arc_box(type, sp, ep, cp, box);
        return;
    }
    box->add(xf(x, sp));
    box->add(xf(x, ep));
    // The radius is measured before the mapping, since the sweep below is walked in the arc's own
    // coordinates and each point is mapped afterwards.
    const double r = pt_dist(sp, cp);
    if (r < 1e-10) return;
    double as = std::atan2(sp.y - cp.y, sp.x - cp.x);
    double ae = std::atan2(ep.y - cp.y, ep.x - cp.x);
    if (type == ET_ARC_CW) {
        // Equal angles fail the strict test and get a whole turn. That is how circle_exact has a
        // full circle measured, passing the same rim point as start and end.
        if (!(as > ae)) as += k2Pi;
    } else if (!(as < ae)) {
        ae += k2Pi;
    }
    // From here on the direction no longer matters: the sweep is the range lo to hi, at most one
    // turn wide.
    const double lo = std::min(as, ae), hi = std::max(as, ae);
    // The image has x = a cos t + c sin t and y = b cos t + d sin t, apart from r and the offset.
    // They turn where tan t is c / a and d / b, and again half a turn on. With no turning or
    // scaling these are the angles 0 and pi for x, pi/2 and 3 pi/2 for y.
    const double cand[2] = {std::atan2(x->c, x->a), std::atan2(x->d, x->b)};
    for (double t0 : cand)
        for (int k = 0; k < 2; ++k) {
            double t = t0 + k * kPi;
            while (t < lo) t += k2Pi;
            while (t >= lo + k2Pi) t -= k2Pi;
            // By now t lies in [lo, lo + 2 pi), so one comparison tells whether the arc passes it.
            // For an arc from pi/2 to pi the candidate 0 has become 2 pi and is left out.
            if (t <= hi) box->add(xf(x, DPT{cp.x + r * std::cos(t), cp.y + r * std::sin(t)}));
        }
}

void line_exact(const ENODE* e, const XFORM* x, EBOX* box, int) {
    box->add(placed_pt(x, as_seg(e)->sp));
    box->add(placed_pt(x, as_seg(e)->ep));
}

void arc_exact(const ENODE* e, const XFORM* x, EBOX* box, int) {
    const SNODE* g = as_seg(e);
    arc_box_placed(e->type, g->sp, g->ep, g->cp, x, box);
}

void circle_exact(const ENODE* e, const XFORM* x, EBOX* box, int) {
    const CNODE* c = as_circle(e);
    if (!x) {
        box->add(c->cp.x - c->rad, c->cp.y - c->rad);
        box->add(c->cp.x + c->rad, c->cp.y + c->rad);
        return;
    }
    // One rim point serves as both ends, which arc_box_placed reads as a full turn.
    const DPT rim{c->cp.x + c->rad, c->cp.y};
    arc_box_placed(ET_ARC_CCW, rim, rim, c->cp, x, box);
}

void point_exact(const ENODE* e, const XFORM* x, EBOX* box, int) { box->add(placed_pt(x, as_seg(e)->sp)); }

// An affine map takes a curve to the curve of its mapped control points.
void bezier3_exact(const ENODE* e, const XFORM* x, EBOX* box, int) {
    const SNODE* g = as_seg(e);
    bezier3_box_exact(placed_pt(x, g->sp), placed_pt(x, g->cp), placed_pt(x, g->ep), box);
}

void bezier4_exact(const ENODE* e, const XFORM* x, EBOX* box, int) {
    const SNODE* g = as_seg(e);
    bezier4_box_exact(placed_pt(x, g->sp), placed_pt(x, g->cp), placed_pt(x, g->cp2), placed_pt(x, g->ep), box);
}

void pline_exact(const ENODE* e, const XFORM* x, EBOX* box, int depth) {
    const PNODE* p = as_pline(e);
    // The start goes in by itself, so a polyline without segments still gives a point. The depth
    // is handed on unchanged, because only instances count as nesting.
    box->add(placed_pt(x, p->sp));
    transform_internal::for_each_enode(&p->segs, [&](ENODE* s) { entity_ops(s->type).exact_box(s, x, box, depth); });
}

// An instance by its members shown, placed by the instance and then by x.
void insert_exact(const ENODE* e, const XFORM* x, EBOX* box, int depth) {
    const BLOCK* b = transform_internal::definition_of(as_insert(e));
    // The limit on depth ends the recursion even where a definition contains an instance of
    // itself.
    if (!b || depth >= transform_internal::kMaxNesting) return;
    XFORM m;
    insert_xform(as_insert(e), &m);
    // The instance's own placement comes first, then x. With an instance 10 to the right and an x
    // that doubles, a member at (1, 0) goes to (11, 0) and then (22, 0); the other order would
    // give (12, 0).
    if (x) xform_concat(&m, x);
    transform_internal::for_each_enode(&b->members, [&](ENODE* member) {
        if (transform_internal::layer_shown(member)) entity_ops(member->type).exact_box(member, &m, box, depth + 1);
    });
}

// Dimensions and the rest by their stored box, placed.
void stored_exact(const ENODE* e, const XFORM* x, EBOX* box, int) {
    const EBOX own = entity_box(e, CURVE_STEPS_ADAPTIVE);
    // An empty box has its minimum above its maximum; its corners must not be mapped, or they
    // would spread the result over the whole plane.
    if (!(own.min_x <= own.max_x && own.min_y <= own.max_y)) return;
    // All four corners are needed, since a turn can make any of them the outermost. The result may
    // be wider than the entity: a 2 by 2 box turned by 45 degrees measures about 2.83 each way.
    for (DPT q : {DPT{own.min_x, own.min_y}, DPT{own.max_x, own.min_y}, DPT{own.max_x, own.max_y},
                  DPT{own.min_x, own.max_y}})
        box->add(placed_pt(x, q));
}

// ---- the table ----

constexpr EntityOps kNone = {no_box,  no_ends, no_tangent, no_mid,    no_xform,   nullptr,
                             nullptr, no_flatten, no_length, no_reverse, nullptr,
                             no_out_dir,
                             no_trace,
                             stored_exact};
// The entries are matched to the members of EntityOps by position alone, so a new slot needs an
// entry at the same place in each row.
constexpr EntityOps kLine = {line_box,    seg_ends,     line_tangent, line_mid,       line_xform,
                             line_make,   line_append,  line_flatten, line_length,    seg_reverse,
                             raw_copy<SNODE>,
                             line_out_dir,
                             line_trace,
                             line_exact};
// One row for both senses of arc; its functions read e->type where the sense matters.
constexpr EntityOps kArc = {arc_box_of, seg_ends,   arc_end_tangent, arc_mid,     arc_xform,
                            arc_make,   arc_append, no_flatten,      arc_length,  arc_reverse,
                            raw_copy<SNODE>,
                            arc_out_dir,
                            arc_trace,
                             arc_exact};
// A circle can be made but not appended. The copies of polylines take the null append as the sign
// to pass over such an entry.
constexpr EntityOps kCircle = {circle_box,  no_ends, no_tangent, circle_mid, circle_xform,
                               circle_make, nullptr, no_flatten, no_length,  no_reverse,
                               raw_copy<CNODE>,
                               no_out_dir,
                               no_trace,
                             circle_exact};
constexpr EntityOps kPoint = {point_box,  point_ends, no_tangent, no_mid,    point_xform,
                              point_make, nullptr,    no_flatten, no_length, no_reverse,
                              raw_copy<SNODE>,
                              no_out_dir,
                              no_trace,
                             point_exact};
constexpr EntityOps kBezier3 = {bezier3_box,  seg_ends,       bezier3_tangent, bezier3_mid, bezier3_xform,
                                bezier3_make, bezier3_append, bezier3_flatten, bezier3_len, seg_reverse,
                                raw_copy<SNODE>,
                                curve_out_dir,
                                bezier3_trace,
                             bezier3_exact};
constexpr EntityOps kBezier4 = {bezier4_box,  seg_ends,       bezier4_tangent, bezier4_mid, bezier4_xform,
                                bezier4_make, bezier4_append, bezier4_flatten, bezier4_len, bezier4_reverse,
                                raw_copy<SNODE>,
                                curve_out_dir,
                                bezier4_trace,
                             bezier4_exact};
// No make here or for instances: the exploding and transforming copies deal with both in their own
// switch before they turn to the table.
constexpr EntityOps kPline = {pline_box, pline_ends, pline_tangent, no_mid,    pline_xform,
                              nullptr,   nullptr,    no_flatten,    no_length, no_reverse,
                              pline_copy,
                              no_out_dir,
                              no_trace,
                             pline_exact};
constexpr EntityOps kInsert = {insert_box, no_ends, no_tangent, no_mid,    insert_xform_in_place,
                               nullptr,    nullptr, no_flatten, no_length, no_reverse,
                               insert_copy,
                               no_out_dir,
                               no_trace,
                             insert_exact};
constexpr EntityOps kDimension = {dim_box, no_ends, no_tangent, no_mid,    dim_xform,
                                  nullptr, nullptr, no_flatten, no_length, no_reverse,
                                  dim_copy,
                                  no_out_dir,
                                  no_trace,
                             stored_exact};

// Rows by type code.
struct Rows {
    const EntityOps* by_code[ET_MAX_CODE + 1];
    // Being constexpr, the table is ready before any code runs, including the constructors of
    // other static objects.
    constexpr Rows() : by_code() {
        // Each code gets the neutral row first, so codes without a type of their own never lead to
        // a null pointer.
        for (const EntityOps*& r : by_code) r = &kNone;
        by_code[ET_LINE] = &kLine;
        by_code[ET_ARC_CW] = &kArc;
        by_code[ET_ARC_CCW] = &kArc;
        by_code[ET_CIRCLE] = &kCircle;
        by_code[ET_POINT] = &kPoint;
        by_code[ET_BEZIER3] = &kBezier3;
        by_code[ET_BEZIER4] = &kBezier4;
        by_code[ET_PLINE] = &kPline;
        by_code[ET_INSERT] = &kInsert;
        by_code[ET_DIMENSION] = &kDimension;
    }
};
constexpr Rows kRows;

}  // namespace

// A code outside the table gets the neutral row as well, so the reference can be used without a
// test.
const EntityOps& entity_ops(int type) {
    return type >= 0 && type <= ET_MAX_CODE ? *kRows.by_code[type] : kNone;
}

int trace_entity(const ENODE* e, SegSink& sink) {
    // The type is tested before as_seg is used, because circles, polylines and the like are not
    // SNODE records.
    if (!e || !is_segment_type(e->type)) return 0;
    return entity_ops(e->type).trace(e, as_seg(e)->sp, sink);
}

// A copy by value for functions that read sp from the record itself; e must be a segment. The
// links are cleared so that nobody walks from the copy into the list of the original.
SNODE seg_with_start(const ENODE* e, DPT start) {
    SNODE c = *as_seg(e);
    c.prev = c.next = nullptr;
    c.sp = start;
    return c;
}

namespace {

// The quarter of the circle a direction from the centre lies in, 0 to 3
// counter-clockwise from the +x axis, by the signs of its parts when it
// lies clearly inside one; -1 within about 1e-9 of an axis, where the
// quarter is read from its angle.
int clear_quarter(double dx, double dy) {
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    // The two parts are compared with each other, not with a fixed length, so the size of the arc
    // plays no role. (1, 1e-10) counts as on the axis, and so does (0, 0), as neither comparison
    // can hold.
    if (!(ax > 1e-9 * ay && ay > 1e-9 * ax)) return -1;
    return dy > 0 ? (dx > 0 ? 0 : 1) : (dx < 0 ? 2 : 3);
}

}  // namespace

// Adds both ends and each axis point of the circle that the sweep passes. Returns 1, or -1 for a
// vanishing radius and -2 for an end at the centre; the ends are in the box by then in all cases.
int arc_box(int type, DPT sp, DPT ep, DPT cp, EBOX* box) {
    box->add(sp);
    box->add(ep);
    const double r = pt_dist(cp, sp);
    if (r < 1e-10) return -1;
    if (std::fabs(ep.x - cp.x) + std::fabs(ep.y - cp.y) < 1e-5) return -2;
    // The quarters the arc starts and ends in, counter-clockwise, and
    // whether it passes the +x axis: from the angles of its ends, or
    // without them when both ends lie clearly inside quarters and, in the
    // same quarter, clearly apart (the angles would order them the same).
    const DPT u = type == ET_ARC_CW ? ep : sp, v = type == ET_ARC_CW ? sp : ep;
    // A clockwise arc has had its ends swapped, so from here u to v runs counter-clockwise for
    // both senses.
    const double ux = u.x - cp.x, uy = u.y - cp.y, vx = v.x - cp.x, vy = v.y - cp.y;
    long k0 = clear_quarter(ux, uy), k1 = clear_quarter(vx, vy);
    bool known = k0 >= 0 && k1 >= 0;
    if (known) {
        if (k0 != k1) {
            // The sweep passes the +x axis, so the end quarter is counted on past 3. From quarter
            // 3 to quarter 0, k1 becomes 4 and the loop below visits k = 4, the +x point.
            if (k1 < k0) k1 += 4;
        } else {
            // The sign of the cross product tells which end comes first within the quarter.
            // Positive: a short arc that passes no axis. Negative: it goes nearly all the way
            // round and passes all four.
            const double c = ux * vy - uy * vx;
            // Squared on both sides to spare the roots: it asks whether the sine of the angle
            // between the ends is above 1e-9. Nearer than that, the angles decide.
            if (c * c > 1e-18 * (ux * ux + uy * uy) * (vx * vx + vy * vy)) {
                if (c < 0) k1 += 4;
            } else {
                known = false;
            }
        }
    }
    if (!known) {
        const double a = angle_2pi(uy, ux);
        double b = angle_2pi(vy, vx);
        // Ends that coincide make a full turn: a = 0 and b = 0 become 0 and 2 pi, so k0 = 0 and k1
        // = 4, and all four axis points are added.
        if (b <= a) b += k2Pi;
        k0 = static_cast<long>(std::floor(a / kHalfPi));
        k1 = static_cast<long>(std::floor(b / kHalfPi));
    }
    // Each k stands for the axis at k quarter turns. It starts after k0, because an arc that
    // begins right on an axis already has that point from its end.
    for (long k = k0 + 1; k <= k1; ++k) {
        switch (k % 4) {
        case 0: box->add(cp.x + r, cp.y); break;
        case 1: box->add(cp.x, cp.y + r); break;
        case 2: box->add(cp.x - r, cp.y); break;
        default: box->add(cp.x, cp.y - r); break;
        }
    }
    return 1;
}

// Without an entity the box comes back empty. The code of the box function is dropped, so a
// degenerate arc shows only as the box of its two ends.
EBOX entity_box(const ENODE* e, int curve_steps) {
    EBOX box;
    if (e) entity_ops(e->type).box(e, nullptr, curve_steps, &box);
    return box;
}

// Goes over the segments of a polyline and ignores its stored box, so it is right even when that
// box is out of date. Other types are measured as by entity_box.
EBOX entity_box_walked(const ENODE* e, int curve_steps) {
    if (!e || e->type != ET_PLINE) return entity_box(e, curve_steps);
    const PNODE* p = as_pline(e);
    EBOX box;
    box.add(p->sp);
    DPT start = p->sp;
    const ENODE* s = p->segs.first;
    // Both the links and the count bound the walk, so it ends at whichever runs out first.
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        entity_ops(s->type).box(s, &start, curve_steps, &box);
        // A circle is a CNODE without an end point, so the running start stays where it was.
        if (s->type != ET_CIRCLE) start = as_seg(s)->ep;
    }
    return box;
}
