// The entity renderer: draw_entity turns every entity type of the drawing
// model (lines, arcs, circles, points, curves, polylines, instances of
// shared definitions, dimensions) into output on a device context, and the
// same walk without a device context measures entities so that the stored
// boxes of polylines, instances and dimensions stay right.
//
// The caller chooses what happens by the DRAW_FLAGS word: DF_DRAW draws,
// DF_MEASURE refreshes boxes, DF_OWN_COLOR draws each entity in its own
// colour, line type and width (otherwise in the colour of the low 24 bits,
// solid at the entity's width), DF_XOR draws in exclusive-or mode, and a
// style override in bits 24-26 draws at width 1 in that style.
//
// Filled shapes and wide outlines go to the device as one polygon or
// polyline through the clipping point buffer (view/clipbuf.h), so that fills
// cover exactly the visible part of a shape and wide joins are drawn
// properly.  Arcs mapped through a transform (members of instances) are
// flattened only where they are visible and never into more than 720
// chords, so no zoom makes drawing hang.
//
// Around draw_entity: the progressive exclusive-or drag image of the move,
// copy, rotate and scale commands.
//
// Loading this module installs draw_entity as the drawing model's renderer
// (set_entity_draw_fn).
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"

class Dc;

// --- module state ------------------------------------------------------------
// 1 while fills are shown.
extern int fill_display;
// The drag image: private copies of the entities being dragged, the next to
// draw and how many are drawn, the transform they are drawn through and
// whether it mirrors (bit 0).
extern EHEAD drag_list;
extern ENODE* drag_next;
extern int drag_drawn;
extern XFORM drag_xform;
extern int drag_mirrored;
// 1 (the default) while a walk of a list may draw an instance from the
// chords of its definition kept for the instance's size and angle; 0 draws
// every instance member by member.  The pixels are the same either way.
extern int kept_outlines;

// Hooks.  The break hook answers 1 when the operator pressed ESC since the
// last question (a long redraw then stops; the view installs its ESC
// check); none installed reads as 0.  The direction-mark hook answers 1
// when polylines get start crosses and direction arrows (the "DrawPnodeDir"
// setting, installed by the settings); none installed reads as 1.
using RenderFlagFn = int (*)();
void set_render_break_fn(RenderFlagFn fn);
void set_pnode_dir_fn(RenderFlagFn fn);
int render_break_requested();
int pnode_dir_shown();

// --- entry points -------------------------------------------------------------
// -1 for a null entity; 0 when nothing was done (a hidden layer without force
// and without measuring, or a simple entity while only measuring); 1
// otherwise, also when the entity was culled as outside the view.
int draw_entity(ENODE* e, DRAW_FLAGS flags, Dc* dc, int force);
// draw_entity on each entity in list order (force 0).  Without a device
// context nothing is drawn; unless measuring, the walk stops after an
// entity when ESC was pressed.  1 for a null list, else 0.
int draw_ehead(EHEAD* list, DRAW_FLAGS flags, Dc* dc);
// One member of an instance through the instance's transform; 0 for a null
// entity or a hidden layer, else 1.
int draw_entity_xform(ENODE* e, const XFORM* x, DRAW_FLAGS flags, Dc* dc, int force);
// draw_entity_xform on each member; 1 for a null list, else 0.
int draw_insert_members(EHEAD* members, const XFORM* x, DRAW_FLAGS flags, Dc* dc, int force);
// Prepares the pen state for an entity.  0, or -1 for a simple entity (type
// below 9) when there is no device context or the flags are DF_MEASURE alone.
int set_entity_pen(ENODE* e, DRAW_FLAGS flags, Dc* dc);
// 1 for a circle or a closed polyline.
int is_closed_shape(const ENODE* e);

// --- drawing with the pen already selected into the device context ------------
int draw_cross_cur(double x, double y, Dc* dc);
// The line clipped to the view; 0 when nothing is visible, else 1.
int draw_line_cur(double x1, double y1, double x2, double y2, Dc* dc);
// dir 0 counter-clockwise, non-zero clockwise.
int draw_arc_cur(DPT s, DPT e, DPT m, int dir, Dc* dc);
// n - 1 segments; n when n < 2, else the last segment's result.
int draw_polyline_cur(int n, const DPT* pts, Dc* dc);
// An arc mapped through x (type 2 clockwise, other counter-clockwise):
// DF_DRAW draws its chords, DF_MEASURE adds its extents.  Returns 0.
int draw_arc_xform_cur(int type, DPT s, DPT e, DPT m, const XFORM* x, DRAW_FLAGS flags, Dc* dc);
// One entity or polyline segment; returns 1.
int draw_enode_cur(const ENODE* e, DRAW_FLAGS flags, Dc* dc);
// The same through a transform; 0 for null, else 1.
int draw_enode_xform_cur(const ENODE* e, const XFORM* x, DRAW_FLAGS flags, Dc* dc);
// As draw_arc_xform_cur, each chord with a pen of its own.
int xform_arc_points(int type, DPT s, DPT e, DPT m, const XFORM* x, DRAW_FLAGS flags, Dc* dc);

// --- outlines and fills -----------------------------------------------------------
int draw_pline_pen(const PNODE* p, DRAW_FLAGS flags, Dc* dc);
int draw_pnode_xform(const PNODE* p, const XFORM* x, DRAW_FLAGS flags, Dc* dc);
// The polyline as one polygon (closed) or polyline (open); the number of
// points, 0 when it is no polyline.
int draw_pnode_poly(const PNODE* p, DRAW_FLAGS flags, Dc* dc);
// A filled disc; 1 drawn, 0 not visible.
int fill_circle(const CNODE* c, Dc* dc);
// An instance with filled closed members; 1 drawn, 0 without definition.
int draw_insert_filled(INSERT* i, const XFORM* x, DRAW_FLAGS flags, Dc* dc);
COLORREF fill_color(const ENODE* e);
// 1 when the transformed box of a circle or closed polyline lies wholly
// outside the view window.
int fill_box_outside(const ENODE* e, const XFORM* x);
// 1 when a ring of device points encloses nothing that could be seen.
int ring_degenerate(const POINT* pts, int n);

// The view widened by a wide pen while it is drawn, so that the clipping
// cuts a wide outline beyond the visible area.
struct WidePenView {
    int saved = 0;
    int width = 0;
    int dev[4] = {0, 0, 0, 0};       // dev_org_x, dev_top_y, dev_right_x, dev_org_y
    double view[4] = {0, 0, 0, 0};   // view_left, view_bottom, view_right, view_top
};
void wide_pen_view_save(WidePenView* rec);
void wide_pen_view_restore(const WidePenView* rec);

// --- drag image -------------------------------------------------------------------
// Fills drag with copies of the selected entities of source (instances
// exploded, at most 1000), rewinds and sets the identity transform; 0 for a
// null argument.
int drag_image_init(EHEAD* source, EHEAD* drag);
// Draws the next entity of drag_list; the new count drawn.
int drag_image_step(DRAW_FLAGS flags, Dc* dc);
// Draws again what was drawn (removing it in exclusive-or mode) and rewinds.
int drag_image_erase(DRAW_FLAGS flags, Dc* dc);
int drag_draw_first(EHEAD* list, int n, Dc* dc);
int drag_draw_entity(const ENODE* e, Dc* dc);

// Installs draw_entity as the drawing model's entity drawer.
void install_render();
