// Text layout: a run of 16-bit character codes becomes one INSERT per
// character on a horizontal line or in a vertical column, in the string's
// own coordinates (first character at the origin); every INSERT of the run
// shares one group id (group_serial, incremented once per run) and points
// to a glyph BLOCK shared by every character of the same font and code.
//
// Codes below 0xA140 take the current font of en_font_catalog, the others
// that of ch_font_catalog.  Own font files are read through the glyph
// readers, TrueType fonts through TtfReader.
#pragma once

#include <string>

#include "core/entity.h"

// Kerning state of the horizontal layout: the right profile of the previous
// English character and its largest value (10000 = the cell's right edge).
extern int16_t kern_prev_right[41];
extern int kern_prev_extent;
void reset_kern_profile();
// The slice where an English glyph's left profile comes closest to the
// previous glyph's right profile: the smallest left[j] - prev_right[j] +
// 10000 over the 41 slices (the first of equal ones).
int tightest_slice(const int16_t* prev_right, const int16_t* left);
// The slice of the largest positive right-profile value (the first of equal
// ones); 40 when no value is positive.
int widest_slice(const int16_t* right);

// Where the character after the last one laid out would go: the pen x of
// the last horizontal layout, the pen y of the last vertical one.
extern double layout_end_pen;

// One INSERT per code into out (emptied first), the first at (0, 0) on the
// base line y = 0.  Returns 1.
int layout_text_horizontal(EHEAD* out, double xscale, double yscale, double slant, double rotation,
                           double ch_spacing, double en_spacing, int kerning, const uint16_t* codes, int count);
// The same for a byte string: bytes 32..127 one code each, a byte above 160
// and a non-zero byte one double-byte code, other bytes dropped; at most 255
// codes.
int layout_text_horizontal_str(EHEAD* out, double xscale, double yscale, double slant, double rotation,
                               double ch_spacing, double en_spacing, int kerning, const char* text);
// One INSERT per code in a column going down from (0, -yscale).  Returns 1.
int layout_text_vertical(EHEAD* out, double xscale, double yscale, double slant, double rotation, double spacing,
                         const uint16_t* codes, int count);
// The x of the right end of the last character of a laid-out list.
double text_end_x(EHEAD* list);
// The first code of a laid-out list whose character the font lacks (it
// got the default block and draws nothing); blanks do not count.  0 when
// every character has its glyph.
unsigned first_missing_glyph(const EHEAD* laid);
// The notice of a character the font lacks, in Big5: string 3141 with the
// character (or its code when it is no printable character).
void format_missing_glyph(char* out, size_t size, unsigned code);
// The length of a laid-out column: for a last character with a double-byte
// code the absolute value of its base y, else the absolute value of the
// lowest y of its ink (without slant and rotation).
double text_end_y(EHEAD* list);

// Whether a glyph has arcs or circles (INSERT flag 0x200): taken from the
// first INSERT of the drawing, else of the laid-out list, that uses the
// BLOCK; otherwise from the glyph stream at offset in fd; 0 without them.
int glyph_has_arcs(EHEAD* drawing, BLOCK* b, EHEAD* laid, int fd, uint32_t offset, int scrambled);

// English scale (eng_scale) of an INSERT of codes 32..255, raised by half
// the lost height when eng_adjust_height is on.
void apply_eng_scale(INSERT* ins);
// pen += |x scale| x (spacing + 1), with eng_char_spacing below 0xA140 and
// char_spacing otherwise.
void advance_by_cell(const INSERT* ins, double* pen);
// p += distance x (cos angle, sin angle).
void advance_point(DPT* p, double distance, double angle);

// The outline of a TrueType character in cell units (an em is 1 x 1) as
// polylines on layer "*B" (colour and line type 254); with nest 1 outer
// contours run counter-clockwise and holes clockwise.  The result of
// TtfReader::DrawGlyph (positive on success), or what Open gave.
int load_ttf_glyph(EHEAD* out, const std::string& path, unsigned code, int face_index, int dir_offset, int nest);
// The same for a Unicode code point of the font's Unicode character map
// (symbol shapes that have no code in the ANSI code page); TTF_EMPTY (0)
// when the map lacks it.
int load_ttf_unicode_glyph(EHEAD* out, const std::string& path, uint32_t code_point, int face_index, int dir_offset,
                           int nest);
// The kerning of a pair of codes in em units; 0 when the font has none.
double ttf_pair_kerning(const std::string& path, unsigned prev, unsigned code, int face_index, int dir_offset);

// Points a character at the glyph of (font, code): the present glyph
// definition released, a cached one of the pair shared, else the glyph read
// (from font_fd for an own font, from ttf_path when font_fd is -1) into a
// new definition.  A glyph that cannot be read gives the default shape
// (flags 0x100 and 0x200 cleared).  Position, scales, slant, rotation and
// string id stay.  Returns 1.
int rebind_glyph(INSERT* ch, const char* font, const char* ttf_path, unsigned code, int face_index,
                 int face_offset);
