/*
 * Keeps the grid and ortho switches and paints the grid dots pixel by pixel. toggle_grid_display
 * flips grid_shown first and passes the new value to draw_grid_dots, so one routine both draws and
 * erases. install_display_toggles gives the view these functions and, through bind_grid_settings,
 * gives the core grid setters pointers to the same variables, so both sides work on one set of
 * values.
 */
#include "app/gridtoggle.h"

#include <cmath>
#include <new>
#include <vector>

#include "app/envfile.h"
#include "app/viewlogic.h"
#include "core/grid_snap.h"
#include "core/messages.h"
#include "core/selection.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/mapping.h"
#include "view/rubberband.h"
#include "view/pointinput.h"
#include "view/viewcfg.h"
#include "view/workarea.h"

int grid_shown;

namespace {

void gridtoggle_reset() { grid_shown = 0; }
const bool registered_ = register_reset(&gridtoggle_reset);

bool too_dense(double spacing) { return !(spacing > 0.0) || 3.0 * mm_per_px_x > spacing; }

// The smallest multiple of s at or above v.
double first_multiple(double v, double s) { return std::ceil(v / s) * s; }

}  // namespace

int toggle_grid_snap() {
    if (grid_snap_on) {
        grid_snap_on = 0;
        return 0;
    }
    if (grid_step >= mm_per_px_x) {
        grid_snap_on = 1;
        return 1;
    }
    return -1;
}

int toggle_grid_display(Dc* dc) {
    // Density is tested only when switching on, so dots that became too dense after zooming out
    // can still be switched off.
    if (!grid_shown && too_dense(cfg_grid_size)) return -1;
    grid_shown = grid_shown ? 0 : 1;
    draw_grid_dots(grid_shown, dc);
    // The dots went in the background colour, through every line that
    // crossed one: the drawing is drawn again over them, in its order, as a
    // full repaint would.
    if (!grid_shown && dc && !dc->isNull()) {
        draw_ehead_sel(&draw_list, dc);
        view_draw_cut_list(DRAW_MODE_NORMAL, dc);
    }
    return 0;
}

void toggle_ortho() { ortho_on = ortho_on ? 0 : 1; }

int draw_grid_dots(int flag, Dc* dc) {
    const double s = cfg_grid_size;
    if (too_dense(s)) return 0;
    if (!dc || dc->isNull()) return 0;
    const double x0 = first_multiple(view_left, s);
    const double y0 = first_multiple(view_bottom, s);
    // With s = 10 and a view from 12 to 47, x0 is 20 and nx is floor(2.7) + 1 = 3: columns 20, 30
    // and 40. A view from 12 to 17 gives 0 and nothing is drawn.
    const double nx = std::floor((view_right - x0) / s) + 1.0;
    const double ny = std::floor((view_top - y0) / s) + 1.0;
    if (!(nx >= 1.0) || !(ny >= 1.0)) return 1;
    std::vector<int> cols;
    try {
        cols.resize(static_cast<size_t>(nx));
    } catch (const std::bad_alloc&) {
        out_of_memory_box();
        return 1;
    }
    for (size_t i = 0; i < cols.size(); ++i) cols[i] = world_to_dev_x(x0 + static_cast<double>(i) * s);
    const COLORREF c = flag == 1 ? rb_color : bg_color;
    const int old_rop = dc->setRop2(R2_COPYPEN);
    const int rows = static_cast<int>(ny);
    for (int j = 0; j < rows; ++j) {
        const int y = world_to_dev_y(y0 + j * s);
        for (const int x : cols) dc->setPixel(x, y, c);
    }
    dc->setRop2(old_rop);
    return 1;
}

void bind_grid_settings() {
    GRID_SETTINGS g;
    g.grid_size = &cfg_grid_size;
    g.grid_shown = &grid_shown;
    g.snap_step = &grid_step;
    g.snap_on = &grid_snap_on;
    g.mm_per_px_x = &mm_per_px_x;
    g.draw_dots = [](int draw, Dc* dc) { draw_grid_dots(draw, dc); };
    set_grid_settings(&g);
}

void install_display_toggles() {
    bind_grid_settings();
    ViewServices& v = view_services();
    v.toggle_grid_display = &toggle_grid_display;
    v.toggle_ortho = [](Dc*) { toggle_ortho(); };
    v.toggle_grid_snap = [](Dc*) { toggle_grid_snap(); };
    v.draw_grid_dots = [](Dc* dc) {
        if (grid_shown == 1) draw_grid_dots(1, dc);
    };
}
