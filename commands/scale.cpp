/*
 * Scales the selection by typed or dragged factors about a base point, by pulling a grip of its
 * box, or by fitting the box into a drawn rectangle; scale_mode picks the variant. cmd_scale
 * routes each event by cmd_step, while g, ref_pt and the rubber and drag globals carry the state
 * between events. Each variant ends in a transform with its two factors, which scale_selected or
 * scale_selected_uniform applies to the list. The box must be measured by after_selection before
 * grips are shown or ratios taken. After a scaling, scaled offers the same selection again.
 */
#include "commands/scale.h"

#include <algorithm>
#include <cmath>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/workarea.h"

// --- box grips ---------------------------------------------------------------------------

void box_grip_points(DPT mn, DPT mx, DPT out[BOX_GRIP_COUNT]) {
    // The numbers run clockwise from the lower-left corner, with 8 in the centre. box_grip_left,
    // box_grip_bottom, box_grip_fixed_point and constrain rely on this order, so a change here
    // must be made in all of them.
    const double cx = (mn.x + mx.x) / 2, cy = (mn.y + mx.y) / 2;
    out[0] = {mn.x, mn.y};
    out[1] = {mn.x, cy};
    out[2] = {mn.x, mx.y};
    out[3] = {cx, mx.y};
    out[4] = {mx.x, mx.y};
    out[5] = {mx.x, cy};
    out[6] = {mx.x, mn.y};
    out[7] = {cx, mn.y};
    out[8] = {cx, cy};
}

void draw_box_grips(DPT mn, DPT mx, uint32_t flags, Dc* dc) {
    if (!dc) return;
    // Passing exactly bg_erase_mode() as flags turns the same drawing into an erase: outline and
    // squares then both use that colour.
    const bool erase = flags == bg_erase_mode();
    // The outline in the line-editing colour (palette colour 2).
    const uint32_t outline = erase ? flags : ((color_palette[2] & 0xFFFFFF) | DRAWF_DRAW);
    const uint32_t squares = erase ? flags : ((hl_color & 0xFFFFFF) | DRAWF_DRAW);
    set_draw_mode(outline, dc);
    draw_rect_world(mn.x, mn.y, mx.x, mx.y, dc);
    DPT g[BOX_GRIP_COUNT];
    box_grip_points(mn, mx, g);
    for (const DPT& p : g) draw_half_marker_color(p, squares, 1, dc);
}

// The lowest number wins when several grips are in reach. With a 1 by 1 box and marker_size 2, a
// press in the centre is 0.71 from grip 0 and returns 0, not 8.
int hit_box_grip(DPT mn, DPT mx, DPT p) {
    DPT g[BOX_GRIP_COUNT];
    box_grip_points(mn, mx, g);
    for (int i = 0; i < BOX_GRIP_COUNT; ++i)
        if (std::hypot(p.x - g[i].x, p.y - g[i].y) < marker_size) return i;
    return -1;
}

// The centre grip 8 counts as neither left nor bottom. Its drag is therefore handled as one from a
// lower-left fixed corner, which is what constrain supplies.
bool box_grip_left(int grip) { return grip >= 0 && grip <= 2; }
bool box_grip_bottom(int grip) { return grip == 0 || grip == 6 || grip == 7; }

// An edge grip also gets a corner, not the middle of the opposite edge. The corner has to lie on
// the side that box_grip_left and box_grip_bottom imply, or grip_scaling would get the wrong
// signs.
DPT box_grip_fixed_point(int grip, DPT mn, DPT mx) {
    switch (grip) {
    case 0:
        return mx;
    case 1:
    case 2:
        return {mx.x, mn.y};
    case 3:
    case 4:
    case 5:
        return mn;
    case 6:
    case 7:
        return {mn.x, mx.y};
    default:
        return {(mn.x + mx.x) / 2, (mn.y + mx.y) / 2};
    }
}

namespace {

// Rounds to whole multiples, with one half as the smallest size: 1.4 gives 1, 0.6 and 0.2 give
// 0.5, and -0.3 gives -0.5. The result is never 0, so a snapped box cannot collapse.
double snap_ratio(double k) {
    if (std::fabs(k) > 0.75) return std::round(k);
    return k < 0 ? -0.5 : 0.5;
}

// x then the scaling (sx, sy) about the origin.
void append_scale(XFORM* m, double sx, double sy) {
    const XFORM s{sx, 0, 0, sy, 0, 0};
    xform_concat(m, &s);
}

// Moves p to the origin, scales, and moves back, so p itself stays put. With p.x = 10 and sx = 2,
// x = 12 becomes 2, then 4, then 14.
XFORM scaling_about(DPT p, double sx, double sy) {
    XFORM m;
    xform_identity(&m);
    xform_translate(-p.x, -p.y, &m);
    append_scale(&m, sx, sy);
    xform_translate(p.x, p.y, &m);
    return m;
}

}  // namespace

