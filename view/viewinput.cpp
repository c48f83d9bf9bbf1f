/*
 * Turns mouse, wheel, size, scroll and focus events into dispatcher events and changes of the view
 * window, and formats the coordinate readout. Handlers store the cursor position and flags in
 * shared globals before sending an event. Actions that change the mapping first send CMD_SUSPEND
 * to a running command, and cmd_suspended carries its answer. The later repaint or return of focus
 * uses that value to resume the command.
 */
#include "view/viewinput.h"

#include <cmath>
#include <cstdio>

#include "core/geom.h"
#include "core/messages.h"
#include "platform/reset.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/keys.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/view_hist.h"
#include "view/viewcfg.h"
#include "view/viewdraw.h"
#include "view/viewhost.h"
#include "view/zoom.h"

int mouse_flags;
int panning;
POINT pan_start;
POINT pan_last;
int64_t mclick_time = -1;
int64_t wheel_tick = -1;

namespace {

constexpr int kCoordDecimals = 4;
constexpr int kDoublePressMs = 500;
constexpr int kWheelBurstMs = 1000;

void reset_view_input() {
    mouse_flags = 0;
    panning = 0;
    pan_start = pan_last = POINT{0, 0};
    // -1 stands for "none", because 0 is a possible clock value.
    mclick_time = wheel_tick = -1;
}
const bool registered_ = register_reset(&reset_view_input);

bool inside_device_rect(int x, int y) {
    // The edges count as inside. Device y grows downwards, so dev_top_y is the smaller bound and
    // dev_org_y the larger.
    return x >= dev_org_x && x <= dev_right_x && y >= dev_top_y && y <= dev_org_y;
}

void cancel_running(Dc* dc) {
    // While an input is in progress the cancel goes through the input hook, if one is installed;
    // otherwise it goes straight to the command.
    if (input_state != 0 && cmd_hooks().input_point)
        cmd_hooks().input_point(CMD_CANCEL, dc);
    else
        cmd_dispatch(CMD_CANCEL, dc);
}

void suspend_running(Dc* dc) {
    if (cur_cmd == 0) return;
    // Cleared first, so that whatever stands in cmd_suspended afterwards is this command's own
    // answer and not an old one.
    cmd_suspended = 0;
    cmd_dispatch(CMD_SUSPEND, dc);
}

void set_status_from(DPT p) { view_host().show_coords(status_coord_text(p).c_str()); }

}  // namespace

// --- mouse ---------------------------------------------------------------------------------

void view_on_lbutton_down(int x, int y, int flags, Dc* dc) {
    cursor_dev_x = x;
    cursor_dev_y = y;
    mouse_flags = flags;
    view_host().snap_tip_off(dc);
    send_event(WM_LBUTTONDOWN, dc);
}

void view_on_rbutton_down(int, int, int flags, Dc* dc) {
    mouse_flags = flags;
    // With the swap setting at 1 the press is sent as WM_RBUTTONDOWN. Otherwise it acts as
    // WM_MBUTTONDOWN for a running command, or starts the last command again when none is running.
    if (cfg_mouse_rm_button_swap == 1)
        send_event(WM_RBUTTONDOWN, dc);
    else if (cur_cmd != 0)
        send_event(WM_MBUTTONDOWN, dc);
    else if (last_cmd != 0)
        start_command(last_cmd, dc);
}

void view_on_mbutton_down(int x, int y, int flags, Dc* dc) {
    ViewHost& host = view_host();
    mouse_flags = flags;
    // The swap setting gives this button the confirm-or-repeat role that the right button
    // otherwise has. It takes precedence over cfg_m_button_osnap, and only without both does the
    // button pan.
    if (cfg_mouse_rm_button_swap == 1) {
        if (cur_cmd != 0)
            send_event(WM_MBUTTONDOWN, dc);
        else
            repeat_last_command_direct(dc);
        return;
    }
    if (cfg_m_button_osnap != 0) {
        send_event(WM_RBUTTONDOWN, dc);
        return;
    }
    if (crosshair_drawn) crosshair_erase(dc);
    const int64_t now = view_ms_now();
    // Presses at 1000 and 1400 ms are 400 ms apart and count as a double press: the pan begun by
    // the first is dropped and zoom extents is posted. A gap of exactly 500 ms starts a new pan.
    if (mclick_time >= 0 && now - mclick_time < kDoublePressMs) {
        panning = 0;
        host.capture_mouse(false);
        host.set_hand_cursor(false);
        mclick_time = now;
        host.post_command(ID_DISPLAY_ZOOMEXTENT);
        return;
    }
    pan_start = pan_last = POINT{x, y};
    panning = 1;
    host.capture_mouse(true);
    host.set_hand_cursor(true);
    mclick_time = now;
}

