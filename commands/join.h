// The join command (33311): chains lines, arcs, curves and polylines whose
// ends meet into polylines.  The search variant (33341) follows the chain of
// one picked entity through the drawing, the operator choosing where it
// branches; the automatic variant (33342) chains every selected entity with
// the other selected ones, taking the straightest continuation at a branch;
// the manual variant (33343) follows one chain through the selection from a
// start entity and the end the operator picks.  Ends meet when both
// coordinate differences are below 10^-join_digits; option D sets the
// number of decimal places.  F1 pops the variants' menu (357) up.
//
// The end points are looked up in an index of cells of the tolerance, so
// joining n entities takes about n log n steps rather than n squared; the
// candidates still come in the order of the selection.
//
// User-interface thread only.
#pragma once

#include <vector>

#include "core/entity.h"
#include "view/cmdmodes.h"  // join_mode: the variant

class Dc;

extern int join_digits;   // decimal places of the join tolerance
extern double join_tol;   // 10^-join_digits

// Sets join_digits and join_tol; 0 for a negative count (nothing changed).
int set_join_digits(int digits);

// One possible continuation of a chain: how join_to_pnode would add it.
struct JoinCandidate {
    int mode;
    ENODE* e;
};
constexpr int JOIN_MAX_CANDIDATES = 40;

// Looks for the continuations of chain at its end (at_end) or its start
// among pool (entities not yet used, on shown non-system layers, of a
// joinable type).  Drops a single candidate that retraces the chain's end
// segment, and among several the lines and arcs that start and end at the
// joining point (marked used) and duplicates of an earlier candidate.
// Returns the candidates left (at most 40).
std::vector<JoinCandidate> find_join_candidates(const PNODE* chain, const std::vector<ENODE*>& pool, bool at_end);

// The candidate that turns least from the chain's direction at the end being
// extended: the first within 3 degrees, else 30, 90, 177, else the first.
int choose_join_candidate(const PNODE* chain, const std::vector<JoinCandidate>& c, bool at_end);

// Chains the entities of sel (in their order) into polylines of at least two
// segments appended to out; entities joined into one are left in state 1,
// the others in state 0.  Returns the number of polylines made.  Without
// use_index every lookup scans sel (the same result, in quadratic time).
int join_selection_auto(const std::vector<ENODE*>& sel, EHEAD* out, bool use_index = true);

// One chain through sel from start, taken forwards or (reversed) from its
// end backwards, appended to out as a polyline when it has a segment;
// entities joined are left in state 1.  Returns the polylines made (0 or 1).
int join_from_start(const std::vector<ENODE*>& sel, ENODE* start, bool reversed, EHEAD* out);

// The entity of sel nearest to p among those hit within marker_size; null
// when none is hit.
ENODE* pick_in_sellist(DPT p, const std::vector<ENODE*>& sel);

// The CMD_HANDLER of 33311.
int cmd_join_pline(int event, Dc* dc);
