#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/docstate.h"
#include "outkit/plotprogress.h"
#include "outkit/serial.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotjob.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/cups_server.h"
#include "tests/support/output_channel_fixture.h"
#include "tests/support/pty_machine.h"
#include "tests/support/queued_lines.h"
#include "tests/support/whole_file.h"

namespace {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/mv-plotchan.XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~TempDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string path;
};

class FakeLines : public LineControl {
public:
    std::atomic<int> raised{0};
    std::atomic<int> shown{0};  // CTS and DSR as the machine shows them
    int set_lines(int, int bits, bool raise) override {
        if (raise)
            raised |= bits;
        else
            raised &= ~bits;
        return 0;
    }
    int get_lines(int, int* bits) override {
        *bits = raised | shown;
        return 0;
    }
};

// A plotter on COM2 for one case: a pseudo-terminal the test reads and
// answers as the plotter, the modem lines faked and the job's progress
// quiet, the port taken as the plot output.  The line control in use before
// comes back at the end, also when the case stops early.
struct SerialPlotter {
    PtyMachine machine;
    FakeLines lines;
    QuietProgress progress;
    LineControl* old_lines;
    SerialPlotter() : old_lines(set_line_control(&lines)) {
        if (machine.ok()) machine.map_as("COM2");
        cur_port = 101;
        plot_way = 0;
    }
    ~SerialPlotter() { set_line_control(old_lines); }
};

struct QueuedPlotter {
    PtyMachine machine;
    QueuedLines<FakeLines> lines;
    QuietProgress progress;
    LineControl* old_lines;
    int old_stall;
    QueuedPlotter() : old_lines(set_line_control(&lines)), old_stall(serial_set_stall_limit(100)) {
        if (machine.ok()) machine.map_as("COM2");
        cur_port = 101;
        plot_way = 0;
        cfg_plot_hand_shake = 0;
        cfg_plot_baudrate = 7;  // 9600 in the table
    }
    ~QueuedPlotter() {
        serial_set_stall_limit(old_stall);
        set_line_control(old_lines);
    }
};

// While the device still holds more than a command's worth, no further
// command goes in: a plotter that says stop gets at most what is queued,
// not kilobytes.  A cancel ends the wait.
TEST(PlotChannel, ASerialPlotKeepsTheDevicesQueueToACommand) {
    QueuedPlotter com;
    ASSERT_TRUE(com.machine.ok()) << com.machine.error();
    serial_set_stall_limit(60000);  // a queue the test holds is no stopped line
    ASSERT_EQ(plot_open(), PLOT_OK);
    com.lines.queue = 600;
    std::atomic<int> result{-99};
    std::thread job([&] { result = plot_write("PA1,1;"); });
    EXPECT_TRUE(com.lines.looked(com.lines.looks() + 3)) << "the writer waits on the device's queue";
    EXPECT_EQ(com.machine.take(6), "PA1,1;");
    EXPECT_EQ(result.load(), -99) << "still waiting while the queue is full";
    com.lines.queue = 0;
    job.join();
    EXPECT_EQ(result.load(), PLOT_OK);

    com.lines.queue = 600;
    std::thread job2([&] { result = plot_write("PD;PA2,2;"); });
    EXPECT_TRUE(com.lines.looked(com.lines.looks() + 3));
    com.progress.result.store(kPlotCancel);
    job2.join();
    EXPECT_EQ(result.load(), PLOT_CANCEL);
    EXPECT_EQ(com.lines.raised.load(), 0);
    com.lines.queue = 0;  // dropped, as the driver drops it on the purge
    EXPECT_EQ(plot_close(result), PLOT_CANCEL);
}

