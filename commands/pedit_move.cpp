/*
 * Moves one node or control point of a polyline, interactively or by direct call.
 * node_move_prepare copies the segments beside the picked point into two shared scratch segments,
 * node_move_update reshapes only those copies, and node_move_apply writes them back to the
 * polyline. They must run in that order with the same index, part and side bits, since the copies
 * are the only place the moved position is kept. During a drag the copies are also the XOR
 * preview, so they are erased before each update and redrawn after it. The two command functions
 * drive these steps from mouse events, the second one constraining the point against a reference
 * node.
 */
#include "commands/pedit_move.h"

#include <cmath>

#include "commands/pedit.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/workarea.h"

// Index of the picked point. For a node, k is the start of segment k and the segment count means
// the end of the last segment; for a control point, k is its segment.
int node_move_node = 0;
int node_move_part = 0;
SNODE node_move_before{};
SNODE node_move_after{};
// MOVE_SIDE bits telling which scratch copies are current, with the node kind in bits 8-9. A copy
// whose bit is clear may still hold an earlier drag.
int node_move_sides = 0;

namespace {

// True while the XOR image of the present copies is on screen, so that an erase redraws it exactly
// once.
bool preview_drawn = false;
DPT hv_ref{};  // the reference node chosen at step 2 of 33314

void reset_node_move() {
    node_move_node = node_move_part = node_move_sides = 0;
    node_move_before = SNODE{};
    node_move_after = SNODE{};
    preview_drawn = false;
    hv_ref = DPT{};
}
// The variable exists so that the registration runs during static initialisation.
const bool registered_ = register_reset(&reset_node_move);

enum MoveStep : int { STEP_PICK = 1, STEP_END = 2, STEP_HV_END = 3 };

DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }
DPT add(DPT a, DPT b) { return DPT{a.x + b.x, a.y + b.y}; }
bool is_arc(int type) { return type == ET_ARC_CW || type == ET_ARC_CCW; }
bool is_curve(int type) { return type == ET_BEZIER3 || type == ET_BEZIER4; }

// A scratch copy of segment s of p with its start point filled in.
void take_copy(PNODE* p, ENODE* s, SNODE* out) {
    *out = SNODE{};
    // The layer comes from the polyline, while colour, line type and width come from the segment.
    out->type = s->type;
    out->layer = p->layer;
    out->color = s->color;
    out->ltype = s->ltype;
    out->width = s->width;
    const SNODE* g = as_seg(s);
    seg_start_pt(p, s, &out->sp);
    out->ep = g->ep;
    out->cp = g->cp;
    out->cp2 = g->cp2;
}

// A node's kind is stored on the segment that ends there, so the kind of a segment's start node is
// read from the segment before it.
int kind_of(const ENODE* s) { return static_cast<int>((s->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT); }

// The segment after s (the first one past the end of a closed polyline).
ENODE* seg_after(PNODE* p, ENODE* s) {
    // A closed polyline of one segment yields null rather than the segment itself, so both copies
    // never stand for the same segment.
    if (s->next) return s->next;
    return (p->flags & EF_CLOSED) && p->segs.first != s ? p->segs.first : nullptr;
}
// The segment before s (the last one before segment 0 of a closed one).
ENODE* seg_before(PNODE* p, ENODE* s) {
    if (s->prev) return s->prev;
    return (p->flags & EF_CLOSED) && p->segs.last != s ? p->segs.last : nullptr;
}

// The segment a node or control point pick refers to: segment k, or the
// last segment when there is none.
ENODE* pick_seg(PNODE* p, int k) {
    ENODE* s = pline_nth_seg(p, k);
    return s ? s : p->segs.last;
}

DRAW_FLAGS erase_flags() { return (bg_color & DF_COLOR_MASK) | DF_DRAW; }

// The control point across node from a moved one at pt: in line with it
// through the node, as far out as the moved one at a symmetric node (kind
// 2), as far out as it was (other) at a smooth node (kind 1).
DPT opposite_control(DPT node, DPT pt, DPT other, int kind) {
    // With node (0,0), pt (3,4) and other (-10,0), v is (-3,-4). Kind 2 returns that; kind 1
    // scales it to the old distance 10 and returns (-6,-8). If unit_vec fails, the mirrored value
    // is kept.
    DPT v = sub(node, pt);
    if (kind == 1) {
        DPT u;
        if (unit_vec(v.x, v.y, &u)) {
            const double len = pt_dist(other, node);
            v = DPT{u.x * len, u.y * len};
        }
    }
    return add(node, v);
}

// The start point is not written back, because moving a control point leaves the nodes in place.
void copy_back(ENODE* s, const SNODE& c, bool end_too) {
    SNODE* g = as_seg(s);
    if (end_too) g->ep = c.ep;
    g->cp = c.cp;
    g->cp2 = c.cp2;
}

}  // namespace

