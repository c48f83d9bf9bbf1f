// The character maker through the real event road: the glyph gallery and
// the new-file dialog answered through the modal seam, the questions
// through the message capture, the font files read back byte by byte.

#include "text/charmaker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <array>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/gbswitch.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/bytes.h"
#include "platform/qt/dlgutil.h"
#include "tests/text/drawn_strings.h"
#include "text/fontchoosedlg.h"
#include "text/fontfile.h"
#include "text/fontfiledlg.h"
#include "text/fontgen.h"
#include "text/fontwrite.h"
#include "text/glyphprofile.h"
#include "text/strokewrite.h"
#include "text/symboldlg.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/render.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

uint32_t u32_at(const std::string& b, size_t at) {
    return at + 4 <= b.size() ? ByteReader(b.data() + at, 4).u32() : 0;
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> v;
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
}

// The glyph offset of a code (a symbol number less one) in an own font file.
uint32_t index_of(const std::string& path, unsigned code, bool dbcs = false) {
    const int fd = open(path.c_str(), O_RDONLY);
    const int saved = font_fd;
    font_fd = fd;
    const uint32_t off = dbcs ? read_dbcs_index_entry(code, 1) : read_sbcs_index_entry(code, 1);
    font_fd = saved;
    close(fd);
    return off;
}

// Glyph shapes given in cell units, placed into the glyph cell of the drawing.
void add_cell_shapes(EHEAD* cell_ents) {
    XFORM x;
    xform_identity(&x);
    x.a = glyph_cell_width;
    x.d = glyph_cell_height;
    x.e = glyph_cell_origin_x;
    x.f = glyph_cell_origin_y;
    while (ENODE* e = cell_ents->first) {
        ehead_unlink(cell_ents, e);
        xform_enode(e, &x, 0);
        measure_entity(e);
        ehead_append(&draw_list, e);
    }
}

bool has_box(const std::string& big5_text) {
    for (const MsgBoxRequest& r : CmdDriver::messages().boxes)
        if (r.text.find(big5_text) != std::string::npos) return true;
    return false;
}

class CharMaker : public DrawnStrings {
protected:
    void SetUp() override {
        DrawnStrings::SetUp();
        install_char_maker_commands();
        reset_char_maker_state();
        fonts_ = dir_.path().toStdString() + "/fonts";
    }
    void TearDown() override {
        gb_big5_switch.Clear();
        set_font_combo_refill(nullptr);
        char_maker_hooks() = CharMakerHooks{};
        DrawnStrings::TearDown();
    }
    std::string font(const char* name) const { return fonts_ + "/" + name; }
    // A new own font file in the font folder, listed in its catalogue.
    std::string new_font(const char* name, int cls) {
        const std::string p = font(name);
        EXPECT_EQ(make_new_font_file(p, cls, "Test"), 0);
        return p;
    }
    // The gallery answers with the catalogue entry of the file and the code text.
    void answer_gallery(FontCatalog* cat, const char* file, const QString& code) {
        const int row = cat->FindByName(file);
        ASSERT_GE(row, 0);
        set_modal_hook([row, code](QDialog& d) {
            auto* fonts = dlg_ctl<QComboBox>(&d, 1315);
            fonts->setCurrentIndex(row);
            emit fonts->activated(row);
            dlg_ctl<QLineEdit>(&d, 1085)->setText(code);
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
    }
    void clear_drawing() {
        ehead_free(&draw_list);
        ehead_init(&draw_list);
    }

    std::string fonts_;
};

// Storing 'A' twice, then clearing it: the file grows by each glyph and the
// index points at the newest; clearing zeroes the slot and keeps the length
// field; every store logs one line.  The chosen file becomes the font for
// new glyphs and the current English font stays.
TEST_F(CharMaker, EnglishStoreTwiceThenClear) {
    const std::string f = new_font("TEN.ENP", FONT_CLASS_ENGLISH);
    const std::string log = font("TEN.EDT");
    const int sans = en_font_catalog.FindByName("MVSANS");
    en_font_catalog.Select(sans);
    new_rect_xy(&draw_list, 10, 10, 60, 80);
    answer_gallery(&en_font_catalog, "TEN", QStringLiteral("65"));

    const size_t size0 = fs::file_size(f);
    ASSERT_EQ(d_.start(ID_MFONT_ENP), 0);
    EXPECT_EQ(cur_cmd, 0);
    const size_t size1 = fs::file_size(f);
    EXPECT_GT(size1, size0);
    EXPECT_EQ(index_of(f, 'A'), size0);
    EXPECT_EQ(u32_at(file_bytes(f), FONT_LENGTH_OFFSET), size1);
    EXPECT_EQ(en_font_catalog.GetCurrent(), sans);
    EXPECT_EQ(en_font_catalog.GetNewIndex(), en_font_catalog.FindByName("TEN"));
    EXPECT_FALSE(has_selected(&draw_list));

    // Again: the question to overwrite, then a second glyph.
    CmdDriver::messages().answers.push_back(ID_OK);
    new_rect_xy(&draw_list, 20, 10, 70, 80);
    ASSERT_EQ(d_.start(ID_MFONT_ENP), 0);
    EXPECT_TRUE(has_box(load_str(3132)));
    const size_t size2 = fs::file_size(f);
    EXPECT_GT(size2, size1);
    EXPECT_EQ(index_of(f, 'A'), size1);

    // Nothing drawn: clear after two OKs (clear, overwrite).
    clear_drawing();
    CmdDriver::messages().answers.push_back(ID_OK);
    CmdDriver::messages().answers.push_back(ID_OK);
    ASSERT_EQ(d_.start(ID_MFONT_ENP), 0);
    EXPECT_TRUE(has_box(load_str(3131)));
    EXPECT_EQ(index_of(f, 'A'), 0u);
    const std::string after = file_bytes(f);
    EXPECT_EQ(after.size(), size2);
    EXPECT_EQ(u32_at(after, FONT_LENGTH_OFFSET), size2);

    const auto l = lines_of(log);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].rfind("A 41 Created  on ", 0), 0u) << l[0];
    EXPECT_EQ(l[1].rfind("A 41 Modified on ", 0), 0u) << l[1];
    EXPECT_EQ(l[2].rfind("A 41 Cleared  on ", 0), 0u) << l[2];
}

