// The boundary of the offset region of a closed path, and the soundness
// check of an offset result.  See core/offset_region.h.
#include "core/offset_region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <type_traits>
#include <utility>

#include "core/geom.h"
#include "core/offset_join.h"

namespace {

constexpr double kPi = GEOM_PI;
constexpr double k2Pi = GEOM_2PI;
constexpr double kDegen = 1e-8;           // shorter segments and smaller radii do not count
constexpr double kStraight = 1.7453292519943296e-6;  // 0.0001 degree: no corner
constexpr double kSquareTurn = 1.6231562043547263;   // 93 degrees
constexpr double kCornerArcMinTurn = 0.08726646259971647;  // 5 degrees
constexpr double kPieceMin = 0.0001;      // shorter pieces are merged into their neighbour (see emit_loop)

DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }
DPT add(DPT a, DPT b) { return DPT{a.x + b.x, a.y + b.y}; }
DPT mul(DPT a, double t) { return DPT{a.x * t, a.y * t}; }
double dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }
double crs(DPT a, DPT b) { return a.x * b.y - a.y * b.x; }
double len(DPT a) { return std::sqrt(a.x * a.x + a.y * a.y); }
double dist(DPT a, DPT b) { return len(sub(a, b)); }
DPT unit(DPT a) {
    double l = len(a);
    return l > 0 ? DPT{a.x / l, a.y / l} : DPT{1, 0};
}
// The normal pointing to the offset side of a direction of travel.
DPT side_normal(DPT dir, int side) { return side == 1 ? DPT{-dir.y, dir.x} : DPT{dir.y, -dir.x}; }

// ---------------------------------------------------------------------------
// Pieces.

// FROM_BAND: an edge of a segment's whole band that is no offset on the
// side asked for: its offset on the path's other side, run backwards, or a
// circle about a vertex.  Such a piece cuts the others, and a part of it is
// kept only where it bounds the region: outside the band and on the side of
// the path the region lies, by the path's winding.
enum Origin { FROM_SEGMENT, FROM_CORNER, FROM_CIRCLE, FROM_BAND };

// The remainder of a difference of two angles of atan2 (within two turns
// either way) over a whole turn: the difference itself below a turn, which
// the remainder keeps exactly.
double rem_turn(double a) { return a < k2Pi && a > -k2Pi ? a : std::fmod(a, k2Pi); }

// A line or an arc, with its arc as a start angle and a signed sweep.
struct Pc {
    int kind = 1;  // 1 line, 2 clockwise, 3 counter-clockwise
    DPT a{}, b{}, c{};
    double r = 0, a0 = 0, sw = 0;
    int origin = FROM_SEGMENT;
    int src = 0;  // the segment of the path it comes from (or the corner after it)
};

Pc line_pc(DPT a, DPT b, int origin) {
    Pc p;
    p.kind = 1;
    p.a = a;
    p.b = b;
    p.origin = origin;
    return p;
}

// atan2(y, x), given at once where the direction lies along the x axis:
// there atan2 gives +-0 or +-pi exactly (with the sign of y), and a circle's
// two halves start and end there.
double axis_atan2(double y, double x) {
    if (y == 0) {
        if (x > 0) return y;
        if (x < 0) return std::copysign(kPi, y);
    }
    return std::atan2(y, x);
}

// An arc from a to b about c (a full turn when a and b coincide).
Pc arc_pc(int kind, DPT a, DPT b, DPT c, int origin) {
    Pc p;
    p.kind = kind;
    p.a = a;
    p.b = b;
    p.c = c;
    p.r = dist(a, c);
    p.origin = origin;
    p.a0 = axis_atan2(a.y - c.y, a.x - c.x);
    double a1 = axis_atan2(b.y - c.y, b.x - c.x);
    double s = kind == 3 ? a1 - p.a0 : p.a0 - a1;
    s = rem_turn(s);
    if (s < 0) s += k2Pi;
    if (s < 1e-12 && dist(a, b) < 1e-12) s = k2Pi;
    p.sw = kind == 3 ? s : -s;
    return p;
}

DPT point_at(const Pc& p, double t) {
    if (p.kind == 1) return add(p.a, mul(sub(p.b, p.a), t));
    if (t <= 0) return p.a;
    if (t >= 1) return p.b;
    double ang = p.a0 + t * p.sw;
    return DPT{p.c.x + p.r * std::cos(ang), p.c.y + p.r * std::sin(ang)};
}

DPT dir_at(const Pc& p, double t) {
    if (p.kind == 1) return unit(sub(p.b, p.a));
    DPT q = point_at(p, t);
    DPT rr = unit(sub(q, p.c));
    return p.sw > 0 ? DPT{-rr.y, rr.x} : DPT{rr.y, -rr.x};
}

double pc_length(const Pc& p) { return p.kind == 1 ? dist(p.a, p.b) : std::fabs(p.sw) * p.r; }

// Parameter of a point of the piece's circle along the arc; may lie a little
// outside [0, 1] for points just before the start or after the end.
[[gnu::always_inline]] inline double arc_param(const Pc& p, DPT q) {
    double ang = std::atan2(q.y - p.c.y, q.x - p.c.x);
    double d = p.sw > 0 ? ang - p.a0 : p.a0 - ang;
    d = rem_turn(d);
    if (d < 0) d += k2Pi;
    double s = std::fabs(p.sw);
    if (d > s + 0.5 * (k2Pi - s)) d -= k2Pi;
    return d / s;
}

// Whether the direction u from the centre c lies within the arc of kind
// (2 clockwise, 3 counter-clockwise) from a to b about c, ends included; a
// full turn holds every direction.  By signs of cross products, without
// angles.
// Whether the direction u lies within the counter-clockwise turn from the
// direction sa to sb, ends included; cab is crs(sa, sb), which callers
// testing many directions work out once.
[[gnu::always_inline]] inline bool ccw_spans(DPT sa, DPT sb, double cab, DPT u) {
    if (cab > 0) return crs(sa, u) >= 0 && crs(u, sb) >= 0;
    if (cab < 0) return !(crs(sb, u) > 0 && crs(u, sa) > 0);
    if (dot(sa, sb) > 0) return false;  // no sweep
    return crs(sa, u) >= 0;             // half a turn
}

[[gnu::always_inline]] inline bool arc_spans(int kind, DPT a, DPT b, DPT c, bool full, DPT u) {
    if (full) return true;
    DPT sa = sub(a, c), sb = sub(b, c);
    if (kind == 2) std::swap(sa, sb);  // a clockwise arc is the counter-clockwise one from b to a
    return ccw_spans(sa, sb, crs(sa, sb), u);
}

bool pc_full(const Pc& p) { return p.kind != 1 && std::fabs(std::fabs(p.sw) - k2Pi) < 1e-12; }

