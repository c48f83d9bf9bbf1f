// The transmit and receive dialogs of the DNC link, offscreen: liblumex.so
// loaded with dlopen as a host loads it, COM1 a pseudo-terminal read and
// answered by the test, LUMEX.PRM in the current folder; and the dialogs of
// the library's own code linked in, where the line needs the fake line
// control (modem lines, line errors).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "outkit/ioparam.h"
#include "outkit/serial.h"
#include "platform/bytes.h"
#include "platform/tlv.h"
#include "plugins/exports.h"
#include "plugins/lumex/dnc_dlg.h"
#include "plugins/lumex/dnccode.h"
#include "tests/support/operator_text.h"
#include "tests/support/plugin_host.h"
#include "tests/support/pty_machine.h"
#include "tests/support/queued_lines.h"
#include "tests/support/whole_file.h"

namespace {

std::string coded(int code, std::string_view text) {
    const DncTable t = dnc_out_table(code);
    std::string r;
    for (char c : text) r.push_back(static_cast<char>(t[static_cast<unsigned char>(c)]));
    return r;
}
std::string iso(std::string_view t) { return coded(DNC_ISO, t); }
std::string zeros(size_t n) { return std::string(n, '\0'); }

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The current folder for one case, back as it was afterwards.
class InFolder {
public:
    explicit InFolder(const std::string& dir) {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) old_ = buf;
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InFolder() {
        if (!old_.empty()) { EXPECT_EQ(chdir(old_.c_str()), 0); }
    }

private:
    std::string old_;
};

// Every text the library's windows showed in a case (box titles and texts,
// dialog titles, buttons and check boxes), read as the operator reads them
// when the case ends.
std::vector<std::string>& shown_texts() {
    static std::vector<std::string> texts;
    return texts;
}

// Every modal window that opens: boxes are recorded and closed, a dialog
// goes once to `on_dialog`; `tick` runs on every look.
class Watcher {
public:
    std::function<void(QDialog*)> on_dialog;
    std::function<void()> tick;
    std::vector<std::string> boxes;

    Watcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

private:
    void look() {
        if (tick) tick();
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->property("mv_seen").toBool()) return;
        w->setProperty("mv_seen", true);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back(box->text().toStdString());
            shown_texts().push_back(box->windowTitle().toStdString());
            shown_texts().push_back(box->text().toStdString());
            QTimer::singleShot(0, box, [box] { box->accept(); });
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            shown_texts().push_back(d->windowTitle().toStdString());
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) shown_texts().push_back(b->text().toStdString());
            QTimer::singleShot(0, d, [this, d] {
                if (on_dialog) on_dialog(d);
            });
        }
    }
    QTimer timer_;
};

void click(QWidget* w, const char* id) {
    auto* b = w->findChild<QPushButton*>(id);
    ASSERT_TRUE(b) << id;
    b->click();
}

// The list holds the address of the path's text: the string must outlive it.
std::vector<uint8_t> args_for(const std::string& path, int complete_box) {
    std::vector<uint8_t> buf(64);
    ByteWriter w(buf.data(), buf.size());
    TlvWriter t(w);
    const char* p = path.c_str();
    t.item(0x50, &complete_box, 4);
    t.item(0x20, &p, sizeof p);
    t.end();
    buf.resize(w.pos());
    return buf;
}

class DncDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        machine_.map_as("COM1");
        folder_ = dir_.path().toStdString();
        init_io_param(&p_);
        p_.transmit_end_delay = 0;
        p_.handshake = 2;
        shown_texts().clear();
    }
    void TearDown() override {
        for (const std::string& t : shown_texts())
            for (const std::string& f : operator_text::faults_utf8(t, {folder_, "none.nc", "in.nc.partial"}))
                ADD_FAILURE() << f << " in \"" << t << "\"";
        shown_texts().clear();
    }
    void WritePrm() { ASSERT_EQ(write_io_param_file(p_, folder_ + "/LUMEX.PRM"), 0); }
    // A reception without handshake from a controller that answers DC1 with
    // the ISO text `program`: once the dialog's text shows `shown`, `act`
    // runs once with the dialog.  The path of LUMEX.PRM.
    std::string ReceiveActingOnce(Watcher& watch, const char* program, const char* shown,
                                  std::function<void(QWidget*)> act) {
        p_.handshake = 0;
        WritePrm();
        machine_.answer("\x11", iso(program));
        watch.tick = [text = QString::fromUtf8(shown), act, done = false]() mutable {
            QWidget* w = QApplication::activeModalWidget();
            auto* edit = w ? w->findChild<QPlainTextEdit*>("1000") : nullptr;
            if (!done && edit && edit->toPlainText() == text) {
                done = true;
                act(w);
            }
        };
        return folder_ + "/LUMEX.PRM";
    }

    QTemporaryDir dir_;
    PtyMachine machine_;
    std::string folder_;
    IO_PARAM p_;
};

