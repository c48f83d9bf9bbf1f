#include "core/tancentres.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/geom.h"
#include "core/messages.h"

namespace {

constexpr int STR_LINES_PARALLEL = 2545;
constexpr double ZERO_RADIUS = 1e-6;

DPT add(DPT p, DPT v, double t) { return DPT{p.x + t * v.x, p.y + t * v.y}; }

// The unit direction and left normal of a line element; false when its
// ends are within 1e-8.
bool line_frame(const HIT_PRIM& l, DPT* u, DPT* n) {
    const double len = pt_dist(l.sp, l.ep);
    if (!(len > 1e-8)) return false;
    *u = DPT{(l.ep.x - l.sp.x) / len, (l.ep.y - l.sp.y) / len};
    *n = DPT{-u->y, u->x};
    return true;
}

// The crossing of the lines through p along u and through q along v.
bool cross_lines(DPT p, DPT u, DPT q, DPT v, DPT* out) {
    const double det = u.x * v.y - u.y * v.x;
    if (!(std::fabs(det) >= 1e-8)) return false;
    const double t = ((q.x - p.x) * v.y - (q.y - p.y) * v.x) / det;
    *out = add(p, u, t);
    return true;
}

// Centre and radius of an arc or circle element; false for a radius of at
// most 1e-8.
bool circle_of(const HIT_PRIM& k, DPT* c, double* r) {
    *c = k.cp;
    *r = k.type == ET_CIRCLE ? k.rad : pt_dist(k.sp, k.cp);
    return *r > 1e-8;
}

int append_cross(int n, int got, DPT p1, DPT p2, DPT* out) {
    if (got >= 1 && n < TAN_MAX_CENTRES) out[n++] = p1;
    if (got >= 2 && n < TAN_MAX_CENTRES) out[n++] = p2;
    return n;
}

int line_with_circle(int n, DPT p, DPT u, DPT c, double r, DPT* out) {
    LINE_EQ l;
    if (!line_eq(p, add(p, u, 1.0), &l)) return n;
    DPT a, b;
    return append_cross(n, line_circle_cross(l, c, r, &a, &b), a, b, out);
}

int circle_with_circle(int n, DPT c1, double r1, DPT c2, double r2, DPT* out) {
    DPT a, b;
    return append_cross(n, circle_circle_cross(c1, r1, c2, r2, &a, &b), a, b, out);
}

// The class of an element for intersect_entity_pair: point 1, line 2, arc
// or circle 3, else 0.
int element_class(const HIT_PRIM& e) {
    switch (e.type) {
    case ET_POINT:
        return 1;
    case ET_LINE:
        return 2;
    case ET_ARC_CW:
    case ET_ARC_CCW:
    case ET_CIRCLE:
        return 3;
    default:
        return 0;
    }
}

}  // namespace

int solve_quadratic(double a, double b, double c, double roots[2]) {
    if (std::fabs(a) < 1e-10) return 0;
    double d = b * b - 4 * a * c;
    if (std::fabs(d) <= 1e-10) d = 0;
    if (d < 0) return 0;
    const double s = std::sqrt(d);
    roots[0] = (-b + s) / (2 * a);
    roots[1] = (-b - s) / (2 * a);
    return 2;
}

int offset_roots(double r, double d, double base, double out[2]) {
    const double q = r * r - d * d;
    if (std::fabs(q) <= 1e-10) {
        out[0] = base;
        return 1;
    }
    if (q < 0) return 0;
    const double s = std::sqrt(q);
    out[0] = base + s;
    out[1] = base - s;
    return 2;
}

