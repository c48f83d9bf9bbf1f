// What a pocket leaves of the area its tool can reach, by a raster.
//
// The area the tool reaches is the union of the tool's discs that fit inside
// the region (inside its outer outlines, outside its holes).  Discs are
// taken at two kinds of centre, neither asked of the code under test:
//   - every raster point that lies at least the tool radius from the walls;
//   - the point a tool radius off each wall along its normal, every fraction
//     of a cell along the walls, where that point keeps the tool radius
//     (less a rounding) from every other wall too.
// The second kind sees bands exactly as wide as the tool, or a hair wider,
// whose centres form a line no raster of centres holds.  A raster point of
// the region within the tool radius of such a centre is reachable; one that
// no cutting move comes within the tool radius (and a rounding) of is left.
#pragma once

#include <vector>

#include "tests/support/geom_oracle.h"

namespace tpcheck {

struct ReachLeft {
    double cell = 0;
    int reachable = 0;     // raster points the tool's discs cover
    int left = 0;          // of those, points no cut comes near
    DPT first_left{0, 0};  // one of them
    double reach_area() const { return reachable * cell * cell; }
    double left_area() const { return left * cell * cell; }
    double share() const { return reachable ? static_cast<double>(left) / reachable : 0; }
};

// loops: the region's closed outlines (read by their nesting, as the
// pockets read them); cuts: the cutting moves at depth; r: tool radius;
// cell: the raster's cell; clearance: how much nearer than r to the walls
// a tangent centre may come and still count (a rounding).
ReachLeft reach_left(const std::vector<oracle::Boundary>& loops, const oracle::Boundary& cuts, double r, double cell,
                     double clearance = 1e-6);

}  // namespace tpcheck