TEST_F(DncDialog, TheLibrarySendsEachCodeAsTheControllerExpects) {
    PluginHost host;
    ASSERT_TRUE(host.load("LUMEX.DLL")) << host.error();
    auto lumex = host.sym<lumex_fn>("lumex");
    ASSERT_TRUE(lumex);
    InFolder in(folder_);
    ASSERT_EQ(mkdir((folder_ + "/x.y").c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::function<void(IO_PARAM&)> set;
        std::string file;
        std::string sent;
        const char* name = "O1.NC";
    };
    const std::string glyph_a = "\x3f\x48\x48\x48\x3f";
    const std::string glyph_b = "\x41\x7f\x49\x49\x36";
    const std::vector<Case> cases = {
        {"ASCII: no tape start, 0x1A at the end, no numbers, no TV check",
         [](IO_PARAM& p) { p.code_type = DNC_ASCII; p.add_sequence = p.tv_check = p.eob_before = 1; },
         "%\r\nG01 X1\n%", "%\r\nG01 X1\r\n%\r\n\x1a"},
        {"ISO: the framing lines left out, lower case sent as capitals", [](IO_PARAM&) {}, "  %  \ng1z\n%\n",
         "\xa5" + iso("G1Z\n") + "\xa5"},
        {"ISO numbered by 10, not O or : lines, after a slash",
         [](IO_PARAM& p) { p.add_sequence = 1; p.sequence_step = 10; }, "%\nO100\nG01\n/G02\n:12\n%\n",
         "\xa5" + iso("O100\nN0010G01\n/N0020G02\n:12\n") + "\xa5"},
        {"EIA with TV check: a zero byte before an odd block's end", [](IO_PARAM& p) { p.code_type = DNC_EIA; p.tv_check = 1; },
         "G01\nX1\n", "\x0b" "\x67\x20\x01" + zeros(1) + "\x80" "\x37\x01\x80" "\x0b"},
        {"only the first tape start is left out", [](IO_PARAM& p) { p.omit_end_tx = 0; }, "%\n%\nG1\n",
         "\xa5" + iso("%\nG1\n") + "\xa5"},
        {"ISO_CR with an end of block first", [](IO_PARAM& p) { p.code_type = DNC_ISO_CR; p.eob_before = 1; }, "G1\n",
         "\xa5\x8d\x0a" + iso("G1\r\n") + "\xa5"},
        {"empty lines left out", [](IO_PARAM& p) { p.omit_null_tx = 1; }, "G1\n\n \t\nG2\n", "\xa5" + iso("G1\nG2\n") + "\xa5"},
        {"a puncher: leader, the name's glyphs, trailer",
         [](IO_PARAM& p) { p.target = 1; p.leader_blanks = 2; p.trailer_blanks = 1; p.punch_blanks = 0; },
         "G1\n",
         zeros(2) + "\x28" + zeros(2) + glyph_a + zeros(1) + glyph_b + zeros(1) + zeros(2) + "\xa9" + zeros(10) + "\xa5" +
             iso("G1\n") + "\xa5" + zeros(1),
         "x.y/AB.NC"},
        {"a puncher: blank feed before the marked line",
         [](IO_PARAM& p) {
             p.target = 1; p.leader_blanks = p.trailer_blanks = 0; p.punch_name = 0; p.punch_blanks = 3;
             std::strcpy(p.punch_string, "\"M30\"");
         },
         "G1\nM30\n", "\xa5" + iso("G1\n") + zeros(3) + iso("M30\n") + "\xa5"},
    };
    Watcher watch;
    for (const Case& c : cases) {
        init_io_param(&p_);
        p_.transmit_end_delay = 0;
        p_.handshake = 2;
        c.set(p_);
        WritePrm();
        const std::string nc = folder_ + "/" + c.name;
        std::ofstream(nc, std::ios::binary) << c.file;
        const std::vector<uint8_t> args = args_for(nc, 0);
        EXPECT_EQ(lumex(nullptr, args.data()), 0) << c.what;
        EXPECT_EQ(machine_.take(c.sent.size()), c.sent) << c.what;
        EXPECT_EQ(machine_.take_now(), "") << c.what;
    }
    EXPECT_TRUE(watch.boxes.empty());
    // The flag of item 0x50 at 1: the completion is told.
    const std::string nc = folder_ + "/O1.NC";
    const std::vector<uint8_t> args = args_for(nc, 1);
    EXPECT_EQ(lumex(nullptr, args.data()), 0);
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"傳送完成"});
    machine_.take_now();
}

