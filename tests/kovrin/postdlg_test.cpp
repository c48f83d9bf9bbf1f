// The post dialog and its worker: NC lines or progress dots, the display
// switch, the text's trimming, and Cancel ending the program once, by the
// worker, while the dialog stays until the worker closes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <vector>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/postdlg.h"
#include "plugins/kovrin/postshell.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/post_param.h"

namespace {

std::string dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

// Runs fn on the dialog's thread each time the event loop turns, until it
// returns true.
void each_turn(QObject* ctx, std::function<bool()> fn) {
    auto* t = new QTimer(ctx);
    t->setInterval(0);
    QObject::connect(t, &QTimer::timeout, ctx, [t, fn] {
        if (fn()) t->stop();
    });
    t->start();
}

// What the test jobs share with the test.
std::atomic<int> g_lines{0};      // lines to write
std::atomic<int> g_go{0};         // the test lets the job go on
std::atomic<int> g_end_runs{0};   // runs of the end section
std::atomic<int> g_written{0};    // lines written so far

int count_end_section() {
    ++g_end_runs;
    post_nc_to_dialog("M30");
    return 0;
}

// Writes g_lines lines.
int job_lines(PostThreadArgs*) {
    for (int i = 0; i < g_lines.load(); ++i) {
        post_nc_to_dialog("G01 X" + std::to_string(i));
        ++g_written;
    }
    return 0;
}

// Writes 12 lines, waits for the test, then writes one more.
int job_pause_after_12(PostThreadArgs*) {
    for (int i = 0; i < 12; ++i) post_nc_to_dialog("G00");
    while (!g_go.load()) std::this_thread::yield();
    post_nc_to_dialog("G01 X1");
    return 0;
}

// Writes lines until the cancel poll says stop.
int job_until_cancel(PostThreadArgs*) {
    for (;;) {
        if (const int c = poll_cancel()) return c;
        post_nc_to_dialog("G01");
        ++g_written;
        std::this_thread::yield();
    }
}

// Writes NC lines to the output until a write answers the cancel.
int job_nc_until_cancel(PostThreadArgs*) {
    for (;;) {
        if (const int r = put_nc_line("G01")) return r;
        ++g_written;
        std::this_thread::yield();
    }
}

class PostDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines = 0;
        g_go = 0;
        g_end_runs = 0;
        g_written = 0;
        param_.record_size = sizeof(POST_PARAM);
        args_.param = &param_;
        args_.linger_ms = 0;
        args_.title = "\xa5\x5b\xa4\x75";  // Big5 "加工"
        set_cancel_end_section(&count_end_section);
    }
    void TearDown() override { set_cancel_end_section(nullptr); }

    POST_PARAM param_{};
    PostThreadArgs args_;
};

}  // namespace

TEST(PostNcText, DotsLineBreaksAndTrimming) {
    PostNcText t;
    for (int i = 0; i < 85; ++i) t.Apply(POSTNC_DOT, {});
    EXPECT_EQ(t.Text(), dots(40) + "\r\n" + dots(40) + "\r\n" + dots(5));
    EXPECT_EQ(t.Dots(), 5);
    t.Apply(POSTNC_BREAK, {});
    t.Apply(POSTNC_CHAR, "%x");
    EXPECT_EQ(t.Dots(), 0);
    EXPECT_EQ(t.Text().substr(t.Text().size() - 3), "\r\n%");

    // A line that finds 8192 characters or more drops the oldest 2048 first.
    PostNcText full;
    const std::string line = std::string(98, 'A') + "\r\n";  // 100 characters
    for (int i = 0; i < 81; ++i) full.Apply(POSTNC_LINE, line);
    EXPECT_EQ(full.Text().size(), 8100u);
    full.Apply(POSTNC_LINE, line);
    EXPECT_EQ(full.Text().size(), 8200u) << "below 8192 nothing is dropped";
    full.Apply(POSTNC_LINE, "LAST\r\n");
    EXPECT_EQ(full.Text().size(), 8200u - 2048 + 6);
    EXPECT_EQ(full.Text().substr(full.Text().size() - 6), "LAST\r\n");
    EXPECT_EQ(full.Text().substr(0, 52), std::string(50, 'A') + "\r\n") << "the text now starts inside an old line";
}

