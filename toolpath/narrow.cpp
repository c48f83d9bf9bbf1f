#include "toolpath/narrow.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/geom.h"
#include "toolpath/islandattach.h"

namespace {

struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    void add(DPT p) { add(p.x, p.y); }
    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
    bool holds(DPT p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    // Widened by more than the rounding of any crossing or chord point
    // worked out from the coordinates it was made of, and by m.
    void widen(double m = 0) {
        if (empty()) return;
        m += 1e-7 + 1e-9 * std::max({std::fabs(x0), std::fabs(x1), std::fabs(y0), std::fabs(y1)});
        x0 -= m;
        y0 -= m;
        x1 += m;
        y1 += m;
    }
};

// The box of the points of a circle of centre c and radius r at the angles
// a0 to a0 + sw (sw from 0 to 2 pi): its ends, and the circle's rightmost,
// top, leftmost and lowest points where the angles pass them (or come
// within a hair of them).  Widened by more than the rounding of a point
// worked out on the circle from its angle or from its height, which for a
// point near the top or the bottom of a large circle is some 3e-8 of the
// radius.
Box arc_box(DPT c, double r, double a0, double sw) {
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

// The angles where a sweep from a0 by sw (counter-clockwise, at most
// 2 pi) is cut into pieces monotone in y: its start, then the top and the
// bottom of the circle where the sweep passes them, in order.
int arc_cuts(double a0, double sw, double cuts[3]) {
    int n = 0;
    cuts[n++] = a0;
    for (double t : {GEOM_PI / 2, 3 * GEOM_PI / 2}) {
        double a = t;
        while (a <= a0) a += GEOM_2PI;
        while (a - GEOM_2PI > a0) a -= GEOM_2PI;
        if (a < a0 + sw) cuts[n++] = a;
    }
    if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
    return n;
}

// The pieces of an arc of centre c and radius r from the angle a0 by sw
// counter-clockwise (sw at most 2 pi), monotone in y: the sweep cut at the
// top and the bottom of the circle.  A piece counts a crossing of the ray
// from p towards +x on the half-open range of its heights, so that a ray
// through a piece's end is counted once, where the point of its circle at
// p's height on its side lies right of p.
struct ArcPieces {
    int n = 0;
    double lo[3], hi[3];  // heights
    bool right[3];        // on the circle's right half
};

ArcPieces arc_pieces(DPT c, double r, double a0, double sw) {
    double cuts[3];
    ArcPieces out;
    const int n = arc_cuts(a0, sw, cuts);
    for (int i = 0; i < n; ++i) {
        const double b0 = cuts[i], b1 = i + 1 < n ? cuts[i + 1] : a0 + sw;
        const double y0 = c.y + r * std::sin(b0), y1 = c.y + r * std::sin(b1);
        out.lo[i] = std::min(y0, y1);
        out.hi[i] = std::max(y0, y1);
        out.right[i] = std::cos((b0 + b1) / 2) >= 0;
    }
    out.n = n;
    return out;
}

int ray_arc_crossings(DPT p, DPT c, double r, const ArcPieces& a) {
    int hits = 0;
    for (int i = 0; i < a.n; ++i) {
        if (!(a.lo[i] <= p.y && p.y < a.hi[i])) continue;
        const double h = std::clamp((p.y - c.y) / r, -1.0, 1.0);
        const double w = r * std::sqrt(std::max(0.0, 1 - h * h));
        const double x = a.right[i] ? c.x + w : c.x - w;
        if (x > p.x) ++hits;
    }
    return hits;
}

bool is_arc(int type) { return type == ET_ARC_CW || type == ET_ARC_CCW; }

// Bands of heights over a list of items, each spanning heights y0..y1:
// band k holds items_[start_[k]] up to items_[start_[k + 1]].
class Bands {
public:
    template <class Span>
    void build(size_t n, double y0, double y1, Span span) {
        bands_ = static_cast<int>(std::clamp<size_t>(n / 2, 1, 4096));
        y0_ = y0;
        inv_ = y1 > y0 ? bands_ / (y1 - y0) : 0.0;
        start_.assign(static_cast<size_t>(bands_) + 1, 0);
        for (size_t k = 0; k < n; ++k) {
            double a, b;
            span(k, &a, &b);
            for (int j = band_of(a), e = band_of(b); j <= e; ++j) ++start_[static_cast<size_t>(j) + 1];
        }
        for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
        items_.resize(static_cast<size_t>(start_.back()));
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        for (size_t k = 0; k < n; ++k) {
            double a, b;
            span(k, &a, &b);
            for (int j = band_of(a), e = band_of(b); j <= e; ++j)
                items_[static_cast<size_t>(fill[static_cast<size_t>(j)]++)] = static_cast<int>(k);
        }
    }
    int band_of(double y) const {
        const double f = std::floor((y - y0_) * inv_);
        if (!(f > 0)) return 0;
        return f >= bands_ - 1 ? bands_ - 1 : static_cast<int>(f);
    }
    const int* begin(int band) const { return items_.data() + start_[static_cast<size_t>(band)]; }
    const int* end(int band) const { return items_.data() + start_[static_cast<size_t>(band) + 1]; }

private:
    int bands_ = 1;
    double y0_ = 0, inv_ = 0;
    std::vector<int> start_, items_;
};

// A region's outline read once for every point asked of it.  contains(p)
// answers whether p lies inside it: a circle by its radius; a polyline
// with curves as the polygon of point_in_closed_shape; any other polyline
// by the crossings of the ray from p towards +x with its segments, arcs as
// arcs, counted as each segment alone counts them.
class Outline {
public:
    explicit Outline(const ENODE* e) {
        if (!e) return;
        if (e->type == ET_CIRCLE) {
            kind_ = CIRCLE;
            centre_ = as_circle(e)->cp;
            radius_ = as_circle(e)->rad;
            box_.add(centre_.x - radius_, centre_.y - radius_);
            box_.add(centre_.x + radius_, centre_.y + radius_);
            box_.widen();
            return;
        }
        if (e->type != ET_PLINE) return;
        const PNODE* pl = as_pline(e);
        bool curves = false;
        const ENODE* s = pl->segs.first;
        for (int i = 0; s && i < pl->segs.no; ++i, s = s->next)
            if (s->type == ET_BEZIER3 || s->type == ET_BEZIER4) curves = true;
        if (curves)
            read_polygon(e);
        else
            read_segments(pl);
    }

    // No point outside the box lies inside, but for points level with it on
    // its left at the heights of odd().
    const Box& box() const { return box_; }
    // Height ranges [lo, hi] where a point left of the box lies inside:
    // where rounding leaves the ends of an arc and of the segment next to it
    // a hair apart in height, or the outline is not closed.
    const std::vector<std::pair<double, double>>& odd() const { return odd_; }

    bool contains(DPT p) const {
        switch (kind_) {
        case CIRCLE:
            return pt_dist(p, centre_) < radius_;
        case POLYGON:
            return box_.holds(p) && polygon_->contains(p);
        case SEGMENTS:
            break;
        default:
            return false;
        }
        if (p.y < box_.y0 || p.y > box_.y1 || p.x > box_.x1) return false;
        if (p.x < box_.x0) {
            // Every segment level with p counts: the parity of the piece
            // ends at or below p's height.
            const auto n = std::upper_bound(ends_.begin(), ends_.end(), p.y) - ends_.begin();
            return n % 2 == 1;
        }
        int hits = 0;
        const int band = bands_.band_of(p.y);
        for (const int* k = bands_.begin(band); k != bands_.end(band); ++k) {
            const Seg& g = segs_[static_cast<size_t>(*k)];
            if (p.y < g.y0 || p.y > g.y1 || p.x > g.x1) continue;
            if (g.arc) {
                hits += ray_arc_crossings(p, g.b, g.r, g.pieces);
            } else {
                const DPT a = g.a, b = g.b;
                if ((a.y <= p.y) == (b.y <= p.y)) continue;
                if (a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x) > p.x) ++hits;
            }
        }
        return hits % 2 == 1;
    }

private:
    enum Kind { NONE, CIRCLE, SEGMENTS, POLYGON };
    // A line from a to b, or an arc of centre b and radius r from the angle
    // a0 by sw counter-clockwise; the heights and the largest x it spans.
    struct Seg {
        bool arc;
        DPT a, b;
        double r;
        ArcPieces pieces;
        double y0, y1, x1;
    };

    void read_polygon(const ENODE* e) {
        kind_ = POLYGON;
        const PNODE* pl = as_pline(e);
        const ENODE* s = pl->segs.first;
        for (int i = 0; s && i < pl->segs.no; ++i, s = s->next) {
            const SNODE* g = as_seg(s);
            box_.add(g->sp);
            box_.add(g->ep);
            if (is_arc(s->type)) {
                // The chords' points from the start by the sweep, as
                // point_in_closed_shape takes them.
                const double r = pt_dist(g->sp, g->cp), sw = std::fabs(arc_sweep(s->type, g->sp, g->ep, g->cp));
                const double a0 = std::atan2(g->sp.y - g->cp.y, g->sp.x - g->cp.x);
                const Box b = arc_box(g->cp, r, s->type == ET_ARC_CW ? a0 - sw : a0, std::min(sw, GEOM_2PI));
                box_.add(b.x0, b.y0);
                box_.add(b.x1, b.y1);
            } else if (s->type == ET_BEZIER3 || s->type == ET_BEZIER4) {
                box_.add(g->cp);
                if (s->type == ET_BEZIER4) box_.add(g->cp2);
            }
        }
        box_.widen();
        // A point left of the box crosses every edge of the closed polygon
        // level with it, an even number: it is outside.
        polygon_.emplace(e);
    }

    void read_segments(const PNODE* pl) {
        kind_ = SEGMENTS;
        segs_.reserve(static_cast<size_t>(std::max(pl->segs.no, 0)));
        const ENODE* s = pl->segs.first;
        for (int i = 0; s && i < pl->segs.no; ++i, s = s->next) {
            const SNODE* g = as_seg(s);
            const double sw = is_arc(s->type) ? arc_sweep(s->type, g->sp, g->ep, g->cp) : 0;
            Seg m{};
            Box b;
            if (sw > 0) {
                m.arc = true;
                m.b = g->cp;
                m.r = pt_dist(g->sp, g->cp);
                // Counted counter-clockwise from whichever end starts that way.
                const DPT from = s->type == ET_ARC_CCW ? g->sp : g->ep;
                const double a0 = std::atan2(from.y - g->cp.y, from.x - g->cp.x);
                m.pieces = arc_pieces(m.b, m.r, a0, sw);
                b = arc_box(m.b, m.r, a0, std::min(sw, GEOM_2PI));
                for (int k = 0; k < m.pieces.n; ++k) {
                    b.add(b.x0, m.pieces.lo[k]);
                    b.add(b.x0, m.pieces.hi[k]);
                    ends_.push_back(m.pieces.lo[k]);
                    ends_.push_back(m.pieces.hi[k]);
                }
            } else {
                m.arc = false;
                m.a = g->sp;
                m.b = g->ep;
                b.add(m.a);
                b.add(m.b);
                ends_.push_back(m.a.y);
                ends_.push_back(m.b.y);
            }
            b.widen();
            m.y0 = b.y0;
            m.y1 = b.y1;
            m.x1 = b.x1;
            box_.add(b.x0, b.y0);
            box_.add(b.x1, b.y1);
            segs_.push_back(m);
        }
        std::sort(ends_.begin(), ends_.end());
        for (size_t k = 0; k + 1 < ends_.size(); k += 2)
            if (ends_[k] < ends_[k + 1]) odd_.emplace_back(ends_[k], ends_[k + 1]);
        if (!segs_.empty())
            bands_.build(segs_.size(), box_.y0, box_.y1, [&](size_t k, double* a, double* b) {
                *a = segs_[k].y0;
                *b = segs_[k].y1;
            });
    }

    Kind kind_ = NONE;
    Box box_;
    DPT centre_{0, 0};
    double radius_ = 0;
    std::vector<Seg> segs_;
    Bands bands_;
    std::vector<double> ends_;
    std::vector<std::pair<double, double>> odd_;
    std::optional<ShapeOutline> polygon_;
};

// A grid of cells over a box, each cell listing the items whose boxes
// reach it.
class Grid {
public:
    template <class BoxOf>
    void build(const Box& extent, size_t n, BoxOf box_of) {
        ext_ = extent;
        const double w = std::max(extent.x1 - extent.x0, 0.0), h = std::max(extent.y1 - extent.y0, 0.0);
        const double cells = static_cast<double>(std::clamp<size_t>(n, 1, 1 << 20));
        if (w > 0 && h > 0) {
            const double side = std::sqrt(w * h / cells);
            nx_ = static_cast<int>(std::clamp(std::ceil(w / side), 1.0, 4096.0));
            ny_ = static_cast<int>(std::clamp(std::ceil(h / side), 1.0, 4096.0));
        } else {
            nx_ = w > 0 ? static_cast<int>(std::min(cells, 4096.0)) : 1;
            ny_ = h > 0 ? static_cast<int>(std::min(cells, 4096.0)) : 1;
        }
        ix_ = w > 0 ? nx_ / w : 0;
        iy_ = h > 0 ? ny_ / h : 0;
        start_.assign(static_cast<size_t>(nx_) * ny_ + 1, 0);
        auto each = [&](auto f) {
            for (size_t k = 0; k < n; ++k) {
                const Box b = box_of(k);
                if (b.empty() || b.x1 < ext_.x0 || b.x0 > ext_.x1 || b.y1 < ext_.y0 || b.y0 > ext_.y1) continue;
                const int i0 = cx(b.x0), i1 = cx(b.x1), j0 = cy(b.y0), j1 = cy(b.y1);
                for (int j = j0; j <= j1; ++j)
                    for (int i = i0; i <= i1; ++i) f(static_cast<size_t>(j) * nx_ + i, k);
            }
        };
        each([&](size_t cell, size_t) { ++start_[cell + 1]; });
        for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
        items_.resize(static_cast<size_t>(start_.back()));
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        each([&](size_t cell, size_t k) { items_[static_cast<size_t>(fill[cell]++)] = static_cast<int>(k); });
    }
    // Calls f(item) for the items of the cells the box reaches until f
    // returns true; whether one did.
    template <class F>
    bool any_in(const Box& b, F f) const {
        if (start_.empty() || b.empty() || b.x1 < ext_.x0 || b.x0 > ext_.x1 || b.y1 < ext_.y0 || b.y0 > ext_.y1)
            return false;
        const int i0 = cx(b.x0), i1 = cx(b.x1), j0 = cy(b.y0), j1 = cy(b.y1);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const size_t cell = static_cast<size_t>(j) * nx_ + i;
                for (int m = start_[cell]; m < start_[cell + 1]; ++m)
                    if (f(items_[static_cast<size_t>(m)])) return true;
            }
        return false;
    }

private:
    int cx(double x) const {
        const double f = std::floor((x - ext_.x0) * ix_);
        if (!(f > 0)) return 0;
        return f >= nx_ - 1 ? nx_ - 1 : static_cast<int>(f);
    }
    int cy(double y) const {
        const double f = std::floor((y - ext_.y0) * iy_);
        if (!(f > 0)) return 0;
        return f >= ny_ - 1 ? ny_ - 1 : static_cast<int>(f);
    }
    Box ext_;
    int nx_ = 1, ny_ = 1;
    double ix_ = 0, iy_ = 0;
    std::vector<int> start_, items_;
};

