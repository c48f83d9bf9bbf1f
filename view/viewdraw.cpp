/*
 * Paints the view on screen and paper, handles the large cross-hair and zoom extents, and swaps
 * the mapping for printing. A screen repaint draws the entities and normally the cut paths, then
 * hands CMD_REPAINT to commands that have to restore something of their own. Printing brackets its
 * drawing with view_begin_printing and view_end_printing, which save and restore the shared
 * mapping globals. Everything drawn in between is therefore scaled for paper.
 */
#include "view/viewdraw.h"

#include <cmath>

#include "core/cutrec.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/snaptip.h"
#include "view/view_hist.h"
#include "view/viewcfg.h"
#include "view/viewhost.h"
#include "view/workarea.h"
#include "view/zoom.h"

int printing;
int print_fit;
int print_border;
double print_scale = 1.0;
int crosshair_drawn;

namespace {

// Device point of the last cross-hair drawn. It is kept apart from cursor_dev_x and cursor_dev_y
// because view_on_mouse_move updates those before the old cross-hair is erased.
POINT g_crosshair_pt;

// The mapping saved while printing.
struct SavedMapping {
    // In the order dev_org_x, dev_top_y, dev_right_x, dev_org_y; view_end_printing reads the
    // values back by index, so both places must agree.
    int dev[4];
    int size[2];
    double mm[2];
    // In the order left, bottom, right, top.
    double view[4];
} g_print_save;

void reset_view_draw() {
    printing = print_fit = print_border = 0;
    print_scale = 1.0;
    crosshair_drawn = 0;
    g_crosshair_pt = POINT{0, 0};
}
const bool registered_ = register_reset(&reset_view_draw);

// Adds the extents of the cut paths' motions to the accumulator; returns
// the number of motions.
int add_cut_extents() {
    int n = 0;
    // The walk ends at the stored count or at a null link, whichever comes first. Records of other
    // kinds use up the count but add nothing to n.
    int left = cut_list.no;
    for (CUTNODE* c = cut_list.first; c && left > 0; c = c->next, --left) {
        const uint32_t k = c->kind();
        switch (k) {
        case CT_RAPID:
        case CT_LINE:
        case CT_BEZIER3:
        case CT_BEZIER4:
            ext_add_seg(c->d.seg.from, c->d.seg.to);
            ++n;
            break;
        case CT_ARC_CW:
        case CT_ARC_CCW:
            ext_add_arc_xy(k == CT_ARC_CW ? ET_ARC_CW : ET_ARC_CCW, c->d.seg.from, c->d.seg.to, c->d.seg.c1);
            ++n;
            break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW:
            ext_add_circle(c->d.circle.centre, c->d.circle.radius);
            ++n;
            break;
        case CT_DRILL:
            ext_add_seg(c->d.drill.from, c->d.drill.to);
            ++n;
            break;
        default:
            break;
        }
    }
    return n;
}

// Extents of the entities on shown layers, "*SYS" hidden meanwhile, joined
// with those of the cut paths; false when there is nothing.
bool visible_extents(double* x0, double* y0, double* x1, double* y1) {
    bool found = false;
    double x = 0, y = 0, w = 0, h = 0;
    // The layer index is negative when there is no "*SYS" layer. The layer is hidden so that what
    // lies on it does not widen the result, and its earlier state is put back straight after the
    // measurement.
    const int sys = sys_layer_index();
    const int sys_state = sys >= 0 ? layer_state(sys) : LAYER_ON;
    if (sys >= 0) set_sys_layer_state(LAYER_OFF);
    const int r = ehead_extents(&draw_list, &x, &y, &w, &h);
    if (sys >= 0) set_sys_layer_state(sys_state);
    // The accumulator is cleared only after ehead_extents has returned, so nothing left in it
    // earlier gets into the result. The entities' box then enters as two opposite corners: x = 10
    // and w = 30 add 10 and 40.
    ext_reset();
    if (r == 0) {
        ext_add_xy(x, y);
        ext_add_xy(x + w, y + h);
        found = true;
    }
    // Cut paths alone are enough for a result, even when no entity was measured.
    if (add_cut_extents() > 0) found = true;
    if (!found) return false;
    *x0 = ext_min_x;
    *y0 = ext_min_y;
    *x1 = ext_max_x;
    *y1 = ext_max_y;
    return true;
}

}  // namespace

