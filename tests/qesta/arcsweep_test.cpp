// Arcs whose ends meet within a rounding: the HPGL post writes each arc
// with the sweep of its record as stored, never one worked out again from
// ends a rounding apart.  The written files are read back by the test's own
// reader of the engraver's commands (pen moves with Z and arcs about a
// centre by a number of degrees) and compared with the path the pieces were
// made to cut: the rings of a ring pocket, a hand-made list whose rings end
// in the last bits off their starts, and seeded random contours.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "tests/kovrin/arc_cases.h"
#include "tests/qesta/qesta_fixture.h"
#include "tests/support/seeded_pick.h"
#include "toolpath/cutpath.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"

namespace {

constexpr double kUnits = 40;  // per millimetre in X, Y and Z of the engraver's table

// What the engraver cuts: pen-down moves and arcs below Z 0.
struct Plotted {
    std::vector<arcs::Piece> cuts;
    int whole_arcs = 0;  // arcs of 360 degrees
    std::string error;
};

Plotted read_plot(const std::string& text) {
    Plotted out;
    double x = 0, y = 0, z = 0;
    bool down = false;
    size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (!std::isupper(static_cast<unsigned char>(ch))) {
            ++i;
            continue;
        }
        if (i + 1 >= text.size() || !std::isupper(static_cast<unsigned char>(text[i + 1]))) {
            out.error = "no command at " + std::to_string(i);
            return out;
        }
        const std::string cmd = text.substr(i, 2);
        i += 2;
        std::vector<double> v;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-' ||
                                   text[i] == '+' || text[i] == '.' || text[i] == ',')) {
            if (text[i] == ',') {
                ++i;
                continue;
            }
            char* end = nullptr;
            v.push_back(std::strtod(text.c_str() + i, &end));
            i = static_cast<size_t>(end - text.c_str());
        }
        if (cmd == "PU" || cmd == "PD") {
            down = cmd == "PD";
            const size_t step = v.size() % 3 == 0 ? 3 : 2;
            for (size_t k = 0; k + step <= v.size(); k += step) {
                const double nx = v[k] / kUnits, ny = v[k + 1] / kUnits, nz = step == 3 ? v[k + 2] / kUnits : z;
                if (down && z < 0 && nz < 0 && (nx != x || ny != y)) out.cuts.push_back(arcs::line_piece({x, y}, {nx, ny}));
                // A plunge cuts at its point.
                if (down && nz < 0 && nz < z && nx == x && ny == y) out.cuts.push_back(arcs::line_piece({x, y}, {x, y}));
                x = nx, y = ny, z = nz;
            }
        } else if (cmd == "AA") {
            if (v.size() < 3) {
                out.error = "an arc without its centre and angle";
                return out;
            }
            const DPT c{v[0] / kUnits, v[1] / kUnits};
            const double sweep = v[2] * arcs::kPi / 180;
            const double r = std::hypot(x - c.x, y - c.y), a0 = std::atan2(y - c.y, x - c.x);
            const arcs::Piece p = arcs::arc_piece(c, r, a0, sweep);
            if (down && z < 0) {
                out.cuts.push_back(p);
                if (std::fabs(v[2]) == 360) ++out.whole_arcs;
            }
            x = p.b.x, y = p.b.y;
        }
    }
    return out;
}

class HpglArcs : public QestaTest {
public:
    Plotted plot_with(const std::string& table_text, CUTHEAD* list) { return plot(table_text, list); }

protected:
    void SetUp() override {
        QestaTest::SetUp();
        param_.mat_w = 300;
        param_.mat_h = 200;
    }
    // Writes the list with the table and reads the file back.
    Plotted plot(const std::string& table_text, CUTHEAD* list) {
        table(table_text);
        param_.cut_list = list;
        param_.mode = 0;
        const Plotted p = read_plot(output());
        EXPECT_TRUE(p.error.empty()) << p.error;
        return p;
    }
};

