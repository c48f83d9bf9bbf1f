#include "text/glyphprofile.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/entity.h"
#include "core/transform.h"

namespace {

struct List {
    EHEAD h;
    List() { ehead_init(&h); }
    ~List() { ehead_free(&h); }
    void select_all() {
        ENODE* e = h.first;
        for (int i = 0; i < h.no; ++i, e = e->next) {
            e->flags |= EF_SELECTED;
            measure_entity(e);
        }
    }
};

// The scan line of number i of 41 in a cell of the given height at y0.
double line_y(int i) { return glyph_cell_origin_y - glyph_cell_height / 2 + i * glyph_cell_height / 20; }

}  // namespace

TEST(GlyphProfile, BarGivesItsEdgesOnInkLinesAndNeverLimitsElsewhere) {
    // Cells at two places and sizes: the values are relative to the cell.
    struct Cell {
        double ox, oy, w, h;
    };
    for (Cell cell : {Cell{0, 0, 100, 100}, Cell{-37.5, 210, 20, 40}}) {
        glyph_cell_origin_x = cell.ox;
        glyph_cell_origin_y = cell.oy;
        glyph_cell_width = cell.w;
        glyph_cell_height = cell.h;
        List l;
        // A bar from 0.4 to 0.6 cell, 0.1 to 0.9 cell high.
        new_rect_xy(&l.h, cell.ox + 0.4 * cell.w, cell.oy + 0.1 * cell.h, cell.ox + 0.6 * cell.w, cell.oy + 0.9 * cell.h);
        l.select_all();
        int16_t left[41], right[41];
        glyph_profile(left, right, &l.h, 41, 'I');
        for (int i = 0; i < 41; ++i) {
            double y = line_y(i);
            bool ink = y >= cell.oy + 0.1 * cell.h - 1e-9 && y <= cell.oy + 0.9 * cell.h + 1e-9;
            SCOPED_TRACE(i);
            if (ink) {
                EXPECT_EQ(left[i], 4000);
                EXPECT_EQ(right[i], 6000);
            } else {
                EXPECT_EQ(left[i], 6000);  // hi
                EXPECT_EQ(right[i], 4000);  // lo
            }
        }
    }
}

TEST(GlyphProfile, HyphenOfOneLineGetsAnEightLineBand) {
    List l;
    // A thin rectangle around line 20 (y = 50) only: 0.2 to 0.8 cell wide.
    new_rect_xy(&l.h, 20, 49, 80, 51);
    l.select_all();
    int16_t left[41], right[41];
    glyph_profile(left, right, &l.h, 41, 45);
    for (int i = 0; i < 41; ++i) {
        bool band = i >= 17 && i <= 24;  // 3 below, the ink line, 4 above
        EXPECT_EQ(left[i], band ? 2000 : 8000) << i;
        EXPECT_EQ(right[i], band ? 8000 : 2000) << i;
    }
    // Any other code keeps the single line.
    glyph_profile(left, right, &l.h, 41, 'x');
    EXPECT_EQ(left[19], 8000);
    EXPECT_EQ(left[20], 2000);
}

TEST(GlyphProfile, CrossingsOfEachShapeKind) {
    List l;
    new_line_xy(&l.h, 10, 50, 30, 50);               // horizontal on the line: none
    new_line_xy(&l.h, 0, 0, 20, 100);                // x = 10 at y = 50
    new_circle_xy(&l.h, 60, 40, 10);                 // top exactly on the line: one at 60
    new_arc_xy(&l.h, ET_ARC_CCW, 90, 40, 70, 40, 80, 40);  // upper half, radius 10: its top at y 50
    new_point_xy(&l.h, 5, 51);                       // a point within 2.5 of the line
    SNODE* b = new_bezier4_xy(&l.h, 0, 0, 40, 100, 0, 100, 40, 0);
    l.select_all();
    double xs[SCAN_CROSSINGS_MAX];
    int n = scan_crossings(xs, &l.h, 50);
    std::vector<double> got(xs, xs + n);
    ASSERT_EQ(n, 6);
    EXPECT_DOUBLE_EQ(got[0], 10);
    EXPECT_DOUBLE_EQ(got[1], 60);
    EXPECT_DOUBLE_EQ(got[2], 80);
    EXPECT_DOUBLE_EQ(got[3], 5);
    // The curve's middle vertex lies on the line: both chords there give it.
    EXPECT_DOUBLE_EQ(got[4], 20);
    EXPECT_DOUBLE_EQ(got[5], 20);
    EXPECT_DOUBLE_EQ(as_seg(l.h.first->next->next->next->next)->sp.y, 51);  // the point stays
    // Unselected entities give nothing.
    b->flags &= ~EF_SEL_MASK;
    EXPECT_EQ(scan_crossings(xs, &l.h, 50), 4);
}

TEST(GlyphProfile, CrossingsStopAt440AndValuesClamp) {
    List l;
    for (int i = 0; i < 300; ++i) new_line_xy(&l.h, i, 0, i, 100);
    l.select_all();
    double xs[SCAN_CROSSINGS_MAX + 8];
    for (double& x : xs) x = -7;
    EXPECT_EQ(scan_crossings(xs, &l.h, 50), 300);
    // Two crossings per entity: the 440th is the last stored.
    List two;
    for (int i = 0; i < 300; ++i) new_rect_xy(&two.h, i, 0, i + 0.5, 100);
    two.select_all();
    EXPECT_EQ(scan_crossings(xs, &two.h, 50), SCAN_CROSSINGS_MAX);
    EXPECT_EQ(xs[SCAN_CROSSINGS_MAX], -7);

    EXPECT_EQ(glyph_profile_value(1e6), 32767);
    EXPECT_EQ(glyph_profile_value(-1e6), -32768);
    EXPECT_EQ(glyph_profile_value(12.34), 1234);
    EXPECT_EQ(glyph_profile_value(-0.004), 0);  // truncation toward zero
}