// Chooses the sides to copy and sets ref_pt to the node concerned. A null, non-polyline or empty p
// gives sides 0 and leaves the copies and ref_pt as they were.
void node_move_prepare(PNODE* p, int k, int part, int* sides) {
    int sd = 0;
    if (!p || p->type != ET_PLINE || p->segs.no == 0) {
        if (sides) *sides = 0;
        return;
    }
    const int n = p->segs.no;
    ENODE* s = pick_seg(p, k);
    if (part == 2) {
        sd |= MOVE_SIDE_BEFORE;
        take_copy(p, s, &node_move_before);
        ref_pt = node_move_before.ep;
        ENODE* t = seg_after(p, s);
        // The neighbour matters only at a smooth or symmetric node; at kind 0 the control point
        // across the node stays put. The kind goes into bits 8-9, so kind 2 adds 0x200.
        if (kind_of(s) != 0 && t) {
            sd |= MOVE_SIDE_AFTER | (kind_of(s) << 8);
            take_copy(p, t, &node_move_after);
            node_move_after.sp = node_move_before.ep;
        }
    } else if (part == 0 && k >= n) {
        sd |= MOVE_SIDE_BEFORE;
        take_copy(p, p->segs.last, &node_move_before);
        ref_pt = p->ep;
    } else {
        sd |= MOVE_SIDE_AFTER;
        take_copy(p, s, &node_move_after);
        ref_pt = node_move_after.sp;
        ENODE* before = seg_before(p, s);
        if (s == p->segs.first && !(p->flags & EF_CLOSED)) before = nullptr;
        // A node move needs the segment before it whatever the kind, since its end moves too. A
        // first control point needs it only when the node ties the two control points together.
        if (before && (kind_of(before) != 0 || part == 0)) {
            sd |= MOVE_SIDE_BEFORE | (kind_of(before) << 8);
            take_copy(p, before, &node_move_before);
        }
    }
    if (sides) *sides = sd;
}

// Works from the current state of the copies, not from the polyline, so it can be called
// repeatedly as the cursor moves.
void node_move_update(PNODE*, int, int part, int sides, DPT pt) {
    const int kind = (sides >> 8) & 3;
    SNODE& before = node_move_before;
    SNODE& after = node_move_after;
    // An unconstrained control point simply takes the new position.
    if (part != 0 && kind == 0) {
        if (part == 1)
            after.cp = pt;
        else
            before.cp2 = pt;
        return;
    }
    if (part == 0) {
        const DPT node = (sides & MOVE_SIDE_AFTER) ? after.sp : before.ep;
        // The step since the last update, not since the start of the drag. A node going from
        // (10,0) to (12,3) gives (2,3), which carries a control point at (11,5) to (13,8).
        const DPT d = sub(pt, node);
        if (sides & MOVE_SIDE_AFTER) {
            // The new centre is worked out from the old end points, so this must come before sp is
            // overwritten.
            if (is_arc(after.type)) arc_center_keep_sweep(after.type, after.sp, after.ep, after.cp, pt, after.ep, &after.cp);
            after.sp = pt;
            if (is_curve(after.type)) after.cp = add(after.cp, d);
        }
        if (sides & MOVE_SIDE_BEFORE) {
            if (is_arc(before.type))
                arc_center_keep_sweep(before.type, before.sp, before.ep, before.cp, before.sp, pt, &before.cp);
            before.ep = add(before.ep, d);
            // A three-point curve has one control point and it moves along; of a four-point curve
            // only cp2, the one next to this node, moves.
            if (before.type == ET_BEZIER3) before.cp = add(before.cp, d);
            if (before.type == ET_BEZIER4) before.cp2 = add(before.cp2, d);
        }
        return;
    }
    // A control point at a smooth or symmetric node: the control point on
    // the other side of the node follows when its segment is a four-point
    // curve on the moved side.
    if (part == 1) {
        after.cp = pt;
        // The side bit is tested as well as the type, because an unused copy can still hold a
        // four-point curve from an earlier drag.
        if (before.type == ET_BEZIER4 && (sides & MOVE_SIDE_BEFORE))
            before.cp2 = opposite_control(after.sp, pt, before.cp2, kind);
    } else {
        before.cp2 = pt;
        if (after.type == ET_BEZIER4 && (sides & MOVE_SIDE_AFTER))
            after.cp = opposite_control(before.ep, pt, after.cp, kind);
    }
}

