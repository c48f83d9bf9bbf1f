// Contour cut: the selected closed shapes cut out of the material.  The
// tool runs once round each shape at the tool radius outside it (inside a
// hole), holes before the shape around them, in one or several depth
// passes down to the cutting depth.  Each contour gets an entry planned for
// it (start point, lead-in, overcut, slowed or lifted end part, lead-out):
// near the tool, with a lead whose every move keeps a tool radius from
// every selected shape, and so out of every part: shortened, or its start
// moved along the loop, where the one asked for does not fit.
//
// The cut-in, overcut and slow-down settings are the [Cut] keys of
// toolpath/cutcfg.h; the others below live for the program's run, the
// entry-angle restriction in the profile (Settings/CutInCirAngle).
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/island.h"

class Dc;

// --- settings ------------------------------------------------------------------
extern int contour_cut_reverse;      // 1: the other side of every shape, directions reversed
extern int contour_end_lift_on;      // rise to contour_end_lift_z for the end part
extern double contour_end_lift_z;    // -1 at start
extern int contour_multi_on;         // several depth passes
extern double contour_pass_step;     // depth increment per pass
extern double contour_cut_allowance; // side allowance of the roughing passes
// Entry-angle restriction for circles, rectangles and ellipses: 0, 90, 180
// or 270 degrees; bit 31 set = off; -1 = not read from the profile yet.
extern int cut_in_cir_angle;
constexpr int kCutInAngleOff = static_cast<int>(0x80000000u);
// Signed offset of the contours being cut (the tool radius, plus the
// allowance on roughing passes, negative when reversed).
extern double contour_cut_offset;

// Cut-in modes (cfg_cut_in_method).
enum : int {
    CUTIN_PLUNGE = 0,     // straight down at the start point
    CUTIN_LINE = 1,       // a straight lead-in along the normal
    CUTIN_ARC = 2,        // a quarter-arc lead-in, tangent at the start
    CUTIN_ARC_OUT = 3,    // lead-in and lead-out arcs
    CUTIN_CORNER = 4,     // plunge at a corner of the shape
};

// What the last run did.
struct ContourReport {
    int contours;  // contours cut
    int plunged;   // contours without a usable lead, plunged directly (message 4021, once a run)
    int passes;    // passes of the first run (roughing included)
};
extern ContourReport contour_report;

// --- passes --------------------------------------------------------------------
struct ContourPassPlan {
    int count;      // passes of the first run
    double step;    // depth change per pass (negative: downwards)
    int first;      // 1: a final pass at the exact radius follows the first run
    double offset;  // signed offset of the first run
};
// The pass plan of the current settings.  A cutting depth an increment or
// more above the work plane gives one pass and clears contour_multi_on.
ContourPassPlan plan_contour_passes();

// The island tree of the selected closed shapes of drawing (instances
// expanded), offset by the signed distance (positive: outer contours grow,
// holes shrink), nested again and oriented for the cut.  Every offset
// outline keeps the distance from every shape, on the free side of them
// (toolpath/contour_band.h); *narrow (when given) counts the free regions
// too narrow for the tool, where nothing is cut.  The contours own their
// shapes.  1 when contours were made, 0 when none, and 0 too when a
// character taken gave no closed outline (status, when given, then holds
// ISLAND_TEXT_UNREAD): the letters are not cut round as if absent.
int build_contour_cut_tree(CHEAD* out, EHEAD* drawing, int reverse, double offset, int* narrow = nullptr,
                           IslandStatus* status = nullptr);
// The holes of each top-level contour move into the top list just before
// it (their own children stay below them).
void hoist_contour_holes(CHEAD* tree);
// Every contour of the tree, children before their contour: a feed record
// restoring cut_feed first when a slow-down left it pending, then its
// passes.  Stops at the first negative result.
int cut_contour_tree_passes(CHEAD* tree, int first, int count, double step, Dc* dc);

