// Records that an import plug-in hands to the program.
//
// The program loads an import plug-in, reads one file through it and then
// copies the entity records, block definitions and layers it finds behind
// the heads below into its own drawing.  Both sides are built from this one
// header: every record keeps a fixed field order with fixed-width numbers,
// pointer fields are native width, and strings are plain zero-terminated
// arrays owned by the plug-in (freed by its Free export, or by unloading it
// for the layer table).  No C++ library type crosses.
//
// A string holds 16-bit characters while the plug-in works and for a caller
// that asked for wide strings (option bit 8); for any other caller the
// plug-in rewrites every string in place, before its Read export returns,
// into zero-terminated bytes of the program's code page (Big5).
#pragma once

#include <cstddef>
#include <cstdint>

struct IMPORT_NODE;

// A string field: null for an empty string.
union IMPORT_STR {
    char16_t* w;  // wide form
    char* a;      // code-page form, after the conversion for byte callers
};

struct IPT {
    double x;
    double y;
};

// Head of a doubly linked list of records: count, first and last.
struct IMPORT_EHEAD {
    int32_t no;
    IMPORT_NODE* first;
    IMPORT_NODE* last;
};

// Record kinds.
enum : uint8_t {
    IK_LINE = 1,
    IK_ARC_CW = 2,
    IK_ARC_CCW = 3,
    IK_CIRCLE = 4,
    IK_POINT = 5,
    IK_BEZIER3 = 6,
    IK_BEZIER4 = 7,
    IK_ELLIPSE = 8,
    IK_PLINE = 9,
    IK_INSERT = 10,
    IK_RESERVED = 11,
    IK_TEXT = 12,
    IK_MTEXT = 13,
    IK_BLOCK = 16,
};

// Flag word bits.
enum : int32_t {
    INF_CUBIC_MARKS = 0x3,           // shape marks of a cubic segment
    INF_CLOSED = 0x4,                // polyline closed
    INF_UNEVEN_SCALE = 0x8,          // block reference with |x scale| != |y scale|
    INF_EXPAND_MARKS = 0x3000000,    // temporary marks of the block expansion
};

// Colour and line-type bytes, and widths, that defer to the layer or block.
enum : uint8_t {
    IMPORT_BY_LAYER = 255,
    IMPORT_BY_BLOCK = 254,
    IMPORT_LTYPE_UNKNOWN = 253,
};
constexpr double IMPORT_WIDTH_BY_LAYER = -1.0;
constexpr double IMPORT_WIDTH_BY_BLOCK = -2.0;
constexpr double IMPORT_WIDTH_DEFAULT = -3.0;

// The header every record begins with.  The layer is an index of the
// plug-in layer table; it is 32 bits wide so that files with more than 256
// layers keep every entity on its own layer.
struct IMPORT_NODE {
    IMPORT_NODE* prev;
    IMPORT_NODE* next;
    uint8_t kind;
    int32_t layer;
    uint8_t colour;  // 255 by layer, 254 by block, else the colour index
    uint8_t ltype;   // 255 by layer, 254 by block, 0-8 named, 253 unknown
    int32_t flags;
    double width;    // millimetres; -1 by layer, -2 by block, -3 default, 0 thin
};

