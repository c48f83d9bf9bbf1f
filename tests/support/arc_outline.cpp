#include "tests/support/arc_outline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/geom.h"
#include "core/transform.h"

namespace arcs {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

DPT add(DPT a, DPT b) { return {a.x + b.x, a.y + b.y}; }
DPT sub(DPT a, DPT b) { return {a.x - b.x, a.y - b.y}; }
DPT mul(double s, DPT a) { return {s * a.x, s * a.y}; }
double dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }

// The arc leaving p along the unit tangent t that ends at q (false when q
// lies on the tangent line).
bool arc_from_tangent(DPT p, DPT t, DPT q, Arc* out) {
    const DPT n{-t.y, t.x};
    const DPT d = sub(q, p);
    const double den = 2 * dot(n, d);
    if (std::fabs(den) < 1e-14) return false;
    const double s = dot(d, d) / den;  // signed radius, positive with the centre on the left
    *out = Arc{s > 0 ? ET_ARC_CCW : ET_ARC_CW, q, add(p, mul(s, n))};
    return true;
}

// The biarc from (p0, t0) to (p1, t1) with tangent lengths d0 and
// d1 = ratio d0 whose tangent segments and the segment between their ends
// have one length; the joint divides that segment d0 : d1.
bool biarc(DPT p0, DPT t0, DPT p1, DPT t1, double ratio, Arc* a1, Arc* a2) {
    const DPT v = sub(p1, p0), w = add(t0, mul(ratio, t1));
    const double qa = dot(w, w) - (1 + ratio) * (1 + ratio), qb = -2 * dot(v, w), qc = dot(v, v);
    double d0;
    if (std::fabs(qa) < 1e-14) {
        if (std::fabs(qb) < 1e-14) return false;
        d0 = -qc / qb;
    } else {
        const double disc = qb * qb - 4 * qa * qc;
        if (disc < 0) return false;
        d0 = (-qb - std::sqrt(disc)) / (2 * qa);
        if (d0 <= 0) d0 = (-qb + std::sqrt(disc)) / (2 * qa);
    }
    if (!(d0 > 0)) return false;
    const double d1 = ratio * d0;
    const DPT q0 = add(p0, mul(d0, t0)), q1 = sub(p1, mul(d1, t1));
    const DPT joint = mul(1 / (d0 + d1), add(mul(d1, q0), mul(d0, q1)));
    if (!arc_from_tangent(p0, t0, joint, a1)) return false;
    Arc back;
    if (!arc_from_tangent(p1, mul(-1, t1), joint, &back)) return false;
    *a2 = Arc{back.type == ET_ARC_CCW ? ET_ARC_CW : ET_ARC_CCW, p1, back.c};
    return true;
}

// The closed outline of a first quarter q running from (a, 0) to the y
// axis: mirrored across the y axis for the second quarter and across the
// x axis for the lower half, each mirror walked back.
Outline from_quarter(const std::vector<Arc>& q, double a) {
    Outline out{DPT{a, 0}, q};
    const size_t n = q.size();
    for (size_t i = n; i-- > 0;) {
        const DPT to = i > 0 ? q[i - 1].to : DPT{a, 0};
        out.arcs.push_back(Arc{q[i].type, {-to.x, to.y}, {-q[i].c.x, q[i].c.y}});
    }
    const std::vector<Arc> upper = out.arcs;
    for (size_t i = upper.size(); i-- > 0;) {
        const DPT to = i > 0 ? upper[i - 1].to : DPT{a, 0};
        out.arcs.push_back(Arc{upper[i].type, {to.x, -to.y}, {upper[i].c.x, -upper[i].c.y}});
    }
    return out;
}

}  // namespace

