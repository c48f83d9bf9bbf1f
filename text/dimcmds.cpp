/*
 * Turns the events of the dimension commands (start, click, move, Enter, cancel, suspend, repaint)
 * into dimension entities. The interactive handlers are small state machines: cmd_step tells what
 * an event means, clicks and picks fill dim_pts and dim_text_buf, and the last step hands both to
 * make_dimension and restarts the command. Between clicks a layout is drawn in XOR and remembered
 * in shown, so it has to be taken off before another is drawn or the entity is added. The baseline
 * and continued commands have no preview; they derive the points from an earlier dimension,
 * dim_base. Handlers that serve several commands tell them apart by cur_cmd, which must hold the
 * running command's id.
 */
#include "text/dimcmds.h"

#include <cstdio>
#include <cstring>

#include "commands/cmdconv.h"
#include "commands/dimcfg.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "text/dim.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pen.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/rubberband.h"

// The meaning depends on the kind. Linear: P0 and P1 are the origins, P2 lies on the dimension
// line. Angular: P0 is the vertex, P1 and P2 the legs, P3 a point on the arc. Radial: P1 is on the
// circle, P2 is the text point, P0 the centre or, for a diameter, the opposite point. Leader:
// arrow tip, bend, text point.
DPT dim_pts[4];
// Holds the measured value until the user types another text over it; the radial prefix is not in
// it but is added when the dimension is made.
char dim_text_buf[168];
// Points into draw_list and owns nothing. The entity can be erased between two clicks, so
// chain_cmd looks it up in the list before reading it.
DIMENSION* dim_base;

