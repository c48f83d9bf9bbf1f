/*
 * Three modal pickers share one round trip through an array of byte flags. An entry function has
 * the array filled with the values in use, the dialog turns the entries equal to 1 into rows, and
 * accept() clears the array and sets only the ticked entries, from which the entities are then
 * marked. Each dialog keeps the caller's pointer and owns nothing behind it, so the array must
 * outlive the dialog. Rows skip unused values, so a row number is not a value, and each dialog
 * keeps its own table from row to value. The rows are built by InitDialog, which has to run before
 * clicks, scrolling or accept() have anything to work on.
 */
#include "app/selectby.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <new>

#include "app/dlgutil.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "platform/qt/dc.h"
#include "platform/qt/qtbase.h"
#include "view/attrs.h"
#include "view/selectby_logic.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Runs fn on a zeroed flag array that lives until fn returns, which covers the whole life of the
// dialog created inside it. The one extra byte keeps data() a valid pointer even when count is 0.
// Failure to allocate gives 2, the same result as Cancel, so callers need no separate case.
template <class Fn>
int with_flags(int count, Fn fn) {
    std::vector<uint8_t> flags;
    try {
        flags.assign(static_cast<size_t>(count) + 1, 0);
    } catch (const std::bad_alloc&) {
        out_of_memory_box();
        return 2;
    }
    return fn(flags.data());
}

}  // namespace

// --- the colour list ---------------------------------------------------------------------

int ColorRows::Scroll(int code, int position) {
    // Line and page steps down stop once the last row is in view, while the thumb may bring any
    // row to the top. With 20 rows and 8 visible, line down stops at top 12, page down goes 0, 8,
    // 16 and then stays, and the thumb can reach 19.
    const int n = static_cast<int>(colors.size());
    int t = top;
    switch (code) {
    case SB_LINEUP:
        if (top > 0) t = top - 1;
        break;
    case SB_LINEDOWN:
        if (top + visible < n) t = top + 1;
        break;
    case SB_PAGEUP:
        t = std::max(0, top - visible);
        break;
    case SB_PAGEDOWN:
        if (top + visible < n) t = top + visible;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs its
        // low bound not to exceed its high one.
        t = std::clamp(position, 0, std::max(0, n - 1));
        break;
    default:
        return 0;
    }
    const int changed = t != top ? 1 : 0;
    top = t;
    return changed;
}

// Clamping the length to 0..256 bounds every later loop over flags_ and keeps each colour number
// within one byte. Only the widgets are made here; the rows wait for InitDialog.
CSelByColorDlg::CSelByColorDlg(uint8_t* flags, int length, QWidget* parent)
    : QDialog(parent), flags_(flags), length_(std::clamp(length, 0, 256)) {
    setObjectName("277");
    setWindowTitle(u8("由顏色選取圖形"));
    setFixedSize(du(0, 0, 142, 112).size());
    auto* head = new QLabel(u8("顏色號碼      顏色"), this);
    head->setObjectName("1201");
    head->setGeometry(du(7, 7, 64, 10));
    area_ = new_framed_area(
        this, [this](QPainter& p) { PaintList(p); },
        [this](QPoint pt) {
            ClickAt(pt.x(), pt.y());
            return true;
        });
    area_->setObjectName("1202");
    area_->setGeometry(du(7, 22, 60, 82));
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName("1203");
    bar_->setGeometry(du(68, 22, 10, 82));
    auto* ok = make_button(this, 1, "確認", du(85, 7, 50, 14), true);
    auto* cancel = make_button(this, 2, "取消", du(85, 30, 50, 14));
    auto* all = make_button(this, 1204, "全部選取", du(85, 57, 50, 14));
    auto* none = make_button(this, 1205, "全部不選", du(85, 79, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CSelByColorDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSelByColorDlg::reject);
    connect(all, &QPushButton::clicked, this, &CSelByColorDlg::SelectAll);
    connect(none, &QPushButton::clicked, this, &CSelByColorDlg::SelectNone);
    // Qt emits actionTriggered after the slider position has moved but before the value follows,
    // so sliderPosition() is the requested place. A negative code means the action has no scroll
    // code here and is ignored.
    connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
        const int code = scroll_code_of_action(action);
        if (code >= 0) OnScroll(code, bar_->sliderPosition());
    });
}

