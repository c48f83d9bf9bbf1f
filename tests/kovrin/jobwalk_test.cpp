// The job walk: cut path lists written as NC programs through real post
// tables into real files, checked by what the program holds and by
// replaying it with a small G-code reader against the list's geometry.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/kbfread.h"
#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/post_param.h"
#include "plugins/sifka/kbf.h"
#include "tests/kovrin/cutlist_fixture.h"
#include "tests/kovrin/gcode_trace.h"
#include "tests/kovrin/post_file.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

const char* const kHead =
    "/ZEMRAK-UNIVERSAL-MORVANE/m/kovrin.dll/t\n"
    "(101)N: \"N\"\n(103)X: \"X\"\n(104)Y: \"Y\"\n(105)Z: \"Z\"\n(106)I: \"I\"\n(107)J: \"J\"\n(109)R: \"R\"\n"
    "(111)F: \"F\"\n(112)S: \"S\"\n(113)T: \"T\"\n(117)H: \"H\"\n"
    "(201)seq: \"4\"\n(203)coords: \"4.3\"\n(204)feeds: \"5.1\"\n(205)speed: \"5\"\n(206)tool: \"02\"\n(209)off: \"02\"\n"
    "(301)rapid: \"G00\"\n(302)line: \"G01\"\n(303)cw: \"G02\"\n(304)ccw: \"G03\"\n(310)lc: \"G43\"\n"
    "(319)stop: \"M05\"\n(320)cw: \"M03\"\n(321)ccw: \"M04\"\n(326)ccw: \"G02\"\n(327)ccw: \"G03\"\n"
    "(501)m: Y\n(502)c: Y\n"
    "(1)start: \"%\"\n(3)end: \"M30\"\n(4)end of several tools: \"M30 TOOLS\"\n"
    "(5)tool change: \"M06\" tool\n"
    "(10)rapid: rapidmove x y\n(11)line: cutline x y feedrate\n";

const char* const kArcI = "(12)arc: cutarc x y i j feedrate\n";
const char* const kArcR = "(12)arc: cutarc x y r feedrate\n";

class JobWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(post_.valid());
        symbol_table.Init();
        post_table.first_seq = 10;
        post_table.seq_step = 10;
    }

    // Posts the list through the table kHead + body into a new file; the
    // result of the job and the program's text.
    std::string Post(const std::string& body, CutListFixture& list, int* result = nullptr,
                     const std::string& kbf = {}, double thickness = 0) {
        return post_.run(kHead + body, list, result, kbf, thickness);
    }

    PostFile post_;
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The start of most lists: origin, one tool, feeds and levels.
void begin(CutListFixture& l, int tool = 1) {
    l.origin(0, 0, 10);
    l.tool(tool);
    l.speed(12000);
    l.feed(600);
    l.plunge_feed(200);
    l.z_rapid(5);
    l.z_plunge(1);
}

// --- geometry of the cut path and of the traced program --------------------

struct Piece {
    int kind;  // 1 line, 2 clockwise, 3 counter-clockwise
    double x0, y0, x1, y1, cx, cy;
};

double norm_angle(double a) {
    while (a < 0) a += 2 * kPi;
    while (a >= 2 * kPi) a -= 2 * kPi;
    return a;
}

// Sweep of an arc piece; a start equal to the end is a whole turn.
double sweep_of(const Piece& p) {
    const double a0 = norm_angle(std::atan2(p.y0 - p.cy, p.x0 - p.cx));
    const double a1 = norm_angle(std::atan2(p.y1 - p.cy, p.x1 - p.cx));
    double s = a1 - a0;
    if (p.kind == 3 && s <= 1e-9) s += 2 * kPi;
    if (p.kind == 2 && s >= -1e-9) s -= 2 * kPi;
    return s;
}

std::vector<DPT> samples(const Piece& p, double step) {
    std::vector<DPT> out;
    if (p.kind == 1) {
        const double len = std::hypot(p.x1 - p.x0, p.y1 - p.y0);
        const int n = std::max(1, static_cast<int>(len / step));
        for (int i = 0; i <= n; ++i)
            out.push_back({p.x0 + (p.x1 - p.x0) * i / n, p.y0 + (p.y1 - p.y0) * i / n});
        return out;
    }
    const double r = std::hypot(p.x0 - p.cx, p.y0 - p.cy);
    const double s = sweep_of(p), a0 = std::atan2(p.y0 - p.cy, p.x0 - p.cx);
    const int n = std::max(2, static_cast<int>(std::fabs(s) * r / step));
    for (int i = 0; i <= n; ++i) out.push_back({p.cx + r * std::cos(a0 + s * i / n), p.cy + r * std::sin(a0 + s * i / n)});
    return out;
}

double distance(const Piece& p, DPT q) {
    if (p.kind == 1) {
        const double dx = p.x1 - p.x0, dy = p.y1 - p.y0, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((q.x - p.x0) * dx + (q.y - p.y0) * dy) / l2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(q.x - p.x0 - t * dx, q.y - p.y0 - t * dy);
    }
    const double r = std::hypot(p.x0 - p.cx, p.y0 - p.cy);
    const double s = sweep_of(p), a0 = norm_angle(std::atan2(p.y0 - p.cy, p.x0 - p.cx));
    double a = norm_angle(std::atan2(q.y - p.cy, q.x - p.cx)) - a0;
    if (s > 0) a = norm_angle(a);
    else a = -norm_angle(-a);
    const double ends = std::min(std::hypot(q.x - p.x0, q.y - p.y0), std::hypot(q.x - p.x1, q.y - p.y1));
    if (std::fabs(a) <= std::fabs(s)) return std::min(ends, std::fabs(std::hypot(q.x - p.cx, q.y - p.cy) - r));
    return ends;
}