int fillet_centres_line_line(const HIT_PRIM& a, const HIT_PRIM& b, double r, DPT* out) {
    DPT ua, na, ub, nb;
    if (!line_frame(a, &ua, &na) || !line_frame(b, &ub, &nb)) return 0;
    DPT x;
    if (!cross_lines(a.sp, ua, b.sp, ub, &x)) {
        error_id(STR_LINES_PARALLEL);
        return 0;
    }
    if (std::fabs(r) < ZERO_RADIUS) {
        out[0] = x;
        return 1;
    }
    int n = 0;
    for (double sb : {-1.0, 1.0})
        for (double sa : {-1.0, 1.0})
            if (cross_lines(add(a.sp, na, sa * r), ua, add(b.sp, nb, sb * r), ub, &out[n])) ++n;
    return n;
}

int fillet_centres_line_circle(const HIT_PRIM& line, const HIT_PRIM& k, double r, DPT* out) {
    DPT c, u, nrm;
    double big_r;
    if (!circle_of(k, &c, &big_r) || !line_frame(line, &u, &nrm)) return 0;
    if (std::fabs(r) < ZERO_RADIUS) return line_with_circle(0, line.sp, u, c, big_r, out);
    const DPT minus = add(line.sp, nrm, -r), plus = add(line.sp, nrm, r);
    int n = line_with_circle(0, minus, u, c, big_r + r, out);
    n = line_with_circle(n, plus, u, c, big_r + r, out);
    const double inner = std::fabs(big_r - r);
    if (inner > 1e-6) {
        n = line_with_circle(n, minus, u, c, inner, out);
        n = line_with_circle(n, plus, u, c, inner, out);
    } else {
        // The centre itself, where an offset line passes through it.
        for (DPT p : {minus, plus}) {
            const double t = (c.x - p.x) * u.x + (c.y - p.y) * u.y;
            const DPT foot = add(p, u, t);
            if (pt_dist_sq(foot, c) <= 1e-8 && n < TAN_MAX_CENTRES) out[n++] = c;
        }
    }
    return n;
}

int fillet_centres_circle_circle(const HIT_PRIM& k1, const HIT_PRIM& k2, double r, DPT* out) {
    DPT c1, c2;
    double r1, r2;
    if (!circle_of(k1, &c1, &r1) || !circle_of(k2, &c2, &r2)) return 0;
    if (std::fabs(r) < ZERO_RADIUS) return circle_with_circle(0, c1, r1, c2, r2, out);
    int n = circle_with_circle(0, c1, r1 + r, c2, r2 + r, out);
    n = circle_with_circle(n, c1, r1 + r, c2, std::fabs(r2 - r), out);
    n = circle_with_circle(n, c1, std::fabs(r1 - r), c2, r2 + r, out);
    n = circle_with_circle(n, c1, std::fabs(r1 - r), c2, std::fabs(r2 - r), out);
    return n;
}

int pick_fillet_centre(DPT p1, DPT p2, double r, int n, const DPT* cands, DPT* out) {
    if (n <= 0) return 0;
    double best = 1e30;
    for (int i = 0; i < n; ++i) {
        const double v = std::fabs(pt_dist(p1, cands[i]) - r) + std::fabs(pt_dist(p2, cands[i]) - r);
        if (v < best) {
            best = v;
            *out = cands[i];
        }
    }
    return 1;
}

int centres_point_line(DPT p, DPT s, DPT e, double r, DPT* out) {
    HIT_PRIM l;
    l.sp = s;
    l.ep = e;
    DPT u, nrm;
    if (!line_frame(l, &u, &nrm)) return 0;
    const double px = (p.x - s.x) * u.x + (p.y - s.y) * u.y;
    const double py = (p.x - s.x) * nrm.x + (p.y - s.y) * nrm.y;
    auto back = [&](double x, double y) { return add(add(s, u, x), nrm, y); };
    if (std::fabs(py) < 1e-8) {
        out[0] = back(px, r);
        out[1] = back(px, -r);
        return 2;
    }
    const double yc = py < 0 ? -r : r;
    double xs[2];
    const int n = offset_roots(r, yc - py, px, xs);
    for (int i = 0; i < n; ++i) out[i] = back(xs[i], yc);
    return n;
}