DPT snap_grip_multiple(DPT p, DPT fixed, double w, double h) {
    // The multiple is counted from the fixed point: with fixed.x = 0 and w = 10, p.x = 27 has
    // ratio 2.7 and lands on 30. A box without extent on an axis leaves that coordinate as it is.
    if (w > 0) p.x = fixed.x + snap_ratio((p.x - fixed.x) / w) * w;
    if (h > 0) p.y = fixed.y + snap_ratio((p.y - fixed.y) / h) * h;
    return p;
}

// The factors carry a sign: negative means the grip was pulled past the fixed point. For box (0,
// 0) to (10, 10) and grip 0, the fixed point is (10, 10). Pulling to (-10, 15) gives sx = 2 and sy
// = -0.5. The box is first scaled onto (-10, 5) to (10, 10) and then mirrored about y = 10, ending
// at (-10, 10) to (10, 15).
GripScaling grip_scaling(int grip, DPT fixed, DPT p, DPT mn, DPT mx) {
    GripScaling r;
    const double w = mx.x - mn.x, h = mx.y - mn.y;
    // A box without width or height would divide by zero, so the result keeps its initial values.
    if (w <= 0 || h <= 0) return r;
    r.sx = (p.x - fixed.x) / w;
    r.sy = (p.y - fixed.y) / h;
    // For left and bottom grips the outward direction is negative, so the sign is turned to make
    // an ordinary pull positive.
    if (box_grip_left(grip)) r.sx = -r.sx;
    if (box_grip_bottom(grip)) r.sy = -r.sy;
    // The lower-left corner of the scaled box before any mirroring, which is why distances from
    // the fixed point are taken as absolute values.
    const DPT new_min{box_grip_left(grip) ? fixed.x - std::fabs(p.x - fixed.x) : fixed.x,
                      box_grip_bottom(grip) ? fixed.y - std::fabs(p.y - fixed.y) : fixed.y};
    xform_identity(&r.xform);
    xform_translate(-mn.x, -mn.y, &r.xform);
    append_scale(&r.xform, std::fabs(r.sx), std::fabs(r.sy));
    xform_translate(new_min.x, new_min.y, &r.xform);
    // Mirroring about a line through the fixed point keeps that point in place. Each mirror is
    // counted, and users of the count look at its lowest bit, because two mirrors together make a
    // half turn.
    if (r.sx < 0) {
        xform_translate(-fixed.x, 0, &r.xform);
        xform_mirror_y(&r.xform);
        xform_translate(fixed.x, 0, &r.xform);
        ++r.mirrors;
    }
    if (r.sy < 0) {
        xform_translate(0, -fixed.y, &r.xform);
        xform_mirror_x(&r.xform);
        xform_translate(0, fixed.y, &r.xform);
        ++r.mirrors;
    }
    return r;
}

// --- scaling the selection ----------------------------------------------------------------------