// The end of a plot leaves at the plot's rate with the lines still up; the
// lines go down and the device's earlier rate comes back only after the
// queue is empty.  A queue that never empties (the plotter holds the line
// stopped for good) ends the plot as a line that stops, with the device's
// settings back all the same.
TEST(PlotChannel, ASerialPlotEndsAtItsSettingsBeforeTheLinesGoDown) {
    QueuedPlotter com;
    ASSERT_TRUE(com.machine.ok()) << com.machine.error();
    const speed_t before = cfgetospeed(&(const termios&)com.machine.attrs());
    ASSERT_NE(before, B9600);
    ASSERT_EQ(plot_open(), PLOT_OK);
    ASSERT_EQ(plot_write("IN;PA0,0;"), PLOT_OK);
    com.lines.queue = 300;
    com.lines.step = 100;
    com.lines.clear();
    EXPECT_EQ(plot_close(PLOT_OK), PLOT_OK);
    const auto log = com.lines.events();
    size_t emptied = log.size(), lowered = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].what == 'q' && log[i].queue == 0 && emptied == log.size()) emptied = i;
        if (log[i].what == 'l' && lowered == log.size()) lowered = i;
        if (log[i].what == 'q') EXPECT_EQ(log[i].rate, B9600) << "queue " << log[i].queue;
    }
    ASSERT_LT(emptied, log.size()) << "the queue was waited for";
    ASSERT_LT(lowered, log.size());
    EXPECT_LT(emptied, lowered) << "the lines went down before the queue was empty";
    EXPECT_EQ(cfgetospeed(&(const termios&)com.machine.attrs()), before);
    EXPECT_EQ(com.machine.take(9), "IN;PA0,0;");

    ASSERT_EQ(plot_open(), PLOT_OK);
    ASSERT_EQ(plot_write("PU;"), PLOT_OK);
    com.lines.queue = 300;
    com.lines.step = 0;
    EXPECT_EQ(plot_close(PLOT_OK), PLOT_WRITE_FAILED);
    EXPECT_EQ(plot_fail_text, utf8_to_big5("通訊埠 COM2(裝置 " + com.machine.device() +
                                           ")的連線中斷:機器停住了線路(XOFF 或 CTS),資料一直送不出去\n"
                                           "已送出 3 位元組,圖形沒有完整輸出"));
    EXPECT_EQ(com.lines.raised.load(), 0);
    EXPECT_EQ(cfgetospeed(&(const termios&)com.machine.attrs()), before);
}

// The device's queue as its driver tells it, taken with the line when it
// hangs up.
using DeviceQueue = QueueGoneWithLine<FakeLines>;

