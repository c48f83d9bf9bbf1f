#include "core/offset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/geom.h"
#include "core/offset_join.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr double kEps = 1e-9;

struct El {
    int type;
    DPT sp, ep, cp;
};

std::vector<El> elements(const EHEAD& h) {
    std::vector<El> v;
    ENODE* e = h.first;
    for (int i = 0; i < h.no && e; ++i, e = e->next) {
        const SNODE* s = as_seg(e);
        v.push_back({e->type, s->sp, s->ep, s->cp});
    }
    return v;
}

bool near(DPT a, DPT b, double eps = kEps) { return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps; }

// Every element starts where the previous one ends (and, closed, the first
// where the last ends).
::testing::AssertionResult chained(const std::vector<El>& v, bool closed) {
    for (size_t i = 1; i < v.size(); ++i)
        if (!near(v[i].sp, v[i - 1].ep, 1e-7)) return ::testing::AssertionFailure() << "gap before element " << i;
    if (closed && !v.empty() && !near(v.front().sp, v.back().ep, 1e-7))
        return ::testing::AssertionFailure() << "not closed";
    return ::testing::AssertionSuccess();
}

// Owns a polyline and the result list of one offset.
struct Offset {
    PNODE* src = nullptr;
    EHEAD out{};
    int result = 0;
    Offset(PNODE* p) : src(p) { ehead_init(&out); }
    ~Offset() {
        ehead_free(&out);
        if (src) free_enode(src);
    }
    std::vector<El> run(int side, double d, bool once = false) {
        ehead_free(&out);
        ehead_init(&out);
        result = once ? offset_pline_once(&out, src, side, d) : offset_pline(&out, src, side, d);
        return elements(out);
    }
};

PNODE* polyline(const std::vector<DPT>& pts, bool close) {
    PNODE* p = new_pline(nullptr, pts[0], pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pts[i]);
    if (close) CREAT_SET_PLINE(p, pts[0]);
    return p;
}

PNODE* square10() { return polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true); }

// A closed ring of n lines whose radius jumps at random: many of its notches
// fold over when offset by a few millimetres.
PNODE* jagged_ring(int n, unsigned seed, double amp) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jump(0.0, amp);
    std::vector<DPT> pts;
    for (int i = 0; i < n; ++i) {
        double a = 2 * kPi * i / n, r = 40 + jump(rng);
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return polyline(pts, true);
}

// Teeth of lines and arcs, four segments a tooth.
PNODE* gear(int teeth, double r0, double r1) {
    auto at = [](double r, double a) { return DPT{r * std::cos(a), r * std::sin(a)}; };
    double step = 2 * kPi / teeth;
    PNODE* p = new_pline(nullptr, at(r0, 0), at(r0, 0));
    for (int i = 0; i < teeth; ++i) {
        double a = i * step;
        CREAT_SET_PLINE(p, at(r1, a + step * 0.15));
        CREAT_SET_PARC(p, ET_ARC_CCW, at(r1, a + step * 0.45), DPT{0, 0});
        CREAT_SET_PLINE(p, at(r0, a + step * 0.6));
        CREAT_SET_PARC(p, ET_ARC_CCW, i == teeth - 1 ? at(r0, 0) : at(r0, a + step), DPT{0, 0});
    }
    return p;
}

// ---------------------------------------------------------------------------
// Offsets of single lines and arcs.

