/*
 * Turns clicks, typed text and snap menu choices into the point a command is waiting for.
 * input_point is installed as a command hook; each event first starts or stops the auto-snap
 * worker, then a click or typed text settles cmd_pt and snap_hit. accept_point passes either kind
 * on as the same left-button event. The auto-snap is reached only through autosnap_hooks, whose
 * entries may be empty. The rest keeps the snap mode, its prompt text and names, and the tracking
 * settings in the profile.
 */
#include "view/pointinput.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/qt/profile.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/promptkeep.h"
#include "view/mapping.h"
#include "view/typed.h"

// Entry 0 means no snap; entry i from 1 on is the bit 1 << (i - 1), so entry 5 is 16. The index
// also selects the name and the menu item.
const uint32_t snap_bit_table[SNAP_MODE_COUNT] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
const char* snap_mode_names[SNAP_MODE_COUNT];

HIT_REC snap_hit;
uint32_t snap_mode;
uint32_t snap_default;
int snap_mode_fixed;
uint32_t snap_mode_saved;
int snap_choice;
DPT cmd_pt;
DPT input_pt;
DPT base_pt;
int base_pt_set;
int ortho_on;
int ortho_suspended;
int cmd_takes_relative;
int view_focused;
int autosnap_on;

int autoextend_on;
int polar_track_on;
int track_ortho;
int track_abs;
int track_use_define;
double track_angle;
double track_user_angles[TRACK_USER_MAX];

