/*
 * Checks the shared input states for distances, angles, picking and selection windows, which sit
 * between the dispatcher and a command. A recording command is registered under kCmd; on CMD_START
 * its callback sets the prompt parts and enters one of the states. Later events go to that state
 * first, which handles some itself and passes others on to the command. The tests compare the
 * events that arrive in g_events, the values in g_values and the global input state. Since all of
 * this is global, the fixture clears the recording before each test and unregisters the command
 * after it.
 */
#include <gtest/gtest.h>

#include <QImage>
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
#include "tests/support/cmd_driver.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/rubberband.h"
#include "view/pick.h"
#include "view/pointinput.h"

namespace {

constexpr int kCmd = 33509;  // any command id of the table serves
constexpr double kPi = 3.14159265358979323846;

// A recording command: every event it receives, and what it does with it.
std::vector<int> g_events;
std::vector<double> g_values;  // input_dist / input_ang at each 513
// What the current test wants done on an event; it may be empty, and then events are only
// recorded.
std::function<void(int, Dc*)> g_on;

// The event is noted before g_on runs, so events that the callback sets off in turn are listed
// after it.
int rec_cmd(int ev, Dc* dc) {
    g_events.push_back(ev);
    if (g_on) g_on(ev, dc);
    return 0;
}

// Prompts are held in Big5 while the literals here are UTF-8, so the expected text is converted
// before comparing.
std::string b5(const char* utf8) { return utf8_to_big5(utf8); }

// Counts the dark pixels of the whole canvas. The tests use it to tell a solid band from a dashed
// one and to see that nothing is left behind.
int black_pixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ++n;
    return n;
}

class InputStates : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_values.clear();
        g_on = nullptr;
        install_point_input();
        load_snap_names();  // the corner words, as the view loads them
        // Without the command every later check would fail for the wrong reason, so a refused
        // registration stops the test here.
        ASSERT_EQ(register_cmd_handler(kCmd, &rec_cmd), 1);
    }
    void TearDown() override {
        // Both the command table and g_on outlive the fixture, and g_on may hold captures from a
        // finished test.
        register_cmd_handler(kCmd, nullptr);
        g_on = nullptr;
    }

    // A command that asks for a distance (or an angle) with the label "L".
    void value_command(CMD_HANDLER state, bool has_default, double def) {
        // Captures by value, because the callback runs long after this helper has returned.
        g_on = [=](int ev, Dc* dc) {
            if (ev == CMD_START) {
                // The reset has to come first, so that it cannot wipe the name, label and default
                // set below it.
                reset_cmd_state(1);
                std::strcpy(cmd_name, "C");
                std::strcpy(input_label, "L");
                input_has_default = has_default ? 1 : 0;
                // In the unit the user types: an angle's default is given in degrees, while its
                // result comes back in radians.
                input_default = def;
                state(CMD_START, dc);
            } else if (ev == WM_LBUTTONDOWN) {
                // One helper serves both states, so the handler it was given decides which result
                // is read.
                g_values.push_back(state == &input_distance ? input_dist : input_ang);
            }
        };
    }

    // A command that selects (picking, or by window only).
    void select_command(CMD_HANDLER state, int window_ok) {
        g_on = [=](int ev, Dc* dc) {
            if (ev == CMD_START) {
                // The argument decides whether a click on empty space may open a window: with 1 it
                // does, with 0 it only beeps.
                reset_cmd_state(window_ok);
                cmd_blip = 0;  // no blip crosses on the canvas
                std::strcpy(cmd_name, "C");
                state(CMD_START, dc);
            }
        };
    }
};

TEST_F(InputStates, DistanceFromTwoClicks) {
    CmdDriver d;
    value_command(&input_distance, false, 0);
    d.start(kCmd);
    EXPECT_EQ(input_state, INPUT_DISTANCE);
    EXPECT_EQ(d.prompt(), "C L: ");
    d.click(0, 0);
    EXPECT_EQ(g_events, std::vector<int>{CMD_START});  // the first click is not reported
    EXPECT_EQ(ref_pt_set, 1);
    EXPECT_EQ(base_pt_set, 1);
    EXPECT_EQ(polar_readout, 1);
    EXPECT_EQ(d.prompt(), "C L " + b5("第二點") + ": ");
    d.move(3, 4);
    EXPECT_EQ(rb_drawn, 1);  // the rubber line runs from the first point
    // Unlike the selection window, this state passes moves on to the command while it draws the
    // rubber line.
    EXPECT_EQ(g_events.back(), CMD_MOVE);
    d.click(3, 4);
    ASSERT_EQ(g_values.size(), 1u);
    EXPECT_DOUBLE_EQ(g_values[0], 5.0);
    EXPECT_EQ(g_events.back(), WM_LBUTTONDOWN);
    // By the time the result is reported, the state has ended and cleared its readout, base point
    // and rubber line, so nothing of it leaks into the next input.
    EXPECT_EQ(input_state, 0);
    EXPECT_EQ(polar_readout, 0);
    EXPECT_EQ(base_pt_set, 0);
    EXPECT_EQ(rb_drawn, 0);
}

