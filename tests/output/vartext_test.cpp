// Variable text: fields of the drawing's strings are found, each output copy
// engraves its own text where the field stands, and the checkpoint takes the
// copy away again.  The engraved paths of a copy are compared with those of
// the plain text laid out at the field, so the whole road (layout, fonts,
// anchor, engraving) is checked, not a restatement of it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QCoreApplication>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/transform.h"
#include "output/vartext.h"
#include "platform/files.h"
#include "platform/qt/guicall.h"
#include "tests/support/bytes_check.h"
#include "tests/support/seeded_pick.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave.h"
#include "toolpath/tooltable.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";
constexpr double kSize = 10.0;

struct Rec {
    uint32_t kind;
    std::array<double, 8> v;
};

std::vector<Rec> dump(const CUTHEAD& h) {
    std::vector<Rec> out;
    for (CUTNODE* n = h.first; n; n = n->next) {
        Rec r{n->kind(), {}};
        static_assert(sizeof(CUTDATA) <= sizeof r.v);
        std::memcpy(r.v.data(), &n->d, sizeof n->d);
        out.push_back(r);
    }
    return out;
}

bool motion(uint32_t k) { return k < CT_MOTION_LIMIT && k != CT_ORIGIN; }

// The motion records after the first skip motions.
std::vector<Rec> motions_after(const CUTHEAD& h, size_t skip) {
    std::vector<Rec> out;
    size_t seen = 0;
    for (const Rec& r : dump(h)) {
        if (!motion(r.kind)) continue;
        if (seen++ >= skip) out.push_back(r);
    }
    return out;
}

size_t motion_count(const CUTHEAD& h) { return motions_after(h, 0).size(); }

::testing::AssertionResult same_records(const std::vector<Rec>& a, const std::vector<Rec>& b, double tol = 1e-6) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " records against " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind) return ::testing::AssertionFailure() << "record " << i << " kind " << a[i].kind << " vs " << b[i].kind;
        for (size_t k = 0; k < a[i].v.size(); ++k)
            if (std::fabs(a[i].v[k] - b[i].v[k]) > tol)
                return ::testing::AssertionFailure() << "record " << i << " value " << k << ": " << a[i].v[k] << " vs " << b[i].v[k];
    }
    return ::testing::AssertionSuccess();
}

