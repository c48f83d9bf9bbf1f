// Whether a placement keeps circles round: the magnitudes of its x and y
// scales compared relative to their size.  A difference of a millionth of
// the larger scale moves a point of a circle by a millionth of where it
// lands, well inside what the machine resolves; a fixed difference would
// take a block placed 1e-5 by 5e-6 for an even one and put a circle where
// an ellipse half as high belongs.  The drawing, the plug-ins' readers and
// their copies of blocks all judge by this one test.
#pragma once

#include <algorithm>
#include <cmath>

inline constexpr double kUnevenScaleRatio = 1e-6;

inline bool scales_uneven(double sx, double sy) {
    const double ax = std::fabs(sx), ay = std::fabs(sy);
    return std::fabs(ax - ay) > kUnevenScaleRatio * std::max(ax, ay);
}
