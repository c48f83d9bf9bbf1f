// Drawing primitives of the small previews (fonts, glyphs and drawing
// files): thin pens of one colour and style, world coordinates mapped
// through the view mapping, curves and arcs with few chords.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "platform/devtypes.h"

class Dc;

// The pen every primitive draws with: width 1, this colour and style.
extern COLORREF preview_pen_color;
extern int preview_pen_style;

// Colour from bits 0-23 of the packed word, pen style from bits 24-26.
void set_preview_pen(uint32_t packed);
// Paints the device rectangle grown by 2 units on each side in the view's
// background colour.
void fill_preview_background(const RECT* r, Dc* dc);

void preview_line(double x1, double y1, double x2, double y2, Dc* dc);
// A small cross: one device unit each way.
void preview_point(double x, double y, Dc* dc);
void preview_circle(double cx, double cy, double r, Dc* dc);
// clockwise 1: clockwise from start to end; 0: counter-clockwise.
void preview_arc(DPT start, DPT end, DPT centre, int clockwise, Dc* dc);
void preview_polyline(int n, const DPT* pts, Dc* dc);
void preview_bezier4(DPT start, DPT end, DPT c1, DPT c2, Dc* dc);
