#include "plugins/pavlo/dxf_xform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_reader.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

double dist(IPT a, IPT b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Whether a length a placement gave differs from the one before by more
// than the rounding of either.
bool changed(double now, double before) {
    return std::fabs(now - before) > 1e-12 * std::max(std::fabs(now), std::fabs(before));
}

// The ellipse a map that keeps its axes at right angles makes of it (an
// even scale, turned or mirrored, or a stretch along its own axes): the
// centre and the major axis carried as the point and the vector they are,
// the ratio from the image of the minor axis.  A map that turns the drawing
// over puts the image of the minor axis to the right of the major axis, so
// the curve runs the other way: parameter t of the ellipse is -t of its
// image, and an arc from t0 to t1 becomes the arc from -t1 to -t0.
void place_ellipse(const DxfXform& m, IMPORT_ELLIPSE* e) {
    const IPT o = xform_apply(m, e->cp);
    const IPT ma = xform_apply(m, IPT{e->cp.x + e->major.x, e->cp.y + e->major.y});
    const IPT mi = xform_apply(m, IPT{e->cp.x - e->ratio * e->major.y, e->cp.y + e->ratio * e->major.x});
    const IPT major{ma.x - o.x, ma.y - o.y}, minor{mi.x - o.x, mi.y - o.y};
    const double la = std::hypot(major.x, major.y);
    e->cp = o;
    e->major = major;
    e->ratio = la > 0 ? std::hypot(minor.x, minor.y) / la : 0;
    if (major.x * minor.y - major.y * minor.x < 0) {
        double sweep = e->end - e->start;
        while (sweep <= 0) sweep += kTwoPi;
        const double start = std::fmod(kTwoPi - std::fmod(e->end, kTwoPi), kTwoPi);
        e->start = start;
        e->end = start + std::min(sweep, kTwoPi);
        if (e->end > kTwoPi + 1e-12) e->end -= kTwoPi;
    }
}

int swap_kind(int kind, bool mirror) {
    if (!mirror) return kind;
    return kind == IK_ARC_CW ? IK_ARC_CCW : kind == IK_ARC_CCW ? IK_ARC_CW : kind;
}

// Intersection of the lines p + s u and q + t v; false when parallel.
bool cross_lines(IPT p, IPT u, IPT q, IPT v, IPT* out) {
    double den = u.x * v.y - u.y * v.x;
    if (std::fabs(den) < 1e-14) return false;
    double s = ((q.x - p.x) * v.y - (q.y - p.y) * v.x) / den;
    *out = IPT{p.x + s * u.x, p.y + s * u.y};
    return true;
}

// The largest factor by which the map stretches a length (the larger
// singular value of its linear part).
double map_stretch(const DxfXform& m) {
    const double sum = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d, det = m.a * m.d - m.b * m.c;
    return std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
}

// How far the pieces an arc or a circle becomes under an uneven map may lie
// from the stretched curve, in drawing units: 0.002 mm, divided as the
// copies will be enlarged (by the divisor of the block they go into).
constexpr double kPieceTolMm = 0.002;
// Pieces keep no closer to their curve than this much of its size.
constexpr double kLeastRelativeTol = 1e-9;
constexpr int kMaxArcPieces = 4096;
constexpr int kMaxQuarterPieces = 256;

double piece_tolerance() {
    const DxfState& s = dxf();
    double t = kPieceTolMm;
    if (s.unit_mm > 0 && std::isfinite(s.unit_mm)) t /= s.unit_mm;
    if (s.piece_divisor > 0 && std::isfinite(s.piece_divisor)) t /= s.piece_divisor;
    return t;
}

// The pieces an arc of `sweep` radians needs so that each quadratic piece,
// bulging off its circle of radius r by r (1 - cos h)^2 / (2 cos h) at its
// middle (h half its angle), keeps within tol: at most kMaxArcPieces.
int arc_pieces_within(double sweep, double r, double tol) {
    if (!(r > 0) || !(tol > 0) || !std::isfinite(r)) return 1;
    // No finer than the rounding of the curve's own numbers allows.
    tol = std::max(tol, kLeastRelativeTol * r);
    auto bulge = [r](double h) {
        const double c = std::cos(h);
        return r * (1 - c) * (1 - c) / (2 * c);
    };
    double h = std::min(kPi / 4, std::pow(8 * tol / r, 0.25));
    while (h > 0 && bulge(h) > tol) h *= 0.95;
    if (!(h > 0)) return kMaxArcPieces;
    const double n = std::ceil(std::fabs(sweep) / (2 * h));
    return n >= kMaxArcPieces ? kMaxArcPieces : std::max(1, static_cast<int>(n));
}

}  // namespace

