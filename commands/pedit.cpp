/*
 * Holds what the polyline node editing commands share: starting, choosing the polyline and its
 * first node, finding nodes, drawing the edit display, and the events they treat alike.
 * start_pline_edit dispatches the start, pedit_begin accepts a preselected polyline or asks for
 * one, pedit_show displays it and pedit_pick_node1 stores the node that leads to the second node
 * step. pedit_common_event drives these steps and leaves the later clicks to the calling command.
 * The state lives in the pedit_ globals; pedit_pline can outlast its entity, so redraws and
 * restarts go through pedit_live_pline first.
 */
#include "commands/pedit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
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

// Stays set when a command ends, so that the next edit command can go on with the same polyline.
PNODE* pedit_pline = nullptr;
// Node numbers: 0 is the start point of the polyline, i + 1 the end of segment i.
int pedit_node1 = 0;
int pedit_node2 = 0;
// Added to a string number in pedit_first_prompt, so it must stay 0 or 1.
int pedit_arc_auto = 1;
int pedit_swapped = 0;
// First and last highlighted segment; -1 means that nothing is highlighted.
int pedit_hl_from = -1;
int pedit_hl_to = -1;
DPT edit_preview_pts[EDIT_PREVIEW_CAP];
// Number of pieces of the preview curve, which takes one point more; 0 when none is shown.
int edit_preview_count = 0;

namespace {

void reset_pedit() {
    pedit_pline = nullptr;
    pedit_node1 = pedit_node2 = 0;
    pedit_arc_auto = 1;
    pedit_swapped = 0;
    pedit_hl_from = pedit_hl_to = -1;
    edit_preview_count = 0;
}
const bool registered_ = register_reset(&reset_pedit);

bool is_pline(const ENODE* e) { return e && e->type == ET_PLINE; }
// Relies on the edit commands having consecutive numbers; the join command lies in that range but
// is not a node edit.
bool is_pedit_cmd(int id) { return id >= ID_PEDIT_LINE && id <= ID_PEDIT_STARTPT && id != ID_PEDIT_JOIN; }
bool is_arc_cmd(int id) { return id == ID_PEDIT_ARC2 || id == ID_PEDIT_ARC3; }

bool no_dc(Dc* dc) { return !dc || dc->isNull(); }

// Erasing is drawing the same shape again in the background colour.
DRAW_FLAGS erase_flags() { return (bg_color & DF_COLOR_MASK) | DF_DRAW; }
DRAW_FLAGS color_flags(COLORREF c) { return (c & DF_COLOR_MASK) | DF_DRAW; }

// The edit colour of a segment by its kind: lines, arcs and the rest
// (curves) each their own.
COLORREF edit_color_of(const ENODE* s) {
    COLORREF c = curve_edit_color;
    // The segment is traced merely to learn its kind: the callback that fires sets the colour, and
    // a curve keeps the initial one.
    auto sink = seg_sink([&](DPT, DPT) { c = line_edit_color; }, [&](int, DPT, DPT, DPT) { c = highlight_color(); },
                         [](DPT, DPT, DPT) {}, [](DPT, DPT, DPT, DPT) {});
    trace_entity(s, sink);
    return c;
}

// One segment from its start point in the pen of flags.
void draw_seg_flags(const PNODE* p, const ENODE* s, DRAW_FLAGS flags, Dc* dc) {
    if (no_dc(dc) || !s) return;
    set_draw_mode(flags, dc);
    // The start point is obtained through the polyline and handed to trace.
    DPT st;
    seg_start_pt(p, s, &st);
    auto sink = seg_sink([&](DPT sp, DPT ep) { draw_line(sp, ep, dc); },
                         [&](int type, DPT sp, DPT ep, DPT cp) { draw_arc(sp, ep, cp, type == ET_ARC_CW ? 1 : 0, dc); },
                         [&](DPT sp, DPT ep, DPT cp) {
                             DPT pts[EDIT_PREVIEW_CAP];
                             const int n = bezier3_points(sp, ep, cp, pts);
                             if (n > 1) draw_points(n, pts, dc);
                         },
                         [&](DPT sp, DPT ep, DPT cp, DPT cp2) { draw_bezier4(sp, ep, cp, cp2, dc); });
    entity_ops(s->type).trace(s, st, sink);
}

// The kind bits of the node at the end of segment i (for i = -1 on a closed
// polyline: the last segment's).
uint32_t kind_before(PNODE* p, int i) {
    // Segment -1 stands for the one before segment 0, which exists on a closed polyline alone.
    if (i < 0) {
        if (!(p->flags & EF_CLOSED) || !p->segs.last) return 0;
        return p->segs.last->flags & EF_NODE_KIND_MASK;
    }
    ENODE* s = pline_nth_seg(p, i);
    return s ? s->flags & EF_NODE_KIND_MASK : 0;
}

void draw_markers(PNODE* p, COLORREF color, Dc* dc) {
    if (no_dc(dc)) return;
    const DRAW_FLAGS f = color_flags(color);
    // The start point has its own marker and each segment adds one at its end, so n segments give
    // n + 1 markers.
    draw_half_marker_color(p->sp, f, 0, dc);
    const ENODE* s = p->segs.first;
    for (int i = 0; i < p->segs.no && s; ++i, s = s->next) draw_half_marker_color(as_seg(s)->ep, f, 1, dc);
}

void pedit_forget_state() {
    pedit_hl_from = pedit_hl_to = -1;
}

void set_cursor_crosshair() {
    if (cmd_hooks().set_view_cursor) cmd_hooks().set_view_cursor(0);
}

}  // namespace

