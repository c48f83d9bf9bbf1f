// The own font files: new files, the index, glyph streams written by the
// outline writer and read back, hand-made streams and damaged files.
#include "text/fontfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/transform.h"
#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "text/fontscramble.h"
#include "text/fontwrite.h"
#include "text/glyphprofile.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own for each instance, removed with everything in it when the instance goes out
// of scope.
struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "mv_font_XXXXXX").string();
        // mkdtemp replaces the X's inside tmpl itself, so tmpl holds the real name afterwards. On
        // failure it returns null and path is left empty.
        path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        // The overload with an error code does not throw for file system errors, which a
        // destructor must not let out.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A file that cannot be opened gives an empty vector, so a missing golden file shows up as a
// difference in the comparison.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string fixture(const std::string& rel) { return std::string(MV_FIXTURES_DIR) + "/" + rel; }

// font_fd on a file for the time of a test.
struct OpenFont {
    // The font readers and writers work on the global font_fd rather than on a parameter. Read and
    // write access is the default because glyphs are appended through it. Only one OpenFont or
    // StreamFile may be alive at a time, since each overwrites font_fd.
    explicit OpenFont(const std::string& path, int flags = O_RDWR) { font_fd = open(path.c_str(), flags); }
    ~OpenFont() {
        if (font_fd >= 0) close(font_fd);
        // -1 stands for no open file, and the index lookup test relies on it before it opens its
        // font.
        font_fd = -1;
    }
};

class FontFileTest : public ::testing::Test {
protected:
    // Builds the shared table from seed 0 before each test. StreamMaker reads the same table, so
    // it has to be there before a scrambled stream is made.
    void SetUp() override { build_scramble_table(0, font_scramble_table); }
};

// --- hand-made streams ---------------------------------------------------------------
// Records written the way the format lays them out, scrambled from the
// counter that the file offset gives (steps from the format's table).
struct StreamMaker {
    // The finished stream as it will stand in the file, already scrambled where that was asked
    // for.
    std::vector<uint8_t> bytes;
    // Position in the scramble table for the next record. It starts at the low byte of the file
    // offset: 2080 gives 32 and 509 gives 253. The same stream therefore has other bytes at
    // another offset.
    int counter;
    bool scrambled;
    StreamMaker(uint32_t offset, bool scr) : counter(static_cast<int>(offset & 0xFF)), scrambled(scr) {}
    // How far a record moves the counter, which is not its length in bytes. A start record has 5
    // bytes and moves it 4, a line has 5 and moves it 5, and a four-point curve has 13 and moves
    // it 9. A reader that counted bytes instead would lose the stream at the next record.
    static int step(int op) {
        switch (op) {
        case 101: case 102: case 103: case 104: return 4;
        case 1: return 5;
        case 2: case 3: return 6;
        case 4: return 3;
        case 5: return 0;
        case 6: case 7: case 17: case 18: return 9;
        case 254: return 164;
        default: return 0;
        }
    }
    // Appends one record: the opcode byte, then each value as two bytes, low byte first. Negative
    // values come out in two's complement, so -1 is FF FF. It returns the maker so that records
    // can be chained.
    StreamMaker& rec(int op, std::vector<int> vals = {}) {
        std::vector<uint8_t> r{static_cast<uint8_t>(op)};
        for (int v : vals) {
            r.push_back(static_cast<uint8_t>(v & 0xFF));
            r.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
        // The opcode and the first value byte share one table position, and later bytes move on by
        // one. With the counter at 253 a start record uses positions 253, 253, 254, 255 and 0.
        if (scrambled)
            for (size_t i = 0; i < r.size(); ++i)
                r[i] = static_cast<uint8_t>(r[i] + font_scramble_table[(counter + (i ? i - 1 : 0)) & 0xFF]);
        bytes.insert(bytes.end(), r.begin(), r.end());
        // Moves only after the whole record is scrambled, and wraps at 256.
        counter = (counter + step(op)) & 0xFF;
        return *this;
    }
    // Closes the stream with the end byte 255, scrambled at the current counter. The sum is cut to
    // one byte, as in the records.
    StreamMaker& end() {
        bytes.push_back(static_cast<uint8_t>(255 + (scrambled ? font_scramble_table[counter] : 0)));
        return *this;
    }
};

// A file of `offset` filler bytes followed by the stream; font_fd stands
// at the stream.
struct StreamFile {
    // The folder is removed after the destructor body has run, so the file is closed by then.
    TempDir dir;
    std::string path;
    StreamFile(uint32_t offset, const std::vector<uint8_t>& stream) {
        path = dir.file("s.bin");
        // The filler puts the stream at its real offset. The reader takes its starting counter
        // from that offset, so it must equal the one given to StreamMaker.
        std::vector<uint8_t> data(offset, 0xEE);
        data.insert(data.end(), stream.begin(), stream.end());
        write_bytes(path, data);
        font_fd = open(path.c_str(), O_RDONLY);
        lseek(font_fd, offset, SEEK_SET);
    }
    ~StreamFile() {
        close(font_fd);
        font_fd = -1;
    }
};

// Follows h->no links rather than looking for a null one, so the count in the head decides how
// many entities the tests see.
std::vector<ENODE*> entities(EHEAD* h) {
    std::vector<ENODE*> out;
    ENODE* e = h->first;
    for (int i = 0; i < h->no; ++i, e = e->next) out.push_back(e);
    return out;
}

void expect_pt(DPT p, double x, double y, double tol = 1e-9) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

}  // namespace

// The table every reader and writer shares; files made with one table
// cannot be read with another, so it must never change.
TEST_F(FontFileTest, ScrambleTableIsPinned) {
    const char* golden =
        "86cdcfc667d82f9fd07c9a1f6103148b326e2086511b373a6adf7ff41bdbe105"
        "895b84b3cd17c71bb61ebbbe85ba3f922caac17390f6b4ab81a6d77bcec7515f"
        "28f1b4f151aafc282e0197d04397810a3f7e969b063808e2ec1835479569c4e9"
        "24a2366628eee883fe6ea88f146dd745b7e63e0aefa89645f765ddbaf1fb7f9e"
        "4e5270469510343bfc7bfa827eddcde6eeade81c96dc4e8b028da184708657c7"
        "8bb65a16ed0e18b00f1129831b5980df4d6e547f5838b1ba7b5ee5a6b5e4b200"
        "cb507baa95b65f8f2de75fba93239f724e96d02ea1f3d129df7a9b706dbe8333"
        "1074ea27ffa561d75b8457a09d4b65337c5f3c77ee114f7fbc4f48845b8e519a";
    std::string hex;
    char buf[3];
    // Each byte becomes two lower-case hex digits, 512 in all for the 256 bytes, and the third
    // place in buf is for the terminator.
    for (uint8_t b : font_scramble_table) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    EXPECT_EQ(hex, golden);
}

