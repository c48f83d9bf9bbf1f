// Preparing the boundaries of a region for the corner-lift carving: closed
// chains of straight segments with classified corners, started at a
// suitable corner.
#include <algorithm>
#include <cmath>

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "core/offsets.h"
#include "toolpath/cutcfg.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_sites.h"

double lift_max_depth = 0;
double lift_max_radius = 0;
double lift_tip_angle = 90;
int lift_overcut_on = 0;
double lift_overcut_height = 0;
int lift_twice = 0;
int lift_corners_on = 1;
int lift_clear_mode = 0;
double lift_seg_step = 1.0;
EHEAD lift_path_list = {0, nullptr, nullptr};
int (*lift_esc_poll)() = nullptr;

namespace {

void reset_lift_state() {
    lift_max_depth = 0;
    lift_max_radius = 0;
    lift_tip_angle = 90;
    lift_overcut_on = 0;
    lift_overcut_height = 0;
    lift_twice = 0;
    lift_corners_on = 1;
    lift_clear_mode = 0;
    lift_seg_step = 1.0;
    ehead_free(&lift_path_list);
    lift_esc_poll = nullptr;
    lift_bottoms_test_hook = nullptr;
    vc_last = VcReport{};
}
const bool registered_ = register_reset(&reset_lift_state);

constexpr double kDeg = GEOM_PI / 180.0;

double cross(DPT a, DPT b) { return a.x * b.y - a.y * b.x; }
double dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }
DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }

double turn_of(DPT a, DPT b, DPT c) {
    const DPT u = sub(b, a), v = sub(c, b);
    return std::atan2(cross(u, v), dot(u, v));
}

// Points of an arc from sp to ep about cp, sp left out: k + 1 equal steps
// with k = |sweep| / (step / radius), or more where a chord that long would
// stray farther than tol from the arc.  dev receives each chord's sagitta.
// outside: the pieces run outside the arc's circle instead, along its
// tangents at the ends of the steps, from sp to their crossings and on to
// ep, and touch the arc at those ends.
void cut_arc(int type, DPT sp, DPT ep, DPT cp, double step, double tol, std::vector<DPT>* pts,
             std::vector<uint8_t>* curve, std::vector<double>* dev, bool outside = false) {
    const double r = pt_dist(sp, cp);
    if (!(r > 1e-8) || pt_dist(ep, cp) <= 1e-6) return;
    const double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x), a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    double sweep = type == ET_ARC_CCW ? a1 - a0 : a0 - a1;
    while (sweep <= 1e-12) sweep += 2 * GEOM_PI;
    const double k = std::min(1e6, std::floor(sweep / (step / r)));
    // The widest angle whose chord keeps within tol: r (1 - cos(a / 2)) <= tol;
    // outside, r (1 / cos(a / 2) - 1) <= tol.
    const double widest = outside ? 2 * std::acos(std::clamp(r / (r + tol), 0.0, 1.0))
                                  : 2 * std::acos(std::clamp(1 - tol / r, 0.0, 1.0));
    const double by_tol = widest > 1e-9 ? std::ceil(sweep / widest - 1e-9) : 1e6;
    const int steps = static_cast<int>(std::max(k + 1, std::min(1e6, by_tol)));
    const double dir = type == ET_ARC_CCW ? 1.0 : -1.0;
    const double half = sweep / steps / 2;
    if (outside) {
        const double ro = r / std::cos(half), stray = ro - r;
        for (int i = 1; i <= steps + 1; ++i) {
            const double a = a0 + dir * sweep * (i - 0.5) / steps;
            pts->push_back(i > steps ? ep : DPT{cp.x + ro * std::cos(a), cp.y + ro * std::sin(a)});
            curve->push_back(1);
            dev->push_back(stray);
        }
        return;
    }
    const double sag = r * (1 - std::cos(half));
    for (int i = 1; i <= steps; ++i) {
        const double a = a0 + dir * sweep * i / steps;
        pts->push_back(i == steps ? ep : DPT{cp.x + r * std::cos(a), cp.y + r * std::sin(a)});
        curve->push_back(1);
        dev->push_back(sag);
    }
}

