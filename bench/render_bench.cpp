// Drawing 100 000 entities onto a 1280 x 1024 canvas without antialiasing.
//
// The drawing is a 400 x 250 grid of cells, 2 mm apart, each holding one
// entity in turn: a line, an arc, a circle, a filled circle, a filled
// polyline of lines and an arc, a 0.5 mm dashed polyline of the same shape,
// and a glyph instance with an arc.  Drawn whole (about 3 device units per
// cell), zoomed to a quarter (about 6 units per cell, the rest culled by
// box), and measured without a device context.
//
// Each view is also drawn by the floor: the primitives the renderer hands
// its device context, recorded once and drawn by a bare QPainter on the same
// canvas (wide and dashed outlines with the pen they were drawn with; the
// counter "differ" says how many pixels of its picture differ from ours).
// The run ends with the renderer's time as a multiple of the
// floor's for both views, in CPU and in wall time (best of the repetitions;
// run with --benchmark_repetitions=N --benchmark_enable_random_interleaving
// on a busy machine).
//
// The text scene: 10 000 characters of the own fonts the build staged, in
// 100 lines of 100 (English and Chinese), upright, turned, mirrored and
// slanted, 4 mm high, drawn whole and zoomed to a quarter, against the floor
// in the same way.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "render_floor.h"

#include "bench/bench_sign.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/linetype.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/render.h"

