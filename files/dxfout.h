// DXF out: the drawing as a minimal ASCII DXF file of the R12 kind.  One
// HEADER section with the extents, a TABLES section with one line type and
// one layer, an empty BLOCKS section and the ENTITIES.  Everything goes on
// layer "0"; curves become arcs; instances are written as their shapes,
// except the characters on the text layer ("Text", "TEXT" or "text"), which
// become TEXT entities holding their character codes.
//
// Numbers are written with six decimals and a decimal point whatever the
// locale.  The file is built in memory and replaces the target as a whole.
#pragma once

#include <string>

#include "core/entity.h"

enum {
    DXF_DONE = 0,
    DXF_BAD_PLINE = -1,   // a polyline or curve cannot be turned into pieces
    DXF_WRITE_ERROR = -2,
    DXF_CANNOT_CREATE = -10,
};

// The whole file for the entities of list.  DXF_DONE or DXF_BAD_PLINE.
int build_dxf(const EHEAD* list, std::string& out);
// build_dxf, then the file: DXF_CANNOT_CREATE when the folder takes no new
// file, DXF_WRITE_ERROR when the write fails.
int WriteDxf(const char* path, const EHEAD* list);
// WriteDxf with the prompt "DXFOUT <path> ..." meanwhile and the message of
// a failure (2021 cannot open, 2025 write error, else "DXFOUT Unknow error
// %d").  Returns WriteDxf's result.
int export_dxf(const char* path, EHEAD* list);
