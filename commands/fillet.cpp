/*
 * Drives the fillet command from events and trims pairs of separate elements. cmd_fillet follows
 * the steps in cmd_step; the first pick waits in first_hit until the second arrives in pick_hit,
 * and take_second works on local copies of both. fillet_centre finds the centre m, then
 * fillet_apply hands it to the routine for the pair, which edits the prim copies and makes its
 * refusal tests before it opens the undo step and writes back. Two segments of one polyline share
 * the centre search but go to fillet_pline_segments. The radius in fillet_radius carries over from
 * one round to the next.
 */
#include "commands/fillet.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "commands/pfillet.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/tancentres.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/inputstate.h"

double fillet_radius = 0.0;

namespace {

void reset_fillet() { fillet_radius = 0.0; }
// The initialiser runs during static initialisation for its side effect: it registers
// reset_fillet, through which a reset puts the radius back to 0.
const bool registered_ = register_reset(&reset_fillet);

constexpr int kEventValueTyped = 39180;
// One bit of FILLET_PICK_MASK on its own, so that the picks after keyword P are limited to
// polylines.
constexpr int kPlineMask = 0x100;
// The value pane: a real with 6 decimals, editable (16) or shown only (6).
constexpr int kValueEditable = 16;
constexpr int kValueShown = 6;

// The classes 1, 2 and 4 are the digits of fillet_pair_code. Polylines get 0, so a polyline has to
// be represented by its picked segment.
int type_class(int type) {
    switch (type) {
    case ET_LINE:
        return 1;
    case ET_ARC_CW:
    case ET_ARC_CCW:
        return 2;
    case ET_CIRCLE:
        return 4;
    default:
        return 0;
    }
}

// Centre and radius of an arc or circle element; false for a radius of at
// most 1e-8.
bool circle_of(const HIT_PRIM& k, DPT* z, double* r) {
    *z = k.cp;
    *r = k.type == ET_CIRCLE ? k.rad : pt_dist(k.sp, k.cp);
    return *r > 1e-8;
}

DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }

// Of the crossings of an element with a circle, the one the fillet uses:
// the nearer to m (the second only when strictly nearer).
DPT nearer_of(int n, DPT a, DPT b, DPT m) {
    if (n >= 2 && pt_dist_sq(b, m) < pt_dist_sq(a, m)) return b;
    return a;
}

// The point of the circle (z, r) towards p; p itself at the centre gives
// the point at angle 0.
DPT toward(DPT p, DPT z, double r) {
    DPT out;
    pt_toward(p, z, r, &out);
    return out;
}

// The entity and its copy run the same way.
bool same_direction(const HIT_REC& h) {
    // Must run before write_back_hit, while the entity still holds its old ends. For a line from
    // (0,0) to (10,0) whose end is moved to (-2,0), the vectors (-2,0) and (10,0) give a dot
    // product of -20, so the trim has eaten past the other end and the result is false.
    const SNODE* s = as_seg(h.sub ? h.sub : h.ent);
    return dot_sign(sub(h.prim.ep, h.prim.sp), sub(s->ep, s->sp)) >= 1;
}

// Compares addresses without reading e, so it can be asked about an entity that may have left the
// list.
bool in_draw_list(const ENODE* e) {
    for (const ENODE* x = draw_list.first; x; x = x->next)
        if (x == e) return true;
    return false;
}

void draw_normal(ENODE* e, Dc* dc) {
    if (e) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
}

void show_radius_value(int kind) {
    cur_value_kind = kind;
    cur_value_double = fillet_radius;
    std::snprintf(cur_value_name, sizeof cur_value_name, "R=");
}

void clear_pick_mark(ENODE* e) {
    if (e) e->flags &= ~static_cast<uint32_t>(EF_PICK | EF_PICK2);
}

