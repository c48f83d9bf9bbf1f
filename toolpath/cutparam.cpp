/*
 * Collects the current cutting values and program origin into one CutParamValues, passes them to a
 * dialog through cut_param_runner, and stores what was confirmed in the globals the path is built
 * from. The rest turns tools into row texts, loads the tool library and saves the tool table. No
 * window class is used here: the runner is a plain function pointer, which a registered reset sets
 * back to null.
 */
#include "toolpath/cutparam.h"

#include <cmath>

#include "core/messages.h"
#include "platform/files.h"
#include "platform/reset.h"

CutParamRunner cut_param_runner = nullptr;

namespace {
void reset_runner() { cut_param_runner = nullptr; }
const bool registered_ = register_reset(&reset_runner);

constexpr int STR_CANNOT_OPEN = 2021;
constexpr int STR_WRITE_ERROR = 2025;
const char kToolFile[] = "morvane.tol";
const char kLibraryFile[] = "morvane.dat";

// An existing file is found in whatever letter case it has, so a save goes to that file and not to
// a second one beside it.
std::string data_file(const char* name) {
    const std::string folder = data_dir[0] ? std::string(data_dir) : std::string(".");
    const std::string found = find_file_ci(folder, name);
    return found.empty() ? folder + "/" + name : found;
}
}  // namespace

CutParamValues cut_param_values() {
    CutParamValues v;
    static_cast<CutValues&>(v) = cut_values_now();
    v.origin = prog_origin;
    return v;
}

void cut_param_apply(const CutParamValues& v) {
    cut_values_apply(v);
    const bool moves = has_cut_moves() != 0;
    if (!moves && (std::fabs(v.origin.x - prog_origin.x) >= 0.0001 || std::fabs(v.origin.y - prog_origin.y) >= 0.0001 ||
                   std::fabs(v.origin.z - prog_origin.z) >= 0.0001)) {
        prog_origin = v.origin;
        cut_pending |= CUT_PEND_ORIGIN;
        cut_pos = prog_origin;
    }
    if (moves) {
        // A value without a record in the trailing run stays pending until the next flush.
        settle_trailing_modals();
    } else {
        // The list is emptied first because reset_cut_state writes its fresh records into it.
        free_cut_list(&cut_list);
        reset_cut_state();
    }
}

int cut_param_dialog() {
    return run_checked_dialog(cut_param_runner, cut_param_values(), &cut_values_check, &cut_param_apply);
}

std::vector<std::string> tool_row_texts(const TOOLREC& t, int number) {
    return {std::to_string(number),
            format_real_fit(3, t.diameter, 6),
            format_real_fit(2, t.feed, 7),
            format_real_fit(2, t.plunge_feed, 7),
            std::to_string(spindle_of(t.spindle)),
            format_real_fit(3, t.angle, 7)};
}

std::vector<TOOLREC> tool_library_tools(int* state, std::string* where) {
    CToolTable lib;
    std::vector<TOOLREC> out;
    const std::string folder = data_dir[0] ? std::string(data_dir) : std::string(".");
    const std::string path = find_file_ci(folder, kLibraryFile);
    auto give = [&](int st) {
        if (state) *state = st;
        if (where) *where = path.empty() ? folder + "/" + kLibraryFile : path;
        return out;
    };
    if (path.empty()) return give(TOOL_LIBRARY_MISSING);
    if (!lib.Load(path)) return give(TOOL_LIBRARY_UNREADABLE);
    // Tools are copied out because lib ends with this call.
    for (int i = 0; i < lib.GetCount(CToolTable::LIST_MM); ++i) out.push_back(*lib.GetAt(CToolTable::LIST_MM, i));
    return give(out.empty() ? TOOL_LIBRARY_EMPTY : TOOL_LIBRARY_OK);
}

int store_tool_table(const std::vector<TOOLREC>& tools) {
    // The table in memory is replaced before the save, so it holds the new tools even when writing
    // fails.
    tool_table.ClearList(CToolTable::LIST_MM);
    for (const TOOLREC& t : tools) tool_table.Add(t, CToolTable::LIST_MM);
    tool_table.Renumber(CToolTable::LIST_MM);
    const std::string path = data_file(kToolFile);
    const int n = tool_table.Save(path, true);
    // A tool table protected from writing cannot be opened for writing.
    if (n < 0) file_error(is_write_protected(path) ? STR_CANNOT_OPEN : STR_WRITE_ERROR, path.c_str());
    return n;
}
