// The zigzag part of the toolpath checker: a hatch fill measured against
// the walls of its region.  Fill lines are the straight cutting records
// that run off the roughing offset (farther than d from every wall); the
// rest are links and outlines.
//   - every fill line is parallel to the hatch angle (1e-9);
//   - the levels of the fill lines (their distance along the hatch normal)
//     are one stepover apart, or lower by a whole number of retry steps
//     (0.05 of the stepover);
//   - a line right after a fill line that runs straight back over it (the
//     way back to the outline at the span's start) is a return, not a cut;
//   - along every level, each point the fill must reach (inside the region,
//     farther than d + 1e-4 from the walls) is cut by exactly one fill line.
#pragma once

#include <string>
#include <vector>

#include "tests/support/geom_oracle.h"
#include "toolpath/cutpath.h"

namespace tpcheck {

struct ZigzagRegion {
    oracle::Boundary walls;
    double d;      // roughing offset: tool radius plus allowance
    double s;      // stepover
    double angle;  // hatch angle, radians
};

struct ZigzagFill {
    DPT from, to;
    double level;  // distance along the hatch normal
    size_t order;  // position among the fill lines in cut order
};

struct ZigzagReport {
    std::vector<std::string> bad;
    std::vector<ZigzagFill> fills;  // in cut order
    std::vector<double> levels;     // distinct levels, rising
    int not_parallel = 0;
    int bad_spacing = 0;
    int cut_twice = 0;  // points of a level cut by more than one fill line
    int missed = 0;     // points of a level cut by none
    int returns = 0;    // lines back over the fill line just cut
};
ZigzagReport check_zigzag(const CUTHEAD& list, DPT3 start, const ZigzagRegion& rg);

}  // namespace tpcheck
