/*
 * Builds dialog 193 from fixed positions and keeps the chosen colour in step between three
 * controls. A palette click, an edit of the number and the "by layer" button each set colour_ and
 * then repaint the palette and the swatch, which read it while painting. The layer list works on a
 * filtered copy of the layer table, so a row is turned back into a layer only in accept.
 * run_shadow_dlg copies the results out after OK, and a cancelled dialog leaves the caller's
 * values as they were.
 */
#include "effects/shadow_dlg.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <functional>

#include "core/messages.h"
#include "effects/shadow_cmd.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "widgets/palette.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

constexpr int STR_BY_LAYER = 2421;
constexpr int kMargin = 4;

// A widget whose painting and left click are given as functions, so that the layer list and the
// swatch need no classes of their own.
class PaintBox : public QWidget {
public:
    using PaintFn = std::function<void(QPainter&)>;
    using PressFn = std::function<void(const QPoint&)>;
    PaintBox(QWidget* parent, PaintFn paint, PressFn press = {})
        : QWidget(parent), paint_(std::move(paint)), press_(std::move(press)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paint_(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The swatch passes no press function, and calling an empty std::function would throw.
        if (press_ && e->button() == Qt::LeftButton) press_(e->position().toPoint());
        QWidget::mousePressEvent(e);
    }

private:
    PaintFn paint_;
    PressFn press_;
};

}  // namespace

// The palette group box: the 254 colours in a 16 x 16 grid inside it.
class ShadowPaletteBox : public QGroupBox {
public:
    explicit ShadowPaletteBox(CShadowDlg* dlg) : QGroupBox(dlg), dlg_(dlg) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        // The frame and caption are painted first, then the cells on top of them.
        QGroupBox::paintEvent(e);
        int l, t, r, b;
        dlg_->paletteRect(&l, &t, &r, &b);
        paint_palette_cells(this, palette_geom(l, t, r, b), dlg_->colour_);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint p = e->position().toPoint();
        dlg_->clickPalette(p.x(), p.y());
        QGroupBox::mousePressEvent(e);
    }

private:
    CShadowDlg* dlg_;
};

