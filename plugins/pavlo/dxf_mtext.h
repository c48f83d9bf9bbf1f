// MTEXT of a DXF file: kept as one multiline text record, or exploded into
// one text record per output line, each paragraph taking the height,
// colour, font and styles most of its characters carry.
#pragma once

#include "plugins/import_records.h"

// Entity reader: stops after the code line of the group 0 that ends the
// entity.  0, 2 or 10.
int read_mtext();
// Appends one text record per line of a multiline text record to `target`;
// the record itself is not changed.  0.
int explode_mtext(const IMPORT_MTEXT* m, IMPORT_EHEAD* target);
