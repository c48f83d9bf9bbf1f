/*
 * Works out plane geometry on outlines of lines, arcs and circles, in doubles: lengths, distances,
 * filled regions, areas and crossings. boundary_of turns drawing nodes into a Boundary, a flat
 * list of Pieces, which the other functions read. Questions about arcs rest on angle_from_start
 * and within_sweep, so the direction of travel held in a piece's kind matters throughout. Distance
 * sorts its pieces into a grid of cells once and then answers many queries, while even_odd and
 * nested fill grids row by row from row_crossings. find_proper_crossing looks inside pieces and
 * find_vertex_crossing at their joints, so the two complement each other.
 */
#include "tests/support/geom_oracle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "core/transform.h"
#include "tests/support/dense_outline.h"

namespace oracle {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double k2Pi = 2 * kPi;

DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }
double dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }
// Positive when b points counter-clockwise of a, and zero when they are parallel or either is
// zero.
double crs(DPT a, DPT b) { return a.x * b.y - a.y * b.x; }
double len(DPT a) { return std::sqrt(a.x * a.x + a.y * a.y); }
double dist(DPT a, DPT b) { return len(sub(a, b)); }

// The kinds are 1 for a line, 2 for a clockwise arc, 3 for a counter-clockwise arc and 4 for a
// whole circle.
bool is_arc(const Piece& p) { return p.kind == 2 || p.kind == 3; }
// Measured from the start point alone: if an arc's end lies slightly off the circle, the start
// decides.
double radius(const Piece& p) { return dist(p.a, p.c); }

// Angle of q about the piece's centre, counted from its start in its
// direction of travel, in [0, 2 pi).
double angle_from_start(const Piece& p, DPT q) {
    double a0 = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x);
    double a1 = std::atan2(q.y - p.c.y, q.x - p.c.x);
    // The order of subtraction follows the travel. From a start at angle pi/2 to a point at angle
    // 0, a clockwise arc has gone pi/2 and a counter-clockwise one 3 pi/2.
    double d = p.kind == 2 ? a0 - a1 : a1 - a0;
    d = std::fmod(d, k2Pi);
    if (d < 0) d += k2Pi;
    return d;
}

// Whether q (on the piece's circle) lies within its sweep.
bool within_sweep(const Piece& p, DPT q) {
    if (p.kind == 4) return true;
    double s = std::fabs(piece_sweep(p));
    double a = angle_from_start(p, q);
    // A point a rounding before the start comes out just under 2 pi rather than just below zero,
    // so the second test is what accepts it. The first gives the same slack at the end.
    return a <= s + 1e-12 || a >= k2Pi - 1e-12;
}

// Unit direction of travel at a point of the piece. A line of no length, or a point at the centre,
// gives (1, 0) so that callers never divide by zero. At the rightmost point of a circle a
// clockwise arc heads (0, -1), while a counter-clockwise arc and a whole circle head (0, 1).
DPT piece_dir(const Piece& p, DPT at) {
    if (p.kind == 1) {
        DPT d = sub(p.b, p.a);
        double l = len(d);
        return l > 0 ? DPT{d.x / l, d.y / l} : DPT{1, 0};
    }
    DPT r = sub(at, p.c);
    double l = len(r);
    if (l == 0) return DPT{1, 0};
    // Counter-clockwise travel turns left of the radius.
    return p.kind == 2 ? DPT{r.y / l, -r.x / l} : DPT{-r.y / l, r.x / l};
}

// A box is held as min x, min y, max x, max y.
void add_box(double b[4], DPT p) {
    b[0] = std::min(b[0], p.x);
    b[1] = std::min(b[1], p.y);
    b[2] = std::max(b[2], p.x);
    b[3] = std::max(b[3], p.y);
}

void piece_box(const Piece& p, double b[4]) {
    // Starts inside out, so the first point added sets all four sides.
    b[0] = b[1] = 1e300;
    b[2] = b[3] = -1e300;
    if (p.kind == 1) {
        add_box(b, p.a);
        add_box(b, p.b);
        return;
    }
    double r = radius(p);
    if (p.kind == 4) {
        add_box(b, DPT{p.c.x - r, p.c.y - r});
        add_box(b, DPT{p.c.x + r, p.c.y + r});
        return;
    }
    // An arc can bulge past its ends only at the circle's four axis extremes, so those that lie in
    // the sweep are added to the ends.
    add_box(b, p.a);
    add_box(b, p.b);
    const DPT ext[4] = {{p.c.x + r, p.c.y}, {p.c.x, p.c.y + r}, {p.c.x - r, p.c.y}, {p.c.x, p.c.y - r}};
    for (DPT q : ext)
        if (within_sweep(p, q)) add_box(b, q);
}

// The x of every crossing of the horizontal line y with a piece, counted
// half-open in y so that a vertex shared by two pieces counts once where the
// boundary goes through and never where it only touches.
void row_crossings(const Piece& p, double y, std::vector<double>& xs) {
    auto line = [&](DPT a, DPT b) {
        // An end exactly on the row counts as below it. Horizontal lines are dropped here too, so
        // the division that follows never has a zero height. For the row y = 1, a line from (0, 0)
        // to (4, 2) gives x = 0 + 1 * 4 / 2 = 2.
        if ((a.y <= y) == (b.y <= y)) return;
        xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
    };
    if (p.kind == 1) {
        line(p.a, p.b);
        return;
    }
    double r = radius(p);
    double dy = y - p.c.y;
    // Split the circle at its top and bottom into two halves monotone in y:
    // the right half x = c + w and the left half x = c - w.  A piece crosses
    // the row on a half where its travel over that half passes y.
    if (std::fabs(dy) > r) return;
    // Half the width of the circle at this row: a radius of 5 and a row 3 above the centre give 4.
    // The max guards the root against a tiny negative from rounding.
    double w = std::sqrt(std::max(0.0, r * r - dy * dy));
    if (p.kind == 4) {
        // Half-open at the bottom: y in [c - r, c + r).
        if (y >= p.c.y - r && y < p.c.y + r && w > 0) {
            xs.push_back(p.c.x + w);
            xs.push_back(p.c.x - w);
        }
        return;
    }
    // An arc: break it at the extreme points (angles pi/2 and 3 pi/2 about
    // the centre) into monotone parts and count each as a line-like piece
    // from its start y to its end y.
    double sweep = piece_sweep(p);  // signed
    double a0 = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x);
    std::vector<double> cuts{0.0};
    for (double ext : {kPi / 2, 3 * kPi / 2}) {
        // Turns the angle of an extreme into the travel needed to reach it from the start, so that
        // cuts run in the arc's own direction. A counter-clockwise half turn from angle 0 is cut
        // at pi/2, while 3 pi/2 lies beyond its sweep and is left out.
        double t = sweep > 0 ? ext - a0 : a0 - ext;
        t = std::fmod(t, k2Pi);
        if (t < 0) t += k2Pi;
        if (t > 0 && t < std::fabs(sweep)) cuts.push_back(t);
    }
    cuts.push_back(std::fabs(sweep));
    std::sort(cuts.begin(), cuts.end());
    auto at = [&](double t) {
        double a = a0 + (sweep > 0 ? t : -t);
        return DPT{p.c.x + r * std::cos(a), p.c.y + r * std::sin(a)};
    };
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        // The outer ends use the stored points rather than recomputed ones. Neighbouring pieces
        // then compare the same y with the row, and the half-open rule counts their shared vertex
        // consistently.
        DPT s = k == 0 ? p.a : at(cuts[k]);
        DPT e = k + 2 == cuts.size() ? (std::fabs(sweep) >= k2Pi ? p.a : p.b) : at(cuts[k + 1]);
        if ((s.y <= y) == (e.y <= y)) continue;
        // Each part stays on one side of the centre, so its middle tells whether the crossing is
        // on the right or the left half.
        DPT m = at(0.5 * (cuts[k] + cuts[k + 1]));
        xs.push_back(m.x >= p.c.x ? p.c.x + w : p.c.x - w);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Pieces.

