// Corner-lift carving: the prepared chains, the paths on rectangles, bars
// and a line of letters measured against the walls (cone against distance,
// carved height field), the medial axis against Boost.Polygon's Voronoi
// diagram, the corner lifts, the forth-and-back mode, the flat-bottom
// outlines and the ESC poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/offsets.h"
#include "tests/support/medial_ref.h"
#include "tests/support/record_bytes.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/vcarve_check.h"
#include "text/layout.h"
#include "toolpath/cutpath.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_guard.h"
#include "toolpath/vcarve_sites.h"

namespace {

using vcheck::Carved;

constexpr char kUming[] = "/usr/share/fonts/truetype/arphic/uming.ttc";
constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class VCarve : public ::testing::Test {
protected:
    void SetUp() override {
        init_block_list();
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_work_plane = 0;
        reset_cut_state();
        set_angle_radius(90, 2);
    }
    void TearDown() override {
        ehead_free(&shapes_);
        free_cut_list(&cut_list);
    }
    // The angle and the maximum radius; the maximum depth follows.
    static void set_angle_radius(double angle, double R) {
        lift_tip_angle = angle;
        lift_max_radius = R;
        lift_max_depth = R / std::tan(angle * GEOM_PI / 360);
    }
    EHEAD shapes_ = {0, nullptr, nullptr};
};

double T() { return std::tan(lift_tip_angle * GEOM_PI / 360); }

PNODE* poly(EHEAD* list, const std::vector<DPT>& pts) {
    PNODE* p = new_pline_at(list, pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) CREAT_SET_PLINE(p, pts[i]);
    CREAT_SET_PLINE(p, pts[0]);
    p->flags |= EF_CLOSED;
    const EBOX b = entity_box_walked(p, 16);
    p->box[0] = static_cast<float>(b.min_x);
    p->box[1] = static_cast<float>(b.min_y);
    p->box[2] = static_cast<float>(b.max_x);
    p->box[3] = static_cast<float>(b.max_y);
    return p;
}

// Moves and scales every point of a list of polylines.
void place(EHEAD* list, double s, double dx, double dy) {
    auto m = [&](DPT& p) { p = DPT{p.x * s + dx, p.y * s + dy}; };
    for (ENODE* e = list->first; e; e = e->next) {
        if (e->type != ET_PLINE) continue;
        PNODE* p = as_pline(e);
        m(p->sp);
        m(p->ep);
        for (ENODE* g = p->segs.first; g; g = g->next) {
            SNODE* q = as_seg(g);
            m(q->sp);
            m(q->ep);
            m(q->cp);
            m(q->cp2);
        }
        const EBOX b = entity_box_walked(e, 16);
        p->box[0] = static_cast<float>(b.min_x);
        p->box[1] = static_cast<float>(b.min_y);
        p->box[2] = static_cast<float>(b.max_x);
        p->box[3] = static_cast<float>(b.max_y);
    }
}

// A line of 20 characters 25 mm high: ten Chinese (Big5 codes, AR PL
// UMing, the first face of its collection) and ten Latin (DejaVu Sans).
void text_line(EHEAD* out) {
    const unsigned big5[] = {0xA4A4, 0xA4E5, 0xA672, 0xB0EA, 0xA4A3, 0xA446, 0xA5D0, 0xA6B3, 0xB971, 0xB8A3};
    const char* latin = "AgR8&bWeQ@";
    for (int i = 0; i < 20; ++i) {
        EHEAD g = {0, nullptr, nullptr};
        const int r = i < 10 ? load_ttf_glyph(&g, kUming, big5[i], 0, 28, 1)
                             : load_ttf_glyph(&g, kDejaVu, static_cast<unsigned char>(latin[i - 10]), -1, 0, 1);
        ASSERT_GT(r, 0) << "character " << i << ": run scripts/install-deps.sh";
        place(&g, 25, 25.0 * i, 0);
        ehead_splice(out, &g);
    }
}

bool near3(DPT3 a, DPT3 b, double tol) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

// Pieces as unordered keys (ends rounded to 1e-6) with their counts.
std::map<std::tuple<long, long, long, long, long, long>, int> piece_counts(const std::vector<LiftPath>& paths) {
    std::map<std::tuple<long, long, long, long, long, long>, int> m;
    for (const LiftPath& p : paths)
        for (const LiftPiece& k : p.pieces) {
            auto key = [](DPT3 q) { return std::make_tuple(std::lround(q.x * 1e6), std::lround(q.y * 1e6), std::lround(q.z * 1e6)); };
            auto a = key(k.a), b = key(k.b);
            if (b < a) std::swap(a, b);
            ++m[std::tuple_cat(a, b)];
        }
    return m;
}

// --- preparation --------------------------------------------------------------------

TEST_F(VCarve, SquareCornersAreSharpAndTheChainStartsWhereBothSidesAreLong) {
    PNODE* sq = poly(&shapes_, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    VcChain ch;
    ASSERT_TRUE(build_chain(sq, true, 1.0, 2.0, &ch));
    ASSERT_EQ(ch.pt.size(), 4u);
    for (int c : ch.cls) EXPECT_EQ(c, CORNER_SHARP);
    EXPECT_NEAR(ch.pt[0].x, 0, 1e-12);
    EXPECT_NEAR(ch.pt[0].y, 0, 1e-12);
    // Short sides first: the chain starts at the first sharp corner whose
    // two sides are at least 3 R = 6 long.
    PNODE* q = poly(&shapes_, {{0, 0}, {3, 0}, {3, 1}, {10, 1}, {10, 10}, {0, 10}});
    VcChain c3;
    ASSERT_TRUE(build_chain(q, true, 1.0, 2.0, &c3));
    EXPECT_NEAR(c3.pt[0].x, 10, 1e-12);
    EXPECT_NEAR(c3.pt[0].y, 1, 1e-12);
    EXPECT_EQ(c3.cls[0], CORNER_SHARP);
}

TEST_F(VCarve, NearlyStraightJointsStayOrGoByTheLengthOfTheirSidesWithinTheResolution) {
    // A joint turning by 1 degree at (s, 0) between two sides of s.
    const double a = GEOM_PI / 180;
    struct Case {
        double s, R;
        size_t points;   // joints left
        int cls_at_joint;
    } cases[] = {
        {10.0, 2.0, 4, CORNER_STRAIGHT},   // both sides over R / 2: kept, nearly straight
        {0.2, 100.0, 3, -1},               // sides under R / 8: the joint goes, moving the outline 0.0017
        {10.0, 100.0, 4, CORNER_STRAIGHT}, // the same, but merging would move the outline 0.087: kept
    };
    for (const Case& c : cases) {
        ehead_free(&shapes_);
        PNODE* p = poly(&shapes_, {{0, 0}, {c.s, 0}, {c.s + c.s * std::cos(a), c.s * std::sin(a)}, {c.s, 1.5 * c.s}});
        VcChain ch;
        ASSERT_TRUE(build_chain(p, true, 1.0, c.R, &ch));
        EXPECT_EQ(ch.pt.size(), c.points) << c.s << " " << c.R;
        bool found = false;
        for (size_t i = 0; i < ch.pt.size(); ++i)
            if (std::fabs(ch.pt[i].x - c.s) < 1e-9 && std::fabs(ch.pt[i].y) < 1e-9) {
                found = true;
                EXPECT_EQ(ch.cls[i], c.cls_at_joint) << c.s << " " << c.R;
            }
        EXPECT_EQ(found, c.cls_at_joint >= 0) << c.s << " " << c.R;
    }
}

TEST_F(VCarve, AnIslandsConvexCornerIsConcaveForTheMaterial) {
    PNODE* hole = poly(&shapes_, {{2, 2}, {4, 2}, {4, 4}, {2, 4}});
    VcChain ch;
    ASSERT_TRUE(build_chain(hole, false, 1.0, 2.0, &ch));
    ASSERT_EQ(ch.pt.size(), 4u);
    for (int c : ch.cls) EXPECT_EQ(c, CORNER_CONCAVE);
    // The material lies on the left of every segment: the island runs
    // clockwise.
    double area = 0;
    for (size_t i = 0; i < 4; ++i) area += ch.pt[i].x * ch.pt[(i + 1) % 4].y - ch.pt[(i + 1) % 4].x * ch.pt[i].y;
    EXPECT_LT(area, 0);
}

TEST_F(VCarve, ALoneCirclePlungesOrRunsAtTheMaximumDepth) {
    new_circle(&shapes_, DPT{5, 5}, 3);
    // R 5: a plunge at the centre to the cone's depth for radius 3.
    set_angle_radius(90, 5);
    vcheck::carve(&shapes_);
    bool plunged = false;
    for (CUTNODE* n = cut_list.first; n; n = n->next)
        if (n->kind() == CT_FEED_Z && std::fabs(n->d.value + 3) < 1e-12 && std::fabs(cut_pos.x - 5) < 1e-12) plunged = true;
    EXPECT_TRUE(plunged);
    EXPECT_NEAR(cut_pos.x, 5, 1e-12);
    EXPECT_NEAR(cut_pos.y, 5, 1e-12);
    // R 2: a full circle of radius 1 at depth 2.
    free_cut_list(&cut_list);
    reset_cut_state();
    set_angle_radius(90, 2);
    lift_clear_mode = 1;
    vcheck::carve(&shapes_);
    int circles = 0;
    for (CUTNODE* n = cut_list.first; n; n = n->next)
        if (n->kind() == CT_CIRCLE_CCW) {
            ++circles;
            EXPECT_NEAR(n->d.circle.radius, 1, 1e-12);
            EXPECT_NEAR(n->d.circle.centre.x, 5, 1e-12);
        }
    EXPECT_EQ(circles, 1);
    ASSERT_EQ(lift_path_list.no, 1);  // the flat bottom's outline
    EXPECT_EQ(lift_path_list.first->type, ET_CIRCLE);
}

// --- rectangles and bars ----------------------------------------------------------

TEST_F(VCarve, RectangleNarrowerThanTwiceTheRadiusIsCutAlongItsCentreLine) {
    set_angle_radius(90, 6);
    poly(&shapes_, {{0, 0}, {20, 0}, {20, 10}, {0, 10}});
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    int centre = 0, corners = 0;
    for (const LiftPath& p : c.paths)
        for (const LiftPiece& k : p.pieces) {
            EXPECT_FALSE(k.flat);
            const bool a_centre = std::fabs(k.a.y - 5) < 1e-9 && std::fabs(k.a.z + 5) < 1e-9;
            const bool b_centre = std::fabs(k.b.y - 5) < 1e-9 && std::fabs(k.b.z + 5) < 1e-9;
            if (a_centre && b_centre && std::fabs(std::fabs(k.a.x - k.b.x) - 10) < 1e-9) ++centre;
            // A 45-degree bisector from the end of the centre line to a
            // corner at the surface.
            for (auto [from, to] : {std::pair{k.a, k.b}, std::pair{k.b, k.a}})
                if (std::fabs(to.z) < 1e-9 && std::fabs(from.z + 5) < 1e-9 &&
                    std::fabs(std::fabs(to.x - from.x) - 5) < 1e-9 && std::fabs(std::fabs(to.y - from.y) - 5) < 1e-9)
                    ++corners;
        }
    EXPECT_EQ(centre, 1);
    // The start corner is cut once; the three others are lifts, down and up.
    EXPECT_EQ(corners, 7);
    EXPECT_EQ(c.reports[0].lifted.size(), 3u);
    EXPECT_TRUE(vcheck::gouges(c, 0.05, 1e-4).empty());
}

TEST_F(VCarve, RectangleWiderThanTwiceTheRadiusRunsAroundTheFlatBottom) {
    set_angle_radius(90, 2);
    lift_clear_mode = 1;
    poly(&shapes_, {{0, 0}, {20, 0}, {20, 10}, {0, 10}});
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(c.paths.size(), 1u);
    const LiftPath& p = c.paths[0];
    EXPECT_TRUE(p.closed);
    // It starts at a lifted corner, entering from the surface.
    EXPECT_NEAR(p.pieces.front().a.z, 0, 1e-12);
    double flat_len = 0;
    int lifts = 0;
    for (const LiftPiece& k : p.pieces) {
        if (k.flat) {
            EXPECT_NEAR(k.a.z, -2, 1e-12);
            EXPECT_NEAR(k.b.z, -2, 1e-12);
            for (DPT3 q : {k.a, k.b})
                EXPECT_TRUE((std::fabs(q.x - 2) < 1e-9 || std::fabs(q.x - 18) < 1e-9) &&
                            (std::fabs(q.y - 2) < 1e-9 || std::fabs(q.y - 8) < 1e-9));
            flat_len += std::hypot(k.b.x - k.a.x, k.b.y - k.a.y);
        }
        if (std::fabs(k.b.z) < 1e-12) ++lifts;
    }
    EXPECT_NEAR(flat_len, 2 * (16 + 6), 1e-9);
    EXPECT_EQ(lifts, 4);  // one per corner (the start's at the path's end)
    EXPECT_EQ(c.reports[0].lifted.size(), 4u);
    // The flat bottom's outline is the inward offset by R.
    ASSERT_EQ(lift_path_list.no, 1);
    const PNODE* o = as_pline(lift_path_list.first);
    EXPECT_TRUE(o->flags & EF_CLOSED);
    EXPECT_EQ(o->segs.no, 4);
    for (const ENODE* e = o->segs.first; e; e = e->next) {
        const DPT q = as_seg(e)->ep;
        EXPECT_TRUE((std::fabs(q.x - 2) < 1e-9 || std::fabs(q.x - 18) < 1e-9) &&
                    (std::fabs(q.y - 2) < 1e-9 || std::fabs(q.y - 8) < 1e-9));
    }
}

TEST_F(VCarve, BarsAreCutAtTheDepthOfTheirHalfWidth) {
    struct Case {
        double w, R;
        bool flat;
    } cases[] = {{1.0, 2.0, false}, {2.5, 2.0, false}, {3.9, 2.0, false}, {6.0, 2.0, true}};
    for (const Case& k : cases) {
        ehead_free(&shapes_);
        free_cut_list(&cut_list);
        reset_cut_state();
        set_angle_radius(60, k.R);
        poly(&shapes_, {{0, 0}, {30, 0}, {30, k.w}, {0, k.w}});
        const Carved c = vcheck::carve(&shapes_);
        ASSERT_EQ(c.result, 0);
        const double depth = -(k.w / 2) / T();
        double along = 0;
        for (const LiftPath& p : c.paths)
            for (const LiftPiece& q : p.pieces) {
                if (std::fabs(q.a.y - k.w / 2) < 1e-6 && std::fabs(q.b.y - k.w / 2) < 1e-6 && !q.flat) {
                    EXPECT_NEAR(q.a.z, depth, 1e-6) << k.w;
                    EXPECT_NEAR(q.b.z, depth, 1e-6) << k.w;
                    along += std::fabs(q.b.x - q.a.x);
                }
                if (q.flat) {
                    EXPECT_NEAR(q.a.z, -lift_max_depth, 1e-12);
                }
            }
        if (!k.flat) {
            EXPECT_NEAR(along, 30 - k.w, 1e-6) << k.w;
        }
        const auto bad = vcheck::gouges(c, 0.05, 1e-4);
        EXPECT_TRUE(bad.empty()) << k.w << ": " << (bad.empty() ? "" : bad[0]);
    }
}

// --- letters ---------------------------------------------------------------------------

// The last look at the carving's own moves, on a line of letters carved 3
// deep with two tools, finds nothing to take out: the paths and records
// kept are those carved without it, byte for byte.
TEST_F(VCarve, TheLastLookAtALineOfLettersTakesNothingOut) {
    text_line(&shapes_);
    for (double angle : {90.0, 60.0}) {
        SCOPED_TRACE(::testing::Message() << angle << " degrees");
        set_angle_radius(angle, 3 * std::tan(angle * GEOM_PI / 360));
        Carved run[2];
        std::string bytes[2];
        for (int look = 0; look < 2; ++look) {
            free_cut_list(&cut_list);
            reset_cut_state();
            lift_carve_guard = PathGuardReport{};
            lift_carve_guard_test_hook = look ? nullptr : +[](std::vector<LiftPath>*) { return false; };
            run[look] = vcheck::carve(&shapes_);
            lift_carve_guard_test_hook = nullptr;
            ASSERT_EQ(run[look].result, 0);
            bytes[look] = tpcheck::record_bytes(cut_list);
        }
        EXPECT_EQ(lift_carve_guard.moves, 0) << "at " << lift_carve_guard.at.x << " " << lift_carve_guard.at.y;
        EXPECT_GT(bytes[0].size(), 10000u);
        EXPECT_TRUE(bytes[0] == bytes[1]);
        ASSERT_EQ(run[0].paths.size(), run[1].paths.size());
        for (size_t i = 0; i < run[0].paths.size(); ++i) {
            const auto& a = run[0].paths[i].pieces;
            const auto& b = run[1].paths[i].pieces;
            ASSERT_EQ(a.size(), b.size()) << "path " << i;
            for (size_t k = 0; k < a.size(); ++k) {
                EXPECT_EQ(a[k].kind, b[k].kind);
                EXPECT_EQ(std::memcmp(&a[k].a, &b[k].a, sizeof(DPT3)), 0) << "path " << i << " piece " << k;
                EXPECT_EQ(std::memcmp(&a[k].b, &b[k].b, sizeof(DPT3)), 0) << "path " << i << " piece " << k;
            }
        }
    }
}

TEST_F(VCarve, ALineOfLettersIsCarvedWithoutGougeAtTheConesDepth) {
    set_angle_radius(90, 3);
    text_line(&shapes_);
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    ASSERT_GE(c.reports.size(), 20u);
    for (const VcReport& r : c.reports) EXPECT_FALSE(r.paths.empty());
    const auto bad = vcheck::gouges(c, 0.05, 1e-4);
    EXPECT_TRUE(bad.empty()) << bad.size() << " faults, first: " << (bad.empty() ? "" : bad[0]);
    // The tool runs on the medial axis: below the maximum radius its cone
    // touches the nearest wall (exact at line-line bisectors and samples,
    // chords of parabolas within their refinement).
    const oracle::Distance dist(c.walls);
    double worst = 0;
    for (const LiftPath& p : c.paths)
        for (const LiftPiece& k : p.pieces) {
            if (k.flat) continue;
            LiftPath one;
            one.pieces.assign(1, k);
            for (const vcheck::P3& q : vcheck::densify(one, 0.05)) {
                const double w = (z_work_plane - q.z) * T();
                worst = std::max(worst, std::fabs(w - dist(q.p)));
            }
        }
    EXPECT_LT(worst, 1e-4);
}

TEST_F(VCarve, TheCarvedSurfaceFollowsTheWallsWithinTheRaster) {
    // A rectangle with a notch (a concave corner) and an island.
    set_angle_radius(90, 2.5);
    poly(&shapes_, {{0, 0}, {20, 0}, {20, 12}, {12, 12}, {12, 6}, {6, 6}, {6, 12}, {0, 12}});
    poly(&shapes_, {{15, 3}, {15, 5}, {17, 5}, {17, 3}});
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    const vcheck::HeightField hf = vcheck::carve_height(c, 0.02);
    // Around an inner corner of at most 90 degrees the flat run takes two
    // straight lines instead of the arc about the corner and leaves a ridge
    // there.
    std::vector<DPT> inner;
    for (const VcChain& ch : c.reports[0].chains)
        for (size_t i = 0; i < ch.pt.size(); ++i)
            if (ch.cls[i] == CORNER_CONCAVE) inner.push_back(ch.pt[i]);
    ASSERT_EQ(inner.size(), 6u);
    auto by_square_inner_corner = [&](DPT m) {
        for (DPT k : inner)
            if (std::hypot(m.x - k.x, m.y - k.y) < lift_max_radius) return true;
        return false;
    };
    const oracle::Distance dist(c.walls);
    int checked = 0, off = 0;
    double deepest = 0;
    for (int j = 0; j < hf.h; ++j)
        for (int i = 0; i < hf.w; ++i) {
            const DPT m = hf.centre(i, j);
            const double d = vcheck::inside(c.walls, m) ? dist(m) : 0;
            const double allowed = z_work_plane - std::min(d, lift_max_radius) / T();
            deepest = std::max(deepest, allowed - hf.at(i, j));
            if (d > 0.1 && d < lift_max_radius - 0.05) {
                ++checked;
                if (hf.at(i, j) - allowed > 0.05 && !by_square_inner_corner(m)) ++off;
            }
        }
    EXPECT_LT(deepest, 0.02);  // never deeper than the walls allow
    // Everywhere away from the walls and short of the flat bottoms (cleared
    // by their own pass) the cones reach the allowed depth.
    EXPECT_GT(checked, 100000);
    EXPECT_LT(off, checked / 1000);
}

// --- medial axis against the Voronoi diagram ------------------------------------

// The medial axis of one carved contour against the Voronoi diagram of its
// chains: vertices on three sites or more with empty discs, on the diagram;
// path points below the maximum radius on the diagram; the diagram's length
// below the maximum radius covered but for branches into blunt corners.
void against_voronoi(const Carved& c, const VcReport& rep, const std::string& name) {
    const double T = std::tan(lift_tip_angle * GEOM_PI / 360);
    const medref::Axis ax = medref::medial_axis(rep.chains, 0.01);
    oracle::Boundary own;
    for (const VcChain& ch : rep.chains)
        for (size_t i = 0; i < ch.pt.size(); ++i) own.push_back(oracle::Piece{1, ch.pt[i], ch.pt[(i + 1) % ch.pt.size()], DPT{0, 0}});
    const oracle::Distance walls(own);
    for (size_t i = 0; i < rep.vertex.size(); ++i) {
        EXPECT_GE(rep.vertex_sites[i].size(), 3u) << name;
        EXPECT_NEAR(walls(rep.vertex[i]), rep.vertex_r[i], 1e-6) << name;
        double best = 1e9;
        for (DPT v : ax.vertices) best = std::min(best, std::hypot(v.x - rep.vertex[i].x, v.y - rep.vertex[i].y));
        EXPECT_LT(best, 1e-3) << name << " vertex " << i << " at " << rep.vertex[i].x << " " << rep.vertex[i].y;
    }
    oracle::Boundary ref, path;
    for (const medref::Branch& b : ax.branches)
        for (size_t i = 0; i + 1 < b.pts.size(); ++i) ref.push_back(oracle::Piece{1, b.pts[i].p, b.pts[i + 1].p, DPT{0, 0}});
    for (const LiftPath& p : rep.paths)
        for (const LiftPiece& q : p.pieces)
            if (q.kind == 1) path.push_back(oracle::Piece{1, DPT{q.a.x, q.a.y}, DPT{q.b.x, q.b.y}, DPT{0, 0}});
    ASSERT_FALSE(ref.empty()) << name;
    ASSERT_FALSE(path.empty()) << name;
    const oracle::Distance to_ref(ref), to_path(path);
    double off = 0;
    DPT worst{0, 0};
    for (const LiftPath& p : rep.paths) {
        LiftPath one;
        for (const LiftPiece& q : p.pieces) {
            if (q.flat) continue;
            one.pieces.assign(1, q);
            for (const vcheck::P3& s : vcheck::densify(one, 0.05))
                if ((z_work_plane - s.z) * T < lift_max_radius - 1e-6 && to_ref(s.p) > off) {
                    off = to_ref(s.p);
                    worst = s.p;
                }
        }
    }
    EXPECT_LT(off, 1e-3) << name << " at " << worst.x << " " << worst.y;
    double total = 0, covered = 0;
    for (const medref::Branch& b : ax.branches) {
        if (b.into_blunt_corner) continue;
        for (size_t i = 0; i + 1 < b.pts.size(); ++i) {
            if (std::max(b.pts[i].r, b.pts[i + 1].r) >= lift_max_radius - 1e-3) continue;
            const double len = std::hypot(b.pts[i + 1].p.x - b.pts[i].p.x, b.pts[i + 1].p.y - b.pts[i].p.y);
            const DPT m{(b.pts[i].p.x + b.pts[i + 1].p.x) / 2, (b.pts[i].p.y + b.pts[i + 1].p.y) / 2};
            total += len;
            if (to_path(m) <= 1e-3) covered += len;
        }
    }
    if (total > 0) {
        EXPECT_GE(covered, 0.99 * total) << name << " covered " << covered << " of " << total;
    }
}

TEST_F(VCarve, PathsFollowTheVoronoiDiagramOfTheChains) {
    struct Case {
        const char* name;
        std::vector<std::vector<DPT>> loops;  // outer first, then islands
        double R;
    } cases[] = {
        {"L", {{{0, 0}, {20, 0}, {20, 6}, {6, 6}, {6, 18}, {0, 18}}}, 10},
        {"T", {{{0, 10}, {8, 10}, {8, 0}, {12, 0}, {12, 10}, {20, 10}, {20, 14}, {0, 14}}}, 10},
        {"triangle", {{{0, 0}, {17, 2}, {6, 13}}}, 10},
        {"frame", {{{0, 0}, {16, 0}, {16, 12}, {0, 12}}, {{5, 4}, {5, 8}, {11, 8}, {11, 4}}}, 10},
        {"notched, flat", {{{0, 0}, {20, 0}, {20, 12}, {12, 12}, {12, 6}, {6, 6}, {6, 12}, {0, 12}}}, 2},
    };
    for (const Case& k : cases) {
        ehead_free(&shapes_);
        free_cut_list(&cut_list);
        reset_cut_state();
        set_angle_radius(90, k.R);
        for (const auto& l : k.loops) poly(&shapes_, l);
        const Carved c = vcheck::carve(&shapes_);
        ASSERT_EQ(c.result, 0) << k.name;
        ASSERT_EQ(c.reports.size(), 1u) << k.name;
        for (const VcReport& rep : c.reports) against_voronoi(c, rep, k.name);
        EXPECT_TRUE(vcheck::gouges(c, 0.05, 1e-4).empty()) << k.name;
    }
}

TEST_F(VCarve, LetterPathsFollowTheVoronoiDiagram) {
    set_angle_radius(90, 3);
    EHEAD g = {0, nullptr, nullptr};
    ASSERT_GT(load_ttf_glyph(&g, kDejaVu, 'R', -1, 0, 1), 0);
    place(&g, 25, 0, 0);
    ehead_splice(&shapes_, &g);
    ASSERT_GT(load_ttf_glyph(&g, kDejaVu, '@', -1, 0, 1), 0);
    place(&g, 25, 30, 0);
    ehead_splice(&shapes_, &g);
    ASSERT_GT(load_ttf_glyph(&g, kUming, 0xA672, 0, 28, 1), 0);
    place(&g, 25, 60, 0);
    ehead_splice(&shapes_, &g);
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    for (const VcReport& rep : c.reports) against_voronoi(c, rep, "letters");
}

// --- lifts, forth and back, ESC --------------------------------------------------

TEST_F(VCarve, EverySharpCornerIsLiftedOnceToTheSurface) {
    set_angle_radius(90, 10);
    poly(&shapes_, {{0, 0}, {20, 0}, {20, 6}, {6, 6}, {6, 18}, {0, 18}});
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    const VcReport& rep = c.reports[0];
    int sharp = 0;
    for (int k : rep.chains[0].cls) sharp += k == CORNER_SHARP;
    // Each sharp corner is reached at the surface exactly once: by a lift or
    // as the start of the first path.
    for (size_t i = 0; i < rep.chains[0].pt.size(); ++i) {
        if (rep.chains[0].cls[i] != CORNER_SHARP) continue;
        const DPT3 k{rep.chains[0].pt[i].x, rep.chains[0].pt[i].y, 0};
        int visits = 0;
        for (const LiftPath& p : c.paths)
            for (size_t j = 0; j < p.pieces.size(); ++j)
                if (near3(p.pieces[j].b, k, 1e-9) || (j == 0 && near3(p.pieces[j].a, k, 1e-9))) ++visits;
        EXPECT_EQ(visits, 1) << i;
    }
    EXPECT_EQ(static_cast<int>(rep.lifted.size()), sharp - 1);  // the start corner is entered, not lifted
}

TEST_F(VCarve, AnOvercutLiftGoesBeyondTheCorner) {
    // Lifts from the flat bottom's corners 1.0 below the surface.
    set_angle_radius(90, 1);
    lift_overcut_on = 1;
    lift_overcut_height = 0.2;
    poly(&shapes_, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    int apexes = 0;
    for (const LiftPath& p : c.paths)
        for (size_t j = 0; j < p.pieces.size(); ++j) {
            const LiftPiece& k = p.pieces[j];
            if (std::fabs(k.b.z - 0.2) > 1e-12) continue;
            ++apexes;
            // From (1, 1, -1) towards the corner (0, 0): 1.2 / 1.0 of the way.
            const DPT c0{std::round(k.b.x / 10) * 10, std::round(k.b.y / 10) * 10};
            const DPT from{k.a.x, k.a.y};
            EXPECT_NEAR(k.a.z, -1, 1e-12);
            EXPECT_NEAR(k.b.x, from.x + 1.2 * (c0.x - from.x), 1e-9);
            EXPECT_NEAR(k.b.y, from.y + 1.2 * (c0.y - from.y), 1e-9);
        }
    EXPECT_EQ(apexes, 4);
    // The closed path starts at a lifted apex.
    ASSERT_EQ(c.paths.size(), 1u);
    EXPECT_NEAR(c.paths[0].pieces.front().a.z, 0.2, 1e-12);
}

TEST_F(VCarve, ForthAndBackCutsEveryPieceTwiceInOnePath) {
    set_angle_radius(90, 10);
    lift_twice = 1;
    poly(&shapes_, {{0, 10}, {8, 10}, {8, 0}, {12, 0}, {12, 10}, {20, 10}, {20, 14}, {0, 14}});
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(c.paths.size(), 1u);
    const LiftPath& p = c.paths[0];
    for (size_t j = 1; j < p.pieces.size(); ++j) EXPECT_TRUE(near3(p.pieces[j - 1].b, p.pieces[j].a, 1e-12)) << j;
    // It comes back to where it started, along its own groove.
    EXPECT_TRUE(near3(p.pieces.front().a, p.pieces.back().b, 1e-9));
    for (const auto& [key, n] : piece_counts(c.paths))
        EXPECT_EQ(n, 2) << std::get<0>(key) << " " << std::get<1>(key) << " " << std::get<2>(key) << " -> " << std::get<3>(key) << " " << std::get<4>(key) << " " << std::get<5>(key);
    // Once mode: no piece twice but the lifts' two halves.
    free_cut_list(&cut_list);
    reset_cut_state();
    lift_twice = 0;
    const Carved once = vcheck::carve(&shapes_);
    const auto first = piece_counts({LiftPath{{once.paths[0].pieces[0]}, false}}).begin()->first;
    for (const auto& [key, n] : piece_counts(once.paths)) {
        // The branch into the start corner is the way in, cut once.
        const bool lift = (std::get<2>(key) == 0 || std::get<5>(key) == 0) && key != first;
        EXPECT_EQ(n, lift ? 2 : 1);
    }
}

// A saw-tooth band: teeth 0.5 wide and 1 high along a strip 4 high.
void saw_band(EHEAD* list, int teeth) {
    std::vector<DPT> pts;
    for (int i = 0; i < teeth; ++i) {
        pts.push_back(DPT{i * 0.5, 0});
        pts.push_back(DPT{i * 0.5 + 0.25, 1});
    }
    pts.push_back(DPT{teeth * 0.5, 0});
    pts.push_back(DPT{teeth * 0.5, 4});
    pts.push_back(DPT{0, 4});
    poly(list, pts);
}

TEST_F(VCarve, EscapeStopsTheWalkWithNothingCut) {
    static int polls;
    polls = 0;
    lift_esc_poll = [] { return ++polls >= 2 ? 1 : 0; };
    set_angle_radius(90, 1);
    saw_band(&shapes_, 500);
    const std::string before = tpcheck::dump(cut_list);
    const Carved c = vcheck::carve(&shapes_);
    EXPECT_EQ(c.result, 3);
    EXPECT_EQ(polls, 2);  // asked every 256 steps
    EXPECT_EQ(c.reports.back().steps, 512);
    EXPECT_TRUE(c.paths.empty());
    EXPECT_EQ(tpcheck::dump(cut_list), before);
}

TEST_F(VCarve, FortyThousandSegmentsAreCarved) {
    const int teeth = 20000;
    saw_band(&shapes_, teeth);
    set_angle_radius(90, 1);
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(c.reports.size(), 1u);
    EXPECT_GE(c.reports[0].chains[0].pt.size(), 40000u);
    // Every tooth's notch is carved: its concave corner has a vertex above.
    EXPECT_GE(c.reports[0].vertex.size(), static_cast<size_t>(teeth));
    EXPECT_GE(c.reports[0].lifted.size(), static_cast<size_t>(teeth));
}

// --- the box index, a crossing outline, the records written ----------------------

TEST_F(VCarve, TheBoxIndexFindsWhatAScanFinds) {
    // Random segments; every query against a scan of all of them.
    vc::Region rg;
    uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < 3000; ++i) {
        vc::Seg s{};
        s.a = DPT{rnd() * 100, rnd() * 100};
        s.b = DPT{s.a.x + rnd() * 4 - 2, s.a.y + rnd() * 4 - 2};
        s.len = pt_dist(s.a, s.b);
        unit_dir(s.a, s.b, &s.u);
        s.n = DPT{-s.u.y, s.u.x};
        s.first = 0;
        s.count = 3000;
        rg.seg.push_back(s);
        rg.state.push_back(0);
    }
    vc::SegIndex ix;
    ix.build(rg);
    for (int q = 0; q < 200; ++q) {
        const DPT p{rnd() * 110 - 5, rnd() * 110 - 5};
        const double d = rnd() * 6;
        std::vector<int> got, want;
        ix.within(p, d, &got);
        int nearest = -1;
        double nd = 1e300;
        const int skip[2] = {q % 3000, (q * 7) % 3000};
        for (int s = 0; s < rg.S(); ++s) {
            const double ds = rg.dist(s, p);
            if (ds <= d) want.push_back(s);
            if (s != skip[0] && s != skip[1] && ds < nd && ds < d) {
                nd = ds;
                nearest = s;
            }
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << q;
        double gd;
        EXPECT_EQ(ix.nearest_below(p, d, skip, 2, &gd), nearest) << q;
        const double box[4] = {p.x - d, p.y - d, p.x + d, p.y + d};
        std::vector<int> inb, scan;
        ix.in_box(box, &inb);
        for (int s = 0; s < rg.S(); ++s) {
            const vc::Seg& g = rg.seg[s];
            if (std::max(g.a.x, g.b.x) >= box[0] && std::min(g.a.x, g.b.x) <= box[2] &&
                std::max(g.a.y, g.b.y) >= box[1] && std::min(g.a.y, g.b.y) <= box[3])
                scan.push_back(s);
        }
        std::sort(inb.begin(), inb.end());
        EXPECT_EQ(inb, scan) << q;
    }
}

TEST_F(VCarve, AnOutlineCrossingItselfIsCarvedAsItsLargestRing) {
    // A bow tie whose right wing has more segments than the left one.
    set_angle_radius(90, 10);
    PNODE* p = poly(&shapes_, {{0, 0}, {10, 10}, {14, 8}, {18, 10}, {20, 5}, {18, 0}, {14, 2}, {10, 0}, {0, 10}});
    VcChain ch;
    ASSERT_TRUE(build_chain(p, true, 1.0, 10, &ch));
    for (DPT q : ch.pt) EXPECT_GE(q.x, 5 - 1e-9);  // the left wing is gone
    EXPECT_EQ(ch.pt.size(), 8u);  // the crossing (5, 5) and the seven corners of the right wing
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    EXPECT_TRUE(vcheck::gouges(c, 0.05, 1e-4).empty());
}

TEST_F(VCarve, TheRecordsWrittenReplayThePaths) {
    // A plate with a triangular hole: the flat run turns round the hole's
    // corners (120 degrees) on arcs.
    set_angle_radius(90, 2);
    poly(&shapes_, {{0, 0}, {30, 0}, {30, 20}, {0, 20}});
    poly(&shapes_, {{10, 5}, {15, 5 + 5 * std::sqrt(3.0)}, {20, 5}});
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    // Every piece in order as one 3-D line or flat arc; between paths the
    // tool rises to the rapid height, moves there and goes down with a feed.
    std::vector<const LiftPiece*> pieces;
    for (const LiftPath& p : c.paths)
        for (const LiftPiece& k : p.pieces) pieces.push_back(&k);
    size_t at = 0;
    DPT3 pos = prog_origin;
    int arcs = 0;
    for (CUTNODE* n = cut_list.first; n; n = n->next) {
        switch (n->kind()) {
        case CT_RAPID_Z:
            EXPECT_NEAR(n->d.value, z_rapid, 1e-12);
            pos.z = n->d.value;
            break;
        case CT_RAPID:
            EXPECT_GE(pos.z, z_rapid - 1e-12);
            pos.x = n->d.seg.to.x;
            pos.y = n->d.seg.to.y;
            break;
        case CT_FEED_Z:
            pos.z = n->d.value;
            break;
        case CT_LINE3D:
        case CT_ARC_CW:
        case CT_ARC_CCW: {
            ASSERT_LT(at, pieces.size());
            const LiftPiece& k = *pieces[at++];
            EXPECT_TRUE(near3(pos, k.a, 1e-9)) << at;
            if (n->kind() == CT_LINE3D) {
                EXPECT_EQ(k.kind, 1);
                EXPECT_TRUE(near3(n->d.line3d.to, k.b, 1e-12));
                pos = n->d.line3d.to;
            } else {
                ++arcs;
                EXPECT_EQ(static_cast<int>(n->kind()), k.kind);
                EXPECT_NEAR(n->d.seg.to.x, k.b.x, 1e-12);
                EXPECT_NEAR(n->d.seg.c1.x, k.c.x, 1e-12);
                pos = DPT3{n->d.seg.to.x, n->d.seg.to.y, pos.z};
            }
            break;
        }
        default:
            break;
        }
    }
    EXPECT_EQ(at, pieces.size());
    EXPECT_NEAR(pos.z, z_rapid, 1e-12);  // it ends up at the rapid height
    EXPECT_EQ(arcs, 3);
    // The hole, away from every branch, has a flat run of its own.
    EXPECT_EQ(c.paths.size(), 2u);
    EXPECT_TRUE(vcheck::gouges(c, 0.05, 1e-4).empty());
}

TEST_F(VCarve, FlatBottomOutlinesAreTheWallsOffsetByTheRadius) {
    // A plate with a triangular hole and a hexagon: every outline point lies
    // R from the walls, and the outlines enclose the region's points that
    // lie at least R from its walls.
    set_angle_radius(90, 2);
    lift_clear_mode = 1;
    poly(&shapes_, {{0, 0}, {30, 0}, {30, 20}, {0, 20}});
    poly(&shapes_, {{10, 5}, {15, 5 + 5 * std::sqrt(3.0)}, {20, 5}});
    std::vector<DPT> hex;
    for (int i = 0; i < 6; ++i) hex.push_back(DPT{50 + 8 * std::cos(i * GEOM_PI / 3), 10 + 8 * std::sin(i * GEOM_PI / 3)});
    poly(&shapes_, hex);
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(lift_path_list.no, 3);
    const oracle::Boundary out = oracle::boundary_of(lift_path_list);
    const oracle::Distance walls(c.walls);
    double worst = 0;
    for (DPT q : oracle::densify(out, 0.01)) worst = std::max(worst, std::fabs(walls(q) - lift_max_radius));
    EXPECT_LT(worst, 1e-3);
    for (const ENODE* e = lift_path_list.first; e; e = e->next) EXPECT_TRUE(e->flags & EF_CLOSED);
    // The outlines' even-odd region against a raster of the points R or
    // more from the walls.
    double b[4];
    oracle::bounds(c.walls, b);
    const oracle::Grid g = oracle::Grid::covering(b[0], b[1], b[2], b[3], 0.5, 1000000);
    const oracle::Region in = oracle::even_odd(c.walls, g);
    const oracle::Region flat = oracle::even_odd(out, g);
    int want = 0, differ = 0;
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            const bool deep = in.at(i, j) && walls(g.centre(i, j)) >= lift_max_radius;
            want += deep;
            differ += deep != flat.at(i, j);
        }
    EXPECT_GT(want, 100000);
    EXPECT_LT(differ, want / 200);
}

TEST_F(VCarve, InnerCornerLinesKeepClearOfNearbyWalls) {
    // In this character a wall passes close to the two lines a flat run
    // takes round an inner corner, though not to the point where they meet:
    // the run then goes round the corner on the arc.
    set_angle_radius(90, 0.5);
    EHEAD g = {0, nullptr, nullptr};
    ASSERT_GT(load_ttf_glyph(&g, kUming, 0xA4D1, 0, 28, 1), 0);
    place(&g, 25, 0, 0);
    ehead_splice(&shapes_, &g);
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    const auto bad = vcheck::gouges(c, 0.05, 1e-4);
    EXPECT_TRUE(bad.empty()) << bad.size() << " faults, first: " << (bad.empty() ? "" : bad[0]);
}

// --- the drawn outline -------------------------------------------------------------

// The carved records of cut_list as paths, with the drawn outline of the
// shapes carved, for measuring what the machine would cut.
Carved as_cut(const Carved& c) {
    Carved r = c;
    r.paths = vcheck::paths_of_records(cut_list, prog_origin);
    return r;
}

// Two-sided distance between a chain and the drawn outline (given as its
// distance and its points): the farthest any point of either lies from the
// other.
double chain_stray(const VcChain& ch, const oracle::Distance& to_drawn, const std::vector<DPT>& drawn) {
    oracle::Boundary chain;
    for (size_t i = 0; i < ch.pt.size(); ++i) chain.push_back(oracle::Piece{1, ch.pt[i], ch.pt[(i + 1) % ch.pt.size()], DPT{0, 0}});
    const oracle::Distance to_chain(chain);
    double worst = 0;
    for (DPT q : oracle::densify(chain, 0.02)) worst = std::max(worst, to_drawn(q));
    for (DPT q : drawn) worst = std::max(worst, to_chain(q));
    return worst;
}

TEST_F(VCarve, ChainsStayWithinTheResolutionOfRandomArcsAndCurves) {
    // Star-shaped outlines of lines, arcs and curves bulging in and out,
    // from a few millimetres to 400 mm across, cut at steps from 0.3 to 4, prepared for small and
    // large radii: the chain never strays from the drawn outline by more
    // than the resolution, whatever the step and the joints merged.
    uint32_t seed = 95;
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    for (int round = 0; round < 20; ++round) {
        ehead_free(&shapes_);
        const double size = std::exp(std::log(2.0) + rnd() * std::log(100.0));
        const double step = 0.3 + 3.7 * rnd();
        const int n = 8 + static_cast<int>(rnd() * 12);
        std::vector<DPT> v;
        for (int i = 0; i < n; ++i) {
            const double a = (i + 0.3 * rnd()) * 2 * GEOM_PI / n, r = size * (0.8 + 0.2 * rnd());
            v.push_back(DPT{r * std::cos(a), r * std::sin(a)});
        }
        PNODE* p = new_pline_at(&shapes_, v[0]);
        for (int i = 0; i < n; ++i) {
            const DPT a = v[i], b = v[(i + 1) % n];
            const DPT m{(a.x + b.x) / 2, (a.y + b.y) / 2}, d{b.x - a.x, b.y - a.y}, nrm{-d.y, d.x};
            const double bulge = (rnd() - 0.5) * 0.4;  // sagitta over chord
            switch (static_cast<int>(rnd() * 3)) {
            case 0:
                CREAT_SET_PLINE(p, b);
                break;
            case 1: {
                // An arc through a, b and the point bulge x chord off the middle.
                const double h = std::max(std::fabs(bulge), 0.01) * (bulge < 0 ? -1 : 1);
                const double k = (0.25 - h * h) / (2 * h);  // centre offset over chord
                const DPT cp{m.x - k * nrm.x, m.y - k * nrm.y};
                // Bulging to the left of a -> b: clockwise about a centre on the right.
                CREAT_SET_PARC(p, h > 0 ? ET_ARC_CW : ET_ARC_CCW, b, cp);
                break;
            }
            default: {
                const double b2 = (rnd() - 0.5) * 0.4;
                CREAT_SET_PBEZ4(p, b, DPT{a.x + d.x / 3 - bulge * nrm.x, a.y + d.y / 3 - bulge * nrm.y},
                                DPT{a.x + 2 * d.x / 3 - b2 * nrm.x, a.y + 2 * d.y / 3 - b2 * nrm.y});
                break;
            }
            }
        }
        p->flags |= EF_CLOSED;
        const oracle::Boundary drawn = vcheck::drawn_outline(shapes_, vcheck::kCurveStray);
        const oracle::Distance to_drawn(drawn);
        const std::vector<DPT> drawn_pts = oracle::densify(drawn, 0.02);
        for (double R : {0.5, 40.0}) {
            VcChain ch;
            ASSERT_TRUE(build_chain(p, true, step, R, &ch)) << round;
            const double stray = chain_stray(ch, to_drawn, drawn_pts);
            EXPECT_LE(stray, vcheck::kOutlineLimit) << "round " << round << " size " << size << " R " << R;
        }
    }
}

// Two holes running along each other the same way: a round hole r 6.745
// and a circle 1e-7, 1e-6 or 1e-5 inside it all round (an island taken for
// a second hole of the plate).  The region lies outside both, so the
// joined outline is the larger hole's, its chords sagging from the wall by
// no more than the chord tolerance (here within 6.2e-8 of it).  It ran
// through the inner circle's vertices where the cut found the other
// outline's vertex first, and along the inner circle where that one was
// listed first: 1e-7 further in, 3.8e-8 past the tolerance.  Either order,
// near the origin and far out.
TEST_F(VCarve, TwoHolesAlongEachOtherJoinOnTheLargerOnesWall) {
    const double r = 6.745, tol = lift_chord_tol();
    for (DPT c : {DPT{13.09951556498746, 0}, DPT{-1627.467, 1868.351}})
        for (double gap : {1e-7, 1e-6, 1e-5})
            for (bool inner_first : {false, true}) {
                SCOPED_TRACE(testing::Message() << "about " << c.x << ", " << c.y << ", the inner circle " << gap
                                                << " in" << (inner_first ? ", listed first" : ""));
                ehead_free(&shapes_);
                PNODE* rim = poly(&shapes_, {{c.x - 13, c.y - 7}, {c.x + 20, c.y - 7}, {c.x + 20, c.y + 7.3}, {c.x - 13, c.y + 7.3}});
                new_circle(&shapes_, c, r);
                new_circle(&shapes_, c, r - gap);
                const ENODE* hole = rim->next;
                const ENODE* inner = hole->next;
                std::vector<VcChain> chains(3);
                ASSERT_TRUE(build_chain(rim, true, 1.0, 1.7, &chains[0]));
                ASSERT_TRUE(build_chain(inner_first ? inner : hole, false, 1.0, 1.7, &chains[1]));
                ASSERT_TRUE(build_chain(inner_first ? hole : inner, false, 1.0, 1.7, &chains[2]));
                ASSERT_TRUE(join_touching_chains(&chains, 1.7));
                ASSERT_EQ(chains.size(), 2u);
                const VcChain& h = chains[1];
                const size_t n = h.pt.size();
                double out = 0, in = 0;  // past the wall into the material, past the tolerance into the hole
                for (size_t i = 0; i < n; ++i) {
                    const DPT a{h.pt[i].x - c.x, h.pt[i].y - c.y}, b{h.pt[(i + 1) % n].x - c.x, h.pt[(i + 1) % n].y - c.y};
                    const DPT d{b.x - a.x, b.y - a.y};
                    const double t = std::clamp(-(a.x * d.x + a.y * d.y) / (d.x * d.x + d.y * d.y), 0.0, 1.0);
                    out = std::max(out, std::hypot(a.x, a.y) - r);
                    in = std::max(in, r - tol - std::hypot(a.x + t * d.x, a.y + t * d.y));
                }
                EXPECT_LE(out, 1e-10);
                EXPECT_LE(in, 1e-10);
            }
}

// Letters 25 mm high carved with a 60-degree tool to 3 mm: the cone keeps
// within the resolution of the letters' drawn curves, not only of the
// chords it was traced along.
TEST_F(VCarve, LettersAreCarvedWithinTheResolutionOfTheirDrawnCurves) {
    set_angle_radius(60, 3 * std::tan(GEOM_PI / 6));
    struct Glyph {
        const char* font;
        unsigned code;
        int face, offset;
    } glyphs[] = {{kUming, 0xB0EA, 0, 28}, {kUming, 0xA672, 0, 28}, {kDejaVu, 'g', -1, 0}, {kDejaVu, '@', -1, 0}};
    double x = 0;
    for (const Glyph& k : glyphs) {
        EHEAD g = {0, nullptr, nullptr};
        ASSERT_GT(load_ttf_glyph(&g, k.font, k.code, k.face, k.offset, 1), 0) << k.code;
        place(&g, 25, x, 0);
        ehead_splice(&shapes_, &g);
        x += 25;
    }
    const Carved c = vcheck::carve(&shapes_);
    ASSERT_EQ(c.result, 0);
    const Carved cut = as_cut(c);
    const vcheck::Overshoot o = vcheck::overshoot(cut, 0.05, vcheck::kOutlineLimit);
    EXPECT_GT(o.points, 10000);
    EXPECT_LE(o.worst, vcheck::kOutlineLimit) << "at " << o.at.x << " " << o.at.y << ", " << o.over << " of "
                                              << o.points << " points past the limit";
    const auto bad = vcheck::gouges(c, 0.05, 1e-4);
    EXPECT_TRUE(bad.empty()) << bad.size() << " faults, first: " << (bad.empty() ? "" : bad[0]);
}

// The carved edge of a disc of radius 10: at every point of the circle the
// nearest cone along the cut reaches the circle within the resolution,
// neither short of it nor past it.
TEST_F(VCarve, ACircleOfRadiusTenIsCarvedOutToItsEdge) {
    struct Case {
        const char* name;
        int shape;  // 0 circle, 1 two half arcs, 2 four clockwise quarter arcs, 3 circle round a square hole
    } cases[] = {{"circle", 0}, {"half arcs", 1}, {"quarter arcs", 2}, {"round a hole", 3}};
    for (double angle : {60.0, 90.0}) {
        for (const Case& k : cases) {
            ehead_free(&shapes_);
            free_cut_list(&cut_list);
            reset_cut_state();
            set_angle_radius(angle, 3 * std::tan(angle * GEOM_PI / 360));
            const DPT o{40, 30};
            if (k.shape == 0 || k.shape == 3) new_circle(&shapes_, o, 10);
            if (k.shape == 3) poly(&shapes_, {{o.x + 2, o.y - 1}, {o.x + 4, o.y - 1}, {o.x + 4, o.y + 1}, {o.x + 2, o.y + 1}});
            if (k.shape == 1 || k.shape == 2) {
                const int parts = k.shape == 1 ? 2 : 4;
                const int dir = k.shape == 1 ? ET_ARC_CCW : ET_ARC_CW;
                PNODE* p = new_pline_at(&shapes_, DPT{o.x + 10, o.y});
                for (int i = 1; i <= parts; ++i) {
                    const double a = (dir == ET_ARC_CCW ? 1 : -1) * i * 2 * GEOM_PI / parts;
                    CREAT_SET_PARC(p, dir, i == parts ? DPT{o.x + 10, o.y} : DPT{o.x + 10 * std::cos(a), o.y + 10 * std::sin(a)}, o);
                }
                p->flags |= EF_CLOSED;
                const EBOX b = entity_box_walked(p, 16);
                p->box[0] = static_cast<float>(b.min_x);
                p->box[1] = static_cast<float>(b.min_y);
                p->box[2] = static_cast<float>(b.max_x);
                p->box[3] = static_cast<float>(b.max_y);
            }
            const Carved cut = as_cut(vcheck::carve(&shapes_));
            ASSERT_EQ(cut.result, 0) << k.name;
            std::vector<vcheck::P3> pts;
            for (const LiftPath& p : cut.paths)
                for (const vcheck::P3& q : vcheck::densify(p, 0.02))
                    if (z_work_plane - q.z > 1e-9) pts.push_back(q);
            ASSERT_FALSE(pts.empty()) << k.name;
            double worst = 0;
            DPT where{0, 0};
            for (int i = 0; i < 628; ++i) {
                const double a = i * 2 * GEOM_PI / 628;
                const DPT q{o.x + 10 * std::cos(a), o.y + 10 * std::sin(a)};
                double gap = 1e300;
                for (const vcheck::P3& s : pts) gap = std::min(gap, std::hypot(q.x - s.p.x, q.y - s.p.y) - (z_work_plane - s.z) * T());
                if (std::fabs(gap) > std::fabs(worst)) {
                    worst = gap;
                    where = q;
                }
            }
            EXPECT_LE(std::fabs(worst), vcheck::kOutlineLimit)
                << k.name << " " << angle << " degrees: the cut's edge is " << worst << " from the circle at " << where.x
                << " " << where.y;
            const vcheck::Overshoot past = vcheck::overshoot(cut, 0.02, vcheck::kOutlineLimit);
            EXPECT_LE(past.worst, vcheck::kOutlineLimit) << k.name << " " << angle << " degrees";
        }
    }
}

// Many letters of both fonts at three heights with two tools, each carved
// alone and measured against its drawn outline.  MV_VCARVE_GLYPHS sets how
// many letters of each font are taken (two by default).
TEST_F(VCarve, LettersOfBothFontsAtThreeHeightsKeepWithinTheirOutlines) {
    int per_font = 2;
    if (const char* e = std::getenv("MV_VCARVE_GLYPHS")) per_font = std::clamp(std::atoi(e), 1, 100);
    struct Glyph {
        const char* font;
        unsigned code;
        int face, offset;
        bool unicode;  // the code is a Unicode code point (else the font's own code)
    };
    // The curliest letters first, then the rest: Big5 characters spread over
    // the common ones, printable ASCII and accented letters; codes the font
    // draws nothing for are passed over.
    std::vector<unsigned> big5 = {0xB0EA, 0xA672};
    for (int i = 0; i < 34 * 5; ++i) {
        const unsigned trail[] = {0x40, 0x6A, 0xA1, 0xC8, 0xF0};
        big5.push_back((0xA4u + static_cast<unsigned>(i % 34)) << 8 | trail[(i / 34) % 5]);
    }
    std::vector<unsigned> latin = {'g', '@'};
    for (unsigned ch = 33; ch < 127; ++ch)
        if (ch != 'g' && ch != '@') latin.push_back(ch);
    for (unsigned ch = 0xC0; ch < 0x100; ++ch) latin.push_back(ch);
    std::vector<Glyph> glyphs;
    auto load = [](EHEAD* g, const Glyph& k) {
        return k.unicode ? load_ttf_unicode_glyph(g, k.font, k.code, k.face, k.offset, 1)
                         : load_ttf_glyph(g, k.font, k.code, k.face, k.offset, 1);
    };
    auto take = [&](const char* font, const std::vector<unsigned>& codes, int face, int offset, bool unicode) {
        int found = 0;
        for (size_t i = 0; i < codes.size() && found < per_font; ++i) {
            EHEAD g = {0, nullptr, nullptr};
            const Glyph k{font, codes[i], face, offset, unicode};
            if (load(&g, k) > 0 && g.no > 0) {
                glyphs.push_back(k);
                ++found;
            }
            ehead_free(&g);
        }
        EXPECT_EQ(found, per_font) << font;
    };
    take(kUming, big5, 0, 28, false);
    take(kDejaVu, latin, -1, 0, true);
    double worst = -1;
    long points = 0, carved = 0;
    for (double height : {5.0, 25.0, 100.0})
        for (double angle : {60.0, 90.0})
            for (const Glyph& k : glyphs) {
                ehead_free(&shapes_);
                free_cut_list(&cut_list);
                reset_cut_state();
                set_angle_radius(angle, 3 * std::tan(angle * GEOM_PI / 360));
                EHEAD g = {0, nullptr, nullptr};
                ASSERT_GT(load(&g, k), 0) << k.code;
                place(&g, height, 0, 0);
                ehead_splice(&shapes_, &g);
                const Carved cut = as_cut(vcheck::carve(&shapes_));
                ASSERT_EQ(cut.result, 0);
                const vcheck::Overshoot o = vcheck::overshoot(cut, 0.05, vcheck::kOutlineLimit);
                EXPECT_LE(o.worst, vcheck::kOutlineLimit) << std::hex << k.code << std::dec << " " << height << " mm, "
                                                          << angle << " degrees, at " << o.at.x << " " << o.at.y;
                worst = std::max(worst, o.worst);
                points += o.points;
                ++carved;
            }
    EXPECT_EQ(carved, 12 * per_font);
    std::printf("%ld carvings, %ld points, farthest past the outline %.6f mm\n", carved, points, worst);
}

}  // namespace

// The carving keeps its tables from one contour to the next: what a job
// cuts does not depend on the jobs carved before it.  Each job of a table
// (letters with holes, a plate with islands, a saw-tooth band, a circle
// with an island off its centre) is carved after the others and, in the
// reverse order, before them; the moves are the same byte for byte.
TEST_F(VCarve, KeptTablesLeaveEachJobAsCarvedAlone) {
    using Job = std::function<void(EHEAD*)>;
    const std::vector<std::pair<const char*, Job>> jobs = {
        {"letters B@g", [](EHEAD* l) {
             double x = 0;
             for (unsigned c : {'B', '@', 'g'}) {
                 EHEAD g = {0, nullptr, nullptr};
                 load_ttf_glyph(&g, kDejaVu, c, -1, 0, 1);
                 place(&g, 20, x, 0);
                 ehead_splice(l, &g);
                 x += 22;
             }
         }},
        {"plate with islands", [](EHEAD* l) {
             new_rect_xy(l, 0, 0, 40, 20);
             new_rect_xy(l, 5, 5, 12, 15);
             new_circle_xy(l, 25, 10, 4);
         }},
        {"saw-tooth band", [](EHEAD* l) {
             PNODE* p = new_pline_at(l, DPT{0, 0});
             for (int i = 0; i < 40; ++i) {
                 CREAT_SET_PLINE(p, DPT{i * 0.5 + 0.25, 1});
                 CREAT_SET_PLINE(p, DPT{i * 0.5 + 0.5, 0});
             }
             CREAT_SET_PLINE(p, DPT{20, 4});
             CREAT_SET_PLINE(p, DPT{0, 4});
             CREAT_SET_PLINE(p, DPT{0, 0});
             p->flags |= EF_CLOSED;
             const EBOX b = entity_box_walked(p, 16);
             p->box[0] = static_cast<float>(b.min_x);
             p->box[1] = static_cast<float>(b.min_y);
             p->box[2] = static_cast<float>(b.max_x);
             p->box[3] = static_cast<float>(b.max_y);
         }},
        {"circle with an island off its centre", [](EHEAD* l) {
             new_circle_xy(l, 0, 0, 10);
             new_circle_xy(l, 2, 1, 3);
         }},
    };
    set_angle_radius(90, 2);
    auto carve = [&](size_t k) {
        EHEAD shapes = {0, nullptr, nullptr};
        jobs[k].second(&shapes);
        for (ENODE* e = shapes.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
        free_cut_list(&cut_list);
        reset_cut_state();
        CHEAD tree;
        chead_init(&tree);
        build_island_tree(&shapes, &tree, 1, 1);
        flatten_contour_tree(&tree);
        for (CONTOUR* c = tree.first; c; c = c->next)
            if (c->flags & CF_OUTER) {
                EXPECT_EQ(carve_contour(c, nullptr), 0) << jobs[k].first;
            }
        free_contour_tree(&tree);
        ehead_free(&shapes);
        return tpcheck::record_bytes(cut_list);
    };
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
    std::vector<std::string> forward(jobs.size()), backward(jobs.size());
    for (size_t k = 0; k < jobs.size(); ++k) forward[k] = carve(k);
    for (size_t k = jobs.size(); k-- > 0;) backward[k] = carve(k);
    for (size_t k = 0; k < jobs.size(); ++k) {
        EXPECT_GT(forward[k].size(), 1000u) << jobs[k].first;
        EXPECT_TRUE(forward[k] == backward[k]) << jobs[k].first;
    }
}
