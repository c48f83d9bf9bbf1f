// Extend (33216): lengthens lines, arcs, curves and polylines to the
// nearest boundary on the continuation of an end, or in the single mode
// (S) moves the end nearer the pick to the projection of a reference point,
// which may also shorten the entity.  Curves and curved polylines extend
// along the arcs of their arc approximation.  The boundary set is trim's.
//
// User-interface thread only.
#pragma once

#include "commands/trim.h"
#include "core/entity.h"

class Dc;
struct HIT_REC;

constexpr int STR_EXTEND_BOUNDARIES = 2525;
constexpr int STR_EXTEND_REFERENCE = 2526;

// The targets on either side of a line or arc: [0] beyond the start, [1]
// beyond the end, with their measures (the smaller wins).  result = found
// end + 2 found start.
struct EXT_TARGETS {
    int found[2] = {0, 0};
    DPT pts[2]{};
    double measures[2] = {1e30, 1e30};
    int result() const { return found[1] + 2 * found[0]; }
};

// Side of a target search: 0 both (an arc chooses from the pick), 1 the
// start side only, 2 the end side only.
int extension_targets(DPT pick, const ENODE* e, const BoundSet& bounds, EXT_TARGETS* t, int side);
// Crossings (0-2) of the carrier of e (the infinite line of a line, the
// full circle of an arc or circle) with the bounded boundary b.
int cross_unbounded(const ENODE* e, const ENODE* b, DPT sb, DPT out[2]);
int consider_target(const ENODE* e, DPT x, int side, EXT_TARGETS* t);
void target_from_point(const ENODE* g, DPT ref, EXT_TARGETS* t, int side);
// Parameter of pt on a polyline (segment index + parameter within): 1 at
// the start, 2 at the end, 3 inside, 0 not found.
int pline_param_at(const PNODE* p, DPT pt, double* param, DPT* nearest);

// 1 extended, 0 nothing found, -1 not extendable.
int extend_at_pick(HIT_REC* pick, Dc* dc);
// Single mode: 1 changed (or break_entity's result when shortened), 0
// nothing.
int extend_to_point(ENODE* e, DPT cursor, DPT ref, Dc* dc);

int cmd_extend(int event, Dc* dc);
