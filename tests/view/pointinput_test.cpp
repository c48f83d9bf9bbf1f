/*
 * Tests how a running command gets its points: a recording command asks for one point after
 * another while CmdDriver sends it text, clicks, moves and snap choices. A typed point reaches the
 * command as the same WM_LBUTTONDOWN that a click sends, so both are read from g_points, while
 * text that is no point arrives as CMD_ENTER. The fake auto-snap keeps its mark, worker state and
 * call counts in the global g_snap. The fixture empties the recordings and the hooks before each
 * test, so a test that needs the fake installs it itself. The last tests cover the snap bit index
 * and the stored tracking angles.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/profile.h"
#include "tests/support/cmd_driver.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pick.h"
#include "view/pointinput.h"

namespace {

constexpr int kCmd = 33102;  // any command id of the table serves
constexpr double kDeg = 0.017453292519943295;

// The literals here are UTF-8 while prompts and snap names are held in Big5, so expected texts are
// converted before they are compared.
std::string b5(const char* utf8) { return utf8_to_big5(utf8); }

// --- a recording command that asks for points --------------------------------
std::vector<int> g_events;
std::vector<DPT> g_points;  // cmd_pt at each 513
std::vector<HIT_REC> g_hits;  // snap_hit at each 513
// Runs inside CMD_START after the state reset and before the point is asked for, so a base point
// set here is in place when input_point begins.
std::function<void()> g_on_start;

// Records each event first, then acts as a command that wants points without end: it asks at the
// start and again after each accepted point. Suspend and repaint are passed on to input_point,
// which keeps and restores the snap mode; other events are only recorded.
int point_cmd(int ev, Dc* dc) {
    g_events.push_back(ev);
    if (ev == CMD_START) {
        reset_cmd_state(1);
        cmd_blip = 0;
        std::strcpy(cmd_name, "P");
        set_prompt("P pt:");
        if (g_on_start) g_on_start();
        input_point(CMD_START, dc);
    } else if (ev == WM_LBUTTONDOWN) {
        // The point and the hit are copied before the next point is asked for, because that start
        // drops snap_hit.ent.
        g_points.push_back(cmd_pt);
        g_hits.push_back(snap_hit);
        EXPECT_EQ(input_pt.x, cmd_pt.x);
        EXPECT_EQ(input_pt.y, cmd_pt.y);
        input_point(CMD_START, dc);  // the next point
    } else if (ev == CMD_SUSPEND || ev == CMD_REPAINT) {
        input_point(ev, dc);
    }
    return 0;
}

// --- a fake auto-snap: the mark on the screen and the worker ---------------------
struct FakeSnap {
    // The mark is what read_mark reports, and the counters and lists log the hook calls. busy and
    // stop_ok are set by the tests: with stop_ok false the worker stays busy when it is told to
    // stop.
    SnapMarkInfo mark;
    std::vector<DPT> moved;
    int offs = 0;
    int clears = 0;
    bool busy = false;
    bool stop_ok = true;
    int starts = 0;
    int stops = 0;
    int withdraws = 0;
    int kills = 0;
    std::vector<int> popups;
};
FakeSnap g_snap;

// The hooks capture nothing and work on g_snap, so assigning a fresh FakeSnap resets them without
// installing them again.
void install_fake_snap() {
    AutoSnapHooks& h = autosnap_hooks();
    h.read_mark = [](SnapMarkInfo* out) {
        *out = g_snap.mark;
        return g_snap.mark.kind;
    };
    // The fake mark really moves, so a read_mark that follows returns the new place.
    h.move_mark = [](DPT p, Dc*) {
        g_snap.moved.push_back(p);
        g_snap.mark.pt = p;
    };
    // With kind 0 the next read_mark finds no mark, which is why a second click in a test falls
    // back to the cursor unless the mark is set again.
    h.marker_off = [](Dc*) {
        ++g_snap.offs;
        g_snap.mark.kind = 0;  // the mark is erased and forgotten
    };
    h.clear_track_points = [] { ++g_snap.clears; };
    h.worker_busy = [] { return g_snap.busy ? 1 : 0; };
    h.stop_pending = [] { return 0; };
    h.withdraw_stop = [] { ++g_snap.withdraws; };
    h.start_worker = [] { ++g_snap.starts; };
    h.stop_and_wait = [](int ms) {
        EXPECT_EQ(ms, 10000);
        ++g_snap.stops;
        if (g_snap.stop_ok) g_snap.busy = false;
        return g_snap.stop_ok ? 1 : 0;
    };
    h.kill_hover_timer = [] { ++g_snap.kills; };
    h.popup_menu = [](int id) { g_snap.popups.push_back(id); };
}

// Menu 166 as the frame's menu resource provides it.
bool fake_menus(int menu_id, std::string& head, std::vector<MenuItemText>& items) {
    if (menu_id != MENU_OSNAP) return false;
    head = b5("目標鎖定");
    const char* texts[] = {"鎖定解除", "中心點", "端點", "插入點", "交叉點", "中點",
                           "最近點", "單點", "垂直點", "象限點", "相切點", "延伸點"};
    // The ids run on from ID_OSNAP_NONE in the order of the texts, so a text's position is also
    // its choice number and name index: "端點" is number 2.
    for (int i = 0; i < 12; ++i) items.push_back({ID_OSNAP_NONE + i, b5(texts[i])});
    return true;
}

class PointInput : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_points.clear();
        g_hits.clear();
        g_on_start = nullptr;
        g_snap = FakeSnap{};
        install_point_input();
        autosnap_hooks() = AutoSnapHooks{};
        ASSERT_EQ(register_cmd_handler(kCmd, &point_cmd), 1);
    }
    void TearDown() override {
        register_cmd_handler(kCmd, nullptr);
        autosnap_hooks() = AutoSnapHooks{};
        set_menu_resource_lookup(nullptr);
        set_ctrl_state_fn(nullptr);
        // The stored function may hold a reference to a test's local case, so it must not outlive
        // the test.
        g_on_start = nullptr;
    }
    // Starts the command with base_pt at b.
    void start(CmdDriver& d, DPT b) {
        // b is captured by value because g_on_start stays set after this call returns.
        g_on_start = [b] {
            base_pt = b;
            base_pt_set = 1;
        };
        d.start(kCmd);
        // Drops the CMD_START just recorded, so that tests see only the events that follow.
        g_events.clear();
    }
};

void expect_pt(DPT got, double x, double y, const char* what) {
    EXPECT_NEAR(got.x, x, 1e-9) << what;
    EXPECT_NEAR(got.y, y, 1e-9) << what;
}

// Types texts with and without a tracking mark on the screen and checks where the point lands. The
// mark kind decides what a distance or a relative entry is measured from: base_pt, the tracked
// origin or the mark itself.
TEST_F(PointInput, TypedPointsAndTracking) {
    struct Case {
        const char* what;
        int mark_kind;  // 0: no mark
        DPT mark_pt;
        DPT origin;
        std::string text;
        double x, y;
    };
    const DPT base{100, 50};
    const DPT tracked{200, 100};
    // The marks lie 40 units out at 30 degrees. Only their direction matters: typing 12 gives the
    // point 12 units along the ray, not 40 or 52.
    const DPT ray30{base.x + 40 * std::cos(30 * kDeg), base.y + 40 * std::sin(30 * kDeg)};
    const DPT line30{tracked.x + 40 * std::cos(30 * kDeg), tracked.y + 40 * std::sin(30 * kDeg)};
    // In the tracked rows "2*5" is worked out to 10, and "@10<90" turns 90 degrees on from the 30
    // degree line, which makes 120. Cartesian offsets are not turned: (200,100) with "@3,-4" gives
    // (203,96). At a crossing the mark is the origin, so (7,8) with "@1,1" gives (8,9).
    const std::vector<Case> cases = {
        {"absolute", 0, {}, {}, "3,4", 3, 4},
        {"relative", 0, {}, {}, "@5", 105, 50},
        {"relative polar", 0, {}, {}, "@10<90", 100 + 10 * std::cos(90 * kDeg), 60},
        {"distance along a ray from base_pt", 2, ray30, base, "12", base.x + 12 * std::cos(30 * kDeg),
         base.y + 12 * std::sin(30 * kDeg)},
        {"distance along a line from a tracked point", 3, line30, tracked, "2*5",
         tracked.x + 10 * std::cos(30 * kDeg), tracked.y + 10 * std::sin(30 * kDeg)},
        {"polar from a tracked point counts from the line", 3, line30, tracked, "@10<90",
         tracked.x + 10 * std::cos(120 * kDeg), tracked.y + 10 * std::sin(120 * kDeg)},
        {"cartesian from a tracked point", 3, line30, tracked, "@3,-4", 203, 96},
        {"cartesian from a crossing", 4, {7, 8}, {}, "@1,1", 8, 9},
        {"an absolute point ignores the mark", 2, ray30, base, "1,2", 1, 2},
    };
    for (const Case& c : cases) {
        reset_cmd_state(0);
        cur_cmd = 0;
        g_points.clear();
        g_snap = FakeSnap{};
        install_fake_snap();
        CmdDriver d;
        start(d, base);
        g_snap.mark.kind = c.mark_kind;
        g_snap.mark.pt = c.mark_pt;
        g_snap.mark.origin = c.origin;
        d.enter(c.text);
        ASSERT_EQ(g_points.size(), 1u) << c.what;
        expect_pt(g_points[0], c.x, c.y, c.what);
        EXPECT_EQ(snap_hit.cursor.x, g_points[0].x) << c.what;
        // An accepted point uses up the base point; whoever wants one for the next point has to
        // set it again.
        EXPECT_EQ(base_pt_set, 0) << c.what;
        EXPECT_GE(g_snap.offs, 1) << c.what;  // the marks left the screen
        if (c.mark_kind >= 2 && c.text[0] != '1') {
            ASSERT_EQ(g_snap.moved.size(), 1u) << c.what;  // the marker went to the point first
            expect_pt(g_snap.moved[0], c.x, c.y, c.what);
        }
    }
}

// No fake is installed here, so there is no mark to give a bare number its direction, and "12"
// goes to the command as text. "@5" without a base point beeps once and is still passed on, unless
// cmd_takes_relative lets it through as a point. After refused text input_state stays 1, so the
// point is still being asked for.
TEST_F(PointInput, TextThatIsNoPointGoesToTheCommand) {
    struct Case {
        const char* what;
        std::string text;
        bool base_set;
        int takes_relative;
        size_t beeps;
        size_t points;
    };
    const std::vector<Case> cases = {
        {"a keyword", "C", true, 0, 0, 0},
        {"a number without tracking", "12", true, 0, 0, 0},
        {"relative without base point", "@5", false, 0, 1, 0},
        {"relative accepted by the command", "@5", false, 1, 0, 1},
    };
    for (const Case& c : cases) {
        reset_cmd_state(0);
        cur_cmd = 0;
        g_events.clear();
        g_points.clear();
        msg_capture().clear();
        CmdDriver d;
        g_on_start = [&c] {
            base_pt = DPT{1, 1};
            base_pt_set = c.base_set ? 1 : 0;
            cmd_takes_relative = c.takes_relative;
        };
        d.start(kCmd);
        g_events.clear();
        d.enter(c.text);
        EXPECT_EQ(msg_capture().beeps.size(), c.beeps) << c.what;
        EXPECT_EQ(g_points.size(), c.points) << c.what;
        if (c.points == 0) {
            ASSERT_FALSE(g_events.empty()) << c.what;
            EXPECT_EQ(g_events.back(), CMD_ENTER) << c.what;
            EXPECT_EQ(input_state, 1) << c.what;
        }
    }
}

// A mark overrides the cursor: the click at (12,3) yields the mark's (10,0) together with its
// entity and snap kind.
TEST_F(PointInput, ClicksTakeTheMarkOrTheCursor) {
    install_fake_snap();
    SNODE* line = new_line_xy(&draw_list, 0, 0, 10, 0);
    CmdDriver d;
    start(d, DPT{0, 0});
    g_snap.mark.kind = 1;
    g_snap.mark.pt = DPT{10, 0};
    g_snap.mark.hit.kind = SNAP_END;
    g_snap.mark.hit.ent = line;
    g_snap.mark.hit.pt = DPT{10, 0};
    d.click(12, 3);
    ASSERT_EQ(g_points.size(), 1u);
    expect_pt(g_points[0], 10, 0, "snapped");
    EXPECT_EQ(g_hits.back().ent, line);
    EXPECT_EQ(g_hits.back().kind, SNAP_END);
    // Without a mark the cursor point, made orthogonal to base_pt in ortho mode.
    base_pt = DPT{0, 0};
    base_pt_set = 1;
    ortho_on = 1;
    // From (0,0) the cursor is 20 across and 5 up, so the larger x offset is kept and y is held at
    // 0.
    d.click(20, 5);
    expect_pt(g_points.back(), 20, 0, "ortho");
    EXPECT_EQ(g_hits.back().ent, nullptr);
    EXPECT_EQ(g_hits.back().kind, 0);
    expect_pt(g_hits.back().pt, 20, 0, "the hit point");
    base_pt_set = 1;
    ortho_suspended = 1;
    d.click(20, 5);
    expect_pt(g_points.back(), 20, 5, "ortho suspended");
    ortho_suspended = 0;
    d.click(20, 5);  // base_pt_set was cleared by the accepted point
    expect_pt(g_points.back(), 20, 5, "no base point");
}

// The click at y 2 is 2 units from both lines, and the one first in the list must win even though
// the click passes through point input before the pick.
TEST_F(PointInput, IdleClickPickTieGoesToTheEarlierEntity) {
    SNODE* a = new_line_xy(&draw_list, 0, 0, 100, 0);
    new_line_xy(&draw_list, 0, 4, 100, 4);
    CmdDriver d;
    // A command picking through the selection state: the click passes the
    // point input first.
    static ENODE* got;
    // Static, so that the handler below can write it without a capture.
    got = nullptr;
    register_cmd_handler(kCmd, [](int ev, Dc* dc) {
        if (ev == CMD_START) {
            reset_cmd_state(0);
            select_input(CMD_START, dc);
        } else if (ev == WM_LBUTTONDOWN) {
            got = pick_hit.ent;
        }
        return 0;
    });
    d.start(kCmd);
    d.click(50, 2);
    EXPECT_EQ(got, a);
    expect_pt(input_pt, 50, 2, "the accepted point");
}

// A plain choice replaces the snap mode, a choice with Ctrl toggles its bit, and choice 0 clears
// the mode. The prompt then shows the name for the new mode.
TEST_F(PointInput, SnapMenuChoices) {
    set_menu_resource_lookup(&fake_menus);
    load_snap_names();
    static int ctrl;
    ctrl = 0;
    set_ctrl_state_fn([] { return ctrl; });
    install_fake_snap();
    CmdDriver d;
    start(d, DPT{0, 0});
    struct Case {
        int choice;
        int ctrl;
        uint32_t want;
        const char* name;
    };
    // The rows build on each other and must stay in this order. INSERT replaces the starting pair,
    // Ctrl adds END, Ctrl on INSERT again removes it, and Ctrl adds CENTER. With several bits set
    // the prompt names the lowest one, so END with CENTER shows "中心點".
    snap_mode = SNAP_END | SNAP_CENTER;
    for (const Case& c : std::vector<Case>{{3, 0, SNAP_INSERT, "插入點"},
                                           {2, 1, SNAP_INSERT | SNAP_END, "端點"},
                                           {3, 1, SNAP_END, "端點"},
                                           {1, 1, SNAP_END | SNAP_CENTER, "中心點"},
                                           {0, 0, 0, "鎖定解除"}}) {
        snap_choice = c.choice;
        ctrl = c.ctrl;
        d.send(CMD_SNAP_CHOICE);
        EXPECT_EQ(snap_mode, c.want) << c.choice;
        EXPECT_EQ(d.prompt(), "P pt: " + b5(c.name) + " " + b5("於")) << c.choice;
    }
    EXPECT_GE(g_snap.offs, 1);  // the release removed the marks
    d.send(WM_RBUTTONDOWN);
    EXPECT_EQ(g_snap.popups, std::vector<int>{MENU_OSNAP});
    EXPECT_TRUE(g_events.empty());  // none of this reached the command
    free_snap_names();
    // Once the loaded names are freed, the table must still hold a usable name.
    EXPECT_EQ(big5_to_utf8(snap_mode_names[2]), "端點");
}

TEST_F(PointInput, StartCancelSuspendAndRepaint) {
    install_fake_snap();
    set_menu_resource_lookup(&fake_menus);
    load_snap_names();
    snap_default = SNAP_END;
    // This address is no entity, so the start has to drop it without reading through it.
    snap_hit.ent = reinterpret_cast<ENODE*>(&g_snap);  // stale from an earlier point
    CmdDriver d;
    start(d, DPT{0, 0});
    EXPECT_EQ(input_state, 1);
    EXPECT_EQ(snap_mode, SNAP_END);
    EXPECT_EQ(snap_hit.ent, nullptr);
    EXPECT_EQ(g_snap.clears, 1);
    // A command that fixed its snap mode keeps it.
    snap_mode = SNAP_MIDDLE;
    snap_mode_fixed = 1;
    input_point(CMD_START, d.dc());
    EXPECT_EQ(snap_mode, SNAP_MIDDLE);
    snap_mode_fixed = 0;
    // With the mode no longer fixed, a new start takes snap_default again; the END expected after
    // the repaint comes from here.
    input_point(CMD_START, d.dc());

    // A view command on top: the mode is kept aside and comes back with the prompt.
    EXPECT_EQ(d.view_command(33501), -1);  // no zoom handler: nothing happens
    input_point(CMD_SUSPEND, d.dc());
    EXPECT_EQ(input_state, 0);
    EXPECT_EQ(snap_mode, 0u);
    // Overwrites the prompt as a view command would, so the check below proves that the repaint
    // brings back both text and mode.
    set_prompt("zoom");
    input_point(CMD_REPAINT, d.dc());
    EXPECT_EQ(input_state, 1);
    EXPECT_EQ(snap_mode, SNAP_END);
    EXPECT_EQ(d.prompt(), "P pt: " + b5("端點") + " " + b5("於"));

    g_events.clear();
    d.esc();
    EXPECT_EQ(g_events, std::vector<int>{CMD_ESC});
    EXPECT_EQ(input_state, 0);
    EXPECT_EQ(snap_mode, 0u);
    EXPECT_GE(g_snap.withdraws, 1);
}

// Moves start the snap worker, and an event that finds it busy must stop it before it is handled.
// The fake clears busy only when a stop succeeds, so each step below inherits the state of the one
// before.
TEST_F(PointInput, WorkerStartsOnMovesAndIsStoppedBeforeEvents) {
    install_fake_snap();
    snap_default = SNAP_END;
    CmdDriver d;
    start(d, DPT{0, 0});
    d.move(5, 5);
    EXPECT_EQ(g_snap.starts, 1);
    EXPECT_EQ(g_snap.kills, 1);
    EXPECT_EQ(g_events, std::vector<int>{CMD_MOVE});
    // Busy: the next move stops it and goes on; a move that started none
    // comes first.
    g_snap.busy = true;
    d.move(6, 6);
    EXPECT_EQ(g_snap.stops, 1);
    EXPECT_EQ(g_snap.starts, 1);
    EXPECT_EQ(g_events.size(), 2u);
    // A worker that does not end: the request is withdrawn, the move dropped.
    g_snap.busy = true;
    g_snap.stop_ok = false;
    d.move(7, 7);
    EXPECT_EQ(g_snap.withdraws, 1);
    EXPECT_EQ(g_events.size(), 2u);
    // A click is handled after the worker is stopped.
    g_snap.stop_ok = true;
    d.click(8, 8);
    EXPECT_FALSE(g_snap.busy);
    EXPECT_EQ(g_points.size(), 1u);

    // No worker without the focus, with auto-snap off, or without snap bits.
    struct Case {
        const char* what;
        int focused, on;
        uint32_t mode;
    };
    // Each row takes away one condition and keeps the other two, so a missing start can be put
    // down to that one.
    for (const Case& c : std::vector<Case>{{"no focus", 0, 1, SNAP_END}, {"off", 1, 0, SNAP_END}, {"no bits", 1, 1, 0}}) {
        g_snap.starts = 0;
        view_focused = c.focused;
        autosnap_on = c.on;
        snap_mode = c.mode;
        d.move(9, 9);
        EXPECT_EQ(g_snap.starts, 0) << c.what;
    }
}

// The index counts the lowest set bit from 1, and 0 means none: 6 has bits 2 and 4, so it gives 2.
// 1024 gives 11, the last index; 2048 lies beyond it and gives 0.
TEST_F(PointInput, SnapBitIndex) {
    const std::vector<std::pair<uint32_t, int>> cases = {
        {0, 0}, {1, 1}, {2, 2}, {6, 2}, {1024, 11}, {2048, 0}, {0x7FF, 1}, {512 | 1024, 10}};
    for (auto [bits, index] : cases) EXPECT_EQ(snap_bit_index(bits), index) << bits;
}

TEST_F(PointInput, ProfileSettingsRoundTrip) {
    QTemporaryDir dir;
    // Settings go to an empty temporary directory, so the first load finds no stored values and
    // the user's own are left alone.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    load_osnap_settings();  // the defaults
    EXPECT_EQ(snap_default, 0u);
    EXPECT_EQ(autosnap_on, 1);
    EXPECT_EQ(track_ortho, 1);
    EXPECT_EQ(track_angle, 45.0);
    EXPECT_EQ(track_user_angles[0], -1.0);

    profile_write_string("Settings", "AutoSnapTrackAngleDefine", "-90, 270, 10");
    profile_write_string("Settings", "AutoSnapTrackAngle", "30.5");
    profile_write_int("Settings", "OSnapMode", 6);
    load_osnap_settings();
    // -90 wraps to 270, which makes the 270 after it a duplicate; 10 follows, and -1 ends the
    // list.
    EXPECT_EQ(track_user_angles[0], 270.0);
    EXPECT_EQ(track_user_angles[1], 10.0);
    EXPECT_EQ(track_user_angles[2], -1.0);
    EXPECT_EQ(track_angle, 30.5);
    EXPECT_EQ(snap_default, 6u);
    save_osnap_settings();
    EXPECT_EQ(profile_get_string("Settings", "AutoSnapTrackAngleDefine"), "270.00,10.00");
    EXPECT_EQ(profile_get_string("Settings", "AutoSnapTrackAngle"), "30.50");
    // Wipes the list so that the values checked next can only come from the profile.
    for (double& a : track_user_angles) a = 0;
    load_osnap_settings();
    EXPECT_EQ(track_user_angles[0], 270.0);
    EXPECT_EQ(track_user_angles[1], 10.0);
    EXPECT_EQ(track_user_angles[2], -1.0);

    // A zero increment could never step round the circle.
    profile_write_string("Settings", "AutoSnapTrackAngle", "0");
    load_osnap_settings();
    EXPECT_EQ(track_angle, 45.0);
}

TEST_F(PointInput, UserAngleListParsing) {
    double a[TRACK_USER_MAX];
    std::string many;
    for (int i = 0; i < 25; ++i) many += std::to_string(i * 10) + ",";
    // Of the 25 angles 0 to 240 only the first 20 fit. A full list has no -1 behind it, so readers
    // must also stop at TRACK_USER_MAX.
    EXPECT_EQ(parse_track_angles(many.c_str(), a), 20);
    EXPECT_EQ(a[19], 190.0);
    // Blanks, tabs and commas all separate, and an empty entry is skipped, not read as 0.
    EXPECT_EQ(parse_track_angles("\t5 ,,7\t8", a), 3);
    EXPECT_EQ(a[0], 5.0);
    EXPECT_EQ(a[1], 7.0);
    EXPECT_EQ(a[2], 8.0);
    EXPECT_EQ(a[3], -1.0);
    // Values that no number of raises by 360 would bring into range are
    // reduced at once; non-finite ones are dropped; near duplicates too.
    // (-1e300 reduces to 0 exactly, a duplicate.)
    EXPECT_EQ(parse_track_angles("-360,-1e300,-inf,nan,0.00005,-350", a), 2);
    EXPECT_EQ(a[0], 0.0);
    // Reducing -360 can leave a negative zero, which must be stored as plain 0.
    EXPECT_FALSE(std::signbit(a[0]));
    EXPECT_EQ(a[1], 10.0);
    EXPECT_EQ(a[2], -1.0);
    EXPECT_EQ(parse_track_angles("", a), 0);
    EXPECT_EQ(a[0], -1.0);
    char buf[256];
    const double list[TRACK_USER_MAX] = {1.234, 300, -1.0, 5};
    // Writing stops at the -1, so the 5 behind it is left out.
    format_track_angles(list, buf, sizeof buf);
    EXPECT_STREQ(buf, "1.23,300.00");

    // Angles of any size are wrapped into [0, 360) when read and written;
    // a full list of them fits the profile value whole.
    EXPECT_EQ(parse_track_angles("1e300,725,-0.0001,359.999,360", a), 4);
    EXPECT_EQ(a[0], 0.0);  // 1e300 is a whole number of turns
    EXPECT_EQ(a[1], 5.0);
    EXPECT_NEAR(a[2], 359.9999, 1e-9);
    EXPECT_NEAR(a[3], 359.999, 1e-9);
    double huge[TRACK_USER_MAX];
    // Each value is many whole turns plus 17.5 * i, so the wrapped angles 0, 17.5, 35 and so on
    // stay distinct and none is dropped as a duplicate.
    for (int i = 0; i < TRACK_USER_MAX; ++i) huge[i] = 360e9 * (i + 1) + 17.5 * i;
    huge[TRACK_USER_MAX - 1] = 719.994;
    char full[512];
    format_track_angles(huge, full, sizeof full);
    double back[TRACK_USER_MAX];
    const std::string text = full;
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), TRACK_USER_MAX - 1) << text;
    EXPECT_EQ(text.substr(text.size() - 7), ",359.99") << text;
    parse_track_angles(full, back);
    // Two decimals are written, so an angle read back may be off by up to half a hundredth.
    for (int i = 0; i < TRACK_USER_MAX - 1; ++i) EXPECT_NEAR(back[i], wrap_track_angle(huge[i]), 0.005) << i;
    // Angles that round alike are written once.
    const double alike[TRACK_USER_MAX] = {10.001, 10.003, 359.999, 0.0, -1.0};
    // 359.999 rounds to 360.00, which is written as 0.00, so the 0.0 after it counts as a repeat.
    format_track_angles(alike, full, sizeof full);
    EXPECT_STREQ(full, "10.00,0.00");
    // A buffer too small for the list ends it after a whole number.
    char small[12];
    const double three[TRACK_USER_MAX] = {100, 200, 300, -1.0};
    // "100.00,200.00" needs 14 bytes with its terminator and only 12 are there, so the second
    // number is left out together with its comma.
    format_track_angles(three, small, sizeof small);
    EXPECT_STREQ(small, "100.00");
}

}  // namespace
