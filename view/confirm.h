// The confirmation boxes of commands.
#pragma once

// --- confirmation boxes ----------------------------------------------------
// kind 2 makes the second button the default.  1 Yes / OK, 2 No / Cancel,
// -1 for any other answer.
int ask_yes_no_cancel(const char* caption, const char* text, int kind);
int ask_ok_cancel(const char* caption, const char* text, int kind);
int ask_yes_no(const char* caption, const char* text, int kind);
// A Yes/No/Cancel question whose Yes cannot be carried out: only No and
// Cancel are offered, Cancel the default.  2 No, -1 Cancel or any other
// answer (the codes of ask_yes_no_cancel).
int ask_no_cancel(const char* caption, const char* text);