void scale_insert(INSERT* ins, const XFORM* x, int mirror, double sx, double sy) {
    if (!ins || !x) return;
    // The comparisons below expect an angle within one turn. Both 0 and a full turn are tested,
    // since rounding may leave the angle at either end.
    insert_norm_angle(ins);
    const double r = ins->angle;
    // Magnitudes are compared, so factors 2 and -2 are uniform: a mirror needs no definition of
    // its own.
    const bool uniform = std::fabs(std::fabs(sx) - std::fabs(sy)) < 1e-6;
    auto at = [r](double v) { return std::fabs(r - v) <= 1e-6; };
    const bool quarter = at(GEOM_PI / 2) || at(3 * GEOM_PI / 2);
    const bool square = quarter || at(0) || at(GEOM_PI) || at(GEOM_2PI);
    BLOCK* old = resolve_block(ins->block);
    // A blank character (an instance of the default definition) draws
    // nothing however it is stretched: it keeps its definition, and only
    // its place and scales follow, below.  A definition of its own would
    // hold the default one's point, drawn and engraved at the space.
    if (!uniform && !square && definition_shapes(old)) {
        // Turned off the axes and stretched: no placement of the shared
        // definition shows it, so the instance gets a definition of its own.
        XFORM m;
        const int mirrored = insert_xform(ins, &m);
        // The instance's placement comes first, then the scaling, then a shift back by the old
        // base point. ins->x and ins->y therefore stay unchanged in this branch; the movement is
        // held in the new definition.
        xform_concat(&m, x);
        xform_translate(-ins->x, -ins->y, &m);
        EHEAD shapes;
        ehead_init(&shapes);
        push_attrs_b_layer();
        xform_copy_ehead(definition_shapes(old), &m, mirrored + (mirror & 1), 1, &shapes);
        pop_attrs();
        BLOCK* nb = new_block(&block_list);
        if (!nb) {
            // Without a new block the instance keeps its old definition and placement, and the
            // copied shapes are freed.
            ehead_free(&shapes);
            return;
        }
        ehead_splice(&nb->members, &shapes);
        // The old definition is released only after its shapes have been copied and the new one is
        // referenced, as this instance may have been its last user.
        addref_block(nb);
        release_block(ins->block);
        ins->block = nb;
        // Scale, slant and rotation are already worked into the copied shapes; leaving them set
        // would apply them twice.
        ins->xscale = 1.0f;
        ins->yscale = 1.0f;
        ins->slant = 0.0f;
        ins->angle = 0.0f;
        // Arcs and circles of the glyph became curves.
        ins->flags &= ~static_cast<uint32_t>(EF_HAS_ARCS);
        insert_check_shape(ins);
        return;
    }
    DPT p;
    xform_apply(ins->x, ins->y, x, &p);
    ins->x = p.x;
    ins->y = p.y;
    // At a quarter turn the instance's own x axis runs along the drawing's y axis, so the factors
    // change places. With sx = 2 and sy = 3, xscale grows by 3 and yscale by 2.
    const double fx = !uniform && quarter ? std::fabs(sy) : std::fabs(sx);
    const double fy = !uniform && quarter ? std::fabs(sx) : std::fabs(sy);
    ins->xscale = static_cast<float>(ins->xscale * fx);
    ins->yscale = static_cast<float>(ins->yscale * fy);
    // Mirroring left to right equals turning the other way with xscale negated. The vertical
    // mirror below adds a half turn to that. When both apply, xscale and slant return to their
    // signs and an angle of 0.3 ends as 0.3 + pi.
    if (sx < 0) {
        ins->xscale = -ins->xscale;
        ins->angle = -ins->angle;
        ins->slant = -ins->slant;
    }
    if (sy < 0) {
        ins->xscale = -ins->xscale;
        ins->angle = static_cast<float>(GEOM_PI - ins->angle);
        ins->slant = -ins->slant;
    }
    insert_norm_angle(ins);
    insert_check_shape(ins);
}

void scale_selected_uniform(EHEAD* list, const XFORM* x, int mirror, double factor, Dc* dc) {
    if (!list || !x) return;
    // This walk records nothing for undo, so the caller has to save the selection beforehand, as
    // take_factor does.
    sel_set_fill(list, 0);
    for (ENODE* e = list->first; e; e = e->next) {
        if ((e->flags & EF_SEL_MASK) != 1) continue;
        // Erased while the entity still has its old shape, then changed, then drawn.
        sel_draw_entity(e, bg_erase_mode(), dc);
        xform_enode(e, x, mirror & 1);
        if (e->type == ET_INSERT) {
            INSERT* i = as_insert(e);
            // The transform moves the instance's base point; its own scales have to be multiplied
            // separately.
            i->xscale = static_cast<float>(i->xscale * factor);
            i->yscale = static_cast<float>(i->yscale * factor);
        }
        sel_draw_entity(e, DRAW_NORMAL_EXT, dc);
    }
}

