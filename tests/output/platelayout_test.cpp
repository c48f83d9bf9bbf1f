// Multi-piece layout: the worked examples of multi-plate fill, boundary
// lines and long-plate tiling, the refusal of sizes that cannot be laid
// out, and the invariants of random layouts.
#include "outkit/platelayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/reset.h"

namespace {

// An expected piece. For an unturned one, dx and dy are its lower left corner less the layout's
// origin; for a turned one they carry a clockwise quarter turn about the origin to its place.
struct Place {
    int rotated;
    double dx, dy, x1, y1, x2, y2;
};
struct Line {
    double x1, y1, x2, y2;
};

class Layout : public ::testing::Test {
protected:
    void SetUp() override { reset_all_globals(); }
    void TearDown() override { reset_all_globals(); }

    // Pieces are compared in the order they were laid. The count is asserted first, so a short
    // list ends the helper before data is read past its end; the calling test still goes on.
    static void expect_places(const PlateLayout& L, const std::vector<Place>& want) {
        ASSERT_EQ(L.plates.count, static_cast<int>(want.size()));
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            const PLATE_REC& p = L.plates.data[i];
            EXPECT_EQ(p.rotated, want[i].rotated);
            EXPECT_EQ(p.selected, 1);
            EXPECT_EQ(p.edges, 0);
            EXPECT_DOUBLE_EQ(p.dx, want[i].dx);
            EXPECT_DOUBLE_EQ(p.dy, want[i].dy);
            EXPECT_DOUBLE_EQ(p.x1, want[i].x1);
            EXPECT_DOUBLE_EQ(p.y1, want[i].y1);
            EXPECT_DOUBLE_EQ(p.x2, want[i].x2);
            EXPECT_DOUBLE_EQ(p.y2, want[i].y2);
        }
    }
    // Order and direction both count: a line stored with its ends swapped fails.
    static void expect_lines(const PlateLayout& L, const std::vector<Line>& want) {
        ASSERT_EQ(L.lines.count, static_cast<int>(want.size()));
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            const PLATE_LINE& l = L.lines.data[i];
            EXPECT_DOUBLE_EQ(l.x1, want[i].x1);
            EXPECT_DOUBLE_EQ(l.y1, want[i].y1);
            EXPECT_DOUBLE_EQ(l.x2, want[i].x2);
            EXPECT_DOUBLE_EQ(l.y2, want[i].y2);
        }
    }
};

TEST_F(Layout, FivePiecesOfOneHundredInTwoRows) {
    // The same layout with the first piece at the origin and elsewhere:
    // only the moves change.
    for (const double off : {0.0, 25.0}) {
        SCOPED_TRACE(off);
        PlateLayout L;
        L.table_w = 350;
        L.table_h = 300;
        L.piece_w = L.piece_h = 100;
        L.origin_x = off;
        L.origin_y = 2 * off;
        L.bound_lines = 1;
        // 350 by 300 holds three columns and three rows of 100. Five pieces fill the bottom row
        // with three and start the second with two.
        EXPECT_EQ(L.FillMulti(5, 0, 0, 350, 300), 5);
        expect_places(L, {{0, 0 - off, 0 - 2 * off, 0, 0, 100, 100},
                          {0, 100 - off, 0 - 2 * off, 100, 0, 200, 100},
                          {0, 200 - off, 0 - 2 * off, 200, 0, 300, 100},
                          {0, 0 - off, 100 - 2 * off, 0, 100, 100, 200},
                          {0, 100 - off, 100 - 2 * off, 100, 100, 200, 200}});
        // Each line runs only as far as pieces touch it: the one at y 200 stops at x 200, above
        // the second row's two pieces, and the one at x 300 stops at y 100.
        expect_lines(L, {{0, 0, 300, 0},
                         {0, 100, 300, 100},
                         {0, 200, 200, 200},
                         {0, 0, 0, 200},
                         {100, 0, 100, 200},
                         {200, 0, 200, 200},
                         {300, 0, 300, 100}});
        // The first rectangle is the piece where it is drawn, so it follows the origin, while the
        // area stays where the call put it.
        EXPECT_EQ(L.first_x, off);
        EXPECT_EQ(L.first_x2, off + 100);
        EXPECT_EQ(L.area_x2, 350);
        EXPECT_EQ(L.plates.step, 5);
        EXPECT_EQ(L.lines.step, 5);
    }
}

