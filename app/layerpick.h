// The layer picker (dialog 190 "選取使用層"): the user layers of the
// drawing as painted rows, one of them chosen.  The property change uses it
// to choose the layer the selection goes to.  Controls carry their ids as
// object names: "1087" the chosen layer's name, "1091" the rows, "1092" the
// scroll bar, "1" OK, "2" Cancel.
//
// install_change_dialogs() gives the property change command its dialogs:
// this picker, the colour dialog and the line-type, line-width and fill
// dialogs.
#pragma once

#include <QDialog>
#include <string>

#include "core/layer.h"
#include "widgets/layerlist.h"

class QLabel;
class QScrollBar;
class QWidget;

class CLayerPickDlg : public QDialog {
    Q_OBJECT
public:
    // Copies the layers of source that are not system layers; the row of
    // the layer named as current is chosen (row 0 when there is none, or
    // when current is a system layer).
    CLayerPickDlg(const CLayerTable* source, int current, QWidget* parent = nullptr);

    std::string picked_name;  // the chosen layer's name, after OK
    int sel_row = 0;          // the chosen row of layers
    CLayerTable layers;       // the rows

    CLayerListPainter& painter() { return painter_; }
    QWidget* rowsArea() const { return area_; }
    void ClickAt(int x, int y);
    void OnScroll(int code, int position);
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void InitDialog();
    void ShowName();
    bool inited_ = false;
    CLayerListPainter painter_;
    QLabel* name_ = nullptr;
    QWidget* area_ = nullptr;
    QScrollBar* bar_ = nullptr;
};

// Runs the picker on layer_table and cur_layer: the layer_table index of
// the chosen layer after OK, -1 after Cancel (or when the name is gone).
int pick_layer_dlg(QWidget* parent = nullptr);

void install_change_dialogs();
