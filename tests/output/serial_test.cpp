// The serial line against a pseudo-terminal playing the machine: opening,
// rates and frames as the line shows them, bytes both ways, reads that
// never wait, status codes of bad and closed ports, and the modem lines
// through a fake line control (pseudo-terminals have none).
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "outkit/serial.h"
#include "platform/reset.h"
#include "tests/support/operator_text.h"
#include "tests/support/pty_machine.h"

namespace {

// COM3 is port index 2.
constexpr int kCom3 = 2;

class Serial : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_globals();
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        machine_.map_as("COM3");
    }
    void TearDown() override { reset_all_globals(); }
    PtyMachine machine_;
};

// Modem lines kept in memory: what was raised, and what the machine shows.
class FakeLines : public LineControl {
public:
    int raised = 0;
    int shown = 0;
    int set_lines(int, int bits, bool raise) override {
        if (raise)
            raised |= bits;
        else
            raised &= ~bits;
        return 0;
    }
    int get_lines(int, int* bits) override {
        *bits = shown | raised;
        return 0;
    }
};

struct LineGuard {
    LineControl* old;
    explicit LineGuard(LineControl* lc) : old(set_line_control(lc)) {}
    ~LineGuard() { set_line_control(old); }
};

TEST_F(Serial, OpensTheMappedDeviceAsARawLineAtTheDefaults) {
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    termios t = machine_.attrs();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    EXPECT_EQ(t.c_cc[VSTART], 17);
    EXPECT_EQ(t.c_cc[VSTOP], 19);
    // Open twice: the slot is taken.
    EXPECT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_SYSTEM);
    EXPECT_EQ(serial_close(kCom3), SERIAL_OK);
    EXPECT_EQ(serial_close(kCom3), SERIAL_NOT_OPEN);
}

TEST_F(Serial, RatesByIndexOrValueAndFrames) {
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    const struct {
        int given;
        int result;
        speed_t shown;
    } rates[] = {
        {5, 1, B9600}, {7, 1, B38400}, {9600, 1, B9600}, {0, 1, B110}, {9, 1, B115200}, {115200, 1, B115200},
        {12345, SERIAL_BAD_RATE, B115200},  // refused, the rate before stays
    };
    for (const auto& r : rates) {
        EXPECT_EQ(serial_set_baud(kCom3, r.given), r.result) << r.given;
        termios t = machine_.attrs();
        EXPECT_EQ(cfgetospeed(&t), r.shown) << r.given;
    }
    // The stop bits as the line keeps them (a pseudo-terminal keeps eight
    // data bits and drops parity).
    EXPECT_EQ(serial_set_params(kCom3, 0, 2, 7), SERIAL_OK);
    termios t = machine_.attrs();
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(serial_set_params(kCom3, 0, 0, 8), SERIAL_OK);
    t = machine_.attrs();
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    const struct {
        int kind;
        bool xon, crtscts;
    } flows[] = {{'S', true, false}, {'X', true, false}, {'N', false, false}};
    for (const auto& f : flows) {
        EXPECT_EQ(serial_set_flow(kCom3, f.kind), SERIAL_OK);
        t = machine_.attrs();
        EXPECT_EQ(bool(t.c_iflag & IXON), f.xon) << char(f.kind);
        EXPECT_EQ(bool(t.c_iflag & IXOFF), f.xon) << char(f.kind);
    }
    // Defaults for the next open.
    serial_close(kCom3);
    EXPECT_EQ(serial_set_baud(-1, 4800), 1);
    ASSERT_EQ(serial_open(kCom3, 1024, 512, 17, 19), SERIAL_OK);
    t = machine_.attrs();
    EXPECT_EQ(cfgetospeed(&t), B4800);
}