namespace {

constexpr const char* kSection = "Settings";
constexpr int kWorkerWaitMs = 10000;
constexpr int STR_AT = 2110;             // "於"
constexpr int STR_FIRST_CORNER = 2426;   // "第一點"
constexpr int STR_SECOND_CORNER = 2427;  // "第二點"

// The names before the object-snap menu gives its own (the menu's words),
// UTF-8 here and kept in Big5 like every prompt text.
const char* const kBuiltinSnapNames[SNAP_MODE_COUNT] = {
    "鎖定解除", "中心點", "端點",   "插入點", "交叉點", "中點",
    "最近點",   "單點",   "垂直點", "象限點", "相切點", "延伸點",
};
const char* const kBuiltinCorners[2] = {"第一點", "第二點"};
// These strings own the bytes that snap_mode_names and win_corner_names point into, so a string
// that changes needs its pointer set again.
std::string g_builtin_names[SNAP_MODE_COUNT];
std::string g_builtin_corners[2];

// Texts load_snap_names took from the menu and the string table.
std::string g_loaded_names[SNAP_MODE_COUNT];
std::string g_loaded_corners[2];

void builtin_names() {
    for (int i = 0; i < SNAP_MODE_COUNT; ++i) {
        g_builtin_names[i] = utf8_to_big5(kBuiltinSnapNames[i]);
        // The pointer is moved to the built-in text before the loaded string is cleared, so it
        // never refers to a text that is gone.
        snap_mode_names[i] = g_builtin_names[i].c_str();
        g_loaded_names[i].clear();
    }
    for (int i = 0; i < 2; ++i) {
        g_builtin_corners[i] = utf8_to_big5(kBuiltinCorners[i]);
        win_corner_names[i] = g_builtin_corners[i].c_str();
        g_loaded_corners[i].clear();
    }
    win_corner_names[2] = nullptr;
}

void reset_point_input() {
    snap_hit = HIT_REC{};
    snap_mode = 0;
    snap_default = 0;
    snap_mode_fixed = 0;
    snap_mode_saved = 0;
    snap_choice = 0;
    cmd_pt = DPT{};
    input_pt = DPT{};
    base_pt = DPT{};
    base_pt_set = 0;
    ortho_on = 0;
    ortho_suspended = 0;
    cmd_takes_relative = 0;
    view_focused = 1;
    autosnap_on = 1;
    autoextend_on = 0;
    polar_track_on = 0;
    track_ortho = 1;
    track_abs = 1;
    track_use_define = 0;
    track_angle = 45.0;
    // A negative angle marks a free slot and ends the list.
    for (double& a : track_user_angles) a = -1.0;
    builtin_names();
}
// Runs the reset once during start-up as well, so the name pointers are set before a prompt uses
// them.
const bool registered_ = (reset_point_input(), register_reset(&reset_point_input));

// What reset_cmd_state puts back to rest of the point input.
void rest_point_input(int) {
    // Only what belongs to the running command. The user's settings, such as snap_default and
    // ortho_on, are kept.
    snap_mode = 0;
    base_pt_set = 0;
    cmd_takes_relative = 0;
    ortho_suspended = 0;
    snap_mode_fixed = 0;
}

// --- the auto-snap services through their hooks --------------------------------

int read_mark(SnapMarkInfo* m) {
    AutoSnapHooks& h = autosnap_hooks();
    *m = SnapMarkInfo{};
    if (!h.read_mark) return 0;
    // The hook's return value is the kind and overrides what it may have written there. Without a
    // hook the mark stays empty with kind 0.
    return m->kind = h.read_mark(m);
}

void marker_off(Dc* dc) {
    if (autosnap_hooks().marker_off) autosnap_hooks().marker_off(dc);
}

bool worker_busy() { return autosnap_hooks().worker_busy && autosnap_hooks().worker_busy(); }
bool stop_pending() { return autosnap_hooks().stop_pending && autosnap_hooks().stop_pending(); }

void withdraw_stop() {
    if (autosnap_hooks().withdraw_stop) autosnap_hooks().withdraw_stop();
}

void kill_hover_timer() {
    if (autosnap_hooks().kill_hover_timer) autosnap_hooks().kill_hover_timer();
}

// Requests a stop and waits for the worker; true when it ended.
bool stop_worker() {
    AutoSnapHooks& h = autosnap_hooks();
    // With no hook there is no worker to wait for, which counts as stopped.
    return h.stop_and_wait ? h.stop_and_wait(kWorkerWaitMs) == 1 : true;
}

bool state_tracks(int s) { return s == 1 || s == 2 || s == 3 || s == 6 || s == 7; }

// Step 1 of every event: start the worker on a move, or stop it.  Returns
// false when the event is to be dropped.
bool worker_step(int event) {
    if (!worker_busy()) {
        // A worker starts only on a move in a focused view, with auto-snap on, a snap mode set, a
        // command running and the input in a tracking state. While a stop is still pending none is
        // started.
        if (view_focused == 1 && autosnap_on == 1 && event == CMD_MOVE && !stop_pending() && snap_mode != 0 &&
            state_tracks(input_state) && cur_cmd != 0) {
            kill_hover_timer();
            if (autosnap_hooks().start_worker) autosnap_hooks().start_worker();
        }
        return true;
    }
    if (event == CMD_MOVE) {
        kill_hover_timer();
        if (!stop_worker()) {
            // The request is taken back, as a stop left pending would keep later moves from
            // starting a worker.
            withdraw_stop();
            return false;  // the worker did not end: this move is dropped
        }
        return true;
    }
    // Any other event may let the command change what the worker reads:
    // the worker is stopped first.
    if (!stop_worker()) withdraw_stop();
    return true;
}

// --- the click and acceptance ------------------------------------------------------

int accept_point(Dc* dc) {
    // The base point served this one input; the next point needs a new one.
    base_pt_set = 0;
    // State 1 is left before the dispatch, while any other state stays in force and sees the
    // event.
    if (input_state == 1) input_state = 0;
    draw_mark_if(cmd_pt.x, cmd_pt.y, dc);
    // cmd_pt has to be settled by now: it is copied to input_pt and to the cursor of snap_hit
    // before the command is told.
    input_pt = cmd_pt;
    snap_hit.cursor = cmd_pt;
    return input_dispatch(WM_LBUTTONDOWN, dc);
}

// A click; known is the mark when the caller has just moved it.
int click(Dc* dc, const SnapMarkInfo* known) {
    SnapMarkInfo m;
    if (known)
        m = *known;
    else
        read_mark(&m);
    // The mark has been copied into m, so the point taken does not depend on what this hook leaves
    // of it.
    marker_off(dc);
    if (m.kind > 0) {
        cmd_pt = m.pt;
        snap_hit = m.hit;
    } else {
        double x, y;
        dev_to_world_xy(cursor_dev_x, cursor_dev_y, &x, &y);
        // With no mark the plain cursor position is used, straightened by ortho where that
        // applies; snap_hit is then emptied of any entity.
        find_snap_point(x, y, &cmd_pt);
    }
    return accept_point(dc);
}

// Moves the mark's candidate to p and takes it as a click.
int click_at_mark(SnapMarkInfo m, DPT p, Dc* dc) {
    if (autosnap_hooks().move_mark) autosnap_hooks().move_mark(p, dc);
    // Only the point changes. The kind and the hit stay, and passing m along keeps click from
    // reading the mark again.
    m.pt = p;
    return click(dc, &m);
}

// Text that is no usable point goes on to the state or the command.
int forward_text(Dc* dc) {
    const int r = input_dispatch(CMD_ENTER, dc);
    // The prompt is shown again only if a command still waits for input with a snap mode set; the
    // dispatch may have ended either.
    if (input_state != 0 && cur_cmd != 0 && snap_mode != 0) show_snap_mode();
    return r;
}

int typed_input(Dc* dc) {
    double x = 0.0, y = 0.0;
    const int r = parse_point(typed_text, &x, &y);
    SnapMarkInfo m;
    const int kind = read_mark(&m);
    // Kinds 2 and 3 measure from the mark's stored origin, every other kind from the mark's own
    // point.
    const DPT origin = (kind == 2 || kind == 3) ? m.origin : m.pt;
    const bool state_ok = input_state == 1 || ((input_state == 2 || input_state == 3) && ref_pt_set == 0);

    if (r == -1) {
        // A distance along the tracking line shown.
        double d = 0.0;
        if ((kind == 2 || kind == 3) && state_ok && typed_value(typed_text, &d) == 1) {
            // The direction runs from the origin to the mark. With origin (10,0), mark (10,4) and
            // a typed 25 the unit vector is (0,1) and the point becomes (10,25).
            DPT u;
            unit_vec(m.pt.x - origin.x, m.pt.y - origin.y, &u);
            return click_at_mark(m, DPT{origin.x + d * u.x, origin.y + d * u.y}, dc);
        }
        return forward_text(dc);
    }

    const bool relative = typed_text[0] == '@';
    if (relative && kind >= 2 && kind <= 5) {
        if (!state_ok) return forward_text(dc);
        // The typed offset counts from the mark's origin.
        const double dx = x - base_pt.x;
        const double dy = y - base_pt.y;
        DPT p;
        if (!std::strchr(typed_text, '<')) {
            p = DPT{origin.x + dx, origin.y + dy};
        } else {
            const double dist = std::hypot(dx, dy);
            double ang = std::atan2(dy, dx);
            // Along a tracking line the typed angle counts from that line: 30 degrees on a line at
            // 90 is laid out at 120.
            if (kind == 2 || kind == 3) ang += std::atan2(m.pt.y - origin.y, m.pt.x - origin.x);
            p = DPT{origin.x + dist * std::cos(ang), origin.y + dist * std::sin(ang)};
        }
        return click_at_mark(m, p, dc);
    }
    // An offset with nothing to count from is not taken as a point. The text is still passed on
    // before the prompt is repeated with a beep.
    if (relative && cmd_takes_relative == 0 && base_pt_set == 0) {
        const int res = input_dispatch(CMD_ENTER, dc);
        reprompt_beep();
        return res;
    }
    // A typed point lies on no entity, so the entity of an earlier snap must not go along with it.
    snap_hit.kind = 0;
    snap_hit.ent = nullptr;
    snap_hit.part = nullptr;
    marker_off(dc);
    cmd_pt = DPT{x, y};
    return accept_point(dc);
}

void snap_menu_choice(Dc* dc) {
    const int i = snap_choice;
    if (i == 0) {
        snap_mode = 0;
        marker_off(dc);
    } else if (i >= 1 && i < SNAP_MODE_COUNT) {
        const uint32_t bit = snap_bit_table[i];
        // With Ctrl the chosen bit is switched and the others stay: mode 2 and entry 5 give 18,
        // and the same choice again gives 2. Without Ctrl the choice replaces the mode.
        if (ctrl_held())
            snap_mode ^= bit;
        else
            snap_mode = bit;
    }
    // Shown for an index out of range as well, which leaves the mode unchanged.
    show_snap_mode();
}

void copy_prompt(char* dst, const char* src, size_t size) {
    // Cuts a text that is too long and still ends it; a null source gives an empty text.
    std::snprintf(dst, size, "%s", src ? src : "");
}

}  // namespace

