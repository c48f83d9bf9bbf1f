/*
 * Offsets shapes for the offset commands, driven by events. cmd_edit_offset is a small state
 * machine: cmd_step says whether a distance, a shape, a point or an answer is awaited, and g
 * carries the picked shape, its hit and the point from one event to the next. Once the point is
 * in, offset_picked_entity turns it into a side and a distance and adds the new shapes to
 * draw_list. cmd_effect_inout_line gathers a selection instead; inout_run then asks for settings,
 * builds a contour tree, hands it to offset_to_result, and records and splices in what comes back.
 */
#include "effects/offset_cmd.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/editsel.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/offset.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "effects/offset_settings.h"
#include "core/offsets.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/typed.h"

namespace {

// The welded outlines of the inner and outer lines could not be made.
constexpr int STR_OUTLINES_UNSOUND = 4087;

// STR_VALUE_DEFAULT is used as a format: show_value_prompt fills the formatted distance into it,
// so its text needs exactly one string placeholder.
constexpr int STR_THROUGH_POINT = 2571;
constexpr int STR_VALUE_OR_THROUGH = 2572;
constexpr int STR_VALUE_DEFAULT = 2573;
constexpr int STR_DIRECTION = 2574;
constexpr int STR_ACTUAL_SIZE = 2575;
constexpr int STR_POSITIVE = 2576;
constexpr int STR_ENTER_VALUE = 2577;
constexpr int STR_DELETE_OLD = 2578;
// Lines, arcs, circle, curves, polyline and instance.
constexpr int kOffsetTypes = 879;
// Circles, polylines and instances.
constexpr int kClosedTypes = 0x308;
constexpr int kValueKind = 16;
constexpr int kEventValueTyped = 39180;
constexpr uint32_t kInsertDistorted = 0x100;

// The order of the numbers matters: end_offset takes every step from STEP_POINT upward as one that
// may hold a picked shape.
enum Step { STEP_VALUE = 0, STEP_PICK = 1, STEP_POINT = 2, STEP_ACTUAL = 3, STEP_DELETE = 4 };

// The command's state between steps.
struct OffsetState {
    ENODE* shape = nullptr;  // the picked shape
    // For a shape from the idle selection only ent is set at first; take_point fills in prim once
    // the point is known.
    HIT_REC hit;             // its pick hit
    bool clicked = false;    // picked by a click (else taken from the idle selection)
    DPT point{};             // the point of step 2, kept for the actual-size question
};
// There is one state for the whole command, so two offsets cannot be under way at once. CMD_START,
// end_offset and the registered reset put it back to its defaults.
OffsetState g;

void reset_state() { g = OffsetState{}; }
const bool registered_ = register_reset(&reset_state);

// Besides prompting, this sets the mode that a bare Enter or the middle button will use: a stored
// distance of at least 1e-8 gives mode 0, anything less gives mode 1. As CMD_START calls it, a
// through mode chosen with "T" does not outlast the command while a distance is stored.
void show_value_prompt() {
    if (offset_dist >= 1e-8) {
        offset_mode = 0;
        char num[64];
        format_real(num, sizeof num, 6, offset_dist);
        char text[260];
        std::snprintf(text, sizeof text, load_str(STR_VALUE_DEFAULT), num);
        prompt(text);
        // Publishes the distance as the current value; a changed one is read back from
        // cur_value_double on kEventValueTyped.
        cur_value_kind = kValueKind;
        cur_value_double = offset_dist;
        std::snprintf(cur_value_name, sizeof cur_value_name, "O=");
        option_text = load_option_str(STR_ENTER_VALUE);
    } else {
        offset_mode = 1;
        prompt(STR_VALUE_OR_THROUGH);
    }
}

// --- the hit segment -----------------------------------------------------------

struct SideDist {
    int side = 0;
    double dist = 0;
    // The nearest point on the endless line or the full circle, so it may lie beyond the segment's
    // ends.
    DPT foot{};
};

// Side (1 left, 2 right of the segment's direction) and distance of p from
// the hit primitive.
bool side_of(const HIT_PRIM& h, DPT p, SideDist* out) {
    switch (h.type) {
    case ET_LINE:
    case ET_BEZIER3:
    case ET_BEZIER4: {
        // A curve is measured by its chord. The sign of the cross product gives the side: for
        // (0,0)-(10,0) and p = (3,4) it is 3*0 - 4*10 = -40, so p is on the left at distance 40/10
        // = 4, with t = 0.3 and the foot at (3,0). A point exactly on the line counts as left with
        // distance 0.
        const double dx = h.ep.x - h.sp.x, dy = h.ep.y - h.sp.y;
        const double len = std::hypot(dx, dy);
        // A segment this short has no usable direction, and the divisions by len below would fail.
        if (len < 1e-12) return false;
        const double cross = (p.x - h.sp.x) * dy - (p.y - h.sp.y) * dx;
        out->side = cross > 0 ? OFT_RIGHT : OFT_LEFT;
        out->dist = std::fabs(cross) / len;
        const double t = ((p.x - h.sp.x) * dx + (p.y - h.sp.y) * dy) / (len * len);
        out->foot = DPT{h.sp.x + t * dx, h.sp.y + t * dy};
        return true;
    }
    case ET_ARC_CW:
    case ET_ARC_CCW:
    case ET_CIRCLE: {
        const double r = h.type == ET_CIRCLE ? h.rad : pt_dist(h.sp, h.cp);
        const double dc = pt_dist(p, h.cp);
        // Going clockwise keeps the centre on the right, counterclockwise on the left. A circle is
        // treated as counterclockwise, so its inside is left; offset_shape relies on this when it
        // shrinks or grows the radius.
        const bool inside = dc < r;
        if (h.type == ET_CIRCLE)
            out->side = inside ? OFT_LEFT : OFT_RIGHT;
        else if (h.type == ET_ARC_CW)
            out->side = inside ? OFT_RIGHT : OFT_LEFT;
        else
            out->side = inside ? OFT_LEFT : OFT_RIGHT;
        out->dist = std::fabs(dc - r);
        // At the centre itself there is no direction towards the circle, so the foot is put at
        // angle 0 instead of dividing by zero.
        if (dc > 1e-12)
            out->foot = DPT{h.cp.x + (p.x - h.cp.x) * r / dc, h.cp.y + (p.y - h.cp.y) * r / dc};
        else
            out->foot = DPT{h.cp.x + r, h.cp.y};
        return true;
    }
    default: return false;
    }
}

// The hit primitive of a shape nearest to p, for a shape taken from the
// idle selection without a click: lines, arcs, circles and the lines and
// arcs of polylines (a curve by its chord).  False for other shapes.
bool nearest_prim(const ENODE* e, DPT p, HIT_PRIM* out) {
    // The start is passed in because within a polyline it is the end of the segment before.
    auto seg_prim = [](const ENODE* s, DPT sp, HIT_PRIM* h) {
        const SNODE* g2 = as_seg(s);
        h->type = s->type;
        h->sp = sp;
        h->ep = g2->ep;
        h->cp = g2->cp;
        h->cp2 = g2->cp2;
    };
    // Straight segments and chords are measured within their ends: to the foot if it falls on the
    // segment, else to the nearer end. side_of alone would measure to the endless line, where a
    // distant segment in line with q would seem to be at distance 0.
    auto dist_to = [](const HIT_PRIM& h, DPT q) {
        SideDist sd;
        if (h.type == ET_LINE || h.type == ET_BEZIER3 || h.type == ET_BEZIER4) {
            DPT f;
            if (foot_on_seg(q, h.sp, h.ep, &f) != 0) return pt_dist(q, f);
            return std::min(pt_dist(q, h.sp), pt_dist(q, h.ep));
        }
        if (!side_of(h, q, &sd)) return 1e300;
        return sd.dist;
    };
    if (is_segment_type(e->type)) {
        seg_prim(e, as_seg(e)->sp, out);
        return true;
    }
    switch (e->type) {
    case ET_CIRCLE:
        out->type = ET_CIRCLE;
        out->cp = as_circle(e)->cp;
        out->rad = as_circle(e)->rad;
        return true;
    case ET_PLINE: {
        const PNODE* pl = as_pline(e);
        // The strict comparison below keeps the earlier of two equally near segments, as when p is
        // nearest to their shared corner. An empty polyline leaves best at 1e300 and gives false.
        double best = 1e300;
        DPT at = pl->sp;
        const ENODE* s = pl->segs.first;
        for (int i = 0; s && i < pl->segs.no; ++i, s = s->next) {
            HIT_PRIM h;
            seg_prim(s, at, &h);
            const double dd = dist_to(h, p);
            if (dd < best) {
                best = dd;
                *out = h;
            }
            at = as_seg(s)->ep;
        }
        return best < 1e300;
    }
    default: return false;
    }
}

// --- the offsets ---------------------------------------------------------------------

// Offsets one shape (not an instance) into made.
void offset_shape(const ENODE* e, int side, double d, EHEAD* made, Dc* dc) {
    // Lines and arcs by their offset ends (unless they shrink to nothing),
    // curves by their offset curve.
    auto curve = [&] { offset_curve_entity(made, e, side, d, dc); };
    // A result whose ends are no more than 0.0001 apart is dropped. Both curve callbacks ignore
    // the traced points and offset the entity e itself.
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            DPT a, b;
            if (offset_line_ends(sp, ep, side, d, &a, &b) && pt_dist(a, b) > 0.0001)
                if (ENODE* n = new_line(made, a, b)) copy_attribs(n, e);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            DPT a, b;
            if (offset_arc_ends(type, sp, ep, cp, side, d, &a, &b) > 0 && pt_dist(a, b) > 0.0001)
                if (ENODE* n = new_arc(made, type, a, b, cp)) copy_attribs(n, e);
        },
        [&](DPT, DPT, DPT) { curve(); }, [&](DPT, DPT, DPT, DPT) { curve(); });
    if (!trace_entity(e, sink)) {
        switch (e->type) {
        case ET_CIRCLE: {
            const CNODE* c = as_circle(e);
            // Left is the inside, as in side_of: radius 5 offset by 2 becomes 3 on the left and 7
            // on the right. Offset by 6 to the left it would be -1, so nothing is made.
            const double r = side == OFT_LEFT ? c->rad - d : c->rad + d;
            if (r > 1e-6)
                if (CNODE* n = new_circle(made, c->cp, r)) copy_attribs(n, e);
            break;
        }
        case ET_PLINE: offset_entity(made, as_pline(e), side, d, dc); break;
        default: break;
        }
    }
    // Whichever branch filled made, its shapes are measured here. The walk stops at last rather
    // than relying on a null next, like the other walks over new shapes here.
    for (ENODE* n = made->first; n; n = n == made->last ? nullptr : n->next) measure_entity(n);
}

