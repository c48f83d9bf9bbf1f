/*
 * Serves the mouse while no command runs: a click drags a grip of a selected entity, selects the
 * entity under it, or opens a selection window. idle_pick is a state machine on cmd_step, where 0
 * is rest, 1 waits for the window's second corner and 2 drags grips. find_grip collects in
 * grip_list the grips that move together, moves preview them, and the second click saves undo,
 * applies the change and measures the owners again. Drag images are XOR drawing, so each is taken
 * off by drawing it again before its points change. The functions per entity type at the end are
 * reached through entity_view_ops.
 */
#include "view/idlepick.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/geom.h"
#include "core/messages.h"
#include "core/pickrule.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/entity_view_ops.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"

// Holds GRIP_REC records linked as SLNODEs and cast back and forth, so the link fields must stay
// at the front of GRIP_REC. The records only point at their entities and polylines.
SLIST grip_list;
// Meaningful only while g_saved_pending is 1.
int idle_saved_last_cmd;

namespace {

constexpr int STR_WINDOW_SECOND = 2102;  // "視窗選取第二點"
constexpr int STR_GRIP_SECOND = 2428;    // "第二點"
constexpr double kGripTie = 1e-6;        // grips this close to the nearest one move together
// Compared with a squared distance, so corners up to 1e-4 apart are refused.
constexpr double kWindowMinSq = 1e-8;    // a window whose corners are closer is refused

// A CMD_SUSPEND kept last_cmd aside; the repaint gives it back.
int g_saved_pending;
// The window's first corner and the grip point, kept here because a view
// command running on top may use the shared rubber-band points.
DPT g_win_start;
DPT g_grip_pt;

void reset_idle_pick() {
    slist_free(&grip_list);
    idle_saved_last_cmd = 0;
    g_saved_pending = 0;
    g_win_start = DPT{};
    g_grip_pt = DPT{};
}
// The initialiser registers the reset during static initialisation, so no other code has to call
// it.
const bool registered_ = register_reset(&reset_idle_pick);

// --- small services ----------------------------------------------------------------

COLORREF background() {
    IdlePickHooks& h = idle_pick_hooks();
    return h.background ? h.background() : rgb_color(255, 255, 255);
}

COLORREF highlight_color() { return highlight_mode() & DF_COLOR_MASK; }

// XOR makes a second drawing at the same place remove the mark; erase_grip_images and drop_grips
// rely on that.
DRAW_FLAGS grip_mark_flags() { return highlight_color() | DF_XOR | DF_DRAW; }

void clear_prompt_line() {
    if (cmd_hooks().clear_prompt)
        cmd_hooks().clear_prompt();
    else
        set_prompt("");
}

void invalidate_view() {
    if (cmd_hooks().invalidate_view) cmd_hooks().invalidate_view();
}

// The kind is stored on the segment that ends at the node: 1 keeps the two controls in line, 2
// mirrors them. The node at a segment's start is therefore read from the segment before it. Null
// and other types give 0.
int node_kind(const ENODE* s) {
    return (s && s->type == ET_BEZIER4) ? static_cast<int>((s->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT) : 0;
}

bool is_arc(const ENODE* e) { return e->type == ET_ARC_CW || e->type == ET_ARC_CCW; }

DPT add(DPT a, DPT d) { return DPT{a.x + d.x, a.y + d.y}; }

template <class F>
void for_each_grip(SLIST* l, F f) {
    // The link is read after f returns, so f must not free or unlink the record it is given.
    SLNODE* n = l ? l->head : nullptr;
    for (int i = 0; n && i < l->count; ++i, n = n->next) f(reinterpret_cast<GRIP_REC*>(n));
}

// --- grip geometry ------------------------------------------------------------------

// The arc through three points into s: centre and direction.  False (s
// unchanged) when the points are collinear.
bool refit_arc(SNODE* s, DPT a, DPT m, DPT b) {
    DPT c;
    const int type = arc_by_3pts(a, m, b, &c);
    if (type != ET_ARC_CW && type != ET_ARC_CCW) return false;
    // s is written only once the fit has succeeded. The points came in by value, so callers may
    // pass s->sp or s->ep themselves. The direction may change too, as when the mid point is
    // dragged across the chord.
    s->sp = a;
    s->ep = b;
    s->cp = c;
    s->type = static_cast<uint8_t>(type);
    return true;
}

// K on the ray from p through the node n, at its old distance from n.
DPT realign(DPT k, DPT n, DPT p) {
    // With n = (10,0), p = (0,0) and k = (10,5), the direction is (1,0) and the old distance 5, so
    // k goes to (15,0): opposite p, with its own length kept.
    const double dx = n.x - p.x, dy = n.y - p.y;
    const double len = std::hypot(dx, dy);
    if (!(len >= GEOM_DEGEN_EPS)) return k;  // no direction: the control stays
    const double r = pt_dist(k, n);
    return DPT{n.x + dx / len * r, n.y + dy / len * r};
}

// Moves the points of e (the entity or a copy of it) that a grip of the
// given kind word moves when dropped at p; the grip point was ref.  Kind 7
// is left to the caller.  False when an arc cannot be refitted (nothing
// changed).
bool move_grip_points(ENODE* e, int kind_word, DPT arc_mid, DPT p, DPT ref) {
    const int k = kind_word & GRIP_KIND_MASK;
    if (e->type == ET_CIRCLE) {
        CNODE* c = as_circle(e);
        // The centre stays and the radius reaches to the drop point: centre (0,0) and a drop at
        // (3,4) give 5, whichever quadrant was taken.
        if (k == GRIP_QUADRANT) c->rad = pt_dist(p, c->cp);
        return true;
    }
    SNODE* s = as_seg(e);
    switch (k) {
    case GRIP_START:
        // Moving sp alone would leave the centre at unequal distances from the two ends. The arc
        // is instead fitted through the new start, the mid point stored when the grip was taken,
        // and the old end.
        if (is_arc(e)) {
            if (!refit_arc(s, p, arc_mid, s->ep)) return false;
        } else {
            s->sp = p;
        }
        break;
    case GRIP_END:
        if (is_arc(e)) {
            if (!refit_arc(s, s->sp, arc_mid, p)) return false;
        } else {
            s->ep = p;
        }
        break;
    case GRIP_CTRL1:
        s->cp = p;
        break;
    case GRIP_CTRL2:
        s->cp2 = p;
        break;
    case GRIP_ARC_MID:
        if (is_arc(e) && !refit_arc(s, s->sp, p, s->ep)) return false;
        break;
    case GRIP_NEXT_ALIGN:
        // Here p is the dragged control of the neighbouring segment. The next segment shares its
        // start node with it, the previous one its end node, so the first turns cp about sp and
        // the second cp2 about ep.
        s->cp = realign(s->cp, s->sp, p);
        break;
    case GRIP_PREV_ALIGN:
        s->cp2 = realign(s->cp2, s->ep, p);
        break;
    case GRIP_NEXT_MIRROR:
        mirror_pt(p, s->sp, &s->cp);
        break;
    case GRIP_PREV_MIRROR:
        mirror_pt(p, s->ep, &s->cp2);
        break;
    default:
        break;
    }
    // The added bits carry further points along by the same displacement. A curve's start dragged
    // by (2,1) with GRIP_WITH_CTRL1 also shifts cp by (2,1), so the handle keeps its length and
    // direction.
    const DPT d{p.x - ref.x, p.y - ref.y};
    if (kind_word & GRIP_WITH_START) s->sp = add(s->sp, d);
    if (kind_word & GRIP_WITH_END) s->ep = add(s->ep, d);
    if (kind_word & GRIP_WITH_CTRL1) s->cp = add(s->cp, d);
    if (kind_word & GRIP_WITH_CTRL2) s->cp2 = add(s->cp2, d);
    return true;
}

// Returns null, with the list unchanged, when the record cannot be allocated.
GRIP_REC* add_grip(SLIST* l, int kind, ENODE* e, PNODE* pl) {
    GRIP_REC* g = zalloc_rec<GRIP_REC>();
    if (!g) return nullptr;
    g->kind = kind;
    g->ent = e;
    g->pline = pl;
    // Stored now because a later refit needs the mid point of the arc as it was before the drag.
    if (is_arc(e)) {
        const SNODE* s = as_seg(e);
        arc_mid_pt(e->type, s->sp, s->ep, s->cp, &g->arc_mid, nullptr);
    }
    slist_append(l, reinterpret_cast<SLNODE*>(g));
    return g;
}

// One candidate of find_grip: the grip of e (a segment of pl when pl is set).
void consider_grip(SLIST* l, ENODE* e, PNODE* pl, DPT p, double tol, double* best, DPT* out) {
    DPT gp;
    double d;
    const int kind = grip_test(e, p, tol, pl ? 1 : 0, &gp, &d);
    // The kind is tested first because gp and d are set only on a hit. With a best of 2.0, a
    // distance of 3 is dropped, 2.0000005 joins the list as a tie, and 1.5 replaces what was
    // found.
    if (kind == 0 || !(d < *best + kGripTie)) return;
    if (d <= *best - kGripTie) {
        // A clearly nearer grip.  A start grip taken on the previous segment
        // of a polyline, now beaten by this segment's start, was really the
        // node they share: it becomes that segment's end grip.
        GRIP_REC* only = reinterpret_cast<GRIP_REC*>(l->head);
        const bool node = pl && kind == GRIP_START && l->count == 1 && only && only->pline == pl &&
                          (only->kind & GRIP_KIND_MASK) == GRIP_START && e != pl->segs.first && only->ent == e->prev;
        if (node) {
            only->kind = GRIP_END | (only->ent->type == ET_BEZIER4 ? GRIP_WITH_CTRL2 : 0);
        } else {
            slist_free(l);
        }
    }
    // A curve's control follows the node it hangs on, so the end grips carry the matching bit for
    // move_grip_points.
    int word = kind;
    if (e->type == ET_BEZIER4) {
        if (kind == GRIP_START) word |= GRIP_WITH_CTRL1;
        if (kind == GRIP_END) word |= GRIP_WITH_CTRL2;
    }
    // Ties matter for polylines: the end of one segment and the start of the next lie on the same
    // point, so both are listed and the node moves without tearing the polyline apart.
    add_grip(l, word, e, pl);
    if (pl && e->type == ET_BEZIER4) {
        // A smooth or symmetric node keeps the other control in line.
        if (kind == GRIP_CTRL1) {
            // cp belongs to the start node, whose kind the previous segment holds. A kind of 1 or
            // 2 already proves that prev is a non-null ET_BEZIER4, so no further test is needed
            // here.
            ENODE* prev = seg_prev(pl, e);
            const int nk = node_kind(prev);
            if (nk == 1 || nk == 2) add_grip(l, nk == 1 ? GRIP_PREV_ALIGN : GRIP_PREV_MIRROR, prev, pl);
        } else if (kind == GRIP_CTRL2) {
            ENODE* next = seg_next(pl, e);
            // This node's kind is on e itself and says nothing about the segment after it, which
            // may be missing or a line. Hence the explicit test of next.
            const int nk = node_kind(e);
            if ((nk == 1 || nk == 2) && next && next->type == ET_BEZIER4)
                add_grip(l, nk == 1 ? GRIP_NEXT_ALIGN : GRIP_NEXT_MIRROR, next, pl);
        }
    }
    *out = gp;
    *best = d;
}

// --- drawing ------------------------------------------------------------------------

void square(DPT p, COLORREF c, Dc* dc) { draw_square_color(p, c | DF_DRAW, marker_size, dc); }

void handle_line(DPT a, DPT b, COLORREF c, Dc* dc) {
    set_draw_mode(c | DF_DRAW | DF_DOT_OVERRIDE, dc);
    draw_line(a, b, dc);
}

struct GripLook {
    COLORREF grip;       // end, centre and move squares
    COLORREF ctrl;       // a control square
    COLORREF ctrl_node;  // a control square next to a smooth or symmetric node
    COLORREF handle;     // the dotted handle lines
};

GripLook look_of(uint32_t flags) {
    // Without GRIPS_SELECTED the four colours are the background, so drawing the same squares
    // again wipes them off.
    if (flags & GRIPS_SELECTED) return {color_palette[4], color_palette[1], color_palette[2], color_palette[1]};
    const COLORREF bg = background();
    return {bg, bg, bg, bg};
}

// Together with look_of this gives three effects: GRIPS_SELECTED shows entity and grips,
// GRIPS_ERASE paints both out, and 0 wipes the squares but redraws the entity in its own pen.
DRAW_FLAGS entity_mode_of(uint32_t flags) {
    if (flags & GRIPS_SELECTED) return color_palette[1] | DF_DRAW;
    if (flags & GRIPS_ERASE) return background() | DF_DRAW;
    return DRAW_MODE_NORMAL;
}

// The squares and handle lines of one entity or segment (pl its polyline).
void draw_grip_squares(const ENODE* e, const PNODE* pl, uint32_t flags, Dc* dc) {
    entity_view_ops(e->type).grip_squares(e, pl, flags, dc);
}

// --- states ---------------------------------------------------------------------------

void erase_grip_images(Dc* dc) {
    // Must run while g_grip_pt, rb_end, the grip list and the entities are still as they were when
    // drawn, or the XOR leaves traces. The mark is on the screen for the whole of step 2, the drag
    // image only after a first move.
    draw_grip_mark(g_grip_pt, grip_mark_flags(), marker_size, dc);
    if (rb_drawn) {
        grips_draw_drag(&grip_list, rb_end, dc);
        rubber_line_erase(dc);
    }
}

void start_window(Dc*) {
    g_win_start = input_pt;
    rb_anchor = input_pt;
    rb_end = input_pt;
    rb_drawn = 0;
    base_pt = input_pt;
    base_pt_set = 1;
    // Stays 1 during step 1; end_window and suspend clear it, and repaint sets it again when the
    // window resumes.
    ortho_suspended = 1;
    cmd_step = 1;
    prompt(STR_WINDOW_SECOND);
}

void end_window() {
    cmd_step = 0;
    ortho_suspended = 0;
    base_pt_set = 0;
}

void start_grip_drag(DPT gp, Dc* dc) {
    // The drag is measured from the grip's exact position, not from the click. A click at (10.3,5)
    // on a grip at (10,5), dropped at (20,5), moves it by 10.
    g_grip_pt = gp;
    ref_pt = gp;
    rb_anchor = gp;
    rb_end = gp;
    base_pt = gp;
    base_pt_set = 1;
    rb_drawn = 0;
    cmd_step = 2;
    prompt(STR_GRIP_SECOND);
    draw_grip_mark(ref_pt, grip_mark_flags(), marker_size, dc);
}

void click_idle(Dc* dc) {
    // These globals live outside this file, so each idle click sets them anew instead of relying
    // on what was left in them.
    pick_type_mask = PICK_MASK_DEFAULT;
    cmd_name[0] = '\0';
    pick_add = 1;
    DPT gp;
    // Grips come before entities, so a click where a selected line's end lies on another entity
    // starts a drag. The empty-space window is the last resort.
    if (find_grip(&grip_list, &pick_list, input_pt, marker_size, &gp) > 0) {
        start_grip_drag(gp, dc);
        return;
    }
    if (pick_entity(&draw_list, input_pt.x, input_pt.y) && pick_hit.ent) {
        ENODE* e = pick_hit.ent;
        select_entity(e, GRIPS_SELECTED, dc);
        // e is already flagged as selected here, so select_group passes over it and adds only the
        // other instances of its group.
        if (e->type == ET_INSERT && ctrl_held()) select_group(&draw_list, as_insert(e)->group, GRIPS_SELECTED, dc);
        return;
    }
    start_window(dc);
}

void click_window(Dc* dc) {
    clear_prompt_line();
    rubber_rect_erase(dc);
    // A second click on the first corner keeps step 1 running: the start corner is restored as
    // base point and the prompt shown again.
    if (pt_dist_sq(rb_anchor, input_pt) <= kWindowMinSq) {
        beep_error();
        base_pt = g_win_start;
        base_pt_set = 1;
        prompt(STR_WINDOW_SECOND);
        return;
    }
    // select_marked turns the EF_PICK marks into selected entities. A window that finds nothing
    // still ends step 1 and leaves the selection as it was.
    if (window_select(&draw_list, rb_anchor.x, rb_anchor.y, input_pt.x, input_pt.y) > 0) select_marked(&draw_list, dc);
    end_window();
}

// The owners whose stored boxes follow their geometry: polylines and instances.
void refresh_boxes(SLIST* grips) {
    // A dragged polyline node usually has two grips, one per segment, but their common owner needs
    // measuring only once.
    std::vector<ENODE*> done;
    for_each_grip(grips, [&](GRIP_REC* g) {
        ENODE* owner = g->pline ? static_cast<ENODE*>(g->pline) : (g->ent->type == ET_INSERT ? g->ent : nullptr);
        if (!owner || std::find(done.begin(), done.end(), owner) != done.end()) return;
        done.push_back(owner);
        measure_entity(owner);
    });
}

void drop_grips(Dc* dc) {
    draw_grip_mark(g_grip_pt, grip_mark_flags(), marker_size, dc);
    clear_prompt_line();
    if (rb_drawn) {
        grips_draw_drag(&grip_list, rb_end, dc);
        rubber_line_erase(dc);
    }
    const bool fills = fill_display != 0;
    // Without fills the old picture is painted out and the new one drawn in place; with fills both
    // drawings are skipped and the whole view is repainted at the end.
    if (!fills) {
        // Has to come before grips_apply: painting out works only while the entities still have
        // the geometry that is on the screen.
        draw_sel_grips(&pick_list, GRIPS_ERASE, dc);
        grips_draw_entities(&grip_list, background() | DF_DRAW, dc);
    }
    // A view command run during the drag may have changed the shared ref_pt, from which
    // grips_apply measures. A grip at (10,5) dropped at (14,8) must move by (4,3).
    ref_pt = g_grip_pt;
    // Saved before the change, so that undo gets the old geometry.
    grips_undo_save(&grip_list);
    grips_apply(&grip_list, input_pt);
    refresh_boxes(&grip_list);
    if (IdlePickHooks& h = idle_pick_hooks(); h.drawing_changed) h.drawing_changed();
    if (!fills) {
        grips_draw_entities(&grip_list, DRAW_MODE_NORMAL, dc);
        draw_sel_grips(&pick_list, GRIPS_SELECTED, dc);
    }
    grip_list_free();
    // Cleared before the suspend call below: in step 2 that call would XOR the images, already
    // erased above, back onto the screen.
    cmd_step = 0;
    base_pt_set = 0;
    if (fills) {
        // Filled shapes are only right after a full repaint; the grips come
        // back with the repaint's CMD_REPAINT.
        idle_pick(CMD_SUSPEND, dc);
        invalidate_view();
    }
}

void escape(Dc* dc) {
    // Drops only the pending window or drag; the selected entities stay selected.
    if (cmd_step == 1) {
        rubber_rect_erase(dc);
        end_window();
        clear_prompt_line();
    } else {
        erase_grip_images(dc);
        grip_list_free();
        cmd_step = 0;
        base_pt_set = 0;
        clear_prompt_line();
    }
}

void cancel(Dc* dc) {
    // With a selected fill on display, redrawing in place is not enough, so the view is repainted
    // and the XOR images need no erasing.
    if (fill_display && sel_has_selected_fill(&pick_list)) {
        grip_list_free();
        cmd_step = 0;
        ortho_suspended = 0;
        base_pt_set = 0;
        invalidate_view();
    } else {
        // Draws from pick_list to wipe the grips, so the list may be emptied only afterwards.
        idle_pick_end(dc);
    }
    sel_unselect(&pick_list);
    sel_clear(&pick_list);
}

void suspend(Dc* dc) {
    // The images go but cmd_step stays, which is how repaint knows what to resume.
    if (cmd_step == 1) {
        rubber_rect_erase(dc);
        ortho_suspended = 0;
    } else if (cmd_step == 2) {
        erase_grip_images(dc);
    }
    // Returning here leaves cmd_suspended untouched. That includes a window in step 1 with nothing
    // selected, which does not ask to be kept.
    if (cmd_step != 2 && sel_count(&pick_list) == 0) return;  // nothing to keep
    // No prompt to restore after the view command: neither the current one
    // nor one an earlier command left behind.
    prompt_text[0] = '\0';
    saved_prompt[0] = '\0';
    // A second suspend may come before the repaint. By then last_cmd is 0, and saving it again
    // would lose the command kept the first time.
    if (!g_saved_pending) {
        idle_saved_last_cmd = last_cmd;
        g_saved_pending = 1;
    }
    last_cmd = 0;
    cmd_suspended = SUSPEND_DONE;
}

void repaint(Dc* dc) {
    // Undoes the last_cmd part of suspend once; a repaint that follows no suspend leaves last_cmd
    // alone.
    if (g_saved_pending) {
        last_cmd = idle_saved_last_cmd;
        g_saved_pending = 0;
    }
    if (sel_count(&pick_list) > 0) {
        sel_draw(&pick_list, DRAW_MODE_NORMAL, dc);
        draw_sel_grips(&pick_list, GRIPS_SELECTED, dc);
    }
    // The screen was painted afresh: no band is on it, and the shared band
    // points may have served a view command meanwhile.
    rb_drawn = 0;
    if (cmd_step == 1) {
        ortho_suspended = 1;
        // The band restarts with no extent at the stored corner, and the next mouse move opens it
        // again.
        rb_anchor = rb_end = g_win_start;
        base_pt = g_win_start;
        base_pt_set = 1;
        prompt(STR_WINDOW_SECOND);
    } else if (cmd_step == 2) {
        // grip_list was kept through the suspension, so only the shared points have to be put back
        // before the drag goes on.
        ref_pt = rb_anchor = rb_end = g_grip_pt;
        base_pt = g_grip_pt;
        base_pt_set = 1;
        prompt(STR_GRIP_SECOND);
        draw_grip_mark(g_grip_pt, grip_mark_flags(), marker_size, dc);
    } else {
        clear_prompt_line();
    }
}

}  // namespace

// The function-local static is constructed on first use, so hooks can be installed from any
// initialisation order.
IdlePickHooks& idle_pick_hooks() {
    static IdlePickHooks h;
    return h;
}

// --- the handler ----------------------------------------------------------------------

int idle_pick(int event, Dc* dc) {
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == 1)
            click_window(dc);
        else if (cmd_step == 2)
            drop_grips(dc);
        else
            click_idle(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == 1) {
            // Erased before cur_input_point overwrites rb_end, the corner the old rectangle was
            // drawn to.
            rubber_rect_erase(dc);
            cur_input_point(&rb_end);
            rubber_rect_draw(dc);
        } else if (cmd_step == 2) {
            // On the first move nothing has been drawn yet, and an XOR erase would leave an image
            // instead of removing one.
            if (rb_drawn) {
                grips_draw_drag(&grip_list, rb_end, dc);
                rubber_line_erase(dc);
            }
            cur_input_point(&rb_end);
            rubber_line_draw(dc);
            grips_draw_drag(&grip_list, rb_end, dc);
            rb_drawn = 1;
        }
        return 0;
    case CMD_ESC:
    case WM_MBUTTONDOWN:
        // The first ESC or finish click drops the pending step; at rest, the same event clears the
        // selection.
        if (cmd_step == 1 || cmd_step == 2) {
            escape(dc);
            return 0;
        }
        cancel(dc);
        return 0;
    case CMD_CANCEL:
        // Unlike ESC, this clears the selection at once, whatever the step.
        cancel(dc);
        return 0;
    case CMD_SUSPEND:
        suspend(dc);
        return 0;
    case CMD_REPAINT:
        repaint(dc);
        return 0;
    default:
        return 0;
    }
}

