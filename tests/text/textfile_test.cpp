// Text file import with the fonts the build generated (Chinese characters
// where positions are compared: they stand exactly on their cell): control codes, the
// line and column steps, errors, undo steps, and files written with CR LF
// or read in a decimal-comma locale.
#include "text/textfile.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <string>

#include "core/messages.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "staged_fonts_view.h"
#include "text/layout.h"
#include "text/textcfg.h"

#include "tests/support/big_file.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class TextFileImport : public StagedFontsView {
protected:
    void SetUp() override {
        StagedFontsView::SetUp();
        if (HasFatalFailure()) return;
        reset_text_settings();
        text_line_angle = 0;
        text_insert_pt = DPT{0, 0};
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        install_msg_capture();
        msg_capture().clear();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        reset_text_settings();
        text_line_angle = 0;
        StagedFontsView::TearDown();
    }
    std::string write(const std::string& bytes) {
        const std::string file = dir_.path().toStdString() + "/plates.TXT";
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    int import(const std::string& bytes) { return import_text_file(write(bytes).c_str(), nullptr); }
    std::vector<std::vector<INSERT*>> lines() {
        std::vector<std::vector<INSERT*>> out;
        for (auto& [id, s] : strings_of(&draw_list)) out.push_back(s);
        return out;
    }
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& b : msg_capture().boxes) out.push_back(big5_to_utf8(b.text));
        return out;
    }
};

}  // namespace

TEST_F(TextFileImport, CodesPlaceSizeAndStepTheLines) {
    text_xy_ratio = 1.0;
    ASSERT_EQ(import("~GM10,20~GO5\xA4\xA4" "BC\n\xA4\xE5" "E\n"), 0);
    const auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    ASSERT_EQ(l[0].size(), 3u);
    EXPECT_NEAR(l[0][0]->x, 10, 1e-9);
    EXPECT_NEAR(l[0][0]->y, 20, 1e-9);
    EXPECT_NEAR(l[0][0]->yscale, 5, 1e-6);
    EXPECT_NEAR(l[0][0]->xscale, 5, 1e-6);
    // The next line one line pitch below.
    EXPECT_NEAR(l[1][0]->x, 10, 1e-9);
    EXPECT_NEAR(l[1][0]->y, 20 - (line_spacing + 1) * 5, 1e-9);
    EXPECT_NEAR(text_insert_pt.y, 20 - 2 * (line_spacing + 1) * 5, 1e-9);
    EXPECT_NE(l[0][0]->group, l[1][0]->group) << "each line its own string";
    // One undo step per line.
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_EQ(undo_last(nullptr), 1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(TextFileImport, RatioAnglesAndVerticalLines) {
    ASSERT_EQ(import("~GO10~Go0.8A\n"), 0);
    EXPECT_NEAR(text_height, 10, 1e-12);
    EXPECT_NEAR(text_width, 8, 1e-12) << "Go changes the width only";
    EXPECT_NEAR(lines()[0][0]->xscale, 8, 1e-6);

    ehead_free(&draw_list);
    ehead_init(&draw_list);
    text_insert_pt = DPT{0, 0};
    ASSERT_EQ(import("~GO4,30\xA4\xA4\n\xA4\xA4\n"), 0);
    EXPECT_NEAR(text_line_angle, 30 * kPi / 180, 1e-12);
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    // The second line 90 degrees clockwise from the line direction.
    const double d = (line_spacing + 1) * 4 * next_hline_dir;
    EXPECT_NEAR(l[1][0]->x, d * std::cos(30 * kPi / 180 - kPi / 2), 1e-9);
    EXPECT_NEAR(l[1][0]->y, d * std::sin(30 * kPi / 180 - kPi / 2), 1e-9);

    ehead_free(&draw_list);
    ehead_init(&draw_list);
    text_line_angle = 0;
    text_insert_pt = DPT{0, 0};
    ASSERT_EQ(import("~GO4~GVAB\nC\n"), 0);
    l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NEAR(l[0][0]->x, l[0][1]->x, 1e-9) << "a column";
    EXPECT_GT(l[0][0]->y, l[0][1]->y);
    // The next column beside it at the column pitch, still vertical.
    EXPECT_NEAR(l[1][0]->x, (line_spacing * 4 + text_width) * next_vline_dir, 1e-9);
}

TEST_F(TextFileImport, BlanksLongLinesAndErrors) {
    // Blanks only: nothing added, the base point stays, and the import says
    // that nothing came in.
    ASSERT_EQ(import("   \n"), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("沒有匯入任何圖形"), std::string::npos) << boxes()[0];
    msg_capture().clear();
    EXPECT_TRUE(lines().empty());
    EXPECT_NEAR(text_insert_pt.y, 0, 1e-12);

    // Leading blanks dropped, inner ones kept; 300 characters give 255 codes
    // and no second line.
    ASSERT_EQ(import("  A B\n" + std::string(300, 'x') + "\n"), 0);
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].size(), 3u);
    EXPECT_EQ(l[0][0]->code, 'A');
    EXPECT_EQ(l[1].size(), 255u);

    // A slant over 89 degrees and an unknown code: their messages, the
    // setting unchanged, scanning goes on.
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    const double slant = text_slant;
    ASSERT_EQ(import("~GO5,0,90A~XYB\n~GCNOSUCHFONT\n"), 0);
    EXPECT_DOUBLE_EQ(text_slant, slant);
    const auto b = boxes();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0], "字體傾斜角度過大");
    EXPECT_EQ(b[1], "錯誤的指令");
    EXPECT_EQ(b[2], "字型檔案不存在 NOSUCHFONT");
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].size(), 2u) << "A and B placed";

    EXPECT_EQ(import_text_file((dir_.path().toStdString() + "/missing.TXT").c_str(), nullptr), -5);

    // Numbers beyond what a drawing holds leave their settings unchanged.
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    text_insert_pt = DPT{0, 0};
    const double h = text_height;
    ASSERT_EQ(import("~GM" + std::string(40, '9') + ",5~GO" + std::string(40, '9') + "\xA4\xA4\n"), 0);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_DOUBLE_EQ(lines()[0][0]->x, 0);
    EXPECT_DOUBLE_EQ(lines()[0][0]->y, 5);
    EXPECT_DOUBLE_EQ(text_height, h);
}

