// The idle update of the menu and button states: the started frame
// (offscreen) holding no entity or 100 000 lines, its update of every
// action's enabled and checked state and of the status panes, as the
// half-second timer runs it.  "Unchanged" is the idle case (the tick at
// 100 000 entities should cost about what it costs on the empty drawing);
// "AfterEdit" has the drawing change before every update.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "core/docstate.h"
#include "app/editsummary.h"
#include "app/filesvc.h"
#include "app/mainframe.h"
#include "app/mvapp.h"
#include "core/entity.h"
#include "core/undo.h"
#include "platform/files.h"
#include "platform/qt/qtbase.h"

namespace {

constexpr int kEntities = 100000;

// The started frame with the file commands' dialogs wired as the program
// wires them (the export command is enabled only over an editable drawing,
// which the update asks at every tick).  Made after QApplication and gone
// before it: a static frame would outlive it and crash at exit.
struct Program {
    QTemporaryDir home;
    std::unique_ptr<CMvApp> app;

    Program() {
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        unsetenv("XDG_DATA_HOME");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path() + "/.config");
        init_folders("morvane");
        app = std::make_unique<CMvApp>();
        char arg0[] = "morvane";
        char arg1[] = "-nologo";
        char* argv[] = {arg0, arg1, nullptr};
        app->InitInstance(2, argv);
        install_file_dialogs();
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
    }
    ~Program() {
        ehead_free(&draw_list);
        drawing_modified = 0;
        app->ExitInstance();
        app.reset();
    }
};

Program* g_program = nullptr;

// Makes the drawing hold n short lines (the empty drawing for n = 0).
void fill_drawing(int n) {
    if (draw_list.no == n) return;
    ehead_free(&draw_list);
    for (int k = 0; k < n; ++k) {
        const double x = (k % 400) * 2.0, y = (k / 400) * 2.0;
        stamp_new(new_line_xy(&draw_list, x, y, x + 1.5, y + 1.2));
    }
    undo_next_serial();
}

// One idle tick: the update of every action's state, the file commands'
// among them.
void BM_MenuUpdateUnchanged(benchmark::State& state) {
    fill_drawing(static_cast<int>(state.range(0)));
    CMainFrame* f = g_program->app->frame();
    for (auto _ : state) f->updateUi();
    state.counters["entities"] = draw_list.no;
}
BENCHMARK(BM_MenuUpdateUnchanged)->Arg(0)->Arg(kEntities)->Unit(benchmark::kMicrosecond);

void BM_MenuUpdateAfterEdit(benchmark::State& state) {
    fill_drawing(static_cast<int>(state.range(0)));
    CMainFrame* f = g_program->app->frame();
    for (auto _ : state) {
        undo_next_serial();  // what every recorded edit does
        f->updateUi();
    }
    state.counters["entities"] = draw_list.no;
}
BENCHMARK(BM_MenuUpdateAfterEdit)->Arg(0)->Arg(kEntities)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qapp(argc, argv);
    fix_numeric_locale();
    benchmark::Initialize(&argc, argv);
    {
        Program program;
        g_program = &program;
        benchmark::RunSpecifiedBenchmarks();
        g_program = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