AutoSnapHooks& autosnap_hooks() {
    // Built on first use, so it can be called while other globals are still being set up.
    static AutoSnapHooks h;
    return h;
}

int input_point(int event, Dc* dc) {
    // Has to come first, as the cases below change data the worker may be reading.
    if (!worker_step(event)) return 0;
    switch (event) {
    case CMD_START:
        drop_stale_saved_prompt();
        input_state = 1;
        // Loads the default mode unless the mode is fixed; the hit of the previous point is then
        // cleared, so the new input starts without an entity.
        snap_mode_default();
        snap_hit.kind = 0;
        snap_hit.ent = nullptr;
        snap_hit.sub = nullptr;
        snap_hit.part = nullptr;
        if (autosnap_hooks().clear_track_points) autosnap_hooks().clear_track_points();
        return 0;
    case WM_LBUTTONDOWN:
        return click(dc, nullptr);
    case WM_RBUTTONDOWN:
        if (autosnap_hooks().popup_menu) autosnap_hooks().popup_menu(MENU_OSNAP);
        return 0;
    case CMD_SNAP_CHOICE:
        snap_menu_choice(dc);
        return 0;
    case CMD_CANCEL:
    case WM_MBUTTONDOWN:
    case CMD_BREAK:
    case CMD_ESC:
        withdraw_stop();
        marker_off(dc);
        if (input_state == 1) input_state = 0;
        // The snap mode is switched off before the dispatch, so the command handles the cancel
        // with the point input already at rest.
        input_cancel();
        return input_dispatch(event, dc);
    case CMD_ENTER:
        return typed_input(dc);
    case CMD_SUSPEND:
        marker_off(dc);
        copy_prompt(saved_prompt, prompt_text, sizeof saved_prompt);
        note_saved_prompt_owner();
        // Saved before input_cancel, which sets the mode to 0; in the other order CMD_REPAINT
        // would bring back no mode at all.
        snap_mode_save();
        input_cancel();
        input_state = 0;
        return 0;
    case CMD_REPAINT:
        // The mode, the state and the prompt are put back before show_snap_mode, which builds its
        // text and the cursor from them.
        snap_mode_restore();
        input_state = 1;
        if (saved_prompt[0]) copy_prompt(prompt_text, saved_prompt, sizeof prompt_text);
        show_snap_mode();
        return 0;
    default:  // CMD_MOVE, CMD_REPEAT, characters ...
        return input_dispatch(event, dc);
    }
}

