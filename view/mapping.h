// The view mapping (which rectangle of the drawing, in millimetres with y
// upwards, is shown in which rectangle of the device, in device units with y
// downwards), the conversions between the two with grid rounding of pointer
// input, clipping of world segments to the view window, the pen state every
// primitive uses, the drawing primitives themselves (clipped lines, circles,
// arcs, markers, arrow heads, device rectangles), the exclusive-or rubber
// bands of interactive commands and the confirmation boxes.
//
// Drawing functions take the device context last; a null one (or one of
// kind Null) means "measure only": every primitive then returns 0 and draws
// nothing.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "platform/devtypes.h"

class Dc;
struct PenSpec;

// --- drawing flags ---------------------------------------------------------
using DRAW_FLAGS = uint32_t;
enum : uint32_t {
    DF_COLOR_MASK = 0x00FFFFFF,  // a temporary colour
    DF_STYLE_MASK = 0x07000000,  // a pen-style override (1 dash, 2 dot ...) shifted left by 24
    DF_DRAW = 0x08000000,        // draw on the device context
    DF_MEASURE = 0x10000000,     // accumulate extents
    DF_OWN_COLOR = 0x20000000,   // each entity's own colour, line type and width
    DF_XOR = 0x40000000,         // exclusive-or drawing instead of copying
};
constexpr DRAW_FLAGS DF_DOT_OVERRIDE = 0x02000000;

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

// --- pen state -------------------------------------------------------------
extern COLORREF pen_color;
extern int pen_width_px;
// A style override in bits 24-26, or (those bits 0) a line-type index.
extern int pen_style;
extern int tool_width_sim;
// 2: device coordinates are 32-bit.  Always 2 here.
extern int os_platform_id;

// --- rubber band -----------------------------------------------------------
extern DPT rb_anchor;
extern DPT rb_mid;
extern DPT rb_end;
extern int rb_drawn;
extern COLORREF rb_color;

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

// --- pen state -------------------------------------------------------------
int set_draw_mode(DRAW_FLAGS flags, Dc* dc);
int set_draw_mode_w(DRAW_FLAGS flags, int width, Dc* dc);
// The pen the pen state asks for.  standalone: the line, circle and arc
// primitives, which round the ends of solid wide pens while cut paths are
// shown at tool width.
PenSpec state_pen(bool standalone);

// --- primitives ------------------------------------------------------------
int draw_line_pen(double x1, double y1, double x2, double y2, Dc* dc);
int draw_circle_pen(double cx, double cy, double r, Dc* dc);
// dir 0 counter-clockwise, non-zero clockwise.
int draw_arc_pen(double sx, double sy, double ex, double ey, double cx, double cy, int dir, Dc* dc);
// Chords of an arc as draw_arc_pen flattens it: the count (1..720) and the
// signed sweep (start equal to end is a full circle).
int arc_chords(double sx, double sy, double ex, double ey, double cx, double cy, int dir, double* sweep);
int draw_rect_world(double x1, double y1, double x2, double y2, Dc* dc);
int draw_cross_marker(double x, double y, Dc* dc);
int draw_line(DPT s, DPT e, Dc* dc);
int draw_circle(DPT c, double r, Dc* dc);
int draw_arc(DPT s, DPT e, DPT c, int dir, Dc* dc);
int draw_cross_pt(DPT p, Dc* dc);
int fill_rect_dev(int left, int right, int top, int bottom, DRAW_FLAGS flags, Dc* dc);

// --- markers, arrows and direction marks ------------------------------------
int draw_marker(DPT p, double s, int square_only, Dc* dc);
int draw_half_marker(DPT p, int square_only, Dc* dc);
int draw_square_marker(DPT p, double s, Dc* dc);
int draw_marker_color(DPT p, DRAW_FLAGS flags, Dc* dc);
int draw_square_color(DPT p, DRAW_FLAGS flags, double s, Dc* dc);
int draw_half_marker_color(DPT p, DRAW_FLAGS flags, int square_only, Dc* dc);
int draw_arrow_head(DPT tip, DPT dir, double size, Dc* dc);
int draw_pline_dir(const ENODE* e, Dc* dc);

// --- rubber bands ----------------------------------------------------------
int rubber_line_draw(Dc* dc);
int rubber_line_erase(Dc* dc);
int rubber_2lines_draw(Dc* dc);
int rubber_2lines_erase(Dc* dc);
int rubber_rect_draw(Dc* dc);
int rubber_rect_erase(Dc* dc);
int draw_xor_crosshair(POINT p, Dc* dc);

// --- confirmation boxes ----------------------------------------------------
// kind 2 makes the second button the default.  1 Yes / OK, 2 No / Cancel,
// -1 for any other answer.
int ask_yes_no_cancel(const char* caption, const char* text, int kind);
int ask_ok_cancel(const char* caption, const char* text, int kind);
// A Yes/No/Cancel question whose Yes cannot be carried out: only No and
// Cancel are offered, Cancel the default.  2 No, -1 Cancel or any other
// answer (the codes of ask_yes_no_cancel).
int ask_no_cancel(const char* caption, const char* text);
