// The program's own font files (".CHP" Chinese, ".ENP" English, ".SYP"
// symbols): their layout, and the readers of their index and glyph streams.
//
// A file starts with a 1024-byte header, followed by the index of glyph
// offsets (one block of 256 u32 slots, or 63 blocks in Chinese files), the
// symbol box block of symbol files, and the glyph streams appended after
// that.  All numbers are little-endian.  Files are normally stored
// scrambled: byte i of a run is stored as (byte + T[(counter + i) mod 256]),
// T being font_scramble_table.
//
// A glyph is a stream of records: an opcode byte and its data of i16 values
// in 1/10000 of the character cell ((0, 0) the cell's lower-left corner,
// (10000, 10000) its upper-right corner), ended by the byte 255.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "core/entity.h"

// --- header ----------------------------------------------------------------------
constexpr int FONT_HEADER_SIZE = 1024;
constexpr int FONT_MAKER_OFFSET = 0;
constexpr int FONT_MAGIC_OFFSET = 32;        // "TVIX-PCH" and its zero
constexpr int FONT_KIND_OFFSET = 37;         // "PCH", "PEN" or "PSY"; 'P' marks a scrambled file
constexpr int FONT_VERSION_OFFSET = 48;      // "V1.00A"
constexpr int FONT_DATE_OFFSET = 56;         // "mm/dd/yy"
constexpr int FONT_LENGTH_OFFSET = 128;      // u32 file length
constexpr int FONT_KEY_OFFSET = 146;         // key byte of the index scramble
constexpr int FONT_BASE_NAME_OFFSET = 224;   // base name at creation
constexpr int FONT_DISPLAY_NAME_OFFSET = 234;  // display name, Big5, at most 16 bytes
constexpr int FONT_DISPLAY_NAME_MAX = 16;
constexpr int FONT_FILLER_OFFSET = 256;      // random filler up to the end of the header

// --- index ------------------------------------------------------------------------
constexpr int FONT_INDEX_OFFSET = 1024;
constexpr int FONT_INDEX_SLOTS = 256;        // slots per block
constexpr int FONT_INDEX_BLOCK_SIZE = 4 * FONT_INDEX_SLOTS;
constexpr int FONT_CHINESE_BLOCKS = 63;

// --- symbol box block (symbol files) -------------------------------------------
constexpr int SYMBOL_BOX_OFFSET = 2048;      // 256 boxes of four i16
constexpr int SYMBOL_COUNT_OFFSET = 4096;    // u16 highest symbol number stored
constexpr int SYMBOL_BLOCK_SIZE = 2080;

// --- glyph streams ---------------------------------------------------------------
enum : int {
    GLYPH_LINE = 1,
    GLYPH_ARC_CW = 2,
    GLYPH_ARC_CCW = 3,
    GLYPH_CIRCLE = 4,
    GLYPH_POINT = 5,
    GLYPH_BEZIER3 = 6,
    GLYPH_BEZIER4 = 7,
    GLYPH_BEZIER4_SMOOTH = 17,
    GLYPH_BEZIER4_SYMMETRIC = 18,
    GLYPH_START_101 = 101,
    GLYPH_START_ISLAND = 102,  // start of an island contour (written for holes)
    GLYPH_START_OUTER = 103,   // start of an outer contour or stroke
    GLYPH_START_104 = 104,
    GLYPH_TRAILER = 254,       // the kerning profile
    GLYPH_END = 255,
};
// The sweep value of a half circle (1/4000 radian).
constexpr int GLYPH_HALF_CIRCLE = 12566;
// The longest glyph stream a reader follows; a longer one is a format error.
constexpr int GLYPH_STREAM_MAX = 1 << 20;

// Data bytes of a record, and the scramble counter's advance over it; -1
// for an opcode that is no record.
int glyph_record_data_size(int opcode);
int glyph_record_step(int opcode);

// The kerning profile carried by English glyphs: for 41 heights the
// leftmost and rightmost ink, in 1/10000 of the cell width.
struct GlyphTrailer {
    int16_t left[41];
    int16_t right[41];
};
constexpr int GLYPH_TRAILER_SIZE = 164;

// The descriptor of the font file being read or written; -1 when none.
extern int font_fd;
// The trailer met last by a reader.
extern GlyphTrailer glyph_trailer;

// --- index -----------------------------------------------------------------------
// The byte offset of the index slot of a Big5 code, 0 when the code is no
// Big5 code (lead byte 0xA1-0xFE, trail byte 0x40-0x7E or 0xA1-0xFE).
uint32_t dbcs_index_slot(unsigned code);
// The byte offset of the slot of a single-byte code or symbol index (codes
// above 255 use slot 255).
uint32_t sbcs_index_slot(unsigned code);
// The index entry scramble of the slot at slot_offset: each of the 4 bytes
// gets T[k] added (subtracted when descrambling), k starting at key +
// T[p] and growing by p, p = ((offset >> 8) & 63) + ((offset >> 2) & 63).
void scramble_index_entry(uint8_t* entry, uint32_t slot_offset, uint8_t key, const uint8_t* table);
void descramble_index_entry(uint8_t* entry, uint32_t slot_offset, uint8_t key, const uint8_t* table);
// The glyph offset of a double-byte code in font_fd, 0 when none or when
// no file is open.  In GB mode the code is a GB2312 code and is looked up
// by its Big5 counterpart.
uint32_t read_dbcs_index_entry(unsigned code, int scrambled);
// The glyph offset of a single-byte code or symbol index, same rules.
uint32_t read_sbcs_index_entry(unsigned code, int scrambled);

// --- glyph streams from the current position of font_fd --------------------------
// Every reader leaves font_fd just behind what it read.  A stream that runs
// past the end of the file, or past GLYPH_STREAM_MAX bytes, is a format
// error like an unknown opcode.
//
// Walks the stream to its end without building anything; a trailer met on
// the way is read into glyph_trailer and ends the walk.  1 when an arc or
// circle occurred, 0 when not, -1 on a format error.
int skip_glyph_stream(int scrambled);
// Walks the stream up to its trailer and leaves font_fd on the trailer's
// opcode byte; on the end byte or an unknown opcode it stops behind that
// byte.  Returns the scramble counter valid there, -1 when the stream runs
// out before either.
int seek_glyph_trailer(int scrambled);
// Reads one glyph into entities in cell units (1.0 = one cell), appended to
// out.  1 when the glyph has arcs or circles, 0 when not; -1 on a format
// error or when memory runs out (message shown, out freed).
int read_glyph_entities(EHEAD* out, int scrambled);
// read_glyph_entities with the entities made on layer "*B" in colour 254
// and line type 254 (the attributes of glyph definitions).
int read_glyph_entities_attr(EHEAD* out, int scrambled);
// read_glyph_entities_attr for the stream at byte `at` of fd, read by
// position: fd's position (and font_fd) are left alone.
int read_glyph_entities_attr_at(EHEAD* out, int fd, off_t at, int scrambled);

// Streams one glyph from fd's position through a transform to a drawing
// callback without building a list: each shape is handed over as a
// temporary entity (a line, arc, circle, point or curve) with the flags and
// target given.  Returns 1.
using GlyphShapeFn = void (*)(ENODE* shape, uint32_t flags, void* target);
int read_glyph_xform(int fd, int scrambled, const XFORM* x, uint32_t flags, void* target, GlyphShapeFn draw);

// The symbol count of a symbol font of sym_font_catalog: 255 for a
// TrueType entry, otherwise the count word of the file (255 when 256 or
// more); 0 when the file cannot be read.
int symbol_font_count(int catalog_index);