// Whether a pick of a polyline holds a line or arc segment.
bool pick_usable(const HIT_REC& h) {
    // Entities other than polylines pass unchecked here because the pick mask has already limited
    // their types; an unsupported one would still end at pair code 0. A polyline needs a picked
    // line or arc segment, and class 4, the circle, is excluded.
    if (!h.ent) return false;
    if (h.ent->type != ET_PLINE) return true;
    return h.sub && type_class(h.sub->type) != 0 && type_class(h.sub->type) != 4;
}

// The pick is copied to first_hit because the second pick is delivered in the same pick_hit. The
// radius is shown but not editable from here on, in step with cmd_fillet, which accepts a typed
// value in the first step alone.
void take_first(Dc* dc) {
    clear_pick_mark(pick_hit.ent);
    first_hit = pick_hit;
    sel_draw_entity(first_hit.ent, highlight_mode(), dc);
    cmd_step = FILLET_STEP_SECOND;
    set_select_prompt(STR_FILLET_SECOND);
    select_input(CMD_SELECT, dc);
    show_radius_value(kValueShown);
}

// The change area takes in both entities before and after the edit, so the redraw covers the old
// shape as well as the new one. The centre search gets the magnitude of the radius, while the
// polyline routine also gets its sign, which selects the notch.
void take_second(Dc* dc) {
    clear_pick_mark(pick_hit.ent);
    draw_normal(first_hit.ent, dc);
    HIT_REC h1 = first_hit;
    HIT_REC h2 = pick_hit;
    const bool pl1 = h1.ent->type == ET_PLINE, pl2 = h2.ent->type == ET_PLINE;
    ChangeArea area;
    area.add(h1.ent);
    area.add(h2.ent);
    const ENODE* last = draw_list.last;
    Dc* d = dc;
    DPT m;
    if (!pl1 && !pl2) {
        if (fillet_centre(h1, h2, std::fabs(fillet_radius), &m)) fillet_apply(&h1, &h2, fillet_radius, m, dc);
    } else if (pl1 && pl2 && h1.ent == h2.ent) {
        if (fillet_centre(h1, h2, std::fabs(fillet_radius), &m)) {
            d = dc_for_entity(h1.ent, dc);
            const int r = fillet_pline_segments(&h1, &h2, fillet_radius, m, d);
            if (r >= -3 && r <= -1) error_id(STR_FILLET_NOT_ADJACENT);
        }
    } else {
        // Two different polylines, or a polyline with a separate element, cannot be joined and are
        // refused with the same message.
        error_id(STR_FILLET_NOT_ADJACENT);
    }
    area.add(h1.ent);
    area.add(h2.ent);
    // A different tail shows that the list has changed at its end, normally by the new arc, which
    // belongs to the redraw area too.
    if (draw_list.last != last) area.add(draw_list.last);
    area.redraw(d);
    // Starting again returns to the first step for the next pair, whether or not this one
    // succeeded.
    cmd_dispatch(CMD_START, dc);
}

void start_fillet(Dc* dc) {
    reset_cmd_state(0);
    set_cmd_name();
    load_option_str(STR_FILLET_ENTER_RADIUS);
    // While the pane is editable, a typed radius comes back to cmd_fillet as kEventValueTyped.
    show_radius_value(kValueEditable);
    start_first_pick(FirstPick{FILLET_PICK_MASK, FILLET_STEP_FIRST, STR_FILLET_FIRST, &pick_usable, &take_first}, dc);
}

void pick_plines(Dc* dc) {
    pick_type_mask = kPlineMask;
    set_select_prompt(STR_FILLET_SELECT_PLINE);
    select_input(CMD_SELECT, dc);
}

}  // namespace

// A line and an arc give 12, but an arc and a line give 21, which no switch here handles. Callers
// therefore put the smaller type first, which relies on the type codes rising from line through
// arcs to circle.
int fillet_pair_code(int type1, int type2) {
    const int a = type_class(type1), b = type_class(type2);
    if (!a || !b) return 0;
    return 10 * a + b;
}

