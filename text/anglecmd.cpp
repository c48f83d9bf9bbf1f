/*
 * Asks for a slant and then a rotation, previews them on a box and writes them into the selected
 * characters. The command goes from begin through ask, follow and take_slant to apply; until apply
 * runs, the angles live in g and in drag_xform and the characters are untouched. Clicks and typed
 * text lead to the same take_slant and apply. The preview and the rubber line must be erased
 * before their data changes, and the polar readout setting that the command replaces is put back
 * when it ends.
 */
#include "text/anglecmd.h"

#include <cmath>

#include "commands/editsel.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "text/shapecmds.h"
#include "text/sizecmd.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/typed.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = 0.017453292519943295;
constexpr double kSlantLimit = 90.00000000000003;  // degrees; 90 itself passes
constexpr int STR_ZERO_VECTOR = 3005;
constexpr int STR_SLANT = 3102;
constexpr int STR_ROTATION = 3103;

// The angle of the line from ref to p against the x axis, in [0, pi).
double line_angle(double dx, double dy) {
    // dx must not be zero, which the callers check. Adding half a turn makes opposite directions
    // equal: dx = -1, dy = 1 gives -45 degrees, then 135.
    double a = std::atan(dy / dx);
    if (a < 0) a += kPi;
    return a;
}

enum AngleStep { ANGLE_SELECT = 0, ANGLE_SLANT = 1, ANGLE_ROTATION = 2 };

// What has to survive between events. slant is in radians and waits here for the rotation step;
// polar_before has a meaning only while polar_saved is set.
struct AngleState {
    double slant = 0;
    DPT ref{};
    bool polar_saved = false;
    int polar_before = 0;
};
AngleState g;

// Sets the transform without drawing; the image itself is drawn by drag_image_step on CMD_REPEAT.
void preview(double slant, double rotation) { slant_rotate_xform(g.ref.x, g.ref.y, 1, 1, slant, rotation, &drag_xform); }

// The rubber line and the preview off the screen.
void erase_images(Dc* dc) {
    rubber_line_erase(dc);
    drag_image_erase(drag_image_flags(), dc);
}

// Initialised again after freeing, so that the list can be filled by the next start. The callers
// take the image off the screen first, which is why no Dc is passed here.
void free_preview() {
    ehead_free(&drag_list);
    ehead_init(&drag_list);
    drag_image_erase(0, nullptr);
}

// Clearing the flag makes a second call harmless and lets the next start save the setting anew.
void restore_polar() {
    if (g.polar_saved) polar_readout = g.polar_before;
    g.polar_saved = false;
}

void leave(Dc* dc) {
    // The images are made in begin, so there is nothing to remove during selection.
    if (cmd_step != ANGLE_SELECT) {
        erase_images(dc);
        free_preview();
    }
    restore_polar();
    end_command(dc);
}

// Each angle is asked as a point relative to the reference point (an
// accepted point ends relative input, so the base is set every time).
void ask(int step, Dc* dc) {
    cmd_step = step;
    base_pt = g.ref;
    base_pt_set = 1;
    if (step == ANGLE_SLANT)
        prompt_num_default(STR_SLANT, 0.0);
    else
        prompt(STR_ROTATION);
    input_point(CMD_START, dc);
}

// Enter on the selection: the preview and the slant.
void begin(Dc* dc) {
    // Leaves by the short way, but the polar setting replaced at the start must still go back.
    if (count_selected(&draw_list) == 0) {
        restore_polar();
        end_command_nodc();
        return;
    }
    // Sets g.ref, which the rubber line and the base point of both angle inputs use.
    make_angle_preview(&draw_list, &drag_list, &g.ref);
    xform_identity(&drag_xform);
    rb_anchor = g.ref;
    rb_end = g.ref;
    rb_drawn = 0;
    ask(ANGLE_SLANT, dc);
}

void follow(Dc* dc) {
    DPT p;
    cur_input_point(&p);
    erase_images(dc);
    rb_end = p;
    rubber_line_draw(dc);
    // The slant step previews the slant alone; the rotation step keeps the accepted slant and adds
    // the turn.
    if (cmd_step == ANGLE_SLANT)
        preview(slant_while_dragging(g.ref, p), 0.0);
    else
        preview(g.slant, rotation_of_point(g.ref, p));
}

void take_slant(double slant, Dc* dc) {
    g.slant = slant;
    erase_images(dc);
    preview(slant, 0.0);
    ask(ANGLE_ROTATION, dc);
}

