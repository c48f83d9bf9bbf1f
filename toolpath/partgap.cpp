// The exact distances between pieces of outline.
#include "toolpath/partgap.h"

#include <cfloat>
#include <limits>

namespace partgap {

namespace {

double norm2pi(double a) {
    a = std::fmod(a, GEOM_2PI);
    return a < 0 ? a + GEOM_2PI : a;
}

DPT unit_from(DPT c, DPT p) {
    const double dx = p.x - c.x, dy = p.y - c.y, l = std::sqrt(dx * dx + dy * dy);
    return l > 0 ? DPT{dx / l, dy / l} : DPT{0, 0};
}

double dist2(DPT a, DPT b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Whether a point whose squared distance from a circle's centre is dc2
// lies within need of the circle of radius r: |dc - r| < need.
bool near_circle(double dc2, double r, double need) {
    const double hi = r + need, lo = r - need;
    return dc2 < hi * hi && !(lo >= 0 && dc2 <= lo * lo);
}

}  // namespace

Box arc_box(DPT c, double r, double a0, double sw) {
    // Its ends, and the circle's rightmost, top, leftmost and lowest points
    // where the angles pass them (or come within a hair of them); widened
    // by more than the rounding of a point worked out on the circle from
    // its angle or from its height, which for a point near the top or the
    // bottom of a large circle is some 3e-8 of the radius.
    Box b;
    b.add(c.x + r * std::cos(a0), c.y + r * std::sin(a0));
    b.add(c.x + r * std::cos(a0 + sw), c.y + r * std::sin(a0 + sw));
    const DPT extreme[4] = {{c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}, {c.x, c.y - r}};
    for (int k = 0; k < 4; ++k) {
        const double t = k * GEOM_PI / 2, tol = 1e-9;
        const double a = t + GEOM_2PI * std::ceil((a0 - tol - t) / GEOM_2PI);
        if (a <= a0 + sw + tol) b.add(extreme[k]);
    }
    b.widen(1e-7 * r + 1e-9 * (std::fabs(c.x) + std::fabs(c.y)));
    return b;
}

Part line_part(DPT a, DPT b) {
    Part p;
    p.sp = a;
    p.ep = b;
    p.box.add(a);
    p.box.add(b);
    p.box.widen();
    return p;
}

Part arc_part(int type, DPT sp, DPT ep, DPT c) {
    // The sweep from one angle between the directions of the ends, where
    // they lie clearly apart; the geometry's own reading of the two angles
    // where the ends nearly meet or the arc nearly vanishes, which decides
    // between a whole circle, a sliver and nothing alike everywhere.
    const double ux = sp.x - c.x, uy = sp.y - c.y, vx = ep.x - c.x, vy = ep.y - c.y;
    const double ccw = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    double sw;
    const double r = std::sqrt(ux * ux + uy * uy), re = std::sqrt(vx * vx + vy * vy);
    if (std::fabs(ccw) > 1e-6 && r >= GEOM_TANGENT_EPS && std::fabs(vx) + std::fabs(vy) >= GEOM_SAME_PT_EPS) {
        sw = type == ET_ARC_CCW ? ccw : -ccw;
        if (sw < 0) sw += GEOM_2PI;
    } else {
        sw = arc_sweep(type, sp, ep, c);
    }
    if (!(sw > 0)) {
        // Ends that meet: the whole circle, run in the arc's direction.
        if (!(pt_dist(sp, c) > 1e-12 && pt_dist(sp, ep) <= 1e-12)) return line_part(sp, ep);
        sw = GEOM_2PI;
    }
    Part p;
    p.type = type;
    p.sp = sp;
    p.ep = ep;
    p.c = c;
    p.r = r;
    p.a0 = std::numeric_limits<double>::quiet_NaN();
    p.sweep = type == ET_ARC_CCW ? sw : -sw;
    p.us = r > 0 ? DPT{ux / r, uy / r} : DPT{0, 0};
    p.ue = re > 0 ? DPT{vx / re, vy / re} : DPT{0, 0};
    // Its box: the ends (and the end's point on the circle, for an end
    // a rounding off it) and the circle's rightmost, top, leftmost and
    // lowest points where the sweep passes them or comes within a hair of
    // them, widened as arc_box widens.
    Box& b = p.box;
    b.add(sp);
    b.add(ep);
    b.add(c.x + p.r * p.ue.x, c.y + p.r * p.ue.y);
    const DPT from = type == ET_ARC_CCW ? p.us : p.ue, to = type == ET_ARC_CCW ? p.ue : p.us;
    // sweep_side for the four unit directions along the axes, where its
    // products are the ends' coordinates.
    auto passes = [&](double a, double bb) {
        if (sw >= GEOM_2PI - 1e-9) return true;
        const bool a_in = a > 1e-9, a_out = a < -1e-9, b_in = bb > 1e-9, b_out = bb < -1e-9;
        if (sw <= GEOM_PI) return !(a_out || b_out) || (a_in && b_in);
        return !(a_out && b_out) || a_in || b_in;
    };
    if (passes(-from.y, to.y)) b.add(c.x + p.r, c.y);
    if (passes(from.x, -to.x)) b.add(c.x, c.y + p.r);
    if (passes(from.y, -to.y)) b.add(c.x - p.r, c.y);
    if (passes(-from.x, to.x)) b.add(c.x, c.y - p.r);
    b.widen(1e-7 * p.r + 1e-9 * (std::fabs(c.x) + std::fabs(c.y)));
    return p;
}

double start_angle(const Part& m) {
    return std::isnan(m.a0) ? std::atan2(m.sp.y - m.c.y, m.sp.x - m.c.x) : m.a0;
}

Part circle_part(DPT c, double r) {
    Part p;
    p.type = ET_CIRCLE;
    p.sp = p.ep = DPT{c.x + r, c.y};
    p.c = c;
    p.r = r;
    p.sweep = GEOM_2PI;
    p.us = p.ue = DPT{1, 0};
    p.box.add(c.x - r, c.y - r);
    p.box.add(c.x + r, c.y + r);
    p.box.widen();
    return p;
}

Part sub_arc(const Part& m, DPT sp, DPT ep, double a0, double sweep) {
    Part p;
    p.type = m.type;
    p.sp = sp;
    p.ep = ep;
    p.c = m.c;
    p.r = m.r;
    p.a0 = a0;
    p.sweep = sweep;
    p.us = unit_from(m.c, sp);
    p.ue = unit_from(m.c, ep);
    p.box = arc_box(m.c, m.r, sweep > 0 ? a0 : a0 + sweep, std::fabs(sweep));
    return p;
}

namespace {

// on_part, read inline by the distance tests.
[[gnu::always_inline]] inline bool within(const Part& m, DPT q) {
    if (m.type == ET_CIRCLE) return true;
    const double sw = std::fabs(m.sweep);
    if (sw + 1e-12 >= GEOM_2PI - 1e-12) return true;
    // Only a direction near an end has its angle worked out.
    const DPT v{q.x - m.c.x, q.y - m.c.y};
    const int side = m.sweep > 0 ? sweep_side(m.us, m.ue, sw, v) : sweep_side(m.ue, m.us, sw, v);
    if (side != 0) return side > 0;
    const double ang = std::atan2(v.y, v.x);
    const double a0 = start_angle(m);
    const double t = m.sweep > 0 ? norm2pi(ang - a0) : norm2pi(a0 - ang);
    return t <= sw + 1e-12 || t >= GEOM_2PI - 1e-12;
}

}  // namespace


bool on_part(const Part& m, DPT q) { return within(m, q); }

double point_gap(const Part& m, DPT q) {
    if (m.type == ET_LINE) {
        const double dx = m.ep.x - m.sp.x, dy = m.ep.y - m.sp.y, ll = dx * dx + dy * dy;
        double t = ll > 0 ? ((q.x - m.sp.x) * dx + (q.y - m.sp.y) * dy) / ll : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = q.x - (m.sp.x + t * dx), ey = q.y - (m.sp.y + t * dy);
        return std::sqrt(ex * ex + ey * ey);
    }
    const double dc = pt_dist(q, m.c);
    if (m.type == ET_CIRCLE || (dc > 1e-300 && within(m, q))) return std::fabs(dc - m.r);
    return std::min(pt_dist(q, m.sp), pt_dist(q, m.ep));
}

namespace {

// Whether two lines cross at a point inside both: each one's ends lie
// clearly on either side of the other's line.  An end on the other's line
// (a touch, or lines running along one line) is no crossing here: the ends'
// own distances measure it, where the signs of products of rounding would
// have read two lines running on along one line, apart, as crossing.
bool lines_cross(const Part& a, const Part& b) {
    auto side = [](DPT p, DPT q, DPT r, int* sign) {
        const double ux = q.x - p.x, uy = q.y - p.y, vx = r.x - p.x, vy = r.y - p.y;
        const double s = ux * vy - uy * vx;
        // More than the rounding of the differences and the products.
        const double m = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(q.x), std::fabs(q.y), std::fabs(r.x),
                                   std::fabs(r.y), 1.0});
        const double e = 8 * DBL_EPSILON * m * (std::fabs(ux) + std::fabs(uy) + std::fabs(vx) + std::fabs(vy));
        *sign = s > e ? 1 : s < -e ? -1 : 0;
    };
    // Ends whose products show no opposite signs cannot be clearly on
    // either side: the careful reading is kept for the few that do.
    auto raw = [](DPT p, DPT q, DPT r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    if (!(raw(a.sp, a.ep, b.sp) * raw(a.sp, a.ep, b.ep) < 0) || !(raw(b.sp, b.ep, a.sp) * raw(b.sp, b.ep, a.ep) < 0))
        return false;
    int s1, s2, s3, s4;
    side(a.sp, a.ep, b.sp, &s1);
    side(a.sp, a.ep, b.ep, &s2);
    side(b.sp, b.ep, a.sp, &s3);
    side(b.sp, b.ep, a.ep, &s4);
    return s1 * s2 < 0 && s3 * s4 < 0;
}

}  // namespace

// The nearest pair of points of two parts lies at an end of one of them,
// on a common normal, or where they cross.
double part_gap(const Part& a, const Part& b) {
    double best = 1e300;
    if (a.type != ET_CIRCLE) best = std::min({best, point_gap(b, a.sp), point_gap(b, a.ep)});
    if (b.type != ET_CIRCLE) best = std::min({best, point_gap(a, b.sp), point_gap(a, b.ep)});
    const bool la = a.type == ET_LINE, lb = b.type == ET_LINE;
    if (la && lb) {
        if (lines_cross(a, b)) best = 0;
        return best;
    }
    if (la || lb) {
        const Part& l = la ? a : b;
        const Part& k = la ? b : a;
        const double len = pt_dist(l.sp, l.ep);
        if (!(len > 0)) return best;
        const DPT u{(l.ep.x - l.sp.x) / len, (l.ep.y - l.sp.y) / len};
        const double t = (k.c.x - l.sp.x) * u.x + (k.c.y - l.sp.y) * u.y;
        const DPT f{l.sp.x + t * u.x, l.sp.y + t * u.y};
        const double dc = pt_dist(f, k.c);
        if (t > 0 && t < len && dc > 1e-12) {
            const DPT q{k.c.x + (f.x - k.c.x) * k.r / dc, k.c.y + (f.y - k.c.y) * k.r / dc};
            if (within(k, q)) best = std::min(best, pt_dist(f, q));
        }
        if (dc < k.r) {
            const double h = std::sqrt(k.r * k.r - dc * dc);
            for (double s : {t - h, t + h})
                if (s >= 0 && s <= len && within(k, DPT{l.sp.x + s * u.x, l.sp.y + s * u.y})) best = 0;
        }
        return best;
    }
    const double dd = pt_dist(a.c, b.c);
    if (dd <= 1e-12) {
        // One centre: where the sweeps overlap the radii's difference (an
        // end of one lies on the other then, but circles have none).
        if (a.type == ET_CIRCLE && b.type == ET_CIRCLE) best = std::min(best, std::fabs(a.r - b.r));
        return best;
    }
    for (int w = 0; w < 2; ++w) {
        const Part& m = w ? b : a;
        const Part& o = w ? a : b;
        const DPT u{(o.c.x - m.c.x) / dd, (o.c.y - m.c.y) / dd};
        for (double sg : {1.0, -1.0}) {
            const DPT q{m.c.x + sg * m.r * u.x, m.c.y + sg * m.r * u.y};
            if (within(m, q)) best = std::min(best, point_gap(o, q));
        }
    }
    if (dd <= a.r + b.r && dd >= std::fabs(a.r - b.r)) {
        const double x = (dd * dd + a.r * a.r - b.r * b.r) / (2 * dd);
        const double h = std::sqrt(std::max(0.0, a.r * a.r - x * x));
        const double ux = (b.c.x - a.c.x) / dd, uy = (b.c.y - a.c.y) / dd;
        const DPT m{a.c.x + x * ux, a.c.y + x * uy};
        for (double sg : {1.0, -1.0}) {
            const DPT q{m.x - sg * h * uy, m.y + sg * h * ux};
            if (within(a, q) && within(b, q)) best = 0;
        }
    }
    return best;
}

namespace {

// Whether point_gap(m, q) < need, on squared distances: no point of an
// arc's circle lies nearer q than |dc - r|, and its end off the circle by
// a rounding is measured alone.
bool point_below(const Part& m, DPT q, double need) {
    const double n2 = need * need;
    if (m.type == ET_LINE) {
        // Beyond an end the end's distance; alongside, the distance from
        // the line, |w x d| / |d|, without a division.
        const double dx = m.ep.x - m.sp.x, dy = m.ep.y - m.sp.y, ll = dx * dx + dy * dy;
        const double wx = q.x - m.sp.x, wy = q.y - m.sp.y, along = wx * dx + wy * dy;
        if (!(along > 0) || !(ll > 0)) return wx * wx + wy * wy < n2;
        if (along >= ll) return dist2(q, m.ep) < n2;
        const double cr = wx * dy - wy * dx;
        return cr * cr < n2 * ll;
    }
    const double vx = q.x - m.c.x, vy = q.y - m.c.y, dc2 = vx * vx + vy * vy;
    if (!near_circle(dc2, m.r, need))
        return m.type != ET_CIRCLE && dist2(q, m.ep) < n2 && point_gap(m, q) < need;
    if (m.type == ET_CIRCLE || (dc2 > 0 && within(m, q))) return true;
    return std::min(dist2(q, m.sp), dist2(q, m.ep)) < n2;
}

}  // namespace

bool gap_below(const Part& a, const Part& b, double need) {
    if (!(need > 0)) return false;
    if (a.type != ET_CIRCLE && (point_below(b, a.sp, need) || point_below(b, a.ep, need))) return true;
    if (b.type != ET_CIRCLE && (point_below(a, b.sp, need) || point_below(a, b.ep, need))) return true;
    const bool la = a.type == ET_LINE, lb = b.type == ET_LINE;
    if (la && lb) {
        return lines_cross(a, b);
    }
    if (la || lb) {
        const Part& l = la ? a : b;
        const Part& k = la ? b : a;
        const double len = pt_dist(l.sp, l.ep);
        if (!(len > 0)) return false;
        const DPT u{(l.ep.x - l.sp.x) / len, (l.ep.y - l.sp.y) / len};
        const double t = (k.c.x - l.sp.x) * u.x + (k.c.y - l.sp.y) * u.y;
        const DPT f{l.sp.x + t * u.x, l.sp.y + t * u.y};
        const double dc = pt_dist(f, k.c);
        // The circle's point nearest the line lies |dc - r| from it (its
        // place is worked out only where that is within need, but for
        // more than a rounding).
        if (t > 0 && t < len && dc > 1e-12 &&
            std::fabs(dc - k.r) < need + 1e-9 * (1 + std::fabs(k.c.x) + std::fabs(k.c.y) + k.r)) {
            const DPT q{k.c.x + (f.x - k.c.x) * k.r / dc, k.c.y + (f.y - k.c.y) * k.r / dc};
            if (pt_dist(f, q) < need && within(k, q)) return true;
        }
        if (dc < k.r) {
            const double h = std::sqrt(k.r * k.r - dc * dc);
            for (double s : {t - h, t + h})
                if (s >= 0 && s <= len && within(k, DPT{l.sp.x + s * u.x, l.sp.y + s * u.y})) return true;
        }
        return false;
    }
    const double dd = pt_dist(a.c, b.c);
    if (dd <= 1e-12) return a.type == ET_CIRCLE && b.type == ET_CIRCLE && std::fabs(a.r - b.r) < need;
    for (int w = 0; w < 2; ++w) {
        const Part& m = w ? b : a;
        const Part& o = w ? a : b;
        const DPT u{(o.c.x - m.c.x) / dd, (o.c.y - m.c.y) / dd};
        for (double sg : {1.0, -1.0}) {
            const DPT q{m.c.x + sg * m.r * u.x, m.c.y + sg * m.r * u.y};
            // No point of o lies nearer q than its circle does.
            if (!near_circle(dist2(q, o.c), o.r, need) && (o.type == ET_CIRCLE || !(dist2(q, o.ep) < need * need)))
                continue;
            if (within(m, q) && point_below(o, q, need)) return true;
        }
    }
    if (dd <= a.r + b.r && dd >= std::fabs(a.r - b.r)) {
        const double x = (dd * dd + a.r * a.r - b.r * b.r) / (2 * dd);
        const double h = std::sqrt(std::max(0.0, a.r * a.r - x * x));
        const double ux = (b.c.x - a.c.x) / dd, uy = (b.c.y - a.c.y) / dd;
        const DPT m{a.c.x + x * ux, a.c.y + x * uy};
        for (double sg : {1.0, -1.0}) {
            const DPT q{m.x - sg * h * uy, m.y + sg * h * ux};
            if (within(a, q) && within(b, q)) return true;
        }
    }
    return false;
}

DPT part_point(const Part& m, double t) {
    if (t <= 0) return m.sp;
    if (t >= 1) return m.ep;
    if (m.type == ET_LINE) return DPT{m.sp.x + t * (m.ep.x - m.sp.x), m.sp.y + t * (m.ep.y - m.sp.y)};
    const double a = start_angle(m) + t * m.sweep;
    return DPT{m.c.x + m.r * std::cos(a), m.c.y + m.r * std::sin(a)};
}

Part part_piece(const Part& m, double t0, double t1) {
    const DPT a = part_point(m, t0), b = part_point(m, t1);
    const double sw = (t1 - t0) * m.sweep;
    if (m.type == ET_LINE || std::fabs(sw) < 1e-6 || m.r * std::fabs(sw) < 1e-5) return line_part(a, b);
    return sub_arc(m, a, b, start_angle(m) + t0 * m.sweep, sw);
}

double part_length(const Part& m) { return m.type == ET_LINE ? pt_dist(m.sp, m.ep) : m.r * std::fabs(m.sweep); }

namespace {

// Whether the circles (or the circle and the line) two parts lie on keep
// more than room apart: their parts do then.  Offsets of a wall lie on
// circles about the wall's own centres, so most are so shown apart.
bool circles_apart(const Part& a, const Part& b, double room) {
    const bool ra = a.type != ET_LINE, rb = b.type != ET_LINE;
    if (ra && rb) {
        const double d2 = dist2(a.c, b.c), out = a.r + b.r + room, in = std::fabs(a.r - b.r) - room;
        return d2 > out * out || (in > 0 && d2 < in * in);
    }
    if (!ra && !rb) return false;
    const Part& l = ra ? b : a;
    const Part& k = ra ? a : b;
    // The nearest and the farthest the line's points lie from the centre.
    const double dx = l.ep.x - l.sp.x, dy = l.ep.y - l.sp.y, ll = dx * dx + dy * dy;
    double t = ll > 0 ? ((k.c.x - l.sp.x) * dx + (k.c.y - l.sp.y) * dy) / ll : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = k.c.x - (l.sp.x + t * dx), ey = k.c.y - (l.sp.y + t * dy);
    const double near2 = ex * ex + ey * ey, far2 = std::max(dist2(k.c, l.sp), dist2(k.c, l.ep));
    const double out = k.r + room, in = k.r - room;
    return near2 > out * out || (in > 0 && far2 < in * in);
}

}  // namespace

WallGrid::WallGrid(std::vector<Part> parts) : parts_(std::move(parts)) {
    if (parts_.empty()) return;
    for (const Part& m : parts_) {
        ext_.add(m.box.x0, m.box.y0);
        ext_.add(m.box.x1, m.box.y1);
    }
    const double w = std::max(ext_.x1 - ext_.x0, 1e-9), h = std::max(ext_.y1 - ext_.y0, 1e-9);
    const double n = static_cast<double>(parts_.size());
    cell_ = std::max(std::sqrt(w * h / n), std::max(w, h) / 2048);
    inv_cell_ = 1 / cell_;
    nx_ = std::max(1, static_cast<int>(std::ceil(w / cell_)));
    ny_ = std::max(1, static_cast<int>(std::ceil(h / cell_)));
    start_.assign(static_cast<size_t>(nx_) * ny_ + 1, 0);
    auto each = [&](auto f) {
        for (size_t k = 0; k < parts_.size(); ++k) {
            int i0, j0, i1, j1;
            if (!span(parts_[k].box, 0, &i0, &j0, &i1, &j1)) continue;
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) f(static_cast<size_t>(j) * nx_ + i, static_cast<int>(k));
        }
    };
    each([&](size_t c, int) { ++start_[c + 1]; });
    for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
    items_.resize(static_cast<size_t>(start_.back()));
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    each([&](size_t c, int k) { items_[static_cast<size_t>(fill[c]++)] = k; });
    boxes_.reserve(parts_.size());
    for (const Part& m : parts_) boxes_.push_back(m.box);
    seen_.assign(parts_.size(), 0);
}