// A cubic curve cut into m pieces of equal parameter step, sp left out:
// m = floor(length / step) + 1 (at least 2), or more where a piece would
// stray farther than tol from its chord.  Between two parameters h apart
// the curve stays within h^2 / 8 max|p''| of the chord, and p'' is linear
// in the parameter, largest at an end.  dev receives that bound per piece.
void cut_cubic(DPT p0, DPT p3, DPT p1, DPT p2, double step, double tol, std::vector<DPT>* pts,
               std::vector<uint8_t>* curve, std::vector<double>* dev) {
    DPT q[5];
    bezier4_eval(4, p0, p3, p1, p2, q);
    double len = 0;
    for (int i = 0; i < 4; ++i) len += pt_dist(q[i], q[i + 1]);
    // Power basis: p(t) = a t^3 + b t^2 + c t + p0.
    const DPT c{3 * (p1.x - p0.x), 3 * (p1.y - p0.y)};
    const DPT b{3 * (p2.x - 2 * p1.x + p0.x), 3 * (p2.y - 2 * p1.y + p0.y)};
    const DPT a{p3.x - p0.x - c.x - b.x, p3.y - p0.y - c.y - b.y};
    const double bend = std::max(std::hypot(2 * b.x, 2 * b.y), std::hypot(6 * a.x + 2 * b.x, 6 * a.y + 2 * b.y));
    const double by_tol = tol > 0 ? std::ceil(std::sqrt(bend / (8 * tol)) - 1e-9) : 1e6;
    const int m = std::max({2, static_cast<int>(std::min(1e6, std::floor(len / step))) + 1,
                            static_cast<int>(std::min(1e6, by_tol))});
    const double bound = bend / (8.0 * m * m);
    for (int i = 1; i <= m; ++i) {
        const double t = static_cast<double>(i) / m;
        pts->push_back(i == m ? p3
                              : DPT{((a.x * t + b.x) * t + c.x) * t + p0.x, ((a.y * t + b.y) * t + c.y) * t + p0.y});
        curve->push_back(1);
        dev->push_back(bound);
    }
}

// Distance of p to the segment a-b.
double seg_dist(DPT p, DPT a, DPT b) {
    const DPT d = sub(b, a);
    const double l2 = dot(d, d);
    const double t = l2 > 0 ? std::clamp(dot(sub(p, a), d) / l2, 0.0, 1.0) : 0.0;
    return pt_dist(p, DPT{a.x + t * d.x, a.y + t * d.y});
}

// True when two segments of the closed chain cross each other (not at a
// shared end).
bool chain_crosses(const std::vector<DPT>& pts) {
    const int n = static_cast<int>(pts.size());
    vc::Region rg;
    for (int i = 0; i < n; ++i) {
        vc::Seg s{};
        s.a = pts[i];
        s.b = pts[(i + 1) % n];
        s.first = 0;
        s.count = n;
        rg.seg.push_back(s);
    }
    vc::SegIndex ix;
    ix.build(rg);
    std::vector<int> near;
    auto orient = [](DPT a, DPT b, DPT c) { return cross(sub(b, a), sub(c, a)); };
    for (int i = 0; i < n; ++i) {
        const DPT a = rg.seg[i].a, b = rg.seg[i].b;
        const double box[4] = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        near.clear();
        ix.in_box(box, &near);
        for (int j : near) {
            if (j <= i || j == (i + 1) % n || i == (j + 1) % n) continue;
            const DPT c = rg.seg[j].a, d = rg.seg[j].b;
            const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
            if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) return true;
        }
    }
    return false;
}

}  // namespace

double depth_of_radius(double r) { return z_work_plane - r / std::tan(lift_tip_angle * GEOM_PI / 360.0); }
double radius_of_depth(double z) { return std::tan(lift_tip_angle * GEOM_PI / 360.0) * (z_work_plane - z); }

double lift_chord_tol() { return 0.9 * (work_in_inch ? LIFT_RESOLUTION_MM / 25.4 : LIFT_RESOLUTION_MM); }

int classify_turn(double a) {
    if (a >= 0.6981317007977318) return CORNER_SHARP;
    if (a > -1e-8) return a > 0.03490658503988659 ? CORNER_CONVEX : CORNER_STRAIGHT;
    return CORNER_CONCAVE;
}

double lift_step_of(const CONTOUR* c, bool material) {
    const double inch = 25.4;
    if (!c || !c->source || c->source->type != ET_PLINE) return work_in_inch ? 1.0 / inch : 1.0;
    double s = 0.05 * ((c->max_x - c->min_x) + (c->max_y - c->min_y));
    s = std::min(s, 0.01 * pline_length(c->source));
    s = std::max(s, 0.01);
    if (!material) s *= 2;
    if (work_in_inch) s *= inch;
    if (s > 1) s = std::sqrt(std::sqrt(s));
    if (work_in_inch) s /= inch;
    return s;
}

