/*
 * Copies the selected entities in one of three ways: to a second point (once or repeatedly), as a
 * rectangular array, or as a circular array. cmd_copy takes every event, runs the selection step,
 * handles cancel, suspend and repaint for all variants, and leaves the rest to the event function
 * of the variant in copy_mode. The sources stay selected in draw_list while the steps run, and the
 * build functions walk that selection. New copies collect in a local list that is stamped,
 * recorded and then spliced into draw_list, so one list is one undo step.
 */
#include "commands/copy.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "commands/cmdconv.h"
#include "commands/editsel.h"
#include "commands/rotate.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/typed.h"

// --- copies of the selection ----------------------------------------------------------

namespace {

// Copies each selected entity of source into target, transforms the copy and draws it, and returns
// how many were made. A null list or transform gives 0. If a copy cannot be made the walk stops,
// but the copies made so far stay in target and their group ids are still finished.
int copy_walk(EHEAD* target, EHEAD* source, const XFORM* x, int mirror, const double* turn, Dc* dc) {
    if (!target || !source || !x) return 0;
    GroupIdRenewal ids;
    int n = 0;
    ENODE* e = source->first;
    // The count is read before the loop, so entities appended to source during the walk would not
    // be copied in turn.
    for (int i = 0, count = source->no; e && i < count; ++i, e = e->next) {
        if ((e->flags & EF_SEL_MASK) != 1) continue;
        ENODE* c = copy_enode(target, e);
        if (!c) break;
        xform_enode(c, x, mirror);
        // Each pair of source and copy is reported, and finish runs only after the last pair, when
        // all members of a group have been seen.
        ids.copied(e, c);
        // An insert keeps an angle of its own, which is turned here and brought back into range.
        // With turn null it is left as xform_enode leaves it.
        if (turn && c->type == ET_INSERT) {
            INSERT* ins = as_insert(c);
            ins->angle = static_cast<float>(ins->angle + *turn);
            insert_norm_angle(ins);
        }
        clear_state_bits(c);
        sel_draw_entity(c, DRAW_NORMAL_EXT, dc);
        ++n;
    }
    ids.finish();
    return n;
}

}  // namespace

int copy_selected_xform(EHEAD* target, EHEAD* source, const XFORM* x, int mirror, Dc* dc) {
    return copy_walk(target, source, x, mirror, nullptr, dc);
}

// Only inserts depend on rotate_inserts; every other entity is simply transformed by x.
int copy_selected_rotated(EHEAD* target, EHEAD* source, const XFORM* x, double angle, int rotate_inserts, Dc* dc) {
    return copy_walk(target, source, x, 0, rotate_inserts ? &angle : nullptr, dc);
}

// Reads a whole number from typed text into out and returns 1, or returns 0 and leaves out alone.
// Text after the digits is ignored, so "12 x" gives 12. The sign is accepted, so callers that need
// a positive count must check for it.
int parse_count(const char* text, int* out) {
    if (!text || !out) return 0;
    // "5/0" or "1e400" is a number typed, and none the drawing holds.
    if (typed_value(text, nullptr) == -2) return 0;
    const char* s = text;
    while (*s == ' ' || *s == '\t') ++s;
    const char* digits = s;
    if (*digits == '+' || *digits == '-') ++digits;
    // strtoll would give 0 for text without digits, which could not be told from a typed 0.
    if (*digits < '0' || *digits > '9') return 0;
    // strtoll sets errno only on overflow and does not clear it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    // The value is read wider than int, so a count such as 3000000000 is refused here and not cut
    // down by the cast.
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN) return 0;
    *out = static_cast<int>(v);
    return 1;
}

// --- the command ------------------------------------------------------------------------------

