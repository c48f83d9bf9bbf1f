/*
 * Holds the current weld and deform modes, returns both to 1 through a function registered during
 * static initialization, and names weld modes from a table indexed by mode - 1.
 */
#include "effects/effect_modes.h"

#include "platform/reset.h"

int weld_mode = 1;
int distortion_mode = 1;

namespace {

void reset_modes() {
    weld_mode = 1;
    distortion_mode = 1;
}
const bool registered_ = register_reset(&reset_modes);

}  // namespace

const char* weld_mode_name(int mode) {
    static const char* const kNames[WELD_MODE_COUNT] = {"OR",  "AND", "XOR",     "OR2",     "XOR2",
                                                         "CUT", "CUT_XOR", "CUT_AND", "CUT_CUT2"};
    return mode >= 1 && mode <= WELD_MODE_COUNT ? kNames[mode - 1] : "";
}
