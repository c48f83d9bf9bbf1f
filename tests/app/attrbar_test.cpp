/*
 * Checks where a choice in the attribute lists goes: to the picked entities when no command is
 * running, otherwise to the current attribute. The earlier cases call attr_choose,
 * attr_typed_width and the row builders directly, while the last two drive a CAttrBar through its
 * combo signals and handlers. Both work on shared globals such as draw_list, pick_list, the cur_
 * variables and the layer and width tables, so the fixture presets several of them before each
 * case. Results are read back from those globals, from the undo list and from a counter raised by
 * the view hook.
 */
#include "app/attrbar.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <cstdio>
#include <string>
#include <vector>

#include "app/attrbar_logic.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"

namespace {

// A drawing with a few stamped entities; `pick` puts entities on pick_list
// as the idle picking does.
class AttrTest : public ::testing::Test {
protected:
    void SetUp() override {
        layer_table_init_default(layer_table);
        width_table.Reset();
        cur_layer = 0;
        cur_color = 7;
        cur_fill = -1;
        cur_ltype = 0;
        invalidated_ = 0;
        AttrBarHooks h;
        // The lambda captures nothing: invalidated_ is static, which is also why SetUp has to zero
        // it for each test.
        h.invalidate_view = [] { ++invalidated_; };
        set_attr_bar_hooks(h);
    }
    void TearDown() override { set_attr_bar_hooks(AttrBarHooks{}); }

