/*
 * Turns an ellipse into a closed polyline of arcs that a plugin library computes. Every failure
 * returns null, and a polyline begun in the list is taken out again.
 */
#include "core/ellipse.h"

#include "core/messages.h"
#include "core/transform.h"
#include "core/plugin.h"

const char* const kGeoLibraryName = "Kimra.dll";

PNODE* ellipse_to_arc_pnode(EHEAD* list, double cx, double cy, double a, double b, double angle, Dc* dc) {
    (void)dc;
    GeoPlugin geo(kGeoLibraryName);
    if (!plugin_load(geo)) return nullptr;
    int dirs[GEO_ELLIPSE_ARCS] = {};
    double pts[GEO_ELLIPSE_DOUBLES] = {};
    int r = geo.Ellipse2Arc16(cx, cy, a, b, angle, dirs, pts);
    if (plugin_call_missing(geo, "Ellipse2Arc16()")) return nullptr;
    if (r < 0) {
        // The buffers mean nothing after a failure: no entity is made.
        int line = 0;
        plugin_show_text(geo.GetLastError(0, &line));
        return nullptr;
    }
    // Starts with both ends on the first point; the loop then adds the arcs.
    PNODE* p = new_pline_xy(list, pts[0], pts[1], pts[0], pts[1]);
    if (!p) return nullptr;
    for (int i = 0; i < GEO_ELLIPSE_ARCS; ++i) {
        // Two start coordinates come first, then four doubles per arc: arc 1 reads pts[6] to
        // pts[9].
        const double* rec = pts + 2 + 4 * i;
        int dir = dirs[i] == ET_ARC_CW ? ET_ARC_CW : ET_ARC_CCW;
        if (!CREAT_SET_PARC_XY(p, dir, rec[2], rec[3], rec[0], rec[1])) {
            // Unlinked before it is freed, or the list would keep a dangling node.
            if (list) ehead_unlink(list, p);
            free_enode(p);
            out_of_memory();
            return nullptr;
        }
    }
    // The chain ends where it started: the last end is the start point exactly.
    p->ep = p->sp;
    // The polyline and its last segment each store an end, so both are set before measuring.
    if (p->segs.last) as_seg(p->segs.last)->ep = p->sp;
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}
