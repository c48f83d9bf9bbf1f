// The AI import options dialog (390): the unit the file's points are
// converted from, the user factor, and the curve recognition.  The caller
// sets `options` before running it and reads them after OK; Cancel leaves
// them alone.  Controls carry their ids as object names.
#pragma once

#include <QDialog>

#include "files/aiopts.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CAiImportDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAiImportDlg(QWidget* parent = nullptr);
    AiImportOptions options;
    // Shows the options in the controls.
    void InitDialog();
    // Takes the controls into the options; the user factor (edit 1182,
    // checked while it is enabled) must lie in 1e-6..999999.
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void UnitChosen();
    QRadioButton* units_[5] = {};
    QLineEdit* factor_;
    QCheckBox* circles_;
    QCheckBox* arcs_;
};
