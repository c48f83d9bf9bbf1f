// The single-line glyph writer: the selected entities of the drawing are
// chained end to end into polylines, and every polyline, circle and point
// becomes one stroke of a glyph (a start record 103 followed by the records
// of its pieces), appended to the open font file font_fd.  Coordinates and
// records are those of the outline writer (text/fontwrite.h).
#pragma once

#include <cstdint>

#include "core/entity.h"

class ByteWriter;

// Builds the strokes of the selected entities of src into out: a copy of
// each circle and point, and the chains of lines, arcs, curves and
// polylines that meet end to end (within 1e-6), each as one new polyline.
// src's entities keep their places and geometry; their pick marks are
// cleared at the end.  Returns the number of entities appended to out.
int chain_strokes(EHEAD* src, EHEAD* out);
// Grows a chain at its end, then at its start, by the entities of list
// without a pick mark whose ends meet it, marking each one used; stops as
// soon as the chain's ends meet (within 0.1).
void extend_chain(PNODE* chain, EHEAD* list);

// Encodes one polyline as a stroke (nothing for one without segments).
// 1, or GLYPH_OUT_OF_RANGE when a value does not fit the format.
int encode_stroke_pline(ByteWriter& w, const PNODE* p, int* counter, int scrambled);
// Appends the strokes of list (circles, points, polylines; every entity,
// whatever its layer) as one glyph at the end of font_fd, with the profile
// trailer of draw_list for an English glyph.  The number of strokes
// written; 0 when the list holds no stroke (nothing written); a GLYPH_
// result when nothing was written.
int encode_strokes(EHEAD* list, int scrambled, int kind, unsigned code, uint32_t* offset = nullptr);
// Chains the selected entities of draw_list and appends them as one glyph.
// The number of strokes; 0 when there is none (error 2041 shown, nothing
// written); a GLYPH_ result when the write failed or a value did not fit.
int write_drawing_strokes(int scrambled, int kind, unsigned code, uint32_t* offset = nullptr);
