// Extents of the imported entities and the boxes of their polylines.
#pragma once

#include "plugins/import_records.h"

// A 2-D affine map: x' = a x + c y + e, y' = b x + d y + f.
struct DxfXform {
    double a, b, c, d, e, f;
};

// The placement of a block reference or text: scales, slant, rotation
// (radians), then the move to `at`.
DxfXform make_place_xform(IPT at, double sx, double sy, double slant, double rot);

// The accumulator: reset, widen, read (min x, min y, max x, max y; an empty
// accumulator reads 1e30, 1e30, -1e30, -1e30).
void dxf_ext_reset();
void dxf_ext_add_xy(double x, double y);
void dxf_ext_get(double e[4]);

// Widens the accumulator by every node of the list on a shown layer, and
// stores each polyline's own box; 1 for a null list.
int extents_walk(IMPORT_EHEAD* h);
void node_extents(IMPORT_NODE* n);
void node_extents_xform(const IMPORT_NODE* n, const DxfXform& m);
// Whether the map places a piece (no text, reference or point) inside a box under
// `size` both ways: a piece a reference brings below the size the reader
// drops draws nothing a tool can cut there.  The accumulator is left as it
// was.
bool dxf_placed_under(const IMPORT_NODE* n, const DxfXform& m, double size);
void arc_extents_xform(int kind, IPT s, IPT e, IPT o, const DxfXform& m);
// The estimated box of a text line, and of the lines of a multiline text.
void text_extents(const IMPORT_TEXT* t, const DxfXform& m);
void mtext_extents(const IMPORT_MTEXT* t, const DxfXform& m);
