/*
 * Turns two snap hits into the end points of a line. resolve_line_ends sorts the pair by snap
 * kind: a plain end is kept and the other constructed from it by one_sided, while two pending ends
 * go to one of the line_ends functions. These copy the hit elements into Element records, compute
 * the candidate points on the full circles, drop those outside an arc's sweep and take the ones
 * nearest the cursor points. Tangents to two circles are reduced to tangents from a point to an
 * auxiliary circle, which common_tangent_pair shifts back to the real ones.
 */
#include "commands/lineends.h"

#include <cmath>
#include <utility>

#include "core/geom.h"
#include "core/pline_util.h"
#include "core/tangent.h"
#include "view/pointinput.h"

namespace {

// The hit's element as a stand-alone entity record, so that the tangent and
// perpendicular point functions of the core can read it.
struct Element {
    SNODE seg{};
    CNODE circ{};
    int type = 0;

    // Fills just the record that node() will return for this type. That pointer leads into this
    // object, so it is valid no longer than the Element itself.
    explicit Element(const HIT_PRIM& p) : type(p.type) {
        if (type == ET_CIRCLE) {
            circ.type = ET_CIRCLE;
            circ.cp = p.cp;
            circ.rad = p.rad;
        } else {
            seg.type = p.type;
            seg.sp = p.sp;
            seg.ep = p.ep;
            seg.cp = p.cp;
        }
    }
    const ENODE* node() const { return type == ET_CIRCLE ? static_cast<const ENODE*>(&circ) : &seg; }
    bool is_line() const { return type == ET_LINE; }
    bool is_arc() const { return type == ET_ARC_CW || type == ET_ARC_CCW; }
    bool is_curve() const { return is_arc() || type == ET_CIRCLE; }
    DPT centre() const { return type == ET_CIRCLE ? circ.cp : seg.cp; }
    // An arc stores no radius here, so it is measured from its start to its centre; a circle's
    // stored radius counts without its sign.
    double radius() const { return type == ET_CIRCLE ? std::fabs(circ.rad) : pt_dist(seg.sp, seg.cp); }
    // A point of the element's circle counts: within the sweep for an arc.
    bool holds(DPT p) const { return !is_arc() || on_arc(p, type, seg.sp, seg.ep) != 0; }
};

// 1 Perpend, 2 Tangent, 0 plain.
int hit_kind(const HIT_REC& h) {
    // Perpend wins when both bits are set.
    if (h.kind & SNAP_PERPEND) return 1;
    if (h.kind & SNAP_TANGENT) return 2;
    return 0;
}

// The points where the line through p and the element's centre meets it
// (arcs: within the sweep), the one nearest ref.
int perp_through(DPT p, const Element& e, DPT ref, DPT* out) {
    DPT pts[2];
    // A line through the centre meets the circle at two opposite points; for an arc one or both
    // may be missing, and with none left the result is 0.
    int n = e.is_arc() ? perp_points_arc(p, e.node(), pts) : perp_points_circle(p, e.centre(), e.radius(), pts);
    return nearest_point_of(ref, n, pts, out) > 0 ? 1 : 0;
}

// One hit constructed from the fixed point of the other.
int one_sided(HIT_REC* h, int kind, DPT other) {
    Element e(h->prim);
    DPT out;
    int ok = kind == 1 ? perp_point_on_segment(other.x, other.y, e.node(), h->cursor, &out)
                       : tangent_point_segment(other, e.node(), h->cursor, &out);
    // On failure the hit keeps its old point.
    if (!ok) return 0;
    h->pt = out;
    return 1;
}

}  // namespace

int line_ends_perp_perp(HIT_REC* h1, HIT_REC* h2) {
    Element e1(h1->prim), e2(h2->prim);
    // A perpendicular to two lines is either impossible or, if they are parallel, not fixed to one
    // place, so this pair fails.
    if (e1.is_line() && e2.is_line()) return 0;
    // A line perpendicular to a circle runs through its centre, so the foot of the centre on the
    // line is one end. With a line along y = 0 and a circle about (3, 5) of radius 2, the foot is
    // (3, 0) and the other end is (3, 3) or (3, 7), whichever is nearer the cursor.
    if ((e1.is_line() && e2.is_curve()) || (e1.is_curve() && e2.is_line())) {
        HIT_REC* lh = e1.is_line() ? h1 : h2;
        HIT_REC* ch = e1.is_line() ? h2 : h1;
        const Element& le = e1.is_line() ? e1 : e2;
        const Element& ce = e1.is_line() ? e2 : e1;
        DPT foot;
        if (!perp_foot_on_line(ce.centre(), le.seg.sp, le.seg.ep, &foot)) return 0;
        DPT end;
        if (!perp_through(foot, ce, ch->cursor, &end)) return 0;
        lh->pt = foot;
        ch->pt = end;
        return 1;
    }
    if (!e1.is_curve() || !e2.is_curve()) return 0;
    // Perpendicular to both curves means running through both centres. Both ends are found before
    // either hit is written, so a failure changes neither.
    DPT end2, end1;
    if (!perp_through(e1.centre(), e2, h2->cursor, &end2)) return 0;
    if (!perp_through(e2.centre(), e1, h1->cursor, &end1)) return 0;
    h1->pt = end1;
    h2->pt = end2;
    return 1;
}

