// Comparing what the DXF plug-in made with what ezdxf draws for the same
// file: the pieces of the plug-in's records (lines, arcs, circles, curves,
// inside polylines too) and the primitives of a fixture's ".txt" (see
// tests/fixtures/dxf/make_blocks.py).  Every sample point of either side
// must lie on the other side's geometry within the primitive's tolerance.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plugins/import_records.h"

namespace pavlo_test {

// Flattens linked import records into plain Piece values, parses the reference text into a
// Reference, and measures point-to-curve distances between the two. collect_pieces and
// load_reference have to run first, because compare_geometry only sees their results. It then
// samples one side and takes the smallest distance to the other, through piece_dist in one
// direction and piece_samples with prim_dist in the other. SegmentGrid and fine_points work apart
// from that path: fine_points turns a Piece into a chain of points, the form add_chain accepts for
// quick nearest-distance queries. The functions share no global state.
struct Piece {
    int kind;  // IK_LINE, IK_ARC_CW, IK_ARC_CCW, IK_CIRCLE, IK_BEZIER3, IK_BEZIER4
    // The end points come first for every open shape: start, end, then the centre of an arc or the
    // control points of a curve. A circle keeps its centre in p[0].
    IPT p[4];
    // Filled for circles only; for arcs the radius is worked out as the distance from start to
    // centre.
    double r = 0;
};

struct RefPrim {
    char kind;  // L, A, C, P
    std::vector<IPT> pts;  // L: 2, A: 3 (start, middle, end), C: centre, P: dense points
    double r = 0;
    double tol = 0;
};

struct RefText {
    IPT at;
    std::string text;
};

struct Reference {
    double size = 0;
    std::vector<RefPrim> prims;
    // Runs parallel to sample_tol: entry i of one belongs to entry i of the other, so both must
    // grow together.
    std::vector<IPT> samples;
    std::vector<double> sample_tol;
    std::vector<RefText> texts;
};

// Reads one item per line, chosen by its first word; lines with another first word are skipped. A
// file that does not open gives an empty Reference of size 0.
inline Reference load_reference(const std::string& path) {
    Reference ref;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string k;
        ls >> k;
        if (k == "SIZE") {
            ls >> ref.size;
        } else if (k == "S") {
            IPT p;
            double t;
            ls >> p.x >> p.y >> t;
            ref.samples.push_back(p);
            ref.sample_tol.push_back(t);
        } else if (k == "T") {
            RefText t;
            ls >> t.at.x >> t.at.y;
            // Skipping the blanks first drops the separator after the coordinates, while spaces
            // inside the text survive.
            std::getline(ls >> std::ws, t.text);
            ref.texts.push_back(t);
        } else if (k == "L" || k == "A" || k == "C") {
            RefPrim p;
            p.kind = k[0];
            int n = k == "L" ? 2 : k == "A" ? 3 : 1;
            for (int i = 0; i < n; ++i) {
                IPT q;
                ls >> q.x >> q.y;
                p.pts.push_back(q);
            }
            if (k == "C") ls >> p.r;
            ls >> p.tol;
            ref.prims.push_back(p);
        } else if (k == "P") {
            RefPrim p;
            p.kind = 'P';
            // The tolerance leads here, unlike in L, A and C, because the points that follow have
            // no count and are read until the line runs out.
            ls >> p.tol;
            IPT q;
            while (ls >> q.x >> q.y) p.pts.push_back(q);
            ref.prims.push_back(p);
        }
    }
    return ref;
}