TEST_F(PostDlgTest, DisplayOffShowsRowsOfDots) {
    g_lines = 85;
    args_.job = &job_lines;
    CPostDlg dlg(nullptr, &args_);
    dlg.display.store(0);
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_TRUE(dlg.WaitFinished(10000));
    EXPECT_EQ(dlg.NcText().Text(), dots(40) + "\r\n" + dots(40) + "\r\n" + dots(5));
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("加工"));
    auto* edit = dlg.findChild<QPlainTextEdit*>("1160");
    ASSERT_NE(edit, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(edit->toPlainText(), QString::fromStdString(dots(40) + "\n" + dots(40) + "\n" + dots(5)));
    EXPECT_FALSE(dlg.findChild<QPushButton*>("2")->isEnabled()) << "the worker disables Cancel when it ends";
    EXPECT_EQ(current_post_dialog.load(), nullptr);
}

TEST_F(PostDlgTest, SwitchingTheDisplayOnAfterDotsStartsANewLine) {
    args_.job = &job_pause_after_12;
    CPostDlg dlg(nullptr, &args_);
    dlg.display.store(0);
    each_turn(&dlg, [&] {
        if (dlg.NcText().Dots() < 12) return false;
        auto* box = dlg.findChild<QCheckBox*>("1288");
        EXPECT_FALSE(box->isChecked());
        box->click();
        g_go = 1;
        return true;
    });
    EXPECT_EQ(dlg.exec(), 0);
    dlg.WaitFinished(10000);
    EXPECT_EQ(dlg.NcText().Text(), dots(12) + "\r\nG01 X1\r\n");
    EXPECT_EQ(dlg.display.load(), 1);
}

TEST_F(PostDlgTest, CancelTwiceEndsTheProgramOnceByTheWorker) {
    args_.job = &job_until_cancel;
    args_.linger_ms = 60000;  // a cancelled job does not linger
    CPostDlg dlg(nullptr, &args_);
    int clicks = 0;
    each_turn(&dlg, [&] {
        if (g_written.load() < 20) return false;
        auto* cancel = dlg.findChild<QPushButton*>("2");
        cancel->click();
        cancel->click();
        clicks = 2;
        EXPECT_TRUE(dlg.isVisible()) << "the dialog stays until the worker closes it";
        return true;
    });
    EXPECT_EQ(dlg.exec(), 3);
    EXPECT_TRUE(dlg.WaitFinished(10000));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(g_end_runs.load(), 1);
    EXPECT_EQ(args_.result, 3);
    const std::string& text = dlg.NcText().Text();
    EXPECT_EQ(text.find("M30"), text.rfind("M30"));
    EXPECT_NE(text.find("M30"), std::string::npos) << "the end section's lines reach the dialog";
}

// Closing the dialog while it shows the last lines of a finished job (the
// close box or Escape) ends it at once, as the job's success: no cancel,
// no program end run again.  The pause is a minute here, so a close that
// were ignored would hold the test that long.
TEST_F(PostDlgTest, ClosingTheDialogInTheLastPauseEndsItAsDone) {
    const std::function<void(QDialog*)> closes[] = {
        [](QDialog* d) { d->close(); },
        [](QDialog* d) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(d, &esc);
        },
    };
    for (const auto& close : closes) {
        g_lines = 3;
        g_written = 0;
        args_.job = &job_lines;
        args_.linger_ms = 60000;
        CPostDlg dlg(nullptr, &args_);
        each_turn(&dlg, [&] {
            // Cancel goes grey once the job has returned.
            if (dlg.findChild<QPushButton*>("2")->isEnabled()) return false;
            close(&dlg);
            return true;
        });
        EXPECT_EQ(dlg.exec(), 0);
        EXPECT_TRUE(dlg.WaitFinished(10000));
        EXPECT_EQ(args_.result, 0);
        EXPECT_EQ(g_end_runs.load(), 0);
        EXPECT_EQ(dlg.NcText().Text(), "G01 X0\r\nG01 X1\r\nG01 X2\r\n");
        EXPECT_EQ(current_post_dialog.load(), nullptr);
    }
}

TEST_F(PostDlgTest, AFailedJobEndsTheDialogWithItsResult) {
    args_.job = [](PostThreadArgs*) { return -5; };
    CPostDlg dlg(nullptr, &args_);
    EXPECT_EQ(dlg.exec(), -5);
    dlg.WaitFinished(10000);
    EXPECT_EQ(g_end_runs.load(), 0);

    // Without a record the worker ends at once with -10.
    PostThreadArgs none;
    EXPECT_EQ(post_thread_proc(&none), -10);
}

