// Event codes of the command framework and the form of a command handler.
//
// The numbers are fixed: the view's window-message numbers are used as
// events unchanged, and commands compare against them.  This header depends
// on nothing, so every subsystem's commands can include it.
#pragma once

class Dc;

// An interactive command: a state machine fed one event at a time with the
// view's device context (already prepared with the view's mapping; null
// means "no drawing").  Nobody reads the result.
using CMD_HANDLER = int (*)(int event, Dc* dc);

enum CmdEvent : int {
    CMD_START = 0x9901,    // begin: set cmd_step, show the first prompt, start an input state
    CMD_HELP = 0x9902,     // F1 while the command runs
    CMD_BREAK = 0x9905,    // ESC while the polyline command runs, in place of CMD_ESC
    CMD_MOVE = 0x9906,     // the mouse moved; cursor in cursor_dev_x / cursor_dev_y
    CMD_ENTER = 0x9907,    // Enter on the prompt line; typed part in typed_text
    CMD_ESC = 0x9908,      // ESC on the prompt line
    CMD_REPEAT = 0x9909,   // the mouse rests while the drag image is incomplete
    CMD_SUSPEND = 0x990A,  // the view is about to change; answer in cmd_suspended
    CMD_REPAINT = 0x990B,  // the view was repainted: redraw images, restore the prompt
    CMD_SELECT = 0x9911,   // begin (or switch to) selection with the prompt in select_prompt

    CMD_CANCEL = 16,        // WM_CLOSE: erase the images and end
    WM_CHAR = 258,          // one typed character, its code in typed_char
    WM_LBUTTONDOWN = 513,   // a click, or a value or selection delivered by an input state
    WM_RBUTTONDOWN = 516,   // request for the object-snap popup menu
    WM_MBUTTONDOWN = 519,   // finish: the right button while a command runs
    CMD_SNAP_CHOICE = 1025, // a choice from the object-snap popup menu, index in snap_choice
};
constexpr int WM_CLOSE = CMD_CANCEL;

// The view message a modeless dialog sends to hand an event (in wparam) to
// the running command.
constexpr int VIEW_MSG_EVENT = 0x600;

// Answers and states of the suspension protocol (cmd_suspended).
enum : int {
    SUSPEND_NO_ANSWER = 0,
    SUSPEND_DONE = 1,
    SUSPEND_REFUSED = -1,
    SUSPEND_ENDED = 2,
};
