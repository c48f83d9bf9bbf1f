// The ring pocket command (ID_MVCUT_ISLAND): pick the closed shapes, type a
// stepover of 0.1 to 1.0 tool diameters if wanted (the status bar's value
// pane shows it as "SP="), then the right button or Enter confirms the tool
// and Z values in dialog 339 and cuts the pocket.  The command then starts
// over with the same stepover.  The profile value RingPocketRetryNarrow
// (section Settings) set to 1 lets shapes too narrow for the tool be
// retried with first rings closer to their walls than the tool radius.
#pragma once

class Dc;

int cmd_mvcut_island(int event, Dc* dc);
// The offset corner mode is set to arcs the first time the command starts
// in a run; tests reset that.
void reset_ring_pocket_command();
