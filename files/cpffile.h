// The older drawing file (.CPF): a 256-byte header and a flat stream of
// records with float32 coordinates, 16 colours and a small layer table.  It
// holds no shared definitions: instances are written out as the shapes of
// their definitions under the instance's transform, and where that
// transform distorts, arcs and circles become three-point curves.
//
// Every record begins with a 32-bit word: colour in bits 0-3, bit 7 colour
// by layer, the file's layer number in bits 8-15, the record type in bits
// 16-23, bit 24 continues the current polyline, bit 25 marks a polyline
// segment, bit 26 a closed polyline, bits 28-29 the end-node kind of a
// four-point curve segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/entity.h"

class Dc;

constexpr size_t CPF_HEADER_SIZE = 256;
constexpr size_t CPF_VERSION_AT = 80;   // uint16 301
constexpr size_t CPF_COUNT_AT = 82;     // uint32 record count, written last over bytes 84-85
constexpr size_t CPF_EXTENTS_AT = 84;   // four float64: min x, min y, max x, max y
constexpr size_t CPF_FIXED_AT = 134;    // nine bytes no reader of this system checks
constexpr size_t CPF_FIXED_SIZE = 9;
constexpr size_t CPF_STAMP_AT = 240;    // the 16 bytes of date and time of the drawing file
constexpr uint16_t CPF_VERSION = 301;
extern const char kCpfHeaderText[];     // 56 characters and a NUL
// The nine bytes at CPF_FIXED_AT.  Their meaning is unknown; they stay
// zeros until the value other programs expect is known.
extern const uint8_t kCpfFixedBytes[CPF_FIXED_SIZE];

enum : uint32_t {
    CPF_COLOR_MASK = 0x0F,
    CPF_BY_LAYER = 0x80,
    CPF_CONTINUES = 1u << 24,
    CPF_SEGMENT = 1u << 25,
    CPF_CLOSED = 1u << 26,
    CPF_NODE_SHIFT = 28,
    CPF_LAYER_TABLE_WORD = 0x00800000,
};
enum : uint8_t {
    CPF_REC_LINE = 1,
    CPF_REC_ARC_CW = 2,
    CPF_REC_ARC_CCW = 3,
    CPF_REC_CIRCLE = 4,
    CPF_REC_POINT = 5,
    CPF_REC_BEZIER3 = 6,
    CPF_REC_BEZIER4 = 7,
    CPF_REC_BLOCK8 = 8,
    CPF_REC_BLOCK9 = 9,
    CPF_REC_SHIFT = 20,  // from here on types 21-27 are types 1-7
    CPF_REC_SKIP21 = 21,
    CPF_REC_LAYERS = 128,
};
// The colour written for colours 16 and above.
constexpr int CPF_DEFAULT_COLOR = 7;

// Results.  save: 0 done; 20 write error (message 2025); -1 the header
// cannot be written; -2 the file cannot be created (message 2021).
// load: 0 or more done; -5 cannot be opened (message 2021); -1 not a CPF
// file or a record type it does not know (message 2027); -2 a read came
// short (message 2026); -3 out of memory (message 2003), or the file is
// larger than WRD_MAX_FILE_BYTES (message 2968, refused from its size).
// read_cpf_records keeps what was read before a failure; load_cpf_file adds
// nothing to the drawing then.
enum {
    CPF_SAVE_WRITE_ERROR = 20,
    CPF_LOAD_BAD = -1,
    CPF_LOAD_SHORT = -2,
    CPF_LOAD_NO_MEMORY = -3,
    CPF_LOAD_CANNOT_OPEN = -5,
};

// The colour index an entity is written with: its colour (a by-layer
// colour resolved through its layer) when below 16, else the default.
int cpf_color(const ENODE* e);

// draw_list as the bytes of a CPF file; the stamp is left zero when stamp
// is null.  0, or 20.
int build_cpf_bytes(std::string& out, const uint8_t* stamp);
int save_cpf_file(const char* path);

// What a read met that it could not keep: records with a coordinate that
// is not finite or beyond ±1e29 (dropped), entities naming a layer the
// table does not hold (put on layer "0").
struct CpfReadCounts {
    int dropped = 0;
    int foreign_layers = 0;
};

// Parses the records of a CPF file into list, the offsets added to every
// coordinate.  When draw_list holds no entity outside "*SYS", the file's
// layer table replaces the drawing's and the entities keep their layers;
// otherwise every entity read lands on layer "0".  The current attributes
// come back as they were.  Shows no message.
int read_cpf_records(std::string_view bytes, EHEAD* list, double dx, double dy, CpfReadCounts* counts = nullptr);
// read_cpf_records on a file, with the messages of its failures.
int load_cpf_file_at(const char* path, EHEAD* list, double dx, double dy);
// Reads a CPF file into the drawing as one undo step, drawn into dc when
// given.  When the drawing held no entity of its own, the file's layers
// replace the drawing's ("0", "*SYS" and "*B" added when missing).
int load_cpf_file(const char* path, Dc* dc);
