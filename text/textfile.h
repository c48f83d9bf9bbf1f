// Text file import (File/Open type 3, ".TXT" and ".CHN"): every line of a
// plain text file becomes one string of the drawing, laid out with the
// current text settings, placed at the text insertion point along the
// current line angle, as its own undo step.  Lines may carry control codes,
// "~" and two letters, that change the font, size, angles, position,
// spacing and direction for the rest of the file (and stay changed after
// it), so a prepared file places many strings at once:
//
//   GC name          the Chinese font (file name, then display name)
//   GO h[,a[,s[,r]]] height (width = ratio x height), line angle, slant, rotation (degrees)
//   Go ratio         width / height ratio
//   GM x[,y]         absolute position       Gm dx[,dy]  relative position
//   SS v             character spacing       SD v        line spacing
//   GH               horizontal lines        GV          vertical lines
//
// A "~" always starts a code.  Numbers are read without the locale.
#pragma once

class Dc;

// The codes' values.
enum TextCode : int {
    TC_FONT = 1,      // GC
    TC_SIZE = 2,      // GO
    TC_RATIO = 3,     // Go
    TC_MOVE_ABS = 4,  // GM
    TC_MOVE_REL = 5,  // Gm
    TC_CHAR_SPACE = 6,  // SS
    TC_LINE_SPACE = 7,  // SD
    TC_HORIZONTAL = 8,  // GH
    TC_VERTICAL = 9,    // GV
};

// The value of the code at *cursor (which points at "~"; it moves past the
// code): 0 when no letter follows "~", -1 when the letters are not a code.
int match_text_code(const char** cursor);
// The longest run of 0-9, "+", "-", "." at *cursor as a number: 1 and the
// cursor behind the run, or 0 (value unchanged) when no such character is
// there.
int read_text_number(const char** cursor, double* out);
// The characters up to a NUL, line feed, tab, carriage return, blank or
// comma into buf (at most size - 1 of them): 1, or 0 when there are none.
int read_text_word(const char** cursor, char* buf, int size);

// The most characters one text import places: the shape budget of every
// import.  A line that would go past it is not placed; the import stops
// there with the budget's message, keeping the lines placed before it
// (each is its own undo step).  Tests give a smaller one.
inline constexpr long long kTextImportBudget = 1000000;
extern long long text_import_budget;

// The question a running import asks every kTextImportBreakLines lines:
// 1 when the operator pressed ESC (the import then stops, keeping the
// lines placed).  None installed: the import runs to the end.
inline constexpr int kTextImportBreakLines = 64;
using TextImportBreakFn = int (*)();
void set_text_import_break_fn(TextImportBreakFn fn);

// Reads the file line by line and adds the strings.  -5 when it cannot be
// opened, else 0 (also when the budget or ESC stopped it).
int import_text_lines(const char* path, Dc* dc);
int import_text_file(const char* path, Dc* dc);
