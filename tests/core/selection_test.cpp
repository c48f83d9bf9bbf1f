#include "core/selection.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/layer.h"

namespace {

// Records what the renderer was asked to draw.
struct DrawCall {
    ENODE* e;
    uint32_t mode;
};
// Draw requests in the order they were made; tests rely on that order as well as on the modes.
std::vector<DrawCall> g_draws;
// What ctrl_state reports; a test sets it to 1 to act as if Ctrl were held.
int g_ctrl = 0;

// Returns 7, a value no count in these tests has, so that a caller handing back the draw result
// can be told from one returning a count.
int record_draw(ENODE* e, uint32_t mode, Dc*, int) {
    g_draws.push_back({e, mode});
    return 7;
}
int ctrl_state() { return g_ctrl; }

// A non-null device context for calls that pass one through to record_draw, which ignores it. The
// static gives an address that stays valid; it must not be used as a real Dc.
Dc* fake_dc() {
    static int dummy;
    return reinterpret_cast<Dc*>(&dummy);
}

// Installs the recording draw callback and the fake Ctrl state before each test and takes them out
// afterwards. The helpers build entities in the shared draw_list.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The records are global, so draws of an earlier test would otherwise be counted in this
        // one.
        g_draws.clear();
        g_ctrl = 0;
        set_entity_draw_fn(&record_draw);
        set_ctrl_state_fn(&ctrl_state);
    }
    void TearDown() override {
        set_entity_draw_fn(nullptr);
        set_ctrl_state_fn(nullptr);
    }

    static ENODE* line(int layer = 0) {
        SNODE* s = new_line_xy(&draw_list, 0, 0, 1, 1);
        s->layer = static_cast<uint8_t>(layer);
        return s;
    }

    // n characters of one text (group) in draw_list, all of a glyph
    // definition of their own.
    static std::vector<ENODE*> text(int n, uint32_t group) {
        // A glyph block of its own keeps these characters apart from the blank ones, which a later
        // test gives the default block. Its count starts at 1 and each character adds a reference.
        BLOCK* glyph = new_block(&block_list);
        glyph->refs = 1;
        std::vector<ENODE*> chars;
        for (int i = 0; i < n; ++i) {
            // The characters are created in reading order, x = 0, 1, 2 and so on, so the returned
            // vector is the text order that pick_list is compared with.
            INSERT* c = new_insert(&draw_list, i, 0, 1, 1, 0, 0);
            c->group = group;
            c->block = glyph;
            addref_block(glyph);
            chars.push_back(c);
        }
        return chars;
    }

    // Walks the list by handing each entity back as the cursor. The random test stores some
    // pointers twice and expects both places in the result, so sel_next has to tell two places of
    // one pointer apart.
    static std::vector<ENODE*> pointers(SELLIST* l) {
        std::vector<ENODE*> v;
        for (ENODE* e = sel_next(l, nullptr); e; e = sel_next(l, e)) v.push_back(e);
        return v;
    }
};

// Entities that are never dereferenced, for the pointer-list tests.
std::vector<ENODE> g_fake(600);

// A block holds 256 pointers: the 257th add opens a second block with one used slot. Ten removals
// leave 247, which fit in one block again, and compaction must pull the pointer from the second
// block in behind the others.
TEST_F(SelectionTest, SecondBlockAfter256AndFullCompactionKeepsOrder) {
    SELLIST l{};
    for (int i = 0; i < 257; ++i) ASSERT_NE(sel_add(&l, &g_fake[i]), nullptr);
    EXPECT_EQ(l.no, 2);
    EXPECT_EQ(l.last->used, 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sel_remove(&l, &g_fake[i]), 1);
    // Removing leaves empty slots and raises this global flag; a full compaction lowers it.
    EXPECT_EQ(sel_dirty, 1);
    sel_compact(&l);
    EXPECT_EQ(l.no, 1);
    EXPECT_EQ(l.first->used, 247);
    EXPECT_EQ(l.first->live, 247);
    EXPECT_EQ(sel_dirty, 0);
    std::vector<ENODE*> expect;
    for (int i = 10; i < 257; ++i) expect.push_back(&g_fake[i]);
    EXPECT_EQ(pointers(&l), expect);
    sel_free(&l);
}

