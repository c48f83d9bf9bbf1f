// Measuring a run of instances (a drawing being read) from their
// definition's box, kept for each size and angle, gives the boxes measuring
// every instance by its own placed members gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

#include "core/entity.h"
#include "core/measure_run.h"
#include "core/transform.h"
#include "platform/reset.h"

namespace {

// A glyph-like definition with every member kind a glyph holds: a closed
// outline of lines, both arcs and both curves around a hole, a lone line,
// arc, circle, point and curves.
BLOCK* every_member_glyph() {
    BLOCK* b = new_block(&block_list);
    b->code = 'Q';
    PNODE* outer = new_pline_xy(&b->members, 0.0, 0.0, 0.0, 0.0);
    CREAT_SET_PLINE_XY(outer, 0.6, 0.0);
    CREAT_SET_PARC_XY(outer, ET_ARC_CCW, 0.8, 0.2, 0.6, 0.2);
    CREAT_SET_PBEZ3_XY(outer, 0.7, 0.9, 1.05, 0.6);
    CREAT_SET_PBEZ4_XY(outer, 0.1, 0.8, 0.5, 1.1, 0.3, 0.6);
    CREAT_SET_PARC_XY(outer, ET_ARC_CW, 0.0, 0.0, 0.2, 0.4);
    outer->flags |= EF_CLOSED;
    PNODE* hole = new_pline_xy(&b->members, 0.3, 0.4, 0.3, 0.4);
    CREAT_SET_PARC_XY(hole, ET_ARC_CCW, 0.5, 0.4, 0.4, 0.4);
    CREAT_SET_PARC_XY(hole, ET_ARC_CCW, 0.3, 0.4, 0.4, 0.4);
    hole->flags |= EF_CLOSED;
    new_line_xy(&b->members, 0.9, 0.0, 1.0, 0.3);
    new_arc_xy(&b->members, ET_ARC_CW, 0.95, 0.95, 0.75, 0.95, 0.85, 0.95);
    new_circle_xy(&b->members, 0.15, 0.85, 0.08);
    new_point_xy(&b->members, -0.2, 1.2);
    new_bezier3_xy(&b->members, 0.0, -0.1, 1.0, -0.1, 0.5, -0.3);
    new_bezier4_xy(&b->members, 1.1, 0.0, 1.1, 1.0, 1.4, 0.3, 0.8, 0.7);
    return b;
}

struct Placing {
    double xs, ys, slant, angle;
};

INSERT* placed(BLOCK* b, double x, double y, const Placing& p) {
    INSERT* i = new_insert(&draw_list, x, y, p.xs, p.ys, p.slant, p.angle);
    i->block = b;
    addref_block(b);
    return i;
}

// Measures every instance of the drawing both ways and compares the stored
// boxes exactly.
void expect_run_boxes_equal_each() {
    std::vector<std::array<float, 4>> each;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        measure_entity(e);
        each.push_back({as_insert(e)->box[0], as_insert(e)->box[1], as_insert(e)->box[2], as_insert(e)->box[3]});
        std::fill(std::begin(as_insert(e)->box), std::end(as_insert(e)->box), -7.0f);
    }
    MeasureRun run;
    size_t k = 0;
    for (ENODE* e = draw_list.first; e; e = e->next, ++k) {
        const INSERT* i = as_insert(e);
        EXPECT_EQ(run.measure(e), 1);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(i->box[c], each[k][static_cast<size_t>(c)])
                << "instance " << k << " at " << i->x << ", " << i->y << " scale " << i->xscale << ", " << i->yscale
                << " slant " << i->slant << " angle " << i->angle << " corner " << c;
    }
}

class MeasureRunTest : public ::testing::Test {
protected:
    void SetUp() override { reset_all_globals(); }
    void TearDown() override { reset_all_globals(); }
};

// Texts of a few placings each (upright, turned, mirrored both ways,
// slanted, stretched, tiny, so large its curves are flattened finer), the
// characters of one text at many insertion points far and near.
TEST_F(MeasureRunTest, TextsOfRotatedScaledMirroredGlyphsGetTheirOwnBoxes) {
    BLOCK* glyphs[2] = {every_member_glyph(), every_member_glyph()};
    const Placing placings[] = {{1, 1, 0, 0},    {2.5, 2.5, 0, 0.7},  {-1.5, 1.5, 0, 0}, {1, -2, 0, 2.2},
                                {0.8, 1.3, 0.3, 0}, {-3, 2, 0.25, 4.0}, {0.01, 0.01, 0, 1}, {5000, 5000, 0, 0.3}};
    for (const Placing& p : placings)
        for (int k = 0; k < 12; ++k) placed(glyphs[k % 2], -1000.0 + 173.7 * k, 0.3 * k - 5e4 * (k % 3), p);
    expect_run_boxes_equal_each();
}

// Seeded random placings, each used by a text of eight characters at random
// insertion points.
TEST_F(MeasureRunTest, RandomTextsAgreeWithMeasuringEachInstance) {
    BLOCK* glyph = every_member_glyph();
    std::mt19937 rng(9702);
    std::uniform_real_distribution<double> scale(0.05, 40.0), slant(-0.5, 0.5), angle(0.0, 6.283), at(-3e3, 3e3);
    std::bernoulli_distribution flip(0.3);
    for (int t = 0; t < 60; ++t) {
        const Placing p{scale(rng) * (flip(rng) ? -1 : 1), scale(rng) * (flip(rng) ? -1 : 1),
                        flip(rng) ? slant(rng) : 0.0, angle(rng)};
        for (int k = 0; k < 8; ++k) placed(glyph, at(rng), at(rng), p);
    }
    expect_run_boxes_equal_each();
}

// Definitions measured member by member: one with nothing in it, one holding
// an instance of another; and entities other than instances.
TEST_F(MeasureRunTest, EmptyAndNestedDefinitionsAndOtherEntities) {
    BLOCK* inner = every_member_glyph();
    BLOCK* outer = new_block(&block_list);
    INSERT* nested = new_insert(&outer->members, 2.0, 1.0, 0.5, 0.5, 0.0, 0.3);
    nested->block = inner;
    addref_block(inner);
    new_line_xy(&outer->members, 0, 0, 3, 0);
    BLOCK* empty = new_block(&block_list);
    for (int k = 0; k < 3; ++k) {
        placed(outer, 10.0 * k, 1.0, {2, 2, 0, 0.5});
        placed(empty, 10.0 * k, 1.0, {2, 2, 0, 0.5});
    }
    expect_run_boxes_equal_each();

    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PBEZ3(p, DPT{2, 0}, DPT{1, 3});
    ASSERT_EQ(measure_entity(p), 1);
    float want[4];
    std::copy(std::begin(p->box), std::end(p->box), want);
    std::fill(std::begin(p->box), std::end(p->box), 0.0f);
    MeasureRun run;
    ASSERT_EQ(run.measure(p), 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p->box[k], want[k]) << "corner " << k;
    free_enode(p);
    EXPECT_EQ(run.measure(nullptr), 0);
}

}  // namespace
