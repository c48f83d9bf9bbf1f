// Typing text in the view (32901) through the real event road, on the own
// fonts the build generated.
#include "text/dtext.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/cmdconv.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/media.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/support/cmd_driver.h"
#include "tests/text/staged_fonts_view.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "text/textcmds.h"
#include "view/cmdids.h"
#include "view/install.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/promptline.h"
#include "view/render.h"
#include "view/workarea.h"

namespace fs = std::filesystem;

namespace {

int differ(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

// The device box of the pixels where two canvases differ: left, top, right,
// bottom; left above right when they are equal.
QRect differ_box(const QImage& a, const QImage& b) {
    int l = a.width(), t = a.height(), r = -1, bt = -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                bt = std::max(bt, y);
            }
    return QRect(QPoint(l, t), QPoint(r, bt));
}

class DText : public StagedFontsView {
protected:
    // Typed characters as the view delivers them in text entry.
    void keys(const std::vector<int>& codes) {
        for (int c : codes) {
            typed_char = c;
            d_.send(WM_CHAR);
        }
    }
};

}  // namespace

// 'A', 'B', Backspace, 'C', ESC: exactly the characters of laying out "AC"
// at the base point, one string, one undo step.
TEST_F(DText, TypedCharactersAreTheLaidOutLine) {
    ASSERT_EQ(d_.start(ID_TEXT_DTEXT), 0);
    d_.enter("10,20");
    keys({'A', 'B', 8, 'C', 27});
    EXPECT_EQ(cur_cmd, 0);
    EHEAD laid;
    ehead_init(&laid);
    const uint16_t ac[] = {'A', 'C'};
    layout_text_horizontal(&laid, text_width, text_height, text_slant, text_rotation, char_spacing, eng_char_spacing,
                           text_kerning, ac, 2);
    auto s = strings_of(&draw_list);
    ASSERT_EQ(s.size(), 1u);
    const std::vector<INSERT*>& got = s.begin()->second;
    ASSERT_EQ(got.size(), 2u);
    int k = 0;
    for (ENODE* e = laid.first; e; e = e->next, ++k) {
        const INSERT* want = static_cast<INSERT*>(e);
        EXPECT_EQ(got[k]->code, want->code);
        EXPECT_DOUBLE_EQ(got[k]->x, want->x + 10);
        EXPECT_DOUBLE_EQ(got[k]->y, want->y + 20);
        EXPECT_EQ(got[k]->block, want->block);
        EXPECT_NE(got[k]->block, default_block());
    }
    ehead_free(&laid);
    // The next run starts on the next line.
    EXPECT_NEAR(text_insert_pt.y, 20 - (line_spacing + 1) * text_height, 1e-9);
}

// Lines: Enter on an empty line moves the base without a string id;
// Backspace on an empty line goes back to the line before and typing
// continues that string.
TEST_F(DText, EnterAndBackspaceAcrossLines) {
    const uint32_t first = group_serial;
    ASSERT_EQ(d_.start(ID_TEXT_DTEXT), 0);
    d_.enter("0,0");
    keys({'A', 13, 8, 'B', 13, 13, 0xA4A4, 27});
    EXPECT_EQ(cur_cmd, 0);
    const auto s = strings_of(&draw_list);
    ASSERT_EQ(s.size(), 2u);
    const std::vector<INSERT*>& l1 = s.begin()->second;
    const std::vector<INSERT*>& l2 = s.rbegin()->second;
    ASSERT_EQ(l1.size(), 2u);  // "AB" on the first line
    EXPECT_EQ(l1[1]->code, 'B');
    ASSERT_EQ(l2.size(), 1u);
    EXPECT_EQ(l2[0]->code, 0xA4A4);
    const double lh = (line_spacing + 1) * text_height;
    EXPECT_NEAR(l2[0]->y, -2 * lh, 1e-9);  // after one empty line
    EXPECT_EQ(s.begin()->first, first & 0xFFFFF);
    EXPECT_EQ(s.rbegin()->first, (first + 1) & 0xFFFFF);
    EXPECT_EQ(group_serial, first + 2);
}

// Typing V switches to columns and their prompt; characters then go down
// the column.
TEST_F(DText, KeywordSwitchesToColumns) {
    ASSERT_EQ(d_.start(ID_TEXT_DTEXT), 0);
    EXPECT_NE(std::string(prompt_text).find(utf8_to_big5("橫排基準點")), std::string::npos);
    d_.enter("v");
    EXPECT_EQ(dtext_vertical, 1);
    EXPECT_NE(std::string(prompt_text).find(utf8_to_big5("直排基準點")), std::string::npos);
    d_.enter("0,0");
    keys({0xA4A4, 0xA4E5, 27});
    const auto s = strings_of(&draw_list);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s.begin()->second.size(), 2u);
    EXPECT_NEAR(s.begin()->second[0]->y, -text_height, 1e-9);
    EXPECT_LT(s.begin()->second[1]->y, s.begin()->second[0]->y);
    EXPECT_NEAR(s.begin()->second[1]->x, 0, 1e-9);
}

