// The hooks of the drawing model and the view, for the executables that
// link the view: whatever the last case wired is emptied first.
#include "view/install.h"

void install_for_tests() {
    uninstall_view();
    install_headless();
}
