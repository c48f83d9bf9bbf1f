// Weld of two closed outlines: cut both at their crossings, classify the
// pieces, chain the pieces the mode asks for.
//
// The working copy of an outline is a vector of segments in ring order
// (lines, arcs and circles; curves become arc runs).  Cutting replaces a
// segment by its pieces and gives every piece a parity that toggles at each
// crossing; one inside/outside decision per outline then classifies every
// piece through its parity.
#include "core/weld.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"
#include "platform/reset.h"

namespace {

constexpr double kPi = GEOM_PI;
constexpr double k2Pi = GEOM_2PI;

// Tolerances of the weld.
constexpr double kSameSq = 1e-10;     // squared distance: same crossing, at a vertex, same piece end
constexpr double kTouch = 1e-6;       // tangency of a line or circle with a circle
constexpr double kOnLen = 1e-9;       // a point counts as on a segment this far past its ends
constexpr double kPieceTol = 1e-4;    // joining piece ends
constexpr double kJoinCloseSq = 1e-8; // a chained piece is closed
constexpr double kRayTie = 1e-6;      // two directions are the same
constexpr double kSameRadius = 1e-5;  // two arcs run together
constexpr double kOnOutline = 1e-6;   // a test point lies on the other outline
constexpr double kSnap = kWeldSnap;   // a vertex this close to the other outline is put onto it
constexpr double kSnapAlike = 1.05e-5; // the far end of a line along the other outline, put onto it with the near end
constexpr double kClearSine = 0.05;   // a path crosses the other outline clearly at an angle of this sine
constexpr double kSmoothSine = 0.02;  // a vertex where the path turns by an angle of this sine at most is smooth
constexpr int kMaxCrossA = 510;       // crossings taken per segment of the first outline
constexpr int kMaxCrossB = 512;       // crossings taken per segment of the second outline

// One segment of a working outline.
struct WSeg {
    uint8_t type = 0;    // ET_LINE, ET_ARC_CW, ET_ARC_CCW, ET_CIRCLE; ET_BEZIER3/4 after a restore
    bool full = false;   // arc running all the way round from sp back to sp
    uint8_t parity = 0;  // piece parity
    bool inside = false; // the piece lies inside the other outline
    bool dropped = false; // a shared stretch the weld mode leaves out
    int mark = 0;        // 1 + index of the curve record whose arc run starts here
    DPT sp{}, ep{}, cp{}, cp2{};
    double r = 0.0;      // radius of an arc or circle
};

using Box = std::array<double, 4>;  // min x, min y, max x, max y

struct Outline {
    std::vector<WSeg> segs;
    // The box of each segment, kept with the segments from preparation
    // through snapping to cutting (the snap and the cut each ask for every
    // one); empty once the ring has been cut.
    std::vector<Box> boxes;
    double box[4] = {0, 0, 0, 0};  // min x, min y, max x, max y
    int orient = 1;                // 1 counter-clockwise, -1 clockwise
};

// A curve replaced by its arc run, to be put back when the run survives.
struct CurveRec {
    uint8_t type = 0;  // ET_BEZIER3 or ET_BEZIER4
    DPT sp{}, ep{}, cp{}, cp2{};
    std::vector<WSeg> arcs;
};

int scratch_open_count = 0;
int recording = 0;
std::vector<CurveRec> curve_recs;

void weld_reset() {
    scratch_open_count = 0;
    recording = 0;
    std::vector<CurveRec>().swap(curve_recs);
}
const bool registered_ = register_reset(&weld_reset);

// ---------------------------------------------------------------------------
// Small geometry on working segments.

bool is_arc(const WSeg& s) { return s.type == ET_ARC_CW || s.type == ET_ARC_CCW; }
bool is_round(const WSeg& s) { return is_arc(s) || s.type == ET_CIRCLE; }
// A circle, or an arc all the way round: no end points.
bool no_ends(const WSeg& s) { return s.type == ET_CIRCLE || (is_arc(s) && s.full); }
bool is_horizontal_line(const WSeg& s) { return s.type == ET_LINE && std::fabs(s.ep.y - s.sp.y) < 1e-8; }

double d2(DPT a, DPT b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }
double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }
bool near_xy(DPT a, DPT b, double tol) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

double norm2pi(double a) {
    // fmod gives back a value already below a whole turn as it stands.
    if (!(std::fabs(a) < k2Pi)) a = std::fmod(a, k2Pi);
    if (a < 0.0) a += k2Pi;
    if (a >= k2Pi) a -= k2Pi;
    return a;
}

double angle_of(DPT c, DPT p) { return std::atan2(p.y - c.y, p.x - c.x); }

// Turning direction: +1 counter-clockwise (circles too), -1 clockwise, 0 line.
int turn_of(const WSeg& s) {
    if (s.type == ET_ARC_CW) return -1;
    if (s.type == ET_ARC_CCW || s.type == ET_CIRCLE) return 1;
    return 0;
}

// The angle a round segment starts at (0 for a circle).
double start_angle(const WSeg& s) { return s.type == ET_CIRCLE ? 0.0 : angle_of(s.cp, s.sp); }

// Angle swept from the start of a round segment (at angle a0) to p in its
// turning direction, [0, 2 pi).
double swept_from(const WSeg& s, double a0, DPT p) {
    double d = angle_of(s.cp, p) - a0;
    if (s.type == ET_ARC_CW) d = -d;
    return norm2pi(d);
}

// The whole sweep of a round segment starting at angle a0.
double total_from(const WSeg& s, double a0) {
    if (no_ends(s)) return k2Pi;
    double t = swept_from(s, a0, s.ep);
    return t <= 0.0 ? k2Pi : t;
}

double total_sweep(const WSeg& s) { return no_ends(s) ? k2Pi : total_from(s, start_angle(s)); }

DPT point_at_sweep(const WSeg& s, double a) {
    double a0 = s.type == ET_CIRCLE ? 0.0 : angle_of(s.cp, s.sp);
    double t = a0 + (s.type == ET_ARC_CW ? -a : a);
    return DPT{s.cp.x + s.r * std::cos(t), s.cp.y + s.r * std::sin(t)};
}

bool on_round(const WSeg& s, DPT p) {
    if (no_ends(s)) return true;
    double tol = kOnLen / std::max(s.r, 1e-12);
    const double a0 = start_angle(s);
    double a = swept_from(s, a0, p);
    return a <= total_from(s, a0) + tol || a >= k2Pi - tol;
}

// Unit direction of travel of a segment at p (p on the segment).
DPT tangent_at(const WSeg& s, DPT p) {
    if (s.type == ET_LINE) {
        DPT u;
        unit_vec(s.ep.x - s.sp.x, s.ep.y - s.sp.y, &u);
        return u;
    }
    double ux = (p.x - s.cp.x), uy = (p.y - s.cp.y);
    double l = std::sqrt(ux * ux + uy * uy);
    if (l < 1e-300) return DPT{1.0, 0.0};
    ux /= l;
    uy /= l;
    return turn_of(s) < 0 ? DPT{uy, -ux} : DPT{-uy, ux};
}

// The box of a segment; sweep, when given, gets an arc's whole sweep as
// total_sweep gives it (left alone for a line, a circle or an arc all the
// way round).
void seg_box(const WSeg& s, double b[4], double* sweep = nullptr) {
    if (s.type == ET_LINE) {
        b[0] = std::min(s.sp.x, s.ep.x);
        b[1] = std::min(s.sp.y, s.ep.y);
        b[2] = std::max(s.sp.x, s.ep.x);
        b[3] = std::max(s.sp.y, s.ep.y);
        return;
    }
    if (no_ends(s) || !is_arc(s)) {
        b[0] = s.cp.x - s.r;
        b[1] = s.cp.y - s.r;
        b[2] = s.cp.x + s.r;
        b[3] = s.cp.y + s.r;
        return;
    }
    b[0] = std::min(s.sp.x, s.ep.x);
    b[1] = std::min(s.sp.y, s.ep.y);
    b[2] = std::max(s.sp.x, s.ep.x);
    b[3] = std::max(s.sp.y, s.ep.y);
    const DPT ext[4] = {{s.cp.x + s.r, s.cp.y}, {s.cp.x, s.cp.y + s.r}, {s.cp.x - s.r, s.cp.y}, {s.cp.x, s.cp.y - s.r}};
    // The sweep to the end and to the points furthest along each axis, the
    // start's angle taken once: the axis points' own angles are 0, pi / 2,
    // pi and -pi / 2 exactly as atan2 gives them (0 where the radius
    // vanishes beside the centre).
    const double a0 = angle_of(s.cp, s.sp);
    const double total = total_from(s, a0);
    if (sweep) *sweep = total;
    const double dx0 = ext[0].x - s.cp.x, dy1 = ext[1].y - s.cp.y, dx2 = ext[2].x - s.cp.x, dy3 = ext[3].y - s.cp.y;
    const double axis[4] = {dx0 >= 0 ? 0.0 : angle_of(s.cp, ext[0]), dy1 > 0 ? kPi / 2 : dy1 == 0 ? 0.0 : angle_of(s.cp, ext[1]),
                            dx2 < 0 ? kPi : dx2 == 0 ? 0.0 : angle_of(s.cp, ext[2]),
                            dy3 < 0 ? -kPi / 2 : dy3 == 0 ? 0.0 : angle_of(s.cp, ext[3])};
    for (int k = 0; k < 4; ++k) {
        const DPT& q = ext[k];
        double d = axis[k] - a0;
        if (s.type == ET_ARC_CW) d = -d;
        if (norm2pi(d) <= total) {
            b[0] = std::min(b[0], q.x);
            b[1] = std::min(b[1], q.y);
            b[2] = std::max(b[2], q.x);
            b[3] = std::max(b[3], q.y);
        }
    }
}

bool boxes_overlap(const double* a, const double* b) {
    return !(a[2] < b[0] || b[2] < a[0] || a[3] < b[1] || b[3] < a[1]);
}

// Signed area enclosed by a ring of segments (counter-clockwise positive),
// given the whole sweep of each arc with ends.
double ring_area(const std::vector<WSeg>& segs, const std::vector<double>& sweeps) {
    double a = 0.0;
    for (size_t k = 0; k < segs.size(); ++k) {
        const WSeg& s = segs[k];
        if (s.type == ET_CIRCLE) {
            a += kPi * s.r * s.r;
            continue;
        }
        a += 0.5 * cross(s.sp.x, s.sp.y, s.ep.x, s.ep.y);
        if (is_arc(s)) {
            double t = no_ends(s) ? k2Pi : sweeps[k];
            a += turn_of(s) * 0.5 * s.r * s.r * (t - std::sin(t));
        }
    }
    return a;
}

// Distance from p to a line, arc or circle.
double dist_to_seg(const WSeg& s, DPT p) {
    if (s.type == ET_LINE) {
        double dx = s.ep.x - s.sp.x, dy = s.ep.y - s.sp.y;
        double l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((p.x - s.sp.x) * dx + (p.y - s.sp.y) * dy) / l2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        return std::sqrt(d2(p, DPT{s.sp.x + t * dx, s.sp.y + t * dy}));
    }
    if (is_round(s)) {
        if (on_round(s, p)) return std::fabs(std::sqrt(d2(p, s.cp)) - s.r);
        return std::sqrt(std::min(d2(p, s.sp), d2(p, s.ep)));
    }
    return 1e30;
}

// ---------------------------------------------------------------------------
// Ray counting.

