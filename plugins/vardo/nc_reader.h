// The NC program reader of the NC import plug-in: one pass over the file,
// block by block, drawing the tool path in the XY plane into the
// plug-in's entity list.
#pragma once

#include <string>

// Reads the program at the file-system path into the entity list: 0 read,
// 1 the file cannot be opened, 10 out of memory.  The line counter of the
// import kit counts the blocks read.  chain: consecutive cutting moves
// become polylines.
int read_nc_file(const std::string& path, bool chain);
