// The object-snap tip: a small text below the resting cursor naming the
// snap mark under it and where it is, drawn on the view's canvas over a
// saved copy of the screen beneath.
//
// Texts are Big5 bytes.  User-interface thread only.
#pragma once

#include <string>

class Dc;

// The tip text (Big5) of the current snap mark; false when no mark holds a
// point.
bool snap_tip_text(std::string* out);
// Shows the tip below the cursor (cursor_dev_x/y), kept inside the client
// area; the screen under it is saved first.  A tip already shown is removed
// first.  1 when a tip was drawn.
int snap_tip_show(Dc* dc);
// Paints the saved screen back over the tip and forgets it (a null dc only
// forgets: the view is being drawn anew).
void snap_tip_remove(Dc* dc);
bool snap_tip_shown();
