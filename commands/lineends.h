// Line ends taken with the Perpend or Tangent object snap.
//
// A line perpendicular to an element or tangent to a circle cannot be fixed
// where the operator clicked: it depends on where the other end lies.  The
// line command keeps both hits and turns them into the two end points here,
// by the snap kinds of the hits (bit 128 Perpend, bit 512 Tangent, anything
// else a plain point) and the kinds of the hit elements: a line (type 1),
// an arc (types 2 and 3; its radius is |sp - cp|) or a circle (type 4), read
// from the hit's copy of the element (HIT_REC::prim).  Where an element
// offers several candidate points, the one nearest that hit's cursor point
// is taken; candidates on an arc count only within its sweep, ends
// included.
//
// All functions are pure apart from writing the accepted points (pt) of the
// hits they are given.  Every failure returns 0 and may leave the points
// partly written.
#pragma once

#include "view/pick.h"

// A pair of touching points of a common tangent: a on circle 1, b on
// circle 2.
struct TANGENT_PAIR {
    DPT a;
    DPT b;
};

// Turns the two hits into the two ends of a line (their pt members).  Non-zero
// when both ends are known, 0 when the construction fails.  After a
// two-sided construction the ends are exchanged when the new first end lies
// strictly nearer the second hit's former point than the first hit's, so the
// line starts at the end the operator gave first.
int resolve_line_ends(HIT_REC* first, HIT_REC* second);

// The two-sided constructions (both hits Perpend, Perpend and Tangent, both
// Tangent); same result convention.
int line_ends_perp_perp(HIT_REC* h1, HIT_REC* h2);
int line_ends_perp_tangent(HIT_REC* perp, HIT_REC* tan);
int line_ends_tangent_tangent(HIT_REC* h1, HIT_REC* h2);

// The common tangent lines of two circles: 0 (none: radii summing below
// 1e-6, concentric circles or one inside the other), 2 or 4 pairs into out
// (room for 4).  The circles are taken smaller radius first, so a of each
// pair lies on the smaller circle.
int circle_common_tangents(DPT c1, double r1, DPT c2, double r2, TANGENT_PAIR* out);

// The pair of the common tangent given by the tangent point t of an
// auxiliary circle about c2 seen from c1 (r1 <= r2).
TANGENT_PAIR common_tangent_pair(DPT c1, double r1, DPT c2, double r2, DPT t);

// Of count pairs, the one whose touching points lie nearest the two clicks
// (least sum of distances; the first of equal sums).  1 with the ends,
// 0 when count is 0.
int pick_nearest_pair(DPT click1, DPT click2, int count, const TANGENT_PAIR* pairs, DPT* end1, DPT* end2);