// Reads the moved position from the after copy, so it is meaningful only after node_move_update.
// Dropping a node onto the next one deletes the segment between them, which is refused when too
// few would remain: an open polyline of one segment or a closed one of two. A closed one of three
// may shrink to two.
bool node_move_refused(PNODE* p, int k, int part, int sides) {
    if (!p || part != 0 || !(sides & MOVE_SIDE_AFTER)) return false;
    ENODE* s = pline_nth_seg(p, k);
    if (!s) return false;
    const int n = p->segs.no;
    const bool collapses = n < 2 || (n == 2 && (p->flags & EF_CLOSED));
    return collapses && pt_dist(node_move_after.sp, as_seg(s)->ep) < 1e-6;
}

// Returns 1 when the polyline was changed and 0 when p is unusable or the move is refused. With a
// null dc the entity itself is not redrawn. No undo is recorded here; finish_move saves it
// beforehand.
int node_move_apply(PNODE* p, int k, int part, int sides, Dc* dc) {
    if (!p || p->type != ET_PLINE || p->segs.no == 0) return 0;
    if (node_move_refused(p, k, part, sides)) {
        beep_error();
        return 0;
    }
    // The polyline and its node display come off the screen and go back on
    // once changed.
    draw_pnode_edit(p, bg_color, dc);
    if (dc) sel_draw_entity(p, erase_flags(), dc);
    const int n = p->segs.no;
    ENODE* s = pick_seg(p, k);
    if (part == 2) {
        copy_back(s, node_move_before, false);
        ENODE* t = seg_after(p, s);
        // The same test as in node_move_prepare, narrowed to four-point curves, the only
        // neighbours node_move_update alters for a control point move.
        if (kind_of(s) != 0 && t && t->type == ET_BEZIER4) copy_back(t, node_move_after, false);
    } else if (part == 1) {
        copy_back(s, node_move_after, false);
        ENODE* before = seg_before(p, s);
        if (s == p->segs.first && !(p->flags & EF_CLOSED)) before = nullptr;
        if (before && kind_of(before) != 0 && before->type == ET_BEZIER4)
            copy_back(before, node_move_before, false);
    } else {
        const DPT pt = (sides & MOVE_SIDE_AFTER) ? node_move_after.sp : node_move_before.ep;
        ENODE* after = k < n ? pline_nth_seg(p, k) : nullptr;
        // At node 0 the segment before is the last one if the polyline is closed and none if it is
        // open. Past the last segment it is the last segment itself.
        ENODE* before = k >= n ? p->segs.last : (k == 0 ? ((p->flags & EF_CLOSED) ? p->segs.last : nullptr) : after->prev);
        // The polyline keeps its own start and end points besides those of its segments, so both
        // records must change together. In a closed one, node 0 is also the end point.
        if ((sides & MOVE_SIDE_BEFORE) && (k == 0 || k >= n)) p->ep = pt;
        if ((sides & MOVE_SIDE_AFTER) && after) {
            SNODE* g = as_seg(after);
            g->sp = pt;
            if (after->type != ET_LINE) g->cp = node_move_after.cp;
            if (k == 0)
                p->sp = pt;
            else if (before)
                as_seg(before)->ep = pt;
        }
        if ((sides & MOVE_SIDE_BEFORE) && before) {
            SNODE* g = as_seg(before);
            g->ep = node_move_before.ep;
            if (before->type == ET_BEZIER4)
                g->cp2 = node_move_before.cp2;
            else if (before->type != ET_LINE)
                g->cp = node_move_before.cp;
        }
        // The node was dropped on the next one, so the zero-length segment is removed. The ring
        // setting is switched off for the deletion and put back only if it was 1.
        if (after && pt_dist(as_seg(after)->sp, as_seg(after)->ep) < 1e-6) {
            const int ring = pline_set_ring(p, 0);
            pline_delete_seg(p, after);
            if (ring == 1) pline_set_ring(p, 1);
        }
        if (!(p->flags & EF_CLOSED)) pline_update_closed(p);
    }
    measure_entity(p);
    if (dc) sel_draw_entity(p, DRAW_MODE_NORMAL, dc);
    draw_pnode_edit(p, highlight_color(), dc);
    return 1;
}

