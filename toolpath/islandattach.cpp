#include "toolpath/islandattach.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/offsets.h"
#include "toolpath/cutorder.h"

int island_attach_indexed = 1;

namespace {

struct Elem {
    int type;  // ET_LINE, ET_ARC_CW, ET_ARC_CCW, ET_CIRCLE
    DPT sp, ep, c;
    double r;
};

Elem elem_of(const ENODE* e) {
    Elem m{e->type, {0, 0}, {0, 0}, {0, 0}, 0};
    if (e->type == ET_CIRCLE) {
        m.c = as_circle(e)->cp;
        m.r = as_circle(e)->rad;
    } else {
        const SNODE* g = as_seg(e);
        m.sp = g->sp;
        m.ep = g->ep;
        if (e->type != ET_LINE) {
            m.c = g->cp;
            m.r = pt_dist(g->sp, g->cp);
        }
    }
    return m;
}

bool is_round(const Elem& m) { return m.type == ET_ARC_CW || m.type == ET_ARC_CCW || m.type == ET_CIRCLE; }

// Whether a point of an element's circle lies on the element.
bool on_elem_circle(const Elem& m, DPT p) { return m.type == ET_CIRCLE || on_arc(p, m.type, m.sp, m.ep) != 0; }

// Distance from a point to an element: to the foot of the perpendicular or
// the radial point when it lies on the element, else to the nearer end.
double point_elem_dist(DPT p, const Elem& m) {
    if (m.type == ET_LINE) {
        DPT f;
        if (foot_on_seg(p, m.sp, m.ep, &f)) return pt_dist(p, f);
        return std::min(pt_dist(p, m.sp), pt_dist(p, m.ep));
    }
    if (m.r < 1e-12) return pt_dist(p, m.c);
    DPT f;
    pt_toward(p, m.c, m.r, &f);
    if (on_elem_circle(m, f)) return std::fabs(pt_dist(p, m.c) - m.r);
    return std::min(pt_dist(p, m.sp), pt_dist(p, m.ep));
}

// Points of a where it may come nearest to b: its ends, and for a round
// element the points facing b across the line of centres or along a line's
// normal.
void facing_points(const Elem& a, const Elem& b, std::vector<DPT>& out) {
    out.clear();
    if (a.type != ET_CIRCLE) {
        out.push_back(a.sp);
        out.push_back(a.ep);
    }
    if (!is_round(a)) return;
    DPT u;
    bool have = false;
    if (is_round(b)) {
        have = unit_dir(a.c, b.c, &u) != 0;
    } else {
        DPT d;
        if (unit_dir(b.sp, b.ep, &d)) {
            u = DPT{-d.y, d.x};
            have = true;
        }
    }
    if (!have) return;
    for (double s : {1.0, -1.0}) {
        const DPT p{a.c.x + s * a.r * u.x, a.c.y + s * a.r * u.y};
        if (on_elem_circle(a, p)) out.push_back(p);
    }
    if (a.type == ET_CIRCLE && b.type == ET_LINE) {
        // The point of the circle nearest the segment's nearest point.
        DPT f;
        if (!foot_on_seg(a.c, b.sp, b.ep, &f)) f = pt_dist(a.c, b.sp) < pt_dist(a.c, b.ep) ? b.sp : b.ep;
        DPT q;
        pt_toward(f, a.c, a.r, &q);
        out.push_back(q);
    }
}

double elem_distance(const Elem& a, const Elem& b) {
    if (a.type == ET_CIRCLE && b.type == ET_CIRCLE) {
        const double m = pt_dist(a.c, b.c);
        if (m > 1e-8) return m >= a.r + b.r ? m - (a.r + b.r) : std::fabs(std::fabs(a.r - b.r) - m);
        return std::fabs(a.r - b.r);
    }
    thread_local std::vector<DPT> pts;
    double best = 1e30;
    facing_points(a, b, pts);
    for (const DPT& p : pts) best = std::min(best, point_elem_dist(p, b));
    facing_points(b, a, pts);
    for (const DPT& p : pts) best = std::min(best, point_elem_dist(p, a));
    return best;
}

struct Box {
    double x0, y0, x1, y1;
};
Box elem_box(const Elem& m) {
    if (is_round(m)) return Box{m.c.x - m.r, m.c.y - m.r, m.c.x + m.r, m.c.y + m.r};
    return Box{std::min(m.sp.x, m.ep.x), std::min(m.sp.y, m.ep.y), std::max(m.sp.x, m.ep.x),
               std::max(m.sp.y, m.ep.y)};
}
double box_gap(const Box& a, const Box& b) {
    const double gx = std::max({a.x0 - b.x1, b.x0 - a.x1, 0.0});
    const double gy = std::max({a.y0 - b.y1, b.y0 - a.y1, 0.0});
    return std::sqrt(gx * gx + gy * gy);
}

// A curve of a polyline as chords no more than 1e-4 from it, the way arcs
// are chorded for the point tests: the chord error of n equal steps in the
// parameter is at most an eighth of the largest second derivative over n
// squared, and that derivative is bounded by the control points' second
// differences (twice them for three points, six times for four).
struct Curve {
    bool cubic;
    DPT p0, p1, p2, p3;
};

Curve curve_of(const ENODE* e) {
    const SNODE* g = as_seg(e);
    const bool cubic = e->type == ET_BEZIER4;
    return Curve{cubic, g->sp, g->cp, cubic ? g->cp2 : g->ep, g->ep};
}

int curve_chords(const Curve& c) {
    auto second = [](DPT a, DPT b, DPT d) { return std::hypot(a.x - 2 * b.x + d.x, a.y - 2 * b.y + d.y); };
    const double m = c.cubic ? 6 * std::max(second(c.p0, c.p1, c.p2), second(c.p1, c.p2, c.p3))
                             : 2 * second(c.p0, c.p1, c.p3);
    return std::clamp(static_cast<int>(std::ceil(std::sqrt(m / (8 * 1e-4)))), 1, 4096);
}

// The end of chord k of n (k < n; the last chord ends at p3).
DPT curve_chord_end(const Curve& c, int k, int n) {
    const double t = static_cast<double>(k) / n;
    const double u = 1 - t;
    if (c.cubic)
        return DPT{u * u * u * c.p0.x + 3 * u * u * t * c.p1.x + 3 * u * t * t * c.p2.x + t * t * t * c.p3.x,
                   u * u * u * c.p0.y + 3 * u * u * t * c.p1.y + 3 * u * t * t * c.p2.y + t * t * t * c.p3.y};
    return DPT{u * u * c.p0.x + 2 * u * t * c.p1.x + t * t * c.p3.x, u * u * c.p0.y + 2 * u * t * c.p1.y + t * t * c.p3.y};
}

void chords_of_curve(const ENODE* e, std::vector<Elem>& out) {
    const Curve c = curve_of(e);
    const int n = curve_chords(c);
    DPT a = c.p0;
    for (int k = 1; k <= n; ++k) {
        const DPT b = k == n ? c.p3 : curve_chord_end(c, k, n);
        out.push_back(Elem{ET_LINE, a, b, {0, 0}, 0});
        a = b;
    }
}

// The elements of a circle or closed polyline: lines and arcs as they are,
// curves as chords.
void elems_of_shape(const ENODE* s, std::vector<Elem>& out) {
    out.clear();
    if (!s) return;
    if (s->type == ET_CIRCLE) {
        out.push_back(elem_of(s));
        return;
    }
    if (s->type != ET_PLINE) return;
    const PNODE* p = as_pline(s);
    out.reserve(static_cast<size_t>(std::max(p->segs.no, 0)));
    const ENODE* e = p->segs.first;
    for (int i = 0; e && i < p->segs.no; ++i, e = e->next) {
        if (e->type == ET_LINE || e->type == ET_ARC_CW || e->type == ET_ARC_CCW)
            out.push_back(elem_of(e));
        else if (e->type == ET_BEZIER3 || e->type == ET_BEZIER4)
            chords_of_curve(e, out);
    }
}

void chead_push(CHEAD* list, CONTOUR* c) {
    c->prev = list->last;
    c->next = nullptr;
    if (list->last)
        list->last->next = c;
    else
        list->first = c;
    list->last = c;
    ++list->no;
}

// How an element of an outline is read as points: n points, a line by its
// start, an arc or circle by points from its start (a circle from its
// rightmost point) n equal steps apart, as chords no more than 1e-4 from
// it.
struct PointRun {
    int n = 1;
    double a0 = 0, sweep = 0;
};

// The angle of an arc's or circle's first point, and its sweep and count
// of points: point_run in two steps, for outlines that work out the count
// only where a test needs the points.
double run_start(const Elem& m) {
    const DPT from = m.type == ET_CIRCLE ? DPT{m.c.x + m.r, m.c.y} : m.sp;
    return std::atan2(from.y - m.c.y, from.x - m.c.x);
}

void run_count(const Elem& m, PointRun* run) {
    if (m.type == ET_LINE) {
        run->n = 1;
        run->sweep = 0;
        return;
    }
    if (m.type == ET_CIRCLE) {
        run->sweep = GEOM_2PI;
    } else {
        run->sweep = arc_sweep(m.type, m.sp, m.ep, m.c);
        if (m.type == ET_ARC_CW) run->sweep = -std::fabs(run->sweep);
    }
    const double step = m.r > 1e-4 ? 2.0 * std::acos(std::max(-1.0, 1.0 - 1e-4 / m.r)) : GEOM_PI;
    run->n = std::clamp(static_cast<int>(std::ceil(std::fabs(run->sweep) / step)), 1, 4096);
}

PointRun point_run(const Elem& m) {
    PointRun run;
    if (m.type == ET_LINE) return run;
    run_count(m, &run);
    run.a0 = run_start(m);
    return run;
}

// Point k of an element's run.
DPT run_point(DPT sp, DPT c, double r, const PointRun& run, bool line, int k) {
    if (line) return sp;
    const double a = run.a0 + run.sweep * k / run.n;
    return DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)};
}

