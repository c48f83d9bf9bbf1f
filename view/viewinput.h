// How the mouse buttons, the wheel, size changes, scrolling and focus of
// the view window become events for the command dispatcher, and the
// cursor coordinates shown in the indicator bar.
//
// Device points are client coordinates of the view.  Everything runs on the
// user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/entity.h"
#include "platform/devtypes.h"

class Dc;

extern int mouse_flags;
extern int panning;
extern POINT pan_start;
extern POINT pan_last;
extern int64_t mclick_time;  // milliseconds of the last middle press (-1: none)
extern int64_t wheel_tick;   // milliseconds of the last wheel step (-1: none)

void view_on_lbutton_down(int x, int y, int flags, Dc* dc);
void view_on_rbutton_down(int x, int y, int flags, Dc* dc);
void view_on_mbutton_down(int x, int y, int flags, Dc* dc);
void view_on_mbutton_up(int x, int y, Dc* dc);
void view_on_mouse_move(int x, int y, int flags, Dc* dc);
// delta > 0: a turn away from the user (zoom in).
void view_on_wheel(int x, int y, int delta, Dc* dc);
// The wheel step at a device point: factor 2 zooms out, 0.5 in.  -1 when
// the point is outside the view.
int wheel_zoom(int x, int y, double factor, Dc* dc);
// The client area became w x h.
void view_on_size(int w, int h, Dc* dc);
// The view scrolled by (dx, dy) device units (the change of the scroll
// positions): the view window follows.  A running command gets CMD_SUSPEND.
void view_on_scrolled(int dx, int dy, Dc* dc);
void view_on_kill_focus(bool to_own_window, Dc* dc);
void view_on_set_focus(Dc* dc);
// The device rectangle from a client area of w x h.
void set_device_rect(int w, int h);

// The view cursor by kind (view_set_cursor of the point input).
void set_view_cursor(int kind);

// --- status texts ---------------------------------------------------------------------------
// Each formatter writes at most size bytes into each of its outputs.
char* format_coord(double v, char* out, size_t size);
void status_rel_text(DPT p, char* out_x, char* out_y, size_t size);
void status_polar_text(DPT p, char* out_d, char* out_a, size_t size);
// " X=..  Y=.." of a world point, with the offsets from base_pt when set.
std::string status_coord_text(DPT p);