// The undo step and the erasing come before set_slant_rotation, while the characters still have
// their old shape. With with_rotation 0 the rotation argument is ignored.
void apply(double rotation, int with_rotation, Dc* dc) {
    erase_images(dc);
    free_preview();
    undo_save_selected_step(&draw_list);
    Dc* d = dc_unless_filled(dc);
    draw_selected(&draw_list, bg_erase_mode(), d);
    set_slant_rotation(&draw_list, g.slant, rotation, with_rotation);
    sel_set_fill(&draw_list, 0);
    unselect_draw(&draw_list, DRAW_MODE_NORMAL | DRAWF_MEASURE, d);
    cmd_dispatch(CMD_START, dc);
}

void on_click(Dc* dc) {
    if (cmd_step == ANGLE_SELECT) {
        apply_picks_hl(&draw_list, dc);
    } else if (cmd_step == ANGLE_SLANT) {
        double s = 0;
        // A point level with the reference shows no usable slant, so the same step is asked again.
        if (!slant_of_click(g.ref, input_pt, &s)) {
            error_id(STR_ZERO_VECTOR);
            ask(ANGLE_SLANT, dc);
            return;
        }
        take_slant(s, dc);
    } else {
        apply(rotation_of_point(g.ref, input_pt), 1, dc);
    }
}

// Enter with what point input did not take (or the right button: text).
void on_text(const char* text, Dc* dc) {
    // A mouse button arrives here as empty text: it starts the preview, then accepts slant 0, and
    // at the rotation step keeps the present rotations.
    if (cmd_step == ANGLE_SELECT) {
        begin(dc);
        return;
    }
    if (cmd_step == ANGLE_SLANT) {
        double s = 0;
        if (typed_slant(text, &s))
            take_slant(s, dc);
        else {
            reprompt_beep();
            ask(ANGLE_SLANT, dc);
        }
        return;
    }
    double r = 0;
    const int k = typed_rotation(text, &r);
    if (k < 0) {
        reprompt_beep();
        ask(ANGLE_ROTATION, dc);
        return;
    }
    // k is 1 for a typed angle and 0 for keeping the old ones, so it serves directly as
    // with_rotation.
    apply(r, k, dc);
}

}  // namespace

void slant_rotate_xform(double x0, double y0, double sx, double sy, double slant, double rotation, XFORM* out) {
    if (!out) return;
    xform_identity(out);
    // The order matters: the reference point goes to the origin, is sheared and turned there, and
    // goes back, so it stays fixed. With unit scales and a slant of 45 degrees, a point 2 above it
    // moves 2 to the right before the rotation.
    xform_translate(-x0, -y0, out);
    XFORM shear;
    xform_identity(&shear);
    shear.a = sx;
    shear.c = std::tan(slant) * sy;
    shear.d = sy;
    xform_concat(out, &shear);
    xform_rotate(rotation, out);
    xform_translate(x0, y0, out);
}

void make_angle_preview(EHEAD* list, EHEAD* drag, DPT* ref) {
    double x = 0, y = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The cell coordinates are compared only after the search has returned 0, its result for a
    // character found.
    const bool inside = nearest_char_to_view_centre(list, &x, &y, &x0, &y0, &x1, &y1) == 0 && x0 >= view_left &&
                        y0 >= view_bottom && x1 <= view_right && y1 <= view_top;
    if (!inside) {
        // For a view from 0 to 100 in x, the box spans 25 to 75 and the reference is 50.
        const double w = view_right - view_left, h = view_top - view_bottom;
        x = (view_left + view_right) / 2.0;
        y = (view_bottom + view_top) / 2.0;
        x0 = view_left + w / 4.0;
        y0 = view_bottom + h / 4.0;
        x1 = view_right - w / 4.0;
        y1 = view_top - h / 4.0;
    }
    if (ref) *ref = DPT{x, y};
    // The drag image is made of the selected entities of a list: the box
    // is built selected in a list of its own and copied in.
    EHEAD box;
    ehead_init(&box);
    // The first corner is repeated at the end, so that the fourth line closes the box.
    const DPT c[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 4; ++i)
        if (SNODE* l = new_line(&box, c[i], c[i + 1])) l->flags |= EF_SELECTED;
    drag_image_init(&box, drag);
    ehead_free(&box);
}

