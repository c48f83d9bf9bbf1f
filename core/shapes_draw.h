// Erasing and drawing the shapes an effect changes, through the renderer
// the view installs (core/selection.h).  Without a device context nothing
// is drawn, so the effects run headless for the toolpath commands.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/selection.h"

// The draw mode that paints a shape in the view's background colour; the
// view sets the colour it uses (white until then).
extern uint32_t effects_erase_mode;

inline void effects_erase(ENODE* e, Dc* dc) {
    if (dc && e) sel_draw_entity(e, effects_erase_mode, dc);
}
inline void effects_draw(ENODE* e, Dc* dc) {
    if (dc && e) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
}
inline void effects_draw_list(EHEAD* list, Dc* dc) {
    if (!dc || !list) return;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) effects_draw(e, dc);
}
