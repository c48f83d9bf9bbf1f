// Registration of the drawing and editing commands with the dispatcher.
#pragma once

// Registers the handler of every drawing command built so far under its
// command id (view/dispatch.h).  Called once at start-up.
void install_draw_commands();