void CSelByColorDlg::InitDialog() {
    // showEvent calls this on every show, so the guard keeps the ticks when the dialog is hidden
    // and shown again.
    if (inited_) return;
    inited_ = true;
    rows_ = ColorRows{};
    for (int i = 0; i < length_; ++i)
        if (flags_ && flags_[i] == 1) rows_.colors.push_back(i);
    // ticks must stay as long as colors, because painting, clicking and accept() index both with
    // the same row.
    rows_.ticks.assign(rows_.colors.size(), 0);
    const QFontMetrics fm(QApplication::font());
    h_ = std::max(1, fm.height());
    w_ = std::max(1, fm.averageCharWidth());
    list_rect_ = QRect(QPoint(0, 0), area_->size()).adjusted(1, 1, -1, -1);
    // Counts the rows that fit whole, using the spacing of RowTop: a margin of 0.3 text heights,
    // then 1.2 per row. With a text height of 10 and a list 100 high, (100 - 3 - 1) / 12 gives 8
    // rows.
    rows_.visible = std::max(0, static_cast<int>((list_rect_.height() - 0.3 * h_ - 1) / (1.2 * h_)));
    rows_.top = 0;
    const int n = static_cast<int>(rows_.colors.size());
    if (n <= rows_.visible) {
        bar_->setEnabled(false);
    } else {
        bar_->setEnabled(true);
        // The range ends at the last row, not at the last full page, to agree with the clamp on
        // thumb positions in Scroll.
        bar_->setRange(0, n - 1);
        bar_->setPageStep(std::max(1, rows_.visible));
        bar_->setSliderPosition(0);
    }
}

void CSelByColorDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

// The offset is truncated once, after the multiplication, so rounding errors do not add up from
// row to row. With a text height of 15, row 1 starts at 4.5 + 18 = 22.5, cut to 22, below the top
// of the list.
int CSelByColorDlg::RowTop(int k) const { return list_rect_.top() + static_cast<int>(0.3 * h_ + k * 1.2 * h_); }

// Only the text height of a row counts as a hit, over the full width of the list; the gap between
// rows gives -1. With a text height of 10 and the list starting at 1, row 0 covers y 4 to 13, row
// 1 starts at 16, and 14 and 15 hit nothing. The result is a row of the whole list, with the
// scroll position already added.
int CSelByColorDlg::RowAt(int x, int y) const {
    if (!list_rect_.contains(x, y)) return -1;
    const int n = static_cast<int>(rows_.colors.size());
    for (int k = 0; k < rows_.visible && rows_.top + k < n; ++k) {
        const int t = RowTop(k);
        if (y >= t && y < t + h_) return rows_.top + k;
    }
    return -1;
}

void CSelByColorDlg::ClickAt(int x, int y) {
    const int r = RowAt(x, y);
    if (r < 0) return;
    rows_.ticks[r] = rows_.ticks[r] ? 0 : 1;
    area_->update();
}

void CSelByColorDlg::SelectAll() {
    // This covers the rows scrolled out of view as well, as does SelectNone.
    std::fill(rows_.ticks.begin(), rows_.ticks.end(), 1);
    area_->update();
}

void CSelByColorDlg::SelectNone() {
    std::fill(rows_.ticks.begin(), rows_.ticks.end(), 0);
    area_->update();
}

void CSelByColorDlg::OnScroll(int code, int position) {
    rows_.Scroll(code, position);
    // Qt has already moved the slider by its own rules, so the bar is set back to the row that
    // Scroll settled on. With 20 rows, 8 visible and top at 16, a page down would take the bar to
    // 19, but the list stays at 16.
    bar_->setSliderPosition(rows_.top);
    area_->update(list_rect_.adjusted(1, 1, -1, -1));
}

