/*
 * Draws ellipses one after another, from two rectangle corners or from a long axis followed by a
 * short half-axis or a rotation angle. cmd_draw_ellipse hands points to on_point, typed options to
 * on_enter and cursor moves to preview; these gather centre, half-axes and angle in g while
 * cmd_step tells which question is open. make_ellipse turns the finished values into an entity and
 * starts the command again. The preview and rubber lines are exclusive-or images, so erase_all has
 * to run before cmd_step or the stored preview points change.
 */
#include "commands/ellipse.h"

#include <cmath>
#include <cstdlib>

#include "commands/cmdconv.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/ellipse.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/rubberband.h"
#include "view/typed.h"

namespace {

constexpr int STR_START = 2251;
constexpr int STR_CORNER_SECOND = 2252;
constexpr int STR_AXIS_FIRST = 2253;
constexpr int STR_AXIS_SECOND = 2254;
constexpr int STR_AXIS_END = 2255;
constexpr int STR_SHORT_OR_ROTATION = 2256;
constexpr int STR_CENTRE = 2257;
constexpr int STR_ZERO_VECTOR = 2258;
constexpr int STR_BAD_ANGLE = 2259;
constexpr int STR_ENTER_ANGLE = 2260;

constexpr double kPi = 3.14159265358979323846;
constexpr double MIN_AXIS = 1e-5;
// Half-axes closer than this make a circle: 5 and 5.0000005 differ by 5e-7, so a circle of radius
// 5 is stored.
constexpr double EQUAL_AXES = 1e-6;
// The preview: the unit circle in chords of 15 degrees, mapped onto the
// ellipse.
constexpr int PREVIEW_CHORDS = 24;

// Values gathered over the steps. The points last drawn are kept as well, because the preview is
// removed by drawing the same chords again after the cursor has moved on.
struct EllipseState {
    DPT first{};   // the first point given (ref_pt)
    DPT centre{};
    double a = 0.0, b = 0.0, angle = 0.0;
    // The preview on the screen.
    int shown = 0;
    DPT pts[PREVIEW_CHORDS + 1]{};
};
EllipseState g;

void reset_ellipse_cmd() { g = EllipseState{}; }
// The initializer runs the registration at program start; the bool itself carries no information.
const bool registered_ = register_reset(&reset_ellipse_cmd);

void draw_preview(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_points(PREVIEW_CHORDS + 1, g.pts, dc);
}

// Drawing an image that is not on the screen would make it appear, so shown is checked first and
// cleared afterwards.
void preview_erase(Dc* dc) {
    if (!g.shown) return;
    draw_preview(dc);
    g.shown = 0;
}

// Overwrites g.pts, so an earlier preview must be erased before this is called. Without a usable
// device context the points and shown stay as they were.
void preview_show(DPT c, double a, double b, double angle, Dc* dc) {
    if (!dc || dc->isNull()) return;
    XFORM x;
    build_xform(c.x, c.y, a, b, angle, &x);
    for (int i = 0; i <= PREVIEW_CHORDS; ++i) {
        // The modulo brings the last index back to angle 0, so point 24 equals point 0 exactly and
        // the outline closes. Index 6 gives a quarter turn, the end of the b half-axis.
        const double t = 2 * kPi * (i % PREVIEW_CHORDS) / PREVIEW_CHORDS;
        xform_apply(std::cos(t), std::sin(t), &x, &g.pts[i]);
    }
    draw_preview(dc);
    g.shown = 1;
}

// The preview and the rubber band; the angle input keeps its own rubber line.
void erase_all(Dc* dc) {
    preview_erase(dc);
    if (cmd_step == ELLIPSE_STEP_ROTATION) return;
    if (cmd_step == ELLIPSE_STEP_CORNER)
        rubber_rect_erase(dc);
    else
        rubber_line_erase(dc);
}

// Repeats the current question after points that lie too close together. cmd_step is left alone,
// and the base point goes back to the one this step measures from.
void zero_vector(Dc* dc) {
    error_id(STR_ZERO_VECTOR);
    set_prompt(prompt_text);
    base_pt = cmd_step == ELLIPSE_STEP_SHORT ? g.centre : g.first;
    base_pt_set = 1;
    input_point(CMD_START, dc);
}

// The ellipse of the state, or a circle for equal half-axes; then the next.
void make_ellipse(Dc* dc) {
    erase_all(dc);
    ortho_suspended = 0;
    const double a = g.a, b = g.b, angle = g.angle;
    // When ellipse_to_arc_pnode returns null nothing is added, and the command still starts again.
    if (std::fabs(a - b) >= EQUAL_AXES) {
        if (PNODE* p = ellipse_to_arc_pnode(&draw_list, g.centre.x, g.centre.y, a, b, angle, dc))
            cmd_add_entity(p, dc, DRAW_NORMAL_EXT);
    } else {
        cmd_add_entity(new_circle_xy(&draw_list, g.centre.x, g.centre.y, a), dc, DRAW_NORMAL_EXT);
    }
    cmd_dispatch(CMD_START, dc);
}

// The long axis is known: ask for the short half-axis.
void ask_short(Dc* dc) {
    // Must come before cmd_step changes, since the step selects which rubber image is removed.
    erase_all(dc);
    prompt(STR_SHORT_OR_ROTATION);
    base_pt = g.centre;
    rb_anchor = g.centre;
    rb_drawn = 0;
    base_pt_set = 1;
    cmd_step = ELLIPSE_STEP_SHORT;
    input_point(CMD_START, dc);
}

void start_rotation(Dc* dc) {
    erase_all(dc);
    ref_pt = g.centre;
    input_has_default = 0;
    set_value_label(STR_ENTER_ANGLE);
    cmd_step = ELLIPSE_STEP_ROTATION;
    input_angle(CMD_SELECT, dc);
}

void take_first(DPT p, int prompt_id, int step, Dc* dc) {
    g.first = p;
    ref_pt = p;
    if (step == ELLIPSE_STEP_AXIS_END) g.centre = p;
    // Ortho would hold the second corner level with or straight above the first, giving a
    // rectangle without height or width. make_ellipse lifts the suspension.
    if (step == ELLIPSE_STEP_CORNER) ortho_suspended = 1;
    prompt(prompt_id);
    cmd_step = step;
    base_pt = p;
    rb_anchor = p;
    rb_end = p;
    rb_drawn = 0;
    base_pt_set = 1;
    g.shown = 0;
    input_point(CMD_START, dc);
}

void on_point(Dc* dc) {
    if (hit_is_pending(snap_hit)) {
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    const DPT p = input_pt;
    switch (cmd_step) {
    case ELLIPSE_STEP_START:
        take_first(p, STR_CORNER_SECOND, ELLIPSE_STEP_CORNER, dc);
        return;
    case ELLIPSE_STEP_AXIS_FIRST:
        take_first(p, STR_AXIS_SECOND, ELLIPSE_STEP_AXIS_SECOND, dc);
        return;
    case ELLIPSE_STEP_CENTRE:
        take_first(p, STR_AXIS_END, ELLIPSE_STEP_AXIS_END, dc);
        return;
    case ELLIPSE_STEP_AXIS_SECOND:
        if (pt_dist(g.first, p) < MIN_AXIS) return zero_vector(dc);
        g.centre = DPT{(g.first.x + p.x) / 2, (g.first.y + p.y) / 2};
        // The angle points from the centre to the first end. Ends (0,0) and (10,0) give centre
        // (5,0), a = 5 and an angle of pi; a half turn leaves an ellipse unchanged.
        g.angle = std::atan2(g.first.y - g.centre.y, g.first.x - g.centre.x);
        g.a = pt_dist(g.centre, p);
        ask_short(dc);
        return;
    case ELLIPSE_STEP_AXIS_END:
        if (pt_dist(g.centre, p) < MIN_AXIS) return zero_vector(dc);
        g.angle = std::atan2(p.y - g.centre.y, p.x - g.centre.x);
        g.a = pt_dist(g.centre, p);
        ask_short(dc);
        return;
    case ELLIPSE_STEP_CORNER:
        // Both sides need a length. Corners (0,0) and (6,8) give centre (3,4), a = 3 and b = 4, so
        // here b may be the longer half-axis.
        if (std::fabs(p.x - g.first.x) < MIN_AXIS || std::fabs(p.y - g.first.y) < MIN_AXIS) return zero_vector(dc);
        g.centre = DPT{(g.first.x + p.x) / 2, (g.first.y + p.y) / 2};
        g.angle = 0;
        g.a = std::fabs(p.x - g.first.x) / 2;
        g.b = std::fabs(p.y - g.first.y) / 2;
        make_ellipse(dc);
        return;
    case ELLIPSE_STEP_SHORT:
        // Just the distance from the centre counts, not the direction, so the point need not lie
        // square to the long axis.
        g.b = pt_dist(g.centre, p);
        if (g.b < MIN_AXIS) return zero_vector(dc);
        make_ellipse(dc);
        return;
    case ELLIPSE_STEP_ROTATION: {
        // The circle of radius a, turned by the angle, appears shortened by its cosine: a = 10 at
        // 60 degrees gives b = 5. Near 90 degrees b would vanish, so the angle is refused and
        // asked for again.
        const double c = std::fabs(std::cos(input_ang));
        if (c <= 1e-6) {
            error_id(STR_BAD_ANGLE);
            start_rotation(dc);
            return;
        }
        g.b = g.a * c;
        make_ellipse(dc);
        return;
    }
    default:
        return;
    }
}

void on_enter(Dc* dc) {
    const int k = peek_upper(typed_text);
    if (cmd_step == ELLIPSE_STEP_START && (k == 'E' || k == 'C')) {
        prompt(k == 'E' ? STR_AXIS_FIRST : STR_CENTRE);
        cmd_step = k == 'E' ? ELLIPSE_STEP_AXIS_FIRST : ELLIPSE_STEP_CENTRE;
        input_point(CMD_START, dc);
        return;
    }
    if (cmd_step == ELLIPSE_STEP_SHORT) {
        if (k == 'R') {
            start_rotation(dc);
            return;
        }
        char* end = nullptr;
        const double v = std::strtod(typed_text, &end);
        // strtod also accepts "inf" and "nan", which the finite test rejects; the lower limit
        // rejects zero and negative lengths.
        if (typed_value(typed_text, nullptr) != -2 && end && end != typed_text && std::isfinite(v) && v > 1e-6) {
            g.b = v;
            make_ellipse(dc);
            return;
        }
    }
    // Any other text, and an empty Enter, leaves the step as it is and asks again.
    reprompt_beep();
    if (cmd_step == ELLIPSE_STEP_ROTATION)
        start_rotation(dc);
    else
        input_point(CMD_START, dc);
}

void preview(Dc* dc) {
    erase_all(dc);
    DPT p;
    cur_input_point(&p);
    DPT c = g.centre;
    double a = g.a, b = g.b, angle = g.angle;
    switch (cmd_step) {
    case ELLIPSE_STEP_AXIS_SECOND:
        c = DPT{(g.first.x + p.x) / 2, (g.first.y + p.y) / 2};
        // Until the short half-axis is known a circle stands in for the ellipse: here the axis is
        // its diameter, in the next case the cursor distance is its radius.
        a = b = pt_dist(g.first, p) / 2;
        angle = 0;
        break;
    case ELLIPSE_STEP_AXIS_END:
        a = b = pt_dist(c, p);
        angle = 0;
        break;
    case ELLIPSE_STEP_SHORT:
        b = pt_dist(c, p);
        // With the cursor on the centre the full circle is shown instead of an ellipse without
        // width.
        if (b < 1e-6) b = a;
        break;
    case ELLIPSE_STEP_ROTATION:
        // Follows the rule of on_point, the angle being the direction from the centre to the
        // cursor.
        b = pt_dist(c, p) < MIN_AXIS ? a : a * std::fabs(std::cos(std::atan2(p.y - c.y, p.x - c.x)));
        break;
    case ELLIPSE_STEP_CORNER:
        c = DPT{(g.first.x + p.x) / 2, (g.first.y + p.y) / 2};
        a = std::fabs(p.x - c.x);
        b = std::fabs(p.y - c.y);
        angle = 0;
        rb_end = p;
        rubber_rect_draw(dc);
        if (a > 1e-6 && b > 1e-6) preview_show(c, a, b, angle, dc);
        return;
    default:
        return;
    }
    if (cmd_step != ELLIPSE_STEP_ROTATION) {  // the angle input draws its own rubber line
        rb_end = p;
        rubber_line_draw(dc);
    }
    if (a > 1e-6 && b > 1e-6) preview_show(c, a, b, angle, dc);
}

}  // namespace

int cmd_draw_ellipse(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        set_cmd_name();
        g.shown = 0;
        prompt(STR_START);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        on_point(dc);
        return 0;
    case CMD_ENTER:
        on_enter(dc);
        return 0;
    case CMD_MOVE:
        preview(dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ESC:
    case CMD_CANCEL:
        // Needs the step still in force, so it precedes the end of the command.
        erase_all(dc);
        end_command_nodc();
        return 0;
    case CMD_SUSPEND:
        erase_all(dc);
        // Ortho is given back while another command runs; CMD_REPAINT suspends it again.
        if (cmd_step == ELLIPSE_STEP_CORNER) ortho_suspended = 0;
        base_pt_set = 0;
        if (cmd_step == ELLIPSE_STEP_ROTATION)
            input_angle(CMD_SUSPEND, dc);
        else
            input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        // The images are taken as gone from the repainted view, so the flags are cleared without
        // drawing; an exclusive-or erase would put them back.
        g.shown = 0;
        rb_drawn = 0;
        if (cmd_step == ELLIPSE_STEP_CORNER) ortho_suspended = 1;
        // The range covers the steps measured from the first point: both axis ends and the second
        // corner.
        if (cmd_step >= ELLIPSE_STEP_AXIS_SECOND && cmd_step <= ELLIPSE_STEP_CORNER) {
            base_pt = g.first;
            base_pt_set = 1;
        } else if (cmd_step == ELLIPSE_STEP_SHORT) {
            base_pt = g.centre;
            base_pt_set = 1;
        }
        if (cmd_step == ELLIPSE_STEP_ROTATION)
            input_angle(CMD_REPAINT, dc);
        else
            input_point(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}
