// The values of the text parameter dialog and their exchange with the text
// settings (text/textcfg.h, the divide length and the font folder): filled
// from the settings when the dialog opens, written back only after every
// field passed its check.  No Qt here; the dialog (text/textparamdlg.h)
// shows and edits these values.
#pragma once

#include <string>

struct TextParamValues {
    int eng_center = 0;      // English characters centred in the height
    int kerning = 0;         // spacing adjustment
    double divide_len = 0;   // curve division length
    int eng_percent = 100;   // English character scale, percent
    double frame_grow = 0;   // frame enlargement
    double height = 0;       // character height
    double width = 0;        // character width, millimetres
    double rotation = 0;     // degrees, shown to 0.001
    double slant = 0;        // degrees, shown to 0.001
    double ch_space_pct = 0, ch_space_mm = 0;      // Chinese spacing (of the width)
    double en_space_pct = 0, en_space_mm = 0;      // English spacing (of the width)
    double line_space_pct = 0, line_space_mm = 0;  // line spacing (of the height)
    double width_percent = 0;  // width as a percentage of the height
    int add_boundary = 0;      // automatic frame: 0 none, 1 actual size, 2 character cells
    int hline_item = 0;        // next horizontal line: 0 downwards, 1 upwards
    int vline_item = 0;        // next vertical column: 0 to the right, 1 to the left
    std::string path;          // font folder
};

// An angle in radians shown in degrees rounded to 0.001.
double text_param_degrees(double radians);
// The dialog's values of the current settings.
void text_params_load(TextParamValues* v);
// Writes the values to the settings: the ratio from width and height, the
// spacings from the millimetre values divided by the new width or height,
// the angles in radians.
void text_params_store(const TextParamValues& v);