// The farthest any sample of one set lies from the other set.
double one_way(const std::vector<Piece>& from, const std::vector<Piece>& to) {
    double worst = 0;
    for (const Piece& p : from)
        for (const DPT& q : samples(p, 0.05)) {
            double best = 1e30;
            for (const Piece& o : to) best = std::min(best, distance(o, q));
            worst = std::max(worst, best);
        }
    return worst;
}

// The cutting geometry of the list: lines, arcs and circles.
std::vector<Piece> cut_geometry(CUTHEAD* h) {
    std::vector<Piece> out;
    for (CUTNODE* n = h->first; n; n = n->next) {
        const CUTDATA& d = n->d;
        switch (n->kind()) {
        case CT_LINE: out.push_back({1, d.seg.from.x, d.seg.from.y, d.seg.to.x, d.seg.to.y, 0, 0}); break;
        case CT_ARC_CW:
        case CT_ARC_CCW:
            out.push_back({static_cast<int>(n->kind()), d.seg.from.x, d.seg.from.y, d.seg.to.x, d.seg.to.y, d.seg.c1.x,
                           d.seg.c1.y});
            break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: {
            const double x = d.circle.centre.x + d.circle.radius, y = d.circle.centre.y;
            out.push_back({3, x, y, x, y, d.circle.centre.x, d.circle.centre.y});
            break;
        }
        default: break;
        }
    }
    return out;
}

// The cutting moves of the traced program (below Z 0, in the plane).
std::vector<Piece> traced_cuts(const GcodeTracer& t) {
    std::vector<Piece> out;
    for (const TracedMove& m : t.moves()) {
        if (m.z0 >= 0 || m.z1 >= 0 || m.g == 0) continue;
        if (m.x0 == m.x1 && m.y0 == m.y1 && m.g == 1) continue;
        out.push_back({m.g, m.x0, m.y0, m.x1, m.y1, m.cx, m.cy});
    }
    return out;
}

// Lines, quarter arcs in both directions, a closed arc and whole circles,
// every point on the grid.
void contour_list(CutListFixture& l) {
    begin(l);
    l.rapid(10, 10);
    l.down(-1);
    l.line(40, 10);
    l.arc(CT_ARC_CCW, {50, 20}, {40, 20});
    l.line(50, 40);
    l.arc(CT_ARC_CW, {30, 40}, {40, 40});  // half a turn clockwise
    l.arc(CT_ARC_CCW, {20, 50}, {20, 40});
    l.line(10, 50);
    l.line(10, 10);
    l.up(5);
    l.rapid(80, 30);
    l.down(-1);
    l.arc(CT_ARC_CW, {80, 30}, {70, 30});  // closes on itself: a whole turn
    l.up(5);
    l.rapid(113, 20);
    l.down(-2);
    l.circle(CT_CIRCLE, {100, 20}, 13);  // starts away from the tool
    l.up(5);
}

}  // namespace

TEST_F(JobWalkTest, TheTracedProgramCutsTheListsGeometry) {
    const struct {
        const char* keys;
        const char* arc;
        GcodeTracer::ArcForm form;
        bool incremental;
    } cases[] = {
        {"(505)f: I\n(506)s: N\n", kArcI, GcodeTracer::kRelative, false},
        {"(505)f: I\n(506)s: 2\n", kArcI, GcodeTracer::kRelative, false},
        {"(505)f: I\n(506)s: Q\n", kArcI, GcodeTracer::kRelative, false},
        {"(505)f: R\n(506)s: N\n", kArcR, GcodeTracer::kRadius, false},
        {"(505)f: R\n(506)s: 2\n", kArcR, GcodeTracer::kRadius, false},
        {"(505)f: R\n(506)s: Q\n", kArcR, GcodeTracer::kRadius, false},
        {"(505)f: A\n(506)s: N\n", kArcI, GcodeTracer::kAbsolute, false},
        {"(505)f: A\n(506)s: Q\n", kArcI, GcodeTracer::kAbsolute, false},
        {"(505)f: I\n(506)s: Q\n(504)inc: 1\n", kArcI, GcodeTracer::kRelative, true},
        {"(505)f: R\n(506)s: 2\n(504)inc: 1\n", kArcR, GcodeTracer::kRadius, true},
    };
    for (const auto& c : cases) {
        CutListFixture l;
        contour_list(l);
        const std::string nc =
            Post(std::string(c.keys) + c.arc + "(1000)chord: 0.01\n(1001)lo: -999\n(1002)hi: 999\n", l);
        GcodeTracer t(c.incremental, c.form);
        t.start_at(0, 0, 10);
        ASSERT_TRUE(t.run(nc)) << c.keys << t.error();
        const std::vector<Piece> want = cut_geometry(l.head()), got = traced_cuts(t);
        ASSERT_FALSE(got.empty()) << nc;
        int arcs = 0;
        for (const Piece& p : got) arcs += p.kind != 1;
        EXPECT_GE(arcs, 4) << c.keys << "arcs are written as arcs\n" << nc;
        EXPECT_LE(one_way(got, want), 0.002) << c.keys << "\n" << nc;
        EXPECT_LE(one_way(want, got), 0.002) << c.keys << "\n" << nc;
    }
}

