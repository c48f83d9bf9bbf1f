/*
 * Carries the tool and cutting values from the path's globals into a CutValues that a dialog can
 * edit, and back again. cut_values_apply stores the tool as given, so cut_values_check has to pass
 * first.
 */
#include "toolpath/cutvalues.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"

namespace {
constexpr int STR_TOOL_BEYOND_TABLE = 4018;
constexpr int kToolControl = 1227;
}  // namespace

CutValues cut_values_now() {
    CutValues v;
    v.tool = cur_tool;
    v.feed = cut_feed;
    v.plunge_feed = cut_plunge_feed;
    v.spindle = cut_spindle;
    v.z_rapid = z_rapid;
    v.z_rapid_plunge = z_rapid_plunge;
    v.z_work_plane = z_work_plane;
    v.z_cut_depth = z_cut_depth;
    return v;
}

int cut_values_check(const CutValues& v, int* control) {
    if (v.tool < 1 || v.tool > tool_table.GetCount(CToolTable::LIST_MM)) {
        if (control) *control = kToolControl;
        return STR_TOOL_BEYOND_TABLE;
    }
    if (control) *control = 0;
    return 0;
}

void cut_values_apply(const CutValues& v) {
    if (v.tool != cur_tool) {
        cur_tool = v.tool;
        mark_tool_change();
        // Both diameters are looked up with cur_tool, so the new tool has to be assigned before
        // this.
        cfg_tool_dia = cfg_tool_dia_comp = tool_diameter(cur_tool);
    }
    if (v.spindle != cut_spindle) {
        cut_spindle = v.spindle;
        mark_modal_pending(CT_SPINDLE);
    }
    struct Real {
        double value;
        double* into;
        uint32_t type;
    };
    // Each entry ties a confirmed value to its global and its modal record type. A z_rapid of 5
    // confirmed as 5.00005 stays 5 with nothing marked, while 5.001 is stored and marked. A NaN
    // fails the comparison and is not stored.
    for (const Real& r : {Real{v.feed, &cut_feed, CT_FEED}, Real{v.plunge_feed, &cut_plunge_feed, CT_PLUNGE_FEED},
                          Real{v.z_rapid, &z_rapid, CT_Z_RAPID}, Real{v.z_cut_depth, &z_cut_depth, CT_Z_CUT},
                          Real{v.z_work_plane, &z_work_plane, CT_Z_REFERENCE},
                          Real{v.z_rapid_plunge, &z_rapid_plunge, CT_Z_RAPID_PLUNGE}}) {
        if (std::fabs(r.value - *r.into) >= 0.0001) {
            *r.into = r.value;
            mark_modal_pending(r.type);
        }
    }
}

int spindle_rounded(double speed) {
    if (std::isnan(speed)) return 0;
    // Truncation goes toward zero, so 1499.5 gives 1500 but -2.5 gives -2.
    const double s = std::trunc(speed + 0.5);
    // The limits are compared as doubles because converting an out-of-range double to int is
    // undefined.
    if (s >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (s <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(s);
}
