// Corner-lift carving: a line of 20 characters 25 mm high (ten Chinese from
// AR PL UMing, ten Latin from DejaVu Sans; angle 90 degrees, R 3, one pass)
// and saw-tooth bands of 1k, 4k and 16k segments (R 1).  Each iteration
// builds the island tree, carves every contour into cut_list and frees it.
// The whole carving run on the same line in one and in five depth passes,
// and the spoon-letter pocket of 200 and 2000 letters 10 mm high.
//
// The heap runs with the C library's own settings, as in the program: what
// an iteration pays for mapping its records' pages afresh is part of the
// time an operator waits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/island.h"
#include "text/layout.h"
#include "toolpath/cutpath.h"
#include "toolpath/spoon.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/vcarve_run.h"
#include "view/attrs.h"

#include <QSettings>
#include <cstdlib>
#include <string>

namespace {

void fix_box(PNODE* p) {
    const EBOX b = entity_box_walked(p, 16);
    p->box[0] = static_cast<float>(b.min_x);
    p->box[1] = static_cast<float>(b.min_y);
    p->box[2] = static_cast<float>(b.max_x);
    p->box[3] = static_cast<float>(b.max_y);
}

void place(EHEAD* list, double s, double dx) {
    auto m = [&](DPT& p) { p = DPT{p.x * s + dx, p.y * s}; };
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
        fix_box(p);
    }
}

void text_line(EHEAD* out) {
    const unsigned big5[] = {0xA4A4, 0xA4E5, 0xA672, 0xB0EA, 0xA4A3, 0xA446, 0xA5D0, 0xA6B3, 0xB971, 0xB8A3};
    const char* latin = "AgR8&bWeQ@";
    for (int i = 0; i < 20; ++i) {
        EHEAD g = {0, nullptr, nullptr};
        if (i < 10)
            load_ttf_glyph(&g, "/usr/share/fonts/truetype/arphic/uming.ttc", big5[i], 0, 28, 1);
        else
            load_ttf_glyph(&g, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           static_cast<unsigned char>(latin[i - 10]), -1, 0, 1);
        place(&g, 25, 25.0 * i);
        ehead_splice(out, &g);
    }
}

void saw_band(EHEAD* out, int segments) {
    const int teeth = (segments - 3) / 2;
    PNODE* p = new_pline_at(out, DPT{0, 0});
    for (int i = 0; i < teeth; ++i) {
        if (i > 0) CREAT_SET_PLINE(p, DPT{i * 0.5, 0});
        CREAT_SET_PLINE(p, DPT{i * 0.5 + 0.25, 1});
    }
    CREAT_SET_PLINE(p, DPT{teeth * 0.5, 0});
    CREAT_SET_PLINE(p, DPT{teeth * 0.5, 4});
    CREAT_SET_PLINE(p, DPT{0, 4});
    CREAT_SET_PLINE(p, DPT{0, 0});
    p->flags |= EF_CLOSED;
    fix_box(p);
}

void carve_all(benchmark::State& state, EHEAD* shapes, double R) {
    lift_tip_angle = 90;
    lift_max_radius = R;
    lift_max_depth = R;
    z_work_plane = 0;
    z_rapid = 5;
    for (ENODE* e = shapes->first; e; e = e->next) e->flags |= EF_SELECTED;
    long records = 0;
    for (auto _ : state) {
        reset_cut_state();
        CHEAD tree;
        chead_init(&tree);
        build_island_tree(shapes, &tree, 1, 1);
        flatten_contour_tree(&tree);
        for (CONTOUR* c = tree.first; c; c = c->next)
            if (c->flags & CF_OUTER) carve_contour(c, nullptr);
        free_contour_tree(&tree);
        records = cut_list.no;
        free_cut_list(&cut_list);
    }
    state.counters["records"] = static_cast<double>(records);
}

void BM_TextLine(benchmark::State& state) {
    init_block_list();
    EHEAD shapes = {0, nullptr, nullptr};
    text_line(&shapes);
    carve_all(state, &shapes, 3);
    ehead_free(&shapes);
}
BENCHMARK(BM_TextLine)->Unit(benchmark::kMillisecond);

