/*
 * Runs the line command as a small state machine on cmd_step. cmd_draw_line receives the events;
 * take_start stores the first hit and moves on to the end point step, preview follows the cursor,
 * and take_end adds the line and makes its end the next start. The first hit stays in first_hit as
 * it was given, while preview and take_end let resolve_line_ends work on copies. The base point
 * and the rubber line's ends are globals shared with the view, so they are set before input_point
 * asks for the next point.
 */
#include "commands/line.h"

#include "commands/cmdconv.h"
#include "commands/lineends.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/rubberband.h"
#include "view/pointinput.h"
#include "view/snapsearch.h"

int line_first_fixed = 1;

namespace {

constexpr int STR_START_POINT = 2201;
constexpr int STR_END_POINT = 2202;
constexpr int STR_INVALID_LINE = 2203;

void reset_line_cmd() { line_first_fixed = 1; }
const bool registered_ = register_reset(&reset_line_cmd);

// The start point is known: ask for the end point.
void take_start(const HIT_REC& hit, Dc* dc) {
    first_hit = hit;
    // A Perpend or Tangent hit has no final point yet, so it is not offered as a base point;
    // preview then has to construct both ends at every move.
    if (hit_is_pending(hit)) {
        line_first_fixed = 0;
        base_pt_set = 0;
    } else {
        line_first_fixed = 1;
        base_pt_set = 1;
    }
    base_pt = hit.pt;
    rb_anchor = hit.pt;
    rb_end = hit.pt;
    // Both rubber ends lie on the start point and nothing is on the screen yet, so the first move
    // has no old line to erase.
    rb_drawn = 0;
    prompt(STR_END_POINT);
    cmd_step = LINE_STEP_END_POINT;
    input_point(CMD_START, dc);
}

// The rubber line at step 1, from the fixed first point or from the first
// end constructed with the point the cursor gives now.
void preview(Dc* dc) {
    if (line_first_fixed) {
        DPT p;
        cur_input_point(&p);
        rubber_line_to(p, dc);
        return;
    }
    rubber_line_erase(dc);
    // Copies, because the construction overwrites pt: first_hit must keep the clicked point for
    // the next move and for the final click.
    HIT_REC a = first_hit;
    HIT_REC b = trial_hit();
    if (!resolve_line_ends(&a, &b) || pt_dist_sq(a.pt, b.pt) < LINE_END_MIN_DIST_SQ) return;
    rb_anchor = a.pt;
    rb_end = b.pt;
    rubber_line_draw(dc);
    base_pt = a.pt;
}

// A point at step 1: make the line, or report an invalid one.
void take_end(Dc* dc) {
    rubber_line_erase(dc);
    line_first_fixed = 1;
    HIT_REC a = first_hit;
    // The snap supplies the kind and the element, input_pt the coordinates that count.
    HIT_REC b = snap_hit;
    b.pt = input_pt;
    if (resolve_line_ends(&a, &b) && pt_dist_sq(a.pt, b.pt) > LINE_END_MIN_DIST_SQ) {
        cmd_add_entity(new_line(&draw_list, a.pt, b.pt), dc);
        set_ref_vector(a.pt, b.pt);
        // The next line starts at the constructed end as a plain point. Clearing kind keeps a
        // Tangent or Perpend snap at this end from being constructed a second time.
        first_hit = snap_hit;
        first_hit.kind = 0;
        first_hit.pt = b.pt;
        base_pt = b.pt;
        rb_anchor = b.pt;
        rb_end = b.pt;
        base_pt_set = 1;
        // The prompt text is unchanged; it is set again because the same step repeats.
        set_prompt(prompt_text);
    } else {
        error_id(STR_INVALID_LINE);
        set_prompt(prompt_text);
        // The stored first point stays; a pending one is constructed again
        // at the next end point.
        base_pt = first_hit.pt;
        base_pt_set = hit_is_pending(first_hit) ? 0 : 1;
        rb_anchor = first_hit.pt;
        rb_end = first_hit.pt;
    }
    input_point(CMD_START, dc);
}

void finish(Dc* dc) {
    line_snap_mask = LINE_SNAP_MASK_IDLE;
    rubber_line_erase(dc);
    end_command_nodc();
}

}  // namespace

int cmd_draw_line(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        line_snap_mask = LINE_SNAP_MASK_LINE_CMD;
        line_first_fixed = 1;
        set_cmd_name();
        prompt_pt_default(STR_START_POINT, last_end_pt.x, last_end_pt.y);
        input_point(CMD_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == LINE_STEP_START_POINT) {
            HIT_REC h = snap_hit;
            h.pt = input_pt;
            take_start(h, dc);
        } else {
            take_end(dc);
        }
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_ENTER:
        if (cmd_step == LINE_STEP_START_POINT) {
            if (wants_default_start(event)) {
                take_start(plain_hit_at(last_end_pt), dc);
            } else {
                reprompt_beep();
                input_point(CMD_START, dc);
            }
        } else if (event == WM_MBUTTONDOWN) {
            finish(dc);
        } else {
            reprompt_beep();
            input_point(CMD_START, dc);
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == LINE_STEP_END_POINT) preview(dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        finish(dc);
        return 0;
    case CMD_SUSPEND:
        line_snap_mask = LINE_SNAP_MASK_IDLE;
        if (cmd_step == LINE_STEP_END_POINT) {
            rubber_line_erase(dc);
            if (line_first_fixed) base_pt_set = 0;
        }
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        line_snap_mask = LINE_SNAP_MASK_LINE_CMD;
        if (cmd_step == LINE_STEP_END_POINT) {
            rb_drawn = 0;  // the repaint took the rubber line off the screen
            // Restores the base point from the stored first hit, since the suspend branch may have
            // switched it off; a pending first end still gives none.
            base_pt = first_hit.pt;
            base_pt_set = line_first_fixed;
        }
        input_point(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}
