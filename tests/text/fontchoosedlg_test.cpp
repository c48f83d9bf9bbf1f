// The font chooser dialog driven through the modal seam and its controls:
// rows chosen in the two lists, samples typed with key events, the folder
// button with a scripted folder browser, OK and Cancel.
#include "text/fontchoosedlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "tests/text/staged_fonts_view.h"
#include "text/fontgen.h"
#include "text/fontwrite.h"
#include "text/symboldlg.h"
#include "widgets/buttonstrip.h"

namespace fs = std::filesystem;

namespace {

const char kMing[] = "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf";
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string g_browsed;  // what the scripted folder browser answers
int g_refills = 0;

class FontChoose : public StagedFontsView {
protected:
    void SetUp() override {
        StagedFontsView::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fs::exists(kMing) && fs::exists(kDejaVu)) << "run scripts/install-deps.sh";
        first_ = dir_.path().toStdString() + "/fonts";
        second_ = dir_.path().toStdString() + "/other";
        fs::create_directories(second_);
        // Fonts without the default samples: Chinese from 0xA440 (no 0xA672),
        // English from C (no A).
        make(first_ + "/NOZI.CHP", FONT_CLASS_CHINESE, kMing, {0xA440, 0xA441});
        make(first_ + "/NOA.ENP", FONT_CLASS_ENGLISH, kDejaVu, {'C', 'D'});
        make(second_ + "/SECOND.CHP", FONT_CLASS_CHINESE, kMing, {0xA441, 0xA672});
        make(second_ + "/SECOND.ENP", FONT_CLASS_ENGLISH, kDejaVu, {'A', 'B'});
        set_ttf_font_source({});
        init_font_catalogs(first_.c_str());
        ch_font_catalog.Select(ch_font_catalog.FindByName("MVMING"));
        en_font_catalog.Select(en_font_catalog.FindByName("MVSANS"));
        g_browsed.clear();
        g_refills = 0;
        set_font_choose_browser([](const std::string&, std::string* out) {
            *out = g_browsed;
            return g_browsed.empty() ? 0 : 1;
        });
        set_font_combo_refill([] { ++g_refills; });
    }
    void TearDown() override {
        set_font_choose_browser(nullptr);
        set_font_combo_refill(nullptr);
        set_modal_hook(nullptr);
        StagedFontsView::TearDown();
    }
    static void make(const std::string& path, int cls, const char* ttf, const std::vector<unsigned>& codes) {
        ASSERT_EQ(make_font_from_ttf(path.c_str(), cls, "Test", ttf, -1, 0, codes, 5, {1, 1, 2026}, nullptr), 0)
            << path;
    }

    std::string first_, second_;
};

