// The compiler of material cutting-data sources: a fixture source compiled
// into its golden file, and sources with errors refused with the line's
// message, writing nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "plugins/sifka/compiler.h"
#include "plugins/sifka/kbf.h"
#include "tests/support/bytes_check.h"

namespace {

// The tests drive the source compiler through two entry points: compile_kbf_text turns text in
// memory into a KbfFile, and compile_kbf_txt reads a source path, writes a material file and
// returns 1 for success or 0. The blocks, masks, bounds and rules are checked on the in-memory
// result, while the path form is checked by the bytes and the files left in a temporary folder.
// Questions and errors from both arrive at the recording class below, which keeps them in order.
// They add up over calls made with one object, so a test that counts them uses a fresh object or
// clears the list.
class RecordingUi : public KbfCompileUi {
public:
    // The answer given to each question; a test sets it to false to play the operator pressing
    // Cancel.
    bool replace = true;
    std::vector<std::string> questions, errors;
    bool AskReplace(const std::string& text) override {
        questions.push_back(text);
        return replace;
    }
    void Error(const std::string& text) override { errors.push_back(text); }
};

const char* const kHeader = "TEL-VIX CUT-1.0/A/B/1,20/\n";

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
// string, not a failure.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(KbfCompilerTest, AFixtureSourceCompilesToItsGoldenFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string kbf = dir.path().toStdString() + "/acryl.kbf";
    RecordingUi ui;
    ASSERT_EQ(compile_kbf_txt(fixture_path("sifka/acryl.txt"), kbf, ui), 1) << (ui.errors.empty() ? "" : ui.errors[0]);
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    // The output did not exist beforehand, so there was nothing to ask about replacing.
    EXPECT_TRUE(ui.questions.empty());
    const std::string bytes = slurp(kbf);
    EXPECT_TRUE(same_bytes_as_file({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                   fixture_path("sifka/acryl.kbf")));

    // What the source said, read back from memory.
    KbfFile f;
    // compile_kbf_txt hands back only a number, so the same source is compiled again as text to
    // look at the fields.
    ASSERT_TRUE(compile_kbf_text(slurp(fixture_path("sifka/acryl.txt")), "acryl.txt", &f, ui));
    EXPECT_EQ(f.text1, "ACRYL");
    EXPECT_EQ(f.text2, "Cast acrylic sheet");
    EXPECT_EQ(f.divide_tolerance, 0.01);
    EXPECT_EQ(f.divide_length, 0.5);
    ASSERT_EQ(f.blocks.size(), 2u);
    const KbfBlock& b = f.blocks[0];
    EXPECT_DOUBLE_EQ(b.min, 1 - 0.0001);
    EXPECT_DOUBLE_EQ(b.max, 3 - 0.0001);
    // Bit n of a mask says that value[n] was given: 0x83 is bits 0, 1 and 7, and the next line
    // reads the power from value[1].
    EXPECT_EQ(b.own.mask, 0x83) << "BEAM_MODE, POWERS as POWER, FEEDRATE";
    EXPECT_EQ(b.own.value[1], 800);
    EXPECT_EQ(b.sets[0].mask, 0x08);
    // 0x100 is bit 8, in the second of the block's sets; the same numbering holds for own fields,
    // sets and rules.
    EXPECT_EQ(b.sets[1].mask, 0x100);
    ASSERT_EQ(b.rules.size(), 3u);
    EXPECT_EQ(b.rules[0].operand, KBF_RADIUS);
    // The lower bound is exactly 0, not moved by 0.0001 as the upper bound of 5 is.
    EXPECT_EQ(b.rules[0].min, 0);
    EXPECT_DOUBLE_EQ(b.rules[0].max, 5.0001);
    EXPECT_EQ(b.rules[1].set.mask, 0) << "a rule without fields is kept in memory, not written";
    EXPECT_DOUBLE_EQ(b.rules[2].min, 9.9999);
    EXPECT_DOUBLE_EQ(b.rules[2].max, 50.0001);
    EXPECT_EQ(b.rules[2].set.value[6], -1.5);
    EXPECT_EQ(b.rules[2].set.value[7], 600);
    EXPECT_EQ(f.blocks[1].max, kKbfNoMax) << "only a lower bound";
    EXPECT_EQ(f.blocks[1].own.mask, 0) << "the field after END belongs to no block";
    EXPECT_EQ(f.blocks[1].sets[3].mask, 0x200);
}

TEST(KbfCompilerTest, ErrorsNameTheirLineAndWriteNothing) {
    const struct {
        const char* what;
        std::string body;
        std::string message;
    } cases[] = {
        {"a block on a length", "BEGIN (LENGTH > 3)\nEND\n", "語法錯誤(第 2 行):\n\n    \" (LENGTH > 3)\""},
        {"two operands joined", "BEGIN (THICKNESS > 1)\nIF (RADIUS > 1 AND LENGTH < 2)\n",
         "語法錯誤(第 3 行):\n\n    \" (RADIUS > 1 AND LEN...\""},
        {"a rule inside a set", "BEGIN (THICKNESS > 1)\nAPPROACH_COND\n{\nIF (RADIUS < 2)\n",
         "語法錯誤(第 5 行):\n\n    \"IF (RADIUS < 2)\""},
        {"a brace after a condition does nothing", "BEGIN (THICKNESS > 1)\nIF (RADIUS < 2) {\nPOWER = 3\n}\n",
         "語法錯誤(第 5 行) --- 缺少 {"},
        {"a second opening brace", "BEGIN (THICKNESS > 1)\n{\n{\n", "語法錯誤(第 4 行) --- 缺少 }"},
        {"an unknown word", "BEGIN (THICKNESS > 1)\nSPEED = 3\n", " 語法錯誤(第 3 行) --- 不明的變數 :\n\n    \"SPEED = 3\""},
        {"a field without =", "BEGIN (THICKNESS > 1)\nPOWER 3\n", "語法錯誤(第 3 行):\n\n    \"POWER 3\""},
        {"a condition without its number", "BEGIN (THICKNESS > )\n", "語法錯誤(第 2 行):\n\n    \" (THICKNESS > )\""},
        {"a condition without parentheses", "BEGIN THICKNESS > 1\n", "語法錯誤(第 2 行):\n\n    \" THICKNESS > 1\""},
        {"a rule outside any block", "IF (RADIUS < 2)\n", "語法錯誤(第 2 行):\n\n    \"IF (RADIUS < 2)\""},
        {"an operand as a statement", "RADIUS = 2\n", "語法錯誤(第 2 行):\n\n    \"RADIUS = 2\""},
        {"only the first line", "", "檔案沒有材料資料: SRC"},
        {"no block", "DIVIDE_LENGTH = 3\n", "檔案沒有材料資料: SRC"},
    };
    for (const auto& c : cases) {
        RecordingUi ui;
        KbfFile f;
        EXPECT_FALSE(compile_kbf_text(kHeader + c.body, "SRC", &f, ui)) << c.what;
        // Exactly one message: the compile ends at its first error. The assertion also guards the
        // errors[0] below, and as a fatal one it ends the whole test, not just this case.
        ASSERT_EQ(ui.errors.size(), 1u) << c.what;
        EXPECT_EQ(ui.errors[0], c.message) << c.what;
    }
    // For a bad first line only the refusal and the single message are checked, not the wording;
    // empty text must give a message too.
    const struct {
        const char* what;
        std::string text;
    } headers[] = {{"no header", "BEGIN (THICKNESS > 1)\n"}, {"no range", "TEL-VIX CUT-1.0/A/B/\n"}, {"empty", ""}};
    for (const auto& h : headers) {
        RecordingUi ui;
        KbfFile f;
        EXPECT_FALSE(compile_kbf_text(h.text, "SRC", &f, ui)) << h.what;
        EXPECT_EQ(ui.errors.size(), 1u) << h.what;
    }
}

TEST(KbfCompilerTest, AnOldFileStaysUnlessTheNewOneIsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string kbf = folder + "/M.kbf", good = folder + "/good.txt", bad = folder + "/bad.txt";
    // The stream is a temporary, destroyed at the end of the statement, so the source is flushed
    // and closed before the compiler opens it.
    std::ofstream(good, std::ios::binary) << kHeader << "BEGIN (THICKNESS > 1)\nPOWER = 3\nEND\n";
    std::ofstream(bad, std::ios::binary) << kHeader << "BEGIN (THICKNESS > 1)\nPOWER 3\n";
    RecordingUi ui;
    // No file is there yet, so this compile asks nothing; the list of questions compared below
    // therefore holds one entry, from the second compile.
    ASSERT_EQ(compile_kbf_txt(good, kbf, ui), 1);
    const std::string old = slurp(kbf);

    // The question is asked although the source turns out to be bad, so a yes from the operator
    // must not cost the old file: it may only be replaced once the compile has succeeded.
    EXPECT_EQ(compile_kbf_txt(bad, kbf, ui), 0);
    EXPECT_EQ(ui.questions, (std::vector<std::string>{kbf + " 已經存在。\n您要取代它嗎?"}));
    EXPECT_EQ(slurp(kbf), old);

    ui.replace = false;
    // The bad source left its syntax message here; without clearing it the check that Cancel is
    // silent would fail.
    ui.errors.clear();
    EXPECT_EQ(compile_kbf_txt(good, kbf, ui), 0) << "Cancel ends quietly";
    EXPECT_TRUE(ui.errors.empty());

    ui.replace = true;
    EXPECT_EQ(compile_kbf_txt(folder + "/none.txt", folder + "/none.kbf", ui), 0);
    EXPECT_EQ(ui.errors.back(), "無法開啟檔案 " + folder + "/none.txt");
    // The source is good but the output's folder does not exist, so the failure comes from the
    // write, and the message names the output path instead of the source.
    EXPECT_EQ(compile_kbf_txt(good, folder + "/no/such/M.kbf", ui), 0) << "a write that fails counts as failed";
    EXPECT_EQ(ui.errors.back(), "無法寫入檔案 " + folder + "/no/such/M.kbf");
}

TEST(KbfCompilerTest, EachCompileStartsWithItsOwnConstants) {
    RecordingUi ui;
    KbfFile first, second;
    // The block is never closed with END, and the end of the text is accepted in its place.
    ASSERT_TRUE(compile_kbf_text(std::string(kHeader) + "DIVIDE_TOLERANCE = 0.5\nBEGIN (THICKNESS > 1)\n", "A", &first, ui));
    ASSERT_TRUE(compile_kbf_text(std::string(kHeader) + "BEGIN (THICKNESS > 1)\n", "B", &second, ui));
    EXPECT_EQ(first.divide_tolerance, 0.5);
    // The second source sets no tolerance and must read 0. A value of 0.5 here would mean that
    // state from the first compile had leaked into the next one.
    EXPECT_EQ(second.divide_tolerance, 0);
}

// A comment opened and closed on one line ends at its "*/": the blocks
// below it compile, and the rest of its line is read.  The same material
// written with its comments on lines of their own, opened and closed on one
// line, or left open until a line beginning with "*/" gives the same file.
TEST(KbfCompilerTest, CommentsClosedOnTheirLineHideNothingBelow) {
    const std::string thin = "BEGIN (THICKNESS >= 0.5 AND THICKNESS < 2)\n  POWERS = 300\n  FEEDRATE = 2000\nEND\n";
    const std::string thick = "BEGIN (THICKNESS >= 2)\n  POWERS = 900\n  FEEDRATE = 800\nEND\n";
    const struct {
        const char* what;
        std::string body;
        size_t blocks;
    } cases[] = {
        {"no comment", thin + thick, 2},
        {"one-line comments", "/* thin sheets */\n" + thin + "/* thick sheets */\n" + thick, 2},
        {"one-line comment with blanks after it", "   /* thin sheets */   \n" + thin + thick, 2},
        {"comments left open", "/* thin sheets\n*/\n" + thin + "/* thick\nsheets */ still the comment\n*/\n" + thick,
         2},
        {"a statement after the comment", "/* constants */ DIVIDE_LENGTH = 3\n" + thin + thick, 2},
        {"a block opened after the comment", "/* thin */ " + thin + thick, 2},
        {"two comments on one line", "/* a */ /* b */\n" + thin + thick, 2},
        {"an open comment hides what follows it", "/* thin sheets\n" + thin + "*/\n" + thick, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingUi ui;
        KbfFile f;
        ASSERT_TRUE(compile_kbf_text(kHeader + c.body, "SRC", &f, ui)) << (ui.errors.empty() ? "" : ui.errors[0]);
        EXPECT_TRUE(ui.errors.empty());
        ASSERT_EQ(f.blocks.size(), c.blocks);
        // With one block the thin one was hidden, so its bound of 0.5 is looked for only when both
        // are present. The last block is the thick one in each case. The margin of 0.001 is wider
        // than the 0.0001 by which bounds are shifted.
        if (c.blocks == 2) {
            EXPECT_NEAR(f.blocks[0].min, 0.5, 0.001);
        }
        EXPECT_NEAR(f.blocks.back().min, 2, 0.001);
    }
    // A file holding only such a comment has no material data, and says so
    // for that reason alone.
    RecordingUi ui;
    KbfFile f;
    EXPECT_FALSE(compile_kbf_text(std::string(kHeader) + "/* nothing yet */\n", "SRC", &f, ui));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], "檔案沒有材料資料: SRC");
}

