// Multi-piece layout: one job repeated on several pieces of material laid
// out on the machine table (multi-plate), or one piece larger than the
// table machined as overlapping tiles one after the other (long plate).
//
// The record is handed to the post plug-ins by address, and they read its
// lists, so it is a plain record of fixed-width fields whose arrays are
// plain C arrays (element pointer, count, capacity, grow step) allocated
// with malloc; both sides include this header.  Lengths are millimetres.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One placement of the job.
struct PLATE_REC {
    uint8_t rotated;   // 1: turned by -90 degrees about (first_x, first_y) before the move
    uint8_t selected;  // 1: output this plate
    uint8_t edges;     // long plate: 1 first, 4 last in the tile direction; 2 first, 8 last column
    uint8_t reserved[5];
    double dx, dy;     // translation after the rotation
    double x1, y1;     // the plate's window, smaller corner
    double x2, y2;     // larger corner
};

// One boundary line cut around the pieces.
struct PLATE_LINE {
    double x1, y1, x2, y2;
};

// A growable array: when full it grows by step elements, or, with step 0,
// by an eighth of its count (at least 4, at most 1024).  New elements are
// zero.
struct PLATE_REC_ARRAY {
    PLATE_REC* data;
    int32_t count;
    int32_t capacity;
    int32_t step;
    int32_t reserved;
};
struct PLATE_LINE_ARRAY {
    PLATE_LINE* data;
    int32_t count;
    int32_t capacity;
    int32_t step;
    int32_t reserved;
};

struct PlateLayout {
    int32_t kind = 1;  // long plate: 3 for one row of two or more tiles, else 1
    int32_t cols = 0;  // long plate: tile columns and rows
    int32_t rows = 0;
    int32_t reserved0 = 0;
    double first_x = 0, first_y = 0;    // lower-left corner of the reference piece; pivot of rotations
    double first_x2 = 0, first_y2 = 0;  // its opposite corner
    double area_x1 = 0, area_y1 = 0, area_x2 = 0, area_y2 = 0;  // the area that was filled
    PLATE_LINE_ARRAY lines = {};
    PLATE_REC_ARRAY plates = {};
    double y_sign = 1.0;
    double tile_table_w = 0, tile_table_h = 0;  // long plate: the table size used
    int32_t copies = 0;  // multi-plate: pieces asked for, 0 as many as fit
    int32_t reserved1 = 0;
    double area_w = 0, area_h = 0;  // multi-plate: size of the area to fill
    double area_x = 0, area_y = 0;  // and its corner
    int32_t multi_selected = 0;     // multi-plate dialog: 0 all plates, 1 selected ones
    int32_t bound_lines_cfg = 0;    // multi-plate: cut the boundary lines
    int32_t long_prompt = 0;        // long plate: prompt between tiles
    int32_t long_selected = 0;      // long-plate dialog: 0 all plates, 1 selected ones
    double overlap = 0;             // long plate: overlap of neighbouring tiles
    int32_t orientation = 0;
    int32_t bound_lines = 0;        // multi-plate: add the boundary lines
    double piece_w = 0, piece_h = 0;    // one piece of material
    double table_w = 0, table_h = 0;    // the machine table
    double origin_x = 0, origin_y = 0;  // where the first piece lies

    PlateLayout() = default;
    ~PlateLayout();
    PlateLayout(const PlateLayout&) = delete;
    PlateLayout& operator=(const PlateLayout&) = delete;

    // Multi-plate fill of the area with corner (x0, y0) and size w x h
    // (clipped to the table): a grid of pieces, then pieces turned by 90
    // degrees in the strip right of it.  n <= 0 asks how many fit and
    // changes nothing.  The number of pieces placed (or that fit); -1 when
    // not one fits across or down, or a size is not positive.  At most
    // 32767 pieces are placed.
    int FillMulti(int n, double x0, double y0, double w, double h);
    // FillMulti with copies, (area_x, area_y) and (area_w, area_h).
    int FillStored();
    // Long-plate tiling.  count_only 1: the number of tiles, nothing
    // changes; else the tiles are laid out and their number returned.  -1
    // when a size is not positive or the overlap is negative or not below
    // the table's width or height.
    int FillLong(int count_only);
    // Appends a boundary line; false when out of memory.
    bool AddLine(double x1, double y1, double x2, double y2);
    // Empties both lists and frees their memory.
    void ClearLists();
    // Back to the initial values, lists freed.
    void Reset();
};

static_assert(sizeof(PLATE_REC) == 56);
static_assert(sizeof(PLATE_LINE) == 32);
static_assert(std::is_standard_layout_v<PlateLayout>);
static_assert(offsetof(PlateLayout, first_x) == 16);
static_assert(offsetof(PlateLayout, area_x1) == 48);
static_assert(offsetof(PlateLayout, lines) == 80);
static_assert(offsetof(PlateLayout, plates) == 104);
static_assert(offsetof(PlateLayout, y_sign) == 128);
static_assert(offsetof(PlateLayout, copies) == 152);
static_assert(offsetof(PlateLayout, area_w) == 160);
static_assert(offsetof(PlateLayout, multi_selected) == 192);
static_assert(offsetof(PlateLayout, overlap) == 208);
static_assert(offsetof(PlateLayout, piece_w) == 224);
static_assert(offsetof(PlateLayout, origin_y) == 264);
static_assert(sizeof(PlateLayout) == 272);

// The layout of the program.
extern PlateLayout plate_layout;
