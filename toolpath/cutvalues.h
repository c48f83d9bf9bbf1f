// The tool and cutting values that every toolpath dialog confirms before a
// path is built: the current tool, the feeds, the spindle speed and the
// four Z levels.  The dialogs show them, check the tool against the tool
// table and store them back; a value that changed is marked for the path,
// so that its modal record is written (or settled in place) before the next
// motion.
//
// User-interface thread only.
#pragma once

#include "core/messages.h"

struct CutValues {
    int tool = 1;  // 1-based position in list 0 of tool_table
    double feed = 0;
    double plunge_feed = 0;
    int spindle = 0;
    double z_rapid = 0;
    double z_rapid_plunge = 0;
    double z_work_plane = 0;
    double z_cut_depth = 0;
};

// The values in force now.
CutValues cut_values_now();
// 0, or the message id with the control to put the focus on: 4018 and
// 1227 for a tool outside 1 to the count of list 0 of the tool table.
int cut_values_check(const CutValues& v, int* control);
// Stores confirmed values, in this order: a new tool becomes current (its
// tool record, spindle and feeds pending, both diameter values from the
// table); the spindle speed when it differs; then feed, plunge feed, rapid
// Z, cut depth, work plane and rapid-plunge Z, each when it changed by
// 0.0001 or more.  Everything stored is marked pending for the path.
void cut_values_apply(const CutValues& v);
// A confirmation dialog run through its runner: shown again, after the
// message check gives, until its fields pass, then its fields applied.  1,
// or -1 when the runner returns anything but OK (1).  Without a runner the
// values as they are are applied.
template <class Values, class Check, class Apply>
int run_checked_dialog(int (*runner)(Values&), Values v, Check check, Apply apply) {
    if (runner) {
        for (;;) {
            if (runner(v) != 1) return -1;
            int control = 0;
            const int msg = check(v, &control);
            if (msg == 0) break;
            error_id(msg);
        }
    }
    apply(v);
    return 1;
}

// A spindle speed typed as a real: plus 0.5, truncated, kept within the int
// range (NaN as 0).
int spindle_rounded(double speed);