// Crossings of the horizontal line y with the y-monotone parts of a round
// segment, by the half-open rule (an end counts when it lies above the
// line), which counts a vertex once where the outline passes and not at all
// (or twice) where it only touches.
void round_ray(const WSeg& s, double y, double x, bool left_only, int& count) {
    const int dir = turn_of(s) < 0 ? -1 : 1;
    const double a0 = start_angle(s);
    const double total = total_from(s, a0);
    const DPT start = s.type == ET_CIRCLE ? DPT{s.cp.x + s.r, s.cp.y} : s.sp;
    const DPT end = no_ends(s) ? start : s.ep;
    // Offsets along the sweep where the circle is highest or lowest.
    double offs[4];
    DPT pts[4];
    int n = 0;
    const double targets[2] = {0.5 * kPi, 1.5 * kPi};
    for (int k = 0; k < 2; ++k) {
        double a = norm2pi(dir * (targets[k] - a0));
        if (a > 0.0 && a < total) {
            offs[n] = a;
            pts[n] = DPT{s.cp.x, s.cp.y + (k == 0 ? s.r : -s.r)};
            ++n;
        }
    }
    if (n == 2 && offs[1] < offs[0]) {
        std::swap(offs[0], offs[1]);
        std::swap(pts[0], pts[1]);
    }
    double prev_off = 0.0;
    DPT prev = start;
    for (int k = 0; k <= n; ++k) {
        double off = k < n ? offs[k] : total;
        DPT cur = k < n ? pts[k] : end;
        if ((prev.y > y) != (cur.y > y)) {
            double mid = a0 + dir * 0.5 * (prev_off + off);
            double side = std::cos(mid) >= 0.0 ? 1.0 : -1.0;
            double dy = y - s.cp.y;
            double xi = s.cp.x + side * std::sqrt(std::max(0.0, s.r * s.r - dy * dy));
            if (!left_only || xi < x) ++count;
        }
        prev_off = off;
        prev = cur;
    }
}

// One segment's part of ray_count: its crossings added to count, on set
// when p lies on it.
void ray_step(const WSeg& s, DPT p, bool left_only, int& count, bool& on) {
    const double x = p.x, y = p.y;
    double lo, hi;
    if (s.type == ET_LINE) {
        lo = std::min(s.sp.y, s.ep.y);
        hi = std::max(s.sp.y, s.ep.y);
    } else if (is_round(s)) {
        lo = s.cp.y - s.r;
        hi = s.cp.y + s.r;
    } else {
        return;
    }
    if (y < lo - kOnOutline || y > hi + kOnOutline) return;
    if (!on && dist_to_seg(s, p) < kOnOutline) on = true;
    if (s.type == ET_LINE) {
        if ((s.sp.y > y) != (s.ep.y > y)) {
            double xi = s.sp.x + (y - s.sp.y) * (s.ep.x - s.sp.x) / (s.ep.y - s.sp.y);
            if (!left_only || xi < x) ++count;
        }
    } else {
        round_ray(s, y, x, left_only, count);
    }
}

int ray_result(int count, bool on) {
    if (on) return count == 0 ? -1 : -count;
    return count;
}

int ray_count(const std::vector<WSeg>& segs, double y, double x, bool left_only) {
    int count = 0;
    bool on = false;
    const DPT p{x, y};
    for (const WSeg& s : segs) ray_step(s, p, left_only, count, on);
    return ray_result(count, on);
}

// ---------------------------------------------------------------------------
// Preparation.

WSeg make_line(DPT a, DPT b) {
    WSeg s;
    s.type = ET_LINE;
    s.sp = a;
    s.ep = b;
    return s;
}

WSeg make_arc(int type, DPT a, DPT b, DPT c) {
    WSeg s;
    s.type = static_cast<uint8_t>(type);
    s.sp = a;
    s.ep = b;
    s.cp = c;
    s.r = std::sqrt(d2(a, c));
    return s;
}

// Appends a line or an arc from cur to ep unless it is degenerate; returns
// false when nothing was appended.
bool push_seg(std::vector<WSeg>& out, int type, DPT cur, DPT ep, DPT cp) {
    if (d2(cur, ep) <= 1e-18) return false;
    if (type == ET_LINE) {
        out.push_back(make_line(cur, ep));
        return true;
    }
    WSeg a = make_arc(type, cur, ep, cp);
    if (!(a.r > 1e-8)) {
        out.push_back(make_line(cur, ep));
        return true;
    }
    out.push_back(a);
    return true;
}

// A curve from cur becomes its arc run; recorded while curves are kept.
void push_curve(std::vector<WSeg>& out, const SNODE* g, DPT cur) {
    DPT c1 = g->cp, c2 = g->cp2;
    if (g->type == ET_BEZIER3) bezier3_to_bezier4(cur, g->ep, g->cp, &c1, &c2);
    EHEAD run;
    ehead_init(&run);
    bezier4_to_arcs(&run, cur, c1, c2, g->ep);
    const size_t first = out.size();
    DPT at = cur;
    ENODE* e = run.first;
    for (int i = 0; e && i < run.no; ++i, e = e->next) {
        const SNODE* a = as_seg(e);
        if (e->type != ET_LINE && e->type != ET_ARC_CW && e->type != ET_ARC_CCW) continue;
        if (push_seg(out, e->type, at, a->ep, a->cp)) at = a->ep;
    }
    ehead_free(&run);
    if (out.size() == first) {
        // Nothing usable: the chord stands for the curve.
        push_seg(out, ET_LINE, cur, g->ep, cur);
        return;
    }
    out.back().ep = g->ep;
    if (recording > 0 && scratch_open_count > 0) {
        CurveRec rec;
        rec.type = g->type;
        rec.sp = cur;
        rec.ep = g->ep;
        rec.cp = g->cp;
        rec.cp2 = g->type == ET_BEZIER3 ? g->cp : g->cp2;
        rec.arcs.assign(out.begin() + static_cast<long>(first), out.end());
        curve_recs.push_back(std::move(rec));
        out[first].mark = static_cast<int>(curve_recs.size());
    }
}

// A whole circle as a working segment, starting and ending at its point
// furthest along x.
WSeg circle_seg(const CNODE* c) {
    WSeg s;
    s.type = ET_CIRCLE;
    s.cp = c->cp;
    s.r = c->rad;
    s.sp = s.ep = DPT{c->cp.x + c->rad, c->cp.y};
    return s;
}

// The working copy of a closed shape; false when it is not one.
bool prepare_outline(Outline& o, const ENODE* e) {
    o.segs.clear();
    o.boxes.clear();
    if (!e) return false;
    if (e->type == ET_CIRCLE) {
        const CNODE* c = as_circle(e);
        if (!(c->rad > 1e-8)) return false;
        const WSeg s = circle_seg(c);
        o.segs.push_back(s);
        seg_box(s, o.box);
        o.boxes.push_back(Box{o.box[0], o.box[1], o.box[2], o.box[3]});
        o.orient = 1;
        return true;
    }
    if (e->type != ET_PLINE) return false;
    const PNODE* p = as_pline(e);
    DPT cur = p->sp;
    const ENODE* n = p->segs.first;
    for (int i = 0; n && i < p->segs.no; ++i, n = n->next) {
        const SNODE* g = as_seg(n);
        auto straight_or_arc = [&](int type) {
            if (push_seg(o.segs, type, cur, g->ep, g->cp)) cur = g->ep;
        };
        auto curve = [&] {
            if (d2(cur, g->ep) > 1e-18 || d2(cur, g->cp) > 1e-18) {
                push_curve(o.segs, g, cur);
                cur = g->ep;
            }
        };
        auto sink = seg_sink([&](DPT, DPT) { straight_or_arc(ET_LINE); },
                             [&](int type, DPT, DPT, DPT) { straight_or_arc(type); }, [&](DPT, DPT, DPT) { curve(); },
                             [&](DPT, DPT, DPT, DPT) { curve(); });
        entity_ops(n->type).trace(n, cur, sink);
    }
    if (o.segs.empty()) return false;
    const DPT start = o.segs.front().sp;
    if (near_xy(cur, start, kPieceTol)) {
        o.segs.back().ep = start;
    } else if (p->flags & EF_CLOSED) {
        o.segs.push_back(make_line(cur, start));
    } else {
        return false;  // an open polyline is no outline
    }
    if (o.segs.size() == 1 && o.segs[0].type == ET_LINE) return false;
    // The boxes, and the sweeps of the arcs for the area, in one pass.
    o.boxes.resize(o.segs.size());
    std::vector<double> sweeps(o.segs.size(), 0.0);
    for (size_t k = 0; k < o.segs.size(); ++k) seg_box(o.segs[k], o.boxes[k].data(), &sweeps[k]);
    std::copy(o.boxes[0].begin(), o.boxes[0].end(), o.box);
    for (size_t k = 1; k < o.segs.size(); ++k) {
        const double* b = o.boxes[k].data();
        o.box[0] = std::min(o.box[0], b[0]);
        o.box[1] = std::min(o.box[1], b[1]);
        o.box[2] = std::max(o.box[2], b[2]);
        o.box[3] = std::max(o.box[3], b[3]);
    }
    o.orient = ring_area(o.segs, sweeps) < 0.0 ? -1 : 1;
    return true;
}

// ---------------------------------------------------------------------------
// Snapping.
//
// Where a vertex of one outline lies a hair off the other (off its edge or
// next to its vertex), the crossings found near it depend on rounding: one
// of the pair that enters and leaves the other outline there may be found
// and the other not, and every parity after it is wrong.  So before
// cutting, every vertex of one outline within kSnap of the other is made a
// vertex of both: a vertex of the other nearby moves onto it, else the
// other's segment is split there.  The outlines then meet at shared
// vertices, where the rays of both decide whether they pass through each
// other.

// Moves one end of a segment to p.  An arc keeps its radius and its side of
// the chord and gets the centre that puts both ends on its circle, unless
// that swings the centre further than the end moved: an arc of near half a
// turn, whose chord is within a hair of its diameter, would swing its
// centre along the chord by the root of the radius times the hair (2e-3 mm
// for an end moved 5e-7 on a radius of 5 mm), and the arc away from its
// source by as much.  Such an arc takes the centre on the chord's new
// bisector nearest its old one, and the radius to its ends.
void set_end(WSeg& s, bool at_start, DPT p) {
    const DPT was = at_start ? s.sp : s.ep;
    (at_start ? s.sp : s.ep) = p;
    if (!is_arc(s)) return;
    const double cx = s.ep.x - s.sp.x, cy = s.ep.y - s.sp.y;
    const double ch = std::sqrt(cx * cx + cy * cy);
    if (ch <= 0.0) return;
    const double half = 0.5 * ch;
    const double r = std::max(s.r, half);
    const double h = std::sqrt(std::max(0.0, r * r - half * half));
    const DPT m{0.5 * (s.sp.x + s.ep.x), 0.5 * (s.sp.y + s.ep.y)};
    // The centre stays on the side of the chord it was on.
    double side = cross(cx, cy, s.cp.x - m.x, s.cp.y - m.y) >= 0.0 ? 1.0 : -1.0;
    const DPT kept{m.x - side * cy / ch * h, m.y + side * cx / ch * h};
    // The point of the bisector nearest the old centre.
    const double along = (-cy * (s.cp.x - m.x) + cx * (s.cp.y - m.y)) / ch;
    const DPT nearest{m.x - cy / ch * along, m.y + cx / ch * along};
    const double moved = std::sqrt(d2(was, p));
    if (std::sqrt(d2(kept, s.cp)) > std::sqrt(d2(nearest, s.cp)) + 2.0 * moved) {
        s.cp = nearest;
        s.r = 0.5 * (std::sqrt(d2(nearest, s.sp)) + std::sqrt(d2(nearest, s.ep)));
        return;
    }
    s.cp = kept;
    s.r = r;
}

// Moves the vertex at the start of segment i (the end of the one before);
// the boxes of both segments follow.
void move_vertex(Outline& o, size_t i, DPT p) {
    const size_t n = o.segs.size();
    const size_t h = (i + n - 1) % n;
    set_end(o.segs[i], true, p);
    set_end(o.segs[h], false, p);
    seg_box(o.segs[i], o.boxes[i].data());
    seg_box(o.segs[h], o.boxes[h].data());
}

// The segment boxes of an outline, worked out where the ring changed
// since they were last kept.
const std::vector<Box>& seg_boxes(Outline& o) {
    if (o.boxes.size() != o.segs.size()) {
        o.boxes.resize(o.segs.size());
        for (size_t k = 0; k < o.segs.size(); ++k) seg_box(o.segs[k], o.boxes[k].data());
    }
    return o.boxes;
}

