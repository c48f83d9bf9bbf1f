// Rounding corners inside a polyline: the corner between two picked line or
// arc segments of one polyline (adjacent, one segment apart, across the
// closing node of a closed polyline, or closing an open one), and every
// corner between line segments at once (the fillet command's keyword P).
// A negative radius gives a concave arc centred on the corner point.  The
// polyline stays one entity; one undo step saves its previous state.  The
// chamfer command (commands/chamfer.h) shares the relation of two segments.
//
// Relation of two segments i1, i2 after ordering (n segments, last = n - 1):
//   0  i2 = i1 + 1                     any polyline
//   1  i2 = i1 + 2, the one between removed
//   2  i1 = last, i2 = 0               closed
//   3  i1 = last, i2 = 1, the first removed, closed
//   4  i1 = last - 1, i2 = 0, the last removed, closed
//   5  i1 = last, i2 = 0, the polyline becomes closed (open polylines)
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "core/entity_ops.h"
#include "view/pick.h"

class Dc;

// Erasing an entity in the background colour cuts holes into what crosses
// it: the area of the entities a change touches is taken before the change
// (add the entities), grown by what they cover after it (add them again
// and whatever was made), and the drawing is drawn again there.
struct ChangeArea {
    EBOX box;
    void add(const ENODE* e);
    void redraw(Dc* dc) const;
};

// Filled entities cannot be drawn over one by one: when fills are shown and
// e is filled, the whole view is invalidated and null is returned; else dc.
Dc* dc_for_entity(ENODE* e, Dc* dc);

// The index of the first segment of the given type whose start and end lie
// within 1e-8 (squared distance) of start and end and, for arcs and curves,
// whose centre (first control point) does too; -1 when none (points and
// circles never match).
int find_seg_index(const PNODE* p, int type, DPT start, DPT end, DPT centre);

// 1 when the lines through the two picks' line segments meet across the
// polyline's start and end (d the index difference of the picks), 0 when
// not, -1 when a copy is not a line, -2 when the lines are parallel.
int fillet_closing_corner(int d, const HIT_REC& h1, const HIT_REC& h2);

// The relation of the segments of two picks on one polyline (i1 and i2
// their indices, d = i2 - i1): the relation 0-5 with *swap set when the
// picks are to be exchanged so that the first comes first towards the
// corner; -1 a segment not found, -2 a doubtful pair refused, -3 no
// relation.
struct SegPair {
    int i1 = -1;
    int i2 = -1;
    bool swap = false;
};
int pline_seg_relation(const PNODE* p, const HIT_REC& h1, const HIT_REC& h2, SegPair* out);

// The rounding of two segments of one polyline with the signed radius r and
// the centre m the fillet solvers chose: 0 done or nothing to do (a solver
// may have shown its message); -1 a segment not found; -2 and -3 the
// segments are not in an accepted relation; -4 a segment could not be
// reached.
int fillet_pline_segments(HIT_REC* h1, HIT_REC* h2, double r, DPT m, Dc* dc);

// The segment pair solvers: copy 1 ends at the corner, copy 2 starts there.
// They edit the end of copy 1 and the start of copy 2 to the touching
// points of the circle about m and return the corner in x.  1 edited, 0
// refused (parallel lines 2545, a rounding that does not fit 2546).  A
// rounding circle that encloses an arc's circle touches it on the far side
// from m; the arc pair takes the rounding radius r for that.
int pfillet_line_line(HIT_PRIM* c1, HIT_PRIM* c2, DPT m, DPT* x);
int pfillet_line_arc(HIT_PRIM* c1, HIT_PRIM* c2, DPT m, DPT* x);
int pfillet_arc_line(HIT_PRIM* c1, HIT_PRIM* c2, DPT m, DPT* x);
int pfillet_arc_arc(HIT_PRIM* c1, HIT_PRIM* c2, DPT m, DPT* x, double r);

// A notch of radius r about the corner x between segment copy 1 (ending at
// the corner) and copy 2 (starting there) when either is an arc: the end of
// copy 1 and the start of copy 2 move to where the circle about x meets
// them, and the arc's kind is returned so that it bites into the corner on
// the side of the rounding centre m.  0 (after message 2546) when the
// circle does not meet both segments.
int pfillet_arc_notch(HIT_PRIM* c1, HIT_PRIM* c2, DPT x, DPT m, double r);

// The rounding of the corner between the line from a to b and the line from
// q to d: 3 a counter-clockwise arc from e (on the first line) to f (on the
// second) about m, 2 a clockwise one, 0 when the lines are only made to meet
// (|r| < 1e-6, e the crossing), -1 refused (degenerate or parallel lines, or
// a line too short for the rounding).  A negative r centres the arc on the
// corner and turns it the other way.
int corner_fillet(DPT a, DPT b, DPT q, DPT d, double r, DPT* e, DPT* f, DPT* m);

// Rounds every corner between line segments of p (and replaces a single
// segment between two lines, an earlier rounding); corners that do not fit
// are left as they are.  The number of corners changed; -1 no polyline; -2
// a closed polyline without first or last segment.
// A polyline left without length is taken out of the drawing with the edit.
int fillet_pline_all(PNODE* p, double r, Dc* dc);
