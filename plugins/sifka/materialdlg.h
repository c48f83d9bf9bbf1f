// The material dialog (142): the material files of the "Kbf" folder, sorted
// by name, with the material thickness; its buttons open a source in the
// operator's editor and compile chosen sources into material files.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "plugins/sifka/materials.h"

class QLineEdit;
class QListWidget;

class CMaterialDlg : public QDialog {
public:
    CMaterialDlg(QWidget* parent, double thickness, const std::string& name, const std::string& program_folder);

    double Thickness() const { return thickness_; }
    const std::string& Name() const { return name_; }

    // OK: the thickness must be a number; ends with 1.  Cancel ends with 2.
    void accept() override;
    void reject() override;

private:
    void Fill(const std::string& select);
    void Chosen();
    void EditTxt();
    void CompileKbf();

    std::string folder_;  // the material folder
    double thickness_;
    std::string name_;
    QListWidget* list_ = nullptr;  // 1077
    QLineEdit* edit_ = nullptr;    // 1079
};