// The ways a store stops: Cancel to the clearing, to the overwrite, to a
// read-only file; a selection without closed shape (2041).  None of them
// changes the file or writes a log line.
TEST_F(CharMaker, DeclinedOrEmptyStoresChangeNothing) {
    const std::string f = new_font("TEN.ENP", FONT_CLASS_ENGLISH);
    {
        EHEAD g;
        ehead_init(&g);
        new_rect_xy(&g, 0.1, 0.1, 0.5, 0.7);
        ASSERT_EQ(store_cell_glyph(&g, f.c_str(), FONT_CLASS_ENGLISH, 'A'), 1);
        ehead_free(&g);
    }
    const std::string before = file_bytes(f);
    struct Case {
        const char* name;
        bool draw_square, stray_line, read_only;
        std::vector<int> answers;
        int question;
    };
    const Case cases[] = {
        {"clear declined", false, false, false, {ID_CANCEL}, 3131},
        {"overwrite declined", true, false, false, {ID_CANCEL}, 3132},
        {"read-only declined", true, false, true, {ID_CANCEL}, 3133},
        {"no closed shape", false, true, false, {ID_OK}, 2041},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_drawing();
        CmdDriver::messages().clear();
        fs::permissions(f, c.read_only ? fs::perms::owner_read : fs::perms::owner_read | fs::perms::owner_write);
        if (c.draw_square) new_rect_xy(&draw_list, 10, 10, 60, 80);
        if (c.stray_line) new_line_xy(&draw_list, 10, 10, 60, 80)->flags |= EF_SELECTED;
        for (int a : c.answers) CmdDriver::messages().answers.push_back(a);
        answer_gallery(&en_font_catalog, "TEN", QStringLiteral("65"));
        ASSERT_EQ(d_.start(ID_MFONT_ENP), 0);
        EXPECT_TRUE(has_box(load_str(c.question)));
        EXPECT_EQ(file_bytes(f), before);
        EXPECT_FALSE(fs::exists(font("TEN.EDT")));
    }
    // OK to the read-only question: the file becomes writable and stores.
    clear_drawing();
    fs::permissions(f, fs::perms::owner_read);
    new_rect_xy(&draw_list, 10, 10, 60, 80);
    CmdDriver::messages().answers = {ID_OK, ID_OK};
    answer_gallery(&en_font_catalog, "TEN", QStringLiteral("65"));
    ASSERT_EQ(d_.start(ID_MFONT_ENP), 0);
    EXPECT_NE(fs::status(f).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(index_of(f, 'A'), before.size());
}

// GB mode: the outline and the single-line makers store the GB code 0xD7D6
// in the Big5 slot of its counterpart 0xA672; the log shows the GB code.
TEST_F(CharMaker, ChineseStoreInGbModeUsesTheBig5Slot) {
    const std::string f = new_font("TCH.CHP", FONT_CLASS_CHINESE);
    std::ofstream(dir_.path().toStdString() + "/gb2.dat") << "gb";
    ASSERT_EQ(gb_big5_switch.Load(dir_.path().toStdString()), 1);
    for (int id : {ID_MFONT_CHP, ID_MFONT_CHP_SINGLE}) {
        SCOPED_TRACE(id);
        clear_drawing();
        new_rect_xy(&draw_list, 10, 10, 60, 80);
        const size_t size0 = fs::file_size(f);
        CmdDriver::messages().answers = {ID_OK};
        answer_gallery(&ch_font_catalog, "TCH", QString::fromUtf8("字"));
        ASSERT_EQ(d_.start(id), 0);
        gb_big5_switch.Clear();
        EXPECT_EQ(index_of(f, 0xA672, true), size0);
        ASSERT_EQ(gb_big5_switch.Load(dir_.path().toStdString()), 1);
    }
    const auto l = lines_of(font("TCH.CDT"));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].rfind("\xD7\xD6 D7D6 Created  on ", 0), 0u) << l[0];
    EXPECT_EQ(l[1].rfind("\xD7\xD6 D7D6 Modified on ", 0), 0u) << l[1];
}

