/*
 * Judges tool paths against part outlines by distance and by side. Parts holds the outlines, both
 * merged and shape by shape; the side comes from counting ray crossings over the merged pieces.
 * The checks replay a cut list in order, carrying the tool's position from move to move, and
 * collect faults as text. The last function works the other way round: it walks an outline and
 * looks for stretches that a tool could have reached but no cut did.
 */
#include "tests/support/contour_leads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/support/toolpath_check.h"

namespace leadcheck {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

std::string at_text(DPT p) {
    char b[64];
    std::snprintf(b, sizeof b, "(%.4f, %.4f)", p.x, p.y);
    return b;
}

// Counts crossings of the ray from q towards +x. An end counts as above only when its y is greater
// than q.y, so a corner shared by two pieces is not counted twice: with q.y 5, a line from y 0 to
// 5 gives no crossing and the next from 5 to 10 gives one. Horizontal lines never count, which
// also keeps the division below from being by zero.
int ray_crossings(const oracle::Piece& p, DPT q) {
    if (p.kind == 1) {
        if ((p.a.y > q.y) == (p.b.y > q.y)) return 0;
        const double x = p.a.x + (q.y - p.a.y) * (p.b.x - p.a.x) / (p.b.y - p.a.y);
        return x > q.x ? 1 : 0;
    }
    if (p.kind < 2 || p.kind > 4) return 0;
    const double R = std::hypot(p.a.x - p.c.x, p.a.y - p.c.y);
    const double a0 = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x);
    const double sw = oracle::piece_sweep(p);
    const double lo = std::min(a0, a0 + sw), hi = std::max(a0, a0 + sw);
    // The tops and bottoms strictly inside the sweep, in running order,
    // with their heights exactly the centre's plus or minus the radius.
    struct Cut {
        double ang, y;
    };
    std::vector<Cut> cuts;
    // The range is one wider at each end against rounding; the strict test in the loop decides.
    // Even k are tops and odd k bottoms, negative ones included: k = -1 is the angle -90 degrees.
    const long k0 = static_cast<long>(std::ceil((lo - kPi / 2) / kPi)) - 1;
    const long k1 = static_cast<long>(std::floor((hi - kPi / 2) / kPi)) + 1;
    for (long k = k0; k <= k1; ++k) {
        const double a = kPi / 2 + static_cast<double>(k) * kPi;
        if (a > lo && a < hi) cuts.push_back({a, (k % 2 == 0) ? p.c.y + R : p.c.y - R});
    }
    std::sort(cuts.begin(), cuts.end(),
              [&](const Cut& u, const Cut& v) { return sw > 0 ? u.ang < v.ang : u.ang > v.ang; });
    std::vector<Cut> pts;
    pts.push_back({a0, p.a.y});
    pts.insert(pts.end(), cuts.begin(), cuts.end());
    pts.push_back({a0 + sw, p.kind == 4 ? p.a.y : p.b.y});  // a whole circle ends where it began
    int n = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const double y0 = pts[i].y, y1 = pts[i + 1].y;
        if ((y0 > q.y) == (y1 > q.y)) continue;
        // Between neighbouring tops and bottoms the arc stays in one half, left or right, and its
        // height only rises or only falls, so the middle angle picks the root. For a
        // counter-clockwise circle of radius 2 about the origin, begun at angle 0, and q at (0,
        // 1), the first stretch crosses at x 1.73 and counts, the second at -1.73 and does not:
        // one crossing, inside.
        const bool right = std::cos((pts[i].ang + pts[i + 1].ang) / 2) > 0;
        const double h = std::sqrt(std::max(0.0, R * R - (q.y - p.c.y) * (q.y - p.c.y)));
        if (p.c.x + (right ? h : -h) > q.x) ++n;
    }
    return n;
}

Parts::Parts(const EHEAD& drawing) {
    for (const ENODE* e = drawing.first; e; e = e->next) shapes_.push_back(oracle::boundary_of(e));
    for (const auto& s : shapes_) {
        oracle::append(all_, s);
        each_.emplace_back(s);
    }
}

Parts::Parts(std::vector<oracle::Boundary> shapes) : shapes_(std::move(shapes)) {
    for (const auto& s : shapes_) {
        oracle::append(all_, s);
        each_.emplace_back(s);
    }
}

