#include "view/rubberband.h"

#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/pen.h"
#include "view/primitives.h"

DPT rb_anchor;
DPT rb_mid;
DPT rb_end;
int rb_drawn;
COLORREF rb_color;

namespace {

void reset_rubber_band() {
    rb_anchor = DPT{0.0, 0.0};
    rb_mid = DPT{0.0, 0.0};
    rb_end = DPT{0.0, 0.0};
    rb_drawn = 0;
    rb_color = 0;  // palette colour 0
}

const bool registered_ = (reset_rubber_band(), register_reset(&reset_rubber_band));

bool no_dc(const Dc* dc) { return !dc || dc->isNull(); }

}  // namespace

// --- rubber bands ----------------------------------------------------------
// A band is drawn and erased in exclusive-or mode with a one-unit pen in
// rb_color; drawing the same band a second time removes it.  Without a
// device context nothing is drawn and rb_drawn is left alone, so a later
// erase never paints a band that is not on the screen.

namespace {

int band_line(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    return draw_line(rb_anchor, rb_end, dc);
}

int band_2lines(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_line(rb_anchor, rb_mid, dc);
    return draw_line(rb_mid, rb_end, dc);
}

int band_rect(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    return draw_rect_world(rb_anchor.x, rb_anchor.y, rb_end.x, rb_end.y, dc);
}

}  // namespace

int rubber_line_draw(Dc* dc) {
    if (no_dc(dc)) return 0;
    int r = band_line(dc);
    rb_drawn = 1;
    return r;
}

int rubber_line_erase(Dc* dc) {
    if (no_dc(dc) || rb_drawn != 1) return 0;
    int r = band_line(dc);
    rb_drawn = 0;
    return r;
}

int rubber_2lines_draw(Dc* dc) {
    if (no_dc(dc)) return 0;
    int r = band_2lines(dc);
    rb_drawn = 1;
    return r;
}

int rubber_2lines_erase(Dc* dc) {
    if (no_dc(dc) || rb_drawn != 1) return 0;
    int r = band_2lines(dc);
    rb_drawn = 0;
    return r;
}

int rubber_rect_draw(Dc* dc) {
    if (no_dc(dc)) return 0;
    int r = band_rect(dc);
    rb_drawn = 1;
    return r;
}

int rubber_rect_erase(Dc* dc) {
    if (no_dc(dc) || rb_drawn != 1) return 0;
    band_rect(dc);
    rb_drawn = 0;
    return 0;
}

int draw_xor_crosshair(POINT p, Dc* dc) {
    if (no_dc(dc)) return 0;
    const QRect c = dc->clientRect();
    dc->setRop2(R2_NOTXORPEN);
    PenSpec old = dc->setPen(PenSpec::cosmetic(PS_SOLID, rb_color));
    dc->moveTo(c.left(), p.y);
    dc->lineTo(c.left() + c.width(), p.y);
    dc->moveTo(p.x, c.top());
    dc->lineTo(p.x, c.top() + c.height());
    dc->setPen(old);
    return 1;
}
