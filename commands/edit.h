// Editing commands on the selection of draw_list: erase (33206), explode
// (33207) and move (33211).
//
// Both keep the idle selection: the picked entities (erase: of any type;
// explode: polylines, instances and dimensions) become the selection and
// the command acts at once; otherwise the operator picks entities and ends
// the selection with Enter or the right button.  Each change is one undo
// step.  Move then asks for a base point and a second point, showing the
// selection as an exclusive-or drag image and a rubber line between them.
#pragma once

class Dc;

// Pick type masks of the selection step.
constexpr int PICK_MASK_ERASE = 1919;    // types 1-7, 9, 10, 11
constexpr int PICK_MASK_EXPLODE = 1792;  // types 9, 10, 11

int cmd_erase(int event, Dc* dc);
int cmd_explode(int event, Dc* dc);
int cmd_move(int event, Dc* dc);