// Where the language takes a number it takes a finite decimal number in the
// range of a double and nothing else: what the C library would read beyond
// that (nan, inf, hexadecimal, an exponent out of range, a number with
// letters after it) gets the syntax message of its line, the compile
// fails, and no file is written.  Numbers as the shipped sources write
// them are read as before.
TEST(KbfCompilerTest, OnlyFiniteDecimalNumbersAreTaken) {
    const std::string block = "BEGIN (THICKNESS > 1)\n";
    const char* const refused_values[] = {"nan", "NaN", "-nan", "inf", "-inf", "+INF", "infinity", "1e999",
                                          "-1e999", "1e-999", "0x10", "0X1p4", "12abc", "1.2.3", "1,5", "",
                                          "   ", "+", "-", ".", "e5", "1e", "1e+", "--1", "+-1", "1 2"};
    for (const char* v : refused_values) {
        // Two fields and one file-wide constant, so that both kinds of assignment are shown to
        // refuse the same texts.
        for (const char* word : {"FEEDRATE", "POWER", "DIVIDE_TOLERANCE"}) {
            SCOPED_TRACE(std::string(word) + " = " + v);
            const std::string line = std::string(word) + " = " + v;
            RecordingUi ui;
            KbfFile f;
            EXPECT_FALSE(compile_kbf_text(kHeader + block + line + "\nEND\n", "SRC", &f, ui));
            ASSERT_EQ(ui.errors.size(), 1u);
            // The quote keeps trailing blanks and is cut only above 20 characters. "FEEDRATE =
            // nan" has 14 and stays whole; "DIVIDE_TOLERANCE = nan" has 22 and becomes
            // "DIVIDE_TOLERANCE = n...".
            EXPECT_EQ(ui.errors[0], "語法錯誤(第 3 行):\n\n    \"" + (line.size() > 20 ? line.substr(0, 20) + "..." : line) + "\"");
        }
    }
    // Numbers of a condition are digits and one decimal point, ending at a
    // blank or the closing parenthesis.
    // (80 digits were read as their first 79.)
    const std::string refused_bounds[] = {"nan", "inf", "1e5", "1e999", "0x10", "2mm", "1.2.3", ".", "2..", "-1", "+1",
                                          std::string(80, '1')};
    // Bounds are stricter than values: a sign or an exponent, as in "-1", "+1" or "1e5", is
    // refused here although an assignment takes such forms.
    for (const std::string& v : refused_bounds) {
        // Each bound is tried as the only comparison and as the second one after AND, since both
        // places have to check their number.
        for (const std::string& cond : {std::string("(THICKNESS <= ") + v + ")",
                                       std::string("(THICKNESS > 1 AND THICKNESS <= ") + v + ")"}) {
            SCOPED_TRACE(cond);
            RecordingUi ui;
            KbfFile f;
            EXPECT_FALSE(compile_kbf_text(std::string(kHeader) + "BEGIN " + cond + "\nEND\n", "SRC", &f, ui));
            ASSERT_EQ(ui.errors.size(), 1u);
            // rfind with position 0 can match only at the very start, so this tests for a prefix;
            // the quoted rest varies with the bound.
            EXPECT_EQ(ui.errors[0].rfind("語法錯誤(第 2 行):", 0), 0u) << ui.errors[0];
        }
        SCOPED_TRACE("rule " + v);
        RecordingUi ui;
        KbfFile f;
        EXPECT_FALSE(compile_kbf_text(kHeader + block + "IF (RADIUS < " + v + ")\nEND\n", "SRC", &f, ui));
        ASSERT_EQ(ui.errors.size(), 1u);
        EXPECT_EQ(ui.errors[0].rfind("語法錯誤(第 3 行):", 0), 0u) << ui.errors[0];
    }
    // The thickness range of the first line.
    for (const char* range : {"nan,20", "0,inf", "0x1,20", "1e999,2", "0,20mm", ",20", "0,"}) {
        SCOPED_TRACE(range);
        RecordingUi ui;
        KbfFile f;
        EXPECT_FALSE(compile_kbf_text(std::string("TEL-VIX CUT-1.0/A/B/") + range + "/\n" + block, "SRC", &f, ui));
        ASSERT_EQ(ui.errors.size(), 1u);
        EXPECT_EQ(ui.errors[0].rfind("語法錯誤(第 1 行):", 0), 0u) << ui.errors[0];
    }

    // What the sources write is read as written.
    const struct {
        const char* text;
        double value;
    } taken[] = {{"1200", 1200}, {"+600", 600},  {"-1.5", -1.5},        {"5e-1", 0.5},     {"1E3", 1000},
                 {".5", 0.5},    {"5.", 5},      {"  7  ", 7},          {"1200 ; feed", 1200}, {"0", 0},
                 {"1e308", 1e308}, {"2.5e+2", 250}, {"0.0001", 0.0001}};
    // Each text is used three times in one source: as a constant, as a field of the block and as a
    // field of a rule.
    for (const auto& t : taken) {
        SCOPED_TRACE(t.text);
        RecordingUi ui;
        KbfFile f;
        // The header range allows blanks and an exponent, so " 0.5 , 2e1 " gives 0.5 and 20.
        // Conditions allow a leading or trailing point and a blank before the parenthesis. "POWER
        // =" is followed directly by its value, and in "1200 ; feed" the part from the semicolon
        // on is ignored.
        ASSERT_TRUE(compile_kbf_text(std::string("TEL-VIX CUT-1.0/A/B/ 0.5 , 2e1 /\n") + "DIVIDE_LENGTH = " + t.text +
                                         "\nBEGIN (THICKNESS > 1.5 AND THICKNESS <= 3. )\nFEEDRATE = " + t.text +
                                         "\nIF (RADIUS < .25)\nPOWER =" + t.text + "\nEND\n",
                                     "SRC", &f, ui))
            << (ui.errors.empty() ? "" : ui.errors[0]);
        EXPECT_EQ(f.min, 0.5);
        EXPECT_EQ(f.max, 20);
        EXPECT_EQ(f.divide_length, t.value);
        ASSERT_EQ(f.blocks.size(), 1u);
        // Bounds are moved by 0.0001 so that strict and inclusive comparisons can share one stored
        // form: > 1.5 becomes 1.5001, <= 3 becomes 3.0001 and < .25 becomes 0.2499. Assigned
        // values are not moved, hence the exact comparisons around these.
        EXPECT_DOUBLE_EQ(f.blocks[0].min, 1.5001);
        EXPECT_DOUBLE_EQ(f.blocks[0].max, 3.0001);
        EXPECT_EQ(f.blocks[0].own.value[7], t.value);
        ASSERT_EQ(f.blocks[0].rules.size(), 1u);
        EXPECT_DOUBLE_EQ(f.blocks[0].rules[0].max, 0.2499);
        EXPECT_EQ(f.blocks[0].rules[0].set.value[1], t.value);
    }

    // A refused feed writes no file, and an old one stays.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string src = folder + "/nan.txt", kbf = folder + "/nan.kbf";
    std::ofstream(src, std::ios::binary) << kHeader << block << "FEEDRATE = nan\nEND\n";
    RecordingUi ui;
    EXPECT_EQ(compile_kbf_txt(src, kbf, ui), 0);
    // Opening a missing file sets the stream's fail bit, so good() being false shows that no
    // output was created.
    EXPECT_FALSE(std::ifstream(kbf).good());
}