TEST_F(Serial, BytesTravelBothWaysAndReadsNeverWait) {
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    // Nothing has arrived: at once.
    EXPECT_EQ(serial_get_byte(kCom3), SERIAL_NO_BYTE);
    char buf[64];
    EXPECT_EQ(serial_read(kCom3, buf, sizeof buf), 0);

    // Every byte value goes out as it is.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(serial_write(kCom3, all.data(), static_cast<int>(all.size())), 256);
    EXPECT_EQ(serial_put_byte(kCom3, 'Z'), SERIAL_OK);
    EXPECT_EQ(machine_.take(257), all + "Z");

    // The machine answers a query; its bytes come in one by one.
    machine_.answer("OH;", "-8000,-6000,8000,6000\r");
    EXPECT_EQ(serial_write(kCom3, "IN;OH;", 6), 6);
    EXPECT_EQ(machine_.take(6), "IN;OH;");
    std::string reply;
    while (reply.empty() || reply.back() != '\r') {
        int c = serial_get_byte(kCom3);
        if (c >= 0) reply += static_cast<char>(c);
    }
    EXPECT_EQ(reply, "-8000,-6000,8000,6000\r");
    EXPECT_EQ(serial_get_byte(kCom3), SERIAL_NO_BYTE);

    // Drain drops what is waiting; the high bytes arrive unchanged.
    ASSERT_TRUE(machine_.send("\xff\x80\x00 junk"));
    int got = 0;
    unsigned char first = 0;
    while (got == 0) got = serial_read(kCom3, &first, 1);
    EXPECT_EQ(first, 0xff);
    serial_drain(kCom3);
    EXPECT_EQ(serial_get_byte(kCom3), SERIAL_NO_BYTE);
}

TEST_F(Serial, SoftwareFlowControlHoldsOutputWhileTheMachineSaysXoff) {
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    ASSERT_EQ(serial_set_flow(kCom3, 'S'), SERIAL_OK);
    machine_.xoff();
    // The XOFF has been taken by the line once a byte sent after it arrives.
    ASSERT_TRUE(machine_.send("!"));
    while (serial_get_byte(kCom3) != '!') {
    }
    // The write waits while the line is stopped, and ends once XON came.
    int written = 0;
    std::thread writer([&] { written = serial_write(kCom3, "PU0,0;", 6); });
    EXPECT_EQ(machine_.take_now(), "");
    machine_.xon();
    EXPECT_EQ(machine_.take(6), "PU0,0;");
    writer.join();
    EXPECT_EQ(written, 6);
}

TEST_F(Serial, BadAndClosedPorts) {
    const struct {
        int port;
        int status;
    } cases[] = {{128, SERIAL_BAD_PORT}, {-2, SERIAL_BAD_PORT}, {kCom3, SERIAL_NOT_OPEN}, {127, SERIAL_NOT_OPEN}};
    char buf[4];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(serial_get_byte(c.port), c.status);
        EXPECT_EQ(serial_read(c.port, buf, 4), c.status);
        EXPECT_EQ(serial_put_byte(c.port, 'a'), c.status);
        EXPECT_EQ(serial_write(c.port, "ab", 2), c.status);
        EXPECT_EQ(serial_set_baud(c.port, 9600), c.status);
        EXPECT_EQ(serial_set_params(c.port, 0, 0, 8), c.status);
        EXPECT_EQ(serial_set_flow(c.port, 'N'), c.status);
        EXPECT_EQ(serial_dtr(c.port, 'S'), c.status);
        EXPECT_EQ(serial_purge(c.port), c.status);
        EXPECT_EQ(serial_drain(c.port), c.status);
        EXPECT_EQ(serial_close(c.port), c.status);
        EXPECT_EQ(serial_cts(c.port), 0);
    }
    EXPECT_EQ(serial_open(128, 1024, 1024, 17, 19), SERIAL_BAD_PORT);
    // A device that cannot be opened: the system's reason is kept.
    setenv("MORVANE_PORTS", "COM9=/nonexistent/tty", 1);
    EXPECT_EQ(serial_open(8, 1024, 1024, 17, 19), SERIAL_SYSTEM);
    char text[128];
    EXPECT_EQ(serial_error_text(text, sizeof text), ENOENT);
    EXPECT_STREQ(text, std::strerror(ENOENT));
    // No registry of port defaults.
    EXPECT_EQ(set_com_registry(0, 9600, 0, 8, 1, 0), -1);
}

int open_descriptors() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.is_symlink() ? 1 : 0;
    return n;
}

