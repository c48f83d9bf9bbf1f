// Shop signs for pocket tests: rows and blocks of letters raised in a frame,
// as a sign shop draws them.  Glyph outlines come from the font files through
// FreeType (TrueType, collections and the CFF outlines of the Noto CJK
// faces alike), either as drawn (cubic curves, which the pockets make arcs
// of themselves) or already made arcs by the program's own conversion.  The
// frame is a rectangle a given distance clear of the letters' ink, its
// corners square or rounded.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "core/entity.h"

namespace sign {

// Fonts a sign is drawn in: the file, the face of a collection, and the
// characters it is drawn with (code points).
struct Font {
    const char* name;  // for messages
    const char* path;
    int face;
    const char32_t* sample;  // characters to pick from
};
// The fonts of the shop sign generator: DejaVu Sans, Sans Bold, Serif, Sans
// Mono, and the Chinese faces AR PL UMing, AR PL Mingti (Big5 Ming), Noto
// Sans and Serif CJK, WenQuanYi Zen Hei.  Only those installed.
std::vector<Font> installed_fonts();
// One font by its name, or null when it is not installed.
const Font* font_named(const char* name);

struct Layout {
    std::string font;             // a name of installed_fonts()
    std::u32string text;          // characters, laid out in order
    double height = 10;           // glyphs drawn at this em size
    double gap = 2;               // between the ink boxes of neighbours
    int per_row = 0;              // characters in a row; 0: one row
    double row_gap = 2;           // between the ink boxes of rows
    DPT origin{0, 0};             // the first row's baseline starts here
    double clear = 5;             // frame distance from the letters' ink box
    double corner = 0;            // frame corner radius (0: square)
    bool arcs = true;             // curves made arcs by the program's conversion
};

struct Drawn {
    int glyphs = 0;               // characters drawn (blanks and missing ones skipped)
    double box[4] = {0, 0, 0, 0};  // ink box of the letters: minx, miny, maxx, maxy
    double frame[4] = {0, 0, 0, 0};
    double corner = 0;            // the frame corner radius drawn
};

// The sign appended to list, every outline closed, selected and measured.
// false when the font is not installed or nothing could be drawn.
bool draw(EHEAD* list, const Layout& s, Drawn* out = nullptr);

// One character's closed outlines at em size h, the glyph origin at `at`,
// appended to list (selected, measured); the ink box grows by them (by the
// arcs where curves were made arcs, which reach past the curves' own box
// by up to what the fit allows, else by the curves).  false
// when the font or glyph is missing or empty.
bool add_glyph(EHEAD* list, const Font& f, char32_t code, double h, DPT at, bool arcs, double box[4]);

// A rectangle with corners of radius r (0: square), closed and selected.
void add_frame(EHEAD* list, double x0, double y0, double x1, double y1, double r);

// A sign a shop might draw, picked from rng: a font, 1 to max_chars
// characters in one row or in a block, heights 3 to 100 mm, frames 1e-5 to
// 20 mm clear with corners 0 to 10 mm (never so round that the corner
// reaches the letters), curves as drawn or made arcs, anywhere up to a
// metre from the origin.
Layout random_layout(std::mt19937& rng, int max_chars);
std::string describe(const Layout& s);

}  // namespace sign
