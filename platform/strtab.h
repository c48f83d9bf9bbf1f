// The string table: the program's texts by number, compiled in as UTF-8.
// Each subsystem keeps its texts in platform/strings/<folder>.inc.
#pragma once

#include <string>
#include <vector>

// The UTF-8 text of a string id, or nullptr when the table has none.
const char* str_utf8(int id);

// Every id of the table in the order the texts are listed (for checks that
// no id is given twice).
std::vector<int> str_table_ids();
