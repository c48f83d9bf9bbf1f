/*
 * Defines the view's settings and gives them their defaults through one function, which runs at
 * start-up and again at each registered reset.
 */
#include "view/viewcfg.h"

#include "platform/reset.h"

int cfg_mouse_rm_button_swap;
std::string cfg_data_path;
int import_file_type;
int cfg_zoom_fast_scale;
double cfg_scroll_ratio;
int cfg_m_button_osnap;

int cfg_draw_pnode_dir;
int cfg_blip_mode;
int cfg_large_cursor;
double cfg_grid_size;

void reset_view_settings() {
    cfg_mouse_rm_button_swap = 0;
    cfg_data_path.clear();
    import_file_type = 0;
    cfg_zoom_fast_scale = 4;
    cfg_scroll_ratio = 0.25;
    cfg_m_button_osnap = 0;

    cfg_draw_pnode_dir = 1;
    cfg_blip_mode = 1;
    cfg_large_cursor = 0;
    cfg_grid_size = 0.0;
}

namespace {
// Stands below the globals because cfg_data_path must be constructed before the reset clears it.
const bool registered_ = (reset_view_settings(), register_reset(&reset_view_settings));
}  // namespace