namespace {

constexpr int STR_BASE_POINT = 2401;
constexpr int STR_SECOND_POINT = 2402;
constexpr int STR_CENTRE = 2405;
constexpr int STR_ENTER_ANGLE = 2410;
constexpr int STR_ROWS = 2531;
constexpr int STR_COLUMNS = 2532;
constexpr int STR_CELL_OR_DY = 2533;
constexpr int STR_DX = 2534;
constexpr int STR_BASE_OR_MULTIPLE = 2535;
constexpr int STR_COPY_COUNT = 2536;
constexpr int STR_TURN_ENTITIES = 2537;

// Steps of the variants; 0 is the selection of every variant.
enum SingleStep { ONE_BASE = 1, ONE_SECOND = 2, MANY_BASE = 3, MANY_SECOND = 4 };
// The step numbers overlap between the variants: step 2 is the columns here but the count in the
// circular array. cmd_step therefore means something only together with copy_mode.
enum ArrayStep { ARR_ROWS = 1, ARR_COLUMNS = 2, ARR_DY = 3, ARR_DX = 4, ARR_CELL = 5 };
enum PolarStep { POL_CENTRE = 1, POL_COUNT = 2, POL_ANGLE = 3, POL_ASK = 4 };

// Input gathered over several steps, put back to zeros at each start. saved_ortho holds a real
// value only during ARR_CELL.
struct CopyState {
    int rows = 0, columns = 0;  // the circular array keeps its count in rows
    double dx = 0.0, dy = 0.0;
    int saved_ortho = 0;
};
CopyState g;

// A step that waits for typed text alone: no point input runs.
void ask_typed(int id, int step) {
    input_state = INPUT_NONE;
    prompt(id);
    cmd_step = step;
}

void ask_point(int id, int step, Dc* dc) {
    prompt(id);
    cmd_step = step;
    input_point(CMD_START, dc);
}

// Which steps show what.
bool shows_line() { return copy_mode == ID_EDIT_COPY_SINGLE && (cmd_step == ONE_SECOND || cmd_step == MANY_SECOND); }
bool shows_rect() { return copy_mode == ID_EDIT_COPY_ARRAY && cmd_step == ARR_CELL; }
bool shows_drag() { return shows_line() || shows_rect() || (copy_mode == ID_EDIT_COPY_POLAR && cmd_step == POL_ANGLE); }
bool angle_step() { return copy_mode == ID_EDIT_COPY_POLAR && cmd_step == POL_ANGLE; }
bool point_step() {
    switch (copy_mode) {
    case ID_EDIT_COPY_SINGLE:
        return cmd_step >= ONE_BASE && cmd_step <= MANY_SECOND;
    case ID_EDIT_COPY_ARRAY:
        return cmd_step == ARR_DY || cmd_step == ARR_CELL;
    default:
        return cmd_step == POL_CENTRE;
    }
}

// What to erase is worked out from cmd_step, so this has to run before the step changes.
void erase_images(Dc* dc) {
    if (shows_line()) rubber_line_erase(dc);
    if (shows_rect()) rubber_rect_erase(dc);
    if (shows_drag()) drag_image_erase(drag_image_flags(), dc);
}

// Drops the preview and ends the command. Sets already placed by a multiple copy stay, since each
// was recorded when it was made.
void cancel(Dc* dc) {
    erase_images(dc);
    if (shows_drag()) free_drag();
    // Ortho is switched off only for the cell step, so only there is it put back.
    if (shows_rect()) ortho_on = g.saved_ortho;
    end_command(dc);
}

// One placement's copies are one undo step; they go to the end of the
// drawing all at once.
void place_copies(EHEAD* local) {
    // Stamping comes before the splice, while the list still holds the new copies and nothing
    // else.
    stamp_ehead_record(local);
    ehead_splice(&draw_list, local);
}

// The sources are released and drawn normally; the command ends.
void finish(EHEAD* local, Dc* d) {
    stamp_ehead_record(local);
    // The sources are unselected before the copies join draw_list, so this pass does not touch the
    // copies.
    sel_set_fill_unselect(&draw_list, DRAW_NORMAL, d, 1);
    ehead_splice(&draw_list, local);
    end_command_nodc();
}

// --- single and multiple copy ---

void single_take_base(Dc* dc) {
    start_translation_drag();
    ask_point(STR_SECOND_POINT, cmd_step == ONE_BASE ? ONE_SECOND : MANY_SECOND, dc);
}

// Sets one group of copies at the accepted point. The preview is erased first, so that it does not
// mix with the copies drawn. With the base at (10, 5) and the point at (14, 8) every copy moves by
// (4, 3).
void single_place(Dc* dc) {
    rubber_line_erase(dc);
    drag_image_erase(drag_image_flags(), dc);
    const XFORM t = translation(input_pt.x - ref_pt.x, input_pt.y - ref_pt.y);
    Dc* d = dc_unless_filled(dc);
    EHEAD local;
    ehead_init(&local);
    copy_selected_xform(&local, &draw_list, &t, 0, d);
    if (cmd_step == ONE_SECOND) {
        free_drag();
        finish(&local, d);
        return;
    }
    // Multiple: another set from the same base point at every further point.
    place_copies(&local);
    base_pt = ref_pt;
    base_pt_set = 1;
    // The next preview starts unmoved again; the sources are still selected and serve for the next
    // set.
    xform_identity(&drag_xform);
    ask_point(STR_SECOND_POINT, MANY_SECOND, dc);
}

void single_event(int event, Dc* dc) {
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == ONE_BASE || cmd_step == MANY_BASE)
            single_take_base(dc);
        else
            single_place(dc);
        return;
    case CMD_MOVE:
        if (shows_line()) drag_follow(dc);
        return;
    case CMD_ENTER:
        // Enter ends a multiple copy. At the first step an M switches to multiple copying and asks
        // for the base point anew; other text beeps and the same step goes on.
        if (cmd_step == MANY_SECOND) {
            cancel(dc);
        } else if (cmd_step == ONE_BASE && peek_upper(typed_text) == 'M') {
            ask_point(STR_BASE_POINT, MANY_BASE, dc);
        } else {
            reprompt_beep();
            // A base point exists only once the second point is being asked for.
            base_pt_set = shows_line() ? 1 : 0;
            input_point(CMD_START, dc);
        }
        return;
    default:
        return;
    }
}

