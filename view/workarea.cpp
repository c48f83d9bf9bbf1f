/*
 * Creates, finds and resizes the rectangle that marks the work area in the drawing, and holds the
 * view's colours and the replaceable cut-list drawer. The frame is an ordinary polyline in
 * draw_list, recognised by a mark in its flags. Creating or resizing it also updates work_area and
 * the work_table arrays, which must stay equal.
 */
#include "view/workarea.h"

#include <cmath>

#include "core/entity.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/selection.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/render.h"
#include "view/view_hist.h"

double work_table_org[2];
double work_table_size[2];
COLORREF bg_color;
COLORREF hl_color;
COLORREF line_edit_color;
COLORREF curve_edit_color;

uint32_t selection_look() { return (hl_color & DF_COLOR_MASK) | DF_DRAW | DF_DOT_OVERRIDE; }

namespace {
CutListDrawFn g_cut_list_drawer;
}  // namespace

int add_bound_pline(double x, double y, double width, double height) {
    PNODE* p = new_rect(&draw_list, DPT{x, y}, DPT{x + width, y + height});
    // On failure the user is told and the work area keeps its old values.
    if (!p) {
        msg_box_beep(nullptr, load_str(2988));
        return -1;
    }
    const int sys = sys_layer_index();
    p->layer = static_cast<uint8_t>(sys >= 0 ? sys : 0);
    p->color = static_cast<uint8_t>(bg_color == color_palette[1] ? 15 : 255);
    p->ltype = 0;
    p->width = static_cast<float>(width_table.GetCurrent());
    // Sets the byte in bits 16 to 23 to 1, the mark find_work_frame looks for, and keeps the other
    // bits: 0x00340005 becomes 0x00010005.
    p->flags = (p->flags & ~0x00FE0000u) | 0x00010000u;
    int n = p->segs.no;
    // The segments carry their own attributes, so the frame's are copied to each.
    for (ENODE* s = p->segs.first; s && n > 0; s = s->next, --n) {
        s->layer = p->layer;
        s->color = p->color;
        s->ltype = 0;
        s->width = p->width;
    }
    work_area = WorkArea{x, y, width, height};
    work_table_org[0] = x;
    work_table_org[1] = y;
    work_table_size[0] = width;
    work_table_size[1] = height;
    return 1;
}

ENODE* find_work_frame() {
    int n = draw_list.no;
    for (ENODE* e = draw_list.first; e && n > 0; e = e->next, --n)
        if (e->type == ET_PLINE && (e->flags & 0x00FF0000u) == 0x00010000u) return e;
    return nullptr;
}

int resize_work_frame(double x, double y, double width, double height, Dc* dc) {
    ENODE* e = find_work_frame();
    if (!e) return 0;
    PNODE* p = as_pline(e);
    // Painted in the background colour while the old corners are still in place; after the update
    // the old outline could no longer be found.
    if (dc) draw_entity(p, bg_color + 0x8000000u, dc, 1);
    // The frame's corners in the order add_bound_pline made them; each
    // segment keeps its own start point.
    const DPT c1{x, y}, c2{x + width, y + height};
    // The first corner is repeated to close the frame, so segment i runs from corner i to i + 1.
    // For 2400 x 1200 at the origin, segment 1 goes from (2400,0) to (2400,1200).
    const DPT corners[5] = {c1, {c2.x, c1.y}, c2, {c1.x, c2.y}, c1};
    int i = 0;
    int n = p->segs.no;
    for (ENODE* s = p->segs.first; s && n > 0 && i < 4; s = s->next, --n, ++i) {
        SNODE* seg = static_cast<SNODE*>(s);
        seg->sp = corners[i];
        seg->ep = corners[i + 1];
    }
    p->sp = c1;
    p->ep = c1;
    // The box needs its minimum first even if width or height is negative.
    p->box[0] = static_cast<float>(std::fmin(c1.x, c2.x));
    p->box[1] = static_cast<float>(std::fmin(c1.y, c2.y));
    p->box[2] = static_cast<float>(std::fmax(c1.x, c2.x));
    p->box[3] = static_cast<float>(std::fmax(c1.y, c2.y));
    work_area = WorkArea{x, y, width, height};
    work_table_org[0] = x;
    work_table_org[1] = y;
    work_table_size[0] = width;
    work_table_size[1] = height;
    if (dc) draw_entity(p, DRAW_MODE_NORMAL, dc, 1);
    return 1;
}

void set_cut_list_drawer(CutListDrawFn fn) { g_cut_list_drawer = fn; }
bool has_cut_list_drawer() { return g_cut_list_drawer != nullptr; }
void view_draw_cut_list(uint32_t flags, Dc* dc) {
    // Without a drawer the cut paths are simply not drawn.
    if (g_cut_list_drawer) g_cut_list_drawer(flags, dc);
}

void reset_work_area_state() {
    work_table_org[0] = work_table_org[1] = 0.0;
    work_table_size[0] = 2400.0;
    work_table_size[1] = 1200.0;
    bg_color = rgb_color(255, 255, 255);
    hl_color = color_palette[4];
    line_edit_color = color_palette[1];
    curve_edit_color = color_palette[2];
    // A reset also removes the drawer, so it has to be set again afterwards.
    g_cut_list_drawer = nullptr;
}

namespace {
const bool registered_ = (reset_work_area_state(), register_reset(&reset_work_area_state));
}  // namespace
