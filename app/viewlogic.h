// The start-up, shutdown and new drawing of the view module: loading the
// environment and tool files before the window exists, the mapping and line
// types when it does, writing the environment file at the end, and the
// layers and work-area frame of a new drawing.
//
// The view's own behaviour (the prompt line and typed characters, keys,
// mouse, drawing, the view host) lives in view/; this header brings it
// along for the application's files.
//
// Texts are Big5 bytes.  Everything runs on the user-interface thread.
#pragma once

#include "view/attrs.h"
#include "view/keys.h"
#include "view/mapping.h"
#include "view/promptline.h"
#include "view/viewdraw.h"
#include "view/viewhost.h"
#include "view/viewinput.h"
#include "view/workarea.h"

// --- drawing-model services ---------------------------------------------------------------
int init_view_defaults();
// Clears the drawing: undo, selection, lists, layers, the work-area frame,
// title "UNTITLE", not modified.
void new_drawing();

// --- start-up and shutdown -------------------------------------------------------------------
// The first half of the start-up (before the window exists): arguments,
// tool table, environment file, settings, the work-area frame.
void view_startup_load();
// The second half (the window exists, w x h client area): mapping, line
// types, user menus, autosave clock.
void view_initial_update(int w, int h);
// Writes the environment file and frees the drawing.
void view_shutdown();