// A small hand-made single-line Chinese font: 一 十 中 drawn as lines and
// stored through the single-line maker, read back stroke by stroke.
TEST_F(CharMaker, HandMadeSingleLineChinese) {
    const std::string f = new_font("TLINE.CHP", FONT_CLASS_CHINESE);
    using Seg = std::array<double, 4>;
    struct Char {
        const char* text;
        std::vector<Seg> lines;
        int strokes;
    };
    const Char chars[] = {
        {"一", {{10, 50, 90, 50}}, 1},
        {"十", {{10, 50, 90, 50}, {50, 90, 50, 10}}, 2},
        // The box chains into one stroke that closes; the middle stroke stays apart.
        {"中", {{30, 30, 30, 70}, {30, 70, 70, 70}, {70, 70, 70, 30}, {30, 30, 70, 30}, {50, 95, 50, 5}}, 2},
    };
    for (const Char& c : chars) {
        SCOPED_TRACE(c.text);
        clear_drawing();
        for (const Seg& s : c.lines) new_line_xy(&draw_list, s[0], s[1], s[2], s[3]);
        answer_gallery(&ch_font_catalog, "TLINE", QString::fromUtf8(c.text));
        ASSERT_EQ(d_.start(ID_MFONT_CHP_SINGLE), 0);
        const std::string big5 = utf8_to_big5(c.text);
        ASSERT_EQ(big5.size(), 2u);
        const unsigned code = static_cast<unsigned>(static_cast<uint8_t>(big5[0]) << 8 | static_cast<uint8_t>(big5[1]));
        const uint32_t off = index_of(f, code, true);
        ASSERT_NE(off, 0u);
        const int fd = open(f.c_str(), O_RDONLY);
        const int saved = font_fd;
        font_fd = fd;
        lseek(fd, off, SEEK_SET);
        EHEAD g;
        ehead_init(&g);
        EXPECT_GE(read_glyph_entities(&g, 1), 0);
        font_fd = saved;
        close(fd);
        EXPECT_EQ(g.no, c.strokes);
        ehead_free(&g);
    }
    EXPECT_EQ(lines_of(font("TLINE.CDT")).size(), 3u);
}

