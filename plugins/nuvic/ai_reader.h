// The reader of the Illustrator import plug-in: the paths of a
// PostScript-based Illustrator file (version 8 or older) as polylines of
// lines and cubic curves, in the file's own coordinates.
#pragma once

#include <string>

// Reads the file at the file-system path into the entity list: 0 read
// (whether or not it gave an entity), 1 the file cannot be opened, 10 out
// of memory.  The line counter of the import kit counts the lines read.
int read_ai_file(const std::string& path);
