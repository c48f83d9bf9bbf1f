#include "commands/pline.h"

#include <cstdio>

#include "commands/arc.h"
#include "commands/cmdconv.h"
#include "commands/pline_width.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/rubberband.h"

PNODE* cur_pline = nullptr;

namespace {

constexpr int STR_START_PROMPT = 2271;  // "%s 起始點<%s,%s>/設寬度線(W%s,%s):"
constexpr int STR_END_POINT = 2272;
constexpr int STR_THROUGH_POINT = 2273;
constexpr int STR_NO_ARC = 2274;
constexpr int STR_ZERO_LINE = 2275;

// Two points closer than this (squared) are one point.
constexpr double SAME_PT_SQ = 1e-8;
// The curve previews: the curve at 12 equal parameter steps.
constexpr int PREVIEW_STEPS = 12;
// The preview buffer holds this many points.
constexpr int FLAT_CAP = 100;

// What the segment being input keeps, and the drag images on the screen.
struct SegState {
    DPT end{};  // the end point of an arc or curve, once given
    DPT c1{};   // the first control point of a four-point curve
    // The preview arc.
    int arc_shown = 0;
    int arc_type = 0;
    DPT arc_sp{}, arc_ep{}, arc_cp{};
    // The curve preview: its point count, 0 when none is shown.
    int curve_points = 0;
    DPT pts[FLAT_CAP]{};
};
SegState g;

void reset_pline_cmd() {
    g = SegState{};
    cur_pline = nullptr;  // a test's drawing owns it
}
const bool registered_ = register_reset(&reset_pline_cmd);

int kind() { return pline_seg_mode; }
bool tangent_kind() {
    return kind() == ID_DRAW_PLINE_LINE_CONT || kind() == ID_DRAW_PLINE_BEZIER_CONT ||
           kind() == ID_DRAW_PLINE_BEZIER4_CONT;
}
bool line_kind() { return kind() == ID_DRAW_PLINE_LINE || kind() == ID_DRAW_PLINE_LINE_CONT; }
bool curve3_kind() { return kind() == ID_DRAW_PLINE_BEZIER || kind() == ID_DRAW_PLINE_BEZIER_CONT; }

// The foot of p on the tangent line: through last_end_pt along ref_dir.
DPT project_on_tangent(DPT p) {
    const double t = (p.x - last_end_pt.x) * ref_dir.x + (p.y - last_end_pt.y) * ref_dir.y;
    return DPT{last_end_pt.x + t * ref_dir.x, last_end_pt.y + t * ref_dir.y};
}

// --- drag images ------------------------------------------------------------------------

void arc_preview_erase(Dc* dc) {
    if (!g.arc_shown) return;
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_arc(g.arc_sp, g.arc_ep, g.arc_cp, g.arc_type == ET_ARC_CW ? 1 : 0, dc);
    g.arc_shown = 0;
}

void arc_preview_draw(int type, DPT sp, DPT ep, DPT cp, Dc* dc) {
    if (!dc || dc->isNull()) return;
    g.arc_type = type;
    g.arc_sp = sp;
    g.arc_ep = ep;
    g.arc_cp = cp;
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_arc(sp, ep, cp, type == ET_ARC_CW ? 1 : 0, dc);
    g.arc_shown = 1;
}

void curve_preview_erase(Dc* dc) {
    if (g.curve_points < 2) return;
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_points(g.curve_points, g.pts, dc);
    g.curve_points = 0;
}

void curve_preview_draw(int points, Dc* dc) {
    if (!dc || dc->isNull() || points < 2) return;
    g.curve_points = points;
    set_draw_mode(DF_XOR + rb_color, dc);
    draw_points(points, g.pts, dc);
}

// Takes every drag image of the segment input off the screen.
void erase_drag(Dc* dc) {
    rubber_line_erase(dc);
    arc_preview_erase(dc);
    curve_preview_erase(dc);
}

// A repaint took every drag image off the screen.
void forget_drag() {
    rb_drawn = 0;
    g.arc_shown = 0;
    g.curve_points = 0;
}

// --- segments ----------------------------------------------------------------------------

// A segment just appended to the polyline: the box measured again, the
// width-line preview updated, and the polyline drawn over it as a full
// redraw shows it (its start mark included) when its layer is shown.
void seg_added(PNODE* p, SNODE* s, Dc* dc) {
    if (!s) return;
    draw_entity(p, DF_MEASURE, nullptr, 0);
    update_width_preview(p, dc);
    draw_entity(p, DRAW_NORMAL, dc, 0);
}

void pline_add_line(PNODE* p, DPT end, Dc* dc) { seg_added(p, CREAT_SET_PLINE(p, end), dc); }

void pline_add_arc(PNODE* p, int type, DPT end, DPT centre, Dc* dc) {
    seg_added(p, CREAT_SET_PARC(p, type, end, centre), dc);
}

void pline_add_bezier3(PNODE* p, DPT end, DPT control, Dc* dc) { seg_added(p, CREAT_SET_PBEZ3(p, end, control), dc); }

void pline_add_bezier4(PNODE* p, DPT end, DPT c1, DPT c2, Dc* dc) {
    // The tangent kind makes the joint with the segment before smooth.
    if (kind() == ID_DRAW_PLINE_BEZIER4_CONT && p->segs.no > 0)
        p->segs.last->flags = (p->segs.last->flags & ~EF_NODE_KIND_MASK) | 0x40u;
    seg_added(p, CREAT_SET_PBEZ4(p, end, c1, c2), dc);
}

// ref_dir to the direction of travel at the end of an arc (kind 2 or 3).
void set_ref_arc_end(int type, DPT centre, DPT end) {
    set_ref_vector(centre, end);
    DPT t;
    perp_vec(ref_dir.x, ref_dir.y, type == ET_ARC_CCW ? 1 : 2, &t);
    ref_dir = t;
}

// The direction of travel at the start of a segment from start.
DPT start_dir(const SNODE* s, DPT start) {
    DPT d{1, 0};
    auto towards = [&](DPT sp, DPT q) { unit_vec(q.x - sp.x, q.y - sp.y, &d); };
    auto sink = seg_sink(towards,
                         [&](int type, DPT sp, DPT, DPT cp) {
                             DPT r;
                             unit_vec(sp.x - cp.x, sp.y - cp.y, &r);
                             perp_vec(r.x, r.y, type == ET_ARC_CCW ? 1 : 2, &d);
                         },
                         [&](DPT sp, DPT, DPT cp) { towards(sp, cp); },
                         [&](DPT sp, DPT, DPT cp, DPT) { towards(sp, cp); });
    entity_ops(s->type).trace(s, start, sink);
    return d;
}

// last_end_pt and ref_dir from the segment that ends the polyline.
void ref_from_last(const PNODE* p) {
    const SNODE* s = as_seg(p->segs.last);
    switch (s->type) {
    case ET_BEZIER3:
        set_ref_vector(s->cp, s->ep);
        break;
    case ET_BEZIER4:
        set_ref_vector(s->cp2, s->ep);
        break;
    case ET_ARC_CW:
    case ET_ARC_CCW:
        set_ref_arc_end(s->type, s->cp, s->ep);
        break;
    default:
        set_ref_vector(s->sp, s->ep);
        break;
    }
}

// --- prompts ---------------------------------------------------------------------------------

void start_prompt() {
    char x[64], y[64], l[64], r[64], buf[260];
    format_real(x, sizeof x, 3, last_end_pt.x);
    format_real(y, sizeof y, 3, last_end_pt.y);
    if (pline_width_flags & PLINE_WIDTH_LEFT)
        format_real(l, sizeof l, 3, pline_width_left);
    else
        std::snprintf(l, sizeof l, "0");
    if (pline_width_flags & PLINE_WIDTH_RIGHT)
        format_real(r, sizeof r, 3, pline_width_right);
    else
        std::snprintf(r, sizeof r, "0");
    std::snprintf(buf, sizeof buf, load_str(STR_START_PROMPT), cmd_name, x, y, l, r);
    set_prompt(buf);
}

// An input error: the box, the prompt again and the same input.
void input_error(int id, Dc* dc) {
    error_id(id);
    set_prompt(prompt_text);
    input_point(CMD_START, dc);
}

// --- the segment input ------------------------------------------------------------------------

// Starts the next segment at the polyline's end.
void seg_start(Dc* dc) {
    cmd_step = PLINE_STEP_FIRST;
    set_cmd_name_menu(MENU_PLINE_KINDS, kind(), 0);
    base_pt = last_end_pt;
    base_pt_set = 1;
    rb_anchor = last_end_pt;
    rb_end = last_end_pt;
    rb_drawn = 0;
    g.arc_shown = 0;
    g.curve_points = 0;
    prompt(STR_END_POINT);
    input_point(CMD_START, dc);
}

// The segment is made: the next one starts at its end.
void seg_made(Dc* dc) { seg_start(dc); }

// The end point of an arc or curve at step 1.
void take_end(DPT p, Dc* dc) {
    rubber_line_erase(dc);
    if (pt_dist_sq(p, cur_pline->ep) <= SAME_PT_SQ) {
        input_error(STR_ZERO_LINE, dc);
        return;
    }
    g.end = p;
    first_hit = snap_hit;
    first_hit.pt = p;
    g.arc_shown = 0;
    g.curve_points = 0;
    base_pt_set = 0;
    cmd_step = PLINE_STEP_SECOND;
    prompt(STR_THROUGH_POINT);
    input_point(CMD_START, dc);
}

// A control point: the cursor or a given point, on the tangent line in the
// tangent kinds.
DPT control_of(DPT p) { return tangent_kind() ? project_on_tangent(p) : p; }

void seg_move(Dc* dc) {
    DPT p;
    switch (cmd_step) {
    case PLINE_STEP_FIRST:
        if (kind() == ID_DRAW_PLINE_ARC_CONT) {
            arc_preview_erase(dc);
            cur_input_point(&p);
            DPT c;
            if (const int type = arc_center_by_tangent(ref_dir, last_end_pt, p, &c))
                arc_preview_draw(type, last_end_pt, p, c, dc);
            return;
        }
        if (kind() == ID_DRAW_PLINE_LINE_CONT)
            p = project_on_tangent(raw_cursor_point());
        else
            cur_input_point(&p);
        rubber_line_to(p, dc);
        return;
    case PLINE_STEP_SECOND:
        if (kind() == ID_DRAW_PLINE_ARC) {
            arc_preview_erase(dc);
            DPT c;
            if (const int type = arc_by_3pts(last_end_pt, raw_cursor_point(), g.end, &c))
                arc_preview_draw(type, last_end_pt, g.end, c, dc);
            return;
        }
        curve_preview_erase(dc);
        curve_preview_draw(eval_bezier3(PREVIEW_STEPS, last_end_pt, g.end, control_of(raw_cursor_point()), g.pts), dc);
        return;
    case PLINE_STEP_CONTROL2:
        curve_preview_erase(dc);
        curve_preview_draw(bezier4_eval(PREVIEW_STEPS, last_end_pt, g.end, g.c1, raw_cursor_point(), g.pts), dc);
        return;
    default:
        return;
    }
}

// A point given at steps 1-3.
void seg_point(Dc* dc) {
    const DPT p = input_pt;
    switch (cmd_step) {
    case PLINE_STEP_FIRST: {
        if (line_kind()) {
            rubber_line_erase(dc);
            const DPT end = kind() == ID_DRAW_PLINE_LINE_CONT ? project_on_tangent(p) : p;
            if (pt_dist_sq(end, cur_pline->ep) <= SAME_PT_SQ) {
                input_error(STR_ZERO_LINE, dc);
                return;
            }
            const DPT from = last_end_pt;
            pline_add_line(cur_pline, end, dc);
            set_ref_vector(from, end);
            seg_made(dc);
            return;
        }
        if (kind() == ID_DRAW_PLINE_ARC_CONT) {
            arc_preview_erase(dc);
            if (pt_dist_sq(p, cur_pline->ep) <= SAME_PT_SQ) {
                input_error(STR_ZERO_LINE, dc);
                return;
            }
            DPT c;
            const int type = arc_center_by_tangent(ref_dir, last_end_pt, p, &c);
            if (!type) {
                input_error(STR_NO_ARC, dc);
                return;
            }
            pline_add_arc(cur_pline, type, p, c, dc);
            set_ref_arc_end(type, c, p);
            seg_made(dc);
            return;
        }
        take_end(p, dc);
        return;
    }
    case PLINE_STEP_SECOND: {
        if (kind() == ID_DRAW_PLINE_ARC) {
            arc_preview_erase(dc);
            DPT c;
            const int type = arc_by_3pts(last_end_pt, p, g.end, &c);
            if (!type) {
                input_error(STR_NO_ARC, dc);
                return;
            }
            pline_add_arc(cur_pline, type, g.end, c, dc);
            set_ref_arc_end(type, c, g.end);
            seg_made(dc);
            return;
        }
        curve_preview_erase(dc);
        const DPT control = control_of(p);
        if (curve3_kind()) {
            pline_add_bezier3(cur_pline, g.end, control, dc);
            set_ref_vector(control, g.end);
            seg_made(dc);
            return;
        }
        g.c1 = control;
        second_hit = snap_hit;
        second_hit.pt = control;
        g.curve_points = 0;
        cmd_step = PLINE_STEP_CONTROL2;
        prompt(STR_THROUGH_POINT);
        input_point(CMD_START, dc);
        return;
    }
    case PLINE_STEP_CONTROL2:
        curve_preview_erase(dc);
        pline_add_bezier4(cur_pline, g.end, g.c1, p, dc);
        set_ref_vector(p, g.end);
        seg_made(dc);
        return;
    default:
        return;
    }
}

// A middle click at step 2 or 3: one input back.
void seg_back(Dc* dc) {
    if (cmd_step == PLINE_STEP_CONTROL2) {
        // Back to the first control point, the end point kept.
        curve_preview_erase(dc);
        snap_hit = first_hit;
        g.curve_points = 0;
        cmd_step = PLINE_STEP_SECOND;
        prompt(STR_THROUGH_POINT);
        input_point(CMD_START, dc);
        return;
    }
    erase_drag(dc);
    seg_start(dc);
}

// --- the command ---------------------------------------------------------------------------------

void take_start(DPT s, Dc* dc) {
    last_end_pt = s;
    cur_pline = new_pline(&draw_list, s, s);
    if (!cur_pline) {
        end_command_nodc();
        return;
    }
    cur_pline->box[0] = cur_pline->box[2] = static_cast<float>(s.x);
    cur_pline->box[1] = cur_pline->box[3] = static_cast<float>(s.y);
    seg_start(dc);
}

// Ends the command: a polyline with segments is committed (closed when its
// ends meet), one without is removed.
void finish(Dc* dc) {
    erase_drag(dc);
    if (cur_pline) {
        if (cur_pline->segs.no == 0) {
            ehead_delete(&draw_list, cur_pline);
        } else {
            if (pt_dist_sq(cur_pline->sp, cur_pline->ep) <= SAME_PT_SQ)
                cur_pline->flags |= EF_CLOSED;
            else
                cur_pline->flags &= ~EF_CLOSED;
            commit_pline(&draw_list, cur_pline, dc);
        }
        cur_pline = nullptr;
    }
    clear_width_preview();
    end_command_nodc();
}

// "C": a line back to the start closes the polyline, which is committed.
void close_pline(Dc* dc) {
    erase_drag(dc);
    const DPT start = cur_pline->sp;
    const DPT from = last_end_pt;
    pline_add_line(cur_pline, start, dc);
    set_ref_vector(from, start);
    cur_pline->flags |= EF_CLOSED;
    commit_pline(&draw_list, cur_pline, dc);
    cur_pline = nullptr;
    clear_width_preview();
    end_command_nodc();
}

// "U" or ESC after the start point: the last segment back, or with none
// left the polyline removed and the command ended.
void take_back(Dc* dc) {
    erase_drag(dc);
    if (cur_pline->segs.no == 0) {
        ehead_delete(&draw_list, cur_pline);
        cur_pline = nullptr;
        clear_width_preview();
        end_command_nodc();
        return;
    }
    pline_undo_seg(cur_pline, dc);
    draw_entity(cur_pline, DRAW_NORMAL_EXT, dc, 0);
    cur_cmd = last_cmd = ID_DRAW_PLINE;
    seg_start(dc);
}

// A kind chosen in the popup menu (its id in last_cmd).
void kind_chosen(Dc* dc) {
    const int chosen = last_cmd;
    last_cmd = ID_DRAW_PLINE;
    if (chosen < ID_DRAW_PLINE_LINE || chosen > ID_DRAW_PLINE_BEZIER4_CONT) return;
    pline_seg_mode = chosen;
    if (cmd_step == PLINE_STEP_START) return;
    erase_drag(dc);
    cur_cmd = ID_DRAW_PLINE;
    seg_start(dc);
}

void on_enter(Dc* dc) {
    const int key = peek_upper(typed_text);
    if (cmd_step == PLINE_STEP_START) {
        if (key == 0) {
            take_start(last_end_pt, dc);
        } else if (key == 'W') {
            run_pline_width_dlg();
            start_prompt();
            input_point(CMD_START, dc);
        } else {
            reprompt_beep();
            input_point(CMD_START, dc);
        }
        return;
    }
    if (key == 'C' && cur_pline->segs.no > 0) {
        close_pline(dc);
    } else if (key == 'U') {
        take_back(dc);
    } else if (key == 0) {
        finish(dc);
    } else {
        reprompt_beep();
        input_point(CMD_START, dc);
    }
}

}  // namespace

