// Settings of the view kept in the environment file ([Setting] and [Draw]).
// The environment file binds its keys to these globals; reset_view_settings
// puts the defaults back (also at start-up).
#pragma once

#include <string>

// [Setting]
extern int cfg_mouse_rm_button_swap;  // the right button acts as the left one
extern std::string cfg_data_path;     // folder of drawing files; the view fills it when empty
extern int import_file_type;          // the filter last chosen in the import dialog
extern int cfg_zoom_fast_scale;       // zoom factor of the fast zoom, 1..20
extern double cfg_scroll_ratio;       // share of the window one scroll step moves
extern int cfg_m_button_osnap;        // the middle button opens the object-snap menu

// [Draw]
extern int cfg_draw_pnode_dir;  // the drawing shows the direction marks of polylines
extern int cfg_blip_mode;       // picked points leave a mark
extern int cfg_large_cursor;    // the cross-hair spans the window
extern double cfg_grid_size;    // spacing of the grid dots, world units

void reset_view_settings();
