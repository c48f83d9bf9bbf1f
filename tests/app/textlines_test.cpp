// The change-text commands' line source over the text-list dialog.
#include "text/textlines.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <filesystem>
#include <vector>

#include "app/dlgutil.h"
#include "app/smalldlgs.h"
#include "platform/files.h"

namespace {

// The scratch file lives in the process's private folder; the working
// folder stays clean.
struct WorkFolder {
    // Removed with its contents when the struct goes out of scope, so each test starts with an
    // empty folder.
    QTemporaryDir dir;
    WorkFolder() { set_folders(dir.path().toStdString(), dir.path().toStdString()); }
    static std::vector<std::string> list(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
        return out;
    }
    // A stray file in the working folder fails the test but does not stop it; the names returned
    // are those in the private folder.
    std::vector<std::string> files() const {
        EXPECT_TRUE(list(dir.path().toStdString()).empty()) << "nothing in the working folder";
        return list(private_temp_folder());
    }
};

// Copies the codes out, because the next call refills the same array.
std::vector<unsigned> codes(int n) { return std::vector<unsigned>(text_line_codes, text_line_codes + n); }

}  // namespace

TEST(ChangeTextLines, DialogLinesComeOneByOneThenTheScratchFileGoes) {
    WorkFolder work;
    install_text_list_source();
    int runs = 0;
    set_modal_hook([&](QDialog& d) {
        ++runs;
        dlg_ctl<QPlainTextEdit>(&d, 1056)->setPlainText(QString::fromUtf8("AB\n中文"));
        d.accept();
        return d.result();
    });
    EXPECT_EQ(next_change_text_line(), 2);
    EXPECT_EQ(codes(2), (std::vector<unsigned>{'A', 'B'}));
    // One line is still unread, so the scratch file has to be there between calls.
    EXPECT_EQ(work.files(), std::vector<std::string>{"~~chgw"});
    EXPECT_EQ(next_change_text_line(), 2);
    // Each character is one code made of its two Big5 bytes, lead byte high: A4 and E5 give
    // 0xA4E5.
    EXPECT_EQ(codes(2), (std::vector<unsigned>{0xA4A4, 0xA4E5}));
    EXPECT_EQ(next_change_text_line(), -3);
    // Reading both lines and the end mark opened the dialog just once.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(work.files().empty());

    // Cancel: -1 and nothing left behind.
    set_modal_hook([](QDialog& d) {
        d.reject();
        return d.result();
    });
    // The -3 ended the previous text, so this call opens the dialog again.
    EXPECT_EQ(next_change_text_line(), -1);
    EXPECT_TRUE(work.files().empty());
}

TEST(ChangeTextLines, LongLinesSplitBetweenCharactersAndOddBytesDrop) {
    WorkFolder work;
    // A line of 253 'a' and one Chinese character: the character goes whole
    // to the next call.  Tabs and bytes 128-160 are dropped.
    static std::string content;
    // 253 + 2 is 255 bytes before the line end, yet the first call stops at 253 rather than part
    // 0xA4 from its second byte. 0x85 is 133, inside the dropped range.
    content = std::string(253, 'a') + "\xA4\xA4" + "\r\n" + "x\ty\x85z\r\n";
    // The lambda captures nothing, so it can reach the text only because content is static.
    set_text_list_dialog([](const char* path) {
        FILE* f = std::fopen(path, "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return 2;
    });
    EXPECT_EQ(next_change_text_line(), 253);
    EXPECT_EQ(next_change_text_line(), 1);
    EXPECT_EQ(text_line_codes[0], 0xA4A4);
    EXPECT_EQ(next_change_text_line(), 3);
    EXPECT_EQ(codes(3), (std::vector<unsigned>{'x', 'y', 'z'}));
    EXPECT_EQ(next_change_text_line(), -3);
    EXPECT_TRUE(work.files().empty());
    // The replaced dialog outlives this test unless the usual one is put back.
    install_text_list_source();
}
