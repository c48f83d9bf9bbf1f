/*
 * Changes node kinds and the segment structure of one polyline, and runs the commands that ask for
 * the nodes. The handlers share pedit_pline, the picked node numbers and cmd_step, leave events
 * they do not treat themselves to pedit_common_event, and call a pline_ function on the deciding
 * click. Those functions save the polyline for undo before altering it, and display that would go
 * stale is erased while the old geometry is still there. A node's kind sits in the flags of the
 * segment that ends at it, so node ranges are worked as segment ranges.
 */
#include "commands/pedit_nodes.h"

#include <algorithm>
#include <vector>

#include "commands/pedit.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/workarea.h"

namespace {

bool is_pline(const PNODE* p) { return p && p->type == ET_PLINE; }

DRAW_FLAGS erase_flags() { return (bg_color & DF_COLOR_MASK) | DF_DRAW; }
DRAW_FLAGS hl_flags() { return (highlight_color() & DF_COLOR_MASK) | DF_DRAW; }

DPT node_pt(PNODE* p, int i) {
    DPT q{};
    pnode_node_pt(p, i, &q);
    return q;
}

std::vector<ENODE*> segments(PNODE* p) {
    std::vector<ENODE*> v;
    ENODE* s = p->segs.first;
    for (int i = 0; i < p->segs.no && s; ++i, s = s->next) v.push_back(s);
    return v;
}

// The segments [first, last) of the picks' node range.
struct Range {
    int first = 0, last = 0;
    bool swapped = false;
};

// Each segment of the half-open result stands for the node at its end. Picks 4 and 1 give a = 1, b
// = 4 and segments 1 and 2, that is nodes 2 and 3, with swapped set. Neighbouring picks such as 2
// and 3 give first = last = 2, an empty range.
Range node_range(const PNODE* pl, int p, int q) {
    Range r;
    r.swapped = q < p;
    const int a = std::min(p, q), b = std::max(p, q), n = pl->segs.no;
    if (a < b) {
        r.first = a;
        r.last = std::max(a, b - 1);
    } else if (a > 0 && a < n) {
        r.first = a - 1;
        r.last = a;
    } else if (a == 0 && (pl->flags & EF_CLOSED)) {
        r.first = 0;
        r.last = n;
    }
    r.first = std::clamp(r.first, 0, n);
    r.last = std::clamp(r.last, r.first, n);
    return r;
}

DPT along(DPT n, DPT dir, double len) { return DPT{n.x + dir.x * len, n.y + dir.y * len}; }

// The node display drawn afresh around a change of control points or
// kinds: handles off before, segments, markers and handles after.
void handles_off(PNODE* pl, Dc* dc) { draw_pnode_handles(pl, 0, pl->segs.no - 1, erase_flags(), dc); }
void display_on(PNODE* pl, Dc* dc) { draw_pnode_edit(pl, highlight_color(), dc); }

enum class Kind { Cusp, Smooth, Symmetric };

void set_kind(PNODE* pl, int p, int q, Kind kind, Dc* dc) {
    if (!is_pline(pl)) return;
    undo_save_enode_step(pl);
    const Range r = node_range(pl, p, q);
    if (r.first >= r.last) return;
    // The handles are erased now, while the control points still hold the places they were drawn
    // at.
    handles_off(pl, dc);
    const std::vector<ENODE*> segs = segments(pl);
    const int n = static_cast<int>(segs.size());
    for (int i = r.first; i < r.last; ++i) {
        ENODE* s = segs[static_cast<size_t>(i)];
        if (kind == Kind::Cusp) {
            s->flags &= ~EF_NODE_KIND_MASK;
            continue;
        }
        // Wraps round: on a closed polyline of 4 segments the node ending segment 3 lies between
        // segments 3 and 0.
        ENODE* t = segs[static_cast<size_t>((i + 1) % n)];
        const uint32_t k = s->flags & EF_NODE_KIND_MASK;
        // A symmetric node already has its control points on one line, so the flag alone makes it
        // smooth. From smooth to symmetric the lengths may differ, so that case goes on to the
        // geometry below.
        if (kind == Kind::Smooth && k == NODE_KIND_SYMMETRIC) {
            s->flags = (s->flags & ~EF_NODE_KIND_MASK) | NODE_KIND_SMOOTH;
            continue;
        }
        if (kind == Kind::Smooth && k == NODE_KIND_SMOOTH) continue;
        if (kind == Kind::Symmetric && k == NODE_KIND_SYMMETRIC) continue;
        const bool s4 = s->type == ET_BEZIER4, t4 = t->type == ET_BEZIER4;
        SNODE* sg = as_seg(s);
        SNODE* tg = as_seg(t);
        const DPT node = sg->ep;
        DPT end_dir{1, 0}, start_dir{1, 0};
        pnode_seg_end_dir(pl, s, &end_dir);
        pnode_seg_start_dir(pl, t, &start_dir);
        // Only the following segment has a control point to turn: it swings onto the end direction
        // of s at its old distance, whatever the pick order.
        if (!s4 && t4) {
            tg->cp = along(node, end_dir, pt_dist(tg->cp, node));
        } else if (s4 && !r.swapped && t4) {
            // Forward picks move the following curve's point. With the node at (0, 0), end_dir (1,
            // 0), cp 5 away and cp2 3 away, smooth puts cp at (5, 0) and symmetric at (3, 0).
            const double len = kind == Kind::Smooth ? pt_dist(tg->cp, node) : pt_dist(sg->cp2, node);
            tg->cp = along(node, end_dir, len);
        } else if (s4) {
            // Backward picks, or no four-point curve after the node: cp2 moves instead. It takes
            // the length of cp only for symmetric with such a curve following, else it keeps its
            // own.
            const double len = kind == Kind::Symmetric && t4 ? pt_dist(tg->cp, node) : pt_dist(sg->cp2, node);
            sg->cp2 = along(node, start_dir, len);
        }
        // The kind is recorded only between two four-point curves; beside another type the control
        // point is aligned this once and the kind bits stay as they were.
        if (s4 && t4)
            s->flags = (s->flags & ~EF_NODE_KIND_MASK) | (kind == Kind::Smooth ? NODE_KIND_SMOOTH : NODE_KIND_SYMMETRIC);
    }
    if (dc) sel_draw_entity(pl, DRAW_MODE_NORMAL, dc);
    display_on(pl, dc);
}

}  // namespace