// The point of a segment nearest p (p within its sweep for a round one).
DPT foot_on(const WSeg& s, DPT p) {
    if (s.type == ET_LINE) {
        double dx = s.ep.x - s.sp.x, dy = s.ep.y - s.sp.y;
        double l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? std::clamp(((p.x - s.sp.x) * dx + (p.y - s.sp.y) * dy) / l2, 0.0, 1.0) : 0.0;
        return DPT{s.sp.x + t * dx, s.sp.y + t * dy};
    }
    double ux = p.x - s.cp.x, uy = p.y - s.cp.y, l = std::sqrt(ux * ux + uy * uy);
    if (l <= 0.0) return s.sp;
    return DPT{s.cp.x + ux / l * s.r, s.cp.y + uy / l * s.r};
}

// Segment s cut at the points (each inside it, in any order): the parts,
// appended to out.  A circle becomes counter-clockwise arcs from point to
// point (through the opposite point when there is only one).
void split_segment_at(const WSeg& s, std::vector<DPT> pts, std::vector<WSeg>& out) {
    if (s.type == ET_CIRCLE) {
        std::sort(pts.begin(), pts.end(), [&](DPT a, DPT b) { return swept_from(s, 0.0, a) < swept_from(s, 0.0, b); });
        if (pts.size() == 1) pts.push_back(DPT{2 * s.cp.x - pts[0].x, 2 * s.cp.y - pts[0].y});
        for (size_t k = 0; k < pts.size(); ++k) {
            WSeg a = s;
            a.type = ET_ARC_CCW;
            a.full = false;
            a.sp = pts[k];
            a.ep = pts[(k + 1) % pts.size()];
            out.push_back(a);
        }
        return;
    }
    const double a0 = s.type == ET_LINE ? 0.0 : start_angle(s);
    std::sort(pts.begin(), pts.end(), [&](DPT a, DPT b) {
        if (s.type == ET_LINE) return d2(s.sp, a) < d2(s.sp, b);
        return swept_from(s, a0, a) < swept_from(s, a0, b);
    });
    DPT at = s.sp;
    for (size_t k = 0; k <= pts.size(); ++k) {
        DPT to = k < pts.size() ? pts[k] : s.ep;
        if (d2(at, to) <= kSnap * kSnap && k < pts.size()) continue;
        WSeg part = s;
        part.sp = at;
        part.ep = to;
        if (k > 0) part.mark = 0;
        out.push_back(part);
        at = to;
    }
}

// The segments whose boxes may hold a point at a given height, by bands of
// equal height: each segment is entered, in ring order, in every band from
// the one its box's bottom falls in to the one its top falls in.  The band
// of a height never decreases as the height grows (a rounded difference
// and quotient keep their order), so a segment whose box spans a height is
// entered in that height's band, and a look-up meets every segment a walk
// over all of them would find there, in the same order.  Without a finite
// span, or for a height that is not finite, the look-up walks them all.
class BandIndex {
public:
    BandIndex(const std::vector<Box>& boxes, double lo, double hi) : n_(boxes.size()), lo_(lo) {
        if (!(std::isfinite(lo) && std::isfinite(hi) && hi > lo)) return;
        for (const Box& b : boxes)
            if (!(std::isfinite(b[1]) && std::isfinite(b[3]))) return;
        bands_ = static_cast<int>(std::min<size_t>(std::max<size_t>(n_ / 2, 1), 4096));
        step_ = (hi - lo) / bands_;
        if (!(step_ > 0.0)) {
            bands_ = 0;
            return;
        }
        start_.assign(static_cast<size_t>(bands_) + 1, 0);
        for (const Box& b : boxes)
            for (int k = band(b[1]), e = band(b[3]); k <= e; ++k) ++start_[static_cast<size_t>(k) + 1];
        for (int k = 0; k < bands_; ++k) start_[static_cast<size_t>(k) + 1] += start_[static_cast<size_t>(k)];
        items_.resize(start_.back());
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (size_t j = 0; j < n_; ++j)
            for (int k = band(boxes[j][1]), e = band(boxes[j][3]); k <= e; ++k)
                items_[fill[static_cast<size_t>(k)]++] = static_cast<uint32_t>(j);
    }
    // Calls f(j) for the segments that may reach height y, in ring order.
    template <class F>
    void visit(double y, F f) const {
        if (bands_ == 0 || !std::isfinite(y)) {
            for (size_t j = 0; j < n_; ++j) f(j);
            return;
        }
        const int k = band(y);
        for (uint32_t q = start_[static_cast<size_t>(k)]; q < start_[static_cast<size_t>(k) + 1]; ++q) f(items_[q]);
    }
    // Calls f(j) for the segments that may reach a height from y0 to y1, in
    // ring order, each once; f returns false to stop.
    template <class F>
    void visit_range(double y0, double y1, F f) {
        if (bands_ == 0 || !std::isfinite(y0) || !std::isfinite(y1)) {
            for (size_t j = 0; j < n_; ++j)
                if (!f(j)) return;
            return;
        }
        const int k0 = band(y0), k1 = band(y1);
        if (k0 == k1) {
            for (uint32_t q = start_[static_cast<size_t>(k0)]; q < start_[static_cast<size_t>(k0) + 1]; ++q)
                if (!f(items_[q])) return;
            return;
        }
        found_.clear();
        for (int k = k0; k <= k1; ++k)
            found_.insert(found_.end(), items_.begin() + start_[static_cast<size_t>(k)],
                          items_.begin() + start_[static_cast<size_t>(k) + 1]);
        std::sort(found_.begin(), found_.end());
        found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
        for (uint32_t j : found_)
            if (!f(j)) return;
    }

private:
    int band(double y) const {
        const double q = (y - lo_) / step_;
        if (!(q > 0.0)) return 0;
        if (q >= bands_) return bands_ - 1;
        return static_cast<int>(q);
    }
    size_t n_ = 0;
    double lo_ = 0.0;
    double step_ = 0.0;
    int bands_ = 0;
    std::vector<uint32_t> start_;
    std::vector<uint32_t> items_;
    std::vector<uint32_t> found_;
};

// The direction of a segment at a point of it (either way along), unit
// length; zero for a segment of no length.
DPT direction_at(const WSeg& s, DPT p) {
    const DPT u = s.type == ET_LINE ? DPT{s.ep.x - s.sp.x, s.ep.y - s.sp.y} : DPT{-(p.y - s.cp.y), p.x - s.cp.x};
    const double l = std::hypot(u.x, u.y);
    return l > 0.0 ? DPT{u.x / l, u.y / l} : DPT{0.0, 0.0};
}

int pair_points(const WSeg& s, const WSeg& t, DPT* out);

// Where to put vertex v (the end of segment in, the start of out), which
// lies off segment s of the other outline by no more than kSnap, onto s.
// Where the path turns smoothly at v and crosses s once near it, at a
// clear angle there, the vertex slides along its own path to that
// crossing: the segment holding the crossing keeps its line or circle, and
// the other, leaving v in the same direction, hardly moves.  A crossing at
// the far end of in or out is the neighbouring vertex, already put onto s:
// sliding there would fold the segment between to nothing (a corner arc of
// 2e-5 whose one end was put onto a circle it crosses, the other end
// slid to the same point, became an arc all the way round).  The angle is
// the one the holding segment makes with s at the crossing: a line run
// along s a hair off, leaving by a corner arc that crosses s, slides down
// the arc to where it crosses, the line then lying on s; put at its foot
// instead, the arc turned about its far end and bulged past s, crossing
// back a few millionths on, where no crossing is seen.  Else the foot of v on s:
// then both segments shift sideways by up to kSnap (an arc keeps its radius
// and turns about its far end), and a region boundary made of offsets
// comes nearer their source than the offset distance by as much.
DPT snap_target(const WSeg& in, const WSeg& out, DPT v, const WSeg& s, DPT foot) {
    const DPT a = direction_at(in, v), b = direction_at(out, v);
    if (std::fabs(cross(a.x, a.y, b.x, b.y)) > kSmoothSine) return foot;
    DPT pts[4], at{};
    const WSeg* holder = nullptr;
    int near = 0;
    for (const WSeg* g : {&in, &out}) {
        const int k = pair_points(*g, s, pts);
        const DPT far = g == &in ? in.sp : out.ep;
        for (int j = 0; j < k; ++j) {
            if (d2(pts[j], v) > 16 * kSnap * kSnap || d2(pts[j], far) <= kSameSq) continue;
            ++near;
            at = pts[j];
            holder = g;
        }
    }
    if (near != 1) return foot;
    const DPT t = direction_at(s, at), h = direction_at(*holder, at);
    if (std::fabs(cross(h.x, h.y, t.x, t.y)) < kClearSine) return foot;
    return at;
}

// Puts the vertices of from that lie within kSnap of to onto it: a vertex
// of to nearby moves to it; else it moves onto the nearest segment of to
// (see snap_target), which is cut there.  A vertex whose place on to lies
// within kSnap of a neighbour already put onto to joins that neighbour, and
// the segment between them goes: to is cut once there (two cuts of a
// segment so near are one), and the vertex would be left a hair off it
// (the corner arcs of a square grown by 1e-5 whose side runs along the
// other outline 1e-5 off, both ends of each put onto it 1e-5 apart).
void snap_onto(Outline& from, Outline& to) {
    const size_t n = to.segs.size();
    const double reach[4] = {to.box[0] - kSnap, to.box[1] - kSnap, to.box[2] + kSnap, to.box[3] + kSnap};
    // The boxes as they are before any vertex moves, widened by the reach.
    seg_boxes(from);
    std::vector<Box> boxes = seg_boxes(to);
    for (size_t j = 0; j < n; ++j) {
        boxes[j][0] -= kSnap;
        boxes[j][1] -= kSnap;
        boxes[j][2] += kSnap;
        boxes[j][3] += kSnap;
    }
    std::vector<std::vector<DPT>> cuts(n);
    bool any_cut = false;
    // The vertices put onto a segment of to along with a neighbour.
    std::vector<char> done;
    // The vertices put onto to, and the segments of from between two of
    // them put at one point (made at the first vertex put).
    const size_t m = from.segs.size();
    std::vector<char> put, gone;
    bool any_gone = false;
    auto mark_put = [&](size_t i) {
        if (put.empty()) {
            put.assign(m, 0);
            gone.assign(m, 0);
        }
        put[i] = 1;
    };
    auto join_neighbour = [&](size_t i, DPT at) {
        if (put.empty()) return false;
        for (int way : {-1, 1}) {
            const size_t k = way < 0 ? (i + m - 1) % m : (i + 1) % m;
            const size_t between = way < 0 ? k : i;
            if (k == i || !put[k] || gone[between] || d2(from.segs[k].sp, at) > kSnap * kSnap) continue;
            move_vertex(from, i, from.segs[k].sp);
            mark_put(i);
            gone[between] = 1;
            any_gone = true;
            return true;
        }
        return false;
    };
    // A line of from whose one end is put onto segment j of to runs along
    // it when its other end lies off j by kSnap or a hair more: that end
    // goes onto j as well.  Else a run 1e-5 from the other outline would be
    // shared at one end and not at the other, depending on the last bit of
    // the two distances, and the crossings at its ends be miscounted.
    auto snap_partner = [&](size_t i, size_t j) {
        for (int way : {-1, 1}) {
            const size_t line = way < 0 ? (i + m - 1) % m : i;  // the segment between the two ends
            const size_t k = way < 0 ? line : (i + 1) % m;      // the other end's segment
            if (k == i || from.segs[line].type != ET_LINE || no_ends(from.segs[k])) continue;
            if (!done.empty() && done[k]) continue;
            const DPT w = from.segs[k].sp;
            const double dd = dist_to_seg(to.segs[j], w);
            if (dd <= kSnap || dd > kSnapAlike) continue;
            const DPT at = foot_on(to.segs[j], w);
            if (done.empty()) done.assign(m, 0);
            done[k] = 1;
            if (join_neighbour(k, at)) continue;
            move_vertex(from, k, at);
            cuts[j].push_back(at);
            mark_put(k);
        }
    };
    // The segments of to by height, made at the first vertex within reach.
    std::optional<BandIndex> index;
    for (size_t i = 0; i < from.segs.size(); ++i) {
        const WSeg& f = from.segs[i];
        if (no_ends(f)) continue;
        if (!done.empty() && done[i]) continue;
        const DPT v = f.sp;
        if (v.x < reach[0] || v.x > reach[2] || v.y < reach[1] || v.y > reach[3]) continue;
        if (!index) index.emplace(boxes, reach[1], reach[3]);
        // A vertex of to next to it: moved onto it.
        size_t best = n;
        double best_d = kSnap * kSnap;
        index->visit(v.y, [&](size_t j) {
            const WSeg& t = to.segs[j];
            const auto& b = boxes[j];
            if (no_ends(t) || v.x < b[0] || v.x > b[2] || v.y < b[1] || v.y > b[3]) return;
            double dd = d2(v, t.sp);
            if (dd <= best_d) {
                best_d = dd;
                best = j;
            }
        });
        if (best < n) {
            if (join_neighbour(i, to.segs[best].sp)) continue;
            if (best_d > 0.0) move_vertex(to, best, v);
            mark_put(i);
            continue;
        }
        // Else the nearest segment within reach is cut there.
        double best_s = kSnap;
        index->visit(v.y, [&](size_t j) {
            const auto& b = boxes[j];
            if (v.x < b[0] || v.x > b[2] || v.y < b[1] || v.y > b[3]) return;
            double dd = dist_to_seg(to.segs[j], v);
            if (dd <= best_s) {
                best_s = dd;
                best = j;
            }
        });
        if (best < n) {
            const WSeg& in = from.segs[(i + from.segs.size() - 1) % from.segs.size()];
            const DPT at = snap_target(in, f, v, to.segs[best], foot_on(to.segs[best], v));
            if (join_neighbour(i, at)) continue;
            move_vertex(from, i, at);
            cuts[best].push_back(at);
            mark_put(i);
            any_cut = true;
            snap_partner(i, best);
        }
    }
    if (any_gone) {
        std::vector<WSeg> kept;
        std::vector<Box> kept_boxes;
        for (size_t k = 0; k < m; ++k) {
            if (gone[k] && d2(from.segs[k].sp, from.segs[k].ep) == 0.0) continue;
            kept.push_back(from.segs[k]);
            kept_boxes.push_back(from.boxes[k]);
        }
        if (kept.size() >= 2) {
            from.segs.swap(kept);
            from.boxes.swap(kept_boxes);
        }
    }
    if (!any_cut) return;
    std::vector<WSeg> out;
    std::vector<Box> out_boxes;
    out.reserve(n + 8);
    out_boxes.reserve(n + 8);
    for (size_t j = 0; j < n; ++j) {
        if (cuts[j].empty()) {
            out.push_back(to.segs[j]);
            out_boxes.push_back(to.boxes[j]);
            continue;
        }
        const size_t first = out.size();
        split_segment_at(to.segs[j], std::move(cuts[j]), out);
        out_boxes.resize(out.size());
        for (size_t k = first; k < out.size(); ++k) seg_box(out[k], out_boxes[k].data());
    }
    to.segs.swap(out);
    to.boxes.swap(out_boxes);
}

