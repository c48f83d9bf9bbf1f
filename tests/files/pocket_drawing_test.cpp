// Pockets of shop drawings read from their files: each drawing as the
// program saves it (.WRD, every number as the pocket received it) and as a
// DXF of the same shapes (arcs as bulges, their centres worked out again by
// the import), pocketed with the settings the operator used.  Ellipses and
// ovals drawn as arcs whose halves mirror each other at the axis ends,
// letters raised in frames, bands a hair wider than the tool.  Every cutting
// move is measured exactly against the walls, every arc move against its
// own circle, the area the tool reaches on a raster, and the too-narrow
// message against what is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/offset_join.h"
#include "core/plugin.h"
#include "files/import_file.h"
#include "files/wrdfile.h"
#include "tests/support/pocket_case.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/toolpath_pocket.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"

using tpcheck::Pocket;

namespace {

// A name with a folder is read from that folder of the fixtures, else
// from the pockets' own.
std::string drawing(const std::string& name) {
    return std::string(MV_FIXTURES_DIR) + (name.find('/') == std::string::npos ? "/pockets/" : "/") + name;
}

// Cutting moves below the work plane, as pieces.
oracle::Boundary cutting_pieces() {
    oracle::Boundary cuts;
    for (const auto& c : tpcheck::cut_pieces(cut_list, prog_origin))
        if (c.z < prog_origin.z && (c.kind == 1 || c.kind == 2 || c.kind == 3)) cuts.push_back(c.piece);
    return cuts;
}

// How many points along a wall (every 0.05 mm) no cutting move comes
// within the tool radius and 1e-3 of, of how many: a band a hair wider
// than the tool has its reach on its middle line alone, which no raster
// of tool centres sees, so the band is checked by its walls.
std::pair<int, int> wall_unreached(const ENODE* wall, double r) {
    const oracle::Boundary cuts = cutting_pieces();
    if (cuts.empty()) return {0, 0};
    const oracle::Distance to_cut(cuts);
    int missed = 0, n = 0;
    for (DPT p : oracle::densify(oracle::boundary_of(wall), 0.05)) {
        ++n;
        if (to_cut(p, 2 * r) > r + 1e-3) ++missed;
    }
    return {missed, n};
}

// The same for the points of a frame the tool can touch from inside: the
// tool's centre r along the wall's normal, inside the frame's box, stands
// no nearer any outline of the drawing than r (to a rounding).  Where the
// frame lies one tool width clear of a letter the groove between them is
// the tool's width: those points are touched only by a pass along its
// middle, which the raster of tool centres does not see either.  Square
// corners of the frame are passed over.
std::pair<int, int> frame_unreached(const ENODE* frame, double r) {
    const oracle::Boundary cuts = cutting_pieces();
    const oracle::Distance to_cut(cuts.empty() ? oracle::Boundary{oracle::Piece{1, {1e9, 1e9}, {1e9, 1e9}, {}}}
                                               : cuts);
    const oracle::Distance to_wall(oracle::boundary_of(draw_list));
    const EBOX box = entity_box(frame, 16);
    int missed = 0, n = 0;
    for (const oracle::Piece& g : oracle::boundary_of(frame)) {
        if (g.kind != 1) continue;  // the frame's sides
        const double len = oracle::piece_length(g);
        if (!(len > 0)) continue;
        const DPT u{(g.b.x - g.a.x) / len, (g.b.y - g.a.y) / len};
        for (DPT p : oracle::densify(g, 0.05)) {
            for (double side : {-1.0, 1.0}) {
                const DPT q{p.x - side * r * u.y, p.y + side * r * u.x};
                if (q.x < box.min_x || q.x > box.max_x || q.y < box.min_y || q.y > box.max_y) continue;
                if (to_wall(q, 2 * r) < r - 1e-7) continue;
                ++n;
                if (to_cut(p, 2 * r) > r + 1e-3) ++missed;
            }
        }
    }
    return {missed, n};
}

// The two outlines of largest box: a frame band's walls.
std::vector<const ENODE*> band_walls() {
    std::vector<std::pair<double, const ENODE*>> v;
    for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next) {
        const EBOX b = entity_box(e, 16);
        v.push_back({(b.max_x - b.min_x) * (b.max_y - b.min_y), e});
    }
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const ENODE*> out;
    for (size_t k = 0; k < v.size() && k < 2; ++k) out.push_back(v[k].second);
    return out;
}

struct Outcome {
    int result = 0;
    tpcheck::PocketReport rep;
    tpcheck::OffCircle off;
    int narrow = -1;
    double share() const { return rep.reachable ? static_cast<double>(rep.uncovered) / rep.reachable : 0; }
};

