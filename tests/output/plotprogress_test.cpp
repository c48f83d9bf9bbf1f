#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <string>
#include <vector>

#include "outkit/plotprogress.h"
#include "outkit/plotprogress_dlg.h"
#include "platform/qt/guicall.h"

namespace {

CPlotProgressDlg* dialog_of(PlotWorkerParam* p) { return dynamic_cast<CPlotProgressDlg*>(p->dialog); }

QString label(CPlotProgressDlg* d, const char* id) { return d->findChild<QLabel*>(id)->text(); }

TEST(PlotProgress, WithoutADialogStepAndPollAnswerNothing) {
    ASSERT_EQ(running_plot_progress.load(), nullptr);
    EXPECT_EQ(plot_progress_step(), 0);
    EXPECT_EQ(plot_progress_poll(), 0);
    plot_progress_reset();
    EXPECT_EQ(PlotProgress::time_text(0), "00:00:00");
    EXPECT_EQ(PlotProgress::time_text(3725), "01:02:05");
    EXPECT_EQ(PlotProgress::time_text(100 * 3600 + 59), "100:00:59");
}

// A job whose worker clicks Cancel on the dialog (through the dialog's own
// thread) a number of times, polls, and ends with its own code.
struct CancelJob {
    int clicks;
    int code;
    int poll_before = -1, poll_after = -1;
    bool open_after_clicks = false;
    bool running_seen = false;
};

void cancel_worker(PlotWorkerParam* p) {
    auto* job = static_cast<CancelJob*>(p->user);
    CPlotProgressDlg* dlg = dialog_of(p);
    job->running_seen = running_plot_progress.load() == p->dialog;
    job->poll_before = plot_progress_poll();
    dlg->gui().call([&] {
        auto* cancel = dlg->findChild<QPushButton*>("2");
        for (int i = 0; i < job->clicks; ++i) cancel->click();
        job->open_after_clicks = dlg->isVisible();
    });
    job->poll_after = plot_progress_poll();
    p->dialog->finish(job->code);
}

TEST(PlotProgress, CancelMarksTheResultAndTheWorkerEndsTheDialog) {
    const struct {
        int clicks, code, end;
    } cases[] = {
        {0, 0, 0},   // a job that runs through
        {0, -5, -5}, // a failing job ends with its code
        {2, 3, 3},   // two clicks: still open until the worker sees the cancel
        {1, 0, 3},   // the worker ending normally after a cancel still ends cancelled
        {2, -5, 3},  // a failure after the cancel is reported as the cancel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clicks << " clicks, code " << c.code);
        tour_cancel.store(0);
        CancelJob job{c.clicks, c.code};
        CPlotProgressDlg dlg(&cancel_worker, &job, nullptr);
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("繪圖輸出"));
        const int end = dlg.exec();
        EXPECT_EQ(end, c.end);
        EXPECT_TRUE(job.running_seen);
        EXPECT_EQ(job.poll_before, 0);
        EXPECT_EQ(job.poll_after, c.clicks ? 3 : 0);
        EXPECT_TRUE(job.open_after_clicks);
        EXPECT_EQ(tour_cancel.load(), c.clicks ? 3 : 0);
        EXPECT_EQ(running_plot_progress.load(), nullptr);
        EXPECT_EQ(plot_progress_poll(), 0);
    }
}

// The clock of these cases, moved by the worker.
std::atomic<int64_t> g_fake_ms{1000000};
int64_t fake_clock() { return g_fake_ms.load(); }

struct ClockGuard {
    ProgressClock old = set_progress_clock(&fake_clock);
    ~ClockGuard() { set_progress_clock(old); }
};

struct TimeJob {
    std::vector<std::string> times;  // label 1001 after each poll
    std::string count_after_steps, count_after_reset, time_after_reset;
};

void time_worker(PlotWorkerParam* p) {
    auto* job = static_cast<TimeJob*>(p->user);
    CPlotProgressDlg* dlg = dialog_of(p);
    auto read_time = [&] { dlg->gui().call([&] { job->times.push_back(label(dlg, "1001").toStdString()); }); };
    // Polls every quarter of a second for 2.75 seconds.
    read_time();
    for (int i = 0; i < 11; ++i) {
        g_fake_ms += 250;
        plot_progress_poll();
        read_time();
    }
    for (int i = 0; i < 5; ++i) plot_progress_step();
    dlg->gui().call([&] { job->count_after_steps = label(dlg, "1190").toStdString(); });
    g_fake_ms += 3600 * 1000 + 61 * 1000;
    plot_progress_poll();
    read_time();
    plot_progress_reset();
    dlg->gui().call([&] {
        job->count_after_reset = label(dlg, "1190").toStdString();
        job->time_after_reset = label(dlg, "1001").toStdString();
    });
    p->dialog->finish(0);
}

TEST(PlotProgress, TimeTextChangesOnlyWithTheSecondAndCountFollowsSteps) {
    ClockGuard clock;
    TimeJob job;
    CPlotProgressDlg dlg(&time_worker, &job, nullptr);
    EXPECT_EQ(dlg.exec(), 0);
    const std::vector<std::string> expected = {
        "00:00:00", "00:00:00", "00:00:00", "00:00:00", "00:00:01", "00:00:01", "00:00:01",
        "00:00:01", "00:00:02", "00:00:02", "00:00:02", "00:00:02", "01:01:03",
    };
    EXPECT_EQ(job.times, expected);
    EXPECT_EQ(job.count_after_steps, "5");
    EXPECT_EQ(job.count_after_reset, "0");
    EXPECT_EQ(job.time_after_reset, "00:00:00");
}

// A worker that only counts, fast: the count reaches the label in a few
// queued calls, not one per vector.
void count_worker(PlotWorkerParam* p) {
    for (int i = 0; i < 20000; ++i) plot_progress_step();
    p->dialog->finish(0);
}

TEST(PlotProgress, AFastCountIsShownWithoutFloodingTheQueue) {
    CPlotProgressDlg dlg(&count_worker, nullptr, nullptr);
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_EQ(dlg.count(), 20000);
    dlg.gui().run_queued();
    EXPECT_EQ(label(&dlg, "1190"), "20000");
    EXPECT_LT(dlg.gui().wakeups(), 20000);
}

}  // namespace
