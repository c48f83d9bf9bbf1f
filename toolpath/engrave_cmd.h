// The single-tool engraving command (ID_MVCUT_SINGLE): pick the shapes, texts and
// instances, then Enter or the right button cuts them with the current tool
// at the cut depth.  Typing 1 or 2 switches between one pass and there and
// back, O and S between the drawing direction and the nearer end first.
#pragma once

class Dc;

int cmd_mvcut_single(int event, Dc* dc);

// Registers the toolpath commands with the dispatcher and installs the cut
// path drawing.
void install_toolpath_commands();
// Empties the builders' drawing hooks (the view's own uninstall takes the
// handlers and the view's drawer).
void uninstall_toolpath_commands();
