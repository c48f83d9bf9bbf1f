/*
 * Turns user events into a finished distance, angle or selection before the running command sees
 * them. input_dispatch hands an event to the state named by input_state; with no state active it
 * goes straight to cmd_dispatch. A value comes from two clicks, typed text or a default, a
 * selection from a hit entity or a two-corner window, and the command then receives WM_LBUTTONDOWN
 * as the sign that it is ready. CMD_START enters a state afresh, while CMD_SELECT enters it with a
 * reference point or prompt the caller has already set. CMD_SUSPEND saves the prompt in
 * saved_prompt and CMD_REPAINT brings it back.
 */
#include "view/inputstate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/geom.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"
#include "view/promptkeep.h"
#include "view/rubberband.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/typed.h"

char input_label[256];
int input_has_default;
// In the units the user types, so degrees for an angle; set_value converts it.
double input_default;
double input_dist;
// Radians. Two clicks give a value from 0 to 2 pi, but a typed or default angle is not brought
// into that range: -90 becomes about -1.5708.
double input_ang;
DPT ref_pt;
int ref_pt_set;
int polar_readout;
char sel_prompt_buf[80];
DPT win_start;
DPT win_end;
// 0 while the first corner is awaited, 1 once win_start is set and the second is awaited.
int win_step;
// 1 while the band is on the screen. It keeps the exclusive-or drawing paired, since one draw too
// many would leave a band behind.
int win_band_drawn;
// 1 when a click on empty space in select_input opened the window, so that finishing it returns to
// entity picking.
int win_from_click;
const char* win_corner_names[3];  // loaded with the snap names (view/pointinput.cpp)
char saved_prompt[260];

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double k2Pi = 6.283185307179586;
constexpr int STR_ANGLE_SECOND = 2108;  // "第二點"
constexpr int STR_SELECT = 2109;        // "選取圖形"
constexpr int STR_DIST_SECOND = 2111;   // "第二點"
constexpr DRAW_FLAGS kDashStyle = 0x01000000;  // pen style 1, dashed

CMD_HANDLER g_cut_path_state;
int g_saved_prompt_cmd;  // the command whose prompt saved_prompt holds
int g_saved_readout;  // polar_readout before the distance or angle state began

// win_corner_names and the cut path handler are left alone: they are loaded or installed from
// elsewhere and are not part of an input in progress.
void reset_input_states() {
    input_label[0] = '\0';
    input_has_default = 0;
    input_default = 0.0;
    input_dist = 0.0;
    input_ang = 0.0;
    ref_pt = DPT{};
    ref_pt_set = 0;
    polar_readout = 0;
    sel_prompt_buf[0] = '\0';
    win_start = DPT{};
    win_end = DPT{};
    win_step = 0;
    win_band_drawn = 0;
    win_from_click = 0;
    saved_prompt[0] = '\0';
    g_saved_prompt_cmd = 0;
    g_saved_readout = 0;
}
const bool registered_ = register_reset(&reset_input_states);

void rest_input_states(int) { input_has_default = 0; }

void clear_prompt_line() {
    CmdHooks& h = cmd_hooks();
    if (h.clear_prompt)
        h.clear_prompt();
    else
        set_prompt("");
}

void marker_off(Dc* dc) {
    if (autosnap_hooks().marker_off) autosnap_hooks().marker_off(dc);
}

void show_prompt() { set_prompt(prompt_text); }

// Puts a formatted prompt into prompt_text, cut at a character boundary
// when it is too long, and shows it.
template <class... A>
void show_prompt_fmt(const char* fmt, A... args) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, args...);
    // Big5 characters can take two bytes, so a cut at a fixed byte could leave half a character at
    // the end of the prompt.
    const size_t len = big5_prefix_len(buf, std::strlen(buf), sizeof prompt_text - 1);
    std::memcpy(prompt_text, buf, len);
    prompt_text[len] = '\0';
    show_prompt();
}

void save_prompt() {
    std::snprintf(saved_prompt, sizeof saved_prompt, "%s", prompt_text);
    note_saved_prompt_owner();
}

