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
    double deep_by = 0;         // uncovered points this far past r are counted apart (0: not)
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
    int uncovered_deep = 0; // uncovered points lying deep_by or more past the tool radius from the walls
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

// --- what the pockets said and cut ------------------------------------------------

// The count a shown too-narrow message gives ("有 N 個圖形太窄..."), -1 when
// none was shown.
int narrow_count();
// What the last look at a pocket's path said it took out ("有 N 段切割路徑會
// 切入圖形..."): how many moves, about how much area, where; count -1 when
// nothing was said.  The same for the regions a pocket gave up ("有 N 個區域
// 無法算出...").
struct SaidLeft {
    int count = -1;
    double area = 0;
    DPT at{0, 0};
};
SaidLeft path_guard_said();
SaidLeft given_up_said();
// What a pocket said of the tool's reach it left that neither of those
// tells of ("約 N 平方公釐刀具可及的區域未切割..."): count 1 when said.
SaidLeft reach_left_said();

// Whether the ring pocket refused the stepover as too small for the levels
// it builds, with its message.
bool step_refused();

// Arc moves whose start and end lie at different distances from their
// centre (the move leaves its own circle) by more than tol, and the
// largest difference.
struct OffCircle {
    int count = 0;
    double worst = 0;
    DPT at{0, 0};
};
OffCircle arcs_off_their_circle(const CUTHEAD& list, DPT3 start, double tol);

// One pocket of a drawing and what came of it.
struct PocketRun {
    int result = 0;        // the pocket's result
    PocketReport rep;
    OffCircle off;         // arc moves off their circle by more than 1e-6
    int narrow = -1;       // the too-narrow message's count, -1 when none
    int guard = -1;        // the moves the last look said it took out, -1 when nothing was said
    int given_up = -1;     // the regions said given up, -1 when none
    bool refused = false;  // the stepover refused as too small, with the message, nothing cut
    double share() const { return rep.reachable ? static_cast<double>(rep.uncovered) / rep.reachable : 0; }
};
// Every shape of draw_list selected and pocketed with one tool of diameter
// dia, stepover ratio of it, hatch angle in radians (cut_list and the
// shown messages emptied first); the path measured against the shapes, the
// region read by their nesting as drawn (the outlines of some glyphs
// overlap, and both the font and the pockets take the overlap as part of
// the letter; the arcs of a letter kept as curves may cross a frame drawn a
// hair clear of the curves), on a raster of cell when cell > 0, uncut
// points deep_by past the radius counted apart when deep_by > 0.
PocketRun pocket_drawing(Pocket kind, double dia, double ratio, double angle, double cell, double deep_by = 0);

}  // namespace tpcheck
