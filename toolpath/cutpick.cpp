/*
 * Finds the record of a cut list that lies nearest the cursor and runs the prompt and click
 * handling that asks for it. A pick walks the list in order and carries the drawn position along,
 * because a rapid is tested from where the records before it left the tool. Each geometric test
 * leaves its result in hit_work, which is copied to cut_pick_hit when it beats cut_best_dist. With
 * a snap mode set, the picked point may be replaced by an end, middle or nearest point. After a
 * hit the click goes on to the running command, which can read the result from cut_pick_hit.
 */
#include "toolpath/cutpick.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "toolpath/cutdraw.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/promptkeep.h"
#include "view/promptline.h"

CutHit cut_pick_hit;
CutHit cut_first_hit;
const char* cut_pick_prompt = nullptr;
int cut_snap_mode = 0;
// 1e30 stands for "nothing found yet": it exceeds real drawing distances, so the first hit is
// kept.
double cut_best_dist = 1e30;
double cut_snap_best = 1e30;

namespace {

constexpr int STR_SELECT_CUT_PATH = 4061;
// A pick_type_mask of this value filters nothing, the same as 0.
constexpr int kMaskAll = 1919;

// The snap candidate of the running pick.
CutHit g_snap;

void reset_cut_pick() {
    cut_pick_hit = CutHit{};
    cut_first_hit = CutHit{};
    cut_pick_prompt = nullptr;
    cut_snap_mode = 0;
    cut_best_dist = 1e30;
    cut_snap_best = 1e30;
    g_snap = CutHit{};
}
// Initialising this constant makes the registration call at program start; its value is not used
// here.
const bool registered_ = register_reset(&reset_cut_pick);

// A reference into the drawing state, not a copy, so a pick moves the same position that the
// drawing uses. move_drawn changes x and y and leaves z alone.
DPT3& drawn() { return cut_draw_state().pos; }
DPT drawn_xy() { return DPT{drawn().x, drawn().y}; }
void move_drawn(DPT p) {
    drawn().x = p.x;
    drawn().y = p.y;
}

bool is_circle_kind(uint32_t k) { return k == CT_CIRCLE || k == CT_CIRCLE_CW || k == CT_CIRCLE_CCW; }

// --- keeping a hit ---------------------------------------------------------------------

int keep_cut_hit(double d, CUTNODE* node) {
    // The strict comparison lets the earlier record win a tie: with 3.0 kept, another hit at 3.0
    // is refused. The fields below come from hit_work, so it must still hold this record's test
    // when the call is made.
    if (!(d < cut_best_dist)) return 0;
    cut_best_dist = d;
    cut_pick_hit.kind = hit_work.kind;
    cut_pick_hit.dist = hit_work.dist;
    cut_pick_hit.cursor = hit_work.cursor;
    cut_pick_hit.pt = hit_work.pt;
    cut_pick_hit.prim = hit_work.prim;
    cut_pick_hit.node = node;
    return 1;
}

// Ranks by the distance to the record, not to the snap point: dist and cursor stay those of the
// hit test, and only point, kind and primitive come from g_snap. Without a candidate the hit
// test's own point stands.
int keep_cut_hit_snap(double d, CUTNODE* node, int snap_found) {
    if (!keep_cut_hit(d, node)) return 0;
    if (snap_found) {
        cut_pick_hit.pt = g_snap.pt;
        cut_pick_hit.kind = g_snap.kind;
        cut_pick_hit.prim = g_snap.prim;
    }
    return 1;
}

// --- snap candidates ------------------------------------------------------------------

// Takes p when it is nearer than every candidate so far.
bool offer(DPT p, double d, int bit) {
    if (!(d < cut_snap_best)) return false;
    cut_snap_best = d;
    g_snap.pt = p;
    g_snap.kind = static_cast<int16_t>(bit);
    return true;
}

// Both ends are offered before the results are joined, since a short-circuit would skip q once p
// was taken. With distances 5 and 2, p is taken first and q then replaces it.
bool snap_nearer_end(DPT cursor, DPT p, DPT q) {
    const bool a = offer(p, pt_dist(cursor, p), CUT_SNAP_END);
    const bool b = offer(q, pt_dist(cursor, q), CUT_SNAP_END);
    return a || b;
}

bool snap_nearer_point(DPT cursor, DPT p, int bit) { return offer(p, pt_dist(cursor, p), bit); }

// The nearest point of a flattened curve: each chord tested with the full
// pick aperture.
bool nearest_on_points(DPT cursor, int n, const DPT* pts) {
    if (n < 2) return false;
    bool taken = false;
    // Each pick_line overwrites hit_work, so a caller that still needs its own hit must save it
    // first. offer stands before taken in the expression so that later, nearer chords are still
    // tried after one was taken.
    for (int i = 1; i < n; ++i)
        if (pick_line(cursor, pts[i - 1], pts[i], pick_aperture) && hit_work.dist < cut_snap_best)
            taken = offer(hit_work.pt, hit_work.dist, CUT_SNAP_NEAREST) || taken;
    return taken;
}

// Clears the primitive first, so fields not set here keep no values from an earlier candidate.
void snap_geometry(uint8_t type, DPT sp, DPT ep, DPT cp, DPT cp2, double rad) {
    g_snap.prim = HIT_PRIM{};
    g_snap.prim.type = type;
    g_snap.prim.sp = sp;
    g_snap.prim.ep = ep;
    g_snap.prim.cp = cp;
    g_snap.prim.cp2 = cp2;
    g_snap.prim.rad = rad;
}

// Each returns 1 when a candidate of the record beat cut_snap_best; hit_pt
// and hit_d are the hit test's nearest point and distance.
int cut_snap_line(DPT cursor, DPT from, DPT to, DPT hit_pt, double hit_d) {
    bool t = false;
    // The mode bits are tried in the order end, middle, nearest, and only the first one set is
    // used; a failed end search does not fall back to the middle.
    if (cut_snap_mode & CUT_SNAP_END) {
        t = snap_nearer_end(cursor, from, to);
    } else if (cut_snap_mode & CUT_SNAP_MIDDLE) {
        DPT m;
        mid_pt(from, to, &m, nullptr);
        t = snap_nearer_point(cursor, m, CUT_SNAP_MIDDLE);
    } else if (cut_snap_mode & CUT_SNAP_NEAREST) {
        t = offer(hit_pt, hit_d, CUT_SNAP_NEAREST);
    }
    if (t) snap_geometry(ET_LINE, from, to, DPT{}, DPT{}, 0);
    return t ? 1 : 0;
}

int cut_snap_arc(DPT cursor, int dir, DPT from, DPT to, DPT centre, DPT hit_pt, double hit_d) {
    bool t = false;
    if (cut_snap_mode & CUT_SNAP_END) {
        t = snap_nearer_end(cursor, from, to);
    } else if (cut_snap_mode & CUT_SNAP_MIDDLE) {
        DPT m;
        // When arc_mid_pt reports no midpoint, the arc offers no candidate.
        if (arc_mid_pt(dir, from, to, centre, &m, nullptr)) t = snap_nearer_point(cursor, m, CUT_SNAP_MIDDLE);
    } else if (cut_snap_mode & CUT_SNAP_NEAREST) {
        t = offer(hit_pt, hit_d, CUT_SNAP_NEAREST);
    }
    // The arc direction serves directly as the primitive type.
    if (t) snap_geometry(static_cast<uint8_t>(dir), from, to, centre, DPT{}, 0);
    return t ? 1 : 0;
}

// A circle has no ends, so its rightmost point serves as the end and its leftmost as the middle:
// centre (10, 5) with radius 4 gives (14, 5) and (6, 5). Both are ranked by the hit distance, not
// by their own distance from the cursor.
int cut_snap_circle(DPT centre, double r, DPT hit_pt, double hit_d) {
    bool t = false;
    if (cut_snap_mode & CUT_SNAP_END)
        t = offer(DPT{centre.x + r, centre.y}, hit_d, CUT_SNAP_END);
    else if (cut_snap_mode & CUT_SNAP_MIDDLE)
        t = offer(DPT{centre.x - r, centre.y}, hit_d, CUT_SNAP_MIDDLE);
    else if (cut_snap_mode & CUT_SNAP_NEAREST)
        t = offer(hit_pt, hit_d, CUT_SNAP_NEAREST);
    if (t) snap_geometry(ET_CIRCLE, DPT{}, DPT{}, centre, DPT{}, r);
    return t ? 1 : 0;
}

int cut_snap_bezier(DPT cursor, int kind, DPT from, DPT to, DPT c1, DPT c2) {
    bool t = false;
    if (cut_snap_mode & CUT_SNAP_END) {
        t = snap_nearer_end(cursor, from, to);
    } else if (cut_snap_mode & CUT_SNAP_MIDDLE) {
        DPT a = c1, b = c2;
        // A quadratic curve is raised to a cubic so that one midpoint routine serves both kinds.
        if (kind == CT_BEZIER3) bezier3_to_bezier4(from, to, c1, &a, &b);
        DPT m;
        bezier4_mid_pt(from, a, b, to, &m, nullptr);
        t = snap_nearer_point(cursor, m, CUT_SNAP_MIDDLE);
    } else if (cut_snap_mode & CUT_SNAP_NEAREST) {
        // The curve is flattened into the shared pt_buf, replacing whatever was there.
        const int n = kind == CT_BEZIER3 ? bezier3_points(from, to, c1, pt_buf) : bezier4_points(from, to, c1, c2, pt_buf);
        t = nearest_on_points(cursor, n, pt_buf);
    }
    if (t) snap_geometry(static_cast<uint8_t>(kind), from, to, c1, c2, 0);
    return t ? 1 : 0;
}

// --- the tests of one record --------------------------------------------------------------

// A line hit: its snap candidate and the keep, the hit test's record kept
// over the snap search.
void line_hit(CUTNODE* n, DPT cursor, DPT from, DPT to) {
    if (!pick_line(cursor, from, to, marker_size)) return;
    const HIT_REC hit = hit_work;
    const int s = cut_snap_mode ? cut_snap_line(cursor, from, to, hit.pt, hit.dist) : 0;
    hit_work = hit;
    keep_cut_hit_snap(hit.dist, n, s);
}

}  // namespace

