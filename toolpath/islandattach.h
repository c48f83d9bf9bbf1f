// Island attachment between offset levels: before the cut ordering runs on
// a pocket built level by level, the holes of each ring (its `islands`
// list) and some rings are hung into the tree where the ordered cut
// reaches them.  An island goes under the ring or inner ring that runs
// close around it; a ring that lies inside an island's box and close to it
// goes under that island.  Nearness is the minimum distance between two
// contours against contour_step.
#pragma once

#include <vector>

#include "core/entity.h"
#include "core/island.h"

// Selects every shape of a list, so that the nesting takes them all.
void select_all(EHEAD* shapes);
// The contours of a tree take over the shapes they were made from: each
// source the tree does not own yet leaves shapes, loses its selection marks
// and is freed with the tree.
void own_sources(CHEAD* list, EHEAD* shapes);

// Minimum distance between two elements, each a line, arc or circle.  Two
// circles by their centres and radii; other pairs by the end points of each
// element against the other, plus the points where the elements face each
// other across the line of their centres (or along a line's normal), so
// that the value is exact for elements that do not cross.
double segment_distance(const ENODE* a, const ENODE* b);
// Minimum distance between the shapes (circle or closed polyline) of two
// contours.  Boxes more than 2.1 limit apart on any side give 10 limit at
// once; each scan stops at the first value not above limit.
double contour_distance(const CONTOUR* a, const CONTOUR* b, double limit);
// 1 when the contour's shape directly encloses the island: the contour's
// box holds the island's (inclusive) and a point of the island lies inside
// the contour's shape.
int island_enclosed_by(const CONTOUR* island, const CONTOUR* contour);

// 1 when p lies inside a closed shape (a circle, or a closed polyline read
// even-odd with its arcs and curves as chords within 1e-4).
int point_in_closed_shape(const ENODE* shape, DPT p);
// A closed shape's outline read once for many points: contains(p) answers
// as point_in_closed_shape(shape, p) does.  The shape must stay unchanged
// while it is asked.
class ShapeOutline {
public:
    explicit ShapeOutline(const ENODE* shape);
    bool contains(DPT p) const;
    // A box outside which contains() answers false: x0, y0, x1, y1 (x0 >
    // x1 where it answers false everywhere).
    const double* box() const { return box_; }

private:
    // The polygon point_in_closed_shape reads, by the segment each point
    // comes from: a segment's run of points, the edges from each to the
    // next and from its last to the next run's first.  A run's points are
    // made the first time a test reaches its heights.
    struct Run {
        int type;
        DPT sp, ep, c;     // a curve's control points: sp, c, c2, ep
        double r;
        int n;             // points, 0 until worked out
        double a0, sweep;  // of an arc or circle (the sweep with n)
        DPT first;
        double y0, y1;     // heights its edges span (widened for rounding)
        double x0, x1;     // and the x they span (likewise)
        int at;            // its points in pts_, -1 before they are made
        DPT c2;
    };
    DPT point(const Run& r, int k) const;
    void count_points(Run& r) const;
    int band_of(double y) const;
    // What the outline was read from: 0 nothing it can read, 1 a circle
    // (its centre and radius kept), 2 a polyline (its runs kept).  The
    // shape itself is not read again: it may be freed once this is made.
    int kind_ = 0;
    DPT cp_{0, 0};
    double rad_ = 0;
    mutable std::vector<Run> runs_;
    int points_ = 0;
    mutable std::vector<DPT> pts_;
    // The runs by bands of heights: band k holds band_items_[band_start_[k]]
    // up to band_items_[band_start_[k + 1]].
    std::vector<int> band_start_, band_items_;
    double band_y0_ = 0, band_inv_ = 0;
    int bands_ = 0;
    double box_[4] = {1, 1, 0, 0};
};

// For an outer ring whose next level was just built into its children:
// every outer contour at an even depth below it that lies strictly inside
// the box of one of the ring's islands and within 1.1 contour_step of it is
// moved to the end of the ring's children, marked to go under that island.
void attach_rings_to_islands(CONTOUR* ring);
// Moves every marked contour (not of level 1) under its recorded parent
// and clears the mark.  A contour whose recorded parent is not in the tree
// stays where it is.
void reattach_flagged_contours(CHEAD* list);
// Hangs the islands of every ring not of level 1 into the children lists:
// inside an island of one of the ring's children, under it; else within
// 1.1 contour_step of one of the ring's children, under that child; else
// within that of the ring, under the ring.  An island near none of them is
// left out of the tree: it goes to left_out (freed at once when null) and
// is not cut; with keep_far it goes under the ring instead, to be reached
// by a link or a lift (a pocket's rings round an island are cut paths that
// clear material even where the next level came out empty, as between
// concentric circles whose offsets meet exactly).  The islands lists are
// empty afterwards.
void attach_islands(CHEAD* list, CHEAD* left_out, bool keep_far = false);
// attach_islands reads the elements of each ring and child once and looks
// up an island's neighbours among them by a grid of their boxes; false
// 0 holds every island against each contour element by element instead,
// through contour_distance (for checks that both give the same tree).
extern int island_attach_indexed;

// Two circles on one centre with one radius but for less than tol bound
// nothing between them: where the offsets of a ring and of its concentric
// island meet, the weld may keep both, and the nesting takes them for one
// circle (a disc across the island).  Both go.  Returns the number removed.
int drop_coincident_circles(EHEAD* shapes, double tol);

// Two closed polylines that run together all along, every start and
// middle of a piece of each within tol of the other, bound nothing but a
// sliver under tol wide between them: where a band exactly twice the
// offset distance wide (or a hair wider) is offset, the shrunk outline and
// the grown island come out on top of each other, and the nesting, which
// cannot tell them apart, took the grown island for a region of its own
// (cut across the island).  Both go.  Returns the number removed.
int drop_coincident_outlines(EHEAD* shapes, double tol);

// Offset results that enclose no area go: polylines that are degenerate or
// enclose less than 1e-9, circles of no radius (tangent touches leave such
// loops), and coincident circles and outlines within circle_tol (as above).
void drop_degenerate_shapes(EHEAD* shapes, double circle_tol);