// --- rectangular array ---

void build_array(Dc* dc) {
    Dc* d = dc_unless_filled(dc);
    xform_identity(&drag_xform);
    EHEAD local;
    ehead_init(&local);
    double y = 0.0;
    // Offsets are summed up row by row. Two rows and three columns with dx 10 and dy 5 give (10,
    // 0), (20, 0), (0, 5), (10, 5) and (20, 5); (0, 0) is skipped because the sources stand there.
    // All cells go into one list and so make one undo step.
    for (int i = 0; i < g.rows; ++i, y += g.dy) {
        double x = 0.0;
        for (int j = 0; j < g.columns; ++j, x += g.dx) {
            if (i == 0 && j == 0) continue;
            const XFORM t = translation(x, y);
            copy_selected_xform(&local, &draw_list, &t, 0, d);
        }
    }
    finish(&local, d);
}

void array_enter(Dc* dc) {
    switch (cmd_step) {
    case ARR_ROWS:
    case ARR_COLUMNS: {
        int n = 0;
        // Bad or non-positive input keeps the step, so the same question stands.
        if (!parse_count(typed_text, &n) || n < 1) {
            reprompt_beep();
            return;
        }
        if (cmd_step == ARR_ROWS) {
            g.rows = n;
            ask_typed(STR_COLUMNS, ARR_COLUMNS);
            return;
        }
        g.columns = n;
        // One row and one column hold just the sources, so there is nothing to copy. A single row
        // needs no dy and goes straight to dx; dy then keeps its 0 from the start.
        if (g.rows == 1 && n == 1)
            end_command(dc);
        else if (g.rows == 1)
            ask_typed(STR_DX, ARR_DX);
        else
            ask_point(STR_CELL_OR_DY, ARR_DY, dc);
        return;
    }
    case ARR_DY:
    case ARR_DX: {
        double v = 0.0;
        if (typed_value(typed_text, &v) != 1) {
            reprompt_beep();
            // The dy step also takes a click, so its point input has to be started again; the dx
            // step reads typed text alone.
            if (cmd_step == ARR_DY) input_point(CMD_START, dc);
            return;
        }
        if (cmd_step == ARR_DY) {
            g.dy = v;
            ask_typed(STR_DX, ARR_DX);
            return;
        }
        g.dx = v;
        build_array(dc);
        return;
    }
    default:
        reprompt_beep();
        if (cmd_step == ARR_CELL) {
            // The first corner remains the base point after a rejected Enter.
            base_pt_set = 1;
            input_point(CMD_START, dc);
        }
        return;
    }
}