// The line dies while the device still holds bytes of the plot: held
// stopped for good (the queue never shrinks), or hung up.  The job says
// as sent only the bytes that left the device, and it ends in one stall
// limit: the port closes without waiting on the dead queue again.
TEST(PlotChannel, ALineThatDiesCountsOnlyTheBytesThatLeftThePort) {
    constexpr int kTexts = 100;
    std::vector<std::string> texts;
    std::vector<size_t> ends;  // the bytes written when each text is done
    size_t at = 0;
    for (int i = 1; i <= kTexts; ++i) {
        texts.push_back("PU;PA" + std::to_string(i * 37 % 1000) + "," + std::to_string(i * 11) + ";PD;PA" +
                        std::to_string(i * 53 % 1000) + "," + std::to_string(i * 17) + ";");
        at += texts.back().size();
        ends.push_back(at);
    }
    const std::string held_text = "機器停住了線路(XOFF 或 CTS),資料一直送不出去";
    const std::string closed_text = "線路已斷開(機器關閉,或纜線、轉接器被拔除)";
    // The line takes bytes as they come with a queue's worth in flight, and
    // from text 81 on takes nothing more: the queue grows by that text.
    const int text_81 = static_cast<int>(ends[80] - ends[79]);
    const struct {
        const char* what;
        int in_flight;     // the bytes the queue holds from the start
        int change_after;  // the text after which it holds `queued` (0: never)
        int queued;        // what it holds when the line dies
        int hang_up_after; // the text after which the plotter goes (0: never)
        bool queue_gone;   // the hung-up line's queue can no longer be read
        size_t written;    // the bytes written before the line died
    } cases[] = {
        {"held for good mid-plot", 512, 80, 512 + text_81, 0, false, ends[80]},
        {"held for good at the end", 512, 0, 512, 0, false, ends[kTexts - 1]},
        {"hung up, its queue still told", 300, 0, 300, 80, false, ends[79]},
        {"hung up, its queue gone with it", 300, 0, 300, 80, true, ends[79]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyMachine machine;
        ASSERT_TRUE(machine.ok()) << machine.error();
        machine.map_as("COM2");
        DeviceQueue lines;
        lines.gone_with_line = c.queue_gone;
        lines.queue = c.in_flight;
        struct Hooked {
            LineControl* old_lines;
            int old_stall;
            ~Hooked() {
                serial_set_stall_limit(old_stall);
                set_line_control(old_lines);
            }
        } hooked{set_line_control(&lines), serial_set_stall_limit(c.hang_up_after ? 60000 : 100)};
        QuietProgress progress;
        cur_port = 101;
        plot_way = 0;
        cfg_plot_hand_shake = 0;
        cfg_plot_baudrate = 7;
        ASSERT_EQ(plot_open(), PLOT_OK);
        int result = PLOT_OK;
        for (int i = 1; i <= kTexts && result == PLOT_OK; ++i) {
            result = plot_write(texts[i - 1].c_str());
            if (i == c.change_after) lines.queue = c.queued;
            if (i == c.hang_up_after) machine.hang_up();
        }
        if (result == PLOT_OK) {
            EXPECT_EQ(plot_close(PLOT_OK), PLOT_WRITE_FAILED);
        } else {
            EXPECT_EQ(result, PLOT_WRITE_FAILED);
            plot_close(result);
        }
        const size_t sent = c.written - static_cast<size_t>(c.queued);
        EXPECT_EQ(plot_fail_text, utf8_to_big5("通訊埠 COM2(裝置 " + machine.device() + ")的連線中斷:" +
                                               (c.hang_up_after ? closed_text : held_text) + "\n已送出 " +
                                               std::to_string(sent) + " 位元組,圖形沒有完整輸出"));
        if (!c.hang_up_after) {
            EXPECT_EQ(machine.take(c.written), [&] {
                std::string all;
                for (const auto& t : texts) all += t;
                return all.substr(0, c.written);
            }()) << "what the plot wrote";
            const auto log = lines.events();
            size_t last_look = 0, last_lowered = 0;
            for (size_t i = 0; i < log.size(); ++i) (log[i].what == 'q' ? last_look : last_lowered) = i;
            EXPECT_LT(last_look, last_lowered) << "the port's close waited on the dead queue again";
        }
        EXPECT_EQ(lines.raised.load(), 0);
    }
}

// A plot to a pipe no program reads, named as the plot file or as the
// device of a parallel port: refused at once with the pipe named, never an
// open that waits for a reader.
TEST(PlotChannel, AnOutputToAPipeNoProgramReadsIsRefusedAtOnce) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string fifo = dir.path + "/plotter";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PortsGuard ports("LPT1=" + fifo);
    const struct {
        const char* what;
        int way;
        int port;
    } cases[] = {{"the plot file", 2, 101}, {"a parallel port's device", 0, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plot_way = c.way;
        cur_port = c.port;
        plot_path = fifo;
        std::atomic<bool> done{false};
        int result = -99;
        std::thread job([&] {
            result = plot_open();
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
        EXPECT_EQ(result, PLOT_OPEN_FAILED);
        EXPECT_EQ(plot_fail_text, utf8_to_big5("沒有程式在讀取 \"" + fifo + "\",沒有輸出任何資料"));
        plot_close(-1);
    }
}

TEST(PlotChannel, FilesAndParallelPorts) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // A file that cannot be made.
    plot_way = 2;
    plot_path = dir.path + "/missing/out.plt";
    EXPECT_EQ(plot_open(), PLOT_OPEN_FAILED);
    EXPECT_EQ(plot_path, dir.path + "/missing/out.plt");
    plot_close(-1);

    // LPT1 mapped to a FIFO read by the test as the plotter.
    const std::string fifo = dir.path + "/lpt1";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PortsGuard ports("LPT1=" + fifo);
    std::string got;
    std::thread plotter([&] {
        std::ifstream in(fifo, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        got = s.str();
    });
    cur_port = 200;
    plot_way = 0;
    ASSERT_EQ(plot_open(), PLOT_OK);
    EXPECT_EQ(plot_path, "LPT1");
    EXPECT_EQ(plot_write("IN;PU;PA0,0;\033.@;1:"), PLOT_OK);
    EXPECT_EQ(plot_write(nullptr), PLOT_OK);
    plot_close(0);
    plotter.join();
    EXPECT_EQ(got, "IN;PU;PA0,0;\033.@;1:");

    // An LPT port without its device.
    PortsGuard none("LPT2=" + dir.path + "/no/such/device");
    cur_port = 201;
    EXPECT_EQ(plot_open(), PLOT_OPEN_FAILED);
    EXPECT_EQ(plot_path, "LPT2");
}

TEST(PlotChannel, SerialPortWithXonXoff) {
    SerialPlotter com;
    ASSERT_TRUE(com.machine.ok()) << com.machine.error();
    cfg_plot_baudrate = 7;  // 9600 in the table
    cfg_plot_hand_shake = 0;
    ASSERT_EQ(plot_open(), PLOT_OK);
    EXPECT_EQ(com.lines.raised.load(), TIOCM_DTR | TIOCM_RTS);
    EXPECT_EQ(cfgetospeed(&(const termios&)com.machine.attrs()), B9600);

    EXPECT_EQ(plot_write("IN;"), PLOT_OK);
    EXPECT_EQ(com.machine.take(3), "IN;");

    // XOFF from the plotter holds the text back until XON.
    com.machine.xoff();
    int result = -99;
    std::thread job([&] { result = plot_write("PA1,1;"); });
    ASSERT_TRUE(polls_pass(20));
    EXPECT_EQ(com.machine.take_now(), "");
    com.machine.xon();
    job.join();
    EXPECT_EQ(result, PLOT_OK);
    EXPECT_EQ(com.machine.take(6), "PA1,1;");

    // Cancel while held back: 3, and RTS and DTR go down.
    com.machine.xoff();
    std::thread job2([&] { result = plot_write("PU;"); });
    ASSERT_TRUE(polls_pass(20));
    com.progress.result.store(kPlotCancel);
    job2.join();
    EXPECT_EQ(result, PLOT_CANCEL);
    EXPECT_EQ(com.lines.raised.load(), 0);
    EXPECT_EQ(com.machine.take_now(), "");
    plot_close(result);
}

// A line that fails while XOFF holds the text back ends the write with a
// failure instead of waiting for an XON that never comes.
TEST(PlotChannel, SerialLineLostWhileHeldBack) {
    SerialPlotter com;
    ASSERT_TRUE(com.machine.ok()) << com.machine.error();
    cfg_plot_hand_shake = 0;
    ASSERT_EQ(plot_open(), PLOT_OK);
    com.machine.xoff();
    int events = 0;
    ASSERT_EQ(serial_wait_event(1, SERIAL_EV_RXCHAR, &events, 20000), SERIAL_WAIT_EVENT);
    com.machine.hang_up();
    std::atomic<bool> done{false};
    int result = -99;
    std::thread job([&] {
        result = plot_write("PU;");
        done = true;
    });
    // A writer that waited for XON would poll on and on: it is cancelled
    // after a generous safety limit so that the case fails instead of hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done.load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    if (!done.load()) com.progress.result.store(kPlotCancel);
    job.join();
    EXPECT_EQ(result, PLOT_WRITE_FAILED);
    plot_close(result);
}

// The plotter holds the text back with XOFF and then goes away: the write
// ends with a failure at once instead of waiting for an XON that never
// comes, and the job's message names the port, says the line failed and
// how much of the plot went out.
TEST(PlotChannel, SerialLineClosedWhileTheTextIsHeldBack) {
    SerialPlotter com;
    ASSERT_TRUE(com.machine.ok()) << com.machine.error();
    cfg_plot_hand_shake = 0;
    ASSERT_EQ(plot_open(), PLOT_OK);
    ASSERT_EQ(plot_write("IN;PU;"), PLOT_OK);
    EXPECT_EQ(com.machine.take(6), "IN;PU;");
    com.machine.xoff();
    std::atomic<bool> done{false};
    int result = -99;
    std::thread job([&] {
        result = plot_write("PA1,1;PD;");
        done = true;
    });
    EXPECT_TRUE(polls_pass(20)) << "held back";
    com.machine.hang_up();
    // A writer that waited on would never end: it is cancelled after a
    // generous safety limit so that the case fails instead of hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    if (!done.load()) com.progress.result.store(kPlotCancel);
    job.join();
    EXPECT_EQ(result, PLOT_WRITE_FAILED);
    msg_capture().clear();
    plot_result_message(result);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(msg_capture().boxes[0].text,
              utf8_to_big5("通訊埠 COM2(裝置 " + com.machine.device() +
                           ")的連線中斷:線路已斷開(機器關閉,或纜線、轉接器被拔除)\n已送出 6 位元組,圖形沒有完整輸出"));
    plot_close(result);
}

TEST(PlotChannel, SerialPortWithHardwareHandshake) {
    SerialPlotter com;
    ASSERT_TRUE(com.machine.ok()) << com.machine.error();
    cfg_plot_hand_shake = 1;
    ASSERT_EQ(plot_open(), PLOT_OK);
    // Without CTS and DSR nothing goes out; both raised let the text through.
    com.lines.shown = TIOCM_CTS;
    int result = -99;
    std::thread job([&] { result = plot_write("PD;"); });
    ASSERT_TRUE(polls_pass(20));
    EXPECT_EQ(com.machine.take_now(), "");
    com.lines.shown = TIOCM_CTS | TIOCM_DSR;
    job.join();
    EXPECT_EQ(result, PLOT_OK);
    EXPECT_EQ(com.machine.take(3), "PD;");
    plot_close(0);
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

TEST(PlotChannel, RawJobsOnPrinterQueues) {
    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener plotter;
    ASSERT_TRUE(plotter.ok());
    ASSERT_TRUE(server.add_raw_queue("Cutter", plotter.uri())) << server.error();
    app_title = "Morvane";
    doc_name = "UNTITLE";

    // A printer code prints to the queue of "PrinterName", untouched.
    cur_port = 400;
    plot_way = 0;
    cfg_plot_printer_name = "Cutter";
    ASSERT_EQ(plot_open(), PLOT_OK);
    EXPECT_EQ(plot_way, 1);
    const std::string stream = "\033.(;\033.I;;17:\033.N;19:IN;SC;PU;PA0,0;PD;PA400,0;\r\n";
    EXPECT_EQ(plot_write(stream.c_str()), PLOT_OK);
    plot_close(0);
    std::string job;
    ASSERT_TRUE(plotter.take_job(&job));
    EXPECT_EQ(job, stream);
    auto jobs = jobs_of("Cutter");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].first, "Morvane UNTITLE");

    // A job ended with a nonzero result is cancelled.
    ASSERT_EQ(plot_open(), PLOT_OK);
    EXPECT_EQ(plot_write("IN;"), PLOT_OK);
    plot_close(3);
    jobs = jobs_of("Cutter");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].second, IPP_JSTATE_CANCELED);

    // A missing printer asks for another; Cancel there gives -3.
    cfg_plot_printer_name = "Gone";
    EXPECT_EQ(plot_open(), PLOT_PORT_FAILED);
    plot_channel_hooks().pick_printer = [](const std::string&, std::string* chosen) {
        *chosen = "Cutter";
        return 1;
    };
    ASSERT_EQ(plot_open(), PLOT_OK);
    EXPECT_EQ(cfg_plot_printer_name, "Cutter");
    plot_close(1);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST(PlotChannel, QueuesFoundByTheirPortsDevice) {
    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener usb1, usb2;
    ASSERT_TRUE(usb1.ok() && usb2.ok());
    PortsGuard ports("USB001=" + usb1.uri() + ";USB002=" + usb2.uri());
    ASSERT_TRUE(server.add_raw_queue("First", usb1.uri())) << server.error();

    // A USB code on way 0 plots through the queue on that port and leaves
    // PlotTo at 1.
    cur_port = 300;
    plot_way = 0;
    ASSERT_EQ(plot_open(), PLOT_OK);
    EXPECT_EQ(plot_way, 1);
    EXPECT_EQ(plot_write("PU;"), PLOT_OK);
    plot_close(0);
    std::string job;
    ASSERT_TRUE(usb1.take_job(&job));
    EXPECT_EQ(job, "PU;");

    // Two queues on one port: Abort gives -10; Ignore uses the first and is
    // not asked again.
    ASSERT_TRUE(server.add_raw_queue("Second", usb1.uri())) << server.error();
    msg_capture().answers = {ID_ABORT};
    EXPECT_EQ(plot_open(), PLOT_QUEUE_REFUSED);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(msg_capture().boxes[0].text.find("USB001"), std::string::npos);
    EXPECT_EQ(msg_capture().boxes[0].buttons, MB_ABORTRETRYIGNORE_);
    msg_capture().answers = {ID_IGNORE};
    ASSERT_EQ(plot_open(), PLOT_OK);
    plot_close(1);
    ASSERT_EQ(plot_open(), PLOT_OK);
    plot_close(1);
    EXPECT_EQ(msg_capture().boxes.size(), 2u);

    // A queue that does not pass raw data: message 2757 and -10.
    ASSERT_TRUE(server.add_queue("Laser", usb2.uri(), "drv:///sample.drv/generic.ppd")) << server.error();
    cur_port = 301;
    msg_capture().clear();
    EXPECT_EQ(plot_open(), PLOT_QUEUE_REFUSED);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_NE(msg_capture().boxes[0].text.find("Laser"), std::string::npos);

    // No queue on the port: -2 with the last name tried.
    cur_port = 305;
    EXPECT_EQ(plot_open(), PLOT_NO_QUEUE);
    EXPECT_EQ(plot_path, "Text/USB006");
}

}  // namespace

