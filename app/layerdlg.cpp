/*
 * Shows the layer settings dialog and turns clicks and button presses into edits of model_, a
 * working copy of the drawing's layers. The constructor opens the model, builds the controls and
 * then gives the list painter the working table. After that, each handler changes the model first
 * and refreshes the painter, scroll bar, labels or buttons afterwards. Nothing reaches the
 * drawing's layer table until run_layer_dialog sees OK and passes the model to apply_layer_dialog.
 * layer_dialog_command then finishes the command with the resulting layer, after Cancel as well.
 */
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
#include "widgets/palette.h"

namespace {

// A hand-painted area of a dialog: paints and takes clicks through the
// dialog's functions.
class PaintArea : public QWidget {
public:
    using PaintFn = std::function<void(QPainter&, const QRect&)>;
    using PressFn = std::function<void(const QPoint&)>;
    // press may be left empty, as for the swatch; the area then only paints.
    PaintArea(QWidget* parent, PaintFn paint, PressFn press = {})
        : QWidget(parent), paint_(std::move(paint)), press_(std::move(press)) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        paint_(p, e->rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Other buttons, and areas without a press function, fall through to QWidget, which
        // ignores the event so that it goes on to the parent.
        if (press_ && e->button() == Qt::LeftButton)
            press_(e->position().toPoint());
        else
            QWidget::mousePressEvent(e);
    }

private:
    PaintFn paint_;
    PressFn press_;
};

}  // namespace

// --- CLayerDlg -------------------------------------------------------------------

namespace {

QLabel* make_label(QWidget* parent, int id, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    // An id of 0 means a plain caption that gets no object name.
    if (id) l->setObjectName(QString::number(id));
    return l;
}

QPushButton* make_button(QWidget* parent, int id, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    // Buttons in a QDialog are auto-default unless told otherwise, so a focused New or Delete
    // would take the Enter key. With this off, Enter goes to OK, the default button.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Converts dialog units to pixels: x counts quarters of the average character width, y eighths of
// the font height. Multiplying before dividing keeps the fraction as long as possible. With a
// character 7 wide and 16 high, du(7, 5, 32, 8) gives x 12, y 10, width 56, height 16.
QRect CLayerDlg::du(int x, int y, int w, int h) const {
    const QFontMetrics fm(font());
    const int bx = std::max(1, fm.averageCharWidth());
    const int by = std::max(1, fm.height());
    return QRect(x * bx / 4, y * by / 8, w * bx / 4, h * by / 8);
}

CLayerDlg::CLayerDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("設定層"));
    setObjectName("133");
    // Must run before the controls are set up below, because the name label, the Delete and OK
    // buttons and the painter all read the model.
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
    // The limit here counts characters, while clean_layer_name counts Big5 bytes. Eight two-byte
    // characters can be typed, but only the first four survive the cut.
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
    // Leaves a margin of 4 pixels on each side of a 16 by 16 grid. An area 210 wide gives (210 -
    // 8) / 16 = 12 pixels per cell. The palette's geometry must already be set at this point.
    cell_h_ = std::max(1, (palette_->height() - 8) / 16);
    initPainter();
}

void CLayerDlg::initPainter() {
    // Passes the address of the working table, not a copy, together with the size and font of the
    // row area. rows_ and bar_ must therefore exist and have their geometry.
    painter_.Init(&model_.work, model_.current, rows_->rect(), bar_, rows_->fontMetrics());
}

QRect CLayerDlg::paletteRect() const { return QRect(4, 4, 16 * cell_w_, 16 * cell_h_); }

void CLayerDlg::showCurrentName() {
    const LayerRec* r = model_.work.GetAt(model_.current);
    // With no valid current row, as after the last layer is deleted, the label is cleared.
    cur_name_->setText(r && model_.work.IsValid(model_.current) ? qs_big5(r->name) : QString());
}

void CLayerDlg::updateDeleteButton() {
    // Layer "0" counts as in use even without entities, so it cannot be deleted. Rows added in
    // this dialog never count as in use.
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
    // Colours stop at 253, so the last of the 16 grid rows has only 14 cells. Colour 37 lies in
    // column 5, row 2. clickPalette inverts this layout, so the two must change together.
    for (int n = 0; n < 254; ++n) {
        const int l = 4 + (n % 16) * cell_w_;
        const int t = 4 + (n / 16) * cell_h_;
        paint_color_cell(p, l, t, l + cell_w_ - 1, t + cell_h_ - 1, palette_qcolor(n), n == model_.chosen_color, bg);
    }
}

