// Line types kept by name when the line-type table is replaced: a drawing
// file brings its own table, and whatever holds an index into the table
// (entities and their parts, definitions, layers, the current line type)
// must still name the same line type afterwards.
#pragma once

#include <string>
#include <vector>

#include "core/entity.h"

struct LineTypeDef {
    std::string name, description;
    std::vector<double> dashes;  // millimetres; one entry for the continuous line
};

// The definitions of the table as it stands.
std::vector<LineTypeDef> snapshot_line_types();
// Index of a line type by name (letter case ignored), -1 when absent.
int find_line_type(const char* name);

// The entities of list (polyline segments and dimension parts included)
// held indexes of the table `old`; each takes the index of the same name in
// the current table, where a type that is missing is appended (continuous
// when the table is full).  With whole, the definitions of block_list and
// the layers are remapped too.  The current line type always is.  By
// layer and by block stay; another index outside `old` (drawn as a
// continuous line) becomes 0.
void remap_ltypes_by_name(const std::vector<LineTypeDef>& old, EHEAD* list, bool whole);

// After a load that replaced the table: the built-in types come first (a
// loaded type of the same name stands in its place), the loaded types not
// among them follow, and everything keeps its line type by name.
void add_builtin_line_types();
