// Zigzag pocket: a region (an outer contour with its islands, already
// offset inwards by the tool radius and turned so that the hatch runs
// along x) filled with a back-and-forth raster path.
//
// Scan lines climb one stepover at a time from the lowest point of the
// outer contour.  Each line cuts the region into spans between pairs of
// crossings.  The running zigzag takes, on each line, the span it can
// reach by following the outline without leaving a band of one stepover
// around the line it stands on; the spans it cannot reach are gathered
// line by line into strips (stacks of spans of one sub-region), each cut
// afterwards as a small zigzag of its own.  Every span is cut once; every
// move between spans either follows the outline (which runs at the tool
// radius from the walls) or lifts.
//
// User-interface thread only.
#pragma once

#include <vector>

#include "core/entity.h"
#include "core/island.h"

class Dc;

// Asked once per scan line; non-zero stops the fill as interrupted.
// Null: never.
extern int (*zigzag_esc_poll)();

enum : int {
    ZIG_OK = 0,
    ZIG_INTERRUPTED = 3,
    ZIG_NO_LOWEST = -4,
    ZIG_ODD_COUNT = -1,  // message 4020 shown
};

// What the last fill did (for tests and notes).
struct ZigzagReport {
    int lines = 0;        // scan lines run
    int retries = 0;      // odd counts met and retried lower
    int strips = 0;       // strips made
    int closed_early = 0;  // strips cut on the line where they stopped
    int spans = 0;        // spans cut
    int max_crossings = 0;  // most crossings on one line
};
extern ZigzagReport zigzag_report;

// The crossings of the line y with the outer contour and its islands (its
// children), sorted by x.  A vertex where the outline turns back counts no
// crossing, one it passes straight through counts one; touching circles
// and arcs count none.  There is no limit on the count.
std::vector<DPT> zigzag_line_crossings(CONTOUR* outer, double y);

// Fills one outer contour (islands as its children) whose outlines are in
// the hatch frame; every point goes through back on its way into cut_list.
// stepover is the distance between scan lines; y_max the top of the scan.
// ZIG_OK (also when nothing could be cut), ZIG_INTERRUPTED, ZIG_NO_LOWEST,
// or ZIG_ODD_COUNT after 19 odd crossing counts on one line (message 4020).
int zigzag_pocket_core(CONTOUR* outer, double y_max, double stepover, const XFORM* back, Dc* dc);
