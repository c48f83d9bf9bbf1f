// The toolpath editing commands: clear the toolpath (34522), step back
// (34521), delete paths between two picks (34532) and move the entry of a
// closed path (34533).
#pragma once

class Dc;

// The clear command takes its confirmation flag in place of the event: -1
// when the question was cancelled, else 1.
int cmd_mvcut_clear(int ask, Dc* dc);
int cmd_mvcut_back(int event, Dc* dc);
int cmd_delete_cut_path(int event, Dc* dc);
int cmd_change_cut_start(int event, Dc* dc);

// How the change-start command picks the entry: 0 end (E), 1 middle (M),
// 2 nearest (N); kept between runs.
extern int entry_choice;
// The prompt of an entry choice (Big5) written into buf (256 bytes) and
// returned; other choices leave buf as it is.
char* entry_prompt(int choice, char* buf);
// cut_snap_mode for an entry choice.
void set_cut_snap_mode(int choice);

// Registers the four commands and the cut-path pick state.
void install_cut_edit_commands();
