// The definition list and its reference counts.
#include <gtest/gtest.h>

#include <cstring>

#include "core/entity.h"
#include "tests/core/entity_test_support.h"

namespace {

// Adds a one-line definition to block_list with the count given in refs. That count is set by hand
// and backed by no insert, so tests that expect the glyph to vanish with its last instance pass 0.
// The code is narrowed to 16 bits when stored.
BLOCK* make_glyph(const char* font, unsigned code, uint32_t refs = 1) {
    BLOCK* b = new_block(&block_list);
    std::strcpy(b->font, font);
    b->code = static_cast<uint16_t>(code);
    b->refs = refs;
    new_line_xy(&b->members, 0, 0, 1, 1);
    return b;
}

// Stores the handle without counting it, yet freeing the insert gives one reference back. Callers
// therefore take the reference first, through resolve_addref_block or ref_default_block.
INSERT* place(EHEAD* h, BLOCK* handle) {
    INSERT* ins = new_insert(h, 0, 0, 1, 1, 0, 0);
    ins->block = handle;
    return ins;
}

TEST(BlockList, DefaultDefinitionAfterStart) {
    ASSERT_EQ(block_list.no, 1);
    BLOCK* d = default_block();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, ET_BLOCK);
    EXPECT_EQ(d->code, BLOCK_CODE_DEFAULT);
    EXPECT_TRUE(d->flags & BLOCK_FLAG_GROUP);
    EXPECT_EQ(d->refs, 11u);
    ASSERT_EQ(d->members.no, 1);
    EXPECT_EQ(d->members.first->type, ET_POINT);
    EXPECT_TRUE(same_pt(as_seg(d->members.first)->sp, DPT{0, 0}));
    EXPECT_EQ(group_serial, 1u);
    EXPECT_EQ(draw_list.no, 0);
}

// The handle and the address reach the same count: 11 to 10 through the handle, 10 to 9 through
// the address, and back to 10 with ref_default_block. Null releases nothing and returns 0.
TEST(BlockList, ReleasingTheDefaultOnlyCounts) {
    EXPECT_EQ(release_block(block_handle_default()), 1);
    EXPECT_EQ(default_block()->refs, 10u);
    EXPECT_EQ(release_block(default_block()), 1);
    EXPECT_EQ(default_block()->refs, 9u);
    EXPECT_EQ(block_list.no, 1);
    EXPECT_EQ(ref_default_block(), default_block());
    EXPECT_EQ(default_block()->refs, 10u);
    EXPECT_EQ(release_block(nullptr), 0);
}

TEST(BlockList, ResolveHandles) {
    BLOCK* g = make_glyph("ROMAN", 'A');
    // A live record of another type, so the null result below cannot come from a null argument. It
    // belongs to no list and has to be freed by hand.
    SNODE* not_a_block = new_point_xy(nullptr, 0, 0);
    EXPECT_EQ(resolve_block(nullptr), nullptr);
    EXPECT_EQ(resolve_block(block_handle_default()), default_block());
    EXPECT_EQ(resolve_block(g), g);
    EXPECT_EQ(resolve_block(reinterpret_cast<BLOCK*>(not_a_block)), nullptr);
    EXPECT_EQ(resolve_addref_block(g), g);
    EXPECT_EQ(g->refs, 2u);
    addref_block(g);
    EXPECT_EQ(g->refs, 3u);
    EXPECT_EQ(resolve_addref_block(nullptr), nullptr);
    free_enode(not_a_block);
}

TEST(BlockList, IndexAndPosition) {
    BLOCK* a = make_glyph("ROMAN", 'A');
    BLOCK* b = make_glyph("ROMAN", 'B');
    EXPECT_EQ(block_at_index(0), default_block());
    EXPECT_EQ(block_at_index(2), b);
    EXPECT_EQ(block_at_index(3), nullptr);
    EXPECT_EQ(block_at_index(-1), nullptr);
    EXPECT_EQ(block_index(block_handle_default()), 0);
    EXPECT_EQ(block_index(default_block()), 0);
    EXPECT_EQ(block_index(a), 1);
    EXPECT_EQ(block_index(b), 2);
    // Created outside the list, so it has no position and must be freed separately.
    BLOCK* stray = new_block(nullptr);
    EXPECT_EQ(block_index(stray), -1);
    EXPECT_EQ(block_index(nullptr), -1);
    free_enode(stray);
}

