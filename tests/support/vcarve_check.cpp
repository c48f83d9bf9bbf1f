/*
 * Carves a drawing and measures the result by the shape of the tool: a cone that reaches
 * (z_work_plane - z) * tan(half the tip angle) sideways at height z, compared with the distance to
 * the walls. carve fills a Carved with the paths, the wall chains and the drawn outline;
 * overshoot, gouges and carve_height then sample those paths. judge_cones starts from cut records
 * instead, which paths_of_records turns into pieces with height, and judges whole moves rather
 * than samples. Work plane, tip angle and depth limits are globals read at the time of each check,
 * so they must still hold the values used for the carving.
 */
#include "tests/support/vcarve_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/geom.h"
#include "core/island.h"

namespace vcheck {

namespace {

// Dividing by 360 halves the angle and turns degrees into radians at once. A 90 degree tip gives
// 1, so the cone is as wide in radius as it is deep.
double tan_half() { return std::tan(lift_tip_angle * GEOM_PI / 360.0); }

// All four values are passed whatever the format asks for; printf ignores the surplus. The format
// may hold only conversions for double, at most four of them.
std::string fmt(const char* f, double a, double b, double c, double d) {
    char buf[200];
    std::snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

// A point of a Bezier curve of degree 2 or 3 from its control points, in
// Bernstein form.
DPT bernstein(const DPT* q, int degree, double t) {
    const double u = 1 - t;
    if (degree == 2)
        return DPT{u * u * q[0].x + 2 * u * t * q[1].x + t * t * q[2].x, u * u * q[0].y + 2 * u * t * q[1].y + t * t * q[2].y};
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return DPT{b0 * q[0].x + b1 * q[1].x + b2 * q[2].x + b3 * q[3].x, b0 * q[0].y + b1 * q[1].y + b2 * q[2].y + b3 * q[3].y};
}

}  // namespace

// A curve as chords that stray at most `stray` from it: between two
// parameters h apart a polynomial curve stays within h^2 / 8 of its largest
// second derivative from the chord, and for these degrees the second
// derivative is largest at an end.
void curve_chords(const DPT* q, int degree, double stray, oracle::Boundary* out) {
    // Applied with i = 0 and, for degree 3, i = 1.
    auto second = [&](int i) {  // second differences at the two ends
        return std::hypot(q[i + 2].x - 2 * q[i + 1].x + q[i].x, q[i + 2].y - 2 * q[i + 1].y + q[i].y);
    };
    // The factor is degree * (degree - 1), which turns a second difference of control points into
    // the second derivative.
    const double bend = degree == 2 ? 2 * second(0) : 6 * std::max(second(0), second(1));
    // For control points (0, 0), (1, 2), (2, 0) the second difference is 4 and bend is 8. With
    // stray 0.02 the root of 8 / 0.16 is 7.07, so 8 chords are made. A straight, evenly spaced
    // curve has bend 0 and still gets one chord. The cap of 1e6 is applied before the cast to keep
    // it within int; stray must be above zero.
    const int n = std::max(1, static_cast<int>(std::min(1e6, std::ceil(std::sqrt(bend / (8 * stray))))));
    DPT a = q[0];
    for (int i = 1; i <= n; ++i) {
        // The last chord ends on the control point itself, not on a computed one, so that the next
        // segment joins it without a gap.
        const DPT b = i == n ? q[degree] : bernstein(q, degree, static_cast<double>(i) / n);
        out->push_back(oracle::Piece{1, a, b, DPT{0, 0}});
        a = b;
    }
}

oracle::Boundary drawn_outline(const EHEAD& shapes, double stray) {
    oracle::Boundary out;
    const ENODE* e = shapes.first;
    for (int i = 0; e && i < shapes.no; ++i, e = e->next) {
        if (e->type != ET_PLINE) {
            oracle::append(out, oracle::boundary_of(e));
            continue;
        }
        const PNODE* p = as_pline(e);
        // A segment stores only its end, so the start is carried along from the segment before.
        DPT at = p->sp;
        const ENODE* g = p->segs.first;
        for (int k = 0; g && k < p->segs.no; ++k, g = g->next) {
            const SNODE* s = as_seg(g);
            switch (g->type) {
            case ET_LINE:
                out.push_back(oracle::Piece{1, at, s->ep, DPT{0, 0}});
                break;
            case ET_ARC_CW:
            case ET_ARC_CCW:
                // The entity type is stored as the piece kind unchanged, so the arc codes of both
                // must agree.
                out.push_back(oracle::Piece{g->type, at, s->ep, s->cp});
                break;
            case ET_BEZIER3: {
                const DPT q[3] = {at, s->cp, s->ep};
                curve_chords(q, 2, stray, &out);
                break;
            }
            case ET_BEZIER4: {
                const DPT q[4] = {at, s->cp, s->cp2, s->ep};
                curve_chords(q, 3, stray, &out);
                break;
            }
            default:
                break;
            }
            // Moves on even after a segment type that adds no piece, so the next segment still
            // starts at its own place.
            at = s->ep;
        }
        // A closed polyline whose last point stops short of its first.
        if ((p->flags & EF_CLOSED) && std::hypot(at.x - p->sp.x, at.y - p->sp.y) > 1e-9)
            out.push_back(oracle::Piece{1, at, p->sp, DPT{0, 0}});
    }
    return out;
}

// Every entity is left selected afterwards. When no island tree comes out, the result holds only
// the boundary and the outline, with no reports, walls or paths.
Carved carve(EHEAD* shapes) {
    Carved out;
    out.boundary = oracle::boundary_of(*shapes);
    out.outline = drawn_outline(*shapes, kCurveStray);
    for (ENODE* e = shapes->first; e; e = e->next) e->flags |= EF_SELECTED;
    CHEAD tree;
    chead_init(&tree);
    if (build_island_tree(shapes, &tree, 1, 1) <= 0) return out;
    flatten_contour_tree(&tree);
    for (CONTOUR* c = tree.first; c; c = c->next) {
        if (!(c->flags & CF_OUTER)) continue;
        const int r = carve_contour(c, nullptr);
        // vc_last is shared and describes the latest carve_contour call, so everything needed from
        // it is copied before the next contour is carved.
        out.reports.push_back(vc_last);
        // The index wraps around, which closes each chain: three points give the sides 0-1, 1-2
        // and 2-0.
        for (const VcChain& ch : vc_last.chains)
            for (size_t i = 0; i < ch.pt.size(); ++i)
                out.walls.push_back(oracle::Piece{1, ch.pt[i], ch.pt[(i + 1) % ch.pt.size()], DPT{0, 0}});
        out.paths.insert(out.paths.end(), vc_last.paths.begin(), vc_last.paths.end());
        // The first failing contour ends the loop, but its report, walls and paths are already
        // kept for the test to look at. The tree is freed on this way out too.
        if (r != 0) {
            out.result = r;
            break;
        }
    }
    free_contour_tree(&tree);
    return out;
}

// Splits the records at rapids: each run of cutting between two rapids becomes one path. Feed Z
// records add no piece, they only set the height at which the next one starts.
std::vector<LiftPath> paths_of_records(const CUTHEAD& list, DPT3 start) {
    std::vector<LiftPath> out;
    LiftPath cur;
    auto flush = [&] {
        if (!cur.pieces.empty()) out.push_back(std::move(cur));
        // A moved-from path has no promised content, so it is replaced before it is filled again.
        cur = LiftPath{};
    };
    const double zf = z_work_plane - lift_max_depth;
    // A piece is flat when both of its ends lie at the maximum depth.
    auto flat = [&](double a, double b) { return std::fabs(a - zf) <= 1e-9 && std::fabs(b - zf) <= 1e-9; };
    DPT3 at = start;
    int i = 0;
    for (const CUTNODE* n = list.first; n && i < list.no; n = n->next, ++i) {
        const CUTDATA& d = n->d;
        switch (n->kind()) {
        case CT_RAPID:
            flush();
            at.x = d.seg.to.x;
            at.y = d.seg.to.y;
            break;
        case CT_RAPID_Z:
            flush();
            at.z = d.value;
            break;
        case CT_FEED_Z: at.z = d.value; break;
        case CT_LINE: {
            const DPT3 b{d.seg.to.x, d.seg.to.y, at.z};
            cur.pieces.push_back(LiftPiece{1, at, b, DPT{0, 0}, flat(at.z, at.z)});
            at = b;
            break;
        }
        case CT_ARC_CW:
        case CT_ARC_CCW: {
            const DPT3 b{d.seg.to.x, d.seg.to.y, at.z};
            cur.pieces.push_back(LiftPiece{static_cast<int>(n->kind()), at, b, d.seg.c1, flat(at.z, at.z)});
            at = b;
            break;
        }
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: {
            const int kind = n->kind() == CT_CIRCLE_CW ? 2 : 3;
            const DPT c = d.circle.centre;
            const DPT3 p{d.circle.from.x, d.circle.from.y, at.z};
            // A full circle becomes two half arcs through the opposite point, since one arc with
            // equal ends would have no sweep to read from them. Centre (5, 5) and start (8, 5)
            // give (2, 5). The tool ends where it began, so its position is left alone.
            const DPT3 q{2 * c.x - p.x, 2 * c.y - p.y, at.z};
            cur.pieces.push_back(LiftPiece{kind, p, q, c, flat(at.z, at.z)});
            cur.pieces.push_back(LiftPiece{kind, q, p, c, flat(at.z, at.z)});
            break;
        }
        case CT_LINE3D:
            // A 3D line brings its own start, height included, so the tracked position is not used
            // for it.
            cur.pieces.push_back(
                LiftPiece{1, d.line3d.from, d.line3d.to, DPT{0, 0}, flat(d.line3d.from.z, d.line3d.to.z)});
            at = d.line3d.to;
            break;
        default: break;
        }
    }
    // A list need not end with a rapid, so the last path is closed here.
    flush();
    return out;
}

std::vector<P3> densify(const LiftPath& path, double step) {
    std::vector<P3> pts;
    for (const LiftPiece& k : path.pieces) {
        if (k.kind == 1) {
            const double len = std::hypot(k.b.x - k.a.x, k.b.y - k.a.y);
            // The longer of the XY length and the height change sets the count, so steep and
            // vertical moves are sampled too: 0.3 across and 1 down at step 0.25 makes 4 parts.
            // Both ends are included, so a joint between two pieces appears twice.
            const int n = std::max(1, static_cast<int>(std::ceil(std::max(len, std::fabs(k.b.z - k.a.z)) / step)));
            for (int i = 0; i <= n; ++i) {
                const double t = static_cast<double>(i) / n;
                pts.push_back(P3{DPT{k.a.x + t * (k.b.x - k.a.x), k.a.y + t * (k.b.y - k.a.y)}, k.a.z + t * (k.b.z - k.a.z)});
            }
        } else {
            const oracle::Piece p{k.kind, DPT{k.a.x, k.a.y}, DPT{k.b.x, k.b.y}, k.c};
            // Arcs keep one height, so the start's z holds for all their points.
            for (DPT q : oracle::densify(p, step)) pts.push_back(P3{q, k.a.z});
        }
    }
    return pts;
}

bool inside(const oracle::Boundary& b, DPT p) {
    // A ray to the right crossing the pieces (arcs as fine chords), with a
    // slightly tilted direction so that it never runs through a vertex.
    int n = 0;
    auto cross_seg = [&](DPT a, DPT c) {
        // The two values are the heights of the ends over the tilted ray. Only different signs
        // count as a crossing, and then ay - cy cannot be zero in the division below.
        const double ay = a.y - p.y - 1e-9 * (a.x - p.x), cy = c.y - p.y - 1e-9 * (c.x - p.x);
        if ((ay > 0) == (cy > 0)) return;
        const double t = ay / (ay - cy);
        if (a.x + t * (c.x - a.x) > p.x) ++n;
    };
    for (const oracle::Piece& k : b) {
        if (k.kind == 1) {
            cross_seg(k.a, k.b);
        } else {
            const std::vector<DPT> d = oracle::densify(k, 0.01);
            for (size_t i = 0; i + 1 < d.size(); ++i) cross_seg(d[i], d[i + 1]);
        }
    }
    return n % 2 == 1;
}

// Gives the same test as inside(), prepared for many queries: arcs are cut into chords once, and
// the segments are sorted into horizontal bands so that a query looks at one band.
Parity::Parity(const oracle::Boundary& b) {
    for (const oracle::Piece& k : b) {
        if (k.kind == 1) {
            seg_.emplace_back(k.a, k.b);
        } else {
            const std::vector<DPT> d = oracle::densify(k, 0.01);
            for (size_t i = 0; i + 1 < d.size(); ++i) seg_.emplace_back(d[i], d[i + 1]);
        }
    }
    if (seg_.empty()) return;
    double lo = 1e300, hi = -1e300;
    for (const auto& [a, c] : seg_) {
        lo = std::min({lo, a.y, c.y});
        hi = std::max({hi, a.y, c.y});
    }
    // Aims at one band for every eight segments: 4000 segments make 500 bands.
    const int n = static_cast<int>(std::clamp<size_t>(seg_.size() / 8, 1, 20000));
    // The margin of 1e-6 at both ends keeps the band height above zero even when the whole
    // boundary lies on one horizontal line.
    y0_ = lo - 1e-6;
    band_ = (hi - lo + 2e-6) / n;
    rows_.assign(n, {});
    for (size_t i = 0; i < seg_.size(); ++i) {
        const auto& [a, c] = seg_[i];
        // The tilted ray leaves the height of its point by 1e-9 per unit of distance, so it can
        // slip into the next band. Widening each segment by 1e-6 covers that for distances up to
        // 1000.
        const int r0 = std::clamp(static_cast<int>(std::floor((std::min(a.y, c.y) - 1e-6 - y0_) / band_)), 0, n - 1);
        const int r1 = std::clamp(static_cast<int>(std::floor((std::max(a.y, c.y) + 1e-6 - y0_) / band_)), 0, n - 1);
        for (int r = r0; r <= r1; ++r) rows_[r].push_back(static_cast<int>(i));
    }
}

bool Parity::operator()(DPT p) const {
    if (rows_.empty()) return false;
    const int r = static_cast<int>(std::floor((p.y - y0_) / band_));
    // Above or below all segments the ray meets nothing, so the point is outside.
    if (r < 0 || r >= static_cast<int>(rows_.size())) return false;
    // The same slightly tilted ray as inside().
    int n = 0;
    for (int i : rows_[r]) {
        const DPT a = seg_[i].first, c = seg_[i].second;
        const double ay = a.y - p.y - 1e-9 * (a.x - p.x), cy = c.y - p.y - 1e-9 * (c.x - p.x);
        if ((ay > 0) == (cy > 0)) continue;
        const double t = ay / (ay - cy);
        if (a.x + t * (c.x - a.x) > p.x) ++n;
    }
    return n % 2 == 1;
}

// Measures against the outline as drawn, and against the boundary when no outline was kept.
Overshoot overshoot(const Carved& c, double step, double limit) {
    Overshoot o;
    const oracle::Boundary& drawn = c.outline.empty() ? c.boundary : c.outline;
    const oracle::Distance dist(drawn);
    const Parity in(drawn);
    const double T = tan_half();
    for (const LiftPath& path : c.paths)
        for (const P3& q : densify(path, step)) {
            const double w = (z_work_plane - q.z) * T;
            if (w <= 1e-9) continue;
            const double d = dist(q.p);
            // The distance counts as negative outside. A cone radius of 2 at a point 1.5 inside
            // gives 0.5 past the outline; at a point 1.5 outside it gives 3.5.
            const double past = w - (in(q.p) ? d : -d);
            ++o.points;
            if (past > limit) ++o.over;
            if (past > o.worst) {
                o.worst = past;
                o.at = q.p;
            }
        }
    return o;
}

// Uses two references: the wall chains the carving worked from, held to tol, and the drawn
// outline, held to kOutlineLimit. At most 20 texts are returned.
std::vector<std::string> gouges(const Carved& c, double step, double tol) {
    std::vector<std::string> bad;
    const oracle::Boundary& walls = c.walls.empty() ? c.boundary : c.walls;
    const oracle::Distance dist(walls);
    const Parity in_walls(walls);
    const oracle::Boundary& drawn = c.outline.empty() ? c.boundary : c.outline;
    const oracle::Distance to_drawn(drawn);
    const Parity in_drawn(drawn);
    const double T = tan_half();
    const double zf = z_work_plane - lift_max_depth;
    for (const LiftPath& path : c.paths) {
        for (const LiftPiece& k : path.pieces) {
            if (k.flat && (std::fabs(k.a.z - zf) > 1e-9 || std::fabs(k.b.z - zf) > 1e-9) && bad.size() < 20)
                bad.push_back(fmt("flat piece off the maximum depth at (%g, %g) z %g %g", k.a.x, k.a.y, k.a.z, k.b.z));
        }
        LiftPath one;
        for (const LiftPiece& k : path.pieces) {
            // Each piece is sampled alone, because the samples do not tell whether they come from
            // a flat piece.
            one.pieces.assign(1, k);
            for (const P3& q : densify(one, step)) {
                if (bad.size() >= 20) return bad;
                const double w = (z_work_plane - q.z) * T;
                if (w <= 1e-9) continue;  // at or above the surface
                const double d = dist(q.p);
                const double dd = to_drawn(q.p);
                const double past = w - (in_drawn(q.p) ? dd : -dd);
                // The tests form a chain, so a point gives one text, for the first rule it breaks.
                if (!in_walls(q.p))
                    bad.push_back(fmt("point (%g, %g) outside the region, z %g", q.p.x, q.p.y, q.z, 0));
                else if (past > kOutlineLimit)
                    bad.push_back(fmt("cone past the drawn outline at (%g, %g) by %g, z %g", q.p.x, q.p.y, past, q.z));
                else if (w > d + tol)
                    bad.push_back(fmt("gouge at (%g, %g): cone radius %g, wall at %g", q.p.x, q.p.y, w, d));
                else if (k.flat && d < lift_max_radius - tol)
                    bad.push_back(fmt("flat piece at (%g, %g) only %g from the walls (R %g)", q.p.x, q.p.y, d,
                                      lift_max_radius));
            }
        }
    }
    return bad;
}

namespace {

// The least value of a convex function on [lo, hi], by golden section.
template <class F>
double convex_min(F f, double lo, double hi) {
    // The ends are taken first, so a least value at an end is exact and not merely approached.
    double best = std::min(f(lo), f(hi));
    const double g = 0.6180339887498949;
    double a = lo, b = hi;
    // The golden ratio lets one inner point serve again in the next round, at one new evaluation
    // each. On [0, 1] the points are 0.382 and 0.618; when the right part is dropped, 0.382 is the
    // new upper point of [0, 0.618].
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = f(x1), f2 = f(x2);
    for (int i = 0; i < 90 && b - a > 1e-15; ++i) {
        if (f1 <= f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = f(x2);
        }
    }
    return std::min({best, f1, f2});
}

double gap_of(DPT a, DPT b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The least of dist(p(t), wall) - reach(t) for t in [t0, t1], p(t) =
// a + t (b - a), reach(t) = r0 + t (r1 - r0).
double least_clearance(const oracle::Piece& w, DPT a, DPT b, double r0, double r1, double t0, double t1) {
    // For arcs and circles the line is cut at the parameters where the formula for the distance
    // changes. Each stretch is then either convex and searched, or concave and read at its ends.
    // The result stays at 1e300 when no stretch is longer than zero.
    const DPT d{b.x - a.x, b.y - a.y};
    auto at = [&](double t) { return DPT{a.x + t * d.x, a.y + t * d.y}; };
    auto reach = [&](double t) { return r0 + t * (r1 - r0); };
    if (w.kind == 1) {
        // The distance to a segment along a line is convex.
        return convex_min([&](double t) { return oracle::distance(w, at(t)) - reach(t); }, t0, t1);
    }
    const double R = gap_of(w.a, w.c);
    // Equal start and end points are read as a full turn, which has no sweep ends to measure.
    const bool whole = w.kind == 4 || (w.a.x == w.b.x && w.a.y == w.b.y);
    std::vector<double> cut{t0, t1};
    auto add = [&](double t) {
        if (t > t0 && t < t1) cut.push_back(t);
    };
    // Where the line crosses the circle.
    const DPT f{a.x - w.c.x, a.y - w.c.y};
    // Coefficients of |p(t) - centre|^2 - R^2 as a quadratic in t; its roots are the crossings.
    const double A = d.x * d.x + d.y * d.y, B = 2 * (f.x * d.x + f.y * d.y), C = f.x * f.x + f.y * f.y - R * R;
    // A is zero for a move without XY length, which neither crosses the circle nor has a nearest
    // point to divide for.
    if (A > 0) {
        const double disc = B * B - 4 * A * C;
        if (disc >= 0) {
            add((-B - std::sqrt(disc)) / (2 * A));
            add((-B + std::sqrt(disc)) / (2 * A));
        }
        add(-B / (2 * A));  // nearest the centre
    }
    if (!whole) {
        // Where the direction from the centre passes an end of the sweep.
        for (DPT e : {w.a, w.b}) {
            const DPT u{e.x - w.c.x, e.y - w.c.y};
            // Zero means the line runs parallel to the direction of that end. Otherwise the cut
            // may also be where the point lies opposite the end, which only adds a harmless split.
            const double den = u.x * d.y - u.y * d.x;
            if (den != 0) add(-(u.x * f.y - u.y * f.x) / den);
        }
    }
    std::sort(cut.begin(), cut.end());
    double best = 1e300;
    for (size_t i = 0; i + 1 < cut.size(); ++i) {
        const double lo = cut[i], hi = cut[i + 1];
        if (!(hi > lo)) continue;
        if (!whole) {
            // The ends of the arc are measured on every stretch, since the nearest point of an arc
            // may be its end even where the circle itself is nearer.
            for (DPT e : {w.a, w.b})
                best = std::min(best, convex_min([&](double t) { return gap_of(at(t), e) - reach(t); }, lo, hi));
        }
        const DPT mid = at(0.5 * (lo + hi));
        const double rm = gap_of(mid, w.c);
        // The circle counts where the direction to the point lies in the
        // sweep, on the whole stretch or nowhere on it: there the distance
        // to the arc is the distance to its circle.
        if (!whole && !(oracle::distance(w, mid) <= std::fabs(rm - R) + 1e-12 * (1 + R))) continue;
        if (rm > R) {
            best = std::min(best, convex_min([&](double t) { return gap_of(at(t), w.c) - R - reach(t); }, lo, hi));
        } else {
            // Concave inside the circle: least at an end.
            for (double t : {lo, hi}) best = std::min(best, R - gap_of(at(t), w.c) - reach(t));
        }
    }
    return best;
}

void piece_box(const oracle::Piece& p, double b[4]) { oracle::bounds(oracle::Boundary{p}, b); }

}  // namespace

ConeJudgement judge_cones(const CUTHEAD& list, DPT3 start, const oracle::Boundary& walls, double tol) {
    // The moves of all paths are joined in one list, because each move is judged alone and the
    // breaks between paths do not matter.
    std::vector<LiftPiece> moves;
    for (const LiftPath& path : paths_of_records(list, start))
        moves.insert(moves.end(), path.pieces.begin(), path.pieces.end());
    return judge_cone_moves(moves, walls, tol);
}

ConeJudgement judge_cone_moves(const std::vector<LiftPiece>& moves, const oracle::Boundary& walls, double tol) {
    ConeJudgement j;
    const double T = tan_half();
    const Parity in(walls);
    std::vector<std::array<double, 4>> boxes(walls.size());
    for (size_t i = 0; i < walls.size(); ++i) piece_box(walls[i], boxes[i].data());
    auto broke = [&](const LiftPiece& k, const char* what, double by) {
        // Only the first fault is described, so this must run before the counters go up.
        if (j.outside + j.near == 0) {
            j.first = DPT{k.a.x, k.a.y};
            char buf[300];
            std::snprintf(buf, sizeof buf, "%s: (%.6f, %.6f, %.6f) to (%.6f, %.6f, %.6f) by %.6g", what, k.a.x, k.a.y, k.a.z,
                          k.b.x, k.b.y, k.b.z, by);
            j.what = buf;
        }
    };
    for (const LiftPiece& k0 : moves) {
        LiftPiece k = k0;
        if (k.a.z >= z_work_plane && k.b.z >= z_work_plane) continue;
        // Arcs keep one height and need no clipping. With the surface at 0, a line from z = 1 to z
        // = -3 gives t = 0.25, and its first quarter is cut off.
        if (k.kind == 1 && (k.a.z > z_work_plane || k.b.z > z_work_plane)) {
            // Only the stretch below the surface.
            const double t = (z_work_plane - k.a.z) / (k.b.z - k.a.z);
            const DPT3 m{k.a.x + t * (k.b.x - k.a.x), k.a.y + t * (k.b.y - k.a.y), z_work_plane};
            if (k.a.z > z_work_plane)
                k.a = m;
            else
                k.b = m;
        }
        ++j.moves;
        // The tolerance is taken off the reach, so a touch within tol is no fault. Where rmax is
        // not above zero, the move is too shallow to be judged and passes both tests.
        const double r0 = (z_work_plane - k.a.z) * T - tol, r1 = (z_work_plane - k.b.z) * T - tol;
        const double rmax = std::max(r0, r1);
        const oracle::Piece move{k.kind == 1 ? 1 : k.kind, DPT{k.a.x, k.a.y}, DPT{k.b.x, k.b.y}, k.c};
        double mb[4];
        piece_box(move, mb);
        double least = 1e300;
        for (size_t i = 0; i < walls.size() && rmax > 0; ++i) {
            const double* wb = boxes[i].data();
            if (wb[0] > mb[2] + rmax || wb[2] < mb[0] - rmax || wb[1] > mb[3] + rmax || wb[3] < mb[1] - rmax) continue;
            const double gap = oracle::piece_distance(move, walls[i]);
            // No point of the move reaches farther than rmax, so a wall at that distance or more
            // cannot be hit.
            if (gap >= rmax) continue;
            // At a constant reach the shortest distance decides: a gap of 1.2 with a reach of 1.5
            // gives -0.3. On a sloping line the nearest place may be at the shallow end, where the
            // cone is narrow, so distance and reach are compared along it.
            if (k.kind != 1 || r0 == r1)
                least = std::min(least, gap - rmax);
            else
                least = std::min(least, least_clearance(walls[i], move.a, move.b, r0, r1, 0, 1));
        }
        if (least < 0) {
            broke(k, "nearer a wall than the cone's reach", -least);
            ++j.near;
            j.worst = std::max(j.worst, -least);
            // A move too near a wall is not tested for its side as well, so each move counts in
            // one total at most.
            continue;
        }
        // Its deepest point shows its side.
        if (rmax > 0) {
            const DPT deep = k.kind != 1 ? oracle::piece_point(move, 0.5) : (k.a.z <= k.b.z ? move.a : move.b);
            if (!in(deep)) {
                // Adding tol back gives the cone's full radius at its deepest point.
                broke(k, "outside the region", rmax + tol);
                ++j.outside;
            }
        }
    }
    return j;
}

HeightField carve_height(const Carved& c, double cell) {
    double b[4];
    oracle::bounds(c.boundary, b);
    HeightField hf;
    // The field extends 1 beyond the boundary on each side, which is the 2 added to its width and
    // height.
    hf.x0 = b[0] - 1;
    hf.y0 = b[1] - 1;
    hf.cell = cell;
    hf.w = static_cast<int>(std::ceil((b[2] - b[0] + 2) / cell));
    hf.h = static_cast<int>(std::ceil((b[3] - b[1] + 2) / cell));
    hf.z.assign(static_cast<size_t>(hf.w) * hf.h, z_work_plane);
    const double T = tan_half();
    for (const LiftPath& path : c.paths)
        for (const P3& q : densify(path, cell)) {
            const double w = (z_work_plane - q.z) * T;
            if (w <= 0) continue;
            // The cells under the cone are clipped to the field, so a cone near its edge stays
            // within the array.
            const int i0 = std::max(0, static_cast<int>(std::floor((q.p.x - w - hf.x0) / cell)));
            const int i1 = std::min(hf.w - 1, static_cast<int>(std::ceil((q.p.x + w - hf.x0) / cell)));
            const int j0 = std::max(0, static_cast<int>(std::floor((q.p.y - w - hf.y0) / cell)));
            const int j1 = std::min(hf.h - 1, static_cast<int>(std::ceil((q.p.y + w - hf.y0) / cell)));
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) {
                    const DPT m = hf.centre(i, j);
                    const double r = std::hypot(m.x - q.p.x, m.y - q.p.y);
                    if (r >= w) continue;
                    double& z = hf.z[static_cast<size_t>(j) * hf.w + i];
                    // The cone rises from its tip by r / T. With T = 1, the surface at 0 and the
                    // tip at -2, a cell centre 0.5 away gets -1.5, and at r = w the surface is
                    // met. Taking the lower value keeps the deepest of overlapping cuts.
                    z = std::min(z, q.z + r / T);
                }
        }
    return hf;
}

}  // namespace vcheck
