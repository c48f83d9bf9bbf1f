/*
 * Checks the colour picker in two layers: first the plain functions that map points to cells,
 * number text to colours and a swatch to pixels, then the dialog built on the same geometry. The
 * grid counts 16 cells to a row; numbers 0 to 253 can be picked, and 255 stands for "by layer". In
 * the dialog a click writes the number field and typed text changes the choice, so the tests drive
 * one side and read the other. Child widgets are found by their numeric object names, which must
 * stay as they are.
 */
#include "app/colordlg.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QMouseEvent>

#include "core/entity.h"
#include "platform/qt/dc.h"
#include "view/attrs.h"

namespace {

// Sends the press straight to the widget and returns once it is handled, so the caller can check
// the result on its next line. No release follows: the choice has to be made on the press itself.
void press(QWidget* w, QPoint p) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(ColorGrid, CellUnderAPoint) {
    // A 300 x 210 area: grid from (4, 14), cells 18 x 12.
    const PaletteGeom g = palette_geom(0, 0, 300, 210);
    EXPECT_EQ(g.left, 4);
    EXPECT_EQ(g.top, 14);
    EXPECT_EQ(g.cell_w, 18);
    EXPECT_EQ(g.cell_h, 12);
    struct Case {
        int x, y, n;
    };
    // The number is row * 16 + column: column 13 of row 15 gives 15 * 16 + 13 = 253. Cells 254 and
    // 255 lie inside the grid yet give -1, the same answer as a point outside it.
    const Case cases[] = {
        {4, 14, 0},                        // first pixel of cell 0
        {21, 25, 0},                       // last pixel of cell 0
        {22, 14, 1},
        {4 + 15 * 18, 14, 15},             // end of the first row
        {4, 14 + 12, 16},                  // next row
        {4 + 13 * 18, 14 + 15 * 12, 253},  // last pickable cell
        {4 + 14 * 18, 14 + 15 * 12, -1},   // cell 254 is not offered
        {4 + 15 * 18 + 5, 14 + 15 * 12, -1},
        {3, 20, -1},                       // left of the grid
        {10, 13, -1},                      // above it
        {4 + 16 * 18, 20, -1},             // right of it
        {10, 14 + 16 * 12, -1},            // below it
    };
    for (const auto& c : cases) EXPECT_EQ(palette_cell_at(g, c.x, c.y), c.n) << c.x << "," << c.y;
    // Cell 17 is column 1, row 1, so it starts at 4 + 18 = 22 and 14 + 12 = 26. Right and bottom
    // are the last pixels inside the cell (22 + 17 = 39), not one past them.
    const RECT r = palette_cell_rect(g, 17);
    EXPECT_EQ(r.left, 22);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.right, 39);
    EXPECT_EQ(r.bottom, 37);
}

TEST(ColorGrid, NumberTextChoosesAColour) {
    struct Case {
        const char* text;
        int prev;
        int chosen;
    };
    // Leading digits count and text without any reads as 0, but empty text means 255. A number
    // outside 0 to 253 keeps the previous colour, so a typed "254" does not reach the unoffered
    // cells.
    const Case cases[] = {
        {"12", 5, 12}, {"0", 5, 0}, {"253", 5, 253}, {"254", 5, 5}, {"300", 5, 5},
        {"abc", 5, 0}, {"", 5, 255}, {"7x", 5, 7},   {"-1", 9, 9},
    };
    for (const auto& c : cases) EXPECT_EQ(color_from_number_text(c.text, c.prev), c.chosen) << c.text;
}

TEST(ColorSwatch, MarkedSwatchHasThreeFramesAndAGap) {
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::gray);
    const COLORREF bg = rgb_color(255, 255, 255);
    {
        // The inner scope ends the Dc before the image is read or filled again.
        Dc dc(&img);
        EXPECT_EQ(draw_color_swatch(0, 0, 20, 20, 12, 1, &dc, bg), 1);
    }
    EXPECT_EQ(colorref_of(img.pixelColor(0, 0)), bg);
    EXPECT_EQ(colorref_of(img.pixelColor(1, 10)), color_palette[4]);
    EXPECT_EQ(colorref_of(img.pixelColor(2, 10)), bg);
    EXPECT_EQ(img.pixelColor(3, 10), QColor(Qt::gray));  // the pixel left out
    // On a 20 pixel side the frames take pixels 0 to 2, pixel 3 is left untouched, and the colour
    // fills 4 to 15. The far side mirrors this, with the gap at 16 and the outer frame at 19.
    EXPECT_EQ(colorref_of(img.pixelColor(4, 4)), color_palette[12]);
    EXPECT_EQ(colorref_of(img.pixelColor(15, 15)), color_palette[12]);
    EXPECT_EQ(img.pixelColor(16, 16), QColor(Qt::gray));
    EXPECT_EQ(colorref_of(img.pixelColor(19, 19)), bg);

    // Unmarked: the whole rectangle in the colour, right and bottom excluded.
    img.fill(Qt::gray);
    {
        Dc dc(&img);
        draw_color_swatch(2, 2, 10, 8, 40, 0, &dc, bg);
    }
    EXPECT_EQ(colorref_of(img.pixelColor(2, 2)), color_palette[40]);
    EXPECT_EQ(colorref_of(img.pixelColor(9, 7)), color_palette[40]);
    EXPECT_EQ(img.pixelColor(10, 7), QColor(Qt::gray));
    // Without a Dc nothing is drawn and the result is 0 instead of 1.
    EXPECT_EQ(draw_color_swatch(0, 0, 5, 5, 1, 0, nullptr, bg), 0);
}

