// Plain 2-D geometry shared by the drawing model, the renderer, picking,
// snapping, the editing commands and the cut-path generators.
//
// World coordinates are millimetres, angles radians (counter-clockwise
// positive, measured from the positive x axis).  Every function is pure
// except for its output arguments.  The tolerance bands below are part of
// the behaviour: callers rely on exactly these values.
//
// An arc is given by its type (ET_ARC_CW = 2, ET_ARC_CCW = 3), start point
// sp, end point ep and centre cp; its radius is |sp - cp|.  A segment is the
// part of a line between a start and an end point.
#pragma once

#include <cmath>

#include "core/entity.h"

// Tolerance bands.
constexpr double GEOM_SIGN_EPS = 1e-10;    // sign tests, zero sweep, tiny radius
constexpr double GEOM_DEGEN_EPS = 1e-8;    // degenerate vectors, lines, parallels
constexpr double GEOM_TANGENT_EPS = 1e-6;  // tangency and angle ties
constexpr double GEOM_SAME_PT_EPS = 1e-5;  // same point
constexpr double GEOM_NORM_SUM = 1e-4;     // sign-test normalisation; arc re-centring

constexpr double GEOM_PI = 3.14159265358979323846;
constexpr double GEOM_2PI = 2.0 * GEOM_PI;

// An infinite line a x + b y + c = 0.
struct LINE_EQ {
    double a;
    double b;
    double c;
};

// Curve division length in millimetres per segment, the "DivideLen" setting
// of the environment file; never at or below 1e-8 once the settings are read.
extern double cfg_divide_len;

// ---------------------------------------------------------------------------
// Points and vectors.
// Inline: the offset, weld and pocket loops measure lengths by the million.
inline double vec_len(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }
inline double vec_len_sq(double dx, double dy) { return dx * dx + dy * dy; }
inline double pt_dist(DPT p, DPT q) { return vec_len(q.x - p.x, q.y - p.y); }
inline double pt_dist(double x1, double y1, double x2, double y2) { return vec_len(x2 - x1, y2 - y1); }
inline double pt_dist_sq(DPT p, DPT q) { return vec_len_sq(q.x - p.x, q.y - p.y); }
inline double pt_dist_sq(double x1, double y1, double x2, double y2) { return vec_len_sq(x2 - x1, y2 - y1); }
// out = (dx, dy) / length, result 1; below 1e-8 out = (1, 0), result 0.
int unit_vec(double dx, double dy, DPT* out);
int unit_dir(DPT p, DPT q, DPT* out);
// side 1: left normal (-dy, dx); side 2: right normal (dy, -dx); else 0.
int perp_vec(double dx, double dy, int side, DPT* out);
void neg_vec(DPT* v);
// out (when given) = midpoint; dir (when given) = unit direction p -> q.
void mid_pt(DPT p, DPT q, DPT* out, DPT* dir);
void mirror_pt(DPT p, DPT q, DPT* out);  // out = 2 q - p
void pt_along(DPT p, DPT dir, double t, DPT* out);
// The point at distance r from c in the direction of p.
int pt_toward(DPT p, DPT c, double r, DPT* out);
// Signs of the dot and cross products with the normalised zero band.
int dot_sign(double ax, double ay, double bx, double by);
int cross_sign(double ax, double ay, double bx, double by);
int dot_sign(DPT a, DPT b);
int cross_sign(DPT a, DPT b);
// Signed angle from a to b: (0, 2 pi) left turn, (-2 pi, 0) right turn;
// parallel: 0 same way, pi opposite.
double vec_turn_angle(DPT a, DPT b);
// Direction angle in (-pi, pi]; components below 1e-5 count as 0.
double vec_angle(double dx, double dy);
double vec_angle_2pi(double dx, double dy);

// ---------------------------------------------------------------------------
// Lines.  Results 1 success, 0 failure unless noted.
int line_eq(DPT p, DPT q, LINE_EQ* l);
int line_eq_normal(double a, double b, double x, double y, LINE_EQ* l);
int line_eq_by_normal_pt(double x, double y, double a, double b, LINE_EQ* l);
int line_eq_dir(double x, double y, double dx, double dy, LINE_EQ* l);
int line_eq_angle(double x, double y, double delta, const LINE_EQ& base, LINE_EQ* l);
double pt_line_dist(DPT p, const LINE_EQ& l);
double pt_line2_dist(DPT p, DPT q1, DPT q2);
int foot_pt(DPT p, const LINE_EQ& l, DPT* out);
int foot_pt_line2(DPT p, DPT q1, DPT q2, DPT* out);
int foot_pt_perp(DPT p, DPT q1, DPT q2, DPT* out);
int foot_on_seg(DPT p, DPT s, DPT e, DPT* out);
int foot_on_arc(DPT p, int type, DPT sp, DPT ep, DPT cp, DPT* out);
int line_line_cross(const LINE_EQ& l1, const LINE_EQ& l2, DPT* out);
int line_line_cross2(DPT p1, DPT p2, DPT p3, DPT p4, DPT* out);
int line_line_cross_pts(DPT p1, DPT p2, DPT p3, DPT p4, DPT* out);

