// The HPGL import plug-in through its exports: instruction cases, the test
// files that hp2xx ships, and pstoedit's HPGL of a PostScript polygon.
#include <cmath>
#include <fstream>
#include <string>

#include "tests/smallimport/small_host.h"
#include "tests/support/big_file.h"

namespace {

using namespace small_test;

class Ostrel : public SmallPlugin {
protected:
    Ostrel() : SmallPlugin("Ostrel") {}
};

const char* kHp2xxTests = "/usr/share/doc/hp2xx/hp-tests";

// The file is read as a stream: a large one is never held whole, and a
// data error still names its line.
TEST_F(Ostrel, LargeFilesAreReadAsAStream) {
    const std::string path = dir_ + "/big.plt";
    const uint64_t size = 24u << 20;
    ASSERT_TRUE(make_sparse_file(path, "IN;PU0,0;PD40,0;", size));
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::ate) << "\nPD40,40;PU;\nPA;\n\nCI;";
    const uint64_t peak = peak_rss_bytes();
    EXPECT_EQ(Read(path.c_str()), 40);
    EXPECT_EQ(got(), "PL{L(0,0)-(1,0);L(1,0)-(1,1)}");
    int line = 0;
    message(&line);
    EXPECT_EQ(line, 5) << "the line of the circle without its radius";
    EXPECT_LT(peak_rss_bytes(), peak + size / 2) << "the file was read whole";
}

// Instructions and the records they give, in millimetres (40 plotter
// units each).
TEST_F(Ostrel, InstructionsGiveWhatThePenDraws) {
    struct Case {
        const char* hpgl;
        const char* records;
    };
    const Case cases[] = {
        {"IN;SP1;PU0,0;PD4000,0,4000,4000;PU;", "PL{L(0,0)-(100,0);L(100,0)-(100,100)}"},
        // A chain of one segment ended by PU is that segment.
        {"PU;PA0,0;PD;PA40,0;PU;", "L(0,0)-(1,0)"},
        {"PU40,40;PD;PR40,0,0,40;PU;", "PL{L(1,1)-(2,1);L(2,1)-(2,2)}"},
        // A lone number is dropped.
        {"PA10,20,30;PD;PA40,20;", "PL{L(0.25,0.5)-(1,0.5)}"},
        // Arcs about a point: a quarter turn, a full turn, clockwise.
        {"PU40,0;PD;AA0,0,90;PU;", "A3(1,0)-(0,1)c(0,0)"},
        {"PU40,0;PD;AA0,0,-360;", "C(0,0)r1"},
        {"PU40,0;PD;AR-40,0,-90,5;PU;", "A2(1,0)-(0,-1)c(0,0)"},
        {"PU40,0;AA0,0,90;PD;PA0,80;", "PL{L(0,1)-(0,2)}"},
        // Arcs through three points; back at the start, a circle.
        {"PD;AT40,40,80,0;PU;", "A2(0,0)-(2,0)c(1,0)"},
        {"PD;AT40,0,0,0;", "C(0.5,0)r0.5"},
        {"PD;AT40,0,80,0;PU;", "L(0,0)-(2,0)"},
        // Every full set of three points of BZ and BR is a curve.
        {"PD;BZ0,40,40,40,40,0,40,-40,80,-40,80,0;", "PL{B(0,0)-(1,0)[(0,1)(1,1)];B(1,0)-(2,0)[(1,-1)(2,-1)]}"},
        {"PU40,0;PD;BR0,40,40,40,40,0,40,0,40,0;PU;", "B(1,0)-(2,0)[(1,1)(2,1)]"},
        // Circles: a circle entity, or chords as a closed polyline of its
        // own with the pen back at the centre.
        {"CI400;", "C(0,0)r10"},
        {"CI400,90;PD;PA0,40;",
         "PL*{L(10,0)-(0,10);L(0,10)-(-10,0);L(-10,0)-(0,-10);L(0,-10)-(10,0)} PL{L(0,0)-(0,1)}"},
        {"CI-400,90;", "PL*{L(-10,0)-(0,-10);L(0,-10)-(10,0);L(10,0)-(0,10);L(0,10)-(-10,0)}"},
        {"PD40,0;CI40;PA80,0;", "L(0,0)-(1,0) C(1,0)r1 PL{L(1,0)-(2,0)}"},
        // Rectangles are drawn whatever the pen.
        {"PU40,40;EA80,80;", "PL*{L(1,1)-(2,1);L(2,1)-(2,2);L(2,2)-(1,2);L(1,2)-(1,1)}"},
        {"PU40,40;RR40,40;PA120,0;PD160,0;",
         "PL*{L(1,1)-(2,1);L(2,1)-(2,2);L(2,2)-(1,2);L(1,2)-(1,1)} PL{L(3,0)-(4,0)}"},
        // A number ends where it cannot go on: ";" is optional.
        {"SP1PA400,0PD800,0PU", "L(10,0)-(20,0)"},
        {"PD40,0\nPU", "L(0,0)-(1,0)"},
        {"PD 40 , 0 40 40 ;", "PL{L(0,0)-(1,0);L(1,0)-(1,1)}"},
        // Labels up to their terminator; DT changes it.
        {"LBtext PD not drawn\x03PD40,0;", "PL{L(0,0)-(1,0)}"},
        {"DT;LBa PD text;PD40,0;", "PL{L(0,0)-(1,0)}"},
        {"DT@;LBPD40,40;@PD;PA0,40;", "PL{L(0,0)-(0,1)}"},
        // IN ends the chain and lifts the pen.
        {"PD40,0;IN;PA80,0;", "L(0,0)-(1,0)"},
        // Passed over: lower case, quoted text, encoded polylines, unknown
        // instructions and stray characters.
        {"pd;pa40,0;PD40,40;", "PL{L(0,0)-(1,1)}"},
        {"CO\"PD PA400,400\";PD40,0;", "PL{L(0,0)-(1,0)}"},
        {"PE<=C?AB;PD40,0;", "PL{L(0,0)-(1,0)}"},
        {"LT2,4PW0.3SC0,100,0,100;VS10;:#PD40,0;", "PL{L(0,0)-(1,0)}"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hpgl);
        ASSERT_EQ(read_text(c.hpgl, "drawing.plt"), 0);
        EXPECT_EQ(got(), c.records);
        EXPECT_TRUE(list_sound(GetEHead()));
    }
}

