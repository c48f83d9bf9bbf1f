#include "files/ellipse.h"

#include <cstdio>
#include <string>

#include "core/messages.h"
#include "core/transform.h"
#include "files/plugin.h"
#include "platform/msgbox.h"

const char* const kGeoLibraryName = "Kimra.dll";

namespace {

// A string-table format with up to two text arguments, in a box with OK only.
void plugin_box(int fmt_id, const char* a, const char* b = "") {
    char text[512];
    std::snprintf(text, sizeof text, load_str(fmt_id), a, b);
    MsgBoxRequest r;
    r.text = text;
    r.icon = MB_ICON_ERROR;
    r.buttons = MB_OK_;
    show_msg_box(r);
}

}  // namespace

PNODE* ellipse_to_arc_pnode(EHEAD* list, double cx, double cy, double a, double b, double angle, Dc* dc) {
    (void)dc;
    GeoPlugin geo(kGeoLibraryName);
    if (!geo.Load()) {
        if (geo.load_status == PLUGIN_NOT_LOADED) plugin_box(2921, kGeoLibraryName);
        else if (geo.load_status == PLUGIN_MISSING_EXPORT) plugin_box(2922, kGeoLibraryName);
        return nullptr;
    }
    int dirs[GEO_ELLIPSE_ARCS] = {};
    double pts[GEO_ELLIPSE_DOUBLES] = {};
    int r = geo.Ellipse2Arc16(cx, cy, a, b, angle, dirs, pts);
    if (geo.call_status == PLUGIN_MISSING_EXPORT) {
        plugin_box(2923, "Ellipse2Arc16()", kGeoLibraryName);
        return nullptr;
    }
    if (r < 0) {
        // The buffers mean nothing after a failure: no entity is made.
        int line = 0;
        const char* err = geo.GetLastError(0, &line);
        if (err && *err) {
            MsgBoxRequest box;
            box.text = err;
            box.icon = MB_ICON_ERROR;
            show_msg_box(box);
        }
        return nullptr;
    }
    PNODE* p = new_pline_xy(list, pts[0], pts[1], pts[0], pts[1]);
    if (!p) return nullptr;
    for (int i = 0; i < GEO_ELLIPSE_ARCS; ++i) {
        const double* rec = pts + 2 + 4 * i;
        int dir = dirs[i] == ET_ARC_CW ? ET_ARC_CW : ET_ARC_CCW;
        if (!CREAT_SET_PARC_XY(p, dir, rec[2], rec[3], rec[0], rec[1])) {
            if (list) ehead_unlink(list, p);
            free_enode(p);
            out_of_memory();
            return nullptr;
        }
    }
    // The chain ends where it started: the last end is the start point exactly.
    p->ep = p->sp;
    if (p->segs.last) as_seg(p->segs.last)->ep = p->sp;
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}
