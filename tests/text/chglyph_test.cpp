// Changing the glyphs of characters in the drawing: another font for a
// selection (33001, the font chooser answered through the modal seam) and
// one character replaced by a typed one (33002), driven through the real
// event road on the own fonts the build generated and on DejaVu Sans.
#include "text/chglyph.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <cstring>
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
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "tests/text/drawn_strings.h"
#include "tests/text/staged_fonts_view.h"
#include "text/fontchoosedlg.h"
#include "text/layout.h"
#include "text/shapecmds.h"
#include "text/textcfg.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/promptline.h"
#include "widgets/buttonstrip.h"

namespace {

const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

std::string font_of(const INSERT* i) {
    const BLOCK* b = resolve_block(i->block);
    return b ? std::string(b->font, strnlen(b->font, sizeof b->font)) : std::string();
}

class ChangeGlyph : public StagedFontsView {
protected:
    void SetUp() override {
        StagedFontsView::SetUp();
        if (HasFatalFailure()) return;
        FontCatalog::SetTtfFolder(kDejaVuDir);
        dejavu_ = en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0,
                                      "DejaVuSans.ttf") -
                  1;
        sans_ = en_font_catalog.FindByName("MVSANS");
        en_font_catalog.Select(sans_);
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        text_entry_mode = 0;
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        StagedFontsView::TearDown();
    }
    // A string laid out 40 x 40 at (dx, 0) in the current fonts, added to
    // the drawing as entities drawn before the command.
    std::vector<INSERT*> add_string(const std::string& text, double dx) {
        const std::vector<uint16_t> c = big5_codes_of(text);
        EHEAD tmp;
        ehead_init(&tmp);
        layout_text_horizontal(&tmp, 40, 40, 0, 0, char_spacing, eng_char_spacing, 1, c.data(),
                               static_cast<int>(c.size()));
        std::vector<INSERT*> v = inserts_in(&tmp);
        for (INSERT* i : v) {
            i->x += dx;
            measure_entity(i);
        }
        stamp_ehead_record(&tmp);
        undo_clear_keep_ids();  // ids stay unique across strings
        ehead_splice(&draw_list, &tmp);
        return v;
    }
    static void preselect(ENODE* e) {
        e->flags = (e->flags & ~0xFu) | EF_SELECTED;
        sel_add(&pick_list, e);
    }
    static DPT on_glyph(const INSERT* i) {
        const BLOCK* b = resolve_block(i->block);
        const ENODE* m = b ? b->members.first : nullptr;
        DPT p{0.5, 0.5};
        if (m && m->type == ET_PLINE) p = as_pline(m)->sp;
        else if (m && m->type <= ET_ARC_CCW) p = as_seg(m)->sp;
        return DPT{i->x + p.x * i->xscale, i->y + p.y * i->yscale};
    }
    // The font chooser answers OK with these rows (-1: as offered), or
    // Cancel; counts its runs.
    void answer_chooser(int ch_row, int en_row, bool ok = true) {
        set_modal_hook([this, ch_row, en_row, ok](QDialog& d) {
            ++chooser_runs_;
            if (ch_row >= 0) dlg_ctl<CFontListBox>(&d, 1037)->setCurrentRow(ch_row);
            if (en_row >= 0) dlg_ctl<CFontListBox>(&d, 1040)->setCurrentRow(en_row);
            dlg_ctl<QPushButton>(&d, ok ? 1 : 2)->click();
            return d.result();
        });
    }

    int dejavu_ = -1, sans_ = -1;
    int chooser_runs_ = 0;
};

}  // namespace