// Whether a's vertices go onto b before b's onto a: by the outlines
// themselves, not by the order they came in.  Putting one outline's
// vertices onto the other moves the other's segments (cut, an end moved
// onto a vertex), and a vertex of the other that lay a hair past kSnap
// from the first may then lie within it, or the reverse: the weld of a
// square and a rounded square whose sides run 1e-5 apart was made in one
// order and found not crossing in the other.  The one of more segments
// goes first, then by their boxes and vertices.
bool snaps_first(const Outline& a, const Outline& b) {
    if (a.segs.size() != b.segs.size()) return a.segs.size() > b.segs.size();
    for (int k = 0; k < 4; ++k)
        if (a.box[k] != b.box[k]) return a.box[k] < b.box[k];
    for (size_t i = 0; i < a.segs.size(); ++i) {
        const DPT p = a.segs[i].sp, q = b.segs[i].sp;
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
    }
    return true;
}

// Both ways round: the vertices of one onto the other, then the other's
// onto the first, the first chosen by snaps_first.
void snap_outlines(Outline& a, Outline& b) {
    Outline& first = snaps_first(a, b) ? a : b;
    Outline& second = &first == &a ? b : a;
    snap_onto(first, second);
    snap_onto(second, first);
}

// ---------------------------------------------------------------------------
// Crossings of two segments.

bool on_line_seg(const WSeg& l, DPT p) {
    double dx = l.ep.x - l.sp.x, dy = l.ep.y - l.sp.y;
    double len2 = dx * dx + dy * dy;
    if (len2 <= 0.0) return false;
    double len = std::sqrt(len2);
    double t = ((p.x - l.sp.x) * dx + (p.y - l.sp.y) * dy) / len2;
    double eps = kOnLen / len;
    return t >= -eps && t <= 1.0 + eps;
}

int line_line_pts(const WSeg& f, const WSeg& g, DPT* out) {
    double d1x = f.ep.x - f.sp.x, d1y = f.ep.y - f.sp.y;
    double d2x = g.ep.x - g.sp.x, d2y = g.ep.y - g.sp.y;
    double l1 = std::sqrt(d1x * d1x + d1y * d1y), l2 = std::sqrt(d2x * d2x + d2y * d2y);
    if (l1 < 1e-12 || l2 < 1e-12) return 0;
    double cr = cross(d1x, d1y, d2x, d2y);
    double wx = g.sp.x - f.sp.x, wy = g.sp.y - f.sp.y;
    if (std::fabs(cr) <= 1e-10 * l1 * l2) {
        // Parallel: collinear when the first start lies on the second's line.
        if (std::fabs(cross(wx, wy, d2x, d2y)) / l2 > kTouch) return 0;
        // Running together: each start that lies on the other segment is
        // where the overlap begins or ends (the ends are found again as the
        // starts of the segments that follow).
        int n = 0;
        if (on_line_seg(g, f.sp)) out[n++] = f.sp;
        if (on_line_seg(f, g.sp) && d2(f.sp, g.sp) > kSameSq) out[n++] = g.sp;
        return n;
    }
    double t = cross(wx, wy, d2x, d2y) / cr;
    double u = cross(wx, wy, d1x, d1y) / cr;
    double e1 = kOnLen / l1, e2 = kOnLen / l2;
    if (t < -e1 || t > 1.0 + e1 || u < -e2 || u > 1.0 + e2) return 0;
    out[0] = DPT{f.sp.x + t * d1x, f.sp.y + t * d1y};
    return 1;
}

int line_round_pts(const WSeg& l, const WSeg& c, DPT* out) {
    double dx = l.ep.x - l.sp.x, dy = l.ep.y - l.sp.y;
    double len = std::sqrt(dx * dx + dy * dy);
    if (len < 1e-12) return 0;
    double ux = dx / len, uy = dy / len;
    double wx = c.cp.x - l.sp.x, wy = c.cp.y - l.sp.y;
    double along = wx * ux + wy * uy;
    double dist = std::fabs(cross(ux, uy, wx, wy));
    if (std::fabs(dist - c.r) <= kTouch) return 0;  // touching
    if (dist > c.r) return 0;
    double h = std::sqrt(c.r * c.r - dist * dist);
    int n = 0;
    for (double t : {along - h, along + h}) {
        if (t < -kOnLen || t > len + kOnLen) continue;
        DPT p{l.sp.x + ux * t, l.sp.y + uy * t};
        if (!on_round(c, p)) continue;
        out[n++] = p;
    }
    return n;
}

int round_round_pts(const WSeg& a, const WSeg& b, DPT* out) {
    double vx = b.cp.x - a.cp.x, vy = b.cp.y - a.cp.y;
    double d = std::sqrt(vx * vx + vy * vy);
    if (d < 1e-8) return 0;
    if (std::fabs(d - (a.r + b.r)) <= kTouch || std::fabs(d - std::fabs(a.r - b.r)) <= kTouch) return 0;
    if (d > a.r + b.r || d < std::fabs(a.r - b.r)) return 0;
    double m = (d * d + a.r * a.r - b.r * b.r) / (2.0 * d);
    double h2 = a.r * a.r - m * m;
    if (h2 <= 0.0) return 0;
    double h = std::sqrt(h2);
    double bx = a.cp.x + vx * m / d, by = a.cp.y + vy * m / d;
    double px = -vy / d, py = vx / d;
    int n = 0;
    for (double sgn : {1.0, -1.0}) {
        DPT p{bx + sgn * px * h, by + sgn * py * h};
        if (on_round(a, p) && on_round(b, p)) out[n++] = p;
    }
    return n;
}

// Raw crossing points of a pair, the lower type first.
int pair_points(const WSeg& s, const WSeg& t, DPT* out) {
    if (s.type == ET_LINE && t.type == ET_LINE) return line_line_pts(s, t, out);
    if (s.type == ET_LINE) return line_round_pts(s, t, out);
    if (t.type == ET_LINE) return line_round_pts(t, s, out);
    return round_round_pts(s, t, out);
}

// A direction leaving a point: its angle and how the path bends there.
struct Ray {
    double th = 0.0;
    int turn = 0;   // +1 bends counter-clockwise, -1 clockwise, 0 straight
    double r = 0.0; // radius of the bend
};

double curvature(const Ray& r) { return r.turn == 0 ? 0.0 : r.turn / r.r; }

Ray ray_of(DPT dir, int turn, double r) { return Ray{std::atan2(dir.y, dir.x), turn, r}; }
Ray reversed(const Ray& r) { return Ray{r.th + kPi, -r.turn, r.r}; }

double angle_diff(double a, double b) {
    double d = norm2pi(b - a);
    return d > kPi ? d - k2Pi : d;
}

bool together(const Ray& a, const Ray& b) {
    if (std::fabs(angle_diff(a.th, b.th)) >= kRayTie) return false;
    if (a.turn == 0 && b.turn == 0) return true;
    return a.turn == b.turn && a.turn != 0 && std::fabs(a.r - b.r) < kSameRadius;
}

// The angle within which two rays of the two outlines leaving a point count
// as leaving it the same way, their bends then deciding their order.  The
// crossing test takes a line and a circle, or two circles, within kTouch of
// tangency as touching, with no crossing point: such a pair meets at one
// point and each lies on its own side there, the side its bend takes it to.
// Rays leaving a shared vertex along two such segments part by an angle t
// with t^2 / 2 up to kTouch times the difference of their curvatures; their
// order must follow the bends too, or the vertex is read as a passage that
// the crossing test, a hair further along, does not see (a rounded letter
// snapped onto the straight wall it nearly touches), and the parity of
// every piece after it is wrong.
double tie_angle(const Ray& a, const Ray& b) {
    const double dk = std::fabs(curvature(a) - curvature(b));
    return std::max(kRayTie, std::sqrt(2.0 * kTouch * dk));
}

// Position of ray r counter-clockwise from ray f: an angle in [0, 2 pi]
// and, for rays leaving in the same direction (within tie), the bend that
// separates them.
struct RayKey {
    double d;
    double k;
};

RayKey ray_key(const Ray& f, const Ray& r, double tie) {
    double d = norm2pi(r.th - f.th);
    double k = curvature(r) - curvature(f);
    if (d < tie || d > k2Pi - tie) d = k > 0.0 ? 0.0 : k2Pi;
    return RayKey{d, k};
}

bool key_less(const RayKey& a, const RayKey& b, double tie) {
    if (std::fabs(a.d - b.d) < tie) return a.k < b.k;
    return a.d < b.d;
}

// The two rays of an outline at point v of segment i: back along the way
// it came, and on along the way it goes.
void rays_at(const Outline& o, size_t i, bool at_start, DPT v, Ray* in, Ray* out) {
    const WSeg& s = o.segs[i];
    const size_t n = o.segs.size();
    if (at_start && !no_ends(s)) {
        const WSeg& pv = o.segs[(i + n - 1) % n];
        *in = reversed(ray_of(tangent_at(pv, pv.ep), turn_of(pv), pv.r));
        *out = ray_of(tangent_at(s, s.sp), turn_of(s), s.r);
        return;
    }
    Ray fwd = ray_of(tangent_at(s, v), turn_of(s), s.r);
    *out = fwd;
    *in = reversed(fwd);
}

