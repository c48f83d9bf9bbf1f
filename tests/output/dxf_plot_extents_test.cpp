// DXF drawings read through the real DXF plug-in, as the import command
// puts them in the drawing, then measured and plotted by their extents:
// what draws nothing (empty blocks, blocks of an attribute definition or of
// pieces too small to cut, shapes on hidden layers) widens no extents, and
// a plot by extents holds every stroke drawn.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/plugin.h"
#include "core/transform.h"
#include "files/import_file.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotjob.h"
#include "output/plotlang.h"
#include "output/plotsend.h"
#include "platform/msgbox.h"
#include "platform/reset.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A DXF drawing of the given layers (name and flags), blocks and entities,
// each a run of group lines, in millimetres unless told.
struct DxfText {
    std::vector<std::pair<std::string, int>> layers;
    std::string blocks;
    std::string entities;
    int insunits = 4;
    std::string str() const {
        std::string s = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1024\n  9\n$INSUNITS\n 70\n" +
                        std::to_string(insunits) + "\n  0\nENDSEC\n";
        s += "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n" + std::to_string(layers.size() + 1) + "\n";
        s += "  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n";
        for (const auto& [name, flags] : layers)
            s += "  0\nLAYER\n  2\n" + name + "\n 70\n" + std::to_string(flags) + "\n 62\n" +
                 (flags & 0x100 ? "-1" : "1") + "\n  6\nCONTINUOUS\n";
        s += "  0\nENDTAB\n  0\nENDSEC\n";
        s += "  0\nSECTION\n  2\nBLOCKS\n" + blocks + "  0\nENDSEC\n";
        s += "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
        return s;
    }
};

std::string block(const std::string& name, const std::string& members) {
    return "  0\nBLOCK\n  8\n0\n  2\n" + name + "\n 70\n0\n 10\n0\n 20\n0\n 30\n0\n  3\n" + name + "\n" + members +
           "  0\nENDBLK\n  8\n0\n";
}

std::string insert(const std::string& name, double x, double y, double scale = 1, double rot = 0) {
    char s[256];
    std::snprintf(s, sizeof s, "  0\nINSERT\n  8\n0\n  2\n%s\n 10\n%.17g\n 20\n%.17g\n 30\n0\n 41\n%.17g\n 42\n%.17g\n 50\n%.17g\n",
                  name.c_str(), x, y, scale, scale, rot);
    return s;
}

// The closed square (20, 20)-(30, 30).
const char* kSquare =
    "  0\nLWPOLYLINE\n  8\n0\n 90\n4\n 70\n1\n 10\n20\n 20\n20\n 10\n30\n 20\n20\n 10\n30\n 20\n30\n 10\n20\n 20\n30\n";

class DxfPlotExtents : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_globals();
        install_msg_capture();
        msg_capture().clear();
        char tmpl[] = "/tmp/mv-dxfplot.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        settings();
    }
    void settings() {
        set_plugin_folder(MV_PAVLO_DIR);
        cfg_plot_hand_shake = 2;
        cfg_plot_quality = 0;
        cfg_divide_len = 1;
        cfg_plot_speed = 0;
        cfg_plot_end_pos = 0;
        plot_way = 2;
        plot_model = 0;
        plot_border = 0;
        plot_rotate = 0;
        plot_path = dir_ + "/out.plt";
        media_size = 100;
        cfg_plot_height = 100;
    }
    void TearDown() override {
        import_lists_free();
        reset_all_globals();
        std::filesystem::remove_all(dir_);
    }

    // Reads the drawing as the import command does: the kept blocks join
    // the drawing's, the entities its list, every one marked for output.
    int import(const DxfText& d, double ext[4]) {
        const std::string path = dir_ + "/drawing.dxf";
        std::ofstream(path, std::ios::binary) << d.str();
        const int r = ImportDxf(path.c_str(), &ext[0], &ext[1], &ext[2], &ext[3]);
        ehead_splice(&block_list, &import_block_list);
        ehead_splice(&draw_list, &import_list);
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= 1;
        measure_ehead(&draw_list);
        return r;
    }
    std::string dir_;
};

