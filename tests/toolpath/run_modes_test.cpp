// The modes a cut run sets for itself and the runs after it: a run that
// ends part way, by an exception thrown where it draws a record or where a
// shape's note is given, puts back every mode it set, as a run that ends
// well does.  Left behind, the ring pocket's link guard pointed into the
// ended run's stack and every later cut's links asked it; the engraving
// kept the shorter-path choice of its there-and-back mode; the contour cut
// left corners without arcs for every later offset.
#include <gtest/gtest.h>

#include <QImage>
#include <stdexcept>
#include <string>

#include "core/entity.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/hookguard.h"
#include "platform/qt/dc.h"
#include "tests/support/cmd_driver.h"
#include "toolpath/contour.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "view/cmdids.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The records a run had taken when the test's exception ended it are
// abandoned with it (the cut code frees them only on its own ways out); the
// leak checker is told not to count them, as they are the test's doing.
struct AbandonedRun {
#if defined(__SANITIZE_ADDRESS__)
    AbandonedRun() { __lsan_disable(); }
    ~AbandonedRun() { __lsan_enable(); }
#endif
};

struct Thrown : std::runtime_error {
    Thrown() : std::runtime_error("thrown by the test") {}
};

// Throws at the n-th record drawn.
int g_draws_left = 0;
void draw_then_throw(CUTNODE*, Dc*) {
    if (--g_draws_left <= 0) throw Thrown();
}
void note_throws(const char*) { throw Thrown(); }
bool outer_guard(DPT, DPT) { return true; }

class RunModes : public ::testing::Test {
protected:
    void SetUp() override {
        tool_table.LoadText("[MM]\n1/2/100/50/18000/\n");
        init_block_list();
        cur_tool = 1;
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_work_plane = 0;
        z_cut_depth = -1;
        oft_corner_arc = 1;
        install_toolpath_commands();
        reset_cut_state();
        canvas_.fill(Qt::white);
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
    }
    // A plate 60 x 40 with a square island, selected.
    static void plate_with_island() {
        new_rect_xy(&draw_list, 0, 0, 60, 40);
        new_rect_xy(&draw_list, 25, 15, 35, 25);
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
    }
    QImage canvas_{400, 300, QImage::Format_RGB32};
    Dc dc_{&canvas_, Dc::Canvas};
};

}  // namespace

// The ring pocket's ordering asks its own guard whether a link between two
// rings may stay down; the guard lives on the run's stack.  A run that ends
// while it orders puts back the guard that was there before it.
TEST_F(RunModes, RingPocketEndedPartWayPutsBackTheLinkGuard) {
    plate_with_island();
    const HookGuard<CutLinkGuard> outer(cut_link_guard, &outer_guard);
    const HookGuard<void (*)(CUTNODE*, Dc*)> draw(cut_draw_hooks().draw_new, &draw_then_throw);
    g_draws_left = 5;
    {
        [[maybe_unused]] const AbandonedRun abandoned;
        EXPECT_THROW(ring_pocket_run(&draw_list, &dc_), Thrown);
    }
    EXPECT_EQ(cut_link_guard, &outer_guard) << "the ended run's guard is left in place";
}

// The engraving in its there-and-back mode takes the shorter path for the
// run alone: the operator's choice (off here) is back however the run ends.
TEST_F(RunModes, EngravingEndedPartWayPutsBackTheShorterPathChoice) {
    new_line(&draw_list, {10, 10}, {50, 10});
    CmdDriver drv;
    ASSERT_EQ(drv.start(ID_MVCUT_SINGLE), 0);
    drv.type("O");
    drv.type("2");
    ASSERT_EQ(single_pass_mode, 1);
    ASSERT_EQ(single_shorter_path, 0);
    drv.click(30, 10);
    {
        const HookGuard<void (*)(CUTNODE*, Dc*)> draw(cut_draw_hooks().draw_new, &draw_then_throw);
        g_draws_left = 2;
        [[maybe_unused]] const AbandonedRun abandoned;
        EXPECT_THROW(drv.enter(), Thrown);
    }
    EXPECT_EQ(single_shorter_path, 0) << "the there-and-back mode's choice is left behind";
    drv.esc();
}

// The contour cut entering at a corner offsets without corner arcs for its
// own outlines only: the setting is back however the run ends (here the
// note on a segment of no length, given while the outlines are read,
// throws).
TEST_F(RunModes, ContourCutEndedPartWayPutsBackTheCornerArcs) {
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 60, 0);
    CREAT_SET_PLINE_XY(p, 60, 0);  // no length: noted while the outline is read
    CREAT_SET_PLINE_XY(p, 60, 40);
    CREAT_SET_PLINE_XY(p, 0, 40);
    CREAT_SET_PLINE_XY(p, 0, 0);
    p->flags |= EF_CLOSED;
    p->flags = (p->flags & ~EF_SEL_MASK) | EF_SELECTED;
    cfg_cut_in_method = CUTIN_CORNER;
    struct Notes {
        Notes() { set_diag_text_fn(&note_throws); }
        ~Notes() { set_diag_text_fn(nullptr); }
    } notes;
    {
        [[maybe_unused]] const AbandonedRun abandoned;
        EXPECT_THROW(contour_cut_build(&draw_list, &dc_), Thrown);
    }
    EXPECT_EQ(oft_corner_arc, 1) << "corners are left without arcs";
}
