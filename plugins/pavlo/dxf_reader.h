// The ASCII DXF reader: pairs of a group-code line and a value line, the
// loop over the sections, the HEADER variables, the LAYER table, the BLOCKS
// section and the dispatcher of the entities, with the translations of
// layer names, colour numbers, line-type names and line weights and the
// extrusion transform that the entity readers share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugins/import_records.h"
#include "plugins/pavlo/dxf_file.h"

// Readers keep at most this many bytes of a value line; longer values are
// still read whole (the full view) and count as one line.
constexpr size_t kDxfValueMax = 1024;
// The smallest length the reader makes a piece of: shorter lines, arcs and
// polyline segments are no geometry to cut.
constexpr double kDxfResolution = 0.0001;

// Extrusion direction of the entity being read: 0 pass-through, 1 identity,
// 2 mirror (x negated).
struct DxfOcs {
    double v[3];
    bool given[3];
    int state;
};

struct DxfState {
    DxfFile file;
    int code = 0;
    std::string_view value;  // at most kDxfValueMax bytes of the value line
    std::string_view full;   // the whole value line
    bool in_blocks = false;
    IPT last{0, 0};
    // Pending group values of the basic entities.
    double g10 = 0, g20 = 0, g11 = 0, g21 = 0, g12 = 0, g22 = 0, g13 = 0, g23 = 0;
    double g40 = 0, g50 = 0, g51 = 0;
    int pending = 0;  // kind of the pending basic entity (0: none)
    DxfOcs ocs{};
    bool layer_found = false;
    // A number of the file the drawing cannot hold ends the read: set with
    // the line it stood on, after which no pair is read.
    int fault = 0;
    int fault_line = 0;
    // Folder of the file being read (for the files that RTEXT names).
    std::string dir;
    // Drawing entities made by block expansion in this read, and how many
    // it may make: a file of a few kilobytes can nest blocks so that their
    // copies would fill any memory; such a read ends as too large.
    long long expanded = 0;
    long long expand_budget = IMPORT_ENTITY_BUDGET;
    // The references inside a block are resolved into it when the drawing
    // first places it (a block the drawing never places makes nothing and
    // costs nothing): by position in block_order, 0 not yet, 1 being
    // resolved, 2 done.  Ready once the BLOCKS section is read, released
    // once the sections are.
    std::vector<uint8_t> block_resolved;
    bool nest_ready = false;
    // Block definitions by name, built on the first look-up and kept up to
    // date as the BLOCKS section finishes each block (the first block of a
    // name wins); the block whose body is being read is in none.  The
    // blocks in the order they were finished, and an open-addressed table
    // of their positions in it (position + 1; 0 is an empty slot) hashed by
    // the names the blocks themselves hold: a few bytes a block, where a
    // map keyed by copies of the names took a node and a string each.
    std::vector<IMPORT_BLOCK*> block_order;
    std::vector<uint32_t> block_slots;
    size_t block_named = 0;  // slots in use
    bool block_index_ready = false;
    IMPORT_BLOCK* block_open = nullptr;
    // Millimetres per drawing unit ($INSUNITS; 1 when the file names no
    // unit or millimetres).
    double unit_mm = 1;
    // What the curve tolerances of the block being read are divided by: a
    // reference enlarges the block's distance from its curves with it (see
    // scan_block_scales).  By block name, by block record, and current.
    std::unordered_map<std::string, double> block_divisor;
    std::unordered_map<const IMPORT_BLOCK*, double> block_record_divisor;
    double fit_divisor = 10;
    // The most the references of each block enlarge it by, where not 1
    // (found with the divisors), by block name and by block record, and
    // that of the block being read.
    std::unordered_map<std::string, double> block_grow;
    std::unordered_map<const IMPORT_BLOCK*, double> block_record_grow;
    double grow = 1;
    // The most the references of the block that nested references are
    // being resolved into enlarge it by: what they copy into it is
    // measured where that block is drawn largest.  1 elsewhere.
    double nest_grow = 1;
    // True while nested references are copied into a block.
    bool resolving = false;
    // What the tolerance of the pieces an arc or circle becomes under an
    // uneven placement is divided by: the divisor of the block the copies
    // go into, 1 for the drawing.
    double piece_divisor = 1;
    // Entities that could not be read and were passed over: how many, and
    // the result code and line of the first of them.
    int skipped = 0;
    int skip_code = 0;
    int skip_line = 0;
    // Extents of the HEADER section (none when one of them is past what
    // the drawing holds).
    bool has_extmax = false;
    bool bad_extents = false;
    double ext[4] = {0, 0, 0, 0};
};

DxfState& dxf();
// A fresh reader state for a read.
void dxf_begin_read();

// Version code of the last file that declared one (12 before any), the
// code-page name and the dimension arrow size; kept over reads.
int dxf_version_code();
void dxf_set_version_code(int code);
const std::string& dxf_codepage();
// The code page of the text bytes of the file being read (files before
// AC1021): the one its $DWGCODEPAGE names (CP_BIG5, CP_GBK, CP_SJIS,
// CP_UHC, CP_UTF8 or a single-byte Windows code page such as 1252), Big5
// when it names none or one unknown here.  Every read starts with Big5.
int dxf_text_codepage();
void dxf_set_text_codepage(int cp);
// The code page a $DWGCODEPAGE value names, 0 when unknown ("ANSI_950" 950,
// "ANSI_936" 936, "ANSI_1252" 1252, "UTF-8" 65001 ...; any letter case).
int dxf_codepage_of(std::string_view name);
double dxf_arrow_size();
void dxf_reset_load_state();