namespace {

enum : int {
    STR_FIRST_ORIGIN = 2631,
    STR_SECOND_ORIGIN = 2632,
    STR_LINE_POS = 2633,
    STR_PICK_ARC = 2634,
    STR_PICK_ANGLE = 2635,
    STR_VERTEX = 2636,
    STR_ANGLE_END1 = 2637,
    STR_ANGLE_END2 = 2638,
    STR_START = 2639,
    STR_NEXT = 2640,
    STR_NEXT_NOTE = 2641,
    STR_NOTE_TEXT = 2642,
    STR_NO_BASE = 2643,
    STR_NEXT_ORIGIN = 2644,
    STR_PICK_ENTITY = 2645,
    STR_PICK_LINE2 = 2646,
    STR_PARALLEL = 2647,
};

// Pick type masks: a bit per entity type (bit n for type n + 1), and
// polyline segments and members of instances judged by their own types.
constexpr int MASK_LINEAR = 0x816F;
// The union of the two masks below (0x8101 | 0x810E = 0x810F): an angle can start from a line, an
// arc or a circle.
constexpr int MASK_ANGLE = 0x810F;
constexpr int MASK_LINE = 0x8101;
constexpr int MASK_ARC_CIRCLE = 0x810E;

// The first line picked for an angle, the centre and radius of the circle
// of a radius or diameter dimension.
DPT angle_line[2];
// Kept apart from dim_pts because radial_points overwrites dim_pts[0] with the opposite point for
// a diameter, and every cursor move needs the true centre again.
DPT radial_centre;
double radial_radius;

// The preview on the screen: the layout drawn last (erased by drawing it
// again), valid while rb_drawn is set.
DIM_LAYOUT shown;

void reset_dim_cmds() {
    std::memset(dim_pts, 0, sizeof dim_pts);
    dim_text_buf[0] = 0;
    dim_base = nullptr;
    angle_line[0] = angle_line[1] = DPT{0.0, 0.0};
    radial_centre = DPT{0.0, 0.0};
    radial_radius = 0.0;
    dim_reset(&shown);
}
// The comma expression runs the reset once during static initialisation and then registers it; the
// variable exists just to carry that initialiser.
const bool registered_ = (reset_dim_cmds(), register_reset(&reset_dim_cmds));

// 1 when the entity is still a member of the list (the base of the
// baseline commands may have been erased meanwhile).
bool in_list(const EHEAD* list, const ENODE* e) {
    // Compares addresses and reads nothing through e, so the caller can ask about an entity before
    // touching its fields.
    for (const ENODE* n = list->first; n; n = n->next)
        if (n == e) return true;
    return false;
}

// Null, empty, and text of blanks and tabs alone count as no text, so an Enter after a few spaces
// acts as a bare Enter.
bool has_text(const char* s) {
    for (; s && *s; ++s)
        if (*s != ' ' && *s != '\t') return true;
    return false;
}

// Null becomes an empty text; a longer one is cut to 167 bytes plus the terminator.
void set_text(const char* s) { std::snprintf(dim_text_buf, sizeof dim_text_buf, "%s", s ? s : ""); }
void set_length_text(double v) { format_real(dim_text_buf, sizeof dim_text_buf, cfg_dim_dig_of_len, v); }
// The absolute value drops the turning direction, so swapping the legs gives the same text. Vertex
// (0,0) with legs (1,0) and (0,1) turns by pi/2, about 1.5708, and times 57.2958 that gives 90.
void set_angle_text(DPT vertex, DPT a, DPT b) {
    const double deg = std::fabs(vec_turn_angle(DPT{a.x - vertex.x, a.y - vertex.y}, DPT{b.x - vertex.x, b.y - vertex.y})) *
                       DIM_DEG_PER_RAD;
    format_real(dim_text_buf, sizeof dim_text_buf, cfg_dim_dig_of_ang, deg);
}

bool no_dc(Dc* dc) { return !dc || dc->isNull(); }

// XOR drawing undoes itself: the same layout drawn twice in the same colour restores the pixels.
// Showing and hiding therefore both go through here.
void draw_shown(Dc* dc) {
    set_draw_mode(DF_XOR + rb_color, dc);
    dim_layout_draw(&shown, dc);
}

// Erases from shown, not from dim_pts, so callers may change the points before or after this call.
// Calling it with nothing on the screen does nothing.
void preview_hide(Dc* dc) {
    if (no_dc(dc) || rb_drawn != 1) return;
    draw_shown(dc);
    rb_drawn = 0;
}

// Overwrites shown without erasing what it described. Callers hide the old preview first,
// otherwise its lines could no longer be taken off.
void preview_show_layout(const DIM_LAYOUT& l, Dc* dc) {
    if (no_dc(dc)) return;
    shown = l;
    draw_shown(dc);
    rb_drawn = 1;
}

// A suspend or repaint handed to the input step that runs: the entity pick
// when picking, else the point input when pointing; a suspend takes the
// preview off first, a repaint has taken it off already.
int pass_suspend_or_repaint(int event, Dc* dc, bool picking, bool pointing) {
    // After a repaint the preview's pixels are gone, and a further XOR pass would draw it instead
    // of erasing it; hence just the flag is cleared. The next cursor move shows the preview again.
    if (event == CMD_SUSPEND)
        preview_hide(dc);
    else
        rb_drawn = 0;
    if (picking)
        select_input(event, dc);
    else if (pointing)
        input_point(event, dc);
    if (event == CMD_SUSPEND) cmd_suspended = SUSPEND_DONE;
    return 0;
}

// The dimension of dim_pts as the running command lays it out.
void dim_preview_show(Dc* dc) {
    // layout_dimension fills a reset layout and accepts command ids as well as kinds, which is why
    // cur_cmd can be passed as it is. An id it does not know leaves the layout empty.
    DIM_LAYOUT l;
    dim_reset(&l);
    layout_dimension(&l, cur_cmd, dim_pts);
    preview_show_layout(l, dc);
}

// The leader so far: its segments to P1 (and P2 at the text step) and the
// arrow at P0.
void leader_preview_show(int segments, Dc* dc) {
    // segments is 1 or 2. The counts serve as write positions, so each entry is added and counted
    // in one step; at most two of the three line slots and one of the two arrow slots are used.
    DIM_LAYOUT l;
    dim_reset(&l);
    l.lines[l.line_count++] = DIM_SEG{dim_pts[0], dim_pts[1]};
    if (segments > 1) l.lines[l.line_count++] = DIM_SEG{dim_pts[1], dim_pts[2]};
    l.arrows[l.arrow_count++] = DIM_ARROW{dim_pts[0], dim_pts[1]};
    preview_show_layout(l, dc);
}

DPT cursor_pt() {
    DPT p;
    cur_input_point(&p);
    return p;
}

// Makes the dimension of dim_pts with the text and records it as one undo
// step.
DIMENSION* make_dimension(int kind, const char* text, Dc* dc) {
    // new_dimension copies points and text, so the restart that usually follows may reuse the
    // buffers. A null text makes the build write the measured value, which the baseline and
    // continued commands rely on.
    DIMENSION* d = new_dimension(&draw_list, kind, dim_pts, text);
    cmd_add_entity(d, dc, DRAW_NORMAL_EXT);
    return d;
}

// Feeds the handler its own CMD_START, so a command goes on making dimensions until the user ends
// it.
void restart(int (*handler)(int, Dc*), Dc* dc) { handler(CMD_START, dc); }

// Also used to ask the same step again, since passing the current step just renews the prompt and
// the point input.
void point_step(int step, int prompt_id, Dc* dc) {
    prompt(prompt_id);
    cmd_step = step;
    input_point(CMD_START, dc);
}

// Two inputs are open at once here: a point places the text or dimension line, while a typed text
// replaces the default shown in the prompt. dim_text_buf must therefore be filled before this
// call.
void text_step(int step, Dc* dc) {
    prompt_str_default(STR_LINE_POS, dim_text_buf);
    cmd_step = step;
    input_point(CMD_START, dc);
}

// Enter or the right button while the text is placed: a typed text becomes
// the dimension's text, the right button beeps, and the step asks again.
void text_step_again(int event, int step, Dc* dc) {
    // A bare Enter keeps the present text. With "25.4" measured, typing "25 typ." and Enter makes
    // that the new default, and the next click places it.
    if (event == CMD_ENTER && has_text(typed_text)) set_text(typed_text);
    if (event == WM_MBUTTONDOWN) beep_error();
    text_step(step, dc);
}

// A dimension command starts with no state of the one before and no rubber
// line on the screen.
void start_dim_cmd() {
    reset_cmd_state(0);
    set_cmd_name();
    rb_drawn = 0;
}

// pick_type_mask is shared by all picks, so each pick step sets its own mask, also when it merely
// asks again.
void select_step(int step, int prompt_id, int mask, Dc* dc) {
    set_select_prompt(prompt_id);
    pick_type_mask = mask;
    cmd_step = step;
    select_input(CMD_SELECT, dc);
}

// The primitive of the entity picked last, its pick marks cleared; a
// polyline without a picked segment gives none (type 0).
HIT_PRIM take_pick() {
    // The primitive is returned by value, and for a polyline or an instance it is the part that
    // was hit, not the whole entity. pick_hit stays as it was, so callers can still read
    // pick_hit.cursor afterwards.
    if (!pick_hit.ent) return HIT_PRIM{};
    pick_hit.ent->flags &= ~(EF_PICK | EF_PICK2);
    return pick_hit.prim;
}

void end_cmd(Dc* dc) {
    // The preview has to go while a dc is at hand; end_command_nodc receives none.
    preview_hide(dc);
    end_command_nodc();
}

// --- horizontal, vertical, aligned ---------------------------------------------------

enum LinearStep { LIN_FIRST = 0, LIN_SECOND = 1, LIN_LINE = 2, LIN_PICK = 3 };

// ID_DIM_HORZ gives 1 (DIM_HORZ) and the id two above it gives 3 (DIM_ALIGN). This holds only
// while the command ids run in the same order as the kinds, without gaps; cmd_dim_radius uses the
// same offset.
int linear_kind() { return cur_cmd - (ID_DIM_HORZ - 1); }

// P2 kept on the dimension line's constraint: the horizontal kind keeps its
// y, the vertical its x, the aligned one lies on the perpendicular through
// P1.
void constrain_p2(DPT p) {
    // With P1 at (10,0) and the cursor at (14,5), the horizontal kind gives (10,5) and the
    // vertical (14,0). For the aligned kind with P0 at (0,0) the foot is (10,5); if no foot can be
    // found, the cursor point itself is taken.
    switch (cur_cmd) {
    case ID_DIM_HORZ: dim_pts[2] = DPT{dim_pts[1].x, p.y}; break;
    case ID_DIM_VERT: dim_pts[2] = DPT{p.x, dim_pts[1].y}; break;
    default:
        if (!foot_pt_perp(p, dim_pts[0], dim_pts[1], &dim_pts[2])) dim_pts[2] = p;
        break;
    }
}

// Both origins are known: the measured text, the dimension line through P1
// until the cursor moves.
void linear_origins_taken(Dc* dc) {
    // For origins (0,0) and (30,40) the horizontal text is 30, the vertical 40 and the aligned 50.
    // Differences are taken absolute, so the order of the origins does not matter.
    const DPT a = dim_pts[0], b = dim_pts[1];
    switch (cur_cmd) {
    case ID_DIM_HORZ: set_length_text(std::fabs(b.x - a.x)); break;
    case ID_DIM_VERT: set_length_text(std::fabs(b.y - a.y)); break;
    default: set_length_text(pt_dist(a, b)); break;
    }
    // Reached from the second click, where a preview is showing, and from an entity pick, where
    // there is none; the hide covers both.
    preview_hide(dc);
    dim_pts[2] = dim_pts[1];
    dim_preview_show(dc);
    text_step(LIN_LINE, dc);
}

void linear_pick(Dc* dc) {
    if (!pick_hit.ent) return;
    const HIT_PRIM p = take_pick();
    // The entity was hit but yielded no usable primitive, so the same pick is asked for again
    // instead of ending the command.
    if (p.type == 0) {
        select_step(LIN_PICK, STR_PICK_ENTITY, MASK_LINEAR, dc);
        return;
    }
    // A circle is measured across its diameter. With centre (5,5) and radius 2 the horizontal kind
    // gets the origins (3,5) and (7,5), hence 4; the aligned kind takes the diameter on which the
    // pick position lies.
    if (p.type == ET_CIRCLE) {
        const DPT c = p.cp;
        const double r = p.rad;
        switch (cur_cmd) {
        case ID_DIM_HORZ:
            dim_pts[0] = DPT{c.x - r, c.y};
            dim_pts[1] = DPT{c.x + r, c.y};
            break;
        case ID_DIM_VERT:
            dim_pts[0] = DPT{c.x, c.y - r};
            dim_pts[1] = DPT{c.x, c.y + r};
            break;
        default:
            pt_toward(pick_hit.cursor, c, r, &dim_pts[0]);
            mirror_pt(dim_pts[0], c, &dim_pts[1]);
            break;
        }
    } else {
        // Other primitives are measured between their ends, an arc thus along its chord. A point
        // has just one position, so both origins coincide and the measured value is 0.
        dim_pts[0] = p.sp;
        dim_pts[1] = p.type == ET_POINT ? p.sp : p.ep;
    }
    linear_origins_taken(dc);
}

}  // namespace

