/*
 * Checks how a tool table is read from text, written back, formatted and applied to the cutting
 * state. Text goes through LoadText or Load into a CToolTable with a metric list 0 and an inch
 * list 1, and ToText or Save turns it back into bytes that must read in as the same tools. Local
 * tables serve the parsing and saving cases; the lookup, apply and start-up cases work on the
 * global tool_table, the current tool numbers and the data_dir buffer, so each sets the globals it
 * depends on before it calls. Message boxes are captured rather than shown, and their text is
 * compared.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <cmath>
#include <climits>

#include "core/messages.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"

namespace {

// Binary mode keeps the bytes as given, so a CR LF in the test data reaches the reader unchanged.
void write_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// The data folder of the tool file for one case.
struct DataDir {
    // Owns the folder that data_dir points to. The destructor body clears data_dir before this
    // member removes the folder, so the global does not go on naming a deleted path. Keep one
    // DataDir alive at a time, since they all write the same buffer.
    QTemporaryDir tmp;
    DataDir() { std::snprintf(data_dir, sizeof data_dir, "%s", tmp.path().toStdString().c_str()); }
    ~DataDir() { data_dir[0] = '\0'; }
    std::string path(const char* name) const { return tmp.path().toStdString() + "/" + name; }
};

// Box texts are held in Big5; converting them lets the expected strings stand as UTF-8 literals.
// at() throws if fewer boxes came up than the caller expects, hence the size checks before it.
std::string box_text(size_t i) { return big5_to_utf8(msg_capture().boxes.at(i).text); }

// Returns the raw bytes, line ends included. A file that cannot be opened comes back as an empty
// string.
std::string slurp_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ToolTable, LineAcceptance) {
    // The fields of a line are number, diameter, feed, plunge feed, spindle and angle, while the
    // number comes last in this struct. The rows fix the limits: a missing angle reads as 0, and
    // so does 0.00005; a missing number is taken as 0, but an empty feed refuses the line; blanks
    // and tabs around a value are skipped, and a CR after the last separator does no harm.
    const struct {
        const char* line;
        bool accepted;
        double dia, feed, plunge, spindle, angle;
        int number;
    } cases[] = {
        {"1/3/100/50/18000/", true, 3, 100, 50, 18000, 0, 1},
        {"1/3/100/50/0/", false, 0, 0, 0, 0, 0, 0},
        {"1/0/100/50/18000/", false, 0, 0, 0, 0, 0, 0},
        {"1/0.00000001/100/50/18000/", false, 0, 0, 0, 0, 0, 0},
        {"2/0.2/100/50/18000/60/", true, 0.2, 100, 50, 18000, 60, 2},
        {"3/ 6.35 /\t120/60/24000/0.00005/", true, 6.35, 120, 60, 24000, 0, 3},
        {"/1.5/10/5/100/", true, 1.5, 10, 5, 100, 0, 0},
        {"4/2//50/18000/", false, 0, 0, 0, 0, 0, 0},
        {"4/2/100/-1/18000/", false, 0, 0, 0, 0, 0, 0},
        {"4/2/100/50/", false, 0, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0},
        {"garbage", false, 0, 0, 0, 0, 0, 0},
        {"5/2/100/50/18000/30/\r", true, 2, 100, 50, 18000, 30, 5},
    };
    for (const auto& c : cases) {
        CToolTable t;
        // Starts at -1 so that the check for 0 also proves that LoadText wrote the count.
        int accepted = -1;
        // The result is true even when the only line is refused; the count of accepted lines tells
        // the two cases apart.
        EXPECT_TRUE(t.LoadText(std::string("[MM]\r\n") + c.line + "\n", &accepted));
        // ASSERT rather than EXPECT, because GetAt is dereferenced below and needs the record to
        // exist.
        ASSERT_EQ(accepted, c.accepted ? 1 : 0) << c.line;
        ASSERT_EQ(t.GetCount(0), c.accepted ? 1 : 0) << c.line;
        if (!c.accepted) continue;
        const TOOLREC* r = t.GetAt(0, 0);
        EXPECT_DOUBLE_EQ(r->diameter, c.dia) << c.line;
        EXPECT_DOUBLE_EQ(r->dia_entered, c.dia) << c.line;
        EXPECT_DOUBLE_EQ(r->feed, c.feed) << c.line;
        EXPECT_DOUBLE_EQ(r->plunge_feed, c.plunge) << c.line;
        EXPECT_DOUBLE_EQ(r->spindle, c.spindle) << c.line;
        EXPECT_DOUBLE_EQ(r->angle, c.angle) << c.line;
        EXPECT_EQ(r->number, c.number) << c.line;
        EXPECT_EQ(r->list, 0);
    }
}

TEST(ToolTable, SectionsSelectTheListAndOnlyUsableFilesReplace) {
    CToolTable t;
    t.InitDefaults();
    // Lines before any section go to the metric list.
    ASSERT_TRUE(t.LoadText("1/3/100/50/18000/\n[INCH]\n1/0.125/40/20/18000/\n2/0.25/40/20/18000/\n[MM]\n2/6/90/45/"
                           "16000/\n"));
    // Two metric tools: the line ahead of any section and the one under [MM], which is appended
    // and does not restart the list.
    EXPECT_EQ(t.GetCount(0), 2);
    EXPECT_EQ(t.GetCount(1), 2);
    EXPECT_EQ(t.GetAt(1, 1)->list, 1);
    EXPECT_DOUBLE_EQ(t.GetAt(0, 1)->diameter, 6);
    EXPECT_EQ(t.GetAt(0, 2), nullptr);
    // The two ends differ: an index past the end gives null, a negative one gives the first
    // record.
    EXPECT_EQ(t.GetAt(0, -3), t.GetAt(0, 0));

    // A file with no usable line leaves the table as it was.
    int accepted = -1;
    EXPECT_TRUE(t.LoadText("[MM]\n1/0/1/1/1/\nnonsense\n", &accepted));
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(t.GetCount(0), 2);

    // Inch tools alone replace the whole table: the metric list is empty.
    EXPECT_TRUE(t.LoadText("[INCH]\n1/0.125/40/20/18000/\n"));
    EXPECT_EQ(t.GetCount(0), 0);
    EXPECT_EQ(t.GetCount(1), 1);
}

TEST(ToolTable, SaveThenLoadGivesTheSameTable) {
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/morvane.tol";
    CToolTable t;
    TOOLREC r;
    // One record is filled again for each Add, so fields not set anew carry over: the second tool
    // keeps the plunge feed 300 and the spindle 18000.9 of the first.
    r.number = 1;
    r.dia_entered = r.diameter = 3.175;
    r.feed = 1500.25;
    r.plunge_feed = 300;
    r.spindle = 18000.9;  // written as an integer (truncated)
    r.angle = 0;
    t.Add(r, 0);
    r.number = 2;
    r.dia_entered = r.diameter = 0.2;
    r.feed = 123456789.5;  // too long for the 7-character display form
    r.angle = 30;
    t.Add(r, 0);
    r.number = 1;
    r.dia_entered = r.diameter = 0.125;
    r.feed = 40;
    r.spindle = 24000;
    r.angle = 90;
    t.Add(r, 1);

    // Save returns the number of tools written over both lists, here 2 + 1.
    EXPECT_EQ(t.Save(path, true), 3);
    std::ifstream f(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Pins the exact file form: CR LF ends, a point kept after whole feeds and angles (300 becomes
    // 300.), none after the spindle, and the long feed in full instead of cut to the display
    // width.
    EXPECT_EQ(text,
              "[MM]\r\n1/3.175/1500.25/300./18000/0./\r\n2/0.2/123456789.5/300./18000/30./\r\n"
              "[INCH]\r\n1/0.125/40./300./24000/90./\r\n");

    CToolTable back;
    ASSERT_TRUE(back.Load(path));
    // Compares texts and not records, because the spindle 18000.9 was written as 18000 and cannot
    // come back equal.
    EXPECT_EQ(back.ToText(true), text);
    EXPECT_DOUBLE_EQ(back.GetAt(0, 1)->feed, 123456789.5);

    // Without numbers the lines start with the separator.
    EXPECT_EQ(t.ToText(false).substr(0, 12), "[MM]\r\n/3.175");
    // The folder does not exist, so the file cannot be created and Save answers -1 instead of a
    // count.
    EXPECT_EQ(t.Save(tmp.path().toStdString() + "/missing/dir/x.tol", true), -1);
}

// Numbers no tool can hold refuse the whole file (message 4032 at start-up)
// instead of reaching an int conversion or moving later tools up one place.
TEST(ToolTable, HostileNumbersRefuseTheFile) {
    // Infinities, not-a-number, hexadecimal forms, magnitudes out of range such as 1e13 and 1e999,
    // a spindle one above the largest int (2147483647), and tool numbers too long for an int.
    const char* const lines[] = {
        "1/inf/100/50/18000/",       "1/3/100/50/inf/",           "1/3/100/50/18000/inf/",
        "1/3/100/50/18000/nan/",     "1/3/-infinity/50/18000/",   "1/0x10/100/50/18000/",
        "1/3/0x1p3/50/18000/",       "1/1e13/100/50/18000/",      "1/3/1e999/50/18000/",
        "1/3/100/50/2147483648/",    "1/3/100/50/1e300/",         "99999999999/3/100/50/18000/",
        "-99999999999/3/100/50/18000/",
    };
    for (const char* line : lines) {
        CToolTable t;
        t.InitDefaults();
        int accepted = -1;
        // A good 6 mm tool stands ahead of the bad line. It must not get in either, so the count
        // is 0 and the default 2.4 is still the only metric tool.
        EXPECT_FALSE(t.LoadText(std::string("[MM]\r\n1/6/90/45/16000/\r\n") + line + "\r\n", &accepted)) << line;
        EXPECT_EQ(accepted, 0) << line;
        ASSERT_EQ(t.GetCount(0), 1) << line;
        EXPECT_DOUBLE_EQ(t.GetAt(0, 0)->diameter, 2.4) << "the table stays as it was: " << line;
    }

    DataDir dir;
    write_file(dir.path("morvane.tol"), "[MM]\r\n1/3/100/50/2147483648/\r\n");
    msg_capture().clear();
    // The start-up load returns 1 even for a refused file; the failure shows in the message box
    // alone.
    EXPECT_EQ(load_tool_file(), 1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(box_text(0), "刀具檔錯誤,無法使用");
    EXPECT_DOUBLE_EQ(tool_diameter(1), 2.4);

    // Whatever a record holds, the texts and the spindle of the cut path
    // come out without an undefined conversion.
    TOOLREC r;
    r.spindle = 1e20;
    // The text is 21 characters long, so the spindle column is neither cut to a width nor passed
    // through an integer type.
    EXPECT_EQ(CToolTable::Format(&r, 1)[4], "1" + std::string(20, '0'));
    // Values beyond int clamp to its ends and not-a-number gives 0. 4294967296 is 2 to the 32nd,
    // which would wrap to 0 if its low 32 bits were taken, so it tells clamping from wrapping.
    EXPECT_EQ(spindle_of(1e300), INT_MAX);
    EXPECT_EQ(spindle_of(-1e300), INT_MIN);
    EXPECT_EQ(spindle_of(std::nan("")), 0);
    EXPECT_EQ(spindle_of(4294967296.0), INT_MAX);
    EXPECT_EQ(spindle_of(18000.9), 18000);
}

// Small values the reader accepts are written so that they read back: no
// tool turns into a 0 that the next start-up drops.
TEST(ToolTable, SmallValuesSurviveAWrite) {
    CToolTable t;
    // Four lines go in, and the spindle 0.5 of the third refuses it. The tools numbered 1, 2 and 4
    // remain, the last one at index 2.
    ASSERT_TRUE(t.LoadText("[MM]\r\n1/0.00004/0.0004/0.0001/18000/0.00015/\r\n2/0.00000002/1e-7/3/1/\r\n"
                           "3/1/1/1/0.5/\r\n4/2/2/2/2/\r\n"));
    // A spindle speed below 1 is no speed: that line never becomes a tool.
    ASSERT_EQ(t.GetCount(0), 3);
    EXPECT_EQ(t.GetAt(0, 2)->number, 4);
    const std::string text = t.ToText(true);
    CToolTable back;
    int accepted = 0;
    ASSERT_TRUE(back.LoadText(text, &accepted)) << text;
    EXPECT_EQ(accepted, 3) << text;
    for (int i = 0; i < 3; ++i) {
        const TOOLREC* a = t.GetAt(0, i);
        const TOOLREC* b = back.GetAt(0, i);
        // Exact equality on purpose: the written digits must give back the same double, not just a
        // close one.
        EXPECT_EQ(a->diameter, b->diameter) << text;
        EXPECT_EQ(a->feed, b->feed) << text;
        EXPECT_EQ(a->plunge_feed, b->plunge_feed) << text;
        EXPECT_EQ(a->spindle, b->spindle) << text;
        EXPECT_EQ(a->angle, b->angle) << text;
    }
    EXPECT_EQ(back.ToText(true), text);
}

// Random valid tools, as records and as text lines: written and read back
// they are the same tools, in the same places.
TEST(ToolTable, RandomValidToolsRoundTrip) {
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937_64 rng(20);
    // Draws the exponent evenly, so tiny and huge values come up as often as ordinary ones;
    // real(-9, 12) spans 1e-9 to 1e12.
    auto real = [&](double lo_exp, double hi_exp) {
        std::uniform_real_distribution<double> e(lo_exp, hi_exp);
        return std::pow(10.0, e(rng));
    };
    // Returns void because the ASSERT macros need it; a failure ends this comparison only. The
    // counts are compared first so that GetAt has a record on both sides.
    auto same = [](const CToolTable& a, const CToolTable& b, const std::string& text) {
        for (int l = 0; l < 2; ++l) {
            ASSERT_EQ(a.GetCount(l), b.GetCount(l)) << text;
            for (int i = 0; i < a.GetCount(l); ++i) {
                const TOOLREC *x = a.GetAt(l, i), *y = b.GetAt(l, i);
                ASSERT_EQ(x->number, y->number) << text;
                ASSERT_EQ(x->diameter, y->diameter) << text;
                ASSERT_EQ(x->dia_entered, y->dia_entered) << text;
                ASSERT_EQ(x->feed, y->feed) << text;
                ASSERT_EQ(x->plunge_feed, y->plunge_feed) << text;
                ASSERT_EQ(x->spindle, y->spindle) << text;
                ASSERT_EQ(x->angle, y->angle) << text;
            }
        }
    };
    for (int round = 0; round < 200; ++round) {
        CToolTable t;
        const int n = 1 + static_cast<int>(rng() % 12);
        std::string lines = "[MM]\r\n";
        for (int i = 0; i < n; ++i) {
            TOOLREC r;
            // From -20 to 179, so zero and negative tool numbers are covered too.
            r.number = static_cast<int>(rng() % 200) - 20;
            // 10 to the -7.9 is about 1.26e-8, just above the refused 0.00000001, and 1e12 lies
            // below the refused 1e13.
            r.dia_entered = r.diameter = real(-7.9, 12);
            r.feed = real(-9, 12);
            r.plunge_feed = real(-9, 12);
            // Whole numbers from 1 to 2147483647, the largest int: a fraction would be lost in
            // writing and the exact comparison would fail.
            r.spindle = static_cast<double>(1 + rng() % 2147483647u);
            r.angle = rng() % 4 == 0 ? 0.0 : real(-4, 2.5);
            t.Add(r, static_cast<int>(rng() % 2));
            char line[200];
            // Between 1 and 17 significant digits, so both plain and exponent forms turn up, and 0
            // to 8 decimals for the angle. The longest such line stays well under the 200
            // characters of the buffer.
            std::snprintf(line, sizeof line, "%d/%.*g/%.*g/%.*g/%u/%.*f/\r\n", r.number, int(1 + rng() % 17), r.diameter,
                          int(1 + rng() % 17), r.feed, int(1 + rng() % 17), r.plunge_feed,
                          static_cast<unsigned>(1 + rng() % 2147483647u), int(rng() % 9), r.angle);
            lines += line;
        }
        // Records, written and read back.
        const std::string text = t.ToText(true);
        CToolTable back;
        int accepted = 0;
        ASSERT_TRUE(back.LoadText(text, &accepted)) << text;
        ASSERT_EQ(accepted, n) << text;
        same(t, back, text);
        // Text lines, read, written and read again.
        CToolTable first;
        // These lines are not compared with t: their values are rounded to few digits, their
        // spindle is drawn anew, and all stand under [MM]. The first reading is the reference
        // instead.
        ASSERT_TRUE(first.LoadText(lines, &accepted)) << lines;
        ASSERT_EQ(accepted, n) << lines;
        const std::string written = first.ToText(true);
        CToolTable second;
        ASSERT_TRUE(second.LoadText(written)) << written;
        same(first, second, written);
        // Writing must settle at once: a second save of unchanged tools gives the same bytes.
        ASSERT_EQ(second.ToText(true), written);
    }
}

TEST(ToolTable, FormatTexts) {
    const struct {
        double v;
        int decimals, width;
        const char* text;
    } cases[] = {
        {12.5, 3, 7, "12.5"},           {30, 3, 7, "30."},        {2.4, 4, 7, "2.4"},
        {123456789, 0, 7, "3456789"},   {1234.56789, 4, 7, "1234.56"}, {12345678.5, 3, 7, "2345678"},
        {0.0001, 4, 7, "0.0001"},       {18000, 0, 7, "18000"},
    };
    // Zeros at the end go but the point stays, so 30 gives "30.". A text too wide first loses
    // decimals, cut and not rounded (1234.56789 gives 1234.56). If the whole part alone is too
    // wide, its leading digits go: 123456789 gives 3456789.
    for (const auto& c : cases) EXPECT_EQ(format_real_fit(c.decimals, c.v, c.width), c.text) << c.v;
    EXPECT_EQ(format_fixed(3, 30), "30.");
    EXPECT_EQ(format_fixed(0, 30), "30");

    TOOLREC r;
    r.number = 7;
    r.diameter = 3.175;
    r.feed = 1500;
    r.plunge_feed = 300.5;
    r.spindle = 18000.9;
    r.angle = 0;
    // With -1 the first column shows the record's own number, 7.
    auto t = CToolTable::Format(&r, -1);
    EXPECT_EQ(t[0], "7");
    EXPECT_EQ(t[1], "3.175");
    EXPECT_EQ(t[2], "1500.");
    EXPECT_EQ(t[3], "300.5");
    EXPECT_EQ(t[4], "18000");
    EXPECT_EQ(t[5], "0.");
    // Without a record the number passed in fills the first column and the value columns stay
    // empty, as for an unused row.
    auto n = CToolTable::Format(nullptr, 3);
    EXPECT_EQ(n[0], "3");
    EXPECT_TRUE(n[1].empty() && n[5].empty());
}

TEST(ToolTable, LookupsUsePositionsOfTheMetricList) {
    tool_table.InitDefaults();
    EXPECT_EQ(tool_table.GetCount(0), 1);
    EXPECT_DOUBLE_EQ(tool_diameter(1), 2.4);
    EXPECT_DOUBLE_EQ(tool_radius(1), 1.2);
    EXPECT_DOUBLE_EQ(tool_table.GetAt(1, 0)->diameter, 0.1);
    // Tool numbers count from 1 while GetAt counts from 0. Zero, negative numbers and numbers past
    // the end give 0.0 instead of an error, so callers have to expect a zero diameter.
    EXPECT_EQ(tool_diameter(0), 0.0);
    EXPECT_EQ(tool_diameter(2), 0.0);
    EXPECT_EQ(tool_angle(-1), 0.0);

    tool_table.LoadText("[MM]\n9/3/100/50/18000/60/\n4/6/100/50/18000/\n");
    // Each number becomes the record's place counted from 1, so 9 and 4 turn into 1 and 2 and the
    // order stays.
    tool_table.Renumber(0);
    EXPECT_EQ(tool_table.GetAt(0, 0)->number, 1);
    EXPECT_EQ(tool_table.GetAt(0, 1)->number, 2);
    EXPECT_DOUBLE_EQ(tool_diameter(2), 6);
    EXPECT_DOUBLE_EQ(tool_angle(1), 60);
    EXPECT_EQ(tool_diameter(3), 0.0);
}

TEST(ToolTable, ApplyToolRecordMarksOnlyWhatChanged) {
    tool_table.LoadText("[MM]\n1/3/100/50/18000/\n2/6/200/80/12000/\n");
    // The cutting state is made equal to tool 1 with nothing pending, so any bit set later comes
    // from apply_tool_record.
    cur_tool = 1;
    cut_spindle = 18000;
    cut_feed = 100;
    cut_plunge_feed = 50;
    cut_pending = 0;
    TOOLREC same = *tool_table.GetAt(0, 0);
    // Off by 0.00005, which counts as equal: the call succeeds but marks nothing to be put out.
    same.spindle = 18000.00005;
    EXPECT_EQ(apply_tool_record(&same), 1);
    EXPECT_EQ(cut_pending, 0u);
    EXPECT_EQ(apply_tool_record(nullptr), 0);

    EXPECT_EQ(apply_tool_record(tool_table.GetAt(0, 1)), 1);
    EXPECT_EQ(cur_tool, 2);
    EXPECT_DOUBLE_EQ(cfg_tool_dia, 6);
    EXPECT_DOUBLE_EQ(cfg_tool_dia_comp, 6);
    EXPECT_EQ(cut_spindle, 12000);
    EXPECT_DOUBLE_EQ(cut_feed, 200);
    EXPECT_DOUBLE_EQ(cut_plunge_feed, 80);
    EXPECT_NE(cut_pending & CUT_PEND_TOOL_MASK, 0u);
    // Tool 2 differs in spindle, feed and plunge feed, so the low byte must hold exactly these
    // three marks and no other.
    EXPECT_EQ(cut_pending & 0xFFu, CUT_PEND_SPINDLE | CUT_PEND_FEED | CUT_PEND_PLUNGE);
}

TEST(ToolTable, ValidateCurrentTool) {
    tool_table.LoadText("[MM]\n1/3/100/50/18000/\n2/6/100/50/18000/\n");
    prog_origin = {5, 6, 7};
    // Two tools are loaded, so 1 and 2 are valid. 0, 3, -1 and 5 are not and fall back to 1, each
    // number by itself: in the second row only the current tool changes, in the last only the
    // finishing one.
    const struct {
        int tool, finish, tool_after, finish_after;
    } cases[] = {{2, 2, 2, 2}, {0, 2, 1, 2}, {3, -1, 1, 1}, {1, 5, 1, 1}};
    for (const auto& c : cases) {
        cur_tool = c.tool;
        cfg_finish_tool_no = c.finish;
        // 99 is a marker no tool has. It survives when the current tool was valid; otherwise it is
        // replaced by 3, the diameter of tool 1.
        cfg_tool_dia = 99;
        EXPECT_EQ(check_tool_numbers(), 2);
        EXPECT_EQ(cur_tool, c.tool_after);
        EXPECT_EQ(cfg_finish_tool_no, c.finish_after);
        EXPECT_DOUBLE_EQ(cfg_tool_dia, c.tool == c.tool_after ? 99 : 3);
        // The cut position is taken from the program origin in each row, also when both numbers
        // were valid.
        EXPECT_DOUBLE_EQ(cut_pos.x, 5);
        EXPECT_DOUBLE_EQ(cut_pos.z, 7);
    }
}

TEST(ToolFile, MissingFileReports4031AndKeepsDefaults) {
    // The folder is new and empty, so the tool file is missing while the folder itself exists.
    DataDir d;
    EXPECT_EQ(load_tool_file(), 1);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(box_text(0), "刀具檔不存在");
    EXPECT_EQ(tool_table.GetCount(0), 1);
    EXPECT_DOUBLE_EQ(tool_diameter(1), 2.4);
    EXPECT_DOUBLE_EQ(tool_table.GetAt(1, 0)->diameter, 0.1);
}

TEST(ToolFile, UnusableFileReports4032AndKeepsDefaults) {
    // Text without a tool line, a line refused for its zero diameter, and an empty file. LoadText
    // alone does not fail for want of usable lines, but at start-up no accepted tool counts as an
    // error.
    const char* const contents[] = {"this is not a tool file\n", "[MM]\n1/0/100/50/18000/\n", ""};
    for (const char* c : contents) {
        msg_capture().clear();
        DataDir d;
        write_file(d.path("morvane.tol"), c);
        EXPECT_EQ(load_tool_file(), 1);
        ASSERT_EQ(msg_capture().boxes.size(), 1u) << c;
        EXPECT_EQ(box_text(0), "刀具檔錯誤,無法使用");
        EXPECT_DOUBLE_EQ(tool_diameter(1), 2.4);
    }
    // A folder in place of the file cannot be read.
    msg_capture().clear();
    DataDir d;
    // The name exists, so the message must be the one for a bad file and not the one for a missing
    // file.
    std::filesystem::create_directory(d.path("morvane.tol"));
    load_tool_file();
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(box_text(0), "刀具檔錯誤,無法使用");
}

TEST(ToolFile, GoodFileMakesToolOneCurrent) {
    DataDir d;
    // Found whatever the case of its name.
    write_file(d.path("MORVANE.TOL"), "[MM]\r\n1/3.175/1200/300/18000/\r\n2/6/900/200/12000/\r\n");
    // 2 would be valid in the loaded file too, so ending at 1 shows that the load resets both
    // numbers and does not merely correct them.
    cur_tool = 2;
    cfg_finish_tool_no = 2;
    EXPECT_EQ(load_tool_file(), 1);
    EXPECT_TRUE(msg_capture().boxes.empty());
    EXPECT_EQ(tool_table.GetCount(0), 2);
    // The built-in inch tool is gone: a usable file replaces both lists, including the one it has
    // no tools for.
    EXPECT_EQ(tool_table.GetCount(1), 0);
    EXPECT_EQ(cur_tool, 1);
    EXPECT_EQ(cfg_finish_tool_no, 1);
    // The stepover follows the first tool at half its diameter, here 1.5875.
    EXPECT_DOUBLE_EQ(pocket_stepover, 3.175 / 2);
    EXPECT_DOUBLE_EQ(cfg_tool_dia, 3.175);
    EXPECT_DOUBLE_EQ(cfg_tool_dia_comp, 3.175);
}

TEST(ToolTable, TheShippedToolFileLoadsWithoutAMessage) {
    const std::string path = std::string(MV_FIXTURES_DIR) + "/../../data/morvane.tol";
    int accepted = 0;
    ASSERT_TRUE(tool_table.Load(path, &accepted));
    EXPECT_EQ(accepted, 7);
    EXPECT_EQ(tool_table.GetCount(CToolTable::LIST_MM), 5);
    EXPECT_EQ(tool_table.GetCount(CToolTable::LIST_INCH), 2);
    EXPECT_DOUBLE_EQ(tool_diameter(1), 2.4);
    EXPECT_DOUBLE_EQ(tool_angle(2), 30.0);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

// Feeds are in millimetres per minute and spindle speeds in revolutions per
// minute, as a G-code controller takes them: the shipped tools and the
// built-in default a small engraving spindle really runs (the inch list in
// inches per minute).
TEST(ToolTable, ShippedAndBuiltInToolsRunAtRealSpeedsAndFeeds) {
    CToolTable builtin;
    builtin.InitDefaults();
    CToolTable shipped;
    ASSERT_TRUE(shipped.Load(std::string(MV_FIXTURES_DIR) + "/../../data/morvane.tol"));
    for (const CToolTable* t : {&builtin, &shipped})
        for (int list : {CToolTable::LIST_MM, CToolTable::LIST_INCH}) {
            // Brings inch feeds to millimetres so that one set of limits serves both lists: 40
            // inches per minute count as 1016.
            const double per_mm = list == CToolTable::LIST_INCH ? 25.4 : 1.0;
            // An empty list would skip the loop below and pass without checking anything.
            ASSERT_GT(t->GetCount(list), 0);
            for (int i = 0; i < t->GetCount(list); ++i) {
                const TOOLREC* r = t->GetAt(list, i);
                const std::string what = (t == &builtin ? "built-in " : "shipped ") + std::to_string(list) + "/" +
                                         std::to_string(i + 1);
                EXPECT_GE(r->spindle, 15000) << what;
                EXPECT_LE(r->spindle, 24000) << what;
                EXPECT_GE(r->feed * per_mm, 600) << what;
                EXPECT_LE(r->feed * per_mm, 1500) << what;
                EXPECT_GE(r->plunge_feed * per_mm, 100) << what;
                // The product with 25.4 may round to just above 300, hence the small allowance.
                EXPECT_LE(r->plunge_feed * per_mm, 300 + 1e-9) << what;
            }
        }
}

// The tool table's file: one nobody may write is refused and stays; a save
// killed part way (by the file-size limit) leaves the file as it was, and
// what it left beside it goes with the next save.
TEST(ToolTable, SavesAreWholeAndRefuseAProtectedFile) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string folder = tmp.path().toStdString();
    const std::string path = folder + "/MVTOOL.TOL";
    CToolTable t;
    TOOLREC r{};
    r.number = 1;
    r.dia_entered = r.diameter = 3.175;
    r.feed = 1500;
    r.plunge_feed = 300;
    r.spindle = 18000;
    // 200 tools at 30 bytes a line make about 6000 bytes, well past the 1024-byte limit set below,
    // so the save is sure to hit it.
    for (int i = 0; i < 200; ++i) t.Add(r, 0);
    const std::string old = "[MM]\r\n1/1./100./50./18000/0./\r\n[INCH]\r\n";
    // The unnamed stream closes at the end of the statement, so the old text is on disk before the
    // mode changes.
    std::ofstream(path, std::ios::binary) << old;
    // The order of a directory listing is not fixed, so the full list is compared only where a
    // single name is expected.
    auto names = [&] {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(folder)) v.push_back(e.path().filename().string());
        return v;
    };

    // Only the file is read-only; its folder stays writable. A rename over the file would still be
    // allowed by the system, so Save has to respect the mode of the file itself.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(t.Save(path, true), -1);
    EXPECT_EQ(slurp_file(path), old);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    // The size limit and the deadly signal belong in a child process; in this one they would end
    // the whole test run.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action kills the process. Were the signal ignored, the write would only
        // return an error and Save could tidy up, which is not the case wanted here.
        signal(SIGXFSZ, SIG_DFL);
        const rlimit lim{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        t.Save(path, true);
        // Reached only if the save was not killed, and then the signal check in the parent fails.
        // _exit skips destructors and exit handlers, so the child cannot remove the folder the
        // parent still uses.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the limit did not stop the save";
    EXPECT_EQ(slurp_file(path), old);
    // The tool file and one leftover; this proves there is something for the next save to clear
    // away.
    EXPECT_EQ(names().size(), 2u) << "the killed save's temporary";
    EXPECT_EQ(t.Save(path, true), 200);
    EXPECT_EQ(names(), std::vector<std::string>{"MVTOOL.TOL"});
}