// Points of a shape away from its ends: the middle of each segment (a
// circle's rightmost point).  A point where two arcs meet at a tip lies as
// near the outlines round it as the room the shape was offset by.
void add_middles(const ENODE* e, std::vector<DPT>& out) {
    if (e->type == ET_CIRCLE) {
        out.push_back(DPT{as_circle(e)->cp.x + as_circle(e)->rad, as_circle(e)->cp.y});
    } else if (e->type == ET_PLINE) {
        const PNODE* pl = as_pline(e);
        const ENODE* s = pl->segs.first;
        for (int i = 0; s && i < pl->segs.no; ++i, s = s->next) {
            const SNODE* g = as_seg(s);
            DPT m;
            if (is_arc(s->type) && arc_mid_pt(s->type, g->sp, g->ep, g->cp, &m, nullptr))
                out.push_back(m);
            else
                out.push_back(DPT{(g->sp.x + g->ep.x) / 2, (g->sp.y + g->ep.y) / 2});
        }
    }
}

// The holes of one region, for the points asked about it: a few are asked
// one by one; many through a grid of their boxes, and by the heights where
// a point left of a hole's box may lie inside it.
struct HoleSet {
    std::vector<const Outline*> holes;
    Grid grid;
    struct Odd {
        double lo, hi;
        const Outline* hole;
    };
    std::vector<Odd> odd;  // by lo
    double odd_span = 0;   // the longest hi - lo
    bool gridded = false;

