/*
 * Turns the marks found by the snap worker into drawn marks and, once the cursor rests, into
 * tracked points, and exchanges the snap settings with a dialog. hover_timer_arm swaps the new
 * mark with the one on screen and starts a timer; hover_timer_tick checks that mark again and
 * toggles its point in track_points. Both share cur_mark, whose kind 0 means that no mark is
 * drawn, and hover_pt with hover_valid, which remember the last toggle. The tick, the settings
 * command and the detach call stop_worker before they touch what the worker uses.
 */
#include "view/snapcmd.h"

#include <QTimer>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "core/geom.h"
#include "core/messages.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/snapmark.h"
#include "view/snapworker.h"

int hover_timer_id;
int hover_delay = 200;
// Atomic because the worker clears it while the user-interface thread reads and sets it.
std::atomic<int> hover_valid{0};
DPT hover_pt;

const double osnap_angle_presets[9] = {90.0, 45.0, 30.0, 22.5, 18.0, 15.0, 10.0, 5.0, -1.0};

namespace {

constexpr int kIdCancel = 2;
constexpr int kWorkerWaitMs = 10000;

// Not owned here; whoever sets a host must set null before destroying it, as snap_view_detach
// does.
SnapTimerHost* g_timers = nullptr;
OsnapSheetRunner g_sheet_runner = nullptr;

void reset_snap_cmd() {
    hover_timer_id = 0;
    hover_delay = 200;
    hover_valid = 0;
    hover_pt = DPT{};
}
const bool registered_ = register_reset(&reset_snap_cmd);

bool no_dc(const Dc* dc) { return !dc || dc->isNull(); }

bool same_pt(DPT a, DPT b, double tol) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

// Perpend and Tangent marks need a base point to mean anything.
bool needs_missing_base(int shape) { return base_pt_set == 0 && (shape == SNAP_TANGENT || shape == SNAP_PERPEND); }

// Without a host the id becomes 0, which hover_timer_kill reads as no timer running.
void start_hover_timer(int id) { hover_timer_id = g_timers ? g_timers->set_timer(id, hover_delay) : 0; }

// The tracked points, the marks and the settings change only while no
// worker runs.
void stop_worker() {
    if (autosnap_busy.load() && !autosnap_stop_and_wait(kWorkerWaitMs)) autosnap_withdraw_stop();
}

// Hits of these kinds can be acquired (not Nearest, not Extend).
bool acquirable(int kind) {
    switch (kind) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 64:
    case 128:
    case 256:
    case 512:
        return true;
    default:
        return false;
    }
}

}  // namespace

// --- timers -------------------------------------------------------------------------------

void set_snap_timer_host(SnapTimerHost* host) { g_timers = host; }
SnapTimerHost* snap_timer_host() { return g_timers; }

QtSnapTimers::QtSnapTimers(std::function<void(int)> on_timeout) : on_timeout_(std::move(on_timeout)) {}

QtSnapTimers::~QtSnapTimers() {
    // The timers have no parent object, so they are deleted here. That also ends their
    // connections, whose lambdas hold this.
    for (auto& [id, t] : timers_) delete t;
}

int QtSnapTimers::set_timer(int id, int ms) {
    // For a new id operator[] inserts a null pointer, so a timer is created and connected once per
    // id. Connecting at each start would multiply the callbacks.
    QTimer*& t = timers_[id];
    if (!t) {
        t = new QTimer();
        QObject::connect(t, &QTimer::timeout, t, [this, id] {
            if (on_timeout_) on_timeout_(id);
        });
    }
    t->start(ms);
    return id;
}

void QtSnapTimers::kill_timer(int id) {
    auto it = timers_.find(id);
    // The timer is stopped but stays in the map for the next set_timer; an unknown id is ignored.
    if (it != timers_.end() && it->second) it->second->stop();
}

// --- hover timer --------------------------------------------------------------------------

int autosnap_active() { return autoextend_on == 1 && input_state != 6 && input_state != 7 ? 1 : 0; }