class VarText : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(std::string(kDejaVuDir) + "/DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        build_scramble_table(0, font_scramble_table);
        set_folders(work_.path().toStdString(), work_.path().toStdString());
        set_ttf_font_source({});
        for (const char* n : {"MVNEW.CHP", "MVNEW.ENP"})
            fs::copy_file(fixture_path(std::string("fonts/") + n), own_.path().toStdString() + "/" + n);
        init_font_catalogs(own_.path().toStdString().c_str());
        FontCatalog::SetTtfFolder(kDejaVuDir);
        const int n = en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf");
        en_font_catalog.Select(n - 1);
        layer_table_init_default(layer_table);
        tool_table.LoadText("[MM]\n1/3/100/50/18000/\n");
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_cut_depth = -0.3;
        reset_cut_state();
        // Something engraved before the variable text.
        cut_z = z_cut_depth;
        add_cut_segment(DPT{0, 0}, DPT{5, 5}, nullptr);
        add_rapid_z(z_rapid);
    }
    void TearDown() override { ehead_free(&laid_); }

    // Lays a string out into the drawing with its first base point at (x, y).
    void place(const std::string& text, double x, double y, int align = 0, double slant = 0) {
        EHEAD out;
        ehead_init(&out);
        layout_text_horizontal_str(&out, kSize, kSize, slant, 0, char_spacing, eng_char_spacing, 0, text.c_str());
        while (ENODE* e = out.first) {
            ehead_unlink(&out, e);
            INSERT* ins = as_insert(e);
            ins->x += x;
            ins->y += y;
            ins->flags |= static_cast<uint32_t>(align) << 14;
            measure_entity(ins);
            ehead_append(&draw_list, e);
        }
    }

    // The engraving of plain texts, each with its ink starting at x on base
    // line y, one after the other.
    struct Plain {
        std::string text;
        double x, y;
        double slant = 0;
    };
    // How a string is carried about a point p before it is turned there:
    // as it is; mirrored about the vertical line through p (rotation, x
    // scale and slant change sign); mirrored about the horizontal line
    // through p as a drawing file keeps it (rotation, y scale and slant
    // change sign); or turned half round by both scales negated.
    enum Over { kAsIs, kMirrorX, kMirrorY, kBothScales };
    struct Carry {
        DPT p;
        double angle;
        Over over;
        void apply(INSERT* ins) const {
            switch (over) {
            case kAsIs: break;
            case kMirrorX:
                ins->x = 2 * p.x - ins->x;
                ins->xscale = -ins->xscale;
                ins->angle = -ins->angle;
                ins->slant = -ins->slant;
                break;
            case kMirrorY:
                ins->y = 2 * p.y - ins->y;
                ins->yscale = -ins->yscale;
                ins->angle = -ins->angle;
                ins->slant = -ins->slant;
                break;
            case kBothScales:
                ins->x = 2 * p.x - ins->x;
                ins->y = 2 * p.y - ins->y;
                ins->xscale = -ins->xscale;
                ins->yscale = -ins->yscale;
                break;
            }
            const double dx = ins->x - p.x, dy = ins->y - p.y;
            ins->x = p.x + dx * std::cos(angle) - dy * std::sin(angle);
            ins->y = p.y + dx * std::sin(angle) + dy * std::cos(angle);
            ins->angle = static_cast<float>(ins->angle + angle);
            measure_entity(ins);
        }
    };
    std::vector<Rec> plain(const std::vector<Plain>& texts, const Carry* carry = nullptr) {
        const size_t before = motion_count(cut_list);
        checkpoint_cut_list(1, nullptr);
        flush_cut_modal();
        cut_z = z_cut_depth;
        for (const Plain& p : texts) {
            if (p.text.empty()) continue;
            EHEAD out;
            ehead_init(&out);
            layout_text_horizontal_str(&out, kSize, kSize, p.slant, 0, char_spacing, eng_char_spacing, 0, p.text.c_str());
            double x1 = 1e300;
            for (ENODE* e = out.first; e; e = e->next) {
                measure_entity(e);
                x1 = std::min(x1, static_cast<double>(std::min(as_insert(e)->box[0], as_insert(e)->box[2])));
            }
            for (ENODE* e = out.first; e; e = e->next) {
                as_insert(e)->x += p.x - x1;
                as_insert(e)->y += p.y;
                if (carry) carry->apply(as_insert(e));
                measure_entity(e);
                EXPECT_EQ(cut_entity_single(e, nullptr), 0);
            }
            add_rapid_z(z_rapid);
            ehead_free(&out);
        }
        std::vector<Rec> r = motions_after(cut_list, before);
        checkpoint_cut_list(0, nullptr);
        return r;
    }

    QTemporaryDir work_, own_;
    EHEAD laid_{};
};

TEST_F(VarText, SerialNumberCountsUpOverThreeCopiesAndTheRestoreGivesTheListBack) {
    place("No. &&001&&1&&", 20, 200);
    const std::vector<Rec> before = dump(cut_list);
    const size_t base = motion_count(cut_list);

    var_field_mask = scan_var_fields(&draw_list, &var_fields);
    ASSERT_EQ(var_field_mask, VAR_SERIAL);
    ASSERT_EQ(var_fields.size(), 1u);
    EXPECT_EQ(var_fields[0].text, "001");
    EXPECT_EQ(var_fields[0].step, 1);
    EXPECT_EQ(var_fields[0].length, 10);
    const double left = var_fields[0].x1;

    const std::vector<std::vector<Rec>> want{plain({{"001", left, 200}}), plain({{"002", left, 200}}),
                                             plain({{"003", left, 200}})};
    ASSERT_TRUE(same_records(dump(cut_list), before));

    EXPECT_EQ(output_var_copies(&cut_list, var_fields, var_data_lines), 1);
    EXPECT_TRUE(same_records(motions_after(cut_list, base), want[0]));
    for (int copy = 1; copy < 3; ++copy) {
        EXPECT_EQ(var_rebuild_callback(&cut_list), 1);
        EXPECT_TRUE(same_records(motions_after(cut_list, base), want[static_cast<size_t>(copy)])) << "copy " << copy + 1;
    }
    checkpoint_cut_list(0, nullptr);
    EXPECT_TRUE(same_records(dump(cut_list), before));
}

