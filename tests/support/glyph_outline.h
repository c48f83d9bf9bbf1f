// Letter outlines for toolpath fixtures: one character of a TrueType font
// as selected closed polylines of lines and arcs (the font's curves become
// the arcs the offsets see).
#pragma once

#include "core/entity.h"

// The outline of one character, height h, placed at (x, y), appended to
// list; false when the font or the glyph is missing.
bool add_glyph(EHEAD* list, const char* font, unsigned code, double h, double x, double y);
