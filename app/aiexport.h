// Illustrator export (Save As type 4): the drawing as an Illustrator 3 style
// PostScript text file, every entity a path of moveto, lineto and Bezier
// curveto operators in points, preceded by its colour in CMYK and, when the
// settings ask, its line width.  Open paths are stroked, closed ones filled;
// the closed outlines of one instance (the rings of a letter) form one
// compound path, so its holes stay open.  Arcs and circles become cubic
// Bezier curves; instances are written as their shapes.
//
// Settings, read once per run from "TVIX-CH.ENV" [Export]: AiOutLineWidth
// (1: each entity's own width) and AiLineWidthDefault (mm, "0.0762").
// Numbers are written with a decimal point whatever the locale; lines end
// in CR LF.
#pragma once

#include <string>

#include "core/entity.h"

// The colour as cyan, magenta, yellow and black fractions in 0..1 (whole
// percents).  rgb is 0x00BBGGRR.
struct AiCmyk {
    double c, m, y, k;
};
AiCmyk ai_color_cmyk(uint32_t rgb);

// What write_ai_entities writes into: the text of the file, or (out null)
// nothing but the count of lines, curve pieces and points on the progress
// counter.
struct AiOut {
    std::string* text = nullptr;     // null: count only
    std::string* compound = nullptr;  // closed outlines of the instance being written
    long count = 0;
    bool step_progress = false;      // advance the program's progress bar per piece
};

// The width line "w" in points of a width in mm; |w| not above 1e-6 takes
// the default width.  0, or -1 without a text.
int write_ai_width(AiOut& out, double width_mm);

// Writes the entities of list mapped by m (colour lines when color_flag,
// width lines when width_flag).  0 done, -1 without a list.
int write_ai_entities(const EHEAD* list, const XFORM* m, int mirror_count, AiOut& out, int color_flag,
                      int width_flag);

// The two settings (read when not yet read; tests reset them).
struct AiSettings {
    int out_line_width = 0;
    double default_width_mm = 0.0762;
};
const AiSettings& ai_settings();
void ai_settings_reset();

// The whole file for the drawing list: header with the file's name as the
// title and the bounding box in points, the default width, the entities
// scaled by the plot unit (0 mm, 1 cm, 2 inch; else unscaled), "%%EOF".
std::string build_ai_file(const char* path, const EHEAD* list, int unit);

// File/Save type 4.  0 done; 20 write error (message 2025 with the path);
// -2 the file cannot be created (message 2021 with the path).
int export_ai(const char* path);
