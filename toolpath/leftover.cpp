// What a pocket's path leaves of its tool's reach, on rows.
#include "toolpath/leftover.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "toolpath/cutpath.h"
#include "toolpath/partgap.h"
#include "toolpath/pocketguard.h"

double leftover_measure_ms = 0;

namespace {

constexpr int STR_GIVEN_UP = 4095;
constexpr int STR_PATH_GUARD = 4094;
constexpr int STR_REACH_LEFT = 4096;

using partgap::Part;

// The measuring rows lie this many to the tool radius, and their points
// are tried as far apart near the walls.
constexpr double kRowsPerRadius = 4;
// How much nearer than the radius a centre may come to a wall and still be
// one the tool stands at: the roundings of the pockets' offsets, so that a
// band exactly the tool's width is reached and one narrower is not.
constexpr double kReachTol = 2e-6;

struct Seg {
    DPT a, b;
};

// A piece as chords deviating from it by at most sag.
template <class F>
void chords(const Part& m, double sag, F&& put) {
    if (m.type == ET_LINE) {
        put(m.sp, m.ep);
        return;
    }
    const double sw = m.type == ET_CIRCLE ? GEOM_2PI : m.sweep;
    const double a0 = m.type == ET_CIRCLE ? 0.0 : partgap::start_angle(m);
    const double r = m.r;
    double step = r > sag ? 2 * std::acos(1 - sag / r) : GEOM_PI / 2;
    step = std::min(step, GEOM_PI / 4);
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sw) / step)));
    DPT prev = m.type == ET_CIRCLE ? DPT{m.c.x + r, m.c.y} : m.sp;
    for (int i = 1; i <= n; ++i) {
        DPT q;
        if (i == n && m.type != ET_CIRCLE) {
            q = m.ep;
        } else {
            const double a = a0 + sw * i / n;
            q = DPT{m.c.x + r * std::cos(a), m.c.y + r * std::sin(a)};
        }
        put(prev, q);
        prev = q;
    }
}

DPT nearest_on(const Part& m, DPT q) {
    if (m.type == ET_LINE) {
        const double dx = m.ep.x - m.sp.x, dy = m.ep.y - m.sp.y, ll = dx * dx + dy * dy;
        double t = ll > 0 ? ((q.x - m.sp.x) * dx + (q.y - m.sp.y) * dy) / ll : 0;
        t = std::clamp(t, 0.0, 1.0);
        return DPT{m.sp.x + t * dx, m.sp.y + t * dy};
    }
    const double dx = q.x - m.c.x, dy = q.y - m.c.y, l = std::hypot(dx, dy);
    if (m.type == ET_CIRCLE || (l > 1e-300 && partgap::on_part(m, q))) {
        if (!(l > 1e-300)) return DPT{m.c.x + m.r, m.c.y};
        return DPT{m.c.x + dx / l * m.r, m.c.y + dy / l * m.r};
    }
    const double ds = std::hypot(q.x - m.sp.x, q.y - m.sp.y), de = std::hypot(q.x - m.ep.x, q.y - m.ep.y);
    return ds <= de ? m.sp : m.ep;
}

