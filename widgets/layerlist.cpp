/*
 * Draws a scrolling list of layers (name, state picture, colour number, colour swatch) into a
 * rectangle of a host widget and maps clicks back to rows. Init has to run first: it stores the
 * table pointer and derives from font and rectangle the column positions, row step and visible row
 * count that painting, hit testing and scrolling share. Scrolling only moves the first visible row
 * and reports whether it changed; the repaint is left to the caller. The factories at the end wrap
 * such drawing and clicking in a framed widget by means of two callbacks.
 */
#include "widgets/layerlist.h"

#include <QAbstractSlider>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

#include "core/entity.h"
#include "platform/qt/qtbase.h"
#include "view/attrs.h"
#include "widgets/palette.h"

QPixmap layer_state_pixmap(int state) {
    QPixmap pm(16, 16);
    // A new QPixmap has undefined contents, so it is cleared first; transparency lets the row
    // background show around the picture.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor dark(64, 64, 64);
    switch (state) {
    case LAYER_OFF:
        // A dark bulb.
        p.setPen(QPen(dark, 1));
        p.setBrush(QColor(128, 128, 128));
        p.drawEllipse(3, 1, 9, 9);
        p.fillRect(6, 11, 4, 3, dark);
        break;
    case LAYER_LOCK:
        // A padlock.
        p.setPen(QPen(dark, 1));
        p.setBrush(Qt::NoBrush);
        // Qt measures arc angles in sixteenths of a degree, so 180 * 16 is the upper half circle
        // of the shackle.
        p.drawArc(4, 1, 7, 9, 0, 180 * 16);
        p.drawLine(4, 5, 4, 7);
        p.drawLine(11, 5, 11, 7);
        p.setBrush(QColor(255, 200, 0));
        p.drawRect(2, 7, 11, 7);
        break;
    case LAYER_POINT:
        // Scattered points.
        for (QPoint q : {QPoint(3, 3), QPoint(11, 4), QPoint(7, 8), QPoint(3, 12), QPoint(12, 12)})
            p.fillRect(q.x(), q.y(), 2, 2, QColor(0, 0, 160));
        break;
    default:
        // A lit bulb.
        p.setPen(QPen(dark, 1));
        p.setBrush(QColor(255, 230, 0));
        p.drawEllipse(3, 1, 9, 9);
        p.fillRect(6, 11, 4, 3, dark);
        break;
    }
    return pm;
}

// Actions without a counterpart give -1, which OnVScroll ignores.
int scroll_code_of_action(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
    default: return -1;
    }
}

// --- CLayerListPainter ----------------------------------------------------------

int CLayerListPainter::Init(CLayerTable* table, int current, const QRect& rect, QScrollBar* bar,
                            const QFontMetrics& fm) {
    if (!table) return 0;
    // Only the pointer is kept, so the table must stay alive while the painter uses it.
    table_ = table;
    current_ = current;
    h_ = std::max(1, fm.height());
    w_ = std::max(1, fm.averageCharWidth());
    // The lower bound of 1 matters because HitTestColumn divides by this step. With a font height
    // of 16 the step is 192 / 10 = 19, leaving a 3 pixel gap between rows.
    step_ = std::max(1, h_ * 12 / 10);
    area_ = rect.adjusted(1, 1, -1, -1);
    name_x_ = area_.left() + w_;
    state_x_ = area_.left() + 10 * w_;
    number_x_ = area_.left() + 11 * w_ + 16;
    end_x_ = area_.left() + 15 * w_ + 16;
    // Uses the unrounded step: a rectangle 200 high with a font height of 16 gives 198 / 19.2, so
    // 10 full rows.
    visible_ = static_cast<int>((rect.height() - 2) / (1.2 * h_));
    const int count = table->GetCount();
    if (bar) {
        if (count < visible_) {
            bar->setEnabled(false);
        } else {
            bar->setEnabled(true);
            bar->setRange(0, std::max(0, count - 1));
            bar->setPageStep(std::max(1, visible_));
            bar->setSliderPosition(current);
        }
    }
    // Puts the current row near the middle: with current 20 and 10 visible rows, first_ is 21 - 5
    // = 16 and the row appears fifth. Near the top it stops at 0.
    first_ = std::max(0, current + 1 - visible_ / 2);
    return 1;
}