void CSelByColorDlg::PaintList(QPainter& p) {
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor text = QApplication::palette().color(QPalette::Text);
    // The swatch outline is the opposite of a black background and black on any other, so that a
    // swatch close to the background colour still shows its edge.
    const QColor frame = window == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
    p.save();
    p.fillRect(list_rect_, window);
    p.setFont(QApplication::font());
    const int left = list_rect_.left();
    // QRect::right() is the last pixel inside, so one is added to get the exclusive edge.
    const int right = list_rect_.right() + 1;
    const int n = static_cast<int>(rows_.colors.size());
    for (int k = 0; k < rows_.visible && rows_.top + k < n; ++k) {
        const int r = rows_.top + k;
        const int t = RowTop(k);
        p.setPen(text);
        p.drawText(QRect(left + w_, t, 6 * w_, h_), Qt::AlignLeft | Qt::AlignTop, QString::number(rows_.colors[r]));
        // The number takes six character widths after a margin of one, and the swatch fills the
        // rest up to 4 pixels from the right edge. The test below drops the swatch when the font
        // leaves no room for it.
        const int sl = left + 7 * w_, sr = right - 4, st = t - 1, sb = t + h_ + 1;
        if (sr > sl) {
            p.setPen(frame);
            p.setBrush(to_qcolor(color_palette[rows_.colors[r] & 0xFF]));
            // With a one-pixel pen drawRect covers one pixel more than the given width and height,
            // hence the two subtractions.
            p.drawRect(sl, st, sr - sl - 1, sb - st - 1);
        }
        if (rows_.ticks[r]) {
            p.setPen(QPen(QApplication::palette().color(QPalette::Highlight), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            // A tick is a dotted frame round the number that ends short of the swatch. With a
            // character width of 8 it covers offsets 4 to 53 from the left edge, and the swatch
            // starts at 56.
            p.drawRect(left + w_ - 4, t - 1, (left + 7 * w_ - 2) - (left + w_ - 4) - 1, h_ + 1);
        }
    }
    p.restore();
}

// Until OK the array still holds the used colours, and Cancel leaves it that way, so the caller
// must check the dialog result before reading it as a choice.
void CSelByColorDlg::accept() {
    if (flags_) {
        std::fill(flags_, flags_ + length_, 0);
        for (size_t r = 0; r < rows_.colors.size(); ++r)
            if (rows_.ticks[r]) flags_[rows_.colors[r]] = 1;
    }
    QDialog::accept();
}

int select_by_color(EHEAD* list, QWidget* parent) {
    uint8_t flags[SELBY_COLORS];
    used_colors(list, flags);
    CSelByColorDlg dlg(flags, SELBY_COLORS, parent);
    // Leaving here matters: after Cancel the flags still name every used colour, and marking by
    // them would mark far more than was asked.
    if (run_modal(dlg) != QDialog::Accepted) return 2;
    return mark_by_color(list, flags) > 0 ? 1 : 2;
}

// --- the layer list ----------------------------------------------------------------------

CSelByLayerDlg::CSelByLayerDlg(uint8_t* flags, int count, QWidget* parent)
    : QDialog(parent), flags_(flags), count_(std::max(0, count)) {
    setObjectName("276");
    setWindowTitle(u8("由層選取圖形"));
    setFixedSize(du(0, 0, 174, 106).size());
    auto* name = new QLabel(u8("層名稱"), this);
    name->setGeometry(du(7, 7, 40, 9));
    auto* state = new QLabel(u8("狀態"), this);
    state->setAlignment(Qt::AlignHCenter);
    state->setGeometry(du(48, 7, 20, 9));
    auto* colour = new QLabel(u8("顏色"), this);
    colour->setAlignment(Qt::AlignRight);
    colour->setGeometry(du(77, 7, 20, 9));
    // The area gets painter_ while it has no rows yet; InitDialog connects it to rows_ before the
    // first show.
    area_ = new_layer_rows_area(this, painter_, [this](int x, int y) { ClickAt(x, y); });
    area_->setObjectName("1199");
    area_->setGeometry(du(7, 19, 92, 80));
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName("1200");
    bar_->setGeometry(du(100, 19, 10, 80));
    auto* ok = make_button(this, 1, "確認", du(117, 7, 50, 14), true);
    auto* cancel = make_button(this, 2, "取消", du(117, 27, 50, 14));
    auto* all = make_button(this, 5, "全部選取", du(117, 59, 50, 14));
    auto* none = make_button(this, 6, "全部不選", du(117, 79, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CSelByLayerDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSelByLayerDlg::reject);
    connect(all, &QPushButton::clicked, this, [this] { SetAllMarks(1); });
    connect(none, &QPushButton::clicked, this, [this] { SetAllMarks(0); });
    connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
        const int code = scroll_code_of_action(action);
        if (code >= 0) OnScroll(code, bar_->sliderPosition());
    });
}

void CSelByLayerDlg::InitDialog() {
    if (inited_) return;
    inited_ = true;
    for (int i = 0; i < count_; ++i) {
        // System layers are left out even when entities use them, so they can't be ticked here.
        if (!flags_ || flags_[i] != 1 || is_sys_layer(i)) continue;
        const LayerRec* rec = layer_table.GetAt(i);
        if (!rec) continue;
        // The copy and the index are added together, so row r of rows_ is layer row_layer_[r].
        // With layers 0, 3 and 5 in use and 3 a system layer, rows 0 and 1 stand for layers 0 and
        // 5.
        rows_.AddCopy(*rec);
        row_layer_.push_back(i);
    }
    painter_.Init(&rows_, -1, QRect(QPoint(0, 0), area_->size()), bar_, QFontMetrics(QApplication::font()));
    painter_.SetMarkCount(rows_.GetCount());
}

void CSelByLayerDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CSelByLayerDlg::ClickAt(int x, int y) {
    const int r = painter_.HitTest(x, y);
    if (r < 0) return;
    // Any mark other than 1 counts as unticked, so a click turns it into 1; accept() uses the same
    // test.
    painter_.SetMark(r, painter_.GetMark(r) == 1 ? 0 : 1);
    QRect rect;
    painter_.GetRect(&rect);
    area_->update(rect);
}

void CSelByLayerDlg::SetAllMarks(int value) {
    for (int r = 0; r < rows_.GetCount(); ++r) painter_.SetMark(r, value);
    area_->update();
}

void CSelByLayerDlg::OnScroll(int code, int position) {
    // A scroll that leaves the list where it was returns 0 and causes no repaint.
    if (painter_.OnVScroll(code, position, bar_)) {
        QRect rect;
        painter_.GetRect(&rect);
        area_->update(rect.adjusted(2, 2, -2, -2));
    }
}

void CSelByLayerDlg::accept() {
    if (flags_) {
        // Clearing the whole array also drops the used layers that got no row, such as system
        // layers, so they are not marked after OK.
        std::fill(flags_, flags_ + count_, 0);
        for (int r = 0; r < static_cast<int>(row_layer_.size()); ++r)
            if (painter_.GetMark(r) == 1) flags_[row_layer_[r]] = 1;
    }
    QDialog::accept();
}

int select_by_layer(EHEAD* list, QWidget* parent) {
    // The count is read once and used for the allocation, the filling, the dialog and the marking,
    // so all of them agree on the array's length.
    const int count = layer_table.GetCount();
    return with_flags(count, [&](uint8_t* flags) {
        used_layers(list, flags, count);
        CSelByLayerDlg dlg(flags, count, parent);
        if (run_modal(dlg) != QDialog::Accepted) return 2;
        return mark_by_layer(list, flags, count) > 0 ? 1 : 2;
    });
}

// --- the line-type list --------------------------------------------------------------------

CSelByLtypeDlg::CSelByLtypeDlg(uint8_t* flags, int count, QWidget* parent)
    : QDialog(parent), flags_(flags), count_(std::max(0, count)) {
    setObjectName("395");
    setWindowTitle(u8("由線型選取圖形"));
    setFixedSize(du(0, 0, 150, 108).size());
    auto* label = new QLabel(u8("線型:"), this);
    label->setGeometry(du(7, 7, 40, 9));
    list_ = new QListWidget(this);
    list_->setObjectName("1250");
    // In this mode a plain click toggles one item and leaves the others alone, as the ticks do in
    // the other two dialogs.
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setGeometry(du(7, 19, 75, 81));
    auto* ok = make_button(this, 1, "確認", du(92, 19, 50, 14), true);
    auto* cancel = make_button(this, 2, "取消", du(92, 39, 50, 14));
    auto* all = make_button(this, 1319, "全部選取", du(92, 65, 50, 14));
    auto* none = make_button(this, 1320, "全部不選", du(92, 86, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CSelByLtypeDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSelByLtypeDlg::reject);
    connect(all, &QPushButton::clicked, this, [this] { SelectAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { SelectAll(false); });
}

void CSelByLtypeDlg::InitDialog() {
    if (inited_) return;
    inited_ = true;
    for (int i = 0; i < count_; ++i) {
        if (!flags_ || flags_[i] != 1) continue;
        // Item i of the list box belongs to item_ltype_[i], so the list must keep its insertion
        // order; sorting it would make accept() set the wrong flags.
        list_->addItem(qs_big5(ltype_table.GetDescription(i)));
        item_ltype_.push_back(i);
    }
}

void CSelByLtypeDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CSelByLtypeDlg::SelectAll(bool on) {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setSelected(on);
}

// The selection state of the list box is the only record of the ticks, so it is read here while
// the widget still exists.
void CSelByLtypeDlg::accept() {
    if (flags_) {
        std::fill(flags_, flags_ + count_, 0);
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->isSelected()) flags_[item_ltype_[i]] = 1;
    }
    QDialog::accept();
}

int select_by_ltype(EHEAD* list, QWidget* parent) {
    const int count = ltype_table.GetCount();
    // The lambda's result becomes the function's result; the flags are freed only after the dialog
    // and the marking are done.
    return with_flags(count, [&](uint8_t* flags) {
        used_ltypes(list, flags, count);
        CSelByLtypeDlg dlg(flags, count, parent);
        if (run_modal(dlg) != QDialog::Accepted) return 2;
        return mark_by_ltype(list, flags, count) > 0 ? 1 : 2;
    });
}