void pline_set_cusp(PNODE* pl, int p, int q, Dc* dc) { set_kind(pl, p, q, Kind::Cusp, dc); }
void pline_set_smooth(PNODE* pl, int p, int q, Dc* dc) { set_kind(pl, p, q, Kind::Smooth, dc); }
void pline_set_symmetric(PNODE* pl, int p, int q, Dc* dc) { set_kind(pl, p, q, Kind::Symmetric, dc); }

void pline_bezier3_to_bezier4(PNODE* pl, int p, int q, Dc* dc) {
    if (!is_pline(pl)) return;
    undo_save_enode_step(pl);
    const int a = std::min(p, q), b = std::max(p, q), n = pl->segs.no;
    int first = a, last = b;
    // Equal picks mean the whole polyline at node 0 of a closed one and nothing elsewhere, unlike
    // node_range, where an inner node stands for itself.
    if (a == b) {
        first = 0;
        last = (a == 0 && (pl->flags & EF_CLOSED)) ? n : 0;
    }
    last = std::min(last, n);
    for (int i = first; i < last; ++i) {
        // Looked up afresh in each pass because the list changes; a replacement takes over the
        // index of the old curve, so i stays valid.
        ENODE* s = pline_nth_seg(pl, i);
        if (!s || s->type != ET_BEZIER3) continue;
        DPT start;
        seg_start_pt(pl, s, &start);
        DPT c1, c2;
        bezier3_to_bezier4(start, as_seg(s)->ep, as_seg(s)->cp, &c1, &c2);
        SNODE* made = new_bezier4(nullptr, start, as_seg(s)->ep, c1, c2);
        if (!made) continue;
        draw_pnode_seg(pl, s, erase_flags(), dc);
        made->layer = s->layer;
        made->color = s->color;
        made->ltype = s->ltype;
        made->width = s->width;
        made->flags = s->flags & EF_NODE_KIND_MASK;
        pline_insert_seg(pl, s, made);
        pline_delete_seg(pl, s);
        draw_pnode_seg(pl, made, DRAW_MODE_NORMAL, dc);
    }
    if (first < last) draw_pnode_handles(pl, first, last - 1, DRAW_MODE_NORMAL, dc);
}

