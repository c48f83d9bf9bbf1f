// Cutting the shapes of the six-sided deform frames at their split line,
// so that every line, arc and polyline segment lies on one side of it and
// is carried by one half of the frame.  The cut works on the command's copy
// of the shapes, never on the drawing.
#pragma once

#include "core/entity.h"

// Cuts every entity of list at the vertical line x = c (vertical true) or
// the horizontal line y = c.
void deform_cut_at_split(bool vertical, double c, EHEAD* list);
// Cuts every entity of list by the line through p1 and p2: lines and arcs
// crossing it strictly inside become two (an arc crossed twice three)
// pieces, a circle cut in two points two counter-clockwise half arcs,
// curves that straddle it polylines of arcs cut there, polylines get
// vertices where their segments cross it.  A line that is not vertical is
// handled by turning the list to make it vertical and back.  1, or -1 for
// a null list.
int deform_cut_list(DPT p1, DPT p2, EHEAD* list);
// Cuts the segments of p at the vertical line x = c.  1 when p changed.
int deform_cut_pline(PNODE* p, double c);
// Crossings of the vertical line x = c with an arc, leaving out those within
// 1e-4 of its ends, in the order the arc reaches them.  Their count.
int deform_arc_cuts(int type, DPT start, DPT end, DPT centre, double c, DPT* first, DPT* second);
// Whether a cubic reaches over the line x = c (by 7 points on it).
int deform_cubic_straddles(double c, DPT start, DPT end, DPT c1, DPT c2);
// Transforms every entity of list, polylines re-measured.
void deform_xform_list(EHEAD* list, const XFORM* x);
