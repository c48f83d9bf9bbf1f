/*
 * Builds the contour cut's dialog, fills it from a set of values and reads it back on OK. Controls
 * are not kept as members: each is found again by its number as object name, so the constructor
 * must create them before anything looks them up. Typed values pass through a local copy into v_
 * only when all of them parse, and contour_dialog_qt hands them to its caller only after
 * acceptance.
 */
#include "toolpath/contour_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/qt/dlgutil.h"
#include "toolpath/cutparam.h"
#include "toolpath/cutpath.h"
#include "toolpath/cutvalues_ui.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// The id becomes the object name that edit() searches for, so it must be unique within the dialog.
QLineEdit* new_edit(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    return e;
}

QCheckBox* new_check(QWidget* parent, int id, const char* text) {
    auto* c = new QCheckBox(u8(text), parent);
    c->setObjectName(QString::number(id));
    return c;
}

// A group of two radio buttons (clockwise, counter-clockwise).
QGroupBox* dir_group(QWidget* parent, const char* title, int id_cw, int id_ccw, int index) {
    // Any index other than 1 checks the clockwise button, so one of the two is set from the start
    // and accept() needs to read only the counter-clockwise one.
    auto* g = new QGroupBox(u8(title), parent);
    auto* row = new QHBoxLayout(g);
    auto* cw = new QRadioButton(u8("順時針(CW)"), g);
    cw->setObjectName(QString::number(id_cw));
    auto* ccw = new QRadioButton(u8("逆時針(CCW)"), g);
    ccw->setObjectName(QString::number(id_ccw));
    auto* buttons = new QButtonGroup(g);
    buttons->addButton(cw, 0);
    buttons->addButton(ccw, 1);
    row->addWidget(cw);
    row->addWidget(ccw);
    (index == 1 ? ccw : cw)->setChecked(true);
    return g;
}

}  // namespace

ContourCutDialog::ContourCutDialog(const ContourDialogValues& v, QWidget* parent) : QDialog(parent), v_(v) {
    setWindowTitle(u8("輪廓切割"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* depth_row = new QHBoxLayout;
    depth_row->addWidget(new_edit(this, 1260));
    auto* tool = new QPushButton(u8("設定刀具..."), this);
    tool->setObjectName("1130");
    depth_row->addWidget(tool);
    form->addRow(u8("切削加工Z深度:"), depth_row);
    top->addLayout(form);
    top->addWidget(dir_group(this, "外型切割方向", 1128, 1129, v.profile_dir_index));
    top->addWidget(dir_group(this, "內孔切割方向", 1225, 1226, v.island_dir_index));
    top->addWidget(new_check(this, 1127, "內外圈方向反切"));

    auto* mode_box = new QGroupBox(u8("切入模式"), this);
    auto* mode_form = new QFormLayout(mode_box);
    auto* modes = new QComboBox(mode_box);
    modes->setObjectName("1164");
    // The position in this list is the stored cut_in_method: 0 direct, 1 line, 2 arc, 3 arc in and
    // out, 4 at a convex corner. Reordering the items would change the meaning of stored values
    // and of the range tested in update_enabling().
    for (const char* t : {"直接切入", "直線切入", "圓弧切入", "圓弧切入／切出", "凸角處下刀"}) modes->addItem(u8(t));
    mode_form->addRow(modes);
    mode_form->addRow(u8("引割長度(R):"), new_edit(this, 1259));
    top->addWidget(mode_box);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(u8("過切長度(負為留料):"), this), 0, 0);
    grid->addWidget(new_edit(this, 1248), 0, 1);
    grid->addWidget(new_check(this, 1252, "加工終止減速(%):"), 1, 0);
    auto* rate_row = new QHBoxLayout;
    auto* rate = new_edit(this, 1253);
    rate_row->addWidget(rate);
    // The arrows have the same range, 1 to 100, that accept() enforces on typed text.
    auto* spin = new SpinArrows(rate, 1, 100, this);
    spin->setObjectName("1254");
    rate_row->addWidget(spin);
    grid->addLayout(rate_row, 1, 1);
    grid->addWidget(new QLabel(u8("減速距離:"), this), 2, 0);
    grid->addWidget(new_edit(this, 1256), 2, 1);
    grid->addWidget(new_check(this, 1262, "加工終止提刀高度:"), 3, 0);
    grid->addWidget(new_edit(this, 1263), 3, 1);
    grid->addWidget(new_check(this, 1264, "要多次切斷，每次下刀增量:"), 4, 0);
    grid->addWidget(new_edit(this, 1265), 4, 1);
    grid->addWidget(new QLabel(u8("多次切斷，切斷前裕留量:"), this), 5, 0);
    grid->addWidget(new_edit(this, 1267), 5, 1);
    grid->addWidget(new_check(this, 1266, "圓/矩行/橢圓 限定進刀角度"), 6, 0);
    auto* angles = new QComboBox(this);
    angles->setObjectName("1165");
    // The index is stored, not the degrees: 180 is kept as 2.
    for (const char* t : {"0", "90", "180", "270"}) angles->addItem(u8(t));
    grid->addWidget(angles, 6, 1);
    top->addLayout(grid);

    top->addWidget(ok_cancel_buttons(this));

    // The settings into the controls.
    edit(1260)->setText(edit_text_of(v.z_cut_depth));
    findChild<QCheckBox*>("1127")->setChecked(v.reverse == 1);
    // A stored mode outside 0 to 4 falls back to the first item; 7, for instance, shows direct
    // entry.
    modes->setCurrentIndex(v.cut_in_method >= 0 && v.cut_in_method <= 4 ? v.cut_in_method : 0);
    edit(1259)->setText(edit_text_of(v.cut_in_len));
    edit(1248)->setText(edit_text_of(v.over_cut_len));
    findChild<QCheckBox*>("1252")->setChecked(v.end_speed_down != 0);
    rate->setText(edit_text_of(v.end_speed_down_rate));
    edit(1256)->setText(edit_text_of(v.end_len));
    findChild<QCheckBox*>("1262")->setChecked(v.end_lift_on != 0);
    edit(1263)->setText(edit_text_of(v.end_lift_z));
    findChild<QCheckBox*>("1264")->setChecked(v.multi_on != 0);
    edit(1265)->setText(edit_text_of(v.pass_step));
    edit(1267)->setText(edit_text_of(v.allowance));
    findChild<QCheckBox*>("1266")->setChecked(v.angle_on != 0);
    angles->setCurrentIndex(v.angle_index >= 0 && v.angle_index <= 3 ? v.angle_index : 0);
    // The change signal is connected only below, so setting the mode above did not trigger this;
    // the first state has to be set by hand.
    update_enabling();
    QObject::connect(modes, &QComboBox::currentIndexChanged, this, [this] { update_enabling(); });
    QObject::connect(tool, &QPushButton::clicked, this, [this] { set_tool(); });
}

// The search goes through nested children, so edits inside a group box are found too. An unknown
// id gives null, which the callers do not test for.
QLineEdit* ContourCutDialog::edit(int id) const { return findChild<QLineEdit*>(QString::number(id)); }

void ContourCutDialog::update_enabling() {
    const int mode = findChild<QComboBox*>("1164")->currentIndex();
    // The lead length applies to modes 1 to 3 only. A disabled field keeps its text, and accept()
    // still parses it.
    edit(1259)->setEnabled(mode >= 1 && mode <= 3);
}

void ContourCutDialog::set_tool() {
    double typed = 0;
    // Text that does not parse stops here, before the parameters dialog opens.
    if (!ddx_double(edit(1260), &typed)) return;
    if (cut_param_dialog() != 1) return;
    // The shared depth replaces the typed one only when they differ by at least 0.0001, the last
    // decimal written. With 5 typed, a depth of 5.00005 leaves the text alone, while 5.2 shows as
    // 5.2000.
    if (std::fabs(z_cut_depth - typed) >= 0.0001) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.4f", z_cut_depth);
        edit(1260)->setText(QString::fromLatin1(buf));
    }
}

