// The NC file dialog of the G-code output (template 286 below a save-type
// file dialog): the NC file, the program name (edit 1159), the destination
// (radios 1157 machine, 1158 file), the I/O parameters of the machine link
// (button 1224, through the I/O parameter library), a fixed output folder
// (check 1175, edit 1176, button 1174), the variable data file (edit 1165,
// button 1166) and the material (edit 1167, button 1169 through the
// material plug-in; thickness edit 1173).  Controls carry their ids as
// object names.
#pragma once

#include <QFileDialog>

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CNcFileDialog : public QFileDialog {
public:
    struct Values {
        int dest = 0;                // 0 the machine, 1 a file
        std::string prog_name;
        std::string var_file;
        std::string material;        // the material file's base name, a file name (UTF-8)
        double thickness = 1.0;
        int fixed_on = 0;
        std::string fixed_dir;
        int var_required = 0;
    };
    // ext: the stored extension; name: the proposed file name (may be empty).
    CNcFileDialog(const QString& title, const QString& folder, const std::string& ext, const QString& name,
                  const Values& values, QWidget* parent = nullptr);

    // The check of the chosen file before the dialog closes; then the
    // values of the controls are taken.
    void accept() override;

    const Values& values() const { return values_; }
    // The file as checked (placed in the fixed folder when that is set).
    const std::string& chosenPath() const { return chosen_; }
    // 1 once the I/O parameters were edited (their dialog returned 0).
    int ioEdited() const { return io_edited_; }

    // What the buttons do.
    void editIoParams();
    void chooseMaterial();
    void chooseFolder();
    void chooseVarFile();

private:
    void follow();
    Values values_;
    std::string chosen_;
    int io_edited_ = 0;
    QRadioButton* machine_ = nullptr;
    QRadioButton* file_ = nullptr;
    QPushButton* io_button_ = nullptr;
    QCheckBox* fixed_ = nullptr;
    QLineEdit* fixed_dir_ = nullptr;
    QPushButton* folder_button_ = nullptr;
};

// Runs the dialog for the engraving output: the destination comes in and
// goes back through dest; on success the output path, the program name,
// the I/O-edited flag and (when required) the variable file are set, and
// the fixed folder, the material and the stored extension kept.  0, or -1
// on Cancel or when a required variable file was not given (error 4034).
int run_nc_file_dialog(int* dest, std::string* out_path, std::string* prog_name, int* io_edited, int var_required,
                       std::string* var_path);
