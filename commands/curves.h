// The three-point (33106) and four-point (33107) curve commands: chains of
// quadratic and cubic curves.
//
// Both ask for the start (an empty Enter or a middle click takes
// last_end_pt), the end, then the control point or points, showing the
// curve while the last control point follows the cursor; each piece starts
// the next at its end.  A middle click in place of a control point gives a
// simpler piece: a line for the first control point, a three-point curve
// for the second control point of a four-point curve.  ref_dir is left as
// the direction in which the last piece arrives at its end.
#pragma once

#include "core/entity.h"
#include "view/cmdids.h"

class Dc;

// The steps of the curve commands (cmd_step).
enum CurveStep : int {
    CURVE_STEP_START = 0,
    CURVE_STEP_END = 1,
    CURVE_STEP_CONTROL = 2,   // the control point, the first of a four-point curve
    CURVE_STEP_CONTROL2 = 3,  // the second control point of a four-point curve
};

// The preview: the curve at this many equal parameter steps.
constexpr int CURVE_PREVIEW_STEPS = 24;

int cmd_draw_bezier3(int event, Dc* dc);
int cmd_draw_bezier4(int event, Dc* dc);
