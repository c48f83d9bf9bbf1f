// ESC during long loops: a loop that may run for long asks now and then
// whether the operator pressed ESC; meanwhile keyboard and mouse input is
// kept from the windows so no command runs inside the loop.
//
// User-interface thread only (the ESC flag is atomic because the event
// filter may be reached from nested event processing).
#pragma once

// Processes the pending events once, with the keyboard and mouse input kept
// from the windows: the first key found is consumed; returns 1 when an ESC
// was pressed (since the last call), else 0.  The flag is cleared.
int esc_pressed();
// True while esc_pressed processes the pending events: window work that
// would change the drawing or the canvas under a running draw waits.
bool esc_check_running();
// Installs the application-wide key filter and makes long redraws stop on
// ESC (the renderer's break hook, checked at most every 100 ms).
void install_esc_check();