COLORREF highlight_color() { return hl_color; }

PNODE* pedit_live_pline() {
    if (!pedit_pline) return nullptr;
    // Compares pointers along the drawing list before reading anything through pedit_pline,
    // because the entity may have been deleted since. The cost grows with the size of the drawing.
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e == pedit_pline) return is_pline(e) ? pedit_pline : nullptr;
    return nullptr;
}

// --- starting --------------------------------------------------------------------------

void pedit_set_title() {
    char title[64];
    cur_cmd_title(title);
    const std::string name = std::string(load_str(STR_PEDIT_TITLE)) + "(" + title + ")";
    // A title too long for cmd_name is cut off.
    std::snprintf(cmd_name, sizeof cmd_name, "%s", name.c_str());
}

int start_pline_edit(int id, Dc* dc) {
    // Changing between the two arc commands keeps the step, the polyline and the nodes already
    // picked; a cancel and restart would lose them.
    if (is_arc_cmd(id) && is_arc_cmd(cur_cmd)) {
        last_cmd = cur_cmd = id;
        pedit_set_title();
        // Only the title in the prompt changes: the text between the first
        // "(" and the next ")".
        char title[64];
        cur_cmd_title(title);
        std::string text = prompt_text;
        const size_t open = text.find('(');
        const size_t close = open == std::string::npos ? std::string::npos : text.find(')', open + 1);
        if (close != std::string::npos) {
            // The closing bracket stays because the tail starts at it: "Arc (old): point" becomes
            // "Arc (new): point".
            text = text.substr(0, open + 1) + title + text.substr(close);
            set_prompt(text.c_str());
        } else {
            set_prompt(prompt_text);
        }
        return 2;
    }
    // The running command must clean up its display before cur_cmd changes, as the cancel goes to
    // the command that is current.
    send_event(CMD_CANCEL, dc);
    last_cmd = cur_cmd = id;
    cmd_dispatch(CMD_START, dc);
    PNODE* p = pedit_live_pline();
    // The new command still waits for a polyline although the last edited one exists, so a click
    // on that one is simulated. If the start already took a preselected polyline, the step has
    // moved on and this is skipped.
    if (p && is_pedit_cmd(id) && cur_cmd == id && cmd_step == PEDIT_STEP_PLINE) {
        pick_hit = HIT_REC{};
        pick_hit.ent = p;
        cmd_dispatch(WM_LBUTTONDOWN, dc);
        return cmd_step > PEDIT_STEP_PLINE ? 2 : 1;
    }
    return 1;
}