    // Colour 3 differs from both the current colour 7 and the by-layer value 255, so an untouched
    // entity can be told from a changed one.
    template <class T>
    T* add(T* e) {
        e->color = 3;
        stamp_record(e);
        return e;
    }
    // A pick is held in two places, the entity's flag and the list. Set both, since the tests
    // check that applying an attribute clears both.
    void pick(std::initializer_list<ENODE*> es) {
        for (ENODE* e : es) {
            e->flags |= EF_SELECTED;
            sel_add(&pick_list, e);
        }
    }
    static inline int invalidated_ = 0;
};

TEST_F(AttrTest, ColourRowZeroOnPicksIsOneUndoStep) {
    ENODE* a = add(new_line_xy(&draw_list, 0, 0, 1, 1));
    ENODE* b = add(new_circle_xy(&draw_list, 5, 5, 2));
    ENODE* c = add(new_line_xy(&draw_list, 2, 2, 3, 3));
    ENODE* d = add(new_line_xy(&draw_list, 4, 4, 6, 6));  // not picked
    pick({a, b, c});
    EXPECT_EQ(attr_choose(ATTR_COLOR, 0, STR_BY_LAYER), ATTR_APPLIED);
    for (ENODE* e : {a, b, c}) {
        EXPECT_EQ(e->color, 255);
        EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
    }
    // The unpicked line and the current colour must not change when the choice goes to picks.
    EXPECT_EQ(d->color, 3);
    EXPECT_EQ(cur_color, 7);
    EXPECT_FALSE(sel_not_empty(&pick_list));
    // Three entities changed, yet the view is refreshed once.
    EXPECT_EQ(invalidated_, 1);
    // One undo brings all three back.
    EXPECT_EQ(undo_last(nullptr), 1);
    int n = 0;
    // Walks the list afresh instead of using a, b and c, so the check does not depend on undo
    // keeping the same nodes. The count of 4 shows that none was lost or doubled.
    for (ENODE* e = draw_list.first; e; e = e->next, ++n) EXPECT_EQ(e->color, 3);
    EXPECT_EQ(n, 4);
}

TEST_F(AttrTest, WithoutPicksOrDuringACommandTheCurrentAttributeChanges) {
    ENODE* a = add(new_line_xy(&draw_list, 0, 0, 1, 1));
    struct Case {
        int ctl, row, data;
        int* attr;
        int expect;
    };
    // The data decides, not the row: row 2 with data 3 must give layer 3.
    int layer_row_data = 3;
    const Case cases[] = {
        {ATTR_COLOR, 0, STR_BY_LAYER, &cur_color, 255},
        {ATTR_COLOR, 13, 12, &cur_color, 12},
        {ATTR_LTYPE, 2, 2, &cur_ltype, 2},
        {ATTR_LAYER, 2, layer_row_data, &cur_layer, 3},
    };
    // The first pass has no picks. The second has a pick but also a running command, which must
    // send the choice to the current attribute all the same.
    for (int running : {0, 1}) {
        if (running) {
            pick({a});
            cur_cmd = 33102;
        }
        for (const auto& c : cases) {
            // No case expects -9, so a value left by the first pass cannot make the second one
            // succeed.
            SCOPED_TRACE(c.ctl);
            *c.attr = -9;
            EXPECT_EQ(attr_choose(c.ctl, c.row, c.data), ATTR_SET_CURRENT);
            EXPECT_EQ(*c.attr, c.expect);
        }
        EXPECT_EQ(attr_choose(ATTR_FILL, 1, STR_FILL_NONE), ATTR_SET_CURRENT);
        EXPECT_EQ(cur_fill, -1);
        // The current width is an index inside width_table and not a plain int, so it cannot be a
        // row of the cases above.
        EXPECT_EQ(attr_choose(ATTR_WIDTH, 5, 5), ATTR_SET_CURRENT);
        EXPECT_EQ(width_table.GetCurrentIndex(), 5);
    }
    EXPECT_EQ(layer_table.GetCurrent(), 3);
    EXPECT_EQ(a->color, 3);  // the picks stay untouched while a command runs
    EXPECT_TRUE(sel_not_empty(&pick_list));
    // Row -1 means that no row is chosen and is ignored, even with a command running.
    EXPECT_EQ(attr_choose(ATTR_COLOR, -1, 0), ATTR_NOTHING);
}

TEST_F(AttrTest, FillGoesToCirclesPolylinesAndInstancesOnly) {
    ENODE* l = add(new_line_xy(&draw_list, 0, 0, 1, 1));
    ENODE* arc = add(new_arc_xy(&draw_list, ET_ARC_CCW, 1, 0, 0, 1, 0, 0));
    pick({l, arc});
    // Lines and arcs take no fill, so nothing may be recorded and the two picks must survive for
    // another choice.
    const int newest = undo_newest;
    EXPECT_EQ(attr_choose(ATTR_FILL, 5, 3), ATTR_NOTHING);
    EXPECT_EQ(undo_newest, newest);  // no undo step
    EXPECT_EQ(sel_count(&pick_list), 2);

    CNODE* c = static_cast<CNODE*>(add(new_circle_xy(&draw_list, 5, 5, 2)));
    c->fill = -1;
    // The line and arc are still picked, so this is a mixed selection of three. One circle is
    // enough for ATTR_APPLIED, and the whole pick list is emptied, including the two that took no
    // fill.
    pick({c});
    EXPECT_EQ(attr_choose(ATTR_FILL, 5, 3), ATTR_APPLIED);
    EXPECT_EQ(c->fill, 3);
    EXPECT_EQ(cur_fill, -1);
    EXPECT_FALSE(sel_not_empty(&pick_list));
    EXPECT_EQ(undo_last(nullptr), 1);
    // Reads the circle through the list, where it was added last, and not through c, which undo
    // need not keep.
    EXPECT_EQ(as_circle(draw_list.last)->fill, -1);
}

TEST_F(AttrTest, WidthAppliedToPicksFromTheTable) {
    ENODE* a = add(new_line_xy(&draw_list, 0, 0, 1, 1));
    pick({a});
    // The data is an index into width_table; the entity receives the width found there, held as a
    // float, hence the cast below.
    EXPECT_EQ(attr_choose(ATTR_WIDTH, 4, 4), ATTR_APPLIED);
    EXPECT_FLOAT_EQ(a->width, static_cast<float>(width_table.GetAt(4)));
}

TEST_F(AttrTest, ListRows) {
    // One by-layer row stands before colours 0 to 253, so a colour sits at its number plus one: 12
    // is at row 13. The by-layer value 255 selects row 0.
    ComboRows c = color_combo_rows(255);
    ASSERT_EQ(c.data.size(), 255u);
    EXPECT_EQ(c.data[0], STR_BY_LAYER);
    EXPECT_EQ(c.data[254], 253);
    EXPECT_EQ(c.selected, 0);
    EXPECT_EQ(color_combo_rows(12).selected, 13);
    // Two special rows come before the colours here, so a fill sits at its number plus two: 4 is
    // at row 6, and -2 selects row 0.
    ComboRows f = fill_combo_rows(-2);
    ASSERT_EQ(f.data.size(), 256u);
    EXPECT_EQ(f.data[1], STR_FILL_NONE);
    EXPECT_EQ(f.selected, 0);
    EXPECT_EQ(fill_combo_rows(4).selected, 6);

    // System layers are left out; the chosen layer becomes the table's current.
    ComboRows l = layer_combo_rows(3);
    // Layers 1 and 2 are missing, so row and layer number differ: layer 3 is at row 1.
    EXPECT_EQ(l.data, (std::vector<int>{0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(l.selected, 1);
    EXPECT_EQ(layer_table.GetCurrent(), 3);
    // A drawing with system layers only gives an empty list.
    CLayerTable only_sys;
    only_sys.Add("*SYS", LAYER_ON, 1, 0);
    // Swaps the global table out for the two checks; the second swap must follow, or the default
    // layers would be lost with only_sys.
    std::swap(layer_table, only_sys);
    EXPECT_TRUE(layer_combo_rows(-1).data.empty());
    EXPECT_EQ(layer_combo_rows(-1).selected, -1);
    std::swap(layer_table, only_sys);

    ComboRows w = width_combo_rows();
    ASSERT_EQ(static_cast<int>(w.texts.size()), width_table.GetCount());
    // Row texts are Big5 and are converted before comparing. Rows 1 and 3 are checked by prefix
    // because more text follows it.
    EXPECT_EQ(big5_to_utf8(w.texts[2]), "極細線");
    EXPECT_EQ(big5_to_utf8(w.texts[1]).rfind("由層(", 0), 0u);
    EXPECT_EQ(big5_to_utf8(w.texts[3]).rfind("線寬= ", 0), 0u);
    EXPECT_EQ(w.selected, width_table.GetCurrentIndex());
}

TEST_F(AttrTest, TypedWidth) {
    // An existing width is selected without refilling the list.
    const double existing = width_table.GetAt(5);
    char text[32];
    std::snprintf(text, sizeof text, "%g", existing);
    TypedWidth e = attr_typed_width(text);
    EXPECT_EQ(e.row, 5);
    EXPECT_FALSE(e.refill);
    EXPECT_EQ(width_table.GetCurrentIndex(), 5);
    // A new width goes into the table and becomes current.
    TypedWidth t = attr_typed_width("2.37");
    // refill tells the caller that the table has gained an entry and its list is out of date.
    EXPECT_TRUE(t.refill);
    EXPECT_DOUBLE_EQ(width_table.GetAt(t.row), 2.37);
    EXPECT_EQ(width_table.GetCurrentIndex(), t.row);
    const int count = width_table.GetCount();
    // A row's text with its number replaced finds the same entry.
    TypedWidth again = attr_typed_width(utf8_to_big5("線寬= 2.37").c_str());
    EXPECT_FALSE(again.refill);
    EXPECT_EQ(again.row, t.row);
    EXPECT_EQ(width_table.GetCount(), count);
    // No number, or 0: the current width stays.
    width_table.Select(4);
    // A parse that succeeds is not enough: "-1" and "nan" are numbers to the C library, yet they
    // must leave row 4 selected and the table as it was.
    for (const char* text : {"0", "abc", "", "-1", "nan"}) {
        TypedWidth k = attr_typed_width(text);
        EXPECT_EQ(k.row, 4) << text;
        EXPECT_FALSE(k.refill);
        EXPECT_EQ(width_table.GetCount(), count);
    }
}

TEST_F(AttrTest, Tooltips) {
    EXPECT_EQ(big5_to_utf8(attr_tooltip(ATTR_LAYER)), "選擇使用層");
    EXPECT_EQ(big5_to_utf8(attr_tooltip(ATTR_SYM_FONT)).rfind("選用符號花邊檔 : ", 0), 0u);
}

// --- font lists -----------------------------------------------------------------------

class FontListTest : public AttrTest {
protected:
    void SetUp() override {
        AttrTest::SetUp();
        ch_font_catalog.Reset();
        ch_font_catalog.Add(0, "KAI", utf8_to_big5("標楷"), 0, 0, -1, 0);
        ch_font_catalog.Add(0, "MING", utf8_to_big5("明體"), 0, 0, -1, 0);
        ch_font_catalog.Add(0, "ARIALUNI", "Arial Unicode", 1, 1, -1, 0);
        ch_font_catalog.Select(1);
    }
    void TearDown() override {
        ch_font_catalog.Reset();
        AttrTest::TearDown();
    }
};

TEST_F(FontListTest, ChoosingAFontPutsItFirst) {
    // Rows are now 0 recent, 1 separator, 2 to 4 catalogue entries 0 to 2. A catalogue entry is
    // thus at its index plus two, and row 4 is entry 2.
    font_model_reset(ch_font_combo_mru, ch_font_catalog);
    ComboRows r = font_combo_rows(ch_font_combo_mru);
    // The current font as the one recently used row, the separator, the catalogue.
    ASSERT_EQ(r.texts.size(), 5u);
    EXPECT_EQ(big5_to_utf8(r.texts[0]), "明體");
    // Kind -1 marks the separator.
    EXPECT_EQ(ch_font_combo_mru.GetItemTtfKind(1), -1);
    EXPECT_EQ(r.selected, 0);

    EXPECT_EQ(attr_choose_font(ATTR_CH_FONT, 4), 1);  // the TrueType font
    EXPECT_EQ(ch_font_catalog.GetCurrent(), 2);
    r = font_combo_rows(ch_font_combo_mru);
    EXPECT_EQ(r.texts[0], "Arial Unicode");
    EXPECT_EQ(ch_font_combo_mru.IsMruItem(0), 1);
    // The choice above made the recent list two long, which moved the separator from row 1 to row
    // 2.
    EXPECT_EQ(attr_choose_font(ATTR_CH_FONT, 2), 0);  // the separator row
}

TEST_F(FontListTest, TrueTypeRefusedWhileMakingFonts) {
    font_model_reset(ch_font_combo_mru, ch_font_catalog);
    cur_cmd = 33801;  // ID_MFONT_CHP
    // The refusal must come before the selection: the result is 0, entry 1 stays current and one
    // message appears.
    EXPECT_EQ(attr_choose_font(ATTR_CH_FONT, 4), 0);
    EXPECT_EQ(ch_font_catalog.GetCurrent(), 1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(big5_to_utf8(msg_capture().boxes[0].text).find("不能造字"), std::string::npos);
    EXPECT_EQ(attr_choose_font(ATTR_CH_FONT, 2), 1);  // an own font file is fine
}

// --- the bar ----------------------------------------------------------------------------------

TEST_F(AttrTest, BarListsFollowChoices) {
    CAttrBar bar;
    bar.FillAll();
    // The loop relies on the ids from ATTR_LAYER to ATTR_SYM_FONT being consecutive.
    for (int id = ATTR_LAYER; id <= ATTR_SYM_FONT; ++id) ASSERT_NE(bar.Combo(id), nullptr) << id;
    EXPECT_TRUE(bar.Combo(ATTR_WIDTH)->isEditable());
    CAttrCombo* colour = bar.Combo(ATTR_COLOR);
    EXPECT_EQ(colour->count(), 255);
    EXPECT_EQ(colour->currentIndex(), 8);  // colour 7

    // Three picks, no command: colour row 0 gives them "by layer" and the
    // list shows the current colour again.
    ENODE* a = add(new_line_xy(&draw_list, 0, 0, 1, 1));
    ENODE* b = add(new_line_xy(&draw_list, 1, 1, 2, 2));
    ENODE* c = add(new_circle_xy(&draw_list, 5, 5, 1));
    pick({a, b, c});
    // Qt emits activated for a user's choice, not for setCurrentIndex, so the test emits it by
    // hand. The emission itself does not move the index.
    emit colour->activated(0);
    for (ENODE* e : {a, b, c}) EXPECT_EQ(e->color, 255);
    EXPECT_EQ(cur_color, 7);
    EXPECT_EQ(colour->currentIndex(), 8);

    // Nothing picked: the chosen colour becomes current.
    emit colour->activated(13);
    EXPECT_EQ(cur_color, 12);

    // The main frame's messages select and refill.
    bar.OnSelectMessage(ATTR_COLOR, 0);
    EXPECT_EQ(colour->currentIndex(), 0);
    cur_layer = 5;
    // With 0xFFFF the list and the layer table only have to agree; with a layer number, 4, both
    // must end on that layer.
    bar.OnRefillMessage(ATTR_LAYER, 0xFFFF);
    EXPECT_EQ(bar.Combo(ATTR_LAYER)->currentData().toInt(), layer_table.GetCurrent());
    bar.OnRefillMessage(ATTR_LAYER, 4);
    EXPECT_EQ(bar.Combo(ATTR_LAYER)->currentData().toInt(), 4);
    EXPECT_EQ(layer_table.GetCurrent(), 4);
}

TEST_F(AttrTest, BarTypedWidth) {
    CAttrBar bar;
    bar.FillAll();
    CAttrCombo* w = bar.Combo(ATTR_WIDTH);
    const int rows = w->count();
    w->lineEdit()->setText("2.37");
    bar.OnWidthTyped();
    EXPECT_EQ(w->count(), rows + 1);
    EXPECT_DOUBLE_EQ(width_table.GetAt(w->currentIndex()), 2.37);
    // The edit field ends up with the row's full text, not the bare number that was typed.
    EXPECT_EQ(w->lineEdit()->text(), w->itemText(w->currentIndex()));
    // Garbage puts the current row's text back.
    w->lineEdit()->setText("x");
    bar.OnWidthTyped();
    EXPECT_EQ(w->lineEdit()->text(), w->itemText(w->currentIndex()));
    EXPECT_DOUBLE_EQ(width_table.GetAt(w->currentIndex()), 2.37);
}

}  // namespace
