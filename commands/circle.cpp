/*
 * Builds a circle from points, distances or elements to touch. cmd_draw_circle receives each event
 * and draw_circle_by_mode passes it to the handler for circle_mode, which then acts on cmd_step.
 * What has been given so far waits between events in g, first_hit and second_hit. Handlers that
 * find a circle end in make_circle, which adds the entity and starts the same mode again. In the
 * point modes an XOR preview follows the mouse; it must be erased before the input goes on, and on
 * a repaint it is forgotten instead of erased.
 */
#include "commands/circle.h"

#include "commands/cmdconv.h"
#include "commands/tancentres.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/rubberband.h"

namespace {

constexpr int STR_FIRST_POINT = 2221;
constexpr int STR_SECOND_POINT = 2222;
constexpr int STR_THIRD_POINT = 2223;
constexpr int STR_CENTRE_POINT = 2224;
constexpr int STR_ENTER_RADIUS = 2230;
constexpr int STR_ENTER_DIAMETER = 2231;
constexpr int STR_REPEATED_POINT = 2232;
constexpr int STR_NO_CIRCLE = 2233;
constexpr int STR_RADIUS_TOO_SMALL = 2234;
constexpr int STR_TANGENT_THROUGH = 2225;
constexpr int STR_SELECT_FIRST = 2226;
constexpr int STR_SELECT_SECOND = 2227;
constexpr int STR_SELECT_THIRD = 2228;
constexpr int STR_SELECT_TANGENT = 2229;
constexpr int STR_NO_TANGENT_CIRCLE = 2235;

// Lines, arcs, circles, points and polylines (the bits of types 1-5 and 9).
constexpr int TANGENT_PICK_MASK = 0x11f;

struct CircleState {
    DPT first{};   // the centre, or the first point
    DPT second{};  // the second point of the three-point mode
    // The status bar's distance-and-angle readout before the last point was
    // asked, while it is forced on.
    int polar_saved = 0;
    int polar_before = 0;
    // The preview circle on the screen.
    int shown = 0;
    // Centre and radius exactly as last drawn; erasing repeats that drawing, so they may change
    // only while nothing is shown.
    DPT cp{};
    double rad = 0.0;
};
CircleState g;

void reset_circle_cmd() { g = CircleState{}; }
const bool registered_ = register_reset(&reset_circle_cmd);

bool diameter_mode() { return circle_mode == ID_DRAW_CIRCLE_DIA; }

// In XOR mode drawing the same circle twice restores the pixels under it, so this one function
// both shows and removes the preview.
void draw_preview_circle(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_circle(g.cp, g.rad, dc);
}

void preview_erase(Dc* dc) {
    if (!g.shown) return;
    draw_preview_circle(dc);
    g.shown = 0;
}

void preview_draw(DPT c, double r, Dc* dc) {
    // Without a usable context nothing is drawn and the shown flag is not set, so no later erase
    // draws a stray circle.
    if (!dc || dc->isNull()) return;
    g.cp = c;
    g.rad = r;
    draw_preview_circle(dc);
    g.shown = 1;
}

// The readout shows distance and angle from base_pt while the last point
// is asked.
void force_polar() {
    // Only the first call saves the setting. A second call, as after a repaint, would otherwise
    // save the forced 1 and the earlier value would be lost.
    if (!g.polar_saved) {
        g.polar_before = polar_readout;
        g.polar_saved = 1;
    }
    polar_readout = 1;
}
void restore_polar() {
    // Does nothing when no value is saved, so several ending paths can call it.
    if (!g.polar_saved) return;
    polar_readout = g.polar_before;
    g.polar_saved = 0;
}

void end_circle(Dc* dc) {
    preview_erase(dc);
    rubber_line_erase(dc);
    restore_polar();
    end_command_nodc();
}

// The circle is made and the mode starts again.
void make_circle(DPT c, double r, Dc* dc) {
    // The readout is restored before the restart, because the next circle's first point is asked
    // without it.
    restore_polar();
    cmd_add_entity(new_circle(&draw_list, c, r), dc);
    cmd_dispatch(CMD_START, dc);
}

void again(Dc* dc) {
    set_prompt(prompt_text);
    input_point(CMD_START, dc);
}

// --- centre and radius or diameter -------------------------------------------------

void start_distance(Dc* dc) {
    set_value_label(diameter_mode() ? STR_ENTER_DIAMETER : STR_ENTER_RADIUS);
    // The distance is measured from the centre in both modes; only its meaning differs, and a
    // diameter is halved later.
    ref_pt = g.first;
    input_has_default = 0;
    input_distance(CMD_SELECT, dc);
}

// Asks the centre as a point and then the size as a distance, so from the second step on the input
// routine changes from input_point to input_distance, and Enter, suspend and repaint must choose
// the same way.
int circle_by_centre(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        prompt(STR_CENTRE_POINT);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == CIRCLE_STEP_FIRST) {
            g.first = input_pt;
            cmd_step = CIRCLE_STEP_SECOND;
            start_distance(dc);
            return 0;
        }
        preview_erase(dc);
        if (input_dist < CIRCLE_MIN_RADIUS) {
            error_id(STR_RADIUS_TOO_SMALL);
            start_distance(dc);
            return 0;
        }
        // A typed diameter of 10 gives the radius 5.
        make_circle(g.first, diameter_mode() ? input_dist / 2 : input_dist, dc);
        return 0;
    case CMD_ENTER:
        reprompt_beep();
        if (cmd_step == CIRCLE_STEP_FIRST)
            input_point(CMD_START, dc);
        else
            start_distance(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == CIRCLE_STEP_SECOND) {
            // The old preview goes first, so that when the new radius is too small no preview is
            // left on the screen.
            preview_erase(dc);
            DPT p = raw_cursor_point();
            if (ortho_on) ortho_point(g.first.x, g.first.y, &p);
            double r = pt_dist(g.first, p);
            if (diameter_mode()) r /= 2;
            if (r > CIRCLE_MIN_RADIUS) preview_draw(g.first, r, dc);
        }
        return 0;
    case CMD_SUSPEND:
        preview_erase(dc);
        if (cmd_step == CIRCLE_STEP_FIRST)
            input_point(CMD_SUSPEND, dc);
        else
            input_distance(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        // A repaint has wiped the preview from the screen; erasing it now would draw it instead,
        // so only the flag is cleared.
        g.shown = 0;
        if (cmd_step == CIRCLE_STEP_FIRST)
            input_point(CMD_REPAINT, dc);
        else
            input_distance(CMD_REPAINT, dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ESC:
    case CMD_CANCEL:
        end_circle(dc);
        return 0;
    default:
        return 0;
    }
}

// --- two points ----------------------------------------------------------------------

int circle_by_two_points(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        prompt(STR_FIRST_POINT);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == CIRCLE_STEP_FIRST) {
            g.first = input_pt;
            rb_anchor = input_pt;
            // From now on distance and angle are read from the first point, until the circle is
            // made or the command ends.
            base_pt = input_pt;
            base_pt_set = 1;
            force_polar();
            prompt(STR_SECOND_POINT);
            cmd_step = CIRCLE_STEP_SECOND;
            input_point(CMD_START, dc);
            return 0;
        }
        preview_erase(dc);
        if (pt_dist(g.first, input_pt) / 2 < CIRCLE_MIN_RADIUS) {
            error_id(STR_RADIUS_TOO_SMALL);
            // The first point is made the base again before the second is asked once more; the
            // step does not change, so only the second point is repeated.
            base_pt = g.first;
            base_pt_set = 1;
            again(dc);
            return 0;
        }
        // The points (0,0) and (6,8) give the centre (3,4) and the radius 10 / 2 = 5.
        make_circle(DPT{(g.first.x + input_pt.x) / 2, (g.first.y + input_pt.y) / 2}, pt_dist(g.first, input_pt) / 2,
                    dc);
        return 0;
    case CMD_ENTER:
        reprompt_beep();
        input_point(CMD_START, dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == CIRCLE_STEP_SECOND) {
            preview_erase(dc);
            DPT p;
            cur_input_point(&p);
            const double r = pt_dist(g.first, p) / 2;
            if (r > CIRCLE_MIN_RADIUS) preview_draw(DPT{(g.first.x + p.x) / 2, (g.first.y + p.y) / 2}, r, dc);
        }
        return 0;
    case CMD_SUSPEND:
        preview_erase(dc);
        // The base point and the readout are shared with whatever runs during the suspend, so both
        // are released here and taken up again on the repaint.
        if (cmd_step == CIRCLE_STEP_SECOND) base_pt_set = 0;
        restore_polar();
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        g.shown = 0;
        if (cmd_step == CIRCLE_STEP_SECOND) {
            base_pt = g.first;
            base_pt_set = 1;
            force_polar();
        }
        input_point(CMD_REPAINT, dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ESC:
    case CMD_CANCEL:
        end_circle(dc);
        return 0;
    default:
        return 0;
    }
}

