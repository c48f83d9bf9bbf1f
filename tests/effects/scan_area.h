// The exact area of an offset region, worked out along horizontal lines.
//
// On a horizontal line the points within d of a line segment form one
// interval (the segment's stadium is convex); those within d of an arc are
// the part of its annulus whose direction from the centre lies within the
// sweep, together with the discs about its ends; the inside of the outline
// is where the line has crossed it an odd number of times.  The offset
// region on the line is the inside less the band (inward) or with it
// (outward), a set of intervals whose length is exact; the area is that
// length integrated over y between the heights where it can stop being
// smooth (tops and bottoms of every circle involved and the ends of every
// piece), each stretch adaptively, after a change of variable that takes
// the square-root ends at the tops of circles away.  Nothing here comes
// from the code under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tests/support/geom_oracle.h"

namespace scan {

using Span = std::pair<double, double>;
using Spans = std::vector<Span>;

constexpr double kTwoPi = 6.28318530717958647692;

// Sorted, merged.
inline Spans merged(Spans s) {
    std::sort(s.begin(), s.end());
    Spans out;
    for (const Span& v : s) {
        if (v.second <= v.first) continue;
        if (!out.empty() && v.first <= out.back().second)
            out.back().second = std::max(out.back().second, v.second);
        else
            out.push_back(v);
    }
    return out;
}

inline Spans minus(const Spans& a, const Spans& b) {  // both merged
    Spans out;
    for (Span v : a) {
        double lo = v.first;
        for (const Span& w : b) {
            if (w.second <= lo) continue;
            if (w.first >= v.second) break;
            if (w.first > lo) out.push_back({lo, w.first});
            lo = std::max(lo, w.second);
            if (lo >= v.second) break;
        }
        if (lo < v.second) out.push_back({lo, v.second});
    }
    return out;
}

inline double length(const Spans& s) {
    double n = 0;
    for (const Span& v : s) n += v.second - v.first;
    return n;
}

// The chord of the disc about c of radius r on the line at y.
inline bool disc_chord(DPT c, double r, double y, Span* out) {
    double h = r * r - (y - c.y) * (y - c.y);
    if (h <= 0) return false;
    double w = std::sqrt(h);
    *out = {c.x - w, c.x + w};
    return true;
}

// Angle of v measured from the start direction in the arc's turning sense,
// in [0, 2 pi).
inline double turn_from(double a0, double a, bool ccw) {
    double t = ccw ? a - a0 : a0 - a;
    t = std::fmod(t, kTwoPi);
    if (t < 0) t += kTwoPi;
    return t;
}

// Points of the line at y within d of a piece.
inline void band_spans(const oracle::Piece& p, double d, double y, Spans* out) {
    Span s;
    if (p.kind == 1) {
        double lo = 1e300, hi = -1e300;
        auto take = [&](Span v) { lo = std::min(lo, v.first), hi = std::max(hi, v.second); };
        if (disc_chord(p.a, d, y, &s)) take(s);
        if (disc_chord(p.b, d, y, &s)) take(s);
        double ux = p.b.x - p.a.x, uy = p.b.y - p.a.y, L = std::hypot(ux, uy);
        if (L > 0) {
            ux /= L, uy /= L;
            // along(x) = (x - ax) ux + (y - ay) uy in [0, L]; across(x) =
            // -(x - ax) uy + (y - ay) ux in (-d, d): linear in x.
            double x0 = -1e300, x1 = 1e300;
            auto keep = [&](double k, double m, double a, double b) {  // a < k x + m < b
                if (std::fabs(k) < 1e-15) {
                    if (!(m > a && m < b)) x0 = 1e300, x1 = -1e300;
                    return;
                }
                double u = (a - m) / k, v = (b - m) / k;
                if (u > v) std::swap(u, v);
                x0 = std::max(x0, u), x1 = std::min(x1, v);
            };
            keep(ux, -p.a.x * ux + (y - p.a.y) * uy, 0, L);
            keep(-uy, p.a.x * uy + (y - p.a.y) * ux, -d, d);
            if (x0 < x1) take({x0, x1});
        }
        if (lo < hi) out->push_back({lo, hi});
        return;
    }
    double r = std::hypot(p.a.x - p.c.x, p.a.y - p.c.y);
    Spans ring;
    if (disc_chord(p.c, r + d, y, &s)) {
        Span in;
        if (r - d > 0 && disc_chord(p.c, r - d, y, &in)) {
            ring.push_back({s.first, in.first});
            ring.push_back({in.second, s.second});
        } else {
            ring.push_back(s);
        }
    }
    bool whole = p.kind == 4 || (p.a.x == p.b.x && p.a.y == p.b.y);
    if (whole) {
        out->insert(out->end(), ring.begin(), ring.end());
        return;
    }
    bool ccw = p.kind == 3;
    double a0 = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x), a1 = std::atan2(p.b.y - p.c.y, p.b.x - p.c.x);
    double sweep = turn_from(a0, a1, ccw);
    // Split the ring's chords where the line meets the rays through the
    // arc's ends (and at the centre's x), keep the parts whose direction
    // lies within the sweep.
    std::vector<double> cuts = {p.c.x};
    for (DPT e : {p.a, p.b})
        if (std::fabs(e.y - p.c.y) > 1e-300) {
            double t = (y - p.c.y) / (e.y - p.c.y);
            if (t > 0) cuts.push_back(p.c.x + t * (e.x - p.c.x));
        }
    std::sort(cuts.begin(), cuts.end());
    for (Span v : ring) {
        std::vector<double> xs = {v.first};
        for (double c : cuts)
            if (c > v.first && c < v.second) xs.push_back(c);
        xs.push_back(v.second);
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            double xm = (xs[i] + xs[i + 1]) / 2;
            if (turn_from(a0, std::atan2(y - p.c.y, xm - p.c.x), ccw) <= sweep) out->push_back({xs[i], xs[i + 1]});
        }
    }
    if (disc_chord(p.a, d, y, &s)) out->push_back(s);
    if (disc_chord(p.b, d, y, &s)) out->push_back(s);
}