IPT xform_apply(const DxfXform& m, IPT p) { return IPT{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }

void xform_decompose(const DxfXform& m, IPT* move, double* sx, double* sy, double* rot, double* slant) {
    *move = IPT{m.e, m.f};
    double th = std::atan2(m.b, m.a);
    if (std::fabs(th) <= 1e-10) th = 0;
    if (th < 0) th += kTwoPi;
    double c = std::cos(th), s = std::sin(th);
    double x = std::fabs(c) < 1e-10 ? m.b / s : m.a / c;
    double y = m.d * c - m.c * s;
    // The slant's shear term, taken from whichever of c and d the angle
    // leaves best conditioned (dividing by sin near 0 or 180 degrees would
    // spoil it).
    double h = std::fabs(c) >= std::fabs(s) ? (m.c + y * s) / c : (m.d - y * c) / s;
    double sl = std::fabs(y) > 1e-300 ? std::atan(h / y) : 0;
    if (std::fabs(sl) <= 1e-10) sl = 0;
    if (y < -1e-10) {
        x = -x;
        y = -y;
        th += kPi;
        if (th >= kTwoPi) th -= kTwoPi;
    }
    *sx = x;
    *sy = y;
    *rot = th;
    *slant = sl;
}

int arc_to_curves(IMPORT_PLINE* p, int kind, IPT s, IPT e, IPT o, const DxfXform& m, bool append) {
    double r = dist(s, o);
    double ex = e.x - o.x, ey = e.y - o.y;
    // An arc without a radius, or whose end has no direction from its
    // centre, has no pieces.  Judged against the radius: an arc drawn a
    // millionth of a unit large in a block that references enlarge a
    // million times is a millimetre where it lands.
    if (!(r > 0) || !std::isfinite(r) || !(std::hypot(ex, ey) >= 1e-6 * r)) return 0;
    if (!p) return -1;
    double a0 = std::atan2(s.y - o.y, s.x - o.x);
    double a1 = std::atan2(ey, ex);
    if (kind == IK_ARC_CW) {
        if (a1 >= a0) a0 += kTwoPi;
    } else if (a0 >= a1) {
        a1 += kTwoPi;
    }
    int n = 1 + static_cast<int>(std::fabs(a1 - a0) * 1.432394487827058);
    // Pieces of at most 40 degrees, and as many more as keep the stretched
    // pieces within the drawing's tolerance of the stretched arc: a large
    // arc, or one in a block that is enlarged, bulges off it by far more.
    n = std::max(n, arc_pieces_within(a1 - a0, r * map_stretch(m), piece_tolerance()));
    double step = (a1 - a0) / n;
    if (append) {
        if (p->segs.no == 0) p->sp = p->ep = xform_apply(m, s);
        if (std::fabs(s.x - e.x) <= 1e-6 && std::fabs(s.y - e.y) <= 1e-6) p->flags |= INF_CLOSED;
    }
    double k = r / std::cos(step / 2);
    for (int i = 0; i < n; ++i) {
        double t0 = a0 + i * step, t1 = (i + 1 == n) ? a1 : t0 + step;
        double mid = (t0 + t1) / 2;
        IPT q = (i + 1 == n) ? e : IPT{o.x + r * std::cos(t1), o.y + r * std::sin(t1)};
        IPT ctrl{o.x + k * std::cos(mid), o.y + k * std::sin(mid)};
        if (!pline_add_bezier3(p, xform_apply(m, q), xform_apply(m, ctrl))) {
            pline_free_segments(p);
            return -1;
        }
    }
    return n;
}

int circle_to_curves(IMPORT_PLINE* p, IPT c, double r, const DxfXform& m) {
    if (!p) return -1;
    pline_reset(p);
    if (!(r > 0) || !std::isfinite(r)) return 0;
    auto place = [&](IPT u) { return xform_apply(m, IPT{c.x + r * u.x, c.y + r * u.y}); };
    p->sp = p->ep = place(IPT{1, 0});
    // Four quarters with their controls at 0.552 of the radius lie within
    // 2.2e-4 radii of the circle; a quarter in k pieces with the controls
    // of their angle within 2.8e-4 / k^6 radii.  A circle stretched so far
    // that four miss the drawing's tolerance gets as many more as meet it.
    const double stretched = r * map_stretch(m), tol = std::max(piece_tolerance(), kLeastRelativeTol * stretched);
    int per = 1;
    while (per < kMaxQuarterPieces && stretched * 2.8e-4 / std::pow(per, 6) > tol) ++per;
    const int n = 4 * per;
    const double step = kTwoPi / n;
    const double k = per == 1 ? 0.552 : 4.0 / 3 * std::tan(step / 4);
    for (int i = 0; i < n; ++i) {
        const double t0 = i * step, t1 = i + 1 == n ? kTwoPi : (i + 1) * step;
        // The quarter points exactly on the axes.
        auto on = [](double t) {
            const int q = static_cast<int>(std::lround(t / (kPi / 2)));
            if (std::fabs(t - q * (kPi / 2)) < 1e-12) {
                static const IPT axes[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
                return axes[q & 3];
            }
            return IPT{std::cos(t), std::sin(t)};
        };
        const IPT u0 = on(t0), u1 = on(t1);
        const IPT c1{u0.x - k * u0.y, u0.y + k * u0.x}, c2{u1.x + k * u1.y, u1.y - k * u1.x};
        IMPORT_NODE* g = pline_add_bezier4(p, place(u1), place(c1), place(c2));
        if (!g) {
            pline_free_segments(p);
            return -1;
        }
        g->flags = (g->flags & ~INF_CUBIC_MARKS) | 2;
    }
    p->flags |= INF_CLOSED;
    return 1;
}

IMPORT_PLINE* ellipse_to_arcs(IMPORT_EHEAD* list, IPT centre, double a, double b, double rot, int* status) {
    if (status) *status = 0;
    if (a < b) {
        std::swap(a, b);
        rot += kPi / 2;
    }
    IMPORT_PLINE* p = import_new_pline_at(nullptr, IPT{a, 0});
    if (!p) {
        if (status) *status = 1;
        return nullptr;
    }
    const double deg[9] = {0, 30, 90, 150, 180, 210, 270, 330, 360};
    auto fail = [&](int st) -> IMPORT_PLINE* {
        import_free_node(p);
        if (status) *status = st;
        return nullptr;
    };
    for (int i = 0; i < 8; ++i) {
        double t0 = deg[i] * kPi / 180, t1 = deg[i + 1] * kPi / 180;
        IPT P{a * std::cos(t0), b * std::sin(t0)}, Q{a * std::cos(t1), b * std::sin(t1)};
        if (i == 7) Q = IPT{a, 0};
        IPT tp{-a * std::sin(t0), b * std::cos(t0)}, tq{-a * std::sin(t1), b * std::cos(t1)};
        // A chord no longer than the rounding of the axis: no ellipse to
        // make (measured against its size, as the ellipse may lie in a
        // block that references enlarge).
        double chord = dist(P, Q);
        if (!(chord >= 1e-10 * a)) return fail(10);
        IPT K, J, c1, c2;
        IPT perp{-(Q.y - P.y), Q.x - P.x};  // normal to the chord
        if (!cross_lines(P, tp, Q, tq, &K)) {
            J = c1 = c2 = IPT{(P.x + Q.x) / 2, (P.y + Q.y) / 2};
        } else {
            double wp = dist(K, Q), wk = chord, wq = dist(P, K), sum = wp + wk + wq;
            J = IPT{(wp * P.x + wk * K.x + wq * Q.x) / sum, (wp * P.y + wk * K.y + wq * Q.y) / sum};
            if (!cross_lines(P, IPT{-tp.y, tp.x}, J, perp, &c1) || !cross_lines(Q, IPT{-tq.y, tq.x}, J, perp, &c2))
                return fail(10);
        }
        double turn = tp.x * tq.y - tp.y * tq.x;
        int kind = turn >= 0 ? IK_ARC_CCW : IK_ARC_CW;
        if (!pline_add_arc(p, kind, J, c1) || !pline_add_arc(p, kind, Q, c2)) return fail(10);
    }
    if (list) ehead_append(list, p);
    transform_pline_inplace(p, make_place_xform(centre, 1, 1, 0, rot), false);
    p->flags |= INF_CLOSED;
    return p;
}

void transform_node_inplace(IMPORT_NODE* n, const DxfXform& m, bool mirror) {
    switch (n->kind) {
    case IK_LINE: {
        auto* l = static_cast<IMPORT_LINE*>(n);
        l->sp = xform_apply(m, l->sp);
        l->ep = xform_apply(m, l->ep);
        break;
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        auto* a = static_cast<IMPORT_ARC*>(n);
        a->sp = xform_apply(m, a->sp);
        a->ep = xform_apply(m, a->ep);
        a->cp = xform_apply(m, a->cp);
        a->kind = static_cast<uint8_t>(swap_kind(a->kind, mirror));
        break;
    }
    case IK_CIRCLE: {
        auto* c = static_cast<IMPORT_CIRCLE*>(n);
        c->cp = xform_apply(m, c->cp);
        // The radius by the map's own stretch of it, not as the distance
        // between two placed points: far from the origin that difference
        // of large numbers loses the digits of a small circle.
        double r = std::hypot(m.a * c->rad, m.b * c->rad);
        // Kept where the placement leaves it (to its rounding), measured
        // against the radius itself: a circle of a micrometre in a block
        // enlarged a hundred thousand times changes by less than any fixed
        // number of the file's units and kept its size.
        if (changed(r, c->rad)) c->rad = r;
        break;
    }
    case IK_POINT: {
        auto* p = static_cast<IMPORT_POINT*>(n);
        p->pt = xform_apply(m, p->pt);
        break;
    }
    case IK_BEZIER3: {
        auto* q = static_cast<IMPORT_BEZIER3*>(n);
        q->sp = xform_apply(m, q->sp);
        q->ep = xform_apply(m, q->ep);
        q->cp = xform_apply(m, q->cp);
        break;
    }
    case IK_BEZIER4: {
        auto* c = static_cast<IMPORT_BEZIER4*>(n);
        c->sp = xform_apply(m, c->sp);
        c->ep = xform_apply(m, c->ep);
        c->c1 = xform_apply(m, c->c1);
        c->c2 = xform_apply(m, c->c2);
        break;
    }
    case IK_ELLIPSE: place_ellipse(m, static_cast<IMPORT_ELLIPSE*>(n)); break;
    case IK_PLINE: transform_pline_inplace(static_cast<IMPORT_PLINE*>(n), m, mirror); break;
    case IK_INSERT: {
        auto* in = static_cast<IMPORT_INSERT*>(n);
        in->pt = xform_apply(m, in->pt);
        break;
    }
    case IK_TEXT: {
        auto* t = static_cast<IMPORT_TEXT*>(n);
        IPT mv;
        double sx, sy, rot, slant;
        xform_decompose(m, &mv, &sx, &sy, &rot, &slant);
        t->align1 = xform_apply(m, t->align1);
        t->align2 = xform_apply(m, t->align2);
        t->height *= sy;
        if (std::fabs(sy) > 1e-12) t->wfactor *= sx / sy;
        // The text turns and leans with the map.
        t->rot = std::fmod(t->rot + rot, kTwoPi);
        t->oblique += slant;
        break;
    }
    case IK_MTEXT: {
        auto* t = static_cast<IMPORT_MTEXT*>(n);
        IPT mv;
        double sx, sy, rot, slant;
        xform_decompose(m, &mv, &sx, &sy, &rot, &slant);
        t->pt = xform_apply(m, t->pt);
        t->height *= sy;
        t->rot = std::fmod(t->rot + rot, kTwoPi);
        t->oblique += slant;
        break;
    }
    default:
        break;
    }
}

void transform_pline_inplace(IMPORT_PLINE* p, const DxfXform& m, bool mirror) {
    p->sp = xform_apply(m, p->sp);
    p->ep = xform_apply(m, p->ep);
    IMPORT_NODE* g = p->segs.first;
    for (int i = 0; g && i < p->segs.no; ++i, g = g->next) transform_node_inplace(g, m, mirror);
}

IMPORT_PLINE* transform_pline(IMPORT_EHEAD* target, const IMPORT_PLINE* src, const DxfXform& m, bool mirror,
                              bool distort) {
    IMPORT_PLINE* p = import_new_pline_at(nullptr, xform_apply(m, src->sp));
    if (!p) return nullptr;
    import_copy_attribs_flags(p, src);
    p->flags &= ~INF_CLOSED;
    p->fill = src->fill;
    const IMPORT_NODE* g = src->segs.first;
    for (int i = 0; g && i < src->segs.no; ++i, g = g->next) {
        IMPORT_NODE* made = nullptr;
        switch (g->kind) {
        case IK_LINE: made = pline_add_line(p, xform_apply(m, static_cast<const IMPORT_LINE*>(g)->ep)); break;
        case IK_ARC_CW:
        case IK_ARC_CCW: {
            const auto* a = static_cast<const IMPORT_ARC*>(g);
            if (distort) {
                IMPORT_PLINE* pieces = import_new_pline_at(nullptr, IPT{0, 0});
                if (!pieces) goto done;
                int r = arc_to_curves(pieces, g->kind, a->sp, a->ep, a->cp, m, true);
                if (r > 0) pline_join(p, pieces);
                import_free_node(pieces);
                if (r < 0) goto done;
                continue;
            }
            made = pline_add_arc(p, swap_kind(g->kind, mirror), xform_apply(m, a->ep), xform_apply(m, a->cp));
            break;
        }
        case IK_BEZIER3: {
            const auto* q = static_cast<const IMPORT_BEZIER3*>(g);
            made = pline_add_bezier3(p, xform_apply(m, q->ep), xform_apply(m, q->cp));
            break;
        }
        case IK_BEZIER4: {
            const auto* c = static_cast<const IMPORT_BEZIER4*>(g);
            made = pline_add_bezier4(p, xform_apply(m, c->ep), xform_apply(m, c->c1), xform_apply(m, c->c2));
            if (made) made->flags = (made->flags & ~INF_CUBIC_MARKS) | (g->flags & INF_CUBIC_MARKS);
            break;
        }
        default:
            continue;
        }
        if (!made) {
            import_free_node(p);
            return nullptr;
        }
    }
done:
    p->flags = (p->flags & ~INF_CLOSED) | (src->flags & INF_CLOSED);
    if (target) ehead_append(target, p);
    return p;
}

int transform_node(const IMPORT_NODE* n, const DxfXform& m, bool mirror, bool distort, IMPORT_EHEAD* target) {
    switch (n->kind) {
    case IK_LINE: {
        auto* l = static_cast<const IMPORT_LINE*>(n);
        return import_new_line(target, xform_apply(m, l->sp), xform_apply(m, l->ep)) ? 0 : -1;
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        auto* a = static_cast<const IMPORT_ARC*>(n);
        if (distort) {
            IMPORT_PLINE* p = import_new_pline_at(nullptr, IPT{0, 0});
            if (!p) return -1;
            if (arc_to_curves(p, n->kind, a->sp, a->ep, a->cp, m, true) < 0) {
                import_free_node(p);
                return -1;
            }
            if (target) ehead_append(target, p);
            return 0;
        }
        return import_new_arc(target, swap_kind(n->kind, mirror), xform_apply(m, a->sp), xform_apply(m, a->ep),
                              xform_apply(m, a->cp))
                   ? 0
                   : -1;
    }
    case IK_CIRCLE: {
        auto* c = static_cast<const IMPORT_CIRCLE*>(n);
        if (distort) {
            IMPORT_PLINE* p = import_new_pline_at(nullptr, IPT{0, 0});
            if (!p) return -1;
            if (circle_to_curves(p, c->cp, c->rad, m) < 0) {
                import_free_node(p);
                return -1;
            }
            if (target) ehead_append(target, p);
            return 0;
        }
        IPT o = xform_apply(m, c->cp);
        return import_new_circle(target, o, std::hypot(m.a * c->rad, m.b * c->rad)) ? 0 : -1;
    }
    case IK_POINT:
        return import_new_point(target, xform_apply(m, static_cast<const IMPORT_POINT*>(n)->pt)) ? 0 : -1;
    case IK_BEZIER3: {
        auto* q = static_cast<const IMPORT_BEZIER3*>(n);
        return import_new_bezier3(target, xform_apply(m, q->sp), xform_apply(m, q->ep), xform_apply(m, q->cp)) ? 0
                                                                                                               : -1;
    }
    case IK_BEZIER4: {
        auto* c = static_cast<const IMPORT_BEZIER4*>(n);
        return import_new_bezier4(target, xform_apply(m, c->sp), xform_apply(m, c->ep), xform_apply(m, c->c1),
                                  xform_apply(m, c->c2))
                   ? 0
                   : -1;
    }
    case IK_ELLIPSE: {
        auto* e = static_cast<const IMPORT_ELLIPSE*>(n);
        double mx = e->major.x, my = e->major.y;
        bool axis = (std::fabs(mx) >= 1e-6 && std::fabs(my) < 1e-8) || (std::fabs(mx) < 1e-8 && std::fabs(my) >= 1e-6);
        if (!distort || axis) {
            // An arc stays the arc it is (it came in whole).
            IMPORT_ELLIPSE placed = *e;
            place_ellipse(m, &placed);
            return import_new_ellipse(target, placed.cp, placed.major, placed.ratio, placed.start, placed.end) ? 0
                                                                                                                : -1;
        }
        double len = std::hypot(mx, my);
        int st = 0;
        IMPORT_PLINE* tmp = ellipse_to_arcs(nullptr, e->cp, len, e->ratio * len, std::atan2(my, mx), &st);
        if (!tmp) return -1;
        IMPORT_PLINE* p = transform_pline(target, tmp, m, mirror, true);
        import_free_node(tmp);
        return p ? 0 : -1;
    }
    case IK_PLINE: {
        auto* src = static_cast<const IMPORT_PLINE*>(n);
        IMPORT_PLINE* p;
        if (distort) {
            p = transform_pline(target, src, m, mirror, true);
        } else {
            p = static_cast<IMPORT_PLINE*>(import_copy_node(target, src));
            if (p) transform_pline_inplace(p, m, mirror);
        }
        if (!p) return -1;
        stamp_attribs(p);
        p->fill = get_cur_fill();
        return 0;
    }
    case IK_TEXT:
    case IK_MTEXT: {
        IMPORT_NODE* c = import_copy_node(target, n);
        if (!c) return -1;
        stamp_attribs(c);
        transform_node_inplace(c, m, mirror);
        return 0;
    }
    default:
        return 0;
    }
}

int transform_list(const IMPORT_EHEAD* source, const DxfXform& m, bool mirror, bool distort, IMPORT_EHEAD* target,
                   bool inherit) {
    if (!source) return 0;
    const IMPORT_NODE* n = source->first;
    for (int i = 0; n && i < source->no; ++i, n = n->next) {
        const IMPORT_LAYER* r = layer_at(n->layer);
        if (r && r->state == 0) continue;
        if (inherit) push_attribs_inherit(n);
        int res = transform_node(n, m, mirror, distort, target);
        if (inherit) pop_attribs();
        if (res) return res;
    }
    return 0;
}
