#include "text/textcmds.h"

#include <cmath>

#include "commands/cmdconv.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "text/dimcmds.h"
#include "text/dtext.h"
#include "text/layout.h"
#include "text/shapecmds.h"
#include "text/textcfg.h"
#include "text/textdraw.h"
#include "text/textlines.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"

double text_line_angle = 0.0;

namespace {

constexpr int STR_BASE_POINT = 2401;
constexpr int STR_SECOND_POINT = 2402;
constexpr int STR_ENTER_ANGLE = 2410;
constexpr int STR_ZERO_VECTOR = 3005;
constexpr double kPi = 3.14159265358979323846;

// The first character of this run of a command that the font lacks; the
// operator is told once, when the command ends, instead of finding blanks.
unsigned g_missing_code = 0;

void reset_text_cmds() {
    text_line_angle = 0.0;
    g_missing_code = 0;
}
const bool registered_ = register_reset(&reset_text_cmds);

// Which of the two commands runs.
bool g_vertical = false;

int mode() { return g_vertical ? text_v_mode : text_h_mode; }
// The mode's place in its family of seven: 0 left/top, 1 centre, 2 right/
// bottom, 3 middle, 4 both by ratio, 5 one by ratio, 6 gaps spread.
int mode_index() { return mode() - (g_vertical ? ID_TEXT_VTEXT_TOP : ID_TEXT_HTEXT_LEFT); }
bool proportional() { return mode_index() >= 4; }

DPT along(double angle, double dist) { return DPT{dist * std::cos(angle), dist * std::sin(angle)}; }
void move_base(DPT d) {
    text_insert_pt.x += d.x;
    text_insert_pt.y += d.y;
}

// The line step and the column step, drawing units.
double line_step() { return (line_spacing + 1.0) * text_height; }
double column_step() { return line_spacing * text_height + text_width; }

// Lays out the codes of the current line.
void lay_line(EHEAD* out, int n) {
    if (g_vertical)
        layout_text_vertical(out, text_width, text_height, text_slant, text_rotation, char_spacing, text_line_codes, n);
    else
        layout_text_horizontal(out, text_width, text_height, text_slant, text_rotation, char_spacing,
                               eng_char_spacing, text_kerning, text_line_codes, n);
}
double line_length(EHEAD* line) { return g_vertical ? text_end_y(line) : text_end_x(line); }

// Moves the laid-out line by the local offset, turns it by text_line_angle
// and moves it to text_insert_pt.
void place(EHEAD* line, DPT offset) {
    XFORM x;
    xform_identity(&x);
    xform_translate(offset.x, offset.y, &x);
    xform_rotate(text_line_angle, &x);
    xform_translate(text_insert_pt.x, text_insert_pt.y, &x);
    xform_ehead(line, &x, 0, text_line_angle);
}

// A placed line (or block) joins the drawing: its frames when asked, drawn,
// one undo step.
void add_to_drawing(EHEAD* line, Dc* dc) {
    if (!line->first) return;
    if (!g_missing_code) g_missing_code = first_missing_glyph(line);
    if (add_boundary) add_text_frame(line, boundary_offset, nullptr);
    stamp_ehead_record(line);
    draw_ehead(line, DRAW_NORMAL_EXT, dc);
    ehead_splice(&draw_list, line);
}

// --- the alignments ----------------------------------------------------------------

void run_align(Dc* dc) {
    const int m = mode_index();
    const bool middle = m == 3;
    // The step to the next line, and half of it (the middle modes).
    const DPT step = g_vertical ? along(text_line_angle, next_vline_dir * column_step())
                                : along(text_line_angle - kPi / 2, next_hline_dir * line_step());
    const DPT half = g_vertical ? along(text_line_angle, column_step() / 2 * next_vline_dir)
                                : along(text_line_angle - kPi / 2, (line_spacing + 1.0) / 2 * text_height * next_hline_dir);
    const uint32_t first_group = group_serial;
    EHEAD block;
    ehead_init(&block);
    for (int n; (n = next_change_text_line()) >= 0;) {
        if (n > 0) {
            EHEAD line;
            ehead_init(&line);
            if (middle) shift_string_group(first_group, group_serial - 1, &block, -half.x, -half.y, dc);
            lay_line(&line, n);
            const double w = line_length(&line);
            DPT off{0, 0};
            if (middle)
                off = g_vertical ? DPT{-text_width / 2, w / 2} : DPT{-w / 2, -text_height / 2};
            else if (m == 1)
                off = g_vertical ? DPT{0, w / 2} : DPT{-w / 2, 0};
            else if (m == 2)
                off = g_vertical ? DPT{0, w} : DPT{-w, 0};
            place(&line, off);
            if (middle) {
                draw_ehead(&line, DRAW_NORMAL_EXT, dc);
                ehead_splice(&block, &line);
            } else {
                add_to_drawing(&line, dc);
            }
        }
        move_base(middle ? half : step);
    }
    if (middle) {
        if (add_boundary && block.first) add_text_frame(&block, boundary_offset, dc);
        if (block.first) {
            stamp_ehead_record(&block);
            ehead_splice(&draw_list, &block);
        }
    }
}

// --- the proportional modes -----------------------------------------------------------

void scale_inserts(EHEAD* line, double r, bool both) {
    for (ENODE* e = line->first; e; e = e->next) {
        if (e->type != ET_INSERT) continue;
        INSERT* i = static_cast<INSERT*>(e);
        if (g_vertical) {
            i->y *= r;
            i->yscale = static_cast<float>(i->yscale * r);
            if (both) i->xscale = static_cast<float>(i->xscale * r);
        } else {
            i->x *= r;
            i->xscale = static_cast<float>(i->xscale * r);
            if (both) i->yscale = static_cast<float>(i->yscale * r);
        }
        insert_check_shape(i);
    }
}

void run_proportional(double length, Dc* dc) {
    const int m = mode_index();
    const bool both = m == 4, spread = m == 6;
    const double lh = line_step(), lv = column_step();
    const double down = text_line_angle - kPi / 2;
    double r = 0.0;  // the ratio of the line placed last
    int placed = 0;
    // The step to the next line after a line of ratio r.
    auto next_line = [&] {
        if (spread || m == 5) {
            move_base(g_vertical ? along(text_line_angle, next_vline_dir * lv) : along(down, next_hline_dir * lh));
        } else if (g_vertical) {
            move_base(along(text_line_angle, next_vline_dir * lv * (next_vline_dir >= 0 ? r : 1.0)));
        } else if (next_hline_dir <= 0) {
            move_base(along(text_line_angle + kPi / 2, lh * r));
        } else {
            move_base(along(down, next_hline_dir * lh));
        }
    };
    for (int n; (n = next_change_text_line()) >= 0;) {
        if (n == 0) {
            next_line();
            continue;
        }
        EHEAD line;
        ehead_init(&line);
        lay_line(&line, n);
        const double e = line_length(&line);
        r = e > 1e-12 ? length / e : 1.0;
        if (spread) {
            if (r < 1.0) {
                scale_inserts(&line, r, false);
            } else if (n > 1) {
                // The extra length goes into the gaps between the characters.
                const double gap = (length - e) / (n - 1);
                int k = 0;
                for (ENODE* en = line.first; en; en = en->next) {
                    if (en->type != ET_INSERT) continue;
                    INSERT* i = static_cast<INSERT*>(en);
                    if (g_vertical)
                        i->y -= k * gap;
                    else
                        i->x += k * gap;
                    ++k;
                }
            }
        } else {
            scale_inserts(&line, r, both);
            // A taller line needs that much more room above it.
            if (both && placed > 0) {
                if (!g_vertical && next_hline_dir >= 0) move_base(along(down, next_hline_dir * lh * (r - 1.0)));
                if (g_vertical && next_vline_dir <= 0) move_base(along(text_line_angle, next_vline_dir * lv * (r - 1.0)));
            }
        }
        place(&line, DPT{0, 0});
        add_to_drawing(&line, dc);
        ++placed;
        next_line();
    }
}

// --- the command ------------------------------------------------------------------------

void finish(Dc* dc) {
    rubber_line_erase(dc);
    close_change_text_lines();
    end_command_nodc();
    if (g_missing_code) {
        char notice[160];
        format_missing_glyph(notice, sizeof notice, g_missing_code);
        g_missing_code = 0;
        prompt(notice);
    }
}

// Asks for the angle (alignments) or the second point (proportional).
void ask_second(Dc* dc) {
    cmd_step = TEXT_STEP_SECOND;
    if (proportional()) {
        base_pt = text_insert_pt;
        base_pt_set = 1;
        rb_anchor = text_insert_pt;
        rb_end = text_insert_pt;
        rb_drawn = 0;
        prompt_pt_default(STR_SECOND_POINT, text_insert_pt.x, text_insert_pt.y);
        input_point(CMD_START, dc);
    } else {
        set_value_label(STR_ENTER_ANGLE);
        ref_pt = text_insert_pt;
        input_has_default = 1;
        const double deg = text_line_angle * 180.0 / kPi;
        input_default = g_vertical ? deg - 90.0 : deg;
        input_angle(CMD_SELECT, dc);
    }
}

void take_base(DPT p, Dc* dc) {
    text_insert_pt = p;
    ask_second(dc);
}

// The angle or the second point is known: every line is placed.
void take_second(Dc* dc) {
    if (proportional()) {
        const DPT p = input_pt;
        const double dx = p.x - text_insert_pt.x, dy = p.y - text_insert_pt.y;
        const double length = std::hypot(dx, dy);
        if (length < 1e-6) {
            error_id(STR_ZERO_VECTOR);
            input_point(CMD_START, dc);
            return;
        }
        rubber_line_erase(dc);
        text_line_angle = std::atan2(dy, dx) + (g_vertical ? kPi / 2 : 0.0);
        run_proportional(length, dc);
    } else {
        text_line_angle = input_ang + (g_vertical ? kPi / 2 : 0.0);
        run_align(dc);
    }
    finish(dc);
}

// The input serving the current step.
int pass_to_input(int event, Dc* dc) {
    if (cmd_step == TEXT_STEP_SECOND && !proportional()) return input_angle(event, dc);
    return input_point(event, dc);
}

int run_text_cmd(bool vertical, int event, Dc* dc) {
    const int menu = vertical ? MENU_VTEXT_MODES : MENU_HTEXT_MODES;
    if (event == CMD_HELP) return popup_cmd_menu(menu);
    switch (event) {
    case CMD_START:
        g_vertical = vertical;
        g_missing_code = 0;
        reset_cmd_state(0);
        close_change_text_lines();
        set_cmd_name_menu(menu, mode(), 0);
        cmd_step = TEXT_STEP_BASE;
        prompt_pt_default(STR_BASE_POINT, text_insert_pt.x, text_insert_pt.y);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == TEXT_STEP_BASE)
            take_base(input_pt, dc);
        else
            take_second(dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ENTER:
        if (cmd_step == TEXT_STEP_BASE && wants_default_start(event)) {
            take_base(text_insert_pt, dc);
        } else if (event == WM_MBUTTONDOWN && cmd_step == TEXT_STEP_SECOND && !proportional()) {
            // The angle input took the middle click as its default already.
            finish(dc);
        } else {
            reprompt_beep();
            if (cmd_step == TEXT_STEP_BASE)
                input_point(CMD_START, dc);
            else
                ask_second(dc);
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == TEXT_STEP_SECOND && proportional()) {
            DPT p;
            cur_input_point(&p);
            rubber_line_to(p, dc);
        }
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        finish(dc);
        return 0;
    case CMD_SUSPEND:
        rubber_line_erase(dc);
        pass_to_input(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        rb_drawn = 0;
        pass_to_input(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}

// --- text on arcs -------------------------------------------------------------------

constexpr int STR_CENTRE_POINT = 2405;
constexpr int STR_CHOOSE_DIRECTION = 3107;
constexpr int STR_START_POINT = 2211;
constexpr int STR_END_POINT = 2212;
constexpr int STR_THROUGH_POINT = 2213;
constexpr int STR_ENTER_RADIUS = 2214;
constexpr int STR_NO_ARC = 2218;

// The points of the arc text command: the centre or start, the start or
// end of the arc; the rubber circle or arc on the screen; the coordinate
// display setting kept while the radius of the circle modes is picked.
struct ArcText {
    DPT first, second;
    int shape = 0;  // 0 none, 1 circle, 2 arc (drawn in exclusive-or)
    DPT cp, sp, ep;
    double rad = 0.0;
    int dir = 2;
    int polar_before = 0;
    int polar_saved = 0;
};
ArcText g_arc;

void reset_arc_text() {
    g_arc = ArcText{};
}
const bool arc_registered_ = register_reset(&reset_arc_text);

void arc_shape_xor(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    if (g_arc.shape == 1)
        draw_circle(g_arc.cp, g_arc.rad, dc);
    else
        draw_arc(g_arc.sp, g_arc.ep, g_arc.cp, g_arc.dir == 2 ? 1 : 0, dc);
}

void arc_shape_erase(Dc* dc) {
    if (g_arc.shape == 0) return;
    if (dc && !dc->isNull()) arc_shape_xor(dc);
    g_arc.shape = 0;
}

void arc_circle_draw(DPT c, double r, Dc* dc) {
    if (!dc || dc->isNull()) return;
    g_arc.cp = c;
    g_arc.rad = r;
    g_arc.shape = 1;
    arc_shape_xor(dc);
}

void arc_arc_draw(int dir, DPT s, DPT e, DPT c, Dc* dc) {
    if (!dc || dc->isNull()) return;
    g_arc.dir = dir;
    g_arc.sp = s;
    g_arc.ep = e;
    g_arc.cp = c;
    g_arc.shape = 2;
    arc_shape_xor(dc);
}

// The readout shows distance and angle from the centre while the start
// point of the circle modes is picked.
void arc_force_polar() {
    if (!g_arc.polar_saved) {
        g_arc.polar_before = polar_readout;
        g_arc.polar_saved = 1;
    }
    polar_readout = 1;
}
void arc_restore_polar() {
    if (!g_arc.polar_saved) return;
    polar_readout = g_arc.polar_before;
    g_arc.polar_saved = 0;
}

bool atext_circle_mode() { return text_a_mode == ID_TEXT_ATEXT_CENTER || text_a_mode == ID_TEXT_ATEXT_LEFT; }
bool atext_radius_mode() { return text_a_mode == ID_TEXT_ATEXT_SER_CW || text_a_mode == ID_TEXT_ATEXT_SER_CCW; }

// Where a laid-out character stands along its line and how wide it is: an
// English character by its ink, a Chinese one by its cell.
void char_span(const INSERT* i, double* v, double* w) {
    if (i->code >= 0x100) {
        *v = i->x;
        *w = std::fabs(i->xscale);
        return;
    }
    INSERT copy = *i;
    copy.prev = copy.next = nullptr;
    copy.slant = 0.0f;
    copy.angle = 0.0f;
    if (measure_entity(&copy) && copy.box[2] >= copy.box[0]) {
        *v = copy.box[0];
        *w = copy.box[2] - copy.box[0];
    } else {
        *v = i->x;
        *w = std::fabs(i->xscale);
    }
}

// Puts every character of a laid-out line into its slot on the circle of
// radius r about o, counted from angle a: clockwise (dir 2) with the tops
// away from the centre, counter-clockwise (dir 3) with the tops towards it.
void slot_on_circle(EHEAD* line, int dir, DPT o, double r, double a) {
    for (ENODE* e = line->first; e; e = e->next) {
        if (e->type != ET_INSERT) continue;
        INSERT* i = static_cast<INSERT*>(e);
        double v, w;
        char_span(i, &v, &w);
        const double at = dir == 2 ? a - v / r : a + v / r;
        const double mid = dir == 2 ? a - (v + w / 2) / r - kPi / 2 : a + (v + w / 2) / r + kPi / 2;
        i->x = o.x + r * std::cos(at);
        i->y = o.y + r * std::sin(at);
        i->angle = static_cast<float>(i->angle + mid);
        insert_norm_angle(i);
    }
}

void lay_horizontal(EHEAD* out, int n, int kerning) {
    layout_text_horizontal(out, text_width, text_height, text_slant, text_rotation, char_spacing, eng_char_spacing,
                           kerning, text_line_codes, n);
}

// One line bent round the circle about o through s, centred on s or
// beginning there.
void bend_line_on_circle(bool centred, int dir, DPT o, DPT s, int n, Dc* dc) {
    if (n <= 0) return;
    EHEAD line;
    ehead_init(&line);
    lay_horizontal(&line, n, text_kerning);
    const double r = std::hypot(s.x - o.x, s.y - o.y);
    const double bend = dir == 2 ? r : r + text_height;
    if (std::fabs(bend) < 1e-4) {
        for (ENODE* e = line.first; e; e = e->next)
            if (e->type == ET_INSERT) static_cast<INSERT*>(e)->x = s.x, static_cast<INSERT*>(e)->y = s.y;
    } else {
        if (dir == 3)
            for (ENODE* e = line.first; e; e = e->next)
                if (e->type == ET_INSERT) static_cast<INSERT*>(e)->x *= (bend + text_height) / bend;
        const double a0 = std::atan2(s.y - o.y, s.x - o.x), len = text_end_x(&line);
        const double a = !centred ? a0 : dir == 2 ? a0 + len / (2 * bend) : a0 - len / (2 * bend);
        slot_on_circle(&line, dir, o, bend, a);
    }
    add_to_drawing(&line, dc);
}

// One line fitted between the ends of the arc of radius r about o from s to
// e: its slack spread between the characters, or the line compressed.
void fit_line_on_arc(int dir, DPT s, DPT e, DPT o, double r, int n, Dc* dc) {
    if (n <= 0 || r < 1e-9) return;
    EHEAD line;
    ehead_init(&line);
    lay_horizontal(&line, n, dir == 2 ? text_kerning : 0);
    const double len = text_end_x(&line);
    const double arc = std::fabs(arc_sweep(dir, s, e, o)) * r;
    if (arc >= len) {
        const double m = n > 1 ? (arc - len) / (n - 1) : 0.0;
        int k = 0;
        for (ENODE* en = line.first; en; en = en->next)
            if (en->type == ET_INSERT) static_cast<INSERT*>(en)->x += k++ * m;
    } else if (len > 1e-12) {
        const double f = arc / len;
        for (ENODE* en = line.first; en; en = en->next) {
            if (en->type != ET_INSERT) continue;
            INSERT* i = static_cast<INSERT*>(en);
            i->x *= f;
            i->xscale = static_cast<float>(i->xscale * f);
            insert_check_shape(i);
        }
    }
    // Counter-clockwise arcs take the slots as the circle modes do, so the
    // string reads forward there too.
    slot_on_circle(&line, dir, o, r, std::atan2(s.y - o.y, s.x - o.x));
    add_to_drawing(&line, dc);
}

DPT unit_from(DPT o, DPT p) {
    const double d = std::hypot(p.x - o.x, p.y - o.y);
    return d > 0 ? DPT{(p.x - o.x) / d, (p.y - o.y) / d} : DPT{1, 0};
}

// Lines fitted on concentric arcs, each the line step further out (in when
// the next line goes the other way).
void run_fitted(int dir, DPT s, DPT e, DPT o, Dc* dc) {
    const DPT u1 = unit_from(o, s), u2 = unit_from(o, e);
    double r = std::hypot(s.x - o.x, s.y - o.y);
    for (int n; (n = next_change_text_line()) >= 0;) {
        fit_line_on_arc(dir, s, e, o, r, n, dc);
        r += next_vline_dir * line_step();
        s = DPT{o.x + r * u1.x, o.y + r * u1.y};
        e = DPT{o.x + r * u2.x, o.y + r * u2.y};
    }
}

void atext_ask_third(Dc* dc) {
    if (atext_radius_mode()) {
        set_value_label(STR_ENTER_RADIUS);
        ref_pt = g_arc.second;
        input_has_default = 0;
        input_distance(CMD_SELECT, dc);
    } else {
        // The click that chooses the direction leaves a mark whatever the
        // marker setting.
        if (atext_circle_mode()) cmd_blip = 2;
        prompt(atext_circle_mode() ? STR_CHOOSE_DIRECTION : STR_THROUGH_POINT);
        input_point(CMD_START, dc);
    }
}

void atext_take_point(Dc* dc) {
    const DPT p = input_pt;
    if (cmd_step == 0) {
        g_arc.first = p;
        base_pt = p;
        base_pt_set = 1;
        rb_anchor = p;
        rb_end = p;
        rb_drawn = 0;
        cmd_step = 1;
        if (atext_circle_mode()) arc_force_polar();
        prompt(atext_circle_mode() ? STR_BASE_POINT : STR_END_POINT);
        input_point(CMD_START, dc);
        return;
    }
    if (cmd_step == 1) {
        const bool same = atext_circle_mode()
                              ? std::hypot(p.x - g_arc.first.x, p.y - g_arc.first.y) < 1e-4
                              : std::fabs(p.x - g_arc.first.x) < 1e-5 && std::fabs(p.y - g_arc.first.y) < 1e-5;
        if (same) {
            error_id(STR_ZERO_VECTOR);
            input_point(CMD_START, dc);
            return;
        }
        rubber_line_erase(dc);
        arc_shape_erase(dc);
        arc_restore_polar();
        g_arc.second = p;
        cmd_step = 2;
        atext_ask_third(dc);
        return;
    }
    arc_shape_erase(dc);
    if (atext_circle_mode()) {
        // The direction: the click projected onto the circle, seen from the start.
        const DPT o = g_arc.first, s = g_arc.second;
        DPT q;
        if (!pt_toward(p, o, std::hypot(s.x - o.x, s.y - o.y), &q)) q = p;
        const int dir = cross_sign(DPT{s.x - o.x, s.y - o.y}, DPT{q.x - o.x, q.y - o.y}) >= 0 ? 3 : 2;
        DPT start = s;
        for (int n; (n = next_change_text_line()) >= 0;) {
            bend_line_on_circle(text_a_mode == ID_TEXT_ATEXT_CENTER, dir, o, start, n, dc);
            // The next line on the circle one line step smaller.
            const DPT u = unit_from(o, start);
            start = DPT{start.x - u.x * line_step(), start.y - u.y * line_step()};
        }
    } else {
        DPT o;
        const int dir = arc_by_3pts(g_arc.first, p, g_arc.second, &o);
        if (dir == 0) {
            error_id(STR_NO_ARC);
            input_point(CMD_START, dc);
            return;
        }
        run_fitted(dir, g_arc.first, g_arc.second, o, dc);
    }
    finish(dc);
}

void atext_take_radius(Dc* dc) {
    arc_shape_erase(dc);
    const int dir = text_a_mode == ID_TEXT_ATEXT_SER_CW ? 2 : 3;
    DPT o;
    if (std::fabs(input_dist) < 1e-9 || arc_center_from_radius(dir, g_arc.first, g_arc.second, input_dist, &o) == 0) {
        error_id(STR_NO_ARC);
        atext_ask_third(dc);
        return;
    }
    run_fitted(dir, g_arc.first, g_arc.second, o, dc);
    finish(dc);
}

// The rubber shape under the cursor: the circle through it about the centre
// (circle modes, start point); the arc from the start towards the cursor's
// projection onto that circle (circle modes, direction); the arc from the
// start through the cursor to the end (three points); the arc of the radius
// from the end to the cursor (radius modes).
void atext_rubber(DPT p, Dc* dc) {
    arc_shape_erase(dc);
    const DPT a = g_arc.first, b = g_arc.second;
    if (cmd_step == 1) {
        rubber_line_to(p, dc);
        const double r = std::hypot(p.x - a.x, p.y - a.y);
        if (atext_circle_mode() && r > 1e-5) arc_circle_draw(a, r, dc);
        return;
    }
    if (cmd_step != 2) return;
    if (atext_circle_mode()) {
        DPT q;
        if (!pt_toward(p, a, std::hypot(b.x - a.x, b.y - a.y), &q)) return;
        const int dir = cross_sign(DPT{b.x - a.x, b.y - a.y}, DPT{q.x - a.x, q.y - a.y}) >= 0 ? 3 : 2;
        arc_arc_draw(dir, b, q, a, dc);
    } else if (atext_radius_mode()) {
        const int dir = text_a_mode == ID_TEXT_ATEXT_SER_CW ? 2 : 3;
        const double r = std::hypot(p.x - b.x, p.y - b.y);
        DPT o;
        if (r > 1e-9 && arc_center_from_radius(dir, a, b, r, &o) != 0) arc_arc_draw(dir, a, b, o, dc);
    } else {
        DPT o;
        const int dir = arc_by_3pts(a, p, b, &o);
        if (dir != 0) arc_arc_draw(dir, a, b, o, dc);
    }
}

int atext_pass_to_input(int event, Dc* dc) {
    if (cmd_step == 2 && atext_radius_mode()) return input_distance(event, dc);
    return input_point(event, dc);
}

}  // namespace

int cmd_text_htext(int event, Dc* dc) { return run_text_cmd(false, event, dc); }
int cmd_text_vtext(int event, Dc* dc) { return run_text_cmd(true, event, dc); }

int cmd_text_atext(int event, Dc* dc) {
    if (event == CMD_HELP) return popup_cmd_menu(MENU_ATEXT_MODES);
    switch (event) {
    case CMD_START:
        g_missing_code = 0;
        reset_cmd_state(0);
        close_change_text_lines();
        set_cmd_name_menu(MENU_ATEXT_MODES, text_a_mode, 0);
        cmd_step = 0;
        prompt(atext_circle_mode() ? STR_CENTRE_POINT : STR_START_POINT);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == 2 && atext_radius_mode())
            atext_take_radius(dc);
        else
            atext_take_point(dc);
        return 0;
    case CMD_ENTER:
        reprompt_beep();
        if (cmd_step == 2)
            atext_ask_third(dc);
        else
            input_point(CMD_START, dc);
        return 0;
    case CMD_MOVE: {
        DPT p;
        cur_input_point(&p);
        atext_rubber(p, dc);
        return 0;
    }
    case WM_MBUTTONDOWN:
    case CMD_ESC:
    case CMD_CANCEL:
        arc_shape_erase(dc);
        arc_restore_polar();
        finish(dc);
        return 0;
    case CMD_SUSPEND:
        rubber_line_erase(dc);
        arc_shape_erase(dc);
        atext_pass_to_input(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        rb_drawn = 0;
        g_arc.shape = 0;
        atext_pass_to_input(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}

void install_text_commands() {
    register_cmd_handler(ID_TEXT_HTEXT, &cmd_text_htext);
    register_cmd_handler(ID_TEXT_VTEXT, &cmd_text_vtext);
    register_cmd_handler(ID_TEXT_ATEXT, &cmd_text_atext);
    register_cmd_handler(ID_TEXT_DTEXT, &cmd_text_dtext);
    install_shape_commands();
    install_dimension_commands();
}
