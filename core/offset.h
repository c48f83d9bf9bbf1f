// The polyline offset engine: the raw offset path of a polyline at a
// distance to one side, as a list of lines and arcs.
//
// The engine walks the polyline segment by segment, offsets each line or arc
// sideways, joins consecutive offset pieces at the corners (core/offset_join.h),
// removes the loops the offset forms where the path turns tighter than the
// distance, and appends the result in path order.  A closed polyline is
// walked in up to two laps so that the corner at its start is joined like
// every other; the walk stops early in the second lap once it agrees with the
// first.  What loops remain are left to the caller's clean-up (splitting at
// self-crossings).
//
// Records: the most recent offset pieces stay in a small pool in memory
// (oft_pool_keep); older ones move to a secondary store, from which the loop
// search reads them back by running number and from which the result is
// assembled.  Both live in memory; nothing is written to disk.
//
// User-interface thread only: one walk at a time.
#pragma once

#include "core/entity.h"

// Offset sides: left and right of the source direction.
enum : int {
    OFT_LEFT = 1,
    OFT_RIGHT = 2,
};

// The offset start and end of the line sp -> ep at dist on side: both points
// move by dist along the left normal (side 1) or the right normal (side 2).
// Returns 1, or 0 (outputs untouched) for a line shorter than 1e-8.  Either
// output may be null.
int offset_line_ends(DPT sp, DPT ep, int side, double dist, DPT* out_sp, DPT* out_ep);

// The offset start and end of an arc (kind 2 clockwise, 3 counter-clockwise)
// about cp.  The new radius grows by dist on the outer side (a clockwise arc
// on side 1, a counter-clockwise one on side 2) and shrinks on the inner
// side.  Returns the kind; 0 for a radius below 1e-8; -1 (outputs untouched)
// when the new radius is below -1e-8; -2 with both outputs at the centre when
// it is below 1e-8.
int offset_arc_ends(int kind, DPT sp, DPT ep, DPT cp, int side, double dist, DPT* out_sp, DPT* out_ep);

// Appends to result the offset of the polyline p at dist on side (OFT_LEFT
// or OFT_RIGHT) as lines and arcs with the current attributes, in path
// order.  A distance below -1e-8 offsets to the other side by its absolute
// value.  Returns 1; 0 (nothing appended) when result or p is missing, p is
// not a polyline, has no segment, side is not 1 or 2, or memory runs out.
int offset_pline(EHEAD* result, const PNODE* p, int side, double dist);

// The single-lap variant for closed polylines, which callers try when the
// cleaned result of offset_pline is empty: the segments are walked once and
// the first one a second time, and joins that fail are bridged instead of
// searched for loops.  An open polyline is walked once, likewise without
// the loop search.  Same arguments and results.
int offset_pline_once(EHEAD* result, const PNODE* p, int side, double dist);

// Appends the line a -> b to list, unless |a - b| <= 0.0001: then only the
// end of the list's last element moves to b (a line's end is set; an arc
// keeps its sweep and gets a new centre).  Returns the new or changed
// element, null when nothing was appended to an empty list.
ENODE* oft_add_line(EHEAD* list, DPT a, DPT b);
// The same for an arc of kind 2 or 3 from a to b about cp.
ENODE* oft_add_arc(EHEAD* list, int kind, DPT a, DPT b, DPT cp);

// Records a walk keeps in memory before the oldest moves to the secondary
// store (18; at least 3 are kept).  0 keeps every record in memory.  The
// result does not depend on it; tests and benchmarks set it.
extern int oft_pool_keep;

// Counters of the last walk.
struct OFT_STATS {
    int records;    // records made, the start record included
    int spilled;    // records moved to the secondary store during the walk
    int reads;      // records read back from the secondary store
    int peak;       // most records in memory at once
    int segments;   // source segments walked
    int loops;      // loop resolutions run
    int remade;     // 1 when the result was made from the offset region (the walk went wrong)
};
extern OFT_STATS oft_stats;