// Points of a closed shape's outline, arcs as chords no more than 1e-4
// from them.
void outline_points(const ENODE* s, std::vector<DPT>& out) {
    out.clear();
    std::vector<Elem> es;
    elems_of_shape(s, es);
    for (const Elem& m : es) {
        const PointRun run = point_run(m);
        for (int k = 0; k < run.n; ++k) out.push_back(run_point(m.sp, m.c, m.r, run, m.type == ET_LINE, k));
    }
}

// Even-odd test of p against the closed polygon of points.
bool poly_contains(const std::vector<DPT>& poly, DPT p) {
    bool in = false;
    const size_t n = poly.size();
    if (n < 3) return false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const DPT& a = poly[i];
        const DPT& b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

bool point_in_shape(const ENODE* s, DPT p) {
    if (s->type == ET_CIRCLE) return pt_dist(p, as_circle(s)->cp) < as_circle(s)->rad;
    thread_local std::vector<DPT> poly;
    outline_points(s, poly);
    return poly_contains(poly, p);
}

// The lowest point of a shape (a segment start for a polyline).
bool lowest_point(const ENODE* s, DPT* out) {
    if (!s) return false;
    if (s->type == ET_CIRCLE) {
        *out = DPT{as_circle(s)->cp.x, as_circle(s)->cp.y - as_circle(s)->rad};
        return true;
    }
    std::vector<Elem> es;
    elems_of_shape(s, es);
    if (es.empty()) return false;
    DPT best = es[0].sp;
    for (const Elem& m : es)
        if (m.sp.y < best.y) best = m.sp;
    *out = best;
    return true;
}

bool near_step(const CONTOUR* a, const CONTOUR* b) {
    return contour_distance(a, b, 1.02 * contour_step) <= 1.1 * contour_step;
}

// Whether two contours' boxes lie more than 2.1 limit apart on some side,
// where contour_distance answers 10 limit without their elements.
bool boxes_far(const CONTOUR* a, const CONTOUR* b, double limit) {
    const double far = 2.1 * limit;
    return a->min_x - b->max_x > far || b->min_x - a->max_x > far || a->min_y - b->max_y > far ||
           b->min_y - a->max_y > far;
}

// A contour's elements and their boxes, worked out once for all the
// contours it is held against in one pass, with a grid of the boxes where
// there are many, so that a small contour near a big one looks only at the
// big one's elements near it.
class ElemIndex {
public:
    explicit ElemIndex(const ENODE* shape) {
        elems_of_shape(shape, elems_);
        boxes_.reserve(elems_.size());
        for (const Elem& m : elems_) boxes_.push_back(elem_box(m));
        if (elems_.size() >= kGridFrom) build_grid();
    }
    const std::vector<Elem>& elems() const { return elems_; }
    const std::vector<Box>& boxes() const { return boxes_; }

    // Calls f(j) for every element j whose box may lie within reach of q
    // (each at most once), until f answers true; answers whether it did.
    template <class F>
    bool any_near(const Box& q, double reach, F&& f) const {
        if (cols_ == 0) {
            for (size_t j = 0; j < elems_.size(); ++j)
                if (f(j)) return true;
            return false;
        }
        for (int j : wide_)
            if (f(static_cast<size_t>(j))) return true;
        const int c0 = col_of(q.x0 - reach), c1 = col_of(q.x1 + reach);
        const int r0 = row_of(q.y0 - reach), r1 = row_of(q.y1 + reach);
        if (c1 < c0 || r1 < r0) return false;
        if (++stamp_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0u);
            stamp_ = 1;
        }
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const size_t cell = static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c);
                for (int m = start_[cell]; m < start_[cell + 1]; ++m) {
                    const size_t j = static_cast<size_t>(items_[static_cast<size_t>(m)]);
                    if (seen_[j] == stamp_) continue;
                    seen_[j] = stamp_;
                    if (f(j)) return true;
                }
            }
        return false;
    }