int pedit_begin(Dc* dc) {
    reset_cmd_state(0);
    pedit_set_title();
    pick_type_mask = PICK_MASK_PLINE;
    pedit_forget_state();
    ENODE* one = nullptr;
    int kept = 0;
    // Counts the selected polylines and remembers the last; other entities in the selection are
    // ignored.
    for (ENODE* e = sel_next(&pick_list, nullptr); e; e = sel_next(&pick_list, e)) {
        if (!is_pline(e)) continue;
        ++kept;
        one = e;
    }
    // Whatever was preselected loses its highlight; the polyline taken gets
    // its node display instead.
    for (ENODE* e = sel_next(&pick_list, nullptr); e; e = sel_next(&pick_list, e)) {
        // The bits go before the redraw, so the entity is drawn without its highlight; the list is
        // emptied after the walk, not during it.
        e->flags &= ~(EF_SEL_MASK | EF_PICK | EF_PICK2);
        if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
    }
    sel_clear(&pick_list);
    // The caller goes on with pick_hit.ent, so a single preselected polyline is accepted only when
    // it is that very entity. Otherwise the operator is asked.
    if (kept == 1 && one == pick_hit.ent) return 1;
    select_input(CMD_START, dc);
    return 0;
}

int pedit_first_prompt() {
    // The manual and automatic prompts are neighbouring strings, chosen by the flag 0 or 1.
    if (is_arc_cmd(cur_cmd)) return STR_PEDIT_ARC_MANUAL + pedit_arc_auto;
    if (cur_cmd == ID_PEDIT_BREAK) return STR_PEDIT_BREAK_NODE;
    if (cur_cmd == ID_PEDIT_STARTPT) return STR_PEDIT_NEW_START;
    if (cur_cmd == ID_PEDIT_MOVE || cur_cmd == ID_PEDIT_ORTHOMOVE) return 2623;  // point to move
    return STR_PEDIT_NODE1;
}

PNODE* pedit_show(ENODE* e, Dc* dc) {
    // Anything else, null included, clears pedit_pline; the click handler sees that and asks
    // again.
    if (!is_pline(e)) {
        pedit_pline = nullptr;
        return nullptr;
    }
    pedit_pline = as_pline(e);
    e->flags &= ~(EF_PICK | EF_PICK2);
    draw_pnode_edit(pedit_pline, highlight_color(), dc);
    set_cursor_crosshair();
    prompt(pedit_first_prompt());
    input_point(CMD_START, dc);
    cmd_step = PEDIT_STEP_NODE1;
    return pedit_pline;
}

void pedit_take_pick(Dc* dc) {
    ENODE* e = pick_hit.ent;
    if (e) e->flags &= ~(EF_PICK | EF_PICK2);
    pedit_show(e, dc);
}

void pedit_release(Dc* dc) {
    PNODE* p = pedit_live_pline();
    if (!p) return;
    // Drawing in the background colour removes markers and handles but can leave gaps in the
    // polyline, so it is redrawn in its normal look afterwards.
    draw_pnode_edit(p, bg_color, dc);
    if (dc) sel_draw_entity(p, DRAW_MODE_NORMAL, dc);
}

void pedit_pick_node1(Dc* dc) {
    // Nodes of the current polyline come first, so a click where two polylines meet does not
    // switch to the other one.
    const int k = find_pnode_node(pedit_pline, input_pt);
    if (k >= 0) {
        pedit_node1 = k;
        prompt(STR_PEDIT_NODE2);
        input_point(CMD_START, dc);
        cmd_step = PEDIT_STEP_NODE2;
        return;
    }
    // A pick on another polyline switches to it.
    if (pick_entity(&draw_list, input_pt.x, input_pt.y) == 1 && pick_hit.ent) {
        ENODE* other = pick_hit.ent;
        // Clears the pick marks before the entity is looked at, so they do not stay on one that is
        // then refused.
        other->flags &= ~(EF_PICK | EF_PICK2);
        if (is_pline(other) && other != pedit_pline) {
            pedit_release(dc);
            pedit_take_pick(dc);
            return;
        }
    }
    reprompt_beep();
    input_point(CMD_START, dc);
}

// --- nodes -------------------------------------------------------------------------------

int find_pnode_node(const PNODE* p, DPT pt) {
    // Negative results tell the cases apart: -2 no polyline, -3 another type, -1 no node near pt.
    // The first node within marker_size wins, not the nearest; where the last segment ends on the
    // start point, a click there gives 0 and not the segment count.
    if (!p) return -2;
    if (p->type != ET_PLINE) return -3;
    if (pt_dist(p->sp, pt) < marker_size) return 0;
    const ENODE* s = p->segs.first;
    for (int i = 0; i < p->segs.no && s; ++i, s = s->next)
        if (pt_dist(as_seg(s)->ep, pt) < marker_size) return i + 1;
    return -1;
}

