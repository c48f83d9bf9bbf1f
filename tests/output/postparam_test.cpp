// The job record as a post plug-in sees it: a probe plug-in built beside
// the tests and loaded with dlopen reads every field the program filled and
// the records they point to, and calls the rebuild callback once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "output/machtable.h"
#include "output/postparam.h"
#include "output/vartext.h"
#include "platform/files.h"
#include "tests/output/stubs/post_probe.h"
#include "toolpath/cutpath.h"

namespace {

using ProbeFn = int (*)(POST_PARAM*, ProbeRead*);

// Keeps the probe loaded for one test. lib must stay declared before fn, because members are
// initialised in that order and fn looks its symbol up through lib. A failed load and a missing
// symbol both leave fn null, which the tests check before calling. The destructor closes the
// library, so fn must not be called after that.
struct Probe {
    void* lib = dlopen(MV_PROBE_POST, RTLD_NOW | RTLD_LOCAL);
    ProbeFn fn = lib ? reinterpret_cast<ProbeFn>(dlsym(lib, "DllPost_MvPost")) : nullptr;
    ~Probe() {
        if (lib) dlclose(lib);
    }
};

// Flattens a pass table into count, rapid_z and then five values per record. The probe has to use
// the same order for the whole-vector comparisons to hold. The loop covers all of t.pass and does
// not stop at count.
std::vector<double> pass_values(const CPassTable& t) {
    std::vector<double> v{static_cast<double>(t.count), t.rapid_z};
    for (const CPassRec& r : t.pass)
        for (double x : {static_cast<double>(r.pause), r.depth, r.feed, r.plunge_feed, r.spindle}) v.push_back(x);
    return v;
}

}  // namespace

