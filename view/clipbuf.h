// The clipping point buffer: the device points of one whole shape (a filled
// circle, a wide or filled polyline, the rings of a filled instance) are
// collected here before the shape goes to the device context in a single
// polygon or polyline call.
//
// Every world point is clipped against the view window as it arrives.  The
// clipping keeps a closed outline closed: a point outside the view is moved
// onto the boundary of the view rectangle, and where the outline passes
// outside around a corner of the view, that corner is inserted.  The polygon
// that results covers exactly the visible part of the shape, so fills stay
// right however far the shape reaches beyond the view.
//
// Arcs are flattened by walk_arc_view, which splits an arc where it crosses
// the lines of the view's edges and spends its chords only on the visible
// pieces (the pieces outside need two points each to be routed around the
// view).  No arc ever yields more than ARC_MAX_CHORDS points, whatever the
// zoom.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "platform/devtypes.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"

// Point flags.
constexpr int PT_CLIP = 1;        // clip the point to the view
constexpr int PT_START = 0x100;   // the point begins a new ring

constexpr int PTBUF_INLINE = 4096;  // points held without heap storage
constexpr int ARC_MAX_CHORDS = 720; // points of one flattened arc, at most

struct ClipPointBuf {
    int count = 0;
    POINT* items;            // inline_items, or a heap block after growth
    int run_start = 0;       // index of the first point of the current ring
    int capacity = PTBUF_INLINE;
    int last_code = 0;       // region code of the last world point added
    DPT last_pt{0.0, 0.0};   // the last world point added
    POINT inline_items[PTBUF_INLINE];
    DevMapper dev;           // the points' world to device mapping

    ClipPointBuf() : items(inline_items) {}
    ~ClipPointBuf();
    ClipPointBuf(const ClipPointBuf&) = delete;
    ClipPointBuf& operator=(const ClipPointBuf&) = delete;
};

// --- storage ---------------------------------------------------------------
void ptbuf_init(ClipPointBuf* b);
// Frees heap storage (never the inline storage); the buffer is then empty
// and usable again.  A buffer also frees its storage when it goes out of
// scope.
void ptbuf_free(ClipPointBuf* b);
// Appends a device point, growing the storage when it is full (the first
// growth gives room for 5120 points, later ones a quarter more each time).
// When memory runs out the point is dropped.  Returns the count.
int ptbuf_push(ClipPointBuf* b, int x, int y);
// Appends with merging of axis-parallel runs: a repeat of the last point is
// skipped, a point that continues the vertical or horizontal run of the last
// two points moves the last point instead, and a point that goes back to the
// one before the last removes the last.  Returns the count.
int ptbuf_add_merged(ClipPointBuf* b, int x, int y);

// --- clipping --------------------------------------------------------------
// Region code of a world point against the view window: 8 left, 4 right,
// 2 below, 1 above; corner regions combine two (9, 5, 10, 6).
int view_region_code(DPT p);
// The device point of p moved onto the view boundary by its region code.
void ptbuf_clamp_dev(int code, DPT p, POINT* out);
// Adds a world point: flags 0 (or without PT_CLIP) stores its device point
// unclipped; PT_START | PT_CLIP begins a ring at its clamped point; PT_CLIP
// clips the step from the previous point to the view.  Returns the count.
int clip_path_to_view(ClipPointBuf* b, double x, double y, int pflags);

// --- shapes ----------------------------------------------------------------
// clip_path_to_view of n points with the same flags; with measure also adds
// each point to the extents accumulator.
int ptbuf_add_points(ClipPointBuf* b, int n, const DPT* pts, int pflags, int measure);
// The points of an arc after its start point (type 3 counter-clockwise, any
// other clockwise).  DF_DRAW adds them, DF_MEASURE adds them to the extents.
int ptbuf_add_arc(ClipPointBuf* b, int type, DPT s, DPT e, DPT m, DRAW_FLAGS flags, int pflags);
// A whole polyline, its start point beginning a ring.
int ptbuf_add_pline(ClipPointBuf* b, const PNODE* p, DRAW_FLAGS flags, int pflags);
// An arc mapped through a transform (type 2 clockwise, other counter-
// clockwise); with PT_START in pflags its start point is added first.
int ptbuf_add_arc_xform(ClipPointBuf* b, int type, DPT s, DPT e, DPT m, const XFORM* x, DRAW_FLAGS flags,
                        int pflags);
int ptbuf_add_pline_xform(ClipPointBuf* b, const PNODE* p, const XFORM* x, DRAW_FLAGS flags, int pflags);
// A circle (a counter-clockwise ring from its rightmost point) or a
// polyline mapped through a transform as one ring; other types add nothing.
int ptbuf_add_closed_xform(ClipPointBuf* b, const ENODE* e, const XFORM* x, DRAW_FLAGS flags);

// --- arc flattening -----------------------------------------------------------
// Receives the points of a flattened arc in order.
using ArcPointFn = void (*)(void* ctx, DPT p);

// Walks the arc that starts at s and turns about m by the signed sweep
// (positive counter-clockwise), mapped through x (null: identity).  chords
// is the number of chords the arc would get over its whole sweep at the
// current zoom; the walk gives the visible pieces their share of it and the
// pieces outside the view two points each, and never more than
// ARC_MAX_CHORDS points in all.  The start point is not passed on; the last
// point is the start turned by the whole sweep, followed by x(e) when
// exact_end is set and that point is 1e-8 or more from e.  Without a view
// (view false) the whole sweep counts as visible.  Returns the number of
// points passed on.
int walk_arc_view(DPT s, DPT e, DPT m, double sweep, const XFORM* x, double chords, bool exact_end, bool view,
                  ArcPointFn fn, void* ctx);

// The chord count of an untransformed arc of radius r over a sweep: (device
// radius / 2 + 12) per full turn, at most 6 per device unit of radius, at
// least 1.
double plain_arc_chords(double r, double sweep);
// The chord count of an arc of radius r mapped through x: (device radius
// after the transform + 24) per full turn, but no more than the arc's
// length in device units (at least 1).
double xform_arc_chords(double r, double sweep, const XFORM* x);
// The sweep of an arc mapped through a transform: type 2 clockwise, any
// other counter-clockwise; equal angles give a full turn.
double xform_arc_sweep(int type, DPT s, DPT e, DPT m);

// Points passed on by walk_arc_view since the last reset (tests read it).
extern long arc_points_total;
// Points of the last arc walked.
extern int arc_points_last;
