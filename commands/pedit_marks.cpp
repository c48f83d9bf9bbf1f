/*
 * Marks nodes and control points of the selected polylines and moves the marked ones together by
 * one displacement. The marks are four bits in a segment's flag word, so a node shared by two
 * segments has a bit in both. The command collects marks by window or from one node to another,
 * then copies the marked segments with their marks into drag_list, shows the copies in
 * exclusive-or while the cursor moves, and applies the displacement to the polylines themselves.
 * Adding or removing marks follows the shared pick_add. Drag images must be erased with the
 * transform, step and drawn count they were drawn under, so erasing comes before a change to any
 * of these.
 */
#include "commands/pedit_marks.h"

#include <algorithm>
#include <utility>

#include "commands/pedit.h"
#include "commands/pedit_move.h"
#include "core/entity_ops.h"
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
#include "view/pen.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/workarea.h"

namespace {

// The drawing position of the node drag image.
ENODE* node_drag_next = nullptr;
// How many entities at the head of drag_list are on the screen now; node_drag_next is the one
// after them. The two change together, because erasing redraws exactly this many from the head.
int node_drag_drawn = 0;
// The first pick of a range, kept from mark_pick until the second pick at STEP_SECOND: the node or
// segment index and, below, the part find_pnode_node_at gave for it.
int move_first_node = 0;
int move_first_part = 0;

// node_drag_next points into drag_list, so it must not outlive the entities there; the count goes
// back to 0 with it.
void reset_marks_state() {
    node_drag_next = nullptr;
    node_drag_drawn = 0;
    move_first_node = move_first_part = 0;
}
// Exists for its initialiser, which registers the reset during static initialisation.
const bool registered_ = register_reset(&reset_marks_state);

bool is_pline(const ENODE* e) { return e && e->type == ET_PLINE; }
bool no_dc(Dc* dc) { return !dc || dc->isNull(); }

// Only the four mark bits are replaced. The rest of the flag word, such as the node kind in bits
// 6-7, stays as it was.
void set_marks(ENODE* s, int m) {
    s->flags = (s->flags & ~NODE_MARK_MASK) | (static_cast<uint32_t>(m & 0xF) << NODE_MARK_SHIFT);
}

// Adds (pick_add 1) or clears (0) bits.
void apply_bits(ENODE* s, int bits) {
    const int m = seg_node_marks(s);
    set_marks(s, pick_add ? (m | bits) : (m & ~bits));
}

// Counts along the segment chain, so the cost grows with the position. -1 when s is not a segment
// of p.
int seg_index(PNODE* p, const ENODE* s) {
    int i = 0;
    for (ENODE* t = p->segs.first; t && i < p->segs.no; t = t->next, ++i)
        if (t == s) return i;
    return -1;
}

// The comparisons are strict; the slack added by window_of is what lets a point on the border
// count as inside.
struct Window {
    double x0, y0, x1, y1;
    bool in(DPT p) const { return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1; }
};
// The corners may come in any order: (5,2) and (1,8) give x from 1 to 5 and y from 2 to 8, widened
// by 1e-8 on all sides.
Window window_of(DPT c1, DPT c2) {
    return Window{std::min(c1.x, c2.x) - 1e-8, std::min(c1.y, c2.y) - 1e-8, std::max(c1.x, c2.x) + 1e-8,
                  std::max(c1.y, c2.y) + 1e-8};
}

// The points of a segment inside the window, as mark bits.
int inside_bits(const Window& w, DPT start, const ENODE* s) {
    const SNODE* g = as_seg(s);
    // The caller passes the start point, taken from the previous segment's end, so both segments
    // at a node test the same point and their marks agree. An arc's centre is not tested here; its
    // bit comes from marking both ends.
    int in = (w.in(start) ? NODE_MARK_START : 0) | (w.in(g->ep) ? NODE_MARK_END : 0);
    if (s->type == ET_BEZIER3 && w.in(g->cp)) in |= NODE_MARK_CONTROL1;
    if (s->type == ET_BEZIER4) {
        if (w.in(g->cp)) in |= NODE_MARK_CONTROL1;
        if (w.in(g->cp2)) in |= NODE_MARK_CONTROL2;
    }
    return in;
}

bool is_arc(int t) { return t == ET_ARC_CW || t == ET_ARC_CCW; }

// The nodes a segment is edited by: the points it is traced by (a line its
// ends, an arc its ends and centre, a curve its ends and controls); 0 for
// what is no segment.
int seg_nodes(const ENODE* s) {
    int n = 0;
    // The sink is used only to learn which kind of trace the segment makes; the coordinates are
    // ignored. n stays 0 when none of the four callbacks runs.
    auto sink = seg_sink([&](DPT, DPT) { n = 2; }, [&](int, DPT, DPT, DPT) { n = 3; }, [&](DPT, DPT, DPT) { n = 3; },
                         [&](DPT, DPT, DPT, DPT) { n = 4; });
    trace_entity(s, sink);
    return n;
}

void draw_square(DPT p, COLORREF c, Dc* dc) { draw_half_marker_color(p, (c & DF_COLOR_MASK) | DF_DRAW, 1, dc); }

}  // namespace