namespace {

// Drawn in XOR, so a second call with unchanged data removes the image. For a four-point curve the
// control point nearest the moved node is shown too, joined to it by a line; at_end tells which
// end that is.
void preview_one(const SNODE& c, bool at_end, Dc* dc) {
    const DRAW_FLAGS f = (color_palette[default_color & 0xFF] & DF_COLOR_MASK) | DF_XOR | DF_DRAW;
    SNODE copy = c;
    copy.prev = copy.next = nullptr;
    draw_entity(&copy, f, dc, 1);
    if (c.type != ET_BEZIER4) return;
    const DRAW_FLAGS r = (rb_color & DF_COLOR_MASK) | DF_XOR | DF_DRAW;
    set_draw_mode(r, dc);
    const DPT node = at_end ? c.ep : c.sp;
    const DPT cp = at_end ? c.cp2 : c.cp;
    draw_line(node, cp, dc);
    draw_half_marker_color(cp, r, 1, dc);
}

void preview_draw_all(int sides, Dc* dc) {
    if (!dc || dc->isNull()) return;
    if (sides & MOVE_SIDE_BEFORE) preview_one(node_move_before, true, dc);
    if (sides & MOVE_SIDE_AFTER) preview_one(node_move_after, false, dc);
}

}  // namespace

void node_move_preview_draw(PNODE*, int, int, int sides, Dc* dc) {
    preview_draw_all(sides, dc);
    preview_drawn = true;
}

// Must run before the copies change: XOR removes only an identical image, and altered copies would
// leave the old lines behind.
void node_move_preview_erase(PNODE*, int, int, int sides, Dc* dc) {
    if (preview_drawn) preview_draw_all(sides, dc);
    preview_drawn = false;
}

namespace {

void erase_preview(Dc* dc) {
    node_move_preview_erase(pedit_pline, node_move_node, node_move_part, node_move_sides, dc);
}

// A pick off the nodes: another polyline under the point is taken instead;
// anything else beeps.
void pick_missed(Dc* dc) {
    if (pick_entity(&draw_list, input_pt.x, input_pt.y) == 1 && pick_hit.ent) {
        ENODE* other = pick_hit.ent;
        // The pick bits are cleared on the entity found, even if it turns out not to be taken.
        other->flags &= ~(EF_PICK | EF_PICK2);
        if (other->type == ET_PLINE && other != pedit_pline) {
            pedit_release(dc);
            pedit_show(other, dc);
            return;
        }
    }
    reprompt_beep();
    input_point(CMD_START, dc);
}

void begin_drag(int step, Dc* dc) {
    // This sets ref_pt, which the next line takes as the base point, so the order matters.
    node_move_prepare(pedit_pline, node_move_node, node_move_part, &node_move_sides);
    base_pt = ref_pt;
    base_pt_set = 1;
    preview_drawn = false;
    prompt(STR_PEDIT_END);
    cmd_step = step;
    input_point(CMD_START, dc);
}

void finish_move(DPT pt, Dc* dc) {
    erase_preview(dc);
    PNODE* p = pedit_pline;
    node_move_update(p, node_move_node, node_move_part, node_move_sides, pt);
    if (node_move_refused(p, node_move_node, node_move_part, node_move_sides)) {
        // Nothing changes, so nothing is recorded.
        beep_error();
    } else {
        // The undo step has to be saved while the polyline still has its old shape. Refused or
        // not, the command then returns to the pick step for another node.
        undo_save_enode_step(p);
        node_move_apply(p, node_move_node, node_move_part, node_move_sides, dc);
        sel_set_one(p);
    }
    prompt(STR_PEDIT_MOVE_POINT);
    cmd_step = STEP_PICK;
    input_point(CMD_START, dc);
}

// Erase, update, draw: the image on screen must match the copies at both the erase and the draw.
void follow(DPT pt, Dc* dc) {
    erase_preview(dc);
    node_move_update(pedit_pline, node_move_node, node_move_part, node_move_sides, pt);
    node_move_preview_draw(pedit_pline, node_move_node, node_move_part, node_move_sides, dc);
}

int common(int event, Dc* dc) {
    PeditHooks hooks;
    // Hands the shared event handler a way to take the preview off the screen.
    hooks.erase_drag = &erase_preview;
    return pedit_common_event(event, dc, hooks);
}

}  // namespace

