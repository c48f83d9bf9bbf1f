// Object-snap search: for a cursor point and the active snap bits, the one
// point the next click should snap to (an end, middle, centre, quadrant,
// tangent or perpendicular point, an intersection, an instance's base point
// or the nearest point of an entity near the cursor).
//
// The search walks a snapshot of the drawing list (SnapScene), uses the hit
// tests of the picking with pick_aperture to find the entities near the
// cursor, computes the candidates of each and keeps the one nearest the
// cursor with fixed priorities and tie-breaks.  Its working state (best
// distance, the two nearest intersection hits, its own snap hit) lives in a
// SnapSearch, so a search on the auto-snap worker's thread shares nothing
// with the user-interface thread.  The entities themselves must not change
// while a search runs: the user-interface thread stops the worker first.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "view/pick.h"

// Snap bits for which lines are searched: 0x2BA (End, Intersect, Middle,
// Nearest, Perpend, Tangent) when the view is created; the line-drawing
// command switches it between 0xBA and 0x2BA.  User-interface thread.
extern uint32_t line_snap_mask;
constexpr uint32_t LINE_SNAP_MASK_DEFAULT = 0x2BA;

// What one search reads, captured on the user-interface thread.
struct SnapScene {
    std::vector<ENODE*> ents;        // the drawing list, in order
    uint8_t layer_states[256] = {};  // layer states by index
    uint32_t snap_mode = 0;          // the bits to search
    DPT base_pt{};
    int base_pt_set = 0;
    uint32_t line_snap_mask = LINE_SNAP_MASK_DEFAULT;
    double aperture = 0.0;           // pick_aperture
    const std::atomic<int>* stop = nullptr;  // stop request; null: never stopped

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed) != 0; }
    // Searched layers: layer_state & 1 (on and point-only layers).
    bool layer_shown(int layer) const { return (layer_states[layer & 0xFF] & 1) != 0; }
};

// The scene of draw_list, the layer table and the snap globals (snap_mode,
// base_pt, line_snap_mask, pick_aperture).  User-interface thread.
SnapScene snap_scene_capture();

// The working state of one search.
struct SnapSearch {
    explicit SnapSearch(const SnapScene& s) : scene(&s), mode(s.snap_mode) {}
    const SnapScene* scene;
    uint32_t mode;            // the bits being tried
    double best = 1e30;       // distance of the best candidate so far
    HIT_REC hit;              // the result: kind, pt, dist, ent, sub, prim
    HIT_REC isect_near;       // nearest hit of the intersection search
    HIT_REC isect_second;     // second-nearest hit
};

// The object-snap search for the cursor (x, y) with the scene's bits: 1
// with the point in s.hit.pt and out, 0 when nothing was found or a stop
// was requested.
int autosnap_find(SnapSearch& s, double x, double y, DPT* out);
// The Intersect search over the scene's list: 0 none, else the number of
// intersection points found (1 or 2); s.hit = the nearer hit with the
// chosen point.
int snap_intersection(SnapSearch& s, double x, double y, DPT* out);
// The search of the other bits (s.mode) over the scene's list: 1 found
// (out = s.hit.pt), 0 none or stopped (out = the cursor).
int snap_search(SnapSearch& s, double x, double y, DPT* out);

// --- shared with the tracking ---------------------------------------------------------
// The primitive of an entity or polyline segment starting at start, with
// the attributes of attrs (the entity, or the segment's polyline).
HIT_PRIM snap_prim_of(const ENODE* e, DPT start, const ENODE* attrs);
// Hit test of a primitive (line, arc, circle, point or curve) with tol;
// 1 with the hit in hit_work (its primitive the whole of g), 0 a miss.
int snap_hit_prim(DPT p, const HIT_PRIM& g, double tol);
// An entity of the scene as the intersection searches see it: a line, arc,
// circle or curve hit by the cursor, or the nearest hit segment of a
// polyline whose box holds the cursor.  1 with the hit in *out (ent the
// entity or polyline, sub the segment), 0 otherwise.
int snap_hit_for_cross(const SnapScene& sc, DPT p, ENODE* e, HIT_REC* out);
// The crossings of two primitives, the lower type first (swapped here when
// needed): line, arc and circle pairs; a curve or point gives 0.  Returns
// the number of points written to out1/out2.
int snap_cross_prims(const HIT_PRIM& a, const HIT_PRIM& b, DPT* out1, DPT* out2);
