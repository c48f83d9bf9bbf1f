// A geometry oracle for tests of the geometry kernels (offsets, welds,
// island trees, and the toolpaths built on them).
//
// It knows nothing of how the kernels work: a boundary is a plain set of
// lines, arcs and circles, and the oracle answers three questions about it
// by brute force, independently of core/geom:
//   - densify: points along the boundary no farther apart than a step;
//   - distance: the exact distance of a point to the nearest piece;
//   - region: the even-odd region the boundary bounds, sampled on a raster.
// Tests compare what a kernel returns with what the oracle says the answer
// must be (for example, an offset region is the set of points at distance at
// most d from a shape, plus the shape).
#pragma once

#include <cstdint>
#include <vector>

#include "core/entity.h"

namespace oracle {

// One boundary piece.  kind: 1 line a -> b; 2 clockwise arc, 3
// counter-clockwise arc from a to b about c (a == b: a full circle); 4 a
// circle about c through a.
struct Piece {
    int kind;
    DPT a, b, c;
};
using Boundary = std::vector<Piece>;

// The pieces of entities: lines, arcs, circles and polylines (curves of a
// polyline become their arcs, as the kernels see them).  Other entities are
// passed over.
Boundary boundary_of(const ENODE* e);
Boundary boundary_of(const EHEAD& list);
void append(Boundary& to, const Boundary& more);

double piece_length(const Piece& p);
// Signed sweep of an arc: negative clockwise; +-2 pi for a full circle.
double piece_sweep(const Piece& p);
DPT piece_point(const Piece& p, double t);  // t in [0, 1] along the piece

// Points along every piece, the ends included, no two consecutive ones
// farther apart than step.
std::vector<DPT> densify(const Piece& p, double step);
std::vector<DPT> densify(const Boundary& b, double step);

// Exact distance of a point to a set of pieces, with a grid over the pieces
// so that many queries stay fast.
class Distance {
public:
    explicit Distance(Boundary b);
    double operator()(DPT p) const;
    // The same, but never more than cap: nothing farther is looked at.
    double operator()(DPT p, double cap) const;
    // The smallest distance of any of the points.
    double min_over(const std::vector<DPT>& pts) const;
    // Exact smallest distance between a piece and the pieces, but never
    // more than cap: only pieces whose boxes come within cap of the
    // piece's box are measured.
    double to_piece(const Piece& p, double cap) const;

private:
    Boundary pieces_;
    double x0_ = 0, y0_ = 0, cell_ = 1;
    int nx_ = 0, ny_ = 0;
    std::vector<std::vector<int>> cells_;
    mutable std::vector<unsigned> seen_;  // pieces already measured in this query
    mutable unsigned tick_ = 0;
};
double distance(const Piece& p, DPT q);
// Exact smallest distance between two pieces (0 where they meet): the
// nearest pair lies at an end of one of them, on a common normal, or where
// they cross.
double piece_distance(const Piece& p, const Piece& q);

// A raster over the rectangle [x0, x0 + w cell) x [y0, y0 + h cell); the
// sample of pixel (i, j) is its centre.
struct Grid {
    double x0, y0, cell;
    int w, h;
    DPT centre(int i, int j) const { return DPT{x0 + (i + 0.5) * cell, y0 + (j + 0.5) * cell}; }
    // A grid of about `pixels` square cells covering a box grown by margin.
    static Grid covering(double minx, double miny, double maxx, double maxy, double margin, int pixels);
};
struct Region {
    Grid grid;
    std::vector<uint8_t> in;  // row by row, 1 inside
    bool at(int i, int j) const { return in[static_cast<size_t>(j) * grid.w + i] != 0; }
    double area() const;  // pixels inside times the pixel area
    int count() const;
};
// The even-odd region of the pieces: a pixel centre is inside when a ray
// from it crosses the boundary an odd number of times.
Region even_odd(const Boundary& b, const Grid& g);
// The region of closed loops read by their nesting: a loop lies in another
// when none of its points lies outside that one; a pixel centre's depth is
// the longest chain of loops, each lying in the one before, whose last
// loop holds it; inside when the depth is odd.  Without crossings this is
// the even-odd region; loops that cross (outlines of a glyph that overlap)
// add up instead of cancelling, as a font's own fill has them.  With
// drawn (the shapes the loops are the boundaries of, in order), a loop
// found not to lie in another is read again from the shapes as drawn: the
// arcs of a letter kept as curves may bulge across a frame drawn a hair
// clear of the curves, and the letter still lies in it.
Region nested(const std::vector<Boundary>& loops, const Grid& g, const std::vector<const ENODE*>* drawn = nullptr);

// Box of a boundary {minx, miny, maxx, maxy} (arcs by their extreme points).
void bounds(const Boundary& b, double out[4]);
// Area enclosed by the pieces taken as closed loops, signed
// (counter-clockwise positive); exact for lines and arcs.
double signed_area(const Boundary& b);

// Pairs of pieces that cross each other at a point inside both (not only
// touching at ends shared by the two): the first pair found, as indices;
// false when there is none.  Pieces touching at an end are allowed.
bool find_proper_crossing(const Boundary& b, int* i, int* j, DPT* where, double tol = 1e-7);

// The loops of a chain of pieces: a loop ends where a piece ends at the
// start of its loop, or where the next piece does not start at its end
// (within tol).  all_closed tells whether every loop came back to its start.
std::vector<Boundary> loops_of(const Boundary& b, double tol, bool* all_closed);

// Two passages of closed loops through one point (a vertex of one of them)
// that cross there rather than touch: the first found, with the loops
// involved.  Passages running together are no crossing.
bool find_vertex_crossing(const std::vector<Boundary>& loops, DPT* where, int* loop1, int* loop2, double tol = 1e-7);

}  // namespace oracle
