// Whole DXF drawings through the real DXF plug-in into the drawing's
// records: splines and ellipses (files without text, written by ezdxf)
// cover the box ezdxf gives for them; a block holding a text, copied at a
// reference that stretches it, keeps its shapes on their stretched curves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/transform.h"
#include "files/import_file.h"
#include "core/plugin.h"
#include "tests/support/geom_oracle.h"

namespace {

std::string fixture(const std::string& name) { return std::string(MV_FIXTURES_DIR) + "/dxf/" + name; }

TEST(DxfImport, DrawingsWithoutTextCoverEzdxfsBox) {
    set_plugin_folder(MV_PLUGIN_DIR);
    std::ifstream in(fixture("extents.txt"));
    std::string line;
    int files = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        double want[4];
        ls >> name >> want[0] >> want[1] >> want[2] >> want[3];
        if (name != "splines_r2018" && name != "ellipses_r2018" && name != "nest_r2018") continue;
        SCOPED_TRACE(name);
        ++files;
        double ext[4];
        ASSERT_EQ(ImportDxf(fixture(name + ".dxf").c_str(), &ext[0], &ext[1], &ext[2], &ext[3]), 0);
        ASSERT_GT(import_list.no, 0);
        measure_ehead(&import_list);
        double got[4];
        ASSERT_EQ(ext_of_ehead(&import_list, &got[0], &got[1], &got[2], &got[3], 1), 1);
        const double size = std::max(want[2] - want[0], want[3] - want[1]);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 0.001 * size) << k;
        import_lists_free();
    }
    EXPECT_EQ(files, 3);
}

std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// The arcs of the drawn entities (alone and in polylines) whose ends lie
// at different distances from their centre: the largest difference.
double worst_arc_miss(const EHEAD& list) {
    double worst = 0;
    auto check = [&](const ENODE* s, DPT start) {
        if (s->type != ET_ARC_CW && s->type != ET_ARC_CCW) return;
        const SNODE* a = as_seg(s);
        worst = std::max(worst, std::fabs(pt_dist(a->ep, a->cp) - pt_dist(start, a->cp)));
    };
    for (const ENODE* e = list.first; e; e = e == list.last ? nullptr : e->next) {
        if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) check(e, as_seg(e)->sp);
        if (e->type != ET_PLINE) continue;
        const PNODE* p = as_pline(e);
        DPT start = p->sp;
        for (const ENODE* s = p->segs.first; s; s = s == p->segs.last ? nullptr : s->next) {
            check(s, start);
            start = as_seg(s)->ep;
        }
    }
    return worst;
}

// Chords along the drawn entities, their curves, arcs and circles at the
// points they pass at parameter steps no longer than step (lines whole).
oracle::Boundary chords_along(const EHEAD& list, double step) {
    oracle::Boundary out;
    auto chain = [&](const std::vector<DPT>& pts) {
        for (size_t i = 1; i < pts.size(); ++i) out.push_back({1, pts[i - 1], pts[i], {}});
    };
    auto curve = [&](DPT p0, DPT c1, DPT c2, DPT p3) {
        const double reach = pt_dist(p0, c1) + pt_dist(c1, c2) + pt_dist(c2, p3);
        const int n = std::max(2, static_cast<int>(std::ceil(reach / step)));
        std::vector<DPT> pts;
        for (int i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / n, u = 1 - t;
            const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            pts.push_back({w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p3.x, w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p3.y});
        }
        chain(pts);
    };
    // A three-point curve as the four-point curve it is.
    auto quad = [&](DPT p0, DPT c, DPT p2) {
        curve(p0, {p0.x + 2 * (c.x - p0.x) / 3, p0.y + 2 * (c.y - p0.y) / 3},
              {p2.x + 2 * (c.x - p2.x) / 3, p2.y + 2 * (c.y - p2.y) / 3}, p2);
    };
    auto piece = [&](const ENODE* s, DPT start) {
        const SNODE* g = as_seg(s);
        switch (s->type) {
        case ET_BEZIER3: quad(start, g->cp, g->ep); return;
        case ET_BEZIER4: curve(start, g->cp, g->cp2, g->ep); return;
        case ET_LINE: out.push_back({1, start, g->ep, {}}); return;
        case ET_ARC_CW:
        case ET_ARC_CCW: chain(oracle::densify(oracle::Piece{s->type, start, g->ep, g->cp}, step)); return;
        default: return;
        }
    };
    for (const ENODE* e = list.first; e; e = e == list.last ? nullptr : e->next) {
        if (e->type == ET_CIRCLE) {
            const CNODE* c = as_circle(e);
            chain(oracle::densify(oracle::Piece{4, {c->cp.x + c->rad, c->cp.y}, {}, c->cp}, step));
        } else if (e->type == ET_PLINE) {
            const PNODE* p = as_pline(e);
            DPT start = p->sp;
            for (const ENODE* s = p->segs.first; s; s = s == p->segs.last ? nullptr : s->next) {
                piece(s, start);
                start = as_seg(s)->ep;
            }
        } else {
            piece(e, as_seg(e)->sp);
        }
    }
    return out;
}

