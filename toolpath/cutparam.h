// The cutting parameters (dialog 130) and the tool table editing (dialog
// 131): what the dialogs change, apart from their windows.
//
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "toolpath/cutpath.h"
#include "toolpath/cutvalues.h"
#include "toolpath/tooltable.h"

// --- cutting parameters ----------------------------------------------------------------
struct CutParamValues : CutValues {
    DPT3 origin{};  // program origin
};
CutParamValues cut_param_values();
// Stores confirmed values: the tool and cutting values (each change marked
// for the path); on a path without moves a program origin moved by 0.0001
// or more becomes the origin (pending) with the tool standing there.  Then
// a path with moves has its trailing modal records settled so the values
// apply from its end; a path without moves starts afresh with them.
void cut_param_apply(const CutParamValues& v);
// The runner of the window (the Qt dialog in the program; tests install
// their own): 1 after OK, -1 after Cancel.
using CutParamRunner = int (*)(CutParamValues& v);
extern CutParamRunner cut_param_runner;
// 1 after OK (values stored), -1 after Cancel.  Without a runner the values
// are confirmed as they are.
int cut_param_dialog();

// --- the tool table dialog -----------------------------------------------------------------
// Texts of a tool row as the dialog shows them: number, diameter (3
// decimals, at most 6 characters), feed and plunge feed (2 decimals, 7),
// spindle speed (integer), tip angle (3 decimals, 7).
std::vector<std::string> tool_row_texts(const TOOLREC& t, int number);
// The tools of "morvane.dat" in the data folder (empty when missing or
// unreadable).  *state says why there are none (TOOL_LIBRARY_OK when there
// are), *where names the file (found in any letter case) or the path it
// would have.
enum ToolLibraryState {
    TOOL_LIBRARY_OK = 0,
    TOOL_LIBRARY_MISSING = 1,     // no such file
    TOOL_LIBRARY_UNREADABLE = 2,  // it cannot be read, or holds a number no tool can hold
    TOOL_LIBRARY_EMPTY = 3,       // read, but no line of its metric list is a tool
};
std::vector<TOOLREC> tool_library_tools(int* state = nullptr, std::string* where = nullptr);
// List 0 of tool_table becomes the tools given (numbered 1 to n) and is
// saved with numbers to "morvane.tol" in the data folder.  The number of
// tools written, -1 when the file could not be written (message 2025).
int store_tool_table(const std::vector<TOOLREC>& tools);