// The instance's offset: a copy of it holding a new definition, the offset
// of the old one, placed where the source is.
int offset_instance(INSERT* src, int side, double d, Dc* dc) {
    // The copy lives in a list of its own until the offset has succeeded, so a failure can free it
    // and leave draw_list untouched.
    EHEAD one;
    ehead_init(&one);
    ENODE* c = copy_enode(&one, src);
    if (!c) return 0;
    INSERT* copy = as_insert(c);
    // Without a placement the copy is offset in the definition's own units, which are the units
    // offset_picked_entity has converted d to.
    copy->x = copy->y = 0;
    copy->xscale = copy->yscale = 1;
    copy->slant = copy->angle = 0;
    copy->flags &= ~(EF_SEL_MASK | kInsertDistorted);
    push_attrs_b_layer();
    BLOCK* nb = offset_insert_entity(copy, side, d, dc);
    pop_attrs();
    if (!nb) {
        ehead_free(&one);
        return 0;
    }
    // The source's placement comes back only after the offset, and before measuring, so that the
    // measured copy is the one that will be drawn.
    copy->x = src->x;
    copy->y = src->y;
    copy->xscale = src->xscale;
    copy->yscale = src->yscale;
    copy->slant = src->slant;
    copy->angle = src->angle;
    copy->flags = (copy->flags & ~kInsertDistorted) | (src->flags & kInsertDistorted);
    measure_entity(copy);
    // The node must leave its temporary list before it is linked into draw_list.
    ehead_unlink(&one, copy);
    stamp_record_draw(copy, DRAW_MODE_NORMAL, dc);
    ehead_append(&draw_list, copy);
    return 1;
}

}  // namespace

