// The sender and the receiver of the DNC link on a pseudo-terminal playing
// the controller: the handshakes, the operator's interrupt, failures, line
// errors and the stop of a reader blocked on the line.  The modem lines,
// CTS and the driver's error counts come from a fake line control (a
// pseudo-terminal has none); the sender's time from a clock of the test.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <vector>

#include "outkit/ioparam.h"
#include "outkit/serial.h"
#include "plugins/lumex/dnccode.h"
#include "plugins/lumex/dncrx.h"
#include "plugins/lumex/dnctx.h"
#include "tests/support/pty_machine.h"
#include "tests/support/queued_lines.h"

namespace {

constexpr auto kSafety = std::chrono::seconds(20);

std::string coded(int code, std::string_view text) {
    const DncTable t = dnc_out_table(code);
    std::string r;
    for (char c : text) r.push_back(static_cast<char>(t[static_cast<unsigned char>(c)]));
    return r;
}
std::string iso(std::string_view t) { return coded(DNC_ISO, t); }

// What the operator reads when the machine on a port goes away.
std::string line_closed_text(const std::string& port, const std::string& device) {
    return "通訊埠 " + port + "(裝置 " + device + ")的連線中斷:線路已斷開(機器關閉,或纜線、轉接器被拔除)";
}

// The number that follows `after` in a text; -1 when there is none.
long number_after(const std::string& text, const std::string& after) {
    const size_t at = text.find(after);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + after.size(), nullptr, 10);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Modem lines and error counts in memory; a waiter can wait until CTS has
// been looked at a number of times.
class FakeLines : public LineControl {
public:
    std::atomic<int> raised{0};
    std::atomic<int> shown{TIOCM_CTS | TIOCM_DSR};
    std::atomic<unsigned> parity{0};
    int set_lines(int, int bits, bool raise) override {
        if (raise) raised |= bits;
        else raised &= ~bits;
        return 0;
    }
    int get_lines(int, int* bits) override {
        *bits = shown | raised;
        std::lock_guard<std::mutex> g(lock_);
        ++looks_;
        cv_.notify_all();
        return 0;
    }
    int get_error_counts(int, SerialErrorCounts* c) override {
        *c = SerialErrorCounts{};
        c->parity = parity;
        return 0;
    }
    bool wait_looks(int n) {
        std::unique_lock<std::mutex> g(lock_);
        return cv_.wait_for(g, kSafety, [&] { return looks_ >= n; });
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    int looks_ = 0;
};

// The stall limit of the serial line for the length of a scope.
struct StallLimit {
    int old;
    explicit StallLimit(int ms) : old(serial_set_stall_limit(ms)) {}
    ~StallLimit() { serial_set_stall_limit(old); }
};

struct LineGuard {
    LineControl* old;
    explicit LineGuard(LineControl* lc) : old(set_line_control(lc)) {}
    ~LineGuard() { set_line_control(old); }
};

// The sender's time: pauses and bounded waits jump the clock (or, without
// `jump`, wait on the line for real); a wait without limit (output held by
// DC3) waits on the line and is counted, so a test knows the sender is
// held.
class TestClock : public DncClock {
public:
    std::atomic<int64_t> t{0};
    void pause(int ms) override {
        if (ms > 0) t += ms;
    }
    void wait_input(int port, int ms) override {
        if (ms >= 0 && jump) {
            t += ms;
            return;
        }
        if (ms >= 0) {
            DncClock::wait_input(port, -1);
            return;
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            ++held_;
            cv_.notify_all();
        }
        DncClock::wait_input(port, -1);
    }
    int64_t now_ms() override { return t; }
    bool wait_held(int n) {
        std::unique_lock<std::mutex> g(lock_);
        return cv_.wait_for(g, kSafety, [&] { return held_ >= n; });
    }
    bool jump = true;

private:
    std::mutex lock_;
    std::condition_variable cv_;
    int held_ = 0;
};

class DncLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        machine_.map_as("COM1");
        folder_ = dir_.path().toStdString();
        prm_ = folder_ + "/LUMEX.PRM";
        nc_ = folder_ + "/O1.NC";
        init_io_param(&p_);
        p_.transmit_end_delay = 0;
    }
    void Write(const std::string& nc) {
        ASSERT_EQ(write_io_param_file(p_, prm_), 0);
        std::ofstream(nc_, std::ios::binary) << nc;
    }
    // Runs a transmission on a thread of its own.
    void Start(DncTxJob& job) {
        job.path = nc_;
        job.prm = prm_;
        job.box = [this](const std::string& t) {
            std::lock_guard<std::mutex> g(box_lock_);
            boxes_.push_back(t);
        };
        done_ = false;
        sender_ = std::thread([this, &job] {
            result_ = dnc_transmit_file(job);
            done_ = true;
        });
    }
    void ExpectTaken(const std::string& want) { EXPECT_EQ(machine_.take(want.size()), want); }
    int Join() {
        sender_.join();
        return result_;
    }
    // Joins the sender; one still running after a generous limit is
    // interrupted, so that a case fails instead of hanging.
    int JoinWithin(DncTxJob& job) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done_.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!done_.load()) {
            ADD_FAILURE() << "the sender never ended";
            job.interrupt();
        }
        return Join();
    }

    QTemporaryDir dir_;
    PtyMachine machine_;
    std::string folder_, prm_, nc_;
    IO_PARAM p_;
    std::thread sender_;
    std::atomic<int> result_{-999};
    std::atomic<bool> done_{false};
    std::mutex box_lock_;
    std::vector<std::string> boxes_;
};

