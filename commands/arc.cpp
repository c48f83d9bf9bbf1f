/*
 * Runs the arc command as a set of steps driven by events: a click or Enter moves cmd_step from
 * the start to the second input to the value, and a finished arc goes back to the second input
 * with its end as the new start. Points, angles and lengths arrive in shared input variables,
 * while g carries the start, the second point and the preview from one event to the next. The
 * preview is drawn in XOR, so it must be erased with the data it was drawn with. The tangent mode
 * has no steps and builds on last_end_pt and ref_dir.
 */
#include "commands/arc.h"

#include <cmath>

#include "commands/cmdconv.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/rubberband.h"

namespace {

constexpr int STR_START_POINT = 2211;
constexpr int STR_END_POINT = 2212;
constexpr int STR_THROUGH_POINT = 2213;
constexpr int STR_ENTER_RADIUS = 2214;
constexpr int STR_INCLUDED_ANGLE = 2215;
constexpr int STR_ENTER_LENGTH = 2216;
constexpr int STR_REPEATED_POINT = 2217;
constexpr int STR_NO_ARC = 2218;
constexpr int STR_CENTRE_POINT = 2219;

// Compared with squared distances, so an end within 0.0001 of the start (0.0001 * 0.0001 = 1e-8)
// makes no arc.
constexpr double END_MIN_DIST_SQ = 1e-8;

// What the running arc keeps between events.
struct ArcState {
    DPT start{};    // start of the arc being drawn
    DPT second{};   // the end (three points, start-end modes) or the centre
    // Radius and start_ang are set by take_second in the start-centre modes only; the other modes
    // must not read them.
    double radius = 0.0;
    double start_ang = 0.0;  // direction from the centre to the start
    // The preview arc on the screen.
    int shown = 0;
    // Type and the three points below repeat what preview_draw last drew, because the erase has to
    // draw exactly that arc again.
    int type = 0;
    DPT sp{}, ep{}, cp{};
};
ArcState g;

void reset_arc_cmd() { g = ArcState{}; }
// The variable exists for its initialiser, which hands the reset function to register_reset during
// static initialisation.
const bool registered_ = register_reset(&reset_arc_cmd);

// The range test relies on the numbering: ID_DRAW_ARC_SCE has to lie between the two ids, and no
// other mode may.
bool is_start_centre_mode() { return arc_mode >= ID_DRAW_ARC_SCA && arc_mode <= ID_DRAW_ARC_SCL; }

void draw_preview_arc(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_arc(g.sp, g.ep, g.cp, g.type == ET_ARC_CW ? 1 : 0, dc);
}

// A second XOR pass over the same pixels restores them. With nothing shown it returns at once, so
// callers may erase without checking first.
void preview_erase(Dc* dc) {
    if (!g.shown) return;
    draw_preview_arc(dc);
    g.shown = 0;
}

// Overwrites the kept arc, so preview_erase must have run before, or the old arc could no longer
// be removed. Without a usable Dc it leaves g alone, and no later erase draws an arc that was
// never there.
void preview_draw(int type, DPT sp, DPT ep, DPT cp, Dc* dc) {
    if (!dc || dc->isNull()) return;
    g.type = type;
    g.sp = sp;
    g.ep = ep;
    g.cp = cp;
    draw_preview_arc(dc);
    g.shown = 1;
}

void erase_all(Dc* dc) {
    preview_erase(dc);
    rubber_line_erase(dc);
}

// The arc is made; its end is where the next one starts.
void make_arc(int type, DPT sp, DPT ep, DPT cp, Dc* dc) {
    cmd_add_entity(new_arc(&draw_list, type, sp, ep, cp), dc);
    // The direction of travel at the end: the radius turned a quarter left
    // for a counter-clockwise arc, right for a clockwise one.
    const DPT r{ep.x - cp.x, ep.y - cp.y};
    // With the centre at (0,0) and the end at (0,1), r is (0,1): counter-clockwise gives t =
    // (-1,0), clockwise (1,0).
    const DPT t = type == ET_ARC_CCW ? DPT{-r.y, r.x} : DPT{r.y, -r.x};
    // The first point lies one radius behind the end, so the vector from it to the end points
    // along the travel.
    set_ref_vector(DPT{ep.x - t.x, ep.y - t.y}, ep);
    // From here g describes the next arc. Callers only have to set cmd_step back to
    // ARC_STEP_SECOND and ask for its second input.
    g.start = ep;
    first_hit = plain_hit_at(ep);
    base_pt = ep;
    base_pt_set = 1;
    rb_anchor = ep;
    rb_end = ep;
}

// Only reports and puts the prompt back; the caller must start the input again itself, since the
// kind of input depends on the step.
void arc_failed() {
    error_id(STR_NO_ARC);
    set_prompt(prompt_text);
}

void end_arc(Dc* dc) {
    erase_all(dc);
    end_command_nodc();
}

// --- the second input and the value of each mode -----------------------------------

// The input of the value step, started again after an error.
void start_value_input(Dc* dc) {
    input_has_default = 0;
    switch (arc_mode) {
    case ID_DRAW_ARC_SCA:
        set_value_label(STR_INCLUDED_ANGLE);
        // The reference point of each input matches the point value_of_point measures from, so the
        // preview and the entered value agree: the centre here, the start in the length, radius
        // and start-end angle modes.
        ref_pt = g.second;
        input_angle(CMD_SELECT, dc);
        break;
    case ID_DRAW_ARC_SCE:
        prompt(STR_END_POINT);
        base_pt = g.second;
        ref_pt = g.second;
        base_pt_set = 1;
        input_point(CMD_START, dc);
        break;
    case ID_DRAW_ARC_SCL:
        set_value_label(STR_ENTER_LENGTH);
        ref_pt = g.start;
        input_distance(CMD_SELECT, dc);
        break;
    case ID_DRAW_ARC_SER:
        set_value_label(STR_ENTER_RADIUS);
        ref_pt = g.start;
        input_distance(CMD_SELECT, dc);
        break;
    case ID_DRAW_ARC_SEA:
        set_value_label(STR_INCLUDED_ANGLE);
        ref_pt = g.start;
        input_angle(CMD_SELECT, dc);
        break;
    default:
        // The three-point mode gets here only when Enter is refused at its last step; take_second
        // asks for the through point itself.
        input_point(CMD_START, dc);
        break;
    }
}

// The input handler that serves the current step.
int pass_to_input(int event, Dc* dc) {
    // Has to choose the same handler that start_value_input started, or a suspend or repaint would
    // reach an input that is not running. The end point and through point steps fall through to
    // the point input.
    if (cmd_step == ARC_STEP_VALUE) {
        switch (arc_mode) {
        case ID_DRAW_ARC_SCA:
        case ID_DRAW_ARC_SEA:
            return input_angle(event, dc);
        case ID_DRAW_ARC_SCL:
        case ID_DRAW_ARC_SER:
            return input_distance(event, dc);
        default:
            break;
        }
    }
    return input_point(event, dc);
}

// The end angle of a start-centre arc for a value: an angle, a point or a
// length.
double end_angle_for(double value) {
    switch (arc_mode) {
    case ID_DRAW_ARC_SCA:
        return g.start_ang + value;
    case ID_DRAW_ARC_SCL:
        // Arc length divided by radius is the sweep in radians: length 3 on radius 2 adds 1.5. The
        // radius is not zero, as take_second refuses a centre that repeats the start.
        return g.start_ang + value / g.radius;
    default:
        return value;  // ID_DRAW_ARC_SCE: the direction itself
    }
}

DPT on_circle(double ang) { return DPT{g.second.x + g.radius * std::cos(ang), g.second.y + g.radius * std::sin(ang)}; }

// The value a point gives in the current mode: the direction from the
// centre (included angle, end point), the distance from the start (length,
// radius) or the direction from the start (angle of the start-end mode).
double value_of_point(DPT p) {
    switch (arc_mode) {
    case ID_DRAW_ARC_SCA:
    case ID_DRAW_ARC_SCE:
        // For the included angle this direction is the sweep itself, to which end_angle_for adds
        // start_ang: a start at 90 degrees and a pointer at 30 degrees end the arc at 120, not
        // under the pointer.
        return vec_angle_2pi(p.x - g.second.x, p.y - g.second.y);
    case ID_DRAW_ARC_SCL:
    case ID_DRAW_ARC_SER:
        return pt_dist(g.start, p);
    default:
        return vec_angle_2pi(p.x - g.start.x, p.y - g.start.y);
    }
}

// The arc of a start-end mode for a value: its type, or 0 with no centre.
int start_end_arc(double value, DPT* centre) {
    if (arc_mode == ID_DRAW_ARC_SER) return arc_center_from_radius(ET_ARC_CCW, g.start, g.second, value, centre);
    return arc_center_by_sweep(g.start, g.second, value, centre);
}

void preview_value(Dc* dc) {
    // Erased before the new arc is computed, so a pointer position that gives no arc leaves none
    // on the screen.
    preview_erase(dc);
    DPT p;
    cur_input_point(&p);
    const double v = value_of_point(p);
    if (is_start_centre_mode()) {
        const DPT end = on_circle(end_angle_for(v));
        if (pt_dist_sq(g.start, end) > END_MIN_DIST_SQ) preview_draw(ET_ARC_CCW, g.start, end, g.second, dc);
        return;
    }
    DPT c;
    if (const int type = start_end_arc(v, &c)) preview_draw(type, g.start, g.second, c, dc);
}

// A value (or the end point of ID_DRAW_ARC_SCE) at the value step.
void take_value(Dc* dc) {
    erase_all(dc);
    if (is_start_centre_mode()) {
        // An end point counts only by its direction from the centre: with centre (0,0) and radius
        // 5, a click at (0,9) ends the arc at (0,5).
        const double v = arc_mode == ID_DRAW_ARC_SCA   ? input_ang
                         : arc_mode == ID_DRAW_ARC_SCL ? input_dist
                                                       : value_of_point(input_pt);
        const DPT end = on_circle(end_angle_for(v));
        // A full turn brings the end back onto the start and is refused here. The start and centre
        // stay in g, so only the value is asked for again.
        if (pt_dist_sq(g.start, end) <= END_MIN_DIST_SQ) {
            arc_failed();
            start_value_input(dc);
            return;
        }
        make_arc(ET_ARC_CCW, g.start, end, g.second, dc);
        prompt(STR_CENTRE_POINT);
    } else {
        DPT c;
        const int type = start_end_arc(arc_mode == ID_DRAW_ARC_SER ? input_dist : input_ang, &c);
        // A type of 0 means that no centre was found, so c must not be used.
        if (!type) {
            arc_failed();
            start_value_input(dc);
            return;
        }
        make_arc(type, g.start, g.second, c, dc);
        prompt(STR_END_POINT);
    }
    // Back to the second input and not to the start, which make_arc has already set; this is what
    // chains the arcs.
    cmd_step = ARC_STEP_SECOND;
    input_point(CMD_START, dc);
}

// --- the steps shared by the modes with a start point --------------------------------

void take_start(DPT p, Dc* dc) {
    g.start = p;
    // Copies the current snap and then replaces its point, so snap_hit must belong to p before the
    // call.
    first_hit = snap_hit;
    first_hit.pt = p;
    base_pt = p;
    base_pt_set = 1;
    rb_anchor = p;
    rb_end = p;
    // No rubber line from the new anchor is on the screen yet, so there is nothing to erase on the
    // first move.
    rb_drawn = 0;
    prompt(is_start_centre_mode() ? STR_CENTRE_POINT : STR_END_POINT);
    cmd_step = ARC_STEP_SECOND;
    input_point(CMD_START, dc);
}

void take_second(Dc* dc) {
    rubber_line_erase(dc);
    const DPT p = input_pt;
    if (arc_mode == ID_DRAW_ARC_3P) {
        g.second = p;
        second_hit = snap_hit;
        second_hit.pt = p;
        base_pt_set = 0;
        prompt(STR_THROUGH_POINT);
        cmd_step = ARC_STEP_VALUE;
        input_point(CMD_START, dc);
        return;
    }
    // Start and centre, or start and end, must differ. On a repeat neither g.second nor cmd_step
    // has changed, so the same input simply runs again.
    if (pt_repeated(p, g.start)) {
        error_id(STR_REPEATED_POINT);
        set_prompt(prompt_text);
        base_pt = g.start;
        base_pt_set = 1;
        input_point(CMD_START, dc);
        return;
    }
    g.second = p;
    second_hit = snap_hit;
    second_hit.pt = p;
    if (is_start_centre_mode()) {
        // Measured from the centre p to the start: start (5,0) and centre (2,0) give radius 3 and
        // angle 0.
        g.radius = pt_dist(g.start, p);
        g.start_ang = vec_angle_2pi(g.start.x - p.x, g.start.y - p.y);
    }
    cmd_step = ARC_STEP_VALUE;
    start_value_input(dc);
}

// The through point of a three-point arc.
void take_through(Dc* dc) {
    preview_erase(dc);
    DPT c;
    // The clicked point goes in the middle: the end was entered before it and waits in g.second.
    // After a failure only the through point is asked for again.
    const int type = arc_by_3pts(g.start, input_pt, g.second, &c);
    if (!type) {
        arc_failed();
        input_point(CMD_START, dc);
        return;
    }
    make_arc(type, g.start, g.second, c, dc);
    prompt(STR_END_POINT);
    cmd_step = ARC_STEP_SECOND;
    input_point(CMD_START, dc);
}

void preview_through(Dc* dc) {
    preview_erase(dc);
    DPT p;
    cur_input_point(&p);
    DPT c;
    if (const int type = arc_by_3pts(g.start, p, g.second, &c)) preview_draw(type, g.start, g.second, c, dc);
}

// Modes 33121-33126.
int arc_with_start(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        prompt_pt_default(STR_START_POINT, last_end_pt.x, last_end_pt.y);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN: {
        // Only the value steps of the angle and length inputs deliver no point.
        const bool point_step = cmd_step != ARC_STEP_VALUE || arc_mode == ID_DRAW_ARC_3P || arc_mode == ID_DRAW_ARC_SCE;
        // A pending snap is refused at each point of the three-point mode, but in the other modes
        // only at the start.
        if (point_step && (arc_mode == ID_DRAW_ARC_3P || cmd_step == ARC_STEP_START) && hit_is_pending(snap_hit)) {
            reprompt_beep();
            input_point(CMD_START, dc);
            return 0;
        }
        if (cmd_step == ARC_STEP_START)
            take_start(input_pt, dc);
        else if (cmd_step == ARC_STEP_SECOND)
            take_second(dc);
        else if (arc_mode == ID_DRAW_ARC_3P)
            take_through(dc);
        else
            take_value(dc);
        return 0;
    }
    case WM_MBUTTONDOWN:
    case CMD_ENTER:
        if (cmd_step == ARC_STEP_START && wants_default_start(event)) {
            // Must come before take_start, which copies snap_hit into first_hit.
            snap_hit = plain_hit_at(last_end_pt);
            take_start(last_end_pt, dc);
        } else if (event == WM_MBUTTONDOWN) {
            // Past the default start, a middle click ends the command, while Enter only beeps and
            // repeats the current input.
            end_arc(dc);
        } else {
            reprompt_beep();
            if (cmd_step == ARC_STEP_VALUE)
                start_value_input(dc);
            else
                input_point(CMD_START, dc);
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == ARC_STEP_SECOND) {
            DPT p;
            cur_input_point(&p);
            rubber_line_to(p, dc);
        } else if (cmd_step == ARC_STEP_VALUE) {
            if (arc_mode == ID_DRAW_ARC_3P)
                preview_through(dc);
            else
                preview_value(dc);
        }
        return 0;
    case CMD_SUSPEND:
        // The XOR drawings go first, while their data still matches the screen. The step and g are
        // kept, so CMD_REPAINT can carry on from the same place.
        erase_all(dc);
        base_pt_set = 0;
        pass_to_input(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        // The flags are cleared without erasing: the old drawings are taken as gone, and an XOR
        // erase would draw them instead.
        rb_drawn = 0;
        g.shown = 0;
        if (cmd_step == ARC_STEP_SECOND) {
            base_pt = g.start;
            base_pt_set = 1;
            if (is_start_centre_mode()) draw_mark_pt(g.start, dc);
        } else if (cmd_step == ARC_STEP_VALUE) {
            // ref_pt was set by start_value_input: the start in the length mode, the centre in the
            // other two.
            if (is_start_centre_mode()) draw_mark_pt(ref_pt, dc);
            if (arc_mode == ID_DRAW_ARC_SCE) {
                // Suspending cleared base_pt_set, so the base point has to be set again before the
                // input resumes.
                base_pt = g.second;
                base_pt_set = 1;
            }
        }
        pass_to_input(CMD_REPAINT, dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        end_arc(dc);
        return 0;
    default:
        return 0;
    }
}

// --- continue tangent ----------------------------------------------------------------

int arc_continue_tangent(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        prompt(STR_END_POINT);
        base_pt = last_end_pt;
        base_pt_set = 1;
        rb_anchor = last_end_pt;
        input_point(CMD_START, dc);
        return 0;
    case CMD_MOVE: {
        preview_erase(dc);
        DPT p, c;
        cur_input_point(&p);
        if (const int type = arc_center_by_tangent(ref_dir, last_end_pt, p, &c))
            preview_draw(type, last_end_pt, p, c, dc);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        preview_erase(dc);
        DPT c;
        const int type = arc_center_by_tangent(ref_dir, last_end_pt, input_pt, &c);
        // A failed point leaves last_end_pt and ref_dir as they were, so the same tangent is tried
        // with the next click.
        if (!type) {
            arc_failed();
        } else {
            make_arc(type, last_end_pt, input_pt, c, dc);
            set_prompt(prompt_text);
        }
        base_pt = last_end_pt;
        base_pt_set = 1;
        input_point(CMD_START, dc);
        return 0;
    }
    // Unlike in the stepped modes, Enter ends the command here.
    case CMD_ENTER:
    case CMD_ESC:
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
        end_arc(dc);
        return 0;
    case CMD_SUSPEND:
        preview_erase(dc);
        base_pt_set = 0;
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        g.shown = 0;
        base_pt = last_end_pt;
        base_pt_set = 1;
        input_point(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}

int draw_arc_by_mode(int event, Dc* dc) {
    if (arc_mode == ID_DRAW_ARC_CONT) return arc_continue_tangent(event, dc);
    return arc_with_start(event, dc);
}

}  // namespace

int arc_center_by_tangent(DPT dir, DPT start, DPT end, DPT* centre) {
    const DPT chord{end.x - start.x, end.y - start.y};
    const int side = cross_sign(dir, chord);
    if (side == 0) return 0;
    // With dir (1,0), start (0,0) and end (2,2), the normal runs through (0,0) and (0,1) and the
    // bisector through (1,1) and (-1,3). They meet at (0,2), the centre, and the arc is
    // counter-clockwise.
    const DPT normal_end{start.x - dir.y, start.y + dir.x};
    const DPT mid{(start.x + end.x) * 0.5, (start.y + end.y) * 0.5};
    const DPT bisector_end{mid.x - chord.y, mid.y + chord.x};
    DPT c;
    if (!line_line_cross2(start, normal_end, mid, bisector_end, &c)) return 0;
    // The centre is written only on success, and a null pointer is accepted when just the type is
    // wanted.
    if (centre) *centre = c;
    return side > 0 ? ET_ARC_CCW : ET_ARC_CW;
}

int cmd_draw_arc(int event, Dc* dc) {
    if (event == CMD_HELP) return popup_cmd_menu(MENU_ARC_MODES);
    if (event == CMD_START) {
        reset_cmd_state(0);
        // Stops the first preview_erase of this run from drawing the arc of an earlier one.
        g.shown = 0;
        set_cmd_name_menu(MENU_ARC_MODES, arc_mode, 0);
    }
    return draw_arc_by_mode(event, dc);
}