// Tests the attached path in place of the record's own: a corner piece from corner_from to
// seg_from, then the segment to seg_to. The caller must ensure that attach is set. A negative
// corner_kind returns -1 with nothing tested and the drawn position unchanged. Hits here go
// through keep_cut_hit, so no snap point is applied.
int hit_test_cut_attachment(CUTNODE* n, DPT cursor) {
    const auto* a = static_cast<const CutAttachment*>(n->attach);
    if (a->corner_kind < 0) return -1;
    const double tol = marker_size;
    auto line = [&](DPT p, DPT q) {
        if (pick_line(cursor, p, q, tol)) keep_cut_hit(hit_work.dist, n);
    };
    // Kind 1 is a single line, 2 and 3 are arcs about corner[0], 12 is two lines by way of
    // corner[0], and 13 is three lines through both corner points. Kind 0 has no corner piece.
    switch (a->corner_kind) {
    case 1: line(a->corner_from, a->seg_from); break;
    case 2:
    case 3:
        if (pick_arc(cursor, a->corner_kind, a->corner_from, a->seg_from, a->corner[0], tol))
            keep_cut_hit(hit_work.dist, n);
        break;
    case 12:
        line(a->corner_from, a->corner[0]);
        line(a->corner[0], a->seg_from);
        break;
    case 13:
        line(a->corner_from, a->corner[0]);
        line(a->corner[0], a->corner[1]);
        line(a->corner[1], a->seg_from);
        break;
    default: break;
    }
    // Must come before the segment test, because a segment of kind 0 starts at the drawn position.
    // Without a corner that position is still the end of the previous record.
    if (a->corner_kind != 0) move_drawn(a->seg_from);
    switch (a->seg_kind) {
    case 0: line(drawn_xy(), a->seg_to); break;
    case 1: line(a->seg_from, a->seg_to); break;
    case 2:
    case 3:
        if (pick_arc(cursor, a->seg_kind, a->seg_from, a->seg_to, a->seg_centre, tol)) keep_cut_hit(hit_work.dist, n);
        break;
    // An unknown segment kind leaves before the move to seg_to.
    default: return 1;
    }
    move_drawn(a->seg_to);
    return 1;
}

