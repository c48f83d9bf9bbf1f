/*
 * Holds the offset settings as globals and copies them to and from the value structs that the
 * dialogs edit. A dialog works on its own copy, so nothing changes here until a store function
 * writes the struct back. The group flag and the corner join are shared by both structs: a value
 * stored from one dialog is what the other reads next.
 */
#include "effects/offset_settings.h"

#include "core/offset_join.h"
#include "platform/reset.h"

double offset_dist = 0;
int offset_mode = 0;
int inout_outer_on = 0;
double inout_outer_dist = 0;
int inout_inner_on = 0;
double inout_inner_dist = 0;
int inout_delete_bounds = 0;
int offset_weld_on = 1;
int offset_group_on = 1;
int outline_outer_only = 1;
double outline_dist = 0;

namespace {

// Repeats the initial values of the definitions above, so a changed default has to be changed in
// both places.
void reset_offset_settings() {
    offset_dist = 0;
    offset_mode = 0;
    inout_outer_on = 0;
    inout_outer_dist = 0;
    inout_inner_on = 0;
    inout_inner_dist = 0;
    inout_delete_bounds = 0;
    offset_weld_on = 1;
    offset_group_on = 1;
    outline_outer_only = 1;
    outline_dist = 0;
}
// The initializer makes the call during static initialization; the constant itself carries no
// information.
const bool registered_ = register_reset(&reset_offset_settings);

}  // namespace

InoutValues inout_values() {
    InoutValues v;
    v.outer_on = inout_outer_on;
    v.outer = inout_outer_dist;
    v.inner_on = inout_inner_on;
    v.inner = inout_inner_dist;
    v.delete_bounds = inout_delete_bounds;
    v.weld = offset_weld_on;
    v.group = offset_group_on;
    v.corner_arc = oft_corner_arc;
    return v;
}

void store_inout(const InoutValues& v) {
    inout_outer_on = v.outer_on;
    inout_outer_dist = v.outer;
    inout_inner_on = v.inner_on;
    inout_inner_dist = v.inner;
    inout_delete_bounds = v.delete_bounds;
    offset_weld_on = v.weld;
    offset_group_on = v.group;
    oft_corner_arc = v.corner_arc;
}

OutlineValues outline_values() {
    OutlineValues v;
    v.dist = outline_dist;
    v.outer_only = outline_outer_only;
    v.group = offset_group_on;
    v.corner_arc = oft_corner_arc;
    return v;
}

void store_outline(const OutlineValues& v) {
    outline_dist = v.dist;
    outline_outer_only = v.outer_only;
    offset_group_on = v.group;
    oft_corner_arc = v.corner_arc;
}