// Crossings of the line at y with a piece, with +1 for upward, -1 downward.
inline void crossings(const oracle::Piece& p, double y, std::vector<std::pair<double, int>>* out) {
    if (p.kind == 1) {
        double y0 = p.a.y, y1 = p.b.y;
        if (y0 == y1) return;
        bool up = y1 > y0;
        double lo = up ? y0 : y1, hi = up ? y1 : y0;
        if (!(y >= lo && y < hi)) return;
        double t = (y - y0) / (y1 - y0);
        out->push_back({p.a.x + t * (p.b.x - p.a.x), up ? 1 : -1});
        return;
    }
    double r = std::hypot(p.a.x - p.c.x, p.a.y - p.c.y);
    double h = r * r - (y - p.c.y) * (y - p.c.y);
    if (h <= 0) return;
    double w = std::sqrt(h);
    bool whole = p.kind == 4 || (p.a.x == p.b.x && p.a.y == p.b.y);
    bool ccw = p.kind != 2;
    double a0 = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x), a1 = std::atan2(p.b.y - p.c.y, p.b.x - p.c.x);
    double sweep = whole ? kTwoPi : turn_from(a0, a1, ccw);
    for (int k = 0; k < 2; ++k) {
        double x = k ? p.c.x + w : p.c.x - w;
        // Moving counter-clockwise, the right side goes up, the left down.
        int dir = (k ? 1 : -1) * (ccw ? 1 : -1);
        // The heights of the arc's ends are stretch ends of the integral,
        // where the length is weighted by 0: no end is met in between.
        if (!whole && turn_from(a0, std::atan2(y - p.c.y, x - p.c.x), ccw) > sweep) continue;
        out->push_back({x, dir});
    }
}

