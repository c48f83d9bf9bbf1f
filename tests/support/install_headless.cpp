// The hooks of the drawing model and the view, for the executables that
// link the view.
#include "view/install.h"

void install_for_tests() { install_headless(); }
