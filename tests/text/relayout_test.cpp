// Laying strings of the drawing out again: the reset commands 33013
// (horizontal line) and 33010 (column) driven through the real event road on
// the own fonts the build generated, and on DejaVu Sans.
#include "text/relayout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/qt/dc.h"
#include "tests/text/drawn_strings.h"
#include "tests/text/staged_fonts_view.h"
#include "text/layout.h"
#include "text/shapecmds.h"
#include "text/textcfg.h"
#include "view/cmdids.h"
#include "view/render.h"
#include "view/workarea.h"

namespace {

const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

// The drawing rendered afresh on a canvas of the background colour.
QImage rendered(const QImage& like) {
    QImage img(like.size(), like.format());
    img.fill(to_qcolor(bg_color));
    Dc dc(&img);
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, &dc);
    return img;
}

class Relayout : public StagedFontsView {
protected:
    void TearDown() override {
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        StagedFontsView::TearDown();
    }
    // A string laid out 40 x 40 (vertical or horizontal), moved by (dx, dy)
    // and added to the drawing as entities drawn before the command.
    std::vector<INSERT*> add_string(const std::string& text, bool vertical, double dx, double dy) {
        const std::vector<uint16_t> c = big5_codes_of(text);
        EHEAD tmp;
        ehead_init(&tmp);
        if (vertical)
            layout_text_vertical(&tmp, 40, 40, 0, 0, char_spacing, c.data(), static_cast<int>(c.size()));
        else
            layout_text_horizontal(&tmp, 40, 40, 0, 0, char_spacing, eng_char_spacing, 1, c.data(),
                                   static_cast<int>(c.size()));
        std::vector<INSERT*> v = inserts_in(&tmp);
        for (INSERT* i : v) {
            i->x += dx;
            i->y += dy;
            measure_entity(i);
        }
        stamp_ehead_record(&tmp);
        undo_clear();
        ehead_splice(&draw_list, &tmp);
        return v;
    }
    // Selected before the command, as the idle picking leaves it.
    static void preselect(ENODE* e) {
        e->flags = (e->flags & ~0xFu) | EF_SELECTED;
        sel_add(&pick_list, e);
    }
    // A point on the outline of a character's glyph.
    static DPT on_glyph(const INSERT* i) {
        const BLOCK* b = resolve_block(i->block);
        const ENODE* m = b ? b->members.first : nullptr;
        DPT p{0.5, 0.5};
        if (m && m->type == ET_PLINE) p = as_pline(m)->sp;
        else if (m && m->type <= ET_ARC_CCW) p = as_seg(m)->sp;
        return DPT{i->x + p.x * i->xscale, i->y + p.y * i->yscale};
    }
    void use_dejavu() {
        FontCatalog::SetTtfFolder(kDejaVuDir);
        const int n = en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0,
                                          "DejaVuSans.ttf");
        en_font_catalog.Select(n - 1);
    }
};

}  // namespace

