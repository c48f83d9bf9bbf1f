// The frames of the deform command that the operator drags into shape, and
// their handle rules: what each handle does to the frame, always starting
// from the frame as of the last accepted drag.  No drawing and no Qt.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "effects/deform_map.h"

// Modifier bits of a drag (Shift 2, Ctrl 4): any of them makes a second
// handle follow, by the same displacement with Ctrl alone, by the negated
// one when Shift is down.
enum : int { DEFORM_SHIFT = 2, DEFORM_CTRL = 4 };

// Bits of the frame state.
enum : uint32_t {
    QUAD_VP_LR = 0x0F,  // P8, the crossing of the left and right sides, exists
    QUAD_VP_BT = 0xF0,  // P9, the crossing of the bottom and top sides, exists
    HEXA_VERTICAL = 0x100,    // six sides split by the vertical line P1-P5
    HEXA_HORIZONTAL = 0x200,  // ... by the horizontal line P3-P7
    HEXA_PLACED = 0x400,      // the split line is placed
};

// The point at the larger of the x and y displacements from base.
DPT ortho_point(DPT base, DPT q);
// Whether the turns P0P1P2, P1P2P3, P2P3P0, P3P0P1 all have one non-zero
// sign (its sign in *sign).
bool quad_convex(const DPT* p, int* sign);

// The points of a frame (how many and what they are depend on the mode)
// and its state bits.
struct DeformFrame {
    DPT p[20];
    uint32_t bits;
    double split_at;  // six sides: x of a vertical split line, y of a horizontal one
    int kind[4];      // arc sides: 0 straight, 2 clockwise arc, 3 counter-clockwise
};

// --- four straight sides (modes 1 and 2) ----------------------------------------
// Ten points: corners P0..P3 counter-clockwise from (min x, min y), P4..P7
// the midpoints of the sides P0P1, P1P2, P2P3, P3P0, P8 and P9 the
// vanishing points (valid by the bits).
DeformFrame quad_frame_init(const DeformBox& b);
// Midpoints and (for a convex frame) vanishing points from the corners.
void quad_frame_update(DeformFrame* f);
// The handle near q (closer than tol): P0..P7, then P8 and P9 when valid;
// -1 when none.
int quad_pick(const DeformFrame& f, DPT q, double tol);
// The handle rule of handle h dragged to q from saved (ref: the handle's
// position at the pick, mods the modifier bits).  perspective (mode 2)
// refuses any frame that is not convex.  Returns 1 when the frame moved, 0
// when the move was refused and the frame is the saved one.
int quad_move(const DeformFrame& saved, int h, DPT q, DPT ref, int mods, bool perspective, DeformFrame* out);
// The mapping of the frame: corner nodes of a bilinear element (mode 1) or
// of the perspective (mode 2).
void quad_prepare_map(const DeformFrame& f, bool perspective, DEFORM_MAP* m);

// The point dividing a -> b at t in the perspective whose vanishing point
// of the line is v (t itself when v is null: parallel sides).
DPT persp_divide(DPT a, DPT b, const DPT* v, double t);

// --- six sides (modes 3 and 4) ------------------------------------------------------
// Ten points: corners P0 (min x, min y), P2, P4, P6 counter-clockwise, side
// midpoints P1, P3, P5, P7, the vanishing points P8 and P9 of the halves.
// While the split is chosen both split bits are set.
DeformFrame hexa_frame_init(const DeformBox& b);
// The split chosen by the side midpoint h: P1 or P5 vertical, P3 or P7
// horizontal.  0 for any other handle.
int hexa_choose_split(DeformFrame* f, int h);
// The split line through q, strictly inside the box: 1, or 0 and the saved
// frame.
int hexa_place_split(const DeformFrame& saved, const DeformBox& b, DPT q, DeformFrame* out);
// Midpoints of the unsplit sides and the vanishing points of the halves.
void hexa_frame_update(DeformFrame* f);
// The handle rule of the split frame (corners, split ends, midpoints of the
// unsplit sides, vanishing points).  A move that turns a row or column of
// the frame round is refused: 0 and the saved frame.
int hexa_move(const DeformFrame& saved, int h, DPT q, int mods, DeformFrame* out);
// Two 12-node halves meeting on the split line; persp (mode 4) spaces the
// side nodes in perspective.
void hexa_prepare_map(const DeformFrame& f, const DeformBox& b, bool persp, DEFORM_MAP* m);

