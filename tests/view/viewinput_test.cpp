// The view's behaviour without its widget: the prompt line and typed input,
// the keys and mouse buttons that become events, zoom extents, the wheel,
// the cursor readout and the printing mapping.
#include "view/keys.h"
#include "view/promptline.h"
#include "view/viewdraw.h"
#include "view/viewhost.h"
#include "view/viewinput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/view_hist.h"
#include "view/workarea.h"

namespace {

// A copy of the input state taken while the event is handled. The live text is gone once Enter
// returns, so it has to be saved here to be compared later.
struct Ev {
    int event;
    std::string typed;
    int ch;
};
std::vector<Ev> g_events;
int g_prompt_at_start = 1;

// A command that records every event it gets.
int recorder(int event, Dc*) {
    g_events.push_back(Ev{event, typed_text, typed_char});
    if (event == CMD_START && g_prompt_at_start) set_prompt("P:");
    // Only these two events end the command. After any other event, such as CMD_BREAK, it stays
    // current and the test has to cancel it.
    if (event == CMD_CANCEL || event == CMD_ESC) end_command_nodc();
    return 0;
}

// Takes the place of the widget. It keeps the last text shown and records command ids without
// running them, with posted and sent ids in separate lists so that a test can tell which way a
// command was issued.
struct FakeHost : ViewHost {
    std::string prompt;
    std::string coords;
    std::vector<int> posted;
    std::vector<int> sent;
    int invalidated = 0;
    std::vector<std::pair<int, int>> scrolls;
    void show_prompt(const char* t) override { prompt = t; }
    void show_coords(const char* t) override { coords = t; }
    void post_command(int id) override { posted.push_back(id); }
    void send_command(int id) override { sent.push_back(id); }
    void invalidate() override { ++invalidated; }
    bool scroll_by(int dx, int dy) override {
        scrolls.emplace_back(dx, dy);
        return true;
    }
    int client_width() const override { return 800; }
    int client_height() const override { return 600; }
};

// The tests move this clock by hand, so limits such as 499 against 500 ms are exact and need no
// waiting.
int64_t g_ms;
int64_t fake_ms() { return g_ms; }

constexpr int kLine = 33102;   // a plain drawing command
constexpr int kPline = 33108;  // the polyline command
constexpr int kFontMaker = 33801;

class ViewLogicTest : public ::testing::Test {
protected:
    // Each test starts idle at 10000 ms on an 800 x 600 device, with the window taken from entry 0
    // of the freshly reset history. Three command ids are routed to the recorder in place of real
    // commands.
    void SetUp() override {
        g_events.clear();
        g_prompt_at_start = 1;
        set_view_host(&host_);
        install_view_logic();
        for (int id : {kLine, kPline, kFontMaker}) register_cmd_handler(id, &recorder);
        set_view_ms_clock(&fake_ms);
        g_ms = 10000;
        reset_layers();
        set_device_rect(800, 600);
        reset_view_hist();
        set_view_window(view_hist.left[0], view_hist.bottom[0], view_hist.right[0], view_hist.top[0]);
    }
    // The view state is global and outlives the fixture. The host pointer has to be cleared
    // because host_ is destroyed with the test, and the drawing is emptied so that its entities do
    // not show up in the next one.
    void TearDown() override {
        for (int id : {kLine, kPline, kFontMaker}) register_cmd_handler(id, nullptr);
        set_view_ms_clock(nullptr);
        set_view_host(nullptr);
        set_prompt_sink(nullptr);
        ehead_free(&draw_list);
    }
    void type(const std::string& bytes) {
        // Where char is signed, a Big5 byte above 127 would arrive as a negative number without
        // this cast.
        for (char c : bytes) view_on_char(static_cast<unsigned char>(c), nullptr);
    }
    std::vector<int> events() const {
        std::vector<int> v;
        for (const Ev& e : g_events) v.push_back(e.event);
        return v;
    }
    FakeHost host_;
};

TEST_F(ViewLogicTest, TypedTextAndEnterReachTheCommand) {
    start_command(kLine, nullptr);
    type("12,5");
    EXPECT_EQ(host_.prompt, "P:12,5");
    view_on_char(13, nullptr);
    // One start event, four characters and Enter make six.
    ASSERT_EQ(g_events.size(), 6u);
    EXPECT_EQ(g_events[1].event, WM_CHAR);
    EXPECT_EQ(g_events[1].ch, '1');
    EXPECT_EQ(g_events.back().event, CMD_ENTER);
    EXPECT_EQ(g_events.back().typed, "12,5");
    EXPECT_EQ(line_len, 0);
    EXPECT_EQ(typed_len, 0);
}

// Prompt and typed text share the 159 bytes, so a prompt of 2 leaves room for 157. The byte after
// that must beep and change neither length.
TEST_F(ViewLogicTest, PromptLineHoldsAtMost159Bytes) {
    struct Case {
        int prompt_bytes;
        int accepted;
    } cases[] = {{0, 159}, {2, 157}, {158, 1}, {159, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt_bytes);
        msg_capture().clear();
        set_prompt_ex(std::string(static_cast<size_t>(c.prompt_bytes), 'p').c_str(), 1);
        for (int i = 0; i < c.accepted; ++i) view_on_char('x', nullptr);
        EXPECT_TRUE(msg_capture().beeps.empty());
        EXPECT_EQ(line_len, 159);
        view_on_char('y', nullptr);  // one byte too many
        ASSERT_EQ(msg_capture().beeps.size(), 1u);
        EXPECT_EQ(msg_capture().beeps[0].hz, 440);
        EXPECT_EQ(line_len, 159);
        EXPECT_EQ(typed_len, c.accepted);
    }
}

TEST_F(ViewLogicTest, BackspaceRemovesWholeCharactersOfTheTypedPartOnly) {
    set_prompt_ex("AB", 1);
    const std::string big5 = utf8_to_big5("點");
    ASSERT_EQ(big5.size(), 2u);
    type("a" + big5);
    // Two bytes of prompt, one for the letter and two for the Big5 character. The first backspace
    // has to take both of those last bytes, since removing one would leave half a character.
    EXPECT_EQ(line_len, 5);
    view_on_char(8, nullptr);
    EXPECT_EQ(std::string(prompt_line), "ABa");
    view_on_char(8, nullptr);
    view_on_char(8, nullptr);  // nothing typed any more: the prompt stays
    EXPECT_EQ(std::string(prompt_line), "AB");
    EXPECT_EQ(typed_len, 0);
    // A prompt that takes no input ignores characters.
    set_prompt_ex("no input", 0);
    type("123");
    EXPECT_EQ(std::string(prompt_line), "no input");
}

// Appending a note sets typed_len to 0, which turns the 12 typed before it into part of the
// prompt. The next character replaces the note, and backspace can then remove only that character.
TEST_F(ViewLogicTest, AppendedNoteIsOverwrittenByTheNextCharacter) {
    set_prompt_ex("P:", 1);
    type("12");
    append_prompt("note");
    EXPECT_EQ(host_.prompt, "P:12 note");
    EXPECT_EQ(typed_len, 0);
    view_on_char('3', nullptr);
    EXPECT_EQ(host_.prompt, "P:123");
    view_on_char(8, nullptr);  // only the new character is typed text
    view_on_char(8, nullptr);
    EXPECT_EQ(host_.prompt, "P:12");
}

TEST_F(ViewLogicTest, EnterWhileIdleRepeatsTheLastCommand) {
    view_on_char(13, nullptr);
    EXPECT_TRUE(g_events.empty());
    // Setting last_cmd is enough for Enter to start the command, and the recorder sees nothing but
    // CMD_START.
    last_cmd = kLine;
    view_on_char(13, nullptr);
    EXPECT_EQ(cur_cmd, kLine);
    EXPECT_EQ(events(), std::vector<int>{CMD_START});
}

// Escape breaks off a polyline but sends CMD_ESC to a plain command. In text entry it is passed on
// as character 27, except to kFontMaker, which still gets CMD_ESC.
TEST_F(ViewLogicTest, EscapeByCommandAndTextEntry) {
    struct Case {
        int cmd;
        int text_entry;
        int event;
        int ch;
    } cases[] = {
        {kPline, 0, CMD_BREAK, 0},
        {kLine, 0, CMD_ESC, 0},
        {kLine, 1, WM_CHAR, 27},
        {kFontMaker, 1, CMD_ESC, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        start_command(c.cmd, nullptr);
        // Drops the CMD_START event, so that index 0 is what Escape produced.
        g_events.clear();
        text_entry_mode = c.text_entry;
        view_on_char(27, nullptr);
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(g_events[0].event, c.event);
        if (c.ch) {
            EXPECT_EQ(g_events[0].ch, c.ch);
        }
        text_entry_mode = 0;
        // The rows that yield CMD_BREAK or WM_CHAR leave the recorder running, so it is cancelled
        // before the next row starts a command.
        send_event(CMD_CANCEL, nullptr);
        cur_cmd = 0;
    }
}

TEST_F(ViewLogicTest, TextEntryJoinsTheTwoBytesOfACharacter) {
    start_command(kLine, nullptr);
    g_events.clear();
    text_entry_mode = 1;
    const std::string big5 = utf8_to_big5("字");
    type("A" + big5);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].ch, 'A');
    // The first byte is the high one: first * 256 + second, delivered as a single event.
    EXPECT_EQ(g_events[1].ch, static_cast<unsigned char>(big5[0]) * 256 + static_cast<unsigned char>(big5[1]));
    // The 2 bytes are the "P:" that the recorder set at the start.
    EXPECT_EQ(line_len, 2) << "the prompt line is not touched in text entry";
}