// The side is judged against the hit segment alone, not the whole shape, so hit.prim must be the
// segment the user meant. In mode 1 the distance found there replaces d before any conversion to
// an instance's units.
int offset_picked_entity(int mode, const HIT_REC& hit, DPT p, double d, Dc* dc) {
    ENODE* e = hit.ent;
    if (!e) return 0;
    SideDist sd;
    if (!side_of(hit.prim, p, &sd)) return 0;
    int side = sd.side;
    if (mode == 1) d = sd.dist;
    if (e->type == ET_INSERT) {
        // The distance and side in the definition's own units.
        XFORM place, inv;
        const int mirrored = insert_xform(as_insert(e), &place);
        if (!invert_xform(&place, &inv)) return 0;
        // The normal points from the segment towards p, that is, to the side being offset.
        double nx = p.x - sd.foot.x, ny = p.y - sd.foot.y;
        const double nl = std::hypot(nx, ny);
        if (nl < 1e-12) {
            // The point on the segment: the side's normal of its direction.
            DPT dir{hit.prim.ep.x - hit.prim.sp.x, hit.prim.ep.y - hit.prim.sp.y};
            const double l = std::hypot(dir.x, dir.y);
            if (l < 1e-12) return 0;
            nx = side == OFT_LEFT ? -dir.y / l : dir.y / l;
            ny = side == OFT_LEFT ? dir.x / l : -dir.x / l;
        } else {
            nx /= nl;
            ny /= nl;
        }
        // Takes the foot and a point d away along the normal back into the definition and measures
        // the gap there. With both scales 2, d = 10 becomes 5; with x scale 2 and y scale 1 it
        // becomes 5 for a vertical line but stays 10 for a horizontal one, so no single factor
        // would do.
        DPT a, b;
        xform_apply_pt(sd.foot, &inv, &a);
        xform_apply_pt(DPT{sd.foot.x + nx * d, sd.foot.y + ny * d}, &inv, &b);
        d = pt_dist(a, b);
        // A mirrored placement exchanges left and right; 3 - side turns 1 into 2 and 2 into 1.
        if (mirrored) side = 3 - side;
    }
    // Tested after the conversion, so for an instance the limit holds in the definition's units. A
    // through point lying on the segment also ends here, with distance 0.
    if (std::fabs(d) < 1e-8) return 0;
    if (e->type == ET_INSERT) return offset_instance(as_insert(e), side, d, dc);
    EHEAD made;
    ehead_init(&made);
    offset_shape(e, side, d, &made, dc);
    if (made.no == 0) return 0;
    // Done while made holds just the new shapes; after the splice they could no longer be told
    // from the rest of draw_list.
    stamp_ehead_record(&made);
    for (ENODE* n = made.first; n; n = n == made.last ? nullptr : n->next) {
        n->flags &= ~EF_SEL_MASK;
        if (dc) sel_draw_entity(n, DRAW_MODE_NORMAL, dc);
    }
    ehead_splice(&draw_list, &made);
    return 1;
}

