/*
 * Builds the carving dialog from a set of values and hands the edited set back. Every input
 * carries its numeric id as object name, and edit() and read() find most of them by it; the few
 * that steer the enabling are also kept as members. OK runs accept(), which lets read() parse
 * every field into a copy and closes the dialog only when all of them pass. lift_dialog_qt() then
 * copies the result to its caller, whose values stay untouched after a cancel.
 */
#include "toolpath/vcarve_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/qt/dlgutil.h"
#include "toolpath/cutvalues_ui.h"
#include "toolpath/tooltable.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// The id becomes the object name in decimal, so id 1008 is found again as "1008"; an id must
// therefore be used once in the dialog.
QLineEdit* new_edit(QWidget* parent, int id, const QString& text) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setText(text);
    return e;
}

}  // namespace

// Widgets are owned by their Qt parents, so nothing is deleted here. v_ starts as a copy of v and
// changes again only in accept().
LiftDialog::LiftDialog(const LiftDialogValues& v, QWidget* parent) : QDialog(parent), v_(v) {
    setWindowTitle(u8("3D挑角"));
    auto* top = new QVBoxLayout(this);

    auto* depth = new QFormLayout;
    depth->addRow(new QLabel(u8("挑角最大深度:"), this),
                  edit_with_unit(this, new_edit(this, 1008, edit_text_of(v.max_depth)), kUnitLength));
    top->addLayout(depth);

    // Radio buttons exclude each other among those with the same parent, so each pair gets its own
    // group box; under one parent, choosing a tool angle mode would undo the inward or outward
    // choice.
    auto* side = new QGroupBox(u8("最外圈挑角方式"), this);
    auto* side_lay = new QHBoxLayout(side);
    auto* inward = new QRadioButton(u8("往內挑角"), side);
    inward->setObjectName("1001");
    auto* outward = new QRadioButton(u8("往外挑角"), side);
    outward->setObjectName("1002");
    (v.outward ? outward : inward)->setChecked(true);
    side_lay->addWidget(inward);
    side_lay->addWidget(outward);
    top->addWidget(side);

    auto* angle = new QGroupBox(u8("刀角定義方式"), this);
    auto* angle_lay = new QFormLayout(angle);
    by_angle_ = new QRadioButton(u8("使用刀尖夾角"), angle);
    by_angle_->setObjectName("1003");
    by_length_ = new QRadioButton(u8("由 刀長/刀徑 決定"), angle);
    by_length_->setObjectName("1004");
    (v.angle_mode ? by_length_ : by_angle_)->setChecked(true);
    angle_lay->addRow(by_angle_);
    angle_lay->addRow(new QLabel(u8("刀尖夾角:"), angle), new_edit(angle, 1245, edit_text_of(v.tip_angle)));
    angle_lay->addRow(by_length_);
    auto* length_row = new QHBoxLayout;
    length_row->addWidget(new_edit(angle, 1246, edit_text_of(v.tool_length)));
    length_row->addWidget(new QLabel(u8("/"), angle));
    // The diameter is a label, not a field: read() never parses it, and the value passed in comes
    // back unchanged.
    diameter_ = new QLabel(QString::fromStdString(format_real_fit(2, v.tool_diameter, 6)), angle);
    diameter_->setObjectName("1009");
    length_row->addWidget(diameter_);
    angle_lay->addRow(new QLabel(u8("刀長/刀徑:"), angle), length_row);
    top->addWidget(angle);

    auto* opts = new QFormLayout;
    overcut_ = new QCheckBox(u8("挑角處要過切, 過切高度:"), this);
    overcut_->setObjectName("1010");
    overcut_->setChecked(v.overcut_on != 0);
    opts->addRow(overcut_, new_edit(this, 1011, edit_text_of(v.overcut_height)));
    auto* twice = new QCheckBox(u8("切割路徑要來回切兩次"), this);
    twice->setObjectName("1005");
    twice->setChecked(v.twice != 0);
    opts->addRow(twice);
    passes_ = new QCheckBox(u8("要多次挑角，每次下刀增量:"), this);
    passes_->setObjectName("1177");
    // Zero and negative both show as unchecked, and read() stores 1 or 0, so a multi_on of -1
    // comes back as 0 after OK.
    passes_->setChecked(v.multi_on > 0);
    opts->addRow(passes_, new_edit(this, 1178, edit_text_of(v.multi_step)));
    clear_ = new QComboBox(this);
    clear_->setObjectName("1006");
    // The order of the items is the meaning of clear_mode: the index is stored as it is, and
    // update_enabling() tests for 1 and 2.
    for (const char* item : {"不處理", "往復方向清底", "環狀方向清底", "全部設為群組圖形"}) clear_->addItem(u8(item));
    // A mode outside 0 to 3 falls back to the first item: 7 selects index 0, where passing 7 on
    // would leave the box with no item and currentIndex() at -1.
    clear_->setCurrentIndex(v.clear_mode >= 0 && v.clear_mode <= 3 ? v.clear_mode : 0);
    opts->addRow(new QLabel(u8("超過刀寬處清底處理方式:"), this), clear_);
    opts->addRow(new QLabel(u8("清底進給量:"), this), new_edit(this, 1247, edit_text_of(v.clear_step)));
    auto* tool = new_edit(this, 1227, edit_text_of(v.tool));
    // The tool number is shown but cannot be edited; read() still takes it back from the text.
    tool->setEnabled(false);
    opts->addRow(new QLabel(u8("刀具號碼:"), this), tool);
    opts->addRow(new QLabel(u8("切削速率:"), this),
                 edit_with_unit(this, new_edit(this, 1242, edit_text_of(v.feed)), kUnitFeed));
    opts->addRow(new QLabel(u8("下刀速率:"), this),
                 edit_with_unit(this, new_edit(this, 1243, edit_text_of(v.plunge_feed)), kUnitFeed));
    opts->addRow(new QLabel(u8("主軸轉速:"), this),
                 edit_with_unit(this, new_edit(this, 1244, edit_text_of(v.spindle)), kUnitSpindle));
    top->addLayout(opts);

    top->addWidget(ok_cancel_buttons(this, "確定"));

    // Connected only now, when every control exists: update_enabling() uses them all, and a signal
    // during the building would reach members still null. The checks set above therefore triggered
    // nothing, which is why it is called once by hand at the end.
    auto update = [this] { update_enabling(); };
    QObject::connect(by_angle_, &QRadioButton::toggled, this, update);
    QObject::connect(by_length_, &QRadioButton::toggled, this, update);
    QObject::connect(clear_, &QComboBox::currentIndexChanged, this, update);
    QObject::connect(overcut_, &QCheckBox::toggled, this, update);
    QObject::connect(passes_, &QCheckBox::toggled, this, update);
    update_enabling();
}

