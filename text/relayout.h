// Laying characters that already stand in the drawing out again: on one
// horizontal line from a string's first character, with the spacing rules
// of the horizontal text layout (Chinese and English spacing, fixed or own
// advance, blanks, profile kerning of own English glyphs, pair kerning of
// TrueType glyphs, English height adjustment), or stacked in one column
// under it.
//
// A run is the characters from a given one onwards that follow it in the
// list while they are selected INSERTs with its string id.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

// Lays out the run from first on one horizontal line starting at first's
// base point: a is the Chinese spacing, b the English spacing, u the advance
// unit when fixed is not 0 (else each character's own |x scale|); keep_y
// leaves each character's y alone.  Mirroring and rotation are removed,
// slant stays.  Stops (the characters placed so far stay) when an own
// English font file cannot be opened.  Returns the characters placed.
int relayout_string_horizontal(EHEAD* list, INSERT* first, double a, double b, int fixed, double u, int keep_y);
// Every selected string of the list, with the current text settings: each
// run is erased, laid out again, drawn while measured and unselected; at the
// end nothing in the list is selected.  A null dc draws nothing.
void relayout_selected_horizontal(EHEAD* list, Dc* dc);

// Stacks the run from first under it: every character takes first's x, and
// each stands (1 + s) times its own |y scale| below the one before it.
// Scales, slant and rotation stay; boxes move with the characters.
int relayout_string_vertical(EHEAD* list, INSERT* first, double s);
// relayout_selected_horizontal's counterpart, with s = char_spacing x
// text_width / text_height.
void relayout_selected_vertical(EHEAD* list, Dc* dc);

// Draws the selected characters of one id from the first one found up to
// the first list node after them that is not one; the second also clears
// their selection state.  Each returns the number drawn.
int draw_string_run(EHEAD* list, uint32_t id, uint32_t flags, Dc* dc);
int draw_string_run_unselect(EHEAD* list, uint32_t id, uint32_t flags, Dc* dc);

// When English height adjustment is on and the run from first holds English
// characters (codes 32-255) of one |y scale| and others of another one,
// *y = first y + (other - English) / 2 and 1; else *y = first y and 0.
int english_height_offset(EHEAD* list, INSERT* first, double* y);
// The code of the next non-blank character of the run of ch: 0xA140 when
// only blanks follow, 0 when ch is the run's last.
unsigned next_nonblank_run_code(EHEAD* list, INSERT* ch);
// The nearest previous non-blank character of the run (null when none).
INSERT* prev_nonblank_char(EHEAD* list, INSERT* ch);
// The next character of the run after ch and the blanks that follow it
// (null when the run ends first).
INSERT* next_nonblank_node(EHEAD* list, INSERT* ch);
// *pen = ch x + |x scale| + u x (b for codes below 0xA140, else a).
void fixed_advance(const INSERT* ch, double* pen, double a, double b, double u);
