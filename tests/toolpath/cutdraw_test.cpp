// Drawing of cut_list on a real canvas (pixels read back), the re-linking of
// rapids after an edit, and the statistics of a list.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <vector>

#include "core/transform.h"
#include "platform/qt/dc.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutdraw.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/tooltable.h"
#include "view/attrs.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A w x h device showing the world from (0, 0) at mm millimetres per unit.
void set_device(int w, int h, double mm) {
    view_dev_w = w;
    view_dev_h = h;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = w;
    dev_org_y = h;
    set_view_window(0, 0, w * mm, h * mm);
}

QRgb rgb_of(COLORREF c) { return to_qcolor(c).rgb(); }

// Pixels of a colour in column x.
int run_in_column(const QImage& img, int x, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixel(x, y) == c) ++n;
    return n;
}

int count_colour(const QImage& img, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == c) ++n;
    return n;
}

class CutDraw : public ::testing::Test {
protected:
    void SetUp() override {
        // Tool 2 is a 60 degree V tool, tool 3 a flat 2 mm one.
        tool_table.LoadText("[MM]\n1/3/100/50/18000/\n2/6/200/80/12000/60/\n3/2/100/50/18000/\n");
        canvas_.fill(Qt::white);
        set_device(800, 600, 0.1);  // 10 units per millimetre
        cfg_draw_clf_flag = 0;      // no rapids, arrows or marks
        install_toolpath_commands();
    }
    QImage canvas_{800, 600, QImage::Format_RGB32};
    Dc dc_{&canvas_, Dc::Canvas};
};

}  // namespace

TEST_F(CutDraw, VToolPlungeDrawsTheWidthAtItsDepth) {
    prog_origin = {0, 0, 10};
    z_work_plane = 0;
    cur_tool = 2;
    reset_cut_state();
    add_rapid_xy(10, 30, nullptr);
    add_feed_z(-2);
    add_cut_line(70, 30, nullptr);
    tool_width_sim = 1;
    draw_cut_list(&cut_list, CUT_DRAW_NORMAL, &dc_);
    const double expect_px = 2 * std::tan(kPi / 6) * 2 / 0.1;  // 23.09
    const int got = run_in_column(canvas_, 400, rgb_of(color_palette[4]));
    EXPECT_NEAR(got, expect_px, 1.0);
    EXPECT_NEAR(cut_draw_state().width, 2 * std::tan(kPi / 6) * 2, 1e-12);

    // Without the tool width the same list is one unit wide.
    canvas_.fill(Qt::white);
    tool_width_sim = 0;
    draw_cut_list(&cut_list, CUT_DRAW_NORMAL, &dc_);
    EXPECT_EQ(run_in_column(canvas_, 400, rgb_of(color_palette[4])), 1);

    // With a device context but without the draw bit nothing is shown, and
    // the builders still continue from the end of the list.
    canvas_.fill(Qt::white);
    cut_pos = {};
    draw_cut_list(&cut_list, CUT_DRAW_TYPE_COLOURS, &dc_);
    EXPECT_EQ(count_colour(canvas_, rgb_of(color_palette[4])), 0);
    EXPECT_EQ(cut_pos.x, 70);
    EXPECT_EQ(cut_pos.z, -2);
}

// A clockwise circle of radius 5 compensated on side 1 with a drawn width of
// 2 is drawn at radius 6 and adds 2 pi 6 to the cut length.
TEST_F(CutDraw, CompensatedCircleUsesTheDrawnWidth) {
    CUTHEAD list{};
    CUTNODE* tool = new_cut_node(CT_TOOL);
    tool->d.ivalue = 3;
    cut_append(&list, tool);
    CUTNODE* c = new_cut_node(CT_CIRCLE_CW | (1u << CUT_MODE_SHIFT));
    c->d.circle.centre = {40, 30};
    c->d.circle.from = {45, 30};
    c->d.circle.radius = 5;
    cut_append(&list, c);
    draw_cut_list(&list, CUT_DRAW_NORMAL, &dc_);
    ASSERT_EQ(cut_draw_state().width, 2);
    const QRgb cut = rgb_of(color_palette[4]);
    // Along the row through the centre the only pixels right of it lie at
    // radius 6 (60 units), within one unit.
    const int cx = world_to_dev_x(40), cy = world_to_dev_y(30);
    int lit = 0;
    for (int x = cx + 1; x < 800; ++x) {
        if (canvas_.pixel(x, cy) != cut) continue;
        ++lit;
        EXPECT_NEAR(x - cx, 60, 1);
    }
    EXPECT_GE(lit, 1);

    cut_draw_state().summing = true;
    cut_draw_state().cut_len = 0;
    draw_cut_node(c, CUT_DRAW_NORMAL, &dc_);
    EXPECT_DOUBLE_EQ(cut_draw_state().cut_len, 6.283185307179586 * 6);
    cut_draw_state().summing = false;
    free_cut_list(&list);
}