TEST_F(ViewLogicTest, MiddleButtonPansAndDoublePressZoomsToExtents) {
    view_on_mbutton_down(100, 100, MK_MBUTTON, nullptr);
    EXPECT_EQ(panning, 1);
    view_on_mouse_move(103, 102, MK_MBUTTON, nullptr);  // within 5 units: nothing
    EXPECT_TRUE(host_.scrolls.empty());
    view_on_mouse_move(120, 90, MK_MBUTTON, nullptr);
    ASSERT_EQ(host_.scrolls.size(), 1u);
    // Measured from the press at (100, 100): 100 - 120 = -20 and 100 - 90 = 10. The small move
    // before it was ignored and did not shift the starting point.
    EXPECT_EQ(host_.scrolls[0], std::make_pair(-20, 10));
    view_on_mbutton_up(120, 90, nullptr);
    EXPECT_EQ(view_hist.count, 1) << "a pan of more than 2 units is one history entry";
    EXPECT_EQ(panning, 0);

    // The clock has stood still since the first press, so the second comes 499 ms after it and
    // counts as a double press. It posts the zoom and starts no pan.
    g_ms += 499;
    view_on_mbutton_down(120, 90, MK_MBUTTON, nullptr);
    EXPECT_EQ(panning, 0);
    EXPECT_EQ(host_.posted, std::vector<int>{ID_DISPLAY_ZOOMEXTENT});

    // 500 ms or more apart: a new pan.
    host_.posted.clear();
    view_on_mbutton_up(120, 90, nullptr);
    g_ms += 500;
    view_on_mbutton_down(120, 90, MK_MBUTTON, nullptr);
    EXPECT_EQ(panning, 1);
    EXPECT_TRUE(host_.posted.empty());
    view_on_mbutton_up(121, 91, nullptr);
    EXPECT_EQ(view_hist.count, 1) << "a press and release within 2 units adds no history entry";
}

