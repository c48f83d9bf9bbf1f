// A reference medial axis for the corner-lift tests, from Boost.Polygon's
// Voronoi diagram of the prepared chains (coordinates rounded to 1e-4 mm):
// the primary edges inside the region, sampled, with the distance to the
// walls at each sample.
#pragma once

#include <vector>

#include "tests/support/geom_oracle.h"
#include "toolpath/vcarve.h"

namespace medref {

struct Sample {
    DPT p;
    double r;  // distance to the walls
};
struct Branch {
    std::vector<Sample> pts;  // along the edge, ends included
    bool into_blunt_corner;   // one end is a convex corner that is not sharp
};
struct Axis {
    std::vector<Branch> branches;
    std::vector<DPT> vertices;  // Voronoi vertices inside the region
};

// The medial axis of the chains (an outer chain and its islands), sampled
// no farther apart than step.
Axis medial_axis(const std::vector<VcChain>& chains, double step);

}  // namespace medref
