// The hooks of the drawing model and the view for the application's tests:
// whatever the last case or its windows wired is emptied first, so a case
// starts with no window's hooks even when it runs after one that made the
// program's frame.  The scanner library's folder is named before the first
// case (tests/support/sane_config.h).
#include "app/compose.h"
#include "tests/support/sane_config.h"
#include "view/install.h"

void install_for_tests() {
    sane_config_folder();
    uninstall_program();
    install_headless();
}
