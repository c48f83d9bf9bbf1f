// A closed outline of lines, arcs and curves flattened densely, for tests
// of the code that measures such outlines (distances to them, points
// inside them) with a coarser reading of its own.
//
// The outline is read straight from its records (a circle, or the
// segments of a closed polyline) and flattened here: arcs by angle about
// their centre, three- and four-point curves from their Bernstein form by
// halving each piece until its middle lies within the tolerance of its
// chord.  Nothing of the product's arc, curve or chord code is used.
#pragma once

#include <vector>

#include "core/entity.h"

namespace oracle {

class DenseOutline {
public:
    // Chords no farther than tol from the exact outline.  A shape that is
    // neither a circle nor a polyline gives no chords.
    explicit DenseOutline(const ENODE* shape, double tol = 1e-6);

    // Distance of p to the chords (within tol of the distance to the
    // exact outline).
    double distance(DPT p) const;
    // Even-odd: a ray from p crosses the chords an odd number of times.
    bool inside(DPT p) const;
    // The chord ends in order, the last back at the first.
    const std::vector<DPT>& points() const { return pts_; }
    // {minx, miny, maxx, maxy} of the chords.
    const double* box() const { return box_; }

private:
    struct Chunk {
        double box[4];
        size_t first, last;  // chords first .. last - 1 (chord i runs pts_[i] -> pts_[i + 1])
    };
    void add_point(DPT p);
    std::vector<DPT> pts_;
    std::vector<Chunk> chunks_;
    double box_[4] = {0, 0, 0, 0};
};

}  // namespace oracle
