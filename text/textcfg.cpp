/*
 * Holds the text defaults as plain globals that the text commands read directly, and sets them at
 * start-up and again through the registered reset.
 */
#include "text/textcfg.h"

#include "platform/reset.h"

double text_height;
double text_xy_ratio;
double text_slant;
double char_spacing;
double line_spacing;
double eng_char_spacing;
double next_hline_dir;
double next_vline_dir;
int eng_adjust_height;
int add_boundary;
int cfg_sentence_fix_space;
double text_width;
double text_rotation;
double eng_scale;
int text_kerning;
double eng_space_width;

std::string font_path_text;

void reset_text_settings() {
    text_height = 40.0;
    text_xy_ratio = 1.0;
    text_slant = 0.0;
    char_spacing = 0.0;
    line_spacing = 0.5;
    eng_char_spacing = 0.2;
    next_hline_dir = 1.0;
    next_vline_dir = 1.0;
    eng_adjust_height = 0;
    add_boundary = 0;
    boundary_offset = 3.0;
    cfg_sentence_fix_space = 0;
    text_width = 40.0;
    text_rotation = 0.0;
    eng_scale = 1.0;
    text_kerning = 1;
    eng_space_width = 0.7;
    font_path_text.clear();
}

void fix_layout_sizes() {
    // The negated test also catches NaN, which a plain <= would let through.
    if (!(text_height > 1e-8)) text_height = 40.0;
    if (!(text_xy_ratio > 1e-8)) text_xy_ratio = 1.0;
    // Recomputed even when nothing was corrected: height 25 and ratio 0.8 give 20.
    text_width = text_height * text_xy_ratio;
}

namespace {
// Must stay below font_path_text: initialisers run in file order, and the reset clears that
// string.
const bool registered_ = (reset_text_settings(), register_reset(&reset_text_settings));
}  // namespace
