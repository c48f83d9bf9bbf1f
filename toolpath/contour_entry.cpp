// Entry planning and passes of one contour of the contour cut: where the
// tool goes down and how it leads in, where the last pass ends (overcut,
// slowed or lifted end part, lead-out), and the passes themselves.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/offsets.h"
#include "toolpath/contour.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/partgap.h"
#include "toolpath/tooltable.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double k2Pi = 2 * kPi;
constexpr int STR_NO_ENTRY = 4021;
// Lead side (1 left, 2 right of the cutting direction) by contour
// direction and outer flag: index (d - 2) + 2 o.
constexpr uint8_t lead_side_table[4] = {2, 1, 1, 2};

DPT add(DPT a, DPT b) { return DPT{a.x + b.x, a.y + b.y}; }
DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }
DPT mul(DPT a, double k) { return DPT{a.x * k, a.y * k}; }
double dist(DPT a, DPT b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool is_arc(const ENODE* s) { return s && (s->type == ET_ARC_CW || s->type == ET_ARC_CCW); }

// Counter-clockwise angle from direction a to direction b, in [0, 2 pi).
double ccw_between(double a, double b) {
    double d = std::fmod(b - a, k2Pi);
    if (d < 0) d += k2Pi;
    return d;
}

double seg_angle_of(DPT c, DPT p) { return std::atan2(p.y - c.y, p.x - c.x); }

// Sweep of an arc segment in its own direction, (0, 2 pi].
double arc_sweep_of(const ENODE* s) {
    const SNODE* g = as_seg(s);
    const double a1 = seg_angle_of(g->cp, g->sp), a2 = seg_angle_of(g->cp, g->ep);
    double d = s->type == ET_ARC_CCW ? ccw_between(a1, a2) : ccw_between(a2, a1);
    if (d <= 1e-12) d = k2Pi;
    return d;
}

double seg_len(const ENODE* s) {
    const SNODE* g = as_seg(s);
    if (s->type == ET_LINE) return dist(g->sp, g->ep);
    if (is_arc(s)) return dist(g->sp, g->cp) * arc_sweep_of(s);
    return 0;
}

// The point at length d from the segment's start.
DPT seg_at(const ENODE* s, double d) {
    const SNODE* g = as_seg(s);
    const double len = seg_len(s);
    if (d <= 0 || len <= 0) return g->sp;
    if (d >= len) return g->ep;
    if (s->type == ET_LINE) return add(g->sp, mul(sub(g->ep, g->sp), d / len));
    const double r = dist(g->sp, g->cp);
    const double a = seg_angle_of(g->cp, g->sp) + (s->type == ET_ARC_CCW ? d / r : -d / r);
    return DPT{g->cp.x + r * std::cos(a), g->cp.y + r * std::sin(a)};
}

// Length from the segment's start to a point on it.
double seg_pos(const ENODE* s, DPT p) {
    const SNODE* g = as_seg(s);
    const double len = seg_len(s);
    if (s->type == ET_LINE) {
        if (len <= 0) return 0;
        const DPT u = mul(sub(g->ep, g->sp), 1 / len);
        return std::clamp((p.x - g->sp.x) * u.x + (p.y - g->sp.y) * u.y, 0.0, len);
    }
    if (!is_arc(s)) return 0;
    const double r = dist(g->sp, g->cp);
    const double a1 = seg_angle_of(g->cp, g->sp), a = seg_angle_of(g->cp, p);
    double t = s->type == ET_ARC_CCW ? ccw_between(a1, a) : ccw_between(a, a1);
    const double sweep = arc_sweep_of(s);
    if (t > sweep) t = (t - sweep < k2Pi - t) ? sweep : 0;
    return t * r;
}

// Unit direction of travel at a point of a segment.
DPT seg_dir(const ENODE* s, DPT p) {
    const SNODE* g = as_seg(s);
    DPT u{1, 0};
    if (s->type == ET_LINE) {
        unit_dir(g->sp, g->ep, &u);
        return u;
    }
    unit_vec(p.x - g->cp.x, p.y - g->cp.y, &u);
    return s->type == ET_ARC_CCW ? DPT{-u.y, u.x} : DPT{u.y, -u.x};
}

DPT circle_dir(const CNODE* c, DPT p, int dir) {
    DPT u{1, 0};
    unit_vec(p.x - c->cp.x, p.y - c->cp.y, &u);
    return dir == WIND_CCW ? DPT{-u.y, u.x} : DPT{u.y, -u.x};
}

ENODE* ring_next(const PNODE* p, ENODE* s) { return (s == p->segs.last || !s->next) ? p->segs.first : s->next; }
ENODE* ring_prev(const PNODE* p, ENODE* s) { return (s == p->segs.first || !s->prev) ? p->segs.last : s->prev; }

double pline_perimeter(const PNODE* p) {
    double t = 0;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) t += seg_len(s);
    return t;
}

// --- shapes as primitives --------------------------------------------------------------

struct Prim {
    int kind;  // 1 line a-b, 2/3 arc a-b about c, 4 circle about c
    DPT a, b, c;
    double r;
    double box[4];
    // An arc's start angle and sweep in its own direction, and the unit
    // directions from c to a and b (set with the box).
    double a1 = 0, sweep = 0;
    DPT ua{0, 0}, ub{0, 0};
};

DPT unit_to(DPT c, DPT p) {
    const double dx = p.x - c.x, dy = p.y - c.y, l = std::sqrt(dx * dx + dy * dy);
    return l > 0 ? DPT{dx / l, dy / l} : DPT{0, 0};
}

void box_of(Prim& p) {
    if (p.kind == ET_ARC_CW || p.kind == ET_ARC_CCW) {
        // The sweep, (0, 2 pi]: ends at one angle make the whole circle.
        p.a1 = seg_angle_of(p.c, p.a);
        const double a2 = seg_angle_of(p.c, p.b);
        p.sweep = p.kind == ET_ARC_CCW ? ccw_between(p.a1, a2) : ccw_between(a2, p.a1);
        if (p.sweep <= 1e-12) p.sweep = k2Pi;
        p.ua = unit_to(p.c, p.a);
        p.ub = unit_to(p.c, p.b);
    }
    if (p.kind == 1) {
        p.box[0] = std::min(p.a.x, p.b.x);
        p.box[1] = std::min(p.a.y, p.b.y);
        p.box[2] = std::max(p.a.x, p.b.x);
        p.box[3] = std::max(p.a.y, p.b.y);
    } else {
        // Arcs by their whole circle: a box that holds them is enough here.
        p.box[0] = p.c.x - p.r;
        p.box[1] = p.c.y - p.r;
        p.box[2] = p.c.x + p.r;
        p.box[3] = p.c.y + p.r;
    }
}

