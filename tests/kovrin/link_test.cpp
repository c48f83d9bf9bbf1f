// The NC output of the G-code post: the link settings read from the I/O
// parameter file, the line opened on a pseudo-terminal, and a controller on
// the far end (a thread of the test answering each command line) that sees
// the start-up exchange, the counted lines, the flow control and the
// failures; and the same job code writing a plain NC file.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outkit/serial.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "plugins/kovrin/jobvalues.h"
#include "plugins/kovrin/link.h"
#include "plugins/kovrin/postjob.h"
#include "plugins/kovrin/postshell.h"
#include "plugins/kovrin/posttable.h"
#include "plugins/kovrin/runner.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/post_param.h"
#include "tests/kovrin/cutlist_fixture.h"
#include "tests/support/post_job.h"
#include "tests/support/pty_machine.h"
#include "tests/support/queued_lines.h"

namespace {

// Time that passes as fast as the link waits for it: every wait moves the
// clock on by what was asked and really sleeps a tenth of it, so a silent
// controller times out after ten virtual seconds without the test waiting
// them.
class FastClock : public LinkClock {
public:
    long long NowMs() override { return LinkClock::NowMs() + ahead_.load(); }
    // The time all waits asked for so far (the clock also runs on by
    // itself).
    long long Slept() const { return ahead_.load(); }
    void SleepMs(int ms) override {
        if (ms <= 0) return;
        ahead_ += ms;
        std::this_thread::sleep_for(std::chrono::microseconds(100 * ms));
    }

private:
    std::atomic<long long> ahead_{0};
};

// The modem lines as the link leaves them (a pseudo-terminal has none).
class LineLog : public LineControl {
public:
    int set_lines(int, int bits, bool raise) override {
        std::lock_guard<std::mutex> g(lock_);
        if (bits & TIOCM_DTR) dtr_ = raise;
        if (bits & TIOCM_RTS) rts_ = raise;
        return 0;
    }
    int get_lines(int, int* bits) override {
        *bits = 0;
        return 0;
    }
    bool dtr() {
        std::lock_guard<std::mutex> g(lock_);
        return dtr_;
    }
    bool rts() {
        std::lock_guard<std::mutex> g(lock_);
        return rts_;
    }

private:
    std::mutex lock_;
    bool dtr_ = false, rts_ = false;
};

// The post dialog as the link sees it: only its cancel state.
class CancelOnly : public PostDialogLink {
public:
    void PostNc(int, const std::string&) override {}
    void DisableCancel() override {}
    void PostClose() override {}
};

// A controller: logs every command line and answers it.
class Controller {
public:
    int p260_busy = 0;                 // "@p260" answers "1" this often before "0"
    std::string p262 = "1", size = "4000";
    std::deque<std::string> pr;        // answers of "@PR" in turn; "0" when none are left
    std::string line_reply = "0";      // the answer to an NC line ("\a": BEL, "": none)

    std::string operator()(const std::string& line) {
        std::lock_guard<std::mutex> g(lock_);
        log_.push_back(line);
        std::string r = "0";
        if (line == "@p260") {
            r = p260_busy > 0 ? "1" : "0";
            if (p260_busy > 0) --p260_busy;
        } else if (line == "@p262") {
            r = p262;
        } else if (line == "@SIZE") {
            r = size;
        } else if (line == "@PR") {
            if (!pr.empty()) {
                r = pr.front();
                pr.pop_front();
            }
        } else if (line == "@p376") {
            r = "1";
        } else if (line[0] != '@') {
            if (line_reply == "\a" || line_reply.empty()) return line_reply;
            r = line_reply;
        }
        return r + "\r";
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> g(lock_);
        return log_;
    }
    // Changes the answers (f runs under the controller's lock).
    void Set(const std::function<void(Controller&)>& f) {
        std::lock_guard<std::mutex> g(lock_);
        f(*this);
    }
    // Back to a willing controller with an empty log.
    void Clear() {
        std::lock_guard<std::mutex> g(lock_);
        p260_busy = 0;
        p262 = "1";
        size = "4000";
        pr.clear();
        line_reply = "0";
        log_.clear();
    }

private:
    std::mutex lock_;
    std::vector<std::string> log_;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(pty_.ok()) << pty_.error();
        folder_ = dir_.path().toStdString();
        set_link_clock(&clock_);
        old_lines_ = set_line_control(&lines_);
        // Only the tests of silence wait for the reply time; elsewhere it
        // is a guard against a hang.
        LinkTimes t;
        t.reply_timeout = 600000;
        set_link_times(&t);
        pty_.respond('\r', [this](const std::string& l) { return ctl_(l); });
    }
    void TearDown() override {
        close_post_output();
        current_post_dialog.store(nullptr);
        set_line_control(old_lines_);
        set_link_clock(nullptr);
        set_link_times(nullptr);
    }

