// Calls from worker threads that must run on the user-interface thread.
//
// A worker never touches widgets.  It hands a call to a GuiCaller made on
// the user-interface thread: the call goes into a queue guarded by a mutex,
// and a Qt event only wakes the user-interface thread, which then runs every
// queued call in order.  One wake-up event is outstanding at a time, however
// many calls are queued.  That event is made on the caller's own thread
// (the next one as the last is handled), so the worker only hands Qt a
// pointer: no object crosses threads outside the queue's lock.
#pragma once

#include <QObject>

class QEvent;

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class GuiCaller : public QObject {
public:
    // Runs its calls on the thread that creates it.
    explicit GuiCaller(QObject* parent = nullptr);
    ~GuiCaller() override;

    // From any thread: queues fn and returns at once.
    void post(std::function<void()> fn);
    // Runs fn on the caller's thread and waits until it has run; on that
    // thread itself it runs at once.  The caller's thread must be running
    // its event loop (a modal dialog's is enough).
    void call(const std::function<void()>& fn);
    // Runs what is queued now (the caller's own thread only).
    void run_queued();

    // Wake-up events posted so far (for tests of the coalescing).
    int wakeups() const;

protected:
    bool event(QEvent* e) override;

private:
    mutable std::mutex lock_;
    std::deque<std::function<void()>> queue_;
    bool wake_pending_ = false;
    QEvent* spare_ = nullptr;  // the next wake-up; present while none is pending
    int wakeups_ = 0;
};

// The caller of the application's user-interface thread, for services that
// workers reach (message boxes, questions, choices).  Made by
// install_gui_thread_caller on that thread (install_qt_msg_handlers does);
// null before.
GuiCaller* gui_thread_caller();
void install_gui_thread_caller();
