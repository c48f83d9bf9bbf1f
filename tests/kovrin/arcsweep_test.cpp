// Arcs whose ends meet within the output grid: the G-code post decides what
// such an arc is from its record as stored, never from its rounded ends.
// Random contours of pieces far below the grid, arcs a hair short of a
// whole turn, whole turns and circles are posted through real post tables
// into real files and read back by the test's own G-code reader; the cut
// path read back must be the path the pieces were made to cut, with no
// stray whole circle, no lost ring and no rapid move down in the work.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/post_param.h"
#include "tests/kovrin/arc_cases.h"
#include "tests/kovrin/cutlist_fixture.h"
#include "tests/kovrin/gcode_trace.h"
#include "tests/kovrin/post_file.h"

namespace {

const char* const kTable =
    "/ZEMRAK-UNIVERSAL-MORVANE/m/kovrin.dll/t\n"
    "(101)N: \"N\"\n(103)X: \"X\"\n(104)Y: \"Y\"\n(105)Z: \"Z\"\n(106)I: \"I\"\n(107)J: \"J\"\n(109)R: \"R\"\n"
    "(111)F: \"F\"\n(112)S: \"S\"\n(113)T: \"T\"\n(117)H: \"H\"\n"
    "(201)seq: \"4\"\n(203)coords: \"4.3\"\n(204)feeds: \"5.1\"\n(205)speed: \"5\"\n(206)tool: \"02\"\n(209)off: \"02\"\n"
    // Two-digit motion codes: "G0X" would read as a hexadecimal number.
    "(301)rapid: \"G00\"\n(302)line: \"G01\"\n(303)cw: \"G02\"\n(304)ccw: \"G03\"\n(310)lc: \"G43\"\n"
    "(319)stop: \"M05\"\n(320)cw: \"M03\"\n(321)ccw: \"M04\"\n"
    "(501)m: Y\n(502)c: Y\n"
    "(1)start: \"%\"\n(3)end: \"M30\"\n"
    "(10)rapid: rapidmove x y\n(11)line: cutline x y feedrate\n";

const char* const kArcI = "(12)cw: cutarc x y i j feedrate\n(15)ccw: cutarc x y i j feedrate\n";
const char* const kNative = "(1000)chord: 0.002\n(1001)lo: -999\n(1002)hi: 999\n";

struct Table {
    const char* name;
    std::string keys;
    GcodeTracer::ArcForm form;
    double tol;  // the grid, or the chord of arcs written as lines
};

// Radius words are not among the tables: the centre of a half turn given by
// its radius moves by hundredths of a millimetre for a change of the
// radius in its last digit, which says nothing about the arcs themselves.

const std::vector<Table>& tables() {
    static const std::vector<Table> t = {
        {"centre words, one arc", std::string("(505)f: I\n(506)s: N\n") + kArcI + kNative, GcodeTracer::kRelative, 0.003},
        {"centre words, halves", std::string("(505)f: I\n(506)s: 2\n") + kArcI + kNative, GcodeTracer::kRelative, 0.003},
        {"centre words, quadrants", std::string("(505)f: I\n(506)s: Q\n") + kArcI + kNative, GcodeTracer::kRelative,
         0.003},
        {"absolute centres, quadrants", std::string("(505)f: A\n(506)s: Q\n") + kArcI + kNative,
         GcodeTracer::kAbsolute, 0.003},
        {"arcs as lines", std::string("(505)f: I\n(506)s: N\n") + kArcI + "(1000)chord: 0.01\n", GcodeTracer::kRelative,
         0.013},
    };
    return t;
}

class ArcSweeps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(post_.valid());
        symbol_table.Init();
    }

public:
    // Posts the list through the table kTable + body into a new file and
    // returns the program.
    std::string Post(const std::string& body, CutListFixture& list) { return post_.run(kTable + body, list); }

private:
    PostFile post_;
};

// The traced program's cuts (moves in the plane below Z 0) as pieces of a
// path: a controller turns an arc from its start to its end about the
// centre, a whole turn when they are the same point.
struct Traced {
    std::vector<arcs::Piece> cuts;
    int rapids_down = 0;  // rapid moves in the plane below Z 0
    std::string first_rapid_down;
};

Traced trace(const std::string& nc, GcodeTracer::ArcForm form, std::string* error) {
    GcodeTracer t(false, form);
    t.start_at(0, 0, 10);
    Traced out;
    if (!t.run(nc)) {
        *error = t.error();
        return out;
    }
    for (const TracedMove& m : t.moves()) {
        const bool moved = m.x0 != m.x1 || m.y0 != m.y1;
        // A plunge cuts at its point: a contour of a piece below the grid
        // is no more than that.
        if (!moved && m.z1 < 0 && m.z1 < m.z0) out.cuts.push_back(arcs::line_piece({m.x1, m.y1}, {m.x1, m.y1}));
        if (m.z0 >= 0 || m.z1 >= 0) continue;
        if (m.g == 0) {
            if (moved && out.rapids_down++ == 0)
                out.first_rapid_down = "G0 from " + std::to_string(m.x0) + ", " + std::to_string(m.y0);
            continue;
        }
        if (m.g == 1) {
            if (moved) out.cuts.push_back(arcs::line_piece({m.x0, m.y0}, {m.x1, m.y1}));
            continue;
        }
        const double a0 = std::atan2(m.y0 - m.cy, m.x0 - m.cx), a1 = std::atan2(m.y1 - m.cy, m.x1 - m.cx);
        double sweep = m.g == 3 ? arcs::norm_angle(a1 - a0) : -arcs::norm_angle(a0 - a1);
        if (!moved) sweep = m.g == 3 ? 2 * arcs::kPi : -2 * arcs::kPi;
        out.cuts.push_back(arcs::arc_piece({m.cx, m.cy}, std::hypot(m.x0 - m.cx, m.y0 - m.cy), a0, sweep));
    }
    return out;
}