void idle_pick_end(Dc* dc) {
    if (cmd_step == 1) {
        rubber_rect_erase(dc);
    } else if (cmd_step == 2) {
        erase_grip_images(dc);
    }
    grip_list_free();
    // Flags of 0 wipe the squares and bring the entities back in their own pens. pick_list itself
    // is not emptied.
    draw_sel_grips(&pick_list, 0, dc);
    sel_unselect(&pick_list);
    // Forgets the command saved by suspend, so that a later repaint does not bring it back over a
    // newer last_cmd.
    g_saved_pending = 0;
    end_command_nodc();
}

void install_idle_pick() {
    cmd_hooks().idle_pick = &idle_pick;
    cmd_hooks().idle_pick_end = &idle_pick_end;
}

// --- grips ------------------------------------------------------------------------------

void grip_list_free() { slist_free(&grip_list); }

int end_grip_test(DPT sp, DPT ep, DPT p, double tol, DPT* grip_pt, double* dist) {
    // When both ends are within tol the nearer wins, and the start wins a draw. With ends (0,0)
    // and (4,0) and tol 3, p = (2.5,0) gives the end and (2,0) the start. On a miss grip_pt and
    // dist are not written.
    const double a = pt_dist(p, sp), b = pt_dist(p, ep);
    int kind = 0;
    if (!(a < tol)) {
        if (b < tol) kind = GRIP_END;
    } else {
        kind = (b < tol && b < a) ? GRIP_END : GRIP_START;
    }
    if (kind == GRIP_START) {
        *grip_pt = sp;
        *dist = a;
    } else if (kind == GRIP_END) {
        *grip_pt = ep;
        *dist = b;
    }
    return kind;
}

