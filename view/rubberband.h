// The exclusive-or rubber bands of interactive commands and the
// cross-hair.
#pragma once

#include "core/entity.h"
#include "platform/devtypes.h"

class Dc;

// --- rubber band -----------------------------------------------------------
extern DPT rb_anchor;
extern DPT rb_mid;
extern DPT rb_end;
extern int rb_drawn;
extern COLORREF rb_color;

int rubber_line_draw(Dc* dc);
int rubber_line_erase(Dc* dc);
int rubber_2lines_draw(Dc* dc);
int rubber_2lines_erase(Dc* dc);
int rubber_rect_draw(Dc* dc);
int rubber_rect_erase(Dc* dc);
int draw_xor_crosshair(POINT p, Dc* dc);
