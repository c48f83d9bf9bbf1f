// The last look at the corner-lift carving's own moves before a contour
// keeps them.  Every move below the surface is measured against the walls
// as drawn (the contour's outline and its islands' outlines: lines, arcs
// and circles as they are, curves as arcs within kCarveGuardCurveStray of
// them) with the exact distances of toolpath/partgap.h: at a depth z the
// cone reaches z tan(half the tip angle) round the tool's centre, and along
// a sloping move that reach changes with the depth.  A move keeps clear
// where its reach, less the carving's chord tolerance (lift_chord_tol: the
// prepared chains the carving follows stray that far from the outline),
// comes nowhere nearer a wall, and it lies on the material side (inside the
// outline, outside every island); where curves are read, their arcs' stray
// is allowed as well.  A move that does not is cut back to the
// pieces that do (halved down to a thousandth of the move) or left out; the
// path goes on from what is kept, the tool lifted over what went.
//
// Sound carvings keep their walls and the look finds nothing: the path
// stays as it was.  The walls are sorted into a grid once per contour;
// moves that lie together read the walls near them once.  The distance to
// the walls changes no faster than the tool moves and bends below a
// straight line by a bounded amount, so straight moves joined end to start
// are judged by the distances at a few of their points (each point against
// the near lines in one loop), and flat arcs by points along them; only
// where those leave no room is a move followed wall by wall along its
// length, exactly.
//
// User-interface thread only.
#pragma once

#include <vector>

#include "core/island.h"
#include "toolpath/pocketguard.h"
#include "toolpath/vcarve.h"

// How far the arcs the look reads a curve with may stray from the curve.
constexpr double kCarveGuardCurveStray = 5e-5;

// What the looks took out since it was last cleared: a run clears it as it
// starts and tells the operator once after its passes (message 4094).  The
// area is the length taken out by the cone's width at its depth there.
extern PathGuardReport lift_carve_guard;

// Looks at the paths carved of c (its outline and its islands' outlines as
// walls) and mends them in place as above, adding to lift_carve_guard.
// The moves taken out (cut back or left out).
int guard_carved_paths(const CONTOUR* c, std::vector<LiftPath>* paths);

// Tests: called with a contour's paths as each look begins; the hook may
// change them (a move forced into a wall) for the look to find, and false
// leaves the look out (the paths kept as they are).  Null: none.
extern bool (*lift_carve_guard_test_hook)(std::vector<LiftPath>* paths);