// --- arc sides and cones (modes 5 and 8) --------------------------------------------
// Eight points: corners P0 (min x, min y), P2, P4, P6 counter-clockwise and
// the side points P1, P3, P5, P7 of the sides 0 (bottom, P0-P1-P2), 1
// (right), 2 (top), 3 (left); P9 the centre of the last bent arc.  A side
// is straight (its side point the chord's midpoint) or the arc through its
// three points (the side point at mid-sweep).
DeformFrame arcframe_init(const DeformBox& b);
// The first of P0..P7 closer than tol to q; -1 when none.
int arcframe_pick(const DeformFrame& f, DPT q, double tol);
// A side point bends its side (at most a half circle; Ctrl the opposite
// side the same way, Shift the other way; Shift and Ctrl together move the
// side parallel); a corner moves (a modifier takes the neighbour along),
// and the arc sides at moved corners keep their bulge height.  cone (mode
// 8): only one pair of opposite sides may bend, a side point of the other
// pair moves its side parallel.  Returns 1.
int arcframe_move(const DeformFrame& saved, int h, DPT q, int mods, bool cone, DeformFrame* out);
// The 12 nodes: corners, and per side the points at its thirds (of the
// sweep for an arc).
void arcframe_nodes(const DeformFrame& f, DPT out[12]);
// The mapping: lines bent where sides are arcs; persp (mode 8) spaces the
// nodes of the straight pair in perspective.
void arcframe_prepare_map(const DeformFrame& f, bool persp, DEFORM_MAP* m);

// --- fans (modes 6 and 7) --------------------------------------------------------------
// The frame of the arc sides (arcframe_init).  The first bend of a side
// makes the frame an annular sector about P9: the bent side and the
// opposite one concentric arcs, the other two radial.
// P1, P3, P5, P7, then the centre P9 once a side is an arc; -1 when none.
int deform_fan_pick(const DeformFrame& f, DPT q, double tol);
// The handle rule of the fan (ref: the handle's position at the pick).  An
// arc side point changes its radius (a modifier takes the opposite arc
// along), a radial side point turns its side about the centre (a modifier
// turns the other radial side the same way or mirrored), the centre slides
// on the bisector of the arcs.  0 and the saved frame when refused: a bend
// through three points in line, a first bend whose centre would fall
// between the two arcs, a side point or centre moved onto or across what
// must stay on its far side.
int deform_fan_move(const DeformFrame& saved, int h, DPT q, DPT ref, int mods, DeformFrame* out);
// The mapping of the fan: as the arc sides, long cubics halved first; a
// fan of a half circle or more in two halves.  persp (mode 7) spaces the
// nodes of the radial sides in perspective.
void deform_fan_map(const DeformFrame& f, bool persp, DEFORM_MAP* m);

// --- circle and ellipse (modes 9 and 10) ------------------------------------------
// Five points: the centre P0, and P1 = P0 + (rx, 0), P2 = P0 + (0, ry),
// P3 = P0 - (rx, 0), P4 = P0 - (0, ry).  The box's corners go to the points
// at 45, 135, 225 and 315 degrees, each box side to a quarter.
// From the box: its centre and half sizes (a circle: the larger of them).
DeformFrame ellipse_frame_init(const DeformBox& b, bool circle);
void ellipse_frame_set(DeformFrame* f, DPT centre, double rx, double ry);
// The first of P0..P4 closer than tol to q; -1 when none.
int ellipse_pick(const DeformFrame& f, DPT q, double tol);
// P0 moves the centre, P1 and P3 set rx, P2 and P4 ry (a circle keeps both
// equal).  0 and the saved frame when a radius would fall below 1e-8.
int ellipse_move(const DeformFrame& saved, int h, DPT q, bool circle, DeformFrame* out);
void ellipse_prepare_map(const DeformFrame& f, DEFORM_MAP* m);

// --- wave (mode 11) -------------------------------------------------------------------
// Seventeen points (slot 11 unused): the box corners P0, P2, P4, P6 and the
// side midpoints P1, P3, P5, P7; the amplitude points P8, P10 below the
// bottom corners and P12, P14 above the top ones, with the row midpoints P9
// and P13; the phase marker P15 and the span marker P16 (only their x
// counts).  The bottom and top edges follow sine waves: one period of
// amplitude h / 4 at the start.
DeformFrame wave_frame_init(const DeformBox& b);
// The point at t of the wave edge from a to b with end amplitudes amp_a,
// amp_b and phases phase0 to phase1.
DPT wave_point(DPT a, DPT b, double amp_a, double amp_b, double phase0, double phase1, double t);
// The handle near q: of P0..P16 (not 11) closer than tol, the second found
// when there are several.  -1 when none.
int wave_pick(const DeformFrame& f, DPT q, double tol);
// The handle rules of the wave: corners and side midpoints move
// vertically (P3 and P7 sideways), amplitude points and rows vertically, the
// phase and span markers along x (Ctrl: in steps of 1/24 and 1/48 of the
// width).  0 and the saved frame when refused.
int wave_move(const DeformFrame& saved, int h, DPT q, int mods, DeformFrame* out);
// The outline of the frame: 25 points of the bottom edge, 25 of the top
// edge from right to left, and the first point again.
int wave_outline(const DeformFrame& f, DPT out[51]);
// Two element halves when the span reaches over a third of the width.
void wave_prepare_map(const DeformFrame& f, DEFORM_MAP* m);
