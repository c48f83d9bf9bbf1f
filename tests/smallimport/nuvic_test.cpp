// The Illustrator import plug-in through its exports: path operator cases
// and pstoedit's Illustrator files of PostScript fixtures.
#include <string>

#include "tests/smallimport/small_host.h"

namespace {

using namespace small_test;

class Nuvic : public SmallPlugin {
protected:
    Nuvic() : SmallPlugin("Nuvic") {}
    int read_body(const std::string& body) { return read_text("%!PS-Adobe-3.0\n%%EndSetup\n" + body, "art.ai"); }
};

// Path operators after the setup, and the records they give in the file's
// own coordinates.
TEST_F(Nuvic, PathOperatorsGivePolylines) {
    struct Case {
        const char* body;
        const char* records;
    };
    const Case cases[] = {
        // f closes the path with a line back to its start.
        {"0 0 m\n100 0 L\n100 100 L\nf\n", "PL*{L(0,0)-(100,0);L(100,0)-(100,100);L(100,100)-(0,0)}"},
        {"0 0 m\n100 0 L\nS\n", "PL{L(0,0)-(100,0)}"},
        // A zero-length line is dropped and the empty path with it.
        {"0 0 m\n0 0 L\nS\n5 5 m\n6 6 l\nS\n", "PL{L(5,5)-(6,6)}"},
        // Curves; v and y with a control point on an end are lines.
        {"0 0 m\n0 10 10 10 10 0 c\nN\n", "PL*{B(0,0)-(10,0)[(0,10)(10,10)];L(10,0)-(0,0)}"},
        {"10 10 m\n20 30 40 10 v\nS\n", "PL{B(10,10)-(40,10)[(10,10)(20,30)]}"},
        {"10 10 m\n20 30 40 10 y\nS\n", "PL{B(10,10)-(40,10)[(20,30)(40,10)]}"},
        {"10 10 m\n40 10 40 10 v\nS\n", "PL{L(10,10)-(40,10)}"},
        {"10 10 m\n10 10 40 10 Y\nS\n", "PL{L(10,10)-(40,10)}"},
        // A lone L draws nothing and leaves no operands behind.
        {"5 5 L\n0 0 m\n7 7 L\nS\n", "PL{L(0,0)-(7,7)}"},
        // Words: moveto and lineto are m and L; another word skips its line.
        {"0 0 moveto\n3 4 lineto\nXa 9 9 L\nS\n", "PL{L(0,0)-(3,4)}"},
        // More than 20 numbers: the first 20 are kept.
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 m\n5 5 L\nS\n", "PL{L(1,2)-(5,5)}"},
        // Too few operands take what an earlier operator left.
        {"0 0 m\n5 L\nS\n", "PL{L(0,0)-(5,0)}"},
        // Coordinates as they stand, several items on a line.
        {"72 72 m 144 72 L S\n", "PL{L(72,72)-(144,72)}"},
        // Painting, colour and dash lines are passed over.
        {"0 0 0 1 k\n1 w\n0 0 m\n1 1 L\n[] 0 d\nS\n", "PL{L(0,0)-(1,1)}"},
        // The path open at the end is finished, closed when it returns.
        {"0 0 m\n10 0 L\n10 10 L\n0 0 L\n", "PL*{L(0,0)-(10,0);L(10,0)-(10,10);L(10,10)-(0,0)}"},
        // Line ends of every kind.
        {"0 0 m\r\n5 0 L\r5 5 L\rS\r\n", "PL{L(0,0)-(5,0);L(5,0)-(5,5)}"},
        {"1e1 0 m 20 0 l S", "PL{L(10,0)-(20,0)}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_EQ(read_body(c.body), 0);
        EXPECT_EQ(got(), c.records);
        EXPECT_TRUE(list_sound(GetEHead()));
    }
}

// No data (no setup end, no path, a newer format): 99 with its two lines.
// The line count covers the prologue and every line end of the body.
TEST_F(Nuvic, NoDataAndTheLineCount) {
    const std::string text =
        "AI 檔沒有資料,或版本太新(V9 以上)\n請將檔案存成 V8 或更早的版本後再匯入";
    struct Case {
        const char* file;
        int result;
        int line;
    };
    const Case cases[] = {
        {"%!PS\n0 0 m\n5 5 L\nS\n", 99, 5},
        {"%!PS\n%%EndSetup\n%%Trailer\n", 99, 4},
        {"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n", 99, 3},
        {"", 99, 1},
        {"%!PS\n%%EndSetup\n0 0 m\n5 5 L\nS\n", 0, 6},
        {"%!PS\r\n%%EndSetup\r\n0 0 m 5 5 L S\r\n\r\n", 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(read_text(c.file), c.result);
        int line = 0;
        EXPECT_EQ(message(&line), c.result == 99 ? text : "");
        EXPECT_EQ(line, c.line);
    }
    const std::string missing = dir_ + "/nothing.ai";
    EXPECT_EQ(Read(missing.c_str()), 1);
    EXPECT_EQ(message(), "找不到檔案 \"" + missing + "\"");
    EXPECT_EQ(GetVersion(), 0x04000000u);
}

// pstoedit's Illustrator form of PostScript paths: the paths come back
// with the PostScript coordinates and their closed flags.
TEST_F(Nuvic, PstoeditPathsKeepTheirCoordinates) {
    if (find_tool("pstoedit").empty() || find_tool("gs").empty())
        GTEST_SKIP() << "pstoedit and ghostscript are needed for this case";
    const std::string ps =
        "%!PS\n"
        "newpath 100 100 moveto 200 100 lineto 200 250.5 lineto closepath stroke\n"
        "newpath 300 300 moveto 350 400 450 400 500 300 curveto 550 200 lineto stroke\n"
        "newpath 50 500 moveto 80 520 lineto 60 560 100 560 120 500 curveto closepath stroke\n"
        "showpage\n";
    const std::string in = write("paths.ps", ps);
    const std::string out = dir_ + "/paths.ai";
    const std::string cmd = "pstoedit -q -f ps2ai '" + in + "' '" + out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(Read(out.c_str()), 0) << message();
    EXPECT_EQ(got(),
              "PL*{L(100,100)-(200,100);L(200,100)-(200,250.5);L(200,250.5)-(100,100)} "
              "PL{B(300,300)-(500,300)[(350,400)(450,400)];L(500,300)-(550,200)} "
              "PL*{L(50,500)-(80,520);B(80,520)-(120,500)[(60,560)(100,560)];L(120,500)-(50,500)}");
}

}  // namespace
