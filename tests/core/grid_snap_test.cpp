// Grid setters: results and switches against the size of one device unit,
// and the erase/draw calls on the dots.
#include "core/grid_snap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct View {
    double grid = 10.0, step = 1.0, px = 0.5;
    int shown = 1, snap = 1;
};

View view;
std::vector<std::pair<int, double>> dots;  // (draw, spacing at the call)

void draw_dots(int draw, Dc*) { dots.push_back({draw, view.grid}); }

void bind() {
    view = View{};
    dots.clear();
    GRID_SETTINGS s{&view.grid, &view.shown, &view.step, &view.snap, &view.px, &draw_dots};
    set_grid_settings(&s);
}

TEST(GridSnap, GridSize) {
    struct Case {
        int shown;
        double size;
        int want;
        int shown_after;
        std::vector<std::pair<int, double>> calls;
    } cases[] = {
        {1, 10.0, 0, 1, {}},                   // unchanged: nothing redrawn
        {1, 2.0, 0, 1, {{0, 10.0}, {1, 2.0}}}, // erased at the old spacing, drawn at the new
        {1, 1.5, -1, 0, {{0, 10.0}}},          // exactly three device units: switched off
        {1, 0.2, -1, 0, {{0, 10.0}}},
        {0, 0.2, 0, 0, {}},                    // hidden: stored only
        {0, -4.0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        bind();
        view.shown = c.shown;
        EXPECT_EQ(set_grid_size(c.size, nullptr), c.want) << c.size;
        EXPECT_EQ(view.grid, c.size);
        EXPECT_EQ(view.shown, c.shown_after);
        EXPECT_EQ(dots, c.calls) << c.size;
    }
}

TEST(GridSnap, SnapStep) {
    struct Case {
        int snap;
        double step;
        int want;
        int snap_after;
    } cases[] = {
        {1, 1.0, 0, 1},   // unchanged
        {1, 0.5, 0, 1},   // exactly one device unit: kept
        {1, 0.49, -1, 0}, // smaller: switched off
        {0, 0.01, 0, 0},  // snap off: stored only
        {0, 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        bind();
        view.snap = c.snap;
        EXPECT_EQ(set_snap_step(c.step), c.want) << c.step;
        EXPECT_EQ(view.step, c.step);
        EXPECT_EQ(view.snap, c.snap_after);
        EXPECT_TRUE(dots.empty());
    }
    bind();
    EXPECT_EQ(set_grid_step(0.1), -1);  // the dialog's name for the same setter
}

TEST(GridSnap, UnboundChangesNothing) {
    set_grid_settings(nullptr);
    EXPECT_EQ(set_grid_size(0.1, nullptr), 0);
    EXPECT_EQ(set_snap_step(0.0), 0);
}

}  // namespace
