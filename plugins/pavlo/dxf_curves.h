// The curves of a DXF file that the drawing has no record for: SPLINE
// becomes a polyline of cubic curves (or of the arcs and lines that replace
// them), ELLIPSE an ellipse record, a circle, arcs trimmed to the elliptic
// arc or straight chords, and RAY and XLINE single lines clipped to a fixed
// box.
#pragma once

#include <vector>

#include "plugins/import_records.h"

// Entity readers: they stop after the code line of the group 0 that ends
// the entity.  0, 2, 3 (ellipse with a zero axis or ratio) or 10.
int build_spline();
int read_ellipse();
int read_ray();
int read_xline();

// The spline point table of n control points of a degree, with the knots
// and weights as the file gives them (either may be short or empty): the
// sampled points before fitting.  Empty for a degree without an evaluation
// or too few control points.
std::vector<IPT> spline_point_table(const std::vector<IPT>& ctrl, int degree, const std::vector<double>& knots,
                                    const std::vector<double>& weights);
// min(cap, 0.02 x mean length of the table's intervals); cap for fewer than
// two points.
double CalFitCurveValue(const IPT* pts, int count, double cap);
// Open uniform knots of n control points and an order, 1-based: x[1..n+order].
void open_uniform_knots(int n, int order, std::vector<double>& x);

// Fits points into the polyline `p` (empty, starting at the first point),
// refitting with halved tolerance while a fit of one to three segments
// strays more than 0.2 from the points.  0, or -1 when the fitter ran out
// of memory.
int fit_points_refined(IMPORT_PLINE* p, const IPT* pts, int count, double tol);
// A new polyline of lines and arcs for one holding curves; null with *code
// 0 (nothing to convert), -1 (a segment of another kind) or -2 (memory).
IMPORT_PLINE* curves_to_arcs(const IMPORT_PLINE* p, int* code);

// The elliptic arc of semi-axes a and b from parameter u0 to u1 as chords
// whose sagitta stays within eps, turned by phi and moved to the centre;
// appended to `list` when given.  Null when out of memory.
IMPORT_PLINE* flatten_ellipse(IMPORT_EHEAD* list, IPT centre, double a, double b, double u0, double u1, double phi,
                              double eps);
// Keeps the part of a closed polyline of lines and arcs that runs from the
// ray from m through s to the ray from m through e.  1 when trimmed, 0 when
// a ray cuts no segment (the polyline is unchanged), -1 out of memory.
int trim_closed_curve_by_rays(IMPORT_PLINE* p, IPT m, IPT s, IPT e);
// Takes out of a polyline every segment shorter than the resolution,
// joining its neighbours where it lay.  The number of segments left.
int pline_drop_tiny(IMPORT_PLINE* p);
// The angle plus or minus whole turns, within (-1e-6, 2 pi + 0.01).
double wrap_angle_2pi(double a);
// Cuts of the line through p along d with the box (0, 0)-(1000, 1000): the
// point furthest along d first.  The number of points found (1 when the
// line misses the box: p + 1000 d).
int clip_line_to_box(IPT p, IPT d, IPT* first, IPT* second);