// Returns 0 for a skipped record and 1 for one that was processed, whether or not it was hit; a
// hit shows only in cut_pick_hit.
int hit_test_cut_node(CUTNODE* n, DPT cursor) {
    const uint32_t k = n->kind();
    // Modal records such as 111 or 120 lie above 99 and have no geometry to hit.
    if (k > 99) return 0;
    CUTDATA& d = n->d;
    const uint32_t member = n->type & CUT_RANGE_MEMBER_MASK;
    // Range members enter this block whatever the mask says, and are skipped below if their kind
    // has a bit.
    if (member != 0 || (pick_type_mask != 0 && pick_type_mask != kMaskAll)) {
        // The bit is 1 shifted by the kind, with 16 shared by the circles and 32 for drill points.
        // Kind 2 gives 4, which a mask of 8 leaves out. Kinds that keep bit 0, such as origins and
        // 3-D lines, are not filtered, so they still set the drawn position.
        int bit = 0;
        if (k <= CT_ARC_CCW || k == CT_BEZIER3 || k == CT_BEZIER4)
            bit = 1 << k;
        else if (is_circle_kind(k))
            bit = 16;
        else if (k == CT_DRILL)
            bit = 32;
        if (bit != 0 && (member != 0 || !(pick_type_mask & bit))) {
            // A skipped record still sets the drawn position; otherwise the next rapid would be
            // tested from the wrong start.
            if (is_circle_kind(k))
                move_drawn(d.circle.from);
            else if (k == CT_DRILL)
                move_drawn(d.drill.to);
            else
                move_drawn(d.seg.to);
            return 0;
        }
    }
    // The attachment counts only while the record has cut mode bits; with none, the record's own
    // geometry is tested.
    if (k <= CT_ARC_CCW && n->attach && (n->type & CUT_MODE_MASK)) {
        hit_test_cut_attachment(n, cursor);
        return 1;
    }
    const double tol = marker_size;
    switch (k) {
    case CT_RAPID:
        // The start is the drawn position, not the record's own from point.
        line_hit(n, cursor, drawn_xy(), d.seg.to);
        move_drawn(d.seg.to);
        break;
    case CT_LINE:
        line_hit(n, cursor, d.seg.from, d.seg.to);
        move_drawn(d.seg.to);
        break;
    case CT_ARC_CW:
    case CT_ARC_CCW:
        if (pick_arc(cursor, static_cast<int>(k), d.seg.from, d.seg.to, d.seg.c1, tol)) {
            const HIT_REC hit = hit_work;
            const int s = cut_snap_mode
                              ? cut_snap_arc(cursor, static_cast<int>(k), d.seg.from, d.seg.to, d.seg.c1, hit.pt, hit.dist)
                              : 0;
            hit_work = hit;
            keep_cut_hit_snap(hit.dist, n, s);
        }
        move_drawn(d.seg.to);
        break;
    case CT_CIRCLE:
    case CT_CIRCLE_CW:
    case CT_CIRCLE_CCW:
        // Uses the drawn radius, which can differ from the programmed one, so that the pick
        // matches the circle on the screen.
        if (pick_circle(cursor, d.circle.centre, d.circle.drawn_radius, tol)) {
            const HIT_REC hit = hit_work;
            const int s = cut_snap_mode ? cut_snap_circle(d.circle.centre, d.circle.drawn_radius, hit.pt, hit.dist) : 0;
            hit_work = hit;
            keep_cut_hit_snap(hit.dist, n, s);
        }
        break;
    case CT_DRILL:
        // The drill point itself is tried first. The line down to it counts only when its nearest
        // point lies on the segment.
        if (pick_point(cursor, d.drill.to, tol)) {
            keep_cut_hit(hit_work.dist, n);
        } else if (pick_line(cursor, d.drill.from, d.drill.to, tol) && on_seg(hit_work.pt, d.drill.from, d.drill.to) != 0) {
            keep_cut_hit(hit_work.dist, n);
        }
        move_drawn(d.drill.to);
        break;
    case CT_BEZIER3:
    case CT_BEZIER4: {
        const bool hit3 = k == CT_BEZIER3 && pick_bezier3(cursor, d.seg.from, d.seg.to, d.seg.c1, tol);
        const bool hit4 = k == CT_BEZIER4 && pick_bezier4(cursor, d.seg.from, d.seg.to, d.seg.c1, d.seg.c2, tol);
        if (hit3 || hit4) {
            HIT_REC hit = hit_work;
            // The pick names the curve, not the chord its test hit.
            hit.prim = HIT_PRIM{};
            hit.prim.type = static_cast<uint8_t>(k);
            hit.prim.sp = d.seg.from;
            hit.prim.ep = d.seg.to;
            hit.prim.cp = d.seg.c1;
            hit.prim.cp2 = d.seg.c2;
            const int s = cut_snap_mode ? cut_snap_bezier(cursor, static_cast<int>(k), d.seg.from, d.seg.to, d.seg.c1, d.seg.c2) : 0;
            // The snap search may have run pick_line over the chords. keep_cut_hit copies from
            // hit_work, so without this restore the pick could name a chord instead of the curve.
            hit_work = hit;
            keep_cut_hit_snap(hit.dist, n, s);
        }
        move_drawn(d.seg.to);
        break;
    }
    case CT_LINE3D:
        // Not picked, but the next rapid starts where it ends.
        move_drawn(DPT{d.line3d.to.x, d.line3d.to.y});
        break;
    // Sets the start for a rapid that follows the origin record.
    case CT_ORIGIN: move_drawn(DPT{d.origin.x, d.origin.y}); break;
    default: break;
    }
    return 1;
}

