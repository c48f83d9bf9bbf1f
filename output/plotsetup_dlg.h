// The plotter set-up dialogs: the set-up of the plotter or cutter (template
// 255, "設定繪圖機參數": model, port and serial settings, unit, speed and
// plot area), run by the plotter parameters command, and the output
// plotter settings (template 264, "輸出設定": model, speed, pen number and
// knife pressure) opened from the plot output settings.  Both list the
// built-in models followed by the user plotter definitions of the program
// folder; choosing a definition makes it the user model.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "outkit/portcode.h"
#include "output/plotsetup.h"

class Dc;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

// The pen number of the built-in models, and the port number last chosen
// for each port kind of the plotter (kept while the program runs).
extern int plot_pen_no;
extern int plotter_port_numbers[4];

class CPlotterSetupDlg : public QDialog {
public:
    CPlotterSetupDlg(const std::string& folder, int locked, QWidget* parent = nullptr);
    void accept() override;

    // What OK read.
    int model_index = 0;
    int port = 0;
    int speed = 0;
    double width = 0, height = 0;
    const std::vector<PlotDriverEntry>& drivers() const { return drivers_; }

private:
    void fillPorts(int kind, int number);
    void kindChanged(int kind);
    QListWidget* models_ = nullptr;
    QComboBox* kind_ = nullptr;
    QComboBox* number_ = nullptr;
    QComboBox* serial_[5] = {};
    QComboBox* unit_ = nullptr;
    QLineEdit* speed_ = nullptr;
    QLineEdit* area_[2] = {};
    std::vector<PlotDriverEntry> drivers_;
    CPrinterList printers_;
    int locked_ = 0;
    int cur_kind_ = 0;
    int numbers_[4] = {0, 0, 0, 0};
};

class COutputPlotterDlg : public QDialog {
public:
    explicit COutputPlotterDlg(const std::string& folder, QWidget* parent = nullptr);
    void accept() override;

    int model_index = 0, speed = 0, pen = 1, force_on = 0, pressure = 0;
    const std::vector<PlotDriverEntry>& drivers() const { return drivers_; }

private:
    void modelChanged(int row);
    QListWidget* models_ = nullptr;
    QLineEdit* speed_ = nullptr;
    QLineEdit* pen_ = nullptr;
    QCheckBox* force_ = nullptr;
    QLineEdit* pressure_ = nullptr;
    std::vector<PlotDriverEntry> drivers_;
    std::string folder_;
};

// Template 255 on the program folder; after OK the model, the speed and a
// changed plot area (which moves the work-area frame).  1 on OK, -1 on
// Cancel.
int run_plotter_setup(Dc* dc);
// Template 264; 1 on OK, -1 on Cancel.
int run_output_plotter();
// The plotter parameters command (33706).
int plotter_param_dialog(Dc* dc);