bool ellipse_arcs(double a, double b, const EllipseStyle& st, Outline* out) {
    std::vector<double> us;
    for (int k = 0; k <= st.spans; ++k) {
        const double f = kHalfPi * k / st.spans;
        if (st.by_angle && k > 0 && k < st.spans)
            us.push_back(std::atan2(a * std::sin(f), b * std::cos(f)));  // the point at polar angle f
        else
            us.push_back(f);
    }
    auto pt = [&](double u) { return DPT{a * std::cos(u), b * std::sin(u)}; };
    auto tan = [&](double u) {
        const DPT t{-a * std::sin(u), b * std::cos(u)};
        return mul(1 / std::hypot(t.x, t.y), t);
    };
    std::vector<Arc> q;  // first quarter, from (a, 0) to (0, b)
    for (int k = 0; k < st.spans; ++k) {
        Arc a1, a2;
        if (!biarc(pt(us[k]), tan(us[k]), pt(us[k + 1]), tan(us[k + 1]), st.ratio, &a1, &a2)) return false;
        q.push_back(a1);
        q.push_back(a2);
    }
    // Exact axis points: the ends of the quarter lie on the axes.
    q.back().to = DPT{0, b};
    *out = from_quarter(q, a);
    return true;
}

bool oval_arcs(double a, double b, const OvalStyle& st, double min_radius, Outline* out) {
    const size_t k = st.sweeps.size();
    if (k < 2 || st.weights.size() != k) return false;
    double total = 0;
    for (double s : st.sweeps) total += s;
    // The angle of each joint's normal from the x axis.
    std::vector<double> at(k + 1, 0);
    for (size_t i = 0; i < k; ++i) at[i + 1] = at[i] + kHalfPi * st.sweeps[i] / total;
    at[k] = kHalfPi;
    // Radii p + q w: the chain's run along x is the sum of r (cos at[i] -
    // cos at[i+1]) and must be a, its rise b; both sums of the steps alone
    // are 1.
    double cw = 0, sw = 0;
    for (size_t i = 0; i < k; ++i) {
        cw += st.weights[i] * (std::cos(at[i]) - std::cos(at[i + 1]));
        sw += st.weights[i] * (std::sin(at[i + 1]) - std::sin(at[i]));
    }
    double q = 0;
    if (a != b) {
        if (std::fabs(cw - sw) < 1e-12) return false;
        q = (a - b) / (cw - sw);
    }
    const double p = a - q * cw;
    std::vector<double> r(k);
    for (size_t i = 0; i < k; ++i) {
        r[i] = p + q * st.weights[i];
        if (!(r[i] >= min_radius)) return false;
    }
    std::vector<Arc> quarter;
    DPT c{a - r[0], 0};
    for (size_t i = 0; i < k; ++i) {
        if (i > 0) {
            const DPT from = quarter.back().to;
            c = DPT{from.x - r[i] * std::cos(at[i]), from.y - r[i] * std::sin(at[i])};
        }
        if (i + 1 == k) {
            // The last centre on the y axis, where its mirror is the same
            // circle, and the quarter's end on the axis at (0, b).
            if (st.joined) c.x = 0;
            quarter.push_back(Arc{ET_ARC_CCW, DPT{0, b}, c});
        } else {
            const DPT to{c.x + r[i] * std::cos(at[i + 1]), c.y + r[i] * std::sin(at[i + 1])};
            quarter.push_back(Arc{ET_ARC_CCW, to, c});
        }
    }
    const Outline whole = from_quarter(quarter, a);
    if (!st.joined) {
        *out = whole;
        return true;
    }
    // Start at the end of the first arc, so that the halves of the arc
    // across (a, 0) come last and first; then join each arc with the next
    // one about the same centre.
    std::vector<Arc> ring(whole.arcs.begin() + 1, whole.arcs.end());
    ring.push_back(whole.arcs.front());
    Outline j{whole.arcs.front().to, {}};
    for (const Arc& g : ring) {
        if (!j.arcs.empty() && j.arcs.back().type == g.type && j.arcs.back().c.x == g.c.x && j.arcs.back().c.y == g.c.y)
            j.arcs.back().to = g.to;
        else
            j.arcs.push_back(g);
    }
    j.arcs.back().to = j.start;
    *out = j;
    return true;
}

Outline placed(const Outline& o, double angle, DPT at, bool back) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    auto tr = [&](DPT p) { return DPT{p.x * cs - p.y * sn + at.x, p.x * sn + p.y * cs + at.y}; };
    Outline r{tr(o.start), {}};
    for (const Arc& g : o.arcs) r.arcs.push_back(Arc{g.type, tr(g.to), tr(g.c)});
    if (!back) return r;
    Outline b{r.arcs.back().to, {}};
    for (size_t i = r.arcs.size(); i-- > 0;) {
        const DPT to = i > 0 ? r.arcs[i - 1].to : r.start;
        b.arcs.push_back(Arc{r.arcs[i].type == ET_ARC_CCW ? ET_ARC_CW : ET_ARC_CCW, to, r.arcs[i].c});
    }
    return b;
}

