// Plain 2-D geometry: vectors, line equations, arcs, lengths and the pairwise
// intersections with their fixed tolerance bands.
#include "core/geom.h"

#include <algorithm>
#include <cmath>

#include "core/entity_ops.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "platform/reset.h"

double cfg_divide_len = 1.0;

namespace {

void geom_reset() { cfg_divide_len = 1.0; }
const bool registered_ = register_reset(&geom_reset);

// Length conversion of the view mapping: v = len / scale + 0.000005, then
// rounded with the view's bias; saturates at the int range.
int default_dev_len(double mm) {
    double v = mm + 0.000005;
    if (!(v <= 2147483647.0)) return 2147483647;
    if (v < -2147483647.0) return -2147483647;
    return static_cast<int>(std::floor(v + 0.50005));
}

WorldToDevLenFn dev_len_fn = nullptr;

// Sign of a product within the zero band, normalised by the sum of the
// absolute components when that sum is not tiny.
int band_sign(double p, double sum) {
    if (sum >= GEOM_NORM_SUM) p /= sum;
    if (p > GEOM_SIGN_EPS) return 1;
    if (p < -GEOM_SIGN_EPS) return -1;
    return 0;
}

// Raw direction angle in [0, 2 pi).
double angle_2pi(double dx, double dy) {
    double a = std::atan2(dy, dx);
    if (a < 0.0) a += GEOM_2PI;
    if (a >= GEOM_2PI) a = 0.0;
    return a;
}

// Keeps the candidate points accepted by keep, packed into out1, out2.
template <class Keep>
int keep_points(int n, const DPT* pts, DPT* out1, DPT* out2, Keep keep) {
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (!keep(pts[i])) continue;
        DPT* o = k == 0 ? out1 : out2;
        if (o) *o = pts[i];
        k++;
    }
    return k;
}

// Line and circle with the circle's centre at the origin; steps 2 to 7 of
// the line-circle intersection.  turn allows the steep-line rotation.
int line_circle_local(double a, double b, double c, double r, DPT* pts, bool turn) {
    double n2 = a * a + b * b;
    if (n2 < GEOM_SIGN_EPS) return 0;
    // Foot of the centre and its distance from the circle.
    double t = c / n2;
    DPT f{-a * t, -b * t};
    double d = std::sqrt(f.x * f.x + f.y * f.y) - r;
    if (d >= -GEOM_DEGEN_EPS && d <= GEOM_TANGENT_EPS) {
        pts[0] = f;
        return 1;
    }
    if (d >= GEOM_TANGENT_EPS) return 0;

    // From here the line passes inside the circle by more than the
    // degenerate tolerance and crosses it twice, however small the circle:
    // only a square that rounds to nothing or less makes one point of them.
    // (A bound on r^2 - y^2, or on the quadratic's discriminant, of a fixed
    // size took a line up to 3e-5 inside a circle of radius 0.002 as
    // touching it at the foot of the centre, off the circle by as much.)
    if (std::fabs(a) < GEOM_DEGEN_EPS) {  // horizontal
        double y = -c / b;
        double w = r * r - y * y;
        if (!(w > 0.0)) {
            pts[0] = DPT{0.0, y};
            return 1;
        }
        double s = std::sqrt(w);
        pts[0] = DPT{s, y};
        pts[1] = DPT{-s, y};
        return 2;
    }
    if (std::fabs(b) < GEOM_DEGEN_EPS) {  // vertical
        double x = -c / a;
        double w = r * r - x * x;
        if (!(w > 0.0)) {
            pts[0] = DPT{x, 0.0};
            return 1;
        }
        double s = std::sqrt(w);
        pts[0] = DPT{x, s};
        pts[1] = DPT{x, -s};
        return 2;
    }
    if (turn && std::fabs(b / a) < 0.0524) {
        // Steep line: solve the problem turned by +90 degrees, turn back.
        DPT q[2];
        int n = line_circle_local(-b, a, c, r, q, false);
        for (int i = 0; i < n; i++) pts[i] = DPT{q[i].y, -q[i].x};
        return n;
    }
    // General line: the quadratic in x.
    double e = n2;
    double l = 2.0 * a * c;
    double disc = l * l - 4.0 * e * (c * c - b * b * r * r);
    auto y_of = [&](double x) {
        if (std::fabs(b) > 0.01) return (-a * x - c) / b;
        double h = std::sqrt(std::max(0.0, r * r - x * x));
        if (std::fabs(a * x + b * h + c) >= GEOM_TANGENT_EPS) return -h;
        return h;
    };
    if (!(disc > 0.0)) {
        double x = -l / (2.0 * e);
        pts[0] = DPT{x, y_of(x)};
        return 1;
    }
    double sd = std::sqrt(disc);
    double x1 = (sd - l) / (2.0 * e);
    double x2 = (-l - sd) / (2.0 * e);
    pts[0] = DPT{x1, y_of(x1)};
    pts[1] = DPT{x2, y_of(x2)};
    return 2;
}