TEST(OffsetEnds, LinesAndArcs) {
    DPT s{-7, -7}, e{-7, -7};
    EXPECT_EQ(offset_line_ends({0, 0}, {10, 0}, OFT_LEFT, 2, &s, &e), 1);
    EXPECT_TRUE(near(s, {0, 2}) && near(e, {10, 2}));
    EXPECT_EQ(offset_line_ends({0, 0}, {10, 0}, OFT_RIGHT, 2, &s, nullptr), 1);
    EXPECT_TRUE(near(s, {0, -2}));
    s = e = {-7, -7};
    EXPECT_EQ(offset_line_ends({1, 1}, {1, 1 + 5e-9}, OFT_LEFT, 2, &s, &e), 0);
    EXPECT_TRUE(near(s, {-7, -7}) && near(e, {-7, -7}));  // untouched

    struct ArcCase {
        const char* name;
        int kind, side;
        double d;
        int want;
        double radius;  // of the outputs about the centre
    };
    // Quarter arc of radius 5 about the origin.
    const ArcCase cases[] = {
        {"clockwise on the left grows", ET_ARC_CW, OFT_LEFT, 1, ET_ARC_CW, 6},
        {"counter-clockwise on the right grows", ET_ARC_CCW, OFT_RIGHT, 1, ET_ARC_CCW, 6},
        {"counter-clockwise on the left shrinks", ET_ARC_CCW, OFT_LEFT, 1, ET_ARC_CCW, 4},
        {"shrunk to its centre", ET_ARC_CCW, OFT_LEFT, 5, -2, 0},
        {"shrunk past its centre", ET_ARC_CW, OFT_RIGHT, 6, -1, -1},
    };
    for (const ArcCase& c : cases) {
        s = e = {-7, -7};
        DPT sp = c.kind == ET_ARC_CCW ? DPT{5, 0} : DPT{0, 5};
        DPT ep = c.kind == ET_ARC_CCW ? DPT{0, 5} : DPT{5, 0};
        EXPECT_EQ(offset_arc_ends(c.kind, sp, ep, {0, 0}, c.side, c.d, &s, &e), c.want) << c.name;
        if (c.radius < 0) {
            EXPECT_TRUE(near(s, {-7, -7})) << c.name;
        } else {
            EXPECT_NEAR(pt_dist(s, {0, 0}), c.radius, kEps) << c.name;
            EXPECT_NEAR(pt_dist(e, {0, 0}), c.radius, kEps) << c.name;
        }
    }
    EXPECT_EQ(offset_arc_ends(ET_ARC_CCW, {5e-9, 0}, {0, 5e-9}, {0, 0}, OFT_RIGHT, 1, &s, &e), 0);
}

// ---------------------------------------------------------------------------
// Closed paths.

TEST(OffsetPline, SquareOutwardsWithAndWithoutCornerArcs) {
    Offset o(square10());
    const DPT corners[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int arcs : {1, 0}) {
        oft_corner_arc = arcs;
        std::vector<El> v = o.run(OFT_RIGHT, 1);  // the square runs counter-clockwise
        ASSERT_EQ(o.result, 1);
        EXPECT_TRUE(chained(v, true)) << arcs;
        int lines = 0, quarter_arcs = 0;
        for (const El& e : v) {
            if (e.type == ET_LINE) {
                ++lines;
                EXPECT_NEAR(pt_dist(e.sp, e.ep), arcs ? 10.0 : 12.0, kEps);
                if (!arcs) {
                    // Sharp corners one unit out from the square's corners.
                    bool at_corner = false;
                    for (DPT c : corners)
                        at_corner |= near(e.sp, {c.x + (c.x ? 1 : -1), c.y + (c.y ? 1 : -1)});
                    EXPECT_TRUE(at_corner);
                }
            } else {
                ++quarter_arcs;
                EXPECT_EQ(e.type, ET_ARC_CCW);
                bool about_corner = false;
                for (DPT c : corners) about_corner |= near(e.cp, c);
                EXPECT_TRUE(about_corner);
                EXPECT_NEAR(pt_dist(e.sp, e.cp), 1.0, kEps);
                EXPECT_NEAR(arc_sweep(e.type, e.sp, e.ep, e.cp), kPi / 2, 1e-9);
            }
        }
        EXPECT_EQ(lines, 4) << arcs;
        EXPECT_EQ(quarter_arcs, arcs ? 4 : 0);
    }
    // Inwards the corners are concave: four lines of 8.
    std::vector<El> in = o.run(OFT_LEFT, 1);
    ASSERT_EQ(in.size(), 4u);
    for (const El& e : in) EXPECT_NEAR(pt_dist(e.sp, e.ep), 8.0, kEps);
}

TEST(OffsetPline, NegativeDistanceOffsetsTheOtherSide) {
    for (int arcs : {0, 1}) {
        oft_corner_arc = arcs;
        for (PNODE* p : {square10(), gear(8, 20, 24)}) {
            Offset o(p);
            std::vector<El> a = o.run(OFT_LEFT, -2);
            std::vector<El> b = o.run(OFT_RIGHT, 2);
            ASSERT_EQ(a.size(), b.size());
            ASSERT_FALSE(a.empty());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].type, b[i].type);
                EXPECT_TRUE(near(a[i].sp, b[i].sp, 0) && near(a[i].ep, b[i].ep, 0)) << i;
            }
        }
    }
}