TEST_F(DncLine, SoftwareHandshakeRepeatsDc2UntilDc1OrItsTimeIsUp) {
    // No answer: DC2 at 0, 3 and 6 s, then output is forced at 7 s; DC4
    // ends the program.
    p_.dc1_wait = 700;
    Write("%\nG1\n%\n");
    TestClock clock;
    DncTxJob job;
    job.clock = &clock;
    Start(job);
    EXPECT_EQ(Join(), DNC_TX_DONE);
    ExpectTaken("\x12\x12\x12\xa5" + iso("G1\n") + "\xa5\x14");
    EXPECT_GE(clock.t.load(), 7000);
    EXPECT_LT(clock.t.load(), 9000);

    // An answer of DC1 starts the output at once.
    p_.dc1_wait = 0;
    Write("%\nG1\n%\n");
    machine_.answer("\x12", "\x11");
    TestClock waiting;
    waiting.jump = false;
    DncTxJob job2;
    job2.clock = &waiting;
    Start(job2);
    EXPECT_EQ(Join(), DNC_TX_DONE);
    ExpectTaken("\x12\xa5" + iso("G1\n") + "\xa5\x14");
}

TEST_F(DncLine, Dc3HoldsOutputUntilDc1AndCancelStopsIt) {
    FakeLines lines;
    LineGuard guard(&lines);
    Write("%\nG1\n%\n");
    // The controller says go, then stop at once.
    machine_.answer("\x12", std::string("\x11\x93"));
    for (bool cancel : {false, true}) {
        TestClock clock;
        clock.jump = false;
        DncTxJob job;
        job.clock = &clock;
        Start(job);
        ASSERT_TRUE(clock.wait_held(1)) << "held by DC3";
        EXPECT_EQ(machine_.take(1), "\x12");
        EXPECT_EQ(machine_.take_now(), "") << "nothing while held";
        if (cancel) {
            job.interrupt();
            EXPECT_EQ(Join(), DNC_TX_INTERRUPTED);
            EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), 0) << "RTS and DTR lowered";
            EXPECT_EQ(machine_.take_now(), "");
        } else {
            machine_.xon();
            EXPECT_EQ(Join(), DNC_TX_DONE);
            ExpectTaken("\xa5" + iso("G1\n") + "\xa5\x14");
        }
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(DncLine, InterruptWhileWaitingForDc1WithoutLimit) {
    FakeLines lines;
    LineGuard guard(&lines);
    p_.dc1_wait = 0;
    Write("G1\n");
    TestClock clock;  // DC2 again every 3 s of its time
    DncTxJob job;
    job.clock = &clock;
    Start(job);
    EXPECT_EQ(machine_.take(3), "\x12\x12\x12");
    job.interrupt();
    EXPECT_EQ(Join(), DNC_TX_INTERRUPTED);
    const std::string rest = machine_.take_now();
    EXPECT_EQ(rest.find_first_not_of('\x12'), std::string::npos) << "only DC2 went out";
    EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), 0);
}

TEST_F(DncLine, HardwareHandshakeWaitsWhileCtsIsOff) {
    FakeLines lines;
    LineGuard guard(&lines);
    lines.shown = TIOCM_DSR;  // CTS off
    p_.handshake = 1;
    Write("%\nG1\n%\n");
    TestClock clock;
    DncTxJob job;
    job.clock = &clock;
    Start(job);
    ASSERT_TRUE(lines.wait_looks(20));
    EXPECT_EQ(machine_.take_now(), "") << "nothing while CTS is off";
    EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), TIOCM_RTS | TIOCM_DTR) << "raised for the program";
    lines.shown = TIOCM_DSR | TIOCM_CTS;
    EXPECT_EQ(Join(), DNC_TX_DONE);
    EXPECT_EQ(machine_.take(5), "\xa5" + iso("G1\n") + "\xa5") << "no DC codes with the hardware handshake";
    EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), 0);
}