// 33001 on "AAB" in the own English font: Cancel changes nothing and the
// command goes on picking; DejaVu Sans keeps every position and scale, both A's share one new glyph
// definition, and undo brings the old definitions back.
TEST_F(ChangeGlyph, ChangeFontSharesNewGlyphsAndUndoes) {
    std::vector<INSERT*> s = add_string("AAB", 10);
    ASSERT_EQ(s.size(), 3u);
    s[1]->xscale = -s[1]->xscale;  // mirrored stays mirrored
    s[2]->yscale = 30.0f;
    measure_entity(s[2]);
    struct Was {
        double x, y;
        float xs, ys, angle;
        BLOCK* block;
        uint32_t group;
    };
    std::vector<Was> was;
    for (INSERT* i : s) was.push_back({i->x, i->y, i->xscale, i->yscale, i->angle, i->block, i->group});

    answer_chooser(-1, dejavu_, false);
    for (INSERT* i : s) preselect(i);
    d_.start(ID_SHAPE_FONT);
    EXPECT_EQ(chooser_runs_, 1);
    for (size_t k = 0; k < s.size(); ++k) EXPECT_EQ(s[k]->block, was[k].block);
    EXPECT_EQ(can_undo(), 0);
    EXPECT_EQ(cur_cmd, ID_SHAPE_FONT);  // asking for the next selection

    // The chooser's samples leave the pick aperture as it was: picks go on.
    answer_chooser(-1, dejavu_);
    for (INSERT* i : s) d_.click(on_glyph(i).x, on_glyph(i).y);
    for (INSERT* i : s) EXPECT_EQ(i->flags & EF_SEL_MASK, 1u);
    d_.enter();
    EXPECT_EQ(chooser_runs_, 2);
    const std::string dv = std::string(en_font_catalog.GetFileName(dejavu_)).substr(0, 9);
    for (size_t k = 0; k < s.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(font_of(s[k]), dv);
        EXPECT_NE(s[k]->block, was[k].block);
        EXPECT_EQ(s[k]->x, was[k].x);
        EXPECT_EQ(s[k]->y, was[k].y);
        EXPECT_EQ(s[k]->xscale, was[k].xs);
        EXPECT_EQ(s[k]->yscale, was[k].ys);
        EXPECT_EQ(s[k]->angle, was[k].angle);
        EXPECT_EQ(s[k]->group, was[k].group);
        EXPECT_EQ(s[k]->flags & EF_SEL_MASK, 0u);
        EXPECT_EQ(s[k]->flags & 0x200u, 0u);
    }
    ASSERT_EQ(s[0]->block, s[1]->block);
    EXPECT_EQ(resolve_block(s[0]->block)->refs, 2u);
    EXPECT_EQ(resolve_block(s[0]->block)->code, 'A');
    EXPECT_EQ(cur_cmd, ID_SHAPE_FONT);
    d_.esc();
    EXPECT_EQ(cur_cmd, 0);

    ASSERT_EQ(undo_last(d_.dc()), 1);
    const std::vector<INSERT*> back = inserts_in(&draw_list);
    ASSERT_EQ(back.size(), 3u);
    for (size_t k = 0; k < back.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(back[k]->block, was[k].block);
        EXPECT_EQ(font_of(back[k]), "MVSANS");
    }
}

// A chosen own font whose file is gone: message 3001 once, the run stops
// and no character points at a glyph of another font.
TEST_F(ChangeGlyph, MissingFontFileStopsTheRun) {
    std::vector<INSERT*> s = add_string("中AB", 0);
    ASSERT_EQ(s.size(), 3u);
    std::vector<BLOCK*> was;
    for (INSERT* i : s) was.push_back(i->block);
    std::filesystem::remove(dir_.path().toStdString() + "/fonts/MVSANS.ENP");
    CmdDriver::messages().clear();
    answer_chooser(-1, -1);
    for (INSERT* i : s) preselect(i);
    d_.start(ID_SHAPE_FONT);
    ASSERT_EQ(CmdDriver::messages().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(CmdDriver::messages().boxes[0].text), "字型檔案不存在");
    for (size_t k = 0; k < s.size(); ++k) EXPECT_EQ(s[k]->block, was[k]) << k;
}