// Serves the horizontal, vertical and aligned commands. The usual path is LIN_FIRST, LIN_SECOND,
// LIN_LINE; a bare Enter at the first step goes to LIN_PICK instead, which supplies both origins
// at once and joins the path at LIN_LINE.
int cmd_dim_linear(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        start_dim_cmd();
        point_step(LIN_FIRST, STR_FIRST_ORIGIN, dc);
        return 0;
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case LIN_FIRST:
            dim_pts[0] = input_pt;
            base_pt = input_pt;
            base_pt_set = 1;
            point_step(LIN_SECOND, STR_SECOND_ORIGIN, dc);
            break;
        case LIN_SECOND:
            dim_pts[1] = input_pt;
            linear_origins_taken(dc);
            break;
        case LIN_LINE:
            // The preview comes off before the finished dimension is drawn; an XOR pass made
            // afterwards would disturb the pixels of the new lines.
            preview_hide(dc);
            constrain_p2(input_pt);
            make_dimension(linear_kind(), dim_text_buf, dc);
            restart(&cmd_dim_linear, dc);
            break;
        case LIN_PICK:
            linear_pick(dc);
            break;
        default:
            break;
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == LIN_SECOND) {
            // While the second origin is sought, P2 follows P1, so the previewed dimension line
            // runs through the cursor.
            preview_hide(dc);
            dim_pts[1] = cursor_pt();
            dim_pts[2] = dim_pts[1];
            dim_preview_show(dc);
        } else if (cmd_step == LIN_LINE) {
            preview_hide(dc);
            constrain_p2(cursor_pt());
            dim_preview_show(dc);
        }
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN: {
        const bool typed = event == CMD_ENTER && has_text(typed_text);
        switch (cmd_step) {
        case LIN_FIRST:
            // Typed text that arrives here is refused and the point asked for again; no text
            // switches to picking an entity.
            if (typed) {
                reprompt_beep();
                input_point(CMD_START, dc);
            } else {
                select_step(LIN_PICK, STR_PICK_ENTITY, MASK_LINEAR, dc);
            }
            break;
        case LIN_SECOND:
            if (event == WM_MBUTTONDOWN) beep_error();
            point_step(LIN_SECOND, STR_SECOND_ORIGIN, dc);
            break;
        case LIN_LINE:
            text_step_again(event, LIN_LINE, dc);
            break;
        case LIN_PICK:
            // The way back: no text, or the button, returns from the entity pick to the first
            // origin.
            if (event == WM_MBUTTONDOWN || !typed)
                restart(&cmd_dim_linear, dc);
            else
                beep_error();
            break;
        default:
            break;
        }
        return 0;
    }
    case CMD_ESC:
    case CMD_CANCEL:
        end_cmd(dc);
        return 0;
    case CMD_SUSPEND:
    case CMD_REPAINT:
        return pass_suspend_or_repaint(event, dc, cmd_step == LIN_PICK, true);
    default:
        return 0;
    }
}