TEST(BlockList, FindGlyph) {
    BLOCK* a = make_glyph("ROMAN", 'A');
    // This definition is in the list, so the null expected for code 31 comes from the lookup's own
    // filter and not from absence, unlike 'B'.
    make_glyph("ROMAN", 31);
    BLOCK* group = make_glyph("ROMAN", 'G');
    group->flags |= BLOCK_FLAG_GROUP;
    BLOCK* big5 = make_glyph("KAI", 0xA4A4);
    struct Case {
        const char* font;
        unsigned code;
        BLOCK* want;
    };
    // 0x1A4A4 has the same low 16 bits as the stored 0xA4A4, so the lookup must not narrow the
    // requested code before comparing. ROMANX and ROM check that a prefix in either direction is
    // no match.
    const Case cases[] = {
        {"ROMAN", 'A', a},       {"roman", 'A', nullptr},  // case-sensitive
        {"ROMAN", 'B', nullptr}, {"ROMAN", 31, nullptr},   // control codes never
        {"ROMAN", 'G', nullptr},                           // groups are no glyphs
        {"KAI", 0xA4A4, big5},   {"KAI", 0x1A4A4, nullptr}, {"ROMANX", 'A', nullptr},
        {"ROM", 'A', nullptr},   {"", 0xFFFF, nullptr},    // the default is no glyph
    };
    for (const Case& c : cases) EXPECT_EQ(find_glyph_block(c.font, c.code), c.want) << c.font << " " << c.code;
}

TEST(BlockList, LastInstanceFreesItsGlyph) {
    // Starting from 0 makes the count equal the number of inserts, here 2 after both are placed.
    BLOCK* g = make_glyph("ROMAN", 'A', 0);
    INSERT* i1 = place(&draw_list, resolve_addref_block(g));
    INSERT* i2 = place(&draw_list, resolve_addref_block(g));
    EXPECT_EQ(g->refs, 2u);
    EXPECT_EQ(find_insert_of_block(&draw_list, g), i1);

    // The insert leaves the list before it is freed, otherwise draw_list would keep a pointer to
    // released memory. Freeing it takes the count from 2 to 1, so the glyph stays.
    ehead_unlink(&draw_list, i1);
    free_enode(i1);
    EXPECT_EQ(g->refs, 1u);
    EXPECT_EQ(block_list.no, 2);
    EXPECT_EQ(find_insert_of_block(&draw_list, g), i2);

    ehead_free(&draw_list);  // the last instance: the glyph goes too
    EXPECT_EQ(block_list.no, 1);
    EXPECT_EQ(find_glyph_block("ROMAN", 'A'), nullptr);
    EXPECT_EQ(default_block()->refs, 11u);
}

TEST(BlockList, InstancesOfTheDefaultByHandleOrAddress) {
    // A leading point makes the search step over an entity that is not an insert.
    new_point_xy(&draw_list, 0, 0);
    INSERT* by_handle = place(&draw_list, block_handle_default());
    // Supplies the reference that place did not take: 11 becomes 12, and freeing the drawing
    // returns it to 11.
    ref_default_block();
    EXPECT_EQ(find_insert_of_block(&draw_list, default_block()), by_handle);
    EXPECT_EQ(find_insert_of_block(&draw_list, block_handle_default()), by_handle);
    BLOCK* g = make_glyph("ROMAN", 'A');
    EXPECT_EQ(find_insert_of_block(&draw_list, g), nullptr);
    EXPECT_EQ(find_insert_of_block(nullptr, g), nullptr);
    ehead_free(&draw_list);
    EXPECT_EQ(default_block()->refs, 11u);
}