Boundary boundary_of(const ENODE* e) {
    Boundary b;
    // A null node gives an empty boundary, as do node types the switch does not handle.
    if (!e) return b;
    switch (e->type) {
    case ET_LINE: {
        const SNODE* s = as_seg(e);
        b.push_back(Piece{1, s->sp, s->ep, {}});
        break;
    }
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        const SNODE* s = as_seg(e);
        // The node type is stored directly as the kind, so ET_ARC_CW and ET_ARC_CCW have to keep
        // the values 2 and 3 that the functions here test for.
        b.push_back(Piece{e->type, s->sp, s->ep, s->cp});
        break;
    }
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        // A circle starts and ends at its rightmost point, which lets radius() recover the radius
        // from a and c as it does for arcs.
        b.push_back(Piece{4, DPT{c->cp.x + c->rad, c->cp.y}, DPT{c->cp.x + c->rad, c->cp.y}, c->cp});
        break;
    }
    case ET_PLINE: {
        EHEAD list;
        ehead_init(&list);
        // The polyline is expanded into a temporary list and read through the list overload.
        // Pieces hold their own coordinates, so the list can be freed straight after. A nonzero
        // result leaves the boundary empty.
        if (pnode2ehead_a(&list, as_pline(e)) == 0) b = boundary_of(list);
        ehead_free(&list);
        break;
    }
    default: break;
    }
    return b;
}

Boundary boundary_of(const EHEAD& list) {
    Boundary b;
    const ENODE* e = list.first;
    // Stops at list.no nodes or at a null link, whichever comes first, and keeps the order of the
    // list.
    for (int i = 0; e && i < list.no; ++i, e = e->next) append(b, boundary_of(e));
    return b;
}

void append(Boundary& to, const Boundary& more) { to.insert(to.end(), more.begin(), more.end()); }

// Signed angle travelled: positive counter-clockwise, negative clockwise, 2 pi for a circle and 0
// for a line.
double piece_sweep(const Piece& p) {
    if (p.kind == 4) return k2Pi;
    if (!is_arc(p)) return 0;
    // An arc whose ends coincide is a full turn. Without this test angle_from_start would give
    // about zero for it, and the arc would vanish from lengths, boxes and areas.
    if (dist(p.a, p.b) <= 1e-12) return p.kind == 3 ? k2Pi : -k2Pi;
    double s = angle_from_start(p, p.b);
    return p.kind == 3 ? s : -s;
}

double piece_length(const Piece& p) {
    if (p.kind == 1) return dist(p.a, p.b);
    return std::fabs(piece_sweep(p)) * radius(p);
}

// t runs from 0 at the start to 1 at the end, in proportion to the length travelled, so 0.5 is the
// middle of a line or an arc alike.
DPT piece_point(const Piece& p, double t) {
    if (p.kind == 1) return DPT{p.a.x + t * (p.b.x - p.a.x), p.a.y + t * (p.b.y - p.a.y)};
    double r = radius(p);
    double a = std::atan2(p.a.y - p.c.y, p.a.x - p.c.x) + t * piece_sweep(p);
    return DPT{p.c.x + r * std::cos(a), p.c.y + r * std::sin(a)};
}

std::vector<DPT> densify(const Piece& p, double step) {
    // Rounds the number of steps up so that no step is longer than asked: a length of 10 with a
    // step of 3 gives 4 steps of 2.5 and 5 points. A piece of no length still gives its two ends.
    // step must be above zero.
    int n = std::max(1, static_cast<int>(std::ceil(piece_length(p) / step)));
    std::vector<DPT> pts;
    pts.reserve(static_cast<size_t>(n) + 1);
    // The last point is the stored end, not a computed one, so that it matches the start of the
    // next piece exactly.
    for (int k = 0; k <= n; ++k) pts.push_back(k == n && p.kind != 4 ? p.b : piece_point(p, static_cast<double>(k) / n));
    return pts;
}

// Each piece contributes both of its ends, so a joint between two pieces appears twice in the
// result.
std::vector<DPT> densify(const Boundary& b, double step) {
    std::vector<DPT> all;
    for (const Piece& p : b) {
        std::vector<DPT> pts = densify(p, step);
        all.insert(all.end(), pts.begin(), pts.end());
    }
    return all;
}

// ---------------------------------------------------------------------------
// Distance.

