// A small INI dialect for single keys: "[section]" lines and "key=value"
// lines, in the settings files of the working folder ("MORVANE.ENV",
// "TVIX-CH.ENV").  Keys the environment file's table does not know are read
// and written one at a time here.
//
// A bare file name means the working folder (reading falls back to the
// program folder); the name is matched ignoring letter case.  Sections are
// matched ignoring case, keys exactly.  Lines are written ending in CRLF and
// the file is replaced atomically.
#pragma once

#include <string>

// The leading decimal integer of a text (blanks first are skipped); 0 when
// there are no digits.  Values beyond the range of int are held at its ends.
int leading_int(const char* s);

// The value of the key, or `def` when the file, section or key is missing
// (a file of more than kDataFileMaxBytes is not read).
std::string ini_get_string(const char* file, const char* section, const char* key, const char* def);
int ini_get_int(const char* file, const char* section, const char* key, int def);
// Write one key (a text is enclosed in double quotes unless it already is).
// 1 written; 0 when the file cannot be opened or replaced (or holds more
// than kDataFileMaxBytes, and is left as it is), or the value
// cannot be stored (a line break, or a double quote inside the text).
int ini_put_string(const char* file, const char* section, const char* key, const char* value);
int ini_put_int(const char* file, const char* section, const char* key, int value);
