/*
 * Sets up the drawing model's hooks by delegating to install_selection.
 */
#include "core/install.h"

#include "core/selection.h"

void install_core() { install_selection(); }
