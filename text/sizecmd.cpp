#include "text/sizecmd.h"

#include <cmath>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "text/shapecmds.h"
#include "text/textcfg.h"
#include "text/textstring.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/rubberband.h"

namespace {

constexpr double kOneDegree = 0.0174532925199433;
constexpr int STR_SIZE_POINT = 3101;

bool is_selected(const ENODE* e) { return (e->flags & EF_SEL_MASK) == EF_SELECTED; }

// The scale with the sign of the old one (+ when it was above 0).
float signed_like(float old, double v) { return static_cast<float>(old > 0.0f ? v : -v); }

// A ratio of a scale over a box side; 0 when the side is empty or the
// quotient is no finite positive number.
double ratio(double scale, double side) {
    if (!(side > 1e-12)) return 0.0;
    const double r = std::fabs(scale) / side;
    return std::isfinite(r) && r > 0.0 ? r : 0.0;
}

// Moves the base point of ch by the cell offset (dx, dy): straight when the
// character is neither slanted nor turned, else through its placement at
// the base point with unit scales.
void move_in_cell(INSERT* ch, double dx, double dy) {
    if (std::fabs(ch->slant) < kOneDegree && std::fabs(ch->angle) < kOneDegree) {
        ch->x += dx;
        ch->y += dy;
        return;
    }
    XFORM m;
    make_place_xform(ch->x, ch->y, 1.0, 1.0, ch->slant, ch->angle, &m, nullptr);
    DPT p;
    xform_apply(dx, dy, &m, &p);
    ch->x = p.x;
    ch->y = p.y;
}

// Sub-mode 33023 on one character: its glyph box takes the size a x b
// (scaled by the ratio nearer 1), and the centre of its cell stays.
bool resize_about_centre(INSERT* ch, double a, double b) {
    double rx = 0, ry = 0;
    if (glyph_ratios(ch, &rx, &ry) == 0) return false;  // a blank glyph keeps its size
    double r;
    if (rx > 0 && ry > 0)
        r = std::fabs(rx - 1) < std::fabs(ry - 1) ? rx : ry;
    else
        r = rx > 0 ? rx : ry;
    move_in_cell(ch, ch->xscale / 2.0, ch->yscale / 2.0);
    ch->xscale = signed_like(ch->xscale, r * a);
    ch->yscale = signed_like(ch->yscale, r * b);
    // The stored (float) scales, so that the centre comes back exactly.
    move_in_cell(ch, -ch->xscale / 2.0, -ch->yscale / 2.0);
    return true;
}

// --- the command ---------------------------------------------------------------------

enum SizeStep { SIZE_SELECT = 0, SIZE_POINT = 1 };

DPT g_ref{};  // the reference point of the rubber rectangle

void show_title() { set_cmd_name_menu(MENU_SIZE_MODES, size_mode, 0); }

// Enter on the selection: the reference character, then the point.
void ask_point(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    double x = 0, y = 0, x0, y0, x1, y1;
    nearest_char_to_view_centre(&draw_list, &x, &y, &x0, &y0, &x1, &y1);
    g_ref = DPT{x, y};
    base_pt = g_ref;
    base_pt_set = 1;
    rb_anchor = g_ref;
    rb_end = g_ref;
    rb_drawn = 0;
    ortho_suspended = 1;
    prompt(STR_SIZE_POINT);
    cmd_step = SIZE_POINT;
    input_point(CMD_START, dc);
}

// The point once more: an accepted point ends relative input from the
// reference point, which the next one needs again.
void ask_point_again(Dc* dc) {
    base_pt = g_ref;
    base_pt_set = 1;
    input_point(CMD_START, dc);
}

void follow(Dc* dc) {
    DPT p;
    cur_input_point(&p);
    rubber_rect_erase(dc);
    rb_end = p;
    rubber_rect_draw(dc);
}

void take_point(Dc* dc) {
    rubber_rect_erase(dc);
    const double w = std::fabs(input_pt.x - g_ref.x), h = std::fabs(input_pt.y - g_ref.y);
    if (!(w >= 1e-6 && h >= 1e-6)) {
        reprompt_beep();
        ask_point_again(dc);
        return;
    }
    undo_save_selected_step(&draw_list);
    Dc* d = dc_unless_filled(dc);
    draw_selected(&draw_list, bg_erase_mode(), d);
    resize_selected(&draw_list, w, h);
    sel_set_fill(&draw_list, 0);
    unselect_draw(&draw_list, DRAW_MODE_NORMAL | DRAWF_MEASURE, d);
    ortho_suspended = 0;
    cmd_dispatch(CMD_START, dc);
}

}  // namespace