// Candidates of a line and a circle into pts (up to two).
int line_circle_pts(const LINE_EQ& l, DPT c, double r, DPT* pts) {
    if (std::fabs(l.a) < GEOM_DEGEN_EPS && std::fabs(l.b) < GEOM_DEGEN_EPS) return 0;
    // Work relative to the centre so far-away drawings keep their precision.
    double cl = l.c + l.a * c.x + l.b * c.y;
    int n = line_circle_local(l.a, l.b, cl, r, pts, true);
    for (int i = 0; i < n; i++) {
        pts[i].x += c.x;
        pts[i].y += c.y;
    }
    return n;
}

int circle_circle_pts(DPT c1, double r1, DPT c2, double r2, DPT* pts) {
    DPT o1{}, o2{};
    int n = circle_circle_cross(c1, r1, c2, r2, &o1, &o2);
    pts[0] = o1;
    pts[1] = o2;
    return n;
}

// The side test of on_arc without the end shortcuts.
bool arc_side_ok(DPT p, int type, DPT sp, DPT ep) {
    int m = cross_sign(sp.x - p.x, sp.y - p.y, ep.x - p.x, ep.y - p.y);
    if (type == ET_ARC_CCW) m = -m;
    return m >= 0;
}

// Uniform steps of a cubic, n + 1 points with n clamped to 3..99.
int eval_cubic(int n, DPT sp, DPT ep, DPT c1, DPT c2, DPT* out) {
    n = std::clamp(n, 3, 99);
    for (int i = 0; i <= n; i++) {
        double t = static_cast<double>(i) / n;
        double u = 1.0 - t;
        double b0 = u * u * u, b1 = 3.0 * u * u * t, b2 = 3.0 * u * t * t, b3 = t * t * t;
        out[i] = DPT{b0 * sp.x + b1 * c1.x + b2 * c2.x + b3 * ep.x, b0 * sp.y + b1 * c1.y + b2 * c2.y + b3 * ep.y};
    }
    return n + 1;
}

// Three-point curve flattened from both ends towards the middle, the same
// points the renderer draws; d + 1 points with d even, 4..98.
int eval_quad(int n, DPT p0, DPT p2, DPT p1, DPT* out) {
    int d = n + (n % 2 != 0 ? 1 : 0);
    d = std::clamp(d, 4, 98);
    out[0] = p0;
    out[d] = p2;
    int e = d / 2;
    double f = e;
    for (int i = 1; i <= e - 1; i++) {
        double a = 1.0 / f, b = (f - 1.0) / f;
        out[i] = DPT{p0.x + (p1.x - p0.x) * a, p0.y + (p1.y - p0.y) * a};
        out[d - i] = DPT{p2.x + (p1.x - p2.x) * a, p2.y + (p1.y - p2.y) * a};
        if (i < e - 1) {
            DPT q0{p0.x + (p1.x - p0.x) * b, p0.y + (p1.y - p0.y) * b};
            DPT q2{p2.x + (p1.x - p2.x) * b, p2.y + (p1.y - p2.y) * b};
            p1 = DPT{(q0.x + q2.x) * 0.5, (q0.y + q2.y) * 0.5};
        }
        p0 = out[i];
        p2 = out[d - i];
        f -= 1.0;
    }
    out[e] = DPT{(p0.x + 2.0 * p1.x + p2.x) * 0.25, (p0.y + 2.0 * p1.y + p2.y) * 0.25};
    return d + 1;
}

double chords_length(const DPT* pts, int n) {
    double len = 0.0;
    for (int i = 1; i < n; i++) len += pt_dist(pts[i - 1], pts[i]);
    return len;
}