// One way of answering the distance prompt. A state_after of 0 means that the input has ended;
// INPUT_DISTANCE means that it is still waiting.
struct DefaultCase {
    const char* what;
    bool has_default;
    std::function<void(CmdDriver&)> act;
    int last_event;
    int state_after;
    double value;  // checked when the last event is 513
};

TEST_F(InputStates, DistanceDefaultsAndTypedValues) {
    // A result is reported as WM_LBUTTONDOWN however it was entered. Typed text is evaluated, so
    // 2*4 gives 8, and a negative distance is let through. Enter with nothing to take, or an
    // option letter, goes to the command as CMD_ENTER and the state stays open. The right button
    // without a default reaches the command as WM_MBUTTONDOWN.
    const std::vector<DefaultCase> cases = {
        {"empty Enter takes the default", true, [](CmdDriver& d) { d.enter(); }, WM_LBUTTONDOWN, 0, 5.0},
        {"the right button takes the default", true, [](CmdDriver& d) { d.right_button(); }, WM_LBUTTONDOWN, 0, 5.0},
        {"typed value", true, [](CmdDriver& d) { d.enter("2*4"); }, WM_LBUTTONDOWN, 0, 8.0},
        {"typed negative value", false, [](CmdDriver& d) { d.enter("-3"); }, WM_LBUTTONDOWN, 0, -3.0},
        {"empty Enter without default", false, [](CmdDriver& d) { d.enter(); }, CMD_ENTER, INPUT_DISTANCE, 0},
        {"option letter", true, [](CmdDriver& d) { d.enter("A"); }, CMD_ENTER, INPUT_DISTANCE, 0},
        {"right button without default cancels", false, [](CmdDriver& d) { d.right_button(); }, WM_MBUTTONDOWN, 0,
         0},
        {"ESC cancels", true, [](CmdDriver& d) { d.esc(); }, CMD_ESC, 0, 0},
        {"typed point then relative point", false,
         [](CmdDriver& d) {
             d.enter("1,1");
             d.enter("@3,4");
         },
         WM_LBUTTONDOWN, 0, 5.0},
    };
    for (const DefaultCase& c : cases) {
        // Some cases leave the state open, so each one starts from a cleared state with no command
        // running.
        reset_cmd_state(0);
        cur_cmd = 0;
        g_events.clear();
        g_values.clear();
        CmdDriver d;
        value_command(&input_distance, c.has_default, 5.0);
        d.start(kCmd);
        if (c.has_default) {
            EXPECT_EQ(d.prompt(), "C L <5.0>: ") << c.what;
        }
        c.act(d);
        ASSERT_FALSE(g_events.empty()) << c.what;
        EXPECT_EQ(g_events.back(), c.last_event) << c.what;
        EXPECT_EQ(input_state, c.state_after) << c.what;
        // Only a reported value can be compared; the other cases end without one.
        if (c.last_event == WM_LBUTTONDOWN) {
            ASSERT_EQ(g_values.size(), 1u) << c.what;
            EXPECT_DOUBLE_EQ(g_values[0], c.value) << c.what;
        }
    }
}