int centres_point_circle(DPT p, DPT c, double big_r, double r, DPT* out) {
    const double d = pt_dist(p, c);
    if (std::fabs(d - big_r) < 1e-8) {
        if (!(d > 1e-12)) return 0;
        const DPT u{(p.x - c.x) / d, (p.y - c.y) / d};
        out[0] = add(p, u, r);
        out[1] = add(p, u, -r);
        return 2;
    }
    double rho = big_r + r;
    if (d < big_r) {
        if (big_r - r <= 1e-10) return -1;
        rho = big_r - r;
    }
    return circle_with_circle(0, c, rho, p, r, out);
}

int intersect_entity_pair(const HIT_PRIM& a, const HIT_PRIM& b, double r, DPT* out) {
    const HIT_PRIM* e1 = &a;
    const HIT_PRIM* e2 = &b;
    if (element_class(*e2) < element_class(*e1)) std::swap(e1, e2);
    DPT c;
    double big_r;
    switch (10 * element_class(*e1) + element_class(*e2)) {
    case 11:
        return circle_with_circle(0, e1->sp, r, e2->sp, r, out);
    case 12:
        return centres_point_line(e1->sp, e2->sp, e2->ep, r, out);
    case 13:
        if (!circle_of(*e2, &c, &big_r)) return 0;
        return centres_point_circle(e1->sp, c, big_r, r, out);
    case 22: {
        const DPT da{e1->ep.x - e1->sp.x, e1->ep.y - e1->sp.y}, db{e2->ep.x - e2->sp.x, e2->ep.y - e2->sp.y};
        if (cross_sign(da, db) == 0) return 0;
        return fillet_centres_line_line(*e1, *e2, r, out);
    }
    case 23:
        return fillet_centres_line_circle(*e1, *e2, r, out);
    case 33: {
        DPT c2;
        double r2;
        if (!circle_of(*e1, &c, &big_r) || !circle_of(*e2, &c2, &r2)) return 0;
        if (std::fabs(c.x - c2.x) <= 1e-6 && std::fabs(c.y - c2.y) <= 1e-6) return 0;
        return fillet_centres_circle_circle(*e1, *e2, r, out);
    }
    default:
        return 0;
    }
}

// --- circles tangent to three elements -------------------------------------------------

