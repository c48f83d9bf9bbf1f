// What the probe post read from the job record it was given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProbeRead {
    int32_t check = 1;  // post_param_check
    int32_t first_cut_pause, reset_cut, mode, dest, unit, zero, arc_level, end_pos;
    std::string out_path, prog_name, title, kbf_file, user_folder;
    double base_x, base_y, far_x, far_y, scale, table_w, table_h, base_x2, base_y2, mat_w, mat_h, divide_len, thickness;
    void* parent;
    // Both pass tables: count, rapid Z and each pass's depth and feeds.
    std::vector<double> reset_pass, bound_pass;
    // The layout: its plates' moves and the boundary lines; empty without one.
    bool has_layout;
    std::vector<double> layout;
    // The cut list: kind and first two coordinates of every record.
    std::vector<double> cuts;
    int32_t rebuild_result = -100;
};
