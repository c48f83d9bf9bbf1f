// Editing the I/O parameters: the loop of SetIoParam with a scripted dialog
// (what each showing of the dialog gets, which file is written), and the
// real dialog of liblumex.so driven through its controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "outkit/ioparam.h"
#include "plugins/exports.h"
#include "plugins/lumex/setioparam.h"
#include "tests/support/plugin_host.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A record that differs from the defaults in fields the dialog does not
// show.
IO_PARAM custom_record() {
    IO_PARAM p;
    init_io_param(&p);
    std::strcpy(p.work_file, "/jobs/a.nc");
    std::strcpy(p.tape_start, "\"%\" 13 10");
    p.block_delay = 75;
    p.omit_start_tx = 0;
    p.omit_null_rx = 1;
    p.leader_blanks = 5;
    p.baud_rate = 9600;
    p.parity = 1;
    return p;
}

class SetIoParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        main_ = folder_ + "/LUMEX.PRM";
        other_ = folder_ + "/other.prm";
    }

    // One showing of the scripted dialog: what it does with the values.
    struct Step {
        int button;
        std::function<void(IoDlgValues&)> edit;
        std::string chosen;
    };
    // Runs the loop over the script; shown gets the values of each showing.
    int Run(const char* name, std::vector<Step> script) {
        size_t at = 0;
        return set_io_param(
            name,
            [&](const IoDlgValues& v, const std::string& folder) {
                shown_.push_back(v);
                start_folders_.push_back(folder);
                IoDlgEnd end;
                if (at >= script.size()) return end;
                const Step& s = script[at++];
                end.button = s.button;
                end.values = v;
                if (s.edit) s.edit(end.values);
                end.chosen = s.chosen;
                return end;
            },
            [&](const std::string& text) { boxes_.push_back(text); });
    }
    IO_PARAM Load(const std::string& path) {
        IO_PARAM p;
        EXPECT_EQ(load_io_param(&p, path.c_str()), 0) << path;
        return p;
    }

    QTemporaryDir dir_;
    std::string folder_, main_, other_;
    std::vector<IoDlgValues> shown_;
    std::vector<std::string> start_folders_;
    std::vector<std::string> boxes_;
};

}  // namespace

TEST_F(SetIoParamTest, ValuesOfTheDialog) {
    IO_PARAM p;
    init_io_param(&p);
    const struct {
        int rate, speed;
    } speeds[] = {{4800, 6}, {110, 0}, {115200, 11}, {2000, 6}};
    for (const auto& s : speeds) {
        p.baud_rate = s.rate;
        EXPECT_EQ(io_dlg_values(p).speed, s.speed) << s.rate;
    }
    p.parity = 1;
    p.word_length = 7;
    p.stop_bits = 2;
    IoDlgValues v = io_dlg_values(p);
    EXPECT_EQ(v.parity, 1);
    EXPECT_EQ(v.word, 0);
    EXPECT_EQ(v.stop, 1);
    v.speed = 0;
    v.parity = 0;  // "Even"
    io_dlg_store(v, &p);
    EXPECT_EQ(p.baud_rate, 110);
    EXPECT_EQ(p.parity, 2);
    EXPECT_EQ(p.word_length, 7);
    EXPECT_EQ(p.stop_bits, 2);
}

TEST_F(SetIoParamTest, OkChangesOnlyTheDialogsFields) {
    const IO_PARAM before = custom_record();
    ASSERT_EQ(write_io_param_file(before, main_), 0);
    const int r = Run(main_.c_str(), {{IODLG_OK, [](IoDlgValues& v) {
                                           v.speed = 0;
                                           v.port = 2;
                                           v.parity = 2;  // "None"
                                           v.dc[2] = 19;
                                       },
                                       {}}});
    EXPECT_EQ(r, 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].speed, 7) << "9600 shown";
    EXPECT_EQ(shown_[0].parity, 1) << "odd shown";
    IO_PARAM want = before;
    want.baud_rate = 110;
    want.port_index = 2;
    want.parity = 0;
    want.dc3_code = 19;
    const IO_PARAM got = Load(main_);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << read_all(main_);
}

TEST_F(SetIoParamTest, LoadThenCancelReturnsThatLoadAndSavesNothing) {
    ASSERT_EQ(write_io_param_file(custom_record(), main_), 0);
    const std::string main_bytes = read_all(main_);
    std::ofstream(other_, std::ios::binary) << "(12) speed : 38400\r\n(13) parity : 7\r\n";
    const int r = Run(main_.c_str(), {{IODLG_LOAD, [](IoDlgValues& v) { v.port = 9; }, other_}, {IODLG_CANCEL, {}, {}}});
    EXPECT_EQ(r, 2) << "the result of the load from the other file";
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[1].speed, 9) << "the loaded values are shown, the edits dropped";
    EXPECT_EQ(shown_[1].port, 0);
    EXPECT_EQ(read_all(main_), main_bytes);
}

TEST_F(SetIoParamTest, SaveWritesOnlyTheOtherFile) {
    ASSERT_EQ(write_io_param_file(custom_record(), main_), 0);
    const std::string main_bytes = read_all(main_);
    const std::string bad = folder_ + "/no/such/folder.prm";
    const int r = Run(main_.c_str(), {{IODLG_SAVE, [](IoDlgValues& v) { v.target = 1; }, bad},
                                      {IODLG_SAVE, [](IoDlgValues& v) { v.handshake = 2; }, other_},
                                      {IODLG_CANCEL, {}, {}}});
    EXPECT_EQ(r, 0);
    EXPECT_EQ(boxes_, std::vector<std::string>{"無法寫入檔案 " + bad});
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_EQ(shown_[1].target, 1) << "the dialog comes back with the edited values";
    EXPECT_EQ(read_all(main_), main_bytes);
    IO_PARAM want = custom_record();
    want.target = 1;
    want.handshake = 2;
    const IO_PARAM got = Load(other_);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
}

