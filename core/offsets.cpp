// Offset services: the engine's raw paths split at self-crossings, pieces
// too close to the source dropped, curves, instances and contour sets.
#include "core/offsets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/offset.h"
#include "core/transform.h"
#include "core/weld.h"
#include "core/region.h"
#include "core/shapes_draw.h"

uint32_t effects_erase_mode = DRAWF_DRAW | 0xFFFFFF;

namespace {

constexpr double kPi = GEOM_PI;
constexpr double k2Pi = GEOM_2PI;
constexpr double kVertexTol = 1e-4;  // a crossing this near a shared vertex is the vertex
constexpr double kSamePos = 1e-9;    // two crossings at the same place

// ---------------------------------------------------------------------------
// Segments: lines and arcs.

struct Seg {
    int type = ET_LINE;  // ET_LINE, ET_ARC_CW, ET_ARC_CCW
    DPT sp{}, ep{}, cp{};
    double r = 0.0;
    bool full = false;   // an arc whose ends meet: all the way round
    bool big = false;    // an arc sweeping more than half a turn
    double box[4] = {0, 0, 0, 0};
};

double dist(DPT a, DPT b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

double norm2pi(double a) {
    a = std::fmod(a, k2Pi);
    if (a < 0) a += k2Pi;
    return a;
}

// The start and end directions of an arc as a counter-clockwise pair: a
// clockwise arc from u to v covers what a counter-clockwise one from v to u
// does.
void ccw_ends(const Seg& s, DPT* u, DPT* v) {
    DPT a{s.sp.x - s.cp.x, s.sp.y - s.cp.y}, b{s.ep.x - s.cp.x, s.ep.y - s.cp.y};
    if (s.type == ET_ARC_CCW) {
        *u = a;
        *v = b;
    } else {
        *u = b;
        *v = a;
    }
}

// Whether the direction w from the centre lies within the arc; tol is a
// length along the circle.
bool dir_on_arc(const Seg& s, DPT w, double tol, double wl = -1.0) {
    if (s.full) return true;
    DPT u, v;
    ccw_ends(s, &u, &v);
    if (wl < 0) wl = std::sqrt(w.x * w.x + w.y * w.y);
    if (wl <= 0) return false;
    const double norm = s.r * wl, t = tol / std::max(s.r, 1e-12);
    const double cu = (u.x * w.y - u.y * w.x) / norm;  // sine from u to w
    const double cv = (w.x * v.y - w.y * v.x) / norm;  // sine from w to v
    const double du = (u.x * w.x + u.y * w.y) / norm, dv = (w.x * v.x + w.y * v.y) / norm;
    // Near an end by angle.
    if ((std::fabs(cu) <= t && du > 0) || (std::fabs(cv) <= t && dv > 0)) return true;
    if (!s.big) return cu >= 0 && cv >= 0;
    return !(cu < 0 && cv < 0);
}

// Sweep of an arc, positive.
double arc_sweep_of(const Seg& s) {
    if (s.full) return k2Pi;
    DPT u, v;
    ccw_ends(s, &u, &v);
    double sw = std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
    return sw < 0 ? sw + k2Pi : sw;
}

void seg_finish(Seg& s) {
    s.box[0] = std::min(s.sp.x, s.ep.x);
    s.box[1] = std::min(s.sp.y, s.ep.y);
    s.box[2] = std::max(s.sp.x, s.ep.x);
    s.box[3] = std::max(s.sp.y, s.ep.y);
    if (s.type == ET_LINE) return;
    const double ux = s.sp.x - s.cp.x, uy = s.sp.y - s.cp.y;
    s.r = std::sqrt(ux * ux + uy * uy);
    s.full = dist(s.sp, s.ep) < 1e-9;
    DPT u, v;
    ccw_ends(s, &u, &v);
    const double cr = u.x * v.y - u.y * v.x, dt = u.x * v.x + u.y * v.y;
    s.big = cr < 0 || (cr == 0 && dt < 0);
    // The quarter points the arc passes widen its box.
    static const double qx[4] = {1, 0, -1, 0}, qy[4] = {0, 1, 0, -1};
    for (int k = 0; k < 4; ++k) {
        if (dir_on_arc(s, DPT{qx[k], qy[k]}, 0, 1.0)) {
            double x = s.cp.x + s.r * qx[k], y = s.cp.y + s.r * qy[k];
            s.box[0] = std::min(s.box[0], x);
            s.box[1] = std::min(s.box[1], y);
            s.box[2] = std::max(s.box[2], x);
            s.box[3] = std::max(s.box[3], y);
        }
    }
}

// Where p lies along s, 0 at its start and 1 at its end (p on s).
double seg_param(const Seg& s, DPT p) {
    if (s.type == ET_LINE) {
        double dx = s.ep.x - s.sp.x, dy = s.ep.y - s.sp.y, l2 = dx * dx + dy * dy;
        if (l2 <= 0) return 0;
        return std::clamp(((p.x - s.sp.x) * dx + (p.y - s.sp.y) * dy) / l2, 0.0, 1.0);
    }
    const double sweep = arc_sweep_of(s);
    const double a0 = std::atan2(s.sp.y - s.cp.y, s.sp.x - s.cp.x);
    double a = std::atan2(p.y - s.cp.y, p.x - s.cp.x);
    double off = norm2pi(s.type == ET_ARC_CCW ? a - a0 : a0 - a);
    if (off > sweep) off = off - sweep < k2Pi - off ? sweep : 0.0;
    return sweep > 0 ? off / sweep : 0.0;
}

// Whether a point of s's circle lies within its sweep (tolerance in length).
bool on_sweep(const Seg& s, DPT p, double tol) { return dir_on_arc(s, DPT{p.x - s.cp.x, p.y - s.cp.y}, tol); }

// Crossing points of two segments (at most two).
int seg_cross(const Seg& a, const Seg& b, DPT* out) {
    constexpr double tol = 1e-10;
    if (a.type == ET_LINE && b.type == ET_LINE) {
        double d1x = a.ep.x - a.sp.x, d1y = a.ep.y - a.sp.y;
        double d2x = b.ep.x - b.sp.x, d2y = b.ep.y - b.sp.y;
        double den = d1x * d2y - d1y * d2x;
        double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
        if (std::fabs(den) <= 1e-14 * l1 * l2 || l1 <= 0 || l2 <= 0) return 0;
        double ex = b.sp.x - a.sp.x, ey = b.sp.y - a.sp.y;
        double t = (ex * d2y - ey * d2x) / den;
        double u = (ex * d1y - ey * d1x) / den;
        if (t < -tol / l1 || t > 1 + tol / l1 || u < -tol / l2 || u > 1 + tol / l2) return 0;
        out[0] = DPT{a.sp.x + t * d1x, a.sp.y + t * d1y};
        return 1;
    }
    if (a.type == ET_LINE || b.type == ET_LINE) {
        const Seg& l = a.type == ET_LINE ? a : b;
        const Seg& c = a.type == ET_LINE ? b : a;
        double dx = l.ep.x - l.sp.x, dy = l.ep.y - l.sp.y, len = std::hypot(dx, dy);
        if (len <= 0 || c.r <= 0) return 0;
        double ux = dx / len, uy = dy / len;
        double fx = c.cp.x - l.sp.x, fy = c.cp.y - l.sp.y;
        double t0 = fx * ux + fy * uy;  // foot of the centre along the line
        double h = fx * uy - fy * ux;   // distance of the centre from the line
        double q = c.r * c.r - h * h;
        if (q < 0) return 0;
        double w = std::sqrt(q);
        int n = 0;
        for (double t : {t0 - w, t0 + w}) {
            if (n == 1 && w == 0) break;
            DPT p{l.sp.x + t * ux, l.sp.y + t * uy};
            if (t >= -tol && t <= len + tol && on_sweep(c, p, tol)) out[n++] = p;
        }
        return n;
    }
    double dx = b.cp.x - a.cp.x, dy = b.cp.y - a.cp.y, d = std::hypot(dx, dy);
    // The size the rounding of centres and radii is measured against.
    const double scale = std::max({1.0, a.r, b.r, std::fabs(a.cp.x), std::fabs(a.cp.y)});
    const double on_tol = 1e-9 * scale;
    // Circles this near each other are one circle as far as their numbers
    // go (the offsets of two arcs that mirror each other across an axis,
    // centres 1e-12 to 1e-10 apart): where along it they would cross is
    // lost to rounding, and arcs of one circle meet at their ends.
    if (d <= 1e-12 || (d <= on_tol && std::fabs(a.r - b.r) <= on_tol)) return 0;
    if (d > a.r + b.r || d < std::fabs(a.r - b.r)) return 0;
    // Along the line of centres; the difference of the squared radii as a
    // product keeps what it can of a difference of near-equal radii.
    double x = (d + (a.r - b.r) * (a.r + b.r) / d) / 2;
    double y2 = a.r * a.r - x * x;
    double y = y2 > 0 ? std::sqrt(y2) : 0.0;
    int n = 0;
    for (double s : {-1.0, 1.0}) {
        if (n == 1 && y == 0) break;
        DPT p{a.cp.x + (x * dx - s * y * dy) / d, a.cp.y + (x * dy + s * y * dx) / d};
        // A point rounding put off either circle (a negative y2 clamped,
        // or x lost to the difference of two near-equal squares) is no
        // crossing, however it lies against the sweeps.
        if (std::fabs(dist(p, a.cp) - a.r) > on_tol || std::fabs(dist(p, b.cp) - b.r) > on_tol) continue;
        if (on_sweep(a, p, tol) && on_sweep(b, p, tol)) out[n++] = p;
    }
    return n;
}

// Distance from a point to a segment.
double pt_seg_dist(const Seg& s, DPT p) {
    if (s.type == ET_LINE) {
        double dx = s.ep.x - s.sp.x, dy = s.ep.y - s.sp.y, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? std::clamp(((p.x - s.sp.x) * dx + (p.y - s.sp.y) * dy) / l2, 0.0, 1.0) : 0.0;
        return dist(p, DPT{s.sp.x + t * dx, s.sp.y + t * dy});
    }
    double rc = dist(p, s.cp);
    if (rc > 1e-12) {
        DPT q{s.cp.x + (p.x - s.cp.x) / rc * s.r, s.cp.y + (p.y - s.cp.y) / rc * s.r};
        if (on_sweep(s, q, 0)) return std::fabs(rc - s.r);
    }
    return std::min(dist(p, s.sp), dist(p, s.ep));
}

// Least distance between two segments: 0 when they cross; else the least
// over the ends of each against the other and the points where the
// distance between the two carriers is least.
double seg_seg_dist(const Seg& a, const Seg& b) {
    DPT x[2];
    if (seg_cross(a, b, x) > 0) return 0.0;
    double m = std::min({pt_seg_dist(b, a.sp), pt_seg_dist(b, a.ep), pt_seg_dist(a, b.sp), pt_seg_dist(a, b.ep)});
    auto arc_pts_toward = [&](const Seg& c, DPT dir, double* best, const Seg& other) {
        double l = std::hypot(dir.x, dir.y);
        if (l <= 1e-12) return;
        for (double s : {-1.0, 1.0}) {
            DPT q{c.cp.x + s * dir.x / l * c.r, c.cp.y + s * dir.y / l * c.r};
            if (on_sweep(c, q, 0)) *best = std::min(*best, pt_seg_dist(other, q));
        }
    };
    if (a.type != ET_LINE && b.type != ET_LINE) {
        DPT d{b.cp.x - a.cp.x, b.cp.y - a.cp.y};
        arc_pts_toward(a, d, &m, b);
        arc_pts_toward(b, d, &m, a);
    } else if (a.type != ET_LINE || b.type != ET_LINE) {
        const Seg& l = a.type == ET_LINE ? a : b;
        const Seg& c = a.type == ET_LINE ? b : a;
        DPT n{-(l.ep.y - l.sp.y), l.ep.x - l.sp.x};
        arc_pts_toward(c, n, &m, l);
        // The point of the line nearest the centre, against the arc.
        m = std::min(m, [&] {
            double dx = l.ep.x - l.sp.x, dy = l.ep.y - l.sp.y, l2 = dx * dx + dy * dy;
            double t = l2 > 0 ? std::clamp(((c.cp.x - l.sp.x) * dx + (c.cp.y - l.sp.y) * dy) / l2, 0.0, 1.0) : 0.0;
            return pt_seg_dist(c, DPT{l.sp.x + t * dx, l.sp.y + t * dy});
        }());
    }
    return m;
}

// The segments of a polyline as lines and arcs (curves as arc runs).
bool segs_of(const PNODE* p, std::vector<Seg>& out, size_t most = SIZE_MAX) {
    out.clear();
    bool curves = false;
    {
        const ENODE* e = p->segs.first;
        for (int i = 0; e && i < p->segs.no; ++i, e = e->next)
            if (e->type != ET_LINE && e->type != ET_ARC_CW && e->type != ET_ARC_CCW) curves = true;
    }
    auto push = [&](int type, DPT sp, DPT ep, DPT cp) {
        Seg s;
        s.type = type;
        s.sp = sp;
        s.ep = ep;
        s.cp = cp;
        seg_finish(s);
        if (s.type != ET_LINE && s.r < 1e-9) return;
        out.push_back(s);
    };
    if (!curves) {
        out.reserve(static_cast<size_t>(p->segs.no));
        DPT start = p->sp;
        const ENODE* e = p->segs.first;
        for (int i = 0; e && i < p->segs.no && out.size() < most; ++i, e = e->next) {
            const SNODE* g = as_seg(e);
            if (e->type == ET_LINE && std::fabs(start.x - g->ep.x) < 1e-6 && std::fabs(start.y - g->ep.y) < 1e-6) continue;
            push(e->type, start, g->ep, g->cp);
            start = g->ep;
        }
        return true;
    }
    // Curves as the arcs the conversion makes (kept ones without making
    // entities).
    struct Ctx {
        decltype(push)& add;
        std::vector<Seg>& out;
        size_t most;
    } ctx{push, out, most};
    const int failed = pnode_pieces_a(
        p,
        [](int type, DPT sp, DPT ep, DPT cp, void* c) {
            Ctx& k = *static_cast<Ctx*>(c);
            if (k.out.size() >= k.most) return;
            if (type != ET_LINE && type != ET_ARC_CW && type != ET_ARC_CCW) return;
            k.add(type, sp, ep, cp);
        },
        &ctx);
    if (failed) out.clear();
    return failed == 0;
}

// ---------------------------------------------------------------------------
// Splitting at self-crossings.

struct Pos {
    int seg;   // segment index; n for the end of the ring
    double t;  // along the segment
    DPT pt;
};
bool pos_less(const Pos& a, const Pos& b) { return a.seg != b.seg ? a.seg < b.seg : a.t < b.t; }

// A loose grid over segment boxes to find the pairs that may cross.
class SegGrid {
public:
    explicit SegGrid(const std::vector<Seg>& segs) {
        double b[4] = {1e300, 1e300, -1e300, -1e300};
        double sum = 0;
        for (const Seg& s : segs) {
            b[0] = std::min(b[0], s.box[0]);
            b[1] = std::min(b[1], s.box[1]);
            b[2] = std::max(b[2], s.box[2]);
            b[3] = std::max(b[3], s.box[3]);
            sum += (s.box[2] - s.box[0]) + (s.box[3] - s.box[1]);
        }
        x0_ = b[0];
        y0_ = b[1];
        double mean = segs.empty() ? 1 : sum / (2.0 * static_cast<double>(segs.size()));
        double span = std::max(b[2] - b[0], b[3] - b[1]);
        cell_ = std::max({mean * 1.5, span / 2048.0, 1e-9});
        for (size_t i = 0; i < segs.size(); ++i) {
            const Seg& s = segs[i];
            long i0 = cx(s.box[0]), i1 = cx(s.box[2]), j0 = cy(s.box[1]), j1 = cy(s.box[3]);
            if ((i1 - i0 + 1) * (j1 - j0 + 1) > 256) {
                big_.push_back(static_cast<int>(i));
                continue;
            }
            for (long j = j0; j <= j1; ++j)
                for (long k = i0; k <= i1; ++k) cells_[key(k, j)].push_back(static_cast<int>(i));
        }
    }
    // Calls f(i, j) once for every pair i < j whose boxes share a cell.
    template <class F>
    void pairs(const std::vector<Seg>& segs, F f) const {
        std::vector<int> seen(segs.size(), -1);
        for (size_t i = 0; i < segs.size(); ++i) {
            const Seg& s = segs[i];
            auto visit = [&](int j) {
                if (j <= static_cast<int>(i) || seen[static_cast<size_t>(j)] == static_cast<int>(i)) return;
                seen[static_cast<size_t>(j)] = static_cast<int>(i);
                const Seg& t = segs[static_cast<size_t>(j)];
                if (s.box[2] < t.box[0] || t.box[2] < s.box[0] || s.box[3] < t.box[1] || t.box[3] < s.box[1]) return;
                f(static_cast<int>(i), j);
            };
            for (int j : big_) visit(j);
            long i0 = cx(s.box[0]), i1 = cx(s.box[2]), j0 = cy(s.box[1]), j1 = cy(s.box[3]);
            if ((i1 - i0 + 1) * (j1 - j0 + 1) > 256) {
                for (size_t j = i + 1; j < segs.size(); ++j) visit(static_cast<int>(j));
                continue;
            }
            for (long j = j0; j <= j1; ++j)
                for (long k = i0; k <= i1; ++k) {
                    auto it = cells_.find(key(k, j));
                    if (it == cells_.end()) continue;
                    for (int o : it->second) visit(o);
                }
        }
    }

private:
    long cx(double x) const { return static_cast<long>(std::floor((x - x0_) / cell_)); }
    long cy(double y) const { return static_cast<long>(std::floor((y - y0_) / cell_)); }
    static long long key(long i, long j) { return (static_cast<long long>(i) << 32) ^ static_cast<long long>(j & 0xffffffff); }
    double x0_ = 0, y0_ = 0, cell_ = 1;
    std::unordered_map<long long, std::vector<int>> cells_;
    std::vector<int> big_;
};

// A crossing: two places of the ring at one point.
struct Crossing {
    Pos a, b;  // a before b
};

// Where a crossing point lies on segment i, a point at the end of a segment
// counting as the start of the next.
Pos place(const std::vector<Seg>& segs, int i, DPT p) {
    const Seg& s = segs[static_cast<size_t>(i)];
    const int n = static_cast<int>(segs.size());
    if (dist(p, s.ep) <= kSamePos) return Pos{(i + 1) % n, 0.0, p};
    if (dist(p, s.sp) <= kSamePos) return Pos{i, 0.0, p};
    return Pos{i, seg_param(s, p), p};
}

std::vector<Crossing> self_crossings(const std::vector<Seg>& segs) {
    const int n = static_cast<int>(segs.size());
    std::vector<Crossing> out;
    auto test = [&](int i, int j) {
        DPT x[2];
        int k = seg_cross(segs[static_cast<size_t>(i)], segs[static_cast<size_t>(j)], x);
        for (int m = 0; m < k; ++m) {
            DPT p = x[m];
            // Neighbours meet at their shared vertex: that is no crossing.
            if (j == i + 1 && dist(p, segs[static_cast<size_t>(i)].ep) < kVertexTol) continue;
            if (i == 0 && j == n - 1 && dist(p, segs[0].sp) < kVertexTol) continue;
            Pos a = place(segs, i, p), b = place(segs, j, p);
            if (pos_less(b, a)) std::swap(a, b);
            if (a.seg == b.seg && std::fabs(a.t - b.t) < 1e-12) continue;
            out.push_back(Crossing{a, b});
        }
    };
    if (n <= 64) {
        // Few segments: every pair, boxes first.
        for (int i = 0; i < n; ++i) {
            const double* a = segs[static_cast<size_t>(i)].box;
            for (int j = i + 1; j < n; ++j) {
                const double* b = segs[static_cast<size_t>(j)].box;
                if (a[2] < b[0] || b[2] < a[0] || a[3] < b[1] || b[3] < a[1]) continue;
                // Two lines that follow each other meet only at their vertex.
                if ((j == i + 1 || (i == 0 && j == n - 1)) && segs[static_cast<size_t>(i)].type == ET_LINE &&
                    segs[static_cast<size_t>(j)].type == ET_LINE)
                    continue;
                test(i, j);
            }
        }
    } else {
        SegGrid grid(segs);
        grid.pairs(segs, test);
    }
    std::sort(out.begin(), out.end(), [](const Crossing& x, const Crossing& y) {
        if (pos_less(x.a, y.a)) return true;
        if (pos_less(y.a, x.a)) return false;
        return pos_less(x.b, y.b);
    });
    // The same crossing found from two segments that meet at a vertex.
    std::vector<Crossing> uniq;
    for (const Crossing& c : out) {
        bool dup = false;
        for (size_t k = uniq.size(); k-- > 0;) {
            const Crossing& u = uniq[k];
            if (u.a.seg != c.a.seg) break;
            if (dist(u.a.pt, c.a.pt) <= kSamePos && u.b.seg == c.b.seg && dist(u.b.pt, c.b.pt) <= kSamePos) {
                dup = true;
                break;
            }
        }
        if (!dup) uniq.push_back(c);
    }
    return uniq;
}

// Appends the part of segment s from p to q (both on it) to the polyline.
void add_part(PNODE* pl, const Seg& s, DPT p, DPT q) {
    if (dist(p, q) <= 1e-12 && !(s.type != ET_LINE && s.full)) return;
    if (s.type == ET_LINE)
        CREAT_SET_PLINE(pl, q);
    else
        CREAT_SET_PARC(pl, s.type, q, s.cp);
    (void)p;
}

// Appends the ring from a to b to the polyline.
void add_range(PNODE* pl, const std::vector<Seg>& segs, const Pos& a, const Pos& b) {
    const int n = static_cast<int>(segs.size());
    if (a.seg == b.seg) {
        if (b.t > a.t && a.seg < n) add_part(pl, segs[static_cast<size_t>(a.seg)], a.pt, b.pt);
        return;
    }
    if (a.seg < n) add_part(pl, segs[static_cast<size_t>(a.seg)], a.pt, segs[static_cast<size_t>(a.seg)].ep);
    for (int k = a.seg + 1; k < b.seg && k < n; ++k) add_part(pl, segs[static_cast<size_t>(k)], segs[static_cast<size_t>(k)].sp, segs[static_cast<size_t>(k)].ep);
    if (b.seg < n && b.t > 0) add_part(pl, segs[static_cast<size_t>(b.seg)], segs[static_cast<size_t>(b.seg)].sp, b.pt);
}

PNODE* pline_of_ranges(const std::vector<Seg>& segs, const std::vector<std::pair<Pos, Pos>>& ranges, const PNODE* attrs) {
    if (ranges.empty()) return nullptr;
    DPT start = ranges.front().first.pt;
    PNODE* pl = new_pline(nullptr, start, start);
    if (!pl) return nullptr;
    if (attrs) copy_attribs(pl, attrs);
    for (const auto& r : ranges) add_range(pl, segs, r.first, r.second);
    if (pl->segs.no == 0) {
        free_enode(pl);
        return nullptr;
    }
    // Close exactly on the start point.
    SNODE* last = as_seg(pl->segs.last);
    if (dist(last->ep, start) <= 1e-6) {
        if (last->type != ET_LINE) {
            // Keep the arc's centre: its end moves by rounding only.
        }
        last->ep = start;
        pl->ep = start;
    }
    pl->flags |= EF_CLOSED;
    measure_entity(pl);
    pl->flags |= EF_CLOSED;
    return pl;
}

// ---------------------------------------------------------------------------
// Dropping pieces that come too close to the source.

bool piece_too_close(const PNODE* piece, const std::vector<Seg>& src, double d) {
    const double thr = 0.995 * d;
    thread_local std::vector<Seg> ps;
    if (!segs_of(piece, ps, 3)) return false;
    const size_t take = std::min<size_t>(3, ps.size());
    for (size_t k = 0; k < take; ++k) {
        const Seg& a = ps[k];
        if (a.type == ET_LINE ? dist(a.sp, a.ep) < 1e-8 : a.r < 1e-6) continue;
        for (const Seg& b : src) {
            if (a.box[0] > b.box[2] + thr || b.box[0] > a.box[2] + thr || a.box[1] > b.box[3] + thr ||
                b.box[1] > a.box[3] + thr)
                continue;
            if (seg_seg_dist(a, b) < thr) return true;
        }
    }
    return false;
}

// Whether a polyline holds a line of no length, which the conversion of
// one with curves notes each time it meets it.
bool has_zero_line(const PNODE* p) {
    DPT start = p->sp;
    const ENODE* e = p->segs.first;
    for (int i = 0; e && i < p->segs.no; ++i, e = e->next) {
        if (e->type == ET_CIRCLE) continue;
        const DPT ep = as_seg(e)->ep;
        if (e->type == ET_LINE && std::fabs(start.x - ep.x) < 1e-6 && std::fabs(start.y - ep.y) < 1e-6) return true;
        start = ep;
    }
    return false;
}

// The source's segments for the pieces of one offset: made at the first
// chain and kept for the others, unless making them again gives a note.
class SourceSegs {
public:
    explicit SourceSegs(const PNODE* p) : p_(p), segs_(store()) {}
    const std::vector<Seg>* get() {
        if (state_ == 0 || again_) {
            if (state_ == 0) again_ = has_zero_line(p_);
            state_ = segs_of(p_, segs_) ? 1 : 2;
        }
        return state_ == 1 ? &segs_ : nullptr;
    }

private:
    static std::vector<Seg>& store() {
        thread_local std::vector<Seg> v;
        return v;
    }
    const PNODE* p_;
    std::vector<Seg>& segs_;
    int state_ = 0;  // 0 not made, 1 made, 2 could not be made
    bool again_ = false;
};

int drop_close_pieces(EHEAD* pieces, SourceSegs& source, double d, Dc* dc) {
    const std::vector<Seg>* made = source.get();
    if (!made) return 0;
    const std::vector<Seg>& src = *made;
    int dropped = 0;
    ENODE* e = pieces->first;
    const int count = pieces->no;
    for (int i = 0; e && i < count; ++i) {
        ENODE* next = e->next;
        if (e->type == ET_PLINE && piece_too_close(as_pline(e), src, d)) {
            effects_erase(e, dc);
            ehead_unlink(pieces, e);
            free_enode(e);
            ++dropped;
        }
        e = next;
    }
    return dropped;
}

// The raw offset (lines and arcs in path order, one or more closed chains)
// made into polylines: an open source gives one open polyline; a closed
// one its chains split at their self-crossings, without the pieces that
// come too close to the source.
void finish_offset_pline(EHEAD* out, EHEAD* raw, const PNODE* p, double d, Dc* dc) {
    if (raw->no == 0) return;
    const bool closed = (p->flags & EF_CLOSED) != 0;
    EHEAD chains;
    ehead_init(&chains);
    PNODE* cur = nullptr;
    for (ENODE* e = raw->first; e;) {
        ENODE* next = e == raw->last ? nullptr : e->next;
        ehead_unlink(raw, e);
        const SNODE* g = as_seg(e);
        if (cur && (!closed || dist(cur->ep, g->sp) <= 1e-6)) {
            pline_add_seg(cur, e);
        } else {
            cur = new_pline(&chains, g->sp, g->sp);
            if (!cur) {
                free_enode(e);
                break;
            }
            copy_attribs(cur, e);
            pline_add_seg(cur, e);
        }
        cur->ep = g->ep;
        e = next;
    }
    ehead_free(raw);
    SourceSegs source(p);
    for (ENODE* c = chains.first; c;) {
        ENODE* next = c == chains.last ? nullptr : c->next;
        ehead_unlink(&chains, c);
        PNODE* pl = as_pline(c);
        if (!closed) {
            measure_entity(pl);
            ehead_append(out, pl);
        } else {
            EHEAD pieces;
            ehead_init(&pieces);
            clean_offset_outline(&pieces, pl);
            drop_close_pieces(&pieces, source, d, dc);
            ehead_splice(out, &pieces);
        }
        c = next;
    }
}

// ---------------------------------------------------------------------------
// Contour sets.

// Signed area of a closed polyline's outline (counter-clockwise positive).
double signed_area(const PNODE* p) {
    std::vector<Seg> segs;
    if (!segs_of(p, segs)) return 0;
    double a = 0;
    for (const Seg& s : segs) {
        a += 0.5 * (s.sp.x * s.ep.y - s.sp.y * s.ep.x);
        if (s.type != ET_LINE) {
            const double sw = arc_sweep_of(s);
            a += (s.type == ET_ARC_CCW ? 0.5 : -0.5) * s.r * s.r * (sw - std::sin(sw));
        }
    }
    return a;
}

// Offsets one contour's source into its outline: grow = the material the
// contour bounds widens (outer contours outward, holes inward... the side
// that makes the outline's inside larger when grow is set).
void offset_source(CONTOUR* c, bool enlarge, double d, Dc* dc) {
    ehead_free(&c->outline);
    ehead_init(&c->outline);
    ENODE* src = c->source;
    if (!src) return;
    if (src->type == ET_CIRCLE) {
        const CNODE* k = as_circle(src);
        double r = enlarge ? k->rad + d : k->rad - d;
        if (r > 1e-6) {
            CNODE* n = new_circle(&c->outline, k->cp, r);
            if (n) copy_attribs(n, src);
        }
        return;
    }
    if (src->type != ET_PLINE) return;
    const PNODE* p = as_pline(src);
    if (!enlarge && contour_is_degenerate(p)) return;
    // The side that enlarges: the right of a counter-clockwise outline.
    // The tree's winding tells the direction; an undecided one is measured.
    const int wind = static_cast<int>((c->flags & CF_WIND_MASK) >> CF_WIND_SHIFT);
    const bool ccw = wind == WIND_CCW ? true : wind == WIND_CW ? false : signed_area(p) >= 0;
    const int side = enlarge == ccw ? OFT_RIGHT : OFT_LEFT;
    offset_entity(&c->outline, p, side, d, dc);
    if (!enlarge) {
        // What comes out of a shrinking outline lies strictly inside its box,
        // measured in full precision: kept in single precision the box moves
        // by up to half a unit of its last place, 6e-5 mm 2000 mm from the
        // origin, and a shrink by less lost the whole outline.  The stored
        // box, rounded either way, is widened by that unit where the walk
        // gives none.
        double sb[4] = {p->box[0], p->box[1], p->box[2], p->box[3]};
        for (int k = 0; k < 4; ++k) {
            const double ulp = std::fabs(sb[k]) * 1.2e-7;
            sb[k] += k < 2 ? -ulp : ulp;
        }
        EBOX b = entity_box_walked(src, 16);
        if (!b.empty()) {
            sb[0] = b.min_x;
            sb[1] = b.min_y;
            sb[2] = b.max_x;
            sb[3] = b.max_y;
        }
        ENODE* e = c->outline.first;
        const int count = c->outline.no;
        for (int i = 0; e && i < count; ++i) {
            ENODE* next = e->next;
            EBOX r = entity_box_walked(e, 16);
            bool inside = r.min_x > sb[0] - 1e-9 && r.min_y > sb[1] - 1e-9 && r.max_x < sb[2] + 1e-9 && r.max_y < sb[3] + 1e-9;
            if (!inside) {
                ehead_unlink(&c->outline, e);
                free_enode(e);
            }
            e = next;
        }
    }
}

// outward: the material grows (outer contours grow, holes shrink).
void offset_sources(CHEAD* level, bool outward, double d, Dc* dc) {
    for (CONTOUR* c = level->first; c; c = c->next) {
        const bool outer = (c->flags & CF_OUTER) != 0;
        offset_source(c, outer == outward, d, dc);
        offset_sources(&c->children, outward, d, dc);
    }
}

void collect_outlines(EHEAD* out, CHEAD* level) {
    for (CONTOUR* c = level->first; c; c = c->next) {
        collect_outlines(out, &c->children);
        ehead_splice(out, &c->outline);
        ehead_init(&c->outline);
    }
}

// The closed outlines of a contour, taken out of it as loops.  An outline
// shrunk by exactly the distance at which its walls meet comes out as a
// loop running out and back along a line: it encloses no area, and taken
// as a region it would turn a hole it crosses into area.  Loops thinner on
// average than 1e-7 mm are dropped.
std::vector<region::Loop> take_loops(CONTOUR* c) {
    std::vector<region::Loop> loops;
    for (ENODE* e = c->outline.first; e;) {
        ENODE* next = e == c->outline.last ? nullptr : e->next;
        ehead_unlink(&c->outline, e);
        if (region::is_region_shape(e)) {
            region::Loop k(e);
            const double* b = k.box();
            if (k.area() > 1e-7 * std::max(b[2] - b[0], b[3] - b[1])) loops.push_back(std::move(k));
        } else {
            free_enode(e);
        }
        e = next;
    }
    ehead_init(&c->outline);
    return loops;
}

void merge_outward(CHEAD* level, region::Region& acc);

// Outward: each outer contour's grown region minus its holes' shrunk
// pieces, all united.
void grow_outer(CONTOUR* c, region::Region& acc) {
    region::Region grown = region::region_of_loops(take_loops(c));
    for (CONTOUR* h = c->children.first; h; h = h->next) {
        if (h->flags & CF_OUTER) continue;
        for (region::Loop& k : take_loops(h)) {
            region::Region next;
            for (region::Piece& p : grown) {
                region::Region d = region::piece_minus(p, k);
                for (region::Piece& x : d) next.push_back(std::move(x));
            }
            grown = std::move(next);
        }
    }
    for (region::Piece& p : grown) region::add_union(acc, std::move(p));
    for (CONTOUR* h = c->children.first; h; h = h->next) {
        if (h->flags & CF_OUTER)
            grow_outer(h, acc);
        else
            merge_outward(&h->children, acc);
    }
}

void merge_outward(CHEAD* level, region::Region& acc) {
    for (CONTOUR* c = level->first; c; c = c->next) {
        if (c->flags & CF_OUTER)
            grow_outer(c, acc);
        else
            merge_outward(&c->children, acc);
    }
}

// Inward: each outer contour's shrunk pieces minus its holes' grown
// regions; the pieces of different contours never meet.
void merge_inward(CHEAD* level, region::Region& acc) {
    for (CONTOUR* c = level->first; c; c = c->next) {
        if (!(c->flags & CF_OUTER)) {
            merge_inward(&c->children, acc);
            continue;
        }
        region::Region shrunk;
        for (region::Loop& k : take_loops(c)) shrunk.push_back(region::Piece{std::move(k), {}});
        region::Region holes;
        for (CONTOUR* h = c->children.first; h; h = h->next) {
            if (h->flags & CF_OUTER) continue;
            region::Region g = region::region_of_loops(take_loops(h));
            for (region::Piece& p : g) region::add_union(holes, std::move(p));
        }
        region::Region left = holes.empty() ? std::move(shrunk) : region::region_minus(shrunk, holes);
        for (region::Piece& p : left) acc.push_back(std::move(p));
        for (CONTOUR* h = c->children.first; h; h = h->next) merge_inward(&h->children, acc);
    }
}

void free_outlines(CHEAD* level) {
    for (CONTOUR* c = level->first; c; c = c->next) {
        ehead_free(&c->outline);
        ehead_init(&c->outline);
        free_outlines(&c->children);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

int clean_offset_outline(EHEAD* result, PNODE* pl) {
    if (!pl) return 0;
    int made = 0;
    thread_local std::vector<Seg> segs;
    if (!result || !segs_of(pl, segs) || segs.empty()) {
        if (result && pl->segs.no > 0) {
            ehead_append(result, pl);
            return 1;
        }
        free_enode(pl);
        return 0;
    }
    const int n = static_cast<int>(segs.size());
    std::vector<Crossing> xs = self_crossings(segs);
    if (xs.empty()) {
        // Nothing to split: the polyline goes out as it is, closed, with
        // the box of its segments.
        double b[4] = {1e300, 1e300, -1e300, -1e300};
        for (const Seg& g : segs) {
            b[0] = std::min(b[0], g.box[0]);
            b[1] = std::min(b[1], g.box[1]);
            b[2] = std::max(b[2], g.box[2]);
            b[3] = std::max(b[3], g.box[3]);
        }
        for (int k = 0; k < 4; ++k) pl->box[k] = static_cast<float>(b[k]);
        if (dist(pl->sp, pl->ep) <= 1e-6) pl->flags |= EF_CLOSED;
        ehead_append(result, pl);
        return 1;
    }
    // Walk the ring; each crossing is met twice.  At the second meeting of
    // a crossing still open, the stretch since the first becomes a loop of
    // its own; crossings first met inside that stretch are left to it and
    // no longer split the rest.
    struct Event {
        Pos at;
        int id;
    };
    std::vector<Event> ev;
    ev.reserve(xs.size() * 2);
    for (size_t k = 0; k < xs.size(); ++k) {
        ev.push_back(Event{xs[k].a, static_cast<int>(k)});
        ev.push_back(Event{xs[k].b, static_cast<int>(k)});
    }
    std::stable_sort(ev.begin(), ev.end(), [](const Event& x, const Event& y) { return pos_less(x.at, y.at); });
    std::vector<std::pair<Pos, Pos>> path;
    std::vector<std::pair<int, size_t>> open;  // crossing, path index where its loop begins
    std::vector<char> state(xs.size(), 0);     // 0 unseen, 1 open, 2 closed or left
    Pos cur{0, 0.0, segs[0].sp};
    EHEAD loops;
    ehead_init(&loops);
    for (const Event& e : ev) {
        char& st = state[static_cast<size_t>(e.id)];
        if (st == 2) continue;
        if (st == 0) {
            path.emplace_back(cur, e.at);
            cur = e.at;
            open.emplace_back(e.id, path.size());
            st = 1;
            continue;
        }
        // Second meeting: close the loop.
        path.emplace_back(cur, e.at);
        while (!open.empty() && open.back().first != e.id) {
            state[static_cast<size_t>(open.back().first)] = 2;
            open.pop_back();
        }
        if (open.empty()) continue;
        size_t from = open.back().second;
        open.pop_back();
        st = 2;
        std::vector<std::pair<Pos, Pos>> loop(path.begin() + static_cast<long>(from), path.end());
        path.resize(from);
        // The loop starts and ends at the crossing point exactly.
        loop.front().first.pt = e.at.pt;
        if (PNODE* q = pline_of_ranges(segs, loop, pl)) {
            ehead_append(&loops, q);
            ++made;
        }
        cur = Pos{e.at.seg, e.at.t, e.at.pt};
        cur.pt = xs[static_cast<size_t>(e.id)].a.pt;
    }
    path.emplace_back(cur, Pos{n, 0.0, segs[0].sp});
    if (PNODE* q = pline_of_ranges(segs, path, pl)) {
        ehead_prepend(&loops, q);
        ++made;
    }
    free_enode(pl);
    ehead_splice(result, &loops);
    return made;
}

int offset_entity(EHEAD* result, const PNODE* p, int side, double d, Dc* dc) {
    if (!result || !p || p->type != ET_PLINE) return 0;
    EHEAD raw, done;
    ehead_init(&raw);
    ehead_init(&done);
    if (offset_pline(&raw, p, side, d) && raw.no > 0) finish_offset_pline(&done, &raw, p, std::fabs(d), dc);
    ehead_free(&raw);
    if (done.no == 0 && (p->flags & EF_CLOSED)) {
        ehead_init(&raw);
        if (offset_pline_once(&raw, p, side, d) && raw.no > 0) finish_offset_pline(&done, &raw, p, std::fabs(d), dc);
        ehead_free(&raw);
    }
    ehead_splice(result, &done);
    return 1;
}

int offset_curve_entity(EHEAD* result, const ENODE* curve, int side, double d, Dc* dc) {
    if (!result || !curve || (curve->type != ET_BEZIER3 && curve->type != ET_BEZIER4)) return 0;
    EHEAD arcs;
    ehead_init(&arcs);
    if (!curve_to_arcs(&arcs, curve) || arcs.no == 0) {
        ehead_free(&arcs);
        return 0;
    }
    PNODE* p = pline_from_ehead(&arcs);
    if (!p) {
        ehead_free(&arcs);
        return 0;
    }
    int r = offset_entity(result, p, side, d, dc);
    free_enode(p);
    return r;
}

BLOCK* offset_insert_entity(INSERT* ins, int side, double d, Dc* dc) {
    if (!ins) return nullptr;
    BLOCK* old = resolve_block(ins->block);
    // A blank character has no shapes to offset.
    const EHEAD* shapes = definition_shapes(old);
    if (!shapes) return nullptr;
    EHEAD made;
    ehead_init(&made);
    EHEAD closed;
    ehead_init(&closed);
    const ENODE* m = shapes->first;
    for (int i = 0; m && i < shapes->no; ++i, m = m->next) {
        // Lines and arcs by their offset ends, curves by their offset
        // curve; points as they are; closed shapes gathered for one offset
        // of their contours below.
        auto curve = [&] { offset_curve_entity(&made, m, side, d, dc); };
        auto sink = seg_sink(
            [&](DPT sp, DPT ep) {
                DPT a, b;
                if (offset_line_ends(sp, ep, side, d, &a, &b))
                    if (ENODE* e = new_line(&made, a, b)) copy_attribs(e, m);
            },
            [&](int type, DPT sp, DPT ep, DPT cp) {
                DPT a, b;
                if (offset_arc_ends(type, sp, ep, cp, side, d, &a, &b) > 0)
                    if (ENODE* e = new_arc(&made, type, a, b, cp)) copy_attribs(e, m);
            },
            [&](DPT, DPT, DPT) { curve(); }, [&](DPT, DPT, DPT, DPT) { curve(); });
        if (trace_entity(m, sink)) continue;
        if (m->type == ET_POINT) {
            copy_enode(&made, m);
        } else if (region::is_region_shape(m)) {
            if (ENODE* c = copy_enode(&closed, m)) c->flags = (c->flags & ~EF_SEL_MASK) | EF_SELECTED;
        }
    }
    if (closed.no > 0) {
        CHEAD tree;
        chead_init(&tree);
        if (build_island_tree(&closed, &tree, 1, 0) > 0)
            offset_contour_set(&made, &tree, side == OFT_RIGHT ? d : -d, 1, dc);
        free_contour_tree(&tree);
    }
    ehead_free(&closed);
    BLOCK* nb = new_block(&block_list);
    if (!nb) {
        ehead_free(&made);
        return nullptr;
    }
    block_assign(nb, old);
    nb->flags |= BLOCK_FLAG_GROUP;
    nb->members = made;
    nb->refs = 1;
    release_block(ins->block);
    ins->block = nb;
    return nb;
}

int offset_contour_set(EHEAD* result, CHEAD* tree, double d, int weld, Dc* dc) {
    if (!result || !tree) return 0;
    if (std::fabs(d) <= 1e-8) return 1;
    const bool outward = d > 0;
    offset_sources(tree, outward, std::fabs(d), dc);
    EHEAD out;
    ehead_init(&out);
    if (!weld) {
        collect_outlines(&out, tree);
    } else {
        weld_scratch_open();
        const int unsound_before = region::unsound_welds();
        region::Region acc;
        if (outward)
            merge_outward(tree, acc);
        else
            merge_inward(tree, acc);
        weld_scratch_close();
        const bool unsound = region::unsound_welds() != unsound_before;
        region::region_to_list(acc, &out);
        free_outlines(tree);
        // A weld of two outlines that cross could not be made: the region
        // would hold a hole crossing its outline, or lose a piece; nothing
        // is handed out rather than that.
        if (unsound) {
            ehead_free(&out);
            return -1;
        }
    }
    ehead_splice(result, &out);
    return 1;
}

void offset_contour_alone(EHEAD* result, CONTOUR* c, double d, Dc* dc) {
    if (!result || !c || !(d > 1e-8)) return;
    offset_source(c, (c->flags & CF_OUTER) == 0, d, dc);
    ehead_splice(result, &c->outline);
    ehead_init(&c->outline);
}

int offset_contour_set_both(EHEAD* result, CHEAD* tree, int out_on, double out_d, int in_on, double in_d, int weld,
                            Dc* dc) {
    if (!tree || !tree->first) return 0;
    free_outlines(tree);
    int r = 1;
    if (out_on && std::fabs(out_d) > 1e-8 && offset_contour_set(result, tree, out_d, weld, dc) < 0) r = -1;
    if (in_on && std::fabs(in_d) > 1e-8 && offset_contour_set(result, tree, -in_d, weld, dc) < 0) r = -1;
    return r;
}

void drop_contour_islands(CHEAD* level, int keep_top) {
    if (!level) return;
    for (CONTOUR* c = level->first; c; c = c->next) {
        ehead_free(&c->outline);
        ehead_init(&c->outline);
        free_contour_tree(&c->children);
    }
    if (!keep_top) free_contour_tree(level);
}

int invert_xform(const XFORM* m, XFORM* out) {
    if (!out) return 0;
    XFORM id{1, 0, 0, 1, 0, 0};
    if (!m) {
        *out = id;
        return 0;
    }
    const double det = m->a * m->d - m->b * m->c;
    const double scale = std::max({std::fabs(m->a), std::fabs(m->b), std::fabs(m->c), std::fabs(m->d)});
    if (!(std::fabs(det) > 1e-12 * scale * scale) || !std::isfinite(det)) {
        *out = id;
        return 0;
    }
    XFORM r;
    r.a = m->d / det;
    r.b = -m->b / det;
    r.c = -m->c / det;
    r.d = m->a / det;
    r.e = -(r.a * m->e + r.c * m->f);
    r.f = -(r.b * m->e + r.d * m->f);
    *out = r;
    return 1;
}

bool contour_is_degenerate(const PNODE* p) {
    if (!p || p->segs.no == 0) return true;
    if (p->segs.no == 1) return false;
    int lines = 0, arcs = 0;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        if (s->type == ET_LINE) ++lines;
        else if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) ++arcs;
        else return false;
    }
    if (lines && arcs) return false;
    if (lines) {
        if (p->box[2] - p->box[0] < 1e-8 || p->box[3] - p->box[1] < 1e-8) return true;
        DPT start = p->sp;
        const SNODE* f = as_seg(p->segs.first);
        DPT d0{f->ep.x - start.x, f->ep.y - start.y};
        DPT cur = f->ep;
        s = p->segs.first->next;
        for (int i = 1; s && i < p->segs.no; ++i, s = s->next) {
            const SNODE* g = as_seg(s);
            if (cross_sign(d0.x, d0.y, g->ep.x - cur.x, g->ep.y - cur.y) != 0) return false;
            cur = g->ep;
        }
        return true;
    }
    if (arcs != 2) return false;
    const SNODE* a = as_seg(p->segs.first);
    const SNODE* b = as_seg(p->segs.first->next);
    if (a->type == b->type) return false;
    return (a->cp.x - b->cp.x) * (a->cp.x - b->cp.x) + (a->cp.y - b->cp.y) * (a->cp.y - b->cp.y) < 1e-10;
}
