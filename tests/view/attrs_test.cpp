/*
 * Checks how drawing attributes are resolved and saved. An entity's colour, line type and width
 * are looked up against the layer table, the default colour and the width table, then turned into
 * palette indexes or pixel widths. The layer shortcut functions are checked as a thin way into the
 * same table. The attribute stack tests push new current values, compare a snapshot of the
 * globals, and pop back to the start. The tests work on shared globals such as layer_table,
 * width_table and the cur_ values, so each sets the ones it depends on before calling the code.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "platform/qt/dc.h"
#include "view/attrs.h"
#include "view/mapping.h"
#include "view/pen.h"

namespace {

// An unlinked line entity with the given attribute bytes, freed at the end.
struct Line {
    // Owned by this struct. A copy would hold the same pointer and free it twice, so use it only
    // as a local or a temporary.
    SNODE* e;
    Line(int layer, int color, int ltype, float width) : e(new_line_xy(nullptr, 0, 0, 1, 1)) {
        e->layer = static_cast<uint8_t>(layer);
        e->color = static_cast<uint8_t>(color);
        e->ltype = static_cast<uint8_t>(ltype);
        e->width = width;
    }
    ~Line() { free_enode(e); }
};

}  // namespace

TEST(Palette, ColoursAreBlueGreenRed) {
    // Grey has three equal bytes and cannot show the channel order; the entry for colour 1 does
    // that.
    EXPECT_EQ(color_palette[7], 0xC0C0C0u);
    // Colour 1 is dark red: red 128 in the low byte.
    EXPECT_EQ(red_of(color_palette[1]), 0);
    EXPECT_EQ(blue_of(color_palette[1]), 128);
    EXPECT_EQ(color_palette[12], rgb_color(255, 0, 0));
    EXPECT_EQ(color_palette[248], rgb_color(243, 0, 243));
    EXPECT_EQ(color_palette[255], 0xFFFFFFu);
    EXPECT_EQ(palette_count, 256);
}

TEST(Resolution, ColourIndexes) {
    // Every fallback in the usable column below must come out as this 3.
    default_color = 3;
    layer_table.SetColor(4, 7);
    layer_table.SetColor(5, 254);
    layer_table.SetColor(6, 255);
    struct Case {
        int layer, color;
        // This is the raw lookup and may give 254, 255 or -1, none of which is an ordinary colour.
        // entity_color turns those into the default, so layer 5 gives 254 here but 3 there.
        int index;   // entity_color_index
        int usable;  // entity_color
    } cases[] = {
        {4, 255, 7, 7},     // by layer
        {4, 254, 3, 3},     // the default colour
        {4, 12, 12, 12},
        {5, 255, 254, 3},   // a layer colour of 254 or 255 is the default colour
        {6, 255, 255, 3},
        {200, 255, -1, 3},  // a layer the table lacks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layer " << c.layer << " colour " << c.color);
        Line l(c.layer, c.color, 0, 0);
        EXPECT_EQ(entity_color_index(l.e), c.index);
        EXPECT_EQ(entity_color(l.e), c.usable);
    }
    // The temporary Line lives until the end of the full expression, so its entity is still valid
    // while entity_color reads it.
    EXPECT_EQ(color_palette[entity_color(Line(4, 255, 0, 0).e)], 0xC0C0C0u);
    // The count is an exclusive upper bound: 99 is the last index that passes, while 100 and
    // negative values fall back to default_color.
    palette_count = 100;
    EXPECT_EQ(usable_color_index(99), 99);
    EXPECT_EQ(usable_color_index(100), 3);
    EXPECT_EQ(usable_color_index(-4), 3);
}

TEST(Resolution, LineTypes) {
    layer_table.GetAt(4)->ltype = 3;
    struct Case {
        // Only 255 follows the layer, giving 3 for layer 4 and 0 for a missing layer. 254 gives 0,
        // and other values pass through.
        int layer, ltype, expect;
    } cases[] = {{4, 255, 3}, {200, 255, 0}, {4, 254, 0}, {4, 5, 5}, {4, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(entity_ltype(Line(c.layer, 0, c.ltype, 0).e), c.expect) << c.ltype;
}

TEST(Resolution, PenWidthsFollowTheZoomWithinOneTo2048) {
    // At 0.1 mm per pixel, 0.5 mm is 5 pixels and the 1.0 mm default is 10. 300 mm would be 3000
    // and is capped at 2048, while zero is raised to 1.
    mm_per_px_x = mm_per_px_y = 0.1;
    layer_table.GetAt(4)->width = 0.5;
    width_table.SetDefault(1.0);
    struct Case {
        int layer;
        // Negative widths are codes, not sizes: -1 takes the layer's width, -2 means none, and
        // both -3 and -7 take the default.
        float width;
        int expect;
    } cases[] = {
        {4, -1.0f, 5},    // the layer's 0.5 mm
        {200, -1.0f, 1},  // a missing layer has no width
        {4, -2.0f, 1},    // no width
        {4, -3.0f, 10},   // the default width
        {4, -7.0f, 10},
        {4, 0.3f, 3},
        {4, 300.0f, 2048},
        {4, 0.0f, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(entity_width_px(Line(c.layer, 0, 0, c.width).e), c.expect) << c.width;
}

TEST(Resolution, CurrentColourSetsTheDrawMode) {
    QImage img(4, 4, QImage::Format_RGB32);
    Dc dc(&img);
    layer_table.SetCurrent(4);
    cur_layer = 4;
    layer_table.SetColor(4, 7);
    // Colour 255 goes through the current layer, so 7 gives grey. Colour 254, or a layer colour of
    // 255, ends at palette entry 0.
    struct Case {
        int cur, layer_colour;
        COLORREF expect;
    } cases[] = {{255, 7, 0xC0C0C0}, {12, 7, 0x0000FF}, {254, 7, color_palette[0]}, {255, 255, color_palette[0]}};
    for (const Case& c : cases) {
        cur_color = c.cur;
        layer_table.SetColor(4, c.layer_colour);
        set_rop_cur_color(&dc);
        EXPECT_EQ(pen_color, c.expect) << c.cur;
        EXPECT_EQ(dc.rop2(), R2_COPYPEN);
    }
}

TEST(LayerShortcuts, WrapTheLayerTable) {
    // A new layer goes at the end, so the count before the call is its index.
    const int n = layer_table.GetCount();
    EXPECT_EQ(layer_add("LONGNAME9", LAYER_LOCK, 9, 2), n);
    EXPECT_EQ(find_layer("LONGNAME9"), n);
    EXPECT_EQ(layer_state(n), LAYER_LOCK);
    EXPECT_EQ(layer_color(n), 9);
    EXPECT_EQ(layer_ltype(n), 2);
    char buf[9];
    EXPECT_STREQ(layer_name(n, buf), "LONGNAME");  // 8 bytes and the zero
    std::string s;
    layer_name_str(n, s);
    EXPECT_EQ(s, "LONGNAME9");
    set_layer_state(n, LAYER_OFF);
    set_layer_color(n, 11);
    EXPECT_EQ(layer_state(n), LAYER_OFF);
    EXPECT_EQ(layer_color(n), 11);

    EXPECT_EQ(sys_layer_index(), find_layer("*SYS"));
    EXPECT_EQ(is_sys_layer(sys_layer_index()), 1);
    EXPECT_EQ(is_sys_layer(0), 0);
    set_sys_layer_state(LAYER_OFF);
    EXPECT_EQ(layer_state(sys_layer_index()), LAYER_OFF);

    // Neutral answers for a layer that does not exist.
    EXPECT_EQ(layer_state(999), 1);
    EXPECT_EQ(layer_color(999), -1);
    EXPECT_EQ(layer_ltype(999), 0);
    EXPECT_EQ(layer_width(999), 0.0);
    // -1 keeps a missing layer apart from 0, an existing layer that is not the system one.
    EXPECT_EQ(is_sys_layer(999), -1);
}

// --- attribute stack -----------------------------------------------------------

namespace {

// The current layer is kept both in cur_layer and in the table. Holding both exposes a push or pop
// that updates just one.
struct Current {
    int layer, table_layer, color, ltype, width_index, fill;
    bool operator==(const Current&) const = default;
};

Current current() {
    return {cur_layer, layer_table.GetCurrent(), cur_color, cur_ltype, width_table.GetCurrentIndex(), cur_fill};
}

void set_current(int layer, int color, int ltype, int width_index, int fill) {
    cur_layer = layer;
    layer_table.SetCurrent(layer);
    cur_color = color;
    cur_ltype = ltype;
    width_table.Select(width_index);
    cur_fill = static_cast<int16_t>(fill);
}

}  // namespace

TEST(AttrStack, TenDeepThenRefusedWithoutChange) {
    set_current(3, 12, 1, 5, 2);
    const Current before = current();
    // The last round has i = 9, which leaves layer 4 + 0 and colour 29 current.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(push_attrs_layer_color(4 + i % 3, 20 + i), 0) << i;
    const Current full = current();
    EXPECT_EQ(full.layer, 4 + 9 % 3);
    EXPECT_EQ(full.table_layer, full.layer);
    EXPECT_EQ(full.color, 29);

    // With ten levels in use, each push variant must refuse before touching any current value; the
    // snapshot and the depth prove it.
    EXPECT_EQ(push_attrs(), -1);
    EXPECT_EQ(push_attrs_layer_color(9, 1), -1);
    EXPECT_EQ(push_attrs_all(9, 1, 2, 0.5, 3), -1);
    EXPECT_EQ(push_attrs_b_layer(), -1);
    Line l(9, 1, 2, 0.5f);
    EXPECT_EQ(push_attrs_entity(l.e), -1);
    EXPECT_EQ(current(), full);
    EXPECT_EQ(attr_stack.depth, 10);

    for (int i = 0; i < 10; ++i) ASSERT_EQ(pop_attrs(), 0) << i;
    EXPECT_EQ(current(), before);
    EXPECT_EQ(pop_attrs(), -1);
    EXPECT_EQ(current(), before);
}

TEST(AttrStack, EachPushSetsItsAttributes) {
    set_current(0, 255, 0, 2, -1);
    const Current before = current();
    const int b_layer = find_layer("*B");
    ASSERT_GE(b_layer, 0);
    const int w07 = width_table.Find(0.7);
    // The baseline selects width index 2, so 0.7 must sit elsewhere for a width change to show.
    ASSERT_GT(w07, 2);
    CNODE* filled = new_circle_xy(nullptr, 0, 0, 5);
    filled->layer = 6;
    filled->color = 9;
    filled->ltype = 3;
    filled->width = 0.7f;  // single precision, still found in the table
    filled->fill = 4;
    // 0.123 stands for a width the table lacks, so pushing this entity keeps index 2.
    Line odd_width(7, 8, 1, 0.123f);

    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so the two entities
        // arrive as arguments.
        int (*push)(const ENODE*, const ENODE*);
        // Attributes a push does not set keep their baseline values: layer and colour alone leave
        // line type 0, width index 2 and fill -1.
        Current expect;
    } cases[] = {
        {"push_attrs", [](const ENODE*, const ENODE*) { return push_attrs(); }, before},
        {"entity", [](const ENODE* c, const ENODE*) { return push_attrs_entity(c); }, {6, 6, 9, 3, w07, 4}},
        {"entity, no fill and an unknown width",
         [](const ENODE*, const ENODE* l) { return push_attrs_entity(l); },
         {7, 7, 8, 1, 2, -1}},
        {"entity with fill", [](const ENODE* c, const ENODE*) { return push_attrs_entity_fill(c, 11); },
         {6, 6, 9, 3, w07, 11}},
        {"layer and colour", [](const ENODE*, const ENODE*) { return push_attrs_layer_color(5, 40); },
         {5, 5, 40, 0, 2, -1}},
        {"layer, colour, line type",
         [](const ENODE*, const ENODE*) { return push_attrs_layer_color_ltype(5, 40, 2); },
         {5, 5, 40, 2, 2, -1}},
        {"*B", [](const ENODE*, const ENODE*) { return push_attrs_b_layer(); }, {b_layer, b_layer, 254, 254, 2, -1}},
        {"all", [](const ENODE*, const ENODE*) { return push_attrs_all(8, 33, 4, 0.7, 6); }, {8, 8, 33, 4, w07, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.push(filled, odd_width.e), 0);
        EXPECT_EQ(current(), c.expect);
        ASSERT_EQ(pop_attrs(), 0);
        EXPECT_EQ(current(), before);
    }
    free_enode(filled);
}