Outline as_written(const Outline& o, int places, int digits) {
    const double q = std::pow(10.0, places);
    auto rd = [&](DPT p) { return places > 0 ? DPT{std::round(p.x * q) / q, std::round(p.y * q) / q} : p; };
    Outline r{rd(o.start), {}};
    DPT from = o.start, rfrom = r.start;
    for (const Arc& g : o.arcs) {
        const double a0 = std::atan2(from.y - g.c.y, from.x - g.c.x), a1 = std::atan2(g.to.y - g.c.y, g.to.x - g.c.x);
        double sw = a1 - a0;
        if (g.type == ET_ARC_CCW) {
            while (sw <= 0) sw += 2 * GEOM_PI;
        } else {
            while (sw >= 0) sw -= 2 * GEOM_PI;
        }
        double k = std::tan(sw / 4);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", digits, k);
        k = std::atof(buf);
        const DPT a = rfrom, b = rd(g.to);
        const double dx = b.x - a.x, dy = b.y - a.y, f = (1 - k * k) / (4 * k);
        r.arcs.push_back(Arc{k > 0 ? ET_ARC_CCW : ET_ARC_CW, b, {(a.x + b.x) / 2 - f * dy, (a.y + b.y) / 2 + f * dx}});
        from = g.to;
        rfrom = b;
    }
    r.arcs.back().to = r.start;
    return r;
}

bool outline_of(const PNODE* p, Outline* out) {
    if (!p || p->segs.no == 0) return false;
    Outline o{p->sp, {}};
    int n = 0;
    for (const ENODE* e = p->segs.first; e && n < p->segs.no; e = e->next, ++n) {
        if (e->type != ET_ARC_CW && e->type != ET_ARC_CCW) return false;
        const SNODE* s = as_seg(e);
        o.arcs.push_back(Arc{e->type, s->ep, s->cp});
    }
    *out = o;
    return true;
}

PNODE* draw_outline(EHEAD* list, const Outline& o) {
    PNODE* p = new_pline_at(list, o.start);
    for (const Arc& g : o.arcs) CREAT_SET_PARC(p, g.type, g.to, g.c);
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}

oracle::Boundary pieces_of(const Outline& o) {
    oracle::Boundary b;
    DPT from = o.start;
    for (const Arc& g : o.arcs) {
        b.push_back(oracle::Piece{g.type, from, g.to, g.c});
        from = g.to;
    }
    return b;
}

bool inside(const Outline& o, DPT p) {
    // Each arc split where it turns in y (at the top and bottom of its
    // circle): every part then meets the ray's line once at most, on the
    // side of the circle it lies on; ends count half-open in y.
    int crossings = 0;
    for (const oracle::Piece& g : pieces_of(o)) {
        const double sweep = oracle::piece_sweep(g);
        const double a0 = std::atan2(g.a.y - g.c.y, g.a.x - g.c.x);
        const double r = std::hypot(g.a.x - g.c.x, g.a.y - g.c.y);
        // The cuts: angles a0 + t sweep at odd multiples of a quarter turn.
        std::vector<double> ts{0};
        for (int m = -8; m <= 8; ++m) {
            const double t = ((2 * m + 1) * kHalfPi - a0) / sweep;
            if (t > 0 && t < 1) ts.push_back(t);
        }
        ts.push_back(1);
        std::sort(ts.begin(), ts.end());
        for (size_t i = 0; i + 1 < ts.size(); ++i) {
            const DPT u = i == 0 ? g.a : oracle::piece_point(g, ts[i]);
            const DPT v = i + 2 == ts.size() ? g.b : oracle::piece_point(g, ts[i + 1]);
            if ((u.y > p.y) == (v.y > p.y)) continue;
            const double mid = a0 + sweep * (ts[i] + ts[i + 1]) / 2;
            const double h = std::sqrt(std::max(0.0, r * r - (p.y - g.c.y) * (p.y - g.c.y)));
            const double x = std::cos(mid) > 0 ? g.c.x + h : g.c.x - h;
            if (x > p.x) ++crossings;
        }
    }
    return crossings % 2 == 1;
}

}  // namespace arcs