private:
    static constexpr size_t kGridFrom = 24;  // fewer elements are scanned whole
    static constexpr int kWideCells = 16;    // a box over more cells is scanned always

    // Cells of a coordinate, clamped to the grid: a box beyond the grid's
    // side meets only the cells along it.
    int col_of(double x) const {
        const double f = std::floor((x - x0_) * inv_);
        if (!(f > 0)) return 0;
        return f >= cols_ - 1 ? cols_ - 1 : static_cast<int>(f);
    }
    int row_of(double y) const {
        const double f = std::floor((y - y0_) * inv_);
        if (!(f > 0)) return 0;
        return f >= rows_ - 1 ? rows_ - 1 : static_cast<int>(f);
    }

    void build_grid() {
        double x0 = boxes_[0].x0, y0 = boxes_[0].y0, x1 = boxes_[0].x1, y1 = boxes_[0].y1;
        for (const Box& b : boxes_) {
            x0 = std::min(x0, b.x0);
            y0 = std::min(y0, b.y0);
            x1 = std::max(x1, b.x1);
            y1 = std::max(y1, b.y1);
        }
        const double w = x1 - x0, h = y1 - y0;
        if (!(w >= 0) || !(h >= 0) || !std::isfinite(w) || !std::isfinite(h)) return;  // scanned whole
        // About one cell per element, square cells.
        const double n = static_cast<double>(elems_.size());
        double side = std::sqrt(std::max(w * h, 1e-300) / n);
        side = std::max({side, w / 1024, h / 1024, 1e-9});
        x0_ = x0;
        y0_ = y0;
        inv_ = 1.0 / side;
        cols_ = std::clamp(static_cast<int>(std::ceil(w * inv_)), 1, 1024);
        rows_ = std::clamp(static_cast<int>(std::ceil(h * inv_)), 1, 1024);
        const size_t cells = static_cast<size_t>(cols_) * static_cast<size_t>(rows_);
        start_.assign(cells + 1, 0);
        std::vector<char> wide(elems_.size(), 0);
        for (size_t j = 0; j < boxes_.size(); ++j) {
            const Box& b = boxes_[j];
            const int c0 = col_of(b.x0), c1 = col_of(b.x1), r0 = row_of(b.y0), r1 = row_of(b.y1);
            if ((c1 - c0 + 1) * (r1 - r0 + 1) > kWideCells) {
                wide[j] = 1;
                wide_.push_back(static_cast<int>(j));
                continue;
            }
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    ++start_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c) + 1];
        }
        for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
        items_.resize(static_cast<size_t>(start_.back()));
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        for (size_t j = 0; j < boxes_.size(); ++j) {
            if (wide[j]) continue;
            const Box& b = boxes_[j];
            const int c0 = col_of(b.x0), c1 = col_of(b.x1), r0 = row_of(b.y0), r1 = row_of(b.y1);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    items_[static_cast<size_t>(
                        fill[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)]++)] =
                        static_cast<int>(j);
        }
        seen_.assign(elems_.size(), 0u);
    }

    std::vector<Elem> elems_;
    std::vector<Box> boxes_;
    double x0_ = 0, y0_ = 0, inv_ = 0;
    int cols_ = 0, rows_ = 0;  // no grid while 0
    std::vector<int> start_, items_, wide_;
    mutable std::vector<unsigned> seen_;
    mutable unsigned stamp_ = 0;
};

