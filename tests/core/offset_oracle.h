// What an offset of a closed outline must be, from the geometry oracle:
// the band of points within d of the outline on the offset side, with the
// corners on the outside of a turn rounded, or sharp or squared by the rules
// of the corner joins; added to the shape outwards, taken from it inwards.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "core/entity.h"
#include "tests/core/shapes_for_tests.h"
#include "tests/support/geom_oracle.h"

// Whether the outline through the vertices is simple (no crossing, no
// vertex met twice).
inline bool oracle_outline_simple(const std::vector<shapes::Vtx>& v) {
    // The boundary is used after the pline is freed, so the pline is needed only while the
    // boundary is built.
    PNODE* p = shapes::bulged(v);
    oracle::Boundary b = oracle::boundary_of(p);
    free_enode(p);
    DPT at;
    int i, j, l1, l2;
    if (oracle::find_proper_crossing(b, &i, &j, &at, 1e-9)) return false;
    bool closed;
    return !oracle::find_vertex_crossing(oracle::loops_of(b, 1e-9, &closed), &at, &l1, &l2);
}

// The constructor rasters the expected region once from the source outline; check() then measures
// one result after another against it, so a single oracle serves each start vertex of the same
// shape, side, distance and corner setting.
class OffsetOracle {
public:
    OffsetOracle(const std::vector<shapes::Vtx>& shape, int side, double d, int arcs, int pixels)
        : side_(side), d_(d), dist_(src_of(shape)) {
        PNODE* p = shapes::bulged(shape);
        src_ = oracle::boundary_of(p);
        free_enode(p);
        // Side 1 is the left of the direction of travel, so a loop of positive area offset to side
        // 1 shrinks, as does one of negative area offset to side 2.
        inward_ = (oracle::signed_area(src_) > 0) == (side == 1);
        corner_polys(arcs);
        double b[4];
        oracle::bounds(src_, b);
        // The farthest corner point is a sharp one at a turn just under 93 degrees, d / cos(46.5
        // degrees) or about 1.453 d from its vertex, so 1.6 d + 1 leaves room for it.
        grid_ = oracle::Grid::covering(b[0], b[1], b[2], b[3], 1.6 * d + 1, pixels);
        oracle::Region in_src = oracle::even_odd(src_, grid_);
        const size_t npx = static_cast<size_t>(grid_.w) * grid_.h;
        std::vector<double> margin(npx);
        std::vector<uint8_t> in_band(npx);
        for (int j = 0; j < grid_.h; ++j)
            for (int i = 0; i < grid_.w; ++i) {
                size_t k = static_cast<size_t>(j) * grid_.w + i;
                double dq = dist_(grid_.centre(i, j), d + 1 + 4 * grid_.cell);
                // How far the pixel's centre is, at least, from the edge of the band: moving a
                // point by m changes its distance to the outline by no more than m.
                margin[k] = std::fabs(dq - d);
                in_band[k] = dq < d;
            }
        // The corner polygons, over the pixels of their boxes.
        for (const Poly& pg : polys_) {
            double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
            for (DPT q : pg.pts) {
                x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
            }
            // The box is widened by two pixels because centres just outside the polygon, within
            // the 1.5 cells of doubt used below, must have their margin lowered too.
            int i0 = std::max(0, static_cast<int>((x0 - grid_.x0) / grid_.cell) - 2);
            int i1 = std::min(grid_.w - 1, static_cast<int>((x1 - grid_.x0) / grid_.cell) + 2);
            int j0 = std::max(0, static_cast<int>((y0 - grid_.y0) / grid_.cell) - 2);
            int j1 = std::min(grid_.h - 1, static_cast<int>((y1 - grid_.y0) / grid_.cell) + 2);
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) {
                    size_t k = static_cast<size_t>(j) * grid_.w + i;
                    double m;
                    if (inside_poly(pg, grid_.centre(i, j), &m)) in_band[k] = 1;
                    // Edges of the polygon that run inside the band lower the margin as well; that
                    // only leaves some pixels unjudged, never judged wrongly.
                    margin[k] = std::min(margin[k], m);
                }
        }
        expect_.assign(npx, 0);
        sure_.assign(npx, 0);
        const double band = 1.5 * grid_.cell;
        for (size_t k = 0; k < npx; ++k) {
            bool in = in_src.in[k] != 0;
            // The band has no side, as the distance is unsigned; joining it to the inside, or
            // taking it from the inside, leaves a change on the offset side only.
            bool e = inward_ ? in && !in_band[k] : in || in_band[k];
            expect_[k] = e;
            sure_[k] = margin[k] > band;
            if (e && sure_[k]) ++sure_inside_;
        }
    }

    // No point lies surely inside the offset region: the offset vanishes.
    bool vanishes() const { return sure_inside_ == 0; }

    // The result of one offset against the oracle.
    ::testing::AssertionResult check(const EHEAD& out) const {
        oracle::Boundary r = oracle::boundary_of(out);
        if (sure_inside_ == 0 && !r.empty())
            return ::testing::AssertionFailure() << "the offset vanishes but " << r.size() << " pieces came back";
        // Never closer than d.
        double step = std::min(0.2, d_ / 8);
        // The result is sampled at most 0.2 apart, or d / 8 when d is under 1.6. An empty result
        // has no points and passes this test.
        double m = r.empty() ? 1e300 : dist_.min_over(oracle::densify(r, step));
        if (m < d_ - 1e-6) return ::testing::AssertionFailure() << "a point of the result lies " << m << " from the outline";
        // Arcs turn as their sources: an offset arc about a source arc's
        // centre with its direction, or a corner arc of radius d about a
        // vertex turning with the offset side.
        for (const oracle::Piece& p : r) {
            if (p.kind != 2 && p.kind != 3) continue;
            bool ok = false;
            for (const oracle::Piece& s : src_) {
                if ((s.kind == 2 || s.kind == 3) && s.kind == p.kind && near(s.c, p.c)) ok = true;
                // A left offset goes round right turns, so its corner arcs are clockwise, kind 2;
                // on side 2 they are kind 3. Testing the start of each piece is enough, since in a
                // closed outline each vertex starts one.
                if (p.kind == side_ + 1 && near(s.a, p.c) && std::fabs(std::hypot(p.a.x - p.c.x, p.a.y - p.c.y) - d_) < 1e-6)
                    ok = true;
            }
            if (!ok)
                return ::testing::AssertionFailure() << "an arc about (" << p.c.x << ", " << p.c.y << ") of kind " << p.kind
                                                     << " turns as no source arc or corner does";
        }
        // Closed loops bounding the offset region.
        bool closed = true;
        oracle::loops_of(r, 1e-6, &closed);
        if (!closed) return ::testing::AssertionFailure() << "an open loop";
        // The same grid as the expected region, so that index k means the same pixel in both.
        oracle::Region got = oracle::even_odd(r, grid_);
        int wrong = 0;
        DPT first{};
        for (size_t k = 0; k < expect_.size(); ++k) {
            if (!sure_[k] || (got.in[k] != 0) == (expect_[k] != 0)) continue;
            if (wrong++ == 0) first = grid_.centre(static_cast<int>(k % grid_.w), static_cast<int>(k / grid_.w));
        }
        if (wrong)
            return ::testing::AssertionFailure() << wrong << " pixels differ from the offset region, the first at ("
                                                 << first.x << ", " << first.y << ")";
        return ::testing::AssertionSuccess();
    }