TEST(PostParam, AProbePostReadsEveryFieldTheProgramFilled) {
    Probe probe;
    ASSERT_NE(probe.fn, nullptr) << dlerror();
    QTemporaryDir work;
    set_folders(work.path().toStdString(), work.path().toStdString());

    ResetCutParam.SetCount(2);
    ResetCutParam.SetPass(1, 1, -0.5, 800, 200, 12000);
    MultiEngBound.SetPass(0, 0, -1.5, 300, 100, 9000);
    machine_table_size[0] = 610;
    machine_table_size[1] = 405;
    reset_cut_state();
    cut_z = -0.2;
    add_cut_segment(DPT{1, 2}, DPT{30, 40}, nullptr);
    plate_layout.Reset();
    plate_layout.plates.data = static_cast<PLATE_REC*>(std::calloc(1, sizeof(PLATE_REC)));
    ASSERT_NE(plate_layout.plates.data, nullptr);
    plate_layout.plates.data[0] = PLATE_REC{1, 1, 0, {}, 11, 12, 0, 0, 100, 100};
    // The record was put in by hand, so count and capacity have to be set to match the one
    // allocated element.
    plate_layout.plates.count = plate_layout.plates.capacity = 1;
    ASSERT_TRUE(plate_layout.AddLine(0, 0, 200, 0));

    int parent_marker = 0;
    struct Case {
        const char* name;
        PostJob job;
    };
    PostJob gcode;
    gcode.gcode_post = true;
    gcode.dest = 2;  // a file, for the G-code post 1
    gcode.unit = 1;
    gcode.out_path = work.path().toStdString() + "/JOB.NC";
    gcode.prog_name = "PROGRAM12";
    gcode.title = "\xb2\xa3\xa5\xcd";
    gcode.base[0] = 5, gcode.base[1] = 6, gcode.size[0] = 120, gcode.size[1] = 80;
    gcode.arc_level = 2, gcode.end_pos = 1, gcode.divide_len = 0.05;
    gcode.parent = &parent_marker;
    gcode.thickness = 0.005;  // too thin: 5.0
    gcode.kbf_name = "ACRYL";
    PostJob multi;
    multi.mode = POST_MODE_MULTI;
    multi.first_cut_pause = 1;
    multi.reset_cut = 1;
    multi.title = "T";
    multi.out_path = "UNTITLE.PLT";
    multi.base[0] = 7, multi.base[1] = 8, multi.size[0] = 50, multi.size[1] = 60;

    // The order matters: both runs fill the one global post_param, and the multi-plate run expects
    // the far corner and thickness left there by the G-code run.
    for (const Case& c : {Case{"G-code post, single plate", gcode}, Case{"multi-plate", multi}}) {
        SCOPED_TRACE(c.name);
        const PostJob& j = c.job;
        // With no field bits set, the rebuild callback in the multi-plate run has nothing to do
        // and returns 0.
        var_field_mask = 0;
        fill_post_param(j);
        ProbeRead r;
        ASSERT_EQ(probe.fn(&post_param, &r), 0);
        EXPECT_EQ(r.check, 0);
        EXPECT_EQ(r.first_cut_pause, j.gcode_post ? 0 : j.first_cut_pause);
        EXPECT_EQ(r.reset_cut, j.reset_cut);
        EXPECT_EQ(r.mode, j.mode);
        // The G-code job's 2 reaches the plug-in as 1; the other job's dest passes unchanged.
        EXPECT_EQ(r.dest, j.gcode_post ? 1 : j.dest);
        EXPECT_EQ(r.unit, j.unit);
        EXPECT_EQ(r.zero, 0);
        EXPECT_EQ(r.arc_level, j.arc_level);
        EXPECT_EQ(r.end_pos, j.end_pos);
        EXPECT_EQ(r.out_path, j.out_path);
        // Cut to eight characters for the G-code post, so PROGRAM12 arrives as PROGRAM1; the other
        // run gets an empty name.
        EXPECT_EQ(r.prog_name, j.gcode_post ? "PROGRAM1" : "");
        EXPECT_EQ(r.title, j.title);
        EXPECT_EQ(r.user_folder, working_folder());
        EXPECT_EQ(r.base_x, j.base[0]);
        EXPECT_EQ(r.base_y, j.base[1]);
        EXPECT_EQ(r.base_x2, j.base[0]);
        EXPECT_EQ(r.base_y2, j.base[1]);
        EXPECT_EQ(r.mat_w, j.size[0]);
        EXPECT_EQ(r.mat_h, j.size[1]);
        EXPECT_EQ(r.scale, 1.0);
        EXPECT_EQ(r.table_w, 610);
        EXPECT_EQ(r.table_h, 405);
        EXPECT_EQ(r.divide_len, j.divide_len);
        EXPECT_EQ(r.parent, j.parent);
        EXPECT_EQ(r.reset_pass, pass_values(ResetCutParam));
        EXPECT_EQ(r.bound_pass, pass_values(MultiEngBound));
        std::vector<double> cuts;
        for (const CUTNODE* n = cut_list.first; n; n = n->next)
            for (double x : {static_cast<double>(n->kind()), n->d.seg.from.x, n->d.seg.from.y}) cuts.push_back(x);
        EXPECT_EQ(r.cuts, cuts);
        // Each node gives three values, so more than six means at least three nodes, and the
        // comparison above cannot pass on an empty list.
        EXPECT_GT(cuts.size(), 6u);
        if (j.mode == POST_MODE_SINGLE) {
            EXPECT_FALSE(r.has_layout);
            // Base plus material size: 5 + 120 = 125 and 6 + 80 = 86. The multi-plate run still
            // sees 125, not its own 7 + 50 = 57.
            EXPECT_EQ(r.far_x, j.base[0] + j.size[0]);
            EXPECT_EQ(r.far_y, j.base[1] + j.size[1]);
            EXPECT_EQ(r.rebuild_result, -100) << "no rebuild call in a single plate job";
        } else {
            EXPECT_TRUE(r.has_layout);
            // The plate's 11 and 12 come first, and the added line's end points 0, 0, 200, 0 come
            // last.
            EXPECT_EQ(r.layout, (std::vector<double>{11, 12, 1, 0, 0, 200, 0}));
            // The far corner keeps the earlier run's value.
            EXPECT_EQ(r.far_x, gcode.base[0] + gcode.size[0]);
            EXPECT_EQ(r.rebuild_result, 0) << "without fields the rebuild does nothing";
        }
        if (j.gcode_post) {
            EXPECT_EQ(r.thickness, 5.0);
            EXPECT_EQ(r.kbf_file, "KBF\\ACRYL.kbf");
        } else {
            EXPECT_EQ(r.thickness, 5.0) << "kept from the earlier run";
        }
    }
}

// The record is filled normally first, so only record_size is wrong. The size 8 bytes above the
// real one shows that the probe wants an exact match, not a minimum.
TEST(PostParam, ARecordOfAnotherLayoutIsRefused) {
    Probe probe;
    ASSERT_NE(probe.fn, nullptr) << dlerror();
    fill_post_param(PostJob{});
    for (int32_t size : {0, 192, static_cast<int32_t>(sizeof(POST_PARAM)) + 8}) {
        post_param.record_size = size;
        ProbeRead r;
        EXPECT_EQ(probe.fn(&post_param, &r), POST_PARAM_BAD_SIZE) << size;
    }
}
