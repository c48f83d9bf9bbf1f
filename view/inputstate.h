// Prompt-line input states: the shared ways an interactive command asks
// for a distance, an angle, entities by picking or entities by a window.
//
// input_state (view/dispatch.h) says which state is active:
//   0 none, 1 point (view/pointinput.h), 2 distance, 3 angle,
//   6 select by picking, 7 select by window, 11 cut-path pick.
// The point input sees every view event first and hands it on through
// input_dispatch to the handler of the active state.  A handler passes the
// command three results through cmd_dispatch: a value, pick or window is
// ready (WM_LBUTTONDOWN), text the state does not take (CMD_ENTER), and
// cancelled (the cancel event itself, after input_state went to 0).
//
// A command starts a state by calling its handler with CMD_START (or
// CMD_SELECT, see each handler) and forwards CMD_SUSPEND and CMD_REPAINT to
// the handler of its current step.
//
// User-interface thread only.
#pragma once

#include "core/entity.h"
#include "view/events.h"

enum : int {
    INPUT_NONE = 0,
    INPUT_POINT = 1,
    INPUT_DISTANCE = 2,
    INPUT_ANGLE = 3,
    INPUT_PICK = 6,
    INPUT_WINDOW = 7,
    INPUT_CUT_PATH = 11,
};

// --- shared input globals ---------------------------------------------------------
extern char input_label[256];     // label of the distance or angle prompt
extern int input_has_default;     // the state offers input_default
extern double input_default;      // drawing units (distance) or degrees (angle)
extern double input_dist;         // the distance delivered
extern double input_ang;          // the angle delivered, radians
extern DPT ref_pt;                // reference point of a distance or angle
extern int ref_pt_set;            // ref_pt valid, the rubber line runs from it
extern int polar_readout;         // the status bar shows distance and angle from base_pt
extern char sel_prompt_buf[80];   // copy of select_prompt for the selection prompts
extern DPT win_start;             // fixed first corner of the window
extern DPT win_end;               // moving second corner
extern int win_step;              // 0 waiting for the first corner, 1 for the second
extern int win_band_drawn;        // the XOR band is on the screen
extern int win_from_click;        // the window began with a click on empty space
extern const char* win_corner_names[3];  // first- and second-corner words
extern char saved_prompt[260];    // the prompt kept while a view command runs

// --- handlers (CMD_HANDLER form) --------------------------------------------------
// By input_state: 2, 3, 6, 7 or 11 to the state's handler, else cmd_dispatch.
int input_dispatch(int event, Dc* dc);
// CMD_START asks for a value (a first click sets the reference point);
// CMD_SELECT measures from the ref_pt the command has set.  The value is
// ready when the command receives 513: input_dist / input_ang.
int input_distance(int event, Dc* dc);
int input_angle(int event, Dc* dc);
// Entity selection by picking: each accepted pick reaches the command as
// 513 with pick_hit filled; a window begun on empty space (when allowed)
// reaches it as 513 when it marked something.
int select_input(int event, Dc* dc);
// Entity selection by window.
int window_select_input(int event, Dc* dc);
// Back to the selection step after a command step that used it.
void restart_select(Dc* dc);
// 1 in state 6 when sel_window_ok allows a window on empty space.
int select_window_ok();
// 1 in state 7, or in state 6 when sel_window_ok is set.
int select_takes_window();

// --- the window band ------------------------------------------------------------------
// The XOR rectangle between win_start and win_end, dashed when win_end lies
// below and to the left of win_start (a crossing window).
void draw_window_band(Dc* dc);
void band_draw(Dc* dc);   // only when not on the screen
void band_erase(Dc* dc);  // only when on the screen
void band_reset(Dc* dc);  // ends a pending window (state 7, second corner)

// The handler of the cut-path pick state 11, installed by the toolpath
// commands; while none is installed the state passes events to the command.
void set_cut_path_state_handler(CMD_HANDLER fn);

// Registers the input states' part of the rest state (the default answer of
// the prompt line is forgotten).
void install_input_states();