    void WritePrm(const std::string& text) {
        std::ofstream(folder_ + "/LUMEX.PRM", std::ios::binary) << text;
    }
    // The link opened on the pseudo-terminal as COM2 with a file of `prm`.
    void OpenLink(const std::string& prm = "(12) T/R speed (Baudrate) : 9600\r\n") {
        WritePrm(prm);
        pty_.map_as("COM2");
        ASSERT_EQ(read_lumex_prm(folder_), 0);
        ASSERT_EQ(open_post_output(POST_OUT_LINK, nullptr), 1);
    }
    int Line(int i) { return put_nc_line("G01X" + std::to_string(i)); }

    QTemporaryDir dir_;
    std::string folder_;
    Controller ctl_;  // answers on the machine's thread: made before it, gone after it
    PtyMachine pty_;
    FastClock clock_;
    LineLog lines_;
    LineControl* old_lines_ = nullptr;
};

}  // namespace

TEST_F(LinkTest, SettingsOfTheParameterFile) {
    const struct {
        const char* text;
        int result;
        int port, baud_index, parity, data_bits, stop_bits, line_delay, seq_start, seq_step;
    } cases[] = {
        {nullptr, 1, 1, 7, 0, 8, 1, 0, 0, 0},  // no file: COM2 at 9600, 8N1
        {"(12) T/R speed (Baudrate) : 19200\r\n", 0, 1, 8, 0, 8, 1, 0, 0, 0},
        {"(12) T/R speed (Baudrate) : 9601\r\n", 2, 1, 7, 0, 8, 1, 0, 0, 0},
        // Key 11 is COM1-COM16 as the I/O parameter dialog writes it.
        {"(11) Communication port : 0\n", 0, 0, 7, 0, 8, 1, 0, 0, 0},
        {"(11) Communication port : 2\n", 0, 2, 7, 0, 8, 1, 0, 0, 0},
        {"(11) Communication port : 15\n", 0, 15, 7, 0, 8, 1, 0, 0, 0},
        {"(11) Communication port : 16\n", 2, 1, 7, 0, 8, 1, 0, 0, 0},
        {"(13) Parity : 2\n(14) Word : 7\n(15) Stop : 2\n", 0, 1, 7, 2, 7, 2, 0, 0, 0},
        {"(55) Transmit delay time in each block :0.5\n", 0, 1, 7, 0, 8, 1, 50, 0, 0},
        {"(55) delay :1.25\n(43) step : 5\n(44) start : 100\n", 0, 1, 7, 0, 8, 1, 125, 100, 5},
        {"(43) step : 0\n", 2, 1, 7, 0, 8, 1, 0, 0, 0},
        // A malformed line stops the reading; what came before it stands.
        {"(12) speed : 2400\n(13a) Parity : 2\n(14) Word : 7\n", 2, 1, 5, 0, 8, 1, 0, 0, 0},
        {"(12) speed : 2400\n(13;) Parity : 2\n(14) Word : 7\n", 2, 1, 5, 0, 8, 1, 0, 0, 0},
        {"; a comment\n\n(12) speed (bits (per) second) : 38400\n", 0, 1, 9, 0, 8, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::remove((folder_ + "/LUMEX.PRM").c_str());
        if (c.text) WritePrm(c.text);
        const std::string what = c.text ? c.text : "(no file)";
        EXPECT_EQ(read_lumex_prm(folder_), c.result) << what;
        const LINK_SETTINGS& s = link_settings;
        EXPECT_EQ(s.port, c.port) << what;
        EXPECT_EQ(s.baud_index, c.baud_index) << what;
        EXPECT_EQ(s.parity, c.parity) << what;
        EXPECT_EQ(s.data_bits, c.data_bits) << what;
        EXPECT_EQ(s.stop_bits, c.stop_bits) << what;
        EXPECT_EQ(s.line_delay, c.line_delay) << what;
        EXPECT_EQ(s.seq_start, c.seq_start) << what;
        EXPECT_EQ(s.seq_step, c.seq_step) << what;
    }
    // The file is found in any letter case.
    std::remove((folder_ + "/LUMEX.PRM").c_str());
    std::ofstream(folder_ + "/lumex.prm") << "(12) speed : 57600\n";
    EXPECT_EQ(read_lumex_prm(folder_), 0);
    EXPECT_EQ(baud_table[link_settings.baud_index], 57600);
}

TEST_F(LinkTest, OpensThePortAtTheFilesSpeed) {
    OpenLink("(12) T/R speed (Baudrate) : 19200\r\n");
    const termios t = pty_.attrs();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_TRUE(lines_.dtr() && lines_.rts()) << "DTR and RTS raised for the job";
    EXPECT_EQ(close_post_output(true), 0);
    EXPECT_FALSE(lines_.dtr() || lines_.rts());

    // A port that cannot be opened: its status and the box with it.
    WritePrm("(11) Communication port : 9\r\n");
    ASSERT_EQ(read_lumex_prm(folder_), 0);
    setenv("MORVANE_PORTS", ("COM10=" + folder_ + "/no-such-device").c_str(), 1);
    EXPECT_EQ(open_post_output(POST_OUT_LINK, nullptr), SERIAL_SYSTEM);
    // The port, its device and the cause, in the program's words.
    EXPECT_EQ(post_last_message(), utf8_to_big5("無法開啟通訊埠 COM10(裝置 " + folder_ + "/no-such-device):裝置不存在"));
    unsetenv("MORVANE_PORTS");
}

// The post runs as a plug-in: with no MORVANE_PORTS it finds the machine's
// device in the ports table of the folder the program names for it.
TEST_F(LinkTest, PortFromTheProgramsPortsTable) {
    const char* had_map = getenv("MORVANE_PORTS");
    const std::string saved_map = had_map ? had_map : "";
    unsetenv("MORVANE_PORTS");
    std::ofstream(folder_ + "/PORTS.DEF") << "; ports\nCOM2=" << pty_.device() << "\n";
    setenv("MORVANE_PROGRAM_DIR", folder_.c_str(), 1);
    WritePrm("(11) Communication port : 1\r\n");
    ASSERT_EQ(read_lumex_prm(folder_), 0);
    EXPECT_EQ(open_post_output(POST_OUT_LINK, nullptr), 1);
    EXPECT_EQ(close_post_output(true), 0);
    // COM3 is in no line of the table: refused, its device never guessed.
    WritePrm("(11) Communication port : 2\r\n");
    ASSERT_EQ(read_lumex_prm(folder_), 0);
    EXPECT_EQ(open_post_output(POST_OUT_LINK, nullptr), SERIAL_SYSTEM);
    unsetenv("MORVANE_PROGRAM_DIR");
    if (had_map) setenv("MORVANE_PORTS", saved_map.c_str(), 1);
}

TEST_F(LinkTest, StartUpExchangeCountedLinesAndFlowControl) {
    ctl_.p260_busy = 2;
    OpenLink();
    link_state = -1;
    ASSERT_EQ(link_handshake(), 0);
    link_state = 0;
    std::vector<std::string> want = {"@p260", "@p260", "@p260", "@p262", "@SIZE", "@DEFROT2000", "@&1B0", "@OPEN ROT"};
    EXPECT_EQ(ctl_.Log(), want);

    for (int i = 1; i <= 72; ++i) ASSERT_EQ(Line(i), 0) << i;
    for (int i = 1; i <= 70; ++i) want.push_back("G01X" + std::to_string(i));
    for (const char* s : {"@p251=64", "G01X71", "@PR", "G01X72", "@PR"}) want.push_back(s);
    EXPECT_EQ(ctl_.Log(), want) << "the 70th line is followed by @p251=64, every later one by @PR";
    EXPECT_EQ(link_state.load(), 1);

    // "100" holds the next line, "81" keeps holding it, "80" lets it go.
    ctl_.Set([](Controller& c) { c.pr = {"100", "81", "80"}; });
    ASSERT_EQ(Line(73), 0);
    EXPECT_EQ(link_state.load(), 2);
    ASSERT_EQ(Line(74), 0);
    EXPECT_EQ(link_state.load(), 1);
    for (const char* s : {"G01X73", "@PR", "@PR", "@p351", "@p376", "@PR", "@p351", "@p376", "G01X74", "@PR"})
        want.push_back(s);
    EXPECT_EQ(ctl_.Log(), want);

    // The final wait: "@PR" until the controller has worked everything off.
    ctl_.Set([](Controller& c) { c.pr = {"3", "0"}; });
    EXPECT_EQ(link_final_wait(), 0);
    for (const char* s : {"@PR", "@PR"}) want.push_back(s);
    EXPECT_EQ(ctl_.Log(), want);
}

TEST_F(LinkTest, AShortProgramIsCountedOffAtTheEnd) {
    OpenLink();
    link_state = 0;
    for (int i = 1; i <= 69; ++i) ASSERT_EQ(Line(i), 0);
    EXPECT_EQ(ctl_.Log().back(), "G01X69") << "no query during 69 lines";
    EXPECT_EQ(link_final_wait(), 0);
    const std::vector<std::string> log = ctl_.Log();
    ASSERT_EQ(log.size(), 71u);
    EXPECT_EQ(log[69], "@p251=64");
    EXPECT_EQ(log[70], "@PR");
    ASSERT_EQ(Line(70), 0);
    EXPECT_EQ(ctl_.Log().back(), "@PR") << "the program end follows with a poll after each line";
}

TEST_F(LinkTest, FailedChecksRepliesAndSilence) {
    const std::string timeout = utf8_to_big5("傳送時產生逾時錯誤 !"), reply_error = utf8_to_big5("傳送時回應錯誤 !");
    const struct {
        const char* what;
        std::function<void(Controller&)> set;
        bool handshake;  // the start-up exchange, else one NC line
        int reply_timeout;
        int result;
        std::string message;
    } cases[] = {
        {"@p262 answers 0", [](Controller& c) { c.p262 = "0"; }, true, 600000, 1, ""},
        {"@SIZE below 2000", [](Controller& c) { c.size = "1999"; }, true, 600000, 1, ""},
        {"@SIZE 2000", [](Controller& c) { c.size = "2000"; }, true, 600000, 0, ""},
        {"BEL", [](Controller& c) { c.line_reply = "\a"; }, false, 600000, 1, reply_error},
        {"a reply longer than the buffer", [](Controller& c) { c.line_reply = std::string(300, '9'); }, false,
         600000, 1, reply_error},
        {"silence", [](Controller& c) { c.line_reply = ""; }, false, 10000, 1, timeout},
    };
    for (const auto& c : cases) {
        ctl_.Clear();
        ctl_.Set(c.set);
        LinkTimes t;
        t.reply_timeout = c.reply_timeout;
        set_link_times(&t);
        OpenLink();
        post_message("");
        const long long before = clock_.NowMs();
        EXPECT_EQ(c.handshake ? link_handshake() : Line(1), c.result) << c.what;
        EXPECT_EQ(post_last_message(), c.message) << c.what;
        if (c.message == timeout) {
            EXPECT_GE(clock_.NowMs() - before, 10000) << c.what;
        }
        close_post_output();
    }
}

// The controller goes away in the middle of a program, between two lines
// or while a line waits for its reply: the job ends at once (not after the
// reply time, and not as a time-out) with a box that names the port, says
// the line failed and how many lines went out.
TEST_F(LinkTest, ALineClosedMidProgramEndsTheJobWithTheTruth) {
    LinkTimes t;
    t.reply_timeout = 20000;  // a guard: a line that waits it out fails the case in two seconds
    set_link_times(&t);
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "waiting for a reply" : "between two lines");
        Controller ctl;  // answers on the machine's thread: made before it, gone after it
        PtyMachine machine;
        ASSERT_TRUE(machine.ok()) << machine.error();
        machine.respond('\r', [&ctl](const std::string& l) { return ctl(l); });
        machine.map_as("COM2");
        WritePrm("(12) T/R speed (Baudrate) : 9600\r\n");
        ASSERT_EQ(read_lumex_prm(folder_), 0);
        ASSERT_EQ(open_post_output(POST_OUT_LINK, nullptr), 1);
        link_state = 0;
        for (int i = 1; i <= 5; ++i) ASSERT_EQ(Line(i), 0);
        post_message("");
        int result = -99;
        if (waiting) {
            ctl.Set([](Controller& c) { c.line_reply = ""; });
            std::thread sender([&] { result = Line(6); });
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (ctl.Log().size() < 6 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            machine.hang_up();
            sender.join();
        } else {
            machine.hang_up();
            result = Line(6);
        }
        EXPECT_EQ(result, 1);
        const std::string sent = waiting ? "6" : "5";
        EXPECT_EQ(post_last_message(),
                  utf8_to_big5("通訊埠 COM2(裝置 " + machine.device() +
                               ")的連線中斷:線路已斷開(機器關閉,或纜線、轉接器被拔除)\n已送出 " + sent +
                               " 行到雕刻機,NC 程式不完整"));
        close_post_output();
    }
}