// When this returns 0 or -1 the caller has nothing to add to the drawing. The shapes are drawn
// here but not recorded for undo; inout_run does that by stamping its result.
int offset_to_result(EHEAD* result, CHEAD* tree, int out_on, double out_d, int in_on, double in_d, int weld,
                     int group, Dc* dc) {
    if (!result || !tree) return 0;
    // Popped straight after the contour call, ahead of the returns below, so that each push has
    // its pop.
    if (group) push_attrs_b_layer();
    EHEAD list;
    ehead_init(&list);
    const int made = offset_contour_set_both(&list, tree, out_on, out_d, in_on, in_d, weld, dc);
    if (group) pop_attrs();
    if (made < 0) {
        // An outline that could not be welded where it meets another is
        // not half handed out: nothing is made.
        ehead_free(&list);
        return -1;
    }
    if (list.no == 0) return 0;
    for (ENODE* n = list.first; n; n = n == list.last ? nullptr : n->next) n->flags &= ~EF_SEL_MASK;
    if (!group) {
        for (ENODE* n = list.first; n; n = n == list.last ? nullptr : n->next)
            if (dc) sel_draw_entity(n, DRAW_MODE_NORMAL, dc);
        ehead_splice(result, &list);
        return 1;
    }
    BLOCK* b = new_block_from_list(&list);
    if (!b) {
        ehead_free(&list);
        return 0;
    }
    // At the origin with scale 1 and no angle, the members keep their drawing coordinates. The
    // block has to be attached before the instance is measured and drawn.
    INSERT* ins = new_insert(result, 0, 0, 1, 1, 0, 0);
    if (!ins) {
        release_block(b);
        return 0;
    }
    ins->block = b;
    measure_entity(ins);
    if (dc) sel_draw_entity(ins, DRAW_MODE_NORMAL, dc);
    return 1;
}