// The end of a program leaves at the program's rate with RTS and DTR still
// up: the lines go down and the device's rate comes back only once its
// queue is empty.  A queue that never empties (the controller holds the
// line stopped for good) ends the send as a line that stops, with all the
// lines of the program gone out but not its end.
TEST_F(DncLine, TheProgramLeavesWholeBeforeTheLinesGoDown) {
    StallLimit stall(100);
    const speed_t before = cfgetospeed(&(const termios&)machine_.attrs());
    ASSERT_NE(before, B4800);
    p_.handshake = 2;
    ASSERT_EQ(p_.baud_rate, 4800);
    for (const bool stops : {false, true}) {
        SCOPED_TRACE(stops ? "held stopped for good" : "the queue empties");
        QueuedLines<FakeLines> lines;
        LineGuard guard(&lines);
        // Enough that the end of the program still waits in the queue; a
        // queue held stopped lets the lines by (it is under a line's
        // bound) but never empties.
        lines.queue = stops ? 300 : 1000;
        lines.step = stops ? 0 : 100;
        Write("%\nG1\n%\n");
        TestClock clock;
        DncTxJob job;
        job.clock = &clock;
        boxes_.clear();
        Start(job);
        const int r = JoinWithin(job);
        const auto log = lines.events();
        size_t first = log.size(), emptied = log.size(), lowered = log.size();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].what == 'q' && first == log.size()) first = i;
            if (log[i].what == 'q' && log[i].queue == 0 && emptied == log.size()) emptied = i;
            if (log[i].what == 'l' && first < i && lowered == log.size()) lowered = i;
            if (log[i].what == 'q') EXPECT_EQ(log[i].rate, B4800) << "queue " << log[i].queue;
        }
        ASSERT_LT(first, log.size()) << "the queue was waited for";
        ASSERT_LT(lowered, log.size());
        EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), 0);
        EXPECT_EQ(cfgetospeed(&(const termios&)machine_.attrs()), before);
        if (!stops) {
            EXPECT_EQ(r, DNC_TX_DONE);
            EXPECT_LT(emptied, lowered) << "the lines went down before the queue was empty";
            EXPECT_TRUE(boxes_.empty());
            ExpectTaken("\xa5" + iso("G1\n") + "\xa5");
        } else {
            EXPECT_EQ(r, DNC_TX_LINE_FAILED);
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0], "通訊埠 COM1(裝置 " + machine_.device() +
                                     ")的連線中斷:機器停住了線路(XOFF 或 CTS),資料一直送不出去\n" +
                                     dnc_sent_text(nc_, 3, 3));
            machine_.take_now();
        }
    }
}

// The device's queue as its driver tells it, taken with the line when it
// hangs up.
using DeviceQueue = QueueGoneWithLine<FakeLines>;

