// Arranging a string along a figure (33012): the characters of a picked
// string are placed along a line, an arc, a circle, a three- or four-point
// curve or a polyline.  Each keeps its size and glyph, gets a new base
// point, and turns by the figure's direction where it stands.  Without the
// fill option (F) the string keeps its length and is anchored at the
// start, the end or the middle of the figure, whichever lies nearest the
// point where the figure was picked; with it the string is first stretched
// or compressed to the figure's length.
//
// On a circle picked in its upper half (angle below pi + 1e-6) the text
// reads clockwise on the outside; picked in the lower half it reads
// counter-clockwise, its tops touching the circle from outside.  On an arc
// the characters stand outside a clockwise arc and inside a
// counter-clockwise one.  Characters beyond the ends of an open curve or
// polyline follow its end tangents.
#pragma once

#include "core/entity.h"

class Dc;

constexpr int PICK_MASK_FIGURES = 367;  // lines, arcs, circles, curves, polylines

// 1, 2 or 3 for the nearest of three points by squared distance: p1 wins a
// tie with p2, p3 is taken only when strictly nearer than both.
int nearest_of_three(DPT p, DPT p1, DPT p2, DPT p3);

// The sum over n list nodes from first (instances only) of the box width
// (codes below 0xA140) or the |x scale| (other codes).
double glyph_width_sum(int n, const ENODE* first);

// When a selected character is turned, or is followed in its string by a
// selected character off its base line, the string of the first selected
// character is laid out again horizontally with the current settings; the
// boxes of the selected entities are measured.  1 when it laid out again.
int straighten_text_for_layout(EHEAD* list);

// Places every selected instance along the figure, measured in the frame of
// the string of the first selected character; fill 1 stretches or
// compresses the string to the figure's length first.  Each character is
// unselected and drawn while measured.  0 when the figure takes no text.
int arrange_on_figure(EHEAD* list, const ENODE* figure, DPT pick, int fill, Dc* dc);

int cmd_shape_layout(int event, Dc* dc);
