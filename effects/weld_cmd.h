// The weld command (33402): the operator picks a first and a second closed
// shape and the pair is replaced by their weld in the current weld_mode
// (effects/effect_modes.h); in "OR" and "AND" many shapes may be selected
// (by window too) and confirmed with Enter, and every overlapping ones are
// welded together.  F1 opens the mode picker.  "CUT" and the modes after
// it keep the first shape as the cutter and replace only the second.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"

class Dc;

int cmd_effect_weld(int event, Dc* dc);

// Welds first with second in weld_mode and, when the weld gives anything,
// replaces them (below "CUT" both, else the second only) by the pieces in
// one undo step, drawn and appended to list.  1 when replaced, 0 when the
// weld gave nothing (nothing changed), -1 when the outlines cross but the
// weld could not be made where they touch or cross too closely (nothing
// changed; the command tells the operator, message 4091).
int weld_picked_pair(EHEAD* list, ENODE* first, ENODE* second, Dc* dc);

// The command title: the menu title with the mode name in parentheses.
void weld_cmd_title();