// The points an absolute HPGL stream reaches with the pen down, in steps.
std::vector<std::pair<long, long>> pen_down_points(const std::string& hpgl) {
    std::vector<std::pair<long, long>> pts;
    bool down = false;
    std::stringstream in(hpgl);
    std::string cmd;
    while (std::getline(in, cmd, ';')) {
        if (cmd == "PD") down = true;
        if (cmd == "PU") down = false;
        long x, y;
        if (down && std::sscanf(cmd.c_str(), "PA%ld,%ld", &x, &y) == 2) pts.push_back({x, y});
    }
    return pts;
}

}  // namespace

// A reference to a block that draws nothing beside a square: the plug-in's
// extents, the drawing's (as zoom to extents takes them) and the plot's are
// the square's, and the plot by extents draws the square.
TEST_F(DxfPlotExtents, BlocksThatDrawNothingLeaveTheSquaresExtents) {
    struct Case {
        const char* what;
        std::string members;
    } cases[] = {
        {"no entities", ""},
        {"an attribute definition",
         "  0\nATTDEF\n  8\n0\n 10\n1\n 20\n1\n 40\n2.5\n  1\nX\n  3\nTag?\n  2\nTAG\n 70\n0\n"},
        {"a line of no length", "  0\nLINE\n  8\n0\n 10\n1\n 20\n1\n 11\n1\n 21\n1\n"},
        {"an arc too small to cut", "  0\nARC\n  8\n0\n 10\n1\n 20\n1\n 40\n0.00003\n 50\n0\n 51\n90\n"},
        {"a circle on a frozen layer", "  0\nCIRCLE\n  8\nHID\n 10\n100\n 20\n100\n 40\n5\n"},
        {"a circle on a layer that is off", "  0\nCIRCLE\n  8\nOFF\n 10\n-100\n 20\n-100\n 40\n5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all_globals();
        settings();
        std::filesystem::remove(plot_path);
        DxfText d;
        d.layers = {{"HID", 1}, {"OFF", 0x100}};
        d.blocks = block("EMPTY", c.members);
        d.entities = insert("EMPTY", 5, 7) + kSquare;
        double ext[4];
        ASSERT_EQ(import(d, ext), 0);
        const double want[4] = {20, 20, 30, 30};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(ext[k], want[k], 1e-9) << "the plug-in's extents, " << k;
        double got[4];
        ASSERT_EQ(ext_of_ehead(&draw_list, &got[0], &got[1], &got[2], &got[3], 1), 1);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << "the drawing's extents, " << k;
        ASSERT_EQ(plot_extents(&draw_list, &got[0], &got[1], &got[2], &got[3]), 0);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << "the plot's extents, " << k;
        EXPECT_EQ(plot_fitted(), 0);
        const auto pts = pen_down_points(read_all(plot_path));
        EXPECT_GE(pts.size(), 4u) << read_all(plot_path);
        // The square fills the sheet's width less the margins.
        long x0 = 1L << 40, x1 = -(1L << 40);
        for (auto [x, y] : pts) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
        }
        EXPECT_GT(x1 - x0, 0) << read_all(plot_path);
        import_lists_free();
        ehead_free(&draw_list);
    }
}

// A drawing whose only shapes draw nothing has no extents: the plot by
// extents says there is nothing to send and writes no file.
TEST_F(DxfPlotExtents, ADrawingThatDrawsNothingIsNotPlotted) {
    DxfText d;
    d.blocks = block("EMPTY", "");
    d.entities = insert("EMPTY", 5, 7);
    double ext[4];
    import(d, ext);
    ASSERT_GT(draw_list.no, 0);
    double got[4];
    EXPECT_NE(plot_extents(&draw_list, &got[0], &got[1], &got[2], &got[3]), 0);
    PlotJobBlock job{};
    job.mode = 3;
    job.x1 = job.y1 = 100;
    job.scale = 1;
    EXPECT_NE(plot_job_questions(&job), 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u) << "the operator is told";
    EXPECT_FALSE(std::filesystem::exists(plot_path));
}

