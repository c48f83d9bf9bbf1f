// What the view's behaviour needs from its window, and the services of
// other parts of the program it reaches through hooks.
//
// The view window (app/mvview.h) turns Qt's events into the calls of the
// view's input, prompt line and drawing (view/viewinput.h,
// view/promptline.h, view/keys.h, view/viewdraw.h) and implements the
// ViewHost for what only a window can do (showing texts, scrolling, the
// mouse capture, the cursor).  Without a window a host that does nothing
// stands in; tests set a fake one.
//
// Texts are Big5 bytes.  Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/devtypes.h"

class Dc;

// --- what only the window can do ---------------------------------------------------
class ViewHost {
public:
    virtual ~ViewHost() = default;
    // The prompt line in the prompt bar of the main frame.
    virtual void show_prompt(const char* big5) {}
    // Pane 0 of the indicator bar (cursor coordinates).
    virtual void show_coords(const char* big5) {}
    // A command handled later (posted) or now (sent) by the view's command
    // handler.
    virtual void post_command(int id) {}
    virtual void send_command(int id) {}
    // Repaint the whole view later.
    virtual void invalidate() {}
    // Scrolls the view by (dx, dy) device units through its scroll bars;
    // returns true when it really scrolled.
    virtual bool scroll_by(int dx, int dy) { return false; }
    virtual void capture_mouse(bool on) {}
    // The hand cursor while panning (off: the view cursor again).
    virtual void set_hand_cursor(bool on) {}
    // The current view cursor (after cursor_kind or the large cross-hair changed).
    virtual void update_cursor() {}
    virtual void take_focus() {}
    virtual bool has_focus() const { return true; }
    // The mouse position in client coordinates; moving it (F3).
    virtual POINT cursor_pos() const { return POINT{0, 0}; }
    virtual void set_cursor_pos(POINT p) {}
    virtual int client_width() const { return 0; }
    virtual int client_height() const { return 0; }
    // The object-snap tip goes (and its timer stops); the tip timer restarts.
    virtual void snap_tip_off(Dc* dc) {}
    virtual void start_tip_timer() {}
    virtual void set_wait_cursor(bool on) {}
    // A modeless dialog hands an event to the running command (the view
    // message VIEW_MSG_EVENT), drawn with the view's device context.
    virtual void send_view_event(int event) {}
};
// Null: the host that does nothing.
void set_view_host(ViewHost* host);
ViewHost& view_host();

// Services of other parts of the program that are reached through hooks
// until they exist; null members do what the comment says.
struct ViewServices {
    // F3: zoom by n about the cursor (null: nothing).
    int (*zoom_at_cursor)(Dc* dc, int n) = nullptr;
    // F7: the grid display; -1 when refused (grid too dense).  Null: refused.
    int (*toggle_grid_display)(Dc* dc) = nullptr;
    // F8, F9 (null: ortho_on and grid_snap_on flip).
    void (*toggle_ortho)(Dc* dc) = nullptr;
    void (*toggle_grid_snap)(Dc* dc) = nullptr;
    // The grid dots when the grid is shown (null: no grid).
    void (*draw_grid_dots)(Dc* dc) = nullptr;
    // The machine table, the user plotter definition (null: nothing read).
    void (*load_machine_table)() = nullptr;
    void (*read_user_plotter)() = nullptr;
    void (*free_user_plotter)() = nullptr;
    // The attribute bar's line-type list (null: nothing).
    void (*fill_line_type_combo)(int index) = nullptr;
    // The user menus of "MORVANE.MNX" (null: the built-in menu stays).
    void (*apply_user_menus)() = nullptr;
    // The object-snap tip of a resting cursor (null: none).
    void (*snap_tip)(Dc* dc) = nullptr;
    // The measure-media command: asks the plotter for its media size over
    // its port (null: the command is not offered).
    void (*check_paper)(Dc* dc) = nullptr;
};
ViewServices& view_services();

// The clock of the double-press and wheel timings in milliseconds; tests set
// a fake one.  Null: a steady clock.
using MsClock = int64_t (*)();
void set_view_ms_clock(MsClock fn);
int64_t view_ms_now();

// Installs the prompt line, zoom extents (33504) and the hooks through
// which the dispatcher reaches the view host (repaint, cursor, fill display,
// polyline direction marks).
void install_view_logic();
