// What the inner or outer lines of a plate's walls must be, from the
// geometry oracle: every point of them the distance from the walls, and the
// region they bound (even-odd) the walls' region shrunk or grown by it:
// inward the points of the plate at least the distance from every wall,
// outward the plate and every point within the distance of a wall.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "core/entity.h"
#include "tests/support/geom_oracle.h"

namespace oracle {

// What is wrong with the lines `made` offset from the walls by dist (grown
// outward when grown), as "; what" phrases; empty when nothing is.  A point
// of the lines may lie off the distance by tol; pixels within a cell and a
// half of the lines are passed over.  The grid holds about `pixels` cells.
inline std::string offset_region_faults(const Boundary& walls, const Boundary& made, double dist, bool grown, double tol,
                                        int pixels = 2000000) {
    std::string t;
    char b[320];
    const Distance to_wall(walls);
    double worst = 0;
    DPT at{0, 0};
    for (DPT p : densify(made, 0.01))
        if (const double off = std::fabs(to_wall(p, dist + 1) - dist); off > worst) worst = off, at = p;
    if (worst > tol) {
        std::snprintf(b, sizeof b, "; a point of the lines lies %.3g off the distance from the walls, at (%.12g, %.12g)", worst,
                      at.x, at.y);
        t += b;
    }
    double box[4];
    bounds(walls, box);
    const Grid g = Grid::covering(box[0], box[1], box[2], box[3], grown ? dist + 0.5 : 0.5, pixels);
    const Region in_plate = even_odd(walls, g), in_made = even_odd(made, g);
    const Distance to_made(made);
    int wrong = 0;
    DPT first{0, 0};
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            const DPT c = g.centre(i, j);
            const double w = to_wall(c, dist + 2 * g.cell);
            const bool want = grown ? in_plate.at(i, j) || w <= dist : in_plate.at(i, j) && w >= dist;
            if (want == in_made.at(i, j) || std::fabs(w - dist) <= 1.5 * g.cell || to_made(c, 2 * g.cell) <= 1.5 * g.cell)
                continue;
            if (wrong++ == 0) first = c;
        }
    if (wrong) {
        std::snprintf(b, sizeof b,
                      "; %d pixels of the region the lines bound that the walls %s by %.12g do not hold, or the reverse, the "
                      "first at (%.12g, %.12g)",
                      wrong, grown ? "grown" : "shrunk", dist, first.x, first.y);
        t += b;
    }
    return t;
}

}  // namespace oracle
