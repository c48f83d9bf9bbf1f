/*
 * Replaces the segments between two picked nodes of a polyline by a single line, arc or curve. The
 * handlers collect the nodes and, where needed, further points, showing a preview that must be
 * erased before the values it was drawn from change. The pline_replace_ functions then pass a
 * small maker object to replace_part, which does the undo, list and display work they have in
 * common. Arcs can also be fitted to the nodes without a further click, and a whole closed
 * polyline can become a circle. Between clicks the state lives in g, the rubber-band points and
 * the pedit_ variables.
 */
#include "commands/pedit_replace.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "commands/pedit.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/overlaps.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/workarea.h"

namespace {

// The curve previews: the curve at this many equal parameter steps.
constexpr int CURVE_PREVIEW_STEPS_EDIT = 24;

// The preview arc of 33302/33303 and the first control point of 33305.
struct ReplaceState {
    int arc_type = 0;
    DPT arc_centre{};
    // Set while the exclusive-or arc is on screen. Until it is erased, the arc fields here and
    // rb_anchor and rb_end must stay as they were when it was drawn.
    bool arc_drawn = false;
    DPT first_control{};  // 33305: the control point of the node picked first
    DPT first_node{};     // 33305: the point of the node picked first
};
ReplaceState g;

void reset_replace() { g = ReplaceState{}; }
// Registers the reset during static initialisation; the variable exists so that the call is made.
const bool registered_ = register_reset(&reset_replace);

bool is_pline(const PNODE* p) { return p && p->type == ET_PLINE; }

DRAW_FLAGS erase_flags() { return (bg_color & DF_COLOR_MASK) | DF_DRAW; }

DPT node_pt(PNODE* p, int i) {
    DPT q{};
    pnode_node_pt(p, i, &q);
    return q;
}

DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }

// The steps every replacement shares; make builds the new segment from P
// to the end of the part (null: the old last segment becomes a line).
template <class Make>
int replace_part(PNODE* p, int a, int b, Dc* dc, Make make) {
    // a and b are node numbers. A negative result leaves the polyline untouched: -2 null, -3
    // another entity type, -1 no segments a .. b - 1.
    if (!p) return -2;
    if (p->type != ET_PLINE) return -3;
    ENODE* first = pline_nth_seg(p, a);
    if (!first || b <= a || !pline_nth_seg(p, b - 1)) return -1;
    draw_pnode_part(p, a, b - 1, erase_flags(), dc);
    draw_pnode_handles(p, a, b - 1, erase_flags(), dc);
    undo_save_enode_step(p);
    DPT start;
    seg_start_pt(p, first, &start);
    // Index a is deleted each time because the rest move down. With a = 1 and b = 4 old segments 1
    // and 2 go, and old segment 3 is left at index 1. The marker of each vanishing node is erased
    // while its point can still be read.
    for (int k = a; k <= b - 2; ++k) {
        ENODE* s = pline_nth_seg(p, a);
        draw_half_marker_color(as_seg(s)->ep, erase_flags(), 1, dc);
        pline_delete_seg(p, s);
    }
    ENODE* last = pline_nth_seg(p, a);
    ENODE* made = make(start, as_seg(last)->ep);
    if (!made) {
        // The last segment becomes a line (the straightening, or a segment
        // that could not be made: the old one then stays).
        if (make.is_line) {
            last->type = ET_LINE;
            // The segments before it are gone, so the line must start where the whole part
            // started, and the polyline's own start has to agree.
            as_seg(last)->sp = start;
            if (last == p->segs.first) p->sp = start;
        }
    } else {
        made->layer = last->layer;
        made->color = last->color;
        made->ltype = last->ltype;
        made->width = last->width;
        pline_insert_seg(p, last, made);
        pline_delete_seg(p, last);
        last = made;
    }
    // The new segment need not meet its neighbours in the old directions, so a smooth or symmetric
    // kind at its ends might no longer hold.
    pnode_clear_end_kinds(p, a);
    draw_pnode_seg(p, last, DRAW_MODE_NORMAL, dc);
    if (last->type == ET_BEZIER4) draw_pnode_handles(p, a, a, DRAW_MODE_NORMAL, dc);
    redraw_node_neighbours(p, a, dc);
    // The markers at both ends, cut into by the erasing.
    draw_half_marker_color(node_pt(p, a), (highlight_color() & DF_COLOR_MASK) | DF_DRAW, a == 0 ? 0 : 1, dc);
    draw_half_marker_color(node_pt(p, a + 1), (highlight_color() & DF_COLOR_MASK) | DF_DRAW, 1, dc);
    measure_entity(p);
    return 1;
}

