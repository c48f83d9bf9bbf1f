// The native drawing file (.WRD): the layer table, the line types, three
// drawing settings, the shared definitions (BLOCKs) the drawing uses and the
// entities of draw_list, in version 201 of the layout.  The cut-path file
// (.CLF, files/clffile.h) is such a file with two more sections behind it.
//
// Every field goes one by one through the bounded byte writer and reader of
// platform/bytes.h.  A save builds the whole file in memory and hands it to
// the file writer, which replaces the target through a temporary file in
// the same folder: a failed save never leaves a partial file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/entity.h"

class Dc;

// --- layout -------------------------------------------------------------------------
constexpr int WRD_VERSION = 201;
// Versions the reader takes: below this one.
constexpr int WRD_VERSION_LIMIT = 210;
constexpr size_t WRD_HEADER_SIZE = 256;
constexpr size_t WRD_STAMP_OFFSET = 240;  // 16 bytes of date and time, no reader uses them
constexpr size_t WRD_STAMP_SIZE = 16;
constexpr size_t WRD_CUT_SECTION_AT = 160;   // uint32: offset of the cut-path section, 0 none
constexpr size_t WRD_TOOL_SECTION_AT = 164;  // uint32: offset of the tool section, 0 none
// The header text; readers compare its first four bytes and "FONT" at 32,
// and take the version from the digits at 38.
extern const char kWrdHeaderText[];
// The header text of the version-120 layout, the only non-zero bytes of its header.
extern const char kWrd120HeaderText[];

enum : uint16_t {
    WRD_SEC_SETTINGS = 0x100,
    WRD_SEC_LAYERS = 0x110,
    WRD_SEC_LTYPES = 0x112,
    WRD_SEC_BLOCKS = 0x120,
    WRD_SEC_ENTITIES = 0x130,
    WRD_SEC_END = 0x4000,
    WRD_LIST_BEGIN = 0x40,
    WRD_LIST_END = 0x4040,
    WRD_PLINE_END = 0x4007,
    WRD_BLOCK_END = 0x4020,
    WRD_BLOCK_KIND = 32,
    WRD_FILE_END = 0xFFFF,
};
// Settings item ids.
enum : uint16_t { WRD_SET_WIDTH = 4096, WRD_SET_DIM_SCALE = 4097, WRD_SET_LTYPE_BASE = 4098 };
// Dashes kept per line type (the renderer's point buffer holds no more).
constexpr int WRD_MAX_DASHES = 640;
// The font name of a glyph definition takes 9 bytes in the file.
constexpr size_t WRD_FONT_NAME_BYTES = 9;

// --- results ------------------------------------------------------------------------
// save_wrd_file: 0 done; 20 write error or a table too long for its section
// (message 2025); -1 the file cannot be created (message 2021).
// load_wrd_file: 1 done; -5 cannot be opened; -1 not a drawing file; -10
// version 210 or above; -2 a read came short or a record kind is unknown;
// -3 out of memory; -4 its groups, placing groups, make more shapes than
// the import's shape budget allows beyond the file's own records; -6 its
// groups place each other round a cycle; -7 damaged: a record of no kind
// the file holds was met with bytes behind it, and the shapes read before
// the damage (and, for damage among the groups, the drawing's shapes found
// whole behind it) are kept; or the file read whole, but characters or
// groups in it name definitions it does not hold (wrd_last_damage).  None
// of them shows a message (report_wrd_load_error does) and none but 1 and
// -7 changes the drawing:
// a file refused adds nothing of what was read, and the layer table it
// replaced comes back.  Only a detached drawing (the previews) keeps what
// was read.
enum {
    WRD_LOAD_DONE = 1,
    WRD_LOAD_NOT_WRD = -1,
    WRD_LOAD_SHORT = -2,
    WRD_LOAD_NO_MEMORY = -3,
    WRD_LOAD_TOO_MANY = -4,
    WRD_LOAD_GROUP_CYCLE = -6,
    WRD_LOAD_DAMAGED = -7,
    WRD_LOAD_CANNOT_OPEN = -5,
    WRD_LOAD_TOO_NEW = -10,
    WRD_SAVE_WRITE_ERROR = 20,
};

// A shape whose numbers no drawing file holds (see build_wrd_bytes) is
// left out of the file, and the save says how many after writing the rest;
// the drawing keeps it.
int save_wrd_file(const char* path);
// The drawing in the older version-120 layout, for programs that read no
// newer one: a header holding only its text, an empty settings section,
// 12-byte layer records without line types, no line-type section, entity
// heads without line type and width, no fill indexes and no dimensions.
// The same results as save_wrd_file.
int save_wrd120_file(const char* path);
// The largest drawing or cut-path file that is read: a larger one is
// refused from its size (-3, out of memory) before anything is allocated.
// Drawings of a million shapes stay well below it.
constexpr uint64_t WRD_MAX_FILE_BYTES = 128u << 20;

