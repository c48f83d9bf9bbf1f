// Fitting cubic curves to long point sequences for the polylines of the
// DXF reader: sequences are fitted in chunks that share one tangent at each
// joint, and closed sequences get a smooth seam.  Curves go to the segment
// sink of the import kit (fit_segment_cb).
#pragma once

#include <utility>
#include <vector>

#include "plugins/import_records.h"

// Receivers of bezier4_to_arcs_cb: a line from sp to ep; an arc of kind 2
// (clockwise) or 3 from sp to ep about cp.  ctx is the caller's.
using FitLineSink = void (*)(IPT sp, IPT ep, void* ctx);
using FitArcSink = void (*)(int kind, IPT sp, IPT ep, IPT cp, void* ctx);

// The cubic P0, C1, C2, P3 as a chain of lines and arcs, handed to the
// sinks in curve order (a null sink drops its pieces).  A tolerance strictly
// between 0 and 1 becomes the relative radius tolerance of this and later
// calls (0.015 until then).  1 when the curve is one line, else 2.
int bezier4_to_arcs_cb(IPT p0, IPT c1, IPT c2, IPT p3, FitLineSink line, FitArcSink arc, void* ctx, double tol);
// The relative tolerance of the next bezier4_to_arcs_cb, and its reset to
// the value of a freshly loaded plug-in.
double bezier4_arcs_tol();
void set_bezier4_arcs_tol(double tol);
void dxf_fit_reset();

// Chunks (first and last point index) that a sequence of `count` points is
// fitted in; one chunk up to 805 points.
std::vector<std::pair<int, int>> fit_chunks(int count);
// 0, or -1 when the fitter ran out of memory.
int fit_points_chunked(const IPT* pts, int count, double error);
int fit_points_closed(const IPT* pts, int count, double error);
// Fits cubic curves through all points with the given end tangents (the
// start tangent points into the curve, the end tangent back out of it; a
// zero tangent reads as (1, 0)), into the current fit target.  0, or -1
// when the fitter ran out of memory.
int fit_points_tangents(const IPT* pts, int count, IPT t0, IPT t1, double error);

// Moves the inner control points of consecutive cubic segments of a
// polyline onto one line through their joint where they meet at an angle
// of more than 5 degrees, keeping their distances from it.  The number of
// joins changed; 0 for two segments or fewer, -1 for a node that is not a
// polyline.
int smooth_cubic_joins(IMPORT_NODE* n);
