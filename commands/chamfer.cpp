/*
 * Runs the corner cut as a small state machine: cmd_chamfer reads cmd_step to decide what a click,
 * a typed distance or a repaint means. The first pick is kept in first_hit; the second sends both
 * to chamfer_lines for separate lines or to chamfer_pline for one polyline. Both work out the new
 * end points on the hit records and write to the drawing only after their distance checks pass,
 * saving for undo before they edit. A usable second pick, whether cut or refused, then starts the
 * command over with the same distances.
 */
#include "commands/chamfer.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "commands/pedit.h"
#include "commands/pfillet.h"
#include "commands/split.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/inputstate.h"

double chamfer_dist1 = 0.0;
double chamfer_dist2 = 0.0;

namespace {

void reset_chamfer() { chamfer_dist1 = chamfer_dist2 = 0.0; }
const bool registered_ = register_reset(&reset_chamfer);

constexpr int kEventValueTyped = 39180;
constexpr int kValueEditable = 16;
// A squared distance, so points closer than 0.0001 count as the same: 0.0001 * 0.0001 = 1e-8.
constexpr double SAME_SQ = 1e-8;

DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }

void clear_pick_mark(ENODE* e) {
    if (e) e->flags &= ~static_cast<uint32_t>(EF_PICK | EF_PICK2);
}

void show_value() {
    cur_value_kind = kValueEditable;
    cur_value_double = chamfer_dist1;
    std::snprintf(cur_value_name, sizeof cur_value_name, "C=");
}

// A line, or a polyline picked at a line segment.
bool pick_usable(const HIT_REC& h) {
    if (!h.ent) return false;
    if (h.ent->type == ET_LINE) return true;
    return h.ent->type == ET_PLINE && h.sub && h.sub->type == ET_LINE;
}

// The picked element drawn: a polyline's picked segment alone.
void draw_pick(const HIT_REC& h, uint32_t mode, Dc* dc) {
    if (!h.ent) return;
    if (h.ent->type == ET_PLINE && h.sub)
        draw_pnode_seg(as_pline(h.ent), h.sub, mode, dc);
    else
        sel_draw_entity(h.ent, mode, dc);
}

// Tells whether a trimmed copy still runs the way the original did. A line from 0 to 10 cut by 12
// from the corner at 10 would end at -2, pointing backwards, and fails.
bool same_direction(const HIT_PRIM& c, DPT s, DPT e) { return dot_sign(sub(c.ep, c.sp), sub(e, s)) >= 1; }

void take_first(Dc* dc) {
    clear_pick_mark(pick_hit.ent);
    first_hit = pick_hit;
    draw_pick(first_hit, highlight_mode(), dc);
    set_select_prompt(STR_CHAMFER_SECOND);
    cmd_step = CHAMFER_STEP_SECOND;
    select_input(CMD_SELECT, dc);
}

void take_second(Dc* dc) {
    clear_pick_mark(pick_hit.ent);
    sel_draw_entity(first_hit.ent, DRAW_MODE_NORMAL, dc);
    // Working copies: the cutting functions move the end points in them, and chamfer_pline clears
    // their entity pointers when the polyline is dropped.
    HIT_REC h1 = first_hit;
    HIT_REC h2 = pick_hit;
    DPT x;
    const bool pl1 = h1.ent->type == ET_PLINE, pl2 = h2.ent->type == ET_PLINE;
    // The area takes in both entities before the edit and again after it, so that the redraw
    // covers the old shape as well as the new one.
    ChangeArea area;
    area.add(h1.ent);
    area.add(h2.ent);
    const ENODE* last = draw_list.last;
    Dc* d = dc;
    if (!line_line_cross_pts(h1.prim.sp, h1.prim.ep, h2.prim.sp, h2.prim.ep, &x)) {
        error_id(STR_CHAMFER_PARALLEL);
    } else if (!pl1 && !pl2) {
        chamfer_lines(&h1, &h2, chamfer_dist1, chamfer_dist2, dc);
    } else if (pl1 && pl2 && h1.ent == h2.ent) {
        d = dc_for_entity(h1.ent, dc);
        if (chamfer_pline(&h1, &h2, chamfer_dist1, chamfer_dist2, d) < 0) error_id(STR_CHAMFER_NOT_ADJACENT);
    } else {
        error_id(STR_CHAMFER_NOT_ADJACENT);
    }
    area.add(h1.ent);
    area.add(h2.ent);
    if (draw_list.last != last) area.add(draw_list.last);
    area.redraw(d);
    cmd_dispatch(CMD_START, dc);
}