// --- three points --------------------------------------------------------------------

int circle_by_three_points(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        prompt(STR_FIRST_POINT);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        // Refused before the step is looked at, so this holds for all three points; the step stays
        // and the same point is asked again.
        if (hit_is_pending(snap_hit)) {
            reprompt_beep();
            input_point(CMD_START, dc);
            return 0;
        }
        if (cmd_step == CIRCLE_STEP_FIRST) {
            g.first = input_pt;
            rb_anchor = input_pt;
            rb_end = input_pt;
            base_pt = input_pt;
            base_pt_set = 1;
            prompt(STR_SECOND_POINT);
            cmd_step = CIRCLE_STEP_SECOND;
            input_point(CMD_START, dc);
        } else if (cmd_step == CIRCLE_STEP_SECOND) {
            rubber_line_erase(dc);
            // A second point on the first could not fix a circle, so it is refused here, before
            // the third is asked.
            if (pt_repeated(input_pt, g.first)) {
                error_id(STR_REPEATED_POINT);
                base_pt = g.first;
                base_pt_set = 1;
                again(dc);
                return 0;
            }
            g.second = input_pt;
            prompt(STR_THIRD_POINT);
            cmd_step = CIRCLE_STEP_THIRD;
            force_polar();
            base_pt_set = 1;
            input_point(CMD_START, dc);
        } else {
            preview_erase(dc);
            DPT c;
            // Fails when no circle goes through the three points, as when they lie on one line;
            // the first two are kept and the third is asked again.
            if (!arc_by_3pts(g.first, g.second, input_pt, &c)) {
                error_id(STR_NO_CIRCLE);
                again(dc);
                return 0;
            }
            // All three points lie at the same distance from the centre, so the first one is
            // enough for the radius.
            make_circle(c, pt_dist(c, g.first), dc);
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == CIRCLE_STEP_SECOND) {
            // Two points fix no circle yet, so a rubber line takes the place of the preview.
            DPT p;
            cur_input_point(&p);
            rubber_line_to(p, dc);
        } else if (cmd_step == CIRCLE_STEP_THIRD) {
            preview_erase(dc);
            DPT c;
            if (arc_by_3pts(g.first, g.second, raw_cursor_point(), &c)) {
                base_pt = c;  // the readout shows radius and angle
                preview_draw(c, pt_dist(c, g.first), dc);
            }
        }
        return 0;
    case CMD_SUSPEND:
        preview_erase(dc);
        rubber_line_erase(dc);
        base_pt_set = 0;
        restore_polar();
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        g.shown = 0;
        // The rubber line is gone from the screen as well, so its flag is cleared and its picture
        // is not drawn over.
        rb_drawn = 0;
        if (cmd_step != CIRCLE_STEP_FIRST) {
            base_pt = g.first;
            base_pt_set = 1;
        }
        if (cmd_step == CIRCLE_STEP_THIRD) force_polar();
        input_point(CMD_REPAINT, dc);
        return 0;
    case CMD_ENTER:  // Enter ends this mode
    case WM_MBUTTONDOWN:
    case CMD_ESC:
    case CMD_CANCEL:
        end_circle(dc);
        return 0;
    default:
        return 0;
    }
}