// Whether ray b leaves into the inside of outline a at a point where a
// arrives along a_in and leaves along a_out.  A ray that runs along a's
// outline counts as inside.
bool ray_inside(int orient, const Ray& a_in, const Ray& a_out, const Ray& b) {
    if (together(b, a_out) || together(b, a_in)) return true;
    // The outline's own two rays part by their angle alone; b against
    // either of them by the tie of tangency.
    if (orient > 0)
        return key_less(ray_key(a_out, b, tie_angle(a_out, b)), ray_key(a_out, a_in, kRayTie), tie_angle(b, a_in));
    return key_less(ray_key(a_in, b, tie_angle(a_in, b)), ray_key(a_in, a_out, kRayTie), tie_angle(b, a_out));
}

// Whether the second outline passes through the first at v.
bool passes_at(const Outline& a, size_t i, bool at_a, const Outline& b, size_t j, bool at_b, DPT v) {
    Ray a_in, a_out, b_in, b_out;
    rays_at(a, i, at_a, v, &a_in, &a_out);
    rays_at(b, j, at_b, v, &b_in, &b_out);
    if (together(a_in, a_out)) return false;
    return ray_inside(a.orient, a_in, a_out, b_in) != ray_inside(a.orient, a_in, a_out, b_out);
}

// Whether crossing p of a segment with other counts as at the segment's
// end: within the distance crossings merge at, and only where that end lies
// within kSnap of other, so that the snap has put it onto the other outline
// and the passage is decided there.  An end the snap left a hair further off
// keeps a crossing 1e-5 from it as a crossing of its own.  The point is
// worked out from whichever segment comes first, and its distance to the
// end fell either side of kSameSq by the last bit: a square and a rounded
// square side by side, both grown by 1e-5, the square's corners 1e-5 and a
// hair off the other's flat side, which the square's sides cross 1e-5 from
// the corners, were welded one way round and found not crossing the other,
// one crossing taken for the corner.  The end's distance to other is
// worked out from the two alone, alike in both orders.
bool crossing_at_end(DPT p, DPT end, const WSeg& other) {
    return d2(p, end) <= kSameSq && dist_to_seg(other, end) <= kSnap;
}

// The crossings of segment i of a with segment j of b.  A point at an end
// of either segment is dropped (it is found again as the start of the next
// one); a point at a start counts only where the outlines pass through each
// other there.  With either_way, a point where the outlines run together on
// one side counts where either passes through the other: b running along a
// counts as inside a, so at the end of a stretch they share only one of the
// two may be seen to pass through the other (a square in the corner of
// another passes out of the larger one's inside there, not the larger out
// of the square's), and the stretch must be cut off whichever outline comes
// first.  At most three points (out holds three).
int segment_crossings(const Outline& a, size_t i, const Outline& b, size_t j, DPT* out, bool either_way) {
    const WSeg& s = a.segs[i];
    const WSeg& t = b.segs[j];
    DPT pts[3];
    int n = pair_points(s, t, pts);
    const bool shared = !no_ends(s) && !no_ends(t) && d2(s.sp, t.sp) <= kSameSq;
    if (shared) {
        // Both start at a vertex they share: whether the outlines pass
        // through each other there is for the rays to decide, also where
        // the pair touches there (a line tangent to an arc, two arcs on one
        // circle), which gives no point of its own.
        int m = 0;
        for (int q = 0; q < n; ++q)
            if (d2(pts[q], s.sp) > kSameSq) pts[m++] = pts[q];
        pts[m++] = s.sp;
        n = m;
    }
    int k = 0;
    for (int m = 0; m < n; ++m) {
        DPT p = pts[m];
        if (!no_ends(s) && crossing_at_end(p, s.ep, t)) continue;
        if (!no_ends(t) && crossing_at_end(p, t.ep, s)) continue;
        // The start both share is a vertex of both.
        bool at_s = !no_ends(s) && (shared ? d2(p, s.sp) <= kSameSq : crossing_at_end(p, s.sp, t));
        bool at_t = !no_ends(t) && (shared ? d2(p, t.sp) <= kSameSq : crossing_at_end(p, t.sp, s));
        if (at_s || at_t) {
            DPT v = at_s ? s.sp : t.sp;
            if (!passes_at(a, i, at_s, b, j, at_t, v) && !(either_way && passes_at(b, j, at_t, a, i, at_s, v))) continue;
            p = v;
        }
        out[k++] = p;
    }
    return k;
}

// ---------------------------------------------------------------------------
// Cutting.

struct CrossRec {
    DPT p;
    size_t seg;  // segment of the other outline
    double key;  // position along the cut segment
};

double sort_key(const WSeg& s, DPT p) {
    if (s.type == ET_LINE) return d2(s.sp, p);
    if (s.type == ET_CIRCLE) return norm2pi(angle_of(s.cp, p));
    const double a0 = start_angle(s);
    double a = swept_from(s, a0, p);
    double total = total_from(s, a0);
    if (a > 0.5 * (total + k2Pi)) a -= k2Pi;  // just before the start
    return a;
}

void sort_crossings(const WSeg& s, std::vector<CrossRec>& recs, bool dedupe) {
    if (recs.size() < 2) return;
    for (CrossRec& r : recs) r.key = sort_key(s, r.p);
    std::stable_sort(recs.begin(), recs.end(), [](const CrossRec& x, const CrossRec& y) { return x.key < y.key; });
    if (!dedupe) return;
    size_t w = 1;
    for (size_t k = 1; k < recs.size(); ++k) {
        if (d2(recs[k].p, recs[w - 1].p) <= kSameSq) continue;
        recs[w++] = recs[k];
    }
    recs.resize(w);
}

// Cuts segment s at the sorted points, toggling the parity at each; s must
// already carry parity p.  Each point is entered into the lookup of the
// other outline when one is given.  The part before the first point is
// left out only when that point is the start (within the distance
// crossings merge at): a longer part, however short, is outline, and
// without it the ring has a gap a test point's ray may pass through or the
// chain of the result may not close across.
void cut_segment(const WSeg& s, const std::vector<CrossRec>& recs, int& p, std::vector<WSeg>& out,
                 std::vector<std::vector<DPT>>* lookup) {
    WSeg first = s;
    first.full = false;
    first.ep = recs[0].p;
    if (d2(first.sp, first.ep) > kSameSq) out.push_back(first);
    for (size_t k = 0; k < recs.size(); ++k) {
        if (lookup) (*lookup)[recs[k].seg].push_back(recs[k].p);
        p = 1 - p;
        WSeg piece = s;
        piece.full = false;
        piece.sp = recs[k].p;
        piece.ep = k + 1 < recs.size() ? recs[k + 1].p : s.ep;
        piece.parity = static_cast<uint8_t>(p);
        if (k + 1 < recs.size() && d2(piece.sp, piece.ep) <= kSameSq) continue;  // two equal points
        out.push_back(piece);
    }
}

// Turns a circle into a counter-clockwise arc all the way round that starts
// and ends at the last of its sorted points, which is taken off the list.
CrossRec circle_to_full_arc(WSeg& s, std::vector<CrossRec>& recs) {
    CrossRec last = recs.back();
    recs.pop_back();
    s.type = ET_ARC_CCW;
    s.full = true;
    s.sp = s.ep = last.p;
    return last;
}

void split_second_outline(Outline& b, std::vector<std::vector<DPT>>& lookup) {
    std::vector<WSeg> out;
    out.reserve(b.segs.size() + 16);
    int p = 0;
    std::vector<CrossRec> recs;
    const size_t n = b.segs.size();
    for (size_t j = 0; j < n; ++j) {
        WSeg t = b.segs[j];
        recs.clear();
        const std::vector<DPT>& pts = lookup[j];
        for (size_t k = 0; k < pts.size() && k < static_cast<size_t>(kMaxCrossB); ++k)
            recs.push_back(CrossRec{pts[k], 0, 0.0});
        sort_crossings(t, recs, false);
        if (t.type == ET_CIRCLE) {
            if (recs.size() < 2) {
                for (size_t r = j; r < n; ++r) {
                    WSeg q = b.segs[r];
                    q.parity = static_cast<uint8_t>(p);
                    out.push_back(q);
                }
                break;
            }
            circle_to_full_arc(t, recs);
        }
        t.parity = static_cast<uint8_t>(p);
        if (recs.empty()) {
            out.push_back(t);
            continue;
        }
        cut_segment(t, recs, p, out, nullptr);
    }
    b.segs.swap(out);
    b.boxes.clear();
}

// Cuts a at its crossings with b and, when asked and a was cut at two or
// more points, b at the same points; with either_way, also where a stretch
// the outlines share ends (see segment_crossings).  1 when a was cut, 0
// when the outlines do not cross (or touch at a single point), -2 when the
// boxes are disjoint.  At most kMaxCrossA crossings are taken on a segment
// of a and kMaxCrossB on one of b; *overflow, when given, is set where a
// segment had more (the parity of every piece after it is then unknown:
// a circle and a polygon of a thousand sides lying a hair off it cross
// at every side, and which of the two came first decided which crossings
// went unseen).
int split_at_crossings(Outline& a, Outline& b, bool cut_b, bool either_way, int* crossings = nullptr,
                       bool* overflow = nullptr) {
    if (!boxes_overlap(a.box, b.box)) return -2;
    const double wb[4] = {b.box[0] - 0.001, b.box[1] - 0.001, b.box[2] + 0.001, b.box[3] + 0.001};
    const std::vector<Box>& abox = seg_boxes(a);
    const std::vector<Box>& bbox = seg_boxes(b);
    std::vector<std::vector<DPT>> lookup(b.segs.size());
    std::vector<WSeg> out;
    out.reserve(a.segs.size() + 16);
    std::vector<CrossRec> recs;
    // The segments of b by height, made at the first segment of a near b.
    std::optional<BandIndex> index;
    int p = 0, total = 0, result = 0;
    const size_t n = a.segs.size();
    for (size_t i = 0; i < n; ++i) {
        WSeg s = a.segs[i];
        const double* sb = abox[i].data();
        if (!boxes_overlap(sb, wb)) {
            s.parity = static_cast<uint8_t>(p);
            out.push_back(s);
            continue;
        }
        const double sw[4] = {sb[0] - 0.001, sb[1] - 0.001, sb[2] + 0.001, sb[3] + 0.001};
        recs.clear();
        if (!index) index.emplace(bbox, b.box[1], b.box[3]);
        index->visit_range(sw[1], sw[3], [&](size_t j) {
            if (!boxes_overlap(sw, bbox[j].data())) return true;
            DPT pts[3];
            int k = segment_crossings(a, i, b, j, pts, either_way);
            for (int m = 0; m < k; ++m) {
                if (recs.size() >= static_cast<size_t>(kMaxCrossA)) {
                    if (overflow) *overflow = true;
                    return false;
                }
                recs.push_back(CrossRec{pts[m], j, 0.0});
            }
            return true;
        });
        sort_crossings(s, recs, true);
        if (s.type == ET_CIRCLE) {
            if (recs.size() < 2) {
                // The walk ends here; the rest stays as it is.
                for (size_t r = i; r < n; ++r) {
                    WSeg q = a.segs[r];
                    q.parity = static_cast<uint8_t>(p);
                    out.push_back(q);
                }
                break;
            }
            ++total;
            CrossRec last = circle_to_full_arc(s, recs);
            lookup[last.seg].push_back(last.p);
        }
        s.parity = static_cast<uint8_t>(p);
        if (recs.empty()) {
            out.push_back(s);
            continue;
        }
        result = 1;
        cut_segment(s, recs, p, out, &lookup);
        total += static_cast<int>(recs.size());
    }
    a.segs.swap(out);
    a.boxes.clear();
    if (crossings) *crossings = total;
    if (total == 1) return 0;  // a single touching point is no weld
    if (overflow)
        for (const std::vector<DPT>& pts : lookup)
            if (pts.size() > static_cast<size_t>(kMaxCrossB)) *overflow = true;
    if (total >= 2 && cut_b) split_second_outline(b, lookup);
    return result;
}

// ---------------------------------------------------------------------------
// Classification.

