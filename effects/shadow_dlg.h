// Dialog 193 "陰影": the layer of the shadow (a list of the drawing's
// layers without the system layers), its colour (a number, a palette of
// the 254 drawing colours or "by layer") and the gap.  Each control's id is
// its objectName.
#pragma once

#include <QDialog>

#include "core/layer.h"
#include "widgets/layerlist.h"

class QLineEdit;
class QScrollBar;
class QWidget;

class CShadowDlg : public QDialog {
public:
    CShadowDlg(int layer, int colour, double gap, QWidget* parent = nullptr);

    int layer() const { return layer_; }
    int colour() const { return colour_; }
    double gap() const { return gap_; }
    // The colour under a point of the palette box (its coordinates): chosen
    // and written into the number edit.  1 when a colour was chosen.
    int clickPalette(int x, int y);
    // The row of the layer list under a point of the list (its coordinates)
    // becomes the current one.
    void clickRows(int x, int y);
    int currentRow() const { return painter_.GetCurrent(); }
    const CLayerListPainter& rowPainter() const { return painter_; }
    // Finds the chosen row's layer by name and reads the gap.
    void accept() override;

private:
    friend class ShadowPaletteBox;
    void numberEdited();
    void paletteRect(int* l, int* t, int* r, int* b) const;

    CLayerTable rows_table_;  // the listed layers
    CLayerListPainter painter_;
    QWidget* rows_;
    QScrollBar* bar_;
    QWidget* palette_;
    QWidget* swatch_;
    QLineEdit* number_;
    QLineEdit* gap_edit_;
    int layer_;
    int colour_;
    double gap_;
};
