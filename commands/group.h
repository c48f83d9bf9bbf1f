// The group command (33219) and the combine command of the Paint menu
// (34002): the selected shapes become the members of a new anonymous
// definition placed in the drawing by one instance at a base point, the
// lower-left corner of the selection unless the operator gives another.
// A group's outer shapes run counter-clockwise and their islands clockwise;
// a combined group takes the current attributes and keeps its members
// ordered outer shape first, then its islands, so that it fills as one
// shape with holes.
//
// The selected entities leave the drawing only once the instance exists:
// when it cannot be made, the drawing keeps them as they were.
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

// The definition flag of a group (as opposed to a glyph).
constexpr uint32_t BLOCK_FLAG_IS_GROUP = 0x4000;

// Makes the instance of a group at (bx, by) from the selected entities of
// list, which leave it in the same undo step.  Null, with list unchanged,
// when there is no list, nothing is selected or the group cannot be made.
INSERT* make_group(EHEAD* list, double bx, double by, Dc* dc);
// The same for the combine command: members in the attributes of the block
// layer with the current width and fill, ordered for filling.
INSERT* make_fill_group(EHEAD* list, double bx, double by, Dc* dc);

// How the group's instance is made (new_insert); tests put one that fails.
using GroupInsertMaker = INSERT* (*)(EHEAD* list, double x, double y);
void set_group_insert_maker(GroupInsertMaker fn);  // null: new_insert

// The CMD_HANDLERs of 33219 and 34002.
int cmd_group(int event, Dc* dc);
int cmd_fill_combine(int event, Dc* dc);
