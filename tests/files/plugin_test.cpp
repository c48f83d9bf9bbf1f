/*
 * Tests how plug-in libraries are located by name, loaded, called through typed wrappers and
 * unloaded, and checks the geometry one of them computes for ellipses. A test first sets the
 * plug-in folder, then builds a wrapper, loads it, makes a call and reads the wrapper's status
 * fields. When the wrapper's scope ends, the library must be gone from the process, which dlopen
 * with RTLD_NOLOAD confirms. The plug-in folder and the captured message boxes are shared by the
 * whole process, so tests set the folder they need and clear the capture before counting boxes
 * again.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/ellipse.h"
#include "core/plugin.h"
#include "platform/msgbox.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder that lives as long as the object. The path is empty when the folder could not
// be made.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the final name over the X characters in place, so it needs a modifiable
        // string, and tmpl holds the real folder name once the call succeeds.
        std::string tmpl = (fs::temp_directory_path() / "mv_plugin_XXXXXX").string();
        path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        // With an error_code the removal reports failure there instead of throwing out of the
        // destructor, which would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Distance of a point from the ellipse (centre c, half-axes a, b, axis
// angle), found by a dense search over the ellipse's parameter and a few
// Newton steps.
double ellipse_distance(DPT p, DPT c, double a, double b, double angle) {
    // Moves the point into the ellipse's own frame, by taking off the centre and turning by minus
    // the angle. With the centre at 0 and an angle of 90 degrees, the point (0, 3) becomes (3, 0),
    // on the first half-axis.
    double dx = p.x - c.x, dy = p.y - c.y;
    double x = dx * std::cos(angle) + dy * std::sin(angle);
    double y = -dx * std::sin(angle) + dy * std::cos(angle);
    // The sampling is there to start Newton near the closest point. The distance has other
    // stationary points, the farthest one among them, and a poor start could settle on one of
    // those.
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
        // g is half the first derivative of the squared distance by u and h half the second, so
        // the halves cancel in g / h.
        double g = ex * tx + ey * ty;
        double h = tx * tx + ty * ty + ex * (-a * std::cos(u)) + ey * (-b * std::sin(u));
        // A second derivative near 0 would throw u far away, so the search keeps the u it has.
        if (std::fabs(h) < 1e-14) break;
        u -= g / h;
    }
    // Taking the smaller value means a Newton run that went astray cannot make the result worse
    // than the best sample.
    return std::min(best, std::hypot(x - a * std::cos(u), y - b * std::sin(u)));
}

// Unit tangent of an arc at a point on it, in its direction of travel.
DPT arc_tangent_at(int type, DPT centre, DPT p) {
    // The tangent is the unit radius turned by a quarter: at (1, 0) around a centre at 0 it is (0,
    // 1) counter-clockwise and (0, -1) clockwise. The point must not be the centre, as the radius
    // length divides.
    DPT r{p.x - centre.x, p.y - centre.y};
    double l = std::hypot(r.x, r.y);
    return type == ET_ARC_CCW ? DPT{-r.y / l, r.x / l} : DPT{r.y / l, -r.x / l};
}

}  // namespace

// A bare name loses its extension in whatever case it is written, is put in lower case and gets
// "lib" before and ".so" after it, so "Sifka.Dll" and "Sifka" lead to the same file.
TEST(PluginHost, BareNamesResolveInThePluginFolderOnly) {
    set_plugin_folder("/opt/mv/plugins");
    EXPECT_EQ(plugin_file_name("Pavlo.dll"), "libpavlo.so");
    EXPECT_EQ(plugin_file_name("qesta.dll"), "libqesta.so");
    EXPECT_EQ(plugin_file_name("Sifka.Dll"), "libsifka.so");
    EXPECT_EQ(PavloPlugin().ShownName(), "libpavlo.so");
    EXPECT_EQ(CutterDriverPlugin("/tmp/libx.so").ShownName(), "/tmp/libx.so");  // refused: shown as given
    EXPECT_EQ(plugin_file_path("Kimra.dll"), "/opt/mv/plugins/libkimra.so");
    EXPECT_EQ(plugin_file_path("PAVLO.DLL"), "/opt/mv/plugins/libpavlo.so");
    EXPECT_EQ(plugin_file_path("Sifka"), "/opt/mv/plugins/libsifka.so");
    // Refused names give an empty path: nothing at all, a slash, a backslash, a drive colon, or an
    // extension with no name before it. This keeps a name from reaching outside the plug-in
    // folder.
    for (const char* bad : {"", "../Kimra.dll", "/usr/lib/libc.so.6", "sub\\Kimra.dll", "C:Kimra.dll", ".dll"})
        EXPECT_EQ(plugin_file_path(bad), "") << bad;
}

// The plug-in folder is the running program's own: lib/morvane of the
// prefix its executable is installed in (prefix/bin), wherever that prefix
// is; the build tree's plug-in folder only for a program that runs from the
// build tree, whatever folders exist elsewhere.
TEST(PluginHost, PluginsComeFromTheFolderTheProgramBelongsTo) {
    // The build tree and its plug-in folder are passed in as arguments, so the rule can be tried
    // on invented paths that do not depend on where this test was built.
    const std::string tree = "/src/morvane/build", built = tree + "/plugins";
    struct Case {
        const char* exe;
        std::string want;
    };
    // Two cases guard the comparison of paths. "build/../build" must be resolved before it is
    // compared, and "build-asan" begins with the same letters as "build", so whole folder names
    // have to match and not just leading text.
    const Case cases[] = {
        {"/usr/bin/morvane", "/usr/lib/morvane"},
        {"/usr/local/bin/morvane", "/usr/local/lib/morvane"},
        {"/opt/sign shop/bin/morvane", "/opt/sign shop/lib/morvane"},
        {"/src/morvane/build/app/morvane", built},
        {"/src/morvane/build/tests/test_files", built},
        {"/src/morvane/build/../build/app/morvane", built},
        // Another tree beside the build tree is not the build tree.
        {"/src/morvane/build-asan/bin/morvane", "/src/morvane/build-asan/lib/morvane"},
        {"/src/morvane/bin/morvane", "/src/morvane/lib/morvane"},
    };
    for (const Case& c : cases) EXPECT_EQ(plugin_folder_of(c.exe, tree, built), c.want) << c.exe;

    // An executable installed into a prefix that holds a build tree's
    // plug-in folder of its own still takes its prefix's.
    TempDir prefix;
    // These folders are really created, so the expected answer shows that the place of the
    // executable decides and not the mere existence of build/plugins.
    fs::create_directories(prefix.path + "/bin");
    fs::create_directories(prefix.path + "/lib/morvane");
    fs::create_directories(prefix.path + "/build/plugins");
    EXPECT_EQ(plugin_folder_of(prefix.path + "/bin/morvane", prefix.path + "/build", prefix.path + "/build/plugins"),
              prefix.path + "/lib/morvane");
    // A folder set by the program wins; without one this test program,
    // which runs from the build tree, takes the build tree's.
    set_plugin_folder("/opt/mv/plugins");
    EXPECT_EQ(plugin_folder(), "/opt/mv/plugins");
    // An empty name removes the folder set before and brings back the one worked out from the
    // running program. Both sides are made canonical because the same folder may be spelled in two
    // ways.
    set_plugin_folder("");
    EXPECT_EQ(fs::weakly_canonical(plugin_folder()), fs::weakly_canonical(MV_PLUGIN_DIR));
}

// The real library through the binder: 16 arcs that close, join with a
// common tangent and stay near the ellipse.
TEST(EllipseArcs, SixteenTangentArcsCloseToTheEllipse) {
    set_plugin_folder(MV_PLUGIN_DIR);
    struct Case {
        double cx, cy, a, b, angle;
    };
    // The shapes cover a 4 to 1 ellipse, the same one moved and turned, one whose second half-axis
    // is the longer, a near circle, and a thin one of 20 to 1.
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
        // The tolerance grows with the longer half-axis: 0.04 for 20, 0.06 for 30 and 0.002 for 1.
        const double tol = 0.002 * std::max(c.a, c.b);
        // Starting from the path's own start point lets the first pass of the loop check that the
        // first arc begins there.
        DPT prev_end = p->sp;
        DPT prev_tan{};
        bool first = true;
        DPT first_tan{};
        int n = 0;
        // The walk ends by the stored count, so it does not depend on what the last node's next
        // pointer holds.
        for (ENODE* e = p->segs.first; n < p->segs.no; e = e->next, ++n) {
            ASSERT_TRUE(e->type == ET_ARC_CW || e->type == ET_ARC_CCW);
            const SNODE* s = as_seg(e);
            EXPECT_NEAR(s->sp.x, prev_end.x, 1e-9);
            EXPECT_NEAR(s->sp.y, prev_end.y, 1e-9);
            // Both ends must lie equally far from the centre, or the segment would be no circular
            // arc. The allowance is relative for radii above 1, since flat arcs can have large
            // radii.
            double r0 = pt_dist(s->sp, s->cp), r1 = pt_dist(s->ep, s->cp);
            EXPECT_NEAR(r0, r1, 1e-9 * std::max(1.0, r0));
            DPT t0 = arc_tangent_at(e->type, s->cp, s->sp);
            // The first arc has no arc before it to compare with. Its tangent is kept for the
            // check after the loop, where the last arc meets it.
            if (first) {
                first_tan = t0;
                first = false;
            } else {
                EXPECT_NEAR(t0.x, prev_tan.x, 1e-9);
                EXPECT_NEAR(t0.y, prev_tan.y, 1e-9);
            }
            double sweep = arc_sweep(e->type, s->sp, s->ep, s->cp);
            // Takes 33 points along the arc, both ends included, with k = 16 in the middle. The
            // arc type gives the direction and fabs the size, so the sign convention of arc_sweep
            // does not matter here.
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
        // The inner scope ends this binder before ellipse_to_arc_pnode is tried. The single box
        // expected afterwards counts for both, so the direct Load must stay silent and only report
        // through its status.
        GeoPlugin geo(kGeoLibraryName);
        EXPECT_EQ(geo.Load(), 0);
        EXPECT_EQ(geo.load_status, 1);
        int dirs[16];
        double pts[GEO_ELLIPSE_DOUBLES];
        // load_status and call_status are separate: the first stays 1 for a library that could not
        // be loaded, while a call through an unbound export answers -1 and sets call_status to 2.
        EXPECT_EQ(geo.Ellipse2Arc16(0, 0, 2, 1, 0, dirs, pts), -1);
        EXPECT_EQ(geo.call_status, 2);
        EXPECT_EQ(geo.GetLastError(0, nullptr), nullptr);
        EXPECT_EQ(geo.call_status, 2);
    }
    EHEAD list;
    ehead_init(&list);
    EXPECT_EQ(ellipse_to_arc_pnode(&list, 0, 0, 2, 1, 0, nullptr), nullptr);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    // The expected text is the file name followed by message 2921 without its first two
    // characters, so the name stands where those two characters were.
    EXPECT_EQ(msg_capture().boxes[0].text, std::string("libkimra.so") + (load_str(2921) + 2));
    EXPECT_EQ(list.no, 0);

    // A library that lacks one export: status 2, message 2922, and its
    // release export still runs when the binder lets it go.
    msg_capture().clear();
    set_plugin_folder(MV_TEST_PLUGIN_DIR);
    TempDir mark_dir;
    std::string mark = mark_dir.path + "/free.mark";
    // The variable tells the stub where to leave a file when its release export runs, so the
    // file's existence after the inner scope proves the call was made.
    setenv("MV_GEO_STUB_MARK", mark.c_str(), 1);
    std::string lib = plugin_file_path("GeoPartial.dll");
    {
        GeoPlugin geo("GeoPartial.dll");
        EXPECT_EQ(geo.Load(), 0);
        EXPECT_EQ(geo.load_status, 2);
        // Load has answered 0, yet the library stays in memory until the binder goes, because its
        // release export still has to be called.
        EXPECT_TRUE(geo.IsLoaded());
    }
    EXPECT_TRUE(fs::exists(mark));
    // RTLD_NOLOAD never loads anything: it gives a handle only for a library already in the
    // process, so null means it was really let go.
    EXPECT_EQ(dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);  // unloaded again
    unsetenv("MV_GEO_STUB_MARK");
}

TEST(EllipseArcs, LibraryErrorMakesNoEntityAndShowsItsText) {
    set_plugin_folder(MV_PLUGIN_DIR);
    EHEAD list;
    ehead_init(&list);
    // A half-axis of 0 is refused by the library itself. The load succeeds, and the text in the
    // box is therefore the library's own and not one of the binder's messages.
    EXPECT_EQ(ellipse_to_arc_pnode(&list, 0, 0, 0, 1, 0, nullptr), nullptr);
    EXPECT_EQ(list.no, 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(msg_capture().boxes[0].text.find("half-axes"), std::string::npos);
    // The library is loaded only while the binder lives.
    EXPECT_EQ(dlopen(plugin_file_path(kGeoLibraryName).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The library exports exactly its six entry points.
TEST(EllipseArcs, LibraryExportsOnlyItsEntryPoints) {
    // The options leave only symbols that the library defines and makes visible, so the functions
    // it takes from other libraries do not appear.
    std::string cmd = "nm -D --defined-only --extern-only " + std::string(MV_PLUGIN_DIR) + "/libkimra.so";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        in >> addr >> kind >> name;
        // T is code, D initialised data, B zeroed data and W a weak symbol, so an exported
        // variable would fail the test as well as an extra function.
        if (kind == "T" || kind == "D" || kind == "B" || kind == "W") names.insert(name);
    }
    pclose(f);
    std::set<std::string> want = {"DllGeo_GetVersion",    "DllGeo_Free",    "DllGeo_GetLastError",
                                  "DllGeo_Ellipse2Arc16", "DllGeo_cpr_ttt", "DllGeo_cp_ttr"};
    EXPECT_EQ(names, want);
}

// --- the wrappers over every library the program binds -----------------------------

namespace {

// A folder named by the test for the plug-in folder, put back afterwards.
struct FolderGuard {
    // Leaving the scope sets the empty name, which returns to the folder worked out from the
    // running program. A different folder set before the guard does not come back, so guards are
    // not meant to be nested.
    explicit FolderGuard(const std::string& folder) { set_plugin_folder(folder); }
    ~FolderGuard() { set_plugin_folder(""); }
};

// A successful dlopen raises the library's reference count even with RTLD_NOLOAD. Without the
// dlclose this check would itself keep the library in memory, and later checks that it is gone
// would fail.
bool still_loaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// The wrapper is made through a function because it has to be created after the folder is set and
// destroyed inside the test's scope. make and call belong together: call casts the base reference
// to the type that make builds.
struct BindCase {
    const char* label;
    const char* folder;
    std::function<std::unique_ptr<PluginDll>()> make;
    // After a successful load: one forwarded call, checked.
    std::function<void(PluginDll&)> call;
};

// Without a name the wrapper's default constructor chooses the library. The constexpr test is
// needed because that branch would not compile for a wrapper without such a constructor; those
// must be given a name. Only the pointer is captured, so the name has to outlive the function, as
// string literals do.
template <class W>
std::function<std::unique_ptr<PluginDll>()> make_wrapper(const char* name = nullptr) {
    return [name]() -> std::unique_ptr<PluginDll> {
        if constexpr (std::is_default_constructible_v<W>) {
            if (!name) return std::make_unique<W>();
        }
        return std::make_unique<W>(name);
    };
}

std::vector<BindCase> bind_cases() {
    auto small_read = [](PluginDll& d) {
        auto& w = static_cast<SmallImportPlugin&>(d);
        EXPECT_EQ(w.Read("drawing.nc"), 0);
        EXPECT_EQ(w.call_status, PLUGIN_OK);
        IMPORT_EHEAD* list = w.GetEHead();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->no, 1);
        EXPECT_EQ(list->first->kind, IK_LINE);
        EXPECT_EQ(static_cast<IMPORT_LINE*>(list->first)->ep.x, 10);
        // An unbound SetFlagEx answers 0, so the 1 expected here can only come from the library.
        EXPECT_EQ(w.SetFlagEx(0x3, 0x1), 0x1u);
    };
    std::vector<BindCase> cases = {
        {"Pavlo", MV_PLUGIN_DIR, make_wrapper<PavloPlugin>(),
         [](PluginDll& d) {
             auto& w = static_cast<PavloPlugin&>(d);
             EXPECT_NE(w.GetVersion(), static_cast<unsigned>(-1));
             EXPECT_EQ(w.call_status, PLUGIN_OK);
             EXPECT_NE(w.GetLayer(), nullptr);
             EXPECT_NE(w.GetBlockHead(), nullptr);
             // The failed read comes first because the error text fetched next has to describe it
             // and must not be empty.
             EXPECT_NE(w.Read("/nonexistent/none.dxf", nullptr, nullptr, nullptr, nullptr), 0);
             const char* text = w.GetLastError(0, nullptr);
             ASSERT_NE(text, nullptr);
             EXPECT_NE(*text, 0);
         }},
        {"Kimra", MV_PLUGIN_DIR, make_wrapper<GeoPlugin>("Kimra.dll"),
         [](PluginDll& d) {
             auto& w = static_cast<GeoPlugin&>(d);
             int dirs[GEO_ELLIPSE_ARCS];
             double pts[GEO_ELLIPSE_DOUBLES];
             EXPECT_EQ(w.Ellipse2Arc16(0, 0, 4, 2, 0, dirs, pts), GEO_ELLIPSE_ARCS);
             EXPECT_EQ(w.call_status, PLUGIN_OK);
         }},
        {"Nuvic", MV_TEST_PLUGIN_DIR, make_wrapper<NuvicPlugin>(), small_read},
        {"Ostrel", MV_TEST_PLUGIN_DIR, make_wrapper<OstrelPlugin>(), small_read},
        {"Trobel", MV_TEST_PLUGIN_DIR, make_wrapper<TrobelPlugin>(), small_read},
        {"Vardo", MV_TEST_PLUGIN_DIR, make_wrapper<VardoPlugin>(),
         [small_read](PluginDll& d) {
             small_read(d);
             EXPECT_NE(static_cast<VardoPlugin&>(d).GetLayer(), nullptr);
         }},
        {"post", MV_TEST_PLUGIN_DIR, make_wrapper<PostPlugin>("PostStub.dll"),
         [](PluginDll& d) {
             auto& w = static_cast<PostPlugin&>(d);
             EXPECT_TRUE(w.HasGetParam());
             // The stub answers -10 to a null job, which differs from the -1 of an unbound call
             // and so shows that the library was reached.
             EXPECT_EQ(w.MvPost(nullptr), -10);
             EXPECT_EQ(w.call_status, PLUGIN_OK);
             EXPECT_STREQ(w.GetLastError(0, nullptr), "no job record");
         }},
        // The parameter export is optional.
        {"post without its parameter export", MV_TEST_PLUGIN_DIR, make_wrapper<PostPlugin>("postnoparam"),
         [](PluginDll& d) {
             auto& w = static_cast<PostPlugin&>(d);
             // A missing optional export does not make the load fail. HasGetParam reports its
             // absence, and the other exports work as usual.
             EXPECT_FALSE(w.HasGetParam());
             EXPECT_EQ(w.GetVersion(), 0x0200);
         }},
    };
#ifdef MV_HAVE_HALVO
    // Added separately because this library is tested only in builds that define MV_HAVE_HALVO.
    cases.push_back({"Halvo", MV_PLUGIN_DIR, make_wrapper<CutterDriverPlugin>("Halvo.dll"), [](PluginDll& d) {
                         auto& w = static_cast<CutterDriverPlugin&>(d);
                         EXPECT_NE(w.GetVersion(), -1);
                         EXPECT_EQ(w.call_status, PLUGIN_OK);
                         EXPECT_NE(w.GetErrStr(), nullptr);
                     }});
#endif
    return cases;
}

}  // namespace

// Every library binds through its wrapper, and is gone again when the
// wrapper is.
TEST(PluginHost, EachLibraryBindsThroughItsWrapper) {
    for (const BindCase& c : bind_cases()) {
        SCOPED_TRACE(c.label);
        FolderGuard folder(c.folder);
        // Declared outside the inner scope so that the library can still be looked up after the
        // wrapper is destroyed.
        std::string path;
        {
            std::unique_ptr<PluginDll> w = c.make();
            path = plugin_file_path(w->FileName());
            EXPECT_EQ(w->load_status, PLUGIN_OK);
            ASSERT_EQ(plugin_load(*w), 1) << w->LoadError();
            EXPECT_EQ(w->load_status, PLUGIN_OK);
            c.call(*w);
            EXPECT_TRUE(still_loaded(path));
        }
        EXPECT_FALSE(still_loaded(path));
        EXPECT_TRUE(msg_capture().boxes.empty());
    }
}

// Without the library file: 2921 naming the file looked for, and every
// forwarding call calls nothing, answers -1, null or 0 and says status 2.
TEST(PluginHost, MissingLibraryNamesItsFileAndCallsNothing) {
    TempDir empty;
    FolderGuard folder(empty.path);
    struct Case {
        std::function<std::unique_ptr<PluginDll>()> make;
        const char* file;
    };
    // Names are given with and without ".dll", and some come from default constructors, but each
    // message must name the actual file.
    const Case cases[] = {
        {make_wrapper<NuvicPlugin>(), "libnuvic.so"},   {make_wrapper<OstrelPlugin>(), "libostrel.so"},
        {make_wrapper<TrobelPlugin>(), "libtrobel.so"}, {make_wrapper<VardoPlugin>(), "libvardo.so"},
        {make_wrapper<PavloPlugin>(), "libpavlo.so"},   {make_wrapper<PostPlugin>("Qesta.dll"), "libqesta.so"},
        {make_wrapper<GeoPlugin>("Kimra.dll"), "libkimra.so"},
        {make_wrapper<CutterDriverPlugin>("Halvo"), "libhalvo.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case expects exactly one box, so the one from the case before has to go.
        msg_capture().clear();
        std::unique_ptr<PluginDll> w = c.make();
        EXPECT_EQ(plugin_load(*w), 0);
        EXPECT_EQ(w->load_status, PLUGIN_NOT_LOADED);
        EXPECT_FALSE(w->IsLoaded());
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, std::string(c.file) + (load_str(2921) + 2));
    }

    // The forwarding calls of wrappers that hold nothing.
    NuvicPlugin nuvic;
    VardoPlugin vardo;
    PavloPlugin pavlo;
    GeoPlugin geo("Kimra.dll");
    PostPlugin post("Qesta.dll");
    CutterDriverPlugin cutter("Halvo");
    int line = 0, dirs[GEO_ELLIPSE_ARCS], rect[4];
    double pts[GEO_ELLIPSE_DOUBLES], d = 0;
    struct Call {
        const char* label;
        PluginDll* w;
        std::function<bool()> unbound_result;
    };
    // The entries point to the wrappers above and their functions capture the buffers by
    // reference, so the table must not outlive them. None of these wrappers has been loaded.
    const Call calls[] = {
        {"Read", &nuvic, [&] { return nuvic.Read("a.igs") == -1; }},
        {"GetVersion", &nuvic, [&] { return nuvic.GetVersion() == static_cast<unsigned>(-1); }},
        {"Free", &nuvic, [&] { return nuvic.Free() == 0; }},
        {"GetEHead", &nuvic, [&] { return nuvic.GetEHead() == nullptr; }},
        {"SetFlagEx", &nuvic, [&] { return nuvic.SetFlagEx(1, 1) == 0; }},
        {"GetLastError", &nuvic, [&] { return nuvic.GetLastError(0, &line) == nullptr; }},
        {"Vardo GetLayer", &vardo, [&] { return vardo.GetLayer() == nullptr; }},
        {"Pavlo Read", &pavlo, [&] { return pavlo.Read("a.dxf", &d, &d, &d, &d) == -1; }},
        {"Pavlo GetBlockHead", &pavlo, [&] { return pavlo.GetBlockHead() == nullptr; }},
        {"Pavlo GetLayer", &pavlo, [&] { return pavlo.GetLayer() == nullptr; }},
        {"Pavlo SetFlagEx", &pavlo, [&] { return pavlo.SetFlagEx(1, 1) == 0; }},
        {"Pavlo GetLastError", &pavlo, [&] { return pavlo.GetLastError(0, &line) == nullptr; }},
        {"Ellipse2Arc16", &geo, [&] { return geo.Ellipse2Arc16(0, 0, 2, 1, 0, dirs, pts) == -1; }},
        {"MvPost", &post, [&] { return post.MvPost(nullptr) == -1; }},
        {"Post Free", &post, [&] { return post.Free() == 0; }},
        {"QueryHardClip", &cutter, [&] { return cutter.QueryHardClip("Q", rect, 40) == -1; }},
        {"GetErrStr", &cutter, [&] { return cutter.GetErrStr() == nullptr; }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.label);
        // Several entries share one wrapper, so the status is reset first; otherwise the value
        // left by an earlier call would pass for this one's.
        c.w->call_status = PLUGIN_OK;
        EXPECT_TRUE(c.unbound_result());
        EXPECT_EQ(c.w->call_status, PLUGIN_MISSING_EXPORT);
    }

    // The use sequence after a main call that was not bound: 2923 with the
    // function's label and the library.
    msg_capture().clear();
    EXPECT_EQ(nuvic.Read("a.igs"), -1);
    // The helper judges by the call_status that Read has just left, so it must be asked before
    // another call through the same wrapper changes it.
    EXPECT_TRUE(plugin_call_missing(nuvic, "Read()"));
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    const std::string& text = msg_capture().boxes[0].text;
    EXPECT_NE(text.find(" Read() "), std::string::npos) << text;
    // Compares the last 13 characters, two spaces and the file name, so the library must stand at
    // the very end of the message.
    EXPECT_EQ(text.substr(text.size() - std::strlen("  libnuvic.so")), "  libnuvic.so");
    // A bound call shows nothing.
    nuvic.call_status = PLUGIN_OK;
    // With the status set to OK by hand the helper answers false, and the count staying at 1 shows
    // that no second box appeared.
    EXPECT_FALSE(plugin_call_missing(nuvic, "Read()"));
    EXPECT_EQ(msg_capture().boxes.size(), 1u);
}

// A library that lacks a required export: 2922, nothing bound, and its own
// release export still runs when the wrapper goes.
TEST(PluginHost, MissingExportRefusesTheLibraryButStillFreesIt) {
    FolderGuard folder(MV_TEST_PLUGIN_DIR);
    TempDir mark_dir;
    const std::string mark = mark_dir.path + "/free.mark";
    setenv("MV_IMPORT_STUB_MARK", mark.c_str(), 1);
    const std::string path = plugin_file_path("NuvicPartial.dll");
    {
        NuvicPlugin nuvic("NuvicPartial.dll");
        EXPECT_EQ(plugin_load(nuvic), 0);
        EXPECT_EQ(nuvic.load_status, PLUGIN_MISSING_EXPORT);
        EXPECT_TRUE(nuvic.IsLoaded());
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text, std::string("libnuvicpartial.so") + (load_str(2922) + 2));
        EXPECT_EQ(nuvic.SetFlagEx(1, 1), 0u);
        EXPECT_EQ(nuvic.call_status, PLUGIN_MISSING_EXPORT);
        // The release export runs when the wrapper is destroyed and not at the moment the library
        // is refused, so there is no mark yet.
        EXPECT_FALSE(fs::exists(mark));
    }
    unsetenv("MV_IMPORT_STUB_MARK");
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_FALSE(still_loaded(path));
}

// A failed read shows the plug-in's own text, and no box when the text is
// empty; Unload lets the library go and unbinds every export.
TEST(PluginHost, ReadErrorsShowThePluginsTextAndUnloadUnbinds) {
    FolderGuard folder(MV_TEST_PLUGIN_DIR);
    OstrelPlugin ostrel;
    ASSERT_EQ(plugin_load(ostrel), 1);
    struct Case {
        const char* path;
        int result;
        size_t boxes;
    };
    // The file name makes the stub read choose its outcome: 7 with an error text, 8 with an empty
    // one, or success. The second case shows that a failure alone brings up no box.
    const Case cases[] = {{"plot.fail", 7, 1}, {"plot.quiet", 8, 0}, {"plot.hpg", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        msg_capture().clear();
        int r = ostrel.Read(c.path);
        EXPECT_EQ(r, c.result);
        // A read that fails with 7 or 8 was still a bound call, so the missing-export message must
        // not appear in addition to the plug-in's own text.
        EXPECT_FALSE(plugin_call_missing(ostrel, "Read()"));
        if (r != 0) {
            int line = 0;
            plugin_show_text(ostrel.GetLastError(0, &line));
        }
        ASSERT_EQ(msg_capture().boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(msg_capture().boxes[0].text, "line 3: no such instruction");
        }
    }
    // The last case left the capture empty, so an empty capture here means that a null text shows
    // no box either.
    plugin_show_text(nullptr);
    EXPECT_TRUE(msg_capture().boxes.empty());

    const std::string path = plugin_file_path(ostrel.FileName());
    // Unlike the tests that rely on the destructor, this one unloads while the wrapper lives on.
    // Its later calls must answer like those of a wrapper that was never loaded, instead of
    // jumping into code no longer in memory.
    EXPECT_EQ(ostrel.Unload(), 0);
    EXPECT_FALSE(ostrel.IsLoaded());
    EXPECT_FALSE(still_loaded(path));
    EXPECT_EQ(ostrel.Read("plot.hpg"), -1);
    EXPECT_EQ(ostrel.call_status, PLUGIN_MISSING_EXPORT);
    EXPECT_EQ(ostrel.GetEHead(), nullptr);
}
