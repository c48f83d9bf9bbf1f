// The HPGL post plug-in as the program loads it: libqesta.so through
// dlopen, its exports by name, the post table and environment file of the
// record's folder, the progress dialog in this process's application
// object, and every box of the worker shown on this thread.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/encoding.h"
#include "plugins/exports.h"
#include "tests/qesta/qesta_fixture.h"
#include "tests/support/bytes_check.h"
#include "tests/support/cups_server.h"
#include "tests/support/plugin_host.h"

namespace {

// Every modal window that opens while the plug-in runs: dialogs are handed
// to on_dialog, message boxes are recorded (caption and text) and closed.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QDialog*)> on_dialog = {}) : on_dialog_(std::move(on_dialog)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    std::vector<std::string> boxes;    // "caption|text"
    std::vector<std::string> dialogs;  // "object name|title"

private:
    void look() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->property("mv_seen").toBool()) return;
        w->setProperty("mv_seen", true);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
            // A question with Ignore is answered Ignore.
            if (QAbstractButton* ignore = box->button(QMessageBox::Ignore))
                ignore->click();
            else
                box->accept();
            return;
        }
        if (auto* d = qobject_cast<QDialog*>(w)) {
            dialogs.push_back(d->objectName().toStdString() + "|" + d->windowTitle().toStdString());
            if (on_dialog_) on_dialog_(d);
        }
    }
    QTimer timer_;
    std::function<void(QDialog*)> on_dialog_;
};

class QestaPlugin : public QestaTest {
protected:
    void SetUp() override {
        QestaTest::SetUp();
        ASSERT_TRUE(host_.load("qesta.dll")) << host_.error();
        mv_post_ = host_.sym<DllPost_MvPost_fn>("DllPost_MvPost");
        last_error_ = host_.sym<DllPost_GetLastError_fn>("DllPost_GetLastError");
        ASSERT_NE(mv_post_, nullptr);
        ASSERT_NE(last_error_, nullptr);
        param_.title = "Engrave";
    }
    std::string last_error(int* code) { return last_error_(0, code); }

    PluginHost host_;
    DllPost_MvPost_fn mv_post_ = nullptr;
    DllPost_GetLastError_fn last_error_ = nullptr;
};

TEST_F(QestaPlugin, ExportsAndVersion) {
    const std::string cmd = "nm -D --defined-only --extern-only '" + host_.path() + "' | awk '{print $3}' | sort";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string names;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) names += buf;
    pclose(p);
    EXPECT_EQ(names, "DllPost_Free\nDllPost_GetLastError\nDllPost_GetVersion\nDllPost_MvPost\n");
    auto version = host_.sym<DllPost_GetVersion_fn>("DllPost_GetVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 0x04150000);
    EXPECT_EQ(host_.sym<DllPost_GetParam_fn>("DllPost_GetParam"), nullptr);
}

TEST_F(QestaPlugin, RecordsAndTablesRefusedBeforeTheDialog) {
    ModalWatcher watcher;
    int code = -99;
    // No record, or one of another layout: -10 at once.
    EXPECT_EQ(mv_post_(nullptr), -10);
    EXPECT_NE(last_error(&code), "");
    EXPECT_EQ(code, -10);
    param_.record_size = 8;
    EXPECT_EQ(mv_post_(&param_), -10);
    EXPECT_NE(last_error(&code), "");
    EXPECT_EQ(code, -10);
    param_.record_size = sizeof(POST_PARAM);
    // No post table, then a foreign one: -1, nothing written, no box.
    every_kind_list(list_);
    EXPECT_EQ(mv_post_(&param_), -1);
    EXPECT_NE(last_error(&code).find("TVIX-MV.DRV"), std::string::npos);
    EXPECT_EQ(code, -1);
    table("/SOMEONE-ELSE/x/y/z\n(21) : \";\"\n");
    EXPECT_EQ(mv_post_(&param_), -1);
    EXPECT_NE(big5_to_utf8(last_error(&code)).find("標頭行"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out_)));
    EXPECT_TRUE(watcher.boxes.empty());
    EXPECT_TRUE(watcher.dialogs.empty());
}

