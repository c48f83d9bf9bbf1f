// Block references, dimensions and leaders through the DXF plug-in: files
// written by ezdxf against ezdxf's own decomposition of them, and small
// hand-made files for the rules of expansion, inheritance and failure.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/pavlo/geometry_check.h"
#include "tests/pavlo/pavlo_host.h"
#include "tests/support/big_file.h"

using namespace pavlo_test;

namespace {

// A DXF file of layers "0" (colour 7), "A" (colour 3) and "OFF" (off), the
// given block bodies (each "0\nBLOCK\n..." up to its ENDBLK) and entities.
std::string dxf_file(const std::string& blocks, const std::string& entities, const std::string& header = "") {
    return "0\nSECTION\n2\nHEADER\n" + header +
           "0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n"
           "0\nLAYER\n2\n0\n62\n7\n0\nLAYER\n2\nA\n62\n3\n0\nLAYER\n2\nOFF\n62\n-3\n"
           "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" +
           blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string block(const std::string& name, double bx, double by, const std::string& body) {
    return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n" + std::to_string(bx) + "\n20\n" + std::to_string(by) +
           "\n30\n0\n" + body + "0\nENDBLK\n8\n0\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& extra = "8\n0\n") {
    return "0\nLINE\n" + extra + "10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

std::string insert(const std::string& name, double x, double y, const std::string& extra = "") {
    return "0\nINSERT\n8\nA\n2\n" + name + "\n10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n" + extra;
}

std::vector<const IMPORT_NODE*> nodes(const IMPORT_EHEAD* h) {
    std::vector<const IMPORT_NODE*> out;
    for (const IMPORT_NODE* n = h->first; n; n = n->next) out.push_back(n);
    return out;
}

std::string text_of(const IMPORT_TEXT* t) {
    std::string s;
    for (int i = 0; i < t->count; ++i) s += static_cast<char>(t->chars[i]);
    return s;
}

bool near(IPT a, IPT b, double tol) { return std::hypot(a.x - b.x, a.y - b.y) <= tol; }

// ---------------------------------------------------------------------------
// ezdxf files.

TEST_F(Pavlo, ExpandedBlockReferencesLieOnEzdxfsDecomposition) {
    const Reference ref = load_reference(fixture("blocks.txt"));
    ASSERT_GT(ref.size, 0);
    for (const char* f : {"blocks_r12.dxf", "blocks_r2018.dxf"}) {
        SCOPED_TRACE(f);
        ASSERT_EQ(read(fixture(f)), 0) << message();
        std::vector<Piece> ours;
        collect_pieces(GetEHead(), ours);
        for (const auto& problem : compare_geometry(ours, ref)) ADD_FAILURE() << problem;
        // The attributes, each where its INSERT put it, and no references.
        std::vector<RefText> texts;
        for (const IMPORT_NODE* n : nodes(GetEHead())) {
            EXPECT_NE(n->kind, IK_INSERT);
            if (n->kind == IK_TEXT) {
                auto* t = static_cast<const IMPORT_TEXT*>(n);
                texts.push_back(RefText{t->align1, text_of(t)});
            }
        }
        ASSERT_EQ(texts.size(), ref.texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].text, ref.texts[i].text);
            EXPECT_TRUE(near(texts[i].at, ref.texts[i].at, 1e-9)) << texts[i].text;
        }
        Free();
    }
}

TEST_F(Pavlo, KeptReferencesNameBlocksWhoseNestingIsResolvedInEitherOrder) {
    SetFlagEx(IMPORT_OPT_KEEP_INSERTS, IMPORT_OPT_KEEP_INSERTS);
    ASSERT_EQ(read(fixture("blocks_r2018.dxf")), 0) << message();
    std::vector<const IMPORT_INSERT*> refs;
    for (const IMPORT_NODE* n : nodes(GetEHead()))
        if (n->kind == IK_INSERT) refs.push_back(static_cast<const IMPORT_INSERT*>(n));
    ASSERT_EQ(refs.size(), 6u);
    EXPECT_STREQ(refs[3]->name.a, "LEAF");
    EXPECT_DOUBLE_EQ(refs[3]->xscale, 2);
    EXPECT_DOUBLE_EQ(refs[3]->yscale, -3);
    EXPECT_NEAR(refs[3]->rot, M_PI / 4, 1e-15);
    EXPECT_TRUE(refs[3]->flags & INF_UNEVEN_SCALE);
    EXPECT_STREQ(refs[5]->name.a, "TOP_B");
    // Three levels in both orders: no reference is left inside a block, and
    // the outer blocks hold the same geometry.
    for (const char* name : {"TOP", "TOP_B", "MID", "MID_B"}) {
        IMPORT_BLOCK* b = GetBlock(name);
        ASSERT_NE(b, nullptr) << name;
        for (const IMPORT_NODE* n : nodes(&b->members)) EXPECT_NE(n->kind, IK_INSERT) << name;
    }
    std::vector<Piece> top, top_b;
    collect_pieces(&GetBlock("TOP")->members, top);
    collect_pieces(&GetBlock("TOP_B")->members, top_b);
    ASSERT_EQ(top.size(), top_b.size());
    EXPECT_EQ(GetBlock("TOP")->members.no, 1 + GetBlock("MID")->members.no);
}

// ---------------------------------------------------------------------------
// Hand-made files: the rules of expansion.

TEST_F(Pavlo, BlockExpansionRules) {
    // Block "B": a line from the base point (5, 0) to (9, 0) on layer "0"
    // with colour, line type and width ByBlock; an arc; a line on "OFF".
    const std::string b = block("B", 5, 0,
                                line(5, 0, 9, 0, "8\n0\n62\n0\n6\nBYBLOCK\n370\n-2\n") +
                                    "0\nARC\n8\n0\n10\n5\n20\n0\n40\n2\n50\n0\n51\n90\n" + line(0, 7, 1, 7, "8\nOFF\n"));
    struct Case {
        const char* what;
        std::string extra;  // groups of the INSERT at (100, 50)
        unsigned options;
        int result;
        IPT first_start;   // the first line's start, then its end
        IPT first_end;
        int arc_kind;      // kind of the arc record (0: no arc record)
        int count;         // top-level records made
    };
    const Case cases[] = {
        {"unscaled", "", 0, 0, {100, 50}, {104, 50}, IK_ARC_CCW, 3},
        {"x mirrored", "41\n-1\n", 0, 0, {100, 50}, {96, 50}, IK_ARC_CW, 3},
        {"2 2 at 90 degrees", "41\n2\n42\n2\n50\n90\n", 0, 0, {100, 50}, {100, 58}, IK_ARC_CCW, 3},
        // Uneven: the arc becomes a polyline of curves and the member on a
        // layer that is off is left out.
        {"1 3", "41\n1\n42\n3\n", 0, 0, {100, 50}, {104, 50}, 0, 2},
        // Every copy of the grid: the first at the insertion point.
        {"rows and columns", "70\n3\n71\n2\n44\n10\n45\n10\n", 0, 0, {100, 50}, {104, 50}, IK_ARC_CCW, 18},
        {"extrusion mirror", "50\n30\n210\n0\n220\n0\n230\n-1\n", 0, 0, {-100, 50}, {-100 - 4 * std::cos(M_PI / 6), 50 + 4 * std::sin(M_PI / 6)}, IK_ARC_CW, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFlagEx(0xFFFFFFFF, 0x1006 | c.options);
        ASSERT_EQ(read(write("b.dxf", dxf_file(b, insert("B", 100, 50, c.extra)))), c.result) << message();
        auto list = nodes(GetEHead());
        ASSERT_EQ(static_cast<int>(list.size()), c.count);
        ASSERT_EQ(list[0]->kind, IK_LINE);
        auto* l = static_cast<const IMPORT_LINE*>(list[0]);
        EXPECT_TRUE(near(l->sp, c.first_start, 1e-9)) << l->sp.x << "," << l->sp.y;
        EXPECT_TRUE(near(l->ep, c.first_end, 1e-9)) << l->ep.x << "," << l->ep.y;
        // Layer "0" and ByBlock give way to the INSERT's layer "A" and its
        // colour (by layer here); line type and width likewise.
        EXPECT_EQ(l->layer, 1);
        EXPECT_EQ(l->colour, 255);
        EXPECT_EQ(l->ltype, 255);
        EXPECT_EQ(l->width, -1.0);
        EXPECT_EQ(list[1]->kind, c.arc_kind ? c.arc_kind : IK_PLINE);
        Free();
    }
}

// The extents the plug-in reports for files without text: ezdxf's box,
// block references expanded or kept.
TEST_F(Pavlo, ExtentsOfTextFreeFilesEqualEzdxfsBox) {
    std::ifstream in(fixture("extents.txt"));
    std::string name;
    double want[4];
    int files = 0;
    while (in >> name >> want[0] >> want[1] >> want[2] >> want[3]) {
        ++files;
        const double size = std::max(want[2] - want[0], want[3] - want[1]);
        for (unsigned keep : {0u, static_cast<unsigned>(IMPORT_OPT_KEEP_INSERTS)}) {
            SCOPED_TRACE(name + (keep ? " kept" : " expanded"));
            SetFlagEx(0xFFFFFFFF, 0x1006 | keep);
            ASSERT_EQ(read(fixture((name + ".dxf").c_str())), 0) << message();
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(ext_[k], want[k], 0.001 * size) << k;
            Free();
        }
    }
    EXPECT_EQ(files, 3);
}

// The copies of a reference with rows and columns lie on the grid of its
// spacings turned with it and not scaled; a spacing of 0 puts a row or a
// column once; a reference with a grid inside a block gives every copy
// where the block is expanded.
TEST_F(Pavlo, RowsAndColumnsGiveEveryCopyOnTheTurnedGrid) {
    const std::string b = block("B", 1, 0, line(1, 0, 3, 0));
    struct Case {
        const char* what;
        std::string blocks, entities;
        std::vector<IPT> starts;  // of the copied lines, in order
    };
    // Rotation 90: columns run up, rows run left; scale 2 scales the
    // members but not the grid.
    const std::string grid = "41\n2\n42\n2\n50\n90\n70\n3\n71\n2\n44\n10\n45\n20\n";
    const Case cases[] = {
        {"3 columns and 2 rows", b, insert("B", 100, 50, grid),
         {{100, 50}, {100, 60}, {100, 70}, {80, 50}, {80, 60}, {80, 70}}},
        {"spacing 0 makes a column once", b, insert("B", 100, 50, "70\n3\n71\n2\n44\n0\n45\n5\n"),
         {{100, 50}, {100, 55}}},
        {"counts of 0 make one copy", b, insert("B", 100, 50, "70\n0\n71\n0\n44\n5\n45\n5\n"), {{100, 50}}},
        {"inside a block", b + block("OUTER", 0, 0, insert("B", 100, 50, grid)), insert("OUTER", 0, 0),
         {{100, 50}, {100, 60}, {100, 70}, {80, 50}, {80, 60}, {80, 70}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read(write("g.dxf", dxf_file(c.blocks, c.entities))), 0) << message();
        auto list = nodes(GetEHead());
        ASSERT_EQ(list.size(), c.starts.size());
        for (size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(list[i]->kind, IK_LINE);
            EXPECT_TRUE(near(static_cast<const IMPORT_LINE*>(list[i])->sp, c.starts[i], 1e-9)) << i;
        }
        Free();
    }
}

// References to blocks that are missing, in the drawing, in a block and in
// a kept reference, are passed over and counted; what else the drawing
// holds comes in.
TEST_F(Pavlo, ReferencesToMissingBlocksArePassedOverAndCounted) {
    const std::string b = block("B", 0, 0, line(0, 0, 1, 0));
    struct Case {
        const char* what;
        unsigned options;
        std::string blocks, entities;
        int skipped;
        int records;
    };
    const Case cases[] = {
        {"an INSERT", 0, b, insert("NONE", 0, 0) + insert("B", 0, 0), 1, 1},
        {"a kept INSERT", IMPORT_OPT_KEEP_INSERTS, b, insert("NONE", 0, 0) + insert("B", 0, 0), 1, 1},
        {"an INSERT with its attributes", 0, b,
         insert("NONE", 0, 0, "66\n1\n") + "0\nATTRIB\n8\n0\n1\nv\n2\nT\n10\n0\n20\n0\n0\nSEQEND\n" +
             insert("B", 0, 0),
         1, 1},
        {"a nested INSERT", 0, b + block("OUTER", 0, 0, insert("NONE", 0, 0) + line(5, 5, 6, 6)),
         insert("OUTER", 0, 0), 1, 1},
        {"two DIMENSIONs", 0, b, "0\nDIMENSION\n2\n*D1\n0\nDIMENSION\n2\n*D2\n" + line(0, 0, 2, 2), 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFlagEx(0xFFFFFFFF, 0x1006 | c.options);
        ASSERT_EQ(read(write("m.dxf", dxf_file(c.blocks, c.entities))), 0) << message();
        EXPECT_EQ(static_cast<int>(nodes(GetEHead()).size()), c.records);
        const std::string want = std::to_string(c.skipped) + " 個圖元無法讀取，已略過；第一個：無法找到區塊(Block)或區塊是巢狀的";
        EXPECT_EQ(message().rfind(want, 0), 0u) << message();
        Free();
    }
}

TEST_F(Pavlo, KeptReferenceNodesCarryTheirGroups) {
    SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_KEEP_INSERTS);
    const std::string b = block("B", 5, 0, line(5, 0, 9, 0));
    struct Case {
        const char* what;
        std::string extra;
        IPT at;
        double sx, sy, rot;
        int cols, rows;
        double colsp, rowsp;
    };
    const Case cases[] = {
        {"defaults", "", {100, 50}, 1, 1, 0, 1, 1, 0, 0},
        {"scales, rotation, rows and columns", "41\n2\n42\n-3\n50\n90\n70\n3\n71\n2\n44\n10\n45\n20\n", {100, 50},
         2, -3, M_PI / 2, 3, 2, 10, 20},
        // The extrusion (0, 0, -1) mirrors the insertion point and the x
        // scale and turns the rotation the other way.
        {"extrusion mirror", "41\n2\n50\n30\n210\n0\n220\n0\n230\n-1\n", {-100, 50}, -2, 1, -M_PI / 6, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read(write("k.dxf", dxf_file(b, insert("B", 100, 50, c.extra)))), 0) << message();
        ASSERT_EQ(GetEHead()->no, 1);
        ASSERT_EQ(GetEHead()->first->kind, IK_INSERT);
        auto* r = static_cast<const IMPORT_INSERT*>(GetEHead()->first);
        EXPECT_TRUE(near(r->pt, c.at, 1e-12));
        EXPECT_DOUBLE_EQ(r->xscale, c.sx);
        EXPECT_DOUBLE_EQ(r->yscale, c.sy);
        EXPECT_NEAR(r->rot, c.rot, 1e-15);
        EXPECT_EQ(r->cols, c.cols);
        EXPECT_EQ(r->rows, c.rows);
        EXPECT_DOUBLE_EQ(r->colsp, c.colsp);
        EXPECT_DOUBLE_EQ(r->rowsp, c.rowsp);
        EXPECT_STREQ(r->name.a, "B");
        EXPECT_EQ(r->layer, 1);
        Free();
    }
}

TEST_F(Pavlo, ByBlockValuesTakeTheReferencesOrFixedOnes) {
    const std::string b = block("B", 0, 0, line(0, 0, 1, 0, "8\n0\n62\n0\n6\nBYBLOCK\n370\n-2\n"));
    const std::string ents = insert("B", 0, 0, "62\n3\n6\nDASHED\n370\n35\n") +
                             line(0, 0, 2, 2, "8\nA\n62\n0\n6\nBYBLOCK\n370\n-2\n");
    struct Case {
        unsigned options;
        int colour[2], ltype[2];
        double width[2];
    };
    const Case cases[] = {
        // Expanded members take the reference's values; entities outside
        // any block take colour 7, a continuous line and by-layer width.
        {0, {10, 7}, {1, 0}, {0.35, -1}},
        // Kept ByBlock values stay on both.
        {IMPORT_OPT_KEEP_BYBLOCK, {254, 254}, {254, 254}, {-2, -2}},
    };
    for (const auto& c : cases) {
        SetFlagEx(0xFFFFFFFF, 0x1006 | c.options);
        ASSERT_EQ(read(write("bb.dxf", dxf_file(b, ents))), 0) << message();
        auto list = nodes(GetEHead());
        ASSERT_EQ(list.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i]->colour, c.colour[i]);
            EXPECT_EQ(list[i]->ltype, c.ltype[i]);
            EXPECT_NEAR(list[i]->width, c.width[i], 1e-12);
        }
        Free();
    }
}

// A reference to a block that is missing or that contains itself is passed
// over and counted; the read goes on.
TEST_F(Pavlo, MissingAndSelfContainingBlocksArePassedOverAndCounted) {
    const std::string leaf = block("LEAF", 0, 0, line(0, 0, 1, 0));
    struct Case {
        const char* what;
        std::string blocks, entities;
        unsigned options;
        int skipped;
    };
    const Case cases[] = {
        {"missing in ENTITIES", leaf, insert("NONE", 0, 0), 0, 1},
        {"missing in ENTITIES, kept", leaf, insert("NONE", 0, 0), IMPORT_OPT_KEEP_INSERTS, 1},
        {"missing inside a block", leaf + block("OUTER", 0, 0, insert("NONE", 0, 0)), "", 0, 1},
        {"defined later inside a block, kept", block("OUTER", 0, 0, insert("LEAF", 0, 0)) + leaf,
         insert("OUTER", 0, 0), IMPORT_OPT_KEEP_INSERTS, 0},
        {"itself", block("SELF", 0, 0, insert("SELF", 1, 0)), "", 0, 1},
        {"a loop of two", block("P", 0, 0, insert("Q", 0, 0)) + block("Q", 0, 0, insert("P", 0, 0)), "", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFlagEx(0xFFFFFFFF, 0x1006 | c.options);
        EXPECT_EQ(read(write("m.dxf", dxf_file(c.blocks, c.entities))), 0);
        if (c.skipped) {
            EXPECT_EQ(message().rfind(std::to_string(c.skipped) + " 個圖元無法讀取", 0), 0u) << message();
        } else {
            EXPECT_EQ(message(), "");
        }
        Free();
    }
}

TEST_F(Pavlo, BlocksNestedTenDeepExpandFully) {
    // Each level holds one line and two references to the level below.
    std::string blocks = block("L0", 0, 0, line(0, 0, 1, 0));
    for (int i = 1; i <= 10; ++i)
        blocks += block("L" + std::to_string(i), 0, 0,
                        line(0, i, 1, i) + insert("L" + std::to_string(i - 1), 0, 0) +
                            insert("L" + std::to_string(i - 1), 2, 0));
    ASSERT_EQ(read(write("deep.dxf", dxf_file(blocks, insert("L10", 0, 0)))), 0) << message();
    EXPECT_EQ(GetEHead()->no, (1 << 11) - 1);
    for (const IMPORT_NODE* n : nodes(GetEHead())) ASSERT_EQ(n->kind, IK_LINE);
}

TEST_F(Pavlo, BlocksFanningOutPastTheEntityBudgetStopTheReadAndKeepNothing) {
    // Each level references the one below twice: 24 levels would make
    // 2^24 lines from a file of a few kilobytes.
    std::string doubling = block("L0", 0, 0, line(0, 0, 1, 0));
    for (int i = 1; i <= 24; ++i)
        doubling += block("L" + std::to_string(i), 0, 0,
                          insert("L" + std::to_string(i - 1), 0, 0) + insert("L" + std::to_string(i - 1), 2, 0));
    // Rows and columns multiply too: 2000 by 2000 copies of a line.
    const std::string grid = "70\n2000\n71\n2000\n44\n2\n45\n2\n";
    const std::string one = block("L0", 0, 0, line(0, 0, 1, 0));
    const struct {
        const char* what;
        std::string blocks, entities;
    } cases[] = {
        {"blocks nested 24 deep, each placing the next twice", doubling, insert("L24", 0, 0)},
        {"a grid inside a block", one + block("G", 0, 0, insert("L0", 0, 0, grid)), insert("G", 0, 0)},
        {"a grid in the drawing", one, insert("L0", 0, 0, grid)},
    };
    for (const auto& c : cases) {
        const std::string path = write("fan.dxf", dxf_file(c.blocks, line(5, 5, 6, 6) + c.entities));
        for (unsigned flags : {0x1006u, 0x1004u}) {
            SCOPED_TRACE(std::string(c.what) + ", flags " + std::to_string(flags));
            SetFlagEx(0xFFFFFFFF, flags);
            const uint64_t peak = peak_rss_bytes();
            EXPECT_EQ(read(path), IMPORT_ERR_TOO_LARGE);
            // Refused from the count of its copies, before they are made
            // (a million lines took some 80 MB).
            EXPECT_LT(peak_rss_bytes(), peak + (32u << 20)) << "copies were made before the read was refused";
            EXPECT_NE(message().find(std::to_string(IMPORT_ENTITY_BUDGET)), std::string::npos) << message();
            EXPECT_EQ(GetEHead()->no, 0) << "nothing of the read is kept";
            EXPECT_EQ(GetBlockHead()->no, 0);
            Free();
        }
    }
}

TEST_F(Pavlo, ALineWithoutEndEndsTheReadAsTheFilesEnd) {
    // Two gigabytes without a line end after the start of an entity: the
    // read ends at the line limit as at a failed read, without taking the
    // line into memory.
    const std::string path = write("long.dxf", "");
    ASSERT_TRUE(make_sparse_file(path, "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n", kTwoGigabytes));
    const uint64_t peak = peak_rss_bytes();
    EXPECT_EQ(read(path), IMPORT_ERR_EOF);
    EXPECT_EQ(GetEHead()->no, 0);
    EXPECT_LT(peak_rss_bytes(), peak + (160u << 20)) << "the line was read whole";
    // A long value that ends is read as before.
    const std::string name(300000, 'N');
    ASSERT_EQ(read(write("named.dxf", "0\nSECTION\n2\nENTITIES\n" + line(0, 0, 1, 0, "8\n" + name + "\n") +
                                          "0\nENDSEC\n0\nEOF\n")),
              0)
        << message();
    EXPECT_EQ(GetEHead()->no, 1);
}

TEST_F(Pavlo, AttributesFollowTheirReferenceUntilSeqendOrAnotherEntity) {
    const std::string b = block("B", 0, 0, line(0, 0, 1, 0));
    const std::string attrib = "0\nATTRIB\n8\n0\n10\n7\n20\n8\n40\n1\n1\nVALUE\n2\nTAG\n";
    struct Case {
        const char* what;
        std::string tail;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {"with SEQEND", attrib + "0\nSEQEND\n8\nA\n" + line(3, 3, 4, 4), {IK_LINE, IK_TEXT, IK_LINE}},
        // An entity other than ATTRIB or SEQEND after group 66 is the next
        // entity of the loop.
        {"without SEQEND", attrib + line(3, 3, 4, 4), {IK_LINE, IK_TEXT, IK_LINE}},
        {"nothing follows", line(3, 3, 4, 4), {IK_LINE, IK_LINE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read(write("at.dxf", dxf_file(b, insert("B", 10, 10, "66\n1\n") + c.tail))), 0) << message();
        auto list = nodes(GetEHead());
        ASSERT_EQ(list.size(), c.kinds.size());
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->kind, c.kinds[i]) << i;
        if (list[1]->kind == IK_TEXT) {
            auto* t = static_cast<const IMPORT_TEXT*>(list[1]);
            EXPECT_EQ(text_of(t), "VALUE");
            // At its own place, on the reference's layer.
            EXPECT_TRUE(near(t->align1, IPT{7, 8}, 0));
            EXPECT_EQ(t->layer, 1);
        }
        Free();
    }
}

// ---------------------------------------------------------------------------
// DIMENSION and LEADER.

TEST_F(Pavlo, EzdxfDimensionsEqualTheirDecomposition) {
    const Reference ref = load_reference(fixture("dims_r2018.txt"));
    ASSERT_EQ(read(fixture("dims_r2018.dxf")), 0) << message();
    // The leader of the file (its line and arrow) is not part of the
    // reference: it is checked on its own below.
    std::vector<const IMPORT_NODE*> dims = nodes(GetEHead());
    ASSERT_GE(dims.size(), 2u);
    std::vector<Piece> ours;
    for (const IMPORT_NODE* n : dims) {
        bool leader = false;
        if (n->kind == IK_LINE) {
            auto* l = static_cast<const IMPORT_LINE*>(n);
            leader = near(l->sp, IPT{0, -20}, 1e-12);
        }
        if (n->kind == IK_PLINE) {
            auto* p = static_cast<const IMPORT_PLINE*>(n);
            leader = near(p->sp, IPT{0, -20}, 1e-12);
        }
        if (!leader) collect_node(n, ours);
    }
    for (const auto& problem : compare_geometry(ours, ref)) ADD_FAILURE() << problem;

    // The leader from (0, -20) to (10, -20) under its style's arrow size 3.
    const IMPORT_LINE* lead = nullptr;
    const IMPORT_PLINE* arrow = nullptr;
    for (const IMPORT_NODE* n : dims) {
        if (n->kind == IK_LINE && near(static_cast<const IMPORT_LINE*>(n)->sp, IPT{0, -20}, 1e-12))
            lead = static_cast<const IMPORT_LINE*>(n);
        if (n->kind == IK_PLINE && near(static_cast<const IMPORT_PLINE*>(n)->sp, IPT{0, -20}, 1e-12))
            arrow = static_cast<const IMPORT_PLINE*>(n);
    }
    ASSERT_NE(lead, nullptr);
    EXPECT_TRUE(near(lead->ep, IPT{10, -20}, 1e-12));
    ASSERT_NE(arrow, nullptr);
    std::vector<IPT> corners{arrow->sp};
    for (const IMPORT_NODE* g : nodes(&arrow->segs)) corners.push_back(static_cast<const IMPORT_LINE*>(g)->ep);
    // The SOLID's outline: tip, the two back corners, the tip again (no
    // closing segment of no length).
    const std::vector<IPT> want{{0, -20}, {3, -20.5}, {3, -19.5}, {0, -20}};
    ASSERT_EQ(corners.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(near(corners[i], want[i], 1e-12)) << i;
}

TEST_F(Pavlo, DimensionsCopyTheirBlockAtGroupTwelve) {
    const std::string b = block("*D1", 2, 1, line(2, 1, 6, 1) + line(2, 1, 2, 5));
    const std::string dim = "0\nDIMENSION\n8\nA\n2\n*D1\n10\n0\n20\n0\n12\n12\n22\n11\n";
    struct Case {
        const char* what;
        unsigned options;
        int count;
        IPT start;
    };
    const Case cases[] = {
        {"shifted by group 12 less the base point", 0, 2, {12, 11}},
        {"kept references change nothing", IMPORT_OPT_KEEP_INSERTS, 2, {12, 11}},
        {"dropped", IMPORT_OPT_NO_DIMENSIONS, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFlagEx(0xFFFFFFFF, 0x1006 | c.options);
        ASSERT_EQ(read(write("d.dxf", dxf_file(b, dim))), 0) << message();
        auto list = nodes(GetEHead());
        ASSERT_EQ(static_cast<int>(list.size()), c.count);
        if (c.count) {
            EXPECT_TRUE(near(static_cast<const IMPORT_LINE*>(list[0])->sp, c.start, 1e-12));
            EXPECT_EQ(list[0]->layer, 1);
        }
        Free();
    }
    // Without its block the dimension is passed over and counted; the
    // rest of the drawing comes in.
    SetFlagEx(0xFFFFFFFF, 0x1006);
    EXPECT_EQ(read(write("d.dxf", dxf_file("", dim + line(0, 0, 1, 1)))), 0);
    EXPECT_EQ(GetEHead()->no, 1);
    EXPECT_EQ(message().rfind("1 個圖元無法讀取，已略過；第一個：無法找到區塊(Block)或區塊是巢狀的", 0), 0u) << message();
}

TEST_F(Pavlo, LeaderPathsArrowsAndFaults) {
    const std::string head = "0\nLEADER\n8\nA\n";
    // A faulty leader is passed over: the read goes on and its message
    // counts the leader (a line follows every leader here).
    struct Case {
        const char* what;
        std::string groups;
        unsigned options;
        bool faulty;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {"straight", "76\n3\n10\n0\n20\n0\n10\n10\n20\n0\n10\n10\n20\n10\n", 0, false,
         {IK_LINE, IK_LINE, IK_PLINE, IK_LINE}},
        {"two vertices asking for a curve are straight", "72\n1\n76\n2\n10\n0\n20\n0\n10\n10\n20\n0\n", 0, false,
         {IK_LINE, IK_PLINE, IK_LINE}},
        {"curve", "72\n1\n76\n4\n10\n0\n20\n0\n10\n10\n20\n5\n10\n20\n20\n0\n10\n30\n20\n5\n", 0, false,
         {IK_PLINE, IK_PLINE, IK_LINE}},
        {"vertex before the count", "10\n0\n20\n0\n76\n2\n", 0, true, {IK_LINE}},
        {"more vertices than declared", "76\n1\n10\n0\n20\n0\n10\n5\n20\n5\n", 0, true, {IK_LINE}},
        {"a curve with too many vertices", "72\n1\n76\n3\n10\n0\n20\n0\n10\n10\n20\n5\n10\n20\n20\n0\n10\n30\n20\n5\n",
         0, true, {IK_LINE}},
        {"dropped", "76\n2\n10\n0\n20\n0\n10\n10\n20\n0\n", IMPORT_OPT_NO_DIMENSIONS, false, {IK_LINE}},
        {"dropped but faulty", "76\n1\n10\n0\n20\n0\n10\n5\n20\n5\n", IMPORT_OPT_NO_DIMENSIONS, true, {IK_LINE}},
        {"no vertices", "3\nSTANDARD\n", 0, false, {IK_LINE}},
        {"a huge count allocates nothing up front", "76\n2147483647\n10\n0\n20\n0\n10\n1\n20\n0\n", 0, false,
         {IK_LINE, IK_PLINE, IK_LINE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFlagEx(0xFFFFFFFF, 0x1006 | c.options);
        EXPECT_EQ(read(write("l.dxf", dxf_file("", head + c.groups + line(50, 50, 60, 60)))), 0);
        EXPECT_EQ(message().rfind("1 個圖元無法讀取", 0) == 0, c.faulty) << message();
        auto list = nodes(GetEHead());
        ASSERT_EQ(list.size(), c.kinds.size());
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->kind, c.kinds[i]) << i;
        Free();
    }
    // The default arrow is the header's $DIMASZ, or 2.5: the arrow of a
    // leader along x from the origin ends 2.5 along it, 2.5/6 either side.
    for (const char* hdr : {"", "9\n$DIMASZ\n40\n2.5\n"}) {
        ASSERT_EQ(read(write("l.dxf", dxf_file("", head + "76\n2\n10\n0\n20\n0\n10\n10\n20\n0\n", hdr))), 0);
        auto list = nodes(GetEHead());
        ASSERT_EQ(list.size(), 2u);
        auto* arrow = static_cast<const IMPORT_PLINE*>(list[1]);
        auto segs = nodes(&arrow->segs);
        ASSERT_EQ(segs.size(), 3u);
        EXPECT_TRUE(near(static_cast<const IMPORT_LINE*>(segs[0])->ep, IPT{2.5, -2.5 / 6}, 1e-12));
        EXPECT_TRUE(near(static_cast<const IMPORT_LINE*>(segs[1])->ep, IPT{2.5, 2.5 / 6}, 1e-12));
        EXPECT_EQ(arrow->fill, -2);
        Free();
    }
}

}  // namespace

namespace {

// The points of what the plug-in made, every chord within 0.0002 of it:
// ellipse nodes from their centre, axis, ratio and parameters, the rest by
// their pieces.
std::vector<std::vector<IPT>> made_chains(const IMPORT_EHEAD* h) {
    std::vector<std::vector<IPT>> out;
    for (const IMPORT_NODE* n : nodes(h)) {
        if (n->kind != IK_ELLIPSE) {
            std::vector<Piece> pieces;
            collect_node(n, pieces);
            for (const Piece& g : pieces) out.push_back(fine_points(g));
            continue;
        }
        auto* e = static_cast<const IMPORT_ELLIPSE*>(n);
        double sweep = e->end - e->start;
        while (sweep <= 0) sweep += 2 * M_PI;
        std::vector<IPT> c;
        for (int i = 0; i <= 2000; ++i) {
            const double t = e->start + sweep * i / 2000;
            c.push_back({e->cp.x + e->major.x * std::cos(t) - e->ratio * e->major.y * std::sin(t),
                         e->cp.y + e->major.y * std::cos(t) + e->ratio * e->major.x * std::sin(t)});
        }
        out.push_back(c);
    }
    return out;
}

double farthest_off(const std::vector<std::vector<IPT>>& from, const std::vector<std::vector<IPT>>& to) {
    SegmentGrid grid;
    for (const auto& c : to) grid.add_chain(c);
    double worst = 0;
    for (const auto& c : from)
        for (const IPT& p : c) worst = std::max(worst, grid.distance(p));
    return worst;
}

}  // namespace

// Ellipses and elliptic arcs of a block, read as ellipse nodes, placed
// turned, mirrored in either axis or both, enlarged, and stretched along
// the major axis: what comes in is the placed curve, point for point both
// ways within 0.001 (a turned ellipse kept its axis unturned and a mirrored
// one lost the signs of its axis, the elliptic arc under a stretch came in
// whole).
TEST_F(Pavlo, EllipsesOfPlacedBlocksAreThePlacedCurves) {
    struct Ell {
        const char* what;
        double cx, cy, mx, my, ratio, p0, p1;
    } ells[] = {
        {"a whole ellipse", 3, 1, 4, 1.5, 0.4, 0, 2 * M_PI},
        {"an elliptic arc", -2, 2, 3, -2, 0.6, 0.5, 4.0},
        {"an arc across parameter 0", 1, -1, -2, 3, 0.3, 5.5, 1.2},
        {"a horizontal arc", 2, 0, 5, 0, 0.5, 0.3, 2.5},
    };
    struct Place {
        double sx, sy, rot;
    } places[] = {{1, 1, 90}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {2, 2, 30}, {-2, 2, 30}, {1.5, -1.5, 200},
                  {2, 1, 0}, {-1, 3, 0}};
    for (const Ell& e : ells) {
        for (const Place& p : places) {
            // Stretches keep the ellipse only along its own axes.
            if (std::fabs(std::fabs(p.sx) - std::fabs(p.sy)) > 1e-9 && e.my != 0) continue;
            SCOPED_TRACE(std::string(e.what) + " placed at " + std::to_string(p.sx) + " by " + std::to_string(p.sy) +
                         " turned " + std::to_string(p.rot));
            char g[400];
            std::snprintf(g, sizeof g,
                          "0\nELLIPSE\n8\n0\n10\n%.17g\n20\n%.17g\n30\n0\n11\n%.17g\n21\n%.17g\n31\n0\n40\n%.17g\n"
                          "41\n%.17g\n42\n%.17g\n",
                          e.cx, e.cy, e.mx, e.my, e.ratio, e.p0, e.p1);
            const std::string ins = insert("E", 100, 50,
                                           "41\n" + std::to_string(p.sx) + "\n42\n" + std::to_string(p.sy) +
                                               "\n50\n" + std::to_string(p.rot) + "\n");
            SetFlagEx(0xFFFFFFFF, 0x1006 | IMPORT_OPT_ELLIPSE_NODES);
            ASSERT_EQ(read(write("e.dxf", dxf_file(block("E", 1, -1, g), ins))), 0) << message();
            // The test's own placing: about the base point (1, -1), scaled,
            // turned, to (100, 50).
            const double c = std::cos(p.rot * M_PI / 180), s = std::sin(p.rot * M_PI / 180);
            double sweep = e.p1 - e.p0;
            while (sweep <= 0) sweep += 2 * M_PI;
            std::vector<IPT> want;
            for (int i = 0; i <= 2000; ++i) {
                const double t = e.p0 + sweep * i / 2000;
                const double x = e.cx + e.mx * std::cos(t) - e.ratio * e.my * std::sin(t) - 1;
                const double y = e.cy + e.my * std::cos(t) + e.ratio * e.mx * std::sin(t) + 1;
                want.push_back({100 + c * p.sx * x - s * p.sy * y, 50 + s * p.sx * x + c * p.sy * y});
            }
            const auto made = made_chains(GetEHead());
            ASSERT_FALSE(made.empty());
            EXPECT_LE(farthest_off(made, {want}), 0.001) << "a point of the import off the placed curve";
            EXPECT_LE(farthest_off({want}, made), 0.001) << "a point of the placed curve the import misses";
            Free();
        }
    }
}