private:
    struct Poly {
        std::vector<DPT> pts;  // convex, counter-clockwise
    };

    static oracle::Boundary src_of(const std::vector<shapes::Vtx>& shape) {
        PNODE* p = shapes::bulged(shape);
        oracle::Boundary b = oracle::boundary_of(p);
        free_enode(p);
        return b;
    }
    static bool near(DPT a, DPT b) { return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6; }

    // Unit direction of travel at the start or end of a piece. At (1, 0) on an arc about the
    // origin, kind 3 gives (0, 1) and kind 2 gives (0, -1). A line must have length, or this
    // divides by zero.
    static DPT dir_at(const oracle::Piece& p, bool end) {
        if (p.kind == 1) {
            double l = std::hypot(p.b.x - p.a.x, p.b.y - p.a.y);
            return DPT{(p.b.x - p.a.x) / l, (p.b.y - p.a.y) / l};
        }
        DPT q = end ? p.b : p.a;
        double rx = q.x - p.c.x, ry = q.y - p.c.y, l = std::hypot(rx, ry);
        return p.kind == 3 ? DPT{-ry / l, rx / l} : DPT{ry / l, -rx / l};
    }

    // The corners the joins make sharp or square: a polygon between the
    // vertex and the corner's outline.
    void corner_polys(int arcs) {
        const size_t n = src_.size();
        // An arc curving towards the offset side loses d from its radius: with radius 2 and d 3
        // nothing of its offset is left, so the corners at its ends get no polygon.
        auto collapsed = [&](const oracle::Piece& p) {
            if (p.kind == 1) return false;
            bool outer = (p.kind == 2 && side_ == 1) || (p.kind == 3 && side_ == 2);
            return !outer && std::hypot(p.a.x - p.c.x, p.a.y - p.c.y) <= d_;
        };
        for (size_t k = 0; k < n; ++k) {
            const oracle::Piece& a = src_[k];
            const oracle::Piece& b = src_[(k + 1) % n];
            if (collapsed(a) || collapsed(b)) continue;
            DPT e = dir_at(a, true), s = dir_at(b, false), v = a.b;
            // Signed turn, positive to the left: from (1, 0) to (0, 1) is +90 degrees.
            double turn = std::atan2(e.x * s.y - e.y * s.x, e.x * s.x + e.y * s.y);
            if (std::fabs(turn) <= 1.7453292519943296e-6) continue;
            // Within 0.0001 degree of a half turn the sign of the turn is only rounding, so a
            // reversal counts as an outside corner on both sides.
            bool reversal = std::fabs(turn) >= shapes::kPi - 1.7453292519943296e-6;
            bool convex = reversal || (turn > 0 && side_ == 2) || (turn < 0 && side_ == 1);
            if (!convex) continue;
            bool lines = a.kind == 1 && b.kind == 1;
            bool reflex = e.x * s.x + e.y * s.y < 0;
            double at = std::fabs(turn);
            // Rounded corners need no polygon, since the band already holds the disc of radius d
            // about the vertex. With arcs on, only two lines turning by less than 5 degrees still
            // meet sharp.
            if (arcs && !(lines && !reflex && at < 0.08726646259971647)) continue;
            auto nrm = [&](DPT u) { return side_ == 1 ? DPT{-u.y * d_, u.x * d_} : DPT{u.y * d_, -u.x * d_}; };
            DPT E{v.x + nrm(e).x, v.y + nrm(e).y}, S{v.x + nrm(s).x, v.y + nrm(s).y};
            Poly pg;
            if (reversal || (reflex && (!lines || at >= 1.6231562043547263))) {
                // Squared end: both offsets run on by d and are joined. For d 1, a reversal at the
                // origin from (1, 0) to (-1, 0) on side 1 gives the corners (0, 1), (1, 1), (1,
                // -1), (0, -1).
                pg.pts = {v, E, {E.x + d_ * e.x, E.y + d_ * e.y}, {S.x - d_ * s.x, S.y - d_ * s.y}, S};
            } else {
                double den = e.x * s.y - e.y * s.x;
                // Distance along e from E to where the two offset tangents meet. For d 1 and side
                // 1, turning from (1, 0) to (0, -1) at the origin gives E (0, 1), S (1, 0), t 1
                // and the point (1, 1). The near-straight and reversed turns, where den nears
                // zero, are ruled out above.
                double t = ((S.x - E.x) * s.y - (S.y - E.y) * s.x) / den;
                pg.pts = {v, E, {E.x + t * e.x, E.y + t * e.y}, S};
            }
            double area = 0;
            for (size_t i = 0; i < pg.pts.size(); ++i) {
                DPT p = pg.pts[i], q = pg.pts[(i + 1) % pg.pts.size()];
                area += p.x * q.y - p.y * q.x;
            }
            // inside_poly() takes the left of each edge as inside, but the points run clockwise
            // for side 1.
            if (area < 0) std::reverse(pg.pts.begin(), pg.pts.end());
            polys_.push_back(pg);
        }
    }

    // Inside a convex polygon, with the distance to its outline.
    static bool inside_poly(const Poly& pg, DPT q, double* margin) {
        bool in = true;
        double m = 1e300;
        const size_t n = pg.pts.size();
        for (size_t i = 0; i < n; ++i) {
            DPT a = pg.pts[i], b = pg.pts[(i + 1) % n];
            double l = std::hypot(b.x - a.x, b.y - a.y);
            if (l <= 0) continue;
            double side = ((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x)) / l;
            if (side < 0) in = false;
            // Clamped to the edge's ends, so that past a corner the distance is to the corner and
            // not to the edge's extended line.
            double t = std::clamp(((q.x - a.x) * (b.x - a.x) + (q.y - a.y) * (b.y - a.y)) / (l * l), 0.0, 1.0);
            m = std::min(m, std::hypot(q.x - a.x - t * (b.x - a.x), q.y - a.y - t * (b.y - a.y)));
        }
        *margin = m;
        return in;
    }

    int side_;
    double d_;
    // Declared ahead of src_ and so built first, which is why it gets its own boundary from
    // src_of().
    oracle::Distance dist_;
    oracle::Boundary src_;
    bool inward_ = false;
    std::vector<Poly> polys_;
    oracle::Grid grid_{};
    // One entry per pixel of grid_, row by row: whether the pixel belongs to the offset region,
    // and whether it is far enough from an edge to be judged.
    std::vector<uint8_t> expect_, sure_;
    int sure_inside_ = 0;
};
