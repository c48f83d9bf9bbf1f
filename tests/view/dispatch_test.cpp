/*
 * Drives the command dispatcher with fake commands and hooks that append what they receive to one
 * log, then compares that log and the globals cur_cmd, last_cmd and cmd_suspended with the
 * expected outcome. The fixture installs hooks and handlers before a test and removes them
 * afterwards, because both live in global state. CmdDriver supplies clicks, keys and repaints,
 * which the dispatcher routes through the hooks to the handler of the current command. Much of the
 * checking concerns order: who sees an event first, and which command is current or repeatable
 * once it has been handled.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/qt/profile.h"
#include "tests/support/cmd_driver.h"
#include "toolpath/cutpath.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/rubberband.h"

namespace {

// Who received an event: a command id, or one of the layers around the
// dispatcher.
enum : int { IDLE = 0, IDLE_END = -1, POINT_INPUT = -2, CENTER_SCROLL = -3, INVALIDATE = -4, DRAW = -5 };
using Log = std::vector<std::pair<int, int>>;
// Pairs of receiver and event in order of arrival. For DRAW the second number is the entity id,
// and for hooks that get no event it is 0.
Log g_log;

// How a recording command behaves.
struct Fake {
    // 1 lets a view command run on top, -1 refuses it, and 0 makes the dispatcher cancel the
    // command instead; view_command then returns 1, -1 and 2 in turn.
    int suspend_answer = 1;  // left in cmd_suspended on CMD_SUSPEND (0: does nothing)
    bool input = false;      // asks for points (input state 1)
    bool view = false;       // a view command (zoom window): two clicks, then done
};
// Keyed by command id. fake_cmd reads it at every event, so a test can change a command's
// behaviour while that command is running.
std::map<int, Fake> g_fake;
int g_zoom_clicks;
// Holds a meaningful value only while the zoom runs on top of a suspended command.
int g_zoom_saved_input;

// The id is a template argument because a handler is told only the event and the device context;
// each instantiation thereby knows which command it logs for.
template <int ID>
int fake_cmd(int ev, Dc*) {
    g_log.push_back({ID, ev});
    Fake& f = g_fake[ID];
    if (f.view) {
        // A view command: on top of a suspended command it keeps the
        // command's input state aside; two clicks finish it.
        if (ev == CMD_START) {
            g_zoom_clicks = 0;
            // A nonzero cmd_suspended at the start means a command waits underneath. Its input
            // state is set to 0 so that the zoom's clicks come straight here and not through the
            // point input, which is why the script expects {33501, 513} alone.
            if (cmd_suspended) {
                g_zoom_saved_input = input_state;
                input_state = 0;
            } else {
                reset_cmd_state(0);
            }
            // This one finishes inside its own start event and never waits for clicks.
            if (ID == 33502) view_command_done();
        } else if (ev == WM_LBUTTONDOWN && ++g_zoom_clicks == 2) {
            // The waiting command gets its input state back before control returns to it;
            // otherwise it would no longer be asking for points after the repaint.
            if (cmd_suspended) input_state = g_zoom_saved_input;
            view_command_done();
        } else if (ev == CMD_SUSPEND) {
            // A running view command refuses to be suspended, so a second, different view command
            // gets -1.
            cmd_suspended = -1;
        }
        return 0;
    }
    switch (ev) {
    case CMD_START:
        reset_cmd_state(1);
        // Set after the reset, so the reset cannot undo the request for points.
        if (f.input) input_state = 1;
        break;
    case CMD_SUSPEND:
        if (f.suspend_answer) cmd_suspended = f.suspend_answer;
        break;
    case CMD_CANCEL:
    case CMD_ESC:
    case CMD_ENTER:
    // The driver's right button arrives as this event while a command is running.
    case WM_MBUTTONDOWN:
        end_command_nodc();
        break;
    default:
        break;
    }
    return 0;
}

// Idle picking: clicks pick; with picks it suspends itself under a view
// command, keeping last_cmd aside until the repaint.
int g_picks;
int g_saved_last;
int fake_idle_pick(int ev, Dc*) {
    g_log.push_back({IDLE, ev});
    if (ev == WM_LBUTTONDOWN) ++g_picks;
    if (ev == CMD_CANCEL) g_picks = 0;
    // Without picks the suspend request goes unanswered and the view command simply starts from
    // idle. With picks, last_cmd is kept aside because the view command may overwrite it: 33206 is
    // saved, the zoom runs, and the repaint puts 33206 back.
    if (ev == CMD_SUSPEND && g_picks > 0) {
        g_saved_last = last_cmd;
        last_cmd = 0;
        cmd_suspended = 1;
    }
    if (ev == CMD_REPAINT && g_picks > 0) last_cmd = g_saved_last;
    return 0;
}
void fake_idle_end(Dc*) {
    g_log.push_back({IDLE_END, 0});
    g_picks = 0;
}
// Logs first and then forwards, so an event that takes this way shows as two entries, POINT_INPUT
// followed by the command or the idle picking.
int fake_input_point(int ev, Dc* dc) {
    g_log.push_back({POINT_INPUT, ev});
    return cmd_dispatch(ev, dc);
}
void fake_center_scroll(Dc*) { g_log.push_back({CENTER_SCROLL, 0}); }
void fake_invalidate() { g_log.push_back({INVALIDATE, 0}); }
int g_fill_display;
int fake_fill_display() { return g_fill_display; }
// Records which entity was redrawn, so the tests can check the redraw without looking at pixels.
int fake_draw(ENODE* e, uint32_t mode, Dc*, int) {
    g_log.push_back({DRAW, e->id});
    return 1;
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_fake.clear();
        g_picks = 0;
        g_fill_display = 0;
        CmdHooks& h = cmd_hooks();
        h.input_point = fake_input_point;
        h.idle_pick = fake_idle_pick;
        h.idle_pick_end = fake_idle_end;
        h.center_scroll = fake_center_scroll;
        h.invalidate_view = fake_invalidate;
        h.fill_display = fake_fill_display;
        idle_pick_on = 1;
        reg<33102>({1, true});  // line
        reg<33206>({});         // erase (keeps the idle picks)
        reg<33402>({});         // weld (cancels them)
        reg<33220>({});
        reg<33501>({1, false, true});  // zoom window
        reg<33502>({1, false, true});  // zoom previous
    }
    // Clears the handler of every table row, not just those from SetUp, because some tests
    // register further commands and others expect a row to have none.
    void TearDown() override {
        cmd_hooks() = CmdHooks{};
        set_entity_draw_fn(nullptr);
        for (int i = 0; i < CMD_TABLE_SIZE; ++i) register_cmd_handler(cmd_table_at(i)->id, nullptr);
    }
    template <int ID>
    void reg(Fake f) {
        // The behaviour is stored before the handler is registered, so the handler finds it from
        // its first event on.
        g_fake[ID] = f;
        ASSERT_EQ(register_cmd_handler(ID, &fake_cmd<ID>), 1);
    }
};

// One action with the complete log it must produce and the state it must leave. susp is
// cmd_suspended: 0 normally, 1 while a view command runs on top, 2 from the end of that view
// command until the repaint resumes the command below.
struct Step {
    const char* what;
    std::function<void()> act;
    Log log;
    int cur, last, susp;
};

// The log is emptied before each step but the dispatcher state carries over, so the steps depend
// on their order. A failed check does not stop the script; later failures may only follow from the
// first.
void run_script(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        g_log.clear();
        s.act();
        EXPECT_EQ(g_log, s.log) << s.what;
        EXPECT_EQ(cur_cmd, s.cur) << s.what;
        EXPECT_EQ(last_cmd, s.last) << s.what;
        EXPECT_EQ(cmd_suspended, s.susp) << s.what;
    }
}

}  // namespace

// Erase is in the keep set, so its start ends the idle picking with IDLE_END and can use the
// picks; weld is not, so the picks get CMD_CANCEL. The zoom leaves last_cmd at 33102, which is why
// the right button afterwards repeats the line.
TEST_F(Dispatch, CommandScriptWithIdlePicksZoomAndRepeat) {
    CmdDriver d;
    run_script({
        {"idle click picks", [&] { d.click_dev(10, 10); }, {{POINT_INPUT, 513}, {IDLE, 513}}, 0, 0, 0},
        {"erase starts with the idle picks", [&] { d.start(33206); }, {{IDLE_END, 0}, {33206, CMD_START}}, 33206,
         33206, 0},
        {"Enter ends erase", [&] { d.enter(); }, {{33206, CMD_ENTER}}, 0, 33206, 0},
        {"idle click picks again", [&] { d.click_dev(12, 10); }, {{POINT_INPUT, 513}, {IDLE, 513}}, 0, 33206, 0},
        {"weld cancels the idle picks", [&] { d.start(33402); }, {{IDLE, CMD_CANCEL}, {33402, CMD_START}}, 33402,
         33402, 0},
        {"line cancels weld", [&] { d.start(33102); }, {{33402, CMD_CANCEL}, {33102, CMD_START}}, 33102, 33102, 0},
        {"a move passes the point input", [&] { d.move_dev(20, 20); }, {{POINT_INPUT, CMD_MOVE}, {33102, CMD_MOVE}},
         33102, 33102, 0},
        {"zoom window suspends the line", [&] { EXPECT_EQ(d.view_command(33501), 1); },
         {{33102, CMD_SUSPEND}, {33501, CMD_START}}, 33501, 33102, 1},
        {"first corner", [&] { d.click_dev(5, 5); }, {{33501, 513}}, 33501, 33102, 1},
        {"second corner ends the zoom", [&] { d.click_dev(50, 50); }, {{33501, 513}}, 33102, 33102, 2},
        {"no move reaches the line before the repaint", [&] { d.move_dev(30, 30); }, {}, 33102, 33102, 2},
        {"the repaint resumes the line", [&] { d.repaint(); }, {{33102, CMD_REPAINT}}, 33102, 33102, 0},
        {"the line asks for points again", [&] { d.move_dev(31, 30); },
         {{POINT_INPUT, CMD_MOVE}, {33102, CMD_MOVE}}, 33102, 33102, 0},
        {"the right button finishes the line", [&] { d.right_button(); },
         {{POINT_INPUT, WM_MBUTTONDOWN}, {33102, WM_MBUTTONDOWN}}, 0, 33102, 0},
        {"the right button repeats the line, not the zoom", [&] { d.right_button(); },
         {{IDLE, CMD_CANCEL}, {33102, CMD_START}}, 33102, 33102, 0},
        {"ESC ends it", [&] { d.esc(); }, {{POINT_INPUT, CMD_ESC}, {33102, CMD_ESC}}, 0, 33102, 0},
        {"Enter while idle restarts it without touching the idle picks", [&] { d.enter(); },
         {{33102, CMD_START}}, 33102, 33102, 0},
    });
}

// The line leaves cmd_suspended untouched, so it is cancelled before the zoom starts. As it was
// asking for points, the cancel passes the point input first. Nothing is left to return to, so the
// zoom becomes last_cmd and ends to idle.
TEST_F(Dispatch, ViewCommandOverACommandThatCannotBeSuspended) {
    CmdDriver d;
    g_fake[33102].suspend_answer = 0;
    d.start(33102);
    run_script({
        {"the line is cancelled through its input state", [&] { EXPECT_EQ(d.view_command(33501), 2); },
         {{33102, CMD_SUSPEND}, {POINT_INPUT, CMD_CANCEL}, {33102, CMD_CANCEL}, {33501, CMD_START}}, 33501, 33501,
         0},
        {"the zoom ends to idle", [&] {
             d.click_dev(1, 1);
             d.click_dev(9, 9);
         },
         {{33501, 513}, {33501, 513}}, 0, 33501, 0},
    });
    // Zoom previous over a cancelled command leaves last_cmd alone.
    d.start(33102);
    g_log.clear();
    EXPECT_EQ(d.view_command(33502), 2);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(last_cmd, 33102);
}

TEST_F(Dispatch, RefusedAndRepeatedViewCommands) {
    CmdDriver d;
    g_fake[33102].suspend_answer = -1;
    d.start(33102);
    g_log.clear();
    EXPECT_EQ(d.view_command(33501), -1);
    // The refusing command sees the request and nothing else: no cancel, and no start for the
    // zoom.
    EXPECT_EQ(g_log, (Log{{33102, CMD_SUSPEND}}));
    EXPECT_EQ(cur_cmd, 33102);
    EXPECT_EQ(last_cmd, 33102);

    // The same view command again while it runs does nothing.
    g_fake[33102].suspend_answer = 1;
    d.view_command(33501);
    g_log.clear();
    EXPECT_EQ(d.view_command(33501), 0);
    EXPECT_TRUE(g_log.empty());
    // A view command over a view command is refused by the running one.
    EXPECT_EQ(d.view_command(33502), -1);
    EXPECT_EQ(cur_cmd, 33501);
}

TEST_F(Dispatch, ViewCommandsWhileIdle) {
    CmdDriver d;
    // Set directly to an id that none of these view commands has, so an unwanted overwrite shows.
    last_cmd = 33206;
    // Nothing picked: zoom previous keeps last_cmd, zoom window becomes it.
    d.view_command(33502);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(last_cmd, 33206);
    d.view_command(33501);
    EXPECT_EQ(last_cmd, 33501);
    d.click_dev(0, 0);
    d.click_dev(5, 5);
    EXPECT_EQ(cur_cmd, 0);

    // With a preselection the idle picking suspends itself; last_cmd
    // survives both view commands and the picks stay.
    last_cmd = 33206;
    d.click_dev(3, 3);
    // 33502 is done within its start, while 33501 needs two clicks. Those clicks go to the zoom
    // and not to the idle picking, so g_picks stays at 1.
    for (int id : {33502, 33501}) {
        EXPECT_EQ(d.view_command(id), 1) << id;
        if (id == 33501) {
            d.click_dev(0, 0);
            d.click_dev(5, 5);
        }
        EXPECT_EQ(cur_cmd, 0) << id;
        EXPECT_EQ(cmd_suspended, 2) << id;
        d.repaint();
        EXPECT_EQ(last_cmd, 33206) << id;
        EXPECT_EQ(g_picks, 1) << id;
    }
}

// With last_cmd at 0 there is nothing to repeat, and the idle picking is not even cancelled.
TEST_F(Dispatch, RepeatNeedsALastCommand) {
    CmdDriver d;
    d.right_button();
    d.enter();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(cur_cmd, 0);
}

TEST_F(Dispatch, TableAndKeepSet) {
    // The expected keep set is written out here independently of the table's own keep flags.
    std::set<int> keep;
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i) keep.insert(i);
    };
    range(33001, 33013);
    range(33201, 33203);
    range(33205, 33209);
    range(33211, 33219);
    range(33301, 33310);
    range(33312, 33316);
    range(33401, 33401);
    range(33403, 33406);
    range(33510, 33510);
    range(34002, 34009);
    // The cutting commands that select shapes take the idle selection too.
    range(34501, 34506);
    int prev = 0;
    int kept = 0;
    for (int i = 0; i < CMD_TABLE_SIZE; ++i) {
        const CmdInfo* c = cmd_table_at(i);
        ASSERT_NE(c, nullptr);
        // Ids must be positive and strictly ascending, which also rules out duplicates.
        EXPECT_GT(c->id, prev);
        prev = c->id;
        EXPECT_EQ(cmd_in_keep_set(c->id), keep.count(c->id) ? 1 : 0) << c->id;
        kept += c->keep;
        EXPECT_EQ(cmd_info(c->id), c);
    }
    // The loop only visits ids that are in the table. Comparing the totals also catches an id
    // listed above that has no row.
    EXPECT_EQ(kept, static_cast<int>(keep.size()));
    EXPECT_EQ(cmd_table_at(CMD_TABLE_SIZE), nullptr);
    EXPECT_EQ(cmd_in_keep_set(33311), 0);
    EXPECT_EQ(cmd_in_keep_set(33310), 1);
    EXPECT_EQ(cmd_in_keep_set(33312), 1);
    EXPECT_EQ(cmd_info(33204), nullptr);
    EXPECT_STREQ(cmd_info(33503)->ident, "ID_DISPLAY_ZOOMALL");
    EXPECT_EQ(cmd_info(33108)->ident, nullptr);
    EXPECT_STREQ(cmd_info(34511)->handler_name, "RunOutput");
    EXPECT_EQ(register_cmd_handler(12345, &fake_cmd<1>), 0);
}

TEST_F(Dispatch, CommandsWithoutHandlerDoNotStart) {
    CmdDriver d;
    EXPECT_EQ(cmd_available(33101), 0);
    EXPECT_EQ(d.start(33101), -1);
    EXPECT_EQ(d.start(12345), -1);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(last_cmd, 0);
    EXPECT_TRUE(g_log.empty());

    // Events for an id outside the table, or for idle without idle picking,
    // are dropped.
    cur_cmd = 33705;
    EXPECT_EQ(d.send(CMD_START), 0);
    cur_cmd = 0;
    idle_pick_on = 0;
    d.send(CMD_MOVE);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(Dispatch, RowsWithWorkOfTheDispatcher) {
    CmdDriver d;
    reg<33503>({});
    reg<34511>({});
    reg<34521>({});
    reg<34522>({});
    d.start(33503);
    EXPECT_EQ(g_log, (Log{{IDLE, CMD_CANCEL}, {CENTER_SCROLL, 0}, {33503, CMD_START}}));

    // Cleared by hand so that the next start finds no running command to cancel.
    cur_cmd = 0;
    d.start(34511);
    EXPECT_EQ(cur_cmd, 0);  // the output command ends after one event
    EXPECT_EQ(last_cmd, 34511);

    d.start(34521);
    EXPECT_EQ(cur_cmd, 0);
    // This row also clears last_cmd, so the right button cannot repeat it.
    EXPECT_EQ(last_cmd, 0);

    g_log.clear();
    d.start(34522);
    EXPECT_EQ(g_log, (Log{{IDLE, CMD_CANCEL}, {34522, 1}}));  // the confirmation flag in place of the event
}

TEST_F(Dispatch, SimulationWithToolWidthSwitch) {
    QTemporaryDir dir;
    // Sends user settings in INI format to a temporary directory, so the switch written below
    // stays out of the real ones.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    CmdDriver d;
    EXPECT_EQ(cmd_available(34523), 0);
    reg<34523>({});
    d.start(34523);
    EXPECT_EQ(g_log.back(), std::make_pair(34523, static_cast<int>(CMD_START)));

    ASSERT_TRUE(profile_write_int("Settings", "SimulateToolWidth", 1));
    register_cmd_handler(34523, nullptr);
    // With the switch on, the command is available even without a handler: the dispatcher flips
    // tool_width_sim itself and stays idle.
    EXPECT_EQ(cmd_available(34523), 1);
    cur_cmd = 0;
    tool_width_sim = 0;
    g_log.clear();
    d.start(34523);
    EXPECT_EQ(tool_width_sim, 1);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(g_log, (Log{{IDLE, CMD_CANCEL}}));  // no repaint with an empty cut list

    add_modal_real(CT_FEED, 10);
    CUTNODE* n = new_cut_node(CT_LINE);
    cut_append(&cut_list, n);
    g_log.clear();
    // Repeats 34523, which flips the switch back from 1 to 0. The cut list now has a node, so the
    // view is invalidated this time.
    d.right_button();
    EXPECT_EQ(tool_width_sim, 0);
    EXPECT_EQ(g_log, (Log{{IDLE, CMD_CANCEL}, {INVALIDATE, 0}}));
}

// popup_mode_choice returns 0 for the mode already in use, 1 when the running parent was told of
// the choice, and 2 when the mode was stored. In case 1 the parent receives its own id as the
// event, last_cmd becomes the mode, and scale_mode stays unchanged.
TEST_F(Dispatch, PopupModeProtocol) {
    CmdDriver d;
    reg<33214>({});
    int scale_mode = 33261;
    d.start(33214);
    g_log.clear();

    popup_chosen = 1;
    EXPECT_EQ(popup_mode_choice(33214, 33261, &scale_mode, d.dc()), 0);  // the mode in use
    EXPECT_EQ(popup_chosen, 0);
    EXPECT_TRUE(g_log.empty());

    popup_chosen = 1;
    EXPECT_EQ(popup_mode_choice(33214, 33263, &scale_mode, d.dc()), 1);
    EXPECT_EQ(g_log, (Log{{33214, 33214}}));
    EXPECT_EQ(last_cmd, 33263);
    EXPECT_EQ(scale_mode, 33261);
    EXPECT_EQ(popup_chosen, 0);

    // From the main menu: stored, and the caller starts the parent afresh.
    EXPECT_EQ(popup_mode_choice(33214, 33264, &scale_mode, d.dc()), 2);
    EXPECT_EQ(scale_mode, 33264);
    end_command_nodc();
    // The parent has ended, so even a choice flagged as coming from the popup is stored and
    // answered with 2.
    popup_chosen = 1;
    EXPECT_EQ(popup_mode_choice(33214, 33265, &scale_mode, d.dc()), 2);
    EXPECT_EQ(scale_mode, 33265);
}

TEST_F(Dispatch, ResetAndEndRoutines) {
    // Static so that the lambda can use them without a capture.
    static int rest_calls, rest_w;
    rest_calls = 0;
    register_rest_state([](int w) {
        ++rest_calls;
        rest_w = w;
    });
    // Each variable starts from a value the reset must change, so one that the reset skips shows
    // up.
    cmd_step = 4;
    input_state = 6;
    cmd_suspended = 2;
    pick_add = 0;
    pick_type_mask = 1;
    rb_drawn = 1;
    popup_chosen = 1;
    cmd_blip = 0;
    cur_value_kind = 3;
    reset_cmd_state1();
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(input_state, 0);
    EXPECT_EQ(cmd_suspended, 0);
    EXPECT_EQ(pick_add, 1);
    EXPECT_EQ(pick_type_mask, 895);
    EXPECT_EQ(rb_drawn, 0);
    EXPECT_EQ(popup_chosen, 0);
    EXPECT_EQ(cmd_blip, 1);
    EXPECT_EQ(cur_value_kind, -1);
    EXPECT_EQ(sel_window_ok, 1);
    EXPECT_EQ(rest_calls, 1);
    EXPECT_EQ(rest_w, 1);

    // Ending unselects the selected entities and draws them normally.
    CmdDriver d;
    layer_table.Add("0", LAYER_ON, 7, 0);
    set_entity_draw_fn(fake_draw);
    SNODE* a = new_line_xy(&draw_list, 0, 0, 1, 1);
    CNODE* c = new_circle_xy(&draw_list, 0, 0, 5);
    // Left unselected, so it must not appear among the redrawn entities.
    SNODE* b = new_line_xy(&draw_list, 2, 2, 3, 3);
    a->id = 10;
    c->id = 20;
    b->id = 30;
    a->flags |= EF_SELECTED;
    c->flags |= EF_SELECTED;
    cur_cmd = 33206;
    last_cmd = 33206;
    end_command(d.dc());
    EXPECT_EQ(g_log, (Log{{DRAW, 10}, {DRAW, 20}}));
    EXPECT_EQ(a->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(c->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(last_cmd, 33206);
    EXPECT_EQ(sel_window_ok, 0);
    EXPECT_EQ(d.prompt(), "");

    // With fills shown a selected filled entity repaints the whole view.
    g_fill_display = 1;
    set_fill_index(c, 1);
    c->flags |= EF_SELECTED;
    a->flags |= EF_SELECTED;
    g_log.clear();
    end_command(d.dc());
    // One invalidation replaces the single redraws, for the unfilled line too.
    EXPECT_EQ(g_log, (Log{{INVALIDATE, 0}}));
    EXPECT_EQ(c->flags & EF_SEL_MASK, 0u);

    // Without a device context nothing is unselected.
    a->flags |= EF_SELECTED;
    end_command_nodc();
    EXPECT_EQ(a->flags & EF_SEL_MASK, 1u);
    // Deselected by hand so that only the picked line is drawn in the next part.
    a->flags &= ~EF_SEL_MASK;

    // The picks: unselected, drawn, and pick_list emptied.
    g_fill_display = 0;
    sel_add(&pick_list, b);
    b->flags |= EF_SELECTED;
    set_prompt("keep me");
    g_log.clear();
    cur_cmd = 33206;
    end_command_sel_ex(0, d.dc());
    EXPECT_EQ(g_log, (Log{{DRAW, 30}}));
    EXPECT_EQ(b->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(sel_count(&pick_list), 0);
    EXPECT_EQ(d.prompt(), "keep me");
    EXPECT_EQ(cur_cmd, 0);
}

TEST_F(Dispatch, DialogEventsBypassThePointInput) {
    CmdDriver d;
    d.start(33102);
    g_log.clear();
    EXPECT_EQ(on_view_cmd_event(1554, d.dc()), 0);
    EXPECT_EQ(g_log, (Log{{33102, 1554}}));
    d.send(1554);
    EXPECT_EQ(g_log.back(), std::make_pair(33102, 1554));
    // Entry 0 came from the direct call above; entries 1 and 2 are the same event sent through the
    // driver, point input first.
    EXPECT_EQ(g_log[1], std::make_pair(static_cast<int>(POINT_INPUT), 1554));
}

TEST_F(Dispatch, DriverClicksAtWorldPointsThroughTheMapping) {
    CmdDriver d(400, 300);
    // The device rectangle reaches one unit beyond the 400 x 300 area on each side, giving 402
    // units for 40 world units. One unit is about 0.1, so the tolerance of 0.2 below allows for
    // rounding to whole device units.
    dev_org_x = -1;
    dev_top_y = -1;
    dev_right_x = 401;
    dev_org_y = 301;
    view_dev_w = 402;
    view_dev_h = 302;
    set_view_window(0, 0, 40, 30);
    d.start(33102);
    d.click(10, 10);
    EXPECT_EQ(cursor_dev_x, world_to_dev_x(10));
    EXPECT_EQ(cursor_dev_y, world_to_dev_y(10));
    EXPECT_NEAR(dev_to_world_x(cursor_dev_x), 10, 0.2);
    EXPECT_NEAR(dev_to_world_y(cursor_dev_y), 10, 0.2);

    // Typed text with Backspace, then Enter hands it over; the prompt line
    // takes typing only once the command shows a prompt.
    static std::string seen;
    seen.clear();
    register_cmd_handler(33102, [](int ev, Dc*) {
        if (ev == CMD_ENTER) seen = typed_text;
        return 0;
    });
    d.type("9");
    EXPECT_EQ(d.typed(), "");
    set_prompt("P:");
    // The x is accepted and then removed by the Backspace, leaving "12," before the 5 is added.
    d.type("12,x\b5");
    EXPECT_EQ(d.prompt(), "P:12,5");
    EXPECT_EQ(d.typed(), "12,5");
    d.enter();
    EXPECT_EQ(seen, "12,5");
    EXPECT_EQ(d.typed(), "");
}
