// Numbers typed at the prompts that take a distance, a radius, an angle, a
// factor or a count, in every command the program installs, driven through
// the real event road: "0/0" (no number), "5/0" (infinite) and "1e400"
// (past any double) are each refused with the beep and the same prompt is
// asked again, the drawing unchanged; the good value typed next is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/compose.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/msgbox.h"
#include "tests/support/cmd_driver.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/mapping.h"

namespace {

// A line of input: typed and entered to reach the next prompt, or a prompt
// to probe (the bad numbers, then this text as the good one).
struct Step {
    const char* text;
    bool probe = false;
};
// These two helpers keep the case table readable. The steps of a case run from left to right, and
// only those made with probe get the bad numbers first.
Step to(const char* t) { return Step{t, false}; }
Step probe(const char* good) { return Step{good, true}; }

// The drawing's shapes by type, in list order, and the box of them all.
std::vector<double> drawing_numbers() {
    // Types and box go into one vector of doubles, so a single comparison tells whether a shape
    // was added, removed or changed in type, or the overall extent moved.
    std::vector<double> v;
    for (ENODE* e = draw_list.first; e; e = e->next) v.push_back(e->type);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ext_of_ehead(&draw_list, &x0, &y0, &x1, &y1, 1);
    v.insert(v.end(), {x0, y0, x1, y1});
    return v;
}

// Stands in for the Ctrl key as long as the object lives. The flag is static because the lambda
// captures nothing, so only one of these may be alive at a time: a second would overwrite the
// flag, and the first one destroyed would take the function away from both.
struct KeyState {
    explicit KeyState(bool ctrl) {
        held = ctrl;
        set_ctrl_state_fn([] { return held ? 1 : 0; });
    }
    ~KeyState() { set_ctrl_state_fn(nullptr); }
    static inline bool held = false;
};

class TypedValues : public ::testing::Test {
protected:
    void SetUp() override {
        install_program();
        set_test_view(-20, -20, 60, 40);
    }
    void TearDown() override {
        // The undo records go while the program is still installed.
        undo_clear();
        uninstall_program();
    }
};

TEST_F(TypedValues, EveryPromptRefusesANumberTheDrawingCannotHoldAndAsksAgain) {
    struct Case {
        const char* what;
        int command;
        // Points at the global that selects the variant. When null, the variant beside it is
        // ignored.
        int* mode;  // the command's variant, when it has one
        int variant;
        bool picked;  // the drawing picked before the start
        bool ctrl;
        std::vector<Step> steps;
    } cases[] = {
        {"rotate: the angle", ID_EDIT_ROTATE, nullptr, 0, true, false, {to("0,0"), probe("30")}},
        {"circle: the radius", ID_DRAW_CIRCLE, &circle_mode, ID_DRAW_CIRCLE_RAD, false, false, {to("5,5"), probe("7")}},
        {"circle: the diameter", ID_DRAW_CIRCLE, &circle_mode, ID_DRAW_CIRCLE_DIA, false, false,
         {to("5,5"), probe("20")}},
        {"fillet: the radius", ID_EDIT_FILLET, nullptr, 0, false, false, {to("R"), probe("2")}},
        {"chamfer: both distances", ID_EDIT_CHAMFER, nullptr, 0, false, false, {to("D"), probe("1"), probe("2")}},
        {"offset: the distance", ID_EDIT_OFFSET, nullptr, 0, false, false, {probe("1")}},
        {"scale: the factor", ID_EDIT_SCALE, &scale_mode, ID_EDIT_SCALE_SAME, true, false, {to("0,0"), probe("2")}},
        {"scale: both factors", ID_EDIT_SCALE, &scale_mode, ID_EDIT_SCALE_DIFF, true, false,
         {to("0,0"), probe("2"), probe("3")}},
        {"array: counts and distances", ID_EDIT_COPY, &copy_mode, ID_EDIT_COPY_ARRAY, true, false,
         {probe("2"), probe("2"), probe("5"), probe("5")}},
        {"circular array: the count and the angle", ID_EDIT_COPY, &copy_mode, ID_EDIT_COPY_POLAR, true, false,
         {to("0,0"), probe("3"), probe("30")}},
        {"arc by start, centre, angle", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_SCA, false, false,
         {to("0,0"), to("5,0"), probe("90")}},
        {"arc by start, centre, length", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_SCL, false, false,
         {to("0,0"), to("5,0"), probe("3")}},
        {"arc by start, end, radius", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_SER, false, false,
         {to("0,0"), to("10,0"), probe("8")}},
        {"arc by start, end, angle", ID_DRAW_ARC, &arc_mode, ID_DRAW_ARC_SEA, false, false,
         {to("0,0"), to("10,0"), probe("90")}},
        {"ellipse: the short axis", ID_DRAW_ELLIPSE, nullptr, 0, false, false,
         {to("E"), to("0,0"), to("10,0"), probe("3")}},
        {"ellipse: the rotation", ID_DRAW_ELLIPSE, nullptr, 0, false, false,
         {to("E"), to("0,0"), to("10,0"), to("R"), probe("30")}},
        {"polygon: the sides and the radius", ID_DRAW_POLYGON, nullptr, 0, false, false,
         {probe("6"), to("0,0"), to(""), probe("10")}},
        {"join: the digits", ID_PEDIT_JOIN, nullptr, 0, false, false, {to("D"), probe("3")}},
        {"position: the angle", ID_EDIT_POSITION, nullptr, 0, true, true, {to("1.5,0"), probe("90")}},
    };
    const char* bad[] = {"0/0", "5/0", "1e400"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        undo_clear();
        // Each case builds its own drawing, so shapes made by the good values of the case before
        // don't count in this one's numbers.
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        sel_clear(&pick_list);
        // The frame and the line above it together span 0 to 10 in x and 0 to 8 in y.
        PNODE* frame = new_rect_xy(&draw_list, 0, 0, 10, 4);
        stamp_new(frame);
        SNODE* line = new_line_xy(&draw_list, 0, 8, 10, 8);
        stamp_new(line);
        undo_next_serial();
        if (c.picked) {
            sel_add(&pick_list, frame);
            // The position command starts with the frame alone picked; the other picked cases take
            // both shapes.
            if (c.command != ID_EDIT_POSITION) sel_add(&pick_list, line);
        }
        // Set before the start, so that the command begins in the variant under test.
        if (c.mode) *c.mode = c.variant;
        // Declared ahead of the driver, so Ctrl is already in its state when the command starts
        // and is released only after the driver is gone.
        KeyState keys(c.ctrl);
        CmdDriver d;
        marker_size = 0.5;
        msg_capture().clear();
        // A command that fails to start ends the whole test, leaving the later cases unrun.
        ASSERT_EQ(d.start(c.command), 0);
        int probed = 0;
        for (const Step& s : c.steps) {
            if (!s.probe) {
                d.enter(s.text);
                continue;
            }
            SCOPED_TRACE("prompt " + std::to_string(++probed));
            // Prompt and drawing are noted once, ahead of the three bad numbers, so each refusal
            // is held against the same state and small changes can't add up unseen.
            const std::string asked = d.prompt();
            const std::vector<double> before = drawing_numbers();
            for (const char* b : bad) {
                SCOPED_TRACE(b);
                // Counted anew for each bad number: silence fails, and so does a second beep.
                const size_t beeps = d.messages().beeps.size();
                d.enter(b);
                EXPECT_EQ(cur_cmd, c.command) << "the command ended";
                EXPECT_EQ(d.messages().beeps.size(), beeps + 1) << "refused with the beep";
                EXPECT_EQ(d.prompt(), asked) << "the same prompt asked again";
                EXPECT_EQ(drawing_numbers(), before) << "the drawing changed";
            }
            // The good value is taken: the command goes on.
            d.enter(s.text);
            // One sign of progress is enough, since a good value may lead to another prompt,
            // change the drawing or finish the command. A circle of radius 7 about 5,5 reaches
            // from -2 to 12, well past the old box.
            EXPECT_TRUE(d.prompt() != asked || drawing_numbers() != before || cur_cmd != c.command)
                << "the good value " << s.text << " was not taken";
        }
        // The expected count comes from the table itself, four for the array case.
        EXPECT_EQ(probed, static_cast<int>(std::count_if(c.steps.begin(), c.steps.end(),
                                                         [](const Step& s) { return s.probe; })));
        // Leaves the command before the next case. The limit of four stops a command that ignores
        // Esc from hanging the test.
        for (int i = 0; i < 4 && cur_cmd != 0; ++i) d.esc();
        EXPECT_TRUE(d.messages().boxes.empty()) << "no box for a refused number";
        // An infinite or undefined coordinate that reached the box shows up here, even where the
        // good value was taken normally.
        for (const double v : drawing_numbers()) EXPECT_TRUE(std::isfinite(v)) << "a shape at no place";
    }
}

}  // namespace
