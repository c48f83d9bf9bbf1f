// The contour cut's offset outlines held against the shapes they are cut
// round.  The tool runs along every offset outline, so each must keep the
// offset distance from every selected shape and lie on the free side of
// them: out of the parts, or inside them when the cut is reversed.  Where
// two outlines stand the tool's width apart, or a hair more or less, the
// region the tool may run in is a line or a sliver, and the welded offset
// of the shapes may come out as pieces across the parts.
//
// So every outline of the offset is measured exactly against the shapes
// (lines and arcs by their true distance, curves as the arcs the offsets
// are made of), and an outline coming nearer them than the distance, or
// lying on the wrong side, is dropped.  A free region (a part less its
// holes when reversed, a hole less its islands otherwise) left with no
// outline, or with one dropped, takes its own outlines' offsets instead,
// each alone, where they keep the distance from every shape (to 1e-7 mm):
// a band a hair wider than the tool is cut along each wall.  A region
// where none does is too narrow for the tool and counted.  Where two walls
// lie the tool's width apart to a hair, their offsets run together and the
// weld leaves slivers, parts of loops, or only the small loops at corners:
// a region given only such outlines, or (where it has holes) outlines much
// shorter than its walls, takes its own outlines' offsets instead where
// every one keeps clear (to the weld's 1e-6 mm); where they do not and the
// weld left only slivers or parts, it is too narrow and counted.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "core/island.h"

// The shapes of offset (the welded offset of the tree's shapes by d > 0,
// towards the free side: into the parts when reverse is 1) held against
// the tree's shapes as above; dropped ones are freed, the offsets taken
// instead appended.  The tree's sources must be those the offset was made
// from and must stay alive; its outlines are not used.  Returns the number
// of free regions too narrow for the tool.
int keep_contour_offsets_clear(EHEAD* offset, CHEAD* tree, int reverse, double d);
