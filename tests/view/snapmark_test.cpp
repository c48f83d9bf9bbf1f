/*
 * Checks how snap marks, markers and the crosses of acquired points are drawn, and how the list of
 * acquired points grows and shrinks. Drawing is reversible: the same call made twice restores the
 * image, which is how marks are erased, so the tests compare whole images. The kind of a mark
 * decides which dotted lines or arcs go with its marker, and the background function decides the
 * colours. In TRACK_POINTS, acquired holds the points picked up and drawn those on the screen;
 * track_points_redraw brings the second in line with the first.
 */
#include "view/snapmark.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "platform/qt/dc.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/snapcmd.h"

namespace {

// A 200 x 200 device showing the world (0,0)-(100,100) at 0.5 mm per unit.
void set_device() {
    // Two pixels per world unit, so a horizontal line across the view covers 200 pixels.
    view_dev_w = 200;
    view_dev_h = 200;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = 200;
    dev_org_y = 200;
    set_view_window(0, 0, 100, 100);
}

QImage canvas(Qt::GlobalColor c) {
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

bool same_bytes(const QImage& a, const QImage& b) {
    // The full buffers are compared, so a single pixel that is not restored fails a test.
    return a.size() == b.size() && std::memcmp(a.constBits(), b.constBits(), static_cast<size_t>(a.sizeInBytes())) == 0;
}

// QImage::pixel gives alpha 255 for Format_RGB32, as qRgb does, so equal colours compare equal as
// whole values.
long count_of(const QImage& img, QRgb c) {
    long n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
    return n;
}

// Fills geom from the front and leaves the rest at its default. Callers pass six values or fewer:
// a line as its two end points, an arc as start, end and centre.
TRACK_POINT track(DPT pt, int shape, int geom_type, std::initializer_list<double> g) {
    TRACK_POINT t;
    t.acquired = 1;
    t.pt = pt;
    t.shape = shape;
    t.geom_type = geom_type;
    int i = 0;
    for (double v : g) t.geom[i++] = v;
    return t;
}

// One mark of every kind, with lines and arcs among their geometry.
std::vector<SNAP_MARK> every_kind() {
    std::vector<SNAP_MARK> v;
    SNAP_MARK m;
    m.kind = 1;
    m.shape = SNAP_END;
    m.pt = {50, 50};
    v.push_back(m);
    // Each mark starts from a fresh SNAP_MARK, or geometry and tracks of the previous one would
    // carry over.
    m = SNAP_MARK{};
    m.kind = 2;
    m.shape = SNAP_EXTEND;
    m.pt = {70, 20};
    m.geom_type = ET_LINE;
    const double ray[6] = {10, 20, 100, 20, 0, 0};
    std::memcpy(m.geom, ray, sizeof ray);
    v.push_back(m);
    m = SNAP_MARK{};
    m.kind = 3;
    m.shape = SNAP_INTERSECT;
    m.pt = {30, 60};
    m.geom_type = ET_ARC_CCW;
    const double arc[6] = {60, 40, 40, 60, 40, 40};
    std::memcpy(m.geom, arc, sizeof arc);
    m.track1 = track({60, 40}, SNAP_END, ET_ARC_CCW, {40, 40, 60, 40, 40, 40});
    v.push_back(m);
    m = SNAP_MARK{};
    m.kind = 4;
    m.shape = SNAP_EXTEND;
    m.pt = {80, 30};
    m.geom_type = ET_LINE;
    const double base[6] = {20, 30, 100, 30, 0, 0};
    std::memcpy(m.geom, base, sizeof base);
    // The tracked line x = 80 crosses the base line y = 30 at (80,30), the point of the mark.
    m.track1 = track({80, 80}, SNAP_MIDDLE, ET_LINE, {80, 0, 80, 100});
    v.push_back(m);
    m = SNAP_MARK{};
    m.kind = 5;
    m.shape = SNAP_EXTEND;
    m.pt = {25, 75};
    // The mark takes x = 25 from the first tracked point and y = 75 from the second, so it has no
    // geometry of its own.
    m.track1 = track({25, 10}, SNAP_CENTER, ET_ARC_CW, {0, 10, 50, 10, 25, 10});
    m.track2 = track({90, 75}, SNAP_QUADRANT, ET_LINE, {0, 75, 100, 75});
    v.push_back(m);
    return v;
}

class SnapMark : public ::testing::Test {
protected:
    void SetUp() override { set_device(); }
    // The background function is global; without this reset a test on black would pass its colours
    // on to the next one.
    void TearDown() override { set_mark_background_fn(nullptr); }
};

TEST_F(SnapMark, EveryMarkAndMarkerDrawnTwiceLeavesTheImage) {
    for (bool black : {false, true}) {
        // The plus turns the lambda into a plain function pointer, which the conditional needs to
        // pair it with nullptr.
        set_mark_background_fn(black ? +[]() -> COLORREF { return 0; } : nullptr);
        const QImage blank = canvas(black ? Qt::black : Qt::white);
        for (const SNAP_MARK& m : every_kind()) {
            QImage img = blank;
            Dc dc(&img);
            EXPECT_EQ(draw_mark(&m, &dc), m.kind);
            // Without this check, a call that draws nothing would pass the comparison after the
            // second drawing.
            EXPECT_FALSE(same_bytes(img, blank)) << "kind " << m.kind;
            EXPECT_EQ(draw_mark(&m, &dc), m.kind);
            EXPECT_TRUE(same_bytes(img, blank)) << "kind " << m.kind << (black ? " on black" : "");
        }
        // One bit for each marker shape.
        for (int shape : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}) {
            QImage img = blank;
            Dc dc(&img);
            draw_snap_marker(DPT{50, 50}, shape, &dc);
            EXPECT_FALSE(same_bytes(img, blank)) << shape;
            draw_snap_marker(DPT{50, 50}, shape, &dc);
            EXPECT_TRUE(same_bytes(img, blank)) << shape << (black ? " on black" : "");
        }
    }
}

TEST_F(SnapMark, ColoursFollowTheBackground) {
    // On white: blue markers, inverting dotted lines, red crosses.
    QImage img = canvas(Qt::white);
    {
        // Each Dc lives in its own block, so that none still refers to img when a new canvas is
        // assigned to it.
        Dc dc(&img);
        draw_snap_marker(DPT{50, 50}, SNAP_END, &dc);
    }
    EXPECT_GT(count_of(img, qRgb(0, 0, 255)), 40);
    img = canvas(Qt::white);
    {
        Dc dc(&img);
        draw_mark_line(DPT{0, 50}, DPT{100, 50}, &dc);
    }
    // The line spans 200 pixels, so a count below 200 shows gaps and one above 50 shows that a
    // fair part was drawn.
    const long black_px = count_of(img, qRgb(0, 0, 0));
    EXPECT_GT(black_px, 50);
    EXPECT_LT(black_px, 200);  // dotted, not solid
    img = canvas(Qt::white);
    TRACK_POINTS t;
    // Put straight into drawn, the list that draw_track_points reads. A cross needs the point
    // alone, so the geometry may be empty.
    t.drawn.push_back(track({50, 50}, SNAP_END, ET_LINE, {}));
    {
        Dc dc(&img);
        draw_track_points(&t, &dc);
    }
    EXPECT_GT(count_of(img, qRgb(255, 0, 0)), 20);

    // On black: yellow markers and crosses; the dotted lines leave it black.
    set_mark_background_fn(+[]() -> COLORREF { return 0; });
    img = canvas(Qt::black);
    {
        Dc dc(&img);
        draw_snap_marker(DPT{50, 50}, SNAP_END, &dc);
        draw_track_points(&t, &dc);
    }
    EXPECT_GT(count_of(img, qRgb(255, 255, 0)), 60);
    img = canvas(Qt::black);
    {
        Dc dc(&img);
        draw_mark_line(DPT{0, 50}, DPT{100, 50}, &dc);
    }
    EXPECT_TRUE(same_bytes(img, canvas(Qt::black)));
    // Without a device context nothing is drawn; unknown kinds draw nothing.
    SNAP_MARK m;
    m.kind = 1;
    // -1 reports a missing device context and -2 an unknown kind; otherwise the result is the kind
    // drawn.
    EXPECT_EQ(draw_mark(&m, nullptr), -1);
    m.kind = 7;
    img = canvas(Qt::white);
    Dc dc(&img);
    EXPECT_EQ(draw_mark(&m, &dc), -2);
    EXPECT_TRUE(same_bytes(img, canvas(Qt::white)));
}

TEST_F(SnapMark, AcquiredPointsKeepTheNewestEight) {
    TRACK_POINTS t;
    const double g[6] = {1, 2, 3, 4, 5, 6};
    // The result is 1 for a point added, -1 for one released and 0 for one ignored.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(track_point_add(&t, 1, ET_LINE, SNAP_END, DPT{double(i), 0}, g, nullptr), 1);
    ASSERT_EQ(t.acquired.size(), 8u);
    EXPECT_EQ(t.acquired.front().pt.x, 8.0);  // newest first
    EXPECT_EQ(t.acquired.back().pt.x, 1.0);   // the oldest (0) dropped
    EXPECT_EQ(t.acquired.front().geom[5], 6.0);
    EXPECT_EQ(track_point_find(&t, DPT{0, 0}), -1);
    // With 8, 7 and 6 in front, x = 5 sits at index 3. Both coordinates are off by 5e-7, half the
    // tolerance.
    EXPECT_EQ(track_point_find(&t, DPT{5 + 5e-7, -5e-7}), 3);

    // Acquiring an acquired point (within 1e-6) releases it.
    EXPECT_EQ(track_point_add(&t, 1, ET_LINE, SNAP_END, DPT{5 + 5e-7, 0}, g, nullptr), -1);
    EXPECT_EQ(t.acquired.size(), 7u);
    EXPECT_EQ(track_point_find(&t, DPT{5, 0}), -1);
    EXPECT_EQ(track_point_add(&t, 1, ET_LINE, SNAP_END, DPT{5 + 2e-6, 0}, g, nullptr), 1);
    EXPECT_EQ(t.acquired.size(), 8u);
    // No geometry: nothing happens.
    EXPECT_EQ(track_point_add(&t, 1, 0, SNAP_END, DPT{50, 0}, g, nullptr), 0);
    EXPECT_EQ(t.acquired.size(), 8u);

    track_points_copy(&t);
    ASSERT_EQ(t.drawn.size(), 8u);
    EXPECT_EQ(t.drawn[0].pt.x, t.acquired[0].pt.x);
    // Takes no device context, so it cannot erase crosses; a caller that has some on the screen
    // must do that first.
    track_points_clear(&t);
    EXPECT_TRUE(t.acquired.empty());
    EXPECT_TRUE(t.drawn.empty());
}

TEST_F(SnapMark, GeometryKeptPerTypeAndArcEnds) {
    // Number of geom values in use for entity types 0 to 10, where 0 means the type keeps none.
    // Types outside the range give 0 as well.
    const int want[11] = {0, 4, 6, 6, 3, 2, 6, 6, 0, 0, 0};
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(mark_geom_count(i), want[i]) << i;
    EXPECT_EQ(mark_geom_count(11), 0);
    EXPECT_EQ(mark_geom_count(-1), 0);

    // All four share the start (5,0) and the end (0,5). The check gives 1 at the arc's end, 0 at
    // its start, and -1 where it does not apply, because the snap was not End or the geometry is
    // no arc.
    const TRACK_POINT at_end = track({0, 5}, SNAP_END, ET_ARC_CCW, {5, 0, 0, 5, 0, 0});
    const TRACK_POINT at_start = track({5, 0}, SNAP_END, ET_ARC_CCW, {5, 0, 0, 5, 0, 0});
    const TRACK_POINT mid = track({0, 5}, SNAP_MIDDLE, ET_ARC_CCW, {5, 0, 0, 5, 0, 0});
    const TRACK_POINT line_end = track({0, 5}, SNAP_END, ET_LINE, {5, 0, 0, 5});
    EXPECT_EQ(track_arc_end_check(&at_end), 1);
    EXPECT_EQ(track_arc_end_check(&at_start), 0);
    EXPECT_EQ(track_arc_end_check(&mid), -1);
    EXPECT_EQ(track_arc_end_check(&line_end), -1);
}

TEST_F(SnapMark, CrossesFollowTheAcquiredPoints) {
    // The crosses depend on these two globals, so the test sets them itself.
    autoextend_on = 1;
    input_state = 1;
    const QImage blank = canvas(Qt::white);
    QImage img = blank;
    Dc dc(&img);
    TRACK_POINTS t;
    // The coordinates do not matter here; the type ET_LINE is enough for the points to be
    // accepted.
    const double g[6] = {};
    track_point_add(&t, 1, ET_LINE, SNAP_END, DPT{20, 20}, g, nullptr);
    track_points_redraw(&t, &dc);
    EXPECT_EQ(t.shown, 1);
    EXPECT_FALSE(same_bytes(img, blank));
    track_point_add(&t, 1, ET_LINE, SNAP_END, DPT{60, 60}, g, nullptr);
    track_points_redraw(&t, &dc);
    track_point_add(&t, 1, ET_LINE, SNAP_END, DPT{20, 20}, g, nullptr);  // released
    track_point_add(&t, 1, ET_LINE, SNAP_END, DPT{60, 60}, g, nullptr);  // released
    // acquired is empty by now, so both crosses have to be erased from what drawn still holds.
    track_points_redraw(&t, &dc);
    EXPECT_EQ(t.shown, 0);
    EXPECT_TRUE(same_bytes(img, blank));

    // While entities are selected (state 6) the crosses are left alone.
    input_state = 6;
    track_point_add(&t, 1, ET_LINE, SNAP_END, DPT{20, 20}, g, nullptr);
    // The point has entered acquired, but neither drawn nor shown follows it in this state.
    track_points_redraw(&t, &dc);
    EXPECT_EQ(t.shown, 0);
    EXPECT_TRUE(t.drawn.empty());
    EXPECT_TRUE(same_bytes(img, blank));
}

}  // namespace
