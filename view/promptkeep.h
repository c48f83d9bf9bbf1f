// The prompt a command had when it was suspended (saved_prompt,
// view/inputstate.h) goes back on the prompt line when it resumes.  A
// command that asks for its next input itself while it is suspended (its
// own dialog took the focus as it started) has put its own prompt there:
// the kept line, which may be one an earlier command left, is dropped.  A
// view command running on top (cur_cmd another command) leaves it.
#pragma once

// saved_prompt now holds the prompt of the running command.
void note_saved_prompt_owner();
// Called by every input state as it starts: drops saved_prompt when it was
// kept for the running command.
void drop_stale_saved_prompt();
