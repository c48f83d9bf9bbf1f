// Polyline edit commands that change node kinds or the structure of one
// polyline: cusp, smooth and symmetric nodes (33306-33308), three-point to
// four-point curves (33309), break at a node (33310), insert a node
// (33312) and set the start of a closed polyline (33316).  Every change is
// one undo step holding the polyline as it was (a break: that and the new
// polyline).
//
// The node range of two picks p and q (a <= b after ordering; the picks
// count as swapped when the second had the lower index), as segments:
//   a < b: a .. b - 2 (the nodes strictly between the picks);
//   a = b, 0 < a < n: segment a - 1 (the picked node itself);
//   a = b = n: none;  a = b = 0: every segment of a closed polyline, none
//   of an open one.
// The conversion of curves takes the segments between the picks, a .. b - 1.
#pragma once

#include "core/entity.h"

class Dc;

// Node kinds over the range of the picks p, q; nothing for a null
// polyline or another entity type.  Smooth and symmetric turn control
// points of four-point curves onto one line through the node (symmetric:
// also at equal distances); which one moves follows the pick order:
// forwards the following curve's first control point, backwards the
// preceding curve's second one.
void pline_set_cusp(PNODE* pl, int p, int q, Dc* dc);
void pline_set_smooth(PNODE* pl, int p, int q, Dc* dc);
void pline_set_symmetric(PNODE* pl, int p, int q, Dc* dc);
// Each three-point curve between the picks becomes the four-point curve of
// the same shape.
void pline_bezier3_to_bezier4(PNODE* pl, int p, int q, Dc* dc);
// A node at pt inside segment i: a line from node i to pt is inserted and
// segment i becomes a line from pt to its end.  Nothing when segment i
// does not exist.
void pline_insert_node(PNODE* pl, int i, DPT pt, Dc* dc);
// Splits pl at node k (0 < k < n): pl keeps segments 0 .. k - 1, a new
// polyline appended to draw_list takes the others; both are open.  The new
// polyline, or null when k is no inner node or it could not be made.
PNODE* pline_break_at(PNODE* pl, int k, Dc* dc);
// Makes node k (0 < k < n) the start of the closed polyline pl: the
// segments keep their order of travel, only where it begins changes.  1
// done, 0 otherwise.
int pline_set_start_node(PNODE* pl, int k, Dc* dc);

int cmd_pline_node_kind(int event, Dc* dc);
int cmd_pline_to_bezier4(int event, Dc* dc);
int cmd_pline_break(int event, Dc* dc);
int cmd_pline_insert(int event, Dc* dc);
int cmd_pline_set_start(int event, Dc* dc);
