// Dialog 130 "切削參數" (tool, feeds, spindle, Z levels, program origin) and
// dialog 131 "選擇刀具庫" (the tool table edited against the tool library).
// Each control's id is its objectName; both run through run_modal
// (platform/qt/dlgutil.h), so tests drive them by their controls.  The
// logic is toolpath/cutparam.h.
#pragma once

#include <QDialog>
#include <vector>

#include "toolpath/cutparam.h"
#include "toolpath/cutvalues_ui.h"

class QLineEdit;
class QPushButton;

class CutParamDialog : public QDialog {
public:
    explicit CutParamDialog(const CutParamValues& v, QWidget* parent = nullptr);
    const CutParamValues& values() const { return v_; }
    // Fills the fields from a row of the tool list (0-based).
    void take_row(int row);
    void accept() override;

private:
    CutParamValues v_;
    NumberFields fields_;
    ToolList* tools_ = nullptr;
};

// The runner installed for the program: 1 after OK, -1 after Cancel.
int cut_param_dialog_qt(CutParamValues& v);

class ToolLibraryDialog : public QDialog {
public:
    explicit ToolLibraryDialog(QWidget* parent = nullptr);
    // The buttons of the table list and beside it.
    void add_tool();      // 1227, also a double click in the library list
    void replace_tool();  // 1221
    void delete_tool();   // 1222
    void move_tool(int delta);
    void accept() override;
    void done(int r) override;
    const std::vector<TOOLREC>& table_tools() const { return table_; }

private:
    void show_tool(const TOOLREC& t);
    bool read_edits(TOOLREC* t);
    void refill_table(int select);
    std::vector<TOOLREC> table_;
    std::vector<TOOLREC> library_;
    ToolList* table_list_ = nullptr;
    ToolList* library_list_ = nullptr;
};

// Command 34527: the tool table dialog, then both tool diameter values from
// the current tool.  1 after OK, -1 after Cancel.
int tool_library_dialog();
// What the tool library dialog says above an empty library list, for a
// state of tool_library_tools and the library's path; empty for a library
// that gives tools.
QString tool_library_note(int state, const std::string& path);
// Commands 34526 and 34527 from the view's menu.
void tool_settings_cmd(int id);
