// Picking: which entity lies under a point, which entities lie in (or
// cross) a window, and the hit tests per geometric primitive that picking,
// the object snap and the cut-path pick share.
//
// HIT_REC describes one pick or snap hit.  The hit tests fill the work
// record hit_work; pick_entity keeps the nearest hit in pick_hit.  Every
// test is given the pick tolerance marker_size (view/mapping.h).
//
// Pick filters: pick_type_mask (core/selection.h) with one bit per entity
// type plus the bits below, pick_add (picks add to or remove from the
// selection) and the layer states.  A picked or window-selected entity gets
// the pick mark (EF_PICK set, EF_PICK2 cleared), which the selection lists
// consume.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/hitprim.h"

// Pick-mask bits beyond the type bits (while picks add).
enum : int {
    PICK_ONLY_CLOSED = 0x1000,  // only closed polylines
    PICK_NO_BLANK = 0x2000,     // skip instances of the default definition
    PICK_ONLY_OPEN = 0x4000,    // only open polylines
    PICK_SEG_TYPES = 0x8000,    // polyline segments must pass the type bits too
};

// Writes the geometry of a primitive as doubles in the entity's own order
// (sp, ep, cp, cp2; a circle cp, rad) into out (room for 8); returns the
// number written: 4 line, 6 arc, 3 circle, 2 point, 6 three-point curve,
// 8 four-point curve, 0 none.
int hit_prim_doubles(const HIT_PRIM& p, double* out);

// One hit.  Clear a record by value-initialising it (HIT_REC{}).
struct HIT_REC {
    int16_t kind = 0;       // snap bit of the hit; 0 no snap
    double dist = 0.0;      // distance from the cursor (see the tests)
    DPT cursor{};           // the point the hit was searched for
    DPT pt{};               // the hit point: snapped, or nearest on the entity
    ENODE* ent = nullptr;   // the hit entity (for a segment: its polyline)
    // The polyline that holds the hit segment when that polyline is a
    // member of an instance or a part of a dimension; null otherwise.
    ENODE* part = nullptr;
    ENODE* sub = nullptr;   // the polyline segment or instance member hit
    HIT_PRIM prim;
};

// --- globals -------------------------------------------------------------------
extern int pick_locked_ok;     // locked and point-only layers count as shown
// Picks take entities whatever their selection state (a command whose
// selected entities may also be picked: the boundaries of trim and extend).
extern int pick_any_state;
extern double pick_best_dist;  // nearest distance of the running search
// The hit tests' results are per thread, so that the auto-snap worker's
// search never shares them with the user-interface thread.
extern thread_local double pick_hit_dist;  // the distance the last test measured
extern thread_local HIT_REC hit_work;      // filled by the hit tests
extern HIT_REC pick_hit;       // the nearest hit of pick_entity

// --- picking ---------------------------------------------------------------------
// Picks the entity nearest to (x, y) within marker_size (the snap search's
// entity first).  1 when one was picked: it carries the pick mark and
// pick_hit describes the hit; 0 otherwise (also for a null list).
int pick_entity(EHEAD* list, double x, double y);
// Marks every entity inside the window (x1, y1)-(x2, y2), or touching it
// when the second corner lies below and to the left of the first (a
// crossing window).  Returns the number marked.
int window_select(EHEAD* list, double x1, double y1, double x2, double y2);
// 1 when the closed/open polyline filters or the blank-character filter of
// pick_type_mask exclude the entity.
int window_skip(const ENODE* e);
// 1 when the point lies in the box grown by tol on every side.
int pt_in_box_tol(DPT p, double min_x, double min_y, double max_x, double max_y, double tol);
// Takes a hit into pick_hit when dist is below pick_best_dist: copies
// hit_work (with the entity's attributes in its primitive) and sets
// pick_hit.ent.  1 when taken.
int pick_keep_nearest(DPT p, double dist, ENODE* e);

// --- hit tests (1 hit, filling hit_work; 0 miss) -----------------------------------
int pick_line(DPT p, DPT sp, DPT ep, double tol);
int pick_arc(DPT p, int type, DPT sp, DPT ep, DPT cp, double tol);
int pick_circle(DPT p, DPT cp, double rad, double tol);
int pick_point(DPT p, DPT pos, double tol);
int pick_bezier3(DPT p, DPT sp, DPT ep, DPT cp, double tol);
int pick_bezier4(DPT p, DPT sp, DPT ep, DPT cp, DPT cp2, double tol);
// Seven-point box tests of the curves.
int curve3_box_hit(DPT p, DPT sp, DPT ep, DPT cp, double tol);
int curve4_box_hit(DPT p, DPT sp, DPT ep, DPT cp, DPT cp2, double tol);
// An arc (or, with sp == ep, a full circle) mapped through x, tested as
// chords of at most 5 degrees.
int pick_arc_xform(DPT p, int type, DPT sp, DPT ep, DPT cp, const XFORM* x, double tol);
// The members of a definition placed by x: the first member hit ends the
// test and becomes hit_work.sub.
int pick_members(DPT p, EHEAD* members, const XFORM* x, int mirrored, int distorted, double tol);
// The parts of a dimension; 1 when one of them became the nearest hit.
int pick_dimension(DPT p, DIMENSION* d, double tol);

// Installs window_skip as the filter of select-all (core/messages.h).
void install_pick_filters();