int choose_chain_start(const VcChain& ch, double R) {
    const int n = static_cast<int>(ch.pt.size());
    if (n < 3 || !(R > 1e-6)) return 0;
    auto len = [&](int i) { return ch.curve[i] ? 0.0 : pt_dist(ch.pt[i], ch.pt[(i + 1) % n]); };
    for (int c : {CORNER_SHARP, CORNER_CONVEX})
        for (int k = 3; k >= 1; --k)
            for (int i = 0; i < n; ++i)
                if (ch.cls[i] == c && len(i) >= k * R && len((i + n - 1) % n) >= k * R) return i;
    for (int pass = 0; pass < 2; ++pass) {
        int best = -1;
        double sum = -1;
        for (int i = 0; i < n; ++i) {
            if (pass == 0 ? ch.cls[i] != CORNER_SHARP : ch.cls[i] == CORNER_CONCAVE) continue;
            const double s = len(i) + len((i + n - 1) % n);
            if (s > sum) {
                sum = s;
                best = i;
            }
        }
        if (best >= 0) return best;
    }
    return 0;
}

namespace {

// build_chain with the chord tolerance for arcs and curves and the budget
// left for merging joints (less than the tolerance when the shape's lines
// are already chords of an outline).
bool build_chain_within(const ENODE* shape, bool material, double step, double R, double chord_tol,
                        double merge_tol, VcChain* out) {
    if (!shape || !(step > 1e-9)) return false;
    std::vector<DPT> pts;
    std::vector<uint8_t> curve;  // curve[i]: the piece ending at pts[i + 1]
    std::vector<double> dev;     // dev[i]: how far the outline strays from that piece
    // With the corner lifts off only the flat bottoms are wanted, as the
    // walls' offset: the pieces of an arc bulging into the region run
    // outside it, on the region's side, so that no bottom comes nearer the
    // walls than the maximum radius.  Which side the region lies on is
    // known from the chords' turn.
    const bool region_side = !lift_corners_on;
    bool region_left = true;  // the region lies on the left of the shape's own run
    if (region_side && shape->type == ET_PLINE) {
        std::vector<DPT> p0;
        std::vector<uint8_t> c0;
        std::vector<double> d0;
        p0.push_back(as_pline(shape)->sp);
        auto sink0 = seg_sink([&](DPT, DPT ep) { p0.push_back(ep); },
                              [&](int type, DPT sp, DPT ep, DPT cp) {
                                  if (pt_dist(sp, cp) > 1e-8) cut_arc(type, sp, ep, cp, step, chord_tol, &p0, &c0, &d0);
                              },
                              [&](DPT sp, DPT ep, DPT cp) {
                                  DPT c1, c2;
                                  bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
                                  cut_cubic(sp, ep, c1, c2, step, chord_tol, &p0, &c0, &d0);
                              },
                              [&](DPT sp, DPT ep, DPT cp, DPT cp2) { cut_cubic(sp, ep, cp, cp2, step, chord_tol, &p0, &c0, &d0); });
        for (const ENODE* e = as_pline(shape)->segs.first; e; e = e->next) {
            entity_ops(e->type).trace(e, p0.back(), sink0);
            if (e == as_pline(shape)->segs.last) break;
        }
        double area = 0;
        for (size_t k = 0; k < p0.size(); ++k) area += cross(p0[k], p0[(k + 1) % p0.size()]);
        region_left = (area > 0) == material;
    }
    if (shape->type == ET_CIRCLE) {
        const CNODE* c = as_circle(shape);
        const DPT a{c->cp.x + c->rad, c->cp.y}, b{c->cp.x - c->rad, c->cp.y};
        pts.push_back(a);
        // A hole's circle bulges into the region round it.
        const bool outside = region_side && !material;
        cut_arc(ET_ARC_CCW, a, b, c->cp, step, chord_tol, &pts, &curve, &dev, outside);
        cut_arc(ET_ARC_CCW, b, a, c->cp, step, chord_tol, &pts, &curve, &dev, outside);
    } else if (shape->type == ET_PLINE) {
        const PNODE* p = as_pline(shape);
        pts.push_back(p->sp);
        // The walls' offset is made of the arcs a curve is fitted with: its
        // pieces follow those arcs, each on the region's side.
        auto curve_as_arcs = [&](DPT sp, DPT ep, DPT c1, DPT c2) {
            EHEAD arcs;
            ehead_init(&arcs);
            bezier4_to_arcs(&arcs, sp, c1, c2, ep);
            for (const ENODE* g = arcs.first; g; g = g->next) {
                const SNODE* q = as_seg(g);
                if ((g->type == ET_ARC_CW || g->type == ET_ARC_CCW) && pt_dist(q->sp, q->cp) > 1e-8) {
                    cut_arc(g->type, q->sp, q->ep, q->cp, step, chord_tol, &pts, &curve, &dev,
                            (g->type == ET_ARC_CCW) != region_left);
                } else {
                    pts.push_back(q->ep);
                    curve.push_back(1);
                    dev.push_back(0);
                }
            }
            if (arcs.no == 0) {
                pts.push_back(ep);
                curve.push_back(1);
                dev.push_back(0);
            }
            ehead_free(&arcs);
        };
        // Each segment from where the points so far end: a line by its end,
        // an arc (not of a zero radius) and a curve by their cut pieces.
        auto sink = seg_sink(
            [&](DPT, DPT ep) {
                pts.push_back(ep);
                curve.push_back(0);
                dev.push_back(0);
            },
            [&](int type, DPT sp, DPT ep, DPT cp) {
                if (pt_dist(sp, cp) <= 1e-8) return;
                // An arc whose centre lies off the region's side bulges into it.
                const bool outside = region_side && (type == ET_ARC_CCW) != region_left;
                cut_arc(type, sp, ep, cp, step, chord_tol, &pts, &curve, &dev, outside);
            },
            [&](DPT sp, DPT ep, DPT cp) {
                DPT c1, c2;
                bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
                if (region_side)
                    curve_as_arcs(sp, ep, c1, c2);
                else
                    cut_cubic(sp, ep, c1, c2, step, chord_tol, &pts, &curve, &dev);
            },
            [&](DPT sp, DPT ep, DPT cp, DPT cp2) {
                if (region_side)
                    curve_as_arcs(sp, ep, cp, cp2);
                else
                    cut_cubic(sp, ep, cp, cp2, step, chord_tol, &pts, &curve, &dev);
            });
        for (const ENODE* e = p->segs.first; e; e = e->next) {
            entity_ops(e->type).trace(e, pts.back(), sink);
            if (e == p->segs.last) break;
        }
    } else {
        return false;
    }
    // A closed chain: the last point returns to the first.
    if (pts.size() > 1 && pt_dist(pts.front(), pts.back()) <= 1e-6) {
        pts.pop_back();
    } else if (pts.size() > 1) {
        curve.push_back(0);  // the closing line
        dev.push_back(0);
    }
    const int n0 = static_cast<int>(pts.size());
    if (n0 < 3) return false;
    curve.resize(n0, 0);
    dev.resize(n0, 0);
    // An outline that crosses itself is split at its crossings; the ring
    // with the most segments is carved.
    if (shape->type == ET_PLINE && chain_crosses(pts)) {
        PNODE* pl = new_pline_at(nullptr, pts[0]);
        if (!pl) return false;
        for (int i = 1; i <= n0; ++i) CREAT_SET_PLINE(pl, pts[i % n0]);
        EHEAD rings = {0, nullptr, nullptr};
        clean_offset_outline(&rings, pl);
        const ENODE* best = nullptr;
        for (const ENODE* e = rings.first; e; e = e->next)
            if (e->type == ET_PLINE && (!best || as_pline(e)->segs.no > as_pline(best)->segs.no)) best = e;
        const int count = rings.no;
        bool ok = false;
        // The ring's lines are chords already straying by up to the
        // largest stray: merging its joints may only use what is left.
        const double used = *std::max_element(dev.begin(), dev.end());
        if (best && count > 1)
            ok = build_chain_within(best, material, step, R, chord_tol, std::max(0.0, merge_tol - used), out);
        ehead_free(&rings);
        if (count > 1 || !best) return ok;
    }

    // Joints are removed on a ring of point indices: a point goes when its
    // segments are collinear (within the angle that shorter segments
    // widen, and only while the merged segment keeps within tol of the
    // outline), reverse, or one of them has no length; its neighbours are
    // looked at again.  The outline a merged segment stands for strays from
    // it by at most the larger stray of the two pieces plus the dropped
    // point's distance to it.
    std::vector<int> nx(n0), pv(n0);
    std::vector<uint8_t> alive(n0, 1), queued(n0, 1);
    for (int i = 0; i < n0; ++i) {
        nx[i] = (i + 1) % n0;
        pv[i] = (i + n0 - 1) % n0;
    }
    std::vector<int> work(n0);
    for (int i = 0; i < n0; ++i) work[i] = n0 - 1 - i;
    int count = n0;
    while (!work.empty() && count >= 3) {
        const int b = work.back();
        work.pop_back();
        queued[b] = 0;
        if (!alive[b]) continue;
        const int a = pv[b], c = nx[b];
        const double la = pt_dist(pts[a], pts[b]), lb = pt_dist(pts[b], pts[c]);
        const double stray = std::max(dev[a], dev[b]) + seg_dist(pts[b], pts[a], pts[c]);
        bool drop = la <= 1e-6 || lb <= 1e-6;
        if (!drop) {
            const double t = std::fabs(turn_of(pts[a], pts[b], pts[c]));
            const double m = std::min(la, lb);
            double tol = 0.1 * kDeg;
            if (m < R / 8)
                tol = 5 * kDeg;
            else if (m < R / 4)
                tol = 3 * kDeg;
            else if (m < R / 2)
                tol = 2 * kDeg;
            drop = (t <= tol && stray <= merge_tol) || t >= GEOM_PI - 0.001;
        }
        if (!drop) continue;
        alive[b] = 0;
        --count;
        nx[a] = c;
        pv[c] = a;
        curve[a] = curve[a] && curve[b];
        dev[a] = stray;
        for (int k : {a, c})
            if (!queued[k]) {
                queued[k] = 1;
                work.push_back(k);
            }
    }
    if (count < 3) return false;
    VcChain ch;
    ch.material = material;
    int start = 0;
    while (!alive[start]) ++start;
    int i = start;
    do {
        ch.pt.push_back(pts[i]);
        ch.curve.push_back(curve[i]);
        i = nx[i];
    } while (i != start);
    const int n = static_cast<int>(ch.pt.size());
    // Material on the left: an outer contour counter-clockwise, an island
    // clockwise.
    double area = 0;
    for (int k = 0; k < n; ++k) area += cross(ch.pt[k], ch.pt[(k + 1) % n]);
    if ((area > 0) != material) {
        std::reverse(ch.pt.begin(), ch.pt.end());
        // Segment k now runs where segment n - 2 - k ran (backwards).
        std::vector<uint8_t> cv(n);
        for (int k = 0; k < n; ++k) cv[k] = ch.curve[(2 * n - 2 - k) % n];
        ch.curve = cv;
    }
    ch.cls.resize(n);
    for (int k = 0; k < n; ++k) ch.cls[k] = static_cast<uint8_t>(classify_turn(turn_of(ch.pt[(k + n - 1) % n], ch.pt[k], ch.pt[(k + 1) % n])));
    const int s = choose_chain_start(ch, R);
    std::rotate(ch.pt.begin(), ch.pt.begin() + s, ch.pt.end());
    std::rotate(ch.cls.begin(), ch.cls.begin() + s, ch.cls.end());
    std::rotate(ch.curve.begin(), ch.curve.begin() + s, ch.curve.end());
    *out = std::move(ch);
    return true;
}

}  // namespace

