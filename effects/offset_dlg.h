// Dialogs 207 "設定內外偏置" (inner and outer lines) and 208 "設定外框字"
// (outline letters).  Each control's id is its objectName; what the values
// mean and what OK stores is effects/offset_settings.h.
#pragma once

#include <QDialog>

#include "effects/offset_settings.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

class CInoutDlg : public QDialog {
public:
    explicit CInoutDlg(const InoutValues& v, QWidget* parent = nullptr);
    const InoutValues& values() const { return v_; }
    // A distance that is no number keeps the dialog open with the
    // framework's message.
    void accept() override;

private:
    InoutValues v_;
    QCheckBox* outer_on_;
    QLineEdit* outer_;
    QCheckBox* inner_on_;
    QLineEdit* inner_;
    QCheckBox* del_;
    QCheckBox* weld_;
    QCheckBox* group_;
    QButtonGroup* corner_;
};

class COutlineDlg : public QDialog {
public:
    explicit COutlineDlg(const OutlineValues& v, QWidget* parent = nullptr);
    const OutlineValues& values() const { return v_; }
    void accept() override;

private:
    OutlineValues v_;
    QLineEdit* dist_;
    QCheckBox* outer_only_;
    QCheckBox* group_;
    QButtonGroup* corner_;
};
