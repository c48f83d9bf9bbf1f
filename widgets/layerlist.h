// The layer list painter: draws the rows of a layer table (state picture,
// name, colour number and swatch) into a rectangle of a widget, scrolls
// them with a scroll bar, hit-tests them and can keep a mark per row.  The
// layer dialog, the select-by-layer dialog, the layer picker and the
// shadow dialog use it.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/layer.h"

class QPainter;
class QScrollBar;
class QWidget;

// 16 x 16 pictures of the layer states ("LAYER_OFF", "LAYER_ON",
// "LAYER_LOCK", "LAYER_POINT"); states outside 0..3 show as on.
QPixmap layer_state_pixmap(int state);

// Scroll codes of CLayerListPainter::OnVScroll.
enum : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
};
// The scroll code of a scroll bar action (QAbstractSlider::SliderAction), -1
// for the others.
int scroll_code_of_action(int slider_action);

class CLayerListPainter {
public:
    // Sets the geometry from the rectangle (in the painted widget's
    // coordinates) and the font's metrics.  Returns 1, or 0 with a null table.
    int Init(CLayerTable* table, int current, const QRect& rect, QScrollBar* bar, const QFontMetrics& fm);
    void PaintLayerRows(QPainter& p, const QRect& paint_rect);
    int HitTest(int x, int y) const;
    // Row or -1; column 0 name, 1 state, 2 colour number, 3 swatch.
    int HitTestColumn(int x, int y, int* row, int* column) const;
    // Returns 1 when the first visible row changed.
    int OnVScroll(int code, int position, QScrollBar* bar);

    void SetCurrent(int row) { current_ = row; }
    int GetCurrent() const { return current_; }
    int GetRect(QRect* out) const;
    int GetVisible() const { return visible_; }
    int GetFirst() const { return first_; }
    void SetFirst(int row);
    // Sets the first row without checks (the dialog keeps a new row in view).
    void ForceFirst(int row) { first_ = row; }
    CLayerTable* GetTable() const { return table_; }

    // Marks for multiple choice.
    int SetMarkCount(int n);
    int SetMark(int row, int value);
    int GetMark(int row) const;
    int GetMarkCount() const { return static_cast<int>(marks_.size()); }
    int IsMarked(int row) const;

    // A swatch: a 1-pixel frame (black, white on a black window colour)
    // filled with the colour; right and bottom are exclusive.
    static void DrawSwatch(QPainter& p, int left, int top, int right, int bottom, QColor colour);

    int RowStep() const { return step_; }
    int NameX() const { return name_x_; }
    int StateX() const { return state_x_; }
    int NumberX() const { return number_x_; }
    int EndX() const { return end_x_; }
    // Top of the text of visible row k.
    int RowY(int k) const { return area_.top() + (h_ * 3) / 10 + k * step_; }
    // Top edge (exclusive) of hit band k.
    int BandTop(int k) const { return area_.top() + h_ / 2 + k * step_; }
    int TextHeight() const { return h_; }

private:
    CLayerTable* table_ = nullptr;
    int current_ = 0;
    int first_ = 0;
    int visible_ = 0;
    int h_ = 0;
    int w_ = 0;
    int step_ = 1;
    QRect area_;  // inclusive Qt rectangle: left .. right, top .. bottom
    int name_x_ = 0, state_x_ = 0, number_x_ = 0, end_x_ = 0;
    std::vector<uint8_t> marks_;
    int mark_count_ = 0;
};

// A framed area whose contents a dialog paints and whose presses it takes;
// click returns false for a press it leaves to the area.
QWidget* new_framed_area(QWidget* parent, std::function<void(QPainter&)> paint, std::function<bool(QPoint)> click);
// The framed area that shows the painter's rows (the painter's rectangle in
// the area's coordinates).  A press on a row goes to click with the point;
// a press elsewhere goes on to the area.
QWidget* new_layer_rows_area(QWidget* parent, CLayerListPainter& painter, std::function<void(int x, int y)> click);
