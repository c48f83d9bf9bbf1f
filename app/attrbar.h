// The attribute bar of the main frame: eight drop-down lists that show and
// set the current layer, colour, fill colour, line type and line width of
// new entities and the fonts of the three font catalogues.  While nothing
// runs and entities are picked, a choice is applied to the picked entities
// as one undo step instead (see app/attrbar_logic.h).
//
// Each list is a QComboBox whose object name is its control id: 1035 layer,
// 1036 colour, 1039 fill, 1040/1041/1042 Chinese/English/symbol font (drawn
// by item delegates with pictures, swatches and recently-used rows), 1037
// line type, 1038 line width (editable).  Item data sits in Qt::UserRole.
#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>
#include <QToolBar>

#include "app/attrbar_logic.h"

// A list of the bar: widens its drop-down once (or, for a font list, to its
// widest row after its model changed) and hands the focus back to the main
// window when the drop-down closes.
class CAttrCombo : public QComboBox {
    Q_OBJECT
public:
    CAttrCombo(int id, QWidget* parent);
    int Id() const { return id_; }
    int extra_width = 0;  // added to the drop-down at its first opening

    void showPopup() override;
    void hidePopup() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    int id_;
    bool edit_pending_ = false;  // 1038: typed into the field since it got the focus
};

// The row pictures of the owner-drawn lists.
class CLayerComboDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
};
class CColorComboDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
};
class CFontComboDelegate : public QStyledItemDelegate {
public:
    CFontComboDelegate(FontComboMru* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override;

private:
    FontComboMru* model_;
};

class CAttrBar : public QToolBar {
    Q_OBJECT
public:
    explicit CAttrBar(QWidget* parent = nullptr);

    // The list with the control id, or null.
    CAttrCombo* Combo(int id) const;

    // The frame's fill operations.
    void FillLayerCombo(int layer);  // layer < 0: the current layer
    void FillColorCombo(int colour);
    void FillFillCombo(int fill);
    void FillWidthCombo();
    void FillLineTypeCombo(int index);
    void FillFontCombos();  // after the font catalogues were loaded
    // Creation: the layer table's current layer becomes cur_layer and the
    // lists are filled (layer, colour, fill, width, line type).
    void FillAll();

    // WM_USER + 16: wparam 1035/1036 selects row lparam; 1042 makes row
    // lparam current in the symbol font model.
    void OnSelectMessage(int wparam, int lparam);
    // WM_USER + 17: wparam 1035 refills the layer list for layer lparam
    // (0xFFFF the current layer); 1037 the line-type list with row lparam.
    void OnRefillMessage(int wparam, int lparam);

    // What the lists do when the operator chooses a row (connected to their
    // activated signal; tests call them directly).
    void OnChoose(int id, int row);
    // The width field lost the focus after typing.
    void OnWidthTyped();

private:
    void SetRows(CAttrCombo* c, const ComboRows& rows, bool colour_icons);
    void FillFontCombo(int id);
    void ReturnFocus();
    void UpdateTooltip(int id);

    CAttrCombo* combos_[8] = {};
};