namespace {

constexpr int kCols = 400;
constexpr int kRows = 250;
constexpr double kCell = 2.0;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

void build_drawing() {
    reset_all_globals();
    BLOCK* glyph = new_block(&block_list);
    glyph->code = 'C';
    new_arc_xy(&glyph->members, ET_ARC_CCW, 0.4, 0.7, 0.4, 0.1, 0.4, 0.4);
    new_line_xy(&glyph->members, 0.4, 0.1, 0.7, 0.1);
    for (ENODE* m = glyph->members.first; m; m = m->next) m->color = 254;

    for (int k = 0; k < kCols * kRows; ++k) {
        const double x = (k % kCols) * kCell, y = (k / kCols) * kCell;
        ENODE* e = nullptr;
        switch (k % 7) {
        case 0: e = new_line_xy(&draw_list, x, y, x + 1.5, y + 1.2); break;
        case 1: e = new_arc_xy(&draw_list, ET_ARC_CCW, x + 1.5, y + 0.8, x + 0.1, y + 0.8, x + 0.8, y + 0.8); break;
        case 2: e = new_circle_xy(&draw_list, x + 0.8, y + 0.8, 0.7); break;
        case 3: {
            CNODE* c = new_circle_xy(&draw_list, x + 0.8, y + 0.8, 0.6);
            c->fill = 9;
            e = c;
            break;
        }
        case 4:
        case 5: {
            PNODE* p = new_pline_xy(&draw_list, x, y, x, y);
            CREAT_SET_PLINE_XY(p, x + 1.2, y);
            CREAT_SET_PARC_XY(p, ET_ARC_CCW, x + 1.2, y + 1.2, x + 1.2, y + 0.6);
            CREAT_SET_PLINE_XY(p, x, y + 1.2);
            CREAT_SET_PLINE_XY(p, x, y);
            if (k % 7 == 5) {
                p->ltype = 1;
                p->width = 0.5f;
            } else {
                p->fill = 3;
            }
            e = p;
            break;
        }
        default: {
            INSERT* i = new_insert(&draw_list, x, y, 2.0, 2.0, 0.0, 0.2);
            i->block = glyph;
            addref_block(glyph);
            i->fill = -1;
            e = i;
            break;
        }
        }
        e->color = static_cast<uint8_t>(1 + k % 12);
    }
    draw_ehead(&draw_list, DF_MEASURE, nullptr);
}

// The text scene's size: 100 lines of 100 characters, 4 mm high, 6 mm apart.
constexpr int kTextLines = 100;
constexpr int kTextPerLine = 100;
constexpr double kTextHeight = 4.0;
constexpr double kTextW = 420.0, kTextH = kTextLines * 6.0;

void build_text_drawing() {
    reset_all_globals();
    use_own_fonts();
    std::vector<uint16_t> codes;
    for (unsigned c = 0xA440; codes.size() < 60; ++c) {
        const unsigned lo = c & 0xFF;
        if (lo < 0x40 || (lo > 0x7E && lo < 0xA1) || lo == 0xFF) continue;
        codes.push_back(static_cast<uint16_t>(c));
    }
    for (const char* t = "Morvane CNC Engraving 2026, part no."; *t; ++t) codes.push_back(static_cast<uint8_t>(*t));
    for (int line = 0; line < kTextLines; ++line) {
        std::vector<uint16_t> row;
        for (int k = 0; k < kTextPerLine; ++k) row.push_back(codes[(line * 7 + k) % codes.size()]);
        const int kind = line % 4;
        EHEAD laid;
        ehead_init(&laid);
        layout_text_horizontal(&laid, kTextHeight, kTextHeight, kind == 3 ? 0.25 : 0.0, kind == 1 ? 0.05 : 0.0, 0.0,
                               0.1, 1, row.data(), static_cast<int>(row.size()));
        const double x0 = 2.0, y0 = kTextH - 6.0 * (line + 1) + 1.0;
        for (ENODE* e = laid.first; e; e = e->next) {
            const INSERT* c = as_insert(e);
            // Mirrored lines: each character flipped about its own cell.
            const bool mirror = kind == 2;
            INSERT* i = new_insert(&draw_list, x0 + (mirror ? c->x + c->xscale : c->x), y0 + c->y,
                                   mirror ? -c->xscale : c->xscale, c->yscale, c->slant, c->angle);
            i->block = c->block;
            addref_block(c->block);
            i->code = c->code;
            i->group = static_cast<uint32_t>(line + 1);
            i->fill = -1;
            i->color = static_cast<uint8_t>(1 + line % 7);
        }
        ehead_free(&laid);
    }
    draw_ehead(&draw_list, DF_MEASURE, nullptr);
}

void set_device() {
    view_dev_w = kWidth;
    view_dev_h = kHeight;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = kWidth;
    dev_org_y = kHeight;
    set_view_window(-1.0, -1.0, kCols * kCell + 1.0, kRows * kCell + 1.0);
}

void BM_Render100k(benchmark::State& state) {
    build_drawing();
    set_device();
    fill_display = 1;
    QImage canvas(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.fill(Qt::white);
        Dc dc(&canvas, Dc::Canvas);
        draw_ehead(&draw_list, DF_DRAW | DF_OWN_COLOR, &dc);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
    reset_all_globals();
}
BENCHMARK(BM_Render100k)->Unit(benchmark::kMillisecond);

// A quarter of the drawing in view: the rest is culled by box.
void BM_Render100kZoomed(benchmark::State& state) {
    build_drawing();
    set_device();
    set_view_window(0.0, 0.0, kCols * kCell / 2.0, kRows * kCell / 2.0);
    fill_display = 1;
    QImage canvas(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.fill(Qt::white);
        Dc dc(&canvas, Dc::Canvas);
        draw_ehead(&draw_list, DF_DRAW | DF_OWN_COLOR, &dc);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
    reset_all_globals();
}
BENCHMARK(BM_Render100kZoomed)->Unit(benchmark::kMillisecond);

// The text scene whole and a quarter of it.
void text_view(bool zoomed) {
    set_device();
    if (zoomed)
        set_view_window(0.0, 0.0, kTextW / 2.0, kTextH / 2.0);
    else
        set_view_window(0.0, 0.0, kTextW, kTextH);
}

void text_run(benchmark::State& state, bool zoomed) {
    build_text_drawing();
    text_view(zoomed);
    fill_display = 1;
    kept_outlines = static_cast<int>(state.range(0));
    QImage canvas(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.fill(Qt::white);
        Dc dc(&canvas, Dc::Canvas);
        draw_ehead(&draw_list, DF_DRAW | DF_OWN_COLOR, &dc);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetItemsProcessed(state.iterations() * draw_list.no);
    state.counters["chars"] = draw_list.no;
    reset_all_globals();
}
void BM_RenderText(benchmark::State& state) { text_run(state, false); }
// Argument 1: instances drawn from kept outlines; 0: member by member.
BENCHMARK(BM_RenderText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
void BM_RenderTextZoomed(benchmark::State& state) { text_run(state, true); }
BENCHMARK(BM_RenderTextZoomed)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same primitives drawn by a bare QPainter.
void floor_run(benchmark::State& state, bool zoomed, bool text = false) {
    if (text) {
        build_text_drawing();
        text_view(zoomed);
    } else {
        build_drawing();
        set_device();
        if (zoomed) set_view_window(0.0, 0.0, kCols * kCell / 2.0, kRows * kCell / 2.0);
    }
    fill_display = 1;
    const FloorScene scene =
        record_floor(kWidth, kHeight, [](Dc& dc) { draw_ehead(&draw_list, DF_DRAW | DF_OWN_COLOR, &dc); });
    QImage canvas(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.fill(Qt::white);
        draw_floor(scene, canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.counters["segments"] = static_cast<double>(scene.segments);
    state.counters["fills"] = static_cast<double>(scene.fills);
    state.counters["ellipses"] = static_cast<double>(scene.ellipses);
    state.counters["pixels"] = static_cast<double>(scene.pixels);
    state.counters["strokes"] = static_cast<double>(scene.strokes);
    // How far the floor's picture is from the renderer's: pixels that differ.
    QImage ours(kWidth, kHeight, QImage::Format_RGB32);
    ours.fill(Qt::white);
    {
        Dc dc(&ours, Dc::Canvas);
        draw_ehead(&draw_list, DF_DRAW | DF_OWN_COLOR, &dc);
    }
    long differ = 0;
    for (int y = 0; y < kHeight; ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < kWidth; ++x) differ += a[x] != b[x];
    }
    state.counters["differ"] = static_cast<double>(differ);
    reset_all_globals();
}
void BM_Floor100k(benchmark::State& state) { floor_run(state, false); }
BENCHMARK(BM_Floor100k)->Unit(benchmark::kMillisecond);
void BM_Floor100kZoomed(benchmark::State& state) { floor_run(state, true); }
BENCHMARK(BM_Floor100kZoomed)->Unit(benchmark::kMillisecond);
void BM_FloorText(benchmark::State& state) { floor_run(state, false, true); }
BENCHMARK(BM_FloorText)->Unit(benchmark::kMillisecond);
void BM_FloorTextZoomed(benchmark::State& state) { floor_run(state, true, true); }
BENCHMARK(BM_FloorTextZoomed)->Unit(benchmark::kMillisecond);

void BM_Measure100k(benchmark::State& state) {
    build_drawing();
    set_device();
    for (auto _ : state) draw_ehead(&draw_list, DF_MEASURE, nullptr);
    state.SetItemsProcessed(state.iterations() * kCols * kRows);
    reset_all_globals();
}
BENCHMARK(BM_Measure100k)->Unit(benchmark::kMillisecond);

}  // namespace

// Prints the console report and keeps each benchmark's best wall and CPU
// time per iteration over its repetitions (the least disturbed by other
// work on a shared machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Best {
        double wall = 0.0, cpu = 0.0;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                const double n = static_cast<double>(r.iterations);
                const Best t{r.real_accumulated_time / n, r.cpu_accumulated_time / n};
                const auto [it, fresh] = times.emplace(
                    r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args), t);
                if (!fresh) {
                    it->second.wall = std::min(it->second.wall, t.wall);
                    it->second.cpu = std::min(it->second.cpu, t.cpu);
                }
            }
    }
    std::map<std::string, Best> times;
};

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& [view, ours, floor] : {std::tuple{"full view", "BM_Render100k", "BM_Floor100k"},
                                            std::tuple{"quarter view", "BM_Render100kZoomed", "BM_Floor100kZoomed"},
                                            std::tuple{"text, full view", "BM_RenderText/1", "BM_FloorText"},
                                            std::tuple{"text, quarter view", "BM_RenderTextZoomed/1",
                                                       "BM_FloorTextZoomed"},
                                            std::tuple{"text member by member, full view", "BM_RenderText/0",
                                                       "BM_FloorText"},
                                            std::tuple{"text member by member, quarter view",
                                                       "BM_RenderTextZoomed/0", "BM_FloorTextZoomed"}}) {
        const auto a = reporter.times.find(ours), b = reporter.times.find(floor);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second.cpu > 0.0 && b->second.wall > 0.0)
            std::printf("%s: %.2fx the bare QPainter CPU time (%.1f ms against %.1f ms), %.2fx its wall time\n",
                        view, a->second.cpu / b->second.cpu, a->second.cpu * 1e3, b->second.cpu * 1e3,
                        a->second.wall / b->second.wall);
    }
    return 0;
}
