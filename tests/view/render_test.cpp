#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/attrs.h"
#include "view/clipbuf.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"
#include "view/render.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr DRAW_FLAGS kNormal = DF_DRAW | DF_OWN_COLOR;

// A w x h device showing the world from (x0, y0) at mm millimetres per unit.
void set_device(int w, int h, double mm, double x0 = 0.0, double y0 = 0.0) {
    view_dev_w = w;
    view_dev_h = h;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = w;
    dev_org_y = h;
    set_view_window(x0, y0, x0 + w * mm, y0 + h * mm);
}

QImage white(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

bool same_bytes(const QImage& a, const QImage& b) {
    return a.size() == b.size() && a.format() == b.format() &&
           std::memcmp(a.constBits(), b.constBits(), static_cast<size_t>(a.sizeInBytes())) == 0;
}

long count_not(const QImage& img, QRgb c) {
    long n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != c;
    return n;
}

QRgb qrgb_of(COLORREF c) { return qRgb(red_of(c), green_of(c), blue_of(c)); }

template <class T>
T* attrs(T* e, int color, int ltype = 0, float width = 0.0f, int layer = 0) {
    e->color = static_cast<uint8_t>(color);
    e->ltype = static_cast<uint8_t>(ltype);
    e->width = width;
    e->layer = static_cast<uint8_t>(layer);
    return e;
}

PNODE* closed_rect(EHEAD* h, double x0, double y0, double x1, double y1) {
    PNODE* p = new_rect_xy(h, x0, y0, x1, y1);
    measure_entity(p);  // box and closed bit
    return p;
}

// A group definition in block_list; members are added by the caller.
BLOCK* group_block() {
    BLOCK* b = new_block(&block_list);
    b->flags |= BLOCK_FLAG_GROUP;
    return b;
}

INSERT* instance(EHEAD* h, BLOCK* b, double x, double y, double scale, double angle) {
    INSERT* i = new_insert(h, x, y, scale, scale, 0.0, angle);
    i->block = b;
    addref_block(b);
    i->fill = -1;
    return i;
}

DIMENSION* new_dim(EHEAD* h) {
    DIMENSION* d = zalloc_rec<DIMENSION>();
    d->type = ET_DIMENSION;
    ehead_append(h, d);
    return d;
}

// A filled arrow part of a dimension: tip t, pointing from base b.
PNODE* arrow(EHEAD* h, DPT t, DPT b, double half) {
    const double dx = b.x - t.x, dy = b.y - t.y, len = std::hypot(dx, dy);
    const double nx = -dy / len * half, ny = dx / len * half;
    PNODE* p = new_pline_at(h, t);
    CREAT_SET_PLINE(p, DPT{b.x + nx, b.y + ny});
    CREAT_SET_PLINE(p, DPT{b.x - nx, b.y - ny});
    CREAT_SET_PLINE(p, t);
    p->fill = -2;
    p->flags |= 0x200;
    return p;
}

int no_marks() { return 0; }

// Every entity type on 60 x 40 mm: lines, an arc, a point, both curves, a
// filled circle, a dashed 0.5 mm polyline, a filled group with two islands
// and an open member, a dimension with filled arrows and an unfilled glyph
// with an arc, rotated and scaled.
void build_fixture() {
    attrs(new_line_xy(&draw_list, 2, 2, 18, 10), 1);
    attrs(new_arc_xy(&draw_list, ET_ARC_CCW, 32, 6, 24, 6, 28, 6), 4);
    attrs(new_point_xy(&draw_list, 36, 6), 6);
    attrs(new_bezier3_xy(&draw_list, 40, 2, 56, 2, 48, 12), 2);

    CNODE* c = attrs(new_circle_xy(&draw_list, 8, 20, 5), 3);
    c->fill = 9;
    attrs(new_bezier4_xy(&draw_list, 16, 14, 28, 26, 16, 26, 28, 14), 5);

    PNODE* dashed = attrs(new_pline_xy(&draw_list, 30, 14, 30, 14), 12, 1, 0.5f);
    dashed->fill = -1;
    CREAT_SET_PLINE_XY(dashed, 38, 14);
    CREAT_SET_PARC_XY(dashed, ET_ARC_CCW, 38, 24, 38, 19);
    CREAT_SET_PLINE_XY(dashed, 30, 26);

    BLOCK* group = group_block();
    closed_rect(&group->members, 0, 0, 10, 10);
    attrs(new_circle_xy(&group->members, 3, 7, 1.5), 254);
    closed_rect(&group->members, 5, 2, 8, 5);
    attrs(new_line_xy(&group->members, 0, -1, 10, -1), 254);
    for (ENODE* m = group->members.first; m; m = m->next) m->color = 254;
    INSERT* filled = attrs(instance(&draw_list, group, 47.5, 15, 1.0, 0.17), 2);
    filled->fill = 10;

    DIMENSION* d = attrs(new_dim(&draw_list), 9);
    const int b_layer = find_layer("*B");
    ENODE* parts[] = {
        new_line_xy(&d->parts, 4, 29, 4, 37),
        new_line_xy(&d->parts, 24, 29, 24, 37),
        new_line_xy(&d->parts, 4, 35, 24, 35),
        arrow(&d->parts, DPT{4, 35}, DPT{7, 35}, 0.6),
        arrow(&d->parts, DPT{24, 35}, DPT{21, 35}, 0.6),
    };
    for (ENODE* p : parts) attrs(p, 254, 0, 0.0f, b_layer);

    BLOCK* glyph = new_block(&block_list);
    glyph->code = 'C';
    attrs(new_arc_xy(&glyph->members, ET_ARC_CCW, 4, 7, 4, 1, 4, 4), 254);
    attrs(new_line_xy(&glyph->members, 4, 1, 7, 1), 254);
    attrs(instance(&draw_list, glyph, 30, 28, 1.5, 0.3), 13);
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { set_pnode_dir_fn(&no_marks); }
    void TearDown() override { set_pnode_dir_fn(nullptr); }
};

// The fixture drawing on a canvas without antialiasing equals the golden
// image pixel for pixel.  MV_UPDATE_GOLDEN=1 writes the golden image anew.
TEST_F(RenderTest, FixtureDrawingMatchesGoldenImage) {
    set_device(240, 160, 0.25);
    // Dashes a quarter of their length, so that they show on this small
    // canvas: 3.2 mm on and 1.6 mm off.
    ltype_table.SetBaseScale(0.25);
    ltype_table.SetScale(0.25);
    fill_display = 1;
    build_fixture();
    draw_ehead(&draw_list, DF_MEASURE, nullptr);
    QImage img = white(240, 160);
    {
        Dc dc(&img);
        draw_ehead(&draw_list, kNormal, &dc);
    }
    const QString golden = QStringLiteral(MV_FIXTURES_DIR "/render/fixture.png");
    const char* update = std::getenv("MV_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0) {
        QDir().mkpath(QStringLiteral(MV_FIXTURES_DIR "/render"));
        ASSERT_TRUE(img.save(golden, "PNG"));
    }
    QImage want(golden);
    ASSERT_FALSE(want.isNull()) << "missing golden image; run with MV_UPDATE_GOLDEN=1";
    want = want.convertToFormat(QImage::Format_RGB32);
    long diff = 0;
    for (int y = 0; y < std::min(img.height(), want.height()); ++y)
        for (int x = 0; x < std::min(img.width(), want.width()); ++x) diff += img.pixel(x, y) != want.pixel(x, y);
    std::string actual;
    if (diff != 0 || img.size() != want.size()) {
        // Kept for a look, in a folder of its own (cases run in parallel).
        QTemporaryDir keep(QDir::tempPath() + "/render_fixture-XXXXXX");
        keep.setAutoRemove(false);
        actual = (keep.path() + "/actual.png").toStdString();
        img.save(QString::fromStdString(actual), "PNG");
    }
    EXPECT_EQ(img.size(), want.size());
    EXPECT_EQ(diff, 0) << "actual image in " << actual;

    // Everything was drawn and the members' selection state is left at 0.
    for (ENODE* m = as_block(block_list.first->next)->members.first; m; m = m->next)
        EXPECT_EQ(m->flags & EF_SEL_MASK, 0u);
    // The wide and filled drawing put the view back as it was.
    EXPECT_EQ(dev_org_x, 0);
    EXPECT_EQ(dev_right_x, 240);
    EXPECT_DOUBLE_EQ(view_right, 60.0);
}

// Measuring without a device context rewrites the boxes of polylines,
// instances and dimensions (also on a hidden layer) to their extents.
// A point entity far outside the view draws its cross without overflowing
// the clamped device coordinates.
TEST_F(RenderTest, CrossOfAFarPointKeepsToTheIntRange) {
    set_device(50, 50, 1.0);
    QImage img = white(50, 50);
    {
        Dc dc(&img);
        for (DPT p : {DPT{99999999999.0, 1}, DPT{-99999999999.0, 1}, DPT{1, 99999999999.0}, DPT{1, -1e300}})
            EXPECT_EQ(draw_cross_cur(p.x, p.y, &dc), 1);
    }
    EXPECT_EQ(count_not(img, kWhite), 0);
}

TEST_F(RenderTest, MeasuringRefreshesBoxes) {
    set_device(100, 100, 1.0, 1000.0, 1000.0);  // nothing of it in view
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PARC_XY(p, ET_ARC_CCW, 10, 10, 10, 5);  // bulges to x 15
    CREAT_SET_PBEZ4_XY(p, 0, 10, 7, 10, 3, 10);       // flat, from 10 to 0
    CREAT_SET_PLINE_XY(p, 0, 0);

    BLOCK* b = group_block();
    new_circle_xy(&b->members, 0, 0, 1);
    new_line_xy(&b->members, 0, 0, 3, 0);
    new_arc_xy(&b->members, ET_ARC_CCW, 0, -2, 0, 2, 0, 0);  // right half, r 2
    const double angle = 0.5;
    INSERT* ins = instance(&draw_list, b, 100, 50, 2.0, angle);

    DIMENSION* d = new_dim(&draw_list);
    new_line_xy(&d->parts, -5, -5, 20, -5);
    new_arc_xy(&d->parts, ET_ARC_CW, -5, 0, 5, 0, 0, 0);  // upper half, r 5

    PNODE* hidden = new_rect_xy(&draw_list, 7, 8, 9, 11);
    set_layer_state(hidden->layer = 5, LAYER_OFF);

    for (ENODE* e = draw_list.first; e; e = e->next) {
        float* box = e->type == ET_PLINE ? as_pline(e)->box
                     : e->type == ET_INSERT ? as_insert(e)->box
                                            : as_dim(e)->box;
        for (int k = 0; k < 4; ++k) box[k] = -777.0f;
    }
    EXPECT_EQ(draw_ehead(&draw_list, DF_MEASURE, nullptr), 0);

    auto expect_box = [](const float* box, double x0, double y0, double x1, double y1) {
        EXPECT_FLOAT_EQ(box[0], static_cast<float>(x0));
        EXPECT_FLOAT_EQ(box[1], static_cast<float>(y0));
        EXPECT_FLOAT_EQ(box[2], static_cast<float>(x1));
        EXPECT_FLOAT_EQ(box[3], static_cast<float>(y1));
    };
    {
        SCOPED_TRACE("polyline");
        expect_box(p->box, 0, 0, 15, 10);
        EXPECT_TRUE(p->flags & EF_CLOSED);
    }
    {
        SCOPED_TRACE("instance");
        // Rotated by a, scaled by 2 about (100, 50): the circle spans 2 on
        // every side; the line ends at 6 (cos a, sin a); the half circle of
        // radius 4 reaches its extremes where its sweep allows.
        const double c = std::cos(angle), s = std::sin(angle);
        double x0 = 98, y0 = 48, x1 = 102, y1 = 52;
        auto add = [&](double x, double y) {
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        };
        add(100 + 6 * c, 50 + 6 * s);
        // Half circle from -90 to +90 degrees, turned by a: x max at turn 0,
        // y max at 90 - a degrees, both within the sweep; ends at -90 + a and
        // 90 + a.
        add(100 + 4, 50);
        add(100, 50 + 4);
        add(100 + 4 * std::cos(angle - kPi / 2), 50 + 4 * std::sin(angle - kPi / 2));
        add(100 + 4 * std::cos(angle + kPi / 2), 50 + 4 * std::sin(angle + kPi / 2));
        expect_box(ins->box, x0, y0, x1, y1);
    }
    {
        SCOPED_TRACE("dimension");
        expect_box(d->box, -5, -5, 20, 5);
    }
    {
        SCOPED_TRACE("hidden layer");
        expect_box(hidden->box, 7, 8, 9, 11);
    }
    // A simple entity only measured does nothing; a hidden one is not drawn.
    SNODE* line = new_line_xy(&draw_list, 0, 0, 1, 1);
    EXPECT_EQ(draw_entity(line, DF_MEASURE, nullptr, 0), 0);
    EXPECT_EQ(draw_entity(hidden, kNormal, nullptr, 0), 0);
    EXPECT_EQ(draw_entity(nullptr, kNormal, nullptr, 0), -1);
}

// Pen state by the drawing flags: own colours by layer, the default colour
// keeping the previous pen, the selection and erase looks of a dashed wide
// polyline, and a line type the table does not hold.
TEST_F(RenderTest, PenRules) {
    set_device(100, 100, 0.1);
    layer_table.SetColor(4, 7);
    QImage img = white(100, 100);
    Dc dc(&img);
    const DRAW_FLAGS select_look = rgb_color(255, 0, 0) | DF_DRAW | DF_DOT_OVERRIDE;
    const DRAW_FLAGS erase_look = rgb_color(255, 255, 255) | DF_DRAW;
    struct Case {
        const char* name;
        int layer, color, ltype;
        float width;
        DRAW_FLAGS flags;
        COLORREF want_color;
        int want_style, want_width;
    };
    const Case cases[] = {
        {"by layer", 4, 255, 0, 0.0f, kNormal, color_palette[7], 0, 1},
        {"dashed wide, own look", 0, 12, 1, 0.5f, kNormal, color_palette[12], 1, 5},
        {"dashed wide, selection look", 0, 12, 1, 0.5f, select_look, rgb_color(255, 0, 0),
         static_cast<int>(DF_DOT_OVERRIDE), 1},
        {"dashed wide, erase look", 0, 12, 1, 0.5f, erase_look, rgb_color(255, 255, 255), 0, 5},
        {"line type beyond the table", 0, 3, 200, 0.0f, kNormal, color_palette[3], 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SNODE* e = attrs(new_line_xy(&draw_list, 0, 0, 1, 1), c.color, c.ltype, c.width, c.layer);
        EXPECT_EQ(set_entity_pen(e, c.flags, &dc), 0);
        EXPECT_EQ(pen_color, c.want_color);
        EXPECT_EQ(pen_style, c.want_style);
        EXPECT_EQ(pen_width_px, c.want_width);
    }
    // Colour 254 with own colours keeps what the previous call set.
    SNODE* def = attrs(new_line_xy(&draw_list, 0, 0, 1, 1), 254, 1, 0.5f);
    EXPECT_EQ(set_entity_pen(def, kNormal, &dc), 0);
    EXPECT_EQ(pen_color, color_palette[3]);
    EXPECT_EQ(pen_style, 200);
    // Measuring alone, or no device context, leaves simple entities alone.
    EXPECT_EQ(set_entity_pen(def, DF_MEASURE, &dc), -1);
    EXPECT_EQ(set_entity_pen(def, kNormal, nullptr), -1);

    // The unknown line type draws a continuous line.
    SNODE* odd = attrs(new_line_xy(&draw_list, 1, 5, 9, 5), 3, 200, 0.0f);
    draw_entity(odd, kNormal, &dc, 0);
    for (int x = 10; x < 90; ++x) EXPECT_EQ(img.pixel(x, 50), qrgb_of(color_palette[3])) << x;
}

// Layer states: hidden is skipped unless forced; locked and point layers
// draw as shown ones.  A dimension inside an instance is not drawn.
TEST_F(RenderTest, LayerStatesAndForce) {
    set_device(50, 50, 1.0);
    struct Case {
        int state, force;
        int result;
        bool drawn;
    };
    const Case cases[] = {
        {LAYER_OFF, 0, 0, false}, {LAYER_OFF, 1, 1, true}, {LAYER_LOCK, 0, 1, true}, {LAYER_POINT, 0, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 10 + c.force);
        set_layer_state(6, c.state);
        SNODE* e = attrs(new_line_xy(&draw_list, 5, 25, 45, 25), 1, 0, 0.0f, 6);
        QImage img = white(50, 50);
        Dc dc(&img);
        EXPECT_EQ(draw_entity(e, kNormal, &dc, c.force), c.result);
        EXPECT_EQ(count_not(img, kWhite) > 0, c.drawn);
    }

    BLOCK* b = group_block();
    DIMENSION* d = new_dim(&b->members);
    new_line_xy(&d->parts, 0, 0, 40, 40);
    d->color = 1;
    INSERT* i = attrs(instance(&draw_list, b, 5, 5, 1.0, 0.0), 1);
    const float box[4] = {0, 0, 50, 50};  // as if it had a visible member
    std::memcpy(i->box, box, sizeof box);
    QImage img = white(50, 50);
    Dc dc(&img);
    EXPECT_EQ(draw_entity(i, kNormal, &dc, 0), 1);
    EXPECT_EQ(count_not(img, kWhite), 0);
}

// Small filled circles: device radius 2 is a filled diamond, below 1 a pixel.
TEST_F(RenderTest, SmallFilledCircles) {
    set_device(20, 20, 1.0);
    fill_display = 1;
    struct Case {
        double r;
        long pixels;
    };
    const Case cases[] = {{2.0, 13}, {0.3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        CNODE* e = attrs(new_circle_xy(&draw_list, 10, 10, c.r), 1);
        e->fill = -2;
        QImage img = white(20, 20);
        Dc dc(&img);
        draw_entity(e, kNormal, &dc, 0);
        EXPECT_EQ(count_not(img, kWhite), c.pixels);
        EXPECT_NE(img.pixel(10, 10), kWhite);
    }
}

// A closed polyline with a fill index is filled while fills are shown, or
// always with bit 9; otherwise only its outline is drawn.
TEST_F(RenderTest, PolylineFillFollowsTheFillDisplay) {
    set_device(40, 40, 1.0);
    struct Case {
        int display;
        uint32_t bit9;
        bool filled;
    };
    const Case cases[] = {{1, 0, true}, {0, 0, false}, {0, 0x200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display * 10 + (c.bit9 != 0));
        fill_display = c.display;
        PNODE* p = attrs(closed_rect(&draw_list, 5, 5, 35, 35), 1);
        p->fill = 3;
        p->flags |= c.bit9;
        QImage img = white(40, 40);
        Dc dc(&img);
        draw_entity(p, kNormal, &dc, 0);
        EXPECT_EQ(img.pixel(20, 20) == qrgb_of(color_palette[3]), c.filled);
        EXPECT_EQ(img.pixel(5, 20), qrgb_of(color_palette[1]));
    }
}

// More than 999 islands in one filled group: every island stays a hole.
TEST_F(RenderTest, FilledGroupWithManyIslands) {
    set_device(400, 400, 1.0);
    fill_display = 1;
    BLOCK* b = group_block();
    b->flags |= 0x4000;  // already in outer/island order
    PNODE* outer = closed_rect(&b->members, 0, 0, 400, 400);
    outer->flags |= 0x40;
    for (int k = 0; k < 1200; ++k) {
        const double x = 10 + (k % 40) * 9.5, y = 10 + (k / 40) * 12.5;
        PNODE* hole = closed_rect(&b->members, x, y, x + 5, y + 6);
        hole->flags |= 0x80;
    }
    INSERT* i = attrs(instance(&draw_list, b, 0, 0, 1.0, 0.0), 1);
    i->fill = 2;
    draw_entity(i, DF_MEASURE, nullptr, 0);
    QImage img = white(400, 400);
    Dc dc(&img);
    EXPECT_EQ(draw_entity(i, kNormal, &dc, 0), 1);
    const QRgb fill = qrgb_of(color_palette[2]);
    EXPECT_EQ(img.pixel(8, 200), fill);
    for (int k : {0, 999, 1000, 1199}) {
        SCOPED_TRACE(k);
        const double x = 10 + (k % 40) * 9.5 + 2.5, y = 10 + (k / 40) * 12.5 + 3;
        EXPECT_EQ(img.pixel(world_to_dev_x(x), world_to_dev_y(y)), kWhite);
    }
}

// However far the view zooms into an instance's arc, it takes at most 720
// chords, and the part in view is still drawn.
TEST_F(RenderTest, ZoomedInstanceArcKeepsToTheChordLimit) {
    BLOCK* b = group_block();
    attrs(new_circle_xy(&b->members, 0, 0, 10), 254);
    INSERT* outline = attrs(instance(&draw_list, b, 0, 0, 1.0, 0.0), 1);
    INSERT* filled = attrs(instance(&draw_list, b, 0, 0, 1.0, 0.0), 1);
    filled->fill = -2;
    draw_ehead(&draw_list, DF_MEASURE, nullptr);
    fill_display = 1;
    for (double mm : {1e-3, 1e-6, 1e-9, 1e-12}) {
        for (INSERT* ins : {outline, filled}) {
            SCOPED_TRACE(testing::Message() << mm << (ins == filled ? " filled" : " outline"));
            // The rim point (10, 0) in the middle of a 200 x 100 view.
            set_device(200, 100, mm, 10.0 - 100 * mm, -50 * mm);
            QImage img = white(200, 100);
            Dc dc(&img);
            arc_points_total = 0;
            draw_entity(ins, kNormal, &dc, 0);
            EXPECT_LE(arc_points_total, ARC_MAX_CHORDS);
            EXPECT_GT(arc_points_total, 0);
            // The rim runs down the middle column; left of it is inside.
            EXPECT_NE(img.pixel(100, 50), kWhite);
            EXPECT_EQ(img.pixel(60, 50) != kWhite, ins == filled);
            EXPECT_EQ(img.pixel(150, 50), kWhite);
        }
    }
}

// An arc inside an instance gets no more chords than device units along
// it, however small it is drawn; a large one keeps its finer chords.
TEST_F(RenderTest, InstanceArcChordsFollowTheirSizeOnScreen) {
    struct Case {
        double radius, scale, mm;  // arc radius in the definition, instance scale, view mm per unit
    };
    const Case cases[] = {{0.3, 1.0, 1.0}, {0.3, 2.0, 0.25}, {2.0, 1.0, 0.5}, {10.0, 1.0, 0.1}, {10.0, 3.0, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " x" << c.scale << " at " << c.mm);
        reset_all_globals();
        set_pnode_dir_fn(&no_marks);
        BLOCK* glyph = new_block(&block_list);
        glyph->code = 'C';
        attrs(new_arc_xy(&glyph->members, ET_ARC_CCW, c.radius, 0, -c.radius, 0, 0, 0), 254);  // a half turn
        // In the middle of the view.
        INSERT* ins = attrs(instance(&draw_list, glyph, 200 * c.mm, 200 * c.mm, c.scale, 0.0), 1);
        draw_ehead(&draw_list, DF_MEASURE, nullptr);
        set_device(400, 400, c.mm);
        QImage img = white(400, 400);
        Dc dc(&img);
        arc_points_total = 0;
        draw_entity(ins, kNormal, &dc, 0);
        const double along = kPi * c.radius * c.scale / c.mm;  // device units along the half turn
        EXPECT_GT(arc_points_total, 0);
        EXPECT_LE(arc_points_total, std::max(1.0, std::trunc(along)) + 1);  // + the exact end point
        if (along > 100) {
            EXPECT_GE(arc_points_total, 12);
        }
        if (along > 2) {
            EXPECT_GT(count_not(img, kWhite), 0);
        }
    }
}

// Plain lines written straight into the canvas and lines handed to the
// painter draw the fixture drawing alike, pixel for pixel: copied,
// exclusive-or and clipped, in entity pens (solid, the wide dashed polyline,
// the same dashes one unit wide when zoomed out) and in style overrides.
TEST_F(RenderTest, DirectAndPainterRoadsDrawAlike) {
    struct View {
        double mm, x0, y0;
    };
    const View views[] = {{0.25, 0, 0}, {1.0, -30, -20}, {0.1, 10, 12}, {0.1, -3, 25}};
    const DRAW_FLAGS styles[] = {kNormal, kNormal | (DRAW_FLAGS{PS_DASH} << 24), kNormal | (DRAW_FLAGS{PS_DOT} << 24)};
    enum Mode { Copy, Xor, Clipped };
    ltype_table.SetBaseScale(0.25);
    ltype_table.SetScale(0.25);
    fill_display = 1;
    build_fixture();
    draw_ehead(&draw_list, DF_MEASURE, nullptr);
    for (const View& v : views) {
        for (DRAW_FLAGS style : styles) {
            for (Mode mode : {Copy, Xor, Clipped}) {
                SCOPED_TRACE(testing::Message() << v.mm << " mm, style " << ((style & DF_STYLE_MASK) >> 24) << ", mode " << mode);
                set_device(240, 160, v.mm, v.x0, v.y0);
                QImage img[2];
                for (int road = 0; road < 2; ++road) {
                    img[road] = white(240, 160);
                    Dc dc(&img[road]);
                    dc.setDirectLines(road == 1);
                    if (mode == Clipped) dc.setClipRect(QRect(37, 21, 150, 101));
                    draw_ehead(&draw_list, style | (mode == Xor ? DRAW_FLAGS{DF_XOR} : DRAW_FLAGS{0}), &dc);
                }
                EXPECT_GT(count_not(img[0], kWhite), 50);
                EXPECT_TRUE(same_bytes(img[0], img[1]));
            }
        }
    }
}

// Entities wholly outside the view are passed over while drawing, yet the
// pen state they leave is still what the default-colour entities after
// them draw in, and what the walk ends with: the image and the pen state
// equal those of drawing every entity in turn.
TEST_F(RenderTest, EntitiesOutOfViewLeaveTheirPenState) {
    set_device(80, 60, 0.5);  // 40 x 30 mm in view
    const int off_layer = 7;
    layer_table.SetState(off_layer, LAYER_OFF);
    BLOCK* glyph = new_block(&block_list);
    attrs(new_line_xy(&glyph->members, 0, 0, 1, 1), 254);
    // Makers of one entity at (x, y): each kind the walk passes over, and
    // what it draws in view.
    using Make = ENODE* (*)(EHEAD*, double, double);
    const Make line = [](EHEAD* h, double x, double y) -> ENODE* { return new_line_xy(h, x, y, x + 8, y + 3); };
    const Make arc = [](EHEAD* h, double x, double y) -> ENODE* {
        return new_arc_xy(h, ET_ARC_CCW, x + 4, y, x - 4, y, x, y);
    };
    const Make circle = [](EHEAD* h, double x, double y) -> ENODE* { return new_circle_xy(h, x, y, 3); };
    const Make rect = [](EHEAD* h, double x, double y) -> ENODE* { return closed_rect(h, x, y, x + 5, y + 4); };
    struct Item {
        Make make;
        double x, y;  // x beyond 100 is out of view
        int color;
        int layer;
        float width;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        DRAW_FLAGS flags;
    };
    const Case cases[] = {
        {"default colour after passed-over lines", {{line, 200, 5, 3, 0, 0}, {line, 2, 5, 254, 0, 0}}, kNormal},
        {"passed-over default colour keeps the one before",
         {{line, 2, 2, 4, 0, 0}, {circle, 300, 5, 3, 0, 0}, {arc, -90, 5, 254, 0, 0}, {rect, 4, 8, 254, 0, 0}},
         kNormal},
        {"hidden entity between", {{rect, 150, 5, 5, 0, 0.6f}, {line, 2, 5, 6, off_layer, 0}, {arc, 10, 10, 254, 0, 0}},
         kNormal},
        {"ends on passed-over entities", {{line, 2, 2, 2, 0, 0}, {arc, 500, 2, 9, 0, 0}, {circle, -50, 2, 254, 0, 0}},
         kNormal},
        {"wide pen passed over", {{line, 200, 5, 3, 0, 1.0f}, {line, 2, 5, 254, 0, 0}, {line, 2, 15, 254, 0, 0}},
         kNormal | DRAW_FLAGS{DF_XOR}},
        {"one colour for all", {{line, 2, 2, 3, 0, 0.8f}, {rect, 150, 5, 5, 0, 0}, {line, 2, 9, 254, 0, 0}},
         rgb_color(0, 0, 200) | DF_DRAW},
        {"instance passed over",
         {{nullptr, 400, 5, 11, 0, 0}, {line, 3, 3, 254, 0, 0}, {nullptr, 5, 20, 254, 0, 0}},
         kNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EHEAD list;
        ehead_init(&list);
        for (const Item& it : c.items) {
            ENODE* e = nullptr;
            if (it.make) {
                e = it.make(&list, it.x, it.y);
            } else {
                e = instance(&list, glyph, it.x, it.y, 4.0, 0.0);
            }
            attrs(e, it.color, 0, it.width, it.layer);
        }
        draw_ehead(&list, DF_MEASURE, nullptr);
        QImage img[2];
        COLORREF color[2];
        int style[2], width[2], rop[2];
        for (int road = 0; road < 2; ++road) {
            img[road] = white(80, 60);
            Dc dc(&img[road]);
            set_draw_mode(rgb_color(1, 2, 3), &dc);
            if (road == 0) {
                for (ENODE* e = list.first; e; e = e->next) draw_entity(e, c.flags, &dc, 0);
            } else {
                draw_ehead(&list, c.flags, &dc);
            }
            color[road] = pen_color, style[road] = pen_style, width[road] = pen_width_px, rop[road] = dc.rop2();
        }
        EXPECT_GT(count_not(img[0], kWhite), 0);
        EXPECT_TRUE(same_bytes(img[0], img[1]));
        EXPECT_EQ(color[0], color[1]);
        EXPECT_EQ(style[0], style[1]);
        EXPECT_EQ(width[0], width[1]);
        EXPECT_EQ(rop[0], rop[1]);
        ehead_free(&list);
    }
    layer_table.SetState(off_layer, LAYER_ON);
}

// draw_ehead stops after the entity at which ESC was pressed, unless it
// measures.
int esc_after_first() { return 1; }

TEST_F(RenderTest, EscapeStopsARedrawButNotMeasuring) {
    set_device(50, 50, 1.0);
    PNODE* a = attrs(new_rect_xy(&draw_list, 5, 5, 10, 10), 1);
    PNODE* b = attrs(new_rect_xy(&draw_list, 30, 30, 40, 40), 1);
    draw_ehead(&draw_list, DF_MEASURE, nullptr);
    set_render_break_fn(&esc_after_first);
    QImage img = white(50, 50);
    {
        Dc dc(&img);
        draw_ehead(&draw_list, kNormal, &dc);
    }
    EXPECT_NE(img.pixel(5, 42), kWhite);   // a's lower-left corner
    EXPECT_EQ(img.pixel(30, 20), kWhite);  // b's upper-left corner
    a->box[0] = b->box[0] = -1.0f;
    draw_ehead(&draw_list, DF_MEASURE, nullptr);
    EXPECT_FLOAT_EQ(a->box[0], 5.0f);
    EXPECT_FLOAT_EQ(b->box[0], 30.0f);
    set_render_break_fn(nullptr);
}

// The drag image grows one entity per step in exclusive-or mode; erasing
// removes exactly what was drawn, also after the transform changes.
TEST_F(RenderTest, DragImageStepsAndErases) {
    set_device(100, 100, 1.0);
    BLOCK* b = group_block();
    new_circle_xy(&b->members, 0, 0, 5);
    new_line_xy(&b->members, -5, 0, 5, 0);
    ENODE* picked[] = {
        new_line_xy(&draw_list, 10, 10, 90, 20),
        new_arc_xy(&draw_list, ET_ARC_CW, 30, 50, 50, 50, 40, 50),
        instance(&draw_list, b, 60, 60, 1.0, 0.0),
        new_bezier3_xy(&draw_list, 10, 80, 40, 80, 25, 95),
    };
    new_line_xy(&draw_list, 0, 0, 100, 100);  // not selected
    for (ENODE* e : picked) e->flags |= EF_SELECTED;
    ASSERT_EQ(drag_image_init(&draw_list, &drag_list), 1);
    EXPECT_EQ(drag_list.no, 5);  // the instance became its two shapes

    QImage img(100, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) img.setPixel(x, y, qRgb((x * 37) & 0xFF, (y * 53) & 0xFF, (x + y) & 0xFF));
    const QImage before = img.copy();
    const DRAW_FLAGS xor_look = DF_XOR | rgb_color(0, 0, 0);
    {
        Dc dc(&img);
        EXPECT_EQ(drag_image_step(xor_look, &dc), 1);
        EXPECT_EQ(drag_image_step(xor_look, &dc), 2);
        EXPECT_FALSE(same_bytes(img, before));
        drag_image_erase(xor_look, &dc);
        EXPECT_TRUE(same_bytes(img, before));
        xform_translate(5, -3, &drag_xform);
        xform_mirror_x(&drag_xform);
        drag_mirrored = 1;
        for (int k = 0; k < 7; ++k) drag_image_step(xor_look, &dc);
        EXPECT_EQ(drag_drawn, 5);
        drag_image_erase(xor_look, &dc);
        EXPECT_TRUE(same_bytes(img, before));
        EXPECT_EQ(drag_drawn, 0);
    }
    EXPECT_EQ(drag_image_init(nullptr, &drag_list), 0);
}

TEST(RenderHelpers, FillColourAndDegenerateRings) {
    set_device(100, 80, 1.0);
    layer_table.SetColor(7, 12);
    default_color = 4;
    CNODE* c = new_circle_xy(&draw_list, 0, 0, 1);
    c->layer = 7;
    pen_color = 0x123456;
    struct Case {
        int fill;
        COLORREF want;
    };
    const Case cases[] = {
        {-2, 0x123456}, {-3, color_palette[12]}, {9, color_palette[9]}, {254, color_palette[4]}, {255, color_palette[4]}};
    for (const Case& k : cases) {
        c->fill = static_cast<int16_t>(k.fill);
        EXPECT_EQ(fill_color(c), k.want) << k.fill;
    }
    EXPECT_EQ(fill_color(new_line_xy(&draw_list, 0, 0, 1, 1)), 0x123456u);

    const POINT flat_left[] = {{0, 5}, {0, 30}, {0, 7}};
    const POINT flat_bottom[] = {{3, 80}, {50, 80}};
    const POINT inner[] = {{10, 10}, {10, 20}, {10, 15}};
    const POINT real[] = {{0, 5}, {20, 5}, {0, 30}};
    EXPECT_EQ(ring_degenerate(flat_left, 3), 1);
    EXPECT_EQ(ring_degenerate(flat_bottom, 2), 1);
    EXPECT_EQ(ring_degenerate(inner, 3), 0);
    EXPECT_EQ(ring_degenerate(real, 3), 0);
    EXPECT_EQ(ring_degenerate(real, 1), 1);
}

}  // namespace

// --- instances drawn from kept outlines ----------------------------------------

namespace {

// A glyph-like definition holding every member kind a glyph holds: a closed
// outline of a line, both arcs and both curves around a hole of two arcs,
// and a lone line, arc, circle and both curves.
BLOCK* every_member_glyph(int layer = 0) {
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
    new_bezier3_xy(&b->members, 0.0, -0.1, 1.0, -0.1, 0.5, -0.3);
    new_bezier4_xy(&b->members, 1.1, 0.0, 1.1, 1.0, 1.4, 0.3, 0.8, 0.7);
    for (ENODE* m = b->members.first; m; m = m->next) {
        m->color = 254;
        m->layer = static_cast<uint8_t>(layer);
        if (m->type == ET_PLINE) measure_entity(m);
    }
    return b;
}

// The list drawn on a w x h canvas with or without kept outlines.
QImage draw_list_with(bool kept, int w, int h, DRAW_FLAGS flags = kNormal) {
    kept_outlines = kept ? 1 : 0;
    QImage img = white(w, h);
    {
        Dc dc(&img);
        draw_ehead(&draw_list, flags, &dc);
    }
    kept_outlines = 1;
    return img;
}

}  // namespace

// Instances drawn from the outline kept for their size and angle give the
// pixels of drawing them member by member: upright, turned, scaled,
// mirrored, slanted and stretched instances of a few placings each (as the
// characters of texts), from a random seed, in a view that cuts some at its
// edges, one zoomed in on a few, one so far out that all are in view a few
// units high, copied and exclusive-or, with a member layer hidden and a member in
// a colour of its own.  The kept road is taken: fewer arc points are
// walked, by far when every instance is in view.
TEST_F(RenderTest, KeptOutlinesDrawTheMemberWalksPixels) {
    struct Placing {
        double xs, ys, slant, angle;
    };
    const Placing placings[] = {{3.0, 3.0, 0.0, 0.0},  {-3.0, 3.0, 0.0, 0.0},  {2.5, 2.5, 0.0, 0.7},
                                {4.0, 2.0, 0.3, 0.0},  {-2.0, 2.0, -0.25, 2.1}, {0.4, 0.4, 0.0, 0.2},
                                {12.0, 12.0, 0.0, 3.9}, {1.0, -1.0, 0.1, 5.0}};
    struct View {
        double mm, x0, y0;
    };
    // The last view holds every instance.
    const View views[] = {{0.25, 0.0, 0.0}, {0.05, 17.3, 11.1}, {1.5, -60.0, -40.0}};
    std::mt19937 rng(9701);
    std::uniform_real_distribution<double> ux(0.0, 60.0), uy(0.0, 40.0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        reset_all_globals();
        set_pnode_dir_fn(&no_marks);
        BLOCK* glyphs[3] = {every_member_glyph(), every_member_glyph(4), every_member_glyph()};
        // Round 1 hides the second glyph's layer; round 2 gives a member of
        // the third a colour of its own.
        if (round == 1) set_layer_state(4, LAYER_OFF);
        if (round == 2) glyphs[2]->members.last->color = 5;
        for (int k = 0; k < 240; ++k) {
            const Placing& p = placings[rng() % std::size(placings)];
            INSERT* i = new_insert(&draw_list, ux(rng), uy(rng), p.xs, p.ys, p.slant, p.angle);
            i->block = glyphs[k % 3];
            addref_block(i->block);
            i->fill = -1;
            i->color = static_cast<uint8_t>(1 + k % 5);
        }
        draw_ehead(&draw_list, DF_MEASURE, nullptr);
        for (const View& v : views) {
            for (DRAW_FLAGS xor_flag : {DRAW_FLAGS{0}, DRAW_FLAGS{DF_XOR}}) {
                SCOPED_TRACE(testing::Message() << v.mm << " mm at " << v.x0 << ", " << v.y0 << (xor_flag ? " xor" : ""));
                set_device(240, 160, v.mm, v.x0, v.y0);
                arc_points_total = 0;
                const QImage walked = draw_list_with(false, 240, 160, kNormal | xor_flag);
                const long walked_points = arc_points_total;
                arc_points_total = 0;
                const QImage kept = draw_list_with(true, 240, 160, kNormal | xor_flag);
                EXPECT_GT(count_not(walked, kWhite), 200);
                EXPECT_TRUE(same_bytes(walked, kept));
                if (&v == &views[2]) {
                    EXPECT_LT(arc_points_total * 2, walked_points);
                } else {
                    EXPECT_LE(arc_points_total, walked_points);
                }
            }
        }
    }
}

// What is kept lasts one walk of the list: a definition changed between two
// redraws draws its new shape.
TEST_F(RenderTest, KeptOutlineFollowsAChangedDefinition) {
    BLOCK* glyph = every_member_glyph();
    for (int k = 0; k < 10; ++k) {
        INSERT* i = instance(&draw_list, glyph, 5.0 + 5.0 * k, 10.0, 4.0, 0.0);
        i->color = 1;
    }
    draw_ehead(&draw_list, DF_MEASURE, nullptr);
    set_device(240, 160, 0.25);
    const QImage before = draw_list_with(true, 240, 160);
    // The lone line moves across the glyph.
    SNODE* line = nullptr;
    for (ENODE* m = glyph->members.first; m; m = m->next)
        if (m->type == ET_LINE) line = as_seg(m);
    ASSERT_NE(line, nullptr);
    line->sp = DPT{0.0, 0.5};
    line->ep = DPT{1.0, 0.55};
    const QImage after = draw_list_with(true, 240, 160);
    const QImage walked = draw_list_with(false, 240, 160);
    EXPECT_FALSE(same_bytes(before, after));
    EXPECT_TRUE(same_bytes(walked, after));
}
