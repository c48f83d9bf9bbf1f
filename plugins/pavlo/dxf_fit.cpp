/*
 * Turns point sequences into Bezier segments, turns a Bezier into lines and arcs, and smooths the
 * joins of a finished polyline. The fitting functions copy their points to DPT, work out unit
 * tangents for the two ends and run the curve fitter, whose segments pass through one adapter to
 * fit_segment_cb. Long sequences are cut into chunks that share a point and a tangent at the
 * joint. The arc tolerance is file-wide state that outlives a call until it is set again or reset.
 */
#include "plugins/pavlo/dxf_fit.h"

#include <cmath>

#include "core/bezier_arcs.h"
#include "core/curvefit.h"
#include "plugins/importkit/import_kit.h"

namespace {

constexpr int kChunk = 800;
// At 805 points a split would leave 4 intervals after the first 800, which fit_chunks would merge
// back anyway; 806 points is the first count that splits, into (0,800) and (800,805).
constexpr int kSingleMax = 805;
constexpr double kArcTolDefault = 0.015;

double g_arc_tol = kArcTolDefault;

struct ArcSinks {
    FitLineSink line;
    FitArcSink arc;
    void* ctx;
};

void to_line(DPT a, DPT b, void* ctx) {
    const auto* s = static_cast<const ArcSinks*>(ctx);
    if (s->line) s->line(IPT{a.x, a.y}, IPT{b.x, b.y}, s->ctx);
}

void to_arc(int kind, DPT a, DPT b, DPT c, void* ctx) {
    const auto* s = static_cast<const ArcSinks*>(ctx);
    if (s->arc) s->arc(kind, IPT{a.x, a.y}, IPT{b.x, b.y}, IPT{c.x, c.y}, s->ctx);
}

// Coincident points give a zero vector instead of a division by zero.
DPT unit(IPT from, IPT to) {
    double dx = to.x - from.x, dy = to.y - from.y, l = std::hypot(dx, dy);
    return l > 0 ? DPT{dx / l, dy / l} : DPT{0, 0};
}

DPT normalised(DPT v) {
    double l = std::hypot(v.x, v.y);
    return l > 0 ? DPT{v.x / l, v.y / l} : DPT{0, 0};
}

DPT neg(DPT v) { return DPT{-v.x, -v.y}; }

// Four points are read whatever the kind, so pts must hold four.
int sink(int kind, const DPT* pts, void*) {
    IPT p[4];
    for (int i = 0; i < 4; ++i) p[i] = IPT{pts[i].x, pts[i].y};
    return fit_segment_cb(kind, p);
}

bool is_closed(const IPT* pts, int count) {
    return count >= 2 && std::fabs(pts[0].x - pts[count - 1].x) <= 1e-6 &&
           std::fabs(pts[0].y - pts[count - 1].y) <= 1e-6;
}

// Start tangent of a closed sequence: the average direction of its first
// and last intervals.
DPT seam_tangent(const IPT* pts, int count) {
    DPT a = unit(pts[0], pts[1]), b = unit(pts[count - 2], pts[count - 1]);
    // For a square with first interval (1,0) and last (0,-1) this gives about (0.71,-0.71),
    // halfway round the corner.
    return normalised(DPT{a.x + b.x, a.y + b.y});
}

std::vector<DPT> as_dpt(const IPT* pts, int count) {
    std::vector<DPT> d(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) d[static_cast<size_t>(i)] = DPT{pts[i].x, pts[i].y};
    return d;
}

}  // namespace

int bezier4_to_arcs_cb(IPT p0, IPT c1, IPT c2, IPT p3, FitLineSink line, FitArcSink arc, void* ctx, double tol) {
    // A tolerance between 0 and 1 also stays in force for later calls; with another value, such as
    // 0, the last one set is used.
    if (tol > 0 && tol < 1) g_arc_tol = tol;
    // Lives on the stack while chain holds its address, so chain must not outlast this call.
    ArcSinks sinks{line, arc, ctx};
    const ArcChainSink chain{to_line, to_arc, &sinks};
    return bezier4_to_arcs_to(chain, g_arc_tol, DPT{p0.x, p0.y}, DPT{c1.x, c1.y}, DPT{c2.x, c2.y},
                              DPT{p3.x, p3.y});
}

double bezier4_arcs_tol() { return g_arc_tol; }
void set_bezier4_arcs_tol(double tol) {
    if (tol > 0 && tol < 1) g_arc_tol = tol;
}
void dxf_fit_reset() { g_arc_tol = kArcTolDefault; }

std::vector<std::pair<int, int>> fit_chunks(int count) {
    std::vector<std::pair<int, int>> out;
    if (count < 2) return out;
    int last = count - 1;
    if (count <= kSingleMax) {
        out.emplace_back(0, last);
        return out;
    }
    // Neighbouring chunks share their joint index. A count of 1604 gives (0,800), (800,1600) and
    // (1600,1603); the last has 3 intervals, so the result ends with (800,1603).
    for (int s = 0; s < last; s += kChunk) out.emplace_back(s, std::min(s + kChunk, last));
    // A remainder of fewer than five intervals joins the chunk before.
    if (out.size() >= 2 && out.back().second - out.back().first < 5) {
        out.pop_back();
        out.back().second = last;
    }
    return out;
}

