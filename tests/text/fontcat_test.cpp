/*
 * Checks the font catalogues against small made-up folders: how entries are indexed, sorted and
 * found, how the combo box model puts recently chosen fonts above the catalogue, and how a folder
 * scan fills the Chinese, English and symbol catalogues. The scan tests first write font files, a
 * skip list and, for TrueType, a scripted font source, then run init_font_catalogs and read the
 * global catalogues, the captured message boxes and the error log. Those globals are shared
 * between tests, so each scan test puts its own folders in place before scanning. The last tests
 * cover the size limit of the error log and the byte scrambling.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fontcat.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "text/fontscramble.h"

namespace fs = std::filesystem;

namespace {

// An own font file header: scrambled when 'P' stands at 37, the display
// name (Big5) at 234.
void write_font(const std::string& path, const std::string& display_utf8, bool scrambled, size_t size = 2048) {
    // Below 1024 bytes the file stays all zeros with no mark and no name, which is how the damaged
    // BROKEN.CHP of 100 bytes is made.
    std::string data(size, '\0');
    const char magic[] = "TVIX-PCH";
    if (size >= 1024) {
        std::memcpy(&data[32], magic, 8);
        // The mark starts at 32, so its own 'P' already falls on 37. Writing 'X' there turns
        // "TVIX-PCH" into "TVIX-XCH", the plain form.
        data[37] = scrambled ? 'P' : 'X';
        std::string name = utf8_to_big5(display_utf8);
        // At most 17 bytes go in, 234 to 250. The zeros already in the buffer end a shorter name.
        std::memcpy(&data[234], name.data(), std::min<size_t>(name.size(), 17));
    }
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and complete when a scan opens it.
    std::ofstream(path, std::ios::binary) << data;
}

// Own fonts go in first and SetOwnCount is called between the two loops, so the own entries fill
// the front of the catalogue. fill(c, 3, 2) gives own fonts at 0 to 2 and TrueType fonts at 3 and
// 4.
void fill(FontCatalog& c, int own, int ttf) {
    for (int i = 0; i < own; ++i) c.Add(1, "OWN" + std::to_string(i), "Own " + std::to_string(i), 0, 0, -1, 0);
    c.SetOwnCount(own);
    for (int i = 0; i < ttf; ++i) c.Add(1, "TT" + std::to_string(i), "TrueType " + std::to_string(i), 1, 0, -1, 0);
}

// One temporary folder stands for both program folders and takes the skip list and ErrFont.log;
// the other holds the fonts. The destructor body clears the program folders before the members
// remove the directories from disk.
struct Folders {
    QTemporaryDir work;
    QTemporaryDir fonts;
    Folders() { set_folders(work.path().toStdString(), work.path().toStdString()); }
    ~Folders() { set_folders({}, {}); }
    std::string font(const char* name) const { return fonts.path().toStdString() + "/" + name; }
    std::string w(const char* name) const { return work.path().toStdString() + "/" + name; }
};

// The source callbacks take no context argument, so the list, the folder and the probe counter
// they work with live at namespace scope and are set by the test.
std::vector<TtfListEntry> g_ttf;
std::vector<TtfListEntry>* ttf_list() { return &g_ttf; }
std::string g_ttf_folder;
std::string ttf_folder() { return g_ttf_folder; }
int g_probes;
// Answers 2 for a path containing "Sym" and 0 for others, and counts its calls so that a test can
// tell how often a font was opened for probing.
int ttf_probe(const std::string& path, int, int, std::string* face) {
    ++g_probes;
    *face = "Probed " + fs::path(path).filename().string();
    return path.find("Sym") != std::string::npos ? 2 : 0;
}

}  // namespace

// Index -1 means the current entry, and any other index out of range falls back to entry 0. An
// empty catalogue answers with empty strings and zeros.
TEST(FontCatalog, IndexRulesOfTheAccessors) {
    FontCatalog c(FONT_CAT_EN);
    EXPECT_STREQ(c.GetDisplayName(-1), "");
    EXPECT_STREQ(c.GetFileName(3), "");
    EXPECT_EQ(c.GetTtfKind(0), 0);
    // Both start at 5 so that the test sees GetTtfInfo write its defaults, -1 and 0, even when
    // there is no entry to describe.
    int face = 5, off = 5;
    EXPECT_EQ(c.GetTtfInfo(0, &face, &off), 0);
    EXPECT_EQ(face, -1);
    EXPECT_EQ(off, 0);

    fill(c, 3, 2);
    EXPECT_EQ(c.Select(2), 5);
    EXPECT_STREQ(c.GetDisplayName(-1), "Own 2");
    EXPECT_STREQ(c.GetDisplayName(5), "Own 0");  // at the count: entry 0
    EXPECT_STREQ(c.GetFileName(-7), "OWN0");
    EXPECT_EQ(c.GetTtfKind(4), 1);
    EXPECT_EQ(c.IsScrambled(4), 0);  // TrueType entries are never scrambled
    EXPECT_EQ(c.IsScrambled(1), 1);
    // Select returns the entry count, 5, for a good and a bad index alike, so the return value
    // does not tell whether 9 was accepted. The current index, now 0, does.
    EXPECT_EQ(c.Select(9), 5);
    EXPECT_EQ(c.GetCurrent(), 0);
    c.Select(-1);
    EXPECT_EQ(c.GetCurrent(), 0);

    c.SetNewIndex(2);
    EXPECT_EQ(c.GetNewIndex(), 2);
    c.SetNewIndex(3);  // a TrueType entry cannot take new glyphs
    EXPECT_EQ(c.GetNewIndex(), 0);
    c.SetNewIndex(-1);
    EXPECT_EQ(c.GetNewIndex(), 0);

    // Environment values are taken unchecked and validated by SelectBoth.
    c.SetIndexes(40, 41);
    EXPECT_EQ(c.GetCurrent(), 40);
    EXPECT_EQ(c.GetNewIndex(), 41);
    // A current index of -1 leaves the 40 in place while the new index 1 is taken. SelectBoth then
    // turns 40 into 0 and keeps 1.
    c.SetIndexes(-1, 1);
    EXPECT_EQ(c.GetCurrent(), 40);
    c.SelectBoth(c.GetCurrent(), c.GetNewIndex());
    EXPECT_EQ(c.GetCurrent(), 0);
    EXPECT_EQ(c.GetNewIndex(), 1);
    c.Select(4);
    // The swap exchanges the two indexes without the own-font rule of SetNewIndex: entry 4 is
    // TrueType and still becomes the new index.
    EXPECT_EQ(c.SwapCurrentAndNew(), 1);
    EXPECT_EQ(c.GetCurrent(), 1);
    EXPECT_EQ(c.GetNewIndex(), 4);

    // The size counts the terminator: five bytes hold four characters of "Own 0", and a size of 3
    // leaves "OW" of "OWN0".
    char buf[5];
    EXPECT_STREQ(c.CopyDisplayName(0, buf, sizeof buf), "Own ");
    EXPECT_STREQ(c.CopyFileName(0, buf, 3), "OW");
}

TEST(FontCatalog, SortFindAndNames) {
    FontCatalog c(FONT_CAT_CH);
    const std::string a = utf8_to_big5("細明體");
    const std::string b = utf8_to_big5("標楷體");
    c.Add(1, "kai", b, 0, 0, -1, 0);
    c.Add(1, "ming", a, 0, 0, -1, 0);
    c.Add(1, "dup1", "Same", 0, 0, -1, 0);
    c.Add(1, "dup2", "Same", 0, 0, -1, 0);
    c.SortByDisplayName();
    // Bytes compare unsigned: ASCII before Big5; equal names keep their order.
    EXPECT_STREQ(c.GetFileName(0), "dup1");
    EXPECT_STREQ(c.GetFileName(1), "dup2");
    EXPECT_STREQ(c.GetFileName(2), "ming");  // 0xB2D3 before 0xBCD0
    EXPECT_STREQ(c.GetFileName(3), "kai");
    EXPECT_EQ(c.FindByName("MING"), c.FindByName("ming"));
    // Needed beside the comparison above, which would also hold if both searches failed with -1.
    // Entries 2 and 3 are the two Big5 names.
    EXPECT_GE(c.FindByName("Ming"), 2);
    EXPECT_EQ(c.FindByName("none"), -1);

    // The trail byte of a two-byte character is not a letter to fold.
    FontCatalog d(FONT_CAT_CH);
    d.Add(0, "\xA4\x41", "x", 0, 0, -1, 0);
    // 0xA441 and 0xA461 differ only by the case bit of the trail byte. Folding byte by byte would
    // make these two different characters equal.
    EXPECT_EQ(d.FindByName("\xA4\x61"), -1);
    EXPECT_EQ(d.FindByName("\xA4\x41"), 0);

    // Cut at the size without splitting a two-byte character.
    char buf[4];
    FontCatalog e;
    e.Add(0, "f", utf8_to_big5("細明"), 0, 0, -1, 0);
    // Three bytes fit beside the terminator, and the third would be the lead byte of the second
    // character, so the copy stops after two.
    EXPECT_EQ(std::string(e.CopyDisplayName(0, buf, sizeof buf)), utf8_to_big5("細"));
}

// With no recent fonts a row number is the catalogue index. With n recent fonts, rows 0 to n-1 are
// those, row n is the separator and catalogue entry i stands at row n + 1 + i. One recent font
// over 14 entries thus gives 16 rows.
TEST(FontComboMru, RowsSeparatorAndRecentOrder) {
    FontCatalog c(FONT_CAT_EN);
    fill(c, 12, 2);
    FontComboMru m(&c);
    EXPECT_EQ(m.GetItemCount(), 14);
    EXPECT_EQ(m.ItemToIndex(0), 0);
    EXPECT_EQ(m.ItemToIndex(13), 13);
    EXPECT_STREQ(m.GetItemText(13), "TrueType 1");
    EXPECT_EQ(m.IsMruItem(0), 0);

    m.changed = 0;
    m.SelectItem(5);  // entry 5
    EXPECT_EQ(c.GetCurrent(), 5);
    EXPECT_EQ(m.GetMruCount(), 1);
    EXPECT_EQ(m.GetItemCount(), 16);
    EXPECT_STREQ(m.GetItemText(0), "Own 5");
    EXPECT_STREQ(m.GetItemText(1), "--------");
    EXPECT_EQ(m.GetItemTtfKind(1), -1);
    EXPECT_EQ(m.ItemToIndex(2), 0);   // first catalogue row
    EXPECT_EQ(m.ItemToIndex(1), 5);   // the separator means the current row
    EXPECT_EQ(m.ItemToIndex(-1), 5);
    EXPECT_EQ(m.ItemToIndex(99), 5);  // beyond the catalogue: the current row's entry
    EXPECT_EQ(m.IsMruItem(0), 1);
    EXPECT_EQ(m.IsMruItem(1), 0);

    m.SelectItem(1);  // the separator changes nothing
    EXPECT_EQ(m.GetMruCount(), 1);
    EXPECT_EQ(c.GetCurrent(), 5);

    // One recent row and the separator come first, so entry 13 is at row 15, the last of the 16.
    m.SelectItem(2 + 13);  // a TrueType entry
    EXPECT_EQ(m.GetMruIndex(0), 13);
    EXPECT_EQ(m.GetMruIndex(1), 5);
    EXPECT_EQ(m.GetItemTtfKind(0), 1);
    m.SelectItem(1);  // row 1 is now entry 5: it moves up, nothing is added
    EXPECT_EQ(m.GetMruCount(), 2);
    EXPECT_EQ(m.GetMruIndex(0), 5);
    EXPECT_EQ(m.GetMruIndex(1), 13);
    EXPECT_EQ(m.GetCurrentRow(), 0);

    // Ten distinct fonts fill the list; the eleventh drops the oldest.
    FontComboMru n(&c);
    // The row of entry i moves as the recent list grows: i = 0 is row 0, i = 1 is row 1 + 1 + 1 =
    // 3, and i = 10 is row 10 + 1 + 10 = 21.
    for (int i = 0; i < 11; ++i) n.SelectItem(n.GetMruCount() + (n.GetMruCount() ? 1 : 0) + i);
    EXPECT_EQ(n.GetMruCount(), 10);
    // Newest first: entry 10 at the top down to entry 1, with entry 0 dropped.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(n.GetMruIndex(i), 10 - i);
    EXPECT_EQ(c.GetCurrent(), 10);

    n.Reset();
    EXPECT_EQ(n.GetMruCount(), 0);
    EXPECT_EQ(n.changed, 1);
    c.RemoveAll();
    n.SelectItem(0);
    EXPECT_EQ(n.GetItemCount(), 0);  // an empty catalogue resets the model
    EXPECT_EQ(n.GetMruCount(), 0);
    EXPECT_STREQ(n.GetItemText(-1), "--------");
    FontComboMru none;
    EXPECT_EQ(none.GetItemCount(), 0);
}

// Of the five .CHP names only b.chp and A.CHP become entries: SKIPME is in the skip list, BROKEN
// is too short and DIR.CHP is a folder. OTHER.ENP goes to the English catalogue.
TEST(FontScan, OwnFontFilesOfTheFolder) {
    Folders f;
    write_font(f.font("b.chp"), "乙字型", true);  // lower-case extension
    write_font(f.font("A.CHP"), "甲字型", false);
    write_font(f.font("SKIPME.CHP"), "略過", true);
    write_font(f.font("BROKEN.CHP"), "", true, 100);
    write_font(f.font("OTHER.ENP"), "English", true);
    fs::create_directory(f.font("DIR.CHP"));
    // The skip list line differs from the file name in case and carries blanks, a tab and CR LF,
    // followed by an empty line, so matching has to trim and ignore case.
    std::ofstream(f.w("SkipTtf.Txt")) << "  skipme.chp \t\r\n\r\n";

    // Set before the scan, as a remembered choice would be. Index 7 has no entry among the two
    // found, so the scan has to bring it to 0.
    ch_font_catalog.SetIndexes(7, 0);
    init_font_catalogs(f.fonts.path().toStdString().c_str());

    ASSERT_EQ(ch_font_catalog.GetCount(), 2);
    EXPECT_EQ(ch_font_catalog.GetOwnCount(), 2);
    EXPECT_EQ(big5_to_utf8(ch_font_catalog.GetDisplayName(0)), "乙字型");  // sorted by display name bytes
    EXPECT_STREQ(ch_font_catalog.GetFileName(0), "b");
    EXPECT_EQ(ch_font_catalog.IsScrambled(0), 1);
    EXPECT_EQ(ch_font_catalog.IsScrambled(1), 0);
    EXPECT_EQ(ch_font_catalog.GetCurrent(), 0);  // 7 brought into range
    // The extension is kept as the file has it on disk, lower case here, which matters where file
    // names are case-sensitive.
    EXPECT_EQ(std::string(ch_font_catalog.GetPathBuf(0)), f.font("b.chp"));
    std::string log;
    ch_font_catalog.GetLogPath(1, log);
    EXPECT_EQ(log, f.font("A.CDT"));
    EXPECT_EQ(en_font_catalog.GetCount(), 1);
    EXPECT_EQ(sym_font_catalog.GetCount(), 0);

    // The short file is logged and reported once.
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "字型檔案格式錯誤");
    std::ifstream logf(f.w("ErrFont.log"));
    std::string line;
    std::getline(logf, line);
    // rfind with position 0 is a test for a prefix. What follows "on " is left unchecked.
    EXPECT_EQ(line.rfind("BROKEN.CHP error on ", 0), 0u) << line;

    EXPECT_EQ(FontCatalog::GetFontFolder(), f.fonts.path().toStdString());
    ASSERT_FALSE(FontCatalog::FolderList().empty());
    EXPECT_EQ(FontCatalog::FolderList()[0], f.fonts.path().toStdString());
}

// One box appears although three catalogues are filled, and the font folder is left empty rather
// than set to the bad path.
TEST(FontScan, MissingFolderIsReportedOnce) {
    Folders f;
    init_font_catalogs((f.fonts.path().toStdString() + "/nothere").c_str());
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text).rfind("檔案路徑不存在", 0), 0u);
    EXPECT_EQ(ch_font_catalog.GetCount(), 0);
    EXPECT_EQ(FontCatalog::GetFontFolder(), "");
}

TEST(FontScan, TrueTypeFontsOfTheInstalledList) {
    Folders f;
    QTemporaryDir sys, other;
    g_ttf_folder = sys.path().toStdString();
    // The fifth value is the class: 0 lands in the English catalogue, 1 in the Chinese one, and -1
    // leaves the class to the probe. The third and fourth come back from GetTtfInfo as face and
    // offset.
    g_ttf = {
        {"DejaVuSans.ttf", g_ttf_folder, -1, 0, 0, "DejaVu Sans"},
        {"ming.ttc", g_ttf_folder, 1, 64, 1, "Ming"},
        {"Extra.TTF", other.path().toStdString(), -1, 0, 0, "Extra"},
        {"Extra2.ttf", other.path().toStdString(), -1, 0, 0, "Extra Two"},
        {"SymFont.ttf", g_ttf_folder, -1, 0, -1, ""},
        {"Skipped.ttf", g_ttf_folder, -1, 0, 0, "Skipped"},
    };
    g_probes = 0;
    TtfFontSource src;
    src.list = ttf_list;
    src.fonts_folder = ttf_folder;
    src.probe = ttf_probe;
    set_ttf_font_source(src);
    std::ofstream(f.w("SkipTtf.Txt")) << "SKIPPED.TTF\n";

    init_font_catalogs(f.fonts.path().toStdString().c_str());
    // The source is taken away right after the scan, so the checks below read what the catalogues
    // stored, and later scans do not see these fonts.
    set_ttf_font_source({});

    ASSERT_EQ(en_font_catalog.GetCount(), 3);
    EXPECT_EQ(en_font_catalog.GetOwnCount(), 0);
    int i = en_font_catalog.FindByName(ttf_short_name("DejaVuSans.ttf").c_str());  // long names get a short name
    ASSERT_GE(i, 0);
    EXPECT_EQ(en_font_catalog.GetTtfKind(i), 1);
    EXPECT_EQ(std::string(en_font_catalog.GetPathBuf(i)), g_ttf_folder + "/DejaVuSans.ttf");
    int x = en_font_catalog.FindByName("Extra");
    ASSERT_GE(x, 0);
    EXPECT_EQ(std::string(en_font_catalog.GetPathBuf(x)), other.path().toStdString() + "/Extra.TTF");
    // The outside folder was added to the folder list once.
    int n = 0;
    // Extra.TTF and Extra2.ttf share the outside folder, so adding it once per font would give 2
    // here.
    for (const auto& d : FontCatalog::FolderList()) n += d == other.path().toStdString();
    EXPECT_EQ(n, 1);

    ASSERT_EQ(ch_font_catalog.GetCount(), 1);
    int face = 0, off = 0;
    EXPECT_EQ(ch_font_catalog.GetTtfInfo(0, &face, &off), 2);
    EXPECT_EQ(face, 1);
    EXPECT_EQ(off, 64);
    EXPECT_EQ(std::string(ch_font_catalog.GetPathBuf(0)), g_ttf_folder + "/ming.TTC");

    // The font of unknown class was probed once and logged, by the first
    // (Chinese) scan; a symbol font is passed over by the later scans of the
    // same run.
    EXPECT_EQ(g_probes, 1);
    EXPECT_EQ(sym_font_catalog.GetCount(), 0);
    std::ifstream logf(f.w("ErrFont.log"));
    std::string line;
    std::getline(logf, line);
    EXPECT_EQ(line.rfind("SymFont.ttf error on ", 0), 0u);

    // A TrueType font cannot take made characters.
    msg_capture().clear();
    EXPECT_EQ(reject_ttf_font(&ch_font_catalog, 0), 1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "所選字體為TrueType Font  'Ming',\n  不能造字, 請另選字體");
    FontCatalog own;
    own.Add(1, "a", "A", 0, 0, -1, 0);
    // An own font is let through with 0 and no message, so the box count stays at the 1 left by
    // the TrueType font.
    EXPECT_EQ(reject_ttf_font(&own, 0), 0);
    EXPECT_EQ(msg_capture().boxes.size(), 1u);
}

TEST(FontScan, ErrorLogKeepsItsLastMegabyte) {
    Folders f;
    {
        std::ofstream big(f.w("ErrFont.log"), std::ios::binary);
        std::string chunk(1024, 'x');
        chunk.back() = '\n';
        // 2048 chunks of 1024 bytes make two megabytes, twice what the log may keep. The enclosing
        // block closes the stream before the log is written to.
        for (int i = 0; i < 2048; ++i) big << chunk;
    }
    log_font_error("LAST.CHP");
    auto size = fs::file_size(f.w("ErrFont.log"));
    // The limit holds with the new line counted in, so the size is exactly 1048576 bytes and older
    // text at the front gives way.
    EXPECT_EQ(size, 1024u * 1024u);
    std::ifstream in(f.w("ErrFont.log"), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("LAST.CHP error on "), std::string::npos);
}

TEST(FontScramble, TableRoundTrip) {
    uint8_t a[256], b[256];
    build_scramble_table(0, a);
    build_scramble_table(0, b);
    EXPECT_EQ(std::memcmp(a, b, 256), 0);
    build_scramble_table(12345, b);
    EXPECT_NE(std::memcmp(a, b, 256), 0);
    uint8_t buf[300];
    for (int i = 0; i < 300; ++i) buf[i] = static_cast<uint8_t>(i * 7);
    uint8_t orig[300];
    std::memcpy(orig, buf, 300);
    // Starting at 200, a run of 300 bytes goes past the end of the 256-byte table, so both
    // directions have to wrap in the same way.
    scramble_bytes(buf, 200, a, 300);
    // Shows that the bytes really changed. Without it, two functions that do nothing would pass
    // the round trip.
    EXPECT_NE(std::memcmp(buf, orig, 300), 0);
    descramble_bytes(buf, 200, a, 300);
    EXPECT_EQ(std::memcmp(buf, orig, 300), 0);
}