bool build_chain(const ENODE* shape, bool material, double step, double R, VcChain* out) {
    return build_chain_within(shape, material, step, R, lift_chord_tol(), lift_chord_tol(), out);
}

// --- outlines that touch -------------------------------------------------------------

namespace {

// Where a chain is split: on segment seg at t (0 at its start), at the
// shared point id.
struct ChainCut {
    int seg;
    double t;
    int id;
};

// A stretch of a chain between two cuts: its points (the cuts' points at
// its ends) and whether each of its segments comes from a curve.
struct Stretch {
    int chain;
    int from, to;  // cut point ids
    std::vector<DPT> pt;
    std::vector<uint8_t> curve;  // one per segment
    bool kept = false;
    bool used = false;
};

double seg_dist(DPT p, DPT a, DPT b, double* t) {
    const DPT d = sub(b, a);
    const double l2 = dot(d, d);
    double s = l2 > 0 ? dot(sub(p, a), d) / l2 : 0;
    s = std::clamp(s, 0.0, 1.0);
    *t = s;
    return pt_dist(p, DPT{a.x + s * d.x, a.y + s * d.y});
}

// Whether p lies inside the closed chain (even-odd).
bool chain_holds(const VcChain& ch, DPT p) {
    bool in = false;
    const size_t n = ch.pt.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const DPT a = ch.pt[j], b = ch.pt[i];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x)) in = !in;
    }
    return in;
}

