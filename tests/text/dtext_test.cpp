// Typing text in the view (32901) through the real event road, on the own
// fonts the build generated.
#include "text/dtext.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/messages.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "tests/support/cmd_driver.h"
#include "text/fontcat.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "text/textcmds.h"
#include "view/cmdids.h"
#include "view/install.h"
#include "view/mapping.h"
#include "view/pointinput.h"

namespace fs = std::filesystem;

namespace {

std::map<uint32_t, std::vector<INSERT*>> strings_of(EHEAD* list) {
    std::map<uint32_t, std::vector<INSERT*>> out;
    for (ENODE* e = list->first; e; e = e->next)
        if (e->type == ET_INSERT) out[static_cast<INSERT*>(e)->group & 0xFFFFF].push_back(static_cast<INSERT*>(e));
    return out;
}

class DText : public ::testing::Test {
protected:
    void SetUp() override {
        uninstall_view();
        install_headless();
        install_point_input();
        autosnap_hooks() = AutoSnapHooks{};
        install_text_commands();
        dev_org_x = -1;
        dev_top_y = -1;
        dev_right_x = 801;
        dev_org_y = 601;
        view_dev_w = 802;
        view_dev_h = 602;
        set_view_window(-200, -200, 200, 100);
        ASSERT_TRUE(dir_.isValid());
        const std::string work = dir_.path().toStdString();
        set_folders(work, work);
        fs::create_directories(work + "/fonts");
        for (const char* f : {"MVSANS.ENP", "MVMING.CHP"})
            fs::copy_file(std::string(MV_STAGED_DATA_DIR) + "/" + f, work + "/fonts/" + f);
        build_scramble_table(0, font_scramble_table);
        init_font_catalogs((work + "/fonts").c_str());
        ch_font_catalog.Select(ch_font_catalog.FindByName("MVMING"));
        en_font_catalog.Select(en_font_catalog.FindByName("MVSANS"));
    }
    void TearDown() override {
        uninstall_view();
        set_folders({}, {});
    }
    // Typed characters as the view delivers them in text entry.
    void keys(const std::vector<int>& codes) {
        for (int c : codes) {
            typed_char = c;
            d_.send(WM_CHAR);
        }
    }
    QTemporaryDir dir_;
    CmdDriver d_;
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