TEST_F(JobWalkTest, ArcsAsStraightMovesWithinTheChord) {
    const struct {
        const char* keys;
        double tol;
    } cases[] = {
        {"(1000)chord: 0.01\n", 0.011},  // no key 1002: every arc as lines
        {"(1000)chord: 0.01\n(1001)lo: -1\n(1002)hi: 5\n", 0.011},  // radius beyond key 1002
        {"(1000)chord: 50\n", 13.1},  // a chord past the diameter: half a turn a step
    };
    for (const auto& c : cases) {
        CutListFixture l;
        contour_list(l);
        const std::string nc = Post(std::string("(505)f: I\n(506)s: Q\n") + kArcI + c.keys, l);
        EXPECT_EQ(count(nc, "G02"), 0) << c.keys;
        EXPECT_EQ(count(nc, "G03"), 0) << c.keys;
        GcodeTracer t(false, GcodeTracer::kRelative);
        t.start_at(0, 0, 10);
        ASSERT_TRUE(t.run(nc)) << t.error();
        EXPECT_LE(one_way(traced_cuts(t), cut_geometry(l.head())), c.tol) << c.keys << "the lines lie on the arcs";
        EXPECT_LE(one_way(cut_geometry(l.head()), traced_cuts(t)), c.tol) << c.keys << nc;
    }
    // Without key 1000 each arc is one straight move to its end.
    CutListFixture l;
    begin(l);
    l.rapid(10, 0);
    l.down(-1);
    l.arc(CT_ARC_CCW, {0, 10}, {0, 0});
    l.up(5);
    const std::string nc = Post(kArcI, l);
    EXPECT_NE(nc.find("H01F200.0\r\nX0.0Y10.0F600.0\r\nG00Z5.0"), std::string::npos) << nc;
}

TEST_F(JobWalkTest, CasesOfTheWalk) {
    struct Case {
        const char* what;
        std::string keys;
        void (*list)(CutListFixture&);
        std::vector<std::pair<std::string, int>> counts;  // text, times it occurs
    };
    const std::string arcs = std::string("(1000)chord: 0.01\n(1001)lo: -999\n(1002)hi: 999\n") + kArcI;
    auto whole_circle = [](CutListFixture& l) {
        begin(l);
        l.rapid(20, 0);
        l.down(-1);
        l.arc(CT_ARC_CCW, {20, 0}, {10, 0});
        l.up(5);
    };
    const std::vector<Case> cases = {
        {"a whole circle, rule 2: two halves", "(505)f: I\n(506)s: 2\n" + arcs, whole_circle,
         {{"G03X0.0I-10.0F600.0\r\nX20.0I10.0\r\n", 1}}},
        {"a whole circle, rule Q: four quarters", "(505)f: I\n(506)s: Q\n" + arcs, whole_circle,
         {{"G03X10.0Y10.0I-10.0F600.0\r\nX0.0Y0.0J-10.0\r\nX10.0Y-10.0I10.0\r\nX20.0Y0.0J10.0\r\n", 1}}},
        {"a whole circle, rule N: one arc", "(505)f: I\n(506)s: N\n" + arcs, whole_circle,
         {{"G03I-10.0F600.0\r\n", 1}, {"G03", 1}}},
        {"a whole circle, rule N in form R: two halves", "(505)f: R\n(506)s: N\n" +
             std::string("(1000)chord: 0.01\n(1001)lo: -999\n(1002)hi: 999\n") + kArcR, whole_circle,
         {{"G03X0.0R10.0", 1}, {"X20.0R10.0", 1}}},
        {"a tiny clockwise arc: a straight move", "(505)f: I\n(506)s: N\n" + arcs,
         [](CutListFixture& l) {
             begin(l);
             l.rapid(20, 0);
             l.down(-1);
             // A sweep of 0.00005 on radius 20: the end 0.001 away.
             l.arc(CT_ARC_CW, {20 * std::cos(-0.00005), 20 * std::sin(-0.00005)}, {0, 0});
             l.up(5);
         },
         {{"G02", 0}, {"G03", 0}, {"\r\nY-0.001F600.0\r\n", 1}}},
        {"a drill at the plunge level: no rapid down", "",
         [](CutListFixture& l) {
             begin(l);
             l.z_plunge(10);
             l.drill(5, 5, -3);
         },
         {{"G00X5.0Y5.0", 1}, {"Z1.0", 0}, {"G43G01Z-3.0H01F200.0", 1}, {"G00Z5.0", 1}}},
        {"a drill above the plunge level: rapid down first", "",
         [](CutListFixture& l) {
             begin(l);
             l.drill(5, 5, -3);
         },
         {{"G00X5.0Y5.0\r\nG43Z1.0H01\r\nS12000M03\r\nG01Z-3.0F200.0\r\nG00Z5.0\r\n", 1}}},
        {"one tool twice: section 3", "",
         [](CutListFixture& l) {
             begin(l);
             l.rapid(1, 1);
             l.down(-1);
             l.line(2, 1);
             l.up(5);
             l.tool(1);
             l.rapid(3, 3);
             l.down(-1);
             l.line(4, 3);
             l.up(5);
         },
         {{"M30\r\n", 1}, {"M30 TOOLS", 0}, {"H01", 1}}},
        {"two tools: section 4 and a tool change", "",
         [](CutListFixture& l) {
             begin(l);
             l.rapid(1, 1);
             l.down(-1);
             l.line(2, 1);
             l.up(5);
             l.tool(2);
             l.rapid(3, 3);
             l.down(-1);
             l.line(4, 3);
             l.up(5);
         },
         {{"M30 TOOLS", 1}, {"M06T01", 1}, {"M06T02", 1}, {"G43", 2}, {"H01", 1}, {"H02", 1}}},
        {"sections 20 and 21 at the crossings of Z 0", "(20)up: \"UP\"\n(21)down: \"DOWN\"\n",
         [](CutListFixture& l) {
             begin(l);
             l.rapid(1, 1);
             l.down(0.5);  // above 0: no crossing
             l.line(2, 1);
             l.down(-1);
             l.line(3, 1);
             l.up(5);
             l.rapid(4, 4);
             l.down(-1);
             l.up(0);
         },
         {{"DOWN\r\n", 2}, {"UP\r\n", 2}}},
        {"3-D moves and a circle of its own section", "(13)circle: cutcir x y r\n",
         [](CutListFixture& l) {
             begin(l);
             l.rapid(1, 1);
             l.down(-1);
             l.line3d(-1, {5, 1, -2});
             l.circle(CT_CIRCLE_CW, {10, 10}, 3);
             l.up(5);
         },
         {{"\r\nX5.0F600.0\r\nG02X10.0Y10.0R3.0\r\n", 1}}},
    };
    for (const Case& c : cases) {
        CutListFixture l;
        c.list(l);
        const std::string nc = Post(c.keys, l);
        for (const auto& [text, n] : c.counts) EXPECT_EQ(count(nc, text), n) << c.what << ": " << text << "\n" << nc;
    }
}