void pc_box(const Pc& p, double b[4]) {
    b[0] = std::min(p.a.x, p.b.x);
    b[1] = std::min(p.a.y, p.b.y);
    b[2] = std::max(p.a.x, p.b.x);
    b[3] = std::max(p.a.y, p.b.y);
    if (p.kind == 1) return;
    const DPT dirs[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const bool full = pc_full(p);
    // The test of arc_spans, with the arc's ends as seen from its centre
    // worked out once for the four directions.
    DPT sa = sub(p.a, p.c), sb = sub(p.b, p.c);
    if (p.kind == 2) std::swap(sa, sb);
    const double cab = crs(sa, sb);
    bool spans[4];
    if (!full && std::isfinite(sa.x) && std::isfinite(sa.y) && std::isfinite(sb.x) && std::isfinite(sb.y)) {
        // Along an axis, crs(sa, u) and crs(u, sb) are components of the
        // ends, negated or not (but for the sign of a zero, which the tests
        // do not tell apart), and crs(sb, u) and crs(u, sa) their negations:
        // the test of ccw_spans without its products.
        auto test = [&](double csa, double csb) {
            if (cab > 0) return csa >= 0 && csb >= 0;
            if (cab < 0) return !(csb < 0 && csa < 0);
            if (dot(sa, sb) > 0) return false;
            return csa >= 0;
        };
        spans[0] = test(-sa.y, sb.y);
        spans[1] = test(sa.x, -sb.x);
        spans[2] = test(sa.y, -sb.y);
        spans[3] = test(-sa.x, sb.x);
    } else {
        for (int k = 0; k < 4; ++k) spans[k] = full || ccw_spans(sa, sb, cab, dirs[k]);
    }
    for (int k = 0; k < 4; ++k) {
        if (spans[k]) {
            DPT q = add(p.c, mul(dirs[k], p.r));
            b[0] = std::min(b[0], q.x);
            b[1] = std::min(b[1], q.y);
            b[2] = std::max(b[2], q.x);
            b[3] = std::max(b[3], q.y);
        }
    }
}

// Distance from q to a segment of the path.
double seg_distance(const OFT_SRC& s, DPT q) {
    if (s.kind == 1) {
        DPT d = sub(s.ep, s.sp);
        double l2 = dot(d, d);
        double t = l2 > 0 ? std::clamp(dot(sub(q, s.sp), d) / l2, 0.0, 1.0) : 0.0;
        return dist(q, add(s.sp, mul(d, t)));
    }
    DPT u = sub(q, s.cp);
    double dc = len(u);
    // An arc whose ends coincide is a full turn.
    if (dc > 0 && arc_spans(s.kind, s.sp, s.ep, s.cp, dist(s.sp, s.ep) < 1e-12, u)) return std::fabs(dc - dist(s.sp, s.cp));
    return std::min(dist(q, s.sp), dist(q, s.ep));
}

// Distance from q to a piece.
double pc_distance(const Pc& p, DPT q) {
    OFT_SRC s{p.kind, p.a, p.b, p.c};
    if (pc_full(p)) return std::fabs(dist(q, p.c) - p.r);
    return seg_distance(s, q);
}

// ---------------------------------------------------------------------------
// A grid of boxes, for the searches by place.
//
// The cells are about the size of a typical box (or half the typical
// search), whatever the extent of the whole set, so that a search looks at
// a handful of boxes even where the boxes follow a long thin ring across a
// wide area; only the cells holding boxes are stored, in a hash table.
// Boxes spanning many cells are kept aside and looked at in every search.

class BoxGrid {
public:
    // search: the size of a typical search box (0 when the searches are
    // the boxes themselves).
    void build(const std::vector<std::array<double, 4>>& boxes, double search = 0) {
        boxes_ = &boxes;
        n_ = static_cast<int>(boxes.size());
        big_.clear();
        ncell_ = 0;
        if (n_ == 0) return;
        frame(boxes, search);
        // Each box's cells, and how many cells hold a box.
        size_t entries = 0;
        rng_.resize(boxes.size());
        for (size_t k = 0; k < boxes.size(); ++k) {
            const int64_t c = cells_of(k);
            if (c <= kMaxSpan) entries += static_cast<size_t>(c);
        }
        size_t cap = 16;
        while (cap < 2 * entries) cap <<= 1;
        keys_.assign(cap, kEmpty);
        ids_.resize(cap);
        shift_ = 64;
        for (size_t c = cap; c > 1; c >>= 1) --shift_;
        start_.assign(1, 0);
        cell_of_.resize(entries);
        size_t e = 0;
        for (int k = 0; k < n_; ++k) {
            const auto& r = rng_[static_cast<size_t>(k)];
            if (static_cast<int64_t>(r[1] - r[0] + 1) * (r[3] - r[2] + 1) > kMaxSpan) {
                big_.push_back(k);
                continue;
            }
            for (int64_t j = r[2]; j <= r[3]; ++j)
                for (int64_t i = r[0]; i <= r[1]; ++i) {
                    int id = insert(key_of(i, j));
                    cell_of_[e++] = id;
                    ++start_[static_cast<size_t>(id) + 1];
                }
        }
        std::partial_sum(start_.begin(), start_.end(), start_.begin());
        items_.resize(entries);
        fill_.assign(start_.begin(), start_.end() - 1);
        e = 0;
        for (int k = 0; k < n_; ++k) {
            const auto& r = rng_[static_cast<size_t>(k)];
            if (static_cast<int64_t>(r[1] - r[0] + 1) * (r[3] - r[2] + 1) > kMaxSpan) continue;
            for (int64_t c = static_cast<int64_t>(r[1] - r[0] + 1) * (r[3] - r[2] + 1); c > 0; --c)
                items_[static_cast<size_t>(fill_[static_cast<size_t>(cell_of_[e++])]++)] = k;
        }
        stamp_.assign(static_cast<size_t>(n_), 0);
        tick_ = 0;
    }

    // Calls f(k) once for every box that may overlap [x0, x1] x [y0, y1];
    // stops early when f returns true.
    template <class F>
    void visit(double x0, double y0, double x1, double y1, F&& f) {
        if (n_ == 0) return;
        if (++tick_ == 0) {
            std::fill(stamp_.begin(), stamp_.end(), 0);
            tick_ = 1;
        }
        auto look = [&](int k) {
            if (stamp_[static_cast<size_t>(k)] == tick_) return false;
            stamp_[static_cast<size_t>(k)] = tick_;
            const auto& b = (*boxes_)[static_cast<size_t>(k)];
            if (b[0] > x1 || b[2] < x0 || b[1] > y1 || b[3] < y0) return false;
            if constexpr (std::is_same_v<decltype(f(k)), bool>)
                return f(k);
            else
                return f(k), false;
        };
        for (int k : big_)
            if (look(k)) return;
        int64_t i0 = col(x0), i1 = col(x1), j0 = row(y0), j1 = row(y1);
        if ((i1 - i0 + 1) * (j1 - j0 + 1) > static_cast<int64_t>(ncell_)) {
            for (int k : items_)
                if (look(k)) return;
            return;
        }
        for (int64_t j = j0; j <= j1; ++j)
            for (int64_t i = i0; i <= i1; ++i) {
                int id = find(key_of(i, j));
                if (id < 0) continue;
                for (int m = start_[static_cast<size_t>(id)]; m < start_[static_cast<size_t>(id) + 1]; ++m)
                    if (look(items_[static_cast<size_t>(m)])) return;
            }
    }

    // Calls f(i, j) for every pair i < j of the boxes that may overlap, in
    // the order of build(boxes) followed by a visit of each box i in turn,
    // keeping the boxes j above i: the order of the crossings found, and
    // with it every later choice between equals, stays that of the grid.
    // Where no box is kept aside, the pairs are found by a sweep along the
    // wider side, and each box's pairs put in the order of the cell where
    // the grid's visit first meets the other box (the first of the cells
    // both hold, row by row), then by number, as the grid keeps the boxes
    // of a cell; otherwise the grid finds them.  Leaves no grid to visit.
    template <class F>
    void visit_pairs(const std::vector<std::array<double, 4>>& boxes, F&& f) {
        const size_t n = boxes.size();
        bool plain = n > 1;
        for (size_t k = 0; k < n && plain; ++k) {
            const auto& b = boxes[k];
            plain = std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]) &&
                    b[0] <= b[2] && b[1] <= b[3];
        }
        if (plain) {
            boxes_ = &boxes;
            frame(boxes, 0);
            rng_.resize(n);
            for (size_t k = 0; k < n && plain; ++k) plain = cells_of(k) <= kMaxSpan;
        }
        if (!plain) {
            build(boxes);
            for (size_t i = 0; i < n; ++i) {
                const auto& b = boxes[i];
                visit(b[0], b[1], b[2], b[3], [&](int j) {
                    if (static_cast<size_t>(j) > i) f(i, static_cast<size_t>(j));
                });
            }
            return;
        }
        n_ = 0;
        ncell_ = 0;
        big_.clear();
        // The pairs, by a sweep: boxes in order of their low side along the
        // axis, each met by the ones starting before its high side there.
        const int ax = nx_ >= ny_ ? 0 : 1, ay = 1 - ax;
        sweep_.resize(n);
        for (size_t k = 0; k < n; ++k) sweep_[k] = {boxes[k][static_cast<size_t>(ax)], static_cast<int>(k)};
        // (Boxes starting at the same place may come in any order: each
        // pair is met once whichever comes first.)
        std::sort(sweep_.begin(), sweep_.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        pairs_.clear();
        for (size_t p = 0; p < n; ++p) {
            const int a = sweep_[p].second;
            const auto& ba = boxes[static_cast<size_t>(a)];
            const double hi = ba[static_cast<size_t>(ax) + 2], lo2 = ba[static_cast<size_t>(ay)],
                         hi2 = ba[static_cast<size_t>(ay) + 2];
            for (size_t q = p + 1; q < n && sweep_[q].first <= hi; ++q) {
                const int c = sweep_[q].second;
                const auto& bc = boxes[static_cast<size_t>(c)];
                if (bc[static_cast<size_t>(ay)] > hi2 || bc[static_cast<size_t>(ay) + 2] < lo2) continue;
                pairs_.push_back(a < c ? std::pair<int, int>{a, c} : std::pair<int, int>{c, a});
            }
        }
        // Each box's pairs together, in the grid's order.
        pair_at_.assign(n + 1, 0);
        for (const auto& pr : pairs_) ++pair_at_[static_cast<size_t>(pr.first) + 1];
        std::partial_sum(pair_at_.begin(), pair_at_.end(), pair_at_.begin());
        fill_.assign(pair_at_.begin(), pair_at_.end() - 1);
        met_.resize(pairs_.size());
        for (const auto& pr : pairs_) {
            const auto& ri = rng_[static_cast<size_t>(pr.first)];
            const auto& rj = rng_[static_cast<size_t>(pr.second)];
            const int64_t cell = static_cast<int64_t>(std::max(ri[2], rj[2])) * nx_ + std::max(ri[0], rj[0]);
            met_[static_cast<size_t>(fill_[static_cast<size_t>(pr.first)]++)] = {cell, pr.second};
        }
        for (size_t i = 0; i < n; ++i) {
            auto b = met_.begin() + pair_at_[i], e = met_.begin() + pair_at_[i + 1];
            if (e - b > 1)
                std::sort(b, e, [](const auto& x, const auto& y) {
                    return x.first < y.first || (x.first == y.first && x.second < y.second);
                });
            for (auto it = b; it != e; ++it) f(i, static_cast<size_t>(it->second));
        }
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    static constexpr int64_t kMaxSpan = 64;  // cells a box may span before it is kept aside

    // The cells' size and place for the boxes.
    void frame(const std::vector<std::array<double, 4>>& boxes, double search) {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        double sum = 0;
        for (const auto& b : boxes) {
            x0 = std::min(x0, b[0]);
            y0 = std::min(y0, b[1]);
            x1 = std::max(x1, b[2]);
            y1 = std::max(y1, b[3]);
            sum += std::max(b[2] - b[0], b[3] - b[1]);
        }
        x0_ = x0;
        y0_ = y0;
        const double w = std::max(x1 - x0, 0.0), h = std::max(y1 - y0, 0.0);
        // Not more than about a million cells across, whatever the boxes.
        const double cell = std::max({1.5 * sum / static_cast<int>(boxes.size()), 0.5 * search, 1e-6 * std::max(w, h), 1e-12});
        inv_ = 1.0 / cell;
        nx_ = static_cast<int64_t>(w * inv_) + 1;
        ny_ = static_cast<int64_t>(h * inv_) + 1;
    }
    // Finds box k's range of cells (into rng_) and returns how many they are.
    int64_t cells_of(size_t k) {
        const auto& b = (*boxes_)[k];
        int64_t i0 = col(b[0]), i1 = col(b[2]), j0 = row(b[1]), j1 = row(b[3]);
        rng_[k] = {static_cast<int32_t>(i0), static_cast<int32_t>(i1), static_cast<int32_t>(j0), static_cast<int32_t>(j1)};
        return (i1 - i0 + 1) * (j1 - j0 + 1);
    }

    int64_t col(double x) const { return std::clamp(static_cast<int64_t>(std::floor((x - x0_) * inv_)), int64_t{0}, nx_ - 1); }
    int64_t row(double y) const { return std::clamp(static_cast<int64_t>(std::floor((y - y0_) * inv_)), int64_t{0}, ny_ - 1); }
    static uint64_t key_of(int64_t i, int64_t j) { return (static_cast<uint64_t>(i) << 32) | static_cast<uint64_t>(j); }
    size_t slot_of(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    int find(uint64_t key) const {
        const size_t mask = keys_.size() - 1;
        for (size_t s = slot_of(key);; s = (s + 1) & mask) {
            if (keys_[s] == key) return ids_[s];
            if (keys_[s] == kEmpty) return -1;
        }
    }
    int insert(uint64_t key) {
        const size_t mask = keys_.size() - 1;
        for (size_t s = slot_of(key);; s = (s + 1) & mask) {
            if (keys_[s] == key) return ids_[s];
            if (keys_[s] == kEmpty) {
                keys_[s] = key;
                ids_[s] = static_cast<int>(ncell_++);
                start_.push_back(0);
                return ids_[s];
            }
        }
    }

    const std::vector<std::array<double, 4>>* boxes_ = nullptr;
    int n_ = 0;
    int64_t nx_ = 1, ny_ = 1;
    double x0_ = 0, y0_ = 0, inv_ = 1;
    int shift_ = 60;
    size_t ncell_ = 0;
    std::vector<uint64_t> keys_;
    std::vector<int> ids_;
    std::vector<int> start_, items_, fill_, big_, cell_of_;
    std::vector<std::array<int32_t, 4>> rng_;
    std::vector<std::pair<double, int>> sweep_;
    std::vector<std::pair<int, int>> pairs_;
    std::vector<std::pair<int64_t, int>> met_;
    std::vector<int> pair_at_;
    std::vector<unsigned> stamp_;
    unsigned tick_ = 0;
};

// Where a path's boxes and grid are kept between calls.  They are made for
// one path and one search distance, and kept while the next path is the
// same one at the same distance (a closed path's soundness check and then
// its region's boundary ask for the same).
struct PathStore {
    std::vector<OFT_SRC> made_for;  // the path they were made for
    double made_search = 0;
    bool made = false;
    std::vector<std::array<double, 4>> boxes;
    BoxGrid grid;
    // Every segment as a piece (its arc's start angle and sweep worked out
    // once, when first asked for: angles_made).
    std::vector<Pc> pieces;
    std::vector<char> angles_made;
    // For the inside test: the fine chords of the arcs tested so far (each
    // segment's first chord and count, -1 before), and the segments
    // reaching into each band of heights.
    std::vector<std::array<DPT, 2>> chords;
    std::vector<std::array<int, 2>> chords_of;
    // Each arc's radius and whether it is a full turn, for the distances.
    std::vector<double> radius;
    std::vector<char> full;
    // What the distances work out of each segment alone, worked out once:
    // a line's run and its square; an arc's ends from its centre (taken
    // counter-clockwise) and their cross product.
    struct Fixed {
        DPT a, b;
        double c;
    };
    std::vector<Fixed> fixed;
    std::vector<int> band_start, band_items, band_fill;
    bool bands_made = false;
    int nbands = 1;
    double band_y0 = 0, band_inv = 0, band_margin = 0;
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(DPT a, DPT b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y); }

// Whether the store holds the path src at the search distance search, bit
// for bit.
bool made_for(const PathStore& store, const std::vector<OFT_SRC>& src, double search) {
    if (!store.made || store.made_for.size() != src.size() || !same_bits(store.made_search, search)) return false;
    for (size_t k = 0; k < src.size(); ++k) {
        const OFT_SRC &a = store.made_for[k], &b = src[k];
        if (a.kind != b.kind || !same_bits(a.sp, b.sp) || !same_bits(a.ep, b.ep) || !same_bits(a.cp, b.cp)) return false;
    }
    return true;
}

// The path, searchable by place.
class Path {
public:
    // search: the typical distance of the searches.
    Path(const std::vector<OFT_SRC>& src, double search, PathStore& store)
        : src_(src), boxes_(store.boxes), grid_(store.grid), store_(store) {
        if (made_for(store, src, search)) return;
        store.made = false;
        store.bands_made = false;
        store.pieces.resize(src.size());
        store.angles_made.assign(src.size(), 1);
        boxes_.resize(src.size());
        store.radius.resize(src.size());
        store.full.resize(src.size());
        store.fixed.resize(src.size());
        for (size_t k = 0; k < src.size(); ++k) {
            const OFT_SRC& s = src[k];
            if (s.kind == 1) {
                const DPT d = sub(s.ep, s.sp);
                store.fixed[k] = {d, {}, dot(d, d)};
            } else {
                DPT sa = sub(s.sp, s.cp), sb = sub(s.ep, s.cp);
                if (s.kind == 2) std::swap(sa, sb);
                store.fixed[k] = {sa, sb, crs(sa, sb)};
            }
            store.radius[k] = s.kind == 1 ? 0.0 : dist(s.sp, s.cp);
            store.full[k] = s.kind != 1 && dist(s.sp, s.ep) < 1e-12;
            if (s.kind == 1) {
                store.pieces[k] = line_pc(s.sp, s.ep, FROM_SEGMENT);
                boxes_[k] = {std::min(s.sp.x, s.ep.x), std::min(s.sp.y, s.ep.y), std::max(s.sp.x, s.ep.x),
                             std::max(s.sp.y, s.ep.y)};
            } else {
                // An arc whose ends, seen from its centre, lie more than
                // about 1e-9 apart in angle either way round has a sweep
                // clear of both no turn and a full one by arc_pc's measures
                // (its angles are good to a few units in the last place):
                // its box and its sense of turning need no angles, which
                // wait until the piece is asked for.
                const DPT u = sub(s.sp, s.cp), v = sub(s.ep, s.cp);
                const double x = crs(u, v);
                if (dot(u, v) <= 0 || x * x > 1e-18 * dot(u, u) * dot(v, v)) {
                    Pc& p = store.pieces[k];
                    p = Pc{};
                    p.kind = s.kind;
                    p.a = s.sp;
                    p.b = s.ep;
                    p.c = s.cp;
                    p.r = dist(s.sp, s.cp);
                    p.origin = FROM_SEGMENT;
                    p.sw = s.kind == 3 ? 1.0 : -1.0;
                    store.angles_made[k] = 0;
                } else {
                    store.pieces[k] = arc_pc(s.kind, s.sp, s.ep, s.cp, FROM_SEGMENT);
                }
                double b[4];
                pc_box(store.pieces[k], b);
                boxes_[k] = {b[0], b[1], b[2], b[3]};
            }
        }
        grid_.build(boxes_, 2 * search);
        store.made_for = src;
        store.made_search = search;
        store.made = true;
    }
    const OFT_SRC& segment(size_t k) const { return src_[k]; }
    // Segment k as a piece.
    const Pc& piece(size_t k) const {
        if (!store_.angles_made[k]) {
            const OFT_SRC& s = src_[k];
            store_.pieces[k] = arc_pc(s.kind, s.sp, s.ep, s.cp, FROM_SEGMENT);
            store_.angles_made[k] = 1;
        }
        return store_.pieces[k];
    }
    // Segment k as a piece whose ends, centre, radius and sense of turning
    // (the sign of its sweep) hold, but not always its angles.
    const Pc& shape(size_t k) const { return store_.pieces[k]; }
    // Whether some segment comes closer to q than r; the segment *last
    // (when not -1, and when its box reaches the square of the search, as
    // the grid asks of the others), then the segments next to segment near
    // (those a point of a piece from it is most often close to) are tried
    // first.  The segment found, if any, goes in *last: the next point
    // tried most often lies as close to it.
    // The segment *last is tried at the call, which most often settles it.
    [[gnu::always_inline]] bool closer_than(DPT q, double r, int near, int* last) {
        int tried = -1;
        if (*last >= 0) {
            const auto& b = boxes_[static_cast<size_t>(*last)];
            if (!(b[0] > q.x + r || b[2] < q.x - r || b[1] > q.y + r || b[3] < q.y - r)) {
                if (distance(static_cast<size_t>(*last), q) < r) return true;
                tried = *last;
            }
        }
        return closer_than_rest(q, r, near, last, tried);
    }
    // closer_than past the segment *last; tried is the segment tried
    // already, or -1.
    bool closer_than_rest(DPT q, double r, int near, int* last, int tried) {
        const int n = static_cast<int>(src_.size());
        // Segment k's number taken round the path.
        auto wrap = [n](int k) {
            while (k < 0) k += n;
            while (k >= n) k -= n;
            return k;
        };
        near = wrap(near);
        const double x0 = q.x - r, y0 = q.y - r, x1 = q.x + r, y1 = q.y + r;
        // The next segments either way first, the part's own last: a point
        // of a piece from it lies at the distance from it, but for corners.
        for (int k : {near - 1, near + 1, near - 2, near + 2, near}) {
            const int m = wrap(k);
            if (m != tried && distance(static_cast<size_t>(m), q) < r) {
                *last = m;
                return true;
            }
        }
        // The rest, those tried above passed over.
        bool hit = false;
        grid_.visit(x0, y0, x1, y1, [&](int k) {
            const int off = k >= near ? k - near : k - near + n;
            if (off <= 2 || off >= n - 2 || k == tried) return false;
            hit = distance(static_cast<size_t>(k), q) < r;
            if (hit) *last = k;
            return hit;
        });
        return hit;
    }
    bool closer_than(DPT q, double r) {
        bool hit = false;
        grid_.visit(q.x - r, q.y - r, q.x + r, q.y + r, [&](int k) {
            hit = distance(static_cast<size_t>(k), q) < r;
            return hit;
        });
        return hit;
    }
    // seg_distance to segment k, its radius and full turn looked up.
    // The arithmetic is seg_distance's and arc_spans', step by step, with
    // what depends on the segment alone looked up.
    [[gnu::always_inline]] double distance(size_t k, DPT q) const {
        const OFT_SRC& s = src_[k];
        const PathStore::Fixed& f = store_.fixed[k];
        if (s.kind == 1) {
            const double t = f.c > 0 ? std::clamp(dot(sub(q, s.sp), f.a) / f.c, 0.0, 1.0) : 0.0;
            return dist(q, add(s.sp, mul(f.a, t)));
        }
        DPT u = sub(q, s.cp);
        double dc = len(u);
        if (dc > 0) {
            if (store_.full[k] != 0 || ccw_spans(f.a, f.b, f.c, u)) return std::fabs(dc - store_.radius[k]);
        }
        return std::min(dist(q, s.sp), dist(q, s.ep));
    }
    // Whether every point of the piece p (its box b) lies at least clear
    // from segment k, by a bound from below: the gap between their boxes;
    // for two lines that do not cross (one lies wholly to one side of the
    // line through the other), the least distance of an end of either to
    // the other; for a piece and an arc, how far the piece stays outside or
    // inside the arc's circle; for an arc and a line, how far the arc's
    // circle stays from the line.
    bool clearly_apart(const Pc& p, const double b[4], size_t k, double clear) const {
        const auto& g = boxes_[k];
        const double gx = std::max({0.0, b[0] - g[2], g[0] - b[2]}), gy = std::max({0.0, b[1] - g[3], g[1] - b[3]});
        if (gx * gx + gy * gy >= clear * clear) return true;
        const OFT_SRC& s = src_[k];
        if (p.kind == 1) {
            const DPT pd = sub(p.b, p.a);
            const double pl = dot(pd, pd);
            if (!(pl > 0)) return false;
            // Distance from q to the line piece.
            auto to_p = [&](DPT q) {
                const double t = std::clamp(dot(sub(q, p.a), pd) / pl, 0.0, 1.0);
                return dist(q, add(p.a, mul(pd, t)));
            };
            if (s.kind == 1) {
                const PathStore::Fixed& f = store_.fixed[k];
                auto one_side = [](double u, double v) { return (u > 0 && v > 0) || (u < 0 && v < 0); };
                if (!one_side(crs(f.a, sub(p.a, s.sp)), crs(f.a, sub(p.b, s.sp))) &&
                    !one_side(crs(pd, sub(s.sp, p.a)), crs(pd, sub(s.ep, p.a))))
                    return false;
                return distance(k, p.a) >= clear && distance(k, p.b) >= clear && to_p(s.sp) >= clear && to_p(s.ep) >= clear;
            }
            const double rg = store_.radius[k];
            const double near = to_p(s.cp), far = std::max(dist(p.a, s.cp), dist(p.b, s.cp));
            return near - rg >= clear || rg - far >= clear;
        }
        if (s.kind != 1) {
            // How far the piece's points lie from the segment's centre: at
            // the ends, or where the piece meets the line of the centres.
            const double rg = store_.radius[k];
            const DPT v = sub(s.cp, p.c);
            const double e = len(v);
            const double ea = dist(p.a, s.cp), eb = dist(p.b, s.cp);
            double lo = std::min(ea, eb), hi = std::max(ea, eb);
            if (e > 0) {
                const DPT u = mul(v, 1.0 / e);
                const bool full = pc_full(p);
                if (arc_spans(p.kind, p.a, p.b, p.c, full, u)) lo = std::min(lo, std::fabs(p.r - e));
                if (arc_spans(p.kind, p.a, p.b, p.c, full, mul(u, -1.0))) hi = std::max(hi, p.r + e);
            } else {
                lo = std::min(lo, p.r);
                hi = std::max(hi, p.r);
            }
            return lo - rg >= clear || rg - hi >= clear;
        }
        const PathStore::Fixed& f = store_.fixed[k];
        if (!(f.c > 0)) return false;
        const double h = std::fabs(crs(f.a, sub(p.c, s.sp))) / std::sqrt(f.c);
        return h - p.r >= clear;
    }
    // Whether pred(segment) holds for some segment whose box comes within
    // r of q.
    template <class P>
    bool any_near(DPT q, double r, P&& pred) {
        bool hit = false;
        grid_.visit(q.x - r, q.y - r, q.x + r, q.y + r, [&](int k) {
            hit = pred(src_[static_cast<size_t>(k)]);
            return hit;
        });
        return hit;
    }
    // Whether pred(segment) holds for some segment whose box comes within
    // r of the box b (min x, min y, max x, max y).
    // pred is given the segment's number.
    template <class P>
    bool any_near_box(const double b[4], double r, P&& pred) {
        bool hit = false;
        grid_.visit(b[0] - r, b[1] - r, b[2] + r, b[3] + r, [&](int k) {
            hit = pred(static_cast<size_t>(k));
            return hit;
        });
        return hit;
    }
    // Even-odd inside test by a ray to the right, an arc taken as fine
    // chords.  The segments are put in bands of heights at the first test,
    // and an arc's chords are made the first time a test reaches it: a
    // test looks only at the segments of its band.
    bool inside(DPT q) {
        int n = 0;
        crossings_right(q, [&](DPT, DPT) { ++n; });
        return (n & 1) != 0;
    }
    // The path's winding number about q (counter-clockwise positive), by
    // the same ray: a chord crossing it upwards counts one, downwards minus
    // one.
    int winding(DPT q) {
        int w = 0;
        crossings_right(q, [&](DPT p0, DPT p1) { w += p1.y > p0.y ? 1 : -1; });
        return w;
    }

private:
    // Calls f(p0, p1) for every chord of the path that the ray from q to
    // the right crosses.
    template <class F>
    void crossings_right(DPT q, F&& f) {
        if (!store_.bands_made) make_bands();
        if (src_.empty()) return;
        const int j = band_of(q.y);
        auto count = [&](DPT p0, DPT p1) {
            if ((p0.y <= q.y) != (p1.y <= q.y)) {
                double x = p0.x + (q.y - p0.y) * (p1.x - p0.x) / (p1.y - p0.y);
                if (x > q.x) f(p0, p1);
            }
        };
        for (int m = store_.band_start[static_cast<size_t>(j)]; m < store_.band_start[static_cast<size_t>(j) + 1]; ++m) {
            const size_t k = static_cast<size_t>(store_.band_items[static_cast<size_t>(m)]);
            const OFT_SRC& s = src_[k];
            if (s.kind == 1) {
                count(s.sp, s.ep);
                continue;
            }
            // The chords' ends lie on the arc, in its box but for rounding.
            if (q.y < boxes_[k][1] - store_.band_margin || q.y > boxes_[k][3] + store_.band_margin) continue;
            if (store_.chords_of[k][0] < 0) make_chords(k);
            const int first = store_.chords_of[k][0], num = store_.chords_of[k][1];
            for (int c = first; c < first + num; ++c)
                count(store_.chords[static_cast<size_t>(c)][0], store_.chords[static_cast<size_t>(c)][1]);
        }
    }

    void make_chords(size_t k) {
        const OFT_SRC& s = src_[k];
        std::vector<std::array<DPT, 2>>& chords = store_.chords;
        const int first = static_cast<int>(chords.size());
        Pc a = arc_pc(s.kind, s.sp, s.ep, s.cp, FROM_SEGMENT);
        int m = std::max(8, static_cast<int>(std::fabs(a.sw) * 64));
        DPT p0 = a.a;
        for (int i = 1; i <= m; ++i) {
            DPT p1 = i == m ? a.b : point_at(a, static_cast<double>(i) / m);
            chords.push_back({p0, p1});
            p0 = p1;
        }
        store_.chords_of[k] = {first, static_cast<int>(chords.size()) - first};
    }
    // A chord counts at height y when one end lies at or below y and the
    // other above, so a segment counts only at heights within its box (an
    // arc's widened by the band margin for rounding): it goes in the bands
    // from its box's bottom to its top.
    void make_bands() {
        store_.bands_made = true;
        store_.chords.clear();
        store_.chords_of.assign(src_.size(), {-1, 0});
        if (src_.empty()) return;
        double y0 = 1e300, y1 = -1e300, big = 1;
        for (const auto& b : boxes_) {
            y0 = std::min(y0, b[1]);
            y1 = std::max(y1, b[3]);
            big = std::max({big, std::fabs(b[0]), std::fabs(b[1]), std::fabs(b[2]), std::fabs(b[3])});
        }
        store_.band_margin = 1e-9 * big;
        y0 -= store_.band_margin;
        y1 += store_.band_margin;
        store_.nbands = static_cast<int>(std::clamp<size_t>(src_.size() / 2, 1, 4096));
        store_.band_y0 = y0;
        store_.band_inv = y1 > y0 ? store_.nbands / (y1 - y0) : 0.0;
        std::vector<int>& start = store_.band_start;
        std::vector<int>& items = store_.band_items;
        std::vector<int>& fill = store_.band_fill;
        start.assign(static_cast<size_t>(store_.nbands) + 1, 0);
        auto bands = [&](size_t k, int* b0, int* b1) {
            const double mg = src_[k].kind == 1 ? 0.0 : store_.band_margin;
            *b0 = band_of(boxes_[k][1] - mg);
            *b1 = band_of(boxes_[k][3] + mg);
        };
        for (size_t k = 0; k < src_.size(); ++k) {
            int b0, b1;
            bands(k, &b0, &b1);
            for (int b = b0; b <= b1; ++b) ++start[static_cast<size_t>(b) + 1];
        }
        std::partial_sum(start.begin(), start.end(), start.begin());
        items.resize(static_cast<size_t>(start.back()));
        fill.assign(start.begin(), start.end() - 1);
        for (size_t k = 0; k < src_.size(); ++k) {
            int b0, b1;
            bands(k, &b0, &b1);
            for (int b = b0; b <= b1; ++b) items[static_cast<size_t>(fill[static_cast<size_t>(b)]++)] = static_cast<int>(k);
        }
    }
    int band_of(double y) const {
        const double f = std::floor((y - store_.band_y0) * store_.band_inv);
        if (!(f > 0)) return 0;
        return f >= store_.nbands - 1 ? store_.nbands - 1 : static_cast<int>(f);
    }

    const std::vector<OFT_SRC>& src_;
    std::vector<std::array<double, 4>>& boxes_;
    BoxGrid& grid_;
    PathStore& store_;
};

// Whether every point of the piece lies closer than lim to the path: to one
// segment of it.  The distance to a line grows and shrinks at most once
// along a line, so a line piece whose ends are both closer than lim to a
// line of the path lies so along its whole length; otherwise the piece's
// points lie within rho of its middle, and the middle closer than
// lim - rho will do.
bool in_band(Path& path, const Pc& p, double lim) {
    DPT mid = point_at(p, 0.5);
    double rho = p.kind == 1 ? 0.5 * dist(p.a, p.b) : 2 * p.r * std::sin(0.25 * std::fabs(p.sw));
    if (p.kind == 1) {
        auto holds = [&](const OFT_SRC& s) {
            if (s.kind == 1) return seg_distance(s, p.a) < lim && seg_distance(s, p.b) < lim;
            return seg_distance(s, mid) < lim - rho;
        };
        return path.any_near(p.a, lim, holds);
    }
    if (rho >= lim) return false;
    auto holds = [&](const OFT_SRC& s) { return seg_distance(s, mid) < lim - rho; };
    return path.any_near(mid, lim - rho, holds);
}

// ---------------------------------------------------------------------------
// Crossings of two pieces, as parameters along each.

// What the crossing test takes of a piece besides its ends and centre,
// worked out once for a piece tested against many: the tolerance eps along
// it as a parameter, and for an arc whether it is a full turn, its ends as
// seen from its centre (as they are, and in counter-clockwise order), and the
// tolerance in turn about its centre (eps over the radius, with room for
// rounding) squared and times the square of each end's distance.
struct PcTol {
    double e;
    bool full;
    DPT ea, eb, sa, sb;
    double cab, tau, ka, kb;
};

PcTol pc_tol(const Pc& p, double eps) {
    PcTol t;
    t.e = eps / std::max(pc_length(p), 1e-300);
    if (p.kind == 1) {
        t.full = false;
        t.ea = t.eb = t.sa = t.sb = DPT{0, 0};
        t.cab = t.tau = t.ka = t.kb = 0;
        return t;
    }
    t.full = pc_full(p);
    t.ea = sub(p.a, p.c);
    t.eb = sub(p.b, p.c);
    t.sa = t.ea;
    t.sb = t.eb;
    if (p.kind == 2) std::swap(t.sa, t.sb);  // a clockwise arc is the counter-clockwise one from b to a
    t.cab = crs(t.sa, t.sb);
    t.tau = 2 * eps / std::max(p.r, 1e-300) + 1e-12;
    t.ka = t.tau * t.tau * dot(t.ea, t.ea);
    t.kb = t.tau * t.tau * dot(t.eb, t.eb);
    return t;
}

// A point seen from an arc's centre outside its sweep, and turned from both
// its ends by more than the tolerance in turn, lies out of range of the piece
// x: its angle is not worked out.  Taken inline at both its calls, for every
// point of a crossing.
[[gnu::always_inline]] inline bool clearly_off(const Pc& x, const PcTol& tx, DPT pt) {
    if (x.kind == 1 || tx.full) return false;
    const DPT u = sub(pt, x.c);
    if (ccw_spans(tx.sa, tx.sb, tx.cab, u)) return false;
    if (!(tx.tau < 0.5)) return false;
    const double uu = dot(u, u);
    auto turned = [&](DPT se, double k) {
        if (dot(se, u) <= 0) return true;
        const double c = crs(se, u);
        return c * c > k * uu;
    };
    return turned(tx.ea, tx.ka) && turned(tx.eb, tx.kb);
}

// Where clean is given, it tells for each crossing whether its point lies on
// both pieces but for rounding, with both parameters within [0, 1]: not where
// the pieces only come within eps of each other (the point found lies off one
// of them by up to that), nor where a parameter lies just out of range.
// Where tol_p and tol_q are given, they are pc_tol of p and q for eps;
// otherwise they are worked out past the quick rejections.
int cross_pcs(const Pc& p, const Pc& q, double eps, double tp[2], double tq[2], bool* clean = nullptr,
              const PcTol* tol_p = nullptr, const PcTol* tol_q = nullptr) {
    auto param = [](const Pc& x, DPT pt) {
        if (x.kind == 1) {
            DPT d = sub(x.b, x.a);
            return dot(sub(pt, x.a), d) / dot(d, d);
        }
        return arc_param(x, pt);
    };
    PcTol own_p, own_q;
    auto tols = [&] {
        if (!tol_p) tol_p = &(own_p = pc_tol(p, eps));
        if (!tol_q) tol_q = &(own_q = pc_tol(q, eps));
    };
    auto in_range = [](const PcTol& tx, double t) { return t >= -tx.e && t <= 1 + tx.e; };
    DPT pts[2];
    int n = 0;
    bool exact = true;
    if (p.kind == 1 && q.kind == 1) {
        DPT d1 = sub(p.b, p.a), d2 = sub(q.b, q.a);
        double den = crs(d1, d2);
        if (std::fabs(den) <= 1e-14 * len(d1) * len(d2)) return 0;
        double t = crs(sub(q.a, p.a), d2) / den, u = crs(sub(q.a, p.a), d1) / den;
        tols();
        if (!in_range(*tol_p, t) || !in_range(*tol_q, u)) return 0;
        tp[0] = t;
        tq[0] = u;
        if (clean) clean[0] = t >= 0 && t <= 1 && u >= 0 && u <= 1;
        return 1;
    }
    if (p.kind == 1 || q.kind == 1) {
        const Pc& l = p.kind == 1 ? p : q;
        const Pc& c = p.kind == 1 ? q : p;
        DPT u = unit(sub(l.b, l.a));
        double t0 = dot(sub(c.c, l.a), u);
        DPT foot = add(l.a, mul(u, t0));
        double h = dist(foot, c.c);
        if (h > c.r + eps) return 0;
        const double w2 = c.r * c.r - h * h;
        exact = w2 >= 0;
        double w = std::sqrt(std::max(0.0, w2));
        pts[n++] = add(foot, mul(u, -w));
        if (w > eps) pts[n++] = add(foot, mul(u, w));
    } else {
        double dcc = dist(p.c, q.c);
        if (dcc < 1e-12 || dcc > p.r + q.r + eps || dcc < std::fabs(p.r - q.r) - eps) return 0;
        double a = (p.r * p.r - q.r * q.r + dcc * dcc) / (2 * dcc);
        const double h2 = p.r * p.r - a * a;
        exact = h2 >= 0;
        double h = std::sqrt(std::max(0.0, h2));
        DPT u = mul(sub(q.c, p.c), 1 / dcc);
        DPT m = add(p.c, mul(u, a));
        pts[n++] = DPT{m.x - h * u.y, m.y + h * u.x};
        if (h > eps) pts[n++] = DPT{m.x + h * u.y, m.y - h * u.x};
    }
    tols();
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (clearly_off(p, *tol_p, pts[i]) || clearly_off(q, *tol_q, pts[i])) continue;
        double a = param(p, pts[i]), b = param(q, pts[i]);
        if (!in_range(*tol_p, a) || !in_range(*tol_q, b)) continue;
        tp[k] = a;
        tq[k] = b;
        if (clean) clean[k] = exact && a >= 0 && a <= 1 && b >= 0 && b <= 1;
        ++k;
    }
    return k;
}

// The least distance between a piece and a segment of the path: zero where
// they cross; otherwise it is reached at an end of one of them, or, between
// a line and an arc or two arcs, where a normal of both runs through the
// centre (a line's point nearest the centre, an arc's points on the line of
// the centres).  q is g as a piece.
double pc_seg_distance(const Pc& p, const OFT_SRC& g, const Pc& q) {
    if (pc_length(p) <= 0 || pc_length(q) <= 0) return std::min(pc_distance(p, g.sp), seg_distance(g, p.a));
    double tp[2], tq[2];
    if (cross_pcs(p, q, 0.0, tp, tq) > 0) return 0.0;
    double best = std::min({seg_distance(g, p.a), seg_distance(g, p.b), pc_distance(p, q.a), pc_distance(p, q.b)});
    // A point of arc a on the line through its centre and c, when its sweep
    // holds it, measured to the other piece o.
    auto arc_towards = [&](const Pc& a, DPT c, auto&& to_other) {
        DPT u = sub(c, a.c);
        double l = len(u);
        if (l <= 0) return;
        u = mul(u, 1.0 / l);
        for (double sgn : {1.0, -1.0}) {
            DPT dir = mul(u, sgn);
            if (arc_spans(a.kind, a.a, a.b, a.c, pc_full(a), dir)) best = std::min(best, to_other(add(a.c, mul(dir, a.r))));
        }
    };
    auto line_foot = [&](const Pc& l, DPT c) {
        DPT d = sub(l.b, l.a);
        double t = std::clamp(dot(sub(c, l.a), d) / dot(d, d), 0.0, 1.0);
        return add(l.a, mul(d, t));
    };
    auto to_q = [&](DPT x) { return seg_distance(g, x); };
    auto to_p = [&](DPT x) { return pc_distance(p, x); };
    if (p.kind == 1 && q.kind != 1) {
        arc_towards(q, line_foot(p, q.c), to_p);
    } else if (p.kind != 1 && q.kind == 1) {
        arc_towards(p, line_foot(q, p.c), to_q);
    } else if (p.kind != 1 && q.kind != 1) {
        arc_towards(p, q.c, to_q);
        arc_towards(q, p.c, to_p);
    }
    return best;
}

// ---------------------------------------------------------------------------
// The raw pieces of the region's boundary.

struct Raw {
    std::vector<Pc> pieces;
    // Corner polygons, convex and counter-clockwise: polygon k has the
    // points poly_pts[poly_at[k]] up to poly_pts[poly_at[k + 1]].
    std::vector<DPT> poly_pts;
    std::vector<int> poly_at{0};
    // For each vertex (the end of segment k): whether the whole circle
    // about it was made.
    std::vector<char> circle_at;
    size_t poly_count() const { return poly_at.size() - 1; }
};

// A corner polygon's edges become pieces in the direction of travel; the
// polygon is kept counter-clockwise for the inside test.
void add_corner_poly(Raw& raw, std::initializer_list<DPT> chain_list, DPT vertex) {
    DPT poly[6];
    size_t n = 0;
    poly[n++] = vertex;
    for (DPT q : chain_list) poly[n++] = q;
    for (size_t k = 1; k + 1 < n; ++k)
        if (dist(poly[k], poly[k + 1]) > kDegen) raw.pieces.push_back(line_pc(poly[k], poly[k + 1], FROM_CORNER));
    double a = 0;
    for (size_t k = 0; k < n; ++k) a += crs(poly[k], poly[(k + 1) % n]);
    if (std::fabs(a) <= 1e-18) return;
    if (a < 0) std::reverse(poly, poly + n);
    raw.poly_pts.insert(raw.poly_pts.end(), poly, poly + n);
    raw.poly_at.push_back(static_cast<int>(raw.poly_pts.size()));
}

// Full circle of radius d about p, as two half turns.
void add_circle(Raw& raw, DPT p, double d, int kind) {
    DPT a{p.x + d, p.y}, b{p.x - d, p.y};
    raw.pieces.push_back(arc_pc(kind, a, b, p, FROM_CIRCLE));
    raw.pieces.push_back(arc_pc(kind, b, a, p, FROM_CIRCLE));
}

// The size the tolerances of the crossings and of the band are taken of.
double scale_of(const std::vector<OFT_SRC>& src, double d) {
    double s = std::max(1.0, d);
    for (const OFT_SRC& g : src) s = std::max({s, std::fabs(g.sp.x), std::fabs(g.sp.y)});
    return s;
}

// How far the ends of the path's arcs lie off their circles (the radius
// taken at the start), at most cap.  A path that an earlier offset made ends
// its arcs at crossings merged within that offset's tolerance, a few
// billionths of its size off their circles.
double arc_ends_off(const std::vector<OFT_SRC>& src, double cap) {
    double off = 0;
    for (const OFT_SRC& g : src)
        if (g.kind != 1) off = std::max(off, std::fabs(dist(g.ep, g.cp) - dist(g.sp, g.cp)));
    return std::min(off, cap);
}

// The untrimmed offset of one segment.
struct Off {
    bool ok = false;  // the segment has an offset piece
    bool collapsed = false;
    size_t piece = 0;  // its piece in raw, where ok
    DPT s{}, e{};     // untrimmed offset start and end
    DPT sdir{}, edir{};
};

// The ends of segment g's offset by d on side (1 left, 2 right); false
// where the segment is too short or the offset arc's radius vanishes.
bool offset_ends(const OFT_SRC& g, int side, double d, DPT* s, DPT* e) {
    if (g.kind == 1) {
        if (dist(g.sp, g.ep) < kDegen) return false;
        DPT nn = mul(side_normal(unit(sub(g.ep, g.sp)), side), d);
        *s = add(g.sp, nn);
        *e = add(g.ep, nn);
        return true;
    }
    double r = dist(g.sp, g.cp);
    if (r < kDegen) return false;
    bool outer = (g.kind == 2 && side == 1) || (g.kind == 3 && side == 2);
    double nr = r + (outer ? d : -d);
    if (nr < kDegen) return false;
    *s = add(g.cp, mul(unit(sub(g.sp, g.cp)), nr));
    *e = add(g.cp, mul(unit(sub(g.ep, g.cp)), nr));
    return true;
}

// The circle of radius d about v as arcs of kind between the points of it
// given (the ends of the offsets that meet there), so that each such end
// is a node of the circle's own; the ends lie on it but for rounding.
// Where skip is given, an arc between its two points (either way) is left
// out.
void add_split_circle(Raw& raw, DPT v, double d, int kind, int origin, const DPT* pts, size_t npts,
                      const DPT* skip) {
    std::array<std::pair<double, DPT>, 8> at{};
    size_t m = 0;
    for (size_t k = 0; k < npts && m < at.size(); ++k)
        if (std::fabs(dist(pts[k], v) - d) <= 1e-6 * d) at[m++] = {std::atan2(pts[k].y - v.y, pts[k].x - v.x), pts[k]};
    std::sort(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(m),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    size_t u = 0;
    for (size_t k = 0; k < m; ++k)
        if (u == 0 || dist(at[k].second, at[u - 1].second) > kDegen) at[u++] = at[k];
    while (u > 1 && dist(at[u - 1].second, at[0].second) <= kDegen) --u;
    if (u < 2) {
        add_circle(raw, v, d, kind);
        for (size_t k = raw.pieces.size() - 2; k < raw.pieces.size(); ++k) raw.pieces[k].origin = origin;
        return;
    }
    for (size_t k = 0; k < u; ++k) {
        DPT a = at[k].second, b = at[(k + 1) % u].second;
        Pc p = kind == 3 ? arc_pc(3, a, b, v, origin) : arc_pc(2, b, a, v, origin);
        if (skip && ((dist(a, skip[0]) <= kDegen && dist(b, skip[1]) <= kDegen) ||
                     (dist(a, skip[1]) <= kDegen && dist(b, skip[0]) <= kDegen)))
            continue;
        raw.pieces.push_back(p);
    }
}

// Fills raw (emptied first) with the pieces of the boundary of the band;
// off is working storage.
void raw_boundary(const std::vector<OFT_SRC>& src, const Path& path, int side, double d, int corner_arcs, Raw& raw,
                  std::vector<Off>& off) {
    const size_t n = src.size();
    raw.pieces.clear();
    raw.poly_pts.clear();
    raw.poly_at.assign(1, 0);
    raw.circle_at.assign(n, 0);
    raw.pieces.reserve(3 * n + 8);
    off.assign(n, Off{});
    // The tolerance the crossings are found with, and the margin of the
    // band's edge.
    const double scale = scale_of(src, d), eps = 1e-9 * scale, near = 1e-6 * scale;
    const int corner_kind = side + 1;  // side 1 turns clockwise round a corner
    // The pieces made since the last call come from segment k.
    size_t tagged = 0;
    auto tag = [&](size_t k) {
        for (; tagged < raw.pieces.size(); ++tagged) raw.pieces[tagged].src = static_cast<int>(k);
    };
    for (size_t k = 0; k < n; ++k) {
        tag(k == 0 ? 0 : k - 1);
        const OFT_SRC& g = src[k];
        Off& o = off[k];
        if (g.kind == 1) {
            if (dist(g.sp, g.ep) < kDegen) continue;
            o.sdir = o.edir = unit(sub(g.ep, g.sp));
            DPT nn = mul(side_normal(o.sdir, side), d);
            o.s = add(g.sp, nn);
            o.e = add(g.ep, nn);
            o.ok = true;
            o.piece = raw.pieces.size();
            raw.pieces.push_back(line_pc(o.s, o.e, FROM_SEGMENT));
            continue;
        }
        double r = dist(g.sp, g.cp);
        if (r < kDegen) continue;
        const Pc& a = path.shape(k);
        o.sdir = dir_at(a, 0);
        o.edir = dir_at(a, 1);
        bool outer = (g.kind == 2 && side == 1) || (g.kind == 3 && side == 2);
        double nr = r + (outer ? d : -d);
        if (nr < kDegen) {
            // Offset through its centre: near this arc the band is bounded
            // by circles about its ends.
            o.collapsed = true;
            add_circle(raw, g.sp, d, corner_kind);
            add_circle(raw, g.ep, d, corner_kind);
            continue;
        }
        o.s = add(g.cp, mul(unit(sub(g.sp, g.cp)), nr));
        o.e = add(g.cp, mul(unit(sub(g.ep, g.cp)), nr));
        o.ok = true;
        o.piece = raw.pieces.size();
        raw.pieces.push_back(arc_pc(g.kind, o.s, o.e, g.cp, FROM_SEGMENT));
    }
    // Corners, between each segment with a piece and the next one with a
    // piece, about the vertex where they meet.
    tag(n - 1);
    for (size_t k = 0; k < n; ++k) {
        tag(k == 0 ? 0 : k - 1);
        const Off& p = off[k];
        if (!p.ok) continue;
        size_t m = (k + 1) % n;
        // A segment without a piece (too short) in between: skip it.
        size_t hops = 0;
        while (!off[m].ok && !off[m].collapsed && hops < n) {
            m = (m + 1) % n;
            ++hops;
        }
        const Off& q = off[m];
        if (!q.ok || hops > 0) {
            // Next to a collapsed arc the circles about its ends do the
            // corner; after a short segment, a circle about the vertex.
            if (hops > 0 && q.ok) {
                add_circle(raw, src[k].ep, d, corner_kind);
                raw.circle_at[k] = 1;
            }
            continue;
        }
        DPT v = src[k].ep;
        DPT e = p.edir, s = q.sdir;
        bool lines = src[k].kind == 1 && src[m].kind == 1;
        // Where an arc meets the corner, only the turn's sign counts past
        // the tests of going straight on and turning back (the size of the
        // turn is asked of two lines only), and a sine of the turn clear of
        // zero passes both tests: the sine stands for the turn.
        const double sine = crs(e, s);
        double turn = !lines && std::fabs(sine) > 1e-5 ? sine : std::atan2(sine, dot(e, s));
        if (std::fabs(turn) <= kStraight) {
            // Going straight on: the pieces meet, but for rounding.
            if (dist(p.e, q.s) > 0) raw.pieces.push_back(line_pc(p.e, q.s, FROM_CORNER));
            continue;
        }
        bool reversal = std::fabs(turn) >= kPi - kStraight;
        bool convex = reversal || (turn > 0 && side == 2) || (turn < 0 && side == 1);
        bool reflex = dot(e, s) < 0;
        if (!convex) {
            // Turning back on the side's inside where an arc meets the
            // corner: the two segments may curve into each other and cross
            // again a little way on, so that at the distance the side goes
            // round the vertex after all.  The whole circle about the vertex
            // goes in, its parts kept only where they bound the region.
            if (reflex && !lines) {
                DPT ends[4] = {p.e, q.s, p.e, q.s};
                size_t ne = 2;
                DPT a, b, c2;
                if (offset_ends(src[k], 3 - side, d, &a, &b)) ends[ne++] = b;
                if (offset_ends(src[m], 3 - side, d, &a, &c2)) ends[ne++] = a;
                add_split_circle(raw, v, d, corner_kind, FROM_BAND, ends, ne, nullptr);
                raw.circle_at[k] = 1;
            } else if (!lines && dist(p.e, q.s) > kDegen) {
                // Turning a little into the side where an arc meets the
                // corner (under a thousandth of a radian), the two offsets
                // run together near it.  Where their circles
                // all but touch, the rounding of the path's ends moves
                // their crossings so that each may fall beyond the end of
                // one of the pieces: the first offset runs on a little past
                // where the second starts, beside it, and nothing cuts
                // them.  The boundary would break at the corner and the
                // loop through it be lost.  The first piece ends instead
                // where the second starts, its run beside the second left
                // out.  How far the second's start lies beside the first is
                // bounded by the band's margin only, not by the gap between
                // the ends: the path's arcs come from earlier offsets, their
                // ends up to a rounding off their circles, and at a turn of
                // a few millionths that puts the start a few hundredths of
                // the small gap beside the first piece.
                Pc& pp = raw.pieces[p.piece];
                const DPT along = sub(pp.b, pp.a);
                const double t = pp.kind == 1 ? dot(sub(q.s, pp.a), along) / dot(along, along) : arc_param(pp, q.s);
                const double beside = pc_distance(pp, q.s);
                double tp[2], tq[2];
                if (t > 0 && t < 1 && std::fabs(turn) <= 1e-3 && beside <= near &&
                    cross_pcs(pp, raw.pieces[q.piece], eps, tp, tq) == 0) {
                    const int from = pp.src;
                    pp = pp.kind == 1 ? line_pc(pp.a, q.s, pp.origin) : arc_pc(pp.kind, pp.a, q.s, pp.c, pp.origin);
                    pp.src = from;
                }
            }
            continue;
        }
        double at = std::fabs(turn);
        bool arc = corner_arcs && !(lines && !reflex && at < kCornerArcMinTurn);
        if (arc) {
            raw.pieces.push_back(arc_pc(corner_kind, p.e, q.s, v, FROM_CORNER));
            continue;
        }
        bool square = reversal || (reflex && (!lines || at >= kSquareTurn));
        if (square) {
            add_corner_poly(raw, {p.e, add(p.e, mul(e, d)), sub(q.s, mul(s, d)), q.s}, v);
            continue;
        }
        // Sharp: the tangent lines meet.
        double den = crs(e, s);
        if (std::fabs(den) < 1e-15) {
            raw.pieces.push_back(line_pc(p.e, q.s, FROM_CORNER));
            continue;
        }
        double t = crs(sub(q.s, p.e), s) / den;
        add_corner_poly(raw, {p.e, add(p.e, mul(e, t)), q.s}, v);
    }
    tag(n - 1);
}

// Whether the path crosses or touches itself anywhere but where one
// segment ends and the next begins.
bool path_crosses_itself(const std::vector<OFT_SRC>& src, double eps, BoxGrid& grid,
                         std::vector<std::array<double, 4>>& boxes) {
    const size_t n = src.size();
    if (n < 3) return false;
    std::vector<Pc> ps(n);
    boxes.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const OFT_SRC& g = src[k];
        ps[k] = g.kind == 1 ? line_pc(g.sp, g.ep, FROM_SEGMENT) : arc_pc(g.kind, g.sp, g.ep, g.cp, FROM_SEGMENT);
        double b[4];
        pc_box(ps[k], b);
        boxes[k] = {b[0] - eps, b[1] - eps, b[2] + eps, b[3] + eps};
    }
    const double tol = 1e3 * eps;
    bool found = false;
    grid.visit_pairs(boxes, [&](size_t i, size_t j) {
        if (found || dist(src[i].sp, src[i].ep) < kDegen || dist(src[j].sp, src[j].ep) < kDegen) return;
        double ti[2], tj[2];
        const int m = cross_pcs(ps[i], ps[j], eps, ti, tj);
        for (int q = 0; q < m && !found; ++q) {
            const DPT x = point_at(ps[i], std::clamp(ti[q], 0.0, 1.0));
            // Consecutive segments meet at their shared vertex.
            auto shared = [&](const OFT_SRC& a, const OFT_SRC& b) {
                return dist(a.ep, b.sp) <= tol && dist(x, a.ep) <= tol;
            };
            const bool next = j == (i + 1) % n || i == (j + 1) % n;
            if (next && (shared(src[i], src[j]) || shared(src[j], src[i]))) continue;
            found = true;
        }
    });
    return found;
}

// The band's edges on the path's other side (run backwards, so that the
// region lies on the side asked for of them) and the circles about every
// vertex: with them every segment's whole band (both offsets and the
// circles about its ends) cuts the pieces.  A circle is split where the
// offsets meeting at its vertex end; none is made where a whole circle
// about the vertex was made already.
void add_band_edges(const std::vector<OFT_SRC>& src, int side, double d, Raw& raw) {
    const int other = 3 - side;
    const int corner_kind = side + 1;
    const size_t n = src.size();
    std::vector<std::array<DPT, 2>> ends(n);
    std::vector<char> has(n, 0);
    for (size_t k = 0; k < n; ++k) {
        const OFT_SRC& g = src[k];
        DPT a, b;
        if (!offset_ends(g, other, d, &a, &b)) continue;
        has[k] = 1;
        ends[k] = {a, b};
        raw.pieces.push_back(g.kind == 1 ? line_pc(b, a, FROM_BAND) : arc_pc(5 - g.kind, b, a, g.cp, FROM_BAND));
        raw.pieces.back().src = static_cast<int>(k);
    }
    for (size_t k = 0; k < n; ++k) {
        const OFT_SRC& g = src[k];
        // A segment too short to count ends where it starts: the circle
        // about its start does.
        if (raw.circle_at[k] || dist(g.sp, g.ep) < kDegen) continue;
        const size_t m = (k + 1) % n;
        DPT pts[4];
        size_t np = 0;
        DPT a, b, side_ends[2];
        bool both = true;
        if (offset_ends(g, side, d, &a, &b))
            pts[np++] = side_ends[0] = b;
        else
            both = false;
        if (offset_ends(src[m], side, d, &a, &b))
            pts[np++] = side_ends[1] = a;
        else
            both = false;
        if (has[k]) pts[np++] = ends[k][1];
        if (has[m]) pts[np++] = ends[m][0];
        const size_t first = raw.pieces.size();
        // The arc between the two offsets' ends on the side is the corner's
        // (a piece of it, or a polygon holds it) where the corner turns
        // away from the side, and lies in the band where it turns toward
        // it (within rounding of the band's edge where it all but goes
        // straight on): it is left out.
        add_split_circle(raw, g.ep, d, corner_kind, FROM_BAND, pts, np, both ? side_ends : nullptr);
        for (size_t j = first; j < raw.pieces.size(); ++j) raw.pieces[j].src = static_cast<int>(k);
    }
}

bool inside_convex(const DPT* poly, size_t n, DPT q, double tol) {
    for (size_t k = 0; k < n; ++k) {
        DPT a = poly[k], b = poly[(k + 1) % n];
        double l = dist(a, b);
        if (l <= 0) continue;
        if (crs(sub(b, a), sub(q, a)) / l <= tol) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Cutting, keeping and chaining.

struct Sub {
    int piece;
    double t0, t1;
    int n0, n1;  // nodes at the ends
};

// Union of nodes closer than eps.  Each node is its own set until
// merge_close joins them.
struct Nodes {
    std::vector<DPT> at;
    std::vector<int> parent;
    // The least and greatest x of the nodes, and whether every x is finite.
    double x_lo = 1e300, x_hi = -1e300;
    bool x_finite = true;
    void clear() {
        at.clear();
        x_lo = 1e300;
        x_hi = -1e300;
        x_finite = true;
    }
    int add(DPT p) {
        at.push_back(p);
        x_lo = std::min(x_lo, p.x);
        x_hi = std::max(x_hi, p.x);
        x_finite = x_finite && std::isfinite(p.x);
        return static_cast<int>(at.size()) - 1;
    }
    int find(int k) {
        while (parent[static_cast<size_t>(k)] != k) {
            parent[static_cast<size_t>(k)] = parent[static_cast<size_t>(parent[static_cast<size_t>(k)])];
            k = parent[static_cast<size_t>(k)];
        }
        return k;
    }
    void join(int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
    }
    // Joins every pair of nodes closer than eps (apart by eps at most in x
    // and in y).  A component's root is its least number whatever the order
    // of the joins, so any search that finds the same pairs gives the same
    // roots.  order, spare, count and bucket_of are working storage.
    // The nodes merged into each, listed when first asked for: head[k] the
    // first of those merged into k, link[m] the next after m, -1 at the end.
    std::vector<int> head, link;
    bool listed = false;
    void list_merged() {
        if (listed) return;
        listed = true;
        head.assign(at.size(), -1);
        link.assign(at.size(), -1);
        for (size_t k = at.size(); k-- > 0;) {
            const int r = find(static_cast<int>(k));
            link[k] = head[static_cast<size_t>(r)];
            head[static_cast<size_t>(r)] = static_cast<int>(k);
        }
    }
    void merge_close(double eps, std::vector<std::pair<uint64_t, int>>& order, std::vector<std::pair<uint64_t, int>>& spare,
                     std::vector<int>& count, std::vector<int>& bucket_of) {
        listed = false;
        parent.resize(at.size());
        std::iota(parent.begin(), parent.end(), 0);
        if (merge_by_buckets(eps, count, bucket_of)) return;
        merge_by_order(eps, order, spare, count, bucket_of);
    }

private:
    // The nodes in buckets of x at least 2 eps wide: a pair apart by eps at
    // most in x lies in one bucket or in two next to each other.  Each node
    // is tried against the later ones of its bucket, and against those of
    // the next bucket where the least x there comes within eps of its own.
    // false, having joined nothing, where the x are not all finite or a
    // bucket holds so many nodes that trying them pair by pair would cost
    // more than ordering them.
    bool merge_by_buckets(double eps, std::vector<int>& count, std::vector<int>& bucket_of) {
        const size_t n = at.size();
        if (n < 2 || !x_finite) return false;
        const double x0 = x_lo, span = x_hi - x_lo;
        double nb_real = static_cast<double>(n);
        if (span < nb_real * 2 * eps) nb_real = std::floor(span / (2 * eps));
        if (!(nb_real >= 1)) nb_real = 1;
        const size_t nb = static_cast<size_t>(nb_real);
        double inv = span > 0 ? static_cast<double>(nb) / span : 0.0;
        if (!std::isfinite(inv)) inv = 0;
        count.assign(nb + 1, 0);
        bucket_of.resize(n);
        least.assign(nb, 1e300);
        for (size_t k = 0; k < n; ++k) {
            const double x = at[k].x;
            const size_t b = std::min(nb - 1, static_cast<size_t>((x - x0) * inv));
            bucket_of[k] = static_cast<int>(b);
            ++count[b + 1];
            least[b] = std::min(least[b], x);
        }
        for (size_t b = 0; b < nb; ++b)
            if (count[b + 1] > 48) return false;
        std::partial_sum(count.begin(), count.end(), count.begin());
        slot.resize(n);
        pts.resize(n);
        // Each bucket's nodes in the order of their numbers; count[b] ends
        // bucket b afterwards.
        for (size_t k = 0; k < n; ++k) {
            const size_t m = static_cast<size_t>(count[static_cast<size_t>(bucket_of[k])]++);
            slot[m] = static_cast<int>(k);
            pts[m] = at[k];
        }
        size_t from = 0;
        for (size_t b = 0; b < nb; ++b) {
            const size_t to = static_cast<size_t>(count[b]);
            const size_t end = b + 1 < nb ? static_cast<size_t>(count[b + 1]) : to;
            const double next_least = b + 1 < nb ? least[b + 1] : 1e300;
            for (size_t i = from; i < to; ++i) {
                const DPT p = pts[i];
                const size_t stop = next_least - p.x <= eps ? end : to;
                for (size_t j = i + 1; j < stop; ++j) {
                    const DPT q = pts[j];
                    if (std::fabs(q.x - p.x) <= eps && std::fabs(q.y - p.y) <= eps) join(slot[i], slot[j]);
                }
            }
            from = to;
        }
        return true;
    }

    // merge_close by a sweep along the nodes in order of x.
    void merge_by_order(double eps, std::vector<std::pair<uint64_t, int>>& order, std::vector<std::pair<uint64_t, int>>& spare,
                     std::vector<int>& count, std::vector<int>& bucket_of) {
        // By x, as keys whose order as integers is that of the numbers,
        // ties by number: the nodes go in buckets of x (a bucket's number
        // never falls as x grows), each bucket is ordered on its own, and
        // the buckets follow each other, which is the one order by key and
        // number however it is reached.
        const size_t n = at.size();
        order.resize(n);
        double x0 = 1e300, x1 = -1e300;
        bool finite = true;
        for (size_t k = 0; k < n; ++k) {
            const double x = at[k].x;
            uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            order[k] = {bits >> 63 ? ~bits : bits | (uint64_t{1} << 63), static_cast<int>(k)};
            finite = finite && std::isfinite(x);
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
        }
        if (!finite || n < 2) {
            std::sort(order.begin(), order.end());
        } else {
            const double span = x1 - x0;
            double inv = span > 0 ? static_cast<double>(n) / span : 0.0;
            if (!std::isfinite(inv)) inv = 0;
            auto bucket = [&](double x) { return std::min(n - 1, static_cast<size_t>((x - x0) * inv)); };
            count.assign(n + 1, 0);
            bucket_of.resize(n);
            for (size_t k = 0; k < n; ++k) {
                bucket_of[k] = static_cast<int>(bucket(at[k].x));
                ++count[static_cast<size_t>(bucket_of[k]) + 1];
            }
            std::partial_sum(count.begin(), count.end(), count.begin());
            spare.resize(n);
            // In the order of the nodes' numbers within each bucket.
            for (size_t k = 0; k < n; ++k) spare[static_cast<size_t>(count[static_cast<size_t>(bucket_of[k])]++)] = order[k];
            order.swap(spare);
            // count[b] now ends bucket b, where bucket b + 1 starts.
            size_t from = 0;
            for (size_t b = 0; b < n; ++b) {
                const size_t to = static_cast<size_t>(count[b]);
                if (to - from > 32) {
                    std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to));
                } else {
                    // Insertion by key, which keeps equal keys in the order
                    // of their numbers.
                    for (size_t i = from + 1; i < to; ++i) {
                        const auto e = order[i];
                        size_t j = i;
                        for (; j > from && order[j - 1].first > e.first; --j) order[j] = order[j - 1];
                        order[j] = e;
                    }
                }
                from = to;
            }
        }
        for (size_t i = 0; i < order.size(); ++i) {
            DPT p = at[static_cast<size_t>(order[i].second)];
            for (size_t j = i + 1; j < order.size(); ++j) {
                DPT q = at[static_cast<size_t>(order[j].second)];
                if (q.x - p.x > eps) break;
                if (std::fabs(q.y - p.y) <= eps) join(order[i].second, order[j].second);
            }
        }
    }

    // Working storage of merge_by_buckets.
    std::vector<int> slot;
    std::vector<DPT> pts;
    std::vector<double> least;
};

// Appends one closed loop of sub-pieces to out, merging pieces too short to
// emit into their neighbours.
// A loop's element on its way out.
struct El {
    int kind;
    DPT a, b, c;
};

// How far point q lies off piece p's line or circle.
double off_piece(const Pc& p, DPT q) {
    if (p.kind != 1) return std::fabs(dist(q, p.c) - p.r);
    const DPT u = sub(p.b, p.a);
    const double l = len(u);
    return l > 0 ? std::fabs(crs(u, sub(q, p.a))) / l : dist(q, p.a);
}

// Where the loop passes from piece p to piece q at node n.  The node's own
// point, unless it lies off either piece by more than tol and another of
// the points merged into the node lies nearer both: where three pieces
// cross within the merge distance, the point kept for the node may be the
// crossing of two others, off the circle of the piece leaving it, and an
// arc recentred through it would come that much nearer its wall.
DPT junction(const Pc& p, const Pc& q, int n, Nodes& nodes, double tol) {
    DPT at = nodes.at[static_cast<size_t>(n)];
    double worst = std::max(off_piece(p, at), off_piece(q, at));
    if (worst <= tol) return at;
    nodes.list_merged();
    for (int m = nodes.head[static_cast<size_t>(n)]; m >= 0; m = nodes.link[static_cast<size_t>(m)]) {
        const DPT c = nodes.at[static_cast<size_t>(m)];
        const double w = std::max(off_piece(p, c), off_piece(q, c));
        if (w < worst) {
            worst = w;
            at = c;
        }
    }
    return at;
}

// els and ends are working storage; tol is how far a junction may lie off
// the pieces meeting there before another point merged into its node is
// sought.  A part no longer than piece_min is merged into the one before
// it, whose end moves to the part's end.
void emit_loop(const std::vector<Pc>& pcs, const std::vector<Sub>& subs, const std::vector<int>& loop, Nodes& nodes,
               double tol, double piece_min, std::vector<El>& els, std::vector<DPT>& ends, EHEAD* out) {
    els.clear();
    // The junctions: ends[k] where loop[k] starts, ends[k + 1] where it ends.
    const size_t n = loop.size();
    ends.resize(n + 1);
    for (size_t k = 0; k < n; ++k) {
        const Sub& s = subs[static_cast<size_t>(loop[k])];
        const Sub& before = subs[static_cast<size_t>(loop[(k + n - 1) % n])];
        ends[k] = junction(pcs[static_cast<size_t>(before.piece)], pcs[static_cast<size_t>(s.piece)], nodes.find(s.n0), nodes, tol);
    }
    ends[n] = ends[0];
    for (size_t k = 0; k < n; ++k) {
        const Sub& s = subs[static_cast<size_t>(loop[k])];
        const Pc& p = pcs[static_cast<size_t>(s.piece)];
        DPT a = ends[k];
        DPT b = ends[k + 1];
        El e{p.kind, a, b, p.c};
        if (dist(a, b) <= piece_min) {
            if (!els.empty())
                els.back().b = b;
            else
                els.push_back(El{1, a, b, {}});
            continue;
        }
        // A line going straight on from the line before extends it.
        if (e.kind == 1 && !els.empty() && els.back().kind == 1) {
            El& l = els.back();
            DPT u = sub(l.b, l.a), v = sub(b, a);
            if (dot(u, v) > 0 && std::fabs(crs(u, v)) <= 1e-12 * len(u) * len(v)) {
                l.b = b;
                continue;
            }
        }
        els.push_back(e);
    }
    if (els.size() > 1 && dist(els.front().a, els.front().b) <= piece_min) {
        els.back().b = els[1].a;
        els.erase(els.begin());
    }
    if (els.empty()) return;
    double total = 0;
    for (const El& e : els) total += dist(e.a, e.b);
    if (total <= 4 * kPieceMin) return;
    for (const El& e : els) {
        if (e.kind == 1) {
            new_line(out, e.a, e.b);
        } else {
            DPT c = e.c;
            // An arc whose end was moved keeps its sweep: recentre it.
            if (std::fabs(dist(e.a, c) - dist(e.b, c)) > 1e-9 * std::max(1.0, dist(e.a, c))) {
                double sweep = arc_sweep(e.kind, e.a, e.b, c);
                DPT c2;
                if (sweep > 0 && arc_center_by_sweep(e.a, e.b, e.kind == 3 ? sweep : -sweep, &c2)) c = c2;
            }
            new_arc(out, e.kind, e.a, e.b, c);
        }
    }
}

// A piece's end or crossing: the node there and its parameter along the
// piece.
struct Cut {
    int piece;
    bool on;  // the node's point is the piece's own point at t
    double t;
    int node;
};

// A point inside the part of piece p between its cuts c0 and c1, to tell by
// whether the part is kept: the piece's point halfway along in parameter.  On
// an arc turning by less than two and a half radians between cuts whose
// nodes stand at the arc's own points, the point of the arc on the line from
// its centre through the middle of those points, which takes a square root
// where the point worked out from its angle takes a sine and a cosine: the
// two stand a rounding apart.
DPT part_middle(const Pc& p, const Cut& c0, const Cut& c1, const std::vector<DPT>& at) {
    if (p.kind != 1 && c0.on && c1.on && (c1.t - c0.t) * std::fabs(p.sw) <= 2.5) {
        const DPT m = add(sub(at[static_cast<size_t>(c0.node)], p.c), sub(at[static_cast<size_t>(c1.node)], p.c));
        const double l = len(m);
        if (l > 0.5 * p.r) return add(p.c, mul(m, p.r / l));
    }
    return point_at(p, 0.5 * (c0.t + c1.t));
}

// The path searchable by place, shared by the checks and the region
// boundary; one per thread.
PathStore& path_store() {
    static thread_local PathStore store;
    return store;
}

// Working storage of the region boundary, kept between calls so that large
// paths do not fetch fresh memory for every offset; one per thread.
struct RegionStore {
    Raw raw;
    std::vector<Off> off;
    std::vector<std::array<double, 4>> boxes, pboxes;
    BoxGrid grid, pgrid;
    Nodes nodes;
    std::vector<Cut> cuts, sorted;
    std::vector<Sub> subs;
    std::vector<int> cut_at, fill, ins, outs, at_start, at_items, work, loop;
    std::vector<char> used;
    std::vector<std::pair<uint64_t, int>> order, spare;
    std::vector<int> counts, buckets;
    std::vector<El> els;
    std::vector<DPT> ends;
    std::vector<PcTol> tols;
};

RegionStore& region_store() {
    static thread_local RegionStore store;
    return store;
}

}  // namespace