// New files of the three classes: sizes, length field, kind, version,
// names, every index slot and the symbol block empty after descrambling,
// and with a fixed seed and date the same bytes as the golden files.
TEST_F(FontFileTest, NewFilesOfEachClass) {
    // One row per font class: the file size expected, the three letters after "TVIX-", and how
    // many blocks of FONT_INDEX_SLOTS entries the index has.
    struct Case {
        int font_class;
        const char* name;
        size_t size;
        const char* kind;
        int blocks;
    };
    const Case cases[] = {
        {FONT_CLASS_ENGLISH, "MVNEW.ENP", 2080, "PEN", 1},
        {FONT_CLASS_SYMBOL, "MVNEW.SYP", 4128, "PSY", 1},
        {FONT_CLASS_CHINESE, "MVNEW.CHP", 65568, "PCH", 63},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        // A fresh generator for each file keeps its bytes independent of the order of the cases.
        // The header draws from it first and the writer goes on with the same one, so swapping
        // these calls would change the golden files.
        FontRandom rnd(20260615);
        uint8_t header[FONT_HEADER_SIZE];
        build_font_header(header, c.font_class, path.c_str(), utf8_to_big5("測試字型").c_str(), rnd, {6, 15, 2026});
        // The symbol writer takes no generator; the other two go on drawing from rnd.
        int r = c.font_class == FONT_CLASS_SYMBOL    ? write_symbol_font_file(path.c_str(), header)
                : c.font_class == FONT_CLASS_ENGLISH ? write_english_font_file(path.c_str(), header, rnd)
                                                     : write_chinese_font_file(path.c_str(), header, rnd);
        ASSERT_EQ(r, 0);
        std::vector<uint8_t> f = read_bytes(path);
        ASSERT_EQ(f.size(), c.size);
        ByteReader in(f.data(), f.size());
        in.seek(FONT_LENGTH_OFFSET);
        // The length field has to equal the real file size, for example 2080 for the English file.
        EXPECT_EQ(in.u32(), c.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[32]), 8), std::string("TVIX-") + c.kind);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[48])), "V1.00A");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[56])), "06/15/26");
        // The ten bytes at 224 hold the base name without folder or extension, padded with zeros.
        // The display name follows directly at 234.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[224]), 10), std::string("MVNEW\0\0\0\0\0", 10));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[234])), utf8_to_big5("測試字型"));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[0])), "#ZEMRAK TECHNOLOGY CO., LTD.");
        // The key byte is kept in the header and read back here, since entries can only be
        // descrambled with the key of their own file.
        const uint8_t key = f[FONT_KEY_OFFSET];
        for (int s = 0; s < c.blocks * FONT_INDEX_SLOTS; ++s) {
            // An entry's scrambling depends on its place in the file as well as on the key, so the
            // offset is passed along with the four bytes.
            uint32_t at = FONT_INDEX_OFFSET + 4 * s;
            uint8_t e[4];
            std::memcpy(e, &f[at], 4);
            descramble_index_entry(e, at, key, font_scramble_table);
            // An assertion, so that a wrong key or table stops at the first slot instead of
            // reporting thousands of them.
            ASSERT_EQ(ByteReader(e, 4).u32(), 0u) << "slot " << s;
        }
        if (c.font_class == FONT_CLASS_SYMBOL) {
            // Works on a copy, because f is compared with the golden file further down and must
            // keep its stored bytes.
            std::vector<uint8_t> block(f.begin() + SYMBOL_BOX_OFFSET, f.begin() + SYMBOL_BOX_OFFSET + SYMBOL_BLOCK_SIZE);
            descramble_bytes(block.data(), key, font_scramble_table, SYMBOL_BLOCK_SIZE);
            EXPECT_EQ(block, std::vector<uint8_t>(SYMBOL_BLOCK_SIZE, 0));
        }
        std::string golden = fixture(std::string("fonts/") + c.name);
        // With MV_UPDATE_GOLDEN set, the golden file is replaced by what was just written, and the
        // comparison then passes. Use it only when a change of the format is intended.
        if (std::getenv("MV_UPDATE_GOLDEN")) write_bytes(golden, f);
        EXPECT_EQ(f, read_bytes(golden));
    }
    // No display name: the base name stands in its place.
    FontRandom rnd(1);
    uint8_t header[FONT_HEADER_SIZE];
    build_font_header(header, FONT_CLASS_ENGLISH, "/x/LONGBASENAME1.ENP", "", rnd, {1, 2, 2003});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[234])), "LONGBASENAME1");
    // The 13-character base name is cut to ten here but whole in the display name. A full field
    // has no terminator, so it is read by length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[224]), 10), "LONGBASENA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[56])), "01/02/03");
    // A display name keeps 16 bytes and never a half character.
    build_font_header(header, FONT_CLASS_ENGLISH, "a.ENP", utf8_to_big5("一二三四五六七八九").c_str(), rnd, {1, 2, 2003});
    // Nine characters are 18 bytes, and eight of them fill the 16 exactly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[234])), utf8_to_big5("一二三四五六七八"));
    build_font_header(header, FONT_CLASS_ENGLISH, "a.ENP", ("A" + utf8_to_big5("一二三四五六七八")).c_str(), rnd,
                      {1, 2, 2003});
    // "A" and eight characters are 17 bytes. A cut at 16 would leave half of the eighth, so seven
    // stay and the name is 15 bytes long.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[234])), "A" + utf8_to_big5("一二三四五六七"));
}

TEST_F(FontFileTest, NewFileThatCannotBeWrittenLeavesNothing) {
    TempDir dir;
    FontRandom rnd(7);
    uint8_t header[FONT_HEADER_SIZE];
    build_font_header(header, FONT_CLASS_ENGLISH, "X.ENP", "", rnd, {1, 1, 2026});
    // A missing folder: the file cannot be created.
    std::string missing = dir.file("nowhere/X.ENP");
    // The writer returns -1 and shows exactly one message. Only its beginning is compared with
    // string 2021, for a file that cannot be created; the second case expects 2025.
    EXPECT_EQ(write_english_font_file(missing.c_str(), header, rnd), -1);
    EXPECT_FALSE(fs::exists(missing));
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text.rfind(load_str(2021), 0), 0u);
    // A folder in the file's place: writing fails, the folder stays.
    msg_capture().clear();
    std::string taken = dir.file("TAKEN.ENP");
    fs::create_directory(taken);
    EXPECT_EQ(write_english_font_file(taken.c_str(), header, rnd), -1);
    EXPECT_TRUE(fs::is_directory(taken));
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text.rfind(load_str(2025), 0), 0u);
    // Counts what both failed writes left in the folder; only the TAKEN.ENP folder itself may be
    // there.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

// --- the index -------------------------------------------------------------------------

TEST_F(FontFileTest, IndexSlotsOfCodes) {
    // A slot is 1024 + 4 * ((lead - 0xA1) * 157 + t). Trail bytes 0x40 to 0x7E give t = 0 to 62
    // and 0xA1 to 0xFE give 63 to 156, which makes 157 per lead byte. Slot 0 means the code has no
    // place in the index; it cannot be mistaken for a real slot, as those start at 1024.
    struct Case {
        unsigned code;
        uint32_t slot;
    };
    const Case dbcs[] = {
        {0xA140, 1024},
        {0xA17E, 1024 + 4 * 62},
        {0xA1A1, 1024 + 4 * 63},
        {0xA240, 1024 + 4 * 157},
        {0xFEFE, 1024 + 4 * (93 * 157 + 156)},
        {0xA430, 0},   // trail byte below the Big5 area
        {0xA47F, 0},   // between the two trail ranges
        {0xA4A0, 0},
        {0xA4FF, 0},
        {0xA0A4, 0},   // lead byte below the Big5 area
        {0x41, 0},     // a single-byte code
        {0x1A140, 0},  // not a 16-bit code
    };
    for (const Case& c : dbcs) EXPECT_EQ(dbcs_index_slot(c.code), c.slot) << std::hex << c.code;
    EXPECT_EQ(sbcs_index_slot(0), 1024u);
    EXPECT_EQ(sbcs_index_slot(65), 1024u + 260);
    EXPECT_EQ(sbcs_index_slot(255), 2044u);
    // A code above 255 gets the last slot. Taking its low byte instead would give 1024 + 4 * 0xA4
    // = 1680.
    EXPECT_EQ(sbcs_index_slot(0xA4A4), 2044u);

    // An entry scrambled and descrambled comes back, for every slot place.
    for (uint32_t at = 1024; at < 65536; at += 4 * 97) {
        // The step of 97 slots takes samples across the index instead of walking all of it.
        uint8_t e[4] = {0x12, 0x34, 0x56, 0x78};
        scramble_index_entry(e, at, 0xC3, font_scramble_table);
        descramble_index_entry(e, at, 0xC3, font_scramble_table);
        // The four bytes read low byte first, so 12 34 56 78 comes back as 0x78563412.
        EXPECT_EQ(ByteReader(e, 4).u32(), 0x78563412u);
    }
}

