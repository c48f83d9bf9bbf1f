// The chamfer command (33202): cuts the corner between two lines, or two
// line segments of one polyline, with a straight line placed at a distance
// from the corner on each of them (the first distance on the first element
// picked, the second on the second).  With both distances 0 the two lines
// are trimmed or extended to meet.  Keyword D asks for both distances; the
// value pane "C=" sets both at once.  The command repeats until it is
// cancelled.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "view/pick.h"

class Dc;

constexpr int STR_CHAMFER_FIRST = 2561;
constexpr int STR_CHAMFER_SECOND = 2562;
constexpr int STR_CHAMFER_DIST1 = 2563;
constexpr int STR_CHAMFER_DIST2 = 2564;
constexpr int STR_CHAMFER_ENTER_VALUE = 2565;
constexpr int STR_CHAMFER_PARALLEL = 2566;
constexpr int STR_CHAMFER_TOO_LARGE = 2567;
constexpr int STR_CHAMFER_NOT_ADJACENT = 2568;

// Lines and polylines hit at a line segment.
constexpr int CHAMFER_PICK_MASK = 0x8101;

enum ChamferStep : int {
    CHAMFER_STEP_FIRST = 0,
    CHAMFER_STEP_SECOND = 1,
    CHAMFER_STEP_DIST1 = 2,
    CHAMFER_STEP_DIST2 = 3,
};

// The two distances, 0 at start and kept while the program runs.
extern double chamfer_dist1;
extern double chamfer_dist2;

// The index of the first line segment whose start and end lie within 1e-8
// (squared distance) of the given points; -1 when none.
int find_line_seg_index(const PNODE* p, DPT start, DPT end);

// Moves one end of a line copy to the corner x and then along the line by
// d towards the other end: the end on the far side of x from the pick point
// when x lies strictly inside the line, else the end nearer to x (the start
// on a tie).  The new end in *out.
void chamfer_trim_line(HIT_PRIM* c, DPT pick, DPT x, double d, DPT* out);

// The chamfer of two separate lines: 1 done (one undo step), 0 refused with
// a message (parallel 2566, a distance too large 2567).
int chamfer_lines(HIT_REC* h1, HIT_REC* h2, double d1, double d2, Dc* dc);
// The chamfer of two line segments of one polyline: 0 done, or refused with
// a message; negative when the segments are not in an accepted relation.
int chamfer_pline(HIT_REC* h1, HIT_REC* h2, double d1, double d2, Dc* dc);

int cmd_chamfer(int event, Dc* dc);
