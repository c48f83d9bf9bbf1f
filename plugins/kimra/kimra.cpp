// The geometry library: an ellipse as a closed chain of 16 circular arcs.
//
// Each quarter of the ellipse is split into two spans, and each span is
// replaced by a biarc: two arcs that meet with a common tangent and match
// the ellipse's points and tangents at the span's ends.  The split and the
// shape of both biarcs are chosen to make the largest distance from the
// ellipse small.  The chain is therefore tangent-continuous everywhere, symmetric in
// both axes (the first quarter is computed and mirrored), starts at the end
// of the half-axis a and runs counter-clockwise.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plugins/exports.h"
#include "plugins/mv_export.h"

namespace {

constexpr int kVersion = 0x0100;
char g_last_error[128] = "";

void set_error(const char* text) { std::snprintf(g_last_error, sizeof g_last_error, "%s", text); }

struct Pt {
    double x, y;
};
Pt operator+(Pt p, Pt q) { return {p.x + q.x, p.y + q.y}; }
Pt operator-(Pt p, Pt q) { return {p.x - q.x, p.y - q.y}; }
Pt operator*(double s, Pt p) { return {s * p.x, s * p.y}; }
double dot(Pt p, Pt q) { return p.x * q.x + p.y * q.y; }
double cross_z(Pt p, Pt q) { return p.x * q.y - p.y * q.x; }
Pt unit(Pt p) {
    double l = std::hypot(p.x, p.y);
    return {p.x / l, p.y / l};
}
Pt left_normal(Pt t) { return {-t.y, t.x}; }

struct Arc {
    int dir;     // 2 clockwise, 3 counter-clockwise
    Pt centre;
    Pt end;
};

// The arc from p, leaving along the unit tangent t, that ends at q.
bool arc_from_tangent(Pt p, Pt t, Pt q, Arc* out) {
    Pt n = left_normal(t);
    Pt d = q - p;
    double den = 2.0 * dot(n, d);
    if (std::fabs(den) < 1e-14) return false;
    double s = dot(d, d) / den;  // signed radius: positive when the centre lies to the left
    out->centre = p + s * n;
    out->end = q;
    out->dir = s > 0 ? 3 : 2;
    return true;
}

// The biarc from (p0, t0) to (p1, t1) whose tangent lengths d0 and d1 at
// the two ends have the ratio d1 = ratio d0: the two tangent segments and
// the segment between their ends have a common length d0 + d1, and the
// joint divides that segment in the ratio d0 : d1.
bool biarc(Pt p0, Pt t0, Pt p1, Pt t1, double ratio, Arc* a1, Arc* a2) {
    Pt v = p1 - p0;
    Pt w = t0 + ratio * t1;
    double qa = dot(w, w) - (1.0 + ratio) * (1.0 + ratio);
    double qb = -2.0 * dot(v, w);
    double qc = dot(v, v);
    double d0;
    if (std::fabs(qa) < 1e-14) {
        if (std::fabs(qb) < 1e-14) return false;
        d0 = -qc / qb;
    } else {
        double disc = qb * qb - 4.0 * qa * qc;
        if (disc < 0) return false;
        d0 = (-qb - std::sqrt(disc)) / (2.0 * qa);
        if (d0 <= 0) d0 = (-qb + std::sqrt(disc)) / (2.0 * qa);
    }
    if (!(d0 > 0)) return false;
    double d1 = ratio * d0;
    Pt q0 = p0 + d0 * t0;
    Pt q1 = p1 - d1 * t1;
    Pt joint = (1.0 / (d0 + d1)) * (d1 * q0 + d0 * q1);
    if (!arc_from_tangent(p0, t0, joint, a1)) return false;
    // The second arc, walked backwards from p1 against its tangent.
    Arc back;
    if (!arc_from_tangent(p1, -1.0 * t1, joint, &back)) return false;
    a2->centre = back.centre;
    a2->end = p1;
    a2->dir = back.dir == 3 ? 2 : 3;
    return true;
}

Pt ellipse_pt(double a, double b, double u) { return {a * std::cos(u), b * std::sin(u)}; }
Pt ellipse_tangent(double a, double b, double u) { return unit({-a * std::sin(u), b * std::cos(u)}); }

constexpr double kHalfPi = 1.57079632679489661923;

// The first quarter (from parameter 0 to a quarter turn) as two biarcs
// meeting at the parameter split, with the tangent ratios r1 and r2.
bool quarter_arcs(double a, double b, double split, double r1, double r2, Arc* out) {
    const double us[3] = {0.0, split, kHalfPi};
    const double rs[2] = {r1, r2};
    for (int k = 0; k < 2; ++k) {
        if (!biarc(ellipse_pt(a, b, us[k]), ellipse_tangent(a, b, us[k]), ellipse_pt(a, b, us[k + 1]),
                   ellipse_tangent(a, b, us[k + 1]), rs[k], &out[2 * k], &out[2 * k + 1]))
            return false;
    }
    return true;
}

// The largest distance of the quarter's arcs from the ellipse, sampled,
// with the distance of a point taken to first order from the ellipse's
// implicit equation.
double quarter_error(double a, double b, const Arc* arcs) {
    double worst = 0;
    Pt start = ellipse_pt(a, b, 0.0);
    for (int i = 0; i < 4; ++i) {
        const Arc& arc = arcs[i];
        Pt s = start - arc.centre;
        Pt e = arc.end - arc.centre;
        double r = std::hypot(s.x, s.y);
        double a0 = std::atan2(s.y, s.x);
        double sweep = std::atan2(cross_z(s, e), dot(s, e));
        for (int k = 1; k < 16; ++k) {
            double ang = a0 + sweep * k / 16;
            double x = arc.centre.x + r * std::cos(ang), y = arc.centre.y + r * std::sin(ang);
            double f = x * x / (a * a) + y * y / (b * b) - 1.0;
            double g = std::hypot(2 * x / (a * a), 2 * y / (b * b));
            if (g > 0) worst = std::max(worst, std::fabs(f) / g);
        }
        start = arc.end;
    }
    return worst;
}

// The quarter's error for the parameters (split, log r1, log r2); huge for
// parameters that give no arcs.
double quarter_cost(double a, double b, const double* p) {
    if (!(p[0] > 0.01 && p[0] < kHalfPi - 0.01) || std::fabs(p[1]) > 30 || std::fabs(p[2]) > 30) return 1e300;
    Arc arcs[4];
    if (!quarter_arcs(a, b, p[0], std::exp(p[1]), std::exp(p[2]), arcs)) return 1e300;
    return quarter_error(a, b, arcs);
}

// Chooses the split and the two ratios that make the largest distance of
// the arcs from the ellipse smallest (a downhill simplex search from the
// middle split and equal tangent lengths).
void fit_quarter(double a, double b, double* best) {
    double simplex[4][3] = {{kHalfPi / 2, 0, 0}, {kHalfPi / 2 + 0.2, 0, 0}, {kHalfPi / 2, 0.5, 0}, {kHalfPi / 2, 0, 0.5}};
    double cost[4];
    for (int i = 0; i < 4; ++i) cost[i] = quarter_cost(a, b, simplex[i]);
    auto blend = [](const double* c, const double* p, double t, double* out) {
        for (int j = 0; j < 3; ++j) out[j] = c[j] + t * (p[j] - c[j]);
    };
    for (int it = 0; it < 300; ++it) {
        // Order best first.
        for (int i = 1; i < 4; ++i)
            for (int k = i; k > 0 && cost[k] < cost[k - 1]; --k) {
                std::swap(cost[k], cost[k - 1]);
                for (int j = 0; j < 3; ++j) std::swap(simplex[k][j], simplex[k - 1][j]);
            }
        // Done once the simplex no longer improves the error noticeably.
        if (cost[3] - cost[0] <= 1e-7 * std::max(a, b)) break;
        double c[3] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c[j] += simplex[i][j] / 3;
        double xr[3], xe[3], xc[3];
        blend(c, simplex[3], -1.0, xr);
        double fr = quarter_cost(a, b, xr);
        if (fr < cost[0]) {
            blend(c, simplex[3], -2.0, xe);
            double fe = quarter_cost(a, b, xe);
            const double* take = fe < fr ? xe : xr;
            for (int j = 0; j < 3; ++j) simplex[3][j] = take[j];
            cost[3] = std::min(fe, fr);
        } else if (fr < cost[2]) {
            for (int j = 0; j < 3; ++j) simplex[3][j] = xr[j];
            cost[3] = fr;
        } else {
            blend(c, simplex[3], 0.5, xc);
            double fc = quarter_cost(a, b, xc);
            if (fc < cost[3]) {
                for (int j = 0; j < 3; ++j) simplex[3][j] = xc[j];
                cost[3] = fc;
            } else {
                for (int i = 1; i < 4; ++i) {
                    blend(simplex[0], simplex[i], 0.5, simplex[i]);
                    cost[i] = quarter_cost(a, b, simplex[i]);
                }
            }
        }
    }
    int bi = 0;
    for (int i = 1; i < 4; ++i)
        if (cost[i] < cost[bi]) bi = i;
    for (int j = 0; j < 3; ++j) best[j] = simplex[bi][j];
}

}  // namespace

