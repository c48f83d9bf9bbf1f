// The grid setters: the spacing of the grid dots and the step of the grid
// snap, as the work-environment settings change them.
//
// The settings themselves belong to the view (the spacing, the snap step,
// the two switches and the current scale); the view binds them here with
// set_grid_settings and supplies the drawing of the dots.  Neither setter
// ever switches anything on: each only switches off what the view cannot
// show or use at the current scale.
#pragma once

class Dc;

// Draws the grid dots at the bound spacing: draw 1 in the rubber-band
// colour, 0 in the background colour (erasing them).
using GridDotsFn = void (*)(int draw, Dc* dc);

struct GRID_SETTINGS {
    double* grid_size;          // spacing of the grid dots (mm)
    int* grid_shown;            // 1 while the dots are shown
    double* snap_step;          // step of the grid snap (mm)
    int* snap_on;               // 1 while the grid snap is on
    const double* mm_per_px_x;  // world units per device unit along x
    GridDotsFn draw_dots;       // may be null: nothing is drawn
};

// Binds the view's settings (copied); null unbinds.  Unbound, both setters
// change nothing and return 0.
void set_grid_settings(const GRID_SETTINGS* s);

// Sets the spacing of the grid dots.  An unchanged spacing returns 0 and
// draws nothing.  A shown grid is erased, the spacing stored and, when the
// new spacing is more than three device units, drawn again (0); otherwise
// the grid is switched off and -1 returned.  A hidden grid just stores the
// spacing (0).
int set_grid_size(double size, Dc* dc);

// Sets the step of the grid snap.  An unchanged step returns 0.  The step
// is stored; when the snap is on and the step is below one device unit,
// the snap is switched off and -1 returned; 0 otherwise.
int set_snap_step(double step);
// The same operation under the name the settings dialog uses.
inline int set_grid_step(double step) { return set_snap_step(step); }
