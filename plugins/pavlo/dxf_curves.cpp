#include "plugins/pavlo/dxf_curves.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/bezier_arcs.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_fit.h"
#include "plugins/pavlo/dxf_reader.h"
#include "plugins/pavlo/dxf_xform.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Splines are drawn within a hundredth of a millimetre of their curve: the
// fitting error (of squared distances: 0.005 mm) of their point tables, and
// the relative radius tolerance of the arcs that replace the fitted curves.
constexpr double kSplineFitCap = 2.5e-5;
constexpr double kSplineArcTol = 0.0005;
// Splines and ellipses drawn from their exact curve keep within 0.004 mm of
// it: cubic pieces within 0.001 mm, and the arcs and lines that replace
// them within 0.003 mm of those, both in millimetres after the drawing's
// unit scale.
constexpr double kExactCubicTolMm = 0.001;
constexpr double kExactArcTolMm = 0.003;

// Tolerances are kept above two floors.  One is a part of the curve's own
// size: finer ones only multiply the pieces of a huge curve down to the
// depth limit of the splitting, millions of them for one ellipse of 1e14.
// A part of its size is the same part wherever the curve lands, however a
// block holding it is placed.  The other is a part of the size of the
// curve's numbers, which a double holds to some sixteen digits: a far-off
// curve is split no finer than its numbers resolve.  That part is kept
// small: a block drawn far from its base point and placed enlarged
// (39,000 times in a chain of references) enlarges this floor with it, and
// a billionth of its numbers came out 0.007 mm where the curve lands.
constexpr double kTolFloor = 1e-9;
constexpr double kNumberFloor = 1e-12;

// A tolerance in millimetres in the drawing's units.  Inside a block
// definition divided by what the block's references may enlarge it by (a
// tenth of it at least), for the distance from the curve grows with them;
// everywhere no finer than the floors for a curve of the size `size` whose
// numbers reach `extent`.
double file_units(double mm, double extent, double size) {
    const DxfState& s = dxf();
    double t = s.unit_mm > 0 && std::isfinite(s.unit_mm) ? mm / s.unit_mm : mm;
    if (s.in_blocks) t /= s.fit_divisor > 0 && std::isfinite(s.fit_divisor) ? s.fit_divisor : 10;
    if (std::isfinite(size)) t = std::max(t, size * kTolFloor);
    if (std::isfinite(extent)) t = std::max(t, extent * kNumberFloor);
    return t;
}

// The largest size of the numbers of a set of points.
double extent_of(const std::vector<IPT>& pts) {
    double e = 0;
    for (IPT p : pts) e = std::max({e, std::fabs(p.x), std::fabs(p.y)});
    return e;
}

// The larger side of the box of a set of points.
double size_of(const std::vector<IPT>& pts) {
    if (pts.empty()) return 0;
    double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
    for (IPT p : pts) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    return std::max(x1 - x0, y1 - y0);
}

