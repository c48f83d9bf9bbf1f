// Offsets of arc shapes and of outlines that cross themselves, measured
// against references worked out here: the exact area of the offset region
// along horizontal lines (scan_area.h) and the exact distance of every point
// of the result from the source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/offset.h"
#include "core/offset_join.h"
#include "core/offsets.h"
#include "tests/core/offset_oracle.h"
#include "tests/core/shapes_for_tests.h"
#include "tests/effects/effects_support.h"
#include "tests/effects/scan_area.h"

namespace {

using fx::List;
using fx::Tree;
using shapes::Vtx;

// Area of the even-odd region the result's outlines bound (holes taken
// away whichever way they run).
double region_area(const EHEAD& out) {
    oracle::Boundary b = oracle::boundary_of(out);
    if (b.empty()) return 0;
    return scan::offset_area(b, 0);
}

int env_count(const char* name, int fallback) {
    const char* v = std::getenv(name);
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

std::string describe(const std::vector<Vtx>& v) {
    std::ostringstream s;
    s.precision(17);
    for (const Vtx& q : v) s << "(" << q.x << ", " << q.y << " b" << q.b << ") ";
    return s.str();
}

// The same outline run the other way round: each arc's bulge goes to the
// vertex it now starts from, negated.
std::vector<Vtx> reversed(const std::vector<Vtx>& v) {
    std::vector<Vtx> r;
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        const Vtx& q = v[n - 1 - i];
        const Vtx& before = v[(2 * n - 2 - i) % n];
        r.push_back({q.x, q.y, -before.b});
    }
    return r;
}

// The offset of the closed shape by d (negative inward) as the contour set
// service gives it to the pockets, welded.
void contour_set_offset(const std::vector<Vtx>& v, double d, EHEAD* out) {
    List shapes;
    PNODE* p = shapes::bulged(v);
    measure_entity(p);
    shapes.add(p);
    Tree tree;
    fx::build_tree(&shapes, &tree);
    offset_contour_set(out, &tree, d, 1, nullptr);
}

// ---------------------------------------------------------------------------
// The reference itself, on shapes whose offset area is known in closed form.

TEST(ScanArea, KnownAreas) {
    const double pi = shapes::kPi;
    // A 20 x 10 rectangle: inward by 2 a 16 x 6 one; outward by 2 with
    // rounded corners 20 x 10 + 2 (20 + 10) 2 + pi 4.
    PNODE* r20 = shapes::bulged({{0, 0}, {20, 0}, {20, 10}, {0, 10}});
    oracle::Boundary rect = oracle::boundary_of(r20);
    free_enode(r20);
    EXPECT_NEAR(scan::offset_area(rect, -2), 96, 1e-7);
    EXPECT_NEAR(scan::offset_area(rect, 2), 200 + 120 + 4 * pi, 1e-7);
    // A half disc of radius 5 (a line and an arc): inward by 1, a half disc
    // of radius 4 lifted by 1 is cut by the line y = 1 at its own width...
    // its area from the circle segment above y = 1 of radius 4.
    PNODE* half = shapes::bulged({{-5, 0, 1}, {5, 0, 0}});
    oracle::Boundary hb = oracle::boundary_of(half);
    free_enode(half);
    double h = 1, r = 4;  // segment of the circle r above the chord at height h
    double seg = r * r * std::acos(h / r) - h * std::sqrt(r * r - h * h);
    EXPECT_NEAR(scan::offset_area(hb, -1), seg, 1e-7);
    // A circle outward and inward.
    PNODE* disc = shapes::bulged({{-3, 0, 1}, {3, 0, 1}});
    oracle::Boundary db = oracle::boundary_of(disc);
    free_enode(disc);
    EXPECT_NEAR(scan::offset_area(db, 1.5), pi * 4.5 * 4.5, 1e-7);
    EXPECT_NEAR(scan::offset_area(db, -1.5), pi * 1.5 * 1.5, 1e-7);
}

// ---------------------------------------------------------------------------
// The lost inward offset.

// The two arcs meet head-on at (-2.2,-0.9) and cross again 3.5e-3 on: at
// the tangents' scale the inside lies within the turn, at the offset's it
// goes round the vertex.  The offset inward came out empty at 0.1, 0.3 and
// 1.0 and short at 0.6.
TEST(OffsetArcShapes, BulgedQuadrilateralInwardKeepsItsArea) {
    oft_corner_arc = 1;
    const std::vector<Vtx> v = {{-5.1, 2.1, 0.8}, {-2.2, -0.9, 0.6}, {-2.0, -4.5, 0}, {2.0, -3.3, 0}};
    PNODE* p = shapes::bulged(v);
    oracle::Boundary src = oracle::boundary_of(p);
    free_enode(p);
    for (double d : {0.3, 0.1, 0.6, 1.0}) {
        double want = scan::offset_area(src, -d);
        List out;
        contour_set_offset(v, -d, &out);
        EXPECT_TRUE(fx::outlines_sound(out.h)) << d;
        EXPECT_NEAR(region_area(out.h), want, 1e-4 * want) << "inward by " << d;
    }
}

// ---------------------------------------------------------------------------
// Outward offsets of outlines that cross themselves.

// The star polygon {n/k} of radius r about c, turned by a, drawn in one
// stroke (counter-clockwise).
std::vector<Vtx> star(int n, int k, double r, DPT c, double a) {
    std::vector<Vtx> v;
    for (int i = 0; i < n; ++i) {
        double t = a + 2 * shapes::kPi * i * k / n;
        v.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    return v;
}

// The outward offset of a self-crossing outline keeps to the distance from
// every part of it: each point of the result lies d from the outline, and
// the outermost loop bounds the drawn star (every point it winds round)
// grown by d.
::testing::AssertionResult star_offset_sound(const std::vector<Vtx>& v, double d, const EHEAD& out) {
    PNODE* p = shapes::bulged(v);
    oracle::Boundary src = oracle::boundary_of(p);
    free_enode(p);
    if (out.no == 0) return ::testing::AssertionFailure() << "no offset";
    oracle::Distance dist(src);
    double largest = 0;
    for (const ENODE* e = out.first; e; e = e == out.last ? nullptr : e->next) {
        if (e->type != ET_PLINE || !(e->flags & EF_CLOSED)) return ::testing::AssertionFailure() << "an open result";
        oracle::Boundary b = oracle::boundary_of(e);
        for (DPT q : oracle::densify(b, d / 20)) {
            double m = dist(q);
            if (std::fabs(m - d) > 1e-6 * std::max(1.0, d))
                return ::testing::AssertionFailure() << "(" << q.x << ", " << q.y << ") lies " << m << " from the outline";
        }
        largest = std::max(largest, std::fabs(oracle::signed_area(b)));
    }
    double want = scan::offset_area(src, d, false);
    if (std::fabs(largest - want) > 1e-4 * want)
        return ::testing::AssertionFailure() << "outermost loop holds " << largest << ", the grown star " << want;
    return ::testing::AssertionSuccess();
}

TEST(OffsetSelfCrossing, StarsOutwardKeepToTheDistance) {
    oft_corner_arc = 1;
    struct StarCase {
        int n, k;
        double r, d;
    };
    const StarCase cases[] = {{7, 2, 10, 0.5}, {7, 3, 10, 0.5}, {8, 3, 10, 0.5}, {7, 3, 10, 2}, {8, 3, 10, 1.5}, {5, 2, 10, 1}};
    for (const StarCase& c : cases) {
        std::vector<Vtx> v = star(c.n, c.k, c.r, DPT{0, 0}, 0.3);
        PNODE* p = shapes::bulged(v);
        List out;
        offset_entity(&out.h, p, OFT_RIGHT, c.d, nullptr);
        free_enode(p);
        EXPECT_TRUE(star_offset_sound(v, c.d, out.h)) << "{" << c.n << "/" << c.k << "} by " << c.d;
    }
}

// ---------------------------------------------------------------------------
// Random arc shapes inward (and outward) against the exact area.

double angle_of(double x, double y) { return std::atan2(y, x); }
double wrap_pi(double a) {
    while (a > shapes::kPi) a -= 2 * shapes::kPi;
    while (a < -shapes::kPi) a += 2 * shapes::kPi;
    return a;
}

// A simple closed outline of 3 to 8 vertices round the origin (radii 1.5
// to 8), most edges arcs with bulges up to 0.9 either way; some arcs leave
// their vertex along the segment before it or back the way it came (a
// spike), exactly or off by an angle between 1e-9 and 1e-2.
std::vector<Vtx> random_arc_shape(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    for (;;) {
        int n = 3 + static_cast<int>(u(rng) * 6);
        std::vector<double> as;
        for (int i = 0; i < n; ++i) as.push_back(u(rng) * 2 * shapes::kPi);
        std::sort(as.begin(), as.end());
        std::vector<Vtx> v;
        for (double a : as) {
            double r = 1.5 + 6.5 * u(rng);
            v.push_back({r * std::cos(a), r * std::sin(a), 0});
        }
        for (int i = 0; i < n; ++i) {
            Vtx& a = v[static_cast<size_t>(i)];
            const Vtx& q = v[static_cast<size_t>((i + 1) % n)];
            double pick = u(rng);
            if (pick < 0.25) continue;  // a line
            if (pick < 0.55 && i > 0) {
                // Along the end of the segment before.
                const Vtx& pv = v[static_cast<size_t>(i - 1)];
                double chord_before = angle_of(a.x - pv.x, a.y - pv.y);
                double end_dir = chord_before + 2 * std::atan(pv.b);
                double off = u(rng) < 0.3 ? 0.0 : std::pow(10.0, -9 + 7 * u(rng)) * (u(rng) < 0.5 ? -1 : 1);
                if (u(rng) < 0.5) off += shapes::kPi;  // back the way it came: a spike
                double half = wrap_pi(angle_of(q.x - a.x, q.y - a.y) - (end_dir + off));
                a.b = std::tan(half / 2);
                if (std::fabs(a.b) > 1.5) a.b = 0;
                continue;
            }
            a.b = (u(rng) * 2 - 1) * 0.9;
        }
        if (oracle_outline_simple(v)) return v;
    }
}

// Offsets the shape by d (negative inward) through the contour set service
// and compares the region with the exact one: the area within 1e-4 of it,
// every point of the result d from the outline, the outlines sound.
::testing::AssertionResult offset_matches(const std::vector<Vtx>& v, double d, double* want_out = nullptr) {
    PNODE* p = shapes::bulged(v);
    oracle::Boundary src = oracle::boundary_of(p);
    free_enode(p);
    double want = scan::offset_area(src, d);
    if (want_out) *want_out = want;
    List out;
    contour_set_offset(v, d, &out);
    double got = region_area(out.h);
    ::testing::AssertionResult sound = fx::outlines_sound(out.h);
    if (!sound) return sound;
    double scale = std::fabs(oracle::signed_area(src));
    if (std::fabs(got - want) > 1e-4 * want + 1e-9 * scale)
        return ::testing::AssertionFailure() << "area " << got << " where the offset holds " << want;
    // Corners of two lines turning by less than 5 degrees are joined sharp:
    // their points lie up to 1/cos(2.5 degrees) of the distance away.
    oracle::Distance dist(src);
    const double ad = std::fabs(d);
    for (DPT q : oracle::densify(oracle::boundary_of(out.h), 0.02)) {
        double m = dist(q);
        if (m < ad - 1e-6 || m > ad * 1.001 + 1e-6)
            return ::testing::AssertionFailure() << "(" << q.x << ", " << q.y << ") lies " << m << " from the outline";
    }
    return ::testing::AssertionSuccess();
}

// Shapes the random run below found, one of each way an offset went wrong:
// a spike whose arcs leave the lowest vertex along one tangent (the island
// tree took the outline for clockwise, so the offset ran outward and was
// thrown away); arcs offset past their centres between corners turning
// away from the side (the pieces either side were joined where they cross,
// away from the circles about the arc's ends, and the offset held area it
// should not); a vertex going straight on where the path crosses itself
// elsewhere (the circle about it doubled the corner's piece and the
// boundary's loop did not close).
TEST(OffsetArcShapes, FoundShapesMatchTheExactOffset) {
    oft_corner_arc = 1;
    struct Found {
        const char* what;
        std::vector<Vtx> v;
        double d;
    };
    const std::vector<Vtx> cusp = {{1.2635280235543436, 5.8897275388403854, 0},
                                   {-0.73543939964005822, 7.7561368105986341, 0.2152831318371233},
                                   {1.848883101686932, -4.2691266461107231, -0.1426061491513414},
                                   {0.9439825669899532, -1.8090959494384624, 0},
                                   {2.7927742752636786, -3.8559990855327553, 0},
                                   {2.9526637607728468, -2.8196401190189895, 0},
                                   {4.3513545039530515, -2.4553630514108735, 1.1049262737155021}};
    const std::vector<Vtx> cusp2 = {{4.1295293946086247, 3.8388377361856252, -0.49269873707341494},
                                    {-1.3389715956258379, 1.7810850305748331, 0.3057225154961814},
                                    {-1.9055222409972414, 1.0674558870629254, 0},
                                    {-1.7079354231328292, -2.23794203290994, 0},
                                    {2.3935807430839033, -3.8414377713762611, 0},
                                    {4.7321811833345429, -4.9046209441317679, -0.56147049038478569},
                                    {4.1837134523082016, -0.38984306266590196, 0}};
    const std::vector<Vtx> bay = {{-3.2501075099914787, -2.3095371866260921, 0.26362091440778074},
                                  {-4.0749529164584377, -4.6056766934267062, 0},
                                  {-1.0918581989494682, -3.5994566895085014, -0.46106028702628271}};
    const std::vector<Vtx> bay2 = {{2.9524521815634395, 0.9433496997955807, -0.34450593351507108},
                                   {6.0441570805974445, 1.9937363469259541, 0},
                                   {1.1952783257831567, 7.3805611514519214, 0.7019229342336869},
                                   {-1.8486483371326312, 2.6537355000160203, 0.034002346442234876},
                                   {1.8594190820207313, -1.5750384053001951, 0.74049886030950252},
                                   {2.5649956689028, -0.35273196218435177, -0.63677166901132254}};
    const std::vector<Vtx> straight = {{0.71093919902932612, 1.467159865434587, 0.13605649965831737},
                                       {-0.71423295102774342, 5.8417732916891847, -0.29926178869349201},
                                       {-0.70551968802025622, 3.5894230332396533, 0.12778554736699496},
                                       {-2.3176070832239324, 0.55576029413819483, 0.21458745239700919},
                                       {-6.131576154446071, 0.8949915993812394, 0.06897475491444878},
                                       {-1.5614403191100406, -1.0080143249368052, -0.077484861162793919},
                                       {0.69378627426357586, -1.9922124454917074, 0.085941592292403793},
                                       {2.9818963263821439, -1.7609646575909113, -0.70632450046059025}};
    const std::vector<Vtx> lobe = {{6.6544027011363225, 1.0973178500918863, -0.28043379542151342},
                                   {5.0033060522439534, 1.2502832557934977, 0.8569606415579536},
                                   {4.4453966985386417, 4.5720313698538346, -0.12834347809379412},
                                   {-0.95676356929023221, 5.9091660492163083, 0},
                                   {-4.5945074427066448, 5.180967606419375, 0.50052221062874891},
                                   {-2.7793217705019124, -3.5175071912648659, 0}};
    const Found found[] = {
        {"spike at the lowest vertex, inward", cusp, -0.43426960085956656},
        {"spike at the lowest vertex, inward far", cusp, -1.5374289099125911},
        {"spike at the lowest vertex, outward", cusp, 0.12456870129895396},
        {"spike at the lowest vertex among lines", cusp2, -0.47041997265532487},
        {"bay smaller than the distance", bay, 2.0218758723009667},
        {"bay between two corners turning out", bay2, 1.1941663950873518},
        {"vertex going straight on", straight, -0.6697876561927687},
        {"arcs both ways round, far inward", lobe, -2.180717660251422},
    };
    for (const Found& f : found) {
        EXPECT_TRUE(offset_matches(f.v, f.d)) << f.what;
        // The same outline run the other way and from another vertex.
        std::vector<Vtx> back = shapes::rotated(reversed(f.v), 2);
        EXPECT_TRUE(offset_matches(back, f.d)) << f.what << ", reversed";
    }
}

// MV_OFFSET_SHAPES sets the number of shapes (each offset inward by three
// distances and outward by one).
TEST(OffsetArcShapes, RandomArcShapesMatchTheExactOffset) {
    oft_corner_arc = 1;
    const int runs = env_count("MV_OFFSET_SHAPES", 10);
    std::mt19937 rng(1110601);
    std::uniform_real_distribution<double> u(0, 1);
    int failed = 0, vanished = 0;
    for (int k = 0; k < runs; ++k) {
        std::vector<Vtx> v = random_arc_shape(rng);
        const double ds[] = {-(0.05 + 0.45 * u(rng)), -(0.3 + 1.2 * u(rng)), -(0.01 + 3 * u(rng)), 0.05 + 2 * u(rng)};
        for (double d : ds) {
            double want = 0;
            ::testing::AssertionResult r = offset_matches(v, d, &want);
            if (want < 1e-9) ++vanished;
            if (!r) {
                if (++failed <= 10) ADD_FAILURE() << describe(v) << " by " << d << ": " << r.message();
            }
        }
    }
    EXPECT_EQ(failed, 0) << "of " << runs * 4 << " offsets";
    RecordProperty("offsets", runs * 4);
    RecordProperty("vanishing", vanished);
}

// Random stars {n/k} (n 5 to 12), either way round, offset outward by up to
// a third of their radius.  MV_OFFSET_STARS sets the number of stars.
TEST(OffsetSelfCrossing, RandomStarsOutwardKeepToTheDistance) {
    oft_corner_arc = 1;
    const int runs = env_count("MV_OFFSET_STARS", 24);
    std::mt19937 rng(1110602);
    std::uniform_real_distribution<double> u(0, 1);
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        int n, k;
        for (;;) {
            n = 5 + static_cast<int>(u(rng) * 8);
            k = 2 + static_cast<int>(u(rng) * ((n - 1) / 2 - 1));
            if (std::gcd(n, k) == 1 && 2 * k < n) break;
        }
        double r = 3 + 40 * u(rng), d = r * (0.005 + 0.33 * u(rng));
        std::vector<Vtx> v = star(n, k, r, DPT{-60 + 120 * u(rng), -60 + 120 * u(rng)}, u(rng) * 2 * shapes::kPi);
        const bool cw = u(rng) < 0.5;
        if (cw) std::reverse(v.begin(), v.end());
        v = shapes::rotated(v, static_cast<size_t>(u(rng) * n));
        PNODE* p = shapes::bulged(v);
        List out;
        offset_entity(&out.h, p, cw ? OFT_LEFT : OFT_RIGHT, d, nullptr);
        free_enode(p);
        ::testing::AssertionResult ok = star_offset_sound(v, d, out.h);
        if (!ok && ++failed <= 10)
            ADD_FAILURE() << "{" << n << "/" << k << "} r " << r << (cw ? " clockwise" : "") << " by " << d << ": "
                          << ok.message() << "\n" << describe(v);
    }
    EXPECT_EQ(failed, 0) << "of " << runs << " stars";
}

}  // namespace
