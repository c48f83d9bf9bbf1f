#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"

namespace {

std::vector<uint32_t> kinds() {
    std::vector<uint32_t> v;
    int i = 0;
    for (CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i) v.push_back(n->kind());
    return v;
}

// The value of the last record of a kind.
double last_value(uint32_t kind) {
    for (CUTNODE* n = cut_list.last; n; n = n->prev)
        if (n->kind() == kind) return kind == CT_TOOL ? n->d.ivalue : n->d.value;
    return -12345;
}

CUTNODE* append_motion(uint32_t kind, double x, double y) {
    CUTNODE* n = new_cut_node(kind);
    n->d.seg.from = {cut_pos.x, cut_pos.y};
    n->d.seg.to = {x, y};
    cut_append(&cut_list, n);
    cut_pos.x = x;
    cut_pos.y = y;
    return n;
}

// Consistent links and count.
void expect_list_sound() {
    int n = 0;
    CUTNODE* prev = nullptr;
    for (CUTNODE* c = cut_list.first; c; c = c->next) {
        EXPECT_EQ(c->prev, prev);
        prev = c;
        ++n;
    }
    EXPECT_EQ(cut_list.last, prev);
    EXPECT_EQ(cut_list.no, n);
}

class CutPath : public ::testing::Test {
protected:
    void SetUp() override { tool_table.LoadText("[MM]\n1/3/100/50/18000/\n2/6/200/80/12000/\n"); }
};

}  // namespace

TEST_F(CutPath, ResetOnEmptyListWritesEveryModalRecord) {
    prog_origin = {1, 2, 15};
    cur_tool = 2;
    cut_spindle = 16000;
    cut_feed = 70;
    cut_plunge_feed = 25;
    z_rapid = 8;
    z_cut_depth = -0.3;
    z_rapid_plunge = 2;
    z_work_plane = 0.5;
    cfg_comp_dir = 2;
    reset_cut_state();
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{CT_ORIGIN, CT_TOOL, CT_SPINDLE, CT_FEED, CT_PLUNGE_FEED, CT_Z_RAPID,
                                              CT_Z_CUT, CT_Z_RAPID_PLUNGE, CT_Z_REFERENCE}));
    EXPECT_DOUBLE_EQ(cut_list.first->d.origin.z, 15);
    EXPECT_EQ(last_value(CT_TOOL), 2);
    EXPECT_EQ(last_value(CT_SPINDLE), 16000);
    EXPECT_EQ(last_value(CT_FEED), 70);
    EXPECT_EQ(last_value(CT_PLUNGE_FEED), 25);
    EXPECT_EQ(last_value(CT_Z_RAPID), 8);
    EXPECT_EQ(last_value(CT_Z_CUT), -0.3);
    EXPECT_EQ(last_value(CT_Z_RAPID_PLUNGE), 2);
    EXPECT_EQ(last_value(CT_Z_REFERENCE), 0.5);
    EXPECT_EQ(cut_pending, 0u);
    EXPECT_EQ(cut_at_origin, 1);
    EXPECT_DOUBLE_EQ(cut_pos.x, 1);
    EXPECT_DOUBLE_EQ(cut_pos.z, 15);
    EXPECT_EQ(cut_comp_dir, 2);
    EXPECT_EQ(has_cut_moves(), 0);
    expect_list_sound();
}

TEST_F(CutPath, ResetOnListWithMotionsEndsWithToolRecordsThenZ) {
    reset_cut_state();
    append_motion(CT_LINE, 10, 0);
    EXPECT_EQ(has_cut_moves(), 1);
    cut_feed = 90;
    reset_cut_state();
    std::vector<uint32_t> k = kinds();
    std::vector<uint32_t> tail(k.end() - 8, k.end());
    EXPECT_EQ(tail, (std::vector<uint32_t>{CT_TOOL, CT_SPINDLE, CT_FEED, CT_PLUNGE_FEED, CT_Z_RAPID, CT_Z_CUT,
                                           CT_Z_RAPID_PLUNGE, CT_Z_REFERENCE}));
    EXPECT_EQ(k.size(), 9u + 1u + 8u);  // the origin record is reused
    EXPECT_EQ(last_value(CT_FEED), 90);
    expect_list_sound();

    // Without an origin record in the list one is appended before the Z records.
    free_cut_list(&cut_list);
    append_motion(CT_RAPID, 1, 1);
    reset_cut_state();
    k = kinds();
    EXPECT_EQ(k, (std::vector<uint32_t>{CT_RAPID, CT_TOOL, CT_SPINDLE, CT_FEED, CT_PLUNGE_FEED, CT_ORIGIN, CT_Z_RAPID,
                                        CT_Z_CUT, CT_Z_RAPID_PLUNGE, CT_Z_REFERENCE}));
}

