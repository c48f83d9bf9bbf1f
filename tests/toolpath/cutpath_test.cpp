/*
 * Checks the list of cut records that the toolpath code builds: how modal values such as feed,
 * tool and Z heights become records, how repeated changes collapse, and how records are linked,
 * ordered and freed. The tests work on shared globals: they set values such as cut_feed or
 * cur_tool, mark them pending or reset, then flush, and read the result back from cut_list.
 * Motions are put in by hand between these steps, because a motion separates one run of modal
 * records from the next. The last test leaves the globals alone and stresses allocation of the
 * records with lists of its own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"

namespace {

// The count bounds the walk as well as the null link, so links that form a loop still end, and the
// result never holds more than cut_list.no entries.
std::vector<uint32_t> kinds() {
    std::vector<uint32_t> v;
    int i = 0;
    for (CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i) v.push_back(n->kind());
    return v;
}

// The value of the last record of a kind.
double last_value(uint32_t kind) {
    // Searching from the tail makes the newest record win when a kind occurs several times, as
    // CT_FEED does after a second reset.
    for (CUTNODE* n = cut_list.last; n; n = n->prev)
        if (n->kind() == kind) return kind == CT_TOOL ? n->d.ivalue : n->d.value;
    // No test expects this number, so a missing record fails the comparison instead of passing as
    // zero.
    return -12345;
}

// Links a motion in directly and calls no flush itself, so pending modal values are left to the
// test. The start is read from cut_pos before it moves, which chains successive calls end to end;
// cut_pos.z stays as it was.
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
    // An empty list passes only if last is null and the count is 0, since prev and n then keep
    // their starting values.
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
    // The position starts at the program origin, height included: z is 15 here, not the rapid
    // height of 8.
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
    // Nine records from the first reset, one line and eight from the second make 18. The line in
    // between keeps the first run from being replaced.
    EXPECT_EQ(k.size(), 9u + 1u + 8u);  // the origin record is reused
    EXPECT_EQ(last_value(CT_FEED), 90);
    expect_list_sound();

    // Without an origin record in the list one is appended before the Z records.
    free_cut_list(&cut_list);
    append_motion(CT_RAPID, 1, 1);
    reset_cut_state();
    k = kinds();
    // The origin comes sixth here, whereas a reset on an empty list puts it first.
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
    // The line directly before the feed shows that no record of 111 is left between them.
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
    // Set after the change is marked, yet the records below carry 12 and -2: the values are taken
    // at the flush, not at the mark.
    z_rapid = 12;
    z_cut_depth = -2;
    flush_cut_modal();
    std::vector<uint32_t> k = kinds();
    std::vector<uint32_t> tail(k.end() - 7, k.end());
    // The three hand-made records behind the line are gone. Unlike a reset, a tool change writes
    // no rapid plunge or reference height.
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
    // The result tells the cases apart: 2 when the origin record is new, 1 when an existing one
    // takes the new values, so the count below stays 1.
    EXPECT_EQ(set_cut_origin(o), 2);
    EXPECT_EQ(set_cut_origin({4, 5, 6}), 1);
    EXPECT_EQ(cut_list.no, 1);
    EXPECT_DOUBLE_EQ(cut_list.first->d.origin.x, 4);
    EXPECT_EQ(add_modal_int(CT_TOOL, 3), 1);
    EXPECT_EQ(add_modal_real(CT_SPINDLE, 9000), 1);
    EXPECT_EQ(has_cut_moves(), 0);

    // Tool 256 still gets its tool record on a reset.
    free_cut_list(&cut_list);
    // The low eight bits of 256 are all zero, so code that kept only a byte of the tool number
    // would see tool 0.
    cur_tool = 256;
    reset_cut_state();
    EXPECT_EQ(last_value(CT_TOOL), 256);

    // Neither an unknown kind nor CT_TOOL_DIA has a pending bit, so marking them changes nothing.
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
    // 1 means the first node comes no later than the second, so a node compared with itself also
    // gives 1; -1 means it comes later, and 0 that a node is null.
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

// Records taken and given back in a seeded random mix of single frees,
// deletes from a list and whole lists freed, some with attachments, more
// than fill many slabs and down to none in use and up again: every record
// comes zero-filled with its kind, no two records in use share memory, and
// what a record held stays as written until it is freed (the sanitizer run
// also sees every freed record poisoned and every attachment freed).
TEST(CutRecords, TakenAndFreedInAnyOrderStayDistinctAndComeZeroFilled) {
    std::mt19937 g(97);
    std::vector<CUTHEAD> lists(3);
    for (CUTHEAD& h : lists) cut_head_init(&h);
    std::vector<CUTNODE*> loose;
    // Addresses now in use. Each must be erased before its record is freed, because the allocator
    // may hand the same address out again.
    std::set<const CUTNODE*> live;
    auto check_new = [&](CUTNODE* n, uint32_t type) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->type, type);
        EXPECT_EQ(n->prev, nullptr);
        EXPECT_EQ(n->next, nullptr);
        EXPECT_EQ(n->attach, nullptr);
        const CUTDATA zero{};
        EXPECT_EQ(std::memcmp(&n->d, &zero, sizeof zero), 0);
        EXPECT_TRUE(live.insert(n).second) << "a record in use handed out again";
        // What the record holds: its own address, read back at the end.
        n->d.seg.from = DPT{static_cast<double>(reinterpret_cast<uintptr_t>(n)), -1};
        if (g() % 4 == 0) n->attach = zalloc_rec<CutAttachment>();
    };
    // Both sides convert the address to double the same way, so rounding of a large address cannot
    // cause a mismatch.
    auto intact = [&](const CUTNODE* n) { return n->d.seg.from.x == static_cast<double>(reinterpret_cast<uintptr_t>(n)); };
    for (int round = 0; round < 6; ++round) {
        // Rounds 2 and 5 take only 40 records, the other four 3000 each.
        const int n = round % 3 == 2 ? 40 : 3000;
        for (int k = 0; k < n; ++k) {
            const uint32_t type = static_cast<uint32_t>(g() % 4);
            CUTNODE* r = new_cut_node(type);
            check_new(r, type);
            // A failed ASSERT inside the lambda returns from the lambda only, so the test has to
            // stop here itself.
            if (HasFatalFailure()) return;
            if (g() % 3 == 0)
                loose.push_back(r);
            else
                cut_append(&lists[g() % lists.size()], r);
            // Now and then one record goes again: loose, or out of a list.
            if (g() % 5 == 0 && !loose.empty()) {
                const size_t i = g() % loose.size();
                ASSERT_TRUE(intact(loose[i]));
                live.erase(loose[i]);
                free_cut_node(loose[i]);
                loose.erase(loose.begin() + static_cast<long>(i));
            } else if (g() % 5 == 0) {
                // The else branch draws again, so while loose records exist a list head goes in
                // 4/5 of 1/5, or 16 %, of the steps, against 20 % for a loose one.
                CUTHEAD& h = lists[g() % lists.size()];
                if (h.first) {
                    ASSERT_TRUE(intact(h.first));
                    live.erase(h.first);
                    cut_delete(&h, h.first);
                }
            }
        }
        for (const CUTHEAD& h : lists)
            for (const CUTNODE* r = h.first; r; r = r->next) ASSERT_TRUE(intact(r));
        for (const CUTNODE* r : loose) ASSERT_TRUE(intact(r));
        // Whole lists go; on odd rounds the loose ones too, so that none is
        // left in use.
        for (CUTHEAD& h : lists) {
            // Needs its own pass before the list is freed, since the next links cannot be read
            // afterwards.
            for (const CUTNODE* r = h.first; r; r = r->next) live.erase(r);
            EXPECT_EQ(free_cut_list(&h), 0);
            EXPECT_EQ(h.no, 0);
            EXPECT_EQ(h.first, nullptr);
        }
        if (round % 2 == 1) {
            for (CUTNODE* r : loose) {
                live.erase(r);
                free_cut_node(r);
            }
            loose.clear();
        }
    }
    // Round 5 is odd and has already emptied loose; this matters if the number of rounds becomes
    // odd.
    for (CUTNODE* r : loose) free_cut_node(r);
}