TEST_F(DncDialog, TheLibraryTellsWhatKeepsItFromSending) {
    PluginHost host;
    ASSERT_TRUE(host.load("lumex")) << host.error();
    auto lumex = host.sym<lumex_fn>("lumex");
    ASSERT_TRUE(lumex);
    InFolder in(folder_);
    Watcher watch;
    // A failure keeps the dialog up, after its box, until the operator
    // closes it.
    watch.on_dialog = [&watch](QDialog* d) {
        QTimer* t = new QTimer(d);
        QObject::connect(t, &QTimer::timeout, d, [d, &watch] {
            if (!watch.boxes.empty() && QApplication::activeModalWidget() == d) click(d, "2");
        });
        t->start(5);
    };
    // Only the end of the list: the path is missing.
    const uint8_t only_end[] = {0xFF};
    EXPECT_EQ(lumex(nullptr, only_end), -32);
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"傳送參數缺少 NC 檔名(項目 0x20)"});
    // No LUMEX.PRM.
    const std::string nc = folder_ + "/O1.NC";
    std::ofstream(nc, std::ios::binary) << "G1\n";
    watch.boxes.clear();
    EXPECT_EQ(lumex(nullptr, args_for(nc, 0).data()), 1);
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"開啟參數檔 \"LUMEX.PRM\" 錯誤,中止!"});
    // No NC file.
    WritePrm();
    watch.boxes.clear();
    EXPECT_EQ(lumex(nullptr, args_for(folder_ + "/none.nc", 0).data()), 4);
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"無法開啟檔案 " + folder_ + "/none.nc"});
    EXPECT_EQ(machine_.take_now(), "");
}

TEST_F(DncDialog, TheLibraryReceivesAnIsoProgramBetweenItsTapeMarks) {
    PluginHost host;
    ASSERT_TRUE(host.load("lumex")) << host.error();
    auto lumexr = host.sym<lumexr_fn>("lumexr");
    ASSERT_TRUE(lumexr);
    InFolder in(folder_);
    p_.handshake = 0;
    WritePrm();
    // The controller sends its program when asked with DC1.
    machine_.answer("\x11", "junk" + iso("%O1 (PART)\nG1 X1\n") + zeros(3) + iso("M30\n%trailing"));
    Watcher watch;
    const std::string out = folder_ + "/in.nc";
    EXPECT_EQ(lumexr(out.c_str()), 1);
    EXPECT_EQ(read_all(out), "G1 X1\r\nM30\r\n");
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"接收完成"});
    // An empty path ends at once.
    EXPECT_EQ(lumexr(""), 2);
}

TEST_F(DncDialog, ReceiveShowsALineErrorAndKeepsWhatCame) {
    struct Lines : LineControl {
        std::atomic<unsigned> parity{0};
        std::atomic<int> raised{0};
        int set_lines(int, int bits, bool raise) override {
            if (raise) raised |= bits;
            else raised &= ~bits;
            return 0;
        }
        int get_lines(int, int* bits) override {
            *bits = raised;
            return 0;
        }
        int get_error_counts(int, SerialErrorCounts* c) override {
            *c = SerialErrorCounts{};
            c->parity = parity;
            return 0;
        }
    } lines;
    LineControl* old = set_line_control(&lines);
    Watcher watch;
    const std::string prm = ReceiveActingOnce(watch, "%\nG1\n", "G1\n", [&](QWidget*) {
        lines.parity += 1;
        machine_.send(zeros(1));
    });
    const std::string out = folder_ + "/in.nc";
    EXPECT_EQ(dnc_receive(out.c_str(), prm), 2);
    // What came is kept beside the file, which was never made.
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"同位檢查錯誤\n已收到 1 行(4 位元組),存放在 \"" + out +
                                                    ".partial\";沒有建立 \"" + out + "\""})
        << "no \"使用者中斷\": the reader ended it";
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(read_all(out + ".partial"), "G1\r\n");
    EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), 0);
    set_line_control(old);
}