// near_step(a, b) on the contours' indexes: true when some element of one
// lies within 1.1 contour_step of an element of the other.  contour_distance
// returns a value not above that exactly when it meets such a pair: it
// stops early only at a value below it, and passes over a pair only where
// their boxes lie at least as far apart as the nearest pair met, so no
// nearer.  Pairs whose boxes lie further apart than the reach (and a
// margin for rounding) are not looked at; each pair's distance is taken
// with the elements in the order contour_distance takes them.
// The caller has found the contours' boxes within 2.1 limit of each other
// (boxes_far).
bool near_step_indexed(const ElemIndex& ia, const ElemIndex& ib) {
    const double reach = 1.1 * contour_step;
    const double slack = reach + 1e-6 * (1 + std::fabs(reach));
    auto pair_near = [&](const Elem& x, const Elem& y) {
        const double d = x.type <= y.type ? elem_distance(x, y) : elem_distance(y, x);
        return d <= reach;
    };
    // The smaller side's elements look up the other's.
    if (ia.elems().size() <= ib.elems().size()) {
        for (size_t i = 0; i < ia.elems().size(); ++i) {
            const Box& bx = ia.boxes()[i];
            const Elem& x = ia.elems()[i];
            if (ib.any_near(bx, slack, [&](size_t j) {
                    return box_gap(bx, ib.boxes()[j]) <= slack && pair_near(x, ib.elems()[j]);
                }))
                return true;
        }
    } else {
        for (size_t j = 0; j < ib.elems().size(); ++j) {
            const Box& by = ib.boxes()[j];
            const Elem& y = ib.elems()[j];
            if (ia.any_near(by, slack, [&](size_t i) {
                    return box_gap(ia.boxes()[i], by) <= slack && pair_near(ia.elems()[i], y);
                }))
                return true;
        }
    }
    return false;
}

bool in_subtree(const CONTOUR* root, const CONTOUR* x) {
    for (const CONTOUR* k = root->children.first; k; k = k->next)
        if (k == x || in_subtree(k, x)) return true;
    return false;
}

}  // namespace