TEST_F(JobWalkTest, FeedsOfTheMaterialsCuttingData) {
    KbfFile f;
    KbfBlock thin;
    thin.min = 0;
    thin.max = 3;
    thin.own.Set(7, 900);
    KbfBlock thick;
    thick.min = 3;
    thick.max = 10;
    KbfRule small;
    small.operand = KBF_RADIUS;
    small.max = 5;
    small.set.Set(7, 111);
    KbfRule other;
    other.operand = KBF_RADIUS;
    other.min = 3;
    other.max = 10;
    other.set.Set(7, 222);
    KbfRule longer;
    longer.operand = KBF_CIRCUMS;
    longer.min = 30;
    longer.set.Set(7, 333);
    thick.rules = {small, other, longer};
    f.blocks = {thin, thick};
    ASSERT_TRUE(write_kbf_file(post_.folder() + "/ACRYL.kbf", f));

    auto job = [](CutListFixture& l) {
        begin(l);
        l.rapid(14, 10);
        l.down(-1);
        l.circle(CT_CIRCLE, {10, 10}, 4);  // radius 4: the first radius rule
        l.up(5);
        l.rapid(20, 0);
        l.down(-1);
        l.line(40, 0);  // 20 long: no rule
        l.up(5);
        l.rapid(50, 0);
        l.down(-1);
        l.line(90, 0);  // 40 long: the circumference rule
        l.up(5);
    };
    const std::string body = std::string("(1000)chord: 0.01\n(1001)lo: -999\n(1002)hi: 999\n") + kArcI;
    {
        CutListFixture l;
        job(l);
        const std::string nc = Post(body, l, nullptr, "acryl.KBF", 2);
        EXPECT_EQ(count(nc, "F900.0"), 3) << "the block's FEEDRATE replaces the feed\n" << nc;
        EXPECT_EQ(count(nc, "F600.0"), 0) << nc;
    }
    {
        CutListFixture l;
        job(l);
        const std::string nc = Post(body, l, nullptr, "ACRYL.kbf", 5);
        const size_t circle = nc.find("F111.0"), plain = nc.find("X40.0"), ruled = nc.find("F333.0");
        EXPECT_NE(circle, std::string::npos) << nc;
        EXPECT_EQ(count(nc, "F222.0"), 0) << nc;
        ASSERT_NE(plain, std::string::npos);
        EXPECT_NE(nc.find("F600.0", circle), std::string::npos) << "the feed comes back after the circle\n" << nc;
        EXPECT_LT(circle, plain);
        EXPECT_LT(plain, ruled) << nc;
    }
    {
        CutListFixture l;
        job(l);
        const std::string nc = Post(body, l, nullptr, "ACRYL.kbf", 50);
        EXPECT_EQ(count(nc, "F600.0"), 3) << "outside every block the feed stays\n" << nc;
    }
    {
        CutListFixture l;
        job(l);
        int r = -99;
        const std::string nc = Post(body, l, &r, "NONE.kbf", 5);
        EXPECT_EQ(r, 0) << "a missing material file leaves the job as it is";
        EXPECT_EQ(post_last_message().rfind(utf8_to_big5("找不到材料檔"), 0), 0u) << post_last_message();
        EXPECT_EQ(count(nc, "F600.0"), 3) << nc;
    }
}

namespace {

uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(k)]);
    return v;
}

// A material file with a CONDITION (0x1100) and a VARIABLE (0x1200) record
// before its first block, as other writers put them: the tag, a u16 length,
// a u16 and `payload` bytes (32 as the format lays them out).  The blocks'
// stored offsets move with them.
std::string with_condition_and_variable(const std::string& kbf, size_t payload) {
    size_t pos = 20;
    while (le(kbf, pos, 2) != 0x1300) pos += 4 + le(kbf, pos + 2, 2);
    std::string records;
    for (uint16_t tag : {0x1100, 0x1200}) {
        for (uint16_t v : {tag, static_cast<uint16_t>(payload), uint16_t{1}}) {
            records += static_cast<char>(v & 0xFF);
            records += static_cast<char>(v >> 8);
        }
        for (size_t k = 0; k < payload; ++k) records += static_cast<char>(0x30 + k % 10);
    }
    std::string out = kbf.substr(0, pos) + records + kbf.substr(pos);
    const uint32_t shift = static_cast<uint32_t>(records.size());
    for (size_t b = pos + shift; b + 6 <= out.size() && le(out, b, 2) == 0x1300;) {
        const uint32_t next = le(out, b + 2, 4) + shift;
        for (int k = 0; k < 4; ++k) out[b + 2 + static_cast<size_t>(k)] = static_cast<char>(next >> (8 * k) & 0xFF);
        b = next;
    }
    return out;
}

}  // namespace

