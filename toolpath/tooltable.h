// The tool table: the cutting tools of the machine, in a metric list and an
// inch list, read from and written to the tool file ("morvane.tol", and in
// the same text form the tool library "morvane.dat").  Lookups use 1-based
// positions in the metric list.
//
// Units: the feed and plunge feed of a tool are in millimetres per minute
// (inches per minute in the inch list), its spindle speed in revolutions per
// minute, the units a G-code controller takes under G21/G94 (G20/G94); the
// FEEDRATE of a material file is in the same unit as the feeds.  Both go into
// the cut path and through the G-code post as they stand.
#pragma once

#include <array>
#include <string>
#include <vector>

struct TOOLREC {
    double dia_entered = 0;  // the diameter as read from the text
    double feed = 0;         // feed rate, mm/min (in/min in the inch list)
    double plunge_feed = 0;  // plunge (Z) feed rate, mm/min (in/min in the inch list)
    double spindle = 0;      // spindle speed in rpm (shown and written as an integer)
    double diameter = 0;     // tool diameter in the list's unit; every lookup uses it
    int number = 0;          // tool number as stored; lookups use the position
    int list = 0;            // 0 metric, 1 inch
    double angle = 0;        // included angle of a V tool in degrees; 0 for a flat tool
};

class CToolTable {
public:
    enum { LIST_MM = 0, LIST_INCH = 1 };

    // Both lists emptied.
    void Clear();
    // One list emptied (0 or 1; other values do nothing).
    void ClearList(int list);
    // Copies the record to the end of a list: a negative list means the
    // record's own list field; a list outside 0-1 then means 0.
    void Add(const TOOLREC& rec, int list);
    // Reads the text form into a fresh table and takes it over when it holds
    // at least one tool.  Returns true when the file could be opened and
    // holds no number a tool cannot hold (hexadecimal, infinite, NaN, beyond
    // 1e12, a spindle speed or tool number beyond the int range): such a
    // file is refused
    // whole and the table stays as it was.  The number of accepted tool
    // lines goes to *accepted when given.
    bool Load(const std::string& path, int* accepted = nullptr);
    // Parses the text form (as Load, from memory).
    bool LoadText(const std::string& text, int* accepted = nullptr);
    // Writes the text form (through a temporary file renamed over the
    // target).  Returns the number of tools written, or -1 on failure.
    int Save(const std::string& path, bool with_numbers) const;
    // The text form as Save writes it.
    std::string ToText(bool with_numbers) const;
    // Six display texts: number (the given one, or the record's own when
    // negative), diameter, feed, plunge feed, spindle, angle.  The five value
    // texts are empty for a null record.
    static std::array<std::string, 6> Format(const TOOLREC* rec, int number);
    int GetCount(int list) const;
    // The record at index (negative means 0), null at or beyond the count.
    const TOOLREC* GetAt(int list, int index) const;
    TOOLREC* GetAt(int list, int index);
    // Each record's number becomes its 1-based position.
    void Renumber(int list);
    // Both lists hold one built-in default tool: a 2.4 mm (0.1 in) cutter
    // at 18000 rpm, 1200 mm/min and a plunge of 300 mm/min, what a small
    // engraving spindle runs when the tool file cannot be used.
    void InitDefaults();

private:
    std::vector<TOOLREC> lists_[2];
    std::vector<TOOLREC>& list_of(int list) { return lists_[list == 1 ? 1 : 0]; }
    const std::vector<TOOLREC>& list_of(int list) const { return lists_[list == 1 ? 1 : 0]; }
};

extern CToolTable tool_table;
// Ring-pocket step-over; the tool file start-up sets it to the radius of tool 1.
extern double pocket_stepover;

// Lookups on list 0 of tool_table; 0 when n <= 0 or above the count.
double tool_diameter(int n);
double tool_radius(int n);
double tool_angle(int n);

// Makes a tool current for the cut path.  0 for null, else 1.
// A spindle speed as the int the cut path keeps (saturated, NaN as 0).
int spindle_of(double speed);
int apply_tool_record(const TOOLREC* rec);
// Tool position to the program origin; the current and the finishing tool
// become 1 when they lie outside list 0.  Returns the count of list 0.
int validate_cur_tool();
inline int check_tool_numbers() { return validate_cur_tool(); }
// Default contents, then "morvane.tol" from the data folder.  A missing file
// shows message 4031, an unreadable or empty one 4032; the defaults stay in
// force and start-up goes on.  Always 1.
int load_tool_file();

// Fixed-point text with the given decimals; with decimals > 0 trailing zeros
// after the point are removed (the point stays): 30 with 3 decimals is "30.".
std::string format_fixed(int decimals, double value);
// format_fixed, cut to at most width characters for display.
std::string format_real_fit(int decimals, double value, int width);
// The same into a caller's buffer of size bytes; return out.
char* format_fixed(char* out, size_t size, int decimals, double value);
char* format_real_fit(char* out, size_t size, int decimals, double value, int width);
