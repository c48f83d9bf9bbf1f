// The scale command (33214) with its six variants, chosen by scale_mode
// (view/cmdmodes.h): one factor about a base point (33261), two factors
// (33262), a grip of the selection box dragged with one factor (33263) or
// two (33264), and the selection fitted into a target rectangle with one
// factor (33265) or two (33266).  After each scaling the same selection is
// offered again; ESC, cancel or an empty Enter end it.  F1 in the first two
// steps pops the variant menu up (MENU_SCALE_MODES).
//
// The box grips and the scaling of the selection are shared with the
// position command and the text commands.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

constexpr int MENU_SCALE_MODES = 354;

int cmd_scale(int event, Dc* dc);

// --- box grips ------------------------------------------------------------------------
// The nine grips of the box from mn to mx (world coordinates, y upwards):
// 0 (min x, min y), 1 (min x, mid y), 2 (min x, max y), 3 (mid x, max y),
// 4 (max x, max y), 5 (max x, mid y), 6 (max x, min y), 7 (mid x, min y),
// 8 the centre.
constexpr int BOX_GRIP_COUNT = 9;
void box_grip_points(DPT mn, DPT mx, DPT out[BOX_GRIP_COUNT]);
// The box outline and a square of half the marker size at each grip, in copy
// mode: the outline in the line-editing colour and the squares in the
// highlight colour; with flags equal to the background colour plus the draw
// bit, both in the background colour (erased).
void draw_box_grips(DPT mn, DPT mx, uint32_t flags, Dc* dc);
// The first grip, in index order, nearer to p than the marker size; -1 when
// none.
int hit_box_grip(DPT mn, DPT mx, DPT p);
// The point that stays where it is while grip `grip` is dragged: the
// opposite corner of a corner grip, the corner on the opposite edge of an
// edge grip (1 -> max x, min y; 3, 5 -> min x, min y; 7 -> min x, max y),
// the centre for grip 8.
DPT box_grip_fixed_point(int grip, DPT mn, DPT mx);
// Grips on the left edge (0, 1, 2) and on the bottom edge (0, 6, 7).
bool box_grip_left(int grip);
bool box_grip_bottom(int grip);

// Ctrl held while a grip is dragged: each coordinate of p moves to fixed
// plus k times the box width (height), k the ratio rounded to the nearest
// integer when its magnitude exceeds 0.75, else +-0.5.
DPT snap_grip_multiple(DPT p, DPT fixed, double w, double h);

// The scaling that brings grip `grip` of the box (mn, mx) to the point p
// (already constrained) while the fixed point stays: signed factors (a
// grip moved across the fixed point gives a negative one), the transform
// (the box scaled by the factors' sizes onto its new place, then mirrored
// about the fixed point's vertical and horizontal lines for negative
// factors) and the number of mirrors (0, 1 or 2).
struct GripScaling {
    double sx = 1.0, sy = 1.0;
    XFORM xform{1, 0, 0, 1, 0, 0};
    int mirrors = 0;
};
GripScaling grip_scaling(int grip, DPT fixed, DPT p, DPT mn, DPT mx);

// --- scaling the selection -----------------------------------------------------------
// Every selected entity of list transformed by x and drawn; instances also
// multiply both scales by factor.  Entities stay selected.  The caller
// records the undo step.
void scale_selected_uniform(EHEAD* list, const XFORM* x, int mirror, double factor, Dc* dc);
// The general case, one undo step: instances turn by rotation and follow
// through scale_insert; under a uniform scaling other entities are
// transformed in place; under a non-uniform one each is replaced at its
// place in the list (and keeping its id) by its transformed shape (arcs and
// circles become curves); a dimension keeps being a dimension.  Entities
// stay selected.  Returns the result of the last transforming copy.
int scale_selected(EHEAD* list, const XFORM* x, int mirror, double sx, double sy, double rotation, Dc* dc);
// An instance's placement fitted to a scaling by (sx, sy) with transform x:
// under a non-uniform scaling at a rotation off the right angles it becomes
// an instance of a new definition holding its shapes scaled, with scale 1,
// slant 0 and rotation 0 (unchanged when that definition cannot be made);
// otherwise its base point follows x and its scales take the factors (the
// two swapped at 90 and 270 degrees), negative factors mirroring it.
void scale_insert(INSERT* ins, const XFORM* x, int mirror, double sx, double sy);