void select_all(EHEAD* shapes) {
    for (ENODE* e = shapes->first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
}

void own_sources(CHEAD* list, EHEAD* shapes) {
    for (CONTOUR* c = list->first; c; c = c->next) {
        if (c->source && !(c->flags & CF_OWNS_SOURCE)) {
            ehead_unlink(shapes, c->source);
            c->source->flags &= ~EF_SEL_MASK;
            c->flags |= CF_OWNS_SOURCE;
        }
        own_sources(&c->children, shapes);
    }
}

int point_in_closed_shape(const ENODE* shape, DPT p) {
    if (!shape || (shape->type != ET_CIRCLE && shape->type != ET_PLINE)) return 0;
    return point_in_shape(shape, p) ? 1 : 0;
}

// An edge counts at height y when one end lies above y and the other not,
// so a run's edges count only at heights between its lowest and highest
// point (and the next run's first): a run goes in the bands those heights
// reach, and a point looks only at the runs of its band.  An arc's points
// lie on it, so within its box but for rounding.
ShapeOutline::ShapeOutline(const ENODE* shape)
    : kind_(!shape ? 0 : shape->type == ET_CIRCLE ? 1 : shape->type == ET_PLINE ? 2 : 0) {
    if (kind_ == 1) {
        // Inside means nearer the centre than the radius.
        const CNODE* c = as_circle(shape);
        cp_ = c->cp;
        rad_ = c->rad;
        box_[0] = c->cp.x - c->rad;
        box_[1] = c->cp.y - c->rad;
        box_[2] = c->cp.x + c->rad;
        box_[3] = c->cp.y + c->rad;
    }
    if (kind_ != 2) return;
    const PNODE* pl = as_pline(shape);
    runs_.reserve(static_cast<size_t>(std::max(pl->segs.no, 0)));
    const ENODE* seg = pl->segs.first;
    for (int i = 0; seg && i < pl->segs.no; ++i, seg = seg->next) {
        if (seg->type == ET_BEZIER3 || seg->type == ET_BEZIER4) {
            // A curve's chords wait for a test that needs them; its
            // points lie within its control points' box but for rounding.
            const Curve cv = curve_of(seg);
            Run r{seg->type, cv.p0, cv.p3, cv.p1, 0, 0, 0, 0, cv.p0, 0, 0, 0, 0, -1, cv.p2};
            r.y0 = std::min({cv.p0.y, cv.p1.y, cv.p2.y, cv.p3.y});
            r.y1 = std::max({cv.p0.y, cv.p1.y, cv.p2.y, cv.p3.y});
            r.x0 = std::min({cv.p0.x, cv.p1.x, cv.p2.x, cv.p3.x});
            r.x1 = std::max({cv.p0.x, cv.p1.x, cv.p2.x, cv.p3.x});
            const double margin = 1e-6 + 1e-9 * (std::fabs(r.y0) + std::fabs(r.y1));
            r.y0 -= margin;
            r.y1 += margin;
            runs_.push_back(r);
            continue;
        }
        if (seg->type != ET_LINE && seg->type != ET_ARC_CW && seg->type != ET_ARC_CCW) continue;
        const Elem m = elem_of(seg);
        // An arc's count of points waits for a test that needs them.
        Run r{m.type, m.sp, m.ep, m.c, m.r, m.type == ET_LINE ? 1 : 0, m.type == ET_LINE ? 0 : run_start(m), 0,
              {}, 0, 0, 0, 0, -1, {0, 0}};
        r.first = m.type == ET_LINE ? m.sp : run_point(m.sp, m.c, m.r, PointRun{1, r.a0, 0}, false, 0);
        if (m.type == ET_LINE) {
            r.y0 = r.y1 = m.sp.y;
            r.x0 = r.x1 = m.sp.x;
        } else {
            r.y0 = std::min(r.first.y, m.type == ET_CIRCLE ? m.c.y - m.r : std::min(m.sp.y, m.ep.y));
            r.y1 = std::max(r.first.y, m.type == ET_CIRCLE ? m.c.y + m.r : std::max(m.sp.y, m.ep.y));
            r.x0 = std::min(r.first.x, m.type == ET_CIRCLE ? m.c.x - m.r : std::min(m.sp.x, m.ep.x));
            r.x1 = std::max(r.first.x, m.type == ET_CIRCLE ? m.c.x + m.r : std::max(m.sp.x, m.ep.x));
            if (m.type != ET_CIRCLE) {
                const DPT top{m.c.x, m.c.y + m.r}, bottom{m.c.x, m.c.y - m.r};
                if (on_arc(top, m.type, m.sp, m.ep) != 0) r.y1 = std::max(r.y1, top.y);
                if (on_arc(bottom, m.type, m.sp, m.ep) != 0) r.y0 = std::min(r.y0, bottom.y);
                // An arc whose ends (nearly) meet may be read as going
                // round: its circle's x bound it.
                const DPT right{m.c.x + m.r, m.c.y}, left{m.c.x - m.r, m.c.y};
                const bool closed = pt_dist(m.sp, m.ep) < 1e-6 * (1 + m.r);
                if (closed || on_arc(right, m.type, m.sp, m.ep) != 0) r.x1 = std::max(r.x1, right.x);
                if (closed || on_arc(left, m.type, m.sp, m.ep) != 0) r.x0 = std::min(r.x0, left.x);
            }
            const double margin = 1e-6 + 1e-9 * (std::fabs(m.c.y) + m.r);
            r.y0 -= margin;
            r.y1 += margin;
        }
        runs_.push_back(r);
    }
    const size_t nr = runs_.size();
    // Three runs hold three points at least; fewer are counted.
    if (nr < 3) {
        for (Run& r : runs_) {
            count_points(r);
            points_ += r.n;
        }
    } else {
        points_ = static_cast<int>(nr);
    }
    if (points_ < 3) return;
    for (size_t k = 0; k < nr; ++k) {
        Run& r = runs_[k];
        const DPT next = runs_[(k + 1) % nr].first;
        r.y0 = std::min(r.y0, next.y);
        r.y1 = std::max(r.y1, next.y);
        r.x0 = std::min(r.x0, next.x);
        r.x1 = std::max(r.x1, next.x);
        // The x an edge's crossing is worked out at may stray from its ends'
        // by rounding; an arc's points from its circle likewise.
        const double margin = 1e-6 + 1e-9 * (std::fabs(r.x0) + std::fabs(r.x1) + r.r);
        r.x0 -= margin;
        r.x1 += margin;
    }
    double y0 = runs_[0].y0, y1 = runs_[0].y1;
    for (const Run& r : runs_) {
        y0 = std::min(y0, r.y0);
        y1 = std::max(y1, r.y1);
    }
    // A point outside every run's heights meets no edge; one right of
    // every run's x likewise; one left of all of them crosses the edges
    // between the runs' first points only, an even number of times round
    // the loop.  So contains() answers false outside the runs' box.
    box_[0] = runs_[0].x0;
    box_[2] = runs_[0].x1;
    for (const Run& r : runs_) {
        box_[0] = std::min(box_[0], r.x0);
        box_[2] = std::max(box_[2], r.x1);
    }
    box_[1] = y0;
    box_[3] = y1;
    bands_ = static_cast<int>(std::clamp<size_t>(nr / 2, 1, 4096));
    band_y0_ = y0;
    band_inv_ = y1 > y0 ? bands_ / (y1 - y0) : 0.0;
    band_start_.assign(static_cast<size_t>(bands_) + 1, 0);
    for (const Run& r : runs_)
        for (int b = band_of(r.y0), e = band_of(r.y1); b <= e; ++b) ++band_start_[static_cast<size_t>(b) + 1];
    for (size_t k = 1; k < band_start_.size(); ++k) band_start_[k] += band_start_[k - 1];
    band_items_.resize(static_cast<size_t>(band_start_.back()));
    std::vector<int> fill(band_start_.begin(), band_start_.end() - 1);
    for (size_t k = 0; k < nr; ++k)
        for (int b = band_of(runs_[k].y0), e = band_of(runs_[k].y1); b <= e; ++b)
            band_items_[static_cast<size_t>(fill[static_cast<size_t>(b)]++)] = static_cast<int>(k);
}

void ShapeOutline::count_points(Run& r) const {
    if (r.n > 0) return;
    if (r.type == ET_BEZIER3 || r.type == ET_BEZIER4) {
        r.n = curve_chords(Curve{r.type == ET_BEZIER4, r.sp, r.c, r.c2, r.ep});
        return;
    }
    PointRun pr;
    run_count(Elem{r.type, r.sp, r.ep, r.c, r.r}, &pr);
    r.n = pr.n;
    r.sweep = pr.sweep;
}

DPT ShapeOutline::point(const Run& r, int k) const {
    if (r.type == ET_BEZIER3 || r.type == ET_BEZIER4) {
        if (k == 0) return r.sp;
        return curve_chord_end(Curve{r.type == ET_BEZIER4, r.sp, r.c, r.c2, r.ep}, k, r.n);
    }
    return run_point(r.sp, r.c, r.r, PointRun{r.n, r.a0, r.sweep}, r.type == ET_LINE, k);
}

int ShapeOutline::band_of(double y) const {
    const double f = std::floor((y - band_y0_) * band_inv_);
    if (!(f > 0)) return 0;
    return f >= bands_ - 1 ? bands_ - 1 : static_cast<int>(f);
}

bool ShapeOutline::contains(DPT p) const {
    if (kind_ == 0) return false;
    if (kind_ == 1) return pt_dist(p, cp_) < rad_;
    if (bands_ == 0) return false;  // fewer than three points
    // The test of poly_contains, edge (a, b) from point b to the next
    // point a, over the edges of the runs of p's band.
    bool in = false;
    auto edge = [&](const DPT& a, const DPT& b) {
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    };
    const int k = band_of(p.y);
    const size_t nr = runs_.size();
    for (int m = band_start_[static_cast<size_t>(k)]; m < band_start_[static_cast<size_t>(k) + 1]; ++m) {
        const size_t i = static_cast<size_t>(band_items_[static_cast<size_t>(m)]);
        Run& r = runs_[i];
        if (p.y < r.y0 || p.y > r.y1) continue;
        // Every crossing of a run wholly left of p is left of it; of a run
        // wholly right of p, right of it, and the edges from its first
        // point to the next run's first cross p's height an odd number of
        // times exactly when those two points lie on either side.
        if (r.x1 < p.x) continue;
        if (r.x0 > p.x) {
            if ((r.first.y > p.y) != (runs_[(i + 1) % nr].first.y > p.y)) in = !in;
            continue;
        }
        if (r.at < 0) {
            count_points(r);
            r.at = static_cast<int>(pts_.size());
            pts_.push_back(r.first);
            for (int t = 1; t < r.n; ++t) pts_.push_back(point(r, t));
        }
        const DPT* q = &pts_[static_cast<size_t>(r.at)];
        for (int t = 1; t < r.n; ++t) edge(q[t], q[t - 1]);
        edge(runs_[(i + 1) % nr].first, q[r.n - 1]);
    }
    return in;
}

double segment_distance(const ENODE* a, const ENODE* b) {
    if (!a || !b) return 1e30;
    if (a->type > b->type) std::swap(a, b);
    return elem_distance(elem_of(a), elem_of(b));
}

double contour_distance(const CONTOUR* a, const CONTOUR* b, double limit) {
    if (!a || !b || !a->source || !b->source) return 1e30;
    if (boxes_far(a, b, limit)) return 10.0 * limit;
    thread_local std::vector<Elem> ea, eb;
    thread_local std::vector<Box> bb;
    elems_of_shape(a->source, ea);
    elems_of_shape(b->source, eb);
    bb.clear();
    for (const Elem& m : eb) bb.push_back(elem_box(m));
    double best = 1e30;
    for (const Elem& x : ea) {
        const Box bx = elem_box(x);
        for (size_t j = 0; j < eb.size(); ++j) {
            if (box_gap(bx, bb[j]) >= best) continue;
            const Elem& y = eb[j];
            const double d = x.type <= y.type ? elem_distance(x, y) : elem_distance(y, x);
            if (d < best) best = d;
            if (best <= limit) return best;
        }
    }
    return best;
}

int island_enclosed_by(const CONTOUR* island, const CONTOUR* contour) {
    if (!island || !contour || !island->source || !contour->source) return 0;
    if (contour->source->type != ET_CIRCLE && contour->source->type != ET_PLINE) return 0;
    if (!(contour->min_x <= island->min_x && contour->min_y <= island->min_y && contour->max_x >= island->max_x &&
          contour->max_y >= island->max_y))
        return 0;
    DPT p;
    if (!lowest_point(island->source, &p)) return 0;
    return point_in_shape(contour->source, p) ? 1 : 0;
}

void attach_rings_to_islands(CONTOUR* ring) {
    if (!ring || !(ring->flags & CF_OUTER) || ring->islands.no == 0) return;
    struct Cand {
        CHEAD* list;
        CONTOUR* c;
    };
    std::vector<Cand> cands;
    auto walk = [&](auto&& self, CHEAD* list, int depth) -> void {
        for (CONTOUR* c = list->first; c; c = c->next) {
            if (depth % 2 == 0 && (c->flags & CF_OUTER)) cands.push_back(Cand{list, c});
            self(self, &c->children, depth + 1);
        }
    };
    walk(walk, &ring->children, 0);
    CHEAD hold{0, nullptr, nullptr};
    for (const Cand& k : cands) {
        CONTOUR* c = k.c;
        for (CONTOUR* isl = ring->islands.first; isl; isl = isl->next) {
            if (!(isl->min_x < c->min_x && isl->min_y < c->min_y && isl->max_x > c->max_x && isl->max_y > c->max_y))
                continue;
            if (!near_step(isl, c)) continue;
            contour_unlink(k.list, c);
            chead_push(&hold, c);
            c->parent = isl;
            c->flags = (c->flags & ~CF_ATTACH_MASK) | CF_ATTACH_MOVE;
            break;
        }
    }
    while (CONTOUR* c = hold.first) {
        contour_unlink(&hold, c);
        chead_push(&ring->children, c);
    }
}

void reattach_flagged_contours(CHEAD* list) {
    if (!list) return;
    struct Marked {
        CHEAD* list;
        CONTOUR* c;
    };
    std::vector<Marked> marked;
    std::unordered_set<const CONTOUR*> in_tree;
    auto walk = [&](auto&& self, CHEAD* l) -> void {
        for (CONTOUR* c = l->first; c; c = c->next) {
            in_tree.insert(c);
            if ((c->flags & CF_ATTACH_MASK) == CF_ATTACH_MOVE && c->parent && contour_level(c) != 1)
                marked.push_back(Marked{l, c});
            self(self, &c->children);
        }
    };
    walk(walk, list);
    for (const Marked& m : marked) {
        CONTOUR* c = m.c;
        CONTOUR* to = c->parent;
        c->flags &= ~CF_ATTACH_MASK;
        // A parent outside the tree or below the contour itself would cut
        // the contour off from the tree: it stays.
        if (!in_tree.count(to) || to == c || in_subtree(c, to)) continue;
        if (contour_unlink(m.list, c) != 0) continue;
        contour_add_child(c, to);
    }
}

void attach_islands(CHEAD* list, CHEAD* left_out, bool keep_far) {
    for (CONTOUR* ring = list ? list->first : nullptr; ring; ring = ring->next) {
        if (contour_level(ring) != 1) {
            // The elements of the ring and of its children, worked out the
            // first time an island comes near enough to need them.
            std::unordered_map<const CONTOUR*, std::unique_ptr<ElemIndex>> indexes;
            auto index_of = [&](const CONTOUR* c) -> const ElemIndex& {
                std::unique_ptr<ElemIndex>& slot = indexes[c];
                if (!slot) slot = std::make_unique<ElemIndex>(c->source);
                return *slot;
            };
            while (CONTOUR* isl = ring->islands.first) {
                contour_unlink(&ring->islands, isl);
                CONTOUR* to = nullptr;
                for (CONTOUR* k = ring->children.first; k && !to; k = k->next)
                    for (CONTOUR* j = k->islands.first; j && !to; j = j->next)
                        if (island_enclosed_by(isl, j)) to = j;
                if (island_attach_indexed != 0) {
                    std::unique_ptr<ElemIndex> own;
                    // near_step(c, isl), the elements read once.
                    auto near = [&](const CONTOUR* c) {
                        if (!c->source || !isl->source) return false;
                        const double limit = 1.02 * contour_step;
                        if (boxes_far(c, isl, limit)) return 10.0 * limit <= 1.1 * contour_step;
                        if (!own) own = std::make_unique<ElemIndex>(isl->source);
                        return near_step_indexed(index_of(c), *own);
                    };
                    for (CONTOUR* k = ring->children.first; k && !to; k = k->next)
                        if (near(k)) to = k;
                    if (!to && (keep_far || near(ring))) to = ring;
                } else {
                    for (CONTOUR* k = ring->children.first; k && !to; k = k->next)
                        if (near_step(k, isl)) to = k;
                    if (!to && (keep_far || near_step(ring, isl))) to = ring;
                }
                if (to) {
                    contour_add_child(isl, to);
                } else if (left_out) {
                    chead_push(left_out, isl);
                } else {
                    CHEAD one{0, nullptr, nullptr};
                    chead_push(&one, isl);
                    free_contour_tree(&one);
                }
            }
        }
        attach_islands(&ring->children, left_out, keep_far);
    }
}

int drop_coincident_circles(EHEAD* shapes, double tol) {
    int removed = 0;
    for (ENODE* e = shapes ? shapes->first : nullptr; e;) {
        ENODE* next = e->next;
        if (e->type == ET_CIRCLE) {
            const CNODE* a = as_circle(e);
            for (ENODE* f = next; f; f = f->next) {
                if (f->type != ET_CIRCLE) continue;
                const CNODE* b = as_circle(f);
                if (pt_dist(a->cp, b->cp) < tol && std::fabs(a->rad - b->rad) < tol) {
                    if (next == f) next = f->next;
                    ehead_unlink(shapes, f);
                    free_enode(f);
                    ehead_unlink(shapes, e);
                    free_enode(e);
                    removed += 2;
                    break;
                }
            }
        }
        e = next;
    }
    return removed;
}

namespace {

// Area enclosed by a closed polyline of lines and arcs (signed).
double loop_area(const PNODE* p) {
    double a = 0;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        const SNODE* g = as_seg(s);
        a += 0.5 * (g->sp.x * g->ep.y - g->ep.x * g->sp.y);
        if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) {
            const double r = pt_dist(g->sp, g->cp);
            double sw = arc_sweep(s->type, g->sp, g->ep, g->cp);
            sw = std::fabs(sw);
            a += (s->type == ET_ARC_CCW ? 0.5 : -0.5) * r * r * (sw - std::sin(sw));
        }
    }
    return a;
}