// A cancelled job writing a file: the worker sees the cancel once, and the
// file of that name keeps the program it held (the lines written before the
// cancel are thrown away with their temporary file).
TEST_F(PostDlgTest, ACancelledProgramLeavesThePreviousFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    symbol_table.Init();
    ASSERT_EQ(load_post_table_bytes("/ZEMRAK-UNIVERSAL-MORVANE/m/kovrin.dll/t\n(103)X: \"X\"\n"
                                    "(3)end: \"M05\"\n \"M30\"\n(4)end of several tools: \"M99\"\n"),
              POST_TABLE_OK);
    post_job_reset();
    post_run_reset();
    const std::string path = dir.path().toStdString() + "/O1.NC";
    std::ofstream(path, std::ios::binary) << "O0999 the last program";
    ASSERT_EQ(open_post_output(1, path.c_str()), 1);
    args_.job = &job_nc_until_cancel;
    CPostDlg dlg(nullptr, &args_);
    each_turn(&dlg, [&] {
        if (g_written.load() < 5) return false;
        auto* cancel = dlg.findChild<QPushButton*>("2");
        cancel->click();
        cancel->click();
        return true;
    });
    EXPECT_EQ(dlg.exec(), 3);
    dlg.WaitFinished(10000);
    EXPECT_EQ(g_end_runs.load(), 1);
    ASSERT_EQ(close_post_output(false), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "O0999 the last program");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"O1.NC"}) << "no temporary stays";
}

// The system gives no thread for the worker (std::thread throws
// std::system_error, as it does when the process is out of threads or
// address space): the dialog ends at once with the critical result and the
// job is refused, never an abort; nothing of the job ran.
TEST_F(PostDlgTest, NoThreadForTheWorkerIsARefusal) {
    g_lines = 5;
    args_.job = &job_lines;
    const PostThreadMaker old = set_post_thread_maker([](std::thread*, std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    {
        CPostDlg dlg(nullptr, &args_);
        EXPECT_EQ(dlg.exec(), -10);
        EXPECT_TRUE(dlg.WaitFinished(10000));
    }
    set_post_thread_maker(old);
    EXPECT_TRUE(args_.no_thread);
    EXPECT_EQ(args_.result, -10);
    EXPECT_EQ(g_written.load(), 0);
    EXPECT_EQ(current_post_dialog.load(), nullptr);
}

// The real thing in a child process: with its address space held to what
// it uses, no new thread stack can be mapped, and starting the worker
// answers false instead of throwing out of the program.
TEST(PostWorker, AThreadTheSystemCannotGiveIsAFalseStart) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps its own memory as the process runs";
#else
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream status("/proc/self/status");
        std::string line;
        unsigned long long vm_kb = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) vm_kb = std::stoull(line.substr(7));
        if (vm_kb == 0) _exit(20);
        const rlimit lim{(vm_kb + 1024) * 1024, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(21);
        // Stacks of threads that ended before the fork are kept for reuse:
        // threads are made, and held, until one needs a stack of its own.
        std::vector<std::thread> threads(200);
        std::atomic<bool> go{false};
        size_t made = 0;
        bool refused = false;
        while (made < threads.size()) {
            if (!start_post_worker(&threads[made], [&go] {
                    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                })) {
                refused = true;
                break;
            }
            ++made;
        }
        go = true;
        for (size_t i = 0; i < made; ++i) threads[i].join();
        _exit(refused ? 0 : 22);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "20 no size, 21 no limit, 22 a thread was made";
#endif
}

// Memory that runs out is a failure said in words, never the end of the
// program: a worker thread whose making cannot allocate is a refusal like
// one the system does not give, and a job that runs out of memory ends the
// dialog with the out-of-memory result, as the worker, through the dialog.
TEST_F(PostDlgTest, MemoryThatRunsOutIsARefusalNotAnAbort) {
    struct Maker {
        PostThreadMaker old = set_post_thread_maker([](std::thread*, std::function<void()>) {
            throw std::bad_alloc();
        });
        ~Maker() { set_post_thread_maker(old); }
    };
    auto maker = std::make_unique<Maker>();
    std::thread t;
    EXPECT_FALSE(start_post_worker(&t, [] {}));
    {
        g_lines = 5;
        args_.job = &job_lines;
        CPostDlg dlg(nullptr, &args_);
        EXPECT_EQ(dlg.exec(), -10);
        EXPECT_TRUE(dlg.WaitFinished(10000));
        EXPECT_TRUE(args_.no_thread);
        EXPECT_EQ(g_written.load(), 0);
    }
    maker.reset();

    args_.no_thread = false;
    args_.job = [](PostThreadArgs*) -> int { throw std::bad_alloc(); };
    {
        CPostDlg dlg(nullptr, &args_);
        EXPECT_EQ(dlg.exec(), -4);
        EXPECT_TRUE(dlg.WaitFinished(10000));
    }
    EXPECT_EQ(args_.result, -4);
    EXPECT_EQ(current_post_dialog.load(), nullptr);
}