TEST(OffsetPline, ClosedPathStartsAfterTwoLongSegments) {
    // The first segment is short; the second is long but follows the short
    // one; the third is the first long segment after a long one, so the
    // result starts with its offset (y = 12 outwards).
    oft_corner_arc = 0;
    Offset o(polyline({{0, 0}, {1, 1}, {1, 11}, {-9, 11}, {-9, 0}}, true));
    std::vector<El> v = o.run(OFT_RIGHT, 1);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front().type, ET_LINE);
    EXPECT_NEAR(v.front().sp.y, 12.0, kEps);
    EXPECT_NEAR(v.front().ep.y, 12.0, kEps);
    EXPECT_LT(v.front().ep.x, v.front().sp.x);
    EXPECT_TRUE(chained(v, true));
}

TEST(OffsetPline, LoopAcrossANarrowNotchIsRemoved) {
    // A notch 1 wide and 5 deep under a line, offset by 1 over it: the
    // offsets of the notch's walls fold over and are cut out.
    struct Case {
        int arcs;
        int lines, arcs_out;
    };
    for (Case c : {Case{0, 2, 0}, Case{1, 2, 2}}) {
        oft_corner_arc = c.arcs;
        for (int keep : {18, 3}) {
            oft_pool_keep = keep;
            Offset o(polyline({{0, 0}, {10, 0}, {10, -5}, {11, -5}, {11, 0}, {20, 0}}, false));
            std::vector<El> v = o.run(OFT_LEFT, 1);
            EXPECT_GT(oft_stats.loops, 0);
            EXPECT_TRUE(chained(v, false));
            int lines = 0, arcs = 0;
            for (const El& e : v) {
                if (e.type == ET_LINE) {
                    ++lines;
                    EXPECT_NEAR(e.sp.y, 1.0, kEps);
                    EXPECT_NEAR(e.ep.y, 1.0, kEps);
                } else {
                    ++arcs;
                    EXPECT_NEAR(pt_dist(e.sp, e.cp), 1.0, kEps);
                }
            }
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(arcs, c.arcs_out);
            ASSERT_FALSE(v.empty());
            EXPECT_TRUE(near(v.front().sp, {0, 1}));
            EXPECT_TRUE(near(v.back().ep, {20, 1}));
            if (c.arcs) { EXPECT_TRUE(near(v[1].ep, {10.5, std::sqrt(0.75)})); }
        }
    }
}

TEST(OffsetPline, PieceRunningBackOverACornerArcTakesItOver) {
    // Up 0.5 then sharply down-right: the last offset line crosses the
    // corner arc of the short piece, which is given up; the arc is kept up
    // to the crossing.
    oft_corner_arc = 1;
    Offset o(polyline({{0, 0}, {10, 0}, {10, 0.5}, {12, -1}}, false));
    std::vector<El> v = o.run(OFT_RIGHT, 1);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].type, ET_LINE);
    EXPECT_TRUE(near(v[0].ep, {10, -1}));
    EXPECT_EQ(v[1].type, ET_ARC_CCW);
    EXPECT_TRUE(near(v[1].cp, {10, 0}));
    EXPECT_LT(arc_sweep(v[1].type, v[1].sp, v[1].ep, v[1].cp), kPi / 4);
    EXPECT_EQ(v[2].type, ET_LINE);
    // The last piece lies on the offset of the last segment.
    LINE_EQ l;
    ASSERT_TRUE(line_eq({10, 0.5}, {12, -1}, &l));
    EXPECT_NEAR(pt_line_dist(v[2].sp, l), 1.0, 1e-9);
    EXPECT_NEAR(pt_line_dist(v[2].ep, l), 1.0, 1e-9);
    EXPECT_TRUE(chained(v, false));
}

// ---------------------------------------------------------------------------
// Degenerate segments.