double distance(const Piece& p, DPT q) {
    if (p.kind == 1) {
        DPT d = sub(p.b, p.a);
        double l2 = dot(d, d);
        // The foot of q is held to the segment. For a line from (0, 0) to (4, 0) and q at (6, 0),
        // t is 1.5, becomes 1, and the distance is 2. A line of no length is measured as its start
        // point.
        double t = l2 > 0 ? std::clamp(dot(sub(q, p.a), d) / l2, 0.0, 1.0) : 0.0;
        return dist(q, DPT{p.a.x + t * d.x, p.a.y + t * d.y});
    }
    double r = radius(p);
    double dc = dist(q, p.c);
    if (dc > 0) {
        // The point of the full circle nearest to q, on the ray from the centre through q. If the
        // sweep misses it, the nearest point of the arc is one of its ends, which the last line
        // takes.
        DPT foot{p.c.x + (q.x - p.c.x) * r / dc, p.c.y + (q.y - p.c.y) * r / dc};
        if (within_sweep(p, foot)) return std::fabs(dc - r);
    } else if (p.kind == 4 || std::fabs(piece_sweep(p)) > 0) {
        return r;  // the centre: every point of the piece is r away
    }
    return std::min(dist(q, p.a), dist(q, p.b));
}

namespace {

// Points where a line through a and b meets a circle, by their parameter
// along a -> b.
int line_circle_params(DPT a, DPT b, DPT c, double r, double t[2]) {
    const DPT d = sub(b, a), f = sub(a, c);
    const double A = dot(d, d), B = 2 * dot(f, d), C = dot(f, f) - r * r;
    // A line of no length has no parameter to solve for. Otherwise the two roots come in rising
    // order and may lie outside 0 to 1, so the caller has to filter them. A tangent line gives the
    // same root twice.
    if (A <= 0) return 0;
    const double disc = B * B - 4 * A * C;
    if (disc < 0) return 0;
    const double sq = std::sqrt(disc);
    t[0] = (-B - sq) / (2 * A);
    t[1] = (-B + sq) / (2 * A);
    return 2;
}

// Tells piece_distance when two pieces share a point. Its other candidates, the ends and the
// common normals, can all be well above zero for pieces that cut through each other.
bool pieces_meet(const Piece& p, const Piece& q) {
    if (p.kind == 1 && q.kind == 1) {
        const DPT d1 = sub(p.b, p.a), d2 = sub(q.b, q.a), w = sub(q.a, p.a);
        const double den = crs(d1, d2);
        // Parallel, or so nearly that the crossing parameters are rounding
        // noise (two collinear pieces end to end): the ends give the
        // distance, to within the length times the angle.
        if (std::fabs(den) <= 1e-9 * len(d1) * len(d2)) return false;
        // Solves p.a + s * d1 = q.a + u * d2 by crossing both sides with each direction in turn.
        // The pieces meet when both parameters lie in 0 to 1.
        const double s = crs(w, d2) / den, u = crs(w, d1) / den;
        return s >= 0 && s <= 1 && u >= 0 && u <= 1;
    }
    if (p.kind == 1 || q.kind == 1) {
        const Piece& l = p.kind == 1 ? p : q;
        const Piece& k = p.kind == 1 ? q : p;
        double t[2];
        const int n = line_circle_params(l.a, l.b, k.c, radius(k), t);
        for (int i = 0; i < n; ++i)
            if (t[i] >= 0 && t[i] <= 1 && within_sweep(k, DPT{l.a.x + t[i] * (l.b.x - l.a.x), l.a.y + t[i] * (l.b.y - l.a.y)}))
                return true;
        return false;
    }
    const double r1 = radius(p), r2 = radius(q), dcc = dist(p.c, q.c);
    // Circles that share a centre, lie apart or lie one within the other have no crossing point.
    // The shared centre has to be caught here because dcc divides below.
    if (dcc == 0 || dcc > r1 + r2 || dcc < std::fabs(r1 - r2)) return false;
    // a is the distance from p's centre, along the line of centres, to the chord through both
    // crossings, and h is half that chord. Two radii of 5 with centres 6 apart give a = 3 and h =
    // 4.
    const double a = (r1 * r1 - r2 * r2 + dcc * dcc) / (2 * dcc);
    const double h = std::sqrt(std::max(0.0, r1 * r1 - a * a));
    const DPT u{(q.c.x - p.c.x) / dcc, (q.c.y - p.c.y) / dcc};
    const DPT m{p.c.x + a * u.x, p.c.y + a * u.y};
    for (double sgn : {-1.0, 1.0}) {
        const DPT x{m.x - sgn * h * u.y, m.y + sgn * h * u.x};
        if (within_sweep(p, x) && within_sweep(q, x)) return true;
    }
    return false;
}

}  // namespace

double piece_distance(const Piece& p, const Piece& q) {
    // The nearest pair of points either includes an end of one piece, which this covers, or lies
    // on a common normal, which the cases below try. An actual meeting gives zero.
    double best = std::min({distance(q, p.a), distance(q, p.b), distance(p, q.a), distance(p, q.b)});
    if (best == 0 || pieces_meet(p, q)) return 0;
    // For two lines that do not cross, the shortest distance always involves an end, so nothing is
    // left to try.
    if (p.kind == 1 && q.kind == 1) return best;
    if (p.kind == 1 || q.kind == 1) {
        // The foot of the centre on the line, and the arc's point toward it.
        const Piece& l = p.kind == 1 ? p : q;
        const Piece& k = p.kind == 1 ? q : p;
        const DPT d = sub(l.b, l.a);
        const double l2 = dot(d, d);
        if (l2 > 0) {
            const double t = dot(sub(k.c, l.a), d) / l2;
            if (t >= 0 && t <= 1) {
                const DPT f{l.a.x + t * d.x, l.a.y + t * d.y};
                const double df = dist(f, k.c);
                if (df > 0) {
                    const double r = radius(k);
                    const DPT on{k.c.x + (f.x - k.c.x) * r / df, k.c.y + (f.y - k.c.y) * r / df};
                    if (within_sweep(k, on)) best = std::min(best, std::fabs(df - r));
                }
            }
        }
        return best;
    }
    // Two arcs: the common normals run through both centres.
    const double r1 = radius(p), r2 = radius(q), dcc = dist(p.c, q.c);
    // Around one centre the gap is the difference of the radii wherever both arcs face the same
    // way. Trying only the directions of the four ends is enough: if two sweeps overlap, an end of
    // one lies within the other.
    if (dcc == 0) {
        for (DPT e : {p.a, p.b, q.a, q.b}) {
            const DPT u = sub(e, p.c);
            const double l = len(u);
            if (l == 0) continue;
            const DPT on_p{p.c.x + u.x * r1 / l, p.c.y + u.y * r1 / l}, on_q{q.c.x + u.x * r2 / l, q.c.y + u.y * r2 / l};
            if (within_sweep(p, on_p) && within_sweep(q, on_q)) best = std::min(best, std::fabs(r1 - r2));
        }
        return best;
    }
    const DPT u{(q.c.x - p.c.x) / dcc, (q.c.y - p.c.y) / dcc};
    // Tries the near and far point of each circle on the line of centres. With radii 1 and 2 and
    // centres 5 apart, the signs 1 and -1 give points at 1 and 3 along that line, a distance of 2.
    for (double s1 : {-1.0, 1.0})
        for (double s2 : {-1.0, 1.0}) {
            const DPT x{p.c.x + s1 * r1 * u.x, p.c.y + s1 * r1 * u.y};
            const DPT y{q.c.x + s2 * r2 * u.x, q.c.y + s2 * r2 * u.y};
            if (within_sweep(p, x) && within_sweep(q, y)) best = std::min(best, dist(x, y));
        }
    return best;
}

