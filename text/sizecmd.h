// The character size command (33003): the selected characters get a new
// width and height, shown by a point dragged from a reference character.
// The current sub-mode (size_mode, view/cmdmodes.h) says how the box size
// becomes each character's scales:
//   33021 every character takes the box size as its scales (English letters
//         times eng_scale when that is not 1);
//   33022 one common factor for every character (the glyph ratio nearest 1),
//         then the box size;
//   33023 each character so that its own glyph box takes the box size,
//         resized about the centre of its cell.
// Choosing a sub-mode while the command runs only changes the sub-mode it
// applies; F1 pops the sub-mode menu up at the cursor.
#pragma once

#include "core/entity.h"

class Dc;

constexpr int MENU_SIZE_MODES = 362;

// The glyph ratios of a character: |x scale| over the width of its box and
// |y scale| over its height, the box measured upright (slant and rotation
// 0) when either is 1 degree or more.  A ratio is set to 0 when its side of
// the box is empty (a blank glyph); returns how many ratios are usable.
int glyph_ratios(const INSERT* ch, double* rx, double* ry);

// The factor of sub-mode 33022: the glyph ratio nearest 1 over every
// selected instance and both axes (1.0 when none has a usable ratio).
double common_size_factor(EHEAD* list);

// Applies size_mode with the box width a and height b to every selected
// entity of the list (only instances change, and are measured again).  A
// box whose sides differ by more than 0.0001 marks every changed instance
// distorted.  In 33023 a character without a usable glyph ratio stays as it
// was.  Returns the number of selected entities visited.
int resize_selected(EHEAD* list, double a, double b);

// The selected instance whose box centre lies nearest the centre of the
// view (the first one on a tie): its base point in (*x, *y) and its cell,
// from the base point to base point + (|x scale|, |y scale|).  0, or -1
// when no instance is selected.
int nearest_char_to_view_centre(EHEAD* list, double* x, double* y, double* x0, double* y0, double* x1,
                                double* y1);

int cmd_shape_size(int event, Dc* dc);
