// Glyph previews of the font dialogs: one glyph of a catalogue entry drawn
// scaled into a box of a window's device context through the view mapping,
// which is set for the box only while drawing.  Each returns the code it
// drew, so the dialog can show it.
#pragma once

#include <string>

#include "platform/devtypes.h"

class Dc;
class FontCatalog;

// The view mapping saved while a preview maps a world box onto its box.
struct SavedView {
    double left, bottom, right, top;
    double mm_x, mm_y;
    int dev_w, dev_h;
    int org_x, top_y, right_x, org_y;
    double aperture, marker;  // the pick aperture and marker size follow the scale
};
// Maps the world box (x0, y0)-(x1, y1), grown by margin percent of its size
// on each side, onto the device rectangle; end_preview_view restores.
void begin_preview_view(const RECT& r, double x0, double y0, double x1, double y1, SavedView* saved,
                        double margin_percent = 0.0);
void end_preview_view(const SavedView& saved);

// A Chinese glyph of the entry (code -1: the default 0xA672, in GB2312 in
// GB mode; 0 clears the box and returns 0).  Unless exact, a missing glyph
// gives way to the default code, then to the first glyph from 0xA440
// (0xA1A1 in GB mode).
int preview_ch_glyph(Dc* dc, FontCatalog* cat, int index, const RECT& r, int code, int exact);
// An English glyph (0 clears the box and returns 0); unless exact, a
// missing glyph or a code of 32 or below gives way to 'A' and the codes
// after it.
int preview_en_glyph(Dc* dc, FontCatalog* cat, int index, const RECT& r, int code, int exact);
// A symbol of the entry: the first symbol from the start number (1..256,
// wrapping after 256; 0 or below means 1) drawn in the preview box of its
// stored box.  Returns the number drawn; exact mode draws only the start
// (0 when it has none); with no symbol at all the box is cleared and 1
// returned; a file that cannot be opened clears the box and returns the
// start.
int draw_symbol_preview(Dc* dc, FontCatalog* cat, int index, const RECT& r, int start, int exact);
// A TrueType glyph of a catalogue type (0 Chinese, 1 English, 2 symbol):
// the code when drawn, else the drawing result, 0 when it has no contours.
int ttf_glyph_preview(Dc* dc, const RECT& r, int cat_type, const std::string& path, unsigned code, int face_index,
                      int dir_offset);
