// The view mapping: which rectangle of the drawing, in millimetres with y
// upwards, is shown in which rectangle of the device, in device units with y
// downwards; the conversions between the two with grid rounding of pointer
// input; clipping of world segments to the view window.
//
// The pen state is in view/pen.h, the drawing primitives in
// view/primitives.h, the rubber bands in view/rubberband.h and the
// confirmation boxes in view/confirm.h.
#pragma once

#include "core/entity.h"
#include "platform/devtypes.h"

// --- view mapping ----------------------------------------------------------
extern double view_left, view_bottom, view_right, view_top;  // the world rectangle shown
extern double mm_per_px_x, mm_per_px_y;                      // world units per device unit
extern double px_aspect;                                     // device unit height over width
extern int view_dev_w, view_dev_h;                           // device size used for fitting
// The device rectangle of the view window: left, top, right, bottom.
// dev_org_x is the device x of view_left, dev_org_y the device y of
// view_bottom.
extern int dev_org_x, dev_top_y, dev_right_x, dev_org_y;

// Grid rounding of pointer input.
extern double grid_step;
extern int grid_snap_on;
extern int cursor_kind;         // grid rounding applies to kind 0 (cross-hair) only
extern int grid_keep_decimals;  // kept for the settings; always 0

// Pick aperture: the world length of the diagonal of an 8-unit square, and
// half of it for node and grip markers.
extern double pick_aperture;
extern double marker_size;

// --- mapping ---------------------------------------------------------------
void set_view_fit(double x0, double y0, double x1, double y1);
void center_view_on(double x0, double y0, double x1, double y1);
void set_aperture();
void set_view_window(double x0, double y0, double x1, double y1);
void reset_view_hist();

// --- conversions -----------------------------------------------------------
int world_to_dev_x(double x);
int world_to_dev_y(double y);
int world_to_dev_len(double len);
void world_to_dev_pt(DPT p, POINT* out);
// Device to world; rounded to the grid while grid snap is on and the cursor
// is the cross-hair.
double dev_to_world_x(int x);
double dev_to_world_y(int y);
double dev_to_world_len(int len);
void dev_to_world_xy(int x, int y, double* wx, double* wy);
void dev_to_world_pt(int x, int y, DPT* out);
// The nearest multiple of grid_step (no rounding for a step of 0 or less).
double grid_round(double v);
// Orthogonal constraint about (x, y): p moves onto the vertical line through
// x when its vertical displacement is the larger, else onto the horizontal
// line through y.
void ortho_point(double x, double y, DPT* p);

// --- clipping --------------------------------------------------------------
int clip_to_edge(DPT p, DPT a, DPT b, DPT* out);
// 0 both inside (unchanged), 1 clipped into a_out/b_out, -1 nothing visible.
int clip_segment(DPT a, DPT b, DPT* a_out, DPT* b_out);