int line_ends_perp_tangent(HIT_REC* perp, HIT_REC* tan) {
    Element p(perp->prim), t(tan->prim);
    if (!t.is_curve()) return 0;
    DPT pts[2];
    int n = 0;
    DPT tc = t.centre();
    double tr = t.radius();
    if (p.is_line()) {
        DPT dir;
        // The new line stands at right angles to p, so it touches the circle where the radius runs
        // parallel to p. With p along the x axis and a circle about (0, 5) of radius 2, the
        // candidates are (2, 5) and (-2, 5), with feet (2, 0) and (-2, 0). A line p without length
        // has no direction and fails.
        if (!unit_vec(p.seg.ep.x - p.seg.sp.x, p.seg.ep.y - p.seg.sp.y, &dir)) return 0;
        const DPT cand[2] = {{tc.x + tr * dir.x, tc.y + tr * dir.y}, {tc.x - tr * dir.x, tc.y - tr * dir.y}};
        for (DPT c : cand)
            if (t.holds(c)) pts[n++] = c;
        DPT tend, pend;
        if (nearest_point_of(tan->cursor, n, pts, &tend) <= 0) return 0;
        if (!perp_foot_on_line(tend, p.seg.sp, p.seg.ep, &pend)) return 0;
        perp->pt = pend;
        tan->pt = tend;
        return 1;
    }
    if (!p.is_curve()) return 0;
    // To be perpendicular to the curve p the line must pass through its centre, so the candidates
    // are the tangent points seen from pc. The perpendicular end is then derived from the chosen
    // tangent point, pc and the radius.
    DPT pc = p.centre();
    if (t.is_arc())
        n = tangent_points_arc(pc, t.node(), &pts[0], &pts[1]);
    else
        n = circle_tangent_pts(pc, tc, tr, &pts[0], &pts[1]);
    DPT tend, pend;
    if (nearest_point_of(tan->cursor, n, pts, &tend) <= 0) return 0;
    if (!pt_toward(tend, pc, p.radius(), &pend)) return 0;
    perp->pt = pend;
    tan->pt = tend;
    return 1;
}

// The auxiliary circle about c2 has radius r2 - r1 or r1 + r2, so the wanted point of circle 2
// lies r1 away from t on the line from c2. With r1 = 1 and r2 = 3, t is 2 or 4 from c2 and x1 is 3
// from it, which is 1 from t in both cases. Adding the same step x - t to c1 gives the parallel
// line's point on circle 1.
TANGENT_PAIR common_tangent_pair(DPT c1, double r1, DPT c2, double r2, DPT t) {
    // The line through c2 and t meets circle 2 at c2 +- r2 u.
    DPT u;
    unit_vec(t.x - c2.x, t.y - c2.y, &u);
    DPT x1{c2.x + r2 * u.x, c2.y + r2 * u.y};
    DPT x2{c2.x - r2 * u.x, c2.y - r2 * u.y};
    DPT x = std::fabs(pt_dist(x1, t) - r1) <= 1e-6 ? x1 : x2;
    (void)c1;
    return TANGENT_PAIR{{c1.x + (x.x - t.x), c1.y + (x.y - t.y)}, x};
}

int circle_common_tangents(DPT c1, double r1, DPT c2, double r2, TANGENT_PAIR* out) {
    if (std::fabs(r1) + std::fabs(r2) < 1e-6) return 0;
    // From here on r1 <= r2, so dr is not negative and circle 1 is the one shrunk to a point.
    if (r1 > r2) {
        std::swap(c1, c2);
        std::swap(r1, r2);
    }
    double d = pt_dist(c1, c2);
    double dr = r2 - r1;
    // With d equal to dr the circles touch from inside; that too counts as no tangent.
    if (d < 1e-8 || d <= dr) return 0;
    int n = 0;
    DPT t[2];
    // Outer tangents: taking r1 off both radii leaves the point c1 and a circle of radius dr,
    // whose tangents are parallel to the wanted ones. With nearly equal radii that circle vanishes
    // and has no usable tangent points, hence the separate branch.
    if (dr >= 1e-6) {
        int k = circle_tangent_pts(c1, c2, dr, &t[0], &t[1]);
        if (k <= 0) return 0;
        for (int i = 0; i < k; ++i) out[n++] = common_tangent_pair(c1, r1, c2, r2, t[i]);
    } else {
        // Equal radii: the ends of circle 2's diameter across the centre line.
        DPT u, nrm;
        unit_vec(c2.x - c1.x, c2.y - c1.y, &u);
        perp_vec(u.x, u.y, 1, &nrm);
        for (int s : {1, -1}) {
            DPT x{c2.x + s * r2 * nrm.x, c2.y + s * r2 * nrm.y};
            out[n++] = TANGENT_PAIR{{c1.x + (x.x - c2.x), c1.y + (x.y - c2.y)}, x};
        }
    }
    // Inner tangents cross between the circles and need a gap. With radii 1 and 3, a centre
    // distance of 5 gives four pairs, while 3 gives just the two outer ones.
    if (r1 + r2 < d) {
        int k = circle_tangent_pts(c1, c2, r1 + r2, &t[0], &t[1]);
        for (int i = 0; i < k && n < 4; ++i) out[n++] = common_tangent_pair(c1, r1, c2, r2, t[i]);
    }
    return n;
}