int find_pnode_node_at(const PNODE* p, DPT pt, int* part) {
    const int k = find_pnode_node(p, pt);
    // Nodes win over curve handles. Error codes also pass through here, with part set to 0.
    if (k != -1) {
        if (part) *part = 0;
        return k;
    }
    const ENODE* s = p->segs.first;
    for (int i = 0; i < p->segs.no && s; ++i, s = s->next) {
        if (s->type != ET_BEZIER4) continue;
        const SNODE* g = as_seg(s);
        const int which = pt_dist(g->cp, pt) < marker_size ? 1 : pt_dist(g->cp2, pt) < marker_size ? 2 : 0;
        if (which) {
            // With part 1 or 2 the result is a segment number, no longer a node number: a hit on
            // the second handle of segment 3 gives 3 with part 2, whereas 3 with part 0 is the end
            // of segment 2.
            if (part) *part = which;
            return i;
        }
    }
    return -1;
}

void pnode_node_pt(const PNODE* p, int i, DPT* out) {
    if (!is_pline(p) || !out) return;
    if (i <= 0) {
        *out = p->sp;
        return;
    }
    const ENODE* s = pline_nth_seg(const_cast<PNODE*>(p), i - 1);
    *out = s ? as_seg(s)->ep : p->ep;
}

void arc_tangent_dir(DPT v, int type, DPT* out) {
    if (!out) return;
    DPT t;
    // Turns v by a right angle, to one side for a counterclockwise arc and to the other for a
    // clockwise one, and then brings it to length 1.
    perp_vec(v.x, v.y, type == ET_ARC_CCW ? 1 : 2, &t);
    unit_vec(t.x, t.y, out);
}

int arc_center_keep_sweep(int type, DPT old_sp, DPT old_ep, DPT old_cp, DPT new_sp, DPT new_ep, DPT* out) {
    if (type != ET_ARC_CW && type != ET_ARC_CCW) return 0;
    // Keeps the angle of the old arc and finds the centre that gives it between the new ends. The
    // sign is turned for a clockwise arc because arc_center_by_sweep takes no type. If no centre
    // can be found, the old one is kept; a type that is no arc returns 0 and leaves out alone.
    double sweep = arc_sweep(type, old_sp, old_ep, old_cp);
    if (type == ET_ARC_CW) sweep = -sweep;
    DPT c;
    if (arc_center_by_sweep(new_sp, new_ep, sweep, &c) == 0) c = old_cp;
    if (out) *out = c;
    return type;
}

void pnode_clear_end_kinds(PNODE* p, int i) {
    ENODE* s = pline_nth_seg(p, i);
    if (!s) return;
    s->flags &= ~EF_NODE_KIND_MASK;
    // A segment stores the kind of the node at its end, so the node at its start belongs to the
    // segment before; for segment 0 of a closed polyline that is the last one.
    ENODE* before = i > 0 ? pline_nth_seg(p, i - 1) : ((p->flags & EF_CLOSED) ? p->segs.last : nullptr);
    if (before) before->flags &= ~EF_NODE_KIND_MASK;
}

// --- drawing ----------------------------------------------------------------------------

void draw_pnode_segs_edit(PNODE* p, Dc* dc) {
    if (!is_pline(p) || no_dc(dc)) return;
    const ENODE* s = p->segs.first;
    for (int i = 0; i < p->segs.no && s; ++i, s = s->next) draw_seg_flags(p, s, color_flags(edit_color_of(s)), dc);
}

void draw_pnode_edit(PNODE* p, COLORREF color, Dc* dc) {
    if (!is_pline(p) || no_dc(dc)) return;
    const bool erase = color == bg_color;
    // Erasing leaves the segments alone and takes away just the markers and handles; the caller
    // redraws the polyline itself.
    if (!erase) draw_pnode_segs_edit(p, dc);
    draw_markers(p, color, dc);
    // An empty polyline gives the range 0 to -1, which draws nothing.
    draw_pnode_handles(p, 0, p->segs.no - 1, erase ? erase_flags() : DRAW_MODE_NORMAL, dc);
}

