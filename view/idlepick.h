// Idle picking: what the view's events do while no command runs.
//
// A click on an entity selects it (Ctrl with a character selects its whole
// text), a click on empty space drags a selection window, and the selected
// entities show grips: small squares at their characteristic points.  A
// click on a grip starts a grip drag; the next click drops it, reshaping or
// moving the entities in one undo step.  Commands started afterwards take
// the selection over (idle_pick_end) or discard it (CMD_CANCEL).
//
// cmd_step is the handler's state: 0 idle, 1 a selection window is being
// dragged, 2 a grip is being dragged.  The selected entities are listed in
// pick_list; the clicked point is the point input's input_pt.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "platform/devtypes.h"
#include "view/pen.h"
#include "view/primitives.h"

class Dc;
struct SELLIST;

// --- grips ------------------------------------------------------------------------
// Grip kinds (low byte of GRIP_REC::kind): what a drop does.
enum : int {
    GRIP_START = 1,          // the start point moves (an arc is refitted)
    GRIP_END = 2,            // the end point moves (an arc is refitted)
    GRIP_CTRL1 = 3,          // the (first) control point of a curve moves
    GRIP_CTRL2 = 4,          // the second control point of a four-point curve moves
    GRIP_ARC_MID = 5,        // the arc is refitted through the dropped point
    GRIP_QUADRANT = 6,       // the circle's radius becomes the distance from its centre
    GRIP_MOVE = 7,           // the whole entity moves by the drag
    GRIP_NEXT_ALIGN = 11,    // the next segment's first control is realigned about a smooth node
    GRIP_PREV_ALIGN = 12,    // the previous segment's second control is realigned
    GRIP_NEXT_MIRROR = 13,   // the next segment's first control is mirrored about a symmetric node
    GRIP_PREV_MIRROR = 14,   // the previous segment's second control is mirrored
};
// Bits 8-11 of GRIP_REC::kind: points that move along with the grip.
enum : int {
    GRIP_KIND_MASK = 0xFF,
    GRIP_WITH_START = 0x100,
    GRIP_WITH_END = 0x200,
    GRIP_WITH_CTRL1 = 0x400,
    GRIP_WITH_CTRL2 = 0x800,
};

// One grip being dragged.  All grips of grip_list are dragged together.
struct GRIP_REC {
    GRIP_REC* next;
    int kind;       // kind in the low byte, along-moving points in bits 8-11
    ENODE* ent;     // the entity, or the polyline segment, that owns the grip
    PNODE* pline;   // the polyline of a segment, else null
    DPT arc_mid;    // an arc's midpoint when the grip was taken
};
extern SLIST grip_list;
// last_cmd kept aside while a view command runs over the preselection.
extern int idle_saved_last_cmd;

// Looks of draw_grips and draw_sel_grips.  Without GRIPS_SELECTED or
// GRIPS_ERASE the grips are erased and the entity drawn in its own colour.
enum : uint32_t {
    GRIPS_LINE_MID = 0x2,        // a line also gets its midpoint grip
    GRIPS_NO_END = 0x4,          // the end-point grip is left out
    GRIPS_SELECTED = 0x1000000,  // highlighted entity and grips
    GRIPS_ERASE = 0x2000000,     // everything in the background colour
};

// --- the handler ------------------------------------------------------------------
// The handler of the idle state (the dispatcher's idle_pick hook).
int idle_pick(int event, Dc* dc);
// Ends the preselection handling before a command takes the selection over:
// images erased, grips removed, the selected entities drawn normally with
// their selection state cleared, the idle command state ended.  The
// entities stay in pick_list.
void idle_pick_end(Dc* dc);
// Installs idle_pick and idle_pick_end as the dispatcher's hooks; the
// program calls it once at start-up.
void install_idle_pick();

// What only the view knows.  Null members: a white background, no change
// reported.
struct IdlePickHooks {
    COLORREF (*background)() = nullptr;  // the view's background colour
    void (*drawing_changed)() = nullptr; // a grip drop changed the drawing
};
IdlePickHooks& idle_pick_hooks();

// --- grips ------------------------------------------------------------------------
// Collects into grips (emptied first) the grips of the selected entities of
// picks under p within tol: the nearest one and every other within 1e-6 of
// it.  *out becomes the grip point.  Returns the number of records.
int find_grip(SLIST* grips, SELLIST* picks, DPT p, double tol, DPT* out);
// The grip of one entity under p (is_seg: a polyline segment, whose line
// has no midpoint grip): its kind, or 0; the grip point and its distance
// from p.
int grip_test(const ENODE* e, DPT p, double tol, int is_seg, DPT* grip_pt, double* dist);
// The end grip of a segment from sp to ep: 1 start, 2 end, 0 none.
int end_grip_test(DPT sp, DPT ep, DPT p, double tol, DPT* grip_pt, double* dist);
// The drop at p: every grip applied (ref_pt is the grip point).
void grips_apply(SLIST* grips, DPT p);
// One undo step saving each entity the grips change (a segment's
// polyline), once each.  Returns the number saved.
int grips_undo_save(SLIST* grips);
// The exclusive-or drag image of all grips, or of one, at p.
void grips_draw_drag(SLIST* grips, DPT p, Dc* dc);
void grip_draw_drag(const GRIP_REC* g, DPT p, Dc* dc);
// Draws the instances among the grip entities with a draw mode.
void grips_draw_entities(SLIST* grips, DRAW_FLAGS flags, Dc* dc);
// A filled square of half-size size around p, when it can be seen.
void draw_grip_mark(DPT p, DRAW_FLAGS flags, double size, Dc* dc);
void grip_list_free();

// --- selection with grips ----------------------------------------------------------
// Selection state 1 (pick marks cleared), grips drawn with flags (a draw_grips
// look), appended to pick_list.  Returns 1 (0 for null).
int select_entity(ENODE* e, uint32_t flags, Dc* dc);
// select_entity for every unselected instance of the list with that group id.
int select_group(EHEAD* list, uint32_t group, uint32_t flags, Dc* dc);
// Every entity with a pick mark loses its marks and, when not yet
// selected, is selected (with Ctrl held an instance brings its group).
// Returns the number selected.
int select_marked(EHEAD* list, Dc* dc);
// The grips of one entity in a look; 1, or 0 for null.
int draw_grips(ENODE* e, uint32_t flags, Dc* dc);
// draw_grips for every entity of the list; -1 for an empty list.
int draw_sel_grips(SELLIST* l, uint32_t flags, Dc* dc);

// The neighbouring segment, wrapping round on a closed polyline; null at
// the ends of an open one.
ENODE* seg_prev(const PNODE* p, const ENODE* s);
ENODE* seg_next(const PNODE* p, const ENODE* s);
