// The engraving output settings dialog (template 343, "雕刻輸出設定") with
// its multi-plate (344, "多版輸出") and long-plate (346, "長版輸出")
// dialogs.  Every control carries its id as its object name.
#pragma once

#include <QDialog>

#include <string>

class CPassTable;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CMultiPlateDlg : public QDialog {
public:
    // Filled from the multi-piece layout and the boundary-line passes.
    CMultiPlateDlg(CPassTable* bound, QWidget* parent = nullptr);
    // Stores the copies, border, size, output choice and boundary-line
    // switch into the layout and the passes into the table.
    void accept() override;

private:
    void enableRows();
    void recomputeMax();
    CPassTable* bound_;
    QCheckBox* lines_ = nullptr;
    QRadioButton* count_[4] = {};
};

class CLongPlateDlg : public QDialog {
public:
    explicit CLongPlateDlg(QWidget* parent = nullptr);
    void accept() override;
};

class COutputSettingsDlg : public QDialog {
public:
    COutputSettingsDlg(int mode, int dest, const std::string& file, CPassTable* reset, CPassTable* bound,
                       int var_required, QWidget* parent = nullptr);
    void accept() override;

    int mode = 0, dest = 0;
    std::string file, var_file;

private:
    void follow();
    void applyFixed();
    CPassTable* reset_;
    CPassTable* bound_;
    int var_required_;
    QRadioButton* mode_[3] = {};
    QRadioButton* dest_[3] = {};
};

// Runs the dialog on the settings; on OK copies the mode, the destination,
// the file (destination 2) and the variable file (when required) back.  1
// on OK, -1 on Cancel.
int run_output_settings(int* mode, int* dest, std::string* path, CPassTable* reset, CPassTable* bound,
                        int var_required, std::string* var_path);
