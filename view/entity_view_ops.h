// One table of what the view does with each entity type: draw it (in its
// own pen, placed by a transform, in the selected pen, as a drag image),
// hit it, turn it into the primitive the snap searches work on, show, test
// and drag its grips, list its properties.
//
// Code that does one of these for an entity of any type asks the table
// instead of switching on the type, so a new type is one new row.  The
// rows are filled by the files that do the work (render.cpp, pick.cpp,
// snapsearch.cpp, idlepick.cpp, zoom.cpp); a type without an entry does
// nothing.
#pragma once

#include <string>
#include <vector>

#include "core/entity.h"
#include "view/pen.h"

class Dc;
struct GRIP_REC;
struct HIT_PRIM;

// One call of draw_entity after the pen is set.
struct DrawCall {
    DRAW_FLAGS flags;       // the flags as given (without a device: no DF_DRAW)
    DRAW_FLAGS draw_flags;  // the flags without DF_MEASURE
    Dc* dc;
    int force;     // members of a drawn instance are drawn whatever their layer
    bool measure;  // extents are accumulated
    bool drawing;  // DF_DRAW is set
};

// One call of the selected-pen walk.
struct CurCall {
    DRAW_FLAGS flags;
    Dc* dc;
    bool draw;     // DF_DRAW is set and there is a device
    bool measure;  // DF_MEASURE is set
};

struct EntityViewOps {
    // --- drawing (render.cpp) ---
    // The entity in its own pen (draw_entity).
    void (*draw)(ENODE* e, const DrawCall& c);
    // The entity placed by x in its own pen (draw_entity_xform); df holds
    // DF_DRAW and there is a device.
    void (*draw_xform)(ENODE* e, const XFORM* x, DRAW_FLAGS df, Dc* dc);
    // The entity in the selected pen, placed by x when x is given.
    void (*draw_cur)(const ENODE* e, const CurCall& c);
    void (*draw_xform_cur)(const ENODE* e, const XFORM* x, const CurCall& c);
    // The drag image of the entity placed by x; mirrored bit 0 swaps arcs.
    int (*drag)(const ENODE* e, const XFORM* x, int mirrored, Dc* dc);

    // --- picking (pick.cpp) ---
    // The hit test of a line, arc, circle, point or curve from start (its
    // own start point for a stand-alone entity), placed by x when x is
    // given (mirrored: the transform mirrors; distorted: it does not keep
    // circles circular; scale: the length scale of one that does).
    int (*pick)(DPT p, const ENODE* e, DPT start, const XFORM* x, int mirrored, int distorted, double scale,
                double tol);
    // The geometry of a primitive as doubles (sp, ep, cp, cp2; a circle cp,
    // rad); the count written.
    int (*prim_doubles)(const HIT_PRIM& g, double* out);

    // --- snapping (snapsearch.cpp) ---
    // The primitive of a line, arc, circle, point or curve from start; false
    // for other types.
    bool (*prim_of)(const ENODE* e, DPT start, HIT_PRIM* g);
    // The hit test of a primitive; fills hit_work.
    int (*hit_prim)(DPT p, const HIT_PRIM& g, double tol);
    // The primitive from the doubles a mark keeps (six at the most).
    bool (*prim_from_doubles)(const double* d, HIT_PRIM* g);
    // Intersections are searched on this type's primitives.
    bool crosses;

    // --- grips (idlepick.cpp) ---
    // The grip squares and handle lines of an entity or of a segment of the
    // polyline pl (GRIPS_* flags).
    void (*grip_squares)(const ENODE* e, const PNODE* pl, uint32_t flags, Dc* dc);
    // The grip of the entity within tol of p (is_seg: a polyline segment,
    // which has no move grip); its kind, 0 for none.
    int (*grip_test)(const ENODE* e, DPT p, double tol, int is_seg, DPT* grip_pt, double* dist);
    // The drag image of the grip g's entity with the grip dragged to p, in
    // the solid pen (already set) and its handle lines dotted.
    void (*grip_drag)(const GRIP_REC* g, DPT p, DRAW_FLAGS solid, Dc* dc);

    // --- properties (zoom.cpp) ---
    // The property lines of a simple entity or a polyline segment.
    void (*property_lines)(const ENODE* e, std::vector<std::string>& out);
};

// The row of a type; a row that does nothing for unknown types.
const EntityViewOps& entity_view_ops(int type);

// The rows each file fills (called once, when the table is built).
void fill_render_rows(EntityViewOps* rows);
void fill_pick_rows(EntityViewOps* rows);
void fill_snap_rows(EntityViewOps* rows);
void fill_grip_rows(EntityViewOps* rows);
void fill_property_rows(EntityViewOps* rows);
