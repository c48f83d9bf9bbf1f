// Clean-up of imported drawings: entities lying exactly on top of one
// another, and polylines that stand for circles.
//
// Two entities overlap when compare_entity_geometry (core/pline_util.h)
// finds them the same shape, run either way, every coordinate within 1e-4.
#pragma once

#include "core/entity.h"
#include "core/selection.h"

// Marks the overlapping entities of l: every entity of the list is first
// unselected; then each entity that has the same shape as a later entity of
// the list (in list order) is selected (state 1) and counted.  Of a group of
// identical entities the last one in the list stays unmarked.  Returns the
// number marked, 0 for a null or empty list.
//
// Entities are looked up in an index of their rounded reference points (a
// circle's centre, a point's position, the middle of a segment's ends, the
// mean of a polyline's segment middles), so that only entities that can
// match are compared; the result is the one of comparing every pair.
int mark_duplicates(SELLIST* l);
// The same rule comparing every pair, kept as the reference the indexed one
// must agree with.
int mark_duplicates_pairwise(SELLIST* l);

// The circle that stands for a polyline.  One segment: a line gives the
// circle on it as a diameter, an arc or curve the circle about its third
// point through its end.  Otherwise the centre is the mean of the nodes
// (the start and the ends of the segments, without the end that repeats the
// start of a closed polyline) and the radius the mean distance of the nodes
// from it.  1 with centre and radius set; 0 for a null entity, another type
// or a polyline without segments.  Nothing checks how round it is.
int pline_fit_circle(const PNODE* p, DPT* centre, double* radius);

// For each polyline of sel (in list order) that can be fitted, a circle
// with the fitted centre and radius is appended to out, made with the
// current line type, width and fill and taking the polyline's layer and
// colour.  Returns the number of entities in out.
int polylines_to_circles(EHEAD* out, SELLIST* sel);