void BM_SawBand(benchmark::State& state) {
    init_block_list();
    EHEAD shapes = {0, nullptr, nullptr};
    saw_band(&shapes, static_cast<int>(state.range(0)));
    carve_all(state, &shapes, 1);
    ehead_free(&shapes);
}
BENCHMARK(BM_SawBand)->Arg(1000)->Arg(4000)->Arg(16000)->MinTime(2)->Unit(benchmark::kMillisecond);

// The profile goes to a folder of the benchmark's own.
void private_profile() {
    static std::string dir;
    if (!dir.empty()) return;
    char tmpl[] = "/tmp/vcarve-bench-XXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir));
}

// The carving run (tree, passes, emission) in state.range(0) passes.
void BM_TextLineRun(benchmark::State& state) {
    private_profile();
    init_block_list();
    reset_layers();
    tool_table.LoadText("[MM]\n1/6/100/50/18000/90/\n");
    cur_tool = 1;
    EHEAD& shapes = draw_list;
    text_line(&shapes);
    long records = 0;
    for (auto _ : state) {
        for (ENODE* e = shapes.first; e; e = e->next) e->flags |= EF_SELECTED;
        reset_cut_state();
        lift_tip_angle = 90;
        lift_max_depth = 3;
        lift_clear_mode = 0;
        lift_multi_on = state.range(0) > 1 ? 1 : 0;
        lift_multi_step = 3.0 / static_cast<double>(state.range(0));
        z_work_plane = 0;
        z_rapid = 5;
        lift_dialog_runner = nullptr;
        run_corner_lift(&shapes, nullptr);
        records = cut_list.no;
        free_cut_list(&cut_list);
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["passes"] = lift_run_report.passes;
    ehead_free(&shapes);
}
BENCHMARK(BM_TextLineRun)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// Letters 10 mm high in rows of 50, a quarter-circle profile 1 deep, a
// tool of radius 0.25 and a stepover of 0.1 along the profile.
void BM_SpoonText(benchmark::State& state) {
    init_block_list();
    tool_table.LoadText("[MM]\n1/0.5/100/50/18000/\n");
    const char* latin = "AgR8&bWeQ@";
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        EHEAD g = {0, nullptr, nullptr};
        load_ttf_glyph(&g, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", static_cast<unsigned char>(latin[i % 10]),
                       -1, 0, 1);
        place(&g, 10, 0);
        auto m = [&](DPT& p) { p = DPT{p.x + 12.0 * (i % 50), p.y + 14.0 * (i / 50)}; };
        for (ENODE* e = g.first; e; e = e->next) {
            PNODE* p = as_pline(e);
            m(p->sp);
            m(p->ep);
            for (ENODE* q = p->segs.first; q; q = q->next) {
                m(as_seg(q)->sp);
                m(as_seg(q)->ep);
                m(as_seg(q)->cp);
                m(as_seg(q)->cp2);
            }
            fix_box(p);
        }
        ehead_splice(&draw_list, &g);
    }
    EHEAD profile = {0, nullptr, nullptr};
    ENODE* arc = new_arc(&profile, ET_ARC_CCW, DPT{0, 1}, DPT{1, 0}, DPT{1, 1});
    long records = 0;
    auto run = [&] {
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags |= EF_SELECTED;
        reset_cut_state();
        cur_tool = 1;
        z_work_plane = 0;
        z_rapid = 5;
        span_max_depth = 1;
        span_stepover = 0.1;
        span_use_mv3d = 0;
        run_span_pocket(arc, nullptr);
        records = cut_list.no;
        free_cut_list(&cut_list);
    };
    // One run before the clock starts: the larger job runs once and the
    // smaller many times, so without it only the larger one would pay for
    // touching its heap pages the first time.
    run();
    for (auto _ : state) run();
    state.counters["records"] = static_cast<double>(records);
    state.counters["levels"] = span_report.cut;
    ehead_free(&profile);
    ehead_free(&draw_list);
}
BENCHMARK(BM_SpoonText)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
