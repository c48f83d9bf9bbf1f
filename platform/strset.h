// A translated string set: texts by number, read from a UTF-8 text file,
// that stand in for the built-in texts of the same numbers.  The main
// program reads "MV40RES.STR" and the machine I/O library "QX40RES.STR"
// from the working folder when present; a missing or unreadable file is no
// error and leaves the built-in texts.
//
// The file holds one text a line, "<number>=<text>".  Blank lines and lines
// starting with ';' or '#' are skipped, as is a UTF-8 byte order mark at the
// start.  In the text "\n", "\t" and "\\" stand for a line break, a tab and
// a backslash.  A line whose number is not 1-65535, that has no '=', or
// whose text is not valid UTF-8 is passed over; a later line of a number
// replaces an earlier one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

struct StringSet {
    std::unordered_map<int, std::string> texts;
    // The text of a number, or nullptr when the set has none.
    const char* find(int id) const;
};

// Files larger than this are refused (a translated set of every text of the
// program is a few hundred kilobytes).
constexpr size_t kStringSetMaxBytes = 4u << 20;

// Reads the lines of a set from bytes; returns the number of texts taken.
size_t parse_string_set(std::string_view bytes, StringSet& out);

// Reads the set in `path` into `out` (emptied first).  False when the file
// is missing, unreadable, larger than kStringSetMaxBytes or holds no text.
bool read_string_set(const std::string& path, StringSet& out);