// A line is read as its scan goes: a code far along a long line still
// applies, a double-byte character across the reading blocks stays whole,
// and a line of 24 MB without a line end (a hole of zero bytes) takes no
// memory of its size.
TEST_F(TextFileImport, LongLinesReadAsTheScanGoes) {
    std::string text = "A" + std::string(100000, '\x01') + "~GO7\xA4\xA4" + std::string(20000, '\x01') + "B\n";
    // The second line's double-byte characters fall across every block edge.
    std::string second;
    for (int i = 0; i < 9000; ++i) second += i < 100 ? "\xA4\xA4" : "\x01";
    text += second + "\n";
    ASSERT_EQ(import(text), 0);
    const auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    ASSERT_EQ(l[0].size(), 3u);
    EXPECT_EQ(l[0][0]->code, 'A');
    EXPECT_EQ(l[0][1]->code, 0xA4A4);
    EXPECT_EQ(l[0][2]->code, 'B');
    EXPECT_DOUBLE_EQ(text_height, 7);
    ASSERT_EQ(l[1].size(), 100u);
    for (const INSERT* i : l[1]) EXPECT_EQ(i->code, 0xA4A4);

    ehead_free(&draw_list);
    ehead_init(&draw_list);
    const std::string path = dir_.path().toStdString() + "/hole.TXT";
    const uint64_t size = 24u << 20;
    ASSERT_TRUE(make_sparse_file(path, "HOLE\n~GO3XY", size));
    const uint64_t peak = peak_rss_bytes();
    ASSERT_EQ(import_text_file(path.c_str(), nullptr), 0);
    EXPECT_LT(peak_rss_bytes(), peak + size / 2) << "the line was read whole";
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1].size(), 2u);
    EXPECT_DOUBLE_EQ(text_height, 3);
}

