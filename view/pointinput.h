// Point input and object snap.
//
// Every interactive command that needs a point asks for it through
// input_point: it sends itself CMD_START through input_point (input_state
// 1), and from then on the view's events reach input_point first
// (send_event).  A click becomes the accepted point, snapped to the
// candidate of the auto-snap mark on the screen; typed coordinates, typed
// relative coordinates and a typed distance along a tracking line become
// the same accepted point.  The accepted point reaches the command (or the
// prompt-line input state, view/inputstate.h) as WM_LBUTTONDOWN with the
// point in cmd_pt and input_pt.  Events point input does not consume go on
// to input_dispatch.
//
// The auto-snap worker, the snap marks and the object-snap search are
// reached through AutoSnapHooks; while none are installed there is never a
// mark and no worker runs, so a click takes the cursor point.
//
// User-interface thread only, except where AutoSnapHooks says otherwise.
#pragma once

#include <cstdint>

#include "view/cmdids.h"
#include "view/events.h"
#include "view/pick.h"

// --- object-snap modes ----------------------------------------------------------
enum : uint32_t {
    SNAP_CENTER = 1,
    SNAP_END = 2,
    SNAP_INSERT = 4,
    SNAP_INTERSECT = 8,
    SNAP_MIDDLE = 16,
    SNAP_NEAREST = 32,
    SNAP_NODE = 64,
    SNAP_PERPEND = 128,
    SNAP_QUADRANT = 256,
    SNAP_TANGENT = 512,
    SNAP_EXTEND = 1024,
};
constexpr int SNAP_MODE_COUNT = 12;      // index 0 (none) and the eleven modes
constexpr uint32_t SNAP_ALL_BITS = 0x7FF;
constexpr int MENU_OSNAP = 166;          // the object-snap popup menu
// Its items are ID_OSNAP_NONE.. ID_OSNAP_LAST (view/cmdids.h) by index.

// The bit of each index (0 for index 0); the searches walk 1..11 in order.
extern const uint32_t snap_bit_table[SNAP_MODE_COUNT];
// The names of the modes by index (Big5), from menu 166 once loaded.
extern const char* snap_mode_names[SNAP_MODE_COUNT];

// --- point-input state ------------------------------------------------------------
extern HIT_REC snap_hit;          // the hit behind the last accepted point; pt is input_pt
extern uint32_t snap_mode;        // snap bits of the point being asked
extern uint32_t snap_default;     // running snap bits ("OSnapMode")
extern int snap_mode_fixed;       // the command set snap_mode itself
extern uint32_t snap_mode_saved;  // snap_mode over CMD_SUSPEND / CMD_REPAINT
extern int snap_choice;           // last popup choice: item - 35001
extern DPT cmd_pt;                // the point handed over with 513
extern DPT input_pt;              // the last accepted point
extern DPT base_pt;               // base of relative input, ortho, Perpend, Tangent
extern int base_pt_set;
extern int ortho_on;              // F8: clicked points keep the larger displacement from base_pt
extern int ortho_suspended;       // a command turns the ortho constraint off
extern int cmd_takes_relative;    // a command accepts "@" input without a base point
extern int view_focused;          // the view has the keyboard focus
extern int autosnap_on;           // the auto-snap worker may run ("AutoSnapOn")

// Tracking settings, kept here with the other snap keys of the profile.
extern int autoextend_on;
extern int polar_track_on;
extern int track_ortho;
extern int track_abs;
extern int track_use_define;
extern double track_angle;  // polar increment, degrees
constexpr int TRACK_USER_MAX = 20;
// User polar angles in degrees; a shorter list ends with -1.0.
extern double track_user_angles[TRACK_USER_MAX];

// --- the auto-snap services -------------------------------------------------------
// What point input needs to know of the mark on the screen.
struct SnapMarkInfo {
    int kind = 0;   // 0 none; 1 snap candidate; 2 tracking ray from base_pt;
                    // 3 tracking line from a tracked point; 4, 5 crossings
    DPT pt{};       // the candidate point (snap_pt)
    DPT origin{};   // kind 2: the ray's start; kind 3: the tracked point; else pt
    HIT_REC hit;    // the hit a click takes over into snap_hit
};

// The auto-snap worker, its marks and the view services point input calls.
// Null members: no mark, no worker, nothing drawn.
struct AutoSnapHooks {
    // Reads the current mark into *out; returns its kind (0 none).
    int (*read_mark)(SnapMarkInfo* out) = nullptr;
    // Erases the marker of the current mark, moves its candidate to p and
    // draws the marker there.
    void (*move_mark)(DPT p, Dc* dc) = nullptr;
    // Removes marks, tip and tracked points from the screen.
    void (*marker_off)(Dc* dc) = nullptr;
    // Forgets the tracked points (a new point input starts).
    void (*clear_track_points)() = nullptr;
    // The worker: busy, a stop request pending, withdrawing the request,
    // starting it, and requesting a stop and waiting at most ms
    // milliseconds (1 when it ended, 0 when the request is still pending).
    int (*worker_busy)() = nullptr;
    int (*stop_pending)() = nullptr;
    void (*withdraw_stop)() = nullptr;
    void (*start_worker)() = nullptr;
    int (*stop_and_wait)(int ms) = nullptr;
    // The hover timer of the tracking.
    void (*kill_hover_timer)() = nullptr;
    // Opens a popup menu at the cursor (the object-snap menu 166).
    void (*popup_menu)(int menu_id) = nullptr;
};
AutoSnapHooks& autosnap_hooks();

// --- operations ---------------------------------------------------------------------
// The point input, in the form of a command handler.
int input_point(int event, Dc* dc);
// Installs input_point as the dispatcher's point-input hook (done once at
// start-up; tests that replace the dispatcher hooks call it again).
void install_point_input();
// The point of a click without a snap candidate: snap_hit cleared, its
// cursor and pt the point (made orthogonal to base_pt when asked), cmd_pt
// = that point.  Returns 1.
int find_snap_point(double x, double y, DPT* out);
// Shows prompt_text again with the name of the lowest active mode and
// "於" appended; the pick cursor in states 6 and 11, else the cross-hair.
void show_snap_mode();
// Index (1..11) of the lowest of the eleven snap bits; 0 when none.
int snap_bit_index(uint32_t bits);
// snap_mode to 0 (and the cross-hair) when it is not 0.
void input_cancel();
// snap_mode = snap_default unless the command fixed it; cross-hair.
void snap_mode_default();
void snap_mode_save();
void snap_mode_restore();
// The point the next click would give: the mark's candidate, or the cursor
// in world units made orthogonal to base_pt when asked.
void cur_input_point(DPT* out);
// The view cursor by kind (0 cross-hair, 1 pick, 2 move; 3-127 only stored):
// cursor_kind = kind, then the window's cursor hook.  Nothing when kind is
// already cursor_kind.
void view_set_cursor(int kind);

// Names of the modes from menu 166 and the window corner words.
void load_snap_names();
void free_snap_names();
// The object-snap keys of the profile (section "Settings").
void load_osnap_settings();
void save_osnap_settings();
// The user angle list as the profile keeps it: parsing into out (ended by
// -1.0 when shorter than TRACK_USER_MAX; returns the count) and formatting.
int parse_track_angles(const char* text, double* out);
// An angle in degrees wrapped into [0, 360); a non-finite one is 0.
double wrap_track_angle(double v);
void format_track_angles(const double* angles, char* out, int size);
