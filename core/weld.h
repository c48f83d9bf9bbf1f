// Weld: the boolean combination of two closed outlines.
//
// weld_two_outlines cuts two closed shapes (circles, or closed polylines of
// lines, arcs and curves) at their crossing points, decides for every piece
// whether it lies inside or outside the other outline, and chains the pieces
// that the weld mode asks for into closed polylines.  Curves are carried as
// runs of arcs; while curve keeping is on (weld_scratch_open), a run that
// survives uncut comes back as the curve it replaced.
//
// The contour operations (offsets, shadow, bridge cut, the weld command) rest
// on it, and the island tree asks weld_outlines_cross whether two nested
// contours cross.  Everything here runs in the user-interface thread.
#pragma once

#include <cstdint>

#include "core/entity.h"

// Weld modes.
enum : int {
    WELD_OR = 1,        // union
    WELD_AND = 2,       // intersection
    WELD_XOR = 3,       // first minus second
    WELD_OR2 = 4,       // union, and intersection
    WELD_XOR2 = 5,      // first minus second, and second minus first
    WELD_CUT = 6,       // second minus first
    WELD_CUT_XOR = 7,   // first minus second (chained from the second's pieces)
    WELD_CUT_AND = 8,   // intersection (chained from the second's pieces)
    WELD_CUT_CUT2 = 9,  // second minus first, and the part of the second inside the first
};

// A vertex this close to the other outline is put onto it before cutting:
// outlines apart by no more than this touch for the weld.
inline constexpr double kWeldSnap = 1e-5;

// Combines two closed shapes by a weld mode into new closed polylines in
// result (current attributes and fill).  The result list is emptied first
// without freeing what it held: the caller owns the pieces of an earlier
// call and frees them.
// Returns 1 when the outlines were cut and joined; 0 when a shape is missing
// or is not a closed shape, the boxes do not overlap, or the outlines do not
// cross or touch at one point only (the result is then empty); -1 when the
// outlines cross but the weld could not be made soundly: a piece of an
// outline could be told neither inside nor outside the other, the outlines
// pass through each other an odd number of times, a segment of the first
// crosses the second more than 510 times or one of the second the first
// more than 512 times (the crossings taken per segment), or a chain of
// pieces did not close (the result is then empty; this is never an answer
// that the outlines do not cross); -3 when the working storage cannot be had; -2 when
// the working boxes turn out disjoint.  A mode outside 1..9 cuts and
// classifies but outputs nothing and returns 1.
int weld_two_outlines(EHEAD* result, const ENODE* first, const ENODE* second, int mode);

// The crossing test of the weld: 1 when the outlines of two closed shapes
// cross (weld_two_outlines would cut them, or finds more crossings on a
// segment than it takes), 0 when they do not (disjoint,
// one inside the other, touching at one point or running together), or a
// shape is missing.  Nothing is allocated in the caller's lists.
int weld_outlines_cross(const ENODE* first, const ENODE* second);

// Unlinks node from the list and frees it; when the list held two or more
// records and node was its first or last, the list is closed into a ring
// again.  1 when done, 0 for a null list or node.
int remove_ring_node(EHEAD* head, ENODE* node);

// Crossings of the horizontal line at y with an outline of line, arc and
// circle entities (a list or a ring), only those left of x when left_only is
// set.  A vertex counts once where the outline goes on to the other side of
// the line and not at all where it only touches it.  When (x, y) lies on the
// outline (within 1e-6) the answer is undecidable: -1 when nothing was
// counted, else the negated count.
int outline_ray_count(const EHEAD* outline, double y, double x, int left_only);

// Whether (x, y) lies on an outline as outline_ray_count decides it (its
// answer is negative exactly then), without counting the crossings.
int outline_passes_through(const EHEAD* outline, double y, double x);

// Curve keeping.  Between weld_scratch_open and weld_scratch_close every
// curve that a weld turns into arcs is recorded (in memory) and put back
// after the split where its arc run survived uncut.  The calls nest; each
// open needs its close.  weld_two_outlines clears the records of the
// previous pair at its start.
int weld_scratch_open();
void weld_scratch_close();
// 1 while curves are kept.
int weld_scratch_is_open();
