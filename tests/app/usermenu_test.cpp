#include "app/usermenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <string>

#include "app/startargs.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"

namespace {

const std::string kFixtures = std::string(MV_FIXTURES_DIR) + "/usermenu/";

// The tree as text: "text#id" for commands, "-" for separators,
// "text[...]" for popups.
std::string dump(const UserMenuNode* n) {
    std::string s;
    for (; n; n = n->sibling) {
        if (!s.empty()) s += ' ';
        if (!n->child && !n->id && n->text.empty()) {
            s += "-";
            continue;
        }
        s += big5_to_utf8(n->text);
        if (n->child)
            s += "[" + dump(n->child) + "]";
        else if (n->id)
            s += "#" + std::to_string(n->id);
    }
    return s;
}

// The bar as text in the same form (separators "-", popups "title[...]").
std::string dump(const QList<QAction*>& acts) {
    std::string s;
    for (QAction* a : acts) {
        if (!s.empty()) s += ' ';
        if (a->isSeparator())
            s += "-";
        else if (a->menu())
            s += a->text().toStdString() + "[" + dump(a->menu()->actions()) + "]";
        else
            s += a->text().toStdString() + "#" + std::to_string(a->data().toInt());
    }
    return s;
}

TEST(UserMenuNames, TableLooksUpExactIdentifiers) {
    EXPECT_EQ(menu_command_id("ID_FILE_OPEN1"), 32801);
    EXPECT_EQ(menu_command_id("ID_FILE_OPEN"), 32801);
    EXPECT_EQ(menu_command_id("ID_MODE_1"), 34901);
    EXPECT_EQ(menu_command_id("ID_MODE_20"), 34920);
    EXPECT_EQ(menu_command_id("CG_IDS_TIPOFTHEDAY"), 107);
    EXPECT_EQ(menu_command_id("ID_MVCUT_SET_TOOL_LIB"), 34527);
    EXPECT_EQ(menu_command_id("id_file_open"), -1);  // letter case counts
    EXPECT_EQ(menu_command_id("ID_FILE_OPE"), -1);
    EXPECT_EQ(menu_command_id(nullptr), -1);
    // Every identifier of the table finds an id (the first equal row wins).
    for (const auto& row : menu_command_names) EXPECT_GT(menu_command_id(row.ident), 0) << row.ident;
}

TEST(UserMenuItems, ItemTextRules) {
    struct Case {
        const char* text;
        int ok;
        const char* out;
        int id;
    };
    const Case cases[] = {
        {" \"&Open\tCtrl+O\", ID_FILE_OPEN", 1, "&Open\tCtrl+O", 32801},
        {"\"&Line\" ,\tID_DRAW_LINE,", 1, "&Line", 33102},
        {" \"No id\"", 1, "No id", 0},
        {" , SEPARATOR", 1, "", 0},
        {" \"Unknown\", ID_NOPE", 0, "Unknown", 0},
        {" \"unclosed, ID_FILE_OPEN", 0, "", 0},
        {" Open, ID_FILE_OPEN", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string t;
        int id = -5;
        EXPECT_EQ(parse_menu_item(c.text, t, id), c.ok);
        EXPECT_EQ(t, c.out);
        EXPECT_EQ(id, c.id);
    }
    // A text longer than 79 bytes is cut at a character boundary.
    std::string big = "\"" + utf8_to_big5(std::string(40, 'x') + "雕刻雕刻雕刻雕刻雕刻雕刻雕刻雕刻雕刻雕刻雕刻") + "\"";
    std::string t;
    int id = 0;
    EXPECT_EQ(parse_menu_item(big.c_str(), t, id), 1);
    EXPECT_EQ(t.size(), 78u);  // 40 and 19 two-byte characters; the 20th would end past byte 79
}

TEST(UserMenu, FixtureBecomesTheExpectedTree) {
    CUserMenu m;
    ASSERT_EQ(m.Read((kFixtures + "good.MNX").c_str(), 1), 1);
    ASSERT_EQ(m.Parse(), 1);
    EXPECT_TRUE(m.lines.empty());
    ASSERT_NE(m.root, nullptr);
    EXPECT_EQ(m.root->text, "Site");
    EXPECT_EQ(dump(m.root->child),
              "&File[&Open\tCtrl+O#32801 - 檔案結束(&X)#57665] "
              "&Draw[&Line#33102 &Arc[3 points#33121] No identifier Mode#34920] &Help#57664");
    // The unknown identifier was shown with its whole line and skipped.
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "無法辨識的使用者選單定義:\n\tMENUITEM \"Unknown\", ID_NO_SUCH_COMMAND");
}

TEST(UserMenu, UnclosedPopupTakesEverythingUpToTheEndMark) {
    CUserMenu m;
    ASSERT_EQ(m.Read((kFixtures + "unclosed.MNX").c_str(), 1), 1);
    ASSERT_EQ(m.Parse(), 1);
    EXPECT_EQ(m.root->text, "MAINFRAME");
    EXPECT_EQ(dump(m.root->child), "&File[&Open#32801 &Edit[&Undo#57643]]");
}

TEST(UserMenu, FilesThatGiveNoUserMenu) {
    CUserMenu m;
    // A section spelled with a capital M is not the menu section.
    EXPECT_EQ(m.Read((kFixtures + "capital.MNX").c_str(), 1), 0);
    EXPECT_EQ(m.Read("/no/such/MORVANE.MNX", 1), 0);
    EXPECT_TRUE(msg_capture().boxes.empty());
    // A menu line without its quotes: the error names the file and the line.
    const std::string bad = kFixtures + "badquote.MNX";
    EXPECT_EQ(m.Read(bad.c_str(), 1), 0);
    EXPECT_TRUE(m.lines.empty());
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "使用者選單檔 " + bad + " 第 6 行有錯誤");
    // Lines without a root line build nothing.
    m.lines = {"BEGIN", "MENUITEM \"x\", ID_FILE_OPEN", "END"};
    EXPECT_EQ(m.Parse(), 0);
    EXPECT_EQ(m.root, nullptr);
}