// The signed area a chain encloses, its points taken from ref (far from the
// origin, a point of the drawing keeps the digits of the shape's own size),
// and into mag, where given, the sum of its triangles' sizes (a bound on
// the area's rounding, times the precision).
double chain_area(const std::vector<DPT>& pt, DPT ref = DPT{0, 0}, double* mag = nullptr) {
    double a = 0, m = 0;
    for (size_t k = 0; k < pt.size(); ++k) {
        const double t = cross(sub(pt[k], ref), sub(pt[(k + 1) % pt.size()], ref));
        a += t;
        m += std::fabs(t);
    }
    if (mag) *mag = 0.5 * m;
    return 0.5 * a;
}

}  // namespace

bool join_touching_chains(std::vector<VcChain>* chains, double R) {
    std::vector<VcChain>& ch = *chains;
    const int nc = static_cast<int>(ch.size());
    if (nc < 2) return false;
    // Every segment with its box, swept along x for pairs of different
    // chains whose boxes meet.
    struct SegRef {
        double x0, x1, y0, y1;
        int chain, seg;
    };
    std::vector<SegRef> segs;
    double scale = 0;
    for (int c = 0; c < nc; ++c) {
        const int n = static_cast<int>(ch[c].pt.size());
        for (int i = 0; i < n; ++i) {
            const DPT a = ch[c].pt[i], b = ch[c].pt[(i + 1) % n];
            segs.push_back({std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), c, i});
            scale = std::max({scale, std::fabs(a.x), std::fabs(a.y)});
        }
    }
    // Outlines nearer each other than this touch: well past the rounding
    // of the chains' points, far below anything a tool carves.  The walk
    // tells nothing apart that lies within a hundredth of the resolution
    // (its circles and feet are matched to 1e-6 and 1e-7 of their size):
    // two outlines 1e-7 to 1e-5 apart along a stretch left it a sliver it
    // took for material on both sides, and it carved at full depth across
    // the hole or off the plate beside it.
    const double eps = std::max(1e-9 * (1 + scale), 0.01 * lift_chord_tol());
    std::sort(segs.begin(), segs.end(), [](const SegRef& a, const SegRef& b) { return a.x0 < b.x0; });
    std::vector<std::vector<ChainCut>> cuts(static_cast<size_t>(nc));
    std::vector<DPT> points;
    auto point_id = [&](DPT p) {
        for (size_t k = 0; k < points.size(); ++k)
            if (pt_dist(points[k], p) <= 4 * eps) return static_cast<int>(k);
        points.push_back(p);
        return static_cast<int>(points.size()) - 1;
    };
    auto add_cut = [&](int c, int s, double t, int id) {
        const int n = static_cast<int>(ch[c].pt.size());
        if (t >= 1) {
            s = (s + 1) % n;
            t = 0;
        }
        cuts[static_cast<size_t>(c)].push_back({s, std::max(0.0, t), id});
    };
    for (size_t i = 0; i < segs.size(); ++i) {
        const SegRef& A = segs[i];
        for (size_t j = i + 1; j < segs.size() && segs[j].x0 <= A.x1 + eps; ++j) {
            const SegRef& B = segs[j];
            if (B.chain == A.chain || B.y0 > A.y1 + eps || B.y1 < A.y0 - eps) continue;
            const VcChain& ca = ch[A.chain];
            const VcChain& cb = ch[B.chain];
            const DPT a0 = ca.pt[A.seg], a1 = ca.pt[(A.seg + 1) % ca.pt.size()];
            const DPT b0 = cb.pt[B.seg], b1 = cb.pt[(B.seg + 1) % cb.pt.size()];
            bool touched = false;
            // An end of one on the other.
            const DPT ends[4] = {a0, a1, b0, b1};
            for (int e = 0; e < 4; ++e) {
                const bool of_a = e < 2;
                double t = 0;
                const double d = of_a ? seg_dist(ends[e], b0, b1, &t) : seg_dist(ends[e], a0, a1, &t);
                if (d > eps) continue;
                touched = true;
                const int id = point_id(ends[e]);
                if (of_a) {
                    add_cut(A.chain, A.seg, e == 0 ? 0.0 : 1.0, id);
                    add_cut(B.chain, B.seg, t, id);
                } else {
                    add_cut(B.chain, B.seg, e == 2 ? 0.0 : 1.0, id);
                    add_cut(A.chain, A.seg, t, id);
                }
            }
            if (touched) continue;
            // A crossing inside both.
            const DPT da = sub(a1, a0), db = sub(b1, b0);
            const double den = cross(da, db);
            if (den == 0) continue;
            const double s1 = cross(da, sub(b0, a0)), s2 = cross(da, sub(b1, a0));
            const double s3 = cross(db, sub(a0, b0)), s4 = cross(db, sub(a1, b0));
            if ((s1 > 0) == (s2 > 0) || (s3 > 0) == (s4 > 0) || s1 == 0 || s2 == 0 || s3 == 0 || s4 == 0) continue;
            const double ta = cross(sub(b0, a0), db) / den, tb = cross(sub(b0, a0), da) / den;
            if (!(ta > 0 && ta < 1 && tb > 0 && tb < 1)) continue;
            const int id = point_id(DPT{a0.x + ta * da.x, a0.y + ta * da.y});
            add_cut(A.chain, A.seg, ta, id);
            add_cut(B.chain, B.seg, tb, id);
        }
    }
    bool any = false;
    for (const auto& k : cuts) any = any || !k.empty();
    if (!any) return false;

    // Each chain with cuts into stretches from cut to cut; a chain without
    // cuts stays whole.
    std::vector<Stretch> st;
    std::vector<int> whole;
    for (int c = 0; c < nc; ++c) {
        std::vector<ChainCut>& k = cuts[static_cast<size_t>(c)];
        if (k.empty()) {
            whole.push_back(c);
            continue;
        }
        std::sort(k.begin(), k.end(), [](const ChainCut& a, const ChainCut& b) { return a.seg != b.seg ? a.seg < b.seg : a.t < b.t; });
        // One cut for each point where it lies twice (found from both sides),
        // at the chain's own vertex where one of them lies there: the other
        // outline's vertex a hair off it projects onto the segments on
        // either side, at the end of the one before, and a cut kept there
        // ended the stretch at that vertex instead of its own (a hole's
        // outline standing for an island 1e-7 inside it ran through the
        // island's vertices, 1e-7 further in, its chords sagging 3.8e-8
        // past the chord tolerance from the hole's wall).
        std::vector<ChainCut> u;
        for (const ChainCut& x : k) {
            if (u.empty() || u.back().id != x.id)
                u.push_back(x);
            else if (x.t == 0 && u.back().t != 0)
                u.back() = x;
        }
        if (u.size() > 1 && u.front().id == u.back().id) {
            if (u.back().t == 0 && u.front().t != 0) u.front() = u.back();
            u.pop_back();
        }
        const VcChain& h = ch[c];
        const int n = static_cast<int>(h.pt.size());
        for (size_t m = 0; m < u.size(); ++m) {
            const ChainCut& a = u[m];
            const ChainCut& b = u[(m + 1) % u.size()];
            Stretch s;
            s.chain = c;
            s.from = a.id;
            s.to = b.id;
            // A cut at the chain's own vertex starts (or ends) the stretch
            // there rather than at the shared point, which may be another
            // outline's vertex a hair off: a stretch standing for two
            // runs along its own outline.
            s.pt.push_back(a.t == 0 ? h.pt[static_cast<size_t>(a.seg)] : points[static_cast<size_t>(a.id)]);
            // The chain's vertices after a's point and up to b's.
            int k = (b.seg - a.seg + n) % n;
            if (k == 0 && (u.size() == 1 || m + 1 == u.size())) k = n;
            for (int i = 1; i <= k; ++i) {
                s.curve.push_back(h.curve[static_cast<size_t>((a.seg + i - 1) % n)]);
                s.pt.push_back(h.pt[static_cast<size_t>((a.seg + i) % n)]);
            }
            if (b.t != 0 || k == 0) {
                s.curve.push_back(h.curve[static_cast<size_t>(b.seg)]);
                s.pt.push_back(b.t == 0 ? h.pt[static_cast<size_t>(b.seg)] : points[static_cast<size_t>(b.id)]);
            }
            // Points of no distance from the one before go, and so do the
            // chain's own vertices within the touch of the stretch's ends:
            // where two outlines a hair apart touch at every vertex, the
            // shared point may be the other outline's vertex, and the
            // chain's own beside it left a jog a hair long across the
            // stretch, a sharp corner at every vertex for the walk to lift
            // the tool out of (and off the plate).
            std::vector<DPT> p2;
            std::vector<uint8_t> c2;
            const DPT s0 = s.pt.front(), s1 = s.pt.back();
            for (size_t q = 0; q < s.pt.size(); ++q) {
                const bool inner = q > 0 && q + 1 < s.pt.size();
                if (inner && (pt_dist(s.pt[q], s0) <= 4 * eps || pt_dist(s.pt[q], s1) <= 4 * eps)) continue;
                if (!p2.empty() && pt_dist(p2.back(), s.pt[q]) <= 1e-12 * (1 + scale)) {
                    if (q == s.pt.size() - 1) p2.back() = s.pt[q];
                    continue;
                }
                if (!p2.empty()) c2.push_back(s.curve[q - 1]);
                p2.push_back(s.pt[q]);
            }
            s.pt = std::move(p2);
            s.curve = std::move(c2);
            if (s.pt.size() < 2) continue;
            st.push_back(std::move(s));
        }
    }
    // A stretch bounds the region where it lies on the material's side of
    // every other chain (inside the outer one, outside the holes).  One
    // running along another chain's stretch bounds no material when the two
    // run against each other (a hole lying along the rim or another hole);
    // running the same way, the one lying deeper in the material stands for
    // both: the region lies outside both holes and inside both outer
    // outlines, so it is the larger hole or the smaller outer outline, the
    // one of the smaller signed area (the first of them where the two are
    // one outline drawn twice).  The areas are taken from the first chain's
    // start, so that far from the origin they keep their digits.
    std::vector<double> area(static_cast<size_t>(nc)), area_mag(static_cast<size_t>(nc));
    const DPT ref = ch[0].pt[0];
    for (int c = 0; c < nc; ++c)
        area[static_cast<size_t>(c)] = chain_area(ch[c].pt, ref, &area_mag[static_cast<size_t>(c)]);
    auto deeper = [&](int a, int b) {
        const double d = area[static_cast<size_t>(a)] - area[static_cast<size_t>(b)];
        if (std::fabs(d) > 1e-13 * (area_mag[static_cast<size_t>(a)] + area_mag[static_cast<size_t>(b)])) return d < 0;
        return a < b;
    };
    for (Stretch& s : st) {
        size_t best = 0;
        double bl = -1;
        for (size_t q = 0; q + 1 < s.pt.size(); ++q) {
            const double l = pt_dist(s.pt[q], s.pt[q + 1]);
            if (l > bl) {
                bl = l;
                best = q;
            }
        }
        const DPT a = s.pt[best], b = s.pt[best + 1];
        const DPT m{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
        const DPT dir = sub(b, a);
        bool keep = true;
        for (int c = 0; keep && c < nc; ++c) {
            if (c == s.chain) continue;
            const VcChain& h = ch[c];
            const int n = static_cast<int>(h.pt.size());
            double nearest = 1e300;
            int at = -1;
            for (int i = 0; i < n; ++i) {
                double t = 0;
                const double d = seg_dist(m, h.pt[i], h.pt[(i + 1) % n], &t);
                if (d < nearest) {
                    nearest = d;
                    at = i;
                }
            }
            if (nearest <= 4 * eps) {
                const DPT o = sub(h.pt[(at + 1) % n], h.pt[at]);
                keep = dot(dir, o) > 0 && deeper(s.chain, c);
                continue;
            }
            keep = chain_holds(h, m) == (area[static_cast<size_t>(c)] > 0);
        }
        s.kept = keep;
    }
    // The stretches kept, linked into loops at their cut points: where
    // several leave a point, the one turning least to the left of the way
    // back keeps the material on the left (touching loops stay apart).
    std::vector<std::vector<int>> leaving(points.size());
    for (size_t i = 0; i < st.size(); ++i)
        if (st[i].kept) leaving[static_cast<size_t>(st[i].from)].push_back(static_cast<int>(i));
    auto angle = [](DPT v) {
        double a = std::atan2(v.y, v.x);
        return a < 0 ? a + GEOM_2PI : a;
    };
    std::vector<VcChain> loops;
    for (size_t i0 = 0; i0 < st.size(); ++i0) {
        if (!st[i0].kept || st[i0].used) continue;
        VcChain lp;
        int cur = static_cast<int>(i0);
        bool closed = false;
        for (int guard = 0; guard <= static_cast<int>(st.size()); ++guard) {
            Stretch& s = st[static_cast<size_t>(cur)];
            s.used = true;
            for (size_t q = 0; q + 1 < s.pt.size(); ++q) {
                lp.pt.push_back(s.pt[q]);
                lp.curve.push_back(s.curve[q]);
            }
            const std::vector<int>& out = leaving[static_cast<size_t>(s.to)];
            const DPT back = sub(s.pt[s.pt.size() - 2], s.pt.back());
            int next = -1;
            double least = 1e300;
            for (int o : out) {
                const Stretch& t = st[static_cast<size_t>(o)];
                if (t.used && o != static_cast<int>(i0)) continue;
                double cw = angle(back) - angle(sub(t.pt[1], t.pt[0]));
                if (cw <= 0) cw += GEOM_2PI;
                if (cw < least) {
                    least = cw;
                    next = o;
                }
            }
            if (next < 0) break;
            if (next == static_cast<int>(i0)) {
                closed = true;
                break;
            }
            cur = next;
        }
        // A loop that does not come round leaves the chains as they were.
        if (!closed) return false;
        if (lp.pt.size() >= 3) loops.push_back(std::move(lp));
    }
    for (int c : whole) loops.push_back(ch[static_cast<size_t>(c)]);
    if (loops.empty()) return false;
    // Classes and starts anew; the loop of the largest area that bounds
    // material from inside first.
    for (VcChain& lp : loops) {
        if (!lp.cls.empty()) continue;
        const int n = static_cast<int>(lp.pt.size());
        lp.material = chain_area(lp.pt) > 0;
        lp.cls.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            lp.cls[static_cast<size_t>(k)] = static_cast<uint8_t>(classify_turn(turn_of(lp.pt[(k + n - 1) % n], lp.pt[k], lp.pt[(k + 1) % n])));
        const int s = choose_chain_start(lp, R);
        std::rotate(lp.pt.begin(), lp.pt.begin() + s, lp.pt.end());
        std::rotate(lp.cls.begin(), lp.cls.begin() + s, lp.cls.end());
        std::rotate(lp.curve.begin(), lp.curve.begin() + s, lp.curve.end());
    }
    std::stable_sort(loops.begin(), loops.end(), [](const VcChain& a, const VcChain& b) {
        return chain_area(a.pt) > chain_area(b.pt);
    });
    ch = std::move(loops);
    return true;
}