    bool hold(DPT p) const {
        if (!gridded) {
            for (const Outline* h : holes)
                if (h->contains(p)) return true;
            return false;
        }
        Box at;
        at.add(p);
        if (grid.any_in(at, [&](int k) { return holes[static_cast<size_t>(k)]->contains(p); })) return true;
        auto it = std::upper_bound(odd.begin(), odd.end(), p.y, [](double y, const Odd& o) { return y < o.lo; });
        while (it != odd.begin()) {
            --it;
            if (it->lo < p.y - odd_span) break;
            if (p.y <= it->hi && it->hole->contains(p)) return true;
        }
        return false;
    }
};

constexpr size_t kGriddedHoles = 8;

}  // namespace

struct ReachPoints::Impl {
    std::vector<DPT> points;
    Grid grid;
    std::vector<DPT> by_height;  // the points by y
    std::unordered_map<const ENODE*, std::unique_ptr<Outline>> outlines;
    std::unordered_map<const CONTOUR*, std::unique_ptr<HoleSet>> hole_sets;

    const Outline& outline(const ENODE* e) {
        auto& o = outlines[e];
        if (!o) o = std::make_unique<Outline>(e);
        return *o;
    }

    const HoleSet& holes_of(const CONTOUR* c) {
        auto& hs = hole_sets[c];
        if (hs) return *hs;
        hs = std::make_unique<HoleSet>();
        for (const CONTOUR* h = c->children.first; h; h = h->next)
            if (!(h->flags & CF_OUTER) && h->source) hs->holes.push_back(&outline(h->source));
        if (hs->holes.size() > kGriddedHoles) {
            hs->gridded = true;
            Box ext;
            for (const Outline* h : hs->holes)
                if (!h->box().empty()) {
                    ext.add(h->box().x0, h->box().y0);
                    ext.add(h->box().x1, h->box().y1);
                }
            hs->grid.build(ext, hs->holes.size(), [&](size_t k) { return hs->holes[k]->box(); });
            for (const Outline* h : hs->holes)
                for (const auto& [lo, hi] : h->odd()) {
                    hs->odd.push_back(HoleSet::Odd{lo, hi, h});
                    hs->odd_span = std::max(hs->odd_span, hi - lo);
                }
            std::sort(hs->odd.begin(), hs->odd.end(), [](const HoleSet::Odd& a, const HoleSet::Odd& b) {
                return a.lo < b.lo;
            });
        }
        return *hs;
    }
};