int fillet_centre(const HIT_REC& h1_in, const HIT_REC& h2_in, double r, DPT* out) {
    const HIT_REC* h1 = &h1_in;
    const HIT_REC* h2 = &h2_in;
    // Swaps the local pointers, leaving the caller's picks in their order; each cursor stays with
    // its own element.
    if (h2->prim.type < h1->prim.type) std::swap(h1, h2);
    DPT cands[TAN_MAX_CENTRES];
    int n = 0;
    switch (fillet_pair_code(h1->prim.type, h2->prim.type)) {
    case 11: {
        n = fillet_centres_line_line(h1->prim, h2->prim, r, cands);
        // Below 1e-6 the centres practically coincide with the crossing, so c has no usable
        // direction and the choice is left to pick_fillet_centre.
        if (n > 0 && r >= 1e-6) {
            DPT x;
            if (!line_line_cross_pts(h1->prim.sp, h1->prim.ep, h2->prim.sp, h2->prim.ep, &x)) return 0;
            for (int i = 0; i < n; ++i) {
                // For lines along the axes, picks at (5,0) and (0,5) and r = 2, the candidate
                // (2,2) gives 10 with both picks and is taken, while (-2,2) gives -10 with the
                // first and is passed over.
                const DPT c = sub(cands[i], x);
                if (dot_sign(c, sub(h1->cursor, x)) > 0 && dot_sign(c, sub(h2->cursor, x)) > 0) {
                    *out = cands[i];
                    return 1;
                }
            }
            return 0;
        }
        break;
    }
    case 12:
    case 14:
        n = fillet_centres_line_circle(h1->prim, h2->prim, r, cands);
        break;
    case 22:
    case 24:
    case 44:
        n = fillet_centres_circle_circle(h1->prim, h2->prim, r, cands);
        break;
    default:
        return 0;
    }
    if (n <= 0) return 0;
    return pick_fillet_centre(h1->cursor, h2->cursor, r, n, cands, out);
}

// A negative dot product means that the ends lie on opposite sides of x. On a line from (0,0) to
// (10,0) with x at (4,0), a pick at (7,0) moves the start, since x lies between start and pick,
// and a pick at (2,0) moves the end. With x at (12,0) the squared distances are 144 and 4, so the
// end moves and the line is extended.
void move_line_end(HIT_PRIM* c, DPT f, DPT x, DPT t) {
    if (dot_sign(sub(c->sp, x), sub(c->ep, x)) < 0) {
        // The part on the pick's side of x remains.
        if (on_seg(x, c->sp, f) != 0)
            c->sp = t;
        else
            c->ep = t;
        return;
    }
    if (pt_dist_sq(c->sp, x) <= pt_dist_sq(c->ep, x))
        c->sp = t;
    else
        c->ep = t;
}

void move_arc_end(HIT_PRIM* c, DPT f, DPT x, DPT t) {
    switch (on_arc(x, c->type, c->sp, c->ep)) {
    case 1:
        c->sp = t;
        return;
    case 2:
        c->ep = t;
        return;
    case 3:
        // Both sweeps run from the start in the arc's own direction. With x 30 degrees along and
        // the pick at 60, x comes before the pick, so the start moves and the picked part stays.
        if (arc_sweep(c->type, c->sp, x, c->cp) < arc_sweep(c->type, c->sp, f, c->cp))
            c->sp = t;
        else
            c->ep = t;
        return;
    default:
        if (pt_dist_sq(x, c->sp) <= pt_dist_sq(x, c->ep))
            c->sp = t;
        else
            c->ep = t;
        return;
    }
}