void CLayerListPainter::PaintLayerRows(QPainter& p, const QRect& paint_rect) {
    if (!table_ || !paint_rect.intersects(area_)) return;
    const QPalette pal;
    const QColor window = pal.color(QPalette::Base);
    p.save();
    p.fillRect(area_, window);
    p.setPen(pal.color(QPalette::Text));
    const int count = table_->GetCount();
    int y = RowY(0);
    for (int i = first_, k = 0; i < count && k < visible_; ++i, ++k, y += step_) {
        const LayerRec* r = table_->GetAt(i);
        // Set again for each row because the dotted mark of the row before leaves its own pen
        // active.
        p.setPen(pal.color(QPalette::Text));
        p.drawText(QRect(name_x_, y, state_x_ - name_x_, h_), Qt::AlignLeft | Qt::AlignTop, qs_big5(r->name));
        DrawSwatch(p, number_x_ + 4 * w_, y - 1, area_.right() + 1 - 4, y + h_ + 1, palette_qcolor(r->color));
        p.drawPixmap(state_x_, y, layer_state_pixmap(r->state));
        p.setPen(pal.color(QPalette::Text));
        p.drawText(QRect(number_x_, y, 4 * w_, h_), Qt::AlignLeft | Qt::AlignTop, QString::number(r->color));
        if (IsMarked(i)) {
            QPen dotted(pal.color(QPalette::Highlight), 1, Qt::DotLine);
            p.setPen(dotted);
            p.setBrush(Qt::NoBrush);
            p.drawRect(name_x_ - 4, y - 1, (end_x_ - 2) - (name_x_ - 4) - 1, h_ + 1);
        }
    }
    p.restore();
}

// Right and bottom are exclusive: an outline of pen width 1 covers one pixel more than the size
// given to drawRect, hence the - 1 on both. The frame turns white on a black background to stay
// visible.
void CLayerListPainter::DrawSwatch(QPainter& p, int left, int top, int right, int bottom, QColor colour) {
    if (right - left < 1 || bottom - top < 1) return;
    const QColor window = QPalette().color(QPalette::Base);
    const QColor frame = window == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
    p.save();
    p.setPen(QPen(frame, 1));
    p.setBrush(colour);
    p.drawRect(left, top, right - left - 1, bottom - top - 1);
    p.restore();
}

// Returns the row, or -1 for a miss. On a miss *row is -1 but *column is left untouched, so
// callers must check the result before using the column.
int CLayerListPainter::HitTestColumn(int x, int y, int* row, int* column) const {
    if (row) *row = -1;
    if (!table_ || !area_.contains(x, y)) return -1;
    const int rel = y - BandTop(0);
    if (rel <= 0) return -1;
    const int k = rel / step_;
    const int off = rel - k * step_;
    // Clicks in the gap between rows miss. With h_ 15 and step_ 18, rel 40 gives row offset 2 and
    // off 4, a hit; rel 34 gives off 16, a miss.
    if (off <= 0 || off >= h_ || k >= visible_) return -1;
    const int r = first_ + k;
    if (r >= table_->GetCount()) return -1;
    int c = 3;
    if (x < state_x_)
        c = 0;
    else if (x < number_x_)
        c = 1;
    else if (x < end_x_)
        c = 2;
    if (row) *row = r;
    if (column) *column = c;
    return r;
}

int CLayerListPainter::HitTest(int x, int y) const { return HitTestColumn(x, y, nullptr, nullptr); }