void ContourCutDialog::accept() {
    // Work goes on in a copy, so a field that fails leaves v_ as it was. Each early return also
    // skips QDialog::accept(), which keeps the dialog open for correction.
    ContourDialogValues v = v_;
    if (!ddx_double(edit(1260), &v.z_cut_depth)) return;
    if (!ddx_double(edit(1259), &v.cut_in_len)) return;
    if (!ddx_double(edit(1248), &v.over_cut_len)) return;
    if (!ddv_int(edit(1253), 1, 100, &v.end_speed_down_rate)) return;
    if (!ddx_double(edit(1256), &v.end_len)) return;
    if (!ddx_double(edit(1263), &v.end_lift_z)) return;
    if (!ddx_double(edit(1265), &v.pass_step)) return;
    if (!ddx_double(edit(1267), &v.allowance)) return;
    v.profile_dir_index = findChild<QRadioButton*>("1129")->isChecked() ? 1 : 0;
    v.island_dir_index = findChild<QRadioButton*>("1226")->isChecked() ? 1 : 0;
    v.reverse = findChild<QCheckBox*>("1127")->isChecked() ? 1 : 0;
    v.cut_in_method = findChild<QComboBox*>("1164")->currentIndex();
    v.end_speed_down = findChild<QCheckBox*>("1252")->isChecked() ? 1 : 0;
    v.end_lift_on = findChild<QCheckBox*>("1262")->isChecked() ? 1 : 0;
    v.multi_on = findChild<QCheckBox*>("1264")->isChecked() ? 1 : 0;
    v.angle_on = findChild<QCheckBox*>("1266")->isChecked() ? 1 : 0;
    v.angle_index = findChild<QComboBox*>("1165")->currentIndex();
    // Stored before the dialog closes, because contour_dialog_qt reads values() once the modal run
    // ends.
    v_ = v;
    QDialog::accept();
}

int contour_dialog_qt(ContourDialogValues& v) {
    ContourCutDialog dlg(v);
    // After Cancel the caller's values are left untouched.
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    v = dlg.values();
    return 1;
}