// Posts the list through every table and compares the traced cuts with the
// made path both ways.
void expect_traced_path(ArcSweeps& self, CutListFixture& l, const arcs::Made& made, const std::string& what,
                        bool lines_too = true) {
    for (const Table& t : tables()) {
        if (!lines_too && t.form == GcodeTracer::kRelative && t.keys.find("1002") == std::string::npos) continue;
        const std::string nc = self.Post(t.keys, l);
        std::string error;
        const Traced got = trace(nc, t.form, &error);
        ASSERT_TRUE(error.empty()) << t.name << ": " << error;
        EXPECT_EQ(got.rapids_down, 0) << what << ", " << t.name << ": " << got.first_rapid_down << "\n" << nc;
        const arcs::Gap stray = arcs::one_way(got.cuts, made.want);
        const arcs::Gap lost = arcs::one_way(made.want, got.cuts);
        std::string kinds;
        for (const std::string& k : made.kinds) kinds += k + "; ";
        EXPECT_LE(stray.d, t.tol) << what << ", " << t.name << ": the program cuts " << stray.d << " off the path at "
                                  << stray.at.x << ", " << stray.at.y << "\npieces: " << kinds << "\n" << nc;
        EXPECT_LE(lost.d, t.tol) << what << ", " << t.name << ": the path is left " << lost.d << " uncut at "
                                 << lost.at.x << ", " << lost.at.y << "\npieces: " << kinds << "\n" << nc;
    }
}

// The origin, feeds and heights every hand-made job here starts with.
void job_settings(CutListFixture& l) {
    l.origin(0, 0, 10);
    l.feed(600);
    l.plunge_feed(200);
    l.z_rapid(5);
    l.z_plunge(1);
}

}  // namespace

// An ellipse piece of a drawing 8e-12 mm long, stored as an arc: its ends
// round to one point, and the post wrote a whole circle of 7.3 mm for it.
TEST_F(ArcSweeps, AnArcBelowTheGridWritesNoCircle) {
    const DPT c{0, 3.029}, start{0, -0.642};
    const double r = 3.671, sweep = -8e-12 / r;
    CutListFixture l;
    job_settings(l);
    l.rapid(-2, -0.642);
    l.down(-1);
    l.line(start.x, start.y);
    const double a0 = std::atan2(start.y - c.y, start.x - c.x);
    const arcs::Piece tiny = arcs::arc_piece(c, r, a0, sweep);
    l.arc(CT_ARC_CW, tiny.b, c);
    l.line(2, -0.642);
    l.up(5);
    arcs::Made made;
    made.want = {arcs::line_piece({-2, -0.642}, start), tiny, arcs::line_piece(tiny.b, {2, -0.642})};
    made.kinds = {"line", "ellipse piece", "line"};
    expect_traced_path(*this, l, made, "ellipse piece");
    for (const Table& t : tables()) {
        const std::string nc = Post(t.keys, l);
        EXPECT_EQ(nc.find("G02"), std::string::npos) << t.name << "\n" << nc;
        EXPECT_EQ(nc.find("G03"), std::string::npos) << t.name << "\n" << nc;
    }
}

// A circle entered from the tool's position on it, with a centre and a
// radius off the grid: the start worked out again from the rounded centre
// lay a grid step away from the tool, and the tool went there rapidly,
// down in the work.
TEST_F(ArcSweeps, ACircleEnteredOnItsEdgeHasNoRapidInTheWork) {
    const DPT c{40.0004, 20.0004};
    const double r = 1.2345678;
    int rapids = 0;
    for (int k = 0; k < 24; ++k) {
        SCOPED_TRACE(k);
        const double a = 2 * arcs::kPi * k / 24 + 0.1;
        const DPT on{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        CutListFixture l;
        job_settings(l);
        l.rapid(on.x, on.y);
        l.down(-1);
        l.circle(k % 2 ? CT_CIRCLE_CW : CT_CIRCLE_CCW, c, r);
        l.up(5);
        arcs::Made made;
        made.want = {arcs::arc_piece(c, r, a, (k % 2 ? -2 : 2) * arcs::kPi)};
        made.kinds = {"circle"};
        const std::string nc = Post(tables()[0].keys, l);
        std::string error;
        rapids += trace(nc, GcodeTracer::kRelative, &error).rapids_down;
        expect_traced_path(*this, l, made, "circle", false);
    }
    EXPECT_EQ(rapids, 0);
}

// The family: seeded random contours of every kind of piece.
TEST_F(ArcSweeps, RandomContoursAreCutAsTheyWereMade) {
    std::mt19937 rng(87011);
    for (int job = 0; job < 6; ++job) {
        CutListFixture l;
        const arcs::Made made = arcs::random_job(rng, l, 3);
        expect_traced_path(*this, l, made, "job " + std::to_string(job), job % 4 == 0);
        if (HasFailure()) break;
    }
}
