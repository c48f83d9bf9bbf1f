// The machine I/O parameter file "LUMEX.PRM": the numbered text file that
// stores an IO_PARAM record (plugins/io_param.h), one value per line, each
// line "(key) description : value", lines ending in CR LF.
//
// One reader and one writer serve every program that keeps the file: the
// I/O parameter library (its exports LoadIoParam and SaveIoParam), the
// main program, which rewrites the file from its port settings by reading,
// changing and writing the whole record, and the G-code post, which reads
// its subset of the keys with the same line rules.  Every reader gives key
// 11 one meaning: 0-15 are COM1-COM16.
//
// Only integers are read and written (times in hundredths of a second), so
// nothing depends on the numeric locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/io_param.h"

// Results of reading.
enum : int {
    IO_READ_OK = 0,
    IO_READ_NO_FILE = 1,  // the file cannot be opened: the record keeps its defaults
    IO_READ_REJECTED = 2, // a value was rejected or a line was malformed
};

// The default file name.
constexpr const char* kIoParamFile = "LUMEX.PRM";

// Every field at its default: code ISO, COM1 at 4800 baud, no parity, 8
// data bits, one stop bit, software handshake with the ISO control codes,
// "%" as tape start and end, the time of DC1 0.30 s and so on.
void init_io_param(IO_PARAM* p);

// The lines of a file as the readers take them: split at line feeds, a
// carriage return before the feed dropped.  A long line is one line (its
// value is cut to its field), never read again as lines of its own, so a
// long working file name cannot pass for further keys.
std::vector<std::string> io_param_lines(std::string_view data);

// The key of one line: the number in its first parentheses.  0 for a line
// without a key (empty, a comment, plain text), -1 for a malformed line
// (a letter or a quote inside the parentheses).  A semicolon after the
// number inside the parentheses is passed over, or makes the line
// malformed when `strict_semicolon` is set (the G-code post's reading).
int io_param_line_key(std::string_view line, bool strict_semicolon = false);
// The value text of a line: what follows its first colon; null when the
// line has no colon.
const char* io_param_value(const std::string& line);
// After blanks and tabs, the decimal digits of a value (no sign; 0 when
// there are none).  Saturates at the largest 32-bit value.
int io_param_read_uint(const char* value);
// A time in hundredths of a second: the integer at the start (blanks and a
// sign allowed) times 100 plus the first two digits after the first decimal
// point ("0.3" 30, "1.25" 125, "2" 200, "0.125" 12, "-0.30" -30).
int io_param_read_time(const char* value);
// The twelve line speeds a file may hold, rising.
extern const int io_param_rates[12];
// The position of a speed in io_param_rates, or -1.
int io_param_rate_index(int rate);

// Reads the text of a file into the record over what it holds: 0, or 2
// when a value was rejected (the field keeps its value, reading goes on) or
// a line was malformed (reading stops there).
int parse_io_param_text(IO_PARAM* p, std::string_view data);
// The same from a file: 1 when it cannot be read (the record unchanged).
int read_io_param_file(IO_PARAM* p, const std::string& path);
// The text of the record, exactly the lines of the file with their empty
// separator lines, each ended by CR LF.
std::string format_io_param_text(const IO_PARAM& p);
// Writes the file (through a temporary file renamed over it): 0, or 1 when
// it cannot be written (the file as it was before).
int write_io_param_file(const IO_PARAM& p, const std::string& path);

// The file a name stands for: "LUMEX.PRM" in the current folder for a null
// or empty name; '\' taken as a separator and an existing file of the name
// found in any letter case.
std::string io_param_path(const char* name);
// The file to read for a name: the named one when it can be read, else
// "LUMEX.PRM" in the folder of that name (in any letter case).
std::string io_param_read_path(const char* name);

// The library's load: defaults, the file (see io_param_read_path) read into
// them, load_result set; then all 900 bytes go to `dest`.  Returns the
// reading result.
int load_io_param(IO_PARAM* dest, const char* name);
// The library's save: 0 written, 1 not (a null record is not written).
int save_io_param(const IO_PARAM* src, const char* name);

// The main program's copy: the library's defaults except that an end of
// block goes before the code (eob_before 1); the file at `path` read over
// them, its result in load_result.
void load_io_param_main(IO_PARAM* p, const std::string& path);
// Writes the whole record (every key, so what the main program does not
// change survives its rewrite): 0, or 1.
int save_io_param_main(const IO_PARAM& p, const std::string& path);
