/*
 * Converts between character codes and grid cells, and works out the rows, scrolling, hits and
 * control steps of a glyph gallery from plain numbers. The functions keep no state.
 * sym_grid_layout comes first, since the hit test and the scroll step read its columns and rows. A
 * hit counts from the first shown cell, so sym_grid_first_code must be added to get a code; a
 * scroll step returns the new first row and leaves the layout unchanged.
 */
#include "text/symgrid.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kBig5Row = 157;
constexpr int kGbRow = 94;
constexpr int kMagMin = 48;
}  // namespace

SymCodeRange sym_code_range(int kind) {
    switch (kind) {
    case SYM_KIND_SYMBOL: return {1, 255};
    case SYM_KIND_ENGLISH: return {32, 127};
    case SYM_KIND_BIG5: return {0, sym_code_to_cell(SYM_KIND_BIG5, 0xFEFE)};
    case SYM_KIND_GB: return {0, sym_code_to_cell(SYM_KIND_GB, 0xFEFE)};
    default: return {0, 254};
    }
}

int sym_last_code(int kind, int all_codes, int symbol_count) {
    const SymCodeRange r = sym_code_range(kind);
    if (kind == SYM_KIND_BIG5 || kind == SYM_KIND_GB) return r.high;
    if (kind == SYM_KIND_SYMBOL && !all_codes) return symbol_count;
    return r.high + 1;
}

unsigned sym_cell_to_code(int kind, int cell) {
    if (kind == SYM_KIND_BIG5) {
        const int t = cell % kBig5Row;
        // The offset grows by 34 at t 63 to skip trail bytes 0x7F-0xA0: cell 220 is row 1, t 63,
        // hence 0xA2A1.
        return static_cast<unsigned>(((0xA1 + cell / kBig5Row) << 8) | (t <= 62 ? t + 64 : t + 98));
    }
    if (kind == SYM_KIND_GB) return static_cast<unsigned>(0xA1A1 + 256 * (cell / kGbRow) + cell % kGbRow);
    return static_cast<unsigned>(cell);
}

int sym_code_to_cell(int kind, unsigned code) {
    if (kind != SYM_KIND_BIG5 && kind != SYM_KIND_GB) return static_cast<int>(code);
    // Lead bytes below 0xA1 count as row 0, so no cell is negative.
    const int d = code > 0xA0FF ? static_cast<int>(code >> 8) - 0xA1 : 0;
    const int c = static_cast<int>(code & 0xFF);
    if (kind == SYM_KIND_BIG5) {
        const int row = kBig5Row * d;
        if (c < 64) return row;
        if (c <= 126) return row + c - 64;
        if (c <= 160) return row + 63;
        if (c <= 254) return row + c - 98;
        return row + 156;
    }
    const int row = kGbRow * d;
    if (c <= 160) return row;
    if (c <= 254) return row + c - 161;
    return row + 93;
}

SymGridLayout sym_grid_layout(int grid_w, int grid_h, int cell_w, int cell_h, int code, int range_low, int last_code) {
    SymGridLayout g;
    // The defaults returned here have 0 columns, so sym_grid_hit finds no cell in them.
    if (grid_w <= 0 || grid_h <= 0 || cell_w <= 0 || cell_h <= 0) return g;
    g.columns = std::max(1, grid_w / cell_w);
    g.visible_rows = std::max(1, grid_h / cell_h);
    if (last_code <= 0 || last_code < range_low) return g;
    g.total_rows = (last_code - range_low) / g.columns + 1;
    // With 10 columns, 7 visible rows and codes 1-255, code 150 lies in row 14, so the first row
    // is 14 - 3 = 11, within 0..19.
    g.first_row = (code - range_low) / g.columns - (g.visible_rows - 1) / 2;
    if (g.total_rows > g.visible_rows) {
        g.scroll_max = g.total_rows - g.visible_rows;
        g.first_row = std::clamp(g.first_row, 0, g.scroll_max);
        g.scrollable = true;
    } else {
        g.first_row = 0;
    }
    return g;
}

int sym_grid_hit(const SymGridLayout& g, int grid_w, int grid_h, int cell_w, int cell_h, int x, int y, int range_low,
                 int last_code) {
    if (x < 0 || y < 0 || x >= grid_w || y >= grid_h || cell_w <= 0 || cell_h <= 0) return -1;
    const int col = x / cell_w, row = y / cell_h;
    // Rejects the strip right of or below the last whole cell.
    if (col >= g.columns || row >= g.visible_rows) return -1;
    const int cell = col + g.columns * row;
    if (sym_grid_first_code(g, range_low) + cell > last_code) return -1;
    return cell;
}

int sym_grid_scroll(const SymGridLayout& g, int action) {
    // A page keeps one old row in view, but moves at least one row.
    const int page = g.visible_rows > 1 ? g.visible_rows - 1 : g.visible_rows;
    int row = g.first_row;
    switch (action) {
    case -1: --row; break;
    case 1: ++row; break;
    case -2: row -= page; break;
    case 2: row += page; break;
    default: break;
    }
    return std::clamp(row, 0, std::max(0, g.total_rows - g.visible_rows));
}

int sym_mag_size(int profile_value) { return std::max(profile_value, kMagMin); }

int sym_slider_pos(int mag, int cell_w, int grid_w) {
    // Also keeps the division below from dividing by zero.
    if (grid_w <= cell_w) return 0;
    return std::clamp((mag - cell_w) * 100 / (grid_w - cell_w), 0, 100);
}

int sym_slider_size(int pos, int cell_w, int grid_w) {
    return cell_w + std::clamp(pos, 0, 100) * std::max(0, grid_w - cell_w) / 100;
}

double sym_size_spin(double value, int delta) {
    const double a = std::fabs(value);
    const double step = a >= 50 ? 1.0 : a >= 5 ? 0.1 : 0.01;
    // The step follows the value before the click: 50 goes down to 49, then to 48.9.
    const double v = value - step * delta;
    return v <= 0.01 ? 0.01 : v;
}

double sym_angle_spin(double value, int delta) {
    double v = value - delta;
    // One correction is enough for a value within a turn and a small delta: 359.5 up one degree
    // gives 0.5.
    if (v >= 360) v -= 360;
    if (v <= -360) v += 360;
    return v;
}
