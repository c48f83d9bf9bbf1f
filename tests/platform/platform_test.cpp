#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/profile.h"
#include "platform/qt/qtbase.h"
#include "platform/strtab.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FileLookup, FindsNamesInAnyCaseAndWithBackslashes) {
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    touch(root / "Morvane.env");
    touch(root / "tbl" / "Tvix-Tbl.def");

    struct Case {
        const char* asked;
        fs::path expect;
    } cases[] = {
        {"MORVANE.ENV", root / "Morvane.env"},
        {"morvane.env", root / "Morvane.env"},
        {"TBL\\TVIX-TBL.DEF", root / "tbl" / "Tvix-Tbl.def"},
        {"tbl/tvix-tbl.DEF", root / "tbl" / "Tvix-Tbl.def"},
        {"TBL\\MISSING.DEF", fs::path()},
        {"NOPE\\TVIX-TBL.DEF", fs::path()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_file_ci(root.string(), c.asked), c.expect.string()) << c.asked;
    }
    // A file that does not exist yet keeps the existing folder's real case.
    EXPECT_EQ(resolve_path_ci(root.string(), "TBL\\NEW.DEF"), (root / "tbl" / "NEW.DEF").string());
}

TEST(FileLookup, ProgramFolderPathsResolveUnderIt) {
    QTemporaryDir prog, work;
    fs::path root = prog.path().toStdString();
    touch(root / "TBL" / "TVIX-TBL.DEF");
    set_folders(root.string(), work.path().toStdString());
    EXPECT_EQ(find_file_ci(program_folder(), "TBL\\TVIX-TBL.DEF"), (root / "TBL" / "TVIX-TBL.DEF").string());
}

TEST(Folders, WorkingFolderIsSeededOnceFromTheProgramFolder) {
    QTemporaryDir prog, home;
    fs::path data = prog.path().toStdString();
    touch(data / "tips.txt", "tip");
    touch(data / "TBL" / "TVIX-TBL.DEF", "table");
    fs::path work = fs::path(home.path().toStdString()) / "work";
    setenv("MORVANE_DATA", data.c_str(), 1);
    init_folders("morvane", work.string());
    unsetenv("MORVANE_DATA");
    EXPECT_EQ(program_folder(), data.string());
    EXPECT_EQ(working_folder(), work.string());
    EXPECT_EQ(slurp(work / "TBL" / "TVIX-TBL.DEF"), "table");

    // A file the operator removed is not brought back at the next start.
    fs::remove(work / "tips.txt");
    setenv("MORVANE_DATA", data.c_str(), 1);
    init_folders("morvane", work.string());
    unsetenv("MORVANE_DATA");
    EXPECT_FALSE(fs::exists(work / "tips.txt"));
}

// Font files and the tool library shipped later reach an existing working
// folder at start; the operator's own copy (in any letter case) is never
// replaced, other files and subfolders are not copied.
TEST(Folders, ExistingWorkingFolderReceivesTheFontFilesItLacks) {
    for (const bool own_library : {false, true}) {
        SCOPED_TRACE(own_library);
        QTemporaryDir prog, home;
        const fs::path data = prog.path().toStdString();
        const fs::path work = fs::path(home.path().toStdString()) / "work";
        touch(work / "mvsans.enp", "operator's glyphs");
        touch(work / "keep.txt", "mine");
        if (own_library) touch(work / "MORVANE.DAT", "operator's tools");
        const struct {
            const char* shipped;
            const char* work_name;  // what the working folder holds afterwards
            const char* want;       // its content; null: not there
        } cases[] = {
            {"MVSANS.ENP", "mvsans.enp", "operator's glyphs"},
            {"MVMING.CHP", "MVMING.CHP", "MVMING.CHP"},
            {"Mvsym.syp", "Mvsym.syp", "Mvsym.syp"},
            {"morvane.dat", own_library ? "MORVANE.DAT" : "morvane.dat",
             own_library ? "operator's tools" : "morvane.dat"},
            {"tips.txt", "tips.txt", nullptr},
            {"SUB/DEEP.ENP", "SUB/DEEP.ENP", nullptr},
        };
        for (const auto& c : cases) touch(data / c.shipped, c.shipped);
        setenv("MORVANE_DATA", data.c_str(), 1);
        init_folders("morvane", work.string());
        unsetenv("MORVANE_DATA");
        for (const auto& c : cases) {
            if (c.want) {
                EXPECT_EQ(slurp(work / c.work_name), c.want) << c.shipped;
            } else {
                EXPECT_FALSE(fs::exists(work / c.work_name)) << c.shipped;
            }
        }
        EXPECT_FALSE(fs::exists(work / "MVSANS.ENP") && fs::exists(work / "mvsans.enp") &&
                     !fs::equivalent(work / "MVSANS.ENP", work / "mvsans.enp"));
        EXPECT_EQ(slurp(work / "keep.txt"), "mine");
        // Only the copies were added: no temporary file is left behind.
        int files = 0;
        for (const auto& e : fs::directory_iterator(work)) files += e.is_regular_file();
        EXPECT_EQ(files, 5);
        EXPECT_EQ(fs::exists(work / "morvane.dat") && fs::exists(work / "MORVANE.DAT"), false);
        // A second start copies nothing more.
        EXPECT_EQ(copy_missing_files(data.string(), work.string(), {".CHP", ".ENP", ".SYP", ".DAT"}), 0);
    }
}

