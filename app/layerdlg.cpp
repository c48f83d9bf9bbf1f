#include "app/layerdlg.h"

#include <QAbstractSlider>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <functional>

#include "core/entity.h"
#include "platform/qt/dc.h"
#include "platform/qt/qtbase.h"
#include "view/attrs.h"

namespace {

// A hand-painted area of a dialog: paints and takes clicks through the
// dialog's functions.
class PaintArea : public QWidget {
public:
    using PaintFn = std::function<void(QPainter&, const QRect&)>;
    using PressFn = std::function<void(const QPoint&)>;
    PaintArea(QWidget* parent, PaintFn paint, PressFn press = {})
        : QWidget(parent), paint_(std::move(paint)), press_(std::move(press)) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        paint_(p, e->rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (press_ && e->button() == Qt::LeftButton)
            press_(e->position().toPoint());
        else
            QWidget::mousePressEvent(e);
    }

private:
    PaintFn paint_;
    PressFn press_;
};

QColor palette_qcolor(int n) { return to_qcolor(color_palette[n & 0xFF]); }

// A palette cell or colour swatch, right and bottom exclusive.  Marked:
// three 1-pixel frames (background, palette colour 4, background) around a
// rectangle one pixel smaller still; the rest is filled with the colour.
void paint_color_cell(QPainter& p, int l, int t, int r, int b, QColor colour, bool marked, QColor bg) {
    p.save();
    p.setBrush(Qt::NoBrush);
    if (marked) {
        const QColor frames[3] = {bg, palette_qcolor(4), bg};
        for (const QColor& c : frames) {
            if (r - l < 1 || b - t < 1) break;
            p.setPen(QPen(c, 1));
            p.drawRect(l, t, r - l - 1, b - t - 1);
            ++l, ++t, --r, --b;
        }
        ++l, ++t, --r, --b;
    }
    if (r > l && b > t) p.fillRect(QRect(l, t, r - l, b - t), colour);
    p.restore();
}

}  // namespace