void add_line(std::vector<Prim>& out, DPT a, DPT b) {
    Prim p{1, a, b, {}, 0, {}};
    box_of(p);
    out.push_back(p);
}

void add_points(std::vector<Prim>& out, int n, const DPT* pts) {
    for (int i = 1; i < n; ++i) add_line(out, pts[i - 1], pts[i]);
}

void prims_of(const ENODE* e, std::vector<Prim>& out) {
    if (!e) return;
    // Lines and arcs as they are, curves by their flattened points.
    auto sink = seg_sink([&](DPT sp, DPT ep) { add_line(out, sp, ep); },
                         [&](int type, DPT sp, DPT ep, DPT cp) {
                             Prim p{type, sp, ep, cp, dist(sp, cp), {}};
                             box_of(p);
                             out.push_back(p);
                         },
                         [&](DPT sp, DPT ep, DPT cp) {
                             DPT pts[PT_BUF_SIZE];
                             add_points(out, bezier3_points(sp, ep, cp, pts), pts);
                         },
                         [&](DPT sp, DPT ep, DPT cp, DPT cp2) {
                             DPT pts[PT_BUF_SIZE];
                             add_points(out, bezier4_points(sp, ep, cp, cp2, pts), pts);
                         });
    if (trace_entity(e, sink)) return;
    switch (e->type) {
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        Prim p{4, c->cp, c->cp, c->cp, c->rad, {}};
        box_of(p);
        out.push_back(p);
        break;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        const ENODE* s = p->segs.first;
        for (int i = 0; s && i < p->segs.no; ++i, s = s->next) prims_of(s, out);
        break;
    }
    default: break;
    }
}

// Whether q's direction from a round primitive's centre lies within its
// sweep, with tol to 1e-12 of a radian past either end.  A direction well
// within or well outside is placed without its angle.
bool within_sweep(const Prim& p, DPT q, bool tol) {
    const bool ccw = p.kind == ET_ARC_CCW;
    const DPT v{q.x - p.c.x, q.y - p.c.y};
    const int side = ccw ? partgap::sweep_side(p.ua, p.ub, p.sweep, v) : partgap::sweep_side(p.ub, p.ua, p.sweep, v);
    if (side != 0) return side > 0;
    const double aq = seg_angle_of(p.c, q);
    const double t = ccw ? ccw_between(p.a1, aq) : ccw_between(aq, p.a1);
    return tol ? t <= p.sweep + 1e-12 || t >= k2Pi - 1e-12 : t <= p.sweep;
}

double prim_dist(const Prim& p, DPT q) {
    if (p.kind == 1) {
        const double dx = p.b.x - p.a.x, dy = p.b.y - p.a.y;
        const double l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((q.x - p.a.x) * dx + (q.y - p.a.y) * dy) / l2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(q.x - (p.a.x + t * dx), q.y - (p.a.y + t * dy));
    }
    const double dc = dist(q, p.c);
    if (p.kind == 4) return std::fabs(dc - p.r);
    if (dc > 0 && within_sweep(p, q, false)) return std::fabs(dc - p.r);
    return std::min(dist(q, p.a), dist(q, p.b));
}

// Whether q, a point of the circle of a round primitive, lies on its arc.
bool on_arc(const Prim& p, DPT q) {
    return p.kind == 4 || within_sweep(p, q, true);
}

