#include "commands/tancentres.h"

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