// ---------------------------------------------------------------------------

void oft_region_boundary(const std::vector<OFT_SRC>& src, int side, double d, int corner_arcs, EHEAD* out) {
    if (src.empty() || !(d > 0)) return;
    RegionStore& ws = region_store();
    Raw& raw = ws.raw;
    Path path(src, d, path_store());
    raw_boundary(src, path, side, d, corner_arcs, raw, ws.off);
    std::vector<Pc>& pcs = raw.pieces;
    if (pcs.empty()) return;
    const double scale = scale_of(src, d);
    const double eps = 1e-9 * scale;
    // A part of a piece lies in the band when it comes nearer the path than
    // d by more than the rounding, and more than the path's own arcs stray
    // from their circles: a corner's arc about a vertex that lies off the
    // circle of the arc ending there comes that much nearer the arc.
    const double tol = 1e-10 * scale + 1e-9 * d + arc_ends_off(src, 10 * eps);
    // Where the path crosses itself a piece may run into a segment's band
    // from the segment's other side, where no piece crosses it, and a part
    // whose middle keeps the distance may not keep it all along: the edges
    // of the whole bands then cut the pieces too.
    if (path_crosses_itself(src, eps, ws.grid, ws.boxes)) add_band_edges(src, side, d, raw);

    // Pieces lying wholly inside the band, well clear of its edge, are no
    // part of the boundary and cut nothing that is: they go before the
    // search for crossings.
    {
        const double lim = d - 1e-6 * scale;
        size_t kept = 0;
        for (size_t k = 0; k < pcs.size(); ++k) {
            if (lim <= 0 || !in_band(path, pcs[k], lim)) {
                if (kept != k) pcs[kept] = pcs[k];
                ++kept;
            }
        }
        pcs.resize(kept);
    }
    const size_t np = pcs.size();
    if (np == 0) return;

    // Every piece's ends and crossings, as nodes with their parameters.
    Nodes& nodes = ws.nodes;
    nodes.clear();
    nodes.at.reserve(4 * np);
    std::vector<Cut>& cuts = ws.cuts;
    cuts.clear();
    cuts.reserve(5 * np);
    std::vector<std::array<double, 4>>& boxes = ws.boxes;
    boxes.resize(np);
    std::vector<PcTol>& tols = ws.tols;
    tols.resize(np);
    for (size_t k = 0; k < np; ++k) {
        tols[k] = pc_tol(pcs[k], eps);
        double b[4];
        pc_box(pcs[k], b);
        boxes[k] = {b[0] - eps, b[1] - eps, b[2] + eps, b[3] + eps};
        cuts.push_back(Cut{static_cast<int>(k), true, 0.0, nodes.add(pcs[k].a)});
        cuts.push_back(Cut{static_cast<int>(k), true, 1.0, nodes.add(pcs[k].b)});
    }
    // The step for each pair, taken inline into the visit (the compiler
    // would otherwise call it, and the cuts' appends, for every pair).
    ws.grid.visit_pairs(boxes, [&](size_t i, size_t j) __attribute__((always_inline)) {
        double ti[2], tj[2];
        bool clean[2];
        int m = cross_pcs(pcs[i], pcs[j], eps, ti, tj, clean, &tols[i], &tols[j]);
        for (int k = 0; k < m; ++k) {
            double a = std::clamp(ti[k], 0.0, 1.0), c = std::clamp(tj[k], 0.0, 1.0);
            int node = nodes.add(point_at(pcs[i], a));
            // The node is piece i's point at a, and piece j's point at c but
            // for rounding where the crossing is clean.
            cuts.push_back(Cut{static_cast<int>(i), true, a, node});
            cuts.push_back(Cut{static_cast<int>(j), clean[k], c, node});
        }
    });
    // The cuts of each piece together, in order along it.
    std::vector<int>& cut_at = ws.cut_at;
    std::vector<int>& fill = ws.fill;
    cut_at.assign(np + 1, 0);
    for (const Cut& c : cuts) ++cut_at[static_cast<size_t>(c.piece) + 1];
    std::partial_sum(cut_at.begin(), cut_at.end(), cut_at.begin());
    {
        std::vector<Cut>& sorted = ws.sorted;
        sorted.resize(cuts.size());
        fill.assign(cut_at.begin(), cut_at.end() - 1);
        for (const Cut& c : cuts) sorted[static_cast<size_t>(fill[static_cast<size_t>(c.piece)]++)] = c;
        cuts.swap(sorted);
    }
    for (size_t k = 0; k < np; ++k) {
        auto b = cuts.begin() + cut_at[k], e = cuts.begin() + cut_at[k + 1];
        if (e - b > 2) std::sort(b, e, [](const Cut& x, const Cut& y) { return x.t < y.t; });
    }
    nodes.merge_close(eps, ws.order, ws.spare, ws.counts, ws.buckets);

    // Sub-pieces between consecutive distinct nodes; keep those outside the
    // band.
    std::vector<std::array<double, 4>>& pboxes = ws.pboxes;
    pboxes.clear();
    pboxes.reserve(raw.poly_count());
    for (size_t k = 0; k < raw.poly_count(); ++k) {
        std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
        for (int m = raw.poly_at[k]; m < raw.poly_at[k + 1]; ++m) {
            DPT q = raw.poly_pts[static_cast<size_t>(m)];
            b[0] = std::min(b[0], q.x);
            b[1] = std::min(b[1], q.y);
            b[2] = std::max(b[2], q.x);
            b[3] = std::max(b[3], q.y);
        }
        pboxes.push_back(b);
    }
    BoxGrid& pgrid = ws.pgrid;
    pgrid.build(pboxes);
    // Whether the band lies inside the path, worked out at the first
    // circle's part that asks.
    int inward = -1;
    auto inward_src = [&] {
        if (inward >= 0) return inward != 0;
        // The area with the arcs' sweeps worked out without atan2 settles
        // the sign where it lies clear of zero by more than those sweeps'
        // errors (an arc's part of the area moves by at most r^2 times its
        // sweep's error) and the rounding of both sums; the area with
        // arc_sweep's sweeps elsewhere.
        double rough = 0, slack = 0, off = 0;
        bool rough_ok = true;
        for (const OFT_SRC& g : src) {
            const double line = 0.5 * crs(g.sp, g.ep);
            rough += line;
            slack += std::fabs(line);
            if (g.kind != 1) {
                double r = dist(g.sp, g.cp), s;
                if (!oft_approx_sweep(g.kind, g.sp, g.ep, g.cp, &s)) {
                    rough_ok = false;
                    break;
                }
                if (s == 0) s = k2Pi;
                s = g.kind == 3 ? s : -s;
                const double part = 0.5 * r * r * (s - std::sin(s));
                rough += part;
                slack += std::fabs(part);
                off += 2 * oft_approx_sweep_err * r * r;
            }
        }
        if (rough_ok && std::fabs(rough) > off + 1e-9 * slack) {
            inward = (rough > 0) == (side == 1);
            return inward != 0;
        }
        double a = 0;
        for (const OFT_SRC& g : src) {
            a += 0.5 * crs(g.sp, g.ep);
            if (g.kind != 1) {
                double r = dist(g.sp, g.cp), s = arc_sweep(g.kind, g.sp, g.ep, g.cp);
                if (s == 0) s = k2Pi;
                s = g.kind == 3 ? s : -s;
                a += 0.5 * r * r * (s - std::sin(s));
            }
        }
        // Side 1 is the inside of a counter-clockwise path.
        inward = (a > 0) == (side == 1);
        return inward != 0;
    };
    std::vector<Sub>& subs = ws.subs;
    subs.clear();
    subs.reserve(np);
    // The segment that held the last part in the band: the next part
    // most often lies as close to it.
    int hint = -1;
    for (size_t m = 0; m + 1 < cuts.size(); ++m) {
        const Cut& c0 = cuts[m];
        const Cut& c1 = cuts[m + 1];
        if (c0.piece != c1.piece) continue;
        int n0 = nodes.find(c0.node), n1 = nodes.find(c1.node);
        if (n0 == n1) continue;
        const Pc& pc = pcs[static_cast<size_t>(c0.piece)];
        DPT q = part_middle(pc, c0, c1, nodes.at);
        if (path.closer_than(q, d - tol, pc.src, &hint)) continue;
        bool in_poly = false;
        pgrid.visit(q.x, q.y, q.x, q.y, [&](int pi) {
            size_t k = static_cast<size_t>(pi);
            in_poly = inside_convex(&raw.poly_pts[static_cast<size_t>(raw.poly_at[k])],
                                    static_cast<size_t>(raw.poly_at[k + 1] - raw.poly_at[k]), q, tol);
            return in_poly;
        });
        if (in_poly) continue;
        if (pc.origin == FROM_CIRCLE && path.inside(q) != inward_src()) continue;
        // An edge of the whole band bounds the region where the path winds
        // round the points beyond it (inward) or does not (outward).
        if (pc.origin == FROM_BAND && (path.winding(q) != 0) != inward_src()) continue;
        subs.push_back(Sub{c0.piece, c0.t, c1.t, n0, n1});
    }

    // A part kept by rounding (a sliver at a crossing, within the
    // tolerance of the band) leads nowhere: parts that nothing continues, or
    // that continue nothing, go, until every node is passed through.
    const size_t nn = nodes.at.size();
    std::vector<int>& ins = ws.ins;
    std::vector<int>& outs = ws.outs;
    ins.assign(nn, 0);
    outs.assign(nn, 0);
    for (const Sub& sb : subs) {
        ++outs[static_cast<size_t>(sb.n0)];
        ++ins[static_cast<size_t>(sb.n1)];
    }
    std::vector<char>& used = ws.used;
    used.assign(subs.size(), 0);
    // The parts at each node (both ends), and later the parts leaving it.
    std::vector<int>& at_start = ws.at_start;
    std::vector<int>& at_items = ws.at_items;
    at_start.assign(nn + 1, 0);
    at_items.resize(2 * subs.size());
    for (const Sub& sb : subs) {
        ++at_start[static_cast<size_t>(sb.n0) + 1];
        ++at_start[static_cast<size_t>(sb.n1) + 1];
    }
    std::partial_sum(at_start.begin(), at_start.end(), at_start.begin());
    {
        fill.assign(at_start.begin(), at_start.end() - 1);
        for (size_t k = 0; k < subs.size(); ++k) {
            at_items[static_cast<size_t>(fill[static_cast<size_t>(subs[k].n0)]++)] = static_cast<int>(k);
            at_items[static_cast<size_t>(fill[static_cast<size_t>(subs[k].n1)]++)] = static_cast<int>(k);
        }
    }
    std::vector<int>& work = ws.work;
    work.resize(subs.size());
    std::iota(work.begin(), work.end(), 0);
    while (!work.empty()) {
        size_t k = static_cast<size_t>(work.back());
        work.pop_back();
        const Sub& sb = subs[k];
        if (used[k] || (outs[static_cast<size_t>(sb.n1)] > 0 && ins[static_cast<size_t>(sb.n0)] > 0)) continue;
        used[k] = 1;
        --outs[static_cast<size_t>(sb.n0)];
        --ins[static_cast<size_t>(sb.n1)];
        for (int node : {sb.n0, sb.n1})
            for (int m = at_start[static_cast<size_t>(node)]; m < at_start[static_cast<size_t>(node) + 1]; ++m) {
                int other = at_items[static_cast<size_t>(m)];
                if (!used[static_cast<size_t>(other)]) work.push_back(other);
            }
    }
    // Chains: from each node, the kept parts leaving it.
    std::fill(at_start.begin(), at_start.end(), 0);
    for (size_t k = 0; k < subs.size(); ++k)
        if (!used[k]) ++at_start[static_cast<size_t>(subs[k].n0) + 1];
    std::partial_sum(at_start.begin(), at_start.end(), at_start.begin());
    {
        fill.assign(at_start.begin(), at_start.end() - 1);
        for (size_t k = 0; k < subs.size(); ++k)
            if (!used[k]) at_items[static_cast<size_t>(fill[static_cast<size_t>(subs[k].n0)]++)] = static_cast<int>(k);
    }
    std::vector<int>& loop = ws.loop;
    // A walk that runs into a node it cannot leave gives its parts back but
    // the first, and the parts given back are walked again in a second
    // round: a tangle of parts a rounding long at a vertex can lead a walk
    // off the loop it began on.
    for (int round = 0; round < 2; ++round) {
        bool gave_back = false;
        for (size_t s0 = 0; s0 < subs.size(); ++s0) {
            if (used[s0]) continue;
            loop.assign(1, static_cast<int>(s0));
            used[s0] = 1;
            const int home = subs[s0].n0;
            bool closed = false;
            for (;;) {
                const Sub& last = subs[static_cast<size_t>(loop.back())];
                if (last.n1 == home) {
                    closed = true;
                    break;
                }
                // Of several parts leaving the node, one that closes the
                // loop, else the one turning least away from the way in.
                const int from = at_start[static_cast<size_t>(last.n1)], to = at_start[static_cast<size_t>(last.n1) + 1];
                int best = -1;
                if (to - from == 1) {
                    if (!used[static_cast<size_t>(at_items[static_cast<size_t>(from)])]) best = at_items[static_cast<size_t>(from)];
                } else if (to > from) {
                    DPT din = dir_at(pcs[static_cast<size_t>(last.piece)], last.t1);
                    double best_turn = 1e300;
                    for (int m = from; m < to; ++m) {
                        int cand = at_items[static_cast<size_t>(m)];
                        if (used[static_cast<size_t>(cand)]) continue;
                        const Sub& cs = subs[static_cast<size_t>(cand)];
                        if (cs.n1 == home) {
                            best = cand;
                            break;
                        }
                        DPT dout = dir_at(pcs[static_cast<size_t>(cs.piece)], cs.t0);
                        double turn = std::fabs(std::atan2(crs(din, dout), dot(din, dout)));
                        if (turn < best_turn) {
                            best_turn = turn;
                            best = cand;
                        }
                    }
                }
                if (best < 0) break;
                used[static_cast<size_t>(best)] = 1;
                loop.push_back(best);
            }
            if (closed) {
                // A corner's arc about a vertex is d times its turn long:
                // merged into the line before it, that line would run past
                // the vertex nearer than d.  Only the parts no longer than a
                // hundredth of d are merged, which bend the line before by
                // no more than their length.
                emit_loop(pcs, subs, loop, nodes, 1e-2 * eps, std::min(kPieceMin, 1e-2 * d), ws.els, ws.ends, out);
            } else if (loop.size() > 1) {
                for (size_t k = 1; k < loop.size(); ++k) used[static_cast<size_t>(loop[k])] = 0;
                gave_back = true;
            }
        }
        if (!gave_back) break;
    }
}