TEST(OffsetPline, ArcOffsetToOrPastItsCentreLeavesASharpCorner) {
    for (double d : {2.0, 1.0}) {
        // Alone it has no offset.
        PNODE* p = new_pline(nullptr, {1, 0}, {1, 0});
        CREAT_SET_PARC(p, ET_ARC_CCW, {-1, 0}, {0, 0});
        Offset o(p);
        EXPECT_TRUE(o.run(OFT_LEFT, d).empty()) << d;
        // A rounded corner of radius 1 between two lines: inside it the
        // lines' offsets meet at their crossing, which lies d from both
        // lines and farther from the arc; the offset of the arc's chord
        // would cut the corner off.
        for (int arcs : {0, 1}) {
            oft_corner_arc = arcs;
            PNODE* q = new_pline(nullptr, {0, 0}, {0, 0});
            CREAT_SET_PLINE(q, {10, 0});
            CREAT_SET_PARC(q, ET_ARC_CCW, {11, 1}, {10, 1});
            CREAT_SET_PLINE(q, {11, 10});
            Offset c(q);
            std::vector<El> v = c.run(OFT_LEFT, d);
            ASSERT_EQ(v.size(), 2u) << d;
            EXPECT_EQ(v[0].type, ET_LINE);
            EXPECT_EQ(v[1].type, ET_LINE);
            EXPECT_TRUE(near(v[0].sp, {0, d}) && near(v[0].ep, {11 - d, d}, 1e-7)) << d;
            EXPECT_TRUE(near(v[1].ep, {11 - d, 10})) << d;
            EXPECT_TRUE(chained(v, false));
        }
    }
}

TEST(OffsetPline, ArcOfNoRadiusHasNoPiece) {
    // A corner carrying an arc of radius 5e-10: it has no offset piece, and
    // the lines on either side are joined to each other as at a plain corner.
    PNODE* p = new_pline(nullptr, {0, 0}, {0, 0});
    CREAT_SET_PLINE(p, {10, 0});
    CREAT_SET_PARC(p, ET_ARC_CCW, {10, 1e-9}, {10, 5e-10});
    CREAT_SET_PLINE(p, {10, 10});
    Offset o(p);
    oft_corner_arc = 1;
    // Inside the corner: trimmed to the crossing.
    std::vector<El> v = o.run(OFT_LEFT, 1);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(near(v[0].sp, {0, 1}) && near(v[0].ep, {9, 1}, 1e-7));
    EXPECT_TRUE(near(v[1].sp, {9, 1}, 1e-7) && near(v[1].ep, {9, 10}, 1e-7));
    // Outside: the corner arc about the vertex.
    v = o.run(OFT_RIGHT, 1);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_TRUE(near(v[0].ep, {10, -1}));
    EXPECT_EQ(v[1].type, ET_ARC_CCW);
    EXPECT_TRUE(near(v[1].cp, {10, 0}, 1e-7));
    EXPECT_TRUE(near(v[1].ep, {11, 0}, 1e-7));
    EXPECT_TRUE(near(v[2].sp, {11, 0}, 1e-7) && near(v[2].ep, {11, 10}, 1e-7));
}

// ---------------------------------------------------------------------------
// The record store.

