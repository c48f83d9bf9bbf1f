// The font generator as the build runs it, and the fonts it staged in the
// program folder: same arguments give the same bytes, every English glyph
// is the TrueType outline it came from, symbol boxes and the count.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/transform.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "text/fontfile.h"
#include "text/fontgen.h"
#include "text/fontscramble.h"
#include "text/fontwrite.h"
#include "text/glyphprofile.h"
#include "text/layout.h"
#include "text/ttfreader.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kMing[] = "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf";

std::string staged(const char* name) { return std::string(MV_STAGED_DATA_DIR) + "/" + name; }

std::string file_bytes(const std::string& path) {
    std::string data;
    read_file_bytes(path, data);
    return data;
}

uint64_t fnv1a(const std::string& data) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Runs the generator with the arguments; its exit status, and what it said
// on stderr in err.
int fontgen(const std::string& args, const std::string& folder, std::string* err = nullptr) {
    const std::string log = folder + "/stderr.txt";
    const std::string cmd = std::string(MV_FONTGEN_EXE) + " " + args + " >/dev/null 2>" + log;
    const int st = std::system(cmd.c_str());
    if (err) *err = file_bytes(log);
    fs::remove(log);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One contour as its segments, in cell units.
struct Seg {
    int type;
    DPT sp, ep, cp, cp2;
};
using Contour = std::vector<Seg>;

std::vector<Contour> contours_of(EHEAD* list) {
    std::vector<Contour> out;
    for (ENODE* e = list->first; e; e = e->next) {
        Contour c;
        auto add = [&c](ENODE* s) {
            const SNODE* n = static_cast<const SNODE*>(s);
            c.push_back(Seg{s->type, n->sp, n->ep, n->cp, n->cp2});
        };
        if (e->type == ET_PLINE) {
            for (ENODE* s = static_cast<PNODE*>(e)->segs.first; s; s = s->next) add(s);
        } else {
            add(e);
        }
        out.push_back(c);
    }
    return out;
}

bool near(DPT a, DPT b, double tol) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

bool same_seg(const Seg& a, const Seg& b, double tol) {
    if (a.type != b.type || !near(a.sp, b.sp, tol) || !near(a.ep, b.ep, tol)) return false;
    if (a.type == ET_BEZIER4) return near(a.cp, b.cp, tol) && near(a.cp2, b.cp2, tol);
    if (a.type == ET_BEZIER3) return near(a.cp, b.cp, tol);
    return true;
}

Contour reversed(const Contour& c) {
    Contour r;
    for (auto it = c.rbegin(); it != c.rend(); ++it) r.push_back(Seg{it->type, it->ep, it->sp, it->cp2, it->cp});
    for (Seg& s : r)
        if (s.type == ET_BEZIER3) std::swap(s.cp, s.cp2);
    return r;
}

// The same closed contour whatever its start point and direction.
bool same_contour(const Contour& a, const Contour& b, double tol) {
    if (a.size() != b.size() || a.empty()) return false;
    for (const Contour& c : {b, reversed(b)})
        for (size_t k = 0; k < c.size(); ++k) {
            bool all = true;
            for (size_t i = 0; i < a.size() && all; ++i) all = same_seg(a[i], c[(i + k) % c.size()], tol);
            if (all) return true;
        }
    return false;
}

// Glyph code of an own font file, read back in cell units; false without one.
bool read_own_glyph(const std::string& path, unsigned code, bool chinese, EHEAD* out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const int saved = font_fd;
    font_fd = fd;
    const uint32_t off = chinese ? read_dbcs_index_entry(code, 1) : read_sbcs_index_entry(code, 1);
    bool ok = off != 0 && lseek(fd, off, SEEK_SET) == static_cast<off_t>(off) && read_glyph_entities(out, 1) >= 0;
    font_fd = saved;
    ::close(fd);
    return ok;
}

// The symbol count word and the box of symbol n, descrambled.
void read_symbol_block(const std::string& path, int n, unsigned* count, int16_t box[4]) {
    const std::string b = file_bytes(path);
    ASSERT_GE(b.size(), static_cast<size_t>(SYMBOL_COUNT_OFFSET + 2));
    const uint8_t key = static_cast<uint8_t>(b[FONT_KEY_OFFSET]);
    uint8_t word[2] = {static_cast<uint8_t>(b[SYMBOL_COUNT_OFFSET]), static_cast<uint8_t>(b[SYMBOL_COUNT_OFFSET + 1])};
    descramble_bytes(word, key, font_scramble_table, 2);
    *count = ByteReader(word, 2).u16();
    uint8_t raw[8];
    for (int i = 0; i < 8; ++i) raw[i] = static_cast<uint8_t>(b[SYMBOL_BOX_OFFSET + 8 * (n - 1) + i]);
    descramble_bytes(raw, key + 8 * (n - 1), font_scramble_table, 8);
    ByteReader r(raw, 8);
    for (int i = 0; i < 4; ++i) box[i] = r.i16();
}

class FontGen : public ::testing::Test {
protected:
    void SetUp() override {
        build_scramble_table(0, font_scramble_table);
        ASSERT_TRUE(fs::exists(kDejaVu) && fs::exists(kMing)) << "run scripts/install-deps.sh";
        ASSERT_TRUE(dir_.isValid());
    }
    std::string at(const std::string& sub) const {
        const std::string p = dir_.path().toStdString() + "/" + sub;
        fs::create_directories(fs::path(p).parent_path());
        return p;
    }
    QTemporaryDir dir_;
};

}  // namespace