// An empty saved_prompt means nothing was saved, and the current prompt stays. The saved text is
// not cleared here; drop_stale_saved_prompt does that.
void restore_prompt() {
    if (saved_prompt[0]) {
        std::snprintf(prompt_text, sizeof prompt_text, "%s", saved_prompt);
        show_prompt();
    }
}

// Copies select_prompt (filled with the default text when empty) into
// sel_prompt_buf, cutting it at a character boundary when too long.
void take_select_prompt() {
    if (!select_prompt || !select_prompt[0]) set_select_prompt(STR_SELECT);
    const size_t len = big5_prefix_len(select_prompt, std::strlen(select_prompt), sizeof sel_prompt_buf - 1);
    std::memcpy(sel_prompt_buf, select_prompt, len);
    sel_prompt_buf[len] = '\0';
}

// --- distance and angle ------------------------------------------------------------

struct ValueState {
    int state;          // 2 or 3
    int second_word;    // string of the second-point word
    bool sets_cursor;   // CMD_START / CMD_SELECT set the cross-hair
};
const ValueState kDistance{INPUT_DISTANCE, STR_DIST_SECOND, true};
const ValueState kAngle{INPUT_ANGLE, STR_ANGLE_SECOND, false};

// The second-point word appears only once ref_pt_set is 1, so callers set that flag first. If
// load_str gives null, the prompt falls back to the form without the word.
void value_prompt(const ValueState& vs) {
    char def[64] = "";
    if (input_has_default) format_real(def, sizeof def, 6, input_default);
    const char* second = ref_pt_set ? load_str(vs.second_word) : nullptr;
    if (second && input_has_default)
        show_prompt_fmt("%s %s %s <%s>: ", cmd_name, input_label, second, def);
    else if (second)
        show_prompt_fmt("%s %s %s: ", cmd_name, input_label, second);
    else if (input_has_default)
        show_prompt_fmt("%s %s <%s>: ", cmd_name, input_label, def);
    else
        show_prompt_fmt("%s %s: ", cmd_name, input_label);
}

void value_start(const ValueState& vs, Dc* dc) {
    // input_point is started first and input_state assigned last, so this state is the one in
    // force whatever the point input set.
    input_point(CMD_START, dc);
    // install_ref_pt switches polar_readout on, so the earlier value is kept here for deliver and
    // value_cancel to put back.
    g_saved_readout = polar_readout;
    ref_pt_set = 0;
    value_prompt(vs);
    if (vs.sets_cursor) view_set_cursor(0);
    input_state = vs.state;
}

// The reference point is ref_pt: the rubber line runs from it and
// relative input counts from it.
void install_ref_pt(const ValueState& vs) {
    rb_anchor = ref_pt;
    base_pt = ref_pt;
    base_pt_set = 1;
    polar_readout = 1;
    // Must precede value_prompt, which reads the flag to ask for the second point.
    ref_pt_set = 1;
    value_prompt(vs);
}

// Ends the state and reports the value as a click, whether it was clicked, typed or a default, so
// the command needs only one case for it. input_state is cleared before the dispatch, so the
// command can start its next input from inside that call without having it wiped afterwards.
int deliver(const ValueState& vs, Dc* dc) {
    (void)vs;
    rubber_line_erase(dc);
    polar_readout = g_saved_readout;
    input_state = 0;
    base_pt_set = 0;
    return cmd_dispatch(WM_LBUTTONDOWN, dc);
}

int value_cancel(int event, Dc* dc) {
    if (ref_pt_set) {
        draw_mark_pt(ref_pt, dc);
        rubber_line_erase(dc);
    }
    input_state = 0;
    polar_readout = g_saved_readout;
    ref_pt_set = 0;
    base_pt_set = 0;
    return cmd_dispatch(event, dc);
}

void set_value(const ValueState& vs, double v) {
    if (vs.state == INPUT_DISTANCE)
        input_dist = v;
    else
        input_ang = v * kDegToRad;  // typed and default angles are degrees
}