void view_on_mbutton_up(int x, int y, Dc* dc) {
    ViewHost& host = view_host();
    // Under these settings the press never started a pan or captured the mouse, so there is
    // nothing to undo.
    if (cfg_mouse_rm_button_swap == 1 || cfg_m_button_osnap != 0) return;
    host.capture_mouse(false);
    const bool was_panning = panning != 0;
    panning = 0;
    if (was_panning) {
        if (std::abs(x - pan_start.x) > 2 || std::abs(y - pan_start.y) > 2) push_view();
        if (std::abs(x - pan_last.x) > 5 || std::abs(y - pan_last.y) > 5) {
            const int dx = pan_last.x - x, dy = pan_last.y - y;
            pan_last = POINT{x, y};
            host.scroll_by(dx, dy);
        }
    }
    host.set_hand_cursor(false);
}

void view_on_mouse_move(int x, int y, int flags, Dc* dc) {
    ViewHost& host = view_host();
    if (panning) {
        // Small moves leave pan_last alone and so add up: two moves of 3 units scroll by 6 at the
        // second one.
        if (std::abs(x - pan_last.x) <= 5 && std::abs(y - pan_last.y) <= 5) return;
        const POINT old = pan_last;
        pan_last = POINT{x, y};
        // Going from x = 100 to 110 asks for a scroll of -10. view_on_scrolled lowers view_left
        // for a negative dx, so the picture follows the mouse to the right.
        host.scroll_by(old.x - x, old.y - y);
        return;
    }
    if (!host.has_focus()) host.take_focus();
    host.snap_tip_off(dc);
    if (cur_cmd != 0) host.start_tip_timer();
    cursor_dev_x = x;
    cursor_dev_y = y;
    mouse_flags = flags;
    // Removes a cross-hair left over after the setting or the cursor kind changed; the block below
    // deals with one that is still wanted.
    if (crosshair_drawn && !(cfg_large_cursor && cursor_kind == 0)) crosshair_erase(dc);
    host.update_cursor();
    if (cfg_large_cursor && cursor_kind == 0) {
        // Old one off before the new one goes on, since drawing overwrites the remembered point.
        crosshair_erase(dc);
        crosshair_draw(dc);
    }
    DPT w;
    dev_to_world_xy(x, y, &w.x, &w.y);
    set_status_from(w);
    // A command suspended by the wheel gets no moves until the repaint has cleared the flag and
    // sent it CMD_REPAINT.
    if (cmd_suspended != SUSPEND_ENDED) send_event(CMD_MOVE, dc);
    AutoSnapHooks& ah = autosnap_hooks();
    if (ah.read_mark) {
        // When a snap mark is present, its point replaces the raw cursor position in the readout.
        SnapMarkInfo m;
        if (ah.read_mark(&m) > 0) set_status_from(m.pt);
    }
}

int wheel_zoom(int x, int y, double factor, Dc* dc) {
    if (!inside_device_rect(x, y)) return -1;
    cmd_suspended = 0;
    cmd_dispatch(CMD_SUSPEND, dc);
    // A refusal leaves the window unchanged. A command that gives no answer cannot resume, so it
    // is cancelled and the zoom goes on.
    const int answer = cmd_suspended;
    if (answer == SUSPEND_REFUSED) return -1;
    if (answer == SUSPEND_NO_ANSWER) cancel_running(dc);
    // The world point under the cursor keeps its place because each edge moves towards or away
    // from it by the same factor. With px = 100, edges 0 and 400 and factor 0.5, the new edges are
    // 50 and 250; the point stays a quarter of the way across.
    const double px = view_left + (x - dev_org_x) * mm_per_px_x;
    const double py = view_bottom + (dev_org_y - y) * mm_per_px_y;
    const double l = px + (view_left - px) * factor;
    const double r = px + (view_right - px) * factor;
    const double b = py + (view_bottom - py) * factor;
    const double t = py + (view_top - py) * factor;
    set_view_window(l, b, r, t);
    view_host().invalidate();
    if (answer != SUSPEND_NO_ANSWER)
        cmd_suspended = SUSPEND_ENDED;
    else
        cur_cmd = 0;
    return 1;
}

void view_on_wheel(int x, int y, int delta, Dc* dc) {
    if (panning) return;
    if (!inside_device_rect(x, y)) return;
    const int64_t now = view_ms_now();
    // One history entry serves a whole burst. Steps at 0, 800 and 1600 ms share it, as each is
    // measured from the step before.
    if (wheel_tick < 0 || now - wheel_tick > kWheelBurstMs) push_view();
    wheel_tick = now;
    wheel_zoom(x, y, delta < 1 ? 2.0 : 0.5, dc);
}

