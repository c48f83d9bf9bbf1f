// Entities carried through a 2-D affine map, as block members are placed
// by their block reference: arcs and circles that the map distorts become
// curves, and an ellipse can be built as sixteen circular arcs.
#pragma once

#include "plugins/import_records.h"
#include "plugins/pavlo/dxf_extents.h"

IPT xform_apply(const DxfXform& m, IPT p);

// Translation, scales, rotation in [0, 2 pi) and slant of a map built by
// make_place_xform.
void xform_decompose(const DxfXform& m, IPT* move, double* sx, double* sy, double* rot, double* slant);

// Copies the nodes of a list into `target` through the map, leaving out
// nodes on layers that are off.  `mirror`: the map reverses orientation;
// `distort`: it does not keep circles round; `inherit`: each node's own
// attributes are pushed around its copy.  0, or -1 when a copy failed.
int transform_list(const IMPORT_EHEAD* source, const DxfXform& m, bool mirror, bool distort, IMPORT_EHEAD* target,
                   bool inherit);
int transform_node(const IMPORT_NODE* n, const DxfXform& m, bool mirror, bool distort, IMPORT_EHEAD* target);
IMPORT_PLINE* transform_pline(IMPORT_EHEAD* target, const IMPORT_PLINE* p, const DxfXform& m, bool mirror,
                              bool distort);
void transform_node_inplace(IMPORT_NODE* n, const DxfXform& m, bool mirror);
void transform_pline_inplace(IMPORT_PLINE* p, const DxfXform& m, bool mirror);

// A closed polyline of sixteen arcs around the ellipse (appended to `list`
// when given); null with *status 1 (no memory) or 10 (no construction).
IMPORT_PLINE* ellipse_to_arcs(IMPORT_EHEAD* list, IPT centre, double a, double b, double rot, int* status);

// The arc as curve pieces of at most 40 degrees through the map, appended
// to the polyline `p` (its start set when `append`) : the number of pieces,
// 0 for a degenerate arc, -1 on failure.
int arc_to_curves(IMPORT_PLINE* p, int kind, IPT s, IPT e, IPT o, const DxfXform& m, bool append);
// The circle as four cubic curves through the map, into `p` (reset first):
// 1, 0 for a radius below 1e-8, -1 on failure.
int circle_to_curves(IMPORT_PLINE* p, IPT c, double r, const DxfXform& m);
