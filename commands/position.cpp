/*
 * Moves, copies, turns and scales the selected entities by means of a frame drawn round them.
 * cmd_position first runs the selection; build_frame then measures it and shows the frame, and a
 * click goes to start_operation, which chooses the step from the part of the frame that was hit.
 * follow keeps the shown image at the cursor, take_point carries the operation out (a move first
 * waits for answer), and rebuild frames the result for the next one. g carries the frame, the grip
 * and the pending move from event to event, and the shared drag_list holds the image being
 * dragged. That image must be erased before its transform changes or its list is freed.
 */
#include "commands/position.h"

#include <algorithm>
#include <cmath>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "commands/rotate.h"
#include "commands/scale.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/workarea.h"

// --- the frame ------------------------------------------------------------------------------

void draw_position_frame(const POSITION_FRAME& f, uint32_t flags, Dc* dc) {
    if (!dc) return;
    // Erasing is recognised by the flags alone: the same shapes are drawn again, all in the erase
    // flags instead of their two colours.
    const bool erase = flags == bg_erase_mode();
    // The outline in the line-editing colour (palette colour 2).
    const uint32_t outline = erase ? flags : ((color_palette[2] & 0xFFFFFF) | DRAWF_DRAW);
    const uint32_t marks = erase ? flags : ((hl_color & 0xFFFFFF) | DRAWF_DRAW);
    set_draw_mode(outline, dc);
    draw_rect_world(f.mn.x, f.mn.y, f.mx.x, f.mx.y, dc);
    DPT g[BOX_GRIP_COUNT];
    box_grip_points(f.mn, f.mx, g);
    for (int i = 0; i < 8; ++i) draw_half_marker_color(g[i], marks, 1, dc);
    set_draw_mode_w(marks, 1, dc);
    draw_circle(f.centre, marker_size / 2, dc);
    draw_circle(f.centre, marker_size, dc);
}

// Returns 0 to 7 for a grip, 8 for the centre, 9 for the frame line, 10 for the line with Ctrl
// held and -1 for a miss. The order matters where they overlap: grips win over the centre, and the
// centre over the line.
int hit_position_frame(DPT mn, DPT mx, DPT centre, DPT p) {
    DPT g[BOX_GRIP_COUNT];
    box_grip_points(mn, mx, g);
    for (int i = 0; i < 8; ++i)
        if (std::hypot(p.x - g[i].x, p.y - g[i].y) < marker_size) return i;
    if (std::hypot(p.x - centre.x, p.y - centre.y) < marker_size) return 8;
    const double m = marker_size;
    // The line is a band one marker size to each side of the outline. With marker size 2 and a
    // frame from (0, 0) to (100, 50), the point (30, 1) is on it and (30, 10) is not. In a frame
    // narrower than two marker sizes no point counts as inside, so the whole interior belongs to
    // the band.
    const bool in_grown = p.x >= mn.x - m && p.x <= mx.x + m && p.y >= mn.y - m && p.y <= mx.y + m;
    const bool in_shrunk = p.x > mn.x + m && p.x < mx.x - m && p.y > mn.y + m && p.y < mx.y - m;
    if (in_grown && !in_shrunk) return ctrl_held() ? 10 : 9;
    return -1;
}

int copy_selected_xform_keep(EHEAD* target, EHEAD* source, const XFORM* x, int mirror, Dc* dc) {
    if (!target || !source || !x) return 0;
    GroupIdRenewal ids;
    const uint32_t highlighted = (hl_color & 0xFFFFFF) | 0x1A000000u;
    ENODE* e = source->first;
    // The count is taken once at the start, so entities added to source during the loop do not
    // lengthen it.
    for (int i = 0, count = source->no; e && i < count; ++i, e = e->next) {
        if ((e->flags & EF_SEL_MASK) != 1) continue;
        // The source is released before it is drawn, so it shows as an ordinary entity while its
        // copy takes over the highlight.
        clear_state_bits(e);
        sel_draw_entity(e, DRAW_NORMAL, dc);
        ENODE* c = copy_enode(target, e);
        // When a copy cannot be made the loop stops; the copies made so far stay in target and the
        // result is still 1.
        if (!c) break;
        xform_enode(c, x, mirror);
        ids.copied(e, c);
        // State bits brought over from the source are cleared first, so that the copy ends up
        // plainly selected.
        clear_state_bits(c);
        c->flags |= EF_SELECTED;
        sel_draw_entity(c, highlighted, dc);
    }
    ids.finish();
    return 1;
}