namespace {

// One element of the three-tangent problem with its side chosen: a point or
// a circle as (x - cx)^2 + (y - cy)^2 = (rho + s R)^2; a line as
// nx x + ny y + c = t rho (unit normal).
struct TanElem {
    bool line = false;
    double cx = 0, cy = 0, big_r = 0;  // point or circle
    double nx = 0, ny = 0, c = 0;      // line
    int sides = 1;                     // sign choices: 1 for points, 2 otherwise
};

bool tan_elem(const HIT_PRIM& e, TanElem* out) {
    TanElem t;
    switch (e.type) {
    case ET_POINT:
        t.cx = e.sp.x;
        t.cy = e.sp.y;
        break;
    case ET_CIRCLE:
        if (!(e.rad > 1e-8)) return false;
        t.cx = e.cp.x;
        t.cy = e.cp.y;
        t.big_r = e.rad;
        t.sides = 2;
        break;
    case ET_LINE: {
        DPT u, n;
        if (!line_frame(e, &u, &n)) return false;
        t.line = true;
        t.nx = n.x;
        t.ny = n.y;
        t.c = -(n.x * e.sp.x + n.y * e.sp.y);
        t.sides = 2;
        break;
    }
    default:
        return false;
    }
    *out = t;
    return true;
}

// A linear equation a x + b y + c rho = d.
struct Lin {
    double a, b, c, d;
};

// The quadratic of a point or circle at (x, y, rho), for the side s.
double quad_value(const TanElem& q, double s, double x, double y, double rho) {
    const double dx = x - q.cx, dy = y - q.cy, rr = rho + s * q.big_r;
    return dx * dx + dy * dy - rr * rr;
}

// True when the circle (x, y, rho) touches the element within tol.
bool touches(const TanElem& e, double x, double y, double rho, double tol) {
    if (e.line) return std::fabs(std::fabs(e.nx * x + e.ny * y + e.c) - rho) <= tol;
    const double d = std::hypot(x - e.cx, y - e.cy);
    return std::fabs(d - (rho + e.big_r)) <= tol || std::fabs(d - std::fabs(rho - e.big_r)) <= tol;
}

struct Candidates {
    double* x;
    double* y;
    double* r;
    int n = 0;
    void add(const TanElem* e, double cx, double cy, double rho) {
        if (n >= TAN_MAX_CENTRES || !(rho > 1e-8) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(rho))
            return;
        const double scale = 1e-9 * std::max(1.0, std::max(std::fabs(cx), std::fabs(cy)) + rho);
        for (int i = 0; i < 3; ++i)
            if (!touches(e[i], cx, cy, rho, scale)) return;
        for (int i = 0; i < n; ++i)
            if (std::fabs(x[i] - cx) <= 1e-9 * (1 + std::fabs(cx)) && std::fabs(y[i] - cy) <= 1e-9 * (1 + std::fabs(cy)) &&
                std::fabs(r[i] - rho) <= 1e-9 * (1 + rho))
                return;
        x[n] = cx;
        y[n] = cy;
        r[n] = rho;
        ++n;
    }
};

// Newton steps on the two linear equations and the quadratic: the roots
// found through the substitution lose digits when the equations are nearly
// dependent.
void polish(const Lin* lins, const TanElem& q, double qs, double u[3]) {
    for (int it = 0; it < 4; ++it) {
        const double rr = u[2] + qs * q.big_r;
        const double j[3][3] = {{lins[0].a, lins[0].b, lins[0].c},
                                {lins[1].a, lins[1].b, lins[1].c},
                                {2 * (u[0] - q.cx), 2 * (u[1] - q.cy), -2 * rr}};
        const double f[3] = {lins[0].a * u[0] + lins[0].b * u[1] + lins[0].c * u[2] - lins[0].d,
                             lins[1].a * u[0] + lins[1].b * u[1] + lins[1].c * u[2] - lins[1].d,
                             quad_value(q, qs, u[0], u[1], u[2])};
        const double det = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
                           j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
                           j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
        if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return;
        double d[3];
        for (int c = 0; c < 3; ++c) {
            double m[3][3];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) m[r][k] = k == c ? f[r] : j[r][k];
            d[c] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                   det;
        }
        if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) return;
        for (int c = 0; c < 3; ++c) u[c] -= d[c];
    }
}