TEST_F(QestaPlugin, FileOutputUnderTheProgressDialog) {
    table(kEngraverTable);
    every_kind_list(list_);
    param_.mode = 0;
    param_.end_pos = 2;
    ModalWatcher watcher;
    EXPECT_EQ(mv_post_(&param_), 0);
    const std::string got = read_text(out_);
    EXPECT_TRUE(same_bytes(std::vector<uint8_t>(got.begin(), got.end()),
                           read_file_bytes(fixture_path("qesta/mode0.plt"))));
    EXPECT_EQ(watcher.dialogs, std::vector<std::string>{"268|Engrave"});
    EXPECT_TRUE(watcher.boxes.empty());
    int code = -99;
    EXPECT_EQ(last_error(&code), "");
    EXPECT_EQ(code, 0);
    // Any other mode writes nothing and ends with 0.
    param_.mode = 5;
    std::remove(out_.c_str());
    EXPECT_EQ(mv_post_(&param_), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(out_)));
}

TEST_F(QestaPlugin, UsbPortWithoutPrinter) {
    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    table(kEngraverTable);
    env("[MvIo]\r\nPort=300\r\n");
    param_.dest = 0;
    list_.origin(0, 0, 5);
    list_.rapid(10, 10);
    ModalWatcher watcher;
    EXPECT_EQ(mv_post_(&param_), -4);
    EXPECT_EQ(watcher.boxes, std::vector<std::string>{"Engrave|列印埠口未準備好 [USB001: /dev/usb/lp0]"});
    // Shown once: nothing more to report.
    int code = -99;
    EXPECT_EQ(last_error(&code), "");
    EXPECT_EQ(code, 0);
}

// The rebuild call of a multi-plate job runs on this thread; the first one
// presses Cancel twice.
struct CancelProbe {
    int calls = 0;
    bool on_gui_thread = true;
    bool dialog_stayed = false;
};
CancelProbe g_probe;

int32_t cancel_twice(CUTHEAD*) {
    ++g_probe.calls;
    g_probe.on_gui_thread = g_probe.on_gui_thread && QThread::currentThread() == qApp->thread();
    if (g_probe.calls == 1) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QDialog*>(w);
            if (!dlg || dlg->objectName() != "268" || !dlg->isVisible()) continue;
            dlg->reject();
            dlg->reject();
            g_probe.dialog_stayed = dlg->isVisible();
        }
    }
    return 1;
}

TEST_F(QestaPlugin, CancelTwiceEndsAtTheNextWrite) {
    table(kEngraverTable);
    list_.origin(0, 0, 5);
    list_.rapid(5, 5);
    list_.down(-1);
    list_.line(20, 5);
    list_.up(5);
    param_.mode = 1;
    PLATE_REC plates[3] = {};
    for (int i = 0; i < 3; ++i) {
        plates[i].selected = 1;
        plates[i].dx = 30.0 * i;
    }
    PlateLayout layout;
    layout.plates.data = static_cast<PLATE_REC*>(std::malloc(sizeof plates));
    std::memcpy(layout.plates.data, plates, sizeof plates);
    layout.plates.count = layout.plates.capacity = 3;
    param_.layout = &layout;
    param_.rebuild = &cancel_twice;
    // The output goes to a pipe read as the machine reads it, which gets
    // the lines as they come (a file is only written whole).
    const std::string pipe = folder_ + "/OUT.FIFO";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    param_.out_path = pipe.c_str();
    std::string out;
    std::thread reader([&] { out = read_text(pipe); });
    g_probe = CancelProbe{};
    ModalWatcher watcher;
    EXPECT_EQ(mv_post_(&param_), 3);
    // A reader still waiting for a writer (the post never opened the
    // pipe) is let go.
    const int release = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    reader.join();
    EXPECT_EQ(g_probe.calls, 1);
    EXPECT_TRUE(g_probe.on_gui_thread);
    EXPECT_TRUE(g_probe.dialog_stayed);
    EXPECT_EQ(watcher.boxes, std::vector<std::string>{"Engrave|使用者中斷"});
    // The first plate was written; the second was stopped at its first write.
    EXPECT_NE(out.find("PD800,200,-40;"), std::string::npos) << out;
    EXPECT_EQ(out.find("PD2000,200,-40;"), std::string::npos) << out;
}