CFontChooseDlg& dlg_of(QDialog& d) { return static_cast<CFontChooseDlg&>(d); }
CFontListBox* list(QDialog& d, int id) { return dlg_ctl<CFontListBox>(&d, id); }
QLineEdit* edit(QDialog& d, int id) { return dlg_ctl<QLineEdit>(&d, id); }
QImage sample(QDialog& d, int id) { return static_cast<SymbolCanvas*>(dlg_ctl<QWidget>(&d, id))->image(); }
int click(QDialog& d, int id) {
    dlg_ctl<QPushButton>(&d, id)->click();
    return d.result();
}
// Keys typed into an edit, one key event per character.
void type(QLineEdit* e, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(e, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(e, &release);
    }
}
void retype(QLineEdit* e, const QString& text) {
    e->selectAll();
    type(e, text);
}
QString u8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// OK returns the rows chosen in both lists; a font without the sample
// glyph shows the next glyph it has and the edit follows.  Run from the
// change-font command the dialog has no folder button, and Cancel leaves
// the indexes alone.
TEST_F(FontChoose, OkReturnsBothIndexesAndSamplesFollowTheFont) {
    const int ming = ch_font_catalog.FindByName("MVMING"), nozi = ch_font_catalog.FindByName("NOZI");
    const int sans = en_font_catalog.FindByName("MVSANS"), noa = en_font_catalog.FindByName("NOA");
    ASSERT_TRUE(ming >= 0 && nozi >= 0 && sans >= 0 && noa >= 0);
    int ch = ming, en = sans;
    set_modal_hook([&](QDialog& d) {
        EXPECT_EQ(dlg_ctl<QPushButton>(&d, 1206), nullptr);
        EXPECT_EQ(list(d, 1037)->currentRow(), ming);
        EXPECT_EQ(edit(d, 1099)->text(), u8("字"));
        EXPECT_EQ(dlg_of(d).ch_code, 0xA672);
        EXPECT_EQ(edit(d, 1085)->text(), u8("A"));
        const QImage zi = sample(d, 1038);
        list(d, 1037)->setCurrentRow(nozi);
        EXPECT_EQ(dlg_of(d).ch_code, 0xA440);
        EXPECT_EQ(edit(d, 1099)->text(), u8("一"));
        EXPECT_NE(sample(d, 1038), zi);
        list(d, 1040)->setCurrentRow(noa);
        EXPECT_EQ(edit(d, 1085)->text(), u8("C"));
        return click(d, 1);
    });
    EXPECT_EQ(run_font_choose_dlg(&ch, &en), 1);
    EXPECT_EQ(ch, nozi);
    EXPECT_EQ(en, noa);

    set_modal_hook([&](QDialog& d) {
        list(d, 1037)->setCurrentRow(ming);
        return click(d, 2);
    });
    EXPECT_EQ(run_font_choose_dlg(&ch, &en), -1);
    EXPECT_EQ(ch, nozi);
    EXPECT_EQ(g_refills, 0);
}

// The sample edits take what fits their encoded length (2 bytes, 1 byte);
// ASCII in the Chinese sample and control characters change nothing.
TEST_F(FontChoose, SampleEditsKeepTheirEncodedLength) {
    int ch = ch_font_catalog.FindByName("MVMING"), en = en_font_catalog.FindByName("MVSANS");
    set_modal_hook([&](QDialog& d) {
        QLineEdit* zh = edit(d, 1099);
        QLineEdit* latin = edit(d, 1085);
        const QImage zi = sample(d, 1038);
        type(zh, u8("a"));  // 3 bytes: taken back
        EXPECT_EQ(zh->text(), u8("字"));
        retype(zh, u8("a"));  // one byte, no double-byte character: ignored
        EXPECT_EQ(zh->text(), u8("a"));
        EXPECT_EQ(sample(d, 1038), zi);
        EXPECT_EQ(dlg_of(d).ch_code, 0xA672);
        retype(zh, u8("一"));
        EXPECT_EQ(dlg_of(d).ch_code, 0xA440);
        EXPECT_EQ(dlg_of(d).ChSampleCode(), 0xA440);
        EXPECT_NE(sample(d, 1038), zi);

        const QImage a = sample(d, 1041);
        type(latin, u8("B"));  // "AB": taken back
        EXPECT_EQ(latin->text(), u8("A"));
        retype(latin, u8("字"));  // two bytes into a one-byte edit
        EXPECT_EQ(latin->text(), u8("A"));
        EXPECT_EQ(sample(d, 1041), a);
        retype(latin, u8("B"));
        EXPECT_EQ(dlg_of(d).EnSampleCode(), 'B');
        EXPECT_NE(sample(d, 1041), a);
        click(d, 1);
        EXPECT_EQ(dlg_of(d).ch_sample, std::string("\xA4\x40"));
        EXPECT_EQ(dlg_of(d).en_sample, "B");
        return d.result();
    });
    EXPECT_EQ(run_font_choose_dlg(&ch, &en), 1);
}

