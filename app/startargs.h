// Start-up arguments and the hand-off to the other programs of the suite.
//
// The program is started either with its arguments on the command line or,
// by the suite's launcher, with "-E<file>" as its first argument: the lines
// of that file are then the arguments.  The options are compared with letter
// case and looked for in the arguments after entry 0:
//   -C<n>          suite mode number (enables the Mode menu)
//   -D<file>       the drawing to open at start
//   -W<folder>     an existing folder becomes the drawing folder work_dir
//   -LNAME:<title> the document name of the window title
// A value may be written in double quotes; the quotes are not part of it.
//
// Leaving towards another suite program: the Mode menu lists the programs of
// the menu file "MORVANE.MNU" (start-up folder data_dir).  Choosing one saves
// the drawing into the scratch file "####MV.CLF", writes "@TELVIX@.RET" (the
// program to run and its argument line) and, when the entry asks for it, the
// argument file "MORVANE.ARG" (one argument a line) for the launcher, and
// closes the main window.  Nothing closes unless every file was written.
//
// Texts are the system's Big5 bytes.  Everything runs on the user-interface
// thread.
#pragma once

#include <string>
#include <vector>

#include "view/cmdids.h"

// --- the argument tokenizer -------------------------------------------------

// The next argument of text, or of the text being split when text is null.
// Blanks and tabs before it are skipped.  An argument ends at the end of the
// text, at a comma, CR or LF (even inside quotes; these are consumed), at a
// tab outside quotes and at a blank outside quotes unless keep_blanks.  A
// double quote at the start opens a quoted part and is dropped, as is the
// quote that closes it; any later quote is copied and toggles the quoted
// state.  At most size - 1 bytes are copied into out (never splitting a
// two-byte character); the rest of a longer argument is skipped.  Returns
// the number of bytes copied, 0 at the end of the text.  Not reentrant.
int next_cmdline_arg(const char* text, char* out, int size, int keep_blanks);
// Every argument of text, split as above (at most 254 bytes each).
std::vector<std::string> split_cmdline(const char* text, int keep_blanks = 0, int size = 255);

// --- the start-up arguments ---------------------------------------------------

// Entry 0 is the program (or the first line of the argument file), options
// follow.  The list grows as needed.
extern std::vector<std::string> arg_list;
extern int arg_count;
// The "-C" number, -1 when absent.
extern int suite_mode;

// The arguments of the process as main() received them (argv[0] first).
void set_process_args(int argc, char** argv);
void set_process_args(const std::vector<std::string>& args);

// Fills arg_list from the process arguments and returns arg_count.  When the
// first argument after the program begins with "-E", the rest of it names
// the argument file (quotes dropped), whose non-empty lines (at most 254
// bytes, CR and LF cut) become the arguments; a file that cannot be opened
// gives no arguments.  A "-E" anywhere else is an ordinary argument (a
// drawing path may hold it).  Otherwise every process argument is kept (at
// most 254 bytes each), the program first.
int read_startup_args();

// The value of the first argument among args[1..] that begins with opt
// (compared with letter case), with one pair of surrounding double quotes
// removed and cut to size - 1 bytes; false when no argument begins with opt.
bool find_option_value(const std::vector<std::string>& args, const char* opt, std::string& out, int size = 256);

// The "-C" number, or -1.
int get_suite_mode_arg(const std::vector<std::string>& args = arg_list);
// 1 and the "-D" file (at most 259 bytes) in out; 0 when absent.
int get_drawing_arg(std::string& out, const std::vector<std::string>& args = arg_list);
// The "-W" folder (at most 255 bytes) becomes work_dir when it exists.
// Returns 1 when the option was found.
int apply_workdir_arg(const std::vector<std::string>& args = arg_list);
// The "-LNAME:" text (at most 255 bytes) goes to the document name of the
// window title through the installed title function (and into *title when
// given).  Returns 1 when the option was found.
int apply_title_arg(const std::vector<std::string>& args = arg_list, std::string* title = nullptr);

