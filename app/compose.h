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

// Empties what install_program and a view window wired: uninstall_view()
// and the application's own hooks of lower folders (the close question's
// save, the text-list dialog).  The tests of the application run it before
// each case.
void uninstall_program();