// With the folder change allowed (the dimension settings' font button),
// another folder rescans both lists at once; Cancel then restores the
// catalogues of the first folder with their current entries, OK keeps the
// new folder's.  Either way the main window's font lists are refilled.
TEST_F(FontChoose, FolderChangeRescansAndCancelRestores) {
    const int first_ch = ch_font_catalog.GetCount(), first_en = en_font_catalog.GetCount();
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        init_font_catalogs(first_.c_str());
        // Current entries that do not come first.
        ch_font_catalog.Select(ch_font_catalog.FindByName("NOZI"));
        en_font_catalog.Select(en_font_catalog.FindByName("NOA"));
        ASSERT_GT(ch_font_catalog.GetCurrent(), 0);
        ASSERT_GT(en_font_catalog.GetCurrent(), 0);
        g_refills = 0;
        g_browsed = second_;
        int ch = ch_font_catalog.GetCurrent(), en = en_font_catalog.GetCurrent();
        set_modal_hook([&](QDialog& d) {
            QPushButton* folder = dlg_ctl<QPushButton>(&d, 1206);
            EXPECT_TRUE(folder && folder->isEnabled());
            EXPECT_FALSE(edit(d, 1043)->isEnabled());
            click(d, 1206);
            EXPECT_EQ(edit(d, 1043)->text().toStdString(), second_);
            EXPECT_EQ(list(d, 1037)->count(), 1);
            EXPECT_EQ(list(d, 1037)->currentRow(), 0);
            EXPECT_EQ(list(d, 1040)->count(), 1);
            EXPECT_EQ(dlg_of(d).ch_code, 0xA672);
            EXPECT_EQ(ch_font_catalog.GetCount(), 1);
            return click(d, ok ? 1 : 2);
        });
        const int r = choose_fonts_dialog(&ch, &en, 1, 0, nullptr);
        EXPECT_EQ(g_refills, 1);
        if (ok) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(FontCatalog::GetFontFolder(), second_);
            EXPECT_EQ(ch_font_catalog.GetCount(), 1);
            EXPECT_STREQ(en_font_catalog.GetFileName(en), "SECOND");
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(FontCatalog::GetFontFolder(), first_);
            EXPECT_EQ(ch_font_catalog.GetCount(), first_ch);
            EXPECT_EQ(en_font_catalog.GetCount(), first_en);
            EXPECT_STREQ(ch_font_catalog.GetFileName(-1), "NOZI");
            EXPECT_STREQ(en_font_catalog.GetFileName(-1), "NOA");
        }
    }
}

// The folder button: disabled while the folder is locked, and a folder
// browser that returns the same folder changes nothing.
TEST_F(FontChoose, LockedOrUnchangedFolder) {
    int ch = 0, en = 0;
    set_modal_hook([&](QDialog& d) {
        EXPECT_FALSE(dlg_ctl<QPushButton>(&d, 1206)->isEnabled());
        return click(d, 2);
    });
    EXPECT_EQ(choose_fonts_dialog(&ch, &en, 1, 1, nullptr), 0);

    g_browsed = first_;
    set_modal_hook([&](QDialog& d) {
        click(d, 1206);
        EXPECT_EQ(list(d, 1037)->count(), ch_font_catalog.GetCount());
        return click(d, 2);
    });
    EXPECT_EQ(choose_fonts_dialog(&ch, &en, 1, 0, nullptr), 0);
    EXPECT_EQ(g_refills, 0);
}

// In GB mode the Chinese sample holds GB2312 bytes: the default is 字 as
// GB 0xD7D6, typed characters are kept as their GB codes, and the edit still
// takes at most two bytes.
TEST_F(FontChoose, ChineseSampleInGbMode) {
    struct GbOff {
        ~GbOff() { gb_big5_switch.Clear(); }
    } off;
    std::ofstream(dir_.path().toStdString() + "/gb2.dat") << "gb";
    ASSERT_EQ(gb_big5_switch.Load(dir_.path().toStdString()), 1);
    int ch = ch_font_catalog.FindByName("MVMING"), en = en_font_catalog.FindByName("MVSANS");
    set_modal_hook([&](QDialog& d) {
        QLineEdit* zh = edit(d, 1099);
        EXPECT_EQ(zh->text(), u8("字"));
        EXPECT_EQ(dlg_of(d).ch_code, 0xD7D6);
        type(zh, u8("a"));
        EXPECT_EQ(zh->text(), u8("字"));
        retype(zh, u8("一"));
        EXPECT_EQ(dlg_of(d).ch_code, 0xD2BB);
        click(d, 1);
        EXPECT_EQ(dlg_of(d).ch_sample, std::string("\xD2\xBB"));
        return d.result();
    });
    EXPECT_EQ(run_font_choose_dlg(&ch, &en), 1);
}