int fit_points_closed(const IPT* pts, int count, double error) {
    if (count < 3) return 0;
    std::vector<DPT> d = as_dpt(pts, count);
    DPT t = seam_tangent(pts, count);
    return fit_bezier_range(d.data(), 0, count - 1, t, neg(t), error, sink, nullptr) < 0 ? -1 : 0;
}

// t1 is passed on unreversed, whereas the other fits here hand over an end tangent pointing back
// into the curve. A zero tangent becomes (1,0).
int fit_points_tangents(const IPT* pts, int count, IPT t0, IPT t1, double error) {
    if (!pts || count < 2) return 0;
    std::vector<DPT> d = as_dpt(pts, count);
    DPT a = normalised(DPT{t0.x, t0.y}), b = normalised(DPT{t1.x, t1.y});
    if (a.x == 0 && a.y == 0) a = DPT{1, 0};
    if (b.x == 0 && b.y == 0) b = DPT{1, 0};
    return fit_bezier_range(d.data(), 0, count - 1, a, b, error, sink, nullptr) < 0 ? -1 : 0;
}

int fit_points_chunked(const IPT* pts, int count, double error) {
    if (!pts || count < 2) return 0;
    bool closed = is_closed(pts, count);
    if (count <= kSingleMax) {
        if (closed) return fit_points_closed(pts, count, error);
        std::vector<DPT> d = as_dpt(pts, count);
        return fit_bezier_points(d.data(), count, error, sink, nullptr) < 0 ? -1 : 0;
    }
    std::vector<DPT> d = as_dpt(pts, count);
    auto chunks = fit_chunks(count);
    DPT first_t = closed ? seam_tangent(pts, count) : unit(pts[0], pts[1]);
    DPT start = first_t;
    for (size_t k = 0; k < chunks.size(); ++k) {
        int a = chunks[k].first, b = chunks[k].second;
        DPT end;
        DPT next_start{0, 0};
        if (k + 1 == chunks.size()) {
            // End tangents point backwards, from the last point into the curve.
            end = closed ? neg(first_t) : unit(pts[count - 1], pts[count - 2]);
        } else {
            // One tangent at the joint: the average of the directions of the
            // two intervals that meet there.
            DPT u1 = unit(pts[b - 1], pts[b]), u2 = unit(pts[b], pts[b + 1]);
            DPT j = normalised(DPT{u1.x + u2.x, u1.y + u2.y});
            end = neg(j);
            next_start = j;
        }
        // Segments already sent on before a failure are not taken back here.
        if (fit_bezier_range(d.data(), a, b, start, end, error, sink, nullptr) < 0) return -1;
        start = next_start;
    }
    return 0;
}

// Works on neighbours in the list, not on the seam between last and first segment. A join alters
// only the two handles beside it, so joins do not disturb one another.
int smooth_cubic_joins(IMPORT_NODE* n) {
    if (!n || n->kind != IK_PLINE) return -1;
    auto* p = static_cast<IMPORT_PLINE*>(n);
    if (p->segs.no <= 2) return 0;
    int changed = 0;
    IMPORT_NODE* g = p->segs.first;
    for (int i = 0; g && g->next && i + 1 < p->segs.no; ++i, g = g->next) {
        if (g->kind != IK_BEZIER4 || g->next->kind != IK_BEZIER4) continue;
        auto* a = static_cast<IMPORT_BEZIER4*>(g);
        auto* b = static_cast<IMPORT_BEZIER4*>(g->next);
        IPT j = a->ep;
        double ux = a->c2.x - j.x, uy = a->c2.y - j.y, vx = b->c1.x - j.x, vy = b->c1.y - j.y;
        double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        if (lu <= 0 || lv <= 0) continue;
        double cross = ux * vy - uy * vx;
        double phi = std::atan2(std::fabs(cross), ux * vx + uy * vy);  // 0..pi
        // An angle of pi between the handles is a smooth join; those within 5 degrees of it are
        // left alone.
        if (std::fabs(phi - M_PI) <= 0.08726646259971647) continue;
        bool left = cross > 0;
        double half = left ? phi / 2 : -phi / 2;
        // Both handles turn equally until opposite, keeping their lengths. With u (1,0) and v
        // (0,1), phi is 90 degrees and turn -45, so u goes to -45 degrees and v to 135.
        double turn = left ? half - M_PI / 2 : half + M_PI / 2;
        double au = std::atan2(uy, ux) + turn;
        IPT d{std::cos(au), std::sin(au)};
        a->c2 = IPT{j.x + lu * d.x, j.y + lu * d.y};
        b->c1 = IPT{j.x - lv * d.x, j.y - lv * d.y};
        ++changed;
    }
    return changed;
}
