// Ring pocket: the inside of the selected closed shapes cleared with
// concentric rings.  The first ring runs one tool radius inside the outline
// (and outside the islands), each further ring one stepover further in,
// until nothing is left; the rings are then cut in one continuous order
// (toolpath/cutorder.h) with the islands hung into the tree
// (toolpath/islandattach.h).
//
// A shape too narrow for the first ring is left uncut and counted (message
// 4092 once per run): the tool cannot enter it without cutting into its
// walls.  So is a shape the first ring keeps only part of where the rest is
// as wide as the tool to a hair (toolpath/narrow.h): the rings cut what the
// tool reaches, and the message counts it.  ring_retry_narrow turns on the
// old behaviour, retrying such a shape with offsets below the tool radius.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "core/island.h"
#include "toolpath/cutvalues.h"

class Dc;

// Stepover as a fraction of the tool diameter, 0.1 to 1.0; 0.5 at start.
extern double ring_stepover_ratio;
// 1: a shape too narrow for the first ring is retried with offsets of
// less than the tool radius (its rings then come closer to the walls than
// the tool radius).  0 at start.
extern int ring_retry_narrow;
// 1: each run works out once what every level asks again of the drawn
// outlines (their curves as arcs, the whole pocket's offset at a
// distance) and of a level's new shapes (their outlines for the point
// tests).  The result does not depend on it; tests compare both.  1 at
// start.
extern int ring_reuse_outlines;
// 1: a ring whose region is shown too thin to hold anything at the next
// distance is neither offset itself nor looked for in the whole pocket
// offset again; the same proof spares the look into the pocket where a
// ring's own offset gave nothing.  The result does not depend on it;
// tests compare both.  1 at start.
extern int ring_skip_thin;
// 1: the thin-region proof first looks for a point of the region far from
// every outline along a few rows, before any grid is made, and answers no
// where it finds one; it marks the cells beside each crossing of a row
// with an outline covered as it finds them, and measures the cells
// likeliest to lie far from the outlines first, answering no as soon as
// one does, before measuring every element against the cells left.  Its
// answers do not depend on it; tests compare both.  1 at start.
extern int ring_thin_fast;
// 1: a ring whose own offset gave nothing first looks at the pocket's
// outline offset with only the islands within reach of the ring, and
// offsets the whole pocket at that distance only where that gives a shape
// near the ring.  The result does not depend on it; tests compare both.
// 1 at start (while ring_reuse_outlines is 1).
extern int ring_pocket_near;
// Asked once per level of the generation; non-zero ends it as
// interrupted.  Null: never.
extern int (*ring_esc_poll)();
// Tests: every offset of a ring or of the whole pocket the run asks for
// (the ring with its islands, taken out of its list, offset inwards by d
// into shapes), answered in place of the contour-set offset: -1 with
// nothing where a weld of it could not be made.  Null: the offset itself.
extern int (*ring_offset_test_hook)(CONTOUR* ring, double d, EHEAD* shapes);

// Cuts a tree of rings in one continuous order, as the ring pocket and the
// V-carve's bottom clearing both do: the islands hung under the rings
// round them (those far from every ring too, under the ring; see
// attach_islands), the contours marked for an island moved under it, the
// parents set, then the tree cut in order (cut_chead) and every ring not
// of level 1 still not done after it.  The tree and left_out stay the
// caller's to free.
void cut_ring_tree(CHEAD* tree, CHEAD* left_out, Dc* dc);

// What the last run found.
struct RingPocketReport {
    int narrow_uncut;  // shapes left uncut, too narrow for the first ring
    int narrow_partly; // shapes the first ring keeps only part of, the rest as wide as the tool to a hair
    int narrow_retried;  // shapes whose first ring came from a retry
    int max_level;     // deepest level built
    int unsound;       // levels that came out wrong, from the ring and from the pocket (the rings end there)
    int from_pocket;   // levels taken from the whole pocket where a ring's own offset failed
    int thin_skipped;  // rings past the first shown too thin for the next level: their offset or the look into the pocket left out
    int pocket_spared; // looks into the whole pocket left out, the islands within reach of the ring giving nothing near it
    int guard_moves;   // moves and plunges the last look took out of the path (toolpath/pocketguard.h)
    int given_up;      // rings given up as unsound where the tool leaves something inside them
    double build_ms;   // time spent building the offset levels
    double order_ms;   // time spent attaching islands and ordering the cut
};
extern RingPocketReport ring_report;

enum : int {
    RING_OK = 0,
    RING_TOO_DEEP = -1,     // more than 1000 nested levels (message 4028)
    RING_NO_SHAPES = -2,    // no closed shape selected, or memory ran out
    RING_INTERRUPTED = -3,  // ESC (message 2008)
};

// The recursive level generation on a list of rings; see the .cpp.
// RING_OK, RING_TOO_DEEP or RING_INTERRUPTED.
int build_ring_levels(CHEAD* list);
// The pocket of the selected closed shapes of the list (instances
// expanded) appended to cut_list at the pass depth.  On any failure the
// path is restored to what it was and the message shown.
int ring_pocket_run(EHEAD* list, Dc* dc);

// --- the confirmation dialog (339) --------------------------------------------------
// The tool and cutting values (toolpath/cutvalues.h) and the stepover.
struct RingDialogValues : CutValues {
    double stepover = 0;  // mm: ratio times the tool diameter
};
// The fields as the dialog opens: the current tool and values.
RingDialogValues ring_dialog_values();
// Checks the fields as OK does: 0, or the message id with the control to
// put the focus on (4018 and 1227 for a tool beyond the table).
int ring_dialog_check(const RingDialogValues& v, int* control);
// Applies confirmed fields: tool change, feeds, spindle, Z values (each
// marked for the path when it changed) and the ratio from the stepover.
void ring_dialog_apply(const RingDialogValues& v);
// Runs the dialog through the installed runner (the Qt dialog in the
// program; tests install their own): 1 after OK with the values applied,
// -1 after Cancel.  Without a runner the current values are confirmed.
using RingDialogRunner = int (*)(RingDialogValues& v);
extern RingDialogRunner ring_dialog_runner;
int ring_pocket_dialog();