// Offers chamfer_dist1 as the default for both questions. By the second question it already holds
// the answer to the first, so accepting the default gives an equal cut on both sides.
void ask_distance(int label, ChamferStep step, Dc* dc) {
    input_has_default = 1;
    input_default = chamfer_dist1;
    set_value_label(label);
    cmd_step = step;
    input_distance(CMD_START, dc);
}

void start_chamfer(Dc* dc) {
    reset_cmd_state(0);
    set_cmd_name();
    load_option_str(STR_CHAMFER_ENTER_VALUE);
    show_value();
    start_first_pick(FirstPick{CHAMFER_PICK_MASK, CHAMFER_STEP_FIRST, STR_CHAMFER_FIRST, &pick_usable, &take_first}, dc);
}

}  // namespace

int find_line_seg_index(const PNODE* p, DPT start, DPT end) { return find_seg_index(p, ET_LINE, start, end, DPT{}); }

// With the start at 0, the end at 10 and d = 2: for x = 10 the end is nearer and moves to 8. For x
// = 6 the pick decides: picked at 2 the end moves to 4, picked at 8 the start moves to 8, so the
// part on the picked side survives.
void chamfer_trim_line(HIT_PRIM* c, DPT pick, DPT x, double d, DPT* out) {
    DPT u;
    unit_dir(c->sp, c->ep, &u);
    bool move_start;
    if (dot_sign(sub(c->sp, x), sub(c->ep, x)) < 0)
        move_start = on_seg(x, c->sp, pick) != 0;  // the start lies beyond x from the pick
    else
        move_start = pt_dist_sq(c->sp, x) <= pt_dist_sq(c->ep, x);
    if (move_start) {
        c->sp = DPT{x.x + d * u.x, x.y + d * u.y};
        *out = c->sp;
    } else {
        c->ep = DPT{x.x - d * u.x, x.y - d * u.y};
        *out = c->ep;
    }
}

int chamfer_lines(HIT_REC* h1, HIT_REC* h2, double d1, double d2, Dc* dc) {
    LINE_EQ l1, l2;
    DPT x;
    if (!line_eq(h1->prim.sp, h1->prim.ep, &l1) || !line_eq(h2->prim.sp, h2->prim.ep, &l2) ||
        !line_line_cross(l1, l2, &x)) {
        error_id(STR_CHAMFER_PARALLEL);
        return 0;
    }
    const DPT s1 = h1->prim.sp, e1 = h1->prim.ep, s2 = h2->prim.sp, e2 = h2->prim.ep;
    DPT c1, c2;
    chamfer_trim_line(&h1->prim, h1->cursor, x, d1, &c1);
    chamfer_trim_line(&h2->prim, h2->cursor, x, d2, &c2);
    if (!same_direction(h1->prim, s1, e1) || !same_direction(h2->prim, s2, e2)) {
        error_id(STR_CHAMFER_TOO_LARGE);
        return 0;
    }
    // Both lines are erased while the entities still hold their old ends; after the loop below the
    // old picture could no longer be drawn over.
    sel_draw_entity(h1->ent, bg_erase_mode(), dc);
    sel_draw_entity(h2->ent, bg_erase_mode(), dc);
    undo_begin();
    for (HIT_REC* h : {h1, h2}) {
        undo_save_enode_sorted(h->ent);
        as_seg(h->ent)->sp = h->prim.sp;
        as_seg(h->ent)->ep = h->prim.ep;
    }
    // With both distances 0 the new ends coincide at the corner, and no zero-length line is added.
    if (pt_dist_sq(c1, c2) >= SAME_SQ) stamp_draw(new_line(&draw_list, c1, c2), DRAW_NORMAL, dc);
    undo_next_serial();
    sel_draw_entity(h1->ent, DRAW_NORMAL, dc);
    sel_draw_entity(h2->ent, DRAW_NORMAL, dc);
    return 1;
}