// Builds nothing: a null result with is_line set tells replace_part to turn the last segment into
// a line in place.
struct MakeLine {
    bool is_line = true;
    ENODE* operator()(DPT, DPT) const { return nullptr; }
};
struct MakeArc {
    bool is_line = false;
    int type;
    DPT c;
    ENODE* operator()(DPT s, DPT e) const { return new_arc(nullptr, type, s, e, c); }
};
struct MakeBezier3 {
    bool is_line = false;
    DPT c;
    ENODE* operator()(DPT s, DPT e) const { return new_bezier3(nullptr, s, e, c); }
};
struct MakeBezier4 {
    bool is_line = false;
    DPT c1, c2;
    ENODE* operator()(DPT s, DPT e) const { return new_bezier4(nullptr, s, e, c1, c2); }
};

}  // namespace

int pline_replace_by_line(PNODE* p, int a, int b, Dc* dc) { return replace_part(p, a, b, dc, MakeLine{}); }

int pline_replace_by_arc(PNODE* p, int a, int b, int type, DPT centre, Dc* dc) {
    return replace_part(p, a, b, dc, MakeArc{false, type, centre});
}

int pline_replace_by_bezier3(PNODE* p, int a, int b, DPT control, Dc* dc) {
    return replace_part(p, a, b, dc, MakeBezier3{false, control});
}

int pline_replace_by_bezier4(PNODE* p, int a, int b, DPT control1, DPT control2, Dc* dc) {
    return replace_part(p, a, b, dc, MakeBezier4{false, control1, control2});
}

// Fits one arc from node a to node b to the nodes between them. Returns the arc type, 0 when there
// is none, or -1 for a wrong entity or fewer than two segments; *centre is written only with a
// type. Each inner node contributes the circle through itself and both end nodes.
int fit_arc_nodes(PNODE* p, int a, int b, DPT* centre) {
    if (!is_pline(p) || b - a < 2 || !pline_nth_seg(p, a)) return -1;
    const DPT na = node_pt(p, a), nb = node_pt(p, b);
    DPT sum{0, 0}, c{};
    double rsum = 0.0;
    int found = 0;
    for (int k = a + 1; k < b; ++k) {
        DPT ck;
        if (arc_by_3pts(na, node_pt(p, k), nb, &ck) == 0) continue;
        sum.x += ck.x;
        sum.y += ck.y;
        rsum += pt_dist(ck, na);
        c = ck;
        ++found;
    }
    if (found == 0) return 0;
    // Several inner nodes give differing circles, so the mean radius is kept and the centre placed
    // to reach both ends exactly. For ends (0, 0) and (8, 0) and centres (4, 3) and (4, 0) the
    // radii are 5 and 4, mean 4.5. The candidates are (4, 2.06) and (4, -2.06); the first is
    // nearer the mean centre (4, 1.5).
    if (b - a > 2) {
        const double m = b - a - 1;
        const double r = rsum / m;
        const DPT avg{sum.x / m, sum.y / m};
        DPT o1, o2;
        const int n = circle_circle_cross(na, r, nb, r, &o1, &o2);
        if (n == 0) return 0;
        c = n == 1 || pt_dist_sq(o1, avg) <= pt_dist_sq(o2, avg) ? o1 : o2;
    }
    const int side = cross_sign(sub(na, c), sub(nb, c));
    // The centre is in line with both ends, so no type is returned and arc_node2 asks for a point
    // instead.
    if (side == 0) return 0;
    if (centre) *centre = c;
    return side == 1 ? ET_ARC_CCW : ET_ARC_CW;
}