// The cursor box: one character cell standing exactly where laying out the
// typed line puts the next character, slanted and turned as the characters
// are; it comes off the canvas with the command's own erase, and after ESC
// the canvas is what drawing the drawing anew gives.
TEST_F(DText, CursorBoxStandsAtTheNextCharacterAndLeavesNoPixel) {
    struct Case {
        const char* what;
        int vertical;
        double slant, rotation;
        std::string keys;  // Big5 bytes
    } cases[] = {
        {"line, kerned", 0, 0.0, 0.0, "AVA"},
        {"line, slanted and turned", 0, 0.3, 0.5, "AB"},
        {"column", 1, 0.0, 0.0, utf8_to_big5("中文")},
    };
    set_draw_mark_fn(nullptr);  // the cross mark of the clicked base point
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        dtext_vertical = c.vertical;
        text_kerning = 1;
        text_slant = c.slant;
        text_rotation = c.rotation;
        CmdDriver d;
        const QImage blank = d.canvas().copy();
        ASSERT_EQ(d.start(ID_TEXT_DTEXT), 0);
        // Before the base point the box follows the mouse.
        d.move(-50, -50);
        d.move(-40, 10);
        const QImage at_mouse = d.canvas().copy();
        cmd_dispatch(CMD_SUSPEND, d.dc());
        EXPECT_EQ(differ(d.canvas(), blank), 0);
        d.repaint();
        EXPECT_EQ(differ(d.canvas(), at_mouse), 0);
        const QRect mouse_box = differ_box(at_mouse, blank);
        EXPECT_NEAR(mouse_box.left(), world_to_dev_x(-40), 40);
        EXPECT_LE(mouse_box.top(), world_to_dev_y(10) + 2);
        EXPECT_GE(mouse_box.bottom(), world_to_dev_y(10) - 2);

        d.click(10, 20);
        ASSERT_EQ(text_entry_mode, 1);
        d.type(c.keys);
        // Where the layout engine puts the character after the typed ones.
        std::vector<uint16_t> codes;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(c.keys[i]);
            if (b >= 0x80) {
                codes.push_back(static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(c.keys[i + 1])));
                ++i;
            } else {
                codes.push_back(b);
            }
        }
        EHEAD laid;
        ehead_init(&laid);
        const uint32_t serial = group_serial;
        if (c.vertical)
            layout_text_vertical(&laid, text_width, text_height, text_slant, text_rotation, char_spacing, codes.data(),
                                 static_cast<int>(codes.size()));
        else
            layout_text_horizontal(&laid, text_width, text_height, text_slant, text_rotation, char_spacing,
                                   eng_char_spacing, text_kerning, codes.data(), static_cast<int>(codes.size()));
        group_serial = serial;
        const DPT pen = c.vertical ? DPT{10, 20 + layout_end_pen} : DPT{10 + layout_end_pen, 20};
        if (!c.vertical && c.slant == 0) {
            // A cell advance would put the box elsewhere with this font.
            double cells = 0;
            for (ENODE* e = laid.first; e; e = e->next) advance_by_cell(static_cast<INSERT*>(e), &cells);
            EXPECT_GT(std::abs(cells - layout_end_pen) * (world_to_dev_x(1) - world_to_dev_x(0)), 3.0);
        }
        ehead_free(&laid);
        XFORM x;
        make_place_xform(pen.x, pen.y, 1, 1, text_slant, text_rotation, &x, nullptr);
        int l = 1 << 30, t = 1 << 30, r = -(1 << 30), b = -(1 << 30);
        for (DPT corner : {DPT{0, 0}, DPT{text_width, 0}, DPT{text_width, text_height}, DPT{0, text_height}}) {
            DPT w;
            xform_apply_pt(corner, &x, &w);
            l = std::min(l, world_to_dev_x(w.x));
            r = std::max(r, world_to_dev_x(w.x));
            t = std::min(t, world_to_dev_y(w.y));
            b = std::max(b, world_to_dev_y(w.y));
        }
        const QImage with_box = d.canvas().copy();
        cmd_dispatch(CMD_SUSPEND, d.dc());
        const QRect box = differ_box(with_box, d.canvas());
        EXPECT_NEAR(box.left(), l, 1);
        EXPECT_NEAR(box.right(), r, 1);
        EXPECT_NEAR(box.top(), t, 1);
        EXPECT_NEAR(box.bottom(), b, 1);
        d.repaint();
        EXPECT_EQ(differ(d.canvas(), with_box), 0);

        d.esc();
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(text_entry_mode, 0);
        QImage full(d.canvas().size(), QImage::Format_RGB32);
        full.fill(Qt::white);
        Dc fdc(&full, Dc::Canvas);
        draw_ehead(&draw_list, DRAW_NORMAL_EXT, &fdc);
        EXPECT_GT(differ(full, blank), 0);
        EXPECT_EQ(differ(d.canvas(), full), 0);
    }
}