int scale_selected(EHEAD* list, const XFORM* x, int mirror, double sx, double sy, double rotation, Dc* dc) {
    if (!list || !x) return 0;
    undo_begin();
    copy_limit_on = 0;
    const bool uniform = std::fabs(std::fabs(sx) - std::fabs(sy)) < 1e-6;
    if (uniform) sel_set_fill(list, 0);
    int result = 0;
    for (ENODE* e = list->first; e;) {
        // Fetched now, because e may be unlinked and freed before the step ends.
        ENODE* next = e->next;
        if ((e->flags & EF_SEL_MASK) == 0) {
            e = next;
            continue;
        }
        sel_draw_entity(e, bg_erase_mode(), dc);
        // Saved before the first change, so that undo gets the entity as it was.
        undo_save_enode(e);
        if (e->type == ET_INSERT) {
            INSERT* i = as_insert(e);
            // The rotation goes in first, because scale_insert decides by the final angle whether
            // the instance lies along the axes.
            i->angle = static_cast<float>(i->angle + rotation);
            insert_norm_angle(i);
            scale_insert(i, x, mirror, sx, sy);
        } else if (uniform || e->type == ET_DIMENSION) {
            // A dimension follows its points and is built again.
            xform_enode(e, x, mirror & 1);
        } else {
            // Unequal factors can turn an entity into another type, such as a circle into a curve,
            // so it cannot be changed in place. The copy is built in a scratch list and exchanged
            // for the original. If copying fails, the original stays in the list.
            EHEAD scratch;
            ehead_init(&scratch);
            int fill = -1;
            get_fill_index(e, &fill);
            // The entity's own attributes are made current for the copying and put back straight
            // after.
            push_attrs_entity_fill(e, fill);
            result = xform_copy_enode(e, x, mirror & 1, 1, &scratch);
            pop_attrs();
            ENODE* n = scratch.first;
            if (n && result >= 0) {
                // The new shape takes the old one's place, id and selection.
                ehead_unlink(&scratch, n);
                ehead_insert_before(list, e, n);
                stamp_as_copy(n, e);
                n->flags = (n->flags & ~0xFu) | EF_SELECTED;
                ehead_unlink(list, e);
                free_enode(e);
                // The stamping and drawing below must act on the new entity, as the old one is
                // freed.
                e = n;
            }
            ehead_free(&scratch);
        }
        stamp_serial(e);
        sel_draw_entity(e, DRAW_NORMAL_EXT, dc);
        e = next;
    }
    undo_next_serial();
    return result;
}

// --- the command ------------------------------------------------------------------------------

namespace {

constexpr int STR_BASE_POINT = 2551;
constexpr int STR_GRIP = 2552;
constexpr int STR_FACTOR = 2553;
constexpr int STR_H_FACTOR = 2554;
constexpr int STR_V_FACTOR = 2555;
constexpr int STR_SECOND_CORNER = 2556;
constexpr int STR_NEW_PLACE = 2557;

enum ScaleStep { SC_SELECT = 0, SC_FIRST = 1, SC_FACTOR = 2, SC_V_FACTOR = 3, SC_GRIP = 4, SC_WINDOW = 5 };

// The last factors, offered as defaults while the program runs.
double last_factor = 1.0, last_h_factor = 1.0, last_v_factor = 1.0;

void reset_scale_defaults() { last_factor = last_h_factor = last_v_factor = 1.0; }
// Exists for its initialiser, which registers the reset function while static objects are set up.
const bool registered_ = register_reset(&reset_scale_defaults);

// Replaced by a fresh value at each start of the command. The box is valid only in the grip and
// window variants, where after_selection measures it.
struct ScaleState {
    DPT mn{}, mx{};          // the selection box
    bool grips_shown = false;
    int grip = -1;
    double pending_h = 1.0;  // 33262: the horizontal factor given
    // The value of polar_readout before a corner drag; end_rect puts it back.
    int saved_polar = 0;
};
ScaleState g;

// The default argument is evaluated at each call, so a plain grip_mode() follows a variant
// switched while the command runs.
bool grip_mode(int m = scale_mode) { return m == ID_EDIT_SCALE_SBOX || m == ID_EDIT_SCALE_DBOX; }
// A range test: the ids of the two grip and two window variants have to stay together in numeric
// order.
bool box_mode(int m = scale_mode) { return m >= ID_EDIT_SCALE_SBOX && m <= ID_EDIT_SCALE_DWINDOW; }
bool factor_mode() { return scale_mode == ID_EDIT_SCALE_SAME || scale_mode == ID_EDIT_SCALE_DIFF; }

uint32_t grips_flags() { return (hl_color & 0xFFFFFF) | 0xA000000u; }

void erase_grips(Dc* dc) {
    // The flag makes repeated calls harmless, so callers need not know whether the grips are on
    // the view.
    if (!g.grips_shown) return;
    draw_box_grips(g.mn, g.mx, bg_erase_mode(), dc);
    const double m = 2 * marker_size;
    // Erasing in the background colour leaves gaps in shapes beneath, so the strip along the
    // outline is redrawn. The centre square lies away from the outline and gets a redraw of its
    // own.
    redraw_box_outline(g.mn, g.mx, m, dc);
    const DPT c{(g.mn.x + g.mx.x) / 2, (g.mn.y + g.mx.y) / 2};
    redraw_world_rect({c.x - m, c.y - m}, {c.x + m, c.y + m}, dc);
    g.grips_shown = false;
}

void show_grips(Dc* dc) {
    draw_box_grips(g.mn, g.mx, grips_flags(), dc);
    g.grips_shown = true;
}

// Ends a corner drag of steps 4 and 5.
void end_rect(Dc* dc) {
    rubber_rect_erase(dc);
    ortho_suspended = 0;
    polar_readout = g.saved_polar;
}

void begin_rect(DPT anchor) {
    ref_pt = anchor;
    rb_anchor = anchor;
    rb_end = anchor;
    rb_drawn = 0;
    base_pt = anchor;
    base_pt_set = 1;
    ortho_suspended = 1;
    // Saved before it is zeroed. Each begin_rect needs an end_rect before the next one, otherwise
    // the zero would be saved as the operator's setting.
    g.saved_polar = polar_readout;
    polar_readout = 0;
}

// Everything the current step shows taken off the screen.
void erase_all(Dc* dc) {
    // What has to be erased depends on cmd_step, so this must run before the step is changed.
    if (cmd_step == SC_GRIP || cmd_step == SC_WINDOW) end_rect(dc);
    if (cmd_step == SC_FACTOR || cmd_step == SC_V_FACTOR) {
        drag_image_erase(drag_image_flags(), dc);
        free_drag();
    }
    erase_grips(dc);
}

void ask_first(Dc* dc) {
    cmd_step = SC_FIRST;
    prompt(grip_mode() ? STR_GRIP : STR_BASE_POINT);
    input_point(CMD_START, dc);
}

void restart_selection(Dc* dc) {
    cmd_step = SC_SELECT;
    select_input(CMD_START, dc);
}

void after_selection(Dc* dc) {
    cmd_step = SC_SELECT;
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    if (box_mode()) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // Later ratios divide by the box's width and height, so both must be positive. A lone
        // horizontal line is refused here, and the operator selects again.
        if (ext_of_selected(&draw_list, &x0, &y0, &x1, &y1) < 0 || !(x1 - x0 > 0) || !(y1 - y0 > 0)) {
            beep_error();
            restart_selection(dc);
            return;
        }
        g.mn = {x0, y0};
        g.mx = {x1, y1};
    }
    if (grip_mode()) show_grips(dc);
    ask_first(dc);
}

