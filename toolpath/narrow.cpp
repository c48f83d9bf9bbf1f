#include "toolpath/narrow.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/geom.h"
#include "core/offsets.h"
#include "toolpath/cutpath.h"
#include "toolpath/islandattach.h"
#include "toolpath/partgap.h"

using partgap::arc_box;
using partgap::Box;

namespace {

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
// p's height on its side lies right of p.  The arc's ends are at heights
// y_from (at a0) and y_to (at a0 + sw), as its points stand: heights worked
// out from the angles come a rounding off them, and a ray level with the
// point where two segments meet was then counted by both or by neither.
struct ArcPieces {
    int n = 0;
    double lo[3], hi[3];  // heights
    bool right[3];        // on the circle's right half
};

ArcPieces arc_pieces(DPT c, double r, double a0, double sw, double y_from, double y_to) {
    double cuts[3];
    ArcPieces out;
    const int n = arc_cuts(a0, sw, cuts);
    for (int i = 0; i < n; ++i) {
        const double b0 = cuts[i], b1 = i + 1 < n ? cuts[i + 1] : a0 + sw;
        const double y0 = i == 0 ? y_from : c.y + r * std::sin(b0);
        const double y1 = i + 1 == n ? y_to : c.y + r * std::sin(b1);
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
                const DPT to = s->type == ET_ARC_CCW ? g->ep : g->sp;
                const double a0 = std::atan2(from.y - g->cp.y, from.x - g->cp.x);
                m.pieces = arc_pieces(m.b, m.r, a0, sw, from.y, to.y);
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

namespace {

// The tips of one shape of the reach.
void shape_tips(const ENODE* s, std::vector<ReachTip>& out) {
    const double head_on = -std::cos(10 * GEOM_PI / 180);
    {
        if (s->type != ET_PLINE) return;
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
}

}  // namespace

std::vector<ReachTip> reach_tips(const EHEAD& shapes) {
    std::vector<ReachTip> out;
    for (const ENODE* s = shapes.first; s; s = s->next) shape_tips(s, out);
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
NarrowTips::NarrowTips(const std::vector<ReachTip>& tips, double d, double dia) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.d = d;
    m.dia = dia;
    m.len = 0.05 * dia;
    m.reach = d + m.len;
    for (const ReachTip& t : tips)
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
std::vector<ReachTip> NarrowTips::tips_running_on() const {
    std::vector<ReachTip> out;
    for (const Impl::Probe& p : impl_->probes)
        if (impl_->runs_on(p)) out.push_back(p.tip);
    return out;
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

// --- passes along grooves of the tool's width -------------------------------

namespace {

using partgap::arc_part;
using partgap::circle_part;
using partgap::line_part;
using partgap::Part;
using partgap::part_gap;

// The pieces of a shape; false for one holding curves or of another kind.
// With halves, a circle comes as two half circles (pieces a pass can cut
// in part).
bool read_parts(const ENODE* s, std::vector<Part>* out, bool halves = false) {
    if (!s) return false;
    if (s->type == ET_CIRCLE) {
        const CNODE* k = as_circle(s);
        if (!halves) {
            out->push_back(circle_part(k->cp, k->rad));
        } else {
            const DPT a{k->cp.x + k->rad, k->cp.y}, b{k->cp.x - k->rad, k->cp.y};
            out->push_back(arc_part(ET_ARC_CCW, a, b, k->cp));
            out->push_back(arc_part(ET_ARC_CCW, b, a, k->cp));
        }
        return true;
    }
    if (s->type != ET_PLINE) return false;
    const PNODE* pl = as_pline(s);
    const ENODE* e = pl->segs.first;
    for (int i = 0; e && i < pl->segs.no; ++i, e = e->next) {
        const SNODE* g = as_seg(e);
        if (e->type == ET_LINE)
            out->push_back(line_part(g->sp, g->ep));
        else if (is_arc(e->type))
            out->push_back(arc_part(e->type, g->sp, g->ep, g->cp));
        else
            return false;
    }
    return true;
}

double part_dist(const Part& m, DPT q) { return pt_part_dist(q, m.type, m.sp, m.ep, m.c, m.r); }

using partgap::part_length;
using partgap::part_point;

Part sub_part(const Part& m, double t0, double t1) { return partgap::part_piece(m, t0, t1); }

// Parts sorted into a grid of cells for the distance from a point within
// a cap.
class PartGrid {
public:
    PartGrid(std::vector<Part> parts, double cap) : parts_(std::move(parts)) {
        for (const Part& m : parts_) {
            ext_.add(m.box.x0, m.box.y0);
            ext_.add(m.box.x1, m.box.y1);
        }
        if (ext_.empty()) return;
        // Cells about as many as the parts, none smaller than the cap.
        const double w = ext_.x1 - ext_.x0, h = ext_.y1 - ext_.y0;
        const double n = static_cast<double>(std::max<size_t>(parts_.size(), 1));
        cell_ = std::max({cap, std::sqrt(w * h / n), w / 1024, h / 1024, 1e-9});
        nx_ = static_cast<int>(w / cell_) + 1;
        ny_ = static_cast<int>(h / cell_) + 1;
        start_.assign(static_cast<size_t>(nx_) * ny_ + 1, 0);
        auto each = [&](auto f) {
            for (size_t k = 0; k < parts_.size(); ++k) {
                const Box& b = parts_[k].box;
                for (int j = cy(b.y0); j <= cy(b.y1); ++j)
                    for (int i = cx(b.x0); i <= cx(b.x1); ++i) f(static_cast<size_t>(j) * nx_ + i, k);
            }
        };
        each([&](size_t c, size_t) { ++start_[c + 1]; });
        for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
        items_.resize(static_cast<size_t>(start_.back()));
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        each([&](size_t c, size_t k) { items_[static_cast<size_t>(fill[c]++)] = static_cast<int>(k); });
    }
    // The distance from p to the nearest part, or cap where none is nearer;
    // who, where given, the part (null where none is nearer than cap).
    double nearest(DPT p, double cap, const Part** who = nullptr) const {
        double best = cap;
        if (who) *who = nullptr;
        visit(p.x - cap, p.y - cap, p.x + cap, p.y + cap, [&](const Part& m) {
            if (p.x < m.box.x0 - best || p.x > m.box.x1 + best || p.y < m.box.y0 - best || p.y > m.box.y1 + best) return;
            const double e = part_dist(m, p);
            if (e < best) {
                best = e;
                if (who) *who = &m;
            }
        });
        return best;
    }
    // The smallest gap between a part and the parts whose boxes come
    // within cap of its box, or cap.
    double gap(const Part& q, double cap) const {
        double best = cap;
        visit(q.box.x0 - cap, q.box.y0 - cap, q.box.x1 + cap, q.box.y1 + cap, [&](const Part& m) {
            if (m.box.x0 > q.box.x1 + cap || m.box.x1 < q.box.x0 - cap || m.box.y0 > q.box.y1 + cap ||
                m.box.y1 < q.box.y0 - cap)
                return;
            best = std::min(best, part_gap(q, m));
        });
        return best;
    }

private:
    int cx(double x) const { return std::clamp(static_cast<int>(std::floor((x - ext_.x0) / cell_)), 0, nx_ - 1); }
    int cy(double y) const { return std::clamp(static_cast<int>(std::floor((y - ext_.y0) / cell_)), 0, ny_ - 1); }
    template <class F>
    void visit(double x0, double y0, double x1, double y1, F f) const {
        if (start_.empty() || x1 < ext_.x0 || x0 > ext_.x1 || y1 < ext_.y0 || y0 > ext_.y1) return;
        for (int j = cy(y0); j <= cy(y1); ++j)
            for (int i = cx(x0); i <= cx(x1); ++i) {
                const size_t c = static_cast<size_t>(j) * nx_ + i;
                for (int k = start_[c]; k < start_[c + 1]; ++k) f(parts_[static_cast<size_t>(items_[static_cast<size_t>(k)])]);
            }
    }
    std::vector<Part> parts_;
    Box ext_;
    double cell_ = 1;
    int nx_ = 0, ny_ = 0;
    std::vector<int> start_, items_;
};

PassPiece to_piece(const Part& m) { return PassPiece{m.type, m.sp, m.ep, m.c}; }

// Whether a shape may come within m of the box: a circle by its centre and
// radius, a polyline by its measured box (one never measured may).
bool shape_near(const ENODE* s, const Box& b, double m) {
    double x0, y0, x1, y1;
    if (s->type == ET_CIRCLE) {
        const CNODE* c = as_circle(s);
        x0 = c->cp.x - c->rad;
        x1 = c->cp.x + c->rad;
        y0 = c->cp.y - c->rad;
        y1 = c->cp.y + c->rad;
    } else if (s->type == ET_PLINE) {
        const float* f = as_pline(s)->box;
        if (f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 0) return true;
        x0 = f[0];
        y0 = f[1];
        x1 = f[2];
        y1 = f[3];
    } else {
        return true;
    }
    // Widened by more than a float's rounding of the coordinates.
    m += 1e-6 * (1 + std::fabs(x0) + std::fabs(x1) + std::fabs(y0) + std::fabs(y1));
    return x1 >= b.x0 - m && x0 <= b.x1 + m && y1 >= b.y0 - m && y0 <= b.y1 + m;
}

// Whether a point lies inside a region: inside its outer outline and
// inside none of its holes (only those whose boxes hold it are read).
class InRegion {
public:
    InRegion(const ENODE* outer, const std::vector<const ENODE*>& holes) : outer_(outer) {
        Box ext;
        for (const ENODE* h : holes) {
            holes_.emplace_back(h);
            const double* b = holes_.back().box();
            if (b[0] <= b[2]) {
                ext.add(b[0], b[1]);
                ext.add(b[2], b[3]);
            }
        }
        grid_.build(ext, holes_.size(), [&](size_t k) {
            const double* b = holes_[k].box();
            Box x;
            if (b[0] <= b[2]) {
                x.add(b[0], b[1]);
                x.add(b[2], b[3]);
            }
            return x;
        });
    }
    bool contains(DPT p) const {
        if (!outer_.contains(p)) return false;
        Box at;
        at.add(p);
        return !grid_.any_in(at, [&](int k) { return holes_[static_cast<size_t>(k)].contains(p); });
    }

private:
    ShapeOutline outer_;
    std::vector<ShapeOutline> holes_;
    Grid grid_;
};

}  // namespace

GroovePasses groove_passes(CONTOUR* region, const EHEAD& reach, const std::vector<ReachTip>& reach_tips_all, double d,
                           double dia) {
    GroovePasses out;
    if (!region || !region->source || !(d > 0)) return out;
    // Nearer a wall than d by more than a rounding, the tool cuts into it:
    // the groove is narrower than the tool.  Within a hair of the reach's
    // outlines the pocket's own cut comes, or a pass taken before.
    const double round = 1e-7, exact = 1e-6, hair = std::min(1e-4, 1e-2 * dia);
    std::vector<Part> walls;
    std::vector<const ENODE*> hole_shapes;
    if (!read_parts(region->source, &walls)) return out;
    for (const CONTOUR* h = region->children.first; h; h = h->next) {
        if (h->flags & CF_OUTER) continue;
        if (!read_parts(h->source, &walls)) return out;
        hole_shapes.push_back(h->source);
    }
    Box area;
    for (const Part& m : walls) {
        area.add(m.box.x0, m.box.y0);
        area.add(m.box.x1, m.box.y1);
    }
    const PartGrid wall_grid(walls, d);
    std::vector<Part> reach_parts;
    for (const ENODE* s = reach.first; s; s = s == reach.last ? nullptr : s->next) {
        if (!shape_near(s, area, 0)) continue;
        std::vector<Part> one;
        if (!read_parts(s, &one)) continue;
        for (const Part& m : one)
            if (m.box.x1 >= area.x0 && m.box.x0 <= area.x1 && m.box.y1 >= area.y0 && m.box.y0 <= area.y1)
                reach_parts.push_back(m);
    }
    const PartGrid reach_grid(std::move(reach_parts), 4 * hair);
    // The outlines' own offsets: the outer one first, then the holes'.
    EHEAD curves;
    ehead_init(&curves);
    offset_contour_alone(&curves, region, d, nullptr);
    for (CONTOUR* h = region->children.first; h; h = h->next)
        if (!(h->flags & CF_OUTER)) offset_contour_alone(&curves, h, d, nullptr);
    std::vector<Part> taken;  // pieces of the passes of the curves done
    auto near_taken = [&](DPT p, double within) {
        for (const Part& m : taken)
            if (p.x >= m.box.x0 - within && p.x <= m.box.x1 + within && p.y >= m.box.y0 - within &&
                p.y <= m.box.y1 + within && part_dist(m, p) < within)
                return true;
        return false;
    };
    const InRegion inside(region->source, hole_shapes);
    auto free_at = [&](DPT p) {
        return reach_grid.nearest(p, hair) >= hair && !near_taken(p, hair) && wall_grid.nearest(p, d) >= d - round &&
               inside.contains(p);
    };
    const double step = 0.2 * d;
    for (const ENODE* s = curves.first; s; s = s == curves.last ? nullptr : s->next) {
        std::vector<Part> parts;
        if (!read_parts(s, &parts, true) || parts.empty()) continue;
        // Runs of each part free for a pass, [t0, t1].
        struct Run {
            size_t part;
            double t0, t1;
        };
        std::vector<Run> runs;
        for (size_t k = 0; k < parts.size(); ++k) {
            const Part& m = parts[k];
            const int n = std::clamp(static_cast<int>(std::ceil(part_length(m) / step)), 1, 1 << 20);
            auto edge = [&](double ok, double bad) {
                for (int it = 0; it < 48; ++it) {
                    const double t = 0.5 * (ok + bad);
                    (free_at(part_point(m, t)) ? ok : bad) = t;
                }
                return ok;
            };
            bool prev = false;
            double from = 0;
            for (int i = 0; i <= n; ++i) {
                const double t = static_cast<double>(i) / n;
                const bool ok = free_at(part_point(m, t));
                if (ok && !prev) from = i == 0 ? 0 : edge(t, static_cast<double>(i - 1) / n);
                if (!ok && prev) runs.push_back(Run{k, from, edge(static_cast<double>(i - 1) / n, t)});
                prev = ok;
            }
            if (prev) runs.push_back(Run{k, from, 1});
        }
        // Each run measured exactly against the walls; one that comes
        // nearer than d anywhere is halved until its pieces keep clear.
        std::vector<Run> kept;
        std::function<void(const Run&, int)> check = [&](const Run& r, int depth) {
            if (!(r.t1 > r.t0)) return;
            const Part sub = sub_part(parts[r.part], r.t0, r.t1);
            if (wall_grid.gap(sub, d) >= d - exact) {
                kept.push_back(r);
                return;
            }
            if (depth >= 12) return;
            const double mid = 0.5 * (r.t0 + r.t1);
            check(Run{r.part, r.t0, mid}, depth + 1);
            check(Run{r.part, mid, r.t1}, depth + 1);
        };
        for (const Run& r : runs) check(r, 0);
        // Joined into chains where a run ends at its part's end and the
        // next starts at the next part's start, round the closed curve.
        std::vector<std::vector<PassPiece>> chains;
        std::vector<Part> pieces;
        for (size_t i = 0; i < kept.size(); ++i) {
            const Run& r = kept[i];
            const Part sub = sub_part(parts[r.part], r.t0, r.t1);
            pieces.push_back(sub);
            const bool joins = i > 0 && kept[i - 1].t1 >= 1 && r.t0 <= 0 && kept[i - 1].part + 1 == r.part;
            if (!joins) chains.emplace_back();
            chains.back().push_back(to_piece(sub));
        }
        if (chains.size() > 1 && kept.front().t0 <= 0 && kept.front().part == 0 && kept.back().t1 >= 1 &&
            kept.back().part + 1 == parts.size()) {
            std::vector<PassPiece>& last = chains.back();
            last.insert(last.end(), chains.front().begin(), chains.front().end());
            chains.front() = std::move(last);
            chains.pop_back();
        }
        for (auto& c : chains) out.chains.push_back(std::move(c));
        taken.insert(taken.end(), pieces.begin(), pieces.end());
    }
    ehead_free(&curves);
    // What the passes leave: an end of a pass that meets neither the reach
    // nor another pass lies where the groove narrows below the tool, and
    // counts where the groove runs on beyond it as wide as the tool to a
    // hair (as a tip of the reach does, NarrowTips): there the tool is
    // denied the groove by a hair.  Where the walls close in further (a
    // letter's arcs bulging a little past its box, a frame one tool width
    // clear of the box pinched there), the end only touches where the tool
    // cannot go.  A tip of the reach running on as wide as the tool that no
    // pass comes to also counts, and a region without a pass.
    bool left = out.chains.empty();
    // The way on from an end: along the pass beyond its last piece's end,
    // or back beyond its first piece's start.
    auto way_on = [](const PassPiece& g, bool at_end) {
        const DPT p = at_end ? g.ep : g.sp;
        DPT t = g.type == ET_LINE ? DPT{g.ep.x - g.sp.x, g.ep.y - g.sp.y}
                                  : g.type == ET_ARC_CCW ? DPT{g.c.y - p.y, p.x - g.c.x} : DPT{p.y - g.c.y, g.c.x - p.x};
        const double l = std::hypot(t.x, t.y);
        if (!(l > 0)) return DPT{0, 0};
        return at_end ? DPT{t.x / l, t.y / l} : DPT{-t.x / l, -t.y / l};
    };
    auto meets_other = [&](DPT e, size_t self) {
        if (reach_grid.nearest(e, 4 * hair) < 4 * hair) return true;
        for (size_t k = 0; k < out.chains.size(); ++k) {
            if (k == self) continue;
            for (const PassPiece& o : out.chains[k])
                if (pt_part_dist(e, o.type, o.sp, o.ep, o.c, pt_dist(o.sp, o.c)) < 4 * hair) return true;
        }
        return false;
    };
    std::vector<ReachTip> ends;
    for (size_t k = 0; k < out.chains.size() && !left; ++k) {
        const std::vector<PassPiece>& c = out.chains[k];
        if (pt_dist(c.front().sp, c.back().ep) < 1e-9) continue;  // closed
        if (!meets_other(c.front().sp, k)) ends.push_back(ReachTip{c.front().sp, way_on(c.front(), false), nullptr});
        if (!meets_other(c.back().ep, k)) ends.push_back(ReachTip{c.back().ep, way_on(c.back(), true), nullptr});
    }
    if (!left && !ends.empty()) {
        NarrowTips beyond(ends, d, dia);
        beyond.add_contour(region);
        left = beyond.any_runs_on();
    }
    if (!left && !reach_tips_all.empty()) {
        std::vector<ReachTip> near;
        for (const ReachTip& t : reach_tips_all)
            if (area.holds(t.at)) near.push_back(t);
        NarrowTips tips(near, d, dia);
        if (!tips.empty()) {
            tips.add_contour(region);
            for (const ReachTip& t : tips.tips_running_on()) {
                if (!inside.contains(t.at)) continue;
                bool met = false;
                for (const Part& m : taken) met = met || part_dist(m, t.at) <= 0.05 * dia + 4 * hair;
                if (!met) {
                    left = true;
                    break;
                }
            }
        }
    }
    out.left = left;
    return out;
}

void cut_groove_passes(const GroovePasses& passes, Dc* dc) {
    for (const std::vector<PassPiece>& chain : passes.chains) {
        if (chain.empty()) continue;
        approach_point(chain.front().sp, dc);
        for (const PassPiece& g : chain) {
            if (g.type == ET_LINE)
                add_cut_segment(g.sp, g.ep, dc);
            else
                add_cut_arc(g.type == ET_ARC_CW ? 2 : 3, g.sp, g.ep, g.c, dc);
        }
        add_rapid_z(z_rapid);
    }
}

// --- bands the reach leaves out whole ----------------------------------------

namespace {

// The unit normal to the left of a part's travel at q (a point of it).
DPT left_normal(const Part& m, DPT q) {
    DPT t;
    if (m.type == ET_LINE) {
        t = DPT{m.ep.x - m.sp.x, m.ep.y - m.sp.y};
    } else {
        const DPT u{q.x - m.c.x, q.y - m.c.y};
        t = m.type == ET_ARC_CW ? DPT{u.y, -u.x} : DPT{-u.y, u.x};
    }
    const double l = std::hypot(t.x, t.y);
    if (!(l > 0)) return DPT{0, 0};
    return DPT{-t.y / l, t.x / l};
}

// Which side of an outline's pieces its inside lies on: 1 left, -1 right,
// 0 where no piece tells.  Asked a little off the middle of its longest
// piece.
int inside_side(const ENODE* s, const std::vector<Part>& parts) {
    const Part* best = nullptr;
    for (const Part& m : parts)
        if (!best || part_length(m) > part_length(*best)) best = &m;
    if (!best || !(part_length(*best) > 0)) return 0;
    const DPT q = part_point(*best, 0.5);
    const DPT n = left_normal(*best, q);
    const double e = std::min(1e-3, 1e-3 * part_length(*best));
    const ShapeOutline o(s);
    const bool l = o.contains(DPT{q.x + e * n.x, q.y + e * n.y});
    const bool r = o.contains(DPT{q.x - e * n.x, q.y - e * n.y});
    return l == r ? 0 : l ? 1 : -1;
}

// How far along m (to its parameter, 0 to 1) the centres d off it on the
// region's side run within lim of `on`, from t, where the centre c stands
// within lim of it: a line beside a parallel line, or an arc beside one
// about the same centre, up to where `on` ends.  t itself where neither.
double runs_on_until(const Part& m, double t, DPT c, const Part& on, double lim) {
    if (m.type == ET_LINE && on.type == ET_LINE) {
        const DPT D{m.ep.x - m.sp.x, m.ep.y - m.sp.y};
        const double lw = pt_dist(on.sp, on.ep);
        if (!(lw > 0)) return t;
        const DPT w{(on.ep.x - on.sp.x) / lw, (on.ep.y - on.sp.y) / lw};
        // The centres c + (u - t) D: along `on` s, across it e, both
        // straight in u.
        const DPT a{c.x - on.sp.x, c.y - on.sp.y};
        const double s0 = a.x * w.x + a.y * w.y, s1 = D.x * w.x + D.y * w.y;
        const double e0 = w.x * a.y - w.y * a.x, e1 = w.x * D.y - w.y * D.x;
        if (!(s0 >= 0 && s0 <= lw && std::fabs(e0) <= lim)) return t;
        double du = 1 - t;
        auto keep = [&](double f0, double f1, double lo, double hi) {
            if (f1 > 0) du = std::min(du, (hi - f0) / f1);
            if (f1 < 0) du = std::min(du, (lo - f0) / f1);
        };
        keep(s0, s1, 0, lw);
        keep(e0, e1, -lim, lim);
        return t + std::max(0.0, du);
    }
    if (m.type == ET_LINE || on.type == ET_LINE) return t;
    if (pt_dist(m.c, on.c) > 0.25 * lim || std::fabs(pt_dist(c, m.c) - on.r) > 0.25 * lim) return t;
    const DPT q = part_point(m, t);
    // The centre on the same side of m's centre as q (not past it).
    if ((c.x - m.c.x) * (q.x - m.c.x) + (c.y - m.c.y) * (q.y - m.c.y) <= 0) return t;
    if (on.type == ET_CIRCLE) return 1;
    const double two_pi = 2 * GEOM_PI, sw = std::fabs(on.sweep), dir = on.sweep < 0 ? -1 : 1;
    const double a = start_angle(m) + t * m.sweep;
    double phi = std::fmod(dir * (a - start_angle(on)), two_pi);
    if (phi < 0) phi += two_pi;
    const double margin = 1e-9;
    if (!(phi >= margin && phi <= sw - margin)) return t;
    const double k = dir * m.sweep;  // how fast along `on` per unit of t
    if (k > 0) return std::min(1.0, t + (sw - margin - phi) / k);
    if (k < 0) return std::min(1.0, t + (phi - margin) / -k);
    return t;
}

void collect_regions(CHEAD* level, std::vector<CONTOUR*>* out) {
    for (CONTOUR* c = level->first; c; c = c->next) {
        if (c->flags & CF_OUTER) out->push_back(c);
        collect_regions(&c->children, out);
    }
}

}  // namespace

BandsBeyondReach bands_beyond_reach(const std::vector<CONTOUR*>& regions, const EHEAD& reach, double d, double dia) {
    BandsBeyondReach out;
    if (!(d > 0) || regions.empty()) return out;
    const double round = 1e-7, hair = std::min(1e-4, 1e-2 * dia);
    // A band narrower than the tool by no more than the offsets find a
    // groove to (see NarrowTips); well clear of the reach, so that the
    // places where the tool's room closes in round a corner or between
    // two round holes do not count.
    const double narrower = std::min(2e-5, 1e-3 * dia), clear_of_reach = 0.05 * dia + 4 * hair;
    std::vector<Part> reach_parts;
    for (const ENODE* s = reach.first; s; s = s == reach.last ? nullptr : s->next) {
        std::vector<Part> one;
        if (read_parts(s, &one)) reach_parts.insert(reach_parts.end(), one.begin(), one.end());
    }
    const PartGrid reach_grid(std::move(reach_parts), clear_of_reach);
    const double step = 0.5 * d;
    for (CONTOUR* region : regions) {
        if (!region || !region->source) continue;
        struct Outline {
            const ENODE* s;
            std::vector<Part> parts;
            int side;  // the side of its pieces the region lies on
        };
        std::vector<Outline> outlines;
        bool readable = true;
        auto add = [&](const ENODE* s, bool hole) {
            Outline o{s, {}, 0};
            if (!read_parts(s, &o.parts, true)) return false;
            o.side = inside_side(s, o.parts) * (hole ? -1 : 1);
            outlines.push_back(std::move(o));
            return true;
        };
        readable = add(region->source, false);
        std::vector<const ENODE*> hole_shapes;
        for (const CONTOUR* h = region->children.first; readable && h; h = h->next) {
            if (h->flags & CF_OUTER) continue;
            readable = add(h->source, true);
            hole_shapes.push_back(h->source);
        }
        if (!readable) continue;
        // The walls and the region's inside, made when a wall first asks.
        std::optional<PartGrid> walls;
        std::optional<InRegion> inside;
        bool fits = false, narrow = false;
        for (const Outline& o : outlines) {
            if (o.side == 0) continue;
            for (const Part& m : o.parts) {
                const double len = part_length(m);
                const int n = std::clamp(static_cast<int>(std::ceil(len / step)), 1, 1 << 16);
                for (int i = 0; i < n && !fits; ++i) {
                    const DPT q = part_point(m, (i + 0.5) / n);
                    const DPT nrm = left_normal(m, q);
                    const DPT c{q.x + o.side * d * nrm.x, q.y + o.side * d * nrm.y};
                    const Part* on = nullptr;
                    const double to_reach = reach_grid.nearest(c, clear_of_reach, &on);
                    if (to_reach < hair) {
                        // The centres that follow along a piece of the
                        // reach running beside this wall lie on it too.
                        if (!on) continue;
                        const double until = runs_on_until(m, (i + 0.5) / n, c, *on, 0.5 * hair);
                        const int last = static_cast<int>(std::ceil(until * n - 0.5)) - 1;
                        if (last > i) i = last;
                        continue;
                    }
                    if (!walls) {
                        std::vector<Part> all;
                        for (const Outline& w : outlines) all.insert(all.end(), w.parts.begin(), w.parts.end());
                        walls.emplace(std::move(all), d);
                        inside.emplace(region->source, hole_shapes);
                    }
                    const double room = walls->nearest(c, d);
                    if (room >= d - round) {
                        if (inside->contains(c)) fits = true;
                    } else if (!narrow && room >= d - narrower && to_reach >= clear_of_reach && inside->contains(c)) {
                        narrow = true;
                    }
                }
                if (fits) break;
            }
            if (fits) break;
        }
        if (fits)
            out.fit.push_back(region);
        else if (narrow)
            out.narrower.push_back(region);
    }
    return out;
}

BandsBeyondReach bands_beyond_reach(CHEAD* tree, const EHEAD& reach, double d, double dia) {
    std::vector<CONTOUR*> regions;
    collect_regions(tree, &regions);
    return bands_beyond_reach(regions, reach, d, dia);
}