bool test_point(const WSeg& s, DPT* out) {
    if (s.type == ET_LINE) {
        *out = DPT{0.5 * (s.sp.x + s.ep.x), 0.5 * (s.sp.y + s.ep.y)};
        return true;
    }
    if (is_arc(s)) {
        *out = point_at_sweep(s, 0.5 * total_sweep(s));
        return true;
    }
    return false;
}

int test_points(const WSeg& s, DPT* out);

// Rotates the ring past leading horizontal lines, decides whether its
// first piece lies inside the other outline and marks every segment inside
// or outside.  Returns the decision (0 outside, 1 inside) or -1 when no
// piece could be decided.
int classify(Outline& o, const Outline& other) {
    const size_t n = o.segs.size();
    if (n == 0) return -1;
    size_t start = 0;
    while (start < n && is_horizontal_line(o.segs[start])) ++start;
    if (start == n) start = 0;
    std::rotate(o.segs.begin(), o.segs.begin() + static_cast<long>(start), o.segs.end());
    o.boxes.clear();
    const int par0 = o.segs[0].parity;
    const double wide[4] = {other.box[0] - 1e-4, other.box[1] - 1e-4, other.box[2] + 1e-4, other.box[3] + 1e-4};
    // The pieces by their middles first, then by the points a quarter from
    // either end: a piece whose middle lies on the other outline (an arc
    // cut where the other touches it and crosses it, both middles on the
    // other's arc) is told by another point of it.
    int state = -1;
    for (int pass = 0; pass < 6 && state < 0; ++pass) {
        const bool quarters = pass >= 3;
        for (const WSeg& s : o.segs) {
            if (is_horizontal_line(s) && pass % 3 != 0) continue;
            DPT pts[3];
            const int m = test_points(s, pts);
            for (int q = quarters ? 1 : 0; q < (quarters ? m : std::min(m, 1)) && state < 0; ++q) {
                const DPT pt = pts[q];
                int count;
                if (pass % 3 == 0) {
                    if (pt.x >= wide[0] && pt.x <= wide[2] && pt.y >= wide[1] && pt.y <= wide[3]) continue;
                    count = 0;
                } else if (pass % 3 == 1) {
                    if (std::fabs(pt.y - other.box[1]) <= 1e-4 || std::fabs(pt.y - other.box[3]) <= 1e-4) continue;
                    count = ray_count(other.segs, pt.y, pt.x, true);
                } else {
                    count = ray_count(other.segs, pt.y, pt.x, true);
                }
                if (count < 0) continue;
                int inside = count & 1;
                state = s.parity == par0 ? inside : 1 - inside;
            }
            if (state >= 0) break;
        }
    }
    if (state < 0) return -1;
    for (WSeg& s : o.segs) s.inside = (s.parity == par0) ? state != 0 : state == 0;
    return state;
}

// ---------------------------------------------------------------------------
// Outlines that run together.
//
// Where the outlines share a stretch (shapes side by side, an island
// resting on a wall, offsets that meet exactly), the parity carried round
// from one decided piece cannot be trusted: whether the outlines pass
// through each other at the ends of the stretch depends on how they arrive
// there (a tangent arc, a stretch that runs into a crossing), so the result
// came out different in the two argument orders.  Then every run of pieces
// between crossings and shared stretches is decided by a test point of its
// own, and each shared stretch by the weld mode: where both outlines run
// the same way round it (their insides on the same side) one copy belongs
// to a union or an intersection and none to a difference; where they run
// opposite ways (insides on either side) none belongs to a union or an
// intersection, and the first outline's to the first minus the second.
// After snapping, the ends of a shared stretch are vertices of both
// outlines, so a shared segment of one has a segment of the other between
// the same two ends.

// Where each segment goes: to the outline's outside list, its inside list,
// or nowhere.
enum SegClass : uint8_t { kOut = 0, kIn = 1, kDrop = 2 };

// The starts of an outline's segments ordered by x, to find the segments
// of the other outline that share an end.
class StartIndex {
public:
    explicit StartIndex(const Outline& o) {
        for (size_t j = 0; j < o.segs.size(); ++j)
            if (!no_ends(o.segs[j])) starts_.push_back({o.segs[j].sp.x, j});
        std::sort(starts_.begin(), starts_.end());
    }
    template <class F>
    void near(DPT p, F f) const {
        auto it = std::lower_bound(starts_.begin(), starts_.end(), std::pair<double, size_t>{p.x - kEndTol, 0});
        for (; it != starts_.end() && it->first <= p.x + kEndTol; ++it) f(it->second);
    }
    static constexpr double kEndTol = 1e-5;  // the root of kSameSq

private:
    std::vector<std::pair<double, size_t>> starts_;
};

// +1 when the other outline has a segment along segment s running the same
// way round as s (orientations of the outlines taken into account), -1 when
// it runs the opposite way, 0 when s is not shared.
int shared_way(const WSeg& s, const Outline& own, const Outline& other, const StartIndex& index) {
    if (no_ends(s) || d2(s.sp, s.ep) <= kSameSq) return 0;
    // The middle of s, worked out at the first segment of the other outline
    // that shares both its ends (most share none): 0 not yet, 1 made, -1
    // none (then s is not shared).
    DPT mid;
    int have_mid = 0;
    int way = 0;
    auto try_end = [&](DPT from, DPT to, int w) {
        index.near(from, [&](size_t j) {
            const WSeg& t = other.segs[j];
            if (way || d2(t.sp, from) > kSameSq || d2(t.ep, to) > kSameSq) return;
            if (have_mid == 0) have_mid = test_point(s, &mid) ? 1 : -1;
            if (have_mid <= 0 || dist_to_seg(t, mid) > kOnOutline * 10) return;
            // Each lies along the other: asked the other way round the
            // answer must be the same, or where two outlines cross by the
            // distance itself the stretch is shared for one and not for
            // the other, and which comes first decides the weld.
            DPT back;
            if (test_point(t, &back) && dist_to_seg(s, back) <= kOnOutline * 10) way = w;
        });
    };
    try_end(s.sp, s.ep, 1);
    if (!way) try_end(s.ep, s.sp, -1);
    return own.orient == other.orient ? way : -way;
}

bool any_shared(const Outline& a, const Outline& b) {
    const StartIndex index(b);
    for (const WSeg& s : a.segs)
        if (shared_way(s, a, b, index)) return true;
    return false;
}

// A stretch the outlines share after snapping has a copy in each, and the
// two may differ by up to the snap distance: a corner arc of 1.1e-5 both of
// whose ends were put onto a line lies along it bulging 1.5e-6 past it.
// Where a result keeps both copies (the two differences of two holes side
// by side, each bounded by its own copy of the stretch between them), its
// outlines cross by the bulge.  So an arc shared with a line becomes that
// line in its own outline too.  (Two arcs are left as they are: a hair of
// two circles touching inside each other, each cut there, is shared, and
// put on one circle it was taken for a crossing.)
void align_shared(Outline& a, Outline& b) {
    // Nothing to do unless one has a line and the other an arc.
    bool lines[2] = {false, false}, arcs[2] = {false, false};
    for (int k = 0; k < 2; ++k)
        for (const WSeg& s : (k ? b : a).segs) (s.type == ET_LINE ? lines : arcs)[k] = true;
    if (!(lines[0] && arcs[1]) && !(arcs[0] && lines[1])) return;
    const double wide[4] = {b.box[0] - kSnap, b.box[1] - kSnap, b.box[2] + kSnap, b.box[3] + kSnap};
    std::optional<StartIndex> index;
    const size_t n = b.segs.size();
    for (size_t i = 0; i < a.segs.size(); ++i) {
        WSeg& s = a.segs[i];
        if (no_ends(s) || d2(s.sp, s.ep) <= kSameSq) continue;
        if (s.sp.x < wide[0] || s.sp.x > wide[2] || s.sp.y < wide[1] || s.sp.y > wide[3]) continue;
        if (!index) index.emplace(b);
        // The segment of b between the same ends, each lying along the
        // other, as shared_way finds it; s's middle worked out at the first
        // segment of b of the other kind between them.
        DPT mid;
        int have_mid = 0;
        size_t found = n;
        for (int way = 0; way < 2 && found == n; ++way) {
            const DPT from = way ? s.ep : s.sp, to = way ? s.sp : s.ep;
            index->near(from, [&](size_t j) {
                const WSeg& t = b.segs[j];
                DPT back;
                if (found != n || d2(t.sp, from) > kSameSq || d2(t.ep, to) > kSameSq) return;
                if ((t.type == ET_LINE) == (s.type == ET_LINE)) return;
                if (have_mid == 0) have_mid = test_point(s, &mid) ? 1 : -1;
                if (have_mid < 0 || dist_to_seg(t, mid) > kOnOutline * 10) return;
                if (test_point(t, &back) && dist_to_seg(s, back) <= kOnOutline * 10) found = j;
            });
        }
        if (found == n) continue;
        WSeg& arc = s.type == ET_LINE ? b.segs[found] : s;
        arc.type = ET_LINE;
        arc.cp = DPT{0, 0};
        arc.r = 0.0;
        std::vector<Box>& boxes = &arc == &s ? a.boxes : b.boxes;
        const size_t k = &arc == &s ? i : found;
        if (boxes.size() > k) seg_box(arc, boxes[k].data());
    }
}

// Test points of a segment for deciding its run: its middle, then a
// quarter from either end.
int test_points(const WSeg& s, DPT* out) {
    if (s.type == ET_LINE) {
        const double ts[3] = {0.5, 0.25, 0.75};
        for (int k = 0; k < 3; ++k)
            out[k] = DPT{s.sp.x + ts[k] * (s.ep.x - s.sp.x), s.sp.y + ts[k] * (s.ep.y - s.sp.y)};
        return 3;
    }
    if (is_arc(s)) {
        const double t = total_sweep(s);
        out[0] = point_at_sweep(s, 0.5 * t);
        out[1] = point_at_sweep(s, 0.25 * t);
        out[2] = point_at_sweep(s, 0.75 * t);
        return 3;
    }
    return 0;
}

// The direction of travel along a segment at a point of it, unit length.
DPT travel_at(const WSeg& s, DPT p) {
    const DPT u = direction_at(s, p);
    return turn_of(s) < 0 ? DPT{-u.x, -u.y} : u;
}

// For a run of o (segments i..j-1) lying on the other outline: +1 when the
// other runs under it the same way round (orientations taken into
// account), -1 the opposite way, 0 when no segment of the other lies under
// its test point or the directions do not tell.
int run_way(const Outline& o, size_t i, size_t j, const Outline& other) {
    for (size_t k = i; k < j; ++k) {
        const WSeg& s = o.segs[k];
        DPT pts[3];
        if (test_points(s, pts) == 0) continue;
        const DPT p = pts[0];
        double best = kOnOutline * 10;
        const WSeg* under = nullptr;
        for (const WSeg& t : other.segs) {
            const double d = dist_to_seg(t, p);
            if (d <= best) {
                best = d;
                under = &t;
            }
        }
        if (!under) continue;
        const DPT a = travel_at(s, p), b = travel_at(*under, p);
        const double dot = a.x * b.x + a.y * b.y;
        if (std::fabs(dot) < 0.5) continue;
        const int way = dot > 0 ? 1 : -1;
        return o.orient == other.orient ? way : -way;
    }
    return 0;
}

