/*
 * Moves picked strings and mirrors or reverses selected entities, as two event-driven commands
 * over the shared draw_list. Each command first gathers a selection, then saves an undo step,
 * erases the old picture, changes the geometry, draws the result and dispatches CMD_START to begin
 * again. The move keeps its progress in cmd_step and takes its displacement from two points. The
 * reversal has no step of its own: reverse_mode decides both what a pick gathers and whether
 * characters are reordered or entities mirrored. Undo saving and erasing must come before the
 * change, because both need the old state.
 */
#include "text/reverse.h"

#include <cstring>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "text/relayout.h"
#include "text/shapecmds.h"
#include "text/textcfg.h"
#include "text/textstring.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"

namespace {

constexpr uint32_t kDrawMeasure = DRAW_MODE_NORMAL | DRAWF_MEASURE;
constexpr int kMaskInserts = 1 << (ET_INSERT - 1);  // 512
constexpr int kMaskAll = 1919;                      // types 1-7, 9, 10, 11
constexpr int STR_BASE_POINT = 2401;
constexpr int STR_SECOND_POINT = 2402;

// Accepts null, so a caller can pass a next pointer without testing it first.
bool selected_of(const ENODE* e, uint32_t id) {
    return e && e->type == ET_INSERT && (e->flags & EF_SEL_MASK) == EF_SELECTED && as_insert(e)->group == id;
}

}  // namespace

int reverse_strings(EHEAD* list, Dc* dc) {
    if (!list) return 0;
    int runs = 0;
    for (ENODE* e = list->first; e;) {
        if (e->type != ET_INSERT || (e->flags & EF_SEL_MASK) != EF_SELECTED) {
            e = e->next;
            continue;
        }
        INSERT* first = as_insert(e);
        const uint32_t id = first->group;
        // Saved before the exchange: afterwards the first node holds the contents of the last
        // character, position included.
        const double bx = first->x, by = first->y;
        // The run: consecutive selected characters of the id.
        ENODE* last = first;
        while (last != list->last && selected_of(last->next, id)) last = last->next;
        // Found while the run is still intact, so the outer loop resumes behind it and does not
        // handle its characters twice.
        ENODE* after = last == list->last ? nullptr : last->next;
        for (ENODE* n = first;; n = n->next) {
            sel_draw_entity(n, bg_erase_mode(), dc);
            if (n == last) break;
        }
        // Exchanges contents from both ends inwards while the nodes stay linked as they were. With
        // 3 characters a and b meet on the middle one, which stays; with 4, after two exchanges a
        // is the third node and b the second, so a->prev == b ends the loop.
        for (ENODE *a = first, *b = last; a != b && a->prev != b; a = a->next, b = b->prev) {
            INSERT tmp;
            std::memcpy(static_cast<void*>(&tmp), a, sizeof tmp);
            ent_assign(a, b);
            ent_assign(b, &tmp);
        }
        // The layout starts at the first node's base point, so the old start has to be put back
        // before it runs.
        first->x = bx;
        first->y = by;
        relayout_string_horizontal(list, first, char_spacing, eng_char_spacing, cfg_sentence_fix_space, text_width, 0);
        for (ENODE* n = first;; n = n->next) {
            measure_entity(n);
            if (n == last) break;
        }
        // Selection is cleared only here because the layout recognises the run by it. Clearing it
        // also lets a later run with the same id be the first one found when its turn comes.
        draw_string_run_unselect(list, id, kDrawMeasure, dc);
        ++runs;
        e = after;
    }
    return runs;
}

// Draws only the new picture; the caller must have erased the old one while the entities were
// still selected.
void mirror_entities(EHEAD* list, const XFORM* x, int mirror, double axis_angle, Dc* dc) {
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if ((e->flags & EF_SEL_MASK) != EF_SELECTED) continue;
        xform_enode(e, x, mirror);
        if (e->type == ET_INSERT) {
            INSERT* i = as_insert(e);
            i->xscale = -i->xscale;
            i->slant = -i->slant;
            // A direction f mirrored about an axis t becomes 2t - f; the further half turn makes
            // up for the negated x scale, which already points the character backwards. About a
            // vertical axis (90 degrees) a character at 30 degrees gets 180 - 180 - 30 = -30.
            i->angle = static_cast<float>(2.0 * axis_angle - GEOM_PI - i->angle);
            insert_norm_angle(i);
        }
        e->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
        measure_entity(e);
        sel_draw_entity(e, kDrawMeasure, dc);
    }
}

