// Registration of the drawing and editing commands with the dispatcher.
//
// Anatomy of a command, with the line command (commands/line.*) as the
// example:
//
// Id and table row.  The command's id has a name in view/cmdids.h
//   (ID_DRAW_LINE) and a row in the dispatcher's command table
//   (view/dispatch.cpp): the id, its menu identifier, the name of its
//   handler and whether starting it keeps the idle selection.  The menu and
//   toolbar tables (app/menutable.cpp) give its text and button.
// Menu route.  A row of the view's routing table (app/viewcmds.cpp) says
//   how a menu click starts it (the drawing commands restart unless they
//   already run, and the drawing counts as changed) and when its item is
//   enabled.  An id whose handler is not registered stays disabled.
// Registration.  install_draw_commands() below registers the handler, a
//   CMD_HANDLER int(int event, Dc* dc), under the id:
//   register_cmd_handler(ID_DRAW_LINE, &cmd_draw_line).
// Start.  start_command(id) cancels whatever runs, makes the id cur_cmd and
//   last_cmd and sends CMD_START.  The handler puts the shared state to
//   rest (reset_cmd_state), sets its title (set_cmd_name), shows the prompt
//   of its first step (prompt_pt_default: the start point, with last_end_pt
//   offered) and hands over to the point input: input_point(CMD_START).
// Steps.  cmd_step (view/dispatch.h) holds the step; each command names its
//   steps (LineStep: LINE_STEP_START_POINT, LINE_STEP_END_POINT) and
//   switches on them.  A step ends by prompting for the next input and
//   calling input_point(CMD_START) again.
// Point input.  The point input (view/pointinput.h) snaps clicks and reads
//   typed coordinates; the handler then receives an accepted point as
//   WM_LBUTTONDOWN with input_pt and snap_hit, an Enter with nothing typed
//   or a middle click as CMD_ENTER or WM_MBUTTONDOWN (the line takes
//   last_end_pt at its first step, and ends at its second on a middle
//   click), and CMD_MOVE while the cursor moves (the rubber line).  Each
//   entity made is one undo step: cmd_add_entity (commands/cmdconv.h).
// Suspension.  A view command started on top (zoom, distance ...) sends
//   CMD_SUSPEND: the command takes its preview off the screen and answers
//   cmd_suspended = SUSPEND_DONE; CMD_REPAINT follows when it is current
//   again, and it redraws its preview state.
// End and cancel.  ESC (CMD_ESC), another command (CMD_CANCEL) or the
//   command's own end erase the preview, restore what the command changed
//   (the line's snap mask) and call end_command_nodc(), which puts the
//   shared state to rest, makes cur_cmd 0 and clears the prompt.
// Tests drive a command through the real event road with
//   tests/support/cmd_driver: start it by id, click world points, type,
//   press Enter and ESC, then read draw_list and the undo ring.
#pragma once

// Registers the handler of every drawing command built so far under its
// command id (view/dispatch.h).  Called once at start-up.
void install_draw_commands();