TEST_F(FontFileTest, IndexLookupsInAChineseFileAndInGbMode) {
    TempDir dir;
    std::string path = dir.file("IDX.CHP");
    FontRandom rnd(99);
    uint8_t header[FONT_HEADER_SIZE];
    build_font_header(header, FONT_CLASS_CHINESE, path.c_str(), "", rnd, {1, 1, 2026});
    ASSERT_EQ(write_chinese_font_file(path.c_str(), header, rnd), 0);
    // Point the slot of Big5 0xA672 at a made-up offset.
    std::vector<uint8_t> f = read_bytes(path);
    // Lead 0xA6 is the sixth row and trail 0x72 gives 50, so the slot is 1024 + 4 * (5 * 157 + 50)
    // = 4364.
    const uint32_t slot = dbcs_index_slot(0xA672);
    ByteWriter w(&f[slot], 4);
    w.u32(0x00012345);
    // The plain value is written first and then scrambled in place with its own file offset and
    // the file's key, the way the lookup will undo it.
    scramble_index_entry(&f[slot], slot, f[FONT_KEY_OFFSET], font_scramble_table);
    write_bytes(path, f);

    EXPECT_EQ(read_dbcs_index_entry(0xA672, 1), 0u);  // no file open
    OpenFont open_font(path, O_RDONLY);
    EXPECT_EQ(read_dbcs_index_entry(0xA672, 1), 0x12345u);
    // The next slot is still empty and the code after it has no valid trail byte. Both answer 0,
    // so a caller cannot tell an unused code from an impossible one.
    EXPECT_EQ(read_dbcs_index_entry(0xA673, 1), 0u);
    EXPECT_EQ(read_dbcs_index_entry(0xA630, 1), 0u);
    EXPECT_NE(read_dbcs_index_entry(0xA672, 0), 0x12345u);  // read as plain: the stored bytes
    // GB mode: the GB2312 code of the same character finds it.
    TempDir work;
    // A single byte of content is enough for Load to return 1 and switch GB mode on.
    std::ofstream(work.file("gb2.dat")) << "x";
    ASSERT_EQ(gb_big5_switch.Load(work.path), 1);
    EXPECT_EQ(read_dbcs_index_entry(0xD7D6, 1), 0x12345u);
    // The switch is global. Left on, it would make later tests read Big5 codes as GB2312.
    gb_big5_switch.Clear();
}

// --- the outline writer and the reader ------------------------------------------------

namespace {

// The test glyph in a 100 x 100 cell at the origin: an outline of lines, a
// quarter arc and a cubic, holding a square hole and a round hole.
struct TestGlyph {
    PNODE* outline;
    PNODE* square;
    CNODE* circle;
    // Draws the three shapes straight into draw_list, which is where the writer looks for them.
    // The flag turns the outline round, so that the tests can see the writer put it back into the
    // direction of the format.
    explicit TestGlyph(bool outline_clockwise) {
        outline = new_pline_xy(&draw_list, 10, 10, 10, 10);
        CREAT_SET_PLINE_XY(outline, 90, 10);
        CREAT_SET_PLINE_XY(outline, 90, 60);
        // A quarter circle of radius 30 about (60, 60), from (90, 60) to (60, 90). The curve after
        // it runs on to (10, 90).
        CREAT_SET_PARC_XY(outline, ET_ARC_CCW, 60, 90, 60, 60);
        CREAT_SET_PBEZ4_XY(outline, 10, 90, 45, 95, 25, 95);
        CREAT_SET_PLINE_XY(outline, 10, 10);
        outline->flags |= EF_CLOSED;
        if (outline_clockwise) reverse_pnode(outline);
        square = new_rect_xy(&draw_list, 20, 20, 40, 40);  // counter-clockwise: against the rule for a hole
        square->flags |= EF_CLOSED;
        circle = new_circle_xy(&draw_list, 65, 35, 8);
        // The writer is given no list of entities, so the glyph is handed over by the selected
        // flag. Measuring comes last, once the outline has its final direction.
        for (ENODE* e : {static_cast<ENODE*>(outline), static_cast<ENODE*>(square), static_cast<ENODE*>(circle)}) {
            e->flags |= EF_SELECTED;
            measure_entity(e);
        }
    }
};

// The points of every segment of a polyline, to see it unchanged.
std::vector<double> pline_points(const PNODE* p) {
    // Puts the ends of the polyline and then each segment's type, ends and centre or control point
    // into one flat list, so that two states can be compared with a plain ==.
    std::vector<double> v{p->sp.x, p->sp.y, p->ep.x, p->ep.y};
    const ENODE* e = p->segs.first;
    for (int i = 0; i < p->segs.no; ++i, e = e->next) {
        const SNODE* s = as_seg(e);
        v.insert(v.end(), {double(e->type), s->sp.x, s->sp.y, s->ep.x, s->ep.y, s->cp.x, s->cp.y});
    }
    return v;
}

}  // namespace