namespace {

// The test's own box of a four-point curve placed by the rotation r, the
// scale k and the move (mx, my): 200,001 points along it, widened by what
// can lie between two of them (the curve moves at most |derivative| dt,
// the derivative bounded by three times the longest control step).
struct DenseBox {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, slack = 0;
    void curve(const DPT p[4], double r, double k, double mx, double my) {
        DPT q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = DPT{k * (p[i].x * std::cos(r) - p[i].y * std::sin(r)) + mx,
                       k * (p[i].x * std::sin(r) + p[i].y * std::cos(r)) + my};
        double step = 0;
        for (int i = 0; i < 3; ++i) step = std::max(step, std::hypot(q[i + 1].x - q[i].x, q[i + 1].y - q[i].y));
        const int n = 200000;
        slack = std::max(slack, 3 * step / n);
        for (int i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / n, u = 1 - t;
            const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
            const double x = b0 * q[0].x + b1 * q[1].x + b2 * q[2].x + b3 * q[3].x;
            const double y = b0 * q[0].y + b1 * q[1].y + b2 * q[2].y + b3 * q[3].y;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
};

}  // namespace

// Curves whose extremes lie inside a piece, alone, in a polyline and in an
// instance turned and scaled: the plot's extents are their exact box (the
// plot by extents took seven points along each curve, and the stored boxes
// points at steps along it, and cut the curve at the window's edge).
TEST_F(DxfPlotExtents, CurveExtremesInsideAPieceAreInThePlotsExtents) {
    const DPT c[4] = {{0, 0}, {-3, 11}, {17, 13}, {9, -2}};
    const DPT d[4] = {{9, -2}, {12, -9}, {-4, -7}, {0, 0}};
    struct Case {
        const char* what;
        int kind;  // 0 a curve alone, 1 a polyline of two curves, 2 an instance of it
        double rot, scale;
    } cases[] = {{"a curve", 0, 0, 1}, {"a polyline of curves", 1, 0, 1}, {"an instance", 2, 0.7, 3.3},
                 {"an instance scaled down", 2, -2.1, 0.013}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        reset_all_globals();
        settings();
        // The instance keeps its turn and scale as floats.
        const double rot = static_cast<float>(k.rot), scale = static_cast<float>(k.scale);
        DenseBox want;
        want.curve(c, rot, scale, k.kind == 2 ? 40 : 0, k.kind == 2 ? -5 : 0);
        if (k.kind > 0) want.curve(d, rot, scale, k.kind == 2 ? 40 : 0, k.kind == 2 ? -5 : 0);
        EHEAD* into = &draw_list;
        BLOCK* b = nullptr;
        if (k.kind == 2) {
            b = new_block(&block_list);
            into = &b->members;
        }
        if (k.kind == 0) {
            new_bezier4(into, c[0], c[3], c[1], c[2]);
        } else {
            PNODE* p = new_pline_at(into, c[0]);
            new_bezier4(&p->segs, c[0], c[3], c[1], c[2]);
            new_bezier4(&p->segs, d[0], d[3], d[1], d[2]);
            p->ep = d[3];
        }
        if (b) {
            INSERT* i = new_insert(&draw_list, 40, -5, k.scale, k.scale, 0, k.rot);
            i->block = b;
        }
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= 1;
        measure_ehead(&draw_list);
        double got[4];
        ASSERT_EQ(plot_extents(&draw_list, &got[0], &got[1], &got[2], &got[3]), 0);
        const double tol = want.slack + 1e-9 * (1 + k.scale * 20);
        EXPECT_NEAR(got[0], want.x0, tol);
        EXPECT_NEAR(got[1], want.y0, tol);
        EXPECT_NEAR(got[2], want.x1, tol);
        EXPECT_NEAR(got[3], want.y1, tol);
        ehead_free(&draw_list);
        ehead_free(&block_list);
    }
}

namespace {

std::string line(double x0, double y0, double x1, double y1) {
    char s[200];
    std::snprintf(s, sizeof s, "  0\nLINE\n  8\n0\n 10\n%.17g\n 20\n%.17g\n 11\n%.17g\n 21\n%.17g\n", x0, y0, x1, y1);
    return s;
}

std::string arc(double cx, double cy, double r, double a0, double a1) {
    char s[200];
    std::snprintf(s, sizeof s, "  0\nARC\n  8\n0\n 10\n%.17g\n 20\n%.17g\n 40\n%.17g\n 50\n%.17g\n 51\n%.17g\n", cx, cy,
                  r, a0, a1);
    return s;
}

// The lengths of the lines of the drawing, and the radii of its arcs.
void pieces(std::vector<double>* lines, std::vector<double>* radii) {
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (e->type == ET_LINE) lines->push_back(pt_dist(as_seg(e)->sp, as_seg(e)->ep));
        if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) radii->push_back(pt_dist(as_seg(e)->sp, as_seg(e)->cp));
    }
}

}  // namespace