// The cell size comes either from two typed distances or from two clicked corners. A click at the
// dy step chooses the corners and replaces both questions.
void array_event(int event, Dc* dc) {
    switch (event) {
    case CMD_ENTER:
        array_enter(dc);
        return;
    case WM_LBUTTONDOWN:
        if (cmd_step == ARR_DY) {
            // The first corner of the unit cell.
            start_translation_drag();
            g.saved_ortho = ortho_on;
            // With ortho on, the second corner would be held level with or above the first,
            // leaving dx or dy at 0.
            ortho_on = 0;
            ask_point(STR_SECOND_POINT, ARR_CELL, dc);
        } else if (cmd_step == ARR_CELL) {
            // Runs while cmd_step is still ARR_CELL, since the erasing depends on it. Corners at
            // (2, 3) and (12, 8) then give dx 10 and dy 5; a corner to the left or below gives
            // negative steps.
            erase_images(dc);
            free_drag();
            ortho_on = g.saved_ortho;
            g.dx = input_pt.x - ref_pt.x;
            g.dy = input_pt.y - ref_pt.y;
            build_array(dc);
        }
        return;
    case CMD_MOVE:
        if (cmd_step == ARR_CELL) {
            erase_images(dc);
            // The preview follows the bare cursor, while the click above uses the accepted
            // input_pt. The drag image is only moved here and is drawn again by the CMD_REPEAT
            // steps.
            const DPT p = raw_cursor_point();
            rb_end = p;
            rubber_rect_draw(dc);
            drag_xform = translation(p.x - ref_pt.x, p.y - ref_pt.y);
        }
        return;
    default:
        return;
    }
}

// --- circular array ---

void polar_build(Dc* dc) {
    // Only the first letter counts. Y or an empty answer turns the inserts too, N leaves their
    // angle alone, and anything else asks again.
    const int k = peek_upper(typed_text);
    if (k != 0 && k != 'Y' && k != 'N') {
        reprompt_beep();
        return;
    }
    Dc* d = dc_unless_filled(dc);
    EHEAD local;
    ehead_init(&local);
    double a = 0.0;
    // The count includes the sources, so the loop starts at 1. A count of 4 and an angle of a
    // quarter turn give copies at one, two and three quarter turns; input_ang is the step between
    // neighbours, not the whole sweep.
    for (int i = 1; i < g.rows; ++i) {
        a += input_ang;
        drag_xform = rotation_about(ref_pt, a);
        copy_selected_rotated(&local, &draw_list, &drag_xform, a, k == 'N' ? 0 : 1, d);
    }
    xform_identity(&drag_xform);
    finish(&local, d);
}

void polar_event(int event, Dc* dc) {
    switch (event) {
    case WM_LBUTTONDOWN:
        if (cmd_step == POL_CENTRE) {
            // The centre is kept in ref_pt, which both the preview and polar_build turn about.
            ref_pt = input_pt;
            ask_typed(STR_COPY_COUNT, POL_COUNT);
        } else if (cmd_step == POL_ANGLE) {
            // The accepted angle arrives as a click event. It stays in input_ang until the
            // question about turning is answered.
            drag_image_erase(drag_image_flags(), dc);
            free_drag();
            ask_typed(STR_TURN_ENTITIES, POL_ASK);
        }
        return;
    case CMD_MOVE:
        if (cmd_step == POL_ANGLE) {
            drag_image_erase(drag_image_flags(), dc);
            DPT p;
            cur_input_point(&p);
            const double dx = p.x - ref_pt.x, dy = p.y - ref_pt.y;
            // A cursor practically on the centre has no direction and shows no turn. Otherwise the
            // angle is that from the centre to the cursor: dx 0 and dy 5 give a quarter turn.
            drag_xform = rotation_about(ref_pt, std::fabs(dx) + std::fabs(dy) < 1e-10 ? 0.0 : std::atan2(dy, dx));
        }
        return;
    case CMD_ENTER:
        if (cmd_step == POL_COUNT) {
            int n = 0;
            if (!parse_count(typed_text, &n) || n < 1) {
                reprompt_beep();
                return;
            }
            g.rows = n;
            // A count of 1 is the sources alone, so the command ends without copies.
            if (n == 1) {
                end_command(dc);
                return;
            }
            input_has_default = 0;
            set_value_label(STR_ENTER_ANGLE);
            // The centre step needs no preview, so the drag image is first set up here, before the
            // angle input starts.
            drag_image_init(&draw_list, &drag_list);
            cmd_step = POL_ANGLE;
            input_angle(CMD_SELECT, dc);
        } else if (cmd_step == POL_ASK) {
            polar_build(dc);
        } else {
            reprompt_beep();
            if (cmd_step == POL_CENTRE) input_point(CMD_START, dc);
        }
        return;
    default:
        return;
    }
}