void mirror_selection_in_box(EHEAD* list, int mode, Dc* dc) {
    double x0, y0, x1, y1;
    ext_of_selected(list, &x0, &y0, &x1, &y1);
    // A vertical flip uses the horizontal middle line. For a box from (0,0) to (10,4) the axis
    // runs from (0,2) to (10,2); otherwise it runs from (5,0) to (5,4).
    const bool vertical_flip = mode == ID_SHAPE_REVERSE_VERT;
    const DPT p = vertical_flip ? DPT{x0, (y0 + y1) / 2} : DPT{(x0 + x1) / 2, y0};
    const DPT q = vertical_flip ? DPT{x1, (y0 + y1) / 2} : DPT{(x0 + x1) / 2, y1};
    LINE_EQ l{0.0, 1.0, -(y0 + y1) / 2};
    line_eq(p, q, &l);
    XFORM m;
    xform_identity(&m);
    xform_mirror_line(l.a, l.b, l.c, &m);
    draw_selected(list, bg_erase_mode(), dc);
    // The angle has to agree with the direction from p to q: 0 for the horizontal axis, a quarter
    // turn for the upright one.
    mirror_entities(list, &m, 1, vertical_flip ? 0.0 : GEOM_PI / 2, dc);
}

// --- move string ------------------------------------------------------------------------

namespace {

enum MoveStep { MV_SELECT = 0, MV_BASE = 1, MV_SECOND = 2 };

void move_erase_images(Dc* dc) {
    // The rubber line and drag image exist only while the second point is awaited, so cancelling
    // in an earlier step draws nothing here.
    if (cmd_step != MV_SECOND) return;
    rubber_line_erase(dc);
    drag_image_erase(drag_image_flags(), dc);
}

void move_ask_base(Dc* dc) {
    prompt(STR_BASE_POINT);
    cmd_step = MV_BASE;
    base_pt_set = 0;
    input_point(CMD_START, dc);
}

void move_ask_second(Dc* dc) {
    // Set again at each request, so that a repeated prompt still measures from the first point.
    base_pt = ref_pt;
    base_pt_set = 1;
    input_point(CMD_START, dc);
}

void move_take_base(Dc* dc) {
    start_translation_drag();
    prompt(STR_SECOND_POINT);
    cmd_step = MV_SECOND;
    move_ask_second(dc);
}

void move_finish(Dc* dc) {
    move_erase_images(dc);
    drag_free_copy();
    // With the first point at (2,3) and the second at (7,1) the characters move by (5,-2).
    const XFORM t = translation(input_pt.x - ref_pt.x, input_pt.y - ref_pt.y);
    undo_save_selected_step(&draw_list);
    Dc* d = dc_unless_filled(dc);
    // Taken before the transform, so it describes the place the characters are leaving.
    const EBOX area = selected_area();
    if (d) draw_selected(&draw_list, bg_erase_mode(), d);
    sel_set_fill_xform(&draw_list, &t, 0, d, 1);
    redraw_area(area, d);
    cmd_dispatch(CMD_START, dc);
}

}  // namespace

