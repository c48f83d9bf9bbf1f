/*
 * Edits a caller's list of laid-out characters in place, either appending frames or shifting
 * strings, and passes over entities that are not block inserts; a null device context skips only
 * the drawing.
 */
#include "text/textdraw.h"

#include <cmath>

#include "core/selection.h"
#include "core/transform.h"
#include "text/textcfg.h"
#include "view/render.h"
#include "view/workarea.h"

int add_text_frame(EHEAD* list, double margin, Dc* dc) {
    if (!list) return 0;
    EHEAD frames;
    ehead_init(&frames);
    int n = list->no;
    for (ENODE* e = list->first; e && n > 0; e = e->next, --n) {
        if (e->type != ET_INSERT) continue;
        INSERT* ins = static_cast<INSERT*>(e);
        BLOCK* b = resolve_block(ins->block);
        if (!b || b == default_block() || std::fabs(ins->xscale) < 1e-12 || std::fabs(ins->yscale) < 1e-12)
            continue;
        double x0, y0, x1, y1;
        if (ext_of_ehead(&b->members, &x0, &y0, &x1, &y1, 1) <= 0 || x1 < x0 || y1 < y0) continue;
        // The frame is built in the block's own units and scaled by the insert later, so the
        // margin is divided first: 2 at xscale 10 becomes 0.2 here and 2 again once transformed.
        const double dx = margin / std::fabs(ins->xscale), dy = margin / std::fabs(ins->yscale);
        if (add_boundary == 2 && x0 >= -dx && x1 <= 1.0 + dx) {
            x0 = 0.0;
            y0 = 0.0;
            x1 = 1.0;
            y1 = 1.0;
        }
        PNODE* p = new_rect_xy(nullptr, x0 - dx, y0 - dy, x1 + dx, y1 + dy);
        // Rectangles made so far are still drawn, appended and counted.
        if (!p) break;
        XFORM x;
        insert_xform(ins, &x);
        xform_pline(p, &x, 0);
        measure_entity(p);
        ehead_append(&frames, p);
    }
    const int added = frames.no;
    // Drawn before the splice, while frames holds only the new rectangles.
    if (dc) {
        int k = frames.no;
        for (ENODE* e = frames.first; e && k > 0; e = e->next, --k) draw_entity(e, DRAW_MODE_NORMAL, dc, 1);
    }
    ehead_splice(list, &frames);
    return added;
}

int shift_string_group(uint32_t first, uint32_t last, EHEAD* list, double dx, double dy, Dc* dc) {
    if (!list) return 0;
    int moved = 0;
    int n = list->no;
    for (ENODE* e = list->first; e && n > 0; e = e->next, --n) {
        if (e->type != ET_INSERT) continue;
        INSERT* ins = static_cast<INSERT*>(e);
        // Only the low 20 bits count: group 0x300005 has id 5.
        const uint32_t id = ins->group & 0xFFFFFu;
        if (id < first || id > last) continue;
        // Painting over in the background colour must precede the move, while the insert still has
        // its old position.
        if (dc) draw_entity(ins, bg_color + 0x8000000u, dc, 1);
        ins->x += dx;
        ins->y += dy;
        measure_entity(ins);
        if (dc) draw_entity(ins, DRAW_MODE_NORMAL, dc, 1);
        ++moved;
    }
    return moved;
}