TEST(UserMenu, ReadingStopsAfter512Lines) {
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/MORVANE.MNX";
    {
        std::ofstream out(path, std::ios::binary);
        out << "[menu]\nMENU NAME \"Big\"\nBEGIN\n";
        for (int i = 0; i < 600; ++i) out << "MENUITEM \"Item " << i << "\", ID_DRAW_LINE\n";
        out << "END\n";
    }
    CUserMenu m;
    ASSERT_EQ(m.Read(path.c_str(), 1), 1);
    EXPECT_EQ(m.line_count, CUserMenu::line_capacity);
    ASSERT_EQ(m.Parse(), 1);
    int n = 0;
    for (const UserMenuNode* c = m.root->child; c; c = c->sibling) ++n;
    EXPECT_EQ(n, 510);  // 512 lines less the name and BEGIN lines
}

TEST(UserMenu, AppliedMenuReplacesTheBar) {
    QMenuBar bar;
    bar.addMenu("Built-in")->addAction("Open")->setData(32801);
    CUserMenu m;
    ASSERT_EQ(m.Load((kFixtures + "good.MNX").c_str(), &bar), 1);
    EXPECT_EQ(m.IsApplied(), 1);
    EXPECT_EQ(m.root, nullptr);  // the tree is dropped once on the bar
    EXPECT_EQ(dump(bar.actions()),
              "&File[&Open\tCtrl+O#32801 - 檔案結束(&X)#57665] "
              "&Draw[&Line#33102 &Arc[3 points#33121] - Mode#34920] &Help#57664");
    // The tab puts the accelerator text in the shortcut column.
    EXPECT_EQ(bar.actions()[0]->menu()->actions()[0]->text(), QString("&Open\tCtrl+O"));
    EXPECT_EQ(m.ReleaseMenus(&bar), 1);
    EXPECT_TRUE(bar.actions().isEmpty());
}

TEST(UserMenu, FaultyFileKeepsTheBuiltInMenu) {
    QMenuBar bar;
    bar.addMenu("Built-in")->addAction("Open")->setData(32801);
    CUserMenu m;
    EXPECT_EQ(m.Load((kFixtures + "badquote.MNX").c_str(), &bar), 0);
    EXPECT_EQ(dump(bar.actions()), "Built-in[Open#32801]");
    EXPECT_EQ(m.ReleaseMenus(&bar), 0);
    EXPECT_EQ(dump(bar.actions()), "Built-in[Open#32801]");
}

// --- the Mode menu on the bar ---------------------------------------------------------

void set_entries(std::initializer_list<std::pair<const char*, int>> entries) {
    mode_entry_count = 0;
    for (const auto& [name, value] : entries) {
        std::snprintf(mode_entry_names[mode_entry_count], MODE_ENTRY_NAME_SIZE, "%s", name);
        mode_entry_values[mode_entry_count++] = value;
    }
}

TEST(ModeMenuBar, EntriesGoToANewModePopupOrTheModePopup) {
    suite_mode = 2;
    set_entries({{"Engrave", 1}, {"-", 0}, {"Cutter", 104}});
    QMenuBar bar;
    bar.addMenu("File")->addAction("Open")->setData(32801);
    adapt_mode_menu(&bar);
    EXPECT_EQ(dump(bar.actions()), "File[Open#32801] 模式[Engrave#34901 - Cutter#34903]");
    EXPECT_TRUE(bar.actions()[1]->menu()->actions()[0]->isEnabled());

    // Built again: the Mode popup is the last one and takes the entries anew.
    set_entries({{"Cutter", 104}});
    adapt_mode_menu(&bar);
    EXPECT_EQ(dump(bar.actions()), "File[Open#32801] 模式[Cutter#34901]");

    // When it opens it is rebuilt from the entries.
    set_entries({{"A", 1}, {"B", 0}});
    EXPECT_EQ(fill_mode_popup(bar.actions()[1]->menu()), 1);
    EXPECT_EQ(dump(bar.actions()), "File[Open#32801] 模式[A#34901 -]");
    EXPECT_EQ(fill_mode_popup(bar.actions()[0]->menu()), 0);
}

TEST(ModeMenuBar, NoEntriesRemoveAModeOnlyPopup) {
    set_entries({});
    QMenuBar bar;
    bar.addMenu("File")->addAction("Open")->setData(32801);
    QMenu* mode = bar.addMenu("Mode");
    mode->addAction("M1")->setData(34901);
    mode->addSeparator();
    mode->addAction("M2")->setData(34902);
    adapt_mode_menu(&bar);
    EXPECT_EQ(dump(bar.actions()), "File[Open#32801]");

    // A last popup with other items only loses its Mode commands.
    QMenu* extra = bar.addMenu("Extra");
    extra->addAction("Zoom")->setData(33501);
    extra->addAction("M1")->setData(34901);
    bar.addMenu("Help")->addAction("About")->setData(57664);
    EXPECT_EQ(remove_mode_popups(&bar), 1);  // every popup holding the first Mode command
    EXPECT_EQ(dump(bar.actions()), "File[Open#32801] Help[About#57664]");

    QMenu* view = bar.addMenu("View");
    view->addAction("Zoom")->setData(33501);
    view->addAction("M1")->setData(34901);
    adapt_mode_menu(&bar);
    EXPECT_EQ(dump(bar.actions()), "File[Open#32801] Help[About#57664] View[Zoom#33501]");
}

}  // namespace
