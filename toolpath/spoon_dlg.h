// Dialog 340 "湯匙字挖模": the tool list, the tool and cutting values, the
// stepover along the profile, the maximum depth and the slowed first cut.
// Each control's id is its objectName; the logic is toolpath/spoon.h.
#pragma once

#include <QDialog>

#include "toolpath/cutvalues_ui.h"
#include "toolpath/spoon.h"

class QCheckBox;

class SpoonPocketDialog : public QDialog {
public:
    explicit SpoonPocketDialog(const SpoonDialogValues& v, QWidget* parent = nullptr);
    const SpoonDialogValues& values() const { return v_; }
    // The fields as typed; false when one is not a number in its range.
    bool read(SpoonDialogValues* out);
    // A row of the tool list (0-based): the tool, its feeds and spindle,
    // and a stepover of an eighth of its diameter.
    void take_row(int row);
    void accept() override;

private:
    SpoonDialogValues v_;
    NumberFields fields_;
    ToolList* tools_ = nullptr;
    QCheckBox* slow_ = nullptr;
};

// The runner the command uses: the dialog shown through run_modal
// (platform/qt/dlgutil.h), so tests drive it by its controls.
int spoon_dialog_qt(SpoonDialogValues& v);