// CONDITION and VARIABLE records in the header are stepped over as the
// format lays them out (36 bytes after the tag): the file reads whole and
// the job takes the feed of the block that holds the thickness, after
// them.  The same records two bytes short are a damaged file.
TEST_F(JobWalkTest, ConditionAndVariableRecordsAreSteppedOver) {
    KbfFile f;
    f.text1 = "ACRYL";
    KbfBlock thin;
    thin.max = 3;
    thin.own.Set(7, 900);
    KbfBlock thick;
    thick.min = 3;
    thick.max = 10;
    thick.own.Set(7, 800);
    f.blocks = {thin, thick};
    const std::string good = with_condition_and_variable(kbf_bytes(f), 32);
    const std::string body = std::string("(1000)chord: 0.01\n") + kArcI;
    auto job = [](CutListFixture& l) {
        begin(l);
        l.rapid(20, 0);
        l.down(-1);
        l.line(40, 0);
        l.up(5);
    };
    std::ofstream(post_.folder() + "/M.kbf", std::ios::binary) << good;
    for (const auto& [thickness, feed] : {std::pair{2.0, "F900.0"}, std::pair{5.0, "F800.0"}}) {
        SCOPED_TRACE(thickness);
        CutListFixture l;
        job(l);
        int r = -99;
        const std::string nc = Post(body, l, &r, "M.kbf", thickness);
        ASSERT_EQ(r, 0) << big5_to_utf8(post_job_error());
        EXPECT_EQ(count(nc, feed), 1) << nc;
        EXPECT_EQ(count(nc, "F600.0"), 0) << nc;
    }
    std::ofstream(post_.folder() + "/M.kbf", std::ios::binary) << with_condition_and_variable(kbf_bytes(f), 30);
    CutListFixture l;
    job(l);
    int r = 0;
    Post(body, l, &r, "M.kbf", 5);
    EXPECT_EQ(r, -6) << "records two bytes short";
    EXPECT_NE(big5_to_utf8(post_job_error()).find("已損壞"), std::string::npos) << big5_to_utf8(post_job_error());
}

// A feed the material gives that is no positive finite number (its own,
// the approach set's plunge feed, or a rule's) refuses the job before
// anything is written: the result says so, the message names the value and
// where it stands, an NC file of that name keeps what it held and none is
// begun where there was none.  A bad feed in a block the thickness does not
// choose plays no part.
TEST_F(JobWalkTest, AMaterialFeedThatIsNoPositiveNumberRefusesTheJob) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    const std::string no_number = " 不是大於 0 的進給速度";
    const std::string too_fast = " 超過機器可用的最大進給速度 100000 mm/min";
    const std::string zero = " 在進給速度的格式 \"5.1\" 中寫成 F0.0";
    const struct {
        const char* where;  // own, approach, RADIUS or LENGTH
        double value;
        std::string shown;
    } cases[] = {
        {"own", nan, "FEEDRATE = nan" + no_number},
        {"own", inf, "FEEDRATE = inf" + no_number},
        {"own", -inf, "FEEDRATE = -inf" + no_number},
        {"own", -5, "FEEDRATE = -5" + no_number},
        {"own", 0, "FEEDRATE = 0" + no_number},
        {"approach", nan, "APPROACH_COND 的 FEEDRATE = nan" + no_number},
        {"approach", -0.5, "APPROACH_COND 的 FEEDRATE = -0.5" + no_number},
        {"RADIUS", inf, "IF (RADIUS) 的 FEEDRATE = inf" + no_number},
        {"CIRCUMS", 0, "IF (CIRCUMS) 的 FEEDRATE = 0" + no_number},
        {"LENGTH", nan, "IF (LENGTH) 的 FEEDRATE = nan" + no_number},
        // Numbers, but none a controller reads: beyond any machine, or
        // written as zero in the table's feed format.
        {"own", 1e308, "FEEDRATE = 1e+308" + too_fast},
        {"own", 9e99, "FEEDRATE = 9e+99" + too_fast},
        {"own", 100000.5, "FEEDRATE = 100000" + too_fast},
        {"own", 1e-9, "FEEDRATE = 1e-09" + zero},
        {"own", 0.00001, "FEEDRATE = 1e-05" + zero},
        {"own", 5e-324, "FEEDRATE = 4.94066e-324" + zero},
        {"own", 0.04, "FEEDRATE = 0.04" + zero},
        {"approach", 1e308, "APPROACH_COND 的 FEEDRATE = 1e+308" + too_fast},
        {"approach", 0.00001, "APPROACH_COND 的 FEEDRATE = 1e-05" + zero},
        {"RADIUS", 9e99, "IF (RADIUS) 的 FEEDRATE = 9e+99" + too_fast},
        {"CIRCUMS", 1e-9, "IF (CIRCUMS) 的 FEEDRATE = 1e-09" + zero},
    };
    CutListFixture l;
    begin(l);
    l.rapid(14, 10);
    l.down(-1);
    l.circle(CT_CIRCLE, {10, 10}, 4);
    l.up(5);
    ASSERT_EQ(load_post_table_bytes(std::string(kHead) + kArcI), POST_TABLE_OK);
    const std::string folder = post_.folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        KbfBlock good, bad;
        good.min = 0;
        good.max = 3;
        good.own.Set(7, 900);
        bad.min = 3;
        bad.max = 10;
        bad.own.Set(7, 800);
        bad.sets[0].Set(7, 200);
        KbfRule rule;
        rule.max = 100;
        rule.set.Set(7, 300);
        const std::string where = c.where;
        if (where == "own") bad.own.Set(7, c.value);
        else if (where == "approach") bad.sets[0].Set(7, c.value);
        else {
            rule.operand = where == "RADIUS" ? KBF_RADIUS : where == "CIRCUMS" ? KBF_CIRCUMS : KBF_LENGTH;
            rule.set.Set(7, c.value);
        }
        bad.rules = {rule};
        KbfFile f;
        f.blocks = {good, bad};
        ASSERT_TRUE(write_kbf_file(folder + "/M.kbf", f));

        POST_PARAM p{};
        p.record_size = sizeof p;
        p.dest = 1;
        p.cut_list = l.head();
        p.user_folder = folder.c_str();
        p.kbf_file = "M.kbf";
        p.thickness = 5;
        const std::string old = folder + "/OLD.NC", none = folder + "/NONE.NC";
        std::ofstream(old, std::ios::binary) << "O0001 the last good program";
        EXPECT_EQ(post_run(old.c_str(), "1", &p), -6);
        EXPECT_EQ(big5_to_utf8(post_job_error()), "材料檔 \"" + folder + "/M.kbf\" 的 " + c.shown + ",NC 程式沒有寫出");
        std::ifstream in(old, std::ios::binary);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), "O0001 the last good program");
        EXPECT_EQ(post_run(none.c_str(), "1", &p), -6);
        EXPECT_FALSE(std::ifstream(none).good()) << "no file is begun";
        EXPECT_EQ(kbf_block_condition().mask, 0u) << "nothing of the refused material stays";

        // The thin block's feed is good: the job runs with it.
        p.thickness = 2;
        ASSERT_EQ(post_run(none.c_str(), "1", &p), 0) << post_job_error();
        std::ifstream nc(none, std::ios::binary);
        std::stringstream written;
        written << nc.rdbuf();
        EXPECT_NE(written.str().find("F900.0"), std::string::npos) << written.str();
        std::remove(none.c_str());
    }
}

