// The reset-cutting-parameters dialog (template 137, "重設切削參數"): the
// rapid Z height and the six passes of a depth-pass table, with the number
// of passes in use chosen by a radio per row.  Every row is shown and
// stored whatever the count.  Without a table it shows and stores nothing.
#pragma once

#include <QDialog>

class CPassTable;
class QLineEdit;
class QRadioButton;
class QCheckBox;

class CResetCutDlg : public QDialog {
public:
    explicit CResetCutDlg(CPassTable* table, QWidget* parent = nullptr);
    // Reads the controls (a text that is no number keeps the dialog open)
    // and stores them into the table.
    void accept() override;

    // The control ids of the rows, in pass order.
    static const int kCountRadios[6];
    static const int kPauseChecks[6];
    static const int kDepthEdits[6];
    static const int kFeedEdits[6];
    static const int kPlungeEdits[6];
    static const int kSpindleEdits[6];

private:
    CPassTable* table_;
    QLineEdit* rapid_z_ = nullptr;
    QRadioButton* count_[6] = {};
    QCheckBox* pause_[6] = {};
    QLineEdit* depth_[6] = {};
    QLineEdit* feed_[6] = {};
    QLineEdit* plunge_[6] = {};
    QLineEdit* spindle_[6] = {};
};
