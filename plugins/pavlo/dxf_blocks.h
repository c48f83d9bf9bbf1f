// Block references of a DXF file (INSERT with its ATTRIBs), the block
// copies of DIMENSION, the drawn LEADER, the expansion of references nested
// in block definitions, and the resolution of ByBlock values of entities
// that belong to no block.
#pragma once

#include <string>

#include "plugins/import_records.h"

// Readers called by the entity loop with the entity's name just read.  They
// read up to and including the pair of the next group 0, which they leave
// in the reader state for the loop.  0 or a result code.
int read_insert();
int read_dimension();
int read_leader();

// Copies the members of a block into the current target list, placed by
// the insertion point, the block's base point, the scales and the rotation
// (radians).  Uneven scales distort arcs and circles into curves; every
// copy takes the current attributes where it says layer "0" or ByBlock.
// 0, or 10 when a copy could not be made.
int expand_block_members(const IMPORT_EHEAD* members, IPT at, IPT base, double sx, double sy, double rot);
// Gives freshly copied members the current layer where they are on layer
// "0", and (unless ByBlock values are kept) the current colour, line type
// and width where they say ByBlock.
void inherit_block_attributes(IMPORT_EHEAD* copies);
// After the BLOCKS section: passes over (counts and takes out) every
// reference inside a block that names a missing block or one it is inside
// of, and readies the resolution of the others.  0, 5 for blocks nested
// too deep, 10 out of memory.
int resolve_nested_inserts();
// Replaces every block reference inside the block, and inside the blocks
// it reaches, by the members of the block it names, inner blocks first;
// done once, when the drawing first places the block.  0, 13 when the
// copies would pass what is left of the read's budget (nothing is copied
// then), 10 out of memory.
int dxf_resolve_block(IMPORT_BLOCK* b);
// Once the sections are read: the marks and counts of the resolution go
// (five bytes a block), before the read's results are made over for the
// caller, which takes memory of its own.
void dxf_release_nest_marks();
// Replaces ByBlock values of the entities of a list (and of their polyline
// segments) by colour 7, line type 0 and the current width.  The number of
// entities, 0 when ByBlock values are kept, -1 for no list.
int resolve_byblock_entities(IMPORT_EHEAD* list);

// Looks ahead from the start of the BLOCKS section to the end of the file
// (and back) for the scales every block reaches the drawing at, nested
// references multiplied, the larger axis of uneven ones counting: curves in
// a block placed larger than ten times are fitted finer by as much (twice
// the scale, leaving room for the pieces uneven references make of arcs).
// Blocks of lines and arcs placed evenly look no further than the section.
// 0, or IMPORT_ERR_EOF when the file cannot be read again from the section.
int scan_block_scales();
// What the curve tolerances of the block of a name are divided by: at
// least 10.
double block_fit_divisor(const std::string& name);
// The most the references of a block enlarge it by (1 when none does).
double block_grow(const std::string& name);
