// What stays of the view module with the application: a new drawing with
// its layers and the work-area frame; the indicator panes and object-snap
// buttons of the frame that follow the view's keys and snap modes.
#include "app/viewlogic.h"

#include <gtest/gtest.h>

#include "app/mainframe_logic.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/layer.h"
#include "platform/encoding.h"
#include "view/attrs.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/view_hist.h"
#include "view/workarea.h"

namespace {

TEST(ViewLogic, NewDrawingLayersAndWorkAreaFrame) {
    reset_layers();
    ASSERT_EQ(layer_table.GetCount(), 18);
    EXPECT_STREQ(layer_table.GetName(1), "*SYS");
    EXPECT_STREQ(layer_table.GetName(2), "*B");
    EXPECT_STREQ(layer_table.GetName(17), "15");
    EXPECT_EQ(layer_table.GetColor(17), 15);
    EXPECT_EQ(cur_color, 255);
    EXPECT_EQ(cur_fill, -1);

    new_line_xy(&draw_list, 0, 0, 1, 1);
    drawing_modified = 1;
    work_area = WorkArea{10, 20, 300, 200};
    new_drawing();
    ASSERT_EQ(draw_list.no, 1);
    ENODE* f = draw_list.first;
    EXPECT_EQ(f->type, ET_PLINE);
    EXPECT_TRUE(is_sys_layer(f->layer));
    EXPECT_EQ(f->flags & 0x00FF0000u, 0x00010000u);
    EXPECT_EQ(f->color, 255);
    EXPECT_EQ(as_pline(f)->segs.no, 4);
    EXPECT_EQ(work_table_size[0], 300.0);
    EXPECT_EQ(drawing_modified, 0);
    EXPECT_EQ(doc_name, "UNTITLE");
    EXPECT_EQ(drawing_has_user_entities(), 0);
    ehead_free(&draw_list);
}


// The indicator panes follow the function keys of the view.
TEST(ViewLogic, OrthoAndGridSnapKeysShowInThePanes) {
    view_on_key_down(VK_F8, false, nullptr);
    view_on_key_down(VK_F9, false, nullptr);
    EXPECT_EQ(status_pane_text(PANE_SNAP, 0), utf8_to_big5("鎖點 開"));
    EXPECT_EQ(status_pane_text(PANE_ORTHO, 0), utf8_to_big5("正交 開"));
    EXPECT_EQ(status_pane_text(PANE_GRID, 0), utf8_to_big5("格點 關"));
}

TEST(ViewLogic, ObjectSnapButtonDoubleClicks) {
    autosnap_on = 0;
    EXPECT_EQ(osnap_button_double_click(35006, false, nullptr), 0);
    autosnap_on = 1;
    snap_default = SNAP_END | SNAP_CENTER;
    // Middle without Ctrl: only the middle snap is left.
    EXPECT_EQ(osnap_button_double_click(35006, false, nullptr), 1);
    EXPECT_EQ(snap_default, static_cast<uint32_t>(SNAP_MIDDLE));
    // With Ctrl the mode toggles in the running set.
    osnap_button_double_click(35003, true, nullptr);
    EXPECT_EQ(snap_default, static_cast<uint32_t>(SNAP_MIDDLE | SNAP_END));
    osnap_button_double_click(35006, true, nullptr);
    EXPECT_EQ(snap_default, static_cast<uint32_t>(SNAP_END));
    EXPECT_EQ(snap_mode, static_cast<uint32_t>(SNAP_END));
    osnap_button_double_click(35012, true, nullptr);
    EXPECT_EQ(snap_default, static_cast<uint32_t>(SNAP_END | SNAP_EXTEND));
    osnap_button_double_click(35001, true, nullptr);
    EXPECT_EQ(snap_default, 0u);
    EXPECT_EQ(snap_choice, 0);
    autosnap_on = 0;
}

}  // namespace
