// The user-defined plotter (model 10): its command language, read from the
// definition file "TVIX-PLT.DRV" of the program folder.
//
// The file is text in lines of at most 159 characters.  The first line
// holds the marker ZEMRAK-UNIVERSAL-PLOT and, between its second and third
// slash, the plotter's title.  Every further line may define one item: its
// code in parentheses, a description, a colon and the value.  A value is a
// quoted text (with backslash escapes: up to three octal digits, x and up
// to two hexadecimal digits, or a character standing for itself) or a bare
// word (lower-cased).  Text items take only quoted values; number items
// either form.  A line whose parentheses hold a word, such as (END), ends
// the definitions.
#pragma once

#include <string>

struct UserPlotter {
    // Texts of items 1-5, 10-21, 30, 31, 40 and 50 (empty when not given).
    std::string text[51];
    double steps_per_mm = 40;   // item 100
    int relative = -1;          // item 200: -1 until defined
    int answers_query = 0;      // item 201
    int arc_mode = 0;           // item 202: 0 none, 1 centre and angle, 2 three points
    int curve_arcs = 0;         // item 203
    int chord_angle = 0;        // item 204
    int no_back_move = 0;       // item 205
    int start_point = 0;        // item 206
    int setup_dialog = 0;       // item 210: 0, 1 once, 2 every time
    int start_pen = 1;          // item 211
    long max_arc_radius = 0;    // item 600
    long half_circle_radius = 0;  // item 601
    std::string title;
};

extern UserPlotter user_plotter;

// The text of an item code (empty for a code without a text).
const std::string& user_text(int code);

// Every item back to its value before any file was read.
void reset_user_plotter();
// Resets the items, then reads the file.  0 when the file exists and its
// first line holds the marker; otherwise -1, and a model setting of 10 or
// above falls back to 0.
int read_user_plotter(const std::string& path);
// Empties every text of the user model.
void free_user_plotter();
// 1 when the first line of the file holds the marker (the title, possibly
// empty, goes to *title), else 0.
int read_plotter_title(const std::string& path, std::string* title);
// 1 when item 30 (the pen force prefix) of the file is a non-empty quoted
// text (copied to *out when given), else 0.
int read_plotter_force_cmd(const std::string& path, std::string* out);

// The value token at *p (advanced past it) into out: 1 for a quoted text, 2
// for a bare word, 0 for none.
int parse_item_value(const char*& p, std::string& out);
// The character of the escape after a backslash at *p (advanced past it).
int parse_char_escape(const char*& p);

// Whether the measure-media command (33705) can run: the plotter port
// (an invalid one taken as COM1) is a serial port, or a USB printer port
// with the user-defined plotter and its media query (item 16).
bool measure_paper_available();
