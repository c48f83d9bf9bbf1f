// Ring and zigzag pockets and the contour cut of lines of text: 20, 200 and
// 2000 characters 25 mm high from DejaVu Sans, 1 mm tool at stepover ratio
// 0.5.  Reports the records, the cutting length and the lifts, and how the
// time splits between building the offset levels and ordering the rings
// (island attachment included).  The pockets run again on a shop sign in
// the own fonts the build staged (outlines with arcs and curves, as text
// inserts the pockets expand), and on the sign in a frame.
//
// The run ends with the zigzag pocket's CPU time against the ring
// pocket's of the same text per size, and how each grows from 200 to 2000
// characters (the exponent of the size).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/bench_sign.h"
#include "core/entity.h"
#include "core/offset_join.h"
#include "core/transform.h"
#include "platform/reset.h"
#include "text/ttfreader.h"
#include "toolpath/contour.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/leftover.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag.h"
#include "toolpath/zigzag_pocket.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kText[] = "Morvane cuts ring pockets: ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 @&%$#";

// The outlines of n characters of kText (blanks skipped), in rows of 40.
void add_text(EHEAD* list, int n, double h) {
    TtfReader r;
    PNODE* cur = nullptr;
    double ox = 0, oy = 0;
    auto close = [&] {
        if (cur && cur->segs.no > 0) {
            if (std::fabs(cur->ep.x - cur->sp.x) > 1e-9 || std::fabs(cur->ep.y - cur->sp.y) > 1e-9)
                CREAT_SET_PLINE(cur, cur->sp);
            cur->flags |= EF_CLOSED | EF_SELECTED;
            // Measured as every shape the program makes.
            measure_entity(cur);
        }
        cur = nullptr;
    };
    r.OpenWithCallbacks(
        kFont, [&](double x, double y) {
            close();
            cur = new_pline_at(list, {ox + x, oy + y});
        },
        [&](double x, double y) { CREAT_SET_PLINE(cur, {ox + x, oy + y}); },
        [&](double x1, double y1, double x2, double y2, double x3, double y3) {
            CREAT_SET_PBEZ4(cur, {ox + x3, oy + y3}, {ox + x1, oy + y1}, {ox + x2, oy + y2});
        });
    r.SetSize(h, h);
    const std::string text = kText;
    int placed = 0;
    for (size_t i = 0; placed < n; ++i) {
        const char ch = text[i % text.size()];
        if (ch == ' ') continue;
        ox = (placed % 40) * h * 0.8;
        oy = -(placed / 40) * h * 1.3;
        r.DrawGlyph(static_cast<unsigned char>(ch));
        close();
        ++placed;
    }
}