int grip_test(const ENODE* e, DPT p, double tol, int is_seg, DPT* grip_pt, double* dist) {
    if (!e) return 0;
    return entity_view_ops(e->type).grip_test(e, p, tol, is_seg, grip_pt, dist);
}

int find_grip(SLIST* grips, SELLIST* picks, DPT p, double tol, DPT* out) {
    slist_free(grips);
    // Larger than any real distance, so the first hit is taken as clearly nearer.
    double best = 1e30;
    for (ENODE* e = sel_next(picks, nullptr); e; e = sel_next(picks, e)) {
        // Nothing of a layer picks may not take is reshaped by its grips.
        if ((e->flags & EF_SEL_MASK) == 0 || !entity_takes_picks(e)) continue;
        if (e->type == ET_PLINE) {
            // The segments are tested one by one, because the polyline row itself has no grip
            // test.
            PNODE* pl = as_pline(e);
            ENODE* s = pl->segs.first;
            for (int i = 0; s && i < pl->segs.no; ++i, s = s->next) consider_grip(grips, s, pl, p, tol, &best, out);
        } else if (e->type != ET_POINT) {
            // Dimensions have no grip; a point's grip is not dragged.
            consider_grip(grips, e, nullptr, p, tol, &best, out);
        }
    }
    // Counts records, not places: a shared node or a control with an aligned partner gives more
    // than one. At 0, *out is unchanged.
    return grips->count;
}

