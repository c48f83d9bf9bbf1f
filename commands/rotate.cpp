#include "commands/rotate.h"

#include <cmath>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"

// --- group ids of copies ---------------------------------------------------------------

void GroupIdRenewal::copied(const ENODE* source, ENODE* copy) {
    if (!source || !copy) return;
    if (copy->type != ET_INSERT) {
        last_ = 0;
        return;
    }
    const uint32_t g = as_insert(source)->group;
    if (g != last_) {
        if (given_ != 0) ++group_serial;
        given_ = 0;
        last_ = g;
    }
    as_insert(copy)->group = group_serial;
    ++given_;
}

void GroupIdRenewal::finish() {
    if (given_ != 0) ++group_serial;
    given_ = 0;
    last_ = 0;
}

// --- the shared walk -------------------------------------------------------------------------

namespace {

// How an instance's own placement follows the transform of its base point.
struct InsertTurn {
    bool mirror;   // mirror about a line of direction `angle`, else rotate by `angle`
    double angle;
};

void turn_insert(INSERT* i, const InsertTurn& t) {
    if (t.mirror) {
        i->xscale = -i->xscale;
        i->slant = -i->slant;
        i->angle = static_cast<float>(2.0 * t.angle - i->angle - GEOM_PI);
    } else {
        i->angle = static_cast<float>(i->angle + t.angle);
    }
    insert_norm_angle(i);
}

void turn_selected(EHEAD* list, const XFORM* x, int mirror, const InsertTurn& t, int copy, Dc* dc) {
    if (!list || !x) return;
    undo_begin();
    if (!copy) undo_save_selected(list);
    GroupIdRenewal ids;
    // Copies go to the end of the same list: only the entities that were
    // there when the walk began are visited.
    ENODE* e = list->first;
    for (int i = 0, count = list->no; e && i < count; ++i, e = e->next) {
        if ((e->flags & EF_SEL_MASK) != 1) continue;
        ENODE* w = e;
        if (copy) {
            clear_state_bits(e);
            sel_draw_entity(e, DRAW_NORMAL, dc);
            ENODE* c = copy_enode(list, e);
            if (!c) break;
            stamp_new(c);
            ids.copied(e, c);
            w = c;
        } else {
            sel_draw_entity(e, bg_erase_mode(), dc);
        }
        xform_enode(w, x, mirror);
        if (w->type == ET_INSERT) turn_insert(as_insert(w), t);
        clear_state_bits(w);
        sel_draw_entity(w, DRAW_NORMAL_EXT, dc);
    }
    ids.finish();
    undo_next_serial();
}

}  // namespace

void rotate_selected(EHEAD* list, const XFORM* x, int mirror, double angle, int copy, Dc* dc) {
    turn_selected(list, x, mirror, InsertTurn{false, angle}, copy, dc);
}

void mirror_selected(EHEAD* list, const XFORM* x, int mirror, double dx, double dy, int copy, Dc* dc) {
    const double angle = std::fabs(dx) < 1e-6 && std::fabs(dy) < 1e-6 ? 0.0 : std::atan2(dy, dx);
    turn_selected(list, x, mirror, InsertTurn{true, angle}, copy, dc);
}

// --- the commands --------------------------------------------------------------------------