namespace {

// The pieces of a result, into pcs (kept between calls, so that checking
// many offsets does not fetch memory every time); false when the result
// holds something else.
bool result_pieces(const EHEAD& result, std::vector<Pc>& pcs) {
    pcs.clear();
    pcs.reserve(static_cast<size_t>(std::max(result.no, 0)));
    const ENODE* e = result.first;
    for (int i = 0; e && i < result.no; ++i, e = e->next) {
        const SNODE* s = as_seg(e);
        if (e->type == ET_LINE)
            pcs.push_back(line_pc(s->sp, s->ep, FROM_SEGMENT));
        else if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW)
            pcs.push_back(arc_pc(e->type, s->sp, s->ep, s->cp, FROM_SEGMENT));
        else
            return false;
    }
    return true;
}

struct CheckStore {
    std::vector<Pc> pcs;
    std::vector<std::array<double, 4>> boxes;
    BoxGrid grid;
    std::vector<double> cuts;  // where a run is cut, along it (run_in_band)
};

CheckStore& check_store() {
    static thread_local CheckStore store;
    return store;
}

// Quadrant of a direction: [0, 90), [90, 180], (180, 270], (270, 360)
// degrees, so that every direction but the null one has exactly one.
int quadrant(DPT v) {
    if (v.y >= 0) return v.x > 0 ? 0 : 1;
    return v.x <= 0 ? 2 : 3;
}