void grips_apply(SLIST* grips, DPT p) {
    // The caller must have set ref_pt to the grip's old position, since displacements are measured
    // from it.
    for_each_grip(grips, [&](GRIP_REC* g) {
        ENODE* e = g->ent;
        PNODE* pl = g->pline;
        // The layer may have been locked or hidden since the grip was taken.
        if (!entity_takes_picks(pl ? static_cast<ENODE*>(pl) : e)) return;
        const int k = g->kind & GRIP_KIND_MASK;
        if (k == GRIP_MOVE) {
            XFORM m;
            xform_identity(&m);
            xform_translate(p.x - ref_pt.x, p.y - ref_pt.y, &m);
            xform_enode(e, &m, 0);
            return;
        }
        // An arc that cannot be refitted keeps its shape, and the polyline's stored ends are then
        // left alone too.
        if (!move_grip_points(e, g->kind, g->arc_mid, p, ref_pt)) return;
        if (pl && (k == GRIP_START || k == GRIP_END || (g->kind & (GRIP_WITH_START | GRIP_WITH_END)))) {
            // The polyline keeps its own start and end points.
            if (e == pl->segs.first) pl->sp = as_seg(e)->sp;
            if (e == pl->segs.last) pl->ep = as_seg(e)->ep;
        }
    });
}