TEST_F(SetIoParamTest, ResultsAndFilesOfTheLoop) {
    // A rejected value: the dialog still shows what was read; 2 unless a
    // later load succeeds.
    std::ofstream(main_, std::ios::binary) << "(12) speed : 19200\r\n(13) parity : 5\r\n";
    EXPECT_EQ(Run(main_.c_str(), {{IODLG_CANCEL, {}, {}}}), 2);
    EXPECT_EQ(shown_.back().speed, 8);
    ASSERT_EQ(write_io_param_file(custom_record(), other_), 0);
    EXPECT_EQ(Run(main_.c_str(), {{IODLG_LOAD, {}, other_}, {IODLG_OK, {}, {}}}), 0);
    EXPECT_EQ(Load(main_).block_delay, 75) << "OK saves the loaded record to the first file";

    // No dialog at all: the loop ends with the load's result, nothing saved.
    std::remove(main_.c_str());
    EXPECT_EQ(Run(main_.c_str(), {}), 1);
    EXPECT_TRUE(read_all(main_).empty());

    // A missing file: the defaults; OK creates it.  An unreadable name
    // means LUMEX.PRM of its folder; the file dialogs start in the PRM
    // folder beside it when there is one.
    ASSERT_EQ(mkdir((folder_ + "/prm").c_str(), 0700), 0);
    EXPECT_EQ(Run((folder_ + "/missing.prm").c_str(), {{IODLG_OK, {}, {}}}), 1);
    EXPECT_EQ(shown_.back().speed, 6);
    EXPECT_EQ(start_folders_.back(), folder_ + "/prm");
    IO_PARAM def;
    init_io_param(&def);
    const IO_PARAM got = Load(main_);
    EXPECT_EQ(std::memcmp(&got, &def, sizeof got), 0);
}

namespace {

// The real dialog, driven while it is up: each modal window that opens is
// handed to `on` (the dialog, a file dialog or a box) once.
class Driver {
public:
    explicit Driver(std::function<void(QWidget*)> on) : on_(std::move(on)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w->property("mv_seen").toBool()) return;
            w->setProperty("mv_seen", true);
            // Handled after the look returns: what it clicks may open the
            // next modal window, which the look must see.
            QTimer::singleShot(0, w, [this, w] { on_(w); });
        });
        timer_.start();
    }

private:
    QTimer timer_;
    std::function<void(QWidget*)> on_;
};

template <class W>
W* child(QWidget* w, const char* id) {
    W* c = w->findChild<W*>(id);
    EXPECT_TRUE(c) << id;
    return c;
}

void click(QWidget* w, const char* id) {
    if (auto* b = child<QAbstractButton>(w, id)) b->click();
}

}  // namespace

TEST_F(SetIoParamTest, TheDialogOfTheLibrary) {
    PluginHost host;
    ASSERT_TRUE(host.load("lumex")) << host.error();
    auto set = host.sym<SetIoParam_fn>("SetIoParam");
    ASSERT_TRUE(set);
    IO_PARAM before = custom_record();
    before.handshake = 1;
    ASSERT_EQ(write_io_param_file(before, main_), 0);
    ASSERT_EQ(write_io_param_file(custom_record(), other_), 0);
    std::ofstream(other_, std::ios::app | std::ios::binary) << "(12) speed : 300\r\n";

    int showings = 0;
    std::vector<std::string> seen;
    Driver drive([&](QWidget* w) {
        seen.push_back(w->objectName().toStdString());
        if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            // The name typed into the dialog's own name field.
            if (auto* name = fd->findChild<QLineEdit*>("fileNameEdit")) name->setText(QString::fromStdString(other_));
            static_cast<QDialog*>(fd)->accept();
            return;
        }
        if (w->objectName() != "129") return;
        if (++showings == 1) {
            EXPECT_EQ(child<QComboBox>(w, "1299")->currentIndex(), 7);
            EXPECT_TRUE(child<QAbstractButton>(w, "1280")->isChecked()) << "odd parity";
            EXPECT_FALSE(child<QLineEdit>(w, "1216")->isEnabled()) << "control codes only with XOn/XOff";
            click(w, "1289");
            EXPECT_TRUE(child<QLineEdit>(w, "1216")->isEnabled());
            EXPECT_FALSE(child<QLineEdit>(w, "1215")->isEnabled());
            click(w, "1265");
            EXPECT_TRUE(child<QLineEdit>(w, "1215")->isEnabled());
            click(w, "3");  // Load Prm.: the other file
        } else {
            EXPECT_EQ(child<QComboBox>(w, "1299")->currentIndex(), 2) << "the loaded speed";
            child<QComboBox>(w, "1299")->setCurrentIndex(0);
            click(w, "1281");  // no parity
            child<QLineEdit>(w, "1215")->setText("5");
            click(w, "1265");
            click(w, "1");
        }
    });
    EXPECT_EQ(set(main_.c_str()), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"129", "load_prm", "129"}));
    IO_PARAM want = custom_record();
    want.baud_rate = 110;
    want.parity = 0;
    want.add_sequence = 1;
    want.sequence_step = 5;
    const IO_PARAM got = Load(main_);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << read_all(main_);
}