// The angles are assigned, not added, so repeating the call changes nothing more. Entities other
// than inserts are counted but left as they are.
int set_slant_rotation(EHEAD* list, double slant, double rotation, int with_rotation) {
    int n = 0;
    for (ENODE* e = list ? list->first : nullptr; e; e = e->next) {
        if ((e->flags & EF_SEL_MASK) != EF_SELECTED) continue;
        ++n;
        if (e->type != ET_INSERT) continue;
        INSERT* ch = as_insert(e);
        ch->slant = static_cast<float>(slant);
        insert_check_shape(ch);
        if (with_rotation) {
            ch->angle = static_cast<float>(rotation);
            insert_norm_angle(ch);
        }
        // Measured last, when both angles are final.
        measure_entity(ch);
    }
    return n;
}

double slant_while_dragging(DPT ref, DPT p) {
    const double dx = p.x - ref.x, dy = p.y - ref.y;
    // A vertical line is caught here because line_angle divides by dx. A point 1 to the right and
    // 2 up has a line angle of about 63.4 degrees and gives a slant of about 26.6.
    if (std::fabs(dx) < 1e-8 || std::fabs(dy) < 1e-8) return 0.0;
    return kPi / 2 - line_angle(dx, dy);
}

int slant_of_click(DPT ref, DPT p, double* slant) {
    const double dx = p.x - ref.x, dy = p.y - ref.y;
    // On refusal *slant is not written.
    if (std::fabs(dy) < 1e-8) return 0;
    const double s = std::fabs(dx) >= 1e-8 ? kPi / 2 - line_angle(dx, dy) : 0.0;
    if (slant) *slant = s;
    return 1;
}

double rotation_of_point(DPT ref, DPT p) {
    const double dx = p.x - ref.x, dy = p.y - ref.y;
    // Both differences must vanish, unlike in the slant test, since atan2 copes with one of them
    // being zero.
    if (std::fabs(dx) < 1e-8 && std::fabs(dy) < 1e-8) return 0.0;
    return std::atan2(dy, dx);
}

int typed_slant(const char* text, double* slant) {
    double v = 0;
    const int r = typed_value(text ? text : "", &v);
    // Result 2 stands for an empty line and means upright. Otherwise the value must parse and lie
    // within the limit: 45 is taken, 90.5 is refused, and the negated comparison refuses NaN as
    // well.
    if (r == 2) v = 0;
    else if (r != 1 || !(std::fabs(v) < kSlantLimit)) return 0;
    if (slant) *slant = v * kDegree;
    return 1;
}

int typed_rotation(const char* text, double* rotation) {
    // Looked at before parsing, so that an empty line or N is not reported as a bad number.
    const int k = peek_upper(text);
    if (k == 0 || k == 'N') return 0;
    double v = 0;
    if (typed_value(text, &v) != 1) return -1;
    if (rotation) *rotation = v * kDegree;
    return 1;
}

int cmd_shape_angle(int event, Dc* dc) {
    switch (event) {
    case CMD_START: {
        // apply restarts the command without restoring the setting. Saving again then would store
        // the 1 set below as the operator's own value.
        if (!g.polar_saved) {
            g.polar_before = polar_readout;
            g.polar_saved = true;
        }
        polar_readout = 1;
        if (text_select_prologue(dc) > 0) {
            draw_selected(&draw_list, highlight_mode(), dc);
            begin(dc);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        on_click(dc);
        return 0;
    case CMD_MOVE:
        if (cmd_step != ANGLE_SELECT) follow(dc);
        return 0;
    case CMD_REPEAT:
        if (cmd_step != ANGLE_SELECT) drag_image_step(drag_image_flags(), dc);
        return 0;
    case CMD_ENTER:
        on_text(typed_text, dc);
        return 0;
    case WM_MBUTTONDOWN:
        on_text("", dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        leave(dc);
        return 0;
    case CMD_SUSPEND:
        if (cmd_step == ANGLE_SELECT) {
            select_input(event, dc);
        } else {
            erase_images(dc);
            input_point(event, dc);
        }
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT:
        draw_selected(&draw_list, highlight_mode(), dc);
        if (cmd_step == ANGLE_SELECT) {
            select_input(event, dc);
        } else {
            // The view was drawn afresh: nothing of the images is left on it.
            rb_drawn = 0;
            drag_image_erase(0, nullptr);
            input_point(event, dc);
        }
        return 0;
    default:
        return 0;
    }
}