// A closed polyline of lines and arcs as pieces to measure against; false
// for one holding anything else (curves are left as they are).
struct OutlinePiece {
    int type;
    DPT sp, ep, cp;
    double r;
};
bool outline_pieces(const PNODE* p, std::vector<OutlinePiece>* out) {
    out->clear();
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        const SNODE* g = as_seg(s);
        if (s->type == ET_LINE)
            out->push_back({ET_LINE, g->sp, g->ep, g->cp, 0});
        else if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW)
            out->push_back({s->type, g->sp, g->ep, g->cp, pt_dist(g->sp, g->cp)});
        else
            return false;
    }
    return !out->empty();
}

// Whether every piece's start and middle lies within tol of the other
// outline's pieces.
bool probes_within(const std::vector<OutlinePiece>& a, const std::vector<OutlinePiece>& b, double tol) {
    auto near = [&](DPT q) {
        for (const OutlinePiece& m : b)
            if (pt_part_dist(q, m.type, m.sp, m.ep, m.cp, m.r) <= tol) return true;
        return false;
    };
    for (const OutlinePiece& m : a) {
        DPT mid{(m.sp.x + m.ep.x) / 2, (m.sp.y + m.ep.y) / 2};
        if (m.type != ET_LINE) {
            const double sw = std::fabs(arc_sweep(m.type, m.sp, m.ep, m.cp));
            const double a0 = std::atan2(m.sp.y - m.cp.y, m.sp.x - m.cp.x);
            const double am = a0 + (m.type == ET_ARC_CCW ? sw : -sw) / 2;
            mid = DPT{m.cp.x + m.r * std::cos(am), m.cp.y + m.r * std::sin(am)};
        }
        if (!near(m.sp) || !near(mid)) return false;
    }
    return true;
}

}  // namespace

