/*
 * Shows the pocket values in a window built from one table of fields and hands them back once they
 * are confirmed. Values go from the caller into v_ and on to the fields; on acceptance they are
 * read back by control id, checked together and only then stored in v_, from which the caller's
 * copy is replaced.
 */
#include "toolpath/zigzag_dlg.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/messages.h"
#include "platform/reset.h"
#include "toolpath/tooltable.h"

ZigzagDialogShowHook zigzag_dialog_show_hook = nullptr;

namespace {

void reset_show_hook() { zigzag_dialog_show_hook = nullptr; }
const bool registered_ = register_reset(&reset_show_hook);

QString u8(const char* s) { return QString::fromUtf8(s); }

// The last six form the finishing group.
const NumField kFields[] = {
    {1262, "挖模角度:", 1, 0, false},
    {1227, "刀具號碼:", 1, 99999, true},
    {1044, "進刀量:", 0.00001, 999999.9, false, kUnitLength},
    {1242, "切削速率:", 1e-6, 9999999.9, false, kUnitFeed},
    {1243, "下刀速率:", 1e-6, 9999999.9, false, kUnitFeed},
    {1244, "主軸轉速:", 1, 9999999, true, kUnitSpindle},
    {1232, "快速移動Z高度:", 1, 0, false, kUnitLength},
    {1233, "快速下刀Z高度:", 1, 0, false, kUnitLength},
    {1234, "加工平面Z高度:", 1, 0, false, kUnitLength},
    {1251, "切削加工Z深度:", 1, 0, false, kUnitLength},
    {1228, "刀具號碼:", 1, 99999, true},
    {1260, "精削次數:", 0, 9999, true},
    {1264, "精削裕留量:", 0, 999999.9, false, kUnitLength},
    {1254, "切削速率:", 1e-6, 999999.9, false, kUnitFeed},
    {1256, "下刀速率:", 1, 0, false, kUnitFeed},
    {1258, "主軸轉速:", 1, 999999, true, kUnitSpindle},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];
// Index of the first finishing row: rows 0 to 9 go into the main form and 10 to 15 into the group
// box. A row added before the second tool number must raise this by one.
constexpr size_t kFinishFirst = 10;

}  // namespace

ZigzagPocketDialog::ZigzagPocketDialog(const ZigzagDialogValues& v, QWidget* parent)
    : QDialog(parent), v_(v), fields_(this, kFields, kFieldCount) {
    setWindowTitle(u8("往復挖模"));
    auto* top = new QVBoxLayout(this);
    // Column widths: 12 % and 22 % each, or as the profile kept them.
    tools_ = new ToolList(this, 1042, 5, "刀號", "ToolListWidth5", 12, 22);
    tools_->show_tools(tool_table, v_.tool, [this](int row) { take_row(row); });
    top->addWidget(tools_);

    auto* form = new QFormLayout;
    auto* group = new QGroupBox(u8("精削加工"), this);
    auto* finish = new QFormLayout(group);
    fields_.add_rows(form, 0, kFinishFirst);
    fields_.add_rows(finish, kFinishFirst, kFieldCount);
    top->addLayout(form);
    top->addWidget(group);
    fields_.show_cut_values(v_);
    fields_.set(1262, v_.angle_deg);
    fields_.set(1044, v_.stepover);
    fields_.set(1228, v_.finish_tool);
    fields_.set(1260, v_.finish_passes);
    fields_.set(1264, v_.finish_allowance);
    fields_.set(1254, v_.finish_feed);
    fields_.set(1256, v_.finish_plunge_feed);
    fields_.set(1258, v_.finish_spindle);

    top->addWidget(ok_cancel_buttons(this));
}

// Picking a tool also resets the stepover to its radius, so a diameter of 10 gives 5, half the
// widest stepover zigzag_dialog_check lets through. A row that take_tool_row refuses leaves the
// stepover as typed.
void ZigzagPocketDialog::take_row(int row) {
    if (!fields_.take_tool_row(row)) return;
    const TOOLREC* t = tool_table.GetAt(CToolTable::LIST_MM, row);
    fields_.edit(1044)->setText(QString::fromStdString(format_real_fit(2, t->diameter / 2, 6)));
}

bool ZigzagPocketDialog::read(ZigzagDialogValues* out) {
    double got[kFieldCount];
    if (!fields_.read(got)) return false;
    // Assigns only the CutValues part of out; the members this dialog adds are filled one by one
    // below.
    static_cast<CutValues&>(*out) = fields_.cut_values(got, *out);
    out->angle_deg = fields_.value(got, 1262);
    out->stepover = fields_.value(got, 1044);
    out->finish_tool = static_cast<int>(fields_.value(got, 1228));
    out->finish_passes = static_cast<int>(fields_.value(got, 1260));
    out->finish_allowance = fields_.value(got, 1264);
    out->finish_feed = fields_.value(got, 1254);
    out->finish_plunge_feed = fields_.value(got, 1256);
    out->finish_spindle = static_cast<int>(fields_.value(got, 1258));
    return true;
}

// Works on a copy, so a value that cannot be read or fails the check leaves v_ unchanged and the
// window open, since QDialog::accept is not reached. The column widths are likewise stored only on
// acceptance.
void ZigzagPocketDialog::accept() {
    ZigzagDialogValues v = v_;
    if (!read(&v)) return;
    if (!fields_.passes(v, zigzag_dialog_check)) return;
    tools_->store_widths();
    v_ = v;
    QDialog::accept();
}

int zigzag_dialog_qt(ZigzagDialogValues& v) {
    ZigzagPocketDialog dlg(v);
    // A hook must go through the dialog's accept() for edits to count: returning Accepted alone
    // gives the caller back the values it passed in, because values() reads v_ and not the fields.
    const int r = zigzag_dialog_show_hook ? zigzag_dialog_show_hook(dlg) : dlg.exec();
    if (r != QDialog::Accepted) return -1;
    v = dlg.values();
    return 1;
}