// Odd parity over all shapes together: a point inside a part and also inside its hole has an even
// count and is not material.
bool Parts::in_material(DPT q) const {
    int n = 0;
    for (const auto& p : all_) n += ray_crossings(p, q);
    return n % 2 == 1;
}

double Parts::distance(DPT q) const {
    double d = 1e300;
    for (const auto& p : all_) d = std::min(d, oracle::distance(p, q));
    return d;
}

double Parts::gap(const oracle::Piece& path) const {
    double d = 1e300;
    for (const auto& p : all_) d = std::min(d, oracle::piece_distance(path, p));
    return d;
}

// True when all sampled points lie r from one and the same shape, within tol. The distance is
// taken per shape, so points that are r from different shapes do not make a loop. The step asked
// for is r / 8 but at least 0.02: 0.5 for r 4.
bool Parts::on_loop(const oracle::Piece& path, double r, double tol) const {
    const std::vector<DPT> pts = oracle::densify(path, std::max(0.02, r / 8));
    for (const auto& d : each_) {
        bool all_at = true;
        for (DPT q : pts)
            if (std::fabs(d(q) - r) > tol) {
                all_at = false;
                break;
            }
        if (all_at) return true;
    }
    return false;
}

Report check(const Parts& parts, const std::vector<oracle::Piece>& cuts, const std::vector<DPT>& plunges, double r,
             bool reverse, double tol) {
    Report rep;
    // Without reverse the tool belongs outside the material, with it inside. Within 1e-4 of an
    // outline the parity may go either way, so such points pass.
    auto side_ok = [&](DPT q) { return parts.distance(q) < 1e-4 || parts.in_material(q) == reverse; };
    for (DPT at : plunges) {
        ++rep.plunges;
        const double g = parts.distance(at);
        if (g < r - tol) rep.faults.push_back("the tool goes down " + std::to_string(g) + " from an outline at " + at_text(at));
        if (!side_ok(at)) rep.faults.push_back("the tool goes down inside a part at " + at_text(at));
    }
    for (const oracle::Piece& p : cuts) {
        // Cuts along an offset loop are the contour itself; whatever remains is taken as a lead.
        if (parts.on_loop(p, r, tol)) continue;
        ++rep.leads;
        const double g = parts.gap(p);
        rep.worst_gap = std::min(rep.worst_gap, g);
        if (g < r - tol)
            rep.faults.push_back("a lead from " + at_text(p.a) + " to " + at_text(p.b) + " comes " + std::to_string(g) +
                                 " from an outline");
        const double len = oracle::piece_length(p);
        for (DPT q : oracle::densify(p, std::max(0.05, len / 16)))
            if (!side_ok(q)) {
                rep.faults.push_back("a lead from " + at_text(p.a) + " to " + at_text(p.b) + " runs inside a part at " +
                                     at_text(q));
                break;
            }
    }
    return rep;
}

Report check(const Parts& parts, const CUTHEAD& list, DPT origin, double r, bool reverse) {
    std::vector<oracle::Piece> cuts;
    std::vector<DPT> plunges;
    DPT at = origin;
    int i = 0;
    for (const CUTNODE* n = list.first; n && i < list.no; n = n->next, ++i) {
        const CUTDATA& d = n->d;
        const int k = static_cast<int>(n->kind());
        if (k == CT_RAPID) {
            at = d.seg.to;
        } else if (k == CT_FEED_Z) {
            // A plunge carries no position of its own here; it happens where the last move ended.
            plunges.push_back(at);
        } else if (k == CT_LINE) {
            cuts.push_back({1, d.seg.from, d.seg.to, {}});
            at = d.seg.to;
        } else if (k == CT_ARC_CW || k == CT_ARC_CCW) {
            // The cut kind is passed on as the piece kind, so the two numberings must agree for
            // arcs.
            cuts.push_back({k, d.seg.from, d.seg.to, d.seg.c1});
            at = d.seg.to;
        } else if (k == CT_CIRCLE_CW || k == CT_CIRCLE_CCW || k == CT_CIRCLE) {
            cuts.push_back({k == CT_CIRCLE_CW ? 2 : 3, d.circle.from, d.circle.from, d.circle.centre});
            at = d.circle.from;
        }
    }
    // The tolerance grows with the radius above 1: 5e-6 for r 5.
    return check(parts, cuts, plunges, r, reverse, 1e-6 * std::max(1.0, r));
}

