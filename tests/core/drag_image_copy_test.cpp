// The copy a drag image is made of (copy_selected_limited) is cut short and
// loose only while it is made.  Every copy made after it reads a glyph's
// closed outlines whole, the hole marked as an island included: the island
// tree of a character then holds its letter and its hole, however the drag
// image's copy ended (a few shapes, or stopped at the limit).
#include <gtest/gtest.h>

#include <string>

#include "core/entity.h"
#include "core/island.h"
#include "core/transform.h"

namespace {

// A glyph of a 10 mm square with a square hole, the hole marked as an
// island, placed at (x, y); selected.
INSERT* glyph_with_hole(double x, double y) {
    BLOCK* b = new_block(&block_list);
    b->refs = 1;
    new_rect_xy(&b->members, 0, 0, 10, 10);
    PNODE* hole = new_rect_xy(&b->members, 3, 3, 7, 7);
    hole->flags = (hole->flags & ~EF_NODE_KIND_MASK) | (2u << EF_NODE_KIND_SHIFT);
    for (ENODE* m = b->members.first; m; m = m->next) measure_entity(m);
    INSERT* i = new_insert(&draw_list, x, y, 1, 1, 0, 0);
    i->block = b;
    addref_block(b);
    measure_entity(i);
    i->flags = (i->flags & ~EF_SEL_MASK) | EF_SELECTED;
    return i;
}

// Contours of the island tree of the selected shapes, instances expanded.
int contours_read() {
    CHEAD tree;
    if (build_island_tree(&draw_list, &tree, 1, 0) <= 0) return 0;
    int n = 0;
    for (CONTOUR* c = tree.first; c; c = c->next) n += 1 + c->children.no;
    free_contour_tree(&tree);
    return n;
}

}  // namespace

TEST(DragImageCopy, LeavesTheCopiesAfterItWhole) {
    const struct {
        const char* name;
        int lines;  // selected lines beside the glyph
    } cases[] = {{"a few shapes", 3}, {"stopped at the limit", COPY_LIMIT + 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        glyph_with_hole(0, 0);
        for (int k = 0; k < c.lines; ++k) new_line_xy(&draw_list, 20 + k, 0, 20 + k, 1)->flags |= EF_SELECTED;
        ASSERT_EQ(contours_read(), 2) << "the letter and its hole, before any drag";

        EHEAD drag{};
        copy_selected_limited(&draw_list, &drag);
        EXPECT_LE(drag.no, COPY_LIMIT);
        ehead_free(&drag);

        EXPECT_EQ(copy_limit_on, 0) << "the drag image's limit outlives it";
        EXPECT_EQ(contours_read(), 2) << "the letter and its hole, after the drag";
        EHEAD whole{};
        EXPECT_EQ(copy_selected_exploded(&draw_list, &whole), 0);
        EXPECT_EQ(whole.no, 2 + c.lines) << "an exploding copy after the drag stops short or falls apart";
        ehead_free(&whole);
    }
}
