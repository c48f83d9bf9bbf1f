// Corner joins of the polyline offset engine: one rule per pair of segment
// kinds (line or arc before, line or arc after), the corner arc, the sharp
// and squared corners, the bridge, and the validity test of trimmed pieces.
#include "core/offset_join.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/geom.h"
#include "core/offset.h"
#include "platform/reset.h"

int oft_corner_arc = 0;

namespace {

void join_reset() { oft_corner_arc = 0; }
const bool registered_ = register_reset(&join_reset);

constexpr double kStraightTurn = 1.7453292519943296e-6;  // 0.0001 degree
constexpr double kSquareTurn = 1.6231562043547263;       // 93 degrees
constexpr double kCornerArcMinTurn = 0.08726646259971647;  // 5 degrees
constexpr double kTangentTurn = 0.05235987755982988;     // 3 degrees
constexpr double kRightAngle = 1.570796326794897;
constexpr double kSweepSlack = 0.03490658503988659;  // 2 degrees
constexpr double kTinyRadius = 1e-6;
constexpr double kReachTol = GEOM_TANGENT_EPS;  // how much farther than d a crossing may lie
constexpr double kAngleTie = 0.0001;
constexpr double kSamePtSq = 1e-10;

DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }
DPT along(DPT p, DPT dir, double t) { return DPT{p.x + t * dir.x, p.y + t * dir.y}; }

// The angle of (dx, dy) in [0, 2 pi), as atan2 gives it, to within
// kApproxAngleErr: a polynomial for the arc tangent of the smaller over the
// larger coordinate (its own error is below 1.7e-6), turned into its octant.
constexpr double kApproxAngleErr = 1e-5;
double approx_angle_2pi(double dx, double dy) {
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    const bool steep = ay > ax;
    const double t = steep ? ax / ay : ay / ax;
    const double t2 = t * t;
    double a = t * (0.99997726 +
                    t2 * (-0.33262347 + t2 * (0.19354346 + t2 * (-0.11643287 + t2 * (0.05265332 + t2 * -0.01172120)))));
    if (steep) a = 0.5 * GEOM_PI - a;
    if (dx < 0) a = GEOM_PI - a;
    if (dy < 0) a = GEOM_2PI - a;
    return a;
}

// arc_sweep's sweep to within 2 kApproxAngleErr, worked out without atan2;
// false where an end's angle lies near the zero angle or the sweep near no
// sweep or a whole turn, where arc_sweep cuts off, and only its own answer
// will do.
bool approx_sweep(int type, DPT sp, DPT ep, DPT cp, double* out) {
    // The degenerate arcs arc_sweep gives no sweep, tested as it tests them.
    if (!(pt_dist(sp, cp) >= GEOM_TANGENT_EPS)) {
        *out = 0.0;
        return true;
    }
    const double ex = ep.x - cp.x, ey = ep.y - cp.y;
    if (!(std::fabs(ex) + std::fabs(ey) >= GEOM_SAME_PT_EPS)) {
        *out = 0.0;
        return true;
    }
    constexpr double m = kApproxAngleErr;
    const double a1 = approx_angle_2pi(sp.x - cp.x, sp.y - cp.y);
    const double a2 = approx_angle_2pi(ex, ey);
    if (a1 < 2 * m || a1 > GEOM_2PI - 2 * m || a2 < 2 * m || a2 > GEOM_2PI - 2 * m) return false;
    double d = type == ET_ARC_CW ? a1 - a2 : a2 - a1;
    if (std::fabs(d) <= GEOM_SIGN_EPS + 4 * m) return false;
    if (d < 0.0) d += GEOM_2PI;
    if (d >= GEOM_2PI - GEOM_SIGN_EPS - 4 * m) return false;
    *out = d;
    return true;
}

// The unsigned angle between the directions from c to a and from c to b.
double angle_about(DPT c, DPT a, DPT b) {
    DPT u = sub(a, c), v = sub(b, c);
    return std::atan2(std::fabs(u.x * v.y - u.y * v.x), u.x * v.x + u.y * v.y);
}

