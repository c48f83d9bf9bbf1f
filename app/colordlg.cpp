// The colour dialog and the palette swatches.
#include "app/colordlg.h"

#include "platform/qt/dlgutil.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

#include <cstdlib>

#include "core/entity.h"
#include "core/messages.h"
#include "platform/qt/dc.h"
#include "platform/qt/qtbase.h"
#include "view/attrs.h"

// Lets the operator pick a palette colour by number, by a click on the grid or by the "by layer"
// button. All three ways end in ChooseColor, which stores the choice in chosen_ and repaints the
// grid and the swatch, both of which read it back through Chosen(). The number field follows the
// choice, and its textChanged signal leads back into OnNumberChanged, which ignores a number
// already chosen. InitDialog finishes the layout at the first show, so hide_by_layer must be set
// before that. The two functions at the end run the dialog and return the colour, or -1.
int color_from_number_text(const std::string& text, int previous) {
    if (text.empty()) return COLOR_BY_LAYER;
    const int n = std::atoi(text.c_str());
    return (n >= 0 && n < PALETTE_PICKABLE) ? n : previous;
}

namespace {

// The palette area (1079): the 254 cells, the chosen one marked.
class PaletteArea : public QWidget {
public:
    PaletteArea(CColorDlg* dlg, QWidget* parent) : QWidget(parent), dlg_(dlg) {}

protected:
    void paintEvent(QPaintEvent*) override { paint_palette_cells(this, dlg_->Geom(), dlg_->Chosen()); }
    void mousePressEvent(QMouseEvent* e) override {
        // The click is in the widget's own coordinates, which fit because Geom() places the grid
        // at 0, 0 of the same widget.
        dlg_->ClickAt(e->position().toPoint().x(), e->position().toPoint().y());
        QWidget::mousePressEvent(e);
    }

private:
    CColorDlg* dlg_;
};

// The swatch of the chosen colour (1007), or the text "by layer".
class SwatchBox : public QWidget {
public:
    SwatchBox(CColorDlg* dlg, QWidget* parent) : QWidget(parent), dlg_(dlg) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int c = dlg_->Chosen();
        if (c == COLOR_BY_LAYER) {
            p.drawText(rect(), Qt::AlignCenter, qs_big5(load_str(2421)));
            return;
        }
        if (c < 0 || c > 254) return;
        QImage img(size(), QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it is filled with the window background before the
        // swatch is drawn.
        img.fill(to_qcolor(window_bg_color()));
        {
            // The inner block ends the Dc before the image it draws on is painted to the widget.
            Dc dc(&img);
            draw_color_swatch(0, 0, width(), height(), c, 1, &dc);
        }
        p.drawImage(0, 0, img);
    }

private:
    CColorDlg* dlg_;
};

// The layout in pixels (the template is 160 x 165 dialog units).
constexpr int kDlgW = 320;
constexpr int kDlgH = 336;
const QRect kLabelRect(10, 12, 72, 22);
const QRect kEditRect(86, 10, 50, 26);
const QRect kSwatchRect(146, 8, 164, 30);
const QRect kByLayerRect(10, 44, 110, 28);
const QRect kAreaRect(10, 78, 300, 210);  // the hidden group box
const QRect kOkRect(62, 298, 90, 30);
const QRect kCancelRect(168, 298, 90, 30);

}  // namespace

