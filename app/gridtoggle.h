// The display toggles of the keyboard and the work-environment dialog: grid
// snap (F9), grid dots (F7) and ortho (F8), and the drawing of the grid dots.
//
// The switches: grid_snap_on with grid_step (the snap spacing, view
// mapping), grid_shown with cfg_grid_size (the dot spacing), ortho_on (point
// input); the scale is mm_per_px_x.
#pragma once

class Dc;

extern int grid_shown;  // 1 while the grid dots are shown

// Off when on (0); on only when grid_step is at least one device unit (1),
// else it stays off (-1).
int toggle_grid_snap();
// When off, refused (-1) while three device units are longer than the dot
// spacing; otherwise the switch flips and the dots are drawn (on) or erased
// (off).  0.
int toggle_grid_display(Dc* dc);
void toggle_ortho();
// The dots of the view window at the dot spacing, one pixel each in copy
// mode: the rubber-band colour (flag 1) or the background colour (flag 0,
// erasing).  0 when the dots would lie closer than three device units (or
// there is no device context); 1 otherwise.
int draw_grid_dots(int flag, Dc* dc);

// Binds the grid setters (core/grid_snap.h) to these switches and spacings.
void bind_grid_settings();
// bind_grid_settings, and the view's F7, F8, F9 and repaint hooks
// (view_services in app/viewlogic.h) set to the functions above.
void install_display_toggles();