// Moves the working folder and the temporary folders to empty folders of
// their own for the life of the object.
class ScratchFolders {
public:
    ScratchFolders() {
        char t1[] = "/tmp/oftcwdXXXXXX", t2[] = "/tmp/ofttmpXXXXXX";
        cwd_ = mkdtemp(t1);
        tmp_ = mkdtemp(t2);
        old_cwd_ = fs::current_path();
        fs::current_path(cwd_);
        for (const char* v : {"TMP", "TMPDIR", "TEMP"}) {
            const char* old = std::getenv(v);
            saved_.push_back({v, old ? old : "", old != nullptr});
            setenv(v, tmp_.c_str(), 1);
        }
    }
    ~ScratchFolders() {
        fs::current_path(old_cwd_);
        for (const Saved& s : saved_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        fs::remove_all(cwd_);
        fs::remove_all(tmp_);
    }
    bool empty() const { return fs::is_empty(cwd_) && fs::is_empty(tmp_); }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    fs::path cwd_, tmp_, old_cwd_;
    std::vector<Saved> saved_;
};

TEST(OffsetPline, ResultDoesNotDependOnSpillingAndNoScratchFileIsMade) {
    // Every folder a scratch file could go to (the temporary folders the
    // environment names, and the working folder) is a fresh one of this
    // case's own, and must stay empty.
    ScratchFolders folders;
    struct Shape {
        const char* name;
        PNODE* (*make)();
        int side;
        double d;
    };
    const Shape shapes[] = {
        {"jagged ring, inwards", [] { return jagged_ring(200, 7, 10); }, OFT_LEFT, 2.5},
        {"jagged ring, outwards", [] { return jagged_ring(200, 1, 10); }, OFT_RIGHT, 2.5},
        {"gear of lines and arcs", [] { return gear(50, 20, 24); }, OFT_RIGHT, 1.0},
    };
    for (const Shape& s : shapes) {
        for (int arcs : {0, 1}) {
            oft_corner_arc = arcs;
            Offset o(s.make());
            ASSERT_EQ(o.src->segs.no, 200) << s.name;
            std::vector<std::vector<El>> results;
            for (int keep : {18, 3, 0}) {
                oft_pool_keep = keep;
                results.push_back(o.run(s.side, s.d));
                EXPECT_EQ(o.result, 1);
                if (keep) {
                    EXPECT_GT(oft_stats.spilled, 150) << s.name;
                } else {
                    EXPECT_EQ(oft_stats.spilled, 0) << s.name;
                }
                EXPECT_LE(oft_stats.peak, keep ? keep : 1000) << s.name;
                if (keep == 3 && s.side == OFT_LEFT) {
                    EXPECT_GT(oft_stats.loops, 10) << s.name;
                    EXPECT_GT(oft_stats.reads, 10) << s.name;  // the loop search read records back
                }
            }
            ASSERT_FALSE(results[0].empty()) << s.name;
            EXPECT_TRUE(chained(results[0], true)) << s.name;
            for (size_t r = 1; r < results.size(); ++r) {
                ASSERT_EQ(results[r].size(), results[0].size()) << s.name;
                for (size_t i = 0; i < results[0].size(); ++i) {
                    const El &a = results[0][i], &b = results[r][i];
                    EXPECT_TRUE(a.type == b.type && near(a.sp, b.sp, 0) && near(a.ep, b.ep, 0) && near(a.cp, b.cp, 0))
                        << s.name << " element " << i;
                }
            }
        }
    }
    EXPECT_TRUE(folders.empty());
}

TEST(OffsetPline, OffsetOfAJaggedRingGoesAllTheWayRound) {
    // Rings of radius 40 to 52 whose offsets by 4 fold over at many notches.
    // Crossings of the offset with itself across the start of the ring must
    // not be taken for a loop to cut out: that would drop nearly everything.
    struct Case {
        unsigned seed;
        int side;
    };
    const Case cases[] = {{9, OFT_RIGHT}, {50, OFT_RIGHT}, {53, OFT_RIGHT}, {79, OFT_RIGHT},
                          {8, OFT_LEFT},  {19, OFT_LEFT},  {27, OFT_LEFT},  {64, OFT_LEFT}};
    for (const Case& c : cases) {
        for (int arcs : {0, 1}) {
            oft_corner_arc = arcs;
            Offset o(jagged_ring(100 + c.seed, c.seed, 12));
            std::vector<El> v = o.run(c.side, 4);
            double len = 0;
            for (const El& e : v) len += e.type == ET_LINE ? pt_dist(e.sp, e.ep) : arc_len(e.type, e.sp, e.ep, e.cp);
            double at_least = c.side == OFT_RIGHT ? 2 * kPi * 44 : 2 * kPi * 30;
            EXPECT_GT(len, at_least) << "seed " << c.seed << " side " << c.side << " arcs " << arcs;
            EXPECT_TRUE(chained(v, true));
        }
    }
}

TEST(OffsetPline, WalkOfMoreThan32767Records) {
    // An open zigzag of 40000 segments: every piece is emitted in order.
    std::vector<DPT> pts;
    for (int i = 0; i <= 40000; ++i) pts.push_back({i * 1.0, (i % 2) * 0.1});
    Offset o(polyline(pts, false));
    oft_corner_arc = 0;
    std::vector<El> v = o.run(OFT_LEFT, 0.01);
    EXPECT_EQ(oft_stats.records, 40001);
    ASSERT_EQ(v.size(), 40000u);
    EXPECT_TRUE(chained(v, false));
    // The last piece is the offset of the last segment, untrimmed at its end.
    DPT s, e;
    ASSERT_EQ(offset_line_ends(pts[39999], pts[40000], OFT_LEFT, 0.01, &s, &e), 1);
    EXPECT_TRUE(near(v.back().ep, e));
    for (size_t i = 0; i < v.size(); i += 997) EXPECT_LT(std::fabs(v[i].sp.x - static_cast<double>(i)), 0.02) << i;
}

// ---------------------------------------------------------------------------
// The single-lap variant.

TEST(OffsetPlineOnce, AgreesWithTheFullWalkWhereNoJoinFails) {
    for (int arcs : {0, 1}) {
        oft_corner_arc = arcs;
        for (PNODE* p : {square10(), gear(12, 20, 24)}) {
            Offset o(p);
            std::vector<El> full = o.run(OFT_RIGHT, 1);
            std::vector<El> once = o.run(OFT_RIGHT, 1, true);
            EXPECT_EQ(o.result, 1);
            ASSERT_EQ(once.size(), full.size());
            EXPECT_TRUE(chained(once, true));
            // Same pieces, possibly starting elsewhere on the ring.
            for (const El& e : once) {
                bool found = false;
                for (const El& f : full) found |= f.type == e.type && near(f.sp, e.sp, 1e-7) && near(f.ep, e.ep, 1e-7);
                EXPECT_TRUE(found);
            }
        }
    }
}

TEST(OffsetPlineOnce, BridgesFailedJoinsIntoOneClosedChain) {
    oft_corner_arc = 0;
    Offset o(jagged_ring(120, 3, 10));
    std::vector<El> v = o.run(OFT_LEFT, 3, true);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(oft_stats.loops, 0);
    ASSERT_FALSE(v.empty());
    EXPECT_TRUE(chained(v, true));
}

// ---------------------------------------------------------------------------
// Appending pieces and argument checks.

TEST(OftAdd, ShortPiecesMoveTheLastEndInstead) {
    EHEAD l;
    ehead_init(&l);
    EXPECT_EQ(oft_add_line(&l, {0, 0}, {0.00005, 0}), nullptr);  // empty list: nothing
    EXPECT_EQ(l.no, 0);
    ENODE* a = oft_add_arc(&l, ET_ARC_CCW, {1, 0}, {0, 1}, {0, 0});
    ASSERT_NE(a, nullptr);
    // 0.0001 is still short: the arc's end moves and its sweep stays.
    EXPECT_EQ(oft_add_line(&l, {0, 1}, {-0.0001, 1}), a);
    EXPECT_EQ(l.no, 1);
    const SNODE* s = as_seg(a);
    EXPECT_TRUE(near(s->ep, {-0.0001, 1}));
    EXPECT_NEAR(arc_sweep(a->type, s->sp, s->ep, s->cp), kPi / 2, 1e-9);
    EXPECT_NEAR(pt_dist(s->sp, s->cp), pt_dist(s->ep, s->cp), 1e-9);
    ENODE* b = oft_add_line(&l, {-0.0001, 1}, {-1, 1});
    ASSERT_NE(b, a);
    EXPECT_EQ(l.no, 2);
    EXPECT_EQ(oft_add_arc(&l, ET_ARC_CW, {-1, 1}, {-1, 1.00005}, {-1, 2}), b);
    EXPECT_TRUE(near(as_seg(b)->ep, {-1, 1.00005}));
    ehead_free(&l);
}

TEST(OffsetPline, MissingOrEmptyInputAppendsNothing) {
    EHEAD out;
    ehead_init(&out);
    PNODE* sq = square10();
    PNODE* empty = new_pline(nullptr, {0, 0}, {0, 0});
    EXPECT_EQ(offset_pline(nullptr, sq, OFT_LEFT, 1), 0);
    EXPECT_EQ(offset_pline(&out, nullptr, OFT_LEFT, 1), 0);
    EXPECT_EQ(offset_pline(&out, empty, OFT_LEFT, 1), 0);
    EXPECT_EQ(offset_pline(&out, sq, 3, 1), 0);
    EXPECT_EQ(offset_pline_once(&out, empty, OFT_LEFT, 1), 0);
    EXPECT_EQ(out.no, 0);
    // A result list that already holds something keeps it in front.
    new_line(&out, {-5, -5}, {-6, -6});
    EXPECT_EQ(offset_pline(&out, sq, OFT_LEFT, 1), 1);
    EXPECT_EQ(out.no, 5);
    EXPECT_TRUE(near(as_seg(out.first)->sp, {-5, -5}));
    ehead_free(&out);
    free_enode(sq);
    free_enode(empty);
}

}  // namespace