// Lists each piece in every grid cell its box touches. seen_ takes its size from pieces_ after the
// move, so pieces_ has to be declared before it. With no pieces the grid is never set up, which is
// why the queries test for that first.
Distance::Distance(Boundary b) : pieces_(std::move(b)), seen_(pieces_.size(), 0u) {
    if (pieces_.empty()) return;
    double box[4];
    bounds(pieces_, box);
    // The floor keeps the cell size above zero when all pieces lie on one horizontal or vertical
    // line.
    double w = std::max(box[2] - box[0], 1e-9), h = std::max(box[3] - box[1], 1e-9);
    int n = static_cast<int>(pieces_.size());
    // Aims at about one cell per piece, with a lower limit that holds each side to about 1024
    // cells. A box of 100 by 100 with 25 pieces gets cells of 20 and a grid of 6 by 6.
    cell_ = std::max(std::sqrt(w * h / n), std::max(w, h) / 1024.0);
    nx_ = static_cast<int>(w / cell_) + 1;
    ny_ = static_cast<int>(h / cell_) + 1;
    x0_ = box[0];
    y0_ = box[1];
    cells_.resize(static_cast<size_t>(nx_) * ny_);
    for (int k = 0; k < n; ++k) {
        double pb[4];
        piece_box(pieces_[static_cast<size_t>(k)], pb);
        // The clamp brings an edge that rounding puts just outside back into the border cells.
        int i0 = std::clamp(static_cast<int>((pb[0] - x0_) / cell_), 0, nx_ - 1);
        int i1 = std::clamp(static_cast<int>((pb[2] - x0_) / cell_), 0, nx_ - 1);
        int j0 = std::clamp(static_cast<int>((pb[1] - y0_) / cell_), 0, ny_ - 1);
        int j1 = std::clamp(static_cast<int>((pb[3] - y0_) / cell_), 0, ny_ - 1);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) cells_[static_cast<size_t>(j) * nx_ + i].push_back(k);
    }
}

double Distance::operator()(DPT q) const { return (*this)(q, 1e300); }

// The result is never above cap, and cap itself means that nothing nearer was found. A small cap
// also shortens the search, because it ends the walk through the rings sooner.
double Distance::operator()(DPT q, double cap) const {
    if (pieces_.empty()) return cap;
    // Rings of cells around the query's cell, outwards, until no closer
    // piece can lie beyond the ring reached.
    int ci = static_cast<int>(std::floor((q.x - x0_) / cell_));
    // The query's cell may lie outside the grid. floor is needed because a cast rounds toward zero
    // and would put an offset of -0.3 cells into cell 0 instead of -1.
    int cj = static_cast<int>(std::floor((q.y - y0_) / cell_));
    // Distance from q to the grid's box: rings closer than that are empty.
    double gx = std::max({x0_ - q.x, 0.0, q.x - (x0_ + nx_ * cell_)});
    double gy = std::max({y0_ - q.y, 0.0, q.y - (y0_ + ny_ * cell_)});
    // One ring is held back as slack, so that the first ring searched cannot lie past the nearest
    // occupied cell.
    int start = static_cast<int>(std::max(gx, gy) / cell_) - 1;
    start = std::max(start, 0);
    double best = cap;
    // Far enough to reach every cell of the grid from the query's cell, on whichever side that
    // cell lies.
    int maxring = std::max({std::abs(ci) + nx_, std::abs(cj) + ny_}) + 2;
    // A piece whose mark equals tick_ has already been measured in this query, so raising tick_
    // clears all marks at once. When the counter comes round to 0 the old marks could match again
    // and are wiped. The marks are shared by all queries on this object, so two must not run at
    // the same time.
    if (++tick_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0u);
        tick_ = 1;
    }
    for (int ring = start; ring <= maxring; ++ring) {
        // Cells in this ring are at least ring - 1 cells away. With cells of 1 and a best of 2.5,
        // ring 3 is still searched and ring 4 ends the loop.
        if (best < (ring - 1) * cell_) break;
        for (int j = cj - ring; j <= cj + ring; ++j) {
            if (j < 0 || j >= ny_) continue;
            bool edge_row = j == cj - ring || j == cj + ring;
            // The top and bottom rows of a ring are walked in full. The rows between have only
            // their two end cells on the ring, 2 * ring apart; the inner cells belong to earlier
            // rings.
            for (int i = ci - ring; i <= ci + ring; i += edge_row ? 1 : 2 * std::max(ring, 1)) {
                if (i >= 0 && i < nx_) {
                    for (int k : cells_[static_cast<size_t>(j) * nx_ + i]) {
                        if (seen_[static_cast<size_t>(k)] == tick_) continue;
                        seen_[static_cast<size_t>(k)] = tick_;
                        best = std::min(best, distance(pieces_[static_cast<size_t>(k)], q));
                    }
                }
                if (ring == 0) break;
            }
        }
    }
    return best;
}

// An empty list of points gives 1e300.
double Distance::min_over(const std::vector<DPT>& pts) const {
    double m = 1e300;
    for (DPT p : pts) m = std::min(m, (*this)(p));
    return m;
}