int seg_node_marks(const ENODE* s) { return s ? static_cast<int>((s->flags >> NODE_MARK_SHIFT) & 0xF) : 0; }

// Adds marks for the points inside the window and draws those segments' marks. 1 when at least one
// segment changed, 0 when none did, which makes the command beep.
int mark_pnode_nodes_in_window(ENODE* e, DPT c1, DPT c2, Dc* dc) {
    if (!is_pline(e)) return 0;
    PNODE* p = as_pline(e);
    const Window w = window_of(c1, c2);
    int changed = 0, i = 0;
    DPT start = p->sp;
    for (ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        int in = inside_bits(w, start, s);
        // Advanced before the switch, so the next segment gets its start point whatever happens to
        // this one.
        start = as_seg(s)->ep;
        const int m = seg_node_marks(s);
        int nm = m;
        switch (seg_nodes(s)) {
        case 2:
            in &= 3;
            // Only the end bits are compared, because settle_seg_marks can leave a line with 15.
            // With m = 1 and in = 2 the line becomes 3; with m = 15 nothing changes.
            if (in != 0 && in != (m & 3) && (m & 3) != 3) nm = m | in;
            break;
        case 3:
            // A three-point segment's middle point alone counts only on a
            // segment that already has marks.
            if (in == NODE_MARK_CONTROL1 && m == 0) break;
            // Once both ends are marked the middle point joins them, so that an arc's centre
            // travels with its ends. An arc with m = 1 and in = 2 gets 3, then 7.
            if (in != 0 && (m & 7) != in && (m & 7) != 7) {
                nm = m | in;
                if ((nm & 3) == 3) nm |= NODE_MARK_CONTROL1;
            }
            break;
        case 4:
            // A four-point curve takes just the points in the window; its control points are not
            // added when both ends are marked.
            if (in != 0 && in != m && m != 15) nm = m | in;
            break;
        default:
            break;
        }
        if (nm != m) {
            set_marks(s, nm);
            draw_seg_node_marks(p, i, 1, dc);
            changed = 1;
        }
    }
    return changed;
}

// The counterpart of the marking above. A segment is touched only when a point that is both marked
// and inside the window exists.
int unmark_pnode_nodes_in_window(ENODE* e, DPT c1, DPT c2, Dc* dc) {
    if (!is_pline(e)) return 0;
    PNODE* p = as_pline(e);
    const Window w = window_of(c1, c2);
    int changed = 0, i = 0;
    DPT start = p->sp;
    for (ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        const int in = inside_bits(w, start, s);
        start = as_seg(s)->ep;
        const int m = seg_node_marks(s);
        if ((in & m) == 0) continue;
        int nm = m;
        switch (seg_nodes(s)) {
        case 2:
            // Also drops the control bits a line may hold from a range: m = 15 with the end inside
            // the window leaves 1.
            nm = (m & 3) & ~in;
            break;
        case 3:
            // Losing any mark takes the middle point's mark away too, since it may not move as if
            // both ends did. An arc with m = 7 and its start in the window keeps 2, and its centre
            // is then recomputed from the sweep when it moves.
            nm = (m & ~NODE_MARK_CONTROL1) & ~(in & 3);
            break;
        default:
            nm = m & ~in;
            break;
        }
        if (nm != m) {
            set_marks(s, nm);
            draw_seg_node_marks(p, i, 0, dc);
            changed = 1;
        }
    }
    return changed;
}

