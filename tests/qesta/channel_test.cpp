// The channels of the HPGL post: a serial port on a pseudo-terminal with
// XON/XOFF, a parallel port's device as a FIFO, raw jobs on the test's own
// print server found by a USB port's device, and the failures of each.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "outkit/plotprogress.h"
#include "outkit/serial.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/ports.h"
#include "tests/qesta/qesta_fixture.h"
#include "tests/support/cups_server.h"
#include "tests/support/operator_text.h"
#include "tests/support/output_channel_fixture.h"
#include "tests/support/pty_machine.h"

namespace {

// Modem lines of a pseudo-terminal cannot be set; these stand for them.
class FakeLines : public LineControl {
public:
    int set_lines(int, int, bool) override { return 0; }
    int get_lines(int, int* bits) override {
        *bits = TIOCM_CTS | TIOCM_DSR;
        return 0;
    }
};

// A plotter on the serial line COM2: a pseudo-terminal as the machine,
// its modem lines stood for, the progress dialog quiet.  The program's own
// line control is back when it goes, whatever the case asserted.
struct SerialPlotter {
    SerialPlotter() {
        if (machine.ok()) machine.map_as("COM2");
    }
    ~SerialPlotter() { set_line_control(old_lines); }
    SerialPlotter(const SerialPlotter&) = delete;
    SerialPlotter& operator=(const SerialPlotter&) = delete;

