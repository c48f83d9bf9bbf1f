// The pocket part of the toolpath checker: a pocket's path measured against
// the walls of its region (the selected outlines and islands, as oracle
// pieces).
//   - ring pieces (arcs, and lines that keep one distance to the walls) lie
//     r + m c from the walls for a whole m, or at one of the extra offsets
//     beyond that (rings a generator made with a smaller last step);
//   - every cutting point, links included, lies inside the region and at
//     least r - 1e-6 from every wall (pieces that come near a wall are
//     measured exactly against it, not only at their samples);
//   - no ring piece is cut twice (another runs along it; rings that only
//     touch are fine);
//   - with a raster cell given, every raster point the tool centre can
//     reach (at least r from the walls) lies within r + 1e-3 of the path.
// And the pockets run on shapes drawn for a test: circles and polygons put
// into draw_list and selected, a tool of a given diameter, and either pocket
// with its stepover and no finishing pass.
#pragma once

#include <string>
#include <vector>

#include "tests/support/geom_oracle.h"
#include "toolpath/cutpath.h"

namespace tpcheck {

struct PocketShape {
    oracle::Boundary walls;
    double r;                   // tool radius
    double c;                   // stepover
    std::vector<double> extra;  // other last steps allowed beyond r + m c
    double cell = 0;            // coverage raster cell; 0: no coverage check
};

struct PocketReport {
    std::vector<std::string> bad;  // broken invariants, the first few of each kind
    int ring_pieces = 0;
    int link_pieces = 0;
    int off_ring = 0;       // ring pieces at no allowed distance
    int too_close = 0;      // cutting pieces nearer the walls than r - 1e-6
    int outside = 0;        // cutting pieces leaving the region
    int cut_twice = 0;      // ring pieces another ring piece runs over
    int uncovered = 0;      // reachable raster points farther than r + 1e-3 from the path
    int reachable = 0;      // raster points checked
    double worst_gap = 0;   // how much farther than r the path keeps from a reachable raster point, at most
    int lifts = 0;          // rapid Z records going up
    double min_wall = 1e30; // smallest distance of a cutting point to the walls
    double length = 0;      // cutting length
};

// inside_pixels: size of the raster that tells inside from outside.
PocketReport check_pocket(const CUTHEAD& list, DPT3 start, const PocketShape& shape, int inside_pixels = 4000000);
// The same with the region read from the closed shapes one by one by their
// nesting (oracle::nested: shapes that cross add up, as glyph outlines that
// overlap do) instead of by the walls' even-odd parity.
// With drawn (one per loop), the nesting is read from the shapes as drawn.
PocketReport check_pocket(const CUTHEAD& list, DPT3 start, const PocketShape& shape,
                          const std::vector<oracle::Boundary>& loops,
                          const std::vector<const ENODE*>* drawn = nullptr, int inside_pixels = 4000000);

// --- running the pockets on drawn shapes ------------------------------------------

// A drawn shape: a circle, or a closed polygon.
struct Shape {
    bool circle = false;
    DPT c{0, 0};
    double r = 0;
    std::vector<DPT> pts;
};
Shape circle(double x, double y, double r);
Shape polygon(std::vector<DPT> pts);
Shape rect(double x1, double y1, double x2, double y2);
// The shape appended to draw_list (a polygon measured as drawn).
void draw(const Shape& s);
// Every entity of draw_list selected, as the pockets take them.
void select_drawing();
// A tool table of one metric tool, tool 1 of diameter dia, made current.
void use_one_tool(double dia);

enum class Pocket { Ring, Zigzag };
const char* name_of(Pocket p);
// One pocket of the selected shapes of draw_list with the current tool: the
// ring pocket at stepover ratio (of the tool diameter), or the zigzag pocket
// hatched at angle (radians) with the stepover zigzag_step and no finishing
// pass.  The pocket's result (0 when it cut).
int run_pocket(Pocket kind, double ratio, double zigzag_step, double angle = 0);

}  // namespace tpcheck