// The walls in a grid, for the nearest wall to a point within a distance.
class NearGrid {
public:
    // The parts stay the caller's, and in place.
    void build(const std::vector<const Part*>* parts, double min_cell) {
        parts_ = parts;
        partgap::Box ext;
        for (const Part* p : *parts_) {
            ext.add(p->box.x0, p->box.y0);
            ext.add(p->box.x1, p->box.y1);
        }
        if (parts_->empty()) return;
        x0_ = ext.x0;
        y0_ = ext.y0;
        const double w = std::max(ext.x1 - ext.x0, 1e-9), h = std::max(ext.y1 - ext.y0, 1e-9);
        cell_ = std::max({min_cell, std::sqrt(w * h / (2.0 * static_cast<double>(parts_->size()))), 1e-9});
        // Never more cells than some times the parts.
        while ((w / cell_ + 1) * (h / cell_ + 1) > 8.0 * static_cast<double>(parts_->size()) + 64) cell_ *= 1.5;
        nx_ = static_cast<int>(w / cell_) + 1;
        ny_ = static_cast<int>(h / cell_) + 1;
        std::vector<int> count(static_cast<size_t>(nx_) * ny_ + 1, 0);
        auto each_cell = [&](const Part& p, auto&& f) {
            const int i0 = col(p.box.x0), i1 = col(p.box.x1), j0 = row(p.box.y0), j1 = row(p.box.y1);
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) f(static_cast<size_t>(j) * nx_ + i);
        };
        for (const Part* p : *parts_) each_cell(*p, [&](size_t c) { ++count[c + 1]; });
        for (size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
        start_ = count;
        items_.assign(static_cast<size_t>(count.back()), 0);
        for (size_t k = 0; k < parts_->size(); ++k)
            each_cell(*(*parts_)[k], [&](size_t c) { items_[static_cast<size_t>(count[c]++)] = static_cast<int>(k); });
    }
    double cell() const { return cell_; }
    // The nearest wall point to q within cap: its distance (cap or more
    // where none), and the point.
    double nearest(DPT q, double cap, DPT* at) const {
        double best = cap, best2 = cap * cap;
        if (!parts_ || parts_->empty()) return best;
        const int i0 = col(q.x - cap), i1 = col(q.x + cap), j0 = row(q.y - cap), j1 = row(q.y + cap);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const size_t c = static_cast<size_t>(j) * nx_ + i;
                for (int k = start_[c]; k < start_[c + 1]; ++k) {
                    const Part& p = *(*parts_)[static_cast<size_t>(items_[static_cast<size_t>(k)])];
                    if (q.x < p.box.x0 - best || q.x > p.box.x1 + best || q.y < p.box.y0 - best ||
                        q.y > p.box.y1 + best)
                        continue;
                    const DPT n = nearest_on(p, q);
                    const double d2 = (n.x - q.x) * (n.x - q.x) + (n.y - q.y) * (n.y - q.y);
                    if (d2 < best2) {
                        best2 = d2;
                        best = std::sqrt(d2);
                        if (at) *at = n;
                    }
                }
            }
        return best;
    }

private:
    int col(double x) const {
        const double f = (x - x0_) / cell_;
        return !(f > 0) ? 0 : f >= nx_ ? nx_ - 1 : static_cast<int>(f);
    }
    int row(double y) const {
        const double f = (y - y0_) / cell_;
        return !(f > 0) ? 0 : f >= ny_ ? ny_ - 1 : static_cast<int>(f);
    }
    const std::vector<const Part*>* parts_ = nullptr;
    double x0_ = 0, y0_ = 0, cell_ = 1;
    int nx_ = 0, ny_ = 0;
    std::vector<int> start_, items_;
};

// A crossing of a row by a wall, with the winding it adds going right.
struct Crossing {
    double x;
    int w;
};

struct Span {
    double a, b;
};

}  // namespace

struct LeftoverGauge::Impl {
    double r = 0, h = 1, y0 = 0;
    double made_ms = 0;  // the time the walls took to read
    int rows = 0;
    // The walls, the look's own pieces (their winding: +1 where the free
    // side lies to the left of the way they run).
    std::vector<const Part*> walls;
    std::vector<int> wind;
    NearGrid grid;
    bool any = false;

    int row_at_or_above(double y) const { return static_cast<int>(std::ceil((y - y0) / h - 0.5)); }
    int row_at_or_below(double y) const { return static_cast<int>(std::floor((y - y0) / h - 0.5)); }
    double row_y(int j) const { return y0 + (j + 0.5) * h; }

    // Whether p is the centre of the tool's disc or lies in one touching
    // its nearest wall that keeps clear of the others; skip: how far along
    // the row from p is reached as well.  false within a hair of the walls.
    bool reached(DPT p, double* skip) const {
        DPT q{0, 0};
        const double cap = std::max(r, 2 * grid.cell());
        const double t = grid.nearest(p, cap, &q);
        *skip = h;
        const double need = r - kReachTol;
        if (t >= need) {
            // Its own free disc of radius t holds the rest of the row as
            // far as t (every point of it within r of a centre in it).
            *skip = std::max(h, t);
            return true;
        }
        if (t <= 0.1 * h) return false;
        const DPT c{q.x + (p.x - q.x) * (r / t), q.y + (p.y - q.y) * (r / t)};
        return grid.nearest(c, need, nullptr) >= need;
    }
};

