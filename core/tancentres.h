// Circles that touch picked elements: the centres of circles of a given
// radius touching two elements (the tangent-tangent-radius and
// point-tangent-radius circles, and the fillet's candidate centres), and
// every circle touching three elements.
//
// An element is a hit primitive (core/hitprim.h): a point (type 5), a line
// (type 1, the infinite line through its ends), an arc (types 2, 3, counted
// as its full circle: its centre, radius the distance to its start) or a
// circle (type 4).  Results go into caller arrays of at least
// TAN_MAX_CENTRES points.
#pragma once

#include "core/entity.h"
#include "core/hitprim.h"

constexpr int TAN_MAX_CENTRES = 8;

// The real roots of a x^2 + b x + c = 0: 0 when |a| < 1e-10 or the
// discriminant is negative, else 2 (a discriminant within 1e-10 of 0 gives
// two equal roots).
int solve_quadratic(double a, double b, double c, double roots[2]);
// base +- sqrt(r^2 - d^2): 1 (base) when |r^2 - d^2| <= 1e-10, 2 when it is
// positive, 0 when negative.
int offset_roots(double r, double d, double base, double out[2]);

// The fillet solvers: every centre at distance r from both elements (the
// crossings of the elements for |r| < 1e-6).  Line-line gives 4 (1 for a
// zero radius), 0 for a degenerate line or parallel lines (after the error
// box 2545).
int fillet_centres_line_line(const HIT_PRIM& a, const HIT_PRIM& b, double r, DPT* out);
int fillet_centres_line_circle(const HIT_PRIM& line, const HIT_PRIM& k, double r, DPT* out);
int fillet_centres_circle_circle(const HIT_PRIM& k1, const HIT_PRIM& k2, double r, DPT* out);
// Of n candidates, the centre of the circle of radius r passing nearest to
// both p1 and p2 (the first of equal ones).  0 when n is 0.
int pick_fillet_centre(DPT p1, DPT p2, double r, int n, const DPT* cands, DPT* out);

// Centres of the circles of radius r through a point touching a line, and
// through a point touching a circle (-1: the point lies inside a circle not
// larger than r).
int centres_point_line(DPT p, DPT s, DPT e, double r, DPT* out);
int centres_point_circle(DPT p, DPT c, double big_r, double r, DPT* out);
// The centres of the circles of radius r touching both elements (passing
// through points), by the kinds of the two; 0 when none or the pair is not
// handled (parallel lines, concentric circles).
int intersect_entity_pair(const HIT_PRIM& a, const HIT_PRIM& b, double r, DPT* out);

// --- circles tangent to three elements -------------------------------------------------
// Every circle touching three elements, each a point (type 5: the circle
// passes through it), a line (type 1: the infinite line) or a circle (type
// 4, touched from outside or inside): the centres and radii into x, y, r
// (room for TAN_MAX_CENTRES), radii above 1e-8, at most TAN_MAX_CENTRES.
// Other types (arcs included: the caller takes their full circle) give 0.
int circle_tangent_3(const HIT_PRIM& e1, const HIT_PRIM& e2, const HIT_PRIM& e3, double* x, double* y, double* r);
// The distance from p to the circle (c, radius).
double dist_pt_circle(DPT p, double cx, double cy, double radius);
