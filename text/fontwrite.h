// Writers of the program's own font files: empty new files of the three
// classes, outline glyphs appended to an open file, and the length field.
// Every writer builds its bytes field by field in memory first and checks
// every value and every write, so a refused or failed write leaves the file
// as it was.
#pragma once

#include <cstdint>
#include <functional>

#include "core/island.h"

class ByteWriter;

// --- outline glyphs ----------------------------------------------------------------
// Glyph kind of the writers: English glyphs carry the kerning profile.
constexpr int GLYPH_KIND_ENGLISH = 1;

// Results of the glyph writers besides success.
enum : int {
    GLYPH_WRITE_FAILED = -1,  // the file could not be written (error 2025 shown; file unchanged)
    GLYPH_OUT_OF_RANGE = -2,  // a value does not fit the format's 16 bits (nothing written)
};

// Writes the selected closed shapes of draw_list (circles and closed
// polylines, nested as islands) as one glyph appended to font_fd.  The
// number of contours written; 0 when there is no closed shape (error 2041
// shown), negative when nothing was written.  offset (when given) receives
// the glyph's file offset.
int write_drawing_glyph(int scrambled, int kind, unsigned code, uint32_t* offset = nullptr);
// Appends one glyph made of the contour tree at the end of font_fd: the
// islands of each contour before it, an English glyph's profile trailer
// (computed from the selected entities of draw_list), and the end byte.
// 1 on success, else a GLYPH_ result.
int write_glyph(CHEAD* contours, int scrambled, int kind, unsigned code, uint32_t* offset = nullptr);
// Encodes the contours of a list (each one's islands first, recursively)
// and one contour into w; counter is the scramble counter, advanced per
// record.  1 when done, GLYPH_OUT_OF_RANGE when a value does not fit.
int encode_glyph_contours(ByteWriter& w, CHEAD* list, int* counter, int scrambled);
int encode_glyph_contour(ByteWriter& w, CONTOUR* c, int* counter, int scrambled);

// Appends one record (opcode and its i16 values) to w, scrambled from the
// counter when asked, and advances the counter by the opcode's step.
void put_glyph_record(ByteWriter& w, int op, const long* vals, int n, int* counter, int scrambled);
// Encodes a polyline from its segment at index first round the ring: a
// start record (103 when outer, else 102) at that segment's start, then a
// record for each segment whose end differs from the last written point in
// cell values.  1, or GLYPH_OUT_OF_RANGE when a value does not fit.
int encode_glyph_pline(ByteWriter& w, const PNODE* p, int first, int outer, int* counter, int scrambled);
// The profile trailer (opcode 254 and the 41 left, then the 41 right
// values) into buf of 1 + GLYPH_TRAILER_SIZE bytes, scrambled from the
// counter when asked.
void encode_glyph_trailer(uint8_t* buf, const int16_t* left, const int16_t* right, int counter, int scrambled);
// Appends one glyph at the end of font_fd: the records body encodes (it
// returns 1, or a GLYPH_ result that stops the write), an English glyph's
// profile trailer of the selected entities of draw_list, and the end byte.
// The glyph is built in memory and written in one checked piece; a failed
// write cuts the file back (error 2025).  1 on success, else a GLYPH_
// result; offset (when given) receives the glyph's file offset.
using GlyphBodyFn = std::function<int(ByteWriter& w, int* counter)>;
int append_glyph_stream(const GlyphBodyFn& body, int scrambled, int kind, unsigned code, uint32_t* offset);

// The cell value of a drawing coordinate: (v - origin) x 10000 / size
// rounded to the nearest integer, halves away from zero (the glyph cell of
// the drawing, glyph_cell_*).
long glyph_cell_value_x(double x);
long glyph_cell_value_y(double y);

// Writes the file's length as a u32 at offset 128.  0 when done, -1 when
// the file cannot be opened or written.
int update_font_length(const char* path);

// Sets the box of symbol number (1..256) in the symbol box block of the
// open symbol file fd to box (minimum x, minimum y, maximum x, maximum y in
// cell values; null clears it) and raises the count word to the number
// when a box is set and the number is greater (the count is never
// lowered).  The first 2056 bytes of the block are read, descrambled with
// the key byte when the file is scrambled, changed, scrambled again and
// written back.  0 when done, -1 when a read or write failed.
int update_symbol_box(int fd, int number, const int16_t* box, int scrambled);

// --- new files ---------------------------------------------------------------------
// Font classes of the new-file writers.
enum : int { FONT_CLASS_SYMBOL = 0, FONT_CLASS_ENGLISH = 1, FONT_CLASS_CHINESE = 2 };

// The random source of new files (key byte and filler bytes): a 32-bit
// linear congruential generator taking the high byte of its state.  Seeded
// with the time by the command, with fixed seeds by tests.
class FontRandom {
public:
    explicit FontRandom(uint32_t seed) : state_(seed) {}
    uint8_t next();

private:
    uint32_t state_;
};
uint32_t font_random_seed_now();

struct FontDate {
    int month;  // 1-12
    int day;    // 1-31
    int year;   // four digits
};
FontDate font_date_now();

// Scrambles the 256 empty (or filled) entries of an index block that stands
// at file offset block_offset.
void scramble_index_block(uint8_t* block, uint32_t block_offset, uint8_t key, const uint8_t* table);

// Builds the 1024-byte header of a new file of the class: maker text, kind
// magic, version, date, key byte and filler from rnd, the file's base name
// (from path) and the display name (the base name when empty; GB text is
// converted to Big5 in GB mode).
void build_font_header(uint8_t* header, int font_class, const char* path, const char* display_name, FontRandom& rnd,
                       const FontDate& date);
// Write a complete new file of the class from its header: the index
// block(s), the symbol box block or 32 random bytes, the length field.  0
// on success; -1 on failure (error 2021 when the file cannot be created,
// 2025 when it cannot be written), and then no file is left at path.
int write_symbol_font_file(const char* path, const uint8_t* header);
int write_english_font_file(const char* path, const uint8_t* header, FontRandom& rnd);
int write_chinese_font_file(const char* path, const uint8_t* header, FontRandom& rnd);
