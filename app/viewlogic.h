// The view's behaviour without its widget: the prompt line with the typed
// input, the way mouse buttons, the wheel, keys, characters, focus, size and
// scrolling become events for the command dispatcher, zoom extents, the
// repaint, the start-up loading and the shutdown of the view, the printing
// mapping, and the small drawing-model services of the view module (layers
// of a new drawing, the work-area frame).
//
// CMvView (mvview.h) turns Qt's events into these calls and implements the
// ViewHost for what only a window can do (showing texts, scrolling, the
// mouse capture, the cursor).  Tests drive the same calls with a fake host.
//
// Texts are Big5 bytes.  Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/entity.h"
#include "platform/devtypes.h"
#include "view/mapping.h"
#include "view/workarea.h"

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
};
void set_view_host(ViewHost* host);
ViewHost& view_host();

// Services of other parts of the view that are reached through hooks until
// they exist; null members do what the comment says.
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
};
ViewServices& view_services();

// --- key codes of OnKeyDown (the virtual-key numbers) ------------------------------
enum ViewKey : int {
    VK_BACK = 0x08,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
    VK_F2,
    VK_F3,
    VK_F4,
    VK_F5,
    VK_F6,
    VK_F7,
    VK_F8,
    VK_F9,
    VK_F10,
    VK_F11,
    VK_F12,
};
// Mouse flags (MK_ values).
enum : int { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 16 };

// Command ids the view handles or posts.
enum : int {
    ID_DISPLAY_ZOOMEXTENT_CMD = 33504,
    ID_DRAW_PLINE_CMD = 33108,
    ID_EDIT_ERASE_CMD = 33206,
    ID_SET_WORD_CMD = 33707,
    ID_VIEW_SLOT_STORE = 34100,
};

// --- globals of the view -------------------------------------------------------------
constexpr int PROMPT_LINE_SIZE = 160;
constexpr int PROMPT_LINE_MAX = 159;  // bytes the line may hold
extern char prompt_line[PROMPT_LINE_SIZE];
extern int line_len;
extern int typed_len;
extern int prompt_kind;      // 1: the prompt accepts typed input
extern int text_entry_mode;  // every character goes to the command
extern int dbcs_lead;        // pending lead byte in text entry
extern int mouse_flags;
extern int panning;
extern POINT pan_start;
extern POINT pan_last;
extern int64_t mclick_time;  // milliseconds of the last middle press (-1: none)
extern int64_t wheel_tick;   // milliseconds of the last wheel step (-1: none)
extern int printing;
extern int print_fit;
extern int print_border;
extern double print_scale;
extern int crosshair_drawn;
extern int slot_store_mode;

// The clock of the double-press and wheel timings in milliseconds; tests set
// a fake one.  Null: a steady clock.
using MsClock = int64_t (*)();
void set_view_ms_clock(MsClock fn);
int64_t view_ms_now();

// --- the prompt line -----------------------------------------------------------------
void show_prompt_line(const char* text);
void set_prompt_ex(const char* text, int kind);
void set_prompt_cs(int string_id);
void clear_prompt();
void append_prompt_cs(int string_id);
// Size in bytes (1 or 2) of the last character of a Big5 text; 0 when empty.
int last_char_size(const char* text);
int last_char_size(const char* text, int len);
// Installs the prompt line as the sink of the prompt services and the
// dispatcher's clear_prompt hook.
void install_prompt_line();

// --- input ---------------------------------------------------------------------------------
// A character (one byte of Big5 input; Backspace 8, Tab 9, Enter 13, ESC 27).
void view_on_char(unsigned c, Dc* dc);
// A key (ViewKey) pressed, with the Ctrl state.  Returns true when the key
// was taken (no default processing: the Ctrl+arrows and the slot-store keys).
bool view_on_key_down(int key, bool ctrl, Dc* dc);
void view_on_lbutton_down(int x, int y, int flags, Dc* dc);
void view_on_rbutton_down(int x, int y, int flags, Dc* dc);
void view_on_mbutton_down(int x, int y, int flags, Dc* dc);
void view_on_mbutton_up(int x, int y, Dc* dc);
void view_on_mouse_move(int x, int y, int flags, Dc* dc);
// delta > 0: a turn away from the user (zoom in).
void view_on_wheel(int x, int y, int delta, Dc* dc);
// The wheel step at a device point: factor 2 zooms out, 0.5 in.  -1 when
// the point is outside the view.
int wheel_zoom(int x, int y, double factor, Dc* dc);
// The client area became w x h.
void view_on_size(int w, int h, Dc* dc);
// The view scrolled by (dx, dy) device units (the change of the scroll
// positions): the view window follows.  A running command gets CMD_SUSPEND.
void view_on_scrolled(int dx, int dy, Dc* dc);
void view_on_kill_focus(bool to_own_window, Dc* dc);
void view_on_set_focus(Dc* dc);
// The device rectangle from a client area of w x h.
void set_device_rect(int w, int h);

// --- drawing -------------------------------------------------------------------------------
void redraw_all(Dc* dc);
void draw_ehead_sel(EHEAD* list, Dc* dc);
// The repaint of the screen (OnDraw): everything, and CMD_REPAINT to a
// command that needs it.
void view_on_draw(Dc* dc);
// The repaint on paper.
void view_print_draw(Dc* dc);
void crosshair_draw(Dc* dc);
void crosshair_erase(Dc* dc);
// The handler of command 33504.
int zoom_extents(int event, Dc* dc);
// The view history entry of the current view window.
void view_push_history();

// --- printing mapping ---------------------------------------------------------------------
// printable_w/h: the printable area in device units; dpi_x/y its resolution.
void view_begin_printing(int printable_w, int printable_h, int dpi_x, int dpi_y);
void view_end_printing();

// --- status texts ---------------------------------------------------------------------------
// Each formatter writes at most size bytes into each of its outputs.
char* format_coord(double v, char* out, size_t size);
void status_rel_text(DPT p, char* out_x, char* out_y, size_t size);
void status_polar_text(DPT p, char* out_d, char* out_a, size_t size);
// " X=..  Y=.." of a world point, with the offsets from base_pt when set.
std::string status_coord_text(DPT p);

// --- drawing-model services ---------------------------------------------------------------
void reset_layers();
int init_view_defaults();
void init_line_types();
// Clears the drawing: undo, selection, lists, layers, the work-area frame,
// title "UNTITLE", not modified.
void new_drawing();

// --- start-up and shutdown -------------------------------------------------------------------
// The first half of the start-up (before the window exists): arguments,
// tool table, environment file, settings, the work-area frame.
void view_startup_load();
// The second half (the window exists, w x h client area): mapping, line
// types, user menus, autosave clock.
void view_initial_update(int w, int h);
// Writes the environment file and frees the drawing.
void view_shutdown();
// Registers zoom extents and installs the prompt line and the view's hooks.
void install_view_logic();