// A material file nobody may write is refused with the message that it
// cannot be written, and stays; a save killed part way (by the file-size
// limit) leaves the file as it was, and what it left beside it goes with
// the next save.
TEST(KbfCompilerTest, AProtectedFileIsRefusedAndAKilledSaveLeavesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string kbf = folder + "/M.kbf", good = folder + "/good.txt";
    std::ofstream(good, std::ios::binary) << kHeader << "BEGIN (THICKNESS > 1)\nPOWER = 3\nEND\n";
    const std::string old = "old material";
    std::ofstream(kbf, std::ios::binary) << old;
    // Lists the folder sorted, because directory iteration has no fixed order; a leftover
    // temporary would show up as an extra name.
    auto names = [&] {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(folder)) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    };
    RecordingUi ui;
    ui.replace = true;
    // Only the file is made read-only; its folder stays writable, so a new file could still be
    // renamed over it. The refusal has to come from the file's own mode.
    ASSERT_EQ(::chmod(kbf.c_str(), 0444), 0);
    EXPECT_EQ(compile_kbf_txt(good, kbf, ui), 0);
    ASSERT_FALSE(ui.errors.empty());
    EXPECT_EQ(ui.errors.back(), "無法寫入檔案 " + kbf);
    EXPECT_EQ(slurp(kbf), old);
    // Write permission is given back so that the saves below are stopped by the size limit alone,
    // and the last one can succeed.
    ASSERT_EQ(::chmod(kbf.c_str(), 0644), 0);

    // The limit is set in a child process because it kills the process that hits it. The child
    // works on a copy of the memory, so nothing it records in ui reaches the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With the default action, passing the limit ends the process in the middle of the write.
        // Were the signal ignored, the write would merely return an error and the compiler could
        // tidy up.
        signal(SIGXFSZ, SIG_DFL);
        // Eight bytes, as soft and hard limit, is less than the 20-byte magic that starts a
        // material file, so no save can complete.
        const rlimit lim{8, 8};
        setrlimit(RLIMIT_FSIZE, &lim);
        compile_kbf_txt(good, kbf, ui);
        // Reached only if the limit did not strike, which the parent then sees as a normal exit.
        // _exit skips destructors; a plain return would let the child's QTemporaryDir delete the
        // folder the parent still uses.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the limit did not stop the save";
    EXPECT_EQ(slurp(kbf), old);
    // The three names are the old material, the source and the unfinished temporary; the next save
    // must bring them back to two.
    EXPECT_EQ(names().size(), 3u) << "the killed save's temporary";
    EXPECT_EQ(compile_kbf_txt(good, kbf, ui), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"M.kbf", "good.txt"}));
}
