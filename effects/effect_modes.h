// The modes and settings of the effect commands, kept while the program
// runs (none of them is stored).
//
// User-interface thread only.
#pragma once

// Weld mode of the weld command: 1 "OR" ... 9 "CUT_CUT2" (core/weld.h).
extern int weld_mode;
// Frame mode of the deform command: 1 "Polygon" ... 12 "Curve".
extern int distortion_mode;

constexpr int WELD_MODE_COUNT = 9;
constexpr int DISTORTION_MODE_COUNT = 12;

// The name of a weld mode ("OR" ...), "" outside 1..9.
const char* weld_mode_name(int mode);