// Blanks of a copy's text are characters without ink: the copy engraves
// every character it lays out, and a blank's point became a drilled hole.
TEST_F(VarText, BlanksOfACopyAreNotDrilled) {
    place("&&NAME&&", 20, 200);
    const std::string file = work_.path().toStdString() + "/data.txt";
    std::ofstream(file, std::ios::binary) << "A B  C\r\n";
    var_data_lines = VAR_DATA_LINES{};
    read_var_data_file(file.c_str(), &var_data_lines);
    var_field_mask = scan_var_fields(&draw_list, &var_fields);
    ASSERT_EQ(var_field_mask, VAR_DATA);
    const size_t base = motion_count(cut_list);
    output_var_copies(&cut_list, var_fields, var_data_lines);
    const std::vector<Rec> got = motions_after(cut_list, base);
    int drills = 0, cuts = 0;
    for (const Rec& r : got) {
        drills += r.kind == CT_DRILL;
        cuts += r.kind == CT_LINE || r.kind == CT_ARC_CW || r.kind == CT_ARC_CCW || r.kind == CT_BEZIER3 ||
                r.kind == CT_BEZIER4;
    }
    EXPECT_EQ(drills, 0);
    EXPECT_GT(cuts, 3);  // the letters are there
    checkpoint_cut_list(0, nullptr);
}

struct PlacedText {
    const char* text;
    double y;
};

struct VarCase {
    const char* name;
    std::vector<PlacedText> strings;   // in drawing order
    std::vector<std::string> lines;    // the data file (empty lines kept)
    int mask;
    std::vector<std::vector<std::string>> copies;  // per copy: the text of each field string, top-down
};

TEST_F(VarText, CopiesShowTheTextOfTheirFields) {
    const std::vector<VarCase> cases{
        {"serial with letters", {{"&&A7&&5&&", 200}}, {}, VAR_SERIAL, {{"A7"}, {"A12"}, {"A17"}}},
        {"serial grows wider", {{"&&99&&1&&", 200}}, {}, VAR_SERIAL, {{"99"}, {"100"}}},
        {"step 0 never counts", {{"&&5&&0&&", 200}}, {}, VAR_SERIAL, {{"5"}, {"5"}, {"5"}}},
        {"text after the last field", {{"&&NAME&& CO.", 200}}, {}, 0, {}},
        {"three ampersands", {{"&&&", 200}}, {}, 0, {}},
        {"two data fields, rows top-down",
         {{"&&LOW&&", 150}, {"&&TOP&&", 200}},
         {"one", "two", "three", "four"},
         VAR_DATA,
         {{"one", "two"}, {"three", "four"}}},
        {"an empty line leaves its field empty",
         {{"&&P&&", 200}, {"&&Q&&", 150}},
         {"", "B", "C", ""},
         VAR_DATA,
         {{"", "B"}, {"C", ""}}},
        {"serial and data field in one string", {{"&&A&&1&&&&B&&", 200}}, {"x", "y"}, VAR_SERIAL | VAR_DATA,
         {{"A0x"}, {"A1y"}}},
    };
    for (const VarCase& c : cases) {
        SCOPED_TRACE(c.name);
        ehead_free(&draw_list);
        clear_var_fields(var_fields);
        for (const PlacedText& s : c.strings) place(s.text, 20, s.y);
        const std::string file = work_.path().toStdString() + "/data.txt";
        {
            std::ofstream f(file, std::ios::binary);
            for (const std::string& l : c.lines) f << l << "\r\n";
        }
        var_data_lines = VAR_DATA_LINES{};
        var_data_lines.skip_empty = 0;
        read_var_data_file(file.c_str(), &var_data_lines);
        ASSERT_EQ(var_data_lines.lines.size(), c.lines.size());

        var_field_mask = scan_var_fields(&draw_list, &var_fields);
        EXPECT_EQ(var_field_mask, c.mask);
        if (c.copies.empty()) {
            EXPECT_TRUE(var_fields.empty());
            continue;
        }
        // The left ink edge and base line of each string, top-down.
        std::vector<std::pair<double, double>> at;
        for (const VARFIELD& f : var_fields)
            if (f.part <= 1) at.emplace_back(f.x1, as_insert(f.first)->y);
        ASSERT_EQ(at.size(), c.copies[0].size());
        for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i - 1].second, at[i].second) << "rows run top-down";

        std::vector<std::vector<Rec>> want;
        for (const auto& copy : c.copies) {
            std::vector<Plain> texts;
            for (size_t k = 0; k < copy.size(); ++k) texts.push_back({copy[k], at[k].first, at[k].second});
            want.push_back(plain(texts));
        }
        const std::vector<Rec> before = dump(cut_list);
        const size_t base = motion_count(cut_list);
        output_var_copies(&cut_list, var_fields, var_data_lines);
        for (size_t copy = 0; copy < want.size(); ++copy) {
            if (copy > 0) var_rebuild_callback(&cut_list);
            // A lift per string may stand where a field is left empty.
            std::vector<Rec> got;
            for (const Rec& r : motions_after(cut_list, base))
                if (!(r.kind == CT_RAPID_Z && !got.empty() && got.back().kind == CT_RAPID_Z)) got.push_back(r);
            std::vector<Rec> expect;
            for (const Rec& r : want[copy])
                if (!(r.kind == CT_RAPID_Z && !expect.empty() && expect.back().kind == CT_RAPID_Z)) expect.push_back(r);
            EXPECT_TRUE(same_records(got, expect)) << "copy " << copy + 1;
        }
        checkpoint_cut_list(0, nullptr);
        EXPECT_TRUE(same_records(dump(cut_list), before));
    }
}

