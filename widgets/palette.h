// The palette grid and colour swatches shared by every dialog that lets the
// operator pick a colour of the 256-colour palette.
#pragma once

#include <QColor>

#include "platform/devtypes.h"

class Dc;
class QPainter;
class QWidget;

// --- the palette grid -----------------------------------------------------------
constexpr int PALETTE_PICKABLE = 254;  // colours 0..253
constexpr int COLOR_BY_LAYER = 255;

// Geometry of the grid inside a palette area (area in any coordinates,
// right and bottom excluded): 16 x 16 cells from (left, top).
struct PaletteGeom {
    int left = 0;
    int top = 0;
    int cell_w = 0;
    int cell_h = 0;
};
PaletteGeom palette_geom(int area_left, int area_top, int area_right, int area_bottom);
// The colour of the cell under a point, or -1 outside the grid and for the
// places of the unpickable cells 254 and 255.
int palette_cell_at(const PaletteGeom& g, int x, int y);
// The rectangle of cell n (right and bottom excluded; a one-pixel gap
// separates neighbours).
RECT palette_cell_rect(const PaletteGeom& g, int n);

// Paints a palette cell or a swatch in colour (right and bottom excluded):
// when marked, three one-pixel frames from the outside in (the window
// background bg, palette colour 4, bg) and one more pixel in; then the rest
// with a solid pen and brush of the colour.  Returns 0 on a null device
// context.
int draw_color_swatch(int left, int top, int right, int bottom, int colour, int marked, Dc* dc);
int draw_color_swatch(int left, int top, int right, int bottom, int colour, int marked, Dc* dc, COLORREF bg);
// The window background (the system window colour).
COLORREF window_bg_color();
// Paints the 254 palette cells of the grid onto the widget (from its paint
// event), the chosen colour marked.
void paint_palette_cells(QWidget* w, const PaletteGeom& g, int chosen);

// The Qt colour of palette entry n (n & 0xFF).
QColor palette_qcolor(int n);
// A palette cell or colour swatch painted with a QPainter, right and bottom
// exclusive.  Marked: three 1-pixel frames (bg, palette colour 4, bg)
// around a rectangle one pixel smaller still; the rest is filled with the
// colour.
void paint_color_cell(QPainter& p, int l, int t, int r, int b, QColor colour, bool marked, QColor bg);
