// The ellipse command (33105): ellipses, stored as closed polylines of 16
// arcs that the geometry library computes (core/ellipse.h), or as circles
// when both half-axes are equal.
//
// The ellipse is given by the two corners of its bounding rectangle, or by
// its long axis ("E": both ends; "C": the centre and one end) followed by
// the short half-axis (a point or a typed number) or by a rotation angle
// ("R": the circle of the long axis seen turned by that angle).  The
// command starts again after each ellipse.
#pragma once

#include "core/entity.h"
#include "view/cmdids.h"

class Dc;

// The steps of the ellipse command (cmd_step).
enum EllipseStep : int {
    ELLIPSE_STEP_START = 0,        // the first rectangle corner, or "E" / "C"
    ELLIPSE_STEP_AXIS_FIRST = 1,   // the first end of the long axis
    ELLIPSE_STEP_CENTRE = 2,       // the centre
    ELLIPSE_STEP_AXIS_SECOND = 3,  // the second end of the long axis
    ELLIPSE_STEP_AXIS_END = 4,     // an end of the long axis, from the centre
    ELLIPSE_STEP_CORNER = 5,       // the second rectangle corner
    ELLIPSE_STEP_SHORT = 6,        // the short half-axis, or "R"
    ELLIPSE_STEP_ROTATION = 7,     // the rotation angle
};

int cmd_draw_ellipse(int event, Dc* dc);