// The feeds of the list itself (the tool's, a dialog's) are checked as the
// material's are, before anything is written: a feed or a plunge feed no
// controller reads refuses the job with its value and the NC file named,
// and the file of that name keeps what it held.  An inch job's limit is the
// same speed in inches.  Feeds just inside every bound are written.
TEST_F(JobWalkTest, FeedsOfTheListThatNoControllerReadsRefuseTheJob) {
    ASSERT_EQ(load_post_table_bytes(std::string(kHead) + kArcI), POST_TABLE_OK);
    const std::string folder = post_.folder();
    const std::string old = folder + "/OLD.NC";
    const std::string too_fast = " 超過機器可用的最大進給速度 100000 mm/min";
    const std::string zero = " 在進給速度的格式 \"5.1\" 中寫成 F0.0";
    const struct {
        bool plunge;
        double value;
        int unit;
        std::string shown;  // empty: written
    } cases[] = {
        {false, 1e308, 0, "切削進給速度 1e+308" + too_fast},
        {false, 9e99, 0, "切削進給速度 9e+99" + too_fast},
        {false, 1e-9, 0, "切削進給速度 1e-09" + zero},
        {false, 0.00001, 0, "切削進給速度 1e-05" + zero},
        {false, 5e-324, 0, "切削進給速度 4.94066e-324" + zero},
        {false, -600, 0, "切削進給速度 -600 不是大於 0 的進給速度"},
        {false, std::nan(""), 0, "切削進給速度 nan 不是大於 0 的進給速度"},
        {true, 1e308, 0, "下刀進給速度 1e+308" + too_fast},
        {true, 0.00001, 0, "下刀進給速度 1e-05" + zero},
        {false, 4000, 1, "切削進給速度 4000 超過機器可用的最大進給速度 3937 in/min"},
        {false, 100000, 0, ""},
        {false, 0.05, 0, ""},
        {false, 3900, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.empty() ? std::to_string(c.value) : c.shown);
        CutListFixture l;
        l.origin(0, 0, 10);
        l.tool(1);
        l.speed(12000);
        l.feed(c.plunge ? 600 : c.value);
        l.plunge_feed(c.plunge ? c.value : 200);
        l.rapid(10, 10);
        l.down(-1);
        l.line(20, 10);
        l.up(5);
        POST_PARAM p{};
        p.record_size = sizeof p;
        p.dest = 1;
        p.cut_list = l.head();
        p.user_folder = folder.c_str();
        post_job_reset();
        post_job.unit = c.unit;
        std::ofstream(old, std::ios::binary) << "O0001 the last good program";
        const int r = post_run(old.c_str(), "1", &p);
        std::ifstream in(old, std::ios::binary);
        std::stringstream kept;
        kept << in.rdbuf();
        if (c.shown.empty()) {
            EXPECT_EQ(r, 0) << post_job_error();
            EXPECT_NE(kept.str().find("F"), std::string::npos);
            continue;
        }
        EXPECT_EQ(r, -6);
        EXPECT_EQ(big5_to_utf8(post_job_error()), c.shown + ",NC 程式 \"" + old + "\" 沒有寫出");
        EXPECT_EQ(kept.str(), "O0001 the last good program");
    }
}

// A template error of the post table stops the job where it first occurs,
// with one message that names the table's line; nothing is written (the
// file of that name keeps what it held) and no box is shown on the way.
TEST_F(JobWalkTest, ATemplateErrorStopsTheJobWithOneMessage) {
    const struct {
        std::string from, to;  // a template line of the table, and what it becomes
        std::string error;     // what is wrong there
    } cases[] = {
        {"(11)line: cutline x y feedrate\n", "(11)line: cutline x y feedrate Value(bogus)\n",
         "函式中的名稱不正確: Value(bogus)"},
        {"(10)rapid: rapidmove x y\n", "(10)rapid: rapidmove x y XFormat(x\n", "函式錯誤,可能缺少右括弧: XFormat(x"},
        {"(10)rapid: rapidmove x y\n", "(10)rapid: rapidmove x y FFormat(x+(y\n",
         "函式錯誤,可能缺少右括弧: FFormat(x+(y"},
        {"(11)line: cutline x y feedrate\n", "(11)line: cutline x y feedrate TrimLeadZero(\"007\"\n",
         "函式錯誤,可能缺少右括弧"},
        {"(11)line: cutline x y feedrate\n", "(11)line: cutline x y feedrate\n k := (x+1\n",
         "左右括弧數目不對: k := (x+1"},
    };
    int shown = 0;
    static int* counter = nullptr;
    counter = &shown;
    set_post_message_fn([](const char*) { ++*counter; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string table = std::string(kHead) + kArcI;
        const size_t at = table.find(c.from);
        ASSERT_NE(at, std::string::npos);
        table.replace(at, c.from.size(), c.to);
        const int line = static_cast<int>(std::count(table.begin(), table.begin() + static_cast<long>(at), '\n')) + 1;
        CutListFixture l;
        contour_list(l);
        const std::string old = post_.folder() + "/OLD.NC";
        std::ofstream(old, std::ios::binary) << "O0001 the last good program";
        ASSERT_EQ(load_post_table_bytes(table), POST_TABLE_OK) << post_table_error();
        post_job_reset();
        post_job.tolerance = 0.01;
        POST_PARAM p{};
        p.record_size = sizeof p;
        p.dest = 1;
        p.cut_list = l.head();
        EXPECT_EQ(post_run(old.c_str(), "1", &p), -2);
        const std::string err = big5_to_utf8(post_job_error());
        const std::string want = "TVIX-MV.DRV 第 " + std::to_string(line + (c.to.find("\n k") != std::string::npos)) +
                                 " 行: " + c.error + "\n";
        EXPECT_EQ(err.substr(0, want.size()), want) << err;
        std::ifstream in(old, std::ios::binary);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), "O0001 the last good program");
    }
    set_post_message_fn(nullptr);
    EXPECT_EQ(shown, 0) << "no box on the way";
}