    PtyMachine machine;
    FakeLines lines;
    LineControl* old_lines = set_line_control(&lines);
    QuietProgress progress;
};

class HpglChannel : public QestaTest {
protected:
    void SetUp() override {
        QestaTest::SetUp();
        table(kEngraverTable);
        list_.origin(0, 0, 5);
        list_.tool(2);
        list_.feed(300);
        list_.rapid(10, 10);
        list_.down(-0.5);
        list_.line(30, 10);
        list_.arc(CT_ARC_CCW, {40, 20}, {30, 20});
        list_.up(5);
        param_.end_pos = 2;
    }
    // The job written to a file: what every channel must carry.
    std::string golden() {
        const int dest = param_.dest;
        param_.dest = 2;
        const std::string g = output();
        param_.dest = dest;
        return g;
    }
};

TEST_F(HpglChannel, SerialPortHeldByXoffUntilXon) {
    const std::string want = golden();
    SerialPlotter plotter;
    ASSERT_TRUE(plotter.machine.ok()) << plotter.machine.error();
    PtyMachine& machine = plotter.machine;
    QuietProgress& progress = plotter.progress;
    env("[MvIo]\r\nPort=101\r\nBaudrate=7\r\nHandShake=0\r\n");
    param_.dest = 0;
    // The operator's pause after the first rapid move: the machine says
    // XOFF meanwhile.
    param_.first_cut_pause = 1;
    static PtyMachine* m = nullptr;
    static speed_t speed = 0;
    m = &machine;
    std::string why;
    ASSERT_EQ(hpgl_prepare(&param_, &why), 0);
    hpgl_hooks().wait_operator = [](const std::string&) {
        const termios t = m->attrs();
        speed = cfgetospeed(&t);
        m->xoff();
    };
    int result = -99;
    std::thread job([&] { result = hpgl_run_mode(); });
    const size_t held_at = want.find(';', want.find("PU")) + 1;
    EXPECT_EQ(machine.take(held_at), want.substr(0, held_at));
    ASSERT_TRUE(polls_pass(20));
    EXPECT_EQ(machine.take_now(), "");
    machine.xon();
    job.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(machine.take(want.size() - held_at), want.substr(held_at));
    EXPECT_EQ(speed, static_cast<speed_t>(B9600));
}

TEST_F(HpglChannel, SerialPortCancelledWhileHeld) {
    SerialPlotter plotter;
    ASSERT_TRUE(plotter.machine.ok()) << plotter.machine.error();
    PtyMachine& machine = plotter.machine;
    QuietProgress& progress = plotter.progress;
    env("[MvIo]\r\nPort=101\r\nHandShake=0\r\n");
    param_.dest = 0;
    machine.xoff();
    std::string why;
    ASSERT_EQ(hpgl_prepare(&param_, &why), 0);
    int result = -99;
    std::thread job([&] { result = hpgl_run_mode(); });
    ASSERT_TRUE(polls_pass(20));
    progress.result.store(kPlotCancel);
    job.join();
    EXPECT_EQ(result, HPGL_CANCEL);
    EXPECT_EQ(machine.take_now(), "");
}

// The plotter goes away a third of the way through a long job: the post
// ends at once and says which port, why and how much of the plot went out,
// not that a file could not be written.
TEST_F(HpglChannel, SerialLineClosedMidJobSaysThePortAndHowFar) {
    // Far more than the line's buffers hold.
    for (int i = 0; i < 20000; ++i) list_.line(30 + (i % 50), 10 + (i % 37));
    list_.up(5);
    const std::string want = golden();
    const size_t cut = want.size() / 3;
    for (const char* hand : {"2", "0"}) {
        SCOPED_TRACE(std::string("handshake ") + hand);
        SerialPlotter plotter;
        ASSERT_TRUE(plotter.machine.ok()) << plotter.machine.error();
        PtyMachine& machine = plotter.machine;
        QuietProgress& progress = plotter.progress;
        env(std::string("[MvIo]\r\nPort=101\r\nHandShake=") + hand + "\r\n");
        param_.dest = 0;
        machine.hang_up_at(cut);
        std::string why;
        ASSERT_EQ(hpgl_prepare(&param_, &why), 0);
        std::atomic<bool> done{false};
        int result = -99;
        std::thread job([&] {
            result = hpgl_run_mode();
            done = true;
        });
        // A job that waited on would never end: it is cancelled after a
        // generous safety limit so that the case fails instead of hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done.load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        if (!done.load()) progress.result.store(kPlotCancel);
        job.join();
        EXPECT_EQ(result, HPGL_WRITE_FAILED);
        const std::string told = big5_to_utf8(hpgl_result_message(result));
        const std::string head = "通訊埠 COM2(裝置 " + machine.device() +
                                 ")的連線中斷:線路已斷開(機器關閉,或纜線、轉接器被拔除)\n已送出 ";
        const std::string tail = " 位元組,圖形沒有完整輸出";
        ASSERT_EQ(told.substr(0, head.size()), head) << told;
        ASSERT_GT(told.size(), head.size() + tail.size()) << told;
        EXPECT_EQ(told.substr(told.size() - tail.size()), tail) << told;
        // The count is what the line took: at least what the machine read,
        // never the whole job.
        const long long sent = std::stoll(told.substr(head.size(), told.size() - head.size() - tail.size()));
        EXPECT_GE(sent, static_cast<long long>(machine.total()));
        EXPECT_LT(sent, static_cast<long long>(want.size()));
    }
}

TEST_F(HpglChannel, ParallelPortDevice) {
    const std::string want = golden();
    const std::string fifo = folder_ + "/lp0";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PortsGuard ports("LPT1=" + fifo);
    env("[mvio]\r\nport=2\r\nPort=200\r\n");  // section in any case; keys exactly
    param_.dest = 0;
    std::string got;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buf[4096];
        ssize_t n;
        while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    EXPECT_EQ(run(), 0);
    reader.join();
    EXPECT_EQ(got, want);
    // A device that cannot be opened: -1 with its name.
    PortsGuard none("LPT1=" + folder_ + "/missing/lp0");
    EXPECT_EQ(run(), HPGL_FILE_FAILED);
    EXPECT_EQ(hpgl_result_message(HPGL_FILE_FAILED), utf8_to_big5("無法開啟檔案 [" + folder_ + "/missing/lp0]"));
}

// A job to a pipe no program reads, named as the output file or as the
// device of a parallel port: refused at once, the pipe named, never an open
// that waits for a reader.
TEST_F(HpglChannel, APipeNoProgramReadsIsRefusedAtOnce) {
    const std::string fifo = folder_ + "/engraver";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PortsGuard ports("LPT1=" + fifo);
    env("[MvIo]\r\nPort=200\r\n");
    const struct {
        const char* what;
        int dest;
    } cases[] = {{"the output file", 2}, {"a parallel port's device", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        param_.dest = c.dest;
        param_.out_path = fifo.c_str();
        std::atomic<bool> done{false};
        int result = -99;
        std::thread job([&] {
            result = run();
            done = true;
        });
        // An open that waits is let go by a reader after a generous safety
        // limit, so that the case fails instead of hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done.load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        int reader = -1;
        if (!done.load()) {
            ADD_FAILURE() << "the open waited for a reader";
            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        }
        job.join();
        if (reader >= 0) ::close(reader);
        EXPECT_EQ(result, HPGL_FILE_FAILED);
        EXPECT_EQ(hpgl_result_message(result), utf8_to_big5("沒有程式在讀取 \"" + fifo + "\",沒有輸出任何資料"));
    }
}

// The jobs the server holds for a queue: their names and states.
std::vector<std::pair<std::string, ipp_jstate_t>> jobs_of(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<std::pair<std::string, ipp_jstate_t>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(jobs[i].title ? jobs[i].title : "", jobs[i].state);
    cupsFreeJobs(n, jobs);
    return out;
}

TEST_F(HpglChannel, RawJobsOnTheQueueOfAUsbPort) {
    const std::string want = golden();
    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener engraver;
    ASSERT_TRUE(engraver.ok());
    PortsGuard ports("USB001=" + engraver.uri());
    env("[MvIo]\r\nPort=300\r\n");
    param_.dest = 0;
    param_.title = "Engrave";

    // No queue prints to the port: -4 with the port's name and the device
    // it was to reach.
    EXPECT_EQ(run(), HPGL_NO_USB_PRINTER);
    EXPECT_EQ(hpgl_result_message(HPGL_NO_USB_PRINTER), utf8_to_big5("列印埠口未準備好 [USB001: " + engraver.uri() + "]"));

    // The queue on the port's device gets the exact bytes, named after the
    // title and the output path.
    ASSERT_TRUE(server.add_raw_queue("Engraver", engraver.uri())) << server.error();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(hpgl_job.dest, 1);
    std::string job;
    ASSERT_TRUE(engraver.take_job(&job));
    EXPECT_EQ(job, want);
    auto jobs = jobs_of("Engraver");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].first, "Engrave " + out_);