ReachPoints::ReachPoints(const EHEAD& reach) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    for (const ENODE* e = reach.first; e; e = e->next) add_middles(e, m.points);
    Box ext;
    for (DPT p : m.points) ext.add(p);
    m.grid.build(ext, m.points.size(), [&](size_t k) {
        Box b;
        b.add(m.points[k]);
        return b;
    });
    m.by_height = m.points;
    std::sort(m.by_height.begin(), m.by_height.end(), [](DPT a, DPT b) { return a.y < b.y; });
}

ReachPoints::~ReachPoints() = default;

bool ReachPoints::held_by(const CONTOUR* c) {
    if (!c || !c->source) return false;
    Impl& m = *impl_;
    const Outline& o = m.outline(c->source);
    if (o.box().empty()) return false;
    const HoleSet& holes = m.holes_of(c);
    auto held = [&](DPT p) { return o.contains(p) && !holes.hold(p); };
    if (m.grid.any_in(o.box(), [&](int k) {
            const DPT p = m.points[static_cast<size_t>(k)];
            return o.box().holds(p) && held(p);
        }))
        return true;
    // Points level with the outline on its left, at the few heights where
    // they count as inside.
    for (const auto& [lo, hi] : o.odd()) {
        auto it = std::lower_bound(m.by_height.begin(), m.by_height.end(), lo,
                                   [](DPT p, double y) { return p.y < y; });
        for (; it != m.by_height.end() && it->y <= hi; ++it)
            if (it->x < o.box().x0 && held(*it)) return true;
    }
    return false;
}

