// The spoon-letter pocket (command 34505 "湯匙字挖模"): the selected closed
// shapes are cut as inward offset levels, each one outline pass at its own
// depth, so that in section the tool follows a profile curve the operator
// drew from top left to bottom right.  A depth table sampled along the
// profile (offset by the tool radius, scaled to the maximum depth) gives
// each level its offset from the level outside it and its depth; its last
// entry repeats until the region is used up.  The first levels may run at
// a reduced feed.
//
// User-interface thread only.
#pragma once

#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "toolpath/cutvalues.h"

class Dc;

// --- settings (kept between runs) ---------------------------------------------------
extern double span_stepover;      // samples along the profile; 0 at start
extern double span_max_depth;     // depth of the profile's lowest point; 3 at start
extern int span_first_slow_on;    // reduce the feeds of the first levels
extern int span_first_slow_pct;   // their feed in percent, 1 to 999; 60 at start
// 1: each level's outline comes from the corner-lift contour work instead
// of the offset engine (the profile switch "MvspanContourUseMv3d", read by
// the command at every run).
extern int span_use_mv3d;

// --- the depth table ----------------------------------------------------------------
// Entry i serves level i + 2: its offset from level i + 1 (entry 0: from
// the selected outline) and its depth (z).
struct SpanEntry {
    double offset;
    double depth;
};
extern std::vector<SpanEntry> span_table;
extern int span_table_last;    // index of the final entry
extern int span_first_levels;  // leading levels cut at the reduced feed: 1 or 2

enum : int {
    SPAN_BAD_PROFILE = -1,  // right to left, flat, a circle, or too long for the table
    SPAN_NO_OFFSET = -2,    // the profile's offset gave nothing
};
// Most entries a table may hold (samples beyond it refuse the profile).
constexpr int SPAN_TABLE_MAX = 100000;

// Builds the table from the profile (a line, arc, circle, curve or
// polyline), maximum depth D, stepover u, tool radius r and work plane z0.
// The index of the final entry, or SPAN_BAD_PROFILE / SPAN_NO_OFFSET.
int build_span_depth_table(const ENODE* profile, double D, double u, double r, double z0,
                           std::vector<SpanEntry>* table);

// What the last run built (for the tests and the notes).
struct SpanReport {
    int levels = 0;  // deepest level number reached
    int cut = 0;     // level contours cut
    int guard_moves = 0;  // moves and plunges the last look took out (toolpath/pocketguard.h)
    int given_up = 0;     // contours whose corner-lift offset was given up: no level inside them
};
extern SpanReport span_report;

// The levels of the selected closed shapes of drawing and their cuts.  0,
// or -1 (more than 555 levels: message 4028; a level without a start).
int build_span_levels(EHEAD* drawing, Dc* dc);
// The recursive level builder.  0, or -1 past 555 levels.
int span_offset_levels(CHEAD* list, Dc* dc);
// Cuts one level contour at its depth.  1, -1 without a start point.
int cut_span_contour(CONTOUR* c, Dc* dc);
// Table, levels and cuts for the profile: 0, or -1 after the message
// (4030 for a profile that gives no table, 4028 for too many levels); on
// failure cut_list is as it was.
int run_span_pocket(ENODE* profile, Dc* dc);

// --- dialog 340 ------------------------------------------------------------------------
// The tool, feeds, spindle and Z levels (the cut depth is not shown) with
// the spoon's own fields.
struct SpoonDialogValues : CutValues {
    double stepover = 0;
    double max_depth = 0;
    int first_slow_on = 0;
    int first_slow_pct = 60;
};
// The fields as the dialog opens: a stepover below 0.0001 preset to a
// quarter of the tool radius, a depth below 1e-6 to the tool diameter.
SpoonDialogValues spoon_dialog_values();
// 0, or 4018 with the control 1227 for a tool outside the table.
int spoon_dialog_check(const SpoonDialogValues& v, int* control);
// Stores confirmed fields; those carrying a modal record are marked for
// the path when they changed.
void spoon_dialog_apply(const SpoonDialogValues& v);
using SpoonDialogRunner = int (*)(SpoonDialogValues& v);
extern SpoonDialogRunner spoon_dialog_runner;
// 1 after OK (values stored), -1 after Cancel.  Without a runner the
// current values are confirmed.
int spoon_pocket_dialog();