TEST_F(CutDraw, StatisticsOfAKnownList) {
    CUTHEAD list{};
    EXPECT_EQ(cut_path_stats(nullptr, nullptr, nullptr), -1);
    CUTNODE* o = new_cut_node(CT_ORIGIN);
    cut_append(&list, o);
    make_modal_real(&list, CT_FEED, 30);
    EXPECT_EQ(cut_path_stats(&list, nullptr, nullptr), -1);  // modal records and the origin only

    auto seg = [&](uint32_t kind, DPT a, DPT b, DPT c = {}) {
        CUTNODE* n = new_cut_node(kind);
        n->d.seg.from = a;
        n->d.seg.to = b;
        n->d.seg.c1 = c;
        cut_append(&list, n);
    };
    seg(CT_RAPID, {0, 0}, {3, 4});                   // move 5
    seg(CT_LINE, {3, 4}, {13, 4});                   // cut 10
    seg(CT_ARC_CCW, {13, 4}, {3, 14}, {3, 4});       // cut 5 pi
    CUTNODE* c = new_cut_node(CT_CIRCLE_CW);         // cut 4 pi
    c->d.circle = {{52, 50}, {50, 50}, 2, 2};
    cut_append(&list, c);
    CUTNODE* d0 = new_cut_node(CT_DRILL);            // move 17, kind 0
    d0->d.drill = {{3, 14}, {20, 14}, -1};
    cut_append(&list, d0);
    CUTNODE* d1 = new_cut_node(static_cast<uint32_t>(CT_DRILL) | CUT_DRILL_KIND);  // move 6, kind 1
    d1->d.drill = {{20, 14}, {20, 20}, -1};
    cut_append(&list, d1);
    CUTNODE* l3 = new_cut_node(CT_LINE3D);           // cut 13
    l3->d.line3d = {{20, 20, 0}, {23, 24, -12}};
    cut_append(&list, l3);
    seg(CT_BEZIER3, {23, 24}, {33, 24}, {28, 24});   // straight: cut 10
    seg(CT_ARC_CW, {33, 24}, {33, 24}, {33, 27});    // a full turn: cut 6 pi

    double out[6];
    int counts[2];
    ASSERT_EQ(cut_path_stats(&list, out, counts), 1);
    EXPECT_DOUBLE_EQ(out[0], 5 + 17 + 6);
    EXPECT_NEAR(out[1], 10 + 5 * kPi + 4 * kPi + 13 + 10 + 6 * kPi, 1e-9);
    EXPECT_DOUBLE_EQ(out[2], 3);
    EXPECT_DOUBLE_EQ(out[3], 4);
    EXPECT_DOUBLE_EQ(out[4], 52 - 3);
    EXPECT_DOUBLE_EQ(out[5], 52 - 4);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    free_cut_list(&list);
}

// After a record is removed the redraw with re-linking makes the next rapid
// start where the record before the removal ended.
TEST_F(CutDraw, RelinkAfterARemovedRecord) {
    reset_cut_state();
    add_rapid_z(z_rapid);
    approach_point({10, 10}, nullptr);
    add_cut_line(20, 10, nullptr);
    CUTNODE* removed = cut_list.last;
    add_rapid_z(z_rapid);
    add_rapid_xy(30, 30, nullptr);
    CUTNODE* rapid = cut_list.last;
    ASSERT_EQ(rapid->d.seg.from.x, 20);
    cut_delete(&cut_list, removed);
    draw_cut_list(&cut_list, CUT_DRAW_NORMAL, &dc_);
    EXPECT_EQ(rapid->d.seg.from.x, 20);  // plain drawing leaves it
    draw_cut_list(&cut_list, CUT_DRAW_NORMAL | CUT_DRAW_RELINK, &dc_);
    EXPECT_EQ(rapid->d.seg.from.x, 10);
    EXPECT_EQ(rapid->d.seg.from.y, 10);
}