// --- drawing ------------------------------------------------------------------------------------

void redraw_all(Dc* dc) {
    ViewServices& services = view_services();
    view_host().set_wait_cursor(true);
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, dc);
    view_draw_cut_list(DRAW_MODE_NORMAL | DF_MEASURE, dc);
    if (services.draw_grid_dots) services.draw_grid_dots(dc);
    view_host().set_wait_cursor(false);
}

void draw_ehead_sel(EHEAD* list, Dc* dc) {
    // Both the node count and the links bound the walk. Entities with a bit of EF_SEL_MASK take
    // the selection look, so a repaint during a suspended command keeps the highlighting.
    if (!list) return;
    int n = list->no;
    for (ENODE* e = list->first; e && n > 0; e = e->next, --n) {
        if (e->flags & EF_SEL_MASK)
            draw_entity(e, selection_look(), dc, 0);
        else
            draw_entity(e, DRAW_MODE_NORMAL, dc, 0);
    }
}

void view_on_draw(Dc* dc) {
    ViewServices& services = view_services();
    // The whole view is drawn again: a tip on it is gone, and its saved
    // screen must not be painted back over the new picture.
    snap_tip_remove(nullptr);
    // With a suspension pending, the selection is drawn highlighted and the command is told to
    // draw its own part again. The flag is cleared before CMD_REPAINT, so a value the command sets
    // while handling it survives.
    if (cmd_suspended != 0) {
        view_host().set_wait_cursor(true);
        draw_ehead_sel(&draw_list, dc);
        if (services.draw_grid_dots) services.draw_grid_dots(dc);
        if (cur_cmd != ID_MVCUT_SIMU2D && cur_cmd != ID_MVCUT_SIMU3D) view_draw_cut_list(DRAW_MODE_NORMAL, dc);
        cmd_suspended = 0;
        cmd_dispatch(CMD_REPAINT, dc);
        view_host().set_wait_cursor(false);
    } else {
        if (cur_cmd != ID_MVCUT_SIMU3D && cur_cmd != ID_MVCUT_POST) redraw_all(dc);
        if (cmd_in(cur_cmd, ID_PEDIT_LINE, ID_PEDIT_LAST_OF_GROUP)) {
            // The new picture no longer holds the rubber band, so the command must start from
            // "nothing drawn" when it gets CMD_REPAINT.
            rb_drawn = 0;
            cmd_dispatch(CMD_REPAINT, dc);
        }
        if (cur_cmd == ID_MVCUT_SIMU2D || cur_cmd == ID_MVCUT_SIMU3D) cmd_dispatch(CMD_REPAINT, dc);
    }
    // The repaint has painted over the cross-hair. If the flag stayed set, the next erase would
    // XOR a stale cross-hair into the picture instead of removing one.
    if (cfg_large_cursor && cursor_kind == 0) crosshair_drawn = 0;
}

void view_print_draw(Dc* dc) {
    if (dc) dc->setRop2(R2_COPYPEN);
    pen_style = 0;
    // Direction marks are left off paper. The renderer asks for this setting through the hook set
    // in install_view_logic, so it is changed only for the two drawing calls and then restored.
    const int saved_dir = cfg_draw_pnode_dir;
    cfg_draw_pnode_dir = 0;
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, dc);
    view_draw_cut_list(DRAW_MODE_NORMAL, dc);
    cfg_draw_pnode_dir = saved_dir;
}

void crosshair_draw(Dc* dc) {
    // Drawing is by XOR, so the same point drawn twice restores the pixels. Call crosshair_erase
    // first when one is already shown; otherwise its point is lost and it stays on the screen.
    g_crosshair_pt = POINT{cursor_dev_x, cursor_dev_y};
    draw_xor_crosshair(g_crosshair_pt, dc);
    crosshair_drawn = 1;
}

void crosshair_erase(Dc* dc) {
    if (!crosshair_drawn) return;
    draw_xor_crosshair(g_crosshair_pt, dc);
    crosshair_drawn = 0;
}

void view_push_history() { push_view(); }