// --- tangent modes with a radius -----------------------------------------------------

bool type_in_pick_mask(int type) { return type >= 1 && (pick_type_mask & (1 << (type - 1))) != 0; }

// A pick on a polyline's curve segment: the pick is dropped with a beep and
// asked again.  1 when refused.
int reject_curve_segment(Dc* dc) {
    ENODE* e = pick_hit.ent;
    // Only a polyline needs the test, because its own type passes the mask whatever kind of
    // segment was hit.
    if (!e || e->type != ET_PLINE) return 0;
    // The hit of a curve is the chord that was hit: the segment tells.
    const int seg_type = pick_hit.sub ? pick_hit.sub->type : pick_hit.prim.type;
    if (type_in_pick_mask(seg_type)) return 0;
    e->flags &= ~static_cast<uint32_t>(EF_PICK | EF_PICK2);
    beep_error();
    select_input(CMD_SELECT, dc);
    return 1;
}

// Takes the pick as a tangent element: its pick marks cleared, and a
// snapped pick as a point at the snapped point.  1 when refused.
int take_tangent_pick(Dc* dc) {
    // On a refusal the next pick has already been asked, so the caller must return without
    // touching its step.
    if (reject_curve_segment(dc)) return 1;
    if (pick_hit.ent) pick_hit.ent->flags &= ~static_cast<uint32_t>(EF_PICK | EF_PICK2);
    // A snapped pick becomes a point, so the circle will pass through that point instead of
    // touching the element it was snapped on.
    if (pick_hit.kind != 0) {
        pick_hit.prim.type = ET_POINT;
        pick_hit.prim.sp = pick_hit.pt;
    }
    return 0;
}

