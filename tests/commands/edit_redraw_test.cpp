// The editing commands erase the shapes they change or delete in the
// background colour; what crossed those shapes must not keep the holes.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/render.h"
#include "view/workarea.h"

namespace {

using EditRedraw = DrawCmd;

QImage rendered(const QImage& like) {
    QImage img(like.size(), like.format());
    img.fill(to_qcolor(bg_color));
    Dc dc(&img);
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, &dc);
    return img;
}

// A shape crossed by a line drawn before it and a line drawn after it, in
// colours of their own, changed or deleted by each command: the canvas
// equals a fresh drawing of the model.
TEST_F(EditRedraw, CrossingShapesKeepNoHoles) {
    struct Case {
        const char* name;
        int cmd;
        int mode;  // scale_mode, when the command is the scale
        std::vector<std::string> input;
    } cases[] = {
        {"erase", ID_EDIT_ERASE, 0, {}},
        {"move", ID_EDIT_MOVE, 0, {"0,0", "15,0"}},
        {"rotate", ID_EDIT_ROTATE, 0, {"0,0", "90", ""}},
        {"mirror", ID_EDIT_MIRROR, 0, {"-2,0", "-2,10", "y"}},
        {"scale", ID_EDIT_SCALE, ID_EDIT_SCALE_SAME, {"0,-3", "2"}},
        {"scale by a window", ID_EDIT_SCALE, ID_EDIT_SCALE_DWINDOW, {"12,-6", "20,18"}},
        {"position, moved", ID_EDIT_POSITION, 0, {"0,4", "9,4", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        if (c.mode) scale_mode = c.mode;
        SNODE* before = new_line_xy(&draw_list, -10, 5, 30, 5);
        before->color = 1;
        PNODE* shape = new_rect_xy(&draw_list, 0, -3, 4, 12);
        shape->color = 3;
        SNODE* after = new_line_xy(&draw_list, -10, 8, 30, 8);
        after->color = 5;
        for (ENODE* e : entities()) {
            stamp_new(e);
            undo_next_serial();
        }
        d.canvas().fill(to_qcolor(bg_color));
        draw_ehead(&draw_list, DRAW_MODE_NORMAL, d.dc());
        sel_add(&pick_list, shape);
        d.start(c.cmd);
        cmd_blip = 0;
        for (const std::string& s : c.input) d.enter(s);
        if (cur_cmd != 0) d.esc();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(can_undo(), 1);
        const QImage fresh = rendered(d.canvas());
        EXPECT_EQ(std::memcmp(d.canvas().constBits(), fresh.constBits(), static_cast<size_t>(fresh.sizeInBytes())), 0);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

}  // namespace
