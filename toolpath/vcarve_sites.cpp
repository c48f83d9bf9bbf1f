/*
 * Answers the geometric questions of a carving region: how far a point is from its boundary, and
 * which circles touch given parts of it. A site is either a boundary segment or a corner between
 * two segments, and the circle functions first compute candidate centres, then keep those that
 * touches_site accepts. SegIndex is a box tree over the segments that lets searches skip distant
 * parts. circle_blocker joins the two by asking the index whether a found circle is cut by some
 * other segment. The index keeps a pointer to its region, so the region must outlive it and an
 * altered region needs a new build.
 */
#include "toolpath/vcarve_sites.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/geom.h"
#include "core/tancentres.h"

namespace vc {

namespace {

double dot(DPT a, DPT b) { return a.x * b.x + a.y * b.y; }
DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }
DPT along(DPT p, DPT v, double t) { return DPT{p.x + t * v.x, p.y + t * v.y}; }

// Distance from p to a box (0 inside).
double box_dist(const double* b, DPT p) {
    const double dx = std::max({b[0] - p.x, 0.0, p.x - b[2]});
    const double dy = std::max({b[1] - p.y, 0.0, p.y - b[3]});
    return std::sqrt(dx * dx + dy * dy);
}

double seg_dist(const Seg& s, DPT p) {
    // The projection on the unit direction is clamped to the segment, so points beyond an end are
    // measured to that end.
    const double t = std::clamp(dot(sub(p, s.a), s.u), 0.0, s.len);
    return pt_dist(p, along(s.a, s.u, t));
}

}  // namespace

HIT_PRIM Region::prim(int site) const {
    HIT_PRIM h;
    if (is_point(site)) {
        h.type = ET_POINT;
        h.sp = corner(seg_of(site));
    } else {
        h.type = ET_LINE;
        h.sp = seg[site].a;
        h.ep = seg[site].b;
    }
    return h;
}

// Works for both kinds of site; foot, when given, receives the nearest point on the site.
double Region::dist(int site, DPT p, DPT* foot) const {
    if (is_point(site)) {
        const DPT c = corner(seg_of(site));
        if (foot) *foot = c;
        return pt_dist(p, c);
    }
    const Seg& s = seg[site];
    const double t = std::clamp(dot(sub(p, s.a), s.u), 0.0, s.len);
    const DPT f = along(s.a, s.u, t);
    if (foot) *foot = f;
    return pt_dist(p, f);
}

// --- box index -------------------------------------------------------------------

int SegIndex::build_node(int start, int count, std::vector<double>& cx, std::vector<double>& cy) {
    Node nd{};
    nd.box[0] = nd.box[1] = 1e300;
    nd.box[2] = nd.box[3] = -1e300;
    for (int i = start; i < start + count; ++i) {
        const Seg& s = rg_->seg[order_[i]];
        nd.box[0] = std::min({nd.box[0], s.a.x, s.b.x});
        nd.box[1] = std::min({nd.box[1], s.a.y, s.b.y});
        nd.box[2] = std::max({nd.box[2], s.a.x, s.b.x});
        nd.box[3] = std::max({nd.box[3], s.a.y, s.b.y});
    }
    nd.left = nd.right = -1;
    nd.start = start;
    nd.count = count;
    // The node is kept by index, not by reference, because the recursive calls push more nodes and
    // may move the vector. Being pushed before its children also puts the root at 0, where the
    // searches begin.
    const int at = static_cast<int>(nodes_.size());
    nodes_.push_back(nd);
    if (count <= 4) return at;
    const bool by_x = nd.box[2] - nd.box[0] >= nd.box[3] - nd.box[1];
    const std::vector<double>& key = by_x ? cx : cy;
    const int half = count / 2;
    std::nth_element(order_.begin() + start, order_.begin() + start + half, order_.begin() + start + count,
                     [&](int a, int b) { return key[a] < key[b]; });
    const int l = build_node(start, half, cx, cy);
    const int r = build_node(start + half, count - half, cx, cy);
    nodes_[at].left = l;
    nodes_[at].right = r;
    return at;
}

void SegIndex::build(const Region& rg) {
    rg_ = &rg;
    nodes_.clear();
    const int n = rg.S();
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0);
    if (n == 0) return;
    std::vector<double> cx(n), cy(n);
    for (int i = 0; i < n; ++i) {
        cx[i] = (rg.seg[i].a.x + rg.seg[i].b.x) / 2;
        cy[i] = (rg.seg[i].a.y + rg.seg[i].b.y) / 2;
    }
    // Only an estimate: 40 segments reserve 28 places but make 31 nodes, and the vector then
    // grows.
    nodes_.reserve(2 * n / 3 + 2);
    build_node(0, n, cx, cy);
}