TEST_F(QestaPlugin, OperatorMessagesOfTheWorkerOnThisThread) {
    const std::string device = folder_ + "/lp0";
    setenv("MORVANE_PORTS", ("LPT1=" + device).c_str(), 1);
    env("[MvIo]\r\nPort=200\r\n");
    table(kEngraverTable + "(201) : 1\n");
    list_.origin(0, 0, 5);
    list_.rapid(10, 10);
    list_.down(-1);
    list_.line(170, 40);
    list_.up(5);
    param_.mode = 2;
    param_.dest = 0;
    layout_.rows = 1;
    layout_.overlap = 10;
    layout_.long_prompt = 1;
    PLATE_REC tiles[2] = {};
    tiles[0] = PLATE_REC{0, 1, 0, {}, 0, 0, 0, 0, 100, 60};
    tiles[1] = PLATE_REC{0, 1, 0, {}, 0, 0, 90, 0, 190, 60};
    layout_.plates.data = static_cast<PLATE_REC*>(std::malloc(sizeof tiles));
    std::memcpy(layout_.plates.data, tiles, sizeof tiles);
    layout_.plates.count = layout_.plates.capacity = 2;
    ModalWatcher watcher;
    EXPECT_EQ(mv_post_(&param_), 0);
    unsetenv("MORVANE_PORTS");
    // Without a pause command the pause asks for ENTER on a direct output.
    const std::vector<std::string> want = {
        "Engrave|請將材料左上角移到刀具位置", "Engrave|暫停中,按「確定」繼續",
        "Engrave|請在目前刀具位置的材料上做記號", "Engrave|暫停中,按「確定」繼續",
        "Engrave|請將材料上的記號移到目前刀具位置"};
    EXPECT_EQ(watcher.boxes, want);
    EXPECT_NE(read_text(device).find("SP0;"), std::string::npos);
}


TEST_F(QestaPlugin, PrinterQuestionsOnThisThread) {
    CupsServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    server.use();
    RawListener engraver;
    ASSERT_TRUE(engraver.ok());
    ASSERT_TRUE(server.add_raw_queue("First", engraver.uri())) << server.error();
    ASSERT_TRUE(server.add_raw_queue("Second", engraver.uri())) << server.error();
    setenv("MORVANE_PORTS", ("USB001=" + engraver.uri()).c_str(), 1);
    table(kEngraverTable);
    list_.origin(0, 0, 5);
    list_.rapid(10, 10);
    list_.down(-1);
    list_.line(20, 10);
    list_.up(5);
    // Two queues on the USB port: the question, answered Ignore, prints to
    // the first one.
    env("[MvIo]\r\nPort=300\r\n");
    param_.dest = 0;
    {
        ModalWatcher watcher;
        EXPECT_EQ(mv_post_(&param_), 0);
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].rfind("Engrave|", 0), 0u) << watcher.boxes[0];
        EXPECT_NE(watcher.boxes[0].find("USB001"), std::string::npos) << watcher.boxes[0];
        std::string job;
        ASSERT_TRUE(engraver.take_job(&job));
        EXPECT_NE(job.find("PD800,400,-40;"), std::string::npos) << job;
    }
    unsetenv("MORVANE_PORTS");
    // A printer by name that is gone: the printer choice, made here.
    env("[MvIo]\r\nPort=400\r\nPrinterName=Gone\r\n");
    {
        ModalWatcher watcher([](QDialog* d) {
            if (d->objectName() != "408") return;
            auto* list = d->findChild<QListWidget*>("1326");
            const auto items = list ? list->findItems("Second", Qt::MatchExactly) : QList<QListWidgetItem*>();
            if (!items.isEmpty()) list->setCurrentItem(items[0]);
            d->accept();
        });
        EXPECT_EQ(mv_post_(&param_), 0);
        // The progress dialog and the printer choice; which of them the
        // watcher sees first depends on how soon the worker asks.
        ASSERT_EQ(watcher.dialogs.size(), 2u);
        const auto choices = std::count_if(watcher.dialogs.begin(), watcher.dialogs.end(),
                                           [](const std::string& d) { return d.rfind("408|", 0) == 0; });
        EXPECT_EQ(choices, 1) << watcher.dialogs[0] << " / " << watcher.dialogs[1];
        std::string job;
        ASSERT_TRUE(engraver.take_job(&job));
        EXPECT_NE(job.find("PD800,400,-40;"), std::string::npos) << job;
    }
}

}  // namespace
