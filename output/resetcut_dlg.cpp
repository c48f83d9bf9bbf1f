/*
 * Builds a grid of six pass rows under a rapid-height field, fills it from the pass table, and
 * writes it back when the dialog is accepted. The constructor creates the controls, names them
 * after their ids and loads the values. Accepting first parses the fields into local variables and
 * then stores them in one go. The table belongs to the caller and must outlive the dialog, which
 * keeps just a pointer to it.
 */
#include "output/resetcut_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "outkit/passtable.h"
#include "platform/qt/dlgutil.h"

// The ids do not run on evenly: rows 0 to 3 use 1137 to 1140, but row 4 uses 1107. They are
// therefore looked up by row and cannot be computed from a base number.
const int CResetCutDlg::kCountRadios[6] = {1137, 1138, 1139, 1140, 1107, 1112};
const int CResetCutDlg::kPauseChecks[6] = {1141, 1142, 1143, 1144, 1108, 1113};
const int CResetCutDlg::kDepthEdits[6] = {1145, 1146, 1147, 1148, 1109, 1114};
const int CResetCutDlg::kFeedEdits[6] = {1149, 1151, 1152, 1153, 1110, 1115};
const int CResetCutDlg::kPlungeEdits[6] = {1150, 1154, 1155, 1156, 1111, 1116};
const int CResetCutDlg::kSpindleEdits[6] = {1157, 1158, 1159, 1160, 1117, 1118};

namespace {

QLineEdit* edit(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    // The id becomes the object name as decimal text, which lets a control be found by its number.
    e->setObjectName(QString::number(id));
    return e;
}

}  // namespace

CResetCutDlg::CResetCutDlg(CPassTable* table, QWidget* parent) : QDialog(parent), table_(table) {
    setObjectName("137");
    setWindowTitle(QString::fromUtf8("重設切削參數"));
    auto* box = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QString::fromUtf8("快速移動Z高度:"), this));
    rapid_z_ = edit(this, 1075);
    top->addWidget(rapid_z_);
    top->addStretch(1);
    box->addLayout(top);

    auto* grid = new QGridLayout;
    const char* heads[] = {"深度次數", "暫停", "切削Z深度", "XY速率", "Z速率", "主軸轉速"};
    for (int c = 0; c < 6; ++c) grid->addWidget(new QLabel(QString::fromUtf8(heads[c]), this), 0, c);
    // The group makes the six radios exclusive and uses the row index, not the control id, as
    // button id.
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 6; ++i) {
        count_[i] = new QRadioButton(QString::number(i + 1), this);
        count_[i]->setObjectName(QString::number(kCountRadios[i]));
        group->addButton(count_[i], i);
        pause_[i] = new QCheckBox(this);
        pause_[i]->setObjectName(QString::number(kPauseChecks[i]));
        depth_[i] = edit(this, kDepthEdits[i]);
        feed_[i] = edit(this, kFeedEdits[i]);
        plunge_[i] = edit(this, kPlungeEdits[i]);
        spindle_[i] = edit(this, kSpindleEdits[i]);
        grid->addWidget(count_[i], i + 1, 0);
        grid->addWidget(pause_[i], i + 1, 1);
        grid->addWidget(depth_[i], i + 1, 2);
        grid->addWidget(feed_[i], i + 1, 3);
        grid->addWidget(plunge_[i], i + 1, 4);
        grid->addWidget(spindle_[i], i + 1, 5);
    }
    box->addLayout(grid);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8("確認"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    box->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CResetCutDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CResetCutDlg::reject);

    // Without a table the controls show zeros and one pass.
    CPassTable zero;
    zero.rapid_z = 0;
    const CPassTable& t = table_ ? *table_ : zero;
    rapid_z_->setText(edit_text_of(t.rapid_z));
    // A count of 3 checks row 2. A count outside 1 to 6, such as 0, gives an index out of range
    // and falls back to the first row.
    const int at = t.count - 1;
    count_[(at >= 0 && at < 6) ? at : 0]->setChecked(true);
    for (int i = 0; i < 6; ++i) {
        pause_[i]->setChecked(t.GetPause(i) != 0);
        depth_[i]->setText(edit_text_of(t.GetDepth(i)));
        feed_[i]->setText(edit_text_of(t.GetFeed(i)));
        plunge_[i]->setText(edit_text_of(t.GetPlungeFeed(i)));
        spindle_[i]->setText(edit_text_of(t.GetSpindle(i)));
    }
}

// Parsing is finished before the table is touched, so one bad number in the last row leaves the
// whole table as it was.
void CResetCutDlg::accept() {
    double rapid = 0;
    double v[6][4] = {};
    if (!ddx_double(rapid_z_, &rapid)) return;
    for (int i = 0; i < 6; ++i) {
        // This order must match the arguments of SetPass below: depth, feed, plunge feed, spindle.
        QLineEdit* row[4] = {depth_[i], feed_[i], plunge_[i], spindle_[i]};
        for (int k = 0; k < 4; ++k)
            if (!ddx_double(row[k], &v[i][k])) return;
    }
    if (table_) {
        int count = 0;
        for (int i = 0; i < 6; ++i)
            if (count_[i]->isChecked()) count = i + 1;
        table_->rapid_z = rapid;
        table_->SetCount(count);
        for (int i = 0; i < 6; ++i)
            table_->SetPass(i, pause_[i]->isChecked() ? 1 : 0, v[i][0], v[i][1], v[i][2], v[i][3]);
    }
    QDialog::accept();
}
