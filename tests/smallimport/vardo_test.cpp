// The NC program import plug-in through its exports.
#include <string>

#include "tests/smallimport/small_host.h"

namespace {

using namespace small_test;

class Vardo : public SmallPlugin {
protected:
    Vardo() : SmallPlugin("Vardo") {}
};

// Programs and the records they give (text form of small_host.h).  The
// chain open at the end of the file stays a polyline, closed when it ends
// at its start.
TEST_F(Vardo, ProgramsGiveTheirToolPath) {
    struct Case {
        const char* program;
        const char* records;
    };
    const Case cases[] = {
        // The chord is the diameter: the centre is its midpoint.
        {"G2 X10 Y0 R5\n", "PL{A2(0,0)-(10,0)c(5,0)}"},
        // A negative radius takes the arc of more than half a turn.
        {"G3 X10 Y0 R-7\n", "PL{A3(0,0)-(10,0)c(5,-4.899)}"},
        {"G3 X10 Y0 R7\n", "PL{A3(0,0)-(10,0)c(5,4.899)}"},
        // A radius too short for the chord draws nothing but moves.
        {"G2 X10 Y0 R4\nG1 X20\n", "PL{L(10,0)-(20,0)}"},
        // The radius is remembered for a bare end point in arc mode ...
        {"G2 X10 Y0 R5\nX20 Y0\n", "PL{A2(0,0)-(10,0)c(5,0);A2(10,0)-(20,0)c(15,0)}"},
        // ... a negative one too, still the long arc ...
        {"G3 X10 Y0 R-7\nX20\n", "PL{A3(0,0)-(10,0)c(5,-4.899);A3(10,0)-(20,0)c(15,-4.899)}"},
        // ... but not after a block without R.
        {"G2 X10 Y0 I5\nX20\nG1 X30\n", "A2(0,0)-(10,0)c(5,0) PL{L(20,0)-(30,0)}"},
        // I and J as the absolute centre when only that reading fits.
        {"G1 X10\nG2 X20 Y0 I15 J0\n", "PL{L(0,0)-(10,0);A2(10,0)-(20,0)c(15,0)}"},
        // End at the start: a full circle.
        {"G0 X10\nG2 X10 Y0 I5 J0\n", "C(15,0)r5"},
        // Two half circles of one direction about one centre: one circle.
        {"G0 X10\nG2 X20 I5\nG2 X10 I-5\n", "C(15,0)r5"},
        {"G0 X10\nG3 X-10 I-10\nG3 X0 Y-10 I10\nG3 X10 Y0 I0 J10\n", "C(0,0)r10"},
        // Arcs that continue about the same centre are one arc, never more
        // than a turn.
        {"G0 X10\nG3 X0 Y10 I-10\nG3 X-10 Y0 I0 J-10\n", "PL{A3(10,0)-(-10,0)c(0,0)}"},
        {"G0 X10\nG3 X0 Y-10 I-10\nG3 X0 Y10 I0 J10\n", "PL{A3(10,0)-(0,-10)c(0,0);A3(0,-10)-(0,10)c(0,0)}"},
        // A plunge is a point and ends the chain.
        {"G1 X10\nG1 Z-1\nG1 X5\n", "L(0,0)-(10,0) P(10,0) PL{L(10,0)-(5,0)}"},
        // Drilling cycles give points until a motion code.
        {"G81 X1 Y1 Z-2 R1\nX2 Y2\nG80\nX3 Y3\nG0 X4 Y4\nX5\n", "P(1,1) P(2,2) P(3,3)"},
        // A dwell's X is no position.
        {"G1 X1\nG4 X2\nG1 Y1\n", "PL{L(0,0)-(1,0);L(1,0)-(1,1)}"},
        // The first G92 relabels; a later one keeps the drawing continuous.
        {"G1 X10\nG92 X0 Y0\nG1 X5\nG92 X0\nG1 X5\n", "L(0,0)-(10,0) PL{L(0,0)-(5,0);L(5,0)-(10,0)}"},
        // Inch programs in millimetres until G21, radii too.
        {"G20\nG1 X1 Y1\nG21\nG1 X2 Y1\n", "PL{L(0,0)-(25.4,25.4);L(25.4,25.4)-(2,1)}"},
        {"G20 G2 X1 R0.5\n", "PL{A2(0,0)-(25.4,0)c(12.7,0)}"},
        {"G20 G2 X1 I0.5\nG21 G1 X0\n", "PL*{A2(0,0)-(25.4,0)c(12.7,0);L(25.4,0)-(0,0)}"},
        // A lone K is dropped.
        {"G1 X1\nK5\nX2\n", "PL{L(0,0)-(1,0);L(1,0)-(2,0)}"},
        // Comments are passed over, whatever letters they hold.
        {"G1 X10 (X AXIS Y5)\nG1 Y10 ; X99 to the end\n(G1 X50)\nG1 X0 (\n", "PL{L(0,0)-(10,0);L(10,0)-(10,10);L(10,10)-(0,10)}"},
        {"G1.5 (X AXIS) X3\n", "PL{L(0,0)-(3,0)}"},
        // Incremental mode, and a chain that returns to its start.
        {"G91 G1 X10\nY10\nX-10\nY-10\n", "PL*{L(0,0)-(10,0);L(10,0)-(10,10);L(10,10)-(0,10);L(0,10)-(0,0)}"},
        // Rapid moves break the chain; a chain of one segment is a line.
        {"G1 X5\nG0 X7\nG1 X9\n", "L(0,0)-(5,0) PL{L(7,0)-(9,0)}"},
        // Numbers as the C library reads them; lower case is no word.
        {"G1 X1.2.3 Y-.5\ng1 x9\nN10 G01 X+2 F100. S3000 M3 T1\n", "PL{L(0,0)-(1.2,-0.5);L(1.2,-0.5)-(2,-0.5)}"},
        // Nothing to draw.
        {"", ""},
        {"%\nO1000\nM30\n%\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_EQ(read_text(c.program, "part.nc"), 0);
        EXPECT_EQ(got(), c.records);
        EXPECT_TRUE(list_sound(GetEHead()));
    }
}

// Every record carries the attributes of the read: layer 0, colour and
// line type by layer, width by layer, fill -1; each read adds a layer "0".
TEST_F(Vardo, RecordsOnLayerZeroByLayer) {
    ASSERT_EQ(read_text("G1 X5\nG0 X7\nG1 X9\nG0 X20\nG2 X20 I5\nG81 X1\nG1 X3\nX4\n"), 0);
    std::vector<const IMPORT_NODE*> all;
    ASSERT_TRUE(list_sound(GetEHead(), &all));
    ASSERT_EQ(all.size(), 7u);
    for (const IMPORT_NODE* n : all) {
        EXPECT_EQ(n->layer, 0);
        EXPECT_EQ(n->colour, IMPORT_BY_LAYER);
        EXPECT_EQ(n->ltype, IMPORT_BY_LAYER);
        EXPECT_EQ(n->width, IMPORT_WIDTH_BY_LAYER);
        if (n->kind == IK_CIRCLE) {
            EXPECT_EQ(static_cast<const IMPORT_CIRCLE*>(n)->fill, -1);
        }
        if (n->kind == IK_PLINE) {
            EXPECT_EQ(static_cast<const IMPORT_PLINE*>(n)->fill, -1);
        }
    }
    IMPORT_LAYER_TABLE* t = GetLayer();
    ASSERT_EQ(t->recs.size, 1);
    EXPECT_STREQ(t->recs.data[0].name.a, "0");
    ASSERT_EQ(read_text("G1 X1\n"), 0);
    EXPECT_EQ(GetLayer()->recs.size, 2);
    EXPECT_EQ(GetBlock("0"), nullptr);
    EXPECT_EQ(GetBlockHead()->no, 0);
    EXPECT_EQ(GetVersion(), 0x04000000u);
    EXPECT_EQ(SetFlagEx(0xFFFFFFFFu, 0x100u), 0x100u);
    Free();
    EXPECT_EQ(GetEHead()->no, 0);
    EXPECT_EQ(GetEHead()->first, nullptr);
}

// "ChainPolyline" of the plug-in's profile (no section), read at every
// read: 0 makes every move an entity of its own.
TEST_F(Vardo, ChainPolylineFromTheProfile) {
    ProfileFolder profile(dir_);
    const char* program = "G1 X10\nY10\nG2 X0 Y10 R5\n";
    struct Step {
        const char* ini;
        const char* records;
    };
    const Step steps[] = {
        {"[General]\nChainPolyline=0\n", "L(0,0)-(10,0) L(10,0)-(10,10) A2(10,10)-(0,10)c(5,10)"},
        {"ChainPolyline=1\n[Settings]\nChainPolyline=0\n", "PL{L(0,0)-(10,0);L(10,0)-(10,10);A2(10,10)-(0,10)c(5,10)}"},
        {"[Settings]\nChainPolyline=0\n", "PL{L(0,0)-(10,0);L(10,0)-(10,10);A2(10,10)-(0,10)c(5,10)}"},
        {"ChainPolyline=2\n", "L(0,0)-(10,0) L(10,0)-(10,10) A2(10,10)-(0,10)c(5,10)"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ini);
        profile.write("Vardo", s.ini);
        ASSERT_EQ(read_text(program), 0);
        EXPECT_EQ(got(), s.records);
    }
}

// Lines are read 255 characters at a time: a longer one is several blocks
// and several lines of the count, which names the block being executed
// (one more than the lines read at the end of the file).  The read tells
// the lines it cut, once.
TEST_F(Vardo, LongLinesAreSeveralBlocks) {
    std::string program = "G1" + std::string(260, ' ') + "X5\nX6\n";
    ASSERT_EQ(read_text(program), 0);
    EXPECT_EQ(got(), "PL{L(0,0)-(5,0);L(5,0)-(6,0)}");
    int line = 0;
    EXPECT_EQ(message(&line), "有 1 行超過 255 個字元,各分成數個單節讀取(第一個是第 1 行)");
    EXPECT_EQ(line, 4);
    // A comment goes on over the pieces of its line.
    program = "X0\nG1 X1 (" + std::string(600, 'X') + " Y7)\nX2\n" + std::string(255, ' ') + "\nX3" +
              std::string(300, ' ') + "\n";
    ASSERT_EQ(read_text(program), 0);
    EXPECT_EQ(got(), "PL{L(0,0)-(1,0);L(1,0)-(2,0);L(2,0)-(3,0)}");
    EXPECT_EQ(message(), "有 2 行超過 255 個字元,各分成數個單節讀取(第一個是第 2 行)");
    // Lines of 255 characters are whole: nothing to tell.
    ASSERT_EQ(read_text("G1 X1" + std::string(250, ' ') + "\nX2\n"), 0);
    EXPECT_EQ(message(), "");
}

// A file that is not there, or is a folder: 1 naming the path.
TEST_F(Vardo, MissingFileNamesThePath) {
    const std::string missing = dir_ + "/nothing.nc";
    EXPECT_EQ(Read(missing.c_str()), 1);
    EXPECT_EQ(message(), "找不到檔案 \"" + missing + "\"");
    EXPECT_EQ(GetEHead()->no, 0);
    EXPECT_EQ(GetLayer()->recs.size, 0);
    EXPECT_EQ(Read(dir_.c_str()), 1);
    EXPECT_EQ(message(), "找不到檔案 \"" + dir_ + "\"");
}

}  // namespace