// Segments in place of native arcs: the same table without key 202.
std::string segments_table() {
    std::string t = kEngraverTable;
    t.erase(t.find("(202)"), t.find('\n', t.find("(202)")) - t.find("(202)") + 1);
    return t;
}

// Rings of radius 1 to 19 about one centre, as the whole turns of a pocket.
std::vector<arcs::Piece> rings(DPT c, int count, int dir) {
    std::vector<arcs::Piece> out;
    for (int r = 1; r <= count; ++r) out.push_back(arcs::arc_piece(c, r, 0, dir * 2 * arcs::kPi));
    return out;
}

void expect_path(const Plotted& got, const std::vector<arcs::Piece>& want, double tol, const std::string& what,
                 double step = 0.05) {
    const arcs::Gap stray = arcs::one_way(got.cuts, want, step), lost = arcs::one_way(want, got.cuts, step);
    EXPECT_LE(stray.d, tol) << what << ": cut " << stray.d << " off the path at " << stray.at.x << ", " << stray.at.y;
    EXPECT_LE(lost.d, tol) << what << ": left " << lost.d << " uncut at " << lost.at.x << ", " << lost.at.y;
}

// The job's origin, speeds and heights, the tool up: how every job here starts.
void start_job(CutListFixture& l) {
    l.origin(0, 0, 5);
    l.feed(600);
    l.plunge_feed(200);
    l.z_rapid(5);
    l.z_plunge(1);
    l.up(5);
}

}  // namespace

// The ring pocket of a circle of radius 20 with a 2 mm tool: 19 rings, each
// a whole turn, and each one in the file.
TEST_F(HpglArcs, TheRingPocketOfACircleHoldsAllNineteenRings) {
    tool_table.LoadText("[MM]\n1/2/100/50/18000/\n");
    init_block_list();
    cur_tool = 1;
    prog_origin = {0, 0, 20};
    z_rapid = 5;
    z_cut_depth = -0.5;
    reset_cut_state();
    const DPT c{100.3, 80.7};
    new_circle_xy(&draw_list, c.x, c.y, 20);
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
    ASSERT_EQ(ring_pocket_run(&draw_list, nullptr), RING_OK);
    const Plotted got = plot(kEngraverTable, &cut_list);
    EXPECT_EQ(got.whole_arcs, 19);
    // The step-overs between the rings join them; the rings are the path.
    std::vector<arcs::Piece> want = rings(c, 19, 1);
    const arcs::Gap lost = arcs::one_way(want, got.cuts, 0.05);
    EXPECT_LE(lost.d, 0.04) << "a ring left uncut at " << lost.at.x << ", " << lost.at.y;
    ehead_free(&draw_list);
    free_cut_list(&cut_list);
}

// Rings stored with their ends a few units in the last place apart, on the
// side where the angles of the ends give no turn at all: the post wrote a
// tiny move, or nothing, for 4 of the 19 rings of such a pocket.
TEST_F(HpglArcs, RingsWhoseEndsDifferInTheLastBitsAreWholeTurns) {
    const DPT c{150.1234567, 100.7654321};
    for (int dir : {1, -1}) {
        SCOPED_TRACE(dir);
        CutListFixture l;
        start_job(l);
        l.rapid(c.x + 1, c.y);
        l.down(-0.5);
        for (int r = 1; r <= 19; ++r) {
            if (r > 1) l.line(c.x + r, c.y);
            const DPT from = l.pos();
            // The end's angle lies just past the start's in the ring's own
            // direction.
            const DPT to{from.x, dir > 0 ? arcs::ulps_off(from.y, 2) : arcs::ulps_off(from.y, -2)};
            l.arc(dir > 0 ? CT_ARC_CCW : CT_ARC_CW, to, c);
        }
        l.up(5);
        // The rings and the step-overs between them.
        std::vector<arcs::Piece> want = rings(c, 19, dir);
        for (int r = 2; r <= 19; ++r) want.push_back(arcs::line_piece({c.x + r - 1, c.y}, {c.x + r, c.y}));
        for (const std::string& t : {kEngraverTable, segments_table()}) {
            const Plotted got = plot(t, l.head());
            expect_path(got, want, 0.06, t == kEngraverTable ? "native arcs" : "segments", 0.25);
            if (t == kEngraverTable) {
                EXPECT_EQ(got.whole_arcs, 19);
            }
        }
    }
}

