// The zigzag pocket of the selected closed shapes: each region, offset
// inwards by the tool radius plus the finishing allowance and turned to
// the hatch angle, is filled by the scan-line core (toolpath/zigzag.h);
// then the outlines of its islands and its own outline are cut at that
// offset, and optionally finishing passes with the finishing tool.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "core/island.h"
#include "toolpath/cutvalues.h"

class Dc;

// Hatch angle in radians (the dialog shows degrees), finishing passes and
// the material they take; 0 at start.  The stepover is pocket_stepover
// (toolpath/tooltable.h).
extern double pocket_angle;
extern int pocket_finish_passes;
extern double pocket_finish_allowance;

enum : int {
    ZIGPOCKET_OK = 0,
    ZIGPOCKET_INTERRUPTED = 3,  // ESC (message 2008)
    ZIGPOCKET_NO_START = -4,    // a region without a lowest point (message 4027)
    ZIGPOCKET_FAILED = -1,      // no shape (2041), odd counts (4020) ...
};

// The turn that brings the hatch angle a onto the x axis: pi - a from 89
// degrees on, else -a.
double zigzag_hatch_turn(double a);

// The fill of one region, as build_zigzag_pocket calls it: the scan-line
// core (toolpath/zigzag.h) unless a test puts another in its place.
using ZigzagCoreFn = int (*)(CONTOUR* outer, double y_max, double stepover, const XFORM* back, Dc* dc);
extern ZigzagCoreFn zigzag_core_fn;
// Moves and plunges the last look took out of the last run's path
// (toolpath/pocketguard.h).
extern int zigzag_guard_moves;

// Builds the whole pocket of the selected closed shapes of list (instances
// expanded) into cut_list.  Any failure leaves cut_list as it was and
// shows its message; a stepover wider than the tool's diameter is refused
// so (message 4093), as the dialog refuses it.
int build_zigzag_pocket(EHEAD* list, Dc* dc);

// --- dialog 281 -------------------------------------------------------------
// The tool and cutting values (toolpath/cutvalues.h), the hatch and the
// finishing group.
struct ZigzagDialogValues : CutValues {
    double stepover = 0;
    double angle_deg = 0;
    int finish_tool = 1;
    int finish_passes = 0;
    double finish_allowance = 0;
    double finish_feed = 0, finish_plunge_feed = 0;
    int finish_spindle = 0;
};
// The fields as the dialog opens; the stepover is the current tool's radius.
ZigzagDialogValues zigzag_dialog_values();
// 0, or the message id with the control to focus: 4018 (1227) for a tool
// beyond the table, 4093 (1044) for a stepover wider than that tool's
// diameter, which would leave strips between the rows uncut.
int zigzag_dialog_check(const ZigzagDialogValues& v, int* control);
// Stores confirmed fields; those carrying a modal record are marked for
// the path when they changed.
void zigzag_dialog_apply(const ZigzagDialogValues& v);
using ZigzagDialogRunner = int (*)(ZigzagDialogValues& v);
extern ZigzagDialogRunner zigzag_dialog_runner;
// 1 after OK (values applied), -1 after Cancel.  Without a runner the
// current values are confirmed.
int zigzag_pocket_dialog();