// Pieces as small as a tenth of a millimetre where they are drawn are kept,
// whatever the numbers in the file: in a drawing in metres, and in blocks
// placed at a thousand times their size, in one reference or through three.
TEST_F(DxfPlotExtents, SmallPiecesAreKeptAtTheSizeTheyAreDrawn) {
    {
        SCOPED_TRACE("a closed chain in metres with a line of 0.08 mm");
        DxfText d;
        d.insunits = 6;
        d.entities = line(0, 0, 0.01, 0) + line(0.01, 0, 0.01, 0.01) + line(0.01, 0.01, 0, 0.01) +
                     line(0, 0.01, 0, 0.00008) + line(0, 0.00008, 0, 0);
        double ext[4];
        ASSERT_EQ(import(d, ext), 0);
        std::vector<double> lines, radii;
        pieces(&lines, &radii);
        ASSERT_EQ(lines.size(), 5u);
        double total = 0;
        for (double l : lines) total += l;
        EXPECT_NEAR(total, 40, 1e-9);
        import_lists_free();
        ehead_free(&draw_list);
    }
    {
        SCOPED_TRACE("an arc of radius 0.04 mm in metres");
        DxfText d;
        d.insunits = 6;
        d.entities = line(0, 0, 0.01, 0) + arc(0.02, 0, 0.00004, 0, 180);
        double ext[4];
        ASSERT_EQ(import(d, ext), 0);
        std::vector<double> lines, radii;
        pieces(&lines, &radii);
        ASSERT_EQ(radii.size(), 1u);
        EXPECT_NEAR(radii[0], 0.04, 1e-9);
        import_lists_free();
        ehead_free(&draw_list);
    }
    {
        SCOPED_TRACE("a polyline in metres with sides of 0.06 mm");
        DxfText d;
        d.insunits = 6;
        d.entities = "  0\nLWPOLYLINE\n  8\n0\n 90\n4\n 70\n1\n 10\n0\n 20\n0\n 10\n0.01\n 20\n0\n 10\n0.01\n 20\n0.00006\n"
                     " 10\n0\n 20\n0.00006\n";
        double ext[4];
        ASSERT_EQ(import(d, ext), 0);
        ASSERT_EQ(draw_list.no, 1);
        ASSERT_EQ(draw_list.first->type, ET_PLINE);
        const PNODE* p = as_pline(draw_list.first);
        EXPECT_EQ(p->segs.no, 4);
        EXPECT_NEAR(p->box[3], 0.06, 1e-6);
        EXPECT_NEAR(p->ep.y, 0, 1e-12);
        import_lists_free();
        ehead_free(&draw_list);
    }
    struct Nested {
        const char* what;
        std::string blocks, entities;
        double want[4], tol;
    } nested[] = {
        {"a block placed at a thousand times its size with a line of 0.05 mm",
         block("TINY", line(0, 0, 0.00005, 0) + line(0.00005, 0, 0.00005, 0.00003)), insert("TINY", 1, 2, 1000),
         {1, 2, 1.05, 2.03}, 1e-6},
        // Centre (0.1, 0.2) in the middle block, turned by 30 degrees and
        // scaled by 10 in the outer one, then by 10 again at (5, 7): an arc
        // of radius 0.05 mm round (5 + 10 (cos 30 - 2 sin 30), 7 + 10 (sin 30
        // + 2 cos 30)) / 10.
        {"an arc of 0.1 mm across through three references of ten times",
         block("A", arc(0.0001, 0.0002, 0.00005, 10, 260)) +
             block("B", insert("A", 0, 0, 10)) + block("C", insert("B", 0, 0, 10, 30)),
         insert("C", 5, 7, 10), {0, 0, 0, 0}, 0},
    };
    for (const Nested& n : nested) {
        SCOPED_TRACE(n.what);
        reset_all_globals();
        settings();
        DxfText d;
        d.blocks = n.blocks;
        d.entities = n.entities;
        double ext[4];
        ASSERT_EQ(import(d, ext), 0);
        double got[4];
        ASSERT_EQ(ext_of_ehead(&draw_list, &got[0], &got[1], &got[2], &got[3], 1), 1);
        if (n.tol > 0) {
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], n.want[k], n.tol) << k;
        } else {
            const double kDeg = 3.14159265358979323846 / 180;
            const double cx = 5 + 10 * (0.001 * std::cos(30 * kDeg) - 0.002 * std::sin(30 * kDeg)) * 10;
            const double cy = 7 + 10 * (0.001 * std::sin(30 * kDeg) + 0.002 * std::cos(30 * kDeg)) * 10;
            EXPECT_LE(got[0], cx - 0.03);
            EXPECT_GE(got[0], cx - 0.05 - 1e-6);
            EXPECT_GE(got[2], cx + 0.03);
            EXPECT_LE(got[2], cx + 0.05 + 1e-6);
            EXPECT_NEAR(got[3] - got[1], 0.1, 0.03);
            EXPECT_LE(got[1], cy);
            EXPECT_GE(got[3], cy);
        }
        import_lists_free();
        ehead_free(&draw_list);
        ehead_free(&block_list);
    }
}