void install_point_input() {
    cmd_hooks().input_point = &input_point;
    // Lets the common command reset also put the point input to rest.
    register_rest_state(&rest_point_input);
}

int find_snap_point(double x, double y, DPT* out) {
    const uint32_t saved = snap_mode;
    // The mode is off while the point is worked out and put back at the end. No entity is searched
    // for here, so the result is always 1 with an empty hit.
    snap_mode = 0;
    snap_hit = HIT_REC{};
    DPT p{x, y};
    // Ortho needs a base point to straighten against. State 11 is left out and keeps the free
    // position.
    if (input_state != 11 && base_pt_set && ortho_on && !ortho_suspended) ortho_point(base_pt.x, base_pt.y, &p);
    snap_hit.cursor = p;
    snap_hit.pt = p;
    cmd_pt = p;
    // out may be null; the point is in cmd_pt in either case.
    if (out) *out = p;
    snap_mode = saved;
    return 1;
}

void view_set_cursor(int kind) {
    // The window reads cursor_kind when it shows the cursor, so the kind is
    // stored first.  The same kind again changes nothing.
    if (kind == cursor_kind) return;
    cursor_kind = kind;
    if (cmd_hooks().set_view_cursor) cmd_hooks().set_view_cursor(kind);
}

void show_snap_mode() {
    // Starts again from the bare prompt, so that the snap name appended below does not pile up
    // with each call.
    set_prompt(prompt_text);
    view_set_cursor(input_state == 6 || input_state == 11 ? 1 : 0);
    // With several modes set only the lowest one is named.
    const char* name = snap_mode_names[snap_bit_index(snap_mode)];
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %s", name ? name : "", load_str(STR_AT));
    append_prompt(buf);
}

