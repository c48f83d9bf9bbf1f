// The I/O parameter dialog (129, "IO Parameter"): code type, COM port,
// speed, parity, word length, stop bits, handshake with its control codes,
// target and block numbering; OK, Cancel, Load Prm. and Save Prm.  Each
// control's id is its object name.  exec() returns the button that ended
// it (IODLG_OK ... IODLG_SAVE).
#pragma once

#include <QDialog>

#include <string>

#include "plugins/lumex/setioparam.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class CIoParamDlg : public QDialog {
public:
    CIoParamDlg(const IoDlgValues& values, const std::string& folder, QWidget* parent = nullptr);

    // The values as edited (after OK or Save Prm.).
    const IoDlgValues& values() const { return values_; }
    // The file chosen with Load Prm. or Save Prm.
    const std::string& chosen() const { return chosen_; }

    // Escape and the window's close button end it as Cancel does.
    void reject() override;

private:
    // Takes the values of the controls; false (after a box) when an
    // integer edit holds no integer.
    bool take();
    void enableControls();
    // Asks for a parameter file; ends the dialog with `button` when one was
    // chosen.
    void chooseFile(bool save, int button);

    IoDlgValues values_;
    std::string folder_;
    std::string chosen_;
    QButtonGroup* code_ = nullptr;
    QButtonGroup* parity_ = nullptr;
    QButtonGroup* word_ = nullptr;
    QButtonGroup* stop_ = nullptr;
    QButtonGroup* handshake_ = nullptr;
    QButtonGroup* target_ = nullptr;
    QComboBox* port_ = nullptr;   // 1300
    QComboBox* speed_ = nullptr;  // 1299
    QCheckBox* numbering_ = nullptr;  // 1265
    QLabel* inc_label_ = nullptr;     // 1154
    QLineEdit* increment_ = nullptr;  // 1215
    QGroupBox* codes_ = nullptr;      // 1296
    QLabel* dc_label_[4] = {};        // 1000-1003
    QLineEdit* dc_[4] = {};           // 1216-1219
};

// Runs the dialog modally (the runner of set_io_param); no dialog, and
// button 0, without a widget application.
IoDlgEnd run_io_param_dialog(const IoDlgValues& values, const std::string& folder);
// The library's message box.
void io_param_box(const std::string& text);