// --- 33212 ---------------------------------------------------------------------------

namespace {

// Also the way back after a finished offset: the command goes on picking with the same mode and
// distance until the user ends it.
void pick_prompt(Dc* dc) {
    cmd_step = STEP_PICK;
    pick_type_mask = kOffsetTypes;
    select_input(CMD_START, dc);
}

// The selection bits are cleared before drawing, and the pointer is dropped so that a repaint no
// longer highlights the shape. Without a shape it draws nothing.
void release_shape(Dc* dc) {
    if (g.shape) {
        g.shape->flags &= ~EF_SEL_MASK;
        if (dc) sel_draw_entity(g.shape, DRAW_MODE_NORMAL, dc);
    }
    g.shape = nullptr;
}

void ask_point(Dc* dc) {
    cmd_step = STEP_POINT;
    prompt(offset_mode == 1 ? STR_THROUGH_POINT : STR_DIRECTION);
    input_point(CMD_START, dc);
}

// Expects the caller to have set g.hit and g.clicked already, since take_point works from them.
void take_shape(ENODE* e, Dc* dc) {
    g.shape = e;
    select_enode(e, highlight_mode(), dc);
    ask_point(dc);
}

// Picking starts: a single shape left of the idle selection is the pick.
void start_picking(Dc* dc) {
    ENODE* only = nullptr;
    if (sel_count(&pick_list) == 1) only = sel_next(&pick_list, nullptr);
    sel_clear(&pick_list);
    HIT_PRIM probe;
    // Serves as a type test only: the point is not known yet, so probe is thrown away and
    // take_point calls nearest_prim again with the real one. An instance has to be clicked, as its
    // hit segment cannot be found this way.
    if (only && only->type != ET_INSERT && nearest_prim(only, DPT{}, &probe)) {
        g.hit = HIT_REC{};
        g.hit.ent = only;
        g.clicked = false;
        clear_state_bits(only);
        take_shape(only, dc);
        return;
    }
    pick_prompt(dc);
}

// Asked for instances only; after other shapes take_point goes straight back to picking.
void ask_delete(Dc* dc) {
    cmd_step = STEP_DELETE;
    prompt(STR_DELETE_OLD);
}

// The instance offset as it is drawn: its shapes exploded with scales and
// slant into a temporary definition that the instance holds while offset.
void offset_actual_size(Dc* dc) {
    INSERT* ins = as_insert(g.shape);
    INSERT saved;
    ent_copy_raw(&saved, ins);
    // Position and angle are zeroed while exploding, so the copied shapes take up the scales and
    // slant but not the placement that ins goes on applying itself.
    ins->x = ins->y = 0;
    ins->angle = 0;
    EHEAD shapes;
    ehead_init(&shapes);
    copy_exploded_enode(ins, &shapes);
    ins->x = saved.x;
    ins->y = saved.y;
    ins->angle = saved.angle;
    BLOCK* old = resolve_block(saved.block);
    BLOCK* tmp = new_block(&block_list);
    if (!tmp) {
        ehead_free(&shapes);
        return;
    }
    // The assign comes first so that the flag, members and count set below are the ones that
    // stand.
    if (old) block_assign(tmp, old);
    tmp->flags |= BLOCK_FLAG_GROUP;
    tmp->members = shapes;
    tmp->refs = 1;
    ins->block = tmp;
    // The scales and slant are now in the shapes and must not be applied twice. The instance still
    // looks the same, so the hit segment in g still fits, and with scale 1 the distance holds in
    // drawing units.
    ins->xscale = ins->yscale = 1;
    ins->slant = 0;
    ins->flags &= ~kInsertDistorted;
    measure_entity(ins);
    HIT_REC hit = g.hit;
    hit.ent = ins;
    offset_picked_entity(offset_mode, hit, g.point, offset_dist, dc);
    // From here the source is put back as it was, with its own definition, scales, slant and
    // flags, because the user may still choose to keep it.
    release_block(tmp);
    ins->block = saved.block;
    ins->xscale = saved.xscale;
    ins->yscale = saved.yscale;
    ins->slant = saved.slant;
    ins->flags = saved.flags;
    measure_entity(ins);
}

void take_point(Dc* dc) {
    g.point = input_pt;
    // Without a click there is no hit segment, so the one nearest to the point decides the side
    // and, in through mode, the distance.
    if (!g.clicked) nearest_prim(g.shape, g.point, &g.hit.prim);
    // Nothing is offset yet for a distorted instance; g keeps the point and hit until
    // answer_actual uses them.
    if (g.shape->type == ET_INSERT && (g.shape->flags & kInsertDistorted)) {
        cmd_step = STEP_ACTUAL;
        prompt(STR_ACTUAL_SIZE);
        return;
    }
    g.hit.ent = g.shape;
    offset_picked_entity(offset_mode, g.hit, g.point, offset_dist, dc);
    if (g.shape->type == ET_INSERT) {
        ask_delete(dc);
        return;
    }
    release_shape(dc);
    pick_prompt(dc);
}

// An empty line means yes, and "no" gives 'N'. A byte of 128 or more gives 0, which neither
// question accepts; the unsigned cast makes the range test hold where char is signed.
int answer_of(const char* text) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == 0) return 'Y';
    return c < 128 ? std::toupper(c) : 0;
}

