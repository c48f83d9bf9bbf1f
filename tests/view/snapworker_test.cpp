#include "view/snapworker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "platform/qt/dc.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/snapcmd.h"

namespace {

constexpr double kAp = 1.0;

// A 1000 x 1000 device showing the world (-50,-50)-(50,50).
void set_device() {
    view_dev_w = 1000;
    view_dev_h = 1000;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = 1000;
    dev_org_y = 1000;
    set_view_window(-50, -50, 50, 50);
}

// The settings of a point asked with the worker allowed.
void asking(uint32_t bits) {
    set_device();
    pick_aperture = kAp;
    view_focused = 1;
    autosnap_on = 1;
    input_state = 1;
    cur_cmd = 33101;
    snap_mode = bits;
    autoextend_on = 1;
    track_ortho = 1;
}

SnapWorkInput input_at(DPT cursor) {
    SnapWorkInput in = autosnap_capture();
    in.cursor = cursor;
    return in;
}

SnapWorkOutput compute_at(DPT cursor) {
    SnapWorkOutput out;
    autosnap_compute(input_at(cursor), &out);
    return out;
}

TRACK_POINT acquired(DPT pt, int shape, int geom_type, std::initializer_list<double> g) {
    TRACK_POINT t;
    t.acquired = 1;
    t.pt = pt;
    t.shape = shape;
    t.geom_type = geom_type;
    int i = 0;
    for (double v : g) t.geom[i++] = v;
    return t;
}

void near(DPT a, DPT b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
}

class SnapWorker : public ::testing::Test {
protected:
    void TearDown() override {
        set_snap_post_fn(nullptr);
        set_snap_post_target(nullptr);
    }
};

TEST_F(SnapWorker, PolarAngleLists) {
    struct Case {
        std::string name;
        int full, ortho;
        double inc;
        int count;
        std::vector<double> user;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {"ortho half", 0, 1, 45, 20, {100}, {0, 90}},
        {"ortho full", 1, 1, 45, 20, {100}, {0, 90, 180, 270}},
        {"45 half", 0, 0, 45, 0, {}, {0, 45, 90, 135}},
        {"45 full", 1, 0, 45, 0, {}, {0, 45, 90, 135, 180, 225, 270, 315}},
        {"50: 180 is no multiple", 0, 0, 50, 0, {}, {0, 50, 100, 150, 200, 250, 300, 350}},
        {"50 full", 1, 0, 50, 0, {}, {0, 50, 100, 150, 200, 250, 300, 350}},
        {"tiny increment: only the user angles", 0, 0, 0.005, 20, {33, -1}, {33}},
        {"user angles: near a polar one skipped, close pairs kept, -1 ends", 0, 0, 45, 20,
         {90.005, 100, 200, 200.004, -1, 7}, {0, 45, 90, 135, 100, 200, 200.004}},
        {"user angles ignored without a count", 0, 0, 90, 0, {10}, {0, 90}},
    };
    for (const Case& c : cases) {
        std::vector<double> user = c.user;
        user.resize(20, -1.0);
        std::vector<double> list{1, 2, 3};
        EXPECT_EQ(polar_step_angles(list, c.full, c.ortho, c.inc, c.count, user.data()), int(c.want.size())) << c.name;
        ASSERT_EQ(list.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < list.size(); ++i) EXPECT_NEAR(list[i], c.want[i], 1e-9) << c.name << " #" << i;
    }
}

TEST_F(SnapWorker, NormalAnglesAndClipping) {
    double a = 0;
    // Tangent on a circle at (0,5): along the tangent, 180 degrees.
    EXPECT_EQ(track_normal_angle(acquired({0, 5}, SNAP_TANGENT, ET_CIRCLE, {0, 0, 5}), &a), 1);
    EXPECT_NEAR(a, 180.0, 1e-9);
    // Perpend on a circle: along the radius.
    EXPECT_EQ(track_normal_angle(acquired({0, -5}, SNAP_PERPEND, ET_CIRCLE, {0, 0, 5}), &a), 1);
    EXPECT_NEAR(a, 270.0, 1e-9);
    // Perpend on an arc (centre third): along the radius.
    EXPECT_EQ(track_normal_angle(acquired({3, 4}, SNAP_PERPEND, ET_ARC_CCW, {5, 0, 0, 5, 0, 0}), &a), 1);
    EXPECT_NEAR(a, std::atan2(4.0, 3.0) * 180 / M_PI, 1e-9);
    // Perpend on a line: at right angles to it.
    EXPECT_EQ(track_normal_angle(acquired({5, 5}, SNAP_PERPEND, ET_LINE, {0, 0, 10, 10}), &a), 1);
    EXPECT_NEAR(a, 135.0, 1e-9);
    EXPECT_EQ(track_normal_angle(acquired({5, 5}, SNAP_TANGENT, ET_LINE, {0, 0, 10, 10}), &a), 0);
    EXPECT_EQ(track_normal_angle(acquired({5, 5}, SNAP_END, ET_CIRCLE, {0, 0, 5}), &a), 0);

    DPT p, q;
    ASSERT_EQ(clip_to_view({-100, 5}, {100, 5}, -10, -10, 10, 10, &p, &q), 1);
    near(p, {-10, 5}, "left");
    near(q, {10, 5}, "right");
    ASSERT_EQ(clip_to_view({3, -100}, {3, 100}, -10, -10, 10, 10, &p, &q), 1);  // vertical
    near(p, {3, -10}, "bottom");
    near(q, {3, 10}, "top");
    ASSERT_EQ(clip_to_view({-20, -20}, {20, 20}, -10, -10, 10, 10, &p, &q), 1);
    near(p, {-10, -10}, "corner");
    EXPECT_EQ(clip_to_view({-20, 11}, {20, 12}, -10, -10, 10, 10, &p, &q), 0);  // above
    EXPECT_EQ(clip_to_view({-20, 5}, {-5, 20}, -10, -10, 10, 10, &p, &q), 0);    // passes the corner
}

TEST_F(SnapWorker, SearchResultsAsMarks) {
    asking(SNAP_END);
    SNODE* line = new_line_xy(&draw_list, 0, 0, 10, 0);

    // An end point under the cursor: a kind-1 mark with the line as geometry.
    SnapWorkOutput out = compute_at({9.6, 0.2});
    EXPECT_TRUE(out.post);
    ASSERT_EQ(out.ready, 1);
    EXPECT_EQ(out.mark.kind, 1);
    EXPECT_EQ(out.mark.shape, SNAP_END);
    near(out.mark.pt, {10, 0}, "end");
    EXPECT_EQ(out.mark.geom_type, ET_LINE);
    EXPECT_EQ(out.mark.geom[2], 10.0);
    EXPECT_EQ(out.mark.hit.ent, line);
    EXPECT_EQ(out.mark.hit.kind, SNAP_END);
    EXPECT_TRUE(out.clear_hover);

    // Nothing under the cursor and no tracking origin: an empty result is
    // still posted, so the old mark goes.
    out = compute_at({30, 30});
    EXPECT_TRUE(out.post);
    EXPECT_EQ(out.ready, 0);
    EXPECT_EQ(out.mark.kind, 0);

    // A point not being asked: mark_ready 0 and the message.
    for (int* flag : {&view_focused, &autosnap_on, &input_state, &cur_cmd}) {
        const int saved = *flag;
        *flag = 0;
        out = compute_at({9.6, 0.2});
        EXPECT_TRUE(out.post);
        EXPECT_EQ(out.ready, 0);
        *flag = saved;
    }

    // A found point that is already acquired is left to the tracking.
    track_points.drawn.push_back(acquired({10, 0}, SNAP_END, ET_LINE, {0, 0, 10, 0}));
    out = compute_at({9.2, 0.2});  // beyond 0.6 apertures of the acquired point
    EXPECT_TRUE(out.post);
    EXPECT_NE(out.mark.kind, 1);
}

TEST_F(SnapWorker, AcquiredPointsAndTheHoverPoint) {
    asking(SNAP_END);
    SNODE* line = new_line_xy(&draw_list, 0, 0, 10, 0);
    TRACK_POINT t = acquired({10, 0}, SNAP_END, ET_LINE, {0, 0, 10, 0});
    t.ent = line;
    track_points.drawn.push_back(t);

    // Resting within the aperture of the hover point: no message at all.
    hover_valid = 1;
    hover_pt = DPT{10, 0};
    SnapWorkOutput out = compute_at({10.5, 0.5});
    EXPECT_FALSE(out.post);
    EXPECT_FALSE(out.clear_hover);

    // Away from it: the hover point is forgotten.
    out = compute_at({5, 0.3});
    EXPECT_TRUE(out.post);
    EXPECT_TRUE(out.clear_hover);

    // Without a hover point, an acquired point within 0.6 apertures is
    // snapped again with its entity's geometry.
    hover_valid = 0;
    out = compute_at({10.3, 0.3});
    EXPECT_TRUE(out.post);
    ASSERT_EQ(out.ready, 1);
    EXPECT_EQ(out.mark.kind, 1);
    EXPECT_EQ(out.mark.shape, SNAP_END);
    near(out.mark.pt, {10, 0}, "again");
    EXPECT_EQ(out.mark.geom_type, ET_LINE);
    EXPECT_EQ(out.mark.hit.ent, line);
    EXPECT_EQ(out.mark.hit.kind, SNAP_END);
    EXPECT_NEAR(out.mark.hit.dist, std::hypot(0.3, 0.3), 1e-12);
    EXPECT_EQ(out.mark.hit.prim.type, ET_LINE);
}

TEST_F(SnapWorker, TrackingFromTheBasePointAndAcquiredPoints) {
    asking(SNAP_END);
    base_pt = DPT{0, 0};
    base_pt_set = 1;

    // Along the base point's ray at 0 degrees (ortho: 0, 90, 180, 270).
    SnapWorkOutput out = compute_at({30, 0.3});
    ASSERT_EQ(out.ready, 1);
    EXPECT_EQ(out.mark.kind, 2);
    EXPECT_EQ(out.mark.shape, SNAP_EXTEND);
    near(out.mark.pt, {30, 0}, "ray");
    EXPECT_EQ(out.mark.geom_type, ET_LINE);
    near(DPT{out.mark.geom[0], out.mark.geom[1]}, {0, 0}, "ray start");
    EXPECT_EQ(out.mark.hit.kind, SNAP_NEAREST);
    // 45 degrees is no ortho ray.
    EXPECT_EQ(compute_at({20, 20.3}).ready, 0);
    // Without extension tracking there is none.
    autoextend_on = 0;
    EXPECT_EQ(compute_at({30, 0.3}).ready, 0);
    autoextend_on = 1;

    // Two acquired points and no base: the crossing of their lines.
    base_pt_set = 0;
    track_points.drawn.push_back(acquired({0, 0}, SNAP_END, ET_LINE, {-5, 0, 0, 0}));
    track_points.drawn.push_back(acquired({20, 20}, SNAP_END, ET_LINE, {20, 20, 25, 25}));
    out = compute_at({20.3, 0.2});
    ASSERT_EQ(out.ready, 1);
    EXPECT_EQ(out.mark.kind, 5);
    EXPECT_EQ(out.mark.shape, SNAP_EXTEND);
    near(out.mark.pt, {20, 0}, "crossing");
    near(out.mark.track1.pt, {0, 0}, "first");
    near(out.mark.track2.pt, {20, 20}, "second");
    EXPECT_EQ(out.mark.track1.geom_type, ET_LINE);
    EXPECT_EQ(out.mark.hit.kind, SNAP_INTERSECT);

    // On the horizontal line of the first point only: kind 3.
    out = compute_at({30, 0.2});
    ASSERT_EQ(out.ready, 1);
    EXPECT_EQ(out.mark.kind, 3);
    near(out.mark.pt, {30, 0}, "line");
    near(out.mark.track1.pt, {0, 0}, "its point");

    // With Extend an acquired line end also tracks along its line (45 here).
    out = compute_at({30, 30.2});
    EXPECT_EQ(out.ready, 0);
    snap_mode = SNAP_END | SNAP_EXTEND;
    out = compute_at({30, 30.2});
    ASSERT_EQ(out.ready, 1);
    EXPECT_EQ(out.mark.kind, 3);
    near(out.mark.pt, {30.1, 30.1}, "along the line");
    near(out.mark.track1.pt, {20, 20}, "from the line's end");
}

TEST_F(SnapWorker, NormalDirectionsAndEntityCrossings) {
    asking(SNAP_INTERSECT);
    // An acquired Tangent point on a circle tracks only along the tangent.
    track_points.drawn.push_back(acquired({0, 5}, SNAP_TANGENT, ET_CIRCLE, {0, 0, 5}));
    SnapWorkOutput out = compute_at({20, 5.3});
    ASSERT_EQ(out.ready, 1);
    near(out.mark.pt, {20, 5}, "tangent");
    EXPECT_EQ(compute_at({0.3, 20}).ready, 0);  // no vertical line
    track_points.drawn.clear();

    // A tracking ray crossing an entity: kind 2 with the Intersect marker.
    base_pt = DPT{0, 0};
    base_pt_set = 1;
    new_line_xy(&draw_list, 30, -40, 30, 40);
    out = compute_at({30.2, 0.3});
    ASSERT_EQ(out.ready, 1);
    EXPECT_EQ(out.mark.kind, 2);
    EXPECT_EQ(out.mark.shape, SNAP_INTERSECT);
    near(out.mark.pt, {30, 0}, "ray crossing");
    EXPECT_EQ(out.mark.hit.kind, SNAP_INTERSECT);
    // Without Intersect only the ray's nearest point.
    snap_mode = SNAP_MIDDLE;
    out = compute_at({31.5, 0.3});
    ASSERT_EQ(out.ready, 1);
    EXPECT_EQ(out.mark.shape, SNAP_EXTEND);
    near(out.mark.pt, {31.5, 0}, "ray point");

    // A tracking mark on the screen is kept to first.
    SnapWorkInput in = input_at({40, 0.3});
    in.cur_mark_kind = 2;
    SnapWorkOutput o2;
    autosnap_compute(in, &o2);
    EXPECT_EQ(o2.mark.kind, 2);
}

// The stop protocol: many move-stop cycles on a drawing large enough for
// stops to land in the middle of searches.  No result may be published once
// a stop was requested, and every stop ends the worker.
std::atomic<int> g_posts{0};
std::atomic<int> g_posts_while_stopping{0};

void count_post() {
    ++g_posts;
    if (autosnap_stop.load() != 0) ++g_posts_while_stopping;
}

TEST_F(SnapWorker, StressOfStartsAndStops) {
    asking(SNAP_END | SNAP_INTERSECT | SNAP_MIDDLE | SNAP_NEAREST);
    base_pt = DPT{0, 0};
    base_pt_set = 1;
    for (int i = 0; i < 200; ++i) new_line_xy(&draw_list, -40, -20 + i * 0.2, 40, -20 + i * 0.2);
    for (int i = 0; i < 50; ++i) new_circle_xy(&draw_list, 0, 0, 1 + i * 0.6);
    track_points.drawn.push_back(acquired({5, 5}, SNAP_END, ET_LINE, {0, 0, 5, 5}));
    g_posts = 0;
    g_posts_while_stopping = 0;
    set_snap_post_fn(&count_post);
    std::mt19937 rng(7);
    const int cycles = 2000;
    int started = 0;
    for (int i = 0; i < cycles; ++i) {
        cursor_dev_x = 400 + static_cast<int>(rng() % 200);
        cursor_dev_y = 400 + static_cast<int>(rng() % 200);
        started += autosnap_start();
        if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
        const int before = g_posts.load();
        ASSERT_EQ(autosnap_stop_and_wait(10000), 1);
        EXPECT_EQ(autosnap_busy.load(), 0);
        EXPECT_EQ(autosnap_stop.load(), 0);
        EXPECT_LE(g_posts.load() - before, 1);
        if (i % 500 == 0) {
            // A worker left to finish posts exactly once.
            ASSERT_EQ(autosnap_start(), 1);
            ++started;
            while (autosnap_busy.load()) std::this_thread::yield();
            const int done = g_posts.load();
            ASSERT_EQ(autosnap_stop_and_wait(10000), 1);
            EXPECT_EQ(g_posts.load(), done);
        }
    }
    EXPECT_EQ(started, cycles + (cycles + 499) / 500);
    const int settled = g_posts.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_posts.load(), settled);  // nothing arrives after the last stop
    EXPECT_EQ(g_posts_while_stopping.load(), 0);
    EXPECT_LT(settled, started);  // many stops landed before the result
}

