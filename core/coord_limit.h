// The largest number a drawing holds.  Entity boxes are kept as floats and
// the drawing file's reader drops every shape with a coordinate, radius or
// box at or past this size (or one that is no number), so a shape made
// with such a number would vanish on the next open.  Every reader of
// outside files refuses such numbers by the same test.
#pragma once

#include <cmath>

inline constexpr double kDrawingNumberMax = 1e29;

// True for a number the drawing can hold: finite and of a magnitude below
// kDrawingNumberMax (NaN fails both comparisons).
inline bool drawing_number_ok(double v) { return v > -kDrawingNumberMax && v < kDrawingNumberMax; }
