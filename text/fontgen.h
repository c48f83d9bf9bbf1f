// Making own font files from TrueType fonts, with the routines the
// character maker uses: a new empty file of the class, then each glyph
// outlined from the TrueType font into the character cell, appended as the
// outline writer writes it (English glyphs with their kerning profile,
// symbols with their box and the count), and the index slot of its code
// pointed at it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/entity.h"
#include "text/fontwrite.h"

struct FontGenReport {
    int stored = 0;   // glyphs written
    int missing = 0;  // codes the TrueType font has no outline for
    int refused = 0;  // glyphs that do not fit the format (beyond +-3.27 cells) or could not be written
    std::vector<unsigned> refused_codes;  // their codes (code points for symbol fonts)
};

// Stores one glyph given in cell units (a cell is 1 x 1) into the own font
// file at path, scrambled, through the character maker's store routine
// (outlines, or strokes when single_line): the glyph is appended and the
// index slot of the code pointed at it; in a symbol file the code is the
// symbol number (1..256), and its box and the count word are updated.  1
// when stored; 0 when the entities hold no closed shape (no stroke);
// negative when nothing was stored.
int store_cell_glyph(EHEAD* ents, const char* path, int font_class, unsigned code, int single_line = 0);

// Writes a new own font file of the class at path and stores the glyph of
// every code from the TrueType font (face and directory offset as
// TtfReader takes them).  The random source and date are given, so the
// same arguments give the same bytes.  0 on success, -1 when the file
// could not be made or the TrueType font cannot be opened.
int make_font_from_ttf(const char* path, int font_class, const char* display_name, const std::string& ttf_path,
                       int face_index, int dir_offset, const std::vector<unsigned>& codes, uint32_t seed,
                       const FontDate& date, FontGenReport* report);

// make_font_from_ttf for a Chinese file, with the codes shared out among
// `jobs` processes: the same bytes, in a fraction of the time.
int make_chinese_font_parallel(const char* path, const char* display_name, const std::string& ttf_path,
                               const std::vector<unsigned>& codes, uint32_t seed, const FontDate& date, int jobs,
                               FontGenReport* report);

// Writes a new symbol file at path from the Unicode characters of the
// TrueType font: the first `count` (at most 256) code points of the list
// that have an outline which fits become symbols 1, 2, ... in that order.
// Same results as make_font_from_ttf.
int make_symbol_font_from_ttf(const char* path, const char* display_name, const std::string& ttf_path,
                              int face_index, int dir_offset, const std::vector<uint32_t>& code_points, int count,
                              uint32_t seed, const FontDate& date, FontGenReport* report);

// Writes a new single-line English file at path from the strokes of a
// Hershey font file: each code's strokes become a glyph written by the
// single-line writer, scaled so that the capital height and base line of
// 'H' match those of the TrueType font's 'H'.  Same results as
// make_font_from_ttf; -1 also when the stroke file is unreadable.
int make_single_line_font(const char* path, const char* display_name, const std::string& hershey_path,
                          const std::string& ttf_path, const std::vector<unsigned>& codes, uint32_t seed,
                          const FontDate& date, FontGenReport* report);
