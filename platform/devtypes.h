// The drawing numbers the system keeps from its device-context model, without
// Qt: colour values, raster operations, pen styles and device points.  The
// device context itself (platform/qt/dc.h) maps them onto Qt.
#pragma once

#include <cstdint>

// A colour as 0x00BBGGRR: red in the low byte.
using COLORREF = uint32_t;

constexpr COLORREF rgb_color(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int red_of(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int green_of(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blue_of(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// Raster operations (the numbers are the ones stored and compared).
enum : int {
    R2_XORPEN = 7,     // pen XOR screen
    R2_NOTXORPEN = 10, // NOT (pen XOR screen)
    R2_COPYPEN = 13,   // pen
};

// Pen styles.  1-4 are the cosmetic patterns a style override names;
// PS_USERSTYLE takes its dashes from the pen.
enum : int {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6,
    PS_USERSTYLE = 7,
};

// A device point and rectangle (device units, y downwards).
struct POINT {
    int x;
    int y;
};
struct RECT {
    int left;
    int top;
    int right;
    int bottom;
};
