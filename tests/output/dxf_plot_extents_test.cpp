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
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/plugin.h"
#include "core/transform.h"
#include "files/import_file.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotjob.h"
#include "output/plotlang.h"
#include "output/plotsend.h"
#include "platform/msgbox.h"
#include "platform/reset.h"
#include "tests/support/own_fonts.h"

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
    // The settings of the plots, and the definition list as the program
    // starts a drawing: the default definition first (a block imported
    // into an empty list would be taken for it, and cut and measured as a
    // blank).
    void settings() {
        ehead_free(&block_list);
        init_block_list();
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
        return import_file(path, ext);
    }
    int import_file(const std::string& path, double ext[4]) {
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

namespace {

std::string insert_xy(const std::string& name, double x, double y, double sx, double sy) {
    char s[256];
    std::snprintf(s, sizeof s, "  0\nINSERT\n  8\n0\n  2\n%s\n 10\n%.17g\n 20\n%.17g\n 30\n0\n 41\n%.17g\n 42\n%.17g\n",
                  name.c_str(), x, y, sx, sy);
    return s;
}

std::string circle(double cx, double cy, double r) {
    char s[200];
    std::snprintf(s, sizeof s, "  0\nCIRCLE\n  8\n0\n 10\n%.17g\n 20\n%.17g\n 40\n%.17g\n", cx, cy, r);
    return s;
}

std::string ellipse(double cx, double cy, double mx, double my, double ratio, double u0, double u1) {
    char s[400];
    std::snprintf(s, sizeof s,
                  "  0\nELLIPSE\n  8\n0\n 10\n%.17g\n 20\n%.17g\n 11\n%.17g\n 21\n%.17g\n 40\n%.17g\n 41\n%.17g\n"
                  " 42\n%.17g\n",
                  cx, cy, mx, my, ratio, u0, u1);
    return s;
}

// The closed square (20, 20)-(30, 30) in millimetres, in a drawing of `u`
// millimetres a unit.
std::string square_in(double u) {
    char s[300];
    std::snprintf(s, sizeof s,
                  "  0\nLWPOLYLINE\n  8\n0\n 90\n4\n 70\n1\n 10\n%.17g\n 20\n%.17g\n 10\n%.17g\n 20\n%.17g\n"
                  " 10\n%.17g\n 20\n%.17g\n 10\n%.17g\n 20\n%.17g\n",
                  20 / u, 20 / u, 30 / u, 20 / u, 30 / u, 30 / u, 20 / u, 30 / u);
    return s;
}

// A drawn piece where it lands in the drawing, in millimetres: the
// instances walked down to their members (uniform placements only).
struct Placed {
    int type;
    DPT sp, ep, cp;
    double rad;
};
void placed_pieces(const ENODE* e, const XFORM& m, double k, std::vector<Placed>* out, int depth = 0) {
    auto at = [&](DPT p) { return DPT{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; };
    switch (e->type) {
    case ET_LINE:
    case ET_ARC_CW:
    case ET_ARC_CCW: {
        const SNODE* g = as_seg(e);
        const bool flip = m.a * m.d - m.b * m.c < 0 && e->type != ET_LINE;
        const int type = flip ? (e->type == ET_ARC_CW ? ET_ARC_CCW : ET_ARC_CW) : e->type;
        out->push_back({type, at(g->sp), at(g->ep), at(g->cp), k * pt_dist(g->sp, g->cp)});
        break;
    }
    case ET_CIRCLE:
        out->push_back({ET_CIRCLE, {}, {}, at(as_circle(e)->cp), k * as_circle(e)->rad});
        break;
    case ET_PLINE:
        for (const ENODE* s = as_pline(e)->segs.first; s; s = s->next) placed_pieces(s, m, k, out, depth);
        break;
    case ET_INSERT: {
        const INSERT* i = as_insert(e);
        const BLOCK* b = resolve_block(i->block);
        if (!b || depth > 16) break;
        XFORM inner;
        insert_xform(i, &inner);
        xform_concat(&inner, &m);
        for (const ENODE* s = b->members.first; s; s = s->next)
            placed_pieces(s, inner, k * std::fabs(i->xscale), out, depth + 1);
        break;
    }
    default:
        break;
    }
}

std::vector<Placed> drawing_pieces() {
    std::vector<Placed> out;
    const XFORM id{1, 0, 0, 1, 0, 0};
    for (const ENODE* e = draw_list.first; e; e = e->next) placed_pieces(e, id, 1, &out);
    return out;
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
        // A last side of 0.05 mm where drawn in a polyline of the block,
        // beside a line clear of the size the reader drops.
        {"a block placed at a thousand times its size with a polyline side of 0.05 mm",
         block("SIDE", line(0, 0, 0.01, 0) +
                           "  0\nLWPOLYLINE\n  8\n0\n 90\n3\n 70\n0\n 10\n0\n 20\n0\n 10\n0.01\n 20\n0\n"
                           " 10\n0.01\n 20\n0.00005\n"),
         insert("SIDE", 1, 2, 1000), {1, 2, 11, 2.05}, 1e-6},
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

// A reference at (x, y) with its own x and y scales, turned by rot degrees.
std::string insert_placed(const std::string& name, double x, double y, double sx, double sy, double rot) {
    char s[300];
    std::snprintf(s, sizeof s,
                  "  0\nINSERT\n  8\n0\n  2\n%s\n 10\n%.17g\n 20\n%.17g\n 30\n0\n 41\n%.17g\n 42\n%.17g\n"
                  " 50\n%.17g\n",
                  name.c_str(), x, y, sx, sy, rot);
    return s;
}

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
// millimetre and more where they are drawn, blocks of arcs and lines, and
// blocks of a circle and an ellipse either too small to cut (under 1e-4 mm
// across where drawn) or a thousandth of a millimetre and more, in inches,
// millimetres, centimetres, metres or microns, placed at scales from 1e-3
// to 1e3 and turned, and a line in a block shrunk inside blocks enlarged
// (two to four references deep, turned and mirrored), at the origin or a
// hundred metres out: the drawing's extents and the plot's are the box of
// the drawn pieces found by the test's own fine steps along them (to 1e-7
// of the distance out), and the plot by extents draws inside its sheet.
// MV_DXF_PLOT_RUNS drawings (40 by default).
TEST_F(DxfPlotExtents, SeededDrawingsOfEmptyAndTinyBlocksKeepEveryPiece) {
    const struct {
        int code;
        double mm;
    } units[] = {{1, 25.4}, {4, 1}, {5, 10}, {6, 1000}, {13, 0.001}};
    const double kDeg = 3.14159265358979323846 / 180;
    for (int run = 0; run < plot_runs(); ++run) {
        SCOPED_TRACE("seed " + std::to_string(run));
        std::mt19937 rng(static_cast<unsigned>(run) * 7919u + 17u);
        std::uniform_real_distribution<double> uni(0, 1);
        auto log_between = [&](double lo, double hi) { return lo * std::pow(hi / lo, uni(rng)); };
        reset_all_globals();
        settings();
        const auto unit = units[rng() % 5];
        const double u = unit.mm;
        DxfText d;
        d.insunits = unit.code;
        FineBox want;
        // A hundred metres out, one drawing in three.
        const double far = rng() % 3 == 0 ? 1e5 : 0;
        // A piece of the size the cutter can cut, 0.01 to 1 mm where drawn,
        // in a block placed at the scale s.
        const double s_tiny = log_between(1e-3, 1e3);
        const double len_mm = log_between(0.01, 1);
        const double len = len_mm / (u * s_tiny);
        const double tx = (far + (uni(rng) - 0.5) * 200) / u, ty = (far + (uni(rng) - 0.5) * 200) / u;
        // An arc and a line in a block placed at s_arc, turned by rot.
        const double s_arc = log_between(1e-3, 1e3);
        const double r_mm = log_between(0.02, 50);
        const double r = r_mm / (u * s_arc);
        const double a0 = uni(rng) * 360, a1 = a0 + 5 + uni(rng) * 340;
        const double rot = uni(rng) * 360;
        const double ax = (far + (uni(rng) - 0.5) * 200) / u, ay = (far + (uni(rng) - 0.5) * 200) / u;
        // A circle and an ellipse in a block placed at s_dot: each either
        // under 1e-4 mm across where drawn (it goes and widens nothing) or
        // 0.001 mm to 20 mm across.
        const double s_dot = log_between(1e-3, 1e3);
        const bool circle_cut = uni(rng) < 0.5, ellipse_cut = uni(rng) < 0.5;
        const double cr_mm = circle_cut ? log_between(5e-4, 10) : log_between(1e-8, 4e-5);
        const double ea_mm = ellipse_cut ? log_between(5e-4, 10) : log_between(1e-8, 4e-5);
        const double ratio = log_between(0.02, 1), etheta = uni(rng) * 360 * kDeg;
        const double eb_mm = ea_mm * ratio;
        const double dx = (far + (uni(rng) - 0.5) * 200) / u, dy = (far + (uni(rng) - 0.5) * 200) / u;
        const double k_dot = 1 / (u * s_dot);  // numbers of the block a millimetre where drawn
        const double ccx = 3 * k_dot, ccy = -2 * k_dot, ecx = -4 * k_dot, ecy = 5 * k_dot;
        char el[400];
        std::snprintf(el, sizeof el,
                      "  0\nELLIPSE\n  8\n0\n 10\n%.17g\n 20\n%.17g\n 11\n%.17g\n 21\n%.17g\n 40\n%.17g\n"
                      " 41\n0\n 42\n6.283185307179586\n",
                      ecx, ecy, ea_mm * k_dot * std::cos(etheta), ea_mm * k_dot * std::sin(etheta), ratio);
        d.blocks = block("EMPTY", "") + block("TINY", line(0, 0, len, 0)) +
                   block("ARCS", arc(r, 0, r, a0, a1) + line(0, 0, 0, r)) +
                   block("DOTS", circle(ccx, ccy, cr_mm * k_dot) + el);
        d.entities = insert("EMPTY", (far + (uni(rng) - 0.5) * 1000) / u, (far + (uni(rng) - 0.5) * 1000) / u) +
                     insert("TINY", tx, ty, s_tiny) + insert("ARCS", ax, ay, s_arc, rot) +
                     insert("DOTS", dx, dy, s_dot);
        // A line 2e-4 to 5 mm long where it lands, in the innermost of a
        // chain of two to four references: the innermost shrinks it (1e-6
        // to 1e-2), those between enlarge (10 to 1e4), the drawing's places
        // it at 1 to 1e3; each turned, and mirrored in x, y, both or
        // neither.  The test's own placing, outermost first.
        struct Ref {
            double sx, sy, rot;
        };
        std::vector<Ref> chain;
        const int depth = 2 + static_cast<int>(rng() % 3);
        double net = 1;
        for (int k = 0; k < depth; ++k) {
            const double s = k == depth - 1 ? log_between(1e-6, 1e-2) : k == 0 ? log_between(1, 1e3)
                                                                               : log_between(10, 1e4);
            const unsigned m = rng() % 4;
            chain.push_back({m & 1 ? -s : s, m & 2 ? -s : s, uni(rng) * 360});
            net *= s;
        }
        const double nl_mm = log_between(2e-4, 5), nang = uni(rng) * 360 * kDeg;
        const double nl = nl_mm / (u * net);
        const double nx = (far + (uni(rng) - 0.5) * 200) / u, ny = (far + (uni(rng) - 0.5) * 200) / u;
        const DPT nend{nl * std::cos(nang), nl * std::sin(nang)};
        d.blocks += block("N" + std::to_string(depth), line(0, 0, nend.x, nend.y));
        for (int k = 1; k < depth; ++k)
            d.blocks += block("N" + std::to_string(k),
                              insert_placed("N" + std::to_string(k + 1), 0, 0, chain[k].sx, chain[k].sy, chain[k].rot));
        d.entities += insert_placed("N1", nx, ny, chain[0].sx, chain[0].sy, chain[0].rot);
        for (DPT p : {DPT{0, 0}, nend}) {
            for (int k = depth - 1; k >= 0; --k) {
                const double x = chain[k].sx * p.x, y = chain[k].sy * p.y;
                const double c = std::cos(chain[k].rot * kDeg), sn = std::sin(chain[k].rot * kDeg);
                p = DPT{x * c - y * sn, x * sn + y * c};
            }
            want.add((nx + p.x) * u, (ny + p.y) * u);
        }
        // Where the circle and the ellipse are drawn, in millimetres.
        const double dotx = dx * u, doty = dy * u;
        if (circle_cut) {
            want.add(dotx + 3 - cr_mm, doty - 2 - cr_mm);
            want.add(dotx + 3 + cr_mm, doty - 2 + cr_mm);
        }
        if (ellipse_cut) {
            // Its box in closed form: half widths sqrt(a^2 cos^2 + b^2 sin^2)
            // and sqrt(a^2 sin^2 + b^2 cos^2).
            const double c = std::cos(etheta), s = std::sin(etheta);
            const double hx = std::sqrt(ea_mm * ea_mm * c * c + eb_mm * eb_mm * s * s);
            const double hy = std::sqrt(ea_mm * ea_mm * s * s + eb_mm * eb_mm * c * c);
            want.add(dotx - 4 - hx, doty + 5 - hy);
            want.add(dotx - 4 + hx, doty + 5 + hy);
        }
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
        // Placements keep their scales and turns single precision: 2e-6 of
        // the drawing's size; far out the numbers keep 1e-7 of their size.
        const double tol = want.slack + 2e-6 * 600 + 1e-7 * far;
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

namespace {

// The length of a drawn piece where it lands (a circle by its turn).
double placed_length(const Placed& p) {
    if (p.type == ET_LINE) return pt_dist(p.sp, p.ep);
    const double kTurn = 2 * 3.14159265358979323846;
    if (p.type == ET_CIRCLE) return kTurn * p.rad;
    double a0 = std::atan2(p.sp.y - p.cp.y, p.sp.x - p.cp.x), a1 = std::atan2(p.ep.y - p.cp.y, p.ep.x - p.cp.x);
    double sweep = p.type == ET_ARC_CW ? a0 - a1 : a1 - a0;
    while (sweep <= 1e-12) sweep += kTurn;
    return sweep * p.rad;
}

// The length of an arc of the given chord and DXF bulge (the tangent of a
// quarter of its sweep).
double bulge_arc_length(double chord, double bulge) {
    const double sweep = 4 * std::atan(std::fabs(bulge));
    return sweep * chord * (1 + bulge * bulge) / (4 * std::fabs(bulge));
}

}  // namespace

// Blocks placed inside one another, in the drawings of the fixtures:
// a block of pieces 1e-7 cm and less placed through a reference of a
// thousand times, mirrored in x and y on the way (pieces of 0.0006 to
// 0.006 mm where they land), and a block placed at 1.4753e-5 inside blocks
// placed at 731 and 623.3 times (a line, a polyline and an elliptic arc of
// some 24 mm where they land).  Every piece of 1e-4 mm or more where it
// lands comes in at its length, the pieces under that go, and the
// drawing's extents and the plot's are those of everything drawn: the plot
// by extents draws inside its sheet.
TEST_F(DxfPlotExtents, PiecesOfBlocksNestedInsideOneAnotherAreKeptWhereTheyLand) {
    // The placements as the files give them, multiplied: the references
    // and the drawing's unit.
    const double net_cm = 1000 * 10;
    const double net_l3 = 623.3 * 731 * 1.4753e-5, side = 3.5703960671325996 * net_l3;
    // The elliptic arc: centre (0, 0), major axis (side, 0), ratio 0.035,
    // from parameter 0.5 to 4, by the test's own fine steps.
    std::vector<DPT> arc_pts;
    double arc_len = 0;
    for (int i = 0; i <= 200000; ++i) {
        const double t = 0.5 + 3.5 * i / 200000;
        arc_pts.push_back(DPT{side * std::cos(t), 0.035 * side * std::sin(t)});
        if (i > 0) arc_len += pt_dist(arc_pts[i - 1], arc_pts.back());
    }
    struct Case {
        const char* file;             // a fixture, or the drawing made below
        std::vector<double> lengths;  // every piece that comes in, in millimetres
        std::vector<DPT> drawn;       // the points whose box the extents are
        bool curve = false;           // the arcs of the drawing are one curve's, summed
    } cases[] = {
        {"nested-mirrored-references-of-micro-pieces-cm.dxf",
         {10, 10, 10, 10,
          2 * 3.14159265358979323846 * 1.819903842302849e-08 * net_cm,
          222.51456190454644 / 180 * 3.14159265358979323846 * 7.048101607233239e-08 * net_cm,
          (4.115515728572327e-06 - 4.000000000000001e-06) * net_cm, 2.3103145714465246e-07 * net_cm,
          bulge_arc_length((5.128547505400418e-06 - 5e-06) * net_cm, -1), 2.570950108008346e-07 * net_cm,
          bulge_arc_length((6.186002459196683e-06 - 6.000000000000001e-06) * net_cm, 0.4),
          3.7200491839336363e-07 * net_cm},
         {{0, 0}, {10, 10}}},
        {"block-shrunk-inside-enlarged-blocks-lines-mm.dxf",
         {10, 10, side * std::sqrt(2.0), side, side},
         {{0, 0}, {side, side}, {side, -side}, {40, 40}, {50, 50}}},
        {"block-shrunk-inside-enlarged-blocks-elliptic-arc.dxf", {side * std::sqrt(2.0), arc_len}, {}, true},
        {nullptr, {side * std::sqrt(2.0)}, {}},
    };
    // The same nesting of a block holding a line alone, drawn by the test:
    // no piece of the file is near the size the reader drops.
    DxfText made;
    made.blocks = block("L3", line(0, 0, 3.5703960671325996, 3.5703960671325996)) +
                  block("L2", insert("L3", 0, 0, 1.4753e-5)) + block("L1", insert("L2", 0, 0, 731));
    made.entities = insert("L1", 0, 0, 623.3);
    cases[3].drawn = {{0, 0}, {side, side}};
    cases[2].drawn = arc_pts;
    cases[2].drawn.push_back(DPT{0, 0});
    cases[2].drawn.push_back(DPT{side, side});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "a line in a block shrunk inside enlarged blocks");
        reset_all_globals();
        settings();
        double ext[4];
        ASSERT_EQ(c.file ? import_file(std::string(MV_FIXTURES_DIR) + "/dxf/" + c.file, ext) : import(made, ext), 0);
        FineBox want;
        for (const DPT& p : c.drawn) want.add(p.x, p.y);
        const double w[4] = {want.x0, want.y0, want.x1, want.y1};
        const double tol = 1e-6 * (1 + std::fabs(want.x1 - want.x0) + std::fabs(want.y1 - want.y0));

        // The pieces, by their lengths where they land: lines, arcs,
        // circles and polylines' sides; the arcs an elliptic arc is drawn
        // with, summed.
        std::vector<double> got;
        double curve = 0;
        for (const Placed& p : drawing_pieces()) {
            const double len = placed_length(p);
            if (c.curve && p.type != ET_LINE)
                curve += len;
            else
                got.push_back(len);
        }
        if (curve > 0) got.push_back(curve);
        std::vector<double> expected = c.lengths;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got.size(), expected.size()) << "pieces that come in";
        for (size_t k = 0; k < got.size() && got.size() == expected.size(); ++k)
            EXPECT_NEAR(got[k], expected[k], 2e-4 * expected[k] + 1e-12) << "piece " << k;

        double box[4];
        EXPECT_EQ(ext_of_ehead(&draw_list, &box[0], &box[1], &box[2], &box[3], 1), 1);
        for (int q = 0; q < 4; ++q) EXPECT_NEAR(box[q], w[q], tol) << "the drawing's extents, " << q;
        EXPECT_EQ(plot_extents(&draw_list, &box[0], &box[1], &box[2], &box[3]), 0);
        for (int q = 0; q < 4; ++q) EXPECT_NEAR(box[q], w[q], tol) << "the plot's extents, " << q;
        std::filesystem::remove(plot_path);
        if (plot_fitted() == 0) {
            const auto pts = pen_down_points(read_all(plot_path));
            EXPECT_FALSE(pts.empty());
            for (auto [x, y] : pts) {
                EXPECT_GE(x, -1);
                EXPECT_GE(y, -1);
                EXPECT_LE(x, media_size * 40 + 1);
                EXPECT_LE(y, cfg_plot_height * 40 + 1);
            }
        } else {
            ADD_FAILURE() << "the drawing is not plotted";
        }
        import_lists_free();
        ehead_free(&draw_list);
        ehead_free(&block_list);
    }
}

namespace {

constexpr double kTurnHalf = 3.14159265358979323846;

// A TEXT entity as an R2010 writer puts it: insertion point, height,
// turn, width factor and slant, the justification and its second point.
std::string text_entity(const std::string& s, double x, double y, double h, double rot, int hjust, int vjust,
                        double x2, double y2, double wf = 1, double oblique = 0) {
    char g[600];
    std::snprintf(g, sizeof g,
                  "  0\nTEXT\n  5\n2A\n100\nAcDbEntity\n  8\n0\n100\nAcDbText\n 10\n%.17g\n 20\n%.17g\n 30\n0\n"
                  " 40\n%.17g\n  1\n%s\n 50\n%.17g\n 41\n%.17g\n 51\n%.17g\n  7\nStandard\n 72\n%d\n"
                  " 11\n%.17g\n 21\n%.17g\n 31\n0\n100\nAcDbText\n 73\n%d\n",
                  x, y, h, s.c_str(), rot, wf, oblique, hjust, x2, y2, vjust);
    return g;
}

// An MTEXT entity: insertion point, character height, attachment point
// (1 top left .. 9 bottom right), turn, and its contents with escapes.
std::string mtext_entity(const std::string& s, double x, double y, double h, double rot, int attach) {
    char g[800];
    std::snprintf(g, sizeof g,
                  "  0\nMTEXT\n  5\n2B\n100\nAcDbEntity\n  8\n0\n100\nAcDbMText\n 10\n%.17g\n 20\n%.17g\n 30\n0\n"
                  " 40\n%.17g\n 41\n200\n 71\n%d\n 72\n1\n  1\n%s\n  7\nStandard\n 50\n%.17g\n",
                  x, y, h, attach, s.c_str(), rot);
    return g;
}

// The box of every stroke drawn, from points at fine steps along each
// piece, the instances walked down to their members (the test's own walk,
// not the program's boxes): lines by their ends, arcs every 0.2 degrees,
// curves at 500 steps.
struct StrokeBox {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    int pieces = 0;
    void add(const XFORM& m, DPT p) {
        const double x = m.a * p.x + m.c * p.y + m.e, y = m.b * p.x + m.d * p.y + m.f;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    void piece(const ENODE* e, const XFORM& m, int depth) {
        if (layer_table.GetState(e->layer) == LAYER_OFF) return;
        switch (e->type) {
        case ET_LINE:
            add(m, as_seg(e)->sp);
            add(m, as_seg(e)->ep);
            ++pieces;
            break;
        case ET_ARC_CW:
        case ET_ARC_CCW:
        case ET_CIRCLE: {
            DPT c, s, t;
            if (e->type == ET_CIRCLE) {
                c = as_circle(e)->cp;
                s = t = DPT{c.x + as_circle(e)->rad, c.y};
            } else {
                c = as_seg(e)->cp, s = as_seg(e)->sp, t = as_seg(e)->ep;
            }
            const double r = std::hypot(s.x - c.x, s.y - c.y);
            double a0 = std::atan2(s.y - c.y, s.x - c.x), a1 = std::atan2(t.y - c.y, t.x - c.x);
            double sweep = e->type == ET_ARC_CW ? a0 - a1 : a1 - a0;
            while (sweep <= 1e-12) sweep += 2 * kTurnHalf;
            const double dir = e->type == ET_ARC_CW ? -1 : 1;
            const int n = std::max(8, static_cast<int>(sweep / (0.2 * kTurnHalf / 180)));
            for (int i = 0; i <= n; ++i) {
                const double a = a0 + dir * sweep * i / n;
                add(m, DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)});
            }
            ++pieces;
            break;
        }
        case ET_BEZIER3:
        case ET_BEZIER4: {
            const SNODE* g = as_seg(e);
            DPT c1 = g->cp, c2 = g->cp2;
            if (e->type == ET_BEZIER3) {
                c1 = DPT{g->sp.x + 2.0 / 3 * (g->cp.x - g->sp.x), g->sp.y + 2.0 / 3 * (g->cp.y - g->sp.y)};
                c2 = DPT{g->ep.x + 2.0 / 3 * (g->cp.x - g->ep.x), g->ep.y + 2.0 / 3 * (g->cp.y - g->ep.y)};
            }
            const int n = 500;
            for (int i = 0; i <= n; ++i) {
                const double t = static_cast<double>(i) / n, u = 1 - t;
                const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
                add(m, DPT{b0 * g->sp.x + b1 * c1.x + b2 * c2.x + b3 * g->ep.x,
                           b0 * g->sp.y + b1 * c1.y + b2 * c2.y + b3 * g->ep.y});
            }
            ++pieces;
            break;
        }
        case ET_PLINE:
            for (const ENODE* s = as_pline(e)->segs.first; s; s = s->next) piece(s, m, depth);
            break;
        case ET_INSERT: {
            const INSERT* i = as_insert(e);
            const BLOCK* b = resolve_block(i->block);
            if (!b || depth > 16) break;
            XFORM inner;
            insert_xform(i, &inner);
            xform_concat(&inner, &m);
            for (const ENODE* s = b->members.first; s; s = s->next) piece(s, inner, depth + 1);
            break;
        }
        default:
            break;
        }
    }
};

// The strokes an absolute HPGL stream draws: from where the pen stands to
// each point it reaches with the pen down, in steps.
struct Stroke {
    double x0, y0, x1, y1;
};
std::vector<Stroke> pen_down_segments(const std::string& hpgl) {
    std::vector<Stroke> out;
    bool down = false;
    double x = 0, y = 0;
    std::stringstream in(hpgl);
    std::string cmd;
    while (std::getline(in, cmd, ';')) {
        if (cmd == "PD") down = true;
        if (cmd == "PU") down = false;
        long px, py;
        if (std::sscanf(cmd.c_str(), "PA%ld,%ld", &px, &py) != 2) continue;
        if (down) out.push_back({x, y, static_cast<double>(px), static_cast<double>(py)});
        x = static_cast<double>(px);
        y = static_cast<double>(py);
    }
    return out;
}

// How much of the strokes `want` lies farther than `slack` steps from every
// stroke of `got` (in millimetres at 40 steps a millimetre, looked at every
// quarter step), and the first such place.
struct StrokeCover {
    double missed = 0;
    std::pair<double, double> at{0, 0};
};
StrokeCover strokes_cover(const std::vector<Stroke>& got, const std::vector<Stroke>& want, double slack) {
    // The strokes of `got` by the cells of 16 steps their boxes touch.
    const double cell = 16;
    std::map<std::pair<long, long>, std::vector<size_t>> cells;
    for (size_t k = 0; k < got.size(); ++k) {
        const Stroke& s = got[k];
        const long cx0 = std::lround(std::floor((std::min(s.x0, s.x1) - slack) / cell));
        const long cx1 = std::lround(std::floor((std::max(s.x0, s.x1) + slack) / cell));
        const long cy0 = std::lround(std::floor((std::min(s.y0, s.y1) - slack) / cell));
        const long cy1 = std::lround(std::floor((std::max(s.y0, s.y1) + slack) / cell));
        for (long cx = cx0; cx <= cx1; ++cx)
            for (long cy = cy0; cy <= cy1; ++cy) cells[{cx, cy}].push_back(k);
    }
    auto near_got = [&](double x, double y) {
        const auto it = cells.find({std::lround(std::floor(x / cell)), std::lround(std::floor(y / cell))});
        if (it == cells.end()) return false;
        for (size_t k : it->second) {
            const Stroke& s = got[k];
            const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            if (std::hypot(s.x0 + t * dx - x, s.y0 + t * dy - y) <= slack) return true;
        }
        return false;
    };
    StrokeCover c;
    for (const Stroke& s : want) {
        const double len = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
        const int n = std::max(1, static_cast<int>(std::ceil(len * 4)));
        for (int i = 0; i <= n; ++i) {
            const double x = s.x0 + (s.x1 - s.x0) * i / n, y = s.y0 + (s.y1 - s.y0) * i / n;
            if (near_got(x, y)) continue;
            if (c.missed == 0) c.at = {x, y};
            c.missed += len / n / 40;
        }
    }
    return c;
}

}  // namespace

// Texts and multiline texts in the program's own fonts and in a TrueType
// font, at the top of the drawing and in a block placed at (2, -2) (as it
// stands, and halved, turned and mirrored), in every justification and
// attachment, turned, narrowed and slanted: the drawing's extents (as zoom
// to extents takes them) and the plot's hold every stroke of every glyph,
// and a plot whose window is the drawing's extents draws every stroke the
// plot of a wider window draws.  (A letter's flat foot or upright stem lying
// on the window's edge came out a rounding outside it and was dropped whole:
// up to 4.8 mm of a letter missing.)
TEST_F(DxfPlotExtents, TextsPlottedByTheirExtentsKeepEveryGlyphStroke) {
    struct Text {
        const char* what;
        bool mtext;
        std::string s;
    } texts[] = {
        {"Latin letters reaching left and down", false, "jJ/(fgQy7"},
        {"Chinese characters", false, "\xE5\xBA\x97\xE9\x9D\xA2\xE6\x8B\x9B\xE7\x89\x8C"},
        {"mixed", false, "(j\xE5\xBA\x97" "f)"},
        {"two lines", true, "jJ/(fgQy7\\P\xE5\xBA\x97\xE9\x9D\xA2\xE6\x8B\x9B\xE7\x89\x8C"},
        {"a TrueType font", true, "{\\fDejaVu Sans|b0|i0;jJ/(fgQy7}\\Pj\xE5\xBA\x97"},
        {"a stacked fraction", true, "j\\S1/2;f"},
    };
    struct Place {
        const char* what;
        bool in_block;
        double scale, rot;
    } places[] = {{"at the top", false, 1, 0},
                  {"in a block at (2, -2)", true, 1, 0},
                  {"in a block at (2, -2), halved and turned", true, 0.5, 30},
                  {"in a block at (2, -2), mirrored", true, -1, 0}};
    const double rots[] = {0, 37, 90, 200};
    const double heights[] = {2.5, 7, 13};
    int drawing = 0;
    for (const Text& t : texts) {
        for (const Place& p : places) {
            for (int align = 0; align < (t.mtext ? 9 : 12); ++align) {
                ++drawing;
                const double rot = rots[drawing % 4], h = heights[drawing % 3];
                SCOPED_TRACE(std::string(t.what) + ", " + p.what + ", alignment " + std::to_string(align) +
                             ", turned " + std::to_string(rot) + ", height " + std::to_string(h));
                reset_all_globals();
                settings();
                use_own_fonts(MV_STAGED_DATA_DIR);
                FontCatalog::SetTtfFolder("/usr/share/fonts/truetype/dejavu");
                en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf");
                en_font_catalog.Select(0);
                media_size = cfg_plot_height = 400;
                hard_clip[0] = hard_clip[1] = 0;
                hard_clip[2] = hard_clip[3] = 400;
                plot_copies = 1;
                std::string e;
                if (t.mtext) {
                    e = mtext_entity(t.s, 0, 0, h, rot, align + 1);
                } else {
                    // The justifications: left, centre, right on the base
                    // line, then on the bottom, middle and top lines, then
                    // aligned and fitted between two points, and middle.
                    const int hj[12] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 5, 4};
                    const int vj[12] = {0, 0, 0, 1, 1, 1, 2, 2, 3, 0, 0, 0};
                    const double c = std::cos(rot * kTurnHalf / 180), s = std::sin(rot * kTurnHalf / 180);
                    e = text_entity(t.s, 0, 0, h, rot, hj[align], vj[align], 40 * c, 40 * s,
                                    align % 4 == 1 ? 0.7 : 1, align % 5 == 2 ? 15 : 0);
                }
                DxfText d;
                if (p.in_block) {
                    d.blocks = block("T", e);
                    char g[300];
                    std::snprintf(g, sizeof g,
                                  "  0\nINSERT\n  8\n0\n  2\nT\n 10\n2\n 20\n-2\n 30\n0\n 41\n%.17g\n 42\n%.17g\n"
                                  " 50\n%.17g\n",
                                  p.scale, std::fabs(p.scale), p.rot);
                    d.entities = g;
                } else {
                    d.entities = e;
                }
                double ext[4];
                ASSERT_EQ(import(d, ext), 0);
                ASSERT_GT(draw_list.no, 0);
                StrokeBox want;
                const XFORM id{1, 0, 0, 1, 0, 0};
                for (const ENODE* n = draw_list.first; n; n = n->next) want.piece(n, id, 0);
                ASSERT_GT(want.pieces, 0);
                const double tol = 0.03;
                double z[4];
                ASSERT_EQ(ext_of_ehead(&draw_list, &z[0], &z[1], &z[2], &z[3], 1), 1);
                EXPECT_LE(z[0], want.x0 + tol) << "the drawing's extents, left";
                EXPECT_LE(z[1], want.y0 + tol) << "the drawing's extents, bottom";
                EXPECT_GE(z[2], want.x1 - tol) << "the drawing's extents, right";
                EXPECT_GE(z[3], want.y1 - tol) << "the drawing's extents, top";
                double pe[4];
                ASSERT_EQ(plot_extents(&draw_list, &pe[0], &pe[1], &pe[2], &pe[3]), 0);
                EXPECT_LE(pe[0], want.x0 + tol) << "the plot's extents, left";
                EXPECT_LE(pe[1], want.y0 + tol) << "the plot's extents, bottom";
                EXPECT_GE(pe[2], want.x1 - tol) << "the plot's extents, right";
                EXPECT_GE(pe[3], want.y1 - tol) << "the plot's extents, top";
                // A window 20 wider all round cuts nothing: its strokes,
                // the plot's extents' corner at the sheet's origin, are the
                // drawing's.  Every one lies within the extents.
                std::filesystem::remove(plot_path);
                ASSERT_EQ(plot_single(pe[0] - 20, pe[1] - 20, pe[2] + 20, pe[3] + 20, 1.0), 0);
                const auto wide = pen_down_points(read_all(plot_path));
                ASSERT_FALSE(wide.empty());
                std::filesystem::rename(plot_path, plot_path + ".wide");
                const double sx = (pe[2] - pe[0]) * 40, sy = (pe[3] - pe[1]) * 40, slack = tol * 40;
                long lost = 0;
                double worst = 0;
                for (auto [x, y] : wide) {
                    const double out = std::max({-x - 0.0, x - sx, -y - 0.0, y - sy});
                    if (out > slack) ++lost;
                    worst = std::max(worst, out / 40);
                }
                EXPECT_EQ(lost, 0) << "pen-down points outside the plot's extents, the farthest " << worst << " mm";
                // The window at the drawing's extents draws every stroke the
                // wider window draws, to within 0.03 mm.
                std::filesystem::remove(plot_path);
                ASSERT_EQ(plot_single(z[0], z[1], z[2], z[3], 1.0), 0);
                const StrokeCover cover = strokes_cover(pen_down_segments(read_all(plot_path)),
                                                        pen_down_segments(read_all(plot_path + ".wide")), slack);
                EXPECT_EQ(cover.missed, 0.0)
                    << "mm of strokes the window at the drawing's extents left out, the first near ("
                    << cover.at.first / 40.0 << ", " << cover.at.second / 40.0 << ") on the sheet";
                import_lists_free();
                ehead_free(&draw_list);
                ehead_free(&block_list);
            }
        }
    }
}

// Circles far smaller than anything a tool cuts (a radius of 1e-6 mm where
// drawn), alone, in blocks placed evenly and unevenly, in the units a
// drawing names, beside a reference to a block of an attribute definition
// and a block of an arc and a circle as small: the square's extents are the
// drawing's, the plot's and the plug-in's (a circle was kept whatever its
// size, and stretched them out to it).
TEST_F(DxfPlotExtents, TinyCirclesBesideASquareLeaveItsExtents) {
    const std::string attdef = "  0\nATTDEF\n  8\n0\n 10\n1\n 20\n1\n 40\n2.5\n  1\nX\n  3\nTag?\n  2\nTAG\n 70\n0\n";
    struct Case {
        const char* what;
        int insunits;
        double u;
        std::string blocks, entities;
    } cases[] = {
        {"in the drawing", 4, 1, "", circle(100, 100, 1e-6)},
        {"in a drawing in metres", 6, 1000, "", circle(0.1, 0.1, 1e-9)},
        {"in a drawing in inches", 1, 25.4, "", circle(100 / 25.4, 100 / 25.4, 1e-6 / 25.4)},
        {"in a block placed at its size", 4, 1, block("DOT", circle(0, 0, 1e-6)), insert("DOT", 100, 100)},
        {"in a block placed at 2 by 0.5", 4, 1, block("DOT", circle(0, 0, 1e-6)),
         insert_xy("DOT", 100, 100, 2, 0.5)},
        {"in a block placed at ten times", 4, 1, block("DOT", circle(0, 0, 1e-6)), insert("DOT", 100, 100, 10)},
        {"in a block in centimetres placed at 2 by 0.5", 5, 10, block("DOT", circle(0, 0, 1e-7)),
         insert_xy("DOT", 10, 10, 2, 0.5)},
        {"beside an attribute definition and a nested block of an arc and a circle", 4, 1,
         block("ATT", attdef) + block("INNER", arc(0, 0, 0.00003, 0, 90) + circle(0.00002, 0, 0.00001)) +
             block("OUTER", insert("INNER", 0, 0)),
         insert("ATT", 150, 150) + insert("OUTER", 160, 160) + insert_xy("OUTER", -40, 90, 2, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all_globals();
        settings();
        DxfText d;
        d.insunits = c.insunits;
        d.blocks = c.blocks;
        d.entities = c.entities + square_in(c.u);
        double ext[4];
        ASSERT_EQ(import(d, ext), 0);
        const double want[4] = {20, 20, 30, 30};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(ext[k], want[k], 1e-9) << "the plug-in's extents, " << k;
        double got[4];
        ASSERT_EQ(ext_of_ehead(&draw_list, &got[0], &got[1], &got[2], &got[3], 1), 1);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << "the drawing's extents, " << k;
        ASSERT_EQ(plot_extents(&draw_list, &got[0], &got[1], &got[2], &got[3]), 0);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << "the plot's extents, " << k;
        import_lists_free();
        ehead_free(&draw_list);
        ehead_free(&block_list);
    }
}

// Narrow ellipses and elliptic arcs, the same in every unit a drawing
// names, come in at their width: a full ellipse 40 x 1.8 mm turned by 30
// degrees and an arc of an ellipse 9.4 x 0.19 mm, both judged by their
// exact boxes (in metres the ellipse came in as a straight line, the arc
// 0.094 mm off).
TEST_F(DxfPlotExtents, NarrowEllipsesComeInAtTheirWidthInEveryUnit) {
    const double kDeg = kTurnHalf / 180;
    const struct {
        int code;
        double mm;
    } units[] = {{4, 1}, {5, 10}, {6, 1000}, {1, 25.4}, {13, 0.001}};
    for (const auto& unit : units) {
        const double u = unit.mm;
        for (int shape = 0; shape < 2; ++shape) {
            SCOPED_TRACE(std::string(shape == 0 ? "the ellipse" : "the elliptic arc") + " in units of " +
                         std::to_string(u) + " mm");
            reset_all_globals();
            settings();
            // Semi-axes a and b, turned by phi, centre (cx, cy), from u0 to
            // u1, all in millimetres.
            const double a = shape == 0 ? 20 : 4.7, b = shape == 0 ? 0.9 : 0.095;
            const double phi = shape == 0 ? 30 * kDeg : 0, cx = 50, cy = 40;
            const double u0 = shape == 0 ? 0 : 0.2, u1 = shape == 0 ? 2 * kTurnHalf : 2.9;
            DxfText d;
            d.insunits = unit.code;
            d.entities = ellipse(cx / u, cy / u, a * std::cos(phi) / u, a * std::sin(phi) / u, b / a, u0, u1);
            double ext[4];
            ASSERT_EQ(import(d, ext), 0);
            double want[4] = {1e300, 1e300, -1e300, -1e300};
            const int n = 200000;
            for (int i = 0; i <= n; ++i) {
                const double t = u0 + (u1 - u0) * i / n;
                const double x = a * std::cos(t), y = b * std::sin(t);
                const double X = cx + x * std::cos(phi) - y * std::sin(phi), Y = cy + x * std::sin(phi) + y * std::cos(phi);
                want[0] = std::min(want[0], X), want[1] = std::min(want[1], Y);
                want[2] = std::max(want[2], X), want[3] = std::max(want[3], Y);
            }
            double got[4];
            ASSERT_EQ(ext_of_ehead(&draw_list, &got[0], &got[1], &got[2], &got[3], 1), 1);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 0.003) << "the drawing's extents, " << k;
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(ext[k], want[k], 0.003) << "the plug-in's extents, " << k;
            if (shape == 0) EXPECT_NEAR(got[3] - got[1], 2 * std::sqrt(a * a * 0.25 + b * b * 0.75), 0.003);
            import_lists_free();
            ehead_free(&draw_list);
            ehead_free(&block_list);
        }
    }
}

// Polylines whose pieces are 0.0006 to 0.005 mm where drawn, straight and
// bulged, in a block of a drawing in metres placed at a hundred times, in
// centimetres at a thousand, and in inches: every piece comes in at its
// length and radius, and the import says nothing (the bulged pieces had no
// centre in the file's numbers, and the whole polyline was dropped with a
// message about an ellipse).
TEST_F(DxfPlotExtents, BulgedPolylinesOfTinyPiecesKeepEveryPiece) {
    // Vertices in millimetres as drawn, each with the bulge of the piece
    // leaving it.
    const struct {
        double x, y, bulge;
    } v[] = {{0, 0, 0}, {0.003, 0, 0.4}, {0.003, 0.0006, -0.3}, {0.003, 0.0056, 1}, {0.0015, 0.0056, 0},
             {0, 0.0056, 0}};
    const int nv = 6;
    struct Case {
        const char* what;
        int insunits;
        double u, scale;  // millimetres a unit, the block's placement (0: none)
    } cases[] = {{"in metres, in a block at a hundred times", 6, 1000, 100},
                 {"in centimetres, in a block at a thousand times", 5, 10, 1000},
                 {"in inches", 1, 25.4, 0},
                 {"in inches, in a block at ten times", 1, 25.4, 10},
                 {"in millimetres", 4, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all_globals();
        settings();
        msg_capture().clear();
        const double k = c.u * (c.scale > 0 ? c.scale : 1);  // millimetres a number of the file
        std::string pl = "  0\nLWPOLYLINE\n  8\n0\n 90\n" + std::to_string(nv) + "\n 70\n0\n";
        for (int i = 0; i < nv; ++i) {
            char g[200];
            std::snprintf(g, sizeof g, " 10\n%.17g\n 20\n%.17g\n 42\n%.17g\n", v[i].x / k, v[i].y / k, v[i].bulge);
            pl += g;
        }
        DxfText d;
        d.insunits = c.insunits;
        if (c.scale > 0) {
            d.blocks = block("P", pl);
            d.entities = insert("P", 0, 0, c.scale);
        } else {
            d.entities = pl;
        }
        d.entities += line(10 / c.u, 0, 20 / c.u, 0);
        double ext[4];
        ASSERT_EQ(import(d, ext), 0);
        EXPECT_TRUE(msg_capture().boxes.empty());
        std::vector<Placed> got = drawing_pieces();
        ASSERT_EQ(got.size(), static_cast<size_t>(nv)) << "five pieces and the line";
        for (int i = 0; i + 1 < nv; ++i) {
            SCOPED_TRACE("piece " + std::to_string(i));
            const Placed& p = got[static_cast<size_t>(i)];
            const DPT a{v[i].x, v[i].y}, b{v[i + 1].x, v[i + 1].y};
            EXPECT_NEAR(p.sp.x, a.x, 1e-12);
            EXPECT_NEAR(p.sp.y, a.y, 1e-12);
            EXPECT_NEAR(p.ep.x, b.x, 1e-12);
            EXPECT_NEAR(p.ep.y, b.y, 1e-12);
            if (v[i].bulge == 0) {
                EXPECT_EQ(p.type, ET_LINE);
                continue;
            }
            const double turn = 4 * std::atan(v[i].bulge);
            EXPECT_EQ(p.type, turn > 0 ? ET_ARC_CCW : ET_ARC_CW);
            EXPECT_NEAR(p.rad, pt_dist(a, b) / 2 / std::sin(std::fabs(turn) / 2), 1e-12);
            EXPECT_NEAR(pt_dist(p.ep, p.cp), p.rad, 1e-12);
        }
        import_lists_free();
        ehead_free(&draw_list);
        ehead_free(&block_list);
    }
}

// Circles of 0.006 and 0.0015 mm round, in a block placed through two
// references of a hundred thousand times, come in at their size (they came
// in at 7.8e-8 and 1.8e-8 mm); a third, 0.0001 mm round, is left out and
// the drawing's extents are the square's.
TEST_F(DxfPlotExtents, CirclesInNestedEnlargingReferencesComeInAtTheirSize) {
    const double kTurn = 2 * kTurnHalf;
    const double grow = 1e10;
    DxfText d;
    d.blocks = block("DOTS", circle(0, 0, 0.006 / kTurn / grow) + circle(0.5 / grow, 0, 0.0015 / kTurn / grow) +
                                 circle(1 / grow, 0, 0.00003 / kTurn / grow)) +
               block("MID", insert("DOTS", 0, 0, 1e5));
    d.entities = insert("MID", 24, 25, 1e5) + kSquare;
    double ext[4];
    ASSERT_EQ(import(d, ext), 0);
    std::vector<Placed> got = drawing_pieces();
    std::vector<double> radii;
    for (const Placed& p : got)
        if (p.type == ET_CIRCLE) radii.push_back(p.rad);
    ASSERT_EQ(radii.size(), 2u);
    std::sort(radii.begin(), radii.end());
    EXPECT_NEAR(radii[0], 0.0015 / kTurn, 1e-12);
    EXPECT_NEAR(radii[1], 0.006 / kTurn, 1e-12);
    double box[4];
    ASSERT_EQ(ext_of_ehead(&draw_list, &box[0], &box[1], &box[2], &box[3], 1), 1);
    const double want[4] = {20, 20, 30, 30};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[k], want[k], 1e-6) << k;
}

// A block of a 10 mm line and a circle 2e-5 mm wide far to one side, placed
// a hundred times larger on a layer that is off (where the circle is 2e-3
// mm wide and a piece to cut) and a hundred times smaller where it is
// shown (where the circle is 2e-7 mm wide, and then 10 mm from the line),
// alone and in rows: the small reference draws the line and nothing else,
// and the plug-in's extents, the drawing's and the plot's are the line's
// (the definition was read at the large reference's scale and the small one
// kept the circle, which stretched every extent to it).
TEST_F(DxfPlotExtents, ABlockPlacedLargeAndSmallDropsItsTinyPiecesWhereSmall) {
    struct Case {
        const char* what;
        std::string small;
        double want[4];
    } cases[] = {
        {"one reference", insert("DOT", 25, 25, 0.01), {25, 25, 25.1, 25}},
        {"turned a quarter", insert("DOT", 25, 25, 0.01, 90), {25, 25, 25, 25.1}},
        {"unevenly", insert_xy("DOT", 25, 25, 0.01, 0.02), {25, 25, 25.1, 25}},
        {"in two columns 5 mm apart",
         "  0\nINSERT\n  8\n0\n  2\nDOT\n 10\n25\n 20\n25\n 30\n0\n 41\n0.01\n 42\n0.01\n 70\n2\n 44\n5\n",
         {25, 25, 30.1, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_all_globals();
        settings();
        DxfText d;
        d.layers = {{"BIG", 0x100}};
        d.blocks = block("DOT", line(0, 0, 10, 0) + circle(-1000, -1000, 1e-5));
        d.entities = c.small +
                     "  0\nINSERT\n  8\nBIG\n  2\nDOT\n 10\n5000\n 20\n5000\n 30\n0\n 41\n100\n 42\n100\n 50\n0\n";
        double ext[4];
        ASSERT_EQ(import(d, ext), 0);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(ext[k], c.want[k], 1e-9) << "the plug-in's extents, " << k;
        double got[4];
        ASSERT_EQ(ext_of_ehead(&draw_list, &got[0], &got[1], &got[2], &got[3], 1), 1);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-6) << "the drawing's extents, " << k;
        ASSERT_EQ(plot_extents(&draw_list, &got[0], &got[1], &got[2], &got[3]), 0);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-6) << "the plot's extents, " << k;
        import_lists_free();
        ehead_free(&draw_list);
        ehead_free(&block_list);
    }
}
