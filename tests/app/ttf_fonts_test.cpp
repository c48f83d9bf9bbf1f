// The installed TrueType fonts as the operator meets them: listed in the
// font combo boxes of the attribute bar after the program started; and the
// own fonts the program ships, as a new user meets them.
#include <fcntl.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <fstream>
#include <QPlainTextEdit>
#include <QStringList>
#include <string>
#include <vector>

#include "app/attrbar.h"
#include "app/attrbar_logic.h"
#include "app/dlgutil.h"
#include "app/mvapp.h"
#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "started_frame.h"
#include "text/fontfile.h"
#include "text/layout.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using InstalledFonts = StartedFrame;

QStringList items(QComboBox* c) {
    QStringList out;
    for (int i = 0; c && i < c->count(); ++i) out << c->itemText(i);
    return out;
}

}  // namespace

TEST_F(InstalledFonts, TrueTypeFontsFillTheFontCombos) {
    // The first idle call of the event loop scans the catalogues.
    if (!startup_done) app_idle(0);
    settle();
    CAttrBar* bar = frame_->attrBar();
    ASSERT_NE(bar, nullptr);
    const QStringList en = items(bar->Combo(ATTR_EN_FONT));
    EXPECT_TRUE(en.contains("DejaVu Sans")) << en.join(" | ").toStdString();
    // The Ming face under its Chinese name.
    const QStringList ch = items(bar->Combo(ATTR_CH_FONT));
    bool ming = false;
    for (const QString& s : ch) ming = ming || s.startsWith(QString::fromUtf8("文鼎"));
    EXPECT_TRUE(ming) << ch.join(" | ").toStdString();
    // Their catalogue paths lead to the files.
    const int dv = en_font_catalog.FindByName(ttf_short_name("DejaVuSans.ttf").c_str());
    ASSERT_GE(dv, 0);
    EXPECT_NE(std::string(en_font_catalog.GetPathBuf(dv)).find("DejaVuSans.ttf"), std::string::npos);
}

namespace {

// A user who never ran the program: empty home and XDG data folders.
class NewUserFonts : public StartedFrame {
protected:
    void SetUp() override {
        xdg_dirs_ = true;
        StartedFrame::SetUp();
    }
};

}  // namespace

// The shipped own fonts reach the new user's working folder, lead their
// catalogues, and lay out text with real glyphs.
TEST_F(NewUserFonts, ShippedFontsLeadTheCataloguesAndLayOutText) {
    if (!startup_done) app_idle(0);
    settle();
    const struct {
        FontCatalog* cat;
        const char* file;
    } firsts[] = {{&ch_font_catalog, "MVMING"}, {&en_font_catalog, "MVSANS"}, {&sym_font_catalog, "MVSYM"}};
    for (const auto& f : firsts) {
        ASSERT_GT(f.cat->GetCount(), 0) << f.file;
        EXPECT_STREQ(f.cat->GetFileName(0), f.file);
        EXPECT_EQ(f.cat->GetTtfKind(0), 0) << f.file;
        EXPECT_EQ(f.cat->GetCurrent(), 0) << f.file;
        // The file is the working folder's copy.
        EXPECT_EQ(std::string(f.cat->GetPathBuf(0)).rfind(working_folder(), 0), 0u) << f.cat->GetPathBuf(0);
    }
    EXPECT_EQ(symbol_font_count(0), 255);

    EHEAD laid;
    ehead_init(&laid);
    ASSERT_EQ(layout_text_horizontal_str(&laid, 10, 10, 0, 0, 0, 0.2, 1, utf8_to_big5("中文AB").c_str()), 1);
    std::vector<INSERT*> ins;
    for (ENODE* e = laid.first; e; e = e->next)
        if (e->type == ET_INSERT) ins.push_back(static_cast<INSERT*>(e));
    ASSERT_EQ(ins.size(), 4u);
    for (INSERT* i : ins) {
        EXPECT_NE(i->block, nullptr);
        EXPECT_NE(i->block, default_block()) << std::hex << i->code;
    }
    // Left to right, one string.
    for (size_t k = 1; k < ins.size(); ++k) {
        EXPECT_GT(ins[k]->x, ins[k - 1]->x);
        EXPECT_EQ(ins[k]->group, ins[0]->group);
    }
    ehead_free(&laid);
}

// The operator chooses left-aligned horizontal text, gives the base point
// and the angle, types two lines in the text-list dialog, and gets them as
// characters of the shipped fonts, one undo step each.
TEST_F(NewUserFonts, HorizontalTextFromTheMenuGivesRealGlyphs) {
    if (!startup_done) app_idle(0);
    settle();
    // No point markers: the canvas is compared with a full redraw.
    struct NoBlips {
        NoBlips() { set_blip_mode_fn(+[] { return 0; }); }
        ~NoBlips() { set_blip_mode_fn(nullptr); }
    } no_blips;
    int shown = 0;
    set_modal_hook([&](QDialog& d) {
        ++shown;
        auto* edit = dlg_ctl<QPlainTextEdit>(&d, 1056);
        if (!edit) return static_cast<int>(QDialog::Rejected);
        edit->setPlainText(QString::fromUtf8("AB\n中文"));
        d.accept();
        return d.result();
    });
    command(ID_TEXT_HTEXT_LEFT);
    ASSERT_EQ(cur_cmd, ID_TEXT_HTEXT);
    type("0,0");
    type("0");
    set_modal_hook(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(cur_cmd, 0);
    int inserts = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (e->type != ET_INSERT) continue;
        ++inserts;
        EXPECT_NE(static_cast<INSERT*>(e)->block, default_block());
    }
    EXPECT_EQ(inserts, 4);
    EXPECT_TRUE(canvas_is_full_redraw());
}

