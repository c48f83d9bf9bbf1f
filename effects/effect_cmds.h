// Wiring of the effect commands into the dispatcher.
#pragma once

// Registers the handlers of the effect commands (deform, weld, offsets, inner and
// outer lines, outline letters, shadow, bridge cut).
void install_effect_commands();
