// The regular polygon command (33109): closed polylines of straight sides.
//
// The number of sides is typed first (an empty Enter keeps the last count);
// then a centre and a radius, the polygon inscribed in the circle (a vertex
// on it) or circumscribed about it (a side touching it), or one side by its
// two ends ("E"), the polygon lying to the left of it.  After each polygon
// the command asks for the next centre with the same count.
#pragma once

#include "core/entity.h"
#include "view/cmdids.h"

class Dc;

// The steps of the polygon command (cmd_step).
enum PolygonStep : int {
    POLYGON_STEP_SIDES = 0,          // the number of sides, typed
    POLYGON_STEP_CENTRE = 1,         // the centre, or "E"
    POLYGON_STEP_KIND = 2,           // "I" (inscribed, the default) or "C"
    POLYGON_STEP_INSCRIBED = 3,      // a vertex, or a typed radius
    POLYGON_STEP_CIRCUMSCRIBED = 4,  // the middle of a side, or a typed radius
    POLYGON_STEP_SIDE_FIRST = 5,
    POLYGON_STEP_SIDE_SECOND = 6,
};

// The last number of sides (4 at start), the next default.
extern int polygon_sides;
// Counts up to this many sides are drawn; more are refused with a beep.
constexpr int POLYGON_MAX_SIDES = 318;

// The n + 1 vertices (the last equal to the first) into out, which holds
// at least n + 1 points.  Each returns 1, or -1 for a degenerate input.
// The polygon inscribed in the circle through vertex, from vertex turning
// counter-clockwise.
int polygon_by_vertex(int n, DPT centre, DPT vertex, DPT* out);
// The polygon whose side touches the circle through p at p.
int polygon_by_side_middle(int n, DPT centre, DPT p, DPT* out);
// The polygon with the side from a to b, lying to the left of it.
int polygon_by_side(int n, DPT a, DPT b, DPT* out);

int cmd_draw_polygon(int event, Dc* dc);