// An instruction without a number it needs: 40 naming the line it is on;
// what came before stays.
TEST_F(Ostrel, MissingNumberNamesItsLine) {
    struct Case {
        const char* hpgl;
        int line;
        const char* records;
    };
    const Case cases[] = {
        {"IN;\nPD;\r\nAA40,40;\nPD40,0;", 3, ""},
        {"PD40,0;\nCI;", 2, "PL{L(0,0)-(1,0)}"},
        {"BZ1,2,3;", 1, ""},
        {"\n\nPA0,0;EA5;PD40,0;", 3, ""},
        {"AT1,2,3\nPU", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hpgl);
        ASSERT_EQ(read_text(c.hpgl), 40);
        int line = 0;
        EXPECT_EQ(message(&line), "第 " + std::to_string(c.line) + " 行資料錯誤");
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(got(), c.records);
    }
    const std::string missing = dir_ + "/nothing.plt";
    EXPECT_EQ(Read(missing.c_str()), 1);
    EXPECT_EQ(message(), "找不到檔案 \"" + missing + "\"");
    EXPECT_EQ(GetVersion(), 0x04000000u);
}

// hp2xx's own test files, read where the package puts its documentation.
TEST_F(Ostrel, Hp2xxTestFiles) {
    const std::string folder = kHp2xxTests;
    if (access((folder + "/arcs.hp").c_str(), R_OK) != 0)
        GTEST_SKIP() << "hp2xx's test files are not installed (" << folder << ")";
    struct Case {
        const char* file;
        const char* records;
    };
    const Case cases[] = {
        // A closed outline of three lines and three arcs, then three
        // circles about (5, 7.5), two of them as chords.
        {"arcs.hp",
         "PL*{L(2.5,0)-(7.5,0);A3(7.5,0)-(10,2.5)c(7.5,2.5);L(10,2.5)-(10,7.5);A3(10,7.5)-(0,7.5)c(5,7.5);"
         "L(0,7.5)-(0,2.5);A2(0,2.5)-(2.5,0)c(0,0)}"},
        // One open polyline of two cubic curves.
        {"bz.hp",
         "PL{B(25.4,127)-(114.3,177.8)[(25.4,203.2)(139.7,127)];"
         "B(114.3,177.8)-(177.8,50.8)[(101.6,203.2)(177.8,190.5)]}"},
        // Instructions without semicolons: four lines, a polyline of two
        // lines and a clockwise arc, and a clockwise arc.
        {"at.hpg",
         "L(25,2.5)-(62.5,2.5) L(16.25,28.75)-(25,28.75) L(16.25,11.25)-(25,11.25) "
         "PL{L(25,2.5)-(25,37.5);L(25,37.5)-(62.5,37.5);A2(62.5,37.5)-(62.5,2.5)c(62.5,20)} "
         "A2(80,22.5)-(80,17.5)c(80,20) L(82.5,20)-(87.5,20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (Free) Free();
        ASSERT_EQ(Read((folder + "/" + c.file).c_str()), 0);
        const std::string all = got();
        EXPECT_EQ(all.substr(0, std::string(c.records).size()), c.records);
    }

    // The circles of arcs.hp.
    Free();
    ASSERT_EQ(Read((folder + "/arcs.hp").c_str()), 0);
    const IMPORT_EHEAD* h = GetEHead();
    ASSERT_EQ(h->no, 4);
    const double radii[3] = {1.25, 2.5, 3.75};
    const int chords[3] = {12, 0, 36};
    const IMPORT_NODE* n = h->first->next;
    for (int k = 0; k < 3; ++k, n = n->next) {
        SCOPED_TRACE(k);
        if (chords[k] == 0) {
            ASSERT_EQ(n->kind, IK_CIRCLE);
            EXPECT_EQ(describe(n), "C(5,7.5)r2.5");
            continue;
        }
        ASSERT_EQ(n->kind, IK_PLINE);
        auto* p = static_cast<const IMPORT_PLINE*>(n);
        EXPECT_TRUE(p->flags & INF_CLOSED);
        EXPECT_EQ(p->segs.no, chords[k]);
        for (const IMPORT_NODE* s = p->segs.first; s; s = s->next) {
            ASSERT_EQ(s->kind, IK_LINE);
            auto* l = static_cast<const IMPORT_LINE*>(s);
            EXPECT_NEAR(std::hypot(l->sp.x - 5, l->sp.y - 7.5), radii[k], 1e-9);
            EXPECT_NEAR(std::hypot(l->ep.x - 5, l->ep.y - 7.5), radii[k], 1e-9);
            EXPECT_GT(std::hypot(l->ep.x - l->sp.x, l->ep.y - l->sp.y), 1e-3);
        }
    }
}

// pstoedit's HPGL of a PostScript polygon: its corners at the PostScript
// coordinates in millimetres (points of 1/72 inch), within the rounding to
// whole plotter units.
TEST_F(Ostrel, PstoeditPolygonCorners) {
    if (find_tool("pstoedit").empty() || find_tool("gs").empty())
        GTEST_SKIP() << "pstoedit and ghostscript are needed for this case";
    const double corners[][2] = {{100, 150}, {300.5, 170}, {250, 400.25}, {90, 310}};
    std::string ps = "%!PS\nnewpath 100 150 moveto 300.5 170 lineto 250 400.25 lineto 90 310 lineto closepath "
                     "stroke\nshowpage\n";
    const std::string in = write("polygon.ps", ps);
    const std::string out = dir_ + "/polygon.hpgl";
    const std::string cmd = "pstoedit -q -f hpgl '" + in + "' '" + out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(Read(out.c_str()), 0);
    const IMPORT_EHEAD* h = GetEHead();
    ASSERT_EQ(h->no, 1) << got();
    ASSERT_EQ(h->first->kind, IK_PLINE) << got();
    auto* p = static_cast<const IMPORT_PLINE*>(h->first);
    EXPECT_TRUE(p->flags & INF_CLOSED);
    ASSERT_EQ(p->segs.no, 4) << got();
    int k = 0;
    for (const IMPORT_NODE* s = p->segs.first; s; s = s->next, ++k) {
        auto* l = static_cast<const IMPORT_LINE*>(s);
        EXPECT_NEAR(l->sp.x, corners[k][0] * 25.4 / 72, 0.03) << k;
        EXPECT_NEAR(l->sp.y, corners[k][1] * 25.4 / 72, 0.03) << k;
    }
}

}  // namespace
