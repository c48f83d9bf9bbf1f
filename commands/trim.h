// Break (33201), trim (33215) and the boundary set and cut-point searches
// that trim shares with extend.
//
// Break removes the part of one entity between its pick point (or a typed
// first point after F) and a second point.  Trim cuts entities at selected
// boundary entities: each pick removes the part that holds the pick
// between the nearest boundary crossings before and after it (or one
// crossing and the entity's end).
//
// The boundary set: lines, arcs, circles and points of the drawing, the
// segments of polylines and short lines that stand for curves (owned by
// the set).  A change of a boundary (its trim or extension) rebuilds the
// set from the selected entities, so that it never refers to an entity
// that has left the drawing; the pieces of a trimmed boundary stay
// boundaries.
//
// User-interface thread only.
#pragma once

#include <vector>

#include "core/entity.h"

class Dc;
struct HIT_REC;

struct BoundMember {
    const ENODE* ent;     // the member (a segment for polylines)
    const ENODE* owner;   // the drawing entity it belongs to
    DPT start;            // its start point (a polyline segment's previous end)
};
struct BoundSet {
    std::vector<BoundMember> members;
    EHEAD temp{};         // the lines standing for curves, owned
};
constexpr int PICK_MASK_CUTTABLE = 0x16F;

constexpr int STR_BREAK_FIRST = 2521;
constexpr int STR_BREAK_SECOND = 2522;
constexpr int STR_BREAK_SECOND_OR_F = 2523;
constexpr int STR_TRIM_BOUNDARIES = 2524;

// The cut points found: flags and points before [0] and after [1] the pick,
// and their parameters.  result = found after + 2 found before.
struct CUT_POINTS {
    int found[2] = {0, 0};
    DPT pts[2]{};
    double params[2] = {0.0, 1.0};
    int result() const { return found[1] + 2 * found[0]; }
};

// Entities of list in selection state `state` (-1: all) as boundary
// members; curves as short lines, polylines as their segments.  clear:
// their selection state is cleared.  Members added.
int collect_boundaries(BoundSet* out, EHEAD* list, int state, int clear);
// Empties the set and frees its temporary lines.
void release_boundaries(BoundSet* set);
// Rebuilds the set from the selected entities of draw_list.
void rebuild_boundaries(BoundSet* set);
// The boundary set of the running trim or extend.
BoundSet& trim_bounds();
// The lines that stand for a curve (length of its control polygon L:
// trunc(10 L + 2) lines, at most 98).  Lines appended.
int flatten_curve_lines(EHEAD* out, const ENODE* curve);

// Parameter and nearest point of p on e: 1 at the start, 2 at the end, 3
// inside, 0 not on it.
int entity_param_at(const ENODE* e, DPT p, double* param, DPT* nearest);
// Crossings (0-2) of two bounded lines, arcs or circles; sa and sb are
// their start points (a polyline segment's previous end).
int cross_bounded(const ENODE* a, DPT sa, const ENODE* b, DPT sb, DPT out[2]);
int between_line_ends(DPT x, DPT s, DPT e, int start_ok, int end_ok);
int between_arc_ends(DPT x, int type, DPT s, DPT e, int start_ok, int end_ok);

int entity_cut_points(double t, const ENODE* e, const BoundSet& bounds, CUT_POINTS* cut, int start_ok,
                      const ENODE* skip_owner = nullptr);
int curve_cut_points(double t, const ENODE* k, const BoundSet& bounds, CUT_POINTS* cut, int start_ok,
                     const ENODE* skip_owner = nullptr);
int pline_cut_points(double t, const PNODE* p, const BoundSet& bounds, CUT_POINTS* cut);

ENODE* pline_seg_at(PNODE* p, int n);
int pline_seg_index(const PNODE* p, const ENODE* seg);

// Trims at the pick; 1 when something was cut.
int trim_at_pick(HIT_REC* pick, Dc* dc);

int cmd_break(int event, Dc* dc);
int cmd_trim(int event, Dc* dc);
