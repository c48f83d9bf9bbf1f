// The work area of the view: the frame of the material drawn on the system
// layer, the work table it stands for, the view's background and highlight
// colours, and the hook that draws the cut paths over the drawing.
#pragma once

#include <cstdint>

#include "platform/devtypes.h"

class Dc;

extern double work_table_org[2];   // the work table's origin (x, y)
extern double work_table_size[2];  // its width and height
extern COLORREF bg_color;          // background of the view
extern COLORREF hl_color;          // colour of highlighted entities

// The work-area frame: a rectangle on the system layer appended to
// draw_list, which becomes the work area and the work table.  1, or -1 when
// it could not be made.
int add_bound_pline(double x, double y, double width, double height);

// The cut paths are drawn by the toolpath folder; until it installs its
// drawer, nothing is drawn.
using CutListDrawFn = void (*)(uint32_t flags, Dc* dc);
void set_cut_list_drawer(CutListDrawFn fn);
bool has_cut_list_drawer();
void view_draw_cut_list(uint32_t flags, Dc* dc);

void reset_work_area_state();