TEST_F(FontFileTest, OutlineGlyphReadsBackHolesFirstThenTheOutline) {
    struct Case {
        bool scrambled;
        uint32_t pad;  // bytes added after the new file, moving the glyph's offset
        bool outline_clockwise;
    };
    // The padding moves the glyph and with it the starting counter: 2080 starts at 32 and 2080 +
    // 77 at 109. Both outline directions must read back the same.
    const Case cases[] = {{false, 0, false}, {true, 0, false}, {true, 77, true}, {false, 201, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scrambled " << c.scrambled << " pad " << c.pad);
        // Starts each case with an empty drawing. Shapes left selected from the case before would
        // be written again and spoil the count of 3.
        entity_reset_globals();
        TempDir dir;
        std::string path = dir.file("GLYPH.ENP");
        FontRandom rnd(5);
        uint8_t header[FONT_HEADER_SIZE];
        build_font_header(header, FONT_CLASS_ENGLISH, path.c_str(), "", rnd, {1, 1, 2026});
        ASSERT_EQ(write_english_font_file(path.c_str(), header, rnd), 0);
        {
            // Appends the padding and closes the file before font_fd is opened on it.
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string(c.pad, '\x5A');
        }
        TestGlyph g(c.outline_clockwise);
        const std::vector<double> outline_before = pline_points(g.outline);
        const std::vector<double> square_before = pline_points(g.square);

        OpenFont open_font(path);
        uint32_t offset = 0;
        // The result is the number of contours written, here the outline and two holes, and offset
        // receives the place where the stream begins.
        ASSERT_EQ(write_drawing_glyph(c.scrambled, GLYPH_KIND_ENGLISH, 'B', &offset), 3);
        // The glyph goes to the end of the file, after the padding.
        EXPECT_EQ(offset, 2080 + c.pad);
        // The length field is brought up to date by this separate call after the glyph is written,
        // and the check below compares it with the real size.
        EXPECT_EQ(update_font_length(path.c_str()), 0);
        // Compared exactly. The writer turns contours and picks another start vertex for the file,
        // and none of that may reach the drawing.
        EXPECT_EQ(pline_points(g.outline), outline_before);  // the drawing is unchanged
        EXPECT_EQ(pline_points(g.square), square_before);

        // The raw stream starts with an island record.
        std::vector<uint8_t> f = read_bytes(path);
        EXPECT_EQ(ByteReader(&f[FONT_LENGTH_OFFSET], 4).u32(), f.size());
        uint8_t op = f[offset];
        // Subtracting in byte arithmetic undoes the addition made when writing. The first record
        // is at the offset itself, so its low byte is the table position.
        if (c.scrambled) op = static_cast<uint8_t>(op - font_scramble_table[offset & 0xFF]);
        EXPECT_EQ(op, GLYPH_START_ISLAND);

        int16_t left[41], right[41];
        // The profile is worked out again from the drawing, so the trailer read from the file is
        // checked against a separate result.
        glyph_profile(left, right, &draw_list, 41, 'B');
        // The reader leaves the trailer in a global. Clearing it first keeps values of an earlier
        // case from passing as those just read.
        glyph_trailer = GlyphTrailer{};
        lseek(font_fd, offset, SEEK_SET);
        EHEAD out;
        ehead_init(&out);
        ASSERT_EQ(read_glyph_entities(&out, c.scrambled), 1);
        // The reader must stop right behind the end byte. The glyph is the last thing in the file,
        // so that is the end of the file.
        EXPECT_EQ(lseek(font_fd, 0, SEEK_CUR), static_cast<off_t>(f.size()));
        EXPECT_EQ(std::vector<int16_t>(left, left + 41), std::vector<int16_t>(glyph_trailer.left, glyph_trailer.left + 41));
        EXPECT_EQ(std::vector<int16_t>(right, right + 41),
                  std::vector<int16_t>(glyph_trailer.right, glyph_trailer.right + 41));

        std::vector<ENODE*> es = entities(&out);
        ASSERT_EQ(es.size(), 3u);
        // A cell of 100 units reads back as 1.0 and the file keeps ten-thousandths of that, so
        // 0.0001 is one stored step.
        const double tol = 1e-4;
        // The holes, in either order.
        ENODE* hole_circle = es[0]->type == ET_CIRCLE ? es[0] : es[1];
        ENODE* hole_square = es[0]->type == ET_CIRCLE ? es[1] : es[0];
        ASSERT_EQ(hole_circle->type, ET_CIRCLE);
        expect_pt(as_circle(hole_circle)->cp, 0.65, 0.35, tol);
        EXPECT_NEAR(as_circle(hole_circle)->rad, 0.08, tol);
        // In the bits 0xC0, 0x80 marks a hole and 0x40 an outline. The reader sets them from the
        // record that starts the contour.
        EXPECT_EQ(hole_circle->flags & 0xC0, 0x80u);
        ASSERT_EQ(hole_square->type, ET_PLINE);
        const PNODE* sq = as_pline(hole_square);
        EXPECT_EQ(sq->flags & 0xC0, 0x80u);
        EXPECT_TRUE(sq->flags & EF_CLOSED);
        ASSERT_EQ(sq->segs.no, 4);
        // Clockwise from the upper-left corner.
        expect_pt(sq->sp, 0.20, 0.40, tol);
        // The square was drawn counter-clockwise from its lower-left corner. It comes back the
        // other way round and from another corner, as the format wants for a hole.
        const double square_path[4][2] = {{0.40, 0.40}, {0.40, 0.20}, {0.20, 0.20}, {0.20, 0.40}};
        const ENODE* s = sq->segs.first;
        for (int i = 0; i < 4; ++i, s = s->next) {
            EXPECT_EQ(s->type, ET_LINE);
            expect_pt(as_seg(s)->ep, square_path[i][0], square_path[i][1], tol);
        }
        // Then the outline: counter-clockwise from its upper-left vertex.
        ASSERT_EQ(es[2]->type, ET_PLINE);
        const PNODE* ol = as_pline(es[2]);
        EXPECT_EQ(ol->flags & 0xC0, 0x40u);
        EXPECT_TRUE(ol->flags & EF_CLOSED);
        ASSERT_EQ(ol->segs.no, 5);
        expect_pt(ol->sp, 0.10, 0.90, tol);
        std::vector<const SNODE*> segs;
        // Five links are followed without a test for null, which the assertion on segs.no above
        // makes possible.
        for (const ENODE* e = ol->segs.first; segs.size() < 5; e = e->next) segs.push_back(as_seg(e));
        EXPECT_EQ(segs[0]->type, ET_LINE);
        expect_pt(segs[0]->ep, 0.10, 0.10, tol);
        expect_pt(segs[1]->ep, 0.90, 0.10, tol);
        expect_pt(segs[2]->ep, 0.90, 0.60, tol);
        // The arc is counter-clockwise in all four cases, also where the outline was drawn
        // clockwise, because the writer turned the contour and its arcs together.
        EXPECT_EQ(segs[3]->type, ET_ARC_CCW);
        expect_pt(segs[3]->ep, 0.60, 0.90, tol);
        expect_pt(segs[3]->cp, 0.60, 0.60, tol);
        EXPECT_EQ(segs[4]->type, ET_BEZIER4);
        expect_pt(segs[4]->ep, 0.10, 0.90, tol);
        // The control points keep the order of the drawing, first the one near the start of the
        // curve. Turning a contour has to swap them as well as the ends.
        expect_pt(segs[4]->cp, 0.45, 0.95, tol);
        expect_pt(segs[4]->cp2, 0.25, 0.95, tol);
        // The entities read belong to the caller's head and are freed by it. The drawing's own are
        // not among them.
        ehead_free(&out);

        // The walkers agree with the reader.
        lseek(font_fd, offset, SEEK_SET);
        EXPECT_EQ(skip_glyph_stream(c.scrambled), 1);
        lseek(font_fd, offset, SEEK_SET);
        // Leaves the file standing on the trailer's opcode and returns the scramble counter for
        // that place, without which the trailer could not be read.
        int counter = seek_glyph_trailer(c.scrambled);
        off_t at = lseek(font_fd, 0, SEEK_CUR);
        uint8_t t = f[at];
        if (c.scrambled) t = static_cast<uint8_t>(t - font_scramble_table[counter]);
        EXPECT_EQ(t, GLYPH_TRAILER);
        // What remains is the opcode, the trailer itself and the end byte.
        EXPECT_EQ(f.size() - at, 1u + GLYPH_TRAILER_SIZE + 1u);
    }
}

TEST_F(FontFileTest, WriterRefusesValuesOutsideSixteenBits) {
    TempDir dir;
    std::string path = dir.file("R.ENP");
    FontRandom rnd(5);
    uint8_t header[FONT_HEADER_SIZE];
    build_font_header(header, FONT_CLASS_ENGLISH, path.c_str(), "", rnd, {1, 1, 2026});
    ASSERT_EQ(write_english_font_file(path.c_str(), header, rnd), 0);
    // The file as it was before any attempt. Each refusal below must leave these bytes alone,
    // including the length field.
    const std::vector<uint8_t> before = read_bytes(path);
    struct Case {
        double x1, y1, x2, y2;
    };
    // 327.67 is the last cell value that fits; beyond it the glyph is refused.
    for (Case c : {Case{10, 10, 330, 50}, Case{-330, 10, 10, 50}, Case{10, 10, 50, 400}}) {
        // Values are stored at 100 per unit of a 100-unit cell in signed 16 bits: 330 would be
        // 33000, over 32767, and -330 would be -33000, under -32768.
        entity_reset_globals();
        PNODE* p = new_rect_xy(&draw_list, c.x1, c.y1, c.x2, c.y2);
        p->flags |= EF_SELECTED | EF_CLOSED;
        measure_entity(p);
        OpenFont open_font(path);
        EXPECT_EQ(write_drawing_glyph(1, GLYPH_KIND_ENGLISH, 'A'), GLYPH_OUT_OF_RANGE);
        EXPECT_EQ(read_bytes(path), before);
    }
    entity_reset_globals();
    // The centre fits but the radius of 400 would be stored as 40000, so the radius has to be
    // checked as well as the points.
    CNODE* big = new_circle_xy(&draw_list, 50, 50, 400);
    big->flags |= EF_SELECTED;
    OpenFont open_font(path);
    EXPECT_EQ(write_drawing_glyph(1, 0, 0xA4A4), GLYPH_OUT_OF_RANGE);
    EXPECT_EQ(read_bytes(path), before);
    // Nothing closed: error 2041 and nothing written.
    entity_reset_globals();
    new_line_xy(&draw_list, 0, 0, 10, 10)->flags |= EF_SELECTED;
    msg_capture().clear();
    // An open line bounds no area, so no contour is found. The result is 0, which callers can tell
    // from GLYPH_OUT_OF_RANGE.
    EXPECT_EQ(write_drawing_glyph(1, 0, 0xA4A4), 0);
    EXPECT_EQ(read_bytes(path), before);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, load_str(2041));
}

