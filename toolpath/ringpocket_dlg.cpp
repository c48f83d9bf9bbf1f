/*
 * Builds the modal window in which tool and cutting values are confirmed, and hands them back to
 * the caller. The dialog works on its own copy of the values: picking a tool row overwrites the
 * field texts, and accepting reads the fields, checks them and only then replaces the copy.
 * ring_dialog_qt copies the result out after acceptance, so a cancelled dialog leaves the caller's
 * values as they were.
 */
#include "toolpath/ringpocket_dlg.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/messages.h"
#include "platform/reset.h"
#include "platform/strtab.h"
#include "toolpath/tooltable.h"

RingDialogShowHook ring_dialog_show_hook = nullptr;

namespace {

void reset_show_hook() { ring_dialog_show_hook = nullptr; }
// Initialising this constant registers the reset at program start; without it a hook set by one
// test would stay in force for the next.
const bool registered_ = register_reset(&reset_show_hook);

QString u8(const char* s) { return QString::fromUtf8(s); }

const NumField kFields[] = {
    {1227, "刀具號碼:", 1, 9999, true},        {1044, "進刀量:", 1e-6, 999999.9, false, kUnitLength},
    {1242, "切削速率:", 1e-6, 999999.9, false, kUnitFeed}, {1243, "下刀速率:", 1e-6, 999999.9, false, kUnitFeed},
    {1244, "主軸轉速:", 1, 999999, false, kUnitSpindle},      {1232, "快速移動Z高度:", 1, 0, false, kUnitLength},
    {1233, "快速下刀Z高度:", 1, 0, false, kUnitLength},      {1234, "加工平面Z高度:", 1, 0, false, kUnitLength},
    {1251, "切削加工Z深度:", 1, 0, false, kUnitLength},
};
// Derived from the table, so an added row also enlarges the form and the buffer in read().
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

}  // namespace

RingPocketDialog::RingPocketDialog(const RingDialogValues& v, QWidget* parent)
    : QDialog(parent), v_(v), fields_(this, kFields, kFieldCount) {
    setWindowTitle(u8("環狀挖模"));
    auto* top = new QVBoxLayout(this);
    // Column widths: 12 % and 22 % each, or as the profile kept them.
    tools_ = new ToolList(this, 1032, 5, str_utf8(4081), "ToolListWidth5", 12, 22);
    tools_->show_tools(tool_table, v_.tool, [this](int row) { take_row(row); });
    top->addWidget(tools_);

    auto* form = new QFormLayout;
    fields_.add_rows(form, 0, kFieldCount);
    top->addLayout(form);
    fields_.show_cut_values(v_);
    fields_.set(1044, v_.stepover);

    top->addWidget(ok_cancel_buttons(this));
}

void RingPocketDialog::take_row(int row) {
    // The row's texts as the list shows them (at most 30 characters each):
    // tool number, diameter, cutting feed, plunge feed, spindle speed.
    const QTreeWidgetItem* item = row >= 0 ? tools_->topLevelItem(row) : nullptr;
    // Row -1 or one past the end leaves the fields untouched.
    if (!item) return;
    QString text[5];
    for (int c = 0; c < 5; ++c) text[c] = item->text(c).left(30);
    fields_.edit(1227)->setText(text[0]);
    // The step-over is half the tool's diameter.
    const double dia = std::strtod(text[1].toLatin1().constData(), nullptr);
    // A listed diameter of 10 gives a step-over of 5.
    fields_.edit(1044)->setText(QString::fromStdString(format_real_fit(2, dia / 2, 6)));
    fields_.edit(1242)->setText(text[2]);
    fields_.edit(1243)->setText(text[3]);
    fields_.edit(1244)->setText(text[4]);
}

bool RingPocketDialog::read(RingDialogValues* out) {
    double got[kFieldCount];
    if (!fields_.read(got)) return false;
    // Assigns only the CutValues part, so stepover is set separately; nothing is written to out if
    // reading failed.
    static_cast<CutValues&>(*out) = fields_.cut_values(got, *out);
    out->stepover = fields_.value(got, 1044);
    return true;
}

void RingPocketDialog::accept() {
    // Checks run on a copy, so a refused entry leaves v_ unchanged and the dialog open.
    RingDialogValues v = v_;
    if (!read(&v)) return;
    if (!fields_.passes(v, ring_dialog_check)) return;
    tools_->store_widths();
    v_ = v;
    QDialog::accept();
}

int ring_dialog_qt(RingDialogValues& v) {
    RingPocketDialog dlg(v);
    const int r = ring_dialog_show_hook ? ring_dialog_show_hook(dlg) : dlg.exec();
    if (r != QDialog::Accepted) return -1;
    v = dlg.values();
    return 1;
}
