#include "toolpath/ringpocket_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/qt/profile.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"
#include "toolpath/tooltable.h"

RingDialogShowHook ring_dialog_show_hook = nullptr;

namespace {

void reset_show_hook() { ring_dialog_show_hook = nullptr; }
const bool registered_ = register_reset(&reset_show_hook);

QString u8(const char* s) { return QString::fromUtf8(s); }

QString num(double v) {
    char buf[64];
    format_real(buf, sizeof buf, 6, v);
    return QString::fromLatin1(buf);
}

struct Field {
    int id;
    const char* label;
    double lo, hi;  // lo > hi: no range
};
const Field kFields[] = {
    {1227, "刀具號碼:", 1, 9999},       {1044, "進刀量:", 1e-6, 999999.9},
    {1242, "切削速率:", 1e-6, 999999.9}, {1243, "下刀速率:", 1e-6, 999999.9},
    {1244, "主軸轉速:", 1, 999999},      {1232, "快速移動Z高度:", 1, 0},
    {1233, "快速下刀Z高度:", 1, 0},      {1234, "加工平面Z高度:", 1, 0},
    {1251, "切削加工Z深度:", 1, 0},
};

}  // namespace

RingPocketDialog::RingPocketDialog(const RingDialogValues& v, QWidget* parent) : QDialog(parent), v_(v) {
    setWindowTitle(u8("環狀挖模"));
    auto* top = new QVBoxLayout(this);
    tools_ = new QTreeWidget(this);
    tools_->setObjectName("1032");
    tools_->setRootIsDecorated(false);
    tools_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tools_->setHeaderLabels({u8("刀號"), u8("直徑"), u8("切削速率"), u8("下刀速率"), u8("主軸轉速")});
    const int n = tool_table.GetCount(CToolTable::LIST_MM);
    for (int i = 0; i < n; ++i) {
        const auto t = CToolTable::Format(tool_table.GetAt(CToolTable::LIST_MM, i), i + 1);
        auto* item = new QTreeWidgetItem(tools_);
        for (int c = 0; c < 5; ++c) item->setText(c, QString::fromStdString(t[static_cast<size_t>(c)]));
    }
    // Column widths: 12 % and 22 % each, or as the profile kept them.
    const int w = 400;
    int widths[5] = {w * 12 / 100, w * 22 / 100, w * 22 / 100, w * 22 / 100, w * 22 / 100};
    const std::string kept = profile_get_string("Settings", "ToolListWidth5");
    int k[5];
    if (std::sscanf(kept.c_str(), "%d,%d,%d,%d,%d", &k[0], &k[1], &k[2], &k[3], &k[4]) == 5 && k[0] > 3)
        for (int c = 0; c < 5; ++c) widths[c] = k[c];
    for (int c = 0; c < 5; ++c) tools_->setColumnWidth(c, widths[c]);
    top->addWidget(tools_);
    QObject::connect(tools_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (item) take_row(tools_->indexOfTopLevelItem(item));
    });

    auto* form = new QFormLayout;
    for (const Field& f : kFields) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(f.id));
        form->addRow(new QLabel(u8(f.label), this), e);
    }
    top->addLayout(form);
    edit(1227)->setText(QString::number(v_.tool));
    edit(1044)->setText(num(v_.stepover));
    edit(1242)->setText(num(v_.feed));
    edit(1243)->setText(num(v_.plunge_feed));
    edit(1244)->setText(QString::number(v_.spindle));
    edit(1232)->setText(num(v_.z_rapid));
    edit(1233)->setText(num(v_.z_rapid_plunge));
    edit(1234)->setText(num(v_.z_work_plane));
    edit(1251)->setText(num(v_.z_cut_depth));

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(u8("確認"), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(u8("取消"), QDialogButtonBox::RejectRole)->setObjectName("2");
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &RingPocketDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
}

QLineEdit* RingPocketDialog::edit(int id) { return findChild<QLineEdit*>(QString::number(id)); }

void RingPocketDialog::take_row(int row) {
    const TOOLREC* t = tool_table.GetAt(CToolTable::LIST_MM, row);
    if (!t || row < 0) return;
    edit(1227)->setText(QString::number(row + 1));
    edit(1242)->setText(num(t->feed));
    edit(1243)->setText(num(t->plunge_feed));
    edit(1244)->setText(QString::number(spindle_of(t->spindle)));
    edit(1044)->setText(QString::fromStdString(format_real_fit(2, t->diameter / 2, 6)));
}

bool RingPocketDialog::read(RingDialogValues* out) {
    double got[9];
    for (size_t i = 0; i < 9; ++i) {
        const Field& f = kFields[i];
        bool ok = false;
        const double x = edit(f.id)->text().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(x) || (f.lo <= f.hi && (x < f.lo || x > f.hi))) {
            edit(f.id)->setFocus();
            edit(f.id)->selectAll();
            beep_error();
            return false;
        }
        got[i] = x;
    }
    out->tool = static_cast<int>(got[0]);
    out->stepover = got[1];
    out->feed = got[2];
    out->plunge_feed = got[3];
    out->spindle = static_cast<int>(got[4]);
    out->z_rapid = got[5];
    out->z_rapid_plunge = got[6];
    out->z_work_plane = got[7];
    out->z_cut_depth = got[8];
    return true;
}

void RingPocketDialog::accept() {
    RingDialogValues v = v_;
    if (!read(&v)) return;
    int control = 0;
    if (const int msg = ring_dialog_check(v, &control)) {
        error_id(msg);
        if (QLineEdit* e = edit(control)) e->setFocus();
        return;
    }
    char buf[80];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d", tools_->columnWidth(0), tools_->columnWidth(1),
                  tools_->columnWidth(2), tools_->columnWidth(3), tools_->columnWidth(4));
    profile_write_string("Settings", "ToolListWidth5", buf);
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
