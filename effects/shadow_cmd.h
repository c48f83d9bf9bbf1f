// The shadow command (33404): selected closed shapes get a shadow, a copy
// of them moved by a dragged vector from which the shapes themselves,
// grown by a gap, are cut away, so that only the visible part remains.  The
// layer, colour and gap come from dialog 193.  Only the shift is offered
// (the vector moves the copy); no projection.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"

class Dc;

extern double shadow_gap;  // the gap between the shapes and their shadow

int cmd_effect_shadow(int event, Dc* dc);

// The shadow of the selected closed shapes of list moved by x, after the
// dialog: drawn, one undo step, appended to list.  1, or -1 when the list
// is missing or the dialog is cancelled.
int make_shadow(EHEAD* list, const XFORM* x, Dc* dc);

// The shadow itself, with the current attributes, into result (nothing
// recorded or drawn): the selected closed shapes of list moved by x, less
// the shapes grown by gap.  1 when made, 0 when no closed shape is
// selected, -1 when an argument is missing, -2 when outlines that cross
// could not be welded where they touch or cross too closely (nothing in
// result; make_shadow says so, message 4088, and adds nothing).
int shadow_shapes(EHEAD* result, EHEAD* list, const XFORM* x, double gap, Dc* dc);

// Dialog 193: layer index, colour (0-253, 255 by layer) and gap in and
// out.  1 after OK (values stored), -1 after Cancel.
int run_shadow_dlg(int* layer, int* colour, double* gap);
