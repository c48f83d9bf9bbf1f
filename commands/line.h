// The line command (33102): chained lines from typed or clicked points.
//
// Step 0 asks for the start point (an empty Enter or a middle click takes
// last_end_pt), step 1 for the end point; every line made starts the next
// one at its end until ESC, cancel or a middle click.  Ends taken with the
// Perpend or Tangent object snap stay pending until the other end is known
// and are then constructed (commands/lineends.h), also for the preview.
#pragma once

#include "view/cmdids.h"

class Dc;

// The steps of the line command (cmd_step).
enum LineStep : int {
    LINE_STEP_START_POINT = 0,  // waits for the start point
    LINE_STEP_END_POINT = 1,    // waits for the end point; repeats from the end made
};

// Snap bits under which line entities are searched while the command waits
// for input (no Tangent), and at every other time.
constexpr unsigned LINE_SNAP_MASK_LINE_CMD = 186;
constexpr unsigned LINE_SNAP_MASK_IDLE = 698;

// 1 while the first end of the line being drawn is a fixed point, 0 while it
// is pending (a Perpend or Tangent hit kept in first_hit).
extern int line_first_fixed;

int cmd_draw_line(int event, Dc* dc);
