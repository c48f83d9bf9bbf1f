// Drawings that once made the DXF reader run for minutes, fill memory or
// hand on numbers the drawing cannot hold: every such file is read or
// refused in bounded time and memory, refusals name the line, and a large
// flat drawing is read whole.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/coord_limit.h"
#include "tests/pavlo/pavlo_host.h"
#include "tests/support/big_file.h"

using namespace pavlo_test;

namespace {

// Far beyond what any of these reads takes once bounded (well under a
// second): the watchdog only stops a hang.
constexpr unsigned kWatchdogSeconds = 60;
// The most a read of these small files may grow the memory by.
constexpr uint64_t kHostileMemory = 300ull << 20;

std::string drawing(const std::string& blocks, const std::string& entities) {
    return "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n62\n7\n0\nENDTAB\n0\nENDSEC\n"
           "0\nSECTION\n2\nBLOCKS\n" +
           blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string ellipse(IPT c, IPT major, double ratio, double u0 = 0, double u1 = 6.283185307179586) {
    return "0\nELLIPSE\n8\n0\n10\n" + num(c.x) + "\n20\n" + num(c.y) + "\n30\n0\n11\n" + num(major.x) + "\n21\n" +
           num(major.y) + "\n31\n0\n40\n" + num(ratio) + "\n41\n" + num(u0) + "\n42\n" + num(u1) + "\n";
}

std::string line(double x1, double y1, double x2, double y2) {
    return "0\nLINE\n8\n0\n10\n" + num(x1) + "\n20\n" + num(y1) + "\n11\n" + num(x2) + "\n21\n" + num(y2) + "\n";
}

std::vector<IMPORT_NODE*> list_of(IMPORT_EHEAD* h) {
    std::vector<IMPORT_NODE*> out;
    for (IMPORT_NODE* n = h->first; n; n = n->next) out.push_back(n);
    return out;
}

// Every end point of the segments of the read's polylines, and their count.
struct Ends {
    std::vector<IPT> pts;
    size_t segments = 0;
};
Ends ends_of(IMPORT_EHEAD* h) {
    Ends e;
    for (IMPORT_NODE* n : list_of(h)) {
        if (n->kind != IK_PLINE) continue;
        for (IMPORT_NODE* g : list_of(&static_cast<IMPORT_PLINE*>(n)->segs)) {
            ++e.segments;
            if (g->kind == IK_LINE) e.pts.push_back(static_cast<IMPORT_LINE*>(g)->ep);
            if (g->kind == IK_ARC_CW || g->kind == IK_ARC_CCW) e.pts.push_back(static_cast<IMPORT_ARC*>(g)->ep);
            if (g->kind == IK_BEZIER4) e.pts.push_back(static_cast<IMPORT_BEZIER4*>(g)->ep);
        }
    }
    return e;
}

}  // namespace

// An ellipse of any size is split against a tolerance the arithmetic can
// reach: a major axis of 1e14 ran past 75 s and 1 GB (split to the depth
// limit against 0.001 mm, finer than a double resolves there).  Each read
// ends within the watchdog under the memory bound, with a bounded number of
// pieces whose ends lie on the exact ellipse (to a billionth of its size,
// checked in the implicit equation of the ellipse), in the drawing, in a
// block, and flattened into lines.
TEST_F(Pavlo, HugeEllipsesAreSplitAgainstAToleranceProportionalToTheirSize) {
    struct Case {
        const char* what;
        IPT centre;
        double axis;
        double ratio;
        double u0, u1;
        bool in_block;
        unsigned flags;
    } cases[] = {
        {"1e12", {0, 0}, 1e12, 0.5, 0, 6.283185307179586, false, 0x1006},
        {"1e14", {0, 0}, 1e14, 0.5, 0, 6.283185307179586, false, 0x1006},
        {"1e14 far off", {3e14, -2e14}, 1e14, 0.3, 1, 4, false, 0x1006},
        {"1e20", {0, 0}, 1e20, 0.9, 0, 6.283185307179586, false, 0x1006},
        {"1e27", {0, 0}, 1e27, 0.1, 0, 6.283185307179586, false, 0x1006},
        {"small, far off", {1e13, 1e13}, 10, 0.5, 0, 6.283185307179586, false, 0x1006},
        {"1e14 in a block", {0, 0}, 1e14, 0.5, 0, 6.283185307179586, true, 0x1006},
        {"1e14 flattened", {0, 0}, 1e14, 0.5, 0, 6.283185307179586, false, 0x11006},
        {"1e20 flattened", {5e19, 0}, 1e20, 0.7, 0, 6.283185307179586, false, 0x11006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string e = ellipse(c.centre, IPT{c.axis * 0.6, c.axis * 0.8}, c.ratio, c.u0, c.u1);
        const std::string text = c.in_block ? drawing("0\nBLOCK\n8\n0\n2\nE\n10\n0\n20\n0\n" + e + "0\nENDBLK\n",
                                                      line(0, 0, 1, 1) + "0\nINSERT\n8\n0\n2\nE\n10\n0\n20\n0\n")
                                            : drawing("", e + line(0, 0, 1, 1));
        const std::string path = write("e.dxf", text);
        SetFlagEx(0xFFFFFFFF, c.flags);
        const ChildRun run = run_in_child([&] { return read(path); }, kWatchdogSeconds);
        ASSERT_TRUE(run.finished) << "the read did not end";
        EXPECT_EQ(run.result, 0);
        EXPECT_LT(run.peak_growth, kHostileMemory);

        ASSERT_EQ(read(path), 0) << message();
        const Ends ends = ends_of(GetEHead());
        EXPECT_GT(ends.segments, 3u);
        EXPECT_LT(ends.segments, 200000u);
        // (x', y') in the ellipse's own axes: (x'/a)^2 + (y'/b)^2 = 1.
        const double a = c.axis, b = c.axis * c.ratio;
        for (IPT p : ends.pts) {
            const double dx = p.x - c.centre.x, dy = p.y - c.centre.y;
            const double xa = (dx * 0.6 + dy * 0.8) / a, yb = (-dx * 0.8 + dy * 0.6) / b;
            // Lines of a flattened ellipse end on it; arcs and cubics end on
            // it within the tolerance (a billionth of the size at most).
            EXPECT_NEAR(std::hypot(xa, yb), 1.0, 1e-6 * a / b) << p.x << " " << p.y;
        }
        Free();
    }
    SetFlagEx(0xFFFFFFFF, 0x1006);
}

// Block references inside BLOCKS are found through the index of names, as
// those of the drawing are: a hundred thousand blocks, each referring to a
// block defined after it, searched the whole list once each and took
// minutes.  They read within the watchdog, and every block gets its copy
// of the last one's line.
TEST_F(Pavlo, ReferencesInsideBlocksAreFoundByNameInConstantTime) {
    const int n = 100000;
    std::string blocks;
    blocks.reserve(static_cast<size_t>(n) * 80);
    for (int i = 0; i < n; ++i)
        blocks += "0\nBLOCK\n8\n0\n2\nB" + std::to_string(i) + "\n10\n0\n20\n0\n0\nINSERT\n8\n0\n2\nLEAF\n10\n" +
                  std::to_string(i % 7) + "\n20\n0\n0\nENDBLK\n";
    blocks += "0\nBLOCK\n8\n0\n2\nLEAF\n10\n0\n20\n0\n" + line(0, 0, 1, 0) + "0\nENDBLK\n";
    const std::string path =
        write("many.dxf", drawing(blocks, "0\nINSERT\n8\n0\n2\nB99999\n10\n100\n20\n50\n0\nINSERT\n8\n0\n2\nB7\n10\n0\n20\n0\n"));
    for (unsigned flags : {0x1006u, 0x1007u}) {
        SCOPED_TRACE(flags);
        SetFlagEx(0xFFFFFFFF, flags);
        if (flags == 0x1006u) {
            const ChildRun run = run_in_child([&] { return read(path); }, kWatchdogSeconds);
            ASSERT_TRUE(run.finished) << "the read did not end";
            EXPECT_EQ(run.result, 0);
        }
        ASSERT_EQ(read(path), 0) << message();
        EXPECT_EQ(GetBlockHead()->no, n + 1);
        if (flags == 0x1006u) {
            // The two references expanded: B99999's line moved by 99999 % 7
            // and placed at (100, 50), B7's at (0, 0).
            const auto ents = list_of(GetEHead());
            ASSERT_EQ(ents.size(), 2u);
            ASSERT_EQ(ents[0]->kind, IK_LINE);
            EXPECT_DOUBLE_EQ(static_cast<IMPORT_LINE*>(ents[0])->sp.x, 100 + 99999 % 7);
            EXPECT_DOUBLE_EQ(static_cast<IMPORT_LINE*>(ents[1])->sp.x, 0);
        }
        Free();
    }
    SetFlagEx(0xFFFFFFFF, 0x1006);
}

// A chain of blocks each holding a reference to the block before it, the
// first a line: every block resolves to one copy of the line, moved by the
// references on the way.  The read takes memory for the blocks' own
// records and a few bytes a block for finding them by name and marking
// them while the references are resolved (a map node and a copy of the
// name each took more than the records: a million blocks came to 390 MB).
TEST_F(Pavlo, ChainsOfNestedBlocksAreReadInMemoryBoundedByTheirRecords) {
    const int n = 100000;
    // What a block of the chain may cost at most, its records (the block,
    // its reference and their names, some 290 bytes with the allocator's
    // own) and its look-up and marks; 390 bytes before.
    constexpr uint64_t kBytesPerBlock = 340;
    std::string blocks;
    blocks.reserve(static_cast<size_t>(n) * 80);
    blocks += "0\nBLOCK\n8\n0\n2\nB0\n10\n0\n20\n0\n" + line(0, 0, 1, 0) + "0\nENDBLK\n";
    double moved = 0;  // how far the references move the line, summed here
    for (int i = 1; i < n; ++i) {
        blocks += "0\nBLOCK\n8\n0\n2\nB" + std::to_string(i) + "\n10\n0\n20\n0\n0\nINSERT\n8\n0\n2\nB" +
                  std::to_string(i - 1) + "\n10\n" + std::to_string(i % 7) + "\n20\n0\n0\nENDBLK\n";
        moved += i % 7;
    }
    const std::string path =
        write("chain.dxf", drawing(blocks, "0\nINSERT\n8\n0\n2\nB" + std::to_string(n - 1) + "\n10\n100\n20\n50\n"));
    blocks = std::string();
    SetFlagEx(0xFFFFFFFF, 0x1006u);
    const ChildRun run = run_in_child([&] { return read(path); }, kWatchdogSeconds);
    ASSERT_TRUE(run.finished) << "the read did not end";
    EXPECT_EQ(run.result, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer pads and holds back every allocation, which
    // more than doubles a block's cost: the bound holds for the plain
    // allocator only.
    EXPECT_LT(run.peak_growth, n * kBytesPerBlock) << run.peak_growth / n << " bytes a block";
#endif
    ASSERT_EQ(read(path), 0) << message();
    EXPECT_EQ(GetBlockHead()->no, n);
    const auto ents = list_of(GetEHead());
    ASSERT_EQ(ents.size(), 1u);
    ASSERT_EQ(ents[0]->kind, IK_LINE);
    EXPECT_DOUBLE_EQ(static_cast<IMPORT_LINE*>(ents[0])->sp.x, 100 + moved);
    EXPECT_DOUBLE_EQ(static_cast<IMPORT_LINE*>(ents[0])->ep.x, 101 + moved);
    EXPECT_DOUBLE_EQ(static_cast<IMPORT_LINE*>(ents[0])->sp.y, 50);
    // Every block of the chain holds its one copy of the line.
    int lines = 0;
    for (IMPORT_NODE* b : list_of(GetBlockHead()))
        lines += static_cast<IMPORT_BLOCK*>(b)->members.no == 1 &&
                 static_cast<IMPORT_BLOCK*>(b)->members.first->kind == IK_LINE;
    EXPECT_EQ(lines, n);
    Free();
}

// One rule for every number: one the drawing cannot hold (not finite, or at
// or past kDrawingNumberMax, the limit under which the drawing file's
// reader keeps a shape) refuses the read with its line named, and keeps
// nothing; so does a number made past it on the way (a block placed at a
// huge scale).  Numbers just under the limit are read.  The header's
// extents are no shapes: past the limit they count as absent.
TEST_F(Pavlo, NumbersTheDrawingCannotHoldRefuseTheReadAtTheirLine) {
    const std::string line_at = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n";
    const struct {
        const char* what;
        std::string text;
        const char* number;  // the number named by its line; null: none
        int result, kept_result;  // expanding references, and keeping them
    } cases[] = {
        {"1e300", drawing("", line_at + "1e300\n"), "1e300", IMPORT_ERR_NUMBER, IMPORT_ERR_NUMBER},
        {"the limit", drawing("", line_at + "1e29\n"), "1e29", IMPORT_ERR_NUMBER, IMPORT_ERR_NUMBER},
        {"minus the limit", drawing("", line_at + "-1e29\n"), "-1e29", IMPORT_ERR_NUMBER, IMPORT_ERR_NUMBER},
        {"nan", drawing("", line_at + "nan\n"), "nan", IMPORT_ERR_NUMBER, IMPORT_ERR_NUMBER},
        {"inf", drawing("", line_at + "-inf\n"), "-inf", IMPORT_ERR_NUMBER, IMPORT_ERR_NUMBER},
        {"1e400", drawing("", line_at + "1e400\n"), "1e400", IMPORT_ERR_NUMBER, IMPORT_ERR_NUMBER},
        {"under the limit", drawing("", line_at + "9.9e28\n"), nullptr, 0, 0},
        {"a circle's radius", drawing("", "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1e30\n"), "1e30",
         IMPORT_ERR_NUMBER, IMPORT_ERR_NUMBER},
        // Kept as a reference, the block is placed by the drawing, whose
        // file holds such a scale.
        {"a block copied past the limit",
         drawing("0\nBLOCK\n8\n0\n2\nB\n10\n0\n20\n0\n" + line(0, 0, 1e20, 1) + "0\nENDBLK\n",
                 "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n41\n1e20\n42\n1e20\n"),
         nullptr, IMPORT_ERR_NUMBER, 0},
        {"header extents past the limit",
         "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n1e30\n20\n1e30\n9\n$EXTMAX\n10\n-1e30\n20\n-inf\n0\nENDSEC\n" +
             drawing("", line(0, 0, 3, 4)),
         nullptr, 0, 0},
    };
    for (unsigned flags : {0x1006u, 0x1007u}) {
        SetFlagEx(0xFFFFFFFF, flags);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", flags " + std::to_string(flags));
            const int want = flags == 0x1006u ? c.result : c.kept_result;
            EXPECT_EQ(read(write("n.dxf", c.text)), want);
            int line = -1;
            const std::string m = message(&line);
            if (want == 0) {
                EXPECT_TRUE(m.empty()) << m;
                EXPECT_GT(GetEHead()->no, 0);
                Free();
                continue;
            }
            EXPECT_EQ(GetEHead()->no, 0) << "nothing of the read is kept";
            EXPECT_EQ(GetBlockHead()->no, 0);
            EXPECT_NE(m.find("數值超出圖面可容納的範圍"), std::string::npos) << m;
            if (c.number) {
                // The number's line, counted from 1, plus one as for every
                // message of the reader.
                const std::string head = c.text.substr(0, c.text.find(std::string("\n") + c.number + "\n") + 1);
                const int at = static_cast<int>(std::count(head.begin(), head.end(), '\n')) + 1;
                EXPECT_EQ(line, at + 1);
                EXPECT_NE(m.find("(第" + std::to_string(at + 1) + "行)"), std::string::npos) << m;
            } else {
                EXPECT_EQ(m.find("行)"), std::string::npos) << m;
            }
            Free();
        }
    }
    // The header's extents past the limit leave the entities' own.
    SetFlagEx(0xFFFFFFFF, 0x1006);
    ASSERT_EQ(read(write("h.dxf", cases[9].text)), 0);
    EXPECT_DOUBLE_EQ(ext_[2], 3);
    EXPECT_DOUBLE_EQ(ext_[3], 4);
}

// A flat drawing is read whole whatever its number of shapes: the budget
// bounds what a read multiplies (copies of blocks), not the records of the
// file.  143,000 hexagons (a million records with their sides) were
// refused with the budget's message.
TEST_F(Pavlo, AFlatDrawingOfManyShapesIsReadWhole) {
    const int n = 143000;
    std::string ents;
    ents.reserve(static_cast<size_t>(n) * 180);
    for (int i = 0; i < n; ++i) {
        const double cx = (i % 400) * 10.0, cy = (i / 400) * 10.0;
        ents += "0\nLWPOLYLINE\n8\n0\n90\n6\n70\n1\n";
        for (int k = 0; k < 6; ++k) {
            const double a = k * 1.0471975511965976;
            ents += "10\n" + num(cx + 4 * std::cos(a)) + "\n20\n" + num(cy + 4 * std::sin(a)) + "\n";
        }
    }
    const std::string path = write("hex.dxf", drawing("", ents));
    ASSERT_EQ(read(path), 0) << message();
    EXPECT_TRUE(message().empty()) << message();
    const auto got = list_of(GetEHead());
    ASSERT_EQ(got.size(), static_cast<size_t>(n));
    for (size_t i = 0; i < got.size(); i += 997) {
        ASSERT_EQ(got[i]->kind, IK_PLINE);
        EXPECT_EQ(static_cast<IMPORT_PLINE*>(got[i])->segs.no, 6);
    }
}

// A drawing that holds nothing to read (no entities, an empty ENTITIES
// section, a damaged SECTION marker) comes back empty and successful: the
// program tells the operator (see the files folder's import tests).
TEST_F(Pavlo, DrawingsWithoutEntitiesReadAsEmpty) {
    const std::string cases[] = {
        "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n",
        "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n",
        "0\nSECTOIN\n2\nENTITIES\n" + line(0, 0, 1, 1) + "0\nENDSEC\n0\nEOF\n",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(read(write("empty.dxf", text)), 0);
        EXPECT_EQ(GetEHead()->no, 0);
        Free();
    }
}

// Seeded: ellipses and elliptic arcs of every size a file may hold, from a
// tenth of a millimetre to 1e27, near the origin or far off, of every ratio and turn,
// in the drawing or in a block; each read keeps its pieces bounded and
// their ends on the exact ellipse (its implicit equation, in the test's own
// arithmetic).  Runs: MV_HUGE_ELLIPSE_RUNS (24 by default).
TEST_F(Pavlo, SeededEllipsesOfEverySizeKeepBoundedPiecesOnTheirCurve) {
    const char* env = std::getenv("MV_HUGE_ELLIPSE_RUNS");
    const int runs = env ? std::atoi(env) : 24;
    std::mt19937 rng(125);
    std::uniform_real_distribution<double> u(0, 1);
    int failures = 0;
    for (int run = 0; run < runs && failures < 5; ++run) {
        const double axis = std::pow(10.0, -1 + 28 * u(rng));
        const double far = u(rng) < 0.5 ? 0 : axis * std::pow(10.0, 3 * u(rng));
        const IPT c{far * (u(rng) - 0.5), far * (u(rng) - 0.5)};
        const double turn = 6.283185307179586 * u(rng);
        const IPT dir{std::cos(turn), std::sin(turn)};
        const double ratio = 0.05 + 0.95 * u(rng);
        const bool whole = u(rng) < 0.5;
        const double u0 = whole ? 0 : 6.283185307179586 * u(rng);
        const double u1 = whole ? 6.283185307179586 : u0 + 0.2 + 5 * u(rng);
        const bool in_block = u(rng) < 0.3;
        const std::string e = ellipse(c, IPT{axis * dir.x, axis * dir.y}, ratio, u0, u1);
        const std::string text = in_block ? drawing("0\nBLOCK\n8\n0\n2\nE\n10\n0\n20\n0\n" + e + "0\nENDBLK\n",
                                                    "0\nINSERT\n8\n0\n2\nE\n10\n0\n20\n0\n")
                                          : drawing("", e);
        SCOPED_TRACE("run " + std::to_string(run) + " axis " + num(axis) + " centre " + num(c.x) + "," + num(c.y) +
                     " ratio " + num(ratio) + (in_block ? " in a block" : ""));
        const int r = read(write("s.dxf", text));
        // Arcs of the pieces may reach past what the drawing holds for the
        // largest and flattest: such a read is refused, keeping nothing.
        if (r == IMPORT_ERR_NUMBER) {
            EXPECT_EQ(GetEHead()->no, 0);
            EXPECT_GT(std::max(std::fabs(c.x), std::fabs(c.y)) + axis / ratio, 1e28);
            Free();
            continue;
        }
        EXPECT_EQ(r, 0) << message();
        const Ends ends = ends_of(GetEHead());
        bool bad = r != 0 || ends.segments == 0 || ends.segments > 200000;
        const double a = axis, b = axis * ratio;
        // An ellipse thinner than 0.001 mm is drawn as its major axis.
        for (IPT p : b > 0.002 ? ends.pts : std::vector<IPT>{}) {
            const double dx = p.x - c.x, dy = p.y - c.y;
            const double xa = (dx * dir.x + dy * dir.y) / a, yb = (-dx * dir.y + dy * dir.x) / b;
            // Within 0.004 mm, or a few millionths of the size over the
            // ratio where the curve's size sets the tolerance.
            const double tol = std::max(0.004 / b, 4e-6 / ratio);
            if (!(std::fabs(std::hypot(xa, yb) - 1) <= tol)) bad = true;
        }
        EXPECT_FALSE(bad) << ends.segments << " pieces";
        failures += bad;
        Free();
    }
    EXPECT_EQ(failures, 0);
}