// A sign kept as a block: an oval of four arcs (a closed polyline of
// bulges), an arc, a circle, an ellipse, a line and a text, which has the
// block copied into the drawing at each reference.  Placed with scales
// that stretch it, its arcs and circles become the stretched curves (arcs
// whose centres were moved with the placement had their ends millimetres
// off their own circles, circles kept their x-scaled radius); placed evenly,
// they stay arcs.  Every point of what
// comes in lies within the import's piece tolerance of the stretched shape
// and every point of that shape within it of what comes in.
TEST(DxfImport, StretchedBlockWithTextKeepsItsShapes) {
    set_plugin_folder(MV_PLUGIN_DIR);
    std::string dir = (std::filesystem::temp_directory_path() / "mv_dxf_stretch_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/sign.dxf";
    // The block's shapes as the oracle's pieces, in the block's own axes
    // (the ellipse by 20,000 chords, 1e-7 off it).
    const double ea = 28, eb = 14, bulge = 0.4142;
    const DPT oval[4] = {{20, 0}, {0, 9}, {-20, 0}, {0, -9}};
    EHEAD own;
    ehead_init(&own);
    std::string body;
    body += "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n";
    PNODE* p = new_pline(&own, oval[0], oval[0]);
    for (int i = 0; i < 4; ++i) {
        body += "10\n" + num(oval[i].x) + "\n20\n" + num(oval[i].y) + "\n42\n" + num(bulge) + "\n";
        const DPT a = oval[i], b = oval[(i + 1) % 4];
        DPT c;
        ASSERT_TRUE(arc_center_by_sweep(a, b, 4 * std::atan(bulge), &c));
        CREAT_SET_PARC(p, ET_ARC_CCW, b, c);
    }
    body += "0\nARC\n8\n0\n10\n3\n20\n-4\n30\n0\n40\n6\n50\n200\n51\n340\n";
    new_arc(&own, ET_ARC_CCW, {3 + 6 * std::cos(200 * GEOM_PI / 180), -4 + 6 * std::sin(200 * GEOM_PI / 180)},
            {3 + 6 * std::cos(340 * GEOM_PI / 180), -4 + 6 * std::sin(340 * GEOM_PI / 180)}, {3, -4});
    body += "0\nCIRCLE\n8\n0\n10\n-9\n20\n2\n30\n0\n40\n3.5\n";
    new_circle(&own, {-9, 2}, 3.5);
    body += "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n" + num(ea) + "\n21\n0\n31\n0\n40\n" +
            num(eb / ea) + "\n41\n0\n42\n" + num(2 * GEOM_PI) + "\n";
    body += "0\nLINE\n8\n0\n10\n-15\n20\n-6\n30\n0\n11\n15\n21\n-6\n31\n0\n";
    new_line(&own, {-15, -6}, {15, -6});
    body += "0\nTEXT\n8\n0\n10\n-8\n20\n-1\n30\n0\n40\n3\n1\nOPEN\n";
    oracle::Boundary shape = oracle::boundary_of(own);
    ehead_free(&own);
    constexpr int kChords = 20000;
    for (int i = 0; i < kChords; ++i) {
        const double t0 = 2 * GEOM_PI * i / kChords, t1 = 2 * GEOM_PI * (i + 1) / kChords;
        oracle::Piece l;
        l.kind = 1;
        l.a = {ea * std::cos(t0), eb * std::sin(t0)};
        l.b = {ea * std::cos(t1), eb * std::sin(t1)};
        shape.push_back(l);
    }
    const struct {
        double sx, sy, turn;  // turn in degrees
        bool stretched;
    } rows[] = {
        {1.3, 0.99, 31.75, true}, {2, 0.7, 0, true}, {-1.5, 0.8, 90, true},
        {0.6, -2.2, 200, true},   {2, 2, 31.75, false}, {-1, 1, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("scales " + num(r.sx) + ", " + num(r.sy) + ", turned " + num(r.turn));
        const DPT at{140.5, -37.25};
        {
            std::ofstream f(path);
            f << "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n"
                 "0\nBLOCK\n8\n0\n2\nSIGN\n70\n0\n10\n0\n20\n0\n30\n0\n"
              << body
              << "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nSIGN\n10\n"
              << num(at.x) << "\n20\n" << num(at.y) << "\n30\n0\n41\n" << num(r.sx) << "\n42\n" << num(r.sy)
              << "\n50\n" << num(r.turn) << "\n0\nENDSEC\n0\nEOF\n";
        }
        double ext[4];
        ASSERT_EQ(ImportDxf(path.c_str(), &ext[0], &ext[1], &ext[2], &ext[3]), 0);
        EXPECT_LE(worst_arc_miss(import_list), 1e-9);
        const oracle::Boundary got = oracle::boundary_of(import_list);
        ASSERT_FALSE(got.empty());
        bool arcs = false;
        for (const oracle::Piece& q : got) arcs = arcs || q.kind != 1;
        if (!r.stretched) EXPECT_TRUE(arcs) << "evenly placed arcs and circles stay arcs and circles";
        // The placement and its inverse.
        const double t = r.turn * GEOM_PI / 180, c = std::cos(t), s = std::sin(t);
        auto place = [&](DPT q) {
            return DPT{at.x + c * r.sx * q.x - s * r.sy * q.y, at.y + s * r.sx * q.x + c * r.sy * q.y};
        };
        auto unplace = [&](DPT q) {
            const double dx = q.x - at.x, dy = q.y - at.y;
            return DPT{(c * dx + s * dy) / r.sx, (-s * dx + c * dy) / r.sy};
        };
        const double stretch = std::max(std::fabs(r.sx), std::fabs(r.sy));
        const oracle::Distance to_shape(shape);
        const oracle::Boundary traced = chords_along(import_list, 0.01);
        const oracle::Distance to_traced(traced);
        double off = 0, missed = 0;
        for (const oracle::Piece& q : traced) off = std::max(off, stretch * to_shape(unplace(q.a)));
        for (DPT q : oracle::densify(shape, 0.05 / stretch)) missed = std::max(missed, to_traced(place(q)));
        EXPECT_LE(off, 0.003) << "a point of what came in lies off the stretched shape";
        EXPECT_LE(missed, 0.003) << "a point of the stretched shape is missing";
        import_lists_free();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