// With z at (0,0), big_r = 5, m at (7,0) and r = 2, the near point (5,0) is exactly 2 from m and
// wins. With m at (3,0) and r = 8, the near point is 2 away but the far point (-5,0) is 8 away, so
// the far one is returned. A tie goes to the near point.
bool fillet_touch_point(DPT z, double big_r, DPT m, double r, DPT* out) {
    const double d = pt_dist(m, z);
    if (d < 1e-8) return false;
    const DPT u{(m.x - z.x) / d, (m.y - z.y) / d};
    const DPT near{z.x + big_r * u.x, z.y + big_r * u.y};
    const DPT far{z.x - big_r * u.x, z.y - big_r * u.y};
    const double r_abs = std::fabs(r);
    *out = std::fabs(pt_dist(far, m) - r_abs) < std::fabs(pt_dist(near, m) - r_abs) ? far : near;
    return true;
}

SNODE* new_fillet_arc(EHEAD* list, DPT p1, DPT p2, DPT m) {
    // The limit applies to the squared distance, so points within 0.0001 of each other count as
    // one. This happens when a zero radius brings both touching points to the corner.
    if (pt_dist_sq(p1, p2) <= 1e-8) return nullptr;
    // About m = (0,0), going from (1,0) to (0,1) has a positive cross product and gives the
    // counter-clockwise quarter; the reverse order gives the clockwise one. Both describe the
    // shorter way round.
    const int type = cross_sign(sub(p1, m), sub(p2, m)) == 1 ? ET_ARC_CCW : ET_ARC_CW;
    return new_arc(list, type, p1, p2, m);
}

// The caller must have opened the undo step. The order matters: the entity is erased while it
// still has its old ends, and its state is saved before they are overwritten. For an arc the
// length test measures the chord between its ends.
void write_back_hit(EHEAD* list, HIT_REC* h, Dc* dc) {
    ENODE* e = h->ent;
    if (!e) return;
    sel_draw_entity(e, bg_erase_mode(), dc);
    if (pt_dist(h->prim.sp, h->prim.ep) >= 0.0001) {
        undo_save_enode_sorted(e);
        SNODE* s = as_seg(e);
        s->sp = h->prim.sp;
        s->ep = h->prim.ep;
        draw_normal(e, dc);
        return;
    }
    // Nothing of the element is left: it goes into the undo step.
    undo_delete_enode(list, e);
    // Cleared so that the caller does not go on using an entity that is no longer in the list.
    h->ent = nullptr;
}

int fillet_apply(HIT_REC* h1, HIT_REC* h2, double r, DPT m, Dc* dc) {
    if (h2->prim.type < h1->prim.type) std::swap(h1, h2);
    switch (fillet_pair_code(h1->prim.type, h2->prim.type)) {
    case 11:
        return fillet_line_line(h1, h2, m, r, dc);
    case 12:
    case 14:
        return fillet_line_circle(h1, h2, m, r, dc);
    case 22:
    case 24:
    case 44:
        return fillet_circle_circle(h1, h2, m, r, dc);
    default:
        return 0;
    }
}

// Both copies are trimmed and tested before undo_begin, so a refusal leaves the entities untouched
// and creates no undo step. The touching points are the feet of the perpendiculars from m: for
// lines along the axes and m = (2,2) they are (2,0) and (0,2).
int fillet_line_line(HIT_REC* h1, HIT_REC* h2, DPT m, double r, Dc* dc) {
    LINE_EQ l1, l2;
    if (!line_eq(h1->prim.sp, h1->prim.ep, &l1) || !line_eq(h2->prim.sp, h2->prim.ep, &l2)) return 0;
    DPT x;
    if (!line_line_cross(l1, l2, &x)) {
        error_id(STR_LINES_PARALLEL);
        return 0;
    }
    DPT t1, t2, f1, f2;
    foot_pt(m, l1, &t1);
    foot_pt(h1->cursor, l1, &f1);
    move_line_end(&h1->prim, f1, x, t1);
    foot_pt(m, l2, &t2);
    foot_pt(h2->cursor, l2, &f2);
    move_line_end(&h2->prim, f2, x, t2);
    if (!same_direction(*h1) || !same_direction(*h2)) {
        error_id(STR_FILLET_TOO_LARGE);
        return 0;
    }
    undo_begin();
    write_back_hit(&draw_list, h1, dc);
    write_back_hit(&draw_list, h2, dc);
    if (std::fabs(r) > 1e-5) stamp_draw(new_fillet_arc(&draw_list, t1, t2, m), DRAW_NORMAL, dc);
    undo_next_serial();
    return 1;
}