// A plot to a file over an earlier plot is written whole or not at all: a
// file-size limit met part way (its signal ignored, or ending the
// program), the program killed at a chosen line and a cancel each leave
// the earlier plot byte for byte; the next plot removes what a killed one
// left and puts its own in place.  A plot file nobody may write is
// refused.
TEST(PlotChannel, APlotToAFileIsWholeOrTheEarlierPlotStays) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string out = dir.path + "/招牌.plt";
    const std::string earlier = "IN;SP1;PU0,0;PD400,400;PU;SP0;\n";
    struct Row {
        const char* what;
        bool size_limit;
        bool signal_ignored;
        int killed_at;   // the line after which the program ends; 0 none
        int close_with;  // the job's result handed to the close
    };
    const Row rows[] = {
        {"a size limit, its signal ignored", true, true, 0, 0},
        {"a size limit ending the program", true, false, 0, 0},
        {"the program killed at line 700", false, true, 700, 0},
        {"cancelled at line 500", false, true, 500, PLOT_CANCEL},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::ofstream(out, std::ios::binary) << earlier;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, r.signal_ignored ? SIG_IGN : SIG_DFL);
            if (r.size_limit) {
                const rlimit lim{4096, 4096};
                if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(20);
            }
            plot_way = 2;
            plot_path = out;
            if (plot_open() != PLOT_OK) _exit(21);
            int res = PLOT_OK;
            for (int line = 1; line <= 2000 && res == PLOT_OK; ++line) {
                res = plot_write("PD12345,67890;PU12345,67890;\n");
                if (line == r.killed_at) {
                    if (r.close_with == 0) _exit(0);
                    res = r.close_with;
                }
            }
            const int closed = plot_close(res);
            // Told: the job failed or the close did.
            _exit(res != PLOT_OK || closed != PLOT_OK ? 0 : 22);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (r.size_limit && !r.signal_ignored) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "20 no limit, 21 not opened, 22 the failure was not said";
        }
        const std::string left = file_bytes(out);
        EXPECT_TRUE(left == earlier) << "the earlier plot became " << left.size() << " bytes";

        plot_way = 2;
        plot_path = out;
        ASSERT_EQ(plot_open(), PLOT_OK);
        EXPECT_EQ(plot_write("IN;PU;"), PLOT_OK);
        EXPECT_EQ(plot_close(PLOT_OK), PLOT_OK);
        EXPECT_EQ(file_bytes(out), "IN;PU;");
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"招牌.plt"}) << "a temporary stayed";
    }

    std::ofstream(out, std::ios::binary) << earlier;
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    plot_way = 2;
    plot_path = out;
    EXPECT_EQ(plot_open(), PLOT_OPEN_FAILED);
    EXPECT_EQ(plot_path, out);
    plot_close(PLOT_OPEN_FAILED);
    EXPECT_EQ(file_bytes(out), earlier);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"招牌.plt"});
}