// Distance from a whole piece to the nearest stored piece, or cap if none is nearer. Only the
// cells under the piece's box grown by cap are read, so a large cap means more work, and its size
// in cells has to fit an int.
double Distance::to_piece(const Piece& p, double cap) const {
    if (pieces_.empty()) return cap;
    double pb[4];
    piece_box(p, pb);
    const double lo[2] = {pb[0] - cap, pb[1] - cap}, hi[2] = {pb[2] + cap, pb[3] + cap};
    const int i0 = std::clamp(static_cast<int>(std::floor((lo[0] - x0_) / cell_)), 0, nx_ - 1);
    const int i1 = std::clamp(static_cast<int>(std::floor((hi[0] - x0_) / cell_)), 0, nx_ - 1);
    const int j0 = std::clamp(static_cast<int>(std::floor((lo[1] - y0_) / cell_)), 0, ny_ - 1);
    const int j1 = std::clamp(static_cast<int>(std::floor((hi[1] - y0_) / cell_)), 0, ny_ - 1);
    // The clamps above pull a box that lies wholly outside the grid onto the border cells. Such a
    // box is already farther away than cap, so the search ends here.
    if (hi[0] < x0_ || hi[1] < y0_ || lo[0] > x0_ + nx_ * cell_ || lo[1] > y0_ + ny_ * cell_) return cap;
    if (++tick_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0u);
        tick_ = 1;
    }
    double best = cap;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
            for (int k : cells_[static_cast<size_t>(j) * nx_ + i]) {
                if (seen_[static_cast<size_t>(k)] == tick_) continue;
                seen_[static_cast<size_t>(k)] = tick_;
                const Piece& w = pieces_[static_cast<size_t>(k)];
                double wb[4];
                piece_box(w, wb);
                // Boxes farther apart than the best so far hold nothing nearer.
                const double gx = std::max({wb[0] - pb[2], pb[0] - wb[2], 0.0});
                const double gy = std::max({wb[1] - pb[3], pb[1] - wb[3], 0.0});
                // A gap along one axis is never more than the true distance, so either gap alone
                // can rule a piece out. best starts at cap, so this also drops pieces beyond cap
                // before the costly piece_distance.
                if (gx >= best || gy >= best) continue;
                best = std::min(best, piece_distance(p, w));
            }
    return best;
}

// ---------------------------------------------------------------------------
// Regions.

Grid Grid::covering(double minx, double miny, double maxx, double maxy, double margin, int pixels) {
    minx -= margin;
    miny -= margin;
    maxx += margin;
    maxy += margin;
    // Picks square cells so that about the asked number covers the widened box. A box of 10 by 40
    // and 100 pixels give cells of 2, so 5 across and 20 down. Rounding up can add a few more. The
    // widened box needs some width and height, or the cell size becomes zero.
    double cell = std::sqrt((maxx - minx) * (maxy - miny) / std::max(pixels, 1));
    Grid g{minx, miny, cell, static_cast<int>(std::ceil((maxx - minx) / cell)),
           static_cast<int>(std::ceil((maxy - miny) / cell))};
    return g;
}

double Region::area() const { return count() * grid.cell * grid.cell; }

int Region::count() const {
    int n = 0;
    // Cells hold only 0 or 1, so the sum is the number of filled cells.
    for (uint8_t v : in) n += v;
    return n;
}

Region even_odd(const Boundary& b, const Grid& g) {
    Region r{g, std::vector<uint8_t>(static_cast<size_t>(g.w) * g.h, 0)};
    // Pieces by the rows they reach.
    std::vector<std::vector<int>> rows(static_cast<size_t>(g.h));
    for (size_t k = 0; k < b.size(); ++k) {
        double pb[4];
        piece_box(b[k], pb);
        // Row j has its centre at y0 + (j + 0.5) * cell, hence the 0.5. Rounding outwards may
        // include a row the piece misses, which costs little because row_crossings decides
        // exactly. With cells of 1 from 0, a box from 1.2 to 3.1 is listed in rows 0 to 3.
        int j0 = std::max(0, static_cast<int>(std::floor((pb[1] - g.y0) / g.cell - 0.5)));
        int j1 = std::min(g.h - 1, static_cast<int>(std::ceil((pb[3] - g.y0) / g.cell - 0.5)));
        for (int j = j0; j <= j1; ++j) rows[static_cast<size_t>(j)].push_back(static_cast<int>(k));
    }
    std::vector<double> xs;
    for (int j = 0; j < g.h; ++j) {
        double y = g.y0 + (j + 0.5) * g.cell;
        xs.clear();
        for (int k : rows[static_cast<size_t>(j)]) row_crossings(b[static_cast<size_t>(k)], y, xs);
        std::sort(xs.begin(), xs.end());
        // Between the first and second crossing the row is inside, between the second and third
        // outside, and so on. An unpaired last crossing fills nothing.
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Fills the cells whose centres lie between the two crossings. With cells of 1 from 0,
            // crossings at 1.2 and 3.7 give cells 1 to 3, with centres 1.5, 2.5 and 3.5.
            int i0 = std::max(0, static_cast<int>(std::ceil((xs[k] - g.x0) / g.cell - 0.5)));
            int i1 = std::min(g.w - 1, static_cast<int>(std::floor((xs[k + 1] - g.x0) / g.cell - 0.5)));
            for (int i = i0; i <= i1; ++i) r.in[static_cast<size_t>(j) * g.w + i] = 1;
        }
    }
    return r;
}

namespace {

// Whether q lies inside the loop b by the parity of its crossings left of
// q; boxes holds the pieces' boxes, to pass over those that cannot cross.
bool loop_holds(const Boundary& b, const std::vector<std::array<double, 4>>& boxes, DPT q) {
    std::vector<double> xs;
    for (size_t k = 0; k < b.size(); ++k)
        if (boxes[k][0] < q.x && boxes[k][1] <= q.y && boxes[k][3] >= q.y) row_crossings(b[k], q.y, xs);
    int left = 0;
    // row_crossings returns every crossing of the piece, including those right of q, so only the
    // ones to the left are counted.
    for (double x : xs) left += x < q.x;
    return left % 2 == 1;
}

}  // namespace

