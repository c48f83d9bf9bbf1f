// The HPGL post's table TVIX-MV.DRV: read from memory and from the file,
// then, for a table that loads, a job with a record of every kind written
// through the post's walk into a file.  What any table must leave: a
// result the reader gives, an error text only on failure, switches and
// decimals within their ranges, finite units and offsets, a tool map of
// bounded size, and a job that writes to the end without failing.
#include <cmath>
#include <string>

#include "fuzz/harness.h"
#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "plugins/post_param.h"
#include "plugins/qesta/hpglout.h"
#include "plugins/qesta/hpglshell.h"
#include "plugins/qesta/hpgltable.h"
#include "plugins/qesta/hpglwalk.h"
#include "tests/kovrin/cutlist_fixture.h"

namespace {

void fresh_plugin_state() {
    close_hpgl_output(1);
    hpgl_table = HpglTable{};
    hpgl_job = HpglSettings{};
    hpgl = HpglState{};
    hpgl_hooks() = HpglHooks{};
    hpgl_walk_reset();
}

bool is01(int v) { return v == 0 || v == 1; }

void check_table(const HpglTable& t) {
    fuzz_check(std::isfinite(t.ux) && std::isfinite(t.uy) && std::isfinite(t.uz), "units that are no number");
    fuzz_check(std::fabs(t.ux) > 0.1 && std::fabs(t.uy) > 0.1 && std::fabs(t.uz) > 0.1, "units of 0.1 or less");
    fuzz_check(is01(t.relative) && is01(t.mirror) && is01(t.native_arcs) && is01(t.fit_arcs) &&
                   is01(t.chord_angle) && is01(t.speeds_after_rapid) && is01(t.switched) && is01(t.unsigned_z) &&
                   is01(t.origin_xy_only),
               "a switch other than 0 or 1");
    fuzz_check(t.speed_decimals >= 0 && t.speed_decimals <= 3, "speed decimals out of 0-3");
    fuzz_check(t.spindle_decimals >= 0 && t.spindle_decimals <= 3, "spindle decimals out of 0-3");
    fuzz_check(t.extra_when >= 0 && t.extra_when <= 2, "key 404 out of 0-2");
    fuzz_check(std::isfinite(t.off_x) && std::isfinite(t.off_y) && std::isfinite(t.rapid_speed),
               "an offset or speed that is no number");
    fuzz_check(t.tool_map.size() <= 100001, "a tool map beyond the largest tool number");
    for (int tool : t.tool_map) fuzz_check(tool >= 0, "a tool renumbered to a negative number");
    const int layout = t.SpeedLayout();
    fuzz_check(layout >= 0 && layout <= 2, "a speed layout out of 0-2");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    fresh_plugin_state();
    const int r = load_hpgl_post_table_bytes(bytes);
    fuzz_check(r == HPGL_TABLE_OK || r == HPGL_TABLE_UNUSABLE, "load result out of range", std::to_string(r));
    const std::string error = hpgl_table_error();
    fuzz_check((r == HPGL_TABLE_OK) == error.empty(), "an error text that does not match the result", error);
    check_table(hpgl_table);
    const HpglTable from_bytes = hpgl_table;

    // The same bytes as the table file of a job's folder.
    fresh_plugin_state();
    fuzz_write("TVIX-MV.DRV", bytes);
    const std::string out = fuzz_write("OUT.PLT", "");
    CutListFixture list;
    every_kind_list(list);
    CPassTable reset, bound;
    PlateLayout layout;
    POST_PARAM p{};
    p.record_size = sizeof(POST_PARAM);
    p.dest = 2;
    p.out_path = out.c_str();
    p.title = "";
    p.user_folder = fuzz_dir().c_str();
    p.scale = 1.0;
    p.cut_list = list.head();
    p.table_w = 600;
    p.table_h = 400;
    p.mat_w = 300;
    p.mat_h = 200;
    p.arc_level = 3;
    p.divide_len = 0.1;
    p.reset_pass = &reset;
    p.bound_pass = &bound;
    p.layout = &layout;
    std::string why;
    const int prepared = hpgl_prepare(&p, &why);
    fuzz_check(prepared == (r == HPGL_TABLE_OK ? 0 : HPGL_TABLE_UNUSABLE), "the file and its bytes read differently");
    fuzz_check(why == (r == HPGL_TABLE_OK ? std::string() : error), "the file and its bytes fail differently", why);
    if (prepared == 0) {
        fuzz_check(hpgl_table.strings == from_bytes.strings && hpgl_table.tool_map == from_bytes.tool_map,
                   "the file and its bytes give different tables");
        const int run = hpgl_run_mode();
        fuzz_check(run == 0, "a job into a file failed", std::to_string(run));
    }
    fresh_plugin_state();
    return 0;
}