int fillet_line_circle(HIT_REC* h1, HIT_REC* h2, DPT m, double r, Dc* dc) {
    LINE_EQ l;
    if (!line_eq(h1->prim.sp, h1->prim.ep, &l)) return 0;
    DPT z;
    double big_r;
    if (!circle_of(h2->prim, &z, &big_r)) return 0;
    DPT a, b, x1, x2;
    const int n = line_circle_cross(l, z, big_r, &a, &b);
    // Without a crossing there is no real corner, so the closest points of line and circle stand
    // in for it: the foot of the centre on the line, and the circle's point towards that foot.
    if (n == 0) {
        foot_pt(z, l, &x1);
        x2 = toward(x1, z, big_r);
    } else {
        x1 = x2 = nearer_of(n, a, b, m);
    }
    DPT t1, f1;
    foot_pt(m, l, &t1);
    foot_pt(h1->cursor, l, &f1);
    move_line_end(&h1->prim, f1, x1, t1);
    // The fillet touches the circle where it meets it at its own radius:
    // on the far side when it encloses the circle.
    DPT t2 = t1;
    // With m on z there is no direction to follow and t2 stays at t1. The radius passed is the
    // measured distance from m to the line.
    if (std::fabs(m.x - z.x) > 1e-5 || std::fabs(m.y - z.y) > 1e-5) fillet_touch_point(z, big_r, m, pt_dist(m, t1), &t2);
    if (!same_direction(*h1)) {
        error_id(STR_FILLET_TOO_LARGE);
        return 0;
    }
    // A full circle has no ends to move, so it stays whole and just the line is trimmed to the
    // arc.
    const bool arc = h2->prim.type != ET_CIRCLE;
    if (arc) move_arc_end(&h2->prim, toward(h2->cursor, z, big_r), x2, t2);
    undo_begin();
    write_back_hit(&draw_list, h1, dc);
    if (arc) write_back_hit(&draw_list, h2, dc);
    if (std::fabs(r) > 1e-5) stamp_draw(new_fillet_arc(&draw_list, t1, t2, m), DRAW_NORMAL, dc);
    undo_next_serial();
    return 1;
}

int fillet_circle_circle(HIT_REC* h1, HIT_REC* h2, DPT m, double r, Dc* dc) {
    DPT z1, z2;
    double r1, r2;
    if (!circle_of(h1->prim, &z1, &r1) || !circle_of(h2->prim, &z2, &r2)) return 0;
    DPT a, b, x1, x2;
    const int n = circle_circle_cross(z1, r1, z2, r2, &a, &b);
    // Circles that do not meet have no corner either; each uses its own point towards the other's
    // centre to decide which end moves.
    if (n == 0) {
        x1 = toward(z2, z1, r1);
        x2 = toward(z1, z2, r2);
    } else {
        x1 = x2 = nearer_of(n, a, b, m);
    }
    // The touching points lie on the line from each circle's centre through
    // the fillet's centre, at the fillet radius from it.
    DPT t1, t2;
    // Fails when m lies on either centre, still before the undo step is opened.
    if (!fillet_touch_point(z1, r1, m, r, &t1) || !fillet_touch_point(z2, r2, m, r, &t2)) return 0;
    undo_begin();
    HIT_REC* picks[2] = {h1, h2};
    const DPT xs[2] = {x1, x2}, ts[2] = {t1, t2}, zs[2] = {z1, z2};
    const double rs[2] = {r1, r2};
    for (int i = 0; i < 2; ++i) {
        HIT_REC* h = picks[i];
        if (h->prim.type == ET_CIRCLE) continue;
        move_arc_end(&h->prim, toward(h->cursor, zs[i], rs[i]), xs[i], ts[i]);
        write_back_hit(&draw_list, h, dc);
    }
    if (std::fabs(r) > 1e-5) stamp_draw(new_fillet_arc(&draw_list, t1, t2, m), DRAW_NORMAL, dc);
    undo_next_serial();
    return 1;
}