int grips_undo_save(SLIST* grips) {
    std::vector<ENODE*> owners;
    for_each_grip(grips, [&](GRIP_REC* g) {
        // A segment is saved as part of its whole polyline, and once only: two grips on a shared
        // node give one undo record.
        ENODE* owner = g->pline ? static_cast<ENODE*>(g->pline) : g->ent;
        if ((owner->flags & EF_SEL_MASK) == 0) return;
        if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
    });
    // Ascending ids are the order in which undo_save_enode_sorted is fed.
    std::sort(owners.begin(), owners.end(), [](const ENODE* a, const ENODE* b) { return a->id < b->id; });
    undo_begin();
    int n = 0;
    for (ENODE* e : owners)
        if (undo_save_enode_sorted(e)) ++n;
    undo_next_serial();
    return n;
}

void grips_draw_drag(SLIST* grips, DPT p, Dc* dc) {
    for_each_grip(grips, [&](GRIP_REC* g) { grip_draw_drag(g, p, dc); });
}

void grip_draw_drag(const GRIP_REC* g, DPT p, Dc* dc) {
    if (!g || !g->ent || !dc || dc->isNull()) return;
    const ENODE* e = g->ent;
    const DRAW_FLAGS solid = DF_XOR | rb_color;
    // Set for each grip anew, because a curve drawn before this one leaves the pen dotted.
    set_draw_mode(solid, dc);
    entity_view_ops(e->type).grip_drag(g, p, solid, dc);
}

