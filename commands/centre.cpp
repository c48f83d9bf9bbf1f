/*
 * Moves the selected objects so that the middle of their box lands on a target: the middle of
 * other entities' box, the middle of two points, or a single point. Events advance cmd_step from
 * choosing the objects, through the target, to the H/V/A answer, where finish does the move.
 * Objects and boundary entities share one selection, so the objects are parked while the boundary
 * is picked. Each way out of those steps must restore them, after the boundary entities have been
 * unselected or saved.
 */
#include "commands/centre.h"

#include <cctype>

#include "commands/editsel.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/rubberband.h"
#include "view/workarea.h"

namespace {

constexpr int STR_FIRST_POINT = 2581;
constexpr int STR_SELECT_BOUNDARY = 2582;
constexpr int STR_HOW = 2583;
constexpr int STR_BOUNDARY_OR_POINTS = 2584;
constexpr int STR_SECOND_OR_SAME = 2585;

// The order matters: on_suspend and on_repaint compare with <=, taking steps up to CENTRE_MORE as
// selecting and those up to CENTRE_SECOND as point input.
enum CentreStep {
    CENTRE_SELECT = 0,     // the objects
    CENTRE_BOUNDARY = 1,   // the first boundary entity, or P for two points
    CENTRE_MORE = 2,       // more boundary entities
    CENTRE_FIRST = 3,      // the first point
    CENTRE_SECOND = 4,     // the second point
    CENTRE_HOW_BOX = 5,    // H/V/A after the points
    CENTRE_HOW_BOUND = 6,  // H/V/A after the boundary entities
};

struct CentreState {
    DPT centre{};  // the middle of the objects' box
    DPT target{};  // where it goes
    DPT first{};   // the first point of the box
};
CentreState g;

// Boundary entities are shown in the line-editing colour with the
// highlight's pen.
uint32_t boundary_mode() { return (highlight_mode() & ~0xFFFFFFu) | (line_edit_color & 0xFFFFFF); }

// The first typed character, upper-cased (0 when nothing was typed).
char typed_key() {
    const char* t = typed_text;
    while (*t == ' ' || *t == '\t') ++t;
    // The cast is needed because toupper is undefined for a negative char. Leading blanks are
    // skipped, so "  p" gives 'P'.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(*t)));
}

DPT middle_of_selected() {
    double x0, y0, x1, y1;
    ext_of_selected(&draw_list, &x0, &y0, &x1, &y1);
    return DPT{(x0 + x1) / 2, (y0 + y1) / 2};
}

void ask_selection(int prompt_id, Dc* dc) {
    set_select_prompt(prompt_id);
    select_input(CMD_SELECT, dc);
}

void ask_how() {
    // The answer comes by key, so no point or selection input stays active.
    input_state = INPUT_NONE;
    prompt(STR_HOW);
}

void ask_point(int prompt_id, Dc* dc) {
    prompt(prompt_id);
    input_point(CMD_START, dc);
}

// The boundary entities unselected and drawn normally (the view painted
// again when one of them is filled and fills are shown).
void drop_boundary(Dc* dc) {
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc_unless_filled(dc));
}

void after_objects(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    // Has to be taken before parking, which removes the objects from the selection that
    // middle_of_selected reads.
    g.centre = middle_of_selected();
    park_selection(&draw_list);
    cmd_step = CENTRE_BOUNDARY;
    ask_selection(STR_BOUNDARY_OR_POINTS, dc);
}

void to_points(Dc* dc) {
    // The point steps run with the objects selected again, so finish has nothing to restore after
    // CENTRE_HOW_BOX.
    restore_parked_selection(&draw_list);
    cmd_step = CENTRE_FIRST;
    base_pt_set = 0;
    ask_point(STR_FIRST_POINT, dc);
}

void take_first(Dc* dc) {
    g.first = input_pt;
    // Already a complete target: an empty Enter at the second point uses it unchanged.
    g.target = input_pt;
    rb_anchor = input_pt;
    rb_end = input_pt;
    rb_drawn = 0;
    base_pt = input_pt;
    base_pt_set = 1;
    cmd_step = CENTRE_SECOND;
    ask_point(STR_SECOND_OR_SAME, dc);
}

void follow(Dc* dc) {
    DPT p;
    cur_input_point(&p);
    // The old rectangle must be erased while rb_end still holds its corner.
    rubber_rect_erase(dc);
    rb_end = p;
    rubber_rect_draw(dc);
}

