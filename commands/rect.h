// The point (33101), rectangle (33110) and frame (33111) commands.
//
// The point command places a point at every point given.  The rectangle
// command draws an axis-parallel closed polyline from two opposite corners;
// its second corner is never ortho-constrained.  The frame command draws a
// closed rectangle at a distance around the selection: around the glyph box
// of a single selected character instance it follows the instance's
// placement (scale, slant, rotation, mirroring), around anything else it is
// axis-parallel.  The distance used becomes the next default
// (boundary_offset, core/framecfg.h).  Each command repeats until ESC.
#pragma once

#include "core/entity.h"
#include "view/cmdids.h"

class Dc;

// The steps of the rectangle and the frame commands (cmd_step).
enum RectStep : int {
    RECT_STEP_FIRST = 0,   // rectangle: the first corner; frame: the selection
    RECT_STEP_SECOND = 1,  // rectangle: the second corner; frame: the distance
};

// The only selected entity of list when exactly one entity is selected and
// it is a character or group instance; null otherwise.
INSERT* single_selected_insert(EHEAD* list);

// The closed rectangle at distance d around the glyph box of an instance
// (in the instance's own coordinates from box_min to box_max), placed like
// the instance, appended to list.  The margin is divided by the absolute
// scales, so that the frame lies d outside the placed glyph box also for
// mirrored instances.
PNODE* frame_around_insert(EHEAD* list, const INSERT* ins, DPT box_min, DPT box_max, double d);

int cmd_draw_point(int event, Dc* dc);
int cmd_draw_rect(int event, Dc* dc);
int cmd_draw_frame(int event, Dc* dc);