// One run as the operator made it: the ring pocket takes the stepover as a
// share of the tool; the zigzag dialog takes it in millimetres and the
// angle in degrees (turned to radians by the dialog's own factor).
struct Job {
    const char* file;  // without extension: .WRD and .dxf
    Pocket kind;
    double dia;
    double step;   // ring: share of the tool; zigzag: millimetres
    double angle;  // zigzag: degrees
};

Outcome pocket(const Job& r) {
    free_cut_list(&cut_list);
    reset_cut_state();
    msg_capture().clear();
    tpcheck::select_drawing();
    tpcheck::use_one_tool(r.dia);
    Outcome o;
    const double ratio = r.kind == Pocket::Ring ? r.step : r.step / r.dia;
    o.result = tpcheck::run_pocket(r.kind, ratio, r.step, r.angle * 0.017453292519943295);
    EBOX box;
    std::vector<oracle::Boundary> loops;
    std::vector<const ENODE*> drawn;
    for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next) {
        loops.push_back(oracle::boundary_of(e));
        drawn.push_back(e);
        box.add(entity_box(e, 16));
    }
    // A raster of a tenth of the tool, or of a million cells over the drawing.
    const double cell = std::max(r.dia / 10, std::sqrt((box.max_x - box.min_x) * (box.max_y - box.min_y) / 1e6));
    tpcheck::PocketShape shape{oracle::boundary_of(draw_list), r.dia / 2, ratio * r.dia, {}, cell};
    o.rep = tpcheck::check_pocket(cut_list, prog_origin, shape, loops, &drawn);
    o.off = tpcheck::arcs_off_their_circle(cut_list, prog_origin, 1e-6);
    o.narrow = tpcheck::narrow_count();
    return o;
}

std::string describe(const Outcome& o) {
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "result %d, %d too close (nearest wall %.9g), %d outside, %d of %d reachable uncut, %d arcs off "
                  "their circle (worst %.3g), message %d, %.1f mm cut",
                  o.result, o.rep.too_close, o.rep.min_wall, o.rep.outside, o.rep.uncovered, o.rep.reachable,
                  o.off.count, o.off.worst, o.narrow, o.rep.length);
    std::string t = buf;
    for (size_t k = 0; k < o.rep.bad.size() && k < 4; ++k) t += "\n  " + o.rep.bad[k];
    return t;
}

class PocketDrawing : public tpcheck::PocketCase {
protected:
    void SetUp() override {
        set_plugin_folder(MV_PLUGIN_DIR);
        PocketCase::SetUp();
    }
    void TearDown() override {
        PocketCase::TearDown();
        import_lists_free();
    }

    // The drawing read from its own file, or imported from its DXF.
    bool read(const Job& r, bool dxf) {
        ehead_free(&draw_list);
        if (!dxf) return load_wrd_file(drawing(std::string(r.file) + ".WRD").c_str(), nullptr) == WRD_LOAD_DONE;
        import_lists_free();
        double ext[4] = {};
        if (ImportDxf(drawing(std::string(r.file) + ".dxf").c_str(), &ext[0], &ext[1], &ext[2], &ext[3]) != 0) return false;
        std::swap(draw_list, import_list);
        return draw_list.no > 0;
    }
};

// Cleared: no cut nearer a wall than the tool radius, none outside the
// region, every arc on its own circle, and all the tool reaches cut.
void expect_cleared(const Outcome& o) {
    SCOPED_TRACE(describe(o));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.narrow, -1) << "said too narrow where the tool enters";
    EXPECT_EQ(o.rep.too_close, 0);
    EXPECT_EQ(o.rep.outside, 0);
    EXPECT_EQ(o.off.count, 0);
    EXPECT_GT(o.rep.reachable, 0);
    EXPECT_LE(o.share(), 0.001);
}

}  // namespace

