// Dialog 339: the tool and cutting values confirmed before a ring pocket
// is cut.  Each control's id is its objectName.  The logic (fields,
// checks, applying) is toolpath/ringpocket.h; this is the window.
#pragma once

#include <QDialog>

#include "toolpath/ringpocket.h"

#include "toolpath/cutvalues_ui.h"

class QLineEdit;

class RingPocketDialog : public QDialog {
public:
    explicit RingPocketDialog(const RingDialogValues& v, QWidget* parent = nullptr);
    // The fields as typed; false when one is not a number in its range
    // (the focus then goes to it).
    bool read(RingDialogValues* out);
    const RingDialogValues& values() const { return v_; }
    // Fills the fields from a row of the tool list (0-based).
    void take_row(int row);
    void accept() override;

private:
    RingDialogValues v_;
    NumberFields fields_;
    ToolList* tools_ = nullptr;
};

// The runner the command uses: shows the dialog modally.  Tests replace
// the showing through ring_dialog_show_hook (they drive the dialog and
// return its result).
int ring_dialog_qt(RingDialogValues& v);
using RingDialogShowHook = int (*)(RingPocketDialog& dlg);
extern RingDialogShowHook ring_dialog_show_hook;