// --- one contour ----------------------------------------------------------------
struct ContourEntry {
    DPT s;          // start point, on segment s0 (the circle itself for a circle)
    ENODE* s0;
    DPT e;          // where the tool goes down
    DPT o;          // centre of the lead arc
    int arc_dir;    // 2 clockwise, 3 counter-clockwise
    DPT x;          // lead-out exit of the start (mode 3)
    DPT m;          // where the normal-feed part of the last pass ends, on s1
    ENODE* s1;
    DPT f;          // where the last pass ends (S moved by the overcut), on s2
    ENODE* s2;
    DPT fo, fx;     // lead-out of F: centre and exit (mode 3)
    bool end_part;  // the last pass has a slowed or lifted part from M to F
    bool full_loop; // M is S itself: the last pass runs the whole loop to it
};
// The entry of a contour for the cut-in modes 0-3: 1 when found, 0 when it
// fell back to the reference point (a direct plunge there).
int plan_contour_entry(CONTOUR* c, ContourEntry* out);
// The same for mode 4, the plunge at a corner.
int plan_corner_entry(CONTOUR* c, ContourEntry* out);
// All passes of one contour (a direct plunge when no entry was found, and
// message 4021 for the first such contour of a run).  0.
int cut_contour_passes(CONTOUR* c, int first, int count, double step, Dc* dc);

// The point at a signed path length from p on a circle run in direction
// dir (2 or 3), or on a closed polyline from p on segment seg (the new
// segment in *seg_out); positive lengths go in the running direction.
DPT walk_circle(DPT p, const CNODE* c, int dir, double len);
DPT walk_pline(const PNODE* p, ENODE* seg, DPT at, double len, ENODE** seg_out);
// Cuts along a closed polyline from P on segment a to Q on segment b in
// its direction (round the ring when Q lies behind P on the same segment).
void cut_pline_between(const PNODE* p, ENODE* a, DPT pa, ENODE* b, DPT qb, Dc* dc);

// Shapes an entry must keep clear of: the selected shapes of a list
// (polylines by their segments, curves flattened, instances by their
// shapes), indexed by their boxes.  Built by the run; tests build it
// themselves before planning entries.
void contour_clearance_begin(EHEAD* drawing);
void contour_clearance_end();
// Whether a circle of radius r about p reaches into any of those shapes.
bool contour_entry_blocked(DPT p, double r);

// --- the run and its dialog (389) ------------------------------------------------
// The cut of the selected shapes with the settings in force: checkpoint,
// pending modal records, passes (a final pass at the exact radius after
// roughing with an allowance), final lift, and message 4092 with the
// number of free regions too narrow for the tool, left uncut.  0; -2 with
// message 2041 when no closed shape is selected, or with 4092 when every
// region is too narrow (the path is then left as it was).
int contour_cut_build(EHEAD* drawing, Dc* dc);

struct ContourDialogValues {
    double z_cut_depth;
    int profile_dir_index;  // 0 clockwise, 1 counter-clockwise
    int island_dir_index;
    int reverse;
    int cut_in_method;
    double cut_in_len;
    double over_cut_len;
    int end_speed_down;
    int end_speed_down_rate;
    double end_len;
    int end_lift_on;
    double end_lift_z;
    int multi_on;
    double pass_step;
    double allowance;
    int angle_on;     // entry-angle restriction on
    int angle_index;  // 0..3 for 0, 90, 180, 270 degrees
};
ContourDialogValues contour_dialog_values();
void contour_dialog_apply(const ContourDialogValues& v);
// The runner of dialog 389 (the Qt dialog in the program; tests install
// their own): 1 after OK, -1 after Cancel.  Without one the settings are
// confirmed as they are.
using ContourDialogRunner = int (*)(ContourDialogValues& v);
extern ContourDialogRunner contour_dialog_runner;
// -1 on Cancel, 1 after OK with the values stored.
int run_contour_cut_dlg();