// The x extent of the motions after base.
std::pair<double, double> x_extent(const std::vector<Rec>& recs) {
    double lo = 1e300, hi = -1e300;
    for (const Rec& r : recs) {
        if (r.kind == CT_RAPID || r.kind > CT_BEZIER4) continue;
        for (double x : {r.v[0], r.v[2]}) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    return {lo, hi};
}

TEST_F(VarText, RightAlignedAndFitStringsKeepTheirEdges) {
    struct Case {
        const char* name;
        int align;
        const char* line;
    } cases[]{{"right aligned", 2, "1234"}, {"fit, shorter text", 3, "ab"}, {"fit, longer text", 3, "abcdefghijklmnop"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ehead_free(&draw_list);
        clear_var_fields(var_fields);
        place("&&FIELD&&", 20, 200, c.align);
        var_data_lines = VAR_DATA_LINES{};
        var_data_lines.lines = {c.line};
        var_field_mask = scan_var_fields(&draw_list, &var_fields);
        ASSERT_EQ(var_fields.size(), 1u);
        EXPECT_EQ(var_fields[0].align, c.align);
        const VARFIELD f = var_fields[0];
        const size_t base = motion_count(cut_list);
        output_var_copies(&cut_list, var_fields, var_data_lines);
        const auto [lo, hi] = x_extent(motions_after(cut_list, base));
        EXPECT_NEAR(hi, f.x2, 0.01);
        if (c.align == 3) {
            EXPECT_NEAR(hi - lo, f.x2 - f.x1, 0.01);
        }
        checkpoint_cut_list(0, nullptr);
    }
}

// A string mirrored either way, or turned half round by two negative
// scales, upright or slanted, and turned: the copy is the plain text laid
// out in the string's unturned frame and carried along with the string.  A
// mirror in y is a mirror in x and a half turn, so it reads backwards and
// upside down; two negative scales are no mirror at all.
TEST_F(VarText, ATurnedOrMirroredStringGetsItsCopyInItsOwnFrame) {
    struct Case {
        const char* name;
        double angle;
        Over over;
        double slant;
    } cases[]{{"as placed", 0.0, kAsIs, 0.0},
              {"turned by 30 degrees", M_PI / 6, kAsIs, 0.0},
              {"mirrored", 0.0, kMirrorX, 0.0},
              {"mirrored and turned", -0.5, kMirrorX, 0.0},
              {"mirrored in y", 0.0, kMirrorY, 0.0},
              {"mirrored in y and turned", 0.7, kMirrorY, 0.0},
              {"both scales negative", 0.0, kBothScales, 0.0},
              {"both scales negative and turned", -2.0, kBothScales, 0.0},
              {"slanted", 0.3, kAsIs, 0.25},
              {"slanted and mirrored", 0.0, kMirrorX, 0.25},
              {"slanted and mirrored in y", 1.1, kMirrorY, -0.2},
              {"slanted, both scales negative", 0.0, kBothScales, 0.25}};
    const DPT p{40, 120};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ehead_free(&draw_list);
        clear_var_fields(var_fields);
        place("No. &&17&&3&&", p.x, p.y, 0, c.slant);
        // The field's box before the string is turned: its frame box.
        scan_var_fields(&draw_list, &var_fields);
        ASSERT_EQ(var_fields.size(), 1u);
        const double frame_x1 = var_fields[0].x1;
        clear_var_fields(var_fields);
        const Carry carry{p, c.angle, c.over};
        for (ENODE* e = draw_list.first; e; e = e->next) carry.apply(as_insert(e));
        var_field_mask = scan_var_fields(&draw_list, &var_fields);
        ASSERT_EQ(var_fields.size(), 1u);

        // The plain text "17" laid out in the unturned frame, then carried
        // along with the string.
        const std::vector<Rec> want = plain({{"17", frame_x1, p.y, c.slant}}, &carry);
        const size_t base = motion_count(cut_list);
        output_var_copies(&cut_list, var_fields, var_data_lines);
        // Rotations are stored in single precision.
        EXPECT_TRUE(same_records(motions_after(cut_list, base), want, 1e-4));
        checkpoint_cut_list(0, nullptr);
    }
}

TEST(VarFieldParse, FieldTexts) {
    struct Case {
        const char* field;
        int result;
        const char* text;
        int step;
    } cases[]{
        {"&&ABC&&", 0, "ABC", 0},    {"&&001&&1&&", 1, "001", 1}, {"&&A7&&5&&", 1, "A7", 5},
        {"&&&", -1, "&&&", 0},       {"&&&&", 0, "", 0},          {"ABC", -1, "ABC", 0},
        {"&&X&&-2&&", 1, "X", -2},
    };
    for (const Case& c : cases) {
        std::string text;
        int step = 99;
        EXPECT_EQ(parse_var_field(c.field, &text, &step), c.result) << c.field;
        EXPECT_EQ(text, c.text) << c.field;
        EXPECT_EQ(step, c.step) << c.field;
    }
}

std::thread::id g_erase_thread;
Dc* record_erase_thread() {
    g_erase_thread = std::this_thread::get_id();
    return nullptr;
}

TEST(VarRebuild, AWorkersCallRunsOnTheUserInterfaceThread) {
    var_field_mask = 0;
    EXPECT_EQ(var_rebuild_callback(&cut_list), 0);
    var_field_mask = -1;
    EXPECT_EQ(var_rebuild_callback(&cut_list), -1);

    GuiCaller caller;
    set_var_ui_runner([&caller](const std::function<void()>& fn) { caller.call(fn); });
    set_var_dc_source(&record_erase_thread);
    var_field_mask = VAR_SERIAL;
    std::atomic<bool> done{false};
    std::atomic<int> result{0};
    std::thread worker([&] {
        result = var_rebuild_callback(&cut_list);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    worker.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(g_erase_thread, std::this_thread::get_id());
    checkpoint_cut_list(0, nullptr);
}

}  // namespace

// The data file gives one entry per line whatever the line's length, so a
// long line never shifts the lines after it onto other copies.
TEST_F(VarText, DataFileGivesOneEntryPerLine) {
    const std::string a259(259, 'a'), a300(300, 'a');
    // 258 single bytes then a two-byte character: the character does not fit.
    const std::string big5_edge = std::string(258, 'b') + "\xA4\xA4" + "tail";
    struct Case {
        const char* name;
        std::string bytes;
        int trim, skip_empty;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases{
        {"a full-length line ended by CR LF", a259 + "\r\nnext\r\n", 1, 0, {a259, "next"}},
        {"a longer line keeps its first part", a300 + "\r\nnext\r\n", 1, 0, {a259, "next"}},
        {"never half a two-byte character", big5_edge + "\nz\n", 1, 0, {std::string(258, 'b'), "z"}},
        {"blanks trimmed, empty lines kept", "  x \t\r\n\r\n\ty\n", 1, 0, {"x", "", "y"}},
        {"empty lines left out", "\r\n x\r\n\r\n", 1, 1, {"x"}},
        {"untrimmed", " x \r\n", 0, 0, {" x "}},
        {"a NUL ends its line's text", std::string("ab\0cd\r\nef", 9), 1, 0, {"ab", "ef"}},
        {"last line without its end", "p\nq", 1, 0, {"p", "q"}},
        {"empty file", "", 1, 0, {}},
    };
    const std::string file = work_.path().toStdString() + "/data.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(atomic_write_file(file, c.bytes));
        VAR_DATA_LINES lines;
        lines.trim_left = lines.trim_right = c.trim;
        lines.skip_empty = c.skip_empty;
        EXPECT_EQ(read_var_data_file(file.c_str(), &lines), 1);
        EXPECT_EQ(lines.lines, c.want);
        EXPECT_EQ(lines.read, 1);
    }
    VAR_DATA_LINES none;
    none.lines = {"old"};
    EXPECT_EQ(read_var_data_file((file + ".missing").c_str(), &none), 0);
    EXPECT_TRUE(none.lines.empty());
}

// Seeded strings of one data field ("&&", letters and digits, "&&") of any
// size (x and y apart), slant and place, carried each of the four ways (as
// placed, mirrored in x, mirrored in y, both scales negated) and turned by
// a square or any angle.  A copy whose data line is the field's own text
// engraves, record for record, what engraving the drawn characters
// engraves (MV_VARTEXT_TURN_RUNS strings, 60 by default).
TEST_F(VarText, SeededCopiesOfAFieldsOwnTextAreEngravedAsDrawn) {
    const int runs = seeded::env_count("MV_VARTEXT_TURN_RUNS", 60);
    seeded::Rng rng(126);
    auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int lo, int hi) { return seeded::pick_int(rng, lo, hi); };
    const std::string letters = "ABCDEFGHJKMNPQRSTUWXYZabdegkmopqsu0123456789";
    const char* const ways[] = {"as placed", "mirrored in x", "mirrored in y", "both scales negative"};
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        std::string text = "&&";
        for (int i = pick(1, 8); i > 0; --i) text += letters[static_cast<size_t>(pick(0, static_cast<int>(letters.size()) - 1))];
        text += "&&";
        const double xs = u(2, 30), ys = pick(0, 2) == 0 ? xs : u(2, 30);
        const double slant = pick(0, 2) == 0 ? 0.0 : u(-0.4, 0.4);
        const DPT p{u(-200, 200), u(-200, 200)};
        const Over over = static_cast<Over>(pick(0, 3));
        const double angle = pick(0, 1) ? pick(0, 3) * M_PI / 2 : u(-M_PI, M_PI);
        SCOPED_TRACE("string " + std::to_string(run) + " " + text + ", " + ways[over] + ", turned " +
                     std::to_string(angle) + ", slant " + std::to_string(slant));

        ehead_free(&draw_list);
        clear_var_fields(var_fields);
        EHEAD laid;
        ehead_init(&laid);
        layout_text_horizontal_str(&laid, xs, ys, slant, 0, char_spacing, eng_char_spacing, 0, text.c_str());
        const Carry carry{p, angle, over};
        while (ENODE* e = laid.first) {
            ehead_unlink(&laid, e);
            as_insert(e)->x += p.x;
            as_insert(e)->y += p.y;
            carry.apply(as_insert(e));
            ehead_append(&draw_list, e);
        }

        // The drawn characters engraved.
        const size_t base = motion_count(cut_list);
        checkpoint_cut_list(1, nullptr);
        flush_cut_modal();
        cut_z = z_cut_depth;
        for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(cut_entity_single(e, nullptr), 0);
        add_rapid_z(z_rapid);
        const std::vector<Rec> want = motions_after(cut_list, base);
        checkpoint_cut_list(0, nullptr);

        var_data_lines = VAR_DATA_LINES{};
        var_data_lines.lines = {text};
        var_field_mask = scan_var_fields(&draw_list, &var_fields);
        ASSERT_EQ(var_field_mask, VAR_DATA);
        ASSERT_EQ(var_fields.size(), 1u);
        output_var_copies(&cut_list, var_fields, var_data_lines);
        // Rotations are stored in single precision.
        const ::testing::AssertionResult same = same_records(motions_after(cut_list, base), want, 2e-4);
        checkpoint_cut_list(0, nullptr);
        if (!same && ++failed <= 5) ADD_FAILURE() << same.message();
    }
    std::printf("%d strings, %d engraved away from the drawn characters\n", runs, failed);
    EXPECT_EQ(failed, 0);
}
