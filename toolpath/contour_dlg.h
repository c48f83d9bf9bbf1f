// Dialog 389 "輪廓切割": depth, directions, cut-in mode, overcut, end
// slow-down and lift, depth passes and the entry-angle restriction of the
// contour cut.  Each control's id is its objectName; it runs through
// run_modal (platform/qt/dlgutil.h).  The logic is toolpath/contour.h.
#pragma once

#include <QDialog>

#include "toolpath/contour.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class ContourCutDialog : public QDialog {
public:
    explicit ContourCutDialog(const ContourDialogValues& v, QWidget* parent = nullptr);
    const ContourDialogValues& values() const { return v_; }
    // Button 1130: the cutting parameters dialog; a cutting depth it
    // changed shows in 1260.
    void set_tool();
    void accept() override;

private:
    void update_enabling();
    QLineEdit* edit(int id) const;
    ContourDialogValues v_;
};

// The runner installed for the program: 1 after OK, -1 after Cancel.
int contour_dialog_qt(ContourDialogValues& v);
