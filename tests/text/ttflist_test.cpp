#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tests/support/bytes_check.h"
#include "text/ttflist.h"
#include "text/ttfreader.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kMing[] = "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf";
const char kWing[] = "/usr/share/wine/fonts/wingding.ttf";

// An own font file header with a Big5 display name.
void write_own_font(const std::string& path, const std::string& display_utf8) {
    std::string data(2048, '\0');
    std::memcpy(&data[32], "TVIX-PCH", 8);
    data[37] = 'P';
    const std::string name = utf8_to_big5(display_utf8);
    std::memcpy(&data[234], name.data(), std::min<size_t>(name.size(), 16));
    std::ofstream(path, std::ios::binary) << data;
}

struct FontDirs {
    QTemporaryDir work, fonts, own;
    std::string w(const std::string& n) const { return work.path().toStdString() + "/" + n; }
    std::string f(const std::string& n) const { return fonts.path().toStdString() + "/" + n; }
    std::string o(const std::string& n) const { return own.path().toStdString() + "/" + n; }
    FontDirs() {
        set_folders(work.path().toStdString(), work.path().toStdString());
        set_ttf_font_dirs({fonts.path().toStdString()});
    }
    ~FontDirs() {
        set_folders({}, {});
        set_ttf_font_dirs({});
        set_ttf_font_source({});
        gb_big5_switch.Clear();
    }
};

bool opens(FontCatalog& cat, int i) {
    int face = -1, off = 0;
    cat.GetTtfInfo(i, &face, &off);
    TtfReader r = face >= 0 ? TtfReader(face, static_cast<uint32_t>(off)) : TtfReader();
    return r.Open(cat.GetPathBuf(i)) == 0;
}

}  // namespace

TEST(TtfList, NextTokenCutsLines) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
        std::vector<int> results;
    } cases[] = {
        {"Arial  MyArial", {"Arial", "MyArial"}, {1, 1}},
        {"\t Arial,Other\r\n", {"Arial", "Other"}, {1, 1}},
        {"\"Times New\" Roman", {"\"Times New\"", "Roman"}, {2, 1}},
        {"\"a\\\"b\", c", {"\"a\"b\"", "c"}, {2, 1}},
        {"ab\"cd", {"ab", "\"cd"}, {1, 2}},
        {"   ", {}, {}},
    };
    for (const Case& c : cases) {
        size_t pos = 0;
        std::string tok;
        std::vector<std::string> got;
        std::vector<int> res;
        int r;
        while ((r = next_token(c.line, &pos, &tok)) != 0) {
            got.push_back(tok);
            res.push_back(r);
        }
        EXPECT_EQ(got, c.tokens) << c.line;
        EXPECT_EQ(res, c.results) << c.line;
    }
}

// Short names: a function of the file name alone, pinned here because
// drawings store them.
TEST(TtfList, ShortNamesAreStable) {
    struct Case {
        const char* file;
        const char* name;
    } cases[] = {
        {"DejaVuSans.ttf", "DEJAV~XP"},
        {"DejaVuSans-Bold.ttf", "DEJAV~J7"},
        {"wqy-zenhei.ttc", "WQY-Z~KH"},
        {"NotoSansCJK-Regular.ttc", "NOTOS~44"},
    };
    for (const Case& c : cases) EXPECT_EQ(ttf_short_name(c.file), c.name) << c.file;
    EXPECT_EQ(ttf_short_name("DEJAVUSANS.TTF"), ttf_short_name("dejavusans.ttf"));
    EXPECT_NE(ttf_short_name("DejaVuSans.ttf", 1), ttf_short_name("DejaVuSans.ttf"));
    for (const Case& c : cases) EXPECT_EQ(std::strlen(ttf_short_name(c.file).c_str()), 8u);
}

