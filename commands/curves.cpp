/*
 * Draws chains of curves, one event at a time. Both commands offer an event to shared_step first
 * and act only on those it hands back with 0. cmd_step tells which point is awaited, g holds the
 * points taken and what is on the screen, and the rb_ globals carry the drag lines. The preview is
 * drawn in XOR, so it must be erased with the very points it was drawn with before those change.
 * piece_made closes the circle by passing the end of a piece to take_start.
 */
#include "commands/curves.h"

#include "commands/cmdconv.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/rubberband.h"

namespace {

constexpr int STR_START_POINT = 2241;
constexpr int STR_CONTROL_POINT = 2242;
constexpr int STR_END_POINT = 2243;
constexpr int STR_REPEATED_POINT = 2244;

// The preview's count of steps: drawn, erased, or nothing on the screen
// since a repaint or before the first move.
constexpr int PREVIEW_ERASED = 0;
// Like PREVIEW_ERASED it is below 1, so draw_preview skips it and an erase after a repaint leaves
// no stray line.
constexpr int PREVIEW_NONE = -2;
// The evaluators clamp their steps to at most 98.
constexpr int PREVIEW_BUF = 100;

struct CurveState {
    DPT sp{}, ep{}, c1{};
    // 98 steps give 99 points, so the longest result fits. The points must stay untouched while
    // count is positive, since erasing draws them again.
    DPT pts[PREVIEW_BUF]{};
    int count = PREVIEW_NONE;
    int legs = 0;  // the legs start - control - end are on the screen
};
CurveState g;

void reset_curve_cmds() { g = CurveState{}; }
// Exists for its initialiser, which registers the reset while the statics of the program are set
// up.
const bool registered_ = register_reset(&reset_curve_cmds);

// Drawing the same points twice in XOR restores the screen, so this both shows and erases. count
// is in steps: 24 steps join 25 points, hence count + 1.
void draw_preview(int count, Dc* dc) {
    if (count <= 0) return;
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_points(count + 1, g.pts, dc);
}

void preview_erase(Dc* dc) {
    draw_preview(g.count, dc);
    g.count = PREVIEW_ERASED;
}

// points is the number of points now in g.pts, so 25 points are kept as a count of 24. With no
// usable dc or fewer than two points count stays as it was, which after preview_erase means
// nothing to erase.
void preview_show(int points, Dc* dc) {
    if (!dc || dc->isNull() || points < 2) return;
    g.count = points - 1;
    draw_preview(g.count, dc);
}

// The erase takes no points of its own, so it must come before anything gives rb_anchor, rb_mid or
// rb_end new values.
void legs_erase(Dc* dc) {
    if (!g.legs) return;
    rubber_2lines_erase(dc);
    g.legs = 0;
}

void legs_draw(DPT control, Dc* dc) {
    rb_anchor = g.sp;
    rb_mid = control;
    rb_end = g.ep;
    rubber_2lines_draw(dc);
    // Taken from rb_drawn rather than set to 1, so legs that were not drawn are not erased later
    // either.
    g.legs = rb_drawn;
}

void erase_all(Dc* dc) {
    legs_erase(dc);
    rubber_line_erase(dc);
    preview_erase(dc);
}

void end_curve(Dc* dc) {
    erase_all(dc);
    end_command_nodc();
}

// The start is known: ask for the end.
void take_start(DPT p, Dc* dc) {
    // Anchor and end both begin at p with rb_drawn at 0, so the first move finds no old line to
    // erase.
    g.sp = p;
    rb_anchor = p;
    rb_end = p;
    rb_drawn = 0;
    base_pt = p;
    base_pt_set = 1;
    cmd_step = CURVE_STEP_END;
    prompt(STR_END_POINT);
    input_point(CMD_START, dc);
}

// A piece is made: its end starts the next one; ref_dir is the direction
// from arrive to the end.
void piece_made(ENODE* e, DPT arrive, Dc* dc) {
    erase_all(dc);
    cmd_add_entity(e, dc);
    // Must come before the next piece replaces g.ep. With control point (5,5) and end (10,0) the
    // reference runs from (5,5) to (10,0), and the next piece starts at (10,0).
    set_ref_vector(arrive, g.ep);
    take_start(g.ep, dc);
}

void take_end(int four, Dc* dc) {
    rubber_line_erase(dc);
    // An end on top of the start is refused. cmd_step stays at CURVE_STEP_END, so the next point
    // is tried as the end again.
    if (pt_repeated(input_pt, g.sp)) {
        error_id(STR_REPEATED_POINT);
        base_pt = g.sp;
        base_pt_set = 1;
        set_prompt(prompt_text);
        input_point(CMD_START, dc);
        return;
    }
    g.ep = input_pt;
    cmd_step = CURVE_STEP_CONTROL;
    prompt(STR_CONTROL_POINT);
    g.count = PREVIEW_NONE;
    // Only the four-point command sets the base to the start again here; CMD_REPAINT makes the
    // same distinction.
    if (four) {
        base_pt = g.sp;
        base_pt_set = 1;
    }
    input_point(CMD_START, dc);
}

// The steps both commands share; 1 when the event was handled.
int shared_step(int event, int four, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        set_cmd_name();
        g.count = PREVIEW_NONE;
        g.legs = 0;
        prompt_pt_default(STR_START_POINT, last_end_pt.x, last_end_pt.y);
        input_point(CMD_START, dc);
        return 1;
    case WM_LBUTTONDOWN:
        if (cmd_step == CURVE_STEP_START) {
            take_start(input_pt, dc);
            return 1;
        }
        if (cmd_step == CURVE_STEP_END) {
            take_end(four, dc);
            return 1;
        }
        // At a control point step the two commands build different entities from a click, so the
        // caller handles it.
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ENTER:
        if (cmd_step == CURVE_STEP_START) {
            if (wants_default_start(event)) {
                take_start(last_end_pt, dc);
            } else {
                reprompt_beep();
                input_point(CMD_START, dc);
            }
            return 1;
        }
        // Past the start step Enter just beeps and asks again; ending the chain or making a
        // simpler piece takes a middle click.
        if (event == CMD_ENTER) {
            reprompt_beep();
            input_point(CMD_START, dc);
            return 1;
        }
        if (cmd_step == CURVE_STEP_END) {
            end_curve(dc);
            return 1;
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == CURVE_STEP_END) {
            DPT p;
            cur_input_point(&p);
            rubber_line_to(p, dc);
            return 1;
        }
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        end_curve(dc);
        return 1;
    case CMD_SUSPEND:
        // The images come off and are marked as gone, so a later move draws them afresh instead of
        // erasing what is no longer there.
        erase_all(dc);
        base_pt_set = 0;
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 1;
    case CMD_REPAINT:
        // The repaint took every drag image off the screen.
        rb_drawn = 0;
        g.legs = 0;
        g.count = PREVIEW_NONE;
        // The base has to fit the step that was interrupted: the start while the end or the first
        // of two control points is awaited, the end for the second control point.
        if (cmd_step == CURVE_STEP_END || (four && cmd_step == CURVE_STEP_CONTROL)) {
            base_pt = g.sp;
            base_pt_set = 1;
        } else if (cmd_step == CURVE_STEP_CONTROL2) {
            base_pt = g.ep;
            base_pt_set = 1;
        }
        input_point(CMD_REPAINT, dc);
        return 1;
    default:
        // Other events count as handled, so the callers see nothing but moves, left clicks and
        // middle clicks.
        return 1;
    }
}

}  // namespace

