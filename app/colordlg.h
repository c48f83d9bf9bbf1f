// The colour dialog (template 134, "選取使用顏色"): the operator picks a colour
// number from a 16-column grid of the 254 pickable palette colours, types
// it, or chooses "by layer" (255).  draw_color_swatch paints a palette cell
// or a colour swatch for every dialog that shows the palette grid.
//
// Controls by their ids as object names: 1006 the label, 1077 the number
// edit, 1007 the swatch of the chosen colour, 1078 the "by layer" button,
// 1079 the palette area, 1 OK, 2 Cancel.
#pragma once

#include <QDialog>
#include <string>

#include "platform/devtypes.h"

class Dc;
class QLineEdit;
class QPushButton;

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

// The colour chosen by the number edit's text: 255 for an empty text, else
// the leading number (0 when there is none) when it lies in 0..253, else
// the previous colour.
int color_from_number_text(const std::string& text, int previous);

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

// --- the dialog ------------------------------------------------------------------
class CColorDlg : public QDialog {
    Q_OBJECT
public:
    CColorDlg(int colour, QWidget* parent = nullptr);

    // Set by the caller before the dialog opens: 1 removes the "by layer"
    // choice.
    int hide_by_layer = 0;

    // The colour chosen so far; after OK the result (255 = by layer).
    int Chosen() const { return chosen_; }
    const std::string& NumberText() const { return number_text_; }
    // The palette grid in the coordinates of the palette area widget.
    PaletteGeom Geom() const;

    // Opening: applies hide_by_layer, lays out the grid and shows the chosen
    // colour.  Runs once, when the dialog is first shown.
    void InitDialog();
    // Choosing colour n (0..255): the grid and the swatch follow.
    void ChooseColor(int n);
    // A press at a point of the palette area.
    void ClickAt(int x, int y);
    // The "by layer" button.
    void OnByLayer();

    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OnNumberChanged(const QString& text);

    int chosen_;
    std::string number_text_;
    bool inited_ = false;
    QLineEdit* edit_ = nullptr;
    QPushButton* by_layer_ = nullptr;
    QWidget* swatch_ = nullptr;
    QWidget* area_ = nullptr;
};

// Runs the dialog on cur_color: the chosen colour (0..253 or 255), or -1
// when cancelled.
int choose_color(QWidget* parent = nullptr);
// Runs the dialog without "by layer" on a layer's colour: 0..253, or -1.
int choose_layer_color(int initial, QWidget* parent = nullptr);
