// The hooks of the drawing model that every program and test installs.
#pragma once

void install_core();
