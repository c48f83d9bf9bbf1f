// Dialog 341 "3D挑角": the corner-lift carving's depth, tool angle,
// outward mode, overcut, forth-and-back, depth passes, bottom clearing and
// feeds.  Each control's id is its objectName; the logic (fields, storing)
// is toolpath/vcarve_run.h, this is the window.
#pragma once

#include <QDialog>

#include "toolpath/vcarve_run.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class LiftDialog : public QDialog {
public:
    explicit LiftDialog(const LiftDialogValues& v, QWidget* parent = nullptr);
    const LiftDialogValues& values() const { return v_; }
    // Takes the fields in the exchange order; false (focus on the field,
    // the framework's message shown) when one is not a number in its range.
    bool read(LiftDialogValues* out);
    void accept() override;

private:
    // Enables the fields that belong to the angle mode, the clear mode and
    // the two check boxes.
    void update_enabling();
    QLineEdit* edit(int id) const;

    LiftDialogValues v_;
    QRadioButton* by_angle_ = nullptr;
    QRadioButton* by_length_ = nullptr;
    QComboBox* clear_ = nullptr;
    QCheckBox* overcut_ = nullptr;
    QCheckBox* passes_ = nullptr;
    QLabel* diameter_ = nullptr;
};

// The runner the command uses: the dialog shown through run_modal
// (platform/qt/dlgutil.h), so tests drive it by its controls.
int lift_dialog_qt(LiftDialogValues& v);
