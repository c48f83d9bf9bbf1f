// The idle update of the menu and button states with a large drawing: the
// started frame (offscreen) holding 100 000 lines, its update of every
// action's enabled and checked state and of the status panes, as the
// half-second timer runs it.  "Unchanged" is the idle case; "AfterEdit"
// has the drawing change before every update.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "core/docstate.h"
#include "app/editsummary.h"
#include "app/mainframe.h"
#include "app/mvapp.h"
#include "core/entity.h"
#include "core/undo.h"
#include "platform/files.h"
#include "platform/qt/qtbase.h"

namespace {

constexpr int kEntities = 100000;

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
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        for (int k = 0; k < kEntities; ++k) {
            const double x = (k % 400) * 2.0, y = (k / 400) * 2.0;
            stamp_new(new_line_xy(&draw_list, x, y, x + 1.5, y + 1.2));
        }
    }
    ~Program() {
        drawing_modified = 0;
        app->ExitInstance();
    }
};

Program& program() {
    static Program p;
    return p;
}

void BM_MenuUpdateUnchanged(benchmark::State& state) {
    CMainFrame* f = program().app->frame();
    for (auto _ : state) f->updateUi();
    state.counters["entities"] = draw_list.no;
}
BENCHMARK(BM_MenuUpdateUnchanged)->Unit(benchmark::kMicrosecond);

void BM_MenuUpdateAfterEdit(benchmark::State& state) {
    CMainFrame* f = program().app->frame();
    for (auto _ : state) {
        undo_next_serial();  // what every recorded edit does
        f->updateUi();
    }
    state.counters["entities"] = draw_list.no;
}
BENCHMARK(BM_MenuUpdateAfterEdit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qapp(argc, argv);
    fix_numeric_locale();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