// Chooses the direction of the half circle over nodes a and b from what lies between them. *centre
// is their midpoint and is set even when no direction is found; only a positive result is an arc
// type.
int half_circle_dir(PNODE* p, int a, int b, DPT* centre) {
    if (!is_pline(p) || b <= a) return -1;
    ENODE* s = pline_nth_seg(p, a);
    if (!s) return -1;
    const DPT na = node_pt(p, a), nb = node_pt(p, b);
    if (centre) mid_pt(na, nb, centre, nullptr);
    if (b == a + 1) {
        // One segment: a line has no side, an arc its own direction, a
        // curve the side its (first) control point lies on.
        int dir = -2;
        // Tracing reports what the segment is: a line sets -1, an arc its own type, and the curve
        // callbacks leave -2, so curves go on to the side test.
        auto sink = seg_sink([&](DPT, DPT) { dir = -1; }, [&](int type, DPT, DPT, DPT) { dir = type; },
                             [](DPT, DPT, DPT) {}, [](DPT, DPT, DPT, DPT) {});
        entity_ops(s->type).trace(s, na, sink);
        if (dir != -2) return dir;
        const int side = cross_sign(sub(as_seg(s)->cp, na), sub(nb, na));
        return side == 1 ? ET_ARC_CCW : side == -1 ? ET_ARC_CW : 0;
    }
    int total = 0;
    for (int k = a + 1; k < b; ++k) {
        const int side = cross_sign(sub(node_pt(p, k), na), sub(nb, na));
        // Each node off the chord votes by its side, 3 for counter-clockwise and 2 for clockwise,
        // and the mean is compared with 2.5. Two votes to one give (3 + 3 + 2) / 3 = 2.67,
        // counter-clockwise; an even split gives exactly 2.5 and goes the same way.
        total += side == 1 ? 3 : side == -1 ? 2 : 0;
    }
    if (total == 0) return 0;
    return static_cast<double>(total) / (b - a - 1) >= 2.5 ? ET_ARC_CCW : ET_ARC_CW;
}

