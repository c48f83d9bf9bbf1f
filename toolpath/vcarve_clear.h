// Clearing the flat bottoms the corner-lift carving leaves: where a region
// is wider than twice the maximum radius the V tool runs round a flat bottom
// at the maximum depth without cutting its middle.  The bottom outlines it
// collected (lift_path_list: tool-centre outlines at the maximum depth) are
// cleared back and forth with the zigzag scan core, by rings stepping
// inwards (island fill by levels, cut as the ring pocket cuts), or handed to
// the drawing as one group shape.
//
// The ring clearing writes a trace of its offset levels into the trace
// list, one text line each, numbers always with a decimal point.
//
// User-interface thread only.
#pragma once

#include <cstdio>

#include "core/entity.h"
#include "core/island.h"

class Dc;

// The stepover of the bottom clearing (dialog "清底進給量"); 1.0 at start.
extern double lift_clear_step;
// The trace list of the ring clearing; null: no trace.
extern std::FILE* lift_list_file;
// Nesting level of the level-offset runs (the ring clearing and the spoon
// pocket): raised on entry to each level, lowered on the way back.
extern int cut_level;
// Moves the last look took out of the last clearing's path, by rings or
// back and forth (toolpath/pocketguard.h).
extern int lift_clear_guard_moves;

// Clear mode 1: every outline region filled back and forth at the maximum
// depth, hatched along pocket_angle, pocket_stepover apart (set to
// lift_clear_step).  Before the path is kept the last look holds every
// move inside the outlines and out of their holes, as the ring clearing
// does (toolpath/pocketguard.h).  0, or the scan core's failure: -4 no
// start point (message 4027 shown), 3 interrupted, -1 after a message of
// the core.  On failure the clearing's records are removed again.
int clear_bottom_zigzag(EHEAD* outlines, Dc* dc);
// Clear mode 2: rings stepping inwards from the outlines by lift_clear_step,
// cut as one continuous path at the maximum depth.  0.
int clear_bottom_rings(EHEAD* outlines, Dc* dc);
// One level of the ring clearing: each contour offset inwards by
// pocket_stepover into its children, recursively.  0.
int island_fill_chead(CHEAD* list, Dc* dc);
// Clear mode 3: the outlines become the members of a new anonymous group
// definition and one instance of it at the origin is added to drawing (and
// drawn).  outlines is empty afterwards.  The instance, or null when it
// could not be made (the outlines are then freed).
INSERT* bottom_to_group(EHEAD* drawing, EHEAD* outlines, Dc* dc);

// The trace lines of a list and of one entity.  dump_ehead returns 1 (also
// writing nothing for a missing file or list); dump_entity 1, -1 for a
// missing argument.
int dump_ehead(const EHEAD* list, std::FILE* f);
int dump_entity(const ENODE* e, std::FILE* f);
