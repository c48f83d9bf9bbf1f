// The drawing primitives in world units: clipped lines, circles, arcs,
// markers, arrow heads and device rectangles, in the pen of the pen state.
//
// Drawing functions take the device context last; a null one (or one of
// kind Null) means "measure only": every primitive then returns 0 and draws
// nothing.
#pragma once

#include "core/entity.h"
#include "platform/devtypes.h"
#include "view/mapping.h"
#include "view/pen.h"

class Dc;

// --- primitives ------------------------------------------------------------
int draw_line_pen(double x1, double y1, double x2, double y2, Dc* dc);
// The same line in the pen the device context holds: for runs of lines in
// one pen (the chords of an arc, the strokes of a mark) under a
// StatePenScope (view/penscope.h).  Each line starts its dash pattern
// afresh, as draw_line_pen's do.
int draw_line_selected(double x1, double y1, double x2, double y2, Dc* dc);
// The same through a mapping kept for a run of lines.
int draw_line_selected(double x1, double y1, double x2, double y2, Dc* dc, DevMapper& map);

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