// After a scaling: the same selection, highlighted, is offered again.  With
// fills shown the scaling was not drawn: the view is drawn again, and the
// command suspends itself until the repaint.
void scaled(Dc* dc, Dc* d) {
    cmd_step = SC_SELECT;
    if (!d) {
        after_selection(nullptr);
        // after_selection may have ended the command for lack of a selection; only a command still
        // running is suspended.
        if (cur_cmd == ID_EDIT_SCALE) {
            if (cmd_step == SC_FIRST) input_point(CMD_SUSPEND, nullptr);
            // The grips were shown with a null dc and are not on the view. The repaint draws them
            // and sets the flag again.
            g.grips_shown = false;
            cmd_suspended = SUSPEND_DONE;
        }
        return;
    }
    draw_selected(&draw_list, highlight_mode(), dc);
    after_selection(dc);
}

void ask_factor(int label, double def, int step, Dc* dc) {
    // Offers a default only if take_factor would accept it; both use the same lower limit.
    input_has_default = def > 1e-8 ? 1 : 0;
    input_default = def;
    set_value_label(label);
    cmd_step = step;
    input_distance(CMD_SELECT, dc);
}

void take_first(Dc* dc) {
    if (grip_mode()) {
        const int grip = hit_box_grip(g.mn, g.mx, input_pt);
        // A press beside the grips keeps the step, so the operator can try again.
        if (grip < 0) {
            reprompt_beep();
            input_point(CMD_START, dc);
            return;
        }
        g.grip = grip;
        // The corner opposite the grip becomes both the rubber rectangle's anchor and ref_pt, from
        // which grip_scaling later measures. For the centre grip, constrain replaces both.
        begin_rect(box_grip_fixed_point(grip, g.mn, g.mx));
        prompt(STR_NEW_PLACE);
        cmd_step = SC_GRIP;
        input_point(CMD_START, dc);
        return;
    }
    if (factor_mode()) {
        ref_pt = input_pt;
        drag_image_init(&draw_list, &drag_list);
        if (scale_mode == ID_EDIT_SCALE_SAME)
            ask_factor(STR_FACTOR, last_factor, SC_FACTOR, dc);
        else
            ask_factor(STR_H_FACTOR, last_h_factor, SC_FACTOR, dc);
        return;
    }
    begin_rect(input_pt);
    prompt(STR_SECOND_CORNER);
    cmd_step = SC_WINDOW;
    input_point(CMD_START, dc);
}

double cursor_factor() {
    // The distance from the base point is itself the factor: a cursor 2.5 units away scales by
    // 2.5. Directly on the base point it is 1, so the preview does not shrink to nothing.
    const DPT p = raw_cursor_point();
    const double f = std::hypot(p.x - ref_pt.x, p.y - ref_pt.y);
    return f < 1e-6 ? 1.0 : f;
}