// Kind 1.
struct IMPORT_LINE : IMPORT_NODE {
    IPT sp;
    IPT ep;
};
// Kinds 2 (clockwise) and 3 (counter-clockwise).
struct IMPORT_ARC : IMPORT_NODE {
    IPT sp;
    IPT ep;
    IPT cp;
};
// Kind 4.
struct IMPORT_CIRCLE : IMPORT_NODE {
    IPT cp;
    double rad;
    int32_t fill;
};
// Kind 5.
struct IMPORT_POINT : IMPORT_NODE {
    IPT pt;
};
// Kind 6: quadratic curve.
struct IMPORT_BEZIER3 : IMPORT_NODE {
    IPT sp;
    IPT ep;
    IPT cp;
};
// Kind 7: cubic curve.
struct IMPORT_BEZIER4 : IMPORT_NODE {
    IPT sp;
    IPT ep;
    IPT c1;
    IPT c2;
};
// Kind 8.
struct IMPORT_ELLIPSE : IMPORT_NODE {
    IPT cp;
    IPT major;  // major-axis vector from the centre
    double ratio;
    double start;
    double end;
    int32_t fill;
};
// Kind 9.  Segments are records of kinds 1, 2, 3, 6 and 7.
struct IMPORT_PLINE : IMPORT_NODE {
    IPT sp;
    IPT ep;
    IMPORT_EHEAD segs;
    float box[4];  // min x, min y, max x, max y
    int32_t fill;  // -2 for an outline made from a filled quadrilateral
};
// Kind 10.
struct IMPORT_INSERT : IMPORT_NODE {
    IPT pt;
    double xscale;
    double yscale;
    double rot;
    int32_t cols;
    int32_t rows;
    double colsp;
    double rowsp;
    IMPORT_STR name;
};
// Kind 11: never produced; freed as a name and a nested list.
struct IMPORT_RESERVED : IMPORT_NODE {
    IMPORT_STR name;
    IMPORT_EHEAD list;
};
// Kind 12.
struct IMPORT_TEXT : IMPORT_NODE {
    double height;
    double wfactor;
    double oblique;
    double rot;
    int32_t genflags;   // group 71
    int32_t hjust;      // group 72
    IPT align1;
    IPT align2;
    int32_t count;
    char16_t* chars;    // count characters and a terminating zero
    int32_t vjust;      // group 73 (74 for attributes)
    IMPORT_STR style;
    IMPORT_STR font;
    int32_t tflags;     // 256 on creation
};
// Kind 13.
struct IMPORT_MTEXT : IMPORT_NODE {
    double height;
    IPT pt;
    double rot;
    double refwidth;
    double linespacing;
    int32_t attach;
    int32_t direction;
    int32_t lsstyle;
    IMPORT_STR contents;
    IMPORT_STR style;
    uint8_t mirrored;
    uint8_t zero[3];
    double wfactor;
    double oblique;
};
// Kind 16: a block definition of the block list.  The width of its header
// is not used.
struct IMPORT_BLOCK : IMPORT_NODE {
    IPT base;
    IMPORT_EHEAD members;
    IMPORT_STR name;
};

// One layer of the plug-in layer table.
struct IMPORT_LAYER {
    IMPORT_STR name;
    uint8_t state;   // bit 0 on, bit 1 frozen, bit 2 locked, bit 4 not plotted
    uint8_t colour;
    uint8_t ltype;
    uint8_t unused;
    double width;    // millimetres
    int32_t minus1;  // always -1
    uint8_t slot[6]; // slot 0: the layer flags of the file
    uint8_t more[6];
};

enum : uint8_t {
    IMPORT_LAYER_ON = 0x1,
    IMPORT_LAYER_FROZEN = 0x2,
    IMPORT_LAYER_LOCKED = 0x4,
    IMPORT_LAYER_NOPLOT = 0x10,
};

// Growable array of layer records.
struct IMPORT_LAYER_ARRAY {
    IMPORT_LAYER* data;
    int32_t size;
    int32_t alloc;
    int32_t grow;  // growth step; 0: size/8, at least 4 and at most 1024
};

// The plug-in layer table.
struct IMPORT_LAYER_TABLE {
    int32_t added;    // count of layers added
    int32_t current;  // current layer index, -1 when none
    IMPORT_LAYER_ARRAY recs;
    IMPORT_STR defname;  // empty; the name of an index out of range
};

// Option bits of the SetFlagEx export.
enum : uint32_t {
    IMPORT_OPT_KEEP_INSERTS = 1u << 0,
    IMPORT_OPT_KEEP_MTEXT = 1u << 1,
    IMPORT_OPT_KEEP_ESCAPES = 1u << 2,
    IMPORT_OPT_KEEP_BYBLOCK = 1u << 3,
    IMPORT_OPT_ELLIPSE_NODES = 1u << 4,
    IMPORT_OPT_RAW_COLOURS = 1u << 5,
    IMPORT_OPT_WIDE = 1u << 8,
    IMPORT_OPT_KEEP_QUADRATIC = 1u << 12,
    IMPORT_OPT_SPLINE_CUBICS = 1u << 13,
    IMPORT_OPT_NO_TEXT = 1u << 14,
    IMPORT_OPT_NO_DIMENSIONS = 1u << 15,
    IMPORT_OPT_FLATTEN_ELLIPSES = 1u << 16,
};