int drop_coincident_outlines(EHEAD* shapes, double tol) {
    struct Item {
        ENODE* e;
        EBOX box;
    };
    std::vector<Item> items;
    for (ENODE* e = shapes ? shapes->first : nullptr; e; e = e->next)
        if (e->type == ET_PLINE && as_pline(e)->segs.no > 0) items.push_back({e, entity_box_walked(e, 16)});
    if (items.size() < 2) return 0;
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.box.min_x < b.box.min_x; });
    std::vector<char> gone(items.size(), 0);
    std::vector<OutlinePiece> pa, pb;
    int removed = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (gone[i]) continue;
        const EBOX& a = items[i].box;
        bool read_a = false, usable_a = false;
        for (size_t j = i + 1; j < items.size() && items[j].box.min_x - a.min_x <= tol; ++j) {
            if (gone[j]) continue;
            const EBOX& b = items[j].box;
            if (std::fabs(b.min_y - a.min_y) > tol || std::fabs(b.max_x - a.max_x) > tol ||
                std::fabs(b.max_y - a.max_y) > tol)
                continue;
            if (!read_a) {
                read_a = true;
                usable_a = outline_pieces(as_pline(items[i].e), &pa);
            }
            if (!usable_a || !outline_pieces(as_pline(items[j].e), &pb)) continue;
            if (probes_within(pa, pb, tol) && probes_within(pb, pa, tol)) {
                gone[i] = gone[j] = 1;
                removed += 2;
                break;
            }
        }
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (gone[i]) {
            ehead_unlink(shapes, items[i].e);
            free_enode(items[i].e);
        }
    return removed;
}

void drop_degenerate_shapes(EHEAD* shapes, double circle_tol) {
    for (ENODE* e = shapes->first; e;) {
        ENODE* next = e->next;
        const bool gone = e->type == ET_PLINE
                              ? contour_is_degenerate(as_pline(e)) || std::fabs(loop_area(as_pline(e))) < 1e-9
                              : e->type != ET_CIRCLE || as_circle(e)->rad < 1e-6;
        if (gone) {
            ehead_unlink(shapes, e);
            free_enode(e);
        }
        e = next;
    }
    // Where the offsets of a ring and of its concentric island meet, the
    // weld may keep both circles, which bound nothing; likewise two
    // outlines running together all along, as the shrunk wall and the grown
    // island of a band exactly twice the distance wide.
    drop_coincident_circles(shapes, circle_tol);
    drop_coincident_outlines(shapes, circle_tol);
}
