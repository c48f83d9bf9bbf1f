#include "view/workarea.h"

#include "core/entity.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/view_hist.h"

double work_table_org[2];
double work_table_size[2];
COLORREF bg_color;
COLORREF hl_color;

namespace {
CutListDrawFn g_cut_list_drawer;
}  // namespace

int add_bound_pline(double x, double y, double width, double height) {
    PNODE* p = new_rect(&draw_list, DPT{x, y}, DPT{x + width, y + height});
    if (!p) {
        msg_box_beep(nullptr, "Critical error in add_bound_pline()");
        return -1;
    }
    const int sys = sys_layer_index();
    p->layer = static_cast<uint8_t>(sys >= 0 ? sys : 0);
    p->color = static_cast<uint8_t>(bg_color == color_palette[1] ? 15 : 255);
    p->ltype = 0;
    p->width = static_cast<float>(width_table.GetCurrent());
    p->flags = (p->flags & ~0x00FE0000u) | 0x00010000u;
    int n = p->segs.no;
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

void set_cut_list_drawer(CutListDrawFn fn) { g_cut_list_drawer = fn; }
bool has_cut_list_drawer() { return g_cut_list_drawer != nullptr; }
void view_draw_cut_list(uint32_t flags, Dc* dc) {
    if (g_cut_list_drawer) g_cut_list_drawer(flags, dc);
}

void reset_work_area_state() {
    work_table_org[0] = work_table_org[1] = 0.0;
    work_table_size[0] = 2400.0;
    work_table_size[1] = 1200.0;
    bg_color = rgb_color(255, 255, 255);
    hl_color = color_palette[4];
    g_cut_list_drawer = nullptr;
}

namespace {
const bool registered_ = (reset_work_area_state(), register_reset(&reset_work_area_state));
}  // namespace
