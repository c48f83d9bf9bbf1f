// The circle command (33104): circles in the mode circle_mode holds
// (view/cmdmodes.h, one of ID_DRAW_CIRCLE_RAD .. ID_DRAW_CIRCLE_TTT).
//
// The point modes: centre and radius or diameter, two points (the ends of a
// diameter) and three points on the circle.  The tangent modes: a radius
// and two picked elements, a through point, a picked element and a radius,
// or three picked elements (lines, arcs as their circles, circles, points
// and polyline segments but curves); of the possible circles the one
// nearest the picks is made.  Every mode starts again after each circle.
// F1 pops the mode menu (MENU_CIRCLE_MODES) up.
#pragma once

#include "core/entity.h"
#include "view/cmdids.h"

class Dc;

// The mode menu of the circle command.
constexpr int MENU_CIRCLE_MODES = 352;

// The steps of the point modes (cmd_step).
enum CircleStep : int {
    CIRCLE_STEP_FIRST = 0,   // the centre, or the first point
    CIRCLE_STEP_SECOND = 1,  // the radius or diameter, or the second point
    CIRCLE_STEP_THIRD = 2,   // the third point of the three-point mode
};

// Radii below this make no circle.
constexpr double CIRCLE_MIN_RADIUS = 1e-5;

// 1 when the command draws circles in mode.
int circle_mode_built(int mode);

int cmd_draw_circle(int event, Dc* dc);