void BM_RingPocketText(benchmark::State& state) {
    if (!std::filesystem::exists(kFont)) {
        state.SkipWithError("fonts-dejavu-core is not installed");
        return;
    }
    tool_table.LoadText("[MM]\n1/1/100/50/18000/\n");
    cur_tool = 1;
    oft_corner_arc = 1;
    ring_stepover_ratio = 0.5;
    prog_origin = {0, 0, 20};
    z_rapid = 5;
    z_cut_depth = -0.5;
    EHEAD text;
    ehead_init(&text);
    add_text(&text, static_cast<int>(state.range(0)), 25);
    double build_ms = 0, order_ms = 0, length = 0, measure_ms = 0;
    int records = 0, lifts = 0;
    for (auto _ : state) {
        free_cut_list(&cut_list);
        reset_cut_state();
        ring_pocket_run(&text, nullptr);
        measure_ms += leftover_measure_ms;
        build_ms += ring_report.build_ms;
        order_ms += ring_report.order_ms;
        records = cut_list.no;
        length = 0;
        lifts = 0;
        double z = prog_origin.z;
        int i = 0;
        for (const CUTNODE* c = cut_list.first; c && i < cut_list.no; c = c->next, ++i) {
            const auto k = c->kind();
            if (k == CT_LINE) length += std::hypot(c->d.seg.to.x - c->d.seg.from.x, c->d.seg.to.y - c->d.seg.from.y);
            if (k == CT_ARC_CW || k == CT_ARC_CCW) {
                const DPT a = c->d.seg.from, b = c->d.seg.to, o = c->d.seg.c1;
                double s = std::atan2(b.y - o.y, b.x - o.x) - std::atan2(a.y - o.y, a.x - o.x);
                if (k == CT_ARC_CW) s = -s;
                while (s <= 1e-12) s += 2 * M_PI;
                length += s * std::hypot(a.x - o.x, a.y - o.y);
            }
            if (k == CT_RAPID_Z && c->d.value > z) ++lifts;
            if (k == CT_RAPID_Z || k == CT_FEED_Z) z = c->d.value;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["records"] = records;
    state.counters["length_mm"] = length;
    state.counters["lifts"] = lifts;
    state.counters["levels_ms"] = build_ms / n;
    state.counters["order_ms"] = order_ms / n;
    state.counters["measure_ms"] = measure_ms / n;
    free_cut_list(&cut_list);
    ehead_free(&text);
}
BENCHMARK(BM_RingPocketText)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The zigzag pocket of the same text: 1 mm tool, stepover one radius, hatch
// at 30 degrees.  Reports the records, scan lines and strips.
void BM_ZigzagPocketText(benchmark::State& state) {
    if (!std::filesystem::exists(kFont)) {
        state.SkipWithError("fonts-dejavu-core is not installed");
        return;
    }
    tool_table.LoadText("[MM]\n1/1/100/50/18000/\n");
    cur_tool = 1;
    oft_corner_arc = 1;
    pocket_stepover = 0.5;
    pocket_angle = 30 * M_PI / 180;
    pocket_finish_passes = 0;
    pocket_finish_allowance = 0;
    prog_origin = {0, 0, 20};
    z_rapid = 5;
    z_cut_depth = -0.5;
    EHEAD text;
    ehead_init(&text);
    add_text(&text, static_cast<int>(state.range(0)), 25);
    int records = 0;
    for (auto _ : state) {
        free_cut_list(&cut_list);
        reset_cut_state();
        build_zigzag_pocket(&text, nullptr);
        records = cut_list.no;
    }
    state.counters["records"] = records;
    state.counters["measure_ms"] = leftover_measure_ms;
    state.counters["lines"] = zigzag_report.lines;
    state.counters["strips"] = zigzag_report.strips;
    free_cut_list(&cut_list);
    ehead_free(&text);
}

// The shop sign of the ring pocket benchmark (bench/bench_sign.h): rows of
// 20 characters 25 mm high, Chinese and Latin in turn, in the own fonts.
void set_pocket_tool() {
    tool_table.LoadText("[MM]\n1/1/100/50/18000/\n");
    cur_tool = 1;
    oft_corner_arc = 1;
    ring_stepover_ratio = 0.5;
    pocket_stepover = 0.5;
    pocket_angle = 30 * M_PI / 180;
    pocket_finish_passes = 0;
    pocket_finish_allowance = 0;
    prog_origin = {0, 0, 20};
    z_rapid = 5;
    z_cut_depth = -0.5;
}

void BM_RingPocketOwnFont(benchmark::State& state) {
    reset_all_globals();
    build_sign(static_cast<int>(state.range(0)), 25, 20);
    set_pocket_tool();
    for (auto _ : state) {
        free_cut_list(&cut_list);
        reset_cut_state();
        ring_pocket_run(&draw_list, nullptr);
    }
    state.counters["records"] = cut_list.no;
    state.counters["measure_ms"] = leftover_measure_ms;
    state.counters["narrow"] = ring_report.narrow_uncut;
    free_cut_list(&cut_list);
    reset_all_globals();
}
BENCHMARK(BM_RingPocketOwnFont)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ZigzagPocketOwnFont(benchmark::State& state) {
    reset_all_globals();
    build_sign(static_cast<int>(state.range(0)), 25, 20);
    set_pocket_tool();
    for (auto _ : state) {
        free_cut_list(&cut_list);
        reset_cut_state();
        build_zigzag_pocket(&draw_list, nullptr);
    }
    state.counters["records"] = cut_list.no;
    state.counters["measure_ms"] = leftover_measure_ms;
    state.counters["lines"] = zigzag_report.lines;
    state.counters["strips"] = zigzag_report.strips;
    free_cut_list(&cut_list);
    reset_all_globals();
}
BENCHMARK(BM_ZigzagPocketOwnFont)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same sign in a frame 10 mm clear of its characters: one region
// whose holes are every character of the sign, its whole background
// cleared.
void build_framed_sign(int n) {
    build_sign(n, 25, 20);
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) {
            const INSERT* i = as_insert(e);
            x0 = std::min(x0, static_cast<double>(i->box[0]));
            y0 = std::min(y0, static_cast<double>(i->box[1]));
            x1 = std::max(x1, static_cast<double>(i->box[2]));
            y1 = std::max(y1, static_cast<double>(i->box[3]));
        }
    PNODE* frame = new_rect_xy(&draw_list, x0 - 10, y0 - 10, x1 + 10, y1 + 10);
    frame->flags = (frame->flags & ~EF_SEL_MASK) | EF_SELECTED | EF_CLOSED;
    measure_entity(frame);
}

void BM_RingPocketFramed(benchmark::State& state) {
    reset_all_globals();
    build_framed_sign(static_cast<int>(state.range(0)));
    set_pocket_tool();
    for (auto _ : state) {
        free_cut_list(&cut_list);
        reset_cut_state();
        ring_pocket_run(&draw_list, nullptr);
    }
    state.counters["records"] = cut_list.no;
    state.counters["measure_ms"] = leftover_measure_ms;
    state.counters["from_pocket"] = ring_report.from_pocket;
    state.counters["pocket_spared"] = ring_report.pocket_spared;
    state.counters["levels_ms"] = ring_report.build_ms;
    state.counters["order_ms"] = ring_report.order_ms;
    free_cut_list(&cut_list);
    reset_all_globals();
}
BENCHMARK(BM_RingPocketFramed)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ZigzagPocketFramed(benchmark::State& state) {
    reset_all_globals();
    build_framed_sign(static_cast<int>(state.range(0)));
    set_pocket_tool();
    for (auto _ : state) {
        free_cut_list(&cut_list);
        reset_cut_state();
        build_zigzag_pocket(&draw_list, nullptr);
    }
    state.counters["records"] = cut_list.no;
    state.counters["measure_ms"] = leftover_measure_ms;
    state.counters["strips"] = zigzag_report.strips;
    free_cut_list(&cut_list);
    reset_all_globals();
}
BENCHMARK(BM_ZigzagPocketFramed)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ZigzagPocketText)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The contour cut of the same text: 1 mm tool, three depth passes, arc
// leads in and out of one radius, overcut 1 and a slowed end part of 2.
// Reports the records and the contours.
void BM_ContourCutText(benchmark::State& state) {
    if (!std::filesystem::exists(kFont)) {
        state.SkipWithError("fonts-dejavu-core is not installed");
        return;
    }
    tool_table.LoadText("[MM]\n1/1/100/50/18000/\n");
    cur_tool = 1;
    oft_corner_arc = 1;
    prog_origin = {0, 0, 20};
    z_rapid = 5;
    z_work_plane = 0;
    z_cut_depth = -3;
    contour_multi_on = 1;
    contour_pass_step = 1;
    cfg_cut_in_method = CUTIN_ARC_OUT;
    cfg_cut_in_len = 1;
    cfg_over_cut_len = 1;
    cfg_cut_end_speed_down = 1;
    cfg_cut_end_len = 2;
    cut_in_cir_angle = kCutInAngleOff;
    EHEAD text;
    ehead_init(&text);
    add_text(&text, static_cast<int>(state.range(0)), 25);
    int records = 0;
    for (auto _ : state) {
        free_cut_list(&cut_list);
        reset_cut_state();
        contour_cut_build(&text, nullptr);
        records = cut_list.no;
    }
    state.counters["records"] = records;
    state.counters["contours"] = contour_report.contours;
    state.counters["plunged"] = contour_report.plunged;
    free_cut_list(&cut_list);
    ehead_free(&text);
}
BENCHMARK(BM_ContourCutText)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps each benchmark's CPU time per iteration.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
                cpu[r.run_name.function_name + "/" + r.run_name.args] =
                    r.cpu_accumulated_time / static_cast<double>(r.iterations);
    }
    std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto time_of = [&](const std::string& name) {
        const auto it = reporter.cpu.find(name);
        return it == reporter.cpu.end() ? -1.0 : it->second;
    };
    for (const char* text : {"Text", "OwnFont", "Framed"}) {
        const std::string ring = std::string("BM_RingPocket") + text, zig = std::string("BM_ZigzagPocket") + text;
        for (const char* n : {"20", "200", "2000"}) {
            const double r = time_of(ring + "/" + n), z = time_of(zig + "/" + n);
            if (r > 0 && z > 0)
                std::printf("zigzag pocket of %s, %s characters: %.2fx the ring pocket (%.1f ms against %.1f ms)\n",
                            text, n, z / r, z * 1e3, r * 1e3);
        }
        for (const std::string& b : {ring, zig}) {
            const double t200 = time_of(b + "/200"), t2000 = time_of(b + "/2000");
            if (t200 > 0 && t2000 > 0)
                std::printf("%s, 200 to 2000 characters: %.2fx the time, size^%.2f\n", b.c_str(), t2000 / t200,
                            std::log10(t2000 / t200));
        }
    }
    reset_all_globals();
    return 0;
}