// 'Y' offsets the instance as drawn; 'N' offsets its definition and keeps the distorted placement.
// Any other answer asks again with cmd_step unchanged.
void answer_actual(int a, Dc* dc) {
    if (a == 'Y') {
        offset_actual_size(dc);
    } else if (a == 'N') {
        g.hit.ent = g.shape;
        offset_picked_entity(offset_mode, g.hit, g.point, offset_dist, dc);
    } else {
        reprompt_beep();
        prompt(STR_ACTUAL_SIZE);
        return;
    }
    ask_delete(dc);
}

void answer_delete(int a, Dc* dc) {
    if (a == 'Y') {
        // g lets go of the shape first, so no later repaint draws it. It is erased while still
        // intact and purged from the selection before the deletion.
        ENODE* src = g.shape;
        g.shape = nullptr;
        if (dc) sel_draw_entity(src, bg_erase_mode(), dc);
        sel_purge_entity(src);
        undo_delete_enode(&draw_list, src);
        undo_step_set_flag();
    } else if (a == 'N') {
        ENODE* src = g.shape;
        g.shape = nullptr;
        src->flags &= ~EF_SEL_MASK;
        if (dc) sel_draw_entity(src, DRAW_MODE_NORMAL, dc);
        sel_set_one(src);
    } else {
        reprompt_beep();
        prompt(STR_DELETE_OLD);
        return;
    }
    pick_prompt(dc);
}

