// Cut ordering on contour sets: a tree of nested closed tool-centre rings
// (each ring of one offset level holds the rings of the next level as its
// children) becomes one continuous toolpath in cut_list.  Every ring is cut
// once; the tool enters an inner ring from the nearest point of its parent,
// steps over without lifting when the next ring is close, lifts and rapids
// when it is not, and comes back to the parent to finish it.  The pocket
// generators share these services.
//
// Contour flags used here (core/island.h): the level in bits 20-31 (1 for
// the selected shapes, 2 for the first tool-centre ring, 3 and up for the
// next), CF_DONE, CF_OUTER, the winding in bits 6-7.  A contour's `islands`
// list holds the holes of a ring while its next level is built.
//
// User-interface thread only: the step, the link guard and the rapid merge
// switch are module state of the running generation.
#pragma once

#include "core/entity.h"
#include "core/island.h"

class Dc;

// The stepover of the running pocket; link distances are compared with
// multiples of it.
extern double contour_step;

// Whether a straight cutting move from a to b keeps the tool clear of the
// walls; null (the default) takes every such move as clear.  A pocket sets
// it while it orders its rings: a link that fails is made with a lift.
using CutLinkGuard = bool (*)(DPT a, DPT b);
extern CutLinkGuard cut_link_guard;

// One link between a ring and a child (an array of children + 2 records;
// the first holds the parent's own start segment and point).
struct CONTOUR_LINK {
    CONTOUR* parent;
    CONTOUR* child;
    ENODE* parent_seg;
    ENODE* child_seg;
    DPT parent_pt;
    DPT child_pt;
    double position;  // length along the parent from its start
    int spare;
};

// --- levels and flags ----------------------------------------------------------
inline int contour_level(const CONTOUR* c) { return static_cast<int>(c->flags >> CF_LEVEL_SHIFT); }
inline void set_contour_level(CONTOUR* c, int level) {
    c->flags = (c->flags & ((1u << CF_LEVEL_SHIFT) - 1)) | (static_cast<uint32_t>(level) << CF_LEVEL_SHIFT);
}
inline int contour_wind(const CONTOUR* c) { return static_cast<int>((c->flags & CF_WIND_MASK) >> CF_WIND_SHIFT); }

// The level into every contour of the list and, recursively, its children.
void set_chead_level(CHEAD* list, int level);
// The parent of every contour of the list, and recursively of their
// children to themselves.
void set_chead_parents(CHEAD* list, CONTOUR* parent);
// The winding bits of every contour whose source is a circle, recursively.
void set_circle_winding(CHEAD* list, int winding);
// A head holding the one contour (count 1, first = last = it), not linked.
CHEAD* chead_single(CHEAD* head, CONTOUR* c);
// Frees every contour record of the tree (children and islands first) and
// the sources the contours own; 1, 0 for null.
int free_chead(CHEAD* list);
// Clears the done bit in the whole tree; a bit found set shows the error
// box "clear_chead_done_flag=1" once.  1, 0 for null.
int clear_chead_done_flag(CHEAD* list);

// --- directions ----------------------------------------------------------------
// For every contour (children first): the wanted direction is
// cfg_profile_dir for outer contours and cfg_island_dir for the others.  A
// circle's winding bits become it (the other one when reverse is 1); a
// closed polyline is reversed when its winding equals the wanted one and
// reverse is 1, or differs from it and reverse is 0 (the winding bits swap
// and CF_AGAINST_RULE toggles).  A polyline of the drawing is never turned:
// the contour gets a turned copy it owns.  0.
int orient_contour_tree(CHEAD* tree, void* unused, int reverse);

// --- rapid merging ---------------------------------------------------------------
// While the switch is on, rapid_to_merge moves the end of the last record
// of cut_list, when that is an XY rapid, instead of adding one; plunge_to
// turns it off.
void allow_rapid_merge();
void rapid_to_merge(DPT p, Dc* dc);
void plunge_to(double z);

// --- rings ---------------------------------------------------------------------
// The start of a ring nearest to cut_pos: a circle's nearest point (the
// circle itself as the segment), a closed polyline's nearest segment start
// (ties keep the earlier).  1; -1 for an open polyline or another shape
// (with an error box).
int search_nearest_spt(ENODE* shape, ENODE** seg, DPT* pt, double* dist);
// The segment of a polyline whose start lies nearest to p (strictly nearer
// wins), with that start and its distance; null when it has none.
ENODE* nearest_pline_start(const PNODE* p, DPT at, DPT* start, double* dist);
// search_nearest_entry passes over the parent starts too far from the box
// of a polyline child's starts to take over; 0 reads the child's starts
// from every parent start (for checks that both give the same links).
extern int ring_entry_bounded;
// The link from a ring to a child ring.  cut_pos is kept.  The position is
// the length along the parent from its start (the nearest point to cut_pos
// of a circle parent, going round in parent_wind) to the parent point.  1;
// -1 for shapes of other types (with an error box).
int search_nearest_entry(ENODE* parent, ENODE* child, ENODE** parent_seg, ENODE** child_seg, DPT* parent_pt,
                         DPT* child_pt, double* position, int parent_wind = WIND_CCW);
// Makes seg the first segment of a closed polyline (the one before it the
// last) and its start the polyline's start and end; nothing for other
// shapes or a null segment.
void restart_ring_at(ENODE* pline, ENODE* seg);
// Cuts along a ring from start on the first segment to end on the last,
// walking the segments forwards.  1; 0 when both segments are the same and
// the points within 1e-8 (nothing cut); -1 for null segments.  cut_pos ends
// at end.
int cut_ring_span(ENODE* first, DPT start, ENODE* last, DPT end, Dc* dc);
// Cuts one ring completely from its start nearest the tool; 0, -1 without
// a source or a start.
int cut_contour(CONTOUR* c, Dc* dc);
// A contour with everything below it, and every contour of a list.
int cut_contour_tree(CONTOUR* c, Dc* dc);
int cut_chead(CHEAD* list, Dc* dc);
// Cuts every ring of the tree not of level 1 that is still not done,
// saying so on the prompt line first.  Returns how many it cut.
int cut_done0_chead(CHEAD* list, Dc* dc);