TEST(AtomicWrite, ReplacesWholeOrLeavesTargetUntouched) {
    QTemporaryDir dir;
    fs::path target = fs::path(dir.path().toStdString()) / "a.txt";
    touch(target, "old");
    ASSERT_TRUE(atomic_write_file(target.string(), "new contents"));
    EXPECT_EQ(slurp(target), "new contents");
    // Writing into a folder that does not exist fails and leaves no stray file.
    EXPECT_FALSE(atomic_write_file((fs::path(dir.path().toStdString()) / "no" / "b.txt").string(), "x"));
    int files = 0;
    for (auto& e : fs::directory_iterator(dir.path().toStdString())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// A target that is a symbolic link (relative or absolute, also a chain of
// links) keeps its link: the file at its end gets the new content.
TEST(AtomicWrite, ALinkKeepsPointingAtTheReplacedFile) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "real");
    touch(root / "real" / "a.txt", "old");
    fs::create_symlink("real/a.txt", root / "link1");
    fs::create_symlink(root / "link1", root / "link2");
    ASSERT_TRUE(atomic_write_file((root / "link2").string(), "through two links"));
    EXPECT_TRUE(fs::is_symlink(root / "link1"));
    EXPECT_TRUE(fs::is_symlink(root / "link2"));
    EXPECT_EQ(slurp(root / "real" / "a.txt"), "through two links");
    // A link to nothing yet: the file it names is created.
    fs::create_symlink("real/new.txt", root / "dangling");
    ASSERT_TRUE(atomic_write_file((root / "dangling").string(), "made"));
    EXPECT_TRUE(fs::is_symlink(root / "dangling"));
    EXPECT_EQ(slurp(root / "real" / "new.txt"), "made");
}

// Whole-file reading refuses a folder (which opens for reading on Linux but
// yields only errors) and any other non-regular file.
TEST(ReadFileBytes, RegularFilesOnly) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    std::string data = "stale";
    touch(root / "f.bin", std::string("a\0b\r\n", 5));
    ASSERT_TRUE(read_file_bytes((root / "f.bin").string(), data));
    EXPECT_EQ(data, std::string("a\0b\r\n", 5));
    fs::create_directories(root / "folder");
    data = "stale";
    EXPECT_FALSE(read_file_bytes((root / "folder").string(), data));
    EXPECT_EQ(data, "");
    EXPECT_FALSE(read_file_bytes((root / "missing").string(), data));
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(read_file_bytes((root / "pipe").string(), data));  // and does not wait for a writer
    EXPECT_EQ(fopen_regular((root / "folder").string()), nullptr);
    EXPECT_EQ(fopen_regular((root / "pipe").string()), nullptr);
    std::FILE* f = fopen_regular((root / "f.bin").string());
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(is_regular_file_path((root / "f.bin").string()));
    EXPECT_FALSE(is_regular_file_path((root / "folder").string()));
}

