#include "toolpath/zigzag_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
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
#include "platform/qt/profile.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"
#include "toolpath/tooltable.h"

ZigzagDialogShowHook zigzag_dialog_show_hook = nullptr;

namespace {

void reset_show_hook() { zigzag_dialog_show_hook = nullptr; }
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
    bool integer;
};
// In the order of ZigzagDialogFields below; the last six form the
// finishing group.
const Field kFields[] = {
    {1262, "挖模角度:", 1, 0, false},
    {1227, "刀具號碼:", 1, 99999, true},
    {1044, "進刀量:", 0.00001, 999999.9, false},
    {1242, "切削速率:", 1e-6, 9999999.9, false},
    {1243, "下刀速率:", 1e-6, 9999999.9, false},
    {1244, "主軸轉速:", 1, 9999999, true},
    {1232, "快速移動Z高度:", 1, 0, false},
    {1233, "快速下刀Z高度:", 1, 0, false},
    {1234, "加工平面Z高度:", 1, 0, false},
    {1251, "切削加工Z深度:", 1, 0, false},
    {1228, "刀具號碼:", 1, 99999, true},
    {1260, "精削次數:", 0, 9999, true},
    {1264, "精削裕留量:", 0, 999999.9, false},
    {1254, "切削速率:", 1e-6, 999999.9, false},
    {1256, "下刀速率:", 1, 0, false},
    {1258, "主軸轉速:", 1, 999999, true},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];
constexpr size_t kFinishFirst = 10;

// The values in the order of kFields.
void to_array(const ZigzagDialogValues& v, double* a) {
    const double vals[kFieldCount] = {v.angle_deg,        v.tool,          v.stepover,          v.feed,
                                      v.plunge_feed,      double(v.spindle), v.z_rapid,         v.z_rapid_plunge,
                                      v.z_work_plane,     v.z_cut_depth,   double(v.finish_tool), double(v.finish_passes),
                                      v.finish_allowance, v.finish_feed,   v.finish_plunge_feed, double(v.finish_spindle)};
    for (size_t i = 0; i < kFieldCount; ++i) a[i] = vals[i];
}
void from_array(const double* a, ZigzagDialogValues* v) {
    v->angle_deg = a[0];
    v->tool = static_cast<int>(a[1]);
    v->stepover = a[2];
    v->feed = a[3];
    v->plunge_feed = a[4];
    v->spindle = static_cast<int>(a[5]);
    v->z_rapid = a[6];
    v->z_rapid_plunge = a[7];
    v->z_work_plane = a[8];
    v->z_cut_depth = a[9];
    v->finish_tool = static_cast<int>(a[10]);
    v->finish_passes = static_cast<int>(a[11]);
    v->finish_allowance = a[12];
    v->finish_feed = a[13];
    v->finish_plunge_feed = a[14];
    v->finish_spindle = static_cast<int>(a[15]);
}

}  // namespace

ZigzagPocketDialog::ZigzagPocketDialog(const ZigzagDialogValues& v, QWidget* parent) : QDialog(parent), v_(v) {
    setWindowTitle(u8("往復挖模"));
    auto* top = new QVBoxLayout(this);
    tools_ = new QTreeWidget(this);
    tools_->setObjectName("1042");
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
    auto* group = new QGroupBox(u8("精削加工"), this);
    auto* finish = new QFormLayout(group);
    double vals[kFieldCount];
    to_array(v_, vals);
    for (size_t i = 0; i < kFieldCount; ++i) {
        const Field& f = kFields[i];
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(f.id));
        e->setText(f.integer ? QString::number(static_cast<long long>(vals[i])) : num(vals[i]));
        (i < kFinishFirst ? form : finish)->addRow(new QLabel(u8(f.label), this), e);
    }
    top->addLayout(form);
    top->addWidget(group);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(u8("確認"), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(u8("取消"), QDialogButtonBox::RejectRole)->setObjectName("2");
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &ZigzagPocketDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
}

QLineEdit* ZigzagPocketDialog::edit(int id) { return findChild<QLineEdit*>(QString::number(id)); }

void ZigzagPocketDialog::take_row(int row) {
    const TOOLREC* t = tool_table.GetAt(CToolTable::LIST_MM, row);
    if (!t || row < 0) return;
    edit(1227)->setText(QString::number(row + 1));
    edit(1242)->setText(num(t->feed));
    edit(1243)->setText(num(t->plunge_feed));
    edit(1244)->setText(QString::number(spindle_of(t->spindle)));
    edit(1044)->setText(QString::fromStdString(format_real_fit(2, t->diameter / 2, 6)));
}

bool ZigzagPocketDialog::read(ZigzagDialogValues* out) {
    double got[kFieldCount];
    for (size_t i = 0; i < kFieldCount; ++i) {
        const Field& f = kFields[i];
        bool ok = false;
        const QString text = edit(f.id)->text().trimmed();
        const double x = f.integer ? static_cast<double>(text.toLongLong(&ok)) : text.toDouble(&ok);
        if (!ok || !std::isfinite(x) || (f.lo <= f.hi && (x < f.lo || x > f.hi))) {
            edit(f.id)->setFocus();
            edit(f.id)->selectAll();
            beep_error();
            return false;
        }
        got[i] = x;
    }
    from_array(got, out);
    return true;
}

void ZigzagPocketDialog::accept() {
    ZigzagDialogValues v = v_;
    if (!read(&v)) return;
    int control = 0;
    if (const int msg = zigzag_dialog_check(v, &control)) {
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

int zigzag_dialog_qt(ZigzagDialogValues& v) {
    ZigzagPocketDialog dlg(v);
    const int r = zigzag_dialog_show_hook ? zigzag_dialog_show_hook(dlg) : dlg.exec();
    if (r != QDialog::Accepted) return -1;
    v = dlg.values();
    return 1;
}
