// Moving one node or one control point of a polyline: freely (33313) or
// along the horizontal or vertical through a reference node (33314).
//
// The move works on two scratch copies: node_move_before, the segment that
// ends at the node, and node_move_after, the segment that starts at it.
// While the operator drags only the copies change; node_move_apply writes
// them back.  Arcs ending at a moved node keep their sweep angle; the
// control points attached to a moved node move with it; a control point
// moved at a smooth or symmetric node carries the opposite control point
// (smooth: onto its line through the node, keeping its length; symmetric:
// its mirror image through the node).
//
// User-interface thread only.
#pragma once

#include "core/entity.h"

class Dc;

// Bits of the sides word: which copies take part, and the kind of the node
// a moved control point belongs to (bits 8-9: 1 smooth, 2 symmetric).
constexpr int MOVE_SIDE_BEFORE = 1;
constexpr int MOVE_SIDE_AFTER = 2;

constexpr int STR_PEDIT_BASE = 2621;
constexpr int STR_PEDIT_END = 2622;
constexpr int STR_PEDIT_MOVE_POINT = 2623;

extern int node_move_node;  // node (part 0) or segment index (part 1, 2)
extern int node_move_part;  // 0 node, 1 first control point, 2 second
extern SNODE node_move_before;
extern SNODE node_move_after;
extern int node_move_sides;

// Fills the copies for node or control point (k, part) and sets ref_pt to
// the node; the sides word into *sides.
void node_move_prepare(PNODE* p, int k, int part, int* sides);
// The copies for the new position pt.
void node_move_update(PNODE* p, int k, int part, int sides, DPT pt);
// Whether applying the copies would make the segment after node k
// zero-length on a polyline that would collapse (one segment, or two
// segments closed).
bool node_move_refused(PNODE* p, int k, int part, int sides);
// Writes the copies back (erasing and drawing the changed segments and
// their handles); a refused node move only beeps.  1 applied, 0 refused.
int node_move_apply(PNODE* p, int k, int part, int sides, Dc* dc);
// The drag preview of the copies in exclusive-or, and its removal.
void node_move_preview_draw(PNODE* p, int k, int part, int sides, Dc* dc);
void node_move_preview_erase(PNODE* p, int k, int part, int sides, Dc* dc);

int cmd_pline_move_node(int event, Dc* dc);
int cmd_pline_move_node_hv(int event, Dc* dc);