void start_tangent_radius(Dc* dc) {
    set_value_label(STR_ENTER_RADIUS);
    input_has_default = 0;
    input_distance(CMD_START, dc);
}

// The radius is given: the circle of that radius touching both elements
// nearest to where they were given; the mode starts again either way.
void take_tangent_radius(Dc* dc) {
    const double r = input_dist;
    // A radius that is too small is asked again with both elements kept.
    if (r < CIRCLE_MIN_RADIUS) {
        error_id(STR_RADIUS_TOO_SMALL);
        start_tangent_radius(dc);
        return;
    }
    DPT cands[TAN_MAX_CENTRES];
    // Lists the centres from which a circle of radius r touches both elements; the two pick
    // positions then decide between them. Two crossing lines, for example, have four such centres,
    // one in each corner.
    const int n = intersect_entity_pair(first_hit.prim, second_hit.prim, r, cands);
    DPT c;
    if (n < 1 || !pick_fillet_centre(first_hit.cursor, second_hit.cursor, r, n, cands, &c)) {
        error_id(STR_NO_TANGENT_CIRCLE);
        cmd_dispatch(CMD_START, dc);
        return;
    }
    make_circle(c, r, dc);
}

// The steps that follow the first element (a pick or a through point).
int tangent_radius_steps(int event, Dc* dc) {
    // Shared by both radius modes once they hold their first element. Enter and the cancel events
    // also arrive here at the first step, where no preview has to be erased.
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == CIRCLE_STEP_SECOND) {
            if (take_tangent_pick(dc)) return 0;
            second_hit = pick_hit;
            cmd_step = CIRCLE_STEP_THIRD;
            start_tangent_radius(dc);
        } else if (cmd_step == CIRCLE_STEP_THIRD) {
            take_tangent_radius(dc);
        }
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == CIRCLE_STEP_THIRD)
            input_distance(CMD_SUSPEND, dc);
        else
            select_input(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (cmd_step == CIRCLE_STEP_THIRD)
            input_distance(CMD_REPAINT, dc);
        else
            select_input(CMD_REPAINT, dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
    case CMD_ESC:
    case CMD_CANCEL:
        end_command_nodc();
        return 0;
    default:
        return 0;
    }
}

int circle_tan_tan_radius(int event, Dc* dc) {
    if (event == CMD_START) {
        pick_type_mask = TANGENT_PICK_MASK;
        set_select_prompt(STR_SELECT_FIRST);
        select_input(CMD_SELECT, dc);
        return 0;
    }
    if (event == WM_LBUTTONDOWN && cmd_step == CIRCLE_STEP_FIRST) {
        if (take_tangent_pick(dc)) return 0;
        first_hit = pick_hit;
        set_select_prompt(STR_SELECT_SECOND);
        select_input(CMD_SELECT, dc);
        cmd_step = CIRCLE_STEP_SECOND;
        return 0;
    }
    if (cmd_step == CIRCLE_STEP_FIRST && (event == CMD_SUSPEND || event == CMD_REPAINT)) {
        select_input(event, dc);
        if (event == CMD_SUSPEND) cmd_suspended = SUSPEND_DONE;
        return 0;
    }
    return tangent_radius_steps(event, dc);
}

int circle_point_tan_radius(int event, Dc* dc) {
    if (event == CMD_START) {
        prompt(STR_TANGENT_THROUGH);
        input_point(CMD_START, dc);
        return 0;
    }
    if (event == WM_LBUTTONDOWN && cmd_step == CIRCLE_STEP_FIRST) {
        // The through point is stored as a hit on a point, so that the radius step can treat it
        // like a picked element.
        first_hit = plain_hit_at(input_pt);
        first_hit.prim.type = ET_POINT;
        first_hit.prim.sp = input_pt;
        pick_type_mask = TANGENT_PICK_MASK;
        set_select_prompt(STR_SELECT_TANGENT);
        select_input(CMD_SELECT, dc);
        cmd_step = CIRCLE_STEP_SECOND;
        return 0;
    }
    // The first step of this mode asks a point, so it has to be caught before
    // tangent_radius_steps, which would suspend or repaint element picking.
    if (cmd_step == CIRCLE_STEP_FIRST && (event == CMD_SUSPEND || event == CMD_REPAINT)) {
        input_point(event, dc);
        if (event == CMD_SUSPEND) cmd_suspended = SUSPEND_DONE;
        return 0;
    }
    return tangent_radius_steps(event, dc);
}