// Appends to out without clearing it. Segments are compared by their own boxes, so a diagonal from
// (0, 0) to (10, 10) is reported for the box 8, 0, 9, 1 although it does not cross it.
void SegIndex::in_box(const double box[4], std::vector<int>* out) const {
    if (nodes_.empty()) return;
    // Ample for the depth: each level halves the count, and a step takes one entry off and puts at
    // most two on.
    int stack[128];
    int sp = 0;
    stack[sp++] = 0;
    while (sp > 0) {
        const Node& nd = nodes_[stack[--sp]];
        if (nd.box[0] > box[2] || nd.box[2] < box[0] || nd.box[1] > box[3] || nd.box[3] < box[1]) continue;
        if (nd.left < 0) {
            for (int i = nd.start; i < nd.start + nd.count; ++i) {
                const Seg& s = rg_->seg[order_[i]];
                if (std::max(s.a.x, s.b.x) < box[0] || std::min(s.a.x, s.b.x) > box[2] ||
                    std::max(s.a.y, s.b.y) < box[1] || std::min(s.a.y, s.b.y) > box[3])
                    continue;
                out->push_back(order_[i]);
            }
        } else {
            stack[sp++] = nd.left;
            stack[sp++] = nd.right;
        }
    }
}

// Unlike in_box this measures the true distance to each segment, and a distance of exactly d is
// included.
void SegIndex::within(DPT p, double d, std::vector<int>* out) const {
    if (nodes_.empty()) return;
    int stack[128];
    int sp = 0;
    stack[sp++] = 0;
    while (sp > 0) {
        const Node& nd = nodes_[stack[--sp]];
        if (box_dist(nd.box, p) > d) continue;
        if (nd.left < 0) {
            for (int i = nd.start; i < nd.start + nd.count; ++i)
                if (seg_dist(rg_->seg[order_[i]], p) <= d) out->push_back(order_[i]);
        } else {
            stack[sp++] = nd.left;
            stack[sp++] = nd.right;
        }
    }
}

// Finds the nearest segment strictly closer than limit, ignoring the n listed in skip. Without one
// it returns -1 and dist receives limit unchanged.
int SegIndex::nearest_below(DPT p, double limit, const int* skip, int n, double* dist) const {
    int best = -1;
    double bd = limit;
    if (!nodes_.empty()) {
        int stack[128];
        int sp = 0;
        stack[sp++] = 0;
        while (sp > 0) {
            const Node& nd = nodes_[stack[--sp]];
            // bd shrinks with each hit, so boxes that cannot hold anything closer are dropped.
            if (box_dist(nd.box, p) >= bd) continue;
            if (nd.left < 0) {
                for (int i = nd.start; i < nd.start + nd.count; ++i) {
                    const int s = order_[i];
                    if (std::find(skip, skip + n, s) != skip + n) continue;
                    const double d = seg_dist(rg_->seg[s], p);
                    if (d < bd) {
                        bd = d;
                        best = s;
                    }
                }
            } else {
                // The nearer child last, so that it is searched first.
                const bool left_first = box_dist(nodes_[nd.left].box, p) <= box_dist(nodes_[nd.right].box, p);
                stack[sp++] = left_first ? nd.right : nd.left;
                stack[sp++] = left_first ? nd.left : nd.right;
            }
        }
    }
    if (dist) *dist = bd;
    return best;
}

// --- touches and circles -----------------------------------------------------------

bool touches_site(const Region& rg, int site, DPT c, double r) {
    // The tolerance grows with the radius, as rounding errors do for larger circles.
    const double tol = 1e-7 * (1 + r);
    if (rg.is_point(site)) {
        const int so = rg.seg_of(site), si = rg.prev(so);
        const DPT p = rg.corner(so);
        const DPT v = sub(c, p);
        if (std::fabs(std::hypot(v.x, v.y) - r) > tol) return false;
        // The corner is the nearest boundary point only between the normals
        // of its two segments.
        return dot(v, rg.seg[si].u) >= -tol && dot(v, rg.seg[so].u) <= tol;
    }
    const Seg& s = rg.seg[site];
    const DPT v = sub(c, s.a);
    // The distance is signed, so a centre on the side away from the normal fails even at the right
    // distance.
    if (std::fabs(dot(v, s.n) - r) > tol) return false;
    const double f = dot(v, s.u);
    return f >= -1e-7 && f <= s.len + 1e-7;
}