int seg_count(double polygon_len) {
    double step = cfg_divide_len > GEOM_DEGEN_EPS ? cfg_divide_len : 1.0;
    double n = polygon_len / step;
    if (!(n >= 8.0)) return 8;  // also NaN
    if (n >= 48.0) return 48;
    return static_cast<int>(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Points and vectors.

int unit_vec(double dx, double dy, DPT* out) {
    double len = vec_len(dx, dy);
    if (!(len >= GEOM_DEGEN_EPS)) {
        if (out) *out = DPT{1.0, 0.0};
        return 0;
    }
    if (out) *out = DPT{dx / len, dy / len};
    return 1;
}

int unit_dir(DPT p, DPT q, DPT* out) { return unit_vec(q.x - p.x, q.y - p.y, out); }

int perp_vec(double dx, double dy, int side, DPT* out) {
    if (side == 1) {
        if (out) *out = DPT{-dy, dx};
        return 1;
    }
    if (side == 2) {
        if (out) *out = DPT{dy, -dx};
        return 1;
    }
    return 0;
}

void neg_vec(DPT* v) {
    if (!v) return;
    v->x = -v->x;
    v->y = -v->y;
}

void mid_pt(DPT p, DPT q, DPT* out, DPT* dir) {
    if (out) *out = DPT{(p.x + q.x) * 0.5, (p.y + q.y) * 0.5};
    if (dir) unit_dir(p, q, dir);
}

void mirror_pt(DPT p, DPT q, DPT* out) {
    if (out) *out = DPT{2.0 * q.x - p.x, 2.0 * q.y - p.y};
}

void pt_along(DPT p, DPT dir, double t, DPT* out) {
    if (out) *out = DPT{p.x + t * dir.x, p.y + t * dir.y};
}

int pt_toward(DPT p, DPT c, double r, DPT* out) {
    double dx = p.x - c.x, dy = p.y - c.y;
    double a = (std::fabs(dx) + std::fabs(dy) < GEOM_TANGENT_EPS) ? 0.0 : std::atan2(dy, dx);
    if (out) *out = DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    return 1;
}

int dot_sign(double ax, double ay, double bx, double by) {
    return band_sign(ax * bx + ay * by, std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by));
}

int cross_sign(double ax, double ay, double bx, double by) {
    return band_sign(ax * by - ay * bx, std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by));
}

int dot_sign(DPT a, DPT b) { return dot_sign(a.x, a.y, b.x, b.y); }
int cross_sign(DPT a, DPT b) { return cross_sign(a.x, a.y, b.x, b.y); }

double vec_turn_angle(DPT a, DPT b) {
    int turn = cross_sign(a, b);
    if (turn == 0) return dot_sign(a, b) > 0 ? 0.0 : GEOM_PI;
    double d = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
    if (turn > 0) {
        while (d <= 0.0) d += GEOM_2PI;
        while (d >= GEOM_2PI) d -= GEOM_2PI;
    } else {
        while (d >= 0.0) d -= GEOM_2PI;
        while (d <= -GEOM_2PI) d += GEOM_2PI;
    }
    return d;
}

double vec_angle(double dx, double dy) {
    bool zx = std::fabs(dx) < GEOM_SAME_PT_EPS;
    bool zy = std::fabs(dy) < GEOM_SAME_PT_EPS;
    if (zx && zy) return 0.0;
    if (zy) return dx >= 0.0 ? 0.0 : GEOM_PI;
    if (zx) return dy >= 0.0 ? GEOM_PI / 2.0 : -GEOM_PI / 2.0;
    return std::atan2(dy, dx);
}

double vec_angle_2pi(double dx, double dy) {
    double a = vec_angle(dx, dy);
    return a < 0.0 ? a + GEOM_2PI : a;
}

// ---------------------------------------------------------------------------
// Lines.

namespace {
// Scales (a, b) so the component of larger magnitude is +1 (a on a tie).
int scaled_line(double a, double b, double x, double y, LINE_EQ* l) {
    double div = std::fabs(b) > std::fabs(a) ? b : a;
    if (!(std::fabs(div) >= GEOM_DEGEN_EPS)) return 0;
    a /= div;
    b /= div;
    if (l) *l = LINE_EQ{a, b, -(a * x + b * y)};
    return 1;
}
}  // namespace

int line_eq(DPT p, DPT q, LINE_EQ* l) { return scaled_line(q.y - p.y, p.x - q.x, p.x, p.y, l); }

int line_eq_normal(double a, double b, double x, double y, LINE_EQ* l) { return scaled_line(a, b, x, y, l); }

int line_eq_by_normal_pt(double x, double y, double a, double b, LINE_EQ* l) {
    if (l) *l = LINE_EQ{a, b, -(a * x + b * y)};
    return 1;
}