TEST(ColorDialog, ClickAndEditTable) {
    CColorDlg dlg(7);
    dlg.show();
    auto* edit = dlg.findChild<QLineEdit*>("1077");
    QWidget* area = dlg.findChild<QWidget*>("1079");
    ASSERT_TRUE(edit && area);
    EXPECT_EQ(dlg.Chosen(), 7);
    EXPECT_EQ(edit->text(), QString("7"));

    // A click on cell 20 (column 4, row 1) chooses it and writes its number.
    const PaletteGeom g = dlg.Geom();
    press(area, QPoint(g.left + 4 * g.cell_w + 2, g.top + g.cell_h + 2));
    EXPECT_EQ(dlg.Chosen(), 20);
    EXPECT_EQ(edit->text(), QString("20"));
    // Clicks beside the grid and on the unoffered cells choose nothing.
    press(area, QPoint(g.left + 15 * g.cell_w + 1, g.top + 15 * g.cell_h + 1));
    press(area, QPoint(1, 1));
    EXPECT_EQ(dlg.Chosen(), 20);

    struct Case {
        const char* text;
        int chosen;
    };
    // The order matters, since each row starts from the choice the row before left: "300" is
    // refused and keeps the clicked 20. Ending on 253 makes the 255 expected from the button below
    // a real change.
    const Case cases[] = {{"300", 20}, {"45", 45}, {"abc", 0}, {"", 255}, {"253", 253}};
    for (const auto& c : cases) {
        edit->setText(c.text);
        EXPECT_EQ(dlg.Chosen(), c.chosen) << c.text;
    }
    // The "by layer" button empties the number.
    dlg.findChild<QPushButton*>("1078")->click();
    EXPECT_EQ(dlg.Chosen(), 255);
    EXPECT_EQ(edit->text(), QString());
    dlg.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Chosen(), 255);
}

TEST(ColorDialog, HiddenByLayerMovesTheGridUp) {
    CColorDlg plain(3);
    plain.show();
    const QRect button = plain.findChild<QPushButton*>("1078")->geometry();
    const QRect area = plain.findChild<QWidget*>("1079")->geometry();

    CColorDlg dlg(3);
    // Set before show(), because the button is expected to be missing and the grid moved once the
    // dialog is up.
    dlg.hide_by_layer = 1;
    dlg.show();
    EXPECT_EQ(dlg.findChild<QPushButton*>("1078"), nullptr);
    const QRect moved = dlg.findChild<QWidget*>("1079")->geometry();
    EXPECT_EQ(moved.top(), button.top());
    EXPECT_EQ(moved.bottom(), area.bottom());
    // The top edge rises while the bottom stays, so the same 16 rows share more height.
    EXPECT_GT(dlg.Geom().cell_h, plain.Geom().cell_h);
    // Emptying the number still means "by layer".
    dlg.findChild<QLineEdit*>("1077")->setText("");
    EXPECT_EQ(dlg.Chosen(), 255);
}

TEST(ColorDialog, PaletteAreaShowsTheChosenCellMarked) {
    CColorDlg dlg(33);
    dlg.show();
    QWidget* area = dlg.findChild<QWidget*>("1079");
    const QImage img = area->grab().toImage();
    const PaletteGeom g = dlg.Geom();
    const RECT c33 = palette_cell_rect(g, 33);
    // Cell 34 is the right-hand neighbour, in the same row (33 = 2 * 16 + 1).
    const RECT c34 = palette_cell_rect(g, 34);
    // The chosen cell has the colour-4 frame one pixel in; its neighbour is plain.
    EXPECT_EQ(colorref_of(img.pixelColor(c33.left + 1, c33.top + 5)), color_palette[4]);
    EXPECT_EQ(colorref_of(img.pixelColor(c34.left + 1, c34.top + 5)), color_palette[34]);
    // Six pixels in is past the three frames and the gap, so the cell's own colour shows there.
    EXPECT_EQ(colorref_of(img.pixelColor(c33.left + 6, c33.top + 6)), color_palette[33]);
}

}  // namespace
