/*
 * Drives the zoom commands, the view history and the inquiry commands through a command driver,
 * and checks the global view, prompt and message state they leave. A scripted line command plays
 * the running command that a view command may suspend, cancel or be refused by. After a zoom on
 * top of it, the line command becomes current at once, but its point input restarts only with the
 * next repaint. The inquiry tests mostly call the functions that build the text lines directly and
 * compare them in Big5.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/cmd_driver.h"
#include "view/dispatch.h"
#include "view/idlepick.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pick.h"
#include "view/pointinput.h"
#include "view/rubberband.h"
#include "view/view_hist.h"
#include "view/zoom.h"

// The view maps 1 mm to one device unit (640 x 480 units from the origin)
// unless a test zooms.

namespace {

constexpr int ID_LINE = 33102;

std::string b5(const char* utf8) { return utf8_to_big5(utf8); }

// Counts requests for a repaint only. The repaint itself happens when a test calls the driver's
// repaint.
int g_invalidated;
void count_invalidate() { ++g_invalidated; }

struct View {
    double l, b, r, t;
};
View current_view() { return {view_left, view_bottom, view_right, view_top}; }
// The sides are compared with a tolerance because fitting a window to the shape of the view
// involves rounding.
void expect_view(const View& v, const View& w) {
    EXPECT_NEAR(v.l, w.l, 1e-6);
    EXPECT_NEAR(v.b, w.b, 1e-6);
    EXPECT_NEAR(v.r, w.r, 1e-6);
    EXPECT_NEAR(v.t, w.t, 1e-6);
}

// A line command as the drawing commands behave: points through the point
// input, suspended by view commands, resumed by the repaint.
std::vector<int> g_line_events;
std::vector<DPT> g_line_pts;
int g_suspend_answer;  // what a command answers to CMD_SUSPEND (0: nothing)
// Logs each event before acting on it, so tests can check which events arrived and in what order.
// It asks for one point after another until it is cancelled.
int fake_line(int ev, Dc* dc) {
    g_line_events.push_back(ev);
    switch (ev) {
    case CMD_START:
        reset_cmd_state(1);
        std::strcpy(cmd_name, "LINE");
        prompt("P");
        input_point(CMD_START, dc);
        break;
    case WM_LBUTTONDOWN:
        g_line_pts.push_back(input_pt);
        // Each accepted point becomes the base point of the next. The zoom tests rely on this to
        // see whether the base survives a view command.
        base_pt = input_pt;
        base_pt_set = 1;
        input_point(CMD_START, dc);
        break;
    case CMD_SUSPEND:
        // Answer 1 suspends the point input before reporting it. Answer -1 reports a refusal and
        // leaves the input running. Answer 0 leaves cmd_suspended alone, which makes the cursor
        // zoom cancel the command.
        if (g_suspend_answer == 1) input_point(CMD_SUSPEND, dc);
        if (g_suspend_answer != 0) cmd_suspended = g_suspend_answer;
        break;
    case CMD_REPAINT:
        // Starts the point input again after a suspension; until this event the command takes no
        // further point.
        input_point(CMD_REPAINT, dc);
        break;
    case CMD_CANCEL:
    case CMD_ESC:
    case WM_MBUTTONDOWN:
        end_command_nodc();
        break;
    default:
        break;
    }
    return 0;
}

// Turns a command id into a predictable title, such as T33501 for 33501, so tests need no real
// menu texts.
bool title_lookup(int id, std::string& out) {
    out = "T" + std::to_string(id);
    return true;
}

// Installs the real point input, idle pick and zoom commands, and replaces only the repaint hook,
// the menu texts and the line command. By default the line command agrees to be suspended.
class Zoom : public ::testing::Test {
protected:
    void SetUp() override {
        install_point_input();
        install_idle_pick();
        install_zoom_commands();
        cmd_hooks().invalidate_view = &count_invalidate;
        set_menu_text_lookup(&title_lookup);
        register_cmd_handler(ID_LINE, &fake_line);
        g_invalidated = 0;
        g_line_events.clear();
        g_line_pts.clear();
        g_suspend_answer = 1;
        idle_pick_on = 1;
    }
    void TearDown() override {
        cmd_hooks().invalidate_view = nullptr;
        set_menu_text_lookup(nullptr);
        register_cmd_handler(ID_LINE, nullptr);
        // Wiring survives the global reset: leave none behind for other tests.
        cmd_hooks().idle_pick = nullptr;
        cmd_hooks().idle_pick_end = nullptr;
        for (int id : {33501, 33502, 33503, 33508, 33509, 33510}) register_cmd_handler(id, nullptr);
    }
    // The view as the program starts it: the work area with its margin.
    void startup_view() {
        // The reset comes first because the start view is read from slot 0 of the history.
        reset_view_hist();
        set_view_window(view_hist.left[0], view_hist.bottom[0], view_hist.right[0], view_hist.top[0]);
    }
    void zoom_window(const char* c1, const char* c2) {
        // view_command answers 1 when it suspended a running command, 2 when it started with none
        // to suspend and -1 when it was refused. A failed assertion leaves only this helper, not
        // the calling test.
        ASSERT_GE(d.view_command(ID_DISPLAY_ZOOMIN), 1);
        d.enter(c1);
        d.enter(c2);
    }

    CmdDriver d;
};

// --- view history ----------------------------------------------------------------------

TEST(ViewHist, KeepsTheOldestAndTheEightNewest) {
    // Twelve pushes meet nine places. View 0 keeps the first place while 1, 2 and 3 are dropped,
    // so the pops give 11 down to 4 and then 0.
    for (int i = 0; i < 12; ++i) {
        view_left = i;
        push_view();
        EXPECT_EQ(view_hist.count, std::min(i + 1, 9));
    }
    std::vector<double> popped;
    double l, b, r, t;
    while (pop_view(&l, &b, &r, &t)) popped.push_back(l);
    EXPECT_EQ(popped, (std::vector<double>{11, 10, 9, 8, 7, 6, 5, 4, 0}));
    // A pop from an empty history must leave its outputs alone, and -1 would reveal a write.
    l = -1;
    EXPECT_EQ(pop_view(&l, &b, &r, &t), 0);
    EXPECT_EQ(l, -1);
}

TEST_F(Zoom, NineZoomsThenNinePreviousComeBackToTheFirstViewAndATenthDoesNothing) {
    PNODE* frame = new_rect_xy(&draw_list, 0, 0, 2400, 1200);
    frame->layer = static_cast<uint8_t>(layer_table.FindSys());
    // On the system layer and with this flag the rectangle counts as the frame that zoom-all fits.
    // Five percent of its width of 2400 is 120, hence the left side at -120.
    frame->flags |= 0x10000;
    startup_view();
    const View work = current_view();

    d.view_command(ID_DISPLAY_ZOOMALL);
    const View all = current_view();
    EXPECT_NEAR(view_left, -120.0, 1e-6);  // the frame grown by 5 % of its width
    EXPECT_EQ(view_hist.count, 1);

    std::vector<View> zooms;
    // The windows narrow from 900 x 300 to 420 x 300. Even the last, at 1.4 to 1, is wider than
    // the 4 to 3 view, so the width decides the fit and the left side stays exactly at the first
    // corner.
    for (int i = 0; i < 9; ++i) {
        const std::string c1 = std::to_string(100 + 10 * i) + ",100";
        const std::string c2 = std::to_string(1000 - 50 * i) + ",400";
        zoom_window(c1.c_str(), c2.c_str());
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_NEAR(view_left, 100 + 10 * i, 1e-6);
        zooms.push_back(current_view());
    }
    // Ten views were pushed, one by the zoom-all and nine by the window zooms, but the count stops
    // at nine.
    EXPECT_EQ(view_hist.count, 9);

    // The history holds the first view and the eight views before the
    // newest; the zoom-all view was the second-oldest and made room.
    for (int k = 7; k >= 0; --k) {
        d.view_command(ID_DISPLAY_ZOOMOUT);
        expect_view(current_view(), zooms[k]);
    }
    d.view_command(ID_DISPLAY_ZOOMOUT);
    expect_view(current_view(), work);
    EXPECT_EQ(view_hist.count, 0);
    // Guards the check itself: if the two views were equal, nobody could tell which of them the
    // history had dropped.
    EXPECT_NE(all.l, work.l);

    // With the history empty the command must end quietly: no change of view, no repaint and no
    // beep.
    const int painted = g_invalidated;
    d.view_command(ID_DISPLAY_ZOOMOUT);
    expect_view(current_view(), work);
    EXPECT_EQ(g_invalidated, painted);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(msg_capture().beeps.size(), 0u);
}

TEST_F(Zoom, WindowCornersInAnyOrderGiveTheSameView) {
    const char* orders[4][2] = {
        {"100,50", "300,250"}, {"300,250", "100,50"}, {"100,250", "300,50"}, {"300,50", "100,250"}};
    std::vector<View> views;
    for (auto& o : orders) {
        // Every order starts from the same view, so a difference can only come from the order of
        // the corners.
        startup_view();
        zoom_window(o[0], o[1]);
        views.push_back(current_view());
    }
    for (const View& v : views) expect_view(v, views[0]);
    EXPECT_NEAR(views[0].b, 50.0, 1e-6);  // 200 x 200 fits by its height
}

TEST_F(Zoom, ZeroWindowBeepsAndWaitsForAnotherCorner) {
    const View before = current_view();
    ASSERT_EQ(d.view_command(ID_DISPLAY_ZOOMIN), 2);  // nothing to suspend: started afresh
    d.enter("100,100");
    d.enter("100,100");
    // A window without size does not end the command; it stays current and goes on waiting for a
    // point.
    EXPECT_EQ(cur_cmd, ID_DISPLAY_ZOOMIN);
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
    EXPECT_EQ(input_state, 1);
    d.enter("abc");  // not a point
    EXPECT_EQ(msg_capture().beeps.size(), 2u);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
    expect_view(current_view(), before);
    // The view is pushed only by a zoom that takes place, so a cancelled one leaves no history
    // entry.
    EXPECT_EQ(view_hist.count, 0);
    // Run on its own, even a cancelled zoom becomes the last command. On top of another command it
    // does not, as the next test shows.
    EXPECT_EQ(last_cmd, ID_DISPLAY_ZOOMIN);
}

TEST_F(Zoom, WindowOnTopOfALineCommandResumesIt) {
    d.start(ID_LINE);
    d.enter("10,10");
    ASSERT_EQ(g_line_pts.size(), 1u);
    const std::string line_prompt = prompt_text;

    ASSERT_EQ(d.view_command(ID_DISPLAY_ZOOMIN), 1);
    EXPECT_EQ(zoom_on_top, 1);
    EXPECT_STREQ(cmd_name, "T33501");
    d.enter("100,100");
    // Moves the mouse between the corners, as a user would, so that the window is tracked before
    // the second corner is given.
    d.move(200, 150);
    d.enter("200,150");

    EXPECT_EQ(cur_cmd, ID_LINE);
    EXPECT_EQ(last_cmd, ID_LINE);
    // The line command is current again, but this state holds its input back until the repaint has
    // drawn the new view.
    EXPECT_EQ(cmd_suspended, SUSPEND_ENDED);
    EXPECT_NEAR(view_left, 100.0, 1e-6);
    EXPECT_GT(g_invalidated, 0);
    EXPECT_STREQ(cmd_name, "LINE");
    EXPECT_EQ(std::string(prompt_text), line_prompt);
    EXPECT_EQ(base_pt_set, 1);
    // The base point belongs to the line command. The zoom takes points of its own and must put
    // the old base back.
    EXPECT_EQ(base_pt.x, 10.0);

    d.repaint();
    EXPECT_EQ(g_line_events.back(), CMD_REPAINT);
    EXPECT_EQ(input_state, 1);
    // The point is taken in drawing units, so the changed view does not shift it.
    d.enter("120,130");
    ASSERT_EQ(g_line_pts.size(), 2u);
    EXPECT_EQ(g_line_pts[1].x, 120.0);
    EXPECT_EQ(g_line_pts[1].y, 130.0);
}

TEST_F(Zoom, RefusingCommandKeepsTheZoomFromStarting) {
    d.start(ID_LINE);
    // The refusal comes back as -1, and the line command stays current.
    g_suspend_answer = -1;
    EXPECT_EQ(d.view_command(ID_DISPLAY_ZOOMIN), -1);
    EXPECT_EQ(cur_cmd, ID_LINE);
}

// --- F3 zoom -------------------------------------------------------------------------------

TEST_F(Zoom, CursorZoomHalvesTheViewAboutTheMouse) {
    // Device x 700 lies beyond the 640 units of width, so the zoom is refused and nothing is
    // pushed.
    cursor_dev_x = 700;  // outside the view
    cursor_dev_y = 100;
    EXPECT_EQ(zoom_at_cursor(d.dc(), 2), -1);
    EXPECT_EQ(view_hist.count, 0);
    EXPECT_EQ(view_right, 640.0);

    // The mouse is at the centre (320, 240). Factor 2 halves 640 x 480 to 320 x 240 around it,
    // giving 160 to 480 across and 120 to 360 up.
    cursor_dev_x = 320;
    cursor_dev_y = 240;
    EXPECT_EQ(zoom_at_cursor(d.dc(), 2), 1);
    expect_view(current_view(), View{160, 120, 480, 360});
    EXPECT_EQ(view_hist.count, 1);
    EXPECT_EQ(cur_cmd, 0);
}

TEST_F(Zoom, CursorZoomSuspendsCancelsOrStopsTheRunningCommand) {
    struct Case {
        int answer;
        int result;
        int cur_after;
        int suspended_after;
    };
    // In the first two cases the zoom takes place, with the command suspended in one and cancelled
    // in the other. A refusal stops the zoom and leaves the command running.
    const Case cases[] = {{1, 1, ID_LINE, SUSPEND_ENDED}, {0, 1, 0, 0}, {-1, -1, ID_LINE, SUSPEND_REFUSED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        d.start(ID_LINE);
        g_suspend_answer = c.answer;
        cursor_dev_x = 100;
        cursor_dev_y = 100;
        EXPECT_EQ(zoom_at_cursor(d.dc(), 4), c.result);
        EXPECT_EQ(cur_cmd, c.cur_after);
        EXPECT_EQ(cmd_suspended, c.suspended_after);
        // In two of the cases the line command is still current, so it is ended before the next
        // one starts.
        d.send(CMD_CANCEL);
        cmd_suspended = 0;
        startup_view();
    }
}

// --- inquiries ------------------------------------------------------------------------------

TEST(Inquiry, AngleInDegrees) {
    // Angles run from 0 up to 360, so (3, -4) gives 306.87 and not -53.13. Offsets as small as
    // 1e-7 count as no direction and give 0 instead of 315.
    const struct {
        double dx, dy, deg;
    } cases[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}, {3, -4, 306.8698976458}, {1e-7, -1e-7, 0}};
    for (const auto& c : cases) EXPECT_NEAR(angle_deg(c.dx, c.dy), c.deg, 1e-9) << c.dx << "," << c.dy;
}

TEST(Inquiry, DistanceLines) {
    const std::vector<std::string> want = {
        b5("起始點        X=0.0000,Y=0.0000"), b5("終止點        X=3.0000,Y=-4.0000"),
        b5("增量值        X=3.0000,Y=-4.0000"), b5("長度 =5.0000,角度 =306.8699")};
    EXPECT_EQ(distance_lines({0, 0}, {3, -4}), want);
}

TEST_F(Zoom, DistanceCommandShowsItsBoxAndTakesRelativeSecondPoint) {
    ASSERT_EQ(d.view_command(ID_DISPLAY_DISTANCE), 2);
    d.enter("0,0");
    d.move(30, 40);
    // Once the first point is set, moving the mouse draws the rubber band. It must be gone when
    // the command ends.
    EXPECT_EQ(rb_drawn, 1);
    d.enter("@3,-4");  // relative to the first point
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    const MsgBoxRequest& box = msg_capture().boxes[0];
    EXPECT_EQ(box.title, "T33509");
    EXPECT_EQ(box.icon, MB_ICON_INFO);
    // The box holds the four distance lines, each closed by a line break, the last one included.
    EXPECT_EQ(box.text, b5("起始點        X=0.0000,Y=0.0000\n終止點        X=3.0000,Y=-4.0000\n"
                           "增量值        X=3.0000,Y=-4.0000\n長度 =5.0000,角度 =306.8699\n"));
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(rb_drawn, 0);
}

TEST_F(Zoom, DistanceSurvivesAZoomOnTopOfIt) {
    d.view_command(ID_DISPLAY_DISTANCE);
    d.enter("5,5");
    // The answer 1 shows that an inquiry can itself be suspended, just like a drawing command.
    ASSERT_EQ(d.view_command(ID_DISPLAY_ZOOMIN), 1);
    d.enter("0,0");
    d.enter("100,100");
    EXPECT_EQ(cur_cmd, ID_DISPLAY_DISTANCE);
    d.repaint();
    EXPECT_EQ(input_state, 1);
    // Relative to the first point (5, 5) this is (8, 9). The zoom's own corners must not have
    // replaced that base.
    d.enter("@3,4");
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(msg_capture().boxes[0].text.find(b5("終止點        X=8.0000,Y=9.0000")), std::string::npos);
}

TEST_F(Zoom, PointInquiryIdleLeavesTheCoordinatesOnThePromptLine) {
    d.view_command(ID_DISPLAY_POINT);
    // Nothing was running, so the command is not on top of another and its answer can stay on the
    // prompt line. On top of another command it uses a message box instead.
    EXPECT_EQ(zoom_on_top, 0);
    d.enter("12.5,7");
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(d.prompt(), " X=12.5000 Y=7.0000");
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST_F(Zoom, PointInquiryOnTopOfALineCommandBoxesOrCancelsAndResumesIt) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        msg_capture().clear();
        d.start(ID_LINE);
        ASSERT_EQ(d.view_command(ID_DISPLAY_POINT), 1);
        // Drops the start and suspend events, so that only what resumes the line command is
        // compared below.
        g_line_events.clear();
        if (cancel) {
            d.esc();
            EXPECT_TRUE(msg_capture().boxes.empty());
        } else {
            d.enter("1,2");
            ASSERT_EQ(msg_capture().boxes.size(), 1u);
            EXPECT_EQ(msg_capture().boxes[0].text, " X=1.0000 Y=2.0000");
        }
        // Resumed at once: the view did not change.
        EXPECT_EQ(cur_cmd, ID_LINE);
        EXPECT_EQ(cmd_suspended, 0);
        EXPECT_EQ(g_line_events, std::vector<int>{CMD_REPAINT});
        EXPECT_EQ(input_state, 1);
        EXPECT_STREQ(cmd_name, "LINE");
        d.send(CMD_CANCEL);
    }
}

TEST(Inquiry, ExtentsOfAList) {
    EHEAD list;
    ehead_init(&list);
    // The value -7 marks outputs that were never written: a null or empty list must return -1 and
    // leave them untouched.
    double x = -7, y = -7, w = -7, h = -7;
    EXPECT_EQ(ehead_extents(nullptr, &x, &y, &w, &h), -1);
    EXPECT_EQ(ehead_extents(&list, &x, &y, &w, &h), -1);
    EXPECT_EQ(x, -7);

    new_point_xy(&list, 5, 6);
    EXPECT_EQ(ehead_extents(&list, &x, &y, &w, &h), 0);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(w, 1.0);  // a single point gets a unit box
    EXPECT_EQ(h, 1.0);

    new_circle_xy(&list, 0, 0, 10);
    // A quarter circle around the origin from (20, 0) to (0, 20). Together with the circle of
    // radius 10 the box runs from -10 to 20 both ways, hence 30 x 30.
    new_arc_xy(&list, ET_ARC_CCW, 20, 0, 0, 20, 0, 0);  // reaches up to y 20
    SNODE* hidden = new_line_xy(&list, -100, -100, 200, 200);
    // The line on this layer would stretch the box to -100 and 200, so the result shows that
    // entities on a layer that is off are left out.
    layer_table.SetState(3, LAYER_OFF);
    hidden->layer = 3;
    EXPECT_EQ(ehead_extents(&list, &x, &y, &w, &h), 0);
    EXPECT_NEAR(x, -10, 1e-9);
    EXPECT_NEAR(y, -10, 1e-9);
    EXPECT_NEAR(w, 30, 1e-9);
    EXPECT_NEAR(h, 30, 1e-9);
    ehead_free(&list);
}

// A curve whose peak lies inside it: the frame is the curve's own box,
// exact whatever the steps a box is asked with (six steps missed part of
// the peak), checked against 200,001 points along the curve.
TEST(ZoomAll, CurveFrameIsTheCurvesExactBox) {
    EHEAD list;
    ehead_init(&list);
    // The end points come first and then the two control points, as the formulas below use them:
    // from (0, 0) to (10, 0) by way of (1, 9) and (7, -4).
    SNODE* b = new_bezier4_xy(&list, 0, 0, 10, 0, 1, 9, 7, -4);
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
    // Near a peak the curve is flat, so with steps this small the highest sample misses the true
    // peak by less than the 1e-9 allowed below.
    for (int k = 0; k <= 200000; ++k) {
        const double t = k / 200000.0, u = 1 - t;
        const double px = 3 * u * u * t * 1 + 3 * u * t * t * 7 + t * t * t * 10;
        const double py = 3 * u * u * t * 9 + 3 * u * t * t * -4;
        lo_x = std::min(lo_x, px), hi_x = std::max(hi_x, px);
        lo_y = std::min(lo_y, py), hi_y = std::max(hi_y, py);
    }
    const EBOX six = entity_box(b, 6);
    EXPECT_EQ(six.max_y, entity_box(b, 12).max_y);
    double x, y, w, h;
    ASSERT_EQ(ehead_extents(&list, &x, &y, &w, &h), 0);
    EXPECT_NEAR(x, lo_x, 1e-9);
    EXPECT_NEAR(y, lo_y, 1e-9);
    EXPECT_NEAR(x + w, hi_x, 1e-9);
    EXPECT_NEAR(y + h, hi_y, 1e-9);
    ehead_free(&list);
}

TEST(Inquiry, ObjectInfoOfAPolylineSegmentNamesSegmentAndClosure) {
    PNODE* p = new_pline_at(&draw_list, DPT{0, 0});
    CREAT_SET_PLINE_XY(p, 10, 0);
    // The arc runs from (10, 0) to (10, 10) around (10, 5). Its radius of 5 over 180 degrees gives
    // the length 15.7080.
    SNODE* arc = CREAT_SET_PARC_XY(p, ET_ARC_CCW, 10, 10, 10, 5);
    measure_entity(p);
    HIT_REC hit;
    hit.ent = p;
    hit.sub = arc;
    std::vector<std::string> lines = object_info_lines(hit);
    // Three lines of heading, six about the arc and seven about the polyline, whose part opens
    // with the empty line at index 9.
    ASSERT_EQ(lines.size(), 3u + 6u + 7u);
    EXPECT_EQ(lines[0], b5("逆時針弧(非封閉多重線)"));
    EXPECT_EQ(lines[3], b5("中心點        X=10.0000,Y=5.0000"));
    EXPECT_EQ(lines[6], b5("起始角度 =270.0000,終止角度 =90.0000"));
    EXPECT_EQ(lines[8], b5("長度 =15.7080,角度 =180.0000"));
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[11], b5("多重線 起始點 X=0.0000,Y=0.0000"));
    EXPECT_EQ(lines[12], b5("多重線 終止點 X=10.0000,Y=10.0000"));

    // Ending at the start point closes the polyline, which changes the heading and drops one line.
    CREAT_SET_PLINE_XY(p, 0, 0);
    measure_entity(p);
    hit.sub = p->segs.first;
    lines = object_info_lines(hit);
    EXPECT_EQ(lines[0], b5("線(封閉多重線)"));
    EXPECT_EQ(lines.size(), 3u + 4u + 6u);  // a closed polyline has no end-point line
}

TEST(Inquiry, ObjectInfoOfALineAndAThreePointCurve) {
    SNODE* l = new_line_xy(&draw_list, 1, 1, 4, 5);
    l->color = 255;
    HIT_REC hit;
    hit.ent = l;
    // No segment is set in the hit, so the text has only the heading and the four lines about the
    // line itself.
    std::vector<std::string> lines = object_info_lines(hit);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], b5("線"));
    EXPECT_EQ(lines[1], b5("層 =0       ,顏色 =      由層決定"));
    EXPECT_EQ(lines[5], b5("增量值        X=3.0000,Y=4.0000"));
    EXPECT_EQ(lines[6], b5("長度 =5.0000,角度 =53.1301"));

    // The control point (5, 5) is seen at 45 degrees from the start (0, 0) and at 135 degrees from
    // the end (10, 0), the two directions in the text.
    SNODE* c = new_bezier3_xy(&draw_list, 0, 0, 10, 0, 5, 5);
    hit.ent = c;
    lines = object_info_lines(hit);
    ASSERT_EQ(lines.size(), 7u);
    // The directions are cut, not rounded, to three decimals.
    EXPECT_EQ(lines[5], b5("控制點        X=5.0000,Y=5.0000,角度 =45.000,135.000"));
    EXPECT_EQ(lines[6].rfind(b5("長度 ="), 0), 0u);
}

TEST_F(Zoom, ObjectInfoShowsThePreselectedEntityAtOnce) {
    new_line_xy(&draw_list, 100, 100, 200, 100);
    // No command is running, so the click goes to the idle pick, which puts the line into
    // pick_list.
    d.click(150, 100);  // idle pick
    ASSERT_EQ(sel_count(&pick_list), 1);
    d.start(ID_DISPLAY_OBJECTLIST);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].title, "T33510");
    EXPECT_EQ(msg_capture().boxes[0].text.rfind(b5("線\n"), 0), 0u);
    // The command uses up the preselection, so the same entity is not reported again without a new
    // click.
    EXPECT_EQ(sel_count(&pick_list), 0);
    EXPECT_EQ(input_state, INPUT_PICK);  // and asks for the next entity
    d.click(150, 100);
    EXPECT_EQ(msg_capture().boxes.size(), 2u);
    // The entity must not keep a selection or pick mark after it has been reported.
    EXPECT_EQ(draw_list.first->flags & 0xFu, 0u);
    d.esc();
    EXPECT_EQ(cur_cmd, 0);
}

TEST(Inquiry, SystemStatusLines) {
    new_line_xy(&draw_list, 0, 0, 1, 1);
    new_line_xy(&draw_list, 0, 0, 2, 2);
    // Three lines are drawn, but the one on the system layer is not counted, so the status says 2.
    new_line_xy(&draw_list, 0, 0, 3, 3)->layer = static_cast<uint8_t>(layer_table.FindSys());
    const std::vector<std::string> lines = system_status_lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], b5("圖形元素數量 : 2"));
    EXPECT_EQ(lines[2], b5("使用層             : 0"));
    const std::string mem = b5("可用記憶體     : ");
    EXPECT_EQ(lines[7].rfind(mem, 0), 0u);
    EXPECT_NE(lines[7].substr(mem.size(), 1), "0");
    // The free space names the folder the working folder's file system is
    // mounted on: a folder above it (or itself) on the same device, whose
    // parent is on another one (or which is the root).
    const size_t on = lines[8].rfind(" on ");
    ASSERT_NE(on, std::string::npos) << lines[8];
    // Skips the four characters of " on " to reach the folder name.
    const std::string mount = lines[8].substr(on + 4);
    ASSERT_FALSE(mount.empty());
    EXPECT_EQ(mount[0], '/') << mount;
    char cwd[4096];
    // Resolves symbolic links, so that the mount folder can be compared with the start of the real
    // path.
    ASSERT_NE(realpath(".", cwd), nullptr);
    EXPECT_EQ(std::string(cwd).rfind(mount, 0), 0u) << mount << " does not hold " << cwd;
    struct stat here {}, at {}, above {};
    ASSERT_EQ(stat(".", &here), 0);
    ASSERT_EQ(stat(mount.c_str(), &at), 0);
    EXPECT_EQ(at.st_dev, here.st_dev);
    // The root has no parent on another device, so this check applies only to other mount folders.
    if (mount != "/") {
        ASSERT_EQ(stat((mount + "/..").c_str(), &above), 0);
        EXPECT_NE(above.st_dev, here.st_dev) << mount << " is not where the file system is mounted";
    }
    // The last eight characters are the date: three pairs of characters with slashes between them.
    const std::string date = lines[9].substr(lines[9].size() - 8);
    EXPECT_EQ(date[2], '/');
    EXPECT_EQ(date[5], '/');
}

TEST(Inquiry, InfoLinesAreCutAt79BytesOnACharacterBoundary) {
    // The 78 letters leave one byte before the limit, but a Big5 character needs two. It is
    // dropped whole, since half of it would be unreadable.
    std::string long_line(78, 'a');
    long_line += b5("線線");  // the first character straddles byte 79
    show_info_lines("C", {long_line, "b"});
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, std::string(78, 'a') + "\nb");
}

TEST(Inquiry, FontNameByCodeClass) {
    // Indexes follow the order of adding within each catalogue: ROMAN is 0 and Script is 1, while
    // KAI is 0 in the other one.
    en_font_catalog.Add(0, "ROMAN", "Roman display name long", 0, 0, -1, 0);
    en_font_catalog.Add(0, "Script", "Script", 0, 0, -1, 0);
    ch_font_catalog.Add(0, "KAI", b5("楷書"), 0, 0, -1, 0);
    char out[32];
    // The character code chooses the catalogue: 'A' the English one and the two-byte code 0xA440
    // the Chinese one. Case is ignored in the name, and the output receives the display name, not
    // the key.
    EXPECT_EQ(font_index_by_name(out, 'A', "script"), 1);
    EXPECT_STREQ(out, "Script");
    EXPECT_EQ(font_index_by_name(out, 'A', "roman"), 0);
    EXPECT_STREQ(out, "Roman display na");  // 16 bytes
    EXPECT_EQ(font_index_by_name(out, 0xA440, "kai"), 0);
    EXPECT_EQ(std::string(out), b5("楷書"));
    EXPECT_EQ(font_index_by_name(out, 20, "roman"), -1);  // no catalogue for control codes
    // A failed search empties the output, so the name found before does not linger.
    EXPECT_STREQ(out, "");
    // KAI exists only in the Chinese catalogue, and the search does not go on to the other one.
    EXPECT_EQ(font_index_by_name(out, 'A', "KAI"), -1);
}

}  // namespace