namespace {

// --- the part between the picks ------------------------------------------------------------

// Orders the picks: a < b.
void ordered(int* a, int* b) {
    *a = std::min(pedit_node1, pedit_node2);
    *b = std::max(pedit_node1, pedit_node2);
}

// The second node at step 2: found and other than the first, else a beep.
bool take_node2(Dc* dc) {
    pedit_node2 = find_pnode_node(pedit_pline, input_pt);
    if (pedit_node2 >= 0 && pedit_node2 != pedit_node1) return true;
    reprompt_beep();
    input_point(CMD_START, dc);
    return false;
}

void after_change(Dc* dc) {
    // The highlighted segments no longer exist under their old numbers, so the range is forgotten
    // before the restart.
    pedit_hl_from = pedit_hl_to = -1;
    pedit_restart_nodes(dc);
}

// --- straighten ------------------------------------------------------------------------------

// --- arcs --------------------------------------------------------------------------------------

void arc_preview_draw(Dc* dc) {
    if (g.arc_type == 0) return;
    set_draw_mode(DF_XOR | (highlight_color() & DF_COLOR_MASK), dc);
    draw_arc(rb_anchor, rb_end, g.arc_centre, g.arc_type == ET_ARC_CW ? 1 : 0, dc);
    // Counted as drawn only when there was a dc; otherwise the later erase, which draws the same
    // arc again, would leave a stray one.
    g.arc_drawn = dc != nullptr;
}

void arc_preview_erase(Dc* dc) {
    if (!g.arc_drawn) return;
    set_draw_mode(DF_XOR | (highlight_color() & DF_COLOR_MASK), dc);
    draw_arc(rb_anchor, rb_end, g.arc_centre, g.arc_type == ET_ARC_CW ? 1 : 0, dc);
    g.arc_drawn = false;
}

void arc_erase_drag(Dc* dc) {
    if (cmd_step == PEDIT_STEP_POINT) arc_preview_erase(dc);
}

// The arc through the point q: 33302 the half circle bulging towards q,
// 33303 the arc through q (type 0 when in line).
void arc_through(DPT q) {
    // The centre is fixed and q only picks the side. With ends (0, 0) and (10, 0), q = (5, 4)
    // gives clockwise. A point in line counts as counter-clockwise, so the type is never 0 in this
    // branch.
    if (cur_cmd == ID_PEDIT_ARC2) {
        mid_pt(rb_anchor, rb_end, &g.arc_centre, nullptr);
        g.arc_type = cross_sign(sub(q, rb_anchor), sub(rb_end, rb_anchor)) == -1 ? ET_ARC_CW : ET_ARC_CCW;
    } else {
        g.arc_type = arc_by_3pts(rb_anchor, q, rb_end, &g.arc_centre);
    }
}

// The whole closed polyline becomes the circle fitted to it.
void whole_to_circle(Dc* dc) {
    PNODE* p = pedit_pline;
    DPT c;
    double r;
    if (pline_fit_circle(p, &c, &r) != 1) {
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    push_attrs_entity(p);
    draw_pnode_edit(p, bg_color, dc);
    if (dc) sel_draw_entity(p, erase_flags(), dc);
    CNODE* circle = new_circle(&draw_list, c, r);
    pop_attrs();
    if (!circle) {
        if (dc) sel_draw_entity(p, DRAW_MODE_NORMAL, dc);
        draw_pnode_edit(p, highlight_color(), dc);
        input_point(CMD_START, dc);
        return;
    }
    stamp_record_draw(circle, DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR, dc);
    undo_delete_enode(&draw_list, p);
    undo_step_set_flag();
    // The polyline has been deleted, so the pointer and the highlight range are dropped before
    // CMD_START is dispatched.
    pedit_pline = nullptr;
    pedit_hl_from = pedit_hl_to = -1;
    cmd_step = PEDIT_STEP_PLINE;
    cmd_dispatch(CMD_START, dc);
}

void arc_node2(Dc* dc) {
    pedit_node2 = find_pnode_node(pedit_pline, input_pt);
    if (pedit_node2 < 0) {
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    int a, b;
    ordered(&a, &b);
    if (a == b) {
        if (a == 0 && pedit_arc_auto == 1 && cur_cmd == ID_PEDIT_ARC3 && (pedit_pline->flags & EF_CLOSED)) {
            whole_to_circle(dc);
            return;
        }
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    pedit_highlight(a, b - 1, dc);
    if (pedit_arc_auto == 1) {
        DPT c;
        const int type = cur_cmd == ID_PEDIT_ARC3 ? fit_arc_nodes(pedit_pline, a, b, &c) : half_circle_dir(pedit_pline, a, b, &c);
        // A result of 0 or below is no error here: the command goes on to ask for a point on the
        // arc.
        if (type > 0) {
            pline_replace_by_arc(pedit_pline, a, b, type, c, dc);
            after_change(dc);
            return;
        }
    }
    rb_anchor = node_pt(pedit_pline, a);
    rb_end = node_pt(pedit_pline, b);
    g.arc_drawn = false;
    g.arc_type = 0;
    prompt(STR_PEDIT_ARC_POINT);
    cmd_step = PEDIT_STEP_POINT;
    input_point(CMD_START, dc);
}

void arc_point(Dc* dc) {
    // The preview goes first because arc_through overwrites the arc it was drawn from. The arc is
    // worked out again from the clicked point, which may differ from the last cursor position.
    arc_preview_erase(dc);
    arc_through(input_pt);
    if (g.arc_type == 0) {
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    int a, b;
    ordered(&a, &b);
    pline_replace_by_arc(pedit_pline, a, b, g.arc_type, g.arc_centre, dc);
    after_change(dc);
}

// --- curves ------------------------------------------------------------------------------

void curve_erase_drag(Dc* dc) {
    if (cmd_step == PEDIT_STEP_POINT) rubber_2lines_erase(dc);
    if (cmd_step == PEDIT_STEP_POINT2) rubber_line_erase(dc);
    erase_edit_curve_preview(dc);
}

void curve_node2(int prompt_id, Dc* dc) {
    if (!take_node2(dc)) return;
    // ordered() loses the pick order, which cmd_pline_bezier4 needs to give each control point to
    // its node.
    pedit_swapped = pedit_node2 < pedit_node1 ? 1 : 0;
    int a, b;
    ordered(&a, &b);
    pedit_highlight(a, b - 1, dc);
    rb_anchor = node_pt(pedit_pline, a);
    rb_end = node_pt(pedit_pline, b);
    rb_drawn = 0;
    edit_preview_count = 0;
    prompt(prompt_id);
    cmd_step = PEDIT_STEP_POINT;
    input_point(CMD_START, dc);
}

}  // namespace

int cmd_pline_straighten(int event, Dc* dc) {
    const PeditHooks hooks{};
    if (pedit_common_event(event, dc, hooks)) return 0;
    if (event == WM_LBUTTONDOWN && cmd_step == PEDIT_STEP_NODE2) {
        if (!take_node2(dc)) return 0;
        int a, b;
        ordered(&a, &b);
        pline_replace_by_line(pedit_pline, a, b, dc);
        after_change(dc);
    }
    return 0;
}

int cmd_pline_arc(int event, Dc* dc) {
    PeditHooks hooks;
    hooks.erase_drag = &arc_erase_drag;
    // M turns the automatic fit off and A turns it on; other text leaves it alone. This comes
    // before pedit_common_event so that the shared handling does not take the key first.
    if (event == CMD_ENTER && cmd_step == PEDIT_STEP_NODE1) {
        const char* t = typed_text;
        while (*t == ' ' || *t == '\t') ++t;
        const int c = std::toupper(static_cast<unsigned char>(*t));
        if (c == 'M') pedit_arc_auto = 0;
        if (c == 'A') pedit_arc_auto = 1;
        pedit_restart_nodes(dc);
        return 0;
    }
    if (event == CMD_HELP && cmd_step == PEDIT_STEP_NODE1 && cur_cmd == ID_PEDIT_ARC3) {
        pedit_arc_auto = 1 - pedit_arc_auto;
        pedit_restart_nodes(dc);
        return 0;
    }
    if (pedit_common_event(event, dc, hooks)) return 0;
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == PEDIT_STEP_NODE2) arc_node2(dc);
        else if (cmd_step == PEDIT_STEP_POINT) arc_point(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == PEDIT_STEP_POINT) {
            // Erase, recompute, draw: the erasing needs the old arc still in g.
            arc_preview_erase(dc);
            arc_through(pedit_cursor_pt());
            arc_preview_draw(dc);
        }
        return 0;
    default:
        return 0;
    }
}

int cmd_pline_bezier3(int event, Dc* dc) {
    PeditHooks hooks;
    hooks.erase_drag = &curve_erase_drag;
    if (pedit_common_event(event, dc, hooks)) return 0;
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == PEDIT_STEP_NODE2) {
            curve_node2(STR_PEDIT_CONTROL, dc);
        } else if (cmd_step == PEDIT_STEP_POINT) {
            curve_erase_drag(dc);
            int a, b;
            ordered(&a, &b);
            pline_replace_by_bezier3(pedit_pline, a, b, input_pt, dc);
            after_change(dc);
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == PEDIT_STEP_POINT) {
            curve_erase_drag(dc);
            rb_mid = pedit_cursor_pt();
            rubber_2lines_draw(dc);
            eval_bezier3(CURVE_PREVIEW_STEPS_EDIT, rb_anchor, rb_end, rb_mid, edit_preview_pts);
            draw_edit_curve_preview(CURVE_PREVIEW_STEPS_EDIT, dc);
        }
        return 0;
    default:
        return 0;
    }
}