// The new line takes index i and the old segment moves to i + 1. With segment 2 from (0, 0) to
// (10, 0) and pt (4, 3), segment 2 then ends at (4, 3) and segment 3 runs on to (10, 0).
void pline_insert_node(PNODE* pl, int i, DPT pt, Dc* dc) {
    if (!is_pline(pl)) return;
    ENODE* s = pline_nth_seg(pl, i);
    if (!s) return;
    undo_save_enode_step(pl);
    const DPT start = node_pt(pl, i);
    draw_pnode_seg(pl, s, erase_flags(), dc);
    draw_pnode_handles(pl, i, i, erase_flags(), dc);
    SNODE* line = new_line(nullptr, start, pt);
    if (!line) return;
    line->layer = s->layer;
    line->color = s->color;
    line->ltype = s->ltype;
    line->width = s->width;
    pline_insert_seg(pl, s, line);
    // Changed in place, which keeps the end point and attributes. A line has no control point to
    // align, so the kind of its end node is dropped.
    s->type = ET_LINE;
    s->flags &= ~EF_NODE_KIND_MASK;
    draw_pnode_seg(pl, line, DRAW_MODE_NORMAL, dc);
    draw_pnode_seg(pl, s, DRAW_MODE_NORMAL, dc);
    draw_half_marker_color(pt, hl_flags(), 1, dc);
    measure_entity(pl);
}

// Cuts the segment list without copying: the segments from k on are handed over to the new
// polyline. With 5 segments and k = 2, pl keeps 0 and 1 and the new one gets 3.
PNODE* pline_break_at(PNODE* pl, int k, Dc* dc) {
    if (!is_pline(pl)) return nullptr;
    const int n = pl->segs.no;
    if (k <= 0 || k >= n) return nullptr;
    ENODE* s = pline_nth_seg(pl, k - 1);
    ENODE* next = s->next;
    const DPT at = as_seg(s)->ep;
    // Made before the undo step begins, so a failure leaves pl unchanged. It ends at the old end
    // of pl: a closed polyline falls into two open ones that still touch at the old start.
    PNODE* np = new_pline(&draw_list, at, pl->ep);
    if (!np) return nullptr;
    undo_begin();
    // Must be saved while the segment list is still whole.
    undo_save_enode(pl);
    stamp_new(np);
    undo_next_serial();
    copy_attribs_flags(np, pl);
    np->fill = pl->fill;
    np->flags &= ~(EF_CLOSED | EF_SEL_MASK | EF_PICK | EF_PICK2);
    // The new polyline takes segments k .. n - 1.
    np->segs.first = next;
    // Read before pl->segs.last is set to s below, or the end of the second part would be lost.
    np->segs.last = pl->segs.last;
    np->segs.no = n - k;
    next->prev = nullptr;
    if (pl->segs.last) pl->segs.last->next = nullptr;
    np->segs.first->flags &= ~EF_NODE_KIND_MASK;
    // The broken one keeps segments 0 .. k - 1.
    pl->segs.last = s;
    pl->segs.no = k;
    s->next = nullptr;
    pl->ep = at;
    pl->flags &= ~EF_CLOSED;
    // No segment follows s any more, so a smooth or symmetric kind has nothing to hold together
    // there.
    s->flags &= ~EF_NODE_KIND_MASK;
    measure_entity(pl);
    measure_entity(np);
    if (dc) {
        sel_draw_entity(pl, DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR, dc);
        sel_draw_entity(np, DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR, dc);
    }
    return np;
}

// No node moves; only the numbering turns. With 4 segments and k = 1 the order 0 1 2 3 becomes 1 2
// 3 0. Node 0 is refused because it is the start already.
int pline_set_start_node(PNODE* pl, int k, Dc* dc) {
    if (!is_pline(pl) || !(pl->flags & EF_CLOSED) || k <= 0 || k >= pl->segs.no) return 0;
    undo_save_enode_step(pl);
    const DPT old_start = pl->sp;
    const DPT start = node_pt(pl, k);
    if (dc) {
        // The direction mark is erased while the polyline still begins at the old start. That node
        // then changes from the start marker (last argument 0) to the ordinary one (1), and the
        // new start gets the start marker below.
        set_draw_mode(erase_flags(), dc);
        draw_pline_dir(pl, dc);
    }
    draw_half_marker_color(old_start, erase_flags(), 0, dc);
    draw_half_marker_color(old_start, hl_flags(), 1, dc);
    ENODE* s = pline_nth_seg(pl, k);
    // Joining the ends into a ring lets the cut move: s becomes the first segment and the one
    // before it the last. The ring is opened only after both are set, so that it parts at the new
    // place.
    pline_close_ring(pl);
    pl->segs.first = s;
    pl->segs.last = s->prev;
    pl->flags |= EF_CLOSED;
    pl->sp = pl->ep = start;
    pline_open_ring(pl);
    draw_half_marker_color(start, hl_flags(), 0, dc);
    return 1;
}