// The end of the program leaves at the job's rate with RTS and DTR still
// up; the lines go down and the device's rate comes back only after the
// queue is empty.  A queue that never empties (the controller holds the
// line stopped for good) ends the job as a line that stops.
TEST_F(LinkTest, TheEndOfTheProgramLeavesBeforeTheLinesGoDown) {
    QueuedLines<LineLog> queue;
    set_line_control(&queue);  // the fixture puts its own back
    struct StallLimit {
        int old = serial_set_stall_limit(100);
        ~StallLimit() { serial_set_stall_limit(old); }
    } stall;
    const speed_t before = cfgetospeed(&(const termios&)pty_.attrs());
    ASSERT_NE(before, B9600);
    OpenLink();
    link_state = 0;
    ASSERT_EQ(Line(1), 0);
    queue.queue = 300;
    queue.step = 100;
    EXPECT_EQ(close_post_output(true), 0);
    auto log = queue.events();
    // From the first look at the queue on (the open lowers the lines too).
    size_t first = log.size(), emptied = log.size(), lowered = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].what == 'q' && first == log.size()) first = i;
        if (log[i].what == 'q' && log[i].queue == 0 && emptied == log.size()) emptied = i;
        if (log[i].what == 'l' && first < i && lowered == log.size()) lowered = i;
        if (log[i].what == 'q') EXPECT_EQ(log[i].rate, B9600) << "queue " << log[i].queue;
    }
    EXPECT_LT(emptied, lowered) << "a line went down before the queue was empty";
    EXPECT_LT(emptied, log.size()) << "the queue was waited for";
    EXPECT_LT(lowered, log.size());
    EXPECT_EQ(cfgetospeed(&(const termios&)pty_.attrs()), before);

    ASSERT_EQ(open_post_output(POST_OUT_LINK, nullptr), 1);
    link_state = 0;
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(Line(i), 0);
    queue.queue = 300;
    queue.step = 0;
    post_message("");
    EXPECT_EQ(close_post_output(true), 1);
    EXPECT_EQ(post_last_message(), utf8_to_big5("通訊埠 COM2(裝置 " + pty_.device() +
                                                ")的連線中斷:機器停住了線路(XOFF 或 CTS),資料一直送不出去\n"
                                                "已送出 3 行到雕刻機,NC 程式不完整"));
    EXPECT_FALSE(queue.dtr() || queue.rts());
    EXPECT_EQ(cfgetospeed(&(const termios&)pty_.attrs()), before);
}

