// What a pocket's path leaves uncut of the area its tool can reach.
//
// The reach is the region the tool's disc can sweep inside the walls: every
// point lying within the radius of a centre at least the radius from every
// wall (on the free side).  Once a pocket has kept its path, the path's
// cutting moves swept by the tool's disc are held against that reach along
// rows: on each row the stretches inside the walls (the walls' lines and
// arcs met exactly, their windings added up) that no swept disc covers are
// read, and the points of those stretches the tool could reach are what is
// left.  A point is reached where it lies in the free disc of its own (no
// wall nearer than the radius), or in the disc of the radius touching the
// nearest wall at the nearest point, where that disc keeps clear of every
// other wall; a point clear of the walls passes over the rest of its row
// that its free disc holds.
//
// First on rows a tool width apart, points tried a radius apart:
// whatever is left that holds a disc of the tool's meets them (a pass or a
// region missing).  Where they find more than a hair, rows a quarter of the
// radius apart measure it over the heights round the rows that found some,
// so that a band a tool width wide is read on eight rows.  The rows' cost
// grows with the path's length and the walls' crossings of the rows, not
// with the region's area; a pocket that leaves nothing is read on the wide
// rows alone.  The walls are the last look's own pieces, read once for
// both, and the moves' chords are made as each pass walks the path, never
// kept.
//
// User-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/cutrec.h"
#include "core/entity.h"
#include "core/island.h"

// How long the last measure took with the reading of its walls, in
// milliseconds (for the benchmarks).
extern double leftover_measure_ms;

// What was found left, all of it and the part of it near some points (the
// moves the last look took out): each with a point in it.
struct Leftover {
    double area = 0;        // reachable area no cutting move sweeps
    DPT at{0, 0};           // a point in it (the middle of its longest stretch)
    double near_area = 0;   // of it, the area within the tool's reach of the points asked
    DPT near_at{0, 0};
    double region = 0;      // the area inside the walls, for what a hair of it is
    // Less than a thousandth of the region, and less than some points of
    // the rows: nothing to tell the operator of.
    bool hair(double a) const;
};

class PathGuard;

class LeftoverGauge {
public:
    // The walls of every contour of the look's tree at every depth (outer
    // contours bound the free side, holes take it away), as the look read
    // them: it must outlive the gauge.  r: the tool radius.
    LeftoverGauge(const PathGuard& look, double r);
    ~LeftoverGauge();
    LeftoverGauge(const LeftoverGauge&) = delete;
    LeftoverGauge& operator=(const LeftoverGauge&) = delete;

    // The cutting moves of cut_list after `after` (from its first when
    // null), the tool standing at `from` before them, below the work plane:
    // what of the reach they leave.  near: points along what was taken out
    // of the path, whose neighbourhood (the tool's reach) is told apart.
    Leftover measure(const CUTNODE* after, DPT3 from, const std::vector<DPT>* near = nullptr) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What a pocket says once its path is kept: the regions it gave up (message
// 4095) and the moves its last look took out (message 4094) with the area
// measured left (where both, each the part that lies where it belongs),
// and a leftover neither tells of, more than a hair, by message 4096.  A
// message whose area is only a hair is not shown: nothing is left there.
struct GivenUp;
struct PathGuardReport;
void say_pocket_leftover(const Leftover& left, const GivenUp& given, const PathGuardReport& guard);
