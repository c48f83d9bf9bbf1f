// The material plug-in as the program loads it: libsifka.so through dlopen,
// its exports by name, and the material dialog run in this process's
// application object over a folder of material files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/exports.h"
#include "plugins/sifka/kbf.h"
#include "plugins/sifka_selection.h"
#include "tests/support/env_guard.h"
#include "tests/support/plugin_host.h"

namespace {

// Every modal window that opens: file dialogs and the material dialog go
// to their handlers, message boxes are recorded and closed.  A handler runs
// from a timer of its own, so the windows it opens in turn are seen too (a
// timer does not fire again while its own slot runs).
class ModalWatcher {
public:
    std::function<void(QDialog*)> on_dialog;
    std::function<void(QFileDialog*)> on_file;
    std::vector<std::string> boxes;

    ModalWatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

private:
    void look() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->property("mv_seen").toBool()) return;
        w->setProperty("mv_seen", true);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back(box->text().toStdString());
            box->accept();
        } else if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            QTimer::singleShot(0, fd, [this, fd] {
                if (on_file) on_file(fd);
                else fd->reject();
            });
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            QTimer::singleShot(0, d, [this, d] {
                if (on_dialog) on_dialog(d);
            });
        }
    }
    QTimer timer_;
};

void write_material(const std::string& path, double lo, double hi) {
    KbfFile f;
    f.min = lo;
    f.max = hi;
    f.blocks.resize(1);
    ASSERT_TRUE(write_kbf_file(path, f));
}

std::vector<std::string> items(QDialog* d) {
    std::vector<std::string> out;
    auto* list = d->findChild<QListWidget*>("1077");
    for (int i = 0; list && i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

std::string selected(QDialog* d) {
    auto* list = d->findChild<QListWidget*>("1077");
    return list && list->currentItem() && list->currentItem()->isSelected() ? list->currentItem()->text().toStdString()
                                                                              : "";
}

void click(QDialog* d, const char* id) { d->findChild<QPushButton*>(id)->click(); }

class SifkaPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.path().toStdString();
        kbf_ = program_ + "/Kbf";
        ASSERT_EQ(mkdir(kbf_.c_str(), 0700), 0);
        write_material(kbf_ + "/Wood.kbf", 3, 30);
        write_material(kbf_ + "/Acryl.kbf", 1, 20);
        std::ofstream(kbf_ + "/Bad.kbf", std::ios::binary) << "TELVIX-CUT-DATAV1.1X" << std::string(40, '\0');
        const char* old = std::getenv("MORVANE_PROGRAM_DIR");
        old_ = old ? old : "";
        setenv("MORVANE_PROGRAM_DIR", program_.c_str(), 1);
        ASSERT_TRUE(host_.load("Sifka.Dll")) << host_.error();
        main_ = host_.sym<DllSifka_Main_fn>("DllSifka_Main");
        ASSERT_NE(main_, nullptr);
        sel_.thickness = 5;
        std::strcpy(sel_.name, "wo");
    }
    void TearDown() override {
        if (old_.empty()) unsetenv("MORVANE_PROGRAM_DIR");
        else setenv("MORVANE_PROGRAM_DIR", old_.c_str(), 1);
    }

    QTemporaryDir dir_;
    std::string program_, kbf_, old_;
    PluginHost host_;
    DllSifka_Main_fn main_ = nullptr;
    SIFKA_SELECTION sel_{};
};

}  // namespace

TEST(SifkaExports, TheFourExportsAndTheirAnswers) {
    PluginHost host;
    ASSERT_TRUE(host.load("sifka")) << host.error();
    EXPECT_EQ(host.sym<DllSifka_GetVersion_fn>("DllSifka_GetVersion")(), 0x04000000);
    int code = -1;
    EXPECT_STREQ(host.sym<DllSifka_GetLastError_fn>("DllSifka_GetLastError")(0, &code), "");
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(host.sym<DllSifka_GetLastError_fn>("DllSifka_GetLastError")(0, nullptr), "");
    host.sym<DllSifka_Free_fn>("DllSifka_Free")();
    EXPECT_EQ(host.sym<DllSifka_Main_fn>("DllSifka_Main")(nullptr), 1);
}