TEST_F(TextFileImport, FontByFileOrDisplayName) {
    const int before = ch_font_catalog.GetCurrent();
    ASSERT_EQ(import("~GCmvming\n"), 0) << "file name in any case";
    EXPECT_EQ(ch_font_catalog.GetCurrent(), before);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(TextFileImport, CrLfAndTheLocaleReadTheSameNumbers) {
    ASSERT_EQ(import("~GM1.5,2.25~GO3.5\xA4\xA4\r\nB\r\n"), 0);
    const auto want = lines();
    ASSERT_EQ(want.size(), 2u);
    const double x0 = want[0][0]->x, y0 = want[0][0]->y, y1 = want[1][0]->y, h = want[0][0]->yscale;
    EXPECT_EQ(want[0].size(), 1u) << "the carriage return is no character";

    ehead_free(&draw_list);
    ehead_init(&draw_list);
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const int r = import("~GM1.5,2.25~GO3.5\xA4\xA4\nB\n");
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(r, 0);
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_DOUBLE_EQ(got[0][0]->x, x0);
    EXPECT_DOUBLE_EQ(got[0][0]->y, y0);
    EXPECT_DOUBLE_EQ(got[1][0]->y, y1);
    EXPECT_DOUBLE_EQ(got[0][0]->yscale, h);
    EXPECT_NEAR(x0, 1.5, 1e-12);
    EXPECT_NEAR(h, 3.5, 1e-6);
}

TEST(TextFileCodes, NumbersWordsAndCodes) {
    struct N {
        const char* in;
        int ok;
        double v;
        int used;
    } nums[] = {{"12.5,3", 1, 12.5, 4}, {"-4", 1, -4, 2}, {"+7x", 1, 7, 2}, {"abc", 0, 99, 0}, {"5-3", 1, 5, 3}};
    for (const N& n : nums) {
        SCOPED_TRACE(n.in);
        const char* p = n.in;
        double v = 99;
        EXPECT_EQ(read_text_number(&p, &v), n.ok);
        EXPECT_DOUBLE_EQ(v, n.v);
        EXPECT_EQ(p - n.in, n.used);
    }
    struct C {
        const char* in;
        int value;
        int used;
    } codes[] = {{"~GC", TC_FONT, 3}, {"~Go", TC_RATIO, 3}, {"~GO", TC_SIZE, 3}, {"~gm", -1, 3},
                 {"~1", 0, 1},       {"~G1", -1, 2},     {"~SD", TC_LINE_SPACE, 3}};
    for (const C& c : codes) {
        SCOPED_TRACE(c.in);
        const char* p = c.in;
        EXPECT_EQ(match_text_code(&p), c.value);
        EXPECT_EQ(p - c.in, c.used);
    }
    char buf[8];
    const char* p = "ABCDEFGHIJ,x";
    EXPECT_EQ(read_text_word(&p, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "ABCDEFG");
    EXPECT_EQ(*p, ',');
    p = " x";
    EXPECT_EQ(read_text_word(&p, buf, sizeof buf), 0);
}

namespace {

// Places characters of a line by line count: ten characters a line.
std::string ten_letter_lines(size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + 11 <= bytes) text += "ABCDEFGHIJ\n";
    return text;
}

int g_breaks_asked = 0;
int g_break_on = 0;
int break_on_nth() { return ++g_breaks_asked == g_break_on ? 1 : 0; }

}  // namespace

// A text file places one shape per character: an import stops at the shape
// budget every import has, with the budget's message, before the line that
// would pass it; a file of 10 MB takes no memory of its size then.
TEST_F(TextFileImport, ShapesStopAtTheImportBudgetWithItsMessage) {
    struct Case {
        const char* what;
        size_t bytes;
        long long budget;
        size_t lines;  // placed
        bool message;
    } cases[] = {
        {"within the budget", 11 * 30, 300, 30, false},
        {"one character past it", 11 * 30, 299, 29, true},
        {"10 MB", 10u << 20, 1000, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        msg_capture().clear();
        text_import_budget = c.budget;
        const std::string path = write(ten_letter_lines(c.bytes));
        const uint64_t peak = peak_rss_bytes();
        ASSERT_EQ(import_text_file(path.c_str(), nullptr), 0);
        EXPECT_LT(peak_rss_bytes(), peak + (64u << 20)) << "the file was taken in whole";
        const auto l = lines();
        EXPECT_EQ(l.size(), c.lines);
        size_t shapes = 0;
        for (const auto& s : l) shapes += s.size();
        EXPECT_LE(static_cast<long long>(shapes), c.budget);
        if (c.message) {
            ASSERT_EQ(boxes().size(), 1u);
            char want[300];
            std::snprintf(want, sizeof want, load_str(2961), static_cast<int>(c.budget));
            EXPECT_EQ(boxes()[0], big5_to_utf8(want));
            EXPECT_NE(boxes()[0].find(std::to_string(c.budget)), std::string::npos);
        } else {
            EXPECT_TRUE(boxes().empty());
        }
    }
    EXPECT_EQ(kTextImportBudget, 1000000);
}

// ESC stops a running import at the next question, asked every
// kTextImportBreakLines lines: what was placed stays, each line its own step.
TEST_F(TextFileImport, EscStopsALongImportKeepingItsLines) {
    g_breaks_asked = 0;
    g_break_on = 3;
    set_text_import_break_fn(&break_on_nth);
    ASSERT_EQ(import(ten_letter_lines(11 * 10000)), 0);
    set_text_import_break_fn(nullptr);
    EXPECT_EQ(g_breaks_asked, 3);
    EXPECT_EQ(lines().size(), 3u * kTextImportBreakLines);
    EXPECT_TRUE(boxes().empty());
}

// A text holds no NUL byte: the text of a file ends at its first one, and
// the import says so once, naming the file and the line; two gigabytes of
// zeros after a line of text took 38 s and said nothing.  A file that
// places no character at all says that, once.
TEST_F(TextFileImport, TheTextEndsAtANulByteAndAnEmptyFileSaysSo) {
    const std::string path = dir_.path().toStdString() + "/zeros.TXT";
    ASSERT_TRUE(make_sparse_file(path, "AB\n~GO3CD\n", kTwoGigabytes));
    const ChildRun run = run_in_child([&] { return import_text_file(path.c_str(), nullptr); }, 60);
    ASSERT_TRUE(run.finished) << "the import did not end";
    EXPECT_LT(run.peak_growth, 64u << 20);
    // Its output in this process, from a file of the same text and one zero.
    const std::string one = dir_.path().toStdString() + "/one.TXT";
    std::ofstream(one, std::ios::binary) << std::string("AB\n~GO3CD\n\0EF\n", 14);
    ASSERT_EQ(import_text_file(one.c_str(), nullptr), 0);
    const auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1].size(), 2u);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], one + " 第 3 行有 NUL 位元組,其後不是文字,未讀取");

    const struct {
        const char* what;
        std::string bytes;
    } empty[] = {{"nothing", ""}, {"blank lines", "\n  \n\n"}, {"only zeros", std::string(4096, '\0')}};
    for (const auto& c : empty) {
        SCOPED_TRACE(c.what);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        msg_capture().clear();
        const std::string file = write(c.bytes);
        ASSERT_EQ(import_text_file(file.c_str(), nullptr), 0);
        EXPECT_EQ(draw_list.no, 0);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0], file + " 沒有匯入任何圖形");
    }
}