namespace {

// --- the commands ----------------------------------------------------------------------------

// The second node of the kind and conversion commands; it may equal the
// first.
bool take_node2_any(Dc* dc) {
    pedit_node2 = find_pnode_node(pedit_pline, input_pt);
    if (pedit_node2 >= 0) return true;
    reprompt_beep();
    input_point(CMD_START, dc);
    return false;
}

void back_to_nodes(Dc* dc) { pedit_restart_nodes(dc); }

// Insert: the rubber legs node a - cursor - node b.
int insert_a = 0;
void insert_erase_drag(Dc* dc) {
    if (cmd_step == PEDIT_STEP_POINT) rubber_2lines_erase(dc);
}

// A click off the nodes of the polyline: another polyline under it is
// taken instead (1), else 0.
bool switch_to_other(Dc* dc) {
    if (pick_entity(&draw_list, input_pt.x, input_pt.y) != 1 || !pick_hit.ent) return false;
    ENODE* other = pick_hit.ent;
    // Even a refused hit must lose its pick marks. On success pick_hit still names the other
    // polyline, and the caller has to take it because the current one has been released.
    other->flags &= ~(EF_PICK | EF_PICK2);
    if (other->type != ET_PLINE || other == pedit_pline) return false;
    pedit_release(dc);
    return true;
}

// Set start: a picked polyline whose ends differ is refused.
void set_start_take(Dc* dc) {
    ENODE* e = pick_hit.ent;
    if (!e) {
        select_input(CMD_START, dc);
        return;
    }
    e->flags &= ~(EF_PICK | EF_PICK2);
    // The limit is on the squared distance: ends 0.00005 apart (2.5e-9) pass, ends 0.001 apart
    // (1e-6) are refused.
    if (e->type != ET_PLINE || pt_dist_sq(as_pline(e)->sp, as_pline(e)->ep) > 1e-8) {
        error_id(STR_PEDIT_NOT_CLOSED);
        pick_type_mask = PICK_MASK_CLOSED_PLINE;
        select_input(CMD_START, dc);
        return;
    }
    pedit_take_pick(dc);
}

}  // namespace

int cmd_pline_node_kind(int event, Dc* dc) {
    const PeditHooks hooks{};
    if (pedit_common_event(event, dc, hooks)) return 0;
    if (event == WM_LBUTTONDOWN && cmd_step == PEDIT_STEP_NODE2) {
        if (!take_node2_any(dc)) return 0;
        if (cur_cmd == ID_PEDIT_CUSP) pline_set_cusp(pedit_pline, pedit_node1, pedit_node2, dc);
        if (cur_cmd == ID_PEDIT_SMOOTH) pline_set_smooth(pedit_pline, pedit_node1, pedit_node2, dc);
        if (cur_cmd == ID_PEDIT_SYMMETRY) pline_set_symmetric(pedit_pline, pedit_node1, pedit_node2, dc);
        back_to_nodes(dc);
    }
    return 0;
}

int cmd_pline_to_bezier4(int event, Dc* dc) {
    const PeditHooks hooks{};
    if (pedit_common_event(event, dc, hooks)) return 0;
    if (event == WM_LBUTTONDOWN && cmd_step == PEDIT_STEP_NODE2) {
        if (!take_node2_any(dc)) return 0;
        pline_bezier3_to_bezier4(pedit_pline, pedit_node1, pedit_node2, dc);
        back_to_nodes(dc);
    }
    return 0;
}