int zoom_extents(int event, Dc* dc) {
    if (event != CMD_START) return 0;
    double x0, y0, x1, y1;
    // A box with almost no width or height, such as that of a single horizontal line, leaves the
    // window and the history alone. The command is still finished below.
    if (visible_extents(&x0, &y0, &x1, &y1) && x1 - x0 >= 1e-6 && y1 - y0 >= 1e-6) {
        const double w = x1 - x0, h = y1 - y0;
        push_view();
        // A tenth of the size is added on each side: extents from 0 to 200 ask for a window from
        // -20 to 220. The old window was pushed first, so zoom previous can return to it.
        set_view_window(x0 - 0.1 * w, y0 - 0.1 * h, x0 + 1.1 * w, y0 + 1.1 * h);
        view_host().invalidate();
    }
    view_command_done();
    return 0;
}

void clear_view(Dc* dc) {
    if (!dc) return;
    const QRect r = dc->clientRect();
    dc->fillSolidRect(r, rgb_color(255, 255, 255));
    dc->frameRect(r, bg_color);
}

// --- printing ------------------------------------------------------------------------------------

void view_begin_printing(int printable_w, int printable_h, int dpi_x, int dpi_y) {
    // The save must precede every change below. There is one slot only, so a second call before
    // view_end_printing would overwrite the screen mapping with the paper one.
    g_print_save = SavedMapping{{dev_org_x, dev_top_y, dev_right_x, dev_org_y},
                                {view_dev_w, view_dev_h},
                                {mm_per_px_x, mm_per_px_y},
                                {view_left, view_bottom, view_right, view_top}};
    printing = 1;
    view_dev_w = printable_w - 6;
    view_dev_h = printable_h - 6;
    // The layer that holds the work frame is printed only when the border is wanted.
    set_sys_layer_state(print_border ? LAYER_ON : LAYER_OFF);
    if (print_fit) {
        double x0, y0, x1, y1;
        if (print_border) {
            x0 = work_area.x;
            y0 = work_area.y;
            x1 = work_area.x + work_area.width;
            y1 = work_area.y + work_area.height;
        } else {
            x0 = y0 = 1e20;
            x1 = y1 = -1e20;
            ext_of_ehead(&draw_list, &x0, &y0, &x1, &y1, 1);
        }
        set_view_fit(x0, y0, x1, y1);
        center_view_on(x0, y0, x1, y1);
    } else {
        // A scale of practically zero would make the divisions below blow up, so it becomes 1.
        if (std::fabs(print_scale) < 0.00001) print_scale = 1.0;
        // An inch is 25.4 mm. At 600 dpi and scale 1 a dot covers about 0.0423 mm of the drawing;
        // at scale 2 it covers half of that, so the print comes out twice as large.
        mm_per_px_x = 25.4 / (dpi_x * print_scale);
        mm_per_px_y = 25.4 / (dpi_y * print_scale);
        view_left = 0.0;
        view_bottom = 0.0;
        view_right = view_dev_w * mm_per_px_x;
        view_top = view_dev_h * mm_per_px_y;
    }
    // Line-type patterns follow the mapping, so their scale is set once mm_per_px_x is final.
    ltype_table.SetScale(mm_per_px_x);
    dev_org_x = 3;
    dev_top_y = 3;
    dev_right_x = printable_w - 6;
    dev_org_y = printable_h - 6;
}

void view_end_printing() {
    dev_org_x = g_print_save.dev[0];
    dev_top_y = g_print_save.dev[1];
    dev_right_x = g_print_save.dev[2];
    dev_org_y = g_print_save.dev[3];
    view_dev_w = g_print_save.size[0];
    view_dev_h = g_print_save.size[1];
    mm_per_px_x = g_print_save.mm[0];
    mm_per_px_y = g_print_save.mm[1];
    view_left = g_print_save.view[0];
    view_bottom = g_print_save.view[1];
    view_right = g_print_save.view[2];
    view_top = g_print_save.view[3];
    printing = 0;
    set_sys_layer_state(LAYER_ON);
    // Needs the restored mm_per_px_x, hence after the assignments above.
    ltype_table.SetScale(mm_per_px_x);
    view_host().invalidate();
}
