/*
 * Runs the erase, explode and move commands and lends their selection, drag and redraw steps to
 * other editing commands. CMD_START tries the preselection and otherwise asks for one;
 * selection_step_event tells when it is finished, and then the action runs. Move goes through
 * run_drag_translate_command, where cmd_step leads from the selection to the base point and the
 * second point, and a DragTranslateCommand supplies the ending. The actions share an order:
 * measure the old area, erase it, change the list as one undo step, redraw what the erasing cut
 * into.
 */
#include "commands/edit.h"

#include <QRect>
#include <algorithm>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/messages.h"
#include "core/pickrule.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/qt/dc.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/rubberband.h"
#include "view/render.h"
#include "view/workarea.h"

// --- what the editing commands of the selection share ---------------------------

Dc* dc_unless_filled(Dc* dc) {
    // A null result tells the caller to draw nothing itself, because the view was invalidated
    // instead. The answer depends on the selected entities, so ask before the list or the
    // selection changes.
    CmdHooks& h = cmd_hooks();
    if (h.fill_display && h.fill_display() == 1 && list_has_selected_fill(&draw_list)) {
        if (h.invalidate_view) h.invalidate_view();
        return nullptr;
    }
    return dc;
}

// Erasing means drawing again in the background colour. The mask keeps the low 24 bits and leaves
// the upper ones free for the drawing flags.
uint32_t bg_erase_mode() { return (bg_color & 0xFFFFFF) | DRAWF_DRAW; }

uint32_t drag_image_flags() { return (highlight_mode() & 0xFFFFFF) | DRAWF_XOR; }

void redraw_world_rect(DPT lo, DPT hi, Dc* dc) {
    if (!dc || dc->isNull()) return;
    const int x0 = world_to_dev_x(lo.x), x1 = world_to_dev_x(hi.x);
    // The upper world edge gives y0, as device y runs downwards. A QRect made from two corners
    // includes both, so x from 10 to 20 covers 11 columns.
    const int y0 = world_to_dev_y(hi.y), y1 = world_to_dev_y(lo.y);
    dc->setClipRect(QRect(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1))));
    for (ENODE* e = draw_list.first; e; e = e->next) {
        const EBOX b = entity_box(e, CURVE_STEPS_ADAPTIVE);
        // The comparisons are strict, so an entity that merely touches the rectangle is still
        // drawn.
        if (b.empty() || b.max_x < lo.x || b.min_x > hi.x || b.max_y < lo.y || b.min_y > hi.y) continue;
        sel_draw_entity(e, (e->flags & EF_SEL_MASK) == 1 ? highlight_mode() : DRAW_MODE_NORMAL, dc);
    }
    dc->clearClip();
}

// Redraws four strips along the edges, each twice the margin wide, and leaves the inside alone.
// With corners (0,0) and (10,5) and margin 1 the bottom strip runs from (-1,-1) to (11,1). The
// strips overlap at the corners, so an entity there is drawn more than once.
void redraw_box_outline(DPT mn, DPT mx, double margin, Dc* dc) {
    const double m = margin;
    redraw_world_rect({mn.x - m, mn.y - m}, {mx.x + m, mn.y + m}, dc);
    redraw_world_rect({mn.x - m, mx.y - m}, {mx.x + m, mx.y + m}, dc);
    redraw_world_rect({mn.x - m, mn.y - m}, {mn.x + m, mx.y + m}, dc);
    redraw_world_rect({mx.x - m, mn.y - m}, {mx.x + m, mx.y + m}, dc);
}

EBOX selected_area() {
    EBOX area;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if ((e->flags & EF_SEL_MASK) == 1) area.add(entity_box(e, CURVE_STEPS_ADAPTIVE));
    return area;
}

// Walks sel_set instead of the state bits, so it still works after unselect_all; move_apply
// depends on that.
EBOX sel_set_area() {
    EBOX area;
    for (ENODE* e = sel_next(&sel_set, nullptr); e; e = sel_next(&sel_set, e)) area.add(entity_box(e, CURVE_STEPS_ADAPTIVE));
    return area;
}

void redraw_area(const EBOX& area, Dc* dc) {
    if (!dc || area.empty()) return;
    // Widens the area on each side: with a marker_size of 2, a box from 0 to 10 is redrawn from -2
    // to 12.
    const double m = marker_size;
    redraw_world_rect({area.min_x - m, area.min_y - m}, {area.max_x + m, area.max_y + m}, dc);
}