// Follows one block through removals: used is the end of the occupied range, live the number of
// occupied slots, and hole the lowest gap noted, with 0 when none is noted.
TEST_F(SelectionTest, RemoveBookkeeping) {
    SELLIST l{};
    for (int i = 0; i < 6; ++i) sel_add(&l, &g_fake[i]);
    // The last used slot: used drops, the hole is left alone.
    sel_remove(&l, &g_fake[5]);
    EXPECT_EQ(l.first->used, 5);
    EXPECT_EQ(l.first->live, 5);
    EXPECT_EQ(l.first->hole, 0);
    // A middle slot becomes the hole while slot 0 is occupied; a higher one
    // does not replace a lower hole.
    sel_remove(&l, &g_fake[2]);
    EXPECT_EQ(l.first->hole, 2);
    sel_remove(&l, &g_fake[3]);
    EXPECT_EQ(l.first->hole, 2);
    sel_remove(&l, &g_fake[1]);
    EXPECT_EQ(l.first->hole, 1);
    // Slot 4 is still occupied, so used stays 5 although slots 1 to 3 are empty; live entries are
    // those in slots 0 and 4.
    EXPECT_EQ(l.first->used, 5);
    EXPECT_EQ(sel_count(&l), 2);
    EXPECT_EQ(sel_remove(&l, &g_fake[1]), 0);  // no longer stored
    // A search for null must not match one of the emptied slots.
    EXPECT_EQ(sel_find(&l, nullptr, nullptr), nullptr);
    int slot = -1;
    // Removals do not shift the entries behind them: the fifth pointer is still in slot 4.
    EXPECT_EQ(sel_find(&l, &g_fake[4], &slot), l.first);
    EXPECT_EQ(slot, 4);
    sel_free(&l);
    EXPECT_EQ(l.no, 0);
    EXPECT_EQ(l.first, nullptr);
}

// 300 pointers take two blocks, 256 and 44. Clearing keeps one block with used 0, so the block
// count no cannot tell whether a list is empty; sel_count or sel_not_empty must be asked.
TEST_F(SelectionTest, ClearKeepsOneEmptyBlock) {
    SELLIST l{};
    sel_clear(&l);
    EXPECT_EQ(l.no, 0);  // a list without blocks stays without
    for (int i = 0; i < 300; ++i) sel_add(&l, &g_fake[i]);
    sel_clear(&l);
    EXPECT_EQ(l.no, 1);
    EXPECT_EQ(l.first, l.last);
    EXPECT_EQ(l.first->used, 0);
    EXPECT_EQ(sel_count(&l), 0);
    EXPECT_EQ(sel_not_empty(&l), 0);
    EXPECT_EQ(sel_next(&l, nullptr), nullptr);
    sel_free(&l);
}