int cmd_pline_break(int event, Dc* dc) {
    // A break needs a single node, so this click is dealt with before pedit_common_event could
    // treat it as the first of two.
    if (event == WM_LBUTTONDOWN && cmd_step == PEDIT_STEP_NODE1) {
        PNODE* pl = pedit_pline;
        const int k = find_pnode_node(pl, input_pt);
        if (k > 0 && k < pl->segs.no) {
            draw_pnode_edit(pl, bg_color, dc);
            if (!pline_break_at(pl, k, dc) && dc) sel_draw_entity(pl, DRAW_MODE_NORMAL, dc);
            end_command_nodc();
            return 0;
        }
        if (switch_to_other(dc)) {
            pedit_take_pick(dc);
            return 0;
        }
        reprompt_beep();
        input_point(CMD_START, dc);
        return 0;
    }
    const PeditHooks hooks{};
    pedit_common_event(event, dc, hooks);
    return 0;
}

int cmd_pline_insert(int event, Dc* dc) {
    PeditHooks hooks;
    hooks.erase_drag = &insert_erase_drag;
    if (pedit_common_event(event, dc, hooks)) return 0;
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == PEDIT_STEP_NODE2) {
            pedit_node2 = find_pnode_node(pedit_pline, input_pt);
            if (pedit_node2 < 0 || pedit_node2 == pedit_node1) {
                reprompt_beep();
                input_point(CMD_START, dc);
                return 0;
            }
            int a = std::min(pedit_node1, pedit_node2), b = std::max(pedit_node1, pedit_node2);
            const int n = pedit_pline->segs.no;
            // The closing segment joins nodes n - 1 and 0: with n = 4, picks 0 and 3 become a = 3,
            // b = 4. With n = 2 both segments join nodes 0 and 1; b != 1 leaves that case to the
            // ordinary test, which accepts segment 0.
            if (a == 0 && b == n - 1 && b != 1 && (pedit_pline->flags & EF_CLOSED)) {
                a = n - 1;
                b = n;
            } else if (b != a + 1) {
                error_id(STR_PEDIT_NOT_CONSECUTIVE);
                prompt(STR_PEDIT_NODE2);
                input_point(CMD_START, dc);
                return 0;
            }
            insert_a = a;
            rb_anchor = node_pt(pedit_pline, a);
            rb_end = node_pt(pedit_pline, b);
            rb_drawn = 0;
            prompt(STR_PEDIT_INSERT_POINT);
            cmd_step = PEDIT_STEP_POINT;
            input_point(CMD_START, dc);
        } else if (cmd_step == PEDIT_STEP_POINT) {
            insert_erase_drag(dc);
            pline_insert_node(pedit_pline, insert_a, input_pt, dc);
            back_to_nodes(dc);
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == PEDIT_STEP_POINT) {
            // Erased first, while rb_mid is still the point the legs were drawn to.
            rubber_2lines_erase(dc);
            rb_mid = pedit_cursor_pt();
            rubber_2lines_draw(dc);
        }
        return 0;
    default:
        return 0;
    }
}

int cmd_pline_set_start(int event, Dc* dc) {
    const PeditHooks hooks{};
    switch (event) {
    case CMD_START:
        // A preselection is taken only when it is a closed polyline.
        if (pedit_begin(dc) == 1) {
            ENODE* e = pick_hit.ent;
            if (e && is_closed_shape(e)) {
                set_start_take(dc);
                return 0;
            }
            pick_type_mask = PICK_MASK_CLOSED_PLINE;
            select_input(CMD_START, dc);
            return 0;
        }
        pick_type_mask = PICK_MASK_CLOSED_PLINE;
        return 0;
    case WM_LBUTTONDOWN:
        if (cmd_step == PEDIT_STEP_PLINE) {
            set_start_take(dc);
            return 0;
        }
        if (cmd_step == PEDIT_STEP_NODE1) {
            const int k = find_pnode_node(pedit_pline, input_pt);
            // Node 0 matches none of the branches: it is the start already, so only the prompt is
            // repeated.
            if (k > 0) {
                pline_set_start_node(pedit_pline, k, dc);
            } else if (k < 0 && switch_to_other(dc)) {
                // The former polyline has been released, so the step goes back first; if the new
                // one is refused, the command is then waiting for a polyline.
                cmd_step = PEDIT_STEP_PLINE;
                set_start_take(dc);
                return 0;
            } else if (k < 0) {
                beep_error();
            }
            prompt(STR_PEDIT_NEW_START);
            input_point(CMD_START, dc);
        }
        return 0;
    default:
        pedit_common_event(event, dc, hooks);
        return 0;
    }
}