// --- hand-made streams --------------------------------------------------------------

TEST_F(FontFileTest, HandMadeStreams) {
    // make lays down the records, result is what the reader returns for them, and check looks at
    // the entities built. The same cases run plain and scrambled at several offsets.
    struct Case {
        const char* what;
        std::function<void(StreamMaker&)> make;
        int result;
        std::function<void(const std::vector<ENODE*>&)> check;
    };
    // Stored values are ten-thousandths, so 1000 reads as 0.1. In these cases the reader returns 1
    // when the stream has an arc or a circle and 0 when it has only points, lines and curves.
    const Case cases[] = {
        {"a point, then a record read with the same counter",
         [](StreamMaker& m) { m.rec(103, {1000, 1000}).rec(5).rec(103, {2000, 2000}).rec(1, {3000, 2000}).end(); }, 0,
         [](const std::vector<ENODE*>& es) {
             // The point record takes its place from the start record before it and moves the
             // counter by 0. Advancing there would garble every later record of the scrambled
             // runs.
             ASSERT_EQ(es.size(), 2u);
             EXPECT_EQ(es[0]->type, ET_POINT);
             expect_pt(as_seg(es[0])->sp, 0.1, 0.1);
             EXPECT_EQ(es[1]->type, ET_LINE);
             expect_pt(as_seg(es[1])->sp, 0.2, 0.2);
             expect_pt(as_seg(es[1])->ep, 0.3, 0.2);
         }},
        {"three- and four-point curves both advance 9",
         [](StreamMaker& m) {
             // The end point comes first in a curve record and the control points follow. Opcode 6
             // has one control point and 7, 17 and 18 have two, and all of them move the counter
             // by 9 although their lengths are 9 and 13 bytes.
             m.rec(103, {0, 0}).rec(6, {2000, 0, 1000, 1000}).rec(7, {4000, 0, 2500, 1000, 3500, 1000});
             m.rec(17, {6000, 0, 4500, 1000, 5500, 1000}).rec(18, {8000, 0, 6500, 1000, 7500, 1000});
             // A line after the curves shows that the counter is still right once all four have
             // been read.
             m.rec(1, {8000, 5000}).end();
         },
         0,
         [](const std::vector<ENODE*>& es) {
             ASSERT_EQ(es.size(), 1u);
             ASSERT_EQ(es[0]->type, ET_PLINE);
             const PNODE* p = as_pline(es[0]);
             EXPECT_FALSE(p->flags & EF_CLOSED);
             ASSERT_EQ(p->segs.no, 5);
             const ENODE* s = p->segs.first;
             EXPECT_EQ(s->type, ET_BEZIER3);
             expect_pt(as_seg(s)->cp, 0.1, 0.1);
             // The three four-point curves end at 0.4, 0.6 and 0.8, with their second control
             // points 0.05 before the end.
             for (int i = 0; i < 3; ++i) {
                 s = s->next;
                 EXPECT_EQ(s->type, ET_BEZIER4);
                 expect_pt(as_seg(s)->ep, 0.4 + 0.2 * i, 0);
                 expect_pt(as_seg(s)->cp2, 0.35 + 0.2 * i, 0.1);
             }
             expect_pt(as_seg(s->next)->ep, 0.8, 0.5);
             expect_pt(p->ep, 0.8, 0.5);
         }},
        {"a half circle turns about the chord's midpoint",
         [](StreamMaker& m) { m.rec(103, {0, 0}).rec(3, {7000, 1000, 12566}).end(); }, 1,
         [](const std::vector<ENODE*>& es) {
             ASSERT_EQ(es.size(), 1u);
             EXPECT_EQ(es[0]->type, ET_ARC_CCW);
             // Exact equality is meant. 12566 is a rounded half turn, so a centre worked out from
             // the sweep would lie slightly off the midpoint (0.35, 0.05).
             EXPECT_EQ(as_seg(es[0])->cp.x, 0.35);
             EXPECT_EQ(as_seg(es[0])->cp.y, 0.05);
         }},
        {"a quarter arc clockwise; a zero sweep is a line",
         [](StreamMaker& m) { m.rec(102, {0, 0}).rec(2, {1000, 1000, -6283}).rec(2, {2000, 1000, 0}).end(); }, 1,
         [](const std::vector<ENODE*>& es) {
             ASSERT_EQ(es.size(), 1u);
             const PNODE* p = as_pline(es[0]);
             // A contour started by record 102 is marked as a hole, like one started by 104; 103
             // marks an outline.
             EXPECT_EQ(p->flags & 0xC0, 0x80u);
             ASSERT_EQ(p->segs.no, 2);
             EXPECT_EQ(p->segs.first->type, ET_ARC_CW);
             // A negative sweep is clockwise: from (0, 0) to (0.1, 0.1) a quarter turn gives the
             // centre (0.1, 0). The looser tolerance allows for 6283 being a rounded quarter.
             expect_pt(as_seg(p->segs.first)->cp, 0.1, 0.0, 1e-4);
             EXPECT_EQ(p->segs.last->type, ET_LINE);
         }},
        {"a one-segment contour is an entity of its own; repeated points are skipped",
         [](StreamMaker& m) { m.rec(103, {0, 0}).rec(1, {0, 0}).rec(1, {5000, 5000}).rec(1, {5000, 5000}).end(); }, 0,
         [](const std::vector<ENODE*>& es) {
             // Two of the three lines have no length and are dropped. The one left is handed over
             // as a bare line, with no polyline around it.
             ASSERT_EQ(es.size(), 1u);
             EXPECT_EQ(es[0]->type, ET_LINE);
             expect_pt(as_seg(es[0])->ep, 0.5, 0.5);
         }},
        {"a contour back at its start is closed; a circle ends its contour",
         [](StreamMaker& m) {
             m.rec(103, {0, 0}).rec(1, {1000, 0}).rec(1, {0, 1000}).rec(1, {0, 0});
             // A circle has no start vertex: the start record gives its centre and record 4 its
             // radius, 2500 for 0.25.
             m.rec(104, {5000, 5000}).rec(4, {2500}).end();
         },
         1,
         [](const std::vector<ENODE*>& es) {
             ASSERT_EQ(es.size(), 2u);
             EXPECT_TRUE(es[0]->flags & EF_CLOSED);
             EXPECT_EQ(es[0]->flags & 0xC0, 0x40u);
             ASSERT_EQ(es[1]->type, ET_CIRCLE);
             expect_pt(as_circle(es[1])->cp, 0.5, 0.5);
             EXPECT_EQ(as_circle(es[1])->rad, 0.25);
             EXPECT_EQ(es[1]->flags & 0xC0, 0x80u);
         }},
        {"values of either sign, the ends of sixteen bits among them",
         [](StreamMaker& m) { m.rec(103, {-32768, 32767}).rec(1, {32767, -32768}).rec(1, {-1, 256}).end(); }, 0,
         [](const std::vector<ENODE*>& es) {
             ASSERT_EQ(es.size(), 1u);
             ASSERT_EQ(es[0]->type, ET_PLINE);
             const PNODE* p = as_pline(es[0]);
             // Equality without tolerance requires the reader to divide by 10000. Multiplying by
             // 0.0001 could differ in the last bit.
             EXPECT_EQ(p->sp.x, -32768 / 10000.0);
             EXPECT_EQ(p->sp.y, 32767 / 10000.0);
             ASSERT_EQ(p->segs.no, 2);
             EXPECT_EQ(as_seg(p->segs.first)->ep.x, 32767 / 10000.0);
             EXPECT_EQ(as_seg(p->segs.first)->ep.y, -32768 / 10000.0);
             // -1 is FF FF and 256 is 00 01 in the file, which shows up a reader that swaps the
             // bytes or loses the sign.
             EXPECT_EQ(as_seg(p->segs.last)->ep.x, -1 / 10000.0);
             EXPECT_EQ(as_seg(p->segs.last)->ep.y, 256 / 10000.0);
         }},
    };
    // (At 509 the scramble counter starts at 253: the first record's values
    // straddle its wrap.)
    for (bool scrambled : {false, true}) {
        // The counters start at 32, 225 and 253, so that the wrap at 256 falls at different places
        // in the streams.
        for (uint32_t offset : {2080u, 4321u, 509u}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << " scrambled " << scrambled << " at " << offset);
                StreamMaker m(offset, scrambled);
                c.make(m);
                StreamFile file(offset, m.bytes);
                EHEAD out;
                ehead_init(&out);
                EXPECT_EQ(read_glyph_entities(&out, scrambled), c.result);
                // The file must stand right behind the end byte, neither short of it nor further
                // on, whatever was read ahead.
                EXPECT_EQ(lseek(font_fd, 0, SEEK_CUR), static_cast<off_t>(offset + m.bytes.size()));
                c.check(entities(&out));
                EXPECT_TRUE(msg_capture().boxes.empty());
                ehead_free(&out);
            }
        }
    }
}