// The line dies while lines of the program still wait in the device's
// queue: held stopped for good (the queue never shrinks: the send ends at
// the stall limit), or hung up (the machine gone).  The box counts as sent
// only the lines whose every byte left the device, so that a restart from
// the line after them skips nothing (where the queue went with the line,
// it names every line written and the first that may not have arrived,
// as what left after the last look at the queue is not known); and the
// send ends in one stall limit: the port closes without waiting on the
// dead queue again.
TEST_F(DncLine, ALineThatDiesCountsOnlyTheLinesThatLeftThePort) {
    constexpr int kLines = 60;
    std::string nc;
    std::vector<std::string> program;
    for (int i = 1; i <= kLines; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "N%04d G1 X%d.5 Y%d.25 F%d", i * 10, i * 7 % 100, i * 13 % 1000, 100 + i);
        program.push_back(line);
        nc += std::string(line) + "\n";
    }
    // What the machine is sent, and where each line of it ends.
    std::string stream = "\xa5";
    std::vector<size_t> ends;
    for (const auto& line : program) {
        stream += iso(line + "\n");
        ends.push_back(stream.size());
    }
    const std::string whole = stream + "\xa5";
    auto lines_within = [&](size_t bytes) {
        return static_cast<long>(std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= bytes; }));
    };
    const std::string held_text = "機器停住了線路(XOFF 或 CTS),資料一直送不出去";
    const std::string closed_text = "線路已斷開(機器關閉,或纜線、轉接器被拔除)";
    // The line takes bytes as they come with a queue's worth in flight, and
    // from line 41 on takes nothing more: the queue grows by that line.
    const int line_41 = static_cast<int>(ends[40] - ends[39]);
    const struct {
        const char* what;
        int in_flight;     // the bytes the queue holds from the start
        int change_after;  // the line shown after which it holds `queued` (0: never)
        int queued;        // what it holds when the line dies
        int hang_up_after; // the line shown after which the machine goes (0: never)
        bool queue_gone;   // the hung-up line's queue can no longer be read
        size_t written;    // the bytes the program wrote before the line died
    } cases[] = {
        {"held for good mid-program", 512, 40, 512 + line_41, 0, false, ends[40]},
        {"held for good with only the end queued", 0, kLines, 1, 0, false, whole.size()},
        {"held for good with a queue's worth left", 512, 0, 512, 0, false, whole.size()},
        {"hung up, its queue still told", 300, 0, 300, 40, false, ends[39]},
        {"hung up, its queue gone with it", 300, 0, 300, 40, true, ends[39]},
    };
    p_.handshake = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyMachine machine;  // a line of its own for each send
        ASSERT_TRUE(machine.ok()) << machine.error();
        machine.map_as("COM1");
        StallLimit stall(c.hang_up_after ? 60000 : 200);
        DeviceQueue lines;
        lines.gone_with_line = c.queue_gone;
        lines.queue = c.in_flight;
        LineGuard guard(&lines);
        Write(nc);
        TestClock clock;
        DncTxJob job;
        job.clock = &clock;
        // A line is shown once it is handed to the port, in the sender's
        // own thread: the machine changes at a line of the program.
        int shown = 0;
        job.show = [&](const std::string&) {
            ++shown;
            if (shown == c.change_after) lines.queue = c.queued;
            if (shown == c.hang_up_after) machine.hang_up();
        };
        boxes_.clear();
        Start(job);
        const int r = JoinWithin(job);
        EXPECT_EQ(r, SERIAL_SYSTEM);
        const long sent = lines_within(c.written - static_cast<size_t>(c.queued));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "通訊埠 COM1(裝置 " + machine.device() + ")的連線中斷:" +
                                 (c.hang_up_after ? closed_text : held_text) + "\n" +
                                 (c.queue_gone ? dnc_sent_text(nc_, lines_within(c.written), kLines) + "\n" +
                                                     dnc_unsure_text(sent + 1)
                                               : dnc_sent_text(nc_, sent, kLines)));
        if (!c.hang_up_after) {
            EXPECT_EQ(machine.take(c.written), whole.substr(0, c.written)) << "what the program wrote";
            EXPECT_EQ(machine.take_now(), "");
            const auto log = lines.events();
            size_t last_look = 0, last_lowered = 0;
            for (size_t i = 0; i < log.size(); ++i) (log[i].what == 'q' ? last_look : last_lowered) = i;
            EXPECT_LT(last_look, last_lowered) << "the port's close waited on the dead queue again";
        }
        EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), 0);
    }
}

// While the device still holds more than a line's worth, the next line
// waits: a controller that says stop gets at most what is queued, not
// kilobytes.  The interrupt ends the wait.
TEST_F(DncLine, TheDevicesQueueIsKeptToALine) {
    QueuedLines<FakeLines> lines;
    LineGuard guard(&lines);
    lines.queue = 600;
    p_.handshake = 2;
    std::string nc;
    for (int i = 1; i <= 200; ++i) nc += "G1X" + std::to_string(i) + "\n";
    Write(nc);
    TestClock clock;
    DncTxJob job;
    job.clock = &clock;
    Start(job);
    EXPECT_TRUE(lines.looked(3)) << "the sender waits on the device's queue";
    ExpectTaken("\xa5" + iso("G1X1\n"));
    EXPECT_FALSE(done_.load()) << "still waiting while the queue is full";
    job.interrupt();
    lines.queue = 0;  // dropped, as the driver drops it on the purge
    EXPECT_EQ(JoinWithin(job), DNC_TX_INTERRUPTED);
    EXPECT_EQ(machine_.take_now(), "") << "no line after the first";
    EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), 0);
}