// The lookup takes a non-const dialog; the cast lets const callers use it and changes nothing in
// the dialog itself.
QLineEdit* LiftDialog::edit(int id) const { return dlg_ctl<QLineEdit>(const_cast<LiftDialog*>(this), id); }

void LiftDialog::update_enabling() {
    const bool by_length = by_length_->isChecked();
    edit(1245)->setEnabled(!by_length);
    edit(1246)->setEnabled(by_length);
    diameter_->setEnabled(by_length);
    const int mode = clear_->currentIndex();
    // Only back-and-forth (1) and ring clearing (2) have a stepover; modes 0 and 3 cut no bottom.
    edit(1247)->setEnabled(mode == 1 || mode == 2);
    edit(1011)->setEnabled(overcut_->isChecked());
    edit(1178)->setEnabled(passes_->isChecked());
}

bool LiftDialog::read(LiftDialogValues* out) {
    // Starting from v_ carries along values without an input, such as the tool diameter. Working
    // on a copy leaves *out untouched when a field fails halfway.
    LiftDialogValues v = v_;
    v.clear_mode = clear_->currentIndex();
    if (!ddx_double(edit(1008), &v.max_depth)) return false;
    // The check is made whatever the clear mode is, and its lower limit keeps the stepover above
    // zero. The order of these calls decides which of several bad fields is reported first.
    if (!ddv_double(edit(1247), 1e-6, 999999.9, &v.clear_step)) return false;
    v.outward = dlg_ctl<QRadioButton>(this, 1002)->isChecked() ? 1 : 0;
    v.angle_mode = by_length_->isChecked() ? 1 : 0;
    // The angle is in degrees; its lower limit keeps the tangent of the half angle off zero, about
    // 8.7e-6 at 0.001.
    if (!ddv_double(edit(1245), 0.001, 180, &v.tip_angle)) return false;
    if (!ddv_double(edit(1246), 0.001, 99999.9, &v.tool_length)) return false;
    v.overcut_on = overcut_->isChecked() ? 1 : 0;
    v.twice = dlg_ctl<QCheckBox>(this, 1005)->isChecked() ? 1 : 0;
    if (!ddx_double(edit(1011), &v.overcut_height)) return false;
    if (!ddv_int(edit(1227), 1, 9999, &v.tool)) return false;
    if (!ddv_double(edit(1243), 1e-6, 999999.9, &v.plunge_feed)) return false;
    if (!ddv_int(edit(1244), 1, 999999, &v.spindle)) return false;
    if (!ddv_double(edit(1242), 1e-6, 999999.9, &v.feed)) return false;
    if (!ddx_double(edit(1178), &v.multi_step)) return false;
    v.multi_on = passes_->isChecked() ? 1 : 0;
    *out = v;
    return true;
}

// A failed read returns without calling the base class, so the dialog stays open with the typed
// text and v_ keeps its old values.
void LiftDialog::accept() {
    LiftDialogValues v;
    if (!read(&v)) return;
    v_ = v;
    QDialog::accept();
}

// Returns 1 after OK and -1 for any other way of closing; v is written only in the first case.
int lift_dialog_qt(LiftDialogValues& v) {
    LiftDialog dlg(v);
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    v = dlg.values();
    return 1;
}
