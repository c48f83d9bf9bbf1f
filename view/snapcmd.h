// The snap settings command and the hover timer, both on the user-interface
// thread, and the small interface by which the view window hosts the
// object snap.
//
// Settings command 33704: runs the two-page settings sheet (built by the
// application shell, installed with set_osnap_sheet_runner) on the values
// below and takes them back after OK.
//
// Hover timer: when the worker's message 0x500 arrives, hover_timer_arm
// shows the new mark and, when the cursor rests near its point, starts
// timer 11 (or 12 after an acquired point was snapped again); when that
// fires after 200 ms, hover_timer_tick acquires the point for tracking, or
// releases it when it was acquired already.
//
// The view window's part (see SnapViewLink): it receives the worker's
// message as a QEvent of snap_mark_event_type() and answers it with
// hover_timer_arm on a prepared client device context; the QtSnapTimers
// call it back for timers 11 and 12, and it answers with hover_timer_tick
// on a prepared client device context (guarded against re-entry).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "core/entity.h"
#include "platform/devtypes.h"
#include "view/cmdids.h"

class Dc;
class QObject;
class QTimer;

// --- hover timer -----------------------------------------------------------------
constexpr int HOVER_TIMER_NEW_MARK = 11;  // a new mark near the cursor
constexpr int HOVER_TIMER_AGAIN = 12;     // an acquired point snapped again
extern int hover_timer_id;                // the running hover timer, 0 none
extern int hover_delay;                   // its period: 200 ms
// The point last acquired (1) or released (-1); 0 none.  The worker clears it.
extern std::atomic<int> hover_valid;
extern DPT hover_pt;

// The timers of the view window, by the ids above.  set_timer starts (or
// restarts) a repeating timer and returns its id, 0 when it could not be
// started; kill_timer stops it.
class SnapTimerHost {
public:
    virtual ~SnapTimerHost() = default;
    virtual int set_timer(int id, int ms) = 0;
    virtual void kill_timer(int id) = 0;
};
// The timer host in use (null: no window, so no timer ever starts).
void set_snap_timer_host(SnapTimerHost* host);
SnapTimerHost* snap_timer_host();

// Timers as QTimers of the user-interface thread, owned by this object
// (the view keeps one as a member); each timeout calls on_timeout(id).
class QtSnapTimers : public SnapTimerHost {
public:
    explicit QtSnapTimers(std::function<void(int)> on_timeout);
    ~QtSnapTimers() override;
    QtSnapTimers(const QtSnapTimers&) = delete;
    QtSnapTimers& operator=(const QtSnapTimers&) = delete;
    int set_timer(int id, int ms) override;
    void kill_timer(int id) override;

private:
    std::function<void(int)> on_timeout_;
    std::map<int, QTimer*> timers_;
};

// 1 when extension tracking is on and no selection is asked (input_state
// neither 6 nor 7), else 0.
int autosnap_active();
// Answers message 0x500 (and ends snap_marker_off): shows the new mark
// and starts the hover timer when it is near.  Nothing without a device
// context.
void hover_timer_arm(Dc* dc);
// Timer 11 or 12: acquires or releases the point under the mark.
void hover_timer_tick(Dc* dc);
// Kills the running hover timer; 1 killed, 0 nothing to kill.
int hover_timer_kill();

// --- settings command ---------------------------------------------------------------
constexpr int SNAP_SHEET_PRESETS_MAX = 11;  // eight presets, the current increment, the end

// The values exchanged with the settings sheet.
struct OsnapSheetValues {
    int autosnap_on = 0;      // page 1: auto-snap on
    int autoextend_on = 0;    // page 1: extension tracking on
    int mode_checks[12] = {}; // page 1: one check per snap-mode index 1..11 (index 0 unused)
    int polar_on = 0;         // page 2: polar tracking on
    int directions = 1;       // 0 ortho only, 1 polar angles
    int angle_ref = 1;        // 0 absolute, 1 relative
    int use_define = 0;       // use the user angles
    // Increment presets in degrees, ended by -1.0.
    double presets[SNAP_SHEET_PRESETS_MAX] = {};
    double increment = 45.0;  // the current increment
    // The user angle list, edited in place (capacity entries, ended by -1.0
    // when not full).
    double* user_angles = nullptr;
    int user_capacity = 0;
};
// The built-in increment presets (90, 45, 30, 22.5, 18, 15, 10, 5), ended
// by -1.0.
extern const double osnap_angle_presets[9];

// Fills the values from the settings.
void osnap_sheet_fill(OsnapSheetValues* v);
// Takes the settings back from the values (after OK).
void osnap_sheet_take(const OsnapSheetValues& v);
// The sheet's title: the short name after the newline of string 33704,
// else the whole string, else "SET OSNAP" (Big5).
std::string osnap_settings_title();

// Runs the sheet modally; returns 1 (OK) or 2 (Cancel).  The application
// shell installs it; without one the command is cancelled.
using OsnapSheetRunner = int (*)(const char* title_big5, OsnapSheetValues* values);
void set_osnap_sheet_runner(OsnapSheetRunner fn);
// Command 33704: the sheet's result (2 Cancel changes nothing).
int osnap_settings_cmd(Dc* dc);

// --- the view window --------------------------------------------------------------------
struct SnapViewLink {
    QObject* window = nullptr;               // gets message 0x500 as a QEvent
    SnapTimerHost* timers = nullptr;         // hover timers 11 and 12
    void (*tip_off)(Dc* dc) = nullptr;       // message 0x501: removes the object-snap tip
    COLORREF (*background)() = nullptr;      // the window background
};
// Connects the object snap to the view (and installs point input's auto-snap
// hooks); detach stops a running worker and disconnects everything.
void snap_view_attach(const SnapViewLink& link);
void snap_view_detach();