int ReachPoints::count_narrow(const CHEAD* level) {
    int n = 0;
    for (const CONTOUR* c = level->first; c; c = c->next) {
        if ((c->flags & CF_OUTER) && !held_by(c)) ++n;
        n += count_narrow(&c->children);
    }
    return n;
}

// --- parts too narrow -----------------------------------------------------------

namespace {

// The direction of travel of a piece at its start (at_end false) or end.
DPT travel(const ENODE* e, bool at_end) {
    const SNODE* g = as_seg(e);
    if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) {
        const DPT p = at_end ? g->ep : g->sp;
        const double rx = p.x - g->cp.x, ry = p.y - g->cp.y;
        return e->type == ET_ARC_CCW ? DPT{-ry, rx} : DPT{ry, -rx};
    }
    return DPT{g->ep.x - g->sp.x, g->ep.y - g->sp.y};
}

}  // namespace

std::vector<ReachTip> reach_tips(const EHEAD& shapes) {
    std::vector<ReachTip> out;
    const double head_on = -std::cos(10 * GEOM_PI / 180);
    for (const ENODE* s = shapes.first; s; s = s->next) {
        if (s->type != ET_PLINE) continue;
        const PNODE* p = as_pline(s);
        const ENODE* prev = p->segs.last;
        const ENODE* e = p->segs.first;
        for (int i = 0; e && prev && i < p->segs.no; ++i, prev = e, e = e->next) {
            const DPT a = travel(prev, true), b = travel(e, false);
            const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
            if (!(la > 0 && lb > 0)) continue;
            if ((a.x * b.x + a.y * b.y) / (la * lb) >= head_on) continue;
            // The tip points the way the outline came in.
            DPT u{a.x / la - b.x / lb, a.y / la - b.y / lb};
            const double lu = std::hypot(u.x, u.y);
            if (!(lu > 0)) continue;
            out.push_back(ReachTip{as_seg(e)->sp, DPT{u.x / lu, u.y / lu}, s});
        }
    }
    return out;
}

