// Tangent and perpendicular points of lines, arcs and circles.
//
// Drawing a line perpendicular or tangent to an existing entity, and the
// perpendicular and tangent object snaps, need the point on the entity where
// a line from a given point P meets it at a right angle or touches it.  Where
// there are several such points the one nearest a reference point R (as a
// rule the cursor) is taken.
//
// Entities: type 1 (line), 2 and 3 (arcs: radius |sp - cp|) and 4 (circle);
// other types have no such points.  All functions are pure.
#pragma once

#include "core/entity.h"

// Foot of the perpendicular from p on the entity.  A line gives the foot on
// its infinite line (r is not used; 0 when its ends coincide within 1e-8),
// a circle or arc the candidate of perp_points_circle / perp_points_arc
// nearest r.  1 with the point in out, 0 when there is none.
int perp_point_segment(DPT p, const ENODE* e, DPT r, DPT* out);

// Point where a line from p touches the arc or circle, the candidate nearest
// r.  A circle seen from p on it gives p itself, from inside nothing.  1
// with the point, 0 when there is none (lines and other types included).
int tangent_point_segment(DPT p, const ENODE* e, DPT r, DPT* out);
// The same operation under the name the object snap uses.
int tangent_point_segment_snap(DPT p, const ENODE* e, DPT r, DPT* out);

// With n = 1 that point (result 1); with n below 1 result n and nothing
// written; otherwise the point nearest r, the first of equally near points
// winning (result 1).
int nearest_point_of(DPT r, int n, const DPT* pts, DPT* out);

// The points where the line through p and the centre c meets the circle of
// radius rad: 0 when p lies within 1e-8 of the centre, else their number
// (2, or 1 when the line only touches).  pts has room for two.
int perp_points_circle(DPT p, DPT c, double rad, DPT* pts);

// perp_points_circle on the arc's circle, keeping in order the points on
// the arc's sweep; 0 when its radius is below 1e-6.  Returns the number kept.
int perp_points_arc(DPT p, const ENODE* arc, DPT* pts);

// Tangent points of the arc's circle seen from p that lie on the arc: the
// first kept to out1, the second to out2.  0 when the radius is below 1e-8.
// Returns the number kept.
int tangent_points_arc(DPT p, const ENODE* arc, DPT* out1, DPT* out2);