// What the two records make of the corner between them.
struct Corner {
    DPT e;         // previous end direction
    DPT s;         // current start direction
    double turn;   // [0, pi]
    int cross;
    int dot;
    bool straight;
    bool reversal;  // exact reversal: parallel and opposite
    bool reflex;    // turning by more than 90 degrees
    bool convex;    // the pieces leave a gap on the offset side (side rule)
};

Corner corner_of(const OFFSEG* p, const OFFSEG* k) {
    Corner c;
    c.e = p->edir;
    c.s = k->sdir;
    c.turn = std::fabs(vec_turn_angle(c.e, c.s));
    c.cross = cross_sign(c.e, c.s);
    c.dot = dot_sign(c.e, c.s);
    c.straight = (c.cross == 0 && c.dot == 1) || c.turn <= kStraightTurn;
    c.reversal = c.cross == 0 && c.dot < 0;
    c.reflex = c.dot < 0;
    c.convex = (c.cross > 0 && k->side == 2) || (c.cross < 0 && k->side == 1);
    return c;
}

// The corner angle is not a right angle and the directions are not parallel:
// the tangent lines cross at a usable point.
bool tangent_cross_usable(const Corner& c) {
    return c.cross != 0 && std::fabs(c.turn - kRightAngle) > kStraightTurn;
}

double cur_radius(const OFFSEG* k) { return pt_dist(k->sp, k->cp); }
double prev_radius(const OFFSEG* p) { return pt_dist(p->ep, p->cp); }

// The previous piece with its end at x is not reversed.
bool end_ok(const OFFSEG* p, DPT x) {
    OFFSEG t = *p;
    t.ep = x;
    return oft_seg_valid(&t) != -1;
}

// The current piece with its start at x is not reversed.
bool start_ok(const OFFSEG* k, DPT x) {
    OFFSEG t = *k;
    t.sp = x;
    return oft_seg_valid(&t) != -1;
}

void meet_at(OFFSEG* p, OFFSEG* k, DPT x) {
    p->ep = x;
    k->sp = x;
}

// Both pieces untrimmed at the joint: the previous end, and the current start
// set to it.
void straight_join(OFFSEG* p, OFFSEG* k) {
    p->ep = p->uep;
    k->sp = p->ep;
}

// The common tail: a previous piece left reversed is cut (a line) or settled
// (an arc).
int finish(OFFSEG* p, OFFSEG* k) {
    if (oft_seg_valid(p) == -1) {
        if (p->kind == OFT_LINE)
            oft_mark_cut(p);
        else
            oft_reversed_arc_fix(p, k);
    }
    return p->state;
}

// Of two crossings at a concave corner, ordered by a key (the nearer first;
// keys within tie: the one ahead in the current start direction first), the
// first that keeps the previous piece valid as its end, else the other when
// it does, else the first.
DPT pick_for_prev_end(const OFFSEG* p, const Corner& c, DPT a, DPT b, double ka, double kb, double tie) {
    DPT first = a, second = b;
    if (std::fabs(ka - kb) <= tie) {
        if (dot_sign(sub(a, p->ep), c.s) <= 0 && dot_sign(sub(b, p->ep), c.s) > 0) std::swap(first, second);
    } else if (kb < ka) {
        std::swap(first, second);
    }
    if (end_ok(p, first)) return first;
    if (end_ok(p, second)) return second;
    return first;
}

// Of the two crossings of a previous line's offset with the current arc's
// offset circle at a concave corner, the nearer to the line's end first
// (ties: the one ahead in the current start direction).  When it leaves the
// line reversed, the other is taken only where it trims no more of the arc:
// otherwise it lies across the circle from the corner (a short line runs on
// past the arc's start into the far side of the circle), and a line to it
// would cut across the arc; the reversed line is given up instead.
DPT pick_line_end_on_arc(const OFFSEG* p, const OFFSEG* k, const Corner& c, DPT a, DPT b) {
    DPT first = a, second = b;
    double ka = pt_dist(p->ep, a), kb = pt_dist(p->ep, b);
    if (std::fabs(ka - kb) <= kTinyRadius) {
        if (dot_sign(sub(a, p->ep), c.s) <= 0 && dot_sign(sub(b, p->ep), c.s) > 0) std::swap(first, second);
    } else if (kb < ka) {
        std::swap(first, second);
    }
    if (end_ok(p, first)) return first;
    if (end_ok(p, second) && angle_about(k->cp, k->usp, second) <= angle_about(k->cp, k->usp, first)) return second;
    return first;
}