TEST_F(FontFileTest, UnknownOpcodeAndCutStreamsAreFormatErrors) {
    for (bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled);
        // An unknown opcode: message 3002, nothing built.
        StreamMaker bad(3000, scrambled);
        // Two good lines come before the unknown opcode 99, so a contour is already under way when
        // the error is met and has to be thrown away.
        bad.rec(103, {0, 0}).rec(1, {1000, 0}).rec(1, {1000, 1000}).rec(99).end();
        {
            StreamFile file(3000, bad.bytes);
            EHEAD out;
            ehead_init(&out);
            msg_capture().clear();
            EXPECT_EQ(read_glyph_entities(&out, scrambled), -1);
            EXPECT_EQ(out.no, 0);
            ASSERT_FALSE(msg_capture().boxes.empty());
            EXPECT_EQ(msg_capture().boxes[0].text, load_str(3002));
            lseek(font_fd, 3000, SEEK_SET);
            // The walker that builds nothing must refuse the same opcode, since it needs the
            // record's length to go on.
            EXPECT_EQ(skip_glyph_stream(scrambled), -1);
        }
        // A stream cut anywhere before its end byte: -1, never a hang or a
        // read past the end of the file.
        StreamMaker good(3000, scrambled);
        // The records are 5, 7, 13 and 165 bytes long, and with the end byte the stream has 191.
        good.rec(103, {0, 0}).rec(3, {1000, 0, 3000}).rec(7, {2000, 0, 1200, 500, 1800, 500});
        good.rec(254, std::vector<int>(82, 1234)).end();
        for (size_t cut = 0; cut < good.bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            StreamFile file(3000, std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + cut));
            EHEAD out;
            ehead_init(&out);
            EXPECT_EQ(read_glyph_entities(&out, scrambled), -1);
            EXPECT_EQ(out.no, 0);
            lseek(font_fd, 3000, SEEK_SET);
            // True only for the last cut, at 190 bytes, where just the end byte is missing. The
            // reader still fails there, but both walkers are content with a whole trailer. The
            // counter there is 3000 + 4 + 6 + 9 = 3019, of which the low byte is 203.
            const bool trailer_whole = cut >= 5 + 7 + 13 + 165;
            EXPECT_EQ(seek_glyph_trailer(scrambled), trailer_whole ? static_cast<int>((3000 + 4 + 6 + 9) & 0xFF) : -1);
            lseek(font_fd, 3000, SEEK_SET);
            int skip = skip_glyph_stream(scrambled);
            EXPECT_EQ(skip, trailer_whole ? 1 : -1);
        }
        StreamFile whole(3000, good.bytes);
        EHEAD out;
        ehead_init(&out);
        EXPECT_EQ(read_glyph_entities(&out, scrambled), 1);
        // The first left value and the last right value together show that all 82 numbers of the
        // trailer were read.
        EXPECT_EQ(glyph_trailer.left[0], 1234);
        EXPECT_EQ(glyph_trailer.right[40], 1234);
        ehead_free(&out);
    }
}

TEST_F(FontFileTest, StreamLongerThanTheBoundIsAFormatError) {
    StreamMaker m(2080, true);
    // The stream is well formed and has its end byte, so its length alone makes it fail.
    m.rec(103, {0, 0});
    // Lines back and forth until the stream passes the bound.
    for (size_t i = 0; m.bytes.size() <= static_cast<size_t>(GLYPH_STREAM_MAX); ++i)
        m.rec(1, {static_cast<int>(i % 2) * 1000, 0});
    m.end();
    StreamFile file(2080, m.bytes);
    EHEAD out;
    ehead_init(&out);
    EXPECT_EQ(read_glyph_entities(&out, 1), -1);
    EXPECT_EQ(out.no, 0);
}

