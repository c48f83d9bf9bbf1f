/*
 * Draws a strip of small picture buttons whose clicks reach a list as commands, and a font list
 * that shows a kind picture before each name. The strip keeps one hot cell index, where the cell
 * count itself means no cell; the mouse handlers change it and painting frames that cell. A press
 * freezes the hot cell until the release, and a release over the same cell posts a ListCmdEvent to
 * the target or, without one, to the parent. The font list takes its pictures from strip_bitmap
 * too, and asks the catalogue by row number, so the rows must stand in catalogue order.
 */
#include "widgets/buttonstrip.h"

#include <QApplication>
#include <QBitmap>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <qdrawutil.h>

#include "core/fontcat.h"
#include "platform/qt/qtbase.h"
#include "widgets/ipedit.h"

namespace {

// Both the background of the pictures and their mask colour, so anything drawn in exactly this
// grey would become a hole.
const QColor kTransparentGrey(192, 192, 192);

// Draws the four strip cells (new, delete, up, down) of 16 x 16 pixels.
void draw_strip_cells(QPainter& p, const QColor& ink, const QColor& fill) {
    p.setPen(QPen(ink, 1));
    // New: a sheet with a folded corner.
    p.setBrush(fill);
    p.drawPolygon(QPolygon({QPoint(3, 2), QPoint(9, 2), QPoint(12, 5), QPoint(12, 13), QPoint(3, 13)}));
    p.drawLine(9, 2, 9, 5);
    p.drawLine(9, 5, 12, 5);
    // Delete: a cross.
    p.setPen(QPen(ink, 2));
    // Each shape is shifted by its cell number times 16: 16 + 4 is x 4 of the second cell. Nothing
    // clips a shape to its cell.
    p.drawLine(16 + 4, 4, 16 + 11, 11);
    p.drawLine(16 + 11, 4, 16 + 4, 11);
    // Up and down: arrows.
    p.setPen(QPen(ink, 1));
    p.setBrush(ink);
    p.drawPolygon(QPolygon({QPoint(32 + 7, 3), QPoint(32 + 12, 8), QPoint(32 + 2, 8)}));
    p.fillRect(32 + 5, 8, 4, 5, ink);
    p.drawPolygon(QPolygon({QPoint(48 + 7, 12), QPoint(48 + 12, 7), QPoint(48 + 2, 7)}));
    p.fillRect(48 + 5, 2, 4, 5, ink);
}

// Leaves out the transparent grey of a bitmap.
QPixmap masked(const QPixmap& pm) {
    QPixmap out = pm;
    // Exact matches alone turn transparent; pixels merely blended towards the grey, such as
    // smoothed letter edges, stay opaque.
    out.setMask(pm.createMaskFromColor(kTransparentGrey, Qt::MaskInColor));
    return out;
}

}  // namespace

// Paints the picture anew at every call, nothing is cached. An unknown id gives a null pixmap of
// size 0 x 0.
QPixmap strip_bitmap(int id) {
    switch (id) {
    case IDB_STRIP_ENABLED:
    case IDB_STRIP_DISABLED: {
        QPixmap pm(64, 16);
        pm.fill(kTransparentGrey);
        QPainter p(&pm);
        if (id == IDB_STRIP_ENABLED)
            draw_strip_cells(p, QColor(0, 0, 128), QColor(255, 255, 255));
        else
            draw_strip_cells(p, QColor(128, 128, 128), QColor(224, 224, 224));
        // The painter ends before the mask is made, because Qt leaves setting a mask undefined
        // while the pixmap is being painted on.
        p.end();
        return masked(pm);
    }
    case IDB_FONT_OWN:
    case IDB_FONT_TTF: {
        QPixmap pm(16, 12);
        pm.fill(kTransparentGrey);
        QPainter p(&pm);
        QFont f = QApplication::font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(id == IDB_FONT_TTF ? QColor(0, 0, 160) : QColor(160, 0, 0));
        p.drawText(QRect(0, 0, 16, 12), Qt::AlignCenter, id == IDB_FONT_TTF ? "TT" : "F");
        p.end();
        return masked(pm);
    }
    default:
        return QPixmap();
    }
}

