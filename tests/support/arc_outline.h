// Closed outlines of arcs for pocket tests: ellipses and ovals as drawing
// programs and DXF exports write them.
//   - ellipses whose quarters are split into spans, each span a biarc (two
//     arcs meeting with a common tangent and matching the ellipse's points
//     and tangents at the span's ends), the first quarter mirrored into the
//     others, so that arcs mirror each other across the axes;
//   - ovals of circular arcs meeting with a common tangent (the four-centre
//     oval and its many-centre kin): each quarter a chain of arcs whose
//     radii grow from the ends of the long axis to the ends of the short
//     one, mirrored likewise, the halves that meet on an axis kept as two
//     arcs or joined into one;
//   - an outline turned, moved and reversed, and written as a file holds
//     it (vertices to some decimals, arcs by rounded bulges, the centres
//     worked out again from them);
//   - the outline of a drawn polyline of arcs, and an outline drawn.
#pragma once

#include <vector>

#include "core/entity.h"
#include "tests/support/geom_oracle.h"

namespace arcs {

// One arc of an outline: from the previous end to `to` about `c`.
struct Arc {
    int type;  // ET_ARC_CCW or ET_ARC_CW
    DPT to, c;
};
struct Outline {
    DPT start;
    std::vector<Arc> arcs;
};

// How the quarter of an ellipse is split and the biarcs shaped.
struct EllipseStyle {
    int spans = 1;           // spans per quarter, each a biarc
    bool by_angle = false;   // split at equal polar angles, else at equal parameter steps
    double ratio = 1;        // tangent length ratio of every biarc
};

// The ellipse of half axes a (along x) and b about the origin, counter-
// clockwise from (a, 0): the first quarter as biarcs, mirrored across the
// y axis for the second and across the x axis for the lower half.  false
// when a biarc cannot be made.
bool ellipse_arcs(double a, double b, const EllipseStyle& st, Outline* out);

// How the quarter of an oval is made: the arcs' sweeps from the end of the
// x half axis on (scaled to add up to a quarter turn), and where each
// radius lies between the first and the last (0 for the first, 1 for the
// last, rising between).  Two arcs a quarter are the four-centre oval.
struct OvalStyle {
    std::vector<double> sweeps;
    std::vector<double> weights;  // one per sweep
    bool joined = false;          // halves meeting on an axis made one arc
};

// The oval of half axes a (along x) and b about the origin, counter-
// clockwise: the quarter's radii are fixed by a and b (the chain must end
// on the y axis at (0, b)), the quarter mirrored into the others.  Joined,
// it starts at the end of the first arc; else at (a, 0).  false when a
// radius comes out below min_radius.
bool oval_arcs(double a, double b, const OvalStyle& st, double min_radius, Outline* out);

// The outline turned by angle (radians) about the origin and moved to at;
// reversed when back (clockwise).
Outline placed(const Outline& o, double angle, DPT at, bool back);

// The outline as a file keeps it: vertices rounded to `places` decimals
// (kept as they are when places is 0: a writer of 17 significant digits),
// each arc by its bulge (the tangent of a quarter of its sweep) rounded to
// `digits` significant digits, the centre worked out again from them.
Outline as_written(const Outline& o, int places, int digits);

// The arcs of a closed polyline of arcs (other segments are not arcs and
// make it false).
bool outline_of(const PNODE* p, Outline* out);

// The outline appended to list as a closed polyline, measured.
PNODE* draw_outline(EHEAD* list, const Outline& o);

// The outline's arcs as pieces of the geometry oracle.
oracle::Boundary pieces_of(const Outline& o);

// Whether p lies inside the outline (a ray to +x crosses it an odd number
// of times).
bool inside(const Outline& o, DPT p);

}  // namespace arcs