// An arc or circle given in output units (1/40 mm): centre, radius, the
// start's angle and the signed sweep (a whole turn for a circle), plotted
// on the engraver as it stands or with Y mirrored (the table's 400 mm
// height).  The cut list holds it in job millimetres; the path it must cut
// is in the output's millimetres, as the plot file is read.
namespace {

struct UnitArc {
    DPT c;
    double r, start_deg, sweep_deg;
    bool mirror;
};

std::vector<arcs::Piece> plot_unit_arc(HpglArcs& t, const UnitArc& a, Plotted* got);

}  // namespace

// The machine turns the pen about the written centre from where the pen
// stands, so the radius it cuts is the distance between two rounded points.
// With the centre at (4000.49, 3000.49) steps and the start at 45 degrees
// on (4283.51, 3283.51), the nearest centre (4000, 3000) and start (4284,
// 3284) made a circle 1.38 steps wider about a centre 0.69 steps off: 2.1
// steps (0.052 mm) from the true one at its far side.  Every circle and arc
// here is plotted within max(0.01 mm, the step) of its true circle.
TEST_F(HpglArcs, ArcsWhoseRoundedCentreWouldMoveTheRadiusKeepToTheirCircle) {
    const double r = 283.02 * std::sqrt(2.0);
    const UnitArc cases[] = {
        {{4000.49, 3000.49}, r, 45, 360, false},   // the case above
        {{4000.49, 3000.49}, r, 45, -360, false},  // clockwise
        {{4000.49, 3000.49}, r, 45, 180, false},   // half of it, through the far side
        {{4000.49, 3000.49}, r, 45, -270, false},  // three quarters the other way
        {{4000.49, 12999.51}, r, -45, 360, true},  // the same circle on a mirrored table
        {{4000.49, 12999.51}, r, -45, 90, true},   // an arc of it
        {{2000.5, 2000.5}, 8.4, 0, 360, false},     // a small circle about a centre between four steps
    };
    for (const UnitArc& a : cases) {
        SCOPED_TRACE("centre " + std::to_string(a.c.x) + ", " + std::to_string(a.c.y) + " radius " +
                     std::to_string(a.r) + " from " + std::to_string(a.start_deg) + " through " +
                     std::to_string(a.sweep_deg) + (a.mirror ? " mirrored" : ""));
        Plotted got;
        const std::vector<arcs::Piece> want = plot_unit_arc(*this, a, &got);
        expect_path(got, want, 1 / kUnits, "the arc", 0.005);
        // Written as one arc command, not as chords.
        if (std::fabs(a.sweep_deg) == 360) {
            EXPECT_EQ(got.whole_arcs, 1);
        }
    }
}