// A device that opens but takes no line settings: the open fails with the
// system's reason, and the port is neither left open nor holding a
// descriptor, so it opens once it names a real line.
TEST_F(Serial, AnOpenThatFailsInItsSettingsLeavesThePortClosed) {
    constexpr int kCom4 = 3;
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        SCOPED_TRACE(device);
        setenv("MORVANE_PORTS", (std::string("COM4=") + device).c_str(), 1);
        const int before = open_descriptors();
        EXPECT_EQ(serial_open(kCom4, 1024, 1024, 17, 19), SERIAL_SYSTEM);
        char text[128];
        EXPECT_EQ(serial_error_text(text, sizeof text), ENOTTY);
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_EQ(serial_close(kCom4), SERIAL_NOT_OPEN);
        EXPECT_EQ(serial_put_byte(kCom4, 'a'), SERIAL_NOT_OPEN);
        machine_.map_as("COM4");
        ASSERT_EQ(serial_open(kCom4, 1024, 1024, 17, 19), SERIAL_OK);
        EXPECT_EQ(serial_put_byte(kCom4, 'a'), SERIAL_OK);
        EXPECT_EQ(serial_close(kCom4), SERIAL_OK);
    }
}

TEST_F(Serial, ModemLinesThroughTheLineControl) {
    FakeLines lines;
    LineGuard guard(&lines);
    // DTR on and RTS off by default for the next open.
    EXPECT_EQ(serial_open(-1, 1, 0, 0, 0), SERIAL_OK);
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    EXPECT_EQ(lines.raised, TIOCM_DTR);
    const struct {
        int (*fn)(int, int);
        int cmd;
        int result;
        int raised;
    } steps[] = {
        {serial_dtr, 'R', 1, TIOCM_DTR},
        {serial_rts, 'R', 0, TIOCM_DTR},
        {serial_rts, 'S', 1, TIOCM_DTR | TIOCM_RTS},
        {serial_rts, 'R', 2, TIOCM_DTR | TIOCM_RTS},
        {serial_dtr, 'C', 1, TIOCM_RTS},
        {serial_dtr, 'R', 0, TIOCM_RTS},
        {serial_dtr, 'X', SERIAL_BAD_COMMAND, TIOCM_RTS},
        {serial_rts, 'c', SERIAL_BAD_COMMAND, TIOCM_RTS},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(s.fn(kCom3, s.cmd), s.result) << char(s.cmd);
        EXPECT_EQ(lines.raised, s.raised) << char(s.cmd);
    }
    // A change of the frame raises the lines that are up again.
    lines.raised = 0;
    EXPECT_EQ(serial_set_params(kCom3, 0, 0, 8), SERIAL_OK);
    EXPECT_EQ(lines.raised, TIOCM_RTS);
    // What the machine shows.
    EXPECT_EQ(serial_cts(kCom3), 0);
    EXPECT_EQ(serial_dsr(kCom3), 0);
    lines.shown = TIOCM_CTS | TIOCM_DSR;
    EXPECT_NE(serial_cts(kCom3), 0);
    EXPECT_NE(serial_dsr(kCom3), 0);
}