// A worker held inside its message: a second start is refused until it ends.
std::atomic<bool> g_hold_post{false};
std::atomic<bool> g_in_post{false};

void held_post() {
    g_in_post = true;
    while (g_hold_post.load()) std::this_thread::yield();
}

TEST_F(SnapWorker, OneWorkerAtATime) {
    asking(SNAP_END);
    new_line_xy(&draw_list, 0, 0, 10, 0);
    cursor_dev_x = world_to_dev_x(9.6);
    cursor_dev_y = world_to_dev_y(0.2);
    g_hold_post = true;
    g_in_post = false;
    set_snap_post_fn(&held_post);
    ASSERT_EQ(autosnap_start(), 1);
    while (!g_in_post.load()) std::this_thread::yield();
    EXPECT_EQ(autosnap_start(), 0);
    g_hold_post = false;
    while (autosnap_busy.load()) std::this_thread::yield();
    EXPECT_EQ(autosnap_start(), 1);  // free again once it ended
    ASSERT_EQ(autosnap_stop_and_wait(10000), 1);
}

TEST_F(SnapWorker, MessageReachesTheViewObject) {
    struct Receiver : QObject {
        int got = 0;
        bool event(QEvent* e) override {
            if (e->type() == snap_mark_event_type()) {
                ++got;
                return true;
            }
            return QObject::event(e);
        }
    } view;
    asking(SNAP_END);
    new_line_xy(&draw_list, 0, 0, 10, 0);
    set_snap_post_target(&view);
    cursor_dev_x = world_to_dev_x(9.6);
    cursor_dev_y = world_to_dev_y(0.2);
    ASSERT_EQ(autosnap_start(), 1);
    while (autosnap_busy.load()) std::this_thread::yield();
    QCoreApplication::sendPostedEvents(&view);
    EXPECT_EQ(view.got, 1);
    SNAP_MARK m;
    EXPECT_EQ(autosnap_take(&m), 1);
    EXPECT_EQ(m.kind, 1);
    near(m.pt, {10, 0}, "published");
    EXPECT_EQ(autosnap_mark_ready(), 0);
    EXPECT_EQ(VIEW_MSG_SNAP_MARK, 0x500);
    EXPECT_EQ(snap_mark_event_type(), QEvent::User + 0x500);
}