namespace {

// The circle touching a segment at its end corner p (centre on the
// segment's normal there) and touching the third site t.
int touch_at_end(const Region& rg, int point, int s, int t, Circ* out) {
    const DPT p = rg.corner(rg.seg_of(point));
    const DPT n = rg.seg[s].n;
    double h;
    if (rg.is_point(t)) {
        const DPT q = rg.corner(rg.seg_of(t));
        // From |p + h n - q| = h follows h = |pq|^2 / (2 n.(q - p)). With p at the origin, n = (0,
        // 1) and q = (3, 9) that is 90 / 18 = 5. A point not in front of the normal gives no
        // circle.
        const double den = 2 * dot(n, sub(q, p));
        if (!(den > 1e-12)) return 0;
        h = pt_dist_sq(p, q) / den;
    } else {
        const Seg& g = rg.seg[t];
        // Equates the distance to g with h. A facing wall 8 away has the opposite normal, so den =
        // 2 and h = 4; equal normals leave no single solution.
        const double den = 1 - dot(g.n, n);
        if (!(std::fabs(den) > 1e-12)) return 0;
        h = dot(g.n, sub(p, g.a)) / den;
    }
    if (!(h >= 1e-8) || h > rg.R + 1e-9) return 0;
    const Circ c{along(p, n, h), h};
    // The formulas treat g as an endless line and ignore the neighbours of a corner, so the result
    // still has to pass for all three sites.
    if (!touches_site(rg, point, c.c, c.r) || !touches_site(rg, s, c.c, c.r) || !touches_site(rg, t, c.c, c.r))
        return 0;
    out[0] = c;
    return 1;
}

// True when the point site is an end corner of the segment site.
bool corner_of(const Region& rg, int point, int s) {
    if (!rg.is_point(point) || rg.is_point(s)) return false;
    const int k = rg.seg_of(point);
    // Corner k starts segment k, so a segment ends at the corner numbered by its successor.
    return k == s || k == rg.next(s);
}

}  // namespace

// A corner together with its own segment can be touched only at that corner, which fixes the
// centre on the segment's normal and calls for touch_at_end. Two or more such pairs would demand
// several normals at once, and no circle is returned. Otherwise the general solver supplies
// candidates, so out needs room for TAN_MAX_CENTRES circles.
int tangent_circles(const Region& rg, int s1, int s2, int s3, Circ* out) {
    const int s[3] = {s1, s2, s3};
    int pairs = 0, pi = -1, si = -1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != j && corner_of(rg, s[i], s[j])) {
                ++pairs;
                pi = i;
                si = j;
            }
    if (pairs > 1) return 0;
    // The three indices add up to 3, so this picks the remaining site: pi = 0 and si = 2 leave 1.
    if (pairs == 1) return touch_at_end(rg, s[pi], s[si], s[3 - pi - si], out);
    const HIT_PRIM a = rg.prim(s1), b = rg.prim(s2), c = rg.prim(s3);
    double x[TAN_MAX_CENTRES], y[TAN_MAX_CENTRES], r[TAN_MAX_CENTRES];
    const int n = circle_tangent_3(a, b, c, x, y, r);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        // Besides vanishing circles, the negated comparison discards a NaN radius.
        if (!(r[i] >= 1e-8) || r[i] > rg.R + 1e-9) continue;
        const DPT ctr{x[i], y[i]};
        if (!touches_site(rg, s1, ctr, r[i]) || !touches_site(rg, s2, ctr, r[i]) || !touches_site(rg, s3, ctr, r[i]))
            continue;
        out[k++] = Circ{ctr, r[i]};
    }
    return k;
}

// Centres of circles of the given radius touching both sites. As in tangent_circles, a corner
// paired with its own segment has its single candidate on the normal.
int radius_points(const Region& rg, int s1, int s2, double r, DPT* out) {
    if (corner_of(rg, s1, s2) || corner_of(rg, s2, s1)) {
        const int point = rg.is_point(s1) ? s1 : s2, s = rg.is_point(s1) ? s2 : s1;
        const DPT c = along(rg.corner(rg.seg_of(point)), rg.seg[s].n, r);
        if (!touches_site(rg, point, c, r) || !touches_site(rg, s, c, r)) return 0;
        out[0] = c;
        return 1;
    }
    DPT cand[TAN_MAX_CENTRES];
    const int n = intersect_entity_pair(rg.prim(s1), rg.prim(s2), r, cand);
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (touches_site(rg, s1, cand[i], r) && touches_site(rg, s2, cand[i], r)) out[k++] = cand[i];
    return k;
}

int circle_blocker(const Region& rg, const SegIndex& ix, Circ c, const int* skip, int n) {
    int segs[8];
    int m = 0;
    // The index holds segments only, so corners in skip are left out, and at most 8 segments are
    // passed on.
    for (int i = 0; i < n && m < 8; ++i)
        if (!rg.is_point(skip[i])) segs[m++] = skip[i];
    // The margin lets segments that merely touch the circle pass, including the two neighbours of
    // a skipped corner. At radius 5 a segment at 4.9999995 does not block, one at 4.999 does.
    return ix.nearest_below(c.c, c.r - 1e-6, segs, m, nullptr);
}

}  // namespace vc
