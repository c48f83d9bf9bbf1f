// Texts of imported DXF drawings.  The drawing model has no text entity: a
// text is a row of INSERTs of glyph BLOCKs laid out by the text layout.
// The character data of a single-line or multi-line text record becomes the
// program's character codes (single bytes and Big5 double-byte codes), is
// laid out, and is placed at the record's insertion point with its
// justification, mirroring and rotation.  The INSERTs take the current
// attributes of the drawing model.
#pragma once

#include <cstdint>
#include <string>

#include "core/entity.h"
#include "plugins/import_records.h"

struct MTextRun;

// Room for the codes of one text or run.
constexpr int kImportTextMax = 1024;

// Lays out a single-line text record (kind 12) at the text scale (1 for a
// top-level text, a reference's y scale inside a copied block) and appends
// the INSERTs to target.  Returns 0.
int convert_dxf_text(EHEAD* target, const IMPORT_TEXT* record, double scale);
// The same for a multi-line text record (kind 13); an empty text makes
// nothing.
int convert_dxf_mtext(EHEAD* target, const IMPORT_MTEXT* record, double scale);

// One run of a multi-line text laid out with its own font, colour, height
// and width, moved by (x, y) and appended to out.  Returns the number of
// codes laid out.
int layout_mtext_run(const MTextRun& run, double x, double y, EHEAD* out);

// Runs of multi-line text longer than kImportTextMax codes keep their first
// kImportTextMax; the import counts the runs cut and the codes they lost so
// that it can say so once.  Reset before an import's conversion.
struct MTextCuts {
    int runs = 0;
    long long codes = 0;
};
void mtext_cuts_reset();
const MTextCuts& mtext_cuts();

// The bytes of a run in a symbol font (an entry of sym_font_catalog): one
// INSERT per byte whose glyph the font has, at (x, 0) with x advancing by
// the height, both scales the height, each pointing to a new glyph BLOCK
// appended to import_block_list.  Returns the number of characters made;
// nothing when an own font file cannot be opened.
int layout_symbol_run(int catalogue_index, const std::string& text, double height, EHEAD* out);

// The codes of a single-line text's 16-bit units (each a byte character or
// a double-byte code), at most kImportTextMax of each: the "%%" codes, the
// "\U+" and "\M+5" escapes converted, a "\S...;" stacked fraction copied and
// marked.  Returns the count.
int single_text_codes(const char16_t* units, int count, uint16_t* codes, bool* stacked);
// The codes of a run of multi-line text bytes: blanks, tabs as four blanks,
// UTF-8 above drawing version 20, double-byte characters, the "%%" codes,
// the "\U+" and "\M+n" escapes, "\S...;" copied and marked; other control
// and high bytes dropped.  With a wrap length (else -1) the conversion stops
// there, backing up to just after the last blank.  *dbcs tells whether a
// double-byte code was met.  Returns the position in text where it stopped.
size_t dxf_text_to_codes(const std::string& text, int wrap, int capacity, uint16_t* codes, int* count,
                         bool* stacked, bool* dbcs);

// One code through the system's code-page conversion into code page 950: a
// two-byte result is (lead << 8) | trail, a one-byte result that byte, a
// character Big5 lacks "?".
uint16_t unicode_to_big5(uint32_t code);
uint16_t gb_to_big5(uint16_t code);
uint16_t sjis_to_big5(uint16_t code);
// Three UTF-8 bytes; the degree, diameter and plus-minus signs take the
// system's own codes.
uint16_t utf8_to_big5(const unsigned char* bytes);
bool is_big5_code(uint32_t code);

// The union of the boxes of the INSERTs of a list (other entities are
// skipped); all four 0 when it has none.
void text_extents(const EHEAD* list, double* min_x, double* max_x, double* min_y, double* max_y);
// The height of a capital of the current Latin font per unit of layout
// height (1 when it has none to measure).
double cap_height_ratio();
// Where the layout of a single-line text puts its first character, given
// its code, relative to the text's start (the kerning of the first glyph
// moves it off the start): the DXF export writes a text's start so that the
// import lays its first character out where the drawing has it.  The
// layout's end pen and group serial are left as they were.
DPT text_start_offset(uint16_t first_code, double w, double h, double slant);