int cmd_pline_bezier4(int event, Dc* dc) {
    PeditHooks hooks;
    hooks.erase_drag = &curve_erase_drag;
    if (pedit_common_event(event, dc, hooks)) return 0;
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == PEDIT_STEP_NODE2) {
            curve_node2(STR_PEDIT_CONTROL1, dc);
        } else if (cmd_step == PEDIT_STEP_POINT) {
            // Must run before cmd_step and the rubber points change, since curve_erase_drag
            // chooses what to remove by the step.
            curve_erase_drag(dc);
            g.first_control = input_pt;
            prompt(STR_PEDIT_CONTROL2);
            // The rubber line starts at the node picked second; the node
            // picked first is kept.
            if (!pedit_swapped) std::swap(rb_anchor, rb_end);
            g.first_node = rb_end;
            cmd_step = PEDIT_STEP_POINT2;
            input_point(CMD_START, dc);
        } else if (cmd_step == PEDIT_STEP_POINT2) {
            curve_erase_drag(dc);
            DPT c1 = g.first_control, c2 = input_pt;
            // The first control point belongs to the node picked first. With picks 5 then 2 that
            // is node b, so the points change places to suit a segment running from a to b.
            if (pedit_swapped) std::swap(c1, c2);
            int a, b;
            ordered(&a, &b);
            pline_replace_by_bezier4(pedit_pline, a, b, c1, c2, dc);
            after_change(dc);
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == PEDIT_STEP_POINT) {
            curve_erase_drag(dc);
            cur_input_point(&rb_mid);
            rubber_2lines_draw(dc);
        } else if (cmd_step == PEDIT_STEP_POINT2) {
            curve_erase_drag(dc);
            cur_input_point(&rb_end);
            rubber_line_draw(dc);
            // The preview runs from the node picked second to the one picked first, with the
            // cursor as the control point next to its start. It may run against the polyline, but
            // a Bezier curve keeps its shape when reversed.
            bezier4_eval(CURVE_PREVIEW_STEPS_EDIT, rb_anchor, g.first_node, rb_end, g.first_control, edit_preview_pts);
            draw_edit_curve_preview(CURVE_PREVIEW_STEPS_EDIT, dc);
        }
        return 0;
    default:
        return 0;
    }
}
