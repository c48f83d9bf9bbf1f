// Settings of the application shell kept in the environment file
// ([Setting]).  reset_app_settings puts the defaults back.
#pragma once

extern int cfg_auto_save;        // minutes between autosaves, 0 off
extern int cfg_window_maximize;  // the main window starts maximised

void reset_app_settings();