// Point input with the real worker: a move starts it, its message shows
// the mark, a click takes the mark's point.
TEST_F(SnapWorker, PointInputTakesTheWorkersMark) {
    struct View : QObject {
        Dc* dc = nullptr;
        bool event(QEvent* e) override {
            if (e->type() != snap_mark_event_type()) return QObject::event(e);
            hover_timer_arm(dc);
            return true;
        }
    } view;
    QImage img(1000, 1000, QImage::Format_RGB32);
    img.fill(Qt::white);
    Dc dc(&img);
    view.dc = &dc;
    install_autosnap();
    set_snap_post_target(&view);
    asking(SNAP_END);
    SNODE* line = new_line_xy(&draw_list, 0, 0, 10, 0);
    cursor_dev_x = world_to_dev_x(9.7);
    cursor_dev_y = world_to_dev_y(0.2);

    input_point(CMD_MOVE, &dc);
    while (autosnap_busy.load()) std::this_thread::yield();
    QCoreApplication::sendPostedEvents(&view);
    ASSERT_EQ(cur_mark.kind, 1);
    EXPECT_EQ(cur_mark.pt.x, 10.0);

    input_point(WM_LBUTTONDOWN, &dc);
    EXPECT_EQ(cmd_pt.x, 10.0);
    EXPECT_EQ(cmd_pt.y, 0.0);
    EXPECT_EQ(snap_hit.kind, SNAP_END);
    EXPECT_EQ(snap_hit.ent, line);
    EXPECT_EQ(cur_mark.kind, 0);  // the click removed the mark

    // A command that ends stops a worker still running.
    input_state = 1;
    ASSERT_EQ(autosnap_start(), 1);
    reset_cmd_state(0);
    EXPECT_EQ(autosnap_busy.load(), 0);
    uninstall_autosnap();
    EXPECT_EQ(autosnap_hooks().start_worker, nullptr);
}

}  // namespace