// The builders draw each new record at once; a restored checkpoint erases
// what the run drew.
TEST_F(CutDraw, BuildersDrawAndRestoreErases) {
    cfg_draw_clf_flag = 1;  // rapids shown
    reset_cut_state();
    draw_cut_list(&cut_list, CUT_DRAW_NORMAL, &dc_);
    checkpoint_cut_list(1, &dc_);
    add_rapid_z(z_rapid);
    approach_point({10, 30}, &dc_);
    add_cut_line(70, 30, &dc_);
    const QRgb cut = rgb_of(color_palette[4]);
    const QRgb rapid = rgb_of(color_palette[2]);
    EXPECT_EQ(canvas_.pixel(400, world_to_dev_y(30)), cut);
    EXPECT_GT(count_colour(canvas_, rapid), 0);
    checkpoint_cut_list(0, &dc_);
    EXPECT_EQ(count_colour(canvas_, cut), 0);
    EXPECT_EQ(count_colour(canvas_, rapid), 0);
}

namespace {

// Whether a pixel of the colour lies within one unit of a world point.
bool lit_near(const QImage& img, DPT p, QRgb c) {
    const int x0 = world_to_dev_x(p.x), y0 = world_to_dev_y(p.y);
    for (int y = y0 - 1; y <= y0 + 1; ++y)
        for (int x = x0 - 1; x <= x0 + 1; ++x)
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && img.pixel(x, y) == c) return true;
    return false;
}

// Pixels of a colour in row y.
int run_in_row(const QImage& img, int y, QRgb c) {
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) == c) ++n;
    return n;
}

// A cutting line from (10, 50) to (70, 50) in cut mode 1 whose attachment
// is a corner of the given kind ending at (30, 20) and a line segment from
// there to (60, 20).
CUTNODE* line_with_attachment(int corner_kind, uint32_t mode = 1u << CUT_MODE_SHIFT) {
    CUTNODE* n = new_cut_node(static_cast<uint32_t>(CT_LINE) | mode);
    n->d.seg.from = {10, 50};
    n->d.seg.to = {70, 50};
    auto* a = zalloc_rec<CutAttachment>();
    a->seg_kind = CT_LINE;
    a->seg_from = {30, 20};
    a->seg_to = {60, 20};
    a->corner_kind = corner_kind;
    a->corner_from = corner_kind == 2 || corner_kind == 3 ? DPT{20, 10} : DPT{10, 10};
    if (corner_kind == 2 || corner_kind == 3) a->corner[0] = {30, 10};  // centre, radius 10
    if (corner_kind == 12) a->corner[0] = {10, 20};
    if (corner_kind == 13) a->corner[0] = {20, 0}, a->corner[1] = {30, 5};
    n->attach = a;
    return n;
}

}  // namespace

// A record with an attachment and a cut mode shows the corner piece and the
// segment of the attachment, in the cut colour, and not its own geometry;
// while summing, both pieces add to the cut length and the walk ends at the
// segment's end.
TEST_F(CutDraw, AttachmentDrawsCornerAndSegmentInstead) {
    struct Case {
        int corner_kind;
        std::vector<DPT> lit;    // points on the corner piece
        std::vector<DPT> clear;  // points a wrong corner would cover
        double corner_len;
    };
    const double r2 = std::sqrt(0.5) * 10;
    const std::vector<Case> cases = {
        {1, {{20, 15}}, {{10, 15}, {20, 20}}, std::sqrt(500.0)},
        {2, {{30 - r2, 10 + r2}}, {{40, 10}, {30 + r2, 10 - r2}}, 5 * kPi},          // clockwise: the short way
        {3, {{40, 10}, {30 + r2, 10 - r2}, {30 - r2, 10 - r2}}, {{30 - r2, 10 + r2}}, 15 * kPi},  // the long way
        {12, {{10, 15}, {20, 20}}, {{20, 15}}, 10 + 20},
        {13, {{15, 5}, {25, 2.5}, {30, 12.5}}, {{20, 15}}, std::sqrt(200.0) + std::sqrt(125.0) + 15},
        {-1, {}, {{20, 15}, {10, 15}, {15, 5}}, 0},  // no corner
    };
    const QRgb cut = rgb_of(color_palette[4]);
    tool_width_sim = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner_kind);
        canvas_.fill(Qt::white);
        CUTHEAD list{};
        CUTNODE* n = line_with_attachment(c.corner_kind);
        cut_append(&list, n);
        draw_cut_list(&list, CUT_DRAW_NORMAL, &dc_);
        for (DPT p : c.lit) EXPECT_TRUE(lit_near(canvas_, p, cut)) << p.x << "," << p.y;
        for (DPT p : c.clear) EXPECT_FALSE(lit_near(canvas_, p, cut)) << p.x << "," << p.y;
        EXPECT_TRUE(lit_near(canvas_, {45, 20}, cut));   // the segment
        EXPECT_FALSE(lit_near(canvas_, {40, 50}, cut));  // not the record's own line
        EXPECT_EQ(cut_draw_state().pos.x, 60);
        EXPECT_EQ(cut_draw_state().pos.y, 20);

        cut_draw_state().summing = true;
        cut_draw_state().cut_len = 0;
        cut_draw_state().move_len = 0;
        draw_cut_node(n, CUT_DRAW_NORMAL, &dc_);
        EXPECT_NEAR(cut_draw_state().cut_len, c.corner_len + 30, 1e-9);
        EXPECT_EQ(cut_draw_state().move_len, 0);
        cut_draw_state().summing = false;
        free_cut_list(&list);
    }

    // Without cut mode bits the record shows its own line.
    canvas_.fill(Qt::white);
    CUTHEAD list{};
    cut_append(&list, line_with_attachment(1, 0));
    draw_cut_list(&list, CUT_DRAW_NORMAL, &dc_);
    EXPECT_TRUE(lit_near(canvas_, {40, 50}, cut));
    EXPECT_FALSE(lit_near(canvas_, {45, 20}, cut));
    free_cut_list(&list);
}