// Random adds and removes against a reference sequence: the pick order
// survives step-wise compaction and full compaction.
TEST_F(SelectionTest, RandomEditsThenCompactionKeepPickOrder) {
    // The fixed seed repeats the same edits on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; ++round) {
        SELLIST l{};
        std::vector<ENODE*> model;
        // From 200 edits in round 0 to 1340 in round 19. About two in three are adds, so the list
        // grows by roughly a third of that, to some 450 entries, and later rounds pass the 256 of
        // one block.
        const int ops = 200 + round * 60;
        for (int k = 0; k < ops; ++k) {
            if (model.empty() || rng() % 3 != 0) {
                // Drawn with repetition, so the same pointer may be stored several times.
                ENODE* e = &g_fake[rng() % g_fake.size()];
                sel_add(&l, e);
                model.push_back(e);
            } else {
                ENODE* e = model[rng() % model.size()];
                sel_remove(&l, e);
                // Erases the first occurrence even if the random index hit a later one; sel_remove
                // must drop the earliest copy too, or the orders part.
                model.erase(std::find(model.begin(), model.end(), e));
            }
        }
        ASSERT_EQ(sel_count(&l), static_cast<int>(model.size()));
        ASSERT_EQ(sel_count_state(&l, -1), sel_count(&l));
        ASSERT_EQ(pointers(&l), model);
        // Even rounds compact in steps first, odd rounds go straight to the full compaction, so
        // both ways start from a list with gaps.
        if (round % 2 == 0) {
            // Idle steps until there is nothing more to do.
            sel_dirty = 1;
            int steps = 0;
            // The order has to hold after each single step, since the list may be read between two
            // idle steps.
            while (sel_compact_step(&l)) {
                ASSERT_EQ(pointers(&l), model) << "after step " << steps;
                // Bounds the loop should a step keep reporting work without finishing.
                ASSERT_LT(++steps, 1000);
            }
            EXPECT_EQ(sel_dirty, 0);
            // No gaps may remain inside a block; how many blocks are left is checked only after
            // sel_compact.
            for (SELBLOCK* b = l.first; b; b = b->next) EXPECT_EQ(b->used, b->live);
        }
        sel_compact(&l);
        ASSERT_EQ(pointers(&l), model);
        // Rounds up: 256 entries give 511 / 256 = 1 block, 257 give 512 / 256 = 2. An emptied list
        // keeps one block.
        const int blocks_needed = model.empty() ? 1 : (static_cast<int>(model.size()) + 255) / 256;
        EXPECT_EQ(l.no, blocks_needed);
        sel_free(&l);
    }
}

// The call yields an entity only if exactly one stored entity passes the type mask. Two lines give
// null; a line and a point give the line, left in state 1. The list is emptied in either case.
TEST_F(SelectionTest, TakeSingle) {
    ENODE* a = line();
    ENODE* b = line();
    SNODE* p = new_point_xy(&draw_list, 0, 0);

    sel_add(&pick_list, a);
    sel_add(&pick_list, b);
    EXPECT_EQ(sel_take_single(&pick_list, 1, entity_type_bit(ET_LINE)), nullptr);
    EXPECT_EQ(pick_list.no, 1);
    EXPECT_EQ(sel_count(&pick_list), 0);

    sel_add(&pick_list, a);
    sel_add(&pick_list, p);
    EXPECT_EQ(sel_take_single(&pick_list, 1, entity_type_bit(ET_LINE)), a);
    EXPECT_EQ(a->flags & EF_SEL_MASK, 1u);
    EXPECT_EQ(sel_count(&pick_list), 0);
}

TEST_F(SelectionTest, FilterTypesDropsAndRedrawsOthers) {
    ENODE* a = line();
    SNODE* p = new_point_xy(&draw_list, 0, 0);
    p->flags |= 1;
    sel_add(&sel_set, a);
    sel_add(&sel_set, p);
    // Returns the number kept. The line is put in state 1 and drawn in the given mode; the point
    // loses its state, leaves the list and is drawn normally. The draws follow the list order.
    EXPECT_EQ(sel_filter_types_draw(&sel_set, 1, entity_type_bit(ET_LINE), 0x123, fake_dc()), 1);
    EXPECT_EQ(sel_count(&sel_set), 1);
    EXPECT_EQ(p->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(a->flags & EF_SEL_MASK, 1u);
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[0].e, a);
    EXPECT_EQ(g_draws[0].mode, 0x123u);
    EXPECT_EQ(g_draws[1].e, static_cast<ENODE*>(p));
    EXPECT_EQ(g_draws[1].mode, DRAW_MODE_NORMAL);
}