// Fills by how deeply loops are nested: an outer loop is filled, a loop inside it is a hole, and
// one inside that is filled again. Unlike in even_odd, two loops that overlap without one holding
// the other both stay filled where they overlap. drawn may be null; otherwise it must list the
// shapes in the same order as loops.
Region nested(const std::vector<Boundary>& loops, const Grid& g, const std::vector<const ENODE*>* drawn) {
    const size_t n = loops.size();
    std::vector<std::array<double, 4>> box(n);
    std::vector<double> area(n);
    for (size_t k = 0; k < n; ++k) {
        bounds(loops[k], box[k].data());
        area[k] = std::fabs(signed_area(loops[k]));
    }
    // Each loop's distance and its pieces' boxes, made when first asked.
    std::vector<std::unique_ptr<Distance>> walls(n);
    std::vector<std::vector<std::array<double, 4>>> piece_boxes(n);
    auto wall_of = [&](size_t k) -> const Distance& {
        // The distance and the piece boxes are made together, so wall_of(y) has to run before
        // piece_boxes[y] is read, as the loop below does.
        if (!walls[k]) {
            walls[k] = std::make_unique<Distance>(loops[k]);
            for (const Piece& p : loops[k]) {
                std::array<double, 4> pb;
                piece_box(p, pb.data());
                piece_boxes[k].push_back(pb);
            }
        }
        return *walls[k];
    };
    // The shapes as drawn, flattened when first asked.
    std::vector<std::unique_ptr<DenseOutline>> dense(n);
    auto as_drawn = [&](size_t k) -> const DenseOutline& {
        if (!dense[k]) dense[k] = std::make_unique<DenseOutline>((*drawn)[k]);
        return *dense[k];
    };
    // Where the points of x lie against y: 1 in it (none outside, some
    // inside), 0 crossing it, -1 outside it.
    auto relation = [&](const std::vector<DPT>& pts, auto&& on, auto&& holds) {
        bool in = false, out = false;
        for (DPT q : pts) {
            if (on(q)) continue;  // points on y's outline tell nothing
            (holds(q) ? in : out) = true;
            if (in && out) return 0;
        }
        // Points that all lie on the outline count as outside, so two identical loops end up side
        // by side and not one within the other.
        return in ? 1 : -1;
    };
    // Containers before what they hold: by area, largest first.
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    // The depth of a loop is then final before any smaller loop is compared with it.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return area[a] > area[b]; });
    std::vector<int> depth(n, 1);
    for (size_t oi = 0; oi < n; ++oi) {
        const size_t x = order[oi];
        const double diag = std::hypot(box[x][2] - box[x][0], box[x][3] - box[x][1]);
        std::vector<DPT> pts;
        for (size_t oj = 0; oj < oi; ++oj) {
            const size_t y = order[oj];
            // The arcs of a letter kept as curves may reach a little past
            // the curves: boxes are compared with room for that.
            const double t = drawn ? 0.02 * diag + 1e-6 : 1e-6;
            // Passes over a pair when x's box sticks out of y's, or when y is not deep enough to
            // raise the depth x already has. Both tests are cheap and come before any distance is
            // built.
            if (box[x][0] < box[y][0] - t || box[x][1] < box[y][1] - t || box[x][2] > box[y][2] + t ||
                box[x][3] > box[y][3] + t || depth[y] + 1 <= depth[x])
                continue;
            // Each piece by its start and its middle: a loop that crosses
            // another by more than a hair leaves it over whole pieces.
            if (pts.empty())
                for (const Piece& p : loops[x]) {
                    pts.push_back(p.a);
                    pts.push_back(piece_point(p, 0.5));
                }
            const Distance& wall = wall_of(y);
            // The cap sits just above the 1e-6 that counts as on the outline, so the search can
            // stop early without changing the answer.
            int rel = relation(pts, [&](DPT q) { return wall(q, 1e-5) <= 1e-6; },
                               [&](DPT q) { return loop_holds(loops[y], piece_boxes[y], q); });
            // Read again as drawn where the arcs cross.
            if (rel == 0 && drawn) {
                const DenseOutline& dy = as_drawn(y);
                rel = relation(as_drawn(x).points(), [&](DPT q) { return dy.distance(q) <= 1e-6; },
                               [&](DPT q) { return dy.inside(q); });
            }
            // The deepest container wins. If A holds B and B holds C, then C becomes 2 from A and
            // 3 from B.
            if (rel == 1) depth[x] = depth[y] + 1;
        }
    }
    std::vector<int> d(static_cast<size_t>(g.w) * g.h, 0);
    std::vector<double> xs;
    std::vector<std::vector<int>> rows;
    for (size_t k = 0; k < n; ++k) {
        const int j0 = std::max(0, static_cast<int>(std::floor((box[k][1] - g.y0) / g.cell - 0.5)));
        const int j1 = std::min(g.h - 1, static_cast<int>(std::ceil((box[k][3] - g.y0) / g.cell - 0.5)));
        // A loop wholly above or below the grid has no rows to fill.
        if (j1 < j0) continue;
        // The loop's pieces by the rows they reach.
        rows.assign(static_cast<size_t>(j1 - j0 + 1), {});
        for (size_t m = 0; m < loops[k].size(); ++m) {
            double pb[4];
            piece_box(loops[k][m], pb);
            const int a = std::max(j0, static_cast<int>(std::floor((pb[1] - g.y0) / g.cell - 0.5)));
            const int b = std::min(j1, static_cast<int>(std::ceil((pb[3] - g.y0) / g.cell - 0.5)));
            for (int j = a; j <= b; ++j) rows[static_cast<size_t>(j - j0)].push_back(static_cast<int>(m));
        }
        for (int j = j0; j <= j1; ++j) {
            const double y = g.y0 + (j + 0.5) * g.cell;
            xs.clear();
            for (int m : rows[static_cast<size_t>(j - j0)]) row_crossings(loops[k][static_cast<size_t>(m)], y, xs);
            std::sort(xs.begin(), xs.end());
            for (size_t m = 0; m + 1 < xs.size(); m += 2) {
                const int i0 = std::max(0, static_cast<int>(std::ceil((xs[m] - g.x0) / g.cell - 0.5)));
                const int i1 = std::min(g.w - 1, static_cast<int>(std::floor((xs[m + 1] - g.x0) / g.cell - 0.5)));
                for (int i = i0; i <= i1; ++i) {
                    int& v = d[static_cast<size_t>(j) * g.w + i];
                    // Keeps the deepest loop over each cell, so the order in which loops are
                    // painted does not matter.
                    v = std::max(v, depth[k]);
                }
            }
        }
    }
    Region r{g, std::vector<uint8_t>(d.size(), 0)};
    // Odd depths are filled. Depth 0, where no loop reaches, stays empty.
    for (size_t i = 0; i < d.size(); ++i) r.in[i] = d[i] % 2;
    return r;
}