// Symbol 20 in a font of 12 symbols raises the count to 20; clearing it
// keeps 20; its box is the extents of what was drawn.
TEST_F(CharMaker, SymbolNumberRaisesTheCountAndClearingKeepsIt) {
    const std::string f = new_font("TSY.SYP", FONT_CLASS_SYMBOL);
    for (unsigned n = 1; n <= 12; ++n) {
        EHEAD g;
        ehead_init(&g);
        new_rect_xy(&g, 0.1, 0.1, 0.9, 0.9);
        ASSERT_EQ(store_cell_glyph(&g, f.c_str(), FONT_CLASS_SYMBOL, n), 1);
        ehead_free(&g);
    }
    const int idx = sym_font_catalog.FindByName("TSY");
    ASSERT_EQ(symbol_font_count(idx), 12);
    new_rect_xy(&draw_list, 10, 20, 60, 80);
    answer_gallery(&sym_font_catalog, "TSY", QStringLiteral("20"));
    ASSERT_EQ(d_.start(ID_MFONT_SYP), 0);
    EXPECT_EQ(symbol_font_count(idx), 20);
    EXPECT_NE(index_of(f, 19), 0u);

    clear_drawing();
    CmdDriver::messages().answers = {ID_OK, ID_OK};
    answer_gallery(&sym_font_catalog, "TSY", QStringLiteral("20"));
    ASSERT_EQ(d_.start(ID_MFONT_SYP), 0);
    EXPECT_EQ(index_of(f, 19), 0u);
    EXPECT_EQ(symbol_font_count(idx), 20);
    const auto l = lines_of(font("TSY.SDT"));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].rfind("20  Created  on ", 0), 0u) << l[0];
    EXPECT_EQ(l[1].rfind("20  Cleared  on ", 0), 0u) << l[1];
}

// The same drawings, seed and date give the same file whether the font
// generator or the character maker stores them.
TEST_F(CharMaker, GeneratorAndCommandsWriteTheSameBytes) {
    const std::vector<unsigned> codes = {'A', 'g', '-'};
    const std::string gen_dir = dir_.path().toStdString() + "/gen";
    fs::create_directories(gen_dir);
    const std::string gen = gen_dir + "/TGEN.ENP";
    FontGenReport rep;
    ASSERT_EQ(make_font_from_ttf(gen.c_str(), FONT_CLASS_ENGLISH, "MV Sans", kDejaVu, -1, 0, codes, 77, {3, 4, 2026},
                                 &rep),
              0);
    ASSERT_EQ(rep.stored, 3);
    const std::string made = font("TGEN.ENP");
    ASSERT_EQ(make_font_from_ttf(made.c_str(), FONT_CLASS_ENGLISH, "MV Sans", kDejaVu, -1, 0, {}, 77, {3, 4, 2026},
                                 nullptr),
              0);
    rescan_font_catalogue(&en_font_catalog);
    for (unsigned c : codes) {
        clear_drawing();
        EHEAD g;
        ehead_init(&g);
        ASSERT_GT(load_ttf_glyph(&g, kDejaVu, c, -1, 0, 1), 0);
        add_cell_shapes(&g);
        answer_gallery(&en_font_catalog, "TGEN", QString::number(c));
        ASSERT_EQ(d_.start(ID_MFONT_ENP), 0);
    }
    const std::string a = file_bytes(gen), b = file_bytes(made);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
}

// --- the single-line writer ------------------------------------------------------------

// The records of the glyph at offset of an unscrambled file: opcodes and
// their values.
struct Rec {
    int op;
    std::vector<int> v;
};
std::vector<Rec> records_at(const std::string& b, size_t at) {
    std::vector<Rec> out;
    while (at < b.size()) {
        const int op = static_cast<uint8_t>(b[at++]);
        Rec r{op, {}};
        const int n = glyph_record_data_size(op);
        if (op == GLYPH_END || n < 0) {
            out.push_back(r);
            break;
        }
        ByteReader rd(b.data() + at, static_cast<size_t>(n));
        for (int i = 0; i < n / 2; ++i) r.v.push_back(rd.i16());
        at += static_cast<size_t>(n);
        out.push_back(r);
    }
    return out;
}

class StrokeWriter : public CharMaker {
protected:
    // Writes the selected entities of the drawing as strokes into an
    // unscrambled file; the records of the glyph.
    std::vector<Rec> write(int* result) {
        const std::string p = dir_.path().toStdString() + "/strokes.bin";
        {
            std::ofstream(p, std::ios::binary) << std::string(64, '\0');
        }
        const int fd = open(p.c_str(), O_RDWR);
        const int saved = font_fd;
        font_fd = fd;
        uint32_t off = 0;
        *result = write_drawing_strokes(0, 0, 0, &off);
        font_fd = saved;
        close(fd);
        const std::string b = file_bytes(p);
        if (*result <= 0) {
            EXPECT_EQ(b.size(), 64u);
            return {};
        }
        return records_at(b, off);
    }
    static ENODE* sel(ENODE* e) {
        e->flags |= EF_SELECTED;
        return e;
    }
};

std::vector<int> ops_of(const std::vector<Rec>& r) {
    std::vector<int> v;
    for (const Rec& x : r) v.push_back(x.op);
    return v;
}

