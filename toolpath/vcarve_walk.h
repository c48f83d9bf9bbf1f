// The walk of a region's medial axis: from the start corner, bisector by
// bisector to the next vertex (the centre of the first circle touching a
// third site), along the offset at the maximum radius where a bisector
// reaches it, with the other branches of each vertex kept to come back to;
// then the paths that cut every branch once (forth and back when asked).
#pragma once

#include <vector>

#include "toolpath/vcarve.h"
#include "toolpath/vcarve_sites.h"

namespace vc {

// Traces the region and appends its paths to out (lifted corners, vertices
// and steps into rep).  0, or 3 when ESC stopped it.
int trace_region(Region& rg, const SegIndex& ix, std::vector<LiftPath>* out, VcReport* rep);

}  // namespace vc