// Adds or removes the marks from one picked point to another along the polyline, as pick_add says.
// The picks may come in either order. 0 for no polyline, -1 when segment node1 does not exist (the
// segment before it may have been changed by then), else 1.
int mark_pnode_node_range(ENODE* e, int node1, int part1, int node2, int part2, Dc* dc) {
    if (!is_pline(e)) return 0;
    PNODE* p = as_pline(e);
    const int n = p->segs.no;
    // Sorts the picks so that the tables below can count on node1 <= node2 and, on the same index,
    // part1 <= part2.
    if (node2 < node1) {
        std::swap(node1, node2);
        std::swap(part1, part2);
    } else if (node1 == node2 && part2 < part1) {
        std::swap(part1, part2);
    }
    // A range starting on a node, not on a control point, also concerns the segment ending there.
    // For node 0 of a closed polyline that is the last segment; an open one has none.
    if (part1 == 0) {
        ENODE* before = node1 > 0 ? pline_nth_seg(p, node1 - 1) : ((p->flags & EF_CLOSED) ? p->segs.last : nullptr);
        if (before) {
            apply_bits(before, NODE_MARK_END);
            settle_seg_marks(p, seg_index(p, before), dc);
        }
    }
    ENODE* s = pline_nth_seg(p, node1);
    if (!s) return -1;
    // Bits by part: a first pick on a node covers its whole segment (15), on the first control
    // point all but the start (14), on the second the end and that control point (10). A second
    // pick covers what lies before it. Adding from node 1 part 2 to node 3 part 1 gives segment 1
    // the bits 10, segment 2 the bits 15 and segment 3 the bits 5.
    static const int first_bits[3] = {15, 14, 10};
    static const int second_bits[3] = {1, 5, 13};
    // Both picks on one index, row part1 and column part2: node to second control point gives 1 +
    // 4 + 8 = 13. The zeros below the diagonal are not reached after the sort.
    static const int same_bits[3][3] = {{1, 5, 13}, {0, 4, 12}, {0, 0, 8}};
    if (node1 == node2) {
        if (node1 < n) {
            apply_bits(s, same_bits[part1 % 3][part2 % 3]);
            settle_seg_marks(p, node1, dc);
        }
        return 1;
    }
    apply_bits(s, first_bits[part1 % 3]);
    settle_seg_marks(p, node1, dc);
    ENODE* t = s->next;
    // Segments wholly between the picks are set outright, so earlier partial marks on them do not
    // matter.
    for (int i = node1 + 1; i < node2 && t; ++i, t = t->next) {
        set_marks(t, pick_add ? 15 : 0);
        draw_seg_node_marks(p, i, pick_add, dc);
    }
    // When node2 is n there is no segment starting there; the last segment has its END mark from
    // the steps above.
    if (node2 < n && t) {
        apply_bits(t, second_bits[part2 % 3]);
        settle_seg_marks(p, node2, dc);
    }
    return 1;
}

// Completes a segment after its bits were changed: when adding, both ends marked means the whole
// segment is (15); when removing, both ends clear means nothing stays, so control points do not
// keep marks alone. Then it is redrawn in the matching mode.
void settle_seg_marks(PNODE* p, int seg, Dc* dc) {
    ENODE* s = pline_nth_seg(p, seg);
    if (!s) return;
    const int m = seg_node_marks(s);
    if (!pick_add && (m & 3) == 0) set_marks(s, 0);
    if (pick_add && (m & 3) == 3) set_marks(s, 15);
    draw_seg_node_marks(p, seg, pick_add, dc);
}