// Whether the closed chain of the lines and arcs of list, seen from c,
// closes and turns steadily one way round c, once: every piece (and every
// gap between one piece's end and the next one's start, at most gap long)
// moves strictly one way about c, and the quadrant boundaries passed add up
// to one turn.  Such a chain is the graph of a distance over the angle
// about c, and no two of its pieces cross or meet except consecutive ones
// at their shared end.  Reads the list's elements in place.
// pcs, when given, holds the list's elements as pieces (result_pieces').
bool turns_once_about(const EHEAD& list, DPT c, double gap, const std::vector<Pc>* pcs = nullptr) {
    int dir = 0;    // +1 counter-clockwise, -1 clockwise about c
    long steps = 0;  // quadrant boundaries passed
    // One move from a to b about c by less than half a turn, the way dir
    // says; false when it stands still or goes the other way.
    auto move = [&](DPT a, DPT b) {
        DPT u = sub(a, c), v = sub(b, c);
        double x = crs(u, v);
        if (x * x <= 1e-24 * dot(u, u) * dot(v, v)) return false;
        int s = x > 0 ? 1 : -1;
        if (dir == 0) dir = s;
        if (s != dir) return false;
        int qa = quadrant(u), qb = quadrant(v);
        steps += ((dir > 0 ? qb - qa : qa - qb) + 4) % 4;
        return true;
    };
    const ENODE* e = list.first;
    if (!e) return false;
    const DPT first = as_seg(e)->sp;
    for (int i = 0; i < list.no; ++i, e = e->next) {
        if (!e) return false;
        const SNODE* sn = as_seg(e);
        if (e->type == ET_LINE) {
            if (!move(sn->sp, sn->ep)) return false;
        } else if (e->type != ET_ARC_CW && e->type != ET_ARC_CCW) {
            return false;
        } else {
            const Pc p = pcs ? (*pcs)[static_cast<size_t>(i)] : arc_pc(e->type, sn->sp, sn->ep, sn->cp, FROM_SEGMENT);
            // An arc moves one way about c when the rate of its angle about
            // c keeps its sign: that rate goes with (centre - c) . u + r for
            // the radial direction u along the arc.
            DPT v = sub(p.c, c);
            double lv = len(v);
            double lo, hi;
            if (lv <= 0) {
                lo = hi = 0;
            } else {
                auto along = [&](DPT q) { double t = arc_param(p, q); return t > 0 && t < 1; };
                double ea = dot(v, unit(sub(p.a, p.c))), eb = dot(v, unit(sub(p.b, p.c)));
                lo = std::min(ea, eb);
                hi = std::max(ea, eb);
                DPT w = mul(v, p.r / lv);
                if (along(sub(p.c, w))) lo = -lv;
                if (along(add(p.c, w))) hi = lv;
            }
            const double margin = 1e-9 * p.r;
            if (!(lo + p.r > margin) && !(hi + p.r < -margin)) return false;
            // In parts of at most an eighth of a turn; a part that moves half
            // a turn or more about c (c close inside the arc) fails the test
            // of the move and with it the whole test.
            int m = std::max(1, static_cast<int>(std::ceil(std::fabs(p.sw) / (0.25 * kPi))));
            DPT q0 = p.a;
            for (int j = 1; j <= m; ++j) {
                DPT q1 = j == m ? p.b : point_at(p, static_cast<double>(j) / m);
                if (!move(q0, q1)) return false;
                q0 = q1;
            }
        }
        DPT next = i + 1 < list.no && e->next ? as_seg(e->next)->sp : first;
        if (next.x != sn->ep.x || next.y != sn->ep.y) {
            if (dist(next, sn->ep) > gap || !move(sn->ep, next)) return false;
        }
    }
    return steps == 4;
}