// The three entities start in states 1, 2 and 0, so a call for one state must count exactly one of
// them.
TEST_F(SelectionTest, StateOperationsOnStoredEntities) {
    ENODE* a = line();
    ENODE* b = line();
    ENODE* c = line();
    a->flags |= 1;
    b->flags |= 2;
    for (ENODE* e : {a, b, c}) sel_add(&sel_set, e);
    EXPECT_EQ(sel_count_state(&sel_set, 1), 1);
    EXPECT_EQ(sel_count_state(&sel_set, 0), 1);
    EXPECT_EQ(sel_draw_state(&sel_set, 5, 2, fake_dc()), 1);
    EXPECT_EQ(sel_unselect_state(&sel_set, 1), 1);
    EXPECT_EQ(a->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(sel_put_state(&sel_set, 1), 3);
    EXPECT_EQ(sel_count_state(&sel_set, 1), 3);
    EXPECT_EQ(sel_put_state(&sel_set, -1), 3);
    EXPECT_EQ(sel_draw_unselect(&sel_set, 5, fake_dc()), 3);
    EXPECT_EQ(sel_count_state(&sel_set, 0), 3);
    SELLIST none{};
    // Without a block, or without a list, the result is -1 rather than a count of 0.
    EXPECT_EQ(sel_draw(&none, 5, fake_dc()), -1);
    EXPECT_EQ(sel_unselect_state(&none, -1), -1);
    EXPECT_EQ(sel_draw(nullptr, 5, fake_dc()), -1);
}

TEST_F(SelectionTest, SelSetFill) {
    ENODE* a = line();
    ENODE* b = line();
    b->flags |= 1;
    // With 0 only the selected b is taken, with 1 both entities. The second fill gives 2 and not
    // 3, so filling replaces the former contents.
    EXPECT_EQ(sel_set_fill(&draw_list, 0), 1);
    EXPECT_EQ(sel_next(&sel_set, nullptr), b);
    EXPECT_EQ(sel_set_fill(&draw_list, 1), 2);
    EXPECT_EQ(sel_set_count(), 2);
    EXPECT_EQ(sel_set_one(a), 1);
    EXPECT_EQ(sel_set_count(), 1);
    // b is still in state 1 and is collected again; its state is cleared while it stays in
    // sel_set.
    EXPECT_EQ(sel_set_fill_unselect(&draw_list, 9, fake_dc(), 1), 1);
    EXPECT_EQ(sel_next(&sel_set, nullptr), b);
    EXPECT_EQ(b->flags & EF_SEL_MASK, 0u);
    sel_set_clear();
    EXPECT_EQ(sel_set_count(), 0);
}

// Remove mode acts on state 1. An entity in state 2 only loses its two pick marks: nothing is
// counted or drawn.
TEST_F(SelectionTest, ApplyPicksRemoveModeLeavesGripTakenEntitySelected) {
    ENODE* e = line();
    e->flags = 2 | EF_PICK | EF_PICK2;
    pick_add = 0;
    EXPECT_EQ(apply_picks(&draw_list, 5, fake_dc()), 0);
    EXPECT_EQ(e->flags, 2u);
    EXPECT_TRUE(g_draws.empty());
}

TEST_F(SelectionTest, ApplyPicksAddAndRemove) {
    ENODE* a = line();
    ENODE* b = line();
    ENODE* c = line();
    a->flags = EF_PICK;
    b->flags = 1 | EF_PICK2;  // already selected: only loses the mark
    c->flags = 0;
    // Only a changes state, so the count, pick_list and the draws each show one entity; b is
    // neither logged nor drawn again.
    EXPECT_EQ(apply_picks_logged(&draw_list, 0x55, fake_dc()), 1);
    EXPECT_EQ(a->flags, 1u);
    EXPECT_EQ(b->flags, 1u);
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(pointers(&pick_list), std::vector<ENODE*>{a});
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].mode, 0x55u);

    // In remove mode a marked entity is unselected, taken out of pick_list and drawn normally.
    pick_add = 0;
    a->flags |= EF_PICK;
    EXPECT_EQ(apply_picks_logged(&draw_list, 0x55, fake_dc()), 1);
    EXPECT_EQ(a->flags, 0u);
    EXPECT_EQ(sel_count(&pick_list), 0);
    EXPECT_EQ(g_draws.back().mode, DRAW_MODE_NORMAL);
}