// Names of shops and people use Big5 characters beyond the common range:
// typed in the text command they come out outlined.  A character the font
// lacks still takes its cell, but the operator is told which one when the
// command ends instead of finding a blank on the machine.
TEST_F(NewUserFonts, EveryTypedCharacterIsOutlinedOrNamed) {
    if (!MV_FONTS_FULL_BIG5) GTEST_SKIP() << "configured with MV_FONTS_FULL_BIG5=OFF: the quick 0xA140-0xC67E range only";
    if (!startup_done) app_idle(0);
    settle();
    // A Big5 character of the source font's gaps (it has a Unicode
    // counterpart, so it can be typed, but no outline).
    std::string lacking;
    {
        const int fd = ::open(ch_font_catalog.GetPathBuf(0), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const int saved = font_fd;
        font_fd = fd;
        for (unsigned code = 0xA440; code <= 0xF9FE && lacking.empty(); ++code) {
            const unsigned lo = code & 0xFF;
            if ((lo < 0x40 || lo > 0x7E) && (lo < 0xA1 || lo > 0xFE)) continue;
            const std::string big5{static_cast<char>(code >> 8), static_cast<char>(lo)};
            const std::string utf8 = big5_to_utf8(big5);
            if (read_dbcs_index_entry(code, 1) == 0 && !utf8.empty() && utf8_to_big5(utf8) == big5) lacking = utf8;
        }
        font_fd = saved;
        ::close(fd);
    }
    const struct {
        std::string text;
        int outlined;
        bool told;
    } cases[] = {
        {"鑫淼焱瑄鈺", 5, false},
        {"鑫" + lacking + "A", 2, true},
    };
    for (const auto& c : cases) {
        if (c.told && lacking.empty()) continue;  // a font with no gap: nothing to tell
        SCOPED_TRACE(c.text);
        ehead_free(&draw_list);
        set_modal_hook([&](QDialog& d) {
            auto* edit = dlg_ctl<QPlainTextEdit>(&d, 1056);
            if (!edit) return static_cast<int>(QDialog::Rejected);
            edit->setPlainText(QString::fromStdString(c.text));
            d.accept();
            return d.result();
        });
        command(ID_TEXT_HTEXT_LEFT);
        type("0,0");
        type("0");
        set_modal_hook(nullptr);
        EXPECT_EQ(cur_cmd, 0);
        int outlined = 0;
        for (ENODE* e = draw_list.first; e; e = e->next) {
            if (e->type != ET_INSERT) continue;
            const INSERT* i = static_cast<INSERT*>(e);
            if (i->block && i->block != default_block() && i->block->members.no > 0) ++outlined;
        }
        EXPECT_EQ(outlined, c.outlined);
        const QString prompt = frame_->promptText();
        if (c.told) {
            EXPECT_TRUE(prompt.contains(QString::fromStdString("「" + lacking + "」"))) << prompt.toStdString();
        } else {
            EXPECT_FALSE(prompt.contains(QString::fromUtf8("已以空白代替"))) << prompt.toStdString();
        }
    }
}

// Typing in the view: key presses and an input method's commit reach the
// dynamic text command as codes.
TEST_F(NewUserFonts, KeysAndInputMethodTextReachTheTypingCommand) {
    if (!startup_done) app_idle(0);
    settle();
    command(ID_TEXT_DTEXT);
    ASSERT_EQ(cur_cmd, ID_TEXT_DTEXT);
    type("0,0");
    QTest::keyClicks(view_, "AB");
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("中"));
    QApplication::sendEvent(view_, &commit);
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);
    std::vector<unsigned> codes;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) codes.push_back(static_cast<INSERT*>(e)->code);
    EXPECT_EQ(codes, (std::vector<unsigned>{0x41, 0x42, 0xA4A4}));
}

// In GB mode (gb2.dat in the working folder) a key press and an input
// method's commit give GB2312 codes; without it Big5 codes.
TEST_F(NewUserFonts, TypedChineseTakesTheCodePageOfTheMode) {
    if (!startup_done) app_idle(0);
    settle();
    struct GbOff {
        ~GbOff() { gb_big5_switch.Clear(); }
    } gb_off;
    const struct {
        bool gb;
        std::vector<unsigned> codes;  // "中" pressed, "文" committed
    } cases[] = {
        {false, {0xA4A4, 0xA4E5}},
        {true, {0xD6D0, 0xCEC4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gb ? "GB mode" : "Big5");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.gb) std::ofstream(dir.filePath("gb2.dat").toStdString()) << "gb";
        ASSERT_EQ(gb_big5_switch.Load(dir.path().toStdString()), c.gb ? 1 : 0);
        ehead_free(&draw_list);
        command(ID_TEXT_DTEXT);
        ASSERT_EQ(cur_cmd, ID_TEXT_DTEXT);
        type("0,0");
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("中"));
        QApplication::sendEvent(view_, &press);
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("文"));
        QApplication::sendEvent(view_, &commit);
        key(Qt::Key_Escape);
        EXPECT_EQ(cur_cmd, 0);
        std::vector<unsigned> codes;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->type == ET_INSERT) codes.push_back(static_cast<INSERT*>(e)->code);
        EXPECT_EQ(codes, c.codes);
    }
}