// The build's generator on five glyphs of each class, run twice into
// different folders: the same bytes both times, pinned by their hash (any
// change of the header, the scramble, the outline writer or the profile
// shows here; the hashes hold for the DejaVu Sans and Mingti2L files of
// Debian 12).
TEST_F(FontGen, SameArgumentsGiveTheGoldenBytes) {
    struct Case {
        const char* file;
        const char* args;
        uint64_t golden;
    };
    const std::string dv = std::string("--ttf ") + kDejaVu, ming = std::string("--ttf ") + kMing;
    const Case cases[] = {
        {"SUB.ENP", "--class en --codes 65,86,103,48,64", 0xcb706e88d524659aull},
        {"SUB.CHP", "--class ch --codes 0xA440-0xA442,0xA672,0xC67E", 0xc3f6b08af5199665ull},
        {"SUB.SYP", "--class sym --count 5 --unicode 0x25A0-0x25A4", 0x161a283c06322d97ull},
    };
    for (const Case& c : cases) {
        const std::string ttf = std::string(c.file).find(".CHP") != std::string::npos ? ming : dv;
        std::string got[2];
        for (int run = 0; run < 2; ++run) {
            const std::string out = at("run" + std::to_string(run) + "/" + c.file);
            ASSERT_EQ(fontgen(std::string(c.args) + " " + ttf + " --out " + out + " --seed 7 --date 02/03/2026",
                              dir_.path().toStdString()),
                      0)
                << c.file;
            got[run] = file_bytes(out);
        }
        EXPECT_EQ(got[0], got[1]) << c.file;
        EXPECT_EQ(fnv1a(got[0]), c.golden) << c.file << " " << std::hex << fnv1a(got[0]);
        // No work folder is left beside the files.
        for (const auto& e : fs::directory_iterator(fs::path(at("run0/x")).parent_path()))
            EXPECT_EQ(e.path().filename().string().rfind(".fontgen", 0), std::string::npos) << e.path();
    }
}

// A Chinese file written by several processes has the bytes of one
// process writing every code (the glyphs are shared out in runs and moved
// into the file in code order), also with a code the font lacks inside.
TEST_F(FontGen, ProcessesShareTheCodesWithoutChangingTheBytes) {
    const std::string args = std::string("--class ch --codes 0xA440-0xA4C0,0xC6A1,0xF9D5-0xF9FE --ttf ") + kMing +
                             " --seed 7 --date 02/03/2026";
    std::string got[3];
    const int jobs[3] = {1, 3, 7};
    for (int k = 0; k < 3; ++k) {
        const std::string out = at("jobs" + std::to_string(jobs[k]) + "/PAR.CHP");
        ASSERT_EQ(fontgen(args + " --jobs " + std::to_string(jobs[k]) + " --out " + out, dir_.path().toStdString()), 0)
            << jobs[k];
        got[k] = file_bytes(out);
        // No part file is left beside the font.
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(out).parent_path()), fs::directory_iterator()), 1);
    }
    ASSERT_GT(got[0].size(), 65536u);
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2], got[0]);
}

