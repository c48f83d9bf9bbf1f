// An ellipse as the drawing model stores it: a closed polyline of 16 arcs
// computed by the geometry library.
#pragma once

#include "core/entity.h"

class Dc;

// The geometry library's bare file name.
extern const char* const kGeoLibraryName;

// Binds the geometry library, has it compute the 16 arcs of the ellipse
// (centre, half-axis a along angle, half-axis b) and appends the closed
// polyline to list (null: unlinked).  The polyline is measured, not drawn.
// Null, after the operator was told why, when the library is missing or
// incomplete or reports an error.
PNODE* ellipse_to_arc_pnode(EHEAD* list, double cx, double cy, double a, double b, double angle, Dc* dc);
