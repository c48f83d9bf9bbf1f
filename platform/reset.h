// Global state of the system lives in plain globals.  Each module that owns
// some registers a function that puts it back to its starting values, so
// tests can start every case from a clean state.
#pragma once

using ResetFn = void (*)();

// Registers a reset function (once per function); returns true so it can
// initialise a static.
bool register_reset(ResetFn fn);
// Runs every registered reset function in registration order.
void reset_all_globals();
