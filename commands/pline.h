// The draw polyline command (33108): one polyline built segment by segment
// from a start point, each segment in the kind pline_seg_mode holds
// (view/cmdmodes.h, one of ID_DRAW_PLINE_LINE .. ID_DRAW_PLINE_BEZIER4_CONT):
// a line, a three-point arc, a three-point or a four-point curve, each also
// in a tangent form that leaves along the end direction of the segment
// before (ref_dir).
//
// Step 0 asks for the start point (an empty Enter or a middle click takes
// last_end_pt) or "W" for the width line (commands/pline_width.h).  From
// then on the polyline is in draw_list, unrecorded, and each kind asks for
// its points at steps 1-3; "U" or ESC (CMD_BREAK) takes the last segment
// back, and with none left removes the polyline and ends; "C" closes it
// with a line to the start; an empty Enter, a middle click at step 1, the
// cancel event or another command finish it.  A finished polyline becomes
// one undo step (with the width line on: its outline does).  F1 pops menu
// MENU_PLINE_KINDS up; a kind chosen there (the view sends ID_DRAW_PLINE
// with the kind in last_cmd) abandons only the segment being input.
#pragma once

#include "core/entity.h"
#include "view/cmdids.h"

class Dc;

// The kind menu of the polyline command (F1).
constexpr int MENU_PLINE_KINDS = 353;

// The steps of the polyline command (cmd_step).
enum PlineStep : int {
    PLINE_STEP_START = 0,     // the start point, or "W"
    PLINE_STEP_FIRST = 1,     // the end of a line or tangent arc; the end of an arc or curve
    PLINE_STEP_SECOND = 2,    // the through point of an arc; the (first) control point of a curve
    PLINE_STEP_CONTROL2 = 3,  // the second control point of a four-point curve
};

// The polyline being drawn; null before the start point.
extern PNODE* cur_pline;

// Removes the last segment of p (its end moves back to the segment's
// start), sets last_end_pt and ref_dir from what is now the last segment
// (or from the removed one's start), erases the removed segment and updates
// the width-line preview.  -1 when p is no polyline or has no segment,
// else 1.
int pline_undo_seg(PNODE* p, Dc* dc);

int cmd_draw_pline(int event, Dc* dc);
