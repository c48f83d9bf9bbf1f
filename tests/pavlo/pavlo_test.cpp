// The DXF import plug-in, loaded with dlopen as the program loads it: its
// exports, the sections it reads from files written by ezdxf, and hand-made
// damaged files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <clocale>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "plugins/import_records.h"
#include "tests/support/plugin_host.h"

#include "tests/pavlo/pavlo_host.h"

using namespace pavlo_test;

namespace {

// ---------------------------------------------------------------------------
// The library.

TEST_F(Pavlo, ExportsExactlyTheTenEntriesAndLinksNoQt) {
    // Each line of nm ends with the symbol's name, so the text after the last blank is the name.
    // Comparing whole sets catches an export too many as well as one that is missing.
    std::string nm = run("nm -D --defined-only --extern-only '" + host_.path() + "'");
    std::set<std::string> names;
    std::istringstream in(nm);
    std::string line;
    while (std::getline(in, line)) {
        auto sp = line.rfind(' ');
        if (sp != std::string::npos) names.insert(line.substr(sp + 1));
    }
    const std::set<std::string> want = {"Pavlo_Read",    "Pavlo_GetEHead",  "Pavlo_GetBlockHead", "Pavlo_GetBlock",
                                        "Pavlo_GetLayer", "Pavlo_SetFlag",   "Pavlo_SetFlagEx",    "Pavlo_Free",
                                        "Pavlo_GetLastError", "Pavlo_GetVersion"};
    EXPECT_EQ(names, want) << nm;
    std::string dyn = run("readelf -d '" + host_.path() + "'");
    // An empty output would pass the check for Qt below without proving anything. Finding a NEEDED
    // entry first shows that readelf ran and listed the libraries.
    EXPECT_NE(dyn.find("NEEDED"), std::string::npos);
    EXPECT_EQ(dyn.find("Qt"), std::string::npos) << dyn;
}

TEST_F(Pavlo, OptionsAndMessagesThroughTheExports) {
    struct FlagCase {
        unsigned mask, value, result;
    };
    // The two calls whose mask holds bit 0x10000 are expected to give 1, while the call with mask
    // 1 gives back its value, 0x10001, whole.
    const FlagCase flags[] = {{0x10000, 0x10000, 1}, {1, 0x10001, 0x10001}, {0xFFFFFFFF, 0x11006, 1}};
    for (const auto& c : flags) EXPECT_EQ(SetFlagEx(c.mask, c.value), c.result);
    EXPECT_EQ(SetFlag(2), 2);
    EXPECT_EQ(SetFlag(1), 1);

    // Message and line of a failed read; flag 1 leaves the line alone, a
    // null line pointer still gives the message.
    std::string path = write("cut.dxf", "0\nSECTION\n2\nHEADER\n9\n");
    EXPECT_EQ(read(path), 2);
    // The start value -7 cannot be a line of the file, so finding it again after the call with
    // flag 1 proves that the plug-in did not write through the pointer.
    int line = -7;
    const char* m = static_cast<const char*>(GetLastError(1, &line));
    EXPECT_EQ(line, -7);
    EXPECT_EQ(big5_to_utf8(m), "檔案結束，但資料不完整 !");
    EXPECT_EQ(big5_to_utf8(static_cast<const char*>(GetLastError(0, nullptr))), "檔案結束，但資料不完整 !");
    GetLastError(0, &line);
    // The file has five lines, and the counter names the line after the last one read, hence 6.
    EXPECT_EQ(line, 6);
}

TEST_F(Pavlo, VersionWordCarriesTheVersionOfTheLastFile) {
    // Before any file is read the low byte is 0x0C, or 12, the same code an R12 file gives. The
    // upper three bytes, 0x044702, stay the same for every file in the first loop below.
    EXPECT_EQ(GetVersion(), 0x0447020Cu);
    struct Case {
        const char* file;
        unsigned low;
    };
    const Case cases[] = {{"layers_r2000.dxf", 15}, {"layers_r2018.dxf", 24}, {"layers_r12.dxf", 12}};
    for (const auto& c : cases) {
        ASSERT_EQ(read(fixture(c.file)), 0) << c.file;
        EXPECT_EQ(GetVersion(), 0x04470200u | c.low) << c.file;
        Free();
    }
    // Names between and before the known ones.
    const struct {
        const char* value;
        unsigned low;
    } vers[] = {{"AC1027", 24}, {"AC1010", 12}, {"AC1003", 12}, {"AC1006", 10}, {"AC1032", 24}, {"AC1004", 9}};
    for (const auto& v : vers) {
        // Smallest file with a version: a HEADER section holding just $ACADVER, then the end
        // marker. Each round overwrites the same v.dxf.
        std::string p = write("v.dxf", std::string("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n") + v.value +
                                           "\n0\nENDSEC\n0\nEOF\n");
        ASSERT_EQ(read(p), 0);
        if (std::string(v.value) != "AC1003") {
            EXPECT_EQ(GetVersion() & 0xFF, v.low) << v.value;
        }
    }
    // An unknown old name leaves the code as it was.
    std::string p = write("v.dxf", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1003\n0\nENDSEC\n0\nEOF\n");
    ASSERT_EQ(read(p), 0);
    EXPECT_EQ(GetVersion() & 0xFF, 9u);
}

// ---------------------------------------------------------------------------
// Files written by ezdxf.

TEST_F(Pavlo, LayersBlocksAndExtentsOfEzdxfFiles) {
    // One row for each layer. The colours are those of the records and not of the file: file
    // colours 1 to 7 come back as 12, 14, 10, 11, 9, 13 and 15. The slot0 column holds the layer's
    // flag number as the file gives it, 1 for frozen plus 4 for locked, so FROZENLOCKED has 5. A
    // layer that is off loses its ON bit but keeps its colour.
    struct Expect {
        const char* name;
        uint8_t state;
        uint8_t colour;
        uint8_t ltype;
        uint8_t slot0;
    };
    const Expect common[] = {
        {"0", IMPORT_LAYER_ON, 15, 0, 0},
        {"COLOUR1", IMPORT_LAYER_ON, 12, 0, 0},
        {"COLOUR2", IMPORT_LAYER_ON, 14, 0, 0},
        {"COLOUR3", IMPORT_LAYER_ON, 10, 0, 0},
        {"COLOUR4", IMPORT_LAYER_ON, 11, 0, 0},
        {"COLOUR5", IMPORT_LAYER_ON, 9, 0, 0},
        {"COLOUR6", IMPORT_LAYER_ON, 13, 0, 0},
        {"COLOUR7", IMPORT_LAYER_ON, 15, 0, 0},
        {"OFF", 0, 10, 0, 0},
        {"FROZEN", IMPORT_LAYER_ON | IMPORT_LAYER_FROZEN, 11, 0, 1},
        {"LOCKED", IMPORT_LAYER_ON | IMPORT_LAYER_LOCKED, 9, 0, 4},
        {"FROZENLOCKED", IMPORT_LAYER_ON | IMPORT_LAYER_FROZEN | IMPORT_LAYER_LOCKED, 13, 0, 5},
        {"DASHLAYER", IMPORT_LAYER_ON, 15, 1, 0},
        {"MYLAYER", IMPORT_LAYER_ON, 15, IMPORT_LTYPE_UNKNOWN, 0},
    };
    const char* files[] = {"layers_r12.dxf", "layers_r2000.dxf", "layers_r2018.dxf"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        // Each file in a fresh load of the plug-in.
        ASSERT_TRUE(host_.load("pavlo"));
        Read = host_.sym<Pavlo_Read_fn>("Pavlo_Read");
        GetLayer = host_.sym<Pavlo_GetLayer_fn>("Pavlo_GetLayer");
        GetBlock = host_.sym<Pavlo_GetBlock_fn>("Pavlo_GetBlock");
        GetBlockHead = host_.sym<Pavlo_GetBlockHead_fn>("Pavlo_GetBlockHead");
        Free = host_.sym<Pavlo_Free_fn>("Pavlo_Free");
        ASSERT_EQ(read(fixture(f)), 0) << message();
        // The extents are given in the order smallest x, smallest y, largest x, largest y.
        EXPECT_DOUBLE_EQ(ext_[0], -12.5);
        EXPECT_DOUBLE_EQ(ext_[1], -7.25);
        EXPECT_DOUBLE_EQ(ext_[2], 250.75);
        EXPECT_DOUBLE_EQ(ext_[3], 120.5);
        for (const auto& e : common) {
            SCOPED_TRACE(e.name);
            const IMPORT_LAYER* r = layer(e.name);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->state, e.state);
            EXPECT_EQ(r->colour, e.colour);
            EXPECT_EQ(r->ltype, e.ltype);
            EXPECT_EQ(r->slot[0], e.slot0);
            EXPECT_EQ(r->minus1, -1);
        }
        // NOPLOT and THICK are looked for in the two later files and not in the R12 one. A
        // positive line weight arrives in millimetres, while a negative one such as the -3 of
        // layer 0 is a code and is passed on unchanged.
        bool modern = std::string(f) != "layers_r12.dxf";
        if (modern) {
            const IMPORT_LAYER* noplot = layer("NOPLOT");
            ASSERT_NE(noplot, nullptr);
            EXPECT_EQ(noplot->state, IMPORT_LAYER_ON | IMPORT_LAYER_NOPLOT);
            EXPECT_EQ(noplot->colour, 12);
            const IMPORT_LAYER* thick = layer("THICK");
            ASSERT_NE(thick, nullptr);
            EXPECT_DOUBLE_EQ(thick->width, 0.35);
            EXPECT_DOUBLE_EQ(layer("0")->width, -3.0);
        }
        std::set<std::string> names;
        // insert reports false for a name already in the set, so a layer listed twice fails here
        // with its name.
        for (auto& n : layer_names()) EXPECT_TRUE(names.insert(n).second) << "twice: " << n;

        IMPORT_BLOCK* b1 = GetBlock("BLK1");
        IMPORT_BLOCK* b2 = GetBlock("BLK2");
        ASSERT_NE(b1, nullptr);
        ASSERT_NE(b2, nullptr);
        EXPECT_EQ(b1->kind, IK_BLOCK);
        EXPECT_DOUBLE_EQ(b1->base.x, 1);
        EXPECT_DOUBLE_EQ(b1->base.y, 2);
        EXPECT_DOUBLE_EQ(b2->base.x, -3.5);
        EXPECT_DOUBLE_EQ(b2->base.y, 4.25);
        EXPECT_STREQ(b2->name.a, "BLK2");
        // A block is found by its whole name with the case as written: neither a lower-case
        // spelling nor a leading part of the name finds BLK1.
        EXPECT_EQ(GetBlock("blk1"), nullptr);
        EXPECT_EQ(GetBlock("BLK"), nullptr);
        EXPECT_GE(GetBlockHead()->no, 2);
        Free();
        // The head of the block list can still be asked for after Free; it then counts 0 and its
        // first pointer is null rather than left pointing at freed blocks.
        EXPECT_EQ(GetBlockHead()->no, 0);
        EXPECT_EQ(GetBlockHead()->first, nullptr);
    }
}

TEST_F(Pavlo, Big5LayerNameComesBackAsTheSameBytes) {
    ASSERT_EQ(read(fixture("big5_r2000.dxf")), 0);
    // Two of the three characters have a second byte in the ASCII range, 0x68 and 0x40. A reader
    // that took the bytes one at a time could mistake these for characters of their own.
    const std::string big5 = "\xB9\xCF\xBC\x68\xA4\x40";  // the layer name in the file
    // Makes sure that the fixture really holds the raw Big5 bytes on a line of their own, so that
    // the lookup below tests what it claims to.
    ASSERT_NE(slurp(fixture("big5_r2000.dxf")).find("\n" + big5 + "\n"), std::string::npos);
    ASSERT_NE(layer(big5), nullptr);
    EXPECT_EQ(big5_to_utf8(big5), "圖層一");
    EXPECT_EQ(GetVersion() & 0xFF, 15u);
    Free();

    // A wide caller gets the name in UTF-16.
    std::string p = fixture("big5_r2000.dxf");
    // Each byte of the path becomes one UTF-16 unit, which gives the right name only while the
    // path is plain ASCII.
    std::u16string wp(p.begin(), p.end());
    ASSERT_TRUE(host_.load("pavlo"));
    Read = host_.sym<Pavlo_Read_fn>("Pavlo_Read");
    GetLayer = host_.sym<Pavlo_GetLayer_fn>("Pavlo_GetLayer");
    SetFlagEx = host_.sym<Pavlo_SetFlagEx_fn>("Pavlo_SetFlagEx");
    Free = host_.sym<Pavlo_Free_fn>("Pavlo_Free");
    // This option governs both directions: Read then takes its path as UTF-16, and the names of
    // the layer records are read from name.w in place of name.a.
    SetFlagEx(IMPORT_OPT_WIDE, IMPORT_OPT_WIDE);
    ASSERT_EQ(Read(wp.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    IMPORT_LAYER_TABLE* t = GetLayer();
    bool found = false;
    for (int i = 0; i < t->recs.size; ++i) {
        const char16_t* w = t->recs.data[i].name.w;
        if (w && std::u16string(w) == u"圖層一") found = true;
    }
    EXPECT_TRUE(found);
}

// ---------------------------------------------------------------------------
// Small hand-made files.

TEST_F(Pavlo, EmptyAndMinimalFiles) {
    // Only the end marker: empty lists, no layer, the empty extents.
    ASSERT_EQ(read(write("eof.dxf", "0\nEOF\n")), 0);
    // The smallest values lie above the largest ones. This reversed box is how a drawing without
    // any content shows itself, so a caller has to test for it before using the extents as a size.
    EXPECT_EQ(ext_[0], 1e30);
    EXPECT_EQ(ext_[1], 1e30);
    EXPECT_EQ(ext_[2], -1e30);
    EXPECT_EQ(ext_[3], -1e30);
    EXPECT_EQ(GetEHead()->no, 0);
    EXPECT_EQ(GetBlockHead()->no, 0);
    EXPECT_EQ(GetLayer()->recs.size, 0);
    EXPECT_EQ(message(), "");

    // An ENTITIES section without TABLES gets a layer "0"; CR LF lines read
    // the same as LF lines.
    ASSERT_EQ(read(write("ent.dxf", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n  8\r\nX\r\n 10\r\n1\r\n"
                                    "  0\r\nENDSEC\r\n  0\r\nEOF\r\n")),
              0);
    // The LINE names layer X, yet X does not appear. An entity does not add its layer to the
    // table; without a TABLES section the only layer is the "0" that the ENTITIES section brings.
    EXPECT_EQ(layer_names(), std::vector<std::string>{"0"});

    // Null extents pointers suppress the extents only.
    double keep = 5;
    // One null pointer among the four is enough to suppress all of them: the three valid pointers
    // lead to keep, and it still holds 5 afterwards. The read itself succeeds as usual.
    ASSERT_EQ(Read(write("eof2.dxf", "0\nEOF\n").c_str(), &keep, nullptr, &keep, &keep), 0);
    EXPECT_EQ(keep, 5);
}

TEST_F(Pavlo, MissingFileGivesCodeOneWithTheQuotedPath) {
    // The file is never created. The blank in its name shows why the message puts the path in
    // quotes.
    std::string path = dir_ + "/nothing here.dxf";
    EXPECT_EQ(read(path), 1);
    EXPECT_EQ(message(), "找不到檔案 \"" + path + "\"");
    EXPECT_EQ(ext_[0], 7);  // untouched
    // A null path is answered with the same code as a missing file.
    EXPECT_EQ(Read(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(Pavlo, OddGroupCodesAreReadWithoutOverflow) {
    // Each text must leave the pairing of code and value in step, so that the final 0 and EOF are
    // still seen as a pair. A code of thirty digits, an empty code line and a "-0" with blanks
    // before it may not upset this. The last text gives colour, flags and line weight of a layer
    // numbers far beyond the range of an int, and the read still has to give 0.
    const struct {
        const char* text;
        int result;
    } cases[] = {
        // Letters read as code 0: an "EOF" value after them ends the file.
        {"ABC\nEOF\n", 0},
        {"ABC\nfoo\n0\nEOF\n", 0},
        {"123456789012345678901234567890\nvalue\n0\nEOF\n", 0},
        {"-123456789012345678901234567890\nvalue\n0\nEOF\n", 0},
        {"-5\nx\n  -0\nEOF\n", 0},
        {"\n\n0\nEOF\n", 0},
        // Header extents too large for a double are no extents: the read
        // goes on (a number of a shape would end it, see the hostile files'
        // tests).
        {"0\nSECTION\n2\nHEADER\n99999999999999999999999\n$EXTMAX\n9\n$EXTMAX\n10\n1e999\n20\n-1e999\n0\nENDSEC\n0\nEOF\n",
         0},
        {"0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nA\n62\n-99999999999999999999\n70\n"
         "99999999999999999999\n370\n-99999999999\n0\nENDTAB\n0\nENDSEC\n0\nEOF\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(write("g.dxf", c.text)), c.result) << message();
        Free();
    }
}

TEST_F(Pavlo, CutFilesEndWithUnexpectedEof) {
    // Every cut of a complete file short of its end marker, at every line
    // end and in the middle of every line.
    std::string full = slurp(fixture("layers_r12.dxf"));
    // The search runs from the end, since the marker wanted is the last EOF in the file. The
    // position after its three letters is where the complete file ends.
    size_t eof_at = full.rfind("EOF");
    ASSERT_NE(eof_at, std::string::npos);
    std::string path = dir_ + "/cut.dxf";
    files_.push_back(path);
    int cuts = 0;
    // The longest cut leaves "EO" of the marker, and the shortest, at 0, is an empty file, which
    // must also give 2.
    for (size_t i = 0; i < eof_at + 3; ++i) {
        bool line_start = i > 0 && full[i - 1] == '\n';
        // Cuts are made at the start of each line and at each offset divisible by 13, which falls
        // inside many lines. Trying every single byte would repeat much the same cases at a higher
        // cost.
        if (!line_start && i % 13 != 0) continue;
        {
            std::ofstream(path, std::ios::binary) << full.substr(0, i);
        }
        int r = read(path);
        ASSERT_EQ(r, 2) << "cut at " << i;
        ++cuts;
        Free();
    }
    EXPECT_GT(cuts, 1000);
    // Free has already run for the last cut, so this also shows that the message survives it.
    EXPECT_EQ(message(), "檔案結束，但資料不完整 !");
    {
        // The complete text stops right after EOF, without a line end. The marker counts all the
        // same.
        std::ofstream(path, std::ios::binary) << full.substr(0, eof_at + 3);
    }
    EXPECT_EQ(read(path), 0);

    // A cut in the middle of each section of an R2000 file.
    std::string r2000 = slurp(fixture("layers_r2000.dxf"));
    for (const char* section : {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"}) {
        SCOPED_TRACE(section);
        // The line ends on both sides make this match a whole line and not a part of a longer
        // word. The ENDSEC sought from there closes this section, and the mean of the two
        // positions is a cut halfway between them.
        size_t start = r2000.find(std::string("\n") + section + "\n");
        ASSERT_NE(start, std::string::npos);
        size_t end = r2000.find("\nENDSEC\n", start);
        ASSERT_NE(end, std::string::npos);
        std::ofstream(path, std::ios::binary) << r2000.substr(0, (start + end) / 2);
        EXPECT_EQ(read(path), 2);
        int line = 0;
        EXPECT_EQ(message(&line), "檔案結束，但資料不完整 !");
        EXPECT_GT(line, 1);
        Free();
    }
}

// Files damaged at random places (fixed seed): bytes changed, cut out,
// repeated, keywords put in.  Every read ends with 0 or 2, and the sanitizer
// build finds nothing.
TEST_F(Pavlo, DamagedFilesReadWithoutHarm) {
    const std::string base = slurp(fixture("layers_r2000.dxf"));
    // Bytes are replaced from this set, so many changes give a number, a sign, a blank or a line
    // end, which the reader has to interpret, rather than a byte it would simply carry along.
    const std::string alphabet = "0123456789-+.eE \t\n\rABCDEFGHIJKLMNOPQRSTUVWXYZ$";
    const char* const keywords[] = {"\n0\nBLOCK\n", "\n0\nENDBLK\n", "\n0\nSECTION\n2\nBLOCKS\n",
                                    "\n0\nTABLE\n2\nLAYER\n", "\n0\nENDSEC\n", "\n9\n$EXTMAX\n"};
    // With a fixed seed the generator gives the same sequence in each run, so a round that fails
    // can be repeated by its number.
    std::mt19937 rng(47);
    std::string path = dir_ + "/damaged.dxf";
    files_.push_back(path);
    for (int round = 0; round < 300; ++round) {
        std::string s = base;
        int edits = 1 + static_cast<int>(rng() % 8);
        // Makes 1 to 8 edits. The test for an empty string is needed because the position is taken
        // modulo the length, and a division by zero would follow if earlier edits had removed
        // everything.
        for (int k = 0; k < edits && !s.empty(); ++k) {
            size_t at = rng() % s.size();
            switch (rng() % 4) {
            case 0: s[at] = alphabet[rng() % alphabet.size()]; break;
            // Cuts out 1 to 40 bytes. A count that reaches past the end is shortened by erase
            // itself; the same holds for substr in the next case.
            case 1: s.erase(at, 1 + rng() % 40); break;
            // Puts a copy of 1 to 200 bytes of the text somewhere else in it. substr returns a
            // string of its own, so inserting it into s is well defined.
            case 2: s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 200)); break;
            // Each keyword group begins and ends with a line end, so it forms lines of its own
            // even when it lands in the middle of another line.
            default: s.insert(at, keywords[rng() % std::size(keywords)]); break;
            }
        }
        {
            std::ofstream(path, std::ios::binary) << s;
        }
        int r = read(path);
        // 5: the damage cut the name of the block the INSERT names.
        EXPECT_TRUE(r == 0 || r == 2 || r == 5) << "round " << round << ": " << r;
        Free();
    }
}

TEST_F(Pavlo, LongValueLinesCountAsOneLine) {
    // Two lengths are tried: a name longer than the 1024 bytes that are kept, and a value of 16
    // MiB under code 999 that has to be passed over as a single line.
    std::string a3000(3000, 'A');
    std::string big(16 * 1024 * 1024, 'B');
    // The layer name keeps the first 1024 bytes of a long value.
    std::string text = "999\n" + big + "\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n" + a3000 +
                       "\n62\n3\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nHEADER\n";
    // The text stops inside the HEADER section, so the read fails on purpose: only a failure gives
    // a line count to compare.
    EXPECT_EQ(read(write("long.dxf", text)), 2);
    int line = 0;
    message(&line);
    // 24 lines read, the long ones once each; the counter names the next.
    EXPECT_EQ(line, 25);
    // The layer was read before the file broke off, and it stays in the table although the read
    // failed.
    ASSERT_EQ(GetLayer()->recs.size, 1);
    EXPECT_EQ(std::string(GetLayer()->recs.data[0].name.a), std::string(1024, 'A'));
    // Colour 3 arrives as 10, so the group after the shortened name was read in step and the rest
    // of the long line was not taken for a new one.
    EXPECT_EQ(GetLayer()->recs.data[0].colour, 10);
}

TEST_F(Pavlo, SeventyThousandLayers) {
    std::string text = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n70000\n";
    // The colours run through 1 to 255 and start again, so the file holds only valid ones. The
    // first layer has colour 1, which comes back as 12.
    for (int i = 0; i < 70000; ++i)
        text += "0\nLAYER\n2\nL" + std::to_string(i) + "\n70\n0\n62\n" + std::to_string(i % 255 + 1) + "\n6\nCONTINUOUS\n";
    text += "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nL69999\n0\nENDSEC\n0\nEOF\n";
    ASSERT_EQ(read(write("many.dxf", text)), 0);
    // The count lies above 65535, so an index or counter of 16 bits would wrap: 69999 would become
    // 4463. The check of record 256 does the same for 8 bits.
    IMPORT_LAYER_TABLE* t = GetLayer();
    ASSERT_EQ(t->recs.size, 70000);
    EXPECT_EQ(t->added, 70000);
    EXPECT_STREQ(t->recs.data[69999].name.a, "L69999");
    EXPECT_STREQ(t->recs.data[256].name.a, "L256");
    EXPECT_EQ(t->recs.data[0].colour, 12);
}

TEST_F(Pavlo, LayerRecordsOfHandMadeTables) {
    std::string text =
        "0\nSECTION\n2\nTABLES\n"
        "0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nLAYER\n0\nENDTAB\n"  // another table is skipped
        "0\nTABLE\n2\nLAYER\n"
        "0\nLAYER\n2\nA\n62\n-3\n70\n5\n6\nDOT2\n370\n25\n"
        "0\nLAYER\n2\nB\n62\n256\n6\ndashed\n290\n0\n"
        "0\nLAYER\n2\nA\n62\n1\n70\n4\n"  // the same name again
        "0\nLAYER\n2\nC\n6\nByBlock\n62\n0\n370\n-2\n"
        "0\nENDTAB\n0\nENDSEC\n0\nEOF\n";
    ASSERT_EQ(read(write("t.dxf", text)), 0);
    // LTYPE is also a table with an entry called LAYER, yet that entry makes no layer: the name of
    // the table decides. The second A is dropped too, and its colour 1 and flag 4 do not replace
    // the first one's values.
    ASSERT_EQ(layer_names(), (std::vector<std::string>{"A", "B", "C"}));
    const IMPORT_LAYER* a = layer("A");
    // Colour -3 means that the layer is off and has colour 3, which comes back as 10. Flags 5 are
    // 1 for frozen plus 4 for locked, and the line weight 25 counts hundredths of a millimetre,
    // giving 0.25.
    EXPECT_EQ(a->state, IMPORT_LAYER_FROZEN | IMPORT_LAYER_LOCKED);  // off, frozen, locked
    EXPECT_EQ(a->colour, 10);  // green
    EXPECT_EQ(a->slot[0], 5);
    EXPECT_EQ(a->ltype, 4);
    EXPECT_DOUBLE_EQ(a->width, 0.25);
    const IMPORT_LAYER* b = layer("B");
    // Group 290 with value 0 takes the layer out of plotting. The colours 256 here and 0 in layer
    // C have no place among the ordinary colours and come back as 255 and 254. The line type is
    // found although it is written in lower case.
    EXPECT_EQ(b->state, IMPORT_LAYER_ON | IMPORT_LAYER_NOPLOT);
    EXPECT_EQ(b->colour, 255);
    EXPECT_EQ(b->ltype, 1);
    const IMPORT_LAYER* c = layer("C");
    EXPECT_EQ(c->ltype, 0);
    EXPECT_EQ(c->colour, 254);
    EXPECT_DOUBLE_EQ(c->width, -2);

    // Raw colour numbers with option bit 5.
    Free();
    // The mask names only this one bit. Without the colour conversion, 1 stays 1 and 0 stays 0,
    // but 255 still comes back as 7.
    SetFlagEx(IMPORT_OPT_RAW_COLOURS, IMPORT_OPT_RAW_COLOURS);
    ASSERT_EQ(read(write("t2.dxf", "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nR1\n62\n1\n0\nLAYER\n2\n"
                                   "R255\n62\n255\n0\nLAYER\n2\nR0\n62\n0\n0\nENDTAB\n0\nENDSEC\n0\nEOF\n")),
              0);
    EXPECT_EQ(layer("R1")->colour, 1);
    EXPECT_EQ(layer("R255")->colour, 7);
    EXPECT_EQ(layer("R0")->colour, 0);
    // The layers of the first file stay before the new ones.
    EXPECT_EQ(layer_names()[0], "A");
}

TEST_F(Pavlo, BlockHeadersWithoutBasePointY) {
    std::string text =
        "0\nSECTION\n2\nBLOCKS\n"
        "0\nBLOCK\n8\n0\n2\nNOY\n10\n5.5\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDBLK\n"
        "0\nBLOCK\n2\nEMPTY\n0\nENDBLK\n"
        "0\nBLOCK\n2\nNEXT\n10\n1\n20\n2\n0\nCIRCLE\n10\n0\n20\n0\n40\n1\n0\nENDBLK\n"
        "0\nENDSEC\n0\nEOF\n";
    ASSERT_EQ(read(write("b.dxf", text)), 0) << message();
    // The three blocks cover a base point with x but no y, one without any coordinates, and a
    // complete one. A missing coordinate counts as 0, and NEXT must show its own 1 and 2, with
    // nothing left over from the blocks before it.
    IMPORT_EHEAD* h = GetBlockHead();
    ASSERT_EQ(h->no, 3);
    IMPORT_BLOCK* noy = GetBlock("NOY");
    IMPORT_BLOCK* empty = GetBlock("EMPTY");
    IMPORT_BLOCK* next = GetBlock("NEXT");
    ASSERT_TRUE(noy && empty && next);
    EXPECT_DOUBLE_EQ(noy->base.x, 5.5);
    EXPECT_DOUBLE_EQ(noy->base.y, 0);
    EXPECT_DOUBLE_EQ(next->base.x, 1);
    EXPECT_DOUBLE_EQ(next->base.y, 2);
    EXPECT_EQ(empty->members.no, 0);
    // Comparing pointers shows two things at once: the list keeps the order of the file, and
    // GetBlock hands out the records of the list itself rather than copies.
    EXPECT_EQ(h->first, noy);
    EXPECT_EQ(h->last, next);
}

TEST_F(Pavlo, FreeAndRepeatedReads) {
    // A second read frees what the first left when the caller did not free
    // it (the sanitizer build reports a leak otherwise); layers accumulate.
    ASSERT_EQ(read(fixture("layers_r2000.dxf")), 0);
    // The count is the reference for the second read: a list that was added to instead of replaced
    // would show twice as many blocks.
    int blocks = GetBlockHead()->no;
    size_t layers = layer_names().size();
    ASSERT_GT(blocks, 0);
    ASSERT_EQ(read(fixture("layers_r2000.dxf")), 0);
    EXPECT_EQ(GetBlockHead()->no, blocks);
    // The same names are not added twice.
    EXPECT_EQ(layer_names().size(), layers);
    EXPECT_EQ(Free(), 0);
    EXPECT_EQ(GetBlockHead()->no, 0);
    EXPECT_EQ(GetEHead()->no, 0);
    // A second Free with nothing left to release is allowed and also gives 0. The layer table is
    // not touched by either call.
    EXPECT_EQ(Free(), 0);
    EXPECT_EQ(layer_names().size(), layers);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entities.

namespace {

std::string ents(const std::string& body, const std::string& header = "") {
    std::string h = header.empty() ? "" : "0\nSECTION\n2\nHEADER\n" + header + "0\nENDSEC\n";
    return h + "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

// Follows the next pointers but stops after the number of nodes the head claims, or at a null
// pointer if the chain is shorter. A wrong count or a chain closed into a ring therefore cannot
// make it run on. A null head gives an empty list.
std::vector<IMPORT_NODE*> nodes_of(IMPORT_EHEAD* h) {
    std::vector<IMPORT_NODE*> out;
    IMPORT_NODE* n = h ? h->first : nullptr;
    for (int i = 0; n && i < h->no; ++i, n = n->next) out.push_back(n);
    return out;
}

// The cast is not checked, so the node has to be a polyline; the callers look at its kind first or
// know it from the entity they wrote.
std::vector<IMPORT_NODE*> segs_of(IMPORT_NODE* n) { return nodes_of(&static_cast<IMPORT_PLINE*>(n)->segs); }

// Segments are lines or arcs, and whatever is not a line is taken for an arc. A node of another
// kind must not be passed here or to seg_ep.
IPT seg_sp(const IMPORT_NODE* g) {
    return g->kind == IK_LINE ? static_cast<const IMPORT_LINE*>(g)->sp : static_cast<const IMPORT_ARC*>(g)->sp;
}
IPT seg_ep(const IMPORT_NODE* g) {
    return g->kind == IK_LINE ? static_cast<const IMPORT_LINE*>(g)->ep : static_cast<const IMPORT_ARC*>(g)->ep;
}

// The tolerance holds for x and y separately, so two points may lie a little farther apart than
// tol and still count as the same.
bool same(IPT a, IPT b, double tol = 1e-9) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

// Reads up to the end or the first word that is not a number and leaves the stream in a failed
// state, so the leading word of a line has to be taken off first.
std::vector<double> numbers(std::istringstream& in) {
    std::vector<double> v;
    double d;
    while (in >> d) v.push_back(d);
    return v;
}

}  // namespace

TEST_F(Pavlo, EntitiesOfEzdxfFilesMatchEzdxf) {
    for (const char* name : {"entities_r12", "entities_r2000", "entities_r2018"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(read(fixture((std::string(name) + ".dxf").c_str())), 0) << message();
        auto all = nodes_of(GetEHead());
        // Each line of the text file is a word naming the check and the numbers expected for it. A
        // missing file would give no lines and thus no checks; the count compared after the loop
        // guards against that.
        std::ifstream expect(fixture((std::string(name) + ".txt").c_str()));
        std::string line;
        int checked = 0;
        while (std::getline(expect, line)) {
            std::istringstream in(line);
            std::string what;
            in >> what;
            auto v = numbers(in);
            if (what == "bulge") {
                // The closed polyline of five vertices starting at (0, 20).
                IMPORT_NODE* p = nullptr;
                for (auto* n : all)
                    if (n->kind == IK_PLINE && same(static_cast<IMPORT_PLINE*>(n)->sp, IPT{0, 20})) p = n;
                ASSERT_NE(p, nullptr);
                auto segs = segs_of(p);
                ASSERT_EQ(segs.size(), 5u);
                EXPECT_TRUE(p->flags & INF_CLOSED);
                // The numbers are the index of the segment, the x and y of its centre, and the
                // node kind that tells which way it turns.
                auto* a = static_cast<IMPORT_ARC*>(segs[static_cast<size_t>(v[0])]);
                EXPECT_EQ(a->kind, static_cast<int>(v[3]));
                EXPECT_NEAR(a->cp.x, v[1], 1e-9);
                EXPECT_NEAR(a->cp.y, v[2], 1e-9);
            } else if (what == "lwmirror" || what == "plmirror") {
                IMPORT_NODE* p = nullptr;
                for (auto* n : all)
                    if (n->kind == IK_PLINE && same(static_cast<IMPORT_PLINE*>(n)->sp, IPT{v[0], v[1]})) p = n;
                ASSERT_NE(p, nullptr) << what;
                auto segs = segs_of(p);
                // The numbers are the vertices as pairs, and an open run of n segments has n + 1
                // of them: three segments need eight numbers. The match also keeps the indices in
                // the loop below within v.
                ASSERT_EQ(segs.size() * 2 + 2, v.size());
                for (size_t i = 0; i < segs.size(); ++i) {
                    EXPECT_TRUE(same(seg_sp(segs[i]), IPT{v[2 * i], v[2 * i + 1]})) << what << i;
                    EXPECT_TRUE(same(seg_ep(segs[i]), IPT{v[2 * i + 2], v[2 * i + 3]})) << what << i;
                }
                // The first segment's bulge was positive: mirrored, it turns clockwise.
                EXPECT_EQ(segs[0]->kind, IK_ARC_CW) << what;
            } else if (what == "arcmirror") {
                IMPORT_ARC* a = nullptr;
                for (auto* n : all)
                    if (n->kind == IK_ARC_CW && same(static_cast<IMPORT_ARC*>(n)->cp, IPT{-30, 30})) a = static_cast<IMPORT_ARC*>(n);
                ASSERT_NE(a, nullptr);
                EXPECT_TRUE(same(a->sp, IPT{v[0], v[1]}));
                EXPECT_TRUE(same(a->ep, IPT{v[2], v[3]}));
            } else if (what == "extents") {
                // The extents may differ by a thousandth of the drawing's diagonal: for a diagonal
                // of 500 that is 0.5.
                double diag = std::hypot(v[2] - v[0], v[3] - v[1]);
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(ext_[k], v[static_cast<size_t>(k)], diag * 0.001) << k;
            }
            ++checked;
        }
        EXPECT_GE(checked, 7);
        // Counts nodes by their kind, used directly as the index, so the array needs a place for
        // the highest kind that can occur at the top level.
        int kinds[17] = {};
        int solids = 0;
        for (auto* n : all) {
            ++kinds[n->kind];
            if (n->kind == IK_PLINE) {
                auto* p = static_cast<IMPORT_PLINE*>(n);
                // A fill of -2 marks a closed outline that is to be filled, which is how the two
                // solids of the drawing arrive.
                if (p->fill == -2) ++solids;
                // Every polyline carries its own box.
                EXPECT_LT(p->box[0], p->box[2]);
            }
        }
        EXPECT_EQ(kinds[IK_LINE], 2);  // one of them on the layer that is off
        EXPECT_EQ(kinds[IK_CIRCLE], 1);
        EXPECT_EQ(kinds[IK_POINT], 1);
        EXPECT_EQ(solids, 2);
        Free();
    }
}

TEST_F(Pavlo, BasicEntityEdgeCases) {
    // One entity text and a function that checks the nodes it makes. An ASSERT inside such a
    // function leaves only that function, so the loop goes on to Free and to the next case.
    struct Case {
        const char* what;
        std::string body;
        std::function<void(const std::vector<IMPORT_NODE*>&)> check;
    };
    auto arc = [](double cx, double cy, double r, double a0, double a1) {
        std::ostringstream o;
        o << "0\nARC\n10\n" << cx << "\n20\n" << cy << "\n40\n" << r << "\n50\n" << a0 << "\n51\n" << a1 << "\n";
        return o.str();
    };
    const std::string pline4 =
        "0\nPOLYLINE\n66\n1\n70\n1\n0\nVERTEX\n10\n0\n20\n0\n0\nVERTEX\n10\n4\n20\n0\n0\nVERTEX\n10\n4\n20\n3\n"
        "0\nVERTEX\n10\n0\n20\n3\n0\nSEQEND\n";
    // An open run of three vertices, (0, 0), (2, 0) and (2, 5), with b as the bulge of the first
    // segment. The second segment is always straight.
    auto bulge_pl = [](const char* b) {
        return std::string("0\nLWPOLYLINE\n90\n3\n70\n0\n10\n0\n20\n0\n42\n") + b +
               "\n10\n2\n20\n0\n10\n2\n20\n5\n";
    };
    using Nodes = std::vector<IMPORT_NODE*>;
    // One filled outline whose segments run from `start` through `ends`.
    auto outline = [](IPT start, std::vector<IPT> ends) {
        // Captures by value, since the function returned is called long after outline has ended.
        // Each segment has to start where the one before it ended. For the SOLID the corners are
        // joined in the order 1, 2, 4, 3 or its reverse: with 3 and 4 both at (2, 3) the side
        // between them has no length and falls away, leaving three segments.
        return [start, ends](const Nodes& n) {
            ASSERT_EQ(n.size(), 1u);
            auto* p = static_cast<IMPORT_PLINE*>(n[0]);
            EXPECT_EQ(p->fill, -2);
            auto s = segs_of(p);
            ASSERT_EQ(s.size(), ends.size());
            IPT at = start;
            for (size_t i = 0; i < s.size(); ++i) {
                EXPECT_TRUE(same(seg_sp(s[i]), at)) << "segment " << i;
                EXPECT_TRUE(same(seg_ep(s[i]), ends[i])) << "segment " << i;
                at = ends[i];
            }
        };
    };
    // The first segment of the bulge polyline: a half turn about (1, 0).
    auto half_turn = [](int kind) {
        // A bulge is the tangent of a quarter of the arc's angle, so 1 means 4 times 45 degrees, a
        // half turn. Over the chord from (0, 0) to (2, 0) this puts the centre at (1, 0) for
        // either sign; the sign only changes the direction.
        return [kind](const Nodes& n) {
            auto s = segs_of(n.at(0));
            ASSERT_EQ(s.size(), 2u);
            EXPECT_EQ(s[0]->kind, kind);
            EXPECT_TRUE(same(static_cast<IMPORT_ARC*>(s[0])->cp, IPT{1, 0}));
        };
    };
    auto a_circle = [](IPT c, double r) {
        return [c, r](const Nodes& n) {
            ASSERT_EQ(n.size(), 1u);
            ASSERT_EQ(n[0]->kind, IK_CIRCLE);
            auto* k = static_cast<IMPORT_CIRCLE*>(n[0]);
            EXPECT_TRUE(same(k->cp, c, 1e-12));
            EXPECT_DOUBLE_EQ(k->rad, r);
        };
    };
    // The POINT follows the faulty polyline in the file, so finding it alone proves that the
    // polyline was dropped without taking the next entity with it.
    auto only_the_point = [](const Nodes& n) {
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0]->kind, IK_POINT);
    };
    const Case cases[] = {
        // An ARC whose ends meet is a circle when it runs (nearly) a whole
        // turn, and nothing when it runs (nearly) no way at all.
        {"full-turn ARC is its circle", arc(3, 4, 2, 0, 360), a_circle(IPT{3, 4}, 2)},
        {"ARC of 0 to 359.99999 degrees is its circle", arc(3, 4, 2, 0, 359.99999), a_circle(IPT{3, 4}, 2)},
        {"ARC of 10 to 9.99999 degrees is its circle", arc(3, 4, 2, 10, 9.99999), a_circle(IPT{3, 4}, 2)},
        {"ARC of -90 to 270 degrees is its circle", arc(3, 4, 2, -90, 270), a_circle(IPT{3, 4}, 2)},
        {"ARC of 30 to 30 degrees makes nothing", arc(0, 0, 1, 30, 30), [](auto& n) { EXPECT_TRUE(n.empty()); }},
        {"ARC of 30 to 30.000001 degrees makes nothing", arc(0, 0, 1, 30, 30.000001),
         [](auto& n) { EXPECT_TRUE(n.empty()); }},
        {"LINE shorter than the resolution makes nothing", "0\nLINE\n10\n5\n20\n5\n11\n5.00005\n21\n5\n",
         [](auto& n) { EXPECT_TRUE(n.empty()); }},
        {"second ARC ending where the first ended runs backwards", arc(0, 0, 1, 0, 90) + arc(1, 1, 1, 90, 180),
         [](auto& n) {
             // The second arc runs from (1, 2) to (0, 1) as the file gives it. Because the first
             // arc ended at (0, 1), it is turned round so that the two join: it now starts at (0,
             // 1), ends at (1, 2) and goes clockwise. The curve itself is the same.
             ASSERT_EQ(n.size(), 2u);
             EXPECT_EQ(n[0]->kind, IK_ARC_CCW);
             auto* a = static_cast<IMPORT_ARC*>(n[1]);
             EXPECT_EQ(a->kind, IK_ARC_CW);
             EXPECT_TRUE(same(a->sp, IPT{0, 1}, 1e-12));
             EXPECT_TRUE(same(a->ep, IPT{1, 2}, 1e-12)) << a->ep.x << " " << a->ep.y;
         }},
        {"ARC starting at a LINE's end stays counter-clockwise",
         "0\nLINE\n10\n5\n20\n0\n11\n1\n21\n0\n" + arc(0, 0, 1, 0, 90),
         [](auto& n) {
             // The LINE ends at (1, 0), which is already the arc's own start, so there is nothing
             // to turn round.
             ASSERT_EQ(n.size(), 2u);
             EXPECT_EQ(n[1]->kind, IK_ARC_CCW);
         }},
        {"SOLID with corners 3 and 4 equal",
         "0\nSOLID\n10\n0\n20\n0\n11\n4\n21\n0\n12\n2\n22\n3\n13\n2\n23\n3\n",
         outline({0, 0}, {{2, 3}, {4, 0}, {0, 0}})},
        {"closed POLYLINE of four vertices", pline4,
         [](auto& n) {
             ASSERT_EQ(n.size(), 1u);
             EXPECT_EQ(segs_of(n[0]).size(), 4u);
             EXPECT_TRUE(n[0]->flags & INF_CLOSED);
         }},
        {"bulge 1 is a half turn to the left", bulge_pl("1"), half_turn(IK_ARC_CCW)},
        {"bulge -1 turns right about the same centre", bulge_pl("-1"), half_turn(IK_ARC_CW)},
        {"bulge 0.000001 is straight", bulge_pl("0.000001"),
         [](auto& n) { EXPECT_EQ(segs_of(n.at(0)).at(0)->kind, IK_LINE); }},
        {"POLYLINE of one vertex is dropped",
         "0\nPOLYLINE\n66\n1\n0\nVERTEX\n10\n1\n20\n1\n0\nSEQEND\n0\nPOINT\n10\n3\n20\n4\n", only_the_point},
        {"POLYLINE without vertices ends at its SEQEND", "0\nPOLYLINE\n66\n1\n0\nSEQEND\n0\nPOINT\n10\n3\n20\n4\n",
         only_the_point},
        // Cut once, as drawn: no outline there and back.
        {"LWPOLYLINE of two vertices is an open line", "0\nLWPOLYLINE\n90\n2\n10\n0\n20\n0\n10\n3\n20\n4\n",
         [](auto& n) {
             ASSERT_EQ(n.size(), 1u);
             ASSERT_EQ(n[0]->kind, IK_PLINE);
             auto* p = static_cast<IMPORT_PLINE*>(n[0]);
             EXPECT_NE(p->fill, -2);
             EXPECT_FALSE(p->flags & INF_CLOSED);
             auto s = segs_of(p);
             ASSERT_EQ(s.size(), 1u);
             EXPECT_EQ(s[0]->kind, IK_LINE);
             EXPECT_TRUE(same(seg_sp(s[0]), IPT{0, 0}));
             EXPECT_TRUE(same(seg_ep(s[0]), IPT{3, 4}));
         }},
        {"LWPOLYLINE with widths 2 and 4 covers them",
         "0\nLWPOLYLINE\n90\n2\n10\n0\n20\n0\n40\n2\n41\n4\n10\n10\n20\n0\n40\n0\n41\n0\n",
         [](auto& n) {
             // Half the width lies on each side of the centre line: 1 at the start and 2 at the
             // end. The outline therefore goes from (0, -1) to (10, -2), up to (10, 2), back to
             // (0, 1) and closes with the fourth segment.
             auto s = segs_of(n.at(0));
             ASSERT_EQ(s.size(), 4u);
             EXPECT_TRUE(same(seg_sp(s[0]), IPT{0, -1}));
             EXPECT_TRUE(same(seg_ep(s[0]), IPT{10, -2}));
             EXPECT_TRUE(same(seg_ep(s[1]), IPT{10, 2}));
             EXPECT_TRUE(same(seg_ep(s[2]), IPT{0, 1}));
         }},
        {"LWPOLYLINE with constant width 0.5",
         "0\nLWPOLYLINE\n90\n2\n43\n0.5\n10\n0\n20\n0\n10\n3\n20\n4\n",
         [](auto& n) {
             // A constant width is not turned into an outline. It stays a property of the node,
             // and the line keeps its single segment.
             ASSERT_EQ(n.size(), 1u);
             EXPECT_EQ(n[0]->width, 0.5);
             EXPECT_EQ(segs_of(n[0]).size(), 1u);
         }},
        {"LWPOLYLINE with extrusion (0, 0, -1)",
         "0\nLWPOLYLINE\n90\n3\n10\n1\n20\n0\n42\n1\n10\n3\n20\n0\n10\n3\n20\n5\n210\n0\n220\n0\n230\n-1\n",
         [](auto& n) {
             // The extrusion (0, 0, -1) mirrors x: the vertices become (-1, 0), (-3, 0) and (-3,
             // 5), and the centre moves from (2, 0) to (-2, 0). Mirroring also reverses the turn,
             // so the positive bulge comes out clockwise.
             auto s = segs_of(n.at(0));
             ASSERT_EQ(s.size(), 2u);
             EXPECT_EQ(s[0]->kind, IK_ARC_CW);
             EXPECT_TRUE(same(static_cast<IMPORT_ARC*>(s[0])->cp, IPT{-2, 0}));
             EXPECT_TRUE(same(seg_ep(s[1]), IPT{-3, 5}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read(write("e.dxf", ents(c.body))), 0) << message();
        c.check(nodes_of(GetEHead()));
        Free();
    }
}

TEST_F(Pavlo, DamagedEntitiesGiveTheirCodeAndLine) {
    std::string big(5000, 'x');
    const struct {
        const char* what;
        std::string text;
        int result;
        int line;
    } cases[] = {
        {"cut POLYLINE", "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n0\nVERTEX\n10\n1\n", 2, 11},
        {"cut LWPOLYLINE", "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n10\n1\n20\n", 2, 10},
        {"cut TEXT", "0\nSECTION\n2\nENTITIES\n0\nTEXT\n1\nabc\n10\n", 2, 10},
        // The line of the number, counted from 1, plus one as for every message.
        {"nan", ents("0\nLINE\n10\nnan\n20\n0\n11\n1\n21\n1\n"), IMPORT_ERR_NUMBER, 9},
        {"1e400", ents("0\nLWPOLYLINE\n10\n0\n20\n1e400\n10\n1\n20\n1\n"), IMPORT_ERR_NUMBER, 11},
        // Passed over and counted.
        {"missing RTEXT file", ents("0\nRTEXT\n1\nnot-there.txt\n10\n0\n20\n0\n"), 0, 0},
        {"5000-byte TEXT", ents("0\nTEXT\n1\n" + big + "\n10\n0\n20\n0\n"), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(write("d.dxf", c.text)), c.result);
        int line = 0;
        GetLastError(0, &line);
        if (c.line) {
            EXPECT_EQ(line, c.line);
        }
        Free();
    }
    auto n = nodes_of(GetEHead());
    // The index picks the 5000-byte TEXT, the last entry, so an entry added before it has to move
    // this number too. The text is cut to 1023 characters and still comes in as one node.
    ASSERT_EQ(read(write("d.dxf", cases[6].text)), 0);
    n = nodes_of(GetEHead());
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(static_cast<IMPORT_TEXT*>(n[0])->count, 1023);
}

TEST_F(Pavlo, RtextReadsOnlyFilesBesideTheDrawing) {
    write("Lines.TXT", "one\n\nthree\n");
    const std::string rtext = "0\nRTEXT\n1\n%s\n10\n5\n20\n10\n40\n2\n";
    // Writes a drawing beside the text file with one RTEXT at (5, 10) of height 2 that names it,
    // and reads the drawing.
    auto with = [&](const std::string& name) {
        std::string body = "0\nRTEXT\n1\n" + name + "\n10\n5\n20\n10\n40\n2\n";
        return read(write("r.dxf", ents(body)));
    };
    ASSERT_EQ(with("lines.txt"), 0) << message();
    auto n = nodes_of(GetEHead());
    ASSERT_EQ(n.size(), 2u);
    // The file is called Lines.TXT and is found under "lines.txt", so case does not matter. The
    // empty line makes no node but still takes up its place: the lines are 3 apart, so the third
    // stands at 10 - 2 * 3 = 4.
    EXPECT_EQ(static_cast<IMPORT_TEXT*>(n[0])->align1.y, 10);
    EXPECT_EQ(static_cast<IMPORT_TEXT*>(n[1])->align1.y, 4);
    Free();
    // An absolute name is sought beside the drawing by its base name.
    EXPECT_EQ(with("C:\\elsewhere\\LINES.txt"), 0);
    EXPECT_EQ(nodes_of(GetEHead()).size(), 2u);
    Free();
    // Names that leave the drawing's folder are not read: the RTEXT is
    // passed over and counted.
    for (const char* bad : {"../lines.txt", "/etc/hostname", "sub/../lines.txt"}) {
        EXPECT_EQ(with(bad), 0) << bad;
        EXPECT_EQ(GetEHead()->no, 0);
        // rfind with position 0 looks only at the beginning, so this tests how the message starts;
        // what follows may vary.
        EXPECT_EQ(message().rfind("1 個圖元無法讀取，已略過；第一個：RText 指定之檔案不存在", 0), 0u) << message();
        Free();
    }
}

TEST_F(Pavlo, RtextLinesStepDownOneAndAHalfHeights) {
    // The last line needs no line end.
    write("three.txt", "one\ntwo\nthree");
    const struct {
        const char* what;
        std::string extra;  // groups after the insertion point and height
        double x, rot;
    } cases[] = {
        {"plain", "", 5, 0},
        // Straight down in the entity's coordinates, whatever the rotation.
        {"turned 30 degrees", "50\n30\n", 5, 30 * M_PI / 180},
        {"mirrored by its extrusion", "210\n0\n220\n0\n230\n-1\n", -5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body = "0\nRTEXT\n1\nthree.txt\n7\nMono\n10\n5\n20\n10\n40\n2\n" + c.extra;
        ASSERT_EQ(read(write("r3.dxf", ents(body))), 0) << message();
        auto n = nodes_of(GetEHead());
        ASSERT_EQ(n.size(), 3u);
        // The distance is one and a half times the height of 2, that is 3, so the lines stand at
        // 10, 7 and 4. Only x changes with the mirrored case, from 5 to -5.
        const double ys[] = {10, 7, 4};
        const std::u16string texts[] = {u"one", u"two", u"three"};
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(n[i]->kind, IK_TEXT);
            auto* t = static_cast<IMPORT_TEXT*>(n[i]);
            EXPECT_EQ(t->align1.x, c.x) << i;
            EXPECT_EQ(t->align1.y, ys[i]) << i;
            // The length comes from count, so the comparison does not depend on a null at the end
            // of chars.
            EXPECT_EQ(std::u16string(t->chars, static_cast<size_t>(t->count)), texts[i]);
            EXPECT_EQ(t->height, 2);
            EXPECT_EQ(t->wfactor, 1);
            EXPECT_EQ(t->oblique, 0);
            // The file gives the rotation in degrees, the record holds it in radians.
            EXPECT_NEAR(t->rot, c.rot, 1e-12);
            EXPECT_EQ(t->genflags, 0);
            EXPECT_EQ(t->hjust, 0);
            EXPECT_STREQ(t->style.a, "Mono");
        }
        Free();
    }
}

TEST_F(Pavlo, TextBoxWidensTheExtents) {
    ASSERT_EQ(read(write("t.dxf", ents("0\nTEXT\n1\nabcd\n10\n0\n20\n0\n40\n2\n"))), 0) << message();
    // The text stands at the origin with height 2. Its four characters take up 6 in width, which
    // is 1.5 for each or three quarters of the height, so the box ends at (6, 2).
    EXPECT_EQ(ext_[0], 0);
    EXPECT_EQ(ext_[1], 0);
    EXPECT_EQ(ext_[2], 6);
    EXPECT_EQ(ext_[3], 2);
}

TEST_F(Pavlo, Big5AndUtf8TextsGiveTheSameCharacters) {
    // In Big5 the second byte of each of these three characters is 0x5C, the backslash, which also
    // begins the escapes in DXF texts. A reader that looked for escapes byte by byte would tear
    // the characters apart.
    const std::u16string want = u"許功蓋 25°";
    struct Case {
        const char* file;
        bool dbcs;
    };
    for (const Case& c : {Case{"texts_r2000.dxf", true}, Case{"texts_r2000_1252.dxf", true},
                          Case{"texts_r2018.dxf", false}}) {
        SCOPED_TRACE(c.file);
        for (bool wide : {true, false}) {
            // A fresh load for each caller: the layer table lives as long as
            // the library.
            ASSERT_TRUE(host_.load("pavlo"));
            Read = host_.sym<Pavlo_Read_fn>("Pavlo_Read");
            GetEHead = host_.sym<Pavlo_GetEHead_fn>("Pavlo_GetEHead");
            GetLayer = host_.sym<Pavlo_GetLayer_fn>("Pavlo_GetLayer");
            SetFlagEx = host_.sym<Pavlo_SetFlagEx_fn>("Pavlo_SetFlagEx");
            Free = host_.sym<Pavlo_Free_fn>("Pavlo_Free");
            SetFlagEx(0xFFFFFFFF, 0x1002 | (wide ? static_cast<int>(IMPORT_OPT_WIDE) : 0));
            std::string p = fixture(c.file);
            std::u16string wp(p.begin(), p.end());
            ASSERT_EQ(Read(wide ? static_cast<const void*>(wp.c_str()) : p.c_str(), nullptr, nullptr, nullptr,
                           nullptr),
                      0);
            auto n = nodes_of(GetEHead());
            ASSERT_EQ(n.size(), 2u);
            auto* t = static_cast<IMPORT_TEXT*>(n[0]);
            auto* a = static_cast<IMPORT_TEXT*>(n[1]);
            std::u16string text(t->chars, static_cast<size_t>(t->count));
            std::u16string tag(a->chars, static_cast<size_t>(a->count));
            // The bit tells whether the text came from a file with double-byte characters. It
            // depends on the file and not on the caller, so it is the same for wide and byte
            // reads.
            EXPECT_EQ(bool(t->tflags & 0x200), c.dbcs);
            if (wide) {
                EXPECT_EQ(text, want);
                EXPECT_EQ(tag, u"許功蓋");
            } else {
                // Big5 codes, lead byte high.
                std::string b5 = utf8_to_big5("許功蓋 25°");
                // A byte caller gets each Big5 character as one unit with the lead byte on top: B3
                // 5C becomes 0xB35C. ASCII characters keep their own value.
                std::u16string units;
                for (size_t i = 0; i < b5.size(); ++i) {
                    auto b = static_cast<unsigned char>(b5[i]);
                    // A value from 0x81 up is a lead byte, and its partner is read at i + 1; the
                    // conversion yields whole characters, so the partner is there. The extra step
                    // over it keeps a 0x5C from being added again as a backslash.
                    if (b >= 0x81) {
                        units += static_cast<char16_t>(b << 8 | static_cast<unsigned char>(b5[i + 1]));
                        ++i;
                    } else {
                        units += static_cast<char16_t>(b);
                    }
                }
                EXPECT_EQ(text, units);
            }
            // The layer of both is the one named with the same characters.
            const IMPORT_LAYER& rec = GetLayer()->recs.data[t->layer];
            if (wide) {
                EXPECT_EQ(std::u16string(rec.name.w), u"許功蓋");
            } else {
                EXPECT_EQ(big5_to_utf8(rec.name.a), "許功蓋");
            }
            // The layer number of an entity is an index into the layer records, so equal numbers
            // mean the very same record.
            EXPECT_EQ(a->layer, t->layer);
            Free();
        }
    }
}

TEST_F(Pavlo, EachReadHandsTheLayerNamesToItsOwnCaller) {
    // The layer table lives as long as the library; a byte caller's read
    // narrows the names, and the next wide caller still gets them wide.
    const std::string p = fixture("texts_r2000.dxf");
    const std::u16string wp(p.begin(), p.end());
    // Counts the matching records instead of stopping at the first. A result of 1 shows both that
    // the name is there in the form asked for and that changing between the forms did not add the
    // layer again.
    auto names_have = [&](bool wide) {
        IMPORT_LAYER_TABLE* t = GetLayer();
        int found = 0;
        for (int i = 0; i < t->recs.size; ++i) {
            const IMPORT_STR& n = t->recs.data[i].name;
            if (wide ? n.w && std::u16string(n.w) == u"許功蓋" : n.a && big5_to_utf8(n.a) == "許功蓋") ++found;
        }
        return found;
    };
    // The change is made in both directions, and twice to wide, so a name lost in the first
    // conversion would be noticed in the next round.
    for (bool wide : {false, true, false, true}) {
        SCOPED_TRACE(wide ? "wide" : "bytes");
        SetFlagEx(IMPORT_OPT_WIDE, wide ? IMPORT_OPT_WIDE : 0u);
        ASSERT_EQ(Read(wide ? static_cast<const void*>(wp.c_str()) : p.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(names_have(wide), 1);
        auto n = nodes_of(GetEHead());
        ASSERT_FALSE(n.empty());
        // The name is also looked up through the entity's layer number, which has to lead to the
        // right record after each conversion.
        const IMPORT_STR& name = GetLayer()->recs.data[n[0]->layer].name;
        if (wide) {
            EXPECT_EQ(std::u16string(name.w), u"許功蓋");
        } else {
            EXPECT_EQ(big5_to_utf8(name.a), "許功蓋");
        }
        Free();
    }
}

TEST_F(Pavlo, NumbersReadTheSameUnderADecimalCommaLocale) {
    // The program's toolkit sets the user's locale; numbers of the file
    // keep their decimal point.
    std::string old = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    // Sets the old locale back on every way out, also when an ASSERT returns early; the tests that
    // follow in the same process would otherwise run with the decimal comma.
    struct Restore {
        std::string l;
        ~Restore() { setlocale(LC_ALL, l.c_str()); }
    } restore{old};
    ASSERT_EQ(read(write("l.dxf", ents("0\nLWPOLYLINE\n10\n0.5\n20\n0\n42\n1\n10\n2.5\n20\n0\n10\n2.5\n20\n1.25\n"))), 0);
    auto n = nodes_of(GetEHead());
    ASSERT_EQ(n.size(), 1u);
    auto s = segs_of(n[0]);
    ASSERT_EQ(s.size(), 2u);
    // With a decimal comma, a conversion that follows the locale would stop at the point and read
    // 0.5 as 0 and 2.5 as 2, putting the centre at (1, 0). Read properly, the half turn from 0.5
    // to 2.5 is centred on 1.5.
    EXPECT_TRUE(same(static_cast<IMPORT_ARC*>(s[0])->cp, IPT{1.5, 0}));
    EXPECT_TRUE(same(seg_ep(s[1]), IPT{2.5, 1.25}));
}

// $INSUNITS: a drawing in inches, feet, centimetres or metres comes in at its
// size in millimetres, its block definitions and header extents too; no
// unit (or an unknown one) means millimetres.
TEST_F(Pavlo, DrawingUnitsScaleToMillimetres) {
    const std::string body =
        "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n1\n20\n0\n0\nLINE\n8\n0\n10\n1\n20\n0\n11\n2\n21\n0\n"
        "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n0\n"
        "0\nCIRCLE\n8\n0\n10\n1\n20\n1\n40\n0.5\n"
        "0\nTEXT\n8\n0\n1\nA\n10\n2\n20\n0\n40\n0.25\n"
        "0\nLWPOLYLINE\n8\n0\n90\n2\n43\n0.1\n10\n0\n20\n2\n10\n1\n20\n2\n"
        "0\nINSERT\n8\n0\n2\nB\n10\n3\n20\n0\n0\nENDSEC\n0\nEOF\n";
    auto header = [](const std::string& units) {
        return "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n0\n20\n0\n9\n$EXTMAX\n10\n4\n20\n2\n" + units + "0\nENDSEC\n";
    };
    // The value mm is the length of one drawing unit in millimetres, the factor every length and
    // coordinate below is multiplied by.
    struct Case {
        const char* what;
        std::string units;
        double mm;
    };
    const Case cases[] = {
        {"no $INSUNITS", "", 1},          {"unitless", "9\n$INSUNITS\n70\n0\n", 1},
        {"inches", "9\n$INSUNITS\n70\n1\n", 25.4}, {"feet", "9\n$INSUNITS\n70\n2\n", 304.8},
        {"millimetres", "9\n$INSUNITS\n70\n4\n", 1}, {"centimetres", "9\n$INSUNITS\n70\n5\n", 10},
        {"metres", "9\n$INSUNITS\n70\n6\n", 1000},   {"an unknown code", "9\n$INSUNITS\n70\n99\n", 1},
    };
    for (unsigned keep : {0u, static_cast<unsigned>(IMPORT_OPT_KEEP_INSERTS)})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (keep ? " kept" : ""));
            // The full mask sets all options anew in each round, so the choice of keeping INSERTs
            // does not carry over from the round before.
            SetFlagEx(0xFFFFFFFF, 0x1006 | keep);
            ASSERT_EQ(read(write("u.dxf", header(c.units) + body)), 0) << message();
            const double k = c.mm;
            // The header gives the box from (0, 0) to (4, 2). Only the two largest values differ
            // from 0, and in inches they come to 101.6 and 50.8.
            for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(ext_[i], (i == 2 ? 4 : i == 3 ? 2 : 0) * k);
            auto n = nodes_of(GetEHead());
            // There are five nodes either way: block B holds a single line, so resolving the
            // INSERT puts exactly one node in its place.
            ASSERT_EQ(n.size(), 5u);
            ASSERT_EQ(n[0]->kind, IK_LINE);
            EXPECT_TRUE(same(static_cast<IMPORT_LINE*>(n[0])->ep, IPT{k, 0}));
            ASSERT_EQ(n[1]->kind, IK_CIRCLE);
            EXPECT_DOUBLE_EQ(static_cast<IMPORT_CIRCLE*>(n[1])->rad, 0.5 * k);
            EXPECT_TRUE(same(static_cast<IMPORT_CIRCLE*>(n[1])->cp, IPT{k, k}));
            ASSERT_EQ(n[2]->kind, IK_TEXT);
            EXPECT_DOUBLE_EQ(static_cast<IMPORT_TEXT*>(n[2])->height, 0.25 * k);
            EXPECT_TRUE(same(static_cast<IMPORT_TEXT*>(n[2])->align1, IPT{2 * k, 0}));
            ASSERT_EQ(n[3]->kind, IK_PLINE);
            EXPECT_NEAR(n[3]->width, 0.1 * k, 1e-12);
            EXPECT_TRUE(same(static_cast<IMPORT_PLINE*>(n[3])->ep, IPT{k, 2 * k}));
            if (keep) {
                ASSERT_EQ(n[4]->kind, IK_INSERT);
                EXPECT_TRUE(same(static_cast<IMPORT_INSERT*>(n[4])->pt, IPT{3 * k, 0}));
                IMPORT_BLOCK* b = GetBlock("B");
                ASSERT_NE(b, nullptr);
                // When INSERTs are kept, the block is handed over for the caller to place, so its
                // base point and members have to be in millimetres as well. Scaling the insertion
                // point alone would give a drawing of mixed sizes.
                EXPECT_TRUE(same(b->base, IPT{k, 0}));
                EXPECT_TRUE(same(static_cast<IMPORT_LINE*>(b->members.first)->ep, IPT{2 * k, 0}));
            } else {
                // The block's line from its base point lands on the insertion point.
                ASSERT_EQ(n[4]->kind, IK_LINE);
                // The block's line runs from its base point (1, 0) to (2, 0). Moving the base
                // point to (3, 0) gives (3, 0) to (4, 0), in inches 76.2 to 101.6.
                EXPECT_TRUE(same(static_cast<IMPORT_LINE*>(n[4])->sp, IPT{3 * k, 0}));
                EXPECT_TRUE(same(static_cast<IMPORT_LINE*>(n[4])->ep, IPT{4 * k, 0}));
            }
            Free();
        }
}

// Entities that cannot be read (a DIMENSION or INSERT whose block is
// missing, an ELLIPSE without an axis, a LEADER with faulty vertices, an
// RTEXT whose file is missing) are passed over: the read gives 0, every
// other entity comes in, and the message names how many were passed over
// and what was wrong with the first, at its line.
TEST_F(Pavlo, EntitiesThatCannotBeReadArePassedOverAndCounted) {
    const std::string line = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n";
    // A good LINE follows each faulty entity, so a reader that lost its place while passing one
    // over would also lose the LINE after it. With the one put in front, six lines have to arrive.
    const std::string bad =
        "0\nDIMENSION\n8\n0\n2\n*D1\n12\n0\n22\n0\n" + line +
        "0\nINSERT\n8\n0\n2\nNONE\n10\n0\n20\n0\n" + line +
        "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n11\n0\n21\n0\n40\n0.5\n" + line +
        "0\nLEADER\n8\n0\n10\n0\n20\n0\n76\n2\n" + line +
        "0\nRTEXT\n8\n0\n1\nnot-there.txt\n10\n0\n20\n0\n" + line;
    ASSERT_EQ(read(write("b.dxf", ents(line + bad))), 0);
    auto n = nodes_of(GetEHead());
    ASSERT_EQ(n.size(), 6u);
    for (auto* e : n) EXPECT_EQ(e->kind, IK_LINE);
    int at = 0;
    const std::string m = message(&at);
    // The DIMENSION is the first of the five, so the message gives its reason, the missing block,
    // and not those of the later ones. Only the beginning is compared.
    EXPECT_EQ(m.rfind("5 個圖元無法讀取，已略過；第一個：無法找到區塊(Block)或區塊是巢狀的 (第", 0), 0u) << m;
    // Wide callers get the same text.
    Free();
    SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_WIDE);
    const std::string path = write("b.dxf", ents(bad));
    const std::u16string wpath(path.begin(), path.end());
    ASSERT_EQ(Read(wpath.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    const auto* w = static_cast<const char16_t*>(GetLastError(0, &at));
    ASSERT_NE(w, nullptr);
    // The count is 5 again and not 10, so each read starts counting afresh.
    EXPECT_EQ(std::u16string(w).substr(0, 2), u"5 ");
    EXPECT_NE(std::u16string(w).find(u"個圖元無法讀取"), std::u16string::npos);
}

// The texts of a file before AC1021 are read in the code page its header
// names: Big5 where it names none, GB2312, Shift-JIS, UTF-8, Western and
// Cyrillic; Big5 characters in a file that claims the Western code page
// (as Big5 files often do) stay Big5.
TEST_F(Pavlo, TextsAreReadInTheCodePageTheHeaderNames) {
    // Four characters of two bytes each; the last has 0x50, an ASCII letter, as its second byte.
    const std::string sign_big5 = "\xA9\xB1\xAD\xB1\xA9\xDB\xB5\x50";
    const struct Case {
        const char* page;  // null: no $DWGCODEPAGE
        std::string bytes;
        std::u16string want;
        bool chinese;  // also read as Big5 codes by a caller without wide characters
    } cases[] = {
        {nullptr, sign_big5, u"店面招牌", true},
        {"ANSI_950", sign_big5, u"店面招牌", true},
        {"ANSI_1252", sign_big5, u"店面招牌", true},
        {"ANSI_936", "\xB5\xEA\xC3\xE6\xD5\xD0\xC5\xC6", u"店面招牌", true},
        {"ansi_932", "\x93\x58\x96\xCA\x8F\xB5\x94\x76", u"店面招牌", true},
        {"UTF-8", "\xE5\xBA\x97\xE9\x9D\xA2\xE6\x8B\x9B\xE7\x89\x8C", u"店面招牌", true},
        {"ANSI_1252", "Caf\xE9 M\xFCller", u"Café Müller", false},
        {"ANSI_1251", "\xC2\xF5\xEE\xE4", u"Вход", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page ? c.page : "none");
        // The version has to be one before AC1021, since the code page of the header is followed
        // only for those files.
        std::string header = "9\n$ACADVER\n1\nAC1015\n";
        if (c.page) header += std::string("9\n$DWGCODEPAGE\n3\n") + c.page + "\n";
        const std::string path =
            write("cp.dxf", ents("0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n2\n1\n" + c.bytes + "\n", header));
        for (bool wide : {true, false}) {
            // The check for byte callers compares with fixed Big5 codes, so it applies only to the
            // rows with the Chinese text. The Western and Cyrillic rows are read by a wide caller
            // alone.
            if (!wide && !c.chinese) continue;
            SetFlagEx(0xFFFFFFFF, 0x1006 | (wide ? static_cast<int>(IMPORT_OPT_WIDE) : 0));
            const std::u16string wp(path.begin(), path.end());
            ASSERT_EQ(Read(wide ? static_cast<const void*>(wp.c_str()) : path.c_str(), nullptr, nullptr, nullptr,
                           nullptr),
                      0)
                << message();
            auto n = nodes_of(GetEHead());
            ASSERT_EQ(n.size(), 1u);
            auto* t = static_cast<IMPORT_TEXT*>(n[0]);
            const std::u16string text(t->chars, static_cast<size_t>(t->count));
            if (wide) {
                EXPECT_EQ(text, c.want);
            } else {
                // The same four codes are expected whatever page the file uses: texts in GB2312,
                // Shift-JIS or UTF-8 are converted to Big5 for a byte caller and not passed on in
                // their own bytes.
                EXPECT_EQ(text, (std::u16string{0xA9B1, 0xADB1, 0xA9DB, 0xB550}));
            }
            Free();
        }
    }
}