LeftoverGauge::LeftoverGauge(const PathGuard& look, double r) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    const auto started = std::chrono::steady_clock::now();
    struct Clocked {
        std::chrono::steady_clock::time_point t;
        double* ms;
        ~Clocked() { *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count(); }
    } clocked{started, &m.made_ms};
    m.r = r;
    m.h = r / kRowsPerRadius;
    if (!(r > 0)) return;
    const std::vector<std::vector<Part>>& pieces = look.outline_pieces();
    const std::vector<int>& sides = look.outline_sides();
    size_t n = 0;
    for (const std::vector<Part>& o : pieces) n += o.size();
    m.walls.reserve(n);
    m.wind.reserve(n);
    double ymin = 1e300, ymax = -1e300;
    for (size_t k = 0; k < pieces.size(); ++k)
        for (const Part& p : pieces[k]) {
            m.walls.push_back(&p);
            m.wind.push_back(sides[k]);
            ymin = std::min(ymin, p.box.y0);
            ymax = std::max(ymax, p.box.y1);
        }
    if (m.walls.empty()) return;
    m.any = true;
    // The rows' heights a fraction of the rows' distance off the walls'
    // lowest point: off the ends of the walls' pieces but by chance.
    m.y0 = ymin - 0.3183098861837907 * m.h;
    m.rows = static_cast<int>(std::ceil((ymax - m.y0) / m.h)) + 1;
    m.grid.build(&m.walls, r);
}

LeftoverGauge::~LeftoverGauge() = default;

bool Leftover::hair(double a) const { return !(a > 1e-3 * region); }