// A segment of kind 0 is a rapid line: shown in the rapid colour only when
// rapid moves are shown, summed as a move, and never the record's own line.
TEST_F(CutDraw, AttachmentWithoutSegmentIsARapidLine) {
    const QRgb cut = rgb_of(color_palette[4]);
    const QRgb rapid = rgb_of(color_palette[2]);
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        cfg_draw_clf_flag = flag;
        canvas_.fill(Qt::white);
        CUTHEAD list{};
        CUTNODE* n = line_with_attachment(-1);
        static_cast<CutAttachment*>(n->attach)->seg_kind = 0;
        cut_append(&list, n);
        draw_cut_list(&list, CUT_DRAW_NORMAL, &dc_);
        EXPECT_EQ(count_colour(canvas_, cut), 0);
        EXPECT_EQ(lit_near(canvas_, {45, 20}, rapid), flag == 1);
        EXPECT_FALSE(lit_near(canvas_, {40, 50}, rapid));
        EXPECT_EQ(cut_draw_state().pos.x, 60);

        cut_draw_state().summing = true;
        cut_draw_state().cut_len = 0;
        cut_draw_state().move_len = 0;
        draw_cut_node(n, CUT_DRAW_NORMAL, &dc_);
        EXPECT_EQ(cut_draw_state().cut_len, 0);
        EXPECT_DOUBLE_EQ(cut_draw_state().move_len, 30);
        cut_draw_state().summing = false;
        free_cut_list(&list);
    }
}

// With the tool width shown, a 3-D line of a 60 degree V tool is drawn at
// the width of the tool at its depth: level, sloping (cut into pieces, each
// at the smaller width of its ends) and along y (drawn once at its end
// depth, the drawn width left as it was).
TEST_F(CutDraw, Line3dDrawsAVToolWidthAtItsDepth) {
    struct Case {
        DPT3 from, to;
        bool column;       // probe a column (else a row) at probe mm
        double probe;
        double expect_px;
        double width_after;  // drawn width in mm afterwards
    };
    const double t30 = std::tan(kPi / 6);
    const std::vector<Case> cases = {
        {{10, 30, -2}, {70, 30, -2}, true, 40, 2 * t30 * 2 * 10, 2 * t30 * 2},
        // 2 mm pieces: the piece from x 40 to 42 starts at depth 1.5, the one
        // from 20 to 22 at depth 0.5.
        {{10, 30, 0}, {70, 30, -3}, true, 40.5, 2 * t30 * 1.5 * 10, 2 * t30 * 3},
        {{10, 30, 0}, {70, 30, -3}, true, 20.5, 2 * t30 * 0.5 * 10, 2 * t30 * 3},
        {{40, 20, 0}, {40, 40, -1}, false, 30, 2 * t30 * 1 * 10, 6},
    };
    const QRgb cut = rgb_of(color_palette[4]);
    z_work_plane = 0;
    tool_width_sim = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        canvas_.fill(Qt::white);
        CUTHEAD list{};
        CUTNODE* tool = new_cut_node(CT_TOOL);
        tool->d.ivalue = 2;
        cut_append(&list, tool);
        CUTNODE* l = new_cut_node(CT_LINE3D);
        l->d.line3d = {c.from, c.to};
        cut_append(&list, l);
        draw_cut_list(&list, CUT_DRAW_NORMAL, &dc_);
        const int got = c.column ? run_in_column(canvas_, world_to_dev_x(c.probe), cut)
                                 : run_in_row(canvas_, world_to_dev_y(c.probe), cut);
        EXPECT_NEAR(got, c.expect_px, 1.0);
        EXPECT_NEAR(cut_draw_state().width, c.width_after, 1e-12);
        free_cut_list(&list);
    }
}