// Cancel half-way through a program received into a file that holds an
// older one: the older program stays byte for byte, what came is kept
// beside it, and the box says both.
TEST_F(DncDialog, CancelMidReceiveKeepsTheOldProgram) {
    const std::string out = folder_ + "/in.nc";
    const std::string old_program = "%\r\nO0001 (OLD)\r\nG0 X0 Y0\r\nG1 Z-1 F100\r\nM30\r\n%\r\n";
    std::ofstream(out, std::ios::binary) << old_program;
    Watcher watch;
    const std::string prm = ReceiveActingOnce(watch, "%\nG1\nG2\n", "G1\nG2\n", [](QWidget* w) {
        QTimer::singleShot(0, w, [w] { click(w, "2"); });
    });
    EXPECT_EQ(dnc_receive(out.c_str(), prm), 2);
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"使用者中斷\n已收到 2 行(8 位元組),存放在 \"" + out +
                                                    ".partial\";原有的檔案 \"" + out + "\" 保持不變"});
    EXPECT_EQ(read_all(out), old_program);
    EXPECT_EQ(read_all(out + ".partial"), "G1\r\nG2\r\n");
}

// The operator accepts a program received into a file that holds an older
// one, and the file cannot take it (nobody may write it any more): the
// older program stays byte for byte, what came is kept beside it, and the
// box says why the file was not written and where the program went.
TEST_F(DncDialog, AProgramTheFileCannotTakeKeepsTheOldOne) {
    const std::string out = folder_ + "/in.nc";
    const std::string old_program = "%\r\nO0001 (OLD)\r\nG0 X0 Y0\r\nM30\r\n%\r\n";
    std::ofstream(out, std::ios::binary) << old_program;
    Watcher watch;
    const std::string prm = ReceiveActingOnce(watch, "%\nG1\nG2\n", "G1\nG2\n", [&](QWidget* w) {
        EXPECT_EQ(::chmod(out.c_str(), 0444), 0);
        QTimer::singleShot(0, w, [w] { click(w, "1"); });
    });
    EXPECT_EQ(dnc_receive(out.c_str(), prm), 2);
    // The file's own reason, in words for a file, not a device's.
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"無法寫入 \"" + out + "\":沒有寫入的權限\n已收到 2 行(8 位元組),存放在 \"" +
                                                    out + ".partial\";原有的檔案 \"" + out + "\" 保持不變"});
    EXPECT_EQ(read_all(out), old_program);
    EXPECT_EQ(read_all(out + ".partial"), "G1\r\nG2\r\n");
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"LUMEX.PRM", "in.nc", "in.nc.partial"}));
}

TEST_F(DncDialog, ReceiveRepeatsDc1UntilTheOperatorCancels) {
    p_.handshake = 0;
    const std::string prm = folder_ + "/LUMEX.PRM";
    WritePrm();
    CReceiveDlg::set_dc1_period(1);
    Watcher watch;
    std::string got;
    watch.tick = [&] {
        got += machine_.take_now();
        QWidget* w = QApplication::activeModalWidget();
        if (got.size() >= 3 && w && w->objectName() == "102") {
            got += "|";
            // Clicked after the look returns: the box it opens must be seen.
            QTimer::singleShot(0, w, [w] { click(w, "2"); });
        }
    };
    const std::string out = folder_ + "/in.nc";
    EXPECT_EQ(dnc_receive(out.c_str(), prm), 2);
    CReceiveDlg::set_dc1_period(3000);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.substr(0, 3), "\x11\x11\x11");
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"使用者中斷"});
    EXPECT_EQ(read_all(out), "");
    // Port and file are closed: the port opens again.
    EXPECT_EQ(serial_open(0, 512, 512, 17, 147), SERIAL_OK);
    serial_close(0);
}