// --- angular ------------------------------------------------------------------------------

namespace {

// Four routes lead to ANG_ARC. An arc gives vertex and both legs at once; a circle gives vertex
// and first leg and goes on at ANG_END2; a line needs ANG_LINE2; a bare Enter at ANG_PICK asks for
// ANG_VERTEX, ANG_END1 and ANG_END2 in turn.
enum AngleStep { ANG_PICK = 0, ANG_VERTEX = 1, ANG_END1 = 2, ANG_END2 = 3, ANG_ARC = 4, ANG_LINE2 = 5 };

// The second leg point is known (P2, with P3 on it): the measured angle and
// the arc position step.
void angle_second_taken(Dc* dc) {
    // P3 needs a value before the cursor first moves. The text is set before text_step because
    // that call shows it as the default.
    dim_pts[3] = dim_pts[2];
    set_angle_text(dim_pts[0], dim_pts[1], dim_pts[2]);
    text_step(ANG_ARC, dc);
}

// The end of a line farther from p.
DPT far_end(DPT sp, DPT ep, DPT p) { return pt_dist_sq(ep, p) < pt_dist_sq(sp, p) ? sp : ep; }

void angle_pick(Dc* dc) {
    if (!pick_hit.ent) return;
    const HIT_PRIM p = take_pick();
    switch (p.type) {
    case ET_ARC_CW:
    case ET_ARC_CCW:
        dim_pts[0] = p.cp;
        dim_pts[1] = p.sp;
        dim_pts[2] = p.ep;
        base_pt = p.cp;
        base_pt_set = 1;
        angle_second_taken(dc);
        return;
    // The place where the circle was picked fixes the first leg, so one more point is enough.
    case ET_CIRCLE:
        dim_pts[0] = p.cp;
        pt_toward(pick_hit.cursor, p.cp, p.rad, &dim_pts[1]);
        base_pt = p.cp;
        base_pt_set = 1;
        point_step(ANG_END2, STR_ANGLE_END2, dc);
        return;
    case ET_LINE:
        // The ends are copied, since the next pick replaces pick_hit.
        angle_line[0] = p.sp;
        angle_line[1] = p.ep;
        select_step(ANG_LINE2, STR_PICK_LINE2, MASK_LINE, dc);
        return;
    default:
        select_step(ANG_PICK, STR_PICK_ANGLE, MASK_ANGLE, dc);
        return;
    }
}

void angle_second_line(Dc* dc) {
    if (!pick_hit.ent) return;
    const HIT_PRIM p = take_pick();
    if (p.type != ET_LINE) {
        select_step(ANG_LINE2, STR_PICK_LINE2, MASK_LINE, dc);
        return;
    }
    DPT x;
    // The lines (-2,0)-(10,0) and (0,-1)-(0,8) cross at (0,0); the far ends (10,0) and (0,8)
    // become the legs and the text reads 90. Without a crossing there is no vertex, so another
    // second line is asked for while the first is kept.
    if (!line_line_cross2(angle_line[0], angle_line[1], p.sp, p.ep, &x)) {
        status_msg_id_beep(STR_PARALLEL);
        select_step(ANG_LINE2, STR_PICK_LINE2, MASK_LINE, dc);
        return;
    }
    dim_pts[0] = x;
    dim_pts[1] = far_end(angle_line[0], angle_line[1], x);
    dim_pts[2] = far_end(p.sp, p.ep, x);
    base_pt = x;
    base_pt_set = 1;
    angle_second_taken(dc);
}

}  // namespace