TEST(Profile, ValueWrittenIsReadBackThroughANewSettingsObject) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    ASSERT_TRUE(profile_write_int("Settings", "OSnapMode", 1234));
    ASSERT_TRUE(profile_write_string("Tip", "TimeStamp", "Sat Dec 12 10:00:00 2026"));
    EXPECT_EQ(profile_get_int("Settings", "OSnapMode", -1), 1234);
    EXPECT_EQ(profile_get_string("Tip", "TimeStamp"), "Sat Dec 12 10:00:00 2026");
    EXPECT_EQ(profile_get_int("Settings", "Missing", 77), 77);
    // The file is an INI file of the organisation's folder.
    EXPECT_TRUE(fs::exists(fs::path(dir.path().toStdString()) / "Zemrak" / "Morvane.ini"));
}

TEST(MessageBoxes, LandInTheCaptureSinkWithTitleAndText) {
    msg_capture().answers.push_back(ID_NO);
    MsgBoxRequest r;
    r.title = "T";
    r.text = "body";
    r.buttons = MB_YESNO_;
    EXPECT_EQ(show_msg_box(r), ID_NO);
    platform_beep(440, 150);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].title, "T");
    EXPECT_EQ(msg_capture().boxes[0].text, "body");
    ASSERT_EQ(msg_capture().beeps.size(), 1u);
    EXPECT_EQ(msg_capture().beeps[0].hz, 440);
    EXPECT_EQ(msg_capture().beeps[0].ms, 150);
}

TEST(Locale, NumbersKeepTheirDecimalPointUnderAGermanLocale) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    const char* set = std::setlocale(LC_ALL, "");
    char buf[32];
    if (set) {
        std::snprintf(buf, sizeof buf, "%.3f", 1.5);
        EXPECT_STREQ(buf, "1,500") << "the German locale should use a decimal comma";
    }
    fix_numeric_locale();
    std::snprintf(buf, sizeof buf, "%.3f", 1.5);
    EXPECT_STREQ(buf, "1.500");
    EXPECT_DOUBLE_EQ(std::strtod("2.25", nullptr), 2.25);
    unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
}

TEST(Encoding, Big5RoundTripsAndBadBytesBecomeQuestionMarks) {
    const std::string big5 = "\xBF\xF9\xBB\x7E";  // the two characters of the error title
    EXPECT_EQ(big5_to_utf8(big5), "錯誤");
    EXPECT_EQ(utf8_to_big5("錯誤"), big5);
    EXPECT_EQ(utf8_to_big5("A　B"), "A\xA1\x40" "B");
    EXPECT_EQ(big5_to_utf8("a\xFF"), "a?");
    EXPECT_EQ(qs_big5(big5), QString::fromUtf8("錯誤"));
    EXPECT_EQ(big5_of(QString::fromUtf8("錯誤")), big5);
}