bool WallGrid::keeps(const Part& p, double need) const {
    if (parts_.empty()) return true;
    const double qx0 = p.box.x0 - need, qx1 = p.box.x1 + need, qy0 = p.box.y0 - need, qy1 = p.box.y1 + need;
    if (qx0 > ext_.x1 || qx1 < ext_.x0 || qy0 > ext_.y1 || qy1 < ext_.y0) return true;
    const int i0 = cell_at(qx0, ext_.x0, nx_), i1 = cell_at(qx1, ext_.x0, nx_);
    const int j0 = cell_at(qy0, ext_.y0, ny_), j1 = cell_at(qy1, ext_.y0, ny_);
    // A wall met in more than one cell is measured once.
    const bool one_cell = i0 == i1 && j0 == j1;
    if (!one_cell && ++tick_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0u);
        tick_ = 1;
    }
    // More than need by more than the rounding of the products below
    // (the distance of the line from the origin is no more than its
    // start's coordinates).
    const double room = need + 1e-9 * (1 + 2 * (std::fabs(p.sp.x) + std::fabs(p.sp.y)));
    // A line's box may be wide where the line is not (a long slanted
    // row): cells and walls whose boxes lie wholly more than need to one
    // side of its line are passed over.  Its unit normal is worked out
    // the first time a wall asks for it.
    const double lx = p.ep.x - p.sp.x, ly = p.ep.y - p.sp.y;
    const bool line = p.type == ET_LINE && (lx != 0 || ly != 0);
    double nx = 0, ny = 0, off = 0;
    int normal = 0;  // 0 not yet, 1 known, -1 none (a line too short for one)
    // An arc's or a circle's the same way: boxes wholly more than need
    // outside its circle, or inside it.
    const bool round = p.type != ET_LINE && p.r > 0;
    const double rmax = p.r + room, rmin = p.r - room;
    auto aside = [&](double x0, double y0, double x1, double y1) {
        if (round) {
            const double dx = std::max({x0 - p.c.x, 0.0, p.c.x - x1}), dy = std::max({y0 - p.c.y, 0.0, p.c.y - y1});
            if (dx * dx + dy * dy > rmax * rmax) return true;
            const double fx = std::max(std::fabs(x0 - p.c.x), std::fabs(x1 - p.c.x)),
                         fy = std::max(std::fabs(y0 - p.c.y), std::fabs(y1 - p.c.y));
            return rmin > 0 && fx * fx + fy * fy < rmin * rmin;
        }
        if (!line) return false;
        if (normal == 0) {
            const double ll = std::sqrt(lx * lx + ly * ly);
            normal = ll > 0 ? 1 : -1;
            if (normal > 0) {
                nx = -ly / ll;
                ny = lx / ll;
                off = nx * p.sp.x + ny * p.sp.y;
            }
        }
        if (normal < 0) return false;
        const double a = nx * x0 + ny * y0 - off, b = nx * x1 + ny * y0 - off, c = nx * x0 + ny * y1 - off,
                     d = nx * x1 + ny * y1 - off;
        return std::min({a, b, c, d}) > room || std::max({a, b, c, d}) < -room;
    };
    // A line over several rows of cells is followed row by row: in each,
    // only the cells its points within need (the points whose height
    // lies within the row's, grown by need and more than a rounding) may
    // reach.  A few cells are read whole: their walls are passed over one
    // by one.
    const bool rows = line && j1 > j0;
    const bool wide = !line && (i1 - i0 + 1) * (j1 - j0 + 1) > 9;
    const double inv_ly = rows && ly != 0 ? 1 / ly : 0;
    const double row_margin = rows ? room + 1e-7 + 1e-9 * (std::fabs(ext_.y0) + std::fabs(ext_.y1)) : 0;
    for (int j = j0; j <= j1; ++j) {
        int a = i0, b = i1;
        if (rows) {
            const double y0 = ext_.y0 + j * cell_ - row_margin, y1 = ext_.y0 + (j + 1) * cell_ + row_margin;
            double t0 = 0, t1 = 1;
            if (ly != 0) {
                double ta = (y0 - p.sp.y) * inv_ly, tb = (y1 - p.sp.y) * inv_ly;
                if (ta > tb) std::swap(ta, tb);
                t0 = std::max(0.0, ta);
                t1 = std::min(1.0, tb);
                if (!(t0 <= t1)) continue;
            } else if (p.sp.y < y0 || p.sp.y > y1) {
                continue;
            }
            const double xa = p.sp.x + t0 * lx, xb = p.sp.x + t1 * lx;
            a = std::max(i0, cell_at(std::min(xa, xb) - room, ext_.x0, nx_));
            b = std::min(i1, cell_at(std::max(xa, xb) + room, ext_.x0, nx_));
        }
        for (int i = a; i <= b; ++i) {
            if (wide &&
                aside(ext_.x0 + i * cell_, ext_.y0 + j * cell_, ext_.x0 + (i + 1) * cell_, ext_.y0 + (j + 1) * cell_) &&
                i > 0 && j > 0 && i < nx_ - 1 && j < ny_ - 1)
                continue;
            const size_t c = static_cast<size_t>(j) * nx_ + i;
            for (int at = start_[c]; at < start_[c + 1]; ++at) {
                const size_t k = static_cast<size_t>(items_[static_cast<size_t>(at)]);
                const Box& mb = boxes_[k];
                // One branch for the four sides: which one misses is
                // no pattern the processor could learn.
                if ((mb.x0 > qx1) | (mb.x1 < qx0) | (mb.y0 > qy1) | (mb.y1 < qy0)) continue;
                if (!one_cell) {
                    if (seen_[k] == tick_) continue;
                    seen_[k] = tick_;
                }
                if (aside(mb.x0, mb.y0, mb.x1, mb.y1)) continue;
                const Part& m = parts_[k];
                if (circles_apart(p, m, room)) continue;
                if (gap_below(p, m, need)) return false;
            }
        }
    }
    return true;
}

bool WallGrid::span(const Box& b, double m, int* i0, int* j0, int* i1, int* j1) const {
    if (b.x0 - m > ext_.x1 || b.x1 + m < ext_.x0 || b.y0 - m > ext_.y1 || b.y1 + m < ext_.y0) return false;
    *i0 = cell_at(b.x0 - m, ext_.x0, nx_), *i1 = cell_at(b.x1 + m, ext_.x0, nx_);
    *j0 = cell_at(b.y0 - m, ext_.y0, ny_), *j1 = cell_at(b.y1 + m, ext_.y0, ny_);
    return true;
}

}  // namespace partgap
