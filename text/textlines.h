// The line source of the change-text commands: each call hands over the
// character codes of the next line the operator typed into the text-list
// dialog.  The dialog belongs to the application, which installs it here.
#pragma once

#include <cstdint>

constexpr int TEXT_LINE_CODES_MAX = 255;
// The codes of the line read last (single-byte codes below 0x100, double-
// byte codes lead byte high); not terminated.
extern uint16_t text_line_codes[TEXT_LINE_CODES_MAX];

// Runs the text-list dialog, which writes the typed lines (CR LF ended)
// into the file at path; returns the number of lines, 0 or less when the
// operator cancelled.
using TextListDialogFn = int (*)(const char* path);
void set_text_list_dialog(TextListDialogFn fn);

// The number of codes of the next line, put into text_line_codes.  The
// first call runs the dialog into the scratch file "~~chgw" of the
// process's private temporary folder and opens it.  -1 when the dialog is cancelled (or none is
// installed), -2 when the file cannot be opened, -3 after the last line
// (the file is then closed and deleted).
int next_change_text_line();
// Forgets an open line source: closes and deletes its scratch file.
void close_change_text_lines();

// Reads one line of at most max bytes (the line end not counted and not
// stored) into buf, zero-ended; a double-byte character is never split, and
// the rest of a longer line comes with the next call.  The number of bytes
// stored, -1 at the end of the file.
int fget_line(char* buf, int max, void* file);