// The controller holds the line stopped, so that the DC1 asking for the
// program stays in the port's queue: Cancel and OK close the window at
// once, the port's close never waiting on that queue up to the stall limit.
TEST_F(DncDialog, CancelAndOkCloseAReceiveWhoseStartIsHeldAtOnce) {
    p_.handshake = 0;
    const std::string prm = folder_ + "/LUMEX.PRM";
    WritePrm();
    const struct {
        const char* button;
        int result;
        std::vector<std::string> boxes;
    } cases[] = {{"2", 2, {"使用者中斷"}}, {"1", 1, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QueuedLines<LineControl> lines;
        struct Hooked {
            LineControl* old_lines;
            int old_stall;
            ~Hooked() {
                serial_set_stall_limit(old_stall);
                set_line_control(old_lines);
            }
        } hooked{set_line_control(&lines), serial_set_stall_limit(20000)};
        Watcher watch;
        std::string got;
        int looks = -1;
        std::chrono::steady_clock::time_point clicked;
        watch.tick = [&] {
            got += machine_.take_now();
            QWidget* w = QApplication::activeModalWidget();
            if (looks < 0 && !got.empty() && w && w->objectName() == "102") {
                lines.queue = 1;  // DC1, held
                looks = lines.looks();
                clicked = std::chrono::steady_clock::now();
                QTimer::singleShot(0, w, [w, &c] { click(w, c.button); });
            }
        };
        const std::string out = folder_ + "/in.nc";
        EXPECT_EQ(dnc_receive(out.c_str(), prm), c.result);
        ASSERT_GE(looks, 0) << "DC1 never came";
        EXPECT_EQ(lines.looks(), looks) << "the window waited on the held queue";
        EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(10)) << "waited out the stall limit";
        EXPECT_EQ(watch.boxes, c.boxes);
    }
}

TEST_F(DncDialog, CancelInterruptsATransmissionWaitingForTheController) {
    struct Lines : LineControl {
        std::atomic<int> raised{0};
        int set_lines(int, int bits, bool raise) override {
            if (raise) raised |= bits;
            else raised &= ~bits;
            return 0;
        }
        int get_lines(int, int* bits) override {
            *bits = raised;
            return 0;
        }
    } lines;
    LineControl* old = set_line_control(&lines);
    p_.handshake = 0;
    p_.dc1_wait = 0;
    const std::string prm = folder_ + "/LUMEX.PRM";
    WritePrm();
    const std::string nc = folder_ + "/O1.NC";
    std::ofstream(nc, std::ios::binary) << "G1\n";
    Watcher watch;
    std::string got;
    watch.tick = [&] {
        got += machine_.take_now();
        QWidget* w = QApplication::activeModalWidget();
        const bool asked = !got.empty() && got.find_first_not_of('\x12') == std::string::npos;
        if (asked && w && w->objectName() == "130") {
            EXPECT_TRUE(w->findChild<QCheckBox*>("1001")->isChecked());
            EXPECT_TRUE(w->windowTitle().endsWith(QString::fromStdString(nc)));
            got += "|";
            // Clicked after the look returns: the box it opens must be seen.
            QTimer::singleShot(0, w, [w] { click(w, "2"); });
        }
    };
    EXPECT_EQ(dnc_transmit(args_for(nc, 1).data(), prm), 3);
    EXPECT_EQ(watch.boxes, std::vector<std::string>{"使用者中斷"});
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.back(), '|');
    EXPECT_EQ(got.find_first_not_of('\x12'), got.size() - 1) << "only DC2 (again every 3 s) before the cancel";
    EXPECT_EQ(lines.raised.load() & (TIOCM_RTS | TIOCM_DTR), 0);
    set_line_control(old);
}

TEST_F(DncDialog, OkEndsAReceptionAndKeepsWhatCame) {
    Watcher watch;
    const std::string prm = ReceiveActingOnce(watch, "%\nG1\nG2", "G1\nG2", [](QWidget* w) {
        EXPECT_TRUE(w->windowTitle().startsWith(QString::fromUtf8("接收  ")));
        QTimer::singleShot(0, w, [w] { click(w, "1"); });
    });
    const std::string out = folder_ + "/in.nc";
    EXPECT_EQ(dnc_receive(out.c_str(), prm), 1);
    EXPECT_TRUE(watch.boxes.empty());
    EXPECT_EQ(read_all(out), "G1\r\nG2");
}

}  // namespace