// Seeded circles and arcs from 0.3 mm to 120 mm across, centred anywhere
// on and off the steps, starting anywhere, either way round, whole turns
// and pieces from 3 degrees up, on the engraver as it stands and mirrored:
// the plotted path keeps within max(0.01 mm, the step) of the true arc and
// leaves none of it out (MV_HPGL_ARC_RUNS arcs, 300 by default).
TEST_F(HpglArcs, SeededArcsKeepToTheirCircle) {
    const int runs = seeded::env_count("MV_HPGL_ARC_RUNS", 300);
    std::mt19937 rng(61403);
    std::uniform_real_distribution<double> u(0, 1);
    int failed = 0;
    for (int run = 0; run < runs && failed < 5; ++run) {
        UnitArc a;
        a.r = kUnits * 0.15 * std::pow(400.0, u(rng));  // 0.15 to 60 mm
        a.start_deg = 360 * u(rng);
        a.sweep_deg = u(rng) < 0.4 ? 360 : 3 + 354 * u(rng);
        if (u(rng) < 0.5) a.sweep_deg = -a.sweep_deg;
        a.mirror = u(rng) < 0.3;
        // Inside the material, 300 by 200 mm, on the table 400 mm high.
        const double x = 80 + 140 * u(rng), y = 70 + 60 * u(rng);
        a.c = {kUnits * x, kUnits * (a.mirror ? 400 - y : y)};
        SCOPED_TRACE("arc " + std::to_string(run) + ": centre " + std::to_string(a.c.x) + ", " +
                     std::to_string(a.c.y) + " radius " + std::to_string(a.r) + " from " +
                     std::to_string(a.start_deg) + " through " + std::to_string(a.sweep_deg) +
                     (a.mirror ? " mirrored" : ""));
        Plotted got;
        const std::vector<arcs::Piece> want = plot_unit_arc(*this, a, &got);
        const int before = ::testing::Test::HasFailure() ? 1 : 0;
        expect_path(got, want, 1 / kUnits, "the arc", 0.01);
        if (!before && ::testing::Test::HasFailure()) ++failed;
    }
}

namespace {

std::vector<arcs::Piece> plot_unit_arc(HpglArcs& t, const UnitArc& a, Plotted* got) {
    // Job millimetres of a point in output units.
    const double height = 400;
    auto job = [&](DPT q) { return DPT{q.x / kUnits, a.mirror ? height - q.y / kUnits : q.y / kUnits}; };
    const double a0 = a.start_deg * arcs::kPi / 180, sweep = a.sweep_deg * arcs::kPi / 180;
    const DPT s{a.c.x + a.r * std::cos(a0), a.c.y + a.r * std::sin(a0)};
    const DPT e{a.c.x + a.r * std::cos(a0 + sweep), a.c.y + a.r * std::sin(a0 + sweep)};
    CutListFixture l;
    start_job(l);
    const DPT js = job(s);
    l.rapid(js.x, js.y);
    l.down(-0.5);
    // The output's mirror turns the way round.
    const bool ccw = (sweep > 0) != a.mirror;
    if (std::fabs(a.sweep_deg) == 360)
        l.arc(ccw ? CT_ARC_CCW : CT_ARC_CW, js, job(a.c));
    else
        l.arc(ccw ? CT_ARC_CCW : CT_ARC_CW, job(e), job(a.c));
    l.up(5);
    *got = t.plot_with(kEngraverTable + (a.mirror ? "(201) mirror : 1\n" : ""), l.head());
    return {arcs::arc_piece(DPT{a.c.x / kUnits, a.c.y / kUnits}, a.r / kUnits, a0, sweep)};
}

}  // namespace

// The family: seeded random contours of every kind of piece, with native
// arcs and as segments.
TEST_F(HpglArcs, RandomContoursAreCutAsTheyWereMade) {
    std::mt19937 rng(87013);
    const std::string segments = segments_table();
    for (int job = 0; job < 16; ++job) {
        CutListFixture l;
        const arcs::Made made = arcs::random_job(rng, l, 3);
        std::string kinds;
        for (const std::string& k : made.kinds) kinds += k + "; ";
        expect_path(plot(kEngraverTable, l.head()), made.want, 0.06, "job " + std::to_string(job) + ", native: " + kinds);
        expect_path(plot(segments, l.head()), made.want, 0.06, "job " + std::to_string(job) + ", segments: " + kinds);
        if (HasFailure()) break;
    }
}

