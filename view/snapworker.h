// The auto-snap tracking worker.
//
// While a point, distance, angle or selection is asked, every mouse move
// that finds it idle starts a short-lived worker thread that looks, for the
// cursor position, for what the next click should take: it tries to stay
// on the tracking already shown, then the object-snap search of the active
// snap bits (view/snapsearch.h), then tracking: lines at polar angles
// through base_pt and through the points the operator acquired by
// hovering, their crossings with entities and with each other, the
// extensions of acquired line and arc end points, and finally the nearest
// point on a tracking line.  It leaves its result as the new mark and posts
// message 0x500 to the view, which shows it (hover_timer_arm,
// view/snapcmd.h).
//
// Threads: the user-interface thread captures everything the worker reads
// into a SnapWorkInput before it starts it (the drawing list as entity
// pointers, the layer states, the settings, the cursor, the drawn tracked
// points), so the worker never reads a global the user-interface thread
// writes.  The entities themselves must not change while a worker runs:
// the user-interface thread requests a stop and waits first.  The busy and
// stop flags are atomic; the result is published under a lock together with
// the message, and never after a stop request.
#pragma once

#include <QEvent>
#include <atomic>
#include <vector>

#include "view/snapmark.h"
#include "view/snapsearch.h"

class QObject;

// View messages of the object snap.
constexpr int VIEW_MSG_SNAP_MARK = 0x500;     // the worker has a new mark
constexpr int VIEW_MSG_SNAP_TIP_OFF = 0x501;  // remove the object-snap tip
// The QEvent type of message 0x500 posted to the view.
QEvent::Type snap_mark_event_type();

// Flags shared with the worker.
extern std::atomic<int> autosnap_busy;  // 1 while a worker runs
extern std::atomic<int> autosnap_stop;  // stop request

// --- what a worker reads ---------------------------------------------------------
struct SnapWorkInput {
    SnapScene scene;  // drawing, layers, snap bits, base point, aperture
    int view_focused = 0;
    int autosnap_on = 0;
    int input_state = 0;
    int cur_cmd = 0;
    int autoextend_on = 0;
    int track_ortho = 1;
    double track_angle = 45.0;
    int track_use_define = 0;
    double track_user_angles[20] = {};
    double view_left = 0.0, view_right = 0.0, view_bottom = 0.0, view_top = 0.0;
    DPT cursor{};        // the cursor in world units
    int cur_mark_kind = 0;
    std::vector<TRACK_POINT> drawn;   // track_points.drawn
    std::vector<HIT_PRIM> drawn_ent;  // the entity of each drawn point as a primitive (type 0: none)
    int hover_valid = 0;
    DPT hover_pt{};
};
// Captures the worker's input from the globals.  User-interface thread.
SnapWorkInput autosnap_capture();

// What the worker decided.
struct SnapWorkOutput {
    bool post = false;       // publish ready and mark and post message 0x500
    int ready = 0;           // mark_ready to publish
    SNAP_MARK mark;          // new_mark to publish
    bool clear_hover = false;  // hover_valid is to be cleared
};
// The worker's search, run synchronously: the body of autosnap_worker.
void autosnap_compute(const SnapWorkInput& in, SnapWorkOutput* out);

// --- tracking -------------------------------------------------------------------------
// The tracking candidate for the cursor (x, y) from base_pt and the drawn
// points of in: above 0 with the mark in *mark, the point in *out and the
// hit in s.hit; 0 otherwise or on a stop request.
int autosnap_track(const SnapWorkInput& in, SnapSearch& s, double x, double y, SNAP_MARK* mark, DPT* out);
// Polar angles (degrees) into list: 0 and 90 (and 180, 270 with full)
// with ortho, else the multiples of the increment over the half or full
// circle, then up to count user angles (ended by a value at or below
// -0.01) that are no polar angle.  Returns the number of angles.
int polar_step_angles(std::vector<double>& list, int full, int ortho, double increment, int count,
                      const double* user);
// The single tracking direction of an acquired Perpend or Tangent point,
// in degrees: 1 with it in *deg, 0 when the point has none.
int track_normal_angle(const TRACK_POINT& tp, double* deg);
// Clips the segment a-b to the rectangle (Cohen-Sutherland): 1 with the
// visible part in a2-b2, 0 when nothing is visible.
int clip_to_view(DPT a, DPT b, double left, double bottom, double right, double top, DPT* a2, DPT* b2);

// --- the worker thread ---------------------------------------------------------------
// Starts a worker when none runs (busy is test-and-set here): captures its
// input and starts the thread.  1 started, 0 one is already running.
int autosnap_start();
// Requests a stop and waits at most ms milliseconds: 1 when no worker runs
// any more, 0 when it did not end (the request stays pending).
int autosnap_stop_and_wait(int ms);
// Withdraws a pending stop request.
void autosnap_withdraw_stop();

// The result hand-over.  The worker publishes new_mark and mark_ready
// together with its message; the user-interface thread takes them after
// the message.
void autosnap_publish(int ready, const SNAP_MARK& mark);
// Copies the published mark into *mark (when given) and returns
// mark_ready; mark_ready becomes 0.
int autosnap_take(SNAP_MARK* mark);
// mark_ready without taking it.
int autosnap_mark_ready();
// mark_ready = 0.
void autosnap_discard();

// Where message 0x500 goes: a QObject of the view (null: nowhere).  Tests
// may install a function instead, called on the worker thread.
void set_snap_post_target(QObject* target);
using SnapPostFn = void (*)();
void set_snap_post_fn(SnapPostFn fn);

// Removes marks, tip and tracked points from the screen: the tip off
// (message 0x501), the crosses erased, the tracked points deleted,
// mark_ready 0, and hover_timer_arm, which then erases cur_mark.
void snap_marker_off(Dc* dc);
// The view's handler of message 0x501 (null: no tip to remove).
using SnapTipOffFn = void (*)(Dc* dc);
void set_snap_tip_off_fn(SnapTipOffFn fn);

// Installs the worker, the marks and the hover timer as point input's
// AutoSnapHooks (the popup menu hook is left alone), and makes every
// command end (reset_cmd_state) stop a running worker; uninstall clears
// the hooks again.
void install_autosnap();
void uninstall_autosnap();
