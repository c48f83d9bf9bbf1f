// The kerning profile of an English glyph: for 41 heights, the leftmost and
// the rightmost x at which the glyph has ink, in 1/10000 of the character
// cell width.  The text layout moves proportional characters together by
// these profiles; the glyph writers store one with every English glyph.
#pragma once

#include <cstdint>

#include "core/entity.h"

// The character cell of the drawing area that the font writers use: lower-
// left corner and size, in drawing units.
extern double glyph_cell_origin_x;
extern double glyph_cell_origin_y;
extern double glyph_cell_width;
extern double glyph_cell_height;

constexpr int GLYPH_PROFILE_LINES = 41;
constexpr int SCAN_CROSSINGS_MAX = 440;

// The profile value of an x: (x - origin) x 10000 / width + 0.5, truncated
// toward zero, clamped to 16 bits.
int16_t glyph_profile_value(double x);

// Fills left and right (lines values each) from the selected entities of
// list.  Only the hyphen (code 45) is treated specially: its ink is widened
// to a band of 8 lines.
void glyph_profile(int16_t* left, int16_t* right, const EHEAD* list, int lines, unsigned code);

// The x values where the horizontal line at y meets the selected entities
// of list, into out (room for SCAN_CROSSINGS_MAX values); returns their
// number.
int scan_crossings(double* out, const EHEAD* list, double y);

// The smallest and largest of n values; the outputs start at 1e30 and -1e30.
void min_max_of(int n, const double* v, double* min_out, double* max_out);
