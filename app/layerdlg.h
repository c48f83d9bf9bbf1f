// The layer list painter and the layer settings dialog.
//
// CLayerListPainter draws the rows of a layer table (state picture, name,
// colour number and swatch) into a rectangle of a widget, scrolls them with
// a scroll bar, hit-tests them and can keep a mark per row; the select-by-
// layer dialog, the layer picker and the shadow dialog use it too.
//
// CLayerDlg edits a working copy of the drawing's layers (LayerDlgModel);
// run_layer_dialog applies it after OK.  Controls carry their ids as object
// names: "1087" current name, "1091" layer rows, "1092" scroll bar, "1079"
// palette, "1007" colour number, "1094" swatch, "1088" new name, "1089" New,
// "1090" Delete, "1" OK, "2" Cancel.
#pragma once

#include <QDialog>
#include <QFontMetrics>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <vector>

#include "app/layerdlg_logic.h"
#include "widgets/layerlist.h"
#include "view/cmdids.h"

class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QScrollBar;

class CLayerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLayerDlg(QWidget* parent = nullptr);

    LayerDlgModel& model() { return model_; }
    CLayerListPainter& painter() { return painter_; }
    QWidget* rowsArea() const { return rows_; }
    QWidget* paletteArea() const { return palette_; }
    // Palette geometry in the palette area's coordinates.
    QRect paletteRect() const;
    int cellWidth() const { return cell_w_; }
    int cellHeight() const { return cell_h_; }

    // The actions of the dialog, also reached through its controls.
    void clickRows(const QPoint& pos);
    // Returns 1 when a palette cell was chosen.
    int clickPalette(const QPoint& pos);
    void chooseColor(int n);
    void onNew();
    void onDelete();
    void onScrollAction(int action);

    void paintRows(QPainter& p, const QRect& r);
    void paintPalette(QPainter& p);
    void paintSwatch(QPainter& p);

public slots:
    void accept() override;

private:
    void layoutControls();
    void initPainter();
    void showCurrentName();
    void updateDeleteButton();
    QRect du(int x, int y, int w, int h) const;

    LayerDlgModel model_;
    CLayerListPainter painter_;
    QLabel* cur_name_ = nullptr;
    QWidget* rows_ = nullptr;
    QScrollBar* bar_ = nullptr;
    QWidget* palette_ = nullptr;
    QLabel* number_ = nullptr;
    QWidget* swatch_ = nullptr;
    QLineEdit* new_name_ = nullptr;
    QPushButton* new_btn_ = nullptr;
    QPushButton* del_btn_ = nullptr;
    QPushButton* ok_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    int cell_w_ = 1, cell_h_ = 1;
};

// Runs the layer dialog modally and applies it after OK.  Returns the layer
// that is current afterwards; *changed receives the dialog's changed flag
// (also after Cancel).
int run_layer_dialog(int* changed, QWidget* parent = nullptr);
// Command 33702: the dialog, then finish_layer_command.
void layer_dialog_command(QWidget* parent = nullptr);