// Classifies every segment of o against other run by run, shared stretches
// by same_cls and opposite_cls.  false when a run could not be decided.
bool classify_each(Outline& o, const Outline& other, SegClass same_cls, SegClass opposite_cls) {
    const size_t n = o.segs.size();
    const StartIndex index(other);
    std::vector<int> way(n);
    for (size_t i = 0; i < n; ++i) way[i] = shared_way(o.segs[i], o, other, index);
    std::vector<uint8_t> cls(n, kOut);
    for (size_t i = 0; i < n;) {
        if (way[i]) {
            cls[i] = way[i] > 0 ? same_cls : opposite_cls;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && !way[j] && o.segs[j].parity == o.segs[i].parity) ++j;
        // Horizontal lines last: their rays may run along the other's.
        int decided = -1;
        for (int pass = 0; pass < 2 && decided < 0; ++pass)
            for (size_t k = i; k < j && decided < 0; ++k) {
                if (is_horizontal_line(o.segs[k]) != (pass == 1)) continue;
                DPT pts[3];
                const int m = test_points(o.segs[k], pts);
                for (int q = 0; q < m && decided < 0; ++q) {
                    const int count = ray_count(other.segs, pts[q].y, pts[q].x, true);
                    if (count >= 0) decided = count & 1;
                }
            }
        if (decided < 0) {
            // Every test point of the run lies on the other outline: it runs
            // along it without sharing its vertices.  It goes as a shared
            // stretch does, by the way the other runs under it.
            const int w = run_way(o, i, j, other);
            if (w == 0) return false;
            for (size_t k = i; k < j; ++k) cls[k] = w > 0 ? same_cls : opposite_cls;
            i = j;
            continue;
        }
        for (size_t k = i; k < j; ++k) cls[k] = decided ? kIn : kOut;
        i = j;
    }
    for (size_t i = 0; i < n; ++i) {
        WSeg& s = o.segs[i];
        s.parity = cls[i];
        s.inside = cls[i] == kIn;
        s.dropped = cls[i] == kDrop;
    }
    return true;
}