TEST_F(Layout, TheStripTakesTurnedPieces) {
    PlateLayout L;
    L.table_w = L.table_h = 1000;
    L.piece_w = 100;
    L.piece_h = 40;
    L.bound_lines = 1;
    // Upright pieces make a grid of 2 by 2, 200 wide and 80 high. The strip left at the right is
    // 50 wide and 100 high, so one piece turned to 40 by 100 fits there, which makes five.
    EXPECT_EQ(L.FillMulti(0, 0, 0, 250, 100), 5);
    EXPECT_EQ(L.FillMulti(6, 0, 0, 250, 100), 5);
    // The turned piece has dy 100 though it starts at y 0: turned clockwise about the origin it
    // reaches from y -100 to 0, and the move lifts it by its full height.
    expect_places(L, {{0, 0, 0, 0, 0, 100, 40},
                      {0, 100, 0, 100, 0, 200, 40},
                      {0, 0, 40, 0, 40, 100, 80},
                      {0, 100, 40, 100, 40, 200, 80},
                      {1, 200, 100, 200, 0, 240, 100}});
    // A closed frame around the grid and the turned piece.
    expect_lines(L, {{0, 0, 240, 0},
                     {0, 40, 200, 40},
                     {0, 80, 200, 80},
                     {0, 0, 0, 80},
                     {100, 0, 100, 80},
                     {200, 0, 200, 100},
                     {200, 100, 240, 100},
                     {240, 0, 240, 100}});
}

TEST_F(Layout, CountingLeavesTheListsAsTheyAre) {
    PlateLayout L;
    L.table_w = 350;
    L.table_h = 300;
    L.piece_w = L.piece_h = 100;
    L.copies = 2;
    L.area_w = 350;
    L.area_h = 300;
    // Lays the two stored copies in the stored area, which gives the counting calls below a list
    // they could disturb.
    EXPECT_EQ(L.FillStored(), 2);
    for (const int n : {0, -4}) {
        // A number of 0 or less only counts what fits, here 3 by 3, and the two pieces laid before
        // stay listed.
        EXPECT_EQ(L.FillMulti(n, 0, 0, 350, 300), 9);
        EXPECT_EQ(L.plates.count, 2);
    }
    // The area is clipped to the table: from x 100 only two columns fit.
    EXPECT_EQ(L.FillMulti(0, 100, 0, 1000, 1000), 6);
    // More than fit: as many as fit.
    EXPECT_EQ(L.FillMulti(20, 0, 0, 350, 300), 9);
    EXPECT_EQ(L.plates.count, 9);
    // Not one fits across.
    EXPECT_EQ(L.FillMulti(3, 0, 0, 99, 300), -1);
}

