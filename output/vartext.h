// Variable text: parts of a text string marked with double ampersands that
// change from one output copy to the next.
//
//   "&&" text "&&"            a data-list field: each copy takes the next
//                             line of the variable data file;
//   "&&" text "&&" step "&&"  a serial field: the trailing digits of text
//                             count up by step from copy to copy.
//
// Before a job is handed to a post plug-in, the fields of the drawing are
// found, and each copy lays its new characters out where the field stands
// (same font, size, slant, rotation and alignment) and appends their
// engraving paths to cut_list.  The cut list is checkpointed first, so that
// the next copy, or the end of the output, takes the copy away again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/entity.h"
#include "toolpath/cutpath.h"

class Dc;

// One field found in the drawing.
struct VARFIELD {
    int kind = 0;     // 1 serial, 0 data-list
    int align = 0;    // 0 left, 1 centre, 2 right, 3 fit to the field's width
    int length = 0;   // characters of the whole field text, ampersands included
    int step = 0;     // step of a serial field
    int offset = 0;   // running offset of a serial field
    int part = 0;     // 0 alone in its string, else 1, 2, ... within the string
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // box (of all fields of the string when it holds several)
    ENODE* first = nullptr;  // first character (the opening ampersand)
    ENODE* last = nullptr;   // last character (the closing ampersand)
    std::string source;      // the field as found (Big5 bytes)
    std::string text;        // the text between the first pair and the next "&&"
};
using VarFieldList = std::vector<VARFIELD>;

// The lines of the variable data file.
struct VAR_DATA_LINES {
    std::vector<std::string> lines;
    int next = 0;         // index of the next line to hand out
    int read = 0;         // 1 once the file was read
    int trim_left = 1;    // remove leading blanks and tabs
    int trim_right = 1;   // remove trailing blanks and tabs
    int skip_empty = 1;   // leave empty lines out
};

extern VarFieldList var_fields;
extern VAR_DATA_LINES var_data_lines;
// Mask of the fields of the running output (bit 0 serial, bit 1 data-list);
// 0 or less: the rebuild call does nothing.
extern int var_field_mask;

enum : int { VAR_SERIAL = 1, VAR_DATA = 2 };

// Character codes of a Big5 text and back: a byte above 160 followed by a
// non-zero byte is one double-byte code.
std::vector<uint16_t> var_codes_of(const std::string& text);
std::string var_text_of(const uint16_t* codes, int count);

// Walks the drawing list; returns the mask of the fields found and, with a
// list, adds them to it in reading order (rows top-down, left to right).
int scan_var_fields(EHEAD* list, VarFieldList* fields);
// 1 serial, 0 data-list, -1 not a field (text = the whole text, step 0).
int parse_var_field(const std::string& field, std::string* text, int* step);
// The codes of the field's text for the current copy (at most max); a
// serial field then advances its offset.  Returns the count.
int var_field_text(VARFIELD& f, uint16_t* out, int max);
// Reads the data file into lines (emptied first); 0 when it cannot be
// opened (the array stays empty), else 1.
int read_var_data_file(const char* path, VAR_DATA_LINES* lines);
// Builds the current copy's variable text and appends its engraving paths
// to cut_list, after a checkpoint of cut_list.  Returns 1.
int output_var_copies(CUTHEAD* list, VarFieldList& fields, VAR_DATA_LINES& lines);
int count_data_fields(const VarFieldList& fields);
void clear_var_fields(VarFieldList& fields);

// The rebuild call a post plug-in makes for the next copy: nothing when
// var_field_mask <= 0 (returns it); else cut_list goes back to its
// checkpoint and the next copy is built (returns 1).  Plug-ins call it from
// their worker thread; it runs on the user-interface thread through the
// runner below, waiting until it has run.
int var_rebuild(CUTHEAD* list);
extern "C" int var_rebuild_callback(CUTHEAD* list);

// Runs a call on the user-interface thread and waits for it; without one
// installed the call runs where it is made.
using VarUiRunner = std::function<void(const std::function<void()>&)>;
void set_var_ui_runner(VarUiRunner runner);
// The device context that removed copies are erased from (null: nothing
// is erased).
using VarDcSource = Dc* (*)();
void set_var_dc_source(VarDcSource fn);
