/*
 * Shows the spoon settings for editing and hands them back only after OK. The field table drives
 * building, filling and reading the form, while the slow-down checkbox is handled by hand. Values
 * travel from the caller into v_, from there into the controls, and return through read() and the
 * check in accept().
 */
#include "toolpath/spoon_dlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/messages.h"
#include "platform/qt/dlgutil.h"
#include "toolpath/tooltable.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

const NumField kFields[] = {
    {1227, "刀具號碼:", 1, 9999, true},
    {1044, "進刀量:", 1e-6, 999999.9, false, kUnitLength},
    {1242, "切削速率:", 1e-6, 999999.9, false, kUnitFeed},
    {1243, "下刀速率:", 1e-6, 999999.9, false, kUnitFeed},
    {1244, "主軸轉速:", 1, 999999, true, kUnitSpindle},
    {1232, "快速移動Z高度:", 1, 0, false, kUnitLength},
    {1233, "快速下刀Z高度:", 1, 0, false, kUnitLength},
    {1234, "加工平面Z高度:", 1, 0, false, kUnitLength},
    {1251, "最大深度:", 1, 0, false, kUnitLength},
    {1236, "", 1, 999, true},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];
// The percent entry must stay last in the table: with 10 entries this is 9, so add_rows() builds
// entries 0 to 8 and the constructor places the percent beside its checkbox.
constexpr size_t kPercent = kFieldCount - 1;

}  // namespace

SpoonPocketDialog::SpoonPocketDialog(const SpoonDialogValues& v, QWidget* parent)
    : QDialog(parent), v_(v), fields_(this, kFields, kFieldCount) {
    setWindowTitle(u8("湯匙字挖模"));
    auto* top = new QVBoxLayout(this);
    tools_ = new ToolList(this, 1052, 5, "刀號", "ToolListWidth5", 12, 22);
    tools_->show_tools(tool_table, v_.tool, [this](int row) { take_row(row); });
    top->addWidget(tools_);
    auto* form = new QFormLayout;
    fields_.add_rows(form, 0, kPercent);
    slow_ = new QCheckBox(u8("第一刀減速(%):"), this);
    slow_->setObjectName("1000");
    slow_->setChecked(v_.first_slow_on != 0);
    auto* percent = new QLineEdit(this);
    // The id matches the table's last entry, which is how fields_ reaches this edit; it must exist
    // before the values are set below.
    percent->setObjectName("1236");
    form->addRow(slow_, percent);
    top->addLayout(form);
    fields_.show_cut_values(v_);
    fields_.set(1044, v_.stepover);
    fields_.set(1251, v_.max_depth);
    fields_.set(1236, v_.first_slow_pct);

    top->addWidget(ok_cancel_buttons(this));
}

void SpoonPocketDialog::take_row(int row) {
    // A refused row leaves the stepover as typed, and returning here keeps the null that GetAt
    // gives past the list's end from being used.
    if (!fields_.take_tool_row(row)) return;
    const TOOLREC* t = tool_table.GetAt(CToolTable::LIST_MM, row);
    // Replaces a typed stepover too; a 6 mm tool gives 0.75.
    fields_.set(1044, t->diameter * 0.125);
}

bool SpoonPocketDialog::read(SpoonDialogValues* out) {
    double got[kFieldCount];
    // Nothing is written to out until every field has parsed.
    if (!fields_.read(got)) return false;
    // The old *out is an input as well, so the caller must pass filled values, as accept() does
    // with its copy of v_.
    static_cast<CutValues&>(*out) = fields_.cut_values(got, *out);
    out->stepover = fields_.value(got, 1044);
    out->max_depth = fields_.value(got, 1251);
    out->first_slow_pct = static_cast<int>(fields_.value(got, 1236));
    out->first_slow_on = slow_->isChecked() ? 1 : 0;
    return true;
}

void SpoonPocketDialog::accept() {
    SpoonDialogValues v = v_;
    if (!read(&v)) return;
    // A failed read or check returns without closing the dialog, and v_ keeps its former values.
    if (!fields_.passes(v, spoon_dialog_check)) return;
    tools_->store_widths();
    v_ = v;
    QDialog::accept();
}

int spoon_dialog_qt(SpoonDialogValues& v) {
    SpoonPocketDialog dlg(v);
    // On Cancel v is left untouched.
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    v = dlg.values();
    return 1;
}
