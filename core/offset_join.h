// Corner joins of the polyline offset engine, and the offset-piece record
// the engine and the joins share.
//
// The engine (core/offset.h) makes one OFFSEG per source segment: the
// segment's offset piece, untrimmed at first.  oft_join then makes the new
// piece meet the previous one: at a concave corner both are trimmed to their
// crossing; at a convex corner the gap is closed by an arc about the source
// vertex (oft_corner_arc on) or by a sharp or squared corner; where the
// pieces do not meet at all the previous piece is given up and a straight
// bridge is made, and the engine then looks for the loop this created.
//
// The joint that leads from the previous piece into a record is kept in the
// record itself (state, jsp, jp1, jp2) and always ends at the record's
// offset start.
#pragma once

#include <cstdint>

#include "core/entity.h"

// The "OffsetCornerAddArc" setting: 1 = convex corners get an arc of the
// offset distance about the vertex, 0 = they end sharp or squared.
extern int oft_corner_arc;

// Record kinds.
enum : int16_t {
    OFT_START = -1,  // the start record of a walk (running number 0)
    OFT_LINE = 1,
    OFT_ARC_CW = 2,
    OFT_ARC_CCW = 3,
};

// State values.  A state >= 0 is an active record and names its joint:
//   0  no joint, the previous piece ends where this one starts
//   1  one line jsp -> sp
//   2, 3  an arc of that direction jsp -> sp about jp1
//   12 two lines jsp -> jp1 -> sp
//   13 three lines jsp -> jp1 -> jp2 -> sp
// -(32 + k): cut (consumed or reversed by a join; still emitted) with joint k.
// -(1 + k): dropped (inside a removed loop; never emitted) with joint k.
// -9: degenerate, the segment has no offset.
constexpr int OFT_JOINT_LINE = 1;
constexpr int OFT_JOINT_LINES2 = 12;
constexpr int OFT_JOINT_LINES3 = 13;
constexpr int OFT_CUT_BASE = 32;
constexpr int OFT_DEGENERATE = -9;
constexpr int OFT_BRIDGED = -99;  // join result after a bridge

// One offset piece.  Running numbers are 32 bits wide: a walk may hold more
// than 32767 records.
struct OFFSEG {
    int16_t kind;     // OFT_START, OFT_LINE, OFT_ARC_CW, OFT_ARC_CCW
    int16_t state;    // joint kind and marks (above)
    int16_t side;     // 1 left, 2 right of the source direction
    uint8_t spilled;  // 1 once written to the secondary store
    uint8_t taken;    // a later record took over this joint; only the joint is emitted
    uint8_t bridged;  // the joint is a straight bridge made after a failed join
    int32_t lap;      // position within the current lap (restarts at 1 in the second lap)
    int32_t num;      // running number over the whole walk, 0 for the start record
    double dist;      // offset distance, positive
    DPT src_sp;       // source segment
    DPT src_ep;
    DPT cp;   // arcs: centre of the source and of the offset arc
    DPT sp;   // offset start and end, trimmed by the joins
    DPT ep;
    DPT usp;  // untrimmed offset start and end
    DPT uep;
    DPT sdir;  // unit direction of travel at the start and at the end
    DPT edir;
    DPT jsp;  // where the joint into this piece begins (the previous end)
    DPT jp1;  // corner-arc centre or first intermediate point
    DPT jp2;  // second intermediate point
};

// State tests.
inline bool oft_is_active(int state) { return state >= 0; }
inline bool oft_is_cut(int state) { return state <= -OFT_CUT_BASE; }
inline bool oft_is_dropped(int state) { return state < 0 && state > -OFT_CUT_BASE && state != OFT_DEGENERATE; }
inline bool oft_is_piece(int kind) { return kind >= OFT_LINE && kind <= OFT_ARC_CCW; }
// The joint kind of any state (0 for a degenerate record).
int oft_joint_kind(int state);

// Fills r as the untrimmed offset of one source segment (kind 1 line, 2/3
// arc from sp to ep about cp) at dist on side: kind, state 0, side,
// distance, source, centre, offset ends and directions.  An arc whose offset
// radius reaches or passes its centre has no offset piece (its points'
// offsets would run back beyond the centre, closer than the distance to the
// arc): the pieces on either side are joined as at a corner.  The offset of
// its chord would lie farther than the distance from the arc and leave a
// rounded corner uncut.  Returns the offset routine's result: positive
// when the piece exists, 0 for a degenerate or collapsed segment.  lap and
// num are left to the caller.
int oft_make_seg(OFFSEG* r, int kind, DPT sp, DPT ep, DPT cp, int side, double dist);

// Marks.  Every change of a record's state goes through oft_set_state so the
// engine can keep its index of cut records.
void oft_set_state(OFFSEG* r, int state);
void oft_mark_cut(OFFSEG* r);
void oft_unmark_cut(OFFSEG* r);
void oft_mark_dropped(OFFSEG* r);

// arc_sweep's sweep of the arc of type from sp to ep about cp, worked out
// without atan2, to within oft_approx_sweep_err; false where only
// arc_sweep's own answer will do (an end's angle near the zero angle, the
// sweep near none or a whole turn).
constexpr double oft_approx_sweep_err = 2e-5;
bool oft_approx_sweep(int type, DPT sp, DPT ep, DPT cp, double* out);

// The trimmed piece is reversed: -1; a line gives 1 when it still runs with
// its source and 0 when perpendicular or degenerate, an arc 0.
int oft_seg_valid(const OFFSEG* r);

// The point d beyond the untrimmed offset end along the end direction, and
// the point d before the offset start against the start direction.
DPT oft_extend_end(const OFFSEG* r);
DPT oft_extend_start(const OFFSEG* r);
// Crossing of the infinite lines through the two pieces, with the parallel
// fallbacks; 1 with out set, 0 none.
int oft_line_cross(const OFFSEG* prev, const OFFSEG* cur, DPT* out);
// Crossing of the line through the previous end along its end direction with
// the line through the current start along its start direction.
int oft_tangent_cross(const OFFSEG* prev, const OFFSEG* cur, DPT* out);
// An arc of radius d about the vertex from the previous end to the current start.
void oft_add_corner_arc(OFFSEG* prev, OFFSEG* cur);
// Gives up the previous piece's end: previous cut and untrimmed, current
// untrimmed and joined to it by a bridged line.  Returns OFT_BRIDGED.
int oft_bridge(OFFSEG* prev, OFFSEG* cur);

// Joins prev and cur.  Returns prev's state after the join (>= 0 when all is
// well, negative when prev was cut), -9 when the line-arc join dropped the
// current arc, the current record's new state when the arc-arc join dropped
// it, OFT_BRIDGED after a bridge.  Nothing is joined after the start record
// (result 0).
int oft_join(OFFSEG* prev, OFFSEG* cur);
int oft_join_line_line(OFFSEG* prev, OFFSEG* cur);
int oft_join_line_arc(OFFSEG* prev, OFFSEG* cur);
int oft_join_arc_line(OFFSEG* prev, OFFSEG* cur);
int oft_join_arc_arc(OFFSEG* prev, OFFSEG* cur);
// Settles a previous arc left reversed by an arc-line or arc-arc join.
void oft_reversed_arc_fix(OFFSEG* prev, OFFSEG* cur);

// Supplied by the engine: the record of a running number of the walk in
// progress (a pointer into memory, or a copy of the stored record read into
// buf), null when there is none or no walk runs.  The joins only read it.
const OFFSEG* oft_lookup_seg(int num, OFFSEG* buf);
// Called by oft_set_state whenever a record becomes cut.
void oft_note_cut(const OFFSEG* r);
