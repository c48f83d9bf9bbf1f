// The HPGL reader of the HPGL import plug-in: what the pen draws, as
// polylines of lines, arcs and cubic curves, circles and rectangle
// outlines, in millimetres (40 plotter units to the millimetre).
#pragma once

#include <string>

// Reads the plotter file at the file-system path into the entity list: 0
// read, 1 the file cannot be opened, 10 out of memory, 40 an instruction
// lacks a number it needs.  The line counter of the import kit then holds
// the line of that instruction (else the number of lines read).
int read_hpgl_file(const std::string& path);