void grips_draw_entities(SLIST* grips, DRAW_FLAGS flags, Dc* dc) {
    if (!dc || dc->isNull()) return;
    for_each_grip(grips, [&](GRIP_REC* g) {
        // Only instances are drawn here; the other types are left to draw_sel_grips, which
        // drop_grips calls alongside.
        if (g->ent && g->ent->type == ET_INSERT) draw_entity(g->ent, flags, dc, 0);
    });
}

void draw_grip_mark(DPT p, DRAW_FLAGS flags, double size, Dc* dc) {
    if (!dc || dc->isNull()) return;
    const int h = world_to_dev_len(size);
    POINT c;
    world_to_dev_pt(p, &c);
    // Device y grows downwards, so dev_top_y is the smaller bound. The margin h keeps a mark whose
    // centre is just outside but whose edge still shows.
    if (c.x < dev_org_x - h || c.x > dev_right_x + h || c.y < dev_top_y - h || c.y > dev_org_y + h) return;
    fill_rect_dev(c.x - h, c.x + h + 1, c.y - h, c.y + h + 1, flags, dc);
}

// --- selection with grips --------------------------------------------------------------

int select_entity(ENODE* e, uint32_t flags, Dc* dc) {
    if (!e) return 0;
    // The four lowest flag bits are replaced, not added to.
    e->flags = (e->flags & ~0xFu) | EF_SELECTED;
    // Only a stand-alone line shows its mid point, which is its move grip; polyline segments have
    // none.
    draw_grips(e, flags | (e->type == ET_LINE ? GRIPS_LINE_MID : 0u), dc);
    sel_add(&pick_list, e);
    return 1;
}

int select_group(EHEAD* list, uint32_t group, uint32_t flags, Dc* dc) {
    if (!list) return 0;
    int n = 0;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        if (e->type != ET_INSERT || as_insert(e)->group != group || (e->flags & EF_SEL_MASK) != 0 ||
            !entity_takes_picks(e))
            continue;
        n += select_entity(e, flags, dc);
    }
    return n;
}

int select_marked(EHEAD* list, Dc* dc) {
    if (!list) return 0;
    int n = 0;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        if (!(e->flags & EF_PICK)) continue;
        // The marks go even from entities that are already selected, so none is left over for the
        // next window.
        e->flags &= ~static_cast<uint32_t>(EF_PICK | EF_PICK2);
        if ((e->flags & EF_SEL_MASK) != 0) continue;
        n += select_entity(e, GRIPS_SELECTED, dc);
        // The group may include entities further down the list that are marked too. When the walk
        // reaches them they are already selected and are not counted twice.
        if (e->type == ET_INSERT && ctrl_held()) n += select_group(list, as_insert(e)->group, GRIPS_SELECTED, dc);
    }
    return n;
}

int draw_grips(ENODE* e, uint32_t flags, Dc* dc) {
    if (!e) return 0;
    if (!dc || dc->isNull()) return 1;
    // Squares first, entity second: wiped squares take pieces of the entity with them, and drawing
    // it afterwards mends the gaps.
    draw_grip_squares(e, nullptr, flags, dc);
    draw_entity(e, entity_mode_of(flags), dc, 0);
    return 1;
}

int draw_sel_grips(SELLIST* l, uint32_t flags, Dc* dc) {
    // An empty or null list gives -1, which tells it apart from a count.
    if (!l || sel_count(l) == 0) return -1;
    int n = 0;
    for (ENODE* e = sel_next(l, nullptr); e; e = sel_next(l, e)) {
        draw_grips(e, flags | (e->type == ET_LINE ? GRIPS_LINE_MID : 0u), dc);
        ++n;
    }
    return n;
}

ENODE* seg_prev(const PNODE* p, const ENODE* s) {
    if (!p || !s || p->segs.no <= 0) return nullptr;
    // A closed polyline wraps round: in A, B, C the segment before A is C. In an open one A has
    // none.
    if (s == p->segs.first) return (p->flags & EF_CLOSED) ? p->segs.last : nullptr;
    return s->prev;
}

ENODE* seg_next(const PNODE* p, const ENODE* s) {
    if (!p || !s || p->segs.no <= 0) return nullptr;
    if (s == p->segs.last) return (p->flags & EF_CLOSED) ? p->segs.first : nullptr;
    return s->next;
}

// --- the rows of the entity view table ----------------------------------------------