int pick_cut_node(CUTHEAD* list, DPT cursor) {
    cut_best_dist = 1e30;
    cut_pick_hit = CutHit{};
    // Set before the list is checked, so even a miss or a null list leaves the cursor as the
    // picked point.
    cut_pick_hit.cursor = cursor;
    cut_pick_hit.pt = cursor;
    if (!list) return 0;
    cut_snap_best = 1e30;
    g_snap = CutHit{};
    int i = 0;
    // Visits the whole list even after a hit, since a later record may be nearer and rapids depend
    // on the positions before them. Both the null link and the count end the walk.
    for (CUTNODE* n = list->first; n && i < list->no; n = n->next, ++i) hit_test_cut_node(n, cursor);
    if (!cut_pick_hit.node) return 0;
    // Marks the record in the list itself: the pick bits are replaced by 0x400 and the other type
    // bits stay.
    cut_pick_hit.node->type = (cut_pick_hit.node->type & ~CUT_PICK_MASK) | 0x400;
    return 1;
}

int pick_cut_path_state(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        cut_pick_prompt = load_str(STR_SELECT_CUT_PATH);
        [[fallthrough]];
    case CMD_SELECT: {
        // Asked while suspended (a box of the command took the focus), the
        // pick's new prompt is the one to come back, not the one kept.
        drop_stale_saved_prompt();
        // CMD_SELECT keeps a prompt already set in cut_pick_prompt; CMD_START replaces it with the
        // default.
        if (!cut_pick_prompt) cut_pick_prompt = load_str(STR_SELECT_CUT_PATH);
        // The prompt is cut to the prompt buffer: "%s %s: " with the title.
        char text[256];
        std::snprintf(text, sizeof text, "%s", cut_pick_prompt);
        std::string line = std::string(cmd_name) + " " + text + ": ";
        // Leaves one place for the terminating zero.
        if (line.size() >= sizeof prompt_text) line.resize(sizeof prompt_text - 1);
        set_prompt(line.c_str());
        view_set_cursor(1);
        input_state = INPUT_CUT_PATH;
        // Drops the node of an earlier pick, so it cannot pass for the result of this one.
        cut_pick_hit.node = nullptr;
        return 0;
    }
    case WM_LBUTTONDOWN:
        view_set_cursor(1);
        if (pick_cut_node(&cut_list, snap_hit.cursor)) {
            set_prompt(prompt_text);
            // The command receives the click only after a hit, with cut_pick_hit filled. A miss
            // beeps, prompts again and stays in this state.
            return cmd_dispatch(event, dc);
        }
        reprompt_beep();
        return 0;
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
    case CMD_ESC:
        clear_prompt();
        view_set_cursor(0);
        // The input state is cleared before the event goes on, so a state the command sets in
        // response is not overwritten.
        input_state = 0;
        return cmd_dispatch(event, dc);
    case CMD_SUSPEND:
        // The prompt must be copied before clear_prompt below. input_state is left alone, but the
        // snap mode is dropped, and CMD_REPAINT does not bring it back.
        std::snprintf(saved_prompt, sizeof saved_prompt, "%s", prompt_text);
        note_saved_prompt_owner();
        view_set_cursor(0);
        cut_snap_mode = 0;
        clear_prompt();
        return 0;
    case CMD_REPAINT:
        // With no saved prompt, the current prompt_text is shown again as it is.
        if (saved_prompt[0]) std::snprintf(prompt_text, sizeof prompt_text, "%s", saved_prompt);
        set_prompt(prompt_text);
        view_set_cursor(1);
        return 0;
    default: return cmd_dispatch(event, dc);
    }
}

void clear_cut_snap_mode() { cut_snap_mode = 0; }

// The snap mode is global, so it is cleared here to keep the next command's pick from inheriting
// it.
void end_cut_edit(Dc* dc) {
    clear_cut_snap_mode();
    end_command(dc);
}