TEST(BlockList, GroupDefinitionReleasesItsGlyphs) {
    // A group whose members place a glyph; one instance of the group.
    BLOCK* glyph = make_glyph("ROMAN", 'A', 0);
    BLOCK* group = new_block(&block_list);
    group->flags |= BLOCK_FLAG_GROUP;
    place(&group->members, resolve_addref_block(glyph));
    place(&group->members, resolve_addref_block(glyph));
    place(&draw_list, resolve_addref_block(group));
    EXPECT_EQ(block_list.no, 3);

    // The release cascades: the group loses its only instance, its two inserts are freed with it,
    // and the glyph drops from 2 to 0. Only the default remains of the three definitions.
    ehead_free(&draw_list);
    EXPECT_EQ(block_list.no, 1);
}

TEST(BlockList, DefinitionsNestedDeepFreeWithoutRecursion) {
    // Each group places the one before it; the last one instance in the
    // drawing.  Freeing that instance frees the whole chain, deeper than a
    // stack frame per level could take.
    constexpr int kDepth = 100000;
    BLOCK* inner = make_glyph("ROMAN", 'A', 0);
    for (int i = 0; i < kDepth; ++i) {
        BLOCK* group = new_block(&block_list);
        group->flags |= BLOCK_FLAG_GROUP;
        place(&group->members, resolve_addref_block(inner));
        inner = group;
    }
    place(&draw_list, resolve_addref_block(inner));
    // The 100000 groups plus the innermost glyph and the default.
    ASSERT_EQ(block_list.no, kDepth + 2);

    ehead_free(&draw_list);
    EXPECT_EQ(block_list.no, 1);
    EXPECT_EQ(default_block()->refs, 11u);
}

TEST(BlockList, FreeingTheWholeListIgnoresCounts) {
    BLOCK* glyph = make_glyph("ROMAN", 'A', 5);
    BLOCK* group = new_block(&block_list);
    place(&group->members, resolve_addref_block(glyph));
    group->refs = 2;
    // The glyph stands at 6 and the group at 2 here, so neither could go if the counts were
    // respected.
    EXPECT_EQ(block_list_free(&block_list), 0);
    EXPECT_TRUE(ListMatches(block_list, {}));
    // ehead_free on the definition list frees it the same way.
    init_block_list();
    make_glyph("ROMAN", 'B', 3);
    EXPECT_EQ(ehead_free(&block_list), 0);
    EXPECT_TRUE(ListMatches(block_list, {}));
}

TEST(BlockList, ShapesOfAHandle) {
    // The stale count of 5 shows that the head is overwritten, not added to. The result shares the
    // definition's own members, so out must not be used to free them.
    EHEAD out{5, nullptr, nullptr};
    get_block_shapes(block_handle_default(), &out);
    EXPECT_EQ(out.no, 1);
    EXPECT_EQ(out.first, default_block()->members.first);
    get_block_shapes(nullptr, &out);
    EXPECT_TRUE(ListMatches(out, {}));
}

TEST(BlockList, DimensionFreesItsPartsAndText) {
    BLOCK* glyph = make_glyph("ROMAN", '1', 0);
    DIMENSION* d = zalloc_rec<DIMENSION>();
    d->type = ET_DIMENSION;
    d->text = static_cast<char*>(zalloc(6));
    std::strcpy(d->text, "25.4");
    // The dimension's parts hold the only counted instance of the glyph, so the glyph disappears
    // only if freeing the dimension also frees its parts.
    new_line_xy(&d->parts, 0, 0, 5, 0);
    place(&d->parts, resolve_addref_block(glyph));
    ehead_append(&draw_list, d);
    ehead_free(&draw_list);
    EXPECT_EQ(find_glyph_block("ROMAN", '1'), nullptr);
}

TEST(BlockList, ResetRestoresTheStartingState) {
    make_glyph("ROMAN", 'A');
    new_rect_xy(&draw_list, 0, 0, 1, 1);
    // These values differ from the starting ones, so the checks after the reset prove that both
    // were restored. The glyph with its count of 1 does not survive either.
    cur_fill = 3;
    group_serial = 40;
    entity_reset_globals();
    EXPECT_TRUE(ListMatches(draw_list, {}));
    ASSERT_EQ(block_list.no, 1);
    EXPECT_EQ(default_block()->refs, 11u);
    EXPECT_EQ(cur_fill, -1);
    EXPECT_EQ(group_serial, 1u);
}

}  // namespace