double angle_of(DPT from, DPT to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    // Coincident points have no direction and give 0.
    if (std::fabs(dx) <= 1e-8 && std::fabs(dy) <= 1e-8) return 0.0;
    double a = std::atan2(dy, dx);
    // atan2 returns negative angles below the x axis; adding a full turn makes them positive.
    // Straight down, dx 0 and dy -1, gives -1.5708 and becomes 4.7124.
    if (a < 0.0) a += k2Pi;
    return a;
}

}  // namespace

// Whoever fills saved_prompt must call this while cur_cmd is still the command that owns the text,
// or drop_stale_saved_prompt compares against the wrong command.
void note_saved_prompt_owner() { g_saved_prompt_cmd = cur_cmd; }

// A command that starts a new input no longer needs its own old prompt, and keeping it would let a
// later CMD_REPAINT show outdated text. A prompt saved by another command is kept: with 5 as the
// saver, a start under 5 drops it and a start under 7 does not.
void drop_stale_saved_prompt() {
    if (saved_prompt[0] && cur_cmd != 0 && cur_cmd == g_saved_prompt_cmd) saved_prompt[0] = '\0';
}

namespace {

int value_input(const ValueState& vs, int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        drop_stale_saved_prompt();
        value_start(vs, dc);
        return 0;
    case CMD_SELECT:
        value_start(vs, dc);
        // The caller has already put the first point in ref_pt. value_start clears ref_pt_set, so
        // the point is installed after it, and the next click is the second point.
        install_ref_pt(vs);
        return 0;
    case WM_LBUTTONDOWN:
        // The first click only fixes the reference point and is not passed on to the command.
        if (!ref_pt_set) {
            ref_pt = cmd_pt;
            install_ref_pt(vs);
            return 0;
        }
        if (vs.state == INPUT_DISTANCE)
            input_dist = pt_dist(cmd_pt, ref_pt);
        else
            input_ang = angle_of(ref_pt, cmd_pt);
        return deliver(vs, dc);
    case CMD_MOVE:
        if (ref_pt_set) {
            rb_anchor = ref_pt;
            // The old line is erased before rb_end takes the new cursor point.
            rubber_line_erase(dc);
            cur_input_point(&rb_end);
            rubber_line_draw(dc);
        }
        return cmd_dispatch(event, dc);
    case CMD_ENTER: {
        double v = 0.0;
        const int r = typed_value(typed_text, &v);
        if (r == -2) {
            // A number the drawing cannot hold: asked again.
            reprompt_beep();
            return 0;
        }
        // Result 1 uses the typed number and 2 uses the default if there is one. Anything else
        // goes to the command with this state still active.
        if (r == 1 || (r == 2 && input_has_default)) {
            set_value(vs, r == 1 ? v : input_default);
            marker_off(dc);
            return deliver(vs, dc);
        }
        return cmd_dispatch(event, dc);
    }
    case WM_MBUTTONDOWN:
        // The middle button accepts the default when one is offered and otherwise cancels the
        // input.
        if (input_has_default) {
            set_value(vs, input_default);
            return deliver(vs, dc);
        }
        return value_cancel(event, dc);
    case CMD_CANCEL:
    case CMD_ESC:
        return value_cancel(event, dc);
    case CMD_SUSPEND:
        marker_off(dc);
        if (ref_pt_set) rubber_line_erase(dc);
        // ref_pt and ref_pt_set are kept for the resume, while the shared base point and readout
        // are released. With input_state at 0, input_dispatch no longer leads here, so resuming
        // takes a direct call to input_distance or input_angle with CMD_REPAINT.
        save_prompt();
        base_pt_set = 0;
        polar_readout = 0;
        view_set_cursor(0);
        input_state = 0;
        return 0;
    case CMD_REPAINT:
        if (ref_pt_set) {
            // The base point was released on suspend and is rebuilt from ref_pt; the rubber line
            // itself returns with the next CMD_MOVE.
            base_pt = ref_pt;
            base_pt_set = 1;
            polar_readout = 1;
        }
        if (saved_prompt[0]) std::snprintf(prompt_text, sizeof prompt_text, "%s", saved_prompt);
        show_prompt();
        input_state = vs.state;
        return 0;
    default:
        return cmd_dispatch(event, dc);
    }
}

// --- window selection ------------------------------------------------------------------