int cmd_shape_move_string(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        cmd_step = MV_SELECT;
        const int kept = text_select_prologue(dc);
        sel_window_ok = 0;
        // At 0 the prologue has already started the selection prompt.
        if (kept <= 0) return 0;
        // A single preselected character acts like a click and brings the rest of its string after
        // it; several are dropped and the operator picks afresh. Either way the base point is
        // asked for only after Enter.
        if (kept == 1) {
            selection_to_picks(&draw_list);
            pick_string_tails(&draw_list, dc);
        } else {
            unselect_all(&draw_list);
        }
        select_input(CMD_START, dc);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (cmd_step == MV_SELECT)
            pick_string_tails(&draw_list, dc);
        else if (cmd_step == MV_BASE)
            move_take_base(dc);
        else
            move_finish(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == MV_SECOND) drag_follow(dc);
        return 0;
    case CMD_REPEAT:
        if (cmd_step == MV_SECOND) drag_image_step(drag_image_flags(), dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        if (cmd_step == MV_SELECT) {
            if (count_selected(&draw_list) == 0)
                end_command_nodc();
            else
                move_ask_base(dc);
        } else {
            // Enter gives no point, so the current one is asked for again; the second goes through
            // move_ask_second to restore its base.
            reprompt_beep();
            if (cmd_step == MV_BASE) {
                input_point(CMD_START, dc);
            } else {
                move_ask_second(dc);
            }
        }
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        move_erase_images(dc);
        drag_free_copy();
        end_command(dc);
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == MV_SELECT) {
            select_input(event, dc);
        } else {
            move_erase_images(dc);
            input_point(event, dc);
        }
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        if (cmd_step == MV_SELECT) {
            select_input(event, dc);
        } else {
            input_point(event, dc);
            if (cmd_step == MV_SECOND) {
                // After a repaint the old image is no longer on the screen: the null dc keeps this
                // call from drawing, and rb_drawn = 0 makes the rubber line start afresh.
                drag_image_erase(drag_image_flags(), nullptr);
                rb_drawn = 0;
                rubber_line_draw(dc);
            }
        }
        return 0;
    default:
        return 0;
    }
}

// --- reverse ------------------------------------------------------------------------------

namespace {

bool string_mode() { return reverse_mode == ID_SHAPE_REVERSE_STRING; }

int reverse_pick(EHEAD* list, Dc* dc) {
    return string_mode() ? pick_whole_strings(list, dc) : pick_lines_or_entities(list, dc);
}

// The title and the pick mask of the current sub-mode.
void take_sub_mode() {
    set_cmd_name_menu(MENU_REVERSE_MODES, reverse_mode, 0);
    // In string mode only characters can be picked, since reverse_strings passes over other types.
    pick_type_mask = string_mode() ? kMaskInserts : kMaskAll;
}

void reverse_apply(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    sel_set_fill(&draw_list, 0);
    undo_save_selected_step(&draw_list);
    Dc* d = dc_unless_filled(dc);
    // Measured before the entities change, while they are still selected.
    const EBOX area = selected_area();
    if (string_mode()) {
        reverse_strings(&draw_list, d);
    } else {
        mirror_selection_in_box(&draw_list, reverse_mode, d);
    }
    // Handles what is still selected; the characters and entities changed above were unselected as
    // they were drawn.
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, d);
    redraw_area(area, d);
    cmd_dispatch(CMD_START, dc);
}

}  // namespace

int cmd_shape_reverse(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        reset_cmd_state1();
        // Has to precede the filter below, which reads pick_type_mask.
        take_sub_mode();
        if (sel_filter_types_draw(&pick_list, 1, pick_type_mask, highlight_mode(), dc) > 0) {
            // A start that finds entities in pick_list applies the command at once. Left filled,
            // the list would be found again when reverse_apply dispatches CMD_START.
            sel_clear(&pick_list);
            selection_to_picks(&draw_list);
            reverse_pick(&draw_list, dc);
            reverse_apply(dc);
        } else {
            select_input(CMD_START, dc);
        }
        return 0;
    case ID_SHAPE_REVERSE:
        // Another sub-mode was chosen while the command runs.
        take_sub_mode();
        select_input(CMD_SELECT, dc);
        return 0;
    case CMD_HELP:
        return popup_cmd_menu(MENU_REVERSE_MODES);
    default:
        // A result of 1 means the selection was confirmed; picking and cancelling go through the
        // two callbacks.
        if (selection_step_event(event, dc, &reverse_pick, &end_command) == 1) reverse_apply(dc);
        return 0;
    }
}