void draw_pnode_seg(PNODE* p, ENODE* seg, DRAW_FLAGS flags, Dc* dc) {
    if (!is_pline(p) || !seg || no_dc(dc)) return;
    // With this flag the segment gets the edit colour of its kind instead of the colour in flags.
    if (flags & DF_OWN_COLOR)
        draw_seg_flags(p, seg, color_flags(edit_color_of(seg)), dc);
    else
        draw_seg_flags(p, seg, flags, dc);
}

void draw_pnode_part(PNODE* p, int from, int to, DRAW_FLAGS flags, Dc* dc) {
    if (!is_pline(p) || no_dc(dc)) return;
    // Recognises the highlight by the exact flag value that pedit_highlight and the repaint pass,
    // so the three places must stay the same.
    const bool highlight = flags == ((highlight_color() & DF_COLOR_MASK) | 0xA000000u);
    ENODE* s = pline_nth_seg(p, from);
    for (int i = from; i <= to && i < p->segs.no && s; ++i, s = s->next) {
        // The old image is removed first, so the highlight does not mix with it.
        if (highlight) draw_seg_flags(p, s, erase_flags(), dc);
        draw_pnode_seg(p, s, flags, dc);
    }
}

void draw_pnode_handles(PNODE* p, int from, int to, DRAW_FLAGS flags, Dc* dc) {
    if (!is_pline(p) || no_dc(dc)) return;
    const bool erase = flags == erase_flags();
    // A range reaching beyond either end is cut to the segments that exist, so callers may pass i
    // - 1 or i + 1 unchecked.
    ENODE* s = pline_nth_seg(p, std::max(from, 0));
    for (int i = std::max(from, 0); i <= to && i < p->segs.no && s; ++i, s = s->next) {
        if (s->type != ET_BEZIER4) continue;
        const SNODE* g = as_seg(s);
        DPT st;
        seg_start_pt(p, s, &st);
        set_draw_mode(erase ? erase_flags() : (color_flags(line_edit_color) | DF_DOT_OVERRIDE), dc);
        draw_line(st, g->cp, dc);
        draw_line(g->ep, g->cp2, dc);
        // The first handle belongs to the node at the segment's start, whose kind the previous
        // segment holds; the second belongs to the segment's own end. A node with a kind shows its
        // handle in the curve colour, a plain one in the line colour.
        const uint32_t k1 = kind_before(p, i - 1);
        const uint32_t k2 = s->flags & EF_NODE_KIND_MASK;
        draw_half_marker_color(g->cp, erase ? erase_flags() : color_flags(k1 ? curve_edit_color : line_edit_color), 1,
                               dc);
        draw_half_marker_color(g->cp2, erase ? erase_flags() : color_flags(k2 ? curve_edit_color : line_edit_color), 1,
                               dc);
    }
}

void redraw_node_neighbours(PNODE* p, int i, Dc* dc) {
    if (!is_pline(p)) return;
    const int n = p->segs.no;
    if (i > 0) draw_pnode_handles(p, i - 1, i - 1, DRAW_MODE_NORMAL, dc);
    if (i <= n - 2) draw_pnode_handles(p, i + 1, i + 1, DRAW_MODE_NORMAL, dc);
    else if (i == n - 1 && (p->flags & EF_CLOSED)) draw_pnode_handles(p, 0, 0, DRAW_MODE_NORMAL, dc);
}

void draw_edit_curve_preview(int count, Dc* dc) {
    // -1 stands for the usual 24 pieces.
    if (count == -1) count = 24;
    edit_preview_count = count;
    // count pieces need count + 1 points, so count itself must stay below the capacity of the
    // array.
    if (count <= 0 || count >= EDIT_PREVIEW_CAP || no_dc(dc)) return;
    // Drawn in exclusive-or mode: a second pass over the same points restores the screen. The
    // points must therefore not change before erase_edit_curve_preview has run.
    set_draw_mode(DF_XOR | (highlight_color() & DF_COLOR_MASK), dc);
    draw_points(count + 1, edit_preview_pts, dc);
}

