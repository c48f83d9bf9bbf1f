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
#include <utility>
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

// Every cutting move of a list (leads, loops, overcuts alike) and every
// point where the tool goes down: each keeps r (less tol) from every
// outline, measured exactly between whole pieces, and lies on the free
// side (in the material when reverse: a move clear of every outline lies
// wholly on one side of each, so its middle tells).
struct CutReport {
    int moves = 0, plunges = 0;
    double nearest = 1e300;  // nearest approach of a move or a plunge to an outline
    std::vector<std::string> faults;  // the first few
};
CutReport check_cuts(const Parts& parts, const CUTHEAD& list, DPT origin, double r, bool reverse, double tol);

// Points along an outline (every step, vertices passed over) that the
// tool can touch but no cutting move below z_top comes within r + 1e-3
// of, and how many such points were looked at.  The tool touches a point
// of a line or an arc only with its centre r along the normal, on the
// free side (in the material of parts when free_in_material): a point is
// looked at where that centre keeps r less keep from every outline.
std::pair<int, int> unreached(const ENODE* outline, const CUTHEAD& list, DPT3 origin, double z_top, double r,
                              const Parts& parts, bool free_in_material, double keep, double step = 0.05);

}  // namespace leadcheck