// A material file that does not read whole refuses the job with its name
// and where it fails; the job does not go on at the tools' feeds.
TEST_F(JobWalkTest, ADamagedMaterialFileRefusesTheJob) {
    ASSERT_EQ(load_post_table_bytes(std::string(kHead) + kArcI), POST_TABLE_OK);
    KbfBlock b;
    b.max = 10;
    b.own.Set(7, 900);
    KbfFile f;
    f.text1 = "ACRYL";
    f.blocks = {b};
    const std::string good = kbf_bytes(f);
    const std::string folder = post_.folder();
    CutListFixture l;
    contour_list(l);
    for (size_t cut : {size_t{24}, good.size() - 1}) {
        SCOPED_TRACE(cut);
        std::ofstream(folder + "/M.kbf", std::ios::binary) << good.substr(0, cut);
        POST_PARAM p{};
        p.record_size = sizeof p;
        p.dest = 1;
        p.cut_list = l.head();
        p.user_folder = folder.c_str();
        p.kbf_file = "M.kbf";
        p.thickness = 5;
        const std::string old = folder + "/OLD.NC";
        std::ofstream(old, std::ios::binary) << "O0001 the last good program";
        post_job_reset();
        EXPECT_EQ(post_run(old.c_str(), "1", &p), -6);
        const std::string err = big5_to_utf8(post_job_error());
        const std::string head = "材料檔 \"" + folder + "/M.kbf\" 已損壞 (第 ";
        EXPECT_EQ(err.substr(0, head.size()), head) << err;
        EXPECT_NE(err.find("),NC 程式沒有寫出"), std::string::npos) << err;
        std::ifstream in(old, std::ios::binary);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), "O0001 the last good program");
    }
}

TEST_F(JobWalkTest, FailuresOfTheOutput) {
    CutListFixture l;
    contour_list(l);
    ASSERT_EQ(load_post_table_bytes(std::string(kHead) + kArcI), POST_TABLE_OK);
    POST_PARAM p{};
    p.record_size = sizeof p;
    p.dest = 1;
    p.cut_list = l.head();
    const std::string missing = post_.folder() + "/no/such/folder/O1.NC";
    EXPECT_EQ(post_run(missing.c_str(), "1", &p), -1);
    EXPECT_NE(std::string(post_job_error()).find(missing), std::string::npos) << post_job_error();
    EXPECT_EQ(post_run("/dev/full", "1", &p), -5) << "a full device is a write error";
}

// Key 503: blanks between the words of the built-in Z move and spindle
// lines, with the sequence number of key 508 as their first word.  Template
// lines are written as they stand either way: their blanks come only from
// quoted texts and from the `space` word, which writes one only under 503 Y.
TEST_F(JobWalkTest, BlanksBetweenWordsOnlyInTheBuiltInLinesAndFromSpace) {
    const std::string templates = "(20)up: \"M09 (DRY)\"\n(21)down: \"M08\" space \"(COOL)\"\n";
    const struct {
        const char* keys;
        const char* program;
    } cases[] = {
        {"(503)b: N\n(508)n: 1\n",
         "%\r\nG00X5.0Y5.0\r\nN10G43Z1.0H01\r\nN20S12000M03\r\nM08(COOL)\r\n"
         "N30G01Z-3.0F200.0\r\nM09 (DRY)\r\nN40G00Z5.0\r\nM30\r\n"},
        {"(503)b: Y\n(508)n: 1\n",
         "%\r\nG00X5.0Y5.0\r\nN10 G43 Z1.0 H01\r\nN20 S12000 M03\r\nM08 (COOL)\r\n"
         "N30 G01 Z-3.0 F200.0\r\nM09 (DRY)\r\nN40 G00 Z5.0\r\nM30\r\n"},
        {"(503)b: Y\n",  // without numbers no line starts with a blank
         "%\r\nG00X5.0Y5.0\r\nG43 Z1.0 H01\r\nS12000 M03\r\nM08 (COOL)\r\n"
         "G01 Z-3.0 F200.0\r\nM09 (DRY)\r\nG00 Z5.0\r\nM30\r\n"},
    };
    for (const auto& c : cases) {
        CutListFixture l;
        begin(l);
        l.drill(5, 5, -3);
        EXPECT_EQ(Post(c.keys + templates, l), c.program) << c.keys;
    }
}

