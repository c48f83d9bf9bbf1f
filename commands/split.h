// Splitting entities: removing the part of an entity between two points on
// it, or cutting it in two at one point, with the pieces put into the
// drawing in its place (break, trim and the shortening of extend use it).
//
// Lines and arcs keep their type, a circle becomes an arc, a piece of a
// three- or four-point curve becomes a polyline of cubics fitted through 21
// samples of the piece, and polyline pieces are new polylines.  Also here:
// the parameter of a point on a cubic, the nearest point of an entity, and
// the copies of the head, tail or a middle piece of a polyline.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"

class Dc;

// Power form of a cubic, t in [0, 1]: x(t) = ax t^3 + bx t^2 + cx t + dx,
// likewise y.  The member order is that of the curve-to-arc coefficients.
struct CUBIC_COEFFS {
    double ax, bx, cx, dx;
    double ay, by, cy, dy;
};

// The point of an entity nearest to a given point.  For a polyline
// seg_index and seg name the segment; otherwise seg_index is 0 and seg the
// entity.  dist starts at 1e30 before the first search.
struct NEAREST_REC {
    int seg_index = 0;
    const ENODE* seg = nullptr;
    double dist = 1e30;
    double param = 0.0;
    DPT pt{};
};

// Results of break_entity and the splitters.
enum SplitResult : int {
    SPLIT_NOTHING = 0,  // first point at the end, second at the start, or a circle's points coincide
    SPLIT_TAIL = 1,     // first point at the start: the tail from the second point remains
    SPLIT_HEAD = 2,     // second point at the end: the head up to the first point remains
    SPLIT_BOTH = 3,     // head and tail remain (one point: cut in two)
    SPLIT_ALL = 4,      // the whole entity lies between the points: removed
    SPLIT_OPENED = 5,   // a circle opened into an arc
    SPLIT_NO_MEMORY = -1,
};

// Removes from e (an entity of draw_list) the part between p1 and p2, or
// cuts it at p1 when the points coincide; the pieces replace it at the end
// of draw_list with new ids, in one undo step.  Types 1-4, 6, 7 and 9;
// others give 0.  A result of 0 or -1 leaves e unchanged.
int break_entity(ENODE* e, DPT p1, DPT p2, Dc* dc);

// The pieces of e between p1 and p2 appended to out.
int split_line_arc(EHEAD* out, const ENODE* e, DPT p1, DPT p2);
int split_circle(EHEAD* out, const ENODE* e, DPT p1, DPT p2);
int split_curve(EHEAD* out, const ENODE* e, DPT p1, DPT p2);
int split_pline(EHEAD* out, const PNODE* p, DPT p1, DPT p2);

void curve_coeffs(const ENODE* curve, CUBIC_COEFFS* out);
void curve_coeffs_from(int type, DPT sp, DPT ep, DPT cp, DPT cp2, CUBIC_COEFFS* out);
void cubic_coeffs(DPT p0, DPT p1, DPT p2, DPT p3, CUBIC_COEFFS* out);
void cubic_point(double t, const CUBIC_COEFFS& c, DPT* out);
void cubic_tangent(const CUBIC_COEFFS& c, double t, DPT* out);
// The parameter in [a, b] of the curve point nearest p: 1 at the curve's
// start, 2 at its end, 3 a point of the curve within 0.001, 0 not on the
// curve (t is then the end of the search).
int curve_nearest_param(double* t, DPT p, const CUBIC_COEFFS& c, double a, double b);
// Fits the curve between t1 and t2 into the polyline record target (its
// segments are replaced).  1 built, 0 when |t2 - t1| < 1e-6.
int curve_refit_piece(PNODE* target, const CUBIC_COEFFS& c, double t1, double t2);
// A new polyline of the curve between t1 and t2 appended to out (nothing
// for an empty interval).  1, or -1 when it could not be made.
int add_curve_piece(EHEAD* out, const CUBIC_COEFFS& c, double t1, double t2);

// Improve r with the point of e nearest p (strictly nearer only); 1 when r
// changed.  with_ends also tries the start and the end points.
int nearest_on_entity(const ENODE* e, DPT p, NEAREST_REC* r, int with_ends);
int nearest_on_pline(const PNODE* p, DPT pt, NEAREST_REC* r, int with_ends);
// 1 at the start (t <= 1e-8), 2 at the end (t >= 0.99999999), 3 inside.
int param_class(double t);
int pline_param_class(const PNODE* p, const NEAREST_REC* r);

// New polylines in out: from p's start to pt on segment seg (head), from pt
// to the end (tail), from pt1 on seg1 to pt2 on seg2 (piece, seg1 <= seg2).
// Curve segments cut there are fitted again.  1, or -1 when a piece could
// not be made (nothing is left in out then).
int copy_pline_head(EHEAD* out, const PNODE* p, int seg, DPT pt);
int copy_pline_tail(EHEAD* out, const PNODE* p, int seg, DPT pt);
int copy_pline_piece(EHEAD* out, const PNODE* p, int seg1, DPT pt1, int seg2, DPT pt2);

// A polyline shorter than this, or a closed one of a single line segment,
// is a dot the machine would cut: no edit leaves one in the drawing.
constexpr double PLINE_MIN_LENGTH = 1e-4;
// The length of a polyline along its segments (curves by 16 chords each).
double pline_length(const PNODE* p);
// Whether p has no segment, is shorter than PLINE_MIN_LENGTH, or is closed
// with a single line segment.
bool pline_degenerate(const PNODE* p);
// Takes p out of draw_list and frees it when it is degenerate, its
// previous state being saved in the open undo step already; true when it
// was dropped.
bool drop_degenerate_pline(PNODE* p);

// Test seam: the n-th piece allocation from now on fails (n = 0 the next
// one); -1 (the default) lets every allocation through.
void split_fail_allocation_after(int n);