QPixmap layer_state_pixmap(int state) {
    QPixmap pm(16, 16);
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
    table_ = table;
    current_ = current;
    h_ = std::max(1, fm.height());
    w_ = std::max(1, fm.averageCharWidth());
    step_ = std::max(1, h_ * 12 / 10);
    area_ = rect.adjusted(1, 1, -1, -1);
    name_x_ = area_.left() + w_;
    state_x_ = area_.left() + 10 * w_;
    number_x_ = area_.left() + 11 * w_ + 16;
    end_x_ = area_.left() + 15 * w_ + 16;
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

int CLayerListPainter::HitTestColumn(int x, int y, int* row, int* column) const {
    if (row) *row = -1;
    if (!table_ || !area_.contains(x, y)) return -1;
    const int rel = y - BandTop(0);
    if (rel <= 0) return -1;
    const int k = rel / step_;
    const int off = rel - k * step_;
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

int CLayerListPainter::IsMarked(int row) const {
    if (!marks_.empty()) return row >= 0 && row < mark_count_ && marks_[row] == 1 ? 1 : 0;
    return row == current_ ? 1 : 0;
}

// --- CLayerDlg -------------------------------------------------------------------

namespace {

QLabel* make_label(QWidget* parent, int id, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    if (id) l->setObjectName(QString::number(id));
    return l;
}

QPushButton* make_button(QWidget* parent, int id, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

QRect CLayerDlg::du(int x, int y, int w, int h) const {
    const QFontMetrics fm(font());
    const int bx = std::max(1, fm.averageCharWidth());
    const int by = std::max(1, fm.height());
    return QRect(x * bx / 4, y * by / 8, w * bx / 4, h * by / 8);
}

CLayerDlg::CLayerDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("設定層"));
    setObjectName("133");
    model_.open();

    make_label(this, 0, "使用層:")->setGeometry(du(7, 5, 32, 8));
    cur_name_ = make_label(this, 1087, "");
    cur_name_->setGeometry(du(40, 5, 80, 8));
    make_label(this, 0, "層名稱        狀態        顏色")->setGeometry(du(7, 16, 128, 8));

    rows_ = new PaintArea(
        this, [this](QPainter& p, const QRect& r) { paintRows(p, r); },
        [this](const QPoint& pt) { clickRows(pt); });
    rows_->setObjectName("1091");
    rows_->setGeometry(du(7, 26, 118, 80));
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName("1092");
    bar_->setGeometry(du(125, 26, 10, 80));
    connect(bar_, &QScrollBar::actionTriggered, this, &CLayerDlg::onScrollAction);

    palette_ = new PaintArea(
        this, [this](QPainter& p, const QRect&) { paintPalette(p); }, [this](const QPoint& pt) { clickPalette(pt); });
    palette_->setObjectName("1079");
    palette_->setGeometry(du(142, 5, 120, 82));

    make_label(this, 1006, "顏色號碼:")->setGeometry(du(142, 92, 40, 8));
    number_ = make_label(this, 1007, "0");
    number_->setGeometry(du(184, 92, 20, 8));
    swatch_ = new PaintArea(this, [this](QPainter& p, const QRect&) { paintSwatch(p); });
    swatch_->setObjectName("1094");
    swatch_->setGeometry(du(208, 89, 30, 13));

    make_label(this, 1005, "新建層名稱:")->setGeometry(du(7, 112, 46, 8));
    new_name_ = new QLineEdit(this);
    new_name_->setObjectName("1088");
    new_name_->setMaxLength(LAYER_NAME_MAX);
    new_name_->setGeometry(du(54, 110, 42, 12));
    new_btn_ = make_button(this, 1089, "新建");
    new_btn_->setGeometry(du(100, 109, 32, 14));
    del_btn_ = make_button(this, 1090, "刪除");
    del_btn_->setGeometry(du(136, 109, 32, 14));
    ok_btn_ = make_button(this, 1, "確認");
    ok_btn_->setGeometry(du(178, 109, 40, 14));
    ok_btn_->setDefault(true);
    cancel_btn_ = make_button(this, 2, "取消");
    cancel_btn_->setGeometry(du(222, 109, 40, 14));
    connect(new_btn_, &QPushButton::clicked, this, &CLayerDlg::onNew);
    connect(del_btn_, &QPushButton::clicked, this, &CLayerDlg::onDelete);
    connect(ok_btn_, &QPushButton::clicked, this, &CLayerDlg::accept);
    connect(cancel_btn_, &QPushButton::clicked, this, &CLayerDlg::reject);
    setFixedSize(du(0, 0, 270, 132).size());

    showCurrentName();
    updateDeleteButton();
    ok_btn_->setEnabled(model_.count() > 0);

    // Palette geometry inside the palette area.
    cell_w_ = std::max(1, (palette_->width() - 8) / 16);
    cell_h_ = std::max(1, (palette_->height() - 8) / 16);
    initPainter();
}

void CLayerDlg::initPainter() {
    painter_.Init(&model_.work, model_.current, rows_->rect(), bar_, rows_->fontMetrics());
}

QRect CLayerDlg::paletteRect() const { return QRect(4, 4, 16 * cell_w_, 16 * cell_h_); }

void CLayerDlg::showCurrentName() {
    const LayerRec* r = model_.work.GetAt(model_.current);
    cur_name_->setText(r && model_.work.IsValid(model_.current) ? qs_big5(r->name) : QString());
}

void CLayerDlg::updateDeleteButton() {
    del_btn_->setEnabled(model_.work.IsValid(model_.current) && !model_.row_in_use(model_.current));
}

void CLayerDlg::paintRows(QPainter& p, const QRect& r) {
    p.setPen(QColor(128, 128, 128));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rows_->rect().adjusted(0, 0, -1, -1));
    p.setFont(rows_->font());
    painter_.PaintLayerRows(p, r);
}

void CLayerDlg::paintPalette(QPainter& p) {
    const QColor bg = palette().color(QPalette::Window);
    for (int n = 0; n < 254; ++n) {
        const int l = 4 + (n % 16) * cell_w_;
        const int t = 4 + (n / 16) * cell_h_;
        paint_color_cell(p, l, t, l + cell_w_ - 1, t + cell_h_ - 1, palette_qcolor(n), n == model_.chosen_color, bg);
    }
}

void CLayerDlg::paintSwatch(QPainter& p) {
    const QRect r = swatch_->rect().adjusted(2, 2, -2, -2);
    paint_color_cell(p, r.left(), r.top(), r.right() + 1, r.bottom() + 1, palette_qcolor(model_.chosen_color), true,
                     palette().color(QPalette::Window));
}

void CLayerDlg::clickRows(const QPoint& pos) {
    int row = -1, col = -1;
    if (painter_.HitTestColumn(pos.x(), pos.y(), &row, &col) < 0) return;
    switch (col) {
    case 1: model_.cycle_state(row); break;
    case 3: model_.set_row_color(row); break;
    default:
        model_.set_current(row);
        painter_.SetCurrent(row);
        showCurrentName();
        updateDeleteButton();
        break;
    }
    rows_->repaint();
}

int CLayerDlg::clickPalette(const QPoint& pos) {
    if (!paletteRect().contains(pos)) return 0;
    const int n = (pos.x() - 4) / cell_w_ + 16 * ((pos.y() - 4) / cell_h_);
    if (n < 0 || n >= 254) return 0;
    chooseColor(n);
    return 1;
}

void CLayerDlg::chooseColor(int n) {
    if (n < 0 || n > 253) return;
    model_.chosen_color = n;
    number_->setText(QString::number(n));
    palette_->update();
    swatch_->update();
}

void CLayerDlg::onNew() {
    std::string typed = big5_of(new_name_->text());
    std::string name = typed;
    const int r = model_.add_layer(name);
    if (r != 0 && name != typed) new_name_->setText(qs_big5(name));
    if (r != 1) return;
    const int count = model_.count();
    if (count == 1) ok_btn_->setEnabled(true);
    const int visible = painter_.GetVisible();
    if (count > visible) {
        bar_->setEnabled(true);
        bar_->setRange(0, count - 1);
        bar_->setSliderPosition(model_.current);
        painter_.ForceFirst(std::max(0, count - visible + 1));
    }
    rows_->update();
}

void CLayerDlg::onDelete() {
    if (!model_.work.IsValid(model_.current) || model_.row_in_use(model_.current)) return;
    if (!model_.delete_current()) return;
    const int count = model_.count();
    if (count == 0) ok_btn_->setEnabled(false);
    painter_.SetCurrent(model_.current);
    int first = painter_.GetFirst();
    if (model_.current < first) first = first - 1;
    updateDeleteButton();
    const int visible = painter_.GetVisible();
    if (count > visible) {
        bar_->setEnabled(true);
        bar_->setRange(0, count - 1);
        bar_->setSliderPosition(model_.current);
        if (first > count - visible + 1) first = count - visible + 1;
    } else {
        bar_->setEnabled(false);
        first = 0;
    }
    painter_.ForceFirst(std::max(0, first));
    showCurrentName();
    rows_->update();
}

void CLayerDlg::onScrollAction(int action) {
    const int code = scroll_code_of_action(action);
    if (code < 0) {
        bar_->setSliderPosition(painter_.GetFirst());
        return;
    }
    if (painter_.OnVScroll(code, bar_->sliderPosition(), bar_)) rows_->repaint();
}

void CLayerDlg::accept() {
    if (model_.count() < 1) return;
    QDialog::accept();
}

// ---------------------------------------------------------------------------

int run_layer_dialog(int* changed, QWidget* parent) {
    CLayerDlg d(parent);
    int cur = cur_layer;
    if (d.exec() == QDialog::Accepted) cur = apply_layer_dialog(d.model());
    if (changed) *changed = d.model().changed ? 1 : 0;
    return cur;
}

void layer_dialog_command(QWidget* parent) {
    int changed = 0;
    const int layer = run_layer_dialog(&changed, parent);
    finish_layer_command(layer, changed != 0);
}