int line_eq_dir(double x, double y, double dx, double dy, LINE_EQ* l) {
    if (l) *l = LINE_EQ{dy, -dx, dx * y - dy * x};
    return 1;
}

int line_eq_angle(double x, double y, double delta, const LINE_EQ& base, LINE_EQ* l) {
    double base_angle = std::fabs(base.b) < GEOM_TANGENT_EPS ? GEOM_PI / 2.0 : std::atan2(-base.a, base.b);
    double ang = std::fmod(delta + base_angle, GEOM_2PI);
    if (ang < 0.0) ang += GEOM_2PI;
    if (std::fabs(ang - GEOM_PI / 2.0) < GEOM_TANGENT_EPS || std::fabs(ang - 1.5 * GEOM_PI) < GEOM_TANGENT_EPS) {
        if (l) *l = LINE_EQ{1.0, 0.0, -x};
        return 1;
    }
    double g = std::tan(ang);
    double k = y - g * x;
    LINE_EQ r{g, -1.0, k};
    double div = std::fabs(g) < 1.0 ? -1.0 : g;
    r.a /= div;
    r.b /= div;
    r.c /= div;
    if (l) *l = r;
    return 1;
}

double pt_line_dist(DPT p, const LINE_EQ& l) {
    return std::fabs(l.a * p.x + l.b * p.y + l.c) / std::sqrt(l.a * l.a + l.b * l.b);
}

double pt_line2_dist(DPT p, DPT q1, DPT q2) {
    LINE_EQ l;
    if (!line_eq(q1, q2, &l)) return 0.0;
    return pt_line_dist(p, l);
}

int foot_pt(DPT p, const LINE_EQ& l, DPT* out) {
    double n2 = l.a * l.a + l.b * l.b;
    if (!(n2 >= GEOM_SIGN_EPS)) return 0;
    double t = (l.a * p.x + l.b * p.y + l.c) / n2;
    if (out) *out = DPT{p.x - t * l.a, p.y - t * l.b};
    return 1;
}

int foot_pt_line2(DPT p, DPT q1, DPT q2, DPT* out) {
    LINE_EQ l;
    if (!line_eq(q1, q2, &l)) return 0;
    return foot_pt(p, l, out);
}

int foot_pt_perp(DPT p, DPT q1, DPT q2, DPT* out) {
    LINE_EQ l;
    if (!line_eq_normal(q2.x - q1.x, q2.y - q1.y, q2.x, q2.y, &l)) return 0;
    return foot_pt(p, l, out);
}

int foot_on_seg(DPT p, DPT s, DPT e, DPT* out) {
    LINE_EQ l;
    DPT f;
    if (!line_eq(s, e, &l) || !foot_pt(p, l, &f)) return 0;
    if (out) *out = f;
    return on_seg(f, s, e);
}

int foot_on_arc(DPT p, int type, DPT sp, DPT ep, DPT cp, DPT* out) {
    double r = pt_dist(sp, cp);
    if (!(r >= GEOM_DEGEN_EPS)) return 0;
    DPT f;
    pt_toward(p, cp, r, &f);
    if (out) *out = f;
    return on_arc(f, type, sp, ep);
}

int line_line_cross(const LINE_EQ& l1, const LINE_EQ& l2, DPT* out) {
    double det = l1.b * l2.a - l1.a * l2.b;
    if (!(std::fabs(det) >= GEOM_DEGEN_EPS)) return 0;
    // a1 x + b1 y = -c1, a2 x + b2 y = -c2.
    double x = (l2.b * l1.c - l1.b * l2.c) / det;
    double y = (l1.a * l2.c - l2.a * l1.c) / det;
    if (out) *out = DPT{x, y};
    return 1;
}

int line_line_cross2(DPT p1, DPT p2, DPT p3, DPT p4, DPT* out) {
    LINE_EQ l1, l2;
    if (!line_eq(p1, p2, &l1) || !line_eq(p3, p4, &l2)) return 0;
    return line_line_cross(l1, l2, out);
}

int line_line_cross_pts(DPT p1, DPT p2, DPT p3, DPT p4, DPT* out) { return line_line_cross2(p1, p2, p3, p4, out); }

// ---------------------------------------------------------------------------
// Classification.

int on_seg(DPT p, DPT s, DPT e) {
    if (pt_dist(p, s) <= GEOM_SAME_PT_EPS) return 1;
    if (pt_dist(p, e) <= GEOM_SAME_PT_EPS) return 2;
    if (dot_sign(s.x - p.x, s.y - p.y, e.x - p.x, e.y - p.y) <= 0) return 3;
    return 0;
}