// Edits the segment chain in place, steered by the relation number: 1 removes the segment after
// the first one, 3 and 4 remove the polyline's first or last segment, 2 and above put both
// polyline ends at the cut, and 5 also closes the polyline. Refusals before the undo save leave
// the polyline as it was.
int chamfer_pline(HIT_REC* h1, HIT_REC* h2, double d1, double d2, Dc* dc) {
    if (!h1->ent || h1->ent->type != ET_PLINE || h1->ent != h2->ent) return -1;
    if (h1->prim.type != ET_LINE || h2->prim.type != ET_LINE) return -1;
    PNODE* p = as_pline(h1->ent);
    if (find_line_seg_index(p, h1->prim.sp, h1->prim.ep) < 0 || find_line_seg_index(p, h2->prim.sp, h2->prim.ep) < 0)
        return -1;
    SegPair pair;
    const int rel = pline_seg_relation(p, *h1, *h2, &pair);
    if (rel < 0) return rel;
    if ((rel == 0 || rel == 2) && d1 < 1e-6) return 0;
    int i1 = pair.i1, i2 = pair.i2;
    // From here index 1 means the segment that comes first along the polyline, and each distance
    // moves with its segment. Only the local pointers change places, not the caller's records.
    if (pair.swap) {
        std::swap(h1, h2);
        std::swap(i1, i2);
        std::swap(d1, d2);
    }
    HIT_PRIM* k1 = &h1->prim;
    HIT_PRIM* k2 = &h2->prim;
    DPT x;
    if (!line_line_cross_pts(k1->sp, k1->ep, k2->sp, k2->ep, &x)) {
        error_id(STR_CHAMFER_PARALLEL);
        return 0;
    }
    // Along the polyline the first segment runs into the corner and the
    // second away from it: the first keeps its start and the second its
    // end, whichever side of the corner the picks lie on.
    const DPT s1 = k1->sp, e1 = k1->ep, s2 = k2->sp, e2 = k2->ep;
    DPT u1, u2;
    if (!unit_dir(s1, e1, &u1) || !unit_dir(s2, e2, &u2)) return 0;
    // For segments (0,0)-(10,0) and (10,0)-(10,10) with distances 2 and 3, x is (10,0), c1 is
    // (8,0) and c2 is (10,3).
    const DPT c1{x.x - d1 * u1.x, x.y - d1 * u1.y};
    const DPT c2{x.x + d2 * u2.x, x.y + d2 * u2.y};
    k1->ep = c1;
    k2->sp = c2;
    if (!same_direction(*k1, s1, e1) || !same_direction(*k2, s2, e2)) {
        error_id(STR_CHAMFER_TOO_LARGE);
        return 0;
    }
    undo_save_enode_step(p);
    sel_draw_entity(p, bg_erase_mode(), dc);
    // The segments are held by pointer before any removal, because a removal shifts the indices
    // behind it.
    ENODE* g1 = pline_nth_seg(p, i1);
    ENODE* g2 = pline_nth_seg(p, i2);
    if (!g1 || !g2) {
        sel_draw_entity(p, DRAW_NORMAL, dc);
        return 0;
    }
    if (rel == 1) pline_delete_seg(p, g1->next);
    if (rel == 3) pline_delete_seg(p, p->segs.first);
    if (rel == 4) pline_delete_seg(p, p->segs.last);
    if (d1 > 1e-5 && pt_dist_sq(c1, c2) >= SAME_SQ) {
        SNODE* cut = new_line(nullptr, c1, c2);
        if (cut) pline_insert_seg(p, g2, cut);
    }
    if (rel == 5) p->flags |= EF_CLOSED;
    // Both ends go to c1 for now; if the second segment is the first of the chain, the start moves
    // on to c2 further down.
    if (rel >= 2) p->sp = p->ep = c1;
    as_seg(g1)->ep = c1;
    if (pt_dist_sq(s1, c1) <= SAME_SQ) pline_delete_seg(p, g1);
    // The segment that leads into the second one; before the first segment
    // of a closed polyline (nothing was put in there) that is the last one,
    // across the closing node, so that the polyline stays closed.
    ENODE* before = pline_prev_seg(p, g2);
    if (!before && (p->flags & EF_CLOSED) && p->segs.last != g2) before = p->segs.last;
    if (before) as_seg(before)->ep = c2;
    as_seg(g2)->sp = c2;
    if (g2 == p->segs.first) p->sp = c2;
    if (pt_dist_sq(c2, e2) <= SAME_SQ) pline_delete_seg(p, g2);
    // Segment starts follow the ends before them.
    DPT start = p->sp;
    ENODE* s = p->segs.first;
    // Starting from p->sp, the walk joins up the places where segments were removed or put in; it
    // relies on each segment's end being right by now.
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        as_seg(s)->sp = start;
        start = as_seg(s)->ep;
    }
    if (p->segs.no > 0) p->ep = start;
    // The caller's records are cleared in this case because take_second reads the entity pointers
    // again for its redraw.
    if (drop_degenerate_pline(p)) {
        // Nothing worth cutting is left: the polyline goes with the edit.
        h1->ent = h2->ent = nullptr;
        return 0;
    }
    measure_entity(p);
    sel_draw_entity(p, DRAW_NORMAL_EXT, dc);
    return 0;
}

