// Giving characters already in the drawing other glyphs without moving
// them: another Chinese and English font for the selected characters, or
// another code for one character.
#pragma once

#include "core/entity.h"

// Every selected character of the list takes the glyph of its own code in
// the chosen font of its class: ch_index of ch_font_catalog for codes from
// 0xA140 on, en_index of en_font_catalog for the others.  Each own font
// file is opened once for the run.  When one cannot be opened, message 3001
// is shown and the run stops (characters already done keep their new
// glyphs).  Returns the characters changed, -1 after that failure.
int change_font_selected(EHEAD* list, int ch_index, int en_index);

// One character takes the glyph of code n: the present font is kept when n
// is of the same kind as the present code (both Chinese, or both below
// 256), else the current font of the catalogue of n is taken.  1; -1 (and
// message 3001) when the own font file cannot be opened, the character
// untouched; -2 when the character has no glyph definition.
int change_char_glyph(INSERT* ch, unsigned n);