int pick_nearest_pair(DPT click1, DPT click2, int count, const TANGENT_PAIR* pairs, DPT* end1, DPT* end2) {
    if (count <= 0) return 0;
    int best = 0;
    double best_sum = 0.0;
    for (int i = 0; i < count; ++i) {
        double s = pt_dist(click1, pairs[i].a) + pt_dist(click2, pairs[i].b);
        if (i == 0 || s < best_sum) {
            best = i;
            best_sum = s;
        }
    }
    *end1 = pairs[best].a;
    *end2 = pairs[best].b;
    return 1;
}

int line_ends_tangent_tangent(HIT_REC* h1, HIT_REC* h2) {
    Element e1(h1->prim), e2(h2->prim);
    if (!e1.is_curve() || !e2.is_curve()) return 0;
    HIT_REC* a = h1;
    HIT_REC* b = h2;
    const Element* ea = &e1;
    const Element* eb = &e2;
    // Puts the smaller circle first, the order circle_common_tangents uses itself, so the pairs
    // come back in the order of ea and eb. The hits are swapped along with the elements, so the
    // results reach the right ones.
    if (eb->radius() < ea->radius()) {
        std::swap(a, b);
        std::swap(ea, eb);
    }
    DPT ca = ea->centre(), cb = eb->centre();
    double ra = ea->radius(), rb = eb->radius();
    TANGENT_PAIR all[4];
    int n = circle_common_tangents(ca, ra, cb, rb, all);
    // Each pair as (point on element a, point on element b), keeping those
    // that lie on arcs.
    auto belongs = [](const TANGENT_PAIR& p, DPT c, double r) {
        // Picks the point of the pair that lies on the given circle within 1e-4.
        return std::fabs(pt_dist(p.a, c) - r) > 1e-4 ? p.b : p.a;
    };
    TANGENT_PAIR kept[4];
    int k = 0;
    for (int i = 0; i < n; ++i) {
        DPT pa = belongs(all[i], ca, ra);
        DPT pb = belongs(all[i], cb, rb);
        // The pairs were made for full circles; one is dropped as soon as either point falls
        // outside its arc.
        if (!ea->holds(pa) || !eb->holds(pb)) continue;
        kept[k++] = TANGENT_PAIR{pa, pb};
    }
    DPT enda, endb;
    if (!pick_nearest_pair(a->cursor, b->cursor, k, kept, &enda, &endb)) return 0;
    a->pt = enda;
    b->pt = endb;
    return 1;
}

int resolve_line_ends(HIT_REC* first, HIT_REC* second) {
    int k1 = hit_kind(*first), k2 = hit_kind(*second);
    if (k1 == 0 && k2 == 0) return 1;
    if (k2 == 0) return one_sided(first, k1, second->pt);
    if (k1 == 0) return one_sided(second, k2, first->pt);
    // The constructions overwrite both points, but the exchange test below needs the clicked ones.
    DPT old1 = first->pt, old2 = second->pt;
    int ok;
    if (k1 == 1 && k2 == 1)
        ok = line_ends_perp_perp(first, second);
    else if (k1 == 1)
        ok = line_ends_perp_tangent(first, second);
    else if (k2 == 1)
        ok = line_ends_perp_tangent(second, first);
    else
        ok = line_ends_tangent_tangent(first, second);
    if (!ok) return 0;
    // Just the points change places; kinds and elements stay with their hits. With clicks at (0,
    // 0) and (10, 0) and a new first end at (9, 1), the squared distances are 2 to the second
    // click and 82 to the first, so the ends are swapped.
    if (pt_dist_sq(first->pt, old2) < pt_dist_sq(first->pt, old1)) std::swap(first->pt, second->pt);
    return 1;
}