// The installed list under a private fontconfig configuration, and the
// catalogues built from it and from an own font folder.
TEST(TtfList, InstalledFontsFillTheCatalogues) {
    for (const char* p : {kDejaVu, kMing, kWing})
        ASSERT_TRUE(fs::exists(p)) << p << " missing: run scripts/install-deps.sh";
    FontDirs s;
    const std::string mv = fixture_path("fonts/mvtest.ttf");
    fs::copy_file(kDejaVu, s.f("DejaVuSans.ttf"));
    fs::create_symlink(kMing, s.f("bsmi00lp.ttf"));
    fs::create_directory(s.f("sub"));
    fs::create_symlink(kDejaVu, s.f("sub/DejaVuSans.ttf"));  // the same file name again
    fs::copy_file(kWing, s.f("wingding.ttf"));
    fs::copy_file(mv, s.f("mvtest.ttf"));
    fs::copy_file(mv, s.f("mvtest_1.ttf"));  // a second copy: listed as mvtest.ttf
    fs::copy_file(mv, s.f("solo_2.ttf"));    // no solo.ttf beside it: keeps its name
    std::ofstream(s.f("readme.txt")) << "not a font\n";
    std::ofstream(s.w("TtfMap.Txt")) << "Wingdings MySymbols\r\n\"Morvane Test\" Quoted\r\n";
    std::ofstream(s.w("SkipTtf.Txt")) << "  solo_2.ttf \r\n";

    ASSERT_EQ(init_ttf_fonts(), 5);
    const TtfFontList& l = ttf_font_list;
    EXPECT_EQ(l.FontsFolder(), s.fonts.path().toStdString());
    for (const char* name : {"DejaVuSans.ttf", "bsmi00lp.ttf", "wingding.ttf", "mvtest.ttf", "solo_2.ttf"})
        EXPECT_GE(l.FindByFileName(name), 0) << name;
    EXPECT_LT(l.FindByFileName("mvtest_1.ttf"), 0);
    EXPECT_EQ(l.PassedOver(), 2);  // sub/DejaVuSans.ttf and mvtest_1.ttf

    const int wing = l.FindByFileName("WINGDING.TTF");
    EXPECT_EQ(l.GetFaceName(wing), "MySymbols");  // renamed by TtfMap.Txt
    EXPECT_EQ(l.GetFontClass(wing), 2);
    EXPECT_EQ(l.GetFaceName(l.FindByFileName("mvtest.ttf")), "Morvane Test");  // a quoted key matches nothing
    const int ming = l.FindByFileName("bsmi00lp.ttf");
    EXPECT_EQ(l.GetFontClass(ming), 1);
    EXPECT_GE(static_cast<unsigned char>(l.GetFaceName(ming)[0]), 0xA1);  // the Chinese face name
    EXPECT_TRUE(l.IsInFontsFolder(ming));
    EXPECT_EQ(l.GetPath(ming), s.f("bsmi00lp.ttf"));
    int face = 0, off = 1;
    EXPECT_EQ(l.GetFaceInfo(ming, &face, &off), -1);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(l.GetFontClass(99), -1);
    EXPECT_EQ(l.GetFaceName(-1), "");

    // Own files first, then the TrueType fonts of each class.
    write_own_font(s.o("MVMING.CHP"), "明體");
    write_own_font(s.o("MVSANS.ENP"), "Sans");
    write_own_font(s.o("MVLONGNAME.ENP"), "Too long");  // 10 characters: passed over
    init_font_catalogs(s.own.path().toStdString().c_str());

    ASSERT_EQ(ch_font_catalog.GetCount(), 2);
    EXPECT_EQ(ch_font_catalog.GetOwnCount(), 1);
    EXPECT_STREQ(ch_font_catalog.GetFileName(0), "MVMING");
    EXPECT_STREQ(ch_font_catalog.GetFileName(1), "bsmi00lp");
    EXPECT_EQ(ch_font_catalog.GetTtfKind(1), 1);
    EXPECT_TRUE(opens(ch_font_catalog, 1));

    ASSERT_EQ(en_font_catalog.GetCount(), 3);
    EXPECT_EQ(en_font_catalog.GetOwnCount(), 1);
    EXPECT_STREQ(en_font_catalog.GetFileName(0), "MVSANS");
    const int dv = en_font_catalog.FindByName("DEJAV~XP");
    ASSERT_GE(dv, 1);
    EXPECT_TRUE(opens(en_font_catalog, dv));
    const int mt = en_font_catalog.FindByName("mvtest");
    ASSERT_GE(mt, 1);
    EXPECT_TRUE(opens(en_font_catalog, mt));
    EXPECT_LT(en_font_catalog.FindByName("solo_2"), 0);  // SkipTtf.Txt

    ASSERT_EQ(sym_font_catalog.GetCount(), 1);
    EXPECT_EQ(std::string(sym_font_catalog.GetDisplayName(0)), "MySymbols");
    EXPECT_TRUE(opens(sym_font_catalog, 0));

    std::ifstream log(s.w("ErrFont.log"));
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line.rfind("MVLONGNAME.ENP error on ", 0), 0u) << line;
}