int snap_bit_index(uint32_t bits) {
    // Bits outside the table are ignored. A mode of 18, bits 2 and 16, gives index 2; no bit gives
    // 0, the entry for no snap.
    bits &= SNAP_ALL_BITS;
    for (int i = 1; i < SNAP_MODE_COUNT; ++i)
        if (bits & snap_bit_table[i]) return i;
    return 0;
}

void input_cancel() {
    // With no mode set the cursor is left alone as well.
    if (snap_mode != 0) {
        snap_mode = 0;
        view_set_cursor(0);
    }
}

void snap_mode_default() {
    // A fixed mode outlives the start of a new point; otherwise the user's default replaces it.
    if (!snap_mode_fixed) snap_mode = snap_default;
    view_set_cursor(0);
}

// There is a single slot, so a second save before the restore replaces the first.
void snap_mode_save() { snap_mode_saved = snap_mode; }
void snap_mode_restore() { snap_mode = snap_mode_saved; }

// Reports where a click would land now without taking it: neither cmd_pt nor snap_hit changes.
void cur_input_point(DPT* out) {
    if (!out) return;
    SnapMarkInfo m;
    if (read_mark(&m) > 0) {
        *out = m.pt;
        return;
    }
    dev_to_world_xy(cursor_dev_x, cursor_dev_y, &out->x, &out->y);
    if (ortho_on && base_pt_set && !ortho_suspended) ortho_point(base_pt.x, base_pt.y, out);
}

// --- names ----------------------------------------------------------------------------

void load_snap_names() {
    const int corner_ids[2] = {STR_FIRST_CORNER, STR_SECOND_CORNER};
    for (int i = 0; i < 2; ++i) {
        const char* s = load_str(corner_ids[i]);
        if (s && *s) {
            g_loaded_corners[i] = s;
            win_corner_names[i] = g_loaded_corners[i].c_str();
        }
    }
    MenuResourceLookup lookup = menu_resource_lookup();
    std::string head;
    std::vector<MenuItemText> items;
    // Without the menu the snap names stay as they are, while corner names taken from the string
    // table above are kept.
    if (!lookup || !lookup(MENU_OSNAP, head, items)) return;
    for (int i = 0; i < SNAP_MODE_COUNT; ++i) {
        for (const MenuItemText& it : items) {
            // The menu ids follow the order of the snap table, counted from ID_OSNAP_NONE. An
            // entry the menu lacks keeps its present name.
            if (it.id != ID_OSNAP_NONE + i) continue;
            // The text is stored before its address is taken, since the assignment may move the
            // string's bytes.
            g_loaded_names[i] = it.text;
            snap_mode_names[i] = g_loaded_names[i].c_str();
            break;
        }
    }
}

// Goes back to the built-in texts instead of leaving the pointers empty.
void free_snap_names() { builtin_names(); }

// --- profile ----------------------------------------------------------------------------

double wrap_track_angle(double v) {
    if (!std::isfinite(v)) return 0.0;
    // fmod keeps the sign, so a negative angle is raised by one turn: -90 becomes 270, and 725
    // becomes 5.
    v = std::fmod(v, 360.0);
    if (v < 0.0) v += 360.0;
    if (v >= 360.0) v = 0.0;  // a tiny negative raised by 360 rounds to 360
    return v + 0.0;           // no negative zero
}

// Commas and blanks both separate angles. "45, 30 405" gives 45 and 30, because 405 wraps to 45
// and is dropped as a duplicate. out needs room for TRACK_USER_MAX values.
int parse_track_angles(const char* text, double* out) {
    int n = 0;
    const char* p = text ? text : "";
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (*p && n < TRACK_USER_MAX) {
        while (blank(*p)) ++p;
        const char* start = p;
        while (*p && *p != ',' && !blank(*p)) ++p;
        const std::string tok(start, p);
        while (blank(*p)) ++p;
        // Taken even after an empty token, so each pass moves forward and ",," cannot hold the
        // loop.
        if (*p == ',') ++p;
        if (tok.empty()) continue;
        double v = std::strtod(tok.c_str(), nullptr);
        // A non-finite value could never be raised into range.
        if (!std::isfinite(v)) continue;
        v = wrap_track_angle(v);
        bool dup = false;
        for (int i = 0; i < n; ++i)
            if (std::fabs(out[i] - v) < 0.0001) dup = true;
        if (!dup) out[n++] = v;
    }
    // A full list has no end mark, so readers also have to stop at TRACK_USER_MAX.
    if (n < TRACK_USER_MAX) out[n] = -1.0;
    return n;
}