// A vertical string, partly mirrored and rotated, reset with default
// settings stands where a fresh horizontal layout of its codes would, from
// its first base point, upright and unmirrored; undo brings the column back.
TEST_F(Relayout, ResetGivesTheFreshHorizontalLayout) {
    const struct {
        const char* name;
        bool dejavu;
        const char* text;
        double ch_spacing;
    } cases[] = {
        {"own English font with profiles", false, "中AVA Wo文T.", 0.0},
        {"own font, English after Chinese with Chinese spacing", false, "中AV文文T", 0.15},
        {"DejaVu Sans", true, "AVAWoT.y", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char_spacing = c.ch_spacing;
        if (c.dejavu) use_dejavu();
        std::vector<INSERT*> col = add_string(c.text, true, 10, 50);
        ASSERT_GE(col.size(), 6u);
        const DPT base{col[0]->x, col[0]->y};
        const DPT last_before{col.back()->x, col.back()->y};
        col[1]->xscale = -col[1]->xscale;
        col[2]->angle = 0.3f;
        col.back()->slant = 0.2f;  // the last: its box moves no other character
        const std::vector<uint16_t> codes = big5_codes_of(c.text);
        EHEAD fresh;
        ehead_init(&fresh);
        layout_text_horizontal(&fresh, 40, 40, 0, 0, char_spacing, eng_char_spacing, text_kerning, codes.data(),
                               static_cast<int>(codes.size()));
        const std::vector<INSERT*> want = inserts_in(&fresh);
        ASSERT_EQ(want.size(), col.size());

        preselect(col[2]);
        d_.start(ID_SHAPE_RESET);
        EXPECT_EQ(cur_cmd, ID_SHAPE_RESET);  // started again, asking for strings
        for (size_t k = 0; k < col.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(col[k]->x, base.x + want[k]->x, 1e-6);
            EXPECT_NEAR(col[k]->y, base.y, 1e-9);
            EXPECT_GT(col[k]->xscale, 0.0f);
            EXPECT_EQ(col[k]->angle, 0.0f);
            EXPECT_EQ(col[k]->flags & EF_SEL_MASK, 0u);
        }
        EXPECT_EQ(col.back()->slant, 0.2f);
        EXPECT_TRUE(col.back()->flags & EF_DISTORTED);
        d_.esc();
        EXPECT_EQ(cur_cmd, 0);
        ASSERT_EQ(undo_last(d_.dc()), 1);
        const std::vector<INSERT*> back = inserts_in(&draw_list);
        EXPECT_NEAR(back.back()->x, last_before.x, 1e-9);
        EXPECT_NEAR(back.back()->y, last_before.y, 1e-9);
        EXPECT_LT(back[1]->xscale, 0.0f);
        ehead_free(&fresh);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// With fixed space on, each Chinese character advances by its own |x
// scale| plus text_width x the Chinese spacing; blanks between Chinese
// characters are as wide as the one before them times (1 + spacing).
TEST_F(Relayout, FixedSpaceAdvancesChineseByTheTextWidth) {
    char_spacing = 0.25;
    cfg_sentence_fix_space = 1;
    text_width = 40;
    std::vector<INSERT*> s = add_string("中文 字體", false, 0, 0);
    ASSERT_EQ(s.size(), 5u);
    const float widths[5] = {20, -30, 30, 50, 40};
    for (size_t k = 0; k < 5; ++k) s[k]->xscale = widths[k];
    preselect(s[0]);
    d_.start(ID_SHAPE_RESET);
    d_.esc();
    EXPECT_NEAR(s[0]->x, 0.0, 1e-9);
    EXPECT_NEAR(s[1]->x, 20 + 10, 1e-9);
    EXPECT_NEAR(s[2]->x, 30 + 30 + 10, 1e-9);
    EXPECT_NEAR(s[3]->x, s[2]->x + 30 * 1.25, 1e-9);  // the blank: the 30 before it
    EXPECT_NEAR(s[4]->x, s[3]->x + 50 + 10, 1e-9);
}

// 33010 with no spacing on 40 x 40 text: each character one own height
// below the one before, under the first; slant and mirroring stay.  The
// canvas then shows what a fresh render of the drawing shows: nothing of the
// line or of its highlight is left.
TEST_F(Relayout, ColumnStepsByEachOwnHeight) {
    char_spacing = 0.0;
    text_width = text_height = 40;
    std::vector<INSERT*> s = add_string("中A文B", false, 5, 5);
    s[1]->yscale = 20;
    s[2]->yscale = -30;
    s[2]->slant = 0.3f;
    s[3]->xscale = -s[3]->xscale;
    const DPT first{s[0]->x, s[0]->y};
    measure_entity(s[3]);
    const float box_dx = s[3]->box[0] - static_cast<float>(s[3]->x);
    d_.canvas().fill(to_qcolor(bg_color));
    draw_ehead(&draw_list, DRAW_MODE_NORMAL, d_.dc());
    const QImage line = d_.canvas().copy();
    preselect(s[3]);
    d_.start(ID_SHAPE_VERT_ALIGN);
    EXPECT_EQ(cur_cmd, ID_SHAPE_VERT_ALIGN);
    EXPECT_EQ(d_.canvas(), rendered(d_.canvas()));
    EXPECT_NE(d_.canvas(), line);
    const double heights[4] = {0, 20, 30, 40};
    double y = first.y;
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        y -= heights[k];
        EXPECT_NEAR(s[k]->x, first.x, 1e-9);
        EXPECT_NEAR(s[k]->y, y, 1e-9);
    }
    EXPECT_EQ(s[2]->slant, 0.3f);
    EXPECT_EQ(s[2]->yscale, -30.0f);
    EXPECT_LT(s[3]->xscale, 0.0f);
    EXPECT_NEAR(s[3]->box[0] - static_cast<float>(s[3]->x), box_dx, 1e-3);
    d_.esc();
    EXPECT_EQ(cur_cmd, 0);
}

// Characters and a circle picked before the command: the circle leaves the
// selection untouched, the characters widen to their whole string, which
// is laid out as after Enter in one undo step; another string stays.
TEST_F(Relayout, PrologueKeepsCharactersAndWidensThemToStrings) {
    std::vector<INSERT*> a = add_string("中文字", false, 0, 0);
    std::vector<INSERT*> b = add_string("ABC", false, 0, -100);
    CNODE* circle = new_circle_xy(&draw_list, 50, 50, 10);
    stamp_record(circle);
    undo_clear();
    preselect(a[1]);
    preselect(circle);
    const DPT b_last{b[2]->x, b[2]->y};
    d_.start(ID_SHAPE_VERT_ALIGN);
    EXPECT_EQ(cur_cmd, ID_SHAPE_VERT_ALIGN);
    EXPECT_EQ(circle->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(circle->cp.x, 50.0);
    for (size_t k = 1; k < 3; ++k) EXPECT_NEAR(a[k]->x, a[0]->x, 1e-9) << k;
    EXPECT_LT(a[2]->y, a[1]->y);
    EXPECT_EQ(b[2]->x, b_last.x);
    EXPECT_EQ(b[2]->y, b_last.y);
    EXPECT_EQ(sel_count(&pick_list), 0);
    EXPECT_EQ(count_selected(&draw_list), 0);
    EXPECT_EQ(undo_last(d_.dc()), 1);
    EXPECT_NEAR(a[2]->y, a[0]->y, 1e-9);
    EXPECT_EQ(can_undo(), 0);
    d_.esc();
}

// Picked in the command: a click on one character takes its whole string;
// Enter resets it.  Enter with nothing selected ends the command and
// records nothing.
TEST_F(Relayout, ClickPicksWholeStringsAndEnterWithNothingEnds) {
    std::vector<INSERT*> col = add_string("ABCD", true, 0, 0);
    d_.start(ID_SHAPE_RESET);
    d_.enter();
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(can_undo(), 0);

    d_.start(ID_SHAPE_RESET);
    const DPT p = on_glyph(col[2]);
    d_.click(p.x, p.y);
    for (INSERT* i : col) EXPECT_EQ(i->flags & EF_SEL_MASK, 1u);
    d_.enter();
    EXPECT_EQ(cur_cmd, ID_SHAPE_RESET);
    EXPECT_EQ(can_undo(), 1);
    for (INSERT* i : col) EXPECT_NEAR(i->y, col[0]->y, 1e-9);
    EXPECT_GT(col[3]->x, col[2]->x);
    d_.esc();
    EXPECT_EQ(cur_cmd, 0);
}

// A string whose own English font file is gone is laid out up to its first
// English character and left as it is from there.
TEST_F(Relayout, MissingFontFileStopsTheRun) {
    std::vector<INSERT*> col = add_string("中中AB", true, 0, 0);
    const DPT b_before{col[3]->x, col[3]->y};
    std::filesystem::remove(std::string(en_font_catalog.GetPathBuf(en_font_catalog.FindByName("MVSANS"))));
    preselect(col[0]);
    d_.start(ID_SHAPE_RESET);
    d_.esc();
    EXPECT_NEAR(col[1]->y, col[0]->y, 1e-9);
    EXPECT_NEAR(col[1]->x, col[0]->x + 40, 1e-9);
    EXPECT_NEAR(col[2]->y, col[0]->y, 1e-9);  // placed, then the run stops
    EXPECT_NEAR(col[2]->x, col[0]->x + 80, 1e-9);
    EXPECT_EQ(col[3]->x, b_before.x);
    EXPECT_EQ(col[3]->y, b_before.y);
}

namespace {

// A selected run of characters with no glyph definition, x scales as given
// (8 for blanks), laid out with Chinese spacing 0.1 and English 0.2.
std::vector<double> relaid_x(const std::string& text, double blank_scale = 8) {
    EHEAD list;
    ehead_init(&list);
    for (uint16_t c : big5_codes_of(text)) {
        const double s = c == ' ' ? blank_scale : 10;
        INSERT* i = new_insert(&list, 100, 7, s, 10, 0, 0);
        i->code = c;
        i->group = 42;
        i->flags |= EF_SELECTED;
    }
    relayout_string_horizontal(&list, as_insert(list.first), 0.1, 0.2, 0, 0, 0);
    std::vector<double> x;
    for (INSERT* i : inserts_in(&list)) x.push_back(i->x - 100);
    ehead_free(&list);
    return x;
}

}  // namespace

// Blanks: between Chinese characters as wide as the character before them
// times (1 + spacing); after English, or before English or the string's end,
// the English blank width plus the English spacing times their own scale.
TEST(RelayoutRules, BlanksAndCells) {
    const struct {
        const char* text;
        std::vector<double> x;
    } cases[] = {
        {"中 文", {0, 11, 22}},
        {"中 A", {0, 11, 11 + 0.9 * 8}},
        {" 中", {0, 11}},             // no character before: the one after
        {"中  ", {0, 11, 22}},        // only blanks follow: Chinese
        {"A B", {0, 12, 12 + 0.9 * 8}},  // letters without a font: cell and English spacing
        {"中A", {0, 11}},             // a letter of no known font keeps the Chinese spacing
    };
    for (const auto& c : cases) {
        const std::vector<double> x = relaid_x(c.text);
        ASSERT_EQ(x.size(), c.x.size()) << c.text;
        for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], c.x[k], 1e-9) << c.text << " #" << k;
    }
}

// English height adjustment: English characters of one height beside others
// of another are centred on them; mixed English heights give no offset.
TEST(RelayoutRules, EnglishHeightOffset) {
    const struct {
        std::vector<float> heights;  // Chinese, English, Chinese, English
        int adjust;
        int applies;
        double y;
    } cases[] = {
        {{40, 30, 40, 30}, 1, 1, 7 + 5},
        {{40, 30, 40, 20}, 1, 0, 7},
        {{40, 30, 40, 30}, 0, 0, 7},
        {{40, 40, 40, 40}, 1, 1, 7},
    };
    for (const auto& c : cases) {
        EHEAD list;
        ehead_init(&list);
        const uint16_t codes[4] = {0xA4A4, 'A', 0xA4A5, 'B'};
        for (int k = 0; k < 4; ++k) {
            INSERT* i = new_insert(&list, 0, 7, 10, c.heights[size_t(k)], 0, 0);
            i->code = codes[k];
            i->group = 5;
            i->flags |= EF_SELECTED;
        }
        eng_adjust_height = c.adjust;
        double y = 0;
        EXPECT_EQ(english_height_offset(&list, as_insert(list.first), &y), c.applies);
        EXPECT_NEAR(y, c.y, 1e-9);
        ehead_free(&list);
    }
    eng_adjust_height = 0;
}