// The classes of shared stretches for a mode: of the first outline's
// running the same way and the opposite way, then the second's.  false for
// the modes that chain two results (they keep the parity rule).
bool stretch_rules(int mode, SegClass* a_same, SegClass* a_opp, SegClass* b_same, SegClass* b_opp) {
    *b_same = *b_opp = kDrop;
    *a_same = *a_opp = kDrop;
    switch (mode) {
    case WELD_OR: *a_same = kOut; return true;
    case WELD_AND:
    case WELD_CUT_AND: *a_same = kIn; return true;
    case WELD_XOR:
    case WELD_CUT_XOR: *a_opp = kOut; return true;
    case WELD_CUT: *b_opp = kOut; return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Curves back.

void restore_curves(Outline& o, int from, int to) {
    const size_t n = o.segs.size();
    bool any = false;
    for (const WSeg& s : o.segs) any = any || s.mark > 0;
    if (!any) return;
    std::vector<char> removed(n, 0);
    std::vector<int> curve_at(n, 0);  // 1 + record index of a curve replacing the run starting here
    for (size_t i = 0; i < n; ++i) {
        WSeg& s = o.segs[i];
        const int mark = s.mark;
        if (mark <= 0) continue;
        s.mark = 0;
        if (mark - 1 < from || mark - 1 >= to || mark > static_cast<int>(curve_recs.size())) continue;
        const CurveRec& rec = curve_recs[static_cast<size_t>(mark - 1)];
        const size_t m = rec.arcs.size();
        if (m == 0 || m > n || removed[i]) continue;
        bool ok = true;
        for (size_t k = 0; k < m && ok; ++k) {
            const WSeg& q = o.segs[(i + k) % n];
            const WSeg& a = rec.arcs[k];
            ok = !removed[(i + k) % n] && q.type == a.type && !q.full && q.parity == s.parity &&
                 near_xy(q.sp, a.sp, kPieceTol) && near_xy(q.ep, a.ep, kPieceTol);
        }
        if (!ok) continue;
        for (size_t k = 1; k < m; ++k) removed[(i + k) % n] = 1;
        curve_at[i] = mark;
    }
    std::vector<WSeg> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (removed[i]) continue;
        if (curve_at[i] == 0) {
            out.push_back(o.segs[i]);
            continue;
        }
        const CurveRec& rec = curve_recs[static_cast<size_t>(curve_at[i] - 1)];
        WSeg c;
        c.type = rec.type;
        c.sp = o.segs[i].sp;
        c.ep = o.segs[(i + rec.arcs.size() - 1) % n].ep;
        c.cp = rec.cp;
        c.cp2 = rec.cp2;
        c.parity = o.segs[i].parity;
        c.inside = o.segs[i].inside;
        out.push_back(c);
    }
    o.segs.swap(out);
    o.boxes.clear();
}

// ---------------------------------------------------------------------------
// Pieces and chaining.

struct Piece {
    std::vector<WSeg> segs;
    DPT sp{}, ep{};
    DPT ray_s{}, ray_e{};  // directions leaving sp and ep along the piece
    bool used = false;
};

DPT unit2(DPT d) {
    DPT u;
    unit_vec(d.x, d.y, &u);
    return u;
}

// Direction leaving the point at one end of a piece along the piece.
DPT ray_into(const std::vector<WSeg>& segs, bool at_start) {
    if (at_start) {
        const WSeg& s = segs.front();
        if (s.type == ET_BEZIER3 || s.type == ET_BEZIER4) return unit2(DPT{s.cp.x - s.sp.x, s.cp.y - s.sp.y});
        return tangent_at(s, s.sp);
    }
    const WSeg& s = segs.back();
    DPT t;
    if (s.type == ET_BEZIER3)
        t = unit2(DPT{s.ep.x - s.cp.x, s.ep.y - s.cp.y});
    else if (s.type == ET_BEZIER4)
        t = unit2(DPT{s.ep.x - s.cp2.x, s.ep.y - s.cp2.y});
    else
        t = tangent_at(s, s.ep);
    return DPT{-t.x, -t.y};
}

using PieceList = std::vector<Piece>;

// Splits the ring into pieces at every change of parity; each goes to the
// outline's outside or inside list.
void sort_pieces(const Outline& o, PieceList& outside, PieceList& inside) {
    Piece cur;
    bool cur_inside = false;
    auto flush = [&] {
        if (cur.segs.empty()) return;
        cur.sp = cur.segs.front().sp;
        cur.ep = cur.segs.back().ep;
        cur.ray_s = ray_into(cur.segs, true);
        cur.ray_e = ray_into(cur.segs, false);
        (cur_inside ? inside : outside).push_back(std::move(cur));
        cur = Piece{};
    };
    for (size_t i = 0; i < o.segs.size(); ++i) {
        const WSeg& s = o.segs[i];
        if (i > 0 && s.parity != o.segs[i - 1].parity) flush();
        if (s.dropped) continue;
        if (cur.segs.empty()) cur_inside = s.inside;
        cur.segs.push_back(s);
    }
    flush();
}

void reverse_piece(Piece& pc) {
    std::reverse(pc.segs.begin(), pc.segs.end());
    for (WSeg& s : pc.segs) {
        std::swap(s.sp, s.ep);
        if (s.type == ET_ARC_CW)
            s.type = ET_ARC_CCW;
        else if (s.type == ET_ARC_CCW)
            s.type = ET_ARC_CW;
        else if (s.type == ET_BEZIER4)
            std::swap(s.cp, s.cp2);
    }
    std::swap(pc.sp, pc.ep);
    std::swap(pc.ray_s, pc.ray_e);
}

// Where the chain reaches a point that more pieces pass through (the
// result touches itself there), how to go on: of the pieces at that point,
// and the chain's own start when it is there, taken round from the way the
// chain came in, the first or the last, never one in between, so that the
// chain touches itself there instead of crossing.  *close is set when that
// is the chain's own start.  Null (and *close false) when there is no
// choice to make.  An end is at the point within the distance crossings
// merge at; one further off, though within the joining tolerance, is
// another point (the far end of a piece shorter than the tolerance, where
// the next piece begins), joined by nearness.
Piece* pinch_choice(PieceList& x, PieceList& y, const Piece& cur, bool* close) {
    *close = false;
    const DPT v = cur.ep;
    const DPT in = ray_into(cur.segs, false);
    const double a0 = std::atan2(in.y, in.x);
    struct Ray {
        double ang;
        Piece* pc;  // null: the chain's own start
        bool usable;
    };
    std::vector<Ray> rays;
    int usable = 0;
    double start_ang = -1;
    if (d2(cur.sp, v) <= kSameSq) {
        DPT d = ray_into(cur.segs, true);
        start_ang = norm2pi(std::atan2(d.y, d.x) - a0);
        rays.push_back(Ray{start_ang, nullptr, true});
        ++usable;
    }
    for (PieceList* l : {&x, &y}) {
        for (Piece& c : *l) {
            for (bool at_start : {true, false}) {
                if (d2(at_start ? c.sp : c.ep, v) > kSameSq) continue;
                DPT d = at_start ? c.ray_s : c.ray_e;
                double ang = norm2pi(std::atan2(d.y, d.x) - a0);
                if (c.used && start_ang >= 0 && std::fabs(ang - start_ang) < 1e-9) continue;  // the chain's start
                rays.push_back(Ray{ang, &c, !c.used});
                if (!c.used) ++usable;
            }
        }
    }
    if (usable < 2) return nullptr;
    std::sort(rays.begin(), rays.end(), [](const Ray& a, const Ray& b) { return a.ang < b.ang; });
    for (const Ray* r : {&rays.front(), &rays.back()}) {
        if (!r->usable) continue;
        if (!r->pc) *close = true;
        return r->pc;
    }
    return nullptr;
}

// Joins c to cur: appended at its end, reversed first when c ends there.
// A piece shorter than the joining tolerance has both ends near the
// chain's; the nearer one is where it joins.
void append_piece(Piece& cur, Piece& c) {
    c.used = true;
    if (!near_xy(c.sp, cur.ep, kPieceTol) || d2(c.ep, cur.ep) < d2(c.sp, cur.ep)) reverse_piece(c);
    cur.segs.insert(cur.segs.end(), c.segs.begin(), c.segs.end());
    cur.ep = c.ep;
    c.segs.clear();
}

// Finds the unused piece of the two lists that continues cur at its end
// (or, when at_end is false, that leads into its start) and joins it: of
// the pieces with an end within the joining tolerance, the one whose end
// lies nearest, by that end, the first list's on a tie (a piece shorter
// than the tolerance has both ends near; the wrong one turns it round, and
// a piece of the other list a little further on would leave it behind).
// 0 when none does, else 1 or 2 for the list it came from.
int join_next(PieceList& first, PieceList& second, Piece& cur, bool at_end) {
    const DPT at = at_end ? cur.ep : cur.sp;
    Piece* best = nullptr;
    int best_list = 0;
    bool best_start = false;
    double best_d = 0.0;
    PieceList* lists[2] = {&first, &second};
    for (int l = 0; l < 2 && !(best && best_d == 0.0); ++l) {
        for (Piece& c : *lists[l]) {
            if (c.used) continue;
            for (bool by_start : {true, false}) {
                const DPT end = by_start ? c.sp : c.ep;
                if (!near_xy(end, at, kPieceTol)) continue;
                const double d = d2(end, at);
                if (best && d >= best_d) continue;
                best = &c;
                best_list = l + 1;
                best_start = by_start;
                best_d = d;
            }
            if (best == &c && best_d == 0.0) break;
        }
    }
    if (!best) return 0;
    Piece& c = *best;
    c.used = true;
    // At the end the piece must start there; at the start it must end there.
    if (best_start != at_end) reverse_piece(c);
    if (at_end) {
        cur.segs.insert(cur.segs.end(), c.segs.begin(), c.segs.end());
        cur.ep = c.ep;
    } else {
        c.segs.insert(c.segs.end(), cur.segs.begin(), cur.segs.end());
        cur.segs.swap(c.segs);
        cur.sp = c.sp;
    }
    c.segs.clear();
    return best_list;
}

bool piece_closed(const Piece& pc) { return d2(pc.sp, pc.ep) <= kJoinCloseSq; }

// Whether an unused piece of the lists has an end nearer the chain's end
// than the chain's start is.
bool free_end_nearer(PieceList* const lists[2], const Piece& cur) {
    const double own = d2(cur.sp, cur.ep);
    for (int l = 0; l < 2; ++l)
        for (const Piece& c : *lists[l])
            if (!c.used && (d2(c.sp, cur.ep) < own || d2(c.ep, cur.ep) < own)) return true;
    return false;
}

PNODE* piece_to_pline(const Piece& pc, bool closed) {
    PNODE* p = new_pline(nullptr, pc.sp, pc.sp);
    if (!p) return nullptr;
    DPT cur = pc.sp;
    for (size_t k = 0; k < pc.segs.size(); ++k) {
        const WSeg& s = pc.segs[k];
        DPT end = (closed && k + 1 == pc.segs.size()) ? pc.sp : s.ep;
        if (!is_segment_type(s.type)) continue;
        SNODE g{};
        g.type = static_cast<uint8_t>(s.type);
        g.ep = end;
        g.cp = s.cp;
        g.cp2 = s.cp2;
        ENODE* e = entity_ops(s.type).make(nullptr, &g, cur, nullptr, 0);
        if (!e) {
            free_enode(p);
            return nullptr;
        }
        pline_add_seg(p, e);
        cur = end;
    }
    if (closed) p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}

// A closed chain whose area is no more than a strip of the snap tolerance
// along it.  Curves count by their control polygons.
bool encloses_nothing(const Piece& pc) {
    double area = 0.0, length = 0.0;
    for (const WSeg& s : pc.segs) {
        if (s.type == ET_BEZIER3 || s.type == ET_BEZIER4) {
            DPT c2 = s.type == ET_BEZIER4 ? s.cp2 : s.cp;
            area += 0.5 * (cross(s.sp.x, s.sp.y, s.cp.x, s.cp.y) + cross(s.cp.x, s.cp.y, c2.x, c2.y) +
                           cross(c2.x, c2.y, s.ep.x, s.ep.y));
            length += std::sqrt(d2(s.sp, s.cp)) + std::sqrt(d2(s.cp, c2)) + std::sqrt(d2(c2, s.ep));
            continue;
        }
        area += 0.5 * cross(s.sp.x, s.sp.y, s.ep.x, s.ep.y);
        if (is_arc(s)) {
            double t = total_sweep(s);
            area += turn_of(s) * 0.5 * s.r * s.r * (t - std::sin(t));
            length += t * s.r;
        } else {
            length += std::sqrt(d2(s.sp, s.ep));
        }
    }
    return std::fabs(area) <= 0.5 * kSnap * length;
}

// Chains the pieces of x and y into outlines appended to result.  1 when
// every chain closed; -1 when one stayed open (the pieces were told inside
// or outside wrongly, or a crossing was missed: nothing is appended);
// -3 when memory ran out.
int join_piece_lists(EHEAD* result, PieceList& x, PieceList& y) {
    PieceList* lists[2] = {&x, &y};
    EHEAD made;
    ehead_init(&made);
    for (;;) {
        int side = -1;
        Piece cur;
        for (int l = 0; l < 2 && side < 0; ++l) {
            for (Piece& c : *lists[l]) {
                if (c.used) continue;
                c.used = true;
                cur = std::move(c);
                side = l;
                break;
            }
        }
        if (side < 0) break;
        for (;;) {
            bool close = false;
            if (Piece* c = pinch_choice(*lists[1 - side], *lists[side], cur, &close)) {
                bool other = false;
                for (const Piece& q : *lists[1 - side]) other = other || &q == c;
                append_piece(cur, *c);
                if (other) side = 1 - side;
                continue;
            }
            // A chain whose ends lie within the joining tolerance is closed
            // unless a piece goes on nearer (a bit of outline shorter than
            // the tolerance has both ends near).
            if (close || (piece_closed(cur) && !free_end_nearer(lists, cur))) break;
            // Go on at the chain's end first; only a chain that ends in
            // nothing grows at its start.
            bool joined = false;
            for (bool at_end : {true, false}) {
                const int from = join_next(*lists[1 - side], *lists[side], cur, at_end);
                if (from == 1) side = 1 - side;
                joined = from != 0;
                if (joined) break;
            }
            if (!joined) break;  // stays open
        }
        // An outline that encloses nothing (where the outlines run
        // together, the overlap of two shapes side by side) is no result.
        if (piece_closed(cur) && encloses_nothing(cur)) continue;
        if (!piece_closed(cur)) {
            ehead_free(&made);
            return -1;
        }
        PNODE* p = piece_to_pline(cur, true);
        if (!p) {
            ehead_free(&made);
            return -3;
        }
        ehead_append(&made, p);
    }
    ehead_splice(result, &made);
    return 1;
}

// The modes that chain two results, as the two single-result modes that
// give them.
bool mode_parts(int mode, int* first, int* second) {
    switch (mode) {
    case WELD_OR2: *first = WELD_OR, *second = WELD_AND; return true;
    case WELD_XOR2: *first = WELD_XOR, *second = WELD_CUT; return true;
    case WELD_CUT_CUT2: *first = WELD_CUT, *second = WELD_CUT_AND; return true;
    default: return false;
    }
}

int split_and_join(EHEAD* result, Outline& a, Outline& b, int mode, int share) {
    // The modes whose shared stretches are decided run by run cut where a
    // shared stretch ends whichever outline passes through the other there;
    // the piece parity of the others wants passages only.
    SegClass a_same, a_opp, b_same, b_opp;
    const bool by_runs = stretch_rules(mode, &a_same, &a_opp, &b_same, &b_opp);
    int crossings = 0;
    bool overflow = false;
    int r = split_at_crossings(a, b, true, by_runs, &crossings, &overflow);
    if (r <= 0) return r;
    if (overflow) return -1;
    // A run of pieces that no test point could place, or outlines that pass
    // through each other an odd number of times (the inside and outside
    // carried round from piece to piece cannot come back to where they
    // began), make no weld: that is said, not taken for outlines that do
    // not cross.  An outline none of whose pieces has a test point off the
    // other (the middle and the points a quarter from either end of every
    // piece lie on it) runs along the other all round: the two do not
    // cross, and which holds the other is told by their areas.
    if (by_runs && (any_shared(a, b) || any_shared(b, a))) {
        if (!classify_each(a, b, a_same, a_opp) || !classify_each(b, a, b_same, b_opp)) return -1;
    } else {
        if ((crossings & 1) != 0) return -1;
        if (classify(a, b) < 0 || classify(b, a) < 0) return 0;
    }
    const int count = static_cast<int>(curve_recs.size());
    restore_curves(a, 0, share);
    restore_curves(b, share, count);
    PieceList lists[5];
    sort_pieces(a, lists[0], lists[1]);
    sort_pieces(b, lists[2], lists[3]);
    int ok = 1;
    auto join = [&](PieceList& x, PieceList& y) {
        if (ok == 1) ok = join_piece_lists(result, x, y);
    };
    switch (mode) {
    case WELD_OR: join(lists[0], lists[2]); break;
    case WELD_AND: join(lists[1], lists[3]); break;
    case WELD_XOR: join(lists[0], lists[3]); break;
    case WELD_OR2:
        join(lists[0], lists[2]);
        join(lists[1], lists[3]);
        break;
    case WELD_XOR2:
        join(lists[0], lists[3]);
        join(lists[1], lists[2]);
        break;
    case WELD_CUT: join(lists[2], lists[1]); break;
    case WELD_CUT_XOR: join(lists[3], lists[0]); break;
    case WELD_CUT_AND: join(lists[3], lists[1]); break;
    case WELD_CUT_CUT2:
        lists[4] = lists[1];
        join(lists[2], lists[1]);
        join(lists[3], lists[4]);
        break;
    default: break;
    }
    if (ok != 1) {
        ehead_free(result);
        return ok;
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------

int weld_two_outlines(EHEAD* result, const ENODE* first, const ENODE* second, int mode) {
    if (!result) return 0;
    ehead_init(result);
    if (!first || !second) return 0;
    try {
        curve_recs.clear();
        Outline a, b;
        ++recording;
        bool ok = prepare_outline(a, first);
        const int share = static_cast<int>(curve_recs.size());
        ok = ok && prepare_outline(b, second);
        --recording;
        if (!ok || !boxes_overlap(a.box, b.box)) return 0;
        snap_outlines(a, b);
        align_shared(a, b);
        // Outlines that share a stretch: the piece parity cannot be carried
        // across it, so a mode of two results is made as its two parts,
        // each decided run by run.
        int m1, m2;
        if (mode_parts(mode, &m1, &m2) && (any_shared(a, b) || any_shared(b, a))) {
            Outline a2 = a, b2 = b;
            const int r = split_and_join(result, a, b, m1, share);
            if (r <= 0) return r;
            EHEAD more;
            ehead_init(&more);
            const int q = split_and_join(&more, a2, b2, m2, share);
            if (q < 0) {
                ehead_free(result);
                ehead_free(&more);
                return q;
            }
            ehead_splice(result, &more);
            return 1;
        }
        return split_and_join(result, a, b, mode, share);
    } catch (const std::bad_alloc&) {
        recording = 0;
        ehead_free(result);
        return -3;
    }
}

int weld_outlines_cross(const ENODE* first, const ENODE* second) {
    if (!first || !second) return 0;
    try {
        Outline a, b;
        if (!prepare_outline(a, first) || !prepare_outline(b, second)) return 0;
        if (!boxes_overlap(a.box, b.box)) return 0;
        snap_outlines(a, b);
        align_shared(a, b);
        bool overflow = false;
        return split_at_crossings(a, b, false, false, nullptr, &overflow) > 0 || overflow ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int remove_ring_node(EHEAD* head, ENODE* node) {
    if (!head || !node) return 0;
    const int before = head->no;
    const bool at_end = node == head->first || node == head->last;
    ehead_unlink(head, node);
    free_enode(node);
    if (before >= 2 && at_end) ehead_close_ring(head);
    return 1;
}

int outline_ray_count(const EHEAD* outline, double y, double x, int left_only) {
    // Lines and arcs as they are, circles whole; curves are left out.  Each
    // is counted as it comes rather than gathered first.
    int count = 0;
    bool on = false;
    const DPT p{x, y};
    const bool left = left_only != 0;
    if (!outline) return 0;
    auto sink = seg_sink([&](DPT sp, DPT ep) { ray_step(make_line(sp, ep), p, left, count, on); },
                         [&](int type, DPT sp, DPT ep, DPT cp) {
                             WSeg a = make_arc(type, sp, ep, cp);
                             if (a.r > 1e-8) ray_step(a, p, left, count, on);
                         },
                         [](DPT, DPT, DPT) {}, [](DPT, DPT, DPT, DPT) {});
    const ENODE* e = outline->first;
    for (int i = 0; e && i < outline->no; ++i, e = e->next) {
        if (e->type == ET_CIRCLE) {
            const WSeg c = circle_seg(as_circle(e));
            if (c.r > 1e-8) ray_step(c, p, left, count, on);
            continue;
        }
        trace_entity(e, sink);
    }
    return ray_result(count, on);
}

int outline_passes_through(const EHEAD* outline, double y, double x) {
    // The segments outline_ray_count steps through, each asked only
    // whether the point lies on it; the first that holds it settles it.
    bool on = false;
    const DPT p{x, y};
    if (!outline) return 0;
    auto step = [&](const WSeg& s) {
        if (s.type != ET_LINE && !is_round(s)) return;
        const double lo = s.type == ET_LINE ? std::min(s.sp.y, s.ep.y) : s.cp.y - s.r;
        const double hi = s.type == ET_LINE ? std::max(s.sp.y, s.ep.y) : s.cp.y + s.r;
        if (y < lo - kOnOutline || y > hi + kOnOutline) return;
        if (dist_to_seg(s, p) < kOnOutline) on = true;
    };
    auto sink = seg_sink([&](DPT sp, DPT ep) {
                             if (!on) step(make_line(sp, ep));
                         },
                         [&](int type, DPT sp, DPT ep, DPT cp) {
                             if (on) return;
                             WSeg a = make_arc(type, sp, ep, cp);
                             if (a.r > 1e-8) step(a);
                         },
                         [](DPT, DPT, DPT) {}, [](DPT, DPT, DPT, DPT) {});
    const ENODE* e = outline->first;
    for (int i = 0; e && i < outline->no && !on; ++i, e = e->next) {
        if (e->type == ET_CIRCLE) {
            const WSeg c = circle_seg(as_circle(e));
            if (c.r > 1e-8) step(c);
            continue;
        }
        trace_entity(e, sink);
    }
    return on ? 1 : 0;
}

int weld_scratch_open() {
    ++scratch_open_count;
    return 1;
}

void weld_scratch_close() {
    if (scratch_open_count > 0) --scratch_open_count;
    if (scratch_open_count == 0) std::vector<CurveRec>().swap(curve_recs);
}

int weld_scratch_is_open() { return scratch_open_count > 0 ? 1 : 0; }
