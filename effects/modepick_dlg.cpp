/*
 * Shows a modal grid of picture buttons, one per weld or deform mode, and hands back the number
 * picked. run_picker opens the dialog on the caller's current mode and writes the choice back only
 * when the dialog is accepted. Modes count from 1, while buttons, labels and tables count from 0.
 * choice_ holds the answer; keyboard focus merely shows it, through the heavier frame a focused
 * button paints. A click records a choice, a double click records it and accepts at once.
 */
#include "effects/modepick_dlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "effects/effect_modes.h"
#include "platform/qt/dlgutil.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Object names are these bases plus the index: weld buttons take 1095 to 1103, deform buttons 1103
// to 1114. The shared 1103 does not clash, because a dialog builds only one set.
constexpr int kWeldFirstButton = 1095;
constexpr int kWeldFirstLabel = 1306;
constexpr int kDeformFirstButton = 1103;
constexpr int kDeformFirstLabel = 1294;
constexpr int kButtonW = 64;
constexpr int kButtonH = 48;
constexpr int kMargin = 10;
constexpr int kRowGap = 8;
constexpr int kColumns = 5;

struct DeformMode {
    const char* caption;
    const char* label;
};
// Entry i belongs to mode i + 1, so the order must match the cases of paint_deform. A thirteenth
// row would not compile; a missing one would leave null pointers.
constexpr DeformMode kDeformModes[DISTORTION_MODE_COUNT] = {
    {"Polygon", "四邊直線"}, {"Perspect", "四邊透視"}, {"Polygon6P", "六邊直線"}, {"Perspect6P", "六邊透視"},
    {"Arc", "四邊弧形"},     {"Fan", "扇形"},         {"FanPer", "扇形透視"},   {"ConePer", "圓錐透視"},
    {"Circle", "正圓"},      {"Ellipse", "橢圓"},     {"Wave", "波浪狀"},       {"Curve", "四邊曲線"},
};

