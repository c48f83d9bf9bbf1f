// Command 34502, the contour cut: select closed shapes, confirm the dialog,
// the cut is appended to the path, and the selection starts again.
#pragma once

class Dc;
struct EHEAD;

int cmd_mvcut_contour(int event, Dc* dc);
// The run on the selected shapes: the entry-angle restriction read from the
// profile the first time, the dialog (the restriction written back when it
// changed), the cut.  -1 when the dialog was cancelled, otherwise 0.
int run_contour_cut(EHEAD* drawing, Dc* dc);
