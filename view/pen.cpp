/*
 * Holds the current pen as a set of globals and turns them into a PenSpec on demand. set_draw_mode
 * and set_draw_mode_w store what the flags ask for, and state_pen later reads it, so the mode has
 * to be set before the pen is fetched.
 */
#include "view/pen.h"

#include <algorithm>

#include "core/linetype.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"

COLORREF pen_color;
int pen_width_px;
int pen_style;
int tool_width_sim;
int os_platform_id;

namespace {

void reset_pen_state() {
    pen_color = 0;
    pen_width_px = 1;
    pen_style = 0;
    tool_width_sim = 0;
    os_platform_id = 2;
}

const bool registered_ = (reset_pen_state(), register_reset(&reset_pen_state));

bool no_dc(const Dc* dc) { return !dc || dc->isNull(); }

}  // namespace

// --- pen state -------------------------------------------------------------

int set_draw_mode(DRAW_FLAGS flags, Dc* dc) {
    // A null context leaves the pen state as it was and reports 0 as the previous mode.
    if (no_dc(dc)) return 0;
    int prev = dc->setRop2((flags & DF_XOR) ? R2_NOTXORPEN : R2_COPYPEN);
    pen_style = static_cast<int>(flags & DF_STYLE_MASK);
    pen_width_px = 1;
    pen_color = flags & DF_COLOR_MASK;
    return prev;
}

int set_draw_mode_w(DRAW_FLAGS flags, int width, Dc* dc) {
    int prev = set_draw_mode(flags, dc);
    // Set after the call, which puts the width back to 1.
    pen_width_px = width;
    return prev;
}

PenSpec state_pen(bool standalone) {
    PenSpec p;
    p.color = pen_color;
    // An override of 0x02000000 shifts down to style 2 and beats the width: such a pen is one unit
    // wide.
    const int override_style = (pen_style & static_cast<int>(DF_STYLE_MASK)) >> 24;
    if (override_style != 0 || (pen_width_px <= 1 && pen_style == 0)) {
        p.style = override_style;
        p.width = 1;
        return p;
    }
    p.geometric = true;
    p.width = std::max(pen_width_px, 1);
    const int* dashes = nullptr;
    int count = 0;
    if (!ltype_table.IsContinuous(pen_style)) {
        dashes = ltype_table.GetDeviceDashes(pen_style);
        count = ltype_table.GetDashCount(pen_style);
    }
    if (!dashes || count < 2) {
        // The continuous type, and a line type the table does not hold,
        // draw solid.
        p.style = PS_SOLID;
        p.round = standalone && tool_width_sim == 1;
        return p;
    }
    p.style = PS_USERSTYLE;
    p.dashes.assign(dashes, dashes + count);
    return p;
}
