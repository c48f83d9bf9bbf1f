// The exact smallest distance between two pieces of outline (lines, arcs
// and circles), and the pieces with their boxes: what the groove passes
// and the contour cut's check measure their cuts against the walls with.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"

namespace partgap {

// A box of points (empty until a point is added).
struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    void add(DPT p) { add(p.x, p.y); }
    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
    bool holds(DPT p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    // Widened by more than the rounding of any crossing or chord point
    // worked out from the coordinates it was made of, and by m.
    void widen(double m = 0) {
        if (empty()) return;
        m += 1e-7 + 1e-9 * std::max({std::fabs(x0), std::fabs(x1), std::fabs(y0), std::fabs(y1)});
        x0 -= m;
        y0 -= m;
        x1 += m;
        y1 += m;
    }
};

// The box of the points of a circle of centre c and radius r at the angles
// a0 to a0 + sw (sw from 0 to 2 pi), widened by more than the rounding of a
// point worked out on the circle.
Box arc_box(DPT c, double r, double a0, double sw);

// A line, an arc (its signed sweep from the start, counter-clockwise
// positive) or a circle, with its box.  An arc keeps the directions from
// its centre to its ends, so that most points are placed within its sweep
// or outside it without working out their angle.
struct Part {
    int type = ET_LINE;  // ET_LINE, ET_ARC_CW, ET_ARC_CCW, ET_CIRCLE
    DPT sp{0, 0}, ep{0, 0}, c{0, 0};
    // a0: an arc's start angle, or NaN where it is worked out only when
    // asked for (start_angle): most arcs are measured without it.
    double r = 0, a0 = 0, sweep = 0;
    DPT us{0, 0}, ue{0, 0};  // an arc's unit directions from c to sp and ep
    Box box;
};

// The angle of an arc's start about its centre.
double start_angle(const Part& m);

Part line_part(DPT a, DPT b);
// An arc from sp to ep about c; one of no sweep is the line between its
// ends, one whose ends meet the whole circle in its direction.
Part arc_part(int type, DPT sp, DPT ep, DPT c);
Part circle_part(DPT c, double r);
// The piece of an arc with the given start angle and sweep, from sp to ep
// (points of it worked out from those angles).
Part sub_arc(const Part& m, DPT sp, DPT ep, double a0, double sweep);

// Where the direction v lies against the sweep of sw radians (0 to 2 pi)
// counter-clockwise from the unit direction `from` to the unit direction
// `to`: 1 well within it, -1 well outside it, 0 within some 1e-9 of a
// radian of an end (or v of no length), where only its angle tells.  Well
// past the roundings of angles worked out from the same points (some 1e-15
// of a radian) and of the 1e-12 a sweep is taken to reach beyond its ends.
// Read inline: the distance tests ask it for most points they measure.
[[gnu::always_inline]] inline int sweep_side(DPT from, DPT to, double sw, DPT v) {
    const double e2 = 1e-18 * (v.x * v.x + v.y * v.y);
    const double a = from.x * v.y - from.y * v.x;  // left of from
    const double b = v.x * to.y - v.y * to.x;      // right of to
    const bool a_in = a > 0 && a * a > e2, a_out = a < 0 && a * a > e2;
    const bool b_in = b > 0 && b * b > e2, b_out = b < 0 && b * b > e2;
    if (sw <= GEOM_PI) {
        if (a_in && b_in) return 1;
        if (a_out || b_out) return -1;
    } else {
        // Outside is the sweep of less than half a turn from `to` to `from`.
        if (a_out && b_out) return -1;
        if (a_in || b_in) return 1;
    }
    return 0;
}

// Whether the direction from the part's centre to q lies within its sweep
// (to 1e-12 of a radian); always for a circle.
bool on_part(const Part& m, DPT q);
// The exact distance from q to the part.
double point_gap(const Part& m, DPT q);
// The exact smallest distance between two parts (0 where they cross).
double part_gap(const Part& a, const Part& b);
// Whether part_gap(a, b) < need (need > 0): the same candidate points,
// each passed over without finding on which side of an arc's ends it
// lies where the distance to the arc's whole circle already keeps need.
bool gap_below(const Part& a, const Part& b, double need);

// The point at t (0 to 1) along a line or an arc, from its start.
DPT part_point(const Part& m, double t);
// The piece of a line or an arc from t0 to t1: an arc so short that its
// ends might be taken for one point (a whole circle) is its chord, which
// lies within a rounding of it.
Part part_piece(const Part& m, double t0, double t1);
double part_length(const Part& m);

// Parts sorted into a grid of about as many cells as parts, for whether
// every one keeps a distance from a given part.
class WallGrid {
public:
    explicit WallGrid(std::vector<Part> parts);
    // Whether every part keeps at least need from p.
    bool keeps(const Part& p, double need) const;
    bool empty() const { return parts_.empty(); }

private:
    // The cells a box grown by m meets; false when it misses the grid.
    bool span(const Box& b, double m, int* i0, int* j0, int* i1, int* j1) const;
    // The column (or row) of cells holding v, clamped to the grid.
    int cell_at(double v, double lo, int n) const {
        // Truncated as floored: below the first cell (or not a number) is the first.
        const double f = (v - lo) * inv_cell_;
        if (!(f > 0)) return 0;
        return f >= n ? n - 1 : static_cast<int>(f);
    }
    std::vector<Part> parts_;
    std::vector<Box> boxes_;  // the parts' boxes, packed for the cells' reads
    Box ext_;
    double cell_ = 1, inv_cell_ = 1;
    int nx_ = 0, ny_ = 0;
    std::vector<int> start_, items_;  // cell c: items_[start_[c]] up to items_[start_[c + 1]]
    mutable std::vector<unsigned> seen_;
    mutable unsigned tick_ = 0;
};

}  // namespace partgap