TEST_F(StrokeWriter, ChainsSelectedEntitiesIntoStrokes) {
    struct Case {
        const char* name;
        void (*draw)();
        std::vector<int> ops;
    };
    const Case cases[] = {
        {"U of three lines, the middle one reversed",
         [] {
             sel(new_line_xy(&draw_list, 10, 80, 10, 10));
             sel(new_line_xy(&draw_list, 60, 10, 10, 10));
             sel(new_line_xy(&draw_list, 60, 10, 60, 80));
         },
         {103, 1, 1, 1, 255}},
        {"closed square, then a line from its corner",
         [] {
             sel(new_line_xy(&draw_list, 10, 10, 60, 10));
             sel(new_line_xy(&draw_list, 60, 10, 60, 60));
             sel(new_line_xy(&draw_list, 60, 60, 10, 60));
             sel(new_line_xy(&draw_list, 10, 60, 10, 10));
             sel(new_line_xy(&draw_list, 10, 10, 30, 90));
         },
         {103, 1, 1, 1, 1, 103, 1, 255}},
        {"circle centred on a stroke's end, a point, an unselected line",
         [] {
             sel(new_line_xy(&draw_list, 10, 10, 50, 50));
             sel(new_circle_xy(&draw_list, 50, 50, 10));
             sel(new_point_xy(&draw_list, 80, 80));
             new_line_xy(&draw_list, 50, 50, 90, 10);
         },
         {103, 1, 103, 4, 103, 5, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_drawing();
        c.draw();
        const int before = draw_list.no;
        int r = 0;
        const auto recs = write(&r);
        EXPECT_GT(r, 0);
        EXPECT_EQ(ops_of(recs), c.ops);
        // The drawing keeps its entities, without chaining marks.
        EXPECT_EQ(draw_list.no, before);
        for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & (EF_PICK | EF_PICK2), 0u);
    }
    // The U runs from its first line's start; the square ends where it began.
    clear_drawing();
    sel(new_line_xy(&draw_list, 10, 80, 10, 10));
    sel(new_line_xy(&draw_list, 60, 10, 10, 10));
    sel(new_line_xy(&draw_list, 60, 10, 60, 80));
    int r = 0;
    auto recs = write(&r);
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[0].v, (std::vector<int>{1000, 8000}));
    EXPECT_EQ(recs[2].v, (std::vector<int>{6000, 1000}));
    EXPECT_EQ(recs[3].v, (std::vector<int>{6000, 8000}));
    clear_drawing();
    sel(new_line_xy(&draw_list, 10, 10, 60, 10));
    sel(new_line_xy(&draw_list, 10, 60, 60, 60));
    sel(new_line_xy(&draw_list, 60, 10, 60, 60));
    sel(new_line_xy(&draw_list, 10, 10, 10, 60));
    recs = write(&r);
    ASSERT_EQ(ops_of(recs), (std::vector<int>{103, 1, 1, 1, 1, 255}));
    EXPECT_EQ(recs[4].v, recs[0].v);
}

