#include "text/textcmds.h"

#include <cmath>

#include "commands/cmdconv.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "text/fontcat.h"
#include "text/layout.h"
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

void reset_text_cmds() { text_line_angle = 0.0; }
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

}  // namespace

int cmd_text_htext(int event, Dc* dc) { return run_text_cmd(false, event, dc); }
int cmd_text_vtext(int event, Dc* dc) { return run_text_cmd(true, event, dc); }

void install_text_commands() {
    register_cmd_handler(ID_TEXT_HTEXT, &cmd_text_htext);
    register_cmd_handler(ID_TEXT_VTEXT, &cmd_text_vtext);
}
