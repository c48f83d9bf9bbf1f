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
