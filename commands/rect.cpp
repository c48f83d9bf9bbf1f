/*
 * Three interactive commands run as event handlers: each call gets one event, and whatever must
 * last until the next call is kept in shared globals such as cmd_step, input_pt, rb_anchor and
 * base_pt. A start event arms a point, selection or distance input, and a left-button event then
 * reads the value from input_pt or input_dist. Commands with two stages use cmd_step to tell which
 * value has arrived. Finished shapes are appended to draw_list and passed to cmd_add_entity, after
 * which the command starts over. A suspend takes temporary graphics off the view, and the
 * following repaint arms the input again from the kept globals.
 */
#include "commands/rect.h"

#include <cmath>

#include "commands/cmdconv.h"
#include "core/framecfg.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/rubberband.h"

namespace {

constexpr int STR_RECT_FIRST = 2261;
constexpr int STR_RECT_SECOND = 2262;
constexpr int STR_POINT_COORDS = 2263;
constexpr int STR_SELECT_SHAPES = 2109;
constexpr int STR_ENTER_DISTANCE = 2411;

// Compared with a squared distance, so corners 0.0001 units apart or closer are refused.
constexpr double CORNER_MIN_DIST_SQ = 1e-8;
// Instances scaled below this have no glyph box to frame.
constexpr double MIN_SCALE = 1e-12;

// The whole masked field must equal EF_SELECTED; another non-zero value in it does not count as
// selected.
bool selected(const ENODE* e) { return (e->flags & EF_SEL_MASK) == EF_SELECTED; }

// --- point -----------------------------------------------------------------------

int point_cmd(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        set_cmd_name();
        prompt(STR_POINT_COORDS);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        // The input is armed again at once, so the command needs no step variable and places
        // points until it is ended.
        cmd_add_entity(new_point(&draw_list, input_pt), dc);
        prompt(STR_POINT_COORDS);
        input_point(CMD_START, dc);
        return 0;
    case CMD_ENTER:
        reprompt_beep();
        input_point(CMD_START, dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ESC:
    case CMD_CANCEL:
        end_command_nodc();
        return 0;
    case CMD_SUSPEND:
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        input_point(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}

// --- rectangle ---------------------------------------------------------------------

void rect_corner(Dc* dc) {
    // Erase before adding the entity or beeping, while rb_anchor and rb_end still describe the
    // rectangle on the view.
    rubber_rect_erase(dc);
    // Corners (0, 0) and (0.00005, 0) give 2.5e-9, which is below the limit, so no entity is made.
    if (pt_dist_sq(rb_anchor, input_pt) > CORNER_MIN_DIST_SQ) {
        cmd_add_entity(new_rect_xy(&draw_list, rb_anchor.x, rb_anchor.y, input_pt.x, input_pt.y), dc, DRAW_NORMAL_EXT);
        cmd_dispatch(CMD_START, dc);
        return;
    }
    reprompt_beep();
    // A refused corner leaves cmd_step and rb_anchor alone. The base point is set again before the
    // input is armed, so the next point is still taken as the opposite corner.
    base_pt = rb_anchor;
    base_pt_set = 1;
    input_point(CMD_START, dc);
}

int rect_cmd(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        set_cmd_name();
        prompt(STR_RECT_FIRST);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == RECT_STEP_FIRST) {
            // Both ends start on the first corner with rb_drawn at 0, because nothing is on the
            // view yet for the first move to erase.
            rb_anchor = input_pt;
            rb_end = input_pt;
            rb_drawn = 0;
            base_pt = input_pt;
            base_pt_set = 1;
            ortho_suspended = 1;  // the rectangle's corners are never constrained
            cmd_step = RECT_STEP_SECOND;
            prompt(STR_RECT_SECOND);
            input_point(CMD_START, dc);
        } else {
            rect_corner(dc);
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == RECT_STEP_SECOND) {
            // The erase must come before rb_end changes, since it has to cover the rectangle as it
            // was last drawn.
            rubber_rect_erase(dc);
            cur_input_point(&rb_end);
            rubber_rect_draw(dc);
        }
        return 0;
    case CMD_ENTER:  // text that is no point is ignored
        input_point(CMD_START, dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ESC:
    case CMD_CANCEL:
        if (cmd_step == RECT_STEP_SECOND) rubber_rect_erase(dc);
        end_command_nodc();
        return 0;
    case CMD_SUSPEND:
        // The ortho and base point settings belong to this drag, so they are released while the
        // command is suspended. rb_anchor is kept, and the repaint restores both settings from it.
        if (cmd_step == RECT_STEP_SECOND) {
            rubber_rect_erase(dc);
            ortho_suspended = 0;
            base_pt_set = 0;
        }
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (cmd_step == RECT_STEP_SECOND) {
            // The view has just been drawn anew without the rectangle, so the next move must find
            // nothing to erase.
            rb_drawn = 0;
            ortho_suspended = 1;
            base_pt = rb_anchor;
            base_pt_set = 1;
        }
        input_point(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}

// --- frame ------------------------------------------------------------------------

void start_distance(Dc* dc) {
    // Also called after unusable text, which offers the same default again because boundary_offset
    // changes only when a frame is made.
    set_value_label(STR_ENTER_DISTANCE);
    input_has_default = 1;
    input_default = boundary_offset;
    cmd_step = RECT_STEP_SECOND;
    input_distance(CMD_START, dc);
}

// The frame around the selection at distance d; null when there is nothing
// to frame.
PNODE* make_frame(double d) {
    if (INSERT* ins = single_selected_insert(&draw_list)) {
        EHEAD shapes;
        get_block_shapes(ins->block, &shapes);
        double x0, y0, x1, y1;
        // An instance without shapes, or whose shapes give no valid box, gets no frame.
        if (shapes.no <= 0 || ext_of_ehead(&shapes, &x0, &y0, &x1, &y1, 1) != 1 || x0 > x1 || y0 > y1) return nullptr;
        return frame_around_insert(&draw_list, ins, DPT{x0, y0}, DPT{x1, y1}, d);
    }
    double x0, y0, x1, y1;
    if (ext_of_selected(&draw_list, &x0, &y0, &x1, &y1) != 1) return nullptr;
    // A selection from (0, 0) to (10, 5) with d = 2 gives a rectangle from (-2, -2) to (12, 7).
    return new_rect_xy(&draw_list, x0 - d, y0 - d, x1 + d, y1 + d);
}

void take_distance(Dc* dc) {
    const double d = input_dist;
    if (PNODE* p = make_frame(d)) {
        // The default follows only a distance that produced a frame. The selection is dropped and
        // the command restarted in either case.
        boundary_offset = d;
        cmd_add_entity(p, dc, DRAW_NORMAL_EXT);
    }
    sel_set_fill_unselect(&draw_list, DRAW_NORMAL, dc, 1);
    cmd_dispatch(CMD_START, dc);
}

int frame_cmd(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(1);
        set_cmd_name();
        set_select_prompt(STR_SELECT_SHAPES);
        select_input(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == RECT_STEP_FIRST)
            apply_picks_hl(&draw_list, dc);
        else
            take_distance(dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == RECT_STEP_SECOND) {
            // Text that is no distance; the middle button ends.
            if (event == WM_MBUTTONDOWN) {
                end_command(dc);
            } else {
                reprompt_beep();
                start_distance(dc);
            }
            return 0;
        }
        // Enter has to pass wants_default_start before the command goes on to the distance; the
        // middle button skips that test.
        if (event == CMD_ENTER && !wants_default_start(event)) {
            reprompt_beep();
            select_input(CMD_SELECT, dc);
            return 0;
        }
        if (!has_selected(&draw_list)) {
            end_command_nodc();
            return 0;
        }
        start_distance(dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == RECT_STEP_FIRST)
            select_input(CMD_SUSPEND, dc);
        else
            input_distance(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (cmd_step == RECT_STEP_FIRST)
            select_input(CMD_REPAINT, dc);
        else
            input_distance(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

// The walk gives up at the second selected entity. The type is checked only after the loop, so an
// instance selected together with a line gives null rather than the instance. A null list also
// gives null.
INSERT* single_selected_insert(EHEAD* list) {
    ENODE* found = nullptr;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if (!selected(e)) continue;
        if (found) return nullptr;
        found = e;
    }
    return found && found->type == ET_INSERT ? as_insert(found) : nullptr;
}

PNODE* frame_around_insert(EHEAD* list, const INSERT* ins, DPT box_min, DPT box_max, double d) {
    const double sx = std::fabs(ins->xscale), sy = std::fabs(ins->yscale);
    // Written as negated comparisons so that a NaN scale is refused too. This must precede the
    // divisions below.
    if (!(sx > MIN_SCALE) || !(sy > MIN_SCALE)) return nullptr;
    // The instance's transform multiplies the margin by its scale again: with xscale -2 and d = 3
    // the margin is 1.5 here and 3 once placed.
    const double mx = d / sx, my = d / sy;
    PNODE* p = new_rect_xy(list, box_min.x - mx, box_min.y - my, box_max.x + mx, box_max.y + my);
    if (!p) return nullptr;
    XFORM x;
    // The rectangle is built in the instance's own coordinates and then put through the instance's
    // transform, which is how it picks up slant and rotation.
    const int mirrored = insert_xform(ins, &x);
    xform_pline(p, &x, mirrored);
    // Measured last, because the transform has just moved the corners.
    measure_entity(p);
    return p;
}

int cmd_draw_point(int event, Dc* dc) { return point_cmd(event, dc); }
int cmd_draw_rect(int event, Dc* dc) { return rect_cmd(event, dc); }
int cmd_draw_frame(int event, Dc* dc) { return frame_cmd(event, dc); }