// The crossing of two circle or line-circle candidates that lies on the piece
// when exactly one does; 0 when that does not settle it.
int only_one_on_arc(int kind, DPT sp, DPT ep, DPT a, DPT b, DPT* out) {
    bool on_a = on_arc(a, kind, sp, ep) > 0;
    bool on_b = on_arc(b, kind, sp, ep) > 0;
    if (on_a == on_b) return 0;
    *out = on_a ? a : b;
    return 1;
}

// Two crossings near a nearly tangent convex corner, in the order to try
// them: by angle about centre from the point from, the smaller first; when
// the angles tie, the second first where the way from the previous end to
// it agrees with the current start direction.  false when the angles tie
// and it does not (the order is then left as it was).
bool order_by_angle(const OFFSEG* p, const Corner& c, DPT centre, DPT from, DPT* first, DPT* second) {
    double aa = angle_about(centre, from, *first), ab = angle_about(centre, from, *second);
    if (std::fabs(aa - ab) >= kAngleTie) {
        if (ab < aa) std::swap(*first, *second);
        return true;
    }
    if (dot_sign(sub(*second, p->ep), c.s) >= 0) {
        std::swap(*first, *second);
        return true;
    }
    return false;
}

// Whether arc_sweep from a to x about c comes to no more than from a to b.
// Sweeps worked out without atan2 (each within 2 kApproxAngleErr of
// arc_sweep's) settle it where they differ by more than 8 kApproxAngleErr;
// arc_sweep's own answer elsewhere.
bool within_sweep(int kind, DPT a, DPT b, DPT c, DPT x) {
    double to_x, to_b;
    if (approx_sweep(kind, a, x, c, &to_x) && approx_sweep(kind, a, b, c, &to_b) &&
        std::fabs(to_x - to_b) > 8 * kApproxAngleErr)
        return to_x < to_b;
    return arc_sweep(kind, a, x, c) <= arc_sweep(kind, a, b, c);
}

// The distance from x to the source segment of a piece: a line segment, or
// an arc with the points beyond its sweep measured to its nearer end.
double src_dist(const OFFSEG* r, DPT x) {
    DPT a = r->src_sp, b = r->src_ep;
    if (r->kind != OFT_LINE) {
        double rs = pt_dist(a, r->cp);
        if (rs >= GEOM_TANGENT_EPS && within_sweep(r->kind, a, b, r->cp, x)) return std::fabs(pt_dist(x, r->cp) - rs);
        return std::min(pt_dist(x, a), pt_dist(x, b));
    }
    DPT ab = sub(b, a), ax = sub(x, a);
    double len_sq = ab.x * ab.x + ab.y * ab.y;
    double t = len_sq > 0 ? (ab.x * ax.x + ab.y * ax.y) / len_sq : 0;
    t = std::clamp(t, 0.0, 1.0);
    return pt_dist(x, along(a, ab, t));
}

// The crossing x of two nearly tangent pieces at a convex corner lies beyond
// both source ends, about d / cos(turn / 2) from the vertex: farther than d.
// With corner arcs on it is taken only while that excess stays within the
// distance tolerance; a kink of a degree or two in the arc run of a curve
// already puts it some 1e-4 d too far.
bool crossing_close_enough(const OFFSEG* p, const OFFSEG* k, DPT x) {
    double reach = std::min(src_dist(p, x), src_dist(k, x));
    return reach <= k->dist + kReachTol;
}

// A convex corner: where a crossing was taken the pieces meet there (with
// corner arcs on, only when it lies close enough to the distance), else a
// corner arc when they are on.  false when neither: the caller makes the
// corner sharp.
bool settle_convex(OFFSEG* p, OFFSEG* k, bool taken, DPT pt) {
    if (taken && (!oft_corner_arc || crossing_close_enough(p, k, pt)))
        meet_at(p, k, pt);
    else if (oft_corner_arc)
        oft_add_corner_arc(p, k);
    else
        return false;
    return true;
}

