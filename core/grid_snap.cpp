// The grid setters over the view's bound settings.
#include "core/grid_snap.h"

#include "platform/reset.h"

namespace {

GRID_SETTINGS bound{};
bool is_bound = false;

void grid_snap_reset() {
    bound = GRID_SETTINGS{};
    is_bound = false;
}
const bool registered_ = register_reset(&grid_snap_reset);

// Zero without a bound scale, so a positive spacing stays shown and a positive step never stops
// the snap.
double px() { return bound.mm_per_px_x ? *bound.mm_per_px_x : 0.0; }

}  // namespace

void set_grid_settings(const GRID_SETTINGS* s) {
    // The scale and the dot drawing may be null; they are tested at use.
    is_bound = s && s->grid_size && s->grid_shown && s->snap_step && s->snap_on;
    bound = is_bound ? *s : GRID_SETTINGS{};
}

int set_grid_size(double size, Dc* dc) {
    if (!is_bound || size == *bound.grid_size) return 0;
    // The dots are erased at the old spacing, before it changes.
    if (*bound.grid_shown == 1 && bound.draw_dots) bound.draw_dots(0, dc);
    *bound.grid_size = size;
    if (*bound.grid_shown != 1) return 0;
    // At 0.5 mm per device unit the limit is 1.5: 1.6 is redrawn, 1.5 hides the grid.
    if (size > 3.0 * px()) {
        if (bound.draw_dots) bound.draw_dots(1, dc);
        return 0;
    }
    *bound.grid_shown = 0;
    return -1;
}

int set_snap_step(double step) {
    if (!is_bound || step == *bound.snap_step) return 0;
    *bound.snap_step = step;
    // At 0.5 mm per device unit, step 0.5 keeps the snap, 0.4 stops it.
    if (*bound.snap_on == 1 && step < px()) {
        *bound.snap_on = 0;
        return -1;
    }
    return 0;
}
