/*
 * Holds the shell's settings, sets their defaults at start-up and registers that reset.
 */
#include "app/appcfg.h"

#include "platform/reset.h"

int cfg_auto_save;
int cfg_window_maximize;

void reset_app_settings() {
    cfg_auto_save = 60;
    cfg_window_maximize = 0;
}

namespace {
const bool registered_ = (reset_app_settings(), register_reset(&reset_app_settings));
}  // namespace
