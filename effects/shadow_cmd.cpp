#include "effects/shadow_cmd.h"

#include "commands/editsel.h"
#include "core/island.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "effects/subtract.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"

double shadow_gap = 0;

namespace {

constexpr int STR_BASE_POINT = 2401;
constexpr int STR_SECOND_POINT = 2402;
// Circles, polylines and instances.
constexpr int kShadowTypes = 0x308;

enum Step { STEP_SELECT = 0, STEP_BASE = 1, STEP_SECOND = 2 };

void reset_shadow() { shadow_gap = 0; }
const bool registered_ = register_reset(&reset_shadow);

void erase_images(Dc* dc) {
    if (cmd_step != STEP_SECOND) return;
    rubber_line_erase(dc);
    drag_image_erase(drag_image_flags(), dc);
}

void free_drag() {
    ehead_free(&drag_list);
    ehead_init(&drag_list);
}

void after_selection(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    prompt(STR_BASE_POINT);
    cmd_step = STEP_BASE;
    input_point(CMD_START, dc);
}

void take_base(Dc* dc) {
    ref_pt = input_pt;
    rb_anchor = input_pt;
    rb_end = input_pt;
    rb_drawn = 0;
    base_pt = input_pt;
    base_pt_set = 1;
    drag_image_init(&draw_list, &drag_list);
    prompt(STR_SECOND_POINT);
    cmd_step = STEP_SECOND;
    input_point(CMD_START, dc);
}

void follow(Dc* dc) {
    rubber_line_erase(dc);
    drag_image_erase(drag_image_flags(), dc);
    DPT p;
    cur_input_point(&p);
    xform_identity(&drag_xform);
    drag_xform.e = p.x - ref_pt.x;
    drag_xform.f = p.y - ref_pt.y;
    rb_end = p;
    rubber_line_draw(dc);
}

void finish(Dc* dc) {
    erase_images(dc);
    free_drag();
    XFORM t;
    xform_identity(&t);
    t.e = input_pt.x - ref_pt.x;
    t.f = input_pt.y - ref_pt.y;
    make_shadow(&draw_list, &t, dc);
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    end_command_nodc();
}

void cancel(Dc* dc) {
    erase_images(dc);
    free_drag();
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    end_command(dc);
}

}  // namespace

int shadow_shapes(EHEAD* result, EHEAD* list, const XFORM* x, double gap, Dc* dc) {
    if (!result || !list || !x) return -1;
    CHEAD source, shadow;
    chead_init(&source);
    chead_init(&shadow);
    int r = 0;
    if (build_island_tree(list, &source, 1, 0) > 0) {
        copy_contour_tree_xform(&shadow, &source, x, nullptr);
        grow_contour_tree(&source, gap, dc);
        r = subtract_contour_sets(result, &source, &shadow, dc) > 0 ? 1 : 0;
    }
    free_contour_tree(&source);
    free_contour_tree(&shadow);
    return r;
}

int make_shadow(EHEAD* list, const XFORM* x, Dc* dc) {
    if (!list || !x) return -1;
    int layer = cur_layer, colour = cur_color;
    if (run_shadow_dlg(&layer, &colour, &shadow_gap) != 1) return -1;
    push_attrs_layer_color(layer, colour);
    EHEAD result;
    ehead_init(&result);
    shadow_shapes(&result, list, x, shadow_gap, dc);
    pop_attrs();
    if (stamp_ehead_record(&result) > 0) {
        for (ENODE* e = result.first; e; e = e == result.last ? nullptr : e->next) {
            e->flags &= ~EF_SEL_MASK;
            if (dc) sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
        }
        ehead_splice(list, &result);
    }
    ehead_free(&result);
    return 1;
}

int cmd_effect_shadow(int event, Dc* dc) {
    if (event == CMD_START) {
        reset_cmd_state(1);
        pick_type_mask = kShadowTypes;
        set_cmd_name();
        if (keep_preselection(false, kShadowTypes, dc)) {
            after_selection(dc);
            return 0;
        }
        select_input(CMD_START, dc);
        return 0;
    }
    if (cmd_step == STEP_SELECT) {
        if (selection_step_event(event, dc) == 1) after_selection(dc);
        return 0;
    }
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == STEP_BASE)
            take_base(dc);
        else
            finish(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == STEP_SECOND) follow(dc);
        return 0;
    case CMD_REPEAT:
        if (cmd_step == STEP_SECOND) drag_image_step(drag_image_flags(), dc);
        return 0;
    case CMD_ENTER:
        if (typed_text[0] != '\0') {
            reprompt_beep();
            input_point(CMD_START, dc);
            return 0;
        }
        cancel(dc);
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_CANCEL:
    case CMD_ESC: cancel(dc); return 0;
    case CMD_SUSPEND:
        erase_images(dc);
        input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        input_point(event, dc);
        if (cmd_step == STEP_SECOND) {
            drag_image_erase(drag_image_flags(), nullptr);
            rubber_line_draw(dc);
        }
        return 0;
    default: return 0;
    }
}
