// The corner-lift carving run (command 34506 "３Ｄ挑角"): the parameters
// confirmed in dialog 341, the island tree of the selected closed shapes
// (wrapped for carving outside the outermost contours when asked), the
// contour loop over it in one or several depth passes, and the clearing of
// the flat bottoms of the last pass (toolpath/vcarve_clear.h).
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "core/island.h"
#include "toolpath/vcarve.h"

class Dc;

// --- parameters beside those of toolpath/vcarve.h -------------------------------
extern int lift_outward;          // 1: carve outside the outermost contours
extern int lift_angle_by_length;  // 1: the tip angle follows from the tool length and diameter
extern double lift_tool_length;   // cutting length of the V tool; 5 at start
extern int lift_multi_on;         // depth passes; -1 until the profile was read
extern double lift_multi_step;    // depth increment per pass

// What the last run did (for the tests and the notes).
struct LiftRunReport {
    int passes = 0;        // depth passes planned
    int passes_run = 0;    // passes carved
    double pass_step = 0;  // their increment
    int regions = 0;       // contours carved in the last pass
    int wraps = 0;         // wrapping contours made by the outward mode
    int bottoms = 0;       // flat-bottom outlines collected for clearing
};
extern LiftRunReport lift_run_report;

// --- dialog 341 -------------------------------------------------------------------
struct LiftDialogValues {
    int clear_mode;          // 0 none, 1 back and forth, 2 rings, 3 group shape
    double max_depth;
    double clear_step;
    int outward;
    int angle_mode;          // 0 the angle is entered, 1 it follows from the length
    double tip_angle;
    double tool_length;
    int overcut_on;
    int twice;
    double overcut_height;
    int tool;                // shown only
    double tool_diameter;    // shown only (control 1009)
    double plunge_feed;
    int spindle;
    double feed;
    double multi_step;
    int multi_on;
};
// The fields as the dialog opens: the profile's pass keys read on the
// first call of a program run, a maximum depth of 0 replaced by its
// default, the tip angle of the current tool.
LiftDialogValues lift_dialog_values();
// Stores confirmed fields: changed feeds and spindle become current and
// pending for the path; the pass keys are written to the profile.
void lift_dialog_apply(const LiftDialogValues& v);
// The tip angle in degrees of a V tool of the given diameter and cutting
// length (2 atan(radius / length)).
double lift_angle_of_length(double diameter, double length);
using LiftDialogRunner = int (*)(LiftDialogValues& v);
extern LiftDialogRunner lift_dialog_runner;
// 1 after OK (values stored), -1 after Cancel.  Without a runner the
// current values are confirmed.
int lift_param_dialog();

// --- the run ----------------------------------------------------------------------
// Asked once per contour and once per pass (the walk asks lift_esc_poll
// itself); non-zero stops the run as interrupted.  Null: never.
extern int (*lift_run_esc_poll)();

// The dialog, then the carving of the selected closed shapes of list into
// cut_list with the clearing of the flat bottoms.  0 done, -1 dialog
// cancelled, 3 interrupted (message 2008), another non-zero value after a
// failure reported where it arose.  On any non-zero result after the dialog
// cut_list is as it was.
int run_corner_lift(EHEAD* list, Dc* dc);
// Carves every contour of a flat contour list; after it lift_path_list
// holds the flat-bottom outlines of the contours that bound material (when
// a clear mode is set).  0, or the first non-zero result.
int carve_contour_list(CHEAD* contours, Dc* dc);
// The outward mode's grouping: the top level of the tree replaced by
// wrapping contours each holding the outermost contours whose boxes, grown
// by 2 lift_max_radius, touch; then the carving parity set again from the
// top (wrapping contours bound material).
void wrap_outermost_contours(CHEAD* tree);
