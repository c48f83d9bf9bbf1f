/*
 * Lays out a 16 x 16 colour grid, maps points to cells and back, and paints cells and swatches.
 * The grid functions share one PaletteGeom, so hits and painting agree only while both use the
 * same one. Painting goes either through a Dc, as the whole grid does via an off-screen image, or
 * straight through a QPainter; both read color_palette.
 */
#include "widgets/palette.h"

#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include "core/entity.h"
#include "platform/qt/dc.h"
#include "platform/qt/qtbase.h"
#include "view/attrs.h"

// --- the palette grid -------------------------------------------------------------

PaletteGeom palette_geom(int area_left, int area_top, int area_right, int area_bottom) {
    PaletteGeom g;
    g.left = area_left + 4;
    g.top = area_top + 14;
    // Margins are 4 pixels left, right and bottom and 14 on top. Division drops the remainder: a
    // width of 200 gives (200 - 8) / 16 = 12, and one under 24 gives no usable cells.
    g.cell_w = (area_right - area_left - 8) / 16;
    g.cell_h = (area_bottom - area_top - 18) / 16;
    return g;
}

int palette_cell_at(const PaletteGeom& g, int x, int y) {
    if (g.cell_w <= 0 || g.cell_h <= 0) return -1;
    // Must precede the division, which truncates towards zero and would put a point just left of
    // the grid in column 0.
    if (x < g.left || y < g.top || x >= g.left + 16 * g.cell_w || y >= g.top + 16 * g.cell_h) return -1;
    const int n = (x - g.left) / g.cell_w + 16 * ((y - g.top) / g.cell_h);
    return (n >= 0 && n < PALETTE_PICKABLE) ? n : -1;
}

RECT palette_cell_rect(const PaletteGeom& g, int n) {
    const int l = g.left + (n % 16) * g.cell_w;
    const int t = g.top + (n / 16) * g.cell_h;
    // The gap pixel is left out here, yet palette_cell_at still counts it as part of cell n.
    return RECT{l, t, l + g.cell_w - 1, t + g.cell_h - 1};
}

COLORREF window_bg_color() {
    if (!qApp) return rgb_color(255, 255, 255);
    return colorref_of(QApplication::palette().color(QPalette::Base));
}

int draw_color_swatch(int left, int top, int right, int bottom, int colour, int marked, Dc* dc, COLORREF bg) {
    if (!dc || dc->isNull()) return 0;
    if (marked) {
        const COLORREF frames[3] = {bg, color_palette[4], bg};
        for (COLORREF f : frames) {
            if (right > left && bottom > top) dc->frameRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), f);
            ++left, ++top, --right, --bottom;
        }
        // With the three frames this insets the fill by 4 pixels a side, so a marked swatch 11
        // wide keeps 3 pixels of colour.
        ++left, ++top, --right, --bottom;
    }
    if (right <= left || bottom <= top) return 1;
    const COLORREF c = color_palette[colour & 0xFF];
    const PenSpec old_pen = dc->setPen(PenSpec::cosmetic(PS_SOLID, c));
    const BrushSpec old_brush = dc->setBrush(BrushSpec::solid(c));
    dc->rectangle(left, top, right, bottom);
    dc->setPen(old_pen);
    dc->setBrush(old_brush);
    return 1;
}

int draw_color_swatch(int left, int top, int right, int bottom, int colour, int marked, Dc* dc) {
    return draw_color_swatch(left, top, right, bottom, colour, marked, dc, window_bg_color());
}

// --- widgets of the dialog ------------------------------------------------------------

void paint_palette_cells(QWidget* w, const PaletteGeom& g, int chosen) {
    QImage img(w->size(), QImage::Format_RGB32);
    img.fill(to_qcolor(window_bg_color()));
    {
        Dc dc(&img);
        const int bg_gray = qGray(to_qcolor(window_bg_color()).rgb());
        for (int n = 0; n < PALETTE_PICKABLE; ++n) {
            const RECT r = palette_cell_rect(g, n);
            draw_color_swatch(r.left, r.top, r.right, r.bottom, n, n == chosen, &dc);
            // A cell as light as the background (white, light greys) would
            // vanish: it gets a grey outline.
            if (n != chosen && std::abs(qGray(palette_qcolor(n).rgb()) - bg_gray) < 48 && r.right - r.left > 2 &&
                r.bottom - r.top > 2)
                dc.frameRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), rgb_color(128, 128, 128));
        }
    }
    QPainter(w).drawImage(0, 0, img);
}

QColor palette_qcolor(int n) { return to_qcolor(color_palette[n & 0xFF]); }

void paint_color_cell(QPainter& p, int l, int t, int r, int b, QColor colour, bool marked, QColor bg) {
    p.save();
    p.setBrush(Qt::NoBrush);
    if (marked) {
        const QColor frames[3] = {bg, palette_qcolor(4), bg};
        for (const QColor& c : frames) {
            if (r - l < 1 || b - t < 1) break;
            p.setPen(QPen(c, 1));
            // A 1-pixel pen makes drawRect cover one pixel more than the given size, hence the
            // extra - 1.
            p.drawRect(l, t, r - l - 1, b - t - 1);
            ++l, ++t, --r, --b;
        }
        ++l, ++t, --r, --b;
    }
    if (r > l && b > t) p.fillRect(QRect(l, t, r - l, b - t), colour);
    p.restore();
}
