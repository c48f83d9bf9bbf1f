// Drawing side of laid-out text: frames around characters and moving whole
// strings, erased and drawn again through the view.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

// A rectangle around each character of the list (not blank ones) with the
// margin (drawing units) on every side, in the character's placement;
// with add_boundary 2 the rectangle is the character's cell when its ink
// fits the cell horizontally.  The rectangles are appended after the
// characters and drawn when a device context is given.  Returns how many
// were added.
int add_text_frame(EHEAD* list, double margin, Dc* dc);

// Moves every character of the list whose string id (group & 0xFFFFF) lies
// in first..last by (dx, dy), erasing and drawing it again when a device
// context is given.  Returns how many moved.
int shift_string_group(uint32_t first, uint32_t last, EHEAD* list, double dx, double dy, Dc* dc);
