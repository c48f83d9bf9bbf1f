// The state every pocket case starts from and leaves: no blocks, the
// program origin 20 above the work, rapids at 5, cuts 0.5 deep, offset
// corners adding an arc, no cut path and no shown message; the drawing and
// the cut path emptied after the case.
#pragma once

#include <gtest/gtest.h>

#include "core/entity.h"
#include "core/offset_join.h"
#include "platform/msgbox.h"
#include "toolpath/cutpath.h"

namespace tpcheck {

class PocketCase : public ::testing::Test {
protected:
    void SetUp() override {
        init_block_list();
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.5;
        oft_corner_arc = 1;
        reset_cut_state();
        msg_capture().clear();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
};

}  // namespace tpcheck