// Reads the file into the drawing: merged when the drawing holds an entity
// outside "*SYS" (its tables then stay; the file's BLOCKs and group ids go
// behind the drawing's), else the file's tables replace the drawing's.
// With a device context the new entities are drawn into it.
int load_wrd_file(const char* path, Dc* dc);
// Where the last read that gave WRD_LOAD_DAMAGED met the damage (the
// file's byte offset of the record of no known kind) and how many shapes
// of the drawing it read and kept.  A file read whole to its end whose
// characters or groups name definitions it does not hold is damaged too:
// `lost_refs` counts those references (each places the default
// definition, which draws nothing) and `at` is the first one's record.
struct WrdDamage {
    size_t at = 0;
    int shapes = 0;
    int lost_refs = 0;
};
WrdDamage wrd_last_damage();
// The message of a failed load_wrd_file result: 2021 cannot be opened, 2026
// read short, 2027 not a drawing file (an empty or foreign file) or too new a
// version, 2968 (too large, with the limit) for a file refused from its
// size, else 2003 out of memory; 2961 (the shape budget, with its number)
// for too many shapes, 2941 for groups round a cycle, a warning that the
// file is damaged with the number of shapes read for -7 (and, where the
// damage is only references to definitions the file does not hold, how
// many characters or groups lost their shapes); nothing for 1.
// Each but 2003 names the file.
void report_wrd_load_error(const char* path, int result);

// The whole drawing as the bytes of a drawing file.  0, or 20 when a table
// does not fit its section (nothing is shown).  A shape with a coordinate,
// radius or scale that is not finite or lies past kDrawingNumberMax (one
// the reader would drop) is left out and counted (wrd_left_out).
int build_wrd_bytes(std::string& out);
// The shapes the last build of a file's bytes left out for numbers no
// drawing file holds, and the warning that names the file saved and how
// many (nothing when none was); the saves show it after writing.
int wrd_left_out();
void report_wrd_left_out(const char* path);
// The same in the version-120 layout (always 0: it has no section length
// that could overflow).
int build_wrd120_bytes(std::string& out);
// The header check of load_wrd_file on the first bytes of a file (48 or
// more): 0 when they start a drawing file it reads, else -1 or -10.
int check_wrd_header(std::string_view bytes);
// load_wrd_file on bytes in memory.
int read_wrd_bytes(std::string_view bytes, Dc* dc);

// A drawing file read apart from the document (the file previews): its
// entities, definitions and layer table live here, and reading changes
// nothing of the document (its settings, line types, undo history) and
// shows nothing.  To walk or draw it, swap it in with the document for the
// moment (swap_with_document twice).
class DetachedDrawing {
public:
    DetachedDrawing();
    ~DetachedDrawing();
    DetachedDrawing(const DetachedDrawing&) = delete;
    DetachedDrawing& operator=(const DetachedDrawing&) = delete;
    // The results of read_wrd_bytes; what was read before a failure stays.
    int read(std::string_view bytes);
    void clear();
    // Trades draw_list, block_list, layer_table and the current attributes
    // with the document's.
    void swap_with_document();

private:
    struct State;
    State* state_;
};

// The 16 bytes at offset 240 for a save at local time t (seconds since 1970).
void make_header_stamp(long long t, uint8_t out[WRD_STAMP_SIZE]);

// --- what the drawing files need of the program --------------------------------------
struct DrawingFileHooks {
    // Writes a whole file (null: atomic_write_file of platform/files.h).
    bool (*write_file)(const std::string& path, const std::string& data) = nullptr;
    // The dimension scale of the settings section ([Dimension] DimScale);
    // null: a value of the files module itself.
    double* dim_scale = nullptr;
    // Called after a load that replaced the layer table (the layer box).
    void (*layers_replaced)() = nullptr;
};
DrawingFileHooks& drawing_file_hooks();
// Writes data to path through the hook; on failure shows 2021 (the folder
// takes no new file: returns -1) or 2025 (returns write_error).  0 done.
int write_drawing_file(const char* path, const std::string& data, int write_error);

// Renumbers the group ids of the INSERTs of a list that are not on "*SYS":
// each becomes the rank of its id among the distinct ids; group_serial
// becomes their count + 1.  Nothing changes when the ids do not fit the
// table (1279 distinct ids for lists below 2400 entities, else 10239).
void renumber_groups(EHEAD* list);