// Mode 1 paints the marked points, mode 0 repaints the unmarked ones in their normal colours.
// Points in the other state are left alone, so the marks must be changed before this is called.
void draw_seg_node_marks(PNODE* p, int seg, int mode, Dc* dc) {
    if (no_dc(dc) || !is_pline(p)) return;
    ENODE* s = pline_nth_seg(p, seg);
    if (!s) return;
    const SNODE* g = as_seg(s);
    DPT start;
    seg_start_pt(p, s, &start);
    const int m = seg_node_marks(s);
    const bool curve4 = s->type == ET_BEZIER4;
    // The same choice of colour as the handles of the node display, so a cleared control point
    // looks as it did before it was marked.
    const COLORREF control = (s->flags & EF_NODE_KIND_MASK) ? curve_edit_color : line_edit_color;
    const COLORREF marked = color_palette[7];
    auto show = [&](int bit, DPT pt, COLORREF clear_color) {
        const bool set = (m & bit) != 0;
        if (mode == 1 && set) draw_square(pt, marked, dc);
        if (mode == 0 && !set) draw_square(pt, clear_color, dc);
    };
    show(NODE_MARK_START, start, highlight_color());
    show(NODE_MARK_END, g->ep, highlight_color());
    // Arc centres and the control point of a three-point curve get no square, although their marks
    // count in a move.
    if (curve4) {
        show(NODE_MARK_CONTROL1, g->cp, control);
        show(NODE_MARK_CONTROL2, g->cp2, control);
    }
}

void draw_pnode_node_marks(PNODE* p, Dc* dc) {
    if (!is_pline(p)) return;
    int i = 0;
    for (ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i)
        if (seg_node_marks(s)) draw_seg_node_marks(p, i, 1, dc);
}

void pnode_clear_node_marks(PNODE* p) {
    if (!is_pline(p)) return;
    int i = 0;
    for (ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) set_marks(s, 0);
}

// Applies the marks as a move by (dx, dy) and clears them, so a second call moves nothing. Old
// points are kept aside during the pass, because one segment's step writes the end of the segment
// before it.
void move_marked_pnode_nodes(PNODE* p, double dx, double dy) {
    if (!is_pline(p) || p->segs.no == 0) return;
    auto moved = [&](DPT q) { return DPT{q.x + dx, q.y + dy}; };
    const DPT old_sp = p->sp;
    if (seg_node_marks(p->segs.first) & NODE_MARK_START) p->sp = moved(p->sp);
    if (seg_node_marks(p->segs.last) & NODE_MARK_END) p->ep = moved(p->ep);
    DPT prev_old_end{};
    int i = 0;
    for (ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        SNODE* g = as_seg(s);
        const DPT seg_old_start = i == 0 ? old_sp : prev_old_end;
        const DPT old_end = g->ep;
        // Saved before anything moves: the next segment must start from the old end, or a node
        // marked on both sides would be moved twice.
        prev_old_end = old_end;
        const int m = seg_node_marks(s);
        if (m == 0) continue;
        // The start of a segment is the previous segment's end (or the
        // polyline's start): both move together.
        DPT new_start = (m & NODE_MARK_START) ? moved(seg_old_start) : seg_old_start;
        if (i == 0) {
            // Computed from old_sp, not from the point already moved above, so the displacement is
            // applied once.
            if (m & NODE_MARK_START) p->sp = new_start;
        } else if (s->prev) {
            // Where a segment has any mark, its START bit decides where the shared node ends up;
            // the END bit of the previous segment must agree with it.
            as_seg(s->prev)->ep = new_start;
        }
        g->sp = new_start;
        if (m & NODE_MARK_END) g->ep = moved(old_end);
        // The type test matters because a line can carry control bits from a range.
        if (s->type != ET_LINE && (m & NODE_MARK_CONTROL1)) g->cp = moved(g->cp);
        if (!(m & NODE_MARK_CONTROL1) && is_arc(s->type))
            arc_center_keep_sweep(s->type, seg_old_start, old_end, g->cp, new_start, g->ep, &g->cp);
        if (s->type == ET_BEZIER4 && (m & NODE_MARK_CONTROL2)) g->cp2 = moved(g->cp2);
        set_marks(s, 0);
    }
    // The last segment's end is final only now, and the polyline's own end point must equal it.
    p->ep = as_seg(p->segs.last)->ep;
    // A segment whose start moved with the previous end keeps its start
    // record in step.
    for (ENODE* s = p->segs.first; s; s = s->next) seg_start_pt(p, s, &as_seg(s)->sp);
    measure_entity(p);
}