// Projects p onto the line through a and b and clamps the position to the segment. For a=(0,0),
// b=(10,0), p=(13,4), t is 1.3, clamped to 1, and the distance is hypot(3,4)=5.
inline double seg_dist(IPT p, IPT a, IPT b) {
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    // A segment of no length would divide by zero; t=0 makes it the distance to the point a.
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Distance to the arc about c from angle a0 turning by sweep (signed).
inline double arc_dist(IPT p, IPT c, double r, double a0, double sweep, IPT s, IPT e) {
    double a = std::atan2(p.y - c.y, p.x - c.x);
    // Measures the turn from a0 in the arc's own direction, so both directions share one test.
    // With a0=0 and sweep=-pi/2, a point at -pi/4 gives d=pi/4 and is within the arc; one at +pi/4
    // gives -pi/4, wrapped to 7pi/4, and is outside.
    double d = sweep >= 0 ? a - a0 : a0 - a;
    d = std::fmod(d, 2 * M_PI);
    if (d < 0) d += 2 * M_PI;
    if (d <= std::fabs(sweep)) return std::fabs(std::hypot(p.x - c.x, p.y - c.y) - r);
    // Outside the swept angle the nearest point of the arc is one of its ends.
    return std::min(std::hypot(p.x - s.x, p.y - s.y), std::hypot(p.x - e.x, p.y - e.y));
}

// Circle through three points; false when they lie on a line.
inline bool circle3(IPT a, IPT b, IPT c, IPT* o, double* r) {
    double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    // d is four times the signed area of the triangle and the divisor below. On false, o and r are
    // left unset, so callers must test the result before using them.
    if (std::fabs(d) < 1e-300) return false;
    double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    o->x = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    o->y = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    *r = std::hypot(a.x - o->x, a.y - o->y);
    return true;
}

inline double prim_dist(const RefPrim& q, IPT p) {
    switch (q.kind) {
    case 'L': return seg_dist(p, q.pts[0], q.pts[1]);
    case 'C': return std::fabs(std::hypot(p.x - q.pts[0].x, p.y - q.pts[0].y) - q.r);
    case 'A': {
        IPT o;
        double r;
        // Three points in line have no circle, so the arc is measured as its chord.
        if (!circle3(q.pts[0], q.pts[1], q.pts[2], &o, &r)) return seg_dist(p, q.pts[0], q.pts[2]);
        double a0 = std::atan2(q.pts[0].y - o.y, q.pts[0].x - o.x);
        double am = std::atan2(q.pts[1].y - o.y, q.pts[1].x - o.x);
        double a1 = std::atan2(q.pts[2].y - o.y, q.pts[2].x - o.x);
        // The difference of two atan2 results lies within 2 pi either way; adding 4 pi keeps
        // fmod's argument positive, so the result falls in [0, 2 pi).
        double ccw = std::fmod(a1 - a0 + 4 * M_PI, 2 * M_PI);
        double mid = std::fmod(am - a0 + 4 * M_PI, 2 * M_PI);
        // The middle point decides the direction. From 0 to pi with the middle at pi/2, mid is
        // below ccw and the sweep is +pi; with the middle at -pi/2, mid is 3pi/2 and the sweep is
        // -pi.
        double sweep = mid <= ccw ? ccw : ccw - 2 * M_PI;
        return arc_dist(p, o, r, a0, sweep, q.pts[0], q.pts[2]);
    }
    default: {
        // With fewer than two points there is no chord, and this huge value is returned, so the
        // primitive matches nothing.
        double best = 1e300;
        for (size_t i = 1; i < q.pts.size(); ++i) best = std::min(best, seg_dist(p, q.pts[i - 1], q.pts[i]));
        return best;
    }
    }
}

inline IPT bez_at(const Piece& b, double t) {
    double u = 1 - t;
    if (b.kind == IK_BEZIER3)  // p: start, end, control
        return IPT{u * u * b.p[0].x + 2 * u * t * b.p[2].x + t * t * b.p[1].x,
                   u * u * b.p[0].y + 2 * u * t * b.p[2].y + t * t * b.p[1].y};
    // p: start, end, c1, c2
    return IPT{u * u * u * b.p[0].x + 3 * u * u * t * b.p[2].x + 3 * u * t * t * b.p[3].x + t * t * t * b.p[1].x,
               u * u * u * b.p[0].y + 3 * u * u * t * b.p[2].y + 3 * u * t * t * b.p[3].y + t * t * t * b.p[1].y};
}

// Signed turn from start to end about the centre, positive for counterclockwise. Equal start and
// end angles give a full turn rather than none, because the loops also step past zero.
inline double arc_sweep(const Piece& a) {
    double a0 = std::atan2(a.p[0].y - a.p[2].y, a.p[0].x - a.p[2].x);
    double a1 = std::atan2(a.p[1].y - a.p[2].y, a.p[1].x - a.p[2].x);
    double s = a1 - a0;
    if (a.kind == IK_ARC_CCW) {
        while (s <= 0) s += 2 * M_PI;
    } else {
        while (s >= 0) s -= 2 * M_PI;
    }
    return s;
}

inline double piece_dist(const Piece& g, IPT p) {
    switch (g.kind) {
    case IK_LINE: return seg_dist(p, g.p[0], g.p[1]);
    case IK_CIRCLE: return std::fabs(std::hypot(p.x - g.p[0].x, p.y - g.p[0].y) - g.r);
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        double r = std::hypot(g.p[0].x - g.p[2].x, g.p[0].y - g.p[2].y);
        double a0 = std::atan2(g.p[0].y - g.p[2].y, g.p[0].x - g.p[2].x);
        return arc_dist(p, g.p[2], r, a0, arc_sweep(g), g.p[0], g.p[1]);
    }
    default: {
        double best = 1e300;
        IPT prev = bez_at(g, 0);
        // Curves are measured against 400 chords, so the result carries the small gap between
        // chord and curve.
        for (int i = 1; i <= 400; ++i) {
            IPT q = bez_at(g, i / 400.0);
            best = std::min(best, seg_dist(p, prev, q));
            prev = q;
        }
        return best;
    }
    }
}