void window_prompt() {
    const char* corner = win_corner_names[win_step == 0 ? 0 : 1];
    show_prompt_fmt("%s %s %s:", cmd_name, sel_prompt_buf, corner ? corner : "");
}

}  // namespace

// --- the band ----------------------------------------------------------------------------

void draw_window_band(Dc* dc) {
    // Exclusive-or drawing makes a second identical call remove the band, so win_start, win_end
    // and rb_color must not change between drawing and erasing.
    DRAW_FLAGS f = DF_XOR + rb_color;
    // Dashed only when the end is below the start in both coordinates: from (10,10) to (4,3) is
    // dashed, to (4,12) is solid.
    if (win_end.x < win_start.x && win_end.y < win_start.y) f |= kDashStyle;  // crossing
    set_draw_mode(f, dc);
    draw_rect_world(win_end.x, win_end.y, win_start.x, win_start.y, dc);
}

void band_draw(Dc* dc) {
    if (win_band_drawn) return;
    draw_window_band(dc);
    win_band_drawn = 1;
}

void band_erase(Dc* dc) {
    if (!win_band_drawn) return;
    draw_window_band(dc);
    win_band_drawn = 0;
}

// Acts only while input_state is still INPUT_WINDOW, so callers must run it before they change
// input_state; otherwise the band would stay on the screen.
void band_reset(Dc* dc) {
    if (input_state == INPUT_WINDOW && win_step == 1) {
        band_erase(dc);
        win_step = 0;
    }
}

// --- dispatch ------------------------------------------------------------------------------

void set_cut_path_state_handler(CMD_HANDLER fn) { g_cut_path_state = fn; }

int input_dispatch(int event, Dc* dc) {
    switch (input_state) {
    case INPUT_DISTANCE:
        return input_distance(event, dc);
    case INPUT_ANGLE:
        return input_angle(event, dc);
    case INPUT_PICK:
        return select_input(event, dc);
    case INPUT_WINDOW:
        return window_select_input(event, dc);
    case INPUT_CUT_PATH:
        if (g_cut_path_state) return g_cut_path_state(event, dc);
        return cmd_dispatch(event, dc);
    default:
        return cmd_dispatch(event, dc);
    }
}

int input_distance(int event, Dc* dc) { return value_input(kDistance, event, dc); }

int input_angle(int event, Dc* dc) { return value_input(kAngle, event, dc); }

int select_window_ok() { return input_state == INPUT_PICK && sel_window_ok ? 1 : 0; }

// Unlike select_window_ok, also true while the window state itself is active.
int select_takes_window() {
    return input_state == INPUT_WINDOW || (input_state == INPUT_PICK && sel_window_ok) ? 1 : 0;
}

int select_input(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        set_select_prompt(STR_SELECT);
        [[fallthrough]];
    case CMD_SELECT:
        drop_stale_saved_prompt();
        take_select_prompt();
        // Has to come before input_state becomes INPUT_PICK, as band_reset does nothing outside
        // the window state.
        band_reset(dc);
        show_prompt_fmt("%s %s:", cmd_name, sel_prompt_buf);
        view_set_cursor(1);
        input_state = INPUT_PICK;
        win_from_click = 0;
        snap_mode = 0;  // no object snap while selecting
        return 0;
    case WM_LBUTTONDOWN:
        view_set_cursor(1);
        // A hit is passed to the command with INPUT_PICK still set, so further entities can be
        // picked.
        if (pick_entity(&draw_list, input_pt.x, input_pt.y)) {
            show_prompt();
            return cmd_dispatch(event, dc);
        }
        if (select_window_ok()) {
            // The first call switches to the window state with win_step 0, and the second feeds it
            // this same click as the first corner. Neither clears win_from_click.
            win_from_click = 1;
            window_select_input(CMD_SELECT, dc);
            return window_select_input(WM_LBUTTONDOWN, dc);
        }
        reprompt_beep();
        return 0;
    case WM_MBUTTONDOWN:
    case CMD_CANCEL:
    case CMD_ESC:
        clear_prompt_line();
        view_set_cursor(0);
        input_state = 0;
        return cmd_dispatch(event, dc);
    case CMD_SUSPEND:
        marker_off(dc);
        // A click on empty space may have turned this selection into a window, whose band must be
        // erased as well. input_state is not cleared on suspend, so CMD_REPAINT can make the same
        // choice.
        if (input_state == INPUT_WINDOW) return window_select_input(event, dc);
        save_prompt();
        view_set_cursor(0);
        snap_mode = 0;
        clear_prompt_line();
        return 0;
    case CMD_REPAINT:
        if (input_state == INPUT_WINDOW) return window_select_input(event, dc);
        restore_prompt();
        view_set_cursor(1);
        return 0;
    default:
        return cmd_dispatch(event, dc);
    }
}