// Creates the controls but does not yet show the colour in the field; that waits for InitDialog,
// since hide_by_layer can be set only after construction.
CColorDlg::CColorDlg(int colour, QWidget* parent) : QDialog(parent), chosen_(colour) {
    setObjectName("134");
    setWindowTitle(QString::fromUtf8("選取使用顏色"));
    setFixedSize(kDlgW, kDlgH);

    auto* label = new QLabel(QString::fromUtf8("顏色號碼:"), this);
    label->setObjectName("1006");
    label->setGeometry(kLabelRect);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("1077");
    edit_->setMaxLength(3);
    edit_->setGeometry(kEditRect);
    swatch_ = new SwatchBox(this, this);
    swatch_->setObjectName("1007");
    swatch_->setGeometry(kSwatchRect);
    by_layer_ = new QPushButton(QString::fromUtf8("由層決定"), this);
    by_layer_->setObjectName("1078");
    // Buttons in a QDialog are auto-default unless told otherwise, and one with the focus would
    // take the Enter key from the OK button.
    by_layer_->setAutoDefault(false);
    by_layer_->setGeometry(kByLayerRect);
    area_ = new PaletteArea(this, this);
    area_->setObjectName("1079");
    area_->setGeometry(kAreaRect);
    auto* ok = new QPushButton(QString::fromUtf8("確認"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->setGeometry(kOkRect);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    cancel->setGeometry(kCancelRect);

    connect(edit_, &QLineEdit::textChanged, this, &CColorDlg::OnNumberChanged);
    connect(by_layer_, &QPushButton::clicked, this, &CColorDlg::OnByLayer);
    connect(ok, &QPushButton::clicked, this, &CColorDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CColorDlg::reject);
}

// Worked out from the area's present size at each call, so painting and hit testing agree after
// InitDialog has enlarged the area.
PaletteGeom CColorDlg::Geom() const { return palette_geom(0, 0, area_->width(), area_->height()); }

void CColorDlg::InitDialog() {
    // showEvent comes again whenever the dialog is shown anew; a second run would overwrite the
    // operator's choice in the field.
    if (inited_) return;
    inited_ = true;
    if (hide_by_layer == 1 && by_layer_) {
        // The grid moves up into the button's place and its cells grow.
        QRect a = area_->geometry();
        // setTop keeps the bottom edge, so the area gains height: from 78 up to 44 it grows from
        // 210 to 244 pixels.
        a.setTop(by_layer_->geometry().top());
        delete by_layer_;
        by_layer_ = nullptr;
        area_->setGeometry(a);
    }
    ChooseColor(chosen_);
    // "By layer" has no number, so the field stays empty for it.
    if (chosen_ >= 0 && chosen_ < PALETTE_PICKABLE) edit_->setText(QString::number(chosen_));
}

void CColorDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CColorDlg::ChooseColor(int n) {
    chosen_ = n;
    area_->update();
    swatch_->update();
}

void CColorDlg::ClickAt(int x, int y) {
    const int n = palette_cell_at(Geom(), x, y);
    if (n < 0) return;
    // The colour is stored before the text is set, so the textChanged signal finds the same number
    // and does nothing more. A click beside the cells has already returned.
    ChooseColor(n);
    edit_->setText(QString::number(n));
}

void CColorDlg::OnByLayer() {
    edit_->clear();
    // Clearing a filled field already chooses "by layer" through OnNumberChanged, but an empty
    // field sends no signal, so the choice is made here as well.
    ChooseColor(COLOR_BY_LAYER);
}

// Runs on every keystroke, so typing 25 chooses 2 and then 25. A number outside the pickable range
// keeps the previous colour, while the typed text stays in the field.
void CColorDlg::OnNumberChanged(const QString& text) {
    const std::string t = big5_of(text);
    const int n = color_from_number_text(t, chosen_);
    if (n != chosen_) ChooseColor(n);
}

void CColorDlg::accept() {
    // The field is limited to three characters, which can be more than three bytes in Big5, so the
    // bytes are cut as well.
    number_text_ = big5_of(edit_->text()).substr(0, 3);
    QDialog::accept();
}

// Starts from the current colour but does not change it; the caller gets the choice, which may be
// COLOR_BY_LAYER, or -1 after Cancel.
int choose_color(QWidget* parent) {
    CColorDlg dlg(cur_color, parent);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    return dlg.Chosen();
}

int choose_layer_color(int initial, QWidget* parent) {
    CColorDlg dlg(initial, parent);
    // Has to come before run_modal, because InitDialog reads it when the dialog is first shown.
    dlg.hide_by_layer = 1;
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    // A layer cannot take its colour from itself: an emptied number keeps
    // the layer's colour.
    const int c = dlg.Chosen();
    return (c >= 0 && c < PALETTE_PICKABLE) ? c : -1;
}