// Ellipses of 8 to 64 arcs, mirror halves meeting at the axis ends: the
// offsets of two such arcs are two circles a hair apart that touch at the
// offset's vertex, and the clean-up took a point off both circles for a
// crossing there.  The ring was split up to 66 mm from the vertex: cuts
// into the wall, rings that stopped without a word, whole ellipses said
// too narrow.
TEST_F(PocketDrawing, EllipsesOfArcsAreClearedToTheWall) {
    const Job runs[] = {
        {"ellipse-of-64-arcs-78x55-tool4", Pocket::Ring, 4, 0.2107, 0},
        {"ellipse-of-64-arcs-78x55-tool4", Pocket::Zigzag, 4, 0.8428, 0},
        {"ellipse-of-48-arcs-142x41-with-capsule-island-tool3.175", Pocket::Ring, 3.175, 0.6371, 0},
        {"ellipse-of-8-arcs-295x92-upright-tool4.2887", Pocket::Ring, 4.2887, 0.5513, 0},
        {"ellipse-of-8-arcs-295x92-upright-tool4.2887", Pocket::Zigzag, 4.2887, 2.36436031, 113.332},
        {"ellipse-of-64-arcs-335x57-upright-tool4.3166", Pocket::Ring, 4.3166, 0.635, 0},
        {"ellipse-of-64-arcs-335x57-upright-tool4.3166", Pocket::Zigzag, 4.3166, 2.741041, 72.812},
        {"ellipse-of-32-arcs-340x95-tool4.0154", Pocket::Zigzag, 4.0154, 2.04343706, 90},
        {"ellipse-of-32-arcs-528x89-tool5.0083", Pocket::Ring, 5.0083, 0.116, 0},
        {"ellipse-of-48-arcs-445x77-upright-tool5", Pocket::Ring, 5, 0.2528, 0},
    };
    for (const Job& r : runs)
        for (bool dxf : {false, true}) {
            SCOPED_TRACE(std::string(r.file) + (dxf ? ".dxf, " : ".WRD, ") + tpcheck::name_of(r.kind));
            ASSERT_TRUE(read(r, dxf));
            expect_cleared(pocket(r));
        }
}
// Letters raised in a frame and letters engraved inside a band a hair
// wider than the tool: everything the tool reaches is cut, nothing outside
// the region, and nothing nearer a wall than its radius less the 1.5e-5 a
// groove within a hair of the tool's width allows.  Where the frame lies
// one tool width clear of the letters' box the groove between a letter's
// flat foot or top and the frame is the tool's width: the tool runs along
// its middle.  A band 1e-5 wider than the tool is cut by one pass along its
// middle.  The tool enters both, so neither is said too narrow.
TEST_F(PocketDrawing, LettersInFramesAndBandsAreCleared) {
    enum class Walls { Region, Band, Frame };
    struct Row {
        Job job;
        Walls walls;  // Band: its two outer outlines, every point; Frame: the points the tool can touch
    };
    const Row rows[] = {
        {{"letters-mono-h20-row-of-28-raised-in-frame-tool1", Pocket::Ring, 1, 0.5, 0}, Walls::Region},
        {{"letters-Shop88-h8-as-arcs-raised-in-frame-tool0.5", Pocket::Ring, 0.5, 0.29, 0}, Walls::Frame},
        {{"letters-Shop88-h8-as-arcs-raised-in-frame-tool0.5", Pocket::Zigzag, 0.5, 0.145, 127}, Walls::Frame},
        {{"rounded-band-0.30001-wide-with-circle-inside-tool0.3", Pocket::Zigzag, 0.3, 0.1041, 45}, Walls::Band},
        {{"letters-aegmos-serif-h50-engraved-with-frame-band-0.30001-tool0.3", Pocket::Zigzag, 0.3, 0.1041, 45},
         Walls::Band},
        {{"letters-3-cjk-chars-h20-as-arcs-engraved-with-frame-band-0.30001-tool0.3", Pocket::Zigzag, 0.3, 0.0972, 90},
         Walls::Band},
    };
    for (const Row& w : rows)
        for (bool dxf : {false, true}) {
            const Job& r = w.job;
            SCOPED_TRACE(std::string(r.file) + (dxf ? ".dxf, " : ".WRD, ") + tpcheck::name_of(r.kind));
            ASSERT_TRUE(read(r, dxf));
            const Outcome o = pocket(r);
            SCOPED_TRACE(describe(o));
            EXPECT_EQ(o.result, 0);
            EXPECT_GE(o.rep.min_wall, r.dia / 2 - 1.5e-5);
            EXPECT_EQ(o.rep.outside, 0);
            EXPECT_EQ(o.off.count, 0);
            EXPECT_GT(o.rep.reachable, 0);
            EXPECT_LE(o.share(), 0.001);
            EXPECT_EQ(o.narrow, -1) << "said too narrow where the tool enters";
            if (w.walls == Walls::Band) {
                for (const ENODE* wall : band_walls()) {
                    const auto [missed, n] = wall_unreached(wall, r.dia / 2);
                    EXPECT_EQ(missed, 0) << "of " << n << " points along the band's walls left";
                }
            } else if (w.walls == Walls::Frame) {
                const auto [missed, n] = frame_unreached(band_walls().front(), r.dia / 2);
                EXPECT_GT(n, 0);
                EXPECT_EQ(missed, 0) << "of " << n << " points of the frame the tool touches left";
            }
        }
}
// Grooves one and two tool widths wide between an outline and its own
// inward offset, the plate they bound raised: a rounded frame offset in by
// the tool's width around a plate with a round hole, an oval of arcs and
// its offset by exactly the tool's width, and the program's ellipse and an
// oval of arcs offset in by twice the tool's width, pocketed at a stepover
// above half the tool.  Nothing is cut into the plate or nearer any wall
// than the tool radius, every point of both walls of the groove is touched
// by the tool, the hole is cleared, and nothing is said too narrow.
TEST_F(PocketDrawing, GroovesOneAndTwoToolWidthsWideAreCutAlongThemNeverAcrossThePlate) {
    const Job runs[] = {
        {"rounded-frame-50x34-offset-in-by-tool-width-circle-hole-tool2.5", Pocket::Zigzag, 2.5, 1.25, 0},
        {"oval-8-arcs-150x72-band-exactly-tool-width-tool5.5064", Pocket::Zigzag, 5.5064, 0.572 * 5.5064, 0},
        {"ellipse-60x41-offset-in-by-twice-tool-width-tool3", Pocket::Ring, 3, 0.88, 0},
        {"oval-48-arcs-400x249-band-twice-tool-width-tool1.5", Pocket::Ring, 1.5, 0.558, 0},
    };
    for (const Job& r : runs) {
        SCOPED_TRACE(std::string(r.file) + ".WRD, " + tpcheck::name_of(r.kind));
        ASSERT_TRUE(read(r, false));
        const Outcome o = pocket(r);
        SCOPED_TRACE(describe(o));
        EXPECT_EQ(o.result, 0);
        EXPECT_GE(o.rep.min_wall, r.dia / 2 - 1e-6);
        EXPECT_EQ(o.rep.too_close, 0);
        EXPECT_EQ(o.rep.outside, 0);
        EXPECT_EQ(o.off.count, 0);
        EXPECT_LE(o.share(), 0.001);
        EXPECT_EQ(o.narrow, -1) << "said too narrow where the tool enters";
        for (const ENODE* wall : band_walls()) {
            const auto [missed, n] = wall_unreached(wall, r.dia / 2);
            EXPECT_GT(n, 0);
            EXPECT_EQ(missed, 0) << "of " << n << " points along the groove's walls left";
        }
    }
}
// Plates with several holes and islands, pocketed as a shop pockets them:
// a disc with a round and two square holes in a row, the rings of the wall
// passing exactly through the holes' grown outlines; three holes 3 mm apart
// (less than the tool) a tool width from the rim; two islands a hair more
// than a tool width from the wall and from each other, turned; a band a
// hair wider than the tool with inner corners 1e-7 round.  Nothing is cut
// inside a hole, outside the plate or nearer a wall than the tool radius
// (less the 1.5e-5 a groove within a hair of the tool allows), and all the
// tool reaches is cut; a band's walls are touched all along.
TEST_F(PocketDrawing, PlatesWithSeveralHolesAreClearedRoundEveryHole) {
    struct Row {
        Job job;
        bool band;  // a band: its two walls touched at every point
    };
    const Row rows[] = {
        {{"plates/disc-r10.25-three-holes-in-a-row-tool1", Pocket::Ring, 1, 0.5, 0}, false},
        {{"plates/disc-r10.25-three-holes-in-a-row-tool1", Pocket::Zigzag, 1, 0.5, 0}, false},
        {{"plates/disc-r81-three-holes-tool-width-from-the-rim-tool6", Pocket::Ring, 6, 0.5, 0}, false},
        {{"plates/disc-r81-three-holes-tool-width-from-the-rim-tool6", Pocket::Zigzag, 6, 3, 0}, false},
        {{"plates/plate-100x48-two-islands-tool-width-plus-1e-5-apart-turned-tool3", Pocket::Ring, 3, 0.5, 0}, false},
        {{"plates/plate-100x48-two-islands-tool-width-plus-1e-5-apart-turned-tool3", Pocket::Zigzag, 3, 1.5, 0},
         false},
        {{"plates/rounded-rect-band-tool-width-inner-corner-1e-7-tool1", Pocket::Zigzag, 1, 0.45, 0}, true},
    };
    for (const Row& w : rows) {
        const Job& r = w.job;
        SCOPED_TRACE(std::string(r.file) + ".WRD, " + tpcheck::name_of(r.kind));
        ASSERT_TRUE(read(r, false));
        const Outcome o = pocket(r);
        SCOPED_TRACE(describe(o));
        EXPECT_EQ(o.result, 0);
        EXPECT_GE(o.rep.min_wall, r.dia / 2 - 1.5e-5);
        EXPECT_EQ(o.rep.outside, 0);
        EXPECT_EQ(o.off.count, 0);
        // A band's reach lies on its middle line alone, which no raster of
        // tool centres sees: its walls tell.
        if (!w.band) EXPECT_GT(o.rep.reachable, 0);
        EXPECT_LE(o.share(), 0.001);
        if (w.band)
            for (const ENODE* wall : band_walls()) {
                const auto [missed, n] = wall_unreached(wall, r.dia / 2);
                EXPECT_GT(n, 0);
                EXPECT_EQ(missed, 0) << "of " << n << " points along the band's walls left";
            }
    }
}
