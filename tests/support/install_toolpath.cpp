// The hooks of the drawing model, the view and the toolpath folder for the
// toolpath tests: whatever the last case wired is emptied first.
#include "toolpath/engrave_cmd.h"
#include "view/install.h"

void install_for_tests() {
    uninstall_view();
    uninstall_toolpath_commands();
    install_headless();
}
