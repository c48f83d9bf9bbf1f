// The pen state every drawing primitive uses: colour, width in device
// units, style, and the drawing flags that select them.
#pragma once

#include <cstdint>

#include "platform/devtypes.h"

class Dc;
struct PenSpec;

// --- drawing flags ---------------------------------------------------------
using DRAW_FLAGS = uint32_t;
enum : uint32_t {
    DF_COLOR_MASK = 0x00FFFFFF,  // a temporary colour
    DF_STYLE_MASK = 0x07000000,  // a pen-style override (1 dash, 2 dot ...) shifted left by 24
    DF_DRAW = 0x08000000,        // draw on the device context
    DF_MEASURE = 0x10000000,     // accumulate extents
    DF_OWN_COLOR = 0x20000000,   // each entity's own colour, line type and width
    DF_XOR = 0x40000000,         // exclusive-or drawing instead of copying
};
constexpr DRAW_FLAGS DF_DOT_OVERRIDE = 0x02000000;

// --- pen state -------------------------------------------------------------
extern COLORREF pen_color;
extern int pen_width_px;
// A style override in bits 24-26, or (those bits 0) a line-type index.
extern int pen_style;
extern int tool_width_sim;
// 2: device coordinates are 32-bit.  Always 2 here.
extern int os_platform_id;

int set_draw_mode(DRAW_FLAGS flags, Dc* dc);
int set_draw_mode_w(DRAW_FLAGS flags, int width, Dc* dc);
// The pen the pen state asks for.  standalone: the line, circle and arc
// primitives, which round the ends of solid wide pens while cut paths are
// shown at tool width.
PenSpec state_pen(bool standalone);
