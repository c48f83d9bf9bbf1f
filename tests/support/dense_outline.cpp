/*
 * Flattens a circle or a closed polyline into chords and answers distance and inside queries from
 * those chords alone. The constructor collects the points segment by segment, closes the ring,
 * then groups the chords into runs of up to 64, each with its bounding box. Queries use the boxes
 * to pass over runs that cannot change the answer. A null shape, or one giving fewer than two
 * points, leaves no runs: the distance is then 1e300 and no point is inside.
 */
#include "tests/support/dense_outline.h"

#include <algorithm>
#include <cmath>

namespace oracle {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;
constexpr size_t kChunk = 64;

// Projects p onto the line and clamps to the segment. For p (5,3) and the segment (0,0) to (4,0),
// t is 20/16, clamped to 1, so the distance is measured from (4,0). A segment of no length uses a.
double seg_dist(DPT p, DPT a, DPT b) {
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Zero inside the box, otherwise a lower bound for everything in it: box 0,0 to 4,2 and p (7,6)
// give dx 3, dy 4 and distance 5.
double box_dist(const double* b, DPT p) {
    const double dx = std::max({b[0] - p.x, 0.0, p.x - b[2]});
    const double dy = std::max({b[1] - p.y, 0.0, p.y - b[3]});
    return std::hypot(dx, dy);
}

// A point of a curve of 3 or 4 control points at t.
DPT bernstein(const DPT* c, int n, double t) {
    const double u = 1 - t;
    if (n == 3)
        return DPT{u * u * c[0].x + 2 * u * t * c[1].x + t * t * c[2].x,
                   u * u * c[0].y + 2 * u * t * c[1].y + t * t * c[2].y};
    return DPT{u * u * u * c[0].x + 3 * u * u * t * c[1].x + 3 * u * t * t * c[2].x + t * t * t * c[3].x,
               u * u * u * c[0].y + 3 * u * u * t * c[1].y + 3 * u * t * t * c[2].y + t * t * t * c[3].y};
}

}  // namespace

void DenseOutline::add_point(DPT p) {
    // Segments that share an end would otherwise leave a chord of no length; only exactly equal
    // neighbours are merged.
    if (!pts_.empty() && pts_.back().x == p.x && pts_.back().y == p.y) return;
    pts_.push_back(p);
}

DenseOutline::DenseOutline(const ENODE* shape, double tol) {
    if (!shape) return;
    // An arc from a to b about c: by angle, with as many equal steps as keep
    // the sagitta within tol.
    auto arc = [&](DPT a, DPT b, DPT c, bool clockwise, bool whole) {
        const double r = std::hypot(a.x - c.x, a.y - c.y);
        const double a0 = std::atan2(a.y - c.y, a.x - c.x), a1 = std::atan2(b.y - c.y, b.x - c.x);
        // Brought to a positive turn in the arc's own direction, then signed. From 170 to -170
        // degrees counterclockwise, -340 becomes 20; clockwise it is 340, then -340. Ends at the
        // same angle mean a full turn.
        double sweep = clockwise ? a0 - a1 : a1 - a0;
        sweep = std::fmod(sweep, kTwoPi);
        if (sweep < 0) sweep += kTwoPi;
        if (whole || sweep == 0) sweep = kTwoPi;
        if (clockwise) sweep = -sweep;
        // From the sagitta r(1 - cos(step/2)) = tol. With r 10 and tol 1e-6 the step is about
        // 0.000894, so a full circle takes 7025 chords.
        const double step = r > tol ? 2 * std::acos(1 - tol / r) : kTwoPi;
        const long n = std::max(1L, static_cast<long>(std::ceil(std::fabs(sweep) / step)));
        add_point(a);
        for (long k = 1; k < n; ++k) {
            const double t = a0 + sweep * static_cast<double>(k) / static_cast<double>(n);
            add_point(DPT{c.x + r * std::cos(t), c.y + r * std::sin(t)});
        }
        // The given end is used, not one computed from the angle, so it matches the next segment's
        // start exactly.
        add_point(whole ? a : b);
    };
    // A curve: each parameter interval halved (at least four times over)
    // until its quarter, middle and three-quarter points lie within tol of
    // its chord.
    auto curve = [&](const DPT* c, int n) {
        add_point(c[0]);
        auto split = [&](auto&& self, double t0, DPT p0, double t1, DPT p1, int depth) -> void {
            bool flat = depth >= 4;
            for (double f : {0.25, 0.5, 0.75}) {
                if (!flat) break;
                flat = seg_dist(bernstein(c, n, t0 + f * (t1 - t0)), p0, p1) <= tol;
            }
            // Only the right end is added, the left one being there already; halving left before
            // right keeps the points in order. Depth 40 bounds the recursion.
            if (flat || depth >= 40) {
                add_point(p1);
                return;
            }
            const double tm = (t0 + t1) / 2;
            const DPT pm = bernstein(c, n, tm);
            self(self, t0, p0, tm, pm, depth + 1);
            self(self, tm, pm, t1, p1, depth + 1);
        };
        split(split, 0, c[0], 1, c[n - 1], 0);
    };
    if (shape->type == ET_CIRCLE) {
        const CNODE* k = static_cast<const CNODE*>(shape);
        const DPT a{k->cp.x + k->rad, k->cp.y};
        arc(a, a, k->cp, false, true);
    } else if (shape->type == ET_PLINE) {
        const PNODE* p = static_cast<const PNODE*>(shape);
        const ENODE* e = p->segs.first;
        for (int i = 0; e && i < p->segs.no; ++i, e = e->next) {
            const SNODE* s = static_cast<const SNODE*>(e);
            switch (e->type) {
            case ET_LINE:
                add_point(s->sp);
                add_point(s->ep);
                break;
            case ET_ARC_CW:
            case ET_ARC_CCW: arc(s->sp, s->ep, s->cp, e->type == ET_ARC_CW, false); break;
            case ET_BEZIER3: {
                const DPT c[3] = {s->sp, s->cp, s->ep};
                curve(c, 3);
                break;
            }
            case ET_BEZIER4: {
                const DPT c[4] = {s->sp, s->cp, s->cp2, s->ep};
                curve(c, 4);
                break;
            }
            default: break;
            }
        }
        // Closed: back to the start.
        if (!pts_.empty()) {
            // When the last segment already ends at the start, add_point drops this repeat.
            const DPT first = pts_.front();
            add_point(first);
        }
    }
    if (pts_.size() < 2) return;
    box_[0] = box_[1] = 1e300;
    box_[2] = box_[3] = -1e300;
    // Neighbouring runs share a point but no chord: 200 points give runs 0 to 64, 64 to 128, 128
    // to 192 and 192 to 199.
    for (size_t i = 0; i + 1 < pts_.size(); i += kChunk) {
        Chunk ch{{1e300, 1e300, -1e300, -1e300}, i, std::min(i + kChunk, pts_.size() - 1)};
        for (size_t k = ch.first; k <= ch.last; ++k) {
            ch.box[0] = std::min(ch.box[0], pts_[k].x);
            ch.box[1] = std::min(ch.box[1], pts_[k].y);
            ch.box[2] = std::max(ch.box[2], pts_[k].x);
            ch.box[3] = std::max(ch.box[3], pts_[k].y);
        }
        for (int j = 0; j < 2; ++j) {
            box_[j] = std::min(box_[j], ch.box[j]);
            box_[j + 2] = std::max(box_[j + 2], ch.box[j + 2]);
        }
        chunks_.push_back(ch);
    }
}

double DenseOutline::distance(DPT p) const {
    double best = 1e300;
    for (const Chunk& ch : chunks_) {
        if (box_dist(ch.box, p) >= best) continue;
        for (size_t i = ch.first; i < ch.last; ++i) best = std::min(best, seg_dist(p, pts_[i], pts_[i + 1]));
    }
    return best;
}

bool DenseOutline::inside(DPT p) const {
    bool in = false;
    for (const Chunk& ch : chunks_) {
        // A ray to the right meets no chord of a chunk wholly above, below
        // or to the left of p.
        if (ch.box[1] > p.y || ch.box[3] < p.y || ch.box[2] < p.x) continue;
        for (size_t i = ch.first; i < ch.last; ++i) {
            const DPT a = pts_[i], b = pts_[i + 1];
            // The half-open test counts a vertex level with p once for a chord pair passing
            // through it, and skips horizontal chords, so the division is never by zero.
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) in = !in;
        }
    }
    return in;
}

}  // namespace oracle
