// The string table: the program's texts by number, compiled in as UTF-8.
// Each subsystem keeps its texts in platform/strings/<folder>.inc.
#pragma once

#include <string>
#include <vector>

// The UTF-8 text of a string id, or nullptr when the table has none.  A
// translated string set, when one is loaded, gives the texts it holds.
const char* str_utf8(int id);

// Loads the translated string set in `path` (see platform/strset.h) over
// the built-in texts; a missing, unreadable or empty file leaves the
// built-in ones and returns false.  Loading again replaces the set; the
// globals' reset drops it.
bool load_string_set(const std::string& path);

// Grows by one each time the texts str_utf8 gives may have changed, for
// those who keep converted copies.
unsigned str_table_generation();

// Every id of the table in the order the texts are listed (for checks that
// no id is given twice).
std::vector<int> str_table_ids();