void preview_factor(Dc* dc) {
    // Erased while drag_xform still holds the transform the image was drawn with; later repeat
    // events draw it again with the new one.
    drag_image_erase(drag_image_flags(), dc);
    const double f = cursor_factor();
    drag_xform = cmd_step == SC_FACTOR ? scaling_about(ref_pt, f, f) : scaling_about(ref_pt, g.pending_h, f);
}

void take_factor(Dc* dc) {
    const double f = input_dist;
    // The negated comparison refuses NaN along with zero and negative factors; infinity needs the
    // second test.
    if (!(f > 1e-8) || !std::isfinite(f)) {
        reprompt_beep();
        input_distance(CMD_SELECT, dc);
        return;
    }
    // The first of two factors is only remembered. Until the cursor moves, the preview uses it in
    // both directions.
    if (scale_mode == ID_EDIT_SCALE_DIFF && cmd_step == SC_FACTOR) {
        g.pending_h = f;
        drag_image_erase(drag_image_flags(), dc);
        drag_xform = scaling_about(ref_pt, f, f);
        ask_factor(STR_V_FACTOR, last_v_factor, SC_V_FACTOR, dc);
        return;
    }
    drag_image_erase(drag_image_flags(), dc);
    free_drag();
    Dc* d = dc_unless_filled(dc);
    double sx = f, sy = f;
    if (cmd_step == SC_V_FACTOR) {
        sx = g.pending_h;
        last_h_factor = sx;
        last_v_factor = f;
    } else {
        last_factor = f;
    }
    const XFORM x = scaling_about(ref_pt, sx, sy);
    // Measured before and after the scaling, so that the redraw covers the old place as well as
    // the new one.
    EBOX area = selected_area();
    // Two separate factors that come out equal, say 2 and 2, take the uniform path as well. That
    // path needs its undo step saved first, while scale_selected records its own.
    if (std::fabs(sx - sy) >= 1e-6) {
        scale_selected(&draw_list, &x, 0, sx, sy, 0.0, d);
    } else {
        undo_save_selected_step(&draw_list);
        scale_selected_uniform(&draw_list, &x, 0, sx, d);
    }
    area.add(selected_area());
    redraw_area(area, d);
    scaled(dc, d);
}

// The dragged grip's point as the variant allows it (Ctrl snaps to
// multiples of the box); the centre grip moves ref_pt and rb_anchor to the
// rectangle's lower-left corner and returns its upper-right one.
DPT constrain(DPT p) {
    const double w = g.mx.x - g.mn.x, h = g.mx.y - g.mn.y;
    const bool same = scale_mode == ID_EDIT_SCALE_SBOX;
    if (g.grip == 8) {
        const DPT c{(g.mn.x + g.mx.x) / 2, (g.mn.y + g.mx.y) / 2};
        // Multiples are counted from the centre in half sizes. In a box 10 wide, a cursor 12 right
        // of the centre has ratio 2.4, snaps to 10 and gives a box 20 wide.
        if (ctrl_held()) p = snap_grip_multiple(p, c, w / 2, h / 2);
        DPT lo, hi;
        if (same) {
            // The larger ratio sizes both directions. For a 10 by 4 box and a cursor offset of
            // (10, 2) the ratios are 2 and 1, giving 20 by 8.
            const double o = std::max(std::fabs(p.x - c.x) / (w / 2), std::fabs(p.y - c.y) / (h / 2));
            lo = {c.x - w / 2 * o, c.y - h / 2 * o};
            hi = {c.x + w / 2 * o, c.y + h / 2 * o};
        } else {
            // The cursor and its reflection through the centre span the new box, so the centre
            // stays in place while width and height vary freely.
            const DPT q{2 * c.x - p.x, 2 * c.y - p.y};
            lo = {std::min(p.x, q.x), std::min(p.y, q.y)};
            hi = {std::max(p.x, q.x), std::max(p.y, q.y)};
        }
        ref_pt = lo;
        rb_anchor = lo;
        return hi;
    }
    const DPT fixed = box_grip_fixed_point(g.grip, g.mn, g.mx);
    if (ctrl_held()) p = snap_grip_multiple(p, fixed, w, h);
    if (!same) {
        // An edge grip changes one direction. The other coordinate is set a full box size from the
        // fixed corner, which makes its factor exactly 1.
        if (g.grip == 1 || g.grip == 5) p.y = g.mx.y;
        if (g.grip == 3 || g.grip == 7) p.x = g.mx.x;
        return p;
    }
    const double dx = p.x - fixed.x, dy = p.y - fixed.y;
    double o;
    if (g.grip == 1 || g.grip == 5)
        o = std::fabs(dx) / w;
    else if (g.grip == 3 || g.grip == 7)
        o = std::fabs(dy) / h;
    else
        o = std::max(std::fabs(dx) / w, std::fabs(dy) / h);
    // One ratio serves both axes, while each keeps its own sign so that pulling past the fixed
    // corner can mirror. With w = 10, h = 5, fixed (0, 0), grip 4 and p (20, 6), the ratios are 2
    // and 1.2, and the result is (20, 10).
    return {fixed.x + (dx < 0 ? -w : w) * o, fixed.y + (dy < 0 ? -h : h) * o};
}

