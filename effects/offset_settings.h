// The settings of the offset commands (33212 offset, 33405 inner and outer
// lines, 33406 outline letters) and what their dialogs 207 and 208
// exchange.  They live while the program runs and are not stored.
//
// User-interface thread only.
#pragma once

extern double offset_dist;       // distance of the single-shape offset
extern int offset_mode;          // 0 by distance, 1 through a point
extern int inout_outer_on;       // 33405: outward offset on, and its distance
extern double inout_outer_dist;
extern int inout_inner_on;       // 33405: inward offset on, and its distance
extern double inout_inner_dist;
extern int inout_delete_bounds;  // 33405 deletes the selected shapes afterwards
extern int offset_weld_on;       // 33405 welds its offsets into regions
extern int offset_group_on;      // 33405 and 33406 make one group instance
extern int outline_outer_only;   // 33406 offsets the outermost contours only
extern double outline_dist;      // distance of 33406

// Dialog 207 "設定內外偏置".
struct InoutValues {
    int outer_on = 0;
    double outer = 0;
    int inner_on = 0;
    double inner = 0;
    int delete_bounds = 0;
    int weld = 1;
    int group = 1;
    int corner_arc = 0;  // the offset engine's corner join: 0 straight, 1 arc
};
InoutValues inout_values();
void store_inout(const InoutValues& v);

// Dialog 208 "設定外框字".
struct OutlineValues {
    double dist = 0;
    int outer_only = 1;
    int group = 1;
    int corner_arc = 0;
};
OutlineValues outline_values();
void store_outline(const OutlineValues& v);
