// Reading a foreign drawing through its import plug-in: the plug-in is
// loaded, reads the file, and its records are converted into import_list
// (and, for DXF, the kept block definitions into import_block_list).  The
// plug-in is unloaded before the function returns.  What the import
// command then does with the lists is the command's business.
#pragma once

#include "core/entity.h"

// The entities of one import.
extern EHEAD import_list;
// The BLOCKs a DXF import made: kept block definitions (and glyph blocks
// of symbol-font texts).
extern EHEAD import_block_list;
// The DXF plug-in's own version word shifted right by 16 bits (0 until a
// DXF import sets it).  The drawing version the plug-in read is
// dxf_acad_version (text/mtext.h).
extern int dxf_plugin_version;

// What an import tells its caller beside its result.
struct ImportReport {
    // The plug-in's own text of a reported error was shown.
    bool text_shown = false;
    // Entities put on the current layer for want of a drawing layer of
    // theirs (told once, in one message, by the import).
    int unmapped = 0;
};

// Result of every import: the plug-in reader's code (0 read, else its
// error code; the records read before the error are converted all the
// same), or -1 when the plug-in could not be loaded or its reader is
// missing (the operator has been told, nothing is imported).  After a
// reader error the plug-in's text is shown when it has one.

// The DXF import: layers become drawing layers "_<name>" (made once, an
// existing one kept as it is), block references INSERTs of shared BLOCKs.
// The four extents are those the plug-in reports (each may be null).
int ImportDxf(const char* path, double* min_x, double* min_y, double* max_x, double* max_y,
              ImportReport* report = nullptr);
// The small plug-ins: every entity on the current layer, colour "by layer"
// as the current colour.
int import_iges(const char* path, EHEAD* target, ImportReport* report = nullptr);
int import_hpgl(const char* path, EHEAD* target, ImportReport* report = nullptr);
int import_nc(const char* path, EHEAD* target, ImportReport* report = nullptr);
int import_ai(const char* path, EHEAD* target, ImportReport* report = nullptr);

// Frees what import_list and import_block_list still hold.
void import_lists_free();
