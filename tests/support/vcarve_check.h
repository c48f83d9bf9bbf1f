// The corner-lift checker: carves shapes through the island tree and
// measures the paths against the boundary in three dimensions (the V tool's
// cone against the distance to the walls) and as a carved height field.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/geom_oracle.h"
#include "toolpath/cutpath.h"
#include "toolpath/vcarve.h"

namespace vcheck {

// How far the cone may reach past the drawn outline: the operator's
// resolution.
constexpr double kOutlineLimit = 0.005;
// How far the chords the checker draws the outline's curves with may
// stray from them.
constexpr double kCurveStray = 1e-5;

struct Carved {
    std::vector<LiftPath> paths;        // every contour's paths in order
    std::vector<VcReport> reports;      // one per contour carved
    oracle::Boundary boundary;          // the shapes' pieces
    // The walls as carved: the prepared chains of every contour (arcs and
    // curves cut into chords).
    oracle::Boundary walls;
    // The drawn outline as it is: lines, arcs and circles, curves evaluated
    // into chords that stray no more than kCurveStray from them.
    oracle::Boundary outline;
    int result = 0;
};

// The drawn outline of shapes: lines, arcs and circles as they are, the
// curves of polylines evaluated from their control points into chords
// that stray no more than `stray` from them.
oracle::Boundary drawn_outline(const EHEAD& shapes, double stray);
// A Bezier curve of degree 2 or 3 (its control points q[0..degree]) as
// chords that stray no more than `stray` from it, appended to out.
void curve_chords(const DPT* q, int degree, double stray, oracle::Boundary* out);

// Selects every shape of the list, builds the island tree and carves each
// contour that bounds material (carve_contour), collecting what it made.
Carved carve(EHEAD* shapes);

// The cutting records of a list replayed from start as carved paths: 3-D
// lines, lines and arcs at the height the tool stands at, full circles as
// two half arcs; a piece lying at the maximum depth counts as flat.  Rapids
// and lifts end a path.
std::vector<LiftPath> paths_of_records(const CUTHEAD& list, DPT3 start);

// A point of a path with its depth.
struct P3 {
    DPT p;
    double z;
};
// Points of every piece no farther apart than step (arcs by their chords).
std::vector<P3> densify(const LiftPath& path, double step);

// True when the point lies inside the even-odd region of the boundary.
bool inside(const oracle::Boundary& b, DPT p);

// The same for many points: the pieces (arcs as fine chords) are sorted
// into horizontal bands so that a ray meets only those of its band.
class Parity {
public:
    explicit Parity(const oracle::Boundary& b);
    bool operator()(DPT p) const;

private:
    std::vector<std::pair<DPT, DPT>> seg_;
    double y0_ = 0, band_ = 1;
    std::vector<std::vector<int>> rows_;
};

// How far the cones along the paths reach past the drawn outline: at every
// densified point below the surface the cone's radius less the point's
// distance to the outline (negative outside it).
struct Overshoot {
    double worst = -1e300;  // the largest reach past the outline
    DPT at{0, 0};           // where
    long over = 0;          // points past it by more than the limit given
    long points = 0;        // points measured
};
Overshoot overshoot(const Carved& c, double step, double limit);

// Broken no-gouge rules: against the walls as carved, every densified
// point inside, with its cone's radius (z_wp - z) tan(angle / 2) at most
// its distance to the walls plus tol; flat pieces at the maximum depth and
// at least R - tol from the walls; against the drawn outline, no cone
// reaching past it by more than kOutlineLimit.
std::vector<std::string> gouges(const Carved& c, double step, double tol);

// Every cutting move of a list that lies below the surface, judged exactly
// against the walls: the V tool's cone at a depth z reaches
// (z_wp - z) tan(angle / 2) round the tool's centre, and along a 3-D line
// that reach changes with the depth.  A move keeps clear when at no point
// of it the distance to any wall is below the cone's reach there less tol,
// and lies in the region when its deepest point does (a move that kept
// clear cannot cross a wall where it reaches deeper than tol).  The
// smallest distance along a line is found piece by piece of the walls:
// along a line the distance to a wall's line, to a point or to a circle
// seen from outside it less the cone's reach is convex, seen from inside a
// circle concave, so its least value is found by halving or at the ends,
// where the line is split at the points where it crosses the circle or
// passes an end of an arc's sweep.
struct ConeJudgement {
    long moves = 0;    // moves below the surface
    long outside = 0;  // lying outside the region
    long near = 0;     // coming nearer a wall than the cone's reach less tol
    double worst = 0;  // by how much nearer at most
    DPT first{0, 0};   // where the first broken move begins
    std::string what;  // and what it broke
};
ConeJudgement judge_cones(const CUTHEAD& list, DPT3 start, const oracle::Boundary& walls, double tol);
// The same for moves given as 3-D pieces: lines from a to b, arcs (kind 2
// clockwise, 3 counter-clockwise, about c) at the height of a, as a
// program read back holds them.
ConeJudgement judge_cone_moves(const std::vector<LiftPiece>& moves, const oracle::Boundary& walls, double tol);

// The carved surface on a raster of cell over the box: the lowest point of
// every cone along the paths (z_wp where nothing is cut).
struct HeightField {
    double x0, y0, cell;
    int w, h;
    std::vector<double> z;
    double at(int i, int j) const { return z[static_cast<size_t>(j) * w + i]; }
    DPT centre(int i, int j) const { return DPT{x0 + (i + 0.5) * cell, y0 + (j + 0.5) * cell}; }
};
HeightField carve_height(const Carved& c, double cell);

}  // namespace vcheck
