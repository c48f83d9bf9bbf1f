// The command dispatcher: which command runs, how an event from the view
// reaches it, how commands start and end, how a view command (zoom, scroll,
// resize) runs on top of a running command, and how a command's popup mode
// menu hands it the chosen mode.
//
// Every interactive command is a CMD_HANDLER registered under its command
// id.  Ids whose handler is not registered are known to the table but
// cannot be started (their menu items stay disabled).
//
// All of this runs on the user-interface thread; the globals are plain.
#pragma once

#include "view/events.h"

struct EHEAD;

// --- dispatcher state ------------------------------------------------------
// cur_cmd (the running command, 0 idle) lives with the prompt services in
// core/messages.h.
extern int last_cmd;       // the last started command, restarted by the repeat actions
extern int cmd_step;       // step within the running command
extern int cmd_suspended;  // suspension protocol: 0 no answer, 1 suspended, -1 refused, 2 view command ended
extern int idle_pick_on;   // idle events go to the idle picking
extern int popup_chosen;   // a popup menu opened by the running command precedes the next menu command
extern int input_state;    // prompt-line input state, 0 none
extern int sel_window_ok;  // the selection state may start a window on empty space
extern char typed_text[160];  // the typed part of the prompt line, copied out on Enter
extern int typed_char;        // the character of the last 258 event
extern int cursor_dev_x;      // last mouse point, logical units
extern int cursor_dev_y;

// --- command table -----------------------------------------------------------
struct CmdInfo {
    int id;
    const char* ident;         // menu identifier, null when the command has none
    const char* handler_name;  // the handler that serves the id
    bool keep;                 // start_command keeps the idle selection for it
};
constexpr int CMD_TABLE_SIZE = 116;
// The row of an id; null when the id is not in the table.
const CmdInfo* cmd_info(int id);
const CmdInfo* cmd_table_at(int index);
// 1 when starting the id keeps the idle selection.
int cmd_in_keep_set(int id);

// Registers the handler of a command id (null unregisters).  Returns 1, or
// 0 when the id is not in the table.
int register_cmd_handler(int id, CMD_HANDLER fn);
// Unregisters every handler (the wiring is installed anew after it).
void clear_cmd_handlers();
CMD_HANDLER cmd_handler(int id);
// 1 when the command can run: its handler is registered (34523 also runs as
// the tool-width switch while the profile asks for it).
int cmd_available(int id);

// --- routing -------------------------------------------------------------------
// Routes an event from the view: to the point input while a command runs in
// an input state, or for a click while idle; otherwise to cmd_dispatch.
int send_event(int event, Dc* dc);
// Calls the handler of cur_cmd (while idle: the idle picking when
// idle_pick_on).  Unknown ids and unregistered handlers drop the event.
int cmd_dispatch(int event, Dc* dc);
// Ends whatever runs and starts command id with CMD_START.  Returns the
// handler's result, or -1 (nothing done) when the id cannot run.
int start_command(int id, Dc* dc);
// The repeat actions while idle with last_cmd set: the right button starts
// last_cmd through start_command; Enter and the swapped middle button make it
// current and send CMD_START directly (the idle selection is neither kept
// nor cancelled).  Both do nothing (returning 0) otherwise.
int repeat_last_command(Dc* dc);
int repeat_last_command_direct(Dc* dc);
// VIEW_MSG_EVENT from a modeless dialog: the event goes to cmd_dispatch.
int on_view_cmd_event(int event, Dc* dc);

// --- view commands on top of a running command ------------------------------
// Starts view command id (33501-33509) through the suspension protocol.
// Returns 0 when id already runs, -1 when the running command refused (or
// the view command cannot run), 1 when started over a suspended command,
// 2 when started after cancelling the running command.
int run_view_command(int id, Dc* dc);
// What every view command does when it finishes: the suspended command
// becomes current again (cmd_suspended 2), or the view command just ends.
void view_command_done();

// --- popup mode menus --------------------------------------------------------
// A variant chosen while its parent command runs: 0 nothing to do (the
// parent already uses it), 1 handed to the running parent (its own id as
// the event, the variant in last_cmd), 2 the variant was stored in *mode and
// the caller starts the parent afresh as a menu command.  popup_chosen is
// cleared in every case.
int popup_mode_choice(int parent, int variant, int* mode, Dc* dc);

// --- resting state and ending ------------------------------------------------
// Puts the shared interactive state back to rest; w is the new sel_window_ok.
void reset_cmd_state(int w);
inline void reset_cmd_state1() { reset_cmd_state(1); }
// Other modules keep parts of the shared interactive state (snap mode, base
// point, drag image ...); each registers what reset_cmd_state resets of it.
using RestStateFn = void (*)(int w);
void register_rest_state(RestStateFn fn);

void end_command(Dc* dc);
void end_command_nodc();
void end_command_ex(int clear_prompt, Dc* dc);
void end_command_sel(Dc* dc);
void end_command_sel_ex(int clear_prompt, Dc* dc);

// --- hooks of the layers around the dispatcher ----------------------------------
// Installed by the view and the input layers as they come; a null hook
// passes the event on (point input) or does nothing.  Hooks and registered
// handlers are wiring, not state: reset_all_globals leaves them alone.
struct CmdHooks {
    // Point input and snap: handles an event and passes it on to cmd_dispatch.
    int (*input_point)(int event, Dc* dc) = nullptr;
    // Idle picking, and its end that leaves the picks selected.
    int (*idle_pick)(int event, Dc* dc) = nullptr;
    void (*idle_pick_end)(Dc* dc) = nullptr;
    // Centres the view's scroll bars (before zoom all / zoom extents).
    void (*center_scroll)(Dc* dc) = nullptr;
    // Empties the prompt line (null: an empty prompt through set_prompt).
    void (*clear_prompt)() = nullptr;
    // Invalidates the view so that it is repainted.
    void (*invalidate_view)() = nullptr;
    // 1 while fills are shown.
    int (*fill_display)() = nullptr;
    // The view cursor by kind (0 the cross-hair).
    void (*set_view_cursor)(int kind) = nullptr;
};
CmdHooks& cmd_hooks();
