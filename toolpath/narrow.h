// The too-narrow test of the zigzag pocket.  A region is cut only where the
// tool's reach (the regions offset inwards by the roughing distance and a
// little room to spare) leaves something inside it: a region holds the
// reach when a middle point of one of the reach's shapes (the middle of a
// segment, a circle's rightmost point) lies inside its outline and outside
// its direct holes.  Outlines are read with their arcs as arcs; an outline
// with curves is read as chords within 1e-4 (point_in_closed_shape).
//
// The points are sorted into a grid once, and each outline is read once
// for every point asked of it, so that a drawing of many regions costs in
// proportion to its size: a region looks only at the points in its box
// (and at the few heights where rounding where arcs meet lines makes a
// point level with it on its left count as inside), a point only at the
// holes whose boxes hold it.
#pragma once

#include <memory>

#include "core/entity.h"
#include "core/island.h"

class ReachPoints {
public:
    // The middle points of the shapes of reach, taken at once: the shapes
    // may go afterwards.  The contours asked and their shapes must stay
    // unchanged while this lives (their outlines are kept once read).
    explicit ReachPoints(const EHEAD& reach);
    ~ReachPoints();
    ReachPoints(const ReachPoints&) = delete;
    ReachPoints& operator=(const ReachPoints&) = delete;

    // Whether one of the points lies inside the region of contour c: inside
    // its shape and inside none of its children that are holes.
    bool held_by(const CONTOUR* c);
    // The regions (outer contours less their holes, at every depth of the
    // tree) that hold none of the points: too narrow for the tool.
    int count_narrow(const CHEAD* level);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
