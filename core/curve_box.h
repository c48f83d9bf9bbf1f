// The exact box of a four-point curve, shared by the drawing's extents and
// the DXF import's: its two ends and the points where a coordinate turns,
// at the roots of its derivative (points at steps along the curve fall
// short of an extreme that lies between two steps).  Plain numbers only, so
// a plug-in takes its own copy without the drawing model.
#pragma once

// The places t in (0, 1) where a coordinate of a four-point curve with
// control values v0..v3 turns: the roots of its derivative 3 (a t^2 + b t +
// c); at most two, into t[], their count returned.
int cubic_turns(double v0, double v1, double v2, double v3, double t[2]);

// The points of the curve (x[0], y[0]) .. (x[3], y[3]) where x or y turns,
// inside the curve (its ends are the caller's): at most four, into px[]
// and py[], their count returned.
int cubic_turn_points(const double x[4], const double y[4], double px[4], double py[4]);
