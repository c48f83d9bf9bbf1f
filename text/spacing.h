// The spacing command (33005): the spacing of picked lines of text changes
// by dragging one of the nine grips of their box (commands/scale.h).  By
// ratio (S) the base points of the selected entities are scaled so that
// the outer characters' boxes reach the new box while the glyphs keep their
// size; with equal line spacing (R) whole lines (or columns) are spread
// evenly across the new box, ordered by their height (or left to right).
// Lines are picked as in the align command (text/align.h).
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

// 0 by ratio (key S), 1 equal line spacing (key R); kept while the program
// runs.
extern int spacing_mode;

// Copies of the selected instances with the smallest box min x, the
// largest box max x, the smallest box min y and the largest box max y (the
// first found wins ties).  0 when none is selected.
struct ExtremeChars {
    INSERT left{}, right{}, low{}, high{};
};
int extreme_chars(EHEAD* list, ExtremeChars* out);

// The transform of the ratio mode that takes the selection box (x0, y0)-
// (x1, y1) to the new box (nx0, ny0)-(nx1, ny1) for grip `grip`: the base
// points between the outer characters scale so that the outer glyph boxes
// reach the new box edges.
XFORM spacing_ratio_xform(EHEAD* list, int grip, DPT mn, DPT mx, DPT nmn, DPT nmx);

// Pick-mark bit 2 on the selected unmarked characters of the id.
int mark_string(EHEAD* list, uint32_t id);

// Equal line spacing: the selected strings, ordered by base y (columns,
// direction 2: by base x), spread from the new box's bottom (left) edge to
// its top (right) with equal gaps, each line as high (wide) as its first
// character.  At most 512 strings move.
void equal_line_spacing(EHEAD* list, int dir, DPT nmn, DPT nmx, Dc* dc);

int cmd_shape_spacing(int event, Dc* dc);