// With Ctrl, a mark on one character acts on the characters sharing its group number. The loose
// line and the text of group 43 are there to show that nothing else is touched.
TEST_F(SelectionTest, CtrlPickSelectsWholeTextInTextOrder) {
    line();
    std::vector<ENODE*> chars = text(5, 42);
    std::vector<ENODE*> other = text(2, 43);
    g_ctrl = 1;

    chars[2]->flags |= EF_PICK;
    EXPECT_EQ(apply_picks(&draw_list, 0x55, fake_dc()), 5);
    // The mask 0xF covers the state and both pick marks, so 1 means selected with no mark left
    // behind.
    for (ENODE* c : chars) EXPECT_EQ(c->flags & 0xF, 1u);
    for (ENODE* c : other) EXPECT_EQ(c->flags & 0xF, 0u);

    // Removing one character with Ctrl unselects the whole text.
    pick_add = 0;
    chars[4]->flags |= EF_PICK;
    EXPECT_EQ(apply_picks(&draw_list, 0x55, fake_dc()), 5);
    for (ENODE* c : chars) EXPECT_EQ(c->flags & 0xF, 0u);

    // Logged: pick_list receives the characters in text order.
    pick_add = 1;
    chars[3]->flags |= EF_PICK;
    // The fourth character was picked, yet the log must begin with the first.
    EXPECT_EQ(apply_picks_logged(&draw_list, 0x55, fake_dc()), 5);
    EXPECT_EQ(pointers(&pick_list), chars);

    pick_add = 0;
    chars[1]->flags |= EF_PICK;
    EXPECT_EQ(apply_picks_logged(&draw_list, 0x55, fake_dc()), 5);
    EXPECT_EQ(sel_count(&pick_list), 0);
}

TEST_F(SelectionTest, CtrlPickSkipsBlankCharactersWhenAsked) {
    std::vector<ENODE*> chars = text(3, 7);
    INSERT* blank = new_insert(&draw_list, 9, 0, 1, 1, 0, 0);
    blank->group = 7;
    // The default block makes this character count as blank, though it belongs to group 7 like the
    // others.
    blank->block = ref_default_block();
    g_ctrl = 1;
    pick_type_mask = PICK_MASK_DEFAULT | PICK_SKIP_BLANK;
    chars[0]->flags |= EF_PICK;
    EXPECT_EQ(apply_picks(&draw_list, 0x55, fake_dc()), 3);
    EXPECT_EQ(blank->flags & EF_SEL_MASK, 0u);

    EXPECT_EQ(select_string(&draw_list, 7, 0, 0x55, fake_dc()), 3);
    pick_type_mask = PICK_MASK_DEFAULT;
    // With PICK_SKIP_BLANK out of the mask the blank is included: 4 instead of 3.
    EXPECT_EQ(select_string(&draw_list, 7, 1, 0x55, fake_dc()), 4);
}