// Strokes are written whatever the current layer; nothing selected writes
// nothing (2041) instead of an empty glyph.
TEST_F(StrokeWriter, LayerOfTheCopiesDoesNotMatterAndEmptyIsRefused) {
    const int hidden = layer_add("HID", LAYER_OFF, 1, 0);
    ASSERT_GE(hidden, 0);
    const int saved_layer = cur_layer;
    cur_layer = hidden;
    sel(new_line_xy(&draw_list, 10, 10, 60, 10));
    int r = 0;
    EXPECT_EQ(ops_of(write(&r)), (std::vector<int>{103, 1, 255}));
    cur_layer = sys_layer_index();
    EXPECT_EQ(ops_of(write(&r)), (std::vector<int>{103, 1, 255}));
    cur_layer = saved_layer;
    clear_drawing();
    new_line_xy(&draw_list, 10, 10, 60, 10);
    write(&r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(has_box(load_str(2041)));
}

// The single-line font the build makes: 'H' and 'I' are open strokes at the
// capital height of MVSANS.
TEST_F(CharMaker, SingleLineFontHasOpenStrokes) {
    auto glyph = [](const std::string& path, unsigned code, EHEAD* out) {
        const int fd = open(path.c_str(), O_RDONLY);
        const int saved = font_fd;
        font_fd = fd;
        const uint32_t off = read_sbcs_index_entry(code, 1);
        int r = -1;
        if (off && lseek(fd, off, SEEK_SET) == off) r = read_glyph_entities(out, 1);
        font_fd = saved;
        close(fd);
        return r;
    };
    const std::string line = std::string(MV_STAGED_DATA_DIR) + "/MVLINE.ENP";
    const std::string sans = std::string(MV_STAGED_DATA_DIR) + "/MVSANS.ENP";
    struct Case {
        unsigned code;
        int strokes;
    };
    for (const Case c : {Case{'H', 3}, Case{'I', 1}}) {
        EHEAD g;
        ehead_init(&g);
        ASSERT_GE(glyph(line, c.code, &g), 0);
        EXPECT_EQ(g.no, c.strokes);
        // Lines, or polylines whose ends lie apart.
        for (ENODE* e = g.first; e; e = e->next) {
            ASSERT_TRUE(e->type == ET_LINE || e->type == ET_PLINE) << int(e->type);
            const DPT a = e->type == ET_LINE ? as_seg(e)->sp : as_pline(e)->sp;
            const DPT b = e->type == ET_LINE ? as_seg(e)->ep : as_pline(e)->ep;
            EXPECT_FALSE(e->flags & EF_CLOSED);
            EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 0.1);
        }
        ehead_free(&g);
    }
    auto height = [&](const std::string& path) {
        EHEAD g;
        ehead_init(&g);
        EXPECT_GE(glyph(path, 'H', &g), 0);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (ENODE* e = g.first; e; e = e->next) {
            measure_entity(e);
            e->flags |= EF_SELECTED;
        }
        ext_of_selected(&g, &x0, &y0, &x1, &y1);
        ehead_free(&g);
        return std::make_pair(y0, y1);
    };
    const auto l = height(line), s = height(sans);
    EXPECT_NEAR(l.first, s.first, 0.01);
    EXPECT_NEAR(l.second, s.second, 0.01);
}

// --- new font files ------------------------------------------------------------------------

class NewFontFile : public CharMaker {
protected:
    // The dialog answers with a file of the class and a display name.
    void answer(const std::string& path, int cls, const QString& name) {
        set_modal_hook([path, cls, name](QDialog& d) {
            auto& f = static_cast<QFileDialog&>(d);
            f.setOption(QFileDialog::DontConfirmOverwrite, true);
            f.selectNameFilter(f.nameFilters().value(cls));
            f.selectFile(QString::fromStdString(path));
            dlg_ctl<QLineEdit>(&d, 1186)->setText(name);
            d.accept();  // virtual: the dialog's own checks run
            return d.result();
        });
    }
};

TEST_F(NewFontFile, MakesListsAndKeepsTheOldFileAsBackup) {
    int refills = 0;
    static int* counter = nullptr;
    counter = &refills;
    set_font_combo_refill([] { ++*counter; });
    struct Case {
        const char* file;
        int cls;
        size_t size;
        FontCatalog* cat;
    };
    const Case cases[] = {{"NSYM.SYP", FONT_CLASS_SYMBOL, 4128, &sym_font_catalog},
                          {"NEN.ENP", FONT_CLASS_ENGLISH, 2080, &en_font_catalog},
                          {"NCH.CHP", FONT_CLASS_CHINESE, 65568, &ch_font_catalog}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int before = refills;
        answer(font(c.file), c.cls, QString::fromUtf8("新字型"));
        ASSERT_EQ(d_.start(ID_MFONT_NEWFONT), 0);
        EXPECT_EQ(cur_cmd, 0);
        const std::string b = file_bytes(font(c.file));
        ASSERT_EQ(b.size(), c.size);
        EXPECT_EQ(u32_at(b, FONT_LENGTH_OFFSET), c.size);
        EXPECT_EQ(b.substr(FONT_DISPLAY_NAME_OFFSET, 6), utf8_to_big5("新字型"));
        EXPECT_GE(c.cat->FindByName(fs::path(c.file).stem().c_str()), 0);
        EXPECT_EQ(refills, before + 1);
    }
    // Over an existing file: the old one becomes the .BAK.
    const std::string old = file_bytes(font("NEN.ENP"));
    answer(font("NEN.ENP"), FONT_CLASS_ENGLISH, QString());
    ASSERT_EQ(d_.start(ID_MFONT_NEWFONT), 0);
    EXPECT_EQ(file_bytes(font("NEN.BAK")), old);
    const std::string now = file_bytes(font("NEN.ENP"));
    EXPECT_EQ(now.size(), 2080u);
    EXPECT_NE(now, old);
    // No display name typed: the base name.
    EXPECT_EQ(now.substr(FONT_DISPLAY_NAME_OFFSET, 4), std::string("NEN\0", 4));
}

