// Snap marks and tracked points: what the screen shows while a point is
// asked.  A small marker whose shape tells the object-snap mode at the
// candidate point, dotted tracking lines or arcs from the points the
// operator acquired by hovering, and a cross on each acquired point.
//
// Everything is drawn in exclusive-or raster modes, so drawing a mark a
// second time (with the same contents) removes it.  The auto-snap worker
// (view/snapworker.h) fills marks from a copy of the drawn tracked points;
// the hover timer (view/snapcmd.h) acquires and releases points and puts
// marks on the screen; point input takes the candidate of the mark on a
// click.
//
// cur_mark, new_mark's hand-over and track_points belong to the
// user-interface thread; the worker only ever sees copies.
#pragma once

#include <vector>

#include "platform/devtypes.h"
#include "view/pick.h"

class Dc;

// A point acquired by hovering (or a copy of one carried by a mark).
struct TRACK_POINT {
    int acquired = 0;    // 1 for a point acquired by hovering
    int geom_type = 0;   // type of the entity it was snapped on (1 line, 2/3 arc, 4 circle, 5 point, 6/7 curve)
    int shape = 0;       // snap bit of the point (End, Perpend, Tangent ...)
    DPT pt{};            // the acquired point
    double geom[6] = {}; // the first six doubles of the mark geometry: a line's start and end;
                         // an arc's start, end and centre; a circle's centre and radius
    ENODE* ent = nullptr;  // the entity (a polyline's segment) snapped on; null when none
};

// A snap mark.  Copy it whole (struct assignment); clear it by value
// initialisation.
struct SNAP_MARK {
    int kind = 0;        // 0 none; 1 snap candidate; 2 ray from base_pt; 3 line or arc from a
                         // tracked point; 4 ray x tracked line; 5 two tracked lines or arcs crossing
    int shape = 0;       // snap bit whose marker is drawn at pt
    int geom_type = 0;   // primitive type of geom: 1 line, 2 cw arc, 3 ccw arc (0 none; 4..7 kept data)
    DPT pt{};            // the candidate point; for cur_mark this is the snap point
    double geom[6] = {}; // the mark's own geometry: line (start, end) or arc (start, end, centre)
    TRACK_POINT track1;  // first tracked point the mark refers to
    TRACK_POINT track2;  // second tracked point
    HIT_REC hit;         // the hit behind the candidate: what a click copies into snap_hit
};

// The set of acquired points.
struct TRACK_POINTS {
    int half = 6;                       // half size of the crosses, device units
    COLORREF color = 255;               // colour of the crosses on a non-black background
    int shown = 0;                      // the crosses of drawn are on the screen
    std::vector<TRACK_POINT> acquired;  // newest first, at most TRACK_POINTS_MAX
    std::vector<TRACK_POINT> drawn;     // copies of acquired as last drawn
};
constexpr int TRACK_POINTS_MAX = 8;

// The mark on the screen (its kind above 0 makes its pt the candidate of
// the next click) and the set of acquired points.
extern SNAP_MARK cur_mark;
extern TRACK_POINTS track_points;

// Geometry doubles a mark keeps per primitive type 0..10.
extern const int mark_geom_doubles[11];
// The doubles a mark keeps for type (0 for a type outside 0..10).
int mark_geom_count(int type);

// The window background decides colours and raster modes: black gives
// yellow in R2_XORPEN, anything else blue markers and red crosses in
// R2_NOTXORPEN.  The view installs its background; null reads white.
using MarkBackgroundFn = COLORREF (*)();
void set_mark_background_fn(MarkBackgroundFn fn);
COLORREF mark_background();

// --- drawing (exclusive-or; nothing without a device context) ----------------
// The marker of shape at the world point.
void draw_snap_marker(DPT p, int shape, Dc* dc);
// The mark by its kind; returns the kind, -2 for an unknown kind, -1
// without a device context.
int draw_mark(const SNAP_MARK* m, Dc* dc);
// Geometry by type: 1 a dotted line from the first to the second point,
// 2 or 3 a dotted arc (start, end, centre; clockwise for 2); others nothing.
void draw_mark_geom(int geom_type, const double* geom, Dc* dc);
void draw_mark_line(DPT a, DPT b, Dc* dc);
void draw_mark_arc(DPT s, DPT e, DPT c, int clockwise, Dc* dc);
// A cross on each point of drawn; nothing when drawn is empty.
void draw_track_points(TRACK_POINTS* t, Dc* dc);
// While autosnap_active: the crosses erased (when shown), drawn refreshed
// from acquired and drawn again; shown follows whether any are left.
void track_points_redraw(TRACK_POINTS* t, Dc* dc);

// --- the acquired points ----------------------------------------------------------
// Acquires the point (1: newest first, the oldest dropped beyond eight),
// or releases it when it is already acquired within 1e-6 (-1); a geom_type
// of 0 does nothing (0).  geom gives the first six geometry doubles.
int track_point_add(TRACK_POINTS* t, int acquired, int geom_type, int shape, DPT pt, const double* geom, ENODE* ent);
// Index of the first acquired point within 1e-6 in x and y of pt; -1.
int track_point_find(const TRACK_POINTS* t, DPT pt);
// The same search over any list of points.
int track_point_find_in(const std::vector<TRACK_POINT>& list, DPT pt);
// drawn = copies of acquired, in order.
void track_points_copy(TRACK_POINTS* t);
// Deletes the points of both arrays (nothing is drawn or erased).
void track_points_clear(TRACK_POINTS* t);
// For an arc End point: 1 when pt is the arc's end (second point of geom,
// within 0.0001), else 0; -1 for every other point.
int track_arc_end_check(const TRACK_POINT* tp);