// Takes two clicks: the first picks a node or control point, the second drops it. Clicks at other
// steps, and events not handled here, go to the shared handler.
int cmd_pline_move_node(int event, Dc* dc) {
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == STEP_PICK) {
            int part = 0;
            const int k = find_pnode_node_at(pedit_pline, input_pt, &part);
            if (k < 0) {
                pick_missed(dc);
                return 0;
            }
            node_move_node = k;
            node_move_part = part;
            begin_drag(STEP_END, dc);
            return 0;
        }
        if (cmd_step == STEP_END) {
            finish_move(input_pt, dc);
            return 0;
        }
        break;
    case CMD_MOVE:
        if (cmd_step == STEP_END) {
            DPT pt;
            cur_input_point(&pt);
            follow(pt, dc);
        }
        return 0;
    case CMD_REPAINT:
        common(event, dc);
        if (cmd_step == STEP_END) {
            // The copies start again from the polyline; the preview comes
            // back at the next mouse move.
            node_move_prepare(pedit_pline, node_move_node, node_move_part, &node_move_sides);
            preview_drawn = false;
        }
        return 0;
    default:
        break;
    }
    common(event, dc);
    return 0;
}

// A picked node needs a second click for the reference node before the drag; a control point goes
// straight to the drag, with its own node as reference.
int cmd_pline_move_node_hv(int event, Dc* dc) {
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == STEP_PICK) {
            int part = 0;
            const int k = find_pnode_node_at(pedit_pline, input_pt, &part);
            if (k < 0) {
                pick_missed(dc);
                return 0;
            }
            node_move_node = k;
            node_move_part = part;
            if (part == 0) {
                prompt(STR_PEDIT_BASE);
                cmd_step = PEDIT_STEP_NODE2;
                input_point(CMD_START, dc);
            } else {
                begin_drag(STEP_HV_END, dc);
                // Read after begin_drag, which has just set ref_pt to the control point's node.
                hv_ref = ref_pt;
            }
            return 0;
        }
        if (cmd_step == PEDIT_STEP_NODE2) {
            const int r = find_pnode_node(pedit_pline, input_pt);
            // A miss keeps the picked node and the step, so only the reference is asked for again.
            if (r < 0) {
                reprompt_beep();
                input_point(CMD_START, dc);
                return 0;
            }
            // Comes before the reference lookup because it sets ref_pt to the moved node, which
            // the next line replaces with the reference node.
            node_move_prepare(pedit_pline, node_move_node, 0, &node_move_sides);
            pnode_node_pt(pedit_pline, r, &ref_pt);
            hv_ref = ref_pt;
            base_pt = ref_pt;
            base_pt_set = 1;
            preview_drawn = false;
            prompt(STR_PEDIT_END);
            cmd_step = STEP_HV_END;
            input_point(CMD_START, dc);
            return 0;
        }
        if (cmd_step == STEP_HV_END) {
            DPT pt = input_pt;
            // The same constraint as during the drag, so the drop lands where the preview follows
            // the cursor.
            ortho_point(hv_ref.x, hv_ref.y, &pt);
            finish_move(pt, dc);
            return 0;
        }
        break;
    case CMD_MOVE:
        if (cmd_step == STEP_HV_END) {
            DPT pt = pedit_cursor_pt();
            ortho_point(hv_ref.x, hv_ref.y, &pt);
            follow(pt, dc);
        }
        return 0;
    case CMD_REPAINT:
        common(event, dc);
        if (cmd_step == PEDIT_STEP_NODE2) prompt(STR_PEDIT_BASE);
        if (cmd_step == STEP_HV_END) {
            node_move_prepare(pedit_pline, node_move_node, node_move_part, &node_move_sides);
            // node_move_prepare has just put the moved node in ref_pt, so the reference is
            // restored from hv_ref, which a repaint leaves alone.
            ref_pt = base_pt = hv_ref;
            base_pt_set = 1;
            // Treats the preview as gone after the repaint; erasing it again in XOR would draw it
            // instead.
            preview_drawn = false;
            prompt(STR_PEDIT_END);
        }
        return 0;
    default:
        break;
    }
    common(event, dc);
    return 0;
}