int on_arc(DPT p, int type, DPT sp, DPT ep) {
    if (pt_dist(p, sp) <= GEOM_SAME_PT_EPS) return 1;
    if (pt_dist(p, ep) <= GEOM_SAME_PT_EPS) return 2;
    return arc_side_ok(p, type, sp, ep) ? 3 : 0;
}

// ---------------------------------------------------------------------------
// Arcs and lengths.

double arc_sweep(int type, DPT sp, DPT ep, DPT cp) {
    if (!(pt_dist(sp, cp) >= GEOM_TANGENT_EPS)) return 0.0;
    double ex = ep.x - cp.x, ey = ep.y - cp.y;
    if (!(std::fabs(ex) + std::fabs(ey) >= GEOM_SAME_PT_EPS)) return 0.0;
    // Ends clearly apart: the angle between them, from one arc tangent
    // (the same to a rounding as the difference of the ends' angles, and
    // half the work); ends within a hair of each other keep that
    // difference, which decides between no arc and a whole turn.
    const double sx = sp.x - cp.x, sy = sp.y - cp.y;
    const double ccw = std::atan2(sx * ey - sy * ex, sx * ex + sy * ey);
    if (std::fabs(ccw) > 1e-6) {
        double d = type == ET_ARC_CW ? -ccw : ccw;
        if (d < 0.0) d += GEOM_2PI;
        return d;
    }
    double a1 = angle_2pi(sp.x - cp.x, sp.y - cp.y);
    double a2 = angle_2pi(ex, ey);
    double d = type == ET_ARC_CW ? a1 - a2 : a2 - a1;
    if (std::fabs(d) <= GEOM_SIGN_EPS) return 0.0;
    if (d < 0.0) d += GEOM_2PI;
    // Ends that coincide on either side of the zero angle are no full circle.
    if (d >= GEOM_2PI - GEOM_SIGN_EPS) return 0.0;
    return d;
}

double arc_len(int type, DPT sp, DPT ep, DPT cp) { return arc_sweep(type, sp, ep, cp) * pt_dist(sp, cp); }

int arc_tangent(int type, DPT p, DPT cp, DPT* out) {
    DPT u;
    unit_vec(p.x - cp.x, p.y - cp.y, &u);
    return perp_vec(u.x, u.y, type == ET_ARC_CCW ? 1 : 2, out);
}

int arc_mid_pt(int type, DPT sp, DPT ep, DPT cp, DPT* out, DPT* tangent) {
    double sx = sp.x - cp.x, sy = sp.y - cp.y;
    if (!(vec_len(sx, sy) >= GEOM_DEGEN_EPS)) return 0;
    if (!(std::fabs(ep.x - cp.x) + std::fabs(ep.y - cp.y) >= GEOM_DEGEN_EPS)) return 0;
    double sweep = arc_sweep(type, sp, ep, cp);
    double half = sweep == 0.0 ? GEOM_PI : sweep * 0.5;
    if (type == ET_ARC_CW) half = -half;
    double cs = std::cos(half), sn = std::sin(half);
    DPT m{cp.x + sx * cs - sy * sn, cp.y + sx * sn + sy * cs};
    if (out) *out = m;
    if (tangent) arc_tangent(type, m, cp, tangent);
    return 1;
}

int bezier4_mid_pt(DPT p0, DPT p1, DPT p2, DPT p3, DPT* out, DPT* tangent) {
    if (out) *out = DPT{(p0.x + 3.0 * p1.x + 3.0 * p2.x + p3.x) / 8.0, (p0.y + 3.0 * p1.y + 3.0 * p2.y + p3.y) / 8.0};
    if (tangent) unit_vec(p3.x + p2.x - p1.x - p0.x, p3.y + p2.y - p1.y - p0.y, tangent);
    return 1;
}

int arc_by_3pts(DPT p1, DPT p2, DPT p3, DPT* centre) {
    double ax = p2.x - p1.x, ay = p2.y - p1.y;
    double bx = p3.x - p1.x, by = p3.y - p1.y;
    int turn = cross_sign(ax, ay, bx, by);
    if (turn == 0) return 0;
    double d = 2.0 * (ax * by - ay * bx);
    double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
    if (centre) *centre = DPT{p1.x + (by * a2 - ay * b2) / d, p1.y + (ax * b2 - bx * a2) / d};
    return turn > 0 ? ET_ARC_CCW : ET_ARC_CW;
}