// A base name over 9 characters is refused and the dialog stays open.
TEST_F(NewFontFile, LongBaseNameIsRefused) {
    answer(font("TENLETTERS.ENP"), FONT_CLASS_ENGLISH, QString());
    ASSERT_EQ(d_.start(ID_MFONT_NEWFONT), 0);
    EXPECT_FALSE(fs::exists(font("TENLETTERS.ENP")));
    EXPECT_FALSE(CmdDriver::messages().beeps.empty());
    EXPECT_EQ(make_new_font_file(font("TENLETTERS.ENP"), FONT_CLASS_ENGLISH, ""), -1);
    EXPECT_FALSE(fs::exists(font("TENLETTERS.ENP")));
}

TEST(FontFileDlg, DisplayNameKeepsAtMostSixteenBytes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP"},
        {"字字字字字字字字字", "字字字字字字字字"},
        {"A字字字字字字字字", "A字字字字字字字"},
        {"Short", "Short"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip_display_name(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Under a file-size limit the write fails with 2025: no partial file is
// left and the previous file is back under its name.
TEST_F(NewFontFile, WriteFailureRestoresTheBackup) {
    const std::string f = new_font("TEN.ENP", FONT_CLASS_ENGLISH);
    const std::string old = file_bytes(f);
    struct LimitGuard {
        rlimit saved{};
        void (*handler)(int) = nullptr;
        explicit LimitGuard(rlim_t limit) {
            getrlimit(RLIMIT_FSIZE, &saved);
            handler = signal(SIGXFSZ, SIG_IGN);
            rlimit l = saved;
            l.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &l);
        }
        ~LimitGuard() {
            setrlimit(RLIMIT_FSIZE, &saved);
            signal(SIGXFSZ, handler);
        }
    };
    answer(f, FONT_CLASS_ENGLISH, QStringLiteral("Big"));
    {
        LimitGuard limit(1000);
        ASSERT_EQ(d_.start(ID_MFONT_NEWFONT), 0);
    }
    EXPECT_TRUE(has_box(load_str(2025)));
    EXPECT_EQ(file_bytes(f), old);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fonts_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"MVMING.CHP", "MVSANS.ENP", "TEN.ENP"}));
}

// --- kerning ---------------------------------------------------------------------------------

class KernEditor : public CharMaker {
protected:
    void SetUp() override {
        CharMaker::SetUp();
        file_ = new_font("TEN.ENP", FONT_CLASS_ENGLISH);
        EHEAD g;
        ehead_init(&g);
        new_rect_xy(&g, 0.1, 0.0, 0.5, 0.7);
        ASSERT_EQ(store_cell_glyph(&g, file_.c_str(), FONT_CLASS_ENGLISH, 'A'), 1);
        ehead_free(&g);
        ehead_init(&g);
        new_rect_xy(&g, 0.1, 0.0, 0.9, 0.7);
        ASSERT_EQ(store_cell_glyph(&g, file_.c_str(), FONT_CLASS_ENGLISH, 'V'), 1);
        ehead_free(&g);
        en_font_catalog.SetNewIndex(en_font_catalog.FindByName("TEN"));
    }
    // The x of the second character of "AV" laid out in a font with kerning.
    double v_of_av(const char* name) {
        const int cur = en_font_catalog.GetCurrent();
        en_font_catalog.Select(en_font_catalog.FindByName(name));
        EHEAD out;
        ehead_init(&out);
        const uint16_t codes[] = {'A', 'V'};
        layout_text_horizontal(&out, 10, 10, 0, 0, 0, 0, 1, codes, 2);
        const auto v = inserts_in(&out);
        const double x = v.size() == 2 ? v[1]->x : -1;
        ehead_free(&out);
        en_font_catalog.Select(cur);
        return x;
    }
    std::string file_;
};