// Appends copies of the marked segments to list, with the same marks, so that the drag image knows
// which points follow the cursor. -1 when a copy fails; copies made before that stay in the list.
int copy_marked_pnode_segments(EHEAD* list, PNODE* p) {
    if (!list || !is_pline(p)) return -1;
    int i = 0;
    DPT start = p->sp;
    for (ENODE* s = p->segs.first; s && i < p->segs.no; s = s->next, ++i) {
        const SNODE* g = as_seg(s);
        const DPT st = start;
        start = g->ep;
        const int m = seg_node_marks(s);
        if (m == 0) continue;
        if (!is_segment_type(s->type)) continue;
        ENODE* c = entity_ops(s->type).make(list, s, st, nullptr, 0);
        if (!c) return -1;
        set_marks(c, m);
    }
    return 0;
}

// --- over the selected polylines ---------------------------------------------------------

namespace {
// f runs before e->next is read, so it must not take e out of the list.
template <class F>
void for_selected_plines(EHEAD* list, F f) {
    if (!list) return;
    for (ENODE* e = list->first; e; e = e->next)
        if (is_pline(e) && (e->flags & EF_SEL_MASK)) f(as_pline(e));
}
}  // namespace

int find_selected_pnode_node(EHEAD* list, DPT pt, PNODE** pline, int* part) {
    int found = -1;
    for_selected_plines(list, [&](PNODE* p) {
        // The walk cannot be stopped, so later polylines are skipped here: the first one in list
        // order wins. When nothing is found -1 is returned and the outputs are left untouched.
        if (found >= 0) return;
        int pt_part = 0;
        const int k = find_pnode_node_at(p, pt, &pt_part);
        if (k >= 0) {
            found = k;
            if (pline) *pline = p;
            if (part) *part = pt_part;
        }
    });
    return found;
}

// Goes on after the first change, so one window can mark nodes on several polylines.
int mark_window_selected(EHEAD* list, DPT c1, DPT c2, Dc* dc) {
    int changed = 0;
    for_selected_plines(list, [&](PNODE* p) {
        if (pick_add ? mark_pnode_nodes_in_window(p, c1, c2, dc) : unmark_pnode_nodes_in_window(p, c1, c2, dc))
            changed = 1;
    });
    return changed;
}

void move_marked_selected(EHEAD* list, double dx, double dy) {
    for_selected_plines(list, [&](PNODE* p) { move_marked_pnode_nodes(p, dx, dy); });
}

void draw_selected_node_marks(EHEAD* list, Dc* dc) {
    for_selected_plines(list, [&](PNODE* p) { draw_pnode_node_marks(p, dc); });
}

void draw_selected_pnode_edit(EHEAD* list, uint32_t color, Dc* dc) {
    for_selected_plines(list, [&](PNODE* p) { draw_pnode_edit(p, color, dc); });
}

void clear_selected_node_marks(EHEAD* list) {
    for_selected_plines(list, [&](PNODE* p) { pnode_clear_node_marks(p); });
}

// --- the drag image ------------------------------------------------------------------------

int build_node_drag(EHEAD* list, EHEAD* drag) {
    if (!drag) return 0;
    ehead_free(drag);
    ehead_init(drag);
    bool failed = false;
    for_selected_plines(list, [&](PNODE* p) {
        if (!failed && copy_marked_pnode_segments(drag, p) < 0) failed = true;
    });
    // The drawing position starts over with the new copies. Stepping and erasing work on the
    // global drag_list, so the image is shown only when drag is that list.
    node_drag_next = drag->first;
    node_drag_drawn = 0;
    xform_identity(&drag_xform);
    // 0 means no marks were copied, which marks_done takes as the end of the command.
    return drag->no;
}

