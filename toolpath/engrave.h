// Single-tool engraving: each selected shape followed once (or there and
// back) by the current tool at the pass depth cut_z.  Lines, arcs, circles,
// points, both curve kinds, polylines and instances (texts are instances of
// glyph definitions) are cut; blank characters (instances of the default
// definition) and other shapes add nothing.
#pragma once

#include "core/entity.h"

class Dc;

// 0 one pass, 1 there and back (each shape ends where it started).
extern int single_pass_mode;
// 1: an open shape starts at whichever end is nearer to the tool; 0: it is
// cut in its drawing direction.
extern int single_shorter_path;

// Appends the path of one entity to cut_list.  0, or -1 for a null entity
// or a polyline without segments.
int cut_entity_single(ENODE* e, Dc* dc);
// cut_entity_single on every entity of the list with selection state bits,
// stopping at the first failure; then a lift to the rapid height.  Returns
// the first non-zero result, else 0.
int cut_entity_list(EHEAD* list, Dc* dc);
// The same over the selection set in selection order; -1 when the set is
// empty.
int cut_selection_single(Dc* dc);
