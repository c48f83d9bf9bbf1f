// The choice of a local printer by name (template 408, "選擇印表機"): a
// list of the local queues; the one equal to the given name (letter case
// ignored) is selected, else the first.  A double click acts as OK.
#pragma once

#include <QDialog>

#include <string>

class QListWidget;

class CPrinterPickDlg : public QDialog {
public:
    CPrinterPickDlg(const std::string& current, QWidget* parent);
    // The chosen name after OK (empty when the list was empty).
    const std::string& chosen() const { return chosen_; }
    void accept() override;

private:
    QListWidget* list_ = nullptr;
    std::string chosen_;
};

// 1 when a printer was chosen (its name in *out), 2 on Cancel.  Shown on
// the user-interface thread also when a worker asks.
int pick_printer(const std::string& current, std::string* out);