// Typing the character rewrites only the trailer bytes and logs the edit;
// the text copies made for the profile are gone afterwards.
TEST_F(KernEditor, RewritesOnlyTheTrailer) {
    const std::string before = file_bytes(file_);
    new_rect_xy(&draw_list, 0, 0, 95, 70);
    // A neighbour on the left, inside the kerning window: copied for the
    // profile, which then starts at its left edge.
    add_string("V", -150, 0);
    const int entities = draw_list.no;
    ASSERT_EQ(d_.start(ID_MFONT_KERN), 0);
    EXPECT_GT(draw_list.no, entities);  // the copies of "V"
    d_.type("A");
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(draw_list.no, entities);
    EXPECT_FALSE(has_selected(&draw_list));
    const std::string after = file_bytes(file_);
    ASSERT_EQ(after.size(), before.size());
    size_t first = after.size(), last = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, after.size());
    EXPECT_GT(first, index_of(file_, 'A'));
    EXPECT_LT(last - first, static_cast<size_t>(1 + GLYPH_TRAILER_SIZE));
    const auto l = lines_of(font("TEN.EDT"));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].rfind("A 41 kern modified on ", 0), 0u) << l[0];
    // A second edit keeps the size too.
    new_rect_xy(&draw_list, 0, 0, 50, 70);
    ASSERT_EQ(d_.start(ID_MFONT_KERN), 0);
    d_.type("A");
    EXPECT_EQ(file_bytes(file_).size(), before.size());
}

// The layout of "AV" follows the new profile: it equals the layout in a
// font whose 'A' was stored from a shape with that profile.
TEST_F(KernEditor, LayoutFollowsTheNewProfile) {
    const std::string ref = new_font("TREF.ENP", FONT_CLASS_ENGLISH);
    struct Glyph {
        unsigned code;
        double x1;
    };
    for (const Glyph g : {Glyph{'A', 0.95}, Glyph{'V', 0.9}}) {
        EHEAD e;
        ehead_init(&e);
        new_rect_xy(&e, g.code == 'A' ? 0.0 : 0.1, 0.0, g.x1, 0.7);
        ASSERT_EQ(store_cell_glyph(&e, ref.c_str(), FONT_CLASS_ENGLISH, g.code), 1);
        ehead_free(&e);
    }
    const double before = v_of_av("TEN");
    ASSERT_NE(before, v_of_av("TREF"));
    new_rect_xy(&draw_list, 0, 0, 95, 70);
    ASSERT_EQ(d_.start(ID_MFONT_KERN), 0);
    d_.type("A");
    EXPECT_DOUBLE_EQ(v_of_av("TEN"), v_of_av("TREF"));
    EXPECT_GT(v_of_av("TEN"), before);
}

// ESC, a character without glyph, a glyph without trailer and an empty
// selection all leave the file and the drawing as they were.
TEST_F(KernEditor, LeavesFileAndDrawingAloneWhenNothingToDo) {
    // 'B' stored without a trailer (as a Chinese glyph is).
    {
        const int fd = open(file_.c_str(), O_RDWR);
        const int saved = font_fd;
        font_fd = fd;
        EHEAD g;
        ehead_init(&g);
        new_rect_xy(&g, 10, 10, 50, 50);
        g.first->flags |= EF_SELECTED;
        EHEAD keep = draw_list;
        draw_list = g;
        uint32_t off = 0;
        ASSERT_GT(write_drawing_glyph(1, 0, 0, &off), 0);
        g = draw_list;
        draw_list = keep;
        ehead_free(&g);
        uint8_t key = 0;
        ASSERT_EQ(pread(fd, &key, 1, FONT_KEY_OFFSET), 1);
        uint8_t entry[4];
        ByteWriter(entry, 4).u32(off);
        scramble_index_entry(entry, sbcs_index_slot('B'), key, font_scramble_table);
        ASSERT_EQ(pwrite(fd, entry, 4, sbcs_index_slot('B')), 4);
        font_fd = saved;
        close(fd);
    }
    const std::string before = file_bytes(file_);
    add_string("V", 120, 0);
    new_rect_xy(&draw_list, 0, 0, 95, 70);
    const int entities = draw_list.no;
    struct Case {
        const char* name;
        bool esc;
        const char* typed;
    };
    for (const Case c : {Case{"esc", true, ""}, Case{"no glyph", false, "Q"}, Case{"no trailer", false, "B"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(d_.start(ID_MFONT_KERN), 0);
        if (c.esc) d_.esc();
        else d_.type(c.typed);
        EXPECT_EQ(cur_cmd, 0);
        EXPECT_EQ(draw_list.no, entities);
        EXPECT_EQ(file_bytes(file_), before);
    }
    // Nothing to select: no profile, no log.
    clear_drawing();
    ASSERT_EQ(d_.start(ID_MFONT_KERN), 0);
    d_.type("A");
    EXPECT_EQ(file_bytes(file_), before);
    EXPECT_FALSE(fs::exists(font("TEN.EDT")));
}

}  // namespace