void follow_rect(Dc* dc) {
    // Must come before constrain, which can move rb_anchor for the centre grip; the old rectangle
    // would then be erased in the wrong place.
    rubber_rect_erase(dc);
    DPT p = raw_cursor_point();
    if (cmd_step == SC_GRIP) p = constrain(p);
    rb_end = p;
    rubber_rect_draw(dc);
}

void take_grip_place(Dc* dc) {
    // The rectangle goes off the view before constrain can move its anchor, and constrain must run
    // before ref_pt is handed to grip_scaling.
    end_rect(dc);
    const DPT p = constrain(input_pt);
    erase_grips(dc);
    const GripScaling s = grip_scaling(g.grip, ref_pt, p, g.mn, g.mx);
    Dc* d = dc_unless_filled(dc);
    EBOX area = selected_area();
    scale_selected(&draw_list, &s.xform, s.mirrors, s.sx, s.sy, 0.0, d);
    area.add(selected_area());
    redraw_area(area, d);
    scaled(dc, d);
}

void take_window(Dc* dc) {
    // The two corners may be given in any order; sorting them keeps both factors from being
    // negative.
    const DPT lo{std::min(ref_pt.x, input_pt.x), std::min(ref_pt.y, input_pt.y)};
    const DPT hi{std::max(ref_pt.x, input_pt.x), std::max(ref_pt.y, input_pt.y)};
    double sx = (hi.x - lo.x) / (g.mx.x - g.mn.x), sy = (hi.y - lo.y) / (g.mx.y - g.mn.y);
    // The smaller factor lets the whole selection fit. A 10 by 5 box in a 20 by 20 window has
    // factors 2 and 4, uses 2, and fills 20 by 10 from the window's lower-left corner.
    if (scale_mode == ID_EDIT_SCALE_SWINDOW) sx = sy = std::min(sx, sy);
    if (!(sx > 1e-8) || !(sy > 1e-8)) {
        // A target without width or height would flatten the selection.
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    // Ended only once the corner is accepted, so a refused one leaves the drag running from the
    // same anchor.
    end_rect(dc);
    XFORM x;
    xform_identity(&x);
    xform_translate(-g.mn.x, -g.mn.y, &x);
    append_scale(&x, sx, sy);
    xform_translate(lo.x, lo.y, &x);
    Dc* d = dc_unless_filled(dc);
    EBOX area = selected_area();
    scale_selected(&draw_list, &x, 0, sx, sy, 0.0, d);
    area.add(selected_area());
    redraw_area(area, d);
    scaled(dc, d);
}

void cancel(Dc* dc) {
    erase_all(dc);
    // The selection is drawn normally again on top; what comes after it in
    // the list goes back over it.
    const EBOX area = selected_area();
    end_command(dc);
    redraw_area(area, dc);
}

void on_enter(Dc* dc) {
    switch (cmd_step) {
    case SC_FIRST:
        if (typed_text[0] == '\0') {
            cancel(dc);
        } else {
            reprompt_beep();
            input_point(CMD_START, dc);
        }
        return;
    case SC_GRIP:
    case SC_WINDOW:
        // With a rectangle on the view, Enter steps back to the first point; without one, it just
        // asks for the place again.
        if (rb_drawn) {
            // The rectangle is abandoned: back to the first point.
            end_rect(dc);
            ask_first(dc);
        } else {
            reprompt_beep();
            input_point(CMD_START, dc);
        }
        return;
    default:
        // The factor input did not take the text.
        reprompt_beep();
        return;
    }
}

// A variant chosen from the popup menu while the command runs.
void switch_variant(Dc* dc) {
    // The chosen variant arrives in last_cmd. It is read first, then last_cmd is set to the
    // running command again, even if the id turns out not to be a scale variant.
    const int v = last_cmd;
    last_cmd = cur_cmd;
    if (v < ID_EDIT_SCALE_SAME || v > ID_EDIT_SCALE_DWINDOW) return;
    const bool selecting = cmd_step == SC_SELECT;
    if (!selecting) {
        // The pending input is stopped in the way its kind needs, and all graphics are erased,
        // while cmd_step and scale_mode still describe the old variant.
        if (cmd_step == SC_FIRST || cmd_step == SC_GRIP || cmd_step == SC_WINDOW) input_cancel();
        if (cmd_step == SC_FACTOR || cmd_step == SC_V_FACTOR) {
            rubber_line_erase(dc);
            ref_pt_set = 0;
        }
        erase_all(dc);
    }
    scale_mode = v;
    set_cmd_name_menu(MENU_SCALE_MODES, scale_mode, 0);
    // Past the selecting step the selection is kept, and after_selection measures the box the new
    // variant may need, since the factor variants do not fill it.
    if (selecting)
        restart_selection(dc);
    else
        after_selection(dc);
}

void suspend(Dc* dc) {
    switch (cmd_step) {
    case SC_SELECT:
        select_input(CMD_SUSPEND, dc);
        break;
    case SC_FIRST:
        input_point(CMD_SUSPEND, dc);
        break;
    case SC_FACTOR:
    case SC_V_FACTOR:
        drag_image_erase(drag_image_flags(), dc);
        input_distance(CMD_SUSPEND, dc);
        break;
    default:
        // In a corner drag the ortho setting is released for the time of the suspension; repaint
        // sets it again.
        ortho_suspended = 0;
        rubber_rect_erase(dc);
        input_point(CMD_SUSPEND, dc);
        break;
    }
    cmd_suspended = SUSPEND_DONE;
}

void repaint(Dc* dc) {
    draw_selected(&draw_list, highlight_mode(), dc);
    switch (cmd_step) {
    case SC_SELECT:
        select_input(CMD_REPAINT, dc);
        return;
    case SC_FACTOR:
    case SC_V_FACTOR:
        // The suspend already took the image off the view, so this erase gets no dc to draw on.
        drag_image_erase(drag_image_flags(), nullptr);
        input_distance(CMD_REPAINT, dc);
        return;
    default:
        if (grip_mode() && (cmd_step == SC_FIRST || cmd_step == SC_GRIP)) show_grips(dc);
        if (cmd_step != SC_FIRST) ortho_suspended = 1;
        input_point(CMD_REPAINT, dc);
        if (cmd_step != SC_FIRST) {
            // The view is new and holds no rectangle, so the flag is cleared before it is drawn
            // from the kept corners.
            rb_drawn = 0;
            rubber_rect_draw(dc);
        }
        return;
    }
}

}  // namespace

