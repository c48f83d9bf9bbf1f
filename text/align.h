// Aligning picked lines of text to a point (33009): horizontal lines to the
// left, the middle or the right at the x of a clicked point, or fitted
// between two x positions; vertical lines to the top, the middle or the
// bottom at the y of a point, or fitted between two y positions.  Picking a
// character selects its line; all lines of one run share one direction.
//
// A horizontal line's alignment is written into the alignment bits of its
// characters (CHAR_ALIGN_MASK: 0 left, 1 middle, 2 right, 3 fitted); vertical
// alignment writes nothing.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "text/textstring.h"

class Dc;

// The direction of the lines picked in the current selection (0 none yet,
// 1 horizontal, 2 vertical); 0 at each start of the align and the spacing
// commands, which share it.
extern int align_dir;
// The alignment of horizontal lines (keys "LMRF") and of vertical lines
// (keys "TMBF"), 0-3; kept while the program runs.
extern int align_mode_h;
extern int align_mode_v;

// The alignment bits of a character.
inline void set_char_align(ENODE* e, int mode) {
    e->flags = (e->flags & ~static_cast<uint32_t>(CHAR_ALIGN_MASK)) |
               ((static_cast<uint32_t>(mode) << CHAR_ALIGN_SHIFT) & CHAR_ALIGN_MASK);
}
inline int char_align(const ENODE* e) { return static_cast<int>((e->flags & CHAR_ALIGN_MASK) >> CHAR_ALIGN_SHIFT); }

// The union of the boxes of the selected characters of one id anywhere in
// the list, their number, and the first and last of them in list order.
// With none the box stays (1e30, 1e30)-(-1e30, -1e30) and *count is 0.
struct StringBox {
    double min_x = 1e30, min_y = 1e30, max_x = -1e30, max_y = -1e30;
    int count = 0;
    INSERT* first = nullptr;
    INSERT* last = nullptr;
};
StringBox string_box(EHEAD* list, uint32_t id);

// Moves every selected character of the id by (dx, dy), clears its
// selection and draws it normally while measuring its box.
int translate_string_selected(EHEAD* list, uint32_t id, double dx, double dy, Dc* dc);

// Each selected line (by the box of its id) moved so that its left (mode
// 0), middle (1) or right (2) comes to x; its characters take the mode as
// their alignment bits.
void align_lines_x(EHEAD* list, double x, int mode, Dc* dc);
// The same in y: top (0), middle (1), bottom (2); no alignment bits.
void align_lines_y(EHEAD* list, double y, int mode, Dc* dc);
// Each selected line laid out again and fitted between x0 and x1 (in any
// order): a narrower line keeps its glyphs and opens even gaps, a wider one
// is compressed in x; its characters are marked fitted.
void fit_lines_x(EHEAD* list, double x0, double x1, Dc* dc);
// The same for columns between y0 and y1, the top at the larger one.
void fit_lines_y(EHEAD* list, double y0, double y1, Dc* dc);

int cmd_shape_spos(int event, Dc* dc);