// Curves of the cut path (an ellipse of 150 by 100 mm from a block scaled
// unevenly, as four cubics, and the small curves of a glyph) are written as
// arcs and lines that keep within the output's resolution: 0.01 mm, or the
// step of the coordinate format when that is coarser.  The traced program
// against the cubics sampled finely, both ways.
TEST_F(JobWalkTest, CurvesAreWrittenWithinTheOutputsResolution) {
    const double k = 0.5522847498;
    struct Bez {
        DPT from, c1, c2, to;
    };
    std::vector<Bez> curves;
    const double a = 75, b = 50, cx = 100, cy = 80;
    const DPT e[5] = {{cx + a, cy}, {cx, cy + b}, {cx - a, cy}, {cx, cy - b}, {cx + a, cy}};
    for (int q = 0; q < 4; ++q) {
        const DPT p = e[q], n = e[q + 1];
        // Tangents along the axes: each quarter leaves along one axis and
        // arrives along the other.
        const DPT c1 = q % 2 == 0 ? DPT{p.x, p.y + (n.y - p.y) * k} : DPT{p.x + (n.x - p.x) * k, p.y};
        const DPT c2 = q % 2 == 0 ? DPT{n.x + (p.x - n.x) * k, n.y} : DPT{n.x, n.y + (p.y - n.y) * k};
        curves.push_back({p, c1, c2, n});
    }
    // A glyph's stroke: small turns and an inflection.
    curves.push_back({{20, 20}, {20.8, 23.5}, {23.9, 18.2}, {24.6, 21.7}});
    curves.push_back({{24.6, 21.7}, {25.0, 23.9}, {22.1, 24.8}, {21.2, 23.0}});
    const struct {
        const char* coords;
        double tol;
    } cases[] = {{"(203)coords: \"4.3\"\n", 0.01}, {"(203)coords: \"4.2\"\n", 0.01}, {"(203)coords: \"4.1\"\n", 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coords);
        CutListFixture l;
        begin(l);
        std::vector<Piece> want;
        for (size_t i = 0; i < curves.size(); ++i) {
            const Bez& q = curves[i];
            if (i == 0 || i == 4) {
                l.up(5);
                l.rapid(q.from.x, q.from.y);
                l.down(-1);
            }
            l.seg(CT_BEZIER4, q.to, q.c1, q.c2);
            // The cubic as fine chords: the cut path itself.
            DPT prev = q.from;
            for (int s = 1; s <= 300; ++s) {
                const double t = s / 300.0, u = 1 - t;
                const DPT p{u * u * u * q.from.x + 3 * u * u * t * q.c1.x + 3 * u * t * t * q.c2.x + t * t * t * q.to.x,
                            u * u * u * q.from.y + 3 * u * u * t * q.c1.y + 3 * u * t * t * q.c2.y + t * t * t * q.to.y};
                want.push_back({1, prev.x, prev.y, p.x, p.y, 0, 0});
                prev = p;
            }
        }
        l.up(5);
        std::string head = kHead;
        head.replace(head.find("(203)coords: \"4.3\"\n"), std::string("(203)coords: \"4.3\"\n").size(), c.coords);
        const std::string nc = post_.run(
            head + "(505)f: I\n(506)s: Q\n" + kArcI + "(1000)chord: 0.01\n(1001)lo: -999\n(1002)hi: 999\n", l, nullptr, {}, 0);
        GcodeTracer t(false, GcodeTracer::kRelative);
        t.start_at(0, 0, 10);
        ASSERT_TRUE(t.run(nc)) << t.error();
        const std::vector<Piece> got = traced_cuts(t);
        ASSERT_FALSE(got.empty()) << nc;
        EXPECT_LE(one_way(got, want), c.tol) << "the program leaves the curves\n" << nc;
        EXPECT_LE(one_way(want, got), c.tol) << "the program misses the curves";
    }
}

// A feed the post table sets itself ("feedrate := ..." or "zfeedrate :=
// ..." in a template) is checked as the list's feeds are: one no
// controller reads stops the job at that line with the value and what is
// wrong with it, and the NC file of that name keeps what it held.  A good
// one runs.
TEST_F(JobWalkTest, FeedsTheTableSetsThatNoControllerReadsStopTheJob) {
    const std::string too_fast = "超過機器可用的最大進給速度 100000 mm/min";
    const struct {
        std::string set;    // the assignment
        std::string error;  // empty: the job runs
    } cases[] = {
        {"feedrate := 0", "feedrate := 0 的值 0 不是大於 0 的進給速度"},
        {"feedrate := -5", "feedrate := -5 的值 -5 不是大於 0 的進給速度"},
        {"feedrate := 1000000000", "feedrate := 1000000000 的值 1e+09 " + too_fast},
        {"feedrate := 0.00001", "feedrate := 0.00001 的值 1e-05 在進給速度的格式 \"5.1\" 中寫成 F0.0"},
        {"zfeedrate := 0", "zfeedrate := 0 的值 0 不是大於 0 的進給速度"},
        {"feedrate := 900", ""},
        {"zfeedrate := 150", ""},
    };
    const std::string from = "(11)line: cutline x y feedrate\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        std::string table = std::string(kHead) + kArcI;
        const size_t at = table.find(from);
        ASSERT_NE(at, std::string::npos);
        table.replace(at, from.size(), "(11)line: cutline x y feedrate\n " + c.set + "\n");
        const int line = static_cast<int>(std::count(table.begin(), table.begin() + static_cast<long>(at), '\n')) + 2;
        CutListFixture l;
        contour_list(l);
        const std::string old = post_.folder() + "/OLD.NC";
        std::ofstream(old, std::ios::binary) << "O0001 the last good program";
        ASSERT_EQ(load_post_table_bytes(table), POST_TABLE_OK) << post_table_error();
        post_job_reset();
        post_job.tolerance = 0.01;
        POST_PARAM p{};
        p.record_size = sizeof p;
        p.dest = 1;
        p.cut_list = l.head();
        const int r = post_run(old.c_str(), "1", &p);
        std::ifstream in(old, std::ios::binary);
        std::stringstream kept;
        kept << in.rdbuf();
        if (c.error.empty()) {
            EXPECT_EQ(r, 0) << big5_to_utf8(post_job_error());
            EXPECT_NE(kept.str().find("M30"), std::string::npos);
            continue;
        }
        EXPECT_EQ(r, -2);
        const std::string err = big5_to_utf8(post_job_error());
        const std::string want = "TVIX-MV.DRV 第 " + std::to_string(line) + " 行: " + c.error + "\n";
        EXPECT_EQ(err.substr(0, want.size()), want) << err;
        EXPECT_EQ(kept.str(), "O0001 the last good program");
    }
}