// Another program cuts, lengthens or rewrites the file while the send is
// held by the controller: the send never goes on with what it did not
// count.  It ends with a failure that names the file, says it changed and
// how many of the counted lines went out whole; no cut line and no tape end
// reach the controller.
TEST_F(DncLine, AProgramThatChangesWhileItIsSentIsNeverSentCut) {
    constexpr long kLines = 8000;
    std::string nc;
    for (long i = 1; i <= kLines; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "N%ld G1 X%ld.%03ld Y215.885 F145\n", i, i % 300, i % 1000);
        nc += line;
    }
    // Held at a tenth, the sender has read at most a block (64 KiB) past
    // what the line holds: what changes at two thirds is not read yet.
    const size_t two_thirds = nc.size() * 2 / 3;
    const size_t line_start = nc.find('\n', two_thirds) + 1;
    const struct {
        const char* what;
        std::function<void(const std::string& path)> change;
    } cases[] = {
        {"cut in the middle of a line",
         [&](const std::string& path) { std::filesystem::resize_file(path, line_start + 20); }},
        {"cut at the end of a line", [&](const std::string& path) { std::filesystem::resize_file(path, line_start); }},
        {"lengthened", [&](const std::string& path) { std::ofstream(path, std::ios::app) << "G0 X0 Y0\nM30\n"; }},
        {"rewritten in place",
         [&](const std::string& path) {
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(line_start));
             f << "N9";
         }},
    };
    p_.handshake = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyMachine machine;  // a line of its own for each send
        ASSERT_TRUE(machine.ok()) << machine.error();
        machine.map_as("COM1");
        Write(nc);
        machine.answer("\x12", "\x11");
        machine.xoff_at(nc.size() / 10, "\x93");
        TestClock clock;
        clock.jump = false;
        DncTxJob job;
        job.clock = &clock;
        boxes_.clear();
        Start(job);
        ASSERT_TRUE(clock.wait_held(1)) << "held by DC3";
        ASSERT_LT(nc.size() / 10 + 64 * 1024 + 32 * 1024, line_start);
        c.change(nc_);
        machine.xon();
        EXPECT_EQ(JoinWithin(job), DNC_TX_FILE_CHANGED);
        ASSERT_EQ(boxes_.size(), 1u);
        const std::string& box = boxes_[0];
        const long sent = number_after(box, "只送出了前 ");
        EXPECT_EQ(box, dnc_changed_text(nc_, sent, kLines));
        EXPECT_EQ(box.rfind("程式 \"" + nc_ + "\" 在傳送中被其他程式改變了", 0), 0u) << box;
        // What arrived: DC2, the tape start and the lines said sent, whole
        // and as the file held them, and nothing after them.
        EXPECT_LT(sent, kLines);
        ASSERT_GE(sent, 0);
        std::string want = "\x12\xa5";
        {
            const std::string now = read_all(nc_);
            size_t at = 0;
            for (long i = 0; i < sent && at < now.size(); ++i) {
                const size_t end = now.find('\n', at);
                const size_t next = end == std::string::npos ? now.size() : end + 1;
                want += iso(now.substr(at, next - at));
                at = next;
            }
        }
        const std::string got = machine.take(want.size());
        ASSERT_EQ(got.size(), want.size());
        const std::string eob = iso("\n");
        for (size_t at = 0, line = 0; at < want.size(); ++line) {
            const size_t found = want.find(eob, at);
            const size_t end = found == std::string::npos ? want.size() : found + eob.size();
            ASSERT_EQ(got.substr(at, end - at), want.substr(at, end - at)) << "line " << line;
            at = end;
        }
        EXPECT_EQ(machine.take_now(), "") << "nothing after the lines said sent";
    }
}

TEST_F(DncLine, FailuresBeforeTheProgram) {
    p_.handshake = 2;
    Write("G1\n");
    DncTxJob missing;
    missing.path = folder_ + "/none.nc";
    missing.prm = prm_;
    std::vector<std::string> boxes;
    missing.box = [&](const std::string& t) { boxes.push_back(t); };
    EXPECT_EQ(dnc_transmit_file(missing), DNC_TX_NO_FILE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "無法開啟檔案 " + folder_ + "/none.nc");

    DncTxJob no_prm;
    no_prm.path = nc_;
    no_prm.prm = folder_ + "/sub/LUMEX.PRM";
    no_prm.box = missing.box;
    EXPECT_EQ(dnc_transmit_file(no_prm), DNC_TX_NO_PRM);
    EXPECT_EQ(boxes.back(), "開啟參數檔 \"LUMEX.PRM\" 錯誤,中止!");

    std::ofstream(prm_, std::ios::binary) << "(13) parity : 7\r\n";
    boxes.clear();
    DncTxJob rejected;
    rejected.path = nc_;
    rejected.prm = prm_;
    rejected.box = missing.box;
    EXPECT_EQ(dnc_transmit_file(rejected), DNC_TX_PRM_REJECTED);
    EXPECT_TRUE(boxes.empty());

    // A port whose device cannot be opened.
    p_.port_index = 1;
    p_.handshake = 2;
    Write("G1\n");
    const char* old = getenv("MORVANE_PORTS");
    const std::string saved = old ? old : "";
    setenv("MORVANE_PORTS", ("COM2=" + folder_ + "/no-such-device").c_str(), 1);
    DncTxJob no_port;
    no_port.path = nc_;
    no_port.prm = prm_;
    no_port.box = missing.box;
    EXPECT_EQ(dnc_transmit_file(no_port), SERIAL_SYSTEM);
    EXPECT_EQ(boxes.back(), "無法開啟通訊埠 COM2(裝置 " + folder_ + "/no-such-device):裝置不存在");
    setenv("MORVANE_PORTS", saved.c_str(), 1);
    EXPECT_EQ(machine_.take_now(), "");
}