double cross3(DPT o, DPT a, DPT b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool lines_cross(DPT a, DPT b, DPT c, DPT d) {
    const double d1 = cross3(c, d, a), d2 = cross3(c, d, b), d3 = cross3(a, b, c), d4 = cross3(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// The smallest distance between two primitives, exactly: it lies at an end
// of one of them, where they cross, or on a common normal (for a line and a
// round one the normal through the centre, for two round ones the line of
// their centres).  A whole circle has no ends.
double prim_gap(const Prim& p, const Prim& q) {
    double d = 1e300;
    if (p.kind != 4) d = std::min({d, prim_dist(q, p.a), prim_dist(q, p.b)});
    if (q.kind != 4) d = std::min({d, prim_dist(p, q.a), prim_dist(p, q.b)});
    if (d <= 0) return 0;
    const bool rp = p.kind != 1, rq = q.kind != 1;
    if (!rp && !rq) return lines_cross(p.a, p.b, q.a, q.b) ? 0 : d;
    if (rp && rq) {
        const double dc = dist(p.c, q.c);
        if (dc <= 1e-12) return d;  // one centre: the ends tell
        const DPT u{(q.c.x - p.c.x) / dc, (q.c.y - p.c.y) / dc};
        if (dc <= p.r + q.r && dc >= std::fabs(p.r - q.r)) {
            const double a = (dc * dc + p.r * p.r - q.r * q.r) / (2 * dc);
            const double h = std::sqrt(std::max(0.0, p.r * p.r - a * a));
            for (double sg : {1.0, -1.0}) {
                const DPT x{p.c.x + a * u.x - sg * h * u.y, p.c.y + a * u.y + sg * h * u.x};
                if (on_arc(p, x) && on_arc(q, x)) return 0;
            }
        }
        for (double sg : {1.0, -1.0}) {
            const DPT a{p.c.x + sg * p.r * u.x, p.c.y + sg * p.r * u.y};
            if (on_arc(p, a)) d = std::min(d, prim_dist(q, a));
            const DPT b{q.c.x + sg * q.r * u.x, q.c.y + sg * q.r * u.y};
            if (on_arc(q, b)) d = std::min(d, prim_dist(p, b));
        }
        return d;
    }
    const Prim& l = rp ? q : p;
    const Prim& c = rp ? p : q;
    const double dx = l.b.x - l.a.x, dy = l.b.y - l.a.y, l2 = dx * dx + dy * dy;
    if (l2 <= 0) return d;
    // Where the line crosses the circle.
    const double fx = l.a.x - c.c.x, fy = l.a.y - c.c.y;
    const double bq = fx * dx + fy * dy, cq = fx * fx + fy * fy - c.r * c.r;
    const double disc = bq * bq - l2 * cq;
    if (disc >= 0) {
        const double sq = std::sqrt(disc);
        for (double t : {(-bq - sq) / l2, (-bq + sq) / l2})
            if (t >= -1e-12 && t <= 1 + 1e-12 && on_arc(c, DPT{l.a.x + t * dx, l.a.y + t * dy})) return 0;
    }
    // The foot of the normal through the centre.
    const double t = -bq / l2;
    if (t > 0 && t < 1) {
        const DPT f{l.a.x + t * dx, l.a.y + t * dy};
        const double df = dist(f, c.c);
        if (df > 1e-12) {
            const DPT on{c.c.x + (f.x - c.c.x) * c.r / df, c.c.y + (f.y - c.c.y) * c.r / df};
            if (on_arc(c, on)) d = std::min(d, std::fabs(df - c.r));
        }
    }
    return d;
}

// The selected shapes of the drawing with a uniform grid over their boxes,
// cells held in one array (offsets per cell), so that a query looks only
// at the shapes near it.
class ShapeIndex {
public:
    void clear() {
        prims_.clear();
        start_.clear();
        items_.clear();
        seen_.clear();
    }
    std::vector<Prim>& prims() { return prims_; }
    void build() {
        seen_.assign(prims_.size(), 0);
        tick_ = 0;
        if (prims_.empty()) return;
        double x1 = -1e300, y1 = -1e300;
        x0_ = y0_ = 1e300;
        for (const Prim& p : prims_) {
            x0_ = std::min(x0_, p.box[0]);
            y0_ = std::min(y0_, p.box[1]);
            x1 = std::max(x1, p.box[2]);
            y1 = std::max(y1, p.box[3]);
        }
        const double w = std::max(x1 - x0_, 1e-6), h = std::max(y1 - y0_, 1e-6);
        cell_ = std::max(std::sqrt(w * h / static_cast<double>(prims_.size())) * 2.0, 1e-3);
        nx_ = std::clamp(static_cast<int>(w / cell_) + 1, 1, 1024);
        ny_ = std::clamp(static_cast<int>(h / cell_) + 1, 1, 1024);
        cell_ = std::max(w / nx_, h / ny_) * (1 + 1e-9);
        start_.assign(static_cast<size_t>(nx_) * ny_ + 1, 0);
        // Each shape's cells, worked out once for both rounds.
        struct Span {
            int i0, i1, j0, j1;
        };
        std::vector<Span> spans;
        spans.reserve(prims_.size());
        for (const Prim& p : prims_) spans.push_back(Span{cx(p.box[0]), cx(p.box[2]), cy(p.box[1]), cy(p.box[3])});
        auto each_cell = [&](const Span& b, auto&& fn) {
            for (int j = b.j0; j <= b.j1; ++j)
                for (int i = b.i0; i <= b.i1; ++i) fn(static_cast<size_t>(j) * nx_ + i);
        };
        for (const Span& b : spans) each_cell(b, [&](size_t k) { ++start_[k + 1]; });
        for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
        items_.assign(start_.back(), 0);
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (size_t n = 0; n < prims_.size(); ++n)
            each_cell(spans[n], [&](size_t k) { items_[fill[k]++] = static_cast<uint32_t>(n); });
    }
    // Whether any shape comes closer to p than r (a shape whose box lies
    // within the circle's box grown by 1e-6 is looked at).
    bool closer_than(DPT p, double r) const {
        if (prims_.empty()) return false;
        if (++tick_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            tick_ = 1;
        }
        const double g = r + 1e-6;
        const int i0 = cx(p.x - g), i1 = cx(p.x + g), j0 = cy(p.y - g), j1 = cy(p.y + g);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const size_t k = static_cast<size_t>(j) * nx_ + i;
                for (uint32_t at = start_[k]; at < start_[k + 1]; ++at) {
                    const uint32_t n = items_[at];
                    if (seen_[n] == tick_) continue;
                    seen_[n] = tick_;
                    const Prim& q = prims_[n];
                    if (q.box[0] > p.x + g || q.box[2] < p.x - g || q.box[1] > p.y + g || q.box[3] < p.y - g) continue;
                    if (prim_dist(q, p) < r - 1e-6) return true;
                }
            }
        return false;
    }

    // The distance from p to the nearest shape, or cap when none lies nearer.
    double nearest(DPT p, double cap) const {
        Prim pt{1, p, p, {}, 0, {p.x, p.y, p.x, p.y}};
        return gap_below(pt, cap);
    }
    // The smallest distance from a line or arc to the shapes, or cap when
    // none lies nearer.
    double gap_below(const Prim& path, double cap) const {
        if (prims_.empty()) return cap;
        if (++tick_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            tick_ = 1;
        }
        const double g = cap + 1e-6;
        const double b0 = path.box[0] - g, b1 = path.box[1] - g, b2 = path.box[2] + g, b3 = path.box[3] + g;
        double best = cap;
        const int i0 = cx(b0), i1 = cx(b2), j0 = cy(b1), j1 = cy(b3);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const size_t k = static_cast<size_t>(j) * nx_ + i;
                for (uint32_t at = start_[k]; at < start_[k + 1]; ++at) {
                    const uint32_t n = items_[at];
                    if (seen_[n] == tick_) continue;
                    seen_[n] = tick_;
                    const Prim& q = prims_[n];
                    if (q.box[0] > b2 || q.box[2] < b0 || q.box[1] > b3 || q.box[3] < b1) continue;
                    best = std::min(best, prim_gap(path, q));
                }
            }
        return best;
    }

private:
    // The cell of a coordinate, those beyond the grid in its border cells.
    static int cell_of(double v, int n) {
        if (!(v >= 0)) return 0;
        return v >= n ? n - 1 : static_cast<int>(v);
    }
    int cx(double x) const { return cell_of((x - x0_) / cell_, nx_); }
    int cy(double y) const { return cell_of((y - y0_) / cell_, ny_); }
    std::vector<Prim> prims_;
    std::vector<uint32_t> start_;
    std::vector<uint32_t> items_;
    mutable std::vector<unsigned> seen_;
    mutable unsigned tick_ = 0;
    double x0_ = 0, y0_ = 0, cell_ = 1;
    int nx_ = 1, ny_ = 1;
};

ShapeIndex g_clear;
// Whether the contour being planned is cut in more than one pass (the tool
// then goes back to the entry at depth between passes).
bool g_entry_multi_pass = false;

// --- planning ----------------------------------------------------------------------------

struct CheckContour {
    std::vector<Prim> prims;
    bool outer;
};

struct Plan {
    CONTOUR* c = nullptr;
    ENODE* src = nullptr;
    const CNODE* circle = nullptr;
    PNODE* pline = nullptr;
    int dir = WIND_CW;
    int side = 1;      // lead side: 1 left, 2 right
    int lead_dir = 3;  // direction of the lead arcs
    int mode = 0;
    double r = 0, L = 0;
    double end_len = 0;
    DPT tool{0, 0};
    bool check_needed = false;
    std::vector<CheckContour> check;
    // The polyline's perimeter for walking along it, with the first segment
    // and the count it was summed from: planning starts the ring afresh at
    // the lead's segment, and the sum is made again then, in the new order.
    mutable double perim = 0;
    mutable const ENODE* perim_first = nullptr;
    mutable int perim_count = -1;
};

// A candidate start point with the path lengths of its segment before and
// after it (the room for the end part and the overcut); a given point needs
// no room.
struct Cand {
    ENODE* seg;
    DPT s;
    double before = 1e300, after = 1e300;
};

// Lead-in at a point with tangent t: entry E, arc centre O, lead-out exit X.
void lead_at(const Plan& k, DPT s, DPT t, DPT* e, DPT* o, DPT* x) {
    *e = *o = *x = s;
    if (k.mode == CUTIN_PLUNGE || k.mode == CUTIN_CORNER || k.L <= 0) return;
    const DPT n = k.side == 1 ? DPT{-t.y, t.x} : DPT{t.y, -t.x};
    if (k.mode == CUTIN_LINE) {
        *e = add(s, mul(n, k.L));
        return;
    }
    *o = add(s, mul(n, k.L));
    *e = sub(*o, mul(t, k.L));
    *x = sub(mul(*o, 2), *e);
}

DPT tangent_at(const Plan& k, ENODE* seg, DPT p) {
    return k.circle ? circle_dir(k.circle, p, k.dir) : seg_dir(seg, p);
}

// walk_pline on a polyline of the perimeter given.
DPT walk_ring(const PNODE* p, double perim, ENODE* seg, DPT at, double len, ENODE** seg_out);

// The point at a signed path length from p (segment seg) on the contour.
DPT walk(const Plan& k, ENODE* seg, DPT p, double len, ENODE** seg_out) {
    if (k.circle) {
        *seg_out = k.src;
        return walk_circle(p, k.circle, k.dir, len);
    }
    if (seg_out) *seg_out = seg;
    if (!k.pline || !seg || k.pline->segs.no <= 0) return p;
    if (k.perim_first != k.pline->segs.first || k.perim_count != k.pline->segs.no) {
        k.perim = pline_perimeter(k.pline);
        k.perim_first = k.pline->segs.first;
        k.perim_count = k.pline->segs.no;
    }
    return walk_ring(k.pline, k.perim, seg, p, len, seg_out);
}

bool check_ok(const Plan& k, DPT p) {
    if (!k.check_needed) return true;
    bool near_any = false;
    for (const CheckContour& cc : k.check) {
        double d = 1e300;
        for (const Prim& q : cc.prims) d = std::min(d, prim_dist(q, p));
        if (std::fabs(d - k.r) <= 0.0001) {
            if (cc.outer) return true;
            near_any = true;
        }
    }
    return !near_any;
}

// The check set of an outer contour: its shape offset once more by the
// tool radius (inwards when reversed), islands left out.
void build_check_set(Plan& k) {
    k.check.clear();
    k.check_needed = false;
    if (!(k.c->flags & CF_OUTER)) return;
    CONTOUR tmp{};
    tmp.source = k.src;
    tmp.flags = k.c->flags & (CF_OUTER | CF_WIND_MASK);
    CHEAD one;
    chead_single(&one, &tmp);
    EHEAD shapes;
    ehead_init(&shapes);
    measure_entity(k.src);
    offset_contour_set(&shapes, &one, contour_cut_reverse == 1 ? -k.r : k.r, 1, nullptr);
    ehead_free(&tmp.outline);
    for (ENODE* e = shapes.first; e; e = e->next) {
        e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
        measure_entity(e);
    }
    CHEAD tree;
    int top = 0;
    bool contains = false;
    if (shapes.no > 0 && build_island_tree(&shapes, &tree, 0, 0) > 0) {
        std::vector<CONTOUR*> stack;
        for (CONTOUR* c = tree.first; c; c = c->next) stack.push_back(c);
        top = tree.no;
        int total = 0;
        while (!stack.empty()) {
            CONTOUR* c = stack.back();
            stack.pop_back();
            ++total;
            CheckContour cc;
            prims_of(c->source, cc.prims);
            cc.outer = (c->flags & CF_OUTER) != 0;
            k.check.push_back(std::move(cc));
            for (CONTOUR* h = c->children.first; h; h = h->next) stack.push_back(h);
        }
        if (top == 1 && total == 1) {
            const CONTOUR* c = tree.first;
            if (contour_cut_reverse == 1)
                contains = c->min_x >= k.c->min_x && c->min_y >= k.c->min_y && c->max_x <= k.c->max_x &&
                           c->max_y <= k.c->max_y;
            else
                contains = c->min_x <= k.c->min_x && c->min_y <= k.c->min_y && c->max_x >= k.c->max_x &&
                           c->max_y >= k.c->max_y;
        }
        free_contour_tree(&tree);
    }
    ehead_free(&shapes);
    k.check_needed = !(top == 1 && contains);
}

bool angle_restricted(int* deg) {
    if (cut_in_cir_angle < 0) return false;  // bit 31: off
    const int a = cut_in_cir_angle;
    if (a != 0 && a != 90 && a != 180 && a != 270) return false;
    *deg = a;
    return true;
}

// The midpoint of the side of an axis-parallel rectangle (four lines, with
// or without arcs rounding its corners) facing the angle.
bool rect_side(const PNODE* p, int deg, ENODE** seg, DPT* pt) {
    const int n = p->segs.no;
    int lines = 0, arcs = 0;
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    ENODE* s = p->segs.first;
    for (int i = 0; s && i < n; ++i, s = s->next) {
        if (s->type == ET_LINE) {
            const SNODE* g = as_seg(s);
            if (std::fabs(g->sp.x - g->ep.x) > 1e-9 && std::fabs(g->sp.y - g->ep.y) > 1e-9) return false;
            ++lines;
            for (DPT q : {g->sp, g->ep}) {
                box[0] = std::min(box[0], q.x);
                box[1] = std::min(box[1], q.y);
                box[2] = std::max(box[2], q.x);
                box[3] = std::max(box[3], q.y);
            }
        } else if (is_arc(s)) {
            ++arcs;
        } else {
            return false;
        }
    }
    if (lines != 4 || (arcs != 0 && arcs != 4)) return false;
    s = p->segs.first;
    for (int i = 0; s && i < n; ++i, s = s->next) {
        if (s->type != ET_LINE) continue;
        const SNODE* g = as_seg(s);
        const bool vertical = std::fabs(g->sp.x - g->ep.x) <= 1e-9;
        bool hit = false;
        if (deg == 0) hit = vertical && std::fabs(g->sp.x - box[2]) <= 0.0001;
        if (deg == 180) hit = vertical && std::fabs(g->sp.x - box[0]) <= 0.0001;
        if (deg == 90) hit = !vertical && std::fabs(g->sp.y - box[3]) <= 0.0001;
        if (deg == 270) hit = !vertical && std::fabs(g->sp.y - box[1]) <= 0.0001;
        if (hit) {
            *seg = s;
            *pt = DPT{(g->sp.x + g->ep.x) / 2, (g->sp.y + g->ep.y) / 2};
            return true;
        }
    }
    return false;
}

// An ellipse drawn as 16 arcs of one direction: the start of the arc that
// begins at the extreme point facing the angle.
bool ellipse_point(const PNODE* p, int deg, ENODE** seg, DPT* pt) {
    if (p->segs.no != 16) return false;
    const int type = p->segs.first->type;
    if (type != ET_ARC_CW && type != ET_ARC_CCW) return false;
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    ENODE* s = p->segs.first;
    for (int i = 0; s && i < 16; ++i, s = s->next) {
        if (s->type != type) return false;
        const DPT q = as_seg(s)->sp;
        box[0] = std::min(box[0], q.x);
        box[1] = std::min(box[1], q.y);
        box[2] = std::max(box[2], q.x);
        box[3] = std::max(box[3], q.y);
    }
    const DPT first = as_seg(p->segs.first)->sp;
    if (std::fabs(first.x - box[0]) > 0.01 && std::fabs(first.x - box[2]) > 0.01 &&
        std::fabs(first.y - box[1]) > 0.01 && std::fabs(first.y - box[3]) > 0.01)
        return false;
    s = p->segs.first;
    for (int i = 0; s && i < 16; ++i, s = s->next) {
        const DPT q = as_seg(s)->sp;
        const bool hit = (deg == 0 && std::fabs(q.x - box[2]) <= 0.0001) ||
                         (deg == 180 && std::fabs(q.x - box[0]) <= 0.0001) ||
                         (deg == 90 && std::fabs(q.y - box[3]) <= 0.0001) ||
                         (deg == 270 && std::fabs(q.y - box[1]) <= 0.0001);
        if (hit) {
            *seg = s;
            *pt = q;
            return true;
        }
    }
    return false;
}

// Where the plan of a candidate ends up: overcut point F, end-part start
// M and the lead-out of F.
void finish_plan(const Plan& k, ContourEntry* out) {
    const double over = cfg_over_cut_len;
    if (std::fabs(over) > 1e-8) {
        out->f = walk(k, out->s0, out->s, over, &out->s2);
        DPT e;
        lead_at(k, out->f, tangent_at(k, out->s2, out->f), &e, &out->fo, &out->fx);
    } else {
        out->f = out->s;
        out->s2 = out->s0;
        out->fo = out->o;
        out->fx = out->x;
    }
    out->end_part = k.end_len > 0;
    out->full_loop = false;
    if (out->end_part) {
        out->m = walk(k, out->s2, out->f, -k.end_len, &out->s1);
    } else if (over < -1e-8) {
        out->m = out->f;
        out->s1 = out->s2;
    } else {
        out->m = out->s;
        out->s1 = out->s0;
        out->full_loop = true;
    }
}

// Whether the tool, run along a line or an arc at a start point's lead,
// keeps the clearance from every shape.
bool path_clear(DPT a, DPT b, double clear) {
    Prim p{1, a, b, {}, 0, {}};
    box_of(p);
    return g_clear.gap_below(p, clear) >= clear;
}

bool arc_clear(int dir, DPT a, DPT b, DPT c, double clear) {
    Prim p{dir == WIND_CCW ? ET_ARC_CCW : ET_ARC_CW, a, b, c, dist(a, c), {}};
    if (dist(a, b) <= 1e-9) return path_clear(a, b, clear);
    box_of(p);
    return g_clear.gap_below(p, clear) >= clear;
}

// Whether every move of a lead at an entry plan keeps a tool radius from
// every shape, and so out of every part: the lead-in from E to S, for the
// arc leads with lead-out the lead-out of S (between passes) and of F, and
// when passes follow one another the move back from the end of a pass to E.
// S itself lies on the loop, one tool radius from its shape; where the
// shapes' curves are measured by their flattened points it may lie a little
// nearer, and the lead may then come as near as S does.  A start point
// nearer to a shape than that (a loop squeezed between two shapes) takes
// no lead.
bool lead_clear(const Plan& k, const ContourEntry& en, bool multi_pass) {
    const double slack = std::max(1e-6, 1e-3 * k.r);
    const double ds = g_clear.nearest(en.s, k.r);
    if (ds < k.r - slack) return false;
    const double clear = std::min(k.r, ds) - 1e-6;
    if (k.mode == CUTIN_PLUNGE || dist(en.e, en.s) <= 1e-9) return true;
    if (k.mode == CUTIN_LINE) return path_clear(en.e, en.s, clear);
    if (!arc_clear(k.lead_dir, en.e, en.s, en.o, clear)) return false;
    if (k.mode == CUTIN_ARC) return !multi_pass || path_clear(en.s, en.e, clear);
    // Lead-in and lead-out arcs.
    if (multi_pass && (!arc_clear(k.lead_dir, en.s, en.x, en.o, clear) || !path_clear(en.x, en.e, clear)))
        return false;
    if (dist(en.f, en.s) > 1e-9) {
        const double df = g_clear.nearest(en.f, k.r);
        if (df < k.r - slack) return false;
        return arc_clear(k.lead_dir, en.f, en.fx, en.fo, std::min(k.r, df) - 1e-6);
    }
    return arc_clear(k.lead_dir, en.s, en.x, en.o, clear);
}

// One search over the candidates; need_end / need_over: the candidates
// must leave room for the end part / the overcut.
bool search(const Plan& k, const std::vector<Cand>& cands, double accept_dist, bool need_end, bool need_over,
            bool multi_pass, ContourEntry* out) {
    const double over = cfg_over_cut_len;
    bool found = false;
    double best = 1e30;
    for (const Cand& cd : cands) {
        if (need_end && k.end_len > 0 && !(cd.before > k.end_len)) continue;
        if (need_over && std::fabs(over) > 1e-8 && !(cd.after > over)) continue;
        ContourEntry en{};
        en.s = cd.s;
        en.s0 = cd.seg;
        en.arc_dir = k.lead_dir;
        lead_at(k, cd.s, tangent_at(k, cd.seg, cd.s), &en.e, &en.o, &en.x);
        if (k.mode != CUTIN_PLUNGE) {
            en.f = en.s;
            if (k.mode == CUTIN_ARC_OUT && std::fabs(over) > 1e-8) {
                ENODE* fs;
                DPT fe;
                en.f = walk(k, cd.seg, cd.s, over, &fs);
                lead_at(k, en.f, tangent_at(k, fs, en.f), &fe, &en.fo, &en.fx);
            }
            if (!lead_clear(k, en, multi_pass)) continue;
        }
        const double d = dist(cd.s, k.tool);
        if (d < best) {
            best = d;
            *out = en;
            found = true;
            if (d <= accept_dist) break;
        }
        if (k.mode == CUTIN_PLUNGE) break;
    }
    return found;
}

// Start points on the usable segments of a polyline (lines, and arcs wider
// than the offset): their middles, or the points about half a tool radius
// apart along them but the middle; the check set applies.
std::vector<Cand> segment_points(const Plan& k, bool middles) {
    std::vector<Cand> out;
    const double min_r = std::fabs(contour_cut_offset) + 0.0001;
    ENODE* s = k.pline->segs.first;
    for (int i = 0; s && i < k.pline->segs.no; ++i, s = s->next) {
        if (s->type != ET_LINE && !(is_arc(s) && dist(as_seg(s)->sp, as_seg(s)->cp) >= min_r)) continue;
        const double len = seg_len(s);
        const int n = middles ? 2 : std::clamp(static_cast<int>(std::ceil(len / (0.5 * k.r))), 2, 32);
        for (int j = 1; j < n; ++j) {
            if (!middles && 2 * j == n) continue;
            const double at = len * j / n;
            const DPT m = seg_at(s, at);
            if (!check_ok(k, m)) continue;
            out.push_back(Cand{s, m, at, len - at});
        }
    }
    return out;
}

// Points of a circle every 5 degrees from the reference point, nearest to
// it first, both ways round.
std::vector<Cand> circle_points(const Plan& k, DPT ref) {
    std::vector<Cand> out;
    const double a0 = seg_angle_of(k.circle->cp, ref);
    for (int i = 1; i <= 36; ++i)
        for (int sg : {1, -1}) {
            if (i == 36 && sg < 0) continue;
            const double a = a0 + sg * i * 0.0872664625997164739;
            out.push_back(Cand{k.src, DPT{k.circle->cp.x + k.circle->rad * std::cos(a),
                                          k.circle->cp.y + k.circle->rad * std::sin(a)}});
        }
    return out;
}

bool init_plan(Plan& k, CONTOUR* c) {
    k.c = c;
    k.src = c->source;
    if (!k.src) return false;
    k.circle = k.src->type == ET_CIRCLE ? as_circle(k.src) : nullptr;
    k.pline = k.src->type == ET_PLINE ? as_pline(k.src) : nullptr;
    if (!k.circle && !(k.pline && k.pline->segs.no > 0)) return false;
    k.dir = contour_wind(c) == WIND_CCW ? WIND_CCW : WIND_CW;
    int o = (c->flags & CF_OUTER) ? 1 : 0;
    if (contour_cut_reverse == 1) o ^= 1;
    k.side = lead_side_table[(k.dir - 2) + 2 * o];
    k.lead_dir = o == 1 ? (k.dir == WIND_CW ? WIND_CCW : WIND_CW) : k.dir;
    k.mode = std::clamp(cfg_cut_in_method, 0, 4);
    k.r = tool_radius(cur_tool);
    k.L = cfg_cut_in_len * k.r;
    k.tool = DPT{cut_pos.x, cut_pos.y};
    const double over = cfg_over_cut_len;
    const bool wanted = cfg_cut_end_speed_down || contour_end_lift_on;
    k.end_len = (wanted && cfg_cut_end_len > 1e-10 && !(over < -1e-10 && cfg_cut_end_len <= std::fabs(over)))
                    ? cfg_cut_end_len
                    : 0;
    return true;
}

// Step 11's last resort: every point at the reference point.
void fall_back(const Plan& k, ENODE* seg, DPT ref, ContourEntry* out) {
    *out = ContourEntry{};
    out->s = out->e = out->o = out->x = out->m = out->f = out->fo = out->fx = ref;
    out->s0 = out->s1 = out->s2 = seg;
    out->arc_dir = k.lead_dir;
    out->full_loop = true;
}

}  // namespace