int glyph_ratios(const INSERT* ch, double* rx, double* ry) {
    double x = 0, y = 0;
    if (ch) {
        const float* box = ch->box;
        INSERT upright;
        if (std::fabs(ch->slant) >= kOneDegree || std::fabs(ch->angle) >= kOneDegree) {
            upright = *ch;
            upright.prev = upright.next = nullptr;
            upright.slant = 0.0f;
            upright.angle = 0.0f;
            measure_entity(&upright);
            box = upright.box;
        }
        x = ratio(ch->xscale, static_cast<double>(box[2]) - box[0]);
        y = ratio(ch->yscale, static_cast<double>(box[3]) - box[1]);
    }
    if (rx) *rx = x;
    if (ry) *ry = y;
    return (x > 0 ? 1 : 0) + (y > 0 ? 1 : 0);
}

double common_size_factor(EHEAD* list) {
    double best = 1e10, factor = 1.0;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if (!is_selected(e) || e->type != ET_INSERT) continue;
        double rx = 0, ry = 0;
        glyph_ratios(as_insert(e), &rx, &ry);
        if (ry > 0 && std::fabs(ry - 1) < best) {
            factor = ry;
            best = std::fabs(ry - 1);
        }
        if (rx > 0 && std::fabs(rx - 1) < best) {
            factor = rx;
            best = std::fabs(rx - 1);
        }
    }
    return factor;
}

int resize_selected(EHEAD* list, double a, double b) {
    if (!list) return 0;
    const bool distorted = std::fabs(std::fabs(a) - std::fabs(b)) > 0.0001;
    if (size_mode == ID_SHAPE_SIZE_MAXIMUM) {
        const double f = common_size_factor(list);
        a *= f;
        b *= f;
    }
    const bool scale_english = std::fabs(eng_scale - 1.0) > 1e-6;
    int n = 0;
    for (ENODE* e = list->first; e; e = e->next) {
        if (!is_selected(e)) continue;
        ++n;
        if (e->type != ET_INSERT) continue;
        INSERT* ch = as_insert(e);
        if (size_mode == ID_SHAPE_SIZE_SEPARATE) {
            if (!resize_about_centre(ch, a, b)) continue;
        } else {
            const double k = size_mode == ID_SHAPE_SIZE_DEFINE && ch->code <= 255 && scale_english ? eng_scale : 1.0;
            ch->xscale = signed_like(ch->xscale, a * k);
            ch->yscale = signed_like(ch->yscale, b * k);
        }
        if (distorted) ch->flags |= EF_DISTORTED;
        measure_entity(ch);
    }
    return n;
}

int nearest_char_to_view_centre(EHEAD* list, double* x, double* y, double* x0, double* y0, double* x1,
                                double* y1) {
    const double cx = (view_left + view_right) / 2.0, cy = (view_bottom + view_top) / 2.0;
    const INSERT* best = nullptr;
    double best_d = 0;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if (!is_selected(e) || e->type != ET_INSERT) continue;
        const INSERT* i = as_insert(e);
        const double dx = (static_cast<double>(i->box[0]) + i->box[2]) / 2.0 - cx;
        const double dy = (static_cast<double>(i->box[1]) + i->box[3]) / 2.0 - cy;
        const double d = dx * dx + dy * dy;
        if (!best || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    if (!best) return -1;
    if (x) *x = best->x;
    if (y) *y = best->y;
    if (x0) *x0 = best->x;
    if (y0) *y0 = best->y;
    if (x1) *x1 = best->x + std::fabs(best->xscale);
    if (y1) *y1 = best->y + std::fabs(best->yscale);
    return 0;
}

int cmd_shape_size(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        const int kept = text_select_prologue(dc);
        show_title();
        if (kept <= 0) select_input(CMD_START, dc);  // the prompt under the sub-mode's title
        if (kept > 0) {
            selection_to_picks(&draw_list);
            pick_chars_size(&draw_list, dc);
            ask_point(dc);
        }
        return 0;
    }
    case ID_SHAPE_SIZE:
        // Another sub-mode was chosen while the command runs: it applies
        // from now on; the prompt shows its title.
        show_title();
        if (cmd_step == SIZE_SELECT)
            select_input(CMD_START, dc);
        else
            prompt(STR_SIZE_POINT);
        return 0;
    case CMD_HELP:
        if (cmd_step != SIZE_SELECT) return 0;
        return popup_cmd_menu(MENU_SIZE_MODES);
    case WM_LBUTTONDOWN:
        if (cmd_step == SIZE_SELECT)
            pick_chars_size(&draw_list, dc);
        else
            take_point(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == SIZE_POINT) follow(dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == SIZE_SELECT) {
            ask_point(dc);
        } else {
            reprompt_beep();
            ask_point_again(dc);
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        if (cmd_step == SIZE_POINT) rubber_rect_erase(dc);
        ortho_suspended = 0;
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == SIZE_SELECT) {
            select_input(event, dc);
        } else {
            rubber_rect_erase(dc);
            ortho_suspended = 0;
            input_point(event, dc);
        }
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        if (cmd_step == SIZE_SELECT) {
            select_input(event, dc);
        } else {
            rb_drawn = 0;  // the view was drawn afresh
            ortho_suspended = 1;
            input_point(event, dc);
        }
        return 0;
    default:
        return 0;
    }
}
