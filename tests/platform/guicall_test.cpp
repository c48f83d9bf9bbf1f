#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <thread>
#include <vector>

#include "platform/qt/guicall.h"

namespace {

TEST(GuiCaller, WorkerCallsRunInOrderOnTheGuiThreadWithOneWakeUp) {
    GuiCaller caller;
    std::vector<int> ran;  // touched by the GUI thread only
    bool all_on_gui = true;
    QEventLoop loop;
    // The GUI thread is busy while the worker posts: one wake-up carries all.
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            caller.post([&, i] {
                ran.push_back(i);
                all_on_gui = all_on_gui && QThread::currentThread() == caller.thread();
            });
        caller.post([&] { loop.quit(); });
    });
    worker.join();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(caller.wakeups(), 1);
    loop.exec();
    ASSERT_EQ(ran.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ran[i], i);
    EXPECT_TRUE(all_on_gui);
}

TEST(GuiCaller, BlockingCallReturnsAfterItRanOnTheGuiThread) {
    GuiCaller caller;
    QEventLoop loop;
    QThread* ran_on = nullptr;
    int value = 0, seen_by_worker = -1;
    std::thread worker([&] {
        caller.post([&] { value = 1; });
        // Runs after what was posted before it, and the worker sees its effect.
        caller.call([&] {
            ran_on = QThread::currentThread();
            value *= 42;
        });
        seen_by_worker = value;
        caller.post([&] { loop.quit(); });
    });
    loop.exec();
    worker.join();
    EXPECT_EQ(ran_on, caller.thread());
    EXPECT_EQ(seen_by_worker, 42);

    // On its own thread the call runs at once.
    caller.call([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

TEST(GuiCaller, CallsStillQueuedWhenTheCallerGoesAreDropped) {
    int ran = 0;
    {
        GuiCaller caller;
        std::thread([&] { caller.post([&] { ++ran; }); }).join();
    }
    QCoreApplication::processEvents();  // the wake-up must not reach the deleted caller
    EXPECT_EQ(ran, 0);
}

}  // namespace
