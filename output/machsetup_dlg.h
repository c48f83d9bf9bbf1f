// The machine set-up dialog (template 342, "設定雕刻機參數"): the work
// table, the alignment and offsets of the material, its base point and
// size, the port and its serial settings, the unit and the post model.
//
// Choosing another post model loads that model's machine table at once
// (machine_table); the caller loads the current table again when the
// dialog is cancelled.  With the lock set the unit, post model, port and
// serial controls are disabled.
//
// The alignment places the material on the chosen table; when it cannot
// (a material larger than the table, an offset or a typed base point that
// puts it past an edge) the dialog says so under the material's values.
#pragma once

#include <QDialog>

#include <string>

#include "outkit/portcode.h"
#include "output/machsetup.h"
#include "output/machtable.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

class CMachineSetupDlg : public QDialog {
public:
    // folder: where the post tables and the model folder lie.
    CMachineSetupDlg(const MachineSetup& values, int locked, const std::string& folder, QWidget* parent = nullptr);

    // The values after OK.
    const MachineSetup& values() const { return values_; }
    // The post model chosen, and the one current when the dialog opened.
    int model() const { return model_; }
    int initial_model() const { return initial_model_; }
    const PostModelList& models() const { return models_; }
    // The real paths of the post table and the machine table a model names;
    // 1 when both exist, else 0.
    int GetPostFiles(int row, std::string* post_file, std::string* table_file) const;

    void accept() override;

    // The radios of the alignments 0-4.
    static const int kAlignRadios[5];

private:
    void fillTables(int row);
    void fillPorts(int kind, int number);
    void enableSerial();
    void recomputeBase();
    void checkOnTable();
    void modelChanged(int row);
    void kindChanged(int kind);

    MachineSetup values_;
    int locked_;
    std::string folder_;
    PostModelList models_;
    CPrinterList printers_;
    int model_ = 0;
    int initial_model_ = 0;
    int kind_ = 0;

    QListWidget* tables_ = nullptr;   // 1031
    QListWidget* model_list_ = nullptr;  // 1032
    QRadioButton* align_[5] = {};
    QLineEdit* off_[2] = {};    // 1134, 1133
    QLineEdit* base_[2] = {};   // 1021, 1136
    QLineEdit* size_[2] = {};   // 1022, 1023
    QLabel* off_table_ = nullptr;  // 1135: says when the material is not wholly on the table
    QComboBox* kind_combo_ = nullptr;  // 1025
    QComboBox* port_combo_ = nullptr;  // 1033
    QComboBox* unit_ = nullptr;        // 1024
    QComboBox* serial_[5] = {};        // 1026-1030
};
