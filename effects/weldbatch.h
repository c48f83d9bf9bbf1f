// The batch weld: many selected closed shapes welded with each other.
#pragma once

#include "core/entity.h"

class Dc;

// Welds the selected closed shapes (circles and closed polylines) of list
// in mode WELD_OR (1) or WELD_AND (2) into new closed polylines appended to
// result.  The selection is read as the island tree reads it, so a shape
// nested in another (a letter's hole) is a hole of it.
//   OR:  the union of the regions; shapes whose region shares area with no
//        other are left as they are.  No two result outlines overlap, and
//        holes of the union are holes of the result.
//   AND: each shape in turn is cut down to the later shapes it shares area
//        with.
// The shapes that went into a result stay selected for the caller to
// delete; every other shape is unselected.  Uncut curves come back as the
// curves they were.  With a device context the shapes are erased first and
// the results and the untouched shapes drawn; without one nothing is drawn.
// Returns 1 when it ran, 0 when fewer than two closed shapes are selected
// (nothing changes) or the mode is neither 1 nor 2, -1 when two outlines
// that cross could not be welded where they touch or cross too closely
// (region::unsound_welds grew): nothing is made, the shapes are drawn
// again and stay selected as they were.
int weld_selected_outlines(EHEAD* result, EHEAD* list, int mode, Dc* dc);