// --- size, scroll, focus ---------------------------------------------------------------------

void set_device_rect(int w, int h) {
    // The rectangle reaches one unit beyond the client area on every side: 800 x 600 gives x from
    // -1 to 801 and a width of 802.
    dev_org_x = -1;
    dev_top_y = -1;
    dev_right_x = w + 1;
    dev_org_y = h + 1;
    view_dev_w = w + 2;
    view_dev_h = h + 2;
}

void view_on_size(int w, int h, Dc* dc) {
    // An empty client area is ignored, which keeps the last usable mapping.
    if (w <= 0 || h <= 0) return;
    // The command is suspended while the old mapping still holds. The history is then rebuilt and
    // its first entry shown, so a size change discards earlier zooms.
    suspend_running(dc);
    set_device_rect(w, h);
    reset_view_hist();
    set_view_window(view_hist.left[0], view_hist.bottom[0], view_hist.right[0], view_hist.top[0]);
}

void view_on_scrolled(int dx, int dy, Dc* dc) {
    view_host().snap_tip_off(dc);
    if (dx == 0 && dy == 0) return;
    suspend_running(dc);
    // The device rectangle stays where the client area is; the view window
    // moves by the scrolled distance.
    view_left += dx * mm_per_px_x;
    view_right += dx * mm_per_px_x;
    // World y grows upwards and device y downwards, hence the minus: dy = 10 at 0.5 mm per unit
    // lowers both edges by 5 mm.
    view_bottom -= dy * mm_per_px_y;
    view_top -= dy * mm_per_px_y;
    view_host().invalidate();
}

void view_on_kill_focus(bool to_own_window, Dc* dc) {
    view_host().snap_tip_off(dc);
    view_focused = 0;
    // Focus moving to one of the program's own windows leaves the command running.
    if (to_own_window) return;
    if (cur_cmd != 0)
        suspend_running(dc);
    else
        send_event(CMD_CANCEL, dc);
}

void view_on_set_focus(Dc* dc) {
    view_focused = 1;
    // Only a command that answered SUSPEND_DONE is resumed here; SUSPEND_ENDED is left for the
    // repaint.
    if (cmd_suspended == SUSPEND_DONE) {
        cmd_suspended = 0;
        cmd_dispatch(CMD_REPAINT, dc);
    }
}

void set_view_cursor(int kind) { view_set_cursor(kind); }

// --- status texts ----------------------------------------------------------------------------------

char* format_coord(double v, char* out, size_t size) { return format_real(out, size, kCoordDecimals, v); }

void status_rel_text(DPT p, char* out_x, char* out_y, size_t size) {
    // p is a copy, so the constraint affects the shown offsets and not the caller's point.
    if (ortho_on) ortho_constrain(base_pt.x, base_pt.y, &p.x, &p.y);
    format_coord(p.x - base_pt.x, out_x, size);
    format_coord(p.y - base_pt.y, out_y, size);
}

void status_polar_text(DPT p, char* out_d, char* out_a, size_t size) {
    const double dx = p.x - base_pt.x, dy = p.y - base_pt.y;
    format_coord(std::hypot(dx, dy), out_d, size);
    double a = 0.0;
    // A point on top of base_pt has no direction and shows angle 0. Otherwise the result lies from
    // 0 up to but not including 360: dx = 0, dy = -5 gives -90, shown as 270.
    if (std::fabs(dx) > 1e-8 || std::fabs(dy) > 1e-8) {
        a = std::atan2(dy, dx) * 57.29577951308232;
        if (a < 0) a += 360.0;
        // A tiny negative angle plus 360 can round to exactly 360, which becomes 0 here.
        if (a >= 360.0) a -= 360.0;
    }
    format_coord(a, out_a, size);
}

std::string status_coord_text(DPT p) {
    char x[64], y[64], line[200];
    format_coord(p.x, x, sizeof x);
    format_coord(p.y, y, sizeof y);
    std::snprintf(line, sizeof line, " X=%s  Y=%s", x, y);
    std::string s = line;
    if (base_pt_set) {
        char a[64], b[64];
        if (polar_readout) {
            status_polar_text(p, a, b, sizeof a);
            std::snprintf(line, sizeof line, " D=%s A=%s", a, b);
        } else {
            status_rel_text(p, a, b, sizeof a);
            std::snprintf(line, sizeof line, " DX=%s DY=%s", a, b);
        }
        s += line;
    }
    return s;
}