DPT walk_circle(DPT p, const CNODE* c, int dir, double len) {
    if (!c || c->rad <= 0) return p;
    const double a = seg_angle_of(c->cp, p) + (dir == WIND_CCW ? len : -len) / c->rad;
    return DPT{c->cp.x + c->rad * std::cos(a), c->cp.y + c->rad * std::sin(a)};
}

DPT walk_pline(const PNODE* p, ENODE* seg, DPT at, double len, ENODE** seg_out) {
    if (seg_out) *seg_out = seg;
    if (!p || !seg || p->segs.no <= 0) return at;
    return walk_ring(p, pline_perimeter(p), seg, at, len, seg_out);
}

namespace {

DPT walk_ring(const PNODE* p, double perim, ENODE* seg, DPT at, double len, ENODE** seg_out) {
    if (perim <= 0) return at;
    len = std::fmod(len, perim);
    ENODE* cur = seg;
    double pos = seg_pos(cur, at);
    const int limit = 2 * p->segs.no + 2;
    if (len >= 0) {
        for (int i = 0; i < limit && len > seg_len(cur) - pos; ++i) {
            len -= seg_len(cur) - pos;
            cur = ring_next(p, cur);
            pos = 0;
        }
        if (seg_out) *seg_out = cur;
        return seg_at(cur, pos + len);
    }
    len = -len;
    for (int i = 0; i < limit && len > pos; ++i) {
        len -= pos;
        cur = ring_prev(p, cur);
        pos = seg_len(cur);
    }
    if (seg_out) *seg_out = cur;
    return seg_at(cur, pos - len);
}

// Part of a segment from a to b (both on it, b after a).
void cut_piece(const ENODE* s, DPT a, DPT b, Dc* dc) {
    if (s->type == ET_LINE) {
        if (std::fabs(a.x - b.x) + std::fabs(a.y - b.y) > 1e-6) add_cut_segment(a, b, dc);
    } else if (is_arc(s)) {
        // So short an arc would read as a full turn: a line.
        if (dist(a, b) <= 1e-6) {
            if (std::fabs(a.x - b.x) + std::fabs(a.y - b.y) > 1e-6) add_cut_segment(a, b, dc);
        } else {
            add_cut_arc(s->type, a, b, as_seg(s)->cp, dc);
        }
    }
}

// Cuts a path length len along the contour from p on seg (round and round
// when longer than the contour); returns where it ended.
DPT cut_along(CONTOUR* c, ENODE* seg, DPT p, double len, Dc* dc, ENODE** seg_out = nullptr) {
    ENODE* src = c->source;
    if (seg_out) *seg_out = seg;
    if (len <= 1e-9) return p;
    if (src->type == ET_CIRCLE) {
        const CNODE* k = as_circle(src);
        const int dir = contour_wind(c) == WIND_CCW ? WIND_CCW : WIND_CW;
        const double full = k2Pi * k->rad;
        while (len >= full - 1e-9) {
            add_cut_arc(dir, p, p, k->cp, dc);
            len -= full;
        }
        if (len > 1e-9) {
            const DPT q = walk_circle(p, k, dir, len);
            if (dist(p, q) > 1e-6) {
                add_cut_arc(dir, p, q, k->cp, dc);
                p = q;
            }
        }
        return p;
    }
    const PNODE* pl = as_pline(src);
    ENODE* cur = seg;
    double pos = seg_pos(cur, p);
    const double perim = pline_perimeter(pl);
    const long limit = (perim > 0 ? static_cast<long>(len / perim) + 2 : 2) * (pl->segs.no + 1);
    for (long i = 0; i < limit; ++i) {
        const double avail = seg_len(cur) - pos;
        if (len <= avail + 1e-12) {
            const DPT q = seg_at(cur, pos + len);
            cut_piece(cur, p, q, dc);
            if (seg_out) *seg_out = cur;
            return q;
        }
        cut_piece(cur, p, as_seg(cur)->ep, dc);
        len -= avail;
        cur = ring_next(pl, cur);
        pos = 0;
        p = as_seg(cur)->sp;
    }
    if (seg_out) *seg_out = cur;
    return p;
}

}  // namespace