// --- the command ------------------------------------------------------------------------------

namespace {

constexpr int STR_CENTRE = 2591;
constexpr int STR_SECOND_POINT = 2592;
constexpr int STR_ENTER_ANGLE = 2593;
constexpr int STR_POINT_ON_FRAME = 2594;
constexpr int STR_NEW_PLACE = 2595;
constexpr int STR_DELETE_OLD = 2596;

enum PosStep { POS_SELECT = 0, POS_FRAME = 1, POS_CENTRE = 2, POS_MOVE = 3, POS_ANGLE = 4, POS_GRIP = 5, POS_ASK = 6 };

struct PositionState {
    POSITION_FRAME frame;
    bool frame_shown = false;
    // The grip being dragged, 0 to 7; it has a meaning during POS_GRIP.
    int grip = -1;
    // The user's polar and ortho settings, kept while a grip is dragged and put back by
    // end_grip_drag.
    int saved_polar = 0, saved_ortho = 0;
    XFORM move{1, 0, 0, 1, 0, 0};  // the move waiting for the answer
};
PositionState g;

uint32_t frame_flags() { return (hl_color & 0xFFFFFF) | 0xA000000u; }

void show_frame(Dc* dc) {
    draw_position_frame(g.frame, frame_flags(), dc);
    g.frame_shown = true;
}

void erase_frame(Dc* dc) {
    if (!g.frame_shown) return;
    draw_position_frame(g.frame, bg_erase_mode(), dc);
    // Erasing in the background colour also wipes drawing that lies under the frame, so the strip
    // round the outline is redrawn, widely enough to take in the markers.
    const double m = 2 * marker_size;
    redraw_box_outline(g.frame.mn, g.frame.mx, m, dc);
    // The centre can be placed far from the middle or even outside the frame, so its surroundings
    // are redrawn separately.
    const DPT c = g.frame.centre;
    redraw_world_rect({c.x - m, c.y - m}, {c.x + m, c.y + m}, dc);
    g.frame_shown = false;
}

// The drag image made of the frame's four sides.
void frame_drag_list() {
    // The drag image starts from an empty list, and the four sides are added to drag_list
    // directly. drag_next is therefore set afterwards, when there is a first entity to point to.
    EHEAD none;
    ehead_init(&none);
    drag_image_init(&none, &drag_list);
    const DPT a = g.frame.mn, b = g.frame.mx;
    new_line_xy(&drag_list, a.x, a.y, b.x, a.y);
    new_line_xy(&drag_list, b.x, a.y, b.x, b.y);
    new_line_xy(&drag_list, b.x, b.y, a.x, b.y);
    new_line_xy(&drag_list, a.x, b.y, a.x, a.y);
    drag_next = drag_list.first;
    drag_drawn = 0;
}

void centre_drag_list() {
    EHEAD none;
    ehead_init(&none);
    drag_image_init(&none, &drag_list);
    new_circle_xy(&drag_list, g.frame.centre.x, g.frame.centre.y, marker_size / 2);
    new_circle_xy(&drag_list, g.frame.centre.x, g.frame.centre.y, marker_size);
    drag_next = drag_list.first;
    drag_drawn = 0;
}

// The steps that own a drag_list. A grip drag is missing because it shows a rubber rectangle
// instead.
bool drag_step() { return cmd_step == POS_CENTRE || cmd_step == POS_MOVE || cmd_step == POS_ANGLE || cmd_step == POS_ASK; }

// Has to run on each way out of POS_GRIP, or polar and ortho would stay switched off after the
// drag.
void end_grip_drag(Dc* dc) {
    rubber_rect_erase(dc);
    polar_readout = g.saved_polar;
    ortho_on = g.saved_ortho;
}

// What the step shows besides the frame, taken off the screen.
void erase_operation(Dc* dc) {
    if (cmd_step == POS_ANGLE && ref_pt_set) {
        // The angle input's rubber line, when it did not end by itself.
        rubber_line_erase(dc);
        ref_pt_set = 0;
    }
    // Relies on cmd_step still naming the step that is being left, so callers change the step
    // after this call.
    if (drag_step()) {
        drag_image_erase(drag_image_flags(), dc);
        free_drag();
    }
    if (cmd_step == POS_GRIP) end_grip_drag(dc);
}

void ask_frame_point(Dc* dc) {
    // A point on the frame is taken as given: no ortho from an old base.
    base_pt_set = 0;
    cmd_step = POS_FRAME;
    prompt(STR_POINT_ON_FRAME);
    input_point(CMD_START, dc);
}

void build_frame(Dc* dc) {
    // The step is set back first, so that a selection without a usable frame leaves the command
    // choosing entities.
    cmd_step = POS_SELECT;
    if (count_selected(&draw_list) == 0) {
        end_command(dc);
        return;
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Both sides must be longer than zero because constrain divides by them. A single horizontal
    // line has height 0, so it gets a beep and the selection goes on.
    if (ext_of_selected(&draw_list, &x0, &y0, &x1, &y1) < 0 || !(x1 - x0 > 0) || !(y1 - y0 > 0)) {
        beep_error();
        select_input(CMD_SELECT, dc);
        return;
    }
    g.frame.mn = {x0, y0};
    g.frame.mx = {x1, y1};
    // The middle is used for the first frame alone. Later frames keep the centre that the user
    // placed or that an operation carried along.
    if (g.frame.built == 0) g.frame.centre = {(x0 + x1) / 2, (y0 + y1) / 2};
    ++g.frame.built;
    show_frame(dc);
    ask_frame_point(dc);
}

// After a change: the changed selection highlighted and framed anew.
void rebuild(Dc* dc, Dc* d) {
    // d comes from dc_unless_filled and can be null, in which case the highlight is not drawn
    // here.
    if (d) draw_selected(&draw_list, highlight_mode(), d);
    build_frame(dc);
}

// The grip's point: Ctrl snaps it to multiples of the frame; an edge grip
// keeps the frame's proportions, a corner grip scales the axes apart.
DPT constrain(DPT p) {
    const double w = g.frame.mx.x - g.frame.mn.x, h = g.frame.mx.y - g.frame.mn.y;
    const DPT fixed = box_grip_fixed_point(g.grip, g.frame.mn, g.frame.mx);
    if (ctrl_held()) p = snap_grip_multiple(p, fixed, w, h);
    // Even grips are the corners and leave both axes free; odd grips are the edges.
    if (g.grip % 2 == 0) return p;
    const double dx = p.x - fixed.x, dy = p.y - fixed.y;
    // The larger of the two stretches is used for both axes. With a frame of 100 by 50, the fixed
    // point at (0, 0) and p at (150, 60), the stretches are 1.5 and 1.2, so the result is (150,
    // 75). The signs of dx and dy are kept, so dragging past the fixed point gives a mirrored
    // frame.
    const double o = std::max(std::fabs(dx) / w, std::fabs(dy) / h);
    return {fixed.x + (dx < 0 ? -w : w) * o, fixed.y + (dy < 0 ? -h : h) * o};
}

void start_operation(Dc* dc) {
    const int hit = hit_position_frame(g.frame.mn, g.frame.mx, g.frame.centre, input_pt);
    switch (hit) {
    case -1:
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    case 8:
        centre_drag_list();
        ref_pt = g.frame.centre;
        prompt(STR_CENTRE);
        cmd_step = POS_CENTRE;
        input_point(CMD_START, dc);
        return;
    case 9:
        frame_drag_list();
        // The move is measured from the clicked point on the frame, not from a corner or the
        // centre.
        ref_pt = input_pt;
        rb_anchor = input_pt;
        base_pt = input_pt;
        base_pt_set = 1;
        prompt(STR_SECOND_POINT);
        cmd_step = POS_MOVE;
        input_point(CMD_START, dc);
        return;
    case 10:
        frame_drag_list();
        ref_pt = g.frame.centre;
        input_has_default = 0;
        set_value_label(STR_ENTER_ANGLE);
        cmd_step = POS_ANGLE;
        input_angle(CMD_SELECT, dc);
        return;
    default:
        g.grip = hit;
        // The point that stays in place serves as reference, base and rubber rectangle anchor.
        // rb_end starts there as well, so nothing is shown until the cursor moves.
        ref_pt = box_grip_fixed_point(hit, g.frame.mn, g.frame.mx);
        base_pt = ref_pt;
        rb_anchor = ref_pt;
        rb_end = ref_pt;
        rb_drawn = 0;
        base_pt_set = 1;
        // Polar and ortho are saved and then switched off, because constrain alone decides how the
        // grip's point is bent.
        g.saved_polar = polar_readout;
        g.saved_ortho = ortho_on;
        polar_readout = 0;
        ortho_on = 0;
        prompt(STR_NEW_PLACE);
        cmd_step = POS_GRIP;
        input_point(CMD_START, dc);
        return;
    }
}

// The drag image drawn to its end at once.
void drag_show_whole(Dc* dc) {
    if (!dc) return;
    while (drag_next && drag_drawn < drag_list.no) {
        const int before = drag_drawn;
        drag_image_step(drag_image_flags(), dc);
        // A step that draws nothing more would otherwise keep this loop running for ever.
        if (drag_drawn == before) break;
    }
}

void follow(Dc* dc) {
    switch (cmd_step) {
    case POS_CENTRE:
    case POS_MOVE: {
        // The image is erased under the old transform before the new one is set. Here it is not
        // drawn again; the CMD_REPEAT events draw it step by step.
        drag_image_erase(drag_image_flags(), dc);
        DPT p;
        cur_input_point(&p);
        drag_xform = translation(p.x - ref_pt.x, p.y - ref_pt.y);
        return;
    }
    case POS_ANGLE: {
        drag_image_erase(drag_image_flags(), dc);
        DPT p;
        cur_input_point(&p);
        const double dx = p.x - ref_pt.x, dy = p.y - ref_pt.y;
        // With the cursor practically on the centre no direction can be told, so the angle is 0. A
        // cursor straight above the centre gives 90 degrees.
        drag_xform = rotation_about(ref_pt, std::fabs(dx) + std::fabs(dy) < 1e-6 ? 0.0 : std::atan2(dy, dx));
        return;
    }
    case POS_GRIP: {
        rubber_rect_erase(dc);
        rb_end = constrain(raw_cursor_point());
        rubber_rect_draw(dc);
        return;
    }
    default:
        return;
    }
}

void take_point(Dc* dc) {
    switch (cmd_step) {
    case POS_FRAME:
        start_operation(dc);
        return;
    case POS_CENTRE:
        drag_image_erase(drag_image_flags(), dc);
        free_drag();
        erase_frame(dc);
        // This changes the frame's centre alone; the entities stay untouched.
        g.frame.centre = input_pt;
        show_frame(dc);
        ask_frame_point(dc);
        return;
    case POS_MOVE:
        // The moved outline stays on the screen while the question waits.
        drag_image_erase(drag_image_flags(), dc);
        // Kept in g because the entities are changed later, in answer, once the question has been
        // replied to. The drag list is not freed here for the same reason.
        g.move = translation(input_pt.x - ref_pt.x, input_pt.y - ref_pt.y);
        drag_xform = g.move;
        drag_show_whole(dc);
        base_pt_set = 0;
        prompt(STR_DELETE_OLD);
        cmd_step = POS_ASK;
        return;
    case POS_ANGLE: {
        drag_image_erase(drag_image_flags(), dc);
        free_drag();
        const XFORM r = rotation_about(g.frame.centre, input_ang);
        erase_frame(dc);
        Dc* d = dc_unless_filled(dc);
        // The area is taken before the change and joined with the area after it, so the redraw
        // covers both the place left behind and the new one.
        EBOX area = selected_area();
        scale_selected(&draw_list, &r, 0, 1.0, 1.0, input_ang, d);
        area.add(selected_area());
        redraw_area(area, d);
        rebuild(dc, d);
        return;
    }
    case POS_GRIP: {
        end_grip_drag(dc);
        // The same rule as in follow is applied to the clicked point, so the result has the
        // proportions that the rubber rectangle showed.
        const DPT p = constrain(input_pt);
        const GripScaling s = grip_scaling(g.grip, ref_pt, p, g.frame.mn, g.frame.mx);
        erase_frame(dc);
        Dc* d = dc_unless_filled(dc);
        EBOX area = selected_area();
        scale_selected(&draw_list, &s.xform, s.mirrors, s.sx, s.sy, 0.0, d);
        area.add(selected_area());
        redraw_area(area, d);
        // The centre goes through the same transform as the entities and keeps its place relative
        // to them: one in the middle of the frame stays in the middle.
        xform_apply_pt(g.frame.centre, &s.xform, &g.frame.centre);
        rebuild(dc, d);
        return;
    }
    default:
        return;
    }
}

void answer(Dc* dc) {
    const int k = peek_upper(typed_text);
    // An empty answer counts as Y, which moves the originals; N leaves them and places copies.
    // Other text is refused with the image and the step kept.
    if (k != 0 && k != 'Y' && k != 'N') {
        reprompt_beep();
        return;
    }
    drag_image_erase(drag_image_flags(), dc);
    free_drag();
    erase_frame(dc);
    Dc* d = dc_unless_filled(dc);
    if (k == 'N') {
        // The copies become the selection; the sources are released.
        EHEAD local;
        ehead_init(&local);
        // The copies are gathered in a list of their own, so they can be stamped as one record
        // before they join draw_list.
        copy_selected_xform_keep(&local, &draw_list, &g.move, 0, d);
        stamp_ehead_record(&local);
        ehead_splice(&draw_list, &local);
    } else {
        EBOX area = selected_area();
        // Scale factors of 1 and an angle of 0 make this a plain move of the selected entities.
        scale_selected(&draw_list, &g.move, 0, 1.0, 1.0, 0.0, d);
        area.add(selected_area());
        redraw_area(area, d);
    }
    xform_apply_pt(g.frame.centre, &g.move, &g.frame.centre);
    rebuild(dc, d);
}

void cancel(Dc* dc) {
    // Takes off what the current step shows and, during a grip drag, restores polar and ortho as
    // well.
    erase_operation(dc);
    erase_frame(dc);
    // The selection is drawn normally again on top; what comes after it in
    // the list goes back over it.
    const EBOX area = selected_area();
    // The area had to be taken before this call, while the entities were still selected.
    end_command(dc);
    redraw_area(area, dc);
}

void on_enter(Dc* dc) {
    if (cmd_step == POS_ASK) {
        answer(dc);
        return;
    }
    if (typed_text[0] != '\0') {
        reprompt_beep();
        // The angle step returns after the beep; its input is not a point input, so none is
        // started.
        if (cmd_step == POS_ANGLE) return;
        if (cmd_step != POS_FRAME) base_pt_set = 1;
        input_point(CMD_START, dc);
        return;
    }
    // An empty Enter at the frame step ends the command; at a later step it drops that operation
    // alone, with the selection unchanged.
    if (cmd_step == POS_FRAME) {
        cancel(dc);
        return;
    }
    // The operation is abandoned: back to a point on the frame.
    erase_operation(dc);
    ask_frame_point(dc);
}

void suspend(Dc* dc) {
    switch (cmd_step) {
    case POS_SELECT:
        select_input(CMD_SUSPEND, dc);
        break;
    case POS_ANGLE:
        drag_image_erase(drag_image_flags(), dc);
        input_angle(CMD_SUSPEND, dc);
        break;
    case POS_ASK:
        // The image leaves the screen but its list and g.move are kept, so repaint can show it
        // again and the question can still be answered.
        drag_image_erase(drag_image_flags(), dc);
        break;
    case POS_GRIP:
        rubber_rect_erase(dc);
        input_point(CMD_SUSPEND, dc);
        break;
    default:
        if (drag_step()) drag_image_erase(drag_image_flags(), dc);
        input_point(CMD_SUSPEND, dc);
        break;
    }
    cmd_suspended = SUSPEND_DONE;
}

void repaint(Dc* dc) {
    draw_selected(&draw_list, highlight_mode(), dc);
    if (cmd_step == POS_SELECT) {
        select_input(CMD_REPAINT, dc);
        return;
    }
    show_frame(dc);
    // After a repaint the image is no longer on the screen, so the call is given no dc to draw on.
    if (drag_step()) drag_image_erase(drag_image_flags(), nullptr);
    switch (cmd_step) {
    case POS_ANGLE:
        input_angle(CMD_SELECT, dc);
        return;
    case POS_ASK:
        // The moved outline shows whole again, so that the answer takes
        // exactly it off the screen.
        drag_show_whole(dc);
        prompt(STR_DELETE_OLD);
        return;
    default:
        input_point(CMD_REPAINT, dc);
        if (cmd_step == POS_GRIP) {
            // The rectangle went with the repaint, so it is marked as not drawn before it is shown
            // again.
            rb_drawn = 0;
            rubber_rect_draw(dc);
        }
        return;
    }
}

}  // namespace

int cmd_position(int event, Dc* dc) {
    if (event == CMD_START) {
        // A fresh state sets the built count to 0, so the first frame gets its centre in the
        // middle again.
        g = PositionState{};
        reset_cmd_state(1);
        set_cmd_name();
        // Entities selected beforehand lead straight to the frame; otherwise the user is asked to
        // select.
        if (keep_preselection(false, PICK_MASK_DEFAULT, dc))
            build_frame(dc);
        else
            select_input(CMD_START, dc);
        return 0;
    }
    // While selecting, all events go to the selection step, and a result of 1 means the selection
    // is complete.
    if (cmd_step == POS_SELECT) {
        if (selection_step_event(event, dc) == 1) build_frame(dc);
        return 0;
    }
    switch (event) {
    case WM_LBUTTONDOWN:
        take_point(dc);
        return 0;
    case CMD_MOVE:
        follow(dc);
        return 0;
    case CMD_REPEAT:
        // Draws the drag image piece by piece between cursor moves, which keeps large images from
        // holding up the input.
        if (drag_step()) drag_image_step(drag_image_flags(), dc);
        return 0;
    case CMD_ENTER:
        on_enter(dc);
        return 0;
    case WM_MBUTTONDOWN:
        // The middle button acts as an empty Enter, except that at the question it takes the typed
        // answer into account.
        if (cmd_step == POS_ASK) {
            answer(dc);
        } else if (cmd_step == POS_FRAME) {
            cancel(dc);
        } else {
            erase_operation(dc);
            ask_frame_point(dc);
        }
        return 0;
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