// Curves (glyph outlines, ellipses of scaled blocks) are written within the
// output's resolution: 0.01 mm or the engraver's step (1/40 mm here),
// whichever is coarser, plus the step's rounding of the written ends and
// centres.  Curves fitted with native arcs and curves written as lines
// both; the cubics of a 150 x 100 mm ellipse were 0.19 mm off with a
// tolerance relative to the radius.
TEST_F(HpglArcs, CurvesKeepWithinTheOutputResolution) {
    struct Cubic {
        DPT p0, c1, c2, p3;
    };
    // The quarter-ellipse cubics of a 150 x 100 mm ellipse about (160, 110),
    // an S of a glyph 3 mm high and a long shallow swash.
    const double k = 0.5522847498, a = 75, b = 50, cx = 160, cy = 110;
    const std::vector<std::pair<const char*, std::vector<Cubic>>> cases = {
        {"ellipse",
         {{{cx + a, cy}, {cx + a, cy + k * b}, {cx + k * a, cy + b}, {cx, cy + b}},
          {{cx, cy + b}, {cx - k * a, cy + b}, {cx - a, cy + k * b}, {cx - a, cy}},
          {{cx - a, cy}, {cx - a, cy - k * b}, {cx - k * a, cy - b}, {cx, cy - b}},
          {{cx, cy - b}, {cx + k * a, cy - b}, {cx + a, cy - k * b}, {cx + a, cy}}}},
        {"glyph S", {{{20, 20}, {17, 21.5}, {23, 21.5}, {20, 23}}}},
        {"swash", {{{10, 150}, {90, 190}, {170, 110}, {280, 160}}}},
    };

    // And seeded random cubics from glyph size to a sign's swash, loops and
    // cusps among them.
    std::mt19937 rng(41017);
    std::uniform_real_distribution<double> u(0, 1);
    auto cases_all = cases;
    for (int i = 0; i < 12; ++i) {
        const double size = std::pow(10.0, 0.3 + 2 * u(rng)), x0 = 20 + 50 * u(rng), y0 = 20 + 50 * u(rng);
        auto pt = [&] { return DPT{x0 + size * u(rng), y0 + size * u(rng)}; };
        const DPT p0 = pt(), c1 = pt(), c2 = pt(), p3 = pt();
        cases_all.push_back({"random", {{p0, c1, c2, p3}}});
    }
    const std::string fitted = kEngraverTable + "(203)fit arcs: 1\n";
    int n = 0;
    for (const auto& [name, cubics] : cases_all) {
        const std::string what = std::string(name) + " " + std::to_string(n++);
        CutListFixture l;
        l.origin(0, 0, 5);
        l.tool(1);
        l.feed(10);
        l.z_rapid(5);
        l.rapid(cubics[0].p0.x, cubics[0].p0.y);
        l.down(-1);
        std::vector<arcs::Piece> want;
        for (const Cubic& q : cubics) {
            l.seg(CT_BEZIER4, q.p3, q.c1, q.c2);
            DPT prev = q.p0;
            for (int i = 1; i <= 400; ++i) {
                const double t = i / 400.0, u = 1 - t;
                const DPT p{u * u * u * q.p0.x + 3 * u * u * t * q.c1.x + 3 * u * t * t * q.c2.x + t * t * t * q.p3.x,
                            u * u * u * q.p0.y + 3 * u * u * t * q.c1.y + 3 * u * t * t * q.c2.y + t * t * t * q.p3.y};
                want.push_back(arcs::line_piece(prev, p));
                prev = p;
            }
        }
        l.up(5);
        // The resolution, and the rounding of a written point to the step.
        const double tol = 1 / kUnits + 0.5 * std::sqrt(2.0) / kUnits + 1e-6;
        expect_path(plot(fitted, l.head()), want, tol, what + ", fitted with arcs");
        expect_path(plot(kEngraverTable, l.head()), want, tol, what + ", native arcs, curves as lines");
        expect_path(plot(segments_table(), l.head()), want, tol, what + ", lines");
    }
}