void cut_pline_between(const PNODE* p, ENODE* a, DPT pa, ENODE* b, DPT qb, Dc* dc) {
    if (!p || !a || !b) return;
    if (a == b && dist(pa, qb) < 1e-4) return;  // squared distance below 1e-8
    // The path length from P to Q in the polyline's direction.
    double len = 0;
    if (a == b && seg_pos(a, qb) >= seg_pos(a, pa)) {
        len = seg_pos(a, qb) - seg_pos(a, pa);
    } else {
        len = seg_len(a) - seg_pos(a, pa);
        ENODE* s = ring_next(p, a);
        for (int i = 0; s != b && i < p->segs.no; ++i, s = ring_next(p, s)) len += seg_len(s);
        len += seg_pos(b, qb);
    }
    CONTOUR tmp{};
    tmp.source = const_cast<PNODE*>(p);
    cut_along(&tmp, a, pa, len, dc);
}

void contour_clearance_begin(EHEAD* drawing) {
    g_clear.clear();
    std::vector<Prim>& prims = g_clear.prims();
    ENODE* e = drawing ? drawing->first : nullptr;
    for (int i = 0; e && i < drawing->no; ++i, e = e->next) {
        if ((e->flags & EF_SEL_MASK) != EF_SELECTED) continue;
        if (e->type == ET_INSERT) {
            EHEAD parts;
            ehead_init(&parts);
            copy_exploded_enode(e, &parts);
            for (ENODE* q = parts.first; q; q = q->next) prims_of(q, prims);
            ehead_free(&parts);
        } else {
            prims_of(e, prims);
        }
    }
    g_clear.build();
}