// The line is 200 wide and 100 high, so the margins are 20 and 10. The grown box is flatter than
// the device and gets spare height, which is why most edges are checked as bounds. A width under
// 300 also shows that the 2400 wide frame was left out.
TEST_F(ViewLogicTest, ZoomExtentsShowsTheDrawingWithAMargin) {
    add_bound_pline(0, 0, 2400, 1200);  // the frame on "*SYS" does not count
    new_line_xy(&draw_list, 100, 200, 300, 300);
    run_view_command(ID_DISPLAY_ZOOMEXTENT, nullptr);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(view_hist.count, 1);
    // The box grows by 10 % on each side: x 80..320, y 190..310, fitted.
    EXPECT_NEAR(view_left, 80.0, 1e-6);
    EXPECT_LE(view_bottom, 190.0 + 1e-6);
    EXPECT_GE(view_right, 320.0 - 1e-6);
    EXPECT_GE(view_top, 310.0 - 1e-6);
    EXPECT_LT(view_right - view_left, 300.0);
    EXPECT_GT(host_.invalidated, 0);
}

// A layer switched off after a block was placed: zoom to extents frames
// what is shown, not the block's stored box, which holds its members on
// every layer (a circle 400 away on the hidden layer widened the view to it).
TEST_F(ViewLogicTest, ZoomExtentsLeavesOutBlockMembersOnALayerSwitchedOff) {
    add_bound_pline(0, 0, 2400, 1200);
    const int far = layer_table.Add("FAR", LAYER_ON, 1, 0);
    BLOCK* b = new_block(&block_list);
    new_line_xy(&b->members, 0, 0, 200, 100);
    const int was = cur_layer;
    // New entities go on the current layer, so it is switched just for the circle and then put
    // back. With the insert at (100, 200) the circle is centred on (700, 700).
    cur_layer = far;
    new_circle(&b->members, DPT{600, 500}, 10);
    cur_layer = was;
    INSERT* i = new_insert(&draw_list, 100, 200, 1, 1, 0, 0);
    i->block = b;
    // Measured while the layer is still on, so the stored box includes the circle. Switching the
    // layer off first could hide the case being tested.
    measure_ehead(&draw_list);
    layer_table.SetState(far, LAYER_OFF);
    run_view_command(ID_DISPLAY_ZOOMEXTENT, nullptr);
    // The line from (100, 200) to (300, 300), grown by 10 % on each side.
    EXPECT_NEAR(view_left, 80.0, 1e-6);
    EXPECT_LE(view_bottom, 190.0 + 1e-6);
    EXPECT_LT(view_right - view_left, 300.0) << "the hidden circle is framed";
    EXPECT_LT(view_top, 400.0) << "the hidden circle is framed";
    // The insert points to its block, so the drawing is freed before the blocks. TearDown does not
    // free block_list, so it has to be done here.
    ehead_free(&draw_list);
    ehead_free(&block_list);
}

