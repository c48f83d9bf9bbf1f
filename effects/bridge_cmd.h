// The bridge cut command (33403): the operator selects boundary shapes
// (thin strips laid across letters, the bridges of a stencil), then the
// shapes to cut; the boundary shapes, grown by an offset value, are cut
// out of the second selection (dialog 192).
//
// User-interface thread only.
#pragma once

class Dc;

extern double bridge_width;       // the offset value the boundary shapes grow by
extern int bridge_delete_bounds;  // delete the boundary shapes after the cut

int cmd_effect_bridge_cut(int event, Dc* dc);

// Dialog 192: 1 after OK (both stored), -1 after Cancel (nothing stored).
int run_bridge_dlg(int* delete_bounds, double* width);
