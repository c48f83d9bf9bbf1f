// Curve fitting of digitised points.
//
// A long chain of closely spaced points (a traced outline) is replaced by a
// short sequence of cubic Bezier curves that passes within a given error of
// every point: chord-length parameters, a least-squares solve for the two
// inner control points along fixed end tangents, Newton-Raphson
// reparameterisation, and recursive splitting at the worst point.  A turn of
// more than 90 degrees at a split point is kept as a corner.
//
// The error limit is a squared distance: a cubic is accepted when the largest
// squared distance of a point from its curve point is below it.
#pragma once

#include "core/entity.h"

struct PNODE;

// Receives each fitted cubic in point order: kind 3 and the four control
// points P0, C1, C2, P3.  param is the fit caller's output parameter, passed
// through unchanged.  The result is not examined.
using FIT_OUTPUT_FN = int (*)(int kind, const DPT* pts, void* param);

// Fits the whole chain pts[0..n-1].  Fewer than two points give nothing.
// Returns the number of cubics output, or -1 when a working array could not
// be allocated (out-of-memory box shown; that range was left out).
int fit_bezier_points(const DPT* pts, int n, double error, FIT_OUTPUT_FN out, void* param);

// Fits pts[first..last] with the start tangent t1 (pointing into the range)
// and the end tangent t2 (pointing back into the range).  Same result as
// fit_bezier_points.
int fit_bezier_range(const DPT* pts, int first, int last, DPT t1, DPT t2, double error, FIT_OUTPUT_FN out,
                     void* param);

// --- steps of the fit (exposed for tests and for callers that need them) ---

// Unit vector from point 0 to point 1 (from pts[end] to pts[end-1] for the
// right tangent); a zero vector when the points coincide.
DPT fit_bezier_left_tangent(const DPT* pts, int end);
DPT fit_bezier_right_tangent(const DPT* pts, int end);
// Unit vector of the mean of (P(s-1) - P(s)) and (P(s) - P(s+1)).
DPT fit_bezier_center_tangent(const DPT* pts, int s);

// Chord-length parameters of pts[first..last] into u[0..last-first], from 0
// to 1.  Returns the total chord length; when it is 0 (all points coincide)
// u is left all 0.
double fit_bezier_chord_params(const DPT* pts, int first, int last, double* u);

// Least-squares cubic of pts[first..last] at parameters u along t1, t2.
void fit_bezier_generate(const DPT* pts, int first, int last, const double* u, DPT t1, DPT t2, DPT bez[4]);

// One Newton-Raphson step of the parameter u of point p on the cubic bez;
// u is kept when the step's denominator vanishes.
double fit_bezier_newton(const DPT bez[4], DPT p, double u);
// Newton step for every point of the range into u_out.
void fit_bezier_reparam(const DPT* pts, int first, int last, const double* u, const DPT bez[4], double* u_out);

// The curve of the given degree (1..3) with degree + 1 control points at t,
// by repeated linear interpolation.
DPT fit_bezier_eval(int degree, const DPT* ctrl, double t);

// Largest squared distance of an interior point from its curve point, and
// the index of that point (ties go to the later point).  Without interior
// points: 0, and *split = (last - first + 1) / 2.
double fit_bezier_max_error(const DPT* pts, int first, int last, const DPT bez[4], const double* u, int* split);

// Segment callback of the curve fitter: appends each fitted cubic to the
// polyline being built (param, or fit_pline when param is null).
extern PNODE* fit_pline;
int outline_to_pline_cb(int degree, const DPT* pts, void* param);
