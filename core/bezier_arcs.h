// Approximation of cubic Bezier curves by chains of circular arcs.
//
// Machines, the DXF export and most contour operations use lines and arcs
// only.  A cubic is split where its turning direction changes, and each
// piece is covered by arcs found by a search on the curve parameter that
// keeps the curve within a relative radius tolerance of each arc.  A
// straight cubic becomes one line.
//
// The current cubic is module state (bez_coef): the routines are for the
// user-interface thread only and are not re-entrant.
#pragma once

#include "core/entity.h"

// Largest relative difference allowed between an arc's radius and the
// distance of the curve from the arc's centre ("CurveFitLevel" x 0.001).
extern double curve_fit_tol;

// Polynomial coefficients of the current cubic, t in [0, 1]:
// kx3, kx2, kx1, kx0, ky3, ky2, ky1, ky0 with x(t) = kx3 t^3 + kx2 t^2 +
// kx1 t + kx0, likewise y.
extern double bez_coef[8];

// Sets bez_coef from the control polygon P0, C1, C2, P3.
void bezier4_set_coef(DPT p0, DPT c1, DPT c2, DPT p3);

// Appends to list the approximation of the cubic P0, C1, C2, P3 in curve
// order: 1 when it is one line, 2 for a chain of arcs (a piece may still be a
// line).  Overwrites bez_coef.
int bezier4_to_arcs(EHEAD* list, DPT p0, DPT c1, DPT c2, DPT p3);

// Receivers of the pieces of bezier4_to_arcs_to, called in curve order: a
// line from a to b, or an arc of kind 2 (clockwise) or 3 from a to b about c.
struct ArcChainSink {
    void (*line)(DPT a, DPT b, void* ctx);
    void (*arc)(int kind, DPT a, DPT b, DPT c, void* ctx);
    void* ctx;
};

// bezier4_to_arcs with the pieces handed to sink instead of a list, and tol
// as the relative radius tolerance in place of curve_fit_tol.
int bezier4_to_arcs_to(const ArcChainSink& sink, double tol, DPT p0, DPT c1, DPT c2, DPT p3);

// The cubic as lines and arcs within the distance tol of it (in drawing
// units): each piece runs through three points of the curve and is halved
// until the curve sampled along it keeps within tol.  Pieces go to sink in
// curve order; 1 when the curve is one line, else 2.  bez_coef is left
// alone.
int bezier4_to_arcs_within(const ArcChainSink& sink, double tol, DPT p0, DPT c1, DPT c2, DPT p3);

// While a CurveArcMemo is open on a thread, bezier4_to_arcs_to (and so
// bezier4_to_arcs) on that thread keeps the pieces of each cubic it fits,
// found again by the bits of its four points and of the tolerance: a later
// call for the same cubic hands the sink the same pieces in the same order,
// returns the same result and leaves bez_coef as the fitting leaves it.  A
// generator that reads the same drawn outlines several ways fits each
// curve once.  Nested ones stand aside for the innermost; past a million
// pieces kept (some 56 MB), further cubics are fitted without being kept.
class CurveArcMemo {
public:
    CurveArcMemo();
    ~CurveArcMemo();
    CurveArcMemo(const CurveArcMemo&) = delete;
    CurveArcMemo& operator=(const CurveArcMemo&) = delete;
    struct Table;

private:
    Table* table_;
    Table* outer_;
};

// bezier4_to_arcs for a four-point curve (type 7) or a three-point curve
// (type 6, raised to a cubic); 1 for those types, 0 and nothing appended for
// any other.
int curve_to_arcs(EHEAD* list, const ENODE* e);

// Copies a block of eight coefficients (bez_coef order) into bez_coef and
// returns the next parameter after t at which the turning direction changes,
// 1.0 when there is none before the end.
double bezier4_next_inflection(const double* coef, double t);

// The next parameter after t at which the current cubic changes its turning
// direction; 1.0 when there is none.
double bezier4_turn_change(double t);

// Point and first derivative of the current cubic at t.
DPT bezier4_point_at(double t);
DPT bezier4_deriv_at(double t);