void CLayerDlg::paintSwatch(QPainter& p) {
    const QRect r = swatch_->rect().adjusted(2, 2, -2, -2);
    // QRect::right() is left + width - 1, hence the + 1. A swatch 52 wide shrinks to 2..49 and is
    // passed as 2 and 50.
    paint_color_cell(p, r.left(), r.top(), r.right() + 1, r.bottom() + 1, palette_qcolor(model_.chosen_color), true,
                     palette().color(QPalette::Window));
}

void CLayerDlg::clickRows(const QPoint& pos) {
    int row = -1, col = -1;
    // A click outside the rows changes nothing.
    if (painter_.HitTestColumn(pos.x(), pos.y(), &row, &col) < 0) return;
    // Column 1 cycles the state and column 3 applies the chosen palette colour, both without
    // making the row current. A click on another column selects the row, and only then do the name
    // label and Delete button need refreshing.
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
    // With cells 12 wide and 9 high, a click at (64, 22) gives 60 / 12 + 16 * (18 / 9) = 37.
    const int n = (pos.x() - 4) / cell_w_ + 16 * ((pos.y() - 4) / cell_h_);
    // The grid rectangle also covers the two places after colour 253, so the number itself needs
    // checking.
    if (n < 0 || n >= 254) return 0;
    chooseColor(n);
    return 1;
}

void CLayerDlg::chooseColor(int n) {
    // Also reachable without a palette click, so the range is checked again before the model takes
    // the value.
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
    // add_layer cleans name in place. A duplicate or an added name goes back into the field in its
    // cleaned form, while a refused one leaves the typed text for the user to correct.
    if (r != 0 && name != typed) new_name_->setText(qs_big5(name));
    if (r != 1) return;
    const int count = model_.count();
    if (count == 1) ok_btn_->setEnabled(true);
    const int visible = painter_.GetVisible();
    if (count > visible) {
        bar_->setEnabled(true);
        bar_->setRange(0, count - 1);
        bar_->setSliderPosition(model_.current);
        // Scrolls to the end so that the new row comes into view: 12 layers with 10 visible rows
        // give a first row of 3. The current row stays as it was.
        painter_.ForceFirst(std::max(0, count - visible + 1));
    }
    rows_->update();
}

void CLayerDlg::onDelete() {
    // Repeats the condition of the Delete button, since this method is public and can be called
    // without the button.
    if (!model_.work.IsValid(model_.current) || model_.row_in_use(model_.current)) return;
    if (!model_.delete_current()) return;
    const int count = model_.count();
    if (count == 0) ok_btn_->setEnabled(false);
    // Deleting the last row moves the model's current row up, so the painter has to be told the
    // new one.
    painter_.SetCurrent(model_.current);
    int first = painter_.GetFirst();
    // If the current row has moved above the top of the window, the list scrolls back by one row
    // to show it.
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
        // When all rows fit, the list starts at the top and the bar is switched off.
        first = 0;
    }
    painter_.ForceFirst(std::max(0, first));
    showCurrentName();
    rows_->update();
}

void CLayerDlg::onScrollAction(int action) {
    const int code = scroll_code_of_action(action);
    if (code < 0) {
        // An action with no scroll code is undone by putting the slider back on the painter's
        // first row.
        bar_->setSliderPosition(painter_.GetFirst());
        return;
    }
    // Qt emits actionTriggered after moving the slider position but before updating the value, so
    // sliderPosition() is the one that holds the new place.
    if (painter_.OnVScroll(code, bar_->sliderPosition(), bar_)) rows_->repaint();
}

void CLayerDlg::accept() {
    // Refuses to close with no layers left, even if called without the OK button, which is
    // disabled in that case.
    if (model_.count() < 1) return;
    QDialog::accept();
}

// ---------------------------------------------------------------------------

int run_layer_dialog(int* changed, QWidget* parent) {
    CLayerDlg d(parent);
    // After Cancel the present layer is returned unchanged.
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
