/*
 * Shows the settings dialogs for inner and outer lines and for outline letters, and stores what
 * was entered. Each dialog fills its controls from a values struct, keeps that struct in v_, and
 * replaces it in accept() only when the numbers can be read. The run functions load the stored
 * settings, run the dialog modally and write the values back after OK, so that Cancel leaves the
 * settings alone.
 */
#include "effects/offset_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "effects/offset_cmd.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/okcancel.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Ids need to be unique only within one dialog: 1064 is the weld box in 207 but the distance field
// in 208.
QCheckBox* check(QWidget* parent, int id, const char* text, int on) {
    auto* c = new QCheckBox(u8(text), parent);
    c->setObjectName(QString::number(id));
    c->setChecked(on != 0);
    return c;
}

QLineEdit* edit(QWidget* parent, int id, double v) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setText(edit_text_of(v));
    return e;
}

// The corner radios 1021 "直線" and 1022 "圓角" in the box "偏置尖角補:".
QButtonGroup* corner_box(QDialog* dlg, QVBoxLayout* top, int arc) {
    auto* box = new QGroupBox(u8("偏置尖角補:"), dlg);
    auto* row = new QHBoxLayout(box);
    auto* group = new QButtonGroup(dlg);
    const char* texts[2] = {"直線", "圓角"};
    for (int i = 0; i < 2; ++i) {
        auto* r = new QRadioButton(u8(texts[i]), box);
        // The object name and the group id differ: the second radio is named 1022 but has group id
        // 1, which is what both accept() methods compare checkedId() with.
        r->setObjectName(QString::number(1021 + i));
        group->addButton(r, i);
        row->addWidget(r);
    }
    if (QAbstractButton* b = group->button(arc ? 1 : 0)) b->setChecked(true);
    top->addWidget(box);
    return group;
}


}  // namespace

CInoutDlg::CInoutDlg(const InoutValues& v, QWidget* parent) : QDialog(parent), v_(v) {
    setObjectName("207");
    setWindowTitle(u8("設定內外偏置"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer_on_ = check(this, 1096, "往外偏置:", v.outer_on);
    outer_ = edit(this, 1098, v.outer);
    inner_on_ = check(this, 1099, "往內偏置:", v.inner_on);
    inner_ = edit(this, 1100, v.inner);
    grid->addWidget(outer_on_, 0, 0);
    grid->addWidget(outer_, 0, 1);
    grid->addWidget(inner_on_, 1, 0);
    grid->addWidget(inner_, 1, 1);
    top->addLayout(grid);
    del_ = check(this, 1063, "刪除邊界圖形", v.delete_bounds);
    weld_ = check(this, 1064, "焊接圖形", v.weld);
    group_ = check(this, 1065, "圖形入群組", v.group);
    top->addWidget(del_);
    top->addWidget(weld_);
    top->addWidget(group_);
    corner_ = corner_box(this, top, v.corner_arc);
    add_ok_cancel_row(this, top);
}

void CInoutDlg::accept() {
    // Works on a copy, so a distance that cannot be read leaves v_ as it was. Both distances must
    // be readable, even one whose box is not ticked.
    InoutValues v = v_;
    if (!ddx_double(outer_, &v.outer) || !ddx_double(inner_, &v.inner)) return;
    v.outer_on = outer_on_->isChecked() ? 1 : 0;
    v.inner_on = inner_on_->isChecked() ? 1 : 0;
    v.delete_bounds = del_->isChecked() ? 1 : 0;
    v.weld = weld_->isChecked() ? 1 : 0;
    v.group = group_->isChecked() ? 1 : 0;
    v.corner_arc = corner_->checkedId() == 1 ? 1 : 0;
    v_ = v;
    QDialog::accept();
}

COutlineDlg::COutlineDlg(const OutlineValues& v, QWidget* parent) : QDialog(parent), v_(v) {
    setObjectName("208");
    setWindowTitle(u8("設定外框字"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(u8("偏置值:"), this));
    dist_ = edit(this, 1064, v.dist);
    row->addWidget(dist_);
    top->addLayout(row);
    outer_only_ = check(this, 1102, "僅處理最外層圖形", v.outer_only);
    group_ = check(this, 1065, "圖形入群組", v.group);
    top->addWidget(outer_only_);
    top->addWidget(group_);
    corner_ = corner_box(this, top, v.corner_arc);
    add_ok_cancel_row(this, top);
}

void COutlineDlg::accept() {
    OutlineValues v = v_;
    // Returning without QDialog::accept() keeps the dialog open for another try, with v_
    // unchanged.
    if (!ddx_double(dist_, &v.dist)) return;
    v.outer_only = outer_only_->isChecked() ? 1 : 0;
    v.group = group_->isChecked() ? 1 : 0;
    v.corner_arc = corner_->checkedId() == 1 ? 1 : 0;
    v_ = v;
    QDialog::accept();
}

int run_inout_dlg() {
    CInoutDlg dlg(inout_values());
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    // The dialog object outlives its modal run, so the values accept() left in it can still be
    // read here.
    store_inout(dlg.values());
    return 1;
}

int run_outline_dlg() {
    COutlineDlg dlg(outline_values());
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    store_outline(dlg.values());
    return 1;
}