namespace {

void line_grip_squares(const ENODE* e, const PNODE*, uint32_t flags, Dc* dc) {
    const GripLook look = look_of(flags);
    const SNODE* s = as_seg(e);
    square(s->sp, look.grip, dc);
    // Inside a polyline the next segment's start square covers this point, so pline_grip_squares
    // asks for it to be left out.
    if (!(flags & GRIPS_NO_END)) square(s->ep, look.grip, dc);
    if (flags & GRIPS_LINE_MID) {
        DPT m;
        mid_pt(s->sp, s->ep, &m, nullptr);
        square(m, look.grip, dc);
    }
}

void arc_grip_squares(const ENODE* e, const PNODE*, uint32_t flags, Dc* dc) {
    const GripLook look = look_of(flags);
    const SNODE* s = as_seg(e);
    square(s->sp, look.grip, dc);
    if (!(flags & GRIPS_NO_END)) square(s->ep, look.grip, dc);
    DPT m;
    if (arc_mid_pt(e->type, s->sp, s->ep, s->cp, &m, nullptr)) square(m, look.grip, dc);
}

// The four quadrant points of a circle.
void quadrants_of(const CNODE* c, DPT* q) {
    // Centre (5,5) and radius 2 give (7,5), (3,5), (5,7) and (5,3).
    q[0] = DPT{c->cp.x + c->rad, c->cp.y};
    q[1] = DPT{c->cp.x - c->rad, c->cp.y};
    q[2] = DPT{c->cp.x, c->cp.y + c->rad};
    q[3] = DPT{c->cp.x, c->cp.y - c->rad};
}

void circle_grip_squares(const ENODE* e, const PNODE*, uint32_t flags, Dc* dc) {
    const GripLook look = look_of(flags);
    const CNODE* c = as_circle(e);
    square(c->cp, look.grip, dc);
    DPT q[4];
    quadrants_of(c, q);
    for (const DPT& p : q) square(p, look.grip, dc);
}

void point_grip_squares(const ENODE* e, const PNODE*, uint32_t flags, Dc* dc) {
    square(as_seg(e)->sp, look_of(flags).grip, dc);
}

void bezier3_grip_squares(const ENODE* e, const PNODE*, uint32_t flags, Dc* dc) {
    const GripLook look = look_of(flags);
    const SNODE* s = as_seg(e);
    square(s->sp, look.grip, dc);
    if (!(flags & GRIPS_NO_END)) square(s->ep, look.grip, dc);
    square(s->cp, look.ctrl, dc);
    handle_line(s->sp, s->cp, look.handle, dc);
}

void bezier4_grip_squares(const ENODE* e, const PNODE* pl, uint32_t flags, Dc* dc) {
    const GripLook look = look_of(flags);
    const SNODE* s = as_seg(e);
    // A curve outside a polyline has no neighbours, so both nodes count as kind 0 and the plain
    // control colour is used.
    const int start_node = pl ? node_kind(seg_prev(pl, e)) : 0;
    const int end_node = pl ? node_kind(e) : 0;
    square(s->sp, look.grip, dc);
    if (!(flags & GRIPS_NO_END)) square(s->ep, look.grip, dc);
    square(s->cp, (start_node == 1 || start_node == 2) ? look.ctrl_node : look.ctrl, dc);
    square(s->cp2, (end_node == 1 || end_node == 2) ? look.ctrl_node : look.ctrl, dc);
    handle_line(s->sp, s->cp, look.handle, dc);
    handle_line(s->cp2, s->ep, look.handle, dc);
}

void pline_grip_squares(const ENODE* e, const PNODE*, uint32_t flags, Dc* dc) {
    const PNODE* p = as_pline(e);
    const bool open = !(e->flags & EF_CLOSED);
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        // An open polyline of three segments shows three starts and the final end, four squares. A
        // closed one shows three, because its last end is the first start.
        const bool last_open = open && i == p->segs.no - 1;
        draw_grip_squares(s, p, (flags & ~GRIPS_LINE_MID) | (last_open ? 0u : GRIPS_NO_END), dc);
    }
}

void insert_grip_squares(const ENODE* e, const PNODE*, uint32_t flags, Dc* dc) {
    const INSERT* in = as_insert(e);
    square(DPT{in->x, in->y}, look_of(flags).grip, dc);
}

// The grip g of kind when p lies within tol of it.
int grip_at(DPT g, int kind, DPT p, double tol, DPT* grip_pt, double* dist) {
    const double d = pt_dist(p, g);
    // The limit is exclusive, and on a miss grip_pt and dist are left as they were.
    if (!(d < tol)) return 0;
    *grip_pt = g;
    *dist = d;
    return kind;
}

int line_grip_test(const ENODE* e, DPT p, double tol, int is_seg, DPT* grip_pt, double* dist) {
    const SNODE* s = as_seg(e);
    // The ends take precedence over the middle. With tol 3 a line of length 4 has its mid point 2
    // from both ends, so a click there takes the start grip.
    int k = end_grip_test(s->sp, s->ep, p, tol, grip_pt, dist);
    if (k != 0 || is_seg) return k;
    DPT m;
    mid_pt(s->sp, s->ep, &m, nullptr);
    return grip_at(m, GRIP_MOVE, p, tol, grip_pt, dist);
}

int arc_grip_test(const ENODE* e, DPT p, double tol, int, DPT* grip_pt, double* dist) {
    const SNODE* s = as_seg(e);
    int k = end_grip_test(s->sp, s->ep, p, tol, grip_pt, dist);
    if (k != 0) return k;
    DPT m;
    if (!arc_mid_pt(e->type, s->sp, s->ep, s->cp, &m, nullptr)) return 0;
    return grip_at(m, GRIP_ARC_MID, p, tol, grip_pt, dist);
}

int circle_grip_test(const ENODE* e, DPT p, double tol, int, DPT* grip_pt, double* dist) {
    const CNODE* c = as_circle(e);
    // The centre is tried first, so on a circle smaller than tol a click at its centre moves it
    // instead of changing the radius.
    int k = grip_at(c->cp, GRIP_MOVE, p, tol, grip_pt, dist);
    if (k != 0) return k;
    DPT q[4];
    quadrants_of(c, q);
    for (const DPT& g : q)
        if ((k = grip_at(g, GRIP_QUADRANT, p, tol, grip_pt, dist)) != 0) return k;
    return 0;
}

int point_grip_test(const ENODE* e, DPT p, double tol, int, DPT* grip_pt, double* dist) {
    return grip_at(as_seg(e)->sp, GRIP_MOVE, p, tol, grip_pt, dist);
}

int insert_grip_test(const ENODE* e, DPT p, double tol, int, DPT* grip_pt, double* dist) {
    return grip_at(DPT{as_insert(e)->x, as_insert(e)->y}, GRIP_MOVE, p, tol, grip_pt, dist);
}

