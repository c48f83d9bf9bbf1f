// The report list of the tool-list dialogs: one row per tool, column 0 the
// 1-based row number, columns 1 to 5 numbers edited in place with a spin
// (diameter, feed, plunge feed, spindle speed, angle in the dialogs' order).
#pragma once

#include <QString>

#include "widgets/ipedit.h"

// The command posted to the parent window for a new tool.
constexpr int ID_TOOLLIST_NEW = 1227;

// 1 when text is valid for the column (columns 1-3 above 0, column 4 an
// integer of 0 or more, column 5 above -1e-8; other columns always).
int tool_cell_valid(int column, const QString& text);
// The text after one spin step of the column from text (delta <= 0 steps
// up, above 0 down); a step that is not accepted keeps the value.  Empty for
// a column outside 1..5.
QString tool_cell_step(int column, const QString& text, int delta);

class CToolListCtrl : public CIPEListCtrl {
    Q_OBJECT
public:
    explicit CToolListCtrl(QWidget* parent = nullptr);

    int rowCounter = 0;  // kept for the owner; cleared with every row

    int ValidateEdit(int row, int cancel) override;
    void OnEditButton(int row) override;
    intptr_t OnCtrlNotify(IPC_NOTIFY* rec) override;
    int OnListCommand(int command) override;
    int FindText(const QString& text) override;
    int DeleteRow(int row) override;
    void SwapRows(int a, int b) override;
    void OnSpinDelta(int delta) override;
    virtual void DeleteAll();

    // Writes the 1-based row numbers into column 0 from row on.
    void Renumber(int from = 0);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};