TEST_F(LinkTest, CancelLowersTheLines) {
    CancelOnly dlg;
    current_post_dialog.store(&dlg);
    OpenLink();
    ctl_.Set([](Controller& c) { c.pr = {"100", "100", "100", "100"}; });
    link_state = 1;
    ASSERT_EQ(Line(1), 0);
    ASSERT_EQ(link_state.load(), 2);
    ASSERT_TRUE(lines_.dtr() && lines_.rts());
    dlg.state.store(3);
    EXPECT_EQ(Line(2), 3) << "a line held by the controller is cancelled";
    EXPECT_FALSE(lines_.dtr() || lines_.rts());
    EXPECT_EQ(link_delay(1000), 3);
    EXPECT_EQ(link_put_char('G'), 3);
}

TEST_F(LinkTest, DelaysAfterEachLineAndAtTheEnd) {
    OpenLink("(55) Transmit delay time in each block :0.5\r\n(56) Transmit delay time in end of program :2\r\n");
    link_state = 0;
    for (int i = 1; i <= 3; ++i) {
        const long long before = clock_.NowMs();
        ASSERT_EQ(Line(i), 0);
        EXPECT_GE(clock_.NowMs() - before, 500) << "line " << i;
    }
    // A job that ended well pauses the end delay before the port closes;
    // a failed one closes at once.
    for (const bool ok : {true, false}) {
        if (!ok) {
            ASSERT_EQ(open_post_output(POST_OUT_LINK, nullptr), 1);
        }
        const long long before = clock_.NowMs(), slept = clock_.Slept();
        EXPECT_EQ(close_post_output(ok), 0);
        if (ok) {
            EXPECT_GE(clock_.NowMs() - before, 2000);
        } else {
            EXPECT_EQ(clock_.Slept(), slept) << "no wait at all";
        }
        EXPECT_FALSE(lines_.dtr() || lines_.rts());
    }
}

