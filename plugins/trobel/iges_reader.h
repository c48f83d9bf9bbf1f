// The reader of the IGES import plug-in: circular arcs, lines and points of
// the fixed 80-column ASCII form, with their transformation matrices
// applied, in the file's own coordinates.
#pragma once

#include <string>

// Reads the file at the file-system path into the entity list: 0 read,
// 1 the file cannot be opened, 2 the file ended where more records were
// needed, 3 a Global parameter runs into another section, 10 out of
// memory, 11 a directory entry without its second D record, 20 a
// parameter record or parameter missing (or a parameter too long), 21 an
// entity whose first parameter is not its type.  The line counter of the
// import kit names the record of the error (else one more than the
// records read).
int read_iges_file(const std::string& path);
