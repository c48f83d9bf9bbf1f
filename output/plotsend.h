// The walk of a plot job over the drawing: every entity marked for output
// (bit 0 of its flags set, bit 1 clear, on a shown layer) goes out as
// plotter commands of output/plotlang.h: lines, arcs, circles, three- and
// four-point curves, polylines and instances (through their placement).
#pragma once

#include "core/entity.h"

// 1 when an entity takes part in the job.
bool plot_marked(const ENODE* e);
// Pen setup, then the marked entities in list order.  0, 3 (cancel) or a
// write error.
int plot_entities(EHEAD* list);
// One entity, then one vector counted by the progress dialog.
int plot_entity(ENODE* e);
// The extents of one entity (x0, y0, x1, y1): its end points, the quadrant
// points an arc passes, a circle's square, points along a curve, the box of
// a polyline or instance.  False for the types a plot sends nothing of.
bool plot_entity_box(const ENODE* e, double box[4]);
// Extents of the entities with bit 0 or 1 set on shown layers; -1 when none.
int plot_extents(const EHEAD* list, double* x0, double* y0, double* x1, double* y1);
// The members of an instance through its placement.
int plot_list_xform(const EHEAD* list, const XFORM* x, int mirrored, int distorted);
int plot_entity_xform(const ENODE* e, const XFORM* x, int mirrored, int distorted);
// A counter-clockwise full circle as chords from the point nearest the pen.
int plot_circle(DPT c, double r);