// Step 0's answer: "T" (its first non-blank character) turns through mode
// on, a number above 0 sets the distance, 0 or less is refused with 2576,
// one the drawing cannot hold with the beep (both ask again); text that is
// no number changes nothing.  Then picking starts.
void take_value(Dc* dc) {
    const char* t = typed_text;
    while (*t == ' ' || *t == '\t') ++t;
    // Blank input keeps the mode and distance that show_value_prompt set.
    if (*t != '\0') {
        double v = 0;
        const int typed = typed_value(typed_text, &v);
        if (typed == -2) {
            reprompt_beep();
            show_value_prompt();
            return;
        }
        if (std::toupper(static_cast<unsigned char>(*t)) == 'T') {
            offset_mode = 1;
        } else if (typed == 1) {
            if (v <= 0) {
                error_id(STR_POSITIVE);
                show_value_prompt();
                return;
            }
            offset_mode = 0;
            offset_dist = v;
        }
    }
    start_picking(dc);
}

// At STEP_VALUE the idle selection may still be waiting, so it is cleared; from STEP_POINT on a
// highlighted shape may have to be released. STEP_PICK holds neither.
void end_offset(Dc* dc) {
    if (cmd_step == STEP_VALUE) sel_clear(&pick_list);
    if (cmd_step >= STEP_POINT) release_shape(dc);
    g = OffsetState{};
    end_command(dc);
}

}  // namespace

int cmd_edit_offset(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        reset_cmd_state(0);
        set_cmd_name();
        g = OffsetState{};
        // Only a single picked shape of an offset type is kept.
        pick_type_mask = kOffsetTypes;
        // Both tests below are needed: a line together with a shape of another type gives kept = 1
        // but a count of 2. What survives is taken up by start_picking.
        int kept = 0;
        for (ENODE* e = sel_next(&pick_list, nullptr); e; e = sel_next(&pick_list, e))
            if (entity_type_bit(e->type) & kOffsetTypes) ++kept;
        if (kept != 1 || sel_count(&pick_list) != 1) sel_clear(&pick_list);
        cmd_step = STEP_VALUE;
        show_value_prompt();
        return 0;
    }
    case kEventValueTyped:
        // Ignored once picking has begun, so the distance cannot change under a shape already
        // taken.
        if (cmd_step == STEP_VALUE && cur_value_double > 0) {
            offset_dist = cur_value_double;
            show_value_prompt();
        }
        return 0;
    case CMD_ENTER:
        switch (cmd_step) {
        case STEP_VALUE: take_value(dc); return 0;
        case STEP_ACTUAL: answer_actual(answer_of(typed_text), dc); return 0;
        case STEP_DELETE: answer_delete(answer_of(typed_text), dc); return 0;
        case STEP_POINT:
            reprompt_beep();
            input_point(CMD_START, dc);
            return 0;
        default:
            reprompt_beep();
            select_input(CMD_SELECT, dc);
            return 0;
        }
    case WM_MBUTTONDOWN:
        // The middle button accepts the default: at STEP_VALUE it goes on without reading typed
        // text, and it answers both questions with yes. While a shape or point is awaited it ends
        // the command.
        switch (cmd_step) {
        case STEP_VALUE: start_picking(dc); return 0;
        case STEP_ACTUAL: answer_actual('Y', dc); return 0;
        case STEP_DELETE: answer_delete('Y', dc); return 0;
        default: end_offset(dc); return 0;
        }
    case WM_LBUTTONDOWN:
        if (cmd_step == STEP_PICK) {
            ENODE* e = pick_hit.ent;
            clear_pick_marks(&draw_list);
            // A click on nothing, or on a type outside the mask, just goes on waiting for a pick.
            if (!e || !(entity_type_bit(e->type) & kOffsetTypes)) {
                select_input(CMD_SELECT, dc);
                return 0;
            }
            g.hit = pick_hit;
            g.clicked = true;
            take_shape(e, dc);
        } else if (cmd_step == STEP_POINT) {
            take_point(dc);
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC: end_offset(dc); return 0;
    case CMD_SUSPEND:
        if (cmd_step == STEP_PICK)
            select_input(event, dc);
        else if (cmd_step == STEP_POINT)
            input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        if (g.shape && dc) sel_draw_entity(g.shape, highlight_mode(), dc);
        if (cmd_step == STEP_PICK)
            select_input(event, dc);
        else if (cmd_step == STEP_POINT)
            input_point(event, dc);
        return 0;
    default: return 0;
    }
}