int hover_timer_kill() {
    int killed = 0;
    if (g_timers && hover_timer_id != 0) {
        g_timers->kill_timer(hover_timer_id);
        killed = 1;
    }
    hover_timer_id = 0;
    return killed;
}

void hover_timer_arm(Dc* dc) {
    if (no_dc(dc)) return;
    hover_timer_kill();
    SNAP_MARK nm;
    const int ready = autosnap_take(&nm);
    if (ready == 1) {
        // The worker snapped onto an acquired point again.
        const bool on_track = cur_mark.kind == 1 || cur_mark.kind == 3 || cur_mark.kind == 5;
        // Applies while hover_valid is 0. If no acquired point lies within 0.0001 of the new one,
        // the mark falls through to the ordinary path below.
        if (on_track && nm.kind == 1 && hover_valid.load() == 0 && nm.hit.dist < pick_aperture) {
            for (const TRACK_POINT& tp : track_points.acquired) {
                if (!same_pt(tp.pt, nm.pt, 0.0001)) continue;
                // The old mark is drawn again to remove it, which has to happen before cur_mark is
                // overwritten, or its figure would stay on the screen.
                draw_mark(&cur_mark, dc);
                cur_mark = nm;
                cur_mark.kind = 1;
                draw_mark(&cur_mark, dc);
                // hover_valid is still 0, so the tick does not skip this point, and
                // track_point_add finds it in the list and releases it.
                hover_pt = tp.pt;
                start_hover_timer(HOVER_TIMER_AGAIN);
                return;
            }
        }
        bool near = false;
        if (nm.kind > 0) {
            if (cur_mark.kind != 0) draw_mark(&cur_mark, dc);
            cur_mark = nm;
            draw_mark(&cur_mark, dc);
            // With a pick_aperture of 10 a distance of 7.9 starts the timer and 8 does not. The
            // tick measures to the hit point instead and accepts the full 10.
            near = pt_dist(cur_mark.hit.cursor, cur_mark.pt) < 0.8 * pick_aperture;
        }
        if (near && !needs_missing_base(cur_mark.shape)) start_hover_timer(HOVER_TIMER_NEW_MARK);
        return;
    }
    // No new mark is ready: the shown one is drawn off and kind 0 records that.
    if (cur_mark.kind > 0) {
        draw_mark(&cur_mark, dc);
        cur_mark.kind = 0;
    }
}

void hover_timer_tick(Dc* dc) {
    if (no_dc(dc)) return;
    // The host's timers repeat, so the tick has to stop its own or it would fire again.
    hover_timer_kill();
    if (!autosnap_active() || cur_mark.kind != 1) return;
    const HIT_REC& h = cur_mark.hit;
    if (pt_dist(h.cursor, h.pt) > pick_aperture) return;
    // Without this test a cursor resting on one point would acquire and release it in turn.
    if (hover_valid.load() != 0 && same_pt(hover_pt, h.pt, 0.0001)) return;
    if (needs_missing_base(cur_mark.shape)) return;
    if (!acquirable(h.kind)) return;
    ENODE* ent = h.ent;
    // For a polyline the entity to track is the hit's sub, not the polyline as a whole.
    if (ent && ent->type == ET_PLINE) ent = h.sub;
    if (!ent && h.kind != SNAP_INTERSECT) return;
    stop_worker();
    const int r = track_point_add(&track_points, 1, cur_mark.geom_type, cur_mark.shape, cur_mark.pt, cur_mark.geom, ent);
    if (r == 0) return;
    // r is 1 for an added point and -1 for a removed one, and is stored as it is in hover_valid.
    hover_pt = cur_mark.pt;
    hover_valid = r;
    track_points_redraw(&track_points, dc);
}

// --- settings command ------------------------------------------------------------------------