int pline_undo_seg(PNODE* p, Dc* dc) {
    if (!p || p->type != ET_PLINE || p->segs.no == 0) return -1;
    // The polyline is erased whole (its start mark with it); the caller
    // draws what is left.
    draw_entity(p, width_erase_flags(), dc, 0);
    ENODE* last = p->segs.last;
    SNODE* s = as_seg(last);
    pline_remove_seg(p, last);
    if (p->segs.no == 0) {
        last_end_pt = p->sp;
        ref_dir = start_dir(s, p->sp);
    } else {
        ref_from_last(p);
    }
    free_enode(s);
    update_width_preview(p, dc);
    return 1;
}

int cmd_draw_pline(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        cur_pline = nullptr;
        g = SegState{};
        set_cmd_name_menu(MENU_PLINE_KINDS, 0, 0);
        start_prompt();
        clear_width_preview();
        input_point(CMD_START, dc);
        return 0;
    case CMD_HELP:
        if (cmd_step != PLINE_STEP_START) erase_drag(dc);
        return popup_cmd_menu(MENU_PLINE_KINDS);
    case ID_DRAW_PLINE:
        kind_chosen(dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == PLINE_STEP_START)
            take_start(input_pt, dc);
        else
            seg_point(dc);
        return 0;
    case WM_MBUTTONDOWN:
        if (cmd_step == PLINE_STEP_START)
            take_start(last_end_pt, dc);
        else if (cmd_step == PLINE_STEP_FIRST)
            finish(dc);
        else
            seg_back(dc);
        return 0;
    case CMD_ENTER:
        on_enter(dc);
        return 0;
    case CMD_BREAK:
        if (cmd_step == PLINE_STEP_START)
            finish(dc);
        else
            take_back(dc);
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        finish(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step != PLINE_STEP_START) seg_move(dc);
        return 0;
    case CMD_SUSPEND:
        if (cmd_step != PLINE_STEP_START) {
            erase_drag(dc);
            base_pt_set = 0;
        }
        input_point(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (cmd_step == PLINE_STEP_START) {
            input_point(CMD_REPAINT, dc);
            return 0;
        }
        forget_drag();
        if (cmd_step == PLINE_STEP_FIRST) {
            base_pt = last_end_pt;
            base_pt_set = 1;
        }
        input_point(CMD_REPAINT, dc);
        draw_width_preview(DRAW_NORMAL, dc);
        if (cur_pline && cur_pline->segs.no > 0 && pline_width_flags)
            draw_width_cap(pline_cap_kind, cap_start_right, cap_start_left, DRAW_NORMAL, 0, dc);
        return 0;
    default:
        return 0;
    }
}
