// The copy command (33205) and its three variants, chosen by copy_mode
// (view/cmdmodes.h): single or multiple copy (33251), rectangular array
// (33252) and circular array (33253).  The selected entities themselves never
// change; each placement of copies is one undo step.  F1 pops the variant
// menu up (MENU_COPY_MODES); choosing another variant while the selection
// goes on keeps the selection.
#pragma once

struct EHEAD;
struct XFORM;
class Dc;

constexpr int MENU_COPY_MODES = 355;

int cmd_copy(int event, Dc* dc);

// Appends to target a copy of each selected entity among the first
// source->no entities of source, transformed by x (mirror: bit 0 set when x
// mirrors), with the group ids of copied strings renewed, unselected and
// drawn.  A copy that cannot be made ends the walk.  Nothing when either
// list is null.  Returns the number of copies.
int copy_selected_xform(EHEAD* target, EHEAD* source, const XFORM* x, int mirror, Dc* dc);
// The same with a rotation x by angle; with rotate_inserts set, the copies of
// instances also turn their own rotation by angle, else they keep it and
// only their base points move.
int copy_selected_rotated(EHEAD* target, EHEAD* source, const XFORM* x, double angle, int rotate_inserts, Dc* dc);

// The leading integer of a typed count (blanks first, then an optional sign
// and digits): 1 with *out, 0 when there is no number or it does not fit an
// int.
int parse_count(const char* text, int* out);