void take_second(Dc* dc) {
    rubber_rect_erase(dc);
    rb_end = input_pt;
    // The rectangle stays visible during the H/V/A question; finish or on_cancel removes it.
    rubber_rect_draw(dc);
    // Points (0,0) and (10,4) give the target (5,2).
    g.target = DPT{(g.first.x + input_pt.x) / 2, (g.first.y + input_pt.y) / 2};
    cmd_step = CENTRE_HOW_BOX;
    ask_how();
}

void finish(char key, Dc* dc) {
    if (cmd_step == CENTRE_HOW_BOX) {
        rubber_rect_erase(dc);
    } else {
        // The boundary must be unselected before the objects return, or it would be moved along
        // with them.
        drop_boundary(dc);
        restore_parked_selection(&draw_list);
    }
    // A, an empty Enter and a middle click leave both true. With centre (3,4) and target (5,2), H
    // moves by (2,0), V by (0,-2) and A by (2,-2).
    const bool horizontal = key != 'V', vertical = key != 'H';
    XFORM t;
    xform_identity(&t);
    if (horizontal) t.e = g.target.x - g.centre.x;
    if (vertical) t.f = g.target.y - g.centre.y;
    // Saved before the alignment flags and the coordinates change, so that undo covers both.
    undo_save_selected_step(&draw_list);
    Dc* d = dc_unless_filled(dc);
    // The old area must be read before the move; it is joined with the new one below so that both
    // places are repainted.
    const EBOX area = selected_area();
    if (d) draw_selected(&draw_list, bg_erase_mode(), d);
    if (horizontal) {
        for (ENODE* e = draw_list.first; e; e = e->next) {
            // Only selected inserts with a code above 31 go on, and those on switched-off or
            // system layers are left out. Their alignment field is cleared and set to 1, the other
            // flags stay.
            if (!(e->flags & EF_SEL_MASK) || e->type != ET_INSERT || as_insert(e)->code <= 31) continue;
            if (layer_table.GetState(e->layer) == LAYER_OFF || layer_table.IsSys(e->layer) == 1) continue;
            e->flags = (e->flags & ~static_cast<uint32_t>(CHAR_ALIGN_MASK)) | (1u << CHAR_ALIGN_SHIFT);
        }
    }
    sel_set_fill_xform(&draw_list, &t, 0, d, 1);
    EBOX changed = area;
    changed.add(sel_set_area());
    redraw_area(changed, d);
    end_command_nodc();
}

void on_enter(int event, Dc* dc) {
    // A middle click has no typed text, so it counts as an empty Enter whatever typed_text holds.
    const char key = event == CMD_ENTER ? typed_key() : 0;
    switch (cmd_step) {
    case CENTRE_SELECT:
        after_objects(dc);
        return;
    case CENTRE_BOUNDARY:
        if (key == 0 || key == 'P') {
            to_points(dc);
        } else {
            // Only P (or nothing) chooses the two points.
            beep_error();
            ask_selection(STR_BOUNDARY_OR_POINTS, dc);
        }
        return;
    case CENTRE_MORE:
        // The objects are still parked, so this is the box of the boundary entities alone.
        g.target = middle_of_selected();
        cmd_step = CENTRE_HOW_BOUND;
        ask_how();
        return;
    case CENTRE_FIRST:
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    case CENTRE_SECOND:
        // Tests the raw text, so even a single blank is refused here, whereas typed_key would skip
        // it.
        if (event == CMD_ENTER && typed_text[0] != '\0') {
            reprompt_beep();
            input_point(CMD_START, dc);
            return;
        }
        // The first point alone is the target.
        cmd_step = CENTRE_HOW_BOX;
        ask_how();
        return;
    default:
        if (key != 0 && key != 'H' && key != 'V' && key != 'A') {
            reprompt_beep();
            ask_how();
            return;
        }
        finish(key, dc);
        return;
    }
}

void on_click(Dc* dc) {
    switch (cmd_step) {
    case CENTRE_SELECT:
        apply_picks_hl(&draw_list, dc);
        return;
    case CENTRE_BOUNDARY:
        apply_picks(&draw_list, boundary_mode(), dc);
        // A click that picks nothing stays in this step, where P or an empty Enter can still
        // choose the two points.
        if (count_selected(&draw_list) > 0) {
            cmd_step = CENTRE_MORE;
            ask_selection(STR_SELECT_BOUNDARY, dc);
        }
        return;
    case CENTRE_MORE:
        apply_picks(&draw_list, boundary_mode(), dc);
        return;
    case CENTRE_FIRST:
        take_first(dc);
        return;
    case CENTRE_SECOND:
        take_second(dc);
        return;
    default:
        return;  // the H/V/A prompt takes keys only
    }
}

