// Polyline edit commands that replace the part between two picked nodes by
// one new segment: straighten (33301, a line), two-point arc (33302, a half
// circle), three-point arc (33303, through a point or fitted to the nodes),
// three-point curve (33304) and four-point curve (33305).  The part between
// nodes a < b is segments a to b - 1; it never wraps through node 0.  Each
// change is one undo step holding the polyline as it was.
#pragma once

#include "core/entity.h"

class Dc;

// Replacements of the part between nodes a < b.  1 done; -1 when segment a
// (or the segment ending at node b) does not exist; -2 null polyline; -3 not
// a polyline.  The node kinds at both ends of the new segment become cusp.
int pline_replace_by_line(PNODE* p, int a, int b, Dc* dc);
int pline_replace_by_arc(PNODE* p, int a, int b, int type, DPT centre, Dc* dc);
int pline_replace_by_bezier3(PNODE* p, int a, int b, DPT control, Dc* dc);
int pline_replace_by_bezier4(PNODE* p, int a, int b, DPT control1, DPT control2, Dc* dc);

// The arc through nodes a and b fitted to the nodes between them: 3
// counter-clockwise, 2 clockwise (always under a half turn), 0 no arc; -1
// not a polyline, fewer than two segments between the nodes or no segment a.
int fit_arc_nodes(PNODE* p, int a, int b, DPT* centre);
// The side of the half circle on nodes a and b (its centre their middle):
// 3 or 2 towards the nodes between them or the control point of a single
// curve, the direction of a single arc; 0 no side; -1 not a polyline,
// b <= a, a single line or no segment a.
int half_circle_dir(PNODE* p, int a, int b, DPT* centre);

int cmd_pline_straighten(int event, Dc* dc);
int cmd_pline_arc(int event, Dc* dc);
int cmd_pline_bezier3(int event, Dc* dc);
int cmd_pline_bezier4(int event, Dc* dc);
