/*
 * Defines the cut-path settings as plain globals and gives them their defaults. One function
 * writes the whole set, and it runs once during static initialisation and is then registered as a
 * reset handler, so start-up and a later reset give the same values.
 */
#include "toolpath/cutcfg.h"

#include "platform/reset.h"

double cfg_feedrate_finish;
int work_in_inch;
double cfg_z_feedrate_finish;
int cfg_finish_speed;
int cfg_profile_dir;
int cfg_island_dir;
int cfg_cut_in_method;
double cfg_cut_in_len;
double cfg_over_cut_len;
int cfg_cut_end_speed_down;
int cfg_cut_end_speed_down_rate;
double cfg_cut_end_len;

int cfg_draw_clf_flag;
int cfg_clf_array_color;
int cfg_post_also_flag;
std::string cfg_post_also_save_to;
std::string cfg_post_default_ext;
int cfg_cnc_data_same_path;
std::string cfg_cnc_path;
double cfg_cut_grid_size[2];
double cfg_cut_snap_size[2];
double cfg_material_base_mm[2];
double cfg_material_wh_mm[2];
double cfg_material_base_in[2];
double cfg_material_wh_in[2];

namespace {
void set_pair(double* xy, double x, double y) {
    xy[0] = x;
    xy[1] = y;
}
}  // namespace

void reset_cut_settings() {
    work_in_inch = 0;
    cfg_feedrate_finish = kDefaultFinishFeed;
    cfg_z_feedrate_finish = kDefaultFinishPlungeFeed;
    cfg_finish_speed = kDefaultFinishSpindle;
    cfg_profile_dir = 2;
    cfg_island_dir = 3;
    cfg_cut_in_method = 0;
    cfg_cut_in_len = 1.0;
    cfg_over_cut_len = 0.0;
    cfg_cut_end_speed_down = 0;
    cfg_cut_end_speed_down_rate = 30;
    cfg_cut_end_len = 0.0;

    cfg_draw_clf_flag = 307;
    cfg_clf_array_color = 7;
    cfg_post_also_flag = 0;
    cfg_post_also_save_to = "A:";
    cfg_post_default_ext = ".CNC";
    cfg_cnc_data_same_path = 0;
    cfg_cnc_path = "DATA";
    set_pair(cfg_cut_grid_size, 10.0, 1.0);
    set_pair(cfg_cut_snap_size, 10.0, 1.0);
    set_pair(cfg_material_base_mm, -10.0, -10.0);
    set_pair(cfg_material_wh_mm, 460.0, 650.0);
    // The inch sheet is a round set of its own, not a conversion: 18 in is 457.2 mm, against 460
    // mm above.
    set_pair(cfg_material_base_in, -1.0, -1.0);
    set_pair(cfg_material_wh_in, 18.0, 25.0);
}

namespace {
// The comma operator sets the defaults first, then registers the handler. This must stay below the
// definitions above, because the strings have to be constructed before they are assigned.
const bool registered_ = (reset_cut_settings(), register_reset(&reset_cut_settings));
}  // namespace
