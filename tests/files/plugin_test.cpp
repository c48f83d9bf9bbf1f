#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "files/ellipse.h"
#include "files/plugin.h"
#include "platform/msgbox.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "mv_plugin_XXXXXX").string();
        path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Distance of a point from the ellipse (centre c, half-axes a, b, axis
// angle), found by a dense search over the ellipse's parameter and a few
// Newton steps.
double ellipse_distance(DPT p, DPT c, double a, double b, double angle) {
    double dx = p.x - c.x, dy = p.y - c.y;
    double x = dx * std::cos(angle) + dy * std::sin(angle);
    double y = -dx * std::sin(angle) + dy * std::cos(angle);
    double best = 1e30, best_u = 0;
    for (int i = 0; i < 4096; ++i) {
        double u = i * GEOM_2PI / 4096;
        double d = std::hypot(x - a * std::cos(u), y - b * std::sin(u));
        if (d < best) best = d, best_u = u;
    }
    double u = best_u;
    for (int k = 0; k < 20; ++k) {  // minimise |q(u) - p|^2
        double ex = a * std::cos(u) - x, ey = b * std::sin(u) - y;
        double tx = -a * std::sin(u), ty = b * std::cos(u);
        double g = ex * tx + ey * ty;
        double h = tx * tx + ty * ty + ex * (-a * std::cos(u)) + ey * (-b * std::sin(u));
        if (std::fabs(h) < 1e-14) break;
        u -= g / h;
    }
    return std::min(best, std::hypot(x - a * std::cos(u), y - b * std::sin(u)));
}

// Unit tangent of an arc at a point on it, in its direction of travel.
DPT arc_tangent_at(int type, DPT centre, DPT p) {
    DPT r{p.x - centre.x, p.y - centre.y};
    double l = std::hypot(r.x, r.y);
    return type == ET_ARC_CCW ? DPT{-r.y / l, r.x / l} : DPT{r.y / l, -r.x / l};
}

}  // namespace

TEST(PluginHost, BareNamesResolveInThePluginFolderOnly) {
    set_plugin_folder("/opt/mv/plugins");
    EXPECT_EQ(plugin_file_path("Kimra.dll"), "/opt/mv/plugins/libkimra.so");
    EXPECT_EQ(plugin_file_path("PAVLO.DLL"), "/opt/mv/plugins/libpavlo.so");
    EXPECT_EQ(plugin_file_path("Sifka"), "/opt/mv/plugins/libsifka.so");
    for (const char* bad : {"", "../Kimra.dll", "/usr/lib/libc.so.6", "sub\\Kimra.dll", "C:Kimra.dll", ".dll"})
        EXPECT_EQ(plugin_file_path(bad), "") << bad;
}

