#include "view/esccheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <atomic>

#include "platform/reset.h"
#include "view/render.h"

namespace {

constexpr int kRenderCheckMs = 100;
constexpr int kNewLoopGapMs = 50;

// --- ESC ----------------------------------------------------------------------------------
std::atomic<int> g_esc_flag{0};
std::atomic<int> g_filter_armed{0};

bool is_input_event(QEvent::Type t) {
    switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Close:  // the window must not go while a loop draws into it
        return true;
    default:
        return false;
    }
}

// While a long loop asks for ESC, keyboard and mouse input must not reach
// the windows (a command would run inside the loop): the filter takes it.
// Key presses are recorded; ESC sets the flag.
class EscFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (!g_filter_armed.load() || !is_input_event(e->type())) return QObject::eventFilter(obj, e);
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
            g_esc_flag.store(1);
        // A released button ends what its press began (a pan, a mouse
        // grab): it is handed over again after the loop instead of lost.
        if (e->type() == QEvent::MouseButtonRelease) QCoreApplication::postEvent(obj, e->clone());
        return true;
    }
};

EscFilter* g_filter = nullptr;
bool g_in_check = false;

// The renderer asks after every entity.  Short redraws never look at the
// queue (keys typed meanwhile stay for the view); a redraw that has run
// for kRenderCheckMs looks every kRenderCheckMs.  A pause of more than
// kNewLoopGapMs between questions starts a new redraw.
int render_break_check() {
    static QElapsedTimer clock;
    static qint64 loop_start = 0, last_ask = 0, last_look = 0;
    if (!clock.isValid()) clock.start();
    const qint64 now = clock.elapsed();
    if (last_ask == 0 || now - last_ask > kNewLoopGapMs) loop_start = last_look = now;
    last_ask = now == 0 ? 1 : now;
    if (now - loop_start < kRenderCheckMs || now - last_look < kRenderCheckMs) return 0;
    last_look = now;
    return esc_pressed();
}

void reset_esc_check() { g_esc_flag.store(0); }
const bool registered_ = register_reset(&reset_esc_check);

}  // namespace

// --- ESC ----------------------------------------------------------------------------------------

int esc_pressed() {
    if (qApp && g_filter && !g_in_check) {
        g_in_check = true;
        g_filter_armed.store(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        g_filter_armed.store(0);
        g_in_check = false;
    }
    return g_esc_flag.exchange(0) ? 1 : 0;
}

bool esc_check_running() { return g_in_check; }

void install_esc_check() {
    if (!g_filter && qApp) {
        g_filter = new EscFilter;
        g_filter->setParent(qApp);
        qApp->installEventFilter(g_filter);
    }
    set_render_break_fn(&render_break_check);
}