// The shipped Chinese file holds every Big5 character the source font has
// an outline for (the font's own glyph headers count them), so names such
// as 鑫淼焱瑄鈺 are never blank cells.
TEST_F(FontGen, ShippedChineseFileHoldsEveryBig5CharacterOfTheSource) {
    if (!MV_FONTS_FULL_BIG5) GTEST_SKIP() << "configured with MV_FONTS_FULL_BIG5=OFF: the quick 0xA140-0xC67E range only";
    TtfReader ttf;
    ASSERT_EQ(ttf.Open(kMing), 0);
    const std::string ming = staged("MVMING.CHP");
    const int fd = ::open(ming.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int saved = font_fd;
    font_fd = fd;
    int outlined = 0, stored = 0;
    std::vector<unsigned> lost;
    for (unsigned hi = 0xA1; hi <= 0xF9; ++hi)
        for (unsigned lo = 0x40; lo <= 0xFE; ++lo) {
            if (lo > 0x7E && lo < 0xA1) continue;
            const unsigned code = hi << 8 | lo;
            const bool has = ttf.GlyphBox(code, nullptr, nullptr, nullptr, nullptr) == 1;
            const bool kept = read_dbcs_index_entry(code, 1) != 0;
            outlined += has;
            stored += kept;
            if (has && !kept && lost.size() < 10) lost.push_back(code);
        }
    font_fd = saved;
    ::close(fd);
    EXPECT_GT(outlined, 13000);
    EXPECT_EQ(stored, outlined);
    EXPECT_TRUE(lost.empty()) << std::hex << (lost.empty() ? 0u : lost.front());
    for (unsigned code : {0xF8CAu, 0xD9E7u, 0xDA5Du, 0xDEB1u, 0xE0B1u}) {
        EHEAD g;
        ehead_init(&g);
        EXPECT_TRUE(read_own_glyph(ming, code, true, &g)) << std::hex << code;
        EXPECT_GT(g.no, 0) << std::hex << code;
        ehead_free(&g);
    }
}

// Failures name their cause and leave no file: a missing source font names
// its package; bad arguments; too few symbols.
TEST_F(FontGen, FailuresLeaveNoFile) {
    const std::string out = at("out/F.ENP");
    const std::string folder = dir_.path().toStdString();
    std::string err;
    EXPECT_EQ(fontgen("--class en --codes 65 --ttf " + folder + "/none.ttf --package fonts-dejavu-core --out " + out,
                      folder, &err),
              2);
    EXPECT_NE(err.find("fonts-dejavu-core"), std::string::npos) << err;
    EXPECT_EQ(fontgen("--class en --codes 70-65 --ttf " + std::string(kDejaVu) + " --out " + out, folder), 1);
    EXPECT_EQ(fontgen("--class xx --codes 65 --ttf " + std::string(kDejaVu) + " --out " + out, folder), 1);
    EXPECT_EQ(fontgen("--class sym --count 5 --unicode 0x41-0x42 --ttf " + std::string(kDejaVu) + " --out " + out,
                      folder, &err),
              3);
    EXPECT_NE(err.find("only 2 of 5"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(out).parent_path()), fs::directory_iterator()), 0);
}

// Every glyph of the shipped MVSANS.ENP is the DejaVu Sans outline, contour
// for contour (start point and direction aside), within 1e-4 cell.
TEST_F(FontGen, ShippedSansGlyphsAreTheTrueTypeOutlines) {
    const std::string sans = staged("MVSANS.ENP");
    ASSERT_TRUE(fs::exists(sans));
    for (unsigned code = 33; code <= 126; ++code) {
        EHEAD own, ttf;
        ehead_init(&own);
        ehead_init(&ttf);
        ASSERT_TRUE(read_own_glyph(sans, code, false, &own)) << code;
        ASSERT_GT(load_ttf_glyph(&ttf, kDejaVu, code, -1, 0, 1), 0) << code;
        const std::vector<Contour> a = contours_of(&own), b = contours_of(&ttf);
        ehead_free(&own);
        ehead_free(&ttf);
        ASSERT_EQ(a.size(), b.size()) << "code " << code;
        std::vector<bool> used(b.size(), false);
        for (size_t i = 0; i < a.size(); ++i) {
            bool found = false;
            for (size_t j = 0; j < b.size() && !found; ++j)
                if (!used[j] && same_contour(a[i], b[j], 1e-4)) used[j] = found = true;
            EXPECT_TRUE(found) << "code " << code << " contour " << i;
        }
    }
}