inline std::vector<IPT> piece_samples(const Piece& g) {
    std::vector<IPT> out;
    // Seventeen evenly spaced parameters include both ends; on a circle the first and last fall on
    // the same point.
    for (int i = 0; i <= 16; ++i) {
        double t = i / 16.0;
        switch (g.kind) {
        case IK_LINE: out.push_back(IPT{g.p[0].x + t * (g.p[1].x - g.p[0].x), g.p[0].y + t * (g.p[1].y - g.p[0].y)}); break;
        case IK_CIRCLE:
            out.push_back(IPT{g.p[0].x + g.r * std::cos(t * 2 * M_PI), g.p[0].y + g.r * std::sin(t * 2 * M_PI)});
            break;
        case IK_ARC_CW:
        case IK_ARC_CCW: {
            double r = std::hypot(g.p[0].x - g.p[2].x, g.p[0].y - g.p[2].y);
            double a = std::atan2(g.p[0].y - g.p[2].y, g.p[0].x - g.p[2].x) + t * arc_sweep(g);
            out.push_back(IPT{g.p[2].x + r * std::cos(a), g.p[2].y + r * std::sin(a)});
            break;
        }
        default: out.push_back(bez_at(g, t)); break;
        }
    }
    return out;
}

// Declared ahead because collect_node and collect_pieces call each other for polylines.
inline void collect_pieces(const IMPORT_EHEAD* h, std::vector<Piece>& out);

inline void collect_node(const IMPORT_NODE* n, std::vector<Piece>& out) {
    {
        Piece g{};
        g.kind = n->kind;
        switch (n->kind) {
        case IK_LINE: {
            auto* l = static_cast<const IMPORT_LINE*>(n);
            g.p[0] = l->sp;
            g.p[1] = l->ep;
            break;
        }
        case IK_ARC_CW:
        case IK_ARC_CCW: {
            auto* a = static_cast<const IMPORT_ARC*>(n);
            g.p[0] = a->sp;
            g.p[1] = a->ep;
            g.p[2] = a->cp;
            break;
        }
        case IK_CIRCLE: {
            auto* c = static_cast<const IMPORT_CIRCLE*>(n);
            g.p[0] = c->cp;
            g.r = c->rad;
            break;
        }
        case IK_BEZIER3: {
            auto* q = static_cast<const IMPORT_BEZIER3*>(n);
            g.p[0] = q->sp;
            g.p[1] = q->ep;
            g.p[2] = q->cp;
            break;
        }
        case IK_BEZIER4: {
            auto* c = static_cast<const IMPORT_BEZIER4*>(n);
            g.p[0] = c->sp;
            g.p[1] = c->ep;
            g.p[2] = c->c1;
            g.p[3] = c->c2;
            break;
        }
        // A polyline adds its segments in place and returns before the push below, so it never
        // becomes a Piece itself.
        case IK_PLINE: collect_pieces(&static_cast<const IMPORT_PLINE*>(n)->segs, out); return;
        default: return;
        }
        out.push_back(g);
    }
}

inline void collect_pieces(const IMPORT_EHEAD* h, std::vector<Piece>& out) {
    const IMPORT_NODE* n = h->first;
    // Stops at the end of the links or at the head's count, whichever comes first.
    for (int i = 0; n && i < h->no; ++i, n = n->next) collect_node(n, out);
}