// --- CButtonStrip ----------------------------------------------------------------------

CButtonStrip::CButtonStrip(int bitmap_id, int cells, QWidget* parent)
    : QWidget(parent), bitmap_(strip_bitmap(bitmap_id)), n_(std::max(1, cells)), hot_(n_) {
    bw_ = bitmap_.width();
    bh_ = bitmap_.height();
    // The 64-pixel strip with four cells gives 16 per cell. n_ is at least 1, so the division is
    // defined.
    cell_w_ = bw_ / n_;
    // Without tracking, Qt reports moves only while a button is held, and no cell would light up
    // under the hovering mouse.
    setMouseTracking(true);
    setFont(QApplication::font());
}

void CButtonStrip::setText(const QString& text) {
    text_ = text;
    update();
}

QString CButtonStrip::caption() const { return text_.section('\n', 0, 0); }

// With the text "A\nB" cell 0 answers "B"; cell 1 has no part of its own and falls back to the
// second default. An empty part falls back as well.
QString CButtonStrip::cellTip(int k) const {
    static const char* const kDefaults[] = {"新增", "刪除", "上移", "下移"};
    const QStringList parts = text_.split('\n');
    if (k + 1 < parts.size() && !parts[k + 1].isEmpty()) return parts[k + 1];
    return k >= 0 && k < 4 ? QString::fromUtf8(kDefaults[k]) : QString();
}

// Cell i spans from cx - (n - i) cell widths to cx - (n - i - 1) cell
// widths, vertically centred; cx is the client width.
QRect CButtonStrip::cellRect(int k) const {
    // A client width of 100 with four 16-pixel cells puts cell 0 at x 36 and cell 3 at 84, so the
    // strip ends flush with the right edge.
    if (k < 0 || k >= n_) return QRect();
    const int y0 = std::max(0, (height() - bh_) / 2);
    return QRect(width() - (n_ - k) * cell_w_, y0, cell_w_, bh_);
}

int CButtonStrip::cellAt(const QPoint& p) const {
    for (int k = 0; k < n_; ++k)
        if (cellRect(k).contains(p)) return k;
    return n_;
}

QSize CButtonStrip::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(caption()) + bw_ + 12, std::max(bh_ + 4, fm.height() + 4));
}

void CButtonStrip::resizeEvent(QResizeEvent*) { update(); }

void CButtonStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(QApplication::font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption());
    const int y0 = std::max(0, (height() - bh_) / 2);
    p.drawPixmap(width() - n_ * cell_w_, y0, bitmap_);
    // The panel is only a frame without fill, so the picture stays visible; it is raised while
    // hovering and sunk while pressed.
    if (hot_ < n_) qDrawShadePanel(&p, cellRect(hot_), palette(), pressed_, 1);
}

bool CButtonStrip::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int k = cellAt(he->pos());
        const QString tip = k < n_ ? cellTip(k) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(he->globalPos(), tip, this, cellRect(k));
        return true;
    }
    return QWidget::event(e);
}

void CButtonStrip::mouseMoveEvent(QMouseEvent* e) {
    // The hot cell stays where the press began, so that the release can compare against it.
    if (pressed_) return;
    const int k = cellAt(e->position().toPoint());
    if (k == hot_) return;
    if (hot_ < n_) update(cellRect(hot_));
    hot_ = k;
    if (hot_ < n_) repaint(cellRect(hot_));
}

void CButtonStrip::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    hot_ = cellAt(e->position().toPoint());
    if (hot_ < n_) {
        pressed_ = true;
        repaint(cellRect(hot_));
    }
}

