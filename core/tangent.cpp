// Tangent and perpendicular points of lines, arcs and circles.
#include "core/tangent.h"

#include "core/entity_ops.h"
#include <cmath>

#include "core/geom.h"
#include "core/pline_util.h"

namespace {

// A null node counts as no arc, so callers can make this one test before as_seg and need no null
// check of their own.
bool is_arc(const ENODE* e) { return e && (e->type == ET_ARC_CW || e->type == ET_ARC_CCW); }

}  // namespace

int nearest_point_of(DPT r, int n, const DPT* pts, DPT* out) {
    // An empty or negative count is handed back as it came, so callers can pass a solver's result
    // straight in and test the outcome with > 0.
    if (n < 1) return n;
    if (n == 1) {
        if (out) *out = pts[0];
        return 1;
    }
    double best = 1e30;
    for (int i = 0; i < n; ++i) {
        const double d = pt_dist(r, pts[i]);
        if (d < best) {
            best = d;
            if (out) *out = pts[i];
        }
    }
    return 1;
}

int perp_points_circle(DPT p, DPT c, double rad, DPT* pts) {
    // At the centre, p and c give the line no direction. The test is made per axis, so it covers a
    // small square around the centre.
    if (std::fabs(p.x - c.x) < GEOM_DEGEN_EPS && std::fabs(p.y - c.y) < GEOM_DEGEN_EPS) return 0;
    LINE_EQ l;
    if (!line_eq(p, c, &l)) return 0;
    // The line is infinite, so the far side of the circle is found too: p (5,0), centre (0,0) and
    // radius 2 give (2,0) and (-2,0).
    return line_circle_cross(l, c, rad, &pts[0], &pts[1]);
}

int perp_points_arc(DPT p, const ENODE* arc, DPT* pts) {
    if (!is_arc(arc)) return 0;
    const SNODE* a = as_seg(arc);
    const double r = pt_dist(a->sp, a->cp);
    if (r < GEOM_TANGENT_EPS) return 0;
    DPT cand[2];
    const int n = perp_points_circle(p, a->cp, r, cand);
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (on_arc(cand[i], arc->type, a->sp, a->ep) > 0) pts[kept++] = cand[i];
    return kept;
}

int tangent_points_arc(DPT p, const ENODE* arc, DPT* out1, DPT* out2) {
    if (!is_arc(arc)) return 0;
    const SNODE* a = as_seg(arc);
    const double r = pt_dist(a->sp, a->cp);
    if (r < GEOM_DEGEN_EPS) return 0;
    DPT cand[2];
    const int n = circle_tangent_pts(p, a->cp, r, &cand[0], &cand[1]);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (on_arc(cand[i], arc->type, a->sp, a->ep) <= 0) continue;
        // The slot follows the number kept, not the candidate's index: if only cand[1] lies on the
        // sweep, it goes to out1. A null output is skipped but its point still counts.
        DPT* dst = kept == 0 ? out1 : out2;
        if (dst) *dst = cand[i];
        ++kept;
    }
    return kept;
}

int perp_point_segment(DPT p, const ENODE* e, DPT r, DPT* out) {
    if (!e || !out) return 0;
    DPT pts[2];
    if (e->type == ET_CIRCLE) {
        const CNODE* c = as_circle(e);
        // The inner call fills pts before nearest_point_of reads it, since only the array's
        // address is passed.
        return nearest_point_of(r, perp_points_circle(p, c->cp, c->rad, pts), pts, out) > 0 ? 1 : 0;
    }
    // Lines and arcs; curves have no foot here.
    int found = 0;
    // The callbacks write found and out by reference. The arc one ignores its arguments because
    // perp_points_arc needs the whole node.
    auto sink = seg_sink([&](DPT sp, DPT ep) { found = perp_foot_on_line(p, sp, ep, out); },
                         [&](int, DPT, DPT, DPT) {
                             found = nearest_point_of(r, perp_points_arc(p, e, pts), pts, out) > 0 ? 1 : 0;
                         },
                         [](DPT, DPT, DPT) {}, [](DPT, DPT, DPT, DPT) {});
    trace_entity(e, sink);
    return found;
}

int tangent_point_segment(DPT p, const ENODE* e, DPT r, DPT* out) {
    if (!e || !out) return 0;
    DPT pts[2];
    int n = 0;
    switch (e->type) {
    case ET_ARC_CW:
    case ET_ARC_CCW:
        n = tangent_points_arc(p, e, &pts[0], &pts[1]);
        break;
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        n = circle_tangent_pts(p, c->cp, c->rad, &pts[0], &pts[1]);
        break;
    }
    default:
        return 0;
    }
    return nearest_point_of(r, n, pts, out) > 0 ? 1 : 0;
}

int tangent_point_segment_snap(DPT p, const ENODE* e, DPT r, DPT* out) { return tangent_point_segment(p, e, r, out); }