// The two shapes of a weld picture: the first a square, the second a circle
// over its right half, and the pieces a mode keeps of them.
void paint_weld(QPainter& p, const QRectF& r, int mode) {
    // About the centre, the square spans -0.75 s to 0.25 s and the circle -0.15 s to 0.85 s. In
    // the 56 by 40 area paintEvent passes, s is 24, so the drawing reaches 18 left and 20.4 right
    // and fits.
    const double s = std::min(r.width(), r.height()) * 0.6;
    const QPointF c = r.center();
    QPainterPath a, b;
    a.addRect(QRectF(c.x() - s * 0.75, c.y() - s * 0.5, s, s));
    b.addEllipse(QPointF(c.x() + s * 0.35, c.y()), s * 0.5, s * 0.5);
    const QPainterPath uni = a.united(b), both = a.intersected(b), a_b = a.subtracted(b), b_a = b.subtracted(a);
    const QColor first(40, 40, 160), second(160, 40, 40);
    switch (mode) {
    case 1: p.fillPath(uni, first); break;
    case 2:
    case 8: p.fillPath(both, first); break;
    case 3:
    case 7: p.fillPath(a_b, first); break;
    case 4:
        // The overlap is filled after the union and covers it; in the other order the second
        // colour would be hidden.
        p.fillPath(uni, first);
        p.fillPath(both, second);
        break;
    case 5:
        p.fillPath(a_b, first);
        p.fillPath(b_a, second);
        break;
    case 6: p.fillPath(b_a, second); break;
    case 9:
        p.fillPath(b_a, second);
        p.fillPath(both, first);
        break;
    default: break;
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(a);
    p.drawPath(b);
}

// The frame of a deform mode with a letter-like bar inside.
void paint_deform(QPainter& p, const QRectF& r, int mode) {
    // The 15 percent margin leaves room for sides that swell past the frame: in mode 5 the top
    // control point is 0.3 h above the edge, and a quadratic curve gets half as far, 0.15 h.
    const QRectF f = r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15);
    const double l = f.left(), t = f.top(), rt = f.right(), b = f.bottom(), w = f.width(), h = f.height();
    QPainterPath path;
    switch (mode) {
    case 1: path.addRect(f); break;
    case 2: path.addPolygon(QPolygonF({{l + w * 0.25, t}, {rt - w * 0.25, t}, {rt, b}, {l, b}})); break;
    case 3:
        path.addPolygon(QPolygonF({{l, t}, {l + w / 2, t + h * 0.2}, {rt, t}, {rt, b}, {l + w / 2, b - h * 0.2}, {l, b}}));
        break;
    case 4:
        path.addPolygon(
            QPolygonF({{l + w * 0.2, t}, {l + w / 2, t + h * 0.2}, {rt - w * 0.2, t}, {rt, b}, {l + w / 2, b - h * 0.1}, {l, b}}));
        break;
    case 5:
        path.moveTo(l, t);
        path.quadTo(l + w / 2, t - h * 0.3, rt, t);
        path.quadTo(rt + w * 0.15, t + h / 2, rt, b);
        path.quadTo(l + w / 2, b + h * 0.3, l, b);
        path.quadTo(l - w * 0.15, t + h / 2, l, t);
        break;
    case 6:
    case 7: {
        // Both arcs share this centre below the frame, and their radii differ by h: 1.8 h and 0.8
        // h in mode 6, 1.4 h and 0.4 h in mode 7.
        const QPointF o(l + w / 2, b + h * (mode == 6 ? 0.8 : 0.4));
        const double ro = o.y() - t, ri = o.y() - b;
        const double span = mode == 6 ? 60 : 80;
        // Qt measures arc angles counter-clockwise from three o'clock. In mode 6 the outer arc
        // runs from 120 to 60 degrees, the second arcTo adds the right side as a line and returns
        // along the inner arc to 120, and closeSubpath draws the left side.
        path.arcMoveTo(QRectF(o.x() - ro, o.y() - ro, 2 * ro, 2 * ro), 90 + span / 2);
        path.arcTo(QRectF(o.x() - ro, o.y() - ro, 2 * ro, 2 * ro), 90 + span / 2, -span);
        path.arcTo(QRectF(o.x() - ri, o.y() - ri, 2 * ri, 2 * ri), 90 - span / 2, span);
        path.closeSubpath();
        break;
    }
    case 8:
        path.moveTo(l + w * 0.3, t);
        path.lineTo(rt - w * 0.3, t);
        path.lineTo(rt, b);
        path.quadTo(l + w / 2, b + h * 0.3, l, b);
        path.closeSubpath();
        break;
    case 9: path.addEllipse(QPointF(l + w / 2, t + h / 2), h / 2, h / 2); break;
    case 10: path.addEllipse(f); break;
    case 11:
        path.moveTo(l, t + h * 0.2);
        path.cubicTo(l + w / 3, t - h * 0.2, l + 2 * w / 3, t + h * 0.6, rt, t + h * 0.2);
        path.lineTo(rt, b - h * 0.2);
        // The lower edge runs right to left, so its control points come in reverse; both edges
        // then rise and fall by the same offsets and the band stays 0.6 h high.
        path.cubicTo(l + 2 * w / 3, b + h * 0.2, l + w / 3, b - h * 0.6, l, b - h * 0.2);
        path.closeSubpath();
        break;
    case 12:
        path.moveTo(l, t);
        path.cubicTo(l + w / 3, t - h * 0.25, l + 2 * w / 3, t + h * 0.25, rt, t);
        path.cubicTo(rt + w * 0.1, t + h / 3, rt - w * 0.1, b - h / 3, rt, b);
        path.cubicTo(l + 2 * w / 3, b + h * 0.25, l + w / 3, b - h * 0.25, l, b);
        path.cubicTo(l - w * 0.1, b - h / 3, l + w * 0.1, t + h / 3, l, t);
        break;
    default: break;
    }
    p.fillPath(path, QColor(200, 220, 255));
    p.setPen(QPen(QColor(40, 40, 160), 1));
    p.drawPath(path);
}

}  // namespace

ModePictureButton::ModePictureButton(int kind, int mode, const QString& caption, QWidget* parent)
    : QPushButton(caption, parent), kind_(kind), mode_(mode) {
    setFixedSize(kButtonW, kButtonH);
    // Without this a focused mode button would take the Enter key from OK, the dialog's default
    // button.
    setAutoDefault(false);
}

void ModePictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.fillRect(r, isDown() ? QColor(210, 210, 210) : QColor(245, 245, 245));
    if (kind_ == 0)
        paint_weld(p, r.adjusted(3, 3, -3, -3), mode_);
    else
        paint_deform(p, r.adjusted(3, 3, -3, -3), mode_);
    // The focused choice is framed.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(hasFocus() ? QColor(0, 0, 0) : QColor(150, 150, 150), hasFocus() ? 2 : 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -1, -1));
}

// A left double click is not passed to the base class, so the button is not pressed a second time;
// other mouse buttons keep the base behaviour.
void ModePictureButton::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        emit doubleClicked();
        return;
    }
    QPushButton::mouseDoubleClickEvent(e);
}