// --- tangent to three elements ------------------------------------------------------------

// An arc counts as its whole circle.
void arc_as_circle(HIT_REC* h) {
    // Changes the record only, not the drawn arc. The radius is the distance from centre to start
    // point, and the circle found may then touch the part of the full circle that the arc does not
    // cover.
    if (h->prim.type != ET_ARC_CW && h->prim.type != ET_ARC_CCW) return;
    h->prim.rad = pt_dist(h->prim.sp, h->prim.cp);
    h->prim.type = ET_CIRCLE;
}

int circle_tan_tan_tan(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        pick_type_mask = TANGENT_PICK_MASK;
        set_select_prompt(STR_SELECT_FIRST);
        select_input(CMD_SELECT, dc);
        return 0;
    case WM_LBUTTONDOWN: {
        if (take_tangent_pick(dc)) return 0;
        arc_as_circle(&pick_hit);
        if (cmd_step == CIRCLE_STEP_FIRST || cmd_step == CIRCLE_STEP_SECOND) {
            (cmd_step == CIRCLE_STEP_FIRST ? first_hit : second_hit) = pick_hit;
            set_select_prompt(cmd_step == CIRCLE_STEP_FIRST ? STR_SELECT_SECOND : STR_SELECT_THIRD);
            select_input(CMD_SELECT, dc);
            // Counts on the step values following one another; the prompt above must still see the
            // old step.
            ++cmd_step;
            return 0;
        }
        double x[TAN_MAX_CENTRES], y[TAN_MAX_CENTRES], r[TAN_MAX_CENTRES];
        const int n = circle_tangent_3(first_hit.prim, second_hit.prim, pick_hit.prim, x, y, r);
        // A result of 1 means that the chosen solution stands at index 0, which is why only that
        // entry is read. No solution or no choice ends in the message and a fresh start.
        if (pick_tangent_circle(first_hit, second_hit, pick_hit, n, x, y, r) == 1) {
            make_circle(DPT{x[0], y[0]}, r[0], dc);
        } else {
            error_id(STR_NO_TANGENT_CIRCLE);
            cmd_dispatch(CMD_START, dc);
        }
        return 0;
    }
    case CMD_SUSPEND:
        select_input(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        select_input(CMD_REPAINT, dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
    case CMD_ESC:
    case CMD_CANCEL:
        end_command_nodc();
        return 0;
    default:
        return 0;
    }
}

int draw_circle_by_mode(int event, Dc* dc) {
    switch (circle_mode) {
    case ID_DRAW_CIRCLE_RAD:
    case ID_DRAW_CIRCLE_DIA:
        return circle_by_centre(event, dc);
    case ID_DRAW_CIRCLE_2P:
        return circle_by_two_points(event, dc);
    case ID_DRAW_CIRCLE_3P:
        return circle_by_three_points(event, dc);
    case ID_DRAW_CIRCLE_TTR:
        return circle_tan_tan_radius(event, dc);
    case ID_DRAW_CIRCLE_PTR:
        return circle_point_tan_radius(event, dc);
    case ID_DRAW_CIRCLE_TTT:
        return circle_tan_tan_tan(event, dc);
    default:
        return 0;
    }
}

}  // namespace

// Relies on the mode numbers running without gaps from ID_DRAW_CIRCLE_RAD to ID_DRAW_CIRCLE_TTT.
int circle_mode_built(int mode) { return mode >= ID_DRAW_CIRCLE_RAD && mode <= ID_DRAW_CIRCLE_TTT ? 1 : 0; }

int cmd_draw_circle(int event, Dc* dc) {
    if (event == CMD_HELP) return popup_cmd_menu(MENU_CIRCLE_MODES);
    if (event == CMD_START) {
        // A circle just made starts the mode again: the readout it forced is
        // back already, the shared state goes to rest.
        reset_cmd_state(0);
        g.shown = 0;
        set_cmd_name_menu(MENU_CIRCLE_MODES, circle_mode, 0);
    }
    return draw_circle_by_mode(event, dc);
}