void contour_clearance_end() { g_clear.clear(); }

bool contour_entry_blocked(DPT p, double r) { return g_clear.closer_than(p, r); }

int plan_contour_entry(CONTOUR* c, ContourEntry* out) {
    Plan k;
    if (!c || !out || !init_plan(k, c)) return 0;
    if (k.mode == CUTIN_CORNER) return plan_corner_entry(c, out);
    if (k.pline) build_check_set(k);

    // The reference point.
    int deg = 0;
    const bool restricted = angle_restricted(&deg);
    ENODE* ref_seg = nullptr;
    DPT ref{0, 0};
    bool at_angle = false;  // the reference comes from the angle
    std::vector<Cand> only;
    if (restricted && k.circle) {
        const double a = deg * kPi / 180.0;
        ref = DPT{k.circle->cp.x + k.circle->rad * std::cos(a), k.circle->cp.y + k.circle->rad * std::sin(a)};
        ref_seg = k.src;
        at_angle = true;
    } else if (restricted && k.pline && rect_side(k.pline, deg, &ref_seg, &ref)) {
        at_angle = true;
    } else if (restricted && k.pline && ellipse_point(k.pline, deg, &ref_seg, &ref)) {
        at_angle = true;
        only.push_back(Cand{ref_seg, ref});
    } else {
        double d;
        if (search_nearest_spt(k.src, &ref_seg, &ref, &d) < 0) return 0;
    }
    if (k.circle) only.assign(1, Cand{k.src, ref});
    const double accept = dist(ref, k.tool) * 1.1;

    if (k.pline) {
        ENODE* first = ref_seg;
        if (!at_angle && k.mode >= CUTIN_LINE && k.mode <= CUTIN_ARC_OUT) first = ring_prev(k.pline, ref_seg);
        restart_ring_at(k.pline, first);
    }

    // The candidates: the given point, or the middle of every usable
    // segment in ring order; then, where no lead fits at those, points
    // moved along the contour (every 5 degrees round a circle, at about
    // half a tool radius apart along each segment).
    std::vector<Cand> near = only.empty() ? segment_points(k, true) : only;
    std::vector<Cand> moved;
    bool moved_made = false;
    auto along = [&]() -> const std::vector<Cand>& {
        if (!moved_made) {
            moved = k.circle ? circle_points(k, ref) : segment_points(k, false);
            moved_made = true;
        }
        return moved;
    };
    const bool multi = g_entry_multi_pass;
    auto try_at = [&](const std::vector<Cand>& cands, double len) {
        k.L = len;
        return search(k, cands, accept, true, true, multi, out) ||
               (k.end_len > 0 && search(k, cands, accept, false, true, multi, out)) ||
               (std::fabs(cfg_over_cut_len) > 1e-8 && search(k, cands, accept, false, false, multi, out));
    };
    // Shorter leads, halving down to a quarter of the tool radius.
    std::vector<double> shorter;
    for (double len = k.L / 2; k.mode != CUTIN_PLUNGE && len >= 0.25 * k.r && len > 1e-9; len /= 2)
        shorter.push_back(len);
    const double full = k.L;
    bool found = try_at(near, full);
    if (!found && k.mode != CUTIN_PLUNGE) {
        if (at_angle) {
            // The entry asked for at an angle: a shorter lead there first.
            for (double len : shorter)
                if ((found = try_at(near, len))) break;
            if (!found) found = try_at(along(), full);
            for (size_t i = 0; !found && i < shorter.size(); ++i) found = try_at(along(), shorter[i]);
        } else {
            found = try_at(along(), full);
            if (!found && !shorter.empty()) {
                std::vector<Cand> all = near;
                all.insert(all.end(), along().begin(), along().end());
                for (double len : shorter)
                    if ((found = try_at(all, len))) break;
            }
        }
    }
    if (found) {
        finish_plan(k, out);
        return 1;
    }
    fall_back(k, ref_seg, ref, out);
    return 0;
}