// Settings each within the drawing's range can still lay a line out past
// it: such a line is not placed (the drawing's next open would drop its
// characters), the lines around it are, and the import says once how many
// lines it left out and which came first.  A height of 8.9e27 put the
// sixteenth character of a line at x = 1.03e29.
TEST_F(TextFileImport, ALineLaidOutPastTheDrawingsRangeIsRefusedWithItsMessage) {
    const std::string e27 = "89" + std::string(26, '0');  // 8.9e27
    const std::string near = "9" + std::string(28, '0');  // 9e28
    struct Case {
        const char* what;
        std::string bytes;
        size_t placed;  // lines placed
        long refused, first;
    } cases[] = {
        {"a large height times the characters of a line", "~GO" + e27 + std::string(16, 'W') + "\n", 0, 1, 1},
        {"the same height, few enough characters", "~GO" + e27 + "WW\n", 1, 0, 0},
        {"a place near the limit and a character past it", "A\n~GM" + near + "~GO" + e27 + "WWWW\nB\n", 2, 1, 2},
        {"a column down past the limit", "~GM0,-" + near + "~GV~GO" + e27 + "WWWW\n~GM0,0A\n", 1, 1, 1},
        {"every line of a string too long", "~GO" + e27 + std::string(20, 'W') + "\n" + std::string(20, 'W') + "\n",
         0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_text_settings();
        text_line_angle = 0;
        text_insert_pt = DPT{0, 0};
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        msg_capture().clear();
        const std::string file = write(c.bytes);
        ASSERT_EQ(import_text_file(file.c_str(), nullptr), 0);
        EXPECT_EQ(lines().size(), c.placed);
        for (ENODE* e = draw_list.first; e; e = e->next) {
            ASSERT_EQ(e->type, ET_INSERT);
            const INSERT* s = as_insert(e);
            EXPECT_LT(std::fabs(s->x), 1e29);
            EXPECT_LT(std::fabs(s->y), 1e29);
        }
        if (c.refused == 0) {
            EXPECT_TRUE(boxes().empty());
            continue;
        }
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0], file + " 有 " + std::to_string(c.refused) +
                                  " 行的文字會超出圖面可容納的範圍 (絕對值須小於 1e29),這些行未匯入,第一行是第 " +
                                  std::to_string(c.first) + " 行");
    }
}