TEST_F(LinkTest, FileOutputAnswersTheQueriesItself) {
    const std::string path = folder_ + "/job.nc";
    ASSERT_EQ(open_post_output(POST_OUT_FILE, path.c_str()), 1);
    link_state = -1;
    const long long before = clock_.NowMs();
    ASSERT_EQ(put_nc_line("%"), 0);
    ASSERT_EQ(link_handshake(), 0);
    EXPECT_GE(clock_.NowMs() - before, 1500) << "the start-up pause";
    link_state = 0;
    std::string want = "%\r\n";
    for (int i = 1; i <= 75; ++i) {
        ASSERT_EQ(Line(i), 0);
        want += "G01X" + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(link_final_wait(), 0);
    ASSERT_EQ(put_nc_line("M30"), 0);
    want += "M30\r\n";
    EXPECT_EQ(close_post_output(true), 0);
    EXPECT_EQ(read_all(path), want);
    EXPECT_TRUE(ctl_.Log().empty());
    EXPECT_EQ(link_state.load(), 0) << "file output never changes the state";
}

// The post dialog of a linked job: a progress dot per line sent (queries
// too), and the operator's cancel once the chosen line has gone.
class CancelAtLine : public PostDialogLink {
public:
    explicit CancelAtLine(int at) : at_(at) { display.store(0); }
    void PostNc(int sub, const std::string&) override {
        if (sub == POSTNC_DOT && ++lines_ == at_) state.store(3);
    }
    void DisableCancel() override {}
    void PostClose() override {}

private:
    int at_;
    int lines_ = 0;
};

// A job sent to the machine and cancelled after each line in turn, through
// the job's own cancel flag: the machine gets the program up to the cancel,
// and then the program end only when the start section has run whole, so
// no end section ever moves to a home the start never set (origin X5 Y5
// Z10: an end before the start would send Z0.0 and X0.0Y0.0).
TEST_F(LinkTest, ACancelNeverSendsAnEndTheStartDidNotSetUp) {
    symbol_table.Init();
    post_table.Reset();
    ASSERT_EQ(load_post_table(find_file_ci(MV_STAGED_DATA_DIR, "TVIX-MV.DRV").c_str()), POST_TABLE_OK);
    WritePrm("(12) T/R speed (Baudrate) : 9600\r\n");
    pty_.map_as("COM2");
    ASSERT_EQ(read_lumex_prm(folder_), 0);
    set_cancel_end_section(&run_cancel_end_section);
    CutListFixture l;
    engraving_job_head(l, 5, 5, 10);
    l.rapid(10, 10);
    l.down(-0.5);
    l.line(20, 10);
    l.line(20, 20);
    l.up(5);
    POST_PARAM p{};
    p.record_size = sizeof p;
    p.dest = 0;
    p.cut_list = l.head();
    p.user_folder = folder_.c_str();
    auto run = [&](PostDialogLink* dlg) {
        post_job_reset();
        post_job.tolerance = 0.01;
        reset_cancel_end();
        current_post_dialog.store(dlg);
        const int r = post_run(nullptr, "1", &p);
        current_post_dialog.store(nullptr);
        return r;
    };
    ASSERT_EQ(run(nullptr), 0) << post_job_error();
    const std::vector<std::string> whole = ctl_.Log();
    ASSERT_EQ(std::count(whole.begin(), whole.end(), "S18000 M3"), 1);
    ASSERT_EQ(std::count(whole.begin(), whole.end(), "M30"), 1);
    ctl_.Clear();
    for (int at = 1; at <= 24; ++at) {
        SCOPED_TRACE(at);
        CancelAtLine dlg(at);
        // A cancel seen while a line waits for its reply, or in the start-up
        // exchange, ends the job as a failed exchange; the dialog still
        // reports it as the operator's cancel.
        const int r = run(&dlg);
        EXPECT_TRUE(r == 3 || r == 1) << r;
    }
    // What the machine got, run by run (a run begins with its program
    // line, which a cancel at the first line never sends; the tail of one
    // run may still be on its way when the next opens the line and purges
    // it, so only what is never allowed is checked).
    std::vector<std::vector<std::string>> runs;
    for (const std::string& s : ctl_.Log()) {
        if (s == "(PROGRAM O0001)" || runs.empty()) runs.emplace_back();
        runs.back().push_back(s);
        EXPECT_EQ(s.find("Z0.0"), std::string::npos) << "a move to a home never set: " << s;
        EXPECT_EQ(s.find("X0.0Y0.0"), std::string::npos) << "a move to a home never set: " << s;
    }
    EXPECT_GE(runs.size(), 20u);
    int ended = 0, cut_short = 0;
    for (const auto& got : runs) {
        const bool started = std::count(got.begin(), got.end(), "S18000 M3") > 0;
        const bool end = std::count(got.begin(), got.end(), "M30") > 0;
        if (!started) {
            ++cut_short;
            EXPECT_FALSE(end) << "a start cut short gets no end";
        }
        ended += end;
    }
    EXPECT_GT(cut_short, 3) << "cancels inside the start section";
    EXPECT_GT(ended, 3) << "cancels after it end the program";
    set_cancel_end_section(nullptr);
}