TEST_F(SifkaPluginTest, OkReturnsTheThicknessAndTheChosenMaterial) {
    ModalWatcher watch;
    std::vector<std::string> listed;
    std::string first_selected, title;
    watch.on_dialog = [&](QDialog* d) {
        title = d->windowTitle().toStdString() + "/" + d->objectName().toStdString();
        listed = items(d);
        first_selected = selected(d);
        d->findChild<QLineEdit*>("1079")->setText("abc");
        click(d, "1");  // not a number: the dialog stays
        d->findChild<QLineEdit*>("1079")->setText("7.5");
        d->findChild<QListWidget*>("1077")->setCurrentRow(0);
        click(d, "1");
    };
    EXPECT_EQ(main_(&sel_), 0);
    EXPECT_EQ(title, "材料/142");
    EXPECT_EQ(listed, (std::vector<std::string>{"Acryl", "Wood"})) << "sorted, without the wrong-magic file";
    EXPECT_EQ(first_selected, "Wood") << "the saved name's prefix selects";
    EXPECT_EQ(watch.boxes, (std::vector<std::string>{"請輸入數字。"}));
    EXPECT_EQ(sel_.thickness, 7.5);
    EXPECT_STREQ(sel_.name, "Acryl");
}

TEST_F(SifkaPluginTest, CancelLeavesTheRecordAsItWas) {
    ModalWatcher watch;
    watch.on_dialog = [&](QDialog* d) {
        d->findChild<QLineEdit*>("1079")->setText("9");
        d->findChild<QListWidget*>("1077")->setCurrentRow(0);
        click(d, "2");
    };
    const SIFKA_SELECTION before = sel_;
    EXPECT_EQ(main_(&sel_), 1);
    EXPECT_EQ(std::memcmp(&before, &sel_, sizeof sel_), 0);
}

TEST_F(SifkaPluginTest, ANameNotListedSelectsNothingAndOkGivesNoName) {
    std::strcpy(sel_.name, "Steel");
    ModalWatcher watch;
    std::string first_selected = "?";
    watch.on_dialog = [&](QDialog* d) {
        first_selected = selected(d);
        click(d, "1");
    };
    EXPECT_EQ(main_(&sel_), 0);
    EXPECT_EQ(first_selected, "");
    EXPECT_STREQ(sel_.name, "");
    EXPECT_EQ(sel_.thickness, 5);
}

