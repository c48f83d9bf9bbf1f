// Text defaults kept in the environment file ([Layout] and [Font]); the text
// parameter dialog sets them and new texts are laid out with them.  The font
// keys of [Layout] are the entries of the font catalogues (core/fontcat.h).
// reset_text_settings puts the defaults back (also at start-up).
#pragma once

#include <string>

#include "core/framecfg.h"

// [Layout]
extern double text_height;       // character height, world units
extern double text_xy_ratio;     // width over height
extern double text_slant;        // slant angle
extern double char_spacing;      // spacing of Chinese characters, a fraction of the height
extern double line_spacing;      // spacing of lines, a fraction of the height
extern double eng_char_spacing;  // spacing of English characters
extern double next_hline_dir;    // direction of the next line of a horizontal text
extern double next_vline_dir;    // direction of the next line of a vertical text
extern int eng_adjust_height;    // English characters are scaled to the Chinese height
extern int add_boundary;         // a boundary is drawn round new texts
// its distance from the text: boundary_offset (core/framecfg.h)
extern int cfg_sentence_fix_space;  // read from the file only
// Not kept in the file.
extern double text_width;        // character width = height x ratio
extern double text_rotation;     // rotation of new text, radians
extern double eng_scale;         // English character scale
extern int text_kerning;         // 1: proportional English spacing
extern double eng_space_width;   // width of an English blank, a fraction of the character width

// [Font]
extern std::string font_path_text;  // folder of the fonts

void reset_text_settings();
// The range rule of the character size read from the file: a height or
// ratio not above 1e-8 takes its default (40, 1), and the width follows as
// height x ratio.
void fix_layout_sizes();