namespace {

int plot_runs() {
    const char* v = std::getenv("MV_DXF_PLOT_RUNS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 40;
}

// The test's own box of the drawn pieces, in millimetres, from points at
// fine steps along each.
struct FineBox {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, slack = 0;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

}  // namespace

// Seeded drawings of empty blocks, blocks of pieces a hundredth of a
// millimetre and more where they are drawn, and blocks of arcs and lines,
// in inches, millimetres, centimetres or metres, placed at scales from
// 1e-3 to 1e3 and turned: the drawing's extents and the plot's are the box
// of the drawn pieces found by the test's own fine steps along them, and
// the plot by extents draws inside its sheet.  MV_DXF_PLOT_RUNS drawings
// (40 by default).
TEST_F(DxfPlotExtents, SeededDrawingsOfEmptyAndTinyBlocksKeepEveryPiece) {
    const struct {
        int code;
        double mm;
    } units[] = {{1, 25.4}, {4, 1}, {5, 10}, {6, 1000}};
    const double kDeg = 3.14159265358979323846 / 180;
    for (int run = 0; run < plot_runs(); ++run) {
        SCOPED_TRACE("seed " + std::to_string(run));
        std::mt19937 rng(static_cast<unsigned>(run) * 7919u + 17u);
        std::uniform_real_distribution<double> uni(0, 1);
        auto log_between = [&](double lo, double hi) { return lo * std::pow(hi / lo, uni(rng)); };
        reset_all_globals();
        settings();
        const auto unit = units[rng() % 4];
        const double u = unit.mm;
        DxfText d;
        d.insunits = unit.code;
        FineBox want;
        // A piece of the size the cutter can cut, 0.01 to 1 mm where drawn,
        // in a block placed at the scale s.
        const double s_tiny = log_between(1e-3, 1e3);
        const double len_mm = log_between(0.01, 1);
        const double len = len_mm / (u * s_tiny);
        const double tx = (uni(rng) - 0.5) * 200 / u, ty = (uni(rng) - 0.5) * 200 / u;
        // An arc and a line in a block placed at s_arc, turned by rot.
        const double s_arc = log_between(1e-3, 1e3);
        const double r_mm = log_between(0.02, 50);
        const double r = r_mm / (u * s_arc);
        const double a0 = uni(rng) * 360, a1 = a0 + 5 + uni(rng) * 340;
        const double rot = uni(rng) * 360;
        const double ax = (uni(rng) - 0.5) * 200 / u, ay = (uni(rng) - 0.5) * 200 / u;
        d.blocks = block("EMPTY", "") + block("TINY", line(0, 0, len, 0)) +
                   block("ARCS", arc(r, 0, r, a0, a1) + line(0, 0, 0, r));
        d.entities = insert("EMPTY", (uni(rng) - 0.5) * 1000 / u, (uni(rng) - 0.5) * 1000 / u) +
                     insert("TINY", tx, ty, s_tiny) + insert("ARCS", ax, ay, s_arc, rot);
        // The test's own placing, in millimetres.
        const double k = s_arc * u, cr = std::cos(rot * kDeg), sr = std::sin(rot * kDeg);
        auto placed = [&](double x, double y, double* X, double* Y) {
            *X = ax * u + k * (x * cr - y * sr);
            *Y = ay * u + k * (x * sr + y * cr);
        };
        want.add(tx * u, ty * u);
        want.add(tx * u + len_mm, ty * u);
        const int n = 20000;
        for (int i = 0; i <= n; ++i) {
            const double t = (a0 + (a1 - a0) * i / n) * kDeg;
            double X, Y;
            placed(r + r * std::cos(t), r * std::sin(t), &X, &Y);
            want.add(X, Y);
        }
        const double step = (a1 - a0) * kDeg / n;
        want.slack = r_mm * step * step / 2 + 1e-7 * 600;
        for (double y : {0.0, r}) {
            double X, Y;
            placed(0, y, &X, &Y);
            want.add(X, Y);
        }
        double ext[4];
        ASSERT_EQ(import(d, ext), 0);
        double got[4];
        ASSERT_EQ(ext_of_ehead(&draw_list, &got[0], &got[1], &got[2], &got[3], 1), 1);
        const double tol = want.slack + 2e-6 * std::max({std::fabs(want.x0), std::fabs(want.x1), std::fabs(want.y0),
                                                         std::fabs(want.y1), 1.0});
        const double w[4] = {want.x0, want.y0, want.x1, want.y1};
        for (int q = 0; q < 4; ++q) EXPECT_NEAR(got[q], w[q], tol) << "the drawing's extents, " << q;
        ASSERT_EQ(plot_extents(&draw_list, &got[0], &got[1], &got[2], &got[3]), 0);
        for (int q = 0; q < 4; ++q) EXPECT_NEAR(got[q], w[q], tol) << "the plot's extents, " << q;
        std::filesystem::remove(plot_path);
        ASSERT_EQ(plot_fitted(), 0);
        const auto pts = pen_down_points(read_all(plot_path));
        ASSERT_FALSE(pts.empty());
        // Fitted with margins of a twentieth: every point on the sheet.
        for (auto [x, y] : pts) {
            EXPECT_GE(x, -1);
            EXPECT_GE(y, -1);
            EXPECT_LE(x, media_size * 40 + 1);
            EXPECT_LE(y, cfg_plot_height * 40 + 1);
        }
        import_lists_free();
        ehead_free(&draw_list);
        ehead_free(&block_list);
    }
}
