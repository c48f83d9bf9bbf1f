// Dialog 281 "往復挖模": the tool, hatch, cutting and finishing values
// confirmed before a zigzag pocket is cut.  Each control's id is its
// objectName.  The logic (fields, checks, storing) is
// toolpath/zigzag_pocket.h; this is the window.
#pragma once

#include <QDialog>

#include "toolpath/zigzag_pocket.h"

#include "toolpath/cutvalues_ui.h"

class QLineEdit;

class ZigzagPocketDialog : public QDialog {
public:
    explicit ZigzagPocketDialog(const ZigzagDialogValues& v, QWidget* parent = nullptr);
    // The fields as typed; false when one is not a number in its range
    // (the focus then goes to it).
    bool read(ZigzagDialogValues* out);
    const ZigzagDialogValues& values() const { return v_; }
    // Fills the tool fields from a row of the tool list (0-based).
    void take_row(int row);
    void accept() override;

private:
    ZigzagDialogValues v_;
    NumberFields fields_;
    ToolList* tools_ = nullptr;
};

// The runner the command uses: shows the dialog modally.  Tests replace
// the showing through zigzag_dialog_show_hook (they drive the dialog and
// return its result).
int zigzag_dialog_qt(ZigzagDialogValues& v);
using ZigzagDialogShowHook = int (*)(ZigzagPocketDialog& dlg);
extern ZigzagDialogShowHook zigzag_dialog_show_hook;