// Draws one copy as it would look after the move: marked points go through drag_xform, the others
// stay. The rules for lines, arcs and second control points match move_marked_pnode_nodes, so the
// image shows the result.
void draw_node_drag_entity(const ENODE* e, Dc* dc) {
    if (!e || no_dc(dc)) return;
    const SNODE* g = as_seg(e);
    const int m = seg_node_marks(e);
    auto tr = [&](int bit, DPT q) {
        if (!(m & bit)) return q;
        DPT out;
        xform_apply_pt(q, &drag_xform, &out);
        return out;
    };
    const DPT sp = tr(NODE_MARK_START, g->sp), ep = tr(NODE_MARK_END, g->ep);
    DPT cp = e->type == ET_LINE ? g->cp : tr(NODE_MARK_CONTROL1, g->cp);
    const DPT cp2 = e->type == ET_BEZIER4 ? tr(NODE_MARK_CONTROL2, g->cp2) : g->cp2;
    auto sink = seg_sink([&](DPT a, DPT b) { draw_line(a, b, dc); },
                         [&](int type, DPT a, DPT b, DPT c) {
                             // An arc whose centre stays keeps its sweep over
                             // the moved ends.
                             if (!(m & NODE_MARK_CONTROL1)) arc_center_keep_sweep(type, g->sp, g->ep, g->cp, a, b, &c);
                             draw_arc(a, b, c, type == ET_ARC_CW ? 1 : 0, dc);
                         },
                         [&](DPT a, DPT b, DPT c) {
                             DPT pts[PT_BUF_SIZE];
                             const int n = bezier3_points(a, b, c, pts);
                             if (n > 1) draw_points(n, pts, dc);
                         },
                         [&](DPT a, DPT b, DPT c, DPT c2) { draw_bezier4(a, b, c, c2, dc); });
    if (!is_segment_type(e->type)) return;
    // A local copy takes the moved points; the entity in the list keeps the original ones, which
    // the arc callback needs to find the old sweep.
    SNODE moved = seg_with_start(e, sp);
    moved.ep = ep;
    moved.cp = cp;
    moved.cp2 = cp2;
    entity_ops(e->type).trace(&moved, sp, sink);
}

// A negative count draws the whole list, otherwise the first count entities.
void draw_node_drag(EHEAD* drag, int count, Dc* dc) {
    if (!drag) return;
    int i = 0;
    for (ENODE* e = drag->first; e && (count < 0 || i < count); e = e->next, ++i) draw_node_drag_entity(e, dc);
}

// Drawing the same entities again in exclusive-or removes them, so drag_xform and flags must still
// be those they were drawn with. The position goes back to the head even when nothing was on the
// screen.
void node_drag_erase(uint32_t flags, Dc* dc) {
    if (!no_dc(dc) && node_drag_drawn > 0) {
        set_draw_mode(flags, dc);
        draw_node_drag(&drag_list, node_drag_drawn, dc);
    }
    node_drag_next = drag_list.first;
    node_drag_drawn = 0;
}

// Draws one more entity and moves on. CMD_REPEAT calls it once at a time, CMD_MOVE until the list
// is done.
void node_drag_step(uint32_t flags, Dc* dc) {
    if (no_dc(dc) || !node_drag_next || node_drag_drawn >= drag_list.no) return;
    set_draw_mode(flags, dc);
    draw_node_drag_entity(node_drag_next, dc);
    node_drag_next = node_drag_next->next;
    ++node_drag_drawn;
}

// --- the command ------------------------------------------------------------------------------