// --- the Mode menu ---------------------------------------------------------------

constexpr int MODE_ENTRY_MAX = 20;
constexpr int MODE_ENTRY_NAME_SIZE = 61;
constexpr const char* kModeMenuFile = "MORVANE.MNU";
constexpr const char* kModeMenuMarker = "ZEMRAK SYSMENU";

extern int mode_entry_count;
extern char mode_entry_names[MODE_ENTRY_MAX][MODE_ENTRY_NAME_SIZE];
// 0 a separator, 1 this program itself (nothing to do), else 100 + the
// entry's line number in the menu file (the marker line is line 1).
extern int mode_entry_values[MODE_ENTRY_MAX];

// Reads the menu file into the entries (values also into values_out when
// given).  A missing file gives no entries; a file without the marker line
// shows error 2027 with its name and gives none.  Returns mode_entry_count.
int build_mode_menu(int own_mode_limit, int* values_out = nullptr);
// The value of Mode command id (34901..34920), -1 outside the entries.
int mode_entry_value(int id);
// 1 when the Mode commands are enabled (suite_mode is not -1).
int mode_menu_enabled();
// The view's Mode command: runs the hand-off of the entry's line for values
// of 100 and more.  Returns run_suite_program's result, 0 when nothing was
// to do.
int on_mode_menu_command(int id);

// --- the hand-off -------------------------------------------------------------------

constexpr const char* kHandoffDrawing = "####MV.CLF";
constexpr const char* kHandoffOldDrawing = "####CH.CPF";
constexpr const char* kHandoffArgFile = "MORVANE.ARG";
constexpr const char* kHandoffReturnFile = "@TELVIX@.RET";

// The services the hand-off needs from the rest of the program.  The main
// frame and the view install them; a null entry has the default noted.
struct HandoffServices {
    // Writes the drawing in the native format (with its cut paths when the
    // writer is the CLF one); 0 on success, anything else a failure that the
    // writer has reported.  Null: the hand-off fails (nothing saved).
    int (*save_drawing)(const char* path) = nullptr;
    // Writes the drawing in the older format; 0 on success.  Null: fails.
    int (*save_old_drawing)(const char* path) = nullptr;
    // 1 when the drawing holds an entity on a visible, unlocked layer.
    // Null: has_editable(&draw_list).
    int (*has_editable)() = nullptr;
    // The document name of the window title ("UNTITLE" for none).  Null: none.
    const char* (*doc_name)() = nullptr;
    // Clears the drawing's modified flag.  Null: nothing.
    void (*clear_modified)() = nullptr;
    // Closes the main window through its normal close (posts WM_CLOSE).
    // Null: nothing.
    void (*close_main_window)() = nullptr;
    // Sets the document name of the window title (set_title_doc).  Null:
    // nothing.
    void (*set_title_doc)(const char* name) = nullptr;
};
void set_handoff_services(const HandoffServices& s);
const HandoffServices& handoff_services();

// Hands the drawing over to the suite program of the menu file's line
// line_no (the marker line is 1).  Returns 1 when the window was closed
// towards the next program, -1 on an error (reported; the program stays).
int run_suite_program(int line_no);

// Writes the hand-off files in the program folder program_dir (made the
// current folder): removes "@TELVIX@.RET"; with use_arg_file writes every
// argument of arg_line on its own line into "MORVANE.ARG" and passes
// -E"<its path>" instead; then writes "@TELVIX@.RET" with the program on
// line 1 and the argument line on line 2.  Returns 1, or -1 after reporting
// error 2021 with the file that could not be written.
int write_handoff_files(int use_arg_file, const char* program, const char* arg_line);

// 1 when a value can be written into the argument line: it holds no double
// quote, comma, CR or LF (the tokenizer cannot carry them, so they would
// split the value or inject arguments), and with no_blanks no blank or tab.
int handoff_value_ok(const std::string& v, bool no_blanks = false);