// --- common steps ---

void after_selection(Dc* dc) {
    // The selection step can end with nothing picked; no variant has work to do then.
    if (count_selected(&draw_list) == 0) {
        end_command_nodc();
        return;
    }
    view_set_cursor(0);
    switch (copy_mode) {
    case ID_EDIT_COPY_ARRAY:
        ask_typed(STR_ROWS, ARR_ROWS);
        return;
    case ID_EDIT_COPY_POLAR:
        ask_point(STR_CENTRE, POL_CENTRE, dc);
        return;
    default:
        ask_point(STR_BASE_OR_MULTIPLE, ONE_BASE, dc);
        return;
    }
}

// Takes the preview off the screen and suspends the input that is running. The steps that read
// typed text have no input to suspend.
void suspend(Dc* dc) {
    erase_images(dc);
    if (angle_step())
        input_angle(CMD_SUSPEND, dc);
    else if (point_step())
        input_point(CMD_SUSPEND, dc);
    if (shows_rect()) rb_drawn = 0;
    cmd_suspended = SUSPEND_DONE;
}

void repaint(Dc* dc) {
    // The selection is drawn highlighted again first, then the input and the preview of the
    // current step come back.
    draw_selected(&draw_list, highlight_mode(), dc);
    // The drag image draws itself again step by step.
    if (shows_drag()) drag_image_erase(drag_image_flags(), nullptr);
    if (angle_step()) {
        input_angle(CMD_SELECT, dc);
    } else if (point_step()) {
        input_point(CMD_REPAINT, dc);
        // The rubber shape is not on the fresh screen, so it counts as not drawn before it is
        // drawn anew.
        rb_drawn = 0;
        if (shows_line()) rubber_line_draw(dc);
        if (shows_rect()) rubber_rect_draw(dc);
    } else {
        // A step that waits for typed text has no input to bring its prompt back, so it is set
        // here.
        set_prompt(prompt_text);
    }
}

}  // namespace

int cmd_copy(int event, Dc* dc) {
    // The mode menu opens at any step, ahead of the step handling.
    if (event == CMD_HELP) return popup_cmd_menu(MENU_COPY_MODES);
    if (event == CMD_START) {
        g = CopyState{};
        reset_cmd_state(1);
        pick_type_mask = 1919;
        set_cmd_name_menu(MENU_COPY_MODES, copy_mode, 0);
        if (keep_preselection(false, pick_type_mask, dc))
            after_selection(dc);
        else
            select_input(CMD_START, dc);
        return 0;
    }
    // During the selection every event goes to the shared selection step, cancel and suspend
    // included, so the code below can rely on a step of the current variant.
    if (cmd_step == 0) {
        if (selection_step_event(event, dc) == 1) after_selection(dc);
        return 0;
    }
    switch (event) {
    case CMD_CANCEL:
    case CMD_ESC:
        cancel(dc);
        return 0;
    case WM_MBUTTONDOWN:
        // The right button answers the question of the circular array and
        // ends the other steps.
        if (copy_mode == ID_EDIT_COPY_POLAR && cmd_step == POL_ASK)
            polar_build(dc);
        else
            cancel(dc);
        return 0;
    // Advances the drag image a part at a time; the move handlers only erase it and set its new
    // transform.
    case CMD_REPEAT:
        if (shows_drag()) drag_image_step(drag_image_flags(), dc);
        return 0;
    case CMD_SUSPEND:
        suspend(dc);
        return 0;
    case CMD_REPAINT:
        repaint(dc);
        return 0;
    default:
        break;
    }
    switch (copy_mode) {
    case ID_EDIT_COPY_ARRAY:
        array_event(event, dc);
        break;
    case ID_EDIT_COPY_POLAR:
        polar_event(event, dc);
        break;
    default:
        single_event(event, dc);
        break;
    }
    return 0;
}