int curve_grip_test(const ENODE* e, DPT p, double tol, int, DPT* grip_pt, double* dist) {
    const SNODE* s = as_seg(e);
    int k = end_grip_test(s->sp, s->ep, p, tol, grip_pt, dist);
    if (k != 0) return k;
    if ((k = grip_at(s->cp, GRIP_CTRL1, p, tol, grip_pt, dist)) != 0) return k;
    // Only ET_BEZIER4 has a second control to offer.
    if (e->type == ET_BEZIER4) return grip_at(s->cp2, GRIP_CTRL2, p, tol, grip_pt, dist);
    return 0;
}

}  // namespace

// --- drag images of grips -------------------------------------------------------------

// The segment-like record of g with its grip dragged to p: the move grip
// moves it whole when movable, the others move their points.  False when
// the drag leaves nothing to draw.
bool dragged_seg(const GRIP_REC* g, DPT p, bool movable, SNODE* img) {
    *img = *as_seg(g->ent);
    // Works on the copy in img, so the entity itself stays unchanged until grips_apply.
    if ((g->kind & GRIP_KIND_MASK) == GRIP_MOVE) {
        if (!movable) return false;
        const DPT d{p.x - ref_pt.x, p.y - ref_pt.y};
        img->sp = add(img->sp, d);
        img->ep = add(img->ep, d);
        return true;
    }
    // The same function makes the final change, so the preview shows the shape that the drop will
    // give.
    return move_grip_points(img, g->kind, g->arc_mid, p, ref_pt);
}

void line_grip_drag(const GRIP_REC* g, DPT p, DRAW_FLAGS, Dc* dc) {
    SNODE img;
    if (dragged_seg(g, p, true, &img)) draw_line(img.sp, img.ep, dc);
}

void arc_grip_drag(const GRIP_REC* g, DPT p, DRAW_FLAGS, Dc* dc) {
    SNODE img;
    // The direction is read from the copy, since the refit may have reversed it.
    if (dragged_seg(g, p, false, &img)) draw_arc(img.sp, img.ep, img.cp, img.type == ET_ARC_CW ? 1 : 0, dc);
}

// Curves also show the handle line of the control the drag moves.
void bezier3_grip_drag(const GRIP_REC* g, DPT p, DRAW_FLAGS solid, Dc* dc) {
    SNODE img;
    if (!dragged_seg(g, p, false, &img)) return;
    DPT pts[128];
    draw_points(bezier3_points(img.sp, img.ep, img.cp, pts), pts, dc);
    const int k = g->kind & GRIP_KIND_MASK;
    // cp is joined to the start here, so dragging the end shows no handle line.
    if (k == GRIP_START || k == GRIP_CTRL1) {
        set_draw_mode(solid | DF_DOT_OVERRIDE, dc);
        draw_line(img.sp, img.cp, dc);
    }
}

void bezier4_grip_drag(const GRIP_REC* g, DPT p, DRAW_FLAGS solid, Dc* dc) {
    SNODE img;
    if (!dragged_seg(g, p, false, &img)) return;
    DPT pts[128];
    draw_points(bezier4_points(img.sp, img.ep, img.cp, img.cp2, pts), pts, dc);
    set_draw_mode(solid | DF_DOT_OVERRIDE, dc);
    // Relies on the numbering of the grip kinds: odd ones concern the start's handle, even ones
    // the end's. A new kind has to keep to this.
    if ((g->kind & GRIP_KIND_MASK) % 2 == 1)
        draw_line(img.sp, img.cp, dc);
    else
        draw_line(img.cp2, img.ep, dc);
}

void circle_grip_drag(const GRIP_REC* g, DPT p, DRAW_FLAGS, Dc* dc) {
    CNODE img = *as_circle(g->ent);
    if ((g->kind & GRIP_KIND_MASK) == GRIP_MOVE)
        img.cp = add(img.cp, DPT{p.x - ref_pt.x, p.y - ref_pt.y});
    else
        img.rad = pt_dist(p, img.cp);
    draw_circle(img.cp, img.rad, dc);
}

void insert_grip_drag(const GRIP_REC* g, DPT p, DRAW_FLAGS, Dc* dc) {
    // The preview is the instance's stored box shifted by the drag, not its contents;
    // refresh_boxes brings that box up to date after a drop.
    const float* b = as_insert(g->ent)->box;
    const DPT d{p.x - ref_pt.x, p.y - ref_pt.y};
    draw_rect_world(b[0] + d.x, b[1] + d.y, b[2] + d.x, b[3] + d.y, dc);
}

void fill_grip_rows(EntityViewOps* rows) {
    auto set = [&](int type, auto squares, auto test) {
        rows[type].grip_squares = squares;
        // A null test keeps the do-nothing default in the row, so callers can still call it.
        if (test) rows[type].grip_test = test;
    };
    using T = int (*)(const ENODE*, DPT, double, int, DPT*, double*);
    set(ET_LINE, line_grip_squares, T{line_grip_test});
    set(ET_ARC_CW, arc_grip_squares, T{arc_grip_test});
    set(ET_ARC_CCW, arc_grip_squares, T{arc_grip_test});
    set(ET_CIRCLE, circle_grip_squares, T{circle_grip_test});
    set(ET_POINT, point_grip_squares, T{point_grip_test});
    set(ET_BEZIER3, bezier3_grip_squares, T{curve_grip_test});
    set(ET_BEZIER4, bezier4_grip_squares, T{curve_grip_test});
    set(ET_PLINE, pline_grip_squares, T{nullptr});
    set(ET_INSERT, insert_grip_squares, T{insert_grip_test});
    // Points and polylines get no drag image, since find_grip skips points and lists a polyline's
    // segments in its place.
    rows[ET_LINE].grip_drag = line_grip_drag;
    rows[ET_ARC_CW].grip_drag = arc_grip_drag;
    rows[ET_ARC_CCW].grip_drag = arc_grip_drag;
    rows[ET_CIRCLE].grip_drag = circle_grip_drag;
    rows[ET_BEZIER3].grip_drag = bezier3_grip_drag;
    rows[ET_BEZIER4].grip_drag = bezier4_grip_drag;
    rows[ET_INSERT].grip_drag = insert_grip_drag;
}
