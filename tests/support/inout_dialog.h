// The inner and outer lines command's dialog ("207") answered as the
// operator answers it: each line on or off with the distance typed, the
// shapes kept, weld and group as asked, the corners' button (1021 sharp,
// 1022 round), then OK.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/qt/dlgutil.h"

struct InoutAnswer {
    bool out_on;
    const char* out;
    bool in_on;
    const char* in;
    bool weld = true;
    bool group = false;
    int corner = 1022;
};

inline int answer_inout(QDialog& dlg, const InoutAnswer& a) {
    dlg_ctl<QCheckBox>(&dlg, 1096)->setChecked(a.out_on);
    dlg_ctl<QLineEdit>(&dlg, 1098)->setText(a.out);
    dlg_ctl<QCheckBox>(&dlg, 1099)->setChecked(a.in_on);
    dlg_ctl<QLineEdit>(&dlg, 1100)->setText(a.in);
    dlg_ctl<QCheckBox>(&dlg, 1063)->setChecked(false);
    dlg_ctl<QCheckBox>(&dlg, 1064)->setChecked(a.weld);
    dlg_ctl<QCheckBox>(&dlg, 1065)->setChecked(a.group);
    dlg_ctl<QRadioButton>(&dlg, a.corner)->setChecked(true);
    dlg_ctl<QPushButton>(&dlg, 1)->click();
    return dlg.result();
}
