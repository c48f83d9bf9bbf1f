// Cut-path settings kept in the environment file ([Cut] and [CutSetting])
// beside the machine state of toolpath/cutpath.h: the finishing pass, the
// contour directions, lead-in, overcut and end slow-down, the cut-path
// drawing, the post output and the cut grid and material of the two units.
// reset_cut_settings puts the defaults back (also at start-up).
#pragma once

#include <string>

// The cutting data a start without settings works with: those of tool 1 of
// the shipped tool table, a 2.4 mm two-flute end mill in acrylic on an
// engraving spindle, in mm/min and rpm as a G-code controller takes them
// under G21/G94.  About 0.033 mm a tooth at 1200 mm/min and 18,000 rpm; the
// plunge a quarter of the feed, as an end mill that does not cut at its
// centre goes in without rubbing or melting the sheet.
inline constexpr double kDefaultFeed = 1200.0;
inline constexpr double kDefaultPlungeFeed = 300.0;
inline constexpr int kDefaultSpindle = 18000;
// The finishing pass, with tool 1 too: the thin allowance at two thirds of
// the roughing feed leaves a clean wall; the plunge again a quarter.
inline constexpr double kDefaultFinishFeed = 800.0;
inline constexpr double kDefaultFinishPlungeFeed = 200.0;
inline constexpr int kDefaultFinishSpindle = 18000;

// [Cut]
extern double cfg_feedrate_finish;    // XY feed of the finishing pass
extern double cfg_z_feedrate_finish;  // Z feed of the finishing pass
extern int cfg_finish_speed;          // spindle speed of the finishing pass
extern int cfg_profile_dir;           // outer contours: 2 clockwise, 3 counter-clockwise
extern int cfg_island_dir;            // islands: 2 clockwise, 3 counter-clockwise
extern int cfg_cut_in_method;         // lead-in method, 0..3
extern double cfg_cut_in_len;         // lead-in length
extern double cfg_over_cut_len;       // overcut length of a closed contour
extern int cfg_cut_end_speed_down;    // slow down before the end of a contour
extern int cfg_cut_end_speed_down_rate;  // the slow feed, percent
extern double cfg_cut_end_len;        // length of the slow end

// [CutSetting]
extern int cfg_draw_clf_flag;      // display switches of the cut-path drawing (a bit word)
extern int cfg_clf_array_color;    // palette index of its arrows and marks, 0..15
extern int cfg_post_also_flag;     // posting also saves a copy
extern std::string cfg_post_also_save_to;  // folder of that copy
extern std::string cfg_post_default_ext;   // extension of posted files
extern int cfg_cnc_data_same_path; // posted files go beside the drawing
extern std::string cfg_cnc_path;   // folder of posted files
// Pairs per unit: [0] millimetres, [1] inches (grid and snap), or x, y.
extern double cfg_cut_grid_size[2];
extern double cfg_cut_snap_size[2];
extern double cfg_material_base_mm[2];
extern double cfg_material_wh_mm[2];
extern double cfg_material_base_in[2];
extern double cfg_material_wh_in[2];

// 1 while the program works in inches (the machine set-up's unit).
extern int work_in_inch;

void reset_cut_settings();