// Turns earlier picks into the selection by giving them state 1; pick_list can then be emptied, as
// the state bits carry the selection from here on. mask counts only when any_type is false. After
// 0 the caller has to ask for a selection.
int keep_preselection(bool any_type, int mask, Dc* dc) {
    int kept;
    if (any_type) {
        // Nothing of a layer picks may not take is kept (the type filter
        // below drops such entities too).
        sel_drop_protected(&pick_list, dc);
        kept = sel_put_state(&pick_list, 1);
        if (kept > 0) sel_draw(&pick_list, highlight_mode(), dc);
    } else {
        kept = sel_filter_types_draw(&pick_list, 1, mask, highlight_mode(), dc);
    }
    if (kept <= 0) return 0;
    sel_clear(&pick_list);
    return 1;
}

int selection_step_event(int event, Dc* dc) { return selection_step_event(event, dc, &apply_picks_hl, &end_command); }

// Returns 1 when the selection is finished, 0 while it goes on and -1 once end has closed the
// command, after which the caller must not act.
int selection_step_event(int event, Dc* dc, int (*apply_picks)(EHEAD* list, Dc* dc), void (*end)(Dc* dc)) {
    switch (event) {
    case WM_LBUTTONDOWN:
        apply_picks(&draw_list, dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        return 1;
    case CMD_CANCEL:
    case CMD_ESC:
        end(dc);
        return -1;
    case CMD_SUSPEND:
        select_input(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        select_input(event, dc);
        return 0;
    default:
        return 0;
    }
}

void drag_free_copy() {
    ehead_free(&drag_list);
    ehead_init(&drag_list);
}

void free_drag() {
    drag_free_copy();
    drag_image_erase(0, nullptr);
}

// ref_pt keeps the base point that drag_follow and drag_finish measure from. The rubber line
// starts with no length and rb_drawn at 0, so the first move has no line to erase.
void start_translation_drag() {
    ref_pt = input_pt;
    rb_anchor = input_pt;
    rb_end = input_pt;
    rb_drawn = 0;
    base_pt = input_pt;
    base_pt_set = 1;
    drag_image_init(&draw_list, &drag_list);
}

void drag_follow(Dc* dc) {
    rubber_line_erase(dc);
    // Must come before drag_xform changes, since an XOR image goes away only when drawn again in
    // its old place.
    drag_image_erase(drag_image_flags(), dc);
    DPT p;
    cur_input_point(&p);
    // Measured from the base point and not from the last position, so rounding does not pile up:
    // base (2,3) and cursor (7,1) give a shift of (5,-2).
    drag_xform = translation(p.x - ref_pt.x, p.y - ref_pt.y);
    rb_end = p;
    rubber_line_draw(dc);
}

namespace {

void erase_selection(Dc* dc) {
    Dc* d = dc_unless_filled(dc);
    // Taken now because the deletion below empties the selection out of the drawing.
    const EBOX area = selected_area();
    if (d) draw_selected(&draw_list, bg_erase_mode(), d);
    undo_delete_selected_step(&draw_list);
    redraw_area(area, d);
    sel_set_clear();
    end_command_nodc();
}

void explode_selection(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    Dc* d = dc_unless_filled(dc);
    const EBOX area = selected_area();
    if (d) {
        // Distorted instances first, one by one, then the whole selection.
        for (ENODE* e = draw_list.first; e; e = e->next)
            if ((e->flags & EF_SEL_MASK) == 1 && e->type == ET_INSERT && (e->flags & EF_DISTORTED))
                sel_draw_entity(e, bg_erase_mode(), d);
        draw_selected(&draw_list, bg_erase_mode(), d);
    }
    // drag_list serves as a scratch list for the pieces, so whatever an earlier drag left in it
    // goes first.
    ehead_free(&drag_list);
    ehead_init(&drag_list);
    copy_limit_on = 0;
    copy_selected_exploded(&draw_list, &drag_list);
    // One step: the new entities and the exploded ones, which leave the
    // drawing into it.
    stamp_ehead_record(&drag_list);
    undo_delete_selected(&draw_list);
    undo_step_set_flag();
    for (ENODE* e = drag_list.first; e; e = e->next) {
        clear_state_bits(e);
        if (d) sel_draw_entity(e, DRAWF_DRAW | DRAWF_MEASURE | DRAWF_OWN_COLOR, d);
    }
    // Filled before the splice, while drag_list holds the new pieces and nothing else.
    sel_set_fill(&drag_list, 1);
    ehead_splice(&draw_list, &drag_list);
    redraw_area(area, d);
    end_command_nodc();
}

// The frame of erase and explode. act runs on a kept preselection or when the selection is
// finished, and must end the command itself.
int run(int event, Dc* dc, bool any_type, int mask, void (*act)(Dc*)) {
    if (event == CMD_START) {
        reset_cmd_state(1);
        pick_type_mask = mask;
        set_cmd_name();
        if (keep_preselection(any_type, mask, dc)) {
            act(dc);
            return 0;
        }
        select_input(CMD_START, dc);
        return 0;
    }
    if (selection_step_event(event, dc) == 1) act(dc);
    return 0;
}

// --- move ---------------------------------------------------------------------

constexpr int STR_BASE_POINT = 2401;
constexpr int STR_SECOND_POINT = 2402;

// CMD_START does not set DRAG_SELECT, so it has to be the value that reset_cmd_state leaves in
// cmd_step.
enum DragStep { DRAG_SELECT = 0, DRAG_BASE = 1, DRAG_SECOND = 2 };

// Takes the rubber line and the drag image off the screen.
void drag_erase_images(Dc* dc) {
    if (cmd_step != DRAG_SECOND) return;
    rubber_line_erase(dc);
    drag_image_erase(drag_image_flags(), dc);
}

void drag_after_selection(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    prompt(STR_BASE_POINT);
    cmd_step = DRAG_BASE;
    input_point(CMD_START, dc);
}

void drag_take_base(Dc* dc) {
    start_translation_drag();
    prompt(STR_SECOND_POINT);
    cmd_step = DRAG_SECOND;
    input_point(CMD_START, dc);
}

void drag_finish(const DragTranslateCommand& c, Dc* dc) {
    // The image comes off before the copy it is drawn from is freed. c.finish runs last and has to
    // end the command, as move_apply does.
    drag_erase_images(dc);
    drag_free_copy();
    c.finish(translation(input_pt.x - ref_pt.x, input_pt.y - ref_pt.y), dc);
}

void drag_cancel(const DragTranslateCommand& c, Dc* dc) {
    drag_erase_images(dc);
    drag_free_copy();
    c.cancel(dc);
}

void move_apply(const XFORM& t, Dc* dc) {
    Dc* d = dc_unless_filled(dc);
    const EBOX area = selected_area();
    if (d) draw_selected(&draw_list, bg_erase_mode(), d);
    // Saved before the transformation, so that the undo step holds the old positions.
    undo_save_selected_step(&draw_list);
    sel_set_fill_xform(&draw_list, &t, 0, d, 1);
    unselect_all(&draw_list);
    EBOX changed = area;
    // area covers the old places and sel_set_area the new ones; both need redrawing, the old for
    // what the erasing cut into.
    changed.add(sel_set_area());
    redraw_area(changed, d);
    end_command_nodc();
}

const DragTranslateCommand kMove = {PICK_MASK_ERASE, &move_apply, &end_command};

}  // namespace

int run_drag_translate_command(int event, Dc* dc, const DragTranslateCommand& c) {
    if (event == CMD_START) {
        reset_cmd_state(1);
        pick_type_mask = c.mask;
        set_cmd_name();
        if (keep_preselection(false, c.mask, dc)) {
            drag_after_selection(dc);
            return 0;
        }
        select_input(CMD_START, dc);
        return 0;
    }
    if (cmd_step == DRAG_SELECT) {
        if (selection_step_event(event, dc) == 1) drag_after_selection(dc);
        return 0;
    }
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == DRAG_BASE)
            drag_take_base(dc);
        else
            drag_finish(c, dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == DRAG_SECOND) drag_follow(dc);
        return 0;
    case CMD_REPEAT:
        // drag_follow only takes the old image off; the new one is drawn here, step by step.
        if (cmd_step == DRAG_SECOND) drag_image_step(drag_image_flags(), dc);
        return 0;
    case CMD_ENTER:
        // An empty line cancels; text the point input did not take beeps.
        if (typed_text[0] != '\0') {
            reprompt_beep();
            input_point(CMD_START, dc);
            return 0;
        }
        drag_cancel(c, dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_CANCEL:
    case CMD_ESC:
        drag_cancel(c, dc);
        return 0;
    case CMD_SUSPEND:
        // cmd_step and the copy in drag_list stay as they are, so the drag can go on after the
        // interruption.
        drag_erase_images(dc);
        input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        input_point(event, dc);
        if (cmd_step == DRAG_SECOND) {
            // The drag image draws itself again step by step.
            drag_image_erase(drag_image_flags(), nullptr);
            rubber_line_draw(dc);
        }
        return 0;
    default:
        return 0;
    }
}

int cmd_move(int event, Dc* dc) { return run_drag_translate_command(event, dc, kMove); }

// With any type allowed the mask does not filter the preselection; it only becomes pick_type_mask.
// Explode below uses its mask for both.
int cmd_erase(int event, Dc* dc) { return run(event, dc, true, PICK_MASK_ERASE, &erase_selection); }

int cmd_explode(int event, Dc* dc) { return run(event, dc, false, PICK_MASK_EXPLODE, &explode_selection); }
