// Moving and turning characters that stand in the drawing:
//   33007 move string: picking a character selects it and the rest of its
//         string after it; the selection is dragged from a base point to a
//         second point (the string id stays);
//   33011 reverse, in the sub-mode reverse_mode (view/cmdmodes.h), each
//         sub-mode a menu command of its own (popup menu 363, F1):
//         33031 mirrors the selection left to right about the vertical
//         line through the middle of its box, 33032 top to bottom about the
//         horizontal line, 33033 reverses the order of the characters of
//         each picked string and lays it out again from its old start.
//         Choosing a sub-mode while the command runs only changes the
//         sub-mode it applies.
#pragma once

#include "core/entity.h"

class Dc;

constexpr int MENU_REVERSE_MODES = 363;

// Each run of selected characters of one string (consecutive list nodes)
// in reverse order: the characters change places (each node keeps its
// links, id and undo serial), the run is laid out again horizontally from
// the old base point of its first node, drawn and unselected.  Returns the
// number of runs.
int reverse_strings(EHEAD* list, Dc* dc);

// Every selected entity mirrored with x (mirror flag as the transform
// flags: arcs swap their direction); an instance also mirrors its own
// placement about a line of direction axis_angle; each is unselected and
// drawn while measured.
void mirror_entities(EHEAD* list, const XFORM* x, int mirror, double axis_angle, Dc* dc);
// The selection mirrored in its own box: about the vertical middle line for
// 33031, about the horizontal one for 33032.
void mirror_selection_in_box(EHEAD* list, int mode, Dc* dc);

int cmd_shape_move_string(int event, Dc* dc);
int cmd_shape_reverse(int event, Dc* dc);
