// The work area of the view: the frame of the material drawn on the system
// layer, the work table it stands for, the view's background and highlight
// colours, and the hook that draws the cut paths over the drawing.
#pragma once

#include <cstdint>

#include "platform/devtypes.h"

class Dc;
struct ENODE;

extern double work_table_org[2];   // the work table's origin (x, y)
extern double work_table_size[2];  // its width and height
extern COLORREF bg_color;          // background of the view
extern COLORREF hl_color;          // colour of highlighted entities
// Colours of the polyline node display: line segments and plain handles,
// curve segments and the control points of smooth or symmetric nodes.
extern COLORREF line_edit_color;
extern COLORREF curve_edit_color;

// How selected entities are drawn: in the highlight colour hl_color with a
// dotted pen, on the device context.  The view installs it as the drawing
// model's highlight mode, so every pick of every command shows this look.
uint32_t selection_look();

// The work-area frame: a rectangle on the system layer appended to
// draw_list, which becomes the work area and the work table.  1, or -1 when
// it could not be made.
int add_bound_pline(double x, double y, double width, double height);
// Moves the work-area frame to the rectangle from (x, y) to (x + width,
// y + height), erasing it first and drawing it again when a device context
// is given; the work area and the work table follow it.  1, or 0 when the
// drawing has no frame.
int resize_work_frame(double x, double y, double width, double height, Dc* dc);
// The work-area frame of draw_list (a closed polyline whose frame kind,
// flag bits 16-23, is 1); null when none.
ENODE* find_work_frame();

// The cut paths are drawn by the toolpath folder; until it installs its
// drawer, nothing is drawn.
using CutListDrawFn = void (*)(uint32_t flags, Dc* dc);
void set_cut_list_drawer(CutListDrawFn fn);
bool has_cut_list_drawer();
void view_draw_cut_list(uint32_t flags, Dc* dc);

void reset_work_area_state();