TEST_F(CutPath, RepeatedChangesBetweenMotionsLeaveOneRecord) {
    reset_cut_state();
    append_motion(CT_LINE, 5, 5);
    cut_feed = 111;
    mark_modal_pending(CT_FEED);
    flush_cut_modal();
    cut_feed = 222;
    mark_modal_pending(CT_FEED);
    flush_cut_modal();
    std::vector<uint32_t> k = kinds();
    EXPECT_EQ(k.back(), CT_FEED);
    EXPECT_EQ(k[k.size() - 2], CT_LINE);
    EXPECT_EQ(last_value(CT_FEED), 222);
    expect_list_sound();
}

TEST_F(CutPath, ToolChangeRemovesTrailingModalRun) {
    reset_cut_state();
    append_motion(CT_LINE, 5, 5);
    add_modal_real(CT_FEED, 1);
    add_modal_real(CT_Z_RAPID, 2);
    add_modal_real(CT_Z_CUT, 3);
    cur_tool = 2;
    mark_tool_change();
    z_rapid = 12;
    z_cut_depth = -2;
    flush_cut_modal();
    std::vector<uint32_t> k = kinds();
    std::vector<uint32_t> tail(k.end() - 7, k.end());
    EXPECT_EQ(tail, (std::vector<uint32_t>{CT_LINE, CT_TOOL, CT_SPINDLE, CT_FEED, CT_PLUNGE_FEED, CT_Z_RAPID,
                                           CT_Z_CUT}));
    EXPECT_EQ(last_value(CT_TOOL), 2);
    EXPECT_EQ(last_value(CT_Z_RAPID), 12);
    EXPECT_EQ(last_value(CT_Z_CUT), -2);
    EXPECT_DOUBLE_EQ(cfg_tool_dia, 6);
    EXPECT_EQ(cut_pending, 0u);
    expect_list_sound();
}

TEST_F(CutPath, ModalRecordsAndOrigin) {
    DPT3 o{1, 2, 3};
    EXPECT_EQ(set_cut_origin(o), 2);
    EXPECT_EQ(set_cut_origin({4, 5, 6}), 1);
    EXPECT_EQ(cut_list.no, 1);
    EXPECT_DOUBLE_EQ(cut_list.first->d.origin.x, 4);
    EXPECT_EQ(add_modal_int(CT_TOOL, 3), 1);
    EXPECT_EQ(add_modal_real(CT_SPINDLE, 9000), 1);
    EXPECT_EQ(has_cut_moves(), 0);

    // Tool 256 still gets its tool record on a reset.
    free_cut_list(&cut_list);
    cur_tool = 256;
    reset_cut_state();
    EXPECT_EQ(last_value(CT_TOOL), 256);

    mark_modal_pending(999);
    mark_modal_pending(CT_TOOL_DIA);
    EXPECT_EQ(cut_pending, 0u);
    EXPECT_EQ(start_cut_program(), 0);
}

TEST_F(CutPath, FreeAndOrder) {
    EXPECT_EQ(free_cut_list(nullptr), 1);
    CUTNODE* a = append_motion(CT_RAPID, 1, 0);
    CUTNODE* b = append_motion(CT_DRILL, 2, 0);
    b->attach = zalloc(16);  // owned, freed with the node
    CUTNODE* c = append_motion(CT_LINE, 3, 0);
    EXPECT_EQ(cut_node_order(a, c), 1);
    EXPECT_EQ(cut_node_order(c, a), -1);
    EXPECT_EQ(cut_node_order(b, b), 1);
    EXPECT_EQ(cut_node_order(nullptr, b), 0);
    EXPECT_EQ(is_drill_node(b), 1);
    EXPECT_EQ(is_drill_node(c), 0);
    EXPECT_EQ(is_drill_node(nullptr), 0);
    cut_delete(&cut_list, b);
    EXPECT_EQ(a->next, c);
    expect_list_sound();
    EXPECT_EQ(free_cut_list(&cut_list), 0);
    EXPECT_EQ(cut_list.no, 0);
    EXPECT_EQ(cut_list.first, nullptr);
}