int cmd_dim_angle(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        start_dim_cmd();
        select_step(ANG_PICK, STR_PICK_ANGLE, MASK_ANGLE, dc);
        return 0;
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case ANG_PICK: angle_pick(dc); break;
        case ANG_VERTEX:
            dim_pts[0] = input_pt;
            // Both ends start on the vertex, so the rubber line has no length until the cursor
            // moves. With just one leg known, an angular layout cannot be previewed yet.
            rb_anchor = input_pt;
            rb_end = input_pt;
            base_pt = input_pt;
            base_pt_set = 1;
            point_step(ANG_END1, STR_ANGLE_END1, dc);
            break;
        case ANG_END1:
            // The next step previews a whole layout, so the rubber line must be off the screen
            // before that takes over.
            rubber_line_erase(dc);
            dim_pts[1] = input_pt;
            point_step(ANG_END2, STR_ANGLE_END2, dc);
            break;
        case ANG_END2:
            preview_hide(dc);
            dim_pts[2] = input_pt;
            angle_second_taken(dc);
            break;
        case ANG_ARC:
            preview_hide(dc);
            dim_pts[3] = input_pt;
            make_dimension(DIM_ANGLE, dim_text_buf, dc);
            restart(&cmd_dim_angle, dc);
            break;
        case ANG_LINE2: angle_second_line(dc); break;
        default: break;
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == ANG_END1) {
            rubber_line_to(cursor_pt(), dc);
        } else if (cmd_step == ANG_END2) {
            preview_hide(dc);
            // P3 moves together with P2, so the previewed arc passes through the cursor; at
            // ANG_ARC the legs stay fixed and P3 moves alone.
            dim_pts[2] = dim_pts[3] = cursor_pt();
            dim_preview_show(dc);
        } else if (cmd_step == ANG_ARC) {
            preview_hide(dc);
            dim_pts[3] = cursor_pt();
            dim_preview_show(dc);
        }
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN: {
        const bool typed = event == CMD_ENTER && has_text(typed_text);
        switch (cmd_step) {
        case ANG_PICK:
            if (typed)
                beep_error();
            else
                point_step(ANG_VERTEX, STR_VERTEX, dc);
            break;
        case ANG_LINE2: beep_error(); break;
        case ANG_ARC:
            text_step_again(event, ANG_ARC, dc);
            break;
        default:
            reprompt_beep();
            input_point(CMD_START, dc);
            break;
        }
        return 0;
    }
    case CMD_ESC:
    case CMD_CANCEL:
        // preview_hide can erase only what shown describes; the rubber line of this step needs its
        // own erase, and before end_cmd.
        if (cmd_step == ANG_END1) rubber_line_erase(dc);
        end_cmd(dc);
        return 0;
    case CMD_SUSPEND:
    case CMD_REPAINT:
        if (event == CMD_SUSPEND && cmd_step == ANG_END1) rubber_line_erase(dc);
        return pass_suspend_or_repaint(event, dc, cmd_step == ANG_LINE2, cmd_step != ANG_PICK);
    default:
        return 0;
    }
}