struct NarrowTips::Impl {
    struct Elem {
        int type;  // ET_LINE, ET_ARC_CW, ET_ARC_CCW, ET_CIRCLE
        DPT sp, ep, c;
        double r;
    };
    // A tip, the point a twentieth of the diameter beyond it where the walls
    // are measured, and the walls that come within reach of that point.
    struct Probe {
        ReachTip tip;
        DPT q;
        std::vector<int> near;
    };
    double d = 0, dia = 0, len = 0, reach = 0;
    std::vector<Probe> probes;  // by q.x
    std::vector<Elem> elems;
    std::vector<int> hit;  // probes a box reaches, for the piece being added

    // The probes whose points lie within reach of the box, into hit.
    void probes_near(const Box& b) {
        hit.clear();
        auto it = std::lower_bound(probes.begin(), probes.end(), b.x0 - reach,
                                   [](const Probe& p, double x) { return p.q.x < x; });
        for (; it != probes.end() && it->q.x <= b.x1 + reach; ++it)
            if (it->q.y >= b.y0 - reach && it->q.y <= b.y1 + reach) hit.push_back(static_cast<int>(it - probes.begin()));
    }
    void put(const Elem& e) {
        const int k = static_cast<int>(elems.size());
        elems.push_back(e);
        for (int p : hit) probes[static_cast<size_t>(p)].near.push_back(k);
    }
    // A line of a curve, kept for those of the curve's probes its own box
    // comes within reach of.
    void put_line(DPT a, DPT b) {
        int k = -1;
        for (int p : hit) {
            const DPT q = probes[static_cast<size_t>(p)].q;
            if (q.x < std::min(a.x, b.x) - reach || q.x > std::max(a.x, b.x) + reach ||
                q.y < std::min(a.y, b.y) - reach || q.y > std::max(a.y, b.y) + reach)
                continue;
            if (k < 0) {
                k = static_cast<int>(elems.size());
                elems.push_back(Elem{ET_LINE, a, b, {0, 0}, 0});
            }
            probes[static_cast<size_t>(p)].near.push_back(k);
        }
    }
    void add_shape(const ENODE* s) {
        if (!s) return;
        if (s->type == ET_CIRCLE) {
            const CNODE* c = as_circle(s);
            Box b;
            b.add(c->cp.x - c->rad, c->cp.y - c->rad);
            b.add(c->cp.x + c->rad, c->cp.y + c->rad);
            probes_near(b);
            if (!hit.empty()) put(Elem{ET_CIRCLE, {0, 0}, {0, 0}, c->cp, c->rad});
            return;
        }
        if (s->type != ET_PLINE) return;
        const PNODE* p = as_pline(s);
        const ENODE* e = p->segs.first;
        for (int i = 0; e && i < p->segs.no; ++i, e = e->next) {
            const SNODE* g = as_seg(e);
            // A box holding the piece, tested against the probes before
            // anything else is worked out: most pieces lie far from every
            // tip.
            Box b;
            b.add(g->sp);
            b.add(g->ep);
            const bool arc = e->type == ET_ARC_CW || e->type == ET_ARC_CCW;
            const bool curve = e->type == ET_BEZIER3 || e->type == ET_BEZIER4;
            double r = 0;
            if (arc) {
                r = pt_dist(g->sp, g->cp);
                // An arc under a half turn lies within its chord's box
                // widened by its height over the chord; a longer one within
                // its circle's box.
                const double cx = g->ep.x - g->sp.x, cy = g->ep.y - g->sp.y;
                const double side = cx * (g->cp.y - g->sp.y) - cy * (g->cp.x - g->sp.x);
                const bool short_arc = e->type == ET_ARC_CCW ? side > 0 : side < 0;
                if (short_arc) {
                    const double h = r - std::sqrt(std::max(0.0, r * r - 0.25 * (cx * cx + cy * cy)));
                    b.widen(h);
                } else {
                    b.add(g->cp.x - r, g->cp.y - r);
                    b.add(g->cp.x + r, g->cp.y + r);
                }
            } else if (curve) {
                b.add(g->cp);
                if (e->type == ET_BEZIER4) b.add(g->cp2);
            }
            b.widen();
            probes_near(b);
            if (hit.empty()) continue;
            if (arc) {
                put(Elem{e->type, g->sp, g->ep, g->cp, r});
            } else if (curve) {
                // A curve by its points at 64 steps.
                const DPT c1 = g->cp, c2 = e->type == ET_BEZIER4 ? g->cp2 : g->cp;
                DPT last = g->sp;
                for (int k = 1; k <= 64; ++k) {
                    const double t = k / 64.0, u = 1 - t;
                    DPT q;
                    if (e->type == ET_BEZIER3) {
                        q = DPT{u * u * g->sp.x + 2 * u * t * c1.x + t * t * g->ep.x,
                                u * u * g->sp.y + 2 * u * t * c1.y + t * t * g->ep.y};
                    } else {
                        q = DPT{u * u * u * g->sp.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * g->ep.x,
                                u * u * u * g->sp.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * g->ep.y};
                    }
                    put_line(last, q);
                    last = q;
                }
            } else {
                put(Elem{ET_LINE, g->sp, g->ep, {0, 0}, 0});
            }
        }
    }
    void add_tree(const CHEAD* tree) {
        for (const CONTOUR* c = tree->first; c; c = c->next) {
            add_shape(c->source);
            add_tree(&c->children);
        }
    }
    static double dist(const Elem& m, DPT q) { return pt_part_dist(q, m.type, m.sp, m.ep, m.c, m.r); }
    bool runs_on(const Probe& pr) const {
        if (pr.near.empty()) return false;
        const ReachTip& t = pr.tip;
        const DPT q = pr.q;
        const double hair = std::min(2e-5, 1e-3 * dia);
        auto room = [&](double s) {
            const DPT p{q.x - s * t.dir.y, q.y + s * t.dir.x};
            double best = 1e300;
            for (int k : pr.near) best = std::min(best, dist(elems[static_cast<size_t>(k)], p));
            return best;
        };
        // The tip's way is the middle of its two outlines' ways, which may
        // lean off the part's own by half the small angle they meet at: the
        // widest room across the way (the distance to the nearer wall rises
        // to the part's middle and falls beyond) is looked for a quarter of
        // len either side.
        // Five points across first, h apart.  The room changes no faster
        // than the way along, so between two points it stays under the
        // mean of theirs and h / 2: where that bound falls short of the
        // room asked (the common tip, where the walls close in at an
        // angle), or a point already stands wider than asked, the tip ends
        // here.
        const double h = 0.125 * len;
        double at[5];
        int best = 0;
        for (int k = 0; k < 5; ++k) {
            at[k] = room(h * (k - 2));
            if (at[k] > at[best]) best = k;
        }
        double bound = -1e300;
        for (int k = 0; k < 4; ++k) bound = std::max(bound, 0.5 * (at[k] + at[k + 1] + h));
        if (bound < d - hair || at[best] > d + hair) return false;
        // The widest lies beside the widest of the five: a golden-section
        // search there, to a thousandth of the hair.
        const double g = 0.5 * (std::sqrt(5.0) - 1);
        double lo = h * (best - 3), hi = h * (best - 1);
        double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
        double r1 = room(m1), r2 = room(m2);
        for (int k = 0; k < 100 && hi - lo > 1e-3 * hair; ++k) {
            if (r1 < r2) {
                lo = m1;
                m1 = m2;
                r1 = r2;
                m2 = lo + g * (hi - lo);
                r2 = room(m2);
            } else {
                hi = m2;
                m2 = m1;
                r2 = r1;
                m1 = hi - g * (hi - lo);
                r1 = room(m1);
            }
        }
        // As wide as the tool to a hair, either way: where the walls beyond
        // the tip stand further apart the tip closes a neck shorter than a
        // twentieth of the diameter, and the reach goes on past it.
        const double widest = room(0.5 * (lo + hi));
        return widest >= d - hair && widest <= d + hair;
    }
};