TEST(SerialPorts, DevicesOfPortNames) {
    const char* old = std::getenv("MORVANE_PORTS");
    std::string saved = old ? old : "";
    setenv("MORVANE_PORTS", "COM2=/tmp/a;lpt1=/tmp/fifo;COM2=/tmp/later;bad;=x", 1);
    const struct {
        const char* name;
        const char* device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},   {"com2", "/tmp/a"},       {"COM32", "/dev/ttyS31"}, {"LPT1", "/tmp/fifo"},
        {"LPT2", "/dev/lp1"},     {"USB002", "/dev/usb/lp1"}, {"COM0", ""},         {"COMX", ""},
        {"ByPrinter", ""},        {"", ""},                 {"COM1234", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(port_device(c.name), c.device) << c.name;
    if (old)
        setenv("MORVANE_PORTS", saved.c_str(), 1);
    else
        unsetenv("MORVANE_PORTS");
}

// Error counts kept in memory, as a serial driver keeps them.
class FakeErrorLines : public FakeLines {
public:
    std::atomic<unsigned> frame{0}, parity{0}, overrun{0};
    int get_error_counts(int, SerialErrorCounts* c) override {
        c->frame = frame;
        c->parity = parity;
        c->overrun = overrun;
        c->brk = 0;
        return 0;
    }
};

TEST_F(Serial, LineErrorsAreReportedOnceEachAndMasked) {
    FakeErrorLines lines;
    LineGuard guard(&lines);
    lines.parity = 5;  // counted before the open: not this job's
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    EXPECT_EQ(serial_line_errors(kCom3, 14), 0);
    const struct {
        unsigned frame, parity, overrun;  // added
        int mask;
        int bits;
    } cases[] = {
        {1, 0, 0, 14, SERIAL_CE_FRAME},
        {0, 1, 1, 14, SERIAL_CE_PARITY | SERIAL_CE_OVERRUN},
        {0, 2, 0, SERIAL_CE_FRAME, 0},  // masked out, yet reported
        {0, 0, 0, 14, 0},
        {3, 3, 3, 14, 14},
    };
    for (const auto& c : cases) {
        lines.frame += c.frame;
        lines.parity += c.parity;
        lines.overrun += c.overrun;
        EXPECT_EQ(serial_line_errors(kCom3, c.mask), c.bits) << c.frame << c.parity << c.overrun;
    }
    // A device without counts (the pseudo-terminal itself) reports none.
    set_line_control(nullptr);
    EXPECT_EQ(serial_line_errors(kCom3, 14), 0);
    EXPECT_EQ(serial_line_errors(kCom3 + 1, 14), SERIAL_NOT_OPEN);
    EXPECT_EQ(serial_line_errors(kSerialPorts, 14), SERIAL_BAD_PORT);
}

TEST_F(Serial, AWaitEndsOnBytesOnALineErrorOnAWakeOrWhenItsTimeIsUp) {
    FakeErrorLines lines;
    LineGuard guard(&lines);
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    const int both = SERIAL_EV_RXCHAR | SERIAL_EV_ERR;
    int ev = -1;
    EXPECT_EQ(serial_wait_event(kCom3, both, &ev, 0), SERIAL_WAIT_WOKEN) << "nothing came, no time to wait";
    EXPECT_EQ(ev, 0);

    ASSERT_TRUE(machine_.send("A"));
    EXPECT_EQ(serial_wait_event(kCom3, both, &ev), SERIAL_WAIT_EVENT);
    EXPECT_EQ(ev, SERIAL_EV_RXCHAR);
    EXPECT_EQ(serial_get_byte(kCom3), 'A');

    // A line error not yet reported ends a wait at once, bytes or not;
    // once reported it no longer does.
    lines.parity += 1;
    EXPECT_EQ(serial_wait_event(kCom3, both, &ev), SERIAL_WAIT_EVENT);
    EXPECT_EQ(ev, SERIAL_EV_ERR);
    EXPECT_EQ(serial_wait_event(kCom3, SERIAL_EV_RXCHAR, &ev, 0), SERIAL_WAIT_WOKEN) << "not asked for";
    EXPECT_EQ(serial_line_errors(kCom3, 14), SERIAL_CE_PARITY);
    EXPECT_EQ(serial_wait_event(kCom3, both, &ev, 0), SERIAL_WAIT_WOKEN);

    // A wake given before the wait is kept for it; one wait takes it.
    EXPECT_EQ(serial_wait_wake(kCom3), SERIAL_OK);
    EXPECT_EQ(serial_wait_event(kCom3, both, &ev), SERIAL_WAIT_WOKEN);
    EXPECT_EQ(serial_wait_event(kCom3, both, &ev, 0), SERIAL_WAIT_WOKEN);
    // A wait without limit blocked in another thread ends with the wake,
    // and the thread is joined before the port closes.
    std::atomic<int> got{-1};
    std::thread waiter([&] {
        int e = 0;
        got = serial_wait_event(kCom3, both, &e);
    });
    EXPECT_EQ(serial_wait_wake(kCom3), SERIAL_OK);
    waiter.join();
    EXPECT_EQ(got.load(), SERIAL_WAIT_WOKEN);
    EXPECT_EQ(serial_close(kCom3), SERIAL_OK);

    EXPECT_EQ(serial_wait_event(kCom3, both, &ev), SERIAL_NOT_OPEN);
    EXPECT_EQ(serial_wait_wake(kCom3), SERIAL_NOT_OPEN);
    EXPECT_EQ(serial_wait_event(-1, both, &ev), SERIAL_BAD_PORT);
}

// The machine goes away (a cable pulled, a USB adapter unplugged, the
// machine switched off): the line reports bytes waiting that read as
// nothing.  Every look at it says it failed, at once, instead of "no byte
// yet", so that no loop waits on it for ever.
TEST_F(Serial, AHungUpLineIsAFailureEverywhere) {
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    EXPECT_EQ(serial_get_byte(kCom3), SERIAL_NO_BYTE) << "an idle line is no failure";
    ASSERT_TRUE(machine_.send("\x13"));
    int ev = 0;
    ASSERT_EQ(serial_wait_event(kCom3, SERIAL_EV_RXCHAR, &ev, 20000), SERIAL_WAIT_EVENT);
    machine_.hang_up();

    const int both = SERIAL_EV_RXCHAR | SERIAL_EV_ERR;
    // A limit only so that a broken wait fails instead of hanging.
    EXPECT_EQ(serial_wait_event(kCom3, both, &ev, 20000), SERIAL_WAIT_FAILED);
    EXPECT_EQ(serial_get_byte(kCom3), SERIAL_SYSTEM);
    char buf[16];
    EXPECT_EQ(serial_read(kCom3, buf, sizeof buf), SERIAL_SYSTEM);
    EXPECT_EQ(serial_error_text(nullptr, 0), ENOTCONN);
    EXPECT_EQ(device_cause_utf8(ENOTCONN), "線路已斷開(機器關閉,或纜線、轉接器被拔除)");
    EXPECT_EQ(serial_put_byte(kCom3, 'A'), SERIAL_SYSTEM);
    EXPECT_EQ(serial_write(kCom3, "AB", 2), SERIAL_SYSTEM);
    EXPECT_EQ(serial_close(kCom3), SERIAL_OK);
}

// A device whose output queue the test sets (a pseudo-terminal sends at
// once and keeps none): each look at the queue and each change of the modem
// lines is logged with the rate then in force on the line, so that a test
// sees what was sent at which settings and when the lines went down.
class QueueLines : public FakeLines {
public:
    std::vector<int> script;  // the queue at each look; the last one stays
    struct Event {
        char what;  // 'q' a look at the queue, 'l' lines lowered
        int queue;
        speed_t rate;
    };
    std::vector<Event> log;
    int out_queue(int fd, int* bytes) override {
        *bytes = script.empty() ? 0 : script.front();
        if (script.size() > 1) script.erase(script.begin());
        log.push_back({'q', *bytes, rate(fd)});
        return 0;
    }
    int set_lines(int fd, int bits, bool raise) override {
        if (!raise) log.push_back({'l', 0, rate(fd)});
        return FakeLines::set_lines(fd, bits, raise);
    }
    static speed_t rate(int fd) {
        termios t{};
        tcgetattr(fd, &t);
        return cfgetospeed(&t);
    }
};

// The device was at 4800 baud before the job ran at 38400: the bytes
// still queued when the job closes the port leave at 38400, and the
// device's own rate comes back only once the queue is empty.
TEST_F(Serial, AClosedPortSendsWhatIsQueuedAtTheJobsSettingsFirst) {
    {
        termios t = machine_.attrs();
        cfsetospeed(&t, B4800);
        cfsetispeed(&t, B4800);
        const int fd = ::open(machine_.device().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
        ::close(fd);
    }
    QueueLines lines;
    LineGuard guard(&lines);
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    ASSERT_EQ(serial_set_baud(kCom3, 38400), 1);
    ASSERT_EQ(serial_write(kCom3, "M30\r\n%", 6), 6);
    lines.script = {4095, 2000, 300, 0};
    lines.log.clear();
    EXPECT_EQ(serial_close(kCom3), SERIAL_OK);
    ASSERT_GE(lines.log.size(), 4u);
    for (const auto& e : lines.log) {
        EXPECT_EQ(e.what, 'q');
        EXPECT_EQ(e.rate, B38400) << "queue " << e.queue;
    }
    EXPECT_EQ(lines.log.back().queue, 0);
    EXPECT_EQ(cfgetospeed(&(const termios&)machine_.attrs()), B4800) << "the device's rate back after the queue";
    EXPECT_EQ(machine_.take(6), "M30\r\n%");

    // A job's own wait: down to a bound between lines, or to nothing.
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    lines.script = {900, 700, 400};
    EXPECT_EQ(serial_wait_sent(kCom3, kSerialQueueMost), SERIAL_OK);
    EXPECT_EQ(lines.script, std::vector<int>{400}) << "waited until 512 or less";
    lines.script = {400, 12, 0};
    EXPECT_EQ(serial_wait_sent(kCom3, 0), SERIAL_OK);
    EXPECT_EQ(lines.script, std::vector<int>{0});
    EXPECT_EQ(serial_close(kCom3), SERIAL_OK);
}

// A queue that never moves (the machine holds the line stopped for good):
// the close gives up at the stall limit, drops it and still puts the
// device's settings back, with the cause of a line that stops; a job's
// wait ends the same way, or at once on the caller's cancel.
TEST_F(Serial, AnOutputThatNeverLeavesEndsAsALineThatStops) {
    QueueLines lines;
    LineGuard guard(&lines);
    serial_set_stall_limit(100);
    const speed_t before = cfgetospeed(&(const termios&)machine_.attrs());
    ASSERT_EQ(serial_open(kCom3, 1024, 1024, 17, 19), SERIAL_OK);
    ASSERT_EQ(serial_set_baud(kCom3, before == B9600 ? 4800 : 9600), 1);
    lines.script = {700};
    EXPECT_EQ(serial_wait_sent(kCom3, kSerialQueueMost, [] { return true; }), SERIAL_CANCELLED);
    EXPECT_EQ(serial_wait_sent(kCom3, kSerialQueueMost), SERIAL_STALLED);
    EXPECT_EQ(serial_error_text(nullptr, 0), ETIME);
    EXPECT_EQ(device_cause_utf8(ETIME), "機器停住了線路(XOFF 或 CTS),資料一直送不出去");
    EXPECT_EQ(serial_close(kCom3), SERIAL_STALLED);
    EXPECT_EQ(serial_error_text(nullptr, 0), ETIME);
    EXPECT_EQ(cfgetospeed(&(const termios&)machine_.attrs()), before);
    EXPECT_EQ(serial_wait_sent(kCom3, 0), SERIAL_NOT_OPEN);
}

}  // namespace

// The cause of a failed system call on a device, in the program's words:
// the causes an operator meets have words of their own, and every other
// error number is named by its number and symbol inside the system-error
// frame, never by the system's English sentence.
TEST(SerialPorts, EveryCauseOfAFailureReadsInChinese) {
    const struct {
        int err;
        const char* text;
    } table[] = {
        {ENOENT, "裝置不存在"},       {ENODEV, "裝置不存在"},       {EACCES, "沒有使用這個裝置的權限"},
        {EBUSY, "裝置正被其他程式使用"}, {EIO, "裝置輸出入錯誤"},     {ENOTTY, "這個裝置不是序列埠"},
        {ENOSPC, "磁碟空間已滿"},     {EROFS, "裝置或磁碟為唯讀"},   {ETIMEDOUT, "裝置沒有回應(逾時)"},
        {ENOLINK, "系統錯誤(錯誤碼 67 ENOLINK)"},
    };
    for (const auto& c : table) EXPECT_EQ(device_cause_utf8(c.err), c.text) << c.err;
    for (int err = 0; err < 140; ++err) {
        const std::string t = device_cause_utf8(err);
        for (const std::string& f : operator_text::faults_utf8(t)) ADD_FAILURE() << err << ": " << f << " in " << t;
    }
}