// Each piece ends where the next one starts.
bool chain_closes(const std::vector<Pc>& pcs, double scale) {
    const size_t np = pcs.size();
    for (size_t k = 0; k < np; ++k)
        if (dist(pcs[k].b, pcs[(k + 1) % np].a) > 1e-6 * scale) return false;
    return true;
}

// The chain of pieces closes, and no two pieces meet except consecutive
// ones at their shared end.  Leaves the pieces' grid in the store.
bool simple_closed_chain(CheckStore& st, double scale) {
    std::vector<Pc>& pcs = st.pcs;
    const size_t np = pcs.size();
    const double eps = 1e-9 * scale;
    if (!chain_closes(pcs, scale)) return false;
    st.boxes.resize(np);
    for (size_t k = 0; k < np; ++k) {
        double b[4];
        pc_box(pcs[k], b);
        st.boxes[k] = {b[0] - eps, b[1] - eps, b[2] + eps, b[3] + eps};
    }
    st.grid.build(st.boxes);
    for (size_t i = 0; i < np; ++i) {
        const auto& b = st.boxes[i];
        bool bad = false;
        st.grid.visit(b[0], b[1], b[2], b[3], [&](int jj) {
            size_t j = static_cast<size_t>(jj);
            if (bad || j <= i) return;
            bool neighbours = j == i + 1 || (i == 0 && j == np - 1);
            // Two lines that follow each other meet only at their shared end,
            // unless they double back along each other.
            if (neighbours && pcs[i].kind == 1 && pcs[j].kind == 1 &&
                dot(sub(pcs[i].b, pcs[i].a), sub(pcs[j].b, pcs[j].a)) > 0)
                return;
            double ti[2], tj[2];
            int m = cross_pcs(pcs[i], pcs[j], eps, ti, tj);
            if (m == 0) return;
            const double li = pc_length(pcs[i]), lj = pc_length(pcs[j]);
            for (int k = 0; k < m && !bad; ++k) {
                bool i_end = ti[k] * li <= 1e3 * eps || (1 - ti[k]) * li <= 1e3 * eps;
                bool j_end = tj[k] * lj <= 1e3 * eps || (1 - tj[k]) * lj <= 1e3 * eps;
                if (neighbours && i_end && j_end) continue;
                bad = true;
            }
        });
        if (bad) return false;
    }
    return true;
}

