/*
 * Copies the text settings into the dialog's values and back, changing units on the way. The two
 * directions are not mirror images: loading derives both the percentage and the millimetre form of
 * each spacing, while storing reads only the millimetres and works out the factors again from the
 * new size.
 */
#include "text/textparam.h"

#include <cmath>

#include "core/geom.h"
#include "text/textcfg.h"

namespace {
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 0.017453292519943295;
}  // namespace

double text_param_degrees(double radians) { return std::floor(radians * kDegPerRad * 1000.0 + 0.5) * 0.001; }

void text_params_load(TextParamValues* v) {
    if (!v) return;
    v->eng_center = eng_adjust_height;
    v->kerning = text_kerning;
    v->divide_len = cfg_divide_len;
    v->eng_percent = static_cast<int>(std::lround(eng_scale * 100.0));
    v->frame_grow = boundary_offset;
    v->height = text_height;
    v->width = text_width;
    v->rotation = text_param_degrees(text_rotation);
    v->slant = text_param_degrees(text_slant);
    v->ch_space_pct = char_spacing * 100.0;
    v->ch_space_mm = char_spacing * text_width;
    v->en_space_pct = eng_char_spacing * 100.0;
    v->en_space_mm = eng_char_spacing * text_width;
    v->line_space_pct = line_spacing * 100.0;
    v->line_space_mm = line_spacing * text_height;
    v->width_percent = text_xy_ratio * 100.0;
    v->add_boundary = add_boundary;
    v->hline_item = std::fabs(next_hline_dir + 1.0) < 0.0001 ? 1 : 0;
    v->vline_item = std::fabs(next_vline_dir + 1.0) < 0.0001 ? 1 : 0;
    v->path = font_path_text;
}

void text_params_store(const TextParamValues& v) {
    add_boundary = v.add_boundary;
    next_hline_dir = v.hline_item == 1 ? -1.0 : 1.0;
    next_vline_dir = v.vline_item == 1 ? -1.0 : 1.0;
    eng_scale = v.eng_percent * 0.01;
    eng_adjust_height = v.eng_center;
    text_kerning = v.kerning;
    cfg_divide_len = v.divide_len;
    boundary_offset = v.frame_grow;
    // Height and width go in before the spacings, which divide by them, so neither may be zero.
    // Height 10, width 8 and 2 mm of Chinese spacing give a ratio of 0.8 and a char_spacing of
    // 0.25.
    text_height = v.height;
    text_width = v.width;
    text_xy_ratio = v.width / v.height;
    text_slant = v.slant * kRadPerDeg;
    text_rotation = v.rotation * kRadPerDeg;
    char_spacing = v.ch_space_mm / text_width;
    eng_char_spacing = v.en_space_mm / text_width;
    line_spacing = v.line_space_mm / text_height;
    font_path_text = v.path;
}
