#include "output/outform.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>

#include "platform/qt/dlgutil.h"

namespace {

const char* const kArcLevels[6] = {"0 依分割長度", "1 最圓滑稍慢", "2 圓滑", "3 一般", "4 較快", "5 最快稍粗"};
const char* const kEndPositions[6] = {"不要移動", "零點", "左下角", "右下角", "左上角", "右上角"};

}  // namespace

QString u8(const char* text) { return QString::fromUtf8(text); }

QWidget* name_control(QWidget* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

void add_ok_cancel(QDialog* d, QBoxLayout* box, QPushButton* extra) {
    auto* buttons = new QDialogButtonBox(d);
    QPushButton* ok = named(buttons->addButton(u8("確定"), QDialogButtonBox::AcceptRole), 1);
    ok->setDefault(true);
    named(buttons->addButton(u8("取消"), QDialogButtonBox::RejectRole), 2);
    if (extra) buttons->addButton(extra, QDialogButtonBox::ActionRole);
    box->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
}

void add_radio_row(QWidget* owner, QBoxLayout* row, const char* const captions[3], int first_id, QRadioButton* out[3],
                   const std::function<void()>& follow) {
    auto* group = new QButtonGroup(owner);
    for (int i = 0; i < 3; ++i) {
        out[i] = named(new QRadioButton(u8(captions[i]), owner), first_id + i);
        group->addButton(out[i]);
        row->addWidget(out[i]);
        QObject::connect(out[i], &QRadioButton::toggled, owner, [follow] { follow(); });
    }
}

int checked_index(QRadioButton* const* buttons, int n) {
    for (int i = 0; i < n; ++i)
        if (buttons[i]->isChecked()) return i;
    return 0;
}

int add_output_form_rows(QWidget* owner, QGridLayout* grid, int row, const OutputFormIds& ids, int quality,
                         double divide, int end_pos, OutputFormRows* out) {
    grid->addWidget(new QLabel(u8("輸出弧等級:"), owner), row, 0);
    out->quality = named(new QComboBox(owner), ids.quality);
    for (const char* s : kArcLevels) out->quality->addItem(u8(s));
    out->quality->setCurrentIndex(std::clamp(quality, 0, 5));
    grid->addWidget(out->quality, row++, 1);

    grid->addWidget(new QLabel(u8("分割長度:"), owner), row, 0);
    QLineEdit* length = named(new QLineEdit(edit_text_of(divide), owner), ids.divide);
    out->divide = length;
    grid->addWidget(length, row, 1);
    auto* arrows = named(new QWidget(owner), ids.arrows);
    auto* arrow_row = new QHBoxLayout(arrows);
    arrow_row->setContentsMargins(0, 0, 0, 0);
    for (int delta : {-1, 1}) {
        auto* b = named(new QToolButton(arrows), ids.arrows * 10 + (delta < 0 ? 1 : 2));
        b->setArrowType(delta < 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow_row->addWidget(b);
        QObject::connect(b, &QToolButton::clicked, owner, [length, delta] {
            bool ok = false;
            const double v = length->text().trimmed().toDouble(&ok);
            length->setText(QString::asprintf("%.2f", std::max(0.01, (ok ? v : 0) - delta * 0.01)));
        });
    }
    grid->addWidget(arrows, row++, 2);

    grid->addWidget(new QLabel(u8("結束時移至:"), owner), row, 0);
    out->end_pos = named(new QComboBox(owner), ids.end_pos);
    for (const char* s : kEndPositions) out->end_pos->addItem(u8(s));
    out->end_pos->setCurrentIndex(std::clamp(end_pos, 0, 5));
    grid->addWidget(out->end_pos, row++, 1);
    return row;
}
