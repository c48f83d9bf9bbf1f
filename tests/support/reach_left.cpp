/*
 * Lays a raster over a pocket region and counts the points a tool disc can cover and, of those,
 * the ones the cuts miss. Discs from both kinds of centre are stamped into one shared mask, reach,
 * and the last pass compares that mask with the distance to the cuts, so all stamping has to be
 * done before it.
 */
#include "tests/support/reach_left.h"

#include <algorithm>
#include <cmath>

namespace tpcheck {

ReachLeft reach_left(const std::vector<oracle::Boundary>& loops, const oracle::Boundary& cuts, double r, double cell,
                     double clearance) {
    ReachLeft out;
    out.cell = cell;
    oracle::Boundary walls;
    for (const oracle::Boundary& l : loops) oracle::append(walls, l);
    // The negated tests also catch a NaN radius or cell; the result then has zero counts.
    if (walls.empty() || !(r > 0) || !(cell > 0)) return out;
    double box[4];
    oracle::bounds(walls, box);
    // Leaves a cell of margin on each side: a box from 0 to 10 with cell 1 starts at -1 and has 12
    // cells, ending at 11.
    const oracle::Grid g{box[0] - cell, box[1] - cell, cell, static_cast<int>(std::ceil((box[2] - box[0]) / cell)) + 2,
                         static_cast<int>(std::ceil((box[3] - box[1]) / cell)) + 2};
    const oracle::Region in = oracle::nested(loops, g, nullptr);
    const oracle::Distance to_wall(walls);
    std::vector<uint8_t> reach(in.in.size(), 0);
    const double r2 = r * r * (1 + 1e-12);
    auto stamp = [&](DPT c) {
        const int i0 = std::max(0, static_cast<int>(std::floor((c.x - r - g.x0) / cell)));
        const int i1 = std::min(g.w - 1, static_cast<int>(std::ceil((c.x + r - g.x0) / cell)));
        const int j0 = std::max(0, static_cast<int>(std::floor((c.y - r - g.y0) / cell)));
        const int j1 = std::min(g.h - 1, static_cast<int>(std::ceil((c.y + r - g.y0) / cell)));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const DPT p = g.centre(i, j);
                if ((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) <= r2)
                    reach[static_cast<size_t>(j) * g.w + i] = 1;
            }
    };
    auto inside = [&](DPT p) {
        const int i = static_cast<int>(std::floor((p.x - g.x0) / cell));
        const int j = static_cast<int>(std::floor((p.y - g.y0) / cell));
        return i >= 0 && j >= 0 && i < g.w && j < g.h && in.at(i, j);
    };
    // Centres on the raster.
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i)
            if (in.at(i, j) && to_wall(g.centre(i, j), 2 * r) >= r) stamp(g.centre(i, j));
    // Centres a tool radius off the walls, along their normals.  The cell
    // holding such a centre tells which side is the region: it lies no
    // nearer any wall than the radius, which is more than the cell.
    const double step = std::min(cell, r) / 2;
    for (const oracle::Piece& p : walls) {
        // With cell 0.5 and r 3 the step is 0.25, so a piece 2 long is sampled at 9 points, both
        // ends included.
        const int n = std::max(1, static_cast<int>(std::ceil(oracle::piece_length(p) / step)));
        for (int k = 0; k <= n; ++k) {
            const DPT q = oracle::piece_point(p, static_cast<double>(k) / n);
            DPT nrm;
            if (p.kind == 1) {
                // The wall's direction turned a quarter: from (0,0) to (4,0) it gives (0,4), which
                // is divided by its length below.
                nrm = DPT{p.a.y - p.b.y, p.b.x - p.a.x};
            } else {
                nrm = DPT{q.x - p.c.x, q.y - p.c.y};
            }
            const double l = std::hypot(nrm.x, nrm.y);
            if (!(l > 0)) continue;
            for (double side : {-1.0, 1.0}) {
                const DPT c{q.x + side * r * nrm.x / l, q.y + side * r * nrm.y / l};
                if (!inside(c)) continue;
                // Rounding can put a centre slightly nearer than r to its own wall; without the
                // allowance, bands exactly as wide as the tool could be lost.
                if (to_wall(c, 2 * r) < r - clearance) continue;
                stamp(c);
            }
        }
    }
    const bool no_cuts = cuts.empty();
    // With no cuts a single piece far away stands in to build the distance from; it is not asked,
    // since no_cuts is tested first below.
    const oracle::Distance to_cut(no_cuts ? oracle::Boundary{oracle::Piece{1, {1e12, 1e12}, {1e12, 1e12}, {}}} : cuts);
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            const size_t at = static_cast<size_t>(j) * g.w + i;
            if (!in.in[at] || !reach[at]) continue;
            ++out.reachable;
            const DPT p = g.centre(i, j);
            if (no_cuts || to_cut(p, 2 * r) > r + 1e-3) {
                if (out.left++ == 0) out.first_left = p;
            }
        }
    return out;
}

}  // namespace tpcheck
