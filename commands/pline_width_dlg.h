// Dialog 222 "設定多重線寬度及接頭形狀": the sides, distances and end caps
// of the polyline width line.  Each control's id is its objectName.  What
// the values mean and how OK stores them is commands/pline_width.h; this is
// the window.
#pragma once

#include <QDialog>

#include "commands/pline_width.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

class CPlineWidthDlg : public QDialog {
public:
    explicit CPlineWidthDlg(const PlineWidthValues& v, QWidget* parent = nullptr);
    // The values as the controls hold them after OK.
    const PlineWidthValues& values() const { return v_; }
    // Reads the controls; a distance that is no number keeps the dialog
    // open with the framework's message.
    void accept() override;

private:
    PlineWidthValues v_;
    QCheckBox* right_on_;
    QLineEdit* right_;
    QCheckBox* left_on_;
    QLineEdit* left_;
    QButtonGroup* caps_;
};
