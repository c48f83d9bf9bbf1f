// The arc command (33103): chains of circular arcs in the mode arc_mode
// holds (view/cmdmodes.h, one of ID_DRAW_ARC_3P .. ID_DRAW_ARC_CONT).
//
// Every mode but the tangent continuation asks for a start point first (an
// empty Enter or a middle click takes last_end_pt), then for a second input
// and a value or a third point; each arc made starts the next one at its
// end.  F1 pops the mode menu (MENU_ARC_MODES) up; choosing a mode there
// restarts the command in it.  The arcs of the start-centre modes are always
// counter-clockwise.
#pragma once

#include "core/entity.h"
#include "view/cmdids.h"

class Dc;

// The mode menu of the arc command.
constexpr int MENU_ARC_MODES = 349;

// The steps of the arc command (cmd_step).
enum ArcStep : int {
    ARC_STEP_START = 0,   // waits for the start point
    ARC_STEP_SECOND = 1,  // the end (three points, start-end modes) or the centre
    ARC_STEP_VALUE = 2,   // the through point, the angle, end point, length or radius
};

// The arc that leaves start in direction dir and ends at end: its centre
// lies on the normal of dir through start and on the bisector of start and
// end.  Returns ET_ARC_CCW when end lies to the left of dir, ET_ARC_CW to
// the right, 0 when end lies on the tangent line (or dir is null).
int arc_center_by_tangent(DPT dir, DPT start, DPT end, DPT* centre);

int cmd_draw_arc(int event, Dc* dc);
