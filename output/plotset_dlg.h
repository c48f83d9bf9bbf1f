// The plot and cut output settings asked before a plot job: the settings
// dialog (template 257, "繪圖切割輸出設定") with the range, destination,
// file, arc level, split length, end position, order, border, half-cut and
// over-cut switches; the settings pages of the ranges (259 whole sheet, 260
// window, 261 tiles); the half-cut (262) and over-cut (263) settings.
// Every control carries its id as its object name.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Page kinds of the ranges.
enum PlotPage { PLOT_PAGE_SHEET = 259, PLOT_PAGE_WINDOW = 260, PLOT_PAGE_TILES = 261 };

// A range page: the scale a : b and the page's switches and numbers; OK
// stores them into the plot settings (Cancel changes nothing).
class CPlotRangePage : public QDialog {
public:
    explicit CPlotRangePage(int page, QWidget* parent = nullptr);
    void accept() override;

private:
    QLineEdit* add_edit(int id, const QString& text);
    QCheckBox* add_check(int id, const char* caption, int value);
    int page_;
};

// Half-cut (262) and over-cut (263) settings: done(1) for OK, done(8) for
// the turn-off button (the settings stay as they were), 0 for Cancel.
class CHalfCutDlg : public QDialog {
public:
    explicit CHalfCutDlg(QWidget* parent = nullptr);
    void accept() override;
};
class COverCutDlg : public QDialog {
public:
    explicit COverCutDlg(QWidget* parent = nullptr);
    void accept() override;
};

// The settings dialog (257).
class CPlotSetDlg : public QDialog {
public:
    CPlotSetDlg(int range, int way, int border, const std::string& path, QWidget* parent = nullptr);
    void accept() override;

    int range = 0, way = 0, border = 0;
    std::string path;

private:
    int checked_range() const;
    void follow();
    QRadioButton* range_[4] = {};
    QRadioButton* way_[3] = {};
    QLineEdit* file_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* page_ = nullptr;
    QComboBox* quality_ = nullptr;
    QLineEdit* divide_ = nullptr;
    QComboBox* end_pos_ = nullptr;
    QCheckBox* sort_ = nullptr;
    QCheckBox* half_ = nullptr;
    QCheckBox* over_ = nullptr;
    QCheckBox* border_ = nullptr;
    QPushButton* half_set_ = nullptr;
    QPushButton* over_set_ = nullptr;
};

// Runs the settings dialog and on OK copies the range, the destination, the
// border and (destination 2) the file back.  1 on OK, -1 on Cancel.
int run_plot_settings(int* range, int* way, int* border, std::string* path);

// The plotter set-up of the settings dialog's button 3 (null: nothing).
extern int (*plot_setup_dialog_runner)();