MV_EXPORT int DllGeo_GetVersion() { return kVersion; }

MV_EXPORT int DllGeo_Free() {
    g_last_error[0] = '\0';
    return 1;
}

MV_EXPORT const char* DllGeo_GetLastError(int flag, int* line) {
    (void)flag;
    if (line) *line = 0;
    return g_last_error;
}

MV_EXPORT int DllGeo_Ellipse2Arc16(double cx, double cy, double a, double b, double angle, int* dirs,
                                      double* pts) {
    g_last_error[0] = '\0';
    if (!dirs || !pts) {
        set_error("Ellipse2Arc16: no output buffer");
        return -1;
    }
    if (!(std::isfinite(cx) && std::isfinite(cy) && std::isfinite(a) && std::isfinite(b) && std::isfinite(angle)) ||
        !(a > 1e-9) || !(b > 1e-9)) {
        set_error("Ellipse2Arc16: invalid half-axes");
        return -2;
    }
    // The first quarter in the ellipse's own axes, as two biarcs.
    double p[3];
    fit_quarter(a, b, p);
    Arc quarter[4];
    if (quarter_cost(a, b, p) >= 1e300 || !quarter_arcs(a, b, p[0], std::exp(p[1]), std::exp(p[2]), quarter)) {
        set_error("Ellipse2Arc16: no arcs for these half-axes");
        return -3;
    }
    const Pt origin = ellipse_pt(a, b, 0.0);
    // The chain of 16 arcs: the quarter, then its mirror images.  A mirrored
    // arc runs the other way along the ellipse, so its arcs are taken in
    // reverse order, each ending where the one before it started.
    Arc chain[16];
    Pt starts[4] = {origin, quarter[0].end, quarter[1].end, quarter[2].end};
    for (int i = 0; i < 4; ++i) chain[i] = quarter[i];
    for (int i = 0; i < 4; ++i) {  // second quarter: mirror in the y axis, reversed
        const Arc& src = quarter[3 - i];
        Pt s = starts[3 - i];
        chain[4 + i] = {src.dir, {-src.centre.x, src.centre.y}, {-s.x, s.y}};
    }
    for (int i = 0; i < 8; ++i) {  // lower half: the upper half turned by half a turn
        const Arc& src = chain[i];
        chain[8 + i] = {src.dir, {-src.centre.x, -src.centre.y}, {-src.end.x, -src.end.y}};
    }
    const double ca = std::cos(angle), sa = std::sin(angle);
    auto place = [&](Pt p, double* out) {
        out[0] = cx + p.x * ca - p.y * sa;
        out[1] = cy + p.x * sa + p.y * ca;
    };
    place(starts[0], pts);
    for (int i = 0; i < 16; ++i) {
        dirs[i] = chain[i].dir;
        place(chain[i].centre, pts + 2 + 4 * i);
        place(chain[i].end, pts + 4 + 4 * i);
    }
    return 16;
}

// Circle tangent to three lines (in: a, b, c of each line a x + b y + c = 0;
// out: centre x, y and radius).  Not offered by this library.
MV_EXPORT int DllGeo_cpr_ttt(const double* in, double* out) {
    (void)in;
    (void)out;
    set_error("cpr_ttt: not offered");
    return -1;
}

// Circle through a point tangent to two lines.  Not offered by this library.
MV_EXPORT int DllGeo_cp_ttr(const double* in, double* out) {
    (void)in;
    (void)out;
    set_error("cp_ttr: not offered");
    return -1;
}

// Each export has the type the program binds.
MV_EXPORT_CHECK(DllGeo_GetVersion, DllGeo_GetVersion_fn);
MV_EXPORT_CHECK(DllGeo_Free, DllGeo_Free_fn);
MV_EXPORT_CHECK(DllGeo_GetLastError, DllGeo_GetLastError_fn);
MV_EXPORT_CHECK(DllGeo_Ellipse2Arc16, DllGeo_Ellipse2Arc16_fn);
MV_EXPORT_CHECK(DllGeo_cpr_ttt, DllGeo_cpr_ttt_fn);
MV_EXPORT_CHECK(DllGeo_cp_ttr, DllGeo_cp_ttr_fn);
