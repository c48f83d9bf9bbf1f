// The select-by dialogs: by colour (277), by layer (276) and by line type
// (395).  Each offers only the values the drawing's entities use, lets the
// operator tick any number of them and, after OK, puts the pick mark on the
// eligible entities with a ticked value (view/selectby_logic.h); the view's
// select-by commands then turn the marks into selections.
//
// Controls carry their ids as object names: 277: "1202" list area, "1203"
// scroll bar, "1204" select all, "1205" select none; 276: "1199" list area,
// "1200" scroll bar, "5" select all, "6" select none; 395: "1250" list box,
// "1319" select all, "1320" select none; "1" OK and "2" Cancel everywhere.
#pragma once

#include <QDialog>
#include <QRect>
#include <cstdint>
#include <vector>

#include "app/layerdlg.h"
#include "core/entity.h"
#include "core/layer.h"
#include "view/cmdids.h"

class QListWidget;
class QScrollBar;

// 1 when OK was pressed and at least one entity was marked; 2 otherwise
// (Cancel, nothing marked, or no memory for the flags: message 2003).
int select_by_color(EHEAD* list, QWidget* parent = nullptr);
int select_by_layer(EHEAD* list, QWidget* parent = nullptr);
int select_by_ltype(EHEAD* list, QWidget* parent = nullptr);

// The rows of the colour list and their scrolling, apart from painting.
struct ColorRows {
    std::vector<int> colors;     // used colour numbers, ascending
    std::vector<uint8_t> ticks;  // one per row
    int top = 0;                 // first visible row
    int visible = 0;             // rows that fit
    // SB_LINEUP .. SB_THUMBTRACK (app/layerdlg.h); the row position for the
    // thumb.  Returns 1 when the top row changed.
    int Scroll(int code, int position);
};

class CSelByColorDlg : public QDialog {
    Q_OBJECT
public:
    // flags: 256 bytes, the used colours in, the ticked ones out after OK.
    CSelByColorDlg(uint8_t* flags, int length, QWidget* parent = nullptr);

    void InitDialog();
    ColorRows& rows() { return rows_; }
    QRect listRect() const { return list_rect_; }
    int textHeight() const { return h_; }
    int charWidth() const { return w_; }
    // The top of the text of visible row k (in the list area's coordinates).
    int RowTop(int k) const;
    // The row under a point of the list area, -1 when none.
    int RowAt(int x, int y) const;
    // A click in the list area.
    void ClickAt(int x, int y);
    void SelectAll();
    void SelectNone();
    void OnScroll(int code, int position);
    void PaintList(QPainter& p);
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    uint8_t* flags_;
    int length_;
    bool inited_ = false;
    ColorRows rows_;
    QWidget* area_ = nullptr;
    QScrollBar* bar_ = nullptr;
    QRect list_rect_;
    int h_ = 1;
    int w_ = 1;
};

class CSelByLayerDlg : public QDialog {
    Q_OBJECT
public:
    // flags: one byte per layer of layer_table (used_layers), the ticked
    // layers out after OK.
    CSelByLayerDlg(uint8_t* flags, int count, QWidget* parent = nullptr);

    void InitDialog();
    CLayerListPainter& painter() { return painter_; }
    // The layer index of each row.
    const std::vector<int>& rowLayers() const { return row_layer_; }
    void ClickAt(int x, int y);
    void SetAllMarks(int value);
    void OnScroll(int code, int position);
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    uint8_t* flags_;
    int count_;
    bool inited_ = false;
    CLayerTable rows_;
    std::vector<int> row_layer_;
    CLayerListPainter painter_;
    QWidget* area_ = nullptr;
    QScrollBar* bar_ = nullptr;
};

class CSelByLtypeDlg : public QDialog {
    Q_OBJECT
public:
    // flags: one byte per line type (used_ltypes), the ticked ones out.
    CSelByLtypeDlg(uint8_t* flags, int count, QWidget* parent = nullptr);

    void InitDialog();
    QListWidget* list() const { return list_; }
    const std::vector<int>& itemLtypes() const { return item_ltype_; }
    void SelectAll(bool on);
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    uint8_t* flags_;
    int count_;
    bool inited_ = false;
    QListWidget* list_;
    std::vector<int> item_ltype_;
};