// Kind 0 makes the weld dialog, other values the deform one. The mode is not range-checked: one
// that matches no button frames none, and OK returns it unchanged unless a button is chosen first.
CModePickDlg::CModePickDlg(int kind, int mode, QWidget* parent) : QDialog(parent), kind_(kind), choice_(mode) {
    const bool weld = kind == 0;
    setObjectName(weld ? "200" : "221");
    setWindowTitle(u8(weld ? "選取焊切模式" : "選取變形模式"));
    const int count = weld ? WELD_MODE_COUNT : DISTORTION_MODE_COUNT;
    const int first_button = weld ? kWeldFirstButton : kDeformFirstButton;
    const int first_label = weld ? kWeldFirstLabel : kDeformFirstLabel;

    std::vector<QLabel*> labels;
    for (int i = 0; i < count; ++i) {
        const int m = i + 1;
        // A deform button's tip is the mode's name in the program's
        // language (the caption is the mode's internal word); a weld mode's
        // name (OR, AND, CUT_XOR ...) is the operator's own.
        const QString caption = weld ? QString::fromLatin1(weld_mode_name(m)) : u8(kDeformModes[i].label);
        auto* b = new ModePictureButton(kind, m, caption, this);
        b->setObjectName(QString::number(first_button + i));
        b->setToolTip(caption);
        QObject::connect(b, &QPushButton::clicked, this, [this, m] { choose(m); });
        QObject::connect(b, &ModePictureButton::doubleClicked, this, [this, m] {
            choose(m);
            accept();
        });
        buttons_.push_back(b);
        auto* label = new QLabel(weld ? caption : u8(kDeformModes[i].label), this);
        label->setObjectName(QString::number(first_label + i));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->adjustSize();
        labels.push_back(label);
    }

    // The grid: a fifth of a button's width between columns (in the weld
    // dialog at least its last label's width), each label under its button.
    int step_x = kButtonW + kButtonW / 5;
    if (weld) step_x = std::max(step_x, labels.back()->sizeHint().width());
    int label_h = 0;
    for (QLabel* l : labels) label_h = std::max(label_h, l->sizeHint().height());
    const int step_y = kButtonH + 2 + label_h + kRowGap;
    for (int i = 0; i < count; ++i) {
        const int x = kMargin + (i % kColumns) * step_x;
        const int y = kMargin + (i / kColumns) * step_y;
        buttons_[static_cast<size_t>(i)]->move(x, y);
        QLabel* l = labels[static_cast<size_t>(i)];
        // A label wider than its button overhangs equally on both sides: at 80 wide, x shifts by
        // (64 - 80) / 2 = -8.
        const int lw = std::max(l->sizeHint().width(), kButtonW);
        l->setGeometry(x + (kButtonW - lw) / 2, y + kButtonH + 2, lw, label_h);
    }
    const int rows = (count + kColumns - 1) / kColumns;

    auto* ok = new QPushButton(u8("確認"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(u8("取消"), this);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    const int bw = std::max(ok->sizeHint().width(), cancel->sizeHint().width());
    const int bh = ok->sizeHint().height();
    int w = kMargin * 2 + (kColumns - 1) * step_x + kButtonW;
    int h = kMargin * 2 + rows * step_y - kRowGap;
    const int last_x = kMargin + (kColumns - 1) * step_x;
    if (weld) {
        // OK and Cancel take the free place of the grid's last column.
        const int y = kMargin + (rows - 1) * step_y;
        // This relies on the bottom row having an empty last cell: 9 modes put 4 buttons in a row
        // of 5, while a tenth would share the cell with OK.
        ok->setGeometry(last_x, y, std::max(bw, kButtonW), bh);
        cancel->setGeometry(last_x, y + bh + 4, std::max(bw, kButtonW), bh);
        w = std::max(w, last_x + std::max(bw, kButtonW) + kMargin);
        h = std::max(h, y + 2 * bh + 4 + kMargin);
    } else {
        // h already includes the bottom margin, which here becomes the gap between the grid and
        // the two buttons.
        const int y = h;
        cancel->setGeometry(w - kMargin - bw, y, bw, bh);
        ok->setGeometry(w - kMargin - 2 * bw - 6, y, bw, bh);
        h = y + bh + kMargin;
    }
    setFixedSize(w, h);
}

void CModePickDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A dialog that is hidden and shown again gets another show event; the flag keeps it from
    // moving the focus a second time.
    if (painted_) return;
    painted_ = true;
    // The current choice takes the focus when the dialog first shows.
    for (ModePictureButton* b : buttons_)
        if (b->mode() == choice_) b->setFocus(Qt::OtherFocusReason);
}

// Sets the answer and the focus together, so the framed button is the one choice_ names; moving
// the focus with Tab leaves choice_ as it was.
void CModePickDlg::choose(int mode) {
    choice_ = mode;
    for (ModePictureButton* b : buttons_)
        if (b->mode() == mode) b->setFocus(Qt::MouseFocusReason);
}

namespace {

// Returns 1 with the new mode stored, or -1 with the caller's value untouched when the pointer is
// null or the dialog is cancelled.
int run_picker(int kind, int* mode) {
    if (!mode) return -1;
    CModePickDlg dlg(kind, *mode);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    *mode = dlg.choice();
    return 1;
}

}  // namespace

int run_weld_mode_dlg(int* mode) { return run_picker(0, mode); }

int run_distortion_mode_dlg(int* mode) { return run_picker(1, mode); }