    // Cancelled: the job is aborted, nothing prints.
    {
        QuietProgress progress;
        progress.result.store(kPlotCancel);
        EXPECT_EQ(run(), HPGL_CANCEL);
    }
    jobs = jobs_of("Engraver");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].second, IPP_JSTATE_CANCELED);

    // Another port with no queue of its own: no "Text/" queue is tried, and
    // the message asks for what the operator can set up (a queue name
    // cannot hold '/', so no "純文字/COM1" queue is asked for).
    env("[MvIo]\r\nPort=100\r\n");
    param_.dest = 1;
    EXPECT_EQ(run(), HPGL_NO_PRINTER);
    const std::string told = big5_to_utf8(hpgl_result_message(HPGL_NO_PRINTER));
    EXPECT_EQ(told.rfind("通訊埠 COM1(裝置 ", 0), 0u) << told;
    EXPECT_NE(told.find("原始資料(RAW)印表機佇列"), std::string::npos) << told;
    EXPECT_NE(told.find(" COM1=printer:佇列名稱,"), std::string::npos) << told;
    EXPECT_EQ(told.find('/' + std::string("COM1")), std::string::npos) << told;
    EXPECT_TRUE(operator_text::faults_utf8(told, {ports_table_path(), port_device("COM1")}, {"printer:"}).empty()) << told;
}

TEST_F(HpglChannel, NamedPrinterAndTheChoiceWhenMissing) {
    const std::string want = golden();
    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener engraver;
    ASSERT_TRUE(engraver.ok());
    ASSERT_TRUE(server.add_raw_queue("Engraver", engraver.uri())) << server.error();
    env("[MvIo]\r\nPort=400\r\nPrinterName=Gone\r\n");
    param_.dest = 0;
    static std::string asked;
    static int answer = 2;
    hpgl_hooks().pick_printer = [](const std::string& current, std::string* chosen) {
        asked = current;
        if (answer == 1) *chosen = "Engraver";
        return answer;
    };
    // Cancelled choice: -3.
    std::string why;
    ASSERT_EQ(hpgl_prepare(&param_, &why), 0);
    EXPECT_EQ(hpgl_run_mode(), HPGL_PORT_REFUSED);
    EXPECT_EQ(asked, "Gone");
    // Chosen: the job goes there.
    answer = 1;
    ASSERT_EQ(hpgl_prepare(&param_, &why), 0);
    EXPECT_EQ(hpgl_run_mode(), 0);
    std::string job;
    ASSERT_TRUE(engraver.take_job(&job));
    EXPECT_EQ(job, want);
}

}  // namespace