namespace {

// The order counts: the command tests for steps above STEP_SELECT and above STEP_WINDOW, and
// STEP_SECOND, though it belongs to marking, is above both. STEP_MARK equals PEDIT_STEP_NODE1, the
// step pedit_show leaves behind.
enum Step : int { STEP_SELECT = 0, STEP_MARK = 1, STEP_WINDOW = 2, STEP_BASE = 3, STEP_END = 4, STEP_SECOND = 5 };

// Drawing and erasing both take their flags from here, since exclusive-or cancels only with the
// same colour.
uint32_t drag_flags() { return (rb_color & DF_COLOR_MASK) | DF_XOR | DF_DRAW; }

// Picks the images by cmd_step, so it must run before the step is changed.
void erase_images(Dc* dc) {
    if (cmd_step == STEP_WINDOW) rubber_rect_erase(dc);
    if (cmd_step == STEP_END) {
        rubber_line_erase(dc);
        node_drag_erase(drag_flags(), dc);
    }
}

void to_marking(Dc* dc) {
    prompt(STR_PEDIT_NODE1);
    cmd_step = STEP_MARK;
    input_point(CMD_START, dc);
}

void show_selected(ENODE* e, Dc* dc) {
    if (!pedit_show(e, dc)) return;
    // The selection flag is what for_selected_plines looks for; without it the polyline would show
    // its nodes but take no marks.
    e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
}

// After a move or an abandoned one: marks cleared, marking again.
void reset_marking(Dc* dc) {
    sel_set_fill(&draw_list, 0);
    ehead_free(&drag_list);
    ehead_init(&drag_list);
    node_drag_next = nullptr;
    node_drag_drawn = 0;
    draw_selected_pnode_edit(&draw_list, highlight_color(), dc);
    clear_selected_node_marks(&draw_list);
    base_pt_set = 0;
    pick_add = 1;
    to_marking(dc);
}

void end_marking(Dc* dc) {
    // The markers go off the screen and the marks out of the flag words, which would otherwise
    // stay with the polylines after the command.
    draw_selected_pnode_edit(&draw_list, bg_color, dc);
    clear_selected_node_marks(&draw_list);
}

// Enter at the marking steps: the drag image of the marks, or the end.
void marks_done(Dc* dc) {
    if (cmd_step == STEP_WINDOW) rubber_rect_erase(dc);
    if (build_node_drag(&draw_list, &drag_list) == 0) {
        end_marking(dc);
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        end_command(dc);
        return;
    }
    prompt(STR_PEDIT_BASE);
    cmd_step = STEP_BASE;
    input_point(CMD_START, dc);
}

// Tries three meanings in order: a node or control point of a selected polyline starts a range, a
// polyline joins the selection, and anything else is the first corner of a window.
void mark_pick(Dc* dc) {
    PNODE* p = nullptr;
    int part = 0;
    const int k = find_selected_pnode_node(&draw_list, input_pt, &p, &part);
    if (k >= 0) {
        pedit_pline = p;
        move_first_node = k;
        move_first_part = part;
        prompt(STR_PEDIT_NODE2);
        cmd_step = STEP_SECOND;
        input_point(CMD_START, dc);
        return;
    }
    if (pick_entity(&draw_list, input_pt.x, input_pt.y) == 1 && is_pline(pick_hit.ent)) {
        ENODE* e = pick_hit.ent;
        e->flags &= ~(EF_PICK | EF_PICK2);
        show_selected(e, dc);
        return;
    }
    // A window starts here.
    ref_pt = rb_anchor = rb_end = base_pt = input_pt;
    rb_drawn = 0;
    prompt(STR_PEDIT_WINDOW2);
    cmd_step = STEP_WINDOW;
    input_point(CMD_START, dc);
}

}  // namespace

