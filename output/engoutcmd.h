// The engraving output command (34511, 雕刻輸出): hands cut_list to the
// post plug-in the post table names, after the dialog of its branch, and
// reports what went wrong.
#pragma once

#include <string>

class Dc;

// The command handler: acts on the start event only.  -1 when there is
// nothing to output, a dialog was cancelled or a required variable file is
// missing; -2 when the post table's header is bad; else 0, whatever the
// plug-in returned.
int cmd_engrave_output(int event, Dc* dc);

// The shared end of both branches: loads the plug-in named by the post
// table, prepares the variable text and the layout of the output mode,
// calls the plug-in once and reports a failure, then puts cut_list back.
// The job record must be filled.  Returns 0.
int call_post_plugin(const std::string& plugin, Dc* dc);

// Registers the command's handler.
void install_engrave_output();