// The cursor box must lie inside the work-area frame, or without a frame
// inside the plotter's media from the origin: the program beeps when the
// base point, a typed character or a new line takes it outside.
TEST_F(DText, CursorOutsideTheWorkFrameBeeps) {
    struct Case {
        const char* what;
        DPT base;
        std::string keys;
        bool beep_at_base;
        bool beep_after;
    } cases[] = {
        {"inside", {10, 10}, "AB", false, false},
        {"past the right edge while typing", {150, 10}, "AAA", false, true},
        {"above the top", {10, 70}, "", true, true},
        {"left of the frame", {-5, 10}, "", true, true},
        {"a new line below the bottom", {10, 20}, "A\r", false, true},
    };
    for (const bool framed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (framed ? ", work-area frame" : ", media without a frame"));
            ehead_free(&draw_list);
            text_slant = 0;
            text_rotation = 0;
            text_height = 40;
            text_width = 40;
            if (framed) {
                media_size = 900;
                cfg_plot_height = 900;
                ASSERT_EQ(add_bound_pline(0, 0, 200, 100), 1);
            } else {
                media_size = 200;
                cfg_plot_height = 100;
                ASSERT_EQ(find_work_frame(), nullptr);
            }
            msg_capture().clear();
            ASSERT_EQ(d_.start(ID_TEXT_DTEXT), 0);
            d_.click(c.base.x, c.base.y);
            EXPECT_EQ(!msg_capture().beeps.empty(), c.beep_at_base);
            d_.type(c.keys);
            EXPECT_EQ(!msg_capture().beeps.empty(), c.beep_after);
            d_.esc();
            EXPECT_EQ(cur_cmd, 0);
        }
    }
}

// A character without a glyph (the generated English font has none for the
// blank or for codes above 126) takes a cell, but the cursor box stays off
// the screen until the next key; the next character shows it again.
TEST_F(DText, CursorWaitsForTheNextKeyAfterAMissingGlyph) {
    struct Case {
        const char* what;
        int vertical;
        std::vector<std::pair<int, bool>> keys;  // code, cursor shown after it
    } cases[] = {
        {"line", 0, {{'A', true}, {' ', false}, {'B', true}, {0xB0, false}, {0xB0, false}, {8, true}, {0xB0, false},
                     {13, true}}},
        {"column", 1, {{0xA4A4, true}, {0xB0, false}, {0xA4E5, true}}},
    };
    set_draw_mark_fn(nullptr);  // the cross mark of the clicked base point
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dtext_vertical = c.vertical;
        ASSERT_EQ(d_.start(ID_TEXT_DTEXT), 0);
        d_.click(10, 20);
        ASSERT_EQ(text_entry_mode, 1);
        for (const auto& [code, shown] : c.keys) {
            SCOPED_TRACE(code);
            keys({code});
            // Taking the cursor off changes the canvas only where it stood.
            const QImage now = d_.canvas().copy();
            cmd_dispatch(CMD_SUSPEND, d_.dc());
            EXPECT_EQ(differ(d_.canvas(), now) > 0, shown);
            cmd_dispatch(CMD_REPAINT, d_.dc());  // puts it back
        }
        d_.esc();
        EXPECT_EQ(cur_cmd, 0);
        ehead_free(&draw_list);
    }
}

// The single-line font the build makes, typed through the view: "HI" is two
// characters whose glyphs are open strokes (three for H, one for I) standing
// side by side on the base line.
TEST_F(DText, SingleLineFontTypesOpenStrokes) {
    const std::string fonts = dir_.path().toStdString() + "/fonts";
    fs::copy_file(std::string(MV_STAGED_DATA_DIR) + "/MVLINE.ENP", fonts + "/MVLINE.ENP");
    init_font_catalogs(fonts.c_str());
    const int line = en_font_catalog.FindByName("MVLINE");
    ASSERT_GE(line, 0);
    en_font_catalog.Select(line);
    ASSERT_EQ(d_.start(ID_TEXT_DTEXT), 0);
    d_.enter("10,20");
    keys({'H', 'I', 27});
    EXPECT_EQ(cur_cmd, 0);
    auto s = strings_of(&draw_list);
    ASSERT_EQ(s.size(), 1u);
    const std::vector<INSERT*>& got = s.begin()->second;
    ASSERT_EQ(got.size(), 2u);
    const size_t strokes[2] = {3, 1};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const BLOCK* b = resolve_block(got[k]->block);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(got[k]->block, default_block());
        EXPECT_EQ(std::string(b->font, strnlen(b->font, sizeof b->font)), "MVLINE");
        size_t n = 0;
        for (const ENODE* e = b->members.first; e; e = e == b->members.last ? nullptr : e->next, ++n) {
            ASSERT_TRUE(e->type == ET_LINE || e->type == ET_PLINE) << int(e->type);
            EXPECT_FALSE(e->flags & EF_CLOSED);
        }
        EXPECT_EQ(n, strokes[k]);
    }
    EXPECT_LT(got[0]->x, got[1]->x);
    EXPECT_DOUBLE_EQ(got[0]->y, got[1]->y);
}
