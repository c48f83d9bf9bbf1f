/*
 * Builds the width line dialog in code, fills its controls from a set of values and reads them
 * back on OK. run_pline_width_dlg passes in the settings, runs the dialog modally and stores the
 * result only after it was accepted, so Cancel leaves the settings as they were.
 */
#include "commands/pline_width_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/qt/dlgutil.h"
#include "platform/qt/okcancel.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// The cap radios: id, text, cap kind.
struct CapRadio {
    int id;
    const char* text;
    int kind;
};
constexpr CapRadio kCaps[] = {
    {1109, "不要", PLINE_CAP_NONE},
    {1110, "直線", PLINE_CAP_LINE},
    {1111, "半圓形", PLINE_CAP_ROUND},
};

}  // namespace

CPlineWidthDlg::CPlineWidthDlg(const PlineWidthValues& v, QWidget* parent) : QDialog(parent), v_(v) {
    setObjectName("222");
    setWindowTitle(u8("設定多重線寬度及接頭形狀"));
    auto* top = new QVBoxLayout(this);
    auto* sides = new QGridLayout;
    right_on_ = new QCheckBox(u8("往右偏置:"), this);
    right_on_->setObjectName("1104");
    right_ = new QLineEdit(this);
    right_->setObjectName("1105");
    left_on_ = new QCheckBox(u8("往左偏置:"), this);
    left_on_->setObjectName("1106");
    left_ = new QLineEdit(this);
    left_->setObjectName("1107");
    sides->addWidget(right_on_, 0, 0);
    sides->addWidget(right_, 0, 1);
    sides->addWidget(left_on_, 1, 0);
    sides->addWidget(left_, 1, 1);
    top->addLayout(sides);

    auto* group = new QGroupBox(u8("接頭形狀:"), this);
    group->setObjectName("1108");
    auto* radios = new QHBoxLayout(group);
    caps_ = new QButtonGroup(this);
    for (const CapRadio& c : kCaps) {
        auto* r = new QRadioButton(u8(c.text), group);
        r->setObjectName(QString::number(c.id));
        // The button's id in the group is the cap kind, not the control id, so checkedId() gives a
        // kind directly: with radio 1111 checked it returns 2.
        caps_->addButton(r, c.kind);
        radios->addWidget(r);
    }
    top->addWidget(group);

    add_ok_cancel_row(this, top);

    right_on_->setChecked(v_.right_on != 0);
    right_->setText(edit_text_of(v_.right));
    left_on_->setChecked(v_.left_on != 0);
    left_->setText(edit_text_of(v_.left));
    // A kind that no radio has finds no button here; all radios then stay unchecked.
    if (QAbstractButton* b = caps_->button(v_.cap_kind)) b->setChecked(true);
}

void CPlineWidthDlg::accept() {
    // The controls are read into a copy, so a bad left distance does not leave v_ with the new
    // right one.
    PlineWidthValues v = v_;
    if (!ddx_double(right_, &v.right) || !ddx_double(left_, &v.left)) return;
    v.right_on = right_on_->isChecked() ? 1 : 0;
    v.left_on = left_on_->isChecked() ? 1 : 0;
    const int kind = caps_->checkedId();
    // checkedId() is -1 when no radio is checked; the kind the dialog was opened with is then
    // kept.
    if (kind >= 0) v.cap_kind = kind;
    v_ = v;
    QDialog::accept();
}

int run_pline_width_dlg() {
    CPlineWidthDlg dlg(pline_width_values());
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    store_pline_width(dlg.values());
    return 1;
}