void bounds(const Boundary& b, double out[4]) {
    // With no pieces the box stays inside out, its minimum above its maximum.
    out[0] = out[1] = 1e300;
    out[2] = out[3] = -1e300;
    for (const Piece& p : b) {
        double pb[4];
        piece_box(p, pb);
        out[0] = std::min(out[0], pb[0]);
        out[1] = std::min(out[1], pb[1]);
        out[2] = std::max(out[2], pb[2]);
        out[3] = std::max(out[3], pb[3]);
    }
}

// Positive for a loop that runs counter-clockwise and negative for a clockwise one. A whole circle
// has no stored direction and always adds its area. The chord terms add up to an area only if the
// pieces close.
double signed_area(const Boundary& b) {
    // Green's theorem: the chord term of every piece plus, for an arc, the
    // circular segment between the arc and its chord.
    double a = 0;
    for (const Piece& p : b) {
        if (p.kind == 4) {
            double r = radius(p);
            a += kPi * r * r;
            continue;
        }
        a += 0.5 * crs(p.a, p.b);
        if (is_arc(p)) {
            double r = radius(p), s = piece_sweep(p);
            // The sign of s carries the direction, so a clockwise arc subtracts its segment. A
            // counter-clockwise half turn of radius 1 gives 0.5 * (pi - 0), the area of half the
            // disc.
            a += 0.5 * r * r * (s - std::sin(s));
        }
    }
    return a;
}

// ---------------------------------------------------------------------------
// Crossings.

namespace {

// Points where two pieces meet (at most two).
int meet(const Piece& p, const Piece& q, DPT out[2]) {
    // Whether x, already on the line through l, falls between its ends, with a little slack for
    // rounding.
    auto on_line = [](const Piece& l, DPT x) {
        DPT d = sub(l.b, l.a);
        double t = dot(sub(x, l.a), d) / dot(d, d);
        return t >= -1e-12 && t <= 1 + 1e-12;
    };
    if (p.kind == 1 && q.kind == 1) {
        DPT d1 = sub(p.b, p.a), d2 = sub(q.b, q.a);
        double den = crs(d1, d2);
        // Parallel lines have no single crossing. The 1 in the limit also catches lines of no
        // length, whose cross product is zero and would divide below.
        if (std::fabs(den) < 1e-18 * (1 + dot(d1, d1) * dot(d2, d2))) return 0;
        double t = crs(sub(q.a, p.a), d2) / den, u = crs(sub(q.a, p.a), d1) / den;
        if (t < -1e-12 || t > 1 + 1e-12 || u < -1e-12 || u > 1 + 1e-12) return 0;
        out[0] = DPT{p.a.x + t * d1.x, p.a.y + t * d1.y};
        // Lines a rounding off one line (two pieces meeting end to end along
        // it) give t and u that rounding decides: the point must lie on the
        // second piece as its own projection finds it.
        if (!on_line(q, out[0])) return 0;
        return 1;
    }
    if (p.kind == 1 || q.kind == 1) {
        const Piece& l = p.kind == 1 ? p : q;
        const Piece& c = p.kind == 1 ? q : p;
        DPT d = sub(l.b, l.a);
        double dl = len(d);
        if (dl == 0) return 0;
        DPT u{d.x / dl, d.y / dl};
        double t0 = dot(sub(c.c, l.a), u);
        // The foot of the circle's centre on the line. The crossings lie at equal distances on
        // either side of it, half the chord each way.
        DPT foot{l.a.x + t0 * u.x, l.a.y + t0 * u.y};
        double h = dist(foot, c.c), r = radius(c);
        if (h > r * (1 + 1e-12)) return 0;
        if (std::fabs(h - r) <= 1e-9 * std::max(1.0, r)) return 0;  // tangent: a touch
        double w = std::sqrt(r * r - h * h);
        int n = 0;
        for (double s : {-w, w}) {
            DPT x{foot.x + s * u.x, foot.y + s * u.y};
            if (on_line(l, x) && within_sweep(c, x)) out[n++] = x;
        }
        return n;
    }
    double r1 = radius(p), r2 = radius(q);
    double dcc = dist(p.c, q.c);
    if (dcc == 0 || dcc > r1 + r2 || dcc < std::fabs(r1 - r2)) return 0;
    double scale = std::max({1.0, r1, r2});
    // Circles that just touch, from outside or inside, are left out like a tangent line, because
    // they do not pass through each other.
    if (std::fabs(dcc - (r1 + r2)) <= 1e-9 * scale || std::fabs(dcc - std::fabs(r1 - r2)) <= 1e-9 * scale) return 0;
    double a = (r1 * r1 - r2 * r2 + dcc * dcc) / (2 * dcc);
    double h = std::sqrt(std::max(0.0, r1 * r1 - a * a));
    DPT u{(q.c.x - p.c.x) / dcc, (q.c.y - p.c.y) / dcc};
    DPT m{p.c.x + a * u.x, p.c.y + a * u.y};
    int n = 0;
    for (double s : {-h, h}) {
        DPT x{m.x - s * u.y, m.y + s * u.x};
        if (within_sweep(p, x) && within_sweep(q, x)) out[n++] = x;
    }
    return n;
}

}  // namespace

// Finds two pieces that cross away from their own ends. It stops at the first crossing in order of
// left edges, and the smaller index goes to pi. The output pointers may be null, and they are left
// untouched when nothing is found.
bool find_proper_crossing(const Boundary& b, int* pi, int* pj, DPT* where, double tol) {
    const size_t n = b.size();
    std::vector<std::array<double, 4>> box(n);
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) {
        piece_box(b[k], box[k].data());
        order[k] = k;
    }
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return box[x][0] < box[y][0]; });
    for (size_t oi = 0; oi < n; ++oi) {
        size_t i = order[oi];
        for (size_t oj = oi + 1; oj < n; ++oj) {
            size_t j = order[oj];
            // Boxes are sorted by left edge, so once one starts beyond this piece's right edge all
            // later ones do too.
            if (box[j][0] > box[i][2] + tol) break;
            if (box[j][1] > box[i][3] + tol || box[j][3] < box[i][1] - tol) continue;
            DPT x[2];
            int m = meet(b[i], b[j], x);
            for (int k = 0; k < m; ++k) {
                auto near_end = [&](const Piece& p) {
                    // Neighbouring pieces meet at their shared end, which is no crossing here;
                    // find_vertex_crossing judges such points. A circle has no true ends, so its
                    // start point does not excuse a crossing.
                    return p.kind != 4 && (dist(x[k], p.a) <= tol || dist(x[k], p.b) <= tol);
                };
                if (near_end(b[i]) || near_end(b[j])) continue;
                if (pi) *pi = static_cast<int>(std::min(i, j));
                if (pj) *pj = static_cast<int>(std::max(i, j));
                if (where) *where = x[k];
                return true;
            }
        }
    }
    return false;
}