// Two font families: the Chinese font the chooser gives is there, the
// English one is gone.  The run stops at the first English character with
// message 3001; the Chinese character before it keeps its new glyph, the
// characters after it keep their old ones.
TEST_F(ChangeGlyph, CharactersDoneBeforeAMissingFontKeepTheirNewGlyphs) {
    const std::string fonts = dir_.path().toStdString() + "/fonts";
    std::filesystem::copy_file(fonts + "/MVMING.CHP", fonts + "/MVKAI.CHP");
    init_font_catalogs(fonts.c_str());
    const int kai = ch_font_catalog.FindByName("MVKAI");
    ASSERT_GE(kai, 0);
    ch_font_catalog.Select(ch_font_catalog.FindByName("MVMING"));
    en_font_catalog.Select(en_font_catalog.FindByName("MVSANS"));
    std::vector<INSERT*> s = add_string("中A文", 0);
    ASSERT_EQ(s.size(), 3u);
    std::vector<BLOCK*> was;
    for (INSERT* i : s) was.push_back(i->block);
    std::filesystem::remove(fonts + "/MVSANS.ENP");
    CmdDriver::messages().clear();
    answer_chooser(kai, -1);
    for (INSERT* i : s) preselect(i);
    d_.start(ID_SHAPE_FONT);
    ASSERT_EQ(CmdDriver::messages().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(CmdDriver::messages().boxes[0].text), "字型檔案不存在");
    EXPECT_EQ(font_of(s[0]), "MVKAI");
    EXPECT_NE(s[0]->block, was[0]);
    EXPECT_EQ(s[1]->block, was[1]);
    EXPECT_EQ(s[2]->block, was[2]);
    EXPECT_EQ(font_of(s[2]), "MVMING");
    d_.esc();
    // The one undo step gives the Chinese character its old glyph back.
    ASSERT_EQ(undo_last(d_.dc()), 1);
    EXPECT_EQ(font_of(inserts_in(&draw_list)[0]), "MVMING");
}

// 33002: a typed Chinese character over a letter takes the Chinese
// catalogue's font, a letter over a DejaVu letter keeps DejaVu, and two
// preselected characters are dropped for one pick.
TEST_F(ChangeGlyph, ChangeCharacterTakesTheFontOfItsKind) {
    std::vector<INSERT*> own = add_string("AB", 0);
    en_font_catalog.Select(dejavu_);
    std::vector<INSERT*> dv = add_string("C", 150);
    en_font_catalog.Select(sans_);
    ASSERT_EQ(own.size(), 2u);
    ASSERT_EQ(dv.size(), 1u);
    const std::string dv_font = font_of(dv[0]);
    const DPT a_at{own[0]->x, own[0]->y};

    d_.start(ID_SHAPE_WORD);
    d_.click(on_glyph(own[0]).x, on_glyph(own[0]).y);
    EXPECT_EQ(text_entry_mode, 1);
    EXPECT_NE(big5_to_utf8(prompt_text).find("輸入中英文單字"), std::string::npos);
    d_.type(utf8_to_big5("中"));
    EXPECT_EQ(own[0]->code, 0xA4A4);
    EXPECT_EQ(font_of(own[0]), "MVMING");
    EXPECT_EQ(own[0]->x, a_at.x);
    EXPECT_EQ(own[0]->y, a_at.y);
    EXPECT_EQ(text_entry_mode, 0);
    EXPECT_EQ(cur_cmd, ID_SHAPE_WORD);  // ready for the next character

    d_.click(on_glyph(dv[0]).x, on_glyph(dv[0]).y);
    d_.type("x");
    EXPECT_EQ(dv[0]->code, 'x');
    EXPECT_EQ(font_of(dv[0]), dv_font);
    d_.esc();
    EXPECT_EQ(cur_cmd, 0);

    ASSERT_EQ(undo_last(d_.dc()), 1);
    ASSERT_EQ(undo_last(d_.dc()), 1);
    // Undo puts copies back; find them by code.
    std::vector<INSERT*> now(3, nullptr);
    for (INSERT* i : inserts_in(&draw_list))
        if (i->code >= 'A' && i->code <= 'C') now[i->code - 'A'] = i;
    ASSERT_EQ(inserts_in(&draw_list).size(), 3u);
    ASSERT_TRUE(now[0] && now[1] && now[2]);
    EXPECT_EQ(now[0]->x, a_at.x);
    EXPECT_EQ(font_of(now[0]), "MVSANS");
    EXPECT_EQ(font_of(now[2]), dv_font);

    preselect(now[0]);
    preselect(now[2]);
    d_.start(ID_SHAPE_WORD);
    EXPECT_EQ(count_selected(&draw_list), 0);
    EXPECT_EQ(text_entry_mode, 0);
    d_.click(on_glyph(now[1]).x, on_glyph(now[1]).y);
    d_.type("Z");
    EXPECT_EQ(now[1]->code, 'Z');
    EXPECT_EQ(now[2]->code, 'C');
    d_.esc();
}