// The shipped symbol file: 255 symbols, each with the box of its ink; the
// shipped Chinese file holds the first and last codes of its range.
TEST_F(FontGen, ShippedSymbolsHaveTheirBoxes) {
    const std::string sym = staged("MVSYM.SYP");
    for (int n : {1, 100, 255}) {
        EHEAD g;
        ehead_init(&g);
        ASSERT_TRUE(read_own_glyph(sym, static_cast<unsigned>(n - 1), false, &g)) << n;
        double x0, y0, x1, y1;
        ASSERT_EQ(ext_of_ehead(&g, &x0, &y0, &x1, &y1, 1), 1);
        ehead_free(&g);
        unsigned count = 0;
        int16_t box[4];
        read_symbol_block(sym, n, &count, box);
        EXPECT_EQ(count, 255u);
        EXPECT_NEAR(box[0], x0 * 10000, 1.5) << n;
        EXPECT_NEAR(box[1], y0 * 10000, 1.5) << n;
        EXPECT_NEAR(box[2], x1 * 10000, 1.5) << n;
        EXPECT_NEAR(box[3], y1 * 10000, 1.5) << n;
    }
    EHEAD g;
    ehead_init(&g);
    EXPECT_FALSE(read_own_glyph(sym, 255, false, &g));
    for (unsigned code : {0xA141u, 0xA672u, 0xC67Eu}) {
        EXPECT_TRUE(read_own_glyph(staged("MVMING.CHP"), code, true, &g)) << std::hex << code;
        ehead_free(&g);
    }
}

// The symbol box block: a box is set and the count raised to the number,
// never lowered; clearing zeroes the box and keeps the count.
TEST_F(FontGen, SymbolBoxesAndTheCount) {
    const std::string path = at("BOX.SYP");
    ASSERT_EQ(make_symbol_font_from_ttf(path.c_str(), "Box", kDejaVu, -1, 0, {}, 0, 5, {1, 1, 2026}, nullptr), 0);
    struct Step {
        int number;
        bool set;
        unsigned count;  // after the step
    };
    const Step steps[] = {{12, true, 12}, {20, true, 20}, {20, false, 20}, {5, true, 20}, {256, true, 256}};
    const int16_t box[4] = {-100, 200, 9000, 10500};
    for (const Step& s : steps) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(update_symbol_box(fd, s.number, s.set ? box : nullptr, 1), 0);
        ::close(fd);
        unsigned count = 0;
        int16_t got[4];
        read_symbol_block(path, s.number, &count, got);
        EXPECT_EQ(count, s.count) << s.number;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], s.set ? box[i] : 0) << s.number;
    }
    // The reserved bytes after the count stay as made.
    const std::string b = file_bytes(path);
    uint8_t tail[30];
    for (int i = 0; i < 30; ++i) tail[i] = static_cast<uint8_t>(b[SYMBOL_COUNT_OFFSET + 2 + i]);
    descramble_bytes(tail, static_cast<uint8_t>(b[FONT_KEY_OFFSET]) + 2050, font_scramble_table, 30);
    for (uint8_t v : tail) EXPECT_EQ(v, 0);
    EXPECT_EQ(update_symbol_box(-1, 1, box, 1), -1);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(update_symbol_box(fd, 0, box, 1), -1);
    EXPECT_EQ(update_symbol_box(fd, 257, box, 1), -1);
    ::close(fd);
}

// Cell values round to the nearest unit on both sides of the cell origin.
TEST(GlyphCellValue, RoundsToTheNearestUnitBelowTheOriginToo) {
    const double ox = glyph_cell_origin_x, w = glyph_cell_width;
    glyph_cell_origin_x = 0;
    glyph_cell_width = 100;
    const struct {
        double x;
        long want;
    } cases[] = {{13.18436, 1318}, {-13.18436, -1318}, {-13.1856, -1319}, {-0.004, 0},
                 {-0.006, -1},     {0.005, 1},         {-0.005, -1},      {327.67, 32767}};
    for (const auto& c : cases) EXPECT_EQ(glyph_cell_value_x(c.x), c.want) << c.x;
    glyph_cell_origin_x = ox;
    glyph_cell_width = w;
}