int window_select_input(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        set_select_prompt(STR_SELECT);
        [[fallthrough]];
    case CMD_SELECT:
        drop_stale_saved_prompt();
        take_select_prompt();
        band_reset(dc);
        win_step = 0;
        window_prompt();
        view_set_cursor(0);
        input_state = INPUT_WINDOW;
        return 0;
    case WM_LBUTTONDOWN: {
        if (win_step == 0) {
            win_start = input_pt;
            win_end = input_pt;
            win_step = 1;
            window_prompt();
            return 0;
        }
        // The band goes before the selection and the command can redraw anything, because
        // exclusive-or over changed pixels would leave traces.
        band_erase(dc);
        win_step = 0;
        int r = 0;
        // An empty window only beeps; the command is not told about it.
        if (window_select(&draw_list, win_start.x, win_start.y, input_pt.x, input_pt.y) > 0)
            r = cmd_dispatch(event, dc);
        else
            beep_error();
        // A window opened by a click returns to entity picking. Otherwise the window state stays
        // active and, with win_step back at 0, asks for a first corner again.
        if (win_from_click) {
            win_from_click = 0;
            select_input(CMD_SELECT, dc);
        } else {
            window_prompt();
        }
        return r;
    }
    case CMD_MOVE:
        if (input_state == INPUT_WINDOW) {
            if (win_step == 1) {
                // Erasing must use the old win_end, so it comes before the cursor position is
                // stored.
                band_erase(dc);
                dev_to_world_xy(cursor_dev_x, cursor_dev_y, &win_end.x, &win_end.y);
                band_draw(dc);
            }
            return 0;
        }
        return cmd_dispatch(event, dc);
    case CMD_ENTER:
        // Enter finishes the selection only with nothing typed and no corner set; once a first
        // corner is down it is refused with a beep.
        if (typed_text[0] == '\0' && win_step == 0) {
            view_set_cursor(0);
            clear_prompt_line();
            input_state = 0;
            return cmd_dispatch(event, dc);
        }
        reprompt_beep();
        return 0;
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
    case CMD_ESC:
        band_reset(dc);
        win_from_click = 0;
        input_state = 0;
        clear_prompt_line();
        return cmd_dispatch(event, dc);
    case CMD_SUSPEND:
        marker_off(dc);
        // win_step and win_start are kept, so after the resume the next CMD_MOVE draws the band
        // again from the same corner.
        if (win_step == 1) band_erase(dc);
        save_prompt();
        view_set_cursor(0);
        snap_mode = 0;
        clear_prompt_line();
        return 0;
    case CMD_REPAINT:
        restore_prompt();
        view_set_cursor(0);
        return 0;
    default:
        return cmd_dispatch(event, dc);
    }
}

// Starts the current kind of selection over with the prompt in select_prompt. A window that grew
// out of a click goes back to entity picking, and when no selection state is active a window
// selection is started.
void restart_select(Dc* dc) {
    band_reset(dc);
    if (input_state == INPUT_WINDOW && win_from_click) {
        win_from_click = 0;
        input_state = INPUT_PICK;
        select_input(CMD_SELECT, dc);
    } else if (input_state == INPUT_WINDOW) {
        window_select_input(CMD_SELECT, dc);
    } else if (input_state == INPUT_PICK) {
        select_input(CMD_SELECT, dc);
    } else {
        window_select_input(CMD_SELECT, dc);
    }
}

// The registered function withdraws the default, so a value offered for one input is not offered
// again after it has run.
void install_input_states() { register_rest_state(&rest_input_states); }