namespace {

constexpr int STR_BASE_POINT = 2401;
constexpr int STR_SECOND_POINT = 2402;
constexpr int STR_ENTER_ANGLE = 2410;
constexpr int STR_DELETE_OLD = 2412;

enum TurnStep { TURN_SELECT = 0, TURN_BASE = 1, TURN_SECOND = 2, TURN_ASK = 3 };

struct TurnState {
    bool mirror = false;  // the running command is mirror
    XFORM work{};         // the transform applied once the question is answered
    DPT second{};         // mirror: the second point of the line
};
TurnState g;

// The mirror about the line through p and q; about y = 0 when the two points
// (nearly) coincide.
XFORM mirror_through(DPT p, DPT q) {
    XFORM m;
    xform_identity(&m);
    LINE_EQ l{0.0, 1.0, 0.0};
    if (std::fabs(p.x - q.x) >= 1e-8 || std::fabs(p.y - q.y) >= 1e-8) line_eq(p, q, &l);
    xform_mirror_line(l.a, l.b, l.c, &m);
    return m;
}

// The drag image drawn to its end at once (it stays while the question waits).
void drag_show_whole(Dc* dc) {
    if (!dc) return;
    while (drag_next && drag_drawn < drag_list.no) {
        const int before = drag_drawn;
        drag_image_step(drag_image_flags(), dc);
        if (drag_drawn == before) break;
    }
}

// Takes the rubber line and the drag image off the screen.
void erase_images(Dc* dc) {
    if (cmd_step == TURN_SECOND && g.mirror) rubber_line_erase(dc);
    if (cmd_step == TURN_SECOND || cmd_step == TURN_ASK) drag_image_erase(drag_image_flags(), dc);
}

void cancel(Dc* dc) {
    erase_images(dc);
    free_drag();
    end_command(dc);
}

void after_selection(Dc* dc) {
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    prompt(STR_BASE_POINT);
    cmd_step = TURN_BASE;
    input_point(CMD_START, dc);
}

void take_base(Dc* dc) {
    ref_pt = input_pt;
    drag_image_init(&draw_list, &drag_list);
    cmd_step = TURN_SECOND;
    if (g.mirror) {
        rb_anchor = input_pt;
        rb_end = input_pt;
        rb_drawn = 0;
        base_pt = input_pt;
        base_pt_set = 1;
        drag_xform = mirror_through(input_pt, input_pt);
        drag_mirrored = 1;
        prompt(STR_SECOND_POINT);
        input_point(CMD_START, dc);
    } else {
        input_has_default = 0;
        set_value_label(STR_ENTER_ANGLE);
        input_angle(CMD_SELECT, dc);
    }
}

void follow(Dc* dc) {
    DPT p;
    cur_input_point(&p);
    if (g.mirror) {
        rubber_line_erase(dc);
        drag_image_erase(drag_image_flags(), dc);
        drag_xform = mirror_through(ref_pt, p);
        drag_mirrored = 1;
        rb_end = p;
        rubber_line_draw(dc);
        return;
    }
    drag_image_erase(drag_image_flags(), dc);
    const double dx = p.x - ref_pt.x, dy = p.y - ref_pt.y;
    drag_xform = rotation_about(ref_pt, std::fabs(dx) + std::fabs(dy) < 1e-10 ? 0.0 : std::atan2(dy, dx));
}

// The transform is known: the drag image shows it whole while the question
// waits.
void ask(Dc* dc) {
    if (g.mirror) {
        rubber_line_erase(dc);
        g.second = input_pt;
        g.work = mirror_through(ref_pt, input_pt);
    } else {
        g.work = rotation_about(ref_pt, input_ang);
    }
    drag_image_erase(drag_image_flags(), dc);
    drag_xform = g.work;
    drag_mirrored = g.mirror ? 1 : 0;
    drag_show_whole(dc);
    base_pt_set = 0;
    prompt(STR_DELETE_OLD);
    cmd_step = TURN_ASK;
}

void answer(Dc* dc) {
    const int k = peek_upper(typed_text);
    if (k != 0 && k != 'Y' && k != 'N') {
        reprompt_beep();
        return;
    }
    erase_images(dc);
    free_drag();
    Dc* d = dc_unless_filled(dc);
    sel_set_fill(&draw_list, 0);
    const int copy = k == 'N' ? 1 : 0;
    // Changed in place, the old shapes are erased from under what crosses them.
    EBOX area = copy ? EBOX{} : selected_area();
    if (g.mirror)
        mirror_selected(&draw_list, &g.work, 1, g.second.x - ref_pt.x, g.second.y - ref_pt.y, copy, d);
    else
        rotate_selected(&draw_list, &g.work, 0, input_ang, copy, d);
    if (!copy) area.add(sel_set_area());
    redraw_area(area, d);
    end_command_nodc();
}

void on_enter(Dc* dc) {
    if (cmd_step == TURN_ASK) {
        answer(dc);
        return;
    }
    if (typed_text[0] == '\0') {
        cancel(dc);
        return;
    }
    // Text the point or angle input did not take: mirror ignores it.
    if (g.mirror) return;
    reprompt_beep();
    if (cmd_step == TURN_BASE) input_point(CMD_START, dc);
}

int run(int event, Dc* dc) {
    if (event == CMD_START) {
        reset_cmd_state(1);
        pick_type_mask = PICK_MASK_DEFAULT;
        set_cmd_name();
        if (keep_preselection(false, PICK_MASK_DEFAULT, dc))
            after_selection(dc);
        else
            select_input(CMD_START, dc);
        return 0;
    }
    if (cmd_step == TURN_SELECT) {
        if (selection_step_event(event, dc) == 1) after_selection(dc);
        return 0;
    }
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == TURN_BASE)
            take_base(dc);
        else if (cmd_step == TURN_SECOND)
            ask(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step == TURN_SECOND) follow(dc);
        return 0;
    case CMD_REPEAT:
        if (cmd_step == TURN_SECOND || cmd_step == TURN_ASK) drag_image_step(drag_image_flags(), dc);
        return 0;
    case CMD_ENTER:
        on_enter(dc);
        return 0;
    case WM_MBUTTONDOWN:
        if (cmd_step == TURN_ASK)
            answer(dc);
        else
            cancel(dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        cancel(dc);
        return 0;
    case CMD_SUSPEND:
        erase_images(dc);
        if (cmd_step == TURN_SECOND && !g.mirror)
            input_angle(event, dc);
        else if (cmd_step != TURN_ASK)
            input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        // The drag image was taken off before the view was drawn again.
        drag_image_erase(drag_image_flags(), nullptr);
        if (cmd_step == TURN_ASK) {
            // It shows whole again while the question waits, so that the
            // answer takes exactly it off the screen.
            drag_show_whole(dc);
            prompt(STR_DELETE_OLD);
        } else if (cmd_step == TURN_SECOND && !g.mirror) {
            input_angle(CMD_SELECT, dc);
        } else {
            input_point(event, dc);
            if (cmd_step == TURN_SECOND) {
                rb_drawn = 0;
                rubber_line_draw(dc);
            }
        }
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int cmd_rotate(int event, Dc* dc) {
    if (event == CMD_START) g = TurnState{};
    return run(event, dc);
}

int cmd_mirror(int event, Dc* dc) {
    if (event == CMD_START) {
        g = TurnState{};
        g.mirror = true;
    }
    return run(event, dc);
}
