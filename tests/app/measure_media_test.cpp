// The measure-media command (33705) as the program runs it: the menu
// command of the view reaches the plotter, a pseudo-terminal on COM1, and
// the measured sheet becomes the settings' size, the work-area frame and
// the work area.
#include <gtest/gtest.h>

#include "app/compose.h"
#include "app/viewcmds.h"
#include "core/entity.h"
#include "core/messages.h"
#include "output/install.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/userplot.h"
#include "platform/msgbox.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/pty_machine.h"
#include "view/cmdids.h"
#include "view/view_hist.h"
#include "view/workarea.h"

namespace {

// The frame's corners, in the order of its segments.
std::vector<DPT> frame_corners() {
    std::vector<DPT> pts;
    ENODE* e = find_work_frame();
    if (!e) return pts;
    PNODE* p = as_pline(e);
    int n = p->segs.no;
    for (ENODE* s = p->segs.first; s && n > 0; s = s->next, --n) pts.push_back(static_cast<SNODE*>(s)->sp);
    return pts;
}

TEST(MeasureMedia, MeasuredSheetMovesTheFrame) {
    PtyMachine plotter;
    ASSERT_TRUE(plotter.ok()) << plotter.error();
    plotter.map_as("COM1");
    install_app();
    install_output();
    CmdDriver d;
    ASSERT_EQ(add_bound_pline(10, 20, 200, 100), 1);
    cur_port = 100;
    plot_model = 5;
    plot_unit = 0;
    media_size = 450;
    cfg_plot_height = 450;
    plotter.answer("^OH\r", "0,0,4000,3000\r");

    bool enabled = false;
    ASSERT_TRUE(view_cmd_update(ID_SET_CHECKPAPER, &enabled, nullptr));
    ASSERT_TRUE(enabled);
    EXPECT_EQ(view_cmd_handle(ID_SET_CHECKPAPER, d.dc()), 1);
    EXPECT_DOUBLE_EQ(media_size, 400);
    EXPECT_DOUBLE_EQ(cfg_plot_height, 300);
    EXPECT_EQ(work_area.x, 0);
    EXPECT_EQ(work_area.y, 0);
    EXPECT_DOUBLE_EQ(work_area.width, 400);
    EXPECT_DOUBLE_EQ(work_area.height, 300);
    const std::vector<DPT> corners = frame_corners();
    ASSERT_EQ(corners.size(), 4u);
    const DPT expected[4] = {{0, 0}, {400, 0}, {400, 300}, {0, 300}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(corners[i].x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(corners[i].y, expected[i].y) << i;
    }
    EXPECT_EQ(plotter.take_now(), "^OH\r");
    EXPECT_TRUE(msg_capture().boxes.empty());

    // A plotter that answers an empty sheet is asked again on OK; Cancel
    // leaves sheet and frame as they were.
    plot_model = 1;
    plotter.answer("OH;", "0,0,0,0\r");
    msg_capture().answers = {ID_OK, ID_CANCEL};
    view_cmd_handle(ID_SET_CHECKPAPER, d.dc());
    ASSERT_EQ(msg_capture().boxes.size(), 2u);
    EXPECT_EQ(msg_capture().boxes[1].text, load_str(2753));
    EXPECT_DOUBLE_EQ(media_size, 400);
    EXPECT_DOUBLE_EQ(work_area.width, 400);
    EXPECT_EQ(plotter.take_now(), "OH;OH;");
}

}  // namespace