// --- radius and diameter ------------------------------------------------------------------

namespace {

enum RadialStep { RAD_PICK = 0, RAD_TEXT = 1 };

// With centre (0,0), radius 5 and p (10,0), P2 is (10,0) and P1 is (5,0). P0 is the centre for a
// radius and (-5,0) for a diameter.
void radial_points(DPT p) {
    dim_pts[2] = p;
    pt_toward(p, radial_centre, radial_radius, &dim_pts[1]);
    if (cur_cmd == ID_DIM_DIA)
        mirror_pt(dim_pts[1], radial_centre, &dim_pts[0]);
    else
        dim_pts[0] = radial_centre;
}

void radial_pick(Dc* dc) {
    if (!pick_hit.ent) return;
    const HIT_PRIM p = take_pick();
    if (p.type == ET_CIRCLE) {
        radial_radius = p.rad;
    } else if (p.type == ET_ARC_CW || p.type == ET_ARC_CCW) {
        // For an arc the radius is measured from its centre to its start point; rad is read for
        // circles alone.
        radial_radius = pt_dist(p.sp, p.cp);
    } else {
        end_command_nodc();
        return;
    }
    radial_centre = p.cp;
    dim_pts[0] = p.cp;
    // The bare number is stored, without "R" or the diameter sign, so that the prompt's default
    // and a typed replacement look alike. Radius 5 gives 5, or 10 for a diameter.
    set_length_text(cur_cmd == ID_DIM_DIA ? 2.0 * radial_radius : radial_radius);
    base_pt = p.cp;
    base_pt_set = 1;
    text_step(RAD_TEXT, dc);
}

}  // namespace

int cmd_dim_radius(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        start_dim_cmd();
        select_step(RAD_PICK, STR_PICK_ARC, MASK_ARC_CIRCLE, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == RAD_PICK) {
            radial_pick(dc);
        } else if (cmd_step == RAD_TEXT) {
            preview_hide(dc);
            radial_points(input_pt);
            // Two bytes of sign, at most 167 of text and the terminator make 170, exactly 168 + 2,
            // so the prefix never costs any text.
            char text[sizeof dim_text_buf + 2];
            if (cur_cmd == ID_DIM_DIA) {
                char sign[2];
                dim_diameter_sign(sign);
                std::snprintf(text, sizeof text, "%c%c%s", sign[0], sign[1], dim_text_buf);
            } else {
                // The prefix goes before a typed text as well: typing 12 yields "R12".
                std::snprintf(text, sizeof text, "R%s", dim_text_buf);
            }
            make_dimension(cur_cmd - (ID_DIM_HORZ - 1), text, dc);
            restart(&cmd_dim_radius, dc);
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == RAD_TEXT) {
            preview_hide(dc);
            radial_points(cursor_pt());
            dim_preview_show(dc);
        }
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == RAD_PICK) {
            if (event == WM_MBUTTONDOWN || !has_text(typed_text))
                end_cmd(dc);
            else
                beep_error();
        } else {
            text_step_again(event, RAD_TEXT, dc);
        }
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
        end_cmd(dc);
        return 0;
    case CMD_SUSPEND:
    case CMD_REPAINT:
        return pass_suspend_or_repaint(event, dc, cmd_step == RAD_PICK, true);
    default:
        return 0;
    }
}

// --- leader ---------------------------------------------------------------------------------

namespace {
// The steps run in this order. LEAD_TEXT is the odd one: it takes no points, so suspend and
// repaint must not be passed to the point input there.
enum LeaderStep { LEAD_START = 0, LEAD_BEND = 1, LEAD_TEXT_PT = 2, LEAD_TEXT = 3 };

// The text is typed on the prompt line: no point input, so that a text
// such as "1,2" is no point.
void leader_text_step() {
    input_cancel();
    input_state = 0;
    prompt(STR_NOTE_TEXT);
    cmd_step = LEAD_TEXT;
}
}  // namespace

