// The sites of a region's medial axis and the searches on them: the
// segments of the prepared chains and the points of their concave corners,
// a box index over the segments, the blocking test, the circles touching
// three sites and the points where the bisector of two sites reaches a
// radius.
#pragma once

#include <cstdint>
#include <vector>

#include "core/entity.h"
#include "core/hitprim.h"
#include "toolpath/vcarve.h"

namespace vc {

struct Seg {
    DPT a, b;   // start and end
    DPT u, n;   // unit direction and left normal (towards the material)
    double len;
    int loop;
    int first;  // first segment of the loop
    int count;  // segments in the loop
};

// State word of a segment: the class of its start corner and the lift mark.
enum : uint32_t {
    ES_CLASS_MASK = 0x3,
    ES_LIFTED = 0x4,
};

// A region: every chain's segments numbered in order.  A site is a segment
// s (0 <= s < S) or the point at the start corner of segment s, numbered
// S + s (only concave corners are point sites).
struct Region {
    std::vector<Seg> seg;
    std::vector<uint32_t> state;
    double box[4] = {0, 0, 0, 0};
    double R = 0;  // maximum radius

    int S() const { return static_cast<int>(seg.size()); }
    int next(int s) const { return s + 1 < seg[s].first + seg[s].count ? s + 1 : seg[s].first; }
    int prev(int s) const { return s > seg[s].first ? s - 1 : seg[s].first + seg[s].count - 1; }
    int cls(int s) const { return static_cast<int>(state[s] & ES_CLASS_MASK); }
    bool is_point(int site) const { return site >= S(); }
    int seg_of(int site) const { return site >= S() ? site - S() : site; }
    DPT corner(int s) const { return seg[s].a; }
    HIT_PRIM prim(int site) const;
    // Distance of p to the site (a segment clamped to its ends) and the
    // nearest point.
    double dist(int site, DPT p, DPT* foot = nullptr) const;
};

// Box index over the segments of a region.
class SegIndex {
public:
    void build(const Region& rg);
    // Every segment whose box meets the box {minx, miny, maxx, maxy}.
    void in_box(const double box[4], std::vector<int>* out) const;
    // Every segment nearer to p than d (inclusive).
    void within(DPT p, double d, std::vector<int>* out) const;
    // The segment nearest to p among those nearer than limit, -1 when none;
    // segments in skip (count n) are passed over.
    int nearest_below(DPT p, double limit, const int* skip, int n, double* dist) const;

private:
    struct Node {
        double box[4];
        int left, right;   // children, -1 for a leaf
        int start, count;  // leaf range in order_
    };
    const Region* rg_ = nullptr;
    std::vector<Node> nodes_;
    std::vector<int> order_;
    int build_node(int start, int count, std::vector<double>& cx, std::vector<double>& cy);
};

// A circle (centre, radius).
struct Circ {
    DPT c;
    double r;
};

// True when the circle is a valid touch of the site: a segment touched
// from its material side with the foot on the segment, a corner point
// whose nearest boundary is the corner itself.
bool touches_site(const Region& rg, int site, DPT c, double r);
// Circles touching the three sites (validated for each), radius in
// [1e-8, R]; returns their count (room for 8 in out).
int tangent_circles(const Region& rg, int s1, int s2, int s3, Circ* out);
// Points at distance r from both sites, valid touches of both; count.
int radius_points(const Region& rg, int s1, int s2, double r, DPT* out);
// The site blocking the circle (a segment nearer to its centre than
// r - 1e-6, the sites in skip passed over), or -1 when the circle is free.
int circle_blocker(const Region& rg, const SegIndex& ix, Circ c, const int* skip, int n);

}  // namespace vc