// Streams are read from the file a piece at a time, the pieces growing
// until the end byte is met: streams whose end lies a few bytes either side
// of where the pieces end, in a file that ends with the stream or goes on,
// read whole; the same stream a byte short is a format error.
TEST_F(FontFileTest, StreamsEndingAroundThePiecesRead) {
    // With 5 bytes a line and 6 for start and end, the lengths run from 996 to 1041 and from 4081
    // to 4111, around 1024 and 4096. 818 lines make exactly 4096.
    for (bool scrambled : {false, true})
        for (int lines : {198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 815, 816, 817, 818, 819, 820, 821})
            for (size_t tail : {size_t{0}, size_t{5000}}) {
                SCOPED_TRACE(testing::Message() << scrambled << " " << lines << " " << tail);
                StreamMaker m(2080, scrambled);
                m.rec(103, {0, 0});
                // x grows by 10 with each line and y switches between 0 and 1000, so no point
                // repeats and no line is dropped. That is why the segment count can be compared
                // with lines.
                for (int i = 0; i < lines; ++i) m.rec(1, {10 * (i + 1), (i % 2) * 1000});
                m.end();
                ASSERT_EQ(m.bytes.size(), static_cast<size_t>(5 + 5 * lines + 1));
                std::vector<uint8_t> data = m.bytes;
                // Filler behind the end byte stands for whatever follows a glyph in a font file.
                // It may be read ahead but must not become part of the glyph.
                data.insert(data.end(), tail, 0xEE);
                {
                    StreamFile file(2080, data);
                    EHEAD out;
                    ehead_init(&out);
                    ASSERT_EQ(read_glyph_entities(&out, scrambled), 0);
                    const auto es = entities(&out);
                    ASSERT_EQ(es.size(), 1u);
                    ASSERT_EQ(es[0]->type, ET_PLINE);
                    const PNODE* p = as_pline(es[0]);
                    EXPECT_EQ(p->segs.no, lines);
                    // The last x is 10 * lines ten-thousandths, and the last y is 0.1 when lines
                    // is even, otherwise 0.
                    expect_pt(p->ep, 0.001 * lines, ((lines - 1) % 2) * 0.1);
                    ehead_free(&out);
                }
                // Only done with no filler, because otherwise the first filler byte would stand in
                // the place of the missing end byte.
                if (tail == 0) {
                    StreamFile file(2080, std::vector<uint8_t>(m.bytes.begin(), m.bytes.end() - 1));
                    EHEAD out;
                    ehead_init(&out);
                    EXPECT_EQ(read_glyph_entities(&out, scrambled), -1);
                    EXPECT_EQ(out.no, 0);
                }
            }
}

// The streamed drawing of a glyph through a transform.
TEST_F(FontFileTest, GlyphThroughATransform) {
    StreamMaker m(2080, true);
    // A line, a quarter arc, a circle, a point and a trailer: one of each kind the callback can be
    // given, apart from curves.
    m.rec(103, {0, 0}).rec(1, {10000, 0}).rec(3, {10000, 10000, 6283}).rec(104, {5000, 5000}).rec(4, {1000});
    m.rec(103, {2000, 2000}).rec(5).rec(254, std::vector<int>(82, 0)).end();
    StreamFile file(2080, m.bytes);
    struct Drawn {
        int type;
        DPT sp, ep, cp;
        double rad;
    };
    std::vector<Drawn> drawn;
    // The second pass uses -1 to mirror the glyph in x, which must turn the arc round but leave
    // the radius positive.
    for (double sx : {1.0, -1.0}) {
        drawn.clear();
        XFORM x{};
        xform_identity(&x);
        // A point goes to (10 * sx * x + 100, 10 * y + 200), so (0.2, 0.2) is drawn at (102, 202),
        // or at (98, 202) when mirrored.
        x.a = 10 * sx;
        x.d = 10;
        x.e = 100;
        x.f = 200;
        // The first pass leaves the file behind the stream, so each pass has to go back to its
        // start.
        lseek(font_fd, 2080, SEEK_SET);
        // The glyph is handed out one piece at a time, with the caller's flags and target passed
        // through unchanged. The callback captures nothing, so the target pointer is its way to
        // the vector, into which it copies the values it needs.
        EXPECT_EQ(read_glyph_xform(font_fd, 1, &x, 0x28000000u, &drawn,
                                   [](ENODE* e, uint32_t flags, void* target) {
                                       EXPECT_EQ(flags, 0x28000000u);
                                       auto* v = static_cast<std::vector<Drawn>*>(target);
                                       if (e->type == ET_CIRCLE)
                                           v->push_back({e->type, as_circle(e)->cp, {}, {}, as_circle(e)->rad});
                                       else
                                           v->push_back({e->type, as_seg(e)->sp, as_seg(e)->ep, as_seg(e)->cp, 0});
                                   }),
                  1);
        // The line and the arc belong to one contour but arrive as separate pieces. No polyline is
        // built on this path.
        ASSERT_EQ(drawn.size(), 4u);
        EXPECT_EQ(drawn[0].type, ET_LINE);
        expect_pt(drawn[0].sp, 100, 200);
        expect_pt(drawn[0].ep, 100 + 10 * sx, 200);
        // The quarter arc bulges outwards also when mirrored.
        EXPECT_EQ(drawn[1].type, sx > 0 ? ET_ARC_CCW : ET_ARC_CW);
        expect_pt(drawn[1].cp, 100 + 5 * sx, 205, 1e-3);
        EXPECT_EQ(drawn[2].type, ET_CIRCLE);
        expect_pt(drawn[2].sp, 100 + 5 * sx, 205);
        // The radius is scaled with the points, 0.1 * 10.
        EXPECT_NEAR(drawn[2].rad, 1.0, 1e-12);
        EXPECT_EQ(drawn[3].type, ET_POINT);
        expect_pt(drawn[3].sp, 100 + 2 * sx, 202);
        EXPECT_EQ(lseek(font_fd, 0, SEEK_CUR), static_cast<off_t>(2080 + m.bytes.size()));
    }
}

TEST_F(FontFileTest, SymbolCountOfSymbolFonts) {
    TempDir dir;
    // The catalogue entries below hold bare names, so the folder has to be set for
    // symbol_font_count to find SYMS.SYP.
    FontCatalog::SetFontFolder(dir.path);
    std::string path = dir.file("SYMS.SYP");
    FontRandom rnd(3);
    uint8_t header[FONT_HEADER_SIZE];
    build_font_header(header, FONT_CLASS_SYMBOL, path.c_str(), "", rnd, {1, 1, 2026});
    ASSERT_EQ(write_symbol_font_file(path.c_str(), header), 0);
    // These three become entries 0, 1 and 2 of the global symbol catalogue, and the checks below
    // address them by those numbers.
    sym_font_catalog.Add(1, "SYMS", "Symbols", 0, 0, -1, 0);
    sym_font_catalog.Add(1, "GONE", "Missing", 0, 0, -1, 0);
    sym_font_catalog.Add(0, "WINGDING", "Wingdings", 1, 1, -1, 0);
    EXPECT_EQ(symbol_font_count(0), 0);    // a new file holds no symbol
    EXPECT_EQ(symbol_font_count(1), 0);    // no file
    EXPECT_EQ(symbol_font_count(2), 255);  // TrueType
    // The count word, scrambled from the key byte.
    for (int count : {37, 255, 256, 300}) {
        std::vector<uint8_t> f = read_bytes(path);
        // The count is put in plain and then scrambled from the key byte. Unlike an index entry,
        // its scrambling does not depend on the file offset.
        ByteWriter w(&f[SYMBOL_COUNT_OFFSET], 2);
        w.u16(static_cast<uint16_t>(count));
        scramble_bytes(&f[SYMBOL_COUNT_OFFSET], f[FONT_KEY_OFFSET], font_scramble_table, 2);
        write_bytes(path, f);
        // The stored word can hold more than a symbol font can address, so the count is capped:
        // 256 and 300 both answer 255.
        EXPECT_EQ(symbol_font_count(0), count < 256 ? count : 255) << count;
    }
    write_bytes(path, std::vector<uint8_t>(4097, 0));  // cut inside the count word
    EXPECT_EQ(symbol_font_count(0), 0);
}