// Unlike check, this holds every cut to the distance, with no exception for loops. Only the first
// 8 faults are kept, while the counts and nearest cover the whole list.
CutReport check_cuts(const Parts& parts, const CUTHEAD& list, DPT origin, double r, bool reverse, double tol) {
    CutReport rep;
    auto fault = [&](const std::string& t) {
        if (rep.faults.size() < 8) rep.faults.push_back(t);
    };
    DPT at = origin;
    int i = 0;
    for (const CUTNODE* n = list.first; n && i < list.no; n = n->next, ++i) {
        const CUTDATA& d = n->d;
        const int k = static_cast<int>(n->kind());
        if (k == CT_RAPID) {
            at = d.seg.to;
            continue;
        }
        if (k == CT_FEED_Z) {
            ++rep.plunges;
            const double g = parts.distance(at);
            rep.nearest = std::min(rep.nearest, g);
            if (g < r - tol) fault("the tool goes down " + std::to_string(g) + " from an outline at " + at_text(at));
            if (parts.in_material(at) != reverse) fault("the tool goes down on the wrong side at " + at_text(at));
            continue;
        }
        oracle::Piece p{};
        if (k == CT_LINE)
            p = {1, d.seg.from, d.seg.to, {}};
        else if (k == CT_ARC_CW || k == CT_ARC_CCW)
            p = {k, d.seg.from, d.seg.to, d.seg.c1};
        else if (k == CT_CIRCLE || k == CT_CIRCLE_CW || k == CT_CIRCLE_CCW)
            p = {k == CT_CIRCLE_CW ? 2 : 3, d.circle.from, d.circle.from, d.circle.centre};
        else
            continue;
        ++rep.moves;
        at = p.b;
        const double g = parts.gap(p);
        rep.nearest = std::min(rep.nearest, g);
        const std::string move = "a cut from " + at_text(p.a) + " to " + at_text(p.b);
        if (g < r - tol) fault(move + " comes " + std::to_string(g) + " from an outline");
        // The side is tested at the middle of the move alone, and not at all when the move touches
        // an outline, where a side means nothing.
        if (g > 0 && parts.in_material(oracle::piece_point(p, 0.5)) != reverse) fault(move + " runs on the wrong side");
    }
    return rep;
}

// Returns the missed samples and the reachable ones they are out of. A sample is reachable when a
// tool centre r away along the normal, on either side, keeps its distance from all parts within
// keep and lies on the free side.
std::pair<int, int> unreached(const ENODE* outline, const CUTHEAD& list, DPT3 origin, double z_top, double r,
                              const Parts& parts, bool free_in_material, double keep, double step) {
    oracle::Boundary cuts;
    for (const auto& c : tpcheck::cut_pieces(list, origin))
        if (c.z < z_top && c.piece.kind >= 1) cuts.push_back(c.piece);
    // With no cuts, a point piece far away stands in, so every reachable sample counts as missed.
    const oracle::Distance to_cut(cuts.empty() ? oracle::Boundary{oracle::Piece{1, {1e12, 1e12}, {1e12, 1e12}, {}}}
                                               : cuts);
    int missed = 0, n = 0;
    for (const oracle::Piece& p : oracle::boundary_of(outline)) {
        const double len = oracle::piece_length(p);
        if (!(len > 0)) continue;
        const int k = std::max(1, static_cast<int>(std::ceil(len / step)));
        for (int i = 0; i < k; ++i) {
            // Samples sit mid-stretch, clear of corners, where the normal is ambiguous: length 10
            // with step 3 gives 4 stretches, sampled at 1.25, 3.75, 6.25 and 8.75.
            const DPT q = oracle::piece_point(p, (i + 0.5) / k);
            DPT nrm;
            if (p.kind == 1) {
                nrm = {-(p.b.y - p.a.y) / len, (p.b.x - p.a.x) / len};
            } else {
                const double d = std::hypot(q.x - p.c.x, q.y - p.c.y);
                if (!(d > 0)) continue;
                nrm = {(q.x - p.c.x) / d, (q.y - p.c.y) / d};
            }
            bool reach = false;
            for (double s : {1.0, -1.0}) {
                const DPT c{q.x + s * r * nrm.x, q.y + s * r * nrm.y};
                if (parts.distance(c) >= r - keep && parts.in_material(c) == free_in_material) reach = true;
            }
            if (!reach) continue;
            ++n;
            if (to_cut(q, 2 * r + 1) > r + 1e-3) ++missed;
        }
    }
    return {missed, n};
}

}  // namespace leadcheck
