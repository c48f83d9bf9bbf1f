// Small pure helpers on polylines and their segments that the view, the
// object snap and the settings share with the drawing commands: reversing a
// polyline in place, the directions at the ends of a polyline segment, the
// perpendicular foot on a line and on a line, arc or circle, and the
// conversion between the curve-to-arc level and its tolerance.
#pragma once

#include "core/entity.h"

// Reverses a polyline in place: start and end points, first and last
// segment, and in every segment its end points and links; clockwise arcs
// become counter-clockwise and back, the two control points of a four-point
// curve change places.  Returns the number of segments, 0 when p is null or
// not a polyline.
int reverse_pnode(PNODE* p);

// --- joining entities into polylines -----------------------------------------
// How join_to_pnode adds the copy of an entity to a polyline.
enum JoinMode : int {
    JOIN_APPEND = 0,           // after the last segment, start to end
    JOIN_APPEND_REVERSED = 1,  // after the last segment, end to start
    JOIN_PREPEND = 2,          // before the first segment, start to end
    JOIN_PREPEND_REVERSED = 3, // before the first segment, end to start
};

// Entities added to polylines by join_to_pnode since the joining command
// last set it to 0.
extern int join_count;

// Adds a copy of e (a line, an arc, a three- or four-point curve or a
// polyline) to p in the given mode; e stays where it is and is marked
// selected (state 1: used for this join), and join_count grows by one.  A
// reversed copy runs from e's end to its start (arcs change direction, the
// control points of a four-point curve change places); a prepended one
// makes its start the polyline's start.  1 joined; -1 for a null argument,
// a type that cannot be joined or a copy that could not be made; -2 for a
// mode outside 0-3.
int join_to_pnode(PNODE* p, ENODE* e, int mode);

// Whether two entities have the same geometry, every coordinate within
// 1e-4: 1 the same shape traversed the same way, 2 the same shape
// traversed the other way (lines, arcs of opposite direction over the same
// ends and centre, curves, polylines segment by segment from the other
// end), 0 different or a null argument.
int compare_entity_geometry(const ENODE* a, const ENODE* b);

// Unit direction at the start of a polyline segment, pointing away from the
// segment.  Does nothing when p is not a polyline or a pointer is null.
void pnode_seg_start_dir(const PNODE* p, const ENODE* seg, DPT* out);
// Unit direction at the end of a polyline segment, pointing onwards.
void pnode_seg_end_dir(const PNODE* p, const ENODE* seg, DPT* out);

// Foot of the perpendicular from p on the infinite line through a and b.
// 1 with out set; 0 (out untouched) when a and b lie within 1e-8 of each
// other.
int perp_foot_on_line(DPT p, DPT a, DPT b, DPT* out);

// Foot of the perpendicular from (x, y) onto a line (the infinite line), an
// arc (the points where the radius through the point meets the arc's sweep)
// or a circle; of several candidates the one nearest ref.  Non-zero with the
// point in out, 0 when there is none or for other entity types.
int perp_point_on_segment(double x, double y, const ENODE* e, DPT ref, DPT* out);

// Curve-to-arc level 1..100 to its tolerance (level x 0.001).  Returns the
// level and stores the tolerance through out (when given); any other level
// returns 0 and stores nothing.
int arc_level_to_tolerance(int level, double* out);
// The level of a tolerance: trunc(tolerance x 1000 + 0.5).
int tolerance_to_arc_level(double tolerance);
