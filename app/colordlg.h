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
#include "widgets/palette.h"

class Dc;
class QLineEdit;
class QPushButton;

// The colour chosen by the number edit's text: 255 for an empty text, else
// the leading number (0 when there is none) when it lies in 0..253, else
// the previous colour.
int color_from_number_text(const std::string& text, int previous);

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
