/*
 * Builds the dialog, fills its controls from options when it is shown and writes them back when it
 * is accepted. The radio index, the button id in the group and the unit number are the same value,
 * 0 to 4, so no table maps between them. UnitChosen ties the factor field to the last radio: the
 * field is enabled only while that unit is checked.
 */
#include "files/aiimportdlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/qt/dlgutil.h"
#include "platform/qt/okcancel.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// The unit radios in the order of the unit numbers 0-4.
struct UnitRadio {
    int id;
    const char* text;
};
constexpr UnitRadio kUnits[5] = {
    {1185, "不要轉換"}, {1178, "公制(MM)"}, {1179, "公制(CM)"}, {1180, "英制(INCH)"}, {1181, "自定"},
};

}  // namespace

CAiImportDlg::CAiImportDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("390");
    setWindowTitle(u8("AI 轉入格式設定"));
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox(u8("自動單位轉換"), this);
    auto* g = new QVBoxLayout(group);
    auto* buttons = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        units_[i] = new QRadioButton(u8(kUnits[i].text), group);
        units_[i]->setObjectName(QString::number(kUnits[i].id));
        buttons->addButton(units_[i], i);
        // toggled also fires for the radio being switched off; only the one switched on needs
        // handling.
        connect(units_[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on) UnitChosen();
        });
    }
    for (int i = 0; i < 4; ++i) g->addWidget(units_[i]);
    auto* user_row = new QHBoxLayout;
    user_row->addWidget(units_[4]);
    factor_ = new QLineEdit(group);
    factor_->setObjectName("1182");
    user_row->addWidget(factor_);
    g->addLayout(user_row);
    top->addWidget(group);
    circles_ = new QCheckBox(u8("自動辨識多段曲線為全圓"), this);
    circles_->setObjectName("1183");
    arcs_ = new QCheckBox(u8("自動辨識曲線為單段90度弧"), this);
    arcs_->setObjectName("1184");
    top->addWidget(circles_);
    top->addWidget(arcs_);

    add_ok_cancel_row(this, top);
}

void CAiImportDlg::InitDialog() {
    // A unit outside 0 to 4 would index past units_, so it shows as 0, no conversion.
    const int unit = options.unit >= 0 && options.unit <= 4 ? options.unit : 0;
    units_[unit]->setChecked(true);
    factor_->setText(edit_text_of(options.user_factor));
    circles_->setChecked(options.recog_cir != 0);
    arcs_->setChecked(options.recog_arc != 0);
    // Called directly because setChecked on a radio that is already checked emits no toggled
    // signal.
    UnitChosen();
}

void CAiImportDlg::showEvent(QShowEvent* e) {
    InitDialog();
    QDialog::showEvent(e);
}

void CAiImportDlg::UnitChosen() { factor_->setEnabled(units_[AiImportOptions::kUser]->isChecked()); }

void CAiImportDlg::accept() {
    int unit = 0;
    for (int i = 0; i < 5; ++i)
        if (units_[i]->isChecked()) unit = i;
    double factor = options.user_factor;
    // A refused factor returns before options is touched, and the dialog stays open. With the
    // field disabled the old factor is kept unchecked.
    if (factor_->isEnabled() && !ddv_double(factor_, 1e-6, 999999, &factor)) return;
    options.unit = unit;
    options.user_factor = factor;
    options.recog_cir = circles_->isChecked() ? 1 : 0;
    options.recog_arc = arcs_->isChecked() ? 1 : 0;
    QDialog::accept();
}