TEST_F(InputStates, AngleValues) {
    struct Case {
        const char* what;
        std::function<void(CmdDriver&)> act;
        double value;
    };
    // Angles from two points run counterclockwise from the x axis: (10,10) to (10,9) points down
    // and gives 270 degrees, not -90. Typed angles are converted but not brought into one turn, so
    // -90 stays negative and 450 gives 5 pi / 2.
    const std::vector<Case> cases = {
        {"downwards", [](CmdDriver& d) { d.click(10, 10); d.click(10, 9); }, 3 * kPi / 2},
        {"a point to itself", [](CmdDriver& d) { d.click(10, 10); d.click(10, 10); }, 0.0},
        {"typed -90", [](CmdDriver& d) { d.enter("-90"); }, -kPi / 2},
        {"typed 450", [](CmdDriver& d) { d.enter("450"); }, 5 * kPi / 2},
        {"default in degrees", [](CmdDriver& d) { d.right_button(); }, kPi / 6},
    };
    for (const Case& c : cases) {
        reset_cmd_state(0);
        cur_cmd = 0;
        g_values.clear();
        CmdDriver d;
        value_command(&input_angle, true, 30.0);
        d.start(kCmd);
        EXPECT_EQ(input_state, INPUT_ANGLE) << c.what;
        c.act(d);
        ASSERT_EQ(g_values.size(), 1u) << c.what;
        EXPECT_NEAR(g_values[0], c.value, 1e-12) << c.what;
    }
}

TEST_F(InputStates, DistanceFromAGivenReferencePoint) {
    CmdDriver d;
    g_on = [](int ev, Dc* dc) {
        if (ev == CMD_START) {
            reset_cmd_state(1);
            std::strcpy(cmd_name, "C");
            std::strcpy(input_label, "L");
            ref_pt = DPT{3, 0};
            // Entering with CMD_SELECT instead of CMD_START takes ref_pt as the first point, so
            // the state asks for the second one at once.
            input_distance(CMD_SELECT, dc);
        } else if (ev == WM_LBUTTONDOWN) {
            g_values.push_back(input_dist);
        }
    };
    d.start(kCmd);
    EXPECT_EQ(ref_pt_set, 1);
    EXPECT_EQ(base_pt_set, 1);
    EXPECT_EQ(rb_anchor.x, 3.0);
    EXPECT_EQ(d.prompt(), "C L " + b5("第二點") + ": ");
    // The typed offset leads to (3,4), which is 4 from the reference point (3,0).
    d.enter("@0,4");  // relative to the reference point
    ASSERT_EQ(g_values.size(), 1u);
    EXPECT_DOUBLE_EQ(g_values[0], 4.0);
}

TEST_F(InputStates, DistanceSurvivesAViewCommand) {
    CmdDriver d;
    value_command(&input_distance, false, 0);
    d.start(kCmd);
    d.click(0, 0);
    const std::string prompt = d.prompt();
    // Suspending must take the state's globals away, so that the view command on top does not
    // inherit them, yet keep enough to resume from the first point.
    input_distance(CMD_SUSPEND, d.dc());
    EXPECT_EQ(input_state, 0);
    EXPECT_EQ(polar_readout, 0);
    EXPECT_EQ(base_pt_set, 0);
    // Overwrites the prompt as a view command would, so the check below proves that it is
    // restored.
    set_prompt("zoom");
    input_distance(CMD_REPAINT, d.dc());
    EXPECT_EQ(input_state, INPUT_DISTANCE);
    EXPECT_EQ(d.prompt(), prompt);
    EXPECT_EQ(polar_readout, 1);
    EXPECT_EQ(base_pt_set, 1);
    d.move(6, 8);
    EXPECT_EQ(rb_drawn, 1);  // the rubber line is back
    d.click(6, 8);
    ASSERT_EQ(g_values.size(), 1u);
    EXPECT_DOUBLE_EQ(g_values[0], 10.0);
}

TEST_F(InputStates, PickingWithAWindowOnEmptySpace) {
    SNODE* a = new_line_xy(&draw_list, 0, 0, 100, 0);
    SNODE* b = new_line_xy(&draw_list, 0, 50, 100, 50);
    CmdDriver d;
    select_command(&select_input, 1);
    d.start(kCmd);
    EXPECT_EQ(input_state, INPUT_PICK);
    EXPECT_EQ(cursor_kind, 1);
    EXPECT_EQ(d.prompt(), "C " + b5("選取圖形") + ":");
    // The click is 1 mm off the first line, within pick tolerance. The hit is reported and the
    // line marked with EF_PICK.
    d.click(50, 1);
    EXPECT_EQ(g_events.back(), WM_LBUTTONDOWN);
    EXPECT_EQ(pick_hit.ent, a);
    EXPECT_NE(a->flags & EF_PICK, 0u);
    // A click on empty space begins a window there.
    g_events.clear();
    // The nearest line end, (0,50), is about 14 mm away, so nothing is hit. The click turns into
    // the first corner and the command hears nothing of it.
    d.click(-10, 60);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(input_state, INPUT_WINDOW);
    // Remembers that the window grew out of picking, so that its second corner leads back to
    // INPUT_PICK instead of asking for another window.
    EXPECT_EQ(win_from_click, 1);
    EXPECT_EQ(d.prompt(), "C " + b5("選取圖形") + " " + b5("第二點") + ":");
    d.move(110, 40);
    // The window covers y from 40 to 60 and so encloses the line at y = 50, but not the one at y =
    // 0.
    d.click(110, 40);
    EXPECT_EQ(g_events, std::vector<int>{WM_LBUTTONDOWN});
    EXPECT_NE(b->flags & EF_PICK, 0u);
    EXPECT_EQ(input_state, INPUT_PICK);  // back to picking
    EXPECT_EQ(win_from_click, 0);
}

