// The composition root: every hook, command handler and service of the
// program is installed here, one folder after the other, so the whole
// wiring reads in one place.  Installing is idempotent; the view window
// runs it when it is made, before the window binds what needs the window
// itself (the view host, the snap worker's target and timers).
#pragma once

void install_program();

// The application's own part: the view's menu commands and
// services, and the hooks the application answers for the view.
void install_app();