// The segments a glyph's contours are built from are the records the
// general segment makers make from the same ends and control points, byte
// for byte (links aside), whatever the current attributes and width, and
// they are linked in order as a plain list.
TEST_F(FontFileTest, GlyphSegmentsAreTheRecordsOfTheGeneralMakers) {
    // Each contour in these cases has at least two segments. A single one would come back as a
    // bare entity and fail the polyline check below.
    struct Case {
        const char* what;
        std::function<void(StreamMaker&)> make;
    };
    const Case cases[] = {
        {"every segment kind in one contour",
         [](StreamMaker& m) {
             // All the drawing opcodes for lines, arcs and curves follow one another, and an arc
             // with no sweep near the end has to become a line record.
             m.rec(103, {0, 0}).rec(1, {1000, 0}).rec(2, {2000, 1000, -6283}).rec(3, {3000, 0, 12566});
             m.rec(6, {4000, 0, 3500, 700}).rec(7, {5000, 0, 4300, 900, 4700, -900});
             m.rec(17, {6000, 0, 5300, 900, 5700, 900}).rec(18, {7000, 0, 6300, -900, 6700, -900});
             m.rec(2, {7000, 2000, 0}).rec(1, {0, 0}).end();
         }},
        {"contours that start with a curve or an arc, an island among them",
         [](StreamMaker& m) {
             m.rec(101, {0, 0}).rec(7, {3000, 0, 1000, 2000, 2000, 2000}).rec(1, {0, 0});
             // Two clockwise half turns, out to (0.15, 0.05) and back, make a closed hole with
             // arcs only.
             m.rec(102, {500, 500}).rec(3, {1500, 500, -12566}).rec(3, {500, 500, -12566});
             m.rec(104, {9000, 9000}).rec(6, {9500, 9500, 9000, 9500}).rec(1, {9000, 9000}).end();
         }},
    };
    struct Attrs {
        int layer, color, ltype, width_index;
    };
    // The default attributes and a set where every value differs from them, so that a maker
    // ignoring one of them shows up.
    const Attrs attrs[] = {{0, 255, 0, 0}, {5, 3, 2, 4}};
    for (const Attrs& a : attrs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " layer " << a.layer << " width " << a.width_index);
            // Set before the stream is read and kept while the segments are rebuilt, because both
            // sides have to see the same current values.
            cur_layer = a.layer;
            cur_color = a.color;
            cur_ltype = a.ltype;
            width_table.Select(a.width_index);
            StreamMaker m(2080, true);
            c.make(m);
            StreamFile file(2080, m.bytes);
            EHEAD out;
            ehead_init(&out);
            ASSERT_GE(read_glyph_entities(&out, 1), 0);
            ASSERT_GT(out.no, 0);
            for (ENODE* e : entities(&out)) {
                ASSERT_EQ(e->type, ET_PLINE);
                const PNODE* p = as_pline(e);
                PNODE made;
                pline_init(&made);
                // Each maker adds to the end of the polyline, so starting at the glyph's first
                // point gives the new segments the same starts as the ones read.
                made.sp = made.ep = p->sp;
                const ENODE* prev = nullptr;
                int n = 0;
                // Runs until the link is null, so it also shows that the list ends properly. prev
                // follows one step behind to check the back links.
                for (const ENODE* s = p->segs.first; s; prev = s, s = s->next, ++n) {
                    SCOPED_TRACE(testing::Message() << "segment " << n);
                    EXPECT_EQ(s->prev, prev);
                    const SNODE* g = as_seg(s);
                    SNODE* want = nullptr;
                    // The segment is made again by the general maker of its type, from only the
                    // end and centre or control points of the one read.
                    switch (s->type) {
                    case ET_LINE:
                        want = CREAT_SET_PLINE(&made, g->ep);
                        break;
                    case ET_ARC_CW:
                    case ET_ARC_CCW:
                        want = CREAT_SET_PARC(&made, s->type, g->ep, g->cp);
                        break;
                    case ET_BEZIER3:
                        want = CREAT_SET_PBEZ3(&made, g->ep, g->cp);
                        break;
                    case ET_BEZIER4:
                        want = CREAT_SET_PBEZ4(&made, g->ep, g->cp, g->cp2);
                        break;
                    default:
                        ADD_FAILURE() << "a segment of type " << int(s->type);
                    }
                    ASSERT_NE(want, nullptr);
                    // The links come before serial in the record and differ between the two lists.
                    // From serial on, all bytes must agree, including fields the type does not use
                    // and any padding.
                    const size_t head = offsetof(ENODE, serial);
                    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(g) + head,
                                          reinterpret_cast<const char*>(want) + head, sizeof(SNODE) - head),
                              0);
                }
                EXPECT_EQ(p->segs.last, prev);
                EXPECT_EQ(p->segs.no, n);
                EXPECT_EQ(n, made.segs.no);
                EXPECT_EQ(p->sp.x, made.sp.x);
                EXPECT_EQ(p->sp.y, made.sp.y);
                EXPECT_EQ(p->ep.x, made.ep.x);
                EXPECT_EQ(p->ep.y, made.ep.y);
                // The head is a local variable and only its segments were allocated. They have to
                // go before the next polyline is rebuilt.
                pline_free_segs(&made);
            }
            ehead_free(&out);
        }
    }
    // Puts the shared attributes back to their defaults, since other tests create entities with
    // the current values.
    cur_layer = 0;
    cur_color = 255;
    cur_ltype = 0;
    width_table.Select(0);
}

// Glyph definitions are made on layer "*B" in colour and line type 254;
// the current attributes come back afterwards.
TEST_F(FontFileTest, GlyphEntitiesForDefinitionsTakeTheirOwnAttributes) {
    // Fills the table with its standard layers, so that the checks can look up "*B" by name rather
    // than by a fixed number.
    layer_table_init_default(layer_table);
    // All three differ from what the glyph entities must get, so an entity made with the current
    // values would be noticed.
    cur_layer = 5;
    cur_color = 3;
    cur_ltype = 2;
    StreamMaker m(2080, true);
    m.rec(103, {0, 0}).rec(1, {1000, 0}).rec(1, {1000, 1000}).rec(104, {5000, 5000}).rec(4, {100}).end();
    StreamFile file(2080, m.bytes);
    EHEAD out;
    ehead_init(&out);
    ASSERT_EQ(read_glyph_entities_attr(&out, 1), 1);
    ASSERT_EQ(out.no, 2);
    for (ENODE* e : entities(&out)) {
        EXPECT_EQ(e->layer, layer_table.Find("*B"));
        EXPECT_EQ(e->color, 254);
        EXPECT_EQ(e->ltype, 254);
    }
    // The segments inside a polyline carry attributes of their own, which have to be set along
    // with those of the polyline.
    const ENODE* seg = as_pline(out.first)->segs.first;
    EXPECT_EQ(seg->color, 254);
    EXPECT_EQ(cur_layer, 5);
    EXPECT_EQ(cur_color, 3);
    EXPECT_EQ(cur_ltype, 2);
    ehead_free(&out);
}