// Steps run from selecting to marking, out to STEP_SECOND or STEP_WINDOW and back as often as
// wanted, then on Enter to the base point and the end point, and after the move to marking again.
// Returns 0 for every event.
int cmd_pline_move_nodes(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        reset_cmd_state(0);
        pedit_set_title();
        pick_type_mask = PICK_MASK_PLINE;
        const int kept = sel_filter_types(&pick_list, 1, PICK_MASK_PLINE, dc);
        if (kept <= 0) {
            sel_clear(&pick_list);
            select_input(CMD_START, dc);
            return 0;
        }
        // Shows the nodes of all preselected polylines; pedit_pline ends up as the last of them.
        for (ENODE* e = sel_next(&pick_list, nullptr); e; e = sel_next(&pick_list, e)) {
            pedit_pline = as_pline(e);
            draw_pnode_edit(as_pline(e), highlight_color(), dc);
        }
        sel_clear(&pick_list);
        if (cmd_hooks().set_view_cursor) cmd_hooks().set_view_cursor(0);
        to_marking(dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case STEP_SELECT:
            if (pick_hit.ent) pick_hit.ent->flags &= ~(EF_PICK | EF_PICK2);
            show_selected(pick_hit.ent, dc);
            // Still at STEP_SELECT means pedit_show refused the pick, so picking starts again.
            if (cmd_step == STEP_SELECT) select_input(CMD_START, dc);
            return 0;
        case STEP_MARK:
            mark_pick(dc);
            return 0;
        case STEP_WINDOW:
            rubber_rect_erase(dc);
            if (!mark_window_selected(&draw_list, ref_pt, input_pt, dc)) beep_error();
            to_marking(dc);
            return 0;
        case STEP_SECOND: {
            int part = 0;
            // Searched only on the polyline of the first pick, because a range cannot run from one
            // polyline to another. A miss keeps the step and the first pick.
            const int k = find_pnode_node_at(pedit_pline, input_pt, &part);
            if (k < 0) {
                reprompt_beep();
                input_point(CMD_START, dc);
                return 0;
            }
            mark_pnode_node_range(pedit_pline, move_first_node, move_first_part, k, part, dc);
            to_marking(dc);
            return 0;
        }
        case STEP_BASE:
            ref_pt = rb_anchor = rb_end = base_pt = input_pt;
            base_pt_set = 1;
            rb_drawn = 0;
            prompt(STR_PEDIT_END);
            cmd_step = STEP_END;
            input_point(CMD_START, dc);
            return 0;
        case STEP_END: {
            // The order matters: images and old shapes are erased while the geometry is unchanged,
            // the undo step is saved before the points move, and only then is the new shape drawn.
            // From base (10,10) to end (15,12) the marked points move by (5,2).
            erase_images(dc);
            draw_selected_pnode_edit(&draw_list, bg_color, dc);
            draw_selected(&draw_list, (bg_color & DF_COLOR_MASK) | DF_DRAW, dc);
            undo_save_selected_step(&draw_list);
            move_marked_selected(&draw_list, input_pt.x - ref_pt.x, input_pt.y - ref_pt.y);
            draw_selected(&draw_list, DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR, dc);
            reset_marking(dc);
            return 0;
        }
        default:
            return 0;
        }
    case CMD_MOVE:
        if (cmd_step == STEP_WINDOW) {
            rubber_rect_erase(dc);
            cur_input_point(&rb_end);
            rubber_rect_draw(dc);
        } else if (cmd_step == STEP_END) {
            rubber_line_erase(dc);
            // Erased before drag_xform is set below; with the new displacement the old image would
            // not cancel.
            node_drag_erase(drag_flags(), dc);
            cur_input_point(&rb_end);
            rubber_line_draw(dc);
            // Starts from identity, so the displacement is measured from the base point and not
            // added to the previous one.
            xform_identity(&drag_xform);
            drag_xform.e = rb_end.x - ref_pt.x;
            drag_xform.f = rb_end.y - ref_pt.y;
            while (node_drag_drawn < drag_list.no && node_drag_next) node_drag_step(drag_flags(), dc);
        }
        return 0;
    case CMD_REPEAT:
        if (cmd_step == STEP_END) node_drag_step(drag_flags(), dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        // Typed text is refused past the selection step, and the point is asked for again; the
        // middle button does not look at the text.
        if (event == CMD_ENTER && typed_text[0] != '\0' && cmd_step > STEP_SELECT) {
            reprompt_beep();
            input_point(CMD_START, dc);
            return 0;
        }
        switch (cmd_step) {
        case STEP_SELECT:
            if (has_selected(&draw_list))
                marks_done(dc);
            else
                end_command_nodc();
            return 0;
        case STEP_MARK:
        case STEP_WINDOW:
            marks_done(dc);
            return 0;
        case STEP_BASE:
            reprompt_beep();
            input_point(CMD_START, dc);
            return 0;
        // Enter here abandons the move: the marks are cleared, but the polylines stay selected for
        // new marking.
        case STEP_END:
            erase_images(dc);
            reset_marking(dc);
            return 0;
        case STEP_SECOND:
            to_marking(dc);
            return 0;
        default:
            return 0;
        }
    case CMD_ESC:
    case CMD_CANCEL:
        // Uses the current step, so it comes before the lists are emptied and the command ends.
        erase_images(dc);
        if (cmd_step > STEP_SELECT) {
            end_marking(dc);
            unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        }
        if (cmd_step > STEP_WINDOW) {
            ehead_free(&drag_list);
            ehead_init(&drag_list);
            node_drag_next = nullptr;
            node_drag_drawn = 0;
        }
        end_command_nodc();
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == STEP_SELECT) {
            select_input(event, dc);
        } else {
            erase_images(dc);
            input_point(event, dc);
        }
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (cmd_step == STEP_SELECT) {
            select_input(event, dc);
            return 0;
        }
        // The repaint took the images off the screen.
        rb_drawn = 0;
        // With the old count, the next erase would draw the image onto the fresh screen instead of
        // removing it.
        node_drag_next = drag_list.first;
        node_drag_drawn = 0;
        draw_selected_pnode_edit(&draw_list, highlight_color(), dc);
        // After the node display, whose markers would otherwise cover the marked squares.
        draw_selected_node_marks(&draw_list, dc);
        input_point(event, dc);
        return 0;
    default:
        return 0;
    }
}
