// Drawing the view: the repaint of the screen and of paper, the large
// cross-hair, zoom extents and the mapping while printing.
#pragma once

#include "core/entity.h"

class Dc;

extern int printing;
extern int print_fit;
extern int print_border;
extern double print_scale;
extern int crosshair_drawn;

void redraw_all(Dc* dc);
void draw_ehead_sel(EHEAD* list, Dc* dc);
// The repaint of the screen (OnDraw): everything, and CMD_REPAINT to a
// command that needs it.
void view_on_draw(Dc* dc);
// The repaint on paper.
void view_print_draw(Dc* dc);
void crosshair_draw(Dc* dc);
void crosshair_erase(Dc* dc);
// The handler of command 33504.
int zoom_extents(int event, Dc* dc);
// The view history entry of the current view window.
void view_push_history();
// Fills the client rectangle with white and frames it with a one-unit pen
// of bg_color.
void clear_view(Dc* dc);

// --- printing mapping ---------------------------------------------------------------------
// printable_w/h: the printable area in device units; dpi_x/y its resolution.
void view_begin_printing(int printable_w, int printable_h, int dpi_x, int dpi_y);
void view_end_printing();