CShadowDlg::CShadowDlg(int layer, int colour, double gap, QWidget* parent)
    : QDialog(parent), layer_(layer), colour_(colour), gap_(gap) {
    setObjectName("193");
    setWindowTitle(u8("陰影"));
    const QFontMetrics fm(font());
    const int ch = std::max(8, fm.height());
    const int cw = std::max(4, fm.averageCharWidth());

    // The layer list: every layer except the system layers.
    int current = 0;
    // current is a row, not a layer index: the row count before the copy is added is the number
    // the new row gets. With layers 0 to 2 and layer 1 a system layer, layer 2 becomes row 1. A
    // layer that is not listed leaves row 0 current.
    for (int i = 0; i < layer_table.GetCount(); ++i) {
        if (layer_table.IsSystem(i) == 1) continue;
        LayerRec rec;
        layer_table.GetRec(i, rec);
        if (i == layer) current = rows_table_.GetCount();
        rows_table_.AddCopy(rec);
    }
    auto* heading = new QLabel(u8("層名稱          狀態          顏色"), this);
    heading->setObjectName("-1");
    heading->setGeometry(8, 8, cw * 34, ch);
    // The functions read rows_ when the widget paints or is pressed, not here, so they see the
    // pointer assigned by this statement.
    rows_ = new PaintBox(
        this,
        [this](QPainter& p) {
            p.setPen(QColor(128, 128, 128));
            // A one pixel pen draws one pixel beyond the rectangle's width and height, hence the
            // -1.
            p.drawRect(rows_->rect().adjusted(0, 0, -1, -1));
            p.setFont(rows_->font());
            painter_.PaintLayerRows(p, rows_->rect());
        },
        [this](const QPoint& pt) { clickRows(pt.x(), pt.y()); });
    rows_->setObjectName("1214");
    rows_->setGeometry(8, 8 + ch + 2, cw * 32, ch * 10);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName("1215");
    bar_->setGeometry(rows_->geometry().right() + 1, rows_->y(), 16, rows_->height());
    // The signal comes before the bar takes its new value, so sliderPosition is the requested
    // position. An action without a scroll code puts the slider back to the painter's first row.
    QObject::connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
        const int code = scroll_code_of_action(action);
        if (code < 0) {
            bar_->setSliderPosition(painter_.GetFirst());
            return;
        }
        if (painter_.OnVScroll(code, bar_->sliderPosition(), bar_)) rows_->update();
    });
    // Init takes the list's rectangle, its font and the bar, so the rows and both geometries must
    // be set before it.
    painter_.Init(&rows_table_, current, rows_->rect(), bar_, rows_->fontMetrics());
    painter_.SetCurrent(current);

    // The palette, the colour number, "by layer" and the swatch.
    const int px = bar_->geometry().right() + 12;
    auto* box = new ShadowPaletteBox(this);
    box->setObjectName("1212");
    box->setGeometry(px, 8, 16 * 14 + 2 * kMargin, 16 * 12 + 18);
    palette_ = box;
    const int ny = box->geometry().bottom() + 8;
    auto* number_label = new QLabel(u8("顏色號碼:"), this);
    number_label->setObjectName("1208");
    number_label->setGeometry(px, ny, cw * 10, ch + 6);
    number_ = new QLineEdit(this);
    number_->setObjectName("1209");
    number_->setMaxLength(3);
    number_->setGeometry(px + cw * 10, ny, cw * 6, ch + 6);
    number_->setText(colour >= 0 && colour <= 253 ? QString::number(colour) : QString());
    // textEdited reports typing only; setText in clickPalette and clear in the "by layer" button
    // do not come back through numberEdited.
    QObject::connect(number_, &QLineEdit::textEdited, this, [this] { numberEdited(); });
    swatch_ = new PaintBox(this, [this](QPainter& p) {
        if (colour_ >= 0 && colour_ <= 253) {
            // QRect::right is left + width - 1, so 1 is added for the edge past the last pixel: a
            // swatch 40 wide gives r from 1 to 38, and 1 and 39 are passed.
            const QRect r = swatch_->rect().adjusted(1, 1, -1, -1);
            paint_color_cell(p, r.left(), r.top(), r.right() + 1, r.bottom() + 1, palette_qcolor(colour_), false,
                             palette().color(QPalette::Window));
        } else {
            p.drawText(swatch_->rect(), Qt::AlignCenter, qs_big5(load_str(STR_BY_LAYER)));
        }
    });
    swatch_->setObjectName("1210");
    swatch_->setGeometry(px + cw * 17, ny, cw * 10, ch + 6);
    auto* by_layer = new QPushButton(u8("由層決定"), this);
    by_layer->setObjectName("1211");
    // Without this the button could become the default when focused, and Enter would press it
    // instead of OK.
    by_layer->setAutoDefault(false);
    by_layer->setGeometry(px + cw * 28, ny, cw * 10, ch + 8);
    QObject::connect(by_layer, &QPushButton::clicked, this, [this] {
        number_->clear();
        colour_ = 255;
        palette_->update();
        swatch_->update();
    });

    // The gap, OK and Cancel.
    const int gy = std::max(rows_->geometry().bottom(), ny + ch + 8) + 10;
    auto* gap_label = new QLabel(u8("偏置值:"), this);
    gap_label->setObjectName("1216");
    gap_label->setGeometry(8, gy, cw * 8, ch + 6);
    gap_edit_ = new QLineEdit(this);
    gap_edit_->setObjectName("1217");
    gap_edit_->setGeometry(8 + cw * 8, gy, cw * 12, ch + 6);
    gap_edit_->setText(edit_text_of(gap));
    auto* ok = new QPushButton(u8("確認"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(u8("取消"), this);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    const int right = box->geometry().right();
    // Both buttons take the wider size hint; Cancel ends at the palette's right edge and OK stands
    // 6 pixels to its left.
    const int bw = std::max(ok->sizeHint().width(), cancel->sizeHint().width());
    cancel->setGeometry(right - bw, gy, bw, ok->sizeHint().height());
    ok->setGeometry(right - 2 * bw - 6, gy, bw, ok->sizeHint().height());
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(right + 10, gy + ok->sizeHint().height() + 10);
}

// The grid's geometry takes the group box whole (palette_geom keeps the
// margins and the caption clear).
void CShadowDlg::paletteRect(int* l, int* t, int* r, int* b) const {
    *l = 0;
    *t = 0;
    *r = palette_->width();
    *b = palette_->height();
}

int CShadowDlg::clickPalette(int x, int y) {
    int l, t, r, b;
    paletteRect(&l, &t, &r, &b);
    // Uses the same geometry as the painting in ShadowPaletteBox, so the cell found is the cell
    // seen. The grid may have cells from PALETTE_PICKABLE up; they are not chosen.
    const int n = palette_cell_at(palette_geom(l, t, r, b), x, y);
    if (n < 0 || n >= PALETTE_PICKABLE) return 0;
    colour_ = n;
    number_->setText(QString::number(n));
    palette_->update();
    swatch_->update();
    return 1;
}

void CShadowDlg::clickRows(int x, int y) {
    const int row = painter_.HitTest(x, y);
    if (row < 0) return;
    painter_.SetCurrent(row);
    rows_->update();
}

void CShadowDlg::numberEdited() {
    const QString t = number_->text().left(3).trimmed();
    if (t.isEmpty()) {
        colour_ = 255;
    } else {
        bool ok = false;
        const int n = t.toInt(&ok);
        // Text that is no colour number leaves colour_ at the last accepted value. Typing 254 sets
        // 2, then 25, and the last digit changes nothing.
        if (!ok || n < 0 || n > 253) return;
        colour_ = n;
    }
    palette_->update();
    swatch_->update();
}

void CShadowDlg::accept() {
    double g = gap_;
    // The gap is read into a local first, so when it fails the dialog stays open with no member
    // changed.
    if (!ddx_double(gap_edit_, &g)) return;
    const int row = painter_.GetCurrent();
    // Rows and layer indices differ because system layers are left out, so the name leads back to
    // the layer. If no layer is found, layer_ keeps the value given to the constructor.
    const int found = rows_table_.IsValid(row) ? layer_table.Find(rows_table_.GetName(row)) : -1;
    if (found >= 0) layer_ = found;
    gap_ = g;
    QDialog::accept();
}

int run_shadow_dlg(int* layer, int* colour, double* gap) {
    if (!layer || !colour || !gap) return -1;
    CShadowDlg dlg(*layer, *colour, *gap);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    *layer = dlg.layer();
    *colour = dlg.colour();
    *gap = dlg.gap();
    return 1;
}