double dist(IPT a, IPT b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool same_pt(IPT a, IPT b, double tol) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

IPT unit_of(IPT v) {
    double l = std::hypot(v.x, v.y);
    return l > 0 ? IPT{v.x / l, v.y / l} : IPT{0, 0};
}

// Appends the polyline to the target list, or frees it.
void append_or_free(IMPORT_PLINE* p) {
    if (IMPORT_EHEAD* h = import_target())
        ehead_append(h, p);
    else
        import_free_node(p);
}

// A line between two points in world coordinates (SPLINE, RAY and XLINE
// give theirs so, whatever their extrusion); 0, or 1 when it cannot be
// made.
int add_line_world(IPT a, IPT b) { return import_new_line(import_target(), a, b) ? 0 : 1; }

// ---------------------------------------------------------------------------
// Spline evaluation.

// The point of a B-spline of `deg` at t on the knot span starting at knot
// index s (k[s] <= t < k[s+1]), from control points P[s-deg .. s].
IPT de_boor_point(int deg, int s, double t, const std::vector<double>& k, const std::vector<IPT>& P) {
    IPT d[8];
    for (int j = 0; j <= deg; ++j) d[j] = P[static_cast<size_t>(j + s - deg)];
    for (int r = 1; r <= deg; ++r)
        for (int j = deg; j >= r; --j) {
            double lo = k[static_cast<size_t>(j + s - deg)], hi = k[static_cast<size_t>(j + 1 + s - r)];
            double a = hi - lo != 0 ? (t - lo) / (hi - lo) : 0;
            d[j] = IPT{(1 - a) * d[j - 1].x + a * d[j].x, (1 - a) * d[j - 1].y + a * d[j].y};
        }
    return d[deg];
}

// Knots as read, or 0-based open uniform ones when the file gives too few.
std::vector<double> knots_or_uniform(const std::vector<double>& knots, int n, int deg) {
    if (static_cast<int>(knots.size()) >= n + deg + 1) return knots;
    std::vector<double> x;
    open_uniform_knots(n, deg + 1, x);
    return std::vector<double>(x.begin() + 1, x.end());
}

bool span_is_straight(const IPT* p) {
    auto eq = [](double a, double b) { return std::fabs(a - b) <= 1e-6; };
    if (same_pt(p[0], p[1], 1e-6) && same_pt(p[2], p[3], 1e-6)) return true;
    if (eq(p[0].y, p[1].y) && eq(p[0].y, p[2].y) && eq(p[0].y, p[3].y)) return true;
    if (eq(p[0].x, p[1].x) && eq(p[0].x, p[2].x) && eq(p[0].x, p[3].x)) return true;
    // Inner points on the chord and between its ends.
    IPT a = p[0], b = p[3];
    double len = dist(a, b);
    if (len <= 1e-6) return false;
    for (int i = 1; i <= 2; ++i) {
        double cross = ((b.x - a.x) * (p[i].y - a.y) - (b.y - a.y) * (p[i].x - a.x)) / len;
        double along = ((b.x - a.x) * (p[i].x - a.x) + (b.y - a.y) * (p[i].y - a.y)) / len;
        if (std::fabs(cross) > 1e-6 || along < -1e-6 || along > len + 1e-6) return false;
    }
    return true;
}

// The last knot span of the domain that is not empty: the span index s
// (k[s] < k[s+1]) at or below n - 1, not below deg; -1 when none.
int last_span(const std::vector<double>& k, int n, int deg) {
    for (int s = n - 1; s >= deg; --s)
        if (k[static_cast<size_t>(s)] < k[static_cast<size_t>(s + 1)]) return s;
    return -1;
}

// The curve's end: the point at the end of its domain (the last control
// point only where the knots are clamped there).
IPT curve_end(const std::vector<IPT>& P, const std::vector<double>& k, int deg) {
    const int n = static_cast<int>(P.size());
    const int s = last_span(k, n, deg);
    if (s < 0) return P.back();
    return de_boor_point(deg, s, k[static_cast<size_t>(s + 1)], k, P);
}

// Non-rational cubic, span by span over the knots' domain.
std::vector<IPT> cubic_table(const std::vector<IPT>& P, const std::vector<double>& k) {
    std::vector<IPT> out;
    int n = static_cast<int>(P.size());
    if (n <= 3) return out;
    for (int i = 0; i + 3 < n; ++i) {
        double k0 = k[static_cast<size_t>(i + 3)], k1 = k[static_cast<size_t>(i + 4)];
        if (!(k0 < k1)) continue;
        if (span_is_straight(&P[static_cast<size_t>(i)])) {
            // A straight span: its start twice (a cut), and the next
            // point the line runs to.
            IPT a = de_boor_point(3, i + 3, k0, k, P);
            out.push_back(a);
            out.push_back(a);
            continue;
        }
        for (int j = 0; j < 20; ++j) {
            double t = k0 + j * (k1 - k0) * 0.05;
            IPT q = de_boor_point(3, i + 3, t, k, P);
            if (!out.empty() && same_pt(out.back(), q, 1e-6)) continue;
            out.push_back(q);
        }
    }
    IPT last = curve_end(P, k, 3);
    if (out.empty() || std::fabs(out.back().x - last.x) > 1e-8 || std::fabs(out.back().y - last.y) > 1e-8) {
        out.push_back(last);
    } else {
        // An even run of equal points at the end reads as one.
        size_t run = 1;
        while (run < out.size() && same_pt(out[out.size() - 1 - run], out.back(), 1e-8)) ++run;
        if (run >= 2 && run % 2 == 0) out.resize(out.size() - run + 1);
    }
    return out;
}

std::vector<IPT> quadratic_table(const std::vector<IPT>& P, const std::vector<double>& k) {
    std::vector<IPT> out;
    int n = static_cast<int>(P.size());
    for (int j = 0; j + 2 < n; ++j) {
        double k1 = k[static_cast<size_t>(j + 1)], k2 = k[static_cast<size_t>(j + 2)];
        double k3 = k[static_cast<size_t>(j + 3)], k4 = k[static_cast<size_t>(j + 4)];
        if (!(k3 > k2)) continue;
        for (int i = 0; i < 20; ++i) {
            double t = k2 + i * (k3 - k2) * 0.05;
            double d1 = (k3 - k2) * (k3 - k1), d2 = (k3 - k2) * (k4 - k2);
            double w0 = d1 != 0 ? (k3 - t) * (k3 - t) / d1 : 0;
            double w2 = d2 != 0 ? (t - k2) * (t - k2) / d2 : 0;
            double w1 = (d1 != 0 ? (t - k1) * (k3 - t) / d1 : 0) + (d2 != 0 ? (t - k2) * (k4 - t) / d2 : 0);
            const IPT &a = P[static_cast<size_t>(j)], &b = P[static_cast<size_t>(j + 1)], &c = P[static_cast<size_t>(j + 2)];
            out.push_back(IPT{a.x * w0 + b.x * w1 + c.x * w2, a.y * w0 + b.y * w1 + c.y * w2});
        }
    }
    if (out.empty()) return out;
    // The table runs to the end of the knots' domain (the last control
    // point where the knots are clamped).
    const IPT last = curve_end(P, k, 2);
    if (std::fabs(out.back().x - last.x) > 0.0001 || std::fabs(out.back().y - last.y) > 0.0001) out.push_back(last);
    return out;
}

std::vector<IPT> rational_table(const std::vector<IPT>& P, int deg, const std::vector<double>& knots,
                                const std::vector<double>& weights) {
    const int n = static_cast<int>(P.size());
    const int c = deg + 1;
    std::vector<double> x;
    if (static_cast<int>(knots.size()) >= n + c) {
        x.assign(1, 0.0);
        double first = knots[0];
        bool reduce = knots.size() >= 2 && std::fabs(knots[1] - knots[0]) <= 0.0001;
        for (int i = 0; i < n + c; ++i) x.push_back(reduce ? knots[static_cast<size_t>(i)] - first : knots[static_cast<size_t>(i)]);
    } else {
        open_uniform_knots(n, c, x);
    }
    std::vector<double> h(static_cast<size_t>(n) + 1, 1.0);
    if (static_cast<int>(weights.size()) >= n)
        for (int i = 0; i < n; ++i) h[static_cast<size_t>(i + 1)] = weights[static_cast<size_t>(i)];
    const int N = n <= 100 ? 10 * n + 1 : 5 * n + 1;
    const int p = c - 1;
    const double* U = x.data() + 1;  // 0-based view of the knots
    // The curve is defined between knots p and n: the samples run there,
    // for knots clamped at the ends or not.
    const int endspan = [&] {
        for (int s = n - 1; s >= p; --s)
            if (U[s] < U[s + 1]) return s;
        return -1;
    }();
    std::vector<IPT> out;
    if (endspan < 0) return out;
    const double t0 = U[p], t1 = U[n];
    const double step = (t1 - t0) / (N - 1);
    std::vector<double> N1(static_cast<size_t>(c)), left(static_cast<size_t>(c)), right(static_cast<size_t>(c));
    out.reserve(static_cast<size_t>(N));
    for (int s = 0; s < N; ++s) {
        double t = s == N - 1 ? t1 : t0 + s * step;
        if (t1 - t < 5e-6) t = t1;
        // The span of t (the last one that is not empty for the end).
        int k = static_cast<int>(std::upper_bound(U + p, U + n, t) - U) - 1;
        if (k > endspan) k = endspan;
        while (k > p && !(U[k] < U[k + 1])) --k;
        // The c basis values of the span that are not zero (the
        // triangular scheme of de Boor and Cox), weighted.
        N1[0] = 1;
        for (int j = 1; j <= p; ++j) {
            left[static_cast<size_t>(j)] = t - U[k + 1 - j];
            right[static_cast<size_t>(j)] = U[k + j] - t;
            double saved = 0;
            for (int i = 0; i < j; ++i) {
                double den = right[static_cast<size_t>(i + 1)] + left[static_cast<size_t>(j - i)];
                double tmp = den != 0 ? N1[static_cast<size_t>(i)] / den : 0;
                N1[static_cast<size_t>(i)] = saved + right[static_cast<size_t>(i + 1)] * tmp;
                saved = left[static_cast<size_t>(j - i)] * tmp;
            }
            N1[static_cast<size_t>(j)] = saved;
        }
        double sum = 0;
        for (int j = 0; j <= p; ++j) sum += N1[static_cast<size_t>(j)] * h[static_cast<size_t>(k - p + j + 1)];
        // Weights that cancel out leave no point there.
        if (sum == 0 || !std::isfinite(sum)) continue;
        IPT q{0, 0};
        for (int j = 0; j <= p; ++j) {
            double b = N1[static_cast<size_t>(j)] * h[static_cast<size_t>(k - p + j + 1)] / sum;
            q.x += b * P[static_cast<size_t>(k - p + j)].x;
            q.y += b * P[static_cast<size_t>(k - p + j)].y;
        }
        out.push_back(q);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Splines through fit points.

// Cox and de Boor: the four cubic basis values at u of the span s.
void cubic_basis(const std::vector<double>& k, int s, double u, double out[4]) {
    double left[4], right[4];
    out[0] = 1;
    for (int j = 1; j <= 3; ++j) {
        left[j] = u - k[static_cast<size_t>(s + 1 - j)];
        right[j] = k[static_cast<size_t>(s + j)] - u;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            double den = right[r + 1] + left[j - r];
            double tmp = den != 0 ? out[r] / den : 0;
            out[r] = saved + right[r + 1] * tmp;
            saved = left[j - r] * tmp;
        }
        out[j] = saved;
    }
}

// Solves a x = b in place for a matrix whose rows hold their values within
// `band` columns of the diagonal (elimination with partial pivoting inside
// that band).  False when it is singular.
bool solve_banded(std::vector<std::vector<double>>& a, std::vector<IPT>& b, int band) {
    const int n = static_cast<int>(a.size());
    for (int col = 0; col < n; ++col) {
        int piv = col;
        const int last_row = std::min(n - 1, col + band);
        for (int r = col + 1; r <= last_row; ++r)
            if (std::fabs(a[static_cast<size_t>(r)][static_cast<size_t>(col)]) >
                std::fabs(a[static_cast<size_t>(piv)][static_cast<size_t>(col)]))
                piv = r;
        if (std::fabs(a[static_cast<size_t>(piv)][static_cast<size_t>(col)]) < 1e-14) return false;
        std::swap(a[static_cast<size_t>(piv)], a[static_cast<size_t>(col)]);
        std::swap(b[static_cast<size_t>(piv)], b[static_cast<size_t>(col)]);
        const int last_col = std::min(n - 1, col + 2 * band);
        const double d = a[static_cast<size_t>(col)][static_cast<size_t>(col)];
        for (int r = col + 1; r <= last_row; ++r) {
            double f = a[static_cast<size_t>(r)][static_cast<size_t>(col)] / d;
            if (f == 0) continue;
            for (int c = col; c <= last_col; ++c)
                a[static_cast<size_t>(r)][static_cast<size_t>(c)] -= f * a[static_cast<size_t>(col)][static_cast<size_t>(c)];
            b[static_cast<size_t>(r)].x -= f * b[static_cast<size_t>(col)].x;
            b[static_cast<size_t>(r)].y -= f * b[static_cast<size_t>(col)].y;
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        IPT v = b[static_cast<size_t>(r)];
        const int last_col = std::min(n - 1, r + 2 * band);
        for (int c = r + 1; c <= last_col; ++c) {
            v.x -= a[static_cast<size_t>(r)][static_cast<size_t>(c)] * b[static_cast<size_t>(c)].x;
            v.y -= a[static_cast<size_t>(r)][static_cast<size_t>(c)] * b[static_cast<size_t>(c)].y;
        }
        const double d = a[static_cast<size_t>(r)][static_cast<size_t>(r)];
        b[static_cast<size_t>(r)] = IPT{v.x / d, v.y / d};
    }
    return true;
}

double cross2(IPT a, IPT b) { return a.x * b.y - a.y * b.x; }

// The directions of the curve at the first and the last fit point as CAD
// programs estimate them when the file gives none: five-point
// interpolation (Akima) over the chords, the chords beyond the ends
// extrapolated.
void estimate_end_tangents(const std::vector<IPT>& f, IPT* d0, IPT* d1) {
    const int m = static_cast<int>(f.size());
    if (m < 3) {
        *d0 = *d1 = IPT{f[1].x - f[0].x, f[1].y - f[0].y};
        return;
    }
    // q[i + 1] holds the chord q_i of the interpolation, i = -1 .. m.
    std::vector<IPT> q(static_cast<size_t>(m) + 3);
    auto Q = [&](int i) -> IPT& { return q[static_cast<size_t>(i + 1)]; };
    for (int k = 1; k < m; ++k) Q(k) = IPT{f[static_cast<size_t>(k)].x - f[static_cast<size_t>(k - 1)].x,
                                           f[static_cast<size_t>(k)].y - f[static_cast<size_t>(k - 1)].y};
    auto ext = [](IPT a, IPT b) { return IPT{2 * a.x - b.x, 2 * a.y - b.y}; };
    Q(0) = ext(Q(1), Q(2));
    Q(m) = ext(Q(m - 1), Q(m - 2));
    Q(m + 1) = ext(Q(m), Q(m - 1));
    Q(-1) = ext(Q(0), Q(1));
    auto tangent = [&](int k) {
        double v1 = std::fabs(cross2(Q(k - 1), Q(k))), v2 = std::fabs(cross2(Q(k + 1), Q(k + 2)));
        double a = v1 + v2 > 0 ? v1 / (v1 + v2) : 0.5;
        return IPT{(1 - a) * Q(k).x + a * Q(k + 1).x, (1 - a) * Q(k).y + a * Q(k + 1).y};
    };
    *d0 = tangent(0);
    *d1 = tangent(m - 1);
}

// The cubic B-spline through fit points with the end directions d0 and d1
// (of any length), as CAD programs build it: chord-length parameters, the
// end derivatives of the length of the fit points' polygon, global
// interpolation.  Control points and knots; false when there is none.
bool interpolate_fit_points(const std::vector<IPT>& f, IPT d0, IPT d1, std::vector<IPT>* ctrl,
                            std::vector<double>* knots) {
    const int m = static_cast<int>(f.size());
    if (m < 2) return false;
    std::vector<double> t(static_cast<size_t>(m), 0.0);
    double total = 0;
    for (int i = 1; i < m; ++i) {
        total += dist(f[static_cast<size_t>(i - 1)], f[static_cast<size_t>(i)]);
        t[static_cast<size_t>(i)] = total;
    }
    if (!(total > 0) || !std::isfinite(total)) return false;
    for (double& v : t) v /= total;
    t.back() = 1;
    IPT u0 = unit_of(d0), u1 = unit_of(d1);
    if ((u0.x == 0 && u0.y == 0) || (u1.x == 0 && u1.y == 0)) return false;
    // Clamped knots with the inner parameters as inner knots.
    std::vector<double>& k = *knots;
    k.assign(4, 0.0);
    for (int i = 1; i + 1 < m; ++i) k.push_back(t[static_cast<size_t>(i)]);
    k.insert(k.end(), 4, 1.0);
    const int n = m + 2;  // control points
    std::vector<std::vector<double>> a(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
    std::vector<IPT> b(static_cast<size_t>(n));
    auto basis_row = [&](double u, std::vector<double>& row) {
        int s = static_cast<int>(std::upper_bound(k.begin() + 3, k.begin() + n, u) - k.begin()) - 1;
        if (s > n - 1) s = n - 1;
        while (s > 3 && !(k[static_cast<size_t>(s)] < k[static_cast<size_t>(s + 1)])) --s;
        double v[4];
        cubic_basis(k, s, u, v);
        for (int j = 0; j < 4; ++j) row[static_cast<size_t>(s - 3 + j)] = v[j];
    };
    // Rows: the first point, the start derivative, the inner points, the
    // end derivative, the last point.
    basis_row(0, a[0]);
    b[0] = f[0];
    a[1][0] = -1;
    a[1][1] = 1;
    const double s0 = k[4] / 3 * total, s1 = (1 - k[static_cast<size_t>(n - 1)]) / 3 * total;
    b[1] = IPT{u0.x * s0, u0.y * s0};
    for (int i = 1; i + 1 < m; ++i) {
        basis_row(t[static_cast<size_t>(i)], a[static_cast<size_t>(i + 1)]);
        b[static_cast<size_t>(i + 1)] = f[static_cast<size_t>(i)];
    }
    a[static_cast<size_t>(n - 2)][static_cast<size_t>(n - 2)] = -1;
    a[static_cast<size_t>(n - 2)][static_cast<size_t>(n - 1)] = 1;
    b[static_cast<size_t>(n - 2)] = IPT{u1.x * s1, u1.y * s1};
    basis_row(1, a[static_cast<size_t>(n - 1)]);
    b[static_cast<size_t>(n - 1)] = f.back();
    if (!solve_banded(a, b, 4)) return false;
    for (const IPT& p : b)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    *ctrl = std::move(b);
    return true;
}

// Points of a non-rational cubic B-spline: 20 to a knot span and its end.
std::vector<IPT> cubic_samples(const std::vector<IPT>& P, const std::vector<double>& k) {
    std::vector<IPT> out;
    const int n = static_cast<int>(P.size());
    for (int s = 3; s < n; ++s) {
        double k0 = k[static_cast<size_t>(s)], k1 = k[static_cast<size_t>(s + 1)];
        if (!(k0 < k1)) continue;
        for (int j = 0; j < 20; ++j) {
            IPT q = de_boor_point(3, s, k0 + j * (k1 - k0) * 0.05, k, P);
            if (!out.empty() && same_pt(out.back(), q, 1e-9)) continue;
            out.push_back(q);
        }
    }
    IPT e = curve_end(P, k, 3);
    if (out.empty() || !same_pt(out.back(), e, 1e-9)) out.push_back(e);
    return out;
}

// ---------------------------------------------------------------------------
// Exact curves: a B-spline (rational or not, of any degree) and an elliptic
// arc as cubic pieces within a tolerance, each piece the cubic of its ends'
// points and derivatives, halved until it keeps to the curve.

struct Nurbs {
    int p = 3;
    std::vector<IPT> P;
    std::vector<double> U;  // n + p + 1 knots
    std::vector<double> W;  // n weights
};

// The point and first derivative at t of the span s (U[s] <= t <= U[s+1]),
// by de Boor's scheme in homogeneous coordinates.  False when a weight sum
// is not positive or a value not finite.
bool nurbs_at(const Nurbs& c, int s, double t, IPT* pt, IPT* der) {
    const int p = c.p;
    double X[16], Y[16], H[16];
    for (int j = 0; j <= p; ++j) {
        const size_t i = static_cast<size_t>(s - p + j);
        H[j] = c.W[i];
        X[j] = c.P[i].x * H[j];
        Y[j] = c.P[i].y * H[j];
    }
    double dX = 0, dY = 0, dH = 0;
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const size_t i = static_cast<size_t>(s - p + j);
            const double lo = c.U[i], den = c.U[i + static_cast<size_t>(p + 1 - r)] - lo;
            const double a = den > 0 ? (t - lo) / den : 0;
            if (r == p) {
                const double span = c.U[static_cast<size_t>(s + 1)] - c.U[static_cast<size_t>(s)];
                dX = p * (X[j] - X[j - 1]) / span;
                dY = p * (Y[j] - Y[j - 1]) / span;
                dH = p * (H[j] - H[j - 1]) / span;
            }
            X[j] = (1 - a) * X[j - 1] + a * X[j];
            Y[j] = (1 - a) * Y[j - 1] + a * Y[j];
            H[j] = (1 - a) * H[j - 1] + a * H[j];
        }
    const double w = H[p];
    if (!(w > 0)) return false;
    *pt = IPT{X[p] / w, Y[p] / w};
    *der = IPT{(dX - pt->x * dH) / w, (dY - pt->y * dH) / w};
    return std::isfinite(pt->x) && std::isfinite(pt->y) && std::isfinite(der->x) && std::isfinite(der->y);
}

struct Cubic {
    IPT a, c1, c2, b;
};

IPT bezier_at(const Cubic& q, double t) {
    const double u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return IPT{b0 * q.a.x + b1 * q.c1.x + b2 * q.c2.x + b3 * q.b.x, b0 * q.a.y + b1 * q.c1.y + b2 * q.c2.y + b3 * q.b.y};
}

// A curve's point and derivative at a parameter; false when it has none.
template <class F>
bool hermite_pieces(const F& at, double t0, IPT p0, IPT d0, double t1, IPT p1, IPT d1, double tol, int depth,
                    std::vector<Cubic>* out) {
    const double h = (t1 - t0) / 3;
    const Cubic q{p0, IPT{p0.x + d0.x * h, p0.y + d0.y * h}, IPT{p1.x - d1.x * h, p1.y - d1.y * h}, p1};
    bool fits = true;
    for (int k = 1; k < 16 && fits; ++k) {
        IPT p, d;
        if (!at(t0 + (t1 - t0) * k / 16.0, &p, &d)) return false;
        fits = dist(p, bezier_at(q, k / 16.0)) <= tol;
    }
    if (fits || depth >= 24) {
        out->push_back(q);
        return true;
    }
    const double tm = (t0 + t1) / 2;
    IPT pm, dm;
    if (!at(tm, &pm, &dm)) return false;
    return hermite_pieces(at, t0, p0, d0, tm, pm, dm, tol, depth + 1, out) &&
           hermite_pieces(at, tm, pm, dm, t1, p1, d1, tol, depth + 1, out);
}

// The cubic pieces of a B-spline over its domain (knots p to n), span by
// span so that a corner at a repeated knot stays sharp.  Degree 1 gives
// straight pieces (their controls on the chord).  False when the curve
// cannot be evaluated.
bool nurbs_pieces(const Nurbs& c, double tol, std::vector<Cubic>* out) {
    const int n = static_cast<int>(c.P.size());
    for (int s = c.p; s < n; ++s) {
        const double a = c.U[static_cast<size_t>(s)], b = c.U[static_cast<size_t>(s + 1)];
        if (!(a < b)) continue;
        auto at = [&](double t, IPT* pt, IPT* d) { return nurbs_at(c, s, t, pt, d); };
        IPT p0, d0, p1, d1;
        if (!at(a, &p0, &d0) || !at(b, &p1, &d1)) return false;
        // Each span starts where the one before ended.
        if (!out->empty()) p0 = out->back().b;
        if (!hermite_pieces(at, a, p0, d0, b, p1, d1, tol, 0, out)) return false;
    }
    return !out->empty();
}

// The B-spline of the file's data: knots as read, or open uniform ones when
// too few are given; weights as read when there is one for every control
// point, else all 1.  False for a degree outside 1 to 11, too few control
// points, knots that fall, or weights that are not positive.
bool make_nurbs(const std::vector<IPT>& ctrl, int degree, const std::vector<double>& knots,
                const std::vector<double>& weights, Nurbs* out) {
    const int n = static_cast<int>(ctrl.size());
    if (degree < 1 || degree > 11 || n <= degree) return false;
    out->p = degree;
    out->P = ctrl;
    out->U = knots_or_uniform(knots, n, degree);
    out->U.resize(static_cast<size_t>(n + degree + 1));
    for (size_t i = 1; i < out->U.size(); ++i)
        if (!(out->U[i] >= out->U[i - 1]) || !std::isfinite(out->U[i])) return false;
    out->W.assign(static_cast<size_t>(n), 1.0);
    if (static_cast<int>(weights.size()) >= n)
        for (int i = 0; i < n; ++i) out->W[static_cast<size_t>(i)] = weights[static_cast<size_t>(i)];
    for (double w : out->W)
        if (!(w > 0) || !std::isfinite(w)) return false;
    return true;
}

bool is_straight(const Cubic& q) {
    const double len = dist(q.a, q.b);
    if (len <= 0) return dist(q.a, q.c1) <= 0 && dist(q.a, q.c2) <= 0;
    for (IPT c : {q.c1, q.c2}) {
        const double cross = ((q.b.x - q.a.x) * (c.y - q.a.y) - (q.b.y - q.a.y) * (c.x - q.a.x)) / len;
        const double along = ((q.b.x - q.a.x) * (c.x - q.a.x) + (q.b.y - q.a.y) * (c.y - q.a.y)) / len;
        if (std::fabs(cross) > 1e-9 * len || along < 0 || along > len) return false;
    }
    return true;
}

struct WithinSink {
    IMPORT_PLINE* p;
    bool failed;
};

void within_line(DPT, DPT b, void* ctx) {
    auto* s = static_cast<WithinSink*>(ctx);
    if (!s->failed && !pline_add_line(s->p, IPT{b.x, b.y})) s->failed = true;
}

void within_arc(int kind, DPT, DPT b, DPT c, void* ctx) {
    auto* s = static_cast<WithinSink*>(ctx);
    if (!s->failed && !pline_add_arc(s->p, kind, IPT{b.x, b.y}, IPT{c.x, c.y})) s->failed = true;
}

// A new polyline of the pieces: straight ones as lines, the others as
// cubics, or as arcs and lines within arc_tol of them when arc_tol is
// above 0.  Null when out of memory.
IMPORT_PLINE* pieces_pline(const std::vector<Cubic>& pieces, double arc_tol) {
    IMPORT_PLINE* p = import_new_pline_at(nullptr, pieces.front().a);
    if (!p) return nullptr;
    for (const Cubic& q : pieces) {
        bool ok;
        if (is_straight(q)) {
            ok = pline_add_line(p, q.b) != nullptr;
        } else if (arc_tol > 0) {
            WithinSink sink{p, false};
            const ArcChainSink chain{within_line, within_arc, &sink};
            bezier4_to_arcs_within(chain, arc_tol, DPT{q.a.x, q.a.y}, DPT{q.c1.x, q.c1.y}, DPT{q.c2.x, q.c2.y},
                                   DPT{q.b.x, q.b.y});
            ok = !sink.failed;
        } else {
            ok = pline_add_bezier4(p, q.b, q.c1, q.c2) != nullptr;
        }
        if (!ok) {
            import_free_node(p);
            return nullptr;
        }
    }
    return p;
}

// The tolerance of the arcs that replace a spline's cubic pieces: 0 when
// the cubics are kept.
double spline_arc_tol(double extent, double size) {
    return import_option(IMPORT_OPT_SPLINE_CUBICS) ? 0 : file_units(kExactArcTolMm, extent, size);
}

// ---------------------------------------------------------------------------
// Fitting.

// Largest distance of the points to the polyline: each point to the nearest
// piece whose extent its perpendicular foot falls on (curves flattened into
// eight pieces).
double fit_deviation(const IPT* pts, int count, const IMPORT_PLINE* p) {
    struct Seg {
        bool arc;
        IPT a, b, c;
        double r, a0, sweep;
    };
    std::vector<Seg> segs;
    const IMPORT_NODE* g = p->segs.first;
    for (int i = 0; g && i < p->segs.no; ++i, g = g->next) {
        switch (g->kind) {
        case IK_LINE: {
            auto* l = static_cast<const IMPORT_LINE*>(g);
            segs.push_back(Seg{false, l->sp, l->ep, {}, 0, 0, 0});
            break;
        }
        case IK_ARC_CW:
        case IK_ARC_CCW: {
            auto* a = static_cast<const IMPORT_ARC*>(g);
            double a0 = std::atan2(a->sp.y - a->cp.y, a->sp.x - a->cp.x);
            double a1 = std::atan2(a->ep.y - a->cp.y, a->ep.x - a->cp.x);
            double sw = a1 - a0;
            if (g->kind == IK_ARC_CCW) {
                while (sw <= 0) sw += kTwoPi;
            } else {
                while (sw >= 0) sw -= kTwoPi;
            }
            segs.push_back(Seg{true, a->sp, a->ep, a->cp, dist(a->sp, a->cp), a0, sw});
            break;
        }
        case IK_BEZIER3:
        case IK_BEZIER4: {
            IPT c[4];
            if (g->kind == IK_BEZIER3) {
                auto* q = static_cast<const IMPORT_BEZIER3*>(g);
                IPT c1, c2;
                bezier3_to_bezier4(q->sp, q->ep, q->cp, &c1, &c2);
                c[0] = q->sp, c[1] = c1, c[2] = c2, c[3] = q->ep;
            } else {
                auto* q = static_cast<const IMPORT_BEZIER4*>(g);
                c[0] = q->sp, c[1] = q->c1, c[2] = q->c2, c[3] = q->ep;
            }
            IPT prev = c[0];
            for (int k = 1; k <= 8; ++k) {
                double t = k / 8.0, u = 1 - t;
                IPT q{u * u * u * c[0].x + 3 * u * u * t * c[1].x + 3 * u * t * t * c[2].x + t * t * t * c[3].x,
                      u * u * u * c[0].y + 3 * u * u * t * c[1].y + 3 * u * t * t * c[2].y + t * t * t * c[3].y};
                segs.push_back(Seg{false, prev, q, {}, 0, 0, 0});
                prev = q;
            }
            break;
        }
        default:
            break;
        }
    }
    double worst = 0;
    for (int i = 0; i < count; ++i) {
        IPT q = pts[i];
        double best = -1;
        for (const auto& s : segs) {
            double d;
            if (s.arc) {
                double ang = std::atan2(q.y - s.c.y, q.x - s.c.x);
                double off = s.sweep >= 0 ? ang - s.a0 : s.a0 - ang;
                off = std::fmod(off, kTwoPi);
                if (off < 0) off += kTwoPi;
                if (off > std::fabs(s.sweep)) continue;
                d = std::fabs(dist(q, s.c) - s.r);
            } else {
                double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, l2 = dx * dx + dy * dy;
                double t = l2 > 0 ? ((q.x - s.a.x) * dx + (q.y - s.a.y) * dy) / l2 : 0;
                if (t < 0 || t > 1) continue;
                d = std::hypot(q.x - (s.a.x + t * dx), q.y - (s.a.y + t * dy));
            }
            if (best < 0 || d < best) best = d;
        }
        if (best > worst) worst = best;
    }
    return worst;
}

void empty_pline(IMPORT_PLINE* p) {
    pline_free_segments(p);
    ehead_init(&p->segs);
    p->ep = p->sp;
}

// Fits a stretch of points into a new polyline of its own, or null.
IMPORT_PLINE* fit_stretch(const IPT* pts, int count, int* err) {
    IMPORT_PLINE* p = import_new_pline_at(nullptr, pts[0]);
    if (!p) {
        *err = IMPORT_ERR_MEMORY;
        return nullptr;
    }
    int f = fit_points_refined(p, pts, count, CalFitCurveValue(pts, count, kSplineFitCap));
    if (f < 0) {
        import_free_node(p);
        *err = IMPORT_ERR_MEMORY;
        return nullptr;
    }
    return p;
}

// Fits the point table into one polyline; null with *err 0 when nothing
// came of it.
IMPORT_PLINE* fit_table(const std::vector<IPT>& table, int* err) {
    *err = 0;
    const int n = static_cast<int>(table.size());
    bool cuts = false;
    for (int i = 1; i < n && !cuts; ++i) cuts = same_pt(table[static_cast<size_t>(i - 1)], table[static_cast<size_t>(i)], 1e-6);
    if (!cuts) return fit_stretch(table.data(), n, err);
    IMPORT_PLINE* res = import_new_pline_at(nullptr, table[0]);
    if (!res) {
        *err = IMPORT_ERR_MEMORY;
        return nullptr;
    }
    int start = 0;
    for (int i = 1; i <= n; ++i) {
        bool cut = i == n || same_pt(table[static_cast<size_t>(i - 1)], table[static_cast<size_t>(i)], 1e-6);
        if (!cut) continue;
        if (i - start >= 2) {
            IMPORT_PLINE* piece = fit_stretch(&table[static_cast<size_t>(start)], i - start, err);
            if (!piece) {
                import_free_node(res);
                return nullptr;
            }
            if (piece->segs.no > 0) {
                if (dist(res->ep, piece->sp) > 1e-6 && !pline_add_line(res, piece->sp)) {
                    import_free_node(piece);
                    import_free_node(res);
                    *err = IMPORT_ERR_MEMORY;
                    return nullptr;
                }
                pline_join(res, piece);
            }
            import_free_node(piece);
        }
        if (i < n) {
            IPT next = table[static_cast<size_t>(i)];
            if (dist(res->ep, next) > 1e-6 && !pline_add_line(res, next)) {
                import_free_node(res);
                *err = IMPORT_ERR_MEMORY;
                return nullptr;
            }
        }
        start = i;
    }
    return res;
}

// The curve conversion and the closed flag, then the polyline goes to the
// target list.  0 or 10.
int finish_spline_pline(IMPORT_PLINE* p) {
    if (p->segs.no == 0) {
        import_free_node(p);
        return 0;
    }
    if (!import_option(IMPORT_OPT_SPLINE_CUBICS)) {
        int code = 0;
        const double standing = bezier4_arcs_tol();
        set_bezier4_arcs_tol(kSplineArcTol);
        IMPORT_PLINE* arcs = curves_to_arcs(p, &code);
        set_bezier4_arcs_tol(standing);
        if (code == -2) {
            import_free_node(p);
            return IMPORT_ERR_MEMORY;
        }
        if (arcs) {
            import_free_node(p);
            p = arcs;
        }
    }
    if (pline_drop_tiny(p) == 0) {
        import_free_node(p);
        return 0;
    }
    pline_update_closed(p);
    append_or_free(p);
    return 0;
}

struct ArcSinkCtx {
    IMPORT_PLINE* p;
    bool failed;
};

void sink_line(IPT, IPT ep, void* ctx) {
    auto* c = static_cast<ArcSinkCtx*>(ctx);
    if (!c->failed && !pline_add_line(c->p, ep)) c->failed = true;
}

void sink_arc(int kind, IPT, IPT ep, IPT cp, void* ctx) {
    auto* c = static_cast<ArcSinkCtx*>(ctx);
    if (!c->failed && !pline_add_arc(c->p, kind, ep, cp)) c->failed = true;
}

}  // namespace

// ---------------------------------------------------------------------------

void open_uniform_knots(int n, int order, std::vector<double>& x) {
    x.assign(static_cast<size_t>(n + order) + 1, 0.0);
    x[1] = 0;
    for (int i = 2; i <= n + order; ++i)
        x[static_cast<size_t>(i)] = (i > order && i < n + 2) ? x[static_cast<size_t>(i - 1)] + 1 : x[static_cast<size_t>(i - 1)];
}

std::vector<IPT> spline_point_table(const std::vector<IPT>& ctrl, int degree, const std::vector<double>& knots,
                                    const std::vector<double>& weights) {
    const int n = static_cast<int>(ctrl.size());
    // A B-spline needs more control points than its degree.
    if (n <= 2 || degree < 1 || n <= degree) return {};
    // Weights that are all alike change nothing; others make the curve
    // rational, and it is evaluated with them.
    bool uniform_weights = true;
    if (static_cast<int>(weights.size()) >= n)
        for (int i = 0; i < n; ++i)
            uniform_weights = uniform_weights && std::fabs(weights[static_cast<size_t>(i)] - weights[0]) <=
                                                     1e-9 * std::fabs(weights[0]);
    if (degree == 2 && uniform_weights) return quadratic_table(ctrl, knots_or_uniform(knots, n, 2));
    if (degree == 3 && uniform_weights) return cubic_table(ctrl, knots_or_uniform(knots, n, 3));
    // Degrees beyond eleven are refused: their work grows with the square
    // of the degree, and no drawing program writes them.
    if (degree >= 2 && degree <= 11) return rational_table(ctrl, degree, knots, weights);
    return {};
}

double CalFitCurveValue(const IPT* pts, int count, double cap) {
    if (!pts || count < 2) return cap;
    double len = 0;
    for (int i = 1; i < count; ++i) len += dist(pts[i - 1], pts[i]);
    return std::min(cap, 0.02 * len / (count - 1));
}

int fit_points_refined(IMPORT_PLINE* p, const IPT* pts, int count, double tol) {
    if (!p) return 0;
    set_fit_target(p);
    int r = fit_points_chunked(pts, count, tol);
    if (r == 0 && p->segs.no >= 1 && p->segs.no <= 3) {
        double dev = fit_deviation(pts, count, p);
        for (int k = 0; k < 3 && dev > 0.2 && r == 0; ++k) {
            empty_pline(p);
            tol /= 2;
            r = fit_points_chunked(pts, count, tol);
            if (r) break;
            double next = fit_deviation(pts, count, p);
            bool settled = next <= 0.2 || std::fabs(next - dev) < 0.1 * dev;
            dev = next;
            if (settled) break;
        }
    }
    set_fit_target(nullptr);
    return r < 0 ? -1 : 0;
}

IMPORT_PLINE* curves_to_arcs(const IMPORT_PLINE* p, int* code) {
    *code = 0;
    bool curves = false;
    const IMPORT_NODE* g = p->segs.first;
    for (int i = 0; g && i < p->segs.no; ++i, g = g->next) {
        if (g->kind == IK_BEZIER3 || g->kind == IK_BEZIER4) {
            curves = true;
        } else if (g->kind != IK_LINE && g->kind != IK_ARC_CW && g->kind != IK_ARC_CCW) {
            *code = -1;
            return nullptr;
        }
    }
    if (!curves) return nullptr;
    push_attribs_of(p);
    IMPORT_PLINE* out = import_new_pline_at(nullptr, p->sp);
    bool ok = out != nullptr;
    g = p->segs.first;
    for (int i = 0; ok && g && i < p->segs.no; ++i, g = g->next) {
        switch (g->kind) {
        case IK_LINE: ok = pline_add_line(out, static_cast<const IMPORT_LINE*>(g)->ep) != nullptr; break;
        case IK_ARC_CW:
        case IK_ARC_CCW: {
            auto* a = static_cast<const IMPORT_ARC*>(g);
            ok = pline_add_arc(out, g->kind, a->ep, a->cp) != nullptr;
            break;
        }
        default: {
            IPT s, c1, c2, e;
            if (g->kind == IK_BEZIER3) {
                auto* q = static_cast<const IMPORT_BEZIER3*>(g);
                s = q->sp, e = q->ep;
                bezier3_to_bezier4(q->sp, q->ep, q->cp, &c1, &c2);
            } else {
                auto* q = static_cast<const IMPORT_BEZIER4*>(g);
                s = q->sp, e = q->ep, c1 = q->c1, c2 = q->c2;
            }
            ArcSinkCtx ctx{out, false};
            bezier4_to_arcs_cb(s, c1, c2, e, sink_line, sink_arc, &ctx, 0);
            ok = !ctx.failed;
            break;
        }
        }
    }
    pop_attribs();
    if (!ok) {
        import_free_node(out);
        *code = -2;
        return nullptr;
    }
    out->flags = (out->flags & ~INF_CLOSED) | (p->flags & INF_CLOSED);
    pline_update_closed(out);
    return out;
}

namespace {

IPT* seg_start(IMPORT_NODE* g) {
    switch (g->kind) {
    case IK_LINE: return &static_cast<IMPORT_LINE*>(g)->sp;
    case IK_ARC_CW:
    case IK_ARC_CCW: return &static_cast<IMPORT_ARC*>(g)->sp;
    case IK_BEZIER3: return &static_cast<IMPORT_BEZIER3*>(g)->sp;
    case IK_BEZIER4: return &static_cast<IMPORT_BEZIER4*>(g)->sp;
    default: return nullptr;
    }
}

IPT* seg_end_of(IMPORT_NODE* g) {
    switch (g->kind) {
    case IK_LINE: return &static_cast<IMPORT_LINE*>(g)->ep;
    case IK_ARC_CW:
    case IK_ARC_CCW: return &static_cast<IMPORT_ARC*>(g)->ep;
    case IK_BEZIER3: return &static_cast<IMPORT_BEZIER3*>(g)->ep;
    case IK_BEZIER4: return &static_cast<IMPORT_BEZIER4*>(g)->ep;
    default: return nullptr;
    }
}

// The length of a segment, or for a curve the length of its control
// polygon (never less than the curve's).
double seg_length(const IMPORT_NODE* g) {
    switch (g->kind) {
    case IK_LINE: {
        auto* l = static_cast<const IMPORT_LINE*>(g);
        return dist(l->sp, l->ep);
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        auto* a = static_cast<const IMPORT_ARC*>(g);
        double r = dist(a->sp, a->cp);
        double a0 = std::atan2(a->sp.y - a->cp.y, a->sp.x - a->cp.x);
        double a1 = std::atan2(a->ep.y - a->cp.y, a->ep.x - a->cp.x);
        double sw = g->kind == IK_ARC_CCW ? a1 - a0 : a0 - a1;
        while (sw <= 0) sw += kTwoPi;
        return r * sw;
    }
    case IK_BEZIER3: {
        auto* q = static_cast<const IMPORT_BEZIER3*>(g);
        return dist(q->sp, q->cp) + dist(q->cp, q->ep);
    }
    case IK_BEZIER4: {
        auto* c = static_cast<const IMPORT_BEZIER4*>(g);
        return dist(c->sp, c->c1) + dist(c->c1, c->c2) + dist(c->c2, c->ep);
    }
    default: return 1;
    }
}

}  // namespace

int pline_drop_tiny(IMPORT_PLINE* p) {
    IMPORT_NODE* g = p->segs.first;
    while (g) {
        IMPORT_NODE* next = g->next;
        IPT* s = seg_start(g);
        IPT* e = seg_end_of(g);
        if (s && e && seg_length(g) < dxf_resolution()) {
            // The neighbours meet where the piece was: the next one starts
            // at its start, or the one before ends at its end.
            IMPORT_NODE* prev = g->prev;
            if (next && seg_start(next)) {
                *seg_start(next) = *s;
            } else if (prev && seg_end_of(prev)) {
                *seg_end_of(prev) = *e;
            }
            pline_remove_segment(p, g);
            import_free_node(g);
        }
        g = next;
    }
    if (p->segs.no > 0) {
        p->sp = *seg_start(p->segs.first);
        p->ep = *seg_end_of(p->segs.last);
    }
    return p->segs.no;
}

double wrap_angle_2pi(double a) {
    if (!std::isfinite(a)) return 0;
    if (a > kTwoPi + 0.01 || a <= -1e-6) a = std::fmod(a, kTwoPi);
    while (a <= -1e-6) a += kTwoPi;
    while (a >= kTwoPi + 0.01) a -= kTwoPi;
    return a;
}

IMPORT_PLINE* flatten_ellipse(IMPORT_EHEAD* list, IPT centre, double a, double b, double u0, double u1, double phi,
                              double eps) {
    // b is negative for an ellipse whose parameter runs clockwise.
    const double m = std::max(a, std::fabs(b));
    // No finer than the arithmetic resolves at the ellipse's size.
    if (std::isfinite(m)) eps = std::max(eps, (m + std::max(std::fabs(centre.x), std::fabs(centre.y))) * kTolFloor);
    double arg = 1 - eps / m;
    // Ellipses smaller than the tolerance have no chord rule: sixteen
    // chords to the turn.
    double delta = (m > 0 && arg >= -1 && arg <= 1) ? 2 * std::acos(arg) : kPi / 8;
    if (!(delta > 1e-6)) delta = 1e-6;
    if (delta > kPi / 8 && m < eps / 2) delta = kPi / 8;
    while (u1 <= u0) u1 += kTwoPi;
    IMPORT_PLINE* p = import_new_pline_at(nullptr, IPT{a * std::cos(u0), b * std::sin(u0)});
    if (!p) return nullptr;
    const double cd = std::cos(delta), sd = std::sin(delta);
    double c = std::cos(u0), s = std::sin(u0);
    // A last step shorter than the resolution is taken into the one before.
    const double tiny = m > 0 ? dxf_resolution() / m : 0;
    for (double u = u0; u + delta < u1 - tiny; u += delta) {
        double nc = c * cd - s * sd, ns = s * cd + c * sd;
        c = nc, s = ns;
        if (!pline_add_line(p, IPT{a * c, b * s})) {
            import_free_node(p);
            return nullptr;
        }
    }
    if (!pline_add_line(p, IPT{a * std::cos(u1), b * std::sin(u1)})) {
        import_free_node(p);
        return nullptr;
    }
    transform_pline_inplace(p, make_place_xform(centre, 1, 1, 0, phi), false);
    pline_update_closed(p);
    if (list) ehead_append(list, p);
    return p;
}

namespace {

struct Cut {
    int seg = -1;
    IPT at{0, 0};
    double along = 0;
};

// The first segment (in order) that the segment m-f cuts; a cut at a
// segment's end counts for the following segment.
Cut first_cut(const std::vector<IMPORT_NODE*>& segs, IPT m, IPT f) {
    const double dx = f.x - m.x, dy = f.y - m.y;
    for (size_t i = 0; i < segs.size(); ++i) {
        IMPORT_NODE* g = segs[i];
        if (g->kind == IK_LINE) {
            auto* l = static_cast<IMPORT_LINE*>(g);
            double ex = l->ep.x - l->sp.x, ey = l->ep.y - l->sp.y;
            double den = dx * ey - dy * ex;
            if (std::fabs(den) < 1e-300) continue;
            double t = ((l->sp.x - m.x) * ey - (l->sp.y - m.y) * ex) / den;   // along the ray
            double u = ((l->sp.x - m.x) * dy - (l->sp.y - m.y) * dx) / den;   // along the segment
            if (t < 0 || t > 1 || u < -1e-12 || u >= 1 - 1e-12) continue;
            IPT q{m.x + t * dx, m.y + t * dy};
            return Cut{static_cast<int>(i), q, dist(l->sp, q)};
        }
        if (g->kind == IK_ARC_CW || g->kind == IK_ARC_CCW) {
            auto* a = static_cast<IMPORT_ARC*>(g);
            double r = dist(a->sp, a->cp);
            double fx = m.x - a->cp.x, fy = m.y - a->cp.y;
            double A = dx * dx + dy * dy, B = 2 * (fx * dx + fy * dy), C = fx * fx + fy * fy - r * r;
            double disc = B * B - 4 * A * C;
            if (A <= 0 || disc < 0) continue;
            double sq = std::sqrt(disc);
            double a0 = std::atan2(a->sp.y - a->cp.y, a->sp.x - a->cp.x);
            double a1 = std::atan2(a->ep.y - a->cp.y, a->ep.x - a->cp.x);
            double sweep = g->kind == IK_ARC_CCW ? a1 - a0 : a0 - a1;
            while (sweep <= 0) sweep += kTwoPi;
            for (double t : {(-B - sq) / (2 * A), (-B + sq) / (2 * A)}) {
                if (t < 0 || t > 1) continue;
                IPT q{m.x + t * dx, m.y + t * dy};
                double ang = std::atan2(q.y - a->cp.y, q.x - a->cp.x);
                double off = g->kind == IK_ARC_CCW ? ang - a0 : a0 - ang;
                off = std::fmod(off, kTwoPi);
                if (off < 0) off += kTwoPi;
                if (off > kTwoPi - 1e-12) off = 0;
                if (off >= sweep - 1e-12) continue;
                return Cut{static_cast<int>(i), q, off};
            }
        }
    }
    return Cut{};
}

// A piece of a segment from a to b, appended to p.
IMPORT_NODE* add_piece(IMPORT_PLINE* p, const IMPORT_NODE* g, IPT b) {
    if (g->kind == IK_LINE) return pline_add_line(p, b);
    return pline_add_arc(p, g->kind, b, static_cast<const IMPORT_ARC*>(g)->cp);
}

IPT seg_end(const IMPORT_NODE* g) {
    return g->kind == IK_LINE ? static_cast<const IMPORT_LINE*>(g)->ep : static_cast<const IMPORT_ARC*>(g)->ep;
}

}  // namespace

int trim_closed_curve_by_rays(IMPORT_PLINE* p, IPT m, IPT s, IPT e) {
    std::vector<IMPORT_NODE*> segs;
    IMPORT_NODE* g = p->segs.first;
    for (int i = 0; g && i < p->segs.no; ++i, g = g->next) {
        if (g->kind != IK_LINE && g->kind != IK_ARC_CW && g->kind != IK_ARC_CCW) return 0;
        segs.push_back(g);
    }
    Cut cs = first_cut(segs, m, IPT{m.x + 2 * (s.x - m.x), m.y + 2 * (s.y - m.y)});
    Cut ce = first_cut(segs, m, IPT{m.x + 2 * (e.x - m.x), m.y + 2 * (e.y - m.y)});
    if (cs.seg < 0 || ce.seg < 0) return 0;
    IMPORT_PLINE* out = import_new_pline_at(nullptr, cs.at);
    if (!out) return -1;
    bool ok = true;
    if (cs.seg == ce.seg && ce.along > cs.along) {
        ok = add_piece(out, segs[static_cast<size_t>(cs.seg)], ce.at) != nullptr;
    } else {
        const size_t n = segs.size();
        ok = add_piece(out, segs[static_cast<size_t>(cs.seg)], seg_end(segs[static_cast<size_t>(cs.seg)])) != nullptr;
        for (size_t k = (static_cast<size_t>(cs.seg) + 1) % n; ok && k != static_cast<size_t>(ce.seg); k = (k + 1) % n)
            ok = add_piece(out, segs[k], seg_end(segs[k])) != nullptr;
        if (ok && dist(out->ep, ce.at) > 1e-12) ok = add_piece(out, segs[static_cast<size_t>(ce.seg)], ce.at) != nullptr;
    }
    if (!ok) {
        import_free_node(out);
        return -1;
    }
    // The trimmed chain takes the polyline's place.
    pline_free_segments(p);
    ehead_init(&p->segs);
    p->sp = out->sp;
    p->ep = out->ep;
    ehead_splice(&p->segs, &out->segs);
    p->flags &= ~INF_CLOSED;
    import_free_node(out);
    pline_update_closed(p);
    return 1;
}

int clip_line_to_box(IPT p, IPT d, IPT* first, IPT* second) {
    constexpr double B = 1000;
    if (std::fabs(d.y) < 1e-8) {
        IPT a{B, p.y}, b{0, p.y};
        if (d.x < 0) std::swap(a, b);
        *first = a;
        if (second) *second = b;
        return 2;
    }
    if (std::fabs(d.x) < 1e-8) {
        IPT a{p.x, B}, b{p.x, 0};
        if (d.y < 0) std::swap(a, b);
        *first = a;
        if (second) *second = b;
        return 2;
    }
    std::vector<IPT> cuts;
    auto inside = [](double v) { return v >= -1e-8 && v <= B + 1e-8; };
    for (double x : {0.0, B}) {
        double y = p.y + (x - p.x) * d.y / d.x;
        if (inside(y)) cuts.push_back(IPT{x, y});
    }
    for (double y : {0.0, B}) {
        double x = p.x + (y - p.y) * d.x / d.y;
        if (inside(x)) cuts.push_back(IPT{x, y});
    }
    if (cuts.empty()) {
        *first = IPT{p.x + B * d.x, p.y + B * d.y};
        return 1;
    }
    auto further = [&](IPT a, IPT b) { return d.x > 0 ? a.x > b.x : a.x < b.x; };
    IPT f = cuts[0], l = cuts[0];
    for (IPT c : cuts) {
        if (further(c, f)) f = c;
        if (further(l, c)) l = c;
    }
    *first = f;
    if (second) *second = l;
    return cuts.size() >= 2 ? 2 : 1;
}

// ---------------------------------------------------------------------------
// Entity readers.

namespace {

int read_line_entity(bool ray) {
    DxfState& s = dxf();
    ocs_reset();
    IPT p{0, 0}, d{1, 0};
    for (;;) {
        if (!dxf_read_code()) return IMPORT_ERR_EOF;
        if (s.code == 0) break;
        if (!dxf_read_line()) return IMPORT_ERR_EOF;
        switch (s.code) {
        case 10: p.x = dxf_double(s.value); break;
        case 20: p.y = dxf_double(s.value); break;
        case 11: d.x = dxf_double(s.value); break;
        case 21: d.y = dxf_double(s.value); break;
        default: dxf_common_group(s.code, s.value); break;
        }
    }
    IPT a, b;
    int n = clip_line_to_box(p, d, &a, &b);
    int r;
    if (ray)
        r = add_line_world(p, a);
    else if (n >= 2)
        r = add_line_world(a, b);
    else
        r = add_line_world(p, a);
    ocs_reset();
    return r ? IMPORT_ERR_MEMORY : 0;
}

}  // namespace

int read_ray() { return read_line_entity(true); }
int read_xline() { return read_line_entity(false); }

int read_ellipse() {
    DxfState& s = dxf();
    ocs_reset();
    IPT c{0, 0}, major{0, 0};
    double ratio = 0, u0 = 0, u1 = kTwoPi;
    for (;;) {
        if (!dxf_read_code()) return IMPORT_ERR_EOF;
        if (s.code == 0) break;
        if (!dxf_read_line()) return IMPORT_ERR_EOF;
        switch (s.code) {
        case 10: c.x = dxf_double(s.value); break;
        case 20: c.y = dxf_double(s.value); break;
        case 11: major.x = dxf_double(s.value); break;
        case 21: major.y = dxf_double(s.value); break;
        case 40: ratio = dxf_double(s.value); break;
        case 41: u0 = dxf_double(s.value); break;
        case 42: u1 = dxf_double(s.value); break;
        default: dxf_common_group(s.code, s.value); break;
        }
    }
    // An ellipse without a major axis is none; a short one is measured
    // where it is drawn below, as a block's references may enlarge it.
    const double R = std::hypot(major.x, major.y);
    if (!(R > 0) || ratio <= 1e-8) {
        ocs_reset();
        return IMPORT_ERR_ELLIPSE_RADIUS;
    }
    const double sweep = wrap_angle_2pi(u1 - u0);
    const double b = R * ratio;
    // Sizes are measured in millimetres where the ellipse is drawn (after
    // the drawing's unit and what the block's references enlarge it by),
    // as every other piece is: an ellipse under a micrometre wide is its
    // major axis, one narrower than the resolution in both ways nothing.
    // In a block it stays an ellipse: a reference that shrinks the block
    // more along the major axis than along the minor one leaves the width
    // and takes the length.
    const double res = dxf_resolution();
    const bool degenerate = !s.in_blocks && b <= 10 * res;
    const bool visible = 2 * R >= res;
    // The centre and the axes are in world coordinates; an extrusion
    // pointing down only runs the parameter the other way round (the minor
    // axis is the extrusion crossed with the major axis).
    const bool mirrored = s.ocs.state == 2;
    int r = 0;
    if (!visible) {
        // Nothing a tool can cut.
    } else if (import_option(IMPORT_OPT_ELLIPSE_NODES)) {
        // The record's minor axis is the major axis turned left: seen from
        // below, parameter u is the record's -u.
        const double a0 = mirrored ? wrap_angle_2pi(-u1) : u0, a1 = mirrored ? wrap_angle_2pi(-u0) : u1;
        if (!import_new_ellipse(import_target(), c, major, ratio, a0, a1)) r = IMPORT_ERR_MEMORY;
    } else if (std::fabs(sweep - kTwoPi) <= 0.0001 && std::fabs(ratio - 1) <= 1e-6) {
        if (!import_new_circle(import_target(), c, R)) r = IMPORT_ERR_MEMORY;
    } else if (import_option(IMPORT_OPT_FLATTEN_ELLIPSES) && !degenerate) {
        if (visible) {
            double eps = ellipse_tolerance();
            if (eps < 1e-6) eps = 0.01;
            if (!flatten_ellipse(import_target(), c, R, mirrored ? -b : b, u0, u1, std::atan2(major.y, major.x), eps))
                r = IMPORT_ERR_MEMORY;
        }
    } else if (visible) {
        IMPORT_PLINE* p = nullptr;
        if (degenerate) {
            double phi = std::atan2(major.y, major.x);
            double xs = 1;
            if (mirrored) {
                phi = wrap_angle_2pi(phi + kPi);
                xs = -1;
            }
            const DxfXform m = make_place_xform(IPT{0, 0}, xs, 1, 0, phi);
            IPT sp{R * std::cos(u0), 0}, ep{R * std::cos(u1), 0};
            if (u0 <= kPi - 0.0001 && u1 >= kPi + 0.0001) {
                sp.x = std::max(sp.x, ep.x);
                ep.x = -R;
            }
            p = import_new_pline_at(nullptr, xform_apply(m, sp));
            if (p && !pline_add_line(p, xform_apply(m, ep))) {
                import_free_node(p);
                p = nullptr;
            }
            if (p) transform_pline_inplace(p, make_place_xform(c, 1, 1, 0, 0), false);
        } else {
            // The elliptic arc from its exact curve: cubic pieces, each
            // quarter of the turn apart so that the tips are piece ends,
            // then arcs within the drawing tolerance (at most 0.003 mm).
            const double sg = mirrored ? -ratio : ratio;
            const IPT N{-major.y * sg, major.x * sg};
            auto at = [&](double u, IPT* pt, IPT* d) {
                const double cu = std::cos(u), su = std::sin(u);
                *pt = IPT{c.x + major.x * cu + N.x * su, c.y + major.y * cu + N.y * su};
                *d = IPT{-major.x * su + N.x * cu, -major.y * su + N.y * cu};
                return true;
            };
            const double span = (sweep <= 1e-9 || std::fabs(sweep - kTwoPi) <= 0.0001) ? kTwoPi : sweep;
            std::vector<double> cuts{u0};
            for (double q = (std::floor(u0 / (kPi / 2)) + 1) * (kPi / 2); q < u0 + span - 1e-9; q += kPi / 2)
                if (q > u0 + 1e-9) cuts.push_back(q);
            cuts.push_back(u0 + span);
            std::vector<Cubic> pieces;
            const double extent = std::max(std::fabs(c.x), std::fabs(c.y)) + R;
            const double tol = file_units(kExactCubicTolMm, extent, 2 * R);
            bool ok = true;
            for (size_t i = 0; ok && i + 1 < cuts.size(); ++i) {
                IPT p0, d0, p1, d1;
                at(cuts[i], &p0, &d0);
                at(cuts[i + 1], &p1, &d1);
                if (!pieces.empty()) p0 = pieces.back().b;
                ok = hermite_pieces(at, cuts[i], p0, d0, cuts[i + 1], p1, d1, tol, 0, &pieces);
            }
            double eps = ellipse_tolerance();
            if (!(eps >= 1e-6)) eps = 0.01;
            if (ok && !pieces.empty()) p = pieces_pline(pieces, file_units(std::min(eps, kExactArcTolMm), extent, 2 * R));
        }
        if (!p) {
            r = IMPORT_ERR_MEMORY;
        } else {
            if (pline_drop_tiny(p) == 0) {
                import_free_node(p);
            } else {
                pline_update_closed(p);
                append_or_free(p);
            }
        }
    }
    ocs_reset();
    return r;
}

int build_spline() {
    DxfState& s = dxf();
    ocs_reset();
    std::vector<IPT> ctrl, fit;
    std::vector<double> knots, weights;
    int degree = 0;
    int declared_ctrl = -1, declared_fit = -1;
    IPT pending{0, 0};
    bool has_pending = false;   // a control point being read
    bool fit_mode = false;      // control points have ended
    IPT fit_pending{0, 0};
    bool has_fit = false;
    IPT t12{0, 0}, t13{0, 0};
    int tangents12 = 0, tangents13 = 0;
    // Control and fit points are in world coordinates whatever the
    // extrusion.
    auto push_fit = [&]() { fit.push_back(fit_pending); };
    for (;;) {
        if (!dxf_read_code()) return IMPORT_ERR_EOF;
        if (s.code == 0) break;
        if (!dxf_read_line()) return IMPORT_ERR_EOF;
        switch (s.code) {
        case 10:
            if (fit_mode) break;
            if (has_pending) ctrl.push_back(pending);
            pending = IPT{dxf_double(s.value), 0};
            has_pending = true;
            break;
        case 20:
            if (!fit_mode) pending.y = dxf_double(s.value);
            break;
        case 11:
            if (!fit_mode) {
                if (has_pending) ctrl.push_back(pending);
                has_pending = false;
                fit_mode = true;
            }
            if (has_fit) push_fit();
            fit_pending = IPT{dxf_double(s.value), 0};
            has_fit = true;
            break;
        case 21: fit_pending.y = dxf_double(s.value); break;
        case 12: t12.x = dxf_double(s.value); tangents12 |= 1; break;
        case 22: t12.y = dxf_double(s.value); tangents12 |= 2; break;
        case 13: t13.x = dxf_double(s.value); tangents13 |= 1; break;
        case 23: t13.y = dxf_double(s.value); tangents13 |= 2; break;
        case 40: knots.push_back(dxf_double(s.value)); break;
        case 41: weights.push_back(dxf_double(s.value)); break;
        case 71: degree = dxf_int(s.value); break;
        case 73: declared_ctrl = dxf_int(s.value); break;
        case 74: declared_fit = dxf_int(s.value); break;
        default: dxf_common_group(s.code, s.value); break;
        }
    }
    if (has_pending) ctrl.push_back(pending);
    if (has_fit) push_fit();

    int r = 0;
    const int n = static_cast<int>(ctrl.size());
    if (declared_ctrl == 0 && declared_fit >= 1) {
        // Repeated fit points add nothing to the curve.
        std::vector<IPT> pts;
        for (IPT q : fit)
            if (pts.empty() || !same_pt(pts.back(), q, 1e-9)) pts.push_back(q);
        if (pts.size() >= 2) {
            // The curve CAD programs draw through the fit points: their
            // cubic B-spline with the end directions of the file (or
            // estimated), sampled and fitted with those directions.
            IPT d0, d1;
            estimate_end_tangents(pts, &d0, &d1);
            // The file's end tangents count when it gives both.
            if (tangents12 == 3 && tangents13 == 3 && (t12.x != 0 || t12.y != 0) && (t13.x != 0 || t13.y != 0)) {
                d0 = t12;
                d1 = t13;
            }
            std::vector<IPT> cp;
            std::vector<double> kn;
            std::vector<IPT> table;
            std::vector<Cubic> pieces;
            bool interpolated = interpolate_fit_points(pts, d0, d1, &cp, &kn);
            if (interpolated) {
                // The interpolating cubic B-spline drawn from its exact curve.
                Nurbs curve;
                const double extent = extent_of(cp), size = size_of(cp);
                if (make_nurbs(cp, 3, kn, {}, &curve) &&
                    nurbs_pieces(curve, file_units(kExactCubicTolMm, extent, size), &pieces)) {
                    IMPORT_PLINE* p = pieces_pline(pieces, spline_arc_tol(extent, size));
                    r = p ? finish_spline_pline(p) : IMPORT_ERR_MEMORY;
                    ocs_reset();
                    return r;
                }
                table = cubic_samples(cp, kn);
            }
            if (table.size() < 2) table = pts;
            IPT t0 = unit_of(d0);
            IPT e1 = unit_of(d1);
            IPT t1{-e1.x, -e1.y};
            const int m = static_cast<int>(table.size());
            IMPORT_PLINE* p = import_new_pline_at(nullptr, table[0]);
            if (!p) {
                r = IMPORT_ERR_MEMORY;
            } else {
                set_fit_target(p);
                int f = fit_points_tangents(table.data(), m, t0, t1, CalFitCurveValue(table.data(), m, kSplineFitCap));
                set_fit_target(nullptr);
                if (f < 0) {
                    import_free_node(p);
                    r = IMPORT_ERR_MEMORY;
                } else {
                    if (p->segs.no > 0) smooth_cubic_joins(p);
                    r = finish_spline_pline(p);
                }
            }
        }
    } else if (n == 2) {
        r = add_line_world(ctrl[0], ctrl[1]) ? IMPORT_ERR_MEMORY : 0;
    } else if (n > 2) {
        // The B-spline drawn from its exact curve: every degree, repeated
        // knots (corners) and weights; a spline that cannot be evaluated so
        // (weights that are not positive) is fitted through its point table.
        Nurbs curve;
        std::vector<Cubic> pieces;
        const double extent = extent_of(ctrl), size = size_of(ctrl);
        if (make_nurbs(ctrl, degree, knots, weights, &curve) &&
            nurbs_pieces(curve, file_units(kExactCubicTolMm, extent, size), &pieces)) {
            IMPORT_PLINE* p = pieces_pline(pieces, spline_arc_tol(extent, size));
            r = p ? finish_spline_pline(p) : IMPORT_ERR_MEMORY;
            ocs_reset();
            return r;
        }
        std::vector<IPT> table = spline_point_table(ctrl, degree, knots, weights);
        if (!table.empty()) {
            IMPORT_PLINE* p = fit_table(table, &r);
            if (p) r = finish_spline_pline(p);
        }
    }
    ocs_reset();
    return r;
}