// The outline's inside on the line at y: odd crossings (even_odd) or a
// winding other than 0.
inline Spans inside(const oracle::Boundary& b, double y, bool even_odd) {
    std::vector<std::pair<double, int>> xs;
    for (const oracle::Piece& p : b) crossings(p, y, &xs);
    std::sort(xs.begin(), xs.end());
    Spans s;
    int wind = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        wind += xs[i].second;
        bool in = even_odd ? (i % 2 == 0) : wind != 0;
        if (in) s.push_back({xs[i].first, xs[i + 1].first});
    }
    return merged(s);
}

// Length of the offset region on the line at y: d > 0 the inside with the
// band, d < 0 the inside less the band.
inline double offset_length(const oracle::Boundary& b, double d, double y, bool even_odd) {
    Spans in = inside(b, y, even_odd), band;
    for (const oracle::Piece& p : b) band_spans(p, std::fabs(d), y, &band);
    band = merged(band);
    if (d < 0) return length(minus(in, band));
    in.insert(in.end(), band.begin(), band.end());
    return length(merged(in));
}

// Adaptive Simpson on [s0, s1] of g, given its ends and middle.
template <class G>
double simpson(const G& g, double s0, double s1, double f0, double fm, double f1, double whole, double tol, int depth) {
    double m = (s0 + s1) / 2, l = (s0 + m) / 2, r = (m + s1) / 2;
    double fl = g(l), fr = g(r);
    double left = (m - s0) / 6 * (f0 + 4 * fl + fm), right = (s1 - m) / 6 * (fm + 4 * fr + f1);
    if (depth <= 0 || std::fabs(left + right - whole) < 15 * tol) return left + right + (left + right - whole) / 15;
    return simpson(g, s0, m, f0, fl, fm, left, tol / 2, depth - 1) + simpson(g, m, s1, fm, fr, f1, right, tol / 2, depth - 1);
}

// Integral of f over [a, b], adaptively, through y = a + (b - a) s^2 (3 - 2 s).
template <class F>
double integrate(const F& f, double a, double b, double tol) {
    auto g = [&](double s) { return f(a + (b - a) * s * s * (3 - 2 * s)) * (b - a) * 6 * s * (1 - s); };
    // Start from a few panels so that a narrow feature is not stepped over.
    const int n = 8;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        double s0 = double(i) / n, s1 = double(i + 1) / n, m = (s0 + s1) / 2;
        double f0 = g(s0), fm = g(m), f1 = g(s1);
        sum += simpson(g, s0, s1, f0, fm, f1, (s1 - s0) / 6 * (f0 + 4 * fm + f1), tol / n, 30);
    }
    return sum;
}

// The area of the offset region of the outline b by d (see offset_length).
inline double offset_area(const oracle::Boundary& b, double d, bool even_odd = true, double tol = 1e-9) {
    const double ad = std::fabs(d);
    std::vector<double> ys;
    auto add_circle = [&](DPT c, double r) {
        ys.push_back(c.y - r), ys.push_back(c.y + r);
    };
    for (const oracle::Piece& p : b) {
        for (DPT e : {p.a, p.b}) {
            ys.push_back(e.y);
            add_circle(e, ad);
        }
        if (p.kind != 1) {
            double r = std::hypot(p.a.x - p.c.x, p.a.y - p.c.y);
            add_circle(p.c, r);
            add_circle(p.c, r + ad);
            if (r > ad) add_circle(p.c, r - ad);
            ys.push_back(p.c.y);
        } else {
            // The stadium's sides end at heights its ends' normals reach.
            double ux = p.b.x - p.a.x, uy = p.b.y - p.a.y, L = std::hypot(ux, uy);
            if (L > 0)
                for (DPT e : {p.a, p.b}) ys.push_back(e.y + ad * ux / L), ys.push_back(e.y - ad * ux / L);
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    auto f = [&](double y) { return offset_length(b, d, y, even_odd); };
    double area = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i)
        if (ys[i + 1] > ys[i]) area += integrate(f, ys[i], ys[i + 1], tol);
    return area;
}

}  // namespace scan