// No piece comes closer than lim to a segment of the path.  A segment that
// a bound from below puts at least clear (a little more than lim, by far
// more than the rounding of the distance) from the piece is passed over
// without measuring.
bool pieces_keep_distance(Path& path, const std::vector<Pc>& pcs, double lim, double clear) {
    for (const Pc& p : pcs) {
        double b[4];
        pc_box(p, b);
        if (path.any_near_box(b, lim, [&](size_t k) {
                return !path.clearly_apart(p, b, k, clear) && pc_seg_distance(p, path.segment(k), path.piece(k)) < lim;
            }))
            return false;
    }
    return true;
}

// The sum and number of the result's segment starts, for its middle;
// false when it holds anything but lines and arcs.
bool sum_of_starts(const EHEAD& result, DPT* sum, int* count) {
    for (const ENODE* e = result.first; e && *count < result.no; e = e->next, ++*count) {
        if (e->type != ET_LINE && e->type != ET_ARC_CW && e->type != ET_ARC_CCW) return false;
        *sum = add(*sum, as_seg(e)->sp);
    }
    return true;
}

// Whether a run the walk gave up lies in the band: closer than d + tol to a
// segment of the path other than its own (it lies d from its own).  Whether
// a point of the run lies closer than d to a segment changes only where the
// run crosses an edge of that segment's band: its offsets either side
// (whole circles for an arc) or the circles of radius d about its ends.
// The run is cut at every such crossing, and the middle of each part tells
// for the whole part.  Parts outside the band no longer than kPieceMin in
// all are let pass: slivers where the walk's crossing and the band's edge
// stand a rounding apart, and lenses too small for the region's boundary
// to keep.  So a lens of the region the run bounds is found however short
// it is past that, where points taken along the run a given step apart
// may pass it by.
bool run_in_band(Path& path, const OFT_RUN& run, double d, double tol, double eps, std::vector<double>& cuts) {
    if (dist(run.a, run.b) <= kPieceMin) return true;
    const Pc rp = run.kind == 1 ? line_pc(run.a, run.b, FROM_SEGMENT) : arc_pc(run.kind, run.a, run.b, run.c, FROM_SEGMENT);
    const PcTol rt = pc_tol(rp, eps);
    cuts.assign({0.0, 1.0});
    auto cut_by = [&](const Pc& q) {
        double tp[2], tq[2];
        const int m = cross_pcs(rp, q, eps, tp, tq, nullptr, &rt);
        for (int i = 0; i < m; ++i)
            if (tp[i] > 0 && tp[i] < 1) cuts.push_back(tp[i]);
    };
    auto circle = [](DPT c, double r) { return arc_pc(3, DPT{c.x + r, c.y}, DPT{c.x + r, c.y}, c, FROM_CIRCLE); };
    double b[4];
    pc_box(rp, b);
    const size_t own = static_cast<size_t>(run.seg);
    path.any_near_box(b, d + eps, [&](size_t k) {
        const OFT_SRC& s = path.segment(k);
        cut_by(circle(s.sp, d));
        cut_by(circle(s.ep, d));
        if (k == own) return false;
        if (s.kind == 1) {
            if (!(dist(s.sp, s.ep) > kDegen)) return false;
            const DPT u = unit(sub(s.ep, s.sp));
            for (int side : {1, 2}) {
                const DPT n = mul(side_normal(u, side), d);
                cut_by(line_pc(add(s.sp, n), add(s.ep, n), FROM_BAND));
            }
        } else {
            const double r = dist(s.sp, s.cp);
            cut_by(circle(s.cp, r + d));
            if (r - d > kDegen) cut_by(circle(s.cp, r - d));
        }
        return false;
    });
    std::sort(cuts.begin(), cuts.end());
    const double length = pc_length(rp);
    double outside = 0;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (cuts[i + 1] <= cuts[i]) continue;
        const DPT q = point_at(rp, 0.5 * (cuts[i] + cuts[i + 1]));
        const double qb[4] = {q.x, q.y, q.x, q.y};
        const bool near =
            path.any_near_box(qb, d + tol, [&](size_t k) { return k != own && path.distance(k, q) < d + tol; });
        if (!near) outside += (cuts[i + 1] - cuts[i]) * length;
        if (outside > kPieceMin) return false;
    }
    return true;
}

}  // namespace

