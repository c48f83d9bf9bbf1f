// The prompt line: the prompt a command shows, followed by what the
// operator types, and how typed characters reach it and the running command.
//
// The line is shown through the view host (view/viewhost.h).  While a
// prompt accepts typed input (prompt_kind 1) printable characters are added
// to it, Backspace takes back whole characters of the typed part, Enter
// hands the typed part to the command as typed_text with CMD_ENTER.  In
// text entry every character goes to the command itself as typed_char.
//
// Texts are Big5 bytes.  Everything runs on the user-interface thread.
#pragma once

class Dc;

constexpr int PROMPT_LINE_SIZE = 160;
constexpr int PROMPT_LINE_MAX = 159;  // bytes the line may hold
extern char prompt_line[PROMPT_LINE_SIZE];
extern int line_len;
extern int typed_len;
extern int prompt_kind;      // 1: the prompt accepts typed input
extern int text_entry_mode;  // every character goes to the command
extern int dbcs_lead;        // pending lead byte in text entry

void show_prompt_line(const char* text);
void set_prompt_ex(const char* text, int kind);
void set_prompt_cs(int string_id);
void clear_prompt();
void append_prompt_cs(int string_id);
// Size in bytes (1 or 2) of the last character of a Big5 text; 0 when empty.
int last_char_size(const char* text);
int last_char_size(const char* text, int len);
// Installs the prompt line as the sink of the prompt services and the
// dispatcher's clear_prompt hook.
void install_prompt_line();

// A character (one byte of Big5 input; Backspace 8, Tab 9, Enter 13, ESC 27).
void view_on_char(unsigned c, Dc* dc);