void erase_edit_curve_preview(Dc* dc) {
    if (edit_preview_count > 0 && edit_preview_count < EDIT_PREVIEW_CAP && !no_dc(dc)) {
        set_draw_mode(DF_XOR | (highlight_color() & DF_COLOR_MASK), dc);
        draw_points(edit_preview_count + 1, edit_preview_pts, dc);
    }
    edit_preview_count = 0;
}

// --- common event handling ----------------------------------------------------------------

void pedit_highlight(int from, int to, Dc* dc) {
    // The range is remembered so that pedit_unhighlight can undo it and a repaint can bring it
    // back.
    pedit_hl_from = from;
    pedit_hl_to = to;
    draw_pnode_part(pedit_pline, from, to, (highlight_color() & DF_COLOR_MASK) | 0xA000000u, dc);
}

void pedit_unhighlight(Dc* dc) {
    // The polyline may be gone by now; then there is nothing to redraw and just the range is
    // forgotten.
    if (pedit_hl_from >= 0 && pedit_live_pline())
        draw_pnode_part(pedit_pline, pedit_hl_from, pedit_hl_to, DRAW_MODE_NORMAL, dc);
    pedit_hl_from = pedit_hl_to = -1;
}

void pedit_restart_nodes(Dc* dc) {
    prompt(pedit_first_prompt());
    cmd_step = PEDIT_STEP_NODE1;
    input_point(CMD_START, dc);
}

DPT pedit_cursor_pt() {
    // Converts the raw device position of the cursor, without going through input_pt.
    DPT p;
    dev_to_world_pt(cursor_dev_x, cursor_dev_y, &p);
    return p;
}

// Returns 1 when the event is dealt with and 0 when the command must handle it itself, as with a
// click after the first node step.
int pedit_common_event(int event, Dc* dc, const PeditHooks& hooks) {
    auto erase_drag = [&] {
        // A drag image can exist only once the first node is taken, so the hook is not called in
        // earlier steps.
        if (hooks.erase_drag && cmd_step > PEDIT_STEP_NODE1) hooks.erase_drag(dc);
    };
    switch (event) {
    case CMD_START:
        if (pedit_begin(dc) == 1) pedit_take_pick(dc);
        return 1;
    case WM_LBUTTONDOWN:
        if (cmd_step == PEDIT_STEP_PLINE) {
            pedit_take_pick(dc);
            if (!pedit_pline) select_input(CMD_START, dc);
            return 1;
        }
        if (cmd_step == PEDIT_STEP_NODE1) {
            pedit_pick_node1(dc);
            return 1;
        }
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == PEDIT_STEP_PLINE) {
            end_command_nodc();
            return 1;
        }
        // Must come before pedit_restart_nodes, which sets the step back and would make this test
        // skip the erasing.
        erase_drag();
        pedit_unhighlight(dc);
        pedit_restart_nodes(dc);
        return 1;
    case CMD_ESC:
    case CMD_CANCEL:
        erase_drag();
        if (cmd_step > PEDIT_STEP_PLINE) {
            // The highlight goes first, so that the normal redraw in pedit_release has the last
            // word on the screen.
            pedit_unhighlight(dc);
            pedit_release(dc);
        }
        // Also covers the polyline step, where pedit_unhighlight was not called.
        pedit_hl_from = pedit_hl_to = -1;
        end_command_nodc();
        return 1;
    case CMD_SUSPEND:
        if (cmd_step == PEDIT_STEP_PLINE) {
            select_input(event, dc);
        } else {
            erase_drag();
            input_point(event, dc);
        }
        cmd_suspended = SUSPEND_DONE;
        return 1;
    case CMD_REPAINT:
        // The repaint took every drag image off the screen: they count as
        // erased, and come back at the next mouse move.
        if (hooks.erase_drag && cmd_step > PEDIT_STEP_NODE1) hooks.erase_drag(nullptr);
        rb_drawn = 0;
        edit_preview_count = 0;
        if (cmd_step == PEDIT_STEP_PLINE) {
            select_input(event, dc);
        } else if (PNODE* p = pedit_live_pline()) {
            draw_pnode_edit(p, highlight_color(), dc);
            if (pedit_hl_from >= 0) draw_pnode_part(p, pedit_hl_from, pedit_hl_to, (highlight_color() & DF_COLOR_MASK) | 0xA000000u, dc);
            input_point(event, dc);
        }
        return 1;
    default:
        return 0;
    }
}