// Reads one line into dxf().value / dxf().full; false at the end of the file.
bool dxf_read_line();
// Reads a pair; false when either line is missing.
bool dxf_read_pair();
// Group code of a line: leading blanks, a sign and digits; anything else
// reads as 0, and a number out of range saturates.
int dxf_group_code(std::string_view line);
// Numbers of value lines: leading blanks, then the longest number.
// A number the drawing cannot hold (not finite, past a double's range or
// at or past kDrawingNumberMax) ends the read with IMPORT_ERR_NUMBER at its
// line, and reads as 0.
double dxf_double(std::string_view v);
// The same number without ending the read: false for one the drawing
// cannot hold (*out unchanged).
bool dxf_double_within(std::string_view v, double* out);
int dxf_int(std::string_view v);
// Case-sensitive comparison of a value with a keyword over the keyword's
// length.
inline bool dxf_is(std::string_view v, std::string_view kw) { return v.substr(0, kw.size()) == kw; }

// A string of the file as 16-bit characters, into a buffer of `cap`
// characters (always terminated); returns the number of characters.  Bytes
// are widened one to one.
int dxf_to_wide(std::string_view bytes, char16_t* out, int cap);
// Value of four hexadecimal digits (either case); negative when one of them
// is not a hexadecimal digit.
int hex4_value(const char16_t* four);

int map_dxf_color(int n);
int dxf_color_index(std::string_view v);
double dxf_line_weight(std::string_view v);
int dxf_line_type_index(std::string_view v);
int default_layer_index();
// Makes the layer of a group 8 current (layer 0 when it is unknown).
void dxf_take_layer(std::string_view name);
// The attribute groups every entity has (8 layer, 6 line type, 62 colour,
// 370 line weight) and the extrusion (210, 220, 230): they change the
// current attributes.  False for any other code.
bool dxf_common_group(int code, std::string_view v);

void ocs_reset();
void ocs_set(int axis, double v);
int ocs_apply(double x, double y, double* ox, double* oy, bool reset);
int ocs_arc_kind(int kind);

// Reads one code line into dxf().code; false at the end of the file or
// after a faulty number.
bool dxf_read_code();

// Entity readers.  The basic entities (LINE, 3DLINE, ARC, CIRCLE, POINT,
// SOLID, TRACE) are built from the pending group values when the next code
// 0 arrives; emit_basic returns 0 or 10.
enum : int { PEND_LINE = 1, PEND_ARC, PEND_CIRCLE, PEND_POINT, PEND_SOLID };
int emit_basic(int kind);
// Reads a POLYLINE with its VERTEX records up to and including SEQEND.
int read_polyline();
// Reads an LWPOLYLINE up to the code line of the next group 0.
int read_lwpolyline();
// Centre and kind of the arc from a to b that turns through `angle`
// (positive counter-clockwise); false when there is none.
bool arc_center_by_angle(IPT a, IPT b, double angle, IPT* centre, int* kind);
// Builds a SOLID outline from four corners into the target list.
int emit_solid(const IPT corner[4]);

// Millimetres per unit of an "$INSUNITS" code: inches, feet, miles,
// centimetres, metres and the other lengths DXF defines; 1 for no unit,
// millimetres and codes without a length.
double dxf_unit_mm(int code);
// The smallest piece the reader keeps, in the drawing's units where it is
// being read: kDxfResolution millimetres where the piece is drawn, after
// the drawing's unit and, inside a block, the most its references enlarge
// it by.
double dxf_resolution();
// Scales everything the read made (entities, block definitions and the
// header extents) by the drawing's unit to millimetres.  0 or 10.
int dxf_scale_to_mm();
// Whether a reader's result is about one entity only (a missing block, a
// bulge or ellipse without a radius, a leader's bad vertices, a missing
// RTEXT file): such an entity is passed over and counted.
bool dxf_entity_fault(int code);
// Counts an entity passed over, keeping the code and line of the first.
void dxf_count_skipped(int code);

// The version code of an "$ACADVER" value.
int dxf_version_of(std::string_view v, int current);

// The block definition of a name (wide, exact comparison); null when none.
IMPORT_BLOCK* dxf_find_block(const char16_t* name);
// Indexes the whole block list afresh (no block being read): afterwards a
// block's position in the list is its position in dxf().block_order, and
// dxf_block_position gives it by name.  False when memory ran out.
bool dxf_index_blocks();
// The position of the block definition of a name in dxf().block_order;
// -1 when none.
long dxf_block_position(const char16_t* name);
// Adds a finished block to the index (when the index is in use).  False
// when memory ran out.
bool dxf_index_add_block(IMPORT_BLOCK* b);

// The body of the Read export for an open file: the section loop.  Fills
// the extents (when the header had them) into dxf().
int dxf_read_sections();