TEST_F(ViewLogicTest, ZoomExtentsOfNothingHandsControlBack) {
    add_bound_pline(0, 0, 2400, 1200);
    const double l = view_left, r = view_right;
    start_command(kLine, nullptr);
    // Sets up by hand the state of a zoom called in the middle of a line command. With only the
    // "*SYS" frame in the drawing the view must not move, yet the zoom still has to mark its end
    // and make the line current again.
    cmd_suspended = SUSPEND_DONE;  // the line command suspended itself
    cur_cmd = ID_DISPLAY_ZOOMEXTENT;
    zoom_extents(CMD_START, nullptr);
    EXPECT_EQ(view_left, l);
    EXPECT_EQ(view_right, r);
    EXPECT_EQ(cmd_suspended, SUSPEND_ENDED);
    EXPECT_EQ(cur_cmd, kLine);
}

TEST_F(ViewLogicTest, WheelZoomsAboutTheCursorAndABurstIsOneHistoryEntry) {
    const double w0 = view_right - view_left;
    const int cx = 400, cy = 300;
    // World x under the cursor: the left edge plus the pixel distance from the device origin times
    // the scale. The same sum after the zoom, with the new edge and scale, must give the same
    // value.
    const double px = view_left + (cx - dev_org_x) * mm_per_px_x;
    view_on_wheel(cx, cy, 120, nullptr);  // away from the user: zoom in
    EXPECT_NEAR(view_right - view_left, w0 / 2, w0 * 1e-9);
    EXPECT_NEAR(view_left + (cx - dev_org_x) * mm_per_px_x, px, 1e-6) << "the point under the cursor stays";
    g_ms += 300;
    view_on_wheel(cx, cy, -120, nullptr);
    EXPECT_NEAR(view_right - view_left, w0, w0 * 1e-9);
    // The second step came 300 ms after the first and shares its entry. The third comes 1001 ms
    // after the second and opens a new one.
    EXPECT_EQ(view_hist.count, 1);
    g_ms += 1001;
    view_on_wheel(cx, cy, -120, nullptr);
    EXPECT_EQ(view_hist.count, 2);
    EXPECT_EQ(wheel_zoom(5000, 5000, 2.0, nullptr), -1) << "outside the view";
}