int arc_center_by_sweep(DPT sp, DPT ep, double sweep, DPT* centre) {
    double chord = pt_dist(sp, ep);
    if (!(chord > GEOM_SAME_PT_EPS) || !(std::fabs(sweep) > GEOM_DEGEN_EPS)) return 0;
    int type = sweep > 0.0 ? ET_ARC_CCW : ET_ARC_CW;
    double s = std::fabs(sweep);
    DPT m{(sp.x + ep.x) * 0.5, (sp.y + ep.y) * 0.5};
    if (std::fabs(s - GEOM_PI) < GEOM_TANGENT_EPS) {
        if (centre) *centre = m;
        return type;
    }
    // The centre is on the bisector of the chord, where the chord subtends
    // the angle s: at the signed distance (chord / 2) / tan(s / 2) from the
    // midpoint, to the left of the chord for a counter-clockwise arc (a
    // negative distance for a major arc puts it on the other side).
    double half = s * 0.5;
    double sn = std::sin(half);
    if (!(std::fabs(sn) >= GEOM_DEGEN_EPS)) return 0;  // the sweep is a full turn
    double h = (chord * 0.5) * std::cos(half) / sn;
    if (type == ET_ARC_CW) h = -h;
    DPT n{-(ep.y - sp.y) / chord, (ep.x - sp.x) / chord};
    if (centre) *centre = DPT{m.x + h * n.x, m.y + h * n.y};
    return type;
}

int arc_center_from_radius(int type, DPT sp, DPT ep, double r, DPT* centre) {
    double ar = std::fabs(r);
    DPT p1{}, p2{};
    int n = circle_circle_cross(sp, ar, ep, ar, &p1, &p2);
    if (n == 0) return 0;
    DPT c = p1;
    if (n == 2) {
        int m = cross_sign(sp.x - p1.x, sp.y - p1.y, ep.x - p1.x, ep.y - p1.y);
        if (r < 0.0) m = -m;
        bool first = (type == ET_ARC_CCW && m == 1) || (type == ET_ARC_CW && m == -1);
        c = first ? p1 : p2;
    }
    if (centre) *centre = c;
    return type;
}

int arc_recenter(int type, DPT sp, DPT ep, DPT cp, DPT* out) {
    double r1 = pt_dist(sp, cp), r2 = pt_dist(ep, cp);
    if (std::fabs(r1 - r2) <= GEOM_NORM_SUM) return 0;
    if (!out) return -2;
    double r = (r1 + r2) * 0.5;
    // A major arc stays a major arc: its new centre is taken on the same side
    // of the chord as the old one.
    if (arc_sweep(type, sp, ep, cp) > GEOM_PI) r = -r;
    if (!arc_center_from_radius(type, sp, ep, r, out)) return -2;
    return type;
}

int bezier3_seg_count(DPT sp, DPT ep, DPT cp) { return seg_count(pt_dist(cp, sp) + pt_dist(ep, cp)); }

int bezier4_seg_count(DPT sp, DPT ep, DPT cp, DPT cp2) {
    return seg_count(pt_dist(cp, sp) + pt_dist(cp2, cp) + pt_dist(ep, cp2));
}

double bezier3_length(DPT sp, DPT ep, DPT cp) {
    DPT pts[100];
    int n = eval_quad(bezier3_seg_count(sp, ep, cp), sp, ep, cp, pts);
    return chords_length(pts, n);
}

double bezier4_length(DPT sp, DPT ep, DPT cp, DPT cp2) {
    DPT pts[100];
    int n = eval_cubic(bezier4_seg_count(sp, ep, cp, cp2), sp, ep, cp, cp2, pts);
    return chords_length(pts, n);
}

double pline_length(const ENODE* p) {
    if (!p || p->type != ET_PLINE) return 0.0;
    const PNODE* pl = as_pline(p);
    double len = 0.0;
    DPT start = pl->sp;
    for (const ENODE* e = pl->segs.first; e; e = (e == pl->segs.last) ? nullptr : e->next) {
        len += entity_ops(e->type).length(e, start);
        start = as_seg(e)->ep;
    }
    return len;
}

// ---------------------------------------------------------------------------
// Intersections.

int line_circle_cross(const LINE_EQ& l, DPT c, double r, DPT* out1, DPT* out2) {
    DPT pts[2];
    int n = line_circle_pts(l, c, r, pts);
    return keep_points(n, pts, out1, out2, [](DPT) { return true; });
}