NarrowTips::NarrowTips(const EHEAD& reach, double d, double dia) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.d = d;
    m.dia = dia;
    m.len = 0.05 * dia;
    m.reach = d + m.len;
    for (const ReachTip& t : reach_tips(reach))
        m.probes.push_back(Impl::Probe{t, DPT{t.at.x + m.len * t.dir.x, t.at.y + m.len * t.dir.y}, {}});
    std::sort(m.probes.begin(), m.probes.end(), [](const Impl::Probe& a, const Impl::Probe& b) { return a.q.x < b.q.x; });
}
NarrowTips::~NarrowTips() = default;
bool NarrowTips::empty() const { return impl_->probes.empty(); }
void NarrowTips::add_tree(const CHEAD* tree) {
    if (!empty()) impl_->add_tree(tree);
}
void NarrowTips::add_contour(const CONTOUR* c) {
    if (empty()) return;
    impl_->add_shape(c->source);
    impl_->add_tree(&c->children);
}
bool NarrowTips::any_runs_on() const {
    for (const Impl::Probe& p : impl_->probes)
        if (impl_->runs_on(p)) return true;
    return false;
}
std::vector<const ENODE*> NarrowTips::running_on() const {
    std::vector<const ENODE*> out;
    for (const Impl::Probe& p : impl_->probes)
        if (std::find(out.begin(), out.end(), p.tip.shape) == out.end() && impl_->runs_on(p)) out.push_back(p.tip.shape);
    return out;
}