// The point of a sharp convex corner: where the tangents at the previous
// (untrimmed) end and the current start meet, or fallback when they meet at
// no usable point.
DPT sharp_point(OFFSEG* p, OFFSEG* k, const Corner& c, DPT fallback) {
    p->ep = p->uep;
    DPT q;
    if (!tangent_cross_usable(c) || !oft_tangent_cross(p, k, &q)) q = fallback;
    return q;
}

// A line and an arc meeting at a corner, either way round: arc_cur tells
// whether the arc is the current record (the line came first) or the
// previous one.  The rules mirror each other: the line of the line record
// through its joined end is crossed with the arc's circle, and the line
// record's free end moves where a joint needs it.
int join_line_with_arc(OFFSEG* p, OFFSEG* k, bool arc_cur) {
    Corner c = corner_of(p, k);
    if (c.straight) {
        straight_join(p, k);
        return finish(p, k);
    }
    const OFFSEG* arc = arc_cur ? k : p;
    const DPT centre = arc->cp;
    const double radius = arc_cur ? cur_radius(k) : prev_radius(p);
    const DPT arc_end = arc_cur ? k->sp : p->ep;  // the arc's end at the corner
    LINE_EQ l;
    if (arc_cur)
        line_eq_dir(p->ep.x, p->ep.y, c.e.x, c.e.y, &l);
    else
        line_eq_dir(k->sp.x, k->sp.y, c.s.x, c.s.y, &l);
    auto arc_ok = [&](DPT x) { return arc_cur ? start_ok(k, x) : end_ok(p, x); };

    // Reflex and convex (an exact reversal is convex on the outside of the
    // arc): a corner arc, or the line run on by d and the arc's tangent
    // extended by d, joined by two lines.
    bool convex = c.reversal ? (arc->side + arc->kind == 4) : c.convex;
    if (c.reflex && convex) {
        if (oft_corner_arc) {
            oft_add_corner_arc(p, k);
        } else {
            DPT pe = oft_extend_end(p), ks = oft_extend_start(k);
            if (arc_cur) {
                p->ep = pe;
                k->jp1 = ks;
            } else {
                p->ep = p->uep;
                k->jp1 = pe;
                k->sp = ks;
            }
            k->jsp = p->ep;
            oft_set_state(k, OFT_JOINT_LINES2);
        }
        return finish(p, k);
    }
    if (!c.reflex && c.convex) {
        bool taken = false;
        DPT pt{};
        if (c.turn <= kTangentTurn) {
            // Nearly tangent: the line may meet the arc's circle.
            DPT a{}, b{};
            int n = line_circle_cross(l, centre, radius, &a, &b);
            if (n == 1) {
                if (arc_ok(a)) {
                    pt = a;
                    taken = true;
                }
            } else if (n == 2) {
                DPT first = a, second = b;
                // A previous arc takes no undecided pair.
                bool try_pts = order_by_angle(p, c, centre, arc_end, &first, &second) || arc_cur;
                if (try_pts && arc_ok(first)) {
                    pt = first;
                    taken = true;
                } else if (try_pts && (!arc_cur || arc_ok(second))) {
                    pt = second;
                    taken = true;
                }
            }
        }
        if (!settle_convex(p, k, taken, pt)) {
            // The line record's free end goes to where the tangents meet
            // (or d beyond the corner), and a line joins it to the arc.
            DPT q = sharp_point(p, k, c, arc_cur ? oft_extend_end(p) : oft_extend_start(k));
            if (arc_cur)
                p->ep = q;
            else
                k->sp = q;
            k->jsp = p->ep;
            oft_set_state(k, OFT_JOINT_LINE);
        }
        return finish(p, k);
    }
    // Concave corner (or a reflex one on the inside).  An arc offset to
    // nothing: a current one is dropped, a previous one cut.
    if (radius < kTinyRadius) {
        if (arc_cur) {
            oft_mark_dropped(k);
            return OFT_DEGENERATE;
        }
        oft_mark_cut(p);
        return p->state;
    }
    DPT a{}, b{};
    int n = line_circle_cross(l, centre, radius, &a, &b);
    if (n == 0) return oft_bridge(p, k);
    DPT pt = a;
    if (n == 2 && !(c.reversal && only_one_on_arc(arc->kind, arc->sp, arc->ep, a, b, &pt))) {
        if (arc_cur)
            pt = pick_line_end_on_arc(p, k, c, a, b);
        else
            pt = pick_for_prev_end(p, c, a, b, angle_about(centre, p->ep, a), angle_about(centre, p->ep, b),
                                   kAngleTie);
    }
    meet_at(p, k, pt);
    return finish(p, k);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records.

int oft_joint_kind(int state) {
    if (state >= 0) return state;
    if (state <= -OFT_CUT_BASE) return -state - OFT_CUT_BASE;
    if (state == OFT_DEGENERATE) return 0;
    return -state - 1;
}

int oft_make_seg(OFFSEG* r, int kind, DPT sp, DPT ep, DPT cp, int side, double dist) {
    *r = OFFSEG{};
    r->kind = static_cast<int16_t>(kind);
    r->state = 0;
    r->side = static_cast<int16_t>(side);
    r->dist = dist;
    r->src_sp = sp;
    r->src_ep = ep;
    r->cp = cp;
    int res;
    if (kind == OFT_LINE) {
        res = offset_line_ends(sp, ep, side, dist, &r->usp, &r->uep);
    } else {
        res = offset_arc_ends(kind, sp, ep, cp, side, dist, &r->usp, &r->uep);
        if (res == -1 || res == -2) {
            // The offset radius reaches or passes the centre: the offset of
            // the arc's points would run back beyond the centre, closer than
            // the distance to the arc itself.  No piece; the pieces on
            // either side meet as at a corner.
            res = 0;
            r->usp = r->uep = cp;
        }
    }
    if (r->kind == OFT_LINE) {
        unit_dir(sp, ep, &r->sdir);
        r->edir = r->sdir;
    } else if (res > 0) {
        arc_tangent(r->kind, sp, cp, &r->sdir);
        arc_tangent(r->kind, ep, cp, &r->edir);
    }
    r->sp = r->usp;
    r->ep = r->uep;
    return res;
}

void oft_set_state(OFFSEG* r, int state) {
    r->state = static_cast<int16_t>(state);
    if (oft_is_cut(state)) oft_note_cut(r);
}

void oft_mark_cut(OFFSEG* r) {
    if (r->state >= 0) oft_set_state(r, -(OFT_CUT_BASE + r->state));
}

void oft_unmark_cut(OFFSEG* r) {
    if (oft_is_cut(r->state)) oft_set_state(r, -r->state - OFT_CUT_BASE);
}

void oft_mark_dropped(OFFSEG* r) {
    if (r->state >= 0 || oft_is_cut(r->state)) oft_set_state(r, -(1 + oft_joint_kind(r->state)));
}

bool oft_approx_sweep(int type, DPT sp, DPT ep, DPT cp, double* out) {
    static_assert(oft_approx_sweep_err >= 2 * kApproxAngleErr);
    return approx_sweep(type, sp, ep, cp, out);
}

int oft_seg_valid(const OFFSEG* r) {
    if (r->kind == OFT_LINE) {
        int d = dot_sign(sub(r->ep, r->sp), sub(r->src_ep, r->src_sp));
        return d < 0 ? -1 : d;
    }
    // Sweeps worked out without atan2 settle it where they differ by more
    // than their errors from the slack; arc_sweep's own answer elsewhere.
    double sweep, src;
    if (approx_sweep(r->kind, r->sp, r->ep, r->cp, &sweep) && approx_sweep(r->kind, r->src_sp, r->src_ep, r->cp, &src)) {
        const double gap = sweep - (src + kSweepSlack);
        if (gap > 8 * kApproxAngleErr) return -1;
        if (gap < -8 * kApproxAngleErr) return 0;
    }
    sweep = arc_sweep(r->kind, r->sp, r->ep, r->cp);
    src = arc_sweep(r->kind, r->src_sp, r->src_ep, r->cp);
    return sweep > src + kSweepSlack ? -1 : 0;
}

DPT oft_extend_end(const OFFSEG* r) { return along(r->uep, r->edir, r->dist); }

DPT oft_extend_start(const OFFSEG* r) { return along(r->sp, r->sdir, -r->dist); }

int oft_line_cross(const OFFSEG* p, const OFFSEG* k, DPT* out) {
    LINE_EQ l1, l2;
    if (pt_dist(p->sp, p->ep) < GEOM_DEGEN_EPS || pt_dist(k->sp, k->ep) < GEOM_DEGEN_EPS) return 0;
    if (!line_eq(p->sp, p->ep, &l1) || !line_eq(k->sp, k->ep, &l2)) return 0;
    if (line_line_cross(l1, l2, out)) return 1;
    auto touches = [&](DPT q) { return pt_dist_sq(q, k->sp) < kSamePtSq || pt_dist_sq(q, k->ep) < kSamePtSq; };
    if (touches(p->sp)) {
        *out = p->sp;
        return 1;
    }
    if (touches(p->ep)) {
        *out = p->ep;
        return 1;
    }
    return 0;
}

int oft_tangent_cross(const OFFSEG* p, const OFFSEG* k, DPT* out) {
    LINE_EQ l1, l2;
    line_eq_dir(p->ep.x, p->ep.y, p->edir.x, p->edir.y, &l1);
    line_eq_dir(k->sp.x, k->sp.y, k->sdir.x, k->sdir.y, &l2);
    return line_line_cross(l1, l2, out);
}

void oft_add_corner_arc(OFFSEG* p, OFFSEG* k) {
    p->ep = p->uep;
    k->jsp = p->ep;
    k->jp1 = k->src_sp;
    oft_set_state(k, k->side + 1);
}

int oft_bridge(OFFSEG* p, OFFSEG* k) {
    oft_mark_cut(p);
    p->ep = p->uep;
    k->sp = k->usp;
    k->jsp = p->ep;
    oft_set_state(k, OFT_JOINT_LINE);
    k->bridged = 1;
    return OFT_BRIDGED;
}

// ---------------------------------------------------------------------------
// Joins.

int oft_join(OFFSEG* p, OFFSEG* k) {
    if (!p || !k || p->kind == OFT_START) return 0;
    int code = (p->kind == OFT_LINE ? 0 : 10) + (k->kind == OFT_LINE ? 0 : 1);
    switch (code) {
    case 0: return oft_join_line_line(p, k);
    case 1: return oft_join_line_arc(p, k);
    case 10: return oft_join_arc_line(p, k);
    default: return oft_join_arc_arc(p, k);
    }
}

int oft_join_line_line(OFFSEG* p, OFFSEG* k) {
    Corner c = corner_of(p, k);
    if (c.straight) {
        straight_join(p, k);
        return finish(p, k);
    }
    bool sharp = false;
    if ((c.reflex && c.convex) || c.reversal) {
        if (oft_corner_arc) {
            oft_add_corner_arc(p, k);
        } else if (c.turn >= kSquareTurn) {
            // Squared corner: both pieces run on by d and a line joins them.
            p->ep = oft_extend_end(p);
            k->jsp = p->ep;
            k->sp = oft_extend_start(k);
            oft_set_state(k, OFT_JOINT_LINE);
        } else {
            sharp = true;
        }
    } else if (!c.reflex && c.convex && oft_corner_arc && c.turn >= kCornerArcMinTurn) {
        oft_add_corner_arc(p, k);
    } else {
        sharp = true;
    }
    if (sharp) {
        DPT x;
        if (!oft_line_cross(p, k, &x) && !oft_tangent_cross(p, k, &x)) return oft_bridge(p, k);
        meet_at(p, k, x);
    }
    return finish(p, k);
}

int oft_join_line_arc(OFFSEG* p, OFFSEG* k) { return join_line_with_arc(p, k, true); }

int oft_join_arc_line(OFFSEG* p, OFFSEG* k) { return join_line_with_arc(p, k, false); }

int oft_join_arc_arc(OFFSEG* p, OFFSEG* k) {
    Corner c = corner_of(p, k);
    if (c.straight) {
        straight_join(p, k);
        return finish(p, k);
    }
    double r1 = prev_radius(p), r2 = cur_radius(k);
    bool reflex_convex;
    if (c.reversal || std::fabs(c.turn - GEOM_PI) <= kStraightTurn) {
        // Doubling back: which side is outside depends on the arc directions
        // and on which circle is the larger.
        int side = k->side;
        if (p->kind == OFT_ARC_CW && k->kind == OFT_ARC_CW)
            reflex_convex = side == 2;
        else if (p->kind == OFT_ARC_CCW && k->kind == OFT_ARC_CCW)
            reflex_convex = side == 1;
        else if (p->kind == OFT_ARC_CW)
            reflex_convex = (side == 1 && r1 >= r2) || (side == 2 && r1 <= r2);
        else
            reflex_convex = (side == 1 && r1 <= r2) || (side == 2 && r1 >= r2);
    } else {
        reflex_convex = c.reflex && c.convex;
    }
    if (reflex_convex) {
        if (oft_corner_arc) {
            oft_add_corner_arc(p, k);
        } else {
            p->ep = p->uep;
            k->jp1 = along(p->ep, c.e, p->dist);
            k->jp2 = along(k->sp, c.s, -k->dist);
            k->jsp = p->ep;
            oft_set_state(k, OFT_JOINT_LINES3);
        }
        return finish(p, k);
    }
    if (!c.reflex && c.convex) {
        bool taken = false;
        DPT pt{};
        if (c.turn <= kTangentTurn && r1 > kTinyRadius && r2 > kTinyRadius) {
            DPT a{}, b{};
            int n = circle_circle_cross(p->cp, r1, k->cp, r2, &a, &b);
            if (n == 1) {
                if (end_ok(p, a)) {
                    pt = a;
                    taken = true;
                }
            } else if (n == 2) {
                DPT first = a, second = b;
                order_by_angle(p, c, p->cp, p->ep, &first, &second);
                pt = end_ok(p, first) ? first : second;
                taken = true;
            }
        }
        if (!settle_convex(p, k, taken, pt)) {
            k->jp1 = sharp_point(p, k, c, along(k->sp, c.s, -k->dist));
            k->jsp = p->ep;
            oft_set_state(k, OFT_JOINT_LINES2);
        }
        return finish(p, k);
    }
    // Concave corner.
    bool prev_cut = false;
    if (r1 < kTinyRadius) {
        oft_mark_cut(p);
        prev_cut = true;
    }
    if (r2 < kTinyRadius) {
        oft_mark_dropped(k);
        return k->state;
    }
    if (prev_cut) return p->state;
    DPT a{}, b{};
    int n = circle_circle_cross(p->cp, r1, k->cp, r2, &a, &b);
    if (n == 0) return oft_bridge(p, k);
    DPT pt = a;
    if (n == 2 && !(c.reversal && only_one_on_arc(p->kind, p->sp, p->ep, a, b, &pt))) {
        double aa = angle_about(p->cp, p->ep, a), ab = angle_about(p->cp, p->ep, b);
        DPT first = a, second = b;
        if (ab < aa) std::swap(first, second);
        pt = end_ok(p, first) ? first : second;
    }
    meet_at(p, k, pt);
    return finish(p, k);
}

void oft_reversed_arc_fix(OFFSEG* p, OFFSEG* k) {
    OFFSEG buf;
    const OFFSEG* pp = p->num > 0 ? oft_lookup_seg(p->num - 1, &buf) : nullptr;
    if (pp && oft_is_piece(pp->kind) && pp->state >= 0 && on_arc(p->sp, p->kind, p->usp, p->ep) == 0) {
        // The end has moved back past the trimmed start: start the piece
        // untrimmed again and bridge the gap this leaves after the
        // predecessor.
        p->sp = p->usp;
        if (pt_dist_sq(pp->ep, p->sp) > kSamePtSq) {
            p->jsp = pp->ep;
            p->bridged = 1;
            oft_set_state(p, -(OFT_CUT_BASE + OFT_JOINT_LINE));
        } else {
            oft_set_state(p, -OFT_CUT_BASE);
        }
    }
    if (on_arc(p->ep, p->kind, p->sp, p->uep) == 0) {
        oft_bridge(p, k);
        if (pt_dist_sq(p->ep, k->sp) < kSamePtSq) oft_set_state(k, 0);
    }
}