namespace {

// One passage of a boundary through a point: the direction it comes from
// and the direction it goes on in, as angles.
struct Passage {
    DPT at;
    // Both angles point away from the point: in looks back along the way the boundary came, so it
    // is the reverse of the travel there.
    double in, out;
    int loop;
};

double angle_of(DPT d) { return std::atan2(d.y, d.x); }

// Whether b's two directions lie on opposite sides of a's: the passages
// cross.  Directions that coincide (running together) are no crossing.
bool passages_cross(const Passage& a, const Passage& b) {
    auto ccw = [](double from, double to) {
        double d = std::fmod(to - from, k2Pi);
        return d < 0 ? d + k2Pi : d;
    };
    const double eps = 1e-9;
    // Measured counter-clockwise from a.in, a's two directions split the plane into two sectors,
    // and b crosses if its directions fall in different ones. With a running left to right, in is
    // pi, out is 0 and the span is pi. A b going upwards has turns of pi/2 and 3 pi/2, one on each
    // side, so it crosses.
    double span = ccw(a.in, a.out);
    double t1 = ccw(a.in, b.in), t2 = ccw(a.in, b.out);
    for (double t : {t1, t2})
        if (t < eps || std::fabs(t - span) < eps || t > k2Pi - eps) return false;
    return (t1 < span) != (t2 < span);
}

}  // namespace

// Finds a place where two passages cross at a vertex, either two joints or a joint and a piece
// running through it. Both loop indices may be the same when a loop crosses itself.
bool find_vertex_crossing(const std::vector<Boundary>& loops, DPT* where, int* loop1, int* loop2, double tol) {
    std::vector<Passage> ps;
    for (size_t l = 0; l < loops.size(); ++l) {
        const Boundary& b = loops[l];
        for (size_t k = 0; k < b.size(); ++k) {
            const Piece& p = b[k];
            // Joins each piece to the next and the last to the first, so every loop is expected to
            // be closed, as loops_of splits them.
            const Piece& q = b[(k + 1) % b.size()];
            DPT din = piece_dir(p, p.b), dout = piece_dir(q, q.a);
            ps.push_back(Passage{p.b, angle_of(DPT{-din.x, -din.y}), angle_of(dout), static_cast<int>(l)});
        }
    }
    const size_t nv = ps.size();
    // Pieces passing through a vertex inside their length are passages too.
    std::vector<size_t> order(nv);
    for (size_t k = 0; k < nv; ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return ps[x].at.x < ps[y].at.x; });
    std::vector<double> xs(nv);
    for (size_t k = 0; k < nv; ++k) xs[k] = ps[order[k]].at.x;
    std::vector<Passage> extra;
    for (size_t l = 0; l < loops.size(); ++l) {
        for (const Piece& p : loops[l]) {
            double pb[4];
            piece_box(p, pb);
            // The sorted x values allow a jump straight to the vertices within the width of the
            // piece's box.
            auto it = std::lower_bound(xs.begin(), xs.end(), pb[0] - tol);
            for (size_t k = static_cast<size_t>(it - xs.begin()); k < nv && xs[k] <= pb[2] + tol; ++k) {
                DPT v = ps[order[k]].at;
                if (v.y < pb[1] - tol || v.y > pb[3] + tol) continue;
                // A piece that starts or ends at this vertex is already part of a passage made
                // from the joints above.
                if (p.kind != 4 && (dist(v, p.a) <= tol || dist(v, p.b) <= tol)) continue;
                if (distance(p, v) > tol) continue;
                DPT d = piece_dir(p, v);
                extra.push_back(Passage{v, angle_of(DPT{-d.x, -d.y}), angle_of(d), static_cast<int>(l)});
            }
        }
    }
    ps.insert(ps.end(), extra.begin(), extra.end());
    // Sorted again because the added passages are at the end. The pair loop relies on this order
    // to stop once x differs by more than tol.
    std::sort(ps.begin(), ps.end(), [](const Passage& a, const Passage& b) { return a.at.x < b.at.x; });
    for (size_t i = 0; i < ps.size(); ++i) {
        for (size_t j = i + 1; j < ps.size() && ps[j].at.x <= ps[i].at.x + tol; ++j) {
            if (std::fabs(ps[j].at.y - ps[i].at.y) > tol) continue;
            if (!passages_cross(ps[i], ps[j])) continue;
            if (where) *where = ps[i].at;
            if (loop1) *loop1 = ps[i].loop;
            if (loop2) *loop2 = ps[j].loop;
            return true;
        }
    }
    return false;
}

// Cuts a run of pieces into loops, starting a new one whenever the current loop returns to its
// start or the next piece begins elsewhere. Open runs are kept as loops too, and all_closed, which
// may be null, tells whether there were any. An empty boundary counts as closed.
std::vector<Boundary> loops_of(const Boundary& b, double tol, bool* all_closed) {
    std::vector<Boundary> loops;
    bool closed = true;
    Boundary cur;
    for (const Piece& p : b) {
        if (!cur.empty() && dist(cur.back().b, p.a) > tol) {
            // A loop that had come back to its start would already have been stored, so a run cut
            // short by a gap makes closed false.
            closed = closed && dist(cur.back().b, cur.front().a) <= tol;
            loops.push_back(std::move(cur));
            cur.clear();
        }
        cur.push_back(p);
        // A circle is a loop by itself, and so is a single piece whose ends lie within tol, such
        // as an arc of a full turn.
        if (p.kind == 4 || dist(p.b, cur.front().a) <= tol) {
            loops.push_back(std::move(cur));
            cur.clear();
        }
    }
    if (!cur.empty()) {
        closed = closed && dist(cur.back().b, cur.front().a) <= tol;
        loops.push_back(std::move(cur));
    }
    if (all_closed) *all_closed = closed;
    return loops;
}

}  // namespace oracle
