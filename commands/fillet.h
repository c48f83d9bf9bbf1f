// The fillet command (33208): rounds the corner between two lines, arcs or
// circles, or between two line or arc segments of one polyline, with an arc
// of the fillet radius, trimming or extending the elements so that they end
// where the arc touches them.  Keyword R sets the radius, keyword P rounds
// every corner of picked polylines (commands/pfillet.h).  A radius of 0
// makes the two elements meet at their crossing without an arc.  The
// command repeats until it is ended.
//
// The picks are HIT_RECs: the picked entity, for a polyline the picked
// segment (sub), the cursor point of the pick and a copy of the picked
// element (prim, a polyline segment with its start filled in).  The
// routines below edit the ends of those copies and then write them back.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "view/pick.h"

class Dc;

// Strings of the fillet command.
constexpr int STR_FILLET_SECOND = 2542;
constexpr int STR_FILLET_SELECT_PLINE = 2543;
constexpr int STR_FILLET_NOT_ADJACENT = 2544;
constexpr int STR_LINES_PARALLEL = 2545;
constexpr int STR_FILLET_TOO_LARGE = 2546;
constexpr int STR_FILLET_FIRST = 2547;
constexpr int STR_FILLET_ENTER_RADIUS = 2548;

// Lines, both arc directions, circles and polylines hit at a line or arc
// segment.
constexpr int FILLET_PICK_MASK = 0x810F;

// The steps of the command (cmd_step).
enum FilletStep : int {
    FILLET_STEP_FIRST = 0,   // the first element (keywords R and P)
    FILLET_STEP_SECOND = 1,  // the second element
    FILLET_STEP_RADIUS = 2,  // the radius typed
    FILLET_STEP_PLINE = 3,   // polylines rounded at every corner
};

// The fillet radius: 0 at start, kept while the program runs.  Separate
// elements use its magnitude; on polyline segments a negative radius makes a
// notch centred on the corner.
extern double fillet_radius;

// The pair code of two elements: 10, 20 or 40 for the first (line, arc,
// circle) plus 1, 2 or 4 for the second; 0 when either is none of those.
int fillet_pair_code(int type1, int type2);

// The centre of the fillet of radius r (r >= 0) between the elements of two
// picks, chosen from the solvers' candidates by the cursor points: for two
// lines the first candidate in the angle between the rays from the corner
// towards the picks; otherwise the candidate whose circle passes nearest to
// both cursor points.  1 with the centre in out, 0 when there is none.
int fillet_centre(const HIT_REC& h1, const HIT_REC& h2, double r, DPT* out);

// Move one end of a line copy to t: the end on the far side of the corner x
// from the pick foot f when x lies strictly inside the line, else the end
// nearer to x (the start on a tie).
void move_line_end(HIT_PRIM* c, DPT f, DPT x, DPT t);
// Move one end of an arc copy to t, with f the pick's point on its circle:
// an end at x, the end nearer to x when x lies outside the arc, and when it
// lies inside, the end on the far side of x from f.
void move_arc_end(HIT_PRIM* c, DPT f, DPT x, DPT t);
// Where a fillet circle about m of radius r touches the circle about z of
// radius big_r: the point of that circle towards m when the circles touch
// from outside or the fillet lies inside it, the point away from m when the
// fillet circle encloses it (whichever of the two lies at r from m).  False
// when m is the circle's centre.
bool fillet_touch_point(DPT z, double big_r, DPT m, double r, DPT* out);
// The shorter arc from p1 to p2 about m with the current attributes,
// appended to list; null when p1 and p2 coincide.
SNODE* new_fillet_arc(EHEAD* list, DPT p1, DPT p2, DPT m);
// Writes the edited copy of a pick into its entity as part of the open undo
// step: erased, the old state saved, the new ends written and drawn; an
// element left shorter than 0.0001 is taken out of the list into the step.
void write_back_hit(EHEAD* list, HIT_REC* h, Dc* dc);

// The fillet of separate elements with its centre m: by the pair code the
// line-line, line-circle or circle-circle case.  1 done (one undo step), 0
// refused (a message may have been shown).
int fillet_apply(HIT_REC* h1, HIT_REC* h2, double r, DPT m, Dc* dc);
int fillet_line_line(HIT_REC* h1, HIT_REC* h2, DPT m, double r, Dc* dc);
int fillet_line_circle(HIT_REC* h1, HIT_REC* h2, DPT m, double r, Dc* dc);
int fillet_circle_circle(HIT_REC* h1, HIT_REC* h2, DPT m, double r, Dc* dc);

int cmd_fillet(int event, Dc* dc);