void on_cancel(Dc* dc) {
    const int s = cmd_step;
    // Same order as in finish: the boundary goes first, then the objects come back.
    if (s == CENTRE_MORE || s == CENTRE_HOW_BOUND) drop_boundary(dc);
    if (s == CENTRE_BOUNDARY || s == CENTRE_MORE || s == CENTRE_HOW_BOUND) restore_parked_selection(&draw_list);
    if (s == CENTRE_SECOND || s == CENTRE_HOW_BOX) rubber_rect_erase(dc);
    end_command(dc);
}

void on_suspend(int event, Dc* dc) {
    const int s = cmd_step;
    // The boundary is saved as picks before the objects take the selection back; on_repaint builds
    // it up again from these picks.
    if (s == CENTRE_MORE || s == CENTRE_HOW_BOUND) selection_to_picks(&draw_list);
    if (s == CENTRE_BOUNDARY || s == CENTRE_MORE || s == CENTRE_HOW_BOUND) restore_parked_selection(&draw_list);
    if (s <= CENTRE_MORE) {
        select_input(event, dc);
    } else if (s <= CENTRE_SECOND) {
        if (s == CENTRE_SECOND) rubber_rect_erase(dc);
        input_point(event, dc);
    } else if (s == CENTRE_HOW_BOX) {
        rubber_rect_erase(dc);
    }
    cmd_suspended = SUSPEND_DONE;
}

void on_repaint(int event, Dc* dc) {
    const int s = cmd_step;
    if (s == CENTRE_BOUNDARY || s == CENTRE_MORE || s == CENTRE_HOW_BOUND) {
        // Drawn before parking, since afterwards the objects are no longer in the selection that
        // draw_selected goes through.
        draw_selected(&draw_list, highlight_mode(), dc);
        park_selection(&draw_list);
    }
    if (s == CENTRE_MORE || s == CENTRE_HOW_BOUND) {
        const int saved = pick_add;
        // The saved picks are applied with pick_add at 1 whatever the user's setting, which is put
        // back right after.
        pick_add = 1;
        apply_picks(&draw_list, boundary_mode(), dc);
        pick_add = saved;
    }
    if (s == CENTRE_SELECT) draw_selected(&draw_list, highlight_mode(), dc);
    if (s <= CENTRE_MORE) {
        select_input(event, dc);
    } else if (s <= CENTRE_SECOND) {
        if (s == CENTRE_FIRST || s == CENTRE_SECOND) draw_selected(&draw_list, highlight_mode(), dc);
        rb_drawn = 0;
        input_point(event, dc);
    } else {
        if (s == CENTRE_HOW_BOX) {
            draw_selected(&draw_list, highlight_mode(), dc);
            // The old rectangle is taken as gone, so it is marked as not drawn and then drawn
            // afresh.
            rb_drawn = 0;
            rubber_rect_draw(dc);
        }
        ask_how();
    }
}

}  // namespace

int cmd_center_align(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        g = CentreState{};
        reset_cmd_state1();
        set_cmd_name();
        pick_type_mask = PICK_MASK_CENTRE;
        cmd_step = CENTRE_SELECT;
        // Objects chosen before the command make the selecting step unnecessary; after_objects
        // still ends the command if the selection turns out empty.
        if (sel_filter_types_draw(&pick_list, 1, PICK_MASK_CENTRE, highlight_mode(), dc) > 0) {
            sel_clear(&pick_list);
            after_objects(dc);
        } else {
            select_input(CMD_START, dc);
        }
        return 0;
    case WM_LBUTTONDOWN:
        on_click(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == CENTRE_SECOND) follow(dc);
        return 0;
    case CMD_ENTER:
    case WM_MBUTTONDOWN:
        on_enter(event, dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        on_cancel(dc);
        return 0;
    case CMD_SUSPEND:
        on_suspend(event, dc);
        return 0;
    case CMD_REPAINT:
        on_repaint(event, dc);
        return 0;
    default:
        return 0;
    }
}