void CButtonStrip::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const int k = cellAt(e->position().toPoint());
    if (pressed_ && k == hot_ && k < n_) {
        QWidget* t = target_ ? target_.data() : parentWidget();
        // Posted rather than sent: the list acts after this handler has returned, and Qt deletes
        // the event. If the target widget has been destroyed, its QPointer is null and the parent
        // gets the command.
        if (t) QCoreApplication::postEvent(t, new ListCmdEvent(k));
    }
    pressed_ = false;
    // The repaint is deferred, so it already sees the hot cell assigned on the following line.
    update();
    hot_ = k;
}

void CButtonStrip::leaveEvent(QEvent*) {
    if (pressed_) return;
    if (hot_ < n_) update(cellRect(hot_));
    hot_ = n_;
}

// --- CFontListBox ----------------------------------------------------------------------

namespace {

class FontItemDelegate : public QStyledItemDelegate {
public:
    explicit FontItemDelegate(CFontListBox* box) : QStyledItemDelegate(box), box_(box) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        if (index.row() < 0) return;
        p->save();
        const QPalette& pal = opt.palette;
        const QColor bg = pal.color(QPalette::Base);
        QColor text = pal.color(QPalette::Text);
        const QRect r = opt.rect;
        if (opt.state & (QStyle::State_Selected | QStyle::State_HasFocus)) {
            // The highlight starts 2 pixels before the text, at 20 for a row starting at 0, which
            // leaves the kind picture on the plain background.
            const int split = r.left() + CFontListBox::kTextX - 2;
            p->fillRect(QRect(r.left(), r.top(), split - r.left(), r.height()), bg);
            p->fillRect(QRect(split, r.top(), r.right() + 1 - split, r.height()), pal.color(QPalette::Highlight));
            text = QColor(255 - text.red(), 255 - text.green(), 255 - text.blue());
        } else {
            p->fillRect(r, bg);
        }
        const FontCatalog* cat = box_->catalog();
        // The row number serves as the catalogue index. Without a catalogue the kind is 0 and the
        // own-font picture is shown.
        const int kind = cat ? cat->GetTtfKind(index.row()) : 0;
        const QPixmap pm = strip_bitmap(kind == 1 || kind == 2 ? IDB_FONT_TTF : IDB_FONT_OWN);
        const int by = pm.height() < r.height() ? r.top() + (r.height() - pm.height()) / 2 : r.top();
        p->drawPixmap(r.left() + CFontListBox::kBitmapX, by, pm);
        p->setPen(text);
        p->drawText(QRect(r.left() + CFontListBox::kTextX, r.top(), r.width() - CFontListBox::kTextX, r.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(box_->viewport()->width(), box_->itemHeight());
    }

private:
    CFontListBox* box_;
};

}  // namespace

CFontListBox::CFontListBox(QWidget* parent) : QListWidget(parent) {
    item_h_ = QFontMetrics(QApplication::font()).height() + 2;
    setUniformItemSizes(true);
    setItemDelegate(new FontItemDelegate(this));
}

QString CFontListBox::tipAt(const QPoint& pos) const {
    if (pos.y() < 0 || item_h_ <= 0) return QString();
    // Rows are counted from the top edge of the viewport: with 16-pixel rows, y 40 gives k = 3,
    // and with row 5 on top the entry is 5 + 3 - 1 = 7.
    const int k = pos.y() / item_h_ + 1;  // tools count from 1
    int top = indexAt(QPoint(0, 0)).row();
    if (top < 0) top = 0;
    const int entry = top + k - 1;
    if (entry < 0 || entry >= count()) return QString();
    if (!cat_) return item(entry)->text();
    char buf[80] = {};
    cat_->CopyDisplayName(entry, buf, sizeof buf);
    return qs_big5(buf);
}

// Tooltip events for the list contents arrive here with viewport coordinates, which is what tipAt
// expects.
bool CFontListBox::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const QString tip = tipAt(he->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(he->globalPos(), tip, viewport());
        return true;
    }
    return QListWidget::viewportEvent(e);
}