int plan_corner_entry(CONTOUR* c, ContourEntry* out) {
    Plan k;
    if (!c || !out || !init_plan(k, c)) return 0;
    k.mode = CUTIN_CORNER;
    ENODE* ref_seg = nullptr;
    DPT ref{0, 0};
    double d0;
    if (search_nearest_spt(k.src, &ref_seg, &ref, &d0) < 0) return 0;
    std::vector<Cand> cands;
    if (k.circle) {
        // 72 points in steps of 5 degrees from the one nearest the tool.
        const double a0 = seg_angle_of(k.circle->cp, ref);
        for (int i = 0; i < 72; ++i) {
            const double a = a0 + i * 0.0872664625997164739;
            cands.push_back(Cand{k.src, DPT{k.circle->cp.x + k.circle->rad * std::cos(a),
                                            k.circle->cp.y + k.circle->rad * std::sin(a)}});
        }
    } else {
        build_check_set(k);
        restart_ring_at(k.pline, ref_seg);
    }
    const double min_len = std::fabs(contour_cut_offset) + 0.0001;
    auto usable = [&](const ENODE* s) {
        return s->type == ET_LINE ? seg_len(s) >= min_len
                                  : is_arc(s) && dist(as_seg(s)->sp, as_seg(s)->cp) > min_len;
    };
    for (int pass = 0; pass < 3; ++pass) {
        const bool need_end = pass == 0, need_over = pass <= 1;
        if (pass == 1 && !(k.end_len > 0)) continue;
        if (pass == 2 && !(cfg_over_cut_len < -1e-8)) continue;
        std::vector<Cand> list = cands;
        if (k.pline) {
            ENODE* s = k.pline->segs.first;
            for (int i = 0; s && i < k.pline->segs.no; ++i, s = s->next) {
                if (!(seg_len(s) > 1e-8)) continue;
                ENODE* pre = ring_prev(k.pline, s);
                for (int j = 0; j < k.pline->segs.no && !usable(pre); ++j) pre = ring_prev(k.pline, pre);
                if (!usable(pre) || !(seg_len(pre) > 1e-8)) continue;
                if (need_end && k.end_len > 0 && !(seg_len(pre) > k.end_len)) continue;
                if (need_over && cfg_over_cut_len < -1e-8 && !(seg_len(pre) > std::fabs(cfg_over_cut_len))) continue;
                const DPT v = as_seg(s)->sp;
                if (!check_ok(k, v)) continue;
                list.push_back(Cand{s, v});
            }
        }
        double best = 1e30;
        bool found = false;
        for (const Cand& cd : list) {
            const double d = dist(cd.s, k.tool);
            if (d < best) {
                best = d;
                *out = ContourEntry{};
                out->s = out->e = out->o = out->x = cd.s;
                out->s0 = cd.seg;
                out->arc_dir = k.lead_dir;
                found = true;
            }
        }
        if (found) {
            finish_plan(k, out);
            return 1;
        }
    }
    fall_back(k, ref_seg, ref, out);
    return 0;
}