int circle_circle_cross(DPT c1, double r1, DPT c2, double r2, DPT* out1, DPT* out2) {
    double d = pt_dist(c1, c2);
    if (!(d >= GEOM_DEGEN_EPS)) return 0;
    if (d > r1 + r2 + GEOM_DEGEN_EPS) return 0;
    if (d + GEOM_DEGEN_EPS < std::fabs(r1 - r2)) return 0;
    // The radical line of the two circles.
    double a = c2.x - c1.x, b = c2.y - c1.y;
    double k = (c1.x * c1.x + c1.y * c1.y - r1 * r1 - c2.x * c2.x - c2.y * c2.y + r2 * r2) * 0.5;
    double div = std::fabs(b) > std::fabs(a) ? b : a;
    LINE_EQ l{a / div, b / div, k / div};
    DPT p[2];
    int n = line_circle_cross(l, c1, r1, &p[0], &p[1]);
    if (n <= 0) return n;
    // The crossings worked out from the first centre: along the line of
    // centres by x, across it by h.  The radical line above holds the
    // squares of the coordinates, and the crossing with the first circle
    // takes a chord whose sagitta is under the tangency tolerance as a
    // touch: a small circle cutting a large one across a chord of a few
    // ten-thousandths was given one point, the chord's middle, well off
    // the small circle.  A point off either circle by more than a rounding
    // of the sizes involved is put on both; a touch that is a chord whose
    // middle lies off a circle by more than the degenerate tolerance gives
    // both crossings.
    const DPT u{a / d, b / d}, v{-u.y, u.x};
    const double x = 0.5 * (d + (r1 - r2) * (r1 + r2) / d);
    const double h = std::sqrt(std::max(0.0, (r1 - x) * (r1 + x)));
    const DPT q0{c1.x + x * u.x + h * v.x, c1.y + x * u.y + h * v.y};
    const DPT q1{c1.x + x * u.x - h * v.x, c1.y + x * u.y - h * v.y};
    const double scale = std::max({1.0, std::fabs(c1.x), std::fabs(c1.y), std::fabs(c2.x), std::fabs(c2.y), r1, r2});
    auto off = [&](DPT q) { return std::max(std::fabs(pt_dist(q, c1) - r1), std::fabs(pt_dist(q, c2) - r2)); };
    const double slack = 1e-10 * scale;
    if (n == 1 && h * h > 2 * std::min(r1, r2) * GEOM_DEGEN_EPS) {
        *out1 = q0;
        *out2 = q1;
        return 2;
    }
    for (int i = 0; i < n; ++i) {
        if (off(p[i]) <= slack) continue;
        if (n == 1) {
            p[i] = DPT{c1.x + x * u.x, c1.y + x * u.y};
        } else {
            p[i] = pt_dist(p[i], q0) <= pt_dist(p[i], q1) ? q0 : q1;
        }
    }
    *out1 = p[0];
    if (n == 2) *out2 = p[1];
    return n;
}

int circle_tangent_pts(DPT p, DPT c, double r, DPT* out1, DPT* out2) {
    r = std::fabs(r);
    double d2 = pt_dist_sq(p, c);
    double r2 = r * r;
    if (std::fabs(d2 - r2) <= GEOM_TANGENT_EPS) {
        if (r2 < GEOM_TANGENT_EPS) return 0;
        if (out1) *out1 = p;
        return 1;
    }
    if (r2 > d2) return 0;
    if (r < GEOM_DEGEN_EPS) {
        if (out1) *out1 = c;
        if (out2) *out2 = c;
        return 1;
    }
    double d = std::sqrt(d2);
    double base = std::atan2(c.y - p.y, c.x - p.x);
    double turn = std::asin(r / d);
    double tl = std::sqrt(d2 - r2);
    if (out1) *out1 = DPT{p.x + tl * std::cos(base + turn), p.y + tl * std::sin(base + turn)};
    if (out2) *out2 = DPT{p.x + tl * std::cos(base - turn), p.y + tl * std::sin(base - turn)};
    return 2;
}

int seg_circle_cross(DPT s, DPT e, DPT c, double r, DPT* out1, DPT* out2) {
    LINE_EQ l;
    if (!line_eq(s, e, &l)) return 0;
    DPT pts[2];
    int n = line_circle_pts(l, c, r, pts);
    return keep_points(n, pts, out1, out2, [&](DPT p) { return on_seg(p, s, e) > 0; });
}