// Names as a message carries them: every character of a name comes back
// as itself where the message is shown, whether Big5 holds it or not; the
// message itself stays strict Big5.  Seeded names of Chinese, full-width
// punctuation, characters beyond Big5 (the BMP's and the supplementary
// planes', a tag character and U+FEFF, which the conversion drops), ASCII
// and '&#' sequences of their own (MV_NAME_TEXT_RUNS, 2000 by default).
TEST(Encoding, NamesComeBackWholeWhereMessagesAreShown) {
    const struct {
        const char* name;
        const char* big5_shown;  // the message's Big5, read strictly
    } table[] = {
        {"店面招牌", "店面招牌"},
        {"招牌 𠀾 2024", "招牌 &#131134; 2024"},
        {"们的堃", "&#20204;的&#22531;"},
        {"A&#20013;B", "A&#38;#20013;B"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const std::string big5 = path_text(c.name);
        EXPECT_EQ(big5_to_utf8(big5), c.big5_shown);
        EXPECT_EQ(big5.find('?'), std::string::npos);
    }
    EXPECT_EQ(shown_utf8(path_text("招牌 𠀾 2024")), "招牌 𠀾 2024");
    EXPECT_EQ(shown_utf8(path_text("A&#20013;B")), "A&#20013;B");
    // A reference to ASCII or a control character stays as written.
    EXPECT_EQ(shown_utf8("&#65;&#10;&#x41;&#;"), "&#65;&#10;&#x41;&#;");

    const char* env = std::getenv("MV_NAME_TEXT_RUNS");
    const int runs = env && std::atoi(env) > 0 ? std::atoi(env) : 2000;
    const std::vector<std::string> pieces = {"店", "面", "招牌", "　", "，", "「", "」", "（", "）", "！", "？", "…",
                                             "𠀾", "𡘙", "们", "堃", "喆", "㐀", "é", "の", " ", "A", "7", "&#", ";",
                                             "-", "_", ".", "(", ")", "\xF3\xA0\x80\x81", "\xEF\xBB\xBF"};
    std::mt19937 rng(112);
    for (int run = 0; run < runs; ++run) {
        std::string name;
        const int n = 1 + static_cast<int>(rng() % 30);
        for (int k = 0; k < n; ++k) name += pieces[rng() % pieces.size()];
        const std::string big5 = path_text(name);
        // The message holds no character lost to '?' (a name's own '?'
        // is none of these pieces) and decodes strictly.
        ASSERT_EQ(big5.find('?'), std::string::npos) << name;
        ASSERT_EQ(utf8_to_big5(big5_to_utf8(big5)), big5) << name;
        // An '&#' the name holds itself is written with its '&' as a
        // reference, so it never reads as one.
        ASSERT_EQ(shown_utf8(big5), name) << name;
    }
}

// A byte that starts no character becomes one '?' and takes nothing after
// it along: the conversion skipped a whole UTF-8 sequence's length, or a
// Big5 pair, whatever followed, so a name from an older system lost the
// letter after a stray byte ("\xE5\x41" "B.txt" showed as "?.txt") and a
// message lost the '&' of a reference after a stray lead byte.
TEST(Encoding, ABadByteTakesNothingAfterItAlong) {
    const struct {
        const char* in;
        const char* out;
        bool from_utf8;
    } table[] = {
        {"\xE4" "AB.txt", "?AB.txt", true},
        {"\xE5\x41" "B.txt", "?AB.txt", true},
        {"\xF0" "A", "?A", true},
        {"\xF0\x9F" "A", "?A", true},
        {"\xE4\xB8", "?", true},
        {"\xC0\x80" "x", "?x", true},
        {"\xFF\xFE" "ab", "??ab", true},
        {"\x81&#20013;", "?&#20013;", false},
        {"\xA4\n\xA4\xA4", "?\n\xE4\xB8\xAD", false},
        {"\xBF\xF9\xBB", "\xE9\x8C\xAF?", false},
        {"a\xFF" "b", "a?b", false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.from_utf8 ? utf8_to_big5(c.in) : big5_to_utf8(c.in), c.out);
    }
    EXPECT_EQ(big5_to_utf8(path_text("\xE5\x41" "B.txt")), "?AB.txt");
}

// A character the conversion to Big5 drops without a trace (the tag
// characters U+E0000 to U+E007F) is carried as a reference like any other
// character Big5 lacks, so it is not lost from a name.
TEST(Encoding, CharactersTheConversionDropsAreCarriedAsReferences) {
    const std::string name = "A\xF3\xA0\x80\x81" "B\xF3\xA0\x81\xBF";  // U+E0001, U+E007F
    EXPECT_EQ(path_text(name), "A&#917505;B&#917631;");
    EXPECT_EQ(shown_utf8(path_text(name)), name);
}

TEST(StringTable, KnownIdsHaveTextsAndUnknownIdsNone) {
    EXPECT_STREQ(str_utf8(2001), "錯誤");
    EXPECT_STREQ(str_utf8(2002), "警告");
    EXPECT_EQ(str_utf8(999999), nullptr);
}

TEST(Profile, HandEditedListValuesReadBackAsText) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    fs::path ini = fs::path(dir.path().toStdString()) / "Zemrak" / "Morvane.ini";
    fs::create_directories(ini.parent_path());
    std::ofstream(ini) << "[Settings]\nAutoSnapTrackAngleDefine=-90, 270, 10\n";
    EXPECT_EQ(profile_get_string("Settings", "AutoSnapTrackAngleDefine"), "-90, 270, 10");
}

TEST(StringTable, NoIdIsGivenTwice) {
    std::vector<int> ids = str_table_ids();
    std::sort(ids.begin(), ids.end());
    auto dup = std::adjacent_find(ids.begin(), ids.end());
    EXPECT_EQ(dup, ids.end()) << "string " << (dup == ids.end() ? 0 : *dup) << " is listed twice";
}
