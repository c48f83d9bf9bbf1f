/*
 * Draws one character through the font reader's callbacks, which build a polyline in list contour
 * by contour. When a contour ends, close turns its curves into arcs through a temporary list and
 * puts the arc version in its place. The result rests on the reader's codes for opening the font
 * and drawing the glyph.
 */
#include "tests/support/glyph_outline.h"

#include <cmath>

#include "core/transform.h"
#include "text/ttfreader.h"

bool add_glyph(EHEAD* list, const char* font, unsigned code, double h, double x, double y) {
    PNODE* cur = nullptr;
    auto close = [&] {
        if (!cur) return;
        if (cur->segs.no > 0 && (std::fabs(cur->ep.x - cur->sp.x) > 1e-9 || std::fabs(cur->ep.y - cur->sp.y) > 1e-9))
            CREAT_SET_PLINE(cur, cur->sp);
        // Taken out before it is freed, so that list keeps no freed node.
        ehead_unlink(list, cur);
        if (cur->segs.no > 0) {
            EHEAD arcs;
            ehead_init(&arcs);
            if (pnode2ehead_a(&arcs, cur) == 0) {
                if (PNODE* p = pline_from_ehead(&arcs)) {
                    p->flags |= EF_CLOSED | EF_SELECTED;
                    ehead_append(list, p);
                }
            }
            ehead_free(&arcs);
        }
        free_enode(cur);
        cur = nullptr;
    };
    TtfReader r;
    if (r.OpenWithCallbacks(
            font, [&](double px, double py) {
                close();
                cur = new_pline_at(list, {x + px, y + py});
            },
            [&](double px, double py) {
                if (cur) CREAT_SET_PLINE(cur, {x + px, y + py});
            },
            [&](double x1, double y1, double x2, double y2, double x3, double y3) {
                if (cur) CREAT_SET_PBEZ4(cur, {x + x3, y + y3}, {x + x1, y + y1}, {x + x2, y + y2});
            }) != 0)
        return false;
    r.SetSize(h, h);
    const int res = r.DrawGlyph(code);
    // No further move follows the last contour, so it is finished here.
    close();
    return res == TTF_DRAWN;
}

