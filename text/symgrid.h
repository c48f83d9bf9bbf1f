// The arithmetic of the glyph gallery dialogs, without a window: the code
// kinds a gallery shows, cells and codes of the double-byte kinds, the
// scrolling of the thumbnail grid and its hit test, the magnifier size and
// the steps of the size and angle arrows of the symbol insertion settings.
#pragma once

// What the grid's cells are.
enum SymCodeKind : int {
    SYM_KIND_SYMBOL = 0,   // symbols 1-255, the number
    SYM_KIND_ENGLISH = 1,  // English characters 32-127, the number
    SYM_KIND_BIG5 = 2,     // Big5 cells from 0xA140 to 0xFEFE, 157 a lead byte
    SYM_KIND_GB = 3,       // GB2312-style cells from 0xA1A1 to 0xFEFE, 94 a lead byte
};

struct SymCodeRange {
    int low, high;
};
// Kinds 0-3 as above; any other kind 0-254.
SymCodeRange sym_code_range(int kind);
// The highest code of a grid: for symbols listing only the font's symbols,
// the symbol count; else the end of the range (one past the range for the
// single-byte kinds, whose last code the range leaves out).
int sym_last_code(int kind, int all_codes, int symbol_count);

// Cell index and two-byte code (kinds 2 and 3); other kinds keep the value.
// A Big5 row of 157 cells runs 0x40-0x7E then 0xA1-0xFE; a GB row of 94
// runs 0xA1-0xFE.  Codes outside a row's trail bytes take the nearest cell.
unsigned sym_cell_to_code(int kind, int cell);
int sym_code_to_cell(int kind, unsigned code);

// Scrolling of the grid: the current code's row in the middle when the
// rows do not all fit.
struct SymGridLayout {
    int columns = 0, visible_rows = 1, total_rows = 0, first_row = 0;
    int scroll_max = 0;       // the scroll bar's range 0..scroll_max
    bool scrollable = false;  // false: the bar is disabled
};
SymGridLayout sym_grid_layout(int grid_w, int grid_h, int cell_w, int cell_h, int code, int range_low, int last_code);
// First code shown in the grid.
inline int sym_grid_first_code(const SymGridLayout& g, int range_low) { return range_low + g.columns * g.first_row; }
// The cell (counted from the first shown) under the grid point x, y; -1
// outside the cells or beyond last_code.
int sym_grid_hit(const SymGridLayout& g, int grid_w, int grid_h, int cell_w, int cell_h, int x, int y, int range_low,
                 int last_code);
// Scroll actions: +1/-1 a line, +2/-2 a page; first_row stays within
// 0..total_rows - visible_rows.
int sym_grid_scroll(const SymGridLayout& g, int action);

// The magnifier: the profile's size, never below one cell; the slider
// position 0-100 of a size and the size of a position.
int sym_mag_size(int profile_value);
int sym_slider_pos(int mag, int cell_w, int grid_w);
int sym_slider_size(int pos, int cell_w, int grid_w);

// One click of the height or width arrows (delta the spin's delta: -1 up):
// steps of 1 from 50, 0.1 from 5, else 0.01; never below 0.01.
double sym_size_spin(double value, int delta);
// One click of the slant or rotation arrows: a degree, kept within a turn.
double sym_angle_spin(double value, int delta);

// Ranges the insertion settings accept.
constexpr double kSymSizeMin = 0.001, kSymSizeMax = 9999999;
constexpr double kSymSlantMin = -89.9, kSymSlantMax = 89;
