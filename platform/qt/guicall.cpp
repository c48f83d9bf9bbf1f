/*
 * Runs functions from other threads on the thread a GuiCaller lives on. post appends under the
 * lock and hands Qt the spare event only when no wake-up is pending; event makes a new spare, then
 * drains the queue. call builds on post and blocks until its function has run, or drains and runs
 * directly when already on that thread.
 */
#include "platform/qt/guicall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {

QEvent::Type wake_type() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
}

}  // namespace

GuiCaller::GuiCaller(QObject* parent) : QObject(parent), spare_(new QEvent(wake_type())) {}

GuiCaller::~GuiCaller() {
    // A wake-up still on its way must not reach a deleted object.
    QCoreApplication::removePostedEvents(this, wake_type());
    // Null while a wake-up is pending, since postEvent gave that event to Qt.
    delete spare_;
}

void GuiCaller::post(std::function<void()> fn) {
    QEvent* wake = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back(std::move(fn));
        if (!wake_pending_) {
            wake_pending_ = true;
            ++wakeups_;
            wake = spare_;
            spare_ = nullptr;
        }
    }
    if (wake) QCoreApplication::postEvent(this, wake);
}

void GuiCaller::call(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread()) {
        run_queued();  // what was posted earlier runs first, as it would
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool ran = false;
    post([&] {
        fn();
        std::lock_guard<std::mutex> g(m);
        ran = true;
        // Notifying under m keeps the waiter from returning and destroying cv, which lives on its
        // stack, too early.
        cv.notify_one();
    });
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return ran; });
}

void GuiCaller::run_queued() {
    std::deque<std::function<void()>> now;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Swapping lets the functions run without the lock, so they may post again.
        now.swap(queue_);
    }
    for (auto& fn : now) fn();
}

int GuiCaller::wakeups() const {
    std::lock_guard<std::mutex> g(lock_);
    return wakeups_;
}

bool GuiCaller::event(QEvent* e) {
    if (e->type() != wake_type()) return QObject::event(e);
    {
        // This wake-up is handled: the next post sends a new one, made here.
        std::lock_guard<std::mutex> g(lock_);
        // Cleared before the queue is drained, so a function posted meanwhile gets its own
        // wake-up.
        wake_pending_ = false;
        spare_ = new QEvent(wake_type());
    }
    run_queued();
    return true;
}

namespace {
GuiCaller* g_gui_thread_caller = nullptr;
}

GuiCaller* gui_thread_caller() { return g_gui_thread_caller; }

void install_gui_thread_caller() {
    if (!g_gui_thread_caller && QCoreApplication::instance())
        g_gui_thread_caller = new GuiCaller(QCoreApplication::instance());
}