int cmd_scale(int event, Dc* dc) {
    if (event == CMD_START) {
        g = ScaleState{};
        reset_cmd_state(1);
        pick_type_mask = 1919;
        set_cmd_name_menu(MENU_SCALE_MODES, scale_mode, 0);
        if (keep_preselection(false, pick_type_mask, dc))
            after_selection(dc);
        else
            select_input(CMD_START, dc);
        return 0;
    }
    // The variant menu opens only before a drag or factor input has begun.
    if (event == CMD_HELP) {
        if (cmd_step == SC_SELECT || cmd_step == SC_FIRST) popup_cmd_menu(MENU_SCALE_MODES);
        return 0;
    }
    // The command's own id arriving as an event means that a variant was picked from the menu.
    if (event == ID_EDIT_SCALE) {
        switch_variant(dc);
        return 0;
    }
    // While selecting, events go to the shared selection handler, and a return of 1 means the
    // selection is finished. The switch below therefore deals only with the later steps.
    if (cmd_step == SC_SELECT) {
        if (selection_step_event(event, dc) == 1) after_selection(dc);
        return 0;
    }
    switch (event) {
    case WM_LBUTTONDOWN:
        switch (cmd_step) {
        case SC_FIRST:
            take_first(dc);
            break;
        case SC_FACTOR:
        case SC_V_FACTOR:
            take_factor(dc);
            break;
        case SC_GRIP:
            take_grip_place(dc);
            break;
        case SC_WINDOW:
            take_window(dc);
            break;
        default:
            break;
        }
        return 0;
    case CMD_MOVE:
        if (cmd_step == SC_FACTOR || cmd_step == SC_V_FACTOR)
            preview_factor(dc);
        else if (cmd_step == SC_GRIP || cmd_step == SC_WINDOW)
            follow_rect(dc);
        return 0;
    case CMD_REPEAT:
        // The drag image is drawn piece by piece on repeat events, so a large selection does not
        // hold up cursor movement.
        if (cmd_step == SC_FACTOR || cmd_step == SC_V_FACTOR) drag_image_step(drag_image_flags(), dc);
        return 0;
    case CMD_ENTER:
        on_enter(dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_CANCEL:
    case CMD_ESC:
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