TEST_F(InputStates, PickingWithoutWindowBeeps) {
    new_line_xy(&draw_list, 0, 0, 100, 0);
    CmdDriver d;
    select_command(&select_input, 0);
    d.start(kCmd);
    g_events.clear();
    // The click is 30 mm from the line. With windows not allowed it only beeps, and picking goes
    // on.
    d.click(50, 30);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(input_state, INPUT_PICK);
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
    d.esc();
    EXPECT_EQ(g_events.back(), CMD_ESC);
    EXPECT_EQ(input_state, 0);
    EXPECT_EQ(cursor_kind, 0);
}

// The direction of the second corner decides the rule. Going left from (100,100) to (50,50) also
// takes entities whose box merely touches the window, such as the line from (90,90) to (120,120).
TEST_F(InputStates, CrossingWindowIsDashedAndSelectsTouchingBoxes) {
    SNODE* inside = new_line_xy(&draw_list, 60, 60, 70, 70);
    SNODE* across = new_line_xy(&draw_list, 90, 90, 120, 120);
    SNODE* outside = new_line_xy(&draw_list, 200, 200, 210, 210);
    CmdDriver d;
    select_command(&window_select_input, 0);
    d.start(kCmd);
    EXPECT_EQ(d.prompt(), "C " + b5("選取圖形") + " " + b5("第一點") + ":");
    d.click(100, 100);
    EXPECT_TRUE(g_events.size() == 1);  // only CMD_START: the first corner is kept
    // The band to the upper right is solid, to the lower left dashed.
    d.move(150, 150);
    const int solid = black_pixels(d.canvas());
    // Same size as the band before, 50 by 50, so the two pixel counts can be compared directly;
    // the solid outline has about 200 pixels.
    d.move(50, 50);
    const int dashed = black_pixels(d.canvas());
    EXPECT_GT(solid, 150);
    EXPECT_GT(dashed, 20);
    EXPECT_LT(dashed, solid * 9 / 10);
    d.click(50, 50);
    EXPECT_EQ(black_pixels(d.canvas()), 0);  // the band is erased
    EXPECT_EQ(g_events.back(), WM_LBUTTONDOWN);
    EXPECT_NE(inside->flags & EF_PICK, 0u);
    EXPECT_NE(across->flags & EF_PICK, 0u);
    EXPECT_EQ(outside->flags & EF_PICK, 0u);
    EXPECT_EQ(win_step, 0);
    // A window command asks for the next first corner after each window; it ends only by Enter or
    // a cancel.
    EXPECT_EQ(d.prompt(), "C " + b5("選取圖形") + " " + b5("第一點") + ":");

    // An enclosing window around nothing beeps and is not reported.
    g_events.clear();
    d.click(300, 300);
    d.click(310, 310);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
}

TEST_F(InputStates, WindowTextAndEnter) {
    CmdDriver d;
    select_command(&window_select_input, 0);
    d.start(kCmd);
    // In this state typed text has no meaning, not even as an option letter, and it does not reach
    // the command.
    d.enter("X");  // any typed text beeps
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
    EXPECT_EQ(input_state, INPUT_WINDOW);
    d.click(10, 10);
    d.enter();  // Enter between the corners beeps
    // The capture adds up, so this is the second beep of the test, not two at once.
    EXPECT_EQ(msg_capture().beeps.size(), 2u);
    EXPECT_EQ(input_state, INPUT_WINDOW);
    g_events.clear();
    d.move(30, 30);
    EXPECT_TRUE(g_events.empty());  // moves never reach the command
    // Esc ends the whole selection even with a corner pending; it does not just drop the corner.
    d.esc();
    EXPECT_EQ(g_events, std::vector<int>{CMD_ESC});
    EXPECT_EQ(input_state, 0);
    EXPECT_EQ(win_step, 0);
    EXPECT_EQ(black_pixels(d.canvas()), 0);

    d.start(kCmd);
    g_events.clear();
    d.enter();  // no corner pending: the selection ends
    EXPECT_EQ(g_events, std::vector<int>{CMD_ENTER});
    EXPECT_EQ(input_state, 0);
}

