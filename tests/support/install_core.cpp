// The hooks of the drawing model, for the executables that link only core.
#include "core/install.h"

void install_for_tests() { install_core(); }