void format_track_angles(const double* angles, char* out, int size) {
    if (!out || size <= 0) return;
    std::string s;
    // Stops at the first free slot, which holds -1; the small margin still lets a rounding error
    // just below zero count as an angle.
    for (int i = 0; i < TRACK_USER_MAX && angles[i] >= -0.0001; ++i) {
        char buf[64];
        // Rounded to the two decimals first, so that 359.999 shows as 0.00.
        const double v = wrap_track_angle(std::round(wrap_track_angle(angles[i]) * 100.0) / 100.0);
        std::snprintf(buf, sizeof buf, "%.2f", v);
        // Two angles that round alike are one angle of the list (the reader
        // drops the second).
        if (("," + s + ",").find("," + std::string(buf) + ",") != std::string::npos) continue;
        // Only whole numbers: one that does not fit ends the list rather
        // than being cut into another number.
        const size_t need = s.size() + (s.empty() ? 0 : 1) + std::strlen(buf);
        // The equality keeps room for the closing zero. "45.00,90.00" is 11 characters long and
        // needs a size of 12; with 11 only "45.00" is written.
        if (need >= static_cast<size_t>(size)) break;
        if (!s.empty()) s += ',';
        s += buf;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
}

// Every value has a default, so an empty profile gives the same settings as reset_point_input.
void load_osnap_settings() {
    snap_default = static_cast<uint32_t>(profile_get_int(kSection, "OSnapMode", 0));
    autosnap_on = profile_get_int(kSection, "AutoSnapOn", 1);
    autoextend_on = profile_get_int(kSection, "AutoExtendOn", 0);
    polar_track_on = profile_get_int(kSection, "AutoSnapPolarTrackOn", 0);
    track_ortho = profile_get_int(kSection, "AutoSnapTrackOrtho", 1);
    track_abs = profile_get_int(kSection, "AutoSnapTrackAbs", 1);
    track_use_define = profile_get_int(kSection, "AutoSnapTrackUseDefine", 0);
    const std::string inc = profile_get_string(kSection, "AutoSnapTrackAngle", "45.0");
    track_angle = std::strtod(inc.c_str(), nullptr);
    // The tracking steps round the circle by this increment: a zero,
    // negative or non-finite one would never get round.
    if (!std::isfinite(track_angle) || track_angle <= 0.0) track_angle = 45.0;
    const std::string user = profile_get_string(kSection, "AutoSnapTrackAngleDefine", "");
    // All slots are freed first, because parse_track_angles writes only one end mark after the
    // angles it finds.
    for (double& a : track_user_angles) a = -1.0;
    parse_track_angles(user.c_str(), track_user_angles);
}

void save_osnap_settings() {
    // The default is stored, not the mode of the running command.
    profile_write_int(kSection, "OSnapMode", static_cast<int>(snap_default));
    profile_write_int(kSection, "AutoSnapOn", autosnap_on);
    profile_write_int(kSection, "AutoExtendOn", autoextend_on);
    profile_write_int(kSection, "AutoSnapPolarTrackOn", polar_track_on);
    profile_write_int(kSection, "AutoSnapTrackOrtho", track_ortho);
    profile_write_int(kSection, "AutoSnapTrackAbs", track_abs);
    profile_write_int(kSection, "AutoSnapTrackUseDefine", track_use_define);
    char buf[512];
    // buf serves both texts, so the increment is written to the profile before the angle list
    // overwrites it.
    std::snprintf(buf, sizeof buf, "%.2f", track_angle);
    profile_write_string(kSection, "AutoSnapTrackAngle", buf);
    // Room for every angle: at most "359.99" and a comma each.
    static_assert(sizeof buf > TRACK_USER_MAX * 7);
    format_track_angles(track_user_angles, buf, sizeof buf);
    profile_write_string(kSection, "AutoSnapTrackAngleDefine", buf);
}