int cmd_chamfer(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        start_chamfer(dc);
        return 0;
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case CHAMFER_STEP_FIRST:
        case CHAMFER_STEP_SECOND:
            // An unusable pick keeps the step, so a first element already chosen is not lost.
            if (!pick_usable(pick_hit)) {
                clear_pick_mark(pick_hit.ent);
                select_input(CMD_SELECT, dc);
                return 0;
            }
            if (cmd_step == CHAMFER_STEP_FIRST)
                take_first(dc);
            else
                take_second(dc);
            return 0;
        case CHAMFER_STEP_DIST1:
            chamfer_dist1 = input_dist;
            show_value();
            ask_distance(STR_CHAMFER_DIST2, CHAMFER_STEP_DIST2, dc);
            return 0;
        case CHAMFER_STEP_DIST2:
            chamfer_dist2 = input_dist;
            cmd_dispatch(CMD_START, dc);
            return 0;
        default:
            return 0;
        }
    case CMD_ENTER:
        if (cmd_step == CHAMFER_STEP_FIRST && peek_upper(typed_text) == 'D') {
            ask_distance(STR_CHAMFER_DIST1, CHAMFER_STEP_DIST1, dc);
            return 0;
        }
        reprompt_beep();
        return 0;
    case kEventValueTyped:
        chamfer_dist1 = cur_value_double;
        chamfer_dist2 = chamfer_dist1;
        show_value();
        return 0;
    case CMD_ESC:
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
        if (cmd_step == CHAMFER_STEP_SECOND) {
            Dc* d = dc_for_entity(first_hit.ent, dc);
            if (d) sel_draw_entity(first_hit.ent, DRAW_MODE_NORMAL, d);
        }
        end_command_nodc();
        return 0;
    case CMD_SUSPEND:
        // The two distance steps have the highest numbers, so this one test tells which kind of
        // input is running.
        if (cmd_step >= CHAMFER_STEP_DIST1)
            input_distance(CMD_SUSPEND, dc);
        else
            select_input(CMD_SUSPEND, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (cmd_step >= CHAMFER_STEP_DIST1) {
            input_distance(CMD_REPAINT, dc);
            return 0;
        }
        if (cmd_step == CHAMFER_STEP_SECOND) draw_pick(first_hit, highlight_mode(), dc);
        select_input(CMD_REPAINT, dc);
        return 0;
    default:
        return 0;
    }
}