Leftover LeftoverGauge::measure(const CUTNODE* after, DPT3 from, const std::vector<DPT>* near) const {
    const Impl& m = *impl_;
    Leftover out;
    if (!m.any) return out;
    const auto started = std::chrono::steady_clock::now();
    struct Clocked {
        std::chrono::steady_clock::time_point t;
        double made;
        ~Clocked() {
            leftover_measure_ms =
                made + std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        }
    } clocked{started, m.made_ms};
    const int rows = m.rows;
    const double h = m.h, r = m.r;
    // The cutting moves below the work plane as chords; a chord stands for
    // its arc with the radius grown by its sag.
    const double sag = 0.1 * h, R = r + sag;
    // The cutting moves below the work plane, walked for each pass: their
    // chords are not kept.
    const CUTNODE* const first = after ? after->next : cut_list.first;
    auto each_chord = [&](auto&& put) {
        double z = from.z;
        for (const CUTNODE* n = first; n; n = n->next) {
            const uint32_t k = n->kind();
            if (k == CT_RAPID_Z || k == CT_FEED_Z) {
                z = n->d.value;
                continue;
            }
            const CUTDATA& d = n->d;
            if (k == CT_LINE3D) {
                if (std::min(d.line3d.from.z, d.line3d.to.z) < z_work_plane)
                    put(DPT{d.line3d.from.x, d.line3d.from.y}, DPT{d.line3d.to.x, d.line3d.to.y});
                z = d.line3d.to.z;
                continue;
            }
            if (!(z < z_work_plane)) continue;
            switch (k) {
            case CT_LINE: put(d.seg.from, d.seg.to); break;
            case CT_ARC_CW:
            case CT_ARC_CCW:
                chords(partgap::arc_part(k == CT_ARC_CW ? ET_ARC_CW : ET_ARC_CCW, d.seg.from, d.seg.to, d.seg.c1), sag,
                       put);
                break;
            case CT_CIRCLE:
            case CT_CIRCLE_CW:
            case CT_CIRCLE_CCW:
                chords(partgap::circle_part(d.circle.centre, std::hypot(d.circle.from.x - d.circle.centre.x,
                                                                        d.circle.from.y - d.circle.centre.y)),
                       sag, put);
                break;
            case CT_BEZIER3:
            case CT_BEZIER4: {
                DPT prev = d.seg.from;
                const int nc = 64;
                for (int i = 1; i <= nc; ++i) {
                    const double t = static_cast<double>(i) / nc, s = 1 - t;
                    DPT q;
                    if (k == CT_BEZIER3)
                        q = DPT{s * s * d.seg.from.x + 2 * s * t * d.seg.c1.x + t * t * d.seg.to.x,
                                s * s * d.seg.from.y + 2 * s * t * d.seg.c1.y + t * t * d.seg.to.y};
                    else
                        q = DPT{s * s * s * d.seg.from.x + 3 * s * s * t * d.seg.c1.x + 3 * s * t * t * d.seg.c2.x +
                                    t * t * t * d.seg.to.x,
                                s * s * s * d.seg.from.y + 3 * s * s * t * d.seg.c1.y + 3 * s * t * t * d.seg.c2.y +
                                    t * t * t * d.seg.to.y};
                    put(prev, q);
                    prev = q;
                }
                break;
            }
            default: break;
            }
        }
    };
    auto stretch = [&](const Seg& s, double y) {
        const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
        double lo = 1e300, hi = -1e300;
        for (const DPT e : {s.a, s.b}) {
            const double v = y - e.y, w2 = R * R - v * v;
            if (w2 >= 0) {
                const double w = std::sqrt(w2);
                lo = std::min(lo, e.x - w);
                hi = std::max(hi, e.x + w);
            }
        }
        const double l = std::sqrt(dx * dx + dy * dy);
        if (l > 0 && dy != 0) {
            // The band along the chord: where the row meets its two sides
            // within the chord's length.
            const double nx = -dy / l * R, ny = dx / l * R;
            for (const double sgn : {-1.0, 1.0}) {
                const double t = (y - (s.a.y + sgn * ny)) / dy;
                if (t >= 0 && t <= 1) {
                    const double x = s.a.x + sgn * nx + t * dx;
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
        } else if (l > 0 && std::fabs(y - s.a.y) <= R) {
            lo = std::min({lo, s.a.x, s.b.x});
            hi = std::max({hi, s.a.x, s.b.x});
        }
        return Span{lo, hi};
    };
    // Points along what was taken out, sorted along x.
    std::vector<DPT> near_pts;
    if (near) near_pts = *near;
    std::sort(near_pts.begin(), near_pts.end(), [](DPT a, DPT b) { return a.x < b.x; });
    auto is_near = [&](DPT p) {
        const double lim = 2 * r + h;
        auto it =
            std::lower_bound(near_pts.begin(), near_pts.end(), p.x - lim, [](DPT a, double x) { return a.x < x; });
        for (; it != near_pts.end() && it->x <= p.x + lim; ++it)
            if (std::hypot(it->x - p.x, it->y - p.y) <= lim) return true;
        return false;
    };
    struct CrossNode {
        Crossing c;
        int j;
    };
    struct SpanNode {
        Span s;
        int j;
    };
    std::vector<int> cut_last, wall_start, cut_start, fill;
    std::vector<CrossNode> xs;
    std::vector<SpanNode> spans;
    std::vector<Crossing> row_xs;
    std::vector<Span> in, free_spans, row_spans;
    // One pass over rows at the heights ys (ascending), each standing for
    // a strip wt high, points tried along them step apart: what is left,
    // and which rows hold some of it.
    auto pass = [&](const std::vector<double>& ys, double wt, double step, Leftover* res, std::vector<char>* hit) {
        const int n = static_cast<int>(ys.size());
        hit->assign(ys.size(), 0);
        cut_last.assign(ys.size(), -1);
        xs.clear();
        spans.clear();
        auto first_row = [&](double y) {
            return static_cast<int>(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin());
        };
        // The walls' crossings and the swept chords' stretches, then sorted
        // by their rows.  The chords of one move or of moves run one after
        // the other sweep stretches of a row that meet: merged as they
        // come.
        for (size_t k = 0; k < m.walls.size(); ++k) {
            const Part& p = *m.walls[k];
            auto put = [&](int j, double x, int w) { xs.push_back({{x, w * m.wind[k]}, j}); };
            if (p.type == ET_LINE) {
                const double lo = std::min(p.sp.y, p.ep.y), hi = std::max(p.sp.y, p.ep.y);
                const double dy = p.ep.y - p.sp.y;
                // Going down with the free side on the left enters it going
                // right.  Half open: a row through an end counts the piece
                // above it.
                for (int j = first_row(lo); j < n && ys[static_cast<size_t>(j)] < hi; ++j) {
                    const double y = ys[static_cast<size_t>(j)];
                    put(j, p.sp.x + (y - p.sp.y) * (p.ep.x - p.sp.x) / dy, dy < 0 ? 1 : -1);
                }
                continue;
            }
            // An arc or a circle where the row meets its circle within its
            // sweep; it goes down on the left of its centre counter-clockwise.
            const bool ccw = p.type == ET_CIRCLE || p.sweep > 0;
            for (int j = first_row(p.box.y0); j < n && ys[static_cast<size_t>(j)] <= p.box.y1; ++j) {
                const double y = ys[static_cast<size_t>(j)], v = y - p.c.y, w2 = p.r * p.r - v * v;
                if (!(w2 > 0)) continue;
                const double u = std::sqrt(w2);
                for (const double x : {p.c.x - u, p.c.x + u})
                    if (p.type == ET_CIRCLE || partgap::on_part(p, DPT{x, y})) put(j, x, ((x < p.c.x) == ccw) ? 1 : -1);
            }
        }
        each_chord([&](DPT ca, DPT cb) {
            const Seg s{ca, cb};
            const double hi = std::max(s.a.y, s.b.y) + R;
            for (int j = first_row(std::min(s.a.y, s.b.y) - R); j < n && ys[static_cast<size_t>(j)] <= hi; ++j) {
                const Span q = stretch(s, ys[static_cast<size_t>(j)]);
                if (!(q.a <= q.b)) continue;
                int& head = cut_last[static_cast<size_t>(j)];
                if (head >= 0) {
                    Span& last = spans[static_cast<size_t>(head)].s;
                    if (q.a <= last.b && q.b >= last.a) {
                        last.a = std::min(last.a, q.a);
                        last.b = std::max(last.b, q.b);
                        continue;
                    }
                }
                spans.push_back({q, j});
                head = static_cast<int>(spans.size()) - 1;
            }
        });
        auto by_rows = [&](const auto& items, std::vector<int>* start, auto* sorted, auto get) {
            start->assign(ys.size() + 1, 0);
            for (const auto& it : items) ++(*start)[static_cast<size_t>(it.j) + 1];
            for (size_t j = 1; j < start->size(); ++j) (*start)[j] += (*start)[j - 1];
            fill.assign(start->begin(), start->end() - 1);
            sorted->resize(items.size());
            for (const auto& it : items) (*sorted)[static_cast<size_t>(fill[static_cast<size_t>(it.j)]++)] = get(it);
        };
        by_rows(xs, &wall_start, &row_xs, [](const CrossNode& c) { return c.c; });
        by_rows(spans, &cut_start, &row_spans, [](const SpanNode& c) { return c.s; });
        double best = -1, best_near = -1;
        for (int j = 0; j < n; ++j) {
            const auto xb = row_xs.begin() + wall_start[static_cast<size_t>(j)],
                       xe = row_xs.begin() + wall_start[static_cast<size_t>(j) + 1];
            if (xb == xe) continue;
            std::sort(xb, xe, [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
            in.clear();
            int w = 0;
            double open = 0;
            for (auto c = xb; c != xe; ++c) {
                const int was = w;
                w += c->w;
                if (was <= 0 && w > 0) open = c->x;
                if (was > 0 && w <= 0 && c->x > open) in.push_back({open, c->x});
            }
            if (in.empty()) continue;
            for (const Span& q : in) res->region += (q.b - q.a) * wt;
            const auto sb = row_spans.begin() + cut_start[static_cast<size_t>(j)],
                       se = row_spans.begin() + cut_start[static_cast<size_t>(j) + 1];
            std::sort(sb, se, [](const Span& a, const Span& b) { return a.a < b.a; });
            // The stretches inside that no swept disc covers.
            free_spans.clear();
            auto sp = sb;
            for (const Span& q : in) {
                double x = q.a;
                while (x < q.b) {
                    while (sp != se && sp->b < x) ++sp;
                    // Stretches starting before x that reach past it cover it.
                    double reach = x;
                    auto it = sp;
                    while (it != se && it->a <= reach) {
                        reach = std::max(reach, it->b);
                        ++it;
                    }
                    if (reach > x) {
                        x = reach;
                        continue;
                    }
                    const double stop = std::min(q.b, it == se ? q.b : it->a);
                    if (stop > x) free_spans.push_back({x, stop});
                    x = stop;
                }
            }
            const double y = ys[static_cast<size_t>(j)];
            for (const Span& f : free_spans) {
                // A sliver between a wall and the sweep that keeps it is no
                // area (the roundings of the offsets).
                if (f.b - f.a < 1e-3 * h) continue;
                // Tried at the middles of pieces of no more than step; a
                // point clear of the walls passes over what its free disc
                // holds.
                double x = f.a, run_from = 0;
                bool in_run = false;
                auto close_run = [&](double x_end) {
                    if (!in_run) return;
                    in_run = false;
                    const double len = x_end - run_from;
                    const DPT mid{0.5 * (run_from + x_end), y};
                    (*hit)[static_cast<size_t>(j)] = 1;
                    res->area += len * wt;
                    if (len > best) {
                        best = len;
                        res->at = mid;
                    }
                    if (!near_pts.empty() && is_near(mid)) {
                        res->near_area += len * wt;
                        if (len > best_near) {
                            best_near = len;
                            res->near_at = mid;
                        }
                    }
                };
                while (x < f.b) {
                    const double piece = std::min(step, f.b - x);
                    double skip = step;
                    const DPT p{x + 0.5 * piece, y};
                    const bool ok = m.reached(p, &skip);
                    const double next = ok ? std::min(f.b, std::max(x + piece, p.x + skip)) : x + piece;
                    if (ok) {
                        if (!in_run) {
                            in_run = true;
                            run_from = x;
                        }
                    } else {
                        close_run(x);
                    }
                    x = next;
                }
                close_run(f.b);
            }
        }
    };
    // First rows a tool width apart: all that is left holding a disc of
    // the tool's (what a pocket leaves where a pass or a region is
    // missing) meets one.  Where they find more than a hair, the rows a
    // fraction of the radius apart measure it, over the heights round what
    // they found.
    std::vector<double> ys;
    std::vector<char> hit;
    const double wide = 2 * r;
    for (double y = m.y0 + 0.5 * wide; y < m.y0 + rows * h + wide; y += wide) ys.push_back(y);
    Leftover coarse;
    pass(ys, wide, r, &coarse, &hit);
    out.region = coarse.region;
    if (coarse.hair(coarse.area)) {
        out.area = coarse.area;
        out.at = coarse.at;
        out.near_area = coarse.near_area;
        out.near_at = coarse.near_at;
        return out;
    }
    std::vector<double> fine;
    int done_to = -1;
    for (size_t k = 0; k < ys.size(); ++k) {
        if (!hit[k]) continue;
        const int j0 = std::max({0, done_to + 1, m.row_at_or_above(ys[k] - wide)});
        const int j1 = std::min(rows - 1, m.row_at_or_below(ys[k] + wide));
        for (int j = j0; j <= j1; ++j) fine.push_back(m.row_y(j));
        done_to = std::max(done_to, j1);
    }
    Leftover exact;
    pass(fine, h, h, &exact, &hit);
    out.area = exact.area;
    out.at = exact.at;
    out.near_area = exact.near_area;
    out.near_at = exact.near_at;
    return out;
}

namespace {

void say_area(int id, int count, double a, DPT p) {
    char fmt[200], area[40], x[40], y[40], text[400];
    load_str_into(fmt, sizeof fmt, id);
    format_real(area, sizeof area, 2, a);
    format_real(x, sizeof x, 3, p.x);
    format_real(y, sizeof y, 3, p.y);
    if (count >= 0)
        std::snprintf(text, sizeof text, fmt, count, area, x, y);
    else
        std::snprintf(text, sizeof text, fmt, area, x, y);
    warn_text(text);
}

}  // namespace

void say_pocket_leftover(const Leftover& left, const GivenUp& given, const PathGuardReport& guard) {
    const bool given_up = given.count > 0, taken = guard.moves > 0;
    // Where both are told, the last look's part is what lies along the
    // moves it took out; without a region given up it is all of it.
    const double guard_area = given_up ? left.near_area : left.area;
    const DPT guard_at = given_up ? left.near_at : left.at;
    const double given_area = taken ? left.area - left.near_area : left.area;
    if (given_up && !left.hair(given_area)) say_area(STR_GIVEN_UP, given.count, given_area, left.at);
    if (taken && !left.hair(guard_area)) say_area(STR_PATH_GUARD, guard.moves, guard_area, guard_at);
    if (!given_up && !taken && !left.hair(left.area)) say_area(STR_REACH_LEFT, -1, left.area, left.at);
}