bool oft_result_simple(const std::vector<OFT_SRC>& src, double d, const EHEAD& result) {
    if (result.no <= 0) return true;
    const double scale = scale_of(src, d);
    // Most offsets of round shapes turn steadily about their middle: that
    // settles it without a search for crossings.
    DPT mid{0, 0};
    int count = 0;
    if (!sum_of_starts(result, &mid, &count)) return false;
    if (count > 0 && turns_once_about(result, mul(mid, 1.0 / count), 1e-6 * scale)) return true;
    CheckStore& st = check_store();
    if (!result_pieces(result, st.pcs)) return false;
    return st.pcs.empty() || simple_closed_chain(st, scale);
}

bool oft_result_clean(const std::vector<OFT_SRC>& src, double d, const EHEAD& result) {
    if (result.no <= 0) return true;
    const double scale = scale_of(src, d);
    DPT mid{0, 0};
    int count = 0;
    if (!sum_of_starts(result, &mid, &count)) return false;
    // The pieces serve both tests; the test of turning once takes its arcs
    // from them.
    CheckStore& st = check_store();
    if (!result_pieces(result, st.pcs)) return false;
    const bool simple = (count > 0 && st.pcs.size() == static_cast<size_t>(count) &&
                         turns_once_about(result, mul(mid, 1.0 / count), 1e-6 * scale, &st.pcs)) ||
                        st.pcs.empty() || simple_closed_chain(st, scale);
    if (!simple) return false;
    if (st.pcs.empty()) return true;
    const double tol = 1e-10 * scale + 1e-9 * d;
    Path path(src, d, path_store());
    return pieces_keep_distance(path, st.pcs, d - tol, d - 0.75 * tol);
}

bool oft_result_sound(const std::vector<OFT_SRC>& src, double d, const EHEAD& result,
                      const std::vector<DPT>& inside_band, const std::vector<OFT_RUN>& runs_in_band) {
    CheckStore& st = check_store();
    if (!result_pieces(result, st.pcs)) return false;
    const std::vector<Pc>& pcs = st.pcs;
    if (pcs.empty()) return true;
    const double scale = scale_of(src, d);
    const double tol = 1e-10 * scale + 1e-9 * d;
    if (!simple_closed_chain(st, scale)) return false;
    // No piece comes closer than d to the path anywhere along it, and the
    // pieces given up lie in the band.
    Path path(src, d, path_store());
    if (!pieces_keep_distance(path, pcs, d - tol, d - 0.75 * tol)) return false;
    for (DPT q : inside_band)
        if (!path.closer_than(q, d - tol)) return false;
    std::vector<double>& cuts = st.cuts;
    for (const OFT_RUN& run : runs_in_band)
        if (!run_in_band(path, run, d, tol, 1e-9 * scale, cuts)) return false;
    return true;
}
