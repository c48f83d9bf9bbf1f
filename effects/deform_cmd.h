// The deform (envelope) command (33401): the operator picks a frame mode
// (dialog 221), the selected shapes (instances exploded into their shapes)
// get a frame with handles around their box, every released drag of a
// handle shows the shapes bent into the frame, and Enter on an empty
// prompt replaces the shapes by the bent ones in one undo step.
//
// Frames: four straight sides (mode 1, bilinear), four sides in true
// perspective (2), six sides split where the operator places the line (3,
// and 4 with perspective spacing), four arc sides (5), a fan (6, and 7 in
// perspective), a cone (8), a circle (9), an ellipse (10), a wave (11) and
// a free frame of four cubics whose nodes are marked and moved (12).
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

int cmd_effect_distortion(int event, Dc* dc);

// The menu resource whose items name the modes (by position mode - 1).
constexpr int DEFORM_MODE_MENU = 365;

// A handle: the filled square of +-4 device units about the point, drawn in
// exclusive-or when the point lies within the view (edges included).
void draw_handle_square(DPT p, uint32_t flags, Dc* dc);
// A marker of kind 0 (plus) or 1-4 (a bar with a stub above, to the left,
// below, to the right), 3 device units thick, drawn in exclusive-or only
// when the point lies strictly inside the view.
void draw_handle_marker(DPT p, uint32_t flags, int kind, Dc* dc);
// The modifier keys of the last mouse message: 2 Shift, 4 Ctrl (0-6).
int modifier_keys();