// Failures: every sample of the reference off the pieces, every sample of
// the pieces off the reference; at most `limit` of each are described.
inline std::vector<std::string> compare_geometry(const std::vector<Piece>& ours, const Reference& ref, int limit = 5) {
    std::vector<std::string> bad;
    int misses = 0;
    for (size_t i = 0; i < ref.samples.size(); ++i) {
        IPT p = ref.samples[i];
        // With no pieces at all this stays huge, so every reference sample counts as a miss.
        double best = 1e300;
        for (const auto& g : ours) best = std::min(best, piece_dist(g, p));
        if (best > ref.sample_tol[i] && misses++ < limit)
            bad.push_back("reference point " + std::to_string(p.x) + "," + std::to_string(p.y) + " is " +
                          std::to_string(best) + " off the plug-in's geometry");
    }
    // Restarted so that misses in the first direction do not use up the second one's messages.
    misses = 0;
    for (const auto& g : ours)
        for (IPT p : piece_samples(g)) {
            double best = 1e300;
            // Each primitive's tolerance is taken off before the minimum. Distances 0.003 with
            // tolerance 0.001 and 0.004 with tolerance 0.005 give 0.002 and -0.001, so the point
            // passes thanks to the farther primitive.
            for (const auto& q : ref.prims) best = std::min(best, prim_dist(q, p) - q.tol);
            if (best > 0 && misses++ < limit)
                bad.push_back("point " + std::to_string(p.x) + "," + std::to_string(p.y) + " of a piece of kind " +
                              std::to_string(g.kind) + " is " + std::to_string(best) + " beyond the reference");
        }
    return bad;
}

// Segments kept by the cells of a grid of 1 mm they reach: the distance of a
// point to the nearest segment that lies within a cell of it.
struct SegmentGrid {
    std::map<std::pair<long, long>, std::vector<std::pair<IPT, IPT>>> cells;

    // floor keeps cells equally wide across zero: -0.5 goes to cell -1, where a bare cast would
    // put it in 0 with 0.5.
    static long cell(double v) { return static_cast<long>(std::floor(v)); }
    void add(IPT a, IPT b) {
        // Files the segment under every cell of its bounding box, a superset of those it crosses:
        // (0.5,0.5) to (2.5,1.5) fills 3 by 2 cells. Long slanted segments therefore cost many
        // entries.
        for (long i = cell(std::min(a.x, b.x)); i <= cell(std::max(a.x, b.x)); ++i)
            for (long j = cell(std::min(a.y, b.y)); j <= cell(std::max(a.y, b.y)); ++j) cells[{i, j}].emplace_back(a, b);
    }
    void add_chain(const std::vector<IPT>& pts) {
        for (size_t i = 1; i < pts.size(); ++i) add(pts[i - 1], pts[i]);
        // A lone point is kept as a segment of no length, which seg_dist accepts; an empty chain
        // adds nothing.
        if (pts.size() == 1) add(pts[0], pts[0]);
    }
    // 1 or more counts as 1.
    double distance(IPT p) const {
        // Anything nearer than 1 has its closest point in p's cell or one of the eight around it,
        // so the search is exact below this cap.
        double best = 1;
        for (long i = cell(p.x) - 1; i <= cell(p.x) + 1; ++i)
            for (long j = cell(p.y) - 1; j <= cell(p.y) + 1; ++j) {
                auto it = cells.find({i, j});
                if (it == cells.end()) continue;
                for (const auto& s : it->second) best = std::min(best, seg_dist(p, s.first, s.second));
            }
        return best;
    }
};

// A piece of the plug-in's geometry as points whose chords keep within
// 0.0002 of it.
inline std::vector<IPT> fine_points(const Piece& g) {
    std::vector<IPT> out;
    auto arc = [&](IPT c, double r, double a0, double sweep) {
        // A chord turning by step bulges r*(1-cos(step/2)) from the arc; setting that to 0.0002
        // gives this formula. For r=1 the step is about 0.04, so a full circle takes 159 points.
        // At tiny radii the acos argument would drop below -1, hence the fixed step.
        const double step = r > 0.0001 ? 2 * std::acos(1 - 0.0002 / r) : M_PI / 8;
        // At least two points, since n - 1 divides below.
        const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / step)) + 1);
        for (int i = 0; i < n; ++i) {
            const double a = a0 + sweep * i / (n - 1);
            out.push_back(IPT{c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
    };
    switch (g.kind) {
    case IK_LINE: out = {g.p[0], g.p[1]}; break;
    case IK_CIRCLE: arc(g.p[0], g.r, 0, 2 * M_PI); break;
    case IK_ARC_CW:
    case IK_ARC_CCW:
        arc(g.p[2], std::hypot(g.p[0].x - g.p[2].x, g.p[0].y - g.p[2].y),
            std::atan2(g.p[0].y - g.p[2].y, g.p[0].x - g.p[2].x), arc_sweep(g));
        break;
    default:
        for (int i = 0; i <= 512; ++i) out.push_back(bez_at(g, i / 512.0));
        break;
    }
    return out;
}

}  // namespace pavlo_test