int CLayerListPainter::OnVScroll(int code, int position, QScrollBar* bar) {
    if (!table_) return 0;
    const int count = table_->GetCount();
    if (count == 0) return 0;
    int nf = first_;
    switch (code) {
    case SB_LINEUP:
        if (first_ > 0) nf = first_ - 1;
        break;
    case SB_LINEDOWN:
        // Allows first_ to reach count - visible_ + 1, one blank line past the end: 30 layers with
        // 10 visible stop at 21. Paging and dragging apply the same limit.
        if (first_ <= count - visible_) nf = first_ + 1;
        break;
    case SB_PAGEUP:
        nf = std::max(0, first_ - visible_);
        break;
    case SB_PAGEDOWN:
        if (first_ + visible_ <= count) nf = std::min(first_ + visible_, count + 1 - visible_);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        nf = std::max(0, std::min(position, count - visible_ + 1));
        break;
    default:
        return 0;
    }
    if (bar) bar->setSliderPosition(nf);
    const int changed = nf != first_ ? 1 : 0;
    first_ = nf;
    return changed;
}

int CLayerListPainter::GetRect(QRect* out) const {
    if (!out) return 0;
    *out = area_;
    return 1;
}

void CLayerListPainter::SetFirst(int row) {
    if (table_ && row >= 0 && row < table_->GetCount()) first_ = row;
}

// Storage grows in blocks of 256 (300 rows take 512 bytes) and never shrinks, so marks beyond a
// reduced count reappear when the count grows again. If allocation fails, the old count stays in
// force.
int CLayerListPainter::SetMarkCount(int n) {
    if (n < 0) n = 0;
    const size_t cap = (static_cast<size_t>(n) + 255) / 256 * 256;
    try {
        if (cap > marks_.size()) marks_.resize(cap, 0);
    } catch (...) {
        return 0;
    }
    mark_count_ = n;
    return 1;
}

int CLayerListPainter::SetMark(int row, int value) {
    if (row < 0 || row >= mark_count_) return -1;
    marks_[row] = static_cast<uint8_t>(value);
    return row;
}

int CLayerListPainter::GetMark(int row) const {
    if (row < 0 || row >= mark_count_) return -1;
    return marks_[row];
}

// Once mark storage exists, only rows holding exactly 1 are marked and the current row no longer
// counts, even after the count is set back to 0.
int CLayerListPainter::IsMarked(int row) const {
    if (!marks_.empty()) return row >= 0 && row < mark_count_ && marks_[row] == 1 ? 1 : 0;
    return row == current_ ? 1 : 0;
}

namespace {

// Draws a one pixel frame, then hands the painter to the paint callback. A click the callback
// declines goes to QWidget, which ignores it so that the parent can receive it. Both callbacks
// must be set, since calling an empty std::function throws.
class FramedArea : public QWidget {
public:
    FramedArea(QWidget* parent, std::function<void(QPainter&)> paint, std::function<bool(QPoint)> click)
        : QWidget(parent), paint_(std::move(paint)), click_(std::move(click)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        paint_(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!click_(e->position().toPoint())) QWidget::mousePressEvent(e);
    }

private:
    std::function<void(QPainter&)> paint_;
    std::function<bool(QPoint)> click_;
};

}  // namespace

QWidget* new_framed_area(QWidget* parent, std::function<void(QPainter&)> paint, std::function<bool(QPoint)> click) {
    return new FramedArea(parent, std::move(paint), std::move(click));
}

// The painter is captured by reference and must outlive the widget. The click callback runs only
// for points that hit a row.
QWidget* new_layer_rows_area(QWidget* parent, CLayerListPainter& painter, std::function<void(int x, int y)> click) {
    return new FramedArea(
        parent,
        [&painter](QPainter& p) {
            QRect r;
            painter.GetRect(&r);
            painter.PaintLayerRows(p, r);
        },
        [&painter, click = std::move(click)](QPoint pt) {
            if (painter.HitTest(pt.x(), pt.y()) < 0) return false;
            click(pt.x(), pt.y());
            return true;
        });
}