// Two long file names whose short names meet get different ones, each
// leading to its own file.
TEST(TtfList, ShortNamesNeverCollide) {
    std::string a, b;
    std::set<std::string> seen;
    std::vector<std::string> names;
    for (int n = 0; n < 5000 && b.empty(); ++n) {
        std::string file = "FontFile" + std::to_string(n) + ".ttf";
        std::string sn = ttf_short_name(file);
        for (const std::string& other : names)
            if (ttf_short_name(other) == sn) {
                a = other;
                b = file;
            }
        names.push_back(file);
    }
    ASSERT_FALSE(b.empty());
    FontDirs s;
    const std::string mv = fixture_path("fonts/mvtest.ttf");
    fs::copy_file(mv, s.f(a));
    fs::copy_file(mv, s.f(b));
    ASSERT_EQ(init_ttf_fonts(), 2);
    init_font_catalogs(s.own.path().toStdString().c_str());
    ASSERT_EQ(en_font_catalog.GetCount(), 2);
    EXPECT_STRNE(en_font_catalog.GetFileName(0), en_font_catalog.GetFileName(1));
    std::set<std::string> paths;
    paths.insert(en_font_catalog.GetPathBuf(0));
    paths.insert(en_font_catalog.GetPathBuf(1));
    EXPECT_EQ(paths, (std::set<std::string>{s.f(a), s.f(b)}));
    // A second scan gives the same names.
    const std::string n0 = en_font_catalog.GetFileName(0), n1 = en_font_catalog.GetFileName(1);
    init_font_catalogs(s.own.path().toStdString().c_str());
    EXPECT_EQ(n0, en_font_catalog.GetFileName(0));
    EXPECT_EQ(n1, en_font_catalog.GetFileName(1));
}

// Fonts added by hand: a bare file name lies in the fonts folder, the
// "(TrueType)" suffix goes, and a name the code page could not hold gives
// way to the face name read from the font.
TEST(TtfList, InstalledNamesAreCleaned) {
    FontDirs s;
    fs::copy_file(fixture_path("fonts/mvtest.ttf"), s.f("one.ttf"));
    fs::copy_file(fixture_path("fonts/mvtest.ttf"), s.f("two.ttf"));
    std::ofstream(s.f("notes.fon")) << "x";
    TtfFontList l;
    l.SetFontsFolder(s.fonts.path().toStdString());
    l.AddInstalled("Sample (TrueType)", "one.ttf");
    l.AddInstalled("???? ??", s.f("two.ttf"));
    l.AddInstalled("Gone (TrueType)", "missing.ttf");
    l.AddInstalled("Other", "notes.fon");
    ASSERT_EQ(l.GetCount(), 2);
    EXPECT_EQ(l.PassedOver(), 1);
    const int one = l.FindByFileName("one.ttf");
    EXPECT_EQ(l.GetFaceName(one), "Sample");
    EXPECT_TRUE(l.IsInFontsFolder(one));
    EXPECT_EQ(l.GetFontClass(one), 0);
    EXPECT_EQ(l.GetFaceName(l.FindByFileName("two.ttf")), "Morvane Test");
    EXPECT_EQ(l.SetFontClass(one, 7), -1);
    EXPECT_EQ(l.GetFontClass(one), -1);
}

