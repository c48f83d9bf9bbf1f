// Offset services: cleaned offsets of polylines, curves, instances and
// nested contour sets, welded into regions on request.
//
// They sit between the raw offset engine (core/offset.h) and every user of
// offsets: the offset commands, the toolpath generators, the bridge and
// shadow effects.  The raw path is split where it crosses itself and the
// pieces that come closer to the source than the distance are dropped.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "core/island.h"

class Dc;

// Offsets the polyline p to side (OFT_LEFT 1 or OFT_RIGHT 2) by d and
// appends the cleaned results (polylines) to result.  For a closed
// polyline whose offset gives nothing the single-lap engine is tried.
// Returns 1; 0 (nothing appended) when an argument is missing or p is no
// polyline.
int offset_entity(EHEAD* result, const PNODE* p, int side, double d, Dc* dc);

// Splits the polyline pl at its self-crossings into closed polylines
// appended to result, each of which crosses itself nowhere.  pl is
// consumed: appended itself when it crosses itself nowhere (flagged closed
// when its ends meet), else freed.  Returns the number of polylines
// appended.
int clean_offset_outline(EHEAD* result, PNODE* pl);

// A four-point curve (a three-point one is raised first) offset as its run
// of arcs.  Returns what offset_entity returns.
int offset_curve_entity(EHEAD* result, const ENODE* curve, int side, double d, Dc* dc);

// A new definition holding the offset of the instance's definition: lines,
// arcs, points and curves member by member; the closed shapes as a welded
// contour set (outward for side 2, inward for side 1).  Open polylines and
// circles are not taken member by member.  One reference of the old
// definition is dropped; the instance refers to the new definition (flag
// 0x200, one reference), which is returned.  Null when the instance or its
// definition is missing.
BLOCK* offset_insert_entity(INSERT* ins, int side, double d, Dc* dc);

// Offsets every contour of the tree by d (positive outward: outer contours
// grow, holes shrink; negative inward) and moves the results to result:
// with weld, the outlines of the offset region (outer boundaries and holes,
// no two overlapping); without, each contour's own offsets, children
// before their parents.  |d| <= 1e-8 gives nothing.  The contours' outlines
// are left empty; the tree stays with the caller.  Returns 1, 0 when an
// argument is missing, -1 when with weld two outlines that cross could not
// be welded (nothing is added to result then: the offset is unknown, not
// empty).
int offset_contour_set(EHEAD* result, CHEAD* tree, double d, int weld, Dc* dc);

// One contour's own offsets by d towards the region it bounds (an outer
// contour shrunk, a hole grown), cleaned as offset_contour_set cleans
// them, appended to result: the contour alone, without the others of its
// tree.  d <= 1e-8 gives nothing.  The contour's outline is left empty.
void offset_contour_alone(EHEAD* result, CONTOUR* c, double d, Dc* dc);

// Frees the tree's outlines, then runs offset_contour_set with +out_d when
// out_on and |out_d| > 1e-8, and with -in_d when in_on and |in_d| > 1e-8,
// both into result.  0 when the tree is missing or empty; -1 when the weld
// of either could not be made (that one adds nothing); else 1.
int offset_contour_set_both(EHEAD* result, CHEAD* tree, int out_on, double out_d, int in_on, double in_d,
                            int weld, Dc* dc);


// Frees the outlines of the level's contours and every subtree below them
// (outlines, owned sources, records), leaving the level without children.
// keep_top = 0 frees the level's contours too (the level is then empty).
void drop_contour_islands(CHEAD* level, int keep_top);

// The inverse of an affine transform.  1 with out set; 0 (out set to the
// identity) when the transform cannot be inverted.
int invert_xform(const XFORM* m, XFORM* out);

// Whether a closed polyline encloses no area: no segments; all lines on one
// line; or two arcs of opposite turn about the same centre.
bool contour_is_degenerate(const PNODE* p);