// The receiver's hooks, recorded; a test waits for what it needs.
struct RxLog {
    std::mutex lock;
    std::condition_variable cv;
    std::string shown;
    bool start = false, end = false, finished = false;
    std::string finish_text;

    DncReceiver::Hooks hooks() {
        DncReceiver::Hooks h;
        h.show = [this](const std::string& t) { note([&] { shown += t; }); };
        h.start_found = [this] { note([&] { start = true; }); };
        h.end_found = [this] { note([&] { end = true; }); };
        h.finished = [this](const std::string& t) { note([&] { finished = true; finish_text = t; }); };
        return h;
    }
    template <class F>
    void note(F f) {
        std::lock_guard<std::mutex> g(lock);
        f();
        cv.notify_all();
    }
    template <class P>
    bool wait(P pred) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, kSafety, pred);
    }
};

TEST_F(DncLine, ReceiverWritesTheProgramAndALineErrorEndsIt) {
    FakeLines lines;
    LineGuard guard(&lines);
    Write("");
    const std::string out = folder_ + "/in.nc";
    {
        DncReceiver rx;
        RxLog log;
        std::vector<std::string> boxes;
        ASSERT_EQ(rx.start(out, prm_, log.hooks(), [&](const std::string& t) { boxes.push_back(t); }), 0);
        EXPECT_EQ(machine_.take(1), "\x11") << "DC1 asks for the program";
        EXPECT_TRUE(rx.waiting_for_start());
        EXPECT_TRUE(rx.repeat_dc1());
        EXPECT_EQ(machine_.take(1), "\x11");
        // Zero bytes are removed.
        ASSERT_TRUE(machine_.send("x" + iso("%") + std::string(2, '\0') + iso("\nG1 X2\n") + std::string(1, '\0') +
                                  iso("G2\n")));
        ASSERT_TRUE(log.wait([&] { return log.shown == "G1 X2\r\nG2\r\n" && log.start; })) << log.shown;
        EXPECT_FALSE(rx.repeat_dc1()) << "not once the start has come";
        ASSERT_TRUE(machine_.send(iso("M30\n%")));
        ASSERT_TRUE(log.wait([&] { return log.end; }));
        rx.stop();
        EXPECT_EQ(read_all(out), "G1 X2\r\nG2\r\nM30\r\n");
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(rx.finished_by_reader());
    }
    {
        DncReceiver rx;
        RxLog log;
        ASSERT_EQ(rx.start(out, prm_, log.hooks(), nullptr), 0);
        ASSERT_TRUE(machine_.send(iso("%\nG1\n")));
        ASSERT_TRUE(log.wait([&] { return log.shown == "G1\r\n"; }));
        // A parity error comes with a zero byte, as drivers deliver it.
        lines.parity += 1;
        ASSERT_TRUE(machine_.send(std::string(1, '\0')));
        ASSERT_TRUE(log.wait([&] { return log.finished; }));
        EXPECT_EQ(log.finish_text, "同位檢查錯誤");
        EXPECT_TRUE(rx.finished_by_reader());
        EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), 0);
        rx.stop();
        EXPECT_EQ(read_all(out), "G1 X2\r\nG2\r\nM30\r\n") << "the program received before stays";
        EXPECT_EQ(read_all(out + ".partial"), "G1\r\n") << "what came before the error is kept beside it";
    }
}