void osnap_sheet_fill(OsnapSheetValues* v) {
    if (!v) return;
    *v = OsnapSheetValues{};
    v->autosnap_on = autosnap_on;
    v->autoextend_on = autoextend_on;
    for (int i = 1; i < SNAP_MODE_COUNT; ++i) v->mode_checks[i] = (snap_default & snap_bit_table[i]) ? 1 : 0;
    v->polar_on = polar_track_on;
    v->directions = track_ortho == 1 ? 0 : 1;
    v->angle_ref = track_abs == 1 ? 0 : 1;
    v->use_define = track_use_define;
    // At most eight presets, one extra angle and the end mark are written: 10 entries in an array
    // of 11.
    int n = 0;
    bool listed = false;
    for (int i = 0; osnap_angle_presets[i] >= 0.0; ++i) {
        v->presets[n++] = osnap_angle_presets[i];
        if (std::fabs(osnap_angle_presets[i] - track_angle) <= 0.0001) listed = true;
    }
    // An angle that is not a preset goes behind the others: 7.5 gives 90 to 5, then 7.5, then -1.
    // One below 1.0 is not added to the list.
    if (!listed && track_angle >= 1.0) v->presets[n++] = track_angle;
    v->presets[n] = -1.0;
    v->increment = track_angle;
    // This points to the settings array itself, not to a copy, which is why osnap_sheet_take has
    // nothing to bring back for it.
    v->user_angles = track_user_angles;
    v->user_capacity = TRACK_USER_MAX;
}

void osnap_sheet_take(const OsnapSheetValues& v) {
    autosnap_on = v.autosnap_on;
    autoextend_on = v.autoextend_on;
    // The mask is built from zero, so a bit of snap_default without an index in this loop does not
    // survive.
    uint32_t bits = 0;
    for (int i = 1; i < SNAP_MODE_COUNT; ++i)
        if (v.mode_checks[i]) bits |= snap_bit_table[i];
    snap_default = bits;
    polar_track_on = v.polar_on;
    // directions and angle_ref count the other way round from the settings: 0 in the sheet is 1
    // here.
    track_ortho = v.directions == 0 ? 1 : 0;
    track_abs = v.angle_ref == 0 ? 1 : 0;
    track_use_define = v.use_define;
    track_angle = v.increment;
}

std::string osnap_settings_title() {
    const char* s = load_str(ID_SET_OSNAPMODE);
    const std::string whole = s ? s : "";
    const size_t nl = whole.find('\n');
    // A newline that ends the string has no short name after it, so the whole string is used then.
    if (nl != std::string::npos && nl + 1 < whole.size()) return whole.substr(nl + 1);
    if (!whole.empty()) return whole;
    return "SET OSNAP";
}

void set_osnap_sheet_runner(OsnapSheetRunner fn) { g_sheet_runner = fn; }

int osnap_settings_cmd(Dc* dc) {
    stop_worker();
    const std::string title = osnap_settings_title();
    OsnapSheetValues v;
    osnap_sheet_fill(&v);
    const int r = g_sheet_runner ? g_sheet_runner(title.c_str(), &v) : kIdCancel;
    if (r == kIdCancel) return r;
    osnap_sheet_take(v);
    if (!autosnap_active()) {
        // Tracking is off: no tracked point may stay.
        if (!no_dc(dc)) hover_timer_kill();
        // Drawing the shown points again removes them, so it must come before the lists are
        // cleared.
        if (track_points.shown) draw_track_points(&track_points, dc);
        track_points.shown = 0;
        track_points_clear(&track_points);
        hover_valid = 0;
    }
    return r;
}

// --- the view window ------------------------------------------------------------------------

void snap_view_attach(const SnapViewLink& link) {
    set_snap_post_target(link.window);
    set_snap_timer_host(link.timers);
    set_snap_tip_off_fn(link.tip_off);
    set_mark_background_fn(link.background);
    // Installed last, when the target, the timers and the callbacks are already set.
    install_autosnap();
}

void snap_view_detach() {
    // The worker is stopped while its post target is still set, and the timer is killed while the
    // host is, because hover_timer_kill cannot reach a timer through a null host.
    stop_worker();
    hover_timer_kill();
    set_snap_post_target(nullptr);
    set_snap_timer_host(nullptr);
    set_snap_tip_off_fn(nullptr);
    set_mark_background_fn(nullptr);
    uninstall_autosnap();
}
