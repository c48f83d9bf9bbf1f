// Fitting cubic curves to long point sequences for the polylines of the
// DXF reader: sequences are fitted in chunks that share one tangent at each
// joint, and closed sequences get a smooth seam.  Curves go to the segment
// sink of the import kit (fit_segment_cb).
#pragma once

#include <utility>
#include <vector>

#include "plugins/importkit/import_records.h"

// Chunks (first and last point index) that a sequence of `count` points is
// fitted in; one chunk up to 805 points.
std::vector<std::pair<int, int>> fit_chunks(int count);
// 0, or -1 when the fitter ran out of memory.
int fit_points_chunked(const IPT* pts, int count, double error);
int fit_points_closed(const IPT* pts, int count, double error);

// Moves the inner control points of consecutive cubic segments of a
// polyline onto one line through their joint where they meet at an angle
// of more than 5 degrees, keeping their distances from it.  The number of
// joins changed; 0 for two segments or fewer, -1 for a node that is not a
// polyline.
int smooth_cubic_joins(IMPORT_NODE* n);