// The controller goes away a third of the way into a program: with no
// handshake, with the software handshake, and while it holds the output
// with DC3.  The send ends at once with a box that names the port, says the
// line failed and how many lines of the program went out; it never counts
// as sent.
TEST_F(DncLine, ALineClosedMidSendEndsTheSendAndSaysHowFarItGot) {
    constexpr long kLines = 20000;
    std::string nc;
    for (long i = 1; i <= kLines; ++i) nc += "G1X" + std::to_string(i) + "\n";
    const struct {
        const char* what;
        int handshake;
        bool held;
    } cases[] = {
        {"no handshake", 2, false},
        {"software handshake", 0, false},
        {"held by DC3 when the line closes", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyMachine machine;  // a line of its own: the machine goes away for good
        ASSERT_TRUE(machine.ok()) << machine.error();
        machine.map_as("COM1");
        p_.handshake = c.handshake;
        Write(nc);
        if (c.handshake == 0) machine.answer("\x12", "\x11");
        if (c.held)
            machine.xoff_at(nc.size() / 3, "\x93");
        else
            machine.hang_up_at(nc.size() / 3);
        TestClock clock;
        clock.jump = false;
        DncTxJob job;
        job.clock = &clock;
        boxes_.clear();
        Start(job);
        if (c.held) {
            EXPECT_TRUE(clock.wait_held(1)) << "held by DC3";
            machine.hang_up();
        }
        // The serial line's code of a system failure, as for a port that
        // cannot be opened.
        EXPECT_EQ(JoinWithin(job), SERIAL_SYSTEM);
        const std::string got = machine.take_now();
        const long arrived = std::count(got.begin(), got.end(), '\n');
        ASSERT_EQ(boxes_.size(), 1u);
        const std::string& box = boxes_[0];
        EXPECT_EQ(box.rfind(line_closed_text("COM1", machine.device()) + "\n", 0), 0u) << box;
        const long sent = number_after(box, "只送出了前 ");
        EXPECT_EQ(number_after(box, "行(共 "), kLines) << box;
        EXPECT_GE(sent, arrived) << box;
        EXPECT_LT(sent, kLines) << box;
        EXPECT_NE(box.find(nc_), std::string::npos) << box;
    }
}

// The controller goes away half-way through a program it sends: the
// reader ends by itself at once and says the line failed, instead of
// waiting for ever on a line that reads as nothing.
TEST_F(DncLine, ALineClosedMidReceiveEndsTheReader) {
    Write("");
    const std::string out = folder_ + "/in.nc";
    DncReceiver rx;
    RxLog log;
    ASSERT_EQ(rx.start(out, prm_, log.hooks(), nullptr), 0);
    ASSERT_TRUE(machine_.send(iso("%\nG1\nG2\n")));
    ASSERT_TRUE(log.wait([&] { return log.shown == "G1\r\nG2\r\n"; })) << log.shown;
    machine_.hang_up();
    EXPECT_TRUE(log.wait([&] { return log.finished; })) << "the reader never ended";
    EXPECT_EQ(log.finish_text, line_closed_text("COM1", machine_.device()));
    EXPECT_TRUE(rx.finished_by_reader());
    rx.stop();
}

// A receive into a file that holds an older program writes beside it: the
// old program stays byte for byte while the new one comes and is replaced
// only once the program's end has come; a receive cut short (stopped, a
// line error, the line closed) leaves it as it was and keeps what came in
// "<file>.partial" beside it.  Nothing else is left in the folder.
TEST_F(DncLine, AReceiveReplacesTheOldProgramOnlyWhenItEndsWell) {
    FakeLines lines;
    LineGuard guard(&lines);
    Write("");
    const std::string out = folder_ + "/in.nc";
    const std::string partial = out + ".partial";
    const std::string old_program = "%\r\nO0001 (OLD)\r\nG0 X0 Y0\r\nG1 Z-1 F100\r\nM30\r\n%\r\n";
    enum End { kTapeEnd, kStopped, kLineError, kLineClosed, kNothingCame };
    const struct {
        const char* what;
        End end;
        const char* file;     // null: the old program
        const char* beside;   // null: no partial file
    } cases[] = {
        {"the program's end came", kTapeEnd, "G1 X2\r\nG2\r\nM30\r\n", nullptr},
        {"stopped half-way", kStopped, nullptr, "G1 X2\r\nG2\r\n"},
        {"a parity error half-way", kLineError, nullptr, "G1 X2\r\nG2\r\n"},
        {"the line closed half-way", kLineClosed, nullptr, "G1 X2\r\nG2\r\n"},
        {"stopped before anything came", kNothingCame, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyMachine machine;
        ASSERT_TRUE(machine.ok()) << machine.error();
        machine.map_as("COM1");
        std::ofstream(out, std::ios::binary) << old_program;
        std::filesystem::remove(partial);
        DncReceiver rx;
        RxLog log;
        ASSERT_EQ(rx.start(out, prm_, log.hooks(), nullptr), 0);
        EXPECT_EQ(read_all(out), old_program) << "untouched when the receive starts";
        if (c.end != kNothingCame) {
            ASSERT_TRUE(machine.send(iso("%\nG1 X2\nG2\n")));
            ASSERT_TRUE(log.wait([&] { return log.shown == "G1 X2\r\nG2\r\n"; })) << log.shown;
            EXPECT_EQ(read_all(out), old_program) << "untouched while the program comes";
        }
        switch (c.end) {
        case kTapeEnd:
            ASSERT_TRUE(machine.send(iso("M30\n%")));
            ASSERT_TRUE(log.wait([&] { return log.end; }));
            break;
        case kLineError:
            lines.parity += 1;
            ASSERT_TRUE(machine.send(std::string(1, '\0')));
            EXPECT_TRUE(log.wait([&] { return log.finished; }));
            break;
        case kLineClosed:
            machine.hang_up();
            EXPECT_TRUE(log.wait([&] { return log.finished; }));
            break;
        default: break;
        }
        rx.stop();
        EXPECT_EQ(read_all(out), c.file ? c.file : old_program);
        EXPECT_EQ(std::filesystem::exists(partial), c.beside != nullptr);
        if (c.beside) { EXPECT_EQ(read_all(partial), c.beside); }
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        std::vector<std::string> want = {"LUMEX.PRM", "O1.NC", "in.nc"};
        if (c.beside) want.push_back("in.nc.partial");
        EXPECT_EQ(names, want) << "no temporary file is left";
    }
}

TEST_F(DncLine, ReceiverFailures) {
    Write("");
    DncReceiver rx;
    std::vector<std::string> boxes;
    auto box = [&](const std::string& t) { boxes.push_back(t); };
    EXPECT_EQ(rx.start("", prm_, {}, box), 2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(rx.start(folder_ + "/no/such/folder/in.nc", prm_, {}, box), 3);
    EXPECT_EQ(boxes.back(), "無法開啟檔案");
    p_.port_index = 3;
    Write("");
    const char* old = getenv("MORVANE_PORTS");
    const std::string saved = old ? old : "";
    setenv("MORVANE_PORTS", ("COM4=" + folder_ + "/no-such-device").c_str(), 1);
    EXPECT_EQ(rx.start(folder_ + "/in.nc", prm_, {}, box), SERIAL_SYSTEM);
    EXPECT_EQ(boxes.back(), "無法開啟通訊埠 COM4(裝置 " + folder_ + "/no-such-device):裝置不存在");
    setenv("MORVANE_PORTS", saved.c_str(), 1);
}

TEST_F(DncLine, AStopJoinsAReaderBlockedOnTheLineBeforeClosing) {
    Write("");
    const std::string out = folder_ + "/in.nc";
    for (int i = 0; i < 200; ++i) {
        DncReceiver rx;
        RxLog log;
        ASSERT_EQ(rx.start(out, prm_, log.hooks(), nullptr), 0) << i;
        if (i % 2) { ASSERT_TRUE(machine_.send(iso("%\nG") + std::to_string(i) + iso("\n"))); }
        rx.stop();
        EXPECT_FALSE(log.finished) << "stopped, not ended by itself";
        // The port is free again at once.
        ASSERT_EQ(serial_open(0, 512, 512, 17, 147), SERIAL_OK) << i;
        ASSERT_EQ(serial_close(0), SERIAL_OK);
    }
}

// The machine holds the line stopped, so that the DC1 that asks for the
// program never leaves the port: the operator's Cancel and OK drop it and
// close the port at once, never waiting on it up to the stall limit on the
// thread of the window.
TEST_F(DncLine, AStopDropsWhatWaitsToGoOutAndReturnsAtOnce) {
    Write("");
    const std::string out = folder_ + "/in.nc";
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "OK" : "Cancel");
        StallLimit stall(20000);
        QueuedLines<FakeLines> lines;
        LineGuard guard(&lines);
        DncReceiver rx;
        RxLog log;
        ASSERT_EQ(rx.start(out, prm_, log.hooks(), nullptr), 0);
        EXPECT_EQ(machine_.take(1), "\x11");
        lines.queue = 1;  // DC1, held
        const int looks = lines.looks();
        const auto began = std::chrono::steady_clock::now();
        rx.stop(accepted);
        EXPECT_EQ(lines.looks(), looks) << "the stop waited on the held queue";
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << "waited out the stall limit";
        EXPECT_EQ(serial_out_queue(0), SERIAL_NOT_OPEN) << "the port is closed";
    }
}

TEST_F(DncLine, TheDisplayShowsEachLineOrADotPerLineInRowsOfTwenty) {
    p_.handshake = 2;
    std::string nc;
    for (int i = 1; i <= 45; ++i) nc += "G" + std::to_string(i) + "\n";
    Write(nc);
    for (bool display : {true, false}) {
        DncTxJob job;
        job.display = display;
        std::vector<std::string> shown;
        job.show = [&](const std::string& t) { shown.push_back(t); };
        Start(job);
        EXPECT_EQ(Join(), DNC_TX_DONE);
        if (display) {
            ASSERT_EQ(shown.size(), 45u);
            EXPECT_EQ(shown[0], "G1");
            EXPECT_EQ(shown[44], "G45");
        } else {
            EXPECT_EQ(shown, std::vector<std::string>(2, std::string(20, '.'))) << "the last five dots are never shown";
        }
        machine_.take_now();
    }
}

}  // namespace