int cmd_dim_leader(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        start_dim_cmd();
        point_step(LEAD_START, STR_START, dc);
        return 0;
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case LEAD_START:
            // All three points start together, so P1 and P2 are defined before the cursor moves.
            dim_pts[0] = dim_pts[1] = dim_pts[2] = input_pt;
            base_pt = input_pt;
            base_pt_set = 1;
            point_step(LEAD_BEND, STR_NEXT, dc);
            break;
        case LEAD_BEND:
            preview_hide(dc);
            dim_pts[1] = dim_pts[2] = input_pt;
            // The fixed first segment is shown again at once, so it stays visible until the next
            // cursor move adds the second.
            leader_preview_show(1, dc);
            base_pt = input_pt;
            base_pt_set = 1;
            point_step(LEAD_TEXT_PT, STR_NEXT_NOTE, dc);
            break;
        case LEAD_TEXT_PT:
            preview_hide(dc);
            dim_pts[2] = input_pt;
            // This preview remains on the screen while the text is typed; the Enter or cancel that
            // ends the step takes it off.
            leader_preview_show(2, dc);
            leader_text_step();
            break;
        default:
            break;
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == LEAD_BEND) {
            preview_hide(dc);
            dim_pts[1] = cursor_pt();
            leader_preview_show(1, dc);
        } else if (cmd_step == LEAD_TEXT_PT) {
            preview_hide(dc);
            dim_pts[2] = cursor_pt();
            leader_preview_show(2, dc);
        }
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN: {
        const bool typed = event == CMD_ENTER && has_text(typed_text);
        if (event == WM_MBUTTONDOWN) {
            if (cmd_step == LEAD_START) {
                end_cmd(dc);
            } else {
                beep_error();
                if (cmd_step == LEAD_BEND) point_step(LEAD_BEND, STR_NEXT, dc);
                if (cmd_step == LEAD_TEXT_PT) point_step(LEAD_TEXT_PT, STR_NEXT_NOTE, dc);
            }
            return 0;
        }
        switch (cmd_step) {
        case LEAD_TEXT_PT:
            if (typed) {
                reprompt_beep();
                input_point(CMD_START, dc);
            } else {
                preview_hide(dc);
                // Enter without a third point puts the text at the bend; the second segment then
                // has no length.
                dim_pts[2] = dim_pts[1];
                leader_preview_show(2, dc);
                leader_text_step();
            }
            break;
        case LEAD_TEXT:
            preview_hide(dc);
            if (typed) {
                // The typed text is passed directly and not through dim_text_buf, so that buffer's
                // length limit does not apply. An empty text makes no dimension and ends the
                // command.
                make_dimension(DIM_LEADER, typed_text, dc);
                restart(&cmd_dim_leader, dc);
            } else {
                end_command_nodc();
            }
            break;
        default:
            reprompt_beep();
            input_point(CMD_START, dc);
            break;
        }
        return 0;
    }
    case CMD_ESC:
    case CMD_CANCEL:
        end_cmd(dc);
        return 0;
    case CMD_SUSPEND:
        preview_hide(dc);
        if (cmd_step != LEAD_TEXT) input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        rb_drawn = 0;
        if (cmd_step == LEAD_BEND || cmd_step == LEAD_TEXT_PT) {
            // The base is the start of the segment being drawn: P0 while P1 follows the cursor, P1
            // while P2 does. Cursor moves never change that point during its step.
            base_pt = cmd_step == LEAD_BEND ? dim_pts[0] : dim_pts[1];
            base_pt_set = 1;
        }
        if (cmd_step != LEAD_TEXT) input_point(event, dc);
        return 0;
    default:
        return 0;
    }
}

// --- baseline and continued -------------------------------------------------------------------

DIMENSION* find_last_dimension(const EHEAD* list) {
    // Searches from the end of the list, so the dimension nearest the end wins. Radius, diameter
    // and leader are passed over, having no line or arc to chain along, as are dimensions on a
    // layer whose state is 0. The result still belongs to the list.
    if (!list) return nullptr;
    for (ENODE* e = list->last; e; e = e->prev) {
        if (e->type != ET_DIMENSION) continue;
        const int kind = dim_kind(as_dim(e));
        if (kind >= DIM_HORZ && kind <= DIM_ANGLE && layer_state(e->layer) != 0) return as_dim(e);
    }
    return nullptr;
}