int arc_circle_cross(int type, DPT sp, DPT ep, DPT cp, DPT c, double r, DPT* out1, DPT* out2) {
    double ra = pt_dist(sp, cp);
    if (ra < GEOM_SIGN_EPS) return 0;
    DPT pts[2];
    int n = circle_circle_pts(cp, ra, c, r, pts);
    return keep_points(n, pts, out1, out2, [&](DPT p) { return on_arc(p, type, sp, ep) > 0; });
}

int arc_arc_cross(int type1, DPT sp1, DPT ep1, DPT cp1, int type2, DPT sp2, DPT ep2, DPT cp2, DPT* out1,
                  DPT* out2) {
    double r1 = pt_dist(sp1, cp1), r2 = pt_dist(sp2, cp2);
    if (r1 < GEOM_SIGN_EPS || r2 < GEOM_SIGN_EPS) return 0;
    DPT pts[2];
    int n = circle_circle_pts(cp1, r1, cp2, r2, pts);
    return keep_points(n, pts, out1, out2,
                       [&](DPT p) { return on_arc(p, type1, sp1, ep1) > 0 && on_arc(p, type2, sp2, ep2) > 0; });
}

int line_seg_cross(const LINE_EQ& l, DPT s, DPT e, DPT* out) {
    LINE_EQ ls;
    DPT x;
    if (!line_eq(s, e, &ls) || !line_line_cross(l, ls, &x)) return 0;
    if (on_seg(x, s, e) <= 0) return 0;
    if (out) *out = x;
    return 1;
}

int line_arc_cross(const LINE_EQ& l, int type, DPT sp, DPT ep, DPT cp, DPT* out1, DPT* out2) {
    double ra = pt_dist(sp, cp);
    if (ra < GEOM_SIGN_EPS) return 0;
    DPT pts[2];
    int n = line_circle_pts(l, cp, ra, pts);
    return keep_points(n, pts, out1, out2, [&](DPT p) { return arc_side_ok(p, type, sp, ep); });
}

int seg_arc_cross(DPT s, DPT e, int type, DPT sp, DPT ep, DPT cp, DPT* out1, DPT* out2) {
    LINE_EQ l;
    if (!line_eq(s, e, &l)) return 0;
    double ra = pt_dist(sp, cp);
    if (ra < GEOM_SIGN_EPS) return 0;
    DPT pts[2];
    int n = line_circle_pts(l, cp, ra, pts);
    return keep_points(n, pts, out1, out2,
                       [&](DPT p) { return on_arc(p, type, sp, ep) > 0 && on_seg(p, s, e) > 0; });
}

int seg_seg_cross(DPT s1, DPT e1, DPT s2, DPT e2, DPT* out) {
    LINE_EQ l1, l2;
    if (!line_eq(s1, e1, &l1) || !line_eq(s2, e2, &l2)) return 0;
    DPT x;
    if (line_line_cross(l1, l2, &x)) {
        if (out) *out = x;
        return on_seg(x, s1, e1) > 0 && on_seg(x, s2, e2) > 0 ? 1 : 0;
    }
    // Parallel: the segments may still touch end to end.
    int d = dot_sign(e1.x - s1.x, e1.y - s1.y, e2.x - s2.x, e2.y - s2.y);
    auto same = [](DPT p, DPT q) { return pt_dist(p, q) <= GEOM_SAME_PT_EPS; };
    auto touch = [&](DPT p, int overlap) {
        if (d == overlap) return 0;
        if (out) *out = p;
        return 1;
    };
    if (same(s1, e2)) return touch(s1, -1);
    if (same(s1, s2)) return touch(s1, 1);
    if (same(e1, s2)) return touch(e1, -1);
    if (same(e1, e2)) return touch(e1, 1);
    return 0;
}

// ---------------------------------------------------------------------------
// Pen width.

void set_world_to_dev_len_fn(WorldToDevLenFn fn) { dev_len_fn = fn; }

int geom_world_to_dev_len(double mm) { return dev_len_fn ? dev_len_fn(mm) : default_dev_len(mm); }

int ent_pen_width(const ENODE* n, double* out_mm) {
    if (!n) {
        if (out_mm) *out_mm = 0.0;
        return 0;
    }
    double w = n->width;
    double mm;
    if (w <= -2.9999)
        mm = width_table.GetDefault();
    else if (w <= -1.9999)
        mm = 0.0;
    else if (w <= -0.9999)
        mm = layer_table.GetWidth(n->layer);
    else
        mm = w;
    if (out_mm) *out_mm = mm;
    int dev = geom_world_to_dev_len(mm);
    return std::clamp(dev, 1, 2048);
}