int cmd_draw_bezier3(int event, Dc* dc) {
    if (shared_step(event, 0, dc)) return 0;
    // The control point step.
    switch (event) {
    case CMD_MOVE: {
        // Both erasures come before the evaluator runs, because it writes into g.pts, the buffer
        // the erasing reads.
        legs_erase(dc);
        preview_erase(dc);
        const DPT c = raw_cursor_point();
        legs_draw(c, dc);
        preview_show(eval_bezier3(CURVE_PREVIEW_STEPS, g.sp, g.ep, c, g.pts), dc);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        const DPT c = input_pt;
        erase_all(dc);
        // A quadratic curve reaches its end along the line from its control point, so c is also
        // the point of arrival.
        piece_made(new_bezier3(&draw_list, g.sp, g.ep, c), c, dc);
        return 0;
    }
    case WM_MBUTTONDOWN:
        // A line arrives from its own start.
        piece_made(new_line(&draw_list, g.sp, g.ep), g.sp, dc);
        return 0;
    default:
        return 0;
    }
}

int cmd_draw_bezier4(int event, Dc* dc) {
    if (shared_step(event, 1, dc)) return 0;
    if (cmd_step == CURVE_STEP_CONTROL) {
        switch (event) {
        case CMD_MOVE: {
            legs_erase(dc);
            DPT c;
            cur_input_point(&c);
            legs_draw(c, dc);
            return 0;
        }
        case WM_LBUTTONDOWN:
            g.c1 = input_pt;
            // The legs go while the rb_ points are still theirs; after that the rubber line is set
            // up at the end point with no length.
            legs_erase(dc);
            prompt(STR_CONTROL_POINT);
            rb_anchor = g.ep;
            rb_end = g.ep;
            base_pt = g.ep;
            base_pt_set = 1;
            g.count = PREVIEW_NONE;
            cmd_step = CURVE_STEP_CONTROL2;
            input_point(CMD_START, dc);
            return 0;
        case WM_MBUTTONDOWN:
            piece_made(new_line(&draw_list, g.sp, g.ep), g.sp, dc);
            return 0;
        default:
            return 0;
        }
    }
    switch (event) {
    case CMD_MOVE: {
        DPT p;
        cur_input_point(&p);
        // The second control point belongs to the end of the curve, so its rubber line hangs there
        // and not at the start.
        rb_anchor = g.ep;
        rubber_line_to(p, dc);
        preview_erase(dc);
        preview_show(bezier4_eval(CURVE_PREVIEW_STEPS, g.sp, g.ep, g.c1, raw_cursor_point(), g.pts), dc);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        const DPT c2 = input_pt;
        erase_all(dc);
        // A cubic curve arrives along the line from its second control point, hence c2 and not
        // g.c1.
        piece_made(new_bezier4(&draw_list, g.sp, g.ep, g.c1, c2), c2, dc);
        return 0;
    }
    case WM_MBUTTONDOWN:
        // Here g.c1 is the sole control point, so it gives the direction of arrival too.
        piece_made(new_bezier3(&draw_list, g.sp, g.ep, g.c1), g.c1, dc);
        return 0;
    default:
        return 0;
    }
}
