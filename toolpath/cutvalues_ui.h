// Window pieces shared by the toolpath dialogs: the tool list (the tools of
// a tool table in rows, column widths kept in the profile) and the number
// fields of a dialog (an edit per field, its id as objectName, checked
// against its range when read), with the tool and cutting values of
// toolpath/cutvalues.h in their usual controls.
#pragma once

#include <QDialogButtonBox>
#include <QTreeWidget>
#include <cstddef>
#include <functional>
#include <vector>

#include "toolpath/cutvalues.h"

class CToolTable;
class QDialog;
class QFormLayout;
class QLineEdit;

class ToolList : public QTreeWidget {
public:
    // columns: 5 (number to spindle speed) or 6 (with the tip angle);
    // first_header names the number column.  The widths come from the
    // profile key of section "Settings" when it holds one number per column
    // and the first is above 3; otherwise the first column takes first_pct
    // and each other other_pct percent of the list width.
    ToolList(QWidget* parent, int id, int columns, const char* first_header, const char* width_key, int first_pct,
             int other_pct);
    // The rows of list 0 of the table, numbered 1 to n.
    void fill(const CToolTable& table);
    // The row of a tool (1-based) made the current and selected row without
    // telling the dialog: a dialog opens on the current tool and the values
    // it shows stay until the operator picks another row.
    void show_current_tool(int tool);
    // The table's rows with the current tool's row shown (fill, then
    // show_current_tool), and take_row called with the 0-based row each time
    // the operator makes another row current.
    void show_tools(const CToolTable& table, int current_tool, std::function<void(int)> take_row);
    // Adds a row of texts (number first).
    void add_row(const std::vector<QString>& texts);
    // The column widths into the profile key.
    void store_widths() const;
    // The selected row, -1 for none.
    int selected_row() const;
    void select_row(int row);

private:
    int columns_;
    const char* width_key_;
};

// The dialog's OK (id 1, text ok) and Cancel (id 2) buttons, bound to its
// accept and reject.
QDialogButtonBox* ok_cancel_buttons(QDialog* dlg, const char* ok = "確認");

// One number field of a dialog.
struct NumField {
    int id;
    const char* label;
    double lo, hi;  // lo > hi: no range
    bool integer;
    const char* unit = nullptr;  // shown after the edit ("mm/min", "rpm", "mm"), or none
};

// Units shown after the edits of the cutting values.
inline constexpr const char* kUnitFeed = "mm/min";
inline constexpr const char* kUnitSpindle = "rpm";
inline constexpr const char* kUnitLength = "mm";
inline constexpr const char* kUnitAngle = "度";

// The edit with its unit after it, as one row widget of a form (the edit
// alone when unit is null).  The unit label's object name is the edit's
// followed by ".unit".
QWidget* edit_with_unit(QWidget* parent, QLineEdit* edit, const char* unit);

// The cutting values' controls: tool 1227, feed 1242, plunge feed 1243,
// spindle 1244, rapid Z 1232, rapid-plunge Z 1233, work plane 1234, cut
// depth 1251.
class NumberFields {
public:
    NumberFields(QWidget* dlg, const NumField* fields, size_t count);
    // Edits with labels for the fields first..last-1, as rows of the form.
    void add_rows(QFormLayout* form, size_t first, size_t last);
    QLineEdit* edit(int id) const;
    // An integer field shows an integer, any other up to 6 decimals.
    void set(int id, double v);
    // Every field as typed into got (in table order).  false when one is no
    // number or lies outside its range: that field takes the focus with its
    // text selected, after the error beep.
    bool read(double* got) const;
    // A value read by read(), by control id (0 when the table lacks it).
    double value(const double* got, int id) const;
    // The cutting values shown in their controls (those the table holds).
    void show_cut_values(const CutValues& v);
    // The cutting values read back (controls the table lacks keep base's);
    // the spindle speed rounded to the nearest integer.
    CutValues cut_values(const double* got, CutValues base) const;
    // A row of tool_table (0-based): its number, feeds and spindle speed
    // into the tool, feed, plunge and spindle controls.  False for no row.
    bool take_tool_row(int row);
    size_t count() const { return n_; }
    // The dialog's check of values read (check(v, &control) gives 0 or the
    // message of the first wrong value): on a refusal the error beep and
    // message, and the control it names takes the focus.
    template <class V, class Check>
    bool passes(const V& v, Check check) const {
        int control = 0;
        const int msg = check(v, &control);
        if (msg) refuse(msg, control);
        return msg == 0;
    }

private:
    void refuse(int msg, int control) const;
    int index_of(int id) const;
    QWidget* dlg_;
    const NumField* f_;
    size_t n_;
};