// Each event is interpreted by cmd_step. A finished pair or a new radius goes back through
// CMD_START, while the polyline step keeps asking until the command is ended.
int cmd_fillet(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        start_fillet(dc);
        return 0;
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case FILLET_STEP_FIRST:
            if (!pick_usable(pick_hit)) {
                // An unusable pick loses its mark and the same step asks again.
                clear_pick_mark(pick_hit.ent);
                select_input(CMD_SELECT, dc);
                return 0;
            }
            take_first(dc);
            return 0;
        case FILLET_STEP_SECOND:
            if (!pick_usable(pick_hit)) {
                clear_pick_mark(pick_hit.ent);
                select_input(CMD_SELECT, dc);
                return 0;
            }
            take_second(dc);
            return 0;
        case FILLET_STEP_RADIUS:
            fillet_radius = input_dist;
            cmd_dispatch(CMD_START, dc);
            return 0;
        case FILLET_STEP_PLINE: {
            ENODE* e = pick_hit.ent;
            clear_pick_mark(e);
            if (e && e->type == ET_PLINE) {
                ChangeArea area;
                area.add(e);
                Dc* d = dc_for_entity(e, dc);
                fillet_pline_all(as_pline(e), fillet_radius, d);
                if (in_draw_list(e)) area.add(e);
                area.redraw(d);
            }
            pick_plines(dc);
            return 0;
        }
        default:
            return 0;
        }
    case CMD_ENTER:
        // Keywords count in the first step alone; Enter in any other step that reaches this point
        // just beeps and prompts again.
        if (cmd_step == FILLET_STEP_FIRST) {
            const int key = peek_upper(typed_text);
            if (key == 'R') {
                // Offers the current radius as the default for the distance input.
                input_has_default = 1;
                input_default = fillet_radius;
                set_value_label(STR_FILLET_ENTER_RADIUS);
                cmd_step = FILLET_STEP_RADIUS;
                input_distance(CMD_START, dc);
                return 0;
            }
            if (key == 'P') {
                cmd_step = FILLET_STEP_PLINE;
                pick_plines(dc);
                return 0;
            }
        }
        reprompt_beep();
        return 0;
    case kEventValueTyped:
        if (cmd_step == FILLET_STEP_FIRST) {
            fillet_radius = cur_value_double;
            show_radius_value(kValueEditable);
        }
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
        // The first element is still highlighted at this point, so it is drawn normally before the
        // command ends.
        if (cmd_step == FILLET_STEP_SECOND) {
            Dc* d = dc_for_entity(first_hit.ent, dc);
            if (d) draw_normal(first_hit.ent, d);
        }
        end_command_nodc();
        return 0;
    case CMD_SUSPEND:
        // The request must reach the input routine that is active: input_distance while a radius
        // is asked for, select_input in the other steps.
        if (cmd_step == FILLET_STEP_RADIUS)
            input_distance(CMD_SUSPEND, dc);
        else
            select_input(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (cmd_step == FILLET_STEP_RADIUS) {
            input_distance(CMD_REPAINT, dc);
            return 0;
        }
        // A repaint loses the highlight of the first pick, so it is drawn again.
        if (cmd_step == FILLET_STEP_SECOND) sel_draw_entity(first_hit.ent, highlight_mode(), dc);
        select_input(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}