// The real library through the binder: 16 arcs that close, join with a
// common tangent and stay near the ellipse.
TEST(EllipseArcs, SixteenTangentArcsCloseToTheEllipse) {
    set_plugin_folder(MV_PLUGIN_DIR);
    struct Case {
        double cx, cy, a, b, angle;
    };
    const Case cases[] = {
        {0, 0, 20, 5, 0}, {12.5, -3, 20, 5, 0.7}, {0, 0, 5, 20, 0}, {100, 50, 30, 29, -2.0}, {0, 0, 1, 0.05, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b << " angle=" << c.angle);
        EHEAD list;
        ehead_init(&list);
        PNODE* p = ellipse_to_arc_pnode(&list, c.cx, c.cy, c.a, c.b, c.angle, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(msg_capture().boxes.empty());
        EXPECT_EQ(list.no, 1);
        EXPECT_EQ(p->segs.no, 16);
        EXPECT_TRUE(p->flags & EF_CLOSED);
        EXPECT_DOUBLE_EQ(p->sp.x, p->ep.x);
        EXPECT_DOUBLE_EQ(p->sp.y, p->ep.y);
        const double tol = 0.002 * std::max(c.a, c.b);
        DPT prev_end = p->sp;
        DPT prev_tan{};
        bool first = true;
        DPT first_tan{};
        int n = 0;
        for (ENODE* e = p->segs.first; n < p->segs.no; e = e->next, ++n) {
            ASSERT_TRUE(e->type == ET_ARC_CW || e->type == ET_ARC_CCW);
            const SNODE* s = as_seg(e);
            EXPECT_NEAR(s->sp.x, prev_end.x, 1e-9);
            EXPECT_NEAR(s->sp.y, prev_end.y, 1e-9);
            double r0 = pt_dist(s->sp, s->cp), r1 = pt_dist(s->ep, s->cp);
            EXPECT_NEAR(r0, r1, 1e-9 * std::max(1.0, r0));
            DPT t0 = arc_tangent_at(e->type, s->cp, s->sp);
            if (first) {
                first_tan = t0;
                first = false;
            } else {
                EXPECT_NEAR(t0.x, prev_tan.x, 1e-9);
                EXPECT_NEAR(t0.y, prev_tan.y, 1e-9);
            }
            double sweep = arc_sweep(e->type, s->sp, s->ep, s->cp);
            for (int k = 0; k <= 32; ++k) {
                double ang = std::atan2(s->sp.y - s->cp.y, s->sp.x - s->cp.x) +
                             (e->type == ET_ARC_CCW ? 1 : -1) * std::fabs(sweep) * k / 32;
                DPT q{s->cp.x + r0 * std::cos(ang), s->cp.y + r0 * std::sin(ang)};
                ASSERT_LT(ellipse_distance(q, {c.cx, c.cy}, c.a, c.b, c.angle), tol) << "arc " << n << " k " << k;
            }
            prev_tan = arc_tangent_at(e->type, s->cp, s->ep);
            prev_end = s->ep;
        }
        EXPECT_NEAR(prev_tan.x, first_tan.x, 1e-9);  // the closing join too
        EXPECT_NEAR(prev_tan.y, first_tan.y, 1e-9);
        ehead_free(&list);
    }
}

TEST(EllipseArcs, MissingLibraryOrExportGivesStatusAndMessage) {
    TempDir empty;
    set_plugin_folder(empty.path);
    {
        GeoPlugin geo(kGeoLibraryName);
        EXPECT_EQ(geo.Load(), 0);
        EXPECT_EQ(geo.load_status, 1);
        int dirs[16];
        double pts[GEO_ELLIPSE_DOUBLES];
        EXPECT_EQ(geo.Ellipse2Arc16(0, 0, 2, 1, 0, dirs, pts), -1);
        EXPECT_EQ(geo.call_status, 2);
        EXPECT_EQ(geo.GetLastError(0, nullptr), nullptr);
        EXPECT_EQ(geo.call_status, 2);
    }
    EHEAD list;
    ehead_init(&list);
    EXPECT_EQ(ellipse_to_arc_pnode(&list, 0, 0, 2, 1, 0, nullptr), nullptr);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text, std::string("Kimra.dll") + (load_str(2921) + 2));
    EXPECT_EQ(list.no, 0);

    // A library that lacks one export: status 2, message 2922, and its
    // release export still runs when the binder lets it go.
    msg_capture().clear();
    set_plugin_folder(MV_TEST_PLUGIN_DIR);
    TempDir mark_dir;
    std::string mark = mark_dir.path + "/free.mark";
    setenv("MV_GEO_STUB_MARK", mark.c_str(), 1);
    std::string lib = plugin_file_path("GeoPartial.dll");
    {
        GeoPlugin geo("GeoPartial.dll");
        EXPECT_EQ(geo.Load(), 0);
        EXPECT_EQ(geo.load_status, 2);
        EXPECT_TRUE(geo.IsLoaded());
    }
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_EQ(dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);  // unloaded again
    unsetenv("MV_GEO_STUB_MARK");
}

TEST(EllipseArcs, LibraryErrorMakesNoEntityAndShowsItsText) {
    set_plugin_folder(MV_PLUGIN_DIR);
    EHEAD list;
    ehead_init(&list);
    EXPECT_EQ(ellipse_to_arc_pnode(&list, 0, 0, 0, 1, 0, nullptr), nullptr);
    EXPECT_EQ(list.no, 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(msg_capture().boxes[0].text.find("half-axes"), std::string::npos);
    // The library is loaded only while the binder lives.
    EXPECT_EQ(dlopen(plugin_file_path(kGeoLibraryName).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The library exports exactly its six entry points.
TEST(EllipseArcs, LibraryExportsOnlyItsEntryPoints) {
    std::string cmd = "nm -D --defined-only " + std::string(MV_PLUGIN_DIR) + "/libkimra.so";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        in >> addr >> kind >> name;
        if (kind == "T" || kind == "D" || kind == "B" || kind == "W") names.insert(name);
    }
    pclose(f);
    std::set<std::string> want = {"DllGeo_GetVersion",    "DllGeo_Free",    "DllGeo_GetLastError",
                                  "DllGeo_Ellipse2Arc16", "DllGeo_cpr_ttt", "DllGeo_cp_ttr"};
    EXPECT_EQ(names, want);
}