// The circles of one choice of sides.  lins: the linear equations (lines,
// and differences of the quadratics); quad: a quadratic left to meet (null
// when all three are lines).
void solve_choice(const TanElem* e, const Lin* lins, int nlin, const TanElem* quad, double qs, Candidates* out) {
    if (!quad) {
        // Three linear equations in x, y, rho.
        const Lin& p = lins[0];
        const Lin& q = lins[1];
        const Lin& s = lins[2];
        const double det = p.a * (q.b * s.c - q.c * s.b) - p.b * (q.a * s.c - q.c * s.a) + p.c * (q.a * s.b - q.b * s.a);
        if (std::fabs(det) < 1e-12) return;
        const double dx = p.d * (q.b * s.c - q.c * s.b) - p.b * (q.d * s.c - q.c * s.d) + p.c * (q.d * s.b - q.b * s.d);
        const double dy = p.a * (q.d * s.c - q.c * s.d) - p.d * (q.a * s.c - q.c * s.a) + p.c * (q.a * s.d - q.d * s.a);
        const double dr = p.a * (q.b * s.d - q.d * s.b) - p.b * (q.a * s.d - q.d * s.a) + p.d * (q.a * s.b - q.b * s.a);
        out->add(e, dx / det, dy / det, dr / det);
        return;
    }
    if (nlin != 2) return;
    // Two equations in three unknowns: the two unknowns of the largest
    // minor as straight functions of the third, v.
    const double m[2][3] = {{lins[0].a, lins[0].b, lins[0].c}, {lins[1].a, lins[1].b, lins[1].c}};
    int free_var = -1;
    double best = 0;
    for (int f = 0; f < 3; ++f) {
        const int i = f == 0 ? 1 : 0, j = f == 2 ? 1 : 2;
        const double det = m[0][i] * m[1][j] - m[0][j] * m[1][i];
        if (std::fabs(det) > best) {
            best = std::fabs(det);
            free_var = f;
        }
    }
    if (free_var < 0 || best < 1e-12) return;
    const int i = free_var == 0 ? 1 : 0, j = free_var == 2 ? 1 : 2;
    const double det = m[0][i] * m[1][j] - m[0][j] * m[1][i];
    // The unknowns at v: solve m[.][i] u_i + m[.][j] u_j = d - m[.][f] v.
    auto at = [&](double v, double u[3]) {
        const double r0 = lins[0].d - m[0][free_var] * v, r1 = lins[1].d - m[1][free_var] * v;
        u[free_var] = v;
        u[i] = (r0 * m[1][j] - r1 * m[0][j]) / det;
        u[j] = (m[0][i] * r1 - m[1][i] * r0) / det;
    };
    // The quadratic is a polynomial of degree two in v: from three values.
    double u[3];
    at(0, u);
    const double f0 = quad_value(*quad, qs, u[0], u[1], u[2]);
    at(1, u);
    const double f1 = quad_value(*quad, qs, u[0], u[1], u[2]);
    at(-1, u);
    const double fm = quad_value(*quad, qs, u[0], u[1], u[2]);
    const double qa = (f1 + fm) / 2 - f0, qb = (f1 - fm) / 2, qc = f0;
    double roots[2];
    int nroots = 0;
    const double scale = std::fabs(qa) + std::fabs(qb) + std::fabs(qc);
    if (std::fabs(qa) <= 1e-12 * scale) {
        if (std::fabs(qb) > 1e-12 * scale) {
            roots[0] = -qc / qb;
            nroots = 1;
        }
    } else {
        double disc = qb * qb - 4 * qa * qc;
        if (disc < 0 && disc > -1e-12 * (qb * qb + std::fabs(4 * qa * qc))) disc = 0;
        if (disc >= 0) {
            const double sq = std::sqrt(disc);
            roots[0] = (-qb + sq) / (2 * qa);
            roots[1] = (-qb - sq) / (2 * qa);
            nroots = 2;
        }
    }
    for (int k = 0; k < nroots; ++k) {
        at(roots[k], u);
        polish(lins, *quad, qs, u);
        out->add(e, u[0], u[1], u[2]);
    }
}

// True when p lies on the line element l within 1e-6.
bool on_line(const TanElem& l, DPT p) { return std::fabs(l.nx * p.x + l.ny * p.y + l.c) <= 1e-6; }

// The circles touching the line a at its point p and touching the line m:
// centres on the normal of a through p, p + t n, with |t| the radius and
// the distance to m.  Two where m crosses a away from p, one where m is
// parallel to a, none where p lies on m.
void touch_at_point(const TanElem& a, DPT p, const TanElem& m, Candidates* out) {
    // The point takes the place of the line on a, which may lie up to 1e-6
    // off it: the candidates are checked against the point.
    TanElem e[3] = {TanElem{}, a, m};
    e[0].cx = p.x;
    e[0].cy = p.y;
    const double dm = m.nx * p.x + m.ny * p.y + m.c;  // signed distance of p from m
    const double along = m.nx * a.nx + m.ny * a.ny;
    for (double s : {1.0, -1.0}) {
        const double den = along - s;
        if (std::fabs(den) < 1e-12) continue;
        const double t = -dm / den;
        out->add(e, p.x + t * a.nx, p.y + t * a.ny, std::fabs(t));
    }
}