namespace {

// The points of the next dimension from the base and the new origin n:
// baseline (every dimension from the base's first origin, a step further
// out) or continued (from the base's second origin, on its line).
void chain_points(const DIMENSION* base, DPT n, bool baseline) {
    // Horizontal example: base origins (0,0) and (10,0), line at y = -5, height 8, new origin
    // (25,0). Baseline measures 25 from (0,0) with its line at y = -13; continued measures 15 from
    // (10,0) with its line still at -5.
    const DPT* b = base->pts;
    const double h = cfg_dim_base_height;
    const int kind = dim_kind(base);
    dim_pts[3] = DPT{0.0, 0.0};
    switch (kind) {
    case DIM_HORZ:
        dim_pts[0] = baseline ? b[0] : b[1];
        dim_pts[1] = n;
        dim_pts[2] = baseline ? DPT{n.x, b[2].y - h} : b[2];
        break;
    case DIM_VERT:
        dim_pts[0] = baseline ? b[0] : b[1];
        dim_pts[1] = n;
        dim_pts[2] = baseline ? DPT{b[2].x + h, n.y} : b[2];
        break;
    case DIM_ALIGN: {
        dim_pts[0] = baseline ? b[0] : b[1];
        dim_pts[1] = n;
        // The foot is the new origin projected onto the base's dimension line; b[2] is the
        // fallback, as the result of the call is not checked. With b[1] (10,0), b[2] (10,5) and n
        // (25,0) it is (25,5), and baseline with height 8 moves on to (25,13).
        DPT foot = b[2];
        foot_pt_perp(n, b[1], b[2], &foot);
        if (baseline)
            pt_beyond(n, foot, h, &dim_pts[2]);
        else
            dim_pts[2] = foot;
        break;
    }
    case DIM_ANGLE:
        dim_pts[0] = b[0];
        dim_pts[1] = baseline ? b[1] : b[2];
        dim_pts[2] = n;
        // Baseline enlarges the arc's radius by the height: vertex (0,0), P3 (10,0) and height 8
        // give (18,0). Continued keeps the radius and starts from the base's second leg.
        if (baseline)
            pt_beyond(b[0], b[3], h, &dim_pts[3]);
        else
            dim_pts[3] = b[3];
        break;
    default:
        break;
    }
}

int chain_cmd(int event, Dc* dc, bool baseline) {
    switch (event) {
    case CMD_START:
        reset_cmd_state(0);
        set_cmd_name();
        dim_base = find_last_dimension(&draw_list);
        if (!dim_base) {
            status_msg_id_beep(STR_NO_BASE);
            end_command_nodc();
            return 0;
        }
        point_step(0, STR_NEXT_ORIGIN, dc);
        return 0;
    case WM_LBUTTONDOWN:
        // Must come before chain_points and dim_kind, which read the base. If no other dimension
        // qualifies, the click makes nothing and the point is asked for again.
        if (dim_base && !in_list(&draw_list, dim_base)) dim_base = find_last_dimension(&draw_list);
        if (dim_base) {
            chain_points(dim_base, input_pt, baseline);
            DIMENSION* d = make_dimension(dim_kind(dim_base), nullptr, dc);
            // Each new dimension becomes the next base. In baseline mode it carries the same first
            // origin along, so the steps add up: 8, then 16 from the first line. If none was made,
            // the old base stays.
            if (d) dim_base = d;
        }
        point_step(0, STR_NEXT_ORIGIN, dc);
        return 0;
    case CMD_ENTER:
    case CMD_ESC:
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
        end_command_nodc();
        return 0;
    case CMD_SUSPEND:
        input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        input_point(event, dc);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int cmd_dim_baseline(int event, Dc* dc) { return chain_cmd(event, dc, true); }
int cmd_dim_continue(int event, Dc* dc) { return chain_cmd(event, dc, false); }

// Has to run before any of these ids is dispatched. Several ids share a handler, which then
// depends on cur_cmd to know the kind; a new id added here needs its case in the switches and
// comparisons on cur_cmd above.
void install_dimension_commands() {
    set_dimension_build_fn(&BuildDimension);
    register_cmd_handler(ID_DIM_HORZ, &cmd_dim_linear);
    register_cmd_handler(ID_DIM_VERT, &cmd_dim_linear);
    register_cmd_handler(ID_DIM_ALIGN, &cmd_dim_linear);
    register_cmd_handler(ID_DIM_ANGULAR, &cmd_dim_angle);
    register_cmd_handler(ID_DIM_RAD, &cmd_dim_radius);
    register_cmd_handler(ID_DIM_DIA, &cmd_dim_radius);
    register_cmd_handler(ID_DIM_BASE, &cmd_dim_baseline);
    register_cmd_handler(ID_DIM_CONT, &cmd_dim_continue);
    register_cmd_handler(ID_DIM_LEADER, &cmd_dim_leader);
}
