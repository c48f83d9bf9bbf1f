#include "view/snapcmd.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/qt/dc.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/snapmark.h"
#include "view/snapworker.h"

namespace {

// In world units, so a distance of 0.7 or 0.9 in the cases below is also that fraction of the
// aperture.
constexpr double kAp = 1.0;

// Timers that only record; a test "waits 200 ms" by ticking.
struct FakeTimers : SnapTimerHost {
    std::vector<int> started;
    std::vector<int> killed;
    // Id of the timer that would still fire, 0 for none. A new start takes the place of the
    // earlier id.
    int running = 0;
    int set_timer(int id, int ms) override {
        EXPECT_EQ(ms, 200);
        started.push_back(id);
        running = id;
        return id;
    }
    void kill_timer(int id) override {
        killed.push_back(id);
        // Killing the other id must not stop the timer that is running.
        if (running == id) running = 0;
    }
};

bool same_bytes(const QImage& a, const QImage& b) {
    // The sizes are compared first because the length passed to memcmp comes from a alone.
    return a.size() == b.size() && std::memcmp(a.constBits(), b.constBits(), static_cast<size_t>(a.sizeInBytes())) == 0;
}

class HoverTimer : public ::testing::Test {
protected:
    void SetUp() override {
        // Fifty world units across 200 pixels make 4 pixels per unit, with the world origin in the
        // middle of the image.
        view_dev_w = view_dev_h = 200;
        dev_org_x = dev_top_y = 0;
        dev_right_x = dev_org_y = 200;
        set_view_window(-25, -25, 25, 25);
        pick_aperture = kAp;
        view_focused = autosnap_on = 1;
        input_state = 1;
        cur_cmd = 33101;
        snap_mode = SNAP_END;
        autoextend_on = 1;
        set_snap_timer_host(&timers);
        blank = QImage(200, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        img = blank;
        dc = std::make_unique<Dc>(&img);
    }
    void TearDown() override {
        // The host is a member of the fixture and dies with it, so the global pointer must be
        // dropped here.
        set_snap_timer_host(nullptr);
        set_osnap_sheet_runner(nullptr);
    }

    // A mouse move: the worker's search run here, and its message answered.
    void move_to(double x, double y) {
        SnapWorkInput in = autosnap_capture();
        in.cursor = DPT{x, y};
        SnapWorkOutput out;
        autosnap_compute(in, &out);
        // Applied before the early return, because a search can end the hover without posting a
        // message.
        if (out.clear_hover) hover_valid = 0;
        if (!out.post) return;
        // Publishing comes first: hover_timer_arm is given nothing but the device context and
        // works on the result last published.
        autosnap_publish(out.ready, out.mark);
        hover_timer_arm(dc.get());
    }
    // The cursor rests 200 ms: the running hover timer fires.
    bool rest() {
        // False lets a test assert that no timer was started. The running id is not cleared here;
        // that happens when the hover code calls kill_timer.
        if (!timers.running) return false;
        hover_timer_tick(dc.get());
        return true;
    }
    // A worker result handed over directly.
    void show(const SNAP_MARK& m) {
        // Ready is 1 even for an empty mark, which keeps "searched, no candidate" apart from "no
        // result".
        autosnap_publish(1, m);
        hover_timer_arm(dc.get());
    }
    // Builds a candidate whose stored geometry is the segment (-10,0) to (10,0), whatever entity
    // is passed. The hit distance follows from cursor and pt: {2, 0.9} against {2, 0} gives 0.9.
    static SNAP_MARK mark_at(DPT pt, int shape, DPT cursor, ENODE* ent) {
        SNAP_MARK m;
        m.kind = 1;
        m.shape = shape;
        m.pt = pt;
        m.geom_type = ET_LINE;
        const double g[6] = {-10, 0, 10, 0, 0, 0};
        std::memcpy(m.geom, g, sizeof g);
        m.hit.kind = static_cast<int16_t>(shape);
        m.hit.cursor = cursor;
        m.hit.pt = pt;
        m.hit.dist = std::hypot(cursor.x - pt.x, cursor.y - pt.y);
        m.hit.ent = ent;
        m.hit.prim.type = ET_LINE;
        return m;
    }

    FakeTimers timers;
    QImage blank, img;
    // Declared after img so that it is destroyed first, since it draws into img through a pointer.
    std::unique_ptr<Dc> dc;
};

TEST_F(HoverTimer, RestingAcquiresAndRestingAgainReleases) {
    SNODE* line = new_line_xy(&draw_list, 0, 0, 20, 0);
    move_to(19.9, 0.1);
    ASSERT_EQ(cur_mark.kind, 1);
    EXPECT_EQ(cur_mark.shape, SNAP_END);
    EXPECT_EQ(timers.started, std::vector<int>{HOVER_TIMER_NEW_MARK});
    EXPECT_TRUE(track_points.acquired.empty());  // not before the rest
    // Taken while the mark is up, so the later comparison shows what the tick added.
    const QImage with_mark = img;

    ASSERT_TRUE(rest());
    ASSERT_EQ(track_points.acquired.size(), 1u);
    EXPECT_EQ(track_points.acquired[0].pt.x, 20.0);
    EXPECT_EQ(track_points.acquired[0].ent, line);
    EXPECT_EQ(track_points.acquired[0].shape, SNAP_END);
    // 1 means the cursor rests on an acquired point. The value drops to 0 when the cursor leaves
    // and becomes -1 when resting releases the point.
    EXPECT_EQ(hover_valid.load(), 1);
    EXPECT_EQ(track_points.shown, 1);
    EXPECT_FALSE(same_bytes(img, with_mark));  // the cross is shown
    // The tick ends its own timer, so a cursor that stays put does not release the point 200 ms
    // later.
    EXPECT_EQ(hover_timer_id, 0);

    // Still resting on it: workers end without a message, nothing changes.
    move_to(20.1, 0.2);
    EXPECT_EQ(timers.started.size(), 1u);
    EXPECT_EQ(hover_valid.load(), 1);

    // Away and back: the acquired point is snapped again, timer 12, and
    // resting there releases it.
    move_to(10, 0.1);
    // At x = 10 both ends are equally far and the start wins the tie. That candidate is ten
    // apertures away, too far to be acquired by resting, but moving here does end the hover on
    // (20,0).
    EXPECT_EQ(hover_valid.load(), 0);
    EXPECT_EQ(cur_mark.pt.x, 0.0);  // the start point of the line now
    move_to(20.05, 0.05);
    EXPECT_EQ(cur_mark.kind, 1);
    EXPECT_EQ(cur_mark.pt.x, 20.0);
    ASSERT_EQ(timers.started.back(), HOVER_TIMER_AGAIN);
    ASSERT_TRUE(rest());
    EXPECT_TRUE(track_points.acquired.empty());
    EXPECT_EQ(hover_valid.load(), -1);
    EXPECT_EQ(track_points.shown, 0);

    // Removing the marks leaves the screen as it was.
    snap_marker_off(dc.get());
    EXPECT_EQ(cur_mark.kind, 0);
    EXPECT_TRUE(same_bytes(img, blank));
}

TEST_F(HoverTimer, PerpendAndTangentNeedABasePoint) {
    SNODE* line = new_line_xy(&draw_list, -10, 0, 10, 0);
    for (int shape : {SNAP_PERPEND, SNAP_TANGENT}) {
        SCOPED_TRACE(shape);
        // Cleared in each pass, as the previous shape left it at 1.
        base_pt_set = 0;
        timers.started.clear();
        show(mark_at({3, 0}, shape, {3, 0.1}, line));
        EXPECT_EQ(cur_mark.kind, 1);
        EXPECT_TRUE(timers.started.empty());
        hover_timer_tick(dc.get());  // even a tick acquires nothing
        EXPECT_TRUE(track_points.acquired.empty());

        // The same mark is shown again with a base point as the one difference, so the timer can
        // be put down to that.
        base_pt_set = 1;
        show(mark_at({3, 0}, shape, {3, 0.1}, line));
        EXPECT_EQ(timers.started, std::vector<int>{HOVER_TIMER_NEW_MARK});
        ASSERT_TRUE(rest());
        EXPECT_EQ(track_points.acquired.size(), 1u);
        // Drops the acquired point as well as the mark. Otherwise the next shape, at the same
        // place, would find it acquired and release it.
        snap_marker_off(dc.get());
        hover_valid = 0;
    }
    EXPECT_TRUE(same_bytes(img, blank));
}

TEST_F(HoverTimer, WhichMarksAreAcquired) {
    SNODE* line = new_line_xy(&draw_list, -10, 0, 10, 0);
    struct Case {
        const char* name;
        SNAP_MARK m;
        // Whether showing the mark starts a timer, and whether the tick then acquires the point.
        // The two are separate because some marks get a timer but are turned down when it fires.
        bool timer;
        bool acquired;
    };
    const SNAP_MARK nearest = mark_at({2, 0}, SNAP_NEAREST, {2, 0.1}, line);
    const SNAP_MARK isect_no_ent = mark_at({2, 0}, SNAP_INTERSECT, {2, 0.1}, nullptr);
    const SNAP_MARK mid_no_ent = mark_at({2, 0}, SNAP_MIDDLE, {2, 0.1}, nullptr);
    SNAP_MARK no_geom = mark_at({2, 0}, SNAP_END, {2, 0.1}, line);
    // The hit still names an entity, but with type 0 there is no geometry to track, so the tick
    // turns it down.
    no_geom.geom_type = 0;
    const std::vector<Case> cases = {
        {"Nearest: a timer, never acquired", nearest, true, false},
        {"intersection without an entity", isect_no_ent, true, true},
        {"Middle without an entity", mid_no_ent, true, false},
        {"no geometry", no_geom, true, false},
        {"0.9 apertures away: no timer", mark_at({2, 0}, SNAP_END, {2, 0.9}, line), false, false},
        {"0.7 apertures away", mark_at({2, 0}, SNAP_END, {2, 0.7}, line), true, true},
    };
    // The cases all use the point (2,0), so snap_marker_off has to empty the acquired list at the
    // end of each pass for the next count to start at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timers.started.clear();
        show(c.m);
        EXPECT_EQ(!timers.started.empty(), c.timer);
        // Also catches a timer left running by the case before.
        EXPECT_EQ(rest(), c.timer);
        EXPECT_EQ(track_points.acquired.size(), c.acquired ? 1u : 0u);
        snap_marker_off(dc.get());
        hover_valid = 0;
    }
    // Selecting entities (state 6): nothing is acquired.
    input_state = 6;
    show(mark_at({2, 0}, SNAP_END, {2, 0.1}, line));
    // Sent directly, whether or not a timer was started, so the tick itself has to respect the
    // state.
    hover_timer_tick(dc.get());
    EXPECT_TRUE(track_points.acquired.empty());
    snap_marker_off(dc.get());
    EXPECT_TRUE(same_bytes(img, blank));
}

TEST_F(HoverTimer, ArmWithoutResultErasesTheMark) {
    show(mark_at({2, 0}, SNAP_END, {2, 0.1}, nullptr));
    EXPECT_FALSE(same_bytes(img, blank));
    autosnap_publish(0, SNAP_MARK{});
    hover_timer_arm(dc.get());
    EXPECT_EQ(cur_mark.kind, 0);
    EXPECT_TRUE(same_bytes(img, blank));
    // A result without a mark leaves the old one standing.
    show(mark_at({2, 0}, SNAP_END, {2, 0.1}, nullptr));
    const QImage shown = img;
    show(SNAP_MARK{});
    EXPECT_EQ(cur_mark.kind, 1);
    EXPECT_TRUE(same_bytes(img, shown));
    // Nothing without a device context.
    autosnap_publish(0, SNAP_MARK{});
    hover_timer_arm(nullptr);
    EXPECT_EQ(cur_mark.kind, 1);
    // Set by hand so that there is exactly one timer to kill: the first call passes it to the host
    // and returns 1, the second finds id 0 and returns 0.
    hover_timer_id = HOVER_TIMER_NEW_MARK;
    EXPECT_EQ(hover_timer_kill(), 1);
    EXPECT_EQ(timers.killed.back(), HOVER_TIMER_NEW_MARK);
    EXPECT_EQ(hover_timer_kill(), 0);
    EXPECT_EQ(hover_timer_id, 0);
    // Removing the marks without a device context still forgets the candidate.
    snap_marker_off(nullptr);
    EXPECT_EQ(cur_mark.kind, 0);
}

TEST_F(HoverTimer, QtTimersFireTheirIds) {
    std::vector<int> fired;
    QtSnapTimers t([&](int id) { fired.push_back(id); });
    EXPECT_EQ(t.set_timer(HOVER_TIMER_AGAIN, 1), HOVER_TIMER_AGAIN);
    // The 2000 ms limit turns a timer that does not fire into a failure instead of a hang.
    QElapsedTimer clock;
    clock.start();
    while (fired.empty() && clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    t.kill_timer(HOVER_TIMER_AGAIN);
    ASSERT_FALSE(fired.empty());
    // The timer may fire more than once before it is killed, so the first id is checked and not
    // the count.
    EXPECT_EQ(fired.front(), HOVER_TIMER_AGAIN);
}

// --- settings command ------------------------------------------------------------------

OsnapSheetValues g_seen;
std::string g_title;
OsnapSheetValues g_answer;
// What the sheet returns: 1 for OK, 2 for Cancel.
int g_result = 2;

int fake_sheet(const char* title, OsnapSheetValues* v) {
    g_title = title;
    // Recorded before the answer goes in, so g_seen holds what the command supplied.
    g_seen = *v;
    if (g_result == 1) {
        // The whole struct is about to be overwritten by g_answer, in which the tests set no user
        // angle buffer, so the command's pointer and capacity are saved and put back.
        double* user = v->user_angles;
        const int cap = v->user_capacity;
        *v = g_answer;
        v->user_angles = user;
        v->user_capacity = cap;
        // The pointer leads to track_user_angles, so these writes reach that array directly. Two
        // entries need a capacity of at least 2.
        if (user && cap > 1) {
            user[0] = 33.0;
            user[1] = -1.0;
        }
    }
    return g_result;
}

TEST_F(HoverTimer, SettingsSheetValues) {
    set_osnap_sheet_runner(&fake_sheet);
    snap_default = SNAP_END | SNAP_TANGENT;
    autosnap_on = 1;
    autoextend_on = 1;
    polar_track_on = 1;
    // Both direction flags reach the sheet inverted: track_ortho 1 shows as directions 0, and
    // track_abs 0 as angle_ref 1. OK inverts them again on the way back.
    track_ortho = 1;
    track_abs = 0;
    track_use_define = 1;
    track_angle = 7.5;

    g_result = 2;
    EXPECT_EQ(osnap_settings_cmd(dc.get()), 2);
    EXPECT_EQ(g_title, utf8_to_big5("設定目標鎖定"));
    EXPECT_EQ(g_seen.autosnap_on, 1);
    EXPECT_EQ(g_seen.mode_checks[2], 1);   // End
    EXPECT_EQ(g_seen.mode_checks[10], 1);  // Tangent
    EXPECT_EQ(g_seen.mode_checks[1], 0);
    EXPECT_EQ(g_seen.directions, 0);
    EXPECT_EQ(g_seen.angle_ref, 1);
    EXPECT_EQ(g_seen.use_define, 1);
    // Eight fixed presets, then slot 8 for a current increment that is not among them, here 7.5.
    // An unused slot holds -1.
    const double want[10] = {90, 45, 30, 22.5, 18, 15, 10, 5, 7.5, -1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g_seen.presets[i], want[i]) << i;
    EXPECT_EQ(g_seen.increment, 7.5);
    EXPECT_EQ(g_seen.user_angles, track_user_angles);
    EXPECT_EQ(g_seen.user_capacity, 20);
    // Cancel changed nothing.
    EXPECT_EQ(snap_default, SNAP_END | SNAP_TANGENT);
    EXPECT_EQ(track_ortho, 1);
    EXPECT_EQ(track_abs, 0);
    EXPECT_EQ(track_angle, 7.5);

    // An increment below 1 is not listed but stays current; 45 is a preset.
    track_angle = 0.5;
    osnap_settings_cmd(dc.get());
    EXPECT_EQ(g_seen.presets[8], -1.0);
    EXPECT_EQ(g_seen.increment, 0.5);
    track_angle = 45.0;
    osnap_settings_cmd(dc.get());
    EXPECT_EQ(g_seen.presets[8], -1.0);

    // OK takes every value back.
    g_answer = OsnapSheetValues{};
    g_answer.autosnap_on = 0;
    g_answer.autoextend_on = 1;
    // Index 1 comes back as SNAP_CENTER and index 11 as SNAP_EXTEND. They replace the old bits, so
    // End and Tangent are gone from snap_default.
    g_answer.mode_checks[1] = 1;
    g_answer.mode_checks[11] = 1;
    g_answer.polar_on = 0;
    g_answer.directions = 1;
    g_answer.angle_ref = 0;
    g_answer.use_define = 0;
    g_answer.increment = 15.0;
    g_result = 1;
    EXPECT_EQ(osnap_settings_cmd(dc.get()), 1);
    EXPECT_EQ(autosnap_on, 0);
    EXPECT_EQ(snap_default, SNAP_CENTER | SNAP_EXTEND);
    EXPECT_EQ(polar_track_on, 0);
    EXPECT_EQ(track_ortho, 0);
    EXPECT_EQ(track_abs, 1);
    EXPECT_EQ(track_use_define, 0);
    EXPECT_EQ(track_angle, 15.0);
    EXPECT_EQ(track_user_angles[0], 33.0);
}

TEST_F(HoverTimer, SwitchingTrackingOffRemovesTrackedPoints) {
    SNODE* line = new_line_xy(&draw_list, -10, 0, 10, 0);
    show(mark_at({10, 0}, SNAP_END, {10, 0.1}, line));
    ASSERT_TRUE(rest());
    ASSERT_EQ(track_points.acquired.size(), 1u);
    snap_marker_off(dc.get());  // the mark goes; acquire again to keep only the cross
    show(mark_at({10, 0}, SNAP_END, {10, 0.1}, line));
    hover_valid = 0;
    ASSERT_TRUE(rest());
    ASSERT_EQ(track_points.shown, 1);
    // The mark itself goes first so that only the cross is left.
    autosnap_publish(0, SNAP_MARK{});
    hover_timer_arm(dc.get());
    EXPECT_FALSE(same_bytes(img, blank));

    set_osnap_sheet_runner(&fake_sheet);
    g_answer = OsnapSheetValues{};
    g_answer.autosnap_on = 1;
    // With autosnap_on still 1 in the answer, the removal below is not owed to snapping being
    // switched off.
    g_answer.autoextend_on = 0;
    g_answer.increment = 45.0;
    g_result = 1;
    EXPECT_EQ(osnap_settings_cmd(dc.get()), 1);
    EXPECT_TRUE(track_points.acquired.empty());
    // drawn is the record of what is on the screen, so the cross has to be erased before this list
    // is emptied.
    EXPECT_TRUE(track_points.drawn.empty());
    EXPECT_EQ(track_points.shown, 0);
    EXPECT_EQ(hover_valid.load(), 0);
    EXPECT_TRUE(same_bytes(img, blank));
}

}  // namespace