// Three lines that the general solution cannot take: two of them on one and
// the same line, or all three parallel.  Two lines on one line count as one
// touching point where their segments share an end (within 1e-6), the
// circles then touch that line there and touch the third line; segments
// that do not meet give none, as do three lines on one line and three
// parallel lines of which no two meet so.  False when the general solution
// applies.
bool special_three_lines(const HIT_PRIM* l, const TanElem* e, Candidates* out) {
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            if (!on_line(e[a], l[b].sp) || !on_line(e[a], l[b].ep) || !on_line(e[b], l[a].sp) ||
                !on_line(e[b], l[a].ep))
                continue;
            const int k = 3 - a - b;
            if (on_line(e[a], l[k].sp) && on_line(e[a], l[k].ep)) return true;
            for (DPT pa : {l[a].sp, l[a].ep})
                for (DPT pb : {l[b].sp, l[b].ep})
                    if (pt_dist(pa, pb) <= 1e-6) {
                        touch_at_point(e[a], pa, e[k], out);
                        return true;
                    }
            return true;
        }
    auto parallel = [](const TanElem& p, const TanElem& q) { return std::fabs(p.nx * q.ny - p.ny * q.nx) < 1e-8; };
    return parallel(e[0], e[1]) && parallel(e[0], e[2]);
}

}  // namespace

int circle_tangent_3(const HIT_PRIM& e1, const HIT_PRIM& e2, const HIT_PRIM& e3, double* x, double* y, double* r) {
    TanElem e[3];
    if (!tan_elem(e1, &e[0]) || !tan_elem(e2, &e[1]) || !tan_elem(e3, &e[2])) return 0;
    Candidates out{x, y, r};
    if (e[0].line && e[1].line && e[2].line) {
        const HIT_PRIM l[3] = {e1, e2, e3};
        if (special_three_lines(l, e, &out)) return out.n;
    }
    // Every choice of sides: the outside or inside of each circle, the side
    // of each line.
    for (int s0 = 0; s0 < e[0].sides; ++s0)
        for (int s1 = 0; s1 < e[1].sides; ++s1)
            for (int s2 = 0; s2 < e[2].sides; ++s2) {
                const double sign[3] = {s0 ? -1.0 : 1.0, s1 ? -1.0 : 1.0, s2 ? -1.0 : 1.0};
                Lin lins[3];
                int nlin = 0;
                int first_quad = -1;
                for (int k = 0; k < 3; ++k) {
                    if (e[k].line) {
                        lins[nlin++] = Lin{e[k].nx, e[k].ny, -sign[k], -e[k].c};
                    } else if (first_quad < 0) {
                        first_quad = k;
                    } else {
                        // This quadratic less the first one is linear.
                        const TanElem& p = e[first_quad];
                        const TanElem& q = e[k];
                        const double sp = sign[first_quad] * p.big_r, sq = sign[k] * q.big_r;
                        const double kp = p.cx * p.cx + p.cy * p.cy - sp * sp;
                        const double kq = q.cx * q.cx + q.cy * q.cy - sq * sq;
                        lins[nlin++] = Lin{-2 * (q.cx - p.cx), -2 * (q.cy - p.cy), -2 * (sq - sp), kp - kq};
                    }
                }
                solve_choice(e, lins, nlin, first_quad < 0 ? nullptr : &e[first_quad],
                             first_quad < 0 ? 0.0 : sign[first_quad], &out);
            }
    return out.n;
}

double dist_pt_circle(DPT p, double cx, double cy, double radius) {
    return std::fabs(std::hypot(p.x - cx, p.y - cy) - radius);
}
