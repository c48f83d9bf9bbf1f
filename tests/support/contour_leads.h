// The lead checker of the contour cut: whether what a tool path does off
// its loops (where the tool goes down, lead-ins, lead-outs, the moves back
// to the entry between passes) keeps out of every part and a tool radius
// from every outline.
//
// It knows the parts only as drawn: which side of the outlines a point
// lies on is counted by a ray's crossings with every line and arc (arcs
// cut where their circle is highest and lowest, so each part meets the
// ray's line once at most: exact, not sampled), and distances are the
// geometry oracle's exact ones, between whole pieces.
#pragma once

#include <string>
#include <vector>

#include "core/cutrec.h"
#include "core/entity.h"
#include "tests/support/geom_oracle.h"

namespace leadcheck {

// Crossings of the ray from q towards +x with a piece, each end counted
// for the piece above it only.
int ray_crossings(const oracle::Piece& p, DPT q);

class Parts {
public:
    // The closed shapes of a drawing (or any boundaries, one per shape).
    explicit Parts(const EHEAD& drawing);
    explicit Parts(std::vector<oracle::Boundary> shapes);
    // Inside the material: an odd number of crossings over all outlines.
    bool in_material(DPT q) const;
    double distance(DPT q) const;
    // Exact smallest distance from a line or arc to every outline.
    double gap(const oracle::Piece& path) const;
    // A piece of a loop: every point of it the distance r (within tol) from
    // one shape.
    bool on_loop(const oracle::Piece& path, double r, double tol) const;
    const oracle::Boundary& all() const { return all_; }

private:
    std::vector<oracle::Boundary> shapes_;
    oracle::Boundary all_;
    std::vector<oracle::Distance> each_;
};

struct Report {
    int plunges = 0, leads = 0;
    double worst_gap = 1e300;  // nearest approach of a lead to an outline
    std::vector<std::string> faults;
};

// Cutting pieces of a path in order and the points where the tool goes
// down: the pieces that are not on a loop and the plunge points keep r
// (less tol) from every outline and stay on the free side (out of the
// material, or in it when reverse).
Report check(const Parts& parts, const std::vector<oracle::Piece>& cuts, const std::vector<DPT>& plunges, double r,
             bool reverse, double tol);
// The same for a cut list from a program origin.
Report check(const Parts& parts, const CUTHEAD& list, DPT origin, double r, bool reverse);

std::string at_text(DPT p);

}  // namespace leadcheck