// Result codes of the Read export.
enum : int {
    IMPORT_OK = 0,
    IMPORT_ERR_OPEN = 1,
    IMPORT_ERR_EOF = 2,
    IMPORT_ERR_ELLIPSE_RADIUS = 3,
    IMPORT_ERR_BULGE_CENTRE = 4,
    IMPORT_ERR_NO_BLOCK = 5,
    IMPORT_ERR_RTEXT_FILE = 6,
    IMPORT_ERR_MEMORY = 10,
    IMPORT_ERR_LEADER_VERTICES = 11,
    IMPORT_ERR_LEADER_ORDER = 12,
    IMPORT_ERR_TOO_LARGE = 13,
    // A number the drawing cannot hold (not finite, or at or past
    // kDrawingNumberMax of core/coord_limit.h): the read keeps nothing.
    IMPORT_ERR_NUMBER = 14,
    IMPORT_ERR_CONVERTER = 90,
    IMPORT_ERR_CRITICAL = 99,
};

// Drawing entities (a polyline counts with each of its segments) that one
// import may make by copying block definitions for their references: a
// file of a few kilobytes can nest blocks so that their copies would fill
// any memory.  Past it the import stops with IMPORT_ERR_TOO_LARGE and keeps
// nothing; about 150 bytes an entity in the plug-in and the drawing.  The
// records a plug-in makes from the file's own entities are not counted
// against it: their number follows from the file's size (see
// import_budget_for_file).
inline constexpr long long IMPORT_ENTITY_BUDGET = 1000000;

// The exports of the DXF plug-in (libpavlo.so), looked up by name.  Paths
// and names are `const char*` Big5 bytes, or `const char16_t*` when option
// bit 8 is set; the message comes back the same way.
extern "C" {
using Pavlo_Read_fn = int (*)(const void* path, double* minx, double* miny, double* maxx, double* maxy);
using Pavlo_GetEHead_fn = IMPORT_EHEAD* (*)();
using Pavlo_GetBlockHead_fn = IMPORT_EHEAD* (*)();
using Pavlo_GetBlock_fn = IMPORT_BLOCK* (*)(const void* name);
using Pavlo_GetLayer_fn = IMPORT_LAYER_TABLE* (*)();
using Pavlo_SetFlag_fn = int (*)(int value);
using Pavlo_SetFlagEx_fn = unsigned (*)(unsigned mask, unsigned value);
using Pavlo_Free_fn = int (*)();
using Pavlo_GetLastError_fn = const void* (*)(int flag, int* line);
using Pavlo_GetVersion_fn = unsigned (*)();
}

// Sizes on this platform (LP64); both sides check them.
static_assert(sizeof(IMPORT_STR) == 8);
static_assert(sizeof(IMPORT_EHEAD) == 24);
static_assert(sizeof(IMPORT_NODE) == 40);
static_assert(offsetof(IMPORT_NODE, kind) == 16);
static_assert(offsetof(IMPORT_NODE, layer) == 20);
static_assert(offsetof(IMPORT_NODE, colour) == 24);
static_assert(offsetof(IMPORT_NODE, flags) == 28);
static_assert(offsetof(IMPORT_NODE, width) == 32);
static_assert(sizeof(IMPORT_LINE) == 72);
static_assert(sizeof(IMPORT_ARC) == 88);
static_assert(sizeof(IMPORT_CIRCLE) == 72);
static_assert(sizeof(IMPORT_POINT) == 56);
static_assert(sizeof(IMPORT_BEZIER4) == 104);
static_assert(sizeof(IMPORT_ELLIPSE) == 104);
static_assert(sizeof(IMPORT_PLINE) == 120);
static_assert(sizeof(IMPORT_INSERT) == 112);
static_assert(sizeof(IMPORT_TEXT) == 160);
static_assert(sizeof(IMPORT_MTEXT) == 144);
static_assert(sizeof(IMPORT_BLOCK) == 88);
static_assert(sizeof(IMPORT_LAYER) == 40);
static_assert(offsetof(IMPORT_LAYER, width) == 16);
static_assert(offsetof(IMPORT_LAYER, slot) == 28);
static_assert(sizeof(IMPORT_LAYER_ARRAY) == 24);
static_assert(sizeof(IMPORT_LAYER_TABLE) == 40);