// --- 33405 and 33406 ---------------------------------------------------------------

namespace {

// Runs at the start and again after each completed run, so the command repeats until it is
// cancelled, a dialog is left or nothing is selected.
void inout_start(Dc* dc) {
    reset_cmd_state(1);
    set_cmd_name();
    pick_type_mask = kClosedTypes;
    cmd_step = 0;
    select_input(CMD_START, dc);
}

void inout_run(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command(dc);
        return;
    }
    // One handler serves both commands; cur_cmd decides which dialog and settings apply.
    const bool letters = cur_cmd == ID_EFFECT_WHITEBORDER;
    if ((letters ? run_outline_dlg() : run_inout_dlg()) != 1) {
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        end_command(dc);
        return;
    }
    if (!letters && !inout_outer_on && !inout_inner_on) {
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        end_command(dc);
        return;
    }
    CHEAD tree;
    chead_init(&tree);
    EHEAD result;
    ehead_init(&result);
    int made = 0;
    if (build_island_tree(&draw_list, &tree, 1, 0) > 0) {
        if (letters) {
            if (outline_outer_only) drop_contour_islands(&tree, 1);
            // Outline letters go outward only and are welded whatever offset_weld_on says.
            made = offset_to_result(&result, &tree, 1, outline_dist, 0, 0, 1, offset_group_on, dc);
        } else {
            made = offset_to_result(&result, &tree, inout_outer_on, inout_outer_dist, inout_inner_on, inout_inner_dist,
                                    offset_weld_on, offset_group_on, dc);
        }
    }
    free_contour_tree(&tree);
    if (made < 0) warn_id(STR_OUTLINES_UNSOUND);
    // Nothing made changes nothing: no undo step, the shapes stay.
    if (made > 0 && result.no > 0) {
        stamp_ehead_record(&result);
        // The sources are found by their selection, so they must be deleted before unselect_draw
        // below.
        if (!letters && inout_delete_bounds) {
            if (dc) draw_selected(&draw_list, bg_erase_mode(), dc);
            undo_delete_selected(&draw_list);
            undo_step_set_flag();
        }
        ehead_splice(&draw_list, &result);
    }
    ehead_free(&result);
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    sel_set_clear();
    inout_start(dc);
}

}  // namespace

int cmd_effect_inout_line(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        inout_start(dc);
        // A usable preselection runs at once, without waiting for Enter.
        if (keep_preselection(false, kClosedTypes, dc)) inout_run(dc);
        return 0;
    case WM_LBUTTONDOWN: apply_picks_hl(&draw_list, dc); return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN: inout_run(dc); return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        select_input(event, dc);
        return 0;
    default: return 0;
    }
}