int cut_contour_passes(CONTOUR* c, int first, int count, double step, Dc* dc) {
    if (!c || !c->source) return 0;
    int mode = std::clamp(cfg_cut_in_method, 0, 4);
    ContourEntry en{};
    g_entry_multi_pass = count - first > 1;
    const int found = mode == CUTIN_CORNER ? plan_corner_entry(c, &en) : plan_contour_entry(c, &en);
    g_entry_multi_pass = false;
    if (!en.s0) return 0;  // nothing to cut along
    if (!found) {
        // The operator is told once a run, however many contours plunge.
        if (contour_report.plunged == 0) warn_id(STR_NO_ENTRY);
        ++contour_report.plunged;
        mode = CUTIN_PLUNGE;
        en.e = en.s;
    }
    ++contour_report.contours;
    const double perim = c->source->type == ET_CIRCLE ? k2Pi * as_circle(c->source)->rad : pline_perimeter(as_pline(c->source));
    const double over = std::fabs(cfg_over_cut_len) > 1e-8 ? cfg_over_cut_len : 0.0;
    // Path lengths from S of M and F.
    double m_along = 0;
    if (en.end_part)
        m_along = over - cfg_cut_end_len;
    else if (!en.full_loop)
        m_along = over;
    if (!found) m_along = 0;
    // An end part longer than the loop slows or lifts the whole last pass.
    if (perim + m_along < 0) m_along = -perim;
    const double f_along = found ? over : 0.0;
    const bool lead_arc = mode == CUTIN_ARC || mode == CUTIN_ARC_OUT;
    cut_z = z_work_plane;
    for (int k = 1; k <= count - first; ++k) {
        const bool last = k == count;
        if (!last)
            cut_z += step;
        else
            cut_z = z_cut_depth;
        if (k == 1) {
            add_rapid_z(z_rapid);
            add_rapid_xy(en.e, dc);
        } else {
            add_cut_line(en.e, dc);
        }
        add_feed_z(cut_z);
        if (mode == CUTIN_LINE)
            add_cut_segment(en.e, en.s, dc);
        else if (lead_arc && dist(en.e, en.s) > 1e-6)
            add_cut_arc(en.arc_dir, en.e, en.s, en.o, dc);
        if (!last) {
            cut_along(c, en.s0, en.s, perim, dc);
            if (mode == CUTIN_ARC_OUT && dist(en.s, en.x) > 1e-6) add_cut_arc(en.arc_dir, en.s, en.x, en.o, dc);
            continue;
        }
        ENODE* mseg = en.s0;
        const DPT m = cut_along(c, en.s0, en.s, perim + m_along, dc, &mseg);
        DPT f = m;
        if (found && en.end_part) {
            const int p = cfg_cut_end_speed_down_rate;
            if (cfg_cut_end_speed_down && p != 100) {
                add_modal_real(CT_FEED, cut_feed * p * 0.01);
                mark_modal_pending(CT_FEED);
            }
            if (contour_end_lift_on) {
                cut_z = contour_end_lift_z;
                add_feed_z(cut_z);
            }
            f = cut_along(c, mseg, m, f_along - m_along, dc);
        } else if (found && cfg_over_cut_len > -1e-8) {
            f = cut_along(c, mseg, m, f_along - m_along, dc);
        }
        // The lead-out leaves from F; a pass that ended elsewhere (an
        // overcut leaving more material than the loop is long) has none.
        if (mode == CUTIN_ARC_OUT && dist(f, en.f) <= 1e-6 && dist(f, en.fx) > 1e-6)
            add_cut_arc(en.arc_dir, f, en.fx, en.fo, dc);
    }
    add_rapid_z(z_rapid);
    c->flags |= CF_DONE;
    return 0;
}