TEST_F(Layout, LongPlateTiles) {
    struct Case {
        const char* what;
        double pw, ph, tw, th, ov;
        int kind, cols, rows;
        double tile_w, tile_h;
        std::vector<int> edges;
    };
    // Tiles share the overlap, so n of them cover n times the tile less n - 1 overlaps. In the
    // first case two tiles of 350 reach only 680 and three reach 1010, so three are needed for
    // 1000, each (1000 + 2 * 20) / 3 wide.
    const Case cases[] = {
        {"one row of three", 1000, 300, 350, 400, 20, 3, 3, 1, 1040.0 / 3, 300, {3, 0, 12}},
        {"as wide as the table: one column", 350, 800, 350, 400, 0, 1, 1, 2, 350, 400, {11, 14}},
        {"one tile", 100, 100, 350, 400, 10, 1, 1, 1, 100, 100, {11}},
        {"two by two", 600, 700, 350, 400, 50, 1, 2, 2, 325, 375, {3, 6, 9, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlateLayout L;
        L.piece_w = c.pw;
        L.piece_h = c.ph;
        L.table_w = c.tw;
        L.table_h = c.th;
        L.overlap = c.ov;
        L.origin_x = 5;
        L.origin_y = 7;
        // With 1 the call only counts and leaves the list empty; with 0 it returns the same number
        // and lays the tiles.
        EXPECT_EQ(L.FillLong(1), c.cols * c.rows);
        EXPECT_EQ(L.plates.count, 0);
        EXPECT_EQ(L.FillLong(0), c.cols * c.rows);
        EXPECT_EQ(L.kind, c.kind);
        EXPECT_EQ(L.cols, c.cols);
        EXPECT_EQ(L.rows, c.rows);
        // Taken as a difference, the size does not depend on the origin of 5 and 7 set above.
        EXPECT_DOUBLE_EQ(L.first_x2 - L.first_x, c.tile_w);
        EXPECT_DOUBLE_EQ(L.first_y2 - L.first_y, c.tile_h);
        EXPECT_EQ(L.tile_table_w, c.tw);
        ASSERT_EQ(L.plates.count, static_cast<int>(c.edges.size()));
        for (int i = 0; i < L.plates.count; ++i) {
            const PLATE_REC& p = L.plates.data[i];
            EXPECT_EQ(p.edges, c.edges[i]) << i;
            EXPECT_EQ(p.selected, 1);
            EXPECT_NEAR(p.x2 - p.x1, c.tile_w, 1e-9);
            EXPECT_NEAR(p.y2 - p.y1, c.tile_h, 1e-9);
            // Column by column, each bottom-up.
            EXPECT_NEAR(p.x1, (i / c.rows) * (c.tile_w - c.ov), 1e-9);
            // Neighbours start one tile less the overlap apart. In the two by two case that is 375
            // - 50 = 325, so the upper row runs from 325 to 700, the height of the piece.
            EXPECT_NEAR(p.y1, (i % c.rows) * (c.tile_h - c.ov), 1e-9);
        }
        // The last tile ends at the far corner of the piece.
        EXPECT_NEAR(L.plates.data[L.plates.count - 1].x2, c.pw, 1e-9);
        EXPECT_NEAR(L.plates.data[L.plates.count - 1].y2, c.ph, 1e-9);
    }
}

TEST_F(Layout, SizesThatCannotBeLaidOutAreRefused) {
    struct Case {
        const char* what;
        double pw, ph, tw, th, ov;
    };
    // The overlap must be smaller than both table sides, or a further tile would gain no ground.
    // That holds even where one tile would do: in the third case the piece is 300 high on a table
    // of 400, yet an overlap of 400 is refused.
    const Case cases[] = {
        {"overlap equal to the table width", 1000, 300, 350, 400, 350},
        {"overlap above the table width", 1000, 300, 350, 400, 500},
        {"overlap equal to the table height", 1000, 300, 500, 400, 400},
        {"negative overlap", 1000, 300, 350, 400, -1},
        {"piece width 0", 0, 300, 350, 400, 10},
        {"piece height 0", 100, 0, 350, 400, 10},
        {"table width 0", 100, 100, 0, 400, 0},
        {"not a number", NAN, 100, 350, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlateLayout L;
        L.table_w = 350;
        L.table_h = 400;
        L.piece_w = L.piece_h = 50;
        // Three pieces are laid with good sizes first, so that the list shows what a refused call
        // does to it.
        ASSERT_EQ(L.FillMulti(3, 0, 0, 350, 400), 3);
        L.piece_w = c.pw;
        L.piece_h = c.ph;
        L.table_w = c.tw;
        L.table_h = c.th;
        L.overlap = c.ov;
        EXPECT_EQ(L.FillLong(1), -1);
        EXPECT_EQ(L.plates.count, 3);
        // A refused count keeps the old pieces, but a refused laying call has already emptied the
        // list, so no stale layout remains after it.
        EXPECT_EQ(L.FillLong(0), -1);
        EXPECT_EQ(L.plates.count, 0);
        // Only bad piece sizes are tried on FillMulti as well. NaN compares unequal to 0, so it
        // needs its own test.
        if (c.pw == 0 || c.ph == 0 || std::isnan(c.pw)) {
            ASSERT_EQ(L.FillMulti(0, 0, 0, 350, 400), -1);
            // Adds a line so that the refused call below can be seen to empty the line list too.
            L.AddLine(0, 0, 1, 1);
            EXPECT_EQ(L.FillMulti(3, 0, 0, 350, 400), -1);
            EXPECT_EQ(L.lines.count, 0);
        }
    }
}

TEST_F(Layout, RandomLayoutsNeverOverlapAndStayInsideTheArea) {
    // The fixed seed repeats the same layouts on every run with one standard library, so a failing
    // round can be found again by its number.
    std::mt19937 rng(20261213);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int laid = 0, turned = 0;
    for (int round = 0; round < 400; ++round) {
        PlateLayout L;
        L.table_w = uni(50, 1200);
        L.table_h = uni(50, 900);
        L.piece_w = uni(5, 300);
        L.piece_h = uni(5, 300);
        L.origin_x = uni(-50, 50);
        L.origin_y = uni(-50, 50);
        L.bound_lines = round % 2;
        const double x0 = uni(0, L.table_w / 3), y0 = uni(0, L.table_h / 3);
        const double w = uni(10, 1300), h = uni(10, 1000);
        // At least 1, since 0 would ask for a count instead of a layout.
        const int n = static_cast<int>(uni(1, 120));
        const int fit = L.FillMulti(0, x0, y0, w, h);
        const int got = L.FillMulti(n, x0, y0, w, h);
        SCOPED_TRACE(round);
        if (fit < 0) {
            EXPECT_EQ(got, -1);
            continue;
        }
        // Counting and laying must agree: the call lays what was asked for or what fits, whichever
        // is less.
        ASSERT_EQ(got, std::min(n, fit));
        ASSERT_EQ(L.plates.count, got);
        ++laid;
        // Counts layouts that hold a turned piece, not the turned pieces themselves.
        for (int i = 0; i < L.plates.count; ++i)
            if (L.plates.data[i].rotated) {
                ++turned;
                break;
            }
        // The area ends at the table's edge when the requested size reaches past it.
        const double ax2 = std::min(x0 + w, L.table_w), ay2 = std::min(y0 + h, L.table_h);
        const double eps = 1e-9;
        for (int i = 0; i < L.plates.count; ++i) {
            const PLATE_REC& p = L.plates.data[i];
            EXPECT_GE(p.x1, x0 - eps);
            EXPECT_GE(p.y1, y0 - eps);
            EXPECT_LE(p.x2, ax2 + eps);
            EXPECT_LE(p.y2, ay2 + eps);
            const double pw = p.rotated ? L.piece_h : L.piece_w, ph = p.rotated ? L.piece_w : L.piece_h;
            EXPECT_NEAR(p.x2 - p.x1, pw, eps);
            EXPECT_NEAR(p.y2 - p.y1, ph, eps);
            for (int j = 0; j < i; ++j) {
                const PLATE_REC& q = L.plates.data[j];
                // The shared width and height of two pieces, negative when they lie apart. Pieces
                // at 0 to 100 and 100 to 200 give 0, so touching edges pass; only an overlap in
                // both directions is a fault.
                const double ox = std::min(p.x2, q.x2) - std::max(p.x1, q.x1);
                const double oy = std::min(p.y2, q.y2) - std::max(p.y1, q.y1);
                EXPECT_FALSE(ox > eps && oy > eps) << "plates " << j << " and " << i;
            }
        }
        // The boundary lines are horizontal or vertical and lie in the area.
        for (int i = 0; i < L.lines.count; ++i) {
            const PLATE_LINE& l = L.lines.data[i];
            // Compared exactly, so both ends of a line must carry the very same coordinate, not
            // one computed twice with different rounding.
            EXPECT_TRUE(l.x1 == l.x2 || l.y1 == l.y2);
            for (const double x : {l.x1, l.x2}) EXPECT_TRUE(x >= x0 - eps && x <= ax2 + eps);
            for (const double y : {l.y1, l.y2}) EXPECT_TRUE(y >= y0 - eps && y <= ay2 + eps);
        }
    }
    // Keeps the checks above from passing on nothing: enough rounds must lay pieces, and enough of
    // those must use turned ones.
    EXPECT_GT(laid, 200);
    EXPECT_GT(turned, 20);
}

TEST_F(Layout, ArraysGrowByTheirStep) {
    PlateLayout L;
    // A step of 0 must still let the array grow, or the first line could not be stored.
    L.lines.step = 0;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(L.AddLine(i, 0, i, 1));
    EXPECT_EQ(L.lines.count, 100);
    EXPECT_GE(L.lines.capacity, 100);
    EXPECT_EQ(L.lines.data[99].x1, 99);
    L.ClearLists();
    L.lines.step = 7;
    L.AddLine(0, 0, 1, 1);
    // The capacity was at least 100 before, so exactly 7 shows that ClearLists gave up the storage
    // and that the new step sets the first size.
    EXPECT_EQ(L.lines.capacity, 7);
    // The program's layout starts empty again.
    plate_layout.piece_w = 3;
    plate_layout.AddLine(0, 0, 1, 1);
    reset_all_globals();
    EXPECT_EQ(plate_layout.lines.count, 0);
    EXPECT_EQ(plate_layout.piece_w, 0);
    // The sign returns to 1, not to 0 like the sizes, so clearing the whole structure to zeros
    // would not be a reset.
    EXPECT_EQ(plate_layout.y_sign, 1.0);
}

}  // namespace