// ---------------------------------------------------------------------------
// Classification.  p is assumed to lie on the segment's line or the arc's
// circle.  1 at the start, 2 at the end, 3 between, 0 outside.
int on_seg(DPT p, DPT s, DPT e);
int on_arc(DPT p, int type, DPT sp, DPT ep);

// Distance from q to a line (ET_LINE from sp to ep), an arc (ET_ARC_CW or
// ET_ARC_CCW about c of radius r from sp to ep) or a circle (ET_CIRCLE
// about c of radius r): to the foot of the perpendicular or the radial
// point where that lies on it, else to the nearer end.
inline double pt_part_dist(DPT q, int type, DPT sp, DPT ep, DPT c, double r) {
    if (type == ET_LINE) {
        DPT f;
        if (foot_on_seg(q, sp, ep, &f)) return pt_dist(q, f);
    } else {
        const double dc = pt_dist(q, c);
        if (type == ET_CIRCLE) return std::fabs(dc - r);
        DPT f;
        if (dc > 1e-12 && pt_toward(q, c, r, &f) && on_arc(f, type, sp, ep) != 0) return std::fabs(dc - r);
    }
    const double to_start = pt_dist(q, sp), to_end = pt_dist(q, ep);
    return to_end < to_start ? to_end : to_start;
}

// ---------------------------------------------------------------------------
// Arcs and lengths.
double arc_sweep(int type, DPT sp, DPT ep, DPT cp);
double arc_len(int type, DPT sp, DPT ep, DPT cp);
int arc_mid_pt(int type, DPT sp, DPT ep, DPT cp, DPT* out, DPT* tangent);
int arc_tangent(int type, DPT p, DPT cp, DPT* out);
int bezier4_mid_pt(DPT p0, DPT p1, DPT p2, DPT p3, DPT* out, DPT* tangent);
// Centre of the circle through three points; 3 left turn, 2 right, 0 collinear.
int arc_by_3pts(DPT p1, DPT p2, DPT p3, DPT* centre);
// Centre of the arc from sp to ep through a signed sweep (positive
// counter-clockwise); result the arc type or 0.
int arc_center_by_sweep(DPT sp, DPT ep, double sweep, DPT* centre);
// Centre of the arc of radius abs(r) from sp to ep: r > 0 the minor arc,
// r < 0 the major arc; result the type, or 0 when no such circle exists.
int arc_center_from_radius(int type, DPT sp, DPT ep, double r, DPT* centre);
// 0 when both ends are within 1e-4 of the same radius; otherwise a centre
// for the mean radius into out and the type, or -2.
int arc_recenter(int type, DPT sp, DPT ep, DPT cp, DPT* out);
int bezier3_seg_count(DPT sp, DPT ep, DPT cp);
int bezier4_seg_count(DPT sp, DPT ep, DPT cp, DPT cp2);
double bezier3_length(DPT sp, DPT ep, DPT cp);
double bezier4_length(DPT sp, DPT ep, DPT cp, DPT cp2);
double pline_length(const ENODE* p);

// ---------------------------------------------------------------------------
// Intersections: the result is the number of points written, the first to
// out1, the second to out2.
int line_circle_cross(const LINE_EQ& l, DPT c, double r, DPT* out1, DPT* out2);
int circle_circle_cross(DPT c1, double r1, DPT c2, double r2, DPT* out1, DPT* out2);
int circle_tangent_pts(DPT p, DPT c, double r, DPT* out1, DPT* out2);
int seg_circle_cross(DPT s, DPT e, DPT c, double r, DPT* out1, DPT* out2);
int arc_circle_cross(int type, DPT sp, DPT ep, DPT cp, DPT c, double r, DPT* out1, DPT* out2);
int arc_arc_cross(int type1, DPT sp1, DPT ep1, DPT cp1, int type2, DPT sp2, DPT ep2, DPT cp2, DPT* out1,
                  DPT* out2);
int line_seg_cross(const LINE_EQ& l, DPT s, DPT e, DPT* out);
int line_arc_cross(const LINE_EQ& l, int type, DPT sp, DPT ep, DPT cp, DPT* out1, DPT* out2);
int seg_arc_cross(DPT s, DPT e, int type, DPT sp, DPT ep, DPT cp, DPT* out1, DPT* out2);
int seg_seg_cross(DPT s1, DPT e1, DPT s2, DPT e2, DPT* out);

// ---------------------------------------------------------------------------
// Pen width of an entity.  out_mm (when given) receives the resolved width
// in millimetres; the result is that width in device units, 1..2048; a null
// entity gives 0.
int ent_pen_width(const ENODE* n, double* out_mm);

// World length to device units as the view maps it.  The view installs its
// conversion; until then lengths map at one millimetre per device unit.
using WorldToDevLenFn = int (*)(double mm);
void set_world_to_dev_len_fn(WorldToDevLenFn fn);
int geom_world_to_dev_len(double mm);