TEST_F(SelectionTest, WithoutCtrlOnlyThePickedCharacter) {
    std::vector<ENODE*> chars = text(5, 42);
    chars[0]->flags |= EF_PICK;
    EXPECT_EQ(apply_picks_hl(&draw_list, fake_dc()), 1);
    EXPECT_EQ(chars[1]->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(g_draws.back().mode, highlight_mode());
}

// Each entity but plain fails for one reason: system layer, layer switched off, already selected,
// not in sel_set, or a type missing from the mask. So exactly one mark is expected.
TEST_F(SelectionTest, MarkPicksFromSelSetHonoursLayersTypesAndMode) {
    const int sys = layer_table.FindSys();
    const int hidden = 4;
    layer_table.SetState(hidden, LAYER_OFF);
    ENODE* on_sys = line(sys);
    ENODE* on_hidden = line(hidden);
    ENODE* plain = line(0);
    ENODE* selected = line(0);
    selected->flags |= 1;
    ENODE* not_listed = line(0);
    SNODE* dim_like = new_point_xy(&draw_list, 0, 0);
    for (ENODE* e : {on_sys, on_hidden, plain, selected, static_cast<ENODE*>(dim_like)}) sel_add(&sel_set, e);
    pick_type_mask = PICK_MASK_DEFAULT & ~entity_type_bit(ET_POINT);

    EXPECT_EQ(mark_picks_from_sel_set(&draw_list), 1);
    EXPECT_TRUE(plain->flags & EF_PICK);
    for (ENODE* e : {on_sys, on_hidden, selected, not_listed, static_cast<ENODE*>(dim_like)})
        EXPECT_FALSE(e->flags & EF_PICK);

    // Remove mode marks the selected one instead.
    plain->flags = 0;
    pick_add = 0;
    EXPECT_EQ(mark_picks_from_sel_set(&draw_list), 1);
    EXPECT_TRUE(selected->flags & EF_PICK);

    sel_set_clear();
    EXPECT_EQ(mark_picks_from_sel_set(&draw_list), 0);
}

// 300 stored entities need more than one block of 256, so marking must carry on into the second
// block. Only even indices were stored, and parity tells which must be marked.
TEST_F(SelectionTest, MarkPicksFromLargeSelSet) {
    std::vector<ENODE*> all;
    for (int i = 0; i < 600; ++i) all.push_back(line());
    for (int i = 0; i < 600; i += 2) sel_add(&sel_set, all[i]);
    EXPECT_EQ(mark_picks_from_sel_set(&draw_list), 300);
    for (int i = 0; i < 600; ++i) EXPECT_EQ((all[i]->flags & EF_PICK) != 0, i % 2 == 0) << i;
}

// Each row runs one operation on a single entity and compares the whole flag word, so a bit
// changed by mistake shows up as well.
TEST_F(SelectionTest, FlagWordOperations) {
    struct Case {
        uint32_t before;
        int (*op)(EHEAD*);
        uint32_t after;
        int counted;
    };
    // Bits 0x1 and 0x2 are the state, 0x4 and 0x8 the pick marks, 0x10 and 0x20 the parked state.
    // Parking 0x2 gives 0x10 and restoring 0x20 gives 0x1, so both states come back as 1. A row
    // counting 0 leaves the word as it was.
    const Case cases[] = {
        {0x1, &park_selection, 0x10, 1},
        {0x2 | 0x20, &park_selection, 0x10, 1},
        {0x0, &park_selection, 0x0, 0},
        {0x10, &restore_parked_selection, 0x1, 1},
        {0x20 | 0x2, &restore_parked_selection, 0x1, 1},
        {0x4, &restore_parked_selection, 0x4, 0},
        {0x1 | 0x8, &selection_to_picks, 0x4, 1},
        {0x0, &selection_to_picks, 0x0, 0},
        {0x4 | 0x8 | 0x1, &clear_pick_marks, 0x1, 1},
        {0x1, &unselect_all, 0x0, 1},
        {0x2, &unselect_all, 0x2, 0},
        {0x6, &select_all_raw, 0x5, 1},
        {0x3F | 0x100, &clear_state_bits_ehead, 0x100, 1},
    };
    for (const Case& c : cases) {
        // A list of its own keeps the count to this one entity, and ehead_free releases it after
        // the row.
        EHEAD h{};
        ENODE* e = new_line_xy(&h, 0, 0, 1, 0);
        e->flags = c.before;
        EXPECT_EQ(c.op(&h), c.counted) << std::hex << c.before;
        EXPECT_EQ(e->flags, c.after) << std::hex << c.before;
        ehead_free(&h);
    }
    EXPECT_EQ(select_all_raw(nullptr), 0);
    EXPECT_EQ(clear_state_bits_ehead(nullptr), 0);
    EXPECT_EQ(clear_state_bits(nullptr), nullptr);
}

TEST_F(SelectionTest, SelectAndUnselectDraw) {
    ENODE* a = line();
    a->flags = 0x2 | 0x4 | 0x8 | 0x100;
    EXPECT_EQ(select_enode(a, 0x99, fake_dc()), 7);  // the draw result
    // State 2 became 1 and both pick marks went, while the unrelated bit 0x100 was kept.
    EXPECT_EQ(a->flags, 0x101u);
    EXPECT_EQ(draw_selected(&draw_list, 0x98, fake_dc()), 1);
    EXPECT_EQ(g_draws.back().mode, 0x98u);
    EXPECT_EQ(unselect_draw(&draw_list, 0x97, fake_dc()), 1);
    EXPECT_EQ(a->flags, 0x100u);
    EXPECT_EQ(g_draws.back().mode, 0x97u);
    // The call before already unselected the entity, so there is nothing left to count.
    EXPECT_EQ(unselect_draw_dc(&draw_list, 0x97, fake_dc()), 0);
    EXPECT_EQ(select_enode(nullptr, 0x99, fake_dc()), 0);
}

TEST_F(SelectionTest, FreedEntitiesLeaveBothLists) {
    ENODE* a = line();
    ENODE* b = line();
    ENODE* c = line();
    sel_add(&sel_set, a);
    sel_add(&sel_set, b);
    sel_add(&pick_list, b);
    sel_add(&pick_list, b);  // stored twice
    sel_add(&pick_list, c);

    // Unlinked before it is freed, so draw_list keeps no pointer to released memory. Freeing must
    // then drop each stored copy from both lists, including the double entry in pick_list.
    ehead_unlink(&draw_list, b);
    free_enode(b);
    EXPECT_EQ(pointers(&sel_set), std::vector<ENODE*>{a});
    EXPECT_EQ(pointers(&pick_list), std::vector<ENODE*>{c});

    // Deleting the selection purges too.
    a->flags |= 1;
    EXPECT_EQ(delete_selected(&draw_list), 1);
    EXPECT_EQ(sel_count(&sel_set), 0);
    EXPECT_EQ(draw_list.no, 1);

    // A whole list.
    EXPECT_EQ(sel_purge_ehead(&draw_list), 1);
    EXPECT_EQ(sel_count(&pick_list), 0);
}

TEST_F(SelectionTest, DeleteSelectedFreesEveryStateOneEntity) {
    // Indices 1 and 3 get state 1 and are deleted; the three plain lines and the one in state 2
    // remain, which makes 4.
    for (int i = 0; i < 5; ++i) line()->flags |= (i % 2 ? 1 : 0);
    ENODE* grip = line();
    grip->flags |= 2;
    EXPECT_EQ(delete_selected(&draw_list), 2);
    EXPECT_EQ(draw_list.no, 4);
    EXPECT_EQ(delete_selected(nullptr), 0);
}

TEST_F(SelectionTest, SelNextSharedCursorAndPickListNext) {
    ENODE* a = line();
    ENODE* b = line();
    sel_add(&pick_list, a);
    sel_add(&pick_list, &g_fake[0]);
    sel_add(&pick_list, b);
    // Leaves a gap between a and b that the walk has to step over.
    sel_remove(&pick_list, &g_fake[0]);
    EXPECT_EQ(pick_list_next(nullptr), a);
    EXPECT_EQ(pick_list_next(a), b);
    EXPECT_EQ(pick_list_next(b), nullptr);
    sel_free_all();
    EXPECT_EQ(pick_list.no, 0);
    EXPECT_EQ(pick_list_next(nullptr), nullptr);
}

TEST_F(SelectionTest, NullArguments) {
    EXPECT_EQ(sel_add(nullptr, &g_fake[0]), nullptr);
    EXPECT_EQ(sel_add(&sel_set, nullptr), nullptr);
    EXPECT_EQ(sel_remove(nullptr, &g_fake[0]), 0);
    EXPECT_EQ(sel_count(nullptr), 0);
    EXPECT_EQ(sel_not_empty(nullptr), 0);
    EXPECT_EQ(sel_take_single(nullptr, 1, 1), nullptr);
    EXPECT_EQ(apply_picks(nullptr, 0, nullptr), 0);
    EXPECT_EQ(entity_type_bit(0), 0);
    EXPECT_EQ(entity_type_bit(1), 1);
    // Type t maps to bit t - 1, so 10 gives 1 << 9 = 512; type 0 has no bit.
    EXPECT_EQ(entity_type_bit(10), 512);
    EXPECT_EQ(ctrl_held(), 0);
}

}  // namespace