// The Edit TXT and Compile KBF buttons through their own file dialogs: the
// editor (a stub that records its arguments) is started on the chosen
// source without a shell; three chosen sources of which one fails compile
// two, with the failing one's message and the summary, and the list then
// shows the new materials with the first compiled one selected.
TEST_F(SifkaPluginTest, EditAndCompileThroughTheirFileDialogs) {
    const char* const source = "TEL-VIX CUT-1.0/A/B/1,20/\nBEGIN (THICKNESS > 1)\nPOWER = 3\nEND\n";
    std::ofstream(kbf_ + "/Pine.txt") << source;
    std::ofstream(kbf_ + "/bad.txt") << "TEL-VIX CUT-1.0/A/B/1,20/\nBEGIN (LENGTH > 1)\n";
    std::ofstream(kbf_ + "/Oak.TXT") << source;
    const std::string stub = program_ + "/editor", record = program_ + "/argv.txt";
    std::ofstream(stub) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record << "'\n";
    ASSERT_EQ(chmod(stub.c_str(), 0700), 0);
    const char* old_visual = std::getenv("VISUAL");
    const std::string kept = old_visual ? old_visual : "";
    setenv("VISUAL", (stub + " -n").c_str(), 1);

    ModalWatcher watch;
    std::vector<std::string> titles, refused;
    watch.on_file = [&](QFileDialog* fd) {
        titles.push_back(fd->windowTitle().toStdString());
        auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Edit takes one source, Compile several, as typed into the name field.
        name->setText(fd->windowTitle() == QString::fromUtf8("編輯") ? QString::fromStdString(kbf_ + "/Oak.TXT")
                                                   : QString("\"Pine.txt\" \"bad.txt\" \"Oak.TXT\""));
        static_cast<QDialog*>(fd)->accept();
        if (fd->isVisible()) {
            // A dialog that refuses its answer would wait for ever.
            refused.push_back(name->text().toStdString());
            fd->reject();
        }
    };
    std::vector<std::string> listed;
    std::string chosen;
    watch.on_dialog = [&](QDialog* d) {
        click(d, "3");
        click(d, "4");
        listed = items(d);
        chosen = selected(d);
        click(d, "2");
    };
    EXPECT_EQ(main_(&sel_), 1);
    if (old_visual) setenv("VISUAL", kept.c_str(), 1);
    else unsetenv("VISUAL");

    EXPECT_EQ(titles, (std::vector<std::string>{"編輯", "編譯"}));
    EXPECT_TRUE(refused.empty()) << refused.front();
    // The editor is a child of this process: its end is waited for.
    int status = 0;
    ASSERT_GT(waitpid(-1, &status, 0), 0);
    std::ifstream in(record);
    std::stringstream args;
    args << in.rdbuf();
    EXPECT_EQ(args.str(), "-n\n" + kbf_ + "/Oak.TXT\n");
    ASSERT_EQ(watch.boxes.size(), 2u);
    EXPECT_EQ(watch.boxes[0].rfind("語法錯誤(第 2 行):", 0), 0u) << "the failing line: " << watch.boxes[0];
    EXPECT_EQ(watch.boxes[1], "已將 2 個 TXT 檔編譯為 KBF 檔");
    EXPECT_EQ(listed, (std::vector<std::string>{"Acryl", "Oak", "Pine", "Wood"}));
    EXPECT_EQ(chosen, "Pine");
}

// The material the program ships in its program folder: its summary (the
// thickness range and the Chinese name in Big5), and the material dialog
// over that folder lists it and selects it by the saved default name.
TEST(SifkaShippedMaterial, TheDialogListsAndChoosesTheDefaultMaterial) {
    KbfSummary summary;
    ASSERT_TRUE(read_kbf_summary(std::string(MV_STAGED_DATA_DIR) + "/Kbf/Korvel.kbf", &summary));
    EXPECT_EQ(summary.min, 0);
    EXPECT_EQ(summary.max, 20);
    EXPECT_EQ(summary.text2, "\xC0\xA3\xA7\x4A\xA4\x4F\xAA\x4F");  // acrylic sheet

    EnvGuard dir("MORVANE_PROGRAM_DIR", MV_STAGED_DATA_DIR);
    PluginHost host;
    ASSERT_TRUE(host.load("sifka")) << host.error();
    SIFKA_SELECTION sel{};
    sel.thickness = 5;
    std::strcpy(sel.name, "Korvel");
    ModalWatcher watch;
    std::vector<std::string> listed;
    std::string first_selected;
    watch.on_dialog = [&](QDialog* d) {
        listed = items(d);
        first_selected = selected(d);
        d->findChild<QLineEdit*>("1079")->setText("3");
        click(d, "1");
    };
    EXPECT_EQ(host.sym<DllSifka_Main_fn>("DllSifka_Main")(&sel), 0);
    EXPECT_EQ(listed, (std::vector<std::string>{"Korvel"}));
    EXPECT_EQ(first_selected, "Korvel");
    EXPECT_TRUE(watch.boxes.empty());
    EXPECT_EQ(sel.thickness, 3);
    EXPECT_STREQ(sel.name, "Korvel");
}