// A collection is listed by the table directory of its first face: a header
// without faces, or pointing outside the file, lists nothing.
TEST(TtfList, CollectionsWhoseHeaderPointsOutsideArePassedOver) {
    FontDirs s;
    // A collection of one face: the header, then the test font with its
    // table offsets moved by the header's 16 bytes.
    std::ifstream in(fixture_path("fonts/mvtest.ttf"), std::ios::binary);
    std::string face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(face.size(), 12u);
    auto be32 = [](const std::string& b, size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
        return v;
    };
    auto put32 = [](std::string& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    const unsigned tables = (static_cast<unsigned char>(face[4]) << 8) | static_cast<unsigned char>(face[5]);
    for (unsigned t = 0; t < tables; ++t) put32(face, 12 + 16 * t + 8, be32(face, 12 + 16 * t + 8) + 16);
    std::string good = "ttcf" + std::string(12, '\0') + face;
    put32(good, 4, 0x00010000u);
    put32(good, 8, 1);
    put32(good, 12, 16);
    auto with = [&](size_t at, uint32_t v) {
        std::string b = good;
        put32(b, at, v);
        return b;
    };
    struct Case {
        const char* file;
        std::string bytes;
        bool listed;
    };
    const Case cases[] = {
        {"good.ttc", good, true},
        {"nofaces.ttc", with(8, 0), false},
        {"outside.ttc", with(12, static_cast<uint32_t>(good.size() - 11)), false},
        {"far.ttc", with(12, 0x90000000u), false},
        {"header.ttc", with(12, 4), false},
        {"short.ttc", good.substr(0, 14), false},
    };
    TtfFontList l;
    l.SetFontsFolder(s.fonts.path().toStdString());
    for (const Case& c : cases) {
        std::ofstream(s.f(c.file), std::ios::binary) << c.bytes;
        l.AddInstalled(c.file, c.file);
        EXPECT_EQ(l.FindByFileName(c.file) >= 0, c.listed) << c.file;
    }
    EXPECT_EQ(l.GetCount(), 1);
    EXPECT_EQ(l.PassedOver(), 5);
    int face_index = -1, off = 0;
    l.GetFaceInfo(l.FindByFileName("good.ttc"), &face_index, &off);
    EXPECT_EQ(face_index, 0);
    EXPECT_EQ(off, 16);
    EXPECT_EQ(l.GetFaceName(l.FindByFileName("good.ttc")), "Morvane Test");
}

// The name map's lines end in LF or CR LF alike; a line longer than the
// part kept is read past, and the next line still renames.
TEST(TtfList, NameMapLinesOfAnyLengthAndEnd) {
    FontDirs s;
    fs::copy_file(fixture_path("fonts/mvtest.ttf"), s.f("one.ttf"));
    fs::copy_file(fixture_path("fonts/mvtest.ttf"), s.f("two.ttf"));
    std::ofstream(s.w("TtfMap.Txt"), std::ios::binary)
        << std::string(100000, 'x') << "\nOne \"Shown\r\nTwo Second\r\n";
    TtfFontList l;
    set_ttf_font_dirs({s.fonts.path().toStdString()});
    l.Enumerate();
    l.Clear();
    l.SetFontsFolder(s.fonts.path().toStdString());
    l.AddInstalled("One", "one.ttf");
    l.AddInstalled("Two", "two.ttf");
    EXPECT_EQ(l.GetFaceName(l.FindByFileName("one.ttf")), "\"Shown");  // an open quote takes no CR
    EXPECT_EQ(l.GetFaceName(l.FindByFileName("two.ttf")), "Second");
}

// A name map larger than the program's data files may be is not read: its
// lines would each keep an entry, so a large file of short lines would take
// memory without bound.
TEST(TtfList, NameMapLargerThanADataFileIsNotRead) {
    FontDirs s;
    fs::copy_file(fixture_path("fonts/mvtest.ttf"), s.f("one.ttf"));
    {
        std::ofstream map(s.w("TtfMap.Txt"), std::ios::binary);
        map << "One Shown\r\n";
        const std::string filler(1023, 'x');
        for (uint64_t written = 0; written <= kDataFileMaxBytes; written += filler.size() + 1) map << filler << '\n';
    }
    TtfFontList l;
    set_ttf_font_dirs({s.fonts.path().toStdString()});
    l.Enumerate();
    l.Clear();
    l.SetFontsFolder(s.fonts.path().toStdString());
    l.AddInstalled("One", "one.ttf");
    EXPECT_EQ(l.GetFaceName(l.FindByFileName("one.ttf")), "One");
}

// In GB mode an own file's display name (stored in Big5) shows in GB2312.
TEST(TtfList, OwnDisplayNamesShowInGbMode) {
    FontDirs s;
    write_own_font(s.o("MVMING.CHP"), "字型");
    std::ofstream(s.w("gb2.dat")) << "gb";
    ASSERT_EQ(gb_big5_switch.Load(s.work.path().toStdString()), 1);
    init_font_catalogs(s.own.path().toStdString().c_str());
    ASSERT_EQ(ch_font_catalog.GetCount(), 1);
    // 字 is Big5 A672 and GB D7D6.
    const std::string shown = ch_font_catalog.GetDisplayName(0);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(shown[0]), 0xD7);
    EXPECT_EQ(static_cast<unsigned char>(shown[1]), 0xD6);
}