TEST_F(ViewLogicTest, KeysPostTheirCommands) {
    // The arrows are handled only when the second argument is true. Otherwise the key is reported
    // as not used and nothing is posted.
    EXPECT_FALSE(view_on_key_down(VK_LEFT, false, nullptr));
    EXPECT_TRUE(view_on_key_down(VK_LEFT, true, nullptr));
    EXPECT_TRUE(view_on_key_down(VK_DOWN, true, nullptr));
    EXPECT_EQ(host_.posted, (std::vector<int>{33561, 33564}));

    // Delete erases the idle picks, but not while something is typed.
    idle_pick_on = 1;
    ENODE* e = new_line_xy(&draw_list, 0, 0, 1, 1);
    sel_add(&pick_list, e);
    prompt_kind = 1;
    view_on_key_down(VK_DELETE, false, nullptr);
    EXPECT_TRUE(host_.sent.empty());
    prompt_kind = 0;
    view_on_key_down(VK_DELETE, false, nullptr);
    EXPECT_EQ(host_.sent, std::vector<int>{ID_EDIT_ERASE});
    // The pick list still refers to the line, which TearDown frees with the drawing, so it is
    // emptied first.
    sel_clear(&pick_list);

    // F8 and F9 switch ortho and grid snap; F7 without a grid is refused.
    view_on_key_down(VK_F8, false, nullptr);
    view_on_key_down(VK_F9, false, nullptr);
    EXPECT_EQ(ortho_on, 1);
    EXPECT_EQ(grid_snap_on, 1);
    view_on_key_down(VK_F7, false, nullptr);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, utf8_to_big5("格點太密,無法顯示"));
}

TEST_F(ViewLogicTest, RightButtonFinishesOrRepeats) {
    start_command(kLine, nullptr);
    g_events.clear();
    view_on_rbutton_down(0, 0, MK_RBUTTON, nullptr);
    // While a command runs, the right button reaches it as WM_MBUTTONDOWN.
    EXPECT_EQ(events(), std::vector<int>{WM_MBUTTONDOWN});
    send_event(CMD_CANCEL, nullptr);
    g_events.clear();
    view_on_rbutton_down(0, 0, MK_RBUTTON, nullptr);  // idle: the last command again
    EXPECT_EQ(cur_cmd, kLine);
    EXPECT_EQ(events().back(), CMD_START);
}

// With a base point set, the text adds either the offsets or distance and angle. From (10, 10) to
// (10, 5) is 5 units straight down, so the angle reads 270.
TEST_F(ViewLogicTest, CoordinateTextWithOffsetsFromTheBasePoint) {
    EXPECT_EQ(status_coord_text(DPT{12.5, -3}), " X=12.5  Y=-3.0");
    base_pt = DPT{10, 10};
    base_pt_set = 1;
    EXPECT_EQ(status_coord_text(DPT{13, 14}), " X=13.0  Y=14.0 DX=3.0 DY=4.0");
    polar_readout = 1;
    EXPECT_EQ(status_coord_text(DPT{10, 5}), " X=10.0  Y=5.0 D=5.0 A=270.0");
    // A material base of 1e300 (from the environment file) shows in
    // exponent form on the first mouse move.
    base_pt = DPT{1e300, 0};
    polar_readout = 0;
    EXPECT_EQ(status_coord_text(DPT{-1e300, 1e300}), " X=-1e+300  Y=1e+300 DX=-2e+300 DY=1e+300");
    polar_readout = 1;
    // The distance is 2e300, whose square does not fit a double. Taking the root of summed squares
    // directly would give infinity here.
    EXPECT_EQ(status_coord_text(DPT{-1e300, 0}), " X=-1e+300  Y=0.0 D=2e+300 A=180.0");
    // SetUp and TearDown do not reset these two, so they are cleared for the tests that follow.
    base_pt_set = 0;
    polar_readout = 0;
}

TEST_F(ViewLogicTest, PrintingAtScaleOneMapsDotsToMillimetres) {
    print_fit = 0;
    print_scale = 1.0;
    const double l = view_left;
    view_begin_printing(4800, 6600, 600, 600);
    EXPECT_EQ(printing, 1);
    // At 600 dots per inch and scale 1, one dot is 25.4 / 600 mm, about 0.0423.
    EXPECT_NEAR(mm_per_px_x, 25.4 / 600, 1e-12);
    EXPECT_EQ(view_left, 0.0);
    EXPECT_EQ(dev_org_x, 3);
    view_end_printing();
    EXPECT_EQ(printing, 0);
    // Printing borrows the same global mapping as the screen, so the window edge and the device
    // origin have to return to their earlier values.
    EXPECT_EQ(view_left, l);
    EXPECT_EQ(dev_org_x, -1);
}

}  // namespace