namespace {

// A point of a shape's outline.
bool point_of(const ENODE* e, DPT* out) {
    if (e->type == ET_CIRCLE) {
        *out = DPT{as_circle(e)->cp.x + as_circle(e)->rad, as_circle(e)->cp.y};
        return true;
    }
    if (e->type != ET_PLINE || as_pline(e)->segs.no == 0) return false;
    *out = as_pline(e)->sp;
    return true;
}

// The regions of a tree, each outline read once for all the points asked.
class Regions {
public:
    explicit Regions(const CHEAD* top) : top_(top) {}
    // The outer contour whose region (the deepest) holds p, or null.
    const CONTOUR* region_of(DPT p) {
        const CHEAD* level = top_;
        const CONTOUR* found = nullptr;
        while (level) {
            const CONTOUR* in = nullptr;
            for (const CONTOUR* c = level->first; c && !in; c = c->next)
                if (holds(c, p)) in = c;
            if (!in) break;
            found = (in->flags & CF_OUTER) ? in : nullptr;
            level = &in->children;
        }
        return found;
    }

private:
    bool holds(const CONTOUR* c, DPT p) {
        const ENODE* s = c->source;
        if (!s) return false;
        if (s->type == ET_CIRCLE) return pt_dist(p, as_circle(s)->cp) < as_circle(s)->rad;
        if (s->type != ET_PLINE) return false;
        const float* b = as_pline(s)->box;
        if (!(b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)) {
            const double m = 1e-3 * (1 + std::fabs(b[0]) + std::fabs(b[1]) + std::fabs(b[2]) + std::fabs(b[3]));
            if (p.x < b[0] - m || p.x > b[2] + m || p.y < b[1] - m || p.y > b[3] + m) return false;
        }
        auto it = outlines_.find(c);
        if (it == outlines_.end()) it = outlines_.emplace(c, ShapeOutline(s)).first;
        return it->second.contains(p);
    }
    const CHEAD* top_;
    std::unordered_map<const CONTOUR*, ShapeOutline> outlines_;
};

}  // namespace

std::vector<const CONTOUR*> partly_narrow_regions(const CHEAD* region, const EHEAD& reach, double d, double dia) {
    std::vector<const CONTOUR*> found;
    NarrowTips tips(reach, d, dia);
    if (tips.empty()) return found;
    tips.add_tree(region);
    const std::vector<const ENODE*> shapes = tips.running_on();
    if (shapes.empty()) return found;
    Regions regions(region);
    for (const ENODE* s : shapes) {
        DPT p;
        if (!point_of(s, &p)) continue;
        const CONTOUR* c = regions.region_of(p);
        if (c && std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
    }
    return found;
}

std::vector<const CONTOUR*> regions_holding(const CHEAD* region, const std::vector<DPT>& points) {
    std::vector<const CONTOUR*> out;
    Regions regions(region);
    for (DPT p : points) out.push_back(regions.region_of(p));
    return out;
}

bool point_on_outline(const ENODE* shape, DPT* out) { return point_of(shape, out); }