TEST_F(InputStates, RestartSelectAndWindowQueries) {
    CmdDriver d;
    std::strcpy(cmd_name, "C");
    struct Case {
        const char* what;
        int state;
        int from_click;
        int want_state;
    };
    for (const Case& c : std::vector<Case>{{"window from a click", INPUT_WINDOW, 1, INPUT_PICK},
                                           {"window", INPUT_WINDOW, 0, INPUT_WINDOW},
                                           {"picking", INPUT_PICK, 0, INPUT_PICK},
                                           {"other", INPUT_DISTANCE, 0, INPUT_WINDOW}}) {
        input_state = c.state;
        win_from_click = c.from_click;
        // Pretends that a corner is pending, to show that a restart of the window forgets it.
        win_step = 1;
        restart_select(d.dc());
        EXPECT_EQ(input_state, c.want_state) << c.what;
        if (c.want_state == INPUT_WINDOW) {
            EXPECT_EQ(win_step, 0) << c.what;
        }
        EXPECT_EQ(win_from_click, 0) << c.what;
    }
    // The two queries differ once a window is open: select_window_ok needs picking with windows
    // allowed, while select_takes_window is also true in INPUT_WINDOW, whatever sel_window_ok
    // says.
    sel_window_ok = 1;
    input_state = INPUT_PICK;
    EXPECT_EQ(select_window_ok(), 1);
    EXPECT_EQ(select_takes_window(), 1);
    sel_window_ok = 0;
    EXPECT_EQ(select_window_ok(), 0);
    EXPECT_EQ(select_takes_window(), 0);
    input_state = INPUT_WINDOW;
    EXPECT_EQ(select_takes_window(), 1);
    EXPECT_EQ(select_window_ok(), 0);
}

TEST_F(InputStates, LongSelectPromptIsCutAtACharacter) {
    CmdDriver d;
    // The text has 60 single bytes and 20 characters of two bytes, 100 in all. A plain cut at 79
    // bytes would split the tenth character, so the copy has to stop at 60 + 9*2 = 78.
    std::string text(60, 'a');
    for (int i = 0; i < 20; ++i) text += b5("圖");
    set_select_prompt_text(text.c_str());
    select_input(CMD_SELECT, d.dc());
    const size_t len = std::strlen(sel_prompt_buf);
    EXPECT_LE(len, 79u);
    EXPECT_EQ(len, 78u);  // 60 single bytes and 9 characters; the tenth would not fit
    EXPECT_EQ(std::string(sel_prompt_buf), text.substr(0, len));
}

TEST_F(InputStates, DispatchByState) {
    static std::vector<int> cut_events;
    cut_events.clear();
    CmdDriver d;
    // The command is made current by hand, without CMD_START, so g_events holds only what the
    // dispatcher passes on.
    cur_cmd = kCmd;
    input_state = 4;  // unused states go to the command
    input_dispatch(WM_LBUTTONDOWN, d.dc());
    EXPECT_EQ(g_events, std::vector<int>{WM_LBUTTONDOWN});
    input_state = INPUT_CUT_PATH;
    input_dispatch(CMD_MOVE, d.dc());  // no cut-path handler installed
    EXPECT_EQ(g_events.back(), CMD_MOVE);
    // Once installed, this handler gets the events of INPUT_CUT_PATH in place of the command. It
    // cannot capture, hence the static vector.
    set_cut_path_state_handler([](int ev, Dc*) {
        cut_events.push_back(ev);
        return 0;
    });
    input_dispatch(CMD_ENTER, d.dc());
    // The handler is global too and is taken out before the checks, so a failing check cannot
    // leave it installed.
    set_cut_path_state_handler(nullptr);
    EXPECT_EQ(cut_events, std::vector<int>{CMD_ENTER});
    // Still the earlier move: the CMD_ENTER went to the installed handler alone.
    EXPECT_EQ(g_events.back(), CMD_MOVE);
}

}  // namespace
